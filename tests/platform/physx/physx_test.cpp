/*
 * Drives the physics layer through its Nx interface and checks what comes back: poses, velocities,
 * return values, reported error codes and allocation counts. The PhysXLayerTest fixture creates an
 * SDK and one scene over an allocator, an error stream and a task scheduler that record what
 * reaches them. Tests place actors, step the scene with pairs of simulate and fetchResults, then
 * read actors or recorders. A second SDK is refused while one exists, so a test has to release its
 * SDK before the next can start. The fixture does this in TearDown, where it also checks that no
 * allocation is left.
 */
#include "platform/physx/physx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Serves as both the scene's maxTimestep and the time passed by Run, so one simulate call in Run
// makes exactly one step.
const float kPhysXStep = 1.0f / 60.0f;

// Serves from malloc and counts requests per memory type.
class RecordingAllocator : public NxUserAllocator {
public:
  // The debug forms and the untyped form all end in the typed malloc below, so a request is
  // counted once whichever overload the layer calls.
  void* mallocDEBUG(size_t size, const char*, int, const char*, int type) override { return malloc(size, type); }
  void* mallocDEBUG(size_t size, const char*, int) override { return malloc(size); }
  void* malloc(size_t size, int type) override {
    ++requestsByType[type];
    ++live;
    return std::malloc(size);
  }
  // Requests without a type are booked as NX_MEMORY_PERSISTENT, the same type the SDK test sets
  // back after its cloth section.
  void* malloc(size_t size) override { return malloc(size, NX_MEMORY_PERSISTENT); }
  void* realloc(void* memory, size_t size) override { return std::realloc(memory, size); }
  void free(void* memory) override {
    // Must return before the decrement: freeing null gives no block back, and counting it would
    // make live too low and break the comparisons with zero.
    if (!memory) return;
    --live;
    std::free(memory);
  }
  void checkDEBUG() override {}
  std::map<int, int> requestsByType;
  int live = 0;
};

// Keeps reported errors in order of arrival, so codes.back() is the latest one. A test that
// expects exactly one error checks the size as well.
class RecordingPhysXOutput : public NxUserOutputStream {
public:
  void reportError(NxErrorCode code, const char* message, const char*, int) override {
    codes.push_back(code);
    messages.push_back(message);
  }
  // Assertions are answered with ignore and not recorded, so a violated one does not show up in
  // codes.
  NxAssertResponse reportAssertViolation(const char*, const char*, int) override { return NX_AR_IGNORE; }
  void print(const char*) override {}
  std::vector<int> codes;
  std::vector<std::string> messages;
};

// Runs every task when the scene waits, recording how many came.
class RecordingScheduler : public NxUserScheduler {
public:
  // Tasks are only stored here. Nothing runs until waitTasksComplete, so the layer sees results
  // only if it really waits.
  void addTask(NxTask* task) override { tasks.push_back(task); }
  void addBackgroundTask(NxTask* task) override { tasks.push_back(task); }
  void waitTasksComplete() override {
    ++waits;
    // Counted before the loop because clear() empties the vector afterwards. The total runs on
    // over the life of the scene.
    added += static_cast<int>(tasks.size());
    // Runs the tasks on the calling thread in order of arrival. The loop walks the vector itself,
    // so a task must not add another one: push_back could invalidate the iterators.
    for (NxTask* task : tasks) task->execute();
    tasks.clear();
  }
  std::vector<NxTask*> tasks;
  int added = 0;
  int waits = 0;
};

// Sets only the translation and relies on a new NxMat34 having no rotation. The quarter-turn test
// depends on this too, as it overwrites just four matrix elements.
NxMat34 PoseAt(float x, float y, float z) {
  NxMat34 pose;
  pose.t = NxVec3(x, y, z);
  return pose;
}

// Word 1 is zero, so with the AND operations bits in that word are masked away and can never make
// two shapes collide.
const NxGroupsMask kAllMask = {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};

