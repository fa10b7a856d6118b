#pragma once
// CharacterRootLogic (module 177): the combat logic beside every character
// root. It queues the attacks typed ahead, starts attacks and special
// actions on the animation control, builds the running combo and follows
// the animation states. Other modules read these properties.
#include "game/gamemodules.h"

struct CharacterRootLogic : ScriptModule<CharacterRootLogic> {};

// A combat camera cut, as an animation event describes it.
struct CombatCutData : ScriptStruct<CombatCutData> {
  static constexpr const char* kTypeName = "CombatCutData";
  SCRIPT_FIELD(float, nTransitionTime);
  SCRIPT_FIELD(bool, tLookAtAttackTarget);
  SCRIPT_FIELD(int32_t, iLookAtBoneID);
  SCRIPT_FIELD(float, nLookAtHeightAboveGround);
  SCRIPT_FIELD(float, nDistanceToLookAt);
  SCRIPT_FIELD(float, nHeightAboveGround);
  SCRIPT_FIELD(float, nFov);
  SCRIPT_FIELD(float, nTimeMultiplier);
  SCRIPT_FIELD(bool, tKeepPreviousPosition);
  SCRIPT_FIELD(float, nShakeModifierTime);
  SCRIPT_FIELD(float, nShakeTimeFactor);
  SCRIPT_FIELD(float, nShakeSize);
};

namespace characterrootlogic {

extern const CharacterRootLogic::Property<ScriptList<int32_t>> kAttackList;           // 0
extern const CharacterRootLogic::Property<int32_t> kCurrentAttackIndex;               // 1
extern const CharacterRootLogic::Property<ScriptList<ComboItemStruct>> kComboList;    // 2
extern const CharacterRootLogic::Property<EntityRef> kCurAnimState;                   // 7
extern const CharacterRootLogic::Property<EntityRef> kCharacterSweepAttack;           // 18
extern const CharacterRootLogic::Property<float> kAttackStartTime;                    // 22

}  // namespace characterrootlogic
