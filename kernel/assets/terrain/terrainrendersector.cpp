/*
 * Loads, saves and draws one rectangular piece of terrain and collects the triangles a ray may
 * cross in it. Loading has two parts: Read takes the header and creates the buffers, then
 * CreateStreamDataHandle, ReadStreamData and FinishStreamData fill them in that order. Between the
 * last two, the index ranges and decoration maps wait in a staging record, and the finish step
 * checks the ranges before the sector takes them. ReleaseStreamData undoes the second part. Ray
 * gathering, texture tiling and the grass contact counters share the vertex buffer and lock it
 * around each use.
 */
#include "kernel/assets/terrain/terrainrendersector.h"

#include <cmath>
#include <cstring>

#include "kernel/assets/asset.h"
#include "kernel/scenegraph/cubemapsource.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/halffloat.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/logsink.h"

namespace {

// No render sector holds more indices or list entries than these.
const int32_t kTerrainMaxIndices = 1 << 20;
const int32_t kTerrainMaxRangeEntries = 1 << 16;
const int kTerrainWriteLock = 1;
const float kTerrainRayEpsilon = 0.00001f;

void ReadTerrainBox(StreamBuffer& stream, AABB& box) {
  stream.ReadVector3(box.min);
  stream.ReadVector3(box.max);
  box.min.w = box.max.w = 0.0f;
}

bool WriteTerrainBox(NativeStreamWriter& writer, const AABB& box) {
  return writer.WriteVector(box.min) && writer.WriteVector(box.max);
}

// A count of records of size bytes that the stream still holds.
bool TerrainCountFits(StreamBuffer& stream, int32_t count, int64_t size) {
  if (stream.HasError() || count < 0 || count > kTerrainMaxRangeEntries) return false;
  const int64_t left = stream.GetBytesLeft();
  // A negative byte count is taken as an unknown length, which leaves the cap above as the limit.
  // The product is 64-bit, so it cannot overflow.
  return left < 0 || count * size <= left;
}

template <typename T>
bool ReadTerrainRawList(StreamBuffer& stream, vec<T>& out) {
  // The count is checked before Resize, so a damaged one cannot cause a huge allocation. An empty
  // list succeeds without reading further; a short read fails with out already resized.
  const int32_t count = stream.ReadInt32();
  if (!TerrainCountFits(stream, count, sizeof(T)) || !out.Resize(count)) return false;
  const int32_t bytes = static_cast<int32_t>(sizeof(T) * count);
  return count == 0 || stream.Read(out.Data(), bytes) == bytes;
}

template <typename T>
bool WriteTerrainRawList(NativeStreamWriter& writer, const vec<T>& list) {
  const int32_t bytes = static_cast<int32_t>(sizeof(T) * list.Count());
  // Lists go raw, never swapped; only the count is in the target's order.
  return writer.WriteInt32(list.Count()) &&
         (bytes == 0 || writer.GetStream()->Write(list.Data(), bytes) == bytes);
}

// first..end inside the index buffer (or -1/-1 for none).
bool TerrainRangeFits(int32_t first, int32_t end, int32_t indexCount) {
  // end is exclusive and an empty range fits: with 600 indices, 594..600 passes and 597..603
  // fails. -1/-1 fails as well, so FinishStreamData itself tells "none" from a bad range.
  return first >= 0 && first <= end && end <= indexCount;
}

uint8_t* AllocateTerrainMap(int32_t size) {
  return static_cast<uint8_t*>(
      TrackedAllocMayFail(kTerrainMemoryCategory, __FILE__, __LINE__, GetAssetAllocatorId(), size > 0 ? size : 1));
}

}  // namespace

