#pragma once
// What both sides of the physics benchmarks share: the layer's scene stepped
// at a fixed step with the moved actors' heights summed, and Bullet's own
// world set up as the layer sets up its scene, with the same floor.
#include <btBulletDynamicsCommon.h>

#include <vector>

#include "platform/physx/physx.h"

// The layer's scene of every physics benchmark: gravity -9.82, one fixed
// step of `step` seconds.
inline NxScene* CreateLayerBenchScene(NxPhysicsSDK& sdk, float step) {
  NxSceneDesc sceneDesc;
  sceneDesc.gravity = NxVec3(0, -9.82f, 0);
  sceneDesc.maxTimestep = step;
  return sdk.createScene(sceneDesc);
}

// The 200 x 1 x 200 floor whose top is y = 0, in the given groups.
inline void AddLayerBenchFloor(NxScene* scene, const NxGroupsMask& groups = NxGroupsMask()) {
  NxBoxShapeDesc floorShape;
  floorShape.dimensions = NxVec3(100, 0.5f, 100);
  floorShape.groupsMask = groups;
  NxActorDesc floorDesc;
  floorDesc.shapes.push_back(&floorShape);
  floorDesc.globalPose.t = NxVec3(0, -0.5f, 0);
  scene->createActor(floorDesc);
}

inline float StepLayerBenchScene(NxScene* scene, int steps, float step) {
  float checksum = 0.0f;
  for (int i = 0; i < steps; ++i) {
    scene->simulate(step);
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    uint32_t count = 0;
    const NxActiveTransform* moved = scene->getActiveTransforms(count);
    for (uint32_t m = 0; m < count; ++m) checksum += moved[m].actor2World.t.y;
  }
  return checksum;
}

// The layer's defaults for the same scene: gravity -9.82, 4 solver
// iterations; a 200 x 1 x 200 floor whose top is y = 0.
struct BulletBenchWorld {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world;
  btBoxShape floorShape;
  btRigidBody floor;

  BulletBenchWorld()
      : dispatcher(&configuration),
        world(&dispatcher, &broadphase, &solver, &configuration),
        floorShape(btVector3(100, 0.5f, 100)),
        floor(btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &floorShape)) {
    world.setGravity(btVector3(0, -9.82f, 0));
    world.getSolverInfo().m_numIterations = 4;
    floor.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
    world.addRigidBody(&floor);
  }
  ~BulletBenchWorld() { world.removeRigidBody(&floor); }

  // One fixed step per call, the awake bodies' heights summed.
  float Step(const std::vector<btRigidBody*>& bodies, int steps, float step) {
    float checksum = 0.0f;
    for (int i = 0; i < steps; ++i) {
      world.stepSimulation(step, 1, step);
      for (btRigidBody* body : bodies)
        if (body->isActive()) checksum += body->getWorldTransform().getOrigin().y();
    }
    return checksum;
  }
};
