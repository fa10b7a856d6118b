// The character's hand-off to the renderer: inverse bind and skinning
// matrices, the hardware or software skinning choice, the mesh buffers that
// receive software-skinned vertices, the render instances and the two
// per-frame passes over every character.
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/collision/physx/physx_cloth.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/scenegraph/character/charactercloth.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/runtime/task.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/toolbox/logsink.h"

namespace {

// A mesh counts as skinned when its vertex format id is one of these two; meshes in other formats
// get neither a character buffer nor a render instance.
const int kSkinnedFormatFull = 6;
const int kSkinnedFormatCompact = 10;
// Copy kinds of MeshBuffer's copy constructor: 2 the compact declaration.
const int kCharacterCopyFull = 1;
const int kCharacterCopyCompact = 2;

// Each pass over all characters stores the frame number it last ran in and returns at once when
// called again in that frame, so several callers may ask for it without doing the work twice.
int g_lastSkinAllFrame = -1;
int g_lastBoundsFrame = -1;

// The drawn meshes of a model: pivot 0, LOD 0, shown, with a skinned
// vertex format.
bool IsSelectedCharacterMesh(const ModelMesh* mesh) {
  // CreateMeshBuffers and CreateRenderInstances both filter with this test and then match meshes
  // to buffers by counting. If the two ever chose different meshes, instances would be paired with
  // the wrong buffers.
  if (!mesh || mesh->hidden || !mesh->meshBuffer) return false;
  const int format = mesh->meshBuffer->GetVertexFormatId();
  return format == kSkinnedFormatFull || format == kSkinnedFormatCompact;
}

// Returns null when the model has no pivot or the pivot has no LOD; callers take that as nothing
// to draw.
const vec<ModelMesh*>* CharacterMeshesOf(const ModelRes* model) {
  if (model->GetNumPivots() == 0 || model->GetPivot(0).lods.Count() == 0) return nullptr;
  return &model->GetPivot(0).lods[0];
}

const vec<ModelShadowHull>* CharacterShadowsOf(const ModelRes* model) {
  if (model->GetNumPivots() == 0 || model->GetPivot(0).shadowHulls.Count() == 0) return nullptr;
  return &model->GetPivot(0).shadowHulls[0];
}

// A texture that is present but has no frames, or whose first frame word is still null, is not
// ready, and CreateRenderInstances then leaves the mesh out of the set.
bool CharacterTextureIsReady(Texture* texture) {
  return texture && texture->GetFrameCount() > 0 && texture->GetFrameWord(0, 0) != nullptr;
}

bool PhysicsStepsThisFrame() {
  Physics::PhysicsSystem* physics = Physics::PhysicsSystem::Get();
  return physics && physics->GetStepCount() > 0;
}

Matrix44 MakeCharacterBoneScale(const Vector& scale) {
  Matrix44 m;
  m.MakeScale(scale.x, scale.y, scale.z);
  return m;
}

}  // namespace

// --------------------------------------------------------------- matrices

void Character::BuildInverseBindMatrices() {
  // Clearing first means that a missing skeleton or a failed reserve leaves the list empty;
  // ComputeSkinningMatrices then writes slot 0 and no bone slots.
  m_inverseBindMatrices.Clear();
  ModelRes* model = GetMainModel();
  const Skeleton* skeleton = model ? model->GetSkeleton() : nullptr;
  if (!skeleton) return;
  PooledAnimPose bind(skeleton);
  bind->Reset();
  const int bones = skeleton->GetBoneCount();
  if (!m_inverseBindMatrices.Reserve(bones + 1)) {
    FormLogLine("[Character] No memory for %d inverse bind matrices.\n", bones + 1);
    return;
  }
  // Slot 0 is an identity that belongs to no bone, so bone b lives in slot b + 1. The skinning
  // matrices and GetBoneScale use the same shifted index.
  m_inverseBindMatrices.PushBack(Matrix44());
  for (int b = 0; b < bones; ++b) {
    // The orthonormal inverse holds just for a rotation with a translation, so the bone scale
    // cannot be part of the inverted matrix and is multiplied on afterwards. It therefore acts in
    // the bone's own space, before the animated transform is applied.
    const Matrix44 inverse = bind->GetModelTransform(b).ToMatrix().GetOrthonormalInverse();
    m_inverseBindMatrices.PushBack(inverse * MakeCharacterBoneScale(GetBoneScale(b + 1)));
  }
}

