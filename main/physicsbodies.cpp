/*
 * Turns the scene graph's generic entity handles into physics objects and forwards each request to
 * them. A request enters through the one g_sceneBodies object, is cast to an articulated body,
 * actor or D6 joint, and mostly does nothing when the cast gives null. The articulated body
 * handles its rigid bodies itself, so methods that touch a whole body call it first and then loop
 * over the plain actors. Model resources get their own template body through EngineModelBody, and
 * InstantiateModelBody clones that template into a node's body. Install and removal must be
 * paired, because what was installed before is kept in file-level pointers between the two.
 */
#include "main/physicsbodies.h"

#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/collision/physx/physx_shapesources.h"
#include "kernel/scenegraph/bodyservices.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/collisionservices.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/entityxml.h"
#include "libs/toolbox/logsink.h"

namespace {

// A terrain asset's user sectors as the height-field patches of its ground,
// read through the scene's terrain service: patch p is user sector p, its
// origin the sector's corner on the grid centred on the asset's origin.
class SceneTerrainPatches : public Physics::TerrainShapeSource {
public:
  // The layout is read once here, so the size and origin methods work from this copy, while
  // samples and sectors are still fetched from the terrain service on demand. The service is held
  // by reference and must outlive this object.
  SceneTerrainPatches(SceneTerrains& terrains, TerrainAsset* terrain)
      : m_terrains(terrains), m_terrain(terrain), m_layout(terrains.GetLayout(terrain)) {}
  float GetSampleSpacing() const override { return m_layout.metersPerQuad; }
  int GetResolution() const override { return m_layout.quadsPerUserSector; }
  int GetPatchCount() const override { return m_layout.widthInUserSectors * m_layout.heightInUserSectors; }
  const void* GetPatch(int index) const override { return m_terrains.GetUserSector(m_terrain, index); }
  Vector GetPatchOrigin(int index) const override {
    const float side = m_layout.quadsPerUserSector * m_layout.metersPerQuad;
    // Patches run down one column before moving to the next, so the height in sectors is the
    // divisor, not the width. With 4 by 2 sectors of 32 quads at 2 metres, side is 64; patch 5 is
    // column 2, row 1 with its corner at (0, 0, 0), and patch 0 has its corner at (-128, 0, -64).
    // Swapping the two dimensions would scramble terrains that are not square.
    const int column = index / m_layout.heightInUserSectors, row = index % m_layout.heightInUserSectors;
    return Vector((column - 0.5f * m_layout.widthInUserSectors) * side, 0.0f,
                  (row - 0.5f * m_layout.heightInUserSectors) * side);
  }
  bool GetSample(int patch, int sample, float* height) const override {
    return m_terrains.GetSectorSample(m_terrain, patch, sample, height);
  }

private:
  SceneTerrains& m_terrains;
  TerrainAsset* m_terrain;
  SceneTerrains::Layout m_layout;
};

// The physics set-up a model resource owns while the physics system
// exists: an articulated body whose owner is the model.
class EngineModelBody : public ModelArticulatedBody {
public:
  explicit EngineModelBody(ModelRes* model) {
    // The body type may not be registered, and then m_body stays null for the life of this object.
    // The methods below test for that: the void ones do nothing, the bool ones return false, and
    // IsReady reports it.
    EntityType* type = Physics::ArticulatedBody::s_type;
    m_body = type ? Physics::CastToArticulatedBody(type->CreateInstance(0)) : nullptr;
    if (m_body) m_body->SetOwner(model);
  }
  ~EngineModelBody() override { DeleteEntity(m_body); }
  void Clear() override {
    if (m_body) m_body->Clear();
  }
  void AddCloth(const char* name, const Matrix44& world, int pivot, int mesh, const MeshBuffer* buffer,
                int parentPivot) override {
    // A cloth needs its mesh buffer, since the cloth data comes from there; without one the cloth
    // is skipped silently.
    if (m_body && buffer) m_body->AddPivotCloth(pivot, mesh, name, world, buffer->GetClothData(), parentPivot);
  }
  bool AddActor(ModelRes*, int pivot, const char* name, const Matrix44& world, bool clothActor) override {
    return m_body && m_body->AddPivotActor(pivot, name, world, clothActor);
  }
  void BuildDefaultSetup(ModelRes*) override {
    if (m_body) m_body->CreateJointsFromModel();
  }
  bool Write(NativeStreamWriter& writer) const override { return m_body && m_body->WriteDerived(writer); }
  bool Read(StreamBuffer& stream) override { return m_body && m_body->ReadDerived(stream); }
  bool IsReady() const override { return m_body != nullptr; }
  Entity* GetTemplateEntity() const override { return m_body; }
  void WriteXml(XmlElement* root) const override {
    if (m_body) m_body->WriteXml(root);
  }
  bool ReadXml(const XmlElement* root, ModelRes*) override {
    if (!m_body) return false;
    // Two passes read the same root: the body's own form first, then the old ragdoll form. The
    // caller sees the result of the second pass alone.
    m_body->ReadXml(root);
    return m_body->ReadOldRagdollXml(root);
  }
  // The old ".info" form's settings can no longer be read.
  bool ReadText(StreamBuffer&, ModelRes*) override { return m_body && m_body->ReportDeprecatedInfo(); }

