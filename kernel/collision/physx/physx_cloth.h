#pragma once
// The cloth actor (script type "Cloth" under "Actor"): one runtime cloth in
// the cloth scene, made from a model's cloth mesh data, with fix points
// that pin vertices where the rest mesh puts them in the world. It keeps
// the simulated vertex positions in world space for the renderer and for
// scripts. Main thread only; the cloth scene steps as a job, so every
// operation that reaches a live runtime cloth first waits for a step in
// flight (with a warning naming the operation).
//
// Vertices may also hang from the rigid bodies of the owning node's body
// (fix points whose parent is a pivot); those attachments are computed in
// the model's rest pose. The character-cloth blend itself belongs to the
// character; the cloth keeps the positions it starts from and takes its
// result.
#include <cstdint>

#include "kernel/collision/physx/physx_actor.h"
#include "kernel/script/interface/listtype.h"
#include "libs/toolbox/vec.h"
#include "platform/physx/cloth.h"

class ClothMeshData;

namespace Physics {

class RigidBody;

enum ClothDampingType { CLOTH_DAMPING_NONE = 0, CLOTH_DAMPING_GLOBAL = 1, CLOTH_DAMPING_LOCAL = 2 };
enum ClothCollisionType { CLOTH_COLLISION_NONE = 0, CLOTH_COLLISION_ONE_WAY = 1, CLOTH_COLLISION_TWO_WAY = 2 };
enum ClothBendType { CLOTH_BEND_NONE = 0, CLOTH_BEND_DISTANCE = 1, CLOTH_BEND_ANGLE = 2 };

class Cloth : public Actor {
public:
  static EntityType* s_type;

  // A vertex pinned to the world (parent -1) or to the rigid body of a pivot.
  struct FixPoint {
    uint16_t vertex;
    int32_t parent;
  };

