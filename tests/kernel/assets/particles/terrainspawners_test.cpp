// The particle modules on a real terrain asset (built by the terrain
// builder, placed by a terrain node): the terrain surface spawner and the
// proximity field's terrain layer.
#include <cmath>
#include <map>
#include <utility>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/particles/affectors/proximitynoisespawner.h"
#include "kernel/assets/particles/affectors/surfacespawners.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/terrain/terrainbuilder.h"
#include "kernel/assets/terrain/terrainrendersector.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/terrainnode.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/gfxbuffers.h"
#include "platform/d3d9/d3d9.h"
#include "tests/kernel/assets/particles/particlefixture.h"

namespace {

// Rising a quarter metre per metre in x; the layer word's top byte 255 from
// x = 0 on, 0 before.
class SlopeShape : public TerrainShape {
public:
  float GetHeight(float x, float) const override { return 0.25f * x; }
  int GetLayer(float x, float) const override { return x >= 0.0f ? 255 : 0; }
};

const char* const kGround = "/terrain/slope.terrain";

class TerrainParticleTest : public ParticleFixture {
protected:
  void SetUp() override {
    ParticleFixture::SetUp();
    D3D9ResetVirtualAdapter();
    m_gfx = CreateGfx(64, 64, 64, 64, 0);
    ASSERT_NE(m_gfx, nullptr);
    ASSERT_NE(Texture::Register(), nullptr);
    ASSERT_NE(TerrainAsset::Register(), nullptr);
    m_root = static_cast<Node*>(PivotNode::s_type->CreateInstance(0));
    m_scene->m_root = m_root;
    m_asset = MakeAsset(1);
    m_type = m_asset->GetTypes()[0];
  }
  void TearDown() override {
    m_instances.clear();
    if (m_node) DeleteEntity(m_node);
    for (PivotNode* pivot : m_pivots) DeleteEntity(pivot);
    m_scene->m_root = nullptr;
    DeleteEntity(m_root);
    m_assets->Manager().DeleteAllAssets();
    TerrainAsset::Unregister();
    Texture::Unregister();
    TextureSheet::Unregister();
    Sheet::Unregister();
    delete m_gfx;
    ParticleFixture::TearDown();
  }
  // A 32 x 32 m slope (x and z from -16 to 16) under a terrain node.
  TerrainAsset* AddTerrain() {
    m_terrain = CastToTerrainAsset(m_assets->MakeAsset(TerrainAsset::s_type, kGround));
    EXPECT_TRUE(TerrainBuilder::Build(*m_terrain, {1.0f, 16, 2, 2}, SlopeShape(), vec<int>()));
    m_terrain->SetLoadedFrom(1, 0);
    m_node = static_cast<TerrainNode*>(TerrainNode::s_type->CreateInstance(0));
    m_node->SetParent(m_root);
    m_node->SetTerrainAssetName(kGround);
    EXPECT_EQ(m_node->GetTerrainAsset(), m_terrain);
    return m_terrain;
  }
  // Every vertex of the terrain with x below 0 loses its usable flag.
  void MarkWestUnusable() {
    for (int u = 0; u < m_terrain->GetUserSectorCount(); ++u) {
      TerrainUserSector* sector = m_terrain->GetUserSector(u);
      for (int r = 0; r < sector->GetRenderSectorCount(); ++r) {
        VertexBuffer* buffer = sector->GetRenderSector(r)->GetVertexBuffer();
        TerrainVertex* vertices = static_cast<TerrainVertex*>(buffer->Lock(0, 0, 0));
        ASSERT_NE(vertices, nullptr);
        for (int i = 0; i < buffer->GetVertexCount(); ++i)
          if (vertices[i].position[0] < 0.0f) vertices[i].packed &= ~1u;
        buffer->Unlock();
      }
    }
  }
  bool AnyVertexDataLocked() const {
    VertexBuffer* buffer = m_terrain->GetUserSector(0)->GetRenderSector(0)->GetVertexBuffer();
    return buffer->GetLockCount() > 0;
  }
  ParticleSystemInstance* Instance() {
    PivotNode* pivot = static_cast<PivotNode*>(PivotNode::s_type->CreateInstance(0));
    m_pivots.push_back(pivot);
    m_nodes.emplace_back(new RecordingParticleNode(pivot));
    return MakeInstance(m_asset, m_nodes.back().get());
  }
  int Alive(ParticleTypeInstance* ring) const {
    int alive = 0;
    for (int i = 0; i < ring->GetCapacity(); ++i) alive += ring->GetAlive()[i];
    return alive;
  }