  Physics::ArticulatedBody* GetBody() const { return m_body; }

private:
  Physics::ArticulatedBody* m_body;
};

Physics::ArticulatedBody* TemplateBodyOf(ModelRes* model) { return GetModelTemplateBody(model); }

// The scene graph hands bodies and joints over as plain Entity pointers. Callers of these two
// helpers test the result for null before use, which is how a missing or foreign entity becomes a
// no-op.
Physics::ArticulatedBody* BodyOfSeam(Entity* body) { return Physics::CastToArticulatedBody(body); }
Physics::D6Joint* JointOfSeam(Entity* joint) { return Physics::CastToD6Joint(joint); }

// The actors of a collision node's body: its rigid bodies (triggers among
// them), then its plain actors (no collision, character controllers).
int ActorCountOf(const Physics::ArticulatedBody* body) {
  // A null body counts as zero actors, so loops bounded by this count need no null check of their
  // own.
  return body ? body->GetActorCount() + body->GetPlainActorCount() : 0;
}

Physics::Actor* ActorAt(const Physics::ArticulatedBody* body, int index) {
  if (!body || index < 0) return nullptr;
  // Rigid bodies take the low indices and plain actors follow. With 3 rigid bodies and 2 plain
  // actors, index 2 is the last rigid body and index 4 is plain actor 1. An index past the total
  // is passed on to GetPlainActor unchecked, so callers stay below ActorCountOf. Adding a rigid
  // body moves the index of every plain actor up by one.
  if (index < body->GetActorCount()) return body->GetActor(index);
  return body->GetPlainActor(index - body->GetActorCount());
}

bool IsOwnerEnabled(const Physics::ArticulatedBody* body) {
  // Expects a non-null body. An owner that is not a collision node counts as disabled.
  const CollisionNode* node = CastToCollisionNode(body->GetOwner());
  return node && node->IsEnabledInHierarchy();
}

// Collision nodes' bodies are physics articulated bodies; the body's own
// operations drive its rigid bodies and joints, the plain actors follow
// here.
class EngineSceneBodies : public SceneCollisionPhysics, public SceneBodyPhysics {
public:
  // ---- bodies
  Entity* CreateBody(Entity* owner) override {
    EntityType* type = Physics::ArticulatedBody::s_type;
    // Returns null while the articulated body type has no registered type object, so callers have
    // to allow for a node without a body.
    Physics::ArticulatedBody* body = type ? BodyOfSeam(type->CreateInstance(0)) : nullptr;
    if (body) body->SetOwner(owner);
    return body;
  }
  void SetBodyOwner(Entity* body, Entity* owner) override {
    if (Physics::ArticulatedBody* b = BodyOfSeam(body)) b->SetOwner(owner);
  }
  // A body of cloths alone still has physics to make.
  bool IsEmpty(Entity* body) const override {
    const Physics::ArticulatedBody* b = BodyOfSeam(body);
    // A null body is empty too: its actor count is 0 and the cloth test is skipped. A body with no
    // actors but one cloth is not empty.
    return GetActorCount(body) == 0 && (!b || b->GetClothCount() == 0);
  }
  int GetActorCount(Entity* body) const override { return ActorCountOf(BodyOfSeam(body)); }
  Entity* GetActor(Entity* body, int index) const override { return ActorAt(BodyOfSeam(body), index); }
  void AddActor(Entity* body, Entity* actor) override {
    Physics::ArticulatedBody* b = BodyOfSeam(body);
    Physics::Actor* a = Physics::CastToActor(actor);
    // Actors of the cloth scene are turned away here, so neither actor list receives them through
    // this method.
    if (!b || !a || GetClothFlag(actor)) return;
    // The rigid body cast decides the list, and with it who drives the actor later: the
    // articulated body for rigid bodies, the loops in this class for plain actors.
    if (Physics::RigidBody* rigid = Physics::CastToRigidBody(actor)) {
      b->AddActor(rigid);
    } else {
      b->AddPlainActor(a);
    }
  }
  void ClearActors(Entity* body) override {
    if (Physics::ArticulatedBody* b = BodyOfSeam(body)) b->ClearActors();
  }
  void ReattachJoints(Entity* body) override {
    if (Physics::ArticulatedBody* b = BodyOfSeam(body)) b->ResolveJointActors();
  }
  void SetActorPoses(Entity* body, const vec<const PivotTransform*>& transforms, bool skipActiveDynamic) override {
    Physics::ArticulatedBody* b = BodyOfSeam(body);
    if (!b) return;
    vec<Matrix44> pivots;
    // The array keeps the numbering of transforms, because actors look up their matrix by pivot
    // index; null entries must not be squeezed out.
    pivots.Resize(transforms.Count());
    for (int i = 0; i < transforms.Count(); ++i) {
      if (transforms[i]) pivots[i] = transforms[i]->world;
    }
    b->ApplyPose(pivots.Data(), pivots.Count(), skipActiveDynamic);
    for (int i = 0; i < b->GetPlainActorCount(); ++i) {
      Physics::Actor* actor = b->GetPlainActor(i);
      // Under skipActiveDynamic a dynamic actor that is active keeps its simulated pose, as the
      // animated pose would otherwise overwrite it. A dynamic actor that is not active still
      // follows its pivot.
      if (skipActiveDynamic && actor->GetMovementType() == Physics::MOVEMENT_TYPE_DYNAMIC && actor->IsActive())
        continue;
      // The user ID holds the actor's pivot index. With 10 transforms, IDs 0 to 9 are posed, while
      // -1 or 10 leaves the actor where it is.
      const int pivot = actor->GetUserID();
      if (pivot >= 0 && pivot < pivots.Count()) actor->SetWorldMatrix(pivots[pivot]);
    }
  }
  void FetchSimulatedPoses(Entity* body) override {
    Physics::ArticulatedBody* b = BodyOfSeam(body);
    if (!b) return;
    b->SyncFromSimulation();
    for (int i = 0; i < b->GetPlainActorCount(); ++i) {
      Physics::Actor* actor = b->GetPlainActor(i);
      Vector4 position;
      Quat orientation;
      // The movement type is tested first, so the simulation is asked for dynamic actors only.
      // position and orientation are used just when the query succeeds; otherwise the stored
      // matrix stays as it was.
      if (actor->GetMovementType() == Physics::MOVEMENT_TYPE_DYNAMIC &&
          actor->GetSimulatedPosAndOrient(position, orientation))
        actor->StoreSimulatedWorldMatrix(Physics::MatrixFromPosAndOrient(position.GetVector(), orientation));
    }
  }
  void ReleasePhysXActors(Entity* body) override {
    Physics::ArticulatedBody* b = BodyOfSeam(body);
    if (!b) return;
    b->ReleasePhysX();
    for (int i = 0; i < b->GetPlainActorCount(); ++i) b->GetPlainActor(i)->ReleasePhysXActor();
  }
  void CreatePhysXActors(Entity* body, int movementType) override {
    Physics::ArticulatedBody* b = BodyOfSeam(body);
    if (!b) return;
    // The articulated body attaches its own contents to the node here; the rest of the method does
    // the matching work for the plain actors.
    b->AttachToNode(movementType);
    const bool enabled = IsOwnerEnabled(b);
    for (int i = 0; i < b->GetPlainActorCount(); ++i) {
      Physics::Actor* actor = b->GetPlainActor(i);
      // Owner, movement type and enabled state are set before CreatePhysXActor, so the PhysX actor
      // is made from the node's current state rather than from what the actor held earlier.
      actor->SetOwner(b->GetOwner());
      actor->TakeOwnerMovementType(movementType);
      actor->SetEnabled(enabled);
      actor->CreatePhysXActor();
    }
  }
  void SetMovementType(Entity* body, int movementType) override {
    Physics::ArticulatedBody* b = BodyOfSeam(body);
    if (!b) return;
    // The actors share one movement type; the first tells the old one.
    const Physics::Actor* first = ActorAt(b, 0);
    b->SetMovementType(first ? first->GetMovementType() : movementType, movementType);
    for (int i = 0; i < b->GetPlainActorCount(); ++i) b->GetPlainActor(i)->SetMovementType(movementType);
  }
  void RefreshShapeFilters(Entity* body) override {
    Physics::ArticulatedBody* b = BodyOfSeam(body);
    if (!b) return;
    b->UpdateFilters();
    for (int i = 0; i < b->GetPlainActorCount(); ++i) b->GetPlainActor(i)->UpdateShapeFilters();
  }
  void RefreshShapeMaterials(Entity* body) override {
    Physics::ArticulatedBody* b = BodyOfSeam(body);
    if (!b) return;
    b->RefreshMaterials();
    for (int i = 0; i < b->GetPlainActorCount(); ++i) b->GetPlainActor(i)->RefreshShapeMaterials();
  }
  void Enable(Entity* body) override {
    Physics::ArticulatedBody* b = BodyOfSeam(body);
    if (!b) return;
    b->Enable();
    for (int i = 0; i < b->GetPlainActorCount(); ++i) b->GetPlainActor(i)->SetEnabled(true);
  }
  void Disable(Entity* body) override {
    Physics::ArticulatedBody* b = BodyOfSeam(body);
    if (!b) return;
    b->Disable();
    for (int i = 0; i < b->GetPlainActorCount(); ++i) b->GetPlainActor(i)->SetEnabled(false);
  }

