/*
 * Welds mesh triangles into an indexed hull, finds which triangles share each edge, can close an
 * open sheet into a solid, and writes the result out through an installed geometry factory.
 * Triangles go in first, filling parallel arrays of positions, source indices, corner indices and
 * face normals. BuildTopology then derives edge records and the state from those arrays; Close
 * needs the open state and the vs volume output needs the closed one. Adding triangles does not
 * update the topology, so it has to be built again afterwards. Two free functions at the end work
 * on convex plane lists instead, growing a volume towards a point or along a direction from its
 * silhouette edges.
 */
#include "libs/toolbox/hullbuilder.h"

#include <cmath>
#include <new>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

// Both mesh outputs give null until a factory is installed. It is a plain global without a lock.
HullMeshGeometryFactory g_geometryFactory = nullptr;

// Ends a weld chain and marks a corner that could not be added, so no stored vertex may have this
// index.
const uint16_t kNoVertex = 0xFFFF;
// The table gets this size at the first insertion. It first grows when a vertex is added to a
// table already holding more than 6158, and then has 9237 buckets.
const int kWeldBuckets = 3079;

// IEEE half precision to float.
float HalfToFloat(uint16_t half) {
  const uint32_t sign = (half >> 15) & 1u;
  const uint32_t exponent = (half >> 10) & 0x1Fu;
  const uint32_t mantissa = half & 0x3FFu;
  float magnitude;
  if (exponent == 0) {
    // Exponent 0 has no implied leading bit, so the value is mantissa * 2^-24; this covers zero as
    // well.
    magnitude = std::ldexp(static_cast<float>(mantissa), -24);
  } else if (exponent == 31) {
    magnitude = mantissa ? NAN : INFINITY;
  } else {
    // The implied bit 0x400 makes the mantissa an 11-bit integer, and 25 takes off both the bias
    // of 15 and the 10 fraction bits. For 0x3800 the exponent is 14 and the result 1024 * 2^-11 =
    // 0.5.
    magnitude = std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
  }
  return sign ? -magnitude : magnitude;
}

// n = (p2 - p0) x (p1 - p0) normalised (zero stays zero), w = p2.w - p0.w.
Vector4 FaceNormal(const Vector4& p0, const Vector4& p1, const Vector4& p2) {
  // The order of the factors fixes which way faces point: corners (0,0,0), (1,0,0), (0,1,0) give
  // (0,0,-1). Reversing the corners negates the normal, which Close relies on for the back side.
  Vector4 n = (p2 - p0).Cross3(p1 - p0);
  n.Normalize3();
  n.w = p2.w - p0.w;
  return n;
}

// The memory comes from TrackedNew and the object is built in place, so a record must be released
// with an explicit destructor call and FreeMem, as Clear does, and not with delete.
template <typename T>
T* NewRecord(int line) {
  void* memory = TrackedNew(sizeof(T), Hull::kCategory, "libs/toolbox/hull", line, ALLOCATOR_DEFAULT);
  if (!memory) return nullptr;
  return new (memory) T();
}

}  // namespace

// Returns the factory that was installed before, so a caller can put it back.
HullMeshGeometryFactory SetHullMeshGeometryFactory(HullMeshGeometryFactory factory) {
  HullMeshGeometryFactory previous = g_geometryFactory;
  g_geometryFactory = factory;
  return previous;
}

// A new hull is invalid until BuildTopology has judged it. The weld table starts without buckets;
// InsertWelded creates them for the first vertex.
Hull::Hull()
    : m_state(kInvalid),
      m_skin(kCategory, ALLOCATOR_DEFAULT),
      m_sourceIndices(kCategory, ALLOCATOR_DEFAULT),
      m_positions(kCategory, ALLOCATOR_DEFAULT),
      m_triangleIndices(kCategory, ALLOCATOR_DEFAULT),
      m_faceNormals(kCategory, ALLOCATOR_DEFAULT),
      m_weldBuckets(kCategory, ALLOCATOR_DEFAULT),
      m_weldNext(kCategory, ALLOCATOR_DEFAULT),
      m_weldCount(0),
      m_edgeMap(kCategory, ALLOCATOR_DEFAULT, 101),
      m_triangles(kCategory, ALLOCATOR_DEFAULT),
      m_edges(kCategory, ALLOCATOR_DEFAULT),
      m_vertexEdges(kCategory, ALLOCATOR_DEFAULT) {}

Hull::~Hull() { Clear(); }

