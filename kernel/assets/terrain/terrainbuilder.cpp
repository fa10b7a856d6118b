/*
 * Makes a terrain in memory by sampling a TerrainShape rather than reading derived data. Build
 * cuts the grid into user sectors and has BuildRenderSector give each render sector its vertices,
 * its index ranges grouped by layer, and its grass and detail maps. Sector and overlay vertices
 * come from the same sampling helper, so both take their heights and normals from the shape. Build
 * also sets the grid size and spacing that AddOverlayPatch reads back from the asset, so it must
 * run before patches are added. The layer methods append to the asset's lists, so the order of
 * calls decides the indices.
 */
#include "kernel/assets/terrain/terrainbuilder.h"

#include <cmath>
#include <cstring>

#include "kernel/assets/assetref.h"
#include "kernel/assets/texture/texture.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/halffloat.h"

namespace {

const int kTerrainBuildWriteLock = 1;
const int kTerrainBuildTriangleList = 1;
// A vertex keeps its layer in the top byte of its colour, so layers run from 0 to 255.
const int kTerrainBuildMaxLayers = 256;

// Writes four halves, so out needs room for four even where w is just 0.
void SetTerrainBuildHalves(uint16_t* out, float x, float y, float z, float w) {
  FloatToHalf(&out[0], x);
  FloatToHalf(&out[1], y);
  FloatToHalf(&out[2], z);
  FloatToHalf(&out[3], w);
}

// Neighbouring heights are asked of the shape, not of other vertices, so a vertex on a sector's
// edge gets its normal without the next sector being built.
void FillTerrainBuildVertex(TerrainVertex& vertex, float x, float z, float spacing, const TerrainShape& shape) {
  const float h = shape.GetHeight(x, z);
  vertex.position[0] = x;
  vertex.position[1] = h;
  vertex.position[2] = z;
  // The normal of the central differences one quad either side.
  const float dx = shape.GetHeight(x + spacing, z) - shape.GetHeight(x - spacing, z);
  const float dz = shape.GetHeight(x, z + spacing) - shape.GetHeight(x, z - spacing);
  // The positive y part keeps the length above zero on flat ground. With spacing 1 and ground
  // rising 1 per quad along x, dx is 2 and (-2, 2, 0) normalises to about (-0.71, 0.71, 0).
  float nx = -dx, ny = 2.0f * spacing, nz = -dz;
  const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
  nx /= length, ny /= length, nz /= length;
  SetTerrainBuildHalves(vertex.normal, nx, ny, nz, 0.0f);
  // Clamped so that the shift below cannot lose bits: layer 3 gives 0x03FFFFFF, and
  // BuildRenderSector reads the 3 back from the top byte.
  int layer = shape.GetLayer(x, z);
  layer = layer < 0 ? 0 : (layer > 255 ? 255 : layer);
  vertex.colour = static_cast<uint32_t>(layer) << 24 | 0xFFFFFFu;
  vertex.texCoord[0] = vertex.texCoord[1] = 0;
  // Only the low five bits survive, so 33 becomes 1. The value is stored twice, from bit 7 and
  // from bit 18, beside a set bit 0; a variation of 3 packs to 0xC0181.
  const uint32_t variation = static_cast<uint32_t>(shape.GetVariation(x, z)) & 0x1Fu;
  vertex.packed = 1u | variation << 7 | variation << 18;
  SetTerrainBuildHalves(vertex.xDirection, 1.0f, 0.0f, 0.0f, 0.0f);
  SetTerrainBuildHalves(vertex.zDirection, 0.0f, 0.0f, 1.0f, 0.0f);
}

// The six indices of a cell, split by the parity of its lower-left vertex.
void TerrainBuildCellIndices(int e, int quadsX, uint16_t out[6]) {
  // A row has quadsX + 1 vertices, so f is the vertex one row on from e. With quadsX 4, e = 0
  // gives 0 6 5, 0 1 6, and e = 1 gives 6 2 7, 6 1 2. The four triangles wind the same way, which
  // a change to either table must keep. The indices are 16-bit, so a sector may have at most 65536
  // vertices.
  const int f = e + quadsX + 1;
  const int even[6] = {e, f + 1, f, e, e + 1, f + 1};
  const int odd[6] = {f, e + 1, f + 1, f, e, e + 1};
  for (int i = 0; i < 6; ++i) out[i] = static_cast<uint16_t>((e & 1) == 0 ? even[i] : odd[i]);
}

}  // namespace

