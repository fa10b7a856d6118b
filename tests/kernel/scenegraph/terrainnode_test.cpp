#include "kernel/scenegraph/terrainnode.h"

#include <string>
#include <vector>

#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/structtype.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "tests/support/faketerrains.h"

namespace {

class TerrainNodeTest : public SceneFixture {
protected:
  TerrainNode* MakeTerrain() { return Make<TerrainNode>(TerrainNode::s_type); }
  // The setters go by property name instead of the node's own C++ setters, so the same helper can
  // try a current key and its old spelling, and whatever the node does on a property change runs
  // too.
  static void SetInteger(Entity* e, const char* name, int value) {
    ValueCell cell = 0;
    SetCellInt(&cell, value);
    e->SetProperty(GetPropertyId(name), &cell);
  }
  static void SetNumber(Entity* e, const char* name, float value) {
    ValueCell cell = 0;
    SetCellFloat(&cell, value);
    e->SetProperty(GetPropertyId(name), &cell);
  }
  static void SetText(Entity* e, const char* name, const char* value) {
    ValueCell cell = 0;
    SetCellText(&cell, value);
    e->SetProperty(GetPropertyId(name), &cell);
  }
  // One cell array carries both directions: the result comes first and the arguments follow it. A
  // number result takes cell 0 and pushes a vector argument to cells 1 to 3; a vector result takes
  // cells 0 to 2 and the argument starts at 3. The return value tells whether the type handled the
  // message, not what it answered.
  static bool Send(Entity* e, const char* signature, ValueCell* cells) {
    return e->GetType()->DispatchMessage(e, static_cast<uint32_t>(GetMessageId(signature)), cells);
  }
  static void Expect(const TerrainNode* t, const char* height, const char* width, const char* area,
                     const char* vertices) {
    EXPECT_STREQ(height, t->GetTerrainHeightStr());
    EXPECT_STREQ(width, t->GetTerrainWidthStr());
    EXPECT_STREQ(area, t->GetTerrainAreaStr());
    EXPECT_STREQ(vertices, t->GetTerrainNumVertsStr());
  }

