// AnimationCtrl.SetupNewPage of a state with four layer groups of one blend
// each, two slots per blend (eight slots), on the main bank of one
// controller, then the page's removal, reported per page:
//   BM_ScriptNewPage: the written members (SetupNewPage, DeleteOneOldPage)
//     called through the member table: the refusals, leave and enter steps,
//     the random layer pick, the breadth-first slot search, the nodes made
//     by the scene builtins and bound by messages, the events and the
//     physics-mode broadcast;
//   BM_PlainNewPage: the same nodes made and bound directly in C++: a top
//     layer under the character, four layers under it with the page's
//     weight, eight blend sources bound to the same slots at the start
//     position; then deleted the same way.
// The ratio is what the script form costs over creating and binding the
// nodes by hand.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/animation/animlayer.h"
#include "kernel/animation/animslot.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/analyticclips.h"
#include "tests/support/animationdoubles.h"
#include "tests/support/gamekit.h"

namespace {

const int kLayers = 4;
const int kSlotsPerLayer = 2;
const int kSetupNewPage = 63;      // AnimationCtrl's members
const int kDeleteOneOldPage = 66;

class NewPageWorld {
public:
  NewPageWorld() : m_kit(new GameModuleKit()) {
    animationdoubles::ClearAll();
    animationdoubles::WatchVisualisation(*m_kit);
    m_kit->UseCharacterNodeType();
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start();
    if (!m_ok) return;
    m_clips.reset(new AnalyticClips());
    m_clips->AddClip("walk", 1.2f, Vector(0.0f, 0.0f, 1.5f), 0.8f);
    m_clips->AddClip("run", 0.8f, Vector(0.0f, 0.0f, 3.0f), 0.0f);
    Node* root = CastToNodeClass(reinterpret_cast<Entity*>(m_kit->Scene()));
    m_character = m_kit->MakeNode("Node", "character", root);
    m_clips->AddCharacter(CastToNodeClass(m_character));
    m_ctrl = m_kit->Make("AnimationCtrl", "ctrl");
    Entity* data = m_kit->Make("AnimationData", "AnimationData", "Node", CastToNodeClass(m_ctrl));
    m_kit->Kit().Send(data, "initialize_local");
    m_kit->Kit().Send(m_ctrl, "initialize_local");
    m_kit->Kit().SetPropertyValue(m_ctrl, "_eCharacter", EntityRef(m_character));
    m_state = m_kit->Make("AnimationState", "state");
    ScriptList<ScriptList<EntityRef>> groups =
        m_kit->Kit().Property<ScriptList<ScriptList<EntityRef>>>(m_state, "m_eLayerListList");
    for (int l = 0; l < kLayers; ++l) {
      Entity* blend = m_kit->Make("AnimationBlend", "blend", "Node", root);
      m_kit->Kit().SetPropertyValue(blend, "m_iLayerIndex", l * 3);
      for (int s = 0; s < kSlotsPerLayer; ++s) {
        const char* clip = s == 0 ? "walk" : "run";
        Entity* slot = m_kit->Make("AnimationSlot", clip, "AnimSlot", CastToNodeClass(blend));
        CastToAnimSlot(slot)->SetTargetAnimName(clip);
        m_slots.push_back(CastToAnimSlot(slot));
      }
      ScriptFunctionLocal<ScriptList<EntityRef>> group;
      group.Get().PushBack(EntityRef(blend));
      groups.PushBack(group.Get());
    }
    m_bank = m_kit->Kit().Property<ScriptList<BankStruct>>(m_ctrl, "m_bankstructlist")[0];
  }
  ~NewPageWorld() {
    m_clips.reset();
    m_kit.reset();
  }
  bool Ready() {
    if (!m_ok) return false;
    ScriptPage();
    const bool built = m_bank.PageStructList().Size() == 1 &&
                       m_bank.PageStructList()[0].Get().AnimLayerStructIndexList().Size() == kLayers;
    DeleteScriptPage();
    return built && m_bank.PageStructList().Size() == 0;
  }

  void ScriptPage() {
    Script* script = GetScriptHandle(276);
    ValueCell cells[16] = {};
    CellTraits<EntityRef>::Write(cells, EntityRef(m_state));
    CellTraits<float>::Write(cells + 1, 0.25f);
    CellTraits<bool>::Write(cells + 2, false);
    CellTraits<float>::Write(cells + 3, -1.0f);
    CellTraits<BankStruct>::Write(cells + 4, m_bank);
    Task::CallFunction(nullptr, script->GetMember(kSetupNewPage)->GetFunction(), cells, m_ctrl, script);
  }
  void DeleteScriptPage() {
    Script* script = GetScriptHandle(276);
    ValueCell cells[8] = {};
    CellTraits<BankStruct>::Write(cells, m_bank);
    CellTraits<int32_t>::Write(cells + 1, 0);
    Task::CallFunction(nullptr, script->GetMember(kDeleteOneOldPage)->GetFunction(), cells, m_ctrl, script);
  }

  // The same nodes made, bound and deleted in C++.
  void PlainPage() {
    Node* top = MakeLayer(CastToNodeClass(m_character));
    Node* layers[kLayers];
    for (int l = 0; l < kLayers; ++l) {
      layers[l] = MakeLayer(top);
      static_cast<AnimLayer*>(layers[l])->SetWeight(1.0f);
      for (int s = 0; s < kSlotsPerLayer; ++s) {
        AnimBlendSource* source = CastToAnimBlendSource(AnimBlendSource::s_type->CreateInstance(0));
        source->SetParent(layers[l]);
        source->SetAnimSlot(m_slots[l * kSlotsPerLayer + s]);
        source->SetPlayPos(0.25f);
      }
    }
    for (Node* layer : layers) DeleteEntity(layer);
    DeleteEntity(top);
  }

private:
  static Node* MakeLayer(Node* parent) {
    Node* layer = CastToNodeClass(AnimLayer::s_type->CreateInstance(0));
    layer->SetParent(parent);
    return layer;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<AnalyticClips> m_clips;
  Entity* m_ctrl = nullptr;
  Entity* m_character = nullptr;
  Entity* m_state = nullptr;
  std::vector<AnimSlot*> m_slots;
  BankStruct m_bank;
  bool m_ok = false;
};

void BM_ScriptNewPage(benchmark::State& state) {
  NewPageWorld world;
  if (!world.Ready()) {
    state.SkipWithError("the page could not be built");
    return;
  }
  for (auto _ : state) {
    world.ScriptPage();
    world.DeleteScriptPage();
  }
}
BENCHMARK(BM_ScriptNewPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainNewPage(benchmark::State& state) {
  NewPageWorld world;
  if (!world.Ready()) {
    state.SkipWithError("the page could not be built");
    return;
  }
  for (auto _ : state) world.PlainPage();
}
BENCHMARK(BM_PlainNewPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_ScriptNewPage", "BM_PlainNewPage"})