// Drops the topology alone: positions, indices, normals, skin and the weld table stay, so
// BuildTopology can run again from them. The triangle and edge vecs own their records, while the
// edge map and the per-vertex lists merely point at them. The state is left as it was.
void Hull::Clear() {
  for (Triangle* triangle : m_triangles) {
    triangle->~Triangle();
    FreeMem(triangle);
  }
  for (Edge* edge : m_edges) {
    edge->~Edge();
    FreeMem(edge);
  }
  m_triangles.Clear();
  m_edges.Clear();
  m_edgeMap.Clear();
  m_vertexEdges.Clear();
}

// ---------------------------------------------------------------- welding

// The map hashes the 1/1000 grid cell of a position, so two positions within
// welding distance can sit on either side of a cell border. The own bucket is
// searched first, then the buckets of the neighbouring cells the position is
// close to; in each chain the newest vertex comes first.
int Hull::FindWelded(const Vector4& position) const {
  const uint32_t bucketCount = static_cast<uint32_t>(m_weldBuckets.Count());
  // Before the first insertion there are no buckets, and the modulo below would divide by zero.
  if (bucketCount == 0) return -1;
  const uint32_t ownBucket = Vector3Hash()(position) % bucketCount;
  const int own = FindInWeldChain(ownBucket, position);
  if (own >= 0) return own;
  uint32_t cells[3][2];
  int cellCount[3];
  for (int axis = 0; axis < 3; ++axis) {
    const float scaled = std::fabs(position[axis] * 1000.0f);
    const uint32_t cell = Vector3Hash::Grid(position[axis]);
    cells[axis][0] = cell;
    cellCount[axis] = 1;
    // Coordinates beyond the grid range, and NaN, share one catch-all cell that has no meaningful
    // neighbours.
    if (!(scaled < 2147483000.0f)) continue;
    // The position inside the cell decides which neighbour is worth a look. 0.005001 scales to
    // 5.001 in cell 5, so cell 4 is searched too, where 0.004995 (4.995) would sit. The grid uses
    // absolute values, so small coordinates of either sign already share cell 0 and need no cell
    // below it.
    const float within = scaled - static_cast<float>(cell);
    // Welding distance 1e-5 is 0.01 grid units; 0.02 covers rounding.
    if (within < 0.02f && cell > 0) cells[axis][cellCount[axis]++] = cell - 1;
    else if (within > 0.98f) cells[axis][cellCount[axis]++] = cell + 1;
  }
  // At most two cells per axis give up to eight combinations. The first is the own cell, which the
  // bucket comparison skips together with neighbours that happen to hash to the same bucket.
  for (int i = 0; i < cellCount[0]; ++i) {
    for (int j = 0; j < cellCount[1]; ++j) {
      for (int k = 0; k < cellCount[2]; ++k) {
        const uint32_t bucket = Vector3Hash::Combine(cells[0][i], cells[1][j], cells[2][k]) % bucketCount;
        if (bucket == ownBucket) continue;
        const int found = FindInWeldChain(bucket, position);
        if (found >= 0) return found;
      }
    }
  }
  return -1;
}

// Returns the first vertex in the chain within welding distance. Closeness is not transitive, so
// when several qualify the order of the chain decides which one is taken.
int Hull::FindInWeldChain(uint32_t bucket, const Vector4& position) const {
  Vector3Equal equal;
  for (uint16_t v = m_weldBuckets[bucket]; v != kNoVertex; v = m_weldNext[v]) {
    if (equal(m_positions[v], position)) return v;
  }
  return -1;
}

// Triples the table past two vertices per bucket, rehashing every chain from
// bucket 0, each vertex pushed at the head of its new chain. A table that
// cannot grow keeps its buckets (longer chains, same contents).
void Hull::GrowWeldTableIfCrowded() {
  const int oldCount = m_weldBuckets.Count();
  if (m_weldCount <= 2 * oldCount) return;
  // The heads are copied because the resize and the reset below overwrite them. A copy of the
  // wrong length means memory ran out, and the table is then left as it is.
  vec<uint16_t> old(m_weldBuckets, kCategory, ALLOCATOR_DEFAULT);
  if (old.Count() != oldCount || !m_weldBuckets.Resize(3 * oldCount)) return;
  const uint32_t bucketCount = static_cast<uint32_t>(m_weldBuckets.Count());
  for (uint16_t& head : m_weldBuckets) head = kNoVertex;
  for (int b = 0; b < oldCount; ++b) {
    uint16_t v = old[b];
    while (v != kNoVertex) {
      // The link must be read before the vertex is pushed onto its new chain, since the push
      // overwrites it and the rest of the old chain would be lost.
      const uint16_t next = m_weldNext[v];
      uint16_t& head = m_weldBuckets[Vector3Hash()(m_positions[v]) % bucketCount];
      m_weldNext[v] = head;
      head = v;
      v = next;
    }
  }
}

