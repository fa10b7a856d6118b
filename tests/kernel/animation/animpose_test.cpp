/*
 * Exercises AnimPose, which holds a local and a model transform for each bone and derives
 * whichever is stale when it is read, together with its pool, PoseMapping, UpdateTwistBones and
 * SolveIKChain. Tests edit one space, look at the stale flags, then read the other space. Compose
 * rebuilds the model transforms from the locals independently, and ExpectConsistent holds a pose
 * against that. Reads clear stale flags, so flag checks have to come before any read of the same
 * bones.
 */
#include "kernel/animation/animpose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kernel/animation/nametable.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

namespace {

PosQuat Pose(float x, float y, float z, const Quat& q = Quat()) { return PosQuat(Vector4(x, y, z, 0.0f), q); }

// Quaternion from half the angle; the axis must have unit length.
Quat PoseAxisAngle(const Vector& axis, float angle) {
  const float s = std::sin(angle * 0.5f);
  return Quat(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

// Negates b's rotation when the dot product is negative, since q and -q turn a vector the same
// way.
void ExpectPoseNear(const PosQuat& a, const PosQuat& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.position.x, b.position.x, tolerance);
  EXPECT_NEAR(a.position.y, b.position.y, tolerance);
  EXPECT_NEAR(a.position.z, b.position.z, tolerance);
  const float sign = a.rotation.Dot(b.rotation) < 0.0f ? -1.0f : 1.0f;
  EXPECT_NEAR(a.rotation.x, sign * b.rotation.x, tolerance);
  EXPECT_NEAR(a.rotation.y, sign * b.rotation.y, tolerance);
  EXPECT_NEAR(a.rotation.z, sign * b.rotation.z, tolerance);
  EXPECT_NEAR(a.rotation.w, sign * b.rotation.w, tolerance);
}

class AnimPoseTest : public ::testing::Test {
protected:
  // Runs before a test body fills a skeleton or makes a pose; IKTest::SetUp calls it first for the
  // same order.
  void SetUp() override { MemoryManager::Get().SetUpAllocators(MemorySettings()); }

  // parents[i] for every bone, binds: a unit step along x turned a little.
  void MakeSkeleton(Skeleton& s, const std::vector<int>& parents) {
    // The bone count comes first, because the loop then sets parents and transforms by index. A
    // failed assertion leaves just this helper, not the calling test.
    ASSERT_TRUE(s.SetBoneCount(static_cast<int>(parents.size())));
    for (size_t i = 0; i < parents.size(); ++i) {
      s.SetParent(static_cast<int>(i), parents[i]);
      // Gives neighbouring bones different transforms, so that mixing up bones or multiplying in
      // the wrong order shows. Bone 8, for example, sits at (1, 0.8, 0) turned by 0.05 radians, as
      // 8 % 7 is 1.
      s.SetBindTransform(static_cast<int>(i),
                         Pose(1.0f, 0.1f * i, 0.0f, PoseAxisAngle(Vector(0, 0, 1), 0.05f * static_cast<float>(i % 7))));
    }
  }

  // Model transforms composed from scratch out of the given locals.
  static std::vector<PosQuat> Compose(const Skeleton& s, const std::vector<PosQuat>& locals) {
    // One forward pass is enough because a parent has a lower index than its children, so
    // model[parent] is already filled. The product applies the bone's local transform first and
    // its parent's model transform second.
    std::vector<PosQuat> model(locals.size());
    for (size_t i = 0; i < locals.size(); ++i) {
      const int parent = s.GetParent(static_cast<int>(i));
      model[i] = parent < 0 ? locals[i] : locals[i].Multiply(model[parent]);
    }
    return model;
  }

  static std::vector<PosQuat> Locals(AnimPose& pose) {
    // Takes a mutable pose because reading a local transform can derive it from the model
    // transforms.
    std::vector<PosQuat> locals;
    for (int i = 0; i < pose.GetBoneCount(); ++i) locals.push_back(pose.GetLocalTransform(i));
    return locals;
  }

  // Every bone's model transform equals the composition of the locals.
  static void ExpectConsistent(AnimPose& pose) {
    // The locals are read before the model transforms, which are then recomputed where stale.
    // Afterwards the flags no longer tell what the edit had marked.
    const std::vector<PosQuat> expected = Compose(*pose.GetSkeleton(), Locals(pose));
    for (int i = 0; i < pose.GetBoneCount(); ++i) {
      SCOPED_TRACE(i);
      ExpectPoseNear(expected[i], pose.GetModelTransform(i), 1e-4f);
    }
  }
};

// Bones 0 to 3 form a chain and bone 4 hangs off the root. Writing bone 1 in model space makes
// just its own local stale; the bones below keep their locals and move along with it.
TEST_F(AnimPoseTest, ModelWriteKeepsTheDescendantsLocals) {
  Skeleton s;
  MakeSkeleton(s, {-1, 0, 1, 2, 0});
  AnimPose pose(&s);
  pose.Reset();
  // Brings both spaces up to date, so that flags seen later come from the edit alone.
  pose.UpdateModelSpace();
  const std::vector<PosQuat> before = Locals(pose);
  const PosQuat moved = Pose(5.0f, -2.0f, 1.0f, PoseAxisAngle(Vector(0, 1, 0), 1.0f));
  pose.SetModelTransform(1, moved);
  EXPECT_EQ(AnimPose::LOCAL_STALE, pose.GetFlags(1));
  ExpectPoseNear(moved, pose.GetModelTransform(1));
  for (int b : {2, 3, 4}) ExpectPoseNear(before[b], pose.GetLocalTransform(b));
  // The descendants followed the moved bone; bone 4 (a sibling) did not.
  ExpectPoseNear(before[2].Multiply(moved), pose.GetModelTransform(2));
  ExpectConsistent(pose);
}

// The two edits make bones 1 to 4 stale in model space. Reading bone 3 has to refresh 1, 2 and 3,
// its path up to the still valid root, and leave bone 4 stale, which is why the pose as a whole
// does not count as valid yet.
TEST_F(AnimPoseTest, ReadAfterALocalEditRecomputesOnlyTheChain) {
  Skeleton s;
  MakeSkeleton(s, {-1, 0, 1, 2, 0});
  AnimPose pose(&s);
  pose.Reset();
  pose.UpdateModelSpace();
  pose.SetLocalTransform(4, Pose(0, 3, 0));
  pose.SetLocalTransform(1, Pose(0, 0, 2, PoseAxisAngle(Vector(1, 0, 0), 0.5f)));
  for (int b : {1, 2, 3, 4}) EXPECT_TRUE(pose.GetFlags(b) & AnimPose::MODEL_STALE) << b;
  const PosQuat m3 = pose.GetModelTransform(3);
  for (int b : {0, 1, 2, 3}) EXPECT_EQ(0, pose.GetFlags(b)) << b;
  EXPECT_EQ(AnimPose::MODEL_STALE, pose.GetFlags(4));
  EXPECT_FALSE(pose.IsModelValid());
  const std::vector<PosQuat> expected = Compose(s, Locals(pose));
  ExpectPoseNear(expected[3], m3);
  ExpectConsistent(pose);
}

TEST_F(AnimPoseTest, MarkerArrayAndMaskMarkTheSameSubtrees) {
  // Bones 0..149 in a random tree; editing bone b marks exactly its
  // descendants, through the mask (at most 63 bones after b), the stack
  // markers, or the heap markers (more than 100 bones after b).
  std::mt19937 random(7);
  // A fixed seed repeats the same tree on every run. The remainder by i picks a parent from 0 to i
  // - 1, so parents stay ahead of their children.
  std::vector<int> parents = {-1};
  for (int i = 1; i < 150; ++i) parents.push_back(static_cast<int>(random() % static_cast<unsigned>(i)));
  Skeleton s;
  MakeSkeleton(s, parents);
  // With 150 bones, 149 - b bones follow bone b. Bones 1 and 5 leave more than 100, bone 60 leaves
  // 89, and 86, 87 and 120 leave 63, 62 and 29, so each of the three ways is taken and 86 sits
  // right on the mask's limit.
  for (int edited : {1, 5, 60, 86, 87, 120}) {
    SCOPED_TRACE(edited);
    AnimPose pose(&s);
    pose.Reset();
    pose.UpdateModelSpace();
    std::vector<bool> descendant(150, false);
    descendant[edited] = true;
    // A bone is marked when its parent is; going upwards in index means the parent's answer is
    // already known.
    for (int d = edited + 1; d < 150; ++d) descendant[d] = descendant[parents[d]];
    const PosQuat t = Pose(0.5f, 0.5f, 0.0f, PoseAxisAngle(Vector(0, 0, 1), 0.3f));
    pose.SetLocalTransform(edited, t);
    for (int b = 0; b < 150; ++b)
      EXPECT_EQ(descendant[b] ? AnimPose::MODEL_STALE : 0, pose.GetFlags(b)) << b;
    ExpectConsistent(pose);
  }
}

// After the model-space write, bone 2's edit exists in its model transform alone and its local is
// stale. An edit further up makes that model transform stale as well, so the local must be derived
// before that, or the edit would be lost.
TEST_F(AnimPoseTest, ModelSpaceEditsSurviveALaterLocalEditAbove) {
  Skeleton s;
  MakeSkeleton(s, {-1, 0, 1, 2});
  AnimPose pose(&s);
  pose.Reset();
  pose.UpdateModelSpace();
  const PosQuat model2 = Pose(1, 2, 3, PoseAxisAngle(Vector(0, 1, 0), 0.7f));
  pose.SetModelTransform(2, model2);
  // Inverts the composition: model = local * parent gives local = model * inverse parent. It is
  // worked out before bone 0 moves, while the parent is still where it was.
  const PosQuat local2 = model2.Multiply(pose.GetModelTransform(1).GetInverse());
  // Moving bone 0 derives bone 2's local first, then bone 2 follows.
  pose.SetLocalTransform(0, Pose(10, 0, 0));
  ExpectPoseNear(local2, pose.GetLocalTransform(2));
  ExpectConsistent(pose);
}

TEST_F(AnimPoseTest, PoolReusesPosesAndResetsThemForTheSkeleton) {
  Skeleton small, large;
  MakeSkeleton(small, {-1, 0});
  MakeSkeleton(large, {-1, 0, 1, 1});
  // The pool outlives a single test and may already hold poses, so later counts are relative to
  // this one.
  const int pooled = AnimPose::GetPoolCount();
  AnimPose* first;
  {
    PooledAnimPose scoped(&small);
    first = scoped.Get();
    EXPECT_EQ(2, scoped->GetBoneCount());
    // An empty pool makes a new pose and its count stays at 0; otherwise one pose is taken out.
    EXPECT_EQ(pooled > 0 ? pooled - 1 : 0, AnimPose::GetPoolCount());
  }
  EXPECT_EQ(pooled > 0 ? pooled : 1, AnimPose::GetPoolCount());
  AnimPose* again = AnimPose::Acquire(&large);
  // The pose released last is handed out again, now sized for the larger skeleton and with neither
  // space valid, so nothing of its former use can be read.
  EXPECT_EQ(first, again);
  EXPECT_EQ(4, again->GetBoneCount());
  EXPECT_FALSE(again->IsModelValid());
  EXPECT_FALSE(again->AreLocalsValid());
  again->ResetRootsAtOrigin();
  EXPECT_EQ(Vector4(0, 0, 0, 0), again->GetLocalTransform(0).position);
  EXPECT_EQ(large.GetBindTransform(3).position, again->GetLocalTransform(3).position);
  // A pose from Acquire has to be returned by hand; PooledAnimPose does so at the end of its
  // scope.
  AnimPose::ReleaseToPool(again);
}

TEST_F(AnimPoseTest, MappingWritesModelTransformsOnBothPaths) {
  Skeleton source, fullTarget, partTarget;
  MakeSkeleton(source, {-1, 0, 1});
  MakeSkeleton(fullTarget, {-1, 0});
  MakeSkeleton(partTarget, {-1, 0, 0});
  AnimPose from(&source);
  from.Reset();
  const PosQuat offset = Pose(0, 0, 1, PoseAxisAngle(Vector(1, 0, 0), 0.2f));
  PoseMapping mapping;
  mapping.m_sourceSkeleton = &source;
  mapping.m_targetSkeleton = &fullTarget;
  // An entry names the source bone, the target bone and an offset. Two entries for two target
  // bones cover the whole target, so the model transforms are written in one go and all locals
  // become stale.
  mapping.m_entries.PushBack(PoseMappingEntry{2, 0, offset});
  mapping.m_entries.PushBack(PoseMappingEntry{1, 1, offset});
  AnimPose full(&fullTarget);
  full.Reset();
  mapping.Apply(from, full);
  EXPECT_TRUE(full.IsModelValid());
  EXPECT_FALSE(full.AreLocalsValid());
  EXPECT_EQ(AnimPose::LOCAL_STALE, full.GetFlags(1));
  // The offset is applied first, within the space of the source bone, and the source's model
  // transform after it.
  ExpectPoseNear(offset.Multiply(from.GetModelTransform(2)), full.GetModelTransform(0));
  ExpectPoseNear(offset.Multiply(from.GetModelTransform(1)), full.GetModelTransform(1));
  // The locals are derived from the mapped model transforms.
  ExpectPoseNear(full.GetModelTransform(1).Multiply(full.GetModelTransform(0).GetInverse()), full.GetLocalTransform(1),
             1e-4f);
  // Fewer entries than target bones: single-bone writes, direct.
  mapping.m_targetSkeleton = &partTarget;
  // A direct mapping copies the source's model transforms and leaves the offsets out. The target
  // now has a third bone without an entry, which follows its parent through its local. The entry
  // for target bone 0 comes before the one for bone 1: a model write carries the bones below
  // along, so writing the root last would shift bone 1 again.
  mapping.m_direct = 1;
  AnimPose part(&partTarget);
  part.Reset();
  mapping.Apply(from, part);
  ExpectPoseNear(from.GetModelTransform(1), part.GetModelTransform(1));
  ExpectPoseNear(from.GetModelTransform(2), part.GetModelTransform(0));
  ExpectConsistent(part);
  // Without a skeleton nothing happens.
  mapping.m_sourceSkeleton = nullptr;
  // The pose keeps the stale flag from Reset, which shows that the mapping did not even read it.
  AnimPose untouched(&partTarget);
  untouched.Reset();
  mapping.Apply(from, untouched);
  EXPECT_EQ(AnimPose::MODEL_STALE, untouched.GetFlags(0));
}

TEST_F(AnimPoseTest, TwistBoneFollowsItsPartnersXAxisOnlyWhenTheFirstAngleDiffers) {
  // The arm hangs under a clavicle bone: a twist bone needs a parent bone.
  const char* names[5] = {"root", "Bip01 L Clavicle", "Bip01 L UpperArm", "Bip01 L UpperArmTwist", "Bip01 L Hand"};
  const int pivotParents[5] = {-1, 0, 1, 1, 1};
  const PosQuat locals[5] = {Pose(0, 0, 0), Pose(0, 0, 0), Pose(1, 0, 0), Pose(0, 1, 0), Pose(0, 0, 1)};
  Skeleton s;
  // The root pivot does not become a bone, so five pivots give four bones and indices drop by one:
  // the twist pivot 3 is bone 2 and its partner, pivot 2, is bone 1.
  ASSERT_TRUE(s.BuildFromPivots(5, names, pivotParents, locals));
  ASSERT_EQ(4, s.GetBoneCount());
  ASSERT_EQ(1, s.GetTwistPairCount());
  EXPECT_EQ(2, s.GetTwistPair(0).twistBone);
  EXPECT_EQ(1, s.GetTwistPair(0).partnerBone);
  EXPECT_GE(GetBoneNameTable().FindId("Bip01 L UpperArmTwist"), 0);

  AnimPose pose(&s);
  pose.Reset();
  // Same first Euler angle: nothing changes.
  pose.SetLocalTransform(1, Pose(1, 0, 0, PoseAxisAngle(Vector(0, 1, 0), 0.4f)));
  UpdateTwistBones(pose);
  // Exact equality: the twist bone must not be rewritten at all, not even with a nearly equal
  // rotation.
  EXPECT_EQ(Quat(), pose.GetLocalTransform(2).rotation);
  // A partner rolled about x and turned about z: the twist bone's X axis
  // turns onto the partner's.
  const Quat partner = PoseAxisAngle(Vector(1, 0, 0), 0.8f) * PoseAxisAngle(Vector(0, 0, 1), 0.5f);
  pose.SetLocalTransform(1, Pose(1, 0, 0, partner));
  UpdateTwistBones(pose);
  const Quat twisted = pose.GetLocalTransform(2).rotation;
  const Vector xTwist = twisted.Rotate(Vector(1, 0, 0));
  const Vector xPartner = partner.Rotate(Vector(1, 0, 0));
  // Both axes have unit length, so a dot product of 1 means they point the same way. Any roll left
  // about that axis is not compared.
  EXPECT_NEAR(1.0f, xTwist.Dot(xPartner), 1e-5f);
  EXPECT_EQ(Vector4(0, 1, 0, 0), pose.GetLocalTransform(2).position);
}

// The names would match as a pair, but both bones lose their parent when the root pivot is
// dropped, and a twist bone without a parent bone is not paired.
TEST_F(AnimPoseTest, ATwistBoneDirectlyUnderTheRootPivotPairsWithNone) {
  const char* names[3] = {"root", "Bip01 Spine", "Bip01 SpineTwist"};
  const int pivotParents[3] = {-1, 0, 0};
  const PosQuat locals[3] = {Pose(0, 0, 0), Pose(1, 0, 0), Pose(0, 1, 0)};
  Skeleton s;
  ASSERT_TRUE(s.BuildFromPivots(3, names, pivotParents, locals));
  EXPECT_EQ(-1, s.GetParent(1));
  EXPECT_EQ(0, s.GetTwistPairCount());
}

class IKTest : public AnimPoseTest {
protected:
  // A bent arm: root 0 at the origin, joints 1 and 2, effector 3; bone 4 a
  // branch off the root.
  void SetUp() override {
    // The base class prepares the allocators before the skeleton is filled. The bind transforms
    // are then replaced by three segments of length 1 with a slight bend of 0.3 radians at two
    // joints.
    AnimPoseTest::SetUp();
    MakeSkeleton(m_skeleton, {-1, 0, 1, 2, 0});
    m_skeleton.SetBindTransform(0, Pose(0, 0, 0));
    m_skeleton.SetBindTransform(1, Pose(1, 0, 0, PoseAxisAngle(Vector(0, 0, 1), 0.3f)));
    m_skeleton.SetBindTransform(2, Pose(1, 0, 0, PoseAxisAngle(Vector(0, 0, 1), 0.3f)));
    m_skeleton.SetBindTransform(3, Pose(1, 0, 0));
    m_skeleton.SetBindTransform(4, Pose(0, 0, 1));
  }

  Skeleton m_skeleton;
};

TEST_F(IKTest, ReachableTargetIsReached) {
  AnimPose pose(&m_skeleton);
  pose.Reset();
  const PosQuat effectorLocal = pose.GetLocalTransform(3);
  const Vector target(1.2f, 1.4f, 0.5f);
  // Bone numbers in an IKEntry start at 1: root 1 is bone 0 and effector 4 is bone 3. The target
  // lies about 1.91 from the root, within reach of a chain of length 3.
  SolveIKChain(pose, IKEntry{1, 4, target, 1.0f});
  const Vector p = pose.GetModelTransform(3).position.GetVector();
  // The limit is a squared distance: 0.000064 is 0.008 squared. The solver turns the joints above
  // the effector, whose own local must come out unchanged.
  EXPECT_LE((target - p).LengthSquared(), 0.000064f);
  ExpectPoseNear(effectorLocal, pose.GetLocalTransform(3), 0.0f);
  ExpectConsistent(pose);
}

// The target is about 14.1 away. It is moved along its direction to 0.9 * 3 = 2.7 from the root,
// near (1.91, 1.91, 0), so the arm never has to stretch out fully.
TEST_F(IKTest, FarTargetIsPulledToNineTenthsOfTheChain) {
  AnimPose pose(&m_skeleton);
  pose.Reset();
  // Chain length: the local positions of bones 3, 2, 1 and 0: 3.
  SolveIKChain(pose, IKEntry{1, 4, Vector(10.0f, 10.0f, 0.0f), 1.0f});
  const Vector expected = Vector(1, 1, 0).GetNormalized() * 2.7f;
  const Vector p = pose.GetModelTransform(3).position.GetVector();
  EXPECT_LE((expected - p).LengthSquared(), 0.000064f);
}

TEST_F(IKTest, RootOutsideTheChainOrWeightZeroChangeNothing) {
  // In order: a root on the side branch that is no ancestor of the effector, a weight of 0, a root
  // below the first bone number, and an effector beyond the five bones.
  for (const IKEntry& entry : {IKEntry{5, 4, Vector(1, 1, 0), 1.0f}, IKEntry{1, 4, Vector(1, 1, 0), 0.0f},
                               IKEntry{0, 4, Vector(1, 1, 0), 1.0f}, IKEntry{1, 9, Vector(1, 1, 0), 1.0f}}) {
    AnimPose pose(&m_skeleton);
    pose.Reset();
    // With all flags cleared, even a write of the same value would leave a mark, so the flags are
    // checked before the transforms.
    pose.UpdateModelSpace();
    SolveIKChain(pose, entry);
    for (int b = 0; b < 5; ++b) {
      EXPECT_EQ(0, pose.GetFlags(b));
      ExpectPoseNear(m_skeleton.GetBindTransform(b), pose.GetLocalTransform(b), 0.0f);
    }
  }
}

// The weight blends each joint's local rotation between the starting pose and the full solution;
// it does not solve for a target halfway there. The target is 2.1 away and so within reach. The
// effector and the side branch stay exactly as they were.
TEST_F(IKTest, HalfWeightMovesEveryJointHalfway) {
  AnimPose full(&m_skeleton), half(&m_skeleton);
  full.Reset();
  half.Reset();
  const Vector target(0.8f, 1.9f, -0.4f);
  SolveIKChain(full, IKEntry{1, 4, target, 1.0f});
  SolveIKChain(half, IKEntry{1, 4, target, 0.5f});
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    PosQuat expected;
    PosQuat::Interpolate(m_skeleton.GetBindTransform(b), full.GetLocalTransform(b), 0.5f, expected);
    ExpectPoseNear(expected, half.GetLocalTransform(b));
  }
  ExpectPoseNear(m_skeleton.GetBindTransform(3), half.GetLocalTransform(3), 0.0f);
  ExpectPoseNear(m_skeleton.GetBindTransform(4), half.GetLocalTransform(4), 0.0f);
}

}  // namespace
