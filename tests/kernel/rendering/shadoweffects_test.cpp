// The shadow-map, shadow-volume, bloom and scaled-depth effects: what they
// ask of the device (states, registers, draws) and, on a 128 x 72 device,
// the stencil shadow a box leaves on a floor.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/rendereffect/rebloom.h"
#include "kernel/rendering/rendereffect/redepth.h"
#include "kernel/rendering/rendereffect/reshadowmap.h"
#include "kernel/rendering/rendereffect/reshadowvolume.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/pivotnode.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

// Direct3D 9 values the effects store.
const int kCullNone = 1;
const int kCompareLess = 2, kCompareAlways = 8;
const int kStencilKeep = 1, kStencilZero = 2, kStencilIncrement = 7, kStencilDecrement = 8;

uint32_t Bits(uint32_t word, int shift, uint32_t mask) { return (word >> shift) & mask; }

class ShadowEffectsTest : public DeferredEffectTest {
protected:
  int Draws() const {
    return static_cast<int>(CallsOf(D3D9_DRAW_PRIMITIVE).size() + CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE).size() +
                            CallsOf(D3D9_DRAW_PRIMITIVE_UP).size());
  }
  const GfxRenderState& Pending() const { return gfx->GetPendingState(); }
  bool HasShader(const char* name, const std::vector<std::string>& defines) const {
    for (ShaderBuffer* shader : gfx->GetShaders()) {
      if (!(shader->GetName() == name) || shader->GetDefines().Count() != static_cast<int>(defines.size())) continue;
      bool all = true;
      for (const std::string& d : defines) {
        bool found = false;
        for (const ShaderBuffer::Text& text : shader->GetDefines()) found |= d == text.CStr();
        all &= found;
      }
      if (all && (!DeferredEffectTest::Draws() || shader->GetDeviceVertexShader() || shader->GetDevicePixelShader()))
        return true;
    }
    return false;
  }
};

// Every shader the four effects ask for exists and, when the device draws,
// compiles.
TEST_F(ShadowEffectsTest, EveryRequestedShaderCompiles) {
  StartMaster(SHADOWMODE_STENCIL);
  std::unique_ptr<RenderEffect> map(REShadowMap::Create()), volume(REShadowVolume::Create()),
      bloom(REBloom::Create()), scale(REScaleZBuffer::Create());
  CompileAndLoadTextures();
  const struct {
    const char* name;
    std::vector<std::string> defines;
  } expected[] = {
      {"ShadowMapVS", {}},           {"ShadowMapVS", {"SKIN"}},          {"ShadowMapVS", {"HARD_ALPHA"}},
      {"ShadowMapVS", {"HARD_ALPHA", "SKIN"}}, {"ShadowMapPS", {}},     {"ShadowMapPS", {"HARD_ALPHA"}},
      {"ShadowVolumeVS", {"DIRECTIONAL"}},     {"ShadowVolumeVS", {"DIRECTIONAL", "SKIN"}},
      {"ShadowVolumeVS", {"POINT"}},           {"ShadowVolumeVS", {"POINT", "SKIN"}},
      {"ShadowVolumeVS", {"POINT", "SPOT"}},   {"ShadowVolumeVS", {"POINT", "SPOT", "SKIN"}},
      {"FixedColorPS", {}},                    {"ShadowFilterPS", {"GAUSSIAN_N 3"}},
      {"ShadowFilterPS", {"GAUSSIAN_N 5"}},    {"ShadowFilterPS", {"GAUSSIAN_N 7"}},
      {"BloomRenderPS", {}},                   {"TexturingVS", {}},
      {"TexturingVS", {"SKIN"}},               {"SkyBoxVS", {}},
      {"AddBloomPS", {}},                      {"OutputDepthFromTexturePS", {}},
  };
  for (const auto& e : expected) EXPECT_TRUE(HasShader(e.name, e.defines)) << e.name;
}