  // ---- actors
  Entity* CreateActor(bool cloth, int kind, int movementType, Entity* owner) override {
    Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get();
    // The scene chosen here is the lasting mark of a cloth actor: GetClothFlag reads it back from
    // the scene index, and AddActor relies on that. Without a physics system no actor is made and
    // the result is null.
    const int scene = cloth ? Physics::kClothScene : Physics::kRigidScene;
    return system ? system->CreatePhysicsActor(scene, kind, movementType, owner) : nullptr;
  }
  bool GetClothFlag(Entity* actor) const override {
    const Physics::Actor* a = Physics::CastToActor(actor);
    return a && a->GetSceneIndex() == Physics::kClothScene;
  }
  void CopyActorProperties(Entity* to, Entity* from) override {
    if (!to || !from) return;
    // Properties travel as a flat run of 32-bit records written from one entity and applied to the
    // other. If writing fails, the target is left untouched.
    vec<uint32_t> records;
    if (!WritePropertyRecords(from, records, false)) return;
    ApplyPropertyRecords(to, records.Data(), records.Data() + records.Count());
  }
  void GetActorPose(Entity* actor, Vector* position, Quat* orientation) const override {
    const Physics::Actor* a = Physics::CastToActor(actor);
    // When the entity is not an actor, both outputs keep the caller's values, so the caller should
    // set them beforehand.
    if (!a) return;
    *position = a->GetWorldPos().GetVector();
    *orientation = a->GetWorldOrient();
  }
  void AddTerrainHeightFieldShapes(Entity* actor, TerrainAsset* terrain) override {
    Physics::RigidBody* body = Physics::CastToRigidBody(actor);
    SceneTerrains* terrains = GetSceneTerrains();
    if (!body || !terrain || !terrains) return;
    // The patch reader is a temporary that lives until this call returns, so its address must not
    // be kept for later.
    body->AddTerrainHeightFieldShapes(SceneTerrainPatches(*terrains, terrain));
  }

