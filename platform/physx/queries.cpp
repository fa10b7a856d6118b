// Ray casts, overlap tests, capsule sweeps and batched scene queries over
// Bullet's broad phase. Every hit is a child shape of an actor; the shape
// kind, the active groups and the group-mask test decide whether it counts.
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/physx/physx_shapes.h"
#include "platform/physx/scenequery.h"

namespace {

// Rays without a length end this far away.
const float kLongestRay = 1.0e6f;
// A sweep hit exactly at the end of the motion still counts.
const float kSweepEndSlack = 1.0e-4f;

btVector3 ToBt(const NxVec3& v) { return btVector3(v.x, v.y, v.z); }

// Both matrix types are filled row by row here and serve column vectors, so the elements keep
// their places and nothing is transposed.
btMatrix3x3 ToBt(const NxMat33& m) {
  return btMatrix3x3(m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0], m.m[2][1],
                     m.m[2][2]);
}

// A Bullet capsule lies along its Y axis: the basis turns Y onto p0-p1.
btTransform CapsulePose(const NxCapsule& capsule, float& height) {
  const btVector3 p0 = ToBt(capsule.p0);
  const btVector3 p1 = ToBt(capsule.p1);
  btVector3 axis = p1 - p0;
  // The height handed back is the length of the segment alone, without the round caps, which is
  // what btCapsuleShape expects next to the radius.
  height = axis.length();
  btTransform pose;
  pose.setIdentity();
  pose.setOrigin((p0 + p1) * 0.5f);
  // A segment of almost no length has no direction to normalise. The pose then keeps the identity
  // rotation, which suits a capsule that has shrunk to a ball.
  if (height > 1e-6f) {
    axis /= height;
    const btVector3 up(0, 1, 0);
    const btVector3 cross = up.cross(axis);
    const float sine = cross.length();
    if (sine > 1e-6f) {
      // With both vectors of unit length the cross product's length is the sine and the dot
      // product the cosine, so atan2 gives the full angle from 0 to pi. For p0 = (0,0,0) and p1 =
      // (2,0,0) the height is 2, the centre (1,0,0), the cross product (0,0,-1) and the angle 90
      // degrees, which turns Y onto X.
      pose.setRotation(btQuaternion(cross / sine, std::atan2(sine, up.dot(axis))));
    } else if (axis.y() < 0.0f) {
      // Straight down, the cross product vanishes and names no axis to turn about, so a half turn
      // about X is used. Straight up needs no turn and keeps the identity.
      pose.setRotation(btQuaternion(btVector3(1, 0, 0), SIMD_PI));
    }
  }
  return pose;
}

// What a query lets through: shape kind, active groups and the mask test.
struct QueryFilter {
  const NxScene* scene;
  NxShapesType shapesType;
  uint32_t groups;
  // Null means no mask test. The mask is only pointed at, so it has to outlive the query.
  const NxGroupsMask* mask;
  const NxActor* exclude = nullptr;  // with it, trigger shapes are skipped too

  bool Passes(const NxShape& shape) const {
    const NxActor& actor = shape.getActor();
    if (exclude && (&actor == exclude || (shape.getFlags() & NX_TRIGGER_ENABLE))) return false;
    // The kinds are single bits, 1 for static and 2 for dynamic, so one AND also serves
    // NX_ALL_SHAPES, which is 3.
    const uint32_t kind = actor.isDynamic() ? NX_DYNAMIC_SHAPES : NX_STATIC_SHAPES;
    if (!(kind & static_cast<uint32_t>(shapesType))) return false;
    // The groups are a bit set indexed by collision group: a shape in group 3 passes only if bit
    // 3, value 8, is set. The shift needs group numbers below 32.
    if (!(groups & (1u << shape.getGroup()))) return false;
    return !mask || scene->MaskPasses(shape.getGroupsMask(), *mask);
  }
  // Whether a body's shape (a compound's child at that index) can count:
  // the narrow phase is spared the bodies whose hits the filter would drop
  // (a controller's own capsule, which every one of its sweeps starts
  // inside, above all).
  bool PassesBody(const btCollisionObject* object, int child) const {
    // The body's user pointer leads back to its actor. A body without one belongs to no actor and
    // can never be a hit.
    const NxActor* actor = static_cast<const NxActor*>(object->getUserPointer());
    const NxShape* shape = actor ? NxShapeAt(*actor, child) : nullptr;
    return shape && Passes(*shape);
  }
};

