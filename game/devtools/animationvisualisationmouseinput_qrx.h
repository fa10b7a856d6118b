#pragma once
// AnimationVisualisationMouseInput (module 313): a clickable sprite of the
// animation visualisation (the exit button, a box's title bar and tab, an
// info line). It keeps one action and one entity per combination of the
// shift, control and alt keys and hands a click on to the visualisation
// controller that AnimationLib holds, which carries the action out.
#include "game/gamemodules.h"

struct AnimationVisualisationMouseInput : ScriptModule<AnimationVisualisationMouseInput> {};

namespace animationvisualisationmouseinput {

// Resets every action and (re)enters the clickable state.
constexpr ScriptMessage<void()> kInit{"command_init"};
// The action of a click without modifier keys; clears the other actions.
constexpr ScriptMessage<void(int32_t, EntityRef)> kSetMouseAction{
    "command_set_mouse_action(iAction:integer,eClickEntity:entity)"};
// The action of a click with the given modifier keys held.
constexpr ScriptMessage<void(int32_t, EntityRef, bool, bool, bool)> kSetMouseAction2{
    "command_set_mouse_action2(iAction:integer,eClickEntity:entity,tShift:truth,tControl:truth,tAlt:truth)"};
// What the controller is told of a click: the click entity and the action.
constexpr ScriptMessage<void(EntityRef, int32_t)> kOnMouseClickAction{
    "command_on_mouse_click(eItemClicked:entity,iMouseClickAction:integer)"};

}  // namespace animationvisualisationmouseinput