  explicit Cloth(EntityType* type);
  ~Cloth() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(Cloth)); }
  // The inherited list without the collision group.
  void CollectSavedPropertyIds(vec<int32_t>& out) const override;

  // ---- actor operations
  void CreatePhysXActor() override;
  bool IsActive() const override { return false; }
  void UpdateShapeFilters() override;
  void ReleasePhysXActor() override;
  void SetCollisionGroup(int32_t group) override;
  int32_t GetCollisionGroup() const override;
  void Enable() override;
  void Disable() override;
  bool GetSimulatedPosAndOrient(Vector4&, Quat&) const override { return false; }
  void SetWorldPose() override;

  // ---- set-up by the model
  void SetClothData(const ClothMeshData* data) { m_clothData = data; }
  const ClothMeshData* GetClothData() const { return m_clothData; }
  // One fix point per fixed vertex of the cloth data, with that parent.
  void AddFixPoints(int32_t parent);
  const vec<FixPoint>& GetFixPoints() const { return m_fixPoints; }
  // The attachment list of a copy or of stored settings.
  void SetFixPoints(const vec<FixPoint>& fixPoints) { m_fixPoints = fixPoints; }
  int32_t GetMeshIndex() const { return m_meshIndex; }
  void SetMeshIndex(int32_t index) { m_meshIndex = index; }
  NxCloth* GetPhysXCloth() const { return m_physxCloth; }

  // ---- simulated vertices
  const vec<Vector>& GetWorldPositions() const { return m_worldPositions; }
  uint32_t GetSimulatedVertexCount() const { return m_renderVertexCount; }
  void UpdateRenderPose();
  // Every cloth's render pose, after the cloth scene's results are taken.
  static void UpdateAllRenderPoses();
  // Every cloth's runtime cloth dies with its scene: forgets them all.
  static void ForgetAllPhysXCloths();
  // The first cloth with a runtime cloth of owner's for a model pivot (its
  // user id) and a mesh of that pivot; null when none.
  static Cloth* FindLiveCloth(const Entity* owner, int32_t pivot, int32_t mesh);
  // Appends every cloth with a runtime cloth whose owner is owner.
  static void CollectLiveCloths(const Entity* owner, vec<Cloth*>& out);
  void UpdateWorldFixPoints();
  // Re-hangs every vertex pinned to a pivot from that pivot's rigid body in
  // the owning node's body (left free when there is none).
  void UpdateParentFixPoints();
  // Attaches the vertex to the body's first shape where the model's rest
  // pose puts it; nothing unless both owners are model nodes whose
  // templates hold this cloth and the body.
  void AttachVertexToRigidBody(int32_t vertex, RigidBody* body);

  // ---- properties (the setter kinds: runtime value, flag, rebuild, store)
  int32_t GetSolverIterations() const { return m_solverIterations; }
  void SetSolverIterations(int32_t iterations);
  bool GetUseGravity() const { return m_useGravity; }
  void SetUseGravity(bool on);
  bool GetIsSelfColliding() const { return m_isSelfColliding; }
  void SetIsSelfColliding(bool on);
  float GetDensity() const { return m_density; }
  void SetDensity(float density);
  float GetThickness() const { return m_thickness; }
  void SetThickness(float thickness);
  float GetStretchingStiffness() const { return m_stretchingStiffness; }
  void SetStretchingStiffness(float stiffness);
  bool GetIsPressurized() const { return m_isPressurized; }
  void SetIsPressurized(bool on);
  float GetPressure() const { return m_pressure; }
  void SetPressure(float pressure);
  int32_t GetDampingType() const { return m_dampingType; }
  void SetDampingType(int32_t type);
  float GetDampingCoefficient() const { return m_dampingCoefficient; }
  void SetDampingCoefficient(float coefficient);
  int32_t GetCollisionType() const { return m_collisionType; }
  void SetCollisionType(int32_t type);
  float GetCollisionResponseCoefficient() const { return m_collisionResponseCoefficient; }
  void SetCollisionResponseCoefficient(float coefficient);
  int32_t GetBendConstraintType() const { return m_bendConstraintType; }
  void SetBendConstraintType(int32_t type);
  float GetBendingStiffness() const { return m_bendingStiffness; }
  void SetBendingStiffness(float stiffness);
  bool GetUseMinAdhereVelocity() const { return m_useMinAdhereVelocity; }
  void SetUseMinAdhereVelocity(bool on);
  float GetMinAdhereVelocity() const { return m_minAdhereVelocity; }
  void SetMinAdhereVelocity(float velocity);
  bool GetCharacterClothMode() const { return m_characterClothMode; }
  void SetCharacterClothMode(bool on);
  // Kept for the character-cloth blend.
  float m_physicsBlendFactor;
  float m_illuminationMapTop;
  float m_illuminationMapBottom;
  bool m_useAnimForCollision;
  float m_maxAnimPenetration;
  float m_collisionMapTop;
  float m_collisionMapBottom;

  // ---- messages (nothing without a live cloth)
  void ApplyForceAtVertex(int32_t vertex, const Vector& force, NxForceMode mode);
  void ApplyForceAtPos(const Vector& position, float radius, const Vector& force, NxForceMode mode);
  void ApplyRadialForceAtPos(const Vector& position, float radius, float magnitude, NxForceMode mode);
  void SetExternalAcceleration(const Vector& acceleration);
  Vector GetExternalAcceleration() const;
  void SetWindAcceleration(const Vector& acceleration);
  Vector GetWindAcceleration() const;
  uint32_t GetNumVertices() const { return m_physxCloth ? m_renderVertexCount : 0; }
  // The largest float three times without a cloth or for an index at or
  // beyond the vertex count.
  Vector GetVertexPosition(int32_t index) const;
  // Only a list of one position per cloth vertex is taken.
  bool SetPositions(const vec<Vector>& positions);
  // One entry per cloth vertex; the first simulated-count positions are the
  // world positions (false, out untouched, without a live cloth).
  bool GetPositions(vec<Vector>& out) const;
  bool GetVelocities(vec<Vector>& out) const;
  // Only a list of one velocity per cloth vertex is taken.
  bool SetVelocities(const vec<Vector>& velocities);
  // The cloth data's painted weights (one per vertex) and triangle indices.
  bool GetPaintedWeights(vec<Vector>& out) const;
  bool GetHullIndices(vec<int32_t>& out) const;
  // The first hit of the ray (dir normalised) on the cloth and the vertex
  // nearest to it; false without a live cloth or a hit.
  bool CastRayCloth(const Vector& position, const Vector& direction, Vector& hit, int32_t& vertex);
  void AttachVertexToPosition(int32_t vertex, const Vector& position);
  void FreeVertex(int32_t vertex);
  // The entity messages: nothing unless the entity is a rigid body.
  void AttachVertexToRigidBodyFromScript(int32_t vertex, Entity* entity);
  void AttachToRigidBody(Entity* entity);
  void AttachToCollidingShapes();
  void DetachFromRigidBody(Entity* entity);

  // ---- character cloth
  // The positions of the last blend (the rest mesh's world positions when
  // the runtime cloth was made in character-cloth mode).
  const vec<Vector>& GetPreviousPositions() const { return m_previousPositions; }
  // A blend's result (one entry per particle each): the positions become
  // the simulated, render and previous positions and go to the runtime
  // cloth with the velocities; a sleeping cloth wakes. False without a live
  // cloth or for lists of another length.
  bool ApplyBlendedPositions(const vec<Vector>& positions, const vec<Vector>& velocities);

  // Waits for a cloth step in flight, with the warning naming the operation
  // (script messages say so); false without a live cloth.
  bool PassClothGuard(const char* operation, bool fromScript) const;

