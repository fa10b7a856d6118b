// SampleAIWorld: the group of the sample AI level. From the scene's start it logs, every second of game time, each
// of its four characters "ai goto", "ai follower", "ai wanderer" and "ai hider" (AI brain nodes moved by
// WayfindCharacter): where the body its brain moves stands, its aiVelocity and what its behaviour reports, as
// "[Sample] AI <name>: position (x, y, z), aiVelocity (x, y, z), gotoDistanceLeft d, followCurrentDist d,
// followHasArrived 0|1, hideIsHidden 0|1, hideHasArrived 0|1". The game objects initialise the level with theirs
// when the scene starts; on the first frame of play it logs its AI world and the enemy groups, "[Sample] AI world
// <name>: entity radius squared r, <n> enemy groups", and again in each frame the count of groups has changed (a
// level's enemies form theirs as the level's scope is activated, after play has started), and each waypoint's links, "[Sample] Waypoint <id>: previous
// <id>, next all <id>, per hero <id> <id>" (- for none), and after the first second the next waypoint of the game
// objects' hero,
// "[Sample] Waypoint next for hero: <id>". It watches the enemies among the characters CharacterLib lists (those
// whose primary root behaviour is an Enemy) every frame: the first time it sees one, "[Sample] Enemy <name>: state
// <state> at (x, y, z)", and whenever its state changes, "[Sample] Enemy <name>: state <old> -> <new> at (x, y, z),
// world clock <t>", the states as the ENEMY enumeration names them, the position its capsule's and t WorldLib's game
// clock, the enemies' "now" (it stands at 0 until the master scene control's active state starts it); and every
// second "[Sample] Enemy
// <name>: position (x, y, z), state <state>, target <name or none>, hero (x, y, z)", the target being its
// perception's and the hero the scene's "hero" at its capsule. An
// unnamed enemy (one a spawner made) is "(unnamed)". It watches the partners among them (those whose primary root
// behaviour is a Partner) the same way: "[Sample] Partner <name>: state <state>, <d> m from the hero" the first time,
// "[Sample] Partner <name>: state <old> -> <new>, <d> m from the hero" on each change, the states as the
// PARTNER_AI_STATE enumeration names them, and every second "[Sample] Partner <name>: <d> m from the hero, state
// <state>, at (x, y, z)", d being the flat distance between his capsule and the hero's, the position his capsule's.
// Of each partner's combat analyser it logs, whenever the analyser focuses another of its fighting children,
// "[Sample] Partner <name>: analyser chose attack-kill|crowd control|help, target <name or none>", the target being
// the one the analyser's perception holds. Whichever child fights, its attacks reach the partner's character root,
// whose logic stamps the time of each attack animation it starts (a combo's states included): each new stamp is
// logged as "[Sample] Partner <name>: attack started, target <name or none>, state <animation state>", the target
// being the root's attack target. The biker the spawner made has no node name (nothing names a node the spawner
// creates) and is "(unnamed)" here, as in the enemies' lines.
// Its door "ai door" (a DoorPathObject, locked at the start): on the first frame it
// logs the door's price of the step from one side to the other, "[Sample] AI door edge cost locked c"; each second it
// looks at the door's open sequence, logs "[Sample] AI door open sequence started" whenever the sequence has begun
// anew since the last look, and once the sequence has played to its end (relPlayPos 1) it unlocks the door and logs
// "[Sample] AI door unlocked: edge cost c, leaf at (x, y, z)" with the new price and where the sequence's leaf
// ("ai door leaf") rests.
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/combat/combatpartner_qrx.h"
#include "game/combat/partner_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/aiworld_qrx.h"
#include "game/enemyai/waypoint_qrx.h"
#include "game/enemyai/waypointcontroller_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/scriptbuiltins.h"

#include <cmath>
#include <string>

