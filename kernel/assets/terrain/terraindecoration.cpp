// The terrain's grass and detail-mesh drawing: per layer the asset goes to
// the grass effect, then every visible render sector near the camera draws
// its cells of that layer straight from its locked vertex buffer, one draw
// per cell.
#include <cmath>

#include "kernel/assets/model/modelres.h"
#include "kernel/assets/terrain/detailmeshasset/detailmeshasset.h"
#include "kernel/assets/terrain/grassasset/grassasset.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/rendering/rendereffect/regrass.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/toolbox/frustum.h"
#include "libs/toolbox/logsink.h"

namespace {

const int kDecorationReadLock = 2;
// The packed vertex word keeps the grass variation in bits 7 to 11, the detail-mesh variation in
// bits 18 to 22 and the contact counter in bits 24 to 31. The mask leaves five bits, 0 to 31, so
// the draws bring the value into range with a modulo.
const uint32_t kGrassVariationShift = 7;
const uint32_t kDetailVariationShift = 18;
const uint32_t kVariationMask = 0x1F;
const uint32_t kContactShift = 24;

// The sector's side of the frustum test: how far a cell centre may lie
// behind the first two side planes (the sector's height seen along the
// camera's forward axis, and half a cell diagonal).
float DecorationMargin(const AABB& bounds, float spacing, const Vector& forward) {
  const float length = std::sqrt(forward.x * forward.x + forward.y * forward.y + forward.z * forward.z);
  const float fy = length > 0.0f ? std::fabs(forward.y / length) : 0.0f;
  const float h = bounds.max.y - bounds.min.y;
  // The half height enters squared as (h * fy)^2 / 4, the half diagonal as spacing^2 / 2. With h 8
  // and spacing 2, a level camera gets sqrt(0 + 2), about 1.41, and one looking straight down gets
  // sqrt(16 + 2), about 4.24.
  const float argument = (h * fy) * (h * fy) / 4.0f + spacing * spacing / 2.0f;
  if (argument < 0.0f) {
    FormLogLine("Invalid Sqrt argument");
    return 0.0f;
  }
  return std::sqrt(argument);
}

// Calls draw(k, column, row, squared distance) for every cell of the
// layer in the map, row by row, that is within the sphere and in front of
// the frustum's first two planes by the margin.
template <typename Draw>
void ForEachDecorationCell(const TerrainRenderSector& sector, const uint8_t* map, int layer, const Vector4& sphere,
                           const Frustum& frustum, float margin, Draw draw) {
  const int width = sector.GetQuadsX(), height = sector.GetQuadsZ();
  const float s = sector.GetSpacing();
  const AABB& bounds = sector.GetBounds();
  const float centreY = (bounds.min.y + bounds.max.y) * 0.5f;
  const float radiusSquared = sphere.w * sphere.w;
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      // The map has the row length of the vertices, width + 1, and a cell is looked up at its
      // first corner: with 16 quads, column 3 of row 2 is 2 * 17 + 3 = 37.
      const int k = row * (width + 1) + column;
      // Layer n is stored as n + 1, which leaves 0 for an undecorated cell, so a cell carries at
      // most one layer per map.
      if (map[k] != layer + 1) continue;
      // The height is the middle of the sector's box, not the ground under the cell; the height
      // part of the margin makes up for the difference.
      const Vector p(sector.GetOrigin().x + (column + 0.5f) * s, centreY, sector.GetOrigin().z + (row + 0.5f) * s);
      const float dx = p.x - sphere.x, dy = p.y - sphere.y, dz = p.z - sphere.z;
      const float distanceSquared = dx * dx + dy * dy + dz * dz;
      if (!(distanceSquared < radiusSquared)) continue;
      // A positive distance is the outer side of a plane, so a cell is dropped once its centre
      // lies margin or more beyond either plane.
      if (!(frustum.planes[0].SignedDistance(p) < margin) || !(frustum.planes[1].SignedDistance(p) < margin)) continue;
      draw(k, column, row, distanceSquared);
    }
}

bool SectorTakesDecoration(const TerrainRenderSector* sector, const Vector4& sphere, const Frustum& frustum) {
  return sector && sector->HasIndexRange() && sector->GetBounds().DistanceToPoint(Vector4(sphere.x, sphere.y, sphere.z, 1.0f)) <= sphere.w &&
         frustum.ClassifyAABB(sector->GetBounds()) != VolumeClass::Outside;
}

