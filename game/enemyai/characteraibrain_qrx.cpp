// CharacterAIBrain (module 117); see characteraibrain_qrx.h.
#include "game/enemyai/characteraibrain_qrx.h"

#include <cmath>

#include "game/characters/characterroot_qrx.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/aiworld_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/scenegraph/node.h"

namespace characteraibrain {

// Gives a character's AI node its script side: it relays reachability queries and picks targets
// among the enemies the node can see. A query is passed to the node while its caller is remembered
// in a property, and the later result is sent to that caller; a node that cannot query is covered
// by a separate state that answers false. For a target, each visible agent is led back to its
// character, put through a chain of tests, scored and inserted into sorted lists, whose head is
// the answer. The tests leave positions and directions in the block's locals, and the scoring
// reads them, so the tests have to run first.
const CharacterAIBrain::Property<EntityRef> kCharacterRoot{"m_eCharacterRoot:entity", nullptr, nullptr, 3};
// Weighs the sideways distance from the aiming line in the score of OnGetTarget. At 1 the score is
// the plain distance to the enemy; larger values favour enemies close to the line.
const CharacterAIBrain::Property<float> kPerpendicularFactor{"m_nPerpendicularFactor:number", "3.000000", nullptr, 3};
// The loop counter of InsertSorted is a property of the node and not a variable of the loop, so
// code called from inside that loop must not use it.
const CharacterAIBrain::Property<int32_t> kI{"i:integer", "0", nullptr, 0};
const CharacterAIBrain::Property<int32_t> kJ{"j:integer", "0", nullptr, 0};
// Holds one caller at a time, and null means that no answer is owed.
const CharacterAIBrain::Property<EntityRef> kPosReachableCaller{"_ePosReachableCaller:entity", nullptr, nullptr, 0};
const CharacterAIBrain::Property<EntityRef> kSpare1{ScriptPropertyId{0x2cf7057bu}, nullptr, nullptr, 0};  // _eSpare1
const CharacterAIBrain::Property<EntityRef> kSpare2{ScriptPropertyId{0xe94bef34u}, nullptr, nullptr, 0};  // _eSpare2
const CharacterAIBrain::Property<int32_t> kActiveFlags{ScriptPropertyId{0x3bd69fd8u}, "-1", nullptr, 0};  // _iActiveFlags

// A reference that does not cast to a Node counts as inactive. The question is put to the
// hierarchy, not just to the node's own flag.
bool IsNodeActive(const EntityRef& node) {
  const Node* n = CastToNodeClass(node.Get());
  return n && n->IsEnabledInHierarchy();
}

namespace {

constexpr Msg<void()> kNativeActivate{"Activate"};
constexpr Msg<void()> kNativeDeactivate{"Deactivate"};
// The receiver fills the list it is given, so the handlers below clear their list before sending
// and read it afterwards.
constexpr Msg<void(ScriptList<AIAgentInfo>)> kGetVisibleAIEnemies{"GetVisibleAIEnemies(agents:list(AIAgentInfo))"};
const ScriptNamedProperty<EntityRef> kRootPhysics{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<EntityRef> kRootAttackTarget{"m_eAttackTarget:entity"};
const ScriptNamedProperty<EntityRef> kRootDodgeEnemy{"m_eDodgeEnemy:entity"};
const ScriptNamedProperty<float> kRootHealth{"m_nHealth:number"};
const ScriptNamedProperty<int32_t> kCollisionGroup{"collisionGroup:integer"};
// COLLISION_GROUP_TYPE___ACTIVE_CHAR_PHYSICS.
const int32_t kActiveCharPhysicsGroup = 1;

// The node names its middleware entity while it has one; without one it
// refuses every reachability query.
const ScriptNamedProperty<ScriptText> kWayfindName{"wayfindName:string"};
template <typename C>
bool HasMiddlewareEntity(const C& c) {
  return !c.PropertyOf(EntityRef(c.Self()), kWayfindName).Get().IsEmpty();
}

// A zero vector comes back as zero instead of being divided by its length of zero.
Vector Normalized(const Vector& v) {
  const float length = std::sqrt(v.LengthSquared());
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}

// Declared ahead because a handler of Root enters this state, while its definition follows Root.
struct StateAnswerRefusal;

struct Root : CharacterAIBrain::Block<Root> {
  CHARACTER_AI_BRAIN_ROOT_LOCALS;

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Me() const { return EntityRef(Self()); }
  EntityRef Character() const { return Property(kCharacterRoot).Get(); }
  bool CanQuery() const { return HasMiddlewareEntity(*this); }
  EntityRef PhysicsOf(const EntityRef& character) const {
    return character.Get() ? PropertyOf(character, kRootPhysics).Get() : EntityRef();
  }
  // The position is that of the character's physics entity, not of the character itself. A missing
  // character or missing physics gives the origin, so a caller that needs a real position has to
  // check the physics first, as Admits does.
  Vector PositionOf(const EntityRef& character) const {
    const EntityRef physics = PhysicsOf(character);
    return physics.Get() ? PropertyOf(physics, kWorldPosProperty).Get() : Vector(0.0f, 0.0f, 0.0f);
  }
  // The caller is forgotten before it hears the answer: it may ask again
  // from its handler, and that caller must stay recorded.
  void AnswerCaller(bool tAnswer) {
    const EntityRef caller = Property(kPosReachableCaller).Get();
    Property(kPosReachableCaller) = EntityRef();
    HANDLER_SEND(caller, kIsPosReachableResultToCaller, tAnswer);
  }

  // --- Reachability relay.
  void OnIsPosReachable(EntityRef eCaller, Vector vTargetPos) {
    bool accepted = false;
    // The value returned here only tells whether the node took the query; whether the position is
    // reachable arrives later through OnIsPosReachableResult.
    HANDLER_ASK(accepted, Me(), ailib::kIsPosReachable, vTargetPos);
    Property(kPosReachableCaller) = eCaller;
    // Refused without a middleware entity no answer would ever come: the
    // caller hears false from a later run of this task.
    if (!accepted && !CanQuery()) HANDLER_ENTER_STATE(StateAnswerRefusal);
  }
  void OnIsPosReachableResult(bool tAnswer) {
    // A result that nobody is waiting for is dropped.
    if (Property(kPosReachableCaller).Get().Get()) AnswerCaller(tAnswer);
  }

  // --- Activation.
  void OnDeactivate() { HANDLER_SEND(Me(), kNativeDeactivate); }
  void OnActivate() {
    // The flags are written first, so they are in place when the node handles its own Activate.
    Property(kActiveFlags) = kActiveFlagsValue;
    HANDLER_SEND(Me(), kNativeActivate);
  }

  // --- Targets.
  void OnGetAllTargets(ScriptReply<ScriptList<EntityRef>> out) {
    // These lists belong to the block and outlive the call, so without clearing them the answer
    // would still hold the characters of the previous request.
    etargetlist.Clear();
    agents.Clear();
    HANDLER_SEND(Me(), kGetVisibleAIEnemies, agents.Get());
    for (_forinlistvarindex0_ = 0; _forinlistvarindex0_ < agents.Size(); ++_forinlistvarindex0_) {
      agentinfo = agents[_forinlistvarindex0_].Get();
      const EntityRef character = CharacterOfAgent(agentinfo->aiagent());
      const EntityRef physics = PhysicsOf(character);
      const EntityRef actor = physics.Get() ? PropertyOf(physics, kActorProperty).Get() : EntityRef();
      // A character is listed only if its physics has an actor in the active character group. A
      // null anywhere on the way from brain to actor leaves it out.
      if (actor.Get() && PropertyOf(actor, kCollisionGroup).Get() == kActiveCharPhysicsGroup) etargetlist.PushBack(character);
    }
    out = etargetlist.Get();
  }
  void OnGetAllTargetsNoException(ScriptReply<ScriptList<EntityRef>> out) {
    etargetlist2.Clear();
    agents2.Clear();
    HANDLER_SEND(Me(), kGetVisibleAIEnemies, agents2.Get());
    for (forindex2 = 0; forindex2 < agents2.Size(); ++forindex2) {
      agentinfo2 = agents2[forindex2].Get();
      // Nothing is filtered here, so an agent without a brain or a character adds a null entry
      // that the receiver has to expect.
      etargetlist2.PushBack(CharacterOfAgent(agentinfo2->aiagent()));
    }
    out = etargetlist2.Get();
  }
  // Variable #0 of the agent's brain: its character.
  EntityRef CharacterOfAgent(const EntityRef& brain) const {
    // The same property is read from another character's brain, which works because that brain
    // stores its character under the same name.
    return brain.Get() ? PropertyOf(brain, kCharacterRoot).Get() : EntityRef();
  }
  void OnGetTargetEmptyIgnore(ScriptReply<EntityRef> out, float nHeading, float nConeAngle, float nConeRange,
                              EntityRef eMustHaveAttackTarget) {
    empty.Clear();
    // The reply's present value goes in first, so it is kept if the request leaves target unset.
    EntityRef target = out;
    HANDLER_ASK(target, Me(), kGetTarget, nHeading, nConeAngle, nConeRange, eMustHaveAttackTarget, empty.Get());
    out = target;
  }
  void OnGetTarget(ScriptReply<EntityRef> out, float nHeading, float nConeAngle, float nConeRange,
                   EntityRef eMustHaveAttackTarget, ScriptList<EntityRef> IgnoreCharacterRootList);
  // Whether the enemy in eenemychar passes tests 1 to 8; fills the position
  // and direction locals on the way.
  void Admits(bool& admitted, float nConeRange, const EntityRef& eMustHaveAttackTarget,
              const ScriptList<EntityRef>& ignore);
  void InsertSorted();
};

// A query refused for want of a middleware entity: its caller hears false
// in the next frame (the state starts at once, inside the request), unless
// the node got an entity meanwhile; then back to the root.
struct StateAnswerRefusal : CharacterAIBrain::Block<StateAnswerRefusal> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT_FRAME();
    // The caller is looked up again after the wait, because the slot may have been emptied in that
    // frame and then no answer is owed.
    if (PropertyOf(EntityRef(Self()), kPosReachableCaller).Get().Get() && !CanQuery()) SCRIPT_DO(AnswerRefusal());
    SCRIPT_END;
  }
  bool CanQuery() const { return HasMiddlewareEntity(*this); }
  void AnswerRefusal() {
    const EntityRef caller = Property(kPosReachableCaller).Get();
    // The slot is emptied before the answer goes out, as in Root's AnswerCaller, so a new query
    // made by the caller on hearing it is not wiped.
    Property(kPosReachableCaller) = EntityRef();
    HANDLER_SEND(caller, kIsPosReachableResultToCaller, false);
  }
};

void Root::OnGetTarget(ScriptReply<EntityRef> out, float nHeading, float nConeAngle, float nConeRange,
                       EntityRef eMustHaveAttackTarget, ScriptList<EntityRef> IgnoreCharacterRootList) {
  // A null eMustHaveAttackTarget means that enemies are accepted whatever they are attacking.
  tforcetesttarget = eMustHaveAttackTarget.Get() != nullptr;
  vcharacterworldpos = PositionOf(Character());
  Vector direction;
  HANDLER_CALL_FOR(direction, mathlib::kToDirection, nHeading);
  vcharacterdirection = direction;
  // The boundaries lie half the cone angle to either side of the heading: heading 2.0 with a cone
  // of 1.0 gives 1.5 and 2.5.
  nhalfconeangle = nConeAngle * 0.5f;
  HANDLER_CALL_FOR(direction, mathlib::kToDirection, nHeading - nhalfconeangle);
  vconeboundaryleft = direction;
  HANDLER_CALL_FOR(direction, mathlib::kToDirection, nHeading + nhalfconeangle);
  vconeboundaryright = direction;
  nenemydistancelist.Clear();
  venemyworldposlist.Clear();
  eenemyenitytlist.Clear();
  agents3.Clear();
  HANDLER_SEND(Me(), kGetVisibleAIEnemies, agents3.Get());
  for (forindex3 = 0; forindex3 < agents3.Size(); ++forindex3) {
    agentinfo3 = agents3[forindex3].Get();
    eenemychar = CharacterOfAgent(agentinfo3->aiagent());
    bool admitted = false;
    Admits(admitted, nConeRange, eMustHaveAttackTarget, IgnoreCharacterRootList);
    // Admits sends messages, and these may abandon the running handler. Returning from Admits does
    // not leave this loop, so it has to be checked here before the locals are used again.
    if (Abandoned()) return;
    if (!admitted) continue;
    v0 = eenemyworldpos.Get();
    v1 = vcharacterworldpos.Get();
    v2 = vcharacterworldpos.Get() + vcharacterdirection.Get();
    const Vector d = vcharacterdirection;
    // The distance of the enemy from the line through the character along its direction: the
    // length of the cross product divided by the length of the direction, which makes the
    // direction's own length cancel out.
    ndistanceperpendicular = std::sqrt(d.Cross(v1.Get() - v0.Get()).LengthSquared()) / std::sqrt(d.LengthSquared());
    // This is the full distance less the sideways part, not the projection onto the direction: for
    // an enemy 3 to the side and 4 ahead it is 5 - 3 = 2.
    ndistanceforward = std::sqrt(vdirectiontoenemy.Get().LengthSquared()) - ndistanceperpendicular;
    // With the default factor that enemy scores 3 * 3 + 2 = 11, while one 8 straight ahead scores
    // 8 and is preferred although it is farther away.
    ndistance = Property(kPerpendicularFactor) * ndistanceperpendicular + ndistanceforward;
    InsertSorted();
  }
  // The lists ascend by score, so the first entry is the best target; null is the answer when no
  // enemy was admitted.
  out = eenemyenitytlist.Size() > 0 ? eenemyenitytlist[0].Get() : EntityRef();
}

void Root::Admits(bool& admitted, float nConeRange, const EntityRef& eMustHaveAttackTarget,
                  const ScriptList<EntityRef>& ignore) {
  // Stays false until the last line, so each early return rejects the enemy. A rejected enemy may
  // leave the position locals of an earlier one in place, which is why the caller reads them only
  // after an admission.
  admitted = false;
  const EntityRef enemy = eenemychar;
  // The null check comes before the enemy is asked or read for anything. Find gives an index, so
  // zero or more means the enemy is on the ignore list.
  if (!enemy.Get() || ignore.Find(enemy) >= 0) return;
  bool immune = false;
  HANDLER_ASK(immune, enemy, characterroot::kAnimationIsImmuneToAttacks, Character());
  if (immune) return;
  bool crossing = false;
  HANDLER_ASK(crossing, WorldLibAIWorld(), aiworld::kIsTraceLineBetweenCharactersCrossingAIMesh, Character(), enemy);
  if (crossing || !IsNodeActive(PhysicsOf(enemy))) return;
  eenemyworldpos = PositionOf(enemy);
  vdirectiontoenemy = eenemyworldpos.Get() - vcharacterworldpos.Get();
  // With a demanded target, the enemy qualifies by having it either as its attack target or as the
  // enemy it dodges.
  ttestenemy = !tforcetesttarget || PropertyOf(enemy, kRootAttackTarget).Get().Get() == eMustHaveAttackTarget.Get() ||
               PropertyOf(enemy, kRootDodgeEnemy).Get().Get() == eMustHaveAttackTarget.Get();
  if (PropertyOf(enemy, kRootHealth).Get() <= 0.0f) return;
  // The range is measured in three dimensions, height included, and an enemy exactly at the limit
  // is out.
  if (!(std::sqrt(vdirectiontoenemy.Get().LengthSquared()) < nConeRange && ttestenemy)) return;
  const Vector v = vdirectiontoenemy;
  // Height is dropped for the cone test, so an enemy above or below is judged by its horizontal
  // direction alone.
  vdirectiontoenemynormalized = Normalized(Vector(v.x, 0.0f, v.z));
  const Vector d = vcharacterdirection;
  const float toEnemy = d.Dot(vdirectiontoenemynormalized);
  // For unit directions these products are cosines, and a larger one means closer to the heading.
  // In a cone of 60 degrees each boundary gives 0.866: an enemy 20 degrees off gives 0.940 and
  // passes, one 40 degrees off gives 0.766 and fails. The edge itself counts as inside.
  admitted = d.Dot(vconeboundaryleft) <= toEnemy && d.Dot(vconeboundaryright) <= toEnemy;
}

// Ascending by score; equal scores keep the order the brain reported.
void Root::InsertSorted() {
  for (Property(kI) = 0; Property(kI) < nenemydistancelist.Size(); Property(kI) = Property(kI) + 1) {
    const int32_t at = Property(kI);
    // Passing over equal scores too is what keeps their order: a new 8 goes behind the 8 in 5, 8,
    // 9, at index 2.
    if (nenemydistancelist[at] <= ndistance) continue;
    // The three lists run in parallel, so each insertion has to use the same index in all of them.
    nenemydistancelist.Insert(at, ndistance.Get());
    venemyworldposlist.Insert(at, eenemyworldpos.Get());
    eenemyenitytlist.Insert(at, eenemychar.Get());
    return;
  }
  // Reached when no stored score is larger, which includes the empty list.
  nenemydistancelist.PushBack(ndistance.Get());
  venemyworldposlist.PushBack(eenemyworldpos.Get());
  eenemyenitytlist.PushBack(eenemychar.Get());
}

}  // namespace
}  // namespace characteraibrain

Script* RegisterCharacterAIBrainScript(int moduleIndex) {
  using namespace characteraibrain;
  using R = Root;
  // The messages Root sends to its own node, such as Activate and GetVisibleAIEnemies, have no
  // entry in this list; they are left to the AIBrainNode base.
  return RegisterScriptModule<CharacterAIBrain>(
      ScriptModuleHeader("CharacterAIBrain", moduleIndex).Base("AIBrainNode"),
      {
          RootBlock<R>(),                                               // 0
          On<&R::OnIsPosReachable>(kIsPosReachable),                    // 1
          On<&R::OnIsPosReachableResult>(kIsPosReachableResult),        // 2
          On<&R::OnDeactivate>(kDeactivate),                            // 3
          On<&R::OnActivate>(kActivate),                                // 4
          On<&R::OnGetAllTargets>(kGetAllTargets),                      // 5
          On<&R::OnGetAllTargetsNoException>(kGetAllTargetsNoException),  // 6
          On<&R::OnGetTargetEmptyIgnore>(kGetTargetEmptyIgnore),        // 7
          On<&R::OnGetTarget>(kGetTarget),                              // 8
          StateBlock<StateAnswerRefusal>("StateAnswerRefusal", kAccessPrivate),  // 9
      });
}
