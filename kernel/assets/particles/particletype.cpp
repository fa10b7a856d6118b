/*
 * Builds and edits the data of one kind of particle and fills in new particle records from it.
 * Modules enter through the Add methods one at a time, or through the Set methods, which finish
 * the particle job before swapping a whole list; the property setters filter a script list first
 * and then use the same Set methods. Changes to spawners, initializers or affectors also refresh
 * the cached worker-safety flag. A spawn runs in a fixed order: defaults, then placement from the
 * emitter, then the initializers, so later steps can overwrite earlier ones. The rest picks which
 * properties are listed for the current settings.
 */
#include "kernel/assets/particles/particletype.h"

#include "kernel/assets/model/modelres.h"
#include "kernel/assets/particles/particlemanager.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "libs/toolbox/logsink.h"

EntityType* ParticleType::s_type = nullptr;

// A new type has no owner and index -1 until its asset sets them. It starts worker safe because it
// has no modules that could object.
ParticleType::ParticleType(EntityType* type)
    : Entity(type),
      m_typeAffectors(kParticleMemoryCategory, ALLOCATOR_DEFAULT),
      m_spawners(kParticleMemoryCategory, ALLOCATOR_DEFAULT),
      m_initializers(kParticleMemoryCategory, ALLOCATOR_DEFAULT),
      m_affectors(kParticleMemoryCategory, ALLOCATOR_DEFAULT),
      m_typeAffectorList(kListMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_spawnerList(kListMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_affectorList(kListMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_initializerList(kListMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_illuminationAffector(nullptr),
      m_index(-1),
      m_ownerAsset(nullptr),
      m_texture(this),
      m_model(this),
      m_workerSafe(true),
      m_maxParticles(50),
      m_particleSpeed(0.0f),
      m_particleLife(1.0f),
      m_particleSize(1.0f),
      m_blendMode(0),
      m_srcBlend(2),
      m_dstBlend(2),
      m_blendOp(1),
      m_particleDepth(0.0f),
      m_renderStyle(0),
      m_alignment(1),
      m_stretchFactor(0.0f),
      m_startTime(0.0f),
      m_endTime(1.0f),
      m_immortalParticles(false),
      m_localMode(false),
      m_uScale(1.0f),
      m_vScale(1.0f),
      m_alphaFalloffEnabled(false),
      m_alphaFalloffStart(0.0f),
      m_alphaFalloffEnd(20.0f),
      m_useOcclusion(false),
      m_occlusionLow(0.9f),
      m_occlusionHigh(1.0f),
      m_occlusionId(1) {}

// The modules go first, since this type owns them; the list storages only hold entries handed out
// to the getters' callers.
ParticleType::~ParticleType() {
  DestroyModules();
  m_ownerAsset = nullptr;
  m_texture.Release();
  m_model.Release();
  m_typeAffectorList.FreeStorage();
  m_spawnerList.FreeStorage();
  m_affectorList.FreeStorage();
  m_initializerList.FreeStorage();
}

namespace {

template <typename T>
void DeleteParticleModules(vec<T*>& modules) {
  for (int i = 0; i < modules.Count(); ++i) DeleteEntity(modules[i]);
  modules.Clear();
}

// A null module or a failed push leaves the module's owner untouched, so only a module that is
// really in the list points back to this type.
template <typename T>
void AppendParticleModule(vec<T*>& list, T* module, ParticleType* owner) {
  if (!module || !list.PushBack(module)) return;
  module->SetOwnerType(owner);
}

template <typename T>
void ReplaceParticleModules(vec<T*>& list, const vec<T*>& modules, ParticleType* owner) {
  // The job may still be walking the list, so it has to end before the list changes.
  ParticleManager::GetInstance()->FinishJob();
  // Owners are cleared while the old list still exists, because Assign drops it. Going from {A, B}
  // to {B, C}, A loses its owner here and is not deleted, then B and C get this owner below.
  for (T* module : list)
    if (!ParticleListHolds(modules, module)) module->SetOwnerType(nullptr);
  list.Assign(modules);
  for (T* module : list) module->SetOwnerType(owner);
}

// The modules of a set list property that may join a list of kind: null
// entries, other kinds and repeats are left out.
template <typename T>
vec<T*> TakeParticleModules(const ListStorage* cells, const EntityType* kind) {
  // The result keeps the order of the cells. A null list gives an empty result, so setting null
  // empties the property's list; a null kind rejects each entry. For cells {A, null, A, B} of the
  // right kind the result is {A, B}, and entries 1 and 3 are logged.
  vec<T*> modules(kParticleMemoryCategory, ALLOCATOR_DEFAULT);
  for (int i = 0; cells && i < cells->Count(); ++i) {
    Entity* entity = GetCellEntity(cells->Data() + i);
    T* module = entity && kind && entity->GetType()->IsOfType(kind) ? static_cast<T*>(entity) : nullptr;
    if (!module || ParticleListHolds(modules, module)) {
      FormLogLine("[ParticleType] list entry %d is not a module that list can take\n", i);
      continue;
    }
    modules.PushBack(module);
  }
  return modules;
}

}  // namespace

// The illumination affector is a second pointer to an entry of the affector list, not a separate
// object, so it is only reset once that list has been deleted.
void ParticleType::DestroyModules() {
  DeleteParticleModules(m_typeAffectors);
  DeleteParticleModules(m_affectors);
  DeleteParticleModules(m_spawners);
  DeleteParticleModules(m_initializers);
  m_illuminationAffector = nullptr;
}

bool IsIlluminationAffector(const Entity* module) { return module && module->IsOfTypeName("IlluminationAffector"); }

void ParticleType::AddSpawner(ParticleSpawner* module) {
  AppendParticleModule(m_spawners, module, this);
  RefreshWorkerSafety();
}

void ParticleType::AddInitializer(ParticleInitializer* module) {
  AppendParticleModule(m_initializers, module, this);
  RefreshWorkerSafety();
}

void ParticleType::AddAffector(ParticleAffector* module) {
  if (IsIlluminationAffector(module)) {
    // Returning here leaves the rejected module without this type as its owner, so it is not
    // deleted with the type.
    if (m_illuminationAffector) return;
    m_illuminationAffector = module;
  }
  AppendParticleModule(m_affectors, module, this);
  RefreshWorkerSafety();
}

// Worker safety is not refreshed because type affectors play no part in it.
void ParticleType::AddTypeAffector(ParticleTypeAffector* module) { AppendParticleModule(m_typeAffectors, module, this); }

void ParticleType::SetSpawners(const vec<ParticleSpawner*>& modules) {
  ReplaceParticleModules(m_spawners, modules, this);
  RefreshWorkerSafety();
}

void ParticleType::SetInitializers(const vec<ParticleInitializer*>& modules) {
  ReplaceParticleModules(m_initializers, modules, this);
  RefreshWorkerSafety();
}

void ParticleType::SetAffectors(const vec<ParticleAffector*>& modules) {
  ReplaceParticleModules(m_affectors, modules, this);
  // The remembered module may just have left the list, so it is looked up again. If the new list
  // has two illumination affectors, both stay in it and the first one is remembered.
  m_illuminationAffector = nullptr;
  for (ParticleAffector* module : m_affectors) {
    if (IsIlluminationAffector(module)) {
      m_illuminationAffector = module;
      break;
    }
  }
  RefreshWorkerSafety();
}

void ParticleType::SetTypeAffectors(const vec<ParticleTypeAffector*>& modules) {
  ReplaceParticleModules(m_typeAffectors, modules, this);
}

// The returned storage belongs to this type and is refilled on each call, so a caller that needs
// the entries later should copy them. The other list getters work the same way.
ListStorage* ParticleType::GetTypeAffectorsAsProperty() {
  FillEntityList(m_typeAffectorList, m_typeAffectors);
  return &m_typeAffectorList;
}

void ParticleType::SetTypeAffectorsAsProperty(const ListStorage* list) {
  SetTypeAffectors(TakeParticleModules<ParticleTypeAffector>(list, ParticleTypeAffector::s_type));
}

ListStorage* ParticleType::GetSpawnersAsProperty() {
  FillEntityList(m_spawnerList, m_spawners);
  return &m_spawnerList;
}

void ParticleType::SetSpawnersAsProperty(const ListStorage* list) {
  SetSpawners(TakeParticleModules<ParticleSpawner>(list, ParticleSpawner::s_type));
}

ListStorage* ParticleType::GetAffectorsAsProperty() {
  FillEntityList(m_affectorList, m_affectors);
  return &m_affectorList;
}

void ParticleType::SetAffectorsAsProperty(const ListStorage* list) {
  SetAffectors(TakeParticleModules<ParticleAffector>(list, ParticleAffector::s_type));
}

ListStorage* ParticleType::GetInitializersAsProperty() {
  FillEntityList(m_initializerList, m_initializers);
  return &m_initializerList;
}

void ParticleType::SetInitializersAsProperty(const ListStorage* list) {
  SetInitializers(TakeParticleModules<ParticleInitializer>(list, ParticleInitializer::s_type));
}

// Assumes the worst, so the first module that is not thread safe can simply return. The flag turns
// true only after all three lists pass, which empty lists do.
void ParticleType::RefreshWorkerSafety() {
  m_workerSafe = false;
  for (ParticleSpawner* module : m_spawners)
    if (!module->IsThreadSafe()) return;
  for (ParticleAffector* module : m_affectors)
    if (!module->IsThreadSafe()) return;
  for (ParticleInitializer* module : m_initializers)
    if (!module->IsThreadSafe()) return;
  m_workerSafe = true;
}

// The stored index is a cache, trusted only if that slot still holds this type. If it says 2 and
// an earlier type was removed, the search finds 1 and stores it. Without an owner, or when the
// owner's list lacks this type, the stored value comes back unchanged.
int ParticleType::GetIndex() {
  if (!m_ownerAsset) return m_index;
  const vec<ParticleType*>& types = m_ownerAsset->GetTypes();
  if (m_index >= 0 && m_index < types.Count() && types[m_index] == this) return m_index;
  for (int i = 0; i < types.Count(); ++i) {
    if (types[i] == this) {
      m_index = i;
      break;
    }
  }
  return m_index;
}

void ParticleType::SetMaxParticles(int32_t count) {
  m_maxParticles = count;
  if (m_ownerAsset) m_ownerAsset->RebindUsers();
}

Texture* ParticleType::GetTexture() const { return static_cast<Texture*>(m_texture.Get()); }

ModelRes* ParticleType::GetModel() const { return static_cast<ModelRes*>(m_model.Get()); }

const char* ParticleType::GetTextureAsset() const { return m_texture.Get() ? m_texture->GetAssetName() : ""; }

// Does nothing until the texture type is registered. Loading by that type is what lets GetTexture
// cast without a check; the model pair follows the same rule.
void ParticleType::SetTextureAsset(const char* name) {
  if (Texture::s_type) m_texture.LoadOfType(Texture::s_type, name);
}

const char* ParticleType::GetModelResAsset() const { return m_model.Get() ? m_model->GetAssetName() : ""; }

void ParticleType::SetModelResAsset(const char* name) {
  if (ModelRes::s_type) m_model.LoadOfType(ModelRes::s_type, name);
}

// The angles are kept beside the quaternion because spawning reads them for each particle, so both
// must change together.
void ParticleType::SetParticleOrient(const Quat& q) {
  m_particleOrientation = q;
  m_particleAngles = q.GetEulerAngles();
}

// ---------------------------------------------------------------- spawning

void ParticleType::ApplyParticleDefaults(ParticleRecord* record) const {
  record->red = record->green = record->blue = record->alpha = 1.0f;
  record->alphaScale = 1.0f;
  record->sizeX = record->sizeY = m_particleSize;
  record->textureRect = PackColorARGB(1.0f, 1.0f, 0.0f, 0.0f);
  for (int k = 0; k < 4; ++k) record->position[k] = 0.0f;
  record->rotation[0] = m_particleAngles.x;
  record->rotation[1] = m_particleAngles.y;
  record->rotation[2] = m_particleAngles.z;
  for (int k = 0; k < 4; ++k) record->rotationRate[k] = 0.0f;
  // Particles leave along the type's own +Y axis, turned by its local orientation. With no turn
  // and speed 2 the velocity is (0, 2, 0).
  const Vector direction = ParticleRotate(m_localOrientation, Vector(0.0f, 1.0f, 0.0f));
  record->velocity[0] = m_particleSpeed * direction.x;
  record->velocity[1] = m_particleSpeed * direction.y;
  record->velocity[2] = m_particleSpeed * direction.z;
  record->velocity[3] = 0.0f;
  record->lifeLeft = record->lifeTotal = m_particleLife;
}

void ParticleType::InitializeSpawnBase(ParticleSystemEmitter* emitter, ParticleRecord* record, float dt,
                                       float fraction) const {
  ApplyParticleDefaults(record);
  // Without an emitter the record keeps the plain defaults: position zero, with the local position
  // not applied.
  if (!emitter) return;
  float place[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  Quat offsetOrientation;
  Quat angleOrientation = m_localOrientation;
  // In local mode the emitter's transform is left out, so the position is just the type's local
  // offset and the velocity stays as the defaults set it.
  if (!m_localMode) {
    const Quat spread = Quat::Slerp(emitter->GetWorldOrientation(), emitter->GetPreviousWorldOrientation(), fraction);
    const Quat q = m_localOrientation * spread;
    const Vector direction = ParticleRotate(q, Vector(0.0f, 1.0f, 0.0f));
    record->velocity[0] = m_particleSpeed * direction.x;
    record->velocity[1] = m_particleSpeed * direction.y;
    record->velocity[2] = m_particleSpeed * direction.z;
    record->velocity[3] = 0.0f;
    // Needs the velocity written just above. Fraction 0 gives the current position, and 1 the
    // previous one moved back by velocity times dt. On one axis, with current 10, previous 0,
    // velocity 20 and dt 0.1, the far end is -2, so fraction 0.5 gives 4.
    const Vector4 backed = emitter->GetPreviousWorldPosition() - LoadParticle4(record->velocity) * dt;
    StoreParticle4(place, LerpFloat4(emitter->GetWorldPosition(), backed, fraction));
    offsetOrientation = q;
    angleOrientation = q;
  }
  const Vector offset = ParticleRotate(offsetOrientation, m_localPosition);
  record->position[0] = place[0] + offset.x;
  record->position[1] = place[1] + offset.y;
  record->position[2] = place[2] + offset.z;
  record->position[3] = place[3];
  // Only alignment 0 adds the orientation's angles, axis by axis, to the particle angles; other
  // alignments keep the rotation from the defaults.
  if (m_alignment == 0) {
    const Vector angles = angleOrientation.GetEulerAngles();
    record->rotation[0] = angles.x + m_particleAngles.x;
    record->rotation[1] = angles.y + m_particleAngles.y;
    record->rotation[2] = angles.z + m_particleAngles.z;
  }
}

void ParticleType::ApplyInitializers(ParticleSystemEmitter* emitter, ParticleRecord* record) {
  // Modules run in list order, so a later one sees and may overwrite what an earlier one wrote.
  for (ParticleInitializer* module : m_initializers) module->InitializeParticle(this, emitter, record, 0.0f);
}

void ParticleType::InitializeSpawned(ParticleSystemEmitter* emitter, ParticleRecord* record) {
  InitializeSpawnBase(emitter, record, 0.0f, 0.0f);
  ApplyInitializers(emitter, record);
  // An initializer may change the total life after the defaults set both values. If it raises the
  // total from 1 to 3, the particle would otherwise start with 1 left.
  record->lifeLeft = record->lifeTotal;
}

// ---------------------------------------------------------------- editor list

namespace {

void HideParticleTypeProperty(const char* name, ParticleType* type, vec<ValueCell*>& list) {
  const int32_t id = GetPropertyId(name);
  // An id of -1 means the name is not a known property, so there is nothing to remove.
  if (id != -1) RemovePropertyInstances(id, type, list);
}

}  // namespace

// Starts from the full list and takes entries out, so a property not named here stays visible.
// With the constructor's settings, the billboard entries, the stretch factor, the falloff range,
// the custom blend fields and the occlusion fields are all hidden.
void ParticleType::CollectPropertyInstances(vec<ValueCell*>& list) {
  Entity::CollectPropertyInstances(list);
  RemoveTypePropertyInstances(g_entityType, list, false);
  static const char* const kBillboardHidden[] = {"uScale", "vScale", "model"};
  static const char* const kModelHidden[] = {"particleDepth", "texture", "stretchFactor", "uScale",
                                             "vScale",        "blendMode", "alignment"};
  static const char* const kRefractionHidden[] = {"particleDepth", "model"};
  if (m_renderStyle == PARTICLE_RENDER_BILLBOARD) {
    for (const char* name : kBillboardHidden) HideParticleTypeProperty(name, this, list);
  } else if (m_renderStyle == PARTICLE_RENDER_MODEL) {
    for (const char* name : kModelHidden) HideParticleTypeProperty(name, this, list);
  } else if (m_renderStyle == PARTICLE_RENDER_REFRACTION) {
    for (const char* name : kRefractionHidden) HideParticleTypeProperty(name, this, list);
  }
  if (m_alignment != 3 && m_alignment != 4) HideParticleTypeProperty("stretchFactor", this, list);
  if (!m_alphaFalloffEnabled) {
    HideParticleTypeProperty("alphaFalloffStart", this, list);
    HideParticleTypeProperty("alphaFalloffEnd", this, list);
  }
  if (m_blendMode != PARTICLE_BLEND_CUSTOM) {
    HideParticleTypeProperty("srcBlend", this, list);
    HideParticleTypeProperty("dstBlend", this, list);
    HideParticleTypeProperty("blendOp", this, list);
  }
  if (!m_useOcclusion) {
    HideParticleTypeProperty("occlusionAttenuationLow", this, list);
    HideParticleTypeProperty("occlusionAttenuationHigh", this, list);
    HideParticleTypeProperty("occlusionId", this, list);
  }
}

// Gives null for a null entity, for another kind of entity, and while the type is not registered.
ParticleType* CastToParticleType(Entity* entity) {
  return entity && ParticleType::s_type && entity->GetType()->IsOfType(ParticleType::s_type)
             ? static_cast<ParticleType*>(entity)
             : nullptr;
}
