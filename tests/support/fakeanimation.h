#pragma once
// Recording stand-ins for what the animation runtime asks of the assets and
// of the character node: the real clip assets (the "animation" kind, which
// needs the asset type and an asset manager) and real model resources (the
// "ModelRes" type registered) whose skeletons come from their pivots, with
// the morph channels a model animator would give them; and a character node
// type ("Character") whose nodes keep a controlled pose and record the
// messages queued on them. Each service installs itself while alive.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/animation/animdata.h"
#include "kernel/animation/animpose.h"
#include "kernel/animation/animservices.h"
#include "kernel/assets/animation/animation.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/scenegraph/pivotnode.h"

class FakeAnimationAssets : public AnimationAssets {
public:
  FakeAnimationAssets();
  ~FakeAnimationAssets() override;

  // A clip asset at path, loaded, found by later acquires (frame count and
  // duration as given, frame rate 30); deleted with the service.
  Animation* AddAnimation(const char* path, int frameCount, float duration);
  // A skinned model resource built from pivots: the root pivot, then one
  // per bone, named and parented as given (parents are bone indices, -1 the
  // root pivot); bind transforms one unit along x under a parent bone. The
  // channels are its morph channels, in order. Deleted with the service.
  ModelRes* AddModelRes(const std::vector<std::string>& boneNames, const std::vector<int>& parents,
                        const std::vector<std::string>& channelNames = {});

  Animation* AcquireAnimation(const char* path, Entity* owner) override;
  void ReleaseAnimation(Animation* animation, Entity* owner) override;
  const char* GetAnimationName(Animation* animation) const override { return animation->GetAssetName(); }
  const AnimClipInfo& GetClipInfo(Animation* animation) const override { return animation->GetClipInfo(); }
  SkeletalAnimData* GetSkeletalData(Animation* animation) const override { return animation->GetSkeletalData(); }
  MorphAnimData* GetMorphData(Animation* animation) const override { return animation->GetMorphData(); }
  // The clip asset's own collection, counted.
  void GetEvents(Animation* animation, float start, float step, vec<AnimEventRecord>& out) const override;
  const Skeleton* GetSkeleton(ModelRes* model) const override;
  int GetBoneIndex(ModelRes* model, int boneId) const override;
  int GetMorphChannelIndex(ModelRes* model, int channelId) const override;

  // Users of each clip (acquires minus releases).
  int GetUseCount(const Animation* animation) const;
  mutable int m_eventQueries = 0;

private:
  std::vector<Animation*> m_animations;
  std::vector<ModelRes*> m_models;
  // Morph targets come with the model animator: until then the channel ids
  // of each model are kept here.
  std::map<const ModelRes*, std::vector<int>> m_channelIds;
  std::map<const Animation*, int> m_uses;
  AnimationAssets* m_previous;
};

struct QueuedMessage {
  Entity* receiver;
  uint32_t messageId;
  Entity* argument;
};

class FakeCharacterNode : public PivotNode {
public:
  explicit FakeCharacterNode(EntityType* type);
  ~FakeCharacterNode() override;

  ModelRes* m_model = nullptr;
  AnimPose* m_controlled = nullptr;
  std::vector<QueuedMessage> m_queue;
  // Every SetBoneModelPosAndOrient: bone, position, orientation.
  struct BoneSet {
    int bone;
    Vector position;
    Quat orientation;
  };
  std::vector<BoneSet> m_boneSets;

  // Gives the character a model; the controlled pose starts at its bind pose.
  void SetModel(ModelRes* model);
  // Sends and empties the queue, as the character does after its update.
  void DeliverQueue();
};

class FakeCharacters : public CharacterAnimation {
public:
  // Registers the "Character" node type (a pivot node) while alive.
  FakeCharacters();
  ~FakeCharacters() override;

  Node* CastToCharacter(Entity* entity) const override;
  void QueueMessage(Node* character, Entity* receiver, uint32_t messageId, Entity* argument) override;
  ModelRes* GetModelRes(Node* character, int index) const override;
  int GetNumBones(Node* character) const override;
  Vector4 GetBoneControlledModelPos(Node* character, int bone) const override;
  Quat GetBoneControlledModelOrient(Node* character, int bone) const override;
  void SetBoneModelPosAndOrient(Node* character, int bone, const Vector& position, const Quat& orientation,
                                bool updateAttachments) override;

  EntityType* m_type;

private:
  CharacterAnimation* m_previous;
};
