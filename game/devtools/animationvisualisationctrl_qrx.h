#pragma once
// AnimationVisualisationCtrl (module 323) and its project variant
// AnimationVisualisationCtrlVG (392): the on-screen view of an animation
// control's state graph. A requester box shows the visualised state; a
// first column lists one box per state its transitions (and those of its
// enclosing groups) lead to, or one box per animation layer of the state; a
// second column takes what does not fit, the fallback transitions and the
// override layers. The boxes are AnimationVisualizationItem objects made
// from the template fragment under the controller; clicks on their sprites
// come back as "command_on_mouse_click(entity,integer)".
#include "game/gamemodules.h"

// One box of the display: the animation node it stands for, the box, its
// kind and its screen position in pixels.
struct AnimationItemStruct : ScriptStruct<AnimationItemStruct> {
  static constexpr const char* kTypeName = "AnimationItemStruct";
  SCRIPT_FIELD(EntityRef, eItemRootEntity);
  SCRIPT_FIELD(EntityRef, eDisplayItem);
  SCRIPT_FIELD(int32_t, iItemStatus);
  SCRIPT_FIELD(Vector, vScreenPos);
};

struct AnimationVisualisationCtrl : ScriptModule<AnimationVisualisationCtrl> {};
struct AnimationVisualisationCtrlVG : ScriptModule<AnimationVisualisationCtrlVG, AnimationVisualisationCtrl> {};

namespace animationvisualisationctrl {

using C = AnimationVisualisationCtrl;

// What other modules read and write on the controller.
extern const C::Property<ScriptList<AnimationItemStruct>> kItemList;        // 0 _titemlist, first column
extern const C::Property<ScriptList<AnimationItemStruct>> kActionItemList;  // 1 _tactionitemlist, second column
extern const C::Property<AnimationItemStruct> kRequesterItem;               // 2 _trequesteritem
extern const C::Property<EntityRef> kRequester;                             // 3 _erequester
extern const C::Property<EntityRef> kActiveAnimationCtrl;                   // 17 _eactiveanimationctrl

// The display's messages (the animation graph, its data node and the
// animation panel send them).
constexpr ScriptMessage<void()> kStopmodeInit{"command_stopmode_init"};
constexpr ScriptMessage<void(EntityRef)> kSetActiveAnimationCtrl{"command_set_active_AnimationCtrl(eCharAnimCtrl:entity)"};
constexpr ScriptMessage<void(EntityRef)> kSetActiveAnimationCtrlSoft{
    "command_set_active_animation_ctrl_soft(eAnimationCtrl:entity)"};
constexpr ScriptMessage<EntityRef()> kGetActiveAnimationCtrl{"command_get_active_AnimationCtrl:entity"};
constexpr ScriptMessage<void()> kSaveFragment{"command_save_fragment"};
constexpr ScriptMessage<void()> kShowAnimationDebug{"command_show_animation_debug"};
constexpr ScriptMessage<void(EntityRef)> kStartVisualization{"command_start_visualization(eRequester:entity)"};
constexpr ScriptMessage<void()> kGotoInactive{"command_goto_inactive"};
constexpr ScriptMessage<void()> kStopVisualization{"command_stop_visualization"};
constexpr ScriptMessage<void(EntityRef)> kVisualizeOverrideAnimstates{
    "command_visualize_override_animstates(eRequester:entity)"};
constexpr ScriptMessage<void(EntityRef, float, bool, EntityRef)> kStartVisualizationAnimationState{
    "command_start_visualization_AnimationState(eRequester:entity,nWeight:number,tAlways:truth,eRequesterAnimCtrl:entity)"};
constexpr ScriptMessage<void()> kUpdateAllLayouts{"command_update_all_layouts"};
constexpr ScriptMessage<void()> kUpdateLayout{"command_update_Layout"};
constexpr ScriptMessage<void(EntityRef)> kUpdateInFocus{"command_update_in_focus(eRequester:entity)"};
constexpr ScriptMessage<void(EntityRef, int32_t)> kUpdateStatus{"command_update_status(eItemToUpdate:entity,iStatus:integer)"};
constexpr ScriptMessage<void(EntityRef, float)> kStartPendingDelaytimer{"command_start_pending_delaytimer(e:entity,_nDelay:number)"};
// The variant's: forgets the active animation control.
constexpr ScriptMessage<void()> kFixDanglingRef{"command_fix_dangling_ref"};

// Click actions ("command_on_mouse_click(entity,integer)").
const int32_t kSelectBoxItem = 1;
const int32_t kStopAction = 2;
const int32_t kDebuggerAction = 3;
const int32_t kSelectEntity = 4;
const int32_t kSelectMetCriterion = 5;
const int32_t kSaveFragmentAction = 6;
const int32_t kForceTargetAction = 7;

}  // namespace animationvisualisationctrl
