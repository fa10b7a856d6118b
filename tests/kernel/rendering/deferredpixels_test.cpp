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
#include "kernel/rendering/rendereffect/rebloom.h"
#include "kernel/rendering/rendereffect/redeferredlightlayer.h"
#include "kernel/rendering/rendereffect/redeferredmain2.h"
#include "kernel/rendering/rendereffect/redepth.h"
#include "kernel/rendering/rendereffect/repostprocess.h"
#include "kernel/rendering/rendereffect/reskybox.h"
#include "kernel/rendering/rendereffect/reshadowmap.h"
#include "kernel/rendering/rendereffect/reshadowvolume.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"
#include "tests/support/fakescene.h"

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
    pipe = StartDeferredPipe(shadowMode);
    options.renderShadows = shadowMode != SHADOWMODE_MAPS;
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
  uint32_t SceneAt(const Vector& p) const {
    const auto xy = PixelOf(p);
    return Pixel(master->GetTarget(2).texture, xy.first, xy.second);
  }
  uint32_t EntryAt(int entry, const Vector& p) const {
    const auto xy = PixelOf(p);
    return Pixel(master->GetTarget(entry).texture, xy.first, xy.second);
  }
  // The floor point (height y) a pixel sees: a pixel samples the scene at
  // its whole screen coordinates.
  Vector FloorPointAt(std::pair<int, int> xy, float y) const {
    const Matrix44& projection = master->GetView().projection;
    const Vector ray((static_cast<float>(xy.first) / kWidth * 2 - 1) / projection.At(0, 0),
                     (1 - static_cast<float>(xy.second) / kHeight * 2) / projection.At(1, 1), 1.0f);
    return ray * (y / ray.y);
  }
  // A light's distance attenuation at a point: 1 up to attnStart x range,
  // 0 from the range on.
  static float DistanceAttenuation(const Light& light, const Vector& p) {
    const float r = light.GetRange(), a = std::min(light.GetAttnStart(), 0.99f);
    const float k = -1.0f / (r - r * a);
    const float d = std::sqrt((light.GetWorldPos() - p).LengthSquared());
    return std::min(std::max(k * d - r * k, 0.0f), 1.0f);
  }
  // Turns a light's world z axis straight down, its cone opened to the
  // given outer angle.
  static Light* AimDown(Light* light, float outerCone) {
    light->SetOuterConeAngle(outerCone);
    Matrix44 down;
    down.MakeLookDirection(Vector(0, -1, 0), Vector(0, 0, 1));
    light->GetTransform().SetLocalOrient(Quat::FromMatrix(down), 16);
    return light;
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
  const Vector4 colour = lamp->GetColor();
  const Vector light = lamp->GetWorldPos();
  for (const Vector& p : {Vector(0, -2, 10), Vector(1, -2, 9.5f), Vector(-1.2f, -2, 10.5f)}) {
    const auto xy = PixelOf(p);
    const Vector q = FloorPointAt(xy, -2.0f);
    const Vector toLight = light - q;
    const float d = std::sqrt(toLight.LengthSquared());
    const float attenuation = DistanceAttenuation(*lamp, q) * std::max(toLight.y / d, 0.0f);
    const float lit[3] = {ambient + colour.x * attenuation, ambient + colour.y * attenuation,
                          ambient + colour.z * attenuation};
    EXPECT_TRUE(Near(Pixel(master->GetTarget(2).texture, xy.first, xy.second), lit, 3)) << p.x << "," << p.z;
  }
  // Brighter towards the foot.
  EXPECT_GT(ChannelOf(SceneAt(Vector(0, -2, 10)), 16), ChannelOf(SceneAt(Vector(1.5f, -2, 10)), 16));
}

