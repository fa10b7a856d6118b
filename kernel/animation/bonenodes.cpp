/*
 * Links scene nodes to character bones in both directions. A controller caches the character found
 * above it while its bounds are updated, and later changes to its own transform are written to the
 * bone. An attacher caches its direct parent if that is a character, and copies the bone's
 * transform into its local one. Both check the cached character and the bone number before
 * touching the animation service, so a bone set before the first bounds update has no effect at
 * that moment.
 */
#include "kernel/animation/bonenodes.h"

#include "kernel/animation/animservices.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/logsink.h"

EntityType* BoneController::s_type = nullptr;
EntityType* BoneAttacher::s_type = nullptr;

namespace {

// Bones count from 1. With 20 bones, 1 and 20 pass while -1, 0 and 21 fail. The null tests come
// first because GetNumBones needs both the service and the character.
bool BoneInRange(Node* character, int bone) {
  CharacterAnimation* characters = GetCharacterAnimation();
  return character && characters && bone >= 1 && bone <= characters->GetNumBones(character);
}

}  // namespace

// ---------------------------------------------------------------- BoneController

BoneController::BoneController(EntityType* type) : PivotNode(type), m_character(nullptr) {
  SetAlwaysNotifyTransform(true);
}

void BoneController::SetParent(Entity* parent) {
  // Climbs past every attacher in a row: for a node holding attacher A holding attacher B, a
  // parent of B becomes the node. If the chain ends without another kind of node, the parent
  // becomes null.
  Node* node = CastToNodeClass(parent);
  if (CastToBoneAttacher(node)) {
    while (node && CastToBoneAttacher(node)) node = node->GetParent();
    FormWarning("BoneControllerInvalidParent", "BoneController cannot have BoneAttacher as parent!");
    parent = node;
  }
  PivotNode::SetParent(parent);
  UpdateWorldTransform();
}

void BoneController::FindCharacter() { m_character = FindCharacterFrom(GetParent()); }

void BoneController::UpdateWorldBounds() {
  PivotNode::UpdateWorldBounds();
  FindCharacter();
}

void BoneController::OnTransformChanged(uint32_t flags) {
  PivotNode::OnTransformChanged(flags);
  // A change inherited from the parent leaves the local transform as it was, and the local
  // transform is what the bone receives, so there is nothing to write.
  if (flags & TRANSFORM_FROM_PARENT) return;
  if (!BoneInRange(m_character, m_attachedBone) || !IsEnabledInHierarchy()) return;
  GetCharacterAnimation()->SetBoneModelPosAndOrient(m_character, m_attachedBone, GetLocalPos(), GetLocalOrient(),
                                                    false);
}

// ---------------------------------------------------------------- BoneAttacher

BoneAttacher::BoneAttacher(EntityType* type) : PivotNode(type), m_character(nullptr), m_attachedBone(-1) {}

void BoneAttacher::SetParent(Entity* parent) {
  PivotNode::SetParent(parent);
  UpdateWorldTransform();
}

void BoneAttacher::UpdateWorldBounds() {
  PivotNode::UpdateWorldBounds();
  // Looks at the direct parent only, unlike BoneController, which searches from its parent with
  // FindCharacterFrom.
  m_character = CastToCharacter(GetParent());
}

void BoneAttacher::SetAttachedBone(int32_t bone) {
  // Must be stored before the snap, which reads it. An index out of range is kept too, but the
  // node then stays where it is.
  m_attachedBone = bone;
  SnapToBone();
}

void BoneAttacher::SnapToBone() {
  if (!BoneInRange(m_character, m_attachedBone)) return;
  CharacterAnimation* characters = GetCharacterAnimation();
  const Vector4 position = characters->GetBoneControlledModelPos(m_character, m_attachedBone);
  const Quat orientation = characters->GetBoneControlledModelOrient(m_character, m_attachedBone);
  GetTransform().SetLocalPosAndOrient(position.GetVector(), orientation, TRANSFORM_POSITION | TRANSFORM_ORIENTATION);
}

BoneAttacher* CastToBoneAttacher(Entity* entity) {
  // Before registration s_type is null and the answer is null for any entity.
  if (!entity || !BoneAttacher::s_type || !entity->GetType() || !entity->GetType()->IsOfType(BoneAttacher::s_type))
    return nullptr;
  return static_cast<BoneAttacher*>(entity);
}

BoneController* CastToBoneController(Entity* entity) {
  if (!entity || !BoneController::s_type || !entity->GetType() ||
      !entity->GetType()->IsOfType(BoneController::s_type))
    return nullptr;
  return static_cast<BoneController*>(entity);
}

// ---------------------------------------------------------------- registration

namespace {

uint32_t GetControllerBoneThunk(void* c) { return static_cast<uint32_t>(static_cast<BoneController*>(c)->m_attachedBone); }
// Only stores the number; the bone is first written at the controller's next own transform change.
// The attacher's setter below snaps at once.
void SetControllerBoneThunk(void* c, uint32_t v) { static_cast<BoneController*>(c)->m_attachedBone = static_cast<int32_t>(v); }
uint32_t GetAttacherBoneThunk(void* a) { return static_cast<uint32_t>(static_cast<BoneAttacher*>(a)->GetAttachedBone()); }
void SetAttacherBoneThunk(void* a, uint32_t v) { static_cast<BoneAttacher*>(a)->SetAttachedBone(static_cast<int32_t>(v)); }

Entity* BoneControllerFactory(int, EntityType* type) { return new BoneController(type); }
Entity* BoneAttacherFactory(int, EntityType* type) { return new BoneAttacher(type); }

}  // namespace

EntityType* RegisterBoneNodeTypes() {
  // The controller type stands for both: they are created together here and removed together in
  // UnregisterBoneNodeTypes, so neither may be deleted alone.
  if (BoneController::s_type) return BoneController::s_type;
  EntityType* pivotType = RegisterPivotNodeType();
  EntityType* controller = new EntityType("BoneController", pivotType);
  BoneController::s_type = controller;
  controller->SetFactory(BoneControllerFactory);
  controller->AddIntegerProperty("attachedBone", GetControllerBoneThunk, "BoneController::GetAttachedBone",
                                 SetControllerBoneThunk, "BoneController::SetAttachedBone", "control=string", "int");
  controller->Finalize();
  EntityType* attacher = new EntityType("BoneAttacher", pivotType);
  BoneAttacher::s_type = attacher;
  attacher->SetFactory(BoneAttacherFactory);
  attacher->AddIntegerProperty("attachedBone", GetAttacherBoneThunk, "BoneAttacher::GetAttachedBone",
                               SetAttacherBoneThunk, "BoneAttacher::SetAttachedBone", "control=string", "int");
  attacher->Finalize();
  return controller;
}

void UnregisterBoneNodeTypes() {
  delete BoneAttacher::s_type;
  BoneAttacher::s_type = nullptr;
  delete BoneController::s_type;
  BoneController::s_type = nullptr;
}
