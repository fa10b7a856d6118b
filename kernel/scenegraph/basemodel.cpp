/*
 * Keeps a node's list of model resources beside a list of their names, and passes the shared
 * render settings and texture-sheet choices on to the render instances. Resources are acquired
 * from and released to the SceneModelResources service with the node itself as the user; without
 * that service a name is still stored, but its entry has no resource. An opacity change calls for
 * a rebuild of the instances, while the ambient settings and single sheets are written straight
 * into existing ones. Index i means the same entry in m_models and m_modelNames, so both lists
 * must change together.
 */
#include "kernel/scenegraph/basemodel.h"

#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/strutils.h"

EntityType* BaseModel::s_type = nullptr;

BaseModel::BaseModel(EntityType* type)
    : CollisionNode(type),
      m_models(kModelListCategory, ALLOCATOR_DEFAULT),
      m_modelNames(kModelListCategory, ALLOCATOR_DEFAULT),
      m_opacity(1.0f),
      m_terrainAOGradient(1.0f),
      m_useConstantAO(0),
      m_geometryLodFactor(1.0f),
      m_geometryLodOverride(-1) {
  // A new node has one empty entry, not an empty list, so SetModelResByName normally replaces
  // entry 0 instead of appending.
  m_models.PushBack(nullptr);
  m_modelNames.PushBack(nullptr);
}

BaseModel::~BaseModel() { ReleaseModels(); }

// Leaves both lists empty. The names are the node's own StrDup copies, so they are freed here,
// while the resources go back to the service.
void BaseModel::ReleaseModels() {
  SceneModelResources* resources = GetSceneModelResources();
  for (int i = 0; i < m_models.Count(); ++i)
    if (m_models[i] && resources) resources->Release(m_models[i], this);
  for (int i = 0; i < m_modelNames.Count(); ++i) FreeMem(m_modelNames[i]);
  m_models.Clear();
  m_modelNames.Clear();
}

ModelRes* BaseModel::GetModelRes(int index) const {
  return index >= 0 && index < m_models.Count() ? m_models[index] : nullptr;
}

const char* BaseModel::GetModelResName() const {
  SceneModelResources* resources = GetSceneModelResources();
  ModelRes* model = GetModelRes(0);
  return model && resources ? resources->GetName(model) : "";
}

const char* BaseModel::GetModelName(int index) const {
  return index >= 0 && index < m_modelNames.Count() ? m_modelNames[index] : nullptr;
}

void BaseModel::SetModelResByName(const char* name) {
  SceneModelResources* resources = GetSceneModelResources();
  // Acquired before the old resource is released, so a refusal below can return with entry 0
  // untouched. A name that yields no resource still replaces the entry: the name is kept with a
  // null model.
  ModelRes* model = resources && name && name[0] ? resources->Acquire(name, this) : nullptr;
  if (model && !AcceptsModelRes(model)) {
    resources->Release(model, this);
    return;
  }
  char* copy = name && name[0] ? StrDup(name, kModelListCategory, ALLOCATOR_DEFAULT) : nullptr;
  if (m_models.Count() == 0) {
    if (!m_models.PushBack(model) || !m_modelNames.PushBack(copy)) {
      FormLogLine("[BaseModel] No memory for a model entry.\n");
      if (model) resources->Release(model, this);
      FreeMem(copy);
      // Drops a model pointer that was pushed before its name failed; the resource has just been
      // released, so it must not stay in the list.
      m_models.Clear();
      return;
    }
  } else {
    if (m_models[0] && resources) resources->Release(m_models[0], this);
    FreeMem(m_modelNames[0]);
    m_models[0] = model;
    m_modelNames[0] = copy;
  }
  m_sheets.SetDescription("");
}

void BaseModel::SetModelResList(const char* const* names, int count) {
  SceneModelResources* resources = GetSceneModelResources();
  ReleaseModels();
  if (count <= 0) {
    m_models.PushBack(nullptr);
    m_modelNames.PushBack(nullptr);
    return;
  }
  for (int i = 0; i < count; ++i) {
    // A null name counts as empty and still takes an entry, so later names keep their index: {"a",
    // null, "b"} puts "b" at 2.
    const char* name = names[i] ? names[i] : "";
    ModelRes* model = resources && name[0] ? resources->Acquire(name, this) : nullptr;
    if (!m_models.PushBack(model) || !m_modelNames.PushBack(StrDup(name, kModelListCategory, ALLOCATOR_DEFAULT))) {
      FormLogLine("[BaseModel] No memory for model entry %d.\n", i);
      if (model) resources->Release(model, this);
      break;
    }
  }
}

void BaseModel::SetOpacity(float opacity) {
  m_opacity = opacity < 0.0f ? 0.0f : (opacity > 1.0f ? 1.0f : opacity);
  RebuildRenderInstances();
}