// The mesh count must be above zero because DrawDetailLayer takes the vertex's variation modulo
// that count.
bool DetailAssetDrawable(DetailMeshAsset* detail) {
  return detail && detail->GetVertexBuffer() && detail->GetIndexBuffer() && detail->GetModelAsset() &&
         detail->GetModelAsset()->IsLoaded() && detail->GetMeshCount() > 0;
}

}  // namespace

GrassAsset* TerrainAsset::GetGrassAsset(int index) const {
  return index >= 0 && index < m_grassAssets.Count() ? CastToGrassAsset(m_grassAssets[index]) : nullptr;
}

DetailMeshAsset* TerrainAsset::GetDetailAsset(int index) const {
  return index >= 0 && index < m_detailAssets.Count() ? CastToDetailMeshAsset(m_detailAssets[index]) : nullptr;
}

void TerrainAsset::AcquireDecorationLayers() {
  const struct {
    const vec<Str>* names;
    vec<Asset*>* assets;
    AssetType* type;
  } lists[2] = {{&m_grassNames, &m_grassAssets, GrassAsset::s_type},
                {&m_detailNames, &m_detailAssets, DetailMeshAsset::s_type}};
  // Starts at the number of assets already held, so a repeated call handles just the names added
  // since.
  for (const auto& list : lists)
    for (int i = list.assets->Count(); i < list.names->Count(); ++i) {
      Asset* asset = list.type ? LoadAssetForOwner(list.type, (*list.names)[i].CStr(), this) : nullptr;
      if (asset) AcquireAssetReference(asset, this);
      // A failed load is stored as null to keep asset i beside name i; the maps name layers by
      // that index, and leaving the slot out would shift the later ones.
      list.assets->PushBack(asset);
    }
}

void TerrainAsset::DrawGrass(REGrass& effect, const vec<TerrainVisibleEntry>& entries) const {
  const GrassView& view = effect.GetView();
  for (int g = 0; g < m_grassAssets.Count(); ++g) {
    GrassAsset* grass = GetGrassAsset(g);
    if (!grass || !grass->GetTextureAsset()) continue;
    const Vector4 sphere(view.eye.x, view.eye.y, view.eye.z, grass->GetRange());
    effect.SetGrassAsset(grass);
    for (const TerrainVisibleEntry& entry : entries) {
      const TerrainRenderSector* sector = GetRenderSector(entry);
      if (SectorTakesDecoration(sector, sphere, view.frustum))
        sector->DrawGrassLayer(effect, sphere, view.frustum, g, *grass);
    }
  }
}

void TerrainAsset::DrawDetailMeshes(REGrass& effect, const vec<TerrainVisibleEntry>& entries) const {
  const GrassView& view = effect.GetView();
  for (int d = 0; d < m_detailAssets.Count(); ++d) {
    DetailMeshAsset* detail = GetDetailAsset(d);
    if (!DetailAssetDrawable(detail)) continue;
    const Vector4 sphere(view.eye.x, view.eye.y, view.eye.z, detail->GetRange());
    effect.SetDetailMeshAsset(detail);
    for (const TerrainVisibleEntry& entry : entries) {
      const TerrainRenderSector* sector = GetRenderSector(entry);
      if (SectorTakesDecoration(sector, sphere, view.frustum))
        sector->DrawDetailLayer(effect, sphere, view.frustum, d, *detail);
    }
  }
}

