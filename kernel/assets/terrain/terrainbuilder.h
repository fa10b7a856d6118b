#pragma once
// Makes a terrain asset's sectors, buffers and layer ranges from a height
// and layer field: what the editor's terrain cooking leaves in an asset,
// for the sample data and the terrain's own fixtures (written through the
// kind's writer afterwards).
//
// Layers: each cell is drawn in the first layer pass by the lowest layer
// among its corners; every other layer at a corner draws it again in the
// second, blended pass, so a border between layers is one cell wide.
#include <cstdint>

#include "kernel/assets/terrain/terrainasset.h"

class TerrainShape {
public:
  virtual ~TerrainShape() {}
  virtual float GetHeight(float x, float z) const = 0;
  // The material layer index at a grid vertex.
  virtual int GetLayer(float x, float z) const = 0;
  // The grass and detail-mesh layer growing at a grid vertex (-1: none)
  // and the variation selector its cell uses for both.
  virtual int GetGrassLayer(float, float) const { return -1; }
  virtual int GetDetailLayer(float, float) const { return -1; }
  virtual int GetVariation(float, float) const { return 0; }
};

struct TerrainBuildLayout {
  float metersPerQuad;
  int quadsPerUserSector;
  int widthInUserSectors;
  int heightInUserSectors;
};

class TerrainBuilder {
public:
  // Replaces the terrain's contents; absent lists the user sectors (index
  // ix x Z + iz) left out. False when the device or memory fails.
  static bool Build(TerrainAsset& terrain, const TerrainBuildLayout& layout, const TerrainShape& shape,
                    const vec<int>& absent);
  // A material layer (texture name and sheet id), loaded as a read would.
  static void AddLayer(TerrainAsset& terrain, const char* textureName, uint64_t sheetId);
  static void AddOverlayMaterial(TerrainAsset& terrain, const char* textureName, uint64_t sheetId);
  static void AddGrassLayer(TerrainAsset& terrain, const char* name);
  static void AddDetailLayer(TerrainAsset& terrain, const char* name);
  // A patch over grid vertices (x0, z0)-(x1, z1), lift metres above the
  // surface, drawn with overlay material.
  static TerrainOverlayPatch* AddOverlayPatch(TerrainAsset& terrain, int x0, int z0, int x1, int z1,
                                              uint8_t material, float lift, const TerrainShape& shape);

private:
  static bool BuildRenderSector(TerrainRenderSector& sector, const Vector& origin, int quadsX, int quadsZ,
                                float spacing, const TerrainShape& shape);
};
