// The surface spawner over real model nodes and model resources: the sphere
// query in the scene's spatial tree, the triangles it gathers into the
// particle manager's table and the particles it scatters over them.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/model/modelres.h"
#include "kernel/assets/particles/affectors/surfacespawners.h"
#include "kernel/assets/particles/meshparticledata.h"
#include "kernel/scenegraph/model.h"
#include "kernel/scenegraph/pivotnode.h"
#include "tests/kernel/assets/particles/particlefixture.h"
#include "tests/support/workerhold.h"

namespace {

// A triangle of a particle mesh with its record: the face normal, the
// area the record claims and a material.
void AddTriangle(MeshParticleData* data, const Vector& a, const Vector& b, const Vector& c, float area,
                 int32_t material) {
  const uint32_t first = static_cast<uint32_t>(data->GetVertices().Count());
  for (const Vector& v : {a, b, c}) data->GetVertices().PushBack(v);
  for (uint32_t k = 0; k < 3; ++k) data->GetIndices().PushBack(first + k);
  const Vector n = (b - a).Cross(c - a).GetNormalized();
  data->GetTriangles().PushBack(MeshParticleTriangle{{n.x, n.y, n.z, 0.0f}, area, material});
}

// The twelve outward faces of the unit cube (0, 0, 0)-(1, 1, 1), materials
// alternating 0 and 1.
MeshParticleData* UnitCube() {
  MeshParticleData* data = new MeshParticleData();
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  auto corner = [](int i) { return Vector(i & 1 ? 1.0f : 0.0f, i & 2 ? 1.0f : 0.0f, i & 4 ? 1.0f : 0.0f); };
  int material = 0;
  for (const auto& f : faces) {
    AddTriangle(data, corner(f[0]), corner(f[1]), corner(f[2]), 0.5f, material++ & 1);
    AddTriangle(data, corner(f[0]), corner(f[2]), corner(f[3]), 0.5f, material++ & 1);
  }
  return data;
}

class SurfaceSpawnerTest : public ParticleFixture {
protected:
  void SetUp() override {
    ParticleFixture::SetUp();
    ASSERT_NE(ModelRes::Register(), nullptr);
    ParticleManager::GetInstance()->Initialize();
    m_root = static_cast<Node*>(PivotNode::s_type->CreateInstance(0));
    m_scene->m_root = m_root;
    ParticleSystemAsset* asset = MakeAsset(1);
    m_type = asset->GetTypes()[0];
    m_type->SetMaxParticles(4096);
    m_spawner = static_cast<SurfaceSpawner*>(SurfaceSpawner::s_type->CreateInstance(0));
    m_type->AddSpawner(m_spawner);
    m_instance = MakeInstance(asset);
    m_ring = m_instance->GetTypeInstances()[0];
    m_emitter = m_instance->CreateEmitter();
  }
  void TearDown() override {
    m_instances.clear();
    for (Model* model : m_models) DeleteEntity(model);
    m_scene->m_root = nullptr;
    DeleteEntity(m_root);
    ParticleManager::GetInstance()->Shutdown();
    m_assets->Manager().DeleteAllAssets();
    ModelRes::Unregister();
    ParticleFixture::TearDown();
  }

