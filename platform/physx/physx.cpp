/*
 * Runs a PhysX-style rigid-body scene on a Bullet world. createActor builds one Bullet body per
 * actor, placed at the centre of mass, and user pointers on bodies and shapes lead Bullet's
 * callbacks back to the layer's objects for filtering and materials. simulate splits the elapsed
 * time into steps, runs them before it returns and collects the actors that moved; fetchResults
 * then publishes that list and delivers reports, joint breaks, cloth results and queries. The
 * single SDK, its allocator and Bullet's global callbacks are process-wide state, and the hooks
 * outlast the SDK while Bullet blocks are live.
 */
#include "platform/physx/physx.h"

#include "platform/physx/meshshapes.h"
#include "platform/physx/physx_shapes.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <LinearMath/btAlignedAllocator.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#ifdef BT_USE_DOUBLE_PRECISION
#error "the layer is built on single-precision Bullet (pkg-config bullet)"
#endif

namespace {

// A mode outside the enum falls through to the average.
float CombineMaterialValue(NxCombineMode mode, float a, float b) {
  switch (mode) {
    case NX_CM_MIN:
      return a < b ? a : b;
    case NX_CM_MULTIPLY:
      return a * b;
    case NX_CM_MAX:
      return a > b ? a : b;
    case NX_CM_AVERAGE:
    default:
      return 0.5f * (a + b);
  }
}

// The mode with the greater enum value decides for both materials, so the order of the two does
// not matter.
NxCombineMode HigherCombineMode(NxCombineMode a, NxCombineMode b) { return a > b ? a : b; }

}  // namespace

// Friction and restitution pick their modes separately, so one may be multiplied while the other
// is averaged. Only the dynamic friction goes in, as a Bullet contact point has one combined
// sliding friction.
void NxCombineMaterials(const NxMaterial& a, const NxMaterial& b, float* friction, float* restitution) {
  *friction = CombineMaterialValue(HigherCombineMode(a.getFrictionCombineMode(), b.getFrictionCombineMode()),
                                   a.getDynamicFriction(), b.getDynamicFriction());
  *restitution = CombineMaterialValue(HigherCombineMode(a.getRestitutionCombineMode(), b.getRestitutionCombineMode()),
                                      a.getRestitution(), b.getRestitution());
}

namespace {

// At most one SDK exists at a time; NxCreatePhysicsSDK refuses a second while this is set.
NxPhysicsSDK* g_sdk = nullptr;
// Stays set after the SDK is released if Bullet blocks are still out, because HookFree must return
// them to the allocator they came from.
NxUserAllocator* g_allocator = nullptr;
// Atomic because allocations and frees may come from several threads.
std::atomic<int64_t> g_liveBlocks{0};
// Passed to the user allocator with each allocation of this thread; NxSetThreadMemoryType changes
// it for the calling thread alone.
thread_local int t_memoryType = NX_MEMORY_PERSISTENT;

// Pipeline callbacks that were in place before the SDK set ours.
btShapePairCallback g_previousChildPair = nullptr;
btShapePairCallback g_previousCompoundPair = nullptr;
ContactAddedCallback g_previousContactAdded = nullptr;
bool g_hooksInstalled = false;

// A fixed step count may come out just under the integer through rounding
// (step x n / step); a thousandth of a step counts as a whole one.
const float kStepCountTolerance = 1e-3f;
// Moved actors whose poses one scheduler task converts.
const int kPosesPerTask = 64;

// A failed allocation is not counted, since no matching free will follow.
void* HookAlloc(size_t size) {
  void* block = g_allocator->malloc(size, t_memoryType);
  if (block) g_liveBlocks.fetch_add(1);
  return block;
}

void HookFree(void* block) {
  if (!block) return;
  g_allocator->free(block);
  g_liveBlocks.fetch_sub(1);
}

// Null for a compound as well: createActor sets the user pointer on the child shapes and not on
// the compound.
const NxShape* ShapeOf(const btCollisionShape* shape) {
  return shape ? static_cast<const NxShape*>(shape->getUserPointer()) : nullptr;
}

// Child shape pairs of compound bodies: the layer's shapes carry their
// NxShape; shapes of other users pass.
bool ChildPairAllowed(const btCollisionShape* a, const btCollisionShape* b) {
  const NxShape* shapeA = ShapeOf(a);
  const NxShape* shapeB = ShapeOf(b);
  // A pair passes if either side has no NxShape, because the layer has no groups or masks to judge
  // it by.
  if (!shapeA || !shapeB) return true;
  return shapeA->getActor().getScene().ShapesCollide(*shapeA, *shapeB);
}

// Every new contact point: the two shapes' child indices (Bullet numbers a
// mesh or height-field shape's points by triangle) and their materials
// combined.
bool CombineMaterials(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                      const btCollisionObjectWrapper* wrap1, int, int) {
  const NxShape* shape0 = NxShapeOfWrapper(wrap0);
  const NxShape* shape1 = NxShapeOfWrapper(wrap1);
  // Points that involve a shape from outside the layer keep the values Bullet combined itself.
  if (!shape0 || !shape1) return false;
  point.m_index0 = NxChildIndexOf(*shape0);
  point.m_index1 = NxChildIndexOf(*shape1);
  NxScene& scene = shape0->getActor().getScene();
  const NxMaterial* m0 = scene.getMaterialFromIndex(shape0->getMaterial());
  const NxMaterial* m1 = scene.getMaterialFromIndex(shape1->getMaterial());
  // A shape keeps its material index after the material is released. Index 0 is made with the
  // scene and cannot be released, so both pointers are set from here on.
  if (!m0) m0 = scene.getMaterialFromIndex(0);
  if (!m1) m1 = scene.getMaterialFromIndex(0);
  float friction = 0.0f, restitution = 0.0f;
  NxCombineMaterials(*m0, *m1, &friction, &restitution);
  point.m_combinedFriction = friction;
  point.m_combinedRestitution = restitution;
  return true;
}

// Can run again while the hooks are still in, when an SDK was released with live blocks and a new
// one is created with the same allocator. The callbacks are then not saved a second time;
// otherwise ours would be recorded as the previous ones and RemoveHooks would put them back.
void InstallHooks(NxUserAllocator* allocator) {
  g_allocator = allocator;
  btAlignedAllocSetCustom(HookAlloc, HookFree);
  if (g_hooksInstalled) return;
  g_previousChildPair = gCompoundChildShapePairCallback;
  g_previousCompoundPair = gCompoundCompoundChildShapePairCallback;
  g_previousContactAdded = gContactAddedCallback;
  gCompoundChildShapePairCallback = ChildPairAllowed;
  gCompoundCompoundChildShapePairCallback = ChildPairAllowed;
  gContactAddedCallback = CombineMaterials;
  g_hooksInstalled = true;
}

// Call only with no live blocks: once the custom functions are gone, Bullet would free such a
// block with its default allocator.
void RemoveHooks() {
  btAlignedAllocSetCustom(nullptr, nullptr);
  g_allocator = nullptr;
  gCompoundChildShapePairCallback = g_previousChildPair;
  gCompoundCompoundChildShapePairCallback = g_previousCompoundPair;
  gContactAddedCallback = g_previousContactAdded;
  g_hooksInstalled = false;
}

// Both sides take the matrix row by row, so no transpose is needed.
btTransform ToBullet(const NxMat34& pose) {
  const float(&m)[3][3] = pose.M.m;
  btMatrix3x3 basis(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
  return btTransform(basis, btVector3(pose.t.x, pose.t.y, pose.t.z));
}

NxMat34 FromBullet(const btTransform& transform) {
  NxMat34 pose;
  const btMatrix3x3& basis = transform.getBasis();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) pose.M.m[r][c] = basis[r][c];
  }
  const btVector3& origin = transform.getOrigin();
  pose.t = NxVec3(origin.x(), origin.y(), origin.z());
  return pose;
}

btVector3 ToBullet(const NxVec3& v) { return btVector3(v.x, v.y, v.z); }
NxVec3 FromBullet(const btVector3& v) { return NxVec3(v.x(), v.y(), v.z()); }

// Works on one word. SWAP_AND is a plain AND here because the four-word overload has already
// exchanged the words. NAND of 0xF and 0x3 gives 0xFFFFFFFC.
uint32_t ApplyOp(uint32_t a, uint32_t b, NxFilterOp op) {
  switch (op) {
    case NX_FILTEROP_AND: return a & b;
    case NX_FILTEROP_OR: return a | b;
    case NX_FILTEROP_XOR: return a ^ b;
    case NX_FILTEROP_NAND: return ~(a & b);
    case NX_FILTEROP_NOR: return ~(a | b);
    case NX_FILTEROP_NXOR: return ~(a ^ b);
    case NX_FILTEROP_SWAP_AND: return a & b;
  }
  return a & b;
}

// One filter operation over four words. SWAP_AND pairs word 0 with word 2 and
// word 1 with word 3 of the second operand.
NxGroupsMask ApplyOp(const NxGroupsMask& a, const NxGroupsMask& b, NxFilterOp op) {
  NxGroupsMask other = b;
  // With a = {1, 0, 0, 0} and b = {0, 0, 1, 0}, the swap turns b into {1, 0, 0, 0} and the result
  // has bit 0 of word 0 set; a plain AND would give zero.
  if (op == NX_FILTEROP_SWAP_AND) other = {b.bits2, b.bits3, b.bits0, b.bits1};
  return {ApplyOp(a.bits0, other.bits0, op), ApplyOp(a.bits1, other.bits1, op), ApplyOp(a.bits2, other.bits2, op),
          ApplyOp(a.bits3, other.bits3, op)};
}