  Gfx* m_gfx = nullptr;
  Node* m_root = nullptr;
  TerrainAsset* m_terrain = nullptr;
  TerrainNode* m_node = nullptr;
  std::vector<PivotNode*> m_pivots;
  ParticleSystemAsset* m_asset = nullptr;
  ParticleType* m_type = nullptr;
};

// Radius 10 and 100 per 1000 square metres: 40 tries an update, each on the
// vertex nearest a random point of the square; a try whose vertex is not
// usable or off the terrain spawns nothing and is not repeated.
TEST_F(TerrainParticleTest, TerrainSpawnerTriesFortyPositionsOnUsableVertices) {
  AddTerrain();
  m_type->SetMaxParticles(200);
  m_type->SetParticleLife(3.0f);
  TerrainSurfaceSpawner* spawner =
      static_cast<TerrainSurfaceSpawner*>(TerrainSurfaceSpawner::s_type->CreateInstance(0));
  m_type->AddSpawner(spawner);
  EXPECT_EQ(spawner->GetSpawnCount(), 4.0f) << "defaults: trunc(10 / 1000 x (2 x 10)^2)";
  spawner->SetRadius(10.0f);
  spawner->SetParticleAmount(100.0f);
  EXPECT_EQ(spawner->GetSpawnCount(), 40.0f);
  spawner->SetSpeed(2.0f);
  ParticleSystemInstance* instance = Instance();
  ParticleTypeInstance* ring = instance->GetTypeInstances()[0];
  ParticleSystemEmitter* emitter = instance->CreateEmitter();
  struct Case {
    Vector at;
    bool westUnusable;
  } cases[] = {{Vector(0, 0, 0), false}, {Vector(8, 0, 3), true}};
  for (const Case& c : cases) {
    if (c.westUnusable) MarkWestUnusable();
    emitter->SetLocalPosition(Vector4(c.at.x, c.at.y, c.at.z, 1.0f));
    emitter->RefreshWorldPlacement();
    ring->Clear();
    spawner->GetRandom().Seed(99);
    // The same draws, answered by the terrain itself.
    ParticleRandom draws(99);
    int expected = 0;
    for (int i = 0; i < 40; ++i) {
      const float x = 10.0f * draws.Range(-1.0f, 1.0f), z = 10.0f * draws.Range(-1.0f, 1.0f);
      TerrainVertexSample vertex;
      if (!m_terrain->GetNearestVertex(Vector(c.at.x + x, 0.0f, c.at.z + z), true, &vertex) || !(vertex.flag & 1))
        continue;
      ++expected;
      draws.Next();  // the particle's life variance
    }
    spawner->EmitterPlaced(emitter);
    spawner->Spawn(emitter, ring, 0.1f);
    spawner->EndFrame(emitter);
    EXPECT_EQ(Alive(ring), expected) << c.at.x;
    EXPECT_EQ(expected == 40, !c.westUnusable) << "only the second case loses tries";
    for (int i = 0; i < ring->GetCapacity(); ++i) {
      if (!ring->GetAlive()[i]) continue;
      const ParticleRecord& p = ring->GetRecords()[i];
      EXPECT_LE(std::fabs(p.position[0] - c.at.x), 10.5f);
      EXPECT_GE(p.position[0], c.westUnusable ? -0.5f : -16.0f);
      EXPECT_FLOAT_EQ(p.position[1], 0.25f * std::round(p.position[0])) << "the nearest vertex's height";
      EXPECT_NEAR(p.velocity[1], 2.0f * 4.0f / std::sqrt(17.0f), 1e-3f) << "speed x the vertex normal";
      EXPECT_EQ(p.lifeLeft, 3.0f);
      EXPECT_EQ(p.sizeX, 1.0f);
    }
  }
}

// The first placement of a frame locks the terrain's vertex data, the last
// end of frame unlocks it; without a terrain nothing is locked or spawned.
TEST_F(TerrainParticleTest, TerrainSpawnerLocksFromFirstPlacementToLastEndOfFrame) {
  TerrainSurfaceSpawner* spawner =
      static_cast<TerrainSurfaceSpawner*>(TerrainSurfaceSpawner::s_type->CreateInstance(0));
  m_type->AddSpawner(spawner);
  m_type->SetMaxParticles(64);
  ParticleSystemInstance* instance = Instance();
  ParticleSystemEmitter* first = instance->CreateEmitter();
  ParticleSystemEmitter* second = instance->CreateEmitter();
  spawner->EmitterPlaced(first);
  EXPECT_FALSE(spawner->IsLocked());
  spawner->Spawn(first, instance->GetTypeInstances()[0], 0.1f);
  EXPECT_EQ(Alive(instance->GetTypeInstances()[0]), 0);
  spawner->EndFrame(first);
  AddTerrain();
  spawner->EmitterPlaced(first);
  spawner->EmitterPlaced(second);
  EXPECT_EQ(spawner->GetUserCount(), 2);
  EXPECT_TRUE(spawner->IsLocked());
  EXPECT_TRUE(AnyVertexDataLocked());
  spawner->EndFrame(first);
  EXPECT_TRUE(AnyVertexDataLocked());
  spawner->EndFrame(second);
  EXPECT_FALSE(AnyVertexDataLocked());
  EXPECT_EQ(spawner->GetUserCount(), 0);
  spawner->EndFrame(second);
  EXPECT_EQ(spawner->GetUserCount(), 0) << "an unmatched end of frame changes nothing";
}

// With the terrain layer the field's opacity is the layer word's top byte
// (/ 255) under each cell: cells over layer 0 die. Heights follow the
// terrain (plus terrainOffset) with or without the layer.
TEST_F(TerrainParticleTest, ProximityFieldFollowsTheTerrainAndItsLayer) {
  AddTerrain();
  m_type->SetMaxParticles(101);
  ProximityNoiseSpawner* field = static_cast<ProximityNoiseSpawner*>(ProximityNoiseSpawner::s_type->CreateInstance(0));
  m_type->AddAffector(field);
  field->SetTerrainOffset(0.5f);
  ParticleTypeInstance* ring = Instance()->GetTypeInstances()[0];
  for (bool layer : {true, false}) {
    field->SetUseTerrainLayer(layer);
    field->Apply(ring, nullptr, 0, 0.0f);
    int west = 0, east = 0;
    for (int i = 0; i < ring->GetCapacity(); ++i) {
      if (!ring->GetAlive()[i]) continue;
      const ParticleRecord& p = ring->GetRecords()[i];
      (p.position[0] < 0.0f ? west : east) += 1;
      EXPECT_FLOAT_EQ(p.position[1], 0.5f + 0.25f * p.position[0]) << p.position[0];
      // East of the layer border the layer is opaque: the horizontal fade
      // alone (5 to 10 m).
      const float fade = 1.0f - std::fmax(0.0f, (std::hypot(p.position[0], p.position[2]) - 5.0f) / 5.0f);
      if (p.position[0] < 2.0f) continue;
      EXPECT_NEAR(p.alphaScale, fade, 1e-5f);
    }
    EXPECT_GT(east, 10);
    EXPECT_EQ(west > 10, !layer) << "layer 0 is transparent";
    EXPECT_EQ(west == 0, layer);
  }
}

}  // namespace