// Links the vertex about to be stored at index vertex into the table.
// Vertices copied by Close are not in the table, so the links have gaps.
bool Hull::InsertWelded(int vertex, const Vector4& position) {
  if (m_weldBuckets.Count() == 0 && !m_weldBuckets.Resize(kWeldBuckets, kNoVertex)) return false;
  // Room for the links is secured before anything is linked, so the pushes below have their space
  // and a failure leaves no half-linked vertex.
  if (!m_weldNext.Grow(vertex + 1)) return false;
  // Growth has to come before the bucket is chosen, because it changes the bucket count. It also
  // rehashes from m_positions, where the new vertex is not stored yet, so that vertex must not be
  // in a chain at this point.
  GrowWeldTableIfCrowded();
  while (m_weldNext.Count() <= vertex) m_weldNext.PushBack(kNoVertex);
  const uint32_t bucketCount = static_cast<uint32_t>(m_weldBuckets.Count());
  uint16_t& head = m_weldBuckets[Vector3Hash()(position) % bucketCount];
  m_weldNext[vertex] = head;
  head = static_cast<uint16_t>(vertex);
  ++m_weldCount;
  return true;
}

// Returns the index of an already stored vertex within welding distance, or of a new one, or -1
// when the hull is full or memory runs out. A welded vertex keeps the source index of the first
// position that created it.
int Hull::AddVertex(const Vector4& position, uint16_t sourceIndex) {
  const int found = FindWelded(position);
  if (found >= 0) return found;
  const int index = m_positions.Count();
  if (index >= kMaxVertices) {
    FormLogLine("[hull]WARNING: Hull is full at %i vertices\n", index);
    return -1;
  }
  // Linking comes last in this chain of conditions: once the vertex is in the table, the room for
  // its position and source index has been secured, so no chain can lead to a vertex without a
  // position.
  if (!m_positions.Grow(index + 1) || !m_sourceIndices.Grow(index + 1) || !InsertWelded(index, position)) {
    FormLogLine("[hull]WARNING: No memory for hull vertex %i\n", index);
    return -1;
  }
  m_positions.PushBack(position);
  m_sourceIndices.PushBack(sourceIndex);
  return index;
}

bool Hull::SetSkin(int vertex, const SkinRecord& record) {
  if (m_skin.Count() <= vertex) {
    // Skin records are filled in lazily. Vertices skipped on the way to this index get zeroed
    // records with an influence count of 0.
    SkinRecord empty;
    std::memset(&empty, 0, sizeof(empty));
    if (!m_skin.Resize(vertex + 1, empty)) return false;
  }
  m_skin[vertex] = record;
  return true;
}

bool Hull::AppendTriangle(uint16_t a, uint16_t b, uint16_t c, const Vector4& normal) {
  const int count = m_triangleIndices.Count();
  // Both arrays get their room first, so a failure cannot put them out of step: triangle t owns
  // indices 3t to 3t + 2 and face normal t.
  if (!m_triangleIndices.Grow(count + 3) || !m_faceNormals.Grow(m_faceNormals.Count() + 1)) {
    FormLogLine("[hull]WARNING: No memory for hull triangle %i\n", count / 3);
    return false;
  }
  m_triangleIndices.PushBack(a);
  m_triangleIndices.PushBack(b);
  m_triangleIndices.PushBack(c);
  m_faceNormals.PushBack(normal);
  return true;
}

bool Hull::AddTriangle(uint16_t out[3], const Vector4& p0, const Vector4& p1, const Vector4& p2, uint16_t s0,
                       uint16_t s1, uint16_t s2, const SkinRecord* skin) {
  const Vector4* positions[3] = {&p0, &p1, &p2};
  const uint16_t sources[3] = {s0, s1, s2};
  bool added = true;
  // All three corners are tried even after one fails, so out is completely filled, with kNoVertex
  // for failures. Corners that did succeed stay in the hull although no triangle is added.
  for (int i = 0; i < 3; ++i) {
    const int index = AddVertex(*positions[i], sources[i]);
    out[i] = index < 0 ? kNoVertex : static_cast<uint16_t>(index);
    if (index < 0) added = false;
  }
  if (!added) return false;
  // When welding merges two corners the triangle has no area and is left out, but the call still
  // succeeds and the skin below is still stored. The normal comes from the positions passed in,
  // not from the welded ones.
  if (out[0] != out[1] && out[1] != out[2] && out[2] != out[0]) {
    if (!AppendTriangle(out[0], out[1], out[2], FaceNormal(p0, p1, p2))) return false;
  }
  if (skin) {
    for (int i = 0; i < 3; ++i) {
      if (!SetSkin(out[i], skin[i])) {
        FormLogLine("[hull]WARNING: No memory for hull skin records\n");
        return false;
      }
    }
  }
  return true;
}