// Gives a test a ready scene with gravity along -Y. The scene starts with its default filter;
// tests about groups and masks call SetUpEngineFilter first.
class PhysXLayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator, &output);
    ASSERT_NE(sdk, nullptr);
    NxSceneDesc desc;
    desc.gravity = NxVec3(0, -9.82f, 0);
    desc.maxTimestep = kPhysXStep;
    // At most eight steps per simulate call; the stepping test hands in the time of twenty and
    // expects eight.
    desc.maxIter = 8;
    desc.customScheduler = &scheduler;
    scene = sdk->createScene(desc);
    ASSERT_NE(scene, nullptr);
  }
  void TearDown() override {
    // Releasing the SDK takes the scene and its actors along, so tests need not release what they
    // create. The counts are read only after it, when both must have returned to zero.
    NxReleasePhysicsSDK(sdk);
    EXPECT_EQ(allocator.live, 0);
    EXPECT_EQ(NxGetLiveAllocationCount(), 0);
  }

  // The engine's filter set-up: masks must share a bit of word 0, 2 or 3.
  void SetUpEngineFilter() {
    // The filter computes (mask0 AND constant0) AND (mask1 AND constant1) and lets the pair
    // collide if a bit is left. Masks {1,0,0,0} and {2,0,0,0} leave none, so they pass through
    // each other.
    scene->setFilterOps(NX_FILTEROP_AND, NX_FILTEROP_AND, NX_FILTEROP_AND);
    scene->setFilterConstant0(kAllMask);
    scene->setFilterConstant1(kAllMask);
    scene->setFilterBool(true);
    // Leaves a group colliding only with itself. The flag of a pair holds in both orders, so j
    // need only run up to i: 32 * 33 / 2 = 528 calls instead of 1024.
    for (uint16_t i = 0; i < 32; ++i) {
      for (uint16_t j = 0; j <= i; ++j) scene->setGroupCollisionFlag(i, j, i == j);
    }
  }

  // Takes half extents, so 0.5 gives a one metre cube. The shape and body descriptions live on the
  // stack, which is enough because they are needed only until createActor returns.
  NxActor* Box(float x, float y, float z, NxVec3 half, bool dynamic, uint16_t group, NxGroupsMask mask) {
    NxBoxShapeDesc box;
    box.dimensions = half;
    box.group = group;
    box.groupsMask = mask;
    NxBodyDesc body;
    NxActorDesc desc;
    desc.shapes.push_back(&box);
    // A null body makes the actor static; with a body it is dynamic and gets its mass from the
    // density.
    desc.body = dynamic ? &body : nullptr;
    desc.globalPose = PoseAt(x, y, z);
    desc.density = 1.0f;
    return scene->createActor(desc);
  }

  // Advances the scene by whole steps, fetching after each one because a second simulate before
  // the fetch is refused.
  void Run(int steps) {
    for (int i = 0; i < steps; ++i) {
      scene->simulate(kPhysXStep);
      // A failed ASSERT leaves only Run, not the calling test, which goes on with its own checks.
      ASSERT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
    }
  }

  // The SDK and the scene hold pointers to these three, so they must live until TearDown has
  // released the SDK. As fixture members they do.
  RecordingAllocator allocator;
  RecordingPhysXOutput output;
  RecordingScheduler scheduler;
  NxPhysicsSDK* sdk = nullptr;
  NxScene* scene = nullptr;
};

// Works without the fixture, whose SDK would already exist and make the first creation here fail
// for the wrong reason.
TEST(PhysXSdkTest, CreationAndReleaseRouteBulletThroughTheUserAllocator) {
  RecordingAllocator allocator;
  RecordingPhysXOutput output;
  NxSDKCreateError error = NXCE_NO_ERROR;
  EXPECT_EQ(NxCreatePhysicsSDK(0x02070600, &allocator, &output, NxPhysicsSDKDesc(), &error), nullptr);
  EXPECT_EQ(error, NXCE_WRONG_VERSION);

  NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator, &output, NxPhysicsSDKDesc(), &error);
  ASSERT_NE(sdk, nullptr);
  // The second creation fails while the first SDK is alive, even with the right version and the
  // same allocator.
  EXPECT_EQ(NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator, &output, NxPhysicsSDKDesc(), &error), nullptr);
  EXPECT_EQ(error, NXCE_IN_USE_ERROR);

  // Set before the scene and the sphere exist. The sphere's description names no skin width of its
  // own, so the shape must report 0.025 further down.
  sdk->setParameter(NX_SKIN_WIDTH, 0.025f);
  EXPECT_FLOAT_EQ(sdk->getParameter(NX_SKIN_WIDTH), 0.025f);
  NxSceneDesc desc;
  NxScene* scene = sdk->createScene(desc);
  ASSERT_NE(scene, nullptr);
  EXPECT_GT(allocator.live, 0);
  // The layer's own count of live blocks must match the allocator's, which shows that no block
  // bypasses it.
  EXPECT_EQ(NxGetLiveAllocationCount(), allocator.live);
  // Requests made on this thread between the two calls carry the cloth type. Setting it back
  // afterwards keeps later requests from being booked there.
  NxSetThreadMemoryType(NX_MEMORY_CLOTH);
  NxSphereShapeDesc sphere;
  NxActorDesc actorDesc;
  actorDesc.shapes.push_back(&sphere);
  NxActor* actor = scene->createActor(actorDesc);
  NxSetThreadMemoryType(NX_MEMORY_PERSISTENT);
  ASSERT_NE(actor, nullptr);
  // If no request had this type, operator[] would insert a zero and the check would fail cleanly.
  EXPECT_GT(allocator.requestsByType[NX_MEMORY_CLOTH], 0);
  EXPECT_FLOAT_EQ(actor->getShapes()[0]->getSkinWidth(), 0.025f);
  NxReleasePhysicsSDK(sdk);
  EXPECT_EQ(allocator.live, 0);

  // With the SDK gone a new one can be made again.
  sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator, &output);
  EXPECT_NE(sdk, nullptr);
  NxReleasePhysicsSDK(sdk);
}

