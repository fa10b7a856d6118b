#pragma once
// Animation clips given by formulas, for the animation runtime's real slots
// and blend sources without clip files: each clip has one track, bound to
// bone 1 (index 0) of every character, whose pose at time t is
// (velocity t, yaw rate t about y). While alive, an AnalyticClips installs
// itself as the animation assets and the character service; a character is
// any node made a character with AddCharacter.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/animation/animservices.h"
#include "libs/toolbox/vector.h"

class AssetManager;
class Node;

// A clip asset given by formulas and written the way the sample data writes
// its clip: the Animation's timing (rate x duration + 1 keys, one per frame
// and the end), one keyed position track per name (thousandths, so within
// 32 m) with a constant rotation, written derived through the manager and
// loaded back. position(f) is the track's position at frame f.
struct KeyedClipTrack {
  std::string name;
  std::function<Vector(int frame)> position;
  Quat rotation;
};
// The loaded clip's asset, or null when it did not write or load.
Animation* WriteKeyedClip(AssetManager& manager, const char* path, float frameRate, float duration,
                          const std::vector<KeyedClipTrack>& tracks);

class AnalyticClips : public AnimationAssets, public CharacterAnimation {
public:
  AnalyticClips();
  ~AnalyticClips() override;
  AnalyticClips(const AnalyticClips&) = delete;
  AnalyticClips& operator=(const AnalyticClips&) = delete;

  // A clip named name of duration seconds; its pivot moves by velocity per
  // second and turns by yawRate radians per second about y.
  void AddClip(const char* name, float duration, const Vector& velocity, float yawRate);
  void AddCharacter(Node* node);

  // The pose of the clip's track at time t (clamped to the clip), as the
  // slots sample it.
  static Vector PosAt(const Vector& velocity, float duration, float t);
  static Quat OrientAt(float yawRate, float duration, float t);

  Animation* AcquireAnimation(const char* path, Entity* owner) override;
  void ReleaseAnimation(Animation*, Entity*) override {}
  const char* GetAnimationName(Animation* animation) const override;
  const AnimClipInfo& GetClipInfo(Animation* animation) const override;
  SkeletalAnimData* GetSkeletalData(Animation* animation) const override;
  MorphAnimData* GetMorphData(Animation*) const override { return nullptr; }
  void GetEvents(Animation*, float, float, vec<AnimEventRecord>&) const override {}
  const Skeleton* GetSkeleton(ModelRes*) const override { return nullptr; }
  int GetBoneIndex(ModelRes*, int) const override { return 0; }
  int GetMorphChannelIndex(ModelRes*, int) const override { return -1; }

  Node* CastToCharacter(Entity* entity) const override;
  void QueueMessage(Node*, Entity*, uint32_t, Entity*) override {}
  ModelRes* GetModelRes(Node* character, int index) const override;
  int GetNumBones(Node*) const override { return 1; }
  Vector4 GetBoneControlledModelPos(Node*, int) const override { return Vector4(0.0f, 0.0f, 0.0f, 1.0f); }
  Quat GetBoneControlledModelOrient(Node*, int) const override { return Quat(0.0f, 0.0f, 0.0f, 1.0f); }
  void SetBoneModelPosAndOrient(Node*, int, const Vector&, const Quat&, bool) override {}

private:
  struct Clip;
  Clip* Find(Animation* animation) const;
  std::vector<std::unique_ptr<Clip>> m_clips;
  std::vector<Node*> m_characters;
  AnimationAssets* m_previousAssets;
  CharacterAnimation* m_previousCharacters;
};
