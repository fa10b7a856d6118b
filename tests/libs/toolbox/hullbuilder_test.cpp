#include "libs/toolbox/hullbuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/logcapture.h"

namespace {

// ---------------------------------------------------------------- fixtures

// Mesh geometry that records what the hull writes and serves triangles back.
class TestGeometry : public HullMeshGeometry {
public:
  struct VertexData {
    Vector4 position{0, 0, 0, 0};
    Vector4 normal{0, 0, 0, 0};
    float u = -1.0f, v = -1.0f;
    uint16_t indices[4] = {0, 0, 0, 0};
    int influenceCount = 0;
    int bones[4] = {0, 0, 0, 0};
    float weights[4] = {0, 0, 0, 0};
  };

  void SetFlag(uint8_t flag) override { flags |= flag; }
  void SetVertex(int vertex, const Vector4& position, const Vector4& normal, float u, float v) override {
    At(vertex).position = position;
    At(vertex).normal = normal;
    At(vertex).u = u;
    At(vertex).v = v;
  }
  void SetVertexIndices(int vertex, uint16_t source, uint16_t i0, uint16_t i1, uint16_t i2) override {
    VertexData& d = At(vertex);
    d.indices[0] = source;
    d.indices[1] = i0;
    d.indices[2] = i1;
    d.indices[3] = i2;
  }
  void SetInfluenceCount(int vertex, int count) override { At(vertex).influenceCount = count; }
  void SetInfluenceIndex(int vertex, int slot, uint8_t bone) override { At(vertex).bones[slot] = bone; }
  void SetInfluenceWeight(int vertex, int slot, float weight) override {
    At(vertex).weights[slot] = weight;
    skinned = true;
  }
  void SetIndex(int position, uint16_t index) override {
    if (static_cast<int>(indices.size()) <= position) indices.resize(position + 1);
    indices[position] = index;
  }

  int GetTriangleCount() const override { return static_cast<int>(indices.size() / 3); }
  void GetTrianglePositions(int triangle, Vector4 out[3]) const override {
    for (int i = 0; i < 3; ++i) out[i] = vertices[indices[triangle * 3 + i]].position;
  }
  void GetTriangleIndices(int triangle, int out[3]) const override {
    for (int i = 0; i < 3; ++i) out[i] = indices[triangle * 3 + i];
  }
  bool HasSkin() const override { return skinned; }
  int GetInfluenceCount(int vertex) const override { return vertices[vertex].influenceCount; }
  int GetInfluenceIndex(int vertex, int slot) const override { return vertices[vertex].bones[slot]; }
  float GetInfluenceWeight(int vertex, int slot) const override { return vertices[vertex].weights[slot]; }

  VertexData& At(int vertex) {
    if (static_cast<int>(vertices.size()) <= vertex) vertices.resize(vertex + 1);
    return vertices[vertex];
  }

  std::vector<VertexData> vertices;
  std::vector<uint16_t> indices;
  uint8_t flags = 0;
  bool skinned = false;
  int category = -1;
  std::string file;
  int line = -1;
};

HullMeshGeometry* CreateTestGeometry(int category, const char* file, int line) {
  TestGeometry* geometry = new TestGeometry;
  geometry->category = category;
  geometry->file = file;
  geometry->line = line;
  return geometry;
}

class HullTest : public ::testing::Test {
protected:
  void SetUp() override { m_previous = SetHullMeshGeometryFactory(CreateTestGeometry); }
  void TearDown() override { SetHullMeshGeometryFactory(m_previous); }

  static std::unique_ptr<TestGeometry> Take(HullMeshGeometry* geometry) {
    return std::unique_ptr<TestGeometry>(static_cast<TestGeometry*>(geometry));
  }