// A compound's hits are cast child by child (ChildRayHits, ChildSweepHits),
// which put the child's index where Bullet keeps a part's triangle; any
// other body is its one shape.
NxShape* ShapeOfHit(const btCollisionObject* object, const btCollisionWorld::LocalShapeInfo* info) {
  const NxActor* actor = static_cast<const NxActor*>(object->getUserPointer());
  if (!actor) return nullptr;
  const bool compound = object->getCollisionShape()->isCompound();
  // For a compound the triangle index holds the child index put there by the forwarding callbacks.
  // For a single shape it may be a real triangle number, so it is ignored and index 0 is used.
  return NxShapeAt(*actor, compound && info ? info->m_triangleIndex : 0);
}

// Bullet names a compound's child by its index only while the child reports
// no part of its own: a mesh or height-field child reports its triangle
// instead. These hand one child's hits on with the child's index.
struct ChildRayHits : public btCollisionWorld::RayResultCallback {
  ChildRayHits(btCollisionWorld::RayResultCallback& to, int index) : outer(to), child(index) {
    // Bullet prunes against the callback it is given, so the forwarder starts with the outer
    // callback's limit and its ray flags.
    m_closestHitFraction = to.m_closestHitFraction;
    m_flags = to.m_flags;
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override {
    btCollisionWorld::LocalShapeInfo info;
    info.m_shapePart = -1;
    info.m_triangleIndex = child;
    // The local info replaces whatever part and triangle Bullet reported. It lives on this stack
    // frame, so the outer callback may read it during the call but must not keep the pointer.
    result.m_localShapeInfo = &info;
    const btScalar kept = outer.addSingleResult(result, normalInWorldSpace);
    // Bullet goes on testing this child against the forwarder's own limit, so any change the outer
    // callback makes to its limit has to be copied back.
    m_closestHitFraction = outer.m_closestHitFraction;
    return kept;
  }
  btCollisionWorld::RayResultCallback& outer;
  int child;
};

// The sweep counterpart of ChildRayHits. Copying the outer limit matters here because
// SweepCallback sets it slightly above 1, and compound children must get the same allowance at the
// end of the motion.
struct ChildSweepHits : public btCollisionWorld::ConvexResultCallback {
  ChildSweepHits(btCollisionWorld::ConvexResultCallback& to, int index) : outer(to), child(index) {
    m_closestHitFraction = to.m_closestHitFraction;
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
    btCollisionWorld::LocalShapeInfo info;
    info.m_shapePart = -1;
    info.m_triangleIndex = child;
    result.m_localShapeInfo = &info;
    const btScalar kept = outer.addSingleResult(result, normalInWorldSpace);
    m_closestHitFraction = outer.m_closestHitFraction;
    return kept;
  }
  btCollisionWorld::ConvexResultCallback& outer;
  int child;
};

// The child's world pose and wrapper, for a test against one child.
struct CompoundChild {
  // Members are initialised in the order they are declared, and the wrapper takes both the shape
  // and the world pose. It keeps a reference to the pose, so world must stay declared before wrap
  // and live as long as it does.
  CompoundChild(const btCollisionObject* object, int index)
      : shape(static_cast<const btCompoundShape*>(object->getCollisionShape())->getChildShape(index)),
        world(object->getWorldTransform() *
              static_cast<const btCompoundShape*>(object->getCollisionShape())->getChildTransform(index)),
        wrap(nullptr, shape, object, world, -1, index) {}
  const btCollisionShape* shape;
  btTransform world;
  btCollisionObjectWrapper wrap;
};

// Valid only for a body whose shape is a compound, because the cast is unchecked; callers test
// isCompound first.
int CompoundChildCount(const btCollisionObject* object) {
  return static_cast<const btCompoundShape*>(object->getCollisionShape())->getNumChildShapes();
}

// Gathers hits from one ray, either handing each to a report or stopping at the first that passes
// the filter. The closest-hit fraction is never lowered, so Bullet keeps offering hits behind
// those already seen, and they arrive in no promised order of distance.
struct RayCallback : public btCollisionWorld::RayResultCallback {
  QueryFilter filter;
  btVector3 from;
  btVector3 to;
  float length = 0.0f;
  NxUserRaycastReport* report = nullptr;  // null: stop at the first hit
  uint32_t hits = 0;
  bool stopped = false;

