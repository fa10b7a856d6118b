// AnimationPlayPosReverse: below an animation state, plays the state's
// animations backwards: it answers the negated play position, which the
// controller wraps into the cycle.
#include "game/animationcontrol/animationgraph.h"
#include "game/animationcontrol/animationlib_qrx.h"

namespace animationplayposreverse {

struct AnimationPlayPosReverse : ScriptModule<AnimationPlayPosReverse> {};

const AnimationPlayPosReverse::Property<int32_t> kSystemType{"m_iAnimationSystemType:integer", "8", nullptr, 3};

struct Root : AnimationPlayPosReverse::Block<Root> {
  SCRIPT_LOCAL(EntityRef, estate);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnGetPlayPos(ScriptReply<float> out, float nOrgPlayPos, float) { out = -nOrgPlayPos; }
  // The closest enclosing state asks this node for its play position.
  void OnInitializeExternal() {
    HANDLER_CALL_FOR(estate, animationlib::kFindAncestor, EntityRef(Self()), animationgraph::kStateNode);
    if (estate.Get().Get()) PropertyOf(estate.Get(), animationgraph::kPlayPosSource) = EntityRef(Self());
  }
};

}  // namespace animationplayposreverse

Script* RegisterAnimationPlayPosReverseScript(int moduleIndex) {
  using namespace animationplayposreverse;
  return RegisterScriptModule<AnimationPlayPosReverse>(
      ScriptModuleHeader("AnimationPlayPosReverse", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnGetPlayPos>(animationgraph::kGetPlayPos),
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
      });
}