TEST_F(PhysXLayerTest, ABodyFallsUnderGravityInFixedSteps) {
  NxActor* box = Box(0, 10, 0, NxVec3(0.5f, 0.5f, 0.5f), true, 0, {0, 0, 0, 0});
  ASSERT_NE(box, nullptr);
  Run(60);
  const float drop = 10.0f - box->getGlobalPosition().y;
  EXPECT_NEAR(drop, 0.5f * 9.82f, 0.02f * 0.5f * 9.82f);
  // Counts the steps of the latest simulate call, so it is 1 here and not 60.
  EXPECT_EQ(scene->getLastStepCount(), 1u);
}

TEST_F(PhysXLayerTest, FixedSteppingTakesWholeStepsUpToTheCapAndDropsTheRest) {
  struct Case {
    float elapsed;
    uint32_t steps;
  };
  // 0.04 s: 2 steps, 0.00667 s kept; + 0.01 s: 1 step; exact multiples count
  // although step x n / step falls under n; 20 steps' time: 8, the rest gone.
  const Case cases[] = {{0.04f, 2}, {0.01f, 1}, {kPhysXStep * 3.0f, 3}, {kPhysXStep * 20.0f, 8}, {0.001f, 0}};
  // The order of the cases matters because the unused time carries over in the one scene. The last
  // case gives 0 only if the call before it dropped its twelve surplus steps instead of saving
  // them.
  for (const Case& c : cases) {
    scene->simulate(c.elapsed);
    ASSERT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
    EXPECT_EQ(scene->getLastStepCount(), c.steps) << c.elapsed;
  }
}

TEST_F(PhysXLayerTest, SimulateBeforeFetchAndFetchWithoutSimulateAreRefused) {
  // Nothing has been simulated yet, so even a blocking fetch returns false instead of waiting.
  EXPECT_FALSE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
  scene->simulate(kPhysXStep);
  EXPECT_TRUE(scene->checkResults(NX_RIGID_BODY_FINISHED));
  // The results of the first call are still unfetched, so this one is refused and reported.
  scene->simulate(kPhysXStep);
  ASSERT_FALSE(output.codes.empty());
  EXPECT_EQ(output.codes.back(), NXE_INVALID_OPERATION);
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(1, 1, 1);
  NxActorDesc desc;
  desc.shapes.push_back(&box);
  // Actors cannot be added between simulate and fetch. The same description succeeds after the
  // fetch, which shows that the state of the scene was the reason and not the description.
  EXPECT_EQ(scene->createActor(desc), nullptr);
  EXPECT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
  EXPECT_NE(scene->createActor(desc), nullptr);
}

TEST_F(PhysXLayerTest, InvalidDescriptionsAreReported) {
  NxBoxShapeDesc box;  // zero extents
  NxActorDesc desc;
  desc.shapes.push_back(&box);
  EXPECT_EQ(scene->createActor(desc), nullptr);
  // Exactly one report for one bad shape. The count is asserted first because the next line
  // indexes into the vector.
  ASSERT_EQ(output.codes.size(), 1u);
  EXPECT_EQ(output.codes[0], NXE_INVALID_PARAMETER);
  // An actor with neither shape nor body is refused as well, and neither failed attempt may leave
  // an actor in the scene.
  NxActorDesc empty;
  EXPECT_EQ(scene->createActor(empty), nullptr);
  EXPECT_EQ(scene->getNbActors(), 0u);
}

// A box dropped on a static floor either rests on it or passes through.
struct FilterCase {
  const char* name;
  uint16_t floorGroup, boxGroup;
  NxGroupsMask floorMask, boxMask;
  bool allowGroups;   // setGroupCollisionFlag(floor, box, true) first
  bool ignorePair;    // actor pair flag NX_IGNORE_PAIR
  bool collides;
};

// Each case drops a box from y = 1 onto a floor whose top is at y = 0. A resting box has its
// centre at 0.5; a free one falls about 4.9 m in the second simulated, to about -3.9, well under
// the limit of -2.
TEST_F(PhysXLayerTest, FilteringDecidesInThePipelineWhetherRealBodiesCollide) {
  const NxGroupsMask word0 = {1, 0, 0, 0};
  const NxGroupsMask word1 = {0, 4, 0, 0};
  const NxGroupsMask word2 = {0, 0, 8, 0};
  const NxGroupsMask word3 = {0, 0, 0, 16};
  const NxGroupsMask all = {1, 4, 8, 16};
  // In "word 1 only" the floor's 4 does meet the 4 in the other mask, but the constants clear that
  // word. In "no shared bit" both masks are set, but in different words, so the AND is still zero.
  const FilterCase cases[] = {
      {"same group", 3, 3, all, all, false, false, true},
      {"other group", 3, 4, all, all, false, false, false},
      {"other group allowed", 3, 4, all, all, true, false, true},
      {"word 1 only", 3, 3, word1, all, false, false, false},
      {"word 0", 3, 3, word0, all, false, false, true},
      {"word 2", 3, 3, word2, all, false, false, true},
      {"word 3", 3, 3, word3, all, false, false, true},
      {"no shared bit", 3, 3, word0, word3, false, false, false},
      {"ignored pair", 3, 3, all, all, false, true, false},
  };
  SetUpEngineFilter();
  for (const FilterCase& c : cases) {
    NxActor* floor = Box(0, -0.5f, 0, NxVec3(10, 0.5f, 10), false, c.floorGroup, c.floorMask);
    NxActor* box = Box(0, 1.0f, 0, NxVec3(0.5f, 0.5f, 0.5f), true, c.boxGroup, c.boxMask);
    ASSERT_TRUE(floor && box);
    // Set anew for each case, because the flag belongs to the scene and outlives the actors:
    // without this, "other group allowed" would leave groups 3 and 4 colliding for later cases.
    scene->setGroupCollisionFlag(c.floorGroup, c.boxGroup, c.floorGroup == c.boxGroup || c.allowGroups);
    if (c.ignorePair) scene->setActorPairFlags(*floor, *box, NX_IGNORE_PAIR);
    Run(60);
    const float y = box->getGlobalPosition().y;
    if (c.collides) {
      EXPECT_NEAR(y, 0.5f, 0.1f) << c.name;
    } else {
      EXPECT_LT(y, -2.0f) << c.name;
    }
    // Both actors go before the next case, or its box would meet the bodies left behind.
    scene->releaseActor(*box);
    scene->releaseActor(*floor);
  }
}