// The lists and maps read with the buffers' contents; the sector takes them
// when the data is finished, on the main thread.
struct TerrainRenderSectorStaging {
  int32_t first = -1;
  int32_t end = -1;
  vec<TerrainIndexRange> layerRanges{kTerrainMemoryCategory, ALLOCATOR_DEFAULT};
  vec<int32_t> layerKeys{kTerrainMemoryCategory, ALLOCATOR_DEFAULT};
  vec<TerrainIndexRange> secondRanges{kTerrainMemoryCategory, ALLOCATOR_DEFAULT};
  vec<int32_t> secondKeys{kTerrainMemoryCategory, ALLOCATOR_DEFAULT};
  uint8_t* grassMap = nullptr;
  uint8_t* detailMap = nullptr;
  // Set after the last read; unless it is true, FinishStreamData discards the staged lists and
  // maps.
  bool complete = false;
};

bool WriteTerrainBufferData(NativeStreamWriter& writer, VertexBuffer* vertices, IndexBuffer* indices) {
  int64_t size = 0;
  bool hasData = false;
  if (vertices) {
    // This lock only finds out whether the buffer has contents; it is released before
    // WriteDerivedData runs.
    hasData = vertices->Lock(GFX_LOCK_READ, 0, 0) != nullptr;
    vertices->Unlock();
    if (hasData) return vertices->WriteDerivedData(writer);
    size = int64_t(vertices->GetVertexCount()) * vertices->GetStride();
  } else if (indices) {
    hasData = indices->Lock(GFX_LOCK_READ, 0, 0) != nullptr;
    indices->Unlock();
    if (hasData) return indices->WriteDerivedData(writer);
    size = int64_t(indices->GetIndexCount()) * 2;
  }
  // A buffer without contents is written as zeros of the same size, so that what follows keeps its
  // place in the stream: 600 indices of two bytes become 1200 zeros.
  bool ok = true;
  for (int64_t i = 0; i < size && ok; ++i) ok = writer.GetStream()->WriteUInt8(0);
  return ok;
}

TerrainRenderSector::TerrainRenderSector(TerrainUserSector* owner, int index)
    : m_index(index),
      m_quadsX(0),
      m_quadsZ(0),
      m_origin(0.0f, 0.0f, 0.0f),
      m_centre(0.0f, 0.0f, 0.0f),
      m_spacing(1.0f),
      m_owner(owner),
      m_vertexBuffer(nullptr),
      m_indexBuffer(nullptr),
      m_firstIndex(-1),
      m_endIndex(-1),
      m_grassMap(nullptr),
      m_detailMap(nullptr),
      m_layerRanges(kTerrainMemoryCategory, ALLOCATOR_DEFAULT),
      m_layerKeys(kTerrainMemoryCategory, ALLOCATOR_DEFAULT),
      m_secondRanges(kTerrainMemoryCategory, ALLOCATOR_DEFAULT),
      m_secondKeys(kTerrainMemoryCategory, ALLOCATOR_DEFAULT),
      m_lightConfiguration(nullptr),
      m_grassMask(0),
      m_detailMask(0) {}

TerrainRenderSector::~TerrainRenderSector() {
  delete m_vertexBuffer;
  delete m_indexBuffer;
  FreeMem(m_grassMap);
  FreeMem(m_detailMap);
}

bool TerrainRenderSector::Read(StreamBuffer& stream) {
  ReadTerrainBox(stream, m_bounds);
  ReadTerrainBox(stream, m_secondBox);
  m_quadsX = stream.ReadInt32();
  m_quadsZ = stream.ReadInt32();
  stream.ReadVector3(m_origin);
  m_spacing = stream.ReadFloat();
  // The quad counts later serve as divisors and loop limits, so zero, negative and oversized
  // counts, or a spacing that is not finite, stop the read before a buffer is created.
  if (stream.HasError() || m_quadsX < 1 || m_quadsZ < 1 || m_quadsX > kTerrainMaxRenderSectorQuads ||
      m_quadsZ > kTerrainMaxRenderSectorQuads || !std::isfinite(m_spacing))
    return false;
  // Half of quads + 1 is used: 16 quads at spacing 2 put the centre 17 units from the origin on
  // that axis. FindReflectionCubeMap searches from this point.
  m_centre = Vector(m_origin.x + (m_quadsX + 1) / 2.0f * m_spacing, m_origin.y,
                    m_origin.z + (m_quadsZ + 1) / 2.0f * m_spacing);
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return false;
  m_vertexBuffer = gfx->ReadVertexBuffer(GetAssetAllocatorId(), &stream, false);
  // The other methods address the buffer as an array of TerrainVertex, so format and count must
  // match exactly. On failure the buffer stays in the member, where the destructor frees it.
  if (!m_vertexBuffer || m_vertexBuffer->GetVertexFormat() != kTerrainVertexFormat ||
      m_vertexBuffer->GetVertexCount() != GetVertexCount())
    return false;
  const uint8_t hasIndices = stream.ReadUInt8();
  if (stream.HasError() || hasIndices > 1) return false;
  if (hasIndices == 1) {
    m_indexBuffer = gfx->ReadIndexBuffer(GetAssetAllocatorId(), &stream, false);
    if (!m_indexBuffer || m_indexBuffer->GetIndexCount() > kTerrainMaxIndices) return false;
  }
  m_grassMask = stream.ReadInt32();
  m_detailMask = stream.ReadInt32();
  return !stream.HasError();
}

