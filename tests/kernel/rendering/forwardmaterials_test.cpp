// The forward-lit material effects (plain, fall-off, wet surface): their
// requests, the per-pass states, the shaders a record draws with, the
// fall-off registers and material binding, and the terrain ambient-
// occlusion fade they share with the deferred material effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/lighting/lightconfiguration.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/rendering/rendereffect/deferredmainhelper.h"
#include "kernel/rendering/rendereffect/refalloff.h"
#include "kernel/rendering/rendereffect/remain.h"
#include "kernel/rendering/rendereffect/rewetsurface.h"
#include "kernel/scenegraph/light.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

const uint32_t kForwardBlendBit = 1u << 8;
const uint32_t kForwardAlphaTestBit = 1u << 9;

class ForwardMaterialsTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    main.reset(new REMain());
    falloff.reset(new REFalloff());
    wet.reset(new REWetSurface());
    CompileAndLoadTextures();
  }
  void TearDown() override {
    main.reset();
    falloff.reset();
    wet.reset();
    DeferredEffectTest::TearDown();
  }
  MeshRI* Wall(TextureSheet* sheet, const LightConfiguration* set = nullptr) {
    MeshRI* instance = static_cast<MeshRI*>(MakeInstance(MakeWallMesh(-1, -1, 1, 1, 5), sheet));
    instance->lightSet = const_cast<LightConfiguration*>(set);
    return instance;
  }
  static void Run(RenderEffect& effect, const std::vector<RenderRecord>& records, int pass = RENDERPASS_OPAQUE) {
    effect.Setup();
    effect.Begin(pass);
    effect.RenderRecords(records.data(), records.data() + records.size());
    effect.End();
  }
  const GfxRenderState& State() const { return gfx->GetPendingState(); }
  void ExpectPixel(int reg, std::vector<float> expected, const std::string& what) const {
    for (int c = 0; c < 4; ++c)
      EXPECT_FLOAT_EQ(expected[static_cast<size_t>(c)], PixelConstant(reg)[c]) << what << " PS c" << reg;
  }
  // The sets of pixel boolean register 3 (the fall-off switch of the bound material).
  size_t PixelBoolCalls() const {
    size_t n = 0;
    for (const D3D9Call& call : CallsOf(D3D9_SET_PIXEL_BOOLS)) n += call.a <= 3 && 3 < call.a + call.b;
    return n;
  }

  std::unique_ptr<REMain> main;
  std::unique_ptr<REFalloff> falloff;
  std::unique_ptr<REWetSurface> wet;
};

// Each asks its cache's seven pixel stages first, then the four "MainVS"
// stages the three share (made by the first).
TEST_F(ForwardMaterialsTest, TheCacheFirstThenFourSharedVertexStages) {
  std::vector<std::string> order;
  for (ShaderBuffer* shader : RequestedShaders({"MainPS", "MainVS"})) order.push_back(shader->GetName().CStr());
  std::vector<std::string> expected(7, "MainPS");
  for (int k = 0; k < 4; ++k) expected.push_back("MainVS");
  for (int k = 0; k < 14; ++k) expected.push_back("MainPS");
  EXPECT_EQ(expected, order);
  const std::initializer_list<const char*> vertex[ForwardMaterialEffect::VS_COUNT] = {
      {"TANGENTSPACE"},
      {"TANGENTSPACE", "NUM_SHADOW_CASTING_LIGHTS 3"},
      {"TANGENTSPACE", "SKIN"},
      {"TANGENTSPACE", "SKIN", "NUM_SHADOW_CASTING_LIGHTS 3"}};
  struct Effect {
    ForwardMaterialEffect* effect;
    std::initializer_list<const char*> unlit;
  } effects[] = {{main.get(), {"TWO_SIDED", "UNLIT"}},
                 {falloff.get(), {"FALLOFF", "UNLIT"}},
                 {wet.get(), {"WET_SURFACE", "TANGENTSPACE", "UNLIT"}}};
  for (const Effect& e : effects) {
    for (int slot = 0; slot < ForwardMaterialEffect::VS_COUNT; ++slot)
      EXPECT_EQ(gfx->GetShader(SHADER_VERTEX, "MainVS", vertex[slot], "vs_3_0"), e.effect->GetVertexShader(slot)) << slot;
    EXPECT_EQ(gfx->GetShader(SHADER_PIXEL, "MainPS", e.unlit, "ps_3_0"),
              e.effect->GetCache().GetPixelShader(MainPSHelper::kUnlitEntry));
  }
  ExpectCompiled(RequestedShaders({"MainPS", "MainVS"}));
}