// One dynamic actor carries two boxes 4 m apart. Only the left one shares a mask bit with the
// floor, so the actor tilts: its left side is held up while its right side drops.
TEST_F(PhysXLayerTest, ShapesOfOneActorAreFilteredSeparately) {
  SetUpEngineFilter();
  Box(0, -0.5f, 0, NxVec3(10, 0.5f, 10), false, 0, {1, 0, 0, 0});
  NxBoxShapeDesc left;
  left.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
  left.localPose = PoseAt(-2, 0, 0);
  left.groupsMask = {1, 0, 0, 0};
  // Copies size, group and flags, so the shapes differ only in the pose and the mask set next.
  NxBoxShapeDesc right = left;
  right.localPose = PoseAt(2, 0, 0);
  right.groupsMask = {2, 0, 0, 0};
  NxBodyDesc body;
  NxActorDesc desc;
  desc.shapes = {&left, &right};
  desc.body = &body;
  desc.density = 1.0f;
  // The boxes start with their undersides 0.1 m above the floor, so neither overlaps it at first.
  desc.globalPose = PoseAt(0, 0.6f, 0);
  NxActor* actor = scene->createActor(desc);
  ASSERT_NE(actor, nullptr);
  Run(60);
  // The left shape rests on the floor, the right one sinks through it.
  const float leftY = actor->getShapes()[0]->getGlobalPose().t.y;
  const float rightY = actor->getShapes()[1]->getGlobalPose().t.y;
  EXPECT_GT(leftY, 0.2f);
  EXPECT_LT(rightY, leftY - 0.5f);
}

// Switches a group pair off while its bodies are already touching. The layer has to apply the new
// flag to the existing contact, not just to pairs that meet later.
TEST_F(PhysXLayerTest, ChangingAFilterAfterContactSeparatesThePair) {
  SetUpEngineFilter();
  NxActor* floor = Box(0, -0.5f, 0, NxVec3(10, 0.5f, 10), false, 3, kAllMask);
  NxActor* box = Box(0, 0.5f, 0, NxVec3(0.5f, 0.5f, 0.5f), true, 4, kAllMask);
  scene->setGroupCollisionFlag(3, 4, true);
  Run(30);
  EXPECT_NEAR(box->getGlobalPosition().y, 0.5f, 0.1f);
  scene->setGroupCollisionFlag(3, 4, false);
  // The resting box may have fallen asleep, and a sleeping body would stay in place even with its
  // support gone.
  box->wakeUp();
  Run(60);
  EXPECT_LT(box->getGlobalPosition().y, -2.0f);
  (void)floor;
}

// With the only shape 1 m off the actor's origin, the mass centre lies away from that origin too.
// The interface must still speak in the actor's frame: the actor at x = 0, its shape at x = 1.
TEST_F(PhysXLayerTest, PosesStayInTheActorFrameWhenShapesAreOffset) {
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
  box.localPose = PoseAt(1, 0, 0);
  NxBodyDesc body;
  NxActorDesc desc;
  desc.shapes.push_back(&box);
  desc.body = &body;
  desc.density = 1.0f;
  desc.globalPose = PoseAt(0, 10, 0);
  NxActor* actor = scene->createActor(desc);
  ASSERT_NE(actor, nullptr);
  EXPECT_FLOAT_EQ(actor->getGlobalPosition().x, 0.0f);
  EXPECT_FLOAT_EQ(actor->getGlobalPosition().y, 10.0f);
  EXPECT_FLOAT_EQ(actor->getShapes()[0]->getGlobalPose().t.x, 1.0f);
  // A quarter turn about Y: the shape swings to -z, the actor stays put.
  NxMat34 turned = PoseAt(0, 10, 0);
  // The four elements turn the local offset (1, 0, 0) into (0, 0, -1), the first column of the
  // matrix. Added to the actor's position this puts the shape at z = -1.
  turned.M.m[0][0] = 0;
  turned.M.m[0][2] = 1;
  turned.M.m[2][0] = -1;
  turned.M.m[2][2] = 0;
  actor->setGlobalPose(turned);
  EXPECT_NEAR(actor->getGlobalPosition().x, 0.0f, 1e-5f);
  EXPECT_NEAR(actor->getShapes()[0]->getGlobalPose().t.z, -1.0f, 1e-5f);
  const NxQuat q = actor->getGlobalOrientationQuat();
  // A quarter turn has q.y = sin(45 degrees), the root of one half. The absolute value is taken
  // because q and -q are the same rotation.
  EXPECT_NEAR(std::fabs(q.y), std::sqrt(0.5f), 1e-5f);
}

