/*
 * Holds editable mesh data on the CPU: vertices, a triangle list or strip of indices, and
 * alternative versions of vertices (variants) keyed by morph target. Writes go through
 * GetVertexForWrite, which adds missing vertices and variants on demand, while reads fall back to
 * the base vertex when a target has no variant. A base vertex's link is the position of its
 * variant list in m_variants, or -1 for none; a variant's link holds its target key instead. Fill
 * in positions, texture coordinates and indices before calling ComputeTangents, which derives the
 * tangents from them.
 */
#include "libs/adapter/rendering/meshgeometry.h"

#include <cmath>
#include <cstring>

#include "libs/memory/memorymanager.h"

namespace {

void SetFour(float* out, const float* in) { memcpy(out, in, 4 * sizeof(float)); }

// The caller's file and line go to the tracked allocation, and the object is then constructed in
// that memory as an empty triangle list with no flags set.
HullMeshGeometry* CreateHullGeometry(int category, const char* file, int line) {
  void* memory = TrackedNew(sizeof(MeshGeometry), category, file, line, ALLOCATOR_DEFAULT);
  return new (memory) MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
}

// Normalises x, y, z when the length is above 0; w stays.
void Normalise3(Vector4& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length > 0.0f) {
    v.x /= length;
    v.y /= length;
    v.z /= length;
  }
}

}  // namespace

void RegisterMeshGeometryForHulls() { SetHullMeshGeometryFactory(CreateHullGeometry); }

// The zero fill covers bones, weights, influence count and extra values. The link must then become
// -1, because 0 would name the first variant list.
void MeshGeometry::InitVertex(MeshGeometryVertex& vertex) {
  memset(&vertex, 0, sizeof(vertex));
  vertex.position = Vector4(0, 0, 0, 0);
  vertex.normal = Vector4(0, 1, 0, 0);
  vertex.tangentV = Vector4(1, 0, 0, 0);
  vertex.tangentU = Vector4(0, 0, 1, 0);
  for (int i = 0; i < 4; ++i) vertex.colour[i] = vertex.secondColour[i] = 1.0f;
  vertex.link = -1;
}

MeshGeometry::MeshGeometry(int primitiveKind, bool colours, bool alpha, bool secondColours, bool skinned, bool flag5)
    : m_vertices(kMemoryCategory, ALLOCATOR_DEFAULT),
      m_indices(kMemoryCategory, ALLOCATOR_DEFAULT),
      m_variants(kMemoryCategory, ALLOCATOR_DEFAULT),
      m_morphTargets(kMemoryCategory, ALLOCATOR_DEFAULT),
      m_flags(static_cast<uint8_t>((colours ? kColours : 0) | (alpha ? kAlpha : 0) |
                                   (secondColours ? kSecondColours : 0) | (skinned ? kSkinned : 0) |
                                   (flag5 ? kCarried : 0))),
      m_primitiveKind(primitiveKind) {}

// Links stay valid because the variant lists are copied whole and in the same order. A failed
// Assign stops the chain and returns false, leaving flags and earlier arrays already replaced.
bool MeshGeometry::CopyFrom(const MeshGeometry& other) {
  m_flags = other.m_flags;
  m_primitiveKind = other.m_primitiveKind;
  return m_vertices.Assign(other.m_vertices) && m_indices.Assign(other.m_indices) &&
         m_variants.Assign(other.m_variants) && m_morphTargets.Assign(other.m_morphTargets);
}

// Returns a position within the vertex's own variant list, not within m_variants. The base key, a
// vertex out of range and a vertex without a list all give -1.
int MeshGeometry::FindVariant(int v, MorphTargetKey target) const {
  if (target == kBaseVertex || v < 0 || v >= m_vertices.Count()) return -1;
  const intptr_t list = m_vertices[v].link;
  if (list < 0 || list >= m_variants.Count()) return -1;
  const vec<MeshGeometryVertex>& variants = m_variants[static_cast<int>(list)];
  for (int i = 0; i < variants.Count(); ++i)
    if (variants[i].link == target) return i;
  return -1;
}

