#pragma once
// Our PhysX 2.8.1-shaped rigid-body layer over the Bullet physics library.
//
// The engine's physics code calls the operations it knows from PhysX: an SDK
// object with scenes, actors with box, sphere and capsule shapes, materials,
// collision filtering, fixed-step simulate and fetch, active transforms and
// the allocator, output-stream and task-scheduler callbacks. Everything is
// carried out by Bullet (single precision, through pkg-config), with these
// rules of our own:
// - One SDK per process. While it exists every Bullet allocation goes through
//   the SDK's user allocator (Bullet's allocation hook is process-wide).
// - Every actor is a Bullet body with a compound shape, so that filtering can
//   work per shape pair, also between shapes of multi-shape actors. Poses are
//   in the actor frame; the body's centre of mass is kept apart.
// - Filtering happens in the collision pipeline: actor pair flags in the
//   dispatcher, group collision flags and group masks per child shape pair.
// - simulate runs the fixed steps on the calling thread (the engine calls it
//   from a job); fetchResults publishes the moved actors. A scene is not
//   locked: the caller must not touch it while a simulate is running.
#include <cstdint>

#include <cstddef>
#include <vector>

class NxActor;
class NxScene;
class NxShape;
class NxPhysicsSDK;
class NxSceneQuery;
struct NxSceneQueryDesc;
class btCollisionShape;
class btDiscreteDynamicsWorld;
class btRigidBody;
class NxTriangleMesh;
class NxConvexMesh;
class NxClothMesh;
class NxCloth;
struct NxClothDesc;
class NxHeightField;
struct NxHeightFieldDesc;
class NxStream;

const uint32_t NX_PHYSICS_SDK_VERSION = 0x02080100;  // 2.8.1

// ---- math
struct NxVec3 {
  float x, y, z;
  NxVec3() : x(0), y(0), z(0) {}
  NxVec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
};

// Rotation for column vectors: m[r][c] is row r, column c; v' = M v.
struct NxMat33 {
  float m[3][3];
  NxMat33();  // identity
};

struct NxMat34 {
  NxMat33 M;
  NxVec3 t;
};