  // A model node at position (rotated by orientation) showing a one-pivot
  // resource whose pivot carries data.
  Model* AddModel(MeshParticleData* data, const Vector& position, const Quat& orientation = Quat()) {
    const std::string path = "/models/surface" + std::to_string(m_models.size()) + ".model";
    ModelRes* res = CastToModelRes(m_assets->MakeAsset(ModelRes::s_type, path.c_str()));
    EXPECT_NE(res, nullptr);
    ModelSource source;
    source.pivots.Resize(1);
    source.pivots[0].name = "root";
    source.pivots[0].id = 1;
    source.pivots[0].meshParticles.PushBack(data);
    EXPECT_TRUE(res->LoadFromSource(source));
    res->SetLoadedFrom(1, 0);
    Model* model = static_cast<Model*>(Model::s_type->CreateInstance(0));
    model->SetParent(m_root);
    model->SetModelResByName(path.c_str());
    model->GetTransform().SetLocalPosAndOrient(position, orientation, TRANSFORM_POSITION | TRANSFORM_ORIENTATION);
    const AABB bounds = data->GetBounds();
    model->SetPivotBounds(0, bounds);
    m_models.push_back(model);
    return model;
  }
  // One frame of the spawner's hooks: the table rewound, the query begun
  // and waited for, the particles spawned; the number spawned.
  int Frame(SurfaceSpawner* spawner = nullptr) {
    spawner = spawner ? spawner : m_spawner;
    ParticleManager::GetInstance()->BeginFrame(vec<Entity*>(), 1.0f / 30.0f);
    m_ring->Clear();
    spawner->BeginFrame(m_emitter);
    m_emitter->RefreshWorldPlacement();
    spawner->EmitterPlaced(m_emitter);
    spawner->Spawn(m_emitter, m_ring, 1.0f / 30.0f);
    return Alive();
  }
  int Alive() const {
    int alive = 0;
    for (int i = 0; i < m_ring->GetCapacity(); ++i) alive += m_ring->GetAlive()[i];
    return alive;
  }
  const SurfaceTriangleTable& Table() const { return ParticleManager::GetInstance()->GetSurfaceTriangles(); }

  Node* m_root = nullptr;
  ParticleType* m_type = nullptr;
  SurfaceSpawner* m_spawner = nullptr;
  ParticleSystemInstance* m_instance = nullptr;
  ParticleTypeInstance* m_ring = nullptr;
  ParticleSystemEmitter* m_emitter = nullptr;
  std::vector<Model*> m_models;
};

// Each pick spawns the whole part of its triangle's area and one more with
// the remaining fraction as probability; every particle lies on the
// triangle, with the type's life and the face normal's share of velocity.
TEST_F(SurfaceSpawnerTest, APickYieldsTheWholeAreaAndTheFractionByChance) {
  struct Case {
    float area;
    float amount;  // one pick of budget
    int fewest;
    float moreShare;
  } cases[] = {{2.5f, 1.0f, 2, 0.5f}, {0.3f, 4.0f, 0, 0.3f}};
  for (const Case& c : cases) {
    for (Model* model : m_models) DeleteEntity(model);
    m_models.clear();
    MeshParticleData* data = new MeshParticleData();
    AddTriangle(data, Vector(0, 0, 0), Vector(0, 0, 2), Vector(2, 0, 0), c.area, 0);
    AddModel(data, Vector(3, 1, 0));
    m_spawner->SetParticleAmount(c.amount);
    m_spawner->SetSpeed(2.0f);
    m_spawner->GetRandom().Seed(1234);
    const int kFrames = 2000;
    int more = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
      const int spawned = Frame();
      ASSERT_TRUE(spawned == c.fewest || spawned == c.fewest + 1) << c.area << ": " << spawned;
      more += spawned - c.fewest;
    }
    EXPECT_NEAR(static_cast<float>(more) / kFrames, c.moreShare, 0.04f) << c.area;
    for (int i = 0; i < m_ring->GetCapacity(); ++i) {
      if (!m_ring->GetAlive()[i]) continue;
      const ParticleRecord& p = m_ring->GetRecords()[i];
      EXPECT_EQ(p.position[1], 1.0f);
      EXPECT_GE(p.position[0], 3.0f);
      EXPECT_GE(p.position[2], 0.0f);
      EXPECT_LE(p.position[0] - 3.0f + p.position[2], 2.0f + 1e-5f) << "inside the triangle";
      EXPECT_EQ(p.velocity[1], 2.0f) << "the type's speed 0 plus speed x the upward normal";
      EXPECT_EQ(p.lifeLeft, m_type->GetParticleLife());
    }
  }
}

