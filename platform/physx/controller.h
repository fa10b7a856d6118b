#pragma once
// Capsule character controllers of the PhysX-shaped layer, Y up. A
// controller is a kinematic capsule actor moved by our own sweeps: each
// move lifts the capsule by the step offset, sweeps the horizontal motion
// sliding along what it meets, and sweeps down again. A landing on ground
// steeper than the slope limit undoes the lift and the horizontal motion is
// swept again without it, so steps above the step offset and steep slopes
// stop the controller. Positions are doubles; the capsule keeps the skin
// width between itself and what it touches. Every shape a move touches is
// reported once to the controller's hit report, on the calling thread; a
// shape of another controller of the same manager is reported as a
// controller hit.
#include <cstdint>

#include "platform/physx/physx.h"

class NxController;
class NxControllerManager;

struct NxExtendedVec3 {
  double x = 0, y = 0, z = 0;
  NxExtendedVec3() {}
  NxExtendedVec3(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
};

enum NxHeightFieldAxis { NX_X = 0, NX_Y = 1, NX_Z = 2 };
enum NxCCTInteractionFlag { NXIF_INTERACTION_INCLUDE = 0, NXIF_INTERACTION_EXCLUDE = 1, NXIF_INTERACTION_USE_FILTER = 2 };
enum NxControllerAction { NX_ACTION_NONE = 0, NX_ACTION_PUSH = 1 };
// Collision flags a move returns.
const uint32_t NXCC_COLLISION_SIDES = 1u << 0;
const uint32_t NXCC_COLLISION_UP = 1u << 1;
const uint32_t NXCC_COLLISION_DOWN = 1u << 2;

struct NxControllerShapeHit {
  NxController* controller = nullptr;
  NxShape* shape = nullptr;
  NxExtendedVec3 worldPos;
  NxVec3 worldNormal;
  uint32_t id = 0;
  NxVec3 dir;       // unit direction of the motion that touched
  float length = 0;  // the length of that motion
};

struct NxControllersHit {
  NxController* controller = nullptr;
  NxController* other = nullptr;
};

class NxUserControllerHitReport {
public:
  virtual ~NxUserControllerHitReport() {}
  virtual NxControllerAction onShapeHit(const NxControllerShapeHit& hit) = 0;
  virtual NxControllerAction onControllerHit(const NxControllersHit& hit) = 0;
};

struct NxCapsuleControllerDesc {
  NxExtendedVec3 position;  // the capsule's centre
  NxHeightFieldAxis upDirection = NX_Y;
  float slopeLimit = 0.707f;  // cosine of the steepest walkable slope; 0: no limit
  float skinWidth = 0.1f;
  float stepOffset = 0.5f;
  NxUserControllerHitReport* callback = nullptr;
  NxCCTInteractionFlag interactionFlag = NXIF_INTERACTION_INCLUDE;
  void* userData = nullptr;
  float radius = 0.0f;
  float height = 0.0f;  // between the centres of the end spheres
};

class NxController {
public:
  // activeGroups and groupsMask choose the shapes the sweeps meet;
  // minDist ends the sliding once less motion is left. sharpness is kept
  // for the interface (moves are not smoothed).
  void move(const NxVec3& displacement, uint32_t activeGroups, float minDist, uint32_t& collisionFlags,
            float sharpness = 1.0f, const NxGroupsMask* groupsMask = nullptr);
  bool setPosition(const NxExtendedVec3& position);
  const NxExtendedVec3& getPosition() const { return m_position; }
  NxActor* getActor() const { return m_actor; }
  void setStepOffset(float offset) { m_stepOffset = offset; }
  float getStepOffset() const { return m_stepOffset; }
  float getSlopeLimit() const { return m_slopeLimit; }
  float getRadius() const { return m_radius; }
  float getHeight() const { return m_height; }
  // The layer keeps no cached geometry: the next move sees the scene as it
  // is. Counted for callers that check they reported.
  void reportSceneChanged() { ++m_sceneChangeReports; }
  int GetSceneChangeReportCount() const { return m_sceneChangeReports; }
  NxCCTInteractionFlag getInteraction() const { return m_interaction; }
  void* getUserData() const { return m_userData; }

private:
  friend class NxControllerManager;
  NxController() {}
  NxCapsule CapsuleAt(const NxExtendedVec3& centre) const;
  // Sweeps the capsule from the position by motion; moves it up to the
  // skin width before the first hit. True when something was hit.
  bool Sweep(const NxVec3& motion, uint32_t groups, const NxGroupsMask* mask, NxSweepQueryHit& hit);
  void SlideSideways(NxVec3 motion, uint32_t groups, const NxGroupsMask* mask, float minDist, uint32_t& flags);
  // The surface normal under a touch point (a short ray down next to it).
  NxVec3 GroundNormal(const NxSweepQueryHit& hit, uint32_t groups, const NxGroupsMask* mask) const;
  void Touch(const NxSweepQueryHit& hit, const NxVec3& motion);

  NxControllerManager* m_manager = nullptr;
  NxScene* m_scene = nullptr;
  NxActor* m_actor = nullptr;
  NxExtendedVec3 m_position;
  float m_radius = 0.0f;
  float m_height = 0.0f;
  float m_slopeLimit = 0.0f;
  float m_skinWidth = 0.0f;
  float m_stepOffset = 0.0f;
  NxUserControllerHitReport* m_callback = nullptr;
  NxCCTInteractionFlag m_interaction = NXIF_INTERACTION_INCLUDE;
  void* m_userData = nullptr;
  int m_sceneChangeReports = 0;
  std::vector<NxShape*> m_touched;  // shapes reported during the current move
};

class NxControllerManager {
public:
  ~NxControllerManager();
  // Null, with an error report, for an invalid description.
  NxController* createController(NxScene* scene, const NxCapsuleControllerDesc& desc);
  void releaseController(NxController& controller);
  uint32_t getNbControllers() const { return static_cast<uint32_t>(m_controllers.size()); }
  NxController* getController(uint32_t index) const;
  void purgeControllers();
  // The controller whose capsule actor this is, or null.
  NxController* FindControllerOfActor(const NxActor* actor) const;

private:
  std::vector<NxController*> m_controllers;
};

NxControllerManager* NxCreateControllerManager(NxUserAllocator* allocator);
void NxReleaseControllerManager(NxControllerManager* manager);