struct NxQuat {
  float x, y, z, w;
  NxQuat() : x(0), y(0), z(0), w(1) {}
  NxQuat(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
};

struct NxBounds3 {
  NxVec3 min;
  NxVec3 max;
};

// Four 32-bit filter words per shape.
struct NxGroupsMask {
  uint32_t bits0, bits1, bits2, bits3;
};

#include "platform/physx/physx_queries.h"

// ---- callbacks the engine implements
enum NxErrorCode {
  NXE_NO_ERROR = 0,
  NXE_INVALID_PARAMETER = 1,
  NXE_INVALID_OPERATION = 2,
  NXE_OUT_OF_MEMORY = 3,
  NXE_INTERNAL_ERROR = 4,
  NXE_DB_INFO = 205,
  NXE_DB_WARNING = 206
};

enum NxAssertResponse { NX_AR_CONTINUE = 0, NX_AR_IGNORE = 1, NX_AR_BREAKPOINT = 2 };

class NxUserOutputStream {
public:
  virtual ~NxUserOutputStream() {}
  virtual void reportError(NxErrorCode code, const char* message, const char* file, int line) = 0;
  virtual NxAssertResponse reportAssertViolation(const char* message, const char* file, int line) = 0;
  virtual void print(const char* message) = 0;
};

// Memory types the layer passes with its requests. The cloth scene's
// allocations carry NX_MEMORY_CLOTH.
enum NxMemoryType { NX_MEMORY_PERSISTENT = 0, NX_MEMORY_TEMP = 1, NX_MEMORY_CLOTH = 8 };

class NxUserAllocator {
public:
  virtual ~NxUserAllocator() {}
  virtual void* mallocDEBUG(size_t size, const char* fileName, int line, const char* className, int type) = 0;
  virtual void* mallocDEBUG(size_t size, const char* fileName, int line) = 0;
  virtual void* malloc(size_t size, int type) = 0;
  virtual void* malloc(size_t size) = 0;
  virtual void* realloc(void* memory, size_t size) = 0;
  virtual void free(void* memory) = 0;
  virtual void checkDEBUG() = 0;
};

// One piece of a scene's simulation work; the user scheduler runs it.
class NxTask {
public:
  virtual ~NxTask() {}
  virtual void execute() = 0;
};

class NxUserScheduler {
public:
  virtual ~NxUserScheduler() {}
  virtual void addTask(NxTask* task) = 0;
  virtual void addBackgroundTask(NxTask* task) = 0;
  // Returns when every task added with addTask has run.
  virtual void waitTasksComplete() = 0;
};

// Report interfaces of a scene. fetchResults calls the contact and trigger
// reports on its own thread for what the fetched steps found.
class NxJoint;
class NxD6Joint;
struct NxD6JointDesc;
class NxUserNotify {
public:
  virtual ~NxUserNotify() {}
  virtual bool onJointBreak(float breakingImpulse, NxJoint& brokenJoint) = 0;
  virtual void onWake(NxActor** actors, uint32_t count) = 0;
  virtual void onSleep(NxActor** actors, uint32_t count) = 0;
};
class NxUserTriggerReport {
public:
  virtual ~NxUserTriggerReport() {}
  virtual void onTrigger(NxShape& triggerShape, NxShape& otherShape, NxTriggerFlag status) = 0;
};
class NxUserContactReport {
public:
  virtual ~NxUserContactReport() {}
  virtual void onContactNotify(NxContactPair& pair, uint32_t events) = 0;
};

// ---- SDK
enum NxParameter { NX_SKIN_WIDTH = 1 };

struct NxPhysicsSDKDesc {
  uint32_t flags = 0;
};

enum NxSDKCreateError { NXCE_NO_ERROR = 0, NXCE_WRONG_VERSION = 2, NXCE_IN_USE_ERROR = 4 };

// ---- scene
enum NxTimeStepMethod { NX_TIMESTEP_FIXED = 0, NX_TIMESTEP_VARIABLE = 1 };
enum NxSimulationType { NX_SIMULATION_SW = 0, NX_SIMULATION_HW = 1 };
enum NxSceneFlags {
  NX_SF_DISABLE_SCENE_MUTEX = 1 << 3,
  NX_SF_ENABLE_MULTITHREAD = 1 << 4,
  NX_SF_ENABLE_ACTIVETRANSFORMS = 1 << 6
};
enum NxPruningStructure { NX_PRUNING_NONE = 0, NX_PRUNING_STATIC_AABB_TREE = 2, NX_PRUNING_DYNAMIC_AABB_TREE = 5 };
enum NxBroadPhaseType { NX_BP_TYPE_SAP_SINGLE = 0, NX_BP_TYPE_SAP_MULTI = 1 };

struct NxSceneDesc {
  NxVec3 gravity;
  NxUserNotify* userNotify = nullptr;
  NxUserTriggerReport* userTriggerReport = nullptr;
  NxUserContactReport* userContactReport = nullptr;
  float maxTimestep = 1.0f / 60.0f;
  uint32_t maxIter = 8;
  NxTimeStepMethod timeStepMethod = NX_TIMESTEP_FIXED;
  NxSimulationType simType = NX_SIMULATION_SW;
  uint32_t flags = NX_SF_ENABLE_MULTITHREAD;
  NxUserScheduler* customScheduler = nullptr;
  NxPruningStructure staticStructure = NX_PRUNING_STATIC_AABB_TREE;
  NxPruningStructure dynamicStructure = NX_PRUNING_NONE;
  // With bounds the scene uses a bounded sweep-and-prune broad phase,
  // without them a dynamic tree.
  const NxBounds3* maxBounds = nullptr;
  uint32_t upAxis = 0;
  NxBroadPhaseType bpType = NX_BP_TYPE_SAP_SINGLE;
  uint32_t nbGridCellsX = 0;
  uint32_t nbGridCellsY = 0;
};

// Filter operations on the shapes' group masks:
// collide = bool((G0 op0 K0) op2 (G1 op1 K1)) == filter bool.
enum NxFilterOp {
  NX_FILTEROP_AND = 0,
  NX_FILTEROP_OR = 1,
  NX_FILTEROP_XOR = 2,
  NX_FILTEROP_NAND = 3,
  NX_FILTEROP_NOR = 4,
  NX_FILTEROP_NXOR = 5,
  NX_FILTEROP_SWAP_AND = 6
};

// Actor pair flags: the pair is ignored by collision detection.
const uint32_t NX_IGNORE_PAIR = 1u << 0;
// Actor-group pair notification flags.
const uint32_t NX_NOTIFY_ON_START_TOUCH = 1u << 1;
const uint32_t NX_NOTIFY_ON_END_TOUCH = 1u << 2;
const uint32_t NX_NOTIFY_ON_TOUCH = 1u << 3;
const uint32_t NX_NOTIFY_FORCES = 1u << 7;

struct NxActorGroupPair {
  uint16_t group0;
  uint16_t group1;
  uint32_t flags;
};

// One actor the last simulate moved: its new pose in the actor frame.
struct NxActiveTransform {
  NxActor* actor;
  void* userData;
  NxMat34 actor2World;
};

enum NxSimulationStatus { NX_RIGID_BODY_FINISHED = 1 << 0, NX_ALL_FINISHED = 1 << 0 };

// ---- materials
// How a touching pair combines a material value; the higher mode of the two
// materials wins.
enum NxCombineMode { NX_CM_AVERAGE = 0, NX_CM_MIN = 1, NX_CM_MULTIPLY = 2, NX_CM_MAX = 3 };

struct NxMaterialDesc {
  float dynamicFriction = 0.5f;
  float staticFriction = 0.5f;
  float restitution = 0.0f;
  NxCombineMode frictionCombineMode = NX_CM_AVERAGE;
  NxCombineMode restitutionCombineMode = NX_CM_AVERAGE;
};

class NxMaterial {
public:
  uint16_t getMaterialIndex() const { return m_index; }
  void setDynamicFriction(float value) { m_desc.dynamicFriction = value; }
  float getDynamicFriction() const { return m_desc.dynamicFriction; }
  void setStaticFriction(float value) { m_desc.staticFriction = value; }
  float getStaticFriction() const { return m_desc.staticFriction; }
  void setRestitution(float value) { m_desc.restitution = value; }
  float getRestitution() const { return m_desc.restitution; }
  NxCombineMode getFrictionCombineMode() const { return m_desc.frictionCombineMode; }
  NxCombineMode getRestitutionCombineMode() const { return m_desc.restitutionCombineMode; }
  void saveToDesc(NxMaterialDesc& desc) const { desc = m_desc; }
  void loadFromDesc(const NxMaterialDesc& desc) { m_desc = desc; }
  NxScene& getScene() const { return *m_scene; }

private:
  friend class NxScene;
  NxMaterial(NxScene* scene, uint16_t index, const NxMaterialDesc& desc)
      : m_scene(scene), m_index(index), m_desc(desc) {}
  NxScene* m_scene;
  uint16_t m_index;
  NxMaterialDesc m_desc;
};

// The friction (of the dynamic frictions) and the restitution of a touching
// pair of materials, each combined by the higher mode of the two.
void NxCombineMaterials(const NxMaterial& a, const NxMaterial& b, float* friction, float* restitution);

// ---- shapes
// Convex, triangle-mesh and height-field descriptions: platform/physx/meshshapes.h.
enum NxShapeType {
  NX_SHAPE_SPHERE = 1,
  NX_SHAPE_BOX = 2,
  NX_SHAPE_CAPSULE = 3,
  NX_SHAPE_CONVEX = 5,
  NX_SHAPE_MESH = 6,
  NX_SHAPE_HEIGHTFIELD = 7
};

struct NxShapeDesc {
  NxShapeType type;
  NxMat34 localPose;
  uint16_t group = 0;
  NxGroupsMask groupsMask = {0, 0, 0, 0};
  uint16_t materialIndex = 0;
  void* userData = nullptr;
  float skinWidth = -1.0f;  // negative: the SDK's skin width
  float density = 1.0f;
  float mass = -1.0f;  // negative: from the density
  uint32_t shapeFlags = 0;  // NX_TRIGGER_* make a trigger shape

protected:
  explicit NxShapeDesc(NxShapeType shapeType) : type(shapeType) {}
};

struct NxBoxShapeDesc : NxShapeDesc {
  NxVec3 dimensions;  // half extents
  NxBoxShapeDesc() : NxShapeDesc(NX_SHAPE_BOX) {}
};

struct NxSphereShapeDesc : NxShapeDesc {
  float radius = 1.0f;
  NxSphereShapeDesc() : NxShapeDesc(NX_SHAPE_SPHERE) {}
};

// A capsule along the shape's Y axis; height is the distance between the
// centres of its end spheres.
struct NxCapsuleShapeDesc : NxShapeDesc {
  float radius = 1.0f;
  float height = 1.0f;
  NxCapsuleShapeDesc() : NxShapeDesc(NX_SHAPE_CAPSULE) {}
};

// ---- actors
enum NxBodyFlag {
  NX_BF_DISABLE_GRAVITY = 1 << 0,
  NX_BF_KINEMATIC = 1 << 7,
  NX_BF_VISUALIZATION = 1 << 8,
  NX_BF_ENERGY_SLEEP_TEST = 1 << 11
};

// Of a fixed type, so that a mode outside the two, which addForce reports,
// is a value the type can hold.
enum NxForceMode : int { NX_FORCE = 0, NX_IMPULSE = 1 };

// The wake counter every engine wake-up passes: 0.39999998 (bits 0x3ECCCCCC).
const float NX_ENGINE_WAKE_COUNTER = 0.39999998f;

struct NxBodyDesc {
  float mass = 0.0f;  // 0: from the shapes' densities
  NxVec3 linearVelocity;
  NxVec3 angularVelocity;
  float wakeUpCounter = 20.0f * 0.02f;
  float linearDamping = 0.0f;
  float angularDamping = 0.05f;
  float maxAngularVelocity = -1.0f;  // negative: no limit
  uint32_t flags = NX_BF_VISUALIZATION | NX_BF_ENERGY_SLEEP_TEST;
  uint32_t solverIterationCount = 4;
};

struct NxActorDesc {
  std::vector<NxShapeDesc*> shapes;  // not owned
  const NxBodyDesc* body = nullptr;  // null: a static actor
  float density = 0.0f;
  NxMat34 globalPose;
  uint16_t group = 0;
  void* userData = nullptr;
  NxActorDesc();
};

class NxShape {
public:
  NxShapeType getType() const { return m_type; }
  NxActor& getActor() const { return *m_actor; }
  void setGroup(uint16_t group);
  uint16_t getGroup() const { return m_group; }
  void setGroupsMask(const NxGroupsMask& mask);
  NxGroupsMask getGroupsMask() const { return m_mask; }
  void setMaterial(uint16_t index) { m_material = index; }
  uint16_t getMaterial() const { return m_material; }
  NxMat34 getLocalPose() const { return m_localPose; }
  NxMat34 getGlobalPose() const;
  float getSkinWidth() const { return m_skinWidth; }
  void setSkinWidth(float width) { m_skinWidth = width; }
  // Box half extents, sphere radius, capsule radius and height.
  NxVec3 getDimensions() const { return m_dimensions; }
  float getRadius() const { return m_radius; }
  float getHeight() const { return m_height; }
  // Resizers of box, sphere and capsule shapes (other kinds: an error
  // report). The actor's mass properties stay as they were.
  void setDimensions(const NxVec3& halfExtents);
  void setRadius(float radius);
  void setHeight(float height);
  // The cooked mesh or height field of the mesh kinds, else null.
  void* getMeshObject() const { return m_meshObject; }
  void* userData = nullptr;

