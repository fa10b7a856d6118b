/*
 * Takes the particle manager through its engine start and stop steps and checks, by way of the
 * scene's particle interface, that cameras, frame time and job state reach it in between.
 */
#include "main/particlesteps.h"

#include <gtest/gtest.h>

#include "kernel/assets/particles/particlemanager.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "main/velmarengine.h"

namespace {

TEST(ParticleStepsTest, TheManagerIsTheScenesParticlesBetweenItsSteps) {
  MemoryManager::Get().SetUpAllocators(MemorySettings());
  VelmarEngineClass engine;
  EXPECT_EQ(GetSceneParticles(), nullptr);
  StartParticleManager(engine);
  SceneParticles* particles = GetSceneParticles();
  ASSERT_NE(particles, nullptr);
  ParticleManager* manager = ParticleManager::GetInstance();
  GetFrameClock().scaledDelta = 0.125f;
  vec<Entity*> cameras;
  // A null entry still counts: one pushed here, one expected from the manager.
  cameras.PushBack(nullptr);
  particles->CollectRenderCameras(cameras);
  EXPECT_EQ(manager->GetCameras().Count(), 1);
  EXPECT_FLOAT_EQ(manager->GetFrameTime(), 0.125f) << "the scaled frame time";
  particles->QueueFrameJob();
  EXPECT_TRUE(manager->IsSubmitted());
  particles->WaitFrameJob();
  EXPECT_FALSE(manager->IsSubmitted());
  // Queued again with no wait, so a job is still pending when the stop step runs.
  particles->QueueFrameJob();
  StopParticleManager(engine);
  EXPECT_FALSE(manager->IsSubmitted()) << "finished at shutdown";
  EXPECT_EQ(GetSceneParticles(), nullptr);
  // The frame clock outlives this test, so 0.125 would otherwise carry over into later ones.
  GetFrameClock().scaledDelta = 0.0f;
}

}  // namespace