bool TerrainRenderSector::Write(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) const {
  // Headers go to writer in the order Read takes them. The contents go to the optional
  // streamWriter in the order of ReadStreamData: vertices, indices, then the tail.
  bool ok = WriteTerrainBox(writer, m_bounds) && WriteTerrainBox(writer, m_secondBox);
  ok = ok && writer.WriteInt32(m_quadsX) && writer.WriteInt32(m_quadsZ) && writer.WriteVector(m_origin) &&
       writer.WriteFloat(m_spacing);
  ok = ok && m_vertexBuffer && m_vertexBuffer->WriteDerivedHeader(writer);
  ok = ok && writer.GetStream()->WriteUInt8(m_indexBuffer ? 1 : 0);
  if (m_indexBuffer) ok = ok && m_indexBuffer->WriteDerivedHeader(writer);
  ok = ok && writer.WriteInt32(m_grassMask) && writer.WriteInt32(m_detailMask);
  if (streamWriter) {
    ok = ok && WriteTerrainBufferData(*streamWriter, m_vertexBuffer, nullptr);
    if (m_indexBuffer) ok = ok && WriteTerrainBufferData(*streamWriter, nullptr, m_indexBuffer);
    ok = ok && WriteStreamTail(*streamWriter);
  }
  return ok;
}

bool TerrainRenderSector::WriteStreamTail(NativeStreamWriter& writer) const {
  StreamBuffer* out = writer.GetStream();
  const int32_t range[2] = {m_firstIndex, m_endIndex};
  bool ok = out->Write(range, sizeof(range)) == static_cast<int32_t>(sizeof(range));
  ok = ok && WriteTerrainRawList(writer, m_layerRanges) && WriteTerrainRawList(writer, m_layerKeys) &&
       WriteTerrainRawList(writer, m_secondRanges) && WriteTerrainRawList(writer, m_secondKeys);
  const int32_t size = GetVertexCount();
  // A missing map is written as zeros, one byte per vertex, which reads back as a map with no
  // layer in any cell.
  for (const uint8_t* map : {m_grassMap, m_detailMap}) {
    if (map) {
      ok = ok && out->Write(map, size) == size;
    } else {
      for (int32_t i = 0; i < size && ok; ++i) ok = out->WriteUInt8(0);
    }
  }
  return ok;
}

int32_t TerrainRenderSector::GetMemorySize(int which) const {
  (void)which;
  int32_t size = static_cast<int32_t>(sizeof(*this));
  if (m_vertexBuffer) size += m_vertexBuffer->GetObjectSize();
  if (m_indexBuffer) size += m_indexBuffer->GetObjectSize();
  return size;
}

// ---------------------------------------------------------------- stream data

TerrainRenderSectorHandle* TerrainRenderSector::CreateStreamDataHandle() {
  TerrainRenderSectorHandle* handle = new TerrainRenderSectorHandle();
  handle->vertices = m_vertexBuffer ? m_vertexBuffer->BeginGfxData() : nullptr;
  handle->indices = m_indexBuffer ? m_indexBuffer->BeginGfxData() : nullptr;
  handle->staging = new TerrainRenderSectorStaging();
  return handle;
}

