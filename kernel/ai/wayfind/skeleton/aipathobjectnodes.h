#pragma once
// The scene nodes of path objects. An AIStaticPathObjectNode stands for a
// static path object of the path data (its id is the node's 1-based
// position in the AI world node's static path object list); its level
// script prices the object's edges ("GetEdgeCost") and drives crossings
// ("TraversePathObject"). Its AIStaticPathObjectVertexNode children mark the
// object's vertices and never move to another parent. An
// AIDynamicPathObjectNode takes a dynamic path object while the scene
// plays, which follows the node's collision node.
#include <cstdint>

#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entityref.h"

class CollisionNode;
class StructType;
class WayfindDynamicPathObject;
class WayfindStaticPathObject;

class AIStaticPathObjectNode : public PivotNode {
public:
  explicit AIStaticPathObjectNode(EntityType* type);
  // The bound object forgets the node.
  ~AIStaticPathObjectNode() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(AIStaticPathObjectNode)); }

  Entity* GetPathObject() const { return m_pathObject.Get(); }
  // Nothing when unchanged.
  void SetPathObject(Entity* node);
  // The pathObject reference when it is a collision node.
  CollisionNode* GetCollisionNode() const;
  bool GetImpassable() const { return m_impassable != 0; }
  // A new value blocks (true) or unblocks the bound object's edges.
  void SetImpassable(bool impassable);
  bool GetCanLeave() const { return m_canLeave != 0; }
  void SetCanLeave(bool value) { m_canLeave = value ? 1 : 0; }
  bool GetCanBypass() const { return m_canBypass != 0; }
  void SetCanBypass(bool value) { m_canBypass = value ? 1 : 0; }

  WayfindStaticPathObject* GetWayfindObject() const { return m_object; }
  // Records the object and blocks or unblocks it by "impassable".
  void BindObject(WayfindStaticPathObject* object);
  void ForgetObject() { m_object = nullptr; }

  static EntityType* s_type;
  // -1 until the type registers them.
  static uint32_t s_getEdgeCostId;
  static uint32_t s_traversePathObjectId;
  static StructType* s_pathObjectInfoType;

private:
  void ApplyImpassable();

  EntityRef m_pathObject;
  uint8_t m_impassable;
  uint8_t m_canLeave;
  uint8_t m_canBypass;
  WayfindStaticPathObject* m_object;
};

class AIStaticPathObjectVertexNode : public PivotNode {
public:
  // Not drawn.
  explicit AIStaticPathObjectVertexNode(EntityType* type);
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(AIStaticPathObjectVertexNode)); }
  // The first attachment is kept; any later one is refused with a warning
  // dialog and the node stays where it is.
  void SetParent(Entity* parent) override;
  Node* GetAttachedParent() const { return m_attached ? GetParent() : nullptr; }

  static EntityType* s_type;

private:
  bool m_attached;
};

class AIDynamicPathObjectNode : public PivotNode {
public:
  explicit AIDynamicPathObjectNode(EntityType* type);
  // The object forgets the node.
  ~AIDynamicPathObjectNode() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(AIDynamicPathObjectNode)); }
  // Has the current world's path-object manager place a dynamic object at
  // the collision node.
  void OnScenePlay() override;
  // The object goes back to the manager.
  void Reset() override;

  Entity* GetPathObject() const { return m_pathObject.Get(); }
  void SetPathObject(Entity* node);
  CollisionNode* GetCollisionNode() const;
  WayfindDynamicPathObject* GetWayfindObject() const { return m_object; }
  void ForgetObject() { m_object = nullptr; }

  static EntityType* s_type;

private:
  EntityRef m_pathObject;
  WayfindDynamicPathObject* m_object;
};

AIStaticPathObjectNode* CastToAIStaticPathObjectNode(Entity* entity);
AIDynamicPathObjectNode* CastToAIDynamicPathObjectNode(Entity* entity);

// The three types (each once): "AIStaticPathObjectNode",
// "AIDynamicPathObjectNode", "AIStaticPathObjectVertexNode"; one
// counterpart each for the AI node-type table, and one for all three.
EntityType* RegisterAIStaticPathObjectNodeType();
EntityType* RegisterAIDynamicPathObjectNodeType();
EntityType* RegisterAIStaticPathObjectVertexNodeType();
void UnregisterAIStaticPathObjectNodeType();
void UnregisterAIDynamicPathObjectNodeType();
void UnregisterAIStaticPathObjectVertexNodeType();
void UnregisterAIPathObjectNodeTypes();
