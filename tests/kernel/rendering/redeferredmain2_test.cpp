// The combined deferred material effect: its 26 shader slots, the shader
// each sheet draws with by quality, pass, reflection option, distance and
// extra maps, and the constants it hands the device.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/rendering/rendereffect/redeferredmain2.h"
#include "kernel/scenegraph/light.h"
#include "kernel/script/entity/entity.h"
#include "tests/kernel/rendering/cubemapnodekit.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

// Runs the combined material effect on the fixture's device and reads back what it chose: the
// shaders and textures in the pending state, the constant registers, and the textures bound at
// recorded draws. Sheets carry the inputs, while the shared options and effects values act as
// global settings that a test changes before it draws. DrawWith takes one record through Setup,
// Begin, RenderRecords and End; tests that must look between those steps, or keep a pass open
// across sheets, call them by hand. Poisoned registers tell a constant that was sent again from
// one that merely kept its value.
class Main2Test : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    // The effect is built before the compile step so that the shaders it requests are compiled
    // with the rest; the slot test expects code in them without any further call.
    effect.reset(new REDeferredMain2());
    CompileAndLoadTextures();
    cubes.reset(new CubeMapNodeKit(*textures));
  }
  void TearDown() override {
    // Effect and cube maps go before the base fixture tears down the device and texture objects
    // they were built on.
    effect.reset();
    cubes.reset();
    DeferredEffectTest::TearDown();
  }
  // One record of the sheet through a pass; the pixel shader it drew with.
  ShaderBuffer* DrawWith(TextureSheet* sheet, int pass, float distance = 0.0f) {
    RenderInstance* instance = MakeInstance(MakeWallMesh(-1, -1, 1, 1, 5), sheet);
    // The distance travels in the record, not in the instance; wet sheets pick their near or far
    // shader by it.
    const RenderRecord record = RecordOf(instance, distance);
    effect->Setup();
    effect->Begin(pass);
    effect->RenderRecords(&record, &record + 1);
    // Read before End, so the answer does not depend on what End does to the pending state.
    ShaderBuffer* shader = gfx->GetPendingState().pixelShader;
    effect->End();
    return shader;
  }
  ShaderBuffer* Slot(int slot) const { return effect->GetSlot(slot); }

  std::unique_ptr<REDeferredMain2> effect;
  std::unique_ptr<CubeMapNodeKit> cubes;
};

