#pragma once
// Skeletons and poses.
//
// A Skeleton is the bone hierarchy of a model resource: per bone its parent
// (always a lower index, -1 for a root) and its bind transform, plus the
// twist-bone pairs. An AnimPose holds one skeleton's bone transforms twice,
// relative to the parent bone (locals) and in model space, and converts
// lazily and per bone: writing one space marks the other stale, reading
// brings only what is asked for up to date. Flag bits per bone:
//   bit 0  local stale (a model-space value was set, the local one not yet derived)
//   bit 1  model stale
//   bit 3  transient marker of UpdateModelChain
// Scratch poses come from a process-wide pool (AnimPose::Acquire,
// PooledAnimPose) and are never freed back to the heap.
#include <cstdint>

#include "libs/toolbox/posquat.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

struct TwistPair {
  int32_t twistBone;
  int32_t partnerBone;
};

class Skeleton {
public:
  Skeleton();

  // Sizes the parents (all -1) and the bind pose (all identity).
  bool SetBoneCount(int count);
  int GetBoneCount() const { return m_boneCount; }
  int GetParent(int bone) const { return m_parents[bone]; }
  void SetParent(int bone, int parent) { m_parents[bone] = static_cast<int16_t>(parent); }
  const PosQuat& GetBindTransform(int bone) const { return m_bindPose[bone]; }
  void SetBindTransform(int bone, const PosQuat& t) { m_bindPose[bone] = t; }
  void AddTwistPair(int twistBone, int partnerBone);
  void ClearTwistPairs() { m_twistPairs.Clear(); }
  int GetTwistPairCount() const { return m_twistPairs.Count(); }
  const TwistPair& GetTwistPair(int index) const { return m_twistPairs[index]; }

  // Fills the skeleton from a model's pivots: bone i is pivot i + 1 (pivot 0
  // is the model's root), its parent the pivot's parent minus one, its bind
  // transform the pivot's local transform. Every name is added to the bone
  // name table; a bone whose name contains "Twist" while its parent's does
  // not is paired with the first other bone of the same parent (a twist bone
  // directly under the root pivot has no parent bone and pairs with none). False when a
  // parent does not come before its bone.
  bool BuildFromPivots(int pivotCount, const char* const* names, const int* pivotParents, const PosQuat* locals);

  Str m_name;

private:
  int32_t m_boneCount;
  vec<int16_t> m_parents;
  vec<TwistPair> m_twistPairs;
  vec<PosQuat> m_bindPose;
};

class AnimPose {
public:
  enum { LOCAL_STALE = 1, MODEL_STALE = 2, CHAIN_MARK = 8 };

  explicit AnimPose(const Skeleton* skeleton = nullptr);

  // Arrays sized for the skeleton, nothing valid.
  void Reinit(const Skeleton* skeleton);
  // A pose from the pool reinitialised for the skeleton, or a new one.
  static AnimPose* Acquire(const Skeleton* skeleton);
  static void ReleaseToPool(AnimPose* pose);
  // Poses waiting in the pool.
  static int GetPoolCount();

  // Locals = bind pose, every bone model stale.
  void Reset();
  // Reset, then every root bone's position is zero.
  void ResetRootsAtOrigin();

  const PosQuat& GetLocalTransform(int bone);
  const PosQuat& GetModelTransform(int bone);
  const PosQuat* GetLocals();
  const PosQuat* GetModelSpaceTransforms();
  // Single-bone writes; the descendants keep their locals and follow.
  void SetLocalTransform(int bone, const PosQuat& t);
  void SetModelTransform(int bone, const PosQuat& t);
  // Bulk writes: the local array (every bone then model stale), the local
  // array brought up to date first, or the model array (every bone then
  // local stale).
  PosQuat* BeginLocalEdit();
  PosQuat* GetLocalsForEdit();
  PosQuat* BeginModelEdit();
  void Assign(const AnimPose& other);

  // Brings the model transform of a bone and its stale ancestors up to date.
  void UpdateModelChain(int bone);
  // Every descendant of bone gets its local brought up to date and becomes
  // model stale.
  void MarkSubtreeModelStale(int bone);
  void UpdateModelSpace();
  void UpdateLocals();

  const Skeleton* GetSkeleton() const { return m_skeleton; }
  int GetBoneCount() const { return m_locals.Count(); }
  int32_t GetFlags(int bone) const { return m_flags[bone]; }
  bool IsModelValid() const { return m_modelValid != 0; }
  bool AreLocalsValid() const { return m_localsValid != 0; }

private:
  friend class PoseMapping;

  void RecomputeLocal(int bone);

  const Skeleton* m_skeleton;
  vec<PosQuat> m_locals;
  vec<PosQuat> m_model;
  vec<int32_t> m_flags;
  uint8_t m_modelValid;
  uint8_t m_localsValid;
};

// Holds a pooled pose for one scope.
class PooledAnimPose {
public:
  explicit PooledAnimPose(const Skeleton* skeleton) : m_pose(AnimPose::Acquire(skeleton)) {}
  ~PooledAnimPose() { AnimPose::ReleaseToPool(m_pose); }
  PooledAnimPose(const PooledAnimPose&) = delete;
  PooledAnimPose& operator=(const PooledAnimPose&) = delete;
  AnimPose* operator->() const { return m_pose; }
  AnimPose& operator*() const { return *m_pose; }
  AnimPose* Get() const { return m_pose; }

private:
  AnimPose* m_pose;
};

struct PoseMappingEntry {
  int16_t sourceBone;
  int16_t targetBone;
  PosQuat offset;
};

// Maps one skeleton's pose onto another's bones.
class PoseMapping {
public:
  PoseMapping();
  // Nothing unless both skeletons are set.
  void Apply(AnimPose& source, AnimPose& target) const;

  const Skeleton* m_sourceSkeleton;
  const Skeleton* m_targetSkeleton;
  uint8_t m_direct;  // no offsets
  vec<PoseMappingEntry> m_entries;
};

// Turns each twist bone about its own X axis toward its partner's.
void UpdateTwistBones(AnimPose& pose);

// One inverse-kinematics request; bones are 1-based.
struct IKEntry {
  int32_t rootBone;
  int32_t effectorBone;
  Vector target;  // model space
  float weight;
};

// Iterates the chain from the root to the effector toward the target and
// moves each joint's local transform by the weight toward the solution.
void SolveIKChain(AnimPose& pose, const IKEntry& entry);