// Without a GFX effect: slope bias 1, constant 0.00005; map 0 is the 2048
// map, 1-3 the 512 ones; two-sided casters draw without culling.
TEST_F(ShadowEffectsTest, ShadowMapTargetsBiasAndCulling) {
  StartMaster(SHADOWMODE_MAPS);
  ASSERT_EQ(4, master->GetShadowMapCount());
  std::unique_ptr<RenderEffect> effect(REShadowMap::Create());
  CompileAndLoadTextures();
  Light* light = MakeLight(LIGHT_POINT, Vector(0, 5, 0), 10.0f);
  light->shadowMatrix.MakeTranslation(1, 2, 3);
  for (int index : {0, 2}) {
    light->shadowMapIndex = index;
    effect->SetDirectionalLight(light, 0);
    effect->Setup();
    const ShadowMapRecord& record = master->GetShadowMap(index);
    EXPECT_EQ(record.depthSurface, Pending().depthStencil) << index;
    EXPECT_EQ(index == 0 ? 2048 : 512, record.depth->GetWidth()) << index;
    EXPECT_FLOAT_EQ(1.0f, Pending().slopeScaleDepthBias);
    EXPECT_FLOAT_EQ(0.00005f, Pending().depthBias);
    EXPECT_EQ(0u, Pending().wordA & 0xFu) << "no colour writes";
  }
  effects.active = true;
  effects.values.shadowSlopeBias = 2.0f;
  effects.values.shadowDepthBias = 0.001f;
  master->Prepare();
  effect->Setup();
  EXPECT_FLOAT_EQ(2.0f, Pending().slopeScaleDepthBias);
  EXPECT_FLOAT_EQ(0.001f, Pending().depthBias);
  TextureSheet* twoSided = MakeSheet();
  twoSided->MutableValues().twoSided = 1;
  TextureSheet* oneSided = MakeSheet();
  RenderInstance* a = MakeInstance(MakeFloorMesh(-1, -1, 1, 1, 0), twoSided);
  RenderInstance* b = MakeInstance(MakeFloorMesh(-1, -1, 1, 1, 0), oneSided);
  transforms.back()->world.MakeTranslation(4, 0, 0);
  effect->Begin(RENDERPASS_OPAQUE);
  effect->RenderPointer(a);
  EXPECT_EQ(static_cast<uint32_t>(kCullNone), Bits(Pending().wordA, 4, 0xF));
  effect->RenderPointer(b);
  EXPECT_EQ(static_cast<uint32_t>(RenderEffect::GetBaseCullMode()), Bits(Pending().wordA, 4, 0xF));
  const Matrix44 expected = b->transform->world * light->shadowMatrix;
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(expected.m[i], VertexConstant(i / 4)[i % 4]) << i;
}