void TerrainRenderSector::DrawGrassLayer(REGrass& effect, const Vector4& sphere, const Frustum& frustum, int layer,
                                         GrassAsset& grass) const {
  VertexBuffer* blades = grass.GetBladeBuffer();
  Gfx* gfx = Gfx::GetInstance();
  // Bit layer + 1 of the mask mirrors the map's values: layer 0 is bit 1. A sector without the
  // layer leaves here, before its vertex buffer is locked.
  if (!gfx || !m_grassMap || !(m_grassMask & (1 << (layer + 1))) || !blades || !grass.GetTextureAsset()) return;
  const float s = m_spacing;
  const int density = grass.GetDensity(), variations = grass.GetNumVariations();
  const int fullCount = 6 * density;
  // Rounding down before the multiplication keeps whole groups of six vertices: density 10 with
  // factor 0.55 gives trunc(5.5) = 5, so 30 vertices instead of 60.
  const int distantCount = 6 * static_cast<int>(std::trunc(grass.GetLODFactor() * density));
  // Half a cell diagonal is added to the LOD range, and the sum is squared to compare with squared
  // distances without a root per cell. Spacing 2 and range 20 give 21.41, squared about 458.6.
  const float reach = std::sqrt(2.0f * s * s) / 2.0f + grass.GetLODRange();
  const float threshold = reach * reach;
  const float margin = DecorationMargin(m_bounds, s, effect.GetView().forward);
  effect.SetSectorLights(m_lightConfiguration);
  const TerrainVertex* vertices = static_cast<const TerrainVertex*>(m_vertexBuffer->Lock(kDecorationReadLock, 0, 0));
  bool collision = false;
  ForEachDecorationCell(*this, m_grassMap, layer, sphere, frustum, margin,
                        [&](int k, int column, int row, float distanceSquared) {
                          if (!vertices) return;
                          const int w = m_quadsX + 1;
                          effect.SetCellConstants(vertices[k], vertices[k + 1], vertices[k + w], vertices[k + w + 1]);
                          const int v = static_cast<int>((vertices[k].packed >> kGrassVariationShift) & kVariationMask) %
                                        variations;
                          // Each variation fills density * 12 vertices in two halves; cells with
                          // an even column + row use the second half, the others the first, like a
                          // chessboard. Density 10, variation 1, column 2 and row 0 start at 120 +
                          // 60 = 180.
                          const int first = v * density * 12 + ((column + row) % 2 == 0 ? 6 * density : 0);
                          const int count = distanceSquared > threshold ? distantCount : fullCount;
                          // A non-zero counter, as left by RaiseGrassContact, selects the
                          // collision shader for the cell.
                          const bool touched = (vertices[k].packed >> kContactShift) != 0;
                          if (touched != collision) {
                            collision = touched;
                            if (collision)
                              effect.UseCollisionShader();
                            else
                              effect.UseStandardShader();
                          }
                          // A small LOD factor can round the distant count down to 0, and then the
                          // cell draws nothing.
                          if (count > 0) gfx->DrawPrimitives(blades, GFX_TRIANGLE_LIST, first, count / 3);
                        });
  effect.InvalidateCellConstants();
  m_vertexBuffer->Unlock();
}

void TerrainRenderSector::DrawDetailLayer(REGrass& effect, const Vector4& sphere, const Frustum& frustum, int layer,
                                          DetailMeshAsset& detail) const {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !m_detailMap || !(m_detailMask & (1 << (layer + 1))) || detail.GetMeshCount() == 0) return;
  const float margin = DecorationMargin(m_bounds, m_spacing, effect.GetView().forward);
  effect.SetSectorLights(m_lightConfiguration);
  const TerrainVertex* vertices = static_cast<const TerrainVertex*>(m_vertexBuffer->Lock(kDecorationReadLock, 0, 0));
  VertexBuffer* meshVertices = detail.GetVertexBuffer();
  ForEachDecorationCell(*this, m_detailMap, layer, sphere, frustum, margin, [&](int k, int column, int row, float) {
    if (!vertices) return;
    const int w = m_quadsX + 1;
    effect.SetCellConstants(vertices[k], vertices[k + 1], vertices[k + w], vertices[k + w + 1]);
    const int v = static_cast<int>((vertices[k].packed >> kDetailVariationShift) & kVariationMask) %
                  detail.GetMeshCount();
    // Even cells use the mesh's second index run and odd cells the first, both over the same
    // vertices and with the same triangle count. The distance is ignored, so a detail mesh is
    // drawn whole at every range.
    const int first = (column + row) % 2 == 0 ? detail.GetSecondIndex(v) : detail.GetFirstIndex(v);
    gfx->DrawIndexedRange(meshVertices, detail.GetIndexBuffer(), 0, 0, meshVertices->GetVertexCount(), first,
                          detail.GetTriangleCount(v));
  });
  effect.InvalidateCellConstants();
  m_vertexBuffer->Unlock();
}
