// The registered script type "BaseModel".
#include "kernel/scenegraph/basemodel.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "libs/toolbox/logsink.h"

namespace {

// A cast from void* checks and adjusts nothing, so the pointer handed to the thunks and message
// handlers must be the address of the BaseModel itself.
BaseModel* AsBaseModel(void* object) { return static_cast<BaseModel*>(object); }

const char* GetModelResNameThunk(void* m) { return AsBaseModel(m)->GetModelResName(); }
// SetModelResByName does not refresh the transform itself, so a write through the property does it
// afterwards. This also happens when the node refused the model.
void SetModelResByNameThunk(void* m, const char* name) {
  AsBaseModel(m)->SetModelResByName(name);
  AsBaseModel(m)->UpdateWorldTransform();
}
ListStorage* GetModelNamesThunk(void* m) { return AsBaseModel(m)->GetModelNamesAsProperty(); }
void SetModelNamesThunk(void* m, ListStorage* names) { AsBaseModel(m)->SetModelNamesAsProperty(names); }
float GetOpacityThunk(void* m) { return AsBaseModel(m)->GetOpacity(); }
void SetOpacityThunk(void* m, float v) { AsBaseModel(m)->SetOpacity(v); }
uint8_t GetUseConstantAOThunk(void* m) { return AsBaseModel(m)->GetUseConstantAmbient() ? 1 : 0; }
// Any byte other than 0 switches the setting on; the getter gives back exactly 1 or 0.
void SetUseConstantAOThunk(void* m, uint8_t v) { AsBaseModel(m)->SetUseConstantAmbient(v != 0); }
float GetTerrainAOGradientThunk(void* m) { return AsBaseModel(m)->GetTerrainAOGradient(); }
void SetTerrainAOGradientThunk(void* m, float v) { AsBaseModel(m)->SetTerrainAOGradient(v); }
float GetLodFactorThunk(void* m) { return AsBaseModel(m)->GetGeometryLodFactor(); }
void SetLodFactorThunk(void* m, float v) { AsBaseModel(m)->SetGeometryLodFactor(v); }
// The integer property carries unsigned values, so the "no override" level -1 travels as
// 4294967295 and the setter's cast turns it back into -1.
uint32_t GetLodOverrideThunk(void* m) { return static_cast<uint32_t>(AsBaseModel(m)->GetGeometryLodOverride()); }
void SetLodOverrideThunk(void* m, uint32_t v) { AsBaseModel(m)->SetGeometryLodOverride(static_cast<int32_t>(v)); }
const char* GetTextureSheetsThunk(void* m) { return AsBaseModel(m)->GetTextureSheets(); }
void SetTextureSheetsThunk(void* m, const char* text) { AsBaseModel(m)->SetTextureSheets(text); }
const char* GetDescriptionThunk(void* m) { return AsBaseModel(m)->GetTextureSheetsDescription(); }
void SetDescriptionThunk(void* m, const char* text) { AsBaseModel(m)->SetTextureSheetsDescription(text); }

// The texture and sheet classes come with the asset system: asked by name,
// once per change of the registered types.
bool IsOfSheetArgumentType(Entity* entity, EntityTypeByName& lookup) {
  // The type is asked for on every call, not kept, because the registered types can change. A null
  // entity, an entity without a type and a type that is not found all count as no match.
  EntityType* type = lookup.Get();
  return entity && type && entity->GetType() && entity->GetType()->IsOfType(type);
}
bool IsTextureEntity(Entity* entity) {
  // Static, so that the lookup object lives on between calls and can reuse its answer.
  static EntityTypeByName s_type("Texture");
  return IsOfSheetArgumentType(entity, s_type);
}
bool IsTextureSheetEntity(Entity* entity) {
  static EntityTypeByName s_type("TextureSheet");
  return IsOfSheetArgumentType(entity, s_type);
}

// Shows the cell layout of the handlers: one that returns a value writes it to a[0] and finds its
// arguments from a[1] on, while one without a result finds its first argument in a[0].
void GetNumModelResMSG(void* m, ValueCell* a) { SetCellInt(a, AsBaseModel(m)->GetNumModelRes()); }
// The resource entity of an entry; null for an index outside the list.
void GetModelResMSG(void* m, ValueCell* a) { SetCellPointer(a, AsBaseModel(m)->GetModelRes(GetCellInt(a + 1))); }
// The form without an index means the main model, entry 0.
void GetModelResOldMSG(void* m, ValueCell* a) { SetCellPointer(a, AsBaseModel(m)->GetModelRes(0)); }

// The sheet messages, with (model) or without (model 0) the model index.
void SetSheetForTexture(BaseModel* self, int model, const ValueCell* a) {
  // Here a points at the pivot index, past any model index: a[0] is the pivot, a[1] the texture
  // and a[2] the sheet.
  Entity* texture = static_cast<Entity*>(GetCellPointer(a + 1));
  Entity* sheet = static_cast<Entity*>(GetCellPointer(a + 2));
  // Both entities are checked before the casts and calls below rely on them. A null sheet fails
  // too, so this message cannot be used to take a sheet choice away.
  if (!IsTextureEntity(texture) || !IsTextureSheetEntity(sheet)) {
    FormLogLine(
        "[BaseModel] Call to SetTextureSheet on BaseModel should have a texture entity as the second parameter and a "
        "texture sheet entity as the third parameter.\n");
    return;
  }
  // A texture asset is an entity; its handle is the entity itself.
  self->SetTextureSheetForTexture(model, GetCellInt(a), reinterpret_cast<Texture*>(texture), sheet);
}
void SetSheetForMesh(BaseModel* self, int model, const ValueCell* a) {
  // The cells from a on are pivot, level of detail, mesh and sheet, the model index having been
  // taken off by the caller.
  Entity* sheet = static_cast<Entity*>(GetCellPointer(a + 3));
  if (!IsTextureSheetEntity(sheet)) {
    FormLogLine("[BaseModel] Call to SetTextureSheet on BaseModel should have a texture entity as the fourth parameter.\n");
    return;
  }
  self->SetTextureSheet(model, GetCellInt(a), GetCellInt(a + 1), GetCellInt(a + 2), sheet);
}

// For SetTextureSheet(1, 2, texture, sheet) the model 1 is read from a[0] and the helper gets a +
// 1, so it sees pivot 2 as its first cell. The old form has no model cell and passes a unshifted
// with model 0.
void SetTextureSheetPivotTexMSG(void* m, ValueCell* a) { SetSheetForTexture(AsBaseModel(m), GetCellInt(a), a + 1); }
void SetTextureSheetPivotTexOldMSG(void* m, ValueCell* a) { SetSheetForTexture(AsBaseModel(m), 0, a); }
void GetTextureSheetPivotLodMeshMSG(void* m, ValueCell* a) {
  SetCellPointer(a, AsBaseModel(m)->GetTextureSheet(GetCellInt(a + 1), GetCellInt(a + 2), GetCellInt(a + 3), GetCellInt(a + 4)));
}
// Without a model argument the other indices move down one cell: the pivot is in a[1] here, but in
// a[2] in the form above.
void GetTextureSheetPivotLodMeshOldMSG(void* m, ValueCell* a) {
  SetCellPointer(a, AsBaseModel(m)->GetTextureSheet(0, GetCellInt(a + 1), GetCellInt(a + 2), GetCellInt(a + 3)));
}
void SetTextureSheetPivotLodMeshMSG(void* m, ValueCell* a) { SetSheetForMesh(AsBaseModel(m), GetCellInt(a), a + 1); }
void SetTextureSheetPivotLodMeshOldMSG(void* m, ValueCell* a) { SetSheetForMesh(AsBaseModel(m), 0, a); }

Entity* BaseModelFactory(int, EntityType* type) { return new BaseModel(type); }

}  // namespace

