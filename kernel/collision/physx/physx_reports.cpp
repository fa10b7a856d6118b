/*
 * Turns the touch and trigger callbacks of the PhysX runtime into ContactInfo records on the
 * collision nodes of the actors involved. Both callbacks reach the engine's actors through
 * userData, then their nodes, and drop the event when a link is missing. Contact records pass the
 * subscription test and the correction of non-finite values on their way to the node. Trigger
 * records set no point, normal or force and are handed over directly.
 */
#include "kernel/collision/physx/physx_reports.h"

#include <cmath>

#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_trigger.h"
#include "libs/toolbox/logsink.h"

namespace Physics {

namespace {

ContactReport g_contactReport;
TriggerReport g_triggerReport;

bool Finite(float value) { return std::isfinite(value); }

void Hand(CollisionNodeLink* node, ContactInfo& info) {
  CorrectContactInfo(info);
  node->AddContactPointInfo(info);
}

void AddEndRecord(CollisionNodeLink* node, Actor* own, Actor* other) {
  if (!AcceptsContactInfo(node)) return;
  ContactInfo info;
  info.type = 2;
  info.actorA = own;
  info.actorB = other;
  // No contact stream is read for the end of a touch, so a fixed unit vector fills the normal.
  info.normal = Vector(1, 0, 0);
  Hand(node, info);
}

void AddPointRecord(CollisionNodeLink* node, Actor* own, Actor* other, const NxContactStreamIterator& it,
                    const Vector& force) {
  if (!AcceptsContactInfo(node)) return;
  ContactInfo info;
  info.type = 1;
  info.actorA = own;
  info.actorB = other;
  info.point = ToVector(it.getPoint());
  info.normal = ToVector(it.getPatchNormal());
  info.t = it.getSeparation();
  info.motionOrForce = force;
  Hand(node, info);
}

}  // namespace

ContactReport& GetContactReport() { return g_contactReport; }
TriggerReport& GetTriggerReport() { return g_triggerReport; }

bool AcceptsContactInfo(const CollisionNodeLink* node) {
  return node && node->IsNodeEnabled() && node->IsSubscribingToCollisionInfo();
}

void CorrectContactInfo(ContactInfo& info) {
  if (!Finite(info.point.x)) {
    FormWarning("ContactReportCorrection",
                "[Physics] ContactReport returned invalid contact point. Was (%f,%f,%f); corrected to (0,0,0)\n",
                info.point.x, info.point.y, info.point.z);
    info.point = Vector(0, 0, 0);
  }
  if (!Finite(info.normal.x)) {
    FormWarning("ContactReportCorrection",
                "[Physics] ContactReport returned invalid contact normal. Was (%f,%f,%f); corrected to (0,1,0)\n",
                info.normal.x, info.normal.y, info.normal.z);
    info.normal = Vector(0, 1, 0);
  }
  if (!Finite(info.motionOrForce.x)) {
    FormWarning("ContactReportCorrection",
                "[Physics] ContactReport returned invalid motion dir or contanct force. Was (%f,%f,%f); corrected to "
                "(0,0,0)\n",
                info.motionOrForce.x, info.motionOrForce.y, info.motionOrForce.z);
    info.motionOrForce = Vector(0, 0, 0);
  }
}

void ContactReport::onContactNotify(NxContactPair& pair, uint32_t events) {
  // The flags are tested first because a deleted actor must not be dereferenced for its userData.
  if (pair.isDeletedActor[0] || pair.isDeletedActor[1]) return;
  if (!pair.actors[0] || !pair.actors[1]) return;
  Actor* a = ActorFromUserData(pair.actors[0]->userData);
  Actor* b = ActorFromUserData(pair.actors[1]->userData);
  if (!a || !b) return;
  CollisionNodeLink* nodeA = a->GetCollisionNode();
  CollisionNodeLink* nodeB = b->GetCollisionNode();
  if (!nodeA || !nodeB) return;

  // The end is handled before the start, so a callback carrying both flags leaves the end record
  // ahead of the new points.
  if (events & NX_NOTIFY_ON_END_TOUCH) {
    AddEndRecord(nodeA, a, b);
    AddEndRecord(nodeB, b, a);
  }
  if (!(events & NX_NOTIFY_ON_START_TOUCH)) return;
  const NxVec3& n = pair.sumNormalForce;
  const NxVec3& f = pair.sumFrictionForce;
  // The sums belong to the whole pair, so each point repeats the total and not its share. A normal
  // force of (0,10,0) with friction (2,0,0) gives (2,10,0) in all eight records of four points
  // when both nodes accept them, with the same sign for both.
  const Vector force(n.x + f.x, n.y + f.y, n.z + f.z);
  NxContactStreamIterator it(pair.stream);
  while (it.goNextPair()) {
    while (it.goNextPatch()) {
      while (it.goNextPoint()) {
        AddPointRecord(nodeA, a, b, it, force);
        AddPointRecord(nodeB, b, a, it, force);
      }
    }
  }
}

void AddTriggerRecord(CollisionNodeLink* node, Actor* trigger, Actor* other, int32_t type) {
  // The enabled state is not tested here: onTrigger has done so before the call, and another
  // caller must do the same.
  if (!node || !node->IsSubscribingToCollisionInfo()) return;
  ContactInfo info;
  info.type = type;
  info.actorA = trigger;
  info.actorB = other;
  node->AddContactPointInfo(info);
}

void TriggerReport::onTrigger(NxShape& triggerShape, NxShape& otherShape, NxTriggerFlag status) {
  Trigger* trigger = CastToTrigger(ActorFromUserData(triggerShape.userData));
  Actor* other = ActorFromUserData(otherShape.userData);
  if (!trigger || !other) return;
  CollisionNodeLink* node = trigger->GetCollisionNode();
  if (!node || !node->IsNodeEnabled()) return;
  // The status is tested as bits, and the records go to the trigger's node, not to the other
  // actor's.
  if (status & NX_TRIGGER_ON_ENTER_STATUS) AddTriggerRecord(node, trigger, other, 1);
  if (status & NX_TRIGGER_ON_LEAVE_STATUS) AddTriggerRecord(node, trigger, other, 2);
}

}  // namespace Physics