void BaseModel::SetTerrainAOGradient(float gradient) {
  m_terrainAOGradient = gradient;
  if (RenderInstanceSet* set = GetRenderInstances())
    for (int i = 0; i < set->GetInstanceCount(); ++i) set->GetInstance(i)->terrainAOGradient = gradient;
}

void BaseModel::SetUseConstantAmbient(bool on) {
  m_useConstantAO = on ? 1 : 0;
  if (RenderInstanceSet* set = GetRenderInstances()) {
    for (int i = 0; i < set->GetInstanceCount(); ++i) {
      RenderInstance* instance = set->GetInstance(i);
      if (on)
        instance->flags |= RenderInstance::kFlagConstantAmbient;
      else
        instance->flags &= ~RenderInstance::kFlagConstantAmbient;
    }
  }
}

void BaseModel::SetGeometryLodFactor(float factor) {
  // The lower limit keeps the division in GetMaxViewDistance away from zero: a factor of 0 becomes
  // 0.001. The view distance depends on the factor, hence the spatial tree update.
  m_geometryLodFactor = factor > kMinLodFactor ? factor : kMinLodFactor;
  UpdateSpatialTreeEntry();
}

float BaseModel::GetBaseViewDistance() const {
  if (m_geometryLodOverride != -1) return kMaxClampedViewDistance;
  SceneModelResources* resources = GetSceneModelResources();
  ModelRes* model = GetModelRes(0);
  if (!model || !resources) return 0.0f;
  // With a range end of 200 and a diagonal of 10 this gives 205; GetMaxViewDistance turns that
  // into 102.5 at a factor of 2.
  return resources->GetLodRangeEnd(model) + 0.5f * resources->GetBounds(model).GetDiagonalLength();
}

float BaseModel::GetMaxViewDistance() const { return GetBaseViewDistance() / m_geometryLodFactor; }

bool BaseModel::CastsShadow() const {
  RenderInstanceSet* set = GetRenderInstances();
  return m_castShadow && set && set->GetShadowCount() > 0;
}

void BaseModel::UpdateWorldBounds() {
  PivotNode::UpdateWorldBounds();
  if (m_models.Count() == 0) return;
  // The map is brought in line with the current models before UpdateModelBounds, the hook for
  // subclasses, runs.
  m_sheets.RebuildSheetMap(GetSheetModels());
  UpdateModelBounds();
}

Entity* BaseModel::GetTextureSheet(int model, int pivot, int lod, int mesh) const {
  return m_sheets.GetTextureSheet(model, pivot, lod, mesh);
}

bool BaseModel::SetTextureSheet(int model, int pivot, int lod, int mesh, Entity* sheet) {
  // The map holds the choice, so true is returned even when there are no render instances to
  // update yet.
  if (!m_sheets.SetTextureSheet(model, pivot, lod, mesh, sheet)) return false;
  RenderInstanceSet* set = GetRenderInstances();
  SceneModelResources* resources = GetSceneModelResources();
  ModelRes* res = GetModelRes(model);
  if (!set || !resources || !res) return true;
  MeshBuffer* buffer = resources->GetMesh(res, pivot, lod, mesh);
  for (int i = 0; i < set->GetInstanceCount(); ++i) {
    if (set->GetInstance(i)->mesh == buffer) {
      set->SetTextureSheet(set->GetInstance(i), sheet);
      break;
    }
  }
  return true;
}

void BaseModel::SetTextureSheetForTexture(int model, int pivot, Texture* texture, Entity* sheet) {
  SceneModelResources* resources = GetSceneModelResources();
  ModelRes* res = GetModelRes(model);
  // The pivot is checked here because it goes straight into the mesh queries below.
  if (!resources || !res || pivot < 0 || pivot >= resources->GetNumPivots(res)) return;
  for (int l = 0, lods = resources->GetNumLods(res); l < lods; ++l)
    for (int m = 0, n = resources->GetNumMeshes(res, pivot, l); m < n; ++m)
      if (resources->GetMeshTexture(res, pivot, l, m) == texture) SetTextureSheet(model, pivot, l, m, sheet);
}

// Both texts read back as the description.
const char* BaseModel::GetTextureSheets() { return GetTextureSheetsDescription(); }

void BaseModel::SetTextureSheets(const char* text) {
  m_sheets.SetLegacyText(text);
  UpdateWorldTransform();
}

const char* BaseModel::GetTextureSheetsDescription() {
  return m_sheets.GetTextureSheetsDescription(GetSheetModels()).CStr();
}

void BaseModel::SetTextureSheetsDescription(const char* text) {
  m_sheets.SetDescription(text);
  UpdateWorldTransform();
}

BaseModel* CastToBaseModel(Entity* entity) {
  // Before registration, and after UnregisterBaseModelType, s_type is null and no entity passes as
  // a BaseModel.
  if (!entity || !BaseModel::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(BaseModel::s_type) ? static_cast<BaseModel*>(entity) : nullptr;
}