// The volume passes' stencil state, the lights that draw, and End's value.
TEST_F(ShadowEffectsTest, VolumeStencilStateLightsAndShadowValue) {
  StartMaster(SHADOWMODE_STENCIL);
  std::unique_ptr<REShadowVolume> effect(static_cast<REShadowVolume*>(REShadowVolume::Create()));
  CompileAndLoadTextures();
  RenderInstance* hull = MakeInstance(MakeBoxHullMesh(Vector(0, 0, 10), 1.0f), nullptr);
  effect->Setup();
  effect->Begin(RENDERPASS_STENCIL_SHADOW_0 + 1);
  const GfxRenderState& s = Pending();
  EXPECT_EQ(3u, Bits(s.stencil1, 0, 3)) << "on and two-sided";
  EXPECT_EQ(static_cast<uint32_t>(kCompareAlways), Bits(s.stencil1, 22, 0x1F));
  EXPECT_EQ(static_cast<uint32_t>(kStencilKeep), Bits(s.stencil1, 27, 0x1F));
  EXPECT_EQ(static_cast<uint32_t>(kStencilDecrement), Bits(s.stencil2, 7, 0x1F));
  EXPECT_EQ(static_cast<uint32_t>(kStencilIncrement), Bits(s.stencil2, 27, 0x1F));
  EXPECT_EQ(static_cast<uint32_t>(kCompareAlways), Bits(s.stencil2, 12, 0x1F));
  EXPECT_EQ(0u, s.wordA & 0xFu);
  // A channel without hulls: End draws nothing and leaves the stencil.
  D3D9Recorder::Get().Clear();
  const uint32_t stencil1 = s.stencil1, stencil2 = s.stencil2;
  effect->End();
  EXPECT_EQ(0, Draws());
  EXPECT_EQ(stencil1, Pending().stencil1);
  EXPECT_EQ(stencil2, Pending().stencil2);
  // Directional lights draw no volume.
  Light* sun = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 10, 0), 50.0f);
  Light* point = MakeLight(LIGHT_POINT, Vector(0, 5, 10), 20.0f);
  struct Case {
    Light* light;
    int draws;
  } cases[] = {{sun, 0}, {point, 1}};
  for (const Case& c : cases) {
    effect->Begin(RENDERPASS_STENCIL_SHADOW_0);
    effect->SetDirectionalLight(c.light, 0);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(VertexConstant(14)[k]));
    D3D9Recorder::Get().Clear();
    effect->RenderPointer(hull);
    EXPECT_EQ(c.draws, Draws());
  }
  // End writes 1 - globalShadowPower (0 without a GFX effect) into the
  // channel through a one-sided stencil test that zeroes the counts.
  struct Power {
    bool active;
    float power;
    float value;
  } powers[] = {{false, 1.0f, 0.0f}, {true, 1.0f, 0.0f}, {true, 0.5f, 0.5f}};
  for (const Power& p : powers) {
    effects.active = p.active;
    effects.values.globalShadowPower = p.power;
    master->Prepare();
    effect->Begin(RENDERPASS_STENCIL_SHADOW_0 + 2);
    effect->SetDirectionalLight(point, 0);
    effect->RenderPointer(hull);
    effect->End();
    EXPECT_FLOAT_EQ(p.value, PixelConstant(0)[0]) << p.power;
    EXPECT_EQ(4u, Pending().wordA & 0xFu) << "channel 2 only";
    EXPECT_EQ(1u, Bits(Pending().stencil1, 0, 3)) << "one-sided";
    EXPECT_EQ(static_cast<uint32_t>(kCompareLess), Bits(Pending().stencil1, 22, 0x1F));
    EXPECT_EQ(0u, Bits(Pending().stencil1, 8, 0xFF));
    for (int shift : {2, 7})
      EXPECT_EQ(static_cast<uint32_t>(kStencilZero), Bits(Pending().stencil2, shift, 0x1F));
  }
}

// HIGH filters with 7 taps a side (14 entries), LOW with 3; the weights
// with the centre's make 1; a blur power of 0 draws nothing.
TEST_F(ShadowEffectsTest, BlurTapsAndZeroPower) {
  StartMaster(SHADOWMODE_STENCIL);
  std::unique_ptr<REShadowVolume> effect(static_cast<REShadowVolume*>(REShadowVolume::Create()));
  CompileAndLoadTextures();
  EXPECT_EQ(6, effect->GetHorizontalTable(0).Count());
  EXPECT_EQ(14, effect->GetHorizontalTable(2).Count());
  effect->FillTapTables(2, 128, 72, 2.5f);
  const int n = 7;
  const double sigma = 0.6 * n;
  double total = 0;
  for (int i = -n; i <= n; ++i) total += std::exp(-i * i / (2 * sigma * sigma));
  double sum = 1.0 / total;
  int entry = 0;
  for (int i = -n; i <= n; ++i) {
    if (i == 0) continue;
    const Vector4& h = effect->GetHorizontalTable(2)[entry];
    const Vector4& v = effect->GetVerticalTable(2)[entry++];
    const double weight = std::exp(-i * i / (2 * sigma * sigma)) / total;
    EXPECT_NEAR(i * (1.0 / 128) * 3 / n * 2.5, h.x, 1e-6);
    EXPECT_NEAR(i * (1.0 / 72) * 3 / n * 2.5, v.y, 1e-6);
    EXPECT_NEAR(weight, h.z, 1e-6);
    EXPECT_EQ(0.0f, h.y);
    EXPECT_EQ(0.0f, v.x);
    sum += h.z;
  }
  EXPECT_NEAR(1.0, sum, 1e-5);
  effects.active = true;
  effects.values.shadowBlurPower = 0.0f;
  master->Prepare();
  D3D9Recorder::Get().Clear();
  effect->BlurShadowBuffer();
  EXPECT_EQ(0, Draws());
  effects.values.shadowBlurPower = 1.0f;
  options.words["renderOptions_shadowFilterQuality"] = 0;
  effect->BlurShadowBuffer();
  EXPECT_EQ(2, Draws()) << "horizontal and vertical";
}

