// CullingBox (module 144): a collision box that belongs to the nearest
// culling group above it. It keeps that group from start-up for the run-time
// pass, names itself after it while the editor is stopped, and has its group
// drawn when the editor selects it.
#include <string>

#include "game/gamemodules.h"
#include "game/levels/cullinggroup_qrx.h"
#include "game/libraries/stringlib_qrx.h"

namespace cullingbox {

// Climbs the logical parents of a collision box to find the culling group it falls under, and
// serves every use from that one search. Initialization stores the answer in m_eCullingGroup,
// which the controller's run-time pass reads. The stop-mode rename, the reply to other entities
// and the selection drawing each repeat the climb, so they follow a box that has since moved in
// the hierarchy; the stored value does not until initialization runs again.
const CullingBox::Property<EntityRef> kCullingGroup{"m_eCullingGroup:entity", nullptr, nullptr, 3};

}  // namespace cullingbox

namespace cullingboxmodule {

using namespace cullingbox;
using M = CullingBox;

const Vector kSelectedBoxColour(1.0f, 0.5f, 0.5f);

struct Functions : M::Functions<Functions> {
  // Starts at the parent, so the box itself is not tested, and stops at the first match: under
  // Node, GroupA, GroupB it returns GroupA. With no group above, the null set at the start is the
  // answer.
  void FindCullingGroup(ScriptReply<EntityRef> out) {
    out = EntityRef();
    for (EntityRef e = PropertyOf(EntityRef(Self()), kLogicalParentProperty).Get(); e.Get();
         e = PropertyOf(e, kLogicalParentProperty).Get()) {
      // Fresh for each ancestor, so one that gives no answer counts as not being a group.
      bool isGroup = false;
      HANDLER_ASK(isGroup, e, kHasScriptMessage, "CullingGroup");
      if (isGroup) {
        out = e;
        return;
      }
    }
  }
};
constexpr ScriptFunctionRef<&Functions::FindCullingGroup> kFindCullingGroupFunction{"FindCullingGroup():entity"};
const ScriptLocalDecl kFindCullingGroupLocals[] = {{"e", "entity"}};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(EntityRef, ecullinggroup);
  SCRIPT_LOCAL(EntityRef, egroup);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { HANDLER_CALL_FOR(Property(kCullingGroup), kFindCullingGroupFunction); }
  void OnStopModeUpdate() {
    HANDLER_CALL_FOR(ecullinggroup, kFindCullingGroupFunction);
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_CALL_FOR(name, stringlib::kDebugNodeName, ecullinggroup.Get());
    const std::string autoName = std::string("CullingBox:") + name.Get().CStr();
    PropertyOf(EntityRef(Self()), kAutoNameProperty) = ScriptText(autoName.c_str());
  }
  void OnFindCullingGroup(ScriptReply<EntityRef> out) {
    EntityRef found;
    HANDLER_CALL_FOR(found, kFindCullingGroupFunction);
    out = found;
  }
  // The list is left alone; the message serves as the sign of selection. With no group above the
  // box nothing is sent.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    HANDLER_CALL_FOR(egroup, kFindCullingGroupFunction);
    if (egroup.Get().Get()) HANDLER_SEND(egroup.Get(), cullinggroup::kAnnotateGroup, 0.0f, kSelectedBoxColour);
  }
};

}  // namespace cullingboxmodule

Script* RegisterCullingBoxScript(int moduleIndex) {
  using namespace cullingboxmodule;
  return RegisterScriptModule<CullingBox>(
      ScriptModuleHeader("CullingBox", moduleIndex).Base("CollisionBoxNode"),
      {
          RootBlock<Root>(),                                                          // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                      // 1
          Function(kFindCullingGroupFunction, kFindCullingGroupLocals, kAccessPrivate),  // 2
          On<&Root::OnStopModeUpdate>(kStopModeUpdateMessage),                        // 3
          On<&Root::OnFindCullingGroup>(kFindCullingGroup),                           // 4
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),      // 5
      });
}
