// The deferred pipe drawing real scenes with its real effects (depth
// information, light layers, combined material) on a 128 x 72 device: the
// light buffers and the picture in entry 2, each expected colour computed
// from the lights, textures and fog the test sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/lighting/deferredlightmanager.h"
#include "kernel/rendering/renderalgorithm/deferredra.h"
#include "kernel/rendering/rendereffect/redeferredlightlayer.h"
#include "kernel/rendering/rendereffect/redeferredmain2.h"
#include "kernel/rendering/rendereffect/redepth.h"
#include "kernel/rendering/rendereffect/reskybox.h"
#include "kernel/rendering/rendereffect/reshadowvolume.h"
#include "kernel/scenegraph/light.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"

namespace {

uint32_t WhiteTexel(int, int) { return 0xFFFFFFFFu; }
uint32_t RedTexel(int, int) { return 0xFFC02010u; }
uint32_t GreenTexel(int, int) { return 0xFF20C040u; }
// 2 x 2 blocks of 4 x 4 texels.
const uint32_t kCheckerA = 0xFFC86428u, kCheckerB = 0xFF28A0DCu;
uint32_t CheckerTexel(int x, int y) { return ((x / 4) + (y / 4)) % 2 == 0 ? kCheckerA : kCheckerB; }

int ChannelOf(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }
// The colour component a light layer writes: 0 red, 1 green, 2 blue, 3 alpha.
int LayerShift(int channel) {
  static const int kShifts[4] = {16, 8, 0, 24};
  return kShifts[channel & 3];
}

class DeferredPixelsTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
    RenderEffectManager::SetCreator(REDepth::kEffectIndex, REDepth::Create);
    RenderEffectManager::SetCreator(REDeferredLightLayer::kEffectIndex, REDeferredLightLayer::Create);
    RenderEffectManager::SetCreator(REDeferredMain2::kEffectIndex, REDeferredMain2::Create);
    RenderEffectManager::SetCreator(RESkyBox::kEffectIndex, RESkyBox::Create);
    RenderEffectManager::StaticInitialize();
    StartMaster(shadowMode);
    options.renderShadows = shadowMode != SHADOWMODE_MAPS;
    CompileAndLoadTextures();
    sphere = MakeUnitSphereMesh();
    meshes.emplace_back(sphere);
    SetLightVolumeMesh(LIGHTVOLUME_SPHERE, sphere);
    pipe = DeferredRA::GetInstance();
    ASSERT_NE(nullptr, pipe);
  }
  // One frame of the pipe with the records the test adds to the standard
  // bucket; entry 2 cleared to black first.
  void RenderFrame(const std::vector<RenderInstance*>& opaque, const std::vector<RenderInstance*>& skies = {},
                   const std::function<void()>& afterPrepare = {}) {
    gfx->RestoreRenderStates();
    const float black[4] = {0, 0, 0, 0};
    gfx->Clear(black, 7);
    master->Prepare();
    pipe->Prepare();
    for (RenderInstance* instance : opaque) pipe->GetBucket(RENDERTYPE_STANDARD).PushBack(RecordOf(instance));
    for (RenderInstance* instance : skies) pipe->GetBucket(RENDERTYPE_SKYBOX).PushBack(RecordOf(instance));
    if (afterPrepare) afterPrepare();
    pipe->Render();
    gfx->RestoreRenderStates();
    gfx->ResolveToTexture(master->GetTarget(2).texture, 0, nullptr, false);
  }
  // The pixel a world point lands on (the view is the identity).
  std::pair<int, int> PixelOf(const Vector& p) const {
    const Vector4 clip = master->GetView().viewProjection.Transform(Vector4(p, 1.0f));
    return {static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * kWidth),
            static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * kHeight)};
  }
  uint32_t SceneAt(const Vector& p) const {
    const auto xy = PixelOf(p);
    return Pixel(master->GetTarget(2).texture, xy.first, xy.second);
  }
  uint32_t EntryAt(int entry, const Vector& p) const {
    const auto xy = PixelOf(p);
    return Pixel(master->GetTarget(entry).texture, xy.first, xy.second);
  }
  Light* AmbientLight(float level) {
    Light* light = MakeLight(LIGHT_AMBIENT, Vector(0, 0, 0), 1.0f);
    light->SetColor(Vector4(level, level, level, 1.0f));
    return light;
  }
  // A directional light whose world z axis is the given unit direction
  // (the pixels are lit from the opposite direction).
  Light* Sun(float brightness, const Quat& orientation) {
    Light* light = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 10, 0), 10.0f);
    light->SetColor(Vector4(1, 1, 1, 1));
    light->m_brightness = brightness;
    light->GetTransform().SetLocalOrient(orientation, 16);
    return light;
  }

  MeshBuffer* sphere = nullptr;
  DeferredRA* pipe = nullptr;
  int shadowMode = SHADOWMODE_MAPS;
};

