/*
 * Splits a square of terrain into render sectors and passes loading, saving, vertex access,
 * culling and ray tests on to them. Loading has two stages: Read takes the flag, boxes, position
 * and render sector bodies, then the buffer contents arrive through handles that are created, read
 * and finished in render sector order. Vertex access goes through RenderSectorOf, which turns an
 * index in the whole grid into a render sector and a local index. Culling classifies the whole box
 * first and looks at the smaller boxes only where that leaves the answer open.
 */
#include "kernel/assets/terrain/terrainusersector.h"

#include "kernel/assets/terrain/terrainasset.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/multithreading/occlusionculling.h"
#include "libs/toolbox/frustum.h"
#include "libs/toolbox/geometry.h"

namespace {

bool TerrainBoxOccluded(const AABB& box) {
  const OcclusionCulling* occlusion = OcclusionCulling::GetInstance();
  return occlusion && occlusion->TestAABB(box);
}

}  // namespace

int TerrainRenderSectorsPerSide(int quadsPerUserSector) {
  // Rounds up: 32 quads give 63 / 32 = 1 sector per side, 33 give 64 / 32 = 2.
  return (quadsPerUserSector + kTerrainMaxRenderSectorQuads - 1) / kTerrainMaxRenderSectorQuads;
}

TerrainUserSector::TerrainUserSector(int index, TerrainAsset* terrain)
    : m_position(0.0f, 0.0f, 0.0f),
      m_renderSectorsPerSide(TerrainRenderSectorsPerSide(terrain->GetQuadsPerUserSector())),
      m_index(index),
      m_holdsData(true),
      m_renderSectors(kTerrainMemoryCategory, ALLOCATOR_DEFAULT),
      m_terrain(terrain) {
  const int count = m_renderSectorsPerSide * m_renderSectorsPerSide;
  m_renderSectors.Reserve(count);
  // The index runs row by row, column + R * row, as RenderSectorOf expects. The count is not in
  // the stream, so the terrain must know its quad count before its user sectors are built and
  // read.
  for (int i = 0; i < count; ++i) m_renderSectors.PushBack(new TerrainRenderSector(this, i));
}

TerrainUserSector::~TerrainUserSector() {
  for (TerrainRenderSector* sector : m_renderSectors) delete sector;
}

bool TerrainUserSector::Read(StreamBuffer& stream) {
  const uint8_t holds = stream.ReadUInt8();
  m_holdsData = holds == 1;
  for (AABB* box : {&m_bounds, &m_secondBox}) {
    stream.ReadVector3(box->min);
    stream.ReadVector3(box->max);
    box->min.w = box->max.w = 0.0f;
  }
  stream.ReadVector3(m_position);
  if (stream.HasError()) return false;
  for (TerrainRenderSector* sector : m_renderSectors)
    if (!sector->Read(stream)) return false;
  return true;
}

bool TerrainUserSector::Write(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) const {
  (void)streamWriter;
  // Follows the field order of Read. Once a write fails, ok stays false and the rest is skipped.
  bool ok = writer.GetStream()->WriteUInt8(m_holdsData ? 1 : 0);
  for (const AABB* box : {&m_bounds, &m_secondBox}) ok = ok && writer.WriteVector(box->min) && writer.WriteVector(box->max);
  ok = ok && writer.WriteVector(m_position);
  for (const TerrainRenderSector* sector : m_renderSectors) ok = ok && sector->Write(writer, nullptr);
  return ok;
}

bool TerrainUserSector::WriteStreamData(NativeStreamWriter& writer) const {
  bool ok = true;
  for (const TerrainRenderSector* sector : m_renderSectors) {
    ok = ok && sector->GetVertexBuffer() && WriteTerrainBufferData(writer, sector->GetVertexBuffer(), nullptr);
    if (sector->GetIndexBuffer()) ok = ok && WriteTerrainBufferData(writer, nullptr, sector->GetIndexBuffer());
    ok = ok && sector->WriteStreamTail(writer);
  }
  return ok;
}