TEST_F(Main2Test, TwentySixSlotsInRequestOrder) {
  // The position in this table is the slot number: 0 to 5 are vertex shaders, 6 and 7 pixel, 8 to
  // 13 vertex, 14 to 25 pixel. Inserting a row shifts the expectation for all slots after it.
  struct Request {
    int kind;
    std::initializer_list<const char*> defines;
  } requests[REDeferredMain2::SLOT_COUNT] = {
      {SHADER_VERTEX, {}}, {SHADER_VERTEX, {"VERTEX_COLORS"}}, {SHADER_VERTEX, {"SKIN"}},
      {SHADER_VERTEX, {"SKIN", "VERTEX_COLORS"}}, {SHADER_VERTEX, {"TERRAIN"}}, {SHADER_VERTEX, {"TERRAIN", "VERTEX_COLORS"}},
      {SHADER_PIXEL, {}}, {SHADER_PIXEL, {"TWO_SIDED", "ALL_ADDITIONAL_FEATURES"}},
      {SHADER_VERTEX, {"TANGENTSPACE"}}, {SHADER_VERTEX, {"TANGENTSPACE", "VERTEX_COLORS"}},
      {SHADER_VERTEX, {"TANGENTSPACE", "SKIN"}}, {SHADER_VERTEX, {"TANGENTSPACE", "SKIN", "VERTEX_COLORS"}},
      {SHADER_VERTEX, {"TANGENTSPACE", "TERRAIN"}}, {SHADER_VERTEX, {"TANGENTSPACE", "TERRAIN", "VERTEX_COLORS"}},
      {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR"}},
      {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "TWO_SIDED", "ALL_ADDITIONAL_FEATURES"}},
      {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "CUBEMAP_REFLECTION"}},
      {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "CUBEMAP_REFLECTION", "TWO_SIDED", "ALL_ADDITIONAL_FEATURES"}},
      {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "WET_SURFACE"}},
      {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "WET_SURFACE_LOD"}},
      {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "WET_SURFACE", "PLANAR_REFLECTION"}},
      {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "WET_SURFACE_LOD", "PLANAR_REFLECTION"}},
      {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "WET_SURFACE", "CUBEMAP_REFLECTION"}},
      {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "WET_SURFACE_LOD", "CUBEMAP_REFLECTION"}},
      {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "FALLOFF"}},
      {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "FALLOFF", "CUBEMAP_REFLECTION", "TWO_SIDED", "ALL_ADDITIONAL_FEATURES"}}};
  std::vector<ShaderBuffer*> requested;
  // The device also lists shaders requested by others, so the list is filtered by the two names;
  // the order of the requests is kept.
  for (ShaderBuffer* shader : gfx->GetShaders()) {
    const std::string name = shader->GetName().CStr();
    if (name == "DeferredMain2VS" || name == "DeferredMain2PS") requested.push_back(shader);
  }
  // An assertion, because the loop below indexes this list up to SLOT_COUNT.
  ASSERT_EQ(26u, requested.size());
  for (int s = 0; s < REDeferredMain2::SLOT_COUNT; ++s) {
    const Request& r = requests[s];
    const bool vertex = r.kind == SHADER_VERTEX;
    // Asking again with the same kind, name, defines and profile must give back the object already
    // listed, so comparing pointers checks the whole request. A differing define would yield
    // another shader and fail here.
    EXPECT_EQ(gfx->GetShader(r.kind, vertex ? "DeferredMain2VS" : "DeferredMain2PS", r.defines, vertex ? "vs_3_0" : "ps_3_0"),
              requested[static_cast<size_t>(s)])
        << s;
    EXPECT_EQ(requested[static_cast<size_t>(s)], Slot(s)) << s;
    // Without a device that can draw there is no compiled code to look for, so just the requests
    // are checked.
    if (Draws()) {
      EXPECT_GT(Slot(s)->GetCode().Count(), 0) << Slot(s)->GetKey().CStr();
    }
  }
}