  HullMeshGeometryFactory m_previous = nullptr;
};

Vector4 P(float x, float y, float z) { return Vector4(x, y, z, 1.0f); }

bool Add(Hull& hull, const Vector4& a, const Vector4& b, const Vector4& c, uint16_t source = 0) {
  uint16_t out[3];
  return hull.AddTriangle(out, a, b, c, source, static_cast<uint16_t>(source + 1), static_cast<uint16_t>(source + 2));
}

// A tetrahedron with consistently wound faces (each edge used both ways).
void AddTetrahedron(Hull& hull) {
  const Vector4 v[4] = {P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(0, 0, 1)};
  const int faces[4][3] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
  for (int f = 0; f < 4; ++f) {
    uint16_t out[3];
    ASSERT_TRUE(hull.AddTriangle(out, v[faces[f][0]], v[faces[f][1]], v[faces[f][2]], static_cast<uint16_t>(faces[f][0]),
                                 static_cast<uint16_t>(faces[f][1]), static_cast<uint16_t>(faces[f][2])));
  }
}

// Every undirected edge of the hull's triangles, with the number of triangles on it.
std::map<std::pair<int, int>, int> EdgeUse(const Hull& hull) {
  std::map<std::pair<int, int>, int> use;
  for (int t = 0; t < hull.GetTriangleCount(); ++t) {
    for (int i = 0; i < 3; ++i) {
      int a = hull.GetIndex(t * 3 + i), b = hull.GetIndex(t * 3 + (i + 1) % 3);
      if (a > b) std::swap(a, b);
      ++use[{a, b}];
    }
  }
  return use;
}

// ---------------------------------------------------------------- welding

TEST_F(HullTest, WeldsNearEqualPositionsThroughTheVertexMap) {
  const struct {
    Vector4 a, b;
    bool welded;
  } cases[] = {
      {P(1, 2, 3), P(1, 2, 3), true},
      {P(1, 2, 3), P(1.000003f, 2, 3), true},                      // 3e-6 apart
      {P(1, 2, 3), P(1.0001f, 2, 3), false},                        // 1e-4 apart
      {P(0.0009999f, 5, 5), P(0.0010001f, 5, 5), true},            // across a grid cell border
      {P(5, 2.0029999f, 0.5f), P(5, 2.0030001f, 0.5f), true},     // same, in y
      {P(-0.0000001f, 1, 1), P(0.0000001f, 1, 1), true},          // either side of 0
  };
  for (const auto& c : cases) {
    Hull hull;
    uint16_t first[3], second[3];
    ASSERT_TRUE(hull.AddTriangle(first, c.a, P(10, 0, 0), P(0, 10, 0), 7, 8, 9));
    ASSERT_TRUE(hull.AddTriangle(second, c.b, P(0, 10, 0), P(10, 0, 0), 1, 2, 3));
    EXPECT_EQ(first[0] == second[0], c.welded) << c.a.x << "," << c.a.y << " vs " << c.b.x << "," << c.b.y;
    EXPECT_EQ(hull.GetVertexCount(), c.welded ? 3 : 4);
    EXPECT_EQ(hull.GetSourceIndex(first[0]), 7) << "the first source vertex names the welded one";
  }
}

TEST_F(HullTest, WeldingScalesThroughMapGrowth) {
  Hull hull;
  // 40 x 40 grid of quads: each inner position is shared by six triangles,
  // positions repeated with a jitter far below welding distance.
  const int n = 40;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const float j = ((x + y) % 3) * 1e-7f;
      const Vector4 a = P(x * 0.37f + j, y * 0.41f, 1.5f);
      const Vector4 b = P((x + 1) * 0.37f, y * 0.41f - j, 1.5f);
      const Vector4 c = P((x + 1) * 0.37f, (y + 1) * 0.41f, 1.5f + j);
      const Vector4 d = P(x * 0.37f, (y + 1) * 0.41f, 1.5f);
      ASSERT_TRUE(Add(hull, a, b, c));
      ASSERT_TRUE(Add(hull, a, c, d));
    }
  }
  EXPECT_EQ(hull.GetVertexCount(), (n + 1) * (n + 1));
  EXPECT_EQ(hull.GetTriangleCount(), 2 * n * n);
  hull.BuildTopology();
  EXPECT_EQ(hull.GetState(), Hull::kOpen);
  EXPECT_EQ(hull.GetEdgeCount(), 3 * n * n + 2 * n);
}

