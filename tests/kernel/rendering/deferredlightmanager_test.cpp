// The deferred light manager over real lights, a recording device and the
// real job scheduler: gathering, indices, channels and the light tables.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/lighting/deferredlightmanager.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/sceneoutputs.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/halffloat.h"
#include "libs/multithreading/scheduler.h"
#include "libs/toolbox/frustum.h"
#include "tests/kernel/rendering/renderingfixture.h"
#include "tests/support/scriptkit.h"

namespace {

// The size matches the one SetUp passes to CreateDevice; change them together.
class LightManagerDevice : public SceneGraphicsDevice {
public:
  int GetBackBufferWidth() const override { return 128; }
  int GetBackBufferHeight() const override { return 72; }
  float GetAspectRatio() const override { return 128.0f / 72.0f; }
};

// Drives a DeferredLightManager directly, without a deferred pipe. Tests make lights, call Gather
// and read the manager's results. The lights belong to m_lights, while the manager's entries only
// point at them.
class DeferredLightManagerTest : public RenderingTest {
protected:
  void SetUp() override {
    RenderingTest::SetUp();
    ASSERT_TRUE(Scheduler::GetInstance()->Start(2));
    m_kit = new ScriptKit();
    RegisterSceneGraphTypes();
    m_previousDevice = SetSceneGraphicsDevice(&m_device);
    CreateDevice(128, 72);
    // Stencil mode has no shadow maps; the test that needs them replaces this master with one in
    // maps mode.
    master = CreateMasterRA(SHADOWMODE_STENCIL, false);
    ASSERT_NE(nullptr, master);
    master->GetView().eye = Vector4(0, 0, 0, 1);
    master->GetView().viewDirection = Vector4(0, 0, 1, 0);
    master->GetView().nearClip = 0.5f;
    // Starts at the eye with no rotation, so it looks along +z. It becomes view 0, the main view.
    mainView.Set(Vector4(0, 0, 0, 1), Quat(), 90.0f, 90.0f, 1000.0f);
    views.PushBack(&mainView);
    manager = new DeferredLightManager();
  }
  // The manager goes first, since its entries point at the lights deleted next. The rest undoes
  // SetUp in roughly reverse order, with the scheduler stopped last.
  void TearDown() override {
    delete manager;
    for (Light* light : m_lights) DeleteEntity(light);
    RenderingTest::TearDown();
    SetSceneGraphicsDevice(m_previousDevice);
    ShutdownScripts();
    UnregisterSceneGraphTypes();
    delete m_kit;
    Scheduler::GetInstance()->Stop();
  }
  // A new light joins the end of the global light list, behind the master's default light. The
  // order of creation therefore matters to tests that expect certain indices or a first
  // directional light.
  Light* MakeLight(int type, const Vector& position, float range = 10.0f) {
    Light* light = static_cast<Light*>(Light::s_type->CreateInstance(0));
    light->SetLightTypeAsInt(type);
    light->SetRange(range);
    light->GetTransform().SetLocalPosition(position, 16);
    m_lights.push_back(light);
    return light;
  }
  // One frame of the manager. Lights, indices, channels and tables are read after FinishLightSort,
  // when the sort is complete. The null stands for no occlusion results.
  void Gather() {
    manager->Reset();
    manager->GatherLights(views, nullptr);
    manager->FinishLightSort();
  }

