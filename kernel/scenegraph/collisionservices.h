#pragma once
// What collision nodes ask of the subsystems above the scene graph: the
// physics subsystem's articulated bodies and actors, the asset manager's
// pivot books and sheets, and the AI world. Each subsystem installs its
// implementation when it starts; while one is missing, nodes take their
// paths without it (no body, no sheet, no AI entity).
#include <cstdint>

#include "libs/toolbox/quat.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class AIEntity;
class CollisionNode;
class Entity;
class PivotBook;
class TerrainAsset;
struct PivotTransform;

// One contact point the physics system reports to the node owning one of
// the two actors. Allocated with NewContactRecord, handed over with
// CollisionNode::AddContactPointInfo, freed by the node.
struct PhysicsContactRecord {
  enum { POINT_ADDED = 1, POINT_REMOVED = 2 };
  int32_t type = 0;
  Entity* actorA = nullptr;
  Entity* actorB = nullptr;
  Vector point;
  Vector normal;
  float t = 0.0f;
  // The motion direction or the contact force.
  Vector motionOrForce;
};

PhysicsContactRecord* NewContactRecord();
void FreeContactRecord(PhysicsContactRecord* record);

// The articulated body of a collision node (an entity of the physics
// subsystem holding the node's actors, joints, cloth objects and triggers)
// and the actors in it. Bodies and actors are entities.
class SceneCollisionPhysics {
public:
  virtual ~SceneCollisionPhysics() {}

  // ---- bodies
  // A new empty body owned by owner; null when none can be made.
  virtual Entity* CreateBody(Entity* owner) = 0;
  virtual void SetBodyOwner(Entity* body, Entity* owner) = 0;
  // True when the body has neither actors nor triggers.
  virtual bool IsEmpty(Entity* body) const = 0;
  virtual int GetActorCount(Entity* body) const = 0;
  // Null for an index outside the actor list.
  virtual Entity* GetActor(Entity* body, int index) const = 0;
  // Skips an actor whose cloth flag is set.
  virtual void AddActor(Entity* body, Entity* actor) = 0;
  // Deletes every actor and empties the actor list.
  virtual void ClearActors(Entity* body) = 0;
  virtual void ReattachJoints(Entity* body) = 0;
  // Every actor (unless skipped: an active dynamic one when asked) and
  // trigger takes its pose from the entry of its pivot index.
  virtual void SetActorPoses(Entity* body, const vec<const PivotTransform*>& transforms,
                             bool skipActiveDynamic) = 0;
  virtual void FetchSimulatedPoses(Entity* body) = 0;
  virtual void ReleasePhysXActors(Entity* body) = 0;
  // Every actor takes the owner (and, when new to it, the movement type), is
  // enabled when the owner is enabled in hierarchy, and creates its runtime
  // object.
  virtual void CreatePhysXActors(Entity* body, int movementType) = 0;
  virtual void SetMovementType(Entity* body, int movementType) = 0;
  virtual void RefreshShapeFilters(Entity* body) = 0;
  virtual void RefreshShapeMaterials(Entity* body) = 0;
  virtual void Enable(Entity* body) = 0;
  virtual void Disable(Entity* body) = 0;

  // ---- actors
  // An actor of a kind (0 no collision, 1 rigid body, 2 trigger, 3 cloth,
  // 4 character controller) with owner and movement type set and the cloth
  // flag stored; null for other kinds.
  virtual Entity* CreateActor(bool cloth, int kind, int movementType, Entity* owner) = 0;
  virtual bool GetClothFlag(Entity* actor) const = 0;
  // Copies the property values of from onto to.
  virtual void CopyActorProperties(Entity* to, Entity* from) = 0;
  virtual void GetActorPose(Entity* actor, Vector* position, Quat* orientation) const = 0;
  virtual void AddTerrainHeightFieldShapes(Entity* actor, TerrainAsset* terrain) = 0;
};

SceneCollisionPhysics* GetSceneCollisionPhysics();
SceneCollisionPhysics* SetSceneCollisionPhysics(SceneCollisionPhysics* physics);

// Pivot books (the collision primitives a node may use, in sheets) and
// their sheets (entities with a name, a 64-bit id and a collision mask).
class ScenePivotBooks {
public:
  virtual ~ScenePivotBooks() {}
  // Finds or loads the book at path and records owner as its user; null
  // when there is none.
  virtual PivotBook* Acquire(const char* path, Entity* owner) = 0;
  virtual void Release(PivotBook* book, Entity* owner) = 0;
  virtual const char* GetName(PivotBook* book) const = 0;
  // The book as the asset entity scripts see.
  virtual Entity* GetEntity(PivotBook* book) const = 0;
  virtual int GetSheetCount(PivotBook* book) const = 0;
  // Book order; null outside the list.
  virtual Entity* GetSheet(PivotBook* book, int index) const = 0;
  virtual Entity* FindSheetById(PivotBook* book, int64_t id) const = 0;
  virtual Entity* FindSheetByName(PivotBook* book, const char* name) const = 0;
  virtual const char* GetSheetName(Entity* sheet) const = 0;
  virtual int64_t GetSheetId(Entity* sheet) const = 0;
  virtual uint32_t GetCollisionMask(Entity* sheet) const = 0;
  virtual void AddUser(Entity* sheet, Entity* node) = 0;
  virtual void RemoveUser(Entity* sheet, Entity* node) = 0;
  // Applies the sheet's primitives to the node; the sheet's answer.
  virtual bool Apply(Entity* sheet, Entity* node) = 0;
  // True when the entity is a sheet of some pivot book.
  virtual bool IsPivotSheet(Entity* entity) const = 0;
  // The runtime material index of the sheet's physics material (0 for a
  // sheet without one).
  virtual uint16_t GetMaterialIndex(Entity* sheet) const = 0;
};