namespace sampleaiworld {

struct SampleAIWorld : ScriptModule<SampleAIWorld> {};

const char* const kCharacters[] = {"ai goto", "ai follower", "ai wanderer", "ai hider"};

constexpr ScriptMessage<EntityRef(int32_t)> kGetGroupEntity{"command_get_group_entity(iGroupId:integer):entity"};
// More groups than any level holds: the count stops there.
const int32_t kMaxGroups = 1000;

// What is read of a character and of its primary root behaviour.
const ScriptNamedProperty<EntityRef> kRootBehaviorHandler{"m_eBehaviorHandler:entity"};
const ScriptNamedProperty<EntityRef> kRootPhysics{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<EntityRef> kRootLogic{"m_eLogic:entity"};
const ScriptNamedProperty<EntityRef> kRootAttackTarget{"m_eAttackTarget:entity"};
const ScriptNamedProperty<ScriptText> kScriptOf{"script:string"};
const ScriptNamedProperty<int32_t> kEnemyState{"_iState:integer"};
// The target the enemy's perception chose among the enemies it sees.
constexpr ScriptMessage<EntityRef()> kPerceptionGetTarget{"command_get_target:entity"};
// The seconds between the characters' lines.
const float kLogInterval = 1.0f;
// The door's settings and its price of a step across it.
const ScriptNamedProperty<bool> kDoorLocked{"tIsDoorLocked:truth"};
const ScriptNamedProperty<EntityRef> kDoorOpenSequence{"eOpenDoorSequence:entity"};
constexpr ScriptMessage<float(EntityRef, Vector, Vector)> kGetEdgeCost{"GetEdgeCost(entity,vector,vector):number"};

struct Watch : SampleAIWorld::Block<Watch> {
  // The AI world below the level and the group manager AILib holds.
  // The world is logged on the first frame and whenever the count of
  // groups differs from the one logged last.
  void LogWorld() {
    EntityRef world;
    HANDLER_ASK(world, Self(), kFindNodeMessage, "ai world");
    if (!world.Get()) return;
    int32_t groups = 0;
    for (; groups < kMaxGroups; ++groups) {
      EntityRef folder;
      HANDLER_ASK(folder, AILibGroupManager(), kGetGroupEntity, groups);
      if (!folder.Get()) break;
    }
    if (twaypointslinked.Get() && groups == igroupslogged.Get()) return;
    igroupslogged = groups;
    FormLogLine("[Sample] AI world %s: entity radius squared %.3f, %d enemy groups\n",
                PropertyOf(world, kNameProperty).Get().CStr(), PropertyOf(world, aiworld::kEntityRadiusSqr).Get(), groups);
  }
  void LogCharacter(const char* name) {
    EntityRef npc;
    HANDLER_ASK(npc, Self(), kFindNodeMessage, name);
    if (!npc.Get()) return;
    const EntityRef body = PropertyOf(npc, kPhysicsVolumeProperty);
    const Vector at = body.Get() ? PropertyOf(body, kWorldPosProperty).Get() : Vector(0, 0, 0);
    const Vector v = PropertyOf(npc, kAIVelocityProperty);
    FormLogLine("[Sample] AI %s: position (%.3f, %.3f, %.3f), aiVelocity (%.3f, %.3f, %.3f), gotoDistanceLeft %.3f, "
                "followCurrentDist %.3f, followHasArrived %d, hideIsHidden %d, hideHasArrived %d\n",
                name, at.x, at.y, at.z, v.x, v.y, v.z, PropertyOf(npc, kGotoDistanceLeftProperty).Get(),
                PropertyOf(npc, kFollowCurrentDistProperty).Get(), PropertyOf(npc, kFollowHasArrivedProperty).Get() ? 1 : 0,
                PropertyOf(npc, kHideIsHiddenProperty).Get() ? 1 : 0,
                PropertyOf(npc, kHideHasArrivedProperty).Get() ? 1 : 0);
  }
  // The waypoint path: linked, then each waypoint's links.
  static std::string IdOf(const Watch& w, const EntityRef& e) {
    return e.Get() ? std::to_string(w.PropertyOf(e, waypoint::kWaypointId).Get()) : std::string("-");
  }
  void LogWaypoints() {
    EntityRef controller;
    HANDLER_ASK(controller, Self(), kFindNodeMessage, "waypoint controller");
    if (!controller.Get()) return;
    // The controller linked its path when the level was initialised, before
    // play; the waypoints become the static boxes the waypoint search finds
    // in play, each set up by the controller as a waypoint asks it to.
    for (EntityRef w = PropertyOf(controller, kFirstLogicalChildProperty); w.Get(); w = PropertyOf(w, kNextLogicalSiblingProperty)) {
      HANDLER_SEND(controller, waypointcontroller::kSetPhysicsCollissionTypeAndGroup, w);
    }
    for (EntityRef w = PropertyOf(controller, kFirstLogicalChildProperty); w.Get(); w = PropertyOf(w, kNextLogicalSiblingProperty)) {
      const auto list = PropertyOf(w, waypoint::kNextExclusiveList);
      FormLogLine("[Sample] Waypoint %s: previous %s, next all %s, per hero %s %s\n", IdOf(*this, w).c_str(),
                  IdOf(*this, PropertyOf(w, waypoint::kPreviousWaypoint)).c_str(),
                  IdOf(*this, PropertyOf(w, waypoint::kNextAll)).c_str(),
                  IdOf(*this, list.Size() > 0 ? list[0].Get() : EntityRef()).c_str(),
                  IdOf(*this, list.Size() > 1 ? list[1].Get() : EntityRef()).c_str());
    }
  }
  void LogHeroWaypoint() {
    EntityRef controller, hero, next;
    HANDLER_ASK(controller, Self(), kFindNodeMessage, "waypoint controller");
    HANDLER_ASK(hero, EntityRef(BuiltinValueOf(kSceneValue)), kFindNodeMessage, "hero");
    if (!controller.Get()) return;
    HANDLER_ASK(next, controller, waypointcontroller::kGetNextWaypoint, hero);
    FormLogLine("[Sample] Waypoint next for hero: %s\n", IdOf(*this, next).c_str());
  }
  // A character's capsule position, else its own.
  Vector CharacterPosition(const EntityRef& character) const {
    const EntityRef capsule = PropertyOf(character, kRootPhysics).Get();
    return PropertyOf(capsule.Get() ? capsule : character, kWorldPosProperty).Get();
  }
  static const char* NameOf(const EntityRef& e) {
    const char* name = e.Get() ? e.Get()->GetName() : nullptr;
    return name && name[0] ? name : "(unnamed)";
  }
  // The character's primary root behaviour when it is an Enemy; null
  // otherwise.
  EntityRef EnemyBehaviorOf(const EntityRef& character) const { return RootBehaviorOf(character, "Enemy"); }
  std::string StateName(int32_t state) {
    ScriptFunctionLocal<ScriptText> name;
    CallFor(name, kGetEnumMemberNameFromValueBuiltin, "ENEMY", state);
    return name.Get().CStr();
  }
  // The enemies' state switches since the last frame; every second also
  // their positions.
  void WatchEnemies(bool positions) {
    EntityRef hero;
    HANDLER_ASK(hero, EntityRef(BuiltinValueOf(kSceneValue)), kFindNodeMessage, "hero");
    const Vector h = hero.Get() ? CharacterPosition(hero) : Vector(0, 0, 0);
    const ScriptList<EntityRef> characters = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterList);
    for (int32_t i = 0; i < characters.Size(); ++i) {
      const EntityRef character = characters[i].Get();
      const EntityRef behavior = character.Get() ? EnemyBehaviorOf(character) : EntityRef();
      if (!behavior.Get()) continue;
      const int32_t state = PropertyOf(behavior, kEnemyState).Get();
      const Vector at = CharacterPosition(character);
      int32_t k = 0;
      while (k < eenemies.Size() && eenemies[k].Get().Get() != character.Get()) ++k;
      if (k == eenemies.Size()) {
        eenemies.PushBack(character);
        istates.PushBack(state);
        FormLogLine("[Sample] Enemy %s: state %s at (%.3f, %.3f, %.3f)\n", NameOf(character), StateName(state).c_str(),
                    at.x, at.y, at.z);
      } else if (istates[k].Get() != state) {
        FormLogLine("[Sample] Enemy %s: state %s -> %s at (%.3f, %.3f, %.3f), world clock %.3f\n", NameOf(character),
                    StateName(istates[k].Get()).c_str(), StateName(state).c_str(), at.x, at.y, at.z, WorldLibGameTime());
        istates[k] = state;
      }
      if (!positions) continue;
      const EntityRef handler = PropertyOf(character, kRootBehaviorHandler).Get();
      EntityRef target;
      Ask(target, PropertyOf(handler, behaviorhandler::kPerception).Get(), kPerceptionGetTarget);
      FormLogLine("[Sample] Enemy %s: position (%.3f, %.3f, %.3f), state %s, target %s, hero (%.3f, %.3f, %.3f)\n",
                  NameOf(character), at.x, at.y, at.z, StateName(state).c_str(), target.Get() ? NameOf(target) : "none",
                  h.x, h.y, h.z);
    }
  }
  // The character's primary root behaviour when its script is the given
  // one; null otherwise.
  EntityRef RootBehaviorOf(const EntityRef& character, const char* script) const {
    const EntityRef handler = PropertyOf(character, kRootBehaviorHandler).Get();
    if (!handler.Get()) return EntityRef();
    const ScriptList<EntityRef> roots = PropertyOf(handler, behaviorhandler::kRootBehaviorList);
    const EntityRef primary = roots.Size() > 0 ? roots[0].Get() : EntityRef();
    return primary.Get() && PropertyOf(primary, kScriptOf).Get() == script ? primary : EntityRef();
  }
  std::string PartnerStateName(int32_t state) {
    ScriptFunctionLocal<ScriptText> name;
    CallFor(name, kGetEnumMemberNameFromValueBuiltin, "PARTNER_AI_STATE", state);
    return name.Get().CStr();
  }
  // The partners' state switches since the last frame, with their distance
  // to the hero; every second also the distance alone.
  void WatchPartners(bool distances) {
    EntityRef hero;
    HANDLER_ASK(hero, EntityRef(BuiltinValueOf(kSceneValue)), kFindNodeMessage, "hero");
    if (!hero.Get()) return;
    const Vector h = CharacterPosition(hero);
    const ScriptList<EntityRef> characters = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterList);
    for (int32_t i = 0; i < characters.Size(); ++i) {
      const EntityRef character = characters[i].Get();
      const EntityRef behavior = character.Get() ? RootBehaviorOf(character, "Partner") : EntityRef();
      if (!behavior.Get()) continue;
      const int32_t state = PropertyOf(behavior, kEnemyState).Get();
      const Vector at = CharacterPosition(character);
      const float distance = std::hypot(at.x - h.x, at.z - h.z);
      int32_t k = 0;
      while (k < epartners.Size() && epartners[k].Get().Get() != character.Get()) ++k;
      if (k == epartners.Size()) {
        epartners.PushBack(character);
        ipartnerstates.PushBack(state);
        epartnerchoices.PushBack(EntityRef());
        npartnerattacktimes.PushBack(-1.0f);
        FormLogLine("[Sample] Partner %s: state %s, %.3f m from the hero\n", NameOf(character),
                    PartnerStateName(state).c_str(), distance);
      } else if (ipartnerstates[k].Get() != state) {
        FormLogLine("[Sample] Partner %s: state %s -> %s, %.3f m from the hero\n", NameOf(character),
                    PartnerStateName(ipartnerstates[k].Get()).c_str(), PartnerStateName(state).c_str(), distance);
        ipartnerstates[k] = state;
      }
      if (distances)
        FormLogLine("[Sample] Partner %s: %.3f m from the hero, state %s, at (%.3f, %.3f, %.3f)\n", NameOf(character),
                    distance, PartnerStateName(state).c_str(), at.x, at.y, at.z);
      WatchAnalyser(character, PropertyOf(behavior, partner::kCombatPartnerBehavior).Get(), k);
      WatchAttacks(character, k);
    }
  }
  // The analyser's fighting children by name; null for none of them.
  const char* ChildName(const EntityRef& analyser, const EntityRef& child) const {
    if (!child.Get()) return nullptr;
    if (child.Get() == PropertyOf(analyser, combatpartner::kAttackKillTargetBehavior).Get().Get()) return "attack-kill";
    if (child.Get() == PropertyOf(analyser, combatpartner::kCrowdControlBehavior).Get().Get()) return "crowd control";
    if (child.Get() == PropertyOf(analyser, combatpartner::kCombatHelpBehavior).Get().Get()) return "help";
    return nullptr;
  }
  // The k-th partner's analyser: the child it newly focuses since the last
  // frame, with the target it holds.
  void WatchAnalyser(const EntityRef& character, const EntityRef& analyser, int32_t k) {
    if (!analyser.Get()) return;
    const EntityRef child = PropertyOf(analyser, combatpartner::kCurrentBehavior).Get();
    if (child.Get() == epartnerchoices[k].Get().Get()) return;
    epartnerchoices[k] = child;
    const char* chosen = ChildName(analyser, child);
    if (!chosen) return;
    EntityRef target;
    Ask(target, PropertyOf(analyser, behavior::kPerception).Get(), kPerceptionGetTarget);
    FormLogLine("[Sample] Partner %s: analyser chose %s, target %s\n", NameOf(character), chosen,
                target.Get() ? NameOf(target) : "none");
  }
  // The k-th partner's attacks: his logic stamps the game time on each
  // attack animation it starts, whichever child or reaction asked for it.
  void WatchAttacks(const EntityRef& character, int32_t k) {
    const EntityRef logic = PropertyOf(character, kRootLogic).Get();
    if (!logic.Get()) return;
    const float started = PropertyOf(logic, characterrootlogic::kAttackStartTime).Get();
    if (started == npartnerattacktimes[k].Get()) return;
    npartnerattacktimes[k] = started;
    // A cleared queue sets the stamp below zero: no attack.
    if (started < 0.0f) return;
    const EntityRef target = PropertyOf(character, kRootAttackTarget).Get();
    const EntityRef state = PropertyOf(logic, characterrootlogic::kCurAnimState).Get();
    FormLogLine("[Sample] Partner %s: attack started, target %s, state %s\n", NameOf(character),
                target.Get() ? NameOf(target) : "none", state.Get() ? NameOf(state) : "none");
  }
  SCRIPT_LOCAL(ScriptList<EntityRef>, epartnerchoices);
  SCRIPT_LOCAL(ScriptList<float>, npartnerattacktimes);
  SCRIPT_LOCAL(ScriptList<EntityRef>, epartners);
  SCRIPT_LOCAL(ScriptList<int32_t>, ipartnerstates);
  SCRIPT_LOCAL(bool, twaypointslinked);
  SCRIPT_LOCAL(int32_t, igroupslogged);
  SCRIPT_LOCAL(bool, twaypointlogged);
  SCRIPT_LOCAL(float, nsincelog);
  SCRIPT_LOCAL(ScriptList<EntityRef>, eenemies);
  SCRIPT_LOCAL(ScriptList<int32_t>, istates);
  // The door's price of the step between its two sides (-1 without door or sides).
  void DoorCost(const EntityRef& door, float& cost) {
    EntityRef side1, side2;
    cost = -1.0f;
    HANDLER_ASK(side1, door, kFindNodeMessage, "doorSide1");
    HANDLER_ASK(side2, door, kFindNodeMessage, "doorSide2");
    if (side1.Get() && side2.Get())
      HANDLER_ASK(cost, door, kGetEdgeCost, EntityRef(), PropertyOf(side1, kWorldPosProperty).Get(),
                  PropertyOf(side2, kWorldPosProperty).Get());
  }
  void LogDoor() {
    EntityRef door;
    HANDLER_ASK(door, Self(), kFindNodeMessage, "ai door");
    if (!door.Get()) return;
    float cost = -1.0f;
    DoorCost(door, cost);
    FormLogLine("[Sample] AI door edge cost locked %.3f\n", cost);
  }
  // The open sequence's play position since the last look: a new start is a
  // position above 0 after 0 or after a later one; played to its end, the
  // door is unlocked.
  void WatchDoor() {
    EntityRef door;
    HANDLER_ASK(door, Self(), kFindNodeMessage, "ai door");
    if (!door.Get() || !PropertyOf(door, kDoorLocked).Get()) return;
    const EntityRef sequence = PropertyOf(door, kDoorOpenSequence).Get();
    if (!sequence.Get()) return;
    const float at = PropertyOf(sequence, kRelPlayPosProperty).Get();
    if (at > 0.0f && (nlastplaypos.Get() <= 0.0f || at < nlastplaypos.Get())) FormLogLine("[Sample] AI door open sequence started\n");
    nlastplaypos = at;
    if (at < 1.0f) return;
    PropertyOf(door, kDoorLocked) = false;
    EntityRef leaf;
    HANDLER_ASK(leaf, Self(), kFindNodeMessage, "ai door leaf");
    const Vector rest = leaf.Get() ? PropertyOf(leaf, kWorldPosProperty).Get() : Vector(0, 0, 0);
    float cost = -1.0f;
    DoorCost(door, cost);
    FormLogLine("[Sample] AI door unlocked: edge cost %.3f, leaf at (%.3f, %.3f, %.3f)\n", cost, rest.x, rest.y, rest.z);
  }
  SCRIPT_LOCAL(float, nlastplaypos);
  int Body() {
    SCRIPT_BEGIN;
    nsincelog = 0.0f;
    while (true) {
      SCRIPT_WAIT_FRAME();
      // The level is initialised with the game objects when the scene
      // starts: the first frame of play sees it set up.
      LogWorld();
      if (!twaypointslinked.Get()) {
        LogDoor();
        LogWaypoints();
      }
      twaypointslinked = true;
      nsincelog = nsincelog.Get() + BuiltinValueOf(kTimePassedValue);
      // A second's frames of fixed length add up to a hair under a second.
      if (nsincelog.Get() < kLogInterval - 0.001f) {
        WatchEnemies(false);
        WatchPartners(false);
        continue;
      }
      nsincelog = nsincelog.Get() - kLogInterval;
      for (const char* name : kCharacters) LogCharacter(name);
      WatchEnemies(true);
      WatchPartners(true);
      if (!twaypointlogged.Get()) LogHeroWaypoint();
      twaypointlogged = true;
      WatchDoor();
    }
    SCRIPT_END;
  }
};

struct Root : SampleAIWorld::Block<Root> {
  void OnStart() { HANDLER_ENTER_STATE(Watch); }
};

}  // namespace sampleaiworld

Script* RegisterSampleAIWorldScript(int moduleIndex) {
  using namespace sampleaiworld;
  return RegisterScriptModule<SampleAIWorld>(ScriptModuleHeader("SampleAIWorld", moduleIndex).Base("Group"),
                                             {RootBlock<Root>(), On<&Root::OnStart>(kStartMessage),
                                              StateBlock<Watch>("Watch", kAccessPrivate)});
}