// The tolerances absorb rounding from the centre-of-mass division, so that a lone unrotated shape
// still counts as sitting in the body frame. The squared limit 1e-12 stands for a distance of
// 1e-6.
bool IsIdentity(const btTransform& transform) {
  if (transform.getOrigin().length2() > 1e-12f) return false;
  const btMatrix3x3& basis = transform.getBasis();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (std::fabs(basis[r][c] - (r == c ? 1.0f : 0.0f)) > 1e-6f) return false;
    }
  }
  return true;
}

// A range test, so it depends on AND being the lowest and SWAP_AND the highest enum value.
bool ValidFilterOp(NxFilterOp op) { return op >= NX_FILTEROP_AND && op <= NX_FILTEROP_SWAP_AND; }

// Shape volume for the mass from density.
float ShapeVolume(const NxShapeDesc& desc) {
  const float pi = 3.14159265f;
  switch (desc.type) {
    case NX_SHAPE_BOX: {
      // Dimensions are half extents, hence the factor 8: halves of 0.5 give a volume of 1.
      const NxVec3& d = static_cast<const NxBoxShapeDesc&>(desc).dimensions;
      return 8.0f * d.x * d.y * d.z;
    }
    case NX_SHAPE_SPHERE: {
      const float r = static_cast<const NxSphereShapeDesc&>(desc).radius;
      return 4.0f / 3.0f * pi * r * r * r;
    }
    case NX_SHAPE_CAPSULE: {
      const NxCapsuleShapeDesc& capsule = static_cast<const NxCapsuleShapeDesc&>(desc);
      const float r = capsule.radius;
      // The height covers the cylinder alone, without the two caps. Radius 0.5 and height 1 give
      // about 0.785 + 0.524 = 1.309.
      return pi * r * r * capsule.height + 4.0f / 3.0f * pi * r * r * r;
    }
    default: return NxMeshShapes::Volume(desc);
  }
}

// The group must be below 32 because it indexes the scene's 32 x 32 tables without a further
// check. The sizes are tested so that NaN fails too. A capsule may have height 0 but not radius 0.
bool ValidShapeDesc(const NxShapeDesc& desc, bool dynamicActor) {
  if (desc.group >= 32) return false;
  switch (desc.type) {
    case NX_SHAPE_BOX: {
      const NxVec3& d = static_cast<const NxBoxShapeDesc&>(desc).dimensions;
      return d.x > 0.0f && d.y > 0.0f && d.z > 0.0f;
    }
    case NX_SHAPE_SPHERE: return static_cast<const NxSphereShapeDesc&>(desc).radius > 0.0f;
    case NX_SHAPE_CAPSULE: {
      const NxCapsuleShapeDesc& capsule = static_cast<const NxCapsuleShapeDesc&>(desc);
      return capsule.radius > 0.0f && capsule.height >= 0.0f;
    }
    default: return NxMeshShapes::IsValid(desc, dynamicActor);
  }
}

// The dispatcher tests actor pair flags before any narrow phase work.
class FilteringDispatcher : public btCollisionDispatcher {
public:
  explicit FilteringDispatcher(btCollisionConfiguration* configuration) : btCollisionDispatcher(configuration) {}
  // Bullet asks this for a pair of bodies before it runs their collision algorithm, so a refusal
  // here saves the narrow phase work.
  bool needsCollision(const btCollisionObject* body0, const btCollisionObject* body1) override;
};

}  // namespace

NxMat33::NxMat33() {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
  }
}

NxActorDesc::NxActorDesc() {}

// ---------------------------------------------------------------- internals

struct NxShape::Impl {
  // Owned by the shape; ApplyResize replaces it and the destructor deletes it.
  btCollisionShape* shape = nullptr;
};

// One entry of an actor's list. Both actors of a pair hold an entry for each other, and flags of 0
// are stored as no entry.
struct PairFlag {
  NxActor* other;
  uint32_t flags;
};

struct NxActor::Impl {
  btRigidBody* body = nullptr;
  // Null when a single shape lies exactly in the body frame; the body then uses that shape
  // directly. Children have the same order as the actor's shapes, which ApplyResize relies on.
  btCompoundShape* compound = nullptr;
  btTransform massLocal;  // centre of mass in the actor frame (translation only)
  btVector3 inertia;      // about the centre of mass, for the current mass
  // The mass the actor has when dynamic. It is kept while the actor is kinematic, although Bullet
  // then sees 0.
  float mass = 0.0f;
  // Set where the pose may have changed, and cleared when CollectMovedActors lists the actor.
  bool moved = false;
  bool hasKinematicTarget = false;
  // Already in the body frame, with the centre of mass applied; only meaningful while the flag
  // above is set.
  btTransform kinematicTarget;
  std::vector<PairFlag> pairFlags;

  // Bullet's transform is that of the centre of mass, so its offset is taken off again. With the
  // centre at (0, 1, 0) and an unrotated body at (5, 3, 0), the actor is at (5, 2, 0).
  btTransform ActorPose() const { return body->getWorldTransform() * massLocal.inverse(); }
  uint32_t PairFlagsWith(const NxActor* other) const {
    for (const PairFlag& entry : pairFlags) {
      if (entry.other == other) return entry.flags;
    }
    return 0;
  }
  // Keeps at most one entry per other actor: flags of 0 erase it, other values overwrite it or add
  // one.
  void SetPairFlags(NxActor* other, uint32_t flags) {
    for (size_t i = 0; i < pairFlags.size(); ++i) {
      if (pairFlags[i].other != other) continue;
      if (flags == 0) {
        pairFlags.erase(pairFlags.begin() + static_cast<long>(i));
      } else {
        pairFlags[i].flags = flags;
      }
      return;
    }
    if (flags != 0) pairFlags.push_back({other, flags});
  }
};

// Converts the poses of a range of moved actors; run by the user scheduler.
class PoseTask : public NxTask {
public:
  // Points into the scene's pending list, which must not grow or shrink until the task has run.
  // Each task writes only its own slice, so tasks can run side by side.
  NxActiveTransform* entries = nullptr;
  int count = 0;
  void execute() override {
    for (int i = 0; i < count; ++i) {
      NxActor* actor = entries[i].actor;
      entries[i].actor2World = actor->getGlobalPose();
    }
  }
};

struct NxScene::Impl {
  btSoftBodyRigidBodyCollisionConfiguration* configuration = nullptr;
  FilteringDispatcher* dispatcher = nullptr;
  btBroadphaseInterface* broadphase = nullptr;
  btSequentialImpulseConstraintSolver* solver = nullptr;
  btSoftRigidDynamicsWorld* world = nullptr;
  std::vector<NxActor*> actors;
  // A material's place here is its index, so entries are never shifted; a released one leaves a
  // null that createMaterial fills again.
  std::vector<NxMaterial*> materials;  // by index; null: free
  // Filled by simulate and swapped into the published list by fetchResults, so callers keep seeing
  // the old results until they fetch.
  std::vector<NxActiveTransform> pending;
  std::vector<NxActiveTransform> published;
  // Kept between calls, as the scheduler works with pointers to these elements until
  // waitTasksComplete returns.
  std::vector<PoseTask> tasks;
};

namespace {

// Decides at body level: Bullet's own test first, then the pair flags, then the shape filter.
// Bodies without an actor pass, because they belong to other users of the world.
bool FilteringDispatcher::needsCollision(const btCollisionObject* body0, const btCollisionObject* body1) {
  if (!btCollisionDispatcher::needsCollision(body0, body1)) return false;
  const NxActor* actor0 = static_cast<const NxActor*>(body0->getUserPointer());
  const NxActor* actor1 = static_cast<const NxActor*>(body1->getUserPointer());
  if (!actor0 || !actor1) return true;
  NxScene& scene = actor0->getScene();
  if (scene.getActorPairFlags(const_cast<NxActor&>(*actor0), const_cast<NxActor&>(*actor1)) & NX_IGNORE_PAIR) {
    return false;
  }
  // Two single-shape bodies: their one shape pair is decided here.
  const NxShape* shape0 = ShapeOf(body0->getCollisionShape());
  const NxShape* shape1 = ShapeOf(body1->getCollisionShape());
  // A compound has no NxShape, so a pair with one passes here and ChildPairAllowed judges its
  // child shapes.
  return !shape0 || !shape1 || scene.ShapesCollide(*shape0, *shape1);
}

// Bullet's box takes half extents, and its capsule takes the height between the cap centres, so
// the sizes go in unchanged. The mesh kinds gain a reference that the shape's destructor must
// drop.
btCollisionShape* MakeBulletShape(const NxShapeDesc& desc) {
  switch (desc.type) {
    case NX_SHAPE_BOX: return new btBoxShape(ToBullet(static_cast<const NxBoxShapeDesc&>(desc).dimensions));
    case NX_SHAPE_SPHERE: return new btSphereShape(static_cast<const NxSphereShapeDesc&>(desc).radius);
    case NX_SHAPE_CAPSULE: {
      const NxCapsuleShapeDesc& capsule = static_cast<const NxCapsuleShapeDesc&>(desc);
      return new btCapsuleShape(capsule.radius, capsule.height);
    }
    default: return NxMeshShapes::MakeShape(desc);
  }
}

}  // namespace

