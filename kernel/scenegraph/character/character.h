#pragma once
// The character node: a model node whose skinned model is posed every frame
// by the animation layers under it, corrected by inverse kinematics, driven
// into or blended with its ragdoll (the node's articulated body) and drawn as
// skinned meshes.
//
// Bone indices as scripts see them are pivot indices of the main model
// (entry 0 of the model list): pivot 0 is the model's root, pivot k is
// skeleton bone k - 1. Skinning matrix k belongs to pivot k; entry 0 is the
// identity. Ragdoll bones are actor indices of the articulated body.
//
// Bone scaling: the factor list holds one (x, y, z) per skeleton bone and
// pivot p addresses entry p - 1. Entry b scales bone b: the translations of
// b's child bones in the character's copy of the skeleton, and the geometry
// skinned to b (its inverse bind matrix ends with the scale). A refresh
// applies the stored factors and keeps them.
//
// The work is split over four files: character.cpp (data, bone services,
// refresh, physics and bounds), characteranimation.cpp (the per-frame pose
// update), characterskinning.cpp (matrices, mesh buffers, render instances
// and the per-frame passes) and characterregistration.cpp (the script type
// and the seams the lower layers call through).
#include <cstdint>

#include "kernel/animation/animpose.h"
#include "kernel/scenegraph/basemodel.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/interface/listtype.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/posquat.h"
#include "libs/toolbox/vec.h"

class MeshBuffer;
class ModelRes;

namespace Physics {
class ArticulatedBody;
class Cloth;
}  // namespace Physics

class Character : public BaseModel {
public:
  static EntityType* s_type;
  static constexpr int kNumIKEntries = 8;
  static constexpr int kMaxHardwareSkinBones = 70;
  static constexpr int kCharacterListCategory = 70;
  static constexpr float kDefaultBoundsFixedSize = 2.5f;

  enum TransitionMode { TRANSITION_TO_RAGDOLL = 0, TRANSITION_TO_ANIMATION = 1, TRANSITION_STEADY = 2 };
  enum ShadowMode { SHADOWMODE_SHADOWMAPS = 0, SHADOWMODE_STENCIL = 1, SHADOWMODE_NONE = 2 };

  struct CharacterIKEntry {
    int32_t startPivot = -1;
    int32_t endPivot = -1;
    float target[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float weight = 0.0f;
  };

  // A message the animation runtime queued during the update; both ends
  // are held by reference, so a handler that deletes a later target (or
  // argument) leaves a dead entry that the flush skips.
  struct QueuedCharacterMessage {
    uint32_t messageId = 0;
    EntityRef argument;
    EntityRef target;
  };

  // A mesh buffer entry: owned buffers are the character's copies.
  struct CharacterMeshEntry {
    MeshBuffer* buffer = nullptr;
    bool owned = false;
  };

  explicit Character(EntityType* type);
  ~Character() override;

