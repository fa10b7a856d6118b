/*
 * Exercises MeshBuffer, which turns a MeshGeometry into locked vertex and index data, triangle
 * clusters, morph deltas and cloth data. The tests build small geometries with known numbers, make
 * buffers from them, and compare raw vertex bytes, ray hits or stream contents with values worked
 * out by hand. Copies of a skinned or morphing buffer are then filled through jobs on the global
 * scheduler or through ApplyMorphs. Derived data is written and read back either as one stream or
 * split into a header and a data part; the split form needs ReadHeader first, then BeginGfxData,
 * ReadGfxData and EndGfxData. Vertex memory is read only between Lock and Unlock.
 */
#include "libs/adapter/rendering/meshbuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "libs/adapter/halffloat.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/clothmeshdata.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/multithreading/scheduler.h"
#include "libs/toolbox/geometry.h"
#include "tests/libs/adapter/dx9/gfxtestkit.h"
#include "tests/support/logcapture.h"

namespace {

class MeshBufferTest : public GfxTest {
protected:
  void SetUp() override {
    GfxTest::SetUp();
    CreateWindowed();
  }
};

// n triangles (a list) of three fresh vertices each.
MeshGeometry* Triangles(int n, float spread, uint32_t seed, bool colours = false, bool alpha = false, float size = 1.0f) {
  // The caller owns the geometry and must delete it; the tests do so once the buffers they need
  // have been built.
  MeshGeometry* g = new MeshGeometry(MeshGeometry::kTriangleList, colours, alpha, false, false, false);
  std::mt19937 random(seed);
  // A spread of 0 puts each centre at the origin, so only the size keeps the triangles apart.
  std::uniform_real_distribution<float> place(-spread, spread), offset(-size, size);
  for (int t = 0; t < n; ++t) {
    const float cx = place(random), cy = place(random), cz = place(random);
    for (int i = 0; i < 3; ++i) {
      // The compiler may evaluate the three offset calls in any order, so a seed fixes the mesh
      // within one build but not across compilers. Expected values should therefore come from the
      // geometry itself, not from noted coordinates.
      g->SetVertex(3 * t + i, Vector4(cx + offset(random), cy + offset(random), cz + offset(random), 0),
                   Vector4(0, 1, 0, 0), 0, 0);
      // Indices are 16 bits wide and no vertex is shared, so n must not exceed 21845 (3 * 21845 =
      // 65535 vertices).
      g->SetIndex(3 * t + i, static_cast<uint16_t>(3 * t + i));
    }
  }
  return g;
}

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble;
// the word comes out in the machine's own byte order.
uint32_t Word(const uint8_t* p) {
  uint32_t w;
  memcpy(&w, p, 4);
  return w;
}

float HalfAt(const uint8_t* p) {
  uint16_t h;
  memcpy(&h, p, 2);
  return HalfToFloat(h);
}

// Pins the 44-byte layout by offset: position at 0, normal at 12, colour at 20, texture
// coordinates at 24, tangent U at 28 and tangent V at 36. The normal and the tangents are half
// floats of 2 bytes, so the normal's z lies at 12 + 2 * 2 = 16 and tangent V's y at 36 + 2 = 38.
TEST_F(MeshBufferTest, FullVerticesLieInTheirDeclaration) {
  MeshGeometry g(MeshGeometry::kTriangleList, true, true, false, false, false);
  g.SetVertex(0, Vector4(1, 2, 3, 0), Vector4(0, 0, 2, 0), 0.25f, 0.75f);
  g.SetTangentU(0, Vector4(1, 0, 0, 0));
  g.SetTangentV(0, Vector4(0, 1, 0, 0));
  const float colour[4] = {1.0f, 0.5f, 0.0f, 0.5f};
  g.SetColor(0, colour);
  // One vertex is enough to check the layout, so the triangle is degenerate, with all three
  // corners on vertex 0.
  for (int i = 0; i < 3; ++i) g.SetIndex(i, 0);
  MeshBuffer mesh(0, g, 0);
  ASSERT_EQ(MESH_DECL_FULL, mesh.GetVertexFormatId());
  mesh.Lock(GFX_LOCK_READ);
  const uint8_t* v = mesh.GetVertexPointer(0);
  float p[3];
  memcpy(p, v, 12);
  EXPECT_EQ(2.0f, p[1]);
  // The normal went in as (0, 0, 2) and is expected back at unit length.
  EXPECT_EQ(1.0f, HalfAt(v + 16));
  // 0.5 * 255 is 127.5 and is cut to 127 (0x7F), not rounded up to 128.
  EXPECT_EQ(0x7FFF7F00u, Word(v + 20)) << "alpha 127, red 255, green 127, blue 0";
  EXPECT_EQ(0.25f, HalfAt(v + 24));
  EXPECT_EQ(0.75f, HalfAt(v + 26));
  EXPECT_EQ(1.0f, HalfAt(v + 28)) << "tangent U";
  EXPECT_EQ(1.0f, HalfAt(v + 38)) << "tangent V";
  mesh.Unlock();
  EXPECT_TRUE(mesh.HasAlpha());
  EXPECT_TRUE(mesh.HasColour());
}

// The colour and alpha flags of the geometry are only a request: the buffer looks at the vertices
// and keeps a channel when some vertex needs it. Triangles sets no colours, so each vertex still
// has the default opaque white.
TEST_F(MeshBufferTest, WhiteColoursAreDroppedAndOneTranslucentVertexKeepsAlphaAndColour) {
  MeshGeometry* white = Triangles(2, 1, 1, true, true);
  MeshBuffer plain(0, *white, 0);
  EXPECT_FALSE(plain.HasColour());
  EXPECT_FALSE(plain.HasAlpha());
  const float half[4] = {1, 1, 1, 0.5f};
  // Vertex 4 stays white and only its alpha drops to 0.5, so a kept colour can come from nothing
  // but the alpha.
  white->SetColor(4, half);
  MeshBuffer translucent(0, *white, 0);
  EXPECT_TRUE(translucent.HasAlpha());
  EXPECT_TRUE(translucent.HasColour()) << "alpha forces colour";
  delete white;
  MeshGeometry empty(MeshGeometry::kTriangleList, false, false, false, false, false);
  // The capture has to exist before the empty buffer is built, because the message is logged by
  // the constructor.
  LogCapture log;
  MeshBuffer nothing(0, empty, 0);
  EXPECT_EQ(nullptr, nothing.GetVertexBuffer());
  EXPECT_EQ("[MeshBuffer] Trying to create a mesh buffer with 0 vertices...\n", log.Text());
}

TEST_F(MeshBufferTest, ClustersHoldAtMost51TrianglesAndStripsEndTwoBeforeTheEnd) {
  // With spread 0 and size 0.01 the triangles all crowd around the origin, so the split has to
  // come from the limit on triangles rather than from distance.
  MeshGeometry* tiny = Triangles(120, 0.0f, 2, false, false, 0.01f);
  MeshBuffer mesh(0, *tiny, 0);
  delete tiny;
  ASSERT_NE(nullptr, mesh.GetClusters());
  int total = 0;
  for (const MeshBufferCluster& c : *mesh.GetClusters()) {
    // The rounding gives the right count whether end is the last triangle's first index plus one
    // or the index after its last corner: for 51 triangles from index 0 that is (151 + 2) / 3 = 51
    // or (153 + 2) / 3 = 51.
    const int triangles = (c.end - c.first + 2) / 3;
    EXPECT_LE(triangles, 51);
    total += triangles;
  }
  EXPECT_EQ(120, total);
  // Two clusters hold at most 102 triangles, so three is the fewest that can take 120.
  EXPECT_EQ(3, mesh.GetClusters()->Count());
  MeshGeometry strip(MeshGeometry::kTriangleStrip, false, false, false, false, false);
  for (int i = 0; i < 5; ++i) {
    strip.SetVertex(i, Vector4(static_cast<float>(i), static_cast<float>(i % 2), 0, 0), Vector4(0, 0, 1, 0), 0, 0);
    strip.SetIndex(i, static_cast<uint16_t>(i));
  }
  MeshBuffer stripMesh(0, strip, 0);
  ASSERT_EQ(1, stripMesh.GetClusters()->Count());
  EXPECT_EQ(0, (*stripMesh.GetClusters())[0].first);
  // Five strip indices start triangles at 0, 1 and 2 only, so the end is 5 - 2 = 3; walking
  // further would read corners past the index list.
  EXPECT_EQ(3, (*stripMesh.GetClusters())[0].end);
  EXPECT_EQ(3, stripMesh.GetPrimitiveCount());
}

// Sorting makes the comparison independent of the order in which a walk meets the triangles. The
// distances are later compared exactly, so both walks must reach them by the same arithmetic.
std::vector<float> HitDistances(const RayCast& ray) {
  std::vector<float> distances;
  for (const RayHit& hit : ray.hits) distances.push_back(hit.distance);
  std::sort(distances.begin(), distances.end());
  return distances;
}

// Clusters may only save work, never change a result. Each ray is cast once through the buffer and
// once against each triangle of the geometry, and both must give the same distances.
TEST_F(MeshBufferTest, ClusteredRayCastsFindTheHitsOfTheFullWalk) {
  for (uint32_t seed = 10; seed < 16; ++seed) {
    MeshGeometry* g = Triangles(600, 20, seed);
    MeshBuffer mesh(0, *g, 0);
    // With a single cluster there would be nothing to skip, and the comparison would prove little.
    ASSERT_GT(mesh.GetClusters()->Count(), 1);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> place(-20, 20);
    int hits = 0;
    for (int r = 0; r < 40; ++r) {
      // Rays start at z = -50, in front of the mesh, which reaches from about -21 to 21. The
      // sideways slope is at most 20 / 100 = 0.2, so many rays pass through the crowd of
      // triangles.
      const Vector4 origin(place(random), place(random), -50, 0), direction(place(random) / 100, place(random) / 100, 1, 0);
      const Matrix44 identity;
      RayCast clustered(RayCast::kModeAll, origin, direction, 1000, 0, 1);
      clustered.SetModelMatrix(&identity, identity);
      mesh.RayCast(clustered, nullptr);
      // Hits collect in the RayCast object, so the full walk needs a fresh one with the same
      // origin and direction.
      RayCast full(RayCast::kModeAll, origin, direction, 1000, 0, 1);
      full.SetModelMatrix(&identity, identity);
      for (int t = 0; t < g->GetTriangleCount(); ++t) {
        Vector4 p[3];
        g->GetTriangleVertices(t, kBaseVertex, p);
        full.TestTriangle(p[0], p[1], p[2]);
      }
      EXPECT_EQ(HitDistances(full), HitDistances(clustered)) << "seed " << seed << " ray " << r;
      hits += full.hits.Count();
    }
    // Two empty lists compare equal too, so without this check a cast that finds nothing would
    // pass.
    EXPECT_GT(hits, 0) << "the rays hit something";
    delete g;
  }
}

// Builds one triangle with the corners (0, 0, 0), (1, 0, 0) and (2, 1, 0), each vertex bound to
// bone 1 with weight 0.75 and to bone 2 with 0.25. The skinning tests rely on these numbers, and
// the caller deletes the geometry.
MeshGeometry* SkinnedQuadStrip() {
  MeshGeometry* g = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, true, false);
  for (int v = 0; v < 3; ++v) {
    g->SetVertex(v, Vector4(static_cast<float>(v), static_cast<float>(v == 2), 0, 0), Vector4(0, 0, 1, 0), 0, 0);
    g->SetBoneIndex(v, 0, 1);
    g->SetBoneIndex(v, 1, 2);
    g->SetBoneWeight(v, 0, 0.75f);
    g->SetBoneWeight(v, 1, 0.25f);
    g->SetInfluenceCountOf(v, 2);
    g->SetIndex(v, static_cast<uint16_t>(v));
  }
  return g;
}

