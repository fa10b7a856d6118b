#pragma once
// The character tests' animation controllers: the written AnimationCtrlVG,
// AnimationData and AnimationLib (characterrootdoubles.h logs what the
// controllers receive). A controller is an
// "AnimationCtrlVG" node with its "AnimationData" child, both started; the
// helpers below read and write its data lists and its main bank (bank 0) as
// AnimationLib does.
//
// A started controller is watched: a change of its enumerations shows in
// characterrootdoubles::Log(), where it happened among the recorded
// messages, as "AnimationLib: SetAnimationEnum(<control>,<enum>,<value>)"
// (AnimationLib's SetAnimationEnum is what writes them). A write of the
// value the enumeration already holds shows nothing, nor does a test's own
// write through SetAnimationEnum below.
#include <string>
#include <vector>

#include "game/gamemodules.h"

class Entity;
class GameModuleKit;
class Node;

namespace characterrootdoubles {

// The script of the kit's controllers and the name of their data child.
const char* const kAnimationCtrlScript = "AnimationCtrlVG";
const char* const kAnimationDataName = "AnimationData";

// A started controller named name below parent (the kit's scene when null).
Entity* MakeAnimationCtrl(GameModuleKit& kit, const char* name, Node* parent = nullptr);
// Starts a controller whose data child is made (a fragment's): the data
// first, then the controller, which finds its data by name; then watches it.
void StartAnimationCtrl(GameModuleKit& kit, Entity* control);

// The controller's animation values and enumerations (0 outside the lists).
float AnimationValue(Entity* control, int32_t id);
int32_t AnimationEnum(Entity* control, int32_t id);
void SetAnimationValue(Entity* control, int32_t id, float value);
void SetAnimationEnum(Entity* control, int32_t id, int32_t value);
// The main bank's top page: its state and play position; a page is added
// when the bank has none. The held value is the page's (read while its
// state holds its blend values).
void SetMainPage(Entity* control, Entity* state, float playPos = 0.0f);
void SetMainPlayPos(Entity* control, float playPos);
void SetHeldAnimationValue(Entity* control, int32_t id, float value);

// The enumeration changes of the watched controllers since the last call,
// appended to log (characterrootdoubles::Log() calls it); Forget drops the
// watch and watches the controllers started next (ClearAll calls it). A
// benchmark that never reads the log watches none: every logged message
// would read every watched controller.
void NoteAnimationEnumChanges(std::vector<std::string>& log);
void ForgetAnimationCtrls();
void WatchAnimationEnums(bool on);

}  // namespace characterrootdoubles
