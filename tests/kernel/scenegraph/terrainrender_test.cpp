// The terrain node's render hooks: sector selection against the node's
// world box and the passes with their effect and device set-up.
#include <string>
#include <vector>

#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/terrainnode.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/toolbox/frustum.h"
#include "libs/toolbox/geometry.h"
#include "platform/d3d9/d3d9.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "tests/support/faketerrains.h"

namespace {

// Keeps what a pass sets on the effect, so a test can check which passes set a transform or the
// lights, and with what.
class RecordingEffect : public TerrainRenderEffect {
public:
  void SetTransform(const Matrix44& transform) override {
    calls.push_back(transform == Matrix44::Identity() ? "transform identity" : "transform other");
  }
  void SetLightConfiguration(Entity* node) override { lights.push_back(node); }
  std::vector<std::string> calls;
  std::vector<Entity*> lights;
};

// Sets up a node at z = 100 and a record for its asset, but leaves the naming of the asset to
// Load, so a test can change the record or query the bare node first. Once loaded, the node's
// world box spans x -10 to 10, y -1 to 1 and z 90 to 110.
class TerrainRenderTest : public SceneFixture {
protected:
  void SetUp() override {
    SceneFixture::SetUp();
    FakeTerrains::Record& r = m_terrains.Add("/terrains/hills.terrain");
    r.bounds = AABB(Vector4(-10, -1, -10, 0), Vector4(10, 1, 10, 0));
    // Three sectors are present, which is the 3 in the recorded calls further down.
    r.sectors = {1, 2, 3};
    m_node = Make<TerrainNode>(TerrainNode::s_type);
    m_node->GetTransform().SetLocalPosition(Vector(0, 0, 100), TRANSFORM_POSITION);
  }
  // Relies on Add giving back the existing record when the name is already known.
  FakeTerrains::Record& Record() { return m_terrains.Add("/terrains/hills.terrain"); }
  void Load() {
    m_node->SetTerrainAssetName("/terrains/hills.terrain");
    // Brings the node's world box in line with the asset's bounds; the sector collection tests
    // against that box.
    m_node->UpdateWorldTransform();
  }
  // Looking down +z from the origin.
  static Frustum Looking(const Quat& orientation) {
    Frustum f;
    f.Set(Vector4(0, 0, 0, 1), orientation, 70.0f, 50.0f, 1000.0f);
    return f;
  }

