// The depth-information effect: what it asks of the device per instance and
// the linear depth it leaves in entry 3 on a 128 x 72 device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "kernel/rendering/rendereffect/redepth.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/pivotnode.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "tests/kernel/rendering/renderingfixture.h"
#include "tests/support/scriptkit.h"
#include "tests/support/textureassetkit.h"

namespace {

// Drives the depth effect over small hand-built meshes and checks it at two levels. One test reads
// the device's pending state after each draw, so it also runs where nothing can be rendered; the
// others skip without a GL context, and two of them read floats back from entry 3. The fixture
// owns meshes, instances and sheets: AddInstance hands them over, DrawAll sends them through the
// effect in the order they were added, and DepthTexel turns a stored pixel into a depth. The
// shaders must be compiled before the texture kit exists.
const int kDepthW = 128, kDepthH = 72;

// An axis-aligned quad facing -z at depth z, from (x0, y0) to (x1, y1).
void AddDepthQuad(MeshGeometry& g, int& v, int& i, float x0, float y0, float x1, float y1, float z) {
  const Vector4 normal(0, 0, -1, 0);
  // v and i run on across calls, so several quads can share one geometry. With base 4 the six
  // indices come out as 4, 6, 5, 4, 7, 6.
  const int base = v;
  g.SetVertex(v++, Vector4(x0, y0, z, 1), normal, 0, 1);
  g.SetVertex(v++, Vector4(x0, y1, z, 1), normal, 0, 0);
  g.SetVertex(v++, Vector4(x1, y1, z, 1), normal, 1, 0);
  g.SetVertex(v++, Vector4(x1, y0, z, 1), normal, 1, 1);
  // Counter-clockwise as the eye on -z sees it: the side the base cull mode keeps.
  const int order[6] = {0, 2, 1, 0, 3, 2};
  for (int k : order) g.SetIndex(i++, static_cast<uint16_t>(base + k));
}

// The caller owns the returned buffer; the tests pass it to AddInstance or put it in the fixture's
// meshes, which frees it.
MeshBuffer* MakeDepthQuadMesh(float x0, float y0, float x1, float y1, float z) {
  MeshGeometry g(MeshGeometry::kTriangleList, false, false, false, false, false);
  int v = 0, i = 0;
  AddDepthQuad(g, v, i, x0, y0, x1, y1, z);
  return new MeshBuffer(0, g, 0);
}

// A cube of side 2 around (cx, cy, cz): its six faces, each facing outwards.
MeshBuffer* MakeDepthBoxMesh(float cx, float cy, float cz) {
  MeshGeometry g(MeshGeometry::kTriangleList, false, false, false, false, false);
  int v = 0, i = 0;
  // A zero normal is enough here, since the tests that draw the box read back depth and nothing
  // else.
  const Vector4 n(0, 0, 0, 0);
  const Vector corners[8] = {{cx - 1, cy - 1, cz - 1}, {cx + 1, cy - 1, cz - 1}, {cx + 1, cy + 1, cz - 1},
                             {cx - 1, cy + 1, cz - 1}, {cx - 1, cy - 1, cz + 1}, {cx + 1, cy - 1, cz + 1},
                             {cx + 1, cy + 1, cz + 1}, {cx - 1, cy + 1, cz + 1}};
  // Each face counter-clockwise seen from outside.
  const int faces[6][4] = {{0, 3, 2, 1}, {5, 6, 7, 4}, {4, 7, 3, 0}, {1, 2, 6, 5}, {3, 7, 6, 2}, {4, 0, 1, 5}};
  // Faces do not share corners: each writes four vertices of its own, 24 in all with 36 indices,
  // so every face can carry a full set of texture coordinates.
  for (const int* face : faces) {
    const int base = v;
    for (int k = 0; k < 4; ++k) g.SetVertex(v++, Vector4(corners[face[k]], 1), n, (k == 1 || k == 2) ? 1.f : 0.f, k >= 2 ? 1.f : 0.f);
    const int order[6] = {0, 2, 1, 0, 3, 2};
    for (int k : order) g.SetIndex(i++, static_cast<uint16_t>(base + k));
  }
  return new MeshBuffer(0, g, 0);
}

// The pixel's 32 bits are the float itself, not a packed colour. memcpy reinterprets them without
// breaking the aliasing rules, where a cast to float would convert the integer's value.
float DepthTexel(TextureBuffer* texture, int x, int y) {
  const uint32_t bits = texture->GetTopLevelSurface()->GetPixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

class REDepthTest : public RenderingTest {
protected:
  // The order matters: the device comes before the master and effect that use it, and the script
  // kit comes first because it must outlive them all.
  void SetUp() override {
    RenderingTest::SetUp();
    scripts.reset(new ScriptKit());
    CreateDevice(kDepthW, kDepthH);
    master = CreateMasterRA(SHADOWMODE_MAPS, false);
    effect.reset(new REDepth());
    // Before the texture kit, which points the folders at its own project.
    if (Draws()) CompileShaders();
    // The kit brings up the sheet types and the textures with alpha.
    textures.reset(new TextureAssetKit());
    // The eye at the origin looking along +z.
    RenderView& view = master->GetView();
    view.SetView(Matrix44::Identity());
    view.SetProjection(MatrixPerspectiveFovLH(60.0f, 0.5f, 100.0f, static_cast<float>(kDepthW) / kDepthH));
  }
  // Instances go before the meshes they point to, and the sheets are deleted while the texture kit
  // and script kit are still up.
  void TearDown() override {
    instances.clear();
    meshes.clear();
    for (TextureSheet* sheet : sheets) DeleteEntity(sheet);
    effect.reset();
    textures.reset();
    RenderingTest::TearDown();
    scripts.reset();
  }
  TextureSheet* MakeSheet() {
    sheets.push_back(CastToTextureSheet(TextureSheet::s_type->CreateInstance(0)));
    return sheets.back();
  }
  // Takes ownership of the mesh but not of the sheet. The returned pointer stays valid until
  // TearDown, as the vector holds unique_ptrs and may grow freely.
  RenderInstance* AddInstance(MeshBuffer* mesh, Entity* sheet, int kind = RENDERINSTANCE_MESH) {
    meshes.emplace_back(mesh);
    if (kind == RENDERINSTANCE_SKINNED_HW)
      instances.emplace_back(new SkinnedRIHW(mesh, &palette, 1, 0, 0));
    else
      instances.emplace_back(new RenderInstance());
    RenderInstance* instance = instances.back().get();
    instance->kind = kind;
    instance->mesh = mesh;
    instance->sheet = sheet;
    return instance;
  }
  // Runs a complete pass. The tests count on Setup to drop the depths of an earlier pass, while
  // Begin alone keeps them: the threshold test calls this twice and expects a farther depth the
  // second time.
  void DrawAll() {
    std::vector<RenderRecord> records;
    for (auto& instance : instances) records.push_back({nullptr, instance.get(), 1.0f, 0.0f, 0, 0});
    effect->Setup();
    effect->Begin(0);
    effect->RenderRecords(records.data(), records.data() + records.size());
    effect->End();
  }
  TextureBuffer* DepthInfo() const { return master->GetTarget(3).texture; }

  std::unique_ptr<ScriptKit> scripts;
  std::unique_ptr<TextureAssetKit> textures;
  MasterRA* master = nullptr;
  std::unique_ptr<REDepth> effect;
  std::vector<TextureSheet*> sheets;
  // Skinned instances are given this vector's address, so it has to live as long as they do; it
  // stays empty.
  vec<Matrix44> palette;
  std::vector<std::unique_ptr<MeshBuffer>> meshes;
  std::vector<std::unique_ptr<RenderInstance>> instances;
};

// Draws sheet a, sheet a skinned, then the two-sided b, and records what each draw wrote to the
// pending state.
TEST_F(REDepthTest, ConsecutiveInstancesOfOneSheetSwitchOnlyTheVertexShader) {
  TextureSheet* a = MakeSheet();
  TextureSheet* b = MakeSheet();
  b->MutableValues().twoSided = 1;
  AddInstance(MakeDepthQuadMesh(-1, -1, 1, 1, 5), a);
  AddInstance(MakeDepthQuadMesh(-1, -1, 1, 1, 5), a, RENDERINSTANCE_SKINNED_HW);
  AddInstance(MakeDepthQuadMesh(-1, -1, 1, 1, 5), b);
  GfxRenderState& state = gfx->GetPendingState();
  effect->Begin(0);
  EXPECT_EQ(master->GetTarget(3).surface, state.renderTargets[0]);
  struct Step {
    ShaderBuffer* vertexShader;
    bool pixelShaderSet;
    int cullMode;
  };
  std::vector<Step> steps;
  for (auto& instance : instances) {
    // Plants a null pixel shader and cull mode 9 before each draw, so a value the effect leaves
    // alone can be told from one it sets.
    state.pixelShader = nullptr;
    state.SetCullMode(9);
    effect->RenderPointer(instance.get());
    // The cull mode sits in bits 4 to 7 of wordA, so the planted 9 fits and reads back unchanged.
    steps.push_back({state.vertexShader, state.pixelShader != nullptr, static_cast<int>((state.wordA >> 4) & 0xF)});
  }
  const int baseCull = static_cast<int>((gfx->GetStateStack()[0].wordA >> 4) & 0xF);
  ShaderBuffer* depthVS = gfx->GetShader(SHADER_VERTEX, "DepthVS", nullptr, "");
  ShaderBuffer* skinnedVS = gfx->GetShader(SHADER_VERTEX, "DepthVS", {"SKIN"}, "");
  ShaderBuffer* depthPS = gfx->GetShader(SHADER_PIXEL, "DepthPS", nullptr, "");
  EXPECT_EQ(depthVS, steps[0].vertexShader);
  EXPECT_TRUE(steps[0].pixelShaderSet);
  EXPECT_EQ(baseCull, steps[0].cullMode);
  // The same sheet again: a vertex shader of its kind, nothing else touched.
  EXPECT_EQ(skinnedVS, steps[1].vertexShader);
  EXPECT_FALSE(steps[1].pixelShaderSet);
  EXPECT_EQ(9, steps[1].cullMode);
  // A new, two-sided sheet.
  EXPECT_EQ(depthVS, steps[2].vertexShader);
  // The loop clears the pixel shader before a draw, not after, so the state still holds what the
  // third draw set.
  EXPECT_EQ(depthPS, state.pixelShader);
  EXPECT_EQ(1, steps[2].cullMode);
  // Begin forgets the last sheet.
  effect->Begin(0);
  // Instance 2 carries the sheet drawn last. Had Begin kept that sheet, this draw would count as a
  // repeat and leave the shader null.
  state.pixelShader = nullptr;
  effect->RenderPointer(instances[2].get());
  EXPECT_EQ(depthPS, state.pixelShader);
}

TEST_F(REDepthTest, EveryVariantCompiles) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  int depthShaders = 0;
  for (ShaderBuffer* shader : gfx->GetShaders()) {
    const bool vs = shader == gfx->GetShader(SHADER_VERTEX, "DepthVS", nullptr, "") ||
                    shader == gfx->GetShader(SHADER_VERTEX, "DepthVS", {"SKIN"}, "") ||
                    shader == gfx->GetShader(SHADER_VERTEX, "DepthVS", {"HARD_ALPHA"}, "") ||
                    shader == gfx->GetShader(SHADER_VERTEX, "DepthVS", {"HARD_ALPHA", "SKIN"}, "");
    const bool ps = shader == gfx->GetShader(SHADER_PIXEL, "DepthPS", nullptr, "") ||
                    shader == gfx->GetShader(SHADER_PIXEL, "DepthPS", {"HARD_ALPHA"}, "");
    if (!vs && !ps) continue;
    ++depthShaders;
    EXPECT_GT(shader->GetCode().Count(), 0);
  }
  // Four vertex variants (plain, SKIN, HARD_ALPHA and both) plus two pixel variants. A variant
  // missing from the device's list lowers the count, even if the others have code.
  EXPECT_EQ(6, depthShaders);
}

TEST_F(REDepthTest, DepthInfoHoldsTheLinearDepthOfTheNearestSurface) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  TextureSheet* sheet = MakeSheet();
  // A wall at depth 5 across the left two thirds of the view, the box's
  // front face at depth 3 in the middle.
  AddInstance(MakeDepthQuadMesh(-20, -20, 2, 20, 5), sheet);
  AddInstance(MakeDepthBoxMesh(0, 0, 4), sheet);
  DrawAll();
  // Projects with the matrix the view holds, so probes are given as points in space. Rows run
  // downwards, hence the flipped y: (0, 0, 3) lands on pixel (64, 36).
  const Matrix44& vp = master->GetView().viewProjection;
  // The pixel a view-space point lands on.
  auto pixelOf = [&](const Vector& p) {
    const Vector4 clip = vp.Transform(Vector4(p, 1.0f));
    const int x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * kDepthW);
    const int y = static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * kDepthH);
    return std::make_pair(x, y);
  };
  struct Probe {
    Vector at;  // a point on the surface expected to be nearest there
    float depth;
  } probes[] = {{Vector(0, 0, 3), 3.0f},      {Vector(0.8f, -0.8f, 3), 3.0f}, {Vector(-3, 1, 5), 5.0f},
                {Vector(-1.5f, -2, 5), 5.0f}, {Vector(4, 0, 8), REDepth::kEmptyDepth}};
  // The probes follow from x/z and y/z. The box's front reaches 1/3 and the wall's right edge 2/5
  // = 0.4, so (-1.5, -2, 5) passes below the box at 0.4 and hits the wall, while (4, 0, 8) at 0.5
  // misses both. The tolerance scales with the depth.
  for (const Probe& probe : probes) {
    const auto pixel = pixelOf(probe.at);
    const float actual = DepthTexel(DepthInfo(), pixel.first, pixel.second);
    EXPECT_NEAR(probe.depth, actual, probe.depth * 1e-4f) << pixel.first << "," << pixel.second;
  }
  // A draw behind the box is rejected by the depth buffer where the box
  // covers, and lands where nothing was.
  effect->Begin(0);
  // Drawn without Setup, so the earlier depths still stand. At z = 7 the quad spans x/z from about
  // -0.21 to 0.86: it passes behind the box in the middle and comes out past the wall's edge at
  // 4/7, where the target was still empty.
  MeshBuffer* behind = MakeDepthQuadMesh(-1.5f, -1.5f, 6, 1.5f, 7);
  meshes.emplace_back(behind);
  RenderInstance far;
  far.kind = RENDERINSTANCE_MESH;
  far.mesh = behind;
  far.sheet = sheet;
  effect->RenderPointer(&far);
  effect->End();
  const auto middle = pixelOf(Vector(0, 0, 3));
  EXPECT_NEAR(3.0f, DepthTexel(DepthInfo(), middle.first, middle.second), 3e-4f);
  const auto right = pixelOf(Vector(4, 0, 7));
  EXPECT_NEAR(7.0f, DepthTexel(DepthInfo(), right.first, right.second), 7e-4f);
}

