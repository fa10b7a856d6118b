/*
 * Moves an upright capsule through a scene by sweeping it up, sideways and down, and keeps a list
 * of the capsules it created. The sweeps work on the controller's own double-precision position;
 * the kinematic actor gets the result once, at the end of a move. Each sweep result feeds the next
 * step: what is left of a blocked motion is slid on, and the landing decides whether the whole
 * move is tried again without the step. Touched shapes go to the callback while the move is still
 * running. The manager owns its controllers and lets a hit tell another controller's capsule from
 * an ordinary shape.
 */
#include "platform/physx/controller.h"

#include <algorithm>
#include <cmath>

#include "platform/physx/physx_shapes.h"

namespace {

// Sideways sliding passes of one move.
const int kSlidePasses = 4;
// How far beside a touch point the ground ray starts (towards the capsule's
// axis), so that an edge under the capsule answers with the face it carries.
const float kGroundProbeInset = 0.01f;
// The probe ray starts this far above the touch point and is twice as long, so it finds ground up
// to 0.05 above or below that point.
const float kGroundProbeHeight = 0.05f;
// Landing points this little above the step offset still count.
const float kStepHeightTolerance = 0.001f;

float Length(const NxVec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
NxVec3 Scale(const NxVec3& v, float s) { return NxVec3(v.x * s, v.y * s, v.z * s); }
NxVec3 Sub(const NxVec3& a, const NxVec3& b) { return NxVec3(a.x - b.x, a.y - b.y, a.z - b.z); }
float Dot(const NxVec3& a, const NxVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

// The half height is applied in double and only the end points are narrowed to float. Height runs
// between the sphere centres, so the capsule reaches a further radius beyond p0 and p1.
NxCapsule NxController::CapsuleAt(const NxExtendedVec3& centre) const {
  NxCapsule capsule;
  const float half = m_height * 0.5f;
  capsule.p0 = NxVec3(static_cast<float>(centre.x), static_cast<float>(centre.y - half), static_cast<float>(centre.z));
  capsule.p1 = NxVec3(static_cast<float>(centre.x), static_cast<float>(centre.y + half), static_cast<float>(centre.z));
  capsule.radius = m_radius;
  return capsule;
}

// hit.t is a fraction of motion, not a distance. With a motion of length 2, t 0.25 and a skin of
// 0.1, the capsule travels 0.4, a scale of 0.2. A zero motion returns false and leaves hit
// untouched, so hit may be read only after true.
bool NxController::Sweep(const NxVec3& motion, uint32_t groups, const NxGroupsMask* mask, NxSweepQueryHit& hit) {
  const float length = Length(motion);
  if (length <= 0.0f) return false;
  const bool touched = NxSweepCapsuleClosest(*m_scene, CapsuleAt(m_position), motion, groups, mask, m_actor, hit);
  // Up to the skin width before the hit, never backwards.
  const float travel = touched ? std::max(0.0f, hit.t * length - m_skinWidth) : length;
  const double scale = static_cast<double>(travel) / static_cast<double>(length);
  m_position.x += motion.x * scale;
  m_position.y += motion.y * scale;
  m_position.z += motion.z * scale;
  return touched;
}

// Falls back to the sweep's own normal when both rays miss. With the touch point straight below
// the axis, inward is zero and both rays coincide.
NxVec3 NxController::GroundNormal(const NxSweepQueryHit& hit, uint32_t groups, const NxGroupsMask* mask) const {
  NxVec3 inward(static_cast<float>(m_position.x) - hit.point.x, 0, static_cast<float>(m_position.z) - hit.point.z);
  const float length = Length(inward);
  inward = length > 1e-6f ? Scale(inward, kGroundProbeInset / length) : NxVec3(0, 0, 0);
  // An edge carries the capsule when one of its faces is walkable: a ray on
  // each side of the touch point, the flatter face counts.
  NxVec3 best = hit.normal;
  bool found = false;
  for (float side : {1.0f, -1.0f}) {
    NxRay ray;
    ray.orig = NxVec3(hit.point.x + side * inward.x, hit.point.y + kGroundProbeHeight, hit.point.z + side * inward.z);
    ray.dir = NxVec3(0, -1, 0);
    NxRaycastHit ground;
    if (!NxRaycastClosest(*m_scene, ray, 2.0f * kGroundProbeHeight, groups, mask, m_actor, ground)) continue;
    // The first ray that lands replaces the sweep normal even if it is steeper, since on an edge
    // that normal belongs to neither face; only the second ray has to be flatter to win.
    if (!found || ground.worldNormal.y > best.y) best = ground.worldNormal;
    found = true;
  }
  return best;
}

// The shape is recorded before the callback is looked at, so the list is filled even without one.
// The action the callback returns is ignored.
void NxController::Touch(const NxSweepQueryHit& hit, const NxVec3& motion) {
  if (!hit.hitShape || std::find(m_touched.begin(), m_touched.end(), hit.hitShape) != m_touched.end()) return;
  m_touched.push_back(hit.hitShape);
  if (!m_callback) return;
  NxController* other = m_manager ? m_manager->FindControllerOfActor(&hit.hitShape->getActor()) : nullptr;
  if (other) {
    NxControllersHit report;
    report.controller = this;
    report.other = other;
    m_callback->onControllerHit(report);
    return;
  }
  const float length = Length(motion);
  NxControllerShapeHit report;
  report.controller = this;
  report.shape = hit.hitShape;
  report.worldPos = NxExtendedVec3(hit.point.x, hit.point.y, hit.point.z);
  report.worldNormal = hit.normal;
  report.dir = length > 0.0f ? Scale(motion, 1.0f / length) : NxVec3(0, 0, 0);
  report.length = length;
  m_callback->onShapeHit(report);
}

// Each pass sweeps what the previous one left over, so a corner can turn the motion several times
// before the passes run out.
void NxController::SlideSideways(NxVec3 motion, uint32_t groups, const NxGroupsMask* mask, float minDist,
                                 uint32_t& flags) {
  // The floor keeps a minDist of zero from spending passes on vanishing remainders.
  const float least = std::max(minDist, 1e-6f);
  for (int pass = 0; pass < kSlidePasses; ++pass) {
    if (Length(motion) < least) return;
    NxSweepQueryHit hit;
    if (!Sweep(motion, groups, mask, hit)) return;
    flags |= NXCC_COLLISION_SIDES;
    Touch(hit, motion);
    // What is left slides along the obstacle, kept horizontal so that walls
    // are never climbed.
    const NxVec3 rest = Scale(motion, 1.0f - hit.t);
    // A contact facing straight up or down has no horizontal normal to slide along, so the sliding
    // ends there.
    NxVec3 normal(hit.normal.x, 0, hit.normal.z);
    const float length = Length(normal);
    if (length < 1e-6f) return;
    normal = Scale(normal, 1.0f / length);
    const float into = Dot(rest, normal);
    // Only the part heading into the obstacle is removed: a rest of (1, 0, 1) against normal (-1,
    // 0, 0) has into -1 and becomes (0, 0, 1). A rest already pointing away is kept whole.
    motion = into < 0.0f ? Sub(rest, Scale(normal, into)) : rest;
  }
}

void NxController::move(const NxVec3& displacement, uint32_t activeGroups, float minDist, uint32_t& collisionFlags,
                        float, const NxGroupsMask* groupsMask) {
  collisionFlags = 0;
  // Cleared once per move and not per attempt, so a shape reported in the first attempt is not
  // reported again in the second.
  m_touched.clear();
  const NxExtendedVec3 start = m_position;
  const NxVec3 sideways(displacement.x, 0, displacement.z);
  const float rise = std::max(displacement.y, 0.0f);
  const float fall = std::max(-displacement.y, 0.0f);
  const bool walking = Length(sideways) > 0.0f;

  for (int attempt = 0; attempt < 2; ++attempt) {
    // The second attempt, after a landing on too steep ground, goes without
    // the step offset.
    const float stepUp = walking && attempt == 0 ? m_stepOffset : 0.0f;
    // The retry starts from the original position with fresh flags; otherwise the rejected step
    // would leave its displacement and collision bits in the result.
    m_position = start;
    uint32_t flags = 0;
    NxSweepQueryHit hit;
    if (rise + stepUp > 0.0f) {
      const NxVec3 up(0, rise + stepUp, 0);
      if (Sweep(up, activeGroups, groupsMask, hit)) {
        flags |= NXCC_COLLISION_UP;
        Touch(hit, up);
      }
    }
    // Height gained by the step alone, which the down sweep has to take back. With a rise of 0.2
    // and a step offset of 0.5, a ceiling that stops the lift at 0.4 leaves 0.2; the requested
    // rise itself is kept.
    const float stepped = std::max(0.0f, static_cast<float>(m_position.y - start.y) - rise);
    SlideSideways(sideways, activeGroups, groupsMask, minDist, flags);
    const float down = stepped + fall;
    bool steep = false;
    // Without a fall or a lift nothing is swept down, so a purely horizontal move with a zero step
    // offset does not report NXCC_COLLISION_DOWN even on the ground.
    if (down > 0.0f) {
      const NxVec3 motion(0, -down, 0);
      if (Sweep(motion, activeGroups, groupsMask, hit)) {
        flags |= NXCC_COLLISION_DOWN;
        // A landing counts on walkable ground no higher above the capsule's
        // starting bottom than the step offset.
        const double bottom = start.y - m_height * 0.5 - m_radius;
        const bool tooHigh = hit.point.y - bottom > m_stepOffset + kStepHeightTolerance;
        // The slope limit is compared with the normal's y, the cosine of the slope: at 0.707 a 60
        // degree face, with y 0.5, is too steep.
        steep = tooHigh || (m_slopeLimit > 0.0f && GroundNormal(hit, activeGroups, groupsMask).y < m_slopeLimit);
        // A landing about to be undone is not reported; the second attempt reports its own.
        if (!(steep && stepped > 0.0f)) Touch(hit, motion);
      }
    }
    collisionFlags = flags;
    if (!(steep && stepped > 0.0f)) break;
  }
  m_actor->setGlobalPosition(
      NxVec3(static_cast<float>(m_position.x), static_cast<float>(m_position.y), static_cast<float>(m_position.z)));
}

// A teleport: nothing is swept and no touch is reported.
bool NxController::setPosition(const NxExtendedVec3& position) {
  m_position = position;
  m_actor->setGlobalPosition(
      NxVec3(static_cast<float>(position.x), static_cast<float>(position.y), static_cast<float>(position.z)));
  return true;
}

// ---------------------------------------------------------------- manager

NxControllerManager::~NxControllerManager() { purgeControllers(); }

NxController* NxControllerManager::FindControllerOfActor(const NxActor* actor) const {
  for (NxController* controller : m_controllers) {
    if (controller->m_actor == actor) return controller;
  }
  return nullptr;
}

NxController* NxControllerManager::createController(NxScene* scene, const NxCapsuleControllerDesc& desc) {
  if (!scene) return nullptr;
  // The negated comparisons also turn away a NaN radius or height.
  if (!(desc.radius > 0.0f) || !(desc.height > 0.0f) || desc.skinWidth < 0.0f || desc.stepOffset < 0.0f ||
      desc.upDirection != NX_Y) {
    scene->getPhysicsSDK().Report(NXE_INVALID_PARAMETER, "NxControllerManager::createController: invalid description",
                                  __FILE__, __LINE__);
    return nullptr;
  }
  NxCapsuleShapeDesc capsule;
  capsule.radius = desc.radius;
  capsule.height = desc.height;
  capsule.skinWidth = desc.skinWidth;
  capsule.userData = desc.userData;
  NxBodyDesc body;
  body.flags |= NX_BF_KINEMATIC;
  NxActorDesc actorDesc;
  // The descriptions are linked by pointers to locals, so they have to live until createActor
  // returns.
  actorDesc.shapes.push_back(&capsule);
  actorDesc.body = &body;
  actorDesc.density = 1.0f;
  actorDesc.globalPose.t = NxVec3(static_cast<float>(desc.position.x), static_cast<float>(desc.position.y),
                                  static_cast<float>(desc.position.z));
  actorDesc.userData = desc.userData;
  NxActor* actor = scene->createActor(actorDesc);
  if (!actor) return nullptr;
  NxController* controller = new NxController();
  controller->m_manager = this;
  controller->m_scene = scene;
  controller->m_actor = actor;
  controller->m_position = desc.position;
  controller->m_radius = desc.radius;
  controller->m_height = desc.height;
  controller->m_slopeLimit = desc.slopeLimit;
  controller->m_skinWidth = desc.skinWidth;
  controller->m_stepOffset = desc.stepOffset;
  controller->m_callback = desc.callback;
  controller->m_interaction = desc.interactionFlag;
  controller->m_userData = desc.userData;
  m_controllers.push_back(controller);
  return controller;
}

// A controller that is not in this manager's list is left alone. The scene must still exist here,
// because the actor is released through it, so the manager has to go before its scenes.
void NxControllerManager::releaseController(NxController& controller) {
  auto found = std::find(m_controllers.begin(), m_controllers.end(), &controller);
  if (found == m_controllers.end()) return;
  m_controllers.erase(found);
  controller.m_scene->releaseActor(*controller.m_actor);
  delete &controller;
}

// Releasing a controller shifts the later ones down by one index.
NxController* NxControllerManager::getController(uint32_t index) const {
  return index < m_controllers.size() ? m_controllers[index] : nullptr;
}

// Each release shortens the list, so the loop takes the last entry afresh instead of iterating
// over a changing vector.
void NxControllerManager::purgeControllers() {
  while (!m_controllers.empty()) releaseController(*m_controllers.back());
}

NxControllerManager* NxCreateControllerManager(NxUserAllocator*) { return new NxControllerManager(); }

// Deleting the manager also releases the controllers it still holds, and pointers to them become
// invalid.
void NxReleaseControllerManager(NxControllerManager* manager) { delete manager; }