  ScriptKit* m_kit = nullptr;
  LightManagerDevice m_device;
  SceneGraphicsDevice* m_previousDevice = nullptr;
  MasterRA* master = nullptr;
  Frustum mainView;
  // Holds pointers, so a frustum that a test adds must live through its Gather calls. The position
  // here is the index that GetViewLights takes.
  vec<const Frustum*> views;
  DeferredLightManager* manager = nullptr;
  std::vector<Light*> m_lights;
};

TEST_F(DeferredLightManagerTest, OnlyTheDefaultLightLightsWithTheOverrideAmbient) {
  // The single light in the list is the default one that came with the master.
  ASSERT_EQ(1, GetLightList().Count());
  // Taken before the gather, to show below that the ring stands still when there is no light to
  // write.
  const int ring = manager->GetLightTableIndex();
  Gather();
  EXPECT_EQ(Vector4(0.65f, 0.65f, 0.65f, 1.0f), manager->GetAmbient());
  EXPECT_EQ(master->GetDefaultLight(), manager->GetDirectionalLight());
  EXPECT_EQ(0, manager->GetLights().Count());
  EXPECT_EQ(ring, manager->GetLightTableIndex());  // no table written
}

TEST_F(DeferredLightManagerTest, AmbientLightsAddFirstDirectionalWinsFadedOutLightsIgnored) {
  Light* ambientA = MakeLight(LIGHT_AMBIENT, Vector(0, 0, 5));
  // A's brightness is left at its default of 1 and B's is set to 2, so red is 0.1 + 2 * 0.2 = 0.5,
  // green 0.2 + 0.4 = 0.6 and blue 0.3 + 0.4 = 0.7.
  ambientA->SetColor(Vector4(0.1f, 0.2f, 0.3f, 1.0f));
  Light* ambientB = MakeLight(LIGHT_AMBIENT, Vector(0, 0, 5));
  ambientB->SetColor(Vector4(0.2f, 0.2f, 0.2f, 0.5f));
  ambientB->m_brightness = 2.0f;
  Light* sun = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 0, 5));
  MakeLight(LIGHT_DIRECTIONAL, Vector(0, 0, 5));
  Light* far = MakeLight(LIGHT_POINT, Vector(0, 0, 40));
  // At distance 40 this light is past its own fade end of 30, so it is dropped and takes up no
  // index.
  far->SetDistFadeEnd(30.0f);
  Light* near = MakeLight(LIGHT_POINT, Vector(0, 0, 20));
  Gather();
  const Vector4 ambient = manager->GetAmbient();
  EXPECT_FLOAT_EQ(0.5f, ambient.x);
  EXPECT_FLOAT_EQ(0.6f, ambient.y);
  EXPECT_FLOAT_EQ(0.7f, ambient.z);
  // w adds up the brightnesses, 1 + 2. Alpha weighted by brightness would have given 1 + 0.5 * 2 =
  // 2.
  EXPECT_FLOAT_EQ(3.0f, ambient.w);
  // The default light comes first in the list but is disabled.
  EXPECT_EQ(sun, manager->GetDirectionalLight());
  // Ambient and directional lights are kept out of this list, which leaves the near point light.
  // Indices start at 1.
  ASSERT_EQ(1, manager->GetLights().Count());
  EXPECT_EQ(near, manager->GetLights()[0]->light);
  EXPECT_EQ(1, manager->GetLights()[0]->index);
}

TEST_F(DeferredLightManagerTest, AtMost255LightsIndexedBySessionId) {
  // A 16 x 16 grid at depth 50, wholly inside the main view, so the limit is what drops a light
  // and not culling.
  for (int i = 0; i < 256; ++i) MakeLight(LIGHT_POINT, Vector(static_cast<float>(i % 16), static_cast<float>(i / 16), 50.0f), 1.0f);
  // Zeroed so that the count checked at the end comes from this gather alone.
  gfx->GetStatistics().counters[GfxStatistics::VISIBLE_LIGHTS] = 0;
  Gather();
  const vec<LightEntry*>& lights = manager->GetLights();
  ASSERT_EQ(255, lights.Count());
  for (int i = 0; i < lights.Count(); ++i) {
    // Indices run from 1 to 255 without gaps, in rising order of session id. That range fits in a
    // byte with 0 left over.
    EXPECT_EQ(i + 1, lights[i]->index);
    if (i > 0) {
      EXPECT_LT(lights[i - 1]->light->GetSessionID(), lights[i]->light->GetSessionID());
    }
    EXPECT_GE(lights[i]->channel, 0);
    EXPECT_LE(lights[i]->channel, 3);
  }
  EXPECT_EQ(255, gfx->GetStatistics().counters[GfxStatistics::VISIBLE_LIGHTS]);
}

TEST_F(DeferredLightManagerTest, FiveOverlappingPointLightsShareFourChannels) {
  // Equal radius 10; the fifth penetrates the four others by 19, 18, 17, 16.
  const float xs[5] = {0, 1, 2, 3, -1};
  // Session ids follow creation, so the lights at 0, 1, 2 and 3 are placed first and the one at -1
  // last.
  for (float x : xs) MakeLight(LIGHT_POINT, Vector(x, 0, 30));
  Gather();
  const vec<LightEntry*>& lights = manager->GetLights();
  ASSERT_EQ(5, lights.Count());
  // The first four overlap one another and take a channel each. The fifth must share, and goes
  // where the overlap is least: the light at x = 3 is 4 away, so they overlap by 20 - 4 = 16, and
  // it gets channel 3.
  const int expected[5] = {0, 1, 2, 3, 3};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(m_lights[i], lights[i]->light);
    EXPECT_EQ(expected[i], lights[i]->channel) << i;
  }
  // The mask is one bit per channel: 1 << 3 = 8.
  EXPECT_EQ(8u, DeferredLightManager::GetChannelMask(3));
}

