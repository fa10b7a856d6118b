// Pixels of the shared effect routines and the master algorithm's own
// drawing, on a 512 x 288 device (its quarter targets are 128 x 72). Each
// expected colour is computed from what was drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/rendereffect/rendereffect.h"
#include "tests/kernel/rendering/renderingfixture.h"

namespace {

// Draws known content through the shared quad, down-scale and blur routines and through the
// master's clear and safe-area bands, then reads pixels back and compares them with values worked
// out on the CPU. The fixture makes the device, the master and one effect; a test fills a texture
// or target, calls one routine and reads its output. The texel functions serve both as texture
// content and as reference. Without a GL context the tests are skipped.
const int kScreenW = 512, kScreenH = 288;
const int kQuarterW = 128, kQuarterH = 72;

// Channels are widened to unsigned before the shift, since alpha 255 shifted by 24 does not fit a
// signed int. Nothing is masked, so arguments must lie in 0 to 255.
uint32_t Argb(int a, int r, int g, int b) {
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
         static_cast<uint32_t>(b);
}

::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance) {
  for (int c = 0; c < 4; ++c) {
    const int a = static_cast<int>((actual >> (8 * c)) & 0xFF), e = static_cast<int>((expected >> (8 * c)) & 0xFF);
    if (std::abs(a - e) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not 0x" << expected;
  }
  return ::testing::AssertionSuccess();
}

// Over 128 x 72 texels no two are alike: 13 is odd, so green differs for each column, and 29 is
// odd, so blue differs for each row. A copy shifted by one texel therefore fails.
uint32_t PatternTexel(int x, int y) { return Argb(255, (x * 7 + y * 3) & 0xFF, (x * 13) & 0xFF, (y * 29) & 0xFF); }
uint32_t ConstantTexel(int, int) { return Argb(255, 40, 120, 200); }
// Red rises by 2 per column, green by 3 per row.
uint32_t RampTexel(int x, int y) { return Argb(255, 2 * x, 3 * y, 0); }

// The first effect made asks for the shared down-scale and blur shaders.
class PixelStandInEffect : public RenderEffect {
public:
  void Begin(int) override {}
  void End() override {}
};

class RenderPixels : public RenderingTest {
protected:
  void SetUp() override {
    RenderingTest::SetUp();
    CreateDevice(kScreenW, kScreenH);
    // The skip leaves SetUp before master and effect are made, yet TearDown still runs; its delete
    // of the null effect then does nothing.
    if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
    master = CreateMasterRA(SHADOWMODE_STENCIL, true);
    RenderEffectManager::StaticInitialize();
    effect = new PixelStandInEffect;
    // The effect has to exist first, because making it is what requests the shaders compiled here.
    CompileShaders();
  }
  void TearDown() override {
    delete effect;
    RenderingTest::TearDown();
  }
  RenderEffect* effect = nullptr;
  // Point-sampled, fixed-function drawing of sampler 0 into a target.
  void BeginCopy(SurfaceBuffer* target, TextureBuffer* source) {
    // Restoring comes first because it puts back the default targets, which would undo the
    // assignments below.
    gfx->RestoreRenderStates();
    GfxRenderState& state = gfx->GetPendingState();
    state.renderTargets[0] = target;
    state.depthStencil = nullptr;
    state.samplers[0].texture = source;
    state.samplers[0].state = 0;  // point, clamped
    gfx->GetFixedFunctionState().SetUseFixedFunctionVS(true);
    gfx->GetFixedFunctionState().SetUseFixedFunctionPS(true);
    gfx->MarkDirty();
  }
  MasterRA* master = nullptr;
};

TEST_F(RenderPixels, ScreenQuadCopiesATextureExactly) {
  TextureBuffer* source = MakeTexture(kQuarterW, kQuarterH, PatternTexel);
  const RenderTargetEntry& target = master->GetTarget(12);
  BeginCopy(target.surface, source);
  // Source and target have the same size, so each pixel must take exactly one texel; a shift of
  // the quad would pick a neighbour, hence no tolerance.
  RenderEffect::DrawScreenQuad(kQuarterW, kQuarterH);
  for (int y = 0; y < kQuarterH; ++y)
    for (int x = 0; x < kQuarterW; ++x) ASSERT_EQ(PatternTexel(x, y), Pixel(target.texture, x, y)) << x << "," << y;
  delete source;
}

TEST_F(RenderPixels, ClearTargetFillsItsEntry) {
  const float colour[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  master->ClearTarget(14, colour);
  // The input runs red, green, blue, alpha while the packed pixel starts with alpha: 0.8, 0.2,
  // 0.4, 0.6 times 255 give 204, 51, 102, 153, or 0xCC336699.
  const uint32_t expected = Argb(static_cast<int>(std::lround(0.8f * 255)), static_cast<int>(std::lround(0.2f * 255)),
                                 static_cast<int>(std::lround(0.4f * 255)), static_cast<int>(std::lround(0.6f * 255)));
  for (int y : {0, kQuarterH / 2, kQuarterH - 1})
    for (int x : {0, kQuarterW / 2, kQuarterW - 1}) EXPECT_EQ(expected, Pixel(master->GetTarget(14).texture, x, y));
}

// Bilinear sampling of channel c of f over a w x h texture, clamped, at
// texture coordinate (u, v).
float SampleBilinear(uint32_t (*f)(int, int), int w, int h, float u, float v, int c) {
  // Texel centres lie at half units, hence the 0.5. The floor below also serves positions left of
  // the first centre: x = -0.25 gives x0 = -1 and fx = 0.75, and both neighbours clamp to texel 0.
  const float x = u * w - 0.5f, y = v * h - 0.5f;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - x0, fy = y - y0;
  auto texel = [&](int tx, int ty) {
    tx = std::min(std::max(tx, 0), w - 1);
    ty = std::min(std::max(ty, 0), h - 1);
    return static_cast<float>((f(tx, ty) >> (8 * c)) & 0xFF);
  };
  return (1 - fy) * ((1 - fx) * texel(x0, y0) + fx * texel(x0 + 1, y0)) +
         fy * ((1 - fx) * texel(x0, y0 + 1) + fx * texel(x0 + 1, y0 + 1));
}

// The four taps of the down-scale, one source texel off diagonally, kept
// inside the texel rectangle.
uint32_t ExpectedDownScale(uint32_t (*f)(int, int), int sw, int sh, int dw, int dh, int x, int y) {
  // Centre of the destination pixel in texture space. From 128 to 64 columns, x = 1 gives u =
  // 3/128, so its taps sit on the texel edges 2 and 4; each blends two columns equally, and
  // together they average columns 1 to 4.
  const float u = (x + 0.5f) / dw, v = (y + 0.5f) / dh, du = 1.0f / sw, dv = 1.0f / sh;
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) {
    float sum = 0.0f;
    for (int t = 0; t < 4; ++t) {
      // Bit 0 of t picks the horizontal side, bit 1 the vertical one. At x = 0 the left tap would
      // land on 0 and is moved to du, so the ramp's red becomes 2 there instead of the block mean
      // 1.
      const float tu = std::min(std::max(u + (t & 1 ? du : -du), du), 1.0f - du);
      const float tv = std::min(std::max(v + (t & 2 ? dv : -dv), dv), 1.0f - dv);
      sum += SampleBilinear(f, sw, sh, tu, tv, c);
    }
    out |= static_cast<uint32_t>(std::lround(sum / 4.0f)) << (8 * c);
  }
  return out;
}

TEST_F(RenderPixels, DownScaleKeepsAConstantAndHalvesARamp) {
  const int dw = kQuarterW / 2, dh = kQuarterH / 2;
  TextureBuffer* destination = gfx->CreateTexture(0, dw, dh, GFX_TEXFMT_ARGB8, TEXKIND_RENDER_TARGET, TEXDIM_2D);
  destination->RecreateDeviceTexture();
  for (uint32_t (*f)(int, int) : {ConstantTexel, RampTexel}) {
    TextureBuffer* source = MakeTexture(kQuarterW, kQuarterH, f);
    RenderEffect::DownScale2x2(source, destination, destination->GetSurface());
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        const uint32_t actual = Pixel(destination, x, y);
        ASSERT_TRUE(Near(actual, ExpectedDownScale(f, kQuarterW, kQuarterH, dw, dh, x, y), 2)) << x << "," << y;
        // Inside the border the ramp is the mean of the 2 x 2 block.
        if (f == RampTexel && x > 0 && y > 0 && x < dw - 1 && y < dh - 1) {
          // Red of columns 2x and 2x + 1, green of rows 2y and 2y + 1.
          const int red = (2 * (2 * x) + 2 * (2 * x + 1)) / 2, green = (3 * (2 * y) + 3 * (2 * y + 1) + 1) / 2;
          // For x = 1 and y = 1 red is (4 + 6) / 2 = 5 and green is 7.5, rounded up to 8. The taps
          // cover more than the block, but on a linear ramp the mean is the same.
          ASSERT_TRUE(Near(actual, Argb(255, red, green, 0), 2)) << x << "," << y;
        }
        if (f == ConstantTexel) {
          ASSERT_TRUE(Near(actual, ConstantTexel(0, 0), 1)) << x << "," << y;
        }
      }
    delete source;
  }
  delete destination;
}