TEST_F(DeferredPixelsTest, APointLightOfIndex3PoolsOnAWhitePlane) {
  TextureSheet* white = MakeTexturedSheet("/textures/white.bmp", 8, 8, WhiteTexel);
  ASSERT_NE(nullptr, white);
  const float ambient = 0.2f;
  AmbientLight(ambient);
  Sun(0.0f, Quat());
  // Two small lights high up come first, so the pool's light is index 3.
  MakeLight(LIGHT_POINT, Vector(-3, 4, 30), 0.5f);
  MakeLight(LIGHT_POINT, Vector(3, 4, 30), 0.5f);
  Light* lamp = MakeLight(LIGHT_POINT, Vector(0, -1, 10), 3.0f);
  lamp->SetColor(Vector4(1.0f, 0.6f, 0.2f, 1.0f));
  lamp->m_brightness = 1.0f;
  RenderInstance* floor = MakeInstance(MakeFloorMesh(-20, 2, 20, 40, -2), white);
  RenderFrame({floor});
  const vec<LightEntry*>& entries = pipe->GetLightManager()->GetViewLights(0);
  const LightEntry* pool = nullptr;
  for (LightEntry* entry : entries)
    if (entry->light == lamp) pool = entry;
  ASSERT_NE(nullptr, pool);
  ASSERT_EQ(3, pool->index);
  const int shift = LayerShift(pool->channel);

  // The light buffer: its index where the volume meets the plane, 0 where
  // the plane lies beyond the range; behind the volume the index may stand
  // but the factor is 0.
  for (const Vector& p : {Vector(0, -2, 10), Vector(1.5f, -2, 10), Vector(0, -2, 11.5f)}) {
    EXPECT_NEAR(3, ChannelOf(EntryAt(4, p), shift), 0.5) << p.x << "," << p.z;
    EXPECT_GT(ChannelOf(EntryAt(5, p), shift), 0) << p.x << "," << p.z;
  }
  for (const Vector& p : {Vector(-8, -2, 12), Vector(5, -2, 10), Vector(0, -2, 5)})
    EXPECT_EQ(0, ChannelOf(EntryAt(4, p), shift)) << p.x << "," << p.z;
  EXPECT_EQ(0, ChannelOf(EntryAt(5, Vector(0, -2, 15)), shift));
  // The picture: ambient outside the range; at the light's foot (1 below
  // it, N.L 1) ambient + colour x brightness x attenuation.
  const float outside[3] = {ambient, ambient, ambient};
  for (const Vector& p : {Vector(0, -2, 15), Vector(5, -2, 10), Vector(-4, -2, 8)})
    EXPECT_TRUE(Near(SceneAt(p), outside, 2)) << p.x << "," << p.z;
  // Near the foot: the floor point each pixel sees (a pixel samples the
  // scene at its whole screen coordinates), its distance to the light and
  // N.L.
  const float r = lamp->GetRange(), a = std::min(lamp->GetAttnStart(), 0.99f);
  const float k = -1.0f / (r - r * a);
  const Vector4 colour = lamp->GetColor();
  const Vector light = lamp->GetWorldPos();
  const Matrix44& projection = master->GetView().projection;
  for (const Vector& p : {Vector(0, -2, 10), Vector(1, -2, 9.5f), Vector(-1.2f, -2, 10.5f)}) {
    const auto xy = PixelOf(p);
    const Vector ray((static_cast<float>(xy.first) / kWidth * 2 - 1) / projection.At(0, 0),
                     (1 - static_cast<float>(xy.second) / kHeight * 2) / projection.At(1, 1), 1.0f);
    const Vector q = ray * (-2.0f / ray.y);
    const Vector toLight = light - q;
    const float d = std::sqrt(toLight.LengthSquared());
    const float attenuation = std::min(std::max(k * d - r * k, 0.0f), 1.0f) * std::max(toLight.y / d, 0.0f);
    const float lit[3] = {ambient + colour.x * attenuation, ambient + colour.y * attenuation,
                          ambient + colour.z * attenuation};
    EXPECT_TRUE(Near(Pixel(master->GetTarget(2).texture, xy.first, xy.second), lit, 3)) << p.x << "," << p.z;
  }
  // Brighter towards the foot.
  EXPECT_GT(ChannelOf(SceneAt(Vector(0, -2, 10)), 16), ChannelOf(SceneAt(Vector(1.5f, -2, 10)), 16));
}