  // ---- whole bodies
  bool IsRunning() const override { return Physics::PhysicsSystem::Get() != nullptr; }
  void ClearBody(Entity* body) override {
    if (Physics::ArticulatedBody* b = BodyOfSeam(body)) b->Clear();
  }
  void InstantiateModelBody(ModelRes* model, Entity* body) override {
    Physics::ArticulatedBody* target = BodyOfSeam(body);
    if (!target) return;
    // A model without a template leaves the target cleared, so a node that changes its model does
    // not keep the bodies and joints of the former one.
    Physics::ArticulatedBody* source = TemplateBodyOf(model);
    if (source) {
      source->CloneInto(*target);
    } else {
      target->Clear();
    }
  }
  bool AllowsDynamic(ModelRes* model) const override {
    const Physics::ArticulatedBody* source = TemplateBodyOf(model);
    // With no template there is nothing to forbid movement, so the answer is true. Otherwise the
    // first rigid body that supports static movement alone settles it as false.
    if (!source) return true;
    for (int i = 0; i < source->GetActorCount(); ++i)
      if (!source->GetActor(i)->SupportsNonStaticMovement()) return false;
    return true;
  }
  int GetActorPivotIndex(Entity* body, int index) const override {
    const Physics::Actor* actor = ActorAt(BodyOfSeam(body), index);
    return actor ? actor->GetUserID() : -1;
  }
  int GetActorIndexFromPivotIndex(Entity* body, int pivot) const override {
    const Physics::ArticulatedBody* b = BodyOfSeam(body);
    // Searches in ActorAt order, so when two actors share a pivot the lower index wins and rigid
    // bodies come before plain actors. A null body or an unknown pivot gives -1, the same value
    // GetActorPivotIndex returns for a missing actor.
    for (int i = 0, n = ActorCountOf(b); i < n; ++i)
      if (ActorAt(b, i)->GetUserID() == pivot) return i;
    return -1;
  }
  int GetActorMovementType(Entity* actor) const override {
    const Physics::Actor* a = Physics::CastToActor(actor);
    return a ? a->GetMovementType() : -1;
  }
  void SetActorOwner(Entity* actor, Entity* owner) override {
    if (Physics::Actor* a = Physics::CastToActor(actor)) a->SetOwner(owner);
  }
  bool IsRigidBody(Entity* entity) const override { return Physics::CastToRigidBody(entity) != nullptr; }