TEST_F(RenderPixels, GaussianBlurSpreadsOneWhiteTexelByTheTapWeights) {
  const RenderTargetEntry& target = master->GetTarget(12);
  const float black[4] = {0, 0, 0, 0};
  master->ClearTarget(12, black);
  BeginCopy(target.surface, nullptr);
  const int cx = 64, cy = 36;
  const float white[4] = {1, 1, 1, 1};
  // Direct3D 9 puts pixel centres on whole coordinates, so a unit square from 63.5 to 64.5 covers
  // column 64 alone.
  const float position[2] = {cx - 0.5f, cy - 0.5f}, size[2] = {1.0f, 1.0f};
  gfx->DrawRect2D(position, size, white);
  ASSERT_EQ(0xFFFFFFFFu, Pixel(target.texture, cx, cy));
  ASSERT_EQ(0u, Pixel(target.texture, cx + 1, cy));
  RenderEffect::GaussianBlur(target.texture, target.surface);
  const Vector4* taps = RenderEffect::GetHorizontalTaps();
  for (int j = -6; j <= 6; ++j)
    for (int i = -6; i <= 6; ++i) {
      // Nine taps per direction reach four texels, with index i + 4 running from 0 to 8. The two
      // passes multiply, so a texel gets its column weight times its row weight; beyond four
      // texels it must stay black.
      const bool inside = std::abs(i) <= 4 && std::abs(j) <= 4;
      const float weight = inside ? taps[i + 4].z * taps[j + 4].z : 0.0f;
      const int value = static_cast<int>(std::lround(255.0f * weight));
      EXPECT_TRUE(Near(Pixel(target.texture, cx + i, cy + j), Argb(value, value, value, value), 2)) << i << "," << j;
    }
}