TEST_F(DeferredPixelsTest, ACheckerFacingTheSunIsTexelTimesAmbientPlusBrightness) {
  TextureSheet* checker = MakeTexturedSheet("/textures/checker.bmp", 8, 8, CheckerTexel);
  ASSERT_NE(nullptr, checker);
  const float ambient = 0.2f, brightness = 0.5f;
  AmbientLight(ambient);
  // The sun's z axis along +z: it shines onto the wall facing -z.
  Sun(brightness, Quat());
  RenderInstance* wall = MakeInstance(MakeWallMesh(-4, -2, 4, 2, 10), checker);
  RenderFrame({wall});
  struct Probe {
    float u, v;
    uint32_t texel;
  } probes[] = {{0.25f, 0.25f, kCheckerA}, {0.75f, 0.25f, kCheckerB}, {0.25f, 0.75f, kCheckerB}, {0.75f, 0.75f, kCheckerA}};
  for (const Probe& probe : probes) {
    const Vector p(-4 + 8 * probe.u, 2 - 4 * probe.v, 10);
    const float scale = ambient + brightness;
    const float expected[3] = {ChannelOf(probe.texel, 16) / 255.0f * scale, ChannelOf(probe.texel, 8) / 255.0f * scale,
                               ChannelOf(probe.texel, 0) / 255.0f * scale};
    EXPECT_TRUE(Near(SceneAt(p), expected, 3)) << probe.u << "," << probe.v;
  }
}

TEST_F(DeferredPixelsTest, ABoxFaceTowardsTheSunIsBrighterThanTheFaceAway) {
  TextureSheet* white = MakeTexturedSheet("/textures/white.bmp", 8, 8, WhiteTexel);
  ASSERT_NE(nullptr, white);
  AmbientLight(0.1f);
  // The sun's z axis points down: the top faces are lit, the front not.
  Light* sun = Sun(0.8f, AxisQuaternion(0, 3.14159265f / 2));
  const Vector z = sun->GetWorldMatrix().GetRow(2);
  ASSERT_NEAR(1.0f, std::fabs(z.y), 1e-4f);
  if (z.y > 0) sun->GetTransform().SetLocalOrient(AxisQuaternion(0, -3.14159265f / 2), 16);
  RenderInstance* box = MakeInstance(MakeBoxMesh(Vector(0, -2, 8), 1.0f), white);
  RenderFrame({box});
  const uint32_t top = SceneAt(Vector(0, -1, 8.3f)), front = SceneAt(Vector(0, -2.2f, 7));
  const float lit[3] = {0.9f, 0.9f, 0.9f}, unlit[3] = {0.1f, 0.1f, 0.1f};
  EXPECT_TRUE(Near(top, lit, 3));
  EXPECT_TRUE(Near(front, unlit, 3));
}