TEST_F(Main2Test, PixelShaderBySheetQualityPassAndOption) {
  TextureSheet* standard = MakeSheet();
  TextureSheet* glowing = MakeSheet();
  // Self-illumination alone, with no additional map, is enough to move the sheet to the EXTRA
  // variants.
  glowing->MutableValues().selfIlluminance = 0.5f;
  TextureSheet* plane = MakeSheet();
  plane->MutableValues().reflectionType = 1;
  TextureSheet* wet = MakeSheet();
  wet->SetRenderType(11);
  TextureSheet* falloff = MakeSheet();
  falloff->SetRenderType(10);
  TextureSheet* falloffCube = MakeSheet();
  falloffCube->SetRenderType(10);
  // Fall-off has no cube variant without the extras, so this sheet must land in PS_FALLOFF_EXTRA
  // although it has no other extra feature set.
  falloffCube->MutableValues().reflectionType = 2;
  TextureSheet* wetPlane = MakeSheet();
  wetPlane->SetRenderType(11);
  wetPlane->MutableValues().reflectionType = 1;
  using S = REDeferredMain2;
  // Quality 0 and passes 24 to 26 override the render type: a wet sheet draws PS_SIMPLE in both.
  // Otherwise the render type chooses the family and the reflection option (0 none, 1 planar, 2
  // cube) the variant. The wet limit is inclusive: 10 is near, 10.001 far.
  struct Case {
    const char* what;
    TextureSheet* sheet;
    int quality, reflections, pass;
    float distance;
    int slot;
  } cases[] = {
      {"standard", standard, 2, 1, 5, 0, S::PS_STANDARD},
      {"self-illuminated counts as extra", glowing, 2, 1, 5, 0, S::PS_STANDARD_EXTRA},
      {"LOW standard", standard, 0, 1, 5, 0, S::PS_SIMPLE},
      {"LOW extra", glowing, 0, 1, 5, 0, S::PS_SIMPLE_EXTRA},
      {"LOW wet", wet, 0, 1, 10, 0, S::PS_SIMPLE},
      {"LOW fall-off", falloff, 0, 1, 5, 0, S::PS_SIMPLE},
      {"pass 24 is simple", standard, 2, 1, 24, 0, S::PS_SIMPLE},
      {"pass 25 is simple", glowing, 2, 1, 25, 0, S::PS_SIMPLE_EXTRA},
      {"pass 26 is simple", wet, 2, 1, 26, 0, S::PS_SIMPLE},
      {"plane under PLANAR", plane, 2, 1, 5, 0, S::PS_STANDARD},
      {"plane under CUBE is a cube", plane, 2, 2, 5, 0, S::PS_CUBE},
      {"plane under NONE", plane, 2, 0, 5, 0, S::PS_STANDARD},
      {"wet at 10 is near", wet, 2, 1, 10, 10.0f, S::PS_WET},
      {"wet at 10.001 is far", wet, 2, 1, 10, 10.001f, S::PS_WET_FAR},
      {"wet planar near", wetPlane, 2, 1, 10, 3.0f, S::PS_WET_PLANAR},
      {"wet planar under CUBE far", wetPlane, 2, 2, 10, 30.0f, S::PS_WET_CUBE_FAR},
      {"wet planar under NONE", wetPlane, 2, 0, 10, 30.0f, S::PS_WET_FAR},
      {"fall-off", falloff, 2, 1, 5, 0, S::PS_FALLOFF},
      {"fall-off with a cube is extra", falloffCube, 2, 1, 5, 0, S::PS_FALLOFF_EXTRA},
  };
  for (const Case& c : cases) {
    // Options are set before DrawWith, which runs Setup and Begin afresh, so no case inherits the
    // choice of the one before.
    options.shaderQuality = c.quality;
    options.reflections = c.reflections;
    EXPECT_EQ(Slot(c.slot), DrawWith(c.sheet, c.pass, c.distance)) << c.what;
  }
}

TEST_F(Main2Test, ReflectionBindingFollowsTheOption) {
  TextureSheet* plane = MakeSheet();
  plane->MutableValues().reflectionType = 1;
  plane->MutableValues().reflectionLightFactor = 0.25f;
  // A reference to the live pending state, so it shows the result of each later draw without being
  // fetched again.
  GfxRenderState& state = gfx->GetPendingState();
  // CUBE: the nearest cube map, looked up at the instance's position, and
  // its light factor.
  TextureBuffer* cube = cubes->AddWithNeighbours(Vector(0, 0, 0));
  ASSERT_NE(nullptr, cube);
  options.reflections = 2;
  DrawWith(plane, RENDERPASS_OPAQUE);
  EXPECT_EQ(cube, state.samplers[3].texture);
  // The sheet's light factor goes out with a cube map; the planar case below sends 0 for the same
  // sheet.
  EXPECT_FLOAT_EQ(0.25f, PixelConstant(12)[0]);
  // PLANAR: the planar reflection target, factor 0.
  options.reflections = 1;
  DrawWith(plane, RENDERPASS_OPAQUE);
  EXPECT_EQ(master->GetTarget(9).texture, state.samplers[3].texture);
  EXPECT_FLOAT_EQ(0.0f, PixelConstant(12)[0]);
  // NONE binds nothing.
  options.reflections = 0;
  // Cleared by hand, since the planar draw above left its target here and a draw that binds
  // nothing would leave that in place.
  state.samplers[3].texture = nullptr;
  DrawWith(plane, RENDERPASS_OPAQUE);
  EXPECT_EQ(nullptr, state.samplers[3].texture);
}