int32_t TerrainUserSector::GetMemorySize(int which) const {
  int32_t size = static_cast<int32_t>(sizeof(*this));
  for (const TerrainRenderSector* sector : m_renderSectors) size += sector->GetMemorySize(which);
  return size;
}

bool TerrainUserSector::CreateStreamDataHandles(vec<TerrainRenderSectorHandle*>& out) {
  // Drops old pointers without deleting them, so earlier handles must have gone through
  // FinishStreamData.
  out.Clear();
  for (TerrainRenderSector* sector : m_renderSectors) out.PushBack(sector->CreateStreamDataHandle());
  return out.Count() == m_renderSectors.Count();
}

// The render sectors' data follow one another in the stream, so the first failure ends the
// reading. The handles stay in the caller's list and still have to be finished.
bool TerrainUserSector::ReadStreamData(StreamBuffer& stream, vec<TerrainRenderSectorHandle*>& handles) {
  for (int i = 0; i < m_renderSectors.Count() && i < handles.Count(); ++i)
    if (!m_renderSectors[i]->ReadStreamData(stream, handles[i])) return false;
  return true;
}

void TerrainUserSector::FinishStreamData(vec<TerrainRenderSectorHandle*>& handles) {
  for (int i = 0; i < handles.Count(); ++i) {
    if (i < m_renderSectors.Count()) {
      m_renderSectors[i]->FinishStreamData(handles[i]);
    } else {
      // A handle beyond the render sectors has none to take it over.
      delete handles[i];
    }
  }
  handles.Clear();
}

void TerrainUserSector::ReleaseStreamData() {
  for (TerrainRenderSector* sector : m_renderSectors) sector->ReleaseStreamData();
}

bool TerrainUserSector::RenderSectorOf(int vertex, int* renderSector, int* localVertex) const {
  const int n = m_terrain->GetQuadsPerUserSector();
  const int r = m_renderSectorsPerSide;
  if (vertex < 0 || vertex >= (n + 1) * (n + 1) || m_renderSectors.Count() != r * r) return false;
  const int vx = vertex % (n + 1), vz = vertex / (n + 1);
  // Border vertices go to the upper sector as its first column or row,
  // the last column and row to the last sector.
  int column = 0, startX = 0;
  // With N = 40 and render sectors 32 and 8 quads wide and high, vertex 73 is (32, 1). 32 >= 32
  // moves on to column 1 with startX = 32, the row stays 0, and the local vertex is 1 * 9 + 0 = 9
  // in render sector 1.
  while (column < r - 1 && vx >= startX + m_renderSectors[column]->GetQuadsX()) {
    startX += m_renderSectors[column]->GetQuadsX();
    ++column;
  }
  int row = 0, startZ = 0;
  // Widths come from the first row and heights from the first column, so render sectors of one
  // column must share a width and those of one row a height.
  while (row < r - 1 && vz >= startZ + m_renderSectors[row * r]->GetQuadsZ()) {
    startZ += m_renderSectors[row * r]->GetQuadsZ();
    ++row;
  }
  const TerrainRenderSector* sector = m_renderSectors[column + r * row];
  const int lx = vx - startX, lz = vz - startZ;
  // Catches render sectors whose quad counts do not add up to N, where the local position would
  // fall outside their grid.
  if (lx > sector->GetQuadsX() || lz > sector->GetQuadsZ()) return false;
  *renderSector = column + r * row;
  *localVertex = lz * (sector->GetQuadsX() + 1) + lx;
  return true;
}

bool TerrainUserSector::ReadVertex(int vertex, bool lock, TerrainVertex* out) const {
  int sector = 0, local = 0;
  return RenderSectorOf(vertex, &sector, &local) && m_renderSectors[sector]->ReadVertex(local, lock, out);
}