// Faces are culled by their world normal (the model turned upside down, so
// its bottom faces up) and by material; every kept triangle is the face
// moved into the world.
TEST_F(SurfaceSpawnerTest, FaceCullLimitAndMaterialChooseTheFaces) {
  Model* cube = AddModel(UnitCube(), Vector(5, 1, 0), Quat(1, 0, 0, 0));
  struct Case {
    float limit;
    int32_t material;
    int kept;
  } cases[] = {{-1.0f, -1, 12}, {0.0f, -1, 10}, {0.5f, -1, 2}, {-1.0f, 1, 6}, {0.0f, 0, 5}};
  const AABB world = cube->GetWorldBounds();
  for (const Case& c : cases) {
    m_spawner->SetFaceCullLimit(c.limit);
    m_spawner->SetMaterialId(c.material);
    m_spawner->SetParticleAmount(20.0f);
    Frame();
    const SurfaceSpawnState* state = m_spawner->FindState(m_emitter);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->triangleCount, c.kept) << c.limit << " " << c.material;
    EXPECT_FLOAT_EQ(state->totalArea, 0.5f * static_cast<float>(c.kept));
    for (int t = state->firstTriangle; t < state->firstTriangle + state->triangleCount; ++t) {
      const SurfaceTriangle& triangle = Table().Get(t);
      EXPECT_GE(triangle.normal.y, c.limit);
      for (const Vector4& v : triangle.vertices)
        EXPECT_TRUE(v.x >= world.min.x - 1e-4f && v.x <= world.max.x + 1e-4f && v.y >= world.min.y - 1e-4f &&
                    v.y <= world.max.y + 1e-4f)
            << v.x << " " << v.y;
    }
    EXPECT_GT(Alive(), 0);
  }
  // Only the face turned upwards is kept at 0.5: the model's bottom, now on
  // the top.
  m_spawner->SetFaceCullLimit(0.5f);
  m_spawner->SetMaterialId(-1);
  Frame();
  const SurfaceTriangle& top = Table().Get(m_spawner->FindState(m_emitter)->firstTriangle);
  for (const Vector4& v : top.vertices) EXPECT_EQ(v.y, world.max.y);
  EXPECT_EQ(top.normal.y, 1.0f);
  for (int i = 0; i < m_ring->GetCapacity(); ++i) {
    if (!m_ring->GetAlive()[i]) continue;
    EXPECT_NEAR(m_ring->GetRecords()[i].position[1], world.max.y, 1e-4f);
  }
}

// Triangles whose centre is farther than the radius (in x and z) stay out
// although their model's box meets the query sphere; a model beyond it is
// not found at all; a Spawn without a placement spawns nothing.
TEST_F(SurfaceSpawnerTest, RadiusLimitsTheTrianglesAroundTheEmitter) {
  MeshParticleData* data = new MeshParticleData();
  AddTriangle(data, Vector(0, 0, 0), Vector(0, 0, 1), Vector(1, 0, 0), 0.5f, 0);
  AddTriangle(data, Vector(20, 0, 0), Vector(20, 0, 1), Vector(21, 0, 0), 0.5f, 0);
  AddModel(data, Vector(0, 0, 0));
  MeshParticleData* far = new MeshParticleData();
  AddTriangle(far, Vector(0, 0, 0), Vector(0, 0, 1), Vector(1, 0, 0), 0.5f, 0);
  AddModel(far, Vector(60, 0, 0));
  m_spawner->SetRadius(10.0f);
  m_spawner->Spawn(m_emitter, m_ring, 0.1f);
  EXPECT_EQ(Alive(), 0);
  Frame();
  const SurfaceSpawnState* state = m_spawner->FindState(m_emitter);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->triangleCount, 1);
  EXPECT_EQ(Table().Get(state->firstTriangle).vertices[1].z, 1.0f);
  m_spawner->SetSpawnOnGeometry(false);
  Frame();
  EXPECT_EQ(m_spawner->FindState(m_emitter)->triangleCount, 0) << "models only with spawnOnGeometry";
}

