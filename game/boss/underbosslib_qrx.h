#pragma once
// UnderbossLib (module 28, a library): what the boss encounter shares. The
// flamer flags the phase behaviour sets and the character logic reads, and
// the boss's target rules: whom it keeps fighting, when it may turn to
// another enemy, and how it breaks off an attacker.
#include "game/gamemodules.h"

struct UnderbossLib : ScriptModule<UnderbossLib> {};

namespace underbosslib {

extern const UnderbossLib::Property<bool> kFlamerActive;            // 0 m_tFlamerActive
extern const UnderbossLib::Property<EntityRef> kFlamerPlatform;     // 1 m_eFlamerPlatform
extern const UnderbossLib::Property<float> kNextTargetCheckTime;    // 2 m_nNextTargetCheckTime
extern const UnderbossLib::Property<float> kTargetCheckInterval;    // 3 m_nTargetCheckInterval

struct UnderbossFunctions : UnderbossLib::Functions<UnderbossFunctions> {
  void HandleTarget(ScriptReply<EntityRef> out, EntityRef eCharacterRoot);
  void ShouldGetNewTarget(ScriptReply<bool> out, EntityRef eCharacterRoot, EntityRef eTarget);
  void IsTargetValid(ScriptReply<bool> out, EntityRef eTarget);
  void GetAttackTargetOfEnemy(ScriptReply<EntityRef> out, EntityRef eEnemy);
  void StopAttacker(EntityRef eCharacterRoot, EntityRef eAttacker, int32_t iPose);
};

using F = UnderbossFunctions;
constexpr ScriptFunctionRef<&F::HandleTarget> kHandleTarget{"HandleTarget(eCharacterRoot:entity):entity"};
constexpr ScriptFunctionRef<&F::ShouldGetNewTarget> kShouldGetNewTarget{
    "ShouldGetNewTarget(eCharacterRoot:entity,eTarget:entity):truth"};
constexpr ScriptFunctionRef<&F::IsTargetValid> kIsTargetValid{"IsTargetValid(eTarget:entity):truth"};
constexpr ScriptFunctionRef<&F::GetAttackTargetOfEnemy> kGetAttackTargetOfEnemy{"GetAttackTargetOfEnemy(eEnemy:entity):entity"};
constexpr ScriptFunctionRef<&F::StopAttacker> kStopAttacker{
    "StopAttacker(eCharacterRoot:entity,eAttacker:entity,iPose:integer)"};

}  // namespace underbosslib

// The flamer flags as the character logic and the animation control read
// them: whether the flamethrower state runs, and the phase-four platform.
bool UnderbossLibPlatformActive();
EntityRef UnderbossLibPlatform();