bool TerrainRenderSector::ReadStreamData(StreamBuffer& stream, TerrainRenderSectorHandle* handle) {
  if (!handle || !m_vertexBuffer) return false;
  TerrainRenderSectorStaging& staging = *handle->staging;
  const int64_t vertexBytes = int64_t(GetVertexCount()) * sizeof(TerrainVertex);
  const int64_t indexBytes = m_indexBuffer ? int64_t(m_indexBuffer->GetIndexCount()) * 2 : 0;
  const int64_t left = stream.GetBytesLeft();
  // The bytes of both buffers are checked together up front, because the ReadGfxData calls below
  // are not tested one by one.
  if (stream.HasError() || (left >= 0 && left < vertexBytes + indexBytes)) return false;
  m_vertexBuffer->ReadGfxData(&stream, handle->vertices);
  if (m_indexBuffer) m_indexBuffer->ReadGfxData(&stream, handle->indices);
  staging.first = stream.ReadInt32();
  staging.end = stream.ReadInt32();
  if (!ReadTerrainRawList(stream, staging.layerRanges) || !ReadTerrainRawList(stream, staging.layerKeys) ||
      !ReadTerrainRawList(stream, staging.secondRanges) || !ReadTerrainRawList(stream, staging.secondKeys))
    return false;
  const int32_t size = GetVertexCount();
  // A map allocated before a later failure stays in the staging record, so FinishStreamData has to
  // be called after a failed read as well, to free it.
  staging.grassMap = AllocateTerrainMap(size);
  staging.detailMap = AllocateTerrainMap(size);
  if (!staging.grassMap || !staging.detailMap) return false;
  if (stream.Read(staging.grassMap, size) != size || stream.Read(staging.detailMap, size) != size) return false;
  staging.complete = !stream.HasError();
  return staging.complete;
}

void TerrainRenderSector::FinishStreamData(TerrainRenderSectorHandle* handle) {
  if (!handle) return;
  // The buffers are ended even after an incomplete read; the lists and maps are taken only from a
  // complete one.
  if (m_vertexBuffer) m_vertexBuffer->EndGfxData(handle->vertices, nullptr);
  if (m_indexBuffer) m_indexBuffer->EndGfxData(handle->indices, nullptr);
  TerrainRenderSectorStaging* staging = handle->staging;
  if (staging && staging->complete) {
    // Ranges are drawn straight from the index buffer: one that leaves it is
    // dropped here rather than handed to the device.
    const int32_t count = m_indexBuffer ? m_indexBuffer->GetIndexCount() : 0;
    const bool whole = TerrainRangeFits(staging->first, staging->end, count);
    m_firstIndex = whole ? staging->first : -1;
    m_endIndex = whole ? staging->end : -1;
    // -1/-1 is the regular way to say that there is no range, so it is not logged.
    if (!whole && (staging->first != -1 || staging->end != -1))
      FormLogLine("[Terrain] render sector %d: index range %d-%d outside its %d indices\n", m_index, staging->first,
                  staging->end, count);
    const struct {
      vec<TerrainIndexRange>* ranges;
      vec<int32_t>* keys;
      vec<TerrainIndexRange>& outRanges;
      vec<int32_t>& outKeys;
    } lists[2] = {{&staging->layerRanges, &staging->layerKeys, m_layerRanges, m_layerKeys},
                  {&staging->secondRanges, &staging->secondKeys, m_secondRanges, m_secondKeys}};
    for (const auto& list : lists) {
      list.outRanges.Clear();
      list.outKeys.Clear();
      const int n = list.ranges->Count() < list.keys->Count() ? list.ranges->Count() : list.keys->Count();
      for (int i = 0; i < n; ++i) {
        const TerrainIndexRange& range = (*list.ranges)[i];
        // Without a valid range for the whole sector, its layer ranges are dropped too.
        if (!whole || !TerrainRangeFits(range.first, range.end, count)) {
          FormLogLine("[Terrain] render sector %d: layer range %d-%d dropped\n", m_index, range.first, range.end);
          continue;
        }
        // Range and key are added together, because DrawLayerPass pairs them by position; a
        // dropped range must take its key along.
        list.outRanges.PushBack(range);
        list.outKeys.PushBack((*list.keys)[i]);
      }
    }
    FreeMem(m_grassMap);
    FreeMem(m_detailMap);
    m_grassMap = staging->grassMap;
    m_detailMap = staging->detailMap;
    // The sector owns the maps now; without these nulls the frees below would release them.
    staging->grassMap = staging->detailMap = nullptr;
  }
  if (staging) {
    FreeMem(staging->grassMap);
    FreeMem(staging->detailMap);
    delete staging;
  }
  delete handle;
}

