#include "tests/game/audio/soundtestworld.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "game/audio/sounddef_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/sound/soundasset.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sound/soundgroup.h"
#include "kernel/script/entity/entity.h"
#include "kernel/scenegraph/sound/soundnodes.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/scenegraph/sound/soundsystemnode.h"
#include "libs/adapter/asyncfilebuffer.h"
#include "libs/adapter/mediastream/mediastreamwriter.h"
#include "libs/adapter/mediastream/vorbisstream.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/sound/voice.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/multithreading/thread.h"
#include "platform/xaudio2/xaudio2.h"
#include "kernel/scenegraph/sound/soundcontroller.h"
#include "kernel/scenegraph/sound/soundstreamplayer.h"
#include "tests/support/gamekit.h"
#include "tests/support/memoryaudiosource.h"
#include "tests/support/sounddatawriter.h"
#include "tests/support/tempdir.h"
#include "tests/support/wavewriter.h"

namespace audiotest {

SoundTestWorld::SoundTestWorld() = default;
// Covers a test that did not shut down itself. After an explicit Close both calls return at once,
// because m_system is then null.
SoundTestWorld::~SoundTestWorld() {
  End();
  Close();
}

// The test options are set before the system is created and started. They are passed as the
// address of a member, so this object has to stay in place until Close replaces them with nullptr.
// On a failed start the system object remains, and Close still clears it up.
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

// Has to run before the kit starts. The kit is only pointed to, not owned, and MakeSlot, Step and
// StreamStep use it later, so it has to outlive those calls.
void SoundTestWorld::BeforeStart(GameModuleKit& kit) {
  m_kit = &kit;
  kit.UseSoundNodes();
  gameflowdoubles::UseAudioDoubles(kit);
}

// Needs a started kit. AudioTest's SetUp does not call this, which is why End checks m_assets
// before it touches the asset system.
void SoundTestWorld::AfterStart(GameModuleKit& kit, int reserve) {
  m_assets.reset(new AssetKit());
  // MakeTone and its relatives create assets before any slot refers to them. With release switched
  // off they stay until End deletes them all.
  m_assets->Manager().SetReleaseUnreferenced(false);
  SoundAsset::Register();
  MediaStreamAsset::Register();
  audio = gameflowdoubles::WireAudio(kit, reserve);
}

void SoundTestWorld::End() {
  if (!m_system || !m_system->IsStarted()) return;
  // Voices stop before the sound data they play goes; the slots let go of
  // their assets before the asset system goes, and it before the kit.
  m_system->Stop();
  for (EntityRef& slot : m_slots) {
    // A slot may be gone by now; the cast then gives null and there is nothing to let go of.
    if (SoundSlot* s = CastToSoundSlot(slot.Get())) {
      s->SetSoundName("");
      s->SetStreamingSoundName("");
    }
  }
  m_slots.clear();
  if (m_assets) {
    // The assets go while their types are still registered; the types follow in the reverse order
    // of AfterStart.
    AssetManager::GetInstance()->DeleteAllAssets();
    MediaStreamAsset::Unregister();
    SoundAsset::Unregister();
    m_assets.reset();
  }
}

// Takes apart what Begin and MakeStream built, with the system first, as the others serve it. The
// file manager goes before the file system is reset, and that only happens if MakeStream made a
// directory.
void SoundTestWorld::Close() {
  if (!m_system) return;
  m_system.reset();
  XAudio2SetTestOptions(nullptr);
  m_files.reset();
  if (m_streamDir) ResetFileSystem();
  m_streamDir.reset();
  m_streams.reset();
}

// Makes a mono 16-bit tone at 44100 Hz that slots find by its name. The amplitude is a fraction of
// full scale and has to stay within -1 to 1, or the samples no longer fit 16 bits: 0.5 gives a
// peak of 32767 * 0.5 = 16383.5, cut to 16383.
void SoundTestWorld::MakeTone(const char* name, double hz, float amplitude, int frames, bool looping) {
  SoundAsset* sound = static_cast<SoundAsset*>(CastToAsset(SoundAsset::s_type->CreateInstance(0)));
  sound->SetName(name);
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  sound->WriteDerived(writer, nullptr);
  // The asset gets its data object by reading a derived form, so a header for mono 16-bit sound is
  // written and read back first. Only then can SetPcm below put the samples into GetData().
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

// Unlike MakeTone, this writes the tone itself into the derived form, because the cues travel with
// the written data and SetPcm has no place for them.
void SoundTestWorld::MakeCuedTone(const char* name, double hz, int frames, const std::vector<SoundCueWrite>& cues) {
  SoundAsset* sound = static_cast<SoundAsset*>(CastToAsset(SoundAsset::s_type->CreateInstance(0)));
  sound->SetName(name);
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  sound->WriteDerived(writer, nullptr);
  WriteToneSoundData(writer, frames, 44100, hz, 8000.0, false, 44100, cues);
  std::string bytes(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
  MemoryStreamBuffer body(&bytes[0], static_cast<uint32_t>(bytes.size()), false);
  sound->ReadDerived(body);
}

// Goes the whole way from wave files through Vorbis tracks to a loaded asset, one mono track per
// frequency. The manager has to know a type for that number of tracks: two frequencies ask for
// "vorbis_2t". A failed track or data file returns false before any asset is made.
bool SoundTestWorld::MakeStream(const char* name, const std::vector<double>& hz, int frames,
                                const std::vector<SoundCueWrite>& cues) {
  if (!m_streamDir) {
    m_streamDir.reset(new ScopedTempDir());
    ResetFileSystem();  // engine paths are the current directory's
    m_files.reset(new AsyncFileManager());
  }
  // The counter keeps the files of several streams apart in the one shared directory, as in
  // "stream0_track1.wav".
  const std::string stem = "stream" + std::to_string(m_streamCount++);
  const std::string type = "vorbis_" + std::to_string(hz.size()) + "t";
  MediaStreamData data(MediaStreamManager::Get()->FindTypeByName(type.c_str()), false, MediaStreamData::kStreamed);
  for (size_t track = 0; track < hz.size(); ++track) {
    const std::string wave = stem + "_track" + std::to_string(track) + ".wav";
    WriteWaveFile(wave, ::MakeTone(hz[track], 44100.0, frames, 6000.0), 1, 44100);
    // The wave was written under a relative path, and the leading slash makes it an engine path to
    // the same file. This works because the temporary directory is the current one.
    WaveTrackDesc desc(("/" + wave).c_str());
    // The test on track keeps the cues to the first track; the other tracks get no markers.
    for (size_t i = 0; track == 0 && i < cues.size(); ++i) {
      WaveMarker marker;
      marker.position = cues[i].frame;
      marker.label = cues[i].name;
      desc.markers.PushBack(marker);
    }
    if (data.AddTrack(new VorbisStreamTrack(&data, desc, false)) < 0) return false;
  }
  if (!WriteMediaStreamDataFile(&data, ("/" + stem + ".dat").c_str())) return false;
  // The asset reads its derived form: the kind's header, then the stream.
  MediaStreamAsset* asset = static_cast<MediaStreamAsset*>(CastToAsset(MediaStreamAsset::s_type->CreateInstance(0)));
  asset->SetName(name);
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  asset->WriteDerived(writer, nullptr);
  data.Write(writer);
  std::string bytes(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
  MemoryStreamBuffer body(&bytes[0], static_cast<uint32_t>(bytes.size()), false);
  return asset->ReadDerived(body) && asset->GetStream() &&
         asset->GetStream()->GetTrackCount() == static_cast<int>(hz.size());
}

// Without a script it makes a bare SoundSlot node, without a parent it uses the scene, and without
// a sound the slot stays empty. Slots are remembered so that End can clear their sound names
// before the assets go.
Entity* SoundTestWorld::MakeSlot(const char* script, const char* name, Entity* parent, const char* sound) {
  Node* under = parent ? CastToNodeClass(parent) : m_kit->Scene();
  Entity* slot = script ? m_kit->Make(script, name, "SoundSlot", under) : m_kit->MakeNode("SoundSlot", name, under);
  if (SoundSlot* s = CastToSoundSlot(slot)) {
    if (sound) s->SetSoundName(sound);
    m_slots.push_back(EntityRef(slot));
  }
  return slot;
}

// Scripts run first, then the system update, then the mixer, so what a script starts in this frame
// is already heard in its passes.
void SoundTestWorld::Step(float seconds) {
  m_kit->Step(seconds);
  m_system->Update(seconds, seconds);
  // A mixer pass renders 10 ms: as many as the frame lasts.
  const int passes = std::max(1, static_cast<int>(std::lround(seconds / 0.01f)));
  for (int i = 0; i < passes; ++i) Pass();
}

namespace {

// Updates the stream nodes of a tree, parents before children. The first call passes false so that
// the siblings of the root are left alone; the calls for children pass true.
void UpdateStreamNodes(Node* node, bool siblings) {
  for (; node; node = siblings ? node->GetNextSibling() : nullptr) {
    if (SoundStreamPlayer* player = CastToSoundStreamPlayer(node)) {
      player->Update();
      // Waits for the read in flight, so that a test does not depend on how fast the disk is. The
      // limit ends the loop if a read never finishes.
      for (int i = 0; i < 1000000 && player->GetPlayer().IsReadInFlight(); ++i) {
        YieldThread();
        player->Update();
      }
    }
    if (SoundController* controller = CastToSoundController(node)) controller->Update();
    UpdateStreamNodes(node->GetFirstChild(), true);
  }
}

}  // namespace

// Updates the stream nodes before the frame runs. outside is for trees that do not hang under the
// scene; a node reached both ways would be updated twice in one frame.
void SoundTestWorld::StreamStep(float seconds, const std::vector<Entity*>& outside) {
  UpdateStreamNodes(m_kit->Scene(), false);
  for (Entity* root : outside) UpdateStreamNodes(CastToNodeClass(root), false);
  Step(seconds);
}

std::vector<float> SoundTestWorld::Output() { return m_system->GetEngine()->GetCapturedOutput(); }

void SoundTestWorld::Pass() {
  // The count is taken before the pump. Taken afterwards, it could already include the new pass,
  // and the wait below would never end.
  const uint64_t before = m_system->GetSoundThreadPasses();
  m_system->GetEngine()->Pump(1);
  while (m_system->GetSoundThreadPasses() == before) YieldThread();
}

Voice* SoundTestWorld::VoiceOf(int handle) const { return handle > 0 ? m_system->GetVoice(handle) : nullptr; }

// Finds the slot through the owner tag that its voice carries, so the answer is null once the
// system no longer has the voice.
SoundSlot* SoundTestWorld::SlotOf(int handle) const {
  Voice* voice = VoiceOf(handle);
  return voice ? SoundSlot::FindByOwnerTag(voice->GetOwnerTag()) : nullptr;
}

// The pass and the update of zero seconds let the stop go through without moving time on.
void SoundTestWorld::StopAll() {
  m_system->StopAll();
  Pass();
  m_system->Update(0.0f, 0.0f);
}

// ---------------------------------------------------------------- the fixture


namespace {

// Script blocks are created by the script system and have no way to the fixture, so both sides
// meet in these two globals. SetUp resets them, or one test would see the settings and log of the
// one before.
PlayerSettings g_audioSettings;
Lines g_audioHeard;

const char* const kAudioStandIn = "nothing (GameStateCtrl is written; a stand-in answering the player's volume settings)";
const int kAudioTestSoundIndex = 640;

// --- The game state control's stand-in (90): the four volume settings.
struct AudioGameStateD : ScriptModule<AudioGameStateD> {};
// Each handler reads the settings when it is asked, so a change a test makes through Settings()
// shows in the next answer.
struct AudioGameStateRoot : AudioGameStateD::Block<AudioGameStateRoot> {
  void OnMaster(ScriptReply<float> out) { out = g_audioSettings.master; }
  void OnEffects(ScriptReply<float> out) { out = g_audioSettings.effects; }
  void OnMusic(ScriptReply<float> out) { out = g_audioSettings.music; }
  void OnVoice(ScriptReply<float> out) { out = g_audioSettings.voice; }
};
// Registers under the name GameStateCtrl, so that Make in SetUp creates this script by that name.
Script* RegisterAudioGameState(int index) {
  using R = AudioGameStateRoot;
  return RegisterScriptModule<AudioGameStateD>(
      ScriptModuleHeader("GameStateCtrl", index).Base("Node"),
      {RootBlock<R>(), On<&R::OnMaster>(gamestatectrl::kGetMasterVolume),
       On<&R::OnEffects>(gamestatectrl::kGetSoundEffectsVolume), On<&R::OnMusic>(gamestatectrl::kGetMusicVolume),
       On<&R::OnVoice>(gamestatectrl::kGetVoiceoverVolume)});
}

// --- A recording sound definition on a sound slot.
struct AudioTestSound : ScriptModule<AudioTestSound> {};
// What both play handlers answer. It is a property, so a test can give each sound its own number
// in place of 7.
const AudioTestSound::Property<int32_t> kAnswer{"testAnswer:integer", "7", nullptr, 3};
// %g drops trailing zeros, so expected lines read "a stop 1.5" or "a stop 1".
std::string AudioNumber(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(v));
  return text;
}
// Records commands instead of playing. A play on an activator gives a line such as "a play door
// attached 0 0.5 null": activator, attach flag, track, fade and callback. Neither play handler
// starts a voice.
struct AudioTestSoundRoot : AudioTestSound::Block<AudioTestSoundRoot> {
  std::string Me() { return AudioTest::NameOf(Self()); }
  void OnStop(float nFade) { g_audioHeard.push_back(Me() + " stop " + AudioNumber(nFade)); }
  void OnPlayActivator(ScriptReply<int32_t> out, EntityRef eActivator, bool tAttach, int32_t iTrack, float nFade,
                       EntityRef eCallback) {
    g_audioHeard.push_back(Me() + " play " + AudioTest::NameOf(eActivator.Get()) + (tAttach ? " attached " : " free ") +
                           std::to_string(iTrack) + " " + AudioNumber(nFade) + " " + AudioTest::NameOf(eCallback.Get()));
    out = Property(kAnswer).Get();
  }
  void OnPlayPivot(ScriptReply<int32_t> out, EntityRef ePivot) {
    g_audioHeard.push_back(Me() + " play on " + AudioTest::NameOf(ePivot.Get()));
    out = Property(kAnswer).Get();
  }
};

// Sends to a node before its children. The next sibling is read only after a child's whole subtree
// has had the message, so a handler must not remove that child.
void SendOverAudioSubtree(ScriptKit& kit, Node* node, const char* message) {
  kit.Send(node, message);
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) SendOverAudioSubtree(kit, child, message);
}

}  // namespace

std::string AudioTest::NameOf(const Entity* e) { return e && e->GetName() ? e->GetName() : "null"; }
PlayerSettings& AudioTest::Settings() { return g_audioSettings; }
Lines& AudioTest::Heard() { return g_audioHeard; }

// The sound system starts before the kit. Node types and the double for module 90 are set before
// the kit starts, while the recording sound is registered afterwards. The fixed seed comes last.
void AudioTest::SetUp() {
  g_audioSettings = PlayerSettings();
  g_audioHeard.clear();
  ASSERT_TRUE(m_world.Begin());
  m_kit.reset(new GameModuleKit());
  m_kit->UseSoundNodes();
  m_kit->UseCollisionVolumeNodeTypes();
  m_kit->OverrideWithStrictDouble(90, &RegisterAudioGameState, kAudioStandIn);
  BeforeStart(*m_kit);
  ASSERT_TRUE(m_kit->Start());
  ASSERT_NE(nullptr, RegisterScriptModule<AudioTestSound>(
                         ScriptModuleHeader("AudioTestSound", kAudioTestSoundIndex).Base("SoundSlot"),
                         {RootBlock<AudioTestSoundRoot>(), On<&AudioTestSoundRoot::OnStop>(sounddef::kStop),
                          On<&AudioTestSoundRoot::OnPlayActivator>(sounddef::kPlayActivator),
                          On<&AudioTestSoundRoot::OnPlayPivot>(sounddef::kPlayPivot)}));
  m_gameState = m_kit->Make("GameStateCtrl", "gameState");
  Kit().SetPropertyValue(m_kit->Library(17), "m_eGameStateCtrl", EntityRef(m_gameState));
  m_kit->Seed(GameModuleKit::kDefaultSeed);
}

// End stops the voices before the kit and the samples in m_data go, since those voices may still
// be playing from m_data. Close destroys the system last.
void AudioTest::TearDown() {
  m_world.End();
  m_kit.reset();
  m_data.clear();
  m_world.Close();
}

Entity* AudioTest::MakeNode(const char* type, const char* name, Entity* parent) {
  return m_kit->MakeNode(type, name, parent ? CastToNodeClass(parent) : m_kit->Scene());
}

Entity* AudioTest::Group(const char* name, Entity* parent) {
  return m_kit->Make("SoundGrp", name, "SoundGroup", parent ? CastToNodeClass(parent) : m_kit->Scene());
}

Entity* AudioTest::Sound(const char* name, Entity* parent) {
  return m_kit->Make("AudioTestSound", name, "SoundSlot", parent ? CastToNodeClass(parent) : m_kit->Scene());
}

// Builds the nodes but initializes none of them, so a test can still add groups and set properties
// before it calls Start.
void AudioTest::MakeLevel() {
  m_level = MakeNode("Node", "level");
  m_audio = MakeNode("Node", "audio", m_level);
  m_master = Group("MasterSoundGroup", m_level);
  m_voiceEnemies = Group("VoiceEnemies", m_master);
  m_processor = Group("ProcessorEffectsGroup", m_master);
  m_effects = Group("EffectsGroup", m_level);
  m_voice = Group("VoiceGroup", m_level);
  m_music = Group("MusicGroup", m_level);
}

// Returns a controller that has already had initialize_local. The reserve is set first, so that
// the handler finds it. Without MakeLevel there is no audio node and the parent is null.
Entity* AudioTest::MakeController(int32_t reserve) {
  Entity* controller = m_kit->Make("SoundCtrl", "sound", "SoundSystemNode", m_audio ? CastToNodeClass(m_audio) : nullptr);
  if (!controller) return nullptr;
  Kit().SetPropertyValue(controller, "_iSoundCtrlReserve", reserve);
  Kit().Send(controller, "initialize_local");
  return controller;
}

// Two full walks instead of both messages per node: by the time any node gets initialize_external,
// the whole tree has been through initialize_local.
void AudioTest::Start(Entity* root) {
  Node* node = CastToNodeClass(root);
  ASSERT_NE(nullptr, node);
  SendOverAudioSubtree(Kit(), node, "initialize_local");
  SendOverAudioSubtree(Kit(), node, "initialize_external");
}

// Moves only the scripts on. The sound system and the mixer stand still until MixPass.
void AudioTest::Frame(float seconds) { m_kit->Step(seconds); }

SoundGroupBuffer* AudioTest::Buffer(Entity* group) { return GetSoundGroupBuffer(group); }
// The -1 marks a group without a buffer; 0 would look like a silent group.
float AudioTest::Target(Entity* group) { return Buffer(group) ? Buffer(group)->GetTargetVolume() : -1.0f; }
float AudioTest::Current(Entity* group) { return Buffer(group) ? Buffer(group)->GetCurrentVolume() : -1.0f; }

// Loops a constant level, 8192 of 32768 or a quarter of full scale, so that a measured level
// depends on the volume and not on the phase of a wave. m_data keeps the samples alive while the
// voice plays.
int AudioTest::PlayInto(Entity* group) {
  const int frames = 44100;
  std::vector<int16_t> samples(frames, 8192);
  m_data.emplace_back(new SoundData_XAudio2());
  m_data.back()->SetPcm(samples.data(), frames, 1, 44100, false, true);
  SoundPlayParams params;
  params.group = group ? Buffer(group) : nullptr;
  return System().PlaySound(m_data.back().get(), params);
}

// Returns the sum of the absolute samples that this one pass adds to the captured output. It is
// not an average, so it is meant for comparing passes with each other. dt moves the system's time
// on, but just one pass is rendered whatever its length.
float AudioTest::MixPass(float dt) {
  const size_t from = System().GetEngine()->GetCapturedOutput().size();
  System().Update(dt, dt);
  m_world.Pass();
  const std::vector<float> out = System().GetEngine()->GetCapturedOutput();
  float level = 0.0f;
  for (size_t i = from; i < out.size(); ++i) level += std::fabs(out[i]);
  return level;
}

}  // namespace audiotest
