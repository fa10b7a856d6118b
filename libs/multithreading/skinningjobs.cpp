#include "libs/multithreading/skinningjobs.h"

#include <cmath>
#include <atomic>
#include <cstring>
#include <new>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "libs/adapter/halffloat.h"
#include "libs/memory/memorymanager.h"
#include "libs/multithreading/jobtransfer.h"
#include "libs/multithreading/skinningwide.h"
#include "libs/toolbox/logsink.h"

namespace {

// Cloth render vertex layout (44 bytes).
const int kClothStride = 44;
const int kClothNormal = 12, kClothU = 24, kClothV = 26, kClothTangent = 28, kClothBinormal = 36;

Vector ReadFloat3(const uint8_t* at) {
  float f[3];
  std::memcpy(f, at, sizeof(f));
  return Vector(f[0], f[1], f[2]);
}

void WriteFloat3(uint8_t* at, const Vector& v) {
  const float f[3] = {v.x, v.y, v.z};
  std::memcpy(at, f, sizeof(f));
}

float ReadHalf(const uint8_t* at) {
  uint16_t h;
  std::memcpy(&h, at, 2);
  return HalfToFloat(h);
}

Vector ReadHalf3(const uint8_t* at) { return Vector(ReadHalf(at), ReadHalf(at + 2), ReadHalf(at + 4)); }

// Four floats handled as one: a matrix row, or x, y, z and a lane nobody
// reads. Each lane computes what the scalar expression computes for its
// element, in the same order, so the results are those of Matrix44's own
// products and Vector's normalisation.
typedef HalfFloatLanes Lanes;

Lanes Splat(float value) { return Lanes{value, value, value, value}; }

Lanes LoadRow(const Matrix44& m, int row) {
  Lanes lanes;
  std::memcpy(&lanes, &m.m[4 * row], sizeof(lanes));
  return lanes;
}

// Four halves as they lie in a vertex.
typedef uint16_t HalfQuad __attribute__((vector_size(8)));

HalfQuad LoadHalfQuad(const uint8_t* at) {
  HalfQuad quad;
  std::memcpy(&quad, at, sizeof(quad));
  return quad;
}

Lanes ToFloats(HalfQuad quad) { return HalfToFloat4(__builtin_convertvector(quad, HalfWordLanes)); }

// The four halves at `at` as floats.
Lanes ReadHalf4(const uint8_t* at) { return ToFloats(LoadHalfQuad(at)); }

// The first three lanes as halves at `at`, joined in registers and stored
// once: three 2-byte stores read back as wider words would stall the store
// buffer.
inline void WriteHalf3(uint8_t* at, const Lanes& v) {
  const HalfWordLanes h = FloatToHalf4(v);
  const uint32_t xy = static_cast<uint32_t>(h[0]) | (static_cast<uint32_t>(h[1]) << 16);
  const uint16_t z = static_cast<uint16_t>(h[2]);
  std::memcpy(at, &xy, 4);
  std::memcpy(at + 4, &z, 2);
}

void WriteHalf3(uint8_t* at, const Vector& v) { WriteHalf3(at, Lanes{v.x, v.y, v.z, 0.0f}); }

// The first three lanes as halves at `at` and the fourth half of `after`
// (the bytes that follow them) again, in one store.
inline void WriteHalf3Before(uint8_t* at, const Lanes& v, HalfQuad after) {
  const HalfQuad halves = __builtin_convertvector(FloatToHalf4(v), HalfQuad);
  const HalfQuad quad = __builtin_shufflevector(halves, after, 0, 1, 2, 7);
  std::memcpy(at, &quad, sizeof(quad));
}

// InvSqrt of each lane: 1 over the root, 0 where the root is not above 0.
Lanes InvSqrt4(const Lanes& squared) {
#if defined(__SSE__)
  const Lanes root = (Lanes)_mm_sqrt_ps((__m128)squared);
#else
  const Lanes root = {Sqrt(squared[0]), Sqrt(squared[1]), Sqrt(squared[2]), Sqrt(squared[3])};
#endif
  return (Lanes)((HalfWordLanes)(1.0f / root) & (root > 0.0f));
}

// Adds the weighted rows of a bone to the sum, when the bone exists (no
// such bone adds nothing).
__attribute__((always_inline)) inline void AddBone(const SkinParameters& p, int bone, float w, Lanes rows[4]) {
  if (bone >= p.boneCount) return;
  const Matrix44& m = p.bones[bone];
  const Lanes weight = Splat(w);
  rows[0] += weight * LoadRow(m, 0);
  rows[1] += weight * LoadRow(m, 1);
  rows[2] += weight * LoadRow(m, 2);
  rows[3] += weight * LoadRow(m, 3);
}

// The weighted sum of a vertex's bone matrices as four rows: the first
// weight always counts, the others only when above zero.
__attribute__((always_inline)) inline void BlendBones(const SkinParameters& p, const uint8_t* src, int indexAt, int weightAt, Lanes rows[4]) {
  uint32_t packed;
  std::memcpy(&packed, src + indexAt, 4);
  const Lanes weights = ReadHalf4(src + weightAt);
  rows[0] = rows[1] = rows[2] = rows[3] = Splat(0.0f);
  AddBone(p, SkinBoneOfWeight(packed, 0), weights[0], rows);
  if (weights[1] > 0.0f) AddBone(p, SkinBoneOfWeight(packed, 1), weights[1], rows);
  if (weights[2] > 0.0f) AddBone(p, SkinBoneOfWeight(packed, 2), weights[2], rows);
  if (weights[3] > 0.0f) AddBone(p, SkinBoneOfWeight(packed, 3), weights[3], rows);
}

// The x, y and z lanes of four vectors, as lanes of four each.
void Transpose3(const Lanes (&v)[4], Lanes* x, Lanes* y, Lanes* z) {
  const Lanes low01 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
  const Lanes low23 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
  const Lanes high01 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
  const Lanes high23 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
  *x = __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
  *y = __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
  *z = __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
}

// Four vertices of a skinned format: the first kPrefix bytes of each are
// the result vertex (position first, the half directions at their offsets),
// followed in the source by the packed bone indices and four half weights.
// Each direction goes through Matrix44::TransformDirection and is
// normalised as Vector::GetNormalized does, the four vertices' roots taken
// together. All four are read before any is written, so a destination that
// shares memory with its source comes out right. The sizes are constants so
// that the copies and loops unroll.
template <typename Layout>
void SkinFourVertices(const SkinParameters& p, const uint8_t* src, uint8_t* dst) {
  constexpr int kSourceStride = Layout::kSourceStride, kPrefix = Layout::kPrefix;
  constexpr int kDirectionCount = Layout::kDirectionCount;
  const auto& directions = Layout::kDirection;
  Lanes position[4];
  Lanes transformed[kDirectionCount][4];
  HalfQuad quads[kDirectionCount][4];
  for (int v = 0; v < 4; ++v) {
    const uint8_t* from = src + v * kSourceStride;
    Lanes rows[4];
    BlendBones(p, from, kPrefix, kPrefix + 4, rows);
    const Vector source = ReadFloat3(from);
    position[v] = Splat(source.x) * rows[0] + Splat(source.y) * rows[1] + Splat(source.z) * rows[2] + rows[3];
    for (int d = 0; d < kDirectionCount; ++d) {
      // The fourth half belongs to the bytes after the direction; it is
      // written back as it was.
      quads[d][v] = LoadHalfQuad(from + directions[d]);
      const Lanes h = ToFloats(quads[d][v]);
      transformed[d][v] = Splat(h[0]) * rows[0] + Splat(h[1]) * rows[1] + Splat(h[2]) * rows[2];
    }
  }
  Lanes scales[kDirectionCount];
  for (int d = 0; d < kDirectionCount; ++d) {
    Lanes x, y, z;
    Transpose3(transformed[d], &x, &y, &z);
    scales[d] = InvSqrt4(x * x + y * y + z * z);
  }
  for (int v = 0; v < 4; ++v) {
    uint8_t* to = dst + v * kPrefix;
    std::memmove(to, src + v * kSourceStride, kPrefix);
    WriteFloat3(to, Vector(position[v][0], position[v][1], position[v][2]));
    for (int d = 0; d < kDirectionCount; ++d) {
      WriteHalf3Before(to + directions[d], transformed[d][v] * Splat(scales[d][v]), quads[d][v]);
    }
  }
}

std::atomic<bool> g_wideSkinningAllowed{true};

// Every vertex of a skinned format: two at a time in eight lanes where the
// processor allows, four at a time in four lanes otherwise; the last few
// through zeroed copies of four (their bone 0 with weight 0 adds nothing).
template <typename Layout>
void SkinVertices(const SkinParameters& p) {
  constexpr int kSourceStride = Layout::kSourceStride, kPrefix = Layout::kPrefix;
  int done = 0;
  if (p.boneCount > 0 && g_wideSkinningAllowed.load(std::memory_order_relaxed) && WideSkinningAvailable()) {
    SkinVertexPairsWide(p, p.sourceVertices, p.destinationVertices, p.vertexCount / 2);
    done = p.vertexCount & ~1;
  }
  for (; done + 4 <= p.vertexCount; done += 4) {
    SkinFourVertices<Layout>(p, p.sourceVertices + kSourceStride * done, p.destinationVertices + kPrefix * done);
  }
  const int rest = p.vertexCount - done;
  if (rest == 0) return;
  uint8_t source[4 * kSourceStride] = {};
  uint8_t destination[4 * kPrefix];
  std::memcpy(source, p.sourceVertices + kSourceStride * done, kSourceStride * rest);
  SkinFourVertices<Layout>(p, source, destination);
  std::memcpy(p.destinationVertices + kPrefix * done, destination, kPrefix * rest);
}

// The bytes of a source and a destination vertex of a skinned format; false
// for a format the skinning job leaves alone.
bool SkinnedVertexStrides(int32_t format, int32_t* source, int32_t* destination) {
  if (format == kSkinFormatFull) {
    *source = SkinFullLayout::kSourceStride;
    *destination = SkinFullLayout::kPrefix;
    return true;
  }
  if (format == kSkinFormatNormalOnly) {
    *source = SkinNormalOnlyLayout::kSourceStride;
    *destination = SkinNormalOnlyLayout::kPrefix;
    return true;
  }
  return false;
}

// Length-guarded normalisation: vectors not longer than 0.00001 stay as they are.
Vector NormalizedIfLong(const Vector& v) {
  const float length = v.Length();
  return length > 0.00001f ? v * (1.0f / length) : v;
}

int TriangleCount(const ClothParameters& p) {
  if (p.isList) return p.indexCount / 3;
  return p.indexCount >= 2 ? p.indexCount - 2 : 0;
}

// Render-vertex indices of triangle t, or false when one lies outside the
// render vertices or maps outside the simulated vertices.
bool ClothTriangle(const ClothParameters& p, int t, int out[3]) {
  if (p.isList) {
    out[0] = p.indices[3 * t];
    out[1] = p.indices[3 * t + 1];
    out[2] = p.indices[3 * t + 2];
  } else if (t % 2 == 0) {
    out[0] = p.indices[t];
    out[1] = p.indices[t + 1];
    out[2] = p.indices[t + 2];
  } else {
    out[0] = p.indices[t + 2];
    out[1] = p.indices[t + 1];
    out[2] = p.indices[t];
  }
  for (int k = 0; k < 3; ++k) {
    if (out[k] >= p.renderVertexCount || p.remap[out[k]] >= p.simulatedCount) return false;
  }
  return true;
}

void AccumulateTangents(const ClothParameters& p, const int tri[3]) {
  uint8_t* v[3];
  for (int k = 0; k < 3; ++k) v[k] = p.renderVertices + tri[k] * kClothStride;
  const Vector p0 = ReadFloat3(v[0]), p1 = ReadFloat3(v[1]), p2 = ReadFloat3(v[2]);
  const float u0 = ReadHalf(v[0] + kClothU), u1 = ReadHalf(v[1] + kClothU), u2 = ReadHalf(v[2] + kClothU);
  const float w0 = ReadHalf(v[0] + kClothV), w1 = ReadHalf(v[1] + kClothV), w2 = ReadHalf(v[2] + kClothV);
  Vector tangent, binormal;
  for (int c = 0; c < 3; ++c) {
    const Vector e1(p1[c] - p0[c], u1 - u0, w1 - w0);
    const Vector e2(p2[c] - p0[c], u2 - u0, w2 - w0);
    Vector n = e1.Cross(e2);
    if (std::fabs(n.x) > 0.00001f) {
      n.Normalize();
      tangent[c] = -n.y / n.x;
      binormal[c] = -n.z / n.x;
    } else {
      tangent[c] = 0.0f;
      binormal[c] = 0.0f;
    }
  }
  tangent *= 0.125f;
  binormal *= 0.125f;
  for (int k = 0; k < 3; ++k) {
    WriteHalf3(v[k] + kClothTangent, ReadHalf3(v[k] + kClothTangent) + tangent);
    WriteHalf3(v[k] + kClothBinormal, ReadHalf3(v[k] + kClothBinormal) + binormal);
  }
}

}  // namespace