// Half floats and the colour table's clamped channels, read back from the
// device textures of the current ring position.
TEST_F(DeferredLightManagerTest, LightTablesHoldEachLightAtItsIndex) {
  // Colour and brightness are chosen so that the products fit a half float exactly, and so that
  // red goes over 1 to show which tables clamp.
  Light* light = MakeLight(LIGHT_POINT, Vector(2, 3, 40));
  light->SetColor(Vector4(2.0f, 0.5f, 0.25f, 1.0f));
  light->m_brightness = 1.5f;
  Gather();
  ASSERT_EQ(1, manager->GetLights().Count());
  TextureBuffer* table = manager->GetLightTable();
  ASSERT_TRUE(table->LockLevels(GFX_LOCK_READ));
  const uint16_t* halves = reinterpret_cast<const uint16_t*>(table->GetLevelData(0));
  // Each light takes eight halves, and entry 0 stays zero because indices start at 1.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(0.0f, HalfToFloat(halves[k]));
  // Position, then colour times brightness: 2 * 1.5 = 3, 0.5 * 1.5 = 0.75 and 0.25 * 1.5 = 0.375.
  // Nothing is clamped here.
  const float expected[8] = {2, 3, 40, 0, 3.0f, 0.75f, 0.375f, 0};
  for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(expected[k], HalfToFloat(halves[8 + k])) << k;
  table->UnlockLevels();
  TextureBuffer* colors = manager->GetLightColorTable();
  ASSERT_TRUE(colors->LockLevels(GFX_LOCK_READ));
  const uint32_t* texels = reinterpret_cast<const uint32_t*>(colors->GetLevelData(0));
  EXPECT_EQ(0u, texels[0]);
  // Brightness is not applied in this table: 0.5 * 255 = 127.5 is cut to 0x7F and 0.25 * 255 =
  // 63.75 to 0x3F.
  EXPECT_EQ(0x00FF7F3Fu, texels[1]);  // red clamped at 255, not spilling
  colors->UnlockLevels();
  TextureBuffer* positions = manager->GetLightPositionTable();
  ASSERT_TRUE(positions->LockLevels(GFX_LOCK_READ));
  const uint16_t* p = reinterpret_cast<const uint16_t*>(positions->GetLevelData(0));
  // Four halves per light, with the brightness in w, so the light's entry starts at p[4].
  const float position[4] = {2, 3, 40, 1.5f};
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(position[k], HalfToFloat(p[4 + k])) << k;
  positions->UnlockLevels();
}

TEST_F(DeferredLightManagerTest, TheRingMovesOneTexturePerFrame) {
  // A light is needed, since a gather without one writes no table and leaves the ring where it
  // was.
  MakeLight(LIGHT_POINT, Vector(0, 0, 20));
  std::vector<TextureBuffer*> seen;
  for (int frame = 0; frame < 5; ++frame) {
    Gather();
    // The index starts at 0 and moves before writing, so the five frames use 1, 2, 3, 0 and 1. The
    // fifth frame thus gets the first one's texture again.
    EXPECT_EQ((frame + 1) % 4, manager->GetLightTableIndex());
    EXPECT_EQ((frame + 1) % 4, manager->GetSideTableIndex());
    seen.push_back(manager->GetLightTable());
  }
  for (int i = 1; i < 4; ++i) EXPECT_NE(seen[i - 1], seen[i]);
  EXPECT_EQ(seen[0], seen[4]);
}

TEST_F(DeferredLightManagerTest, ReflectionOnlyLightsNeedIncludeInReflections) {
  Frustum reflection;
  // Looking down -z: sees what the main view does not.
  reflection.Set(Vector4(0, 0, 0, 1), Quat(0, 1, 0, 0), 90.0f, 90.0f, 1000.0f);
  views.PushBack(&reflection);
  // Inside the reflection's frustum but behind the main view. Without the flag set below, it is
  // left out altogether.
  Light* behind = MakeLight(LIGHT_POINT, Vector(0, 0, -30), 2.0f);
  Gather();
  EXPECT_EQ(0, manager->GetLights().Count());
  behind->m_includeInReflections = 1;
  Gather();
  ASSERT_EQ(1, manager->GetLights().Count());
  // The light is in the overall list, but belongs to view 1 and not to the main view.
  EXPECT_EQ(0, manager->GetViewLights(0).Count());
  ASSERT_EQ(1, manager->GetViewLights(1).Count());
  EXPECT_EQ(behind, manager->GetViewLights(1)[0]->light);
}