// Expects a new sector: ranges and keys are appended, mask bits are ORed in, and buffer and map
// pointers are overwritten. It returns false on a failure, leaving in place what was already set.
bool TerrainBuilder::BuildRenderSector(TerrainRenderSector& sector, const Vector& origin, int quadsX, int quadsZ,
                                       float spacing, const TerrainShape& shape) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return false;
  sector.m_quadsX = quadsX;
  sector.m_quadsZ = quadsZ;
  sector.m_origin = origin;
  sector.m_spacing = spacing;
  sector.m_centre = Vector(origin.x + (quadsX + 1) / 2.0f * spacing, origin.y, origin.z + (quadsZ + 1) / 2.0f * spacing);
  // Asked for only after the quad counts are set. It has to cover (quadsX + 1) * (quadsZ + 1)
  // vertices, since the loops below write that many and the two maps use the same count.
  const int count = sector.GetVertexCount();
  sector.m_vertexBuffer = gfx->CreateVertexBuffer(GetAssetAllocatorId(), kTerrainVertexFormat, count, 0);
  if (!sector.m_vertexBuffer || !sector.m_vertexBuffer->Create()) return false;
  TerrainVertex* vertices = static_cast<TerrainVertex*>(sector.m_vertexBuffer->Lock(kTerrainBuildWriteLock, 0, 0));
  if (!vertices) return false;
  sector.m_bounds.MakeEmpty();
  // A copy of the layers in vertex order, because the vertex buffer is unlocked again before the
  // indices are sorted.
  vec<int> layers;
  for (int r = 0; r <= quadsZ; ++r)
    for (int c = 0; c <= quadsX; ++c) {
      TerrainVertex& vertex = vertices[r * (quadsX + 1) + c];
      FillTerrainBuildVertex(vertex, origin.x + c * spacing, origin.z + r * spacing, spacing, shape);
      sector.m_bounds.ExtendByPoint(Vector(vertex.position[0], vertex.position[1], vertex.position[2]));
      layers.PushBack(static_cast<int>(vertex.colour >> 24));
    }
  sector.m_vertexBuffer->Unlock();
  // Indices layer by layer: first the cells each layer draws opaque, then
  // those it blends over.
  vec<uint16_t> indices;
  // A cell is opaque in the lowest layer of its corners and blended in each other layer found
  // there. Corners 0, 0, 2, 5 put it in layer 0 in the first pass and in layers 2 and 5 in the
  // second, so the opaque ranges hold each cell exactly once.
  for (int pass = 0; pass < 2; ++pass)
    for (int layer = 0; layer < kTerrainBuildMaxLayers; ++layer) {
      const int start = indices.Count();
      for (int r = 0; r < quadsZ; ++r)
        for (int c = 0; c < quadsX; ++c) {
          const int e = r * (quadsX + 1) + c;
          const int corners[4] = {layers[e], layers[e + 1], layers[e + quadsX + 1], layers[e + quadsX + 2]};
          int lowest = corners[0];
          bool present = false;
          for (int corner : corners) {
            lowest = corner < lowest ? corner : lowest;
            present = present || corner == layer;
          }
          if ((pass == 0 && lowest != layer) || (pass == 1 && (lowest == layer || !present))) continue;
          uint16_t cell[6];
          TerrainBuildCellIndices(e, quadsX, cell);
          for (uint16_t index : cell) indices.PushBack(index);
        }
      // Layers without cells get neither range nor key, which keeps the two lists parallel. A
      // range's second number is one past its last index.
      if (indices.Count() == start) continue;
      const TerrainIndexRange range = {start, indices.Count()};
      (pass == 0 ? sector.m_layerRanges : sector.m_secondRanges).PushBack(range);
      (pass == 0 ? sector.m_layerKeys : sector.m_secondKeys).PushBack(layer);
      // Ends up one past the last opaque index, so the indices from 0 up to it cover the whole
      // sector once, without the blended cells.
      if (pass == 0) sector.m_endIndex = indices.Count();
    }
  sector.m_firstIndex = 0;
  sector.m_indexBuffer = gfx->CreateIndexBuffer(GetAssetAllocatorId(), indices.Count(), kTerrainBuildTriangleList, 0);
  if (!sector.m_indexBuffer || !sector.m_indexBuffer->Create()) return false;
  void* target = sector.m_indexBuffer->Lock(kTerrainBuildWriteLock, 0, 0);
  if (target) std::memcpy(target, indices.Data(), sizeof(uint16_t) * indices.Count());
  sector.m_indexBuffer->Unlock();
  sector.m_grassMap = static_cast<uint8_t*>(
      TrackedAllocMayFail(kTerrainMemoryCategory, __FILE__, __LINE__, GetAssetAllocatorId(), count));
  sector.m_detailMap = static_cast<uint8_t*>(
      TrackedAllocMayFail(kTerrainMemoryCategory, __FILE__, __LINE__, GetAssetAllocatorId(), count));
  if (!sector.m_grassMap || !sector.m_detailMap) return false;
  for (int r = 0; r <= quadsZ; ++r)
    for (int c = 0; c <= quadsX; ++c) {
      const float x = origin.x + c * spacing, z = origin.z + r * spacing;
      const int k = r * (quadsX + 1) + c;
      const int grass = shape.GetGrassLayer(x, z), detail = shape.GetDetailLayer(x, z);
      // Maps hold the layer plus one, leaving 0 for no layer. Layers 0 to 254 become 1 to 255, and
      // anything outside that range counts as none.
      sector.m_grassMap[k] = static_cast<uint8_t>(grass >= 0 && grass < 255 ? grass + 1 : 0);
      sector.m_detailMap[k] = static_cast<uint8_t>(detail >= 0 && detail < 255 ? detail + 1 : 0);
      // The mask has 32 bits for up to 255 values, so values 32 apart share a bit: layers 1 and 33
      // are stored as 2 and 34 and both set bit 2. A set bit therefore narrows the search but does
      // not prove that a given layer is present.
      if (sector.m_grassMap[k]) sector.m_grassMask |= 1 << (sector.m_grassMap[k] & 31);
      if (sector.m_detailMap[k]) sector.m_detailMask |= 1 << (sector.m_detailMap[k] & 31);
    }
  return target != nullptr;
}

