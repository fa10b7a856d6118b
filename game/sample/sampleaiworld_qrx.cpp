// SampleAIWorld: the group of the sample AI level. From the scene's start it logs, every second of game time, each
// of its four characters "ai goto", "ai follower", "ai wanderer" and "ai hider" (AI brain nodes moved by
// WayfindCharacter): where the body its brain moves stands, its aiVelocity and what its behaviour reports, as
// "[Sample] AI <name>: position (x, y, z), aiVelocity (x, y, z), gotoDistanceLeft d, followCurrentDist d,
// followHasArrived 0|1, hideIsHidden 0|1, hideHasArrived 0|1". Once, at the start, it logs its AI world and the enemy
// groups: "[Sample] AI world <name>: entity radius squared r, <n> enemy groups". It initialises its waypoint
// controller and logs each waypoint's links, "[Sample] Waypoint <id>: previous <id>, next all <id>, per hero <id>
// <id>" (- for none), and after the first second the next waypoint of the game objects' hero,
// "[Sample] Waypoint next for hero: <id>". Its door "ai door" (a DoorPathObject, locked at the start): at the start it
// logs the door's price of the step from one side to the other, "[Sample] AI door edge cost locked c"; each second it
// looks at the door's open sequence, logs "[Sample] AI door open sequence started" whenever the sequence has begun
// anew since the last look, and once the sequence has played to its end (relPlayPos 1) it unlocks the door and logs
// "[Sample] AI door unlocked: edge cost c, leaf at (x, y, z)" with the new price and where the sequence's leaf
// ("ai door leaf") rests.
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/aiworld_qrx.h"
#include "game/enemyai/waypoint_qrx.h"
#include "game/enemyai/waypointcontroller_qrx.h"
#include "game/gamemodules.h"
#include "kernel/script/runtime/scriptbuiltins.h"

#include <string>

namespace sampleaiworld {

struct SampleAIWorld : ScriptModule<SampleAIWorld> {};

const char* const kCharacters[] = {"ai goto", "ai follower", "ai wanderer", "ai hider"};

constexpr ScriptMessage<EntityRef(int32_t)> kGetGroupEntity{"command_get_group_entity(iGroupId:integer):entity"};
// More groups than any level holds: the count stops there.
const int32_t kMaxGroups = 1000;

// The door's settings and its price of a step across it.
const ScriptNamedProperty<bool> kDoorLocked{"tIsDoorLocked:truth"};
const ScriptNamedProperty<EntityRef> kDoorOpenSequence{"eOpenDoorSequence:entity"};
constexpr ScriptMessage<float(EntityRef, Vector, Vector)> kGetEdgeCost{"GetEdgeCost(entity,vector,vector):number"};

struct Watch : SampleAIWorld::Block<Watch> {
  // The AI world below the level and the group manager AILib holds.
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
    HANDLER_SEND(controller, kInitializeLocalMessage);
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
  SCRIPT_LOCAL(bool, twaypointlogged);
  SCRIPT_LOCAL(float, nlastplaypos);
  int Body() {
    SCRIPT_BEGIN;
    LogWorld();
    LogWaypoints();
    LogDoor();
    while (true) {
      SCRIPT_WAIT(1.0f);
      for (const char* name : kCharacters) LogCharacter(name);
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