void AllowWideSkinning(bool allowed) { g_wideSkinningAllowed.store(allowed, std::memory_order_relaxed); }

void RunSkinning(const SkinParameters& parameters) {
  SkinParameters p = parameters;
  if (p.vertexCount <= 0 || p.sourceVertices == nullptr || p.destinationVertices == nullptr) return;
  if (p.boneCount < 0) p.boneCount = 0;
  p.bones = static_cast<const Matrix44*>(DmaGet(p.bones, p.boneCount * sizeof(Matrix44)));
  if (p.vertexFormatId == kSkinFormatFull) {
    SkinVertices<SkinFullLayout>(p);
  } else if (p.vertexFormatId == kSkinFormatNormalOnly) {
    SkinVertices<SkinNormalOnlyLayout>(p);
  }
}

void RunClothUpdate(const ClothParameters& p, AABB* box) {
  const Matrix44 toLocal = p.clothMatrix->GetOrthonormalInverse();
  box->MakeEmpty();
  const Vector zero;
  for (int i = 0; i < p.renderVertexCount; ++i) {
    uint8_t* v = p.renderVertices + i * kClothStride;
    if (p.remap[i] < p.simulatedCount) {
      const Vector local = toLocal.TransformPoint(p.simulatedPositions[p.remap[i]]);
      WriteFloat3(v, local);
      box->ExtendByPoint(local);
    }
    WriteHalf3(v + kClothNormal, zero);
    WriteHalf3(v + kClothTangent, zero);
    WriteHalf3(v + kClothBinormal, zero);
  }

  const int triangles = TriangleCount(p);
  // Area-weighted normals per simulated vertex, so that render vertices
  // sharing a simulated vertex share its normal.
  Vector4* sums = nullptr;
  if (p.simulatedCount > 0) {
    sums = static_cast<Vector4*>(TrackedAllocAligned(kJobContainerMemoryCategory, __FILE__, __LINE__,
                                                     ALLOCATOR_DEFAULT, p.simulatedCount * sizeof(Vector4), 16));
  }
  if (sums != nullptr) {
    std::memset(sums, 0, p.simulatedCount * sizeof(Vector4));
    for (int t = 0; t < triangles; ++t) {
      int tri[3];
      if (!ClothTriangle(p, t, tri)) continue;
      const int a = p.remap[tri[0]], b = p.remap[tri[1]], c = p.remap[tri[2]];
      const Vector& pa = p.simulatedPositions[a];
      const Vector n = (p.simulatedPositions[c] - pa).Cross(p.simulatedPositions[b] - pa);
      const int owners[3] = {a, b, c};
      for (int owner : owners) sums[owner] += Vector4(n, 0.0f);
    }
    for (int i = 0; i < p.renderVertexCount; ++i) {
      if (p.remap[i] >= p.simulatedCount) continue;
      const Vector4& sum = sums[p.remap[i]];
      WriteHalf3(p.renderVertices + i * kClothStride + kClothNormal,
                 toLocal.TransformDirection(Vector(sum.x, sum.y, sum.z)));
    }
    FreeAlignedMem(sums);
  }

  for (int t = 0; t < triangles; ++t) {
    int tri[3];
    if (ClothTriangle(p, t, tri)) AccumulateTangents(p, tri);
  }
  static const int kDirections[3] = {kClothNormal, kClothTangent, kClothBinormal};
  for (int i = 0; i < p.renderVertexCount; ++i) {
    uint8_t* v = p.renderVertices + i * kClothStride;
    for (int d : kDirections) WriteHalf3(v + d, NormalizedIfLong(ReadHalf3(v + d)));
  }
}