void TerrainRenderSector::ReleaseStreamData() {
  // Takes back what FinishStreamData delivered. The header values, masks and buffer objects stay,
  // so a new handle can fill the sector again, and the null maps make the grass and detail draws
  // leave early.
  if (m_vertexBuffer) m_vertexBuffer->ReleaseGfxData();
  if (m_indexBuffer) m_indexBuffer->ReleaseGfxData();
  m_layerRanges.FreeStorage();
  m_layerKeys.FreeStorage();
  m_secondRanges.FreeStorage();
  m_secondKeys.FreeStorage();
  m_firstIndex = m_endIndex = -1;
  FreeMem(m_grassMap);
  FreeMem(m_detailMap);
  m_grassMap = m_detailMap = nullptr;
}

bool TerrainRenderSector::ReadStagedVertex(const TerrainRenderSectorHandle* handle, int vertex,
                                           TerrainVertex* out) const {
  if (!handle || !m_vertexBuffer || vertex < 0 || vertex >= GetVertexCount()) return false;
  // Looks into the data block of a handle that is still open, so a vertex can be read before
  // FinishStreamData.
  const uint8_t* block = static_cast<const uint8_t*>(m_vertexBuffer->GetGfxDataBlock(handle->vertices));
  if (!block) return false;
  std::memcpy(out, block + size_t(vertex) * sizeof(TerrainVertex), sizeof(TerrainVertex));
  return true;
}

bool TerrainRenderSector::ReadVertex(int vertex, bool lock, TerrainVertex* out) const {
  if (!m_vertexBuffer || vertex < 0 || vertex >= GetVertexCount()) return false;
  // Pass lock as false only while the buffer is already locked: that lock's pointer is then used,
  // and the lock is left in place.
  const void* data = lock ? m_vertexBuffer->Lock(GFX_LOCK_READ, 0, 0) : m_vertexBuffer->GetLockedData();
  if (data) std::memcpy(out, static_cast<const uint8_t*>(data) + size_t(vertex) * sizeof(TerrainVertex), sizeof(TerrainVertex));
  if (lock) m_vertexBuffer->Unlock();
  return data != nullptr;
}

// The counter is the top byte of the packed word. Our buffers upload what
// a lock changed only for writing locks, so the change takes one.
void TerrainRenderSector::RaiseGrassContact(int vertex) {
  if (!m_vertexBuffer || vertex < 0 || vertex >= GetVertexCount()) return;
  TerrainVertex* vertices = static_cast<TerrainVertex*>(m_vertexBuffer->Lock(kTerrainWriteLock, 0, 0));
  // Stops at 255, as one more would carry out of the word and turn the counter to 0. Adding 1 <<
  // 24 leaves the lower 24 bits, which hold the variations, as they were.
  if (vertices && (vertices[vertex].packed >> 24) < 255) vertices[vertex].packed += 1u << 24;
  m_vertexBuffer->Unlock();
}

void TerrainRenderSector::LowerGrassContact(int vertex) {
  if (!m_vertexBuffer || vertex < 0 || vertex >= GetVertexCount()) return;
  TerrainVertex* vertices = static_cast<TerrainVertex*>(m_vertexBuffer->Lock(kTerrainWriteLock, 0, 0));
  // At 0 the subtraction would wrap the counter round to 255, so it is skipped.
  if (vertices && (vertices[vertex].packed >> 24) > 0) vertices[vertex].packed -= 1u << 24;
  m_vertexBuffer->Unlock();
}