  // Compounds are cast at here, child by child; Bullet then skips them.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    // Once stopped, every further body is turned away here, since Bullet's walk through the broad
    // phase has no other notice that the cast is over.
    if (stopped || !RayResultCallback::needsCollision(proxy)) return false;
    const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (!object->getCollisionShape()->isCompound()) return filter.PassesBody(object, 0);
    // Bullet declares this method const, yet casting at the children records hits and may set
    // stopped, so the constness is cast away.
    RayCallback& self = const_cast<RayCallback&>(*this);
    const btTransform start(btQuaternion::getIdentity(), from);
    const btTransform end(btQuaternion::getIdentity(), to);
    for (int i = 0; i < CompoundChildCount(object) && !stopped; ++i) {
      if (!filter.PassesBody(object, i)) continue;
      CompoundChild child(object, i);
      ChildRayHits forward(self, i);
      btCollisionWorld::rayTestSingleInternal(start, end, &child.wrap, forward);
    }
    return false;
  }

  btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override {
    if (stopped) return 0;
    // The filter is applied again although needsCollision has already used it, so a hit counts
    // only if the very shape it resolves to passes.
    NxShape* shape = ShapeOfHit(result.m_collisionObject, result.m_localShapeInfo);
    if (!shape || !filter.Passes(*shape)) return m_closestHitFraction;
    ++hits;
    m_collisionObject = result.m_collisionObject;
    if (!report) {
      stopped = true;
      return 0;
    }
    NxRaycastHit hit;
    hit.shape = shape;
    // The fraction runs from 0 to 1 along the whole ray, so a hit at 0.25 of a ray of length 20 is
    // at distance 5. That is a true distance only while the ray's direction has unit length.
    hit.distance = result.m_hitFraction * length;
    hit.worldImpact = ToNx(from.lerp(to, result.m_hitFraction));
    const btVector3 normal = normalInWorldSpace
                                 ? result.m_hitNormalLocal
                                 : result.m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
    hit.worldNormal = ToNx(normal);
    // The report is called in the middle of Bullet's walk over the world, so an onHit must not add
    // or remove bodies.
    if (!report->onHit(hit)) {
      stopped = true;
      return 0;
    }
    // Returning the untouched limit lets a mesh go on to report its farther triangles, so one
    // shape may reach the report several times.
    return m_closestHitFraction;
  }
};

// Collects each shape touching a probe once.
struct OverlapCallback : public btCollisionWorld::ContactResultCallback {
  QueryFilter filter;
  const btCollisionObject* probe = nullptr;
  std::vector<NxShape*> found;

  btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                           const btCollisionObjectWrapper* wrap1, int, int) override {
    // A positive distance means the surfaces are still apart, as Bullet can also produce points
    // for near misses. Exactly touching, at distance 0, counts as an overlap.
    if (point.getDistance() > 0.0f) return 0;
    // Bullet may put the probe on either side of the pair, so the found shape is taken from
    // whichever wrapper is not the probe.
    const bool firstIsProbe = wrap0->getCollisionObject() == probe;
    NxShape* shape = NxShapeOfWrapper(firstIsProbe ? wrap1 : wrap0);
    if (!shape || !filter.Passes(*shape)) return 0;
    // One shape can yield many contact points, and this search keeps it to a single entry in the
    // order of first discovery.
    if (std::find(found.begin(), found.end(), shape) == found.end()) found.push_back(shape);
    return 0;
  }
};

struct SweepCallback : public btCollisionWorld::ConvexResultCallback {
  QueryFilter filter;
  std::vector<NxSweepQueryHit> hits;
  void* userData = nullptr;
  // The cast shape and both poses repeat what is given to convexSweepTest, because needsCollision
  // sweeps compound children itself. They must be set before the sweep starts and must match its
  // arguments.
  const btConvexShape* cast = nullptr;
  btTransform from;
  btTransform to;
  // Whether a shape the capsule already touches where it starts is left out.
  bool skipStartContacts = false;

  // Bullet drops a hit whose fraction is not below this limit, so a limit of exactly 1 would lose
  // a contact at the very end of the motion.
  SweepCallback() { m_closestHitFraction = 1.0f + kSweepEndSlack; }

