#pragma once
// A terrain asset placed in the scene: its layout values as properties, the
// statistics texts derived from them, surface height and normal queries.
// Every terrain node is in the list TerrainNode::GetAll gives, in order of
// construction. All asset operations wait until the asset is loaded.
#include <cstdint>

#include "kernel/scenegraph/collisionnode.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class PlaneList;
class RayCast;
class TerrainAsset;
class TerrainColoringAsset;
class TerrainRenderEffect;
class TerrainRenderOutput;
class TerrainSector;
struct Frustum;

class TerrainNode : public CollisionNode {
public:
  static EntityType* s_type;

  explicit TerrainNode(EntityType* type);
  ~TerrainNode() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(TerrainNode)); }
  bool WantsUpdate() const override { return true; }
  bool UpdatesWhenStopped() const override { return true; }
  bool IsCullable() const override { return false; }
  // The sector submission the node installs as its render-instance set
  // holds no instances of the node's own: no view distance.
  float GetMaxViewDistance() const override { return 0.0f; }
  // The collision node's list without the physics and terrain-following
  // keys.
  void CollectPropertyInstances(vec<ValueCell*>& list) override;
  void UpdateWorldBounds() override;
  void OnTransformChanged(uint32_t flags) override;

  static const vec<TerrainNode*>& GetAll();

  const char* GetTerrainAssetName() const;
  void SetTerrainAssetName(const char* name);
  const char* GetTerrainColoringAssetName() const;
  void SetTerrainColoringAssetName(const char* name);
  float GetMetersPerQuad() const { return m_metersPerQuad; }
  void SetMetersPerQuad(float metres);
  int32_t GetUserSectorQuadLength() const { return m_quadsPerUserSector; }
  // Rounded to the nearest multiple of 32 within [32, 128].
  void SetUserSectorQuadLength(int32_t quads);
  int32_t GetTerrainWidth() const { return m_widthInUserSectors; }
  void SetTerrainWidth(int32_t sectors);
  int32_t GetTerrainHeight() const { return m_heightInUserSectors; }
  void SetTerrainHeight(int32_t sectors);
  int32_t GetTextureTiling() const { return m_textureTiling; }
  void SetTextureTiling(int32_t tiling);
  bool GetCastShadows() const { return m_castShadows; }
  void SetCastShadows(bool on) { m_castShadows = on; }
  bool GetVisualizeUserSectors() const { return m_visualizeUserSectors; }
  void SetVisualizeUserSectors(bool on) { m_visualizeUserSectors = on; }

  const char* GetTerrainHeightStr() const { return m_heightText.CStr(); }
  const char* GetTerrainWidthStr() const { return m_widthText.CStr(); }
  const char* GetTerrainAreaStr() const { return m_areaText.CStr(); }
  const char* GetTerrainNumVertsStr() const { return m_verticesText.CStr(); }
  void RecomputeTexts();

  // The surface at the local position's x and z; false without a loaded
  // asset or where it has no surface.
  bool GetSurface(const Vector& at, float* height, Vector* normal) const;
  // 0 and the zero vector without a loaded asset or where it has no surface.
  float GetSurfaceHeight(const Vector& at) const;
  Vector GetSurfaceNormal(const Vector& at) const;

  // Render hooks of the render algorithms and effects; each does nothing
  // unless the asset is loaded.
  // Queries that reach the node (the spatial tree, local ray casts) test the
  // asset's sectors when the query's node filter accepts the node.
  void SubmitSectors(RayCast& query);
  // The asset's visible user sectors, unless the frustum has the node's
  // world box outside.
  void CollectVisibleSectors(const Frustum& frustum, vec<TerrainSector*>& out) const;
  void CollectSectorsByPlanes(const PlaneList& planes, vec<TerrainSector*>& first,
                              vec<TerrainSector*>& second) const;
  // The world box of a sector the collections handed out (empty without a
  // loaded asset).
  AABB GetSectorBounds(TerrainSector* sector) const;
  void CollectRenderSectors(const vec<TerrainSector*>& sectors, TerrainRenderOutput* output) const;
  void RenderShadowMap(TerrainRenderEffect* effect, const vec<TerrainSector*>& sectors) const;
  void RenderDeferredTerrain(TerrainRenderEffect* effect, const vec<TerrainSector*>& sectors);
  void RenderGrass(TerrainRenderEffect* effect, const vec<TerrainSector*>& sectors);
  void RenderGrassSecondPass(TerrainRenderEffect* effect, const vec<TerrainSector*>& sectors);

  TerrainAsset* GetTerrainAsset() const { return m_terrainAsset; }
  TerrainColoringAsset* GetTerrainColoringAsset() const { return m_coloringAsset; }
  bool IsAssetLoaded() const;

private:
  // A kind-0 actor in the body with the asset's height-field shapes.
  void CreateHeightFieldActor(SceneCollisionPhysics* physics, Entity* body);
  void RecomputeLengthTexts();
  void RecomputeVerticesText();
  void ReleaseAssets();

  float m_metersPerQuad;
  int32_t m_quadsPerUserSector;
  int32_t m_widthInUserSectors;
  int32_t m_heightInUserSectors;
  int32_t m_textureTiling;
  bool m_castShadows;
  TerrainAsset* m_terrainAsset;
  TerrainColoringAsset* m_coloringAsset;
  bool m_visualizeUserSectors;
  Str m_heightText;
  Str m_widthText;
  Str m_areaText;
  Str m_verticesText;
};

// The node when its type is "TerrainNode" or derives from it, else null.
TerrainNode* CastToTerrainNode(Entity* entity);

EntityType* RegisterTerrainNodeType();
void UnregisterTerrainNodeType();
