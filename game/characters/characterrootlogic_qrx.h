#pragma once
// CharacterRootLogic (module 177): the combat logic beside every character
// root. It queues the attacks typed ahead, starts attacks and special
// actions on the animation control, builds the running combo and follows
// the animation states. Other modules read these properties.
#include "game/gamemodules.h"

struct CharacterRootLogic : ScriptModule<CharacterRootLogic> {};

namespace characterrootlogic {

extern const CharacterRootLogic::Property<ScriptList<int32_t>> kAttackList;           // 0
extern const CharacterRootLogic::Property<int32_t> kCurrentAttackIndex;               // 1
extern const CharacterRootLogic::Property<ScriptList<ComboItemStruct>> kComboList;    // 2
extern const CharacterRootLogic::Property<EntityRef> kCurAnimState;                   // 7
extern const CharacterRootLogic::Property<EntityRef> kCharacterSweepAttack;           // 18
extern const CharacterRootLogic::Property<float> kAttackStartTime;                    // 22

}  // namespace characterrootlogic