void RunClothShadow(const ClothShadowParameters& p) {
  for (int i = 0; i < p.shadowCount; ++i) {
    const uint16_t* quad = p.quadIndices + 4 * i;
    if (quad[0] >= p.sourceCount || quad[1] >= p.sourceCount || quad[2] >= p.sourceCount ||
        quad[3] >= p.sourceCount) {
      continue;
    }
    const Vector a = ReadFloat3(p.sourceVertices + quad[0] * p.sourceStride);
    const Vector b = ReadFloat3(p.sourceVertices + quad[1] * p.sourceStride);
    const Vector c = ReadFloat3(p.sourceVertices + quad[2] * p.sourceStride);
    const Vector d = ReadFloat3(p.sourceVertices + quad[3] * p.sourceStride);
    uint8_t* out = p.shadowVertices + i * p.shadowStride;
    WriteFloat3(out, a);
    const Vector n = (d - b).Cross(c - b);
    if (n.LengthSquared() > 0.00001f) WriteHalf3(out + 12, n.GetNormalized());
  }
}

namespace {

template <typename T>
T* NewSkinRecord() {
  return new (TrackedNew(sizeof(T), kJobContainerMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT)) T();
}

template <typename T>
void DeleteSkinRecord(T* record) {
  record->~T();
  FreeMem(record);
}

}  // namespace

