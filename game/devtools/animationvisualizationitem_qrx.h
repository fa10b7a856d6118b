#pragma once
// AnimationVisualizationItem (module 317): one box of the animation
// visualisation, made from the controller's template fragment: a coloured
// title bar with its title and shadow, a clickable tab and an info panel of
// text lines telling why the animation control is where it is. The
// controller tells it what it shows and of which kind, places it and reads
// back its lower edge to stack the boxes of a column.
#include "game/gamemodules.h"

struct AnimationVisualizationItem : ScriptModule<AnimationVisualizationItem> {};

namespace animationvisualizationitem {

using V = AnimationVisualizationItem;

// What the controller writes and reads on a box.
extern const V::Property<EntityRef> kBoxSpr;                     // 0 _eboxspr, the title bar
extern const V::Property<ScriptList<EntityRef>> kInfoTextList;  // 5 _einfotextlist, the info lines
extern const V::Property<EntityRef> kItem;           // 6 _eitem
extern const V::Property<EntityRef> kAnimationCtrl;  // 7 _eanimationctrl
extern const V::Property<float> kBottomPos;          // 8 _nbottompos

// Box kinds (the layout status type).
const int32_t kTransitionBox = 3;
const int32_t kFallbackBox = 4;
const int32_t kStateBox = 5;
const int32_t kLayerBox = 6;

constexpr ScriptMessage<void()> kInitSelf{"command_init_self"};
constexpr ScriptMessage<void(bool)> kSetHighlighted{"command_set_highlighted(tHighlight:truth)"};
constexpr ScriptMessage<void()> kUpdateLayout{"command_update_Layout"};
constexpr ScriptMessage<void(EntityRef, int32_t, int32_t)> kSetLayout{
    "command_set_layout(eItem:entity,iLayoutType:integer,iLayoutStatusType:integer)"};
constexpr ScriptMessage<void(Vector)> kSetPosition{"command_set_position(vPos:vector)"};
constexpr ScriptMessage<void(float)> kStartPendingDelaytimer{"command_start_pending_delaytimer(nDelay:number)"};
constexpr ScriptMessage<void(ScriptText, int32_t)> kSetInfoText{
    "command_set_infotext(sText:string,iMouseClickActionToSet:integer)"};
constexpr ScriptMessage<void()> kWaitingForDelete{"command_waiting_for_delete"};

}  // namespace animationvisualizationitem
