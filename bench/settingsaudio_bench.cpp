// The settings menu's audio page on the game modules' kit:
//   BM_AudioPageFrame: one frame of the written MenuSettingsCtrl on its
//   audio page with both previews fading (the selection moves between the
//   music and the voice-over selector every frame, outside the timing): the
//   window's selection asked, a play and a stop handler each with the
//   sound control's playing question and the fade step, the four selectors
//   read and the four volumes written to the written game state;
//   BM_AudioPageCpp: the same fade arithmetic and four volume writes on
//   plain C++ state (a handle set for the playing question).
// Reported in us a frame; the ratio is what the script form costs over the
// plain form.
#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/loadblock.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/characterworld.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/scenedoubles.h"

namespace {

const float kStep = 1.0f / 60.0f;

// The sound control and the preview slots: handles from a counter, every
// handle playing until stopped.
struct BenchSound : ScriptModule<BenchSound> {};
struct BenchSlot : ScriptModule<BenchSlot> {};
std::set<int32_t>& Playing() {
  static std::set<int32_t> playing;
  return playing;
}
int32_t g_nextHandle = 1;
struct BenchSoundRoot : BenchSound::Block<BenchSoundRoot> {
  void OnGroup(ScriptReply<EntityRef> out) { out = EntityRef(Self()); }
  void OnIsPlaying(ScriptReply<bool> out, int32_t handle) { out = Playing().count(handle) != 0; }
  void OnStop(int32_t handle) { Playing().erase(handle); }
};
struct BenchSlotRoot : BenchSlot::Block<BenchSlotRoot> {
  void OnPlay(ScriptReply<int32_t> out, EntityRef, Vector) {
    Playing().insert(g_nextHandle);
    out = g_nextHandle++;
  }
};
constexpr ScriptMessage<EntityRef()> kMusicGroup{"command_get_menu_music_group:entity"};
constexpr ScriptMessage<EntityRef()> kVoiceGroup{"command_get_menu_voice_group:entity"};

class AudioPageWorld : public KitAccess {
public:
  AudioPageWorld() : m_kit(new GameModuleKit()) {
    Playing().clear();
    g_nextHandle = 1;
    m_kit->UseWorldLibDouble();
    m_kit->UseInputNodes();
    gameflowdoubles::Use(*m_kit);
    m_ok = m_kit->Start();
    if (!m_ok) return;
    m_kit->SetPlatformId(1);
    const gameflowdoubles::Wired wired = gameflowdoubles::Wire(*m_kit);
    Kit().Send(wired.settings, "initialize_local");
    RegisterScriptModule<BenchSound>(ScriptModuleHeader("BenchSound", 721).Base("Node"),
                                     {RootBlock<BenchSoundRoot>(), On<&BenchSoundRoot::OnGroup>(kMusicGroup),
                                      On<&BenchSoundRoot::OnGroup>(kVoiceGroup),
                                      On<&BenchSoundRoot::OnIsPlaying>(kSoundSystemIsPlayingMessage),
                                      On<&BenchSoundRoot::OnStop>(kSoundSystemStopMessage)});
    RegisterScriptModule<BenchSlot>(ScriptModuleHeader("BenchSlot", 722).Base("Node"),
                                    {RootBlock<BenchSlotRoot>(), On<&BenchSlotRoot::OnPlay>(kPlayAtPositionMessage)});
    Set(m_kit->Library(1), "g_eSoundCtrl", Make("BenchSound", "sound"));
    m_assetBlocks = LoadBlock::GetUseAssetBlocks();
    LoadBlock::SetUseAssetBlocks(false);
    m_fragments.reset(new characterrootdoubles::FragmentsDouble(*m_kit));
    m_fragments->Add(scenedoubles::kSceneFragment, {});
    m_block = m_kit->MakeNode("LoadBlock", "Level01", m_kit->Scene());
    CastToLoadBlock(m_block)->SetFileAndLoad(scenedoubles::kSceneFragment);
    scenedoubles::Load(m_block);
    Entity* ref = Make("SoundAudioSettingsRef", "audio ref", "Node", CastToNodeClass(m_block));
    Set(ref, "m_eMusicDef", Make("BenchSlot", "music slot"));
    Set(ref, "m_eVoiceDef", Make("BenchSlot", "voice slot"));
    m_ctrl = Make("MenuSettingsCtrl", "settings");
    Set(m_ctrl, "useRealtime", true);
    Entity* settingsPage = Window("settings page");
    m_audio = Window("audio");
    for (const char* name : {"Entry MasterVolume", "Entry SoundEffectsVolume", "Entry VoiceOverVolume", "Entry MusicVolume"})
      m_volume.push_back(Widget(name, m_audio));
    Set(m_ctrl, "_eSettingsWindow", settingsPage);
    Set(m_ctrl, "_eAudioSettingsWindow", m_audio);
    Kit().Send(m_ctrl, "initialize_local");
    Kit().Send(m_ctrl, "initialize_external");
    m_kit->Step(kStep);
    // Entered as from the settings page, then the voice preview runs alone
    // long enough for the music's to fade half-way.
    Kit().EnterState(m_ctrl, "StateAudioSettingsMenu");
    m_kit->Step(kStep);
    Select(3);
    for (int i = 0; i < 30; ++i) m_kit->Step(kStep);
    Select(2);
    for (int i = 0; i < 10; ++i) m_kit->Step(kStep);
    m_ok = Playing().size() == 2;
  }
  ~AudioPageWorld() {
    if (m_block) scenedoubles::Unload(m_block);
    LoadBlock::SetUseAssetBlocks(m_assetBlocks);
  }
  bool Ok() const { return m_ok; }
  // The selection moves between the music and the voice-over selector.
  void Toggle() {
    m_music = !m_music;
    Select(m_music ? 3 : 2);
  }
  void Frame() { m_kit->Step(kStep); }

protected:
  GameModuleKit& GameKit() override { return *m_kit; }

private:
  void Select(int index) {
    Kit().SendValues(m_audio, "command_set_selected_widget_by_entity(entity)", EntityRef(m_volume[index]));
  }
  Entity* Window(const char* name) {
    Entity* window = Make("MenuWindow", name, "Node", CastToNodeClass(m_ctrl));
    Kit().Send(window, "initialize_local");
    Kit().Send(window, "initialize_external");
    return window;
  }
  Entity* Widget(const char* name, Entity* window) {
    Entity* widget = Make("MenuWidgetSelector", name, "Node", CastToNodeClass(window));
    Kit().Send(widget, "initialize_local");
    Kit().Send(widget, "initialize_external");
    return widget;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<characterrootdoubles::FragmentsDouble> m_fragments;
  bool m_ok = false;
  bool m_assetBlocks = false;
  bool m_music = false;
  Entity* m_block = nullptr;
  Entity* m_ctrl = nullptr;
  Entity* m_audio = nullptr;
  std::vector<Entity*> m_volume;
};

void BM_AudioPageFrame(benchmark::State& state) {
  AudioPageWorld world;
  if (!world.Ok()) {
    state.SkipWithError("the audio page did not start");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    world.Toggle();
    state.ResumeTiming();
    world.Frame();
  }
}

// The plain form: two previews, the selectors' values and the game state's
// four volumes.
struct Preview {
  int32_t playing = -1;
  float factor = 1.0f;
};
float Clamped(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
void Play(Preview& p, std::set<int32_t>& playing, int32_t& next, float step) {
  if (p.playing >= 0 && playing.count(p.playing) == 0) p.playing = -1;
  if (p.playing < 0) {
    playing.insert(next);
    p.playing = next++;
  }
  if (p.factor < 1.0f) p.factor = Clamped(p.factor + step);
}
void Stop(Preview& p, std::set<int32_t>& playing, float step) {
  if (p.playing < 0) return;
  if (p.factor > 0.0f) {
    p.factor = Clamped(p.factor - step);
  } else {
    playing.erase(p.playing);
    p.playing = -1;
    p.factor = 1.0f;
  }
}
void BM_AudioPageCpp(benchmark::State& state) {
  std::set<int32_t> playing = {1, 2};
  int32_t next = 3;
  Preview music{1, 0.5f};
  Preview voice{2, 1.0f};
  const int32_t selectors[4] = {10, 10, 6, 8};
  volatile float volumes[4] = {};
  bool musicSelected = false;
  for (auto _ : state) {
    musicSelected = !musicSelected;
    const float step = 3.0f * kStep;
    if (musicSelected) {
      Play(music, playing, next, step);
      Stop(voice, playing, step);
    } else {
      Stop(music, playing, step);
      Play(voice, playing, next, step);
    }
    volumes[0] = selectors[0] * 0.1f;
    volumes[1] = selectors[1] * 0.1f;
    volumes[2] = voice.factor * (selectors[2] * 0.1f);
    volumes[3] = music.factor * (selectors[3] * 0.1f);
    benchmark::DoNotOptimize(volumes);
  }
}
BENCHMARK(BM_AudioPageFrame)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_AudioPageCpp)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCH_RATIO_MAIN({"BM_AudioPageFrame", "BM_AudioPageCpp"})
