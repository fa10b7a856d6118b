// DebugScrollGraph (module 51): once activated, collects values with their
// colours (the last m_iLength of them) and every frame draws them as a bar
// graph, one vertical line of value times m_nHeight per value, side by side
// from m_vPosition. The lines go to the debug line builtin, which draws
// nothing in this runtime.
#include "game/common/enginemessages.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace debugscrollgraph {

// Two parallel lists hold the samples: OnAnnotateValue appends a value and its colour and trims
// both lists at the front, and Body walks them by one index, so their sizes must stay equal. Root
// idles until kActivate enters StateMain, whose Body first empties both lists. BarFoot and BarTop
// take no arguments but read the loop's nx and i, so they are meaningful only inside that loop.
struct DebugScrollGraph : ScriptModule<DebugScrollGraph> {};
using M = DebugScrollGraph;

const M::Property<Vector> kPosition{"m_vPosition:vector", nullptr, nullptr, 3};  // 0
const M::Property<int32_t> kLength{"m_iLength:integer", "400", nullptr, 3};      // 1
const M::Property<float> kHeight{"m_nHeight:number", "32.000000", nullptr, 3};   // 2

constexpr ScriptMessage<void()> kActivate{"command_activate"};
constexpr ScriptMessage<void(float, int32_t)> kAnnotateGraphValue{"command_annotate_value(nValue:number,iColor:integer)"};

struct StateMain;

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnActivate();
};

struct StateMain : M::Block<StateMain> {
  SCRIPT_LOCAL(ScriptList<float>, ngraphvaluelist);
  SCRIPT_LOCAL(ScriptList<int32_t>, igraphcolorlist);
  SCRIPT_LOCAL(float, nx);
  SCRIPT_LOCAL(int32_t, i);

  int Body() {
    SCRIPT_BEGIN;
    ngraphvaluelist.Clear();
    igraphcolorlist.Clear();
    while (true) {
      nx = 0.0f;
      for (i = 0; i.Get() < ngraphvaluelist.Size(); i = i.Get() + 1) {
        // With position (10, 20, 0), height 32 and a third value of 0.5, nx is 2 and the line runs
        // from (12, 20, 0) to (12, 36, 0).
        SCRIPT_CALL(kDrawLineBuiltin, BarFoot(), BarTop(), igraphcolorlist[i.Get()].Get());
        nx = nx.Get() + 1.0f;
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  Vector BarFoot() { return Property(kPosition).Get() + Vector(nx.Get(), 0.0f, 0.0f); }
  Vector BarTop() { return BarFoot() + Vector(0.0f, ngraphvaluelist[i.Get()].Get() * Property(kHeight).Get(), 0.0f); }
  // Takes an activation that arrives while the graph runs and does nothing with it; it does not go
  // through Body's two Clear calls.
  void OnActivate() {}
  void OnAnnotateValue(float nValue, int32_t iColor) {
    ngraphvaluelist.PushBack(nValue);
    igraphcolorlist.PushBack(iColor);
    // A loop rather than one erase, so that a length lowered while running is caught up with at
    // the next value. At length 400 the 401st value pushes out the first.
    while (ngraphvaluelist.Size() > Property(kLength).Get()) {
      ngraphvaluelist.Erase(0);
      igraphcolorlist.Erase(0);
    }
  }
};

void Root::OnActivate() { HANDLER_ENTER_STATE(StateMain); }

}  // namespace debugscrollgraph

Script* RegisterDebugScrollGraphScript(int moduleIndex) {
  using namespace debugscrollgraph;
  return RegisterScriptModule<M>(ScriptModuleHeader("DebugScrollGraph", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                                       // 0
                                     On<&Root::OnActivate>(kActivate),                        // 1
                                     StateBlock<StateMain>("StateMain", kAccessPrivate),      // 2
                                     On<&StateMain::OnActivate>(kActivate),                   // 3
                                     On<&StateMain::OnAnnotateValue>(kAnnotateGraphValue),         // 4
                                 });
}
