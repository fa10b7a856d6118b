// DoorPathObject (module 200): a door on an edge of the AI path graph. A
// locked door makes the edges that cross it dearer by a fixed time cost; an
// agent that reaches it waits while the open sequence plays (once), and
// once the door is unlocked it walks to the door side farther from where it
// stood; within the goal distance of that side it is done, the close
// sequence plays and the door is ready for the next agent. The door never
// locks or unlocks itself: the level or other scripts do.
//
// A door without its two sides ("doorSide1", "doorSide2") has nowhere to
// send an agent: it lets every agent pass with its own destination.
#include "game/common/enginemessages.h"
#include "game/enemyai/behaviormovement.h"
#include "game/gamemodules.h"

namespace doorpathobject {

using behaviormovement::DistanceOf;
using behaviormovement::PositionOf;

struct DoorPathObject : ScriptModule<DoorPathObject> {};

const DoorPathObject::Property<EntityRef> kOpenDoorSequence{
    "eOpenDoorSequence:entity", nullptr, "control=entityref|mode=abs|caption=Open Door Sequence", 3};
const DoorPathObject::Property<EntityRef> kCloseDoorSequence{
    "eCloseDoorSequence:entity", nullptr, "control=entityref|mode=abs|caption=Close Door Sequence", 3};
const DoorPathObject::Property<bool> kIsDoorLocked{"tIsDoorLocked:truth", "true", "control=truth|caption=Is Door Locked", 3};
const DoorPathObject::Property<float> kGoalDist{"nGoalDist:number", nullptr, "control=slider|min=0.1|max=2.0|caption=Goal Distance", 3};
const DoorPathObject::Property<float> kTimeCostOfOpeningDoor{
    "nTimeCostOfOpeningDoor:number", nullptr, "control=spinner|min=1|max=1000|caption=Time cost of opening door", 3};
const DoorPathObject::Property<EntityRef> kDoorSide1{"eDoorSide1:entity", nullptr, "", 3};
const DoorPathObject::Property<EntityRef> kDoorSide2{"eDoorSide2:entity", nullptr, "", 3};
const DoorPathObject::Property<bool> kOpeningDoor{"tOpeningDoor:truth", "false", nullptr, 3};
const DoorPathObject::Property<bool> kOpenSequenceFrame{"tOpenSequenceFrame:truth", "false", nullptr, 3};
const DoorPathObject::Property<bool> kWasUnlocked{"tWasUnlocked:truth", "false", nullptr, 3};
const DoorPathObject::Property<int32_t> kTargetDoorSide{"iTargetDoorSide:integer", "-1", nullptr, 3};
const DoorPathObject::Property<bool> kDone{"tDone:truth", "false", nullptr, 3};

constexpr ScriptMessage<float(EntityRef, Vector, Vector)> kGetEdgeCost{
    "GetEdgeCost(eAIBrainNode:entity,vEdgeStartPos:vector,vEdgeEndPos:vector):number"};
constexpr ScriptMessage<void(EntityRef, Vector, AIPathObjectInfo)> kTraversePathObject{
    "TraversePathObject(eAIBrainNode:entity,vCurrentDestination:vector,newOrders:aipathobjectinfo)"};

const char* const kDoorSide1Name = "doorSide1";
const char* const kDoorSide2Name = "doorSide2";
// iTargetDoorSide while no agent crosses.
const int32_t kNoCrossing = -1;

struct Root : DoorPathObject::Block<Root> {
  SCRIPT_LOCAL(float, distance);
  SCRIPT_LOCAL(float, closeddoordistancevalue);
  SCRIPT_LOCAL(Vector, naibrainpos);
  SCRIPT_LOCAL(float, distancetodoorside1);
  SCRIPT_LOCAL(float, distancetodoorside2);
  SCRIPT_LOCAL(Vector, vcurrentdoorsidepos);
  SCRIPT_LOCAL(float, ndisttocurrenttarget);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Me() const { return EntityRef(Self()); }

  void OnStart() { HANDLER_SEND(Me(), kInitializeLocalMessage); }
  void OnInitializeLocal() {
    EntityRef side;
    HANDLER_ASK(side, Me(), kFindNodeMessage, kDoorSide1Name);
    Property(kDoorSide1) = side;
    side = EntityRef();
    HANDLER_ASK(side, Me(), kFindNodeMessage, kDoorSide2Name);
    Property(kDoorSide2) = side;
  }

