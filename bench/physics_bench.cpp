// 1,000 boxes dropped on a floor for 300 steps of 1/60 s: through our
// PhysX-shaped layer (the engine's filter set-up, fixed stepping, active
// transforms read every step) against the same scene in Bullet called
// directly (box shapes, one fixed step per call, the awake bodies' poses
// read every step).
#include <btBulletDynamicsCommon.h>

#include <cstdlib>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/physicsbench.h"
#include "platform/physx/physx.h"
#include "tests/support/physxplainhost.h"

namespace {

const int kBoxesPerSide = 10;  // 10 x 10 x 10 boxes
const int kSteps = 300;
const float kStep = 1.0f / 60.0f;
// The boxes are 1 m wide, so this pitch leaves 0.5 m between neighbours and nothing overlaps at
// the start.
const float kSpacing = 1.5f;

// The index counts along x, then z, then up: box 237 is column 7, row 3, layer 2, which puts it at
// x 3.0, y 4.0, z -3.0. Both sides place their boxes through these functions, so the scenes start
// alike.
float BoxX(int i) { return (static_cast<float>(i % kBoxesPerSide) - kBoxesPerSide / 2) * kSpacing; }
float BoxY(int i) { return 1.0f + static_cast<float>(i / (kBoxesPerSide * kBoxesPerSide)) * kSpacing; }
float BoxZ(int i) { return (static_cast<float>((i / kBoxesPerSide) % kBoxesPerSide) - kBoxesPerSide / 2) * kSpacing; }
const int kBoxCount = kBoxesPerSide * kBoxesPerSide * kBoxesPerSide;

void LayerBoxes(benchmark::State& state) {
  MallocAllocator allocator;
  SilentOutput output;
  float checksum = 0.0f;
  for (auto _ : state) {
    state.PauseTiming();
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator, &output);
    NxScene* scene = CreateLayerBenchScene(*sdk, kStep);
    // The zero second word clears the 2 in the shapes' {1, 2, 0, 1}. Both masks then reduce to {1,
    // 0, 0, 1}, whose AND is not zero, and that matches the filter bool of true, so the pair may
    // collide.
    const NxGroupsMask constant = {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    scene->setFilterOps(NX_FILTEROP_AND, NX_FILTEROP_AND, NX_FILTEROP_AND);
    scene->setFilterConstant0(constant);
    scene->setFilterConstant1(constant);
    scene->setFilterBool(true);
    for (uint16_t i = 0; i < 32; ++i) {
      for (uint16_t j = 0; j <= i; ++j) scene->setGroupCollisionFlag(i, j, i == j);
    }
    AddLayerBenchFloor(scene, {1, 2, 0, 1});
    NxBoxShapeDesc boxShape;
    boxShape.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    boxShape.groupsMask = {1, 2, 0, 1};
    NxBodyDesc body;
    NxActorDesc boxDesc;
    // The descriptor holds pointers to the shape and body descriptors, so both must outlive the
    // createActor calls below. Only the pose changes from box to box.
    boxDesc.shapes.push_back(&boxShape);
    boxDesc.body = &body;
    // Dimensions are half extents, so the volume is 1 cubic metre and this density gives the mass
    // of 1 that the Bullet side passes directly.
    boxDesc.density = 1.0f;
    for (int i = 0; i < kBoxCount; ++i) {
      boxDesc.globalPose.t = NxVec3(BoxX(i), BoxY(i), BoxZ(i));
      scene->createActor(boxDesc);
    }
    state.ResumeTiming();
    checksum += StepLayerBenchScene(scene, kSteps, kStep);
    state.PauseTiming();
    NxReleasePhysicsSDK(sdk);
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(checksum);
}

void BulletBoxes(benchmark::State& state) {
  float checksum = 0.0f;
  for (auto _ : state) {
    state.PauseTiming();
    BulletBenchWorld bullet;
    btDiscreteDynamicsWorld& world = bullet.world;
    // As the layer's bodies: angular damping 0.05, awake for at least 0.4 s
    // after creation.
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    btVector3 inertia;
    boxShape.calculateLocalInertia(1.0f, inertia);
    std::vector<btRigidBody*> boxes;
    for (int i = 0; i < kBoxCount; ++i) {
      // With no motion state, the body takes its pose from m_startWorldTransform.
      btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &boxShape, inertia);
      info.m_startWorldTransform.setOrigin(btVector3(BoxX(i), BoxY(i), BoxZ(i)));
      info.m_angularDamping = 0.05f;
      btRigidBody* box = new btRigidBody(info);
      // Bullet adds to this timer while a body is slow and resets it once the body moves faster.
      // The head start leaves 0.4 s, or 24 slow steps.
      box->setDeactivationTime(gDeactivationTime - 0.4f);
      world.addRigidBody(box);
      boxes.push_back(box);
    }
    state.ResumeTiming();
    checksum += bullet.Step(boxes, kSteps, kStep);
    state.PauseTiming();
    // The bodies point at boxShape, which is destroyed before the world, so they must leave the
    // world first.
    for (btRigidBody* box : boxes) {
      world.removeRigidBody(box);
      delete box;
    }
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(checksum);
}

}  // namespace

// One iteration is already 300 steps. Fixing the count adds "/iterations:1" to the reported name,
// hence the suffix in the names at the end.
BENCHMARK(LayerBoxes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BulletBoxes)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCH_RATIO_MAIN({"LayerBoxes/iterations:1", "BulletBoxes/iterations:1"})
