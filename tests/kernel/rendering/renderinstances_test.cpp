// The render-instance classes and what a set does with them.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/pivotnode.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/clothmeshdata.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/multithreading/scheduler.h"
#include "tests/kernel/rendering/renderingfixture.h"

namespace {

// One triangle from (0, 0, 0) to (2, 3, 4).
MeshBuffer* MakeTriangleMesh() {
  MeshGeometry geometry(MeshGeometry::kTriangleList, false, false, false, false, false);
  const Vector4 normal(0, 0, 1, 0);
  geometry.SetVertex(0, Vector4(0, 0, 0, 1), normal, 0, 0);
  // The far corner of the box needs two vertices: x = 2 and z = 4 come from this one, y = 3 from
  // the next. A box taken from a single vertex would fail the bounds checks.
  geometry.SetVertex(1, Vector4(2, 0, 4, 1), normal, 1, 0);
  geometry.SetVertex(2, Vector4(0, 3, 0, 1), normal, 0, 1);
  for (int i = 0; i < 3; ++i) geometry.SetIndex(i, static_cast<uint16_t>(i));
  return new MeshBuffer(0, geometry, 0);
}

TEST_F(RenderingTest, InstanceKindsAndDefaults) {
  CreateDevice(64, 64);
  MeshBuffer* mesh = MakeTriangleMesh();
  vec<Matrix44> palette;
  struct Case {
    MeshRI* instance;
    int kind;
  };
  MeshRI plain(mesh, 3, 7);
  SkinnedRI skinned(mesh, mesh, &palette, 1, 2);
  SkinnedRIHW hardware(mesh, &palette, 30, 1, 2);
  ClothShadowRI shadow(mesh, nullptr, 0, 4);
  // Pointers to the base class let one loop check the shared fields of each derived class. The
  // instances live on the stack, so only the mesh is deleted at the end.
  const Case cases[] = {{&plain, 1}, {&skinned, 2}, {&hardware, 3}, {&shadow, 6}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.kind, c.instance->kind);
    EXPECT_EQ(mesh, c.instance->mesh);
    EXPECT_EQ(1.0f, c.instance->terrainAOGradient) << c.kind;
    EXPECT_EQ(1.0f, c.instance->opacity);
    EXPECT_EQ(0, c.instance->lod);
    EXPECT_EQ(0u, c.instance->flags);
    EXPECT_EQ(nullptr, c.instance->sheet);
    EXPECT_EQ(nullptr, c.instance->transform);
  }
  EXPECT_EQ(3, plain.GetPivotIndex());
  EXPECT_EQ(7, plain.GetMeshIndex());
  EXPECT_EQ(mesh, skinned.sourceMesh);
  // Only the instance built from two meshes has a source mesh; this one is given just the mesh it
  // draws.
  EXPECT_EQ(nullptr, hardware.sourceMesh);
  EXPECT_EQ(30, hardware.boneCount);
  EXPECT_EQ(0, skinned.skinExtra);
  ParticleRI particles;
  EXPECT_EQ(0, particles.kind);
  EXPECT_EQ(0, particles.instanceCount);
  EXPECT_EQ(nullptr, particles.instanceBuffer);
  delete mesh;
}

TEST_F(RenderingTest, ClothInstanceDrawsAPrivateCopyWithTheSourceBox) {
  CreateDevice(64, 64);
  MeshBuffer* source = MakeTriangleMesh();
  ClothRI* cloth = new ClothRI(source, nullptr, 0, 1);
  EXPECT_EQ(5, cloth->kind);
  ASSERT_NE(nullptr, cloth->mesh);
  EXPECT_NE(source, cloth->mesh);
  EXPECT_EQ(source->GetVertexCount(), cloth->mesh->GetVertexCount());
  EXPECT_EQ(4.0f, cloth->bounds.max.z);
  EXPECT_EQ(3.0f, cloth->bounds.max.y);
  RenderInstanceSet set;
  // From here the set owns the cloth and deletes it at the end of the scope. That is after the
  // source mesh is deleted below, so a cloth instance has to outlive its source without touching
  // it.
  set.AddRenderInstance(cloth);
  EXPECT_NE(0u, set.GetFlags() & RenderInstanceSet::kFlagOwnBounds);
  delete source;
}

