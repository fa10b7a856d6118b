// AnimationCtrl.UpdatePagePlayPos over 1,000 pages of one controller, each
// page with four weighted base-layer blend sources (the engine's own nodes)
// playing a clip whose pivot moves and turns, reported per page update:
//   BM_ScriptPages: the written member, called through the member table as
//     the frame cycle calls it;
//   BM_PlainPages: the same work in plain C++ over the same nodes: advance
//     the position, take the same track samples from the blend sources'
//     slots (the still-pivot test and the look-ahead), sum the weighted
//     velocity and heading change, and set each source's play position.
// The ratio is what the script form costs over the bare arithmetic and the
// same samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/animation/animlayer.h"
#include "kernel/animation/animslot.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/analyticclips.h"
#include "tests/support/animationdoubles.h"
#include "tests/support/gamekit.h"

namespace {

// The loops, the Ready check and the per-page counter all rely on this count.
const int kPages = 1000;
// AddPage gives each source a weight of 0.25, so four of them sum to 1.
const int kSources = 4;
const float kStep = 1.0f / 60.0f;
// A position in the script's member table, so it has to follow any change in the order of members
// there.
const int kUpdatePagePlayPos = 62;  // AnimationCtrl's member

// Builds each page twice over the same blend source nodes: as script structs in the controller's
// first bank and as a PlainPage. ScriptPass and PlainPass then advance their own copy of the
// positions, which carry on from one pass to the next.
class PageWorld {
public:
  PageWorld() : m_kit(new GameModuleKit()) {
    animationdoubles::ClearAll();
    animationdoubles::WatchVisualisation(*m_kit);
    m_kit->UseCharacterNodeType();
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start();
    if (!m_ok) return;
    m_clips.reset(new AnalyticClips());
    // The duration of 1.2 is repeated in PlainPage::inv as 1 / 1.2; change both together.
    m_clips->AddClip("walk", 1.2f, Vector(0.0f, 0.0f, 1.5f), 0.8f);
    Node* root = CastToNodeClass(reinterpret_cast<Entity*>(m_kit->Scene()));
    Entity* character = m_kit->MakeNode("Node", "character", root);
    m_clips->AddCharacter(CastToNodeClass(character));
    m_ctrl = m_kit->Make("AnimationCtrl", "ctrl");
    Entity* data = m_kit->Make("AnimationData", "AnimationData", "Node", CastToNodeClass(m_ctrl));
    m_kit->Kit().Send(data, "initialize_local");
    m_kit->Kit().Send(m_ctrl, "initialize_local");
    // Bone 1 is also the one PlainPass asks for in GetTrackIndexFromBoneIndex, and the time step
    // below is the kStep it advances by.
    m_kit->Kit().SetPropertyValue(m_ctrl, "_igamepivotbone", 1);
    m_kit->Kit().SetPropertyValue(m_ctrl, "_ntimestep", kStep);
    // One slot serves all 4,000 blend sources, so every page samples the same clip.
    Entity* slot = m_kit->Make("AnimationSlot", "walk", "AnimSlot");
    CastToAnimSlot(slot)->SetTargetAnimName("walk");
    // Must be fetched before the loop below, since AddPage appends its pages to this bank.
    m_bank = m_kit->Kit().Property<ScriptList<BankStruct>>(m_ctrl, "m_bankstructlist")[0];
    for (int i = 0; i < kPages; ++i) AddPage(character, slot, i);
  }
  ~PageWorld() {
    // The clips go before the kit, whose scene holds the character they were given.
    m_clips.reset();
    m_kit.reset();
  }
  // Tests m_ok first, because after a failed start the constructor returns before m_bank is set.
  bool Ready() const { return m_ok && m_bank.PageStructList().Size() == kPages; }

