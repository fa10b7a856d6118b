#pragma once
// The drawable piece of a terrain: at most 32 x 32 quads of a user sector
// with their own vertex and index buffers, the index ranges of each
// material layer (a first, opaque pass and a second, blended one) and one
// byte per vertex naming the grass and detail-mesh layer growing there.
//
// Vertices are (W + 1) x (H + 1) TerrainVertex records, row by row. Cell
// (c, r) has lower-left vertex e = r (W + 1) + c and is split along the
// diagonal from its lower-left to its upper-right corner when e is even,
// along the other diagonal when it is odd (the terrain's even/odd rule:
// with an even W, e and c + r have the same parity).
#include <cstdint>

#include "libs/adapter/dx9/gfxbuffers.h"
#include "libs/toolbox/aabb.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class DetailMeshAsset;
class GrassAsset;
class NativeStreamWriter;
class REGrass;
struct Frustum;
class StreamBuffer;
class TerrainUserSector;
class TextureBuffer;
struct LightConfiguration;

// Vertex declaration 8. The packed word: bit 0 a flag, bits 7-11 the grass
// variation, bits 18-22 the detail variation, bits 24-31 the grass contact
// counter; the shaders read only u and v of the texture coordinates.
struct TerrainVertex {
  float position[3];
  uint16_t normal[4];
  uint32_t colour;
  uint16_t texCoord[2];
  uint32_t packed;
  uint16_t xDirection[4];
  uint16_t zDirection[4];
};
static_assert(sizeof(TerrainVertex) == 48, "a terrain vertex is 48 bytes");

const int kTerrainVertexFormat = 8;
// Memory category of terrain lists, maps and handles.
const int kTerrainMemoryCategory = 73;
// No render sector has more quads along a side.
const int kTerrainMaxRenderSectorQuads = 32;

struct TerrainIndexRange {
  int32_t first;
  int32_t end;
};
static_assert(sizeof(TerrainIndexRange) == 8, "an index range is two words");

struct TerrainRenderSectorStaging;

// The stream-data handle of one render sector: its buffers' staging and
// the lists read with them.
struct TerrainRenderSectorHandle {
  GfxDataRecord* vertices = nullptr;
  GfxDataRecord* indices = nullptr;
  TerrainRenderSectorStaging* staging = nullptr;
};

// A buffer's contents in their stream form; a buffer without contents (its
// stream data never came) writes zeros of the same size, so what follows
// stays where a reader looks for it.
bool WriteTerrainBufferData(NativeStreamWriter& writer, VertexBuffer* vertices, IndexBuffer* indices);

class TerrainRenderSector {
public:
  TerrainRenderSector(TerrainUserSector* owner, int index);
  ~TerrainRenderSector();
  TerrainRenderSector(const TerrainRenderSector&) = delete;
  TerrainRenderSector& operator=(const TerrainRenderSector&) = delete;

  // The body in the terrain's derived stream; false when the bytes make no
  // sector (the buffers must be terrain vertices of the stated size).
  bool Read(StreamBuffer& stream);
  bool Write(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) const;
  // The stream data after the buffers' contents: index range, layer lists
  // and the two maps.
  bool WriteStreamTail(NativeStreamWriter& writer) const;

  int32_t GetMemorySize(int which) const;

  // --- Stream data.
  TerrainRenderSectorHandle* CreateStreamDataHandle();
  // False when the data end early or do not fit the sector.
  bool ReadStreamData(StreamBuffer& stream, TerrainRenderSectorHandle* handle);
  void FinishStreamData(TerrainRenderSectorHandle* handle);
  void ReleaseStreamData();
  // The vertex as the staging of the handle holds it; false without one.
  bool ReadStagedVertex(const TerrainRenderSectorHandle* handle, int vertex, TerrainVertex* out) const;
  // The vertex from the buffer (locked for reading around the copy when
  // lock is set, else from the data of the lock in force).
  bool ReadVertex(int vertex, bool lock, TerrainVertex* out) const;