// Fills the existing slots and does not resize the list, so m_skinningMatrices must already have
// its size. Without a controlled pose the previous matrices stay as they are.
void Character::ComputeSkinningMatrices() {
  if (!m_controlledPose || m_skinningMatrices.Count() == 0) return;
  const PosQuat* model = m_controlledPose->GetModelSpaceTransforms();
  m_skinningMatrices[0].MakeIdentity();
  const int bones = m_controlledPose->GetBoneCount();
  // The three counts can differ, so the shortest one ends the loop. With 30 pose bones, 25
  // skinning slots and 31 inverse bind slots, b runs from 0 to 23 and fills slots 1 to 24.
  for (int b = 0; b < bones && b + 1 < m_skinningMatrices.Count() && b + 1 < m_inverseBindMatrices.Count(); ++b)
    m_skinningMatrices[b + 1] = m_inverseBindMatrices[b + 1] * model[b].ToMatrix();
}

// Returns the live list, not a copy. Without recompute the caller sees the matrices of the last
// computation, which may belong to an earlier pose.
const vec<Matrix44>& Character::GetSkinningMatrices(bool recompute) {
  if (recompute) ComputeSkinningMatrices();
  return m_skinningMatrices;
}

// Gives -1 when there is no model at all and 0 when models exist but none has a skeleton; both
// fail the lower bound in DecideHardwareSkinning.
int Character::GetMaxSkinBoneCount() const {
  int largest = -1;
  for (int i = 0; i < GetNumModelRes(); ++i) {
    ModelRes* model = GetModelRes(i);
    const Skeleton* skeleton = model ? model->GetSkeleton() : nullptr;
    const int bones = skeleton ? skeleton->GetBoneCount() : 0;
    if (model && bones > largest) largest = bones;
  }
  return largest;
}

// One choice covers all models of the character, so a single model with more than
// kMaxHardwareSkinBones bones moves the whole character to software skinning. Buffers and
// instances are both built from this flag, so it has to be settled before RebuildRenderInstances
// and a later change needs a rebuild.
void Character::DecideHardwareSkinning() {
  Gfx* gfx = Gfx::GetInstance();
  const int bones = GetMaxSkinBoneCount();
  m_hardwareSkinning = GetNumModelRes() > 0 && GetMainModel() && bones >= 1 && bones <= kMaxHardwareSkinBones &&
                       gfx && gfx->GetHardwareSkinning();
}

// --------------------------------------------------------------- mesh buffers and instances

void Character::ReleaseMeshBuffers() {
  // Entries without the owned flag point at buffers of the model resource, which other users may
  // share, so just the private copies are deleted.
  for (CharacterMeshEntry& entry : m_meshBuffers)
    if (entry.owned) delete entry.buffer;
  for (CharacterMeshEntry& entry : m_shadowMeshBuffers)
    if (entry.owned) delete entry.buffer;
  m_meshBuffers.Clear();
  m_shadowMeshBuffers.Clear();
}

void Character::CreateMeshBuffers(ModelRes* model) {
  if (const vec<ModelMesh*>* meshes = CharacterMeshesOf(model)) {
    for (const ModelMesh* mesh : *meshes) {
      if (!IsSelectedCharacterMesh(mesh)) continue;
      CharacterMeshEntry entry;
      // Software skinning writes its result into the vertex buffer, so each character needs its
      // own copy while the model's buffer stays the unchanged source. Cloth meshes and hardware
      // skinning can use the model's buffer directly.
      if (mesh->meshBuffer->GetClothData() || m_hardwareSkinning) {
        entry.buffer = mesh->meshBuffer;
      } else {
        const int kind = mesh->meshBuffer->GetVertexFormatId() == kSkinnedFormatCompact ? kCharacterCopyCompact
                                                                                          : kCharacterCopyFull;
        entry.buffer = new MeshBuffer(ALLOCATOR_DEFAULT, *mesh->meshBuffer, kind, MeshBuffer::kUsageOfSource, -1);
        entry.owned = true;
      }
      m_meshBuffers.PushBack(entry);
    }
  }
  if (s_shadowMode != SHADOWMODE_STENCIL) return;
  if (const vec<ModelShadowHull>* shadows = CharacterShadowsOf(model)) {
    for (const ModelShadowHull& hull : *shadows) {
      CharacterMeshEntry entry;
      // A cloth hull gets its own copy even under hardware skinning, because its vertices follow
      // the simulated cloth. A missing hull is still pushed as a null entry, which keeps the list
      // in step with the hull index.
      if (hull.hull && (!m_hardwareSkinning || hull.cloth)) {
        entry.buffer = new MeshBuffer(ALLOCATOR_DEFAULT, *hull.hull, kCharacterCopyCompact,
                                      MeshBuffer::kUsageOfSource, -1);
        entry.owned = true;
      } else {
        entry.buffer = hull.hull;
      }
      m_shadowMeshBuffers.PushBack(entry);
    }
  }
}