bool Hull::AddMeshBufferTriangles(HullMeshBuffer& buffer) {
  buffer.Lock(HullMeshBuffer::kLockRead);
  const bool skinned = buffer.GetVertexFormat() == HullMeshBuffer::kSkinnedFormat;
  const int triangles = buffer.GetTriangleCount();
  bool complete = true;
  for (int t = 0; t < triangles; ++t) {
    Vector4 positions[3];
    int indices[3];
    buffer.GetTrianglePositions(t, positions);
    buffer.GetTriangleIndices(t, indices);
    SkinRecord skin[3];
    if (skinned) {
      for (int i = 0; i < 3; ++i) {
        uint32_t packed = 0;
        uint16_t halves[4] = {0, 0, 0, 0};
        buffer.GetVertexSkin(indices[i], &packed, halves);
        // The bone indices are not packed in byte order: 0x04010203 unpacks to bones 1, 2, 3, 4.
        skin[i].bones[0] = static_cast<uint8_t>(packed >> 16);
        skin[i].bones[1] = static_cast<uint8_t>(packed >> 8);
        skin[i].bones[2] = static_cast<uint8_t>(packed);
        skin[i].bones[3] = static_cast<uint8_t>(packed >> 24);
        for (int k = 0; k < 4; ++k) skin[i].weights[k] = HalfToFloat(halves[k]);
        skin[i].count = 4;
      }
    }
    uint16_t out[3];
    if (!AddTriangle(out, positions[0], positions[1], positions[2], static_cast<uint16_t>(indices[0]),
                     static_cast<uint16_t>(indices[1]), static_cast<uint16_t>(indices[2]),
                     skinned ? skin : nullptr)) {
      complete = false;
      // Leaving the loop instead of returning lets the Unlock below run on failure too. Triangles
      // added so far stay in the hull.
      break;
    }
  }
  buffer.Unlock();
  return complete;
}

