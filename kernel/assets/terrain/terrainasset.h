#pragma once
// The cooked form of a height-field terrain ("terrain"): a grid of quads
// metersPerQuad apart, centred on the asset's origin, cut into X x Z user
// sectors of N x N quads (terrainusersector.h), each cut into render
// sectors of at most 32 x 32 quads (terrainrendersector.h); the material
// layers, grass, detail-mesh and overlay references; overlay patches; and
// a 16-bit height texture for the ambient-occlusion colouring.
//
// Grid vertex (gx, gz) lies in user sector (gx div N, gz div N) except on
// a border between two sectors, where it is the lower sector's last column
// or row. Cell (ix, iz) is split along its (ix, iz)-(ix + 1, iz + 1)
// diagonal when ix + iz is even, along the other one when it is odd.
//
// Loaded from derived data only; the editor makes terrains.
#include <cstdint>

#include "kernel/assets/asset.h"
#include "kernel/assets/terrain/terrainusersector.h"
#include "libs/toolbox/aabb.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class DetailMeshAsset;
class GrassAsset;
class REGrass;
class RETerrain;
class Texture;
class TextureBuffer;
class TextureSheet;

// One grid vertex as the queries hand it out.
struct TerrainVertexSample {
  float height;
  uint16_t normal[3];
  uint16_t zDirection[3];
  uint16_t xDirection[3];
  uint32_t colour;
  uint8_t flag;

  TerrainVertexSample();
  void From(const TerrainVertex& vertex);
  Vector GetNormal() const;
};

struct TerrainOverlayPatch {
  TerrainOverlayPatch();
  ~TerrainOverlayPatch();
  TerrainOverlayPatch(const TerrainOverlayPatch&) = delete;
  TerrainOverlayPatch& operator=(const TerrainOverlayPatch&) = delete;

  int32_t x0, z0, x1, z1;
  uint8_t material;
  float value;
  bool flag;
  bool addressU, addressV;
  float floats[4];
  uint8_t moreValues[16];
  AABB bounds;
  float sphere[4];
  VertexBuffer* vertexBuffer;
  const LightConfiguration* lightConfiguration;
  float cameraDistance;
};

class TerrainAsset : public Asset {
public:
  static AssetType* s_type;
  static AssetType* Register();
  static void Unregister();
  static Asset* Create(void* memory, AssetType* type);
  // The derived version: the checksum of the texts of 16, the render-sector
  // version, the buffer version, 8 and 2.
  static int32_t ComputeVersion();

  explicit TerrainAsset(AssetType* type);
  // Waits for the particles' frame job first: particles read the terrain.
  ~TerrainAsset() override;