// The two counters run on across all models of the character, in the order CreateMeshBuffers
// filled the lists. If the first model has 3 selected meshes, the second one starts at buffer 3.
void Character::CreateRenderInstances(RenderInstanceSet* set, ModelRes* model, int modelIndex, int* meshIndex,
                                      int* shadowIndex) {
  const vec<ModelMesh*>* meshes = CharacterMeshesOf(model);
  // Marks where this model's instances begin, since mesh indices repeat from model to model and
  // the cloth search below must not match one from an earlier model.
  const int firstInstance = set->GetInstanceCount();
  const int boneCount = GetMaxSkinBoneCount();
  for (int m = 0; meshes && m < meshes->Count(); ++m) {
    const ModelMesh* mesh = (*meshes)[m];
    if (!IsSelectedCharacterMesh(mesh)) continue;
    Texture* texture = model->GetMeshTexture(0, 0, m, m_textureSheetSelector);
    // Counted before the checks that may skip the mesh; otherwise one unready texture would shift
    // the buffers of all meshes after it.
    const int j = (*meshIndex)++;
    MeshBuffer* buffer = j < m_meshBuffers.Count() ? m_meshBuffers[j].buffer : nullptr;
    if (!buffer || !CharacterTextureIsReady(texture)) continue;
    MeshRI* instance;
    if (mesh->meshBuffer->GetClothData())
      instance = new ClothRI(buffer, this, 0, m);
    else if (m_hardwareSkinning)
      instance = new SkinnedRIHW(buffer, &m_skinningMatrices, boneCount, 0, m);
    else
      instance = new SkinnedRI(buffer, mesh->meshBuffer, &m_skinningMatrices, 0, m);
    instance->transform = &GetTransform();
    Entity* sheet = GetTextureSheet(modelIndex, 0, 0, m);
    if (set->AddRenderInstance(instance)) set->SetTextureSheet(instance, sheet);
  }
  if (s_shadowMode != SHADOWMODE_STENCIL) return;
  const vec<ModelShadowHull>* shadows = CharacterShadowsOf(model);
  for (int s = 0; shadows && s < shadows->Count(); ++s) {
    const ModelShadowHull& hull = (*shadows)[s];
    const int a = (*shadowIndex)++;
    MeshBuffer* buffer = a < m_shadowMeshBuffers.Count() ? m_shadowMeshBuffers[a].buffer : nullptr;
    if (!buffer) continue;
    RenderInstance* shadow;
    if (hull.cloth) {
      MeshBuffer* clothBuffer = nullptr;
      // Finds the drawn cloth mesh whose shape this hull follows. If that mesh was skipped above,
      // the buffer stays null and the shadow instance is created without it.
      for (int i = firstInstance; i < set->GetInstanceCount() && !clothBuffer; ++i) {
        MeshRI* main = static_cast<MeshRI*>(set->GetInstance(i));
        if (main->kind == RENDERINSTANCE_CLOTH && main->GetMeshIndex() == hull.clothMeshIndex) clothBuffer = main->mesh;
      }
      shadow = new ClothShadowRI(buffer, clothBuffer, 0, s);
    } else if (m_hardwareSkinning) {
      shadow = new SkinnedRIHW(buffer, &m_skinningMatrices, boneCount, 0, s);
    } else {
      shadow = new SkinnedRI(buffer, hull.hull, &m_skinningMatrices, 0, s);
    }
    shadow->transform = &GetTransform();
    set->AddShadowInstance(shadow);
  }
}

void Character::RebuildRenderInstances() {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  // While updates are deferred nothing is touched, so the old instances and buffers stay in use
  // together.
  if (registry && registry->GetDeferUpdates()) return;
  // The instances hold pointers into the mesh buffers, so they must go before the buffers are
  // deleted.
  SetRenderInstances(nullptr);
  ReleaseMeshBuffers();
  ModelRes* main = GetMainModel();
  if (GetNumModelRes() == 0 || !main || !main->IsSkinned()) return;
  for (int i = 0; i < GetNumModelRes(); ++i) {
    ModelRes* model = GetModelRes(i);
    // One model that is still loading stops the rebuild, and the character stays without instances
    // until this is called again.
    if (model && !model->IsLoaded()) return;
  }
  for (int i = 0; i < GetNumModelRes(); ++i)
    if (ModelRes* model = GetModelRes(i)) CreateMeshBuffers(model);
  RenderInstanceSet* set = new RenderInstanceSet(this, true);
  int meshIndex = 0;
  int shadowIndex = 0;
  for (int i = 0; i < GetNumModelRes(); ++i)
    if (ModelRes* model = GetModelRes(i)) CreateRenderInstances(set, model, i, &meshIndex, &shadowIndex);
  set->SetWorldMatrix(&GetTransform());
  // An empty set is not installed, so the per-frame passes see a null set and skip the character.
  if (set->GetInstanceCount() == 0 && set->GetShadowCount() == 0) {
    delete set;
    return;
  }
  for (int i = 0; i < set->GetInstanceCount(); ++i) {
    RenderInstance* instance = set->GetInstance(i);
    instance->terrainAOGradient = GetTerrainAOGradient();
    if (GetUseConstantAmbient())
      instance->flags |= RenderInstance::kFlagConstantAmbient;
    else
      instance->flags &= ~RenderInstance::kFlagConstantAmbient;
  }
  SetRenderInstances(set);
  UpdateSpatialTreeEntry();
}

