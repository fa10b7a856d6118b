/*
 * Checks the jobs that skin mesh vertices, rebuild cloth render vertices and rebuild cloth shadow
 * vertices, by reading the bytes they leave in vertex buffers. Small helpers place and read floats
 * and half floats at byte offsets, and fake meshes, cloths and shadows wrap recording buffers that
 * count their locks. A container locks its buffers when it is given data, runs through the
 * scheduler, and unlocks them in FinishJob, which the caller has to call after Wait. Tests of the
 * arithmetic alone call RunSkinning directly, and one compares its output byte for byte with a
 * plain reference computation.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "libs/adapter/halffloat.h"
#include "libs/multithreading/skinningjobs.h"
#include "tests/libs/multithreading/jobtestsupport.h"

namespace {

// Copies through memcpy because a vertex is a bare byte array: a float pointer into it could be
// misaligned and would break the aliasing rules. The other helpers do the same for halves.
void PutFloat3(uint8_t* at, float x, float y, float z) {
  const float f[3] = {x, y, z};
  std::memcpy(at, f, sizeof(f));
}

Vector GetFloat3(const uint8_t* at) {
  float f[3];
  std::memcpy(f, at, sizeof(f));
  return Vector(f[0], f[1], f[2]);
}

void PutHalf(uint8_t* at, float v) {
  uint16_t h = 0;
  FloatToHalf(&h, v);
  std::memcpy(at, &h, 2);
}

float GetHalf(const uint8_t* at) {
  uint16_t h;
  std::memcpy(&h, at, 2);
  return HalfToFloat(h);
}

void PutHalf3(uint8_t* at, float x, float y, float z) {
  PutHalf(at, x);
  PutHalf(at + 2, y);
  PutHalf(at + 4, z);
}

Vector GetHalf3(const uint8_t* at) { return Vector(GetHalf(at), GetHalf(at + 2), GetHalf(at + 4)); }

// Bone b of weight k in the packed word (weight 0: bits 16-23, 1: 8-15,
// 2: 0-7, 3: 24-31).
uint32_t PackBones(int b0, int b1, int b2, int b3) {
  // Each bone must fit in 8 bits, or it would spill into its neighbour's. PackBones(2, 1, 0, 0)
  // gives 0x00020100 and PackBones(0, 0, 0, 2) gives 0x02000000.
  return (static_cast<uint32_t>(b0) << 16) | (static_cast<uint32_t>(b1) << 8) | static_cast<uint32_t>(b2) |
         (static_cast<uint32_t>(b3) << 24);
}

// A format-6 source vertex.
void PutSkinnedVertex(uint8_t* v, const Vector& p, uint32_t bones, const float weights[4]) {
  // The first 44 bytes are laid out like the destination vertex; the bone word at 44 and four half
  // weights at 48 follow, which makes 56 bytes. Bytes not written here keep what the caller had in
  // them.
  PutFloat3(v, p.x, p.y, p.z);
  PutHalf3(v + 12, 0, 0, 2);   // normal (renormalised by the job)
  PutHalf3(v + 28, 1, 0, 0);   // tangent
  PutHalf3(v + 36, 0, 1, 0);   // binormal
  std::memcpy(v + 44, &bones, 4);
  for (int k = 0; k < 4; ++k) PutHalf(v + 48 + 2 * k, weights[k]);
  // 0.25 is exact as a half, so the test can compare it for equality.
  PutHalf(v + 18, 0.25f);      // an attribute between the fields, copied unchanged
}

// Hands out a pointer to its own buffer, so a mesh has to outlive the job's FinishJob. The buffer
// is public for tests to fill it and to read its lock state.
class FakeMesh : public JobMeshBuffer {
public:
  FakeMesh(int format, int count, int stride) : buffer(count, stride), format_(format), count_(count) {}
  JobLockableBuffer* GetVertexBuffer() override { return &buffer; }
  int32_t GetVertexFormatId() const override { return format_; }
  int32_t GetVertexCount() const override { return count_; }
  RecordingBuffer buffer;

private:
  int format_;
  int count_;
};

class SkinningTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(workers_.Started()); }
  WorkerScope workers_;
};

TEST_F(SkinningTest, IdentityBoneReproducesTheVertexAndBuffersAreLockedUntilFinished) {
  // The destination vertex is 12 bytes shorter because the bone word and the weights are not
  // carried over.
  FakeMesh source(kSkinFormatFull, 2, 56), destination(kSkinFormatFull, 2, 44);
  const float weights[4] = {1, 0, 0, 0};
  PutSkinnedVertex(source.buffer.At(0), Vector(1, 2, 3), PackBones(0, 0, 0, 0), weights);
  PutSkinnedVertex(source.buffer.At(1), Vector(-4, 5, 6), PackBones(0, 0, 0, 0), weights);
  vec<Matrix44> bones(kJobContainerMemoryCategory, ALLOCATOR_DEFAULT);
  // A default Matrix44 is the identity, which is why positions must come back equal to the source.
  bones.PushBack(Matrix44());
  SkinJobContainer job;
  job.SetSkinData(&source, &destination, bones);
  EXPECT_EQ(source.buffer.lockMode, kJobLockRead);
  EXPECT_EQ(destination.buffer.lockMode, kJobLockWrite);
  EXPECT_EQ(source.buffer.lockElements, 0) << "the whole buffer";
  Scheduler::GetInstance()->Submit(&job);
  job.Wait();
  EXPECT_EQ(source.buffer.lockCount, 1) << "still locked until the finishing step";
  job.FinishJob();
  EXPECT_EQ(source.buffer.lockCount, 0);
  EXPECT_EQ(destination.buffer.lockCount, 0);

  for (int i = 0; i < 2; ++i) {
    const uint8_t* in = source.buffer.At(i);
    const uint8_t* out = destination.buffer.At(i);
    EXPECT_EQ(GetFloat3(out), GetFloat3(in));
    EXPECT_EQ(GetHalf3(out + 12), Vector(0, 0, 1)) << "normal renormalised";
    EXPECT_EQ(GetHalf3(out + 28), Vector(1, 0, 0));
    EXPECT_EQ(GetHalf3(out + 36), Vector(0, 1, 0));
    EXPECT_EQ(GetHalf(out + 18), 0.25f) << "other attributes copied";
    // Bytes 40 to 43 hold the binormal's third half and the two bytes after it.
    EXPECT_EQ(std::memcmp(out + 40, in + 40, 4), 0);
  }
}

// The vertex sits at the origin and each bone only moves it 10 along one axis, so the result shows
// directly how much each bone contributed: weights 0.5 and 0.5 on bones 0 and 1 give (5, 5, 0). If
// negative weights counted, the third case would give (10, -10, -20). The last case gives 5 and
// not 10, so the weight of a left-out bone is not shared among the others.
TEST_F(SkinningTest, WeightRules) {
  Matrix44 moveX, moveY, moveZ;
  moveX.MakeTranslation(10, 0, 0);
  moveY.MakeTranslation(0, 10, 0);
  moveZ.MakeTranslation(0, 0, 10);
  const Matrix44 bones[3] = {moveX, moveY, moveZ};
  struct Case {
    const char* name;
    float weights[4];
    uint32_t packed;
    Vector expected;
  } cases[] = {
      {"half and half", {0.5f, 0.5f, 0, 0}, PackBones(0, 1, 0, 0), Vector(5, 5, 0)},
      {"first weight 0 still adds 0 x its bone", {0, 1, 0, 0}, PackBones(2, 1, 0, 0), Vector(0, 10, 0)},
      {"negative weights in slots 1-3 ignored", {1, -1, -1, -1}, PackBones(0, 1, 2, 2), Vector(10, 0, 0)},
      {"the fourth weight's bone sits in bits 24-31", {0.5f, 0, 0, 0.5f}, PackBones(0, 0, 0, 2), Vector(5, 0, 5)},
      {"a bone past the bone count adds nothing", {0.5f, 0.5f, 0, 0}, PackBones(0, 9, 0, 0), Vector(5, 0, 0)},
  };
  for (const Case& c : cases) {
    uint8_t src[56] = {}, dst[44] = {};
    PutSkinnedVertex(src, Vector(0, 0, 0), c.packed, c.weights);
    SkinParameters p{kSkinFormatFull, 1, src, dst, 3, bones};
    RunSkinning(p);
    EXPECT_EQ(GetFloat3(dst), c.expected) << c.name;
  }
}

// The skinning of one vertex written plainly with Matrix44 and Vector: the
// blend of the weighted bones (the first weight always, the others when
// above zero, bones past the count left out), the point and the directions
// through it, each direction normalised.
void ReferenceSkinVertex(const uint8_t* src, uint8_t* dst, int prefix, const std::vector<int>& directions,
                         const Matrix44* bones, int boneCount) {
  // In both formats the bone word starts where the destination vertex ends, so prefix is both the
  // number of bytes to copy and the offset of the influences.
  uint32_t packed;
  std::memcpy(&packed, src + prefix, 4);
  const int shifts[4] = {16, 8, 0, 24};
  Matrix44 m;
  for (int i = 0; i < 16; ++i) m[i] = 0.0f;
  for (int k = 0; k < 4; ++k) {
    const float w = GetHalf(src + prefix + 4 + 2 * k);
    const int bone = static_cast<int>((packed >> shifts[k]) & 0xFFu);
    // Written as a negated comparison so that a NaN weight is left out too. Slot 0 skips the
    // weight test and is dropped only for a bone out of range.
    if ((k > 0 && !(w > 0.0f)) || bone >= boneCount) continue;
    // Adds the bones in slot order. Float addition depends on order, and the results are compared
    // bit for bit, so another order could fail in the last bit.
    for (int i = 0; i < 16; ++i) m[i] += w * bones[bone][i];
  }
  // The whole prefix is copied first, then position and directions are written over it, which
  // leaves the other attributes unchanged. The two vertices must not overlap: memcpy forbids it,
  // and the directions are read from src afterwards.
  std::memcpy(dst, src, prefix);
  const Vector position = m.TransformPoint(GetFloat3(src));
  PutFloat3(dst, position.x, position.y, position.z);
  for (int at : directions) {
    const Vector d = m.TransformDirection(GetHalf3(src + at)).GetNormalized();
    PutHalf3(dst + at, d.x, d.y, d.z);
  }
}

// A vertex on bone 0 alone (an infinite second weight reads as 0) whose
// direction at `at` makes halves off the common path: subnormal halves in
// and out (kind 0), a zero direction (1), an infinite component that reads
// as 0 (2).
void PutSpecialVertex(uint8_t* v, int prefix, int at, int kind) {
  const uint32_t packed = PackBones(0, 0, 0, 0);
  std::memcpy(v + prefix, &packed, 4);
  // Raw half bits: 0x3C00 is 1 and 0x7C00 is infinity. Storing them directly keeps the float
  // conversion from altering them.
  const uint16_t weights[4] = {0x3C00, 0x7C00, 0, 0};
  std::memcpy(v + prefix + 4, weights, sizeof(weights));
  // Halves below about 6.1e-5 are subnormal and step by about 6e-8, so 3.0e-6 is some 50 steps and
  // -2.0e-7 about 3: tiny, but not zero.
  if (kind == 0) PutHalf3(v + at, 1.0f, 3.0e-6f, -2.0e-7f);
  if (kind == 1) PutHalf3(v + at, 0.0f, -0.0f, 0.0f);
  if (kind == 2) {
    // With the first component read as 0, what remains, (0, 0.6, 0.8), has length 1.
    PutHalf3(v + at, 0.0f, 0.6f, 0.8f);
    const uint16_t infinity = 0x7C00;
    std::memcpy(v + at, &infinity, 2);
  }
}

void ExpectSkinningMatchesThePlainComputation() {
  uint32_t seed = 12345u;
  auto next = [&seed]() {
    // The unsigned product wraps, which gives the same sequence on each run, so a failing vertex
    // can be reproduced. The shift drops the low bits, which repeat after short periods in a
    // generator of this kind.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  auto uniform = [&next](float low, float high) { return low + (high - low) * static_cast<float>(next() % 65536) / 65535.0f; };
  Matrix44 bones[6];
  for (Matrix44& bone : bones) {
    bone.MakeRotationEuler(Vector(uniform(-3, 3), uniform(-3, 3), uniform(-3, 3)));
    bone.SetTranslation(Vector(uniform(-5, 5), uniform(-5, 5), uniform(-5, 5)));
  }
  // Has to follow the loop, which fills bone 0 as well. A rotation would mix the tiny components
  // with the large one and lose the subnormal results.
  bones[0].MakeIdentity();  // the special vertices' only bone
  struct Format {
    int id, sourceStride, destinationStride;
    std::vector<int> directions;
  } const formats[] = {{kSkinFormatFull, 56, 44, {12, 28, 36}}, {kSkinFormatNormalOnly, 32, 20, {12}}};
  // 503 is 62 x 8 + 7 and also 125 x 4 + 3, so there are vertices left over in eight lanes and in
  // four.
  const int kVertices = 503;
  for (const Format& format : formats) {
    std::vector<uint8_t> source(kVertices * format.sourceStride), expected(kVertices * format.destinationStride),
        skinned(kVertices * format.destinationStride);
    for (int v = 0; v < kVertices; ++v) {
      uint8_t* at = source.data() + v * format.sourceStride;
      // Random bytes fill the whole prefix before the known fields go in, so any attribute the job
      // fails to copy shows up in the comparison.
      for (int b = 0; b < format.destinationStride; ++b) at[b] = static_cast<uint8_t>(next());
      PutFloat3(at, uniform(-10, 10), uniform(-10, 10), uniform(-10, 10));
      for (int d : format.directions) PutHalf3(at + d, uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
      const uint32_t packed = PackBones(next() % 8, next() % 8, next() % 8, next() % 8);  // 6 and 7: no such bone
      std::memcpy(at + format.destinationStride, &packed, 4);
      // About a third of the weights are negative, and the four need not add up to 1.
      for (int k = 0; k < 4; ++k) PutHalf(at + format.destinationStride + 4 + 2 * k, uniform(-0.5f, 1.0f));
      // Comes after the ordinary fields because it overwrites some of them. Vertices 0, 11 and 22
      // get kinds 0, 1 and 2, then 33 starts again with 0.
      if (v % 11 == 0) PutSpecialVertex(at, format.destinationStride, format.directions[0], v / 11 % 3);
      ReferenceSkinVertex(at, expected.data() + v * format.destinationStride, format.destinationStride,
                          format.directions, bones, 6);
    }
    SkinParameters p{format.id, kVertices, source.data(), skinned.data(), 6, bones};
    RunSkinning(p);
    for (int v = 0; v < kVertices; ++v) {
      // Comparing vertex by vertex lets the message name the first wrong one. A failed ASSERT
      // leaves just this function, so the caller still goes on to the next lane width.
      ASSERT_EQ(std::memcmp(skinned.data() + v * format.destinationStride, expected.data() + v * format.destinationStride,
                            format.destinationStride),
                0)
          << "format " << format.id << " vertex " << v;
    }
    // Works in place because output is packed tighter than input: in the full format output vertex
    // 1 ends at byte 88, while source vertex 2 starts at 112, so vertices still to be read stay
    // whole.
    std::vector<uint8_t> inPlace = source;
    SkinParameters over{format.id, kVertices, inPlace.data(), inPlace.data(), 6, bones};
    RunSkinning(over);
    // Compares the length of the packed output; the source buffer is longer, and its tail is not
    // part of the result.
    EXPECT_EQ(std::memcmp(inPlace.data(), expected.data(), expected.size()), 0) << "format " << format.id << " in place";
  }
}

// Seeded vertices of both formats, with negative, zero and out-of-range
// influences: the job writes exactly the bytes of the plain computation, to
// a buffer of its own and over its source (a count that does not divide
// into the job's batches), in eight lanes and in four.
TEST_F(SkinningTest, JobMatchesThePlainComputationBitForBit) {
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "eight lanes" : "four lanes");
    AllowWideSkinning(wide);
    ExpectSkinningMatchesThePlainComputation();
  }
  // The setting outlasts the call, so the wide path is allowed again for whatever runs next. A
  // fatal failure in the helper does not skip this line.
  AllowWideSkinning(true);
}
TEST_F(SkinningTest, NormalOnlyFormatAndUnknownFormats) {
  Matrix44 rotate;
  rotate.MakeRotationY(static_cast<float>(M_PI / 2));
  uint8_t src[32] = {}, dst[20];
  PutFloat3(src, 1, 0, 0);
  PutHalf3(src + 12, 1, 0, 0);
  const uint32_t packed = PackBones(0, 0, 0, 0);
  std::memcpy(src + 20, &packed, 4);
  PutHalf(src + 24, 1.0f);
  SkinParameters p{kSkinFormatNormalOnly, 1, src, dst, 1, &rotate};
  RunSkinning(p);
  // Position and normal are both (1, 0, 0) and the matrix has no translation, so one expected
  // value serves for both. The normal gets a wider tolerance because halves just below 1 are about
  // 0.0005 apart.
  const Vector expected = rotate.TransformPoint(Vector(1, 0, 0));
  EXPECT_NEAR(GetFloat3(dst).z, expected.z, 1e-6f);
  EXPECT_NEAR(GetHalf3(dst + 12).z, expected.z, 1e-3f);

  std::memset(dst, 0x5A, sizeof(dst));
  p.vertexFormatId = 7;
  RunSkinning(p);
  for (uint8_t b : dst) EXPECT_EQ(b, 0x5A) << "other formats leave the destination untouched";
}

// A cloth render instance over recorded buffers.
class FakeCloth : public JobClothRenderInstance {
public:
  // The tests pass primitive 5 for a triangle strip and 1 for separate triangles. remapList names,
  // for each render vertex, the simulated vertex it follows.
  FakeCloth(int vertices, std::vector<uint16_t> indexList, std::vector<uint16_t> remapList, int primitive,
            int vertexStride = 44, int indexStride = 2)
      : vertexBuffer(vertices, vertexStride), indexBuffer(static_cast<int>(indexList.size()), indexStride),
        remap(remapList), primitive_(primitive) {
    // Indices are stored as 16-bit values even when indexStride is 4; that stride serves to check
    // that the job refuses the buffer.
    std::memcpy(indexBuffer.bytes.data(), indexList.data(), indexList.size() * 2);
  }
  JobLockableBuffer* GetVertexBuffer() override { return &vertexBuffer; }
  JobLockableBuffer* GetIndexBuffer() override { return &indexBuffer; }
  int32_t GetPrimitiveType() const override { return primitive_; }
  const Matrix44& GetClothMatrix() const override { return matrix; }
  const uint16_t* GetRemap() const override { return remap.data(); }
  void SetBox(const AABB& b) override { box = b; }

  RecordingBuffer vertexBuffer;
  RecordingBuffer indexBuffer;
  std::vector<uint16_t> remap;
  Matrix44 matrix;
  AABB box;

private:
  int primitive_;
};

vec<Vector> Positions(std::initializer_list<Vector> list) {
  vec<Vector> v(kJobContainerMemoryCategory, ALLOCATOR_DEFAULT);
  for (const Vector& p : list) v.PushBack(p);
  return v;
}

// The container can be used for several cloths in turn, since FinishJob has released one cloth's
// buffers before the next call locks others.
void RunCloth(ClothUpdateJobContainer& job, const vec<Vector>& positions, FakeCloth& cloth) {
  job.SetClothData(positions, &cloth);
  Scheduler::GetInstance()->Submit(&job);
  job.Wait();
  job.FinishJob();
}

TEST_F(SkinningTest, ClothStripKeepsOneWindingAndSharedNormals) {
  // A flat square in the z = 0 plane as a strip of two triangles; render
  // vertex 4 shares simulated vertex 3 with render vertex 3.
  const vec<Vector> positions = Positions({Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(1, 1, 0)});
  // The strip holds triangles 0-1-2 and 1-2-3. Taken in that order the first faces +z and the
  // second -z, so without swapping every other triangle their normals would cancel at vertices 1
  // and 2. Vertex 4 is in no triangle and can get a normal only through simulated vertex 3.
  FakeCloth cloth(5, {0, 1, 2, 3}, {0, 1, 2, 3, 3}, 5);
  // Positions go through the inverse of this matrix, so z = 0 becomes -2, in the box as well.
  cloth.matrix.MakeTranslation(0, 0, 2);
  ClothUpdateJobContainer job;
  RunCloth(job, positions, cloth);
  EXPECT_EQ(cloth.vertexBuffer.lockCount, 0);
  EXPECT_EQ(cloth.indexBuffer.lockCount, 0);
  EXPECT_EQ(cloth.vertexBuffer.locks, (std::vector<int32_t>{kJobLockWrite}));
  EXPECT_EQ(cloth.indexBuffer.locks, (std::vector<int32_t>{kJobLockRead}));
  EXPECT_EQ(GetFloat3(cloth.vertexBuffer.At(3)), Vector(1, 1, -2)) << "positions in cloth space";
  EXPECT_EQ(cloth.box.min.z, -2.0f);
  EXPECT_EQ(cloth.box.max.x, 1.0f);
  for (int i = 0; i < 5; ++i) {
    const Vector n = GetHalf3(cloth.vertexBuffer.At(i) + 12);
    // The sign is left open; the next check requires that all vertices agree on it.
    EXPECT_NEAR(std::fabs(n.z), 1.0f, 1e-3f) << i;
    EXPECT_EQ(n, GetHalf3(cloth.vertexBuffer.At(0) + 12)) << "both triangles face one side: " << i;
  }
  EXPECT_EQ(GetHalf3(cloth.vertexBuffer.At(4) + 12), GetHalf3(cloth.vertexBuffer.At(3) + 12));
}

TEST_F(SkinningTest, ClothWithoutTrianglesAndWithBadIndices) {
  const vec<Vector> positions = Positions({Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)});
  // Two indices are too few for a strip triangle, yet positions and box must still be written.
  FakeCloth none(3, {0, 1}, {0, 1, 2}, 5);
  ClothUpdateJobContainer job;
  RunCloth(job, positions, none);
  EXPECT_EQ(GetFloat3(none.vertexBuffer.At(2)), Vector(0, 1, 0));
  EXPECT_EQ(none.box.max.y, 1.0f);
  EXPECT_EQ(GetHalf3(none.vertexBuffer.At(0) + 12), Vector(0, 0, 0)) << "no triangles: directions stay zero";

  // A render index past the vertices and a remap past the simulated vertices:
  // those triangles are left out, the good one still gets its normal.
  FakeCloth bad(4, {0, 1, 2, 0, 1, 9, 0, 1, 3}, {0, 1, 2, 40}, 1);
  RunCloth(job, positions, bad);
  EXPECT_NEAR(std::fabs(GetHalf3(bad.vertexBuffer.At(0) + 12).z), 1.0f, 1e-3f);

  // Two corners share vertex 0, so the triangle has no area and no direction to give.
  FakeCloth degenerate(3, {0, 0, 1}, {0, 1, 2}, 1);
  RunCloth(job, positions, degenerate);
  EXPECT_EQ(GetHalf3(degenerate.vertexBuffer.At(1) + 12), Vector(0, 0, 0)) << "a degenerate triangle adds nothing";
  EXPECT_EQ(GetHalf3(degenerate.vertexBuffer.At(1) + 28), Vector(0, 0, 0));
}

// Each shadow vertex takes four consecutive indices into the source vertices, so the list needs
// four times as many entries as there are vertices.
class FakeShadow : public JobClothShadowInstance {
public:
  FakeShadow(int count, std::vector<uint16_t> quads, int stride = 32) : buffer(count, stride), quads_(quads) {}
  JobLockableBuffer* GetShadowVertexBuffer() override { return &buffer; }
  const uint16_t* GetQuadIndices() const override { return quads_.data(); }
  RecordingBuffer buffer;

private:
  std::vector<uint16_t> quads_;
};

TEST_F(SkinningTest, ClothShadowNormalsPerQuad) {
  RecordingBuffer source(4, 56);
  PutFloat3(source.At(0), 0, 0, 0);
  PutFloat3(source.At(1), 1, 0, 0);
  PutFloat3(source.At(2), 0, 1, 0);
  PutFloat3(source.At(3), 1, 1, 0);
  // Quad 1 is degenerate (b, c, d on one point); quad 2 names vertex 7.
  FakeShadow shadow(3, {0, 1, 2, 3, 2, 1, 1, 1, 0, 1, 2, 7});
  // A start value at right angles to the quads' real normal along z, so a kept normal can be told
  // from a computed one.
  for (int i = 0; i < 3; ++i) PutHalf3(shadow.buffer.At(i) + 12, 0, 1, 0);
  ClothUpdateShadowJobContainer job;
  job.SetShadowData(&shadow, &source);
  Scheduler::GetInstance()->Submit(&job);
  job.Wait();
  job.FinishJob();
  EXPECT_EQ(source.lockCount, 0);
  EXPECT_EQ(shadow.buffer.lockCount, 0);
  EXPECT_EQ(GetFloat3(shadow.buffer.At(0)), Vector(0, 0, 0));
  EXPECT_NEAR(std::fabs(GetHalf3(shadow.buffer.At(0) + 12).z), 1.0f, 1e-3f);
  // Quad 1 begins with source vertex 2, which lies at (0, 1, 0): the position comes from a quad's
  // first index, even when the quad is degenerate.
  EXPECT_EQ(GetFloat3(shadow.buffer.At(1)), Vector(0, 1, 0));
  EXPECT_EQ(GetHalf3(shadow.buffer.At(1) + 12), Vector(0, 1, 0)) << "degenerate: normal kept";
  EXPECT_EQ(GetHalf3(shadow.buffer.At(2) + 12), Vector(0, 1, 0)) << "bad index: vertex left alone";
}

// Buffers whose vertex sizes differ from those a job steps through and
// writes are refused: nothing is locked, read or written, and the job still
// completes when it is submitted.
TEST_F(SkinningTest, BuffersOfOtherVertexSizesAreRefused) {
  struct SkinCase {
    const char* name;
    int format;
    int sourceStride;
    int destinationStride;
    bool accepted;
  } skinCases[] = {
      {"full", kSkinFormatFull, 56, 44, true},
      {"full from 32-byte vertices", kSkinFormatFull, 32, 44, false},
      {"full into 20-byte vertices", kSkinFormatFull, 56, 20, false},
      {"normal only", kSkinFormatNormalOnly, 32, 20, true},
      {"normal only from 56-byte vertices", kSkinFormatNormalOnly, 56, 20, false},
      {"a format the job leaves alone", 7, 12, 12, true},
  };
  vec<Matrix44> bones(kJobContainerMemoryCategory, ALLOCATOR_DEFAULT);
  bones.PushBack(Matrix44());
  for (const SkinCase& c : skinCases) {
    SCOPED_TRACE(c.name);
    FakeMesh source(c.format, 4, c.sourceStride), destination(c.format, 4, c.destinationStride);
    // A fill pattern that makes a stray write visible; refused buffers must still hold it in full
    // at the end.
    std::memset(destination.buffer.bytes.data(), 0x5A, destination.buffer.bytes.size());
    SkinJobContainer job;
    EXPECT_EQ(job.SetSkinData(&source, &destination, bones), c.accepted);
    EXPECT_EQ(source.buffer.lockCount, c.accepted ? 1 : 0);
    EXPECT_EQ(destination.buffer.lockCount, c.accepted ? 1 : 0);
    // A refused container is submitted as well: it must still signal completion, or Wait would
    // hang, and FinishJob must not unlock what was never locked.
    Scheduler::GetInstance()->Submit(&job);
    job.Wait();
    job.FinishJob();
    EXPECT_EQ(source.buffer.lockCount, 0);
    EXPECT_EQ(destination.buffer.lockCount, 0);
    if (!c.accepted) {
      for (uint8_t b : destination.buffer.bytes) ASSERT_EQ(b, 0x5A);
    }
  }

  // 56-byte sources go with 32-byte shadow vertices and 44-byte ones with 20. The third and fourth
  // cases use sizes that are accepted elsewhere, so it is the pairing that gets refused.
  struct ShadowCase {
    const char* name;
    int sourceStride;
    int shadowStride;
    bool accepted;
  } shadowCases[] = {
      {"56-byte sources, 32-byte shadow vertices", 56, 32, true},
      {"44-byte sources, 20-byte shadow vertices", 44, 20, true},
      {"56-byte sources, 20-byte shadow vertices", 56, 20, false},
      {"44-byte sources, 32-byte shadow vertices", 44, 32, false},
      {"48-byte sources", 48, 20, false},
  };
  for (const ShadowCase& c : shadowCases) {
    SCOPED_TRACE(c.name);
    RecordingBuffer source(4, c.sourceStride);
    // The low bit of i gives x and the next bit y, which makes the corners (0,0), (1,0), (0,1) and
    // (1,1).
    for (int i = 0; i < 4; ++i) PutFloat3(source.At(i), static_cast<float>(i & 1), static_cast<float>(i >> 1), 0);
    FakeShadow shadow(3, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}, c.shadowStride);
    std::memset(shadow.buffer.bytes.data(), 0x5A, shadow.buffer.bytes.size());
    ClothUpdateShadowJobContainer job;
    EXPECT_EQ(job.SetShadowData(&shadow, &source), c.accepted);
    EXPECT_EQ(shadow.buffer.lockCount, c.accepted ? 1 : 0);
    Scheduler::GetInstance()->Submit(&job);
    job.Wait();
    job.FinishJob();
    EXPECT_EQ(source.lockCount, 0);
    EXPECT_EQ(shadow.buffer.lockCount, 0);
    if (c.accepted) {
      // Looks at the last vertex, which is right only if the job stepped by the shadow buffer's
      // own vertex size.
      EXPECT_NEAR(std::fabs(GetHalf3(shadow.buffer.At(2) + 12).z), 1.0f, 1e-3f);
    } else {
      for (uint8_t b : shadow.buffer.bytes) ASSERT_EQ(b, 0x5A);
    }
  }

  struct ClothCase {
    const char* name;
    int vertexStride;
    int indexStride;
    bool accepted;
  } clothCases[] = {
      {"44-byte vertices, 16-bit indices", 44, 2, true},
      {"40-byte vertices", 40, 2, false},
      {"32-bit indices", 44, 4, false},
  };
  const vec<Vector> positions = Positions({Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)});
  for (const ClothCase& c : clothCases) {
    SCOPED_TRACE(c.name);
    FakeCloth cloth(3, {0, 1, 2}, {0, 1, 2}, 1, c.vertexStride, c.indexStride);
    std::memset(cloth.vertexBuffer.bytes.data(), 0x5A, cloth.vertexBuffer.bytes.size());
    ClothUpdateJobContainer job;
    EXPECT_EQ(job.SetClothData(positions, &cloth), c.accepted);
    // The index buffer's size alone can cause a refusal, and then the vertex buffer must not stay
    // locked either.
    EXPECT_EQ(cloth.vertexBuffer.lockCount, c.accepted ? 1 : 0);
    Scheduler::GetInstance()->Submit(&job);
    job.Wait();
    job.FinishJob();
    EXPECT_EQ(cloth.vertexBuffer.lockCount, 0);
    EXPECT_EQ(cloth.indexBuffer.lockCount, 0);
    if (c.accepted) {
      EXPECT_EQ(GetFloat3(cloth.vertexBuffer.At(2)), Vector(0, 1, 0));
    } else {
      for (uint8_t b : cloth.vertexBuffer.bytes) ASSERT_EQ(b, 0x5A);
    }
  }
}

}  // namespace
