// Grass blades and detail meshes drawn by the deferred grass and detail
// effects on a 128 x 72 target, as the pipe's grass and detail rows draw
// them (empty light buffers, an ambient light only): blade pixels take the
// blade texture's colour x the ambient light, only where the blades of the
// cells within the range project by our grass rule (a lifted cell lifts
// them), and a detail mesh shows its model's colour where its cell holds
// it. The expected places come from the blade and mesh buffers themselves,
// run through the rule on the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/assets/model/modelres.h"
#include "kernel/assets/terrain/detailmeshasset/detailmeshasset.h"
#include "kernel/assets/terrain/grassasset/grassasset.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/terrain/terrainbuilder.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/rendering/rendereffect/redeferreddetail.h"
#include "kernel/rendering/rendereffect/redeferredgrass.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/terrainnode.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"
#include "tests/support/logcapture.h"

namespace {

const uint32_t kBladeTexel = 0xFF30C050u;
const uint32_t kStoneTexel = 0xFFC06020u;
uint32_t BladeTexel(int, int) { return kBladeTexel; }
uint32_t StoneTexel(int, int) { return kStoneTexel; }

const float kGround = -1.0f;
// Grid vertices of the near grass cell (x 0 to 1, z 2 to 3), the far one
// (z 6 to 7, beyond the range) and the detail cell (x -2 to -1, z 2 to 3).
const float kNearX = 0.0f, kNearZ = 2.0f, kFarZ = 6.0f, kDetailX = -2.0f;

// N 16 over x and z from -8 to 8, flat at kGround but for the near cell,
// lifted by `lift`.
class GrassPixelShape : public TerrainShape {
public:
  explicit GrassPixelShape(float lift) : lift(lift) {}
  float GetHeight(float x, float z) const override {
    const bool nearCell = x >= kNearX && x <= kNearX + 1 && z >= kNearZ && z <= kNearZ + 1;
    return kGround + (nearCell ? lift : 0.0f);
  }
  int GetLayer(float, float) const override { return 0; }
  int GetGrassLayer(float x, float z) const override {
    return x == kNearX && (z == kNearZ || z == kFarZ) ? 0 : -1;
  }
  int GetDetailLayer(float x, float z) const override { return x == kDetailX && z == kNearZ ? 0 : -1; }
  float lift;
};

struct PixelBox {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
  void Add(int x, int y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  bool Empty() const { return x1 < x0; }
  bool Contains(int x, int y, int margin) const {
    return x >= x0 - margin && x <= x1 + margin && y >= y0 - margin && y <= y1 + margin;
  }
};

// The grass rule on the CPU for a flat-topped or lifted cell whose corner
// heights are h: the vertex's place in the terrain's object space, wind
// (wx, wz) in cell units.
Vector PlaceByGrassRule(const GrassVertex& v, const Vector& cell, const float h[4], float s, float wx, float wz,
                        bool mesh) {
  const int b0 = v.corners[0], b1 = v.corners[1], b2 = v.corners[2], b3 = v.corners[3];
  const int w = static_cast<int>(v.triangle[2] + 0.5f);
  const float height = h[w] + v.triangle[0] * (h[b2] - h[b1]) + v.triangle[1] * (h[b0] - h[b3]);
  const float sway = mesh ? std::max(v.position[1], 0.0f) : v.extra[1];
  return Vector(cell.x + s * v.position[0] + wx * s * sway, height + s * v.position[1],
                cell.z + s * v.position[2] + wz * s * sway);
}

class GrassPixelsTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
    StartMaster();
    // Eye 1 m over the ground looking along +z (the fixture's view).
    grassEffect.reset(new REDeferredGrass());
    detailEffect.reset(new REDeferredDetail());
    CompileAndLoadTextures();
    ASSERT_NE(nullptr, TerrainAsset::Register());
    ASSERT_NE(nullptr, GrassAsset::Register());
    ASSERT_NE(nullptr, ModelRes::Register());
    ASSERT_NE(nullptr, DetailMeshAsset::Register());
    GetFrameClock().scaledTime = 0.0f;
    const float ambient[4] = {kAmbient, kAmbient, kAmbient, 1.0f};
    gfx->SetAmbientColour(ambient);
  }
  void TearDown() override {
    if (node) DeleteEntity(node);
    grassEffect.reset();
    detailEffect.reset();
    if (textures) textures->Manager().DeleteAllAssets();
    if (DetailMeshAsset::s_type) DetailMeshAsset::Unregister();
    if (ModelRes::s_type) ModelRes::Unregister();
    if (GrassAsset::s_type) GrassAsset::Unregister();
    if (TerrainAsset::s_type) TerrainAsset::Unregister();
    DeferredEffectTest::TearDown();
  }

