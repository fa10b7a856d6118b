// UnderbossLib: the boss's target rules. The boss never switches in the
// middle of its own attack nor away from an enemy that is attacking it, and
// counts the enemies around it at most once per check interval; the next
// check time is the library's, shared by every boss.
#include "game/boss/underbosslib_qrx.h"

#include "game/combat/combatorchestrator_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/enemyai/perception_qrx.h"
#include "game/boss/underbossdef_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/scenegraph/node.h"

namespace underbosslib {

// Declared by id: m_tFlamerActive, m_eFlamerPlatform, m_nNextTargetCheckTime
// and m_nTargetCheckInterval.
const UnderbossLib::Property<bool> kFlamerActive{ScriptPropertyId{0x7bdc0c06u}, "false", nullptr, 3};
// Read from outside the module through UnderbossLibPlatform.
const UnderbossLib::Property<EntityRef> kFlamerPlatform{ScriptPropertyId{0xffa7ad85u}, nullptr, nullptr, 3};
// Game time up to which ShouldGetNewTarget refuses to look around. Both it and HandleTarget push
// the value forward.
const UnderbossLib::Property<float> kNextTargetCheckTime{ScriptPropertyId{0x5777e166u}, nullptr, nullptr, 3};
// Added to the current game time at each check: with the default 6, a check at 100 sets the next
// time to 106, and only a time later than 106 lets another one through.
const UnderbossLib::Property<float> kTargetCheckInterval{ScriptPropertyId{0xaf754934u}, "6.000000", nullptr, 3};

namespace {

using behaviormovement::kHandlerAIDef;
using behaviormovement::kHandlerPerception;
using behaviormovement::kRootBehaviorHandler;
using behaviormovement::kRootTargetLockEntity;
using behaviormovement::Of;
using behaviormovement::PositionOf;
const ScriptNamedProperty<EntityRef> kRootAttackTarget{"m_eAttackTarget:entity"};
const ScriptNamedProperty<float> kRootHealth{"m_nHealth:number"};
// Set while the character's sub-systems are deleted.
const ScriptNamedProperty<bool> kRootRemoved{"m_tIsPlaceHolder:truth"};
// Read for the boss and for its target alike in ShouldGetNewTarget.
const ScriptNamedProperty<bool> kRootAttackInProgress{"m_tIsAttacking:truth"};

using Ctx = ScriptModuleContext<UnderbossLib>;

// Goes from the character through its behaviour handler to the perception. The result can be null,
// so callers test it before reading the enemy list.
EntityRef PerceptionOf(const Ctx& c, const EntityRef& root) {
  return Of(c, Of(c, root, kRootBehaviorHandler), kHandlerPerception);
}

// The node's own active flag and bit 0 of its node flags (every ancestor enabled).
bool NodeActive(const EntityRef& e) {
  // An entity that does not cast to a node counts as inactive.
  const Node* node = CastToNodeClass(e.Get());
  return node && node->IsThisEnabled() && (node->GetNodeFlags() & 1u) != 0;
}

}  // namespace

// Answers whom the boss should fight now. It starts from the perception's target, lets
// ShouldGetNewTarget decide whether to leave it, picks another known enemy if so, and asks the
// orchestrator for a lock only when the choice differs from what the perception holds.
void UnderbossFunctions::HandleTarget(ScriptReply<EntityRef> out, EntityRef eCharacterRoot) {
  bool attacking = false;
  HANDLER_ASK(attacking, eCharacterRoot, characterroot::kIsInAttackState);
  // During an attack the answer is the root's own attack target, and neither the check time nor
  // the lock is touched.
  if (attacking) {
    out = Of(*this, eCharacterRoot, kRootAttackTarget);
    return;
  }
  const EntityRef perception = PerceptionOf(*this, eCharacterRoot);
  EntityRef current;
  HANDLER_ASK(current, perception, perception::kGetTarget);
  // Stays the answer when no switch is wanted or when the list holds no other enemy.
  EntityRef chosen = current;
  bool switchTarget = false;
  HANDLER_CALL_FOR(switchTarget, kShouldGetNewTarget, eCharacterRoot, current);
  if (switchTarget && perception.Get()) {
    const ScriptList<EnemyStruct> enemies = PropertyOf(perception, perception::kKnownEnemyStructList).Get();
    for (int32_t i = 0; i < enemies.Size(); ++i) {
      const EntityRef enemy = enemies[i]->eCharacterRoot().Get();
      // The first entry that differs from the current target wins, so list order decides: with A,
      // B, C known and A current, B is chosen.
      if (enemy.Get() == current.Get()) continue;
      chosen = enemy;
      // ShouldGetNewTarget returns before setting the time when the old target is invalid, so the
      // interval is started here for that case too.
      Property(kNextTargetCheckTime) = WorldLibGameTime() + Property(kTargetCheckInterval).Get();
      break;
    }
  }
  // The perception is asked afresh, so the lock request depends on its target at this point and
  // not on the earlier answer.
  EntityRef perceived;
  HANDLER_ASK(perceived, perception, perception::kGetTarget);
  if (chosen.Get() != perceived.Get()) {
    bool locked = false;
    HANDLER_ASK(locked, WorldLibCombatOrchestrator(), combatorchestrator::kLockTarget, eCharacterRoot, chosen);
  }
  out = chosen;
}

// Tests run from strongest to weakest: an invalid target forces a switch, an attack by either side
// forbids one, and only then do the timer and the enemies nearby count. The order matters, because
// reaching the last step uses up the shared check time.
void UnderbossFunctions::ShouldGetNewTarget(ScriptReply<bool> out, EntityRef eCharacterRoot, EntityRef eTarget) {
  bool valid = false;
  HANDLER_CALL_FOR(valid, kIsTargetValid, eTarget);
  // A dead, removed or null target is given up at once, even in the middle of an attack or before
  // the next check time.
  if (!valid) {
    out = true;
    return;
  }
  if (Of(*this, eCharacterRoot, kRootAttackInProgress)) {
    out = false;
    return;
  }
  EntityRef targetsTarget;
  HANDLER_CALL_FOR(targetsTarget, kGetAttackTargetOfEnemy, eTarget);
  // Both conditions are needed: a target that is attacking somebody else does not hold the boss.
  if (Of(*this, eTarget, kRootAttackInProgress) && targetsTarget.Get() == eCharacterRoot.Get()) {
    out = false;
    return;
  }
  const float now = WorldLibGameTime();
  // The comparison is strict, so at exactly the stored time the answer is still no.
  if (!(Property(kNextTargetCheckTime).Get() < now)) {
    out = false;
    return;
  }
  // Set before the enemies are counted, so a check that finds nobody near also costs a full
  // interval.
  Property(kNextTargetCheckTime) = now + Property(kTargetCheckInterval).Get();
  const EntityRef perception = PerceptionOf(*this, eCharacterRoot);
  const EntityRef def = Of(*this, Of(*this, eCharacterRoot, kRootBehaviorHandler), kHandlerAIDef);
  // Without a definition the distance is 0, and as no distance is below 0 the answer is then no.
  const float engagement = def.Get() ? PropertyOf(def, underbossdef::kEnemyEngagementDist).Get() : 0.0f;
  const Vector boss = PositionOf(*this, eCharacterRoot);
  bool near = false;
  if (perception.Get()) {
    const ScriptList<EnemyStruct> enemies = PropertyOf(perception, perception::kKnownEnemyStructList).Get();
    for (int32_t i = 0; i < enemies.Size() && !near; ++i) {
      const EntityRef enemy = enemies[i]->eCharacterRoot().Get();
      // The current target is no reason to switch, however close it stands.
      if (enemy.Get() == eTarget.Get()) continue;
      near = behaviormovement::DistanceOf(PositionOf(*this, enemy), boss) < engagement;
    }
  }
  out = near;
}

// The null test comes first and short-circuits, so the later reads happen only for a real entity.
// Health of exactly 0 is already invalid.
void UnderbossFunctions::IsTargetValid(ScriptReply<bool> out, EntityRef eTarget) {
  out = eTarget.Get() && !Of(*this, eTarget, kRootRemoved) && Of(*this, eTarget, kRootHealth) > 0.0f && NodeActive(eTarget);
}

// An enemy without an attack target is judged by its target lock entity instead.
void UnderbossFunctions::GetAttackTargetOfEnemy(ScriptReply<EntityRef> out, EntityRef eEnemy) {
  const EntityRef attackTarget = Of(*this, eEnemy, kRootAttackTarget);
  out = attackTarget.Get() ? attackTarget : Of(*this, eEnemy, kRootTargetLockEntity);
}

// A hit without damage: only the receiver's reaction to the pose, which
// breaks off its attack.
void UnderbossFunctions::StopAttacker(EntityRef eCharacterRoot, EntityRef eAttacker, int32_t iPose) {
  // Only the inflictor and the pose are filled in; no damage amount is set.
  ScriptFunctionLocal<CharacterDamageStruct> record;
  record.Get().eInflictor() = eCharacterRoot;
  record.Get().iDamagePos() = iPose;
  bool taken = false;
  HANDLER_ASK(taken, eAttacker, characterroot::kGiveDamage, record.Get());
}

}  // namespace underbosslib

