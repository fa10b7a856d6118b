#pragma once
// The physics system's steps: the "Actor" type and the physics builtins at
// type registration, the system at its start-up slot ("usephysxhardware"),
// its results taken before the scheduler drains, its destruction after the
// graphics device. While it exists the scene root reaches it as its
// physics (results in the tick, the frame's steps started by the render).
#include <cstdint>

#include "kernel/collision/physx/physx_physicssystem.h"
#include "main/enginestep.h"

class VelmarEngineClass;

// Where the physics system takes the frame counter and the scaled frame
// time from: the scene's frame clock unless a test sets another.
class PhysicsFrameSource {
public:
  virtual ~PhysicsFrameSource() {}
  virtual int32_t GetFrameCounter() = 0;
  virtual float GetScaledFrameTime() = 0;
};
void SetPhysicsFrameSource(PhysicsFrameSource* source);
// Replaces the SDK factory of the start-up step (null: the real SDK).
void SetPhysicsSdkFactory(Physics::SdkFactory factory);

// Just before the scheduler drains its jobs.
const int kShutdownPhysicsResults = SHUTDOWN_SCHEDULER - 5;

void RegisterPhysicsTypes(VelmarEngineClass& engine);
void CreatePhysicsSystem(VelmarEngineClass& engine);
void DestroyPhysicsSystem(VelmarEngineClass& engine);
// Takes the results, then logs the current scene's cloths and ragdolls as
// the run leaves them.
void TakePhysicsResultsBeforeDrain(VelmarEngineClass& engine);
// Every live cloth of a collision node by its lowest vertex ("[Physics]
// <node>: cloth <name> has its lowest vertex at height <y>") and every body
// of two or more dynamic rigid bodies ("[Physics] <node>: ragdoll of <n>
// actors at height <y of its first actor>").
void LogScenePhysicsBodies();

void RegisterPhysicsSteps(VelmarEngineClass& engine);
