#pragma once
// A node that shows one or more model resources: entry 0 is the main
// model, further entries auxiliary ones. Holds the render settings all its
// meshes share (opacity, ambient occlusion, level-of-detail factor and
// override) and the per-mesh texture-sheet choices.
#include <cstdint>

#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/texturesheetmap.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class ModelRes;
class Texture;

class BaseModel : public CollisionNode {
public:
  static EntityType* s_type;
  static constexpr int kModelListCategory = 70;
  static constexpr float kMinLodFactor = 0.001f;

  explicit BaseModel(EntityType* type);
  ~BaseModel() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(BaseModel)); }
  void UpdateWorldBounds() override;
  float GetMaxViewDistance() const override;
  bool CastsShadow() const override;

  // Replaces entry 0 (appends it to an empty list) with the resource of
  // that name when AcceptsModelRes takes it; clears the sheets description
  // and empties the sheet map.
  virtual void SetModelResByName(const char* name);
  // One entry per name (one empty entry for none); the sheet texts stay.
  virtual void SetModelResList(const char* const* names, int count);
  virtual void UpdateModelBounds() {}
  virtual bool AcceptsModelRes(ModelRes*) const { return true; }
  virtual void RebuildRenderInstances() {}

  int GetNumModelRes() const { return m_models.Count(); }
  // Null for an empty entry or an index outside the list.
  ModelRes* GetModelRes(int index) const;
  const char* GetModelResName() const;
  const char* GetModelName(int index) const;
  SheetModels GetSheetModels() const { return SheetModels{m_models.Data(), m_models.Count()}; }

  float GetOpacity() const { return m_opacity; }
  void SetOpacity(float opacity);
  float GetTerrainAOGradient() const { return m_terrainAOGradient; }
  void SetTerrainAOGradient(float gradient);
  bool GetUseConstantAmbient() const { return m_useConstantAO != 0; }
  void SetUseConstantAmbient(bool on);
  float GetGeometryLodFactor() const { return m_geometryLodFactor; }
  void SetGeometryLodFactor(float factor);
  int32_t GetGeometryLodOverride() const { return m_geometryLodOverride; }
  void SetGeometryLodOverride(int32_t level) { m_geometryLodOverride = level; }
  // 57312 with an override, 0 without a resource in entry 0, else the
  // resource's view range plus half its bounds' diagonal.
  float GetBaseViewDistance() const;

  // Texture-sheet overrides.
  Entity* GetTextureSheet(int model, int pivot, int lod, int mesh) const;
  // False (nothing changed) for a mesh the node's resources lack.
  bool SetTextureSheet(int model, int pivot, int lod, int mesh, Entity* sheet);
  void SetTextureSheetForTexture(int model, int pivot, Texture* texture, Entity* sheet);
  const char* GetTextureSheets();
  void SetTextureSheets(const char* text);
  const char* GetTextureSheetsDescription();
  void SetTextureSheetsDescription(const char* text);
  TextureSheetMap& GetSheetMap() { return m_sheets; }

private:
  void ReleaseModels();

  vec<ModelRes*> m_models;
  vec<char*> m_modelNames;
  TextureSheetMap m_sheets;
  float m_opacity;
  float m_terrainAOGradient;
  uint8_t m_useConstantAO;
  float m_geometryLodFactor;
  int32_t m_geometryLodOverride;
};

BaseModel* CastToBaseModel(Entity* entity);
EntityType* RegisterBaseModelType();
void UnregisterBaseModelType();
