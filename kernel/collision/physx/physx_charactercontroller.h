#pragma once
// The physics actor behind a walking character (script type
// "CharacterController"): a capsule controller made from the capsule
// collision node that owns the actor. It moves by sweeping with a
// displacement, writes the result into its world matrix and its node, follows
// the node when other code moves it (teleport or sweep), and reports every
// shape it touches to the collision nodes involved. Main thread only.
#include <cstdint>

#include "kernel/collision/physx/physx_actor.h"
#include "platform/physx/controller.h"

namespace Physics {

// The shared hit report of every controller: a touched shape gives a
// contact record to the controller's node, then to the shape's node.
class ControllerCallback : public NxUserControllerHitReport {
public:
  NxControllerAction onShapeHit(const NxControllerShapeHit& hit) override;
  NxControllerAction onControllerHit(const NxControllersHit& hit) override;
};

class CharacterController : public Actor {
public:
  static EntityType* s_type;

  explicit CharacterController(EntityType* type);
  ~CharacterController() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(CharacterController)); }

  void CreatePhysXActor() override;
  bool IsActive() const override { return true; }
  void UpdateShapeFilters() override;
  // The controller is released only by Disable and destruction.
  void ReleasePhysXActor() override {}
  void SetCollisionGroup(int32_t group) override;
  int32_t GetCollisionGroup() const override;
  void Enable() override;
  void Disable() override;
  bool GetSimulatedPosAndOrient(Vector4& position, Quat& orientation) const override;
  // Where other actors take their pose from the owner: NotifyPivot.
  void SetWorldPose() override { NotifyPivot(); }

  Vector GetAngularVelocity() const;
  Vector GetLinearVelocity() const;
  float GetSlopeLimit() const { return m_slopeLimit; }
  // Kept in 0..90 degrees; a live controller is rebuilt.
  void SetSlopeLimit(float degrees);
  float GetStepLimit() const { return m_stepLimit; }
  void SetStepLimit(float limit);
  bool GetIsInTeleportMode() const { return m_isInTeleportMode; }
  void SetIsInTeleportMode(bool on) { m_isInTeleportMode = on; }

  void SetOrientAndMove(const Quat& orientation, const Vector& displacement, float minDist, float sharpness,
                        int32_t pivotSheetMask, int32_t nodeMask, int32_t characterControllerMask);
  void Move(const Vector& displacement, float minDist, float sharpness, int32_t pivotSheetMask, int32_t nodeMask,
            int32_t characterControllerMask);
  void NotifyPivot();

  NxController* GetController() const { return m_controller; }
  int32_t GetSceneChangeStamp() const { return m_sceneChangeStamp; }

private:
  void ReleaseController();
  // The live controller, after the results of a rigid-scene step still in
  // flight are taken: its moves sweep the scene and move its actor there.
  NxController* SettledController() const;

  NxController* m_controller;
  float m_slopeLimit;
  float m_stepLimit;
  int32_t m_sceneChangeStamp;
  bool m_isInTeleportMode;
};

CharacterController* CastToCharacterController(Entity* entity);
ControllerCallback& GetControllerCallback();
EntityType* RegisterCharacterControllerType();
void UnregisterCharacterControllerType();

}  // namespace Physics