  // --- Entity, Node, PivotNode, CollisionNode, BaseModel.
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(Character)); }
  void CollectPropertyInstances(vec<ValueCell*>&) override {}
  void Update() override;
  bool WantsUpdate() const override { return true; }
  void UpdateWorldBounds() override;
  bool HasPivotMeshData() const override;
  void RebuildRenderInstances() override;
  void SyncTransformFromPhysics() override;
  void CollectActorTransforms(vec<const PivotTransform*>& list) override;
  void RebuildPhysics() override;
  void SetModelResByName(const char* name) override;
  void SetModelResList(const char* const* names, int count) override;
  void UpdateModelBounds() override;
  bool AcceptsModelRes(ModelRes* model) const override;

  // --- Properties.
  float GetRagdollBlendWeight() const { return m_ragdollBlendWeight; }
  void SetRagdollBlendWeight(float weight);
  bool GetFreeze() const { return m_freeze; }
  void SetFreeze(bool on) { m_freeze = on; }
  float GetBoundsFixedSize() const { return m_boundsFixedSize; }
  void SetBoundsFixedSize(float size);
  int GetNumBones() const;
  int GetSelectedBone() const { return m_selectedBone; }
  void SetSelectedBone(int bone) { m_selectedBone = bone; }
  float GetBoneScaleComponent(int component) const;
  ListStorage* GetBoneScaleFactorsAsProperty() { return &m_boneScaleFactors; }
  void SetBoneScaleFactorsAsProperty(const ListStorage* list);
  const char* GetAuxModelResName(int slot) const;
  void SetAuxModelResByName(int slot, const char* name);
  int GetTransitionMode() const { return m_transitionMode; }

  // --- Bones (pivot indices). Queries outside 1..numBones, or before a
  // pose exists, answer the origin and the identity; setters ignore them.
  ModelRes* GetMainModel() const;
  // The main model when it is loaded and has a skeleton, else null.
  ModelRes* GetAnimatedModel() const;
  int GetBoneIndex(const char* name) const;
  int GetParentBoneIndex(int pivot) const;
  bool IsBoneIndexValid(int pivot) const { return pivot >= 1 && pivot <= GetNumBones() && m_controlledPose; }
  PosQuat GetBoneAnimModel(int pivot) const;
  PosQuat GetBoneAnimLocal(int pivot) const;
  PosQuat GetBoneControlledModel(int pivot) const;
  PosQuat GetBoneControlledLocal(int pivot) const;
  void SetBoneLocalTransform(int pivot, const Vector& position, const Quat& orientation, bool updateAttachers);
  void SetBoneModelTransform(int pivot, const Vector& position, const Quat& orientation, bool updateAttachers);
  AnimPose* GetAnimatedPose() const { return m_animatedPose; }
  AnimPose* GetControlledPose() const { return m_controlledPose; }
  const Skeleton& GetAnimationSkeleton() const { return m_skeleton; }
  const Skeleton& GetRagdollSkeleton() const { return m_ragdollSkeleton; }
  const PoseMapping& GetAnimToRagdollMap() const { return m_animToRagdoll; }
  const PoseMapping& GetRagdollToAnimMap() const { return m_ragdollToAnim; }
  int GetRagdollParentBoneIndex(int bone) const;

  // --- Bone scale factors.
  void ResetBoneScaleFactors();
  Vector GetBoneScale(int pivot) const;
  void SetBoneScale(int pivot, const Vector& scale, bool refresh);
  void SetBoneScaleComponent(int pivot, int component, float value, bool refresh);
  void RefreshScalingNow();

  // --- Morph channels (out-of-range indices: 0 and writes ignored).
  int GetMorphChannelIndex(const char* name) const;
  int GetNumMorphChannels() const { return m_morphWeights.Count(); }
  float GetMorphChannelWeight(int channel) const;
  void SetMorphChannelWeight(int channel, float weight);
  vec<float>& GetMorphWeights() { return m_morphWeights; }

  // --- IK (entries outside 0..7 are ignored).
  void SetIKChain(int entry, int startPivot, int endPivot);
  void SetIKTarget(int entry, const Vector& target);
  void SetIKBlendWeight(int entry, float weight);
  const CharacterIKEntry& GetIKEntry(int entry) const { return m_ik[entry]; }

  // --- The per-frame update (characteranimation.cpp).
  void UpdateAnimation();
  void TransferToRagdollControl(float time);
  void TransferToAnimationControl(float time);
  void BlendRagdoll();
  void UpdateBoneAttachers();
  void QueueMessage(Entity* target, uint32_t messageId, Entity* argument);
  int GetQueuedMessageCount() const { return m_queue.Count(); }
  const QueuedCharacterMessage& GetQueuedMessage(int index) const { return m_queue[index]; }
  void FlushQueuedMessages();
  void BuildRagdollSkeleton();
  void BuildRagdollPoseMaps();

  // --- Skinning and render instances (characterskinning.cpp).
  void BuildInverseBindMatrices();
  void ComputeSkinningMatrices();
  const vec<Matrix44>& GetSkinningMatrices(bool recompute);
  const vec<Matrix44>& GetInverseBindMatrices() const { return m_inverseBindMatrices; }
  int GetMaxSkinBoneCount() const;
  void DecideHardwareSkinning();
  bool GetHardwareSkinning() const { return m_hardwareSkinning; }
  const vec<CharacterMeshEntry>& GetMeshBuffers() const { return m_meshBuffers; }
  const vec<CharacterMeshEntry>& GetShadowMeshBuffers() const { return m_shadowMeshBuffers; }
  int GetLastSkinnedFrame() const { return m_lastSkinnedFrame; }
  void UpdateSkinning();
  static void SkinAllCharacters();
  static void UpdateAllCharacterBounds();
  // The shadow mode the engine settings chose (1 stencil by default).
  static int GetShadowMode() { return s_shadowMode; }
  static void SetShadowMode(int mode) { s_shadowMode = mode; }
  // Every live character, in creation order.
  static const vec<Character*>& GetAllCharacters();
  // Frames this character was skinned in.
  int GetSkinnedFrameCount() const { return m_skinnedFrameCount; }
  // Frames in which its skinning pass blended one or more character cloths.
  int GetClothBlendFrameCount() const { return m_clothBlendFrameCount; }

  // --- Other.
  void CopyModelResSettings(Character* source);
  Physics::ArticulatedBody* GetBody() const;

  static uint32_t s_animationDoneId;
  static uint32_t s_ikDoneId;
  static uint32_t s_ragdollDoneId;

