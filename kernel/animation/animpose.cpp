/*
 * Keeps a skeleton's bones both relative to their parent and in model space, and converts between
 * the two only when a stale one is read. Per-bone flags say which form is out of date, and two
 * pose-wide flags let whole-pose updates return early. Setting one bone marks its descendants'
 * model transforms stale, so they keep their local transforms and move along with it. The single
 * forward passes depend on a parent having a lower index than its children, which BuildFromPivots
 * enforces. Pose mapping, twist bones and the IK solver all work through these cached transforms.
 */
#include "kernel/animation/animpose.h"

#include <cmath>
#include <cstring>

#include "kernel/animation/animdata.h"
#include "kernel/animation/nametable.h"
#include "libs/memory/allocatorids.h"

namespace {

// Free poses; reachable until the process ends.
vec<AnimPose*>& GetPosePool() {
  static vec<AnimPose*>* pool = new vec<AnimPose*>(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT);
  return *pool;
}

// Bones following the edited one up to which a 64-bit mask tracks the
// subtree; beyond that a marker array does.
const int kMaskBones = 64;
// Spans of 65 to 100 bones use markers on the stack; longer ones allocate.
const int kStackMarkers = 100;

// Expects a unit quaternion. A quarter turn about z, (0, 0, 0.707, 0.707), gives (0, -1, 0).
Vector LocalXAxis(const Quat& q) {
  return Vector(1.0f - 2.0f * (q.y * q.y + q.z * q.z), 2.0f * (q.x * q.y - q.w * q.z),
                2.0f * (q.x * q.z + q.w * q.y));
}

}  // namespace

// ---------------------------------------------------------------- Skeleton

Skeleton::Skeleton()
    : m_boneCount(0),
      m_parents(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT),
      m_twistPairs(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT),
      m_bindPose(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT) {}

// A negative count changes nothing. If either array can't be sized, both are emptied, so the
// skeleton never keeps a count its arrays don't match. New bones start as roots, with parent -1.
bool Skeleton::SetBoneCount(int count) {
  if (count < 0) return false;
  m_parents.Clear();
  m_bindPose.Clear();
  if (!m_parents.Resize(count, static_cast<int16_t>(-1)) || !m_bindPose.Resize(count, PosQuat())) {
    m_parents.Clear();
    m_bindPose.Clear();
    m_boneCount = 0;
    return false;
  }
  m_boneCount = count;
  return true;
}

void Skeleton::AddTwistPair(int twistBone, int partnerBone) {
  const TwistPair pair = {twistBone, partnerBone};
  m_twistPairs.PushBack(pair);
}