bool Hull::AddMeshGeometryTriangles(const HullMeshGeometry& geometry) {
  const bool skinned = geometry.HasSkin();
  const int triangles = geometry.GetTriangleCount();
  for (int t = 0; t < triangles; ++t) {
    Vector4 positions[3];
    int indices[3];
    geometry.GetTrianglePositions(t, positions);
    geometry.GetTriangleIndices(t, indices);
    SkinRecord skin[3];
    if (skinned) {
      for (int i = 0; i < 3; ++i) {
        int count = geometry.GetInfluenceCount(indices[i]);
        // A skin record has four slots, so a larger count would write past them; influences beyond
        // the fourth are ignored.
        if (count < 0) count = 0;
        if (count > 4) count = 4;
        // The outputs write all four slots whatever the count is, so the unused ones must hold
        // zeros.
        std::memset(&skin[i], 0, sizeof(skin[i]));
        skin[i].count = static_cast<uint8_t>(count);
        for (int k = 0; k < count; ++k) {
          skin[i].bones[k] = static_cast<uint8_t>(geometry.GetInfluenceIndex(indices[i], k));
          skin[i].weights[k] = geometry.GetInfluenceWeight(indices[i], k);
        }
      }
    }
    uint16_t out[3];
    if (!AddTriangle(out, positions[0], positions[1], positions[2], static_cast<uint16_t>(indices[0]),
                     static_cast<uint16_t>(indices[1]), static_cast<uint16_t>(indices[2]),
                     skinned ? skin : nullptr)) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- topology

void Hull::BuildTopology() {
  // With fewer than three indices there is no triangle; the call returns before the clear below
  // and leaves the state alone.
  const int indexCount = m_triangleIndices.Count();
  if (indexCount <= 2) {
    FormLogLine("[hull]WARNING: Hull with %i vertices and %i indices\n", m_positions.Count(), indexCount);
    return;
  }
  // Records of an earlier run would be counted twice.
  Clear();
  const int vertexCount = m_positions.Count();
  // One edge list per vertex, and room for every triangle, so that the later push of a triangle
  // record does not have to allocate.
  if (!m_vertexEdges.Resize(vertexCount) || !m_triangles.Reserve(indexCount / 3)) {
    FormLogLine("[hull]WARNING: No memory for the topology of %i triangles\n", indexCount / 3);
    Clear();
    m_state = kInvalid;
    return;
  }
  bool overShared = false;
  bool failed = false;
  for (int t = 0; t < indexCount / 3 && !failed; ++t) {
    Triangle* triangle = NewRecord<Triangle>(__LINE__);
    if (!triangle) {
      failed = true;
      break;
    }
    m_triangles.PushBack(triangle);
    triangle->number = t;
    for (int i = 0; i < 3; ++i) triangle->vertices[i] = m_triangleIndices[t * 3 + i];
    for (int i = 0; i < 3; ++i) {
      const uint16_t a = triangle->vertices[i];
      const uint16_t b = triangle->vertices[(i + 1) % 3];
      const EdgeKey key = {a, b};
      // EdgeKey compares equal either way round, so a neighbour that runs the edge from b to a
      // finds the record made here for a to b.
      Edge** found = m_edgeMap.Find(key);
      if (found) {
        Edge* edge = *found;
        // A third triangle on an edge makes the whole hull invalid. The record holds just two
        // triangles, so the latest one replaces the second.
        if (edge->second) overShared = true;
        edge->second = triangle;
        triangle->edges[i] = edge;
        continue;
      }
      Edge* edge = NewRecord<Edge>(__LINE__);
      if (!edge) {
        failed = true;
        break;
      }
      edge->vertices[0] = a;
      edge->vertices[1] = b;
      edge->first = triangle;
      edge->second = nullptr;
      edge->visited = 0;
      if (!m_edges.PushBack(edge)) {
        // The edge is not in m_edges yet, so Clear would not find it and it must be freed here.
        // After the push, later failures can leave it to Clear.
        edge->~Edge();
        FreeMem(edge);
        failed = true;
        break;
      }
      triangle->edges[i] = edge;
      if (!m_vertexEdges[a].PushBack(edge) || !m_vertexEdges[b].PushBack(edge) || !m_edgeMap.Insert(key, edge)) {
        failed = true;
        break;
      }
    }
  }
  if (failed) {
    FormLogLine("[hull]WARNING: No memory for the topology of %i triangles\n", indexCount / 3);
    Clear();
    m_state = kInvalid;
    return;
  }
  bool open = false;
  for (const Edge* edge : m_edges) {
    if (!edge->second) open = true;
  }
  // Sharing by three or more triangles outweighs open edges. A lone triangle has three one-sided
  // edges and is open; a tetrahedron's 12 triangle sides pair up into 6 edges and it is closed.
  m_state = overShared ? kInvalid : (open ? kOpen : kClosed);
}

bool Hull::DuplicateVertex(int vertex) {
  const int copy = m_positions.Count();
  // Copied to locals first, because a push that moves the array would leave a reference into it
  // dangling.
  const Vector4 position = m_positions[vertex];
  const uint16_t source = m_sourceIndices[vertex];
  if (!m_positions.PushBack(position) || !m_sourceIndices.PushBack(source)) return false;
  if (HasSkin() && vertex < m_skin.Count()) {
    const SkinRecord skin = m_skin[vertex];
    if (!SetSkin(copy, skin)) return false;
  }
  return true;
}

// Gives an open sheet a reversed back side and joins the two along the border. A lone triangle 0,
// 1, 2 gets copies 3, 4, 5, the back (5, 4, 3) and two triangles for each of its three edges: 8
// triangles on 6 vertices.
void Hull::Close() {
  if (m_state != kOpen) {
    FormLogLine("[hull]WARNING: Tried to close hull that was not 'OPEN'\n");
    return;
  }
  const int vertexCount = m_positions.Count();
  const int triangleCount = m_triangles.Count();
  vec<uint16_t> remap(kCategory, ALLOCATOR_DEFAULT);
  vec<uint16_t> copies(kCategory, ALLOCATOR_DEFAULT);  // vertices to copy, in order
  if (!remap.Resize(vertexCount) || !copies.Reserve(vertexCount)) {
    FormLogLine("[hull]WARNING: No memory to close a hull of %i vertices\n", vertexCount);
    return;
  }
  // Plan the copies first, so that a close either completes or changes nothing.
  for (int v = 0; v < vertexCount; ++v) remap[v] = static_cast<uint16_t>(v);
  auto copy = [&](uint16_t v) {
    // The copy's index is predicted from its place in the list, so the vertices must later be
    // duplicated in exactly this order. Callers copy a vertex at most once, which keeps the list
    // within its reserved size.
    remap[v] = static_cast<uint16_t>(vertexCount + copies.Count());
    copies.PushBack(v);
  };
  // Interior vertices (and unused ones) get a copy for the reversed side.
  for (int v = 0; v < vertexCount; ++v) {
    bool border = false;
    for (const Edge* edge : m_vertexEdges[v]) {
      if (!edge->second) border = true;
    }
    if (!border) copy(static_cast<uint16_t>(v));
  }
  // Border vertices are shared by both sides, except where a triangle has
  // nothing but uncopied vertices: its open edges need copies to stitch.
  int openEdges = 0;
  for (const Triangle* triangle : m_triangles) {
    const uint16_t* t = triangle->vertices;
    for (int i = 0; i < 3; ++i) {
      if (!triangle->edges[i]->second) ++openEdges;
    }
    // One copied corner is enough to make the reversed triangle differ from the front. With none,
    // both would use the same three vertices and enclose nothing.
    if (remap[t[0]] != t[0] || remap[t[1]] != t[1] || remap[t[2]] != t[2]) continue;
    for (int i = 0; i < 3; ++i) {
      if (triangle->edges[i]->second) continue;
      const uint16_t e = t[i];
      const uint16_t f = t[(i + 1) % 3];
      if (remap[e] == e) copy(e);
      if (remap[f] == f) copy(f);
    }
  }
  const int newVertices = vertexCount + copies.Count();
  const int newTriangles = 2 * triangleCount + 2 * openEdges;  // at most
  if (newVertices > kMaxVertices) {
    FormLogLine("[hull]WARNING: Hull is full at %i vertices\n", vertexCount);
    return;
  }
  // AppendTriangle and DuplicateVertex results are not checked below, so every array they push to
  // needs its full room here.
  if (!m_positions.Reserve(newVertices) || !m_sourceIndices.Reserve(newVertices) ||
      (HasSkin() && !m_skin.Reserve(newVertices)) || !m_triangleIndices.Reserve(newTriangles * 3) ||
      !m_faceNormals.Reserve(newTriangles)) {
    FormLogLine("[hull]WARNING: No memory to close a hull of %i vertices\n", vertexCount);
    return;
  }
  // Nothing below can fail: the room is reserved.
  for (uint16_t v : copies) DuplicateVertex(v);

  // The reversed copy, then two triangles per open edge joining the edge
  // (e, f) to its copy (f', e'): (e, e', f) and (f, e', f'). Either falls away
  // when its new corner is not a copy. The second triangle must use e', not e:
  // (f, e, f') would put a third triangle on the edge e-f.
  const Vector4 border(1.0f, 0.0f, 0.0f, 0.0f);
  for (int n = 0; n < triangleCount; ++n) {
    const Triangle* triangle = m_triangles[n];
    const uint16_t* t = triangle->vertices;
    // Swapping the outer corners reverses the winding, and the negated normal goes with it. On an
    // open edge whose ends are both uncopied, this triangle itself becomes the second side, so no
    // stitching is needed there.
    AppendTriangle(remap[t[2]], remap[t[1]], remap[t[0]], -m_faceNormals[triangle->number]);
    for (int i = 0; i < 3; ++i) {
      if (triangle->edges[i]->second) continue;
      const uint16_t e = t[i];
      const uint16_t f = t[(i + 1) % 3];
      if (remap[e] != e) AppendTriangle(e, remap[e], f, border);
      if (remap[f] != f) AppendTriangle(f, remap[e], remap[f], border);
    }
  }
  // The records still describe the one-sided sheet. Rebuilding from the extended index list
  // decides the state anew rather than assuming the hull is closed.
  Clear();
  BuildTopology();
}

// ---------------------------------------------------------------- output

HullMeshGeometry* Hull::CreateMeshGeometry() const {
  if (!g_geometryFactory) {
    FormLogLine("[hull]WARNING: No mesh geometry factory\n");
    return nullptr;
  }
  const int vertexCount = m_positions.Count();
  vec<Vector4> normals(kCategory, ALLOCATOR_DEFAULT);
  if (!normals.Resize(vertexCount, Vector4(0.0f, 0.0f, 0.0f, 0.0f))) {
    FormLogLine("[hull]WARNING: No memory for %i hull normals\n", vertexCount);
    return nullptr;
  }
  const int triangleCount = m_triangleIndices.Count() / 3;
  for (int t = 0; t < triangleCount; ++t) {
    const Vector4& faceNormal = m_faceNormals[t];
    // Each face adds its normal with equal weight, whatever its area, and the sum is normalised
    // when the vertices are written.
    for (int i = 0; i < 3; ++i) normals[m_triangleIndices[t * 3 + i]] += faceNormal;
  }
  HullMeshGeometry* geometry = g_geometryFactory(kCategory, "libs/toolbox/hull", 591);
  if (!geometry) return nullptr;
  geometry->SetFlag(0x80);
  for (int v = 0; v < vertexCount; ++v) {
    Vector4 normal = normals[v];
    normal.Normalize3();
    // The source index travels as a float, which holds every 16-bit integer exactly.
    geometry->SetVertex(v, m_positions[v], normal, static_cast<float>(m_sourceIndices[v]), 0.0f);
    if (HasSkin() && v < m_skin.Count()) {
      const SkinRecord& skin = m_skin[v];
      geometry->SetInfluenceCount(v, skin.count);
      for (int k = 0; k < 4; ++k) {
        geometry->SetInfluenceIndex(v, k, skin.bones[k]);
        geometry->SetInfluenceWeight(v, k, skin.weights[k]);
      }
    }
  }
  for (int i = 0; i < m_triangleIndices.Count(); ++i) geometry->SetIndex(i, m_triangleIndices[i]);
  return geometry;
}

HullMeshGeometry* Hull::CreateVsVolumeMeshGeometry() {
  // The bands between triangles are written when an edge is met for the second time, so an edge
  // with one triangle would leave a gap.
  if (m_state != kClosed) {
    FormLogLine("[hull]WARNING: Tried to calculate vs volume on non-closed hull\n");
    return nullptr;
  }
  const int triangleCount = m_triangles.Count();
  // Every triangle gets three vertices of its own; 16-bit indices reach 65,536.
  if (triangleCount * 3 > kMaxVertices + 1) {
    FormLogLine("[hull]WARNING: Hull of %i triangles too large for a vs volume\n", triangleCount);
    return nullptr;
  }
  if (!g_geometryFactory) {
    FormLogLine("[hull]WARNING: No mesh geometry factory\n");
    return nullptr;
  }
  HullMeshGeometry* geometry = g_geometryFactory(kCategory, "libs/toolbox/hull", 553);
  if (!geometry) return nullptr;
  geometry->SetFlag(0x80);
  // Marks from an earlier call would make first visits look like second ones and use stale vertex
  // numbers.
  for (Edge* edge : m_edges) edge->visited = 0;
  int indexCount = 0;
  auto emit = [&](int a, int b, int c) {
    geometry->SetIndex(indexCount++, static_cast<uint16_t>(a));
    geometry->SetIndex(indexCount++, static_cast<uint16_t>(b));
    geometry->SetIndex(indexCount++, static_cast<uint16_t>(c));
  };
  for (int n = 0; n < triangleCount; ++n) {
    const Triangle* triangle = m_triangles[n];
    const uint16_t* t = triangle->vertices;
    const int base = n * 3;
    const Vector4& normal = m_faceNormals[triangle->number];
    for (int i = 0; i < 3; ++i) {
      const int v = base + i;
      geometry->SetVertex(v, m_positions[t[i]], normal, 0.0f, 0.0f);
      // Besides its own source index, a vertex carries those of all three corners of its triangle,
      // so the whole face can be known from any one vertex.
      geometry->SetVertexIndices(v, m_sourceIndices[t[i]], m_sourceIndices[t[0]], m_sourceIndices[t[1]],
                                 m_sourceIndices[t[2]]);
      if (HasSkin() && t[i] < m_skin.Count()) {
        const SkinRecord& skin = m_skin[t[i]];
        geometry->SetInfluenceCount(v, skin.count);
        for (int k = 0; k < 4; ++k) {
          geometry->SetInfluenceIndex(v, k, skin.bones[k]);
          geometry->SetInfluenceWeight(v, k, skin.weights[k]);
        }
      }
    }
    emit(base, base + 1, base + 2);
    for (int k = 0; k < 3; ++k) {
      Edge* edge = triangle->edges[k];
      const int a = base + k;
      const int b = base + (k + 1) % 3;
      // The first triangle on an edge stores its two vertices; the second joins its own to them
      // with two triangles. If the first stored 0 and 1, and the second runs the edge the other
      // way as 3 and 4, the band is (3, 1, 0) and (3, 0, 4). Vertices 3 and 1 coincide, as do 4
      // and 0, so the band has no area while they stay together.
      if (edge->visited) {
        emit(a, edge->volumeEnd, edge->volumeStart);
        emit(a, edge->volumeStart, b);
      } else {
        edge->visited = 1;
        edge->volumeStart = static_cast<uint16_t>(a);
        edge->volumeEnd = static_cast<uint16_t>(b);
      }
    }
  }
  return geometry;
}

// ---------------------------------------------------------------- convex volumes

namespace {

// An edge of the polygon set; the border is what is left alive after every
// pair of opposite edges dies.
struct SilhouetteEdge {
  Vector4 start;
  Vector4 end;
  uint8_t alive;
};

// Process-wide and refilled by each call: one thread at a time.
vec<SilhouetteEdge>& SilhouetteEdges() {
  static vec<SilhouetteEdge> edges(PlaneList::kScratchMemoryCategory, ALLOCATOR_DEFAULT);
  return edges;
}

// A count outside 0..16 would read past the polygon's slots.
int ClampedCount(const PlanePolygon& polygon) {
  if (polygon.vertexCount < 0) return 0;
  return polygon.vertexCount > PlanePolygon::kMaxVertices ? PlanePolygon::kMaxVertices : polygon.vertexCount;
}

bool CopyPolygon(const PlanePolygon& polygon, PlaneList& out) {
  return out.AddPolygon(polygon.vertices, ClampedCount(polygon), polygon.plane);
}

float DistanceSquared3(const Vector4& a, const Vector4& b) { return (a - b).LengthSquared3(); }

// Leaves the border of the polygon set in the shared edge list, as the entries still alive. The
// caller must read them before the next call refills the list. Pairs are found by comparing edges
// with each other, so the time grows with the square of their number.
bool BuildSilhouette(const PlaneList& list) {
  vec<SilhouetteEdge>& edges = SilhouetteEdges();
  edges.Clear();
  for (int p = 0; p < list.Count(); ++p) {
    const PlanePolygon& polygon = list[p];
    const int count = ClampedCount(polygon);
    for (int i = 0; i < count; ++i) {
      const SilhouetteEdge edge = {polygon.vertices[i], polygon.vertices[(i + 1) % count], 1};
      // The pairing below also compares an edge with itself, and an edge this short would cancel
      // itself there. Dropping it here rules that out.
      if (DistanceSquared3(edge.start, edge.end) <= 0.0005f) continue;
      if (!edges.PushBack(edge)) {
        FormLogLine("[hull]WARNING: No memory for silhouette edges\n");
        return false;
      }
    }
  }
  const int count = edges.Count();
  for (int i = 0; i < count; ++i) {
    if (!edges[i].alive) continue;
    for (int j = i; j < count; ++j) {
      if (!edges[j].alive) continue;
      // Neighbouring faces wound the same way run their common edge in opposite directions, so a
      // match means the edge lies inside the set and not on its border.
      if (DistanceSquared3(edges[j].end, edges[i].start) < 0.0005f &&
          DistanceSquared3(edges[j].start, edges[i].end) < 0.0005f) {
        edges[i].alive = 0;
        edges[j].alive = 0;
        break;
      }
    }
  }
  return true;
}

}  // namespace

// Keeps the faces that have the point behind them and joins the border of the hole to the point.
// For a point straight above a box, five faces stay and four triangles are added. A point behind
// all faces gives a copy of a closed list. out is emptied first, so it must not be list itself,
// and on failure it holds a partial result.
bool PlaneListExtendByPoint(const PlaneList& list, const Vector4& point, PlaneList& out) {
  out.Clear();
  for (int i = 0; i < list.Count(); ++i) {
    const PlanePolygon& polygon = list[i];
    if (polygon.plane.SignedDistance(point) < 0.0f && !CopyPolygon(polygon, out)) {
      return false;
    }
  }
  if (!BuildSilhouette(out)) return false;
  for (const SilhouetteEdge& edge : SilhouetteEdges()) {
    if (!edge.alive) continue;
    // Running from end to start opposes the kept face's direction along this edge, so the new
    // triangle is wound like its neighbours and its plane faces the same side.
    const Vector4 triangle[3] = {edge.end, edge.start, point};
    if (!out.AddPolygon(triangle, 3, Plane::FromPolygon(triangle, 3))) return false;
  }
  return true;
}

// Keeps the faces that do not face along the direction and sweeps the border of the rest. A box
// swept along +x keeps five faces and gains four quads, lying in the planes of its side faces. The
// far end gets no face. As above, out must be a different list and is partial on failure.
bool PlaneListExtrudeAlongDirection(const PlaneList& list, const Vector4& direction, PlaneList& out) {
  out.Clear();
  for (int i = 0; i < list.Count(); ++i) {
    const PlanePolygon& polygon = list[i];
    const Plane& plane = polygon.plane;
    if (plane.a * direction.x + plane.b * direction.y + plane.c * direction.z <= 0.0f && !CopyPolygon(polygon, out)) {
      return false;
    }
  }
  if (!BuildSilhouette(out)) return false;
  // The direction is not normalised here, so the sweep is 500 times its length.
  const Vector4 sweep = direction * 500.0f;
  for (const SilhouetteEdge& edge : SilhouetteEdges()) {
    if (!edge.alive) continue;
    const Vector4 quad[4] = {edge.end, edge.start, edge.start + sweep, edge.end + sweep};
    if (!out.AddPolygon(quad, 4, Plane::FromPolygon(quad, 4))) return false;
  }
  return true;
}