TEST_F(ForwardMaterialsTest, SetupAndTheBlendOfEachPass) {
  const float ambient[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  gfx->SetAmbientColour(ambient);
  struct Case {
    int pass;
    bool blend;
  } cases[] = {{RENDERPASS_OPAQUE, false}, {RENDERPASS_BLENDED, true}, {RENDERPASS_BLENDED_2, true},
               {RENDERPASS_WET_SURFACES, false}, {RENDERPASS_PLAIN, false}};
  for (RenderEffect* effect : {static_cast<RenderEffect*>(main.get()), static_cast<RenderEffect*>(wet.get())}) {
    PoisonPixel(0);
    effect->Setup();
    ExpectPixel(0, {0.25f, 0.5f, 0.75f, 1.0f}, "ambient");
    EXPECT_TRUE(State().wordB & kForwardAlphaTestBit);
    EXPECT_EQ(static_cast<uint32_t>(D3DCMP_GREATEREQUAL), (State().wordB >> 19) & 0x1F);
    EXPECT_EQ(2, State().GetDepthMode()) << "depth test without writing";
    for (const Case& c : cases) {
      effect->Begin(c.pass);
      EXPECT_EQ(c.blend, (State().wordB & kForwardBlendBit) != 0) << c.pass;
    }
  }
  EXPECT_EQ(RENDERPASS_PLAIN, main->GetPass());
  EXPECT_EQ(RENDERPASS_PLAIN, wet->GetPass());
  // Fall-off: Setup writes the ambient; Begin changes no state.
  PoisonPixel(0);
  falloff->Setup();
  ExpectPixel(0, {0.25f, 0.5f, 0.75f, 1.0f}, "fall-off ambient");
  gfx->GetPendingState().SetAlphaBlendEnable(true);
  const GfxRenderState before = State();
  for (int pass : {RENDERPASS_OPAQUE, RENDERPASS_BLENDED}) {
    falloff->Begin(pass);
    EXPECT_EQ(before.wordA, State().wordA) << pass;
    EXPECT_EQ(before.wordB, State().wordB) << pass;
  }
}

// The record's lightVariant and featureLevel pick the pixel stage; the
// light set picks the lit vertex stages; kind 3 the skinned ones.
TEST_F(ForwardMaterialsTest, StagesFromTheRecordLightSetAndKind) {
  TextureSheet* sheet = MakeSheet();
  Light* lamp = MakeLight(LIGHT_POINT, Vector(0, 0, 3), 10.0f);
  const LightConfiguration none = {nullptr, nullptr, 0}, one = {lamp, nullptr, 1};
  vec<Matrix44> palette(RenderEffect::kMemoryCategory, ALLOCATOR_DEFAULT);
  palette.PushBack(Matrix44::Identity());
  meshes.emplace_back(MakeWallMesh(-1, -1, 1, 1, 5));
  SkinnedRIHW skinned(meshes.back().get(), &palette, 1, 0, 0);
  skinned.sheet = sheet;
  struct Case {
    RenderInstance* instance;
    const LightConfiguration* set;
    int lightVariant, featureLevel;
    int pixelEntry, vertexSlot;
  } cases[] = {
      {Wall(sheet), nullptr, 0, 2, 4, ForwardMaterialEffect::VS_PLAIN},
      {Wall(sheet), &none, 0, 1, 2, ForwardMaterialEffect::VS_PLAIN},
      {Wall(sheet), &one, 1, 0, 1, ForwardMaterialEffect::VS_LIT},
      {Wall(sheet), &one, 1, 7, 5, ForwardMaterialEffect::VS_LIT},
      {Wall(sheet), &one, -1, 0, MainPSHelper::kUnlitEntry, ForwardMaterialEffect::VS_LIT},
      {&skinned, nullptr, 0, 2, 4, ForwardMaterialEffect::VS_SKIN},
      {&skinned, &one, 1, 1, 3, ForwardMaterialEffect::VS_SKIN_LIT},
  };
  for (ForwardMaterialEffect* effect : {static_cast<ForwardMaterialEffect*>(main.get()), static_cast<ForwardMaterialEffect*>(wet.get())}) {
    for (const Case& c : cases) {
      static_cast<MeshRI*>(c.instance)->lightSet = const_cast<LightConfiguration*>(c.set);
      RenderRecord record = RecordOf(c.instance);
      record.lightVariant = c.lightVariant;
      record.featureLevel = c.featureLevel;
      Run(*effect, {record});
      EXPECT_EQ(effect->GetCache().GetPixelShader(c.pixelEntry), State().pixelShader) << c.pixelEntry;
      EXPECT_EQ(effect->GetVertexShader(c.vertexSlot), State().vertexShader) << c.vertexSlot;
    }
  }
  EXPECT_FLOAT_EQ(1.0f, VertexConstant(40)[0]) << "the skinned record's bones";
}

// The reflection in PS c37 outlives the light block of a two-light set:
// the wet surface takes the first light (c32-c35) alone, the plain
// material both (c32-c39).
TEST_F(ForwardMaterialsTest, WetSurfacesBindThePlanarReflectionAndTheRainDrops) {
  TextureSheet* sheet = MakeSheet();
  sheet->MutableValues().fresnelPower = 3.0f;
  sheet->MutableValues().maxReflection = 0.4f;
  Light* first = MakeLight(LIGHT_POINT, Vector(1, 2, 3), 10.0f);
  Light* second = MakeLight(LIGHT_POINT, Vector(4, 5, 6), 10.0f);
  const LightConfiguration none = {nullptr, nullptr, 0}, two = {first, second, 2};
  for (const LightConfiguration* set : {&none, &two}) {
    PoisonPixel(36);
    Run(*wet, {RecordOf(Wall(sheet, set))});
    EXPECT_EQ(master->GetTarget(9).texture, State().samplers[10].texture);
    EXPECT_EQ(master->GetTarget(18).texture, State().samplers[5].texture);
    ExpectPixel(37, {3.0f, 0.4f, 0, 0}, "reflection");
    EXPECT_TRUE(IsPoisonedPixel(36)) << "the second light is not uploaded";
    EXPECT_EQ(sheet, wet->GetCache().GetSheet());
  }
  ExpectPixel(32, {1, 2, 3, 1}, "the first light's position");
  Run(*main, {RecordOf(Wall(sheet, &two))});
  ExpectPixel(36, {4, 5, 6, 1}, "the plain material's second light");
}

uint32_t WetTexel(int, int) { return 0xFF806040u; }

// The point of the floor plane y = height that pixel (x, y) of a 128 x 72
// target samples (at its top left corner) from the eye at the origin.
Vector FloorSeenAt(const Matrix44& viewProjection, int x, int y, float height) {
  const float ndcX = x / 128.0f * 2.0f - 1.0f, ndcY = 1.0f - y / 72.0f * 2.0f;
  const Vector4 far = viewProjection.GetInverse().Transform(Vector4(ndcX, ndcY, 0.5f, 1.0f));
  const Vector ray(far.x / far.w, far.y / far.w, far.z / far.w);
  return ray * (height / ray.y);
}

// A wet floor lit by the ambient and the first light of its set shows
// lerp(lit colour, reflection, F) with F = min((1 - N.V)^fresnelPower,
// maxReflection); the set's second light does not reach a wet surface.
TEST_F(ForwardMaterialsTest, WetFloorBlendsItsLightingWithTheReflectionByTheFresnelTerm) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  TextureSheet* sheet = MakeTexturedSheet("/textures/wet.bmp", 8, 8, WetTexel);
  ASSERT_NE(nullptr, sheet);
  const float texel[3] = {0x80 / 255.0f, 0x60 / 255.0f, 0x40 / 255.0f};
  const float ambient[4] = {0.2f, 0.15f, 0.1f, 1.0f}, lightColour[3] = {0.9f, 0.7f, 0.5f};
  const float reflection[4] = {0.1f, 0.3f, 0.9f, 1.0f}, flatNormals[4] = {0.5f, 0.5f, 1.0f, 1.0f};
  const float staleFog[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  const float range = 6.0f, attnStart = 0.2f;
  const Vector lampAt(0, 0.5f, 4);
  Light* lamp = MakeLight(LIGHT_POINT, lampAt, range);
  lamp->SetColor(Vector4(lightColour[0], lightColour[1], lightColour[2], 1));
  lamp->SetAttnStart(attnStart);
  Light* second = MakeLight(LIGHT_POINT, Vector(0, 0, 5), range);
  second->SetColor(Vector4(1, 1, 1, 1));
  const LightConfiguration two = {lamp, second, 2};
  const float slope = -1.0f / (range - range * attnStart);
  struct Case {
    float fresnelPower, maxReflection;
  } cases[] = {{1.0f, 1.0f}, {3.0f, 0.9f}, {2.0f, 0.3f}};
  const Vector samples[3] = {Vector(0, -1, 3), Vector(1, -1, 4), Vector(-1, -1, 6)};
  for (const Case& c : cases) {
    TextureSheetValues& v = sheet->MutableValues();
    v.enableNormalMapping = 0;
    v.fresnelPower = c.fresnelPower;
    v.maxReflection = c.maxReflection;
    master->ClearTarget(9, reflection);
    master->ClearTarget(18, flatNormals);
    ClearBackBuffer();
    gfx->SetAmbientColour(ambient);
    MeshRI* floor = static_cast<MeshRI*>(MakeInstance(MakeFloorMesh(-2, 2, 2, 8, -1), sheet));
    floor->lightSet = const_cast<LightConfiguration*>(&two);
    RenderRecord record = RecordOf(floor);
    record.lightVariant = 1;
    record.featureLevel = 2;
    wet->Setup();
    gfx->GetPendingState().renderTargets[0] = nullptr;  // the back buffer
    gfx->MarkDirty();
    wet->Begin(RENDERPASS_OPAQUE);
    // Fog is off: a fog colour left in PS c1 must not show.
    gfx->SetPixelShaderConstant(1, staleFog);
    wet->RenderRecords(&record, &record + 1);
    wet->End();
    for (const Vector& sample : samples) {
      const std::pair<int, int> xy = PixelOf(sample);
      const Vector q = FloorSeenAt(master->GetView().viewProjection, xy.first, xy.second, -1.0f);
      const Vector toLight = lampAt - q;
      const float d = std::sqrt(toLight.LengthSquared());
      const float attenuation = std::min(std::max(slope * d - slope * range, 0.0f), 1.0f);
      const float facing = std::max(toLight.y / d, 0.0f);
      const float nv = -q.y / std::sqrt(q.LengthSquared());
      const float f = std::min(std::pow(1.0f - nv, c.fresnelPower), c.maxReflection);
      float expected[3];
      for (int k = 0; k < 3; ++k) {
        const float lit = texel[k] * (ambient[k] + lightColour[k] * attenuation * facing);
        expected[k] = lit + (reflection[k] - lit) * f;
      }
      EXPECT_TRUE(Near(BackBufferAt(sample), expected, 3))
          << c.fresnelPower << " " << c.maxReflection << " at " << xy.first << "," << xy.second << " F " << f;
    }
  }
}

// Drawn into a view that is only part of the target (a half or a quarter of
// a split screen), a wet floor lit by nothing (no ambient, a black lamp)
// with Fresnel power 1 and at most 1 shows F x the planar reflection at the
// pixel it lands on (F = 1 - N.V at the floor's point there), not where its
// position across the view would fall across the whole screen.
TEST_F(ForwardMaterialsTest, InAViewportTheWetFloorReadsItsMirrorWhereItDraws) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  const int cell = 4;
  TextureSheet* sheet = MakeTexturedSheet("/textures/wetview.bmp", 8, 8, WetTexel);
  ASSERT_NE(nullptr, sheet);
  TextureSheetValues& v = sheet->MutableValues();
  v.enableNormalMapping = 0;
  v.fresnelPower = 1.0f;
  v.maxReflection = 1.0f;
  // The rain drops move the mirror by (128 / 255 x 2 - 1) x 25 texels: none.
  effects.active = true;
  effects.values.waterMaxDisplacement = 0.0f;
  effects.values.globalLightFadeStart = 90.0f;
  effects.values.globalLightFadeEnd = 100.0f;
  const float dark[4] = {0, 0, 0, 1}, flatNormals[4] = {0.5f, 0.5f, 1.0f, 1.0f};
  Light* lamp = MakeLight(LIGHT_POINT, Vector(0, 0.5f, 4), 6.0f);
  lamp->SetColor(Vector4(0, 0, 0, 1));
  const LightConfiguration one = {lamp, nullptr, 1};
  GfxViewport right = {kWidth / 2, 0, kWidth / 2, kHeight};
  GfxViewport quarter = {kWidth / 2, kHeight / 2, kWidth / 2, kHeight / 2};
  const Vector samples[3] = {Vector(0, -1, 3), Vector(1, -1, 4), Vector(-1, -1, 6)};
  for (GfxViewport* view : {&right, &quarter}) {
    FillTargetCells(9, cell, CellColour);
    master->ClearTarget(18, flatNormals);
    ClearBackBuffer();
    master->Prepare();  // takes up the effect values
    gfx->SetAmbientColour(dark);
    MeshRI* floor = static_cast<MeshRI*>(MakeInstance(MakeFloorMesh(-2, 2, 2, 8, -1), sheet));
    floor->lightSet = const_cast<LightConfiguration*>(&one);
    RenderRecord record = RecordOf(floor);
    record.lightVariant = 1;
    record.featureLevel = 2;
    wet->Setup();
    GfxRenderState& state = gfx->GetPendingState();
    state.renderTargets[0] = nullptr;  // the back buffer
    state.viewport = view;
    gfx->MarkDirty();
    wet->Begin(RENDERPASS_OPAQUE);
    wet->RenderRecords(&record, &record + 1);
    wet->End();
    for (const Vector& sample : samples) {
      // The floor's pixel at the same place across the view, and the whole
      // screen's pixel of that place.
      const std::pair<int, int> whole = PixelOf(sample);
      const int x = view->x + whole.first * view->width / kWidth, y = view->y + whole.second * view->height / kHeight;
      const Vector q = FloorSeenAt(master->GetView().viewProjection, (x - view->x) * kWidth / view->width,
                                   (y - view->y) * kHeight / view->height, -1.0f);
      const float f = 1.0f + q.y / std::sqrt(q.LengthSquared());
      float expected[3];
      ChannelsOf(CellColour(x / cell, y / cell), expected);
      for (float& e : expected) e *= f;
      EXPECT_TRUE(Near(PictureAt(x, y), expected, 3)) << view->x << "," << view->y << " at " << x << "," << y << " F " << f;
    }
    EXPECT_EQ(0u, PictureAt(kWidth / 4, kHeight - 8) & 0xFFFFFFu) << "left of the view";
  }
  gfx->GetPendingState().viewport = nullptr;
  gfx->MarkDirty();
}

