#pragma once
// The physics set-up of a model (script type "ArticulatedBody"): one rigid
// body per collision pivot, a cloth-scene rigid body for each pivot that
// carries cloth collision, the cloths of the model's cloth meshes, and D6
// joints between the actors (a ragdoll).
// A model resource owns one body as its template, built from the model's
// collision data and refined from its .modelInfo XML or its derived
// stream; every collision node that shows the model gets its own copy
// through CloneInto and attaches it with AttachToNode. Main thread only.
//
// The model is the owner of a template, reached through the model seams
// (ModelPivotSource for pivots and cloth meshes, ModelCollisionSource for
// shapes).
//
// Invariants: each actor's user id is its model pivot; the cloth-actor
// index list runs parallel to the actors; built is true only while the
// settings buffer holds the parts' current saved properties.
#include <cstdint>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/interface/listtype.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/posquat.h"
#include "libs/toolbox/vec.h"

class ClothMeshData;
class EntityType;
class NativeStreamWriter;
class StreamBuffer;
class XmlElement;

namespace Physics {

class Actor;
class Cloth;
class D6Joint;
class ModelCollisionSource;
class ModelPivotSource;
class RigidBody;

class ArticulatedBody : public Entity {
public:
  static EntityType* s_type;

  explicit ArticulatedBody(EntityType* type);
  // Destroys every part.
  ~ArticulatedBody() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ArticulatedBody)); }

  // ---- parts
  // Destroys joints, actors, cloth actors, cloths; empties the settings;
  // group 0.
  void Clear();
  // Destroys the actors, cloth actors and plain actors only; the joints
  // stay (to be re-bound by ResolveJointActors).
  void ClearActors();
  // An actor of a collision node that is no rigid body (no collision, a
  // character controller): the body owns it, nothing else of the body
  // touches it.
  void AddPlainActor(Actor* actor);
  int GetPlainActorCount() const { return m_plainActors.Count(); }
  Actor* GetPlainActor(int index) const;
  // An actor of another scene than the rigid one is ignored (and deleted:
  // the body owns what it is given).
  void AddActor(RigidBody* actor);
  // Only a cloth-scene actor whose pivot has an actor already is taken;
  // else the warning and the actor is deleted.
  void AddClothActor(RigidBody* actor);
  void AddJoint(D6Joint* joint);
  // Appended and given the body's collision group (a cloth of another scene
  // than the cloth scene is deleted).
  void AddCloth(Cloth* cloth);
  int GetActorCount() const { return m_actors.Count(); }
  // Null outside the list.
  RigidBody* GetActor(int index) const;
  int GetClothActorCount() const { return m_clothActors.Count(); }
  RigidBody* GetClothActor(int index) const;
  // The index of the actor's cloth actor, or -1.
  int GetClothActorIndex(int actor) const;
  int GetJointCount() const { return m_joints.Count(); }
  D6Joint* GetJoint(int index) const;
  int GetActorIndexFromPivotIndex(int pivot) const;
  int GetClothCount() const { return m_cloths.Count(); }
  // Null outside the list.
  Cloth* GetCloth(int index) const;
  // The first cloth of the pivot (its user id) and mesh index; -1 when none.
  int FindClothByUserId(int pivot, int mesh) const;
  // Ignoring ASCII case; -1 when none.
  int FindActorByName(const char* name) const;
  int FindClothByName(const char* name) const;
  int32_t GetCollisionGroup() const { return m_collisionGroup; }
  Entity* GetOwner() const { return m_owner.Get(); }
  void SetOwner(Entity* owner) { m_owner.Set(owner); }
  bool IsBuilt() const { return m_built; }
  const vec<uint32_t>& GetSettings() const { return m_settings; }

  // ---- switching
  void SetMovementType(int32_t oldType, int32_t newType);
  void Enable();
  void Disable();
  void ResolveJointActors();
  void RefreshMaterials();
  void UpdateFilters();
  void ReleasePhysX();

  // ---- settings of the parts
  void GatherSettings();
  void ApplySettings(const vec<uint32_t>& buffer);

  // ---- copies and poses
  // A copy of this template in target, in the next clone collision group.
  void CloneInto(ArticulatedBody& target);
  // The owner (a collision node) creates its physics with the body; actors
  // new to it take the movement type.
  void AttachToNode(int32_t movementType);
  // pivots[i] is the model pivot i's world matrix.
  void ApplyPose(const Matrix44* pivots, int pivotCount, bool skipDynamic);
  void SyncFromSimulation();
  // Bone i of the ragdoll skeleton is actor i; model holds boneCount model
  // transforms (the pose's for writing); frame is the pose's place.
  void ReadPose(PosQuat* model, int boneCount, const PosQuat& frame) const;
  void WritePose(const PosQuat* model, int boneCount, const PosQuat& frame, bool skipDynamic);

  // ---- building from the model and the stored forms
  // One actor per pivot with rigid-scene collision primitives and a cloth
  // actor per pivot with cloth-scene ones, named after their pivots and
  // placed at them.
  void BuildFromModel();
  // A rigid body of the rigid scene (or, clothActor, of the cloth scene) with
  // the model's shapes of the pivot, the name and the world matrix, added;
  // false when the body refuses it (a cloth actor of a pivot without an
  // actor) or no rigid body can be made.
  bool AddPivotActor(int pivot, const char* name, const Matrix44& world, bool clothActor);
  // A cloth of mesh `mesh` of the pivot made from the cloth data, named,
  // placed at the pivot's world matrix, its fixed vertices pinned to
  // parentPivot (-1: to the world), added; false without the type or data.
  bool AddPivotCloth(int pivot, int mesh, const char* name, const Matrix44& world, const ClothMeshData* data,
                     int parentPivot);
  // The joint's frames from the child pivot's model-space matrix.
  void SetJointFramesFromPivot(D6Joint& joint, int pivot) const;
  void CreateJointsFromModel();
  void WriteXml(XmlElement* root);
  // The warnings say what was skipped; reading never fails.
  bool ReadXml(const XmlElement* root);
  bool ReadOldRagdollXml(const XmlElement* root);
  bool ReportDeprecatedInfo() const;
  bool WriteDerived(NativeStreamWriter& writer);
  // False when the stream's counts run past its bytes; on any damage the
  // body is built from the model instead, with a warning.
  bool ReadDerived(StreamBuffer& stream);

  // ---- script properties
  ListStorage* GetActorsAsProperty();
  ListStorage* GetJointsAsProperty();
  ListStorage* GetClothsAsProperty();

  // Clones made so far (their groups cycle through 0..31).
  static uint32_t GetCloneCount() { return s_cloneCounter; }

