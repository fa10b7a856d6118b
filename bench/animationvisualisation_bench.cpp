// One rebuild of the animation visualisation around a state with 40
// transitions (two criteria each, to 40 distinct states): the written
// AnimationVisualisationCtrl deletes the boxes retired by the rebuild
// before, retires the shown ones, and makes 41 boxes from its template
// fragment (an AnimationVisualizationItem with its five parts and eight
// lines each), lays them out, stacks the two columns and places them:
//   BM_VisualisationRebuild: µs per rebuild.
// No library does this job: no peer is measured.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "kernel/assets/fragment/fragment.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "libs/adapter/memorystreambuffer.h"
#include "tests/support/assetkit.h"
#include "tests/support/gamekit.h"

namespace {

const int kTransitions = 40;
const int kLines = 8;
const uint32_t kWaitingForDeleteId = 0x2a2b00a2u;  // the controller's _ewaitingfordeletelist

class VisualisationWorld {
public:
  VisualisationWorld() : m_kit(new GameModuleKit()) {
    m_kit->SetReportStrictFailures(false);
    m_kit->UseAnimationNodeTypes();
    if (!m_kit->Start()) return;
    m_assets.reset(new AssetKit());
    ScriptKit& kit = m_kit->Kit();
    Fragment* fragment = Template();
    if (!fragment) return;
    m_viz = m_kit->Make("AnimationVisualisationCtrl", "visualiser", "Node", m_kit->Scene());
    Entity* node = m_kit->MakeNode("FragmentNode", "AnimationVisualisationItem", CastToNodeClass(m_viz));
    CastToFragmentNodeClass(node)->SetFragment(fragment);
    kit.Send(m_viz, "initialize_local");
    m_state = m_kit->Make("AnimationState", "S");
    std::vector<Entity*> criteria;
    for (const char* name : {"first", "second"}) criteria.push_back(m_kit->Make("AnimationCriteria", name));
    for (int i = 0; i < kTransitions; ++i) {
      Entity* target = m_kit->Make("AnimationState", ("T" + std::to_string(i)).c_str());
      Entity* t = m_kit->Make("AnimationTransition", ("t" + std::to_string(i)).c_str());
      kit.SetPropertyValue(t, "m_eToState", EntityRef(target));
      for (Entity* c : criteria) kit.Property<ScriptList<EntityRef>>(t, "m_eCriteriaList").PushBack(EntityRef(c));
      kit.Property<ScriptList<EntityRef>>(m_state, "m_eTransitionList").PushBack(EntityRef(t));
    }
  }
  ~VisualisationWorld() {
    // The fragment node holds the fragment asset: it goes first.
    if (m_viz) m_kit->Kit().DeleteEntity(m_viz);
    m_assets.reset();
    m_kit.reset();
  }
  bool Ready() const { return m_viz && m_state; }
  void Rebuild() {
    m_kit->Kit().SendValues(m_viz, "command_start_visualization_AnimationState(entity,number,truth,entity)",
                            EntityRef(m_state), 1.0f, true, EntityRef());
  }
  int32_t Boxes() {
    return NamedPropertyRef<ScriptList<EntityRef>>(m_viz, kWaitingForDeleteId, true).Get().Size();
  }

private:
  Entity* Mouse(const char* name, const char* base, Entity* parent) {
    Entity* e = m_kit->Make("AnimationVisualisationMouseInput", name, base, CastToNodeClass(parent));
    m_kit->Kit().SetPropertyValue(e, "is3D", false);
    return e;
  }
  Fragment* Template() {
    Entity* holder = m_kit->MakeNode("Node", "holder");
    Entity* box = m_kit->Make("AnimationVisualizationItem", "Box", "Node", CastToNodeClass(holder));
    Mouse("BoxSpr", "Sprite", box);
    m_kit->MakeNode("TextBox", "BoxText", CastToNodeClass(box));
    m_kit->MakeNode("TextBox", "BoxTextBg", CastToNodeClass(box));
    Mouse("MoreToShowSpr", "Sprite", box);
    Entity* panel = m_kit->MakeNode("Sprite", "InfoDisplaySpr", CastToNodeClass(box));
    for (int i = 0; i < kLines; ++i) Mouse(("Line" + std::to_string(i)).c_str(), "TextBox", panel);
    MemoryStreamBuffer out;
    const bool written = WriteFragmentFile(CastToNodeClass(holder), out, "", false, false);
    m_kit->Kit().DeleteEntity(holder);
    if (!written) return nullptr;
    std::vector<uint8_t> body(out.GetData(), out.GetData() + out.GetSize());
    return m_assets->MakeFragment("/visualisation/box.fragment", body);
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<AssetKit> m_assets;
  Entity* m_viz = nullptr;
  Entity* m_state = nullptr;
};

void BM_VisualisationRebuild(benchmark::State& state) {
  VisualisationWorld world;
  if (!world.Ready()) {
    state.SkipWithError("the visualisation world did not build");
    return;
  }
  world.Rebuild();
  for (auto _ : state) world.Rebuild();
  // The boxes the last rebuild retired (the shown ones wait for the next).
  state.counters["boxes"] = world.Boxes();
}
BENCHMARK(BM_VisualisationRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace

// No peer: the medians of the repetitions only.
BENCH_RATIO_MAIN()