// A spot light aimed straight down: inside its inner cone the floor takes
// colour x distance attenuation x N.L, between the cones the cone factor
// fades it, outside the outer cone it stays black.
TEST_F(DeferredPixelsTest, ASpotLightAimedDownLightsTheFloorInsideItsCone) {
  TextureSheet* white = MakeTexturedSheet("/textures/white.bmp", 8, 8, WhiteTexel);
  ASSERT_NE(nullptr, white);
  AmbientLight(0.0f);
  Sun(0.0f, Quat());
  Light* lamp = AimDown(MakeLight(LIGHT_SPOT, Vector(0, 3, 10), 8.0f), 40.0f);
  lamp->SetInnerConeAngle(30.0f);
  lamp->SetColor(Vector4(1.0f, 0.6f, 0.2f, 1.0f));
  lamp->m_brightness = 1.0f;
  RenderInstance* floor = MakeInstance(MakeFloorMesh(-20, 2, 20, 40, -2), white);
  RenderFrame({floor});
  const float cosOuter = std::cos(40.0f * 3.14159265f / 180.0f), cosInner = std::cos(30.0f * 3.14159265f / 180.0f);
  const Vector4 colour = lamp->GetColor();
  const Vector light = lamp->GetWorldPos();
  // The foot, inside the inner cone (radius 2.9 on the floor), between the
  // cones (up to 4.2) and beyond.
  const Vector probes[] = {{0, -2, 10}, {1.5f, -2, 10}, {0, -2, 8.5f}, {3.5f, -2, 10}, {-3.6f, -2, 10},
                           {5.5f, -2, 10}, {-6, -2, 10}, {0, -2, 15.5f}};
  int penumbra = 0, dark = 0;
  for (const Vector& p : probes) {
    const auto xy = PixelOf(p);
    const Vector q = FloorPointAt(xy, -2.0f);
    const Vector toLight = light - q;
    const float d = std::sqrt(toLight.LengthSquared());
    const float cone = std::min(std::max((toLight.y / d - cosOuter) / (cosInner - cosOuter), 0.0f), 1.0f);
    const float f = DistanceAttenuation(*lamp, q) * cone * toLight.y / d;
    if (cone > 0.0f && cone < 1.0f) ++penumbra;
    if (cone == 0.0f) ++dark;
    const float lit[3] = {colour.x * f, colour.y * f, colour.z * f};
    EXPECT_TRUE(Near(Pixel(master->GetTarget(2).texture, xy.first, xy.second), lit, 3)) << p.x << "," << p.z;
  }
  EXPECT_EQ(2, penumbra);
  EXPECT_EQ(3, dark);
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

// A box between a light and a white floor, in stencil mode (blur off; the
// box's hull in the light's volume list) and in shadow-map mode (the box a
// node of the scene's tree, drawn only into the light's map). Inside the
// box's projected shadow the floor keeps at most a tenth of its lit value,
// outside it matches the frame without shadows; a shadow power of 0.5
// darkens half as much.
struct ShadowCase {
  const char* name;
  int mode;
  int lightType;
  float globalShadowPower;  // the GFX effect's
  float shadowPower;        // the light's
  bool half;
};

class ShadowPixelsTest : public DeferredPixelsTest, public ::testing::WithParamInterface<ShadowCase> {
protected:
  void SetUp() override {
    RenderEffectManager::SetCreator(REShadowVolume::kEffectIndex, REShadowVolume::Create);
    RenderEffectManager::SetCreator(REShadowMap::kEffectIndex, REShadowMap::Create);
    shadowMode = GetParam().mode;
    scene.m_tree.Create(AABB(Vector4(-100, -10, -100, 0), Vector4(100, 30, 100, 0)), 4);
    DeferredPixelsTest::SetUp();
    if (IsSkipped()) return;
    options.renderShadows = true;
    // The shadow-map set-up focuses on what the camera sees: the fixture's view.
    camera = CastToCamera(Camera::s_type->CreateInstance(0));
    camera->SetNearClip(0.5f);
    camera->SetFarClip(100.0f);
    camera->UpdateWorldTransform();
    camera->UpdateWorldBounds();
    master->SetCamera(camera);
  }
  void TearDown() override {
    if (master) master->SetCamera(nullptr);
    if (camera) DeleteEntity(camera);
    DeferredPixelsTest::TearDown();
  }

  FakeScene scene;
  Camera* camera = nullptr;
};

TEST_P(ShadowPixelsTest, ABoxDarkensItsProjectedShadowOnTheFloor) {
  const ShadowCase& c = GetParam();
  TextureSheet* white = MakeTexturedSheet("/textures/white.bmp", 8, 8, WhiteTexel);
  TextureSheet* boxSheet = MakeTexturedSheet("/textures/whitebox.bmp", 8, 8, WhiteTexel);
  ASSERT_TRUE(white && boxSheet);
  white->MutableValues().castShadow = 0;
  AmbientLight(0.0f);
  Sun(0.0f, Quat());
  const Vector lightPosition(0, 3, 10), boxCentre(0, 0.5f, 10);
  const float floorY = -2.0f, half = 0.5f;
  Light* lamp = AimDown(MakeLight(c.lightType, lightPosition, 8.0f), 50.0f);
  lamp->m_shadowPower = c.shadowPower;
  RenderInstance* floor = MakeInstance(MakeFloorMesh(-20, 2, 20, 40, floorY), white);
  RenderInstance* hull = MakeInstance(MakeBoxHullMesh(boxCentre, half), nullptr);
  const Vector extent(half, half, half);
  // The floor receives (its box bounds the map's focus), the box casts.
  AddTreeNode(MakeFloorMesh(-20, 2, 20, 40, floorY), white, AABB(Vector4(-20, floorY, 2, 0), Vector4(20, floorY, 40, 0)));
  AddTreeNode(MakeBoxMesh(boxCentre, half), boxSheet, AABB(Vector4(boxCentre - extent, 0), Vector4(boxCentre + extent, 0)));
  effects.active = true;
  effects.values.shadowBlurPower = 0.0f;
  effects.values.globalShadowPower = c.globalShadowPower;
  auto frame = [&](bool shadows) {
    lamp->m_causeShadows = shadows ? 1 : 0;
    RenderFrame({floor}, {}, [&] {
      if (!shadows || c.mode != SHADOWMODE_STENCIL) return;
      for (LightEntry* entry : pipe->GetLightManager()->GetViewLights(0))
        if (entry->light == lamp) entry->AddShadowVolume(hull);
    });
  };
  // The footprint: the box's top corners from the light, scaled by
  // (light over floor) / (light over top).
  const float spread = half * (lightPosition.y - floorY) / (lightPosition.y - (boxCentre.y + half));
  const Vector inside[3] = {{0, floorY, 10}, {0.5f * spread, floorY, 10}, {0, floorY, 10 - 0.5f * spread}};
  const Vector outside[3] = {{2.0f * spread, floorY, 10}, {-2.0f * spread, floorY, 10}, {0, floorY, 10 + 2.0f * spread}};
  frame(false);
  uint32_t lit[3], free[3];
  for (int i = 0; i < 3; ++i) lit[i] = SceneAt(inside[i]), free[i] = SceneAt(outside[i]);
  frame(true);
  if (c.mode == SHADOWMODE_MAPS) {
    ASSERT_GE(lamp->shadowMapIndex, 1);
  }
  for (int i = 0; i < 3; ++i) {
    const int litRed = ChannelOf(lit[i], 16);
    ASSERT_GT(litRed, 40) << "the lamp lights the floor there";
    ASSERT_GT(ChannelOf(free[i], 16), 40) << "the lamp lights the floor outside the shadow too";
    const int red = ChannelOf(SceneAt(inside[i]), 16);
    if (c.half) {
      EXPECT_NEAR(litRed / 2.0f, red, 3) << inside[i].x << "," << inside[i].z;
    } else {
      EXPECT_LE(red, litRed / 10) << inside[i].x << "," << inside[i].z;
    }
    for (int shift : {16, 8, 0})
      EXPECT_NEAR(ChannelOf(free[i], shift), ChannelOf(SceneAt(outside[i]), shift), 2) << outside[i].x;
  }
}

const ShadowCase kShadowCases[] = {
    {"StencilPoint", SHADOWMODE_STENCIL, LIGHT_POINT, 1.0f, 1.0f, false},
    {"StencilPointGlobalPowerHalf", SHADOWMODE_STENCIL, LIGHT_POINT, 0.5f, 1.0f, true},
    {"StencilSpot", SHADOWMODE_STENCIL, LIGHT_SPOT, 1.0f, 1.0f, false},
    {"StencilSpotLightPowerHalf", SHADOWMODE_STENCIL, LIGHT_SPOT, 1.0f, 0.5f, true},
    {"MapSpot", SHADOWMODE_MAPS, LIGHT_SPOT, 1.0f, 1.0f, false},
    {"MapSpotLightPowerHalf", SHADOWMODE_MAPS, LIGHT_SPOT, 1.0f, 0.5f, true},
    {"MapPointAimedDown", SHADOWMODE_MAPS, LIGHT_POINT, 1.0f, 1.0f, false},
};
INSTANTIATE_TEST_SUITE_P(Table, ShadowPixelsTest, ::testing::ValuesIn(kShadowCases),
                         [](const ::testing::TestParamInfo<ShadowCase>& info) { return info.param.name; });

// Material bloom through the pipe and the post-processing: a quad whose
// sheet has a red glow map and bloomPower 1 reddens the pixels around it
// (and only reddens them: the glow, not another map, blooms); without material bloom in the frame the composite's fallback adds
// nothing to the scene.
class BloomPixelsTest : public DeferredPixelsTest {
protected:
  void SetUp() override {
    RenderEffectManager::SetCreator(REBloom::kEffectIndex, REBloom::Create);
    RenderEffectManager::SetCreator(REPostProcess::kEffectIndex, REPostProcess::Create);
    DeferredPixelsTest::SetUp();
  }
  // The frame, then the post-processing onto the back buffer.
  void RenderAndPostProcess(RenderInstance* quad, bool glowing) {
    RenderFrame({quad}, {}, [&] {
      if (glowing) pipe->GetBloomList().PushBack(quad);
    });
    gfx->GetPendingState().SetFillMode(1);
    gfx->MarkDirty();
    RenderEffect* post = RenderEffectManager::GetInstance()->GetEffect(REPostProcess::kEffectIndex);
    ASSERT_NE(nullptr, post);
    post->Begin(0);
    post->End();
  }
};

TEST_F(BloomPixelsTest, AGlowingQuadBrightensItsSurroundingsAndTheFallbackAddsNothing) {
  auto grey = [](int, int) { return 0xFF404040u; };
  auto red = [](int, int) { return 0xFFFF0000u; };
  TextureSheet* sheet = MakeTexturedSheet("/textures/glowing.bmp", 8, 8, grey, red);
  ASSERT_NE(nullptr, sheet);
  sheet->MutableValues().bloomPower = 1.0f;
  AmbientLight(1.0f);
  Sun(0.0f, Quat());
  effects.active = true;
  effects.values.enableFilters = true;
  effects.values.bloomWeight = 0.0f;
  RenderInstance* quad = MakeInstance(MakeWallMesh(-1, -1, 1, 1, 10), sheet);
  // Beside each edge, a little outside the quad, and one far away.
  const Vector around[4] = {{-1.25f, 0, 10}, {1.25f, 0, 10}, {0, 1.3f, 10}, {0, -1.3f, 10}};
  const Vector far(-6, 3, 10);
  RenderAndPostProcess(quad, false);
  EXPECT_FALSE(master->IsBloomDone());
  uint32_t plain[4];
  for (int i = 0; i < 4; ++i) {
    plain[i] = BackBufferAt(around[i]);
    EXPECT_EQ(SceneAt(around[i]) & 0xFFFFFFu, plain[i] & 0xFFFFFFu) << "the fallback adds nothing, " << i;
  }
  for (const Vector& p : {Vector(0, 0, 10), far})
    EXPECT_EQ(SceneAt(p) & 0xFFFFFFu, BackBufferAt(p) & 0xFFFFFFu) << "the fallback adds nothing, " << p.x;
  RenderAndPostProcess(quad, true);
  EXPECT_TRUE(master->IsBloomDone());
  for (int i = 0; i < 4; ++i) {
    const uint32_t glowing = BackBufferAt(around[i]);
    EXPECT_GE(ChannelOf(glowing, 16), ChannelOf(plain[i], 16) + 8) << i;
    for (int shift : {8, 0}) EXPECT_NEAR(ChannelOf(plain[i], shift), ChannelOf(glowing, shift), 1) << i << " channel " << shift;
  }
  EXPECT_EQ(0u, BackBufferAt(far) & 0xFFFFFFu) << "the glow does not reach that far";
}

}  // namespace
