#include "libs/multithreading/skinningwide.h"

#include <cstring>

#include "libs/adapter/halffloat.h"

#if defined(__x86_64__) || defined(__i386__)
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

// The x, y and z lanes of each half as FloatToHalf writes them, each
// followed by the fourth half of `after` again, at `low` and `high`. Lanes
// that make normal halves or zeros go through the processor's conversion,
// truncating; a pair with any other lane through FloatToHalf itself.
WIDE_LANES inline void StoreHalvesPair(uint8_t* low, uint8_t* high, __m256 values, __m128i after) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256 value = _mm256_add_ps(values, zero);  // -0 writes as 0
  const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), value);
  const __m256 normal = _mm256_and_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(0x1p-14f), _CMP_GE_OQ),
                                      _mm256_cmp_ps(magnitude, _mm256_set1_ps(65536.0f), _CMP_LT_OQ));
  const __m256 covered = _mm256_or_ps(normal, _mm256_cmp_ps(magnitude, zero, _CMP_EQ_OQ));
  __m128i halves;
  if ((_mm256_movemask_ps(covered) & 0x77) == 0x77) {
    halves = _mm256_cvtps_ph(value, 3);  // 3: toward zero
  } else {
    float lanes[8];
    uint16_t converted[8];
    _mm256_storeu_ps(lanes, value);
    for (int i = 0; i < 8; ++i) FloatToHalf(&converted[i], lanes[i]);
    halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(converted));
  }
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

// Both vertices are read before either is written, so a destination that
// shares memory with its source comes out right.
template <int kSourceStride, int kPrefix, int kDirectionCount>
__attribute__((target("avx,f16c"))) void SkinPairsWide(const SkinParameters& p, const uint8_t* source,
                                                     uint8_t* destination, int32_t pairCount,
                                                     const int (&directions)[kDirectionCount]) {
  static_assert(kDirectionCount >= 1 && kDirectionCount <= 3, "one root lane per direction");
  for (int32_t i = 0; i < pairCount; ++i) {
    const uint8_t* a = source + 2 * i * kSourceStride;
    const uint8_t* b = a + kSourceStride;
    __m256 rows[4];
    BlendBonePair(p, a, b, kPrefix, kPrefix + 4, rows);
    const __m256 position = _mm256_add_ps(TransformPair(LoadLanePair(a, b), rows), rows[3]);
    __m128i after[kDirectionCount];
    __m256 transformed[kDirectionCount];
    // Lane d of each half: the squared length of direction d.
    __m256 squared = _mm256_set1_ps(1.0f);
    for (int d = 0; d < kDirectionCount; ++d) {
      after[d] = LoadHalvesPair(a + directions[d], b + directions[d]);
      transformed[d] = TransformPair(HalvesToFloatPair(after[d]), rows);
      const __m256 length = LengthSquaredPair(transformed[d]);
      squared = d == 0 ? _mm256_blend_ps(squared, length, 0x11)
                       : d == 1 ? _mm256_blend_ps(squared, length, 0x22) : _mm256_blend_ps(squared, length, 0x44);
    }
    const __m256 scales = InvSqrtLanes(squared);
    const VertexPrefix<kPrefix> prefixA = LoadPrefix<kPrefix>(a);
    const VertexPrefix<kPrefix> prefixB = LoadPrefix<kPrefix>(b);
    uint8_t* outA = destination + 2 * i * kPrefix;
    uint8_t* outB = outA + kPrefix;
    StorePrefix<kPrefix>(outA, prefixA);
    StorePrefix<kPrefix>(outB, prefixB);
    StoreFloat3Pair(outA, outB, position);
    for (int d = 0; d < kDirectionCount; ++d) {
      const __m256 scale = d == 0 ? _mm256_permute_ps(scales, 0x00)
                                  : d == 1 ? _mm256_permute_ps(scales, 0x55) : _mm256_permute_ps(scales, 0xAA);
      StoreHalvesPair(outA + directions[d], outB + directions[d], _mm256_mul_ps(transformed[d], scale), after[d]);
    }
  }
}

}  // namespace

bool WideSkinningAvailable() {
  static const bool available = __builtin_cpu_supports("avx") && __builtin_cpu_supports("f16c");
  return available;
}

void SkinVertexPairsWide(const SkinParameters& p, const uint8_t* source, uint8_t* destination, int32_t pairCount) {
  if (!WideSkinningAvailable() || p.boneCount < 1) return;
  if (p.vertexFormatId == kSkinFormatFull) {
    static const int kDirections[3] = {12, 28, 36};
    SkinPairsWide<56, 44>(p, source, destination, pairCount, kDirections);
  } else if (p.vertexFormatId == kSkinFormatNormalOnly) {
    static const int kDirections[1] = {12};
    SkinPairsWide<32, 20>(p, source, destination, pairCount, kDirections);
  }
}

#else

bool WideSkinningAvailable() { return false; }

void SkinVertexPairsWide(const SkinParameters&, const uint8_t*, uint8_t*, int32_t) {}

#endif
