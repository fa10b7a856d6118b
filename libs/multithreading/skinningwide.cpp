#include "libs/multithreading/skinningwide.h"

#include <cstring>

#include "libs/adapter/halffloat.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

#define WIDE_LANES __attribute__((target("avx,f16c"), always_inline))

namespace {

// A pair of vertices in eight lanes: the first vertex's four in the low
// half, the second's in the high half. Each lane computes what the
// four-lane path computes for it, in the same order.

WIDE_LANES inline __m256 LoadLanePair(const void* low, const void* high) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(static_cast<const float*>(low))),
                              _mm_loadu_ps(static_cast<const float*>(high)), 1);
}

// Four halves from each address.
WIDE_LANES inline __m128i LoadHalvesPair(const uint8_t* low, const uint8_t* high) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(low)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(high)));
}

// As HalfToFloat: infinities and NaNs read as 0.
WIDE_LANES inline __m256 HalvesToFloatPair(__m128i halves) {
  const __m256 floats = _mm256_cvtph_ps(halves);
  const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), floats);
  return _mm256_and_ps(floats, _mm256_cmp_ps(magnitude, _mm256_set1_ps(INFINITY), _CMP_LT_OQ));
}

// Whether every x, y and z lane of `value` makes a normal half or a zero,
// which the processor's conversion, truncating, writes as FloatToHalf does.
WIDE_LANES inline bool ConvertsExactly(__m256 value) {
  const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), value);
  const __m256 normal = _mm256_and_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(0x1p-14f), _CMP_GE_OQ),
                                      _mm256_cmp_ps(magnitude, _mm256_set1_ps(65536.0f), _CMP_LT_OQ));
  const __m256 covered = _mm256_or_ps(normal, _mm256_cmp_ps(magnitude, _mm256_setzero_ps(), _CMP_EQ_OQ));
  return (_mm256_movemask_ps(covered) & 0x77) == 0x77;
}

// The lanes of `value` as halves: by the processor when `exact` says it
// converts them as FloatToHalf does, by FloatToHalf otherwise.
WIDE_LANES inline __m128i FloatsToHalves(__m256 value, bool exact) {
  if (exact) return _mm256_cvtps_ph(value, 3);  // 3: toward zero
  float lanes[8];
  uint16_t converted[8];
  _mm256_storeu_ps(lanes, value);
  for (int i = 0; i < 8; ++i) FloatToHalf(&converted[i], lanes[i]);
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(converted));
}

// The x, y and z halves of each half of `halves` at `low` and `high`, each
// followed by the fourth half of `after` again.
WIDE_LANES inline void StoreHalvesPair(uint8_t* low, uint8_t* high, __m128i halves, __m128i after) {
  const __m128i quads = _mm_blend_epi16(halves, after, 0x88);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(low), quads);
  _mm_storeh_pd(reinterpret_cast<double*>(high), _mm_castsi128_pd(quads));
}

// The first three floats of each half at `low` and `high`.
WIDE_LANES inline void StoreFloat3Pair(uint8_t* low, uint8_t* high, __m256 values) {
  const __m128 first = _mm256_castps256_ps128(values);
  const __m128 second = _mm256_extractf128_ps(values, 1);
  _mm_storel_pi(reinterpret_cast<__m64*>(low), first);
  _mm_store_ss(reinterpret_cast<float*>(low + 8), _mm_movehl_ps(first, first));
  _mm_storel_pi(reinterpret_cast<__m64*>(high), second);
  _mm_store_ss(reinterpret_cast<float*>(high + 8), _mm_movehl_ps(second, second));
}

// The weighted sums of both vertices' bone matrices as four rows: the first
// weight always counts, the others only when above zero, and a bone the
// job was not given adds nothing.
WIDE_LANES inline void BlendBonePair(const SkinParameters& p, const uint8_t* a, const uint8_t* b, int indexAt,
                                     int weightAt, __m256 rows[4]) {
  uint32_t packed[2];
  std::memcpy(&packed[0], a + indexAt, 4);
  std::memcpy(&packed[1], b + indexAt, 4);
  const __m256 weights = HalvesToFloatPair(LoadHalvesPair(a + weightAt, b + weightAt));
  const int positive = _mm256_movemask_ps(_mm256_cmp_ps(weights, _mm256_setzero_ps(), _CMP_GT_OQ));
  for (int r = 0; r < 4; ++r) rows[r] = _mm256_setzero_ps();
  for (int k = 0; k < 4; ++k) {
    const int boneA = SkinBoneOfWeight(packed[0], k), boneB = SkinBoneOfWeight(packed[1], k);
    const bool useA = (k == 0 || ((positive >> k) & 1)) && boneA < p.boneCount;
    const bool useB = (k == 0 || ((positive >> (4 + k)) & 1)) && boneB < p.boneCount;
    if (!useA && !useB) continue;
    const Matrix44& ma = p.bones[useA ? boneA : 0];
    const Matrix44& mb = p.bones[useB ? boneB : 0];
    const __m256 weight = _mm256_permutevar_ps(weights, _mm256_set1_epi32(k));
    for (int r = 0; r < 4; ++r) {
      const __m256 sum = _mm256_add_ps(rows[r], _mm256_mul_ps(weight, LoadLanePair(&ma.m[4 * r], &mb.m[4 * r])));
      rows[r] = useA && useB ? sum : _mm256_blendv_ps(rows[r], sum, _mm256_castsi256_ps(_mm256_set_epi32(
                                                                         -useB, -useB, -useB, -useB, -useA, -useA,
                                                                         -useA, -useA)));
    }
  }
}