// The pointer is good only until the next call that may add a vertex or variant, since growth can
// move the storage. Null means a negative v or a failed allocation.
MeshGeometryVertex* MeshGeometry::GetVertexForWrite(int v, MorphTargetKey target) {
  if (v < 0) return nullptr;
  // Fills any gap with default vertices: writing vertex 5 of an empty geometry creates 0 to 5.
  while (m_vertices.Count() <= v) {
    MeshGeometryVertex vertex;
    InitVertex(vertex);
    if (!m_vertices.PushBack(vertex)) return nullptr;
  }
  if (target == kBaseVertex) return &m_vertices[v];
  if (m_vertices[v].link < 0) {
    if (!m_variants.PushBack(vec<MeshGeometryVertex>(kMemoryCategory, ALLOCATOR_DEFAULT))) return nullptr;
    m_vertices[v].link = m_variants.Count() - 1;
  }
  vec<MeshGeometryVertex>& variants = m_variants[static_cast<int>(m_vertices[v].link)];
  const int found = FindVariant(v, target);
  if (found >= 0) return &variants[found];
  // A new variant is a snapshot of the base vertex as it is now. Later changes to the base do not
  // reach it, so set the base values first.
  MeshGeometryVertex variant = m_vertices[v];
  variant.link = target;
  if (!variants.PushBack(variant)) return nullptr;
  bool known = false;
  // Keeps each key once in m_morphTargets, however many vertices have a variant for it;
  // ComputeTangents walks this list per triangle.
  for (MorphTargetKey key : m_morphTargets) known |= key == target;
  if (!known) m_morphTargets.PushBack(target);
  return &variants.Back();
}

// Unlike the write path this adds nothing, so v must already exist.
const MeshGeometryVertex& MeshGeometry::GetVertex(int v, MorphTargetKey target) const {
  const int found = FindVariant(v, target);
  if (found >= 0) return m_variants[static_cast<int>(m_vertices[v].link)][found];
  return m_vertices[v];
}

// As in the other setters, a vertex that cannot be provided means the value is dropped without an
// error.
void MeshGeometry::SetPosition(int v, const Vector4& p, MorphTargetKey target) {
  if (MeshGeometryVertex* vertex = GetVertexForWrite(v, target)) vertex->position = p;
}

// Stores a unit normal with w 0, so (0, 3, 4) becomes (0, 0.6, 0.8). A length of 0.00001 or less
// gives +z, which avoids dividing by almost zero.
void MeshGeometry::SetNormal(int v, const Vector4& n, MorphTargetKey target) {
  MeshGeometryVertex* vertex = GetVertexForWrite(v, target);
  if (!vertex) return;
  const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  vertex->normal = length <= 0.00001f ? Vector4(0, 0, 1, 0) : Vector4(n.x / length, n.y / length, n.z / length, 0);
}

void MeshGeometry::SetTangentV(int v, const Vector4& t, MorphTargetKey target) {
  if (MeshGeometryVertex* vertex = GetVertexForWrite(v, target)) vertex->tangentV = t;
}

void MeshGeometry::SetTangentU(int v, const Vector4& t, MorphTargetKey target) {
  if (MeshGeometryVertex* vertex = GetVertexForWrite(v, target)) vertex->tangentU = t;
}

void MeshGeometry::SetColor(int v, const float* rgba, MorphTargetKey target) {
  if (MeshGeometryVertex* vertex = GetVertexForWrite(v, target)) SetFour(vertex->colour, rgba);
}

void MeshGeometry::SetSecondColor(int v, const float* rgba, MorphTargetKey target) {
  if (MeshGeometryVertex* vertex = GetVertexForWrite(v, target)) SetFour(vertex->secondColour, rgba);
}

void MeshGeometry::SetTexCoord(int v, float u, float tv, MorphTargetKey target) {
  if (MeshGeometryVertex* vertex = GetVertexForWrite(v, target)) {
    vertex->u = u;
    vertex->v = tv;
  }
}

void MeshGeometry::SetBoneIndex(int v, int k, uint8_t bone, MorphTargetKey target) {
  MeshGeometryVertex* vertex = GetVertexForWrite(v, target);
  if (vertex && k >= 0 && k < 4) vertex->bones[k] = bone;
}

// Writing a weight also marks the whole geometry as skinned; SetBoneIndex does not.
void MeshGeometry::SetBoneWeight(int v, int k, float weight, MorphTargetKey target) {
  MeshGeometryVertex* vertex = GetVertexForWrite(v, target);
  if (vertex && k >= 0 && k < 4) vertex->weights[k] = weight;
  m_flags |= kSkinned;
}

// The count is not derived from the weights. CollectBoneInfluences ignores slots at or beyond it
// when it picks the dominant bone, so it has to be set as well.
void MeshGeometry::SetInfluenceCountOf(int v, int count, MorphTargetKey target) {
  if (MeshGeometryVertex* vertex = GetVertexForWrite(v, target)) vertex->influenceCount = count;
}