  // Trigger flags (NX_TRIGGER_*): a trigger shape never collides.
  uint32_t getFlags() const { return m_flags; }
  void setFlags(uint32_t flags);
  // World geometry of a sphere, box or capsule shape; false for other kinds.
  bool getWorldSphere(NxSphere& sphere) const;
  bool getWorldOBB(NxBox& box) const;
  bool getWorldCapsule(NxCapsule& capsule) const;
  btCollisionShape* GetBulletShape() const;

private:
  friend class NxActor;
  friend class NxScene;
  NxShape() {}
  ~NxShape();
  void MarkFilterChanged();

  NxActor* m_actor = nullptr;
  NxShapeType m_type = NX_SHAPE_BOX;
  NxMat34 m_localPose;
  uint16_t m_group = 0;
  NxGroupsMask m_mask = {0, 0, 0, 0};
  uint16_t m_material = 0;
  float m_skinWidth = 0.0f;
  NxVec3 m_dimensions;
  float m_radius = 0.0f;
  float m_height = 0.0f;
  uint32_t m_flags = 0;
  void* m_meshObject = nullptr;
  struct Impl;
  Impl* m_impl = nullptr;
  void ApplyResize();
};

class NxActor {
public:
  NxScene& getScene() const { return *m_scene; }
  bool isDynamic() const { return m_dynamic; }

