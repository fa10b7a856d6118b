// AnimationStateGroupVG (module 383): the project's state group. Besides its
// base's registration, a group marked with a State ID announces itself to its
// animation class, which keeps the marked groups per State ID.
#include "game/animationcontrol/animationclass_qrx.h"
#include "game/animationcontrol/animationgraph.h"
#include "game/animationcontrol/animationstategrouproot.h"
#include "game/animationcontrol/graphancestors.h"

namespace animationstategroup {

const AnimationStateGroupVG::Property<int32_t> kStateGroupId{
    "m_iStateGroupID:integer", "0", "control=autodropdown|items=ANIMATION_STATE|caption=State ID|category=Vigilor", 3};

namespace {

struct VGFunctions : AnimationStateGroupVG::Functions<VGFunctions> {
  // The base's registration, then the announcement to the nearest class
  // above (groups and other graph nodes on the way are passed over).
  void AddToParentGroup(ScriptReply<bool> out) {
    bool tretval = false;
    CallBodyFor(tretval, kAddToParentGroup);
    if (Abandoned()) return;
    if (Property(kStateGroupId).Get() > 0) {
      for (EntityRef e = animationgraph::NearestGraphAncestor(*this, EntityRef(Self())); e.Get();
           e = animationgraph::NearestGraphAncestor(*this, e)) {
        if (PropertyOf(e, animationgraph::kSystemType).Get() != animationgraph::kClassNode) continue;
        HANDLER_SEND(e, animationclass::kAddMarkedStateGroup, EntityRef(Self()));
        break;
      }
      if (Abandoned()) return;
    }
    out = tretval;
  }
};
constexpr ScriptFunctionRef<&VGFunctions::AddToParentGroup> kVGAddToParentGroup{"AddToParentGroup():truth"};

// The root repeats the base root's working cells (its handlers use them).
struct VGRoot : AnimationStateGroupVG::Block<VGRoot> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(int32_t, ilast);
  SCRIPT_LOCAL(bool, tcont);
  SCRIPT_LOCAL(EntityRef, e2);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};

}  // namespace
}  // namespace animationstategroup

Script* RegisterAnimationStateGroupVGScript(int moduleIndex) {
  using namespace animationstategroup;
  static const ScriptLocalDecl kLocals[] = {{"tretval", "truth"}, {"e", "entity"}};
  return RegisterScriptModule<AnimationStateGroupVG>(
      ScriptModuleHeader("AnimationStateGroupVG", moduleIndex).Base("Node").Parent("AnimationStateGroup"),
      {
          Override(RootBlock<VGRoot>()),                                 // 0
          Override(Function(kVGAddToParentGroup, kLocals, kAccessPrivate)),  // 7
      });
}