// An effect source that is active whenever asked. The values are filled in by position, and the
// two 20s are the light fade's start and end, so a change to the order of GfxEffectValues must be
// carried over here.
class LightFadeSource : public GfxEffectSource {
public:
  const GfxEffectValues* FindActive() override { return &values; }
  GfxEffectValues values = {false, 0.0f, 0.0f, Vector4(0, 0, 0, 0), 1.0f, 0.0f, 20.0f, 20.0f, 0.0f, 0.0f, 1.0f, 0.0001f, 1.0f, 0, 25.0f};
};

// Between start and end the fade is linear: (30 - 20) / (30 - 10) = 0.5. Start and end both 0 mean
// no fade, even at 500. When they are equal and not 0, the end itself still counts as whole: 20
// gives 1 and 20.01 gives 0.
TEST(GfxLightFade, LinearHardCutOrNone) {
  struct Case {
    float start, end, d, fade;
  } cases[] = {{0, 0, 500, 1},    {10, 30, 5, 1},   {10, 30, 20, 0.5f}, {10, 30, 40, 0},
               {20, 20, 20, 1},   {20, 20, 20.01f, 0}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.fade, GetGfxLightFade(c.start, c.end, c.d)) << c.start << " " << c.d;
}

// Equal GFX fade start and end: lights beyond cut off, nearer ones whole.
TEST_F(DeferredLightManagerTest, GfxLightFadeCutsHardAtEqualStartAndEnd) {
  LightFadeSource source;
  GfxEffectSource* previous = SetGfxEffectSource(&source);
  // Prepare and the gather both run while the test's source is installed.
  master->Prepare();
  Light* near = MakeLight(LIGHT_POINT, Vector(0, 0, 19), 2.0f);
  // Its radius of 2 reaches back to 19, inside the limit of 20, and it is still dropped, so the
  // distance is measured to the centre.
  MakeLight(LIGHT_POINT, Vector(0, 0, 21), 2.0f);
  Gather();
  // Put back before the first ASSERT, which could return early and leave the global pointing at a
  // local that is gone.
  SetGfxEffectSource(previous);
  ASSERT_EQ(1, manager->GetLights().Count());
  EXPECT_EQ(near, manager->GetLights()[0]->light);
  EXPECT_FLOAT_EQ(1.0f, manager->GetLights()[0]->fade);
}

// Five positional casters at 3, 5, 7, 9 and 11 along x in shuffled
// creation order; their shadow centres all lie 2 along +z.
TEST_F(DeferredLightManagerTest, ShadowMapsGoToTheDirectionalLightAndTheNearestCasters) {
  // The master from SetUp has no shadow maps, so it is replaced, and the view values this test
  // depends on are set again on the new one.
  DestroyMasterRA();
  master = CreateMasterRA(SHADOWMODE_MAPS, false);
  ASSERT_NE(nullptr, master);
  ASSERT_EQ(4, master->GetShadowMapCount());
  master->GetView().eye = Vector4(0, 0, 0, 1);
  master->GetView().shadowFocus = Vector4(0, 0, 0, 1);
  Light* sun = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 0, 0));
  sun->m_causeShadows = 1;
  const float xs[5] = {9, 3, 11, 5, 7};
  std::vector<Light*> casters;
  for (float x : xs) {
    casters.push_back(MakeLight(LIGHT_POINT, Vector(x, 0, 30), 3.0f));
    casters.back()->m_causeShadows = 1;
  }
  // Nearer than every caster, but it casts no shadow. The stale index 2 has to be reset to -1 and
  // must not use up a map.
  Light* plain = MakeLight(LIGHT_POINT, Vector(1, 0, 30), 3.0f);
  plain->shadowMapIndex = 2;
  Gather();
  // The five casters and the plain light; the sun is not in this list.
  ASSERT_EQ(6, manager->GetLights().Count());
  EXPECT_EQ(0, sun->shadowMapIndex);
  // Map 0 goes to the sun, and 1, 2 and 3 to the casters at x = 3, 5 and 7. Those at 9 and 11 get
  // none. The values follow the shuffled order of xs.
  const int expected[5] = {-1, 1, -1, 2, 3};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(expected[i], casters[i]->shadowMapIndex) << xs[i];
  EXPECT_EQ(-1, plain->shadowMapIndex);
  // A directional light with no shadow power gives up its map, although m_causeShadows is still
  // set.
  sun->m_shadowPower = 0.0f;
  Gather();
  EXPECT_EQ(-1, sun->shadowMapIndex);
}