// The bone data of a skinned vertex follows the 44 bytes of the full layout, so a copy can drop it
// and keep the rest byte for byte. Such a copy is the target of skinning, while the source goes on
// supplying indices and weights.
TEST_F(MeshBufferTest, CopiesOfSkinnedMeshesKeepTheFirst44Bytes) {
  MeshGeometry* g = SkinnedQuadStrip();
  MeshBuffer skinned(0, *g, 0);
  delete g;
  ASSERT_EQ(MESH_DECL_FULL_SKINNED, skinned.GetVertexFormatId());
  EXPECT_EQ(2, skinned.GetMaxBoneIndex());
  MeshBuffer copy(0, skinned, 0, MeshBuffer::kUsageOfSource, -1);
  ASSERT_EQ(MESH_DECL_FULL, copy.GetVertexFormatId());
  ASSERT_EQ(3, copy.GetVertexCount());
  skinned.Lock(GFX_LOCK_READ);
  copy.Lock(GFX_LOCK_READ);
  for (int v = 0; v < 3; ++v) EXPECT_EQ(0, memcmp(skinned.GetVertexPointer(v), copy.GetVertexPointer(v), 44)) << v;
  EXPECT_EQ(1, skinned.GetBoneIndex(0, 0));
  EXPECT_EQ(0.25f, skinned.GetBoneWeight(0, 1));
  copy.Unlock();
  skinned.Unlock();
  MeshBuffer compact(0, skinned, 2, 0, 10);
  EXPECT_EQ(MESH_DECL_COMPACT, compact.GetVertexFormatId());
  // The 10 passed as the last argument does not become the vertex count of this copy.
  EXPECT_EQ(3, compact.GetVertexCount()) << "the source's count";
}