ScenePivotBooks* GetScenePivotBooks();
ScenePivotBooks* SetScenePivotBooks(ScenePivotBooks* books);

// How two touching shapes combine a material value (the higher mode of the
// two materials wins).
enum PivotMaterialCombineMode {
  PIVOT_COMBINE_AVERAGE = 0,
  PIVOT_COMBINE_MIN = 1,
  PIVOT_COMBINE_MULTIPLY = 2,
  PIVOT_COMBINE_MAX = 3
};

struct PivotMaterialDesc {
  float dynamicFriction = 0.0f;
  float staticFriction = 0.0f;
  float restitution = 0.0f;
  int frictionCombineMode = PIVOT_COMBINE_AVERAGE;
  int restitutionCombineMode = PIVOT_COMBINE_AVERAGE;
};

// The physics system's materials of pivot sheets, keyed by the sheets'
// 64-bit ids; installed while the physics system lives. A material is
// reached by its key each time (a scene reset makes it anew with another
// index).
class ScenePivotMaterials {
public:
  virtual ~ScenePivotMaterials() {}
  // Makes a material in the rigid-body scene and keys it under id; false
  // when the id is a key already (the first material stays) or none can be
  // made.
  virtual bool CreateMaterial(int64_t id, const PivotMaterialDesc& desc) = 0;
  virtual bool HasMaterial(int64_t id) const = 0;
  // False when the id has no material.
  virtual bool GetMaterialDesc(int64_t id, PivotMaterialDesc* out) const = 0;
  virtual void SetFriction(int64_t id, float dynamicFriction, float staticFriction) = 0;
  virtual void SetRestitution(int64_t id, float restitution) = 0;
  // The index shapes carry; 0 (the scene's default material) for none.
  virtual uint16_t GetMaterialIndex(int64_t id) const = 0;
  // Keys the material of oldId under newId; false when newId is a key
  // already or oldId has none.
  virtual bool RekeyMaterial(int64_t oldId, int64_t newId) = 0;
  // Releases the material of id through its scene.
  virtual void ReleaseMaterial(int64_t id) = 0;
};

ScenePivotMaterials* GetScenePivotMaterials();
ScenePivotMaterials* SetScenePivotMaterials(ScenePivotMaterials* materials);

// The AI world: installed while one exists. AI entities carry the node
// that created them.
class SceneAIWorld {
public:
  virtual ~SceneAIWorld() {}
  // Looks up the class data of className; with it, creates an AI entity of
  // that class (named after the class and a running number) for node.
  // Null without class data.
  virtual AIEntity* CreateEntity(const char* className, Entity* node) = 0;
  virtual void DestroyEntity(AIEntity* entity) = 0;
  virtual bool AddToWorld(AIEntity* entity) = 0;
  virtual void RemoveFromWorld(AIEntity* entity) = 0;
  virtual bool IsInWorld(AIEntity* entity) const = 0;
  virtual Entity* GetNode(AIEntity* entity) const = 0;
  // Enters the node in the scene's list of dynamic obstacles.
  virtual void AddObstacleNode(Entity* node) = 0;
  // The entities of a profile of the visibility service.
  virtual void GetProfileEntities(const char* profile, vec<AIEntity*>& out) const = 0;
  virtual bool IsVisible(AIEntity* from, AIEntity* to) const = 0;
  // -1 when no distance is known.
  virtual float GetDistance(AIEntity* from, AIEntity* to) const = 0;
  // Null when none.
  virtual AIEntity* GetNearest(AIEntity* from) const = 0;
};

SceneAIWorld* GetSceneAIWorld();
SceneAIWorld* SetSceneAIWorld(SceneAIWorld* world);

// Something a subsystem above the scene graph attaches to every collision
// node as it is made (the physics system's view of the node); the node
// deletes it first when it is destroyed. Install the factory before nodes
// are made; nodes made without one carry none.
class CollisionNodeAttachment {
public:
  virtual ~CollisionNodeAttachment() {}
};

typedef CollisionNodeAttachment* (*CollisionNodeAttachmentFactory)(CollisionNode* node);
CollisionNodeAttachmentFactory GetCollisionNodeAttachmentFactory();
CollisionNodeAttachmentFactory SetCollisionNodeAttachmentFactory(CollisionNodeAttachmentFactory factory);