  // Compounds are swept at here, child by child; Bullet then skips them.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    if (!ConvexResultCallback::needsCollision(proxy)) return false;
    const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (!object->getCollisionShape()->isCompound()) return filter.PassesBody(object, 0);
    // As with rays, the children's hits are stored in this object from inside a const method.
    SweepCallback& self = const_cast<SweepCallback&>(*this);
    for (int i = 0; i < CompoundChildCount(object); ++i) {
      if (!filter.PassesBody(object, i)) continue;
      CompoundChild child(object, i);
      ChildSweepHits forward(self, i);
      btCollisionWorld::objectQuerySingleInternal(cast, from, to, &child.wrap, forward, 0.0f);
    }
    return false;
  }

  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
    NxShape* shape = ShapeOfHit(result.m_hitCollisionObject, result.m_localShapeInfo);
    if (!shape || !filter.Passes(*shape)) return m_closestHitFraction;
    // Written as a negated comparison, so a fraction of zero, a negative one and a NaN are all
    // left out.
    if (skipStartContacts && !(result.m_hitFraction > 0.0f)) return m_closestHitFraction;
    NxSweepQueryHit hit;
    // The slack can let through a fraction such as 1.00005; the clamp keeps the reported t within
    // the motion.
    hit.t = std::min(result.m_hitFraction, 1.0f);
    hit.hitShape = shape;
    hit.userData = userData;
    hit.point = ToNx(result.m_hitPointLocal);
    const btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                                : result.m_hitCollisionObject->getWorldTransform().getBasis() *
                                                      result.m_hitNormalLocal;
    hit.normal = ToNx(normal);
    // A shape is met once, where the sweep first touches it: a mesh or
    // height field reports each triangle it touches.
    auto same = std::find_if(hits.begin(), hits.end(), [shape](const NxSweepQueryHit& h) { return h.hitShape == shape; });
    // Of triangles met at 0.6, 0.4 and 0.7, the entry starts at 0.6, is replaced at 0.4 and stays
    // there. On a tie the earlier report is kept.
    if (same == hits.end()) {
      hits.push_back(hit);
    } else if (hit.t < same->t) {
      *same = hit;
    }
    // The limit stays as it was, so shapes behind the nearest one are still collected. The callers
    // pick the closest afterwards if that is all they want.
    return m_closestHitFraction;
  }
};

// The array receives at most count shapes, while the return value and the report cover all of
// them. With count 2 and five shapes found, two are copied, the report gets five in one call and 5
// is returned. A caller can thus see that its array was too short. With nothing found the report
// is not called.
uint32_t HandOver(const std::vector<NxShape*>& found, uint32_t count, NxShape** shapes,
                  NxUserEntityReport<NxShape*>* report) {
  for (uint32_t i = 0; i < count && i < found.size() && shapes; ++i) shapes[i] = found[i];
  if (report && !found.empty()) report->onEvent(static_cast<uint32_t>(found.size()), const_cast<NxShape**>(found.data()));
  return static_cast<uint32_t>(found.size());
}

}  // namespace

btTransform NxToBullet(const NxMat34& pose) {
  return btTransform(ToBt(pose.M), ToBt(pose.t));
}

// The shape is newly allocated and passes to the caller, who has to delete it. The box takes the
// dimensions as half extents, and the capsule's height excludes its caps.
btCollisionShape* NxMakeQueryShape(const NxShape& shape) {
  switch (shape.getType()) {
    case NX_SHAPE_BOX: return new btBoxShape(ToBt(shape.getDimensions()));
    case NX_SHAPE_SPHERE: return new btSphereShape(shape.getRadius());
    case NX_SHAPE_CAPSULE: return new btCapsuleShape(shape.getRadius(), shape.getHeight());
    default: return nullptr;
  }
}

// Like the two getters after it, this returns false for another kind of shape and then leaves the
// output untouched.
bool NxShape::getWorldSphere(NxSphere& sphere) const {
  if (m_type != NX_SHAPE_SPHERE) return false;
  sphere.center = getGlobalPose().t;
  sphere.radius = m_radius;
  return true;
}

bool NxShape::getWorldOBB(NxBox& box) const {
  if (m_type != NX_SHAPE_BOX) return false;
  const NxMat34 pose = getGlobalPose();
  box.center = pose.t;
  box.rot = pose.M;
  box.extents = m_dimensions;
  return true;
}

bool NxShape::getWorldCapsule(NxCapsule& capsule) const {
  if (m_type != NX_SHAPE_CAPSULE) return false;
  const NxMat34 pose = getGlobalPose();
  // The shape's Y axis is column 1 of the rotation.
  const float half = m_height * 0.5f;
  // An upright capsule of height 2 centred at (0,5,0) has half = 1 and gives p0 = (0,4,0) and p1 =
  // (0,6,0). The radius is not part of the segment, so the caps reach beyond both ends.
  const NxVec3 axis(pose.M.m[0][1] * half, pose.M.m[1][1] * half, pose.M.m[2][1] * half);
  capsule.p0 = NxVec3(pose.t.x - axis.x, pose.t.y - axis.y, pose.t.z - axis.z);
  capsule.p1 = NxVec3(pose.t.x + axis.x, pose.t.y + axis.y, pose.t.z + axis.z);
  capsule.radius = m_radius;
  return true;
}