  NxMat34 getGlobalPose() const;
  NxVec3 getGlobalPosition() const;
  NxMat33 getGlobalOrientation() const;
  NxQuat getGlobalOrientationQuat() const;
  void setGlobalPose(const NxMat34& pose);
  void setGlobalPosition(const NxVec3& position);
  void setGlobalOrientation(const NxMat33& orientation);
  // Kinematic actors: the pose reached at the end of the next step.
  void moveGlobalPose(const NxMat34& pose);

  void setLinearVelocity(const NxVec3& velocity);
  NxVec3 getLinearVelocity() const;
  void setAngularVelocity(const NxVec3& velocity);
  NxVec3 getAngularVelocity() const;
  // NX_FORCE acts during the next step; NX_IMPULSE changes the momentum now.
  void addForce(const NxVec3& force, NxForceMode mode = NX_FORCE, bool wakeup = true);
  void addTorque(const NxVec3& torque, NxForceMode mode = NX_FORCE, bool wakeup = true);
  // A force at a world position: the force plus the torque about the centre
  // of mass.
  void addForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE, bool wakeup = true);
  // Velocity of the body's material at a world point.
  NxVec3 getPointVelocity(const NxVec3& point) const;
  // Mass, centre of mass and inertia from the shapes: with totalMass above
  // 0 the shapes' shares are scaled to it, else from the density (or the
  // shapes' own densities when density is 0). False for static actors.
  bool updateMassFromShapes(float density, float totalMass);
  // Diagonal inertia tensor about the centre of mass.
  NxVec3 getMassSpaceInertiaTensor() const;

