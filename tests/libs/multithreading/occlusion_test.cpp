/*
 * Checks software occlusion culling from whole frames down to single pixels. A frame goes through
 * reset, camera setup, adding occluders, kick and wait; after that the depth pyramid can be read
 * and boxes or spheres tested against it, directly or through query jobs. Direct tests return true
 * for hidden, while query jobs write 0 for hidden and 1 for visible. The rasterizer tests skip the
 * scheduler and draw into a small tiled buffer, and the last test feeds a hand-made pyramid to the
 * box test. Cleared depth is 1.0, and smaller values are nearer.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "libs/adapter/halffloat.h"
#include "libs/multithreading/occlusionculling.h"
#include "tests/libs/multithreading/jobtestsupport.h"

namespace {

const int kSize = kOcclusionBufferSize;

// Camera at the origin looking down +z: x' = x, y' = y, z' = z - 5, w = z.
// Depth z/w is 0 at z = 5 and exactly 0.5 at z = 10.
Matrix44 Projection() {
  // Only the entries that differ from the identity are set. Vectors multiply from the left, so
  // p[11] copies z into w and p[14] is the offset added to z.
  Matrix44 p;
  p[10] = 1.0f;
  p[11] = 1.0f;
  p[14] = -5.0f;
  p[15] = 0.0f;
  return p;
}

// A quad of half-float vertices as an occluder strip.
struct QuadOccluder {
  uint16_t halves[4][3];
  // As a strip these four indices give the triangles (0, 1, 2) and (1, 2, 3), which together fill
  // the rectangle.
  uint16_t indices[4] = {0, 1, 2, 3};
  QuadOccluder(float x0, float y0, float x1, float y1, float z) {
    const float corners[4][3] = {{x0, y0, z}, {x1, y0, z}, {x0, y1, z}, {x1, y1, z}};
    for (int v = 0; v < 4; ++v) {
      for (int c = 0; c < 3; ++c) FloatToHalf(&halves[v][c], corners[v][c]);
    }
  }
};

AABB Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  return AABB(Vector4(x0, y0, z0, 0.0f), Vector4(x1, y1, z1, 0.0f));
}

// Gives each test running workers and a culling object. SetUp stops at the first failed assertion,
// so a test body does not run without them.
class OcclusionTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(workers_.Started());
    culling_ = OcclusionCulling::Create();
    ASSERT_NE(culling_, nullptr);
  }

  // Runs one complete frame and returns once its levels are ready to read. When world is given it
  // is indexed in step with occluders, so it needs at least as many matrices; without it every
  // occluder gets the identity.
  void RunFrame(const std::vector<QuadOccluder*>& occluders, const Matrix44* world = nullptr) {
    culling_->Reset();
    culling_->BeginFrame(Matrix44(), Projection());
    for (size_t i = 0; i < occluders.size(); ++i) {
      culling_->AddOccluder(world ? world[i] : Matrix44(), occluders[i]->halves, 4, occluders[i]->indices, 4,
                            1, 0);
    }
    culling_->Kick();
    culling_->Wait();
  }

  WorkerScope workers_;
  OcclusionCulling* culling_ = nullptr;
};

TEST_F(OcclusionTest, FullScreenOccluderHidesWhatIsBehindIt) {
  QuadOccluder wall(-100, -100, 100, 100, 10);
  RunFrame({&wall});
  const OcclusionLevel* levels = culling_->GetLevels();
  EXPECT_FLOAT_EQ(levels[0].depth[64 * kSize + 64], 0.5f);

  // The box's nearest face at z = 20 has depth 15 / 20 = 0.75, behind the wall's 0.5. Equality
  // also counts as hidden, as the next box at z = 10 shows, while a face at z = 6 has depth 1 / 6
  // and stays visible.
  EXPECT_TRUE(culling_->TestAABB(Box(-1, -1, 20, 1, 1, 30))) << "behind the wall";
  EXPECT_TRUE(culling_->TestAABB(Box(-1, -1, 10, 1, 1, 12))) << "nearest face exactly at the wall's depth";
  EXPECT_FALSE(culling_->TestAABB(Box(-1, -1, 6, 1, 1, 8))) << "in front of the wall";
  // A box that reaches w = 0 or less has no usable projection, so the answer is visible, the
  // choice that never drops something on screen.
  EXPECT_FALSE(culling_->TestAABB(Box(-1, -1, -1, 1, 1, 30))) << "reaching the eye plane";
  EXPECT_FALSE(culling_->TestAABB(Box(-1, -1, 0, 1, 1, 30))) << "touching the eye plane";
  // Even the corner closest to the screen, x = -40 at z = 30, projects to -1.33, left of the -1
  // border. Being off screen is reported the same way as being hidden.
  EXPECT_TRUE(culling_->TestAABB(Box(-50, -1, 20, -40, 1, 30))) << "wholly left of the screen";
  // The fourth component is the radius: the first sphere starts at z = 23, behind the wall, and
  // the second ends at z = 7.5, in front of it.
  EXPECT_TRUE(culling_->TestSphere(Vector4(0, 0, 25, 2)));
  EXPECT_FALSE(culling_->TestSphere(Vector4(0, 0, 7, 0.5f)));

  culling_->Reset();
  EXPECT_FALSE(culling_->TestAABB(Box(-1, -1, 20, 1, 1, 30))) << "no occluder this frame";
}

TEST_F(OcclusionTest, PyramidLevelsAreFarthestAndMeanOfTheirChildren) {
  // A wall over the left half only, so levels mix covered and open pixels.
  QuadOccluder wall(-100, -100, 0.3f, 100, 10);
  RunFrame({&wall});
  const OcclusionLevel* levels = culling_->GetLevels();
  int covered = 0;
  // The wall's right edge projects to 0.3 / 10 = 0.03, just right of the centre, so about half of
  // the pixels are covered. The bounds of one and two thirds leave room for edge pixels.
  for (int i = 0; i < kSize * kSize; ++i) covered += levels[0].depth[i] < 1.0f;
  EXPECT_GT(covered, kSize * kSize / 3);
  EXPECT_LT(covered, kSize * kSize * 2 / 3);
  for (int l = 1; l < kOcclusionLevelCount; ++l) {
    const OcclusionLevel& finer = levels[l - 1];
    const OcclusionLevel& level = levels[l];
    ASSERT_EQ(level.size, kSize >> l);
    EXPECT_EQ(level.isFinest, 0);
    for (int y = 0; y < level.size; ++y) {
      for (int x = 0; x < level.size; ++x) {
        // Both values of a coarse pixel come from the depth array of the next finer level, not
        // from its averages. Taking the farthest child matters: a coarse pixel then never claims
        // to hide something that one of its children would show.
        const float a = finer.depth[2 * y * finer.size + 2 * x];
        const float b = finer.depth[2 * y * finer.size + 2 * x + 1];
        const float c = finer.depth[(2 * y + 1) * finer.size + 2 * x];
        const float d = finer.depth[(2 * y + 1) * finer.size + 2 * x + 1];
        ASSERT_EQ(level.depth[y * level.size + x], std::max(std::max(a, b), std::max(c, d))) << l << " " << x << "," << y;
        ASSERT_EQ(level.average[y * level.size + x], (a + b + c + d) * 0.25f) << l << " " << x << "," << y;
      }
    }
  }
  // At z from 20 to 30 this box spans -0.2 to -0.07 on screen and the next one 0.07 to 0.2, on
  // either side of the wall's edge at 0.03.
  EXPECT_TRUE(culling_->TestAABB(Box(-4, -1, 20, -2, 1, 30))) << "behind the covered half";
  EXPECT_FALSE(culling_->TestAABB(Box(2, -1, 20, 4, 1, 30))) << "behind the open half";
}

TEST_F(OcclusionTest, OccludersGoRoundRobinAndThe129thIsDropped) {
  std::vector<QuadOccluder> quads;
  quads.reserve(130);
  for (int i = 0; i < 130; ++i) quads.emplace_back(-1, -1, 1, 1, 50);
  std::vector<QuadOccluder*> five;
  std::vector<Matrix44> worlds(130);
  // World element 12 holds the x translation, so it serves as the occluder's number when the job
  // blocks are inspected.
  for (int i = 0; i < 130; ++i) worlds[i].MakeTranslation(static_cast<float>(i), 0, 0);
  for (int i = 0; i < 5; ++i) five.push_back(&quads[i]);
  RunFrame(five, worlds.data());
  OcclusionSetupThreadContainer* setup = culling_->GetSetupJob();
  // Occluder i goes to block i % 4, so with five of them block 0 holds numbers 0 and 4 and the
  // other blocks one each.
  ASSERT_EQ(setup->GetJobBlock(0).count, 2);
  EXPECT_EQ(setup->GetJobBlock(0).records[0].world[12], 0.0f);
  EXPECT_EQ(setup->GetJobBlock(0).records[1].world[12], 4.0f);
  for (int k = 1; k < 4; ++k) {
    ASSERT_EQ(setup->GetJobBlock(k).count, 1);
    EXPECT_EQ(setup->GetJobBlock(k).records[0].world[12], static_cast<float>(k));
  }

  std::vector<QuadOccluder*> all;
  for (auto& q : quads) all.push_back(&q);
  RunFrame(all, worlds.data());
  EXPECT_EQ(OcclusionCulling::GetOccluderCount(), 130) << "the count still grows";
  EXPECT_EQ(setup->GetOccluderCount(), kMaxOccluders);
  int total = 0;
  for (int k = 0; k < 4; ++k) total += setup->GetJobBlock(k).count;
  EXPECT_EQ(total, kMaxOccluders);
  // With 32 records in each of four blocks, the last slot of block 3 holds number 31 x 4 + 3 =
  // 127.
  EXPECT_EQ(setup->GetJobBlock(3).records[31].world[12], 127.0f) << "the last kept is the 128th";
}

TEST_F(OcclusionTest, WithoutOccludersEveryBufferStaysCleared) {
  QuadOccluder wall(-100, -100, 100, 100, 10);
  // The first frame leaves wall depths behind, so the empty second frame passes only if the old
  // contents are cleared from level 0 and from all four setup buffers.
  RunFrame({&wall});
  RunFrame({});
  const OcclusionLevel* levels = culling_->GetLevels();
  for (int i = 0; i < kSize * kSize; ++i) ASSERT_EQ(levels[0].depth[i], 1.0f) << i;
  for (int k = 0; k < 4; ++k) {
    const float* buffer = culling_->GetSetupJob()->GetDepthBuffer(k);
    for (int i = 0; i < kSize * kSize; ++i) ASSERT_EQ(buffer[i], 1.0f) << k << " " << i;
  }
}

TEST_F(OcclusionTest, QueryJobsWriteOneByteEachItem) {
  QuadOccluder wall(-100, -100, 100, 100, 10);
  RunFrame({&wall});
  const AABB hidden = Box(-1, -1, 20, 1, 1, 30);
  const AABB visible = Box(-1, -1, 6, 1, 1, 8);
  const AABB* boxes[3] = {&hidden, &visible, &hidden};
  // The fourth byte lies past itemCount and must keep its 7, which shows that the job writes
  // nothing beyond its items.
  uint8_t results[4] = {7, 7, 7, 7};
  OcclusionQueryRecord record;
  record.view = culling_->GetView();
  record.projection = culling_->GetProjection();
  for (int l = 0; l < kOcclusionLevelCount; ++l) record.levels[l] = culling_->GetLevels()[l];
  record.items = boxes;
  record.results = results;
  record.itemCount = 3;
  OcclusionQueryJobContainer boxJob;
  boxJob.SetQuery(&record);
  Scheduler::GetInstance()->Submit(&boxJob);
  boxJob.Wait();
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 1);
  EXPECT_EQ(results[2], 0);
  EXPECT_EQ(results[3], 7);

  const Vector4 spheres[2] = {Vector4(0, 0, 7, 0.5f), Vector4(0, 0, 25, 2)};
  // The box job reads items as an array of pointers to boxes, the light job as an array of spheres
  // by value. The field accepts both, so the record has to be matched to the job kind by hand.
  record.items = spheres;
  record.itemCount = 2;
  LightOcclusionQueryJobContainer sphereJob;
  sphereJob.SetQuery(&record);
  Scheduler::GetInstance()->Submit(&sphereJob);
  sphereJob.Wait();
  EXPECT_EQ(results[0], 1);
  EXPECT_EQ(results[1], 0);

  record.itemCount = 0;
  std::memset(results, 9, sizeof(results));
  boxJob.SetQuery(&record);
  Scheduler::GetInstance()->Submit(&boxJob);
  boxJob.Wait();
  for (uint8_t r : results) EXPECT_EQ(r, 9) << "no item, no byte";
}

// The rasterizer on its own, over a 16 x 16 tiled buffer.
class RasterizerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The fill value -3 is neither the cleared depth nor one drawn here, so a pixel that Clear
    // misses would show. The rasterizer keeps drawing into this storage, so the vector must not be
    // resized after Init.
    buffer_.assign(16 * 16, -3.0f);
    rasterizer_.Init(16, 16, buffer_.data());
    rasterizer_.Clear();
  }
  float At(int x, int y) const { return buffer_[TiledPixelIndex(x, y, 16)]; }

  std::vector<float> buffer_;
  OcclusionRasterizer rasterizer_;
};

TEST_F(RasterizerTest, ClearSetsEveryPixelToTheFarPlane) {
  for (float v : buffer_) EXPECT_EQ(v, 1.0f);
}

TEST_F(RasterizerTest, EdgePixelsFollowTheFillRule) {
  // A(0,0) B(0,8) C(8,0): edge AB has dy < 0, CA has dy = 0 with dx > 0 (both
  // biased), BC has dy > 0 (not biased).
  rasterizer_.DrawTriangle(Vector4(0, 0, 0.5f, 1), Vector4(0, 8, 0.5f, 1), Vector4(8, 0, 0.5f, 1));
  // DrawTriangle takes pixel coordinates. Edge BC is the line x + y = 8: (4, 4) lies on it and
  // stays open, (2, 2) is inside and (6, 6) is beyond it.
  EXPECT_EQ(At(0, 4), 0.5f) << "on AB";
  EXPECT_EQ(At(4, 0), 0.5f) << "on CA";
  EXPECT_EQ(At(4, 4), 1.0f) << "on BC";
  EXPECT_EQ(At(2, 2), 0.5f) << "inside";
  EXPECT_EQ(At(6, 6), 1.0f) << "outside";
}

TEST_F(RasterizerTest, PixelsKeepTheNearestDepth) {
  rasterizer_.DrawTriangle(Vector4(0, 0, 0.5f, 1), Vector4(0, 16, 0.5f, 1), Vector4(16, 0, 0.5f, 1));
  rasterizer_.DrawTriangle(Vector4(0, 0, 0.7f, 1), Vector4(0, 16, 0.7f, 1), Vector4(16, 0, 0.7f, 1));
  EXPECT_EQ(At(3, 3), 0.5f);
  rasterizer_.DrawTriangle(Vector4(0, 0, 0.25f, 1), Vector4(0, 16, 0.25f, 1), Vector4(16, 0, 0.25f, 1));
  EXPECT_EQ(At(3, 3), 0.25f);
}

TEST_F(RasterizerTest, BackFacingFanTrianglesAreSkippedOneSided) {
  Vector4 a(0, 0, 0.5f, 1), b(0, 8, 0.5f, 1), c(8, 0, 0.5f, 1);
  Vector4* reversed[3] = {&a, &c, &b};
  // The order a, c, b has the opposite winding to the triangle drawn in the fill rule test. The
  // buffer is not cleared between the calls, so the two that must draw nothing come before the one
  // that draws.
  rasterizer_.DrawPolygonFan(reversed, 3, 0, false);
  EXPECT_EQ(At(2, 2), 1.0f);
  rasterizer_.DrawPolygonFan(reversed, 3, 0, true);
  EXPECT_EQ(At(2, 2), 1.0f) << "a negative-area triangle covers no pixel";
  rasterizer_.DrawPolygonFan(reversed, 3, 1, false);
  EXPECT_EQ(At(2, 2), 0.5f) << "odd reverses the winding";
}

TEST_F(RasterizerTest, TrianglesBeyondTheBufferStayInside) {
  // Vertices far outside on every side: the tile range is clamped (a write
  // outside the buffer would be caught by AddressSanitizer).
  rasterizer_.DrawTriangle(Vector4(-100, -100, 0.5f, 1), Vector4(-100, 300, 0.5f, 1), Vector4(300, -100, 0.5f, 1));
  for (float v : buffer_) EXPECT_EQ(v, 0.5f);
}

TEST_F(RasterizerTest, StripsSkipIndicesOutsideTheVertices) {
  QuadOccluder quad(-100, -100, 100, 100, 10);
  rasterizer_.SetProjectionMatrix(Projection());
  // Index 9 is out of range for four vertices and appears in both triangles, (0, 1, 9) and (1, 9,
  // 3), so nothing may be drawn. The intact strip afterwards shows that the setup itself does
  // draw.
  const uint16_t bad[4] = {0, 1, 9, 3};
  rasterizer_.DrawIndexedStrip(quad.halves, 4, bad, 4, 1, false);
  for (float v : buffer_) EXPECT_EQ(v, 1.0f) << "both triangles use vertex 9";
  rasterizer_.DrawIndexedStrip(quad.halves, 4, quad.indices, 4, 1, false);
  for (float v : buffer_) EXPECT_FLOAT_EQ(v, 0.5f);
}

TEST(OcclusionTestBox, CoarseLevelDecidesVisibleWhenEveryChildIsOpen) {
  // A pyramid whose finest level says "covered" but whose coarsest level has
  // an open pixel with an average of exactly 1.0: the coarse level answers.
  std::vector<float> depth[4], average[4];
  OcclusionLevel levels[4];
  for (int l = 0; l < 4; ++l) {
    const int n = kSize >> l;
    depth[l].assign(n * n, l == 0 ? 0.0f : 1.0f);
    average[l].assign(n * n, 1.0f);
    // The finest level has no averages, so its pointer is null and isFinest is set. The levels
    // hold raw pointers into the vectors, which must outlive them.
    levels[l] = OcclusionLevel{static_cast<uint8_t>(l == 0), n, depth[l].data(), l == 0 ? nullptr : average[l].data()};
  }
  const Matrix44 view, projection = Projection();
  const AABB box = Box(-1, -1, 20, 1, 1, 30);
  // The box's nearest depth is 0.75, so the coarse farthest depth of 1.0 cannot hide it, and the
  // average of 1.0 settles it as visible before level 0 is asked.
  EXPECT_FALSE(OcclusionCulling::TestBox(box, view, projection, view * projection, levels));
  // With an average below 1.0 the coarse levels are undecided and level 0
  // (all covered at depth 0) proves the box hidden.
  for (int l = 1; l < 4; ++l) average[l].assign(average[l].size(), 0.75f);
  EXPECT_TRUE(OcclusionCulling::TestBox(box, view, projection, view * projection, levels));
}

}  // namespace