  // --- Asset.
  int32_t GetObjectMemorySize() const override;
  int32_t GetDataMemorySize() const override { return 0; }
  int32_t GetGfxMemorySize() const override;
  bool LoadMissing() override { return false; }
  bool LoadSource(StreamBuffer&) override { return false; }
  void SaveInfoFile(const char*) override {}
  int GetFileCount() const override { return 1; }
  void CollectFiles(vec<Str>& files) const override;
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) override;
  bool ReadDerived(StreamBuffer& stream) override;
  void CreateStreamDataHandle(void** handle) override;
  void ReadStreamData(StreamBuffer& stream, void* handle) override;
  void FinishStreamData(void** handle, StreamDataList* list) override;
  void ReleaseStreamData() override;
  void ActivateStreamData(StreamDataList*, void**) override {}

  // --- Grid queries.
  Vector GetGridOrigin() const;
  bool GridPointFromWorld(float x, float z, int* ix, int* iz) const;
  // User sector, render sector and local vertex of a grid vertex (cells:
  // of a quad); false when the user sector is absent or out of range.
  bool VertexAddress(int gx, int gz, bool cells, int* userSector, int* renderSector, int* localVertex) const;
  // The three samples of the triangle under (x, z) and their weights;
  // with staging the vertices come from the stream-data handle.
  bool GetSurface(float x, float z, TerrainVertexSample samples[3], float weights[3],
                  const void* staging = nullptr) const;
  bool GetSurfaceHeightAndNormal(float x, float z, float* height, Vector* normal) const;
  bool GetNearestVertex(const Vector& point, bool lock, TerrainVertexSample* out) const;
  void AddGrassContact(const Vector& point);
  void RemoveGrassContact(const Vector& point);
  void SetTextureTiling(int tiling);
  int GetTextureTiling() const { return m_textureTiling; }
  AABB GetBounds() const;
  void LockAllVertexBuffers();
  void UnlockAllVertexBuffers();

  // --- Layers and overlays.
  int GetLayerCount() const { return m_layerTextures.Count(); }
  int GetOverlayMaterialCount() const { return m_overlayTextures.Count(); }
  TextureSheet* GetLayerSheet(int index) const;
  TextureSheet* GetOverlaySheet(int index) const;
  Texture* GetLayerTexture(int index) const;
  Texture* GetOverlayTexture(int index) const;
  uint64_t GetLayerSheetId(int index) const { return m_layerSheetIds[index]; }
  uint64_t GetOverlaySheetId(int index) const { return m_overlaySheetIds[index]; }
  // The grass and detail-mesh layers are kept by name: those asset kinds
  // are not loaded by this build.
  int GetGrassLayerCount() const { return m_grassNames.Count(); }
  int GetDetailLayerCount() const { return m_detailNames.Count(); }
  const char* GetGrassLayerName(int index) const { return m_grassNames[index].CStr(); }
  const char* GetDetailLayerName(int index) const { return m_detailNames[index].CStr(); }
  // The layers' assets (null where the kind is not registered or the
  // name finds none).
  GrassAsset* GetGrassAsset(int index) const;
  DetailMeshAsset* GetDetailAsset(int index) const;
  int GetOverlayPatchCount() const { return m_patches.Count(); }
  TerrainOverlayPatch* GetOverlayPatch(int index) const { return m_patches[index]; }
  TerrainOverlayPatch* FindOverlayPatch(float x, float z) const;

  // --- User sectors.
  int GetUserSectorCount() const { return m_userSectors.Count(); }
  TerrainUserSector* GetUserSector(int index) const {
    return index >= 0 && index < m_userSectors.Count() ? m_userSectors[index] : nullptr;
  }
  int GetPresentUserSectorCount() const;
  float GetMetersPerQuad() const { return m_metersPerQuad; }
  int GetQuadsPerUserSector() const { return m_quadsPerUserSector; }
  int GetWidthInUserSectors() const { return m_widthInUserSectors; }
  int GetHeightInUserSectors() const { return m_heightInUserSectors; }
  TextureBuffer* GetHeightTexture() const { return m_heightTexture; }
  bool IsHeightTextureValid() const { return m_heightTextureValid; }

  // --- Culling, rays and drawing over the visible render sectors.
  void CullByCamera(const Frustum& frustum, TerrainRenderOutput& out) const;
  void CullByPlanes(const PlaneList& planes, vec<TerrainVisibleEntry>* out, AABB* accumulated) const;
  void CastRay(RayCast& query);
  void GatherRayTriangles(vec<Vector>& out, const Vector& origin, const Vector& direction) const;
  void DrawShadowCasters(const vec<TerrainVisibleEntry>& entries) const;
  void DrawDeferred(RETerrain& effect, const TerrainRenderOutput& visible) const;
  bool NeedsPlaneReflection() const;
  // Grass and detail meshes of the visible sectors near the effect's view.
  void DrawGrass(REGrass& effect, const vec<TerrainVisibleEntry>& entries) const;
  void DrawDetailMeshes(REGrass& effect, const vec<TerrainVisibleEntry>& entries) const;
  TerrainRenderSector* GetRenderSector(const TerrainVisibleEntry& entry) const;
  // What the last camera culling of this frame found (the scene graph's
  // render hooks gather into it and draw from it).
  TerrainRenderOutput& GetFrameVisible() { return m_frameVisible; }
  // The material of the query's last hit: the overlay texture there, else
  // the layer texture of the nearest vertex; the hit's height becomes 0.
  void SetHitMaterial(RayCast& query) const;

private:
  friend class TerrainBuilder;

  bool ReadLayerList(StreamBuffer& stream, vec<Texture*>& textures, vec<uint64_t>& ids, vec<Str>& names);
  void ReleaseReferences();
  bool ReadOverlayPatch(StreamBuffer& stream);
  void CreateHeightTexture();
  void FillHeightTexture(const void* staging);
  void DeleteContents();
  bool ReadSample(int gx, int gz, const void* staging, TerrainVertexSample* out) const;
  void DrawLayerPass(RETerrain& effect, const TerrainRenderOutput& visible, bool second) const;
  void DrawOverlayPass(RETerrain& effect, const TerrainRenderOutput& visible) const;
  void ChangeGrassContact(const Vector& point, bool raise);
  // Loads and holds the grass and detail assets the layer names give.
  void AcquireDecorationLayers();

  int32_t m_textureTiling;
  float m_metersPerQuad;
  float m_inverseSpacing;
  int32_t m_quadsPerUserSector;
  int32_t m_widthInUserSectors;
  int32_t m_heightInUserSectors;
  vec<TerrainUserSector*> m_userSectors;
  vec<TerrainOverlayPatch*> m_patches;
  // Acquired references (null for an empty name).
  vec<Texture*> m_layerTextures;
  vec<uint64_t> m_layerSheetIds;
  vec<Texture*> m_overlayTextures;
  vec<uint64_t> m_overlaySheetIds;
  // The names the references were read by; written back as they came.
  vec<Str> m_layerNames;
  vec<Str> m_grassNames;
  vec<Str> m_detailNames;
  vec<Str> m_overlayNames;
  vec<Asset*> m_grassAssets;
  vec<Asset*> m_detailAssets;
  TextureBuffer* m_heightTexture;
  bool m_heightTextureValid;
  TerrainRenderOutput m_frameVisible;
};

TerrainAsset* CastToTerrainAsset(Entity* entity);

// Installs the terrain assets as the scene graph's SceneTerrains.
void InstallSceneTerrains();
void RemoveSceneTerrains();