// The table holds 1500 triangles a frame for all spawners together: the
// rest is not gathered, and the next frame starts empty.
TEST_F(SurfaceSpawnerTest, TheTableStopsAtFifteenHundred) {
  for (int m = 0; m < 2; ++m) {
    MeshParticleData* data = new MeshParticleData();
    for (int i = 0; i < 1000; ++i) {
      const float x = static_cast<float>(i % 40) * 0.1f, z = static_cast<float>(i / 40) * 0.1f;
      AddTriangle(data, Vector(x, 0, z), Vector(x, 0, z + 0.1f), Vector(x + 0.1f, 0, z), 0.005f, 0);
    }
    AddModel(data, Vector(static_cast<float>(m) * 5.0f, 0, 0));
  }
  SurfaceSpawner* second = static_cast<SurfaceSpawner*>(SurfaceSpawner::s_type->CreateInstance(0));
  m_type->AddSpawner(second);
  Frame();
  EXPECT_EQ(Table().GetCount(), SurfaceTriangleTable::kCapacity);
  EXPECT_EQ(m_spawner->FindState(m_emitter)->triangleCount, 1500);
  second->BeginFrame(m_emitter);
  second->EmitterPlaced(m_emitter);
  EXPECT_EQ(second->FindState(m_emitter)->triangleCount, 0);
  EXPECT_EQ(second->FindState(m_emitter)->firstTriangle, 1500);
  ParticleManager::GetInstance()->BeginFrame(vec<Entity*>(), 0.0f);
  EXPECT_EQ(Table().GetCount(), 0);
}

// The sphere query is a scheduler job: with every worker held it waits in
// the queue after BeginFrame, and EmitterPlaced waits for it.
TEST_F(SurfaceSpawnerTest, TheSphereQueryRunsAsAJob) {
  MeshParticleData* data = new MeshParticleData();
  AddTriangle(data, Vector(0, 0, 0), Vector(0, 0, 1), Vector(1, 0, 0), 0.5f, 0);
  Model* model = AddModel(data, Vector(1, 0, 1));
  StartWorkers(2);
  WorkerHold hold;
  hold.Hold(2);
  ParticleManager::GetInstance()->BeginFrame(vec<Entity*>(), 0.0f);
  m_spawner->BeginFrame(m_emitter);
  const SurfaceSpawnState* state = m_spawner->FindState(m_emitter);
  ASSERT_NE(state, nullptr);
  EXPECT_GE(state->query, 0);
  EXPECT_EQ(m_scene->m_tree.GetOutstandingQueries(), 1);
  EXPECT_EQ(state->found[0], nullptr) << "not run on the calling thread";
  hold.Release();
  m_emitter->RefreshWorldPlacement();
  m_spawner->EmitterPlaced(m_emitter);
  EXPECT_EQ(state->query, -1);
  EXPECT_EQ(state->found[0], model);
  EXPECT_EQ(state->triangleCount, 1);
  EXPECT_EQ(m_scene->m_tree.GetOutstandingQueries(), 0);
  // A placement without a begun query finds nothing.
  m_spawner->EmitterPlaced(m_emitter);
  EXPECT_EQ(state->triangleCount, 0);
}

// States of deleted emitters go (their queries finished) when a new
// emitter comes.
TEST_F(SurfaceSpawnerTest, StatesOfDeletedEmittersArePurged) {
  m_spawner->BeginFrame(m_emitter);
  EXPECT_EQ(m_spawner->GetStateCount(), 1);
  m_instance->DeleteEmitter(m_emitter);
  m_emitter = m_instance->CreateEmitter();
  m_spawner->BeginFrame(m_emitter);
  EXPECT_EQ(m_spawner->GetStateCount(), 1);
  EXPECT_EQ(m_scene->m_tree.GetOutstandingQueries(), 1);
  m_spawner->EmitterPlaced(m_emitter);
  EXPECT_EQ(m_scene->m_tree.GetOutstandingQueries(), 0);
}

}  // namespace
