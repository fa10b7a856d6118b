// Lens flares as the lens-flare step draws them: the element fades, the
// visibility level driven by real occlusion queries (three per camera
// record, read two frames late, never waited for), the camera records, the
// recorded element quads and the pixels of three elements along the line
// from the source through the screen centre, faded by an occluder before
// the source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/rendering/renderalgorithm/aux3dra.h"
#include "kernel/scenegraph/effects/lensflare.h"
#include "kernel/scenegraph/effects/lensflaremanager.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "tests/kernel/rendering/effectoverlayfixture.h"
#include "tests/support/logcapture.h"

namespace {

const float kPi = 3.14159265359f;
const int kVertex2DStride = 28, kVertex3DStride = 24;

uint32_t WhiteTexel(int, int) { return 0xFFFFFFFFu; }

float Radians(float degrees) { return degrees * kPi / 180.0f; }

class LensFlareTest : public EffectOverlayTest {
protected:
  LensFlareManager* MakeManager(const Vector& at) {
    LensFlareManager* manager = Make<LensFlareManager>("LensFlareManager");
    manager->GetTransform().SetLocalPosition(at, 16);
    manager->UpdateWorldTransform();
    return manager;
  }
  LensFlare* MakeFlare(LensFlareManager* manager, float offset, const Vector& rgb, float size) {
    LensFlare* flare = Make<LensFlare>("LensFlare", manager);
    flare->SetTexture("/textures/flare.texture");
    flare->SetOffset(offset);
    flare->SetColorAsVector(rgb);
    flare->SetSize2D(size);
    return flare;
  }
  // One frame of the lens-flare step on a cleared picture, with an
  // optional depth-only occluder (a quad at depth z over the rectangle).
  void Frame(const float* occluder = nullptr) {
    ClearTarget();
    if (occluder) DrawOccluder(occluder);
    D3D9Recorder::Get().Clear();
    Aux3DRA::GetInstance()->DrawLensFlares();
  }
  void DrawOccluder(const float* box) {  // x0, y0, x1, y1, z
    gfx->RestoreRenderStates();
    GfxFixedFunctionState& fixed = gfx->GetFixedFunctionState();
    fixed.SetUseFixedFunctionVS(true);
    fixed.SetUseFixedFunctionPS(true);
    fixed.SetWorldMatrix(Matrix44::Identity());
    fixed.SetViewMatrix(master->GetView().viewMatrix);
    fixed.SetProjectionMatrix(master->GetView().projection);
    GfxRenderState& state = gfx->GetPendingState();
    state.SetCullMode(1);
    state.SetDepthMode(0);
    state.SetColorWriteMask(0);
    state.samplers[0].texture = nullptr;
    gfx->MarkDirty();
    const float uv[2] = {0, 0}, white[4] = {1, 1, 1, 1};
    gfx->DrawQuad3D(Vector(box[0], box[1], box[4]), uv, white, Vector(box[0], box[3], box[4]), uv, white,
                    Vector(box[2], box[3], box[4]), uv, white, Vector(box[2], box[1], box[4]), uv, white);
  }
  // The 2D quads (element draws) of the last frame, as their four vertices'
  // x, y (pixels) and packed colours.
  struct Quad {
    float x[4], y[4];
    uint32_t colour;
  };
  std::vector<Quad> ElementQuads() const {
    std::vector<Quad> quads;
    for (const D3D9Call& call : CallsOf(D3D9_DRAW_PRIMITIVE_UP)) {
      if (call.c != kVertex2DStride) continue;
      Quad q;
      for (int v = 0; v < 4; ++v) {
        float xyzw[4];
        memcpy(xyzw, call.bytes.data() + v * kVertex2DStride, sizeof(xyzw));
        q.x[v] = (xyzw[0] + 1.0f) * 0.5f * kSize;
        q.y[v] = (1.0f - xyzw[1]) * 0.5f * kSize;
      }
      memcpy(&q.colour, call.bytes.data() + 16, 4);
      quads.push_back(q);
    }
    return quads;
  }
  int OcclusionDraws() const {
    int count = 0;
    for (const D3D9Call& call : CallsOf(D3D9_DRAW_PRIMITIVE_UP)) count += call.c == kVertex3DStride;
    return count;
  }
  float Level(LensFlareManager* manager, int camera = 0) const { return manager->GetRecord(camera).level; }
};

TEST_F(LensFlareTest, PropertiesStoreClampAndReadBackAsRegistered) {
  LensFlareManager* manager = MakeManager(Vector(0, 0, 10));
  LensFlare* flare = Make<LensFlare>("LensFlare", manager);
  scripts->SetPropertyValue(manager, "opacityModifier", 2.0f);
  EXPECT_FLOAT_EQ(1.0f, scripts->Property<float>(manager, "opacityModifier"));
  scripts->SetPropertyValue(manager, "opacityModifier", -0.5f);
  EXPECT_FLOAT_EQ(0.0f, scripts->Property<float>(manager, "opacityModifier"));
  scripts->SetPropertyValue(manager, "emitterSize", 3.0f);
  scripts->SetPropertyValue(manager, "visualizeOcclusion", true);
  EXPECT_FLOAT_EQ(3.0f, scripts->Property<float>(manager, "emitterSize"));
  EXPECT_TRUE(manager->GetVisualizeOcclusion());
  EXPECT_FLOAT_EQ(0.0f, scripts->Property<float>(manager, "occlusionFactor"));
  const PropertyDescriptor* hidden = LensFlareManager::s_type->FindPropertyDescriptor(GetPropertyId("visualizeOcclusion"));
  ASSERT_NE(nullptr, hidden);
  EXPECT_TRUE(hidden->m_flags & 1u) << "hidden: neither saved nor listed";
  // The colour setter forces alpha 1.
  scripts->SetPropertyValue(flare, "color_rgb", Vector(0.5f, 0.25f, 0.125f));
  EXPECT_FLOAT_EQ(1.0f, flare->GetColour().w);
  EXPECT_FLOAT_EQ(0.25f, scripts->Property<Vector>(flare, "color_rgb").y);
  EXPECT_EQ(1, scripts->Property<int32_t>(flare, "blendMode"));
  EXPECT_EQ("", scripts->TextProperty(flare, "texture"));
  scripts->SetPropertyValue(flare, "fadeCameraAngle1", 12.0f);
  EXPECT_FLOAT_EQ(12.0f, flare->GetFadeCamaraAngle1());
}

TEST_F(LensFlareTest, ViewAndFacingFadesFollowTheirAngles) {
  LensFlare* flare = Make<LensFlare>("LensFlare");
  const float c20 = std::cos(Radians(20)), c40 = std::cos(Radians(40));
  const struct {
    float viewDegrees, expected;
  } views[] = {
      {30, (std::cos(Radians(30)) - c40) / (c20 - c40)},  // about 0.58
      {5, 0.8f + 0.2f * (1 - std::cos(Radians(5))) / (1 - c20)},  // about 0.81
      {0, 0.8f}, {20, 1.0f}, {40, 0.0f}, {60, 0.0f},
  };
  for (const auto& c : views)
    EXPECT_NEAR(c.expected, flare->GetViewFade(std::cos(Radians(c.viewDegrees))), 1e-4f) << c.viewDegrees;
  EXPECT_NEAR(0.58f, flare->GetViewFade(std::cos(Radians(30))), 0.005f);
  EXPECT_NEAR(0.81f, flare->GetViewFade(std::cos(Radians(5))), 0.005f);
  // Equal angles: no fade up to them, hidden beyond.
  flare->SetFadeCamaraAngle1(30);
  flare->SetFadeCamaraAngle2(30);
  flare->SetBlindLevel(1.0f);
  EXPECT_FLOAT_EQ(1.0f, flare->GetViewFade(std::cos(Radians(10))));
  EXPECT_FLOAT_EQ(0.0f, flare->GetViewFade(std::cos(Radians(35))));

  const struct {
    float flareDegrees;
    bool inverse;
    float facing, expected;
  } facings[] = {
      {180, false, -1, 1}, {170, true, 1, 1},   {90, false, 1, 1},      {90, false, 0.5f, 0.5f},
      {90, false, 0, 0},   {90, false, -1, 0},  {90, true, 1, 0},       {90, true, -0.25f, 0.75f},
      {60, false, 0.75f, 0.5f}, {0, false, 1, 1}, {0, false, 0.5f, 0},
  };
  for (const auto& c : facings) {
    flare->SetFadeFlareAngle(c.flareDegrees);
    flare->SetInvFadeFlare(c.inverse);
    EXPECT_NEAR(c.expected, flare->GetFacingFade(c.facing), 1e-5f) << c.flareDegrees << " " << c.facing;
  }
}

TEST_F(LensFlareTest, EachCameraIndexHasARecordOfThreeQueriesReleasedWithTheManager) {
  const int before = gfx->GetQueries().Count();
  LensFlareManager* manager = MakeManager(Vector(0, 0, 10));
  Frame();
  ASSERT_EQ(1, manager->GetRecordCount());
  master->GetView().viewportIndex = 2;
  Frame();
  ASSERT_EQ(3, manager->GetRecordCount());
  EXPECT_EQ(before + 9, gfx->GetQueries().Count());
  for (int r = 0; r < 3; ++r) {
    const LensFlareCameraRecord& record = manager->GetRecord(r);
    for (int q = 0; q < 3; ++q) {
      ASSERT_NE(nullptr, record.queries[q]);
      EXPECT_EQ(1, record.queries[q]->GetKind());
      for (int k = 0; k < q; ++k) EXPECT_NE(record.queries[k], record.queries[q]);
    }
  }
  roots.clear();
  DeleteEntity(manager);
  EXPECT_EQ(before, gfx->GetQueries().Count());
}

// The lens-flare step renders the managers whose occlusion sphere reaches
// into the view and that are enabled and shown (each takes its camera
// record and draws its occlusion quad), and leaves the render state as it
// found it.
TEST_F(LensFlareTest, TheStepRendersTheEnabledShownManagersReachingIntoTheView) {
  LensFlareManager* inView = MakeManager(Vector(0, 0, 10));
  LensFlareManager* behind = MakeManager(Vector(0, 0, -10));
  LensFlareManager* reachingIn = MakeManager(Vector(0, 0, -1));
  reachingIn->SetOcclusionSize(2.0f);
  LensFlareManager* disabled = MakeManager(Vector(0, 0, 10));
  disabled->SetEnabled(false);
  LensFlareManager* hidden = MakeManager(Vector(0, 0, 10));
  hidden->SetVisibleFlag(false);
  ClearTarget();
  gfx->GetPendingState().SetCullMode(3);
  const GfxRenderState before = gfx->GetPendingState();
  const int depth = gfx->GetStateStack().Count();
  D3D9Recorder::Get().Clear();
  Aux3DRA::GetInstance()->DrawLensFlares();
  EXPECT_EQ(2, OcclusionDraws());
  const struct {
    LensFlareManager* manager;
    int records;
  } cases[] = {{inView, 1}, {behind, 0}, {reachingIn, 1}, {disabled, 0}, {hidden, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.records, c.manager->GetRecordCount()) << c.manager->GetWorldPos().z;
  EXPECT_EQ(depth, gfx->GetStateStack().Count());
  EXPECT_EQ(before.wordA, gfx->GetPendingState().wordA);
}

TEST_F(LensFlareTest, ResultsAreReadTwoFramesLateWithoutWaiting) {
  LensFlareManager* manager = MakeManager(Vector(0, 0, 10));
  manager->SetNumberOfFadeInFrames(4);
  LogCapture log;
  // A new record starts at level 1; the first two frames read queries not
  // issued yet, which count as hidden.
  const float expected[] = {0.75f, 0.5f, 0.75f, 1.0f, 1.0f};
  for (float level : expected) {
    Frame();
    EXPECT_EQ(1, OcclusionDraws());
    EXPECT_FLOAT_EQ(level, Level(manager));
    EndFrame();
  }
  int notReady = 0;
  for (const std::string& line : log.Lines()) notReady += line == "Occ query was not ready!\n";
  EXPECT_EQ(2, notReady);
  // Results the device has not got yet count as hidden too.
  D3D9GetVirtualAdapter().queryLatency = 5;
  const float late[] = {1.0f, 1.0f, 0.75f};
  for (float level : late) {
    Frame();
    EXPECT_FLOAT_EQ(level, Level(manager)) << "queries issued under the latency are not ready";
    EndFrame();
  }
}

TEST_F(LensFlareTest, NoFadeFramesFadeInOneFrameAndASourceLeavingTheViewDropsToZero) {
  LensFlareManager* manager = MakeManager(Vector(0, 0, 10));
  manager->SetNumberOfFadeInFrames(0);
  for (int f = 0; f < 3; ++f) {
    Frame();
    EndFrame();
  }
  EXPECT_FLOAT_EQ(1.0f, Level(manager));
  // Beside the view with its sphere still reaching in: level 0 at once.
  manager->SetOcclusionSize(3.0f);
  manager->GetTransform().SetLocalPosition(Vector(11, 0, 10), 16);
  manager->UpdateWorldTransform();
  Frame();
  EXPECT_FLOAT_EQ(0.0f, Level(manager));
  EXPECT_TRUE(ElementQuads().empty());
  // Wholly outside: not rendered at all, the level stays.
  manager->GetTransform().SetLocalPosition(Vector(0, 0, -20), 16);
  manager->UpdateWorldTransform();
  manager->SetNumberOfFadeInFrames(30);
  EndFrame();
  Frame();
  EXPECT_EQ(0, OcclusionDraws());
  EXPECT_FLOAT_EQ(0.0f, Level(manager));
}

TEST_F(LensFlareTest, ElementsLieOnTheLineThroughTheCentreAndNothingDrawsAfterACameraSwitch) {
  ASSERT_NE(nullptr, LoadTexture("/textures/flare.texture", WhiteTexel));
  const Vector source(2.5f, -1.25f, 10.0f);
  LensFlareManager* manager = MakeManager(source);
  manager->SetNumberOfFadeInFrames(1);
  LensFlare* centre = MakeFlare(manager, 0.0f, Vector(1, 0, 0), 8);
  MakeFlare(manager, -1.0f, Vector(0, 1, 0), 8);
  MakeFlare(manager, 1.0f, Vector(0, 0, 1), 8)->SetOpacity(0.5f);
  Make<LensFlare>("LensFlare", manager)->SetOffset(0.5f);  // no texture: not drawn
  for (int f = 0; f < 3; ++f) {
    Frame();
    EndFrame();
  }
  Frame();
  const std::vector<Quad> quads = ElementQuads();
  ASSERT_EQ(3u, quads.size());
  float sx, sy;
  PixelOf(source, &sx, &sy);
  const float centres[3][2] = {{32, 32}, {sx, sy}, {64 - sx, 64 - sy}};
  const Vector eye(0, 0, 0.1f);
  const float d = std::sqrt((source - eye).LengthSquared());
  const float fade = 1.0f - 1.0f / (d * 100.0f);
  const float distanceFade = 1.0f - std::sqrt(source.LengthSquared()) / 100.0f;
  const float view = (source - eye).z / d, c20 = std::cos(Radians(20)), c40 = std::cos(Radians(40));
  const float q = view > c20 ? 0.2f / (1 - c20) * (1 - view) + 0.8f : (view - c40) / (c20 - c40);
  const float opacities[3] = {1.0f, 1.0f, 0.5f};
  const float rgb[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int e = 0; e < 3; ++e) {
    const Quad& quad = quads[e];
    // Corners (left, top), (left, bottom), (right, top), (right, bottom) as a strip.
    EXPECT_NEAR(centres[e][0] - 4, quad.x[0], 1e-3f) << e;
    EXPECT_NEAR(centres[e][1] - 4, quad.y[0], 1e-3f) << e;
    EXPECT_NEAR(centres[e][0] + 4, quad.x[3], 1e-3f) << e;
    EXPECT_NEAR(centres[e][1] + 4, quad.y[3], 1e-3f) << e;
    const float alpha = distanceFade * fade * q * opacities[e];
    const float colour[4] = {rgb[e][0] * alpha, rgb[e][1] * alpha, rgb[e][2] * alpha, alpha * alpha};
    EXPECT_EQ(GfxPackColour(colour), quad.colour) << e;
  }
  EXPECT_NEAR(distanceFade * fade * q, centre->GetColour().w, 1e-5f) << "the alpha reads back";
  // Another camera: the record restarts far away, so nothing is drawn.
  Entity* other = Make<Entity>("Camera");
  master->SetCamera(other);
  Frame();
  EXPECT_EQ(1, OcclusionDraws());
  EXPECT_TRUE(ElementQuads().empty());
  EXPECT_FLOAT_EQ(1.0f, Level(manager));
}

// Pixels: red at the centre, green on the source, blue on the mirror point,
// each an additive 8 x 8 quad whose colour is (rgb x alpha) squared by the
// source-colour blend; a depth-only occluder before the source then makes
// the real queries report nothing and the elements fade.
TEST_F(LensFlareTest, PixelsOfThreeElementsAndTheirFadeBehindAnOccluder) {
  if (!Draws()) GTEST_SKIP() << "no GL driver";
  ASSERT_NE(nullptr, LoadTexture("/textures/flare.texture", WhiteTexel));
  const Vector source(2.5f, 2.5f, 10.0f);
  LensFlareManager* manager = MakeManager(source);
  manager->SetNumberOfFadeInFrames(4);
  const Vector colours[3] = {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)};
  const float offsets[3] = {0, -1, 1};
  for (int e = 0; e < 3; ++e) MakeFlare(manager, offsets[e], colours[e], 8)->SetBlindLevel(1.0f);
  for (int f = 0; f < 4; ++f) {
    Frame();
    EndFrame();
  }
  const Vector eye(0, 0, 0.1f);
  const float d = std::sqrt((source - eye).LengthSquared());
  const float alpha = (1.0f - std::sqrt(source.LengthSquared()) / 100.0f) * (1.0f - 1.0f / (d * 100.0f));
  float sx, sy;
  PixelOf(source, &sx, &sy);
  const int at[3][2] = {{32, 32}, {static_cast<int>(sx), static_cast<int>(sy)},
                        {static_cast<int>(64 - sx), static_cast<int>(64 - sy)}};
  auto expectElements = [&](float level, const char* when) {
    const int expected = static_cast<int>(std::lround(255.0f * (alpha * level) * (alpha * level)));
    for (int e = 0; e < 3; ++e) {
      const int channel = 2 - e;  // red, green, blue
      const int x = at[e][0], y = at[e][1];
      EXPECT_NEAR(expected, Channel(TargetPixel(x, y), channel), 2) << when << " element " << e;
      // Centred: lit from 4 pixels before the centre to 3 after, dark beyond.
      EXPECT_NEAR(expected, Channel(TargetPixel(x - 4, y + 3), channel), 2) << when << " element " << e;
      EXPECT_EQ(0, Channel(TargetPixel(x - 5, y), channel)) << when << " element " << e;
      EXPECT_EQ(0, Channel(TargetPixel(x + 4, y), channel)) << when << " element " << e;
      EXPECT_EQ(0, Channel(TargetPixel(x, y - 5), channel)) << when << " element " << e;
      EXPECT_EQ(0, Channel(TargetPixel(x, y + 4), channel)) << when << " element " << e;
    }
  };
  Frame();
  expectElements(1.0f, "visible");
  EndFrame();
  // The occluder covers the source's query quad (side 2 around it) at depth 5.
  const float occluder[5] = {0.5f, 0.5f, 2.0f, 2.0f, 5.0f};
  // Its first result is read two frames later.
  const float levels[] = {1.0f, 1.0f, 0.75f, 0.5f, 0.25f};
  for (float level : levels) {
    Frame(occluder);
    EXPECT_FLOAT_EQ(level, Level(manager));
    expectElements(level, "occluded");
    EndFrame();
  }
  Frame(occluder);
  EXPECT_FLOAT_EQ(0.0f, Level(manager));
  for (int e = 0; e < 3; ++e) EXPECT_EQ(0u, TargetPixel(at[e][0], at[e][1]) & 0xFFFFFFu) << e;
}

}  // namespace