TEST_F(Main2Test, CubeSheetsAreBoundAgainForEveryInstance) {
  TextureSheet* chrome = MakeSheet();
  chrome->MutableValues().reflectionType = 2;
  TextureSheet* matte = MakeSheet();
  // One cube map at each chrome instance's place.
  std::vector<RenderRecord> records;
  std::vector<const void*> ownCubes;
  for (int k = 0; k < 3; ++k) {
    RenderInstance* instance = MakeInstance(MakeWallMesh(-1, -1, 1, 1, 5), chrome);
    // The fixture adds one transform per instance, so index k is the instance just made. The
    // instances stand one unit apart, each exactly on its own cube map, which makes the nearest
    // one unambiguous.
    transforms[static_cast<size_t>(k)]->world.MakeTranslation(static_cast<float>(k), 0, 0);
    records.push_back(RecordOf(instance));
    TextureBuffer* cube = cubes->Add(Vector(static_cast<float>(k), 0, 0));
    ASSERT_NE(nullptr, cube);
    ownCubes.push_back(cube->GetDeviceTexture());
  }
  // Two instances share this sheet; they are records 3 and 4 and serve the check for repeated
  // sheets.
  for (int k = 0; k < 2; ++k) records.push_back(RecordOf(MakeInstance(MakeWallMesh(-1, -1, 1, 1, 5), matte)));
  effect->Setup();
  effect->Begin(RENDERPASS_OPAQUE);
  PoisonPixel(2);
  effect->RenderRecords(records.data(), records.data() + 3);
  // The three chrome records share one sheet. If a repeated sheet were skipped as it is for
  // ordinary ones, the first cube map would show at all three draws.
  const std::vector<const void*> bound = TexturesAtDraws(3);
  ASSERT_LE(3u, bound.size());
  // The recorded list may hold earlier draws, so the last three entries are compared.
  EXPECT_EQ(ownCubes, std::vector<const void*>(bound.end() - 3, bound.end()));
  // A repeated ordinary sheet is bound once.
  effect->RenderRecord(records[3]);
  // Poisoned after the first matte draw has made the sheet current; a second draw that sent the
  // material again would overwrite the mark.
  PoisonPixel(2);
  effect->RenderRecord(records[4]);
  EXPECT_TRUE(IsPoisonedPixel(2));
  // Begin forgets the current sheet.
  effect->End();
  effect->Begin(RENDERPASS_OPAQUE);
  effect->RenderRecord(records[4]);
  EXPECT_FALSE(IsPoisonedPixel(2));
  // Checking the value as well shows that the sheet's constant arrived, not just that the mark is
  // gone.
  EXPECT_FLOAT_EQ(250.0f, PixelConstant(2)[2]);
}