  void ScriptPass() {
    Script* script = GetScriptHandle(276);
    // Looked up once per pass, so its cost is spread over 1,000 pages.
    ScriptFunction update = script->GetMember(kUpdatePagePlayPos)->GetFunction();
    for (int i = 0; i < kPages; ++i) {
      ValueCell cells[16] = {};
      CellTraits<int32_t>::Write(cells, 0);
      CellTraits<int32_t>::Write(cells + 1, i);
      CellTraits<PageStruct>::Write(cells + 2, m_bank.PageStructList()[i].Get());
      // The page struct spans several cells from cell 2 on, so the bank's place is computed from
      // its width. No result is read back, and the arguments start at cell 0.
      CellTraits<BankStruct>::Write(cells + 2 + CellTraits<PageStruct>::kCells, m_bank);
      Task::CallFunction(nullptr, update, cells, m_ctrl, script);
    }
  }

  // The same steps over the same nodes in plain C++.
  void PlainPass() {
    for (PlainPage& page : m_plain) {
      // Positions are fractions of the clip: at 1 / 1.2 a step adds about 0.0139. The cap of 6.6
      // would matter only for clips shorter than about 0.15 s.
      page.pos += std::min(page.inv, 6.6f) * kStep;
      // Wraps into (0, 1]: 1.01 becomes 0.01 and 2.3 becomes 0.3, while exactly 1.0 stays.
      if (page.pos > 1.0f) page.pos -= std::ceil(page.pos - 1.0f);
      Vector movement(0.0f, 0.0f, 0.0f);
      float rotation = 0.0f;
      for (AnimBlendSource* source : page.sources) {
        const float d = source->GetDuration();
        const int track = source->GetTrackIndexFromBoneIndex(1);
        AnimSlot* slot = source->GetAnimSlot();
        const Vector moved = slot->GetTrackPosAtGivenTime(track, d) - slot->GetTrackPosAtGivenTime(track, 0.0f);
        const Quat q0 = slot->GetTrackOrientAtGivenTime(track, 0.0f);
        const Quat qd = slot->GetTrackOrientAtGivenTime(track, d);
        float now = page.pos;
        // Compares the clip's two ends only, with 0.001 as a squared distance. A pivot that ends
        // where it began, with the same orientation, adds no movement, but its source still gets a
        // play position.
        if (moved.Dot(moved) > 0.001f || q0 != qd) {
          // Looks 0.01 s ahead: at position 0.5 of the 1.2 s clip, tNow is 0.6 and tSoon is 0.61.
          float soon = page.inv * 0.01f + now;
          const float tNow = d * now, tSoon = d * soon;
          const Vector oldPos = slot->GetTrackPosAtGivenTime(track, tNow);
          const Quat oldOrient = slot->GetTrackOrientAtGivenTime(track, tNow);
          Vector newPos = slot->GetTrackPosAtGivenTime(track, tSoon);
          Quat newOrient = slot->GetTrackOrientAtGivenTime(track, tSoon);
          // Past the end, the motion since the clip's start is added to its end pose. At position
          // 0.995, tSoon is 1.204, so the first 0.004 s of the clip continues from the pose at 1.2
          // s; without this the pivot would seem to jump back.
          if (tSoon > d) {
            newPos = slot->GetTrackPosAtGivenTime(track, tSoon - d) - slot->GetTrackPosAtGivenTime(track, 0.0f) +
                     slot->GetTrackPosAtGivenTime(track, d);
            newOrient = qd * (q0.GetConjugate() * slot->GetTrackOrientAtGivenTime(track, tSoon - d)).GetNormalized();
          }
          const float w = source->GetWeight();
          // Turns the step into the pivot's own frame at tNow; the factor 100 makes a 0.01 s step
          // a per-second velocity.
          movement = movement + oldOrient.GetConjugate().Rotate(newPos - oldPos) * (100.0f * w);
          const Quat change = (oldOrient.GetConjugate() * newOrient).GetNormalized();
          // Rounding can leave w slightly above 1, where acos would return NaN, hence the clamp.
          // The angle is in radians and takes its sign from the y component below.
          const float angle = 2.0f * std::acos(std::max(-1.0f, std::min(1.0f, change.w)));
          rotation += 100.0f * (change.y > 0.0f ? angle : -angle) * w;
        }
        source->SetPlayPos(now);
      }
      page.velocity = movement;
      page.angular = -rotation;
    }
  }

private:
  struct PlainPage {
    // Advanced by PlainPass alone; the script form keeps its own position in the page struct.
    float pos = 0.0f;
    float inv = 1.0f / 1.2f;
    std::vector<AnimBlendSource*> sources;
    Vector velocity;
    float angular = 0.0f;
  };
  void AddPage(Entity* character, Entity* slot, int i) {
    Entity* state = m_kit->Make("AnimationState", "state");
    // Both flags are on to match PlainPass, which sums movement and rotation for every page.
    m_kit->Kit().SetPropertyValue(state, "m_tAnimationDefinesMovement", true);
    m_kit->Kit().SetPropertyValue(state, "m_tAnimationDefinesRotation", true);
    Entity* top = m_kit->MakeNode("AnimLayer", "top", CastToNodeClass(character));
    Entity* layer = m_kit->MakeNode("AnimLayer", "layer", CastToNodeClass(top));
    ScriptFunctionLocal<PageStruct> page;
    ScriptFunctionLocal<AnimLayerStruct> layerStruct;
    layerStruct->eAnimLayer() = EntityRef(layer);
    PlainPage plain;
    // Spreads the start positions over 97 phases, so that some pages wrap in any pass. On the
    // first pass page 96 goes from 0.990 past 1 to about 0.004, and page 95 reaches 0.993, where
    // the look-ahead crosses the end.
    plain.pos = (i % 97) / 97.0f;
    for (int s = 0; s < kSources; ++s) {
      Entity* source = m_kit->MakeNode("AnimBlendSource", "source", CastToNodeClass(layer));
      AnimBlendSource* b = CastToAnimBlendSource(source);
      b->SetAnimSlot(CastToAnimSlot(slot));
      b->Resolve();
      b->SetWeight(0.25f);
      layerStruct->eBlendSourceList().Get().PushBack(EntityRef(source));
      layerStruct->eAnimSlotList().Get().PushBack(EntityRef(slot));
      plain.sources.push_back(b);
    }
    page->AnimLayerStructList().Get().PushBack(layerStruct.Get());
    page->AnimLayerStructIndexList().Get().PushBack(0);
    page->eState() = EntityRef(state);
    page->nWeight() = 1.0f;
    page->nPlayPos() = plain.pos;
    page->nInvDuration() = plain.inv;
    page->tIsLooping() = true;
    // The page is appended once its layer, state and timing fields are filled in.
    m_bank.PageStructList().PushBack(page.Get());
    m_plain.push_back(plain);
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<AnalyticClips> m_clips;
  Entity* m_ctrl = nullptr;
  BankStruct m_bank;
  std::vector<PlainPage> m_plain;
  bool m_ok = false;
};

void Report(benchmark::State& state) {
  // Inverting the rate gives seconds per page: a pass of 1 ms over 1,000 pages reports 1
  // microsecond.
  state.counters["per_page"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPages,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ScriptPages(benchmark::State& state) {
  // Built outside the timed loop, and separately for each benchmark, so neither starts from
  // positions the other has advanced.
  PageWorld world;
  if (!world.Ready()) {
    state.SkipWithError("the pages could not be built");
    return;
  }
  for (auto _ : state) world.ScriptPass();
  Report(state);
}
BENCHMARK(BM_ScriptPages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainPages(benchmark::State& state) {
  PageWorld world;
  if (!world.Ready()) {
    state.SkipWithError("the pages could not be built");
    return;
  }
  for (auto _ : state) world.PlainPass();
  Report(state);
}
BENCHMARK(BM_PlainPages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_ScriptPages", "BM_PlainPages"})