// The welding rule on one chained hash map of positions (3,079 buckets,
// tripling past two entries per bucket, new entries at the head of their
// chain): the position's own bucket first, then the buckets of the
// neighbouring 1/1000 grid cells it lies within 0.02 cells of, each chain from
// its head; the first equal position wins.
class WeldModel {
public:
  int Weld(const Vector4& p) {
    const Vector key = p.GetVector();
    const int found = Find(key);
    if (found >= 0) return found;
    const int index = m_count++;
    EXPECT_TRUE(m_map.Insert(key, static_cast<uint16_t>(index)));
    return index;
  }

private:
  int Find(const Vector& key) const {
    if (const uint16_t* found = m_map.Find(key)) return *found;
    std::vector<uint32_t> cells[3];
    for (int axis = 0; axis < 3; ++axis) {
      const uint32_t cell = Vector3Hash::Grid(key[axis]);
      const float within = std::fabs(key[axis] * 1000.0f) - static_cast<float>(cell);
      cells[axis].push_back(cell);
      if (within < 0.02f && cell > 0) cells[axis].push_back(cell - 1);
      else if (within > 0.98f) cells[axis].push_back(cell + 1);
    }
    Vector3Equal equal;
    for (uint32_t x : cells[0]) {
      for (uint32_t y : cells[1]) {
        for (uint32_t z : cells[2]) {
          const uint32_t bucket = Vector3Hash::Combine(x, y, z) % m_map.GetBucketCount();
          for (auto* node = m_map.GetBucket(bucket); node; node = node->GetNext()) {
            if (equal(node->GetKey(), key)) return node->GetValue();
          }
        }
      }
    }
    return -1;
  }

  HashMap<Vector, uint16_t, Vector3Hash, Vector3Equal> m_map{Hull::kCategory, ALLOCATOR_DEFAULT, 3079};
  int m_count = 0;
};

TEST_F(HullTest, WeldingPicksTheSameVertexAsTheChainedPositionMap) {
  // Positions sit on 1/1000 cell borders (and at z = 0 or mirrored below
  // zero) with offsets of 7e-6 along one axis: neighbours weld, and a
  // position between two stored ones is within welding distance of both, so
  // the search order decides. Enough vertices to triple the table twice.
  const struct {
    unsigned seed;
    int triangles;
    bool flat;
  } runs[] = {{1, 14000, false}, {2, 14000, true}, {3, 3000, false}};
  for (const auto& run : runs) {
    std::mt19937 random(run.seed);
    auto position = [&]() {
      float c[3];
      for (int axis = 0; axis < 3; ++axis) {
        const int cell = static_cast<int>(random() % (axis == 2 ? 8u : 90u));
        c[axis] = (random() % 4 == 0 ? -0.001f : 0.001f) * static_cast<float>(cell);
      }
      if (run.flat) c[2] = 0.0f;
      const int axis = static_cast<int>(random() % 3);
      c[axis] += 7e-6f * (static_cast<float>(random() % 5) - 2.0f);
      return P(c[0], c[1], c[2]);
    };
    Hull hull;
    WeldModel model;
    int expectedTriangles = 0;
    for (int t = 0; t < run.triangles; ++t) {
      const Vector4 p[3] = {position(), position(), position()};
      uint16_t out[3];
      ASSERT_TRUE(hull.AddTriangle(out, p[0], p[1], p[2], 0, 0, 0));
      int expected[3];
      for (int i = 0; i < 3; ++i) expected[i] = model.Weld(p[i]);
      for (int i = 0; i < 3; ++i) ASSERT_EQ(out[i], expected[i]) << "seed " << run.seed << " triangle " << t;
      if (expected[0] != expected[1] && expected[1] != expected[2] && expected[2] != expected[0]) {
        ++expectedTriangles;
      }
    }
    EXPECT_GT(hull.GetVertexCount(), run.triangles > 10000 ? 18474 : 3079) << "the table must have grown";
    EXPECT_EQ(hull.GetTriangleCount(), expectedTriangles);
  }
}

TEST_F(HullTest, DegenerateTriangleIsDroppedButIndicesReturned) {
  Hull hull;
  uint16_t out[3];
  ASSERT_TRUE(hull.AddTriangle(out, P(0, 0, 0), P(1, 0, 0), P(0.000001f, 0, 0), 0, 1, 2));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(hull.GetTriangleCount(), 0);
  EXPECT_EQ(hull.GetVertexCount(), 2);
}

TEST_F(HullTest, FaceNormalIsTheNormalisedCrossWithWDifference) {
  Hull hull;
  uint16_t out[3];
  ASSERT_TRUE(hull.AddTriangle(out, Vector4(0, 0, 0, 1), Vector4(2, 0, 0, 1), Vector4(0, 3, 0, 4), 0, 1, 2));
  const Vector4 n = hull.GetFaceNormal(0);
  EXPECT_FLOAT_EQ(n.x, 0.0f);
  EXPECT_FLOAT_EQ(n.y, 0.0f);
  EXPECT_FLOAT_EQ(n.z, -1.0f);  // (p2 - p0) x (p1 - p0)
  EXPECT_FLOAT_EQ(n.w, 3.0f);
}