// x * row 0 + y * row 1 + z * row 2 of each half.
WIDE_LANES inline __m256 TransformPair(__m256 v, const __m256 rows[4]) {
  const __m256 x = _mm256_mul_ps(_mm256_permute_ps(v, 0x00), rows[0]);
  const __m256 y = _mm256_mul_ps(_mm256_permute_ps(v, 0x55), rows[1]);
  const __m256 z = _mm256_mul_ps(_mm256_permute_ps(v, 0xAA), rows[2]);
  return _mm256_add_ps(_mm256_add_ps(x, y), z);
}

// The sum of the squares of each half's x, y and z, in all four lanes.
WIDE_LANES inline __m256 LengthSquaredPair(__m256 v) {
  const __m256 squares = _mm256_mul_ps(v, v);
  return _mm256_add_ps(_mm256_add_ps(_mm256_permute_ps(squares, 0x00), _mm256_permute_ps(squares, 0x55)),
                       _mm256_permute_ps(squares, 0xAA));
}

// InvSqrt of each lane: 1 over the root, 0 where the root is not above 0.
WIDE_LANES inline __m256 InvSqrtLanes(__m256 squared) {
  const __m256 root = _mm256_sqrt_ps(squared);
  return _mm256_and_ps(_mm256_div_ps(_mm256_set1_ps(1.0f), root),
                       _mm256_cmp_ps(root, _mm256_setzero_ps(), _CMP_GT_OQ));
}

// The first kBytes bytes of a vertex, held in registers: loaded before
// anything is written, stored after.
template <int kBytes>
struct VertexPrefix {
  static_assert(kBytes >= 16 && kBytes <= 48, "two overlapping loads cover the prefix");
  __m256 head;
  __m128 tail;
};

template <int kBytes>
WIDE_LANES inline VertexPrefix<kBytes> LoadPrefix(const uint8_t* at) {
  VertexPrefix<kBytes> prefix;
  const float* floats = reinterpret_cast<const float*>(at);
  prefix.head = kBytes >= 32 ? _mm256_loadu_ps(floats) : _mm256_castps128_ps256(_mm_loadu_ps(floats));
  prefix.tail = _mm_loadu_ps(reinterpret_cast<const float*>(at + kBytes - 16));
  return prefix;
}

template <int kBytes>
WIDE_LANES inline void StorePrefix(uint8_t* at, const VertexPrefix<kBytes>& prefix) {
  float* floats = reinterpret_cast<float*>(at);
  if (kBytes >= 32) {
    _mm256_storeu_ps(floats, prefix.head);
  } else {
    _mm_storeu_ps(floats, _mm256_castps256_ps128(prefix.head));
  }
  _mm_storeu_ps(reinterpret_cast<float*>(at + kBytes - 16), prefix.tail);
}

// One direction of a pair of vertices: its halves (the fourth belongs to
// the bytes after it), transformed, and its squared length in lane d of
// each half of `squared`.
template <typename Layout, int d>
WIDE_LANES inline void ReadDirection(const uint8_t* a, const uint8_t* b, const __m256 rows[4], __m128i* after,
                                     __m256* transformed, __m256* squared) {
  after[d] = LoadHalvesPair(a + Layout::kDirection[d], b + Layout::kDirection[d]);
  transformed[d] = TransformPair(HalvesToFloatPair(after[d]), rows);
  *squared = _mm256_blend_ps(*squared, LengthSquaredPair(transformed[d]), 0x11 << d);
}

// Direction d scaled by lane d of `scales`, -0 made 0 as FloatToHalf writes
// it.
template <int d>
WIDE_LANES inline __m256 ScaleDirection(__m256 transformed, __m256 scales) {
  const __m256 scale = _mm256_permute_ps(scales, d == 0 ? 0x00 : d == 1 ? 0x55 : 0xAA);
  return _mm256_add_ps(_mm256_mul_ps(transformed, scale), _mm256_setzero_ps());
}

// A pair of vertices between reading and writing.
template <int kPrefix>
struct ReadPair {
  VertexPrefix<kPrefix> prefix[2];
  __m256 position;
  __m128i after[3];
  __m256 transformed[3];
  __m256 squared;  // lane d of each half: the squared length of direction d
};

