#include "tests/game/audio/soundtestworld.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/sound/soundasset.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sound/soundnodes.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/scenegraph/sound/soundsystemnode.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/sound/voice.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/multithreading/thread.h"
#include "platform/xaudio2/xaudio2.h"
#include "tests/support/gamekit.h"
#include "tests/support/sounddatawriter.h"

namespace audiotest {

SoundTestWorld::SoundTestWorld() = default;
SoundTestWorld::~SoundTestWorld() {
  End();
  Close();
}

bool SoundTestWorld::Begin() {
  m_streams.reset(new MediaStreamManager());
  m_options.manualPump = true;
  m_options.captureOutput = true;
  m_options.deviceChannels = 2;
  XAudio2SetTestOptions(&m_options);
  m_system.reset(new KernelSoundSystem());
  if (!m_system->Start(SoundSystemSettings())) return false;
  m_system->SetListenerCount(1);
  return true;
}

void SoundTestWorld::BeforeStart(GameModuleKit& kit) {
  m_kit = &kit;
  kit.UseSoundNodes();
  gameflowdoubles::UseAudioDoubles(kit);
}

void SoundTestWorld::AfterStart(GameModuleKit& kit, int reserve) {
  m_assets.reset(new AssetKit());
  m_assets->Manager().SetReleaseUnreferenced(false);
  SoundAsset::Register();
  audio = gameflowdoubles::WireAudio(kit, reserve);
}

void SoundTestWorld::End() {
  if (!m_system || !m_system->IsStarted()) return;
  // Voices stop before the sound data they play goes; the slots let go of
  // their assets before the asset system goes, and it before the kit.
  m_system->Stop();
  for (EntityRef& slot : m_slots) {
    if (SoundSlot* s = CastToSoundSlot(slot.Get())) s->SetSoundName("");
  }
  m_slots.clear();
  if (m_assets) {
    AssetManager::GetInstance()->DeleteAllAssets();
    SoundAsset::Unregister();
    m_assets.reset();
  }
}

void SoundTestWorld::Close() {
  if (!m_system) return;
  m_system.reset();
  XAudio2SetTestOptions(nullptr);
  m_streams.reset();
}

void SoundTestWorld::MakeTone(const char* name, double hz, float amplitude, int frames, bool looping) {
  SoundAsset* sound = static_cast<SoundAsset*>(CastToAsset(SoundAsset::s_type->CreateInstance(0)));
  sound->SetName(name);
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  sound->WriteDerived(writer, nullptr);
  WritePcmSoundData(writer, 1, 16, 44100, false, false);
  std::string bytes(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
  MemoryStreamBuffer body(&bytes[0], static_cast<uint32_t>(bytes.size()), false);
  sound->ReadDerived(body);
  std::vector<int16_t> samples(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i)
    samples[i] = static_cast<int16_t>(32767.0 * amplitude * std::sin(2.0 * 3.14159265358979 * hz * i / 44100.0));
  sound->GetData()->SetPcm(samples.data(), frames, 1, 44100, false, looping);
  sound->SetLooping(looping);
}

Entity* SoundTestWorld::MakeSlot(const char* script, const char* name, Entity* parent, const char* sound) {
  Node* under = parent ? CastToNodeClass(parent) : m_kit->Scene();
  Entity* slot = script ? m_kit->Make(script, name, "SoundSlot", under) : m_kit->MakeNode("SoundSlot", name, under);
  if (SoundSlot* s = CastToSoundSlot(slot)) {
    if (sound) s->SetSoundName(sound);
    m_slots.push_back(EntityRef(slot));
  }
  return slot;
}

void SoundTestWorld::Step(float seconds) {
  m_kit->Step(seconds);
  m_system->Update(seconds, seconds);
  // A mixer pass renders 10 ms: as many as the frame lasts.
  const int passes = std::max(1, static_cast<int>(std::lround(seconds / 0.01f)));
  for (int i = 0; i < passes; ++i) {
    const uint64_t before = m_system->GetSoundThreadPasses();
    m_system->GetEngine()->Pump(1);
    while (m_system->GetSoundThreadPasses() == before) YieldThread();
  }
}

Voice* SoundTestWorld::VoiceOf(int handle) const { return handle > 0 ? m_system->GetVoice(handle) : nullptr; }

SoundSlot* SoundTestWorld::SlotOf(int handle) const {
  Voice* voice = VoiceOf(handle);
  return voice ? SoundSlot::FindByOwnerTag(voice->GetOwnerTag()) : nullptr;
}

void SoundTestWorld::StopAll() {
  m_system->StopAll();
  const uint64_t before = m_system->GetSoundThreadPasses();
  m_system->GetEngine()->Pump(1);
  while (m_system->GetSoundThreadPasses() == before) YieldThread();
  m_system->Update(0.0f, 0.0f);
}

}  // namespace audiotest