TEST_F(MeshBufferTest, SkinningRunsOnTheSchedulerAndFinishUnlocks) {
  // The scheduler is a singleton, so a test that starts it also stops it at its end, leaving the
  // next test free to start it with its own number of workers.
  ASSERT_TRUE(Scheduler::GetInstance()->Start(2));
  MeshGeometry* g = SkinnedQuadStrip();
  MeshBuffer source(0, *g, 0);
  delete g;
  MeshBuffer target(0, source, 0, MeshBuffer::kUsageOfSource, -1);
  vec<Matrix44> bones;
  // The highest bone index in the mesh is 2, so three matrices are needed even though no vertex
  // uses bone 0.
  bones.Resize(3);
  bones[1].MakeTranslation(0.5f, 0, 0);
  bones[2].MakeTranslation(0, 0.4f, 0);
  target.StartSkinning(bones, &source);
  // A worker may have finished the job by now. The test still expects it to count as pending and
  // the target to be busy, so both must last until FinishPendingSkinJobs and not merely until the
  // job is done.
  EXPECT_EQ(1, MeshBuffer::GetPendingSkinJobCount());
  EXPECT_TRUE(target.IsBusy());
  MeshBuffer::FinishPendingSkinJobs();
  EXPECT_FALSE(target.IsBusy());
  EXPECT_FALSE(source.IsBusy());
  target.Lock(GFX_LOCK_READ);
  float p[3];
  memcpy(p, target.GetVertexPointer(1), 12);
  // Vertex 1 rests at (1, 0, 0). Bone 1 moves it 0.75 * 0.5 = 0.375 along x and bone 2 moves it
  // 0.25 * 0.4 = 0.1 along y, giving (1.375, 0.1, 0).
  EXPECT_NEAR(1 + 0.75f * 0.5f, p[0], 1e-3f);
  EXPECT_NEAR(0.25f * 0.4f, p[1], 1e-3f);
  target.Unlock();
  // Ray casts with bone matrices hit the skinned triangle.
  const Matrix44 identity;
  // (1.8, 0.6) lies inside the skinned triangle only.
  RayCast skinnedRay(RayCast::kModeClosest, Vector4(1.8f, 0.6f, -5, 0), Vector4(0, 0, 1, 0), 100, 0, 1);
  skinnedRay.SetModelMatrix(&identity, identity);
  // The whole triangle shifts by (0.375, 0.1), so the ray meets it where the rest pose has (1.425,
  // 0.5). That point is inside: at x = 1.425 the triangle spans y from 0.425 to 0.7125.
  source.RayCast(skinnedRay, bones.Data());
  EXPECT_EQ(1, skinnedRay.hits.Count());
  RayCast restRay(RayCast::kModeClosest, Vector4(1.8f, 0.6f, -5, 0), Vector4(0, 0, 1, 0), 100, 0, 1);
  restRay.SetModelMatrix(&identity, identity);
  // Without matrices the rest pose is tested. At x = 1.8 it spans y from 0.8 to 0.9, so a ray at y
  // = 0.6 passes below it.
  source.RayCast(restRay, nullptr);
  EXPECT_EQ(0, restRay.hits.Count());
  Scheduler::GetInstance()->Stop();
}