private:
  uint32_t FlagWord(bool atCreation) const;
  // Two-way attachments while collisionType is Two-way.
  uint32_t AttachmentFlags() const;
  // Reads, changes (clear, then set) and writes the runtime flags.
  void ChangeFlags(const char* operation, uint32_t clear, uint32_t set);
  Vector RestToWorld(int vertex) const;
  int ClothVertexCount() const;
  void LinkCloth();
  void UnlinkCloth();

  NxCloth* m_physxCloth;
  int32_t m_meshIndex;
  const ClothMeshData* m_clothData;
  vec<FixPoint> m_fixPoints;
  // Written by the runtime when a cloth step's results are fetched, on the
  // step's thread; the main thread reads them only in UpdateRenderPose.
  vec<Vector> m_simulatedPositions;
  uint32_t m_simulatedVertexCount;
  // The main thread's copy of the count, as of the last render pose.
  uint32_t m_renderVertexCount;
  vec<Vector> m_worldPositions;
  vec<Vector> m_previousPositions;

  int32_t m_solverIterations;
  bool m_useGravity;
  bool m_isSelfColliding;
  float m_density;
  float m_thickness;
  float m_stretchingStiffness;
  bool m_isPressurized;
  float m_pressure;
  int32_t m_dampingType;
  float m_dampingCoefficient;
  int32_t m_collisionType;
  float m_collisionResponseCoefficient;
  int32_t m_bendConstraintType;
  float m_bendingStiffness;
  bool m_useMinAdhereVelocity;
  float m_minAdhereVelocity;
  bool m_characterClothMode;

  Cloth* m_nextCloth = nullptr;
  Cloth* m_previousCloth = nullptr;
};

Cloth* CastToCloth(Entity* entity);

// What the script message "GetSkinnedPositions" asks of the character that
// owns the skinning: fills out (a list of vectors) with one skinned world
// position per cloth vertex. The character installs it; without it the
// message does nothing.
typedef void (*ClothSkinnedPositionsHook)(Cloth* cloth, Entity* character, ListStorage* out);
ClothSkinnedPositionsHook SetClothSkinnedPositionsHook(ClothSkinnedPositionsHook hook);
ClothSkinnedPositionsHook GetClothSkinnedPositionsHook();
EntityType* RegisterClothType();
void UnregisterClothType();

}  // namespace Physics