  void setMass(float mass);
  float getMass() const;
  void setLinearDamping(float damping);
  float getLinearDamping() const;
  void setAngularDamping(float damping);
  float getAngularDamping() const;
  void setMaxAngularVelocity(float velocity);
  float getMaxAngularVelocity() const { return m_maxAngularVelocity; }
  void setSolverIterationCount(uint32_t count);
  uint32_t getSolverIterationCount() const { return m_solverIterations; }

  bool isSleeping() const;
  void wakeUp(float wakeCounterValue = NX_ENGINE_WAKE_COUNTER);
  void putToSleep();
  // The time the actor stays awake at least (counted down by the steps).
  float getWakeCounter() const;

  void raiseBodyFlag(NxBodyFlag flag);
  void clearBodyFlag(NxBodyFlag flag);
  bool readBodyFlag(NxBodyFlag flag) const { return (m_bodyFlags & flag) != 0; }
  uint32_t getBodyFlags() const { return m_bodyFlags; }

  void setGroup(uint16_t group) { m_group = group; }
  uint16_t getGroup() const { return m_group; }
  uint32_t getNbShapes() const { return static_cast<uint32_t>(m_shapes.size()); }
  NxShape* const* getShapes() const { return m_shapes.data(); }
  void* userData = nullptr;
  btRigidBody* GetBulletBody() const;
  // The centre of mass in the actor frame (Bullet's body frame).
  NxMat34 GetMassLocalPose() const;

private:
  friend class NxScene;
  friend class NxShape;
  struct Impl;
  NxActor() {}
  ~NxActor();

  NxScene* m_scene = nullptr;
  bool m_dynamic = false;
  uint16_t m_group = 0;
  uint32_t m_bodyFlags = 0;
  uint32_t m_solverIterations = 4;
  float m_maxAngularVelocity = -1.0f;
  std::vector<NxShape*> m_shapes;
  Impl* m_impl = nullptr;
};

class NxScene {
public:
  NxPhysicsSDK& getPhysicsSDK() const { return *m_sdk; }

  // ---- objects
  // Null, with an error report, for invalid descriptions.
  NxActor* createActor(const NxActorDesc& desc);
  void releaseActor(NxActor& actor);
  uint32_t getNbActors() const;
  NxMaterial* createMaterial(const NxMaterialDesc& desc);
  void releaseMaterial(NxMaterial& material);
  // Material 0 is the scene's default material and always exists.
  NxMaterial* getMaterialFromIndex(uint16_t index) const;
  uint32_t getNbMaterials() const;
  // Joints (joints.cpp): null, with an error report, for an invalid
  // description or while the scene simulates. Releasing an actor breaks its
  // joints (without a report); they stay until released.
  NxJoint* createJoint(const NxD6JointDesc& desc);
  void releaseJoint(NxJoint& joint);
  uint32_t getNbJoints() const;
  // Cloths (cloth.cpp): null, with an error report, for an invalid
  // description or while the scene simulates. Releasing an actor drops the
  // cloth attachments to it.
  NxCloth* createCloth(const NxClothDesc& desc);
  void releaseCloth(NxCloth& cloth);
  uint32_t getNbCloths() const;

