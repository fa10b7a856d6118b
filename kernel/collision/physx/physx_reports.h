#pragma once
// The rigid scene's report objects (the user notify for broken joints is
// in physx_joint.h). The runtime calls them during the fetch,
// on the simulation job's thread: they only read the actors' fixed links
// (user data, collision node) and hand records to the collision nodes,
// which the main thread reads after taking the scene's results.
#include "kernel/collision/physx/physx_services.h"
#include "platform/physx/physx.h"

namespace Physics {

class Actor;

// Touching pairs: a record per contact point at the start of a touch (to
// node A, then node B, for each point in stream order; the normal is the
// patch normal for both) and one type-2 record per node at its end.
class ContactReport : public NxUserContactReport {
public:
  void onContactNotify(NxContactPair& pair, uint32_t events) override;
};

// Trigger shapes: a type-1 record on entry and a type-2 record on leave to
// the trigger's node.
class TriggerReport : public NxUserTriggerReport {
public:
  void onTrigger(NxShape& triggerShape, NxShape& otherShape, NxTriggerFlag status) override;
};

ContactReport& GetContactReport();
TriggerReport& GetTriggerReport();

// True when the node is enabled and subscribes to collision info.
bool AcceptsContactInfo(const CollisionNodeLink* node);
// Replaces a point, normal or force whose x is not finite, with the
// "ContactReportCorrection" warning of each.
void CorrectContactInfo(ContactInfo& info);
// The record the trigger report builds (entry 1 or leave 2), handed to the
// trigger's node when it subscribes.
void AddTriggerRecord(CollisionNodeLink* node, Actor* trigger, Actor* other, int32_t type);

}  // namespace Physics