  // ---- D6 joints
  Entity* CreateD6Joint(Entity* owner) override {
    EntityType* type = Physics::D6Joint::s_type;
    // Like CreateBody, gives null while the joint type has no type object. The owner is the only
    // thing set here; actors, frame and motion types come through the setters that follow.
    Physics::D6Joint* joint = type ? JointOfSeam(type->CreateInstance(0)) : nullptr;
    if (joint) joint->SetOwner(owner);
    return joint;
  }
  void SetJointOwner(Entity* joint, Entity* owner) override {
    if (Physics::D6Joint* j = JointOfSeam(joint)) j->SetOwner(owner);
  }
  void SetJointChildActor(Entity* joint, Entity* actor) override {
    if (Physics::D6Joint* j = JointOfSeam(joint)) j->SetChildActor(Physics::CastToActor(actor));
  }
  void SetJointParentActor(Entity* joint, Entity* actor) override {
    if (Physics::D6Joint* j = JointOfSeam(joint)) j->SetParentActor(Physics::CastToActor(actor));
  }
  // Both sides take the frame, each in its actor's space (in the world
  // for a missing side).
  void SetJointFrame(Entity* joint, const Matrix44& world) override {
    Physics::D6Joint* j = JointOfSeam(joint);
    if (!j) return;
    // World space is the shared input, so both frames coincide at this moment. The actors should
    // be assigned and placed first, since each frame is stored relative to its actor's current
    // pose.
    j->SetChildFrameFromWorld(world);
    j->SetParentFrameFromWorld(world);
  }
  // The parent side meets the child's frame where the actors stand now.
  void RecomputeJointAnchors(Entity* joint) override {
    if (Physics::D6Joint* j = JointOfSeam(joint)) j->SetParentFrameFromWorld(j->GetChildWorldMatrix());
  }
  void SetJointEnabled(Entity* joint, bool enabled) override {
    if (Physics::D6Joint* j = JointOfSeam(joint)) j->SetEnabled(enabled);
  }
  void ApplyJointDescription(Entity* joint) override {
    if (Physics::D6Joint* j = JointOfSeam(joint)) j->ApplyDescription();
  }
  void SetJointMainType(Entity* joint, int type) override {
    if (Physics::D6Joint* j = JointOfSeam(joint)) j->SetMainJointType(type);
  }
  void SetJointTwistMotion(Entity* joint, int motion) override {
    if (Physics::D6Joint* j = JointOfSeam(joint)) j->SetTwistMotionType(motion);
  }
  void SetJointSwing1Motion(Entity* joint, int motion) override {
    if (Physics::D6Joint* j = JointOfSeam(joint)) j->SetSwing1MotionType(motion);
  }
  void SetJointSwing2Motion(Entity* joint, int motion) override {
    if (Physics::D6Joint* j = JointOfSeam(joint)) j->SetSwing2MotionType(motion);
  }
};

// One object serves both interfaces and has no fields, so all state lives in the entities passed
// in.
EngineSceneBodies g_sceneBodies;
SceneCollisionPhysics* g_previousCollisionPhysics = nullptr;
SceneBodyPhysics* g_previousBodyPhysics = nullptr;
ModelArticulatedBodyFactory g_previousModelBodyFactory = nullptr;

}  // namespace