// After Setup has cleared the buffer, four channels without a drawn hull
// leave it unshadowed everywhere: the blur, which would leave it as it is,
// draws nothing. A channel written since brings both blur passes back.
TEST_F(ShadowEffectsTest, AnUnshadowedBufferIsNotBlurred) {
  StartMaster(SHADOWMODE_STENCIL);
  std::unique_ptr<REShadowVolume> effect(static_cast<REShadowVolume*>(REShadowVolume::Create()));
  CompileAndLoadTextures();
  RenderInstance* hull = MakeInstance(MakeBoxHullMesh(Vector(0, 0, 12), 1.0f), nullptr);
  Light* point = MakeLight(LIGHT_POINT, Vector(0, 6, 12), 20.0f);
  master->Prepare();
  for (bool withHull : {false, true, false}) {
    SCOPED_TRACE(withHull ? "a hull in channel 1" : "no hull");
    effect->Setup();
    for (int channel = 0; channel < 4; ++channel) {
      effect->Begin(RENDERPASS_STENCIL_SHADOW_0 + channel);
      effect->SetDirectionalLight(point, 0);
      if (withHull && channel == 1) effect->RenderPointer(hull);
      effect->End();
    }
    D3D9Recorder::Get().Clear();
    effect->BlurShadowBuffer();
    EXPECT_EQ(withHull ? 2 : 0, Draws());
  }
}

// A box between a point light and a floor: the floor pixels inside its
// projected shadow get the shadow value in the light's channel, the others
// keep 1; the counts come from the device's stencil and depth tests.
TEST_F(ShadowEffectsTest, ABoxCastsAStencilShadowOnTheFloor) {
  StartMaster(SHADOWMODE_STENCIL);
  std::unique_ptr<REShadowVolume> effect(static_cast<REShadowVolume*>(REShadowVolume::Create()));
  CompileAndLoadTextures();
  if (!DeferredEffectTest::Draws()) GTEST_SKIP() << "no GL driver";
  const Vector lightPosition(0, 6, 12), boxCentre(0, 0, 12);
  const float floorY = -2.0f, half = 1.0f;
  RenderInstance* hull = MakeInstance(MakeBoxHullMesh(boxCentre, half), nullptr);
  MeshBuffer* floor = MakeFloorMesh(-20, 2, 20, 40, floorY);
  meshes.emplace_back(floor);
  Light* light = MakeLight(LIGHT_POINT, lightPosition, 20.0f);
  const RenderView& view = master->GetView();
  // Project a world point to a pixel of the 128 x 72 target.
  auto pixelOf = [&](const Vector& p) {
    const Vector4 clip = view.viewProjection.Transform(Vector4(p, 1.0f));
    return std::make_pair(static_cast<int>((clip.x / clip.w + 1) * 0.5f * kWidth),
                          static_cast<int>((1 - clip.y / clip.w) * 0.5f * kHeight));
  };
  // The shadow's footprint on the floor: the box's top corners from the
  // light, scaled (light height over floor) / (light height over top).
  const float spread = half * (lightPosition.y - floorY) / (lightPosition.y - (boxCentre.y + half));
  struct Probe {
    Vector at;
    bool shadowed;
  } probes[] = {{{0, floorY, 12}, true},         {{0.6f * spread, floorY, 12}, true},
                {{0, floorY, 12 - 0.6f * spread}, true}, {{4.5f, floorY, 12}, false},
                {{-4.5f, floorY, 12}, false},     {{0, floorY, 6}, false}};
  for (float power : {1.0f, 0.5f}) {
    effects.active = true;
    effects.values.globalShadowPower = power;
    master->Prepare();
    // The floor's depth first, into the main depth-stencil.
    gfx->RestoreRenderStates();
    GfxRenderState& state = gfx->GetPendingState();
    state.renderTargets[0] = master->GetTarget(6).surface;
    state.depthStencil = master->GetTarget(0).surface;
    state.SetDepthMode(0);
    gfx->GetFixedFunctionState().SetUseFixedFunctionVS(true);
    gfx->GetFixedFunctionState().SetUseFixedFunctionPS(true);
    gfx->GetFixedFunctionState().SetWorldMatrix(Matrix44());
    gfx->GetFixedFunctionState().SetViewMatrix(view.viewMatrix);
    gfx->GetFixedFunctionState().SetProjectionMatrix(view.projection);
    gfx->MarkDirty();
    const float black[4] = {0, 0, 0, 1};
    gfx->Clear(black, 1 | 2 | 4);
    gfx->DrawMesh(floor);
    effect->Setup();
    effect->Begin(RENDERPASS_STENCIL_SHADOW_0);
    effect->SetDirectionalLight(light, 0);
    effect->RenderPointer(hull);
    effect->End();
    TextureBuffer* buffer = master->GetTarget(6).texture;
    const int shadowValue = static_cast<int>(std::lround((1.0f - power) * 255.0f));
    for (const Probe& p : probes) {
      const auto xy = pixelOf(p.at);
      const uint32_t colour = Pixel(buffer, xy.first, xy.second);
      EXPECT_NEAR(p.shadowed ? shadowValue : 255, Channel(colour, 2), 3)
          << power << " at " << p.at.x << "," << p.at.z << " pixel " << xy.first << "," << xy.second;
      EXPECT_EQ(255, Channel(colour, 1)) << "other channels untouched";
    }
  }
}