// Holds the only worker until released (a spin on a flag, no sleep).
class HoldingJob : public JobContainer {
public:
  // Signals that the worker is taken, then keeps it until release is set. Another thread has to
  // set release, or Wait on this job never returns.
  void Execute() override {
    started.store(true);
    while (!release.load()) {
    }
    SetDone();
  }
  int32_t GetQueueKind() const override { return kQueueWorker; }
  // Both flags are shared between the test thread and the worker, so they have to be atomic for
  // the spin loops to see the change.
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
};

// With the only worker held, the thread that finishes the frame skins every
// pending copy itself rather than waiting for a worker, with the same
// results as the jobs give.
TEST_F(MeshBufferTest, FinishingSkinsTheCopiesNoWorkerStarted) {
  ASSERT_TRUE(Scheduler::GetInstance()->Start(1));
  HoldingJob holder;
  Scheduler::GetInstance()->Submit(&holder);
  // Without this wait the worker could still be free when the copies are queued and might skin
  // some of them itself, and the test would no longer show that the finishing thread does the
  // work.
  while (!holder.started.load()) {
  }
  MeshGeometry* g = SkinnedQuadStrip();
  MeshBuffer source(0, *g, 0);
  delete g;
  vec<Matrix44> bones;
  bones.Resize(3);
  bones[1].MakeTranslation(0.5f, 0, 0);
  bones[2].MakeTranslation(0, 0.4f, 0);
  std::vector<std::unique_ptr<MeshBuffer>> copies;
  for (int c = 0; c < 8; ++c) {
    // Each copy has a job pending on it, so its address must not change. When the vector grows it
    // moves only the pointers, not the buffers.
    copies.emplace_back(new MeshBuffer(0, source, 0, MeshBuffer::kUsageOfSource, -1));
    copies.back()->StartSkinning(bones, &source);
  }
  EXPECT_EQ(8, MeshBuffer::GetPendingSkinJobCount());
  MeshBuffer::FinishPendingSkinJobs();  // would wait for ever on the held worker
  EXPECT_EQ(0, MeshBuffer::GetPendingSkinJobCount());
  for (const auto& copy : copies) {
    EXPECT_FALSE(copy->IsBusy());
    copy->Lock(GFX_LOCK_READ);
    float p[3];
    memcpy(p, copy->GetVertexPointer(1), 12);
    EXPECT_NEAR(1 + 0.75f * 0.5f, p[0], 1e-3f);
    EXPECT_NEAR(0.25f * 0.4f, p[1], 1e-3f);
    copy->Unlock();
  }
  // Eight jobs read this one source, so it is idle only when each of them has let go of it.
  EXPECT_FALSE(source.IsBusy());
  holder.release.store(true);
  // The job lives on this stack frame, so it has to be released and finished before the scheduler
  // stops and the frame ends.
  holder.Wait();
  copies.clear();
  Scheduler::GetInstance()->Stop();
}

