/*
 * Brings up the scene, the asset types, the sound system and the sound node types for each test
 * and takes them down again. The mixer is pumped by the test and its output captured, so a test
 * can step in passes and then read the level of the last frame. Sounds are built in memory through
 * the asset reader and then filled with a constant sample value. The property helpers pass values
 * through a cell and the entity's property interface.
 */
#include "tests/kernel/scenegraph/sound/soundnodefixture.h"

#include <string>

#include "kernel/assets/assetmanager.h"

#include "kernel/scenegraph/sound/soundnodes.h"
#include "kernel/scenegraph/sound/soundsystemnode.h"
#include "kernel/scenegraph/sound/subtitleslot.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/multithreading/thread.h"
#include "tests/support/sounddatawriter.h"

void SoundNodeFixture::SetUp() {
  SceneFixture::SetUp();
  m_texts.reset(new TextResFiles());
  SoundAsset::Register();
  MediaStreamAsset::Register();
  m_streams.reset(new MediaStreamManager());
  m_options.manualPump = true;
  m_options.captureOutput = true;
  m_options.deviceChannels = 2;
  // Set before the system is made and started, so that it comes up with the manual pump and the
  // captured stereo output. The pointer refers to a member, so TearDown clears it while the
  // fixture still exists.
  XAudio2SetTestOptions(&m_options);
  m_system.reset(new KernelSoundSystem());
  ASSERT_TRUE(m_system->Start(SoundSystemSettings()));
  RegisterSubtitleSlotType();
  RegisterSoundSystemNodeType();
  RegisterSoundNodeTypes();
}

void SoundNodeFixture::TearDown() {
  // Voices stop before the sound data they play goes.
  m_system->Stop();
  // Nodes go before the test types and the assets. The types registered in SetUp are taken back
  // further down in reverse order.
  DeleteAllNodes();
  DeleteTestTypes();
  AssetManager::GetInstance()->DeleteAllAssets();
  m_system.reset();
  XAudio2SetTestOptions(nullptr);
  m_streams.reset();
  UnregisterSoundNodeTypes();
  UnregisterSoundSystemNodeType();
  UnregisterSubtitleSlotType();
  MediaStreamAsset::Unregister();
  SoundAsset::Unregister();
  m_texts.reset();
  SceneFixture::TearDown();
}

SoundAsset* SoundNodeFixture::MakeSound(const char* name, bool is3D, int frames, int rate) {
  SoundAsset* sound = static_cast<SoundAsset*>(CastToAsset(SoundAsset::s_type->CreateInstance(0)));
  sound->SetName(name);
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  // The asset is written to memory and read back in its own format first; GetData is used after
  // ReadDerived has succeeded.
  sound->WriteDerived(writer, nullptr);
  WritePcmSoundData(writer, 1, 16, rate, false, is3D);
  std::string bytes(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
  MemoryStreamBuffer body(&bytes[0], static_cast<uint32_t>(bytes.size()), false);
  EXPECT_TRUE(sound->ReadDerived(body));
  // 8192 is a quarter of the 16-bit full scale of 32768. With a constant value the level does not
  // depend on where in the sound the mixer is.
  std::vector<int16_t> samples(static_cast<size_t>(frames), 8192);
  sound->GetData()->SetPcm(samples.data(), frames, 1, rate, is3D, frames > 1000);
  sound->SetLooping(frames > 1000);
  return sound;
}

SoundAsset* SoundNodeFixture::MakeOneShot(const char* name, int frames) {
  SoundAsset* sound = MakeSound(name, false, frames);
  // MakeSound loops anything over 1000 frames, such as a length of 2205, so the samples are set
  // again without looping and the asset's flag is cleared.
  std::vector<int16_t> samples(static_cast<size_t>(frames), 8192);
  sound->GetData()->SetPcm(samples.data(), frames, 1, 44100, false, false);
  sound->SetLooping(false);
  return sound;
}

void SoundNodeFixture::PumpOnly(int passes) {
  for (int i = 0; i < passes; ++i) {
    // The count is taken before the pump; read afterwards, it might already include the pass and
    // the wait would not end.
    const uint64_t before = m_system->GetSoundThreadPasses();
    m_system->GetEngine()->Pump(1);
    while (m_system->GetSoundThreadPasses() == before) YieldThread();
  }
}

void SoundNodeFixture::MixPass(float dt) {
  m_system->Update(dt, dt);
  const uint64_t before = m_system->GetSoundThreadPasses();
  m_system->GetEngine()->Pump(1);
  while (m_system->GetSoundThreadPasses() == before) YieldThread();
}

float SoundNodeFixture::Left() const {
  const std::vector<float> out = m_system->GetEngine()->GetCapturedOutput();
  // The captured samples alternate left and right, so the last frame is the final pair. With fewer
  // than two samples the level is 0, which also keeps the index from wrapping.
  return out.size() < 2 ? 0.0f : std::fabs(out[out.size() - 2]);
}

float SoundNodeFixture::Right() const {
  const std::vector<float> out = m_system->GetEngine()->GetCapturedOutput();
  return out.size() < 2 ? 0.0f : std::fabs(out[out.size() - 1]);
}

void SoundNodeFixture::SetNumber(Entity* e, const char* name, float value) {
  ValueCell cell = 0;
  SetCellFloat(&cell, value);
  e->SetProperty(GetPropertyId(name), &cell);
}

void SoundNodeFixture::SetInteger(Entity* e, const char* name, int value) {
  ValueCell cell = 0;
  SetCellInt(&cell, value);
  e->SetProperty(GetPropertyId(name), &cell);
}

void SoundNodeFixture::SetText(Entity* e, const char* name, const char* value) {
  ValueCell cell = 0;
  SetCellText(&cell, value);
  e->SetProperty(GetPropertyId(name), &cell);
}

float SoundNodeFixture::GetNumber(Entity* e, const char* name) {
  ValueCell cell = 0;
  e->GetProperty(GetPropertyId(name), &cell);
  return GetCellFloat(&cell);
}

int SoundNodeFixture::GetInteger(Entity* e, const char* name) {
  ValueCell cell = 0;
  e->GetProperty(GetPropertyId(name), &cell);
  return GetCellInt(&cell);
}

const char* SoundNodeFixture::GetText(Entity* e, const char* name) {
  ValueCell cell = 0;
  e->GetProperty(GetPropertyId(name), &cell);
  return GetCellText(&cell);
}