SkinJobContainer::SkinJobContainer()
    : m_parameters(NewSkinRecord<SkinParameters>()), m_source(nullptr), m_destination(nullptr) {}

SkinJobContainer::~SkinJobContainer() {
  Wait();
  DeleteSkinRecord(m_parameters);
}

bool SkinJobContainer::SetSkinData(JobMeshBuffer* source, JobMeshBuffer* destination, const vec<Matrix44>& bones) {
  SkinParameters& p = *m_parameters;
  p = SkinParameters{source->GetVertexFormatId(), 0, nullptr, nullptr, 0, nullptr};
  m_source = nullptr;
  m_destination = nullptr;
  // The job steps through both buffers with the format's vertex sizes.
  int32_t sourceStride = 0, destinationStride = 0;
  if (SkinnedVertexStrides(p.vertexFormatId, &sourceStride, &destinationStride) &&
      (source->GetVertexBuffer()->GetStride() != sourceStride ||
       destination->GetVertexBuffer()->GetStride() != destinationStride)) {
    FormLogLine("[Skinning] Vertex format %d needs %d- and %d-byte vertices, not %d and %d: not skinned\n",
                p.vertexFormatId, sourceStride, destinationStride, source->GetVertexBuffer()->GetStride(),
                destination->GetVertexBuffer()->GetStride());
    SetJobData(m_parameters, sizeof(SkinParameters), nullptr, 0);
    return false;
  }
  m_source = source;
  m_destination = destination;
  p.sourceVertices = static_cast<const uint8_t*>(source->GetVertexBuffer()->Lock(kJobLockRead, 0, 0));
  p.destinationVertices = static_cast<uint8_t*>(destination->GetVertexBuffer()->Lock(kJobLockWrite, 0, 0));
  // Never write more vertices than the destination holds.
  p.vertexCount = source->GetVertexCount();
  if (destination->GetVertexCount() < p.vertexCount) p.vertexCount = destination->GetVertexCount();
  p.boneCount = bones.Count();
  p.bones = bones.Count() > 0 ? &bones[0] : nullptr;
  SetJobData(m_parameters, sizeof(SkinParameters), nullptr, 0);
  return true;
}