// Returns the number of hits passed to the report, including the one on which it ended the cast.
// The unnamed argument is not used.
uint32_t NxScene::raycastAllShapes(const NxRay& ray, NxUserRaycastReport& report, NxShapesType shapesType,
                                   uint32_t groups, float maxDist, uint32_t, const NxGroupsMask* groupsMask) {
  RayCallback callback;
  callback.filter = {this, shapesType, groups, groupsMask, nullptr};
  callback.length = std::min(maxDist, kLongestRay);
  callback.from = ToBt(ray.orig);
  callback.to = callback.from + ToBt(ray.dir) * callback.length;
  callback.report = &report;
  // A length of zero or less casts nothing and returns 0 without calling the report.
  if (callback.length > 0.0f) GetBulletWorld()->rayTest(callback.from, callback.to, callback);
  return callback.hits;
}

// With no report set the callback stops at the first shape that passes, so the answer is only
// whether something is hit, not what is nearest.
bool NxScene::raycastAnyShape(const NxRay& ray, NxShapesType shapesType, uint32_t groups, float maxDist,
                              const NxGroupsMask* groupsMask) {
  RayCallback callback;
  callback.filter = {this, shapesType, groups, groupsMask, nullptr};
  callback.length = std::min(maxDist, kLongestRay);
  callback.from = ToBt(ray.orig);
  callback.to = callback.from + ToBt(ray.dir) * callback.length;
  // A zero direction has no ray to cast.
  if (callback.from.distance2(callback.to) <= 0.0f) return false;
  GetBulletWorld()->rayTest(callback.from, callback.to, callback);
  return callback.hits > 0;
}

namespace {

// Shared by the overlap tests. It takes ownership of the probe shape and deletes it once Bullet is
// done. The probe body is never added to the world, so it needs no removal. The caller's report
// runs only after contactTest has returned, unlike a ray report.
uint32_t Overlap(NxScene& scene, btCollisionShape* probeShape, const btTransform& pose, const QueryFilter& filter,
                 uint32_t count, NxShape** shapes, NxUserEntityReport<NxShape*>* report) {
  btCollisionObject probe;
  probe.setCollisionShape(probeShape);
  probe.setWorldTransform(pose);
  OverlapCallback callback;
  callback.filter = filter;
  callback.probe = &probe;
  scene.GetBulletWorld()->contactTest(&probe, callback);
  delete probeShape;
  return HandOver(callback.found, count, shapes, report);
}

}  // namespace

uint32_t NxScene::overlapSphereShapes(const NxSphere& sphere, NxShapesType shapesType, uint32_t count,
                                      NxShape** shapes, NxUserEntityReport<NxShape*>* report, uint32_t activeGroups,
                                      const NxGroupsMask* groupsMask, bool) {
  // The negated test also refuses a NaN radius, and it comes before the probe shape is allocated,
  // so returning here leaks nothing.
  if (!(sphere.radius > 0.0f)) return 0;
  btTransform pose(btQuaternion::getIdentity(), ToBt(sphere.center));
  return Overlap(*this, new btSphereShape(sphere.radius), pose, {this, shapesType, activeGroups, groupsMask, nullptr}, count,
                 shapes, report);
}

uint32_t NxScene::overlapAABBShapes(const NxBounds3& bounds, NxShapesType shapesType, uint32_t count,
                                    NxShape** shapes, NxUserEntityReport<NxShape*>* report, uint32_t activeGroups,
                                    const NxGroupsMask* groupsMask, bool) {
  // Bullet boxes are given by half extents about a centre: bounds from (0,0,0) to (4,2,2) become
  // half extents (2,1,1) at (2,1,1). Bounds that are flat or inverted on any axis find nothing.
  const btVector3 half = (ToBt(bounds.max) - ToBt(bounds.min)) * 0.5f;
  if (!(half.x() > 0.0f && half.y() > 0.0f && half.z() > 0.0f)) return 0;
  btTransform pose(btQuaternion::getIdentity(), (ToBt(bounds.max) + ToBt(bounds.min)) * 0.5f);
  return Overlap(*this, new btBoxShape(half), pose, {this, shapesType, activeGroups, groupsMask, nullptr}, count, shapes,
                 report);
}