TEST_F(HullTest, SixteenBitIndicesLimitTheVertexCount) {
  Hull hull;
  LogCapture log;
  // 65,535 distinct vertices, away from the coordinate planes: a zero
  // coordinate sends a position to bucket 0 of the product hash.
  for (int i = 0; i < 21845; ++i) {
    const float x = static_cast<float>(i + 1);
    ASSERT_TRUE(Add(hull, P(x, 1, 1), P(x, 2, 1), P(x, 1, 2))) << i;
  }
  EXPECT_EQ(hull.GetVertexCount(), 65535);
  uint16_t out[3];
  EXPECT_FALSE(hull.AddTriangle(out, P(1, 1, 1), P(1, 2, 1), P(-1, 5, 5), 0, 0, 0));
  EXPECT_EQ(out[0], 0);  // welded to existing vertices
  EXPECT_EQ(out[2], 0xFFFF);
  EXPECT_EQ(hull.GetVertexCount(), 65535);
  EXPECT_EQ(hull.GetTriangleCount(), 21845);
  EXPECT_NE(log.Text().find("[hull]WARNING"), std::string::npos);
}

// ---------------------------------------------------------------- topology

TEST_F(HullTest, SharedEdgesAndOverSharedEdgesSetTheState) {
  Hull hull;
  ASSERT_TRUE(Add(hull, P(0, 0, 0), P(1, 0, 0), P(0, 1, 0)));
  ASSERT_TRUE(Add(hull, P(1, 0, 0), P(0, 0, 0), P(0, -1, 0)));  // edge 0-1 the other way
  hull.BuildTopology();
  EXPECT_EQ(hull.GetState(), Hull::kOpen);
  EXPECT_EQ(hull.GetEdgeCount(), 5);
  int shared = 0;
  for (int e = 0; e < hull.GetEdgeCount(); ++e) shared += hull.GetEdge(e).second != nullptr;
  EXPECT_EQ(shared, 1);

  ASSERT_TRUE(Add(hull, P(0, 0, 0), P(1, 0, 0), P(0, 0, 1)));  // a third on the same edge
  hull.BuildTopology();
  EXPECT_EQ(hull.GetState(), Hull::kInvalid);
  EXPECT_EQ(hull.GetEdgeCount(), 7) << "a rebuild replaces the earlier records";
}

TEST_F(HullTest, TooFewIndicesLeaveTheStateAndWarn) {
  Hull hull;
  LogCapture log;
  hull.BuildTopology();
  EXPECT_EQ(hull.GetState(), Hull::kInvalid);
  EXPECT_EQ(log.Text(), "[hull]WARNING: Hull with 0 vertices and 0 indices\n");
  // A hull whose only triangle was degenerate has vertices but no indices.
  uint16_t out[3];
  ASSERT_TRUE(hull.AddTriangle(out, P(0, 0, 0), P(1, 0, 0), P(1, 0, 0), 0, 1, 2));
  log.Clear();
  hull.BuildTopology();
  EXPECT_EQ(log.Text(), "[hull]WARNING: Hull with 2 vertices and 0 indices\n");
}

TEST_F(HullTest, ClosedTetrahedron) {
  Hull hull;
  AddTetrahedron(hull);
  hull.BuildTopology();
  EXPECT_EQ(hull.GetState(), Hull::kClosed);
  EXPECT_EQ(hull.GetEdgeCount(), 6);
  LogCapture log;
  hull.Close();
  EXPECT_EQ(log.Text(), "[hull]WARNING: Tried to close hull that was not 'OPEN'\n");
  EXPECT_EQ(hull.GetTriangleCount(), 4);
}

// ---------------------------------------------------------------- closing