// A model frees its meshes before their skinned copies: the copy's pending
// job ends with its source, not after it (ASan sees the freed vertices).
TEST_F(MeshBufferTest, DeletingASkinningSourceEndsTheJobReadingIt) {
  ASSERT_TRUE(Scheduler::GetInstance()->Start(2));
  MeshGeometry* g = SkinnedQuadStrip();
  MeshBuffer* source = new MeshBuffer(0, *g, 0);
  delete g;
  MeshBuffer target(0, *source, 0, MeshBuffer::kUsageOfSource, -1);
  vec<Matrix44> bones;
  bones.Resize(3);
  target.StartSkinning(bones, source);
  ASSERT_EQ(1, MeshBuffer::GetPendingSkinJobCount());
  // FinishPendingSkinJobs is deliberately not called: the destructor alone has to settle the job
  // and leave the target idle.
  delete source;
  EXPECT_EQ(0, MeshBuffer::GetPendingSkinJobCount());
  EXPECT_FALSE(target.IsBusy());
  Scheduler::GetInstance()->Stop();
}

TEST_F(MeshBufferTest, MorphsAddWeightedDeltasToACopyOfTheSource) {
  MeshGeometry g(MeshGeometry::kTriangleList, false, false, false, false, false);
  for (int v = 0; v < 3; ++v) {
    g.SetVertex(v, Vector4(static_cast<float>(v), 0, 0, 0), Vector4(0, 1, 0, 0), 0, 0);
    g.SetIndex(v, static_cast<uint16_t>(v));
  }
  // Only vertex 1 gets a variant under key 7, so the morph holds a single delta, the variant minus
  // the base: y = 2 - 0 = 2.
  g.SetPosition(1, Vector4(1, 2, 0, 0), 7);
  MeshBuffer base(0, g, 0);
  ASSERT_NE(nullptr, base.GetMorphs());
  ASSERT_EQ(1, (*base.GetMorphs())[0].deltas.Count());
  EXPECT_EQ(2.0f, (*base.GetMorphs())[0].deltas[0].position[1]);
  MeshBuffer morphed(0, base, 0, MeshBuffer::kUsageOfSource, -1);
  vec<MorphWeight> weights;
  weights.PushBack({7, 0.5f});
  morphed.ApplyMorphs(&weights, &base);
  EXPECT_FALSE(morphed.AreMorphsAtBase());
  morphed.Lock(GFX_LOCK_READ);
  float p[3];
  memcpy(p, morphed.GetVertexPointer(1), 12);
  // The base y of 0 plus 0.5 * 2 gives 1. These values are exact in binary, so no tolerance is
  // needed.
  EXPECT_EQ(1.0f, p[1]);
  morphed.Unlock();
}