TEST_F(DeferredPixelsTest, FogFrom10To20CoversTheFarPlane) {
  TextureSheet* white = MakeTexturedSheet("/textures/white.bmp", 8, 8, WhiteTexel);
  ASSERT_NE(nullptr, white);
  AmbientLight(1.0f);
  Sun(0.0f, Quat());
  effects.active = true;
  effects.values.fog = true;
  effects.values.fogBegin = 10.0f;
  effects.values.fogEnd = 20.0f;
  effects.values.fogColor = Vector4(0.2f, 0.4f, 0.6f, 1.0f);
  RenderInstance* floor = MakeInstance(MakeFloorMesh(-30, 2, 30, 80, -2), white);
  RenderFrame({floor});
  const float fog[3] = {0.2f, 0.4f, 0.6f};
  for (float z : {25.0f, 40.0f}) EXPECT_TRUE(Near(SceneAt(Vector(0, -2, z)), fog, 2)) << z;
  // Nearer than the fog's begin: white; between: towards the fog colour.
  const float white3[3] = {1, 1, 1};
  EXPECT_TRUE(Near(SceneAt(Vector(0, -2, 5)), white3, 2));
  const int at12 = ChannelOf(SceneAt(Vector(0, -2, 12)), 16), at17 = ChannelOf(SceneAt(Vector(0, -2, 17)), 16);
  EXPECT_GT(at12, at17);
  EXPECT_GT(at17, static_cast<int>(0.2f * 255) + 2);
}

TEST_F(DeferredPixelsTest, ANearerModelHidesAFartherOne) {
  TextureSheet* red = MakeTexturedSheet("/textures/red.bmp", 8, 8, RedTexel);
  TextureSheet* green = MakeTexturedSheet("/textures/green.bmp", 8, 8, GreenTexel);
  ASSERT_TRUE(red && green);
  AmbientLight(1.0f);
  Sun(0.0f, Quat());
  RenderInstance* near = MakeInstance(MakeWallMesh(-1, -1, 1, 1, 6), green);
  RenderInstance* far = MakeInstance(MakeWallMesh(-3, -1, 3, 1, 10), red);
  // The farther one drawn last.
  RenderFrame({near, far});
  const float greenExpected[3] = {0x20 / 255.0f, 0xC0 / 255.0f, 0x40 / 255.0f};
  const float redExpected[3] = {0xC0 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f};
  EXPECT_TRUE(Near(SceneAt(Vector(0, 0, 6)), greenExpected, 2));
  EXPECT_TRUE(Near(SceneAt(Vector(2.5f, 0, 10)), redExpected, 2));
}

TEST_F(DeferredPixelsTest, TheSkyShowsItsTextureWhereNothingElseDraws) {
  TextureSheet* red = MakeTexturedSheet("/textures/red.bmp", 8, 8, RedTexel);
  TextureSheet* sky = MakeTexturedSheet("/textures/sky.bmp", 8, 8, [](int, int) { return 0xFF4080C0u; });
  ASSERT_TRUE(red && sky);
  AmbientLight(1.0f);
  Sun(0.0f, Quat());
  RenderInstance* wall = MakeInstance(MakeWallMesh(-1, -1, 1, 1, 6), red);
  // A box of side 100 around the eye, its faces inwards.
  RenderInstance* dome = MakeInstance(MakeBoxMesh(Vector(0, 0, 0), -50.0f), sky);
  RenderFrame({wall}, {dome});
  const float skyColour[3] = {0x40 / 255.0f, 0x80 / 255.0f, 0xC0 / 255.0f};
  const float redExpected[3] = {0xC0 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f};
  EXPECT_TRUE(Near(SceneAt(Vector(0, 0, 6)), redExpected, 2));
  for (const Vector& p : {Vector(-20, 5, 40), Vector(20, -5, 40), Vector(0, 15, 40)})
    EXPECT_TRUE(Near(SceneAt(p), skyColour, 1)) << p.x << "," << p.y;
}

