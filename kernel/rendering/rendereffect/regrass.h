#pragma once
// The base of the grass and detail-mesh effects (entries 18 to 21). The
// terrain asset selects the visible cells and issues the draws; the effect
// holds the shaders, the render states and every constant that does not
// change from cell to cell. Per grass asset SetGrassAsset, per detail asset
// SetDetailMeshAsset; per render sector SetSectorLights, then per cell
// SetCellConstants, UseCollisionShader or UseStandardShader when the
// cell's collision flag changes, one draw; after the sector
// InvalidateCellConstants.
//
// Vertex registers: c40-c43 the four corner colours, c44-c47 the corner
// normals with the corner heights in w, c48 the cell's position, c49 the
// distance fade (a, 4) pairs for the full and the reduced blade counts
// (factor a d + 4 of the view distance: 1 at three quarters of the range,
// 0 at the range), c50 the wind and c51 the character sway with the
// sphere count, c52 on the collision spheres.
#include "kernel/assets/terrain/terrainrendersector.h"
#include "kernel/rendering/rendereffect/rendereffect.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/halffloat.h"
#include "kernel/scenegraph/sceneassets.h"
#include "libs/toolbox/frustum.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class DetailMeshAsset;
class GrassAsset;
class TextureSheet;
struct LightConfiguration;

// The camera the grass and detail cells are chosen for: the pipe sets it
// before the rows.
struct GrassView {
  Vector eye;
  Vector forward;
  Frustum frustum;
};

class REGrass : public RenderEffect, public TerrainRenderEffect {
public:
  static constexpr int kCellRegister = 40;
  static constexpr int kCellRegisters = 9;
  static constexpr int kMaxCollisionSpheres = 30;
  static constexpr int kSphereCategory = 88;

  REGrass();

  void SetTerrain(Entity* terrain) override { this->terrain = terrain; }
  void SetLightConfiguration(Entity* node) override { SetTerrain(node); }

  virtual void SetGrassAsset(GrassAsset* asset) = 0;
  virtual void SetDetailMeshAsset(DetailMeshAsset* asset) = 0;
  virtual void SetSectorLights(const LightConfiguration* lights) = 0;
  virtual void UseCollisionShader() = 0;
  virtual void UseStandardShader() = 0;

  // The spheres of every grass collider, refreshed for the asset.
  void GatherCollisionSpheres(GrassAsset* asset);
  // One uncached nine-register write from c40: the corner colours, the
  // corner normals with their heights, the cell's position (its first
  // corner's).
  // (Inline: the terrain asset, a layer below, calls both.)
  void SetCellConstants(const TerrainVertex& cell, const TerrainVertex& corner1, const TerrainVertex& corner2,
                        const TerrainVertex& corner3) {
    Gfx* gfx = Gfx::GetInstance();
    if (!gfx) return;
    const TerrainVertex* corners[4] = {&cell, &corner1, &corner2, &corner3};
    float registers[4 * kCellRegisters];
    for (int k = 0; k < 4; ++k) {
      const uint32_t colour = corners[k]->colour;
      const uint32_t bytes[4] = {(colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF, colour >> 24};
      for (int c = 0; c < 4; ++c) registers[4 * k + c] = bytes[c] / 255.0f;
      for (int c = 0; c < 3; ++c) registers[16 + 4 * k + c] = HalfToFloat(corners[k]->normal[c]);
      registers[16 + 4 * k + 3] = corners[k]->position[1];
    }
    for (int c = 0; c < 3; ++c) registers[32 + c] = cell.position[c];
    registers[35] = 0.0f;
    gfx->SendVertexShaderConstantsUncached(kCellRegister, registers, kCellRegisters);
  }
  // The cached copies of c40-c48 become stale, so the next cached set of
  // any of them reaches the device.
  void InvalidateCellConstants() {
    if (Gfx* gfx = Gfx::GetInstance()) gfx->FillVertexConstantCache(kCellRegister, kCellRegisters, 0xCD);
  }

  void SetView(const GrassView& value) { view = value; }
  const GrassView& GetView() const { return view; }
  const vec<Vector4>& GetCollisionSpheres() const { return collisionSpheres; }
  Entity* GetTerrainNode() const { return terrain; }
  int GetPass() const { return pass; }

protected:
  // Fade c(r + 9) and wind c(r + 10).
  void SetGrassConstants(GrassAsset* asset, int r);
  void SetDetailConstants(DetailMeshAsset* asset, int r);
  // Sway and sphere count c(r + 11), the spheres from c(r + 12).
  void SetGrassCollisionConstants(GrassAsset* asset, int r);
  // The terrain asset's metres per quad (0 without one).
  float GetMetersPerQuad() const;
  // VS c25 from the asset's ambient height and switch; terrainAO is the
  // colouring flag of the previous terrain set-up.
  static void SetAmbientOcclusionConstant(float ambientHeight, bool constantAmbient, bool terrainAO);
  // The first sheet of a texture's book, or null.
  static TextureSheet* FirstSheetOf(Entity* texture);

  vec<Vector4> collisionSpheres;
  GrassView view;
  Entity* terrain;
  int pass;
  GrassAsset* grass;
  DetailMeshAsset* detail;
};

// The frame's clock the grass sways by (the game clock).
float GrassClock();
// The eye in the world's object space (w 0).
Vector4 GrassEyeInObjectSpace(const Matrix44& world);