// Fetches the library entity itself, so it can be called without a script context; without that
// entity the answer is false.
bool UnderbossLibPlatformActive() {
  Entity* library = UnderbossLib::GetLibraryEntity();
  return library && PropertyRef<bool>(library, underbosslib::kFlamerActive.GetModule(), underbosslib::kFlamerActive.GetIndex()).Get();
}

// Gives a null reference when there is no library entity, so callers must be ready for null.
EntityRef UnderbossLibPlatform() {
  Entity* library = UnderbossLib::GetLibraryEntity();
  return library ? PropertyRef<EntityRef>(library, underbosslib::kFlamerPlatform.GetModule(), underbosslib::kFlamerPlatform.GetIndex()).Get()
                 : EntityRef();
}

Script* RegisterUnderbossLibScript(int moduleIndex) {
  using namespace underbosslib;
  // Registered as a library, which the two free functions above rely on when they fetch its
  // entity.
  return RegisterScriptModule<UnderbossLib>(ScriptModuleHeader("UnderbossLib", moduleIndex).Base("Node").Library(),
                                            {
                                                Function(kHandleTarget),
                                                Function(kShouldGetNewTarget),
                                                Function(kIsTargetValid),
                                                Function(kGetAttackTargetOfEnemy),
                                                Function(kStopAttacker),
                                                RootBlock<SharedRoot<UnderbossLib>>(),
                                            });
}