TEST_F(Main2Test, SetupAndBeginConstants) {
  const float ambient[4] = {0.1f, 0.2f, 0.3f, 1.0f};
  gfx->SetAmbientColour(ambient);
  master->GetView().eye = Vector4(4, 5, 6, 1);
  effect->Setup();
  EXPECT_FLOAT_EQ(10.0f, VertexConstant(35)[0]);
  EXPECT_FLOAT_EQ(0.5f, VertexConstant(35)[1]);
  EXPECT_FLOAT_EQ(0.2f, PixelConstant(0)[1]);
  EXPECT_FLOAT_EQ(3.4028235e38f, VertexConstant(36)[0]);  // no fog
  EXPECT_EQ(2, gfx->GetPendingState().GetDepthMode());
  // Begin is called for one pass after another without a new Setup, so each pass must set its own
  // mirror sign and blending instead of relying on the last one.
  for (int pass : {2, 3, 4, 5, 7, 10, 24, 25, 26}) {
    effect->Begin(pass);
    // In passes 24 and 25 the fourth component of pixel register 7, beside the eye position, is -1
    // instead of 1.
    const bool mirrored = pass == 24 || pass == 25;
    EXPECT_FLOAT_EQ(mirrored ? -1.0f : 1.0f, PixelConstant(7)[3]) << pass;
    EXPECT_FLOAT_EQ(5.0f, PixelConstant(7)[1]);
    EXPECT_FLOAT_EQ(1.0f, VertexConstant(11)[0]);
    const bool blended = pass == 3 || pass == 4 || pass == 7 || pass == 25;
    // Bit 8 of wordB is the alpha blend switch. Pass 25 is both mirrored and blended, pass 24 is
    // mirrored but opaque.
    EXPECT_EQ(blended ? 1u : 0u, (gfx->GetPendingState().wordB >> 8) & 1u) << pass;
  }
  const GfxRenderState& state = gfx->GetPendingState();
  EXPECT_EQ(master->GetTarget(4).texture, state.samplers[8].texture);
  EXPECT_EQ(master->GetTarget(5).texture, state.samplers[9].texture);
}

TEST_F(Main2Test, VertexShaderByPassSkinAndColours) {
  using S = REDeferredMain2;
  // Passes 2 and 3 take the terrain shaders. The tangent variants need quality above 0 here and a
  // pass other than 24: the skinned mesh at quality 2 draws VS_TANGENT_SKIN in pass 5 but VS_SKIN
  // in pass 24.
  struct Case {
    int pass, quality;
    bool skinned;
    int slot;
  } cases[] = {{5, 2, false, S::VS_TANGENT}, {5, 2, true, S::VS_TANGENT_SKIN}, {5, 0, false, S::VS_PLAIN},
               {5, 0, true, S::VS_SKIN},     {24, 2, true, S::VS_SKIN},        {2, 2, false, S::VS_TANGENT_TERRAIN},
               {3, 0, false, S::VS_TERRAIN}};
  TextureSheet* sheet = MakeSheet();
  // Declared outside the loop because the skinned instances are given its address and it must
  // outlive their draws.
  vec<Matrix44> palette;
  palette.PushBack(Matrix44::Identity());
  for (const Case& c : cases) {
    options.shaderQuality = c.quality;
    MeshBuffer* mesh = MakeWallMesh(-1, -1, 1, 1, 5);
    meshes.emplace_back(mesh);
    RenderInstance* instance = nullptr;
    if (c.skinned) {
      instances.emplace_back(new SkinnedRIHW(mesh, &palette, 1, 0, 0));
      instance = instances.back().get();
      // MakeInstance would assign the sheet; an instance built by hand needs it set before its
      // record is taken.
      instance->sheet = sheet;
    } else {
      instance = MakeInstance(MakeWallMesh(-1, -1, 1, 1, 5), sheet);
    }
    const RenderRecord record = RecordOf(instance);
    effect->Setup();
    effect->Begin(c.pass);
    effect->RenderRecord(record);
    EXPECT_EQ(Slot(c.slot), gfx->GetPendingState().vertexShader) << c.pass << " " << c.skinned;
  }
  // The terrain draw: layer index in vertex register 10.
  effect->SetLayer(51);
  // The layer index is sent as a fraction of 255: 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(0.2f, VertexConstant(10)[0]);
}

