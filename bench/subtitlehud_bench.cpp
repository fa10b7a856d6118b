// The subtitle box's frame with two owners on the game modules' kit:
//   BM_SubtitleFrames: 1,000 frames of the written SubtitleHUD (its frame
//   step in the kit's script update) with a plain sound definition and a
//   mission-speech one showing their lines every frame (the subtitle node a
//   SubtitleSlot, the box's text slot and index mirrored into two child text
//   boxes, the bottom edge kept, the sound control told to damp);
//   BM_PlainSubtitleFrames: the same arbitration (owners, the free test, the
//   mission-speech take-over and damp count) on plain C++ state.
// Reported as the time of one frame; the ratio is the script form's cost
// over the plain one.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"

namespace {

const int kFrames = 1000;
const float kStep = 1.0f / 60.0f;

class SubtitleWorld : public KitAccess {
public:
  SubtitleWorld() : m_kit(new GameModuleKit()) {
    m_kit->UseSoundNodes();
    m_ok = m_kit->Start();
    if (!m_ok) return;
    // The game state's subtitle setting and the sound control: a game state
    // control (settings on) and a plain node that takes the damping.
    Entity* settings = Make("SettingsState", "settings");
    Entity* gameState = Make("GameStateCtrl", "gamestate");
    Set(gameState, "_eSettingsState", settings);
    Kit().Send(settings, "initialize_local");
    Kit().SetPropertyValue(settings, "m_tSubtitles", true);
    Set(m_kit->Library(17), "m_eGameStateCtrl", gameState);
    Set(m_kit->Library(1), "g_eSoundCtrl", m_kit->MakeNode("Node", "sound"));
    m_box = Make("SubtitleHUD", "subtitles", "TextBox");
    for (const char* name : {"shadow", "outline"}) m_kit->MakeNode("TextBox", name, CastToNodeClass(m_box));
    Set(m_box, "spriteSize", Vector(400.0f, 20.0f, 0.0f));
    m_slot = Make("SubtitleSlotRegister", "subtitle node", "SubtitleSlot");
    m_plain = Make("SoundDef", "plain", "SoundSlot");
    m_mission = Make("SoundDef", "mission", "SoundSlot");
    Set(m_mission, "m_tMissionSpeak", true);
    Kit().Send(m_box, "initialize_local");
    Kit().Send(m_slot, "initialize_local");
    m_kit->Step(kStep);
  }
  bool Ok() const { return m_ok && m_box && m_slot; }
  void Frame(int frame) {
    m_kit->Step(kStep);
    const float time = frame * kStep;
    Kit().SendValues(m_box, "command_show_subtitle(entity,number,entity)", EntityRef(m_slot), time, EntityRef(m_plain));
    Kit().SendValues(m_box, "command_show_subtitle(entity,number,entity)", EntityRef(m_slot), time, EntityRef(m_mission));
  }
  Entity* Box() const { return m_box; }

protected:
  GameModuleKit& GameKit() override { return *m_kit; }

private:
  std::unique_ptr<GameModuleKit> m_kit;
  bool m_ok = false;
  Entity* m_box = nullptr;
  Entity* m_slot = nullptr;
  Entity* m_plain = nullptr;
  Entity* m_mission = nullptr;
};

void BM_SubtitleFrames(benchmark::State& state) {
  SubtitleWorld world;
  if (!world.Ok()) {
    state.SkipWithError("the subtitle world did not start");
    return;
  }
  int frame = 0;
  for (auto _ : state) {
    for (int i = 0; i < kFrames; ++i) world.Frame(frame++);
    benchmark::DoNotOptimize(world.Box());
  }
  state.counters["per_frame"] =
      benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SubtitleFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same arbitration on plain state: owners by pointer, the mission flag
// beside them, the line index from a fixed timeline of two-second lines.
struct PlainOwner {
  bool mission;
};
struct PlainBox {
  const PlainOwner* showing = nullptr;
  const PlainOwner* lastShowing = nullptr;
  int slotIndex = -1;
  int childIndex[2] = {-1, -1};
  float offsetY = 0.0f;
  int damps = 0;
};
void PlainClear(PlainBox& box) {
  box.slotIndex = -1;
  box.childIndex[0] = box.childIndex[1] = -1;
  box.showing = box.lastShowing = nullptr;
}
void PlainStep(PlainBox& box) {
  box.lastShowing = box.showing;
  box.showing = nullptr;
  if (!box.lastShowing) PlainClear(box);
}
void PlainShow(PlainBox& box, const PlainOwner& owner, float time) {
  const bool free = !box.showing && (!box.lastShowing || box.lastShowing == &owner);
  const PlainOwner* holder = box.showing ? box.showing : box.lastShowing;
  const bool holderMission = holder && holder->mission;
  if (!free && !(owner.mission && !holderMission)) return;
  box.showing = &owner;
  box.slotIndex = static_cast<int>(time / 2.0f);
  box.childIndex[0] = box.childIndex[1] = box.slotIndex;
  box.offsetY = 320.0f - 16.0f;
  if (owner.mission) ++box.damps;
}

void BM_PlainSubtitleFrames(benchmark::State& state) {
  PlainBox box;
  const PlainOwner plain{false};
  const PlainOwner mission{true};
  int frame = 0;
  for (auto _ : state) {
    for (int i = 0; i < kFrames; ++i, ++frame) {
      PlainStep(box);
      PlainShow(box, plain, frame * kStep);
      PlainShow(box, mission, frame * kStep);
      benchmark::DoNotOptimize(box);
    }
  }
  state.counters["per_frame"] =
      benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainSubtitleFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCH_RATIO_MAIN({"BM_SubtitleFrames", "BM_PlainSubtitleFrames"})