TEST_F(REDepthTest, HardAlphaTexelsUnderTheThresholdShowWhatIsBehind) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  TextureAssetRecipe recipe;
  recipe.path = "/textures/cutout.bmp";
  recipe.alpha = true;  // every colour texel has alpha 128
  recipe.sheetIds = {7};
  Texture* texture = textures->Load(recipe);
  ASSERT_NE(nullptr, texture);
  // This sheet comes with the loaded texture and is not in sheets, so TearDown does not delete it
  // itself.
  TextureSheet* cutout = TextureAssetKit::FindSheet(texture, 7);
  ASSERT_NE(nullptr, cutout);
  // Without alpha in the diffuse texture both thresholds would give the same picture, and the
  // cases below would prove nothing.
  ASSERT_TRUE(cutout->GetTextureBuffer(MAPSLOT_DIFFUSE) && cutout->GetTextureBuffer(MAPSLOT_DIFFUSE)->HasAlpha());
  TextureSheet* wall = MakeSheet();
  AddInstance(MakeDepthQuadMesh(-20, -20, 20, 20, 5), wall);
  RenderInstance* box = AddInstance(MakeDepthBoxMesh(0, 0, 4), cutout);
  box->flags |= RenderInstance::kFlagColorTextureBit0;
  struct Case {
    int threshold;
    float depth;
  } cases[] = {{100, 3.0f}, {200, 5.0f}};
  // Texel alpha is 128. Threshold 100 lies under it, so the box's front stays at 3; threshold 200
  // lies over it, so the box's texels drop out and the wall at 5 shows through. The centre pixel
  // looks straight at both.
  for (const Case& c : cases) {
    cutout->MutableValues().alphaThreshold = static_cast<uint8_t>(c.threshold);
    DrawAll();
    EXPECT_NEAR(c.depth, DepthTexel(DepthInfo(), kDepthW / 2, kDepthH / 2), c.depth * 1e-4f) << c.threshold;
  }
}

}  // namespace