uint32_t NxScene::overlapOBBShapes(const NxBox& box, NxShapesType shapesType, uint32_t count, NxShape** shapes,
                                   NxUserEntityReport<NxShape*>* report, uint32_t activeGroups,
                                   const NxGroupsMask* groupsMask, bool) {
  if (!(box.extents.x > 0.0f && box.extents.y > 0.0f && box.extents.z > 0.0f)) return 0;
  btTransform pose(ToBt(box.rot), ToBt(box.center));
  return Overlap(*this, new btBoxShape(ToBt(box.extents)), pose, {this, shapesType, activeGroups, groupsMask, nullptr}, count,
                 shapes, report);
}

uint32_t NxScene::overlapCapsuleShapes(const NxCapsule& capsule, NxShapesType shapesType, uint32_t count,
                                       NxShape** shapes, NxUserEntityReport<NxShape*>* report, uint32_t activeGroups,
                                       const NxGroupsMask* groupsMask, bool) {
  if (!(capsule.radius > 0.0f)) return 0;
  float height = 0.0f;
  // Fills in height, which the probe shape below needs, so the pose has to be computed first.
  // Equal end points give height 0 and the test becomes that of a ball.
  const btTransform pose = CapsulePose(capsule, height);
  return Overlap(*this, new btCapsuleShape(capsule.radius, height), pose,
                 {this, shapesType, activeGroups, groupsMask, nullptr}, count, shapes, report);
}

uint32_t NxScene::linearCapsuleSweep(const NxCapsule& capsule, const NxVec3& motion, uint32_t flags, void* userData,
                                     uint32_t count, NxSweepQueryHit* shapes,
                                     NxUserEntityReport<NxSweepQueryHit>* report, uint32_t activeGroups,
                                     const NxGroupsMask* groupsMask) {
  // The two sweep bits have the same values as the NxShapesType kinds, which is what allows the
  // cast below. Statics with all hits is 1 + 8 = 9, and masking leaves 1, NX_STATIC_SHAPES. With
  // neither kind asked for, nothing can be hit.
  const uint32_t kinds = flags & (NX_SF_STATICS | NX_SF_DYNAMICS);
  if (!kinds || !(capsule.radius > 0.0f)) return 0;
  const btVector3 delta = ToBt(motion);
  if (delta.length2() <= 0.0f) return 0;
  float height = 0.0f;
  const btTransform from = CapsulePose(capsule, height);
  btTransform to = from;
  to.setOrigin(from.getOrigin() + delta);
  // Bullet and the callback both only point at the shape, so a local that outlives the sweep is
  // enough.
  btCapsuleShape shape(capsule.radius, height);
  SweepCallback callback;
  callback.filter = {this, static_cast<NxShapesType>(kinds), activeGroups, groupsMask, nullptr};
  callback.userData = userData;
  callback.cast = &shape;
  callback.from = from;
  callback.to = to;
  // Shapes touched at the start would otherwise come back with t = 0 and win the search for the
  // closest hit.
  callback.skipStartContacts = true;
  GetBulletWorld()->convexSweepTest(&shape, from, to, callback);
  std::vector<NxSweepQueryHit>& hits = callback.hits;
  if (!(flags & NX_SF_ALL_HITS)) {
    if (hits.empty()) return 0;
    auto closest = std::min_element(hits.begin(), hits.end(),
                                    [](const NxSweepQueryHit& a, const NxSweepQueryHit& b) { return a.t < b.t; });
    if (count > 0 && shapes) shapes[0] = *closest;
    if (report) report->onEvent(1, &*closest);
    return 1;
  }
  // All hits are handed on in the order they were found, not sorted by t. As with overlaps, the
  // returned total may exceed the number copied.
  for (uint32_t i = 0; i < count && i < hits.size() && shapes; ++i) shapes[i] = hits[i];
  if (report && !hits.empty()) report->onEvent(static_cast<uint32_t>(hits.size()), hits.data());
  return static_cast<uint32_t>(hits.size());
}

namespace {

// Keeps the closest ray hit.
class ClosestRay : public NxUserRaycastReport {
public:
  // Hits arrive in no fixed order, so the cast must run to its end: returning true each time keeps
  // it going. The best hit means something only once found is set.
  bool onHit(const NxRaycastHit& hit) override {
    if (!found || hit.distance < best.distance) best = hit;
    found = true;
    return true;
  }
  bool found = false;
  NxRaycastHit best;
};

}  // namespace