// Writes the mesh for a platform kind with one writer.
std::vector<uint8_t> Derived(MeshBuffer& mesh, int kind) {
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(kind, &stream);
  // The same writer serves as header and data, so the two parts follow each other in one stream,
  // the form that Read takes.
  EXPECT_TRUE(mesh.Write(writer, writer));
  // The bytes are copied out because the stream ends with this function.
  return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

TEST_F(MeshBufferTest, DerivedDataRoundTripsWithTheRecordsOfEachKind) {
  MeshGeometry* g = Triangles(70, 5, 3);
  // One variant on one vertex yields exactly one morph target with one delta, which the size sums
  // below count on.
  g->SetPosition(4, Vector4(9, 9, 9, 0), 5);
  MeshBuffer mesh(0, *g, 0);
  delete g;
  const int clusters = mesh.GetClusters()->Count();
  ASSERT_GT(clusters, 1);
  const std::vector<uint8_t> pc = Derived(mesh, PLATFORM_PC);
  const std::vector<uint8_t> editor = Derived(mesh, PLATFORM_EDITOR);
  const std::vector<uint8_t> x360 = Derived(mesh, PLATFORM_X360);
  EXPECT_EQ(pc, editor) << "record by record, the same 40- and 68-byte records";
  // Each cluster record grows from 40 to 48 bytes, which adds 8 per cluster, and the single delta
  // grows from 68 to 80, which adds 12.
  EXPECT_EQ(pc.size() + 8u * clusters + 12u, x360.size()) << "48- and 80-byte records";
  for (const std::vector<uint8_t>* bytes : {&pc, &editor}) {
    std::vector<uint8_t> copy = *bytes;
    MemoryStreamBuffer stream(copy.data(), static_cast<uint32_t>(copy.size()), false);
    MeshBuffer read(0);
    ASSERT_TRUE(read.Read(&stream, false));
    EXPECT_EQ(0, stream.GetBytesLeft());
    ASSERT_EQ(clusters, read.GetClusters()->Count());
    EXPECT_EQ(0, memcmp(read.GetClusters()->Data(), mesh.GetClusters()->Data(), 40u * clusters));
    ASSERT_NE(nullptr, read.GetMorphs());
    ASSERT_EQ(1, (*read.GetMorphs())[0].deltas.Count());
    EXPECT_EQ(0, memcmp(&(*read.GetMorphs())[0].deltas[0], &(*mesh.GetMorphs())[0].deltas[0], 68));
    EXPECT_EQ(4, (*read.GetMorphs())[0].deltas[0].vertex);
    EXPECT_EQ(mesh.GetBounds().max.x, read.GetBounds().max.x);
    read.Lock(GFX_LOCK_READ);
    mesh.Lock(GFX_LOCK_READ);
    // 70 triangles with three vertices of their own make 210 vertices of 44 bytes.
    EXPECT_EQ(0, memcmp(read.GetVertexPointer(0), mesh.GetVertexPointer(0), 44u * 210));
    EXPECT_EQ(mesh.GetIndex(200), read.GetIndex(200));
    mesh.Unlock();
    read.Unlock();
  }
  // The X360 records: big-endian words with the pad words after each.
  const size_t clusterStart = pc.size() - 1 - (4 + 4 + 4 + 68) - 40u * clusters;
  // Puts a word together with the first byte as the highest. The widening to uint32_t comes before
  // the shift, because a byte shifted by 24 as an int could overflow.
  auto big = [&](size_t at) {
    return uint32_t{x360[at]} << 24 | uint32_t{x360[at + 1]} << 16 | uint32_t{x360[at + 2]} << 8 | x360[at + 3];
  };
  const size_t x360Clusters = clusterStart;  // the same bytes before the clusters
  // The word just before the records is their count, which also confirms the computed start.
  EXPECT_EQ(static_cast<uint32_t>(clusters), big(x360Clusters - 4));
  const MeshBufferCluster& first = (*mesh.GetClusters())[0];
  // The end index is the last word of the 40-byte part, at offset 36; the two pad words follow at
  // 40 and 44.
  EXPECT_EQ(static_cast<uint32_t>(first.end), big(x360Clusters + 36));
  EXPECT_EQ(0x7FFFFFFFu, big(x360Clusters + 40));
  EXPECT_EQ(0u, big(x360Clusters + 44));
  uint32_t minX;
  // The float is compared by its bit pattern, so the check covers the byte order without
  // converting anything.
  memcpy(&minX, &first.boxMin[0], 4);
  EXPECT_EQ(minX, big(x360Clusters));
}

TEST_F(MeshBufferTest, CountsBeyondTheDataAreRefused) {
  MeshGeometry* g = Triangles(10, 5, 4);
  MeshBuffer mesh(0, *g, 0);
  delete g;
  std::vector<uint8_t> bytes = Derived(mesh, PLATFORM_PC);
  // The vertex count in the vertex buffer header (after 24 + 3 bytes and the usage word).
  std::vector<uint8_t> big = bytes;
  const uint32_t huge = 1000000;
  // Offset 31 is 24 bytes of bounds, 3 single bytes and the 4-byte usage word. A million vertices
  // is far more than the stream holds.
  memcpy(&big[31], &huge, 4);
  // This mesh has no morphs, so the last five bytes are the zero target count and the closing
  // byte. The cut thus falls after the clusters, and the read must fail although the vertices and
  // indices were complete.
  std::vector<uint8_t> shortData(bytes.begin(), bytes.end() - 5);
  for (std::vector<uint8_t>* bad : {&big, &shortData}) {
    MemoryStreamBuffer stream(bad->data(), static_cast<uint32_t>(bad->size()), false);
    MeshBuffer read(0);
    EXPECT_FALSE(read.Read(&stream, false));
    // A refused read must not leave a half-filled buffer behind.
    EXPECT_EQ(nullptr, read.GetVertexBuffer());
  }
}

TEST_F(MeshBufferTest, ManyVerticesWithFewIndicesWarn) {
  const struct {
    int indices;
    // With 6000 vertices, 9000 indices give a ratio of 1.5 and a warning, while 12000 give 2 and
    // none.
    bool warns;
  } cases[] = {{9000, true}, {12000, false}};
  for (const auto& c : cases) {
    MemoryStreamBuffer stream;
    NativeStreamWriter writer(PLATFORM_PC, &stream);
    const float zero[3] = {0, 0, 0};
    writer.WriteFloat3(zero);
    writer.WriteFloat3(zero);
    for (int i = 0; i < 3; ++i) stream.WriteUInt8(0);
    // Continues the hand-written header: the second word is the vertex count and the fifth the
    // index size in bytes, so 9000 indices of 2 bytes are written as 18000.
    for (uint32_t w : {0u, 6000u, 5u, 0u, static_cast<uint32_t>(2 * c.indices), 1u}) writer.WriteUInt32(w);
    stream.SeekToStart();
    LogCapture log;
    MeshBuffer mesh(0);
    ASSERT_TRUE(mesh.ReadHeader(&stream, false));
    // The tag must be the very start of the log, so any other message logged before it would fail
    // the warning case as well.
    EXPECT_EQ(c.warns, log.Text().find("[ArtPerformance] ") == 0) << log.Text();
    if (c.warns) {
      EXPECT_NE(std::string::npos, log.Text().find("has a bad index to vertex ratio (1.500000) and has many vertices (6000)"));
    }
  }
}

TEST_F(MeshBufferTest, ThePlaceholderCylinder) {
  MeshBuffer* placeholder = gfx->GetPlaceholderMesh();
  ASSERT_NE(nullptr, placeholder);
  EXPECT_EQ(98, placeholder->GetVertexCount());
  EXPECT_EQ(144, placeholder->GetIndexBuffer()->GetIndexCount());
  EXPECT_NEAR(-5.0f, placeholder->GetBounds().min.y, 1e-6f);
  EXPECT_NEAR(0.2f, placeholder->GetBounds().max.z, 1e-6f);
  // 144 indices make 48 triangles as a list; read as a strip they would make 142.
  EXPECT_EQ(48, placeholder->GetPrimitiveCount());
}

TEST_F(MeshBufferTest, ClothFlagsBuildClothDataThatTravelsWithTheMesh) {
  MeshGeometry g(MeshGeometry::kTriangleList, false, false, false, false, false);
  // The six corners lie on only four points: 1 and 3 coincide, and so do 2 and 5. The cloth welds
  // them, hence 4 * 3 = 12 position floats but six remap entries, one for each render vertex.
  const Vector4 corners[6] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
  for (int v = 0; v < 6; ++v) {
    g.SetVertex(v, corners[v], Vector4(0, 0, 1, 0), 0, 0);
    g.SetIndex(v, static_cast<uint16_t>(v));
    const uint16_t extra[4] = {static_cast<uint16_t>(v), 1, 2, 3};
    g.SetExtraValues(v, extra);
  }
  // The flags are added to the present ones. kCloth makes the buffer build cloth data, and
  // kCompact gives the compact vertex format checked at the end.
  g.SetFlags(g.GetFlags() | MeshGeometry::kCloth | MeshGeometry::kCompact);
  MeshBuffer mesh(0, g, 0);
  ASSERT_NE(nullptr, mesh.GetClothData());
  EXPECT_EQ(12, mesh.GetClothData()->GetPositions().Count());
  ASSERT_NE(nullptr, mesh.GetExtraValues());
  // Four extra values are stored per vertex, so entry 20 is the first value of vertex 5, which was
  // set to the vertex number.
  EXPECT_EQ(5, mesh.GetExtraValues()[20]);
  std::vector<uint8_t> bytes = Derived(mesh, PLATFORM_PC);
  MemoryStreamBuffer stream(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
  MeshBuffer read(0);
  ASSERT_TRUE(read.Read(&stream, false));
  ASSERT_NE(nullptr, read.GetClothData());
  EXPECT_EQ(6, read.GetClothData()->GetRemap().Count());
  EXPECT_EQ(5, read.GetExtraValues()[20]);
  EXPECT_EQ(MESH_DECL_COMPACT, read.GetVertexFormatId());
}

}  // namespace

namespace {

// A stream that does not tell how many bytes it holds (an inflating one).
class UnsizedMeshStream : public MemoryStreamBuffer {
public:
  UnsizedMeshStream(void* data, uint32_t size) : MemoryStreamBuffer(data, size, false) {}
  // With -1 the reader cannot weigh a count against the bytes that are left, so it has to notice
  // the end while reading.
  int64_t GetBytesLeft() override { return -1; }
};

TEST_F(MeshBufferTest, AHugeMorphCountInAnUnsizedStreamEndsWithTheStream) {
  MeshGeometry* g = Triangles(30, 5, 8);
  MeshBuffer mesh(0, *g, 0);
  delete g;
  MemoryStreamBuffer headerStream, dataStream;
  NativeStreamWriter header(PLATFORM_PC, &headerStream), data(PLATFORM_PC, &dataStream);
  ASSERT_TRUE(mesh.Write(header, data));
  headerStream.SeekToStart();
  MeshBuffer read(0);
  ASSERT_TRUE(read.ReadHeader(&headerStream, false));
  // The data part cut after the cluster list, then a target count of 2^28.
  std::vector<uint8_t> bytes(dataStream.GetData(), dataStream.GetData() + dataStream.GetSize());
  // Vertices, indices, then the cluster list (a count and 40-byte records).
  const size_t clustersAt = size_t(mesh.GetVertexCount()) * size_t(mesh.GetVertexBufferObject()->GetStride()) +
                            size_t(mesh.GetIndexBuffer()->GetIndexCount()) * 2;
  uint32_t clusters = 0;
  memcpy(&clusters, bytes.data() + clustersAt, 4);
  const size_t targetsAt = clustersAt + 4 + size_t(clusters) * 40;
  uint32_t zero = 0;
  // Makes sure that the computed offset really is the target count, which is zero because the mesh
  // has no morphs.
  ASSERT_EQ(0, memcmp(bytes.data() + targetsAt, &zero, 4));
  bytes.resize(targetsAt);
  // An empty target takes 8 bytes, a key and a delta count, so this count stands for 0x7FFFFF80
  // bytes, just under 2 GiB. The size limit therefore does not catch it, and only the end of the
  // stream can.
  const uint32_t huge = 0x0FFFFFF0u;  // within the 2 GiB the reader accepts
  const uint8_t* hugeBytes = reinterpret_cast<const uint8_t*>(&huge);
  bytes.insert(bytes.end(), hugeBytes, hugeBytes + 4);
  bytes.insert(bytes.end(), 16, 0);  // two empty targets
  UnsizedMeshStream unsized(bytes.data(), static_cast<uint32_t>(bytes.size()));
  MeshBuffer::GfxData* record = read.BeginGfxData();
  read.ReadGfxData(&unsized, record);
  ASSERT_NE(nullptr, record->morphs);
  // The targets read whole are kept and the list ends there; its length must not come from the
  // count.
  EXPECT_EQ(2, record->morphs->Count());
  read.EndGfxData(record, nullptr);
}

TEST_F(MeshBufferTest, SplitLoadingThroughTheGraphicsDataRecords) {
  MeshGeometry* g = Triangles(30, 5, 8);
  g->SetPosition(2, Vector4(7, 7, 7, 0), 3);
  MeshBuffer mesh(0, *g, 0);
  delete g;
  MemoryStreamBuffer headerStream, dataStream;
  NativeStreamWriter header(PLATFORM_PC, &headerStream), data(PLATFORM_PC, &dataStream);
  ASSERT_TRUE(mesh.Write(header, data));
  headerStream.SeekToStart();
  dataStream.SeekToStart();
  // The order matters: the header goes first, then the record is opened, filled from the data part
  // and closed by EndGfxData. In between, the blocks may be fetched to look at vertices and must
  // be returned.
  MeshBuffer read(0);
  ASSERT_TRUE(read.ReadHeader(&headerStream, false));
  EXPECT_EQ(0, headerStream.GetBytesLeft());
  MeshBuffer::GfxData* record = read.BeginGfxData();
  read.ReadGfxData(&dataStream, record);
  EXPECT_EQ(0, dataStream.GetBytesLeft()) << "the data part is read whole";
  void* vertexBlock = nullptr;
  void* indexBlock = nullptr;
  read.GetGfxDataBlocks(record, &vertexBlock, &indexBlock);
  ASSERT_NE(nullptr, vertexBlock);
  float p[3];
  memcpy(p, read.GetGfxDataVertex(5, vertexBlock), 12);
  mesh.Lock(GFX_LOCK_READ);
  EXPECT_EQ(0, memcmp(p, mesh.GetVertexPointer(5), 12));
  mesh.Unlock();
  read.ReturnGfxDataBlocks(record);
  // A second mesh buffer copies the first one's record.
  MeshBuffer copy(0);
  // The first header stream has been read to its end, so the second buffer reads a copy of the
  // bytes from the start.
  std::vector<uint8_t> again(headerStream.GetData(), headerStream.GetData() + headerStream.GetSize());
  MemoryStreamBuffer copyHeader(again.data(), static_cast<uint32_t>(again.size()), false);
  ASSERT_TRUE(copy.ReadHeader(&copyHeader, false));
  MeshBuffer::GfxData* copyRecord = copy.BeginGfxData();
  // The copy has to happen while the first record is still open; EndGfxData on it comes only
  // afterwards.
  copy.CopyGfxData(&read, record, copyRecord);
  read.EndGfxData(record, nullptr);
  copy.EndGfxData(copyRecord, nullptr);
  for (MeshBuffer* m : {&read, &copy}) {
    ASSERT_NE(nullptr, m->GetClusters());
    EXPECT_EQ(mesh.GetClusters()->Count(), m->GetClusters()->Count());
    ASSERT_NE(nullptr, m->GetMorphs());
    EXPECT_EQ(3, (*m->GetMorphs())[0].key);
    m->Lock(GFX_LOCK_READ);
    mesh.Lock(GFX_LOCK_READ);
    EXPECT_EQ(0, memcmp(m->GetVertexPointer(0), mesh.GetVertexPointer(0), 44u * 90));
    EXPECT_EQ(mesh.GetIndex(89), m->GetIndex(89));
    mesh.Unlock();
    m->Unlock();
  }
  int bytes, blocks;
  read.GetMemorySize(0, &bytes, &blocks);
  // The sum is 3964 for the vertices, 184 for the indices and 104 for the rest, 4252 in all; the
  // 68 is the single morph delta.
  EXPECT_EQ((90 * 44 + 4) + (90 * 2 + 4) + 20 + 16 + 68, bytes);
  EXPECT_EQ(2, blocks);
}

}  // namespace