// Can be called repeatedly: later calls return the type made by the first. The parent type is
// registered on the way, so callers need not do that beforehand.
EntityType* RegisterBaseModelType() {
  if (BaseModel::s_type) return BaseModel::s_type;
  EntityType* type = new EntityType("BaseModel", RegisterCollisionNodeType());
  BaseModel::s_type = type;
  type->SetFactory(BaseModelFactory);
  if (PropertyDescriptor* d = type->AddStringProperty("modelRes", GetModelResNameThunk, "BaseModel::GetModelResName",
                                                      SetModelResByNameThunk, "BaseModel::SetModelResByName",
                                                      "control=resource|type=*.model", "const char*"))
    d->SetDeprecated("The modelRes property is nolonger used, use the model list instead");
  // When the list type cannot be resolved, only this property is left out; the rest of the type is
  // still registered.
  if (DataType* names = ResolveDataType("list(string)"))
    type->AddPropertyOfType(names, "modelNames", MakeAccessor(GetModelNamesThunk),
                            "BaseModel::GetModelNamesAsProperty", MakeAccessor(SetModelNamesThunk),
                            "BaseModel::SetModelNamesAsProperty",
                            "control=list|inner=(control=resource|type=*.model)", "list(string)");
  // The slider range matches the clamp in SetOpacity, which also covers values written by scripts.
  type->AddNumberProperty("opacity", GetOpacityThunk, "BaseModel::GetOpacity", SetOpacityThunk,
                          "BaseModel::SetOpacity", "control=slider|min=0.0|max=1.0", "float");
  type->AddTruthProperty("useConstantAO", GetUseConstantAOThunk, "BaseModel::GetUseConstantAmbient",
                         SetUseConstantAOThunk, "BaseModel::SetUseConstantAmbient", "control=truth", "bool");
  type->AddNumberProperty("terrainAOGradient", GetTerrainAOGradientThunk, "BaseModel::GetTerrainAOGradient",
                          SetTerrainAOGradientThunk, "BaseModel::SetTerrainAOGradient", "control=slider|min=0|max=10",
                          "float");
  // The slider reaches 0, but SetGeometryLodFactor raises that to 0.001, so the property then
  // reads back as 0.001.
  type->AddNumberProperty("geometryLodFactor", GetLodFactorThunk, "BaseModel::GetGeometryLodFactor",
                          SetLodFactorThunk, "BaseModel::SetGeometryLodFactor", "control=slider|min=0|max=5", "float");
  // The item value -1 must stay the one GetBaseViewDistance tests for; with any other level the
  // base view distance becomes the fixed maximum.
  type->AddIntegerProperty("geometryLodOverride", GetLodOverrideThunk, "BaseModel::GetGeometryLodOverride",
                           SetLodOverrideThunk, "BaseModel::SetGeometryLodOverride",
                           "control=dropdown|items=Don't override:-1,Force level 0:0,Force level 1:1,Force level "
                           "2:2,Force level 3:3,Force level 4:4,",
                           "int");
  // Reading gives the same text as textureSheetsDescription. Only writing differs: it takes the
  // text in the legacy form.
  if (PropertyDescriptor* d = type->AddStringProperty("textureSheets", GetTextureSheetsThunk,
                                                      "BaseModel::GetTextureSheets", SetTextureSheetsThunk,
                                                      "BaseModel::SetTextureSheets", "", "const char*")) {
    d->SetDeprecated("Texture sheet string has been updated, use texturesheetsdescription instead");
    // Changes two things in the flags and keeps the other bits, including whatever SetDeprecated
    // has set.
    d->m_flags = (d->m_flags | 0x8u) & ~static_cast<uint32_t>(PropertyDescriptor::FLAG_NEW);
  }
  type->AddStringProperty("textureSheetsDescription", GetDescriptionThunk, "BaseModel::GetTextureSheetsDescription",
                          SetDescriptionThunk, "BaseModel::SetTextureSheetsDescription", "", "const char*");
  // The signature must agree with the cells its function reads: argument order, and a result type
  // after the last colon when a[0] receives a value.
  struct Handler {
    const char* signature;
    MessageHandlerFunction function;
    const char* name;
  };
  // Several entries share a script name and differ only in their arguments. Two SetTextureSheet
  // forms take four, and the third tells them apart: a texture entity in one, a mesh index in the
  // other.
  static const Handler kHandlers[] = {
      {"GetNumModelRes:integer", GetNumModelResMSG, "BaseModel::GetNumModelResMSG"},
      {"GetModelRes(index:integer):entity", GetModelResMSG, "BaseModel::GetModelResMSG"},
      {"GetModelRes:entity", GetModelResOldMSG, "BaseModel::GetModelResOldMSG"},
      {"SetTextureSheet(model:integer, pivotIdx:integer,texture:entity,sheet:entity)", SetTextureSheetPivotTexMSG,
       "BaseModel::SetTextureSheetPivotTexMSG"},
      {"GetTextureSheet(model:integer, pivotIdx:integer,lodIdx:integer,meshIdx:integer):entity",
       GetTextureSheetPivotLodMeshMSG, "BaseModel::GetTextureSheetPivotLodMeshMSG"},
      {"SetTextureSheet(model:integer, pivotIdx:integer,lodIdx:integer,meshIdx:integer,sheet:entity)",
       SetTextureSheetPivotLodMeshMSG, "BaseModel::SetTextureSheetPivotLodMeshMSG"},
      {"SetTextureSheet(pivotIdx:integer,texture:entity,sheet:entity)", SetTextureSheetPivotTexOldMSG,
       "BaseModel::SetTextureSheetPivotTexOldMSG"},
      {"GetTextureSheet(pivotIdx:integer,lodIdx:integer,meshIdx:integer):entity", GetTextureSheetPivotLodMeshOldMSG,
       "BaseModel::GetTextureSheetPivotLodMeshOldMSG"},
      {"SetTextureSheet(pivotIdx:integer,lodIdx:integer,meshIdx:integer,sheet:entity)",
       SetTextureSheetPivotLodMeshOldMSG, "BaseModel::SetTextureSheetPivotLodMeshOldMSG"},
  };
  for (const Handler& h : kHandlers) type->AddMessageHandler(h.signature, h.function, nullptr, h.name);
  // Comes last, once the factory, properties and message handlers have all been added.
  type->Finalize();
  return type;
}

// Clearing the pointer lets RegisterBaseModelType build the type anew and makes CastToBaseModel
// return null. Without a registered type this does nothing, as deleting null is allowed. The
// parent type stays registered.
void UnregisterBaseModelType() {
  delete BaseModel::s_type;
  BaseModel::s_type = nullptr;
}