// ---------------------------------------------------------------- shapes

NxShape::~NxShape() {
  // Gives back the reference that MakeShape took; for box, sphere and capsule the object is null
  // and nothing happens.
  NxMeshShapes::ReleaseShape(m_type, m_meshObject);
  if (m_impl) delete m_impl->shape;
  delete m_impl;
}

void NxShape::MarkFilterChanged() { m_actor->getScene().MarkFiltersChanged(); }

// Pairs already cached are dropped at the next simulate, so the new group takes effect from its
// first step.
void NxShape::setGroup(uint16_t group) {
  if (group >= 32) {
    m_actor->getScene().Report(NXE_INVALID_PARAMETER, "NxShape::setGroup: group must be below 32");
    return;
  }
  m_group = group;
  MarkFilterChanged();
}

void NxShape::setGroupsMask(const NxGroupsMask& mask) {
  m_mask = mask;
  MarkFilterChanged();
}

// The local pose is relative to the actor, not to the centre of mass, so the actor's pose is the
// right parent.
NxMat34 NxShape::getGlobalPose() const {
  return FromBullet(ToBullet(m_actor->getGlobalPose()) * ToBullet(m_localPose));
}

void NxShape::setDimensions(const NxVec3& halfExtents) {
  // The test is written as a negated "above zero" so that NaN is refused as well.
  if (m_type != NX_SHAPE_BOX || !(halfExtents.x > 0.0f && halfExtents.y > 0.0f && halfExtents.z > 0.0f)) {
    return m_actor->getScene().Report(NXE_INVALID_PARAMETER, "NxShape::setDimensions: a box and positive extents");
  }
  m_dimensions = halfExtents;
  ApplyResize();
}

void NxShape::setRadius(float radius) {
  if ((m_type != NX_SHAPE_SPHERE && m_type != NX_SHAPE_CAPSULE) || !(radius > 0.0f)) {
    return m_actor->getScene().Report(NXE_INVALID_PARAMETER, "NxShape::setRadius: a sphere or capsule, radius above 0");
  }
  m_radius = radius;
  ApplyResize();
}

void NxShape::setHeight(float height) {
  if (m_type != NX_SHAPE_CAPSULE || !(height >= 0.0f)) {
    return m_actor->getScene().Report(NXE_INVALID_PARAMETER, "NxShape::setHeight: a capsule, height not negative");
  }
  m_height = height;
  ApplyResize();
}

// Bullet's primitive shapes keep their size in derived values: the shape is
// replaced by a new one of the new size, and the pairs that cached the old
// one are dropped.
void NxShape::ApplyResize() {
  // Expects a box, sphere or capsule, which the three setters have checked; for another type the
  // new shape would stay null. Mass and inertia are left alone: updateMassFromShapes brings them
  // in line with the new size.
  NxScene& scene = m_actor->getScene();
  NxActor::Impl& actor = *m_actor->m_impl;
  btCollisionShape* shape = nullptr;
  if (m_type == NX_SHAPE_BOX) shape = new btBoxShape(ToBullet(m_dimensions));
  if (m_type == NX_SHAPE_SPHERE) shape = new btSphereShape(m_radius);
  if (m_type == NX_SHAPE_CAPSULE) shape = new btCapsuleShape(m_radius, m_height);
  // The filter and contact callbacks find the NxShape through this pointer, so it must be set
  // before the shape is used.
  shape->setUserPointer(this);
  // Cached collision algorithms may still refer to the old shape, so they go before it is deleted.
  scene.RemovePairsOf(*m_actor);
  if (actor.compound) {
    const auto found = std::find(m_actor->m_shapes.begin(), m_actor->m_shapes.end(), this);
    const int index = static_cast<int>(found - m_actor->m_shapes.begin());
    // The pointer is exchanged in place rather than by removing and adding the child, which keeps
    // child indices equal to shape indices.
    actor.compound->getChildList()[index].m_childShape = shape;
    // Refits the child's entry of the compound's tree and the local bounds.
    actor.compound->updateChildTransform(index, actor.compound->getChildTransform(index), true);
  } else {
    actor.body->setCollisionShape(shape);
  }
  // Deleted only now, when neither the compound nor the body refers to it.
  delete m_impl->shape;
  m_impl->shape = shape;
  // The size changed without a move, so the broad-phase box is refreshed by hand.
  scene.GetImpl()->world->updateSingleAabb(actor.body);
}

// ---------------------------------------------------------------- actors

NxActor::~NxActor() {
  // The body must have left the world already, as releaseActor sees to. Neither the body nor the
  // compound deletes the shapes it uses, so each part is deleted here.
  for (NxShape* shape : m_shapes) delete shape;
  if (m_impl) {
    delete m_impl->body;
    delete m_impl->compound;
  }
  delete m_impl;
}

NxMat34 NxActor::getGlobalPose() const { return FromBullet(m_impl->ActorPose()); }

NxVec3 NxActor::getGlobalPosition() const { return getGlobalPose().t; }

NxMat33 NxActor::getGlobalOrientation() const { return getGlobalPose().M; }

NxQuat NxActor::getGlobalOrientationQuat() const {
  const btQuaternion q = m_impl->ActorPose().getRotation();
  return NxQuat(q.x(), q.y(), q.z(), q.w());
}

// Teleports the actor. It does not wake a sleeping one, but the actor still appears in the next
// list of moved actors.
void NxActor::setGlobalPose(const NxMat34& pose) {
  btRigidBody* body = m_impl->body;
  const btTransform transform = ToBullet(pose) * m_impl->massLocal;
  body->setWorldTransform(transform);
  // Bullet derives a kinematic body's velocity from the difference between this transform and the
  // world transform. Setting both makes a jump carry no velocity.
  body->setInterpolationWorldTransform(transform);
  if (!m_dynamic) {
    // Static geometry moved: its broad-phase entry follows now.
    m_scene->GetImpl()->world->updateSingleAabb(body);
  }
  m_impl->moved = true;
}

void NxActor::setGlobalPosition(const NxVec3& position) {
  NxMat34 pose = getGlobalPose();
  pose.t = position;
  setGlobalPose(pose);
}

void NxActor::setGlobalOrientation(const NxMat33& orientation) {
  NxMat34 pose = getGlobalPose();
  pose.M = orientation;
  setGlobalPose(pose);
}

// Only stores the target. The next simulate that runs at least one step applies it, and a later
// call before then replaces it.
void NxActor::moveGlobalPose(const NxMat34& pose) {
  if (!readBodyFlag(NX_BF_KINEMATIC)) {
    m_scene->Report(NXE_INVALID_OPERATION, "NxActor::moveGlobalPose: the actor is not kinematic");
    return;
  }
  // Bullet moves the centre of mass, so the target is converted from the actor's frame now.
  m_impl->kinematicTarget = ToBullet(pose) * m_impl->massLocal;
  m_impl->hasKinematicTarget = true;
}

void NxActor::setLinearVelocity(const NxVec3& velocity) {
  if (!m_dynamic) return m_scene->Report(NXE_INVALID_OPERATION, "NxActor::setLinearVelocity: static actor");
  m_impl->body->setLinearVelocity(ToBullet(velocity));
  // A zero velocity does not wake the actor, so a sleeping one can be cleared without starting it.
  if (velocity.x != 0 || velocity.y != 0 || velocity.z != 0) m_impl->body->activate(true);
}

NxVec3 NxActor::getLinearVelocity() const { return FromBullet(m_impl->body->getLinearVelocity()); }

void NxActor::setAngularVelocity(const NxVec3& velocity) {
  if (!m_dynamic) return m_scene->Report(NXE_INVALID_OPERATION, "NxActor::setAngularVelocity: static actor");
  m_impl->body->setAngularVelocity(ToBullet(velocity));
  if (velocity.x != 0 || velocity.y != 0 || velocity.z != 0) m_impl->body->activate(true);
}

NxVec3 NxActor::getAngularVelocity() const { return FromBullet(m_impl->body->getAngularVelocity()); }

// Acts at the centre of mass and so adds no spin. Bullet holds a force until its next step and
// turns an impulse into velocity at once. An unknown mode returns before the wake-up.
void NxActor::addForce(const NxVec3& force, NxForceMode mode, bool wakeup) {
  if (!m_dynamic) return m_scene->Report(NXE_INVALID_OPERATION, "NxActor::addForce: static actor");
  btRigidBody* body = m_impl->body;
  if (mode == NX_FORCE) {
    body->applyCentralForce(ToBullet(force));
  } else if (mode == NX_IMPULSE) {
    body->applyCentralImpulse(ToBullet(force));
  } else {
    return m_scene->Report(NXE_INVALID_PARAMETER, "NxActor::addForce: unknown force mode");
  }
  if (wakeup) wakeUp(NX_ENGINE_WAKE_COUNTER);
}