void SkinJobContainer::FinishJob() {
  if (m_source != nullptr) m_source->GetVertexBuffer()->Unlock();
  if (m_destination != nullptr) m_destination->GetVertexBuffer()->Unlock();
  m_source = nullptr;
  m_destination = nullptr;
}

void SkinJobContainer::Execute() {
  RunSkinning(*static_cast<const SkinParameters*>(DmaGet(m_input, m_inputSize)));
  SetDone();
}

ClothUpdateJobContainer::ClothUpdateJobContainer()
    : m_parameters(NewSkinRecord<ClothParameters>()), m_instance(nullptr) {}

ClothUpdateJobContainer::~ClothUpdateJobContainer() {
  Wait();
  DeleteSkinRecord(m_parameters);
}

bool ClothUpdateJobContainer::SetClothData(const vec<Vector>& simulatedPositions, JobClothRenderInstance* instance) {
  ClothParameters& p = *m_parameters;
  JobLockableBuffer* vertices = instance->GetVertexBuffer();
  JobLockableBuffer* indices = instance->GetIndexBuffer();
  p = ClothParameters{0, nullptr, nullptr, 0, nullptr, 0, nullptr, 1, &instance->GetClothMatrix()};
  m_instance = nullptr;
  if (vertices->GetStride() != kClothStride || indices->GetStride() != 2) {
    FormLogLine("[Cloth] Cloth vertices of %d bytes and indices of %d: not updated\n", vertices->GetStride(),
                indices->GetStride());
    SetJobData(m_parameters, sizeof(ClothParameters), &m_box, sizeof(AABB));
    return false;
  }
  m_instance = instance;
  p.simulatedCount = simulatedPositions.Count();
  p.simulatedPositions = simulatedPositions.Count() > 0 ? &simulatedPositions[0] : nullptr;
  p.remap = instance->GetRemap();
  p.renderVertexCount = vertices->GetElementCount();
  p.renderVertices = static_cast<uint8_t*>(vertices->Lock(kJobLockWrite, 0, 0));
  p.indexCount = indices->GetElementCount();
  p.indices = static_cast<const uint16_t*>(indices->Lock(kJobLockRead, 0, 0));
  p.isList = instance->GetPrimitiveType() == 1 ? 1 : 0;
  SetJobData(m_parameters, sizeof(ClothParameters), &m_box, sizeof(AABB));
  return true;
}