private:
  const ModelPivotSource* PivotModel() const;
  const ModelCollisionSource* CollisionModel() const;
  Str ModelPath() const;
  // A new rigid body of the scene index and pivot with the model's shapes
  // of that pivot; null when the type is missing.
  static RigidBody* NewPivotActor(const ModelCollisionSource* model, int sceneIndex, int pivot);
  D6Joint* NewJoint() const;
  static Cloth* NewCloth(int pivot, int mesh, const ClothMeshData* data);
  void DeleteCloths();
  void BuildClothsFromModel();
  void DeletePlainActors();
  int FindPivotByName(const char* name) const;
  void ReadClothsXml(const XmlElement* cloths, const Str& path);
  // The .modelInfo warnings shared by the actor and cloth lists: a stored
  // count other than the model's, and an element that names no part (-1).
  void WarnOnXmlPartCount(const XmlElement* list, int parts, const char* kind, const Str& path) const;
  int FindXmlPart(const XmlElement* element, const char* kind, int (ArticulatedBody::*find)(const char*) const,
                  const Str& path) const;

  static uint32_t s_cloneCounter;

  vec<RigidBody*> m_actors;
  vec<D6Joint*> m_joints;
  vec<RigidBody*> m_clothActors;
  vec<Cloth*> m_cloths;
  vec<Actor*> m_plainActors;
  vec<int32_t> m_clothActorIndex;
  int32_t m_collisionGroup;
  EntityRef m_owner;
  bool m_built;
  vec<uint32_t> m_settings;
  ListStorage m_actorList;
  ListStorage m_jointList;
  ListStorage m_clothList;
};

ArticulatedBody* CastToArticulatedBody(Entity* entity);
EntityType* RegisterArticulatedBodyType();
void UnregisterArticulatedBodyType();

}  // namespace Physics
