// The swinging platform in pixels: the moving platform (UnderbossPlatformMotion
// 137) with a plank-shaped mock-up box beneath it, in the kit's scene, drawn
// by the vertex-lit effect of the simple pipe on a 64 x 64 target from 8 m
// above. The swing is started as the grab points start it
// ("command_swing(truth)"). A quarter period into a left swing the plank
// covers the pixels 1.5 pixels inside the corners of its top face turned by
// the swing's law (computed here), leaves black those 1.5 pixels outside
// them, and leaves black the two corners of the unturned plank it has left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/aux3dra.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "kernel/rendering/renderalgorithm/simple3dra.h"
#include "kernel/rendering/rendereffect/resimple.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/sceneoutputs.h"
#include "libs/toolbox/quat.h"
#include "tests/kernel/rendering/renderingfixture.h"
#include "tests/support/gamekit.h"
#include "tests/support/textureassetkit.h"

namespace underbossplatformpixelstest {

const int kSize = 64;
const char* const kPlankTexture = "/textures/plank.bmp";
const uint32_t kPlankColour = 0xFFC8A028u;

class SquareDevice : public SceneGraphicsDevice {
public:
  int GetBackBufferWidth() const override { return kSize; }
  int GetBackBufferHeight() const override { return kSize; }
  float GetAspectRatio() const override { return 1.0f; }
};

class SimpleOptions : public RenderOptionsSource {
public:
  int GetRenderPipe() const override { return 0; }
  bool GetShowSafeArea() const override { return false; }
  int GetReflections() const override { return 0; }
  bool GetOverrideLights() const override { return false; }
  bool GetUseLightOcclusion() const override { return false; }
  bool GetRenderShadows() const override { return false; }
  bool GetTruth(const char*, bool fallback) const override { return fallback; }
  int GetWord(const char* key, int fallback) const override {
    return std::string(key) == "renderOptions_shaderQuality" ? 2 : fallback;
  }
};

// The turn about a unit axis, as the platform's swing turns.
Quat Turn(const Vector& axis, float angle) {
  const float s = std::sin(angle * 0.5f);
  return Quat(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}
// The orientation a swing (frequency 2, falloff 0.5) gives at t seconds.
Quat SwingAt(const Quat& start, float t, bool left) {
  const float angle = 0.5f * std::pow(2.0f, -0.5f * t) * std::cos(2.0f * t + 1.5707963705062866f);
  const float turn = -(left ? 1.0f : -1.0f) * angle;
  return start * Turn(Vector(0, 1, 0), turn) * Turn(Vector(0, 0, 1), 0.1f * turn) * Turn(Vector(1, 0, 0), 0.1f * turn);
}

class UnderbossPlatformPixelTest : public RenderingTest {
protected:
  void SetUp() override {
    RenderingTest::SetUp();
    m_previousDevice = SetSceneGraphicsDevice(&m_device);
    m_previousOptions = SetRenderOptionsSource(&m_options);
    // A screen of another size than the render buffer keeps the buffer
    // square (a screen-sized one takes the display's proportions).
    gfx = static_cast<GfxDx9*>(CreateGfx(kSize, kSize, 2 * kSize, 2 * kSize, 0));
    ASSERT_EQ(kSize, gfx->GetResolutionHeight());
    gfx->GetDevice()->BeginScene();
    m_kit.reset(new GameModuleKit());
    m_kit->UseMockupBoxType();
    ASSERT_TRUE(m_kit->Start());
    RenderEffectManager::SetCreator(Simple3DRA::EFFECT_VERTEX_LIGHT, RESimple::Create);
    RenderEffectManager::StaticInitialize();
    master = CreateMasterRA(SHADOWMODE_MAPS, false);
    ASSERT_NE(nullptr, master);
    RenderView& view = master->GetView();
    // The eye 8 m above the platform looking down, world +z up the picture.
    Matrix44 camera;
    const Vector rows[4] = {Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0), kCentre + Vector(0, kEyeHeight, 0)};
    for (int r = 0; r < 4; ++r) {
      camera.At(r, 0) = rows[r].x;
      camera.At(r, 1) = rows[r].y;
      camera.At(r, 2) = rows[r].z;
    }
    view.SetView(camera.GetOrthonormalInverse());
    view.SetProjection(MatrixPerspectiveFovLH(60.0f, 0.5f, 100.0f, 1.0f));
    view.eye = Vector4(rows[3], 1);
    view.viewDirection = Vector4(rows[2], 0);
    view.nearClip = 0.5f;
    view.frustum.Set(view.eye, camera.GetRotationQuat(), 90.0f, 90.0f, 1000.0f);
    m_pipe = Simple3DRA::GetInstance();
    ASSERT_NE(nullptr, m_pipe);
    if (Draws()) CompileShaders();
    m_textures.reset(new TextureAssetKit());
    TextureAssetRecipe recipe;
    recipe.path = kPlankTexture;
    recipe.colour = [](int, int) { return kPlankColour; };
    recipe.sheetIds = {1};
    ASSERT_NE(nullptr, m_textures->Load(recipe));
    // Colour 0.5 at brightness 2: the texels come through unchanged.
    m_ambient = static_cast<Light*>(Light::s_type->CreateInstance(0));
    m_ambient->SetLightTypeAsInt(LIGHT_AMBIENT);
    m_ambient->SetRange(1.0f);
    m_ambient->GetTransform().SetLocalPosition(Vector(0, 0, 5), 16);
    m_ambient->SetColor(Vector4(0.5f, 0.5f, 0.5f, 0.0f));
    m_ambient->m_brightness = 2.0f;

    // The platform below the eye, turned a little about the vertical.
    m_load = m_kit->Make("UnderbossPlatformMotion", "Load", "PivotNode", m_kit->Scene());
    ASSERT_NE(nullptr, m_load);
    m_start = Quat(0.0f, 0.38268343f, 0.0f, 0.92387953f);
    m_kit->Kit().SetPropertyValue(m_load, "worldPos", kCentre);
    m_kit->Kit().SetPropertyValue(m_load, "worldOrient", m_start);
    m_box = static_cast<MockupBox*>(m_kit->MakeNode("MockupBox", "PlatformBox", CastToNodeClass(m_load)));
    ASSERT_NE(nullptr, m_box);
    m_box->SetWidth(2.0f * kHalf.x);
    m_box->SetHeight(2.0f * kHalf.y);
    m_box->SetDepth(2.0f * kHalf.z);
    m_box->SetTexture(kPlankTexture);
  }
  void TearDown() override {
    // The box holds the texture and the texture kit stands over the kit's
    // script registries: the box first, then the textures, then the kit.
    if (m_ambient) DeleteEntity(m_ambient);
    if (m_box) DeleteEntity(m_box);
    m_textures.reset();
    m_kit.reset();
    MockupBox::DestroyMeshPool();
    Simple3DRA::DestroyInstance();
    Aux3DRA::DestroyInstance();
    for (int i = 0; i < RenderEffectManager::kEffectCount; ++i) RenderEffectManager::SetCreator(i, nullptr);
    RenderingTest::TearDown();
    SetRenderOptionsSource(m_previousOptions);
    SetSceneGraphicsDevice(m_previousDevice);
  }
  // The box's instance drawn in the standard bucket on black.
  void Draw() {
    m_box->UpdateWorldTransform();
    RenderInstanceSet* set = m_box->GetRenderInstances();
    ASSERT_NE(nullptr, set);
    const float black[4] = {0, 0, 0, 1};
    gfx->RestoreRenderStates();
    gfx->ApplyStates(false);
    gfx->Clear(black, 3);
    m_pipe->Prepare();
    m_pipe->GetBucket(RENDERTYPE_STANDARD).PushBack(RenderRecord{nullptr, set->GetInstance(0), 1.0f, 0.0f, 0, 0});
    m_pipe->Render();
  }
  // Where a world point lands, in pixel coordinates (not rounded).
  std::pair<float, float> Projected(const Vector& p) const {
    const Vector4 clip = master->GetView().viewProjection.Transform(Vector4(p, 1.0f));
    return {(clip.x / clip.w * 0.5f + 0.5f) * kSize, (0.5f - clip.y / clip.w * 0.5f) * kSize};
  }
  uint32_t PixelAt(float x, float y) const {
    return Pixel(master->GetTarget(2).texture, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
  }
  static ::testing::AssertionResult Colour(uint32_t actual, uint32_t expected) {
    for (int c = 0; c < 3; ++c)
      if (std::abs(Channel(actual, c) - Channel(expected, c)) > 2)
        return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not 0x" << expected;
    return ::testing::AssertionSuccess();
  }

  const Vector kCentre{0.0f, 0.0f, 0.0f};
  const float kEyeHeight = 8.0f;
  // A plank: long along the platform's x, thin in its height.
  const Vector kHalf{2.4f, 0.2f, 0.8f};
  SquareDevice m_device;
  SimpleOptions m_options;
  SceneGraphicsDevice* m_previousDevice = nullptr;
  RenderOptionsSource* m_previousOptions = nullptr;
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<TextureAssetKit> m_textures;
  MasterRA* master = nullptr;
  Simple3DRA* m_pipe = nullptr;
  Light* m_ambient = nullptr;
  Entity* m_load = nullptr;
  MockupBox* m_box = nullptr;
  Quat m_start;
};

TEST_F(UnderbossPlatformPixelTest, AQuarterPeriodIntoALeftSwingThePlankCoversItsTurnedCorners) {
  const float dt = 1.0f / 64.0f;
  m_kit->Step(dt);
  m_kit->Kit().SendValues(m_load, "command_swing(truth)", true);
  // A quarter period (pi / 4 s at frequency 2): the frames the swing has
  // counted are read off its orientation.
  m_kit->StepFrames(50, dt);
  const Quat now = m_kit->Kit().Property<Quat>(m_load, "worldOrient");
  int counted = -1;
  for (int k = 45; k <= 55; ++k)
    if (std::fabs(SwingAt(m_start, static_cast<float>(k) * dt, true).Dot(now)) > 1.0f - 1e-6f) counted = k;
  ASSERT_NE(-1, counted) << "a left swing";
  const float t = static_cast<float>(counted) * dt;
  ASSERT_NEAR(0.7853982f, t, 2.0f * dt);
  const Quat expected = SwingAt(m_start, t, true);
  Draw();
  if (!Draws()) GTEST_SKIP() << "no GL context";
  // The top face's corners, turned and projected, in order round the face.
  const float sx[4] = {-1.0f, 1.0f, 1.0f, -1.0f}, sz[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
  std::pair<float, float> corners[4], unturned[4];
  for (int i = 0; i < 4; ++i) {
    const Vector local(sx[i] * kHalf.x, kHalf.y, sz[i] * kHalf.z);
    corners[i] = Projected(kCentre + expected.RotateUnit(local));
    unturned[i] = Projected(kCentre + m_start.RotateUnit(local));
  }
  // The signed distance in pixels of a point from the face's edges (the
  // nearest edge; positive inside).
  const auto inside = [&](float x, float y) {
    float nearest = 1e9f;
    float orientation = 0.0f;
    for (int i = 0; i < 4; ++i) {
      const auto& a = corners[i];
      const auto& b = corners[(i + 1) % 4];
      orientation += a.first * b.second - b.first * a.second;
    }
    for (int i = 0; i < 4; ++i) {
      const auto& a = corners[i];
      const auto& b = corners[(i + 1) % 4];
      const float ex = b.first - a.first, ey = b.second - a.second, length = std::sqrt(ex * ex + ey * ey);
      const float cross = (ex * (y - a.second) - ey * (x - a.first)) / length;
      nearest = std::min(nearest, orientation > 0.0f ? cross : -cross);
    }
    return nearest;
  };
  const float kStep = 1.5f;
  for (int i = 0; i < 4; ++i) {
    const auto& c = corners[i];
    const auto& next = corners[(i + 1) % 4];
    const auto& previous = corners[(i + 3) % 4];
    float ux = next.first - c.first, uy = next.second - c.second, vx = previous.first - c.first, vy = previous.second - c.second;
    const float lu = std::sqrt(ux * ux + uy * uy), lv = std::sqrt(vx * vx + vy * vy);
    ux /= lu, uy /= lu, vx /= lv, vy /= lv;
    EXPECT_TRUE(Colour(PixelAt(c.first + kStep * (ux + vx), c.second + kStep * (uy + vy)), kPlankColour))
        << "inside the corner " << i << " at " << c.first << ", " << c.second;
    EXPECT_TRUE(Colour(PixelAt(c.first - kStep * (ux + vx), c.second - kStep * (uy + vy)), 0xFF000000u))
        << "outside the corner " << i << " at " << c.first << ", " << c.second;
  }
  // Corners of the unturned plank the turned one has left are black.
  int left = 0;
  for (int i = 0; i < 4; ++i) {
    if (inside(unturned[i].first, unturned[i].second) > -kStep) continue;
    ++left;
    EXPECT_TRUE(Colour(PixelAt(unturned[i].first, unturned[i].second), 0xFF000000u)) << "unturned corner " << i;
  }
  EXPECT_EQ(2, left) << "the turn leaves two of the unturned corners";
}

}  // namespace underbossplatformpixelstest
