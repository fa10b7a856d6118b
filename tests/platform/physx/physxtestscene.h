#pragma once
// A small scene of the layer for the report and query tests: an SDK over
// malloc, a rigid scene at 60 Hz with the engine's filter set-up, boxes and
// spheres placed by the test.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/physx/physx.h"
#include "tests/support/physxplainhost.h"

const float kTestStep = 1.0f / 60.0f;
const NxGroupsMask kEngineConstant = {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};

inline NxMat34 PoseAt(float x, float y, float z) {
  NxMat34 pose;
  pose.t = NxVec3(x, y, z);
  return pose;
}

class LayerSceneTest : public ::testing::Test {
protected:
  void MakeScene(NxUserContactReport* contacts, NxUserTriggerReport* triggers) {
    sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator, &output);
    ASSERT_NE(sdk, nullptr);
    NxSceneDesc desc;
    desc.gravity = NxVec3(0, -9.82f, 0);
    desc.maxTimestep = kTestStep;
    desc.userContactReport = contacts;
    desc.userTriggerReport = triggers;
    scene = sdk->createScene(desc);
    ASSERT_NE(scene, nullptr);
    // The engine's filter: masks share a bit of word 0 or 3 (word 2 is
    // all ones in queries, zero on shapes).
    scene->setFilterOps(NX_FILTEROP_AND, NX_FILTEROP_AND, NX_FILTEROP_AND);
    scene->setFilterConstant0(kEngineConstant);
    scene->setFilterConstant1(kEngineConstant);
    scene->setFilterBool(true);
  }
  void TearDown() override {
    if (sdk) NxReleasePhysicsSDK(sdk);
  }

  NxActor* Box(NxVec3 at, NxVec3 half, int kind, uint16_t group = 0, NxGroupsMask mask = {1, 0, 0, 0},
               uint32_t shapeFlags = 0) {
    NxBoxShapeDesc box;
    box.dimensions = half;
    box.group = group;
    box.groupsMask = mask;
    box.shapeFlags = shapeFlags;
    return Make(at, &box, nullptr, kind);
  }
  // kind: 0 static, 1 kinematic, 2 dynamic.
  NxActor* Make(NxVec3 at, NxShapeDesc* first, NxShapeDesc* second, int kind) {
    NxBodyDesc body;
    if (kind == 1) body.flags |= NX_BF_KINEMATIC;
    NxActorDesc desc;
    desc.shapes.push_back(first);
    if (second) desc.shapes.push_back(second);
    desc.body = kind ? &body : nullptr;
    desc.globalPose = PoseAt(at.x, at.y, at.z);
    desc.density = 1.0f;
    return scene->createActor(desc);
  }
  void Run(int steps) {
    for (int i = 0; i < steps; ++i) {
      scene->simulate(kTestStep);
      ASSERT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
    }
  }

  MallocAllocator allocator;
  SilentOutput output;
  NxPhysicsSDK* sdk = nullptr;
  NxScene* scene = nullptr;
};