// Bloom: a sky box blooms through the sky-box vertex stage whatever its
// kind, PS c0 = opacity x bloom power; alpha test follows the colour map.
TEST_F(ShadowEffectsTest, BloomShadersAndPower) {
  StartMaster(SHADOWMODE_MAPS);
  std::unique_ptr<RenderEffect> effect(REBloom::Create());
  CompileAndLoadTextures();
  TextureSheet* sky = MakeSheet();
  sky->MutableValues().renderType = RENDERTYPE_SKYBOX;
  sky->MutableValues().bloomPower = 0.0f;
  TextureSheet* glowing = MakeSheet();
  glowing->MutableValues().bloomPower = 2.0f;
  glowing->SetOpacity(0.25f);
  RenderInstance* skyInstance = MakeInstance(MakeFloorMesh(-1, -1, 1, 1, 0), sky);
  skyInstance->kind = RENDERINSTANCE_SKINNED_HW;
  RenderInstance* glowInstance = MakeInstance(MakeFloorMesh(-1, -1, 1, 1, 0), glowing);
  effect->Begin(RENDERPASS_PLAIN);
  effect->RenderPointer(skyInstance);
  ShaderBuffer* skyShader = Pending().vertexShader;
  ASSERT_NE(nullptr, skyShader);
  EXPECT_EQ("SkyBoxVS", std::string(skyShader->GetName().CStr()));
  EXPECT_EQ(0.0f, PixelConstant(0)[0]);
  effect->RenderPointer(glowInstance);
  EXPECT_EQ("TexturingVS", std::string(Pending().vertexShader->GetName().CStr()));
  EXPECT_FLOAT_EQ(0.5f, PixelConstant(0)[0]);
  EXPECT_EQ(0u, Bits(Pending().wordB, 9, 1)) << "no alpha channel, no alpha test";
  // Stage 1 is the glow map: the sheet's own, else the black default (not
  // the height map, whose default is white).
  auto white = [](int, int) { return 0xFFFFFFFFu; };
  TextureSheet* plain = MakeTexturedSheet("/textures/plain.bmp", 8, 8, white);
  TextureSheet* lit = MakeTexturedSheet("/textures/lit.bmp", 8, 8, white, white);
  ASSERT_TRUE(plain && lit);
  effect->RenderPointer(MakeInstance(MakeFloorMesh(-1, -1, 1, 1, 0), plain));
  EXPECT_EQ(gfx->GetBlackTexture(), Pending().samplers[1].texture);
  effect->RenderPointer(MakeInstance(MakeFloorMesh(-1, -1, 1, 1, 0), lit));
  TextureBuffer* glow = Pending().samplers[1].texture;
  ASSERT_NE(nullptr, glow);
  EXPECT_NE(gfx->GetBlackTexture(), glow);
  EXPECT_NE(gfx->GetWhiteTexture(), glow);
  EXPECT_EQ(8, glow->GetWidth());
  effect->End();
}