  // Saturates at 255; stops at 0.
  void RaiseGrassContact(int vertex);
  void LowerGrassContact(int vertex);

  bool HasIndexRange() const { return m_firstIndex != -1 && m_indexBuffer; }
  void DrawRange(int32_t first, int32_t end) const;
  void DrawAll() const { DrawRange(m_firstIndex, m_endIndex); }

  // The sector's cells of a grass or detail layer within the sphere (its
  // centre the camera, its radius the layer's range) and not behind the
  // frustum's side planes by more than the margin; one draw per cell.
  void DrawGrassLayer(REGrass& effect, const Vector4& sphere, const Frustum& frustum, int layer,
                      GrassAsset& grass) const;
  void DrawDetailLayer(REGrass& effect, const Vector4& sphere, const Frustum& frustum, int layer,
                       DetailMeshAsset& detail) const;

  // Adds the two triangles of every cell the ray's projection crosses, as
  // triples of vertex positions.
  void GatherRayTriangles(vec<Vector>& out, const Vector& origin, const Vector& direction) const;
  // The two triangles of the cell, by the even/odd rule.
  void AddCellTriangles(vec<Vector>& out, const TerrainVertex* vertices, int column, int row) const;

  // Rewrites the texture coordinates for a tiling (quads per repetition).
  void ApplyTextureTiling(int tiling);

  int GetIndex() const { return m_index; }
  int GetQuadsX() const { return m_quadsX; }
  int GetQuadsZ() const { return m_quadsZ; }
  int GetVertexCount() const { return (m_quadsX + 1) * (m_quadsZ + 1); }
  const Vector& GetOrigin() const { return m_origin; }
  const Vector& GetCentre() const { return m_centre; }
  float GetSpacing() const { return m_spacing; }
  const AABB& GetBounds() const { return m_bounds; }
  TerrainUserSector* GetOwner() const { return m_owner; }
  VertexBuffer* GetVertexBuffer() const { return m_vertexBuffer; }
  IndexBuffer* GetIndexBuffer() const { return m_indexBuffer; }
  int32_t GetFirstIndex() const { return m_firstIndex; }
  int32_t GetEndIndex() const { return m_endIndex; }
  const vec<TerrainIndexRange>& GetLayerRanges() const { return m_layerRanges; }
  const vec<int32_t>& GetLayerKeys() const { return m_layerKeys; }
  const vec<TerrainIndexRange>& GetSecondRanges() const { return m_secondRanges; }
  const vec<int32_t>& GetSecondKeys() const { return m_secondKeys; }
  const uint8_t* GetGrassMap() const { return m_grassMap; }
  const uint8_t* GetDetailMap() const { return m_detailMap; }
  int32_t GetGrassMask() const { return m_grassMask; }
  int32_t GetDetailMask() const { return m_detailMask; }
  const LightConfiguration* GetLightConfiguration() const { return m_lightConfiguration; }
  void SetLightConfiguration(const LightConfiguration* lights) { m_lightConfiguration = lights; }
  // The cube map nearest the sector's centre, asked for each time it is
  // needed: the buffer belongs to its cube-map node, which may go at any time.
  TextureBuffer* FindReflectionCubeMap() const;

private:
  friend class TerrainBuilder;

  int32_t m_index;
  int32_t m_quadsX;
  int32_t m_quadsZ;
  Vector m_origin;
  Vector m_centre;
  float m_spacing;
  TerrainUserSector* m_owner;
  AABB m_bounds;
  AABB m_secondBox;
  VertexBuffer* m_vertexBuffer;
  IndexBuffer* m_indexBuffer;
  int32_t m_firstIndex;
  int32_t m_endIndex;
  uint8_t* m_grassMap;
  uint8_t* m_detailMap;
  vec<TerrainIndexRange> m_layerRanges;
  vec<int32_t> m_layerKeys;
  vec<TerrainIndexRange> m_secondRanges;
  vec<int32_t> m_secondKeys;
  const LightConfiguration* m_lightConfiguration;
  int32_t m_grassMask;
  int32_t m_detailMask;
};
