// The character's data, bone services, bone scaling, the refresh after a
// model change, physics and bounds.
#include "kernel/scenegraph/character/character.h"

#include <cstring>
#include <utility>
#include <vector>

#include "kernel/animation/animlayer.h"
#include "kernel/animation/animservices.h"
#include "kernel/animation/animslot.h"
#include "kernel/animation/nametable.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/scenegraph/bodyservices.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/strutils.h"

// Keeps a character's skeleton copy, poses, scale factors, ragdoll body and bounds in step with
// the models it is given. A model change resizes the scale factors, and UpdateWorldBounds then
// rebuilds the rest in a fixed order: the scaled skeleton first, then the two poses that point at
// it, then the skinning data and render instances. Script-facing methods take pivot indices, while
// poses and skeletons are indexed by bone, hence the many "pivot - 1". The controlled pose is the
// shared result: bone setters write it, and the actor transforms and the bounds are derived from
// it.
EntityType* Character::s_type = nullptr;
uint32_t Character::s_animationDoneId = 0xFFFFFFFFu;
uint32_t Character::s_ikDoneId = 0xFFFFFFFFu;
uint32_t Character::s_ragdollDoneId = 0xFFFFFFFFu;
int Character::s_shadowMode = Character::SHADOWMODE_STENCIL;