  void MakeGrass() {
    ASSERT_NE(nullptr, MakeTexturedSheet("/textures/blades.bmp", 4, 4, BladeTexel));
    grass = CastToGrassAsset(GrassAsset::s_type->CreateAsset(nullptr));
    grass->SetName("/grass/meadow.grass");
    grass->SetLoadedFrom(1, 0);
    grass->SetRandSeed(11);
    grass->SetNumVariations(1);
    grass->SetTexture("/textures/blades.bmp");
    grass->SetRange(5.0f);
  }
  // One pivot holding a flat square plate 0.05 over its cell, x and z from
  // -0.8 to -0.2 (0.2 to 0.8 of the cell once converted).
  void MakeDetail() {
    ASSERT_NE(nullptr, MakeTexturedSheet("/textures/stone.bmp", 4, 4, StoneTexel));
    ModelRes* model = CastToModelRes(ModelRes::s_type->CreateAsset(nullptr));
    model->SetName("/detail/plate.model");
    ModelSource source;
    source.maxLodIndex = 0;
    source.modelName = "/detail/plate.model";
    source.pivots.Resize(1);
    source.pivots[0].name = "plate";
    source.pivots[0].id = 1;
    MeshGeometry* plate = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
    plate->AddVertices(4);
    for (int k = 0; k < 4; ++k)
      plate->SetVertex(k, Vector4(k & 1 ? -0.2f : -0.8f, 0.05f, k & 2 ? -0.2f : -0.8f, 1.0f), Vector4(0, 1, 0, 0),
                       (k & 1) ? 1.0f : 0.0f, (k & 2) ? 1.0f : 0.0f);
    // Counter-clockwise seen from above.
    const uint16_t order[6] = {0, 1, 2, 1, 3, 2};
    for (int i = 0; i < 6; ++i) plate->SetIndex(i, order[i]);
    ModelSourceMesh mesh;
    mesh.materialName = "stone";
    mesh.textureNames.PushBack(Str("/textures/stone.bmp"));
    mesh.geometry = plate;
    source.pivots[0].meshes.PushBack(mesh);
    ASSERT_TRUE(model->LoadFromSource(source));
    model->SetLoadedFrom(1, 0);
    model->SetStreamDataLoaded(true, false);
    detail = CastToDetailMeshAsset(DetailMeshAsset::s_type->CreateAsset(nullptr));
    detail->SetName("/detail/plates.detailmesh");
    detail->SetLoadedFrom(1, 0);
    detail->SetModel("/detail/plate.model");
    detail->ConvertDetailMeshes();
    ASSERT_EQ(1, detail->GetMeshCount());
  }
  // The terrain with the layers made so far, on a terrain node.
  void MakeTerrain(float lift) {
    TerrainAsset* terrain = CastToTerrainAsset(TerrainAsset::s_type->CreateAsset(nullptr));
    terrain->SetName("/terrain/meadow.terrain");
    GrassPixelShape shape(lift);
    ASSERT_TRUE(TerrainBuilder::Build(*terrain, {1.0f, 16, 1, 1}, shape, vec<int>()));
    if (grass) TerrainBuilder::AddGrassLayer(*terrain, "/grass/meadow.grass");
    if (detail) TerrainBuilder::AddDetailLayer(*terrain, "/detail/plates.detailmesh");
    terrain->SetLoadedFrom(1, 0);
    terrain->SetStreamDataLoaded(true, false);
    node = static_cast<TerrainNode*>(TerrainNode::s_type->CreateInstance(0));
    node->SetTerrainAssetName("/terrain/meadow.terrain");
    ASSERT_TRUE(node->IsAssetLoaded());
    for (int k = 0; k < 4; ++k) corners[k] = kGround + lift;
  }
  // The pipe's row: empty light buffers, the scene target cleared, then the
  // pass of the effect over the node's visible sectors.
  void DrawRow(REGrass& effect, int pass) {
    const float black[4] = {0, 0, 0, 0};
    for (int entry : {4, 5}) {
      gfx->RestoreRenderStates();
      gfx->GetPendingState().renderTargets[0] = master->GetTarget(entry).surface;
      gfx->MarkDirty();
      gfx->Clear(black, 1);
    }
    gfx->RestoreRenderStates();
    gfx->Clear(black, 7);
    const RenderView& view = master->GetView();
    effect.SetView({view.eye.GetVector(), view.viewDirection.GetVector(), view.frustum});
    vec<TerrainSector*> sectors;
    node->CollectVisibleSectors(view.frustum, sectors);
    ASSERT_EQ(1, sectors.Count());
    effect.Setup();
    effect.Begin(pass);
    effect.SetDirectionalLight(nullptr, 0);
    if (pass == RENDERPASS_DETAIL)
      node->RenderGrassSecondPass(&effect, sectors);
    else
      node->RenderGrass(&effect, sectors);
    effect.End();
  }
  // The box the vertices [first, first + count) of a grass-vertex buffer
  // cover on the screen, placed on the cell at (x, z).
  PixelBox ProjectedBox(VertexBuffer* buffer, int first, int count, float x, float z, bool mesh) {
    const GrassVertex* vertices = static_cast<const GrassVertex*>(buffer->Lock(GFX_LOCK_READ, 0, 0));
    PixelBox box;
    // At clock 0 the wind is (0.15 sin 0, 0.15 cos 0).
    for (int k = first; k < first + count; ++k) {
      const Vector p = PlaceByGrassRule(vertices[k], Vector(x, 0, z), corners, 1.0f, 0.0f, 0.15f, mesh);
      const std::pair<int, int> xy = PixelOf(p);
      box.Add(xy.first, xy.second);
    }
    buffer->Unlock();
    return box;
  }
  // Every pixel of the scene: lit ones inside the box (within a pixel) in
  // the expected colour, none outside; the box of the lit ones matches.
  PixelBox ExpectPicture(const PixelBox& expected, uint32_t texel) {
    const float colour[3] = {kAmbient * Channel(texel, 2) / 255.0f, kAmbient * Channel(texel, 1) / 255.0f,
                             kAmbient * Channel(texel, 0) / 255.0f};
    TextureBuffer* scene = master->GetTarget(2).texture;
    PixelBox lit;
    int count = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t pixel = Pixel(scene, x, y);
        if ((pixel & 0xFFFFFFu) == 0) continue;
        ++count;
        lit.Add(x, y);
        EXPECT_TRUE(expected.Contains(x, y, 1)) << x << "," << y << " lies outside the projected cell";
        EXPECT_TRUE(Near(pixel, colour, 3)) << x << "," << y;
      }
    EXPECT_GT(count, 20) << "too little drawn";
    // Thin corners seen edge-on may miss the last pixel centre.
    EXPECT_NEAR(expected.x0, lit.x0, 2);
    EXPECT_NEAR(expected.x1, lit.x1, 2);
    EXPECT_NEAR(expected.y0, lit.y0, 2);
    EXPECT_NEAR(expected.y1, lit.y1, 2);
    return lit;
  }

  static constexpr float kAmbient = 0.6f;
  std::unique_ptr<REDeferredGrass> grassEffect;
  std::unique_ptr<REDeferredDetail> detailEffect;
  GrassAsset* grass = nullptr;
  DetailMeshAsset* detail = nullptr;
  TerrainNode* node = nullptr;
  float corners[4] = {kGround, kGround, kGround, kGround};
  struct {
    int litBottom, expectedBottom;
  } flat = {0, 0};
};

