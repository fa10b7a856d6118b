// Cooking and creating collision meshes through our PhysX-shaped layer (cook
// into our byte format, read the bytes back into the SDK's mesh, which builds
// the bounding-volume tree or keeps the hull) against building the same
// Bullet shapes directly: a 20,000-triangle grid mesh (a triangle array and
// its BVH shape) and the hull of 2,000 points (the hull computer and a hull
// shape of its vertices).
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <LinearMath/btConvexHullComputer.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/ratio.h"
#include "platform/physx/cooking.h"
#include "platform/physx/physx.h"
#include "tests/support/physxbytestream.h"
#include "tests/support/physxplainhost.h"

namespace {

// Times two pairs of benchmarks, each pair starting from the same input, so the gap within a pair
// is what the layer's route adds. Grid and HullPoints make that input before the timed loops
// start. The layer benchmarks keep one Sdk for the whole run and in each iteration cook into a
// fresh stream, create a mesh from it and release it; the Bullet ones build their shapes on the
// stack.
const int kCells = 100;  // 100 x 100 cells, two triangles each
const int kHullPoints = 2000;

struct Grid {
  std::vector<float> points;
  std::vector<int> triangles;
  Grid() {
    for (int z = 0; z <= kCells; ++z) {
      for (int x = 0; x <= kCells; ++x) {
        points.push_back(static_cast<float>(x));
        points.push_back(std::sin(0.3f * x) * std::cos(0.2f * z));
        points.push_back(static_cast<float>(z));
      }
    }
    for (int z = 0; z < kCells; ++z) {
      for (int x = 0; x < kCells; ++x) {
        // A row holds kCells + 1 = 101 points, so the point below a is 101 further on. For x = 1,
        // z = 0 this gives a = 1, b = 2, c = 102, d = 103 and the triangles (1, 102, 2) and (2,
        // 102, 103), both wound the same way round.
        const int a = z * (kCells + 1) + x;
        const int b = a + 1, c = a + kCells + 1, d = c + 1;
        for (int i : {a, c, b, b, c, d}) triangles.push_back(i);
      }
    }
  }
};

// Points on a lumpy sphere (every one on the hull or near it).
std::vector<float> HullPoints() {
  std::vector<float> points;
  // The fixed seed gives the same points on each call, so both hull benchmarks work on one shape.
  uint32_t seed = 12345;
  for (int i = 0; i < kHullPoints; ++i) {
    float v[3];
    for (float& c : v) {
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits fit a float exactly; dividing by 2^24 gives [0, 1), which is then
      // stretched to [-1, 1).
      c = static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f;
    }
    // The small addend keeps the division below finite if all three coordinates come out zero. It
    // leaves the points a hair inside radius 3.
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + 1e-6f;
    for (float c : v) points.push_back(c / length * 3.0f);
  }
  return points;
}

struct Sdk {
  MallocAllocator allocator;
  // The SDK is given the allocator's address, so the allocator must stay declared first: it is
  // then built before the SDK and destroyed after the release in the destructor.
  NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator, nullptr);
  ~Sdk() { NxReleasePhysicsSDK(sdk); }
};

void LayerTriangleMesh(benchmark::State& state) {
  Sdk sdk;
  const Grid grid;
  NxTriangleMeshDesc desc;
  desc.numVertices = static_cast<uint32_t>(grid.points.size() / 3);
  desc.numTriangles = static_cast<uint32_t>(grid.triangles.size() / 3);
  desc.pointStrideBytes = 12;
  desc.triangleStrideBytes = 12;
  // The descriptor holds bare pointers into the grid, which therefore has to outlive the loop.
  desc.points = grid.points.data();
  desc.triangles = grid.triangles.data();
  for (auto _ : state) {
    PhysxByteStream stream;
    NxInitCooking();
    NxCookTriangleMesh(desc, stream);
    NxCloseCooking();
    NxTriangleMesh* mesh = sdk.sdk->createTriangleMesh(stream);
    benchmark::DoNotOptimize(mesh);
    sdk.sdk->releaseTriangleMesh(*mesh);
  }
}

void BulletTriangleMesh(benchmark::State& state) {
  const Grid grid;
  for (auto _ : state) {
    // The copies are made inside the timed loop, so they count towards Bullet's time. The index
    // array below only points at them, so they must outlive it and the shape.
    std::vector<float> points = grid.points;
    std::vector<int> triangles = grid.triangles;
    btTriangleIndexVertexArray array(static_cast<int>(triangles.size() / 3), triangles.data(), 12,
                                     static_cast<int>(points.size() / 3), points.data(), 12);
    btBvhTriangleMeshShape shape(&array, true, true);
    benchmark::DoNotOptimize(&shape);
  }
}

void LayerHull(benchmark::State& state) {
  Sdk sdk;
  const std::vector<float> points = HullPoints();
  NxConvexMeshDesc desc;
  desc.numVertices = kHullPoints;
  desc.pointStrideBytes = 12;
  desc.points = points.data();
  desc.flags = NX_CF_COMPUTE_CONVEX | NX_CF_INFLATE_CONVEX;
  for (auto _ : state) {
    PhysxByteStream stream;
    NxInitCooking();
    NxCookConvexMesh(desc, stream);
    NxCloseCooking();
    NxConvexMesh* mesh = sdk.sdk->createConvexMesh(stream);
    // Bullet's hull shape copies the points it is given, which is why the mesh can be released
    // while the shape still exists.
    btConvexHullShape shape(mesh->getVertices(), static_cast<int>(mesh->getNbVertices()), 12);
    benchmark::DoNotOptimize(&shape);
    sdk.sdk->releaseConvexMesh(*mesh);
  }
}

void BulletHull(benchmark::State& state) {
  const std::vector<float> points = HullPoints();
  for (auto _ : state) {
    btConvexHullComputer computer;
    computer.compute(points.data(), 12, kHullPoints, 0.0f, 0.0f);
    // The computed vertices are btVector3 with a fourth, padding component, so the stride is
    // sizeof(btVector3) and not the 12 bytes of the input points.
    btConvexHullShape shape(&computer.vertices[0].x(), computer.vertices.size(), sizeof(btVector3));
    shape.setMargin(0.025f);
    benchmark::DoNotOptimize(&shape);
  }
}

}  // namespace

BENCHMARK(LayerTriangleMesh)->Unit(benchmark::kMillisecond);
BENCHMARK(BulletTriangleMesh)->Unit(benchmark::kMillisecond);
BENCHMARK(LayerHull)->Unit(benchmark::kMillisecond);
BENCHMARK(BulletHull)->Unit(benchmark::kMillisecond);

// The strings repeat the function names that BENCHMARK registers, so renaming a function means
// changing its string here too.
BENCH_RATIO_MAIN({"LayerTriangleMesh", "BulletTriangleMesh"}, {"LayerHull", "BulletHull"})
