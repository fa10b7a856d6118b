#include "kernel/scenegraph/basemodel.h"

#include "kernel/scenegraph/bodyservices.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/subpivot.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/strutils.h"

EntityType* BaseModel::s_type = nullptr;

BaseModel::BaseModel(EntityType* type)
    : CollisionNode(type),
      m_models(kModelListCategory, ALLOCATOR_DEFAULT),
      m_modelNames(kModelListCategory, ALLOCATOR_DEFRAGMENTING),
      m_opacity(1.0f),
      m_terrainAOGradient(1.0f),
      m_useConstantAO(0),
      m_geometryLodFactor(1.0f),
      m_geometryLodOverride(-1) {
  m_models.PushBack(nullptr);
  AppendModelName(nullptr);
}

namespace {

// Sub-pivots below a model that is going away must not call back into it
// while the pivot part re-parents them.
void DetachSubPivotsOf(BaseModel* model, Node* node) {
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
    SubPivot* subPivot = CastToSubPivot(child);
    if (subPivot && subPivot->GetOwner() == model) subPivot->DetachOwner();
    DetachSubPivotsOf(model, child);
  }
}

}  // namespace

BaseModel::~BaseModel() {
  DetachSubPivotsOf(this, this);
  ReleaseModels();
}

void BaseModel::ReleaseModels() {
  SceneModelResources* resources = GetSceneModelResources();
  for (int i = 0; i < m_models.Count(); ++i)
    if (m_models[i] && resources) resources->Release(m_models[i], this);
  for (int i = 0; i < m_modelNames.Count(); ++i) FreeMem(GetCellText(m_modelNames.Data() + i));
  m_models.Clear();
  m_modelNames.Clear();
}

bool BaseModel::AppendModelName(char* name) {
  const int n = m_modelNames.Count();
  if (!m_modelNames.InsertGap(n, 1)) return false;
  SetCellText(m_modelNames.Data() + n, name);
  return true;
}

void BaseModel::CollectPropertyInstances(vec<ValueCell*>& list) {
  CollisionNode::CollectPropertyInstances(list);
  const int id = GetPropertyId("movementType");
  ValueCell* instance = id != -1 ? FindPropertyInstance(id, this, list) : nullptr;
  if (!instance) return;
  SceneBodyPhysics* bodies = GetSceneBodyPhysics();
  ModelRes* model = GetModelRes(0);
  const bool moving = model && bodies && bodies->AllowsDynamic(model);
  PropertyInstance(instance).SetItems(moving ? "STATIC:0,KINEMATIC:1,DYNAMIC:2" : "STATIC:0");
}

// A model resource is an asset entity; its handle is the entity itself.
bool BaseModel::IsModelResOfList(const Entity* asset) const {
  for (int i = 0; i < m_models.Count(); ++i)
    if (asset && static_cast<const void*>(m_models[i]) == static_cast<const void*>(asset)) return true;
  return false;
}

void BaseModel::OnUsedAssetLoaded(Entity* asset) {
  CollisionNode::OnUsedAssetLoaded(asset);
  if (IsModelResOfList(asset)) RebuildRenderInstances();
}

void BaseModel::OnUsedAssetUnloaded(Entity* asset) {
  CollisionNode::OnUsedAssetUnloaded(asset);
  if (IsModelResOfList(asset)) RebuildRenderInstances();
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
  return index >= 0 && index < m_modelNames.Count() ? GetCellText(m_modelNames.Data() + index) : nullptr;
}

void BaseModel::SetModelResByName(const char* name) {
  SceneModelResources* resources = GetSceneModelResources();
  ModelRes* model = resources && name && name[0] ? resources->Acquire(name, this) : nullptr;
  if (model && !AcceptsModelRes(model)) {
    resources->Release(model, this);
    return;
  }
  char* copy = name && name[0] ? StrDup(name, kModelListCategory, ALLOCATOR_DEFAULT) : nullptr;
  if (m_models.Count() == 0) {
    if (!m_models.PushBack(model) || !AppendModelName(copy)) {
      FormLogLine("[BaseModel] No memory for a model entry.\n");
      if (model) resources->Release(model, this);
      FreeMem(copy);
      m_models.Clear();
      return;
    }
  } else {
    if (m_models[0] && resources) resources->Release(m_models[0], this);
    FreeMem(GetCellText(m_modelNames.Data()));
    m_models[0] = model;
    SetCellText(m_modelNames.Data(), copy);
  }
  m_sheets.SetDescription("");
}