  FakeTerrains m_terrains;
};

TEST_F(TerrainNodeTest, DefaultsGiveTheTextsOnlyAfterTheFirstRecomputation) {
  TerrainNode* t = MakeTerrain();
  Expect(t, "", "", "", "");
  // The default box does not follow the layout: its sides stand at 100 from the origin although
  // the default layout is 160 m across.
  EXPECT_FLOAT_EQ(-100.0f, t->GetModelBounds().min.x);
  EXPECT_FLOAT_EQ(100.0f, t->GetModelBounds().max.z);
  EXPECT_FALSE(t->IsCullable());
  t->RecomputeTexts();
  // The defaults are 5 x 5 sectors of 32 quads at 1 m, so 5 * 32 = 160 m a side. Each sector
  // counts its own border vertices, 33 a side, which gives (5 * 33)^2 = 27225 and not 161^2.
  Expect(t, "160.00 m", "160.00 m", "25600.00 m2", "27225 vertices");
}

// No explicit recomputation here: setting a layout key must refresh the texts by itself, under the
// old spellings as well.
TEST_F(TerrainNodeTest, LayoutChangesRecomputeTheTexts) {
  TerrainNode* t = MakeTerrain();
  SetInteger(t, "quadsPerUserSector", 128);
  SetNumber(t, "metersPerQuad", 2.0f);
  // 5 * 128 * 2 m = 1280 m, shown in km, and (5 * 129)^2 = 416025 vertices. The area of 1638400 m2
  // changes to km2 and rounds to 1.64.
  Expect(t, "1.28 km", "1.28 km", "1.64 km2", "416025 vertices");
  SetInteger(t, "widthInUserSectors", 2);
  // Width is now 2 * 256 = 512 m, still shown in metres, and 655360 m2 is still below the change
  // to km2. Vertices are 645 * 258.
  Expect(t, "1.28 km", "512.00 m", "655360.00 m2", "166410 vertices");
  SetInteger(t, "height_in_user_sectors", 1);
  SetNumber(t, "meters_per_quad", 0.5f);
  Expect(t, "64.00 m", "128.00 m", "8192.00 m2", "33282 vertices");
}

TEST_F(TerrainNodeTest, QuadsPerSectorRoundToMultiplesOf32Within32To128) {
  // Halves round up: 47 goes down to 32 but 48, midway between 32 and 64, goes up to 64; likewise
  // 79 and 80, 111 and 112. Values outside the range, negative ones included, end at 32 or 128.
  const int cases[][2] = {{47, 32}, {48, 64}, {20, 32}, {200, 128}, {-5, 32}, {96, 96}, {111, 96}, {112, 128},
                          {128, 128}, {79, 64}, {80, 96}};
  TerrainNode* t = MakeTerrain();
  for (const auto& c : cases) {
    SetInteger(t, "quadsPerUserSector", c[0]);
    EXPECT_EQ(c[1], t->GetUserSectorQuadLength()) << c[0];
    SetInteger(t, "quads_per_user_sector", c[0]);
    EXPECT_EQ(c[1], t->GetUserSectorQuadLength()) << c[0];
  }
}

TEST_F(TerrainNodeTest, SurfaceQueriesWithoutALoadedAssetGiveZero) {
  TerrainNode* t = MakeTerrain();
  FakeTerrains::Record& r = m_terrains.Add("/data/hills.terrain");
  r.loaded = false;
  r.slope = Vector(0.5f, 3.0f, 0.0f);
  r.surfaceHalfSize = 100.0f;
  // The first round has no asset at all, the second names one whose record says it is not loaded;
  // both must answer alike.
  for (bool withAsset : {false, true}) {
    if (withAsset) SetText(t, "terrainAsset", "/data/hills.terrain");
    ValueCell cells[6] = {};
    SetCellFloat(&cells[1], 2.0f);
    SetCellFloat(&cells[3], 4.0f);
    ASSERT_TRUE(Send(t, "GetSurfaceHeight(vector):number", cells));
    EXPECT_EQ(0.0f, GetCellFloat(&cells[0]));
    for (int i = 0; i < 6; ++i) cells[i] = 0;
    // A leftover value in the result cell shows that the handler writes the zero itself and does
    // not just leave the cells alone.
    SetCellFloat(&cells[0], 9.0f);
    SetCellFloat(&cells[3], 2.0f);
    ASSERT_TRUE(Send(t, "GetSurfaceNormal(vector):vector", cells));
    EXPECT_EQ(0.0f, GetCellFloat(&cells[0]));
    EXPECT_EQ(0.0f, GetCellFloat(&cells[1]));
    EXPECT_EQ(0.0f, GetCellFloat(&cells[2]));
  }
}

TEST_F(TerrainNodeTest, ALoadedAssetAnswersSurfaceQueriesWhereItHasASurface) {
  FakeTerrains::Record& r = m_terrains.Add("/data/hills.terrain");
  r.slope = Vector(0.5f, 3.0f, -1.0f);
  r.surfaceHalfSize = 10.0f;
  TerrainNode* t = MakeTerrain();
  SetText(t, "terrainAsset", "/data/hills.terrain");
  ValueCell cells[6] = {};
  SetCellFloat(&cells[1], 2.0f);
  // The y of the queried point; the height must come out the same whatever it is.
  SetCellFloat(&cells[2], 77.0f);
  SetCellFloat(&cells[3], 4.0f);
  ASSERT_TRUE(Send(t, "GetSurfaceHeight(vector):number", cells));
  EXPECT_FLOAT_EQ(0.5f * 2.0f - 4.0f + 3.0f, GetCellFloat(&cells[0]));
  const Vector normal = t->GetSurfaceNormal(Vector(1, 0, 1));
  // The normal of a height surface is (-dy/dx, 1, -dy/dz), here (-0.5, 1, 1) before it is
  // normalised.
  const Vector expected = Vector(-0.5f, 1.0f, 1.0f).GetNormalized();
  EXPECT_NEAR(expected.x, normal.x, 1e-5f);
  EXPECT_NEAR(expected.z, normal.z, 1e-5f);
  // x = 11 lies beyond the half size of 10, so a loaded asset also answers zero off its surface.
  EXPECT_EQ(0.0f, t->GetSurfaceHeight(Vector(11, 0, 0)));
  EXPECT_EQ(0.0f, t->GetSurfaceNormal(Vector(0, 0, -11)).y);
}

TEST_F(TerrainNodeTest, ALoadedAssetOverwritesTheLayoutAndTheBox) {
  FakeTerrains::Record& r = m_terrains.Add("/data/hills.terrain");
  // In order: metres per quad, quads per sector, width and height in sectors, texture tiling.
  r.layout = {0.5f, 64, 3, 4, 7};
  r.bounds = AABB(Vector4(0, -5, 0, 0), Vector4(96, 20, 128, 0));
  r.presentSectors = 10;
  TerrainNode* t = MakeTerrain();
  // Set before the asset is there, so the asset's own 7 must replace it.
  SetInteger(t, "textureTiling", 9);
  SetText(t, "terrain_asset", "/data/hills.terrain");
  EXPECT_STREQ("/data/hills.terrain", t->GetTerrainAssetName());
  EXPECT_FLOAT_EQ(0.5f, t->GetMetersPerQuad());
  EXPECT_EQ(64, t->GetUserSectorQuadLength());
  EXPECT_EQ(3, t->GetTerrainWidth());
  EXPECT_EQ(4, t->GetTerrainHeight());
  EXPECT_EQ(7, t->GetTextureTiling());
  EXPECT_FLOAT_EQ(128.0f, t->GetModelBounds().max.z);
  // Height is 4 * 64 * 0.5 = 128 m and width 3 * 32 = 96 m. With 65 * 65 = 4225 vertices a sector,
  // the 10 present sectors give 42250 of the 50700 that all 12 would have.
  Expect(t, "128.00 m", "96.00 m", "12288.00 m2", "42250 vertices (out of 50700 possible)");
  SetInteger(t, "textureTiling", 3);
  // A tiling set while the asset is loaded is passed on to it. The earlier 9 and the 7 taken from
  // the asset are not, so 3 stands alone.
  EXPECT_EQ(std::vector<int>{3}, r.tilings);
  EXPECT_EQ(1, r.uses);

  // Moving the node moves the asset's origin.
  t->GetTransform().SetLocalPosition(Vector(4, 5, 6), TRANSFORM_POSITION);
  ASSERT_FALSE(r.origins.empty());
  EXPECT_FLOAT_EQ(6.0f, r.origins.back().z);

  // An unknown name empties the reference and keeps the layout.
  SetText(t, "terrainAsset", "/data/none.terrain");
  EXPECT_STREQ("", t->GetTerrainAssetName());
  EXPECT_EQ(0, r.uses);
  EXPECT_EQ(64, t->GetUserSectorQuadLength());
}

TEST_F(TerrainNodeTest, NodesJoinTheTerrainListAndReleaseTheirAssetsWhenDeleted) {
  m_terrains.Add("/data/hills.terrain");
  m_terrains.AddColoring("/data/hills.terrainColoringAsset");
  // The list is shared by all terrain nodes, so positions are counted from what it held before.
  const int before = TerrainNode::GetAll().Count();
  TerrainNode* a = MakeTerrain();
  TerrainNode* b = MakeTerrain();
  ASSERT_EQ(before + 2, TerrainNode::GetAll().Count());
  EXPECT_EQ(b, TerrainNode::GetAll()[before + 1]);
  SetText(a, "terrainAsset", "/data/hills.terrain");
  SetText(a, "terrain_coloring_asset", "/data/hills.terrainColoringAsset");
  EXPECT_STREQ("/data/hills.terrainColoringAsset", a->GetTerrainColoringAssetName());
  EXPECT_EQ(1, m_terrains.GetColoringUses("/data/hills.terrainColoringAsset"));
  Delete(a);
  EXPECT_EQ(before + 1, TerrainNode::GetAll().Count());
  // Removal keeps the order: b moves down into the place a had.
  EXPECT_EQ(b, TerrainNode::GetAll()[before]);
  EXPECT_EQ(0, m_terrains.GetColoringUses("/data/hills.terrainColoringAsset"));
  ASSERT_EQ(2u, m_terrains.m_releases.size());
  // The pointer is only compared; the node behind it is already deleted.
  EXPECT_EQ(a, m_terrains.m_releases[0].second);
}

TEST_F(TerrainNodeTest, OldKeysAreDeprecatedAndTheEditorButtonsExist) {
  EntityType* type = TerrainNode::s_type;
  for (const char* key : {"terrain_asset", "terrain_coloring_asset", "meters_per_quad", "quads_per_user_sector",
                          "width_in_user_sectors", "height_in_user_sectors"}) {
    const PropertyDescriptor* d = type->FindPropertyDescriptor(GetPropertyId(key));
    ASSERT_NE(nullptr, d) << key;
    EXPECT_TRUE(d->IsDeprecated()) << key;
  }
  const PropertyDescriptor* current = type->FindPropertyDescriptor(GetPropertyId("terrainAsset"));
  ASSERT_NE(nullptr, current);
  EXPECT_FALSE(current->IsDeprecated());
  TerrainNode* t = MakeTerrain();
  // These messages take no arguments and give no result, so no cells are passed.
  for (const char* button : {"generate_terrain", "save_terrain", "generate_terrain_coloring_asset"})
    EXPECT_TRUE(Send(t, button, nullptr)) << button;
}

}  // namespace