// A single triangle and a two-triangle quad: every open edge gets stitched,
// and afterwards every edge carries exactly two triangles.
TEST_F(HullTest, CloseStitchesOpenSurfacesIntoClosedHulls) {
  const struct {
    const char* name;
    int triangles;
    int vertices;      // after the close
    int outTriangles;  // after the close
  } cases[] = {{"triangle", 1, 6, 8}, {"quad", 2, 7, 10}, {"closed fan", 4, 6, 8}};
  for (const auto& c : cases) {
    Hull hull;
    const Vector4 centre = P(0, 0, 0);
    const Vector4 rim[5] = {P(1, 0, 0), P(0, 1, 0), P(-1, 0, 0), P(0, -1, 0), P(1, 0, 0)};
    if (c.triangles == 2) {
      ASSERT_TRUE(Add(hull, P(0, 0, 0), P(1, 0, 0), P(1, 1, 0)));
      ASSERT_TRUE(Add(hull, P(0, 0, 0), P(1, 1, 0), P(0, 1, 0)));
    } else {
      for (int t = 0; t < c.triangles; ++t) ASSERT_TRUE(Add(hull, centre, rim[t], rim[t + 1]));
    }
    hull.BuildTopology();
    ASSERT_EQ(hull.GetState(), Hull::kOpen) << c.name;
    const int originals = hull.GetVertexCount();
    LogCapture log;
    hull.Close();
    EXPECT_EQ(log.Text(), "") << c.name;
    EXPECT_EQ(hull.GetState(), Hull::kClosed) << c.name;
    EXPECT_EQ(hull.GetVertexCount(), c.vertices) << c.name;
    EXPECT_EQ(hull.GetTriangleCount(), c.outTriangles) << c.name;
    for (const auto& edge : EdgeUse(hull)) {
      EXPECT_EQ(edge.second, 2) << c.name << " edge " << edge.first.first << "-" << edge.first.second;
    }
    // The reversed copy of triangle 0 follows the originals with a negated normal.
    const Vector4 front = hull.GetFaceNormal(0);
    const Vector4 back = hull.GetFaceNormal(c.triangles);
    EXPECT_EQ(back.z, -front.z) << c.name;
    // Copies keep the position and source index of their original.
    for (int v = originals; v < hull.GetVertexCount(); ++v) {
      bool matched = false;
      for (int o = 0; o < originals; ++o) {
        const Vector4 a = hull.GetPosition(v), b = hull.GetPosition(o);
        if (a == b && hull.GetSourceIndex(v) == hull.GetSourceIndex(o)) matched = true;
      }
      EXPECT_TRUE(matched) << c.name << " copy " << v;
    }
  }
}

TEST_F(HullTest, TrianglesAddedAfterACloseWeldToTheOriginalsNotTheCopies) {
  Hull hull;
  ASSERT_TRUE(Add(hull, P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), 10));
  hull.BuildTopology();
  hull.Close();
  ASSERT_EQ(hull.GetVertexCount(), 6);  // every corner copied for the stitching
  // Enough new positions to grow the vertex map past the copies.
  for (int i = 0; i < 4000; ++i) {
    uint16_t out[3];
    const float x = 2.0f + static_cast<float>(i);
    ASSERT_TRUE(hull.AddTriangle(out, P(0, 1, 0), P(x, 0, 0), P(x, 1, 0), 20, 21, 22));
    EXPECT_EQ(out[0], 2) << "welds to the original, not its copy";
    EXPECT_EQ(out[1], 6 + 2 * i);
    EXPECT_EQ(out[2], 7 + 2 * i);
    uint16_t again[3];
    ASSERT_TRUE(hull.AddTriangle(again, P(x, 1, 0), P(x, 0, 0), P(1, 0, 0), 0, 0, 0));
    EXPECT_EQ(again[0], out[2]);
    EXPECT_EQ(again[1], out[1]);
    EXPECT_EQ(again[2], 1);
  }
  EXPECT_EQ(hull.GetSourceIndex(6), 21);
}