constexpr float GrassPixelsTest::kAmbient;

TEST_F(GrassPixelsTest, EveryShaderTheEffectsAskForCompiles) {
  const std::vector<ShaderBuffer*> shaders =
      RequestedShaders({"GrassVS", "GrassDepthVS", "GrassPS", "DepthPS", "DeferredMainPS"});
  ExpectCompiled(shaders);
  for (ShaderBuffer* shader : shaders) {
    LogCapture log;
    shader->ReleaseDeviceShader();
    shader->CreateDeviceShader();
    EXPECT_TRUE(shader->GetDeviceVertexShader() || shader->GetDevicePixelShader())
        << shader->GetName().CStr() << log.Text();
  }
  EXPECT_GE(RequestedShaders({"GrassVS", "GrassDepthVS"}).size(), 4u);
}

// Blades of the near cell take the texture's colour x the ambient light
// where the rule puts them, the lifted cell 1 m higher; the far cell lies
// beyond the range and draws nothing.
TEST_F(GrassPixelsTest, BladesOfACellInRangeShowTheTextureWhereTheRulePutsThem) {
  for (float lift : {0.0f, 1.0f}) {
    SCOPED_TRACE(lift);
    MakeGrass();
    MakeTerrain(lift);
    DrawRow(*grassEffect, RENDERPASS_GRASS);
    // Cell (8, 10) of the grid is even: its blades are the second copy.
    const int density = grass->GetDensity();
    const PixelBox box = ProjectedBox(grass->GetBladeBuffer(), 6 * density, 6 * density, kNearX, kNearZ, false);
    ASSERT_FALSE(box.Empty());
    // On the flat ground the far cell's blades would reach above the near
    // cell's, where nothing may show.
    if (lift == 0.0f) {
      const PixelBox far = ProjectedBox(grass->GetBladeBuffer(), 6 * density, 6 * density, kNearX, kFarZ, false);
      ASSERT_LT(far.y0, box.y0 - 3);
    }
    const PixelBox lit = ExpectPicture(box, kBladeTexel);
    // The blades' feet move up by the projection of the lift.
    if (lift > 0.0f) {
      EXPECT_NEAR(flat.litBottom - lit.y1, flat.expectedBottom - box.y1, 1);
      EXPECT_GT(flat.expectedBottom - box.y1, 10);
    }
    flat = {lit.y1, box.y1};
    DeleteEntity(node);
    node = nullptr;
    textures->Manager().DeleteAllAssets();
    grass = nullptr;
  }
}