namespace {

// The closest-hit ray through a terrain names the texture under the hit in
// the hit record, beside its distance and point; a miss leaves the record.
TEST_F(TerrainNodeTest, ALocalRayCastNamesTheTextureUnderTheHit) {
  Node* grass = Make<Node>(Node::s_type);
  FakeTerrains::Record& r = m_terrains.Add("/data/hills.terrain");
  r.slope = Vector(0.0f, 2.0f, 0.0f);
  r.surfaceHalfSize = 10.0f;
  r.texture = grass;
  TerrainNode* t = MakeTerrain();
  SetText(t, "terrainAsset", "/data/hills.terrain");
  StructType* info = static_cast<StructType*>(FindDataTypeByName("PhysicsCastHitInfo"));
  ASSERT_NE(nullptr, info);
  struct Case {
    Vector from, to;
    bool hits;
  } cases[] = {{Vector(1, 5, 1), Vector(1, -5, 1), true}, {Vector(20, 5, 1), Vector(20, -5, 1), false}};
  for (const Case& c : cases) {
    ValueCell cells[8] = {};
    // The hit record is a struct value inside its cell: it has to be initialised before the
    // message writes to it and destroyed afterwards, once per case.
    info->InitValue(&cells[7]);
    for (int i = 0; i < 3; ++i) {
      SetCellFloat(&cells[1 + i], (&c.from.x)[i]);
      SetCellFloat(&cells[4 + i], (&c.to.x)[i]);
    }
    ASSERT_TRUE(Send(t, "localcastray_closesthit(vector,vector,PhysicsCastHitInfo):truth", cells));
    EXPECT_EQ(c.hits, GetCellTruth(cells));
    const ValueCell* texture = info->GetFieldCells(&cells[7], info->FindField("texture"));
    // On a miss the field still holds the null it got from the initialisation.
    EXPECT_EQ(c.hits ? static_cast<void*>(grass) : nullptr, GetCellPointer(texture));
    if (c.hits) {
      // The surface lies flat at y = 2 and the ray starts at y = 5, so t is the distance 3, not
      // the fraction 0.3 of the 10 m ray.
      EXPECT_NEAR(3.0f, GetCellFloat(info->GetFieldCells(&cells[7], info->FindField("t"))), 1e-4f);
    }
    info->DestroyValue(&cells[7]);
  }
}

}  // namespace