void NxActor::addTorque(const NxVec3& torque, NxForceMode mode, bool wakeup) {
  if (!m_dynamic) return m_scene->Report(NXE_INVALID_OPERATION, "NxActor::addTorque: static actor");
  btRigidBody* body = m_impl->body;
  if (mode == NX_FORCE) {
    body->applyTorque(ToBullet(torque));
  } else if (mode == NX_IMPULSE) {
    body->applyTorqueImpulse(ToBullet(torque));
  } else {
    return m_scene->Report(NXE_INVALID_PARAMETER, "NxActor::addTorque: unknown force mode");
  }
  if (wakeup) wakeUp(NX_ENGINE_WAKE_COUNTER);
}

void NxActor::addForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode, bool wakeup) {
  if (!m_dynamic) return m_scene->Report(NXE_INVALID_OPERATION, "NxActor::addForceAtPos: static actor");
  btRigidBody* body = m_impl->body;
  // Bullet wants the lever arm from the centre of mass in world axes. A force (0, 0, 10) at an
  // offset of (1, 0, 0) gives the torque (0, -10, 0).
  const btVector3 offset = ToBullet(pos) - body->getCenterOfMassPosition();
  if (mode == NX_FORCE) {
    body->applyForce(ToBullet(force), offset);
  } else if (mode == NX_IMPULSE) {
    body->applyImpulse(ToBullet(force), offset);
  } else {
    return m_scene->Report(NXE_INVALID_PARAMETER, "NxActor::addForceAtPos: unknown force mode");
  }
  if (wakeup) wakeUp(NX_ENGINE_WAKE_COUNTER);
}

// Adds the spin's share at the point to the linear velocity. Spinning at (0, 2, 0), a point at
// offset (1, 0, 0) moves by an extra (0, 0, -2).
NxVec3 NxActor::getPointVelocity(const NxVec3& point) const {
  if (!m_dynamic) return NxVec3();
  const btRigidBody* body = m_impl->body;
  return FromBullet(body->getVelocityInLocalPoint(ToBullet(point) - body->getCenterOfMassPosition()));
}

namespace {

// Counterpart of ShapeVolume for a live shape: it reads the current sizes, so resized shapes count
// as they are now. Triangle meshes and height fields have no volume.
float ShapeVolumeOf(const NxShape& shape) {
  const float pi = 3.14159265f;
  const float r = shape.getRadius();
  switch (shape.getType()) {
    case NX_SHAPE_BOX: {
      const NxVec3 d = shape.getDimensions();
      return 8.0f * d.x * d.y * d.z;
    }
    case NX_SHAPE_SPHERE: return 4.0f / 3.0f * pi * r * r * r;
    case NX_SHAPE_CAPSULE: return pi * r * r * shape.getHeight() + 4.0f / 3.0f * pi * r * r * r;
    case NX_SHAPE_CONVEX: {
      NxConvexShapeDesc desc;
      desc.meshData = static_cast<NxConvexMesh*>(shape.getMeshObject());
      return NxMeshShapes::Volume(desc);
    }
    default: return 0.0f;
  }
}

}  // namespace

// The centre of mass stays where the creation put it; masses and inertia
// follow the shapes' volumes as they are now.
bool NxActor::updateMassFromShapes(float density, float totalMass) {
  if (!m_dynamic) {
    m_scene->Report(NXE_INVALID_OPERATION, "NxActor::updateMassFromShapes: static actor");
    return false;
  }
  Impl& impl = *m_impl;
  const size_t count = m_shapes.size();
  std::vector<float> masses(count);
  float total = 0.0f;
  for (size_t i = 0; i < count; ++i) {
    // Without a positive density the volumes themselves serve as weights, which is enough when a
    // total mass is given.
    masses[i] = (density > 0.0f ? density : 1.0f) * ShapeVolumeOf(*m_shapes[i]);
    total += masses[i];
  }
  // The total mass wins over the density and keeps the ratios. Volumes 1 and 3 at density 1 with a
  // total of 8 become masses 2 and 6.
  if (totalMass > 0.0f && total > 0.0f) {
    for (float& mass : masses) mass *= totalMass / total;
    total = totalMass;
  }
  // Nothing has been written yet, so an actor without volume keeps its old mass and inertia.
  if (!(total > 0.0f)) return false;
  impl.inertia = btVector3(0, 0, 0);
  for (size_t i = 0; i < count; ++i) {
    btVector3 childInertia(0, 0, 0);
    m_shapes[i]->m_impl->shape->calculateLocalInertia(masses[i], childInertia);
    const btVector3 d = (impl.massLocal.inverse() * ToBullet(m_shapes[i]->m_localPose)).getOrigin();
    // Parallel-axis term: a mass of 2 at offset (3, 0, 0) adds (0, 18, 18) to the shape's own
    // inertia.
    impl.inertia += childInertia + masses[i] * btVector3(d.y() * d.y() + d.z() * d.z(), d.x() * d.x() + d.z() * d.z(),
                                                         d.x() * d.x() + d.y() * d.y());
  }
  impl.mass = total;
  // A kinematic body must keep mass 0 in Bullet. The stored values reach it when ApplyBodyFlags
  // runs after the flag is cleared.
  if (!readBodyFlag(NX_BF_KINEMATIC)) {
    impl.body->setMassProps(total, impl.inertia);
    impl.body->updateInertiaTensor();
  }
  return true;
}

NxVec3 NxActor::getMassSpaceInertiaTensor() const { return m_dynamic ? FromBullet(m_impl->inertia) : NxVec3(); }

void NxActor::setMass(float mass) {
  if (!m_dynamic || mass <= 0.0f) {
    return m_scene->Report(NXE_INVALID_PARAMETER, "NxActor::setMass: needs a dynamic actor and a mass above 0");
  }
  Impl& impl = *m_impl;
  // Inertia grows in proportion to mass for an unchanged shape: going from 2 to 6 triples it. A
  // mass of 0 gives no ratio, so the inertia then stays as it is.
  if (impl.mass > 0.0f) impl.inertia *= mass / impl.mass;
  impl.mass = mass;
  if (!readBodyFlag(NX_BF_KINEMATIC)) impl.body->setMassProps(mass, impl.inertia);
}

float NxActor::getMass() const { return m_dynamic ? m_impl->mass : 0.0f; }

void NxActor::setLinearDamping(float damping) {
  // Bullet sets both dampings in one call, so the other one is read back and passed unchanged.
  m_impl->body->setDamping(damping, m_impl->body->getAngularDamping());
}

float NxActor::getLinearDamping() const { return m_impl->body->getLinearDamping(); }

void NxActor::setAngularDamping(float damping) {
  m_impl->body->setDamping(m_impl->body->getLinearDamping(), damping);
}

float NxActor::getAngularDamping() const { return m_impl->body->getAngularDamping(); }

// Only stored; StepOnce applies the cap after each step, and a negative value means no cap.
void NxActor::setMaxAngularVelocity(float velocity) { m_maxAngularVelocity = velocity; }

// Bullet has one iteration count for the whole world, so simulate uses the highest among the
// dynamic actors, and raising one actor's count can affect the others.
void NxActor::setSolverIterationCount(uint32_t count) {
  if (count < 1 || count > 255) {
    return m_scene->Report(NXE_INVALID_PARAMETER, "NxActor::setSolverIterationCount: 1 to 255");
  }
  m_solverIterations = count;
}

bool NxActor::isSleeping() const {
  return m_dynamic && m_impl->body->getActivationState() == ISLAND_SLEEPING;
}

void NxActor::wakeUp(float wakeCounterValue) {
  if (!m_dynamic) return;
  btRigidBody* body = m_impl->body;
  // activate also resets the deactivation time to 0, so it must come before the time is set below.
  body->activate(true);
  // Bullet puts a slow body to sleep once its deactivation time passes the
  // global limit: starting it that much below the limit keeps it awake for
  // the counter's time at least.
  const float start = gDeactivationTime - wakeCounterValue;
  // With a limit of 2 and a counter of 0.4 the time starts at 1.6, leaving 0.4 to run. A counter
  // beyond the limit starts at 0, the longest wait this can give.
  body->setDeactivationTime(start > 0.0f ? start : 0.0f);
}

void NxActor::putToSleep() {
  if (!m_dynamic) return;
  btRigidBody* body = m_impl->body;
  // The velocities are cleared first so that the body does not resume its old motion when
  // something wakes it.
  body->setLinearVelocity(btVector3(0, 0, 0));
  body->setAngularVelocity(btVector3(0, 0, 0));
  body->setActivationState(ISLAND_SLEEPING);
}

// The reverse of wakeUp: the time a slow body has left before it may sleep, held at 0 or above.
float NxActor::getWakeCounter() const {
  if (!m_dynamic || isSleeping()) return 0.0f;
  const float left = gDeactivationTime - m_impl->body->getDeactivationTime();
  return left > 0.0f ? left : 0.0f;
}

void NxActor::raiseBodyFlag(NxBodyFlag flag) {
  if (!m_dynamic) return m_scene->Report(NXE_INVALID_OPERATION, "NxActor::raiseBodyFlag: static actor");
  const uint32_t old = m_bodyFlags;
  m_bodyFlags |= flag;
  // Applying flags takes the body out of the world and back, which is skipped when nothing
  // changed.
  if (old == m_bodyFlags) return;
  m_scene->ApplyBodyFlags(*this);
}