// Stencil mode: a box between a point light and a white floor. Inside the
// box's projected shadow the floor keeps at most a tenth of its lit value,
// outside it matches the frame without the box's hull; a global shadow
// power of 0.5 darkens half as much.
class StencilShadowPixelsTest : public DeferredPixelsTest {
protected:
  void SetUp() override {
    RenderEffectManager::SetCreator(REShadowVolume::kEffectIndex, REShadowVolume::Create);
    shadowMode = SHADOWMODE_STENCIL;
    DeferredPixelsTest::SetUp();
  }
};

TEST_F(StencilShadowPixelsTest, ABoxShadowsTheFloorUnderAPointLight) {
  TextureSheet* white = MakeTexturedSheet("/textures/white.bmp", 8, 8, WhiteTexel);
  ASSERT_NE(nullptr, white);
  AmbientLight(0.0f);
  Sun(0.0f, Quat());
  const Vector lightPosition(0, 3, 10), boxCentre(0, 0.5f, 10);
  const float floorY = -2.0f, half = 0.5f;
  Light* lamp = MakeLight(LIGHT_POINT, lightPosition, 8.0f);
  lamp->m_causeShadows = 1;
  RenderInstance* floor = MakeInstance(MakeFloorMesh(-20, 2, 20, 40, floorY), white);
  RenderInstance* hull = MakeInstance(MakeBoxHullMesh(boxCentre, half), nullptr);
  effects.active = true;
  effects.values.shadowBlurPower = 0.0f;
  auto frame = [&](bool withHull, float power) {
    effects.values.globalShadowPower = power;
    RenderFrame({floor}, {}, [&] {
      if (!withHull) return;
      for (LightEntry* entry : pipe->GetLightManager()->GetViewLights(0))
        if (entry->light == lamp) entry->AddShadowVolume(hull);
    });
  };
  // The footprint: the box's top corners from the light, scaled by
  // (light over floor) / (light over top).
  const float spread = half * (lightPosition.y - floorY) / (lightPosition.y - (boxCentre.y + half));
  const Vector inside[3] = {{0, floorY, 10}, {0.5f * spread, floorY, 10}, {0, floorY, 10 - 0.5f * spread}};
  const Vector outside[3] = {{2.0f * spread, floorY, 10}, {-2.0f * spread, floorY, 10}, {0, floorY, 10 + 2.0f * spread}};
  frame(false, 1.0f);
  uint32_t lit[3], free[3];
  for (int i = 0; i < 3; ++i) lit[i] = SceneAt(inside[i]), free[i] = SceneAt(outside[i]);
  for (float power : {1.0f, 0.5f}) {
    frame(true, power);
    for (int i = 0; i < 3; ++i) {
      const int litRed = ChannelOf(lit[i], 16);
      ASSERT_GT(litRed, 40) << "the lamp lights the floor there";
      const int red = ChannelOf(SceneAt(inside[i]), 16);
      if (power == 1.0f) {
        EXPECT_LE(red, litRed / 10) << inside[i].x << "," << inside[i].z;
      } else {
        EXPECT_NEAR(litRed / 2.0f, red, 3) << inside[i].x << "," << inside[i].z;
      }
      for (int shift : {16, 8, 0})
        EXPECT_NEAR(ChannelOf(free[i], shift), ChannelOf(SceneAt(outside[i]), shift), 2) << outside[i].x;
    }
  }
}

}  // namespace