TEST_F(RenderPixels, SafeAreaBandsAreHalfWhiteOverTheClearColour) {
  const float clear[4] = {0.1f, 0.3f, 0.5f, 1.0f};
  // As the scene render: the back buffer cleared, then the restored targets
  // (entry 2 and the main depth) with their depth and stencil.
  gfx->RestoreRenderStates();
  gfx->GetPendingState().renderTargets[0] = nullptr;
  gfx->MarkDirty();
  gfx->Clear(clear, 1);
  gfx->RestoreRenderStates();
  gfx->Clear(clear, 7);
  // A texture an earlier 2D draw left on stage 0 does not tint the bands.
  TextureBuffer* leftOver = MakeTexture(4, 4, [](int, int) { return 0u; });
  gfx->GetPendingState().samplers[0].texture = leftOver;
  gfx->MarkDirty();
  master->DrawSafeArea(0.85f, 0.85f);
  std::vector<uint8_t> pixels(4 * kScreenW * kScreenH);
  ASSERT_TRUE(gfx->CaptureRenderTarget(pixels.data(), kScreenW, kScreenH, nullptr));
  auto at = [&](int x, int y) {
    const uint8_t* p = &pixels[4 * (y * kScreenW + x)];
    return Argb(255, p[2], p[1], p[0]);
  };
  // Source white x 0.5 with alpha 1, blended by its alpha over the clear.
  const float alpha = 1.0f;
  // With alpha 1 the clear colour drops out and each channel becomes 127.5, rounded to 128.
  auto blend = [&](float clearChannel) { return static_cast<int>(std::lround(255 * (0.5f * alpha + clearChannel * (1 - alpha)))); };
  const uint32_t band = Argb(255, blend(clear[0]), blend(clear[1]), blend(clear[2]));
  const uint32_t inside = Argb(255, static_cast<int>(std::lround(255 * clear[0])), static_cast<int>(std::lround(255 * clear[1])),
                               static_cast<int>(std::lround(255 * clear[2])));
  // Half of 0.85 is 0.425, so the margins are 0.075 of the screen: 38.4 columns and 21.6 rows, cut
  // to 38 and 21. The inner probes step 2 pixels further in to stay clear of the fraction.
  const int mx = static_cast<int>((0.5f - 0.425f) * kScreenW), my = static_cast<int>((0.5f - 0.425f) * kScreenH);
  struct Probe {
    int x, y;
    bool inBand;
  };
  const Probe probes[] = {{kScreenW / 2, my / 2, true},        {mx / 2, kScreenH / 2, true},
                          {kScreenW - mx / 2, kScreenH / 2, true}, {kScreenW / 2, kScreenH - my / 2, true},
                          {kScreenW / 2, kScreenH / 2, false},   {mx + 2, my + 2, false},
                          {kScreenW - mx - 2, kScreenH - my - 2, false}};
  for (const Probe& p : probes) EXPECT_TRUE(Near(at(p.x, p.y), p.inBand ? band : inside, 2)) << p.x << "," << p.y;
  delete leftOver;
}

}  // namespace