// Without terrain colouring every record gets the fade 1000.
TEST_F(ForwardMaterialsTest, TerrainFadeWithoutColouring) {
  TextureSheet* sheet = MakeSheet();
  MeshRI* instance = Wall(sheet);
  instance->terrainAOGradient = 4.0f;
  for (RenderEffect* effect : {static_cast<RenderEffect*>(main.get()), static_cast<RenderEffect*>(falloff.get()),
                               static_cast<RenderEffect*>(wet.get())}) {
    PoisonPixel(23);
    Run(*effect, {RecordOf(instance)});
    ExpectPixel(23, {1000.0f, 0, 0, 0}, "fade");
  }
}

TEST(TerrainAOFade, FromColouringGradientAndConstantAmbient) {
  struct Case {
    bool colouring;
    float gradient;
    bool constantAmbient;
    float fade;
  } cases[] = {
      {false, 4.0f, false, 1000.0f}, {true, 0.0f, false, 1000.0f}, {true, 0.0f, true, 1000.0f},
      {true, -2.0f, true, 1000.0f},  {true, 4.0f, false, 0.25f},   {true, 4.0f, true, 0.0001f},
  };
  for (const Case& c : cases) {
    RenderInstance instance;
    instance.terrainAOGradient = c.gradient;
    instance.flags = c.constantAmbient ? RenderInstance::kFlagConstantAmbient : 0;
    EXPECT_FLOAT_EQ(c.fade, SetTerrainAOFade(c.colouring, instance)) << c.colouring << " " << c.gradient;
  }
}