TEST_F(PhysXLayerTest, EveryShapeKindRestsOnTheFloorAtItsHalfHeight) {
  Box(0, -0.5f, 0, NxVec3(50, 0.5f, 50), false, 0, {});
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(0.5f, 0.25f, 0.5f);
  NxSphereShapeDesc sphere;
  sphere.radius = 0.4f;
  NxCapsuleShapeDesc capsule;  // upright: radius plus half the height
  capsule.radius = 0.3f;
  capsule.height = 1.0f;
  struct Case {
    NxShapeDesc* shape;
    float restingY;
  };
  // The capsule's height excludes its round ends, so it rests at 0.3 + 1.0 / 2 = 0.8 above the
  // floor.
  const Case cases[] = {{&box, 0.25f}, {&sphere, 0.4f}, {&capsule, 0.8f}};
  std::vector<NxActor*> actors;
  for (size_t i = 0; i < 3; ++i) {
    NxBodyDesc body;
    NxActorDesc desc;
    desc.shapes.push_back(cases[i].shape);
    desc.body = &body;
    desc.density = 1.0f;
    // Placed 5 m apart so that the bodies cannot touch one another, and well inside the floor,
    // which reaches 50 m each way.
    desc.globalPose = PoseAt(static_cast<float>(i) * 5.0f, 2.0f, 0);
    actors.push_back(scene->createActor(desc));
    ASSERT_NE(actors.back(), nullptr);
    EXPECT_EQ(actors.back()->getShapes()[0]->getType(), cases[i].shape->type);
  }
  // The capsule must not tip over in the time: keep it upright.
  actors[2]->setMaxAngularVelocity(0.0f);
  // Two seconds. The longest fall is 1.75 m and takes about 0.6 s, which leaves the rest for
  // settling.
  Run(120);
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(actors[i]->getGlobalPosition().y, cases[i].restingY, 0.05f) << i;
  EXPECT_FLOAT_EQ(actors[2]->getShapes()[0]->getRadius(), 0.3f);
  EXPECT_FLOAT_EQ(actors[2]->getShapes()[0]->getHeight(), 1.0f);
}

TEST_F(PhysXLayerTest, ActiveTransformsListTheActorsTheSimulationMoved) {
  int marker = 7;
  NxActor* floor = Box(0, -0.5f, 0, NxVec3(10, 0.5f, 10), false, 0, {0, 0, 0, 0});
  NxActor* falling = Box(0, 5, 0, NxVec3(0.5f, 0.5f, 0.5f), true, 0, {0, 0, 0, 0});
  NxActor* sleeping = Box(5, 5, 0, NxVec3(0.5f, 0.5f, 0.5f), true, 0, {0, 0, 0, 0});
  falling->userData = &marker;
  sleeping->putToSleep();
  EXPECT_TRUE(sleeping->isSleeping());
  Run(1);
  uint32_t count = 0;
  NxActiveTransform* moved = scene->getActiveTransforms(count);
  // Only the falling box may be listed: the floor is static, and the sleeping one was not moved by
  // the step.
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(moved[0].actor, falling);
  EXPECT_EQ(moved[0].userData, &marker);
  EXPECT_FLOAT_EQ(moved[0].actor2World.t.y, falling->getGlobalPosition().y);
  EXPECT_LT(moved[0].actor2World.t.y, 5.0f);
  EXPECT_FLOAT_EQ(sleeping->getGlobalPosition().y, 5.0f);
  (void)floor;
  // Released actors leave the list.
  scene->releaseActor(*falling);
  // No step runs in between, so the entry has to go with the release itself; otherwise the list
  // would point to a dead actor.
  scene->getActiveTransforms(count);
  EXPECT_EQ(count, 0u);
}

// One step with 100 moving boxes must hand its pose conversions over as two tasks and wait for
// them once. The boxes stand 2 m apart and are 1 m wide, so no contacts disturb the count.
TEST_F(PhysXLayerTest, PoseConversionsRunAsUserSchedulerTasks) {
  for (int i = 0; i < 100; ++i) Box(static_cast<float>(i) * 2.0f, 5, 0, NxVec3(0.5f, 0.5f, 0.5f), true, 0, {});
  Run(1);
  uint32_t count = 0;
  NxActiveTransform* moved = scene->getActiveTransforms(count);
  ASSERT_EQ(count, 100u);
  EXPECT_EQ(scheduler.added, 2);
  EXPECT_EQ(scheduler.waits, 1);
  for (uint32_t i = 0; i < count; ++i) {
    // The scheduler runs tasks only when waited for, so this fails if the list is given out before
    // the conversions are done.
    EXPECT_FLOAT_EQ(moved[i].actor2World.t.y, moved[i].actor->getGlobalPosition().y);
  }
}