bool TerrainUserSector::ReadVertexStaged(int vertex, const vec<TerrainRenderSectorHandle*>& handles,
                                         TerrainVertex* out) const {
  int sector = 0, local = 0;
  // Works on staged data, so it serves until FinishStreamData empties the handle list.
  return RenderSectorOf(vertex, &sector, &local) && sector < handles.Count() &&
         m_renderSectors[sector]->ReadStagedVertex(handles[sector], local, out);
}

// Raising and lowering map a vertex the same way, so both reach the same counter; a vertex outside
// the grid is ignored.
void TerrainUserSector::RaiseGrassContact(int vertex) {
  int sector = 0, local = 0;
  if (RenderSectorOf(vertex, &sector, &local)) m_renderSectors[sector]->RaiseGrassContact(local);
}

void TerrainUserSector::LowerGrassContact(int vertex) {
  int sector = 0, local = 0;
  if (RenderSectorOf(vertex, &sector, &local)) m_renderSectors[sector]->LowerGrassContact(local);
}

void TerrainUserSector::CullByPlanes(const PlaneList& planes, vec<TerrainVisibleEntry>* out, AABB* accumulated) const {
  const VolumeClass verdict = planes.ClassifyAABB(m_bounds);
  if (verdict == VolumeClass::Outside) return;
  for (const TerrainRenderSector* sector : m_renderSectors) {
    if (verdict == VolumeClass::Inside) {
      // Wholly inside the planes, no child box needs a test, and the accumulated box takes
      // m_bounds once after the loop instead of each child's box.
      if (out && sector->GetFirstIndex() != -1) out->PushBack({m_index, sector->GetIndex(), 0.0f});
      continue;
    }
    if (planes.ClassifyAABB(sector->GetBounds()) == VolumeClass::Outside) continue;
    if (out) out->PushBack({m_index, sector->GetIndex(), 0.0f});
    if (accumulated) accumulated->Merge(sector->GetBounds());
  }
  if (verdict == VolumeClass::Inside && accumulated) accumulated->Merge(m_bounds);
}

void TerrainUserSector::CullByCamera(const Frustum& frustum, vec<TerrainVisibleEntry>& out) const {
  if (!m_holdsData || !m_bounds.IsValid() || TerrainBoxOccluded(m_bounds)) return;
  const VolumeClass verdict = frustum.ClassifyAABB(m_bounds);
  if (verdict == VolumeClass::Outside) return;
  for (const TerrainRenderSector* sector : m_renderSectors) {
    const AABB& box = sector->GetBounds();
    if (!box.IsValid() || !sector->HasIndexRange() || TerrainBoxOccluded(box)) continue;
    // Children of a user sector wholly in view are in view too; only a crossing one needs this
    // test.
    if (verdict == VolumeClass::Intersecting && frustum.ClassifyAABB(box) == VolumeClass::Outside) continue;
    out.PushBack({m_index, sector->GetIndex(), box.DistanceToPoint(frustum.position)});
  }
}

bool TerrainUserSector::CastRay(RayCast& query, vec<Vector>& scratch) {
  bool hit = false;
  const Vector origin(query.localOrigin.x, query.localOrigin.y, query.localOrigin.z);
  const Vector direction(query.localDirection.x, query.localDirection.y, query.localDirection.z);
  for (TerrainRenderSector* sector : m_renderSectors) {
    if (!query.TestLocalAABB(sector->GetBounds())) continue;
    scratch.Clear();
    sector->GatherRayTriangles(scratch, origin, direction);
    for (int i = 0; i + 2 < scratch.Count(); i += 3) {
      if (!query.TestTriangle(Vector4(scratch[i], 0.0f), Vector4(scratch[i + 1], 0.0f),
                              Vector4(scratch[i + 2], 0.0f)))
        continue;
      hit = true;
      // Set after every accepted triangle, so the material goes with the hit recorded last.
      m_terrain->SetHitMaterial(query);
    }
    // In mode 0 the remaining render sectors are skipped after the first one with a hit, though
    // all of that one's triangles have been tested. Other modes go through the whole list.
    if (hit && query.mode == 0) return true;
  }
  return hit;
}