  void OnGetEdgeCost(ScriptReply<float> cost, EntityRef, Vector vEdgeStartPos, Vector vEdgeEndPos) {
    distance = DistanceOf(vEdgeEndPos, vEdgeStartPos);
    if (!Property(kIsDoorLocked)) {
      cost = distance.Get();
      return;
    }
    closeddoordistancevalue = distance + Property(kTimeCostOfOpeningDoor);
    cost = closeddoordistancevalue.Get();
  }

  // A property sequence node or an animation blend source plays; anything
  // else (or nothing) does not.
  void PlaySequence(const EntityRef& sequence) {
    if (!sequence.Get()) return;
    bool playable = false;
    HANDLER_ASK(playable, sequence, kIsOfTypeMessage, "PropertySequenceNode");
    if (!playable) HANDLER_ASK(playable, sequence, kIsOfTypeMessage, "AnimBlendSource");
    if (playable) HANDLER_SEND(sequence, kPlayMessage);
  }

  void OnTraversePathObject(EntityRef eAIBrainNode, Vector vCurrentDestination, AIPathObjectInfo newOrders) {
    const EntityRef side1 = Property(kDoorSide1);
    const EntityRef side2 = Property(kDoorSide2);
    if (!side1.Get() || !side2.Get()) {
      // No far side to head for: the agent passes as if there were no door.
      newOrders.newdestination() = vCurrentDestination;
      newOrders.usepathfinder() = true;
      newOrders.doneusingpathobject() = true;
      return;
    }
    const EntityRef volume = eAIBrainNode.Get() ? PropertyOf(eAIBrainNode, kPhysicsVolumeProperty).Get() : EntityRef();
    naibrainpos = PositionOf(*this, volume);
    distancetodoorside1 = DistanceOf(naibrainpos, PositionOf(*this, side1));
    distancetodoorside2 = DistanceOf(naibrainpos, PositionOf(*this, side2));
    // A new crossing heads for the side farther from the agent.
    if (Property(kTargetDoorSide) == kNoCrossing) Property(kTargetDoorSide) = distancetodoorside2 <= distancetodoorside1 ? 1 : 2;
    vcurrentdoorsidepos = PositionOf(*this, Property(kTargetDoorSide) == 1 ? side1 : side2);
    ndisttocurrenttarget = DistanceOf(naibrainpos, vcurrentdoorsidepos);

    if (Property(kIsDoorLocked)) {
      // The agent waits in place; the open sequence starts once.
      newOrders.usepathfinder() = false;
      newOrders.doneusingpathobject() = false;
      if (Property(kOpeningDoor)) {
        Property(kOpenSequenceFrame) = false;
        return;
      }
      Property(kOpeningDoor) = true;
      Property(kOpenSequenceFrame) = true;
      PlaySequence(Property(kOpenDoorSequence));
      return;
    }

    Property(kWasUnlocked) = true;
    newOrders.newdestination() = vcurrentdoorsidepos.Get();
    newOrders.usepathfinder() = true;
    newOrders.doneusingpathobject() = false;
    if (Property(kGoalDist) >= ndisttocurrenttarget) Property(kDone) = true;
    if (!Property(kDone)) return;
    PlaySequence(Property(kCloseDoorSequence));
    newOrders.usepathfinder() = true;
    newOrders.doneusingpathobject() = true;
    Property(kTargetDoorSide) = kNoCrossing;
    Property(kDone) = false;
    Property(kOpeningDoor) = false;
  }
};

}  // namespace doorpathobject

Script* RegisterDoorPathObjectScript(int moduleIndex) {
  using namespace doorpathobject;
  using R = Root;
  return RegisterScriptModule<DoorPathObject>(ScriptModuleHeader("DoorPathObject", moduleIndex).Base("AIStaticPathObjectNode"),
                                              {
                                                  RootBlock<R>(),                                              // 0
                                                  On<&R::OnStart>(kStartMessage),                              // 1
                                                  On<&R::OnInitializeLocal>(kInitializeLocalMessage),          // 2
                                                  On<&R::OnGetEdgeCost>(kGetEdgeCost),                         // 3
                                                  On<&R::OnTraversePathObject>(kTraversePathObject),           // 4
                                              });
}