// Replaces the user sectors of an earlier call but leaves layers and overlay patches alone. The
// absent list holds user sector indices, for which no sector is made.
bool TerrainBuilder::Build(TerrainAsset& terrain, const TerrainBuildLayout& layout, const TerrainShape& shape,
                           const vec<int>& absent) {
  for (TerrainUserSector* sector : terrain.m_userSectors) delete sector;
  terrain.m_userSectors.Clear();
  terrain.m_metersPerQuad = layout.metersPerQuad;
  terrain.m_inverseSpacing = 1.0f / layout.metersPerQuad;
  terrain.m_quadsPerUserSector = layout.quadsPerUserSector;
  terrain.m_widthInUserSectors = layout.widthInUserSectors;
  terrain.m_heightInUserSectors = layout.heightInUserSectors;
  const int n = layout.quadsPerUserSector;
  const float s = layout.metersPerQuad;
  // Read only after the sizes above are stored, since the grid is centred on the asset's origin.
  const Vector grid = terrain.GetGridOrigin();
  if (!terrain.m_userSectors.Resize(layout.widthInUserSectors * layout.heightInUserSectors)) return false;
  bool ok = true;
  for (int ix = 0; ix < layout.widthInUserSectors; ++ix)
    for (int iz = 0; iz < layout.heightInUserSectors; ++iz) {
      // User sectors run along z first: with a height of 3, ix = 1 and iz = 2 give 5. Render
      // sectors below run along x first.
      const int index = ix * layout.heightInUserSectors + iz;
      bool left = false;
      for (int skip : absent) left = left || skip == index;
      if (left) continue;
      TerrainUserSector* sector = new TerrainUserSector(index, &terrain);
      terrain.m_userSectors[index] = sector;
      sector->m_position = Vector(grid.x + ix * n * s, 0.0f, grid.z + iz * n * s);
      const int r = sector->m_renderSectorsPerSide;
      // The first N mod R render sectors along a side take one quad more.
      int startZ = 0;
      for (int row = 0; row < r; ++row) {
        // With 70 quads and 3 render sectors a side, the sizes are 24, 23 and 23, which add up to
        // 70 again.
        const int quadsZ = n / r + (row < n % r ? 1 : 0);
        int startX = 0;
        for (int column = 0; column < r; ++column) {
          const int quadsX = n / r + (column < n % r ? 1 : 0);
          TerrainRenderSector* render = sector->m_renderSectors[column + r * row];
          const Vector origin(sector->m_position.x + startX * s, 0.0f, sector->m_position.z + startZ * s);
          // After one failure no further render sector is built, but the loops go on, so the
          // remaining user sectors still get their objects and positions.
          ok = ok && BuildRenderSector(*render, origin, quadsX, quadsZ, s, shape);
          sector->m_bounds.Merge(render->GetBounds());
          startX += quadsX;
        }
        startZ += quadsZ;
      }
    }
  terrain.CreateHeightTexture();
  terrain.SetTextureTiling(terrain.m_textureTiling);
  return ok;
}

namespace {

// Pushes to the three lists together, so one index finds texture, sheet id and name. An empty name
// or a failed load still takes a slot, with a null texture, so later indices do not shift.
void AddTerrainBuildMaterial(TerrainAsset& terrain, vec<Texture*>& textures, vec<uint64_t>& ids, vec<Str>& names,
                             const char* textureName, uint64_t sheetId) {
  Texture* texture = textureName && textureName[0] && Texture::s_type
                         ? static_cast<Texture*>(LoadAssetForOwner(Texture::s_type, textureName, &terrain))
                         : nullptr;
  // The reference is held in the terrain's name, matching the owner given to the load.
  if (texture) AcquireAssetReference(texture, &terrain);
  textures.PushBack(texture);
  ids.PushBack(sheetId);
  names.PushBack(Str(textureName ? textureName : ""));
}

}  // namespace

