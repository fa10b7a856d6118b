#pragma once
// CharacterSweepAttack (module 172): the sweep of a wide swing, a child of
// every CharacterRootLogic. The logic sends it init(eCharacterVisual) and,
// when an attack state that allows a sweep starts,
// command_begin_sweep_attack(eAnimationState); it answers with
// command_sweep_target_detected(eTargetCharacterRoot, vHitDir).
#include "game/gamemodules.h"

struct CharacterSweepAttack : ScriptModule<CharacterSweepAttack> {};

// One key of a swing: the angle around the character (radians, in the
// model's horizontal plane), the reach in metres and the animation play
// position (0 to 1).
struct AngleLength : ScriptStruct<AngleLength> {
  static constexpr const char* kTypeName = "AngleLength";
  SCRIPT_FIELD(float, nTargetAngle);
  SCRIPT_FIELD(float, nTargetLength);
  SCRIPT_FIELD(float, nPlayPos);
};

namespace charactersweepattack {
extern const CharacterSweepAttack::Property<EntityRef> kCharacterVisual;                // 6
extern const CharacterSweepAttack::Property<ScriptList<AngleLength>> kAngleLengthList;  // 12
extern const CharacterSweepAttack::Property<float> kTotalSweepAngle;                    // 9
extern const CharacterSweepAttack::Property<ScriptList<EntityRef>> kPotentialTargetList;  // 11
}  // namespace charactersweepattack