template <typename Layout>
WIDE_LANES inline void ReadVertexPair(const SkinParameters& p, const uint8_t* a, const uint8_t* b,
                                      ReadPair<Layout::kPrefix>* read) {
  __m256 rows[4];
  BlendBonePair(p, a, b, Layout::kPrefix, Layout::kPrefix + 4, rows);
  read->position = _mm256_add_ps(TransformPair(LoadLanePair(a, b), rows), rows[3]);
  read->squared = _mm256_set1_ps(1.0f);
  ReadDirection<Layout, 0>(a, b, rows, read->after, read->transformed, &read->squared);
  if constexpr (Layout::kDirectionCount == 3) {
    ReadDirection<Layout, 1>(a, b, rows, read->after, read->transformed, &read->squared);
    ReadDirection<Layout, 2>(a, b, rows, read->after, read->transformed, &read->squared);
  }
  read->prefix[0] = LoadPrefix<Layout::kPrefix>(a);
  read->prefix[1] = LoadPrefix<Layout::kPrefix>(b);
}

template <typename Layout>
WIDE_LANES inline void WriteVertexPair(const ReadPair<Layout::kPrefix>& read, uint8_t* outA, uint8_t* outB) {
  const __m256 scales = InvSqrtLanes(read.squared);
  __m256 scaled[3];
  scaled[0] = ScaleDirection<0>(read.transformed[0], scales);
  bool exact = ConvertsExactly(scaled[0]);
  if constexpr (Layout::kDirectionCount == 3) {
    scaled[1] = ScaleDirection<1>(read.transformed[1], scales);
    scaled[2] = ScaleDirection<2>(read.transformed[2], scales);
    exact = exact && ConvertsExactly(scaled[1]) && ConvertsExactly(scaled[2]);
  }
  StorePrefix<Layout::kPrefix>(outA, read.prefix[0]);
  StorePrefix<Layout::kPrefix>(outB, read.prefix[1]);
  StoreFloat3Pair(outA, outB, read.position);
  for (int d = 0; d < Layout::kDirectionCount; ++d) {
    StoreHalvesPair(outA + Layout::kDirection[d], outB + Layout::kDirection[d], FloatsToHalves(scaled[d], exact),
                    read.after[d]);
  }
}

// kPairs pairs of vertices: all read before any is written, so a
// destination that shares memory with its source comes out right, and the
// pairs' roots and quotients overlap.
template <typename Layout, int kPairs>
WIDE_LANES inline void SkinPairBatch(const SkinParameters& p, const uint8_t* source, uint8_t* destination) {
  ReadPair<Layout::kPrefix> read[kPairs];
  for (int n = 0; n < kPairs; ++n) {
    const uint8_t* a = source + 2 * n * Layout::kSourceStride;
    ReadVertexPair<Layout>(p, a, a + Layout::kSourceStride, &read[n]);
  }
  for (int n = 0; n < kPairs; ++n) {
    uint8_t* outA = destination + 2 * n * Layout::kPrefix;
    WriteVertexPair<Layout>(read[n], outA, outA + Layout::kPrefix);
  }
}

template <typename Layout>
__attribute__((target("avx,f16c"))) void SkinPairsWide(const SkinParameters& p, const uint8_t* source,
                                                     uint8_t* destination, int32_t pairCount) {
  const int kBatch = 4;
  int32_t i = 0;
  for (; i + kBatch <= pairCount; i += kBatch) {
    SkinPairBatch<Layout, kBatch>(p, source + 2 * i * Layout::kSourceStride, destination + 2 * i * Layout::kPrefix);
  }
  for (; i < pairCount; ++i) {
    SkinPairBatch<Layout, 1>(p, source + 2 * i * Layout::kSourceStride, destination + 2 * i * Layout::kPrefix);
  }
}

}  // namespace

namespace {

// AVX and F16C on the processor, and the system saving the wide registers.
bool ProcessorHasWideLanes() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const unsigned kOsSaves = 1u << 27, kAvx = 1u << 28, kF16c = 1u << 29;
  if ((ecx & (kOsSaves | kAvx | kF16c)) != (kOsSaves | kAvx | kF16c)) return false;
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 6u) == 6u;  // the SSE and AVX register states
}

}  // namespace

bool WideSkinningAvailable() {
  static const bool available = ProcessorHasWideLanes();
  return available;
}

void SkinVertexPairsWide(const SkinParameters& p, const uint8_t* source, uint8_t* destination, int32_t pairCount) {
  if (!WideSkinningAvailable() || p.boneCount < 1) return;
  if (p.vertexFormatId == kSkinFormatFull) {
    SkinPairsWide<SkinFullLayout>(p, source, destination, pairCount);
  } else if (p.vertexFormatId == kSkinFormatNormalOnly) {
    SkinPairsWide<SkinNormalOnlyLayout>(p, source, destination, pairCount);
  }
}

#else

bool WideSkinningAvailable() { return false; }

void SkinVertexPairsWide(const SkinParameters&, const uint8_t*, uint8_t*, int32_t) {}

#endif