// Extra values exist per base vertex and take no target. The caller's array must be at least as
// large as the vertex's extra field.
void MeshGeometry::SetExtraValues(int v, const uint16_t* values) {
  if (MeshGeometryVertex* vertex = GetVertexForWrite(v, kBaseVertex)) memcpy(vertex->extra, values, sizeof(vertex->extra));
}

void MeshGeometry::SetVertex(int v, const Vector4& position, const Vector4& normal, float u, float tv) {
  SetPosition(v, position);
  SetNormal(v, normal);
  SetTexCoord(v, u, tv);
}

void MeshGeometry::SetVertexIndices(int vertex, uint16_t source, uint16_t i0, uint16_t i1, uint16_t i2) {
  const uint16_t values[4] = {source, i0, i1, i2};
  SetExtraValues(vertex, values);
}

// Grows the index array as needed, with 0 in the gap: setting index 5 first gives six entries,
// five of them 0.
void MeshGeometry::SetIndex(int i, uint16_t value) {
  if (i < 0) return;
  if (m_indices.Count() <= i && !m_indices.Resize(i + 1, 0u)) return;
  m_indices[i] = value;
}

void MeshGeometry::AddVertices(int n) {
  // Asking for the last new vertex creates the ones before it too: with 10 vertices and n = 3,
  // vertex 12 is requested and the count becomes 13.
  if (n > 0) GetVertexForWrite(m_vertices.Count() + n - 1, kBaseVertex);
}

// The top two flag bits stay this geometry's own and the lower six are merged. Appended indices
// move up by the old vertex count, so index 2 becomes 102 after 100 vertices. They are read with
// this geometry's primitive kind, which does not change. On false, what was added so far remains.
bool MeshGeometry::Append(const MeshGeometry& other) {
  m_flags = static_cast<uint8_t>((m_flags & 0xC0) | ((m_flags | other.m_flags) & 0x3F));
  const uint32_t offset = static_cast<uint32_t>(m_vertices.Count());
  for (const MeshGeometryVertex& vertex : other.m_vertices) {
    MeshGeometryVertex copy = vertex;
    copy.link = -1;  // the other geometry's variant lists stay behind
    if (!m_vertices.PushBack(copy)) return false;
  }
  for (uint32_t index : other.m_indices)
    if (!m_indices.PushBack(index + offset)) return false;
  return true;
}

// Seven indices make 2 triangles as a list, with one left over, or 5 as a strip.
int MeshGeometry::GetTriangleCount() const {
  const int n = m_indices.Count();
  if (IsList()) return n / 3;
  return n >= 2 ? n - 2 : 0;
}

void MeshGeometry::GetTriangleIndices(int t, int out[3]) const {
  if (IsList()) {
    for (int i = 0; i < 3; ++i) out[i] = static_cast<int>(m_indices[3 * t + i]);
  } else if (t % 2 == 0) {
    for (int i = 0; i < 3; ++i) out[i] = static_cast<int>(m_indices[t + i]);
  } else {
    // Odd strip triangles are read backwards so that all face the same way: strip 0 1 2 3 gives
    // (0, 1, 2), then (3, 2, 1).
    for (int i = 0; i < 3; ++i) out[i] = static_cast<int>(m_indices[t + 2 - i]);
  }
}

void MeshGeometry::GetTriangleVertices(int t, MorphTargetKey target, Vector4 out[3]) const {
  int indices[3];
  GetTriangleIndices(t, indices);
  for (int i = 0; i < 3; ++i) out[i] = GetVertex(indices[i], target).position;
}

// Entries follow vertex order, so out[i] belongs to vertex i.
bool MeshGeometry::CollectBoneInfluences(vec<BoneInfluence>& out) const {
  out.Clear();
  for (const MeshGeometryVertex& vertex : m_vertices) {
    BoneInfluence influence;
    memcpy(influence.bones, vertex.bones, 4);
    memcpy(influence.weights, vertex.weights, sizeof(influence.weights));
    influence.influenceCount = static_cast<uint8_t>(vertex.influenceCount);
    influence.dominantBone = 0;
    float best = 0.0f;
    for (int k = 0; k < vertex.influenceCount && k < 4; ++k)
      if (vertex.weights[k] > best) {
        best = vertex.weights[k];
        influence.dominantBone = vertex.bones[k];
      }
    if (!out.PushBack(influence)) return false;
  }
  return true;
}