TEST_F(HullTest, CloseOfAnOpenBoxKeepsBorderVerticesShared) {
  // A cube without its top: the four top corners are border vertices, the
  // four bottom corners are interior and get copies.
  Hull hull;
  const Vector4 c[8] = {P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(0, 1, 0), P(0, 0, 1), P(1, 0, 1), P(1, 1, 1), P(0, 1, 1)};
  const int quads[5][4] = {{0, 3, 2, 1}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  for (const auto& q : quads) {
    ASSERT_TRUE(Add(hull, c[q[0]], c[q[1]], c[q[2]]));
    ASSERT_TRUE(Add(hull, c[q[0]], c[q[2]], c[q[3]]));
  }
  hull.BuildTopology();
  ASSERT_EQ(hull.GetState(), Hull::kOpen);
  hull.Close();
  EXPECT_EQ(hull.GetState(), Hull::kClosed);
  EXPECT_EQ(hull.GetVertexCount(), 12);
  EXPECT_EQ(hull.GetTriangleCount(), 20);  // no border triangles: the top ring is shared
}

// ---------------------------------------------------------------- output

TEST_F(HullTest, VolumeMeshOfATetrahedronHasAQuadPerEdge) {
  Hull hull;
  AddTetrahedron(hull);
  hull.BuildTopology();
  ASSERT_EQ(hull.GetState(), Hull::kClosed);
  auto volume = Take(hull.CreateVsVolumeMeshGeometry());
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->line, 553);
  EXPECT_EQ(volume->file, "libs/toolbox/hull");
  EXPECT_EQ(volume->category, 13);
  EXPECT_EQ(volume->flags, 0x80);
  // 4 faces with 3 vertices each; 4 faces + 6 edges x 2 triangles.
  ASSERT_EQ(volume->vertices.size(), 12u);
  ASSERT_EQ(volume->GetTriangleCount(), 16);
  // Face triangles have area; the edge quads are degenerate until extruded,
  // and each joins vertices of two different faces.
  int faces = 0, quads = 0;
  for (int t = 0; t < 16; ++t) {
    int idx[3];
    volume->GetTriangleIndices(t, idx);
    Vector4 p[3];
    volume->GetTrianglePositions(t, p);
    const float area = (p[1] - p[0]).Cross3(p[2] - p[0]).LengthSquared3();
    if (idx[0] / 3 == idx[1] / 3 && idx[1] / 3 == idx[2] / 3) {
      ++faces;
      EXPECT_GT(area, 0.0f);
    } else {
      ++quads;
      EXPECT_EQ(area, 0.0f) << "triangle " << t;
    }
  }
  EXPECT_EQ(faces, 4);
  EXPECT_EQ(quads, 12);
  // Each output vertex carries its face's normal and the source triple.
  for (int v = 0; v < 12; ++v) {
    const auto& d = volume->vertices[v];
    const int face = v / 3;
    const Vector4 n = hull.GetFaceNormal(face);
    EXPECT_EQ(d.normal.x, n.x);
    EXPECT_EQ(d.normal.z, n.z);
    EXPECT_EQ(d.indices[0], hull.GetSourceIndex(hull.GetIndex(v)));
    EXPECT_EQ(d.indices[1], hull.GetSourceIndex(hull.GetIndex(face * 3)));
    EXPECT_EQ(d.indices[3], hull.GetSourceIndex(hull.GetIndex(face * 3 + 2)));
  }
}

TEST_F(HullTest, VolumeMeshNeedsAClosedHull) {
  Hull hull;
  LogCapture log;
  EXPECT_EQ(hull.CreateVsVolumeMeshGeometry(), nullptr);
  ASSERT_TRUE(Add(hull, P(0, 0, 0), P(1, 0, 0), P(0, 1, 0)));
  hull.BuildTopology();
  EXPECT_EQ(hull.CreateVsVolumeMeshGeometry(), nullptr);
  EXPECT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.Lines().back(), "[hull]WARNING: Tried to calculate vs volume on non-closed hull\n");
  // Closing it makes the volume possible: 8 triangles, 12 edges.
  hull.Close();
  auto volume = Take(hull.CreateVsVolumeMeshGeometry());
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->vertices.size(), 24u);
  EXPECT_EQ(volume->GetTriangleCount(), 8 + 2 * 12);
}

TEST_F(HullTest, SmoothMeshAveragesFaceNormals) {
  Hull hull;
  AddTetrahedron(hull);
  hull.BuildTopology();
  auto mesh = Take(hull.CreateMeshGeometry());
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->line, 591);
  EXPECT_EQ(mesh->flags, 0x80);
  ASSERT_EQ(mesh->vertices.size(), 4u);
  EXPECT_EQ(mesh->indices.size(), 12u);
  for (int v = 0; v < 4; ++v) {
    Vector4 sum(0, 0, 0, 0);
    for (int t = 0; t < 4; ++t) {
      for (int i = 0; i < 3; ++i) {
        if (hull.GetIndex(t * 3 + i) == v) sum += hull.GetFaceNormal(t);
      }
    }
    sum.Normalize3();
    const auto& d = mesh->vertices[v];
    EXPECT_NEAR(d.normal.x, sum.x, 1e-6f);
    EXPECT_NEAR(d.normal.y, sum.y, 1e-6f);
    EXPECT_NEAR(d.normal.z, sum.z, 1e-6f);
    EXPECT_NEAR(d.normal.LengthSquared3(), 1.0f, 1e-5f);
    EXPECT_EQ(d.u, static_cast<float>(hull.GetSourceIndex(v)));
    EXPECT_EQ(d.v, 0.0f);
  }
  for (size_t i = 0; i < mesh->indices.size(); ++i) EXPECT_EQ(mesh->indices[i], hull.GetIndex(static_cast<int>(i)));
}