TEST_F(PhysXLayerTest, ForcesVelocitiesMassAndDamping) {
  // Without gravity the velocities change only through the calls below.
  scene->setGravity(NxVec3(0, 0, 0));
  NxActor* box = Box(0, 0, 0, NxVec3(0.5f, 0.5f, 0.5f), true, 0, {});
  EXPECT_FLOAT_EQ(box->getMass(), 1.0f);  // density 1, one cubic metre
  box->setMass(2.0f);
  EXPECT_FLOAT_EQ(box->getMass(), 2.0f);
  // An impulse changes the velocity at once: 4 / 2.
  box->addForce(NxVec3(4, 0, 0), NX_IMPULSE);
  EXPECT_FLOAT_EQ(box->getLinearVelocity().x, 2.0f);
  // A force acts over the next step: 120 N on 2 kg for 1/60 s adds 1 m/s.
  box->addForce(NxVec3(0, 120, 0), NX_FORCE);
  // Still zero: unlike the impulse, the force is kept until the step.
  EXPECT_FLOAT_EQ(box->getLinearVelocity().y, 0.0f);
  Run(1);
  EXPECT_NEAR(box->getLinearVelocity().y, 1.0f, 1e-4f);
  // ...and is gone after it.
  Run(1);
  EXPECT_NEAR(box->getLinearVelocity().y, 1.0f, 1e-4f);
  box->setLinearVelocity(NxVec3(0, 0, 3));
  EXPECT_FLOAT_EQ(box->getLinearVelocity().z, 3.0f);
  box->setAngularVelocity(NxVec3(0, 1, 0));
  EXPECT_FLOAT_EQ(box->getAngularVelocity().y, 1.0f);
  box->setLinearDamping(0.5f);
  box->setAngularDamping(0.25f);
  EXPECT_FLOAT_EQ(box->getLinearDamping(), 0.5f);
  EXPECT_FLOAT_EQ(box->getAngularDamping(), 0.25f);
  box->setMaxAngularVelocity(0.5f);
  Run(1);
  // The spin was set to 1 above. After the step it must lie within the new limit of 0.5, with a
  // small allowance for rounding.
  EXPECT_LE(box->getAngularVelocity().y, 0.5f + 1e-5f);
  box->setSolverIterationCount(12);
  EXPECT_EQ(box->getSolverIterationCount(), 12u);
  // 5 is not a mode the layer accepts; it must report this rather than apply the vector in some
  // other way.
  box->addForce(NxVec3(1, 0, 0), static_cast<NxForceMode>(5));
  EXPECT_EQ(output.codes.back(), NXE_INVALID_PARAMETER);
}

TEST_F(PhysXLayerTest, BodyFlagsKinematicMovesAndSleep) {
  NxActor* box = Box(0, 5, 0, NxVec3(0.5f, 0.5f, 0.5f), true, 0, {});
  EXPECT_EQ(box->getBodyFlags(), 0x900u);
  box->raiseBodyFlag(NX_BF_KINEMATIC);
  // Raising a flag adds its bit and keeps the others: 0x900 with 0x80 is 0x980.
  EXPECT_EQ(box->getBodyFlags(), 0x980u);
  // A kinematic body ignores gravity, so ten steps leave its height unchanged.
  Run(10);
  EXPECT_FLOAT_EQ(box->getGlobalPosition().y, 5.0f);
  box->moveGlobalPose(PoseAt(1, 5, 0));
  Run(1);
  EXPECT_FLOAT_EQ(box->getGlobalPosition().x, 1.0f);
  uint32_t count = 0;
  NxActiveTransform* moved = scene->getActiveTransforms(count);
  // A kinematic actor that was moved to a target counts as moved by the simulation and must be
  // listed.
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(moved[0].actor, box);
  box->clearBodyFlag(NX_BF_KINEMATIC);
  Run(10);
  EXPECT_LT(box->getGlobalPosition().y, 5.0f);

  box->putToSleep();
  EXPECT_TRUE(box->isSleeping());
  EXPECT_FLOAT_EQ(box->getWakeCounter(), 0.0f);
  box->wakeUp(NX_ENGINE_WAKE_COUNTER);
  EXPECT_FALSE(box->isSleeping());
  uint32_t bits;
  // Compares the bits of the constant, as a near comparison would miss the last one: 0x3ECCCCCC is
  // the float just below the one nearest to 0.4. The copy through memcpy avoids reading a float
  // through an integer pointer.
  std::memcpy(&bits, &NX_ENGINE_WAKE_COUNTER, sizeof(bits));
  EXPECT_EQ(bits, 0x3ECCCCCCu);
  EXPECT_NEAR(box->getWakeCounter(), NX_ENGINE_WAKE_COUNTER, 1e-6f);
}

