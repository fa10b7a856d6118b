// The character's per-frame pose update: the animation layers, morph
// overrides, inverse kinematics, the kinematic ragdoll drive, the ragdoll
// blend, the bone attachers, twist bones, bounds and the queued messages;
// the ragdoll transfer state machine; the ragdoll skeleton and pose maps.
#include <cmath>

#include "kernel/animation/animlayer.h"
#include "kernel/animation/bonenodes.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/scenegraph/sceneframe.h"
#include "kernel/script/interface/datatype.h"
#include "libs/toolbox/strutils.h"

namespace {

// 1 at or after b, 0 at or before a, linear between.
float CharacterRamp(float a, float b, float c) {
  // Testing the end first makes a ramp with a equal to b give 1 once c reaches them, and it leaves
  // the division to cases with a < c < b, so the span is never zero. With a = 2, b = 4 and c = 2.5
  // the result is 0.25.
  if (b <= c) return 1.0f;
  if (c <= a) return 0.0f;
  return (c - a) / (b - a);
}

// Compares w with +1 only, so the equivalent rotation with w = -1 does not count as identity.
bool IsIdentityOffset(const PosQuat& offset) {
  const float limit = 0.00001f;
  return std::fabs(offset.position.x) <= limit && std::fabs(offset.position.y) <= limit &&
         std::fabs(offset.position.z) <= limit && std::fabs(offset.rotation.x) <= limit &&
         std::fabs(offset.rotation.y) <= limit && std::fabs(offset.rotation.z) <= limit &&
         std::fabs(offset.rotation.w - 1.0f) <= limit;
}

// Call ResetPoseMap first: m_direct starts at 1 there, and one entry with a real offset clears it
// for the whole map.
void AddPoseMapEntry(PoseMapping& map, int source, int target, const PosQuat& offset) {
  PoseMappingEntry entry;
  entry.sourceBone = static_cast<int16_t>(source);
  entry.targetBone = static_cast<int16_t>(target);
  entry.offset = offset;
  map.m_entries.PushBack(entry);
  if (!IsIdentityOffset(offset)) map.m_direct = 0;
}

// The map keeps the two skeleton pointers as given, so it must not be used after either skeleton
// is gone.
void ResetPoseMap(PoseMapping& map, const Skeleton* source, const Skeleton* target) {
  map.m_sourceSkeleton = source;
  map.m_targetSkeleton = target;
  map.m_direct = 1;
  map.m_entries.Clear();
}

PosQuat PosQuatOfMatrix(const Matrix44& m) { return PosQuat(Vector4(m.GetTranslation(), 0.0f), m.GetRotationQuat()); }

}  // namespace

// The order of steps matters. The layers fill m_animatedPose, which is then left alone; IK and the
// ragdoll work on its copy, m_controlledPose; attachers, twist bones and bounds come after the
// last change to that copy. The three messages mark the points between the stages.
void Character::UpdateAnimation() {
  ModelRes* model = GetAnimatedModel();
  if (GetNumModelRes() == 0 || !model || !m_animatedPose || !m_controlledPose) return;

  // Freezing only stops the layers. The last animated pose stays, and the overrides, IK, ragdoll
  // and messages below still run on it.
  if (!m_freeze) {
    m_animatedPose->Reset();
    PooledAnimPose scratch(&m_skeleton);
    scratch->ResetRootsAtOrigin();
    for (Node* child = GetFirstChild(); child; child = child->GetNextSibling()) {
      AnimLayer* layer = CastToAnimLayer(child);
      // Every enabled layer gets the same pose and morph weights, in sibling order, so moving a
      // layer among the children can change the result.
      if (layer && !layer->IsDisabled()) layer->Evaluate(this, *m_animatedPose, *scratch, m_morphWeights, false);
    }
  }
  // An override of -1 leaves the channel to the layers. The two lists may differ in length, and
  // the shorter one ends the loop.
  for (int i = 0; i < m_morphOverrides.Count() && i < m_morphWeights.Count(); ++i)
    if (m_morphOverrides[i] != -1.0f) m_morphWeights[i] = m_morphOverrides[i];

  // Starting from a fresh copy keeps last frame's IK and ragdoll changes from piling up, which
  // matters most while frozen.
  m_controlledPose->Assign(*m_animatedPose);
  SendMessage(s_animationDoneId, nullptr);

  const int bones = m_controlledPose->GetBoneCount();
  for (int e = 0; e < kNumIKEntries; ++e) {
    const CharacterIKEntry& ik = m_ik[e];
    if (ik.weight <= 0.0f) continue;
    // Chains outside the skeleton are left alone.
    if (ik.startPivot < 1 || ik.startPivot > bones || ik.endPivot < 1 || ik.endPivot > bones) continue;
    IKEntry entry;
    entry.rootBone = ik.startPivot;
    entry.effectorBone = ik.endPivot;
    entry.target = Vector(ik.target[0], ik.target[1], ik.target[2]);
    entry.weight = ik.weight;
    SolveIKChain(*m_controlledPose, entry);
  }
  SendMessage(s_ikDoneId, nullptr);

  Physics::ArticulatedBody* body = GetBody();
  // Here the animation drives the bodies: the controlled pose is carried onto the ragdoll skeleton
  // and written to the articulated body.
  if (GetMovementType() == 1 && body && m_ragdollSkeleton.GetBoneCount() > 0) {
    const PosQuat frame = GetWorldFrame();
    PooledAnimPose ragdoll(&m_ragdollSkeleton);
    ragdoll->Reset();
    const int count = m_ragdollSkeleton.GetBoneCount();
    // The pose starts from where the bodies are now, and the map then lays the animated bones over
    // it. Actors without a matching pivot have no map entry.
    body->ReadPose(ragdoll->BeginModelEdit(), count, frame);
    m_animToRagdoll.Apply(*m_controlledPose, *ragdoll);
    body->WritePose(ragdoll->GetModelSpaceTransforms(), count, frame, true);
  }
  BlendRagdoll();
  SendMessage(s_ragdollDoneId, nullptr);

  UpdateBoneAttachers();
  UpdateTwistBones(*m_controlledPose);
  UpdateModelBounds();
  // Comes last, so that handlers of queued messages find the finished pose.
  FlushQueuedMessages();
}