void TerrainRenderSector::DrawRange(int32_t first, int32_t end) const {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !m_vertexBuffer || !m_indexBuffer || !TerrainRangeFits(first, end, m_indexBuffer->GetIndexCount()))
    return;
  // Three indices make a triangle: 594..624 draws 10.
  gfx->DrawIndexedRange(m_vertexBuffer, m_indexBuffer, 0, 0, m_vertexBuffer->GetVertexCount(), first,
                        (end - first) / 3);
}

void TerrainRenderSector::ApplyTextureTiling(int tiling) {
  if (!m_vertexBuffer || tiling < 1) return;
  TerrainVertex* vertices = static_cast<TerrainVertex*>(m_vertexBuffer->Lock(kTerrainWriteLock, 0, 0));
  if (vertices) {
    // tiling is the number of quads per texture repeat: with 4 the step is 0.25, and vertices 0 to
    // 8 of a row get u from 0 to 2. Both loops include the last vertex, one more than the quads.
    const float step = 1.0f / static_cast<float>(tiling);
    float v = 0.0f;
    for (int r = 0; r <= m_quadsZ; ++r) {
      float u = 0.0f;
      for (int c = 0; c <= m_quadsX; ++c) {
        TerrainVertex& vertex = vertices[r * (m_quadsX + 1) + c];
        FloatToHalf(&vertex.texCoord[0], u);
        FloatToHalf(&vertex.texCoord[1], v);
        u += step;
      }
      v += step;
    }
  }
  m_vertexBuffer->Unlock();
}

// ---------------------------------------------------------------- rays

void TerrainRenderSector::AddCellTriangles(vec<Vector>& out, const TerrainVertex* vertices, int column,
                                           int row) const {
  // Vertex numbers are kept to 16 bits, the width of an entry in the index buffer. e is the cell's
  // first corner and f the one a row further.
  const int e = (row * (m_quadsX + 1) + column) & 0xFFFF;
  const int f = (e + m_quadsX + 1) & 0xFFFF;
  int corners[6];
  // The parity of e picks the diagonal: e to f + 1 when even, f to e + 1 when odd. With 16 quads,
  // column 2 of row 1 has e 19 and f 36, which gives the triangles 36, 20, 37 and 36, 19, 20.
  if ((e & 1) == 0) {
    const int even[6] = {e, (f + 1) & 0xFFFF, f, e, (e + 1) & 0xFFFF, (f + 1) & 0xFFFF};
    std::memcpy(corners, even, sizeof(corners));
  } else {
    const int odd[6] = {f, (e + 1) & 0xFFFF, (f + 1) & 0xFFFF, f, e, (e + 1) & 0xFFFF};
    std::memcpy(corners, odd, sizeof(corners));
  }
  // All six corners are checked before the first is added, so out grows by whole triangles only.
  for (int corner : corners)
    if (corner >= GetVertexCount()) return;
  for (int corner : corners) {
    const float* p = vertices[corner].position;
    out.PushBack(Vector(p[0], p[1], p[2]));
  }
}