// --------------------------------------------------------------- per-frame passes

void Character::UpdateSkinning() {
  RenderInstanceSet* set = GetRenderInstances();
  const int frame = GetGameFrameCounter();
  // The frame is marked after the set is known to exist, so a character that gets its instances
  // later in the same frame can still be skinned in it.
  if (!set || m_lastSkinnedFrame == frame) return;
  m_lastSkinnedFrame = frame;
  ++m_skinnedFrameCount;
  // The matrices must be current before any job is queued, because the instances hold a pointer to
  // this list. Hardware instances need no job and read the matrices through the same pointer.
  ComputeSkinningMatrices();
  for (int i = 0; i < set->GetInstanceCount(); ++i) {
    RenderInstance* instance = set->GetInstance(i);
    if (instance->kind == RENDERINSTANCE_SKINNED) static_cast<SkinnedRI*>(instance)->QueueSkinning();
  }
  if (!m_castShadow) return;
  for (int i = 0; i < set->GetShadowCount(); ++i) {
    RenderInstance* instance = set->GetShadowInstance(i);
    if (instance->kind == RENDERINSTANCE_SKINNED) static_cast<SkinnedRI*>(instance)->QueueSkinning();
  }
}

void Character::SkinAllCharacters() {
  const int frame = GetGameFrameCounter();
  if (g_lastSkinAllFrame == frame) return;
  g_lastSkinAllFrame = frame;
  const bool stepped = PhysicsStepsThisFrame();
  for (Character* character : GetAllCharacters()) {
    if (character->IsDisabled() || !character->IsVisible() || !character->GetRenderInstances()) continue;
    character->UpdateSkinning();
    // Cloths are updated after the skeleton's matrices are. UpdateCloths uses the render instance
    // set without testing it, which relies on the check above.
    if (stepped) character->UpdateCloths();
  }
}

// The character's cloths are the live cloths it owns.
void Character::UpdateCloths() {
  vec<Physics::Cloth*> cloths;
  Physics::Cloth::CollectLiveCloths(this, cloths);
  if (cloths.Count() == 0) return;
  bool blended = false;
  for (Physics::Cloth* cloth : cloths) {
    if (!UsesCharacterCloth(cloth)) continue;
    UpdateCharacterCloth(cloth);
    blended = true;
  }
  if (blended) ++m_clothBlendFrameCount;
  RenderInstanceSet* set = GetRenderInstances();
  // Runs for all cloth instances as soon as the character owns a live cloth, even if none of them
  // was blended.
  for (int i = 0; i < set->GetInstanceCount(); ++i)
    if (set->GetInstance(i)->kind == RENDERINSTANCE_CLOTH) static_cast<ClothRI*>(set->GetInstance(i))->Update();
}

void Character::UpdateAllCharacterBounds() {
  const int frame = GetGameFrameCounter();
  if (g_lastBoundsFrame == frame) return;
  g_lastBoundsFrame = frame;
  // Bounds are taken from skinned vertices, so the jobs queued by UpdateSkinning have to be
  // finished first.
  MeshBuffer::FinishPendingSkinJobs();
  const bool stepped = PhysicsStepsThisFrame();
  for (Character* character : GetAllCharacters()) {
    RenderInstanceSet* set = character->GetRenderInstances();
    if (character->IsDisabled() || !character->IsVisible() || !set) continue;
    // A nonzero fixed size means the bounds do not follow the animated mesh, so they are not
    // recomputed.
    if (character->m_boundsFixedSize == 0.0f) set->UpdateBoundsFromRenderInstances();
    if (!stepped || !character->m_castShadow) continue;
    for (int i = 0; i < set->GetShadowCount(); ++i) {
      RenderInstance* instance = set->GetShadowInstance(i);
      if (instance->kind == RENDERINSTANCE_CLOTH_SHADOW) static_cast<ClothShadowRI*>(instance)->Update();
    }
  }
}