// A sheet with the fall-off values it was made with, and with each switch
// set: registers 19 to 21 and boolean register 3.
TEST_F(ForwardMaterialsTest, FalloffRegistersFromTheSheetsSwitchesAndFactors) {
  struct Case {
    const char* what;
    uint8_t switches[5];
    float distance;
    std::vector<float> c19, c20, c21;
    bool bool3;
  } cases[] = {
      {"as made", {0, 0, 0, 0, 1}, 0.1f, {0.2f, 0.4f, 0.6f, 0.1f}, {0, 0, 1, 1}, {0, 1, 0, 1}, true},
      {"far", {0, 0, 0, 0, 1}, 9.0f, {0.2f, 0.4f, 0.6f, 0.5f}, {0, 0, 1, 1}, {0, 1, 0, 1}, true},
      {"switch 1", {1, 0, 0, 0, 1}, 0.1f, {0.2f, 0.4f, 0.6f, 0.1f}, {0, 0, 1, 1}, {1, 0, 0, 1}, true},
      {"switch 2", {0, 1, 0, 0, 1}, 0.1f, {0.2f, 0.4f, 0.6f, 0.1f}, {0, 0, 1, 1}, {0, 1, 1, 0}, true},
      {"switch 3 inverts", {0, 0, 1, 0, 1}, 0.1f, {0.8f, 0.6f, 0.4f, 0.1f}, {0, 0, 1, 1}, {0, 1, 0, 1}, true},
      {"switch 4", {0, 0, 0, 1, 1}, 0.1f, {0.2f, 0.4f, 0.6f, 0.1f}, {1, 0, 1, 1}, {0, 1, 0, 1}, true},
      {"switch 5 off", {0, 0, 0, 0, 0}, 0.1f, {0.2f, 0.4f, 0.6f, 0.1f}, {0, 0, 1, 1}, {0, 1, 0, 1}, false},
  };
  for (const Case& c : cases) {
    TextureSheet* sheet = MakeSheet();
    TextureSheetValues& v = sheet->MutableValues();
    v.fallOffPower = 0.5f;
    v.fallOffColor[0] = 0.2f, v.fallOffColor[1] = 0.4f, v.fallOffColor[2] = 0.6f;
    v.fallOffSwitch1 = c.switches[0], v.fallOffSwitch2 = c.switches[1], v.fallOffSwitch3 = c.switches[2];
    v.fallOffSwitch4 = c.switches[3], v.fallOffSwitch5 = c.switches[4];
    Run(*falloff, {RecordOf(Wall(sheet), c.distance)});
    ExpectPixel(19, c.c19, c.what);
    ExpectPixel(20, c.c20, c.what);
    ExpectPixel(21, c.c21, c.what);
    EXPECT_EQ(c.bool3 ? 1 : 0, gfx->GetDevice()->GetPixelBools()[3]) << c.what;
    EXPECT_EQ(sheet, falloff->GetSheet());
  }
}