namespace {

const int kCharacterQueueCategory = 70;

// Every live character, in creation order (the per-frame passes walk it).
vec<Character*>& CharacterList() {
  // A function-local static is built on the first call, so the list exists before the first
  // character adds itself, whatever the order of static initialisation.
  static vec<Character*> s_characters(Character::kCharacterListCategory, ALLOCATOR_DEFAULT);
  return s_characters;
}

// The corners of a box under a transform, as a box.
AABB TransformCharacterBox(const AABB& box, const Matrix44& m) {
  AABB out;
  // The three bits of c pick min or max per axis: c = 5 (binary 101) takes max.x, min.y, max.z.
  // All eight corners are needed because a rotation can make any of them the extreme one.
  for (int c = 0; c < 8; ++c) {
    const Vector corner((c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y,
                        (c & 4) ? box.max.z : box.min.z);
    const Vector p = m.TransformPoint(corner);
    out.Merge(AABB(Vector4(p, 0.0f), Vector4(p, 0.0f)));
  }
  return out;
}

// The posed bounds of a model from model-space bone transforms and per-bone
// scale factors (three floats per bone): every bone box under its bone,
// scaled about its centre. False (and a 0.1 cube around every bone) when
// the model has no bone boxes.
bool ComputeCharacterPoseBounds(const ModelRes* model, const PosQuat* bones, int boneCount, const float* scales,
                                int scaleCount, AABB* out) {
  *out = AABB();
  // The fallback uses bone origins alone and ignores the scales. It reaches 0.1 to both sides, so
  // a bone at x = 2 covers 1.9 to 2.1.
  if (model->GetBoneBoxCount() == 0) {
    for (int b = 0; b < boneCount; ++b) {
      const Vector4 p = bones[b].position;
      out->Merge(AABB(Vector4(p.x - 0.1f, p.y - 0.1f, p.z - 0.1f, 0.0f), Vector4(p.x + 0.1f, p.y + 0.1f, p.z + 0.1f, 0.0f)));
    }
    return false;
  }
  for (int i = 0; i < model->GetBoneBoxCount(); ++i) {
    const int bone = model->GetBoneBoxBone(i);
    // A box may name a bone the pose does not have, for instance in an auxiliary model with more
    // bones than the main one. It is skipped, and the result still counts as having bone boxes.
    if (bone < 0 || bone >= boneCount) continue;
    const AABB& box = model->GetBoneBox(i);
    Vector4 half = (box.max - box.min) * 0.5f;
    // Bone 2 reads factors 6, 7 and 8, so at least nine must be present; with a shorter list the
    // box keeps its own size.
    if (bone * 3 + 2 < scaleCount) {
      half.x *= scales[bone * 3];
      half.y *= scales[bone * 3 + 1];
      half.z *= scales[bone * 3 + 2];
    }
    // Only the half extents were scaled, so the box grows in place: x from 1 to 3 with a factor of
    // 2 has centre 2 and half size 2, giving 0 to 4.
    const Vector4 centre = (box.min + box.max) * 0.5f;
    out->Merge(TransformCharacterBox(AABB(centre - half, centre + half), bones[bone].ToMatrix()));
  }
  return true;
}

}  // namespace

Character::Character(EntityType* type)
    : BaseModel(type),
      m_ragdollBlendWeight(0.0f),
      m_freeze(false),
      m_transitionMode(TRANSITION_STEADY),
      m_transitionStart(-2.0f),
      m_transitionEnd(-1.0f),
      m_hardwareSkinning(false),
      m_textureSheetSelector(0),
      m_animatedPose(nullptr),
      m_controlledPose(nullptr),
      m_queue(kCharacterQueueCategory, ALLOCATOR_DEFAULT),
      m_lastSkinnedFrame(-1),
      m_boneScaleFactors(kCharacterListCategory, ALLOCATOR_DEFRAGMENTING),
      m_selectedBone(0),
      m_boundsFixedSize(kDefaultBoundsFixedSize),
      m_skinnedFrameCount(0),
      m_bodyModel(nullptr) {
  SetMovementType(1);
  // Paired with the removal in the destructor. The list holds plain pointers and does not own the
  // characters.
  CharacterList().PushBack(this);
}

Character::~Character() {
  SetArticulatedBody(nullptr);
  // The character has to leave the list here, or GetAllCharacters would go on handing out a
  // dangling pointer. The constructor adds it once, so the search stops at the first match.
  vec<Character*>& list = CharacterList();
  for (int i = 0; i < list.Count(); ++i)
    if (list[i] == this) {
      list.Erase(i);
      break;
    }
  SetRenderInstances(nullptr);
  ReleaseMeshBuffers();
  m_skinningMatrices.Clear();
  // The poses point at m_skeleton. Members are destroyed only after this body ends, so the
  // skeleton still exists while the poses go back to the pool.
  ReleasePoses();
}

const vec<Character*>& Character::GetAllCharacters() { return CharacterList(); }

Physics::ArticulatedBody* Character::GetBody() const { return Physics::CastToArticulatedBody(GetArticulatedBody()); }

void Character::Update() {
  CollisionNode::Update();
  UpdateAnimation();
}

// --------------------------------------------------------------- properties

void Character::SetRagdollBlendWeight(float weight) {
  // Clamped to 0..1: -0.5 is stored as 0 and 1.5 as 1.
  m_ragdollBlendWeight = weight < 0.0f ? 0.0f : (weight > 1.0f ? 1.0f : weight);
}

void Character::SetBoundsFixedSize(float size) {
  // Zero, which also stands for negative input, turns the fixed box off, and UpdateModelBounds
  // then fits the bounds to the pose.
  m_boundsFixedSize = size > 0.0f ? size : 0.0f;
  EntityRegistry* registry = EntityRegistry::GetInstance();
  // While the registry defers updates only the value is stored. Without a registry the bounds are
  // refreshed at once.
  if (!registry || !registry->GetDeferUpdates()) UpdateModelBounds();
}

int Character::GetNumBones() const {
  ModelRes* model = GetMainModel();
  // Counts the model's own skeleton, not m_skeleton, so the number is already right for a new
  // model before RebuildSkeleton has run. It is also the highest valid pivot index.
  const Skeleton* skeleton = model ? model->GetSkeleton() : nullptr;
  return skeleton ? skeleton->GetBoneCount() : 0;
}

float Character::GetBoneScaleComponent(int component) const {
  // m_selectedBone is stored unchecked. An index without factors, such as the initial 0, reads as
  // a scale of 1.
  const Vector scale = GetBoneScale(m_selectedBone);
  return component == 0 ? scale.x : (component == 1 ? scale.y : scale.z);
}

void Character::SetBoneScaleFactorsAsProperty(const ListStorage* list) {
  // GetBoneScaleFactorsAsProperty hands out this very list, so it can come back as its own source;
  // there is nothing to copy then.
  if (list == &m_boneScaleFactors) return;
  // A null list counts as empty. The count is not matched against the bones, because the readers
  // check their range, and nothing is rebuilt here: the skeleton takes the new values at its next
  // rebuild.
  const int count = list ? list->Count() : 0;
  if (!m_boneScaleFactors.Resize(count)) {
    FormLogLine("[Character] No memory for %d bone scale values.\n", count);
    return;
  }
  for (int i = 0; i < count; ++i) m_boneScaleFactors[i] = (*list)[i];
}

ModelRes* Character::GetMainModel() const { return GetModelRes(0); }

ModelRes* Character::GetAnimatedModel() const {
  ModelRes* model = GetMainModel();
  return model && model->IsLoaded() && model->GetSkeleton() ? model : nullptr;
}

// A missing model (its derived data did not read here, say without the
// physics layer to read its body) stands in for one that may be skinned: its
// name is kept, so that a scene saved here still names it; the stand-in has
// no skeleton.
bool Character::AcceptsModelRes(ModelRes* model) const { return model && (model->IsSkinned() || model->IsMissing()); }

void Character::SetModelResByName(const char* name) {
  BaseModel::SetModelResByName(name);
  // The factors are laid out for the main model's bones, so a new model gets a fresh list of ones.
  ResetBoneScaleFactors();
}

// A name whose model the character refuses (one not skinned) leaves its
// entry empty.
void Character::SetModelResList(const char* const* names, int count) {
  SceneModelResources* resources = GetSceneModelResources();
  vec<const char*> taken;
  if (!taken.Reserve(count > 0 ? count : 0)) return;
  for (int i = 0; i < count; ++i) {
    const char* name = names[i];
    // The model is acquired only to test it and is released again below. Null or empty names are
    // not looked up, and a name that yields no model passes through unchanged.
    ModelRes* model = resources && name && name[0] ? resources->Acquire(name, this) : nullptr;
    taken.PushBack(model && !AcceptsModelRes(model) ? "" : name);
    if (model) resources->Release(model, this);
  }
  BaseModel::SetModelResList(taken.Data(), count);
  ResetBoneScaleFactors();
}

// --------------------------------------------------------------- auxiliary models

const char* Character::GetAuxModelResName(int slot) const {
  // Auxiliary slots follow the main model, so slot 0 is entry 1 of the model list. A slot whose
  // name has no model behind it reads as empty.
  const char* name = slot >= 0 ? GetModelName(slot + 1) : nullptr;
  return name && GetModelRes(slot + 1) ? name : "";
}

void Character::SetAuxModelResByName(int slot, const char* name) {
  if (slot < 0) return;
  // The list is rebuilt by name: entries keep their names and a refused
  // model changes nothing.
  SceneModelResources* resources = GetSceneModelResources();
  // An empty name is a valid request: it clears the slot and skips the acceptance test.
  const bool empty = !name || !name[0];
  if (!empty) {
    ModelRes* probe = resources ? resources->Acquire(name, this) : nullptr;
    const bool accepted = probe && AcceptsModelRes(probe);
    if (probe) resources->Release(probe, this);
    if (!accepted) return;
  }
  // Slot 3 is entry 4, so the list needs at least 5 entries. A list that is already longer keeps
  // its length, and entries without a name are filled with empty strings.
  const int count = GetNumModelRes() > slot + 2 ? GetNumModelRes() : slot + 2;
  vec<Str> names;
  vec<const char*> pointers;
  if (!names.Reserve(count) || !pointers.Reserve(count)) return;
  for (int i = 0; i < count; ++i) {
    const char* entry = i == slot + 1 ? (empty ? "" : name) : GetModelName(i);
    names.PushBack(Str(entry ? entry : ""));
  }
  // Pointers are taken only once names is complete, since a growing list could move the strings.
  // The copies also keep the names valid while the base class replaces the list they were read
  // from.
  for (int i = 0; i < count; ++i) pointers.PushBack(names[i].CStr());
  // The scale factors belong to the main model, which stays.
  vec<ValueCell> scales;
  scales.Resize(m_boneScaleFactors.Count());
  for (int i = 0; i < scales.Count(); ++i) scales[i] = m_boneScaleFactors[i];
  // The base version is called directly because the override in this class ends by resetting the
  // scale factors to 1.
  BaseModel::SetModelResList(pointers.Data(), count);
  if (m_boneScaleFactors.Resize(scales.Count()))
    for (int i = 0; i < scales.Count(); ++i) m_boneScaleFactors[i] = scales[i];
  // Runs after the factors are back, so whatever it refreshes reads the restored values.
  UpdateWorldTransform();
}

void Character::CopyModelResSettings(Character* source) {
  if (!source || source == this) return;
  EntityRegistry* registry = EntityRegistry::GetInstance();
  // The earlier setting is remembered and put back below, so a caller that was already deferring
  // updates stays deferred.
  const bool wasDeferred = registry && registry->GetDeferUpdates();
  if (registry) registry->SetDeferUpdates(true);
  vec<Str> names;
  vec<const char*> pointers;
  const int count = source->GetNumModelRes();
  if (names.Reserve(count) && pointers.Reserve(count)) {
    for (int i = 0; i < count; ++i) {
      const char* name = source->GetModelName(i);
      names.PushBack(Str(name ? name : ""));
    }
    for (int i = 0; i < count; ++i) pointers.PushBack(names[i].CStr());
    // Goes through this class's override, so refused models become empty entries and the bone
    // scales return to 1; the source's scales are not copied. If the reservation failed, the old
    // models stay and the settings below are still copied.
    SetModelResList(pointers.Data(), count);
  }
  const Str description(source->GetTextureSheetsDescription());
  SetTextureSheetsDescription(description.CStr());
  SetMovementType(source->GetMovementType());
  // Deferral ends before the update, which therefore runs under the caller's own setting.
  if (registry) registry->SetDeferUpdates(wasDeferred);
  UpdateWorldTransform();
}

// --------------------------------------------------------------- bones

int Character::GetBoneIndex(const char* name) const {
  ModelRes* model = GetMainModel();
  if (!model || !name) return -1;
  // The search is case-sensitive, and the first of several pivots with the same name wins. The
  // root's name gives 0, which IsBoneIndexValid refuses, so the bone getters answer the identity
  // for it.
  for (int i = 0; i < model->GetNumPivots(); ++i)
    if (std::strcmp(model->GetPivot(i).name.CStr(), name) == 0) return i;
  return -1;
}

int Character::GetParentBoneIndex(int pivot) const {
  ModelRes* model = GetMainModel();
  if (!model || pivot < 0 || pivot >= model->GetNumPivots()) return -1;
  return model->GetPivotParentIndex(pivot);
}

PosQuat Character::GetBoneAnimModel(int pivot) const {
  // IsBoneIndexValid vouches only for the controlled pose, so the animated pose needs its own null
  // test.
  return IsBoneIndexValid(pivot) && m_animatedPose ? m_animatedPose->GetModelTransform(pivot - 1) : PosQuat();
}

PosQuat Character::GetBoneAnimLocal(int pivot) const {
  return IsBoneIndexValid(pivot) && m_animatedPose ? m_animatedPose->GetLocalTransform(pivot - 1) : PosQuat();
}

PosQuat Character::GetBoneControlledModel(int pivot) const {
  return IsBoneIndexValid(pivot) ? m_controlledPose->GetModelTransform(pivot - 1) : PosQuat();
}

PosQuat Character::GetBoneControlledLocal(int pivot) const {
  return IsBoneIndexValid(pivot) ? m_controlledPose->GetLocalTransform(pivot - 1) : PosQuat();
}

void Character::SetBoneLocalTransform(int pivot, const Vector& position, const Quat& orientation,
                                      bool updateAttachers) {
  // IsBoneIndexValid counts the bones of the current model, but the pose may still be the size of
  // an earlier skeleton. The second test keeps pivot - 1 inside the pose.
  if (!IsBoneIndexValid(pivot) || pivot > m_controlledPose->GetBoneCount()) return;
  m_controlledPose->SetLocalTransform(pivot - 1, PosQuat(Vector4(position, 0.0f), orientation));
  // A caller that moves several bones can pass false and bring the attachers up to date once, with
  // the last bone.
  if (updateAttachers) UpdateBoneAttachers();
}

void Character::SetBoneModelTransform(int pivot, const Vector& position, const Quat& orientation,
                                      bool updateAttachers) {
  if (!IsBoneIndexValid(pivot) || pivot > m_controlledPose->GetBoneCount()) return;
  PosQuat local(Vector4(position, 0.0f), orientation);
  const int parent = m_skeleton.GetParent(pivot - 1);
  // The pose stores transforms relative to the parent, so the parent's model transform is taken
  // out. With no rotation, a parent at x = 5 and a wanted x = 7 leave a local x of 2. A bone
  // without a parent keeps the given transform as it is.
  if (parent >= 0) local = local.Multiply(m_controlledPose->GetModelTransform(parent).GetInverse());
  m_controlledPose->SetLocalTransform(pivot - 1, local);
  if (updateAttachers) UpdateBoneAttachers();
}

int Character::GetRagdollParentBoneIndex(int bone) const {
  // Ragdoll bones count from 0, with no offset for a root pivot. The answer -1 stands for both a
  // bad index and a bone without a parent.
  if (bone < 0 || bone >= m_ragdollSkeleton.GetBoneCount()) return -1;
  return m_ragdollSkeleton.GetParent(bone);
}

// --------------------------------------------------------------- bone scaling

void Character::ResetBoneScaleFactors() {
  // Three cells per bone, so 20 bones take 60. Without a skeleton the list becomes empty.
  const int count = GetNumBones() * 3;
  if (!m_boneScaleFactors.Resize(count)) {
    FormLogLine("[Character] No memory for %d bone scale values.\n", count);
    // An empty list is a valid state: GetBoneScale then answers 1 for any pivot and the setters do
    // nothing.
    m_boneScaleFactors.Clear();
    return;
  }
  for (int i = 0; i < count; ++i) SetCellFloat(&m_boneScaleFactors[i], 1.0f);
}

Vector Character::GetBoneScale(int pivot) const {
  // Pivot 2 starts at cell 3 and needs cells 3 to 5. Pivot 0 gives -3 and falls into the default
  // below.
  const int offset = (pivot - 1) * 3;
  if (offset < 0 || offset + 2 >= m_boneScaleFactors.Count()) return Vector(1.0f, 1.0f, 1.0f);
  return Vector(GetCellFloat(&m_boneScaleFactors[offset]), GetCellFloat(&m_boneScaleFactors[offset + 1]),
                GetCellFloat(&m_boneScaleFactors[offset + 2]));
}

void Character::SetBoneScale(int pivot, const Vector& scale, bool refresh) {
  const int offset = (pivot - 1) * 3;
  if (offset < 0 || offset + 2 >= m_boneScaleFactors.Count()) return;
  SetCellFloat(&m_boneScaleFactors[offset], scale.x);
  SetCellFloat(&m_boneScaleFactors[offset + 1], scale.y);
  SetCellFloat(&m_boneScaleFactors[offset + 2], scale.z);
  // A refresh rebuilds skeleton, physics and render instances, so for several bones pass false and
  // call RefreshScalingNow once at the end.
  if (refresh) RefreshScalingNow();
}

void Character::SetBoneScaleComponent(int pivot, int component, float value, bool refresh) {
  const int offset = (pivot - 1) * 3;
  if (component < 0 || component > 2 || offset < 0 || offset + 2 >= m_boneScaleFactors.Count()) return;
  SetCellFloat(&m_boneScaleFactors[offset + component], value);
  if (refresh) RefreshScalingNow();
}

// The lighter refresh for changed scales: unlike UpdateWorldBounds it keeps the poses, morph
// weights and blend source bindings. The skeleton comes first because it carries the scaled bone
// offsets that the later steps build on.
void Character::RefreshScalingNow() {
  RebuildSkeleton();
  RebuildPhysics();
  BuildInverseBindMatrices();
  RebuildRenderInstances();
  UpdateAnimation();
}

// --------------------------------------------------------------- morph channels and IK

int Character::GetMorphChannelIndex(const char* name) const {
  ModelRes* model = GetMainModel();
  if (!model || !name) return -1;
  // Channels are matched by id, not by text: the shared name table turns the name into an id, and
  // a name it does not know never reaches the model.
  const int id = GetMorphChannelNameTable().FindId(name);
  return id < 0 ? -1 : model->FindMorphChannelByKey(id);
}

float Character::GetMorphChannelWeight(int channel) const {
  return channel >= 0 && channel < m_morphWeights.Count() ? m_morphWeights[channel] : 0.0f;
}

void Character::SetMorphChannelWeight(int channel, float weight) {
  // Writes the override list, whereas GetMorphChannelWeight reads m_morphWeights, so the getter
  // does not show this value straight away.
  if (channel >= 0 && channel < m_morphOverrides.Count()) m_morphOverrides[channel] = weight;
}

void Character::SetIKChain(int entry, int startPivot, int endPivot) {
  if (entry < 0 || entry >= kNumIKEntries) return;
  // The pivots are stored unchecked, and the entry's target and weight stay as they were.
  m_ik[entry].startPivot = startPivot;
  m_ik[entry].endPivot = endPivot;
}

void Character::SetIKTarget(int entry, const Vector& target) {
  if (entry < 0 || entry >= kNumIKEntries) return;
  m_ik[entry].target[0] = target.x;
  m_ik[entry].target[1] = target.y;
  m_ik[entry].target[2] = target.z;
  m_ik[entry].target[3] = 0.0f;
}

void Character::SetIKBlendWeight(int entry, float weight) {
  // Unlike the ragdoll weight, this one is stored without clamping.
  if (entry >= 0 && entry < kNumIKEntries) m_ik[entry].weight = weight;
}

// --------------------------------------------------------------- refresh

void Character::UpdateWorldBounds() {
  RebuildSkeleton();
  BaseModel::UpdateWorldBounds();
  CreatePoses();
  BuildInverseBindMatrices();
  ResetMorphWeights();
  ResetSkinningMatrices();
  DecideHardwareSkinning();
  RebuildRenderInstances();
  ResetBlendSources();
  UpdateAnimation();
  ComputeSkinningMatrices();
  OnActivationChanged();
}

void Character::RebuildSkeleton() {
  ModelRes* model = GetMainModel();
  const Skeleton* source = model ? model->GetSkeleton() : nullptr;
  // The poses point at this skeleton: it is refilled in place.
  m_skeleton.ClearTwistPairs();
  // Without a source skeleton the count is 0, which empties the character's copy, and CreatePoses
  // then makes no poses.
  const int count = source ? source->GetBoneCount() : 0;
  if (!m_skeleton.SetBoneCount(count)) {
    FormLogLine("[Character] No memory for a skeleton of %d bones.\n", count);
    return;
  }
  if (!source) return;
  m_skeleton.m_name = source->m_name;
  for (int b = 0; b < count; ++b) {
    const int parent = source->GetParent(b);
    // Starts from the model's unscaled bind transform on each rebuild, so repeated refreshes do
    // not multiply the factors.
    PosQuat bind = source->GetBindTransform(b);
    if (parent >= 0) {
      // A child's offset is scaled by its parent's factors, and GetBoneScale takes a pivot, hence
      // parent + 1. With a parent factor of 2 in x, a child offset of 0.5 becomes 1.0. Bones
      // without a parent keep their position.
      const Vector scale = GetBoneScale(parent + 1);
      bind.position.x *= scale.x;
      bind.position.y *= scale.y;
      bind.position.z *= scale.z;
    }
    m_skeleton.SetParent(b, parent);
    m_skeleton.SetBindTransform(b, bind);
  }
  for (int i = 0; i < source->GetTwistPairCount(); ++i)
    m_skeleton.AddTwistPair(source->GetTwistPair(i).twistBone, source->GetTwistPair(i).partnerBone);
}

void Character::ReleasePoses() {
  if (m_animatedPose) AnimPose::ReleaseToPool(m_animatedPose);
  if (m_controlledPose) AnimPose::ReleaseToPool(m_controlledPose);
  // The pointers are cleared because other methods use null to mean "no pose", and a second
  // release must not return the same pose twice.
  m_animatedPose = nullptr;
  m_controlledPose = nullptr;
}

void Character::CreatePoses() {
  ReleasePoses();
  ModelRes* model = GetMainModel();
  if (!model || !model->GetSkeleton() || m_skeleton.GetBoneCount() == 0) return;
  m_animatedPose = AnimPose::Acquire(&m_skeleton);
  m_controlledPose = AnimPose::Acquire(&m_skeleton);
  // Both poses exist or neither does; a single one is given back.
  if (!m_animatedPose || !m_controlledPose) {
    ReleasePoses();
    return;
  }
  m_animatedPose->Reset();
  // Both poses start out identical, so bone queries have defined values before the first animation
  // update.
  m_controlledPose->Assign(*m_animatedPose);
}

void Character::ResetMorphWeights() {
  m_morphWeights.Clear();
  m_morphOverrides.Clear();
  ModelRes* model = GetMainModel();
  const int channels = model ? model->GetNumMorphChannels() : 0;
  if (channels == 0) return;
  // The two lists must have the same length, so a failure of either empties both and the character
  // then reports no morph channels.
  if (!m_morphWeights.Resize(channels, -1.0f) || !m_morphOverrides.Resize(channels, -1.0f)) {
    FormLogLine("[Character] No memory for %d morph channels.\n", channels);
    m_morphWeights.Clear();
    m_morphOverrides.Clear();
  }
}

void Character::ResetSkinningMatrices() {
  ModelRes* model = GetMainModel();
  // One matrix per pivot, not per bone, since entry 0 belongs to the root pivot.
  const int count = model ? model->GetNumPivots() : 0;
  if (!m_skinningMatrices.Resize(count)) {
    FormLogLine("[Character] No memory for %d skinning matrices.\n", count);
    m_skinningMatrices.Clear();
    return;
  }
  for (int i = 0; i < count; ++i) m_skinningMatrices[i].MakeIdentity();
}

void Character::ResetBlendSources() {
  // Only two levels are walked: layers directly under the character, and blend sources directly
  // under those layers.
  for (Node* child = GetFirstChild(); child; child = child->GetNextSibling()) {
    if (!CastToAnimLayer(child)) continue;
    for (Node* source = child->GetFirstChild(); source; source = source->GetNextSibling())
      if (AnimBlendSource* blend = CastToAnimBlendSource(source)) blend->Unbind();
  }
}

// --------------------------------------------------------------- physics

bool Character::HasPivotMeshData() const {
  ModelRes* model = GetMainModel();
  Physics::ArticulatedBody* body = GetBody();
  if (!model || !body) return false;
  for (int i = 0; i < body->GetActorCount(); ++i) {
    // An actor's user ID serves as a pivot index of the main model. IDs outside the pivot range
    // are passed over, and one mesh in any level of detail is enough for a yes.
    const int pivot = body->GetActor(i)->GetUserID();
    if (pivot < 0 || pivot >= model->GetNumPivots()) continue;
    for (const vec<ModelMesh*>& lod : model->GetPivot(pivot).lods)
      if (lod.Count() > 0) return true;
  }
  return false;
}

void Character::RebuildPhysics() {
  Physics::ArticulatedBody* body = GetBody();
  ModelRes* model = GetMainModel();
  SceneBodyPhysics* bodies = GetSceneBodyPhysics();
  const bool usable = body && bodies && GetPhysicsType() != 0 && model && model->IsLoaded();
  // The body filled from this model keeps its actors (a block applied
  // mid-play resets the physics scenes): the groups and movement types the
  // game gave them stay, and so do the game's references to them (the
  // ragdoll's pelvis).
  if (usable && model == m_bodyModel && body->GetActorCount() > 0) {
    CollisionNode::RebuildPhysics();
  } else {
    // The old actors must go before the body is filled again, or actors from two models would mix.
    // Forgetting m_bodyModel makes the next usable call fill the body afresh instead of taking the
    // branch above.
    if (body) body->Clear();
    m_bodyModel = nullptr;
    if (usable) {
      bodies->InstantiateModelBody(model, body);
      m_bodyModel = model;
      CollisionNode::RebuildPhysics();
    }
  }
  // Both steps run even when there is no usable body, so the ragdoll data does not keep describing
  // actors that were cleared. The maps come after the skeleton they relate to.
  BuildRagdollSkeleton();
  BuildRagdollPoseMaps();
}

void Character::SyncTransformFromPhysics() {
  Physics::ArticulatedBody* body = GetBody();
  // With no body, or fewer than two actors, the character is handled like any other collision
  // node.
  if (!body || body->GetActorCount() < 2) {
    CollisionNode::SyncTransformFromPhysics();
    return;
  }
  body->SyncFromSimulation();
  OnTransformChanged(51);
}

void Character::KeepBoneTransforms() {
  ModelRes* model = GetMainModel();
  const int pivots = model ? model->GetNumPivots() : 0;
  // Keeps at least one entry, so the node's own transform is available even without a model.
  if (!m_boneTransforms.Resize(pivots > 0 ? pivots : 1)) return;
  const Matrix44& world = GetWorldMatrix();
  m_boneTransforms[0].world = world;
  vec<Matrix44> modelPivots;
  // With a pose, the pivots follow the controlled pose; without one, they come from the model's
  // own pivot matrices, fetched in model space.
  const bool posed = m_controlledPose != nullptr;
  if (!posed && model) model->GetPivotMatrices(Matrix44(), modelPivots);
  for (int p = 1; p < pivots; ++p) {
    Matrix44 local;
    if (posed && p - 1 < m_controlledPose->GetBoneCount())
      local = m_controlledPose->GetModelTransform(p - 1).ToMatrix();
    else if (p < modelPivots.Count())
      local = modelPivots[p];
    // The model-space transform is applied first and the node's world transform second, so the
    // order of the factors matters.
    m_boneTransforms[p].world = local * world;
  }
}

void Character::CollectActorTransforms(vec<const PivotTransform*>& list) {
  KeepBoneTransforms();
  // The list receives pointers into m_boneTransforms, which the character still owns. They hold
  // only until the next KeepBoneTransforms, which may resize the array.
  for (int i = 0; i < m_boneTransforms.Count(); ++i) list.PushBack(&m_boneTransforms[i]);
}

// --------------------------------------------------------------- bounds

PosQuat Character::GetWorldFrame() const {
  const Matrix44& world = GetWorldMatrix();
  return PosQuat(Vector4(world.GetTranslation(), 0.0f), world.GetRotationQuat());
}

void Character::ComputeFixedBounds(float size) {
  Vector centre(0.0f, 0.0f, 0.0f);
  Physics::ArticulatedBody* body = GetBody();
  if (body && body->GetActorCount() > 0)
    centre = GetWorldMatrix().GetInverse().TransformPoint(body->GetActor(0)->GetWorldMatrix().GetTranslation());
  // The size is the full edge length: 2.5 gives a half of 1.25 to both sides of the centre.
  const float half = size * 0.5f;
  SetModelSpaceAABB(AABB(Vector4(centre.x - half, centre.y - half, centre.z - half, 0.0f),
                         Vector4(centre.x + half, centre.y + half, centre.z + half, 0.0f)));
}

void Character::UpdateModelBounds() {
  ModelRes* main = GetMainModel();
  // Until the main model is loaded, the previous box stays in place.
  if (!main || !main->IsLoaded()) return;
  if (m_boundsFixedSize > 0.0f) {
    ComputeFixedBounds(m_boundsFixedSize);
    return;
  }
  AABB box;
  if (m_controlledPose) {
    const PosQuat* bones = m_controlledPose->GetModelSpaceTransforms();
    const int count = m_controlledPose->GetBoneCount();
    vec<float> scales;
    scales.Resize(m_boneScaleFactors.Count());
    for (int i = 0; i < scales.Count(); ++i) scales[i] = GetCellFloat(&m_boneScaleFactors[i]);
    bool boneBoxes = false;
    for (int m = 0; m < GetNumModelRes(); ++m) {
      ModelRes* model = GetModelRes(m);
      if (!model) continue;
      AABB posed;
      // Auxiliary models are measured with the main model's pose and scale factors too, since they
      // share its bones.
      const bool hasBoxes = ComputeCharacterPoseBounds(model, bones, count, scales.Data(), scales.Count(), &posed);
      // Until a model with bone boxes turns up, each result replaces the one before, so the rough
      // cubes of a main model without boxes give way to the real boxes of an auxiliary one. From
      // then on the results are merged.
      if (m == 0 || !boneBoxes)
        box = posed;
      else
        box.Merge(posed);
      boneBoxes = boneBoxes || hasBoxes;
    }
  } else {
    // Without a pose the box is the union of the models' own unposed bounds.
    for (int m = 0; m < GetNumModelRes(); ++m)
      if (ModelRes* model = GetModelRes(m)) box.Merge(model->GetBounds());
  }
  SetModelSpaceAABB(box);
}

Character* CastToCharacterNode(Entity* entity) {
  // Before the type is registered s_type is null, and nothing counts as a character.
  if (!entity || !Character::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(Character::s_type) ? static_cast<Character*>(entity) : nullptr;
}