// A range of 0 gives the fade infinite slopes: the cell drawn straight
// through the effect then shows no blade (and no NaN colour either).
TEST_F(GrassPixelsTest, ARangeOfZeroDrawsNoBlade) {
  MakeGrass();
  MakeTerrain(0.0f);
  const TerrainRenderSector* sector = node->GetTerrainAsset()->GetRenderSector({0, 0, 0.0f});
  ASSERT_NE(nullptr, sector);
  // Cell (8, 10) of the 17-vertex rows.
  const int k = 10 * 17 + 8;
  TerrainVertex corners[4];
  for (int c = 0; c < 4; ++c) ASSERT_TRUE(sector->ReadVertex(k + (c & 1) + (c & 2 ? 17 : 0), true, &corners[c]));
  const int density = grass->GetDensity();
  for (float range : {5.0f, 0.0f}) {
    SCOPED_TRACE(range);
    grass->SetRange(range);
    gfx->RestoreRenderStates();
    const float black[4] = {0, 0, 0, 0};
    gfx->Clear(black, 7);
    grassEffect->Begin(RENDERPASS_GRASS);
    grassEffect->SetTransform(Matrix44::Identity());
    grassEffect->SetTerrain(node);
    grassEffect->SetGrassAsset(grass);
    grassEffect->SetCellConstants(corners[0], corners[1], corners[2], corners[3]);
    gfx->DrawPrimitives(grass->GetBladeBuffer(), GFX_TRIANGLE_LIST, 6 * density, 2 * density);
    grassEffect->End();
    int lit = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) lit += (Pixel(master->GetTarget(2).texture, x, y) & 0xFFFFFFu) != 0 ? 1 : 0;
    if (range > 0.0f) {
      EXPECT_GT(lit, 20);
    } else {
      EXPECT_EQ(0, lit);
    }
  }
}

TEST_F(GrassPixelsTest, ADetailMeshShowsItsModelsColourOnItsCell) {
  MakeDetail();
  MakeTerrain(0.0f);
  DrawRow(*detailEffect, RENDERPASS_DETAIL);
  // Cell (6, 10) is even: the second copy's vertices.
  const PixelBox box = ProjectedBox(detail->GetVertexBuffer(), 4, 4, kDetailX, kNearZ, true);
  ExpectPicture(box, kStoneTexel);
}

}  // namespace