TEST_F(HullTest, NoFactoryMeansNoGeometry) {
  SetHullMeshGeometryFactory(nullptr);
  Hull hull;
  AddTetrahedron(hull);
  hull.BuildTopology();
  EXPECT_EQ(hull.CreateMeshGeometry(), nullptr);
  EXPECT_EQ(hull.CreateVsVolumeMeshGeometry(), nullptr);
}

// ---------------------------------------------------------------- skin

class TestMeshBuffer : public HullMeshBuffer {
public:
  void Lock(int mode) override {
    lockMode = mode;
    ++locks;
  }
  void Unlock() override { --locks; }
  int GetVertexFormat() const override { return 6; }
  int GetTriangleCount() const override { return 1; }
  void GetTrianglePositions(int, Vector4 out[3]) const override {
    out[0] = P(0, 0, 0);
    out[1] = P(1, 0, 0);
    out[2] = P(0, 1, 0);
  }
  void GetTriangleIndices(int, int out[3]) const override {
    out[0] = 4;
    out[1] = 5;
    out[2] = 6;
  }
  void GetVertexSkin(int vertex, uint32_t* packed, uint16_t halves[4]) const override {
    *packed = 0x44332211u + static_cast<uint32_t>(vertex);
    halves[0] = 0x3C00;  // 1
    halves[1] = 0x3800;  // 0.5
    halves[2] = 0xB400;  // -0.25
    halves[3] = 0x0001;  // smallest subnormal, 2^-24
  }
  int lockMode = 0;
  int locks = 0;
};

TEST_F(HullTest, MeshBufferSkinUnpacksBonesAndHalfWeights) {
  Hull hull;
  TestMeshBuffer buffer;
  ASSERT_TRUE(hull.AddMeshBufferTriangles(buffer));
  EXPECT_EQ(buffer.lockMode, 2);
  EXPECT_EQ(buffer.locks, 0);
  ASSERT_TRUE(hull.HasSkin());
  const Hull::SkinRecord& skin = hull.GetSkin(1);  // source vertex 5
  EXPECT_EQ(hull.GetSourceIndex(1), 5);
  EXPECT_EQ(skin.bones[0], 0x33);  // bits 16, 8, 0, 24
  EXPECT_EQ(skin.bones[1], 0x22);
  EXPECT_EQ(skin.bones[2], 0x16);
  EXPECT_EQ(skin.bones[3], 0x44);
  EXPECT_EQ(skin.weights[0], 1.0f);
  EXPECT_EQ(skin.weights[1], 0.5f);
  EXPECT_EQ(skin.weights[2], -0.25f);
  EXPECT_EQ(skin.weights[3], std::ldexp(1.0f, -24));
  EXPECT_EQ(skin.count, 4);

  // The skin travels into the geometry, and from geometry into a new hull.
  auto mesh = Take(hull.CreateMeshGeometry());
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->vertices[1].bones[0], 0x33);
  EXPECT_EQ(mesh->vertices[1].weights[1], 0.5f);
  Hull copy;
  ASSERT_TRUE(copy.AddMeshGeometryTriangles(*mesh));
  ASSERT_TRUE(copy.HasSkin());
  EXPECT_EQ(copy.GetSkin(1).bones[3], 0x44);
  EXPECT_EQ(copy.GetSkin(2).weights[2], -0.25f);
  // Closing copies skin records with their vertices.
  copy.BuildTopology();
  copy.Close();
  ASSERT_EQ(copy.GetState(), Hull::kClosed);
  for (int v = 3; v < copy.GetVertexCount(); ++v) {
    bool matched = false;
    for (int o = 0; o < 3; ++o) {
      if (copy.GetPosition(v) == copy.GetPosition(o) && copy.GetSkin(v).bones[0] == copy.GetSkin(o).bones[0]) {
        matched = true;
      }
    }
    EXPECT_TRUE(matched) << v;
  }
}

// ---------------------------------------------------------------- convex volumes