  // ---- filtering
  void setGroupCollisionFlag(uint16_t group0, uint16_t group1, bool enable);
  bool getGroupCollisionFlag(uint16_t group0, uint16_t group1) const;
  void setActorGroupPairFlags(uint16_t group0, uint16_t group1, uint32_t flags);
  uint32_t getActorGroupPairFlags(uint16_t group0, uint16_t group1) const;
  // The pairs with flags, group0 <= group1, in ascending order.
  uint32_t getNbActorGroupPairs() const;
  uint32_t getActorGroupPairArray(NxActorGroupPair* pairs, uint32_t count) const;
  void setActorPairFlags(NxActor& actor0, NxActor& actor1, uint32_t flags);
  uint32_t getActorPairFlags(NxActor& actor0, NxActor& actor1) const;
  void setFilterOps(NxFilterOp op0, NxFilterOp op1, NxFilterOp op2);
  void setFilterBool(bool flag);
  void setFilterConstant0(const NxGroupsMask& mask);
  void setFilterConstant1(const NxGroupsMask& mask);
  void getFilterOps(NxFilterOp& op0, NxFilterOp& op1, NxFilterOp& op2) const;
  bool getFilterBool() const { return m_filterBool; }
  NxGroupsMask getFilterConstant0() const { return m_constant0; }
  NxGroupsMask getFilterConstant1() const { return m_constant1; }
  // The pipeline's test for two shapes (group flag and group masks).
  bool ShapesCollide(const NxShape& a, const NxShape& b) const;

  // ---- simulation
  void setGravity(const NxVec3& gravity);
  void getGravity(NxVec3& gravity) const;
  void setTiming(float maxTimestep, uint32_t maxIter, NxTimeStepMethod method);
  void getTiming(float& maxTimestep, uint32_t& maxIter, NxTimeStepMethod& method, uint32_t* numSubSteps) const;
  // Runs the steps the elapsed time gives: fixed stepping adds it to the
  // scene's remainder and takes whole steps, at most maxIter (the rest of the
  // time is dropped). On the calling thread.
  void simulate(float elapsedTime);
  void flushStream() {}
  // True once the simulate's results are complete; publishes the moved
  // actors. Without a simulate to fetch, false.
  bool fetchResults(NxSimulationStatus status, bool block = false, uint32_t* errorState = nullptr);
  bool checkResults(NxSimulationStatus status, bool block = false);
  // The actors moved by the last fetched simulate (valid until the next
  // fetch or until an actor is released).
  NxActiveTransform* getActiveTransforms(uint32_t& count);
  // Steps taken by the last simulate.
  uint32_t getLastStepCount() const { return m_lastStepCount; }

  bool saveToDesc(NxSceneDesc& desc) const;
  void shutdownWorkerThreads() {}
  uint32_t getFlags() const { return m_desc.flags; }
  bool hasBoundedBroadPhase() const;
  void* userData = nullptr;