// A positive time only records the ramp, and BlendRagdoll moves the weight on later updates.
// Called at time 10 with 0.5, the weight is 0.5 at 10.25 and 1 from 10.5 on. Zero or a negative
// time switches at once.
void Character::TransferToRagdollControl(float time) {
  const float now = GetSceneCurrentTime();
  if (time > 0.0f) {
    m_transitionMode = TRANSITION_TO_RAGDOLL;
    m_transitionStart = now;
    m_transitionEnd = now + time;
  } else {
    m_transitionMode = TRANSITION_STEADY;
    m_ragdollBlendWeight = 1.0f;
  }
}

// Mirrors TransferToRagdollControl: the same ramp is used as 1 - ramp, so the weight falls from 1
// to 0.
void Character::TransferToAnimationControl(float time) {
  const float now = GetSceneCurrentTime();
  if (time > 0.0f) {
    m_transitionMode = TRANSITION_TO_ANIMATION;
    m_transitionStart = now;
    m_transitionEnd = now + time;
  } else {
    m_ragdollBlendWeight = 0.0f;
    m_transitionMode = TRANSITION_STEADY;
  }
}

void Character::BlendRagdoll() {
  // In the steady state the weight is left as it was set, whether by a finished transfer or
  // directly.
  if (m_transitionMode != TRANSITION_STEADY) {
    const float now = GetSceneCurrentTime();
    const float ramp = CharacterRamp(m_transitionStart, m_transitionEnd, now);
    m_ragdollBlendWeight = m_transitionMode == TRANSITION_TO_RAGDOLL ? ramp : 1.0f - ramp;
    // The ramp is exactly 1 by now, so the weight holds its end value before the transition is
    // dropped.
    if (m_transitionEnd <= now) m_transitionMode = TRANSITION_STEADY;
  }
  // Tested after the transition step, so that a ramp still near 0 keeps advancing.
  if (m_ragdollBlendWeight < 0.00001f || !m_controlledPose || !m_animatedPose) return;

  PooledAnimPose target(&m_skeleton);
  target->Reset();
  // Gives the ragdoll pose the controlled root, since the map writes only bones that have an
  // actor.
  target->SetLocalTransform(0, m_controlledPose->GetLocalTransform(0));
  Physics::ArticulatedBody* body = GetBody();
  const int ragdollBones = m_ragdollSkeleton.GetBoneCount();
  if (body && ragdollBones > 0) {
    PooledAnimPose ragdoll(&m_ragdollSkeleton);
    ragdoll->Reset();
    body->ReadPose(ragdoll->BeginModelEdit(), ragdollBones, GetWorldFrame());
    m_ragdollToAnim.Apply(*ragdoll, *target);
  }
  if (m_ragdollBlendWeight > 0.99999f) {
    m_controlledPose->Assign(*target);
    return;
  }
  // The animation side is the pose from before IK. The three arrays run in parallel, one local
  // transform per bone of m_skeleton.
  const PosQuat* animated = m_animatedPose->GetLocalsForEdit();
  const PosQuat* ragdollLocals = target->GetLocalsForEdit();
  PosQuat* out = m_controlledPose->BeginLocalEdit();
  for (int b = 0; b < m_controlledPose->GetBoneCount(); ++b)
    PosQuat::Interpolate(animated[b], ragdollLocals[b], m_ragdollBlendWeight, out[b]);
}