// The unit cube (0..1) with outward planes, each face wound so that
// Plane::FromPolygon gives its outward plane (the engine's winding).
PlaneList Cube() {
  const Vector4 c[8] = {P(0, 0, 0), P(1, 0, 0), P(1, 1, 0), P(0, 1, 0), P(0, 0, 1), P(1, 0, 1), P(1, 1, 1), P(0, 1, 1)};
  const int faces[6][4] = {{5, 6, 2, 1}, {3, 7, 4, 0}, {2, 6, 7, 3}, {4, 5, 1, 0}, {7, 6, 5, 4}, {1, 2, 3, 0}};
  const Plane planes[6] = {Plane(1, 0, 0, -1), Plane(-1, 0, 0, 0), Plane(0, 1, 0, -1),
                           Plane(0, -1, 0, 0), Plane(0, 0, 1, -1), Plane(0, 0, -1, 0)};
  PlaneList list;
  for (int f = 0; f < 6; ++f) {
    const Vector4 corners[4] = {c[faces[f][0]], c[faces[f][1]], c[faces[f][2]], c[faces[f][3]]};
    const Plane wound = Plane::FromPolygon(corners, 4);
    EXPECT_NEAR(wound.a * planes[f].a + wound.b * planes[f].b + wound.c * planes[f].c, 1.0f, 1e-5f) << "face " << f;
    EXPECT_TRUE(list.AddPolygon(corners, 4, planes[f]));
  }
  return list;
}

// Every polygon's vertices lie on its plane, and the centroid of the volume
// is behind every plane (the volume stays convex and closed around it).
void ExpectConvexAround(const PlaneList& list, const Vector4& inside) {
  for (int i = 0; i < list.Count(); ++i) {
    const PlanePolygon& p = list[i];
    for (int v = 0; v < p.vertexCount; ++v) EXPECT_NEAR(p.plane.SignedDistance(p.vertices[v]), 0.0f, 1e-3f);
    EXPECT_LT(p.plane.SignedDistance(inside), 0.0f) << "polygon " << i;
  }
}

TEST(PlaneListVolume, ExtendByPointInFrontOfOneFace) {
  const PlaneList cube = Cube();
  PlaneList out;
  ASSERT_TRUE(out.AddPolygon(cube[0].vertices, 4, cube[0].plane));  // emptied first
  const Vector4 point = P(3.0f, 0.5f, 0.5f);
  ASSERT_TRUE(PlaneListExtendByPoint(cube, point, out));
  ASSERT_EQ(out.Count(), 9);  // five faces kept, four triangles added
  for (int i = 0; i < 5; ++i) EXPECT_NE(out[i].plane.a, 1.0f) << "the face towards the point is gone";
  for (int i = 5; i < 9; ++i) {
    EXPECT_EQ(out[i].vertexCount, 3);
    EXPECT_EQ(out[i].vertices[2], point);
  }
  ExpectConvexAround(out, P(1.0f, 0.5f, 0.5f));
}

TEST(PlaneListVolume, ExtrudeCubeAlongX) {
  const PlaneList cube = Cube();
  PlaneList out;
  ASSERT_TRUE(PlaneListExtrudeAlongDirection(cube, Vector4(1, 0, 0, 0), out));
  ASSERT_EQ(out.Count(), 9);  // the five faces with normal.x <= 0, four quads
  for (int i = 5; i < 9; ++i) {
    const PlanePolygon& q = out[i];
    EXPECT_EQ(q.vertexCount, 4);
    EXPECT_FLOAT_EQ(q.vertices[2].x - q.vertices[1].x, 500.0f);
    EXPECT_FLOAT_EQ(q.vertices[3].x - q.vertices[0].x, 500.0f);
    EXPECT_EQ(q.vertices[2].w, q.vertices[1].w) << "direction w is 0";
    EXPECT_FLOAT_EQ(q.plane.a, 0.0f);
  }
  ExpectConvexAround(out, P(100.0f, 0.5f, 0.5f));
}

TEST(PlaneListVolume, EmptyListsAndPointsInsideGiveNothingBroken) {
  PlaneList empty, out;
  EXPECT_TRUE(PlaneListExtendByPoint(empty, P(1, 1, 1), out));
  EXPECT_EQ(out.Count(), 0);
  EXPECT_TRUE(PlaneListExtrudeAlongDirection(empty, Vector4(0, 1, 0, 0), out));
  EXPECT_EQ(out.Count(), 0);
  // A point inside the cube is behind every face: all six kept, closed, no triangles.
  ASSERT_TRUE(PlaneListExtendByPoint(Cube(), P(0.5f, 0.5f, 0.5f), out));
  EXPECT_EQ(out.Count(), 6);
  // An oversized vertex count reads no further than the 16 slots.
  PlaneList bad = Cube();
  bad[1].vertexCount = 1000;
  ASSERT_TRUE(PlaneListExtrudeAlongDirection(bad, Vector4(1, 0, 0, 0), out));
  EXPECT_EQ(out[0].vertexCount, 16);
}

}  // namespace
