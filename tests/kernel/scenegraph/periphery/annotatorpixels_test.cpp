// A solid arrow across the view drawn by the annotator shaders into a
// 64 x 64 target over black. Which pixels the fill and the edges cover is
// worked out from the triangles the frame wrote, projected by the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "libs/multithreading/thread.h"
#include "tests/kernel/scenegraph/periphery/annotatorworld.h"
#include "tests/libs/adapter/dx9/gfxpixelkit.h"

namespace annotatorpixels {

struct ScreenTriangle {
  float x[3], y[3];
};

class AnnotatorPixels : public GfxPixelTest {
protected:
  void SetUp() override {
    GfxPixelTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    RegisterMainThread();
    world.reset(new AnnotatorWorld());
    // The set-up asked for its shaders after the device's start-up batch.
    for (ShaderBuffer* shader : gfx->GetShaders()) {
      if (shader->GetCode().Count() == 0) shader->CompileBinary();
      shader->CreateDeviceShader();
    }
  }
  void TearDown() override {
    world.reset();
    GfxPixelTest::TearDown();
  }

  // The frame's front-facing solid triangles in pixel coordinates: the
  // viewport maps clip -1..1 onto 0..64 and pixel x samples at x, as
  // Direct3D 9 places pixel centres.
  std::vector<ScreenTriangle> FrontTriangles(const Matrix44& vp) const {
    const AnnotationTriangleBuffer& solid = Annotator::GetSolidBuffer();
    const AnnotationVertex* v = static_cast<const AnnotationVertex*>(solid.buffer->Lock(GFX_LOCK_READ, 0, 0));
    const Vector eye = world->camera->GetWorldPos();
    std::vector<ScreenTriangle> out;
    for (int t = 0; t + 2 < solid.count; t += 3) {
      const Vector normal(v[t].normal[0], v[t].normal[1], v[t].normal[2]);
      const Vector first(v[t].position[0], v[t].position[1], v[t].position[2]);
      if (normal.Dot(first - eye) >= 0.0f) continue;
      ScreenTriangle s;
      for (int i = 0; i < 3; ++i) {
        const Vector4 clip = vp.Transform(Vector4(v[t + i].position[0], v[t + i].position[1], v[t + i].position[2], 1));
        s.x[i] = (clip.x / clip.w + 1.0f) * 0.5f * kSize;
        s.y[i] = (1.0f - clip.y / clip.w) * 0.5f * kSize;
      }
      out.push_back(s);
    }
    solid.buffer->Unlock();
    return out;
  }

  std::unique_ptr<AnnotatorWorld> world;
};

// Distance from (px, py) to the segment a-b.
float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
  float t = length2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0.0f;
  t = std::min(std::max(t, 0.0f), 1.0f);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

bool Inside(const ScreenTriangle& s, float px, float py) {
  auto side = [&](int i) {
    const int j = (i + 1) % 3;
    return (s.x[j] - s.x[i]) * (py - s.y[i]) - (s.y[j] - s.y[i]) * (px - s.x[i]);
  };
  const float a = side(0), b = side(1), c = side(2);
  return (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
}

// How many front triangles cover the pixel, and its distance to the
// nearest edge of any of them.
void Classify(const std::vector<ScreenTriangle>& triangles, int x, int y, int* covering, float* edge) {
  *covering = 0;
  *edge = 1e9f;
  for (const ScreenTriangle& s : triangles) {
    if (Inside(s, float(x), float(y))) ++*covering;
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3;
      *edge = std::min(*edge, SegmentDistance(float(x), float(y), s.x[i], s.y[i], s.x[j], s.y[j]));
    }
  }
}

int Red(uint32_t argb) { return PixelTestChannel(argb, 2); }

TEST_F(AnnotatorPixels, HalfOpaqueArrowOverBlackWithBrighterEdges) {
  const float colour[3] = {1.0f, 0.6f, 0.2f};
  world->annotator->SetSolidAlpha(0.5f);
  world->annotator->SetSolidWireframeAlpha(1.0f);
  world->annotator->SetSolidWireframeThickness(1.0f);
  world->annotator->AddArrow("debug", Vector(-40, 0, 0), Vector(9, 0, 0), 8.0f, 5.0f,
                             Vector(colour[0], colour[1], colour[2]), true);
  Begin(nullptr, nullptr);
  DrawRect(-0.5f, -0.5f, kSize - 0.5f, kSize - 0.5f, 0.5f, 0xFF000000u);
  Annotator::UpdateAll();
  world->ApplyCameraView();
  const Matrix44 viewProjection = gfx->GetFixedFunctionState().viewProjection;
  Annotator::Render();

  // The packed colour and opacity over black.
  const auto byte = [](float v) { return static_cast<int>(v * 255.0f); };
  const int alpha = byte(0.5f);
  const int fill[3] = {(byte(colour[0]) * alpha + 127) / 255, (byte(colour[1]) * alpha + 127) / 255,
                       (byte(colour[2]) * alpha + 127) / 255};
  const std::vector<ScreenTriangle> triangles = FrontTriangles(viewProjection);
  ASSERT_FALSE(triangles.empty());
  int inside = 0, outside = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      int covering;
      float edge;
      Classify(triangles, x, y, &covering, &edge);
      if (edge < 3.0f) continue;
      const uint32_t p = Pixel(x, y);
      if (covering == 1) {
        ++inside;
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(PixelTestChannel(p, 2 - c), fill[c], 2) << x << "," << y;
      } else if (covering == 0) {
        ++outside;
        ASSERT_EQ(p & 0x00FFFFFFu, 0u) << x << "," << y;
      }
    }
  EXPECT_GT(inside, 100);
  EXPECT_GT(outside, 100);
  // Pixels on an edge are brighter than the fill: their opacity is the
  // wireframe's, 1, so they show the full colour.
  int onEdge = 0, bright = 0, redSum = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      int covering;
      float edge;
      Classify(triangles, x, y, &covering, &edge);
      if (covering != 1 || edge > 0.3f) continue;
      ++onEdge;
      redSum += Red(Pixel(x, y));
      bright += PixelTestNear(Pixel(x, y) | 0xFF000000u, PixelTestColour(colour[0], colour[1], colour[2], 1), 3) ? 1 : 0;
    }
  EXPECT_GT(onEdge, 20);
  // Edges seen almost edge-on are thinner than a pixel on screen; most
  // show, and on average the edges are well above the fill.
  EXPECT_GE(bright, onEdge / 2) << bright << " of " << onEdge;
  EXPECT_GT(redSum / std::max(onEdge, 1), fill[0] + 60);
}

}  // namespace annotatorpixels
