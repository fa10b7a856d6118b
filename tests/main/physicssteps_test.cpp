// The physics steps: the system made and deleted at its slots, the scene
// render's start of the frame's steps, and the box when no SDK can be made.
#include "main/physicssteps.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "kernel/collision/physx/physx_services.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "main/velmarengine.h"

namespace {

NxPhysicsSDK* NoSdk(NxUserAllocator*, NxUserOutputStream*) { return nullptr; }

class FrameSource : public PhysicsFrameSource {
public:
  int32_t GetFrameCounter() override { return frame; }
  float GetScaledFrameTime() override { return scaledTime; }
  int32_t frame = 0;
  float scaledTime = 0.0f;
};

TEST(PhysicsStepsDeathTest, WithoutAnSdkTheBoxInThePlatformLanguageEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* locale;
    const char* pattern;
  } cases[] = {{"C", "PhysX problem: VelmarMulti needs PhysX driver version 2\\.8\\.1 installed\\."},
               {"de_DE.UTF-8", "PhysX-Problem: VelmarMulti .*Version 2\\.8\\.1\\."}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          setenv("LC_ALL", c.locale, 1);
          MemoryManager::Get().SetUpAllocators(MemorySettings());
          VelmarEngineClass engine;
          SetPhysicsSdkFactory(NoSdk);
          CreatePhysicsSystem(engine);
        },
        ::testing::ExitedWithCode(1), c.pattern)
        << c.locale;
  }
}

TEST(PhysicsStepsTest, TheSystemLivesBetweenItsStepsAndIsTheScenesPhysics) {
  MemoryManager::Get().SetUpAllocators(MemorySettings());
  VelmarEngineClass engine;
  FrameSource source;
  SetPhysicsFrameSource(&source);
  SetPhysicsSdkFactory(nullptr);
  CreatePhysicsSystem(engine);
  Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get();
  ASSERT_NE(system, nullptr);
  EXPECT_FALSE(system->UsesHardware());
  ASSERT_NE(Physics::GetSceneLink(), nullptr);
  EXPECT_EQ(Physics::GetSceneLink()->GetFrameCounter(), 0);
  // The scene root reaches the system through its physics service.
  ScenePhysics* physics = GetScenePhysics();
  ASSERT_NE(physics, nullptr);
  // No scene: stopped, so the render point starts nothing.
  source.scaledTime = 0.05f;
  physics->StartFramePhysics(0.05f);
  EXPECT_FALSE(system->IsRunning(Physics::kRigidScene));
  EXPECT_EQ(system->GetAccumulator(), 0.0f);
  // A job in flight at shutdown is finished before the scheduler drains.
  system->StartSimulation(Physics::kRigidScene);
  ASSERT_TRUE(system->IsRunning(Physics::kRigidScene));
  TakePhysicsResultsBeforeDrain(engine);
  EXPECT_FALSE(system->IsRunning(Physics::kRigidScene));
  system->StartSimulation(Physics::kRigidScene);
  physics->TakeAllResults();
  EXPECT_FALSE(system->IsRunning(Physics::kRigidScene));
  DestroyPhysicsSystem(engine);
  EXPECT_EQ(GetScenePhysics(), nullptr);
  EXPECT_EQ(Physics::PhysicsSystem::Get(), nullptr);
  EXPECT_EQ(Physics::GetSceneLink(), nullptr);
  SetPhysicsFrameSource(nullptr);
}

}  // namespace