TEST_F(DeferredLightManagerTest, WithoutShadowMapRecordsEveryLightHasNone) {
  ASSERT_EQ(0, master->GetShadowMapCount());  // stencil mode
  Light* sun = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 0, 0));
  sun->m_causeShadows = 1;
  // Indices left as if by an earlier frame with maps; they must not survive.
  sun->shadowMapIndex = 0;
  Light* caster = MakeLight(LIGHT_POINT, Vector(0, 0, 30), 3.0f);
  caster->m_causeShadows = 1;
  caster->shadowMapIndex = 1;
  Gather();
  // Also calls the assignment directly, with no maps to give out.
  manager->AssignShadowMaps(0);
  EXPECT_EQ(-1, sun->shadowMapIndex);
  EXPECT_EQ(-1, caster->shadowMapIndex);
}

// The two flags are public so that a test can switch them between gathers while the source stays
// installed.
class LightOcclusionOption : public RenderOptionsSource {
public:
  int GetRenderPipe() const override { return 0; }
  bool GetShowSafeArea() const override { return false; }
  int GetReflections() const override { return 1; }
  bool GetOverrideLights() const override { return overrideLights; }
  bool GetUseLightOcclusion() const override { return useLightOcclusion; }
  bool GetRenderShadows() const override { return true; }
  bool overrideLights = false;
  bool useLightOcclusion = true;
};

// An occluded light misses the main view, and reaches the reflection view
// only when it did not meet the main view at all.
TEST_F(DeferredLightManagerTest, OccludedLightsAndTheOverrideOption) {
  LightOcclusionOption option;
  RenderOptionsSource* previous = SetRenderOptionsSource(&option);
  Light* hidden = MakeLight(LIGHT_POINT, Vector(0, 0, 20), 2.0f);
  Light* shown = MakeLight(LIGHT_POINT, Vector(4, 0, 20), 2.0f);
  hidden->m_includeInReflections = 1;
  Frustum reflection;
  // The same frustum as the main view, so both lights meet both views and occlusion alone makes
  // the difference.
  reflection.Set(Vector4(0, 0, 0, 1), Quat(), 90.0f, 90.0f, 1000.0f);
  views.PushBack(&reflection);
  vec<uint8_t> visible;
  // New lights join the end of the list, so hidden is second to last and shown is last.
  const int hiddenIndex = GetLightList().Count() - 2;
  // One entry per light, in the order of the light list; 0 marks an occluded one.
  for (int i = 0; i < GetLightList().Count(); ++i) visible.PushBack(i == hiddenIndex ? 0 : 1);
  manager->Reset();
  manager->GatherLights(views, &visible);
  manager->FinishLightSort();
  // hidden is gone from the reflection too, despite its flag, because it does meet the main view's
  // frustum.
  ASSERT_EQ(1, manager->GetLights().Count());
  EXPECT_EQ(shown, manager->GetLights()[0]->light);
  // With the option off, the same visibility array is ignored and both lights return.
  option.useLightOcclusion = false;
  manager->Reset();
  manager->GatherLights(views, &visible);
  manager->FinishLightSort();
  EXPECT_EQ(2, manager->GetLights().Count());
  // shown does not have m_includeInReflections set, so the reflection view holds hidden alone.
  ASSERT_EQ(1, manager->GetViewLights(1).Count());
  EXPECT_EQ(hidden, manager->GetViewLights(1)[0]->light);
  // The override leaves the default light alone, as when no other light exists.
  option.overrideLights = true;
  Gather();
  EXPECT_EQ(0, manager->GetLights().Count());
  EXPECT_EQ(master->GetDefaultLight(), manager->GetDirectionalLight());
  SetRenderOptionsSource(previous);
}

TEST_F(DeferredLightManagerTest, StatisticsTextCountsOverlaps) {
  // Asked for before any gather, when the count must already read 0.
  Str text;
  manager->GetStatisticsText(text);
  EXPECT_STREQ("Overlapping lights: 0", text.CStr());
}

}  // namespace