void TerrainBuilder::AddLayer(TerrainAsset& terrain, const char* textureName, uint64_t sheetId) {
  AddTerrainBuildMaterial(terrain, terrain.m_layerTextures, terrain.m_layerSheetIds, terrain.m_layerNames,
                          textureName, sheetId);
}

void TerrainBuilder::AddOverlayMaterial(TerrainAsset& terrain, const char* textureName, uint64_t sheetId) {
  AddTerrainBuildMaterial(terrain, terrain.m_overlayTextures, terrain.m_overlaySheetIds, terrain.m_overlayNames,
                          textureName, sheetId);
}

void TerrainBuilder::AddGrassLayer(TerrainAsset& terrain, const char* name) {
  terrain.m_grassNames.PushBack(Str(name));
  // Must follow the append, because it works from the asset's stored names and is not handed the
  // new one.
  terrain.AcquireDecorationLayers();
}

void TerrainBuilder::AddDetailLayer(TerrainAsset& terrain, const char* name) {
  terrain.m_detailNames.PushBack(Str(name));
  terrain.AcquireDecorationLayers();
}

// The corners are grid vertices, with x1 and z1 one past the last cell; an empty rectangle or a
// missing Gfx gives null. The returned patch is the one kept in the terrain's list.
TerrainOverlayPatch* TerrainBuilder::AddOverlayPatch(TerrainAsset& terrain, int x0, int z0, int x1, int z1,
                                                     uint8_t material, float lift, const TerrainShape& shape) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || x1 <= x0 || z1 <= z0) return nullptr;
  TerrainOverlayPatch* patch = new TerrainOverlayPatch();
  patch->x0 = x0, patch->z0 = z0, patch->x1 = x1, patch->z1 = z1;
  patch->material = material;
  patch->addressU = patch->addressV = true;
  const int cells = (x1 - x0) * (z1 - z0);
  // Patches have no index buffer, so each cell takes six vertices of its own: 3 by 2 cells need
  // 36.
  patch->vertexBuffer = gfx->CreateVertexBuffer(GetAssetAllocatorId(), kTerrainVertexFormat, cells * 6, 0);
  if (patch->vertexBuffer) patch->vertexBuffer->Create();
  TerrainVertex* vertices =
      patch->vertexBuffer ? static_cast<TerrainVertex*>(patch->vertexBuffer->Lock(kTerrainBuildWriteLock, 0, 0)) : nullptr;
  const Vector grid = terrain.GetGridOrigin();
  const float s = terrain.GetMetersPerQuad();
  int at = 0;
  for (int gz = z0; vertices && gz < z1; ++gz)
    for (int gx = x0; gx < x1; ++gx) {
      // The same order as the even split in TerrainBuildCellIndices, used here for each cell
      // whatever its parity.
      const int corners[6][2] = {{gx, gz}, {gx + 1, gz + 1}, {gx, gz + 1}, {gx, gz}, {gx + 1, gz}, {gx + 1, gz + 1}};
      for (const auto& corner : corners) {
        TerrainVertex& vertex = vertices[at++];
        const float x = grid.x + corner[0] * s, z = grid.z + corner[1] * s;
        FillTerrainBuildVertex(vertex, x, z, s, shape);
        // Added after sampling, so the normal is unchanged, while the bounds below include the
        // lift.
        vertex.position[1] += lift;
        // The overlay pass draws as layer 0: the patch's vertices are of it.
        vertex.colour = 0x00FFFFFFu;
        // Replaces the zeros set by the helper with quads counted from the patch's corner: with x0
        // = 10, vertex 12 gets 2.
        FloatToHalf(&vertex.texCoord[0], static_cast<float>(corner[0] - x0));
        FloatToHalf(&vertex.texCoord[1], static_cast<float>(corner[1] - z0));
        patch->bounds.ExtendByPoint(Vector(x, vertex.position[1], z));
      }
    }
  if (patch->vertexBuffer) patch->vertexBuffer->Unlock();
  const Vector4 centre = patch->bounds.GetCenter();
  patch->sphere[0] = centre.x, patch->sphere[1] = centre.y, patch->sphere[2] = centre.z;
  // The radius is half the box's diagonal: a flat 4 by 3 patch gives 2.5.
  patch->sphere[3] = (patch->bounds.max - centre).Length3();
  terrain.m_patches.PushBack(patch);
  return patch;
}
