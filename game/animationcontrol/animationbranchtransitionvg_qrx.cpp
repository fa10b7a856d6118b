// AnimationBranchTransitionVG (module 133): a branch transition. It has no
// node kind of its own; at start it tells the nearest state above it.
#include "game/animationcontrol/animationbranchtransitionvg_qrx.h"

#include "game/animationcontrol/animationgraph.h"
#include "game/common/enginemessages.h"

namespace animationbranchtransitionvg {

using B = AnimationBranchTransitionVG;
// The default 0 stands for all branches; 1 and 2 pick a single one.
const B::Property<int32_t> kBranchId{"m_ibranchid:integer", "0", "control=dropdown|items=1st Branch:1,2nd Branch:2,All Branches:0|caption=Branch", 3};
const B::Property<EntityRef> kBranchState{ScriptPropertyId{kBranchStateId}, nullptr, "control=entityref|mode=rel|State", 3};

namespace {

using namespace animationgraph;

struct BranchFunctions : B::Functions<BranchFunctions> {
  void FindClosestRelevantParent(bool tAddToParent);
};
using F = BranchFunctions;
constexpr ScriptFunctionRef<&F::FindClosestRelevantParent> kFindClosestRelevantParent{"FindClosestRelevantParent(tAddToParent:truth)"};

// The state is told whatever tAddToParent says.
void F::FindClosestRelevantParent(bool) {
  // Starts at the parent, so the node never tests itself, and climbs one logical parent at a time
  // until it meets a state or runs out of ancestors. In the latter case no message is sent.
  for (EntityRef node = PropertyOf(Self(), kLogicalParentProperty).Get(); node.Get();
       node = PropertyOf(node, kLogicalParentProperty).Get()) {
    bool typed = false;
    // Ancestors need not be graph nodes, so the type property is asked for before it is read.
    HANDLER_ASK(typed, node, kHasPropertyMessage, kSystemTypeName);
    if (typed && PropertyOf(node, kSystemType).Get() == kStateNode) {
      HANDLER_SEND(node, kAddBranchTransition, EntityRef(Self()));
      // Stops at the nearest state; without this, states further up would be given the transition
      // as well.
      return;
    }
  }
}

struct Root : B::Block<Root> {
  // The body only waits. The node's work is done by the initialize handler, which registers it
  // once.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The argument has no effect on the walk.
  void OnInitializeLocal() { HANDLER_CALL(kFindClosestRelevantParent, true); }
};

}  // namespace
}  // namespace animationbranchtransitionvg

Script* RegisterAnimationBranchTransitionVGScript(int moduleIndex) {
  using namespace animationbranchtransitionvg;
  return RegisterScriptModule<AnimationBranchTransitionVG>(
      ScriptModuleHeader("AnimationBranchTransitionVG", moduleIndex).Base("Node"),
      {
          Function(kFindClosestRelevantParent, kAccessPrivate),   // 0
          RootBlock<Root>(),                                      // 1
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),  // 2
      });
}