// Looks at static and dynamic shapes alike and keeps skipStartContacts off, so a shape already
// touched at the start can be returned with t = 0. The output hit is written only when the result
// is true.
bool NxSweepCapsuleClosest(NxScene& scene, const NxCapsule& capsule, const NxVec3& motion, uint32_t groups,
                           const NxGroupsMask* mask, const NxActor* exclude, NxSweepQueryHit& hit) {
  const btVector3 delta = ToBt(motion);
  if (delta.length2() <= 0.0f) return false;
  float height = 0.0f;
  const btTransform from = CapsulePose(capsule, height);
  btTransform to = from;
  to.setOrigin(from.getOrigin() + delta);
  btCapsuleShape shape(capsule.radius, height);
  SweepCallback callback;
  callback.filter = {&scene, NX_ALL_SHAPES, groups, mask, exclude};
  callback.cast = &shape;
  callback.from = from;
  callback.to = to;
  scene.GetBulletWorld()->convexSweepTest(&shape, from, to, callback);
  if (callback.hits.empty()) return false;
  hit = *std::min_element(callback.hits.begin(), callback.hits.end(),
                          [](const NxSweepQueryHit& a, const NxSweepQueryHit& b) { return a.t < b.t; });
  return true;
}

bool NxRaycastClosest(NxScene& scene, const NxRay& ray, float length, uint32_t groups, const NxGroupsMask* mask,
                      const NxActor* exclude, NxRaycastHit& hit) {
  RayCallback callback;
  callback.filter = {&scene, NX_ALL_SHAPES, groups, mask, exclude};
  // The length is taken as given, without the cap the scene's ray casts apply, so the caller must
  // pass a finite one.
  callback.length = length;
  callback.from = ToBt(ray.orig);
  callback.to = callback.from + ToBt(ray.dir) * length;
  ClosestRay closest;
  callback.report = &closest;
  if (length > 0.0f) scene.GetBulletWorld()->rayTest(callback.from, callback.to, callback);
  if (closest.found) hit = closest.best;
  return closest.found;
}

// ---------------------------------------------------------------- scene queries

NxSceneQuery* NxScene::createSceneQuery(const NxSceneQueryDesc& desc) {
  // Run uses the report without checking it, so a query without one must never come into being.
  if (!desc.report) {
    Report(NXE_INVALID_PARAMETER, "NxScene::createSceneQuery: a scene query needs a report");
    return nullptr;
  }
  NxSceneQuery* query = new NxSceneQuery(this, desc);
  // The scene keeps the query in this list until releaseSceneQuery deletes it; callers must not
  // delete it themselves.
  m_queries.push_back(query);
  return query;
}

bool NxScene::releaseSceneQuery(NxSceneQuery& query) {
  auto found = std::find(m_queries.begin(), m_queries.end(), &query);
  // Only a query on this scene's own list is deleted; one belonging to another scene is left alone
  // and gives false. After true the caller's reference is dead.
  if (found == m_queries.end()) return false;
  m_queries.erase(found);
  delete &query;
  return true;
}

void NxScene::RunPendingQueries() {
  // Runs what execute left pending. The loop uses an index and reads the size anew each time, so a
  // report that creates a query during Run, and makes the vector reallocate, does not upset it.
  for (size_t i = 0; i < m_queries.size(); ++i) {
    if (m_queries[i]->m_pending) m_queries[i]->Run();
  }
}

NxSceneQuery::Entry& NxSceneQuery::Queue(Kind kind, NxShapesType shapesType, uint32_t activeGroups,
                                         const NxGroupsMask* groupsMask, void* userData) {
  Entry entry = Entry();
  entry.kind = kind;
  entry.shapesType = shapesType;
  entry.activeGroups = activeGroups;
  // The mask is copied into the entry, so the caller's need not live until the query runs. The
  // flag remembers whether there was one, since a missing mask means no mask test.
  entry.hasMask = groupsMask != nullptr;
  if (groupsMask) entry.mask = *groupsMask;
  entry.userData = userData;
  m_queued.push_back(entry);
  // The reference lasts only until the next push, which may move the entries, so callers fill in
  // the geometry at once.
  return m_queued.back();
}

void NxSceneQuery::overlapSphereShapes(const NxSphere& sphere, NxShapesType shapesType, uint32_t activeGroups,
                                       const NxGroupsMask* groupsMask, void* userData) {
  Queue(kSphere, shapesType, activeGroups, groupsMask, userData).sphere = sphere;
}

void NxSceneQuery::overlapOBBShapes(const NxBox& box, NxShapesType shapesType, uint32_t activeGroups,
                                    const NxGroupsMask* groupsMask, void* userData) {
  Queue(kBox, shapesType, activeGroups, groupsMask, userData).box = box;
}