// Pivot 0 is the model's root and gets no bone, so bone b comes from pivot b + 1. Pivot 4 with
// parent pivot 2 becomes bone 3 with parent 1, and a parent pivot of 0 or below gives a root bone.
// One pivot or none builds an empty skeleton and still succeeds.
bool Skeleton::BuildFromPivots(int pivotCount, const char* const* names, const int* pivotParents,
                               const PosQuat* locals) {
  m_twistPairs.Clear();
  const int bones = pivotCount > 1 ? pivotCount - 1 : 0;
  if (!SetBoneCount(bones)) return false;
  for (int b = 0; b < bones; ++b) {
    const int parentPivot = pivotParents[b + 1];
    const int parent = parentPivot < 0 ? -1 : parentPivot - 1;
    // A parent must come before its child, because the model-space passes read the parent's result
    // while walking upward through the indices. A breach empties the skeleton.
    if (parent >= b) {
      SetBoneCount(0);
      return false;
    }
    m_parents[b] = static_cast<int16_t>(parent);
    m_bindPose[b] = locals[b + 1];
  }
  // Only a skeleton that builds adds its names to the process-wide table.
  for (int b = 0; b < bones; ++b) GetBoneNameTable().GetOrAddId(names[b + 1]);
  for (int b = 0; b < bones; ++b) {
    const int parent = m_parents[b];
    // A twist bone pairs only under a parent bone that is no twist bone
    // (one hanging directly under the model's root has no parent bone).
    if (!std::strstr(names[b + 1], "Twist") || parent < 0) continue;
    if (std::strstr(names[parent + 1], "Twist")) continue;
    // The partner is the first sibling by index; a twist bone without a sibling gets no pair.
    for (int other = 0; other < bones; ++other) {
      if (other != b && m_parents[other] == parent) {
        AddTwistPair(b, other);
        break;
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------- AnimPose

AnimPose::AnimPose(const Skeleton* skeleton)
    : m_skeleton(nullptr),
      m_locals(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT),
      m_model(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT),
      m_flags(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT),
      m_modelValid(0),
      m_localsValid(0) {
  Reinit(skeleton);
}

// Sizes the arrays but writes no transforms or flags itself, so a pose has to go through Reset or
// a full edit before it is read. The skeleton is held as a bare pointer and must outlive that use.
void AnimPose::Reinit(const Skeleton* skeleton) {
  m_skeleton = skeleton;
  const int count = skeleton ? skeleton->GetBoneCount() : 0;
  m_locals.Resize(count);
  m_model.Resize(count);
  m_flags.Resize(count);
  m_modelValid = 0;
  m_localsValid = 0;
}

AnimPose* AnimPose::Acquire(const Skeleton* skeleton) {
  vec<AnimPose*>& pool = GetPosePool();
  if (pool.Count() == 0) return new AnimPose(skeleton);
  AnimPose* pose = pool.Back();
  pool.Resize(pool.Count() - 1);
  pose->Reinit(skeleton);
  return pose;
}

// The caller gives the pose up here. Releasing it twice would let Acquire hand the same pose to
// two users.
void AnimPose::ReleaseToPool(AnimPose* pose) {
  if (pose) GetPosePool().PushBack(pose);
}

int AnimPose::GetPoolCount() { return GetPosePool().Count(); }

void AnimPose::Reset() {
  const int count = GetBoneCount();
  for (int i = 0; i < count; ++i) {
    m_locals[i] = m_skeleton->GetBindTransform(i);
    // Plain assignment also drops a LOCAL_STALE left from earlier use, which would otherwise
    // overwrite the bind transform on the next read.
    m_flags[i] = MODEL_STALE;
  }
  m_modelValid = 0;
  m_localsValid = 1;
}

void AnimPose::ResetRootsAtOrigin() {
  Reset();
  for (int i = 0; i < GetBoneCount(); ++i)
    if (m_skeleton->GetParent(i) < 0) m_locals[i].position.Set(0.0f, 0.0f, 0.0f, 0.0f);
}

// Undoes model = local * parent by multiplying with the parent's inverse. Reading the parent may
// first refresh its own chain. The bone's model transform must be current, which holds because a
// bone is never stale in both forms.
void AnimPose::RecomputeLocal(int bone) {
  const int parent = m_skeleton->GetParent(bone);
  if (parent < 0) {
    m_locals[bone] = m_model[bone];
  } else {
    const PosQuat inverseParent = GetModelTransform(parent).GetInverse();
    m_locals[bone] = m_model[bone].Multiply(inverseParent);
  }
  m_flags[bone] &= ~LOCAL_STALE;
}

const PosQuat& AnimPose::GetLocalTransform(int bone) {
  if (m_flags[bone] & LOCAL_STALE) RecomputeLocal(bone);
  return m_locals[bone];
}

const PosQuat& AnimPose::GetModelTransform(int bone) {
  if (m_flags[bone] & MODEL_STALE) UpdateModelChain(bone);
  return m_model[bone];
}

// Climbs while ancestors are stale, marking them, then resolves the marked ones from the lowest
// index up so that parents come first. For a chain 7, 5, 2 under a current bone 0, lowest ends at
// 2 and the second loop handles 2, 5 and 7, skipping 3, 4 and 6.
void AnimPose::UpdateModelChain(int bone) {
  int lowest = bone;
  for (int b = bone; b >= 0 && (m_flags[b] & MODEL_STALE); b = m_skeleton->GetParent(b)) {
    // A stale root has no parent to multiply with, so it is resolved on the spot and ends the
    // climb.
    if (m_skeleton->GetParent(b) < 0) {
      m_model[b] = m_locals[b];
      m_flags[b] &= ~MODEL_STALE;
      break;
    }
    m_flags[b] |= CHAIN_MARK;
    lowest = b;
  }
  for (int b = lowest; b <= bone; ++b) {
    if (!(m_flags[b] & CHAIN_MARK)) continue;
    m_model[b] = m_locals[b].Multiply(m_model[m_skeleton->GetParent(b)]);
    m_flags[b] &= ~(CHAIN_MARK | MODEL_STALE);
  }
}

void AnimPose::UpdateModelSpace() {
  if (m_modelValid) return;
  const int count = GetBoneCount();
  // Going up by index means the parent's model transform is already current when a child needs it.
  for (int i = 0; i < count; ++i) {
    if (!(m_flags[i] & MODEL_STALE)) continue;
    const int parent = m_skeleton->GetParent(i);
    m_model[i] = parent < 0 ? m_locals[i] : m_locals[i].Multiply(m_model[parent]);
    m_flags[i] &= ~MODEL_STALE;
  }
  m_modelValid = 1;
}

void AnimPose::UpdateLocals() {
  if (m_localsValid) return;
  const int count = GetBoneCount();
  for (int i = 0; i < count; ++i)
    if (m_flags[i] & LOCAL_STALE) RecomputeLocal(i);
  m_localsValid = 1;
}

const PosQuat* AnimPose::GetLocals() {
  UpdateLocals();
  return m_locals.Data();
}

const PosQuat* AnimPose::GetModelSpaceTransforms() {
  UpdateModelSpace();
  return m_model.Data();
}

// Descendants are found by one forward scan; their locals are brought up to
// date before any of them is marked, since deriving a local reads the
// parent's model transform (which clears the parent's mark).
void AnimPose::MarkSubtreeModelStale(int bone) {
  const int count = GetBoneCount();
  if (count - bone <= kMaskBones) {
    // Bit k stands for bone + k.
    uint64_t mask = 1;
    for (int d = bone + 1; d < count; ++d) {
      const int parent = m_skeleton->GetParent(d);
      // Parents below the edited bone, including -1, are outside the subtree and would make the
      // shift negative. Editing bone 10, a bone 12 with parent 10 sets bit 2, and a bone 13 with
      // parent 12 then finds bit 2 and sets bit 3.
      if (parent < bone || !((mask >> (parent - bone)) & 1)) continue;
      mask |= uint64_t(1) << (d - bone);
      if (m_flags[d] & LOCAL_STALE) RecomputeLocal(d);
    }
    // Starts at 1 because the callers set the edited bone's own flag.
    for (int k = 1; k < count - bone; ++k)
      if ((mask >> k) & 1) m_flags[bone + k] |= MODEL_STALE;
  } else {
    uint8_t stackMarkers[kStackMarkers];
    vec<uint8_t> heapMarkers(kAnimDataMemoryCategory, ALLOCATOR_TEMP);
    const int span = count - bone;
    uint8_t* marked = stackMarkers;
    if (span > kStackMarkers) {
      heapMarkers.Resize(span);
      marked = heapMarkers.Data();
    }
    std::memset(marked, 0, static_cast<size_t>(span));
    marked[0] = 1;
    for (int d = bone + 1; d < count; ++d) {
      const int parent = m_skeleton->GetParent(d);
      if (parent < bone || !marked[parent - bone]) continue;
      marked[d - bone] = 1;
      if (m_flags[d] & LOCAL_STALE) RecomputeLocal(d);
    }
    for (int k = 1; k < span; ++k)
      if (marked[k]) m_flags[bone + k] |= MODEL_STALE;
  }
  m_modelValid = 0;
}

// Marking comes before the write, because descendants with stale locals must derive them from this
// bone's old model transform.
void AnimPose::SetLocalTransform(int bone, const PosQuat& t) {
  MarkSubtreeModelStale(bone);
  m_locals[bone] = t;
  m_flags[bone] = MODEL_STALE;
  m_modelValid = 0;
}

// As with a local edit, descendants are marked first, while the old model transform is still there
// to derive their locals from. They then follow the bone to its new place.
void AnimPose::SetModelTransform(int bone, const PosQuat& t) {
  MarkSubtreeModelStale(bone);
  m_model[bone] = t;
  m_flags[bone] = LOCAL_STALE;
  m_localsValid = 0;
}

// Declares the locals current without updating them, so the caller must write the transform of
// every bone; a bone left out would keep whatever its local slot held.
PosQuat* AnimPose::BeginLocalEdit() {
  for (int32_t& f : m_flags) f = MODEL_STALE;
  m_modelValid = 0;
  m_localsValid = 1;
  return m_locals.Data();
}

PosQuat* AnimPose::GetLocalsForEdit() {
  // Stale locals have to be derived before BeginLocalEdit overwrites the flags that mark them.
  // This makes it the call for partial edits, such as a layer that skips bones of weight 0.
  UpdateLocals();
  return BeginLocalEdit();
}

// Existing locals are given up at once, so every model transform has to be written before a local
// is read again.
PosQuat* AnimPose::BeginModelEdit() {
  for (int32_t& f : m_flags) f = LOCAL_STALE;
  m_localsValid = 0;
  m_modelValid = 1;
  return m_model.Data();
}

// Stale entries are copied along with their flags, so the copy resolves them later just as the
// source would.
void AnimPose::Assign(const AnimPose& other) {
  if (&other == this) return;
  m_skeleton = other.m_skeleton;
  m_locals.Assign(other.m_locals);
  m_model.Assign(other.m_model);
  m_flags.Assign(other.m_flags);
  m_modelValid = other.m_modelValid;
  m_localsValid = other.m_localsValid;
}

// ---------------------------------------------------------------- mapping

PoseMapping::PoseMapping()
    : m_sourceSkeleton(nullptr), m_targetSkeleton(nullptr), m_direct(0),
      m_entries(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT) {}

void PoseMapping::Apply(AnimPose& source, AnimPose& target) const {
  if (!m_sourceSkeleton || !m_targetSkeleton) return;
  // As many entries as target bones is taken to mean that each bone is covered once. Model
  // transforms can then be written directly, with no descendants to mark.
  if (m_targetSkeleton->GetBoneCount() == m_entries.Count()) {
    for (const PoseMappingEntry& e : m_entries) {
      const PosQuat& m = source.GetModelTransform(e.sourceBone);
      target.m_model[e.targetBone] = m_direct ? m : e.offset.Multiply(m);
      target.m_flags[e.targetBone] = AnimPose::LOCAL_STALE;
    }
    target.m_localsValid = 0;
    target.m_modelValid = 1;
    return;
  }
  const PosQuat* model = source.GetModelSpaceTransforms();
  for (const PoseMappingEntry& e : m_entries) {
    const PosQuat& m = model[e.sourceBone];
    // With a partial mapping, unmapped descendants follow their mapped ancestor. Order matters: an
    // ancestor set after its descendant moves that descendant again.
    target.SetModelTransform(e.targetBone, m_direct ? m : e.offset.Multiply(m));
  }
}

// ---------------------------------------------------------------- twist bones

void UpdateTwistBones(AnimPose& pose) {
  const Skeleton* skeleton = pose.GetSkeleton();
  if (!skeleton) return;
  for (int i = 0; i < skeleton->GetTwistPairCount(); ++i) {
    const TwistPair& pair = skeleton->GetTwistPair(i);
    // Taken as copies, because GetLocalTransform returns a reference into the array that
    // SetLocalTransform writes.
    const PosQuat a = pose.GetLocalTransform(pair.partnerBone);
    const PosQuat b = pose.GetLocalTransform(pair.twistBone);
    if (b.rotation.GetEulerAngles().x == a.rotation.GetEulerAngles().x) continue;
    // Turns the twist bone by the shortest arc from its own x axis to its partner's; its position
    // stays as it is.
    const Quat r = Quat::FromRotationArc(LocalXAxis(b.rotation), LocalXAxis(a.rotation));
    pose.SetLocalTransform(pair.twistBone, PosQuat(b.position, b.rotation * r));
  }
}

// ---------------------------------------------------------------- IK

namespace {

const int kMaxIKIterations = 50;
// Compared with a squared distance, so the effector counts as arrived within 0.008 units.
const float kIKReachedSquared = 0.000064f;
// Largest angle in radians that a joint may turn in one iteration.
const float kIKMaxStep = 0.06f;

struct IKJoint {
  Vector axis;
  float s;
};

// One step of the chain toward the target; false when it cannot move.
bool IKIterate(vec<PosQuat>& chain, vec<IKJoint>& joints, const Vector& target) {
  // The chain runs from the effector at 0 to the root at n - 1, in model space. Each joint gets
  // the axis that swings the effector toward the target and a strength s for how much that helps.
  const int n = chain.Count() - 1;  // chain[n] is the root's parent
  const Vector p = chain[0].position.GetVector();
  const Vector e = target - p;
  float m = 0.0f;
  Vector g;
  for (int c = 1; c < n; ++c) {
    const Vector j = chain[c].position.GetVector();
    Vector axis = (p - j).Cross(target - j);
    // When joint, effector and target lie in one line the cross product is zero; s is then 0 and
    // the joint doesn't turn.
    if (axis.LengthSquared() > 0.0f) axis.Normalize();
    const Vector column = (p - j).Cross(axis);
    const float s = e.Dot(column);
    joints[c].axis = axis;
    joints[c].s = s;
    if (std::fabs(s) > m) m = std::fabs(s);
    g += column * s;
  }
  const float gg = g.Dot(g);
  // Picks the step that brings the summed motion g closest to the remaining error e. The clamp
  // below scales all joints alike: with m = 2 and alpha = 0.05 the largest turn would be 0.1, so
  // alpha drops to 0.03.
  float alpha = gg != 0.0f ? e.Dot(g) / gg : 0.0f;
  if (alpha * m > kIKMaxStep) alpha = kIKMaxStep / m;
  if (!(alpha > 0.0f && m > 0.0f)) return false;
  for (int c = 0; c < n; ++c) {
    // Makes this link relative to its parent before the parent is turned below, so that it follows
    // the turn. Swapping the two steps would cancel the motion.
    chain[c] = chain[c].Multiply(chain[c + 1].GetInverse());
    const int up = c + 1;
    if (up < n && joints[up].s != 0.0f) {
      const float h = alpha * joints[up].s * 0.5f;
      const float sh = FlushTiny(std::sin(h));
      const float ch = FlushTiny(std::cos(h));
      const Quat d(joints[up].axis.x * sh, joints[up].axis.y * sh, joints[up].axis.z * sh, ch);
      chain[up].rotation = chain[up].rotation * d;
    }
  }
  // Rebuilds model space from the root down, since each link needs its parent finished.
  for (int c = n - 1; c >= 0; --c) chain[c] = chain[c].Multiply(chain[c + 1]);
  return true;
}

}  // namespace

void SolveIKChain(AnimPose& pose, const IKEntry& entry) {
  const Skeleton* skeleton = pose.GetSkeleton();
  if (entry.weight == 0.0f || !skeleton) return;
  // Entry bones are numbered like pivots, one above the bone index, so 0 becomes -1 and is
  // rejected.
  const int root = entry.rootBone - 1;
  const int effector = entry.effectorBone - 1;
  const int count = pose.GetBoneCount();
  if (root < 0 || root >= count || effector < 0 || effector >= count) return;

  vec<int> bones(kAnimDataMemoryCategory, ALLOCATOR_TEMP);
  vec<PosQuat> chain(kAnimDataMemoryCategory, ALLOCATOR_TEMP);
  float length = 0.0f;
  for (int b = effector;; b = skeleton->GetParent(b)) {
    if (b < 0) return;  // the root is not an ancestor
    bones.PushBack(b);
    length += pose.GetLocalTransform(b).position.Length3();
    chain.PushBack(pose.GetModelTransform(b));
    if (b == root) break;
  }
  const int rootParent = skeleton->GetParent(root);
  chain.PushBack(rootParent < 0 ? PosQuat() : pose.GetModelTransform(rootParent));

  Vector target = entry.target;
  const Vector rootPosition = chain[bones.Count() - 1].position.GetVector();
  const Vector toTarget = target - rootPosition;
  const float reach = 0.9f * length;
  // Pulls a distant target back along its direction, so the chain isn't asked to stretch out
  // straight. With a length of 2 and a target 3 away, it aims at 1.8.
  if (toTarget.Length() > reach) target = rootPosition + toTarget.GetNormalized() * reach;

  vec<IKJoint> joints(kAnimDataMemoryCategory, ALLOCATOR_TEMP);
  joints.Resize(chain.Count());
  for (int k = 0; k < kMaxIKIterations; ++k) {
    if (!IKIterate(chain, joints, target)) break;
    if ((target - chain[0].position.GetVector()).LengthSquared() <= kIKReachedSquared) break;
  }

  const int n = bones.Count();
  vec<PosQuat> solved(kAnimDataMemoryCategory, ALLOCATOR_TEMP);
  solved.Resize(n);
  // Starts at 1, so the effector keeps its local transform and is carried by the bones above it.
  // If root and effector are the same bone, nothing is written.
  for (int c = 1; c < n; ++c) {
    // Turns the solved model transforms back into locals and blends from the current pose by the
    // entry's weight.
    PosQuat::Interpolate(pose.GetLocalTransform(bones[c]), chain[c].Multiply(chain[c + 1].GetInverse()), entry.weight,
                         solved[c]);
  }
  for (int c = 1; c < n; ++c) pose.SetLocalTransform(bones[c], solved[c]);
}