  // ---- queries (queries.cpp); groups: the active collision groups,
  // groupsMask: null for none. Each child shape of an actor is its own hit.
  uint32_t raycastAllShapes(const NxRay& ray, NxUserRaycastReport& report, NxShapesType shapesType,
                            uint32_t groups = 0xFFFFFFFF, float maxDist = 3.4e38f, uint32_t hintFlags = 0xFFFFFFFF,
                            const NxGroupsMask* groupsMask = nullptr);
  bool raycastAnyShape(const NxRay& ray, NxShapesType shapesType, uint32_t groups = 0xFFFFFFFF,
                       float maxDist = 3.4e38f, const NxGroupsMask* groupsMask = nullptr);
  uint32_t overlapSphereShapes(const NxSphere& sphere, NxShapesType shapesType, uint32_t count, NxShape** shapes,
                               NxUserEntityReport<NxShape*>* report, uint32_t activeGroups = 0xFFFFFFFF,
                               const NxGroupsMask* groupsMask = nullptr, bool accurateCollision = false);
  uint32_t overlapAABBShapes(const NxBounds3& bounds, NxShapesType shapesType, uint32_t count, NxShape** shapes,
                             NxUserEntityReport<NxShape*>* report, uint32_t activeGroups = 0xFFFFFFFF,
                             const NxGroupsMask* groupsMask = nullptr, bool accurateCollision = false);
  uint32_t overlapOBBShapes(const NxBox& box, NxShapesType shapesType, uint32_t count, NxShape** shapes,
                            NxUserEntityReport<NxShape*>* report, uint32_t activeGroups = 0xFFFFFFFF,
                            const NxGroupsMask* groupsMask = nullptr, bool accurateCollision = false);
  uint32_t overlapCapsuleShapes(const NxCapsule& capsule, NxShapesType shapesType, uint32_t count, NxShape** shapes,
                                NxUserEntityReport<NxShape*>* report, uint32_t activeGroups = 0xFFFFFFFF,
                                const NxGroupsMask* groupsMask = nullptr, bool accurateCollision = false);
  // Hits with t <= 1; with NX_SF_ALL_HITS every hit goes to the report (and
  // to shapes while there is room), else only the closest goes to shapes.
  // Returns the number of hits.
  uint32_t linearCapsuleSweep(const NxCapsule& capsule, const NxVec3& motion, uint32_t flags, void* userData,
                              uint32_t count, NxSweepQueryHit* shapes, NxUserEntityReport<NxSweepQueryHit>* report,
                              uint32_t activeGroups = 0xFFFFFFFF, const NxGroupsMask* groupsMask = nullptr);
  NxSceneQuery* createSceneQuery(const NxSceneQueryDesc& desc);
  bool releaseSceneQuery(NxSceneQuery& query);
  // The scene's group masks test (filter ops, constants and bool).
  bool MaskPasses(const NxGroupsMask& shapeMask, const NxGroupsMask& queryMask) const;
  bool IsSimulating() const { return m_simulating; }
  btDiscreteDynamicsWorld* GetBulletWorld() const;
  // Actors in creation order.
  NxActor* ActorAt(uint32_t index) const;

  // ---- reports (reports.cpp): tracked per step, handed out by the fetch.
  struct ReportState;
  // Test hook: every contact normal of the next reports becomes NaN.
  void SetContactNormalOverride(bool nanNormals);

  // Layer internals, for the pipeline callbacks.
  struct Impl;
  Impl* GetImpl() const { return m_impl; }

private:
  friend class NxPhysicsSDK;
  friend class NxActor;
  friend class NxShape;
  friend class NxD6Joint;
  friend class NxCloth;
  NxScene(NxPhysicsSDK* sdk, const NxSceneDesc& desc);
  ~NxScene();
  void Report(NxErrorCode code, const char* message) const;
  void MarkFiltersChanged() { m_filtersChanged = true; }
  // Bullet's view of the body flags: kinematic, gravity.
  void ApplyBodyFlags(NxActor& actor);
  void RemovePairsOf(NxActor& actor);
  void StepOnce(float step);
  void CollectMovedActors();

  NxPhysicsSDK* m_sdk;
  NxSceneDesc m_desc;
  NxBounds3 m_bounds;
  bool m_hasBounds;
  bool m_groupFlags[32][32];
  uint32_t m_groupPairFlags[32][32];
  NxFilterOp m_ops[3];
  bool m_filterBool;
  NxGroupsMask m_constant0;
  NxGroupsMask m_constant1;
  bool m_filtersChanged;
  bool m_simulating;
  bool m_resultsReady;
  float m_remainder;
  uint32_t m_lastStepCount;
  Impl* m_impl;
  ReportState* m_reports = nullptr;
  std::vector<NxSceneQuery*> m_queries;
  void TrackReports(float step);
  void DeliverReports();
  void ForgetReportsOf(NxActor& actor);
  void ReleaseReportState();
  void RunPendingQueries();
  // joints.cpp: breaking and projection after each step, the break reports
  // at the fetch.
  struct JointState;
  JointState* m_joints = nullptr;
  void StepJoints(float step);
  void DeliverJointBreaks();
  void BreakJointsOf(NxActor& actor);
  void ReleaseJointState();
  btRigidBody& JointWorldBody();
  // cloth.cpp: accelerations and pins before each step, the simulated
  // positions at the fetch.
  struct ClothState;
  ClothState* m_cloths = nullptr;
  void StepCloths(float step);
  void WriteClothResults();
  void DetachClothsFrom(NxActor& actor);
  void ReleaseClothState();

public:
  // Every cloth's vertices hanging from bodies of other scenes take those
  // bodies' current poses; call before simulate, while those scenes rest.
  void LatchClothCarriers();
};