TEST_F(Main2Test, UvOffsetsAreZeroedOnceAfterAScrollingSheet) {
  TextureSheet* scrolling = MakeSheet();
  scrolling->MutableValues().uvAdvanced = 1;
  scrolling->MutableValues().uvOffset[0] = 0.5f;
  TextureSheet* still = MakeSheet();
  // A second still sheet is needed: setting the same one twice could skip the register just
  // because the sheet was already current.
  TextureSheet* stillToo = MakeSheet();
  effect->Setup();
  effect->Begin(RENDERPASS_OPAQUE);
  effect->SetMaterial(scrolling);
  EXPECT_FLOAT_EQ(0.5f, VertexConstant(9)[0]);
  effect->SetMaterial(still);
  EXPECT_FLOAT_EQ(0.0f, VertexConstant(9)[0]);
  // The register already holds zero, so comparing values could not show a second write; the poison
  // does.
  PoisonVertex(9);
  effect->SetMaterial(stillToo);
  EXPECT_TRUE(IsPoisonedVertex(9));
}

// A pass begins without a material: a sheet the last pass drew with, gone
// since with its node, is not read (its alpha threshold does not reach the
// pass's alpha reference).
TEST_F(Main2Test, APassBeginsWithoutTheLastPasssSheet) {
  // Created directly instead of through MakeSheet because the test deletes it itself.
  TextureSheet* gone = CastToTextureSheet(TextureSheet::s_type->CreateInstance(0));
  ASSERT_NE(nullptr, gone);
  gone->MutableValues().alphaThreshold = 201;
  DrawWith(gone, RENDERPASS_OPAQUE);
  // The effect still points at the sheet after End, which is the situation the next Begin has to
  // clear up.
  ASSERT_EQ(gone, effect->GetSheet());
  DeleteEntity(gone);
  effect->Setup();
  effect->Begin(RENDERPASS_OPAQUE);
  EXPECT_EQ(nullptr, effect->GetSheet());
  GfxRenderState& state = gfx->GetPendingState();
  // SetAlphaRef returns the previous value, so the reference is read by swapping in 0 and then
  // putting the old value back.
  const int reference = state.SetAlphaRef(0);
  state.SetAlphaRef(reference);
  EXPECT_NE(201, reference);
  effect->End();
}

TEST_F(Main2Test, WetAndFalloffInputs) {
  TextureSheet* wet = MakeSheet();
  wet->SetRenderType(11);
  TextureSheet* falloffCube = MakeSheet();
  falloffCube->SetRenderType(10);
  falloffCube->MutableValues().reflectionType = 2;
  const float colour[4] = {0.1f, 0.2f, 0.3f, 1.0f};
  falloffCube->SetFallOffColor(colour);
  // With the effect active, x is the reciprocal of the tile scale: 4 gives 0.25. A scale of 0
  // gives 0 instead of a division by zero, and an inactive effect gives 1 whatever the scale.
  struct Case {
    bool active;
    float tileScale;
    float x, y;
  } cases[] = {{false, 4.0f, 1.0f, 25.0f}, {true, 4.0f, 0.25f, 25.0f}, {true, 0.0f, 0.0f, 25.0f}};
  for (const Case& c : cases) {
    effects.active = c.active;
    effects.values.waterTileScale = c.tileScale;
    // Prepare runs after the effect values change and before the draw, so that the master works
    // from this case's values.
    master->Prepare();
    DrawWith(wet, RENDERPASS_WET_SURFACES);
    EXPECT_FLOAT_EQ(c.x, PixelConstant(13)[0]) << c.active << " " << c.tileScale;
    EXPECT_FLOAT_EQ(c.y, PixelConstant(13)[1]);
    EXPECT_FLOAT_EQ(wet->Values().fresnelPower, PixelConstant(13)[2]);
    EXPECT_EQ(master->GetTarget(18).texture, gfx->GetPendingState().samplers[5].texture);
  }
  // No particular value is expected in register 15, only that something was written to it.
  PoisonPixel(15);
  DrawWith(falloffCube, RENDERPASS_OPAQUE);
  EXPECT_FALSE(IsPoisonedPixel(15));  // the additional maps were bound
  EXPECT_FLOAT_EQ(0.2f, PixelConstant(14)[1]);
  EXPECT_EQ(falloffCube->GetGradientTexture(), gfx->GetPendingState().samplers[4].texture);
}

}  // namespace
