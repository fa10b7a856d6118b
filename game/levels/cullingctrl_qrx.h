#pragma once
// The culling controller (module 143) and the library it is reached through
// (CullingLib, module 6). From a viewer position the controller splits the
// registered visibility groups into the ones some culling box around the
// viewer names (unculled) and the rest (culled); at run time from the
// playing hero's camera, in the editor's stop mode by switching the groups.
#include <functional>

#include "game/common/enginemessages.h"
#include "game/gamemodules.h"

struct CullingLib : ScriptModule<CullingLib> {};
struct CullingCtrl : ScriptModule<CullingCtrl> {};

namespace cullinglib {

extern const CullingLib::Property<EntityRef> kCullingCtrl;  // 0 g_eCullingCtrl

// The controller the library holds, null without one.
EntityRef CullingCtrlEntity();

struct LibFunctions : CullingLib::Functions<LibFunctions> {
  void StopModeGetCullingCtrl(ScriptReply<EntityRef> out);
  void StopModeFindCullingCtrl(ScriptReply<EntityRef> out, EntityRef e);
};
// The level's controller, found by a scene search while none is stored.
constexpr ScriptFunctionRef<&LibFunctions::StopModeGetCullingCtrl> kStopModeGetCullingCtrl{"StopModeGetCullingCtrl():entity"};
constexpr ScriptFunctionRef<&LibFunctions::StopModeFindCullingCtrl> kStopModeFindCullingCtrl{
    "StopModeFindCullingCtrl(e:entity):entity"};

}  // namespace cullinglib

namespace cullingctrl {

extern const CullingCtrl::Property<ScriptList<EntityRef>> kVisibilityGroupList;           // 0 m_eVisibilityGroupList
extern const CullingCtrl::Property<bool> kStopmodeRefreshButton;                          // 1 tStopmodeRefreshButton
extern const CullingCtrl::Property<ScriptList<EntityRef>> kStopModeCullingBoxList;        // 2 m_eStopModeCullingBoxList
extern const CullingCtrl::Property<ScriptList<EntityRef>> kStopModeVisibilityGroupList;   // 3 m_eStopModeVisibilityGroupList

constexpr ScriptMessage<void(EntityRef)> kRegisterVisibilityGroup{
    "command_register_visibility_group(eVisibilityGroup:entity)"};
constexpr ScriptMessage<void(EntityRef)> kUnregisterVisibilityGroup{
    "command_unregister_visibility_group(eVisibilityGroup:entity)"};
constexpr ScriptMessage<void()> kStopModeRefreshCulling{"stopmode_refresh_culling"};
constexpr ScriptMessage<void(Vector)> kStopModeCulling{"stopmode_culling(vWorldPos:vector)"};
constexpr ScriptMessage<void()> kStopModeShowAll{"stopmode_show_all"};

// Test seam: sees the two lists each run-time pass ends with (the pass
// switches nothing in the scene, so no other path shows them); unset in
// the game.
extern std::function<void(Entity* ctrl, ScriptList<EntityRef> culled, ScriptList<EntityRef> unculled)> g_testSeamApplyCulling;

}  // namespace cullingctrl