class NxPhysicsSDK {
public:
  void setParameter(NxParameter parameter, float value);
  float getParameter(NxParameter parameter) const;
  NxScene* createScene(const NxSceneDesc& desc);
  void releaseScene(NxScene& scene);
  uint32_t getNbScenes() const { return static_cast<uint32_t>(m_scenes.size()); }
  NxScene* GetSceneAt(uint32_t index) const { return index < m_scenes.size() ? m_scenes[index] : nullptr; }
  NxUserAllocator* getAllocator() const { return m_allocator; }
  // Meshes from cooked bytes (platform/physx/cooking.h) and height fields
  // (platform/physx/meshshapes.h): null, with an error report, for refused
  // bytes or descriptions. A mesh still used by a shape is not released
  // (false and an error report). Meshes left at the end go with the SDK.
  NxTriangleMesh* createTriangleMesh(const NxStream& stream);
  bool releaseTriangleMesh(NxTriangleMesh& mesh);
  NxConvexMesh* createConvexMesh(const NxStream& stream);
  bool releaseConvexMesh(NxConvexMesh& mesh);
  NxClothMesh* createClothMesh(const NxStream& stream);
  // False (nothing released) while cloths still use the mesh.
  bool releaseClothMesh(NxClothMesh& mesh);
  NxHeightField* createHeightField(const NxHeightFieldDesc& desc);
  bool releaseHeightField(NxHeightField& field);
  uint32_t getNbTriangleMeshes() const { return static_cast<uint32_t>(m_triangleMeshes.size()); }
  uint32_t getNbConvexMeshes() const { return static_cast<uint32_t>(m_convexMeshes.size()); }
  uint32_t getNbClothMeshes() const { return static_cast<uint32_t>(m_clothMeshes.size()); }
  uint32_t getNbHeightFields() const { return static_cast<uint32_t>(m_heightFields.size()); }
  NxUserOutputStream* getOutputStream() const { return m_output; }
  void Report(NxErrorCode code, const char* message, const char* file, int line) const;

private:
  friend NxPhysicsSDK* NxCreatePhysicsSDK(uint32_t, NxUserAllocator*, NxUserOutputStream*, const NxPhysicsSDKDesc&,
                                          NxSDKCreateError*);
  friend void NxReleasePhysicsSDK(NxPhysicsSDK* sdk);
  NxPhysicsSDK(NxUserAllocator* allocator, NxUserOutputStream* output);
  ~NxPhysicsSDK();

  NxUserAllocator* m_allocator;
  NxUserOutputStream* m_output;
  float m_skinWidth;
  std::vector<NxScene*> m_scenes;
  std::vector<NxTriangleMesh*> m_triangleMeshes;
  std::vector<NxConvexMesh*> m_convexMeshes;
  std::vector<NxClothMesh*> m_clothMeshes;
  std::vector<NxHeightField*> m_heightFields;
  void ReleaseMeshObjects();  // cooking.cpp
};

// The SDK, or null when the version is not 2.8.x or an SDK already exists
// (the error code says which). The allocator and the output stream must
// outlive the SDK.
NxPhysicsSDK* NxCreatePhysicsSDK(uint32_t sdkVersion, NxUserAllocator* allocator, NxUserOutputStream* outputStream,
                                 const NxPhysicsSDKDesc& desc = NxPhysicsSDKDesc(),
                                 NxSDKCreateError* errorCode = nullptr);
// Releases the scenes still alive and the SDK. Bullet's allocation hook goes
// back to its default once no block from the user allocator is left.
void NxReleasePhysicsSDK(NxPhysicsSDK* sdk);

// Blocks handed out through the SDK's allocator and not yet freed.
int64_t NxGetLiveAllocationCount();
// Memory type of the calling thread's Bullet allocations (the cloth scene
// sets NX_MEMORY_CLOTH while it works).
void NxSetThreadMemoryType(int type);
