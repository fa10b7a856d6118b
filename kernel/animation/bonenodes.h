#pragma once
// Pivot nodes that connect scene nodes to the bones of a character.
// A BoneController drives a bone: setting its transform sets the bone of the
// nearest character above it (its local position and orientation taken as
// a model-space transform). A BoneAttacher follows a bone: it takes the
// bone's model-space transform as its local one when its bone is set and
// whenever the character re-snaps its attachers. Bone indices are 1-based;
// 0 and -1 mean none, and an index beyond the character's bones does nothing.
#include <cstdint>

#include "kernel/scenegraph/pivotnode.h"

class BoneController : public PivotNode {
public:
  explicit BoneController(EntityType* type);

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(BoneController)); }
  // A BoneAttacher parent is replaced by its nearest non-attacher ancestor.
  void SetParent(Entity* parent) override;
  void UpdateWorldBounds() override;
  void OnTransformChanged(uint32_t flags) override;

  void FindCharacter();
  Node* GetCharacter() const { return m_character; }
  int32_t m_attachedBone = -1;

  static EntityType* s_type;

private:
  Node* m_character;
};

class BoneAttacher : public PivotNode {
public:
  explicit BoneAttacher(EntityType* type);

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(BoneAttacher)); }
  void SetParent(Entity* parent) override;
  void UpdateWorldBounds() override;

  int32_t GetAttachedBone() const { return m_attachedBone; }
  void SetAttachedBone(int32_t bone);
  // Takes the bone's controlled model-space transform as the local one.
  void SnapToBone();
  Node* GetCharacter() const { return m_character; }

  static EntityType* s_type;

private:
  Node* m_character;
  int32_t m_attachedBone;
};

BoneAttacher* CastToBoneAttacher(Entity* entity);
BoneController* CastToBoneController(Entity* entity);

EntityType* RegisterBoneNodeTypes();
void UnregisterBoneNodeTypes();