ModelArticulatedBody* MakeEngineModelBody(ModelRes* model) { return new EngineModelBody(model); }

Physics::ArticulatedBody* GetModelTemplateBody(ModelRes* model) {
  // The dynamic cast accepts just those set-ups made by MakeEngineModelBody. A set-up from another
  // factory, a null model or a model with no set-up gives null. The result is borrowed: the set-up
  // deletes the body in its destructor.
  const EngineModelBody* set = model ? dynamic_cast<const EngineModelBody*>(model->GetArticulatedBody()) : nullptr;
  return set ? set->GetBody() : nullptr;
}

void InstallPhysicsBodySeams() {
  // Each setter returns what it replaced, and there is room to remember one value per seam.
  // Installing twice without a removal would store this file's own objects as the previous ones
  // and lose the real ones.
  g_previousModelBodyFactory = SetModelArticulatedBodyFactory(MakeEngineModelBody);
  g_previousCollisionPhysics = SetSceneCollisionPhysics(&g_sceneBodies);
  g_previousBodyPhysics = SetSceneBodyPhysics(&g_sceneBodies);
}

void RemovePhysicsBodySeams() {
  // Each of these two seams is put back only if it still points at g_sceneBodies, so an object
  // that someone installed later is not overwritten.
  if (GetSceneBodyPhysics() == &g_sceneBodies) SetSceneBodyPhysics(g_previousBodyPhysics);
  if (GetSceneCollisionPhysics() == &g_sceneBodies) SetSceneCollisionPhysics(g_previousCollisionPhysics);
  SetModelArticulatedBodyFactory(g_previousModelBodyFactory);
  // Clearing the saved pointers keeps a later install and removal from bringing back stale values.
  g_previousBodyPhysics = nullptr;
  g_previousCollisionPhysics = nullptr;
  g_previousModelBodyFactory = nullptr;
}