// The scaled depth re-projects entry 3's linear depth into the half-size
// depth-stencil: a quad behind the scene's wall is hidden there, one in
// front of it shows.
TEST_F(ShadowEffectsTest, ScaledDepthHidesWhatIsBehindTheScene) {
  StartMaster(SHADOWMODE_MAPS, true);
  std::unique_ptr<RenderEffect> depth(REDepth::Create()), scale(REScaleZBuffer::Create());
  CompileAndLoadTextures();
  if (!DeferredEffectTest::Draws()) GTEST_SKIP() << "no GL driver";
  TextureSheet* sheet = MakeSheet();
  RenderInstance* wall = MakeInstance(MakeWallMesh(-3, -3, 3, 3, 10), sheet);
  depth->Setup();
  depth->Begin(RENDERPASS_PLAIN);
  depth->RenderPointer(wall);
  depth->End();
  GfxViewport scaled = {0, 0, kWidth / 2, kHeight / 2};
  gfx->GetPendingState().viewport = &scaled;
  gfx->MarkDirty();
  gfx->GetStateStack().PushBack(gfx->GetPendingState());
  scale->Setup();
  scale->Begin(RENDERPASS_PLAIN);
  scale->End();
  // Two quads into entry 6, tested against the scaled depth.
  GfxRenderState& state = gfx->GetPendingState();
  state.renderTargets[0] = master->GetTarget(6).surface;
  state.depthStencil = master->GetTarget(1).surface;
  state.viewport = &scaled;
  state.SetDepthMode(2);
  state.SetDepthFunc(4);
  state.SetColorWriteMask(0xF);
  GfxFixedFunctionState& fixed = gfx->GetFixedFunctionState();
  fixed.SetUseFixedFunctionVS(true);
  fixed.SetUseFixedFunctionPS(true);
  fixed.SetWorldMatrix(Matrix44());
  fixed.SetViewMatrix(master->GetView().viewMatrix);
  fixed.SetProjectionMatrix(master->GetView().projection);
  fixed.SetColour(Vector4(0, 1, 0, 1));
  gfx->MarkDirty();
  const float black[4] = {0, 0, 0, 1};
  gfx->Clear(black, 1);
  MeshBuffer* behind = MakeWallMesh(-4, -1, -0.5f, 1, 20);
  MeshBuffer* front = MakeWallMesh(0.25f, -0.5f, 1.0f, 0.5f, 5);
  MeshBuffer* beside = MakeWallMesh(-9, -1, -7, 1, 20);
  for (MeshBuffer* mesh : {behind, front, beside}) {
    meshes.emplace_back(mesh);
    gfx->DrawMesh(mesh);
  }
  gfx->GetStateStack().Erase(gfx->GetStateStack().Count() - 1);
  const Matrix44& vp = master->GetView().viewProjection;
  auto green = [&](const Vector& p) {
    const Vector4 clip = vp.Transform(Vector4(p, 1.0f));
    const int x = static_cast<int>((clip.x / clip.w + 1) * 0.5f * (kWidth / 2));
    const int y = static_cast<int>((1 - clip.y / clip.w) * 0.5f * (kHeight / 2));
    return Channel(Pixel(master->GetTarget(6).texture, x, y), 1);
  };
  EXPECT_EQ(0, green(Vector(-2, 0, 20))) << "behind the wall: hidden";
  EXPECT_EQ(255, green(Vector(0.6f, 0, 5))) << "in front of the wall: shown";
  // Beside the wall the depth pass left nothing: the far plane lets it show.
  EXPECT_EQ(255, green(Vector(-8, 0, 20))) << "beside the wall: shown";
}

}  // namespace