TEST_F(PhysXLayerTest, GroupPairFlagsReadBackInOrder) {
  scene->setActorGroupPairFlags(5, 3, 0x86);
  scene->setActorGroupPairFlags(1, 1, NX_NOTIFY_ON_START_TOUCH);
  // Zero flags must leave no entry, so three calls give two pairs.
  scene->setActorGroupPairFlags(2, 2, 0);
  EXPECT_EQ(scene->getActorGroupPairFlags(3, 5), 0x86u);
  ASSERT_EQ(scene->getNbActorGroupPairs(), 2u);
  NxActorGroupPair pairs[2];
  ASSERT_EQ(scene->getActorGroupPairArray(pairs, 2), 2u);
  // The pairs come back sorted, with the lower group first: (1,1) leads although it was set
  // second, and (5,3) is returned as (3,5).
  EXPECT_EQ(pairs[0].group0, 1);
  EXPECT_EQ(pairs[0].flags, NX_NOTIFY_ON_START_TOUCH);
  EXPECT_EQ(pairs[1].group0, 3);
  EXPECT_EQ(pairs[1].group1, 5);
  EXPECT_EQ(pairs[1].flags, 0x86u);
  scene->setGroupCollisionFlag(2, 7, false);
  EXPECT_FALSE(scene->getGroupCollisionFlag(7, 2));
  EXPECT_TRUE(scene->getGroupCollisionFlag(7, 7));
}

TEST_F(PhysXLayerTest, MaterialsKeepTheirIndicesAndDescriptions) {
  // Index 0 is taken from the start by the scene's own material, so the first one created here
  // gets index 1.
  EXPECT_NE(scene->getMaterialFromIndex(0), nullptr);
  NxMaterialDesc desc;
  desc.restitution = 0.75f;
  NxMaterial* a = scene->createMaterial(desc);
  NxMaterial* b = scene->createMaterial(NxMaterialDesc());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->getMaterialIndex(), 1);
  EXPECT_EQ(b->getMaterialIndex(), 2);
  NxMaterialDesc saved;
  a->saveToDesc(saved);
  EXPECT_FLOAT_EQ(saved.restitution, 0.75f);
  scene->releaseMaterial(*a);
  EXPECT_EQ(scene->getMaterialFromIndex(1), nullptr);
  // A freed index is used again before a new one is opened. With index 0 and b, which still holds
  // 2, that makes three materials.
  EXPECT_EQ(scene->createMaterial(desc)->getMaterialIndex(), 1);
  EXPECT_EQ(scene->getNbMaterials(), 3u);
  // The material at index 0 cannot be released; the attempt is reported as an invalid operation.
  scene->releaseMaterial(*scene->getMaterialFromIndex(0));
  EXPECT_EQ(output.codes.back(), NXE_INVALID_OPERATION);
}

// When the modes differ, the higher one decides, in the order average, min, multiply, max.
// Multiply with min on 0.5 and 0.4 gives 0.2, where min would give 0.4.
TEST_F(PhysXLayerTest, TouchingMaterialsCombineByTheHigherMode) {
  struct Case {
    NxCombineMode modeA, modeB;
    float a, b, expected;
  };
  const Case cases[] = {
      {NX_CM_AVERAGE, NX_CM_AVERAGE, 0.2f, 0.6f, 0.4f},  {NX_CM_MULTIPLY, NX_CM_MULTIPLY, 0.5f, 0.4f, 0.2f},
      {NX_CM_MIN, NX_CM_AVERAGE, 0.2f, 0.6f, 0.2f},      {NX_CM_AVERAGE, NX_CM_MAX, 0.2f, 0.6f, 0.6f},
      {NX_CM_MULTIPLY, NX_CM_MIN, 0.5f, 0.4f, 0.2f},     {NX_CM_MAX, NX_CM_MULTIPLY, 0.5f, 0.4f, 0.5f},
  };
  for (const Case& c : cases) {
    NxMaterialDesc a, b;
    a.dynamicFriction = c.a;
    b.dynamicFriction = c.b;
    // The restitutions are the friction values swapped between the materials, so one expected
    // number also shows that the result does not depend on which material comes first.
    a.restitution = c.b;
    b.restitution = c.a;
    a.frictionCombineMode = a.restitutionCombineMode = c.modeA;
    b.frictionCombineMode = b.restitutionCombineMode = c.modeB;
    NxMaterial* ma = scene->createMaterial(a);
    NxMaterial* mb = scene->createMaterial(b);
    // Starts at a value that no case expects, so an output left unwritten fails the check.
    float friction = -1.0f, restitution = -1.0f;
    NxCombineMaterials(*ma, *mb, &friction, &restitution);
    EXPECT_FLOAT_EQ(c.expected, friction) << c.modeA << " " << c.modeB;
    EXPECT_FLOAT_EQ(c.expected, restitution) << c.modeA << " " << c.modeB;
    scene->releaseMaterial(*ma);
    scene->releaseMaterial(*mb);
  }
}