void NxActor::clearBodyFlag(NxBodyFlag flag) {
  if (!m_dynamic) return m_scene->Report(NXE_INVALID_OPERATION, "NxActor::clearBodyFlag: static actor");
  const uint32_t old = m_bodyFlags;
  m_bodyFlags &= ~static_cast<uint32_t>(flag);
  if (old == m_bodyFlags) return;
  m_scene->ApplyBodyFlags(*this);
}

// ---------------------------------------------------------------- scenes

NxScene::NxScene(NxPhysicsSDK* sdk, const NxSceneDesc& desc)
    : m_sdk(sdk), m_desc(desc), m_bounds(), m_hasBounds(desc.maxBounds != nullptr), m_filterBool(false),
      m_filtersChanged(false), m_simulating(false), m_resultsReady(false), m_remainder(0.0f), m_lastStepCount(0),
      m_impl(new Impl()) {
  // The bounds are copied and the pointer is cleared, because it refers to the caller's memory,
  // which may be gone after this call.
  if (m_hasBounds) m_bounds = *desc.maxBounds;
  m_desc.maxBounds = nullptr;
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      m_groupFlags[i][j] = true;
      m_groupPairFlags[i][j] = 0;
    }
  }
  // Until the filter is set up every pair passes: (G0 AND 0) NOR (G1 AND 0)
  // is all ones whatever the masks, and the bool asks for true.
  m_ops[0] = NX_FILTEROP_AND;
  m_ops[1] = NX_FILTEROP_AND;
  m_ops[2] = NX_FILTEROP_NOR;
  m_constant0 = {0, 0, 0, 0};
  m_constant1 = m_constant0;
  m_filterBool = true;

  Impl& impl = *m_impl;
  impl.configuration = new btSoftBodyRigidBodyCollisionConfiguration();
  impl.dispatcher = new FilteringDispatcher(impl.configuration);
  // The sweep broad phase needs the extent of the world when it is built; without bounds a tree
  // that can grow is used.
  if (m_hasBounds) {
    impl.broadphase = new btAxisSweep3(ToBullet(m_bounds.min), ToBullet(m_bounds.max));
  } else {
    impl.broadphase = new btDbvtBroadphase();
  }
  impl.solver = new btSequentialImpulseConstraintSolver();
  impl.world = new btSoftRigidDynamicsWorld(impl.dispatcher, impl.broadphase, impl.solver, impl.configuration);
  impl.world->setGravity(ToBullet(desc.gravity));
  // One solver group for all islands, each island's contacts in the order
  // the dispatcher holds them. Split, every step's contacts are sorted by
  // island number with an unstable sort, so the order in which one island's
  // contacts were solved (and so how a landing body's impulse is shared
  // between two supports) followed the bodies and contacts elsewhere.
  impl.world->getSimulationIslandManager()->setSplitIslands(false);
  // The default material takes index 0, the fallback for shapes whose material is missing.
  impl.materials.push_back(new NxMaterial(this, 0, NxMaterialDesc()));
}

NxScene::~NxScene() {
  // The simulating flag must fall first: releaseActor refuses while it is set, and the loop over
  // the actors would not end. Queries, joints and cloths go before the actors they may refer to.
  // The world goes before the solver, broad phase, dispatcher and configuration, which it uses but
  // does not own.
  Impl& impl = *m_impl;
  // A scene released between simulate and fetch drops its results.
  m_simulating = false;
  while (!m_queries.empty()) releaseSceneQuery(*m_queries.back());
  ReleaseJointState();
  ReleaseClothState();
  while (!impl.actors.empty()) releaseActor(*impl.actors.back());
  ReleaseReportState();
  for (NxMaterial* material : impl.materials) delete material;
  delete impl.world;
  delete impl.solver;
  delete impl.broadphase;
  delete impl.dispatcher;
  delete impl.configuration;
  delete m_impl;
}

void NxScene::Report(NxErrorCode code, const char* message) const { m_sdk->Report(code, message, __FILE__, __LINE__); }

bool NxScene::hasBoundedBroadPhase() const { return m_hasBounds; }