  FakeTerrains m_terrains;
  TerrainNode* m_node = nullptr;
  RecordingEffect m_effect;
};

TEST_F(TerrainRenderTest, WithoutALoadedAssetTheHooksDoNothing) {
  Record().loaded = false;
  m_node->SetTerrainAssetName("/terrains/hills.terrain");
  vec<TerrainSector*> sectors, other;
  m_node->CollectVisibleSectors(Looking(Quat()), sectors);
  m_node->CollectSectorsByPlanes(PlaneList(AABB(Vector4(-1000, -1000, -1000, 0), Vector4(1000, 1000, 1000, 0)), 38),
                                 sectors, other);
  m_node->CollectRenderSectors(sectors, nullptr);
  m_node->RenderShadowMap(&m_effect, sectors);
  m_node->RenderDeferredTerrain(&m_effect, sectors);
  m_node->RenderGrass(&m_effect, sectors);
  m_node->RenderGrassSecondPass(&m_effect, sectors);
  EXPECT_EQ(0, sectors.Count());
  EXPECT_TRUE(Record().renderCalls.empty());
  EXPECT_TRUE(m_effect.calls.empty());
}

TEST_F(TerrainRenderTest, SectorsAreCollectedOnlyWhenTheWorldBoxIsNotOutside) {
  Load();
  vec<TerrainSector*> visible;
  // Half a turn about the y axis faces -z, which puts the box at z 90 to 110 behind the viewer.
  m_node->CollectVisibleSectors(Looking(AxisQuaternion(1, 3.14159265f)), visible);  // looking away
  EXPECT_EQ(0, visible.Count());
  m_node->CollectVisibleSectors(Looking(Quat()), visible);
  EXPECT_EQ(3, visible.Count());

  vec<TerrainSector*> first, second;
  // This box ends at z = 5, far short of the node's at z = 90; the next one, z 95 to 105, lies
  // within it.
  m_node->CollectSectorsByPlanes(PlaneList(AABB(Vector4(-5, -5, -5, 0), Vector4(5, 5, 5, 0)), 38), first, second);
  EXPECT_EQ(0, first.Count() + second.Count());
  m_node->CollectSectorsByPlanes(PlaneList(AABB(Vector4(-5, -5, 95, 0), Vector4(5, 5, 105, 0)), 38), first, second);
  EXPECT_EQ(2, first.Count());
  EXPECT_EQ(1, second.Count());
  m_node->CollectRenderSectors(visible, nullptr);
  // Each collecting hook was called once with the box outside and once with it inside, yet is
  // recorded once: the rejected calls never reach the asset.
  EXPECT_EQ((std::vector<std::string>{"visible 3", "planes 3", "output 3"}), Record().renderCalls);
}

// Returning false turns the node down, so a query with this filter must find nothing.
bool RejectEveryTerrain(void*, void*) { return false; }

TEST_F(TerrainRenderTest, QueriesReachingTheNodeTestTheAssetsSectorsInWorldSpace) {
  Record().slope = Vector(0, 2, 0);
  Record().surfaceHalfSize = 50.0f;
  RayHit hit;
  EXPECT_FALSE(m_node->LocalCastRayClosestHit(Vector(0, 10, 0), Vector(0, -10, 0), hit));  // no asset yet
  Load();
  EXPECT_EQ(0, m_node->GetNumberOfRenderInstances());
  EXPECT_EQ(0.0f, m_node->GetMaxViewDistance());
  // The node sits at z = 100; the sectors are tested without its transform.
  ASSERT_TRUE(m_node->LocalCastRayClosestHit(Vector(0, 10, 0), Vector(0, -10, 0), hit));
  EXPECT_FLOAT_EQ(2.0f, hit.position.y);
  EXPECT_FLOAT_EQ(0.0f, hit.position.z);
  EXPECT_EQ(m_node, hit.node);
  RayCast filtered(RayCast::kModeClosest, Vector4(0, 10, 0, 1), Vector4(0, -1, 0, 0), 20.0f, 0, 0);
  filtered.nodeFilter = RejectEveryTerrain;
  m_node->SubmitRenderInstances(filtered, false);
  EXPECT_EQ(0, filtered.hits.Count());
  // One submission is recorded for the whole test, although three queries were made: one before
  // loading, one unfiltered and one filtered.
  EXPECT_EQ((std::vector<std::string>{"submit"}), Record().renderCalls);
}

TEST_F(TerrainRenderTest, PassesDrawWithTheIdentityAndTheNodesLights) {
  Load();
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  ASSERT_NE(nullptr, gfx);
  vec<TerrainSector*> sectors;
  m_node->CollectVisibleSectors(Looking(Quat()), sectors);
  // Drops the entry left by collecting the sectors, and the device calls made so far, so that what
  // follows comes from the passes alone.
  Record().renderCalls.clear();
  D3D9Recorder::Get().Clear();
  m_node->RenderShadowMap(&m_effect, sectors);
  // Checked before the other passes run, because the shadow pass is the one that sets no lights.
  EXPECT_TRUE(m_effect.lights.empty());
  m_node->RenderDeferredTerrain(&m_effect, sectors);
  m_node->RenderGrass(&m_effect, sectors);
  m_node->RenderGrassSecondPass(&m_effect, sectors);
  EXPECT_EQ((std::vector<std::string>{"shadow 3", "deferred 3", "grass 3", "grass2 3"}), Record().renderCalls);
  // All four passes set the identity although the node stands at z = 100, in keeping with sectors
  // that are already in world space.
  EXPECT_EQ(std::vector<std::string>(4, "transform identity"), m_effect.calls);
  // Three entries for four passes: deferred and the two grass passes.
  EXPECT_EQ(std::vector<Entity*>(3, m_node), m_effect.lights);

  // Both flags are assigned anew at each matching call, so the last upload to these registers
  // decides, not any earlier one.
  bool pixelMatrix = false, vertexZero = false;
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) {
    // Four registers from 40 on hold 16 floats, a whole matrix; the vertex constant at 37 is a
    // single register of four zeros.
    if (call.kind == D3D9_SET_PIXEL_CONSTANTS && call.a == 40 && call.b == 4) {
      const Matrix44 identity;
      pixelMatrix = call.floats == std::vector<float>(identity.m, identity.m + 16);
    }
    if (call.kind == D3D9_SET_VERTEX_CONSTANTS && call.a == 37 && call.b == 1)
      vertexZero = call.floats == std::vector<float>(4, 0.0f);
  }
  EXPECT_TRUE(pixelMatrix);
  EXPECT_TRUE(vertexZero);
  delete gfx;
}

}  // namespace