// Adds the triangle's position change per unit of u and of v to all three corners, unnormalised.
// With texture coordinates (0,0), (1,0), (0,1) and positions (0,0,0), (2,0,0), (0,0,3), tangentU
// gains (2,0,0) and tangentV gains (0,0,3).
void MeshGeometry::AccumulateTriangleTangents(MeshGeometryVertex& a, MeshGeometryVertex& b, MeshGeometryVertex& c) const {
  const float du1 = b.u - a.u, dv1 = b.v - a.v, du2 = c.u - a.u, dv2 = c.v - a.v;
  const float det = dv2 * du1 - du2 * dv1;
  float tangentV[3] = {0, 0, 0}, tangentU[3] = {0, 0, 0};
  // A determinant near 0 means the texture coordinates span no area, so the division below would
  // blow up; such a triangle adds zero.
  if (std::fabs(det) > 0.00001f) {
    const float pa[3] = {a.position.x, a.position.y, a.position.z};
    const float pb[3] = {b.position.x, b.position.y, b.position.z};
    const float pc[3] = {c.position.x, c.position.y, c.position.z};
    for (int k = 0; k < 3; ++k) {
      const float e1 = pb[k] - pa[k], e2 = pc[k] - pa[k];
      const float h = dv1 * e2 - dv2 * e1;
      const float m = du2 * e1 - du1 * e2;
      const float length = std::sqrt(det * det + h * h + m * m);
      const float s = length > 0.0f ? 1.0f / length : 0.0f;
      // The scale s cancels out, leaving -m / det here and -h / det below.
      tangentV[k] = -(m * s) / (det * s);
      tangentU[k] = -(h * s) / (det * s);
    }
  }
  for (MeshGeometryVertex* vertex : {&a, &b, &c}) {
    vertex->tangentV.x += tangentV[0];
    vertex->tangentV.y += tangentV[1];
    vertex->tangentV.z += tangentV[2];
    vertex->tangentU.x += tangentU[0];
    vertex->tangentU.y += tangentU[1];
    vertex->tangentU.z += tangentU[2];
  }
}

// Sums start from zero, so a repeated call does not build on earlier tangents.
void MeshGeometry::ComputeTangents() {
  const Vector4 zero(0, 0, 0, 0);
  for (MeshGeometryVertex& vertex : m_vertices) vertex.tangentV = vertex.tangentU = zero;
  for (vec<MeshGeometryVertex>& variants : m_variants)
    for (MeshGeometryVertex& variant : variants) variant.tangentV = variant.tangentU = zero;
  const int triangles = GetTriangleCount();
  for (int t = 0; t < triangles; ++t) {
    int i[3];
    GetTriangleIndices(t, i);
    // Strips often repeat an index to join pieces; such triangles have no area and no direction to
    // add.
    if (i[0] == i[1] || i[1] == i[2] || i[0] == i[2]) continue;
    // Besides guarding the reads, this keeps GetVertexForWrite below from growing m_vertices for a
    // stray index.
    if (i[0] >= m_vertices.Count() || i[1] >= m_vertices.Count() || i[2] >= m_vertices.Count()) continue;
    AccumulateTriangleTangents(m_vertices[i[0]], m_vertices[i[1]], m_vertices[i[2]]);
    for (int target = 0; target < m_morphTargets.Count(); ++target) {
      const MorphTargetKey key = m_morphTargets[target];
      // One corner with a variant is enough to change the triangle's shape under this target.
      // Corners without one then gain a variant, so the lists can grow during this pass.
      if (!HasVariant(i[0], key) && !HasVariant(i[1], key) && !HasVariant(i[2], key)) continue;
      MeshGeometryVertex* a = GetVertexForWrite(i[0], key);
      MeshGeometryVertex* b = GetVertexForWrite(i[1], key);
      MeshGeometryVertex* c = GetVertexForWrite(i[2], key);
      // Making one variant may move the others' storage: fetch them again.
      a = GetVertexForWrite(i[0], key);
      b = GetVertexForWrite(i[1], key);
      if (a && b && c) AccumulateTriangleTangents(*a, *b, *c);
    }
  }
  for (MeshGeometryVertex& vertex : m_vertices) {
    Normalise3(vertex.tangentV);
    Normalise3(vertex.tangentU);
    Normalise3(vertex.normal);
    // Vertices in no usable triangle, or whose sums cancel out, get the same default axes as
    // InitVertex.
    if (vertex.tangentV.x == 0 && vertex.tangentV.y == 0 && vertex.tangentV.z == 0) vertex.tangentV = Vector4(1, 0, 0, 0);
    if (vertex.tangentU.x == 0 && vertex.tangentU.y == 0 && vertex.tangentU.z == 0) vertex.tangentU = Vector4(0, 0, 1, 0);
  }
  m_flags |= kTangents;
}