void TerrainRenderSector::GatherRayTriangles(vec<Vector>& out, const Vector& origin, const Vector& direction) const {
  if (!m_vertexBuffer || m_quadsX < 1 || m_quadsZ < 1) return;
  const float a = (origin.x - m_origin.x) / (m_quadsX * m_spacing);
  const float b = (origin.z - m_origin.z) / (m_quadsZ * m_spacing);
  const TerrainVertex* vertices = static_cast<const TerrainVertex*>(m_vertexBuffer->Lock(GFX_LOCK_READ, 0, 0));
  if (!vertices) {
    m_vertexBuffer->Unlock();
    return;
  }
  // A near-vertical ray has no horizontal direction to walk along, so it takes the one cell at its
  // origin: a 0.3 with 16 quads gives 4.8, column 4. The strict limits keep both indices inside.
  if (std::fabs(direction.x) <= kTerrainRayEpsilon && std::fabs(direction.z) <= kTerrainRayEpsilon) {
    if (a > 0.0f && a < 1.0f && b > 0.0f && b < 1.0f)
      AddCellTriangles(out, vertices, static_cast<int>(m_quadsX * a), static_cast<int>(m_quadsZ * b));
    m_vertexBuffer->Unlock();
    return;
  }
  const float length = std::sqrt(direction.x * direction.x + direction.z * direction.z);
  const float dx = direction.x / length, dz = direction.z / length;
  if (std::fabs(dx) < kTerrainRayEpsilon || std::fabs(dz) < kTerrainRayEpsilon) {
    m_vertexBuffer->Unlock();
    return;
  }
  // Move back to where the line enters the square: x edges first.
  float t = std::fmin(-a / dx, (1.0f - a) / dx);
  // major runs along the walking axis, minor across it. From a and b 0.5 along (0.8, 0.6), t is
  // -0.625, so major is 0 and minor 0.125; with 16 quads the slope, the change of minor per cell,
  // is 0.046875. The walk starts at the edge, so cells behind the ray's origin are gathered too.
  float major = a + t * dx, minor = b + t * dz;
  bool xMajor = true;
  float slope = dz / (dx * m_quadsX);
  // The line meets this x edge outside the square, so its entry is taken at a z edge instead and
  // the axes change roles.
  if (minor < 0.0f || minor > 1.0f) {
    t = std::fmin(-b / dz, (1.0f - b) / dz);
    major = b + t * dz;
    minor = a + t * dx;
    xMajor = false;
    slope = dx / (dz * m_quadsZ);
  }
  const int majorCount = xMajor ? m_quadsX : m_quadsZ;
  const int minorCount = xMajor ? m_quadsZ : m_quadsX;
  int majorIndex = 0, majorStep = 1;
  // An entry at the far edge is walked backwards, which reverses the change of minor per cell.
  // minorStep depends on the sign, so it has to be chosen after this.
  if (major > 0.5f) {
    majorIndex = majorCount - 1;
    majorStep = -1;
    slope = -slope;
  }
  const int minorStep = slope < 0.0f ? -1 : 1;
  int minorIndex = static_cast<int>(minorCount * minor);
  // A minor of exactly 1 would otherwise start one past the last cell.
  if (minorIndex > minorCount - 1) minorIndex = minorCount - 1;
  auto addCell = [&](int majorCell, int minorCell) {
    if (xMajor)
      AddCellTriangles(out, vertices, majorCell, minorCell);
    else
      AddCellTriangles(out, vertices, minorCell, majorCell);
  };
  while (majorIndex >= 0 && majorIndex < majorCount) {
    // minor moves to its value at the far side of this strip, and the cells from the current one
    // up to that one are added. In the example above minor * 16 goes from 2 to 2.75, which adds
    // cell 2 alone, then to 3.5, which adds cells 2 and 3 of the next strip.
    minor += slope;
    const int next = static_cast<int>(minorCount * minor);
    while (minorIndex != next) {
      // Beyond the minor edge the line has left the sector. This early return needs its own
      // Unlock.
      if (minorIndex < 0 || minorIndex >= minorCount) {
        m_vertexBuffer->Unlock();
        return;
      }
      addCell(majorIndex, minorIndex);
      minorIndex += minorStep;
      // A slope sign that does not reach next would never end: stop there.
      if ((minorStep > 0 && minorIndex > next) || (minorStep < 0 && minorIndex < next)) break;
    }
    if (minorIndex < 0 || minorIndex >= minorCount) break;
    addCell(majorIndex, minorIndex);
    majorIndex += majorStep;
  }
  m_vertexBuffer->Unlock();
}

// DrawLayerPass asks for this per sector, so neighbouring sectors can reflect different cube maps.
TextureBuffer* TerrainRenderSector::FindReflectionCubeMap() const { return FindNearestCubeMap(m_centre); }