void BaseModel::SetModelResList(const char* const* names, int count) {
  SceneModelResources* resources = GetSceneModelResources();
  ReleaseModels();
  if (count <= 0) {
    m_models.PushBack(nullptr);
    AppendModelName(nullptr);
    return;
  }
  for (int i = 0; i < count; ++i) {
    const char* name = names[i] ? names[i] : "";
    ModelRes* model = resources && name[0] ? resources->Acquire(name, this) : nullptr;
    char* copy = StrDup(name, kModelListCategory, ALLOCATOR_DEFAULT);
    if (!m_models.PushBack(model)) {
      FormLogLine("[BaseModel] No memory for model entry %d.\n", i);
      if (model) resources->Release(model, this);
      FreeMem(copy);
      break;
    }
    if (!AppendModelName(copy)) {
      FormLogLine("[BaseModel] No memory for model entry %d.\n", i);
      FreeMem(copy);
      if (model) resources->Release(model, this);
      m_models.Resize(m_models.Count() - 1);
      break;
    }
  }
}

// The names are copied out first: the list given may be this node's own.
void BaseModel::SetModelNamesAsProperty(const ListStorage* names) {
  const int count = names ? names->Count() : 0;
  vec<Str> copies;
  vec<const char*> pointers;
  if (!copies.Reserve(count) || !pointers.Reserve(count)) {
    FormLogLine("[BaseModel] No memory for %d model names.\n", count);
    return;
  }
  for (int i = 0; i < count; ++i) {
    const char* name = GetCellText(names->Data() + i);
    copies.PushBack(Str(name ? name : ""));
  }
  for (int i = 0; i < count; ++i) pointers.PushBack(copies[i].CStr());
  SetModelResList(pointers.Data(), count);
  UpdateWorldTransform();
}

float BaseModel::GetScaledLodDistance(const Vector& camera, float scale) const {
  const AABB& box = GetWorldBounds();
  const float surface = (camera - box.GetCenter().GetVector()).Length() - 0.5f * box.GetDiagonalLength();
  return scale * m_geometryLodFactor * (surface > 0.0f ? surface : 0.0f);
}

void BaseModel::SelectLods(const Vector& camera, float scale, int pass, int* primary, int* secondary,
                           float* blend) const {
  *primary = -1;
  *secondary = -1;
  *blend = 1.0f;
  SceneModelResources* resources = GetSceneModelResources();
  ModelRes* model = GetModelRes(0);
  if (!model || !resources) return;
  if (m_geometryLodOverride != -1) {
    *primary = m_geometryLodOverride;
    return;
  }
  resources->ChooseLods(model, GetScaledLodDistance(camera, scale), pass, primary, secondary, blend);
}

int BaseModel::SelectLod(const Vector& camera, float scale, int pass) const {
  int primary = -1;
  int secondary = -1;
  float blend = 1.0f;
  SelectLods(camera, scale, pass, &primary, &secondary, &blend);
  return primary;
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
  m_geometryLodFactor = factor > kMinLodFactor ? factor : kMinLodFactor;
  UpdateSpatialTreeEntry();
}

float BaseModel::GetBaseViewDistance() const {
  if (m_geometryLodOverride != -1) return kMaxClampedViewDistance;
  SceneModelResources* resources = GetSceneModelResources();
  ModelRes* model = GetModelRes(0);
  if (!model || !resources) return 0.0f;
  return resources->GetLodRangeEnd(model) + 0.5f * resources->GetBounds(model).GetDiagonalLength();
}

float BaseModel::GetMaxViewDistance() const { return GetBaseViewDistance() / m_geometryLodFactor; }

bool BaseModel::CastsShadow() const {
  RenderInstanceSet* set = GetRenderInstances();
  return m_castShadow && set && set->GetShadowCount() > 0;
}

void BaseModel::UpdateWorldBounds() {
  CollisionNode::UpdateWorldBounds();
  if (m_models.Count() == 0) return;
  m_sheets.RebuildSheetMap(GetSheetModels());
  UpdateModelBounds();
}

Entity* BaseModel::GetTextureSheet(int model, int pivot, int lod, int mesh) const {
  return m_sheets.GetTextureSheet(model, pivot, lod, mesh);
}

bool BaseModel::SetTextureSheet(int model, int pivot, int lod, int mesh, Entity* sheet) {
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
  if (!entity || !BaseModel::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(BaseModel::s_type) ? static_cast<BaseModel*>(entity) : nullptr;
}