// All checks come before the first allocation, so a refused description leaves nothing behind. The
// order after that matters: masses give the centre of mass, the centre gives the shape poses in
// the body frame, and those give the inertia and the choice of a compound.
NxActor* NxScene::createActor(const NxActorDesc& desc) {
  if (m_simulating) {
    Report(NXE_INVALID_OPERATION, "NxScene::createActor: the scene is simulating");
    return nullptr;
  }
  if (desc.shapes.empty()) {
    Report(NXE_INVALID_PARAMETER, "NxScene::createActor: an actor needs a shape");
    return nullptr;
  }
  for (const NxShapeDesc* shapeDesc : desc.shapes) {
    if (!shapeDesc || !ValidShapeDesc(*shapeDesc, desc.body != nullptr)) {
      Report(NXE_INVALID_PARAMETER, "NxScene::createActor: invalid shape description");
      return nullptr;
    }
  }
  if (desc.body && desc.body->mass < 0.0f) {
    Report(NXE_INVALID_PARAMETER, "NxScene::createActor: negative mass");
    return nullptr;
  }

  NxActor* actor = new NxActor();
  actor->m_scene = this;
  actor->m_dynamic = desc.body != nullptr;
  actor->m_group = desc.group;
  actor->userData = desc.userData;
  actor->m_impl = new NxActor::Impl();
  NxActor::Impl& impl = *actor->m_impl;

  // Masses per shape, then the centre of mass of a dynamic actor.
  const size_t count = desc.shapes.size();
  std::vector<float> masses(count);
  float total = 0.0f;
  btVector3 centre(0, 0, 0);
  for (size_t i = 0; i < count; ++i) {
    const NxShapeDesc& shapeDesc = *desc.shapes[i];
    const float density = desc.density > 0.0f ? desc.density : shapeDesc.density;
    // A mass on the shape wins over any density, and the actor's density wins over the shape's. A
    // box with half extents of 0.5 and density 10 weighs 10.
    masses[i] = shapeDesc.mass > 0.0f ? shapeDesc.mass : density * ShapeVolume(shapeDesc);
    total += masses[i];
    centre += masses[i] * ToBullet(shapeDesc.localPose.t);
  }
  if (actor->m_dynamic && desc.body->mass > 0.0f && total > 0.0f) {
    // The body's mass replaces the sum but keeps the ratios: shapes of 10 and 30 in a body of mass
    // 4 become 1 and 3.
    for (float& mass : masses) mass *= desc.body->mass / total;
    total = desc.body->mass;
  }
  // Static actors keep the body frame equal to the actor frame, and a total of 0 must not be
  // divided by. Otherwise masses 1 at x = 0 and 3 at x = 4 put the centre at x = 3.
  if (!actor->m_dynamic || total <= 0.0f) centre = btVector3(0, 0, 0);
  else centre /= total;
  impl.massLocal.setIdentity();
  impl.massLocal.setOrigin(centre);

  std::vector<btTransform> locals(count);
  impl.inertia = btVector3(0, 0, 0);
  const float skinWidth = m_sdk->getParameter(NX_SKIN_WIDTH);
  for (size_t i = 0; i < count; ++i) {
    const NxShapeDesc& shapeDesc = *desc.shapes[i];
    NxShape* shape = new NxShape();
    shape->m_actor = actor;
    shape->m_type = shapeDesc.type;
    shape->m_localPose = shapeDesc.localPose;
    shape->m_group = shapeDesc.group;
    shape->m_mask = shapeDesc.groupsMask;
    shape->m_material = shapeDesc.materialIndex;
    // A negative skin width on the shape means "use the SDK's parameter".
    shape->m_skinWidth = shapeDesc.skinWidth >= 0.0f ? shapeDesc.skinWidth : skinWidth;
    shape->userData = shapeDesc.userData;
    shape->m_flags = shapeDesc.shapeFlags;
    if (shapeDesc.type == NX_SHAPE_BOX) shape->m_dimensions = static_cast<const NxBoxShapeDesc&>(shapeDesc).dimensions;
    if (shapeDesc.type == NX_SHAPE_SPHERE) shape->m_radius = static_cast<const NxSphereShapeDesc&>(shapeDesc).radius;
    if (shapeDesc.type == NX_SHAPE_CAPSULE) {
      shape->m_radius = static_cast<const NxCapsuleShapeDesc&>(shapeDesc).radius;
      shape->m_height = static_cast<const NxCapsuleShapeDesc&>(shapeDesc).height;
    }
    shape->m_impl = new NxShape::Impl();
    // Kept so that the shape's destructor can drop the reference which MakeBulletShape takes on
    // the next line.
    shape->m_meshObject = NxMeshShapes::MeshObjectOf(shapeDesc);
    shape->m_impl->shape = MakeBulletShape(shapeDesc);
    shape->m_impl->shape->setUserPointer(shape);
    // Bullet's body frame sits at the centre of mass, so each shape is placed relative to that.
    const btTransform local = impl.massLocal.inverse() * ToBullet(shapeDesc.localPose);
    locals[i] = local;
    actor->m_shapes.push_back(shape);
    // Inertia about the centre of mass: the child's own plus its offset
    // (parallel axes; the child's rotation is not taken into account).
    btVector3 childInertia(0, 0, 0);
    shape->m_impl->shape->calculateLocalInertia(masses[i], childInertia);
    const btVector3 d = local.getOrigin();
    impl.inertia += childInertia + masses[i] * btVector3(d.y() * d.y() + d.z() * d.z(), d.x() * d.x() + d.z() * d.z(),
                                                         d.x() * d.x() + d.y() * d.y());
  }
  // Bullet treats a body of mass 0 as static.
  impl.mass = actor->m_dynamic ? total : 0.0f;

  // One shape in the body frame needs no compound: the dispatcher filters
  // its pairs with other single shapes, the compound callbacks the rest.
  btCollisionShape* bodyShape = actor->m_shapes[0]->m_impl->shape;
  // A lone dynamic shape that has mass and is only shifted ends up centred and needs no compound,
  // since the centre of mass moves with it. A rotated shape, or a shifted one on a static actor,
  // does need one.
  if (count > 1 || !IsIdentity(locals[0])) {
    impl.compound = new btCompoundShape(true, static_cast<int>(count));
    for (size_t i = 0; i < count; ++i) impl.compound->addChildShape(locals[i], actor->m_shapes[i]->m_impl->shape);
    bodyShape = impl.compound;
  }

  const btTransform start = ToBullet(desc.globalPose) * impl.massLocal;
  // No motion state is given, so the body's own world transform is the one source of the pose.
  btRigidBody::btRigidBodyConstructionInfo info(impl.mass, nullptr, bodyShape, impl.inertia);
  info.m_startWorldTransform = start;
  if (actor->m_dynamic) {
    info.m_linearDamping = desc.body->linearDamping;
    info.m_angularDamping = desc.body->angularDamping;
  }
  impl.body = new btRigidBody(info);
  impl.body->setUserPointer(actor);
  // Bullet calls the contact-added callback only for objects with this flag; without it the
  // layer's material combination would not run.
  impl.body->setCollisionFlags(impl.body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
  m_impl->world->addRigidBody(impl.body);
  m_impl->actors.push_back(actor);

  if (actor->m_dynamic) {
    const NxBodyDesc& body = *desc.body;
    actor->m_bodyFlags = body.flags;
    // A count of 0 in the description selects 4.
    actor->m_solverIterations = body.solverIterationCount > 0 ? body.solverIterationCount : 4;
    actor->m_maxAngularVelocity = body.maxAngularVelocity;
    ApplyBodyFlags(*actor);
    impl.body->setLinearVelocity(ToBullet(body.linearVelocity));
    impl.body->setAngularVelocity(ToBullet(body.angularVelocity));
    // Comes last because it sets the deactivation time, which the calls before it might otherwise
    // disturb.
    actor->wakeUp(body.wakeUpCounter);
  }
  return actor;
}

void NxScene::ApplyBodyFlags(NxActor& actor) {
  btRigidBody* body = actor.m_impl->body;
  btDiscreteDynamicsWorld* world = m_impl->world;
  const bool kinematic = actor.readBodyFlag(NX_BF_KINEMATIC);
  // Bullet sorts bodies into static and dynamic broad-phase groups when they
  // are added: a change of kind takes the body out and back in.
  world->removeRigidBody(body);
  int flags = body->getCollisionFlags();
  if (kinematic) {
    flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    // A kinematic body must have no mass in Bullet. The real mass and inertia stay in the actor's
    // Impl for the way back.
    body->setMassProps(0.0f, btVector3(0, 0, 0));
    // Keeps Bullet from putting the body to sleep, so that it keeps picking up new poses.
    body->setActivationState(DISABLE_DEACTIVATION);
  } else {
    flags &= ~btCollisionObject::CF_KINEMATIC_OBJECT;
    body->setMassProps(actor.m_impl->mass, actor.m_impl->inertia);
    // The ordinary setter does not leave the disabled state, hence the forced one.
    if (body->getActivationState() == DISABLE_DEACTIVATION) body->forceActivationState(ACTIVE_TAG);
  }
  body->setCollisionFlags(flags);
  if (actor.readBodyFlag(NX_BF_DISABLE_GRAVITY)) {
    body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  } else {
    body->setFlags(body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
  }
  // Mass and flags must be final by now, because Bullet picks the broad-phase group from them.
  world->addRigidBody(body);
  // addRigidBody hands the world's gravity to bodies that take it.
  if (actor.readBodyFlag(NX_BF_DISABLE_GRAVITY)) body->setGravity(btVector3(0, 0, 0));
  body->updateInertiaTensor();
}

// Discards the cached collision algorithms of the actor's pairs, and their contacts with them. The
// overlapping pairs themselves remain, so the next step builds fresh ones.
void NxScene::RemovePairsOf(NxActor& actor) {
  btBroadphaseProxy* proxy = actor.m_impl->body->getBroadphaseHandle();
  if (proxy) m_impl->broadphase->getOverlappingPairCache()->cleanProxyFromPairs(proxy, m_impl->dispatcher);
}

// Cuts what points to the actor before deleting it: pair flags held by others, reports, joints,
// cloths, the world and the published list.
void NxScene::releaseActor(NxActor& actor) {
  if (m_simulating) return Report(NXE_INVALID_OPERATION, "NxScene::releaseActor: the scene is simulating");
  Impl& impl = *m_impl;
  auto found = std::find(impl.actors.begin(), impl.actors.end(), &actor);
  if (found == impl.actors.end()) return Report(NXE_INVALID_PARAMETER, "NxScene::releaseActor: not an actor of the scene");
  // Only the other actors' lists are changed here; this actor's own list goes with it.
  for (const PairFlag& entry : actor.m_impl->pairFlags) entry.other->m_impl->SetPairFlags(&actor, 0);
  ForgetReportsOf(actor);
  BreakJointsOf(actor);
  // Cloths of any scene may hang from it.
  for (uint32_t i = 0; i < m_sdk->getNbScenes(); ++i) m_sdk->GetSceneAt(i)->DetachClothsFrom(actor);
  impl.world->removeRigidBody(actor.m_impl->body);
  impl.actors.erase(found);
  auto moved = [&actor](const NxActiveTransform& entry) { return entry.actor == &actor; };
  // The published list holds actor pointers that getActiveTransforms hands out, so this actor's
  // entries must go. The pending list was emptied by the last fetch.
  impl.published.erase(std::remove_if(impl.published.begin(), impl.published.end(), moved), impl.published.end());
  delete &actor;
}

uint32_t NxScene::getNbActors() const { return static_cast<uint32_t>(m_impl->actors.size()); }

NxMaterial* NxScene::createMaterial(const NxMaterialDesc& desc) {
  std::vector<NxMaterial*>& materials = m_impl->materials;
  // Takes the lowest free index from 1 up. With 1 and 3 in use the new material gets 2, and shapes
  // that still carry index 2 will use it.
  size_t index = 1;
  while (index < materials.size() && materials[index]) ++index;
  // Indices are 16 bits wide, so 65535 is the last one.
  if (index > 0xFFFF) {
    Report(NXE_OUT_OF_MEMORY, "NxScene::createMaterial: no material index left");
    return nullptr;
  }
  NxMaterial* material = new NxMaterial(this, static_cast<uint16_t>(index), desc);
  if (index == materials.size()) materials.push_back(material);
  else materials[index] = material;
  return material;
}

void NxScene::releaseMaterial(NxMaterial& material) {
  const uint16_t index = material.getMaterialIndex();
  if (index == 0) return Report(NXE_INVALID_OPERATION, "NxScene::releaseMaterial: the default material stays");
  std::vector<NxMaterial*>& materials = m_impl->materials;
  if (index >= materials.size() || materials[index] != &material) {
    return Report(NXE_INVALID_PARAMETER, "NxScene::releaseMaterial: not a material of the scene");
  }
  // Leaves a gap instead of closing it, so the other materials keep their indices. Shapes with
  // this index fall back to the default material.
  materials[index] = nullptr;
  delete &material;
}

NxMaterial* NxScene::getMaterialFromIndex(uint16_t index) const {
  const std::vector<NxMaterial*>& materials = m_impl->materials;
  return index < materials.size() ? materials[index] : nullptr;
}

// Includes the default material and skips released slots, so an index may be higher than this
// count.
uint32_t NxScene::getNbMaterials() const {
  uint32_t count = 0;
  for (const NxMaterial* material : m_impl->materials) count += material ? 1 : 0;
  return count;
}

// ---- filtering

void NxScene::setGroupCollisionFlag(uint16_t group0, uint16_t group1, bool enable) {
  if (group0 >= 32 || group1 >= 32) return Report(NXE_INVALID_PARAMETER, "NxScene::setGroupCollisionFlag: group above 31");
  // Both orders are written, so lookups need not sort the groups.
  m_groupFlags[group0][group1] = enable;
  m_groupFlags[group1][group0] = enable;
  MarkFiltersChanged();
}

// The range tests come first and keep the table from being read out of bounds; a group above 31
// collides with nothing.
bool NxScene::getGroupCollisionFlag(uint16_t group0, uint16_t group1) const {
  return group0 < 32 && group1 < 32 && m_groupFlags[group0][group1];
}

// These flags play no part in ShapesCollide, so cached pairs need not be dropped.
void NxScene::setActorGroupPairFlags(uint16_t group0, uint16_t group1, uint32_t flags) {
  if (group0 >= 32 || group1 >= 32) return Report(NXE_INVALID_PARAMETER, "NxScene::setActorGroupPairFlags: group above 31");
  m_groupPairFlags[group0][group1] = flags;
  m_groupPairFlags[group1][group0] = flags;
}

uint32_t NxScene::getActorGroupPairFlags(uint16_t group0, uint16_t group1) const {
  return group0 < 32 && group1 < 32 ? m_groupPairFlags[group0][group1] : 0;
}

uint32_t NxScene::getNbActorGroupPairs() const { return getActorGroupPairArray(nullptr, 0); }

// Visits each unordered pair once, with the lower group first. Without an array it returns the
// number of pairs that have flags; with one, the number written. Five such pairs and room for 3
// give 3.
uint32_t NxScene::getActorGroupPairArray(NxActorGroupPair* pairs, uint32_t count) const {
  uint32_t found = 0;
  for (uint16_t i = 0; i < 32; ++i) {
    for (uint16_t j = i; j < 32; ++j) {
      if (m_groupPairFlags[i][j] == 0) continue;
      if (pairs && found < count) pairs[found] = {i, j, m_groupPairFlags[i][j]};
      ++found;
    }
  }
  return pairs ? std::min(found, count) : found;
}

void NxScene::setActorPairFlags(NxActor& actor0, NxActor& actor1, uint32_t flags) {
  if (&actor0.getScene() != this || &actor1.getScene() != this) {
    return Report(NXE_INVALID_PARAMETER, "NxScene::setActorPairFlags: actors of another scene");
  }
  // Stored on both actors, so getActorPairFlags may ask either one, and releaseActor can find the
  // partners from its own list.
  actor0.m_impl->SetPairFlags(&actor1, flags);
  actor1.m_impl->SetPairFlags(&actor0, flags);
  MarkFiltersChanged();
}

uint32_t NxScene::getActorPairFlags(NxActor& actor0, NxActor& actor1) const {
  return actor0.m_impl->PairFlagsWith(&actor1);
}

void NxScene::setFilterOps(NxFilterOp op0, NxFilterOp op1, NxFilterOp op2) {
  // All three are checked before one is stored, so a bad operation leaves the old setup whole.
  if (!ValidFilterOp(op0) || !ValidFilterOp(op1) || !ValidFilterOp(op2)) {
    return Report(NXE_INVALID_PARAMETER, "NxScene::setFilterOps: unknown operation");
  }
  m_ops[0] = op0;
  m_ops[1] = op1;
  m_ops[2] = op2;
  MarkFiltersChanged();
}

void NxScene::getFilterOps(NxFilterOp& op0, NxFilterOp& op1, NxFilterOp& op2) const {
  op0 = m_ops[0];
  op1 = m_ops[1];
  op2 = m_ops[2];
}

void NxScene::setFilterBool(bool flag) {
  m_filterBool = flag;
  MarkFiltersChanged();
}

// Combined with the first shape's mask by the first operation; the second constant does the same
// for the second shape.
void NxScene::setFilterConstant0(const NxGroupsMask& mask) {
  m_constant0 = mask;
  MarkFiltersChanged();
}

void NxScene::setFilterConstant1(const NxGroupsMask& mask) {
  m_constant1 = mask;
  MarkFiltersChanged();
}

// Trigger shapes make no contacts and groups can veto; then the masks decide as (a op0 constant0)
// op2 (b op1 constant1). With three ANDs, constants of all ones, masks 1 and 2 in word 0 and the
// rest zero, the result is 0, so the pair collides only if the filter bool is false.
bool NxScene::ShapesCollide(const NxShape& a, const NxShape& b) const {
  if ((a.getFlags() | b.getFlags()) & NX_TRIGGER_ENABLE) return false;
  if (!m_groupFlags[a.getGroup()][b.getGroup()]) return false;
  const NxGroupsMask left = ApplyOp(a.getGroupsMask(), m_constant0, m_ops[0]);
  const NxGroupsMask right = ApplyOp(b.getGroupsMask(), m_constant1, m_ops[1]);
  const NxGroupsMask result = ApplyOp(left, right, m_ops[2]);
  const bool any = (result.bits0 | result.bits1 | result.bits2 | result.bits3) != 0;
  return any == m_filterBool;
}

// ---- simulation

void NxScene::setGravity(const NxVec3& gravity) {
  // Kept in the description too, which getGravity and saveToDesc read.
  m_desc.gravity = gravity;
  m_impl->world->setGravity(ToBullet(gravity));
  // Bullet hands a new gravity to awake bodies only; sleeping ones take it too.
  for (NxActor* actor : m_impl->actors) {
    if (actor->m_dynamic && !actor->readBodyFlag(NX_BF_DISABLE_GRAVITY)) actor->m_impl->body->setGravity(ToBullet(gravity));
  }
}

void NxScene::getGravity(NxVec3& gravity) const { gravity = m_desc.gravity; }

void NxScene::setTiming(float maxTimestep, uint32_t maxIter, NxTimeStepMethod method) {
  if (!(maxTimestep > 0.0f) || maxIter < 1) {
    return Report(NXE_INVALID_PARAMETER, "NxScene::setTiming: needs a time step above 0 and at least 1 iteration");
  }
  m_desc.maxTimestep = maxTimestep;
  m_desc.maxIter = maxIter;
  m_desc.timeStepMethod = method;
}

void NxScene::getTiming(float& maxTimestep, uint32_t& maxIter, NxTimeStepMethod& method, uint32_t* numSubSteps) const {
  maxTimestep = m_desc.maxTimestep;
  maxIter = m_desc.maxIter;
  method = m_desc.timeStepMethod;
  if (numSubSteps) *numSubSteps = m_lastStepCount;
}

// One fixed step of the scene. Awake actors are marked as moved before the step, since a body may
// move and fall asleep in it, and again after it, for those the step woke up.
void NxScene::StepOnce(float step) {
  Impl& impl = *m_impl;
  for (NxActor* actor : impl.actors) {
    if (actor->m_dynamic && actor->m_impl->body->isActive()) actor->m_impl->moved = true;
  }
  StepCloths(step);
  // With 0 substeps Bullet advances by exactly this step and keeps no time of its own; the
  // remainder is held by simulate.
  impl.world->stepSimulation(step, 0, step);
  // Runs after each step rather than once per simulate, because the joint forces compared with the
  // breaking limits belong to that step.
  StepJoints(step);
  TrackReports(step);
  for (NxActor* actor : impl.actors) {
    if (!actor->m_dynamic) continue;
    btRigidBody* body = actor->m_impl->body;
    if (body->isActive()) actor->m_impl->moved = true;
    const float cap = actor->m_maxAngularVelocity;
    if (cap >= 0.0f) {
      const btVector3 w = body->getAngularVelocity();
      const float length = w.length();
      // Scales the length and keeps the direction: (0, 30, 40) has length 50, and a cap of 25
      // turns it into (0, 15, 20).
      if (length > cap && length > 0.0f) body->setAngularVelocity(w * (cap / length));
    }
  }
}

// Lists the actors marked since the last call and fills in their poses. The list is complete
// before tasks take pointers into it.
void NxScene::CollectMovedActors() {
  Impl& impl = *m_impl;
  impl.pending.clear();
  for (NxActor* actor : impl.actors) {
    if (!actor->m_impl->moved) continue;
    actor->m_impl->moved = false;
    NxActiveTransform entry;
    entry.actor = actor;
    entry.userData = actor->userData;
    impl.pending.push_back(entry);
  }
  // The pose conversions go to the user scheduler in slices.
  const int count = static_cast<int>(impl.pending.size());
  // Rounds up: 130 moved actors make 3 tasks of 64, 64 and 2.
  const int taskCount = (count + kPosesPerTask - 1) / kPosesPerTask;
  // Sized before any task is handed out, since a later resize could move tasks the scheduler
  // already points to.
  impl.tasks.resize(static_cast<size_t>(taskCount));
  for (int i = 0; i < taskCount; ++i) {
    PoseTask& task = impl.tasks[static_cast<size_t>(i)];
    task.entries = impl.pending.data() + i * kPosesPerTask;
    task.count = std::min(kPosesPerTask, count - i * kPosesPerTask);
  }
  NxUserScheduler* scheduler = m_desc.customScheduler;
  for (PoseTask& task : impl.tasks) {
    if (scheduler) scheduler->addTask(&task);
    else task.execute();
  }
  // The entries must be complete before simulate returns, so the tasks are waited for here.
  if (scheduler && taskCount > 0) scheduler->waitTasksComplete();
}

// Does all the work before it returns; fetchResults only makes the results visible. Each call must
// be followed by a fetch before the next one.
void NxScene::simulate(float elapsedTime) {
  if (m_simulating) return Report(NXE_INVALID_OPERATION, "NxScene::simulate: the last simulate was not fetched");
  m_simulating = true;
  m_resultsReady = false;
  uint32_t steps = 0;
  float step = m_desc.maxTimestep;
  if (m_desc.timeStepMethod == NX_TIMESTEP_VARIABLE) {
    // The variable method takes the whole elapsed time as one step and carries nothing over.
    step = elapsedTime;
    steps = elapsedTime > 0.0f ? 1 : 0;
  } else if (step > 0.0f && elapsedTime > 0.0f) {
    m_remainder += elapsedTime;
    // With a step of 0.02 and 0.05 gathered, 2 steps run and 0.01 is carried. A sum of 0.0399999
    // gives 1.999995, which the tolerance lifts to 2.
    steps = static_cast<uint32_t>(m_remainder / step + kStepCountTolerance);
    m_remainder -= static_cast<float>(steps) * step;
    // Counting a slightly short step as whole can leave a tiny negative rest, which is cut to 0.
    if (m_remainder < 0.0f) m_remainder = 0.0f;
    // Beyond the cap the time is dropped, not carried.
    if (steps > m_desc.maxIter) steps = m_desc.maxIter;
  }

  Impl& impl = *m_impl;
  if (m_filtersChanged) {
    // Pairs made under the old filter settings go; the next step tests again.
    for (NxActor* actor : impl.actors) RemovePairsOf(*actor);
    m_filtersChanged = false;
  }
  // The highest count among the dynamic actors holds for the whole world, with at least 1.
  uint32_t iterations = 1;
  for (NxActor* actor : impl.actors) {
    if (actor->m_dynamic) iterations = std::max(iterations, actor->m_solverIterations);
  }
  impl.world->getSolverInfo().m_numIterations = static_cast<int>(iterations);
  // When too little time has gathered for a step, the kinematic targets wait for a later call.
  if (steps > 0) {
    for (NxActor* actor : impl.actors) {
      NxActor::Impl& actorImpl = *actor->m_impl;
      if (!actorImpl.hasKinematicTarget) continue;
      // Only the world transform is set, unlike in setGlobalPose. Bullet then works out a velocity
      // from the change, so the moving body can push others.
      actorImpl.body->setWorldTransform(actorImpl.kinematicTarget);
      actorImpl.hasKinematicTarget = false;
      actorImpl.moved = true;
    }
  }
  for (uint32_t i = 0; i < steps; ++i) StepOnce(step);
  CollectMovedActors();
  m_lastStepCount = steps;
  m_resultsReady = true;
}

bool NxScene::checkResults(NxSimulationStatus, bool) { return m_simulating && m_resultsReady; }

// Returns false, without waiting, if there is no simulate to fetch.
bool NxScene::fetchResults(NxSimulationStatus, bool, uint32_t* errorState) {
  if (errorState) *errorState = 0;
  if (!m_simulating || !m_resultsReady) return false;
  // The swap keeps both buffers' memory for reuse.
  m_impl->published.swap(m_impl->pending);
  m_impl->pending.clear();
  // Cleared before the deliveries below, because createActor and releaseActor refuse while it is
  // set.
  m_simulating = false;
  DeliverReports();
  DeliverJointBreaks();
  WriteClothResults();
  RunPendingQueries();
  return true;
}

// The pointer holds until the next fetchResults or releaseActor, which both change the list. It is
// null when nothing moved.
NxActiveTransform* NxScene::getActiveTransforms(uint32_t& count) {
  count = static_cast<uint32_t>(m_impl->published.size());
  return count ? m_impl->published.data() : nullptr;
}

bool NxScene::saveToDesc(NxSceneDesc& desc) const {
  desc = m_desc;
  // The bounds pointer is not given out; hasBoundedBroadPhase tells whether there were any.
  desc.maxBounds = nullptr;
  return true;
}

// ---------------------------------------------------------------- SDK

NxPhysicsSDK::NxPhysicsSDK(NxUserAllocator* allocator, NxUserOutputStream* output)
    : m_allocator(allocator), m_output(output), m_skinWidth(0.025f) {}

NxPhysicsSDK::~NxPhysicsSDK() {
  while (!m_scenes.empty()) releaseScene(*m_scenes.back());
  // Follows the scenes, since their shapes hold references to the meshes and height fields.
  ReleaseMeshObjects();
}

void NxPhysicsSDK::Report(NxErrorCode code, const char* message, const char* file, int line) const {
  if (m_output) m_output->reportError(code, message, file, line);
}

void NxPhysicsSDK::setParameter(NxParameter parameter, float value) {
  if (parameter != NX_SKIN_WIDTH || value < 0.0f) {
    return Report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::setParameter: unknown parameter or value", __FILE__, __LINE__);
  }
  m_skinWidth = value;
}

float NxPhysicsSDK::getParameter(NxParameter parameter) const { return parameter == NX_SKIN_WIDTH ? m_skinWidth : 0.0f; }

NxScene* NxPhysicsSDK::createScene(const NxSceneDesc& desc) {
  // Written as a negation so that a NaN time step is refused too. simulate divides by this value.
  if (!(desc.maxTimestep > 0.0f) || desc.maxIter < 1) {
    Report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createScene: invalid timing", __FILE__, __LINE__);
    return nullptr;
  }
  if (desc.maxBounds) {
    const NxBounds3& b = *desc.maxBounds;
    // Each axis needs a minimum strictly below its maximum, so a flat box is refused.
    if (!(b.min.x < b.max.x && b.min.y < b.max.y && b.min.z < b.max.z)) {
      Report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createScene: empty bounds", __FILE__, __LINE__);
      return nullptr;
    }
  }
  NxScene* scene = new NxScene(this, desc);
  m_scenes.push_back(scene);
  return scene;
}

void NxPhysicsSDK::releaseScene(NxScene& scene) {
  auto found = std::find(m_scenes.begin(), m_scenes.end(), &scene);
  if (found == m_scenes.end()) {
    return Report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::releaseScene: not a scene of the SDK", __FILE__, __LINE__);
  }
  // Taken off the list before the delete: the scene's destructor releases actors, and releaseActor
  // walks the SDK's scenes, which must not include the one being torn down.
  m_scenes.erase(found);
  delete &scene;
}

NxPhysicsSDK* NxCreatePhysicsSDK(uint32_t sdkVersion, NxUserAllocator* allocator, NxUserOutputStream* outputStream,
                                 const NxPhysicsSDKDesc&, NxSDKCreateError* errorCode) {
  if (errorCode) *errorCode = NXCE_NO_ERROR;
  // Only the upper 16 bits of the version must agree, so 0x00010002 and 0x00010005 match. A
  // missing allocator gives the same error code.
  if ((sdkVersion & 0xFFFF0000u) != (NX_PHYSICS_SDK_VERSION & 0xFFFF0000u) || !allocator) {
    if (errorCode) *errorCode = NXCE_WRONG_VERSION;
    return nullptr;
  }
  if (g_sdk) {
    if (errorCode) *errorCode = NXCE_IN_USE_ERROR;
    return nullptr;
  }
  if (g_liveBlocks.load() > 0 && g_allocator != allocator) {
    // Blocks of an earlier allocator are still out: they must go back to it.
    if (outputStream) {
      outputStream->reportError(NXE_INVALID_OPERATION, "NxCreatePhysicsSDK: blocks of an earlier allocator are live",
                                __FILE__, __LINE__);
    }
    if (errorCode) *errorCode = NXCE_IN_USE_ERROR;
    return nullptr;
  }
  // Bullet's allocations must go through the user allocator before a scene can be created.
  InstallHooks(allocator);
  g_sdk = new NxPhysicsSDK(allocator, outputStream);
  return g_sdk;
}

void NxReleasePhysicsSDK(NxPhysicsSDK* sdk) {
  if (!sdk || sdk != g_sdk) return;
  // Fetched now, because the SDK is gone when the message below is sent.
  NxUserOutputStream* output = sdk->getOutputStream();
  delete sdk;
  g_sdk = nullptr;
  // With blocks still out the hooks remain, so that later frees reach the right allocator.
  // NxCreatePhysicsSDK then accepts only that same allocator.
  if (g_liveBlocks.load() == 0) {
    RemoveHooks();
  } else if (output) {
    char text[96];
    std::snprintf(text, sizeof(text), "NxReleasePhysicsSDK: %lld blocks are still live; the allocator stays in use",
                  static_cast<long long>(g_liveBlocks.load()));
    output->reportError(NXE_INVALID_OPERATION, text, __FILE__, __LINE__);
  }
}

int64_t NxGetLiveAllocationCount() { return g_liveBlocks.load(); }

void NxSetThreadMemoryType(int type) { t_memoryType = type; }

btCollisionShape* NxShape::GetBulletShape() const { return m_impl->shape; }

// The offset from the actor's frame to the centre of mass; its rotation is the identity.
NxMat34 NxActor::GetMassLocalPose() const { return FromBullet(m_impl->massLocal); }

btRigidBody* NxActor::GetBulletBody() const { return m_impl->body; }

btDiscreteDynamicsWorld* NxScene::GetBulletWorld() const { return m_impl->world; }

// Releasing an actor shifts those after it down by one, so an index holds only until the next
// release.
NxActor* NxScene::ActorAt(uint32_t index) const {
  return index < m_impl->actors.size() ? m_impl->actors[index] : nullptr;
}

// The same mask test as in ShapesCollide, with the shape in the first place and the query's mask
// in the second. Groups and trigger flags are not looked at, and with the initial operations every
// mask passes.
bool NxScene::MaskPasses(const NxGroupsMask& shapeMask, const NxGroupsMask& queryMask) const {
  const NxGroupsMask left = ApplyOp(shapeMask, m_constant0, m_ops[0]);
  const NxGroupsMask right = ApplyOp(queryMask, m_constant1, m_ops[1]);
  const NxGroupsMask result = ApplyOp(left, right, m_ops[2]);
  const bool any = (result.bits0 | result.bits1 | result.bits2 | result.bits3) != 0;
  return any == m_filterBool;
}