void ClothUpdateJobContainer::FinishJob() {
  if (m_instance == nullptr) return;
  m_instance->SetBox(m_box);
  m_instance->GetIndexBuffer()->Unlock();
  m_instance->GetVertexBuffer()->Unlock();
  m_instance = nullptr;
}

void ClothUpdateJobContainer::Execute() {
  RunClothUpdate(*static_cast<const ClothParameters*>(DmaGet(m_input, m_inputSize)), static_cast<AABB*>(m_output));
  SetDone();
}

ClothUpdateShadowJobContainer::ClothUpdateShadowJobContainer()
    : m_parameters(NewSkinRecord<ClothShadowParameters>()), m_instance(nullptr), m_source(nullptr) {}

ClothUpdateShadowJobContainer::~ClothUpdateShadowJobContainer() {
  Wait();
  DeleteSkinRecord(m_parameters);
}

bool ClothUpdateShadowJobContainer::SetShadowData(JobClothShadowInstance* instance, JobLockableBuffer* source) {
  ClothShadowParameters& p = *m_parameters;
  JobLockableBuffer* shadow = instance->GetShadowVertexBuffer();
  p = ClothShadowParameters{0, 0, nullptr, 0, 0, nullptr, nullptr, 0};
  m_instance = nullptr;
  m_source = nullptr;
  // 56-byte sources give 32-byte shadow vertices, 44-byte ones 20-byte
  // shadow vertices; the job writes that many bytes per shadow vertex.
  const int32_t sourceStride = source->GetStride();
  const int32_t shadowStride = sourceStride == 56 ? 32 : 20;
  if ((sourceStride != 56 && sourceStride != 44) || shadow->GetStride() != shadowStride) {
    FormLogLine("[Cloth] Shadow vertices of %d bytes from %d-byte cloth vertices: not built\n", shadow->GetStride(),
                sourceStride);
    SetJobData(m_parameters, sizeof(ClothShadowParameters), nullptr, 0);
    return false;
  }
  m_instance = instance;
  m_source = source;
  p.fullFormat = sourceStride == 56 ? 1 : 0;
  p.sourceCount = source->GetElementCount();
  p.sourceStride = sourceStride;
  p.sourceVertices = static_cast<const uint8_t*>(source->Lock(kJobLockRead, 0, 0));
  p.shadowCount = shadow->GetElementCount();
  p.shadowStride = shadowStride;
  p.shadowVertices = static_cast<uint8_t*>(shadow->Lock(kJobLockWrite, 0, 0));
  p.quadIndices = instance->GetQuadIndices();
  SetJobData(m_parameters, sizeof(ClothShadowParameters), nullptr, 0);
  return true;
}

void ClothUpdateShadowJobContainer::FinishJob() {
  if (m_instance == nullptr) return;
  m_source->Unlock();
  m_instance->GetShadowVertexBuffer()->Unlock();
  m_instance = nullptr;
  m_source = nullptr;
}

void ClothUpdateShadowJobContainer::Execute() {
  RunClothShadow(*static_cast<const ClothShadowParameters*>(DmaGet(m_input, m_inputSize)));
  SetDone();
}