private:
  friend class CharacterSkinningAccess;

  // Refresh steps.
  void RebuildSkeleton();
  void CreatePoses();
  void ReleasePoses();
  void ResetMorphWeights();
  void ResetSkinningMatrices();
  void ResetBlendSources();
  void ComputeFixedBounds(float size);
  PosQuat GetWorldFrame() const;
  void ReleaseMeshBuffers();
  void CreateMeshBuffers(ModelRes* model);
  void CreateRenderInstances(RenderInstanceSet* set, ModelRes* model, int modelIndex, int* meshIndex,
                             int* shadowIndex);
  void KeepBoneTransforms();
  // The character-cloth blend of its live cloths, then its cloth instances.
  void UpdateCloths();

  float m_ragdollBlendWeight;
  bool m_freeze;
  int32_t m_transitionMode;
  float m_transitionStart;
  float m_transitionEnd;
  bool m_hardwareSkinning;
  vec<CharacterMeshEntry> m_meshBuffers;
  vec<CharacterMeshEntry> m_shadowMeshBuffers;
  int32_t m_textureSheetSelector;
  AnimPose* m_animatedPose;
  AnimPose* m_controlledPose;
  vec<float> m_morphWeights;
  vec<float> m_morphOverrides;
  vec<QueuedCharacterMessage> m_queue;
  vec<Matrix44> m_inverseBindMatrices;
  vec<Matrix44> m_skinningMatrices;
  int32_t m_lastSkinnedFrame;
  CharacterIKEntry m_ik[kNumIKEntries];
  // Float cells, three per bone: the "boneScaleFactors" list as it stands.
  ListStorage m_boneScaleFactors;
  Skeleton m_skeleton;
  Skeleton m_ragdollSkeleton;
  int32_t m_selectedBone;
  float m_boundsFixedSize;
  PoseMapping m_animToRagdoll;
  PoseMapping m_ragdollToAnim;
  // One world transform per pivot for the actor poses (entry 0 the node's).
  vec<PivotTransform> m_boneTransforms;

  int32_t m_skinnedFrameCount;
  // The model whose template filled the body; while it stays, a rebuild
  // keeps the body's actors.
  ModelRes* m_bodyModel;
  int32_t m_clothBlendFrameCount = 0;

  static int s_shadowMode;
};

// The type test of "Character" (the type or one deriving from it); the
// animation runtime's CastToCharacter reaches it through its seam.
Character* CastToCharacterNode(Entity* entity);

// Registers "Character" (once, with "BaseModel" and the animation types
// below it) and installs the seams the animation runtime and the joint node
// reach characters through; the unregistering twin removes both.
EntityType* RegisterCharacterType();
void UnregisterCharacterType();