void NxSceneQuery::overlapCapsuleShapes(const NxCapsule& capsule, NxShapesType shapesType, uint32_t activeGroups,
                                        const NxGroupsMask* groupsMask, void* userData) {
  Queue(kCapsule, shapesType, activeGroups, groupsMask, userData).capsule = capsule;
}

void NxSceneQuery::linearCapsuleSweep(const NxCapsule& capsule, const NxVec3& motion, uint32_t flags, void* userData,
                                      uint32_t activeGroups, const NxGroupsMask* groupsMask) {
  // The shape kind stored here is not read for a sweep; the kinds come from the sweep flags when
  // Run passes them on.
  Entry& entry = Queue(kSweep, NX_ALL_SHAPES, activeGroups, groupsMask, userData);
  entry.capsule = capsule;
  entry.motion = motion;
  entry.flags = flags;
}

void NxSceneQuery::execute() {
  m_pending = true;
  // A synchronous query delivers its results before this returns. An asynchronous one does so too
  // when no simulation is in progress; otherwise it stays pending for RunPendingQueries or a
  // blocking finish.
  if (m_desc.executeMode == NX_SQE_SYNCHRONOUS || !m_scene->IsSimulating()) Run();
}

// Does not wait for a running simulation: while the scene simulates, a pending query stays pending
// and the result is false even with block set. A query that was never executed counts as finished.
bool NxSceneQuery::finish(bool block) {
  if (m_pending && block && !m_scene->IsSimulating()) Run();
  return !m_pending;
}

namespace {

// Hands the shapes of one queued overlap to the report.
class ShapeCollector : public NxUserEntityReport<NxShape*> {
public:
  bool onEvent(uint32_t count, NxShape** entities) override {
    // The array belongs to the overlap call and is gone when that returns, so the pointers are
    // copied out.
    shapes.insert(shapes.end(), entities, entities + count);
    return true;
  }
  std::vector<NxShape*> shapes;
};

class SweepCollector : public NxUserEntityReport<NxSweepQueryHit> {
public:
  bool onEvent(uint32_t count, NxSweepQueryHit* entities) override {
    hits.insert(hits.end(), entities, entities + count);
    return true;
  }
  std::vector<NxSweepQueryHit> hits;
};

}  // namespace

void NxSceneQuery::Run() {
  std::vector<Entry> entries;
  // Taking the entries out first lets a report queue new work on the same query without disturbing
  // this loop. Such work waits for the next execute.
  entries.swap(m_queued);
  // Cleared before any report runs, so finish called from inside one already says true, and an
  // execute made there is not wiped out afterwards.
  m_pending = false;
  NxSceneQueryReport& report = *m_desc.report;
  for (Entry& entry : entries) {
    const NxGroupsMask* mask = entry.hasMask ? &entry.mask : nullptr;
    NxQueryReportResult result = NX_SQR_CONTINUE;
    if (entry.kind == kSweep) {
      SweepCollector hits;
      // No array is passed, so the collector receives every hit regardless of count. Without
      // NX_SF_ALL_HITS that is the closest one at most.
      m_scene->linearCapsuleSweep(entry.capsule, entry.motion, entry.flags, entry.userData, 0, nullptr, &hits,
                                  entry.activeGroups, mask);
      // The report hears of each entry that is run, even with a count of 0, because the collector
      // simply stays empty when nothing is hit.
      result = report.onSweepQuery(entry.userData, static_cast<uint32_t>(hits.hits.size()), hits.hits.data());
    } else {
      ShapeCollector shapes;
      if (entry.kind == kSphere) {
        m_scene->overlapSphereShapes(entry.sphere, entry.shapesType, 0, nullptr, &shapes, entry.activeGroups, mask);
      } else if (entry.kind == kBox) {
        m_scene->overlapOBBShapes(entry.box, entry.shapesType, 0, nullptr, &shapes, entry.activeGroups, mask);
      } else {
        m_scene->overlapCapsuleShapes(entry.capsule, entry.shapesType, 0, nullptr, &shapes, entry.activeGroups,
                                      mask);
      }
      result = report.onShapeQuery(entry.userData, static_cast<uint32_t>(shapes.shapes.size()),
                                   shapes.shapes.data());
    }
    // The remaining entries have already left the queue, so they are dropped: if the first of
    // three aborts all, the other two never run. NX_SQR_ABORT_QUERY acts like continue here, since
    // an entry's results are delivered in a single call.
    if (result == NX_SQR_ABORT_ALL_QUERIES) break;
  }
}