TEST_F(RenderingTest, SetListsWorldMatrixEmptinessAndWhatItDeletes) {
  CreateDevice(64, 64);
  MeshBuffer* mesh = MakeTriangleMesh();
  ParticleRI* particles = new ParticleRI;
  {
    // The inner scope ends the set before the mesh is deleted and lets the particle instance be
    // looked at afterwards.
    RenderInstanceSet set;
    EXPECT_TRUE(set.IsEmpty());
    // 255 stands for no level yet; the level 1 instance added below brings it down to 1.
    EXPECT_EQ(255, set.GetLowestLod());
    set.AddParticleInstance(particles);
    EXPECT_FALSE(set.IsEmpty()) << "list C counts";
    MeshRI* levelOne = new MeshRI(mesh, 0, 0);
    levelOne->lod = 1;
    set.AddRenderInstance(levelOne);
    EXPECT_EQ(1, set.GetLowestLod());
    set.AddShadowInstance(new MeshRI(mesh, 0, 1));
    PivotTransform transform;
    // The matrix is set after the instances were added, so the set has to pass it on to what its
    // lists already hold.
    set.SetWorldMatrix(&transform);
    EXPECT_EQ(&transform, set.GetInstance(0)->transform);
    EXPECT_EQ(&transform, set.GetShadowInstance(0)->transform);
    EXPECT_EQ(nullptr, particles->transform) << "list C keeps its own";
  }
  // The set deleted lists A and B; its particle type instance still owns
  // the particle instance (a deletion would be a double free here).
  particles->instanceCount = 3;
  EXPECT_EQ(3, particles->instanceCount);
  delete particles;
  delete mesh;
}

}  // namespace

