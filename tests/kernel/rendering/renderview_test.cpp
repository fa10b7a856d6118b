// The view the master render algorithm fills from a camera, and its default
// light, over the real scene-graph types.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/sceneoutputs.h"
#include "kernel/script/runtime/script.h"
#include "tests/kernel/rendering/renderingfixture.h"
#include "tests/support/scriptkit.h"

namespace {

class ViewDevice : public SceneGraphicsDevice {
public:
  int GetBackBufferWidth() const override { return 1280; }
  int GetBackBufferHeight() const override { return 720; }
  float GetAspectRatio() const override { return 1.7777778f; }
};

class RenderViewTest : public RenderingTest {
protected:
  void SetUp() override {
    RenderingTest::SetUp();
    m_kit = new ScriptKit();
    RegisterSceneGraphTypes();
    m_previousDevice = SetSceneGraphicsDevice(&m_device);
    CreateDevice(1280, 720);
    master = CreateMasterRA(SHADOWMODE_STENCIL, true);
    camera = CastToCamera(Camera::s_type->CreateInstance(0));
    ASSERT_NE(nullptr, camera);
  }
  void TearDown() override {
    DeleteEntity(camera);
    RenderingTest::TearDown();
    SetSceneGraphicsDevice(m_previousDevice);
    ShutdownScripts();
    UnregisterSceneGraphTypes();
    delete m_kit;
  }
  ScriptKit* m_kit = nullptr;
  ViewDevice m_device;
  SceneGraphicsDevice* m_previousDevice = nullptr;
  MasterRA* master = nullptr;
  Camera* camera = nullptr;
};

// The projection's x scale over its y scale is 1 / aspect.
float ProjectedAspect(const Matrix44& projection) { return projection.At(1, 1) / projection.At(0, 0); }

TEST_F(RenderViewTest, AspectAndViewportRectangleFollowTheCamera) {
  RenderView& view = master->GetView();
  view.SetFromCamera(camera);
  EXPECT_NEAR(1.7777778f, ProjectedAspect(view.projection), 1e-5f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(i < 2 ? 0.0f : 1.0f, view.viewportRect[i]);
  camera->SetUseViewport(true);
  const int viewport[4] = {320, 120, 640, 480};
  for (int i = 0; i < 4; ++i) camera->SetViewportValue(i, viewport[i]);
  view.SetFromCamera(camera);
  EXPECT_NEAR(1.3333334f, ProjectedAspect(view.projection), 1e-5f);
  EXPECT_FLOAT_EQ(320.0f / 1280.0f, view.viewportRect[0]);
  EXPECT_FLOAT_EQ(120.0f / 720.0f, view.viewportRect[1]);
  EXPECT_FLOAT_EQ(0.5f, view.viewportRect[2]);
  EXPECT_FLOAT_EQ(0.6666667f, view.viewportRect[3]);
  // The product is the full row-vector product of view and projection.
  const Matrix44 product = view.viewMatrix * view.projection;
  for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(product.m[k], view.viewProjection.m[k]);
  EXPECT_EQ(camera->GetNearClip(), view.nearClip);
  // The device's transform state takes the view and the projection.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(view.projection.m[k], gfx->GetFixedFunctionState().projection.m[k]);
  // Pixel and texel rectangles of the viewport.
  const GfxViewport pixels = view.ToPixelRect(1280, 720);
  EXPECT_EQ(320, pixels.x);
  EXPECT_EQ(120, pixels.y);
  EXPECT_EQ(640, pixels.width);
  EXPECT_EQ(480, pixels.height);
  const Vector4 texels = view.ToTexelRect(128, 72, 128, 72);
  EXPECT_FLOAT_EQ(0.25f + 1.0f / 128, texels.x);
  EXPECT_FLOAT_EQ(0.75f - 1.0f / 128, texels.z);
}

// A view rectangle beyond the target, or of no number, gave a pixel
// rectangle of any size (a screen quad of millions of pixels, or the cast
// of a NaN); it is clipped to the target now, and empty draws nothing.
TEST_F(RenderViewTest, PixelRectanglesStayInsideTheTarget) {
  RenderView& view = master->GetView();
  const float nan = std::nanf(""), huge = 1e30f;
  struct Case {
    float rect[4];
    GfxViewport pixels;
  } cases[] = {
      {{0.25f, 0.5f, 0.5f, 0.25f}, {160, 180, 320, 90}},
      {{0.0f, 0.0f, 100.0f, 100.0f}, {0, 0, 640, 360}},
      {{-1.0f, -0.5f, 1.5f, 1.0f}, {0, 0, 640, 360}},
      {{0.75f, 0.0f, 0.5f, 1.0f}, {480, 0, 160, 360}},
      {{nan, nan, nan, nan}, {0, 0, 0, 0}},
      {{0.0f, 0.0f, huge, -huge}, {0, 0, 640, 0}},
      {{2.0f, 0.0f, 1.0f, 1.0f}, {640, 0, 0, 360}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i) view.viewportRect[i] = c.rect[i];
    const GfxViewport p = view.ToPixelRect(640, 360);
    EXPECT_EQ(c.pixels.x, p.x) << c.rect[0] << " " << c.rect[2];
    EXPECT_EQ(c.pixels.y, p.y) << c.rect[1] << " " << c.rect[3];
    EXPECT_EQ(c.pixels.width, p.width) << c.rect[0] << " " << c.rect[2];
    EXPECT_EQ(c.pixels.height, p.height) << c.rect[1] << " " << c.rect[3];
  }
}

TEST_F(RenderViewTest, TheDefaultLightIsADisabledDirectionalLightAlwaysListed) {
  Light* light = master->GetDefaultLight();
  ASSERT_NE(nullptr, light);
  EXPECT_EQ(3, light->GetLightType());
  EXPECT_EQ(50.0f, light->GetRange());
  EXPECT_EQ(1, light->m_causeShadows);
  EXPECT_FALSE(light->IsEnabled());
  bool listed = false;
  for (Light* l : GetLightList()) listed |= l == light;
  EXPECT_TRUE(listed);
  const Quat q = light->GetTransform().localOrientation;
  EXPECT_FLOAT_EQ(-0.321161f, q.x);
  EXPECT_FLOAT_EQ(0.858985f, q.w);
}

}  // namespace
