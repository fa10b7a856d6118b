#pragma once
// What the animation runtime asks of the subsystems that come later: the
// animation clip and model resource assets (the asset manager installs its
// implementation when it starts) and the character node (installed with the
// character's type). Until then the current one is null: slots hold no clip,
// blend sources find no character and bone nodes do nothing.
#include <cstdint>

#include "libs/toolbox/posquat.h"
#include "libs/toolbox/vec.h"

class Animation;  // the clip asset
class ModelRes;   // the model resource asset
class Entity;
class Node;
class MorphAnimData;
class Skeleton;
class SkeletalAnimData;
struct AnimClipInfo;

// One event of a clip: a value, its time and the message sent for it.
struct AnimEventRecord {
  int32_t value;
  float time;
  uint32_t messageId;
};

class AnimationAssets {
public:
  virtual ~AnimationAssets() {}

  // --- Clips. Finds or loads the clip at path and records owner as its
  // user; null for an empty path or when there is none.
  virtual Animation* AcquireAnimation(const char* path, Entity* owner) = 0;
  virtual void ReleaseAnimation(Animation* animation, Entity* owner) = 0;
  virtual const char* GetAnimationName(Animation* animation) const = 0;
  virtual const AnimClipInfo& GetClipInfo(Animation* animation) const = 0;
  // The clip's data, or null.
  virtual SkeletalAnimData* GetSkeletalData(Animation* animation) const = 0;
  virtual MorphAnimData* GetMorphData(Animation* animation) const = 0;
  // Appends the events between start and start + step (a negative step
  // looks backwards; the clip's wrap rule applies), in event-list order.
  virtual void GetEvents(Animation* animation, float start, float step, vec<AnimEventRecord>& out) const = 0;

  // --- Model resources.
  // The resource's skeleton, or null for a model without bones.
  virtual const Skeleton* GetSkeleton(ModelRes* model) const = 0;
  // The index of a bone name id in the resource's skeleton, or -1.
  virtual int GetBoneIndex(ModelRes* model, int boneId) const = 0;
  // The index of a morph channel name id in the resource's morph targets, or -1.
  virtual int GetMorphChannelIndex(ModelRes* model, int channelId) const = 0;
};

AnimationAssets* GetAnimationAssets();
AnimationAssets* SetAnimationAssets(AnimationAssets* assets);

class CharacterAnimation {
public:
  virtual ~CharacterAnimation() {}

  // The entity as a character node, or null.
  virtual Node* CastToCharacter(Entity* entity) const = 0;
  // Appends (receiver, message id, argument) to the character's queue,
  // delivered at the end of its animation update.
  virtual void QueueMessage(Node* character, Entity* receiver, uint32_t messageId, Entity* argument) = 0;
  // The model resource of the character's model of that index, or null.
  virtual ModelRes* GetModelRes(Node* character, int index) const = 0;
  // The bone count of the skeleton of the first model resource (0 without).
  virtual int GetNumBones(Node* character) const = 0;
  // A 1-based bone of the controlled pose (callers check the range).
  virtual Vector4 GetBoneControlledModelPos(Node* character, int bone) const = 0;
  virtual Quat GetBoneControlledModelOrient(Node* character, int bone) const = 0;
  // Sets a 1-based bone of the controlled pose from a model-space transform.
  virtual void SetBoneModelPosAndOrient(Node* character, int bone, const Vector& position, const Quat& orientation,
                                        bool updateAttachments) = 0;
};

CharacterAnimation* GetCharacterAnimation();
CharacterAnimation* SetCharacterAnimation(CharacterAnimation* character);

// Helpers over the installed services (null or 0 without them).
Node* CastToCharacter(Entity* entity);
// The nearest character among the node and its ancestors (from the node on).
Node* FindCharacterFrom(Node* node);