TEST_F(PhysXLayerTest, AMultipliedFrictionOfZeroLetsABoxSlide) {
  // A rough floor (friction 1) that multiplies: a box of friction 0 on it
  // keeps its speed, where the mean (0.5) would stop it.
  NxMaterialDesc rough;
  rough.dynamicFriction = rough.staticFriction = 1.0f;
  rough.frictionCombineMode = NX_CM_MULTIPLY;
  NxMaterialDesc smooth;
  smooth.dynamicFriction = smooth.staticFriction = 0.0f;
  NxBoxShapeDesc floorShape;
  floorShape.dimensions = NxVec3(20, 0.5f, 20);
  floorShape.materialIndex = scene->createMaterial(rough)->getMaterialIndex();
  NxActorDesc floorDesc;
  floorDesc.shapes.push_back(&floorShape);
  floorDesc.globalPose = PoseAt(0, -0.5f, 0);
  scene->createActor(floorDesc);
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(0.25f, 0.25f, 0.25f);
  box.materialIndex = scene->createMaterial(smooth)->getMaterialIndex();
  NxBodyDesc body;
  NxActorDesc boxDesc;
  boxDesc.shapes.push_back(&box);
  boxDesc.body = &body;
  boxDesc.density = 1.0f;
  // Starts 0.01 m above the floor. The five steps below let it land before it is given its speed.
  boxDesc.globalPose = PoseAt(0, 0.26f, 0);
  NxActor* slider = scene->createActor(boxDesc);
  ASSERT_NE(slider, nullptr);
  Run(5);
  slider->setLinearVelocity(NxVec3(1, 0, 0));
  // Half a second. With friction 0.5 the box would slow by about 4.9 m/s each second and stand
  // still after some 0.2 s.
  Run(30);
  EXPECT_NEAR(slider->getLinearVelocity().x, 1.0f, 0.02f);
}

TEST_F(PhysXLayerTest, BouncyMaterialsBounce) {
  NxMaterialDesc bouncy;
  bouncy.restitution = 1.0f;
  const uint16_t index = scene->createMaterial(bouncy)->getMaterialIndex();
  NxBoxShapeDesc floorShape;
  floorShape.dimensions = NxVec3(10, 0.5f, 10);
  floorShape.materialIndex = index;
  NxActorDesc floorDesc;
  floorDesc.shapes.push_back(&floorShape);
  floorDesc.globalPose = PoseAt(0, -0.5f, 0);
  scene->createActor(floorDesc);
  NxSphereShapeDesc ball;
  ball.radius = 0.5f;
  ball.materialIndex = index;
  NxBodyDesc body;
  NxActorDesc ballDesc;
  ballDesc.shapes.push_back(&ball);
  ballDesc.body = &body;
  ballDesc.globalPose = PoseAt(0, 3, 0);
  NxActor* actor = scene->createActor(ballDesc);
  float highestAfterBounce = 0.0f;
  bool bounced = false;
  // Stepped one at a time to catch the peak. The ball falls 2.5 m in about 43 steps and needs as
  // many to rise, so 120 steps contain the whole first bounce.
  for (int i = 0; i < 120; ++i) {
    Run(1);
    // Only a clear upward speed counts as a bounce. Heights are gathered from then on, so the
    // starting height of 3 cannot pass for a rebound.
    if (actor->getLinearVelocity().y > 0.5f) bounced = true;
    if (bounced) highestAfterBounce = std::max(highestAfterBounce, actor->getGlobalPosition().y);
  }
  EXPECT_TRUE(bounced);
  EXPECT_GT(highestAfterBounce, 2.0f);
}

// The scene is released with its results unfetched and an actor still in it. The counts in
// TearDown then show whether both were freed.
TEST_F(PhysXLayerTest, ASceneReleasedBeforeItsFetchTakesItsActorsAlong) {
  Box(0, 5, 0, NxVec3(0.5f, 0.5f, 0.5f), true, 0, {});
  scene->simulate(kPhysXStep);
  sdk->releaseScene(*scene);
  EXPECT_EQ(sdk->getNbScenes(), 0u);
}

TEST_F(PhysXLayerTest, SceneDescriptionsAndBounds) {
  scene->setTiming(0.01f, 4, NX_TIMESTEP_FIXED);
  NxSceneDesc saved;
  ASSERT_TRUE(scene->saveToDesc(saved));
  EXPECT_FLOAT_EQ(saved.maxTimestep, 0.01f);
  EXPECT_EQ(saved.maxIter, 4u);
  EXPECT_FLOAT_EQ(saved.gravity.y, -9.82f);
  EXPECT_EQ(saved.customScheduler, &scheduler);
  EXPECT_FALSE(scene->hasBoundedBroadPhase());
  NxBounds3 bounds;
  bounds.min = NxVec3(-1000, -1000, -1000);
  bounds.max = NxVec3(1000, 1000, 1000);
  saved.maxBounds = &bounds;
  NxScene* bounded = sdk->createScene(saved);
  ASSERT_NE(bounded, nullptr);
  EXPECT_TRUE(bounded->hasBoundedBroadPhase());
  // A step length of zero is refused and reported.
  scene->setTiming(0.0f, 4, NX_TIMESTEP_FIXED);
  EXPECT_EQ(output.codes.back(), NXE_INVALID_PARAMETER);
  NxBounds3 empty;
  saved.maxBounds = &empty;
  // Bounds left at their defaults enclose nothing, so creation fails and the count stays at two:
  // the fixture's scene and the bounded one.
  EXPECT_EQ(sdk->createScene(saved), nullptr);
  EXPECT_EQ(sdk->getNbScenes(), 2u);
}

}  // namespace