// The material is bound once per run of records of one sheet; Setup
// forgets the sheet.
TEST_F(ForwardMaterialsTest, FalloffBindsItsMaterialOnlyWhenTheSheetChanges) {
  TextureSheet* a = MakeSheet();
  TextureSheet* b = MakeSheet();
  const size_t start = PixelBoolCalls();
  Run(*falloff, {RecordOf(Wall(a)), RecordOf(Wall(a), 2.0f), RecordOf(Wall(b)), RecordOf(Wall(b))});
  EXPECT_EQ(start + 2, PixelBoolCalls());
  Run(*falloff, {RecordOf(Wall(b))});
  EXPECT_EQ(start + 3, PixelBoolCalls()) << "a new run binds again";
}

// Its own operations: the light set, distance, transform and material go to
// the cache, Commit applies it.
TEST_F(ForwardMaterialsTest, FalloffOwnOperationsReachTheCache) {
  TextureSheet* sheet = MakeSheet();
  falloff->Setup();
  falloff->SetMaterial(sheet);
  falloff->SetDistance(7.0f);
  Matrix44 world;
  world.MakeTranslation(0, 1, 0);
  falloff->SetTransform(world);
  falloff->Commit();
  EXPECT_EQ(sheet, falloff->GetCache().GetSheet());
  EXPECT_FLOAT_EQ(7.0f, falloff->GetCache().GetDistance());
  ExpectMatrix(world * master->GetView().viewProjection, VertexConstant(0), "VS c0");
  world.MakeTranslation(0, 2, 0);
  falloff->SetTransform(world);
  falloff->Commit();
  ExpectMatrix(world * master->GetView().viewProjection, VertexConstant(0), "VS c0 after a change in place");
}

}  // namespace
