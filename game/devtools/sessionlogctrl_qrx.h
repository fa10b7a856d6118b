/*
 * Declares the logger's script module type and typed constants for the messages it can be sent.
 * Each constant joins a C++ signature, which gives the argument types, to the text that names the
 * message for scripts. The two must agree in parameter order and type: int32_t stands for integer,
 * float for number, EntityRef for entity and ScriptText for string. Nothing here holds state or
 * handles a message.
 */
#pragma once
// SessionLogCtrl (module 263): the session logger and the messages game
// scripts send it (through SessionLogLib's entry) to record play.
#include "game/gamemodules.h"

struct SessionLogCtrl : ScriptModule<SessionLogCtrl> {};

namespace sessionlogctrl {

constexpr ScriptMessage<void(int32_t, EntityRef, int32_t, float, EntityRef)> kGameEvent{
    "command_game_event(iEventFlag:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};
constexpr ScriptMessage<void(EntityRef, int32_t, int32_t)> kLogStartAttack{
    "command_log_start_attack(eCharacterRoot:entity,iAttackId:integer,iType:integer)"};
constexpr ScriptMessage<void(EntityRef)> kLogBlock{"command_log_block(eCharacterRoot:entity)"};
constexpr ScriptMessage<void(EntityRef)> kLogDodge{"command_log_dodge(eCharacterRoot:entity)"};
// The list's element type is spelled in lower case in the text, comboitemstruct, for the C++ type
// ComboItemStruct.
constexpr ScriptMessage<void(EntityRef, int32_t, ScriptList<ComboItemStruct>)> kLogComboUpdated{
    "command_log_combo_updated(eCharacter:entity,iAttackId:integer,structComboList:list(comboitemstruct))"};
constexpr ScriptMessage<void(EntityRef, int32_t, EntityRef)> kLogComboPerformed{
    "command_log_combo_performed(eCharacter:entity,iAttackId:integer,eCombo:entity)"};
// A message without parameters is written as the bare name, with no parentheses.
constexpr ScriptMessage<void()> kLevelRestart{"command_level_restart"};
constexpr ScriptMessage<void()> kLevelQuit{"command_level_quit"};
constexpr ScriptMessage<void(EntityRef)> kLogCameraCenter{"command_log_camera_center(eCharacterRoot:entity)"};
constexpr ScriptMessage<void(EntityRef)> kLogCameraLookAtPartner{"command_log_camera_lookat_partner(eCharacterRoot:entity)"};
// Both vectors have the same C++ type, so the compiler cannot catch a swap: the delta goes first,
// the stick second.
constexpr ScriptMessage<void(EntityRef, Vector, Vector)> kLogCameraMove{
    "command_log_camera_move(eCharacterRoot:entity,vDelta:vector,vStick:vector)"};
constexpr ScriptMessage<void(EntityRef, int32_t)> kLogFinishingMoveAllowed{
    "command_log_finishing_move_allowed(eCharacterRoot:entity,iLogicButton:integer)"};
constexpr ScriptMessage<void(EntityRef)> kLogFinishingMoveDeny{"command_log_finishing_move_deny(eCharacterRoot:entity)"};
// The character itself goes before its target; both are EntityRef, so a swapped pair would still
// compile.
constexpr ScriptMessage<void(EntityRef, EntityRef, ScriptText)> kLogFinishingMovePerform{
    "command_log_finishing_move_perform(eCharacterRoot:entity,eTargetCharacter:entity,sControlAction:string)"};
// The area comes first and the character second, unlike the log messages above, which start with
// the character.
constexpr ScriptMessage<void(EntityRef, EntityRef)> kCharacterEnterArea{
    "command_character_enter_area(eArea:entity,eCharacterRoot:entity)"};
constexpr ScriptMessage<void(EntityRef, EntityRef)> kCharacterLeaveArea{
    "command_character_leave_area(eArea:entity,eCharacterRoot:entity)"};
constexpr ScriptMessage<void(int32_t, EntityRef, EntityRef)> kLogButtonPressed{
    "command_log_button_pressed(iPlayerId:integer,eCharacterRoot:entity,eTarget:entity)"};
constexpr ScriptMessage<void(EntityRef, ScriptText)> kLogAbilityBegin{"command_log_ability_begin(eCharacterRoot:entity,sName:string)"};
constexpr ScriptMessage<void(EntityRef, ScriptText)> kLogAbilityEnd{"command_log_ability_end(eCharacterRoot:entity,sName:string)"};
constexpr ScriptMessage<void(int32_t, int32_t)> kLogAbilityState{"command_log_ability_state(iPlayable:integer,iAbility:integer)"};
constexpr ScriptMessage<void(int32_t)> kCheckpointReached{"command_checkpoint_reached(iCheckpointId:integer)"};
// The editor's Save button: closes the log whatever the configuration says.
constexpr ScriptMessage<void()> kSave{"command_save"};

}  // namespace sessionlogctrl
