// 1,000 nodes placed by the animation panel's CreateNodeHere next to the
// panel (no selection: the panel is the anchor), each moving the nodes made
// before it on by one place, against the same 1,000 CreateNode calls under
// the same parent without the sibling shifts:
//   BM_CreateNodeHere: ms for 1,000 calls of the written member;
//   BM_CreateNode: ms for 1,000 calls of the builtin alone.
// Both make "Folder" nodes under a fresh folder each run.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/ratio.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "kernel/scenegraph/node.h"
#include "tests/support/gamekit.h"

namespace {

const int kCalls = 1000;
// AnimationPanel's member 5: CreateNodeHere(sTypename:string, iType:integer):entity.
const int kCreateNodeHereMember = 5;

class PanelWorld {
public:
  PanelWorld() : m_kit(new GameModuleKit()) {
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start();
  }
  bool Ready() const { return m_ok; }
  // A folder holding the panel (the anchor) and nothing else.
  Entity* Fresh() {
    if (m_folder) m_kit->Kit().DeleteEntity(m_folder);
    m_folder = m_kit->MakeNode("Folder", "folder", m_kit->Scene());
    m_panel = m_kit->Make("AnimationPanel", "panel", "Node", CastToNodeClass(m_folder));
    return m_folder;
  }
  void CreateNodeHere() {
    Script* script = m_panel->GetType()->GetScript();
    ValueCell cells[4] = {};
    SetCellText(&cells[1], kFolder);
    SetCellInt(&cells[2], -1);
    Task::CallFunction(nullptr, script->GetMember(kCreateNodeHereMember)->GetFunction(), cells, m_panel, script);
  }
  void CreateNode() {
    ValueCell cells[4] = {};
    SetCellText(&cells[1], kFolder);
    SetCellPointer(&cells[2], m_folder);
    GetBuiltinModule()->CallBuiltin("CreateNode(string,entity):entity", cells);
  }
  int Children() const { return CastToNodeClass(m_folder)->GetNumChildren(); }

private:
  static const char* const kFolder;
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_folder = nullptr;
  Entity* m_panel = nullptr;
  bool m_ok = false;
};
const char* const PanelWorld::kFolder = "Folder";

template <void (PanelWorld::*Call)()>
void Run(benchmark::State& state) {
  PanelWorld world;
  if (!world.Ready()) {
    state.SkipWithError("the kit did not start");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    world.Fresh();
    state.ResumeTiming();
    for (int i = 0; i < kCalls; ++i) (world.*Call)();
  }
  state.counters["children"] = world.Children();
}
void BM_CreateNodeHere(benchmark::State& state) { Run<&PanelWorld::CreateNodeHere>(state); }
void BM_CreateNode(benchmark::State& state) { Run<&PanelWorld::CreateNode>(state); }
BENCHMARK(BM_CreateNodeHere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateNode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_CreateNodeHere", "BM_CreateNode"})