void Character::UpdateBoneAttachers() {
  if (!m_controlledPose) return;
  const int bones = GetNumBones();
  for (Node* child = GetFirstChild(); child; child = child->GetNextSibling()) {
    BoneAttacher* attacher = CastToBoneAttacher(child);
    if (!attacher || attacher->IsDisabled() || !attacher->IsVisible()) continue;
    const int pivot = attacher->GetAttachedBone();
    // Pivots count from 1 and bones from 0: pivot 1 reads bone 0, and pivot 0 is skipped.
    if (pivot < 1 || pivot > bones || pivot > m_controlledPose->GetBoneCount()) continue;
    const PosQuat& bone = m_controlledPose->GetModelTransform(pivot - 1);
    attacher->GetTransform().SetLocalPosAndOrient(bone.position.GetVector(), bone.rotation, 48);
  }
}

void Character::QueueMessage(Entity* target, uint32_t messageId, Entity* argument) {
  QueuedCharacterMessage message;
  message.messageId = messageId;
  message.argument.Set(argument);
  message.target.Set(target);
  if (!m_queue.PushBack(message)) FormLogLine("[Character] No memory to queue message %u.\n", messageId);
}

void Character::FlushQueuedMessages() {
  // Handlers may queue again or delete later targets: the entries are taken
  // first, and a target gone by its turn is skipped.
  vec<QueuedCharacterMessage> queue(m_queue);
  // Cleared before sending, so a message queued by a handler waits for the next flush instead of
  // lengthening this loop.
  m_queue.Clear();
  for (int i = 0; i < queue.Count(); ++i) {
    Entity* target = queue[i].target.Get();
    if (!target) continue;
    ValueCell argument = 0;
    SetCellPointer(&argument, queue[i].argument.Get());
    target->SendMessage(queue[i].messageId, &argument);
  }
}

// Makes one bone per actor, in actor order. An actor's parent is the nearest ancestor pivot that
// has an actor of its own: with actors on hips (0) and chest (1) but none on the spine between,
// the chest's parent is 0.
void Character::BuildRagdollSkeleton() {
  ModelRes* model = GetMainModel();
  Physics::ArticulatedBody* body = GetBody();
  if (!model || !model->IsLoaded()) {
    m_ragdollSkeleton.SetBoneCount(0);
    return;
  }
  const int actors = body ? body->GetActorCount() : 0;
  if (!m_ragdollSkeleton.SetBoneCount(actors)) return;
  for (int i = 0; i < actors; ++i) {
    int parent = -1;
    const int pivot = body->GetActor(i)->GetUserID();
    // The actor's user id is its pivot index. One out of range skips the search, and the bone
    // becomes a root with parent -1.
    int up = pivot >= 0 && pivot < model->GetNumPivots() ? model->GetPivotParentIndex(pivot) : -1;
    for (; up >= 0 && parent < 0; up = model->GetPivotParentIndex(up)) {
      const char* name = model->GetPivot(up).name.CStr();
      for (int a = 0; a < actors; ++a) {
        const char* actorName = body->GetActor(a)->GetName();
        if (StrEqualsNoCase(actorName ? actorName : "", name)) {
          parent = a;
          break;
        }
      }
    }
    m_ragdollSkeleton.SetParent(i, parent);
  }
}

// Entries use the actor index as the ragdoll bone index, so this relies on the actor order
// BuildRagdollSkeleton used. Offsets come from the current world poses, so model and actors must
// be in matching poses when it runs.
void Character::BuildRagdollPoseMaps() {
  ModelRes* model = GetMainModel();
  if (!model || !model->IsLoaded()) return;
  ResetPoseMap(m_animToRagdoll, &m_skeleton, &m_ragdollSkeleton);
  ResetPoseMap(m_ragdollToAnim, &m_ragdollSkeleton, &m_skeleton);
  Physics::ArticulatedBody* body = GetBody();
  const int actors = body ? body->GetActorCount() : 0;
  const int bones = m_skeleton.GetBoneCount();
  for (int i = 0; i < actors; ++i) {
    Physics::RigidBody* actor = body->GetActor(i);
    const char* name = actor->GetName() ? actor->GetName() : "";
    int bone = -1;
    // Pivot 0 has no bone, so the search starts at 1. Names must match in case here, unlike in the
    // parent search of BuildRagdollSkeleton.
    for (int p = 1; p < model->GetNumPivots() && bone < 0; ++p)
      if (std::strcmp(model->GetPivot(p).name.CStr(), name) == 0) bone = p - 1;
    if (bone < 0 || bone >= bones) continue;
    const PosQuat boneWorld = PosQuatOfMatrix(model->GetPivotWorldMatrix(bone + 1) * GetWorldMatrix());
    const PosQuat actorPose = PosQuatOfMatrix(actor->GetWorldMatrix());
    const PosQuat offset = boneWorld.Multiply(actorPose.GetInverse());
    AddPoseMapEntry(m_ragdollToAnim, i, bone, offset);
    // The inverse offset makes the two maps undo each other for this pair.
    AddPoseMapEntry(m_animToRagdoll, bone, i, offset.GetInverse());
  }
}