namespace {

// A two-triangle square marked as cloth: four welded vertices.
MeshBuffer* MakeClothSquare() {
  MeshGeometry g(MeshGeometry::kTriangleList, false, false, false, false, false);
  // Vertices 1 and 3 share a position, and so do 2 and 5, which leaves four distinct corners out
  // of six.
  const Vector4 corners[6] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
  for (int v = 0; v < 6; ++v) {
    g.SetVertex(v, corners[v], Vector4(0, 0, 1, 0), 0, 0);
    g.SetIndex(v, static_cast<uint16_t>(v));
  }
  // The flag has to be on the geometry before the mesh buffer is built from it; the ClothJobs
  // setup stops if the buffer has no cloth data.
  g.SetFlags(g.GetFlags() | MeshGeometry::kCloth);
  return new MeshBuffer(0, g, 0);
}

// A simulation steered by its fields: steps decides whether an update has work, found whether the
// cloth is known, and lookups keeps each (pivot, mesh) pair asked for. The lookup hands out a
// pointer to the member itself, so vertices should not change while a job is queued.
class FakeClothSimulation : public ClothSimulation {
public:
  int GetFixedStepCount() const override { return steps; }
  const vec<Vector>* FindSimulatedVertices(Entity*, int pivot, int mesh) override {
    lookups.push_back({pivot, mesh});
    return found ? &vertices : nullptr;
  }
  int steps = 0;
  bool found = true;
  vec<Vector> vertices;
  std::vector<std::pair<int, int>> lookups;
};

// Runs cloth updates on a started scheduler against the fake simulation. The simulated vertices
// are the welded positions moved by (2, 0, 5), so the square's box goes from x 0..1, z 0 to x
// 2..3, z 5, and a stale box can't pass for a new one.
class ClothJobs : public RenderingTest {
protected:
  void SetUp() override {
    RenderingTest::SetUp();
    ASSERT_TRUE(Scheduler::GetInstance()->Start(2));
    m_previous = SetClothSimulation(&simulation);
    CreateDevice(64, 64);
    source = MakeClothSquare();
    ASSERT_NE(nullptr, source->GetClothData());
    // Positions are a flat list of x, y, z, so the four welded corners take 12 floats.
    const int welded = source->GetClothData()->GetPositions().Count() / 3;
    for (int i = 0; i < welded; ++i) {
      const float* p = &source->GetClothData()->GetPositions()[3 * i];
      simulation.vertices.PushBack(Vector(p[0] + 2.0f, p[1], p[2] + 5.0f));
    }
  }
  void TearDown() override {
    // Jobs have to finish before the source mesh goes and the scheduler stops. The previous
    // simulation is put back because the fake is a member of this fixture and dies with it.
    WaitForClothJobs();
    delete source;
    SetClothSimulation(m_previous);
    Scheduler::GetInstance()->Stop();
    RenderingTest::TearDown();
  }
  FakeClothSimulation simulation;
  MeshBuffer* source = nullptr;
  ClothSimulation* m_previous = nullptr;
};

TEST_F(ClothJobs, NoFixedStepStartsNoJobAndTheWaitReturnsAtOnce) {
  ClothRI cloth(source, nullptr, 0, 3);
  cloth.Update();
  EXPECT_EQ(0, GetQueuedClothJobCount());
  // With steps at 0 the update gives up before it even asks for the vertices.
  EXPECT_TRUE(simulation.lookups.empty());
  EXPECT_EQ(nullptr, cloth.updateJob);
  WaitForClothJobs();
  EXPECT_EQ(1.0f, cloth.bounds.max.x) << "the source's box stays";
}

TEST_F(ClothJobs, AStepWritesTheSimulatedVerticesAndTheWaitHandsOverTheBox) {
  simulation.steps = 1;
  ClothRI cloth(source, nullptr, 0, 3);
  cloth.Update();
  ASSERT_EQ(1, GetQueuedClothJobCount());
  // The pair is the pivot index 0 and mesh index 3 given to the constructor.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 3}}), simulation.lookups);
  WaitForClothJobs();
  EXPECT_EQ(0, GetQueuedClothJobCount());
  // The box is read only after the wait, which is what passes the job's result to the instance.
  // Corner x values 0 and 1 plus 2 give 2 and 3; z is 0 + 5 at each corner, so its minimum and
  // maximum are equal.
  EXPECT_EQ(2.0f, cloth.bounds.min.x);
  EXPECT_EQ(3.0f, cloth.bounds.max.x);
  EXPECT_EQ(5.0f, cloth.bounds.min.z);
  EXPECT_EQ(5.0f, cloth.bounds.max.z);
  EXPECT_EQ(0, cloth.mesh->GetVertexBufferObject()->GetLockCount()) << "the wait unlocked the buffers";
  // A cloth that is not found keeps its last vertices and box.
  simulation.found = false;
  // steps is still 1, so this update does look the cloth up; the null answer is what keeps a job
  // from being queued.
  cloth.Update();
  EXPECT_EQ(0, GetQueuedClothJobCount());
  EXPECT_EQ(2.0f, cloth.bounds.min.x);
}

TEST_F(ClothJobs, DeletingAClothWaitsForItsQueuedJob) {
  simulation.steps = 1;
  ClothRI* cloth = new ClothRI(source, nullptr, 0, 0);
  cloth->Update();
  ASSERT_EQ(1, GetQueuedClothJobCount());
  // No explicit wait comes before this: the count falls from 1 to 0 through the deletion alone. A
  // job left in the queue would go on to work for an instance that no longer exists.
  delete cloth;
  EXPECT_EQ(0, GetQueuedClothJobCount());
}

}  // namespace
