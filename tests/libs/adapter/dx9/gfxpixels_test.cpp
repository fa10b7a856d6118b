// Pixels drawn through Gfx on the GL backend into a 64 x 64 target, each
// expected colour computed from what was drawn.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "libs/adapter/mutabletexturebuffer.h"
#include "tests/libs/adapter/dx9/gfxpixelkit.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"

namespace {

const uint32_t kClear = 0xFF102030u;
const float kClearRgba[4] = {0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 1.0f};

class GfxPixels : public GfxPixelTest {
protected:
  // Clears the target (and depth and stencil when there is a surface for them).
  void ClearTarget() {
    Begin(nullptr, nullptr);
    gfx->Clear(kClearRgba, depth ? 7 : 1);
  }
  // The built-in fixed-function vertex shader: clip positions pass.
  ShaderBuffer* PlainVS() { return nullptr; }
  ShaderBuffer* ColourPS() { return Shader(SHADER_PIXEL, "VertexColourPS"); }
};

TEST_F(GfxPixels, ClearFillsTheTargetWithTheColour) {
  ClearTarget();
  for (int y : {0, 31, 63})
    for (int x : {0, 32, 63}) EXPECT_EQ(kClear, Pixel(x, y)) << x << "," << y;
}

// A constant colour from the pixel shader's c0; coverage by the top-left
// rule with pixel centres on whole coordinates.
TEST_F(GfxPixels, TriangleCoversTheCentresInsideItByTheTopLeftRule) {
  ClearTarget();
  Begin(PlainVS(), Shader(SHADER_PIXEL, "DummyPS"));
  const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  gfx->SetPixelShaderConstant(0, colour);
  const float corners[3][2] = {{0, 0}, {32, 0}, {0, 32}};
  DrawTriangle(corners, 0.5f, 0);
  const uint32_t drawn = PixelTestColour(0.2f, 0.4f, 0.6f, 1.0f);
  struct Case {
    int x, y;
    bool inside;
  };
  const Case cases[] = {{5, 5, true},    {0, 0, true},   {31, 0, true},   {0, 31, true},    {16, 15, true},
                        {32, 0, false},  {0, 32, false}, {16, 16, false}, {40, 40, false},  {63, 63, false}};
  for (const Case& c : cases) EXPECT_EQ(c.inside ? drawn : kClear, Pixel(c.x, c.y)) << c.x << "," << c.y;
}

// User-pointer draws larger than the layer's first 1 MiB vertex store were
// dropped while the device answered D3D_OK. They draw now; one past the
// layer's limit is refused with an error the caller sees, logged once.
TEST_F(GfxPixels, UserPointerDrawsOfManyMebibytesDrawAndTooLargeOnesAreRefused) {
  ClearTarget();
  Begin(PlainVS(), ColourPS());
  // 100,000 triangles of 28-byte vertices (8.4 MB): the first and the last
  // two cover rectangles, those between are empty (every corner at one point).
  const int triangles = 100000;
  PixelTestVertex* v = static_cast<PixelTestVertex*>(gfx->BeginUserPrimitives(GFX_TRIANGLE_LIST, 0, 3 * triangles));
  ASSERT_NE(nullptr, v);
  memset(static_cast<void*>(v), 0, sizeof(PixelTestVertex) * 3 * triangles);
  for (int i = 0; i < 3 * triangles; ++i) v[i].w = 1.0f;
  auto corner = [](float x, float y, uint32_t colour) {
    const float size = static_cast<float>(kSize);
    return PixelTestVertex{2.0f * x / size - 1.0f, 1.0f - 2.0f * y / size, 0.5f, 1.0f, colour, 0, 0};
  };
  const uint32_t first = 0xFFC03010u, last = 0xFF20A0E0u;
  v[0] = corner(0, 0, first), v[1] = corner(32, 0, first), v[2] = corner(0, 32, first);
  PixelTestVertex* end = v + 3 * (triangles - 2);
  end[0] = corner(32, 32, last), end[1] = corner(64, 32, last), end[2] = corner(32, 64, last);
  end[3] = corner(64, 32, last), end[4] = corner(64, 64, last), end[5] = corner(32, 64, last);
  EXPECT_EQ(triangles, gfx->EndUserPrimitives());
  EXPECT_EQ(first, Pixel(4, 4));
  EXPECT_EQ(last, Pixel(40, 40));
  EXPECT_EQ(last, Pixel(63, 63));
  EXPECT_EQ(kClear, Pixel(40, 8));

  // Past the limit: refused, and said once. The pages are never read.
  const uint32_t stride = sizeof(PixelTestVertex);
  const uint32_t count = static_cast<uint32_t>(kD3D9MaxUserPrimitiveBytes / stride / 3 + 1);
  const size_t bytes = static_cast<size_t>(count) * 3 * stride;
  void* pages = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(MAP_FAILED, pages);
  LogCapture log;
  gfx->ApplyStates(false);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(D3DERR_INVALIDCALL, Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count, pages, stride)) << i;
  munmap(pages, bytes);
  int lines = 0;
  for (const std::string& line : log.Lines()) lines += line.find("bytes of vertices are refused") != std::string::npos;
  EXPECT_EQ(1, lines) << log.Text();
  EXPECT_EQ(last, Pixel(40, 40));
}

TEST_F(GfxPixels, CullModeDropsClockwiseTrianglesAsTheScreenShowsThem) {
  ClearTarget();
  Begin(PlainVS(), ColourPS());
  gfx->GetPendingState().SetCullMode(D3DCULL_CW);
  // Clockwise on the screen (y down): culled; counter-clockwise: drawn.
  const float clockwise[3][2] = {{0, 0}, {32, 0}, {0, 32}};          // right, then down-left
  const float counterClockwise[3][2] = {{64, 64}, {64, 32}, {32, 64}};  // up, then down-left
  DrawTriangle(clockwise, 0.5f, 0xFFFF0000u);
  DrawTriangle(counterClockwise, 0.5f, 0xFF00FF00u);
  EXPECT_EQ(kClear, Pixel(4, 4));
  EXPECT_EQ(0xFF00FF00u, Pixel(60, 60));
  // The quads of DrawQuad2D are drawn under the default culling.
  Begin(PlainVS(), ColourPS());
  DrawRect(0, 40, 10, 50, 0.5f, 0xFF0000FFu);
  EXPECT_EQ(0xFF0000FFu, Pixel(5, 45));
}

TEST_F(GfxPixels, NearerWinsAndDepthWritesCanBeOff) {
  UseDepthStencil();
  ClearTarget();
  Begin(PlainVS(), ColourPS());
  GfxRenderState& state = gfx->GetPendingState();
  state.SetDepthMode(0);  // test and write, less or equal
  DrawRect(0, 0, 64, 64, 0.5f, 0xFFFF0000u);
  DrawRect(0, 0, 64, 64, 0.7f, 0xFF00FF00u);  // farther: hidden
  EXPECT_EQ(0xFFFF0000u, Pixel(10, 10));
  DrawRect(0, 0, 32, 64, 0.3f, 0xFF0000FFu);  // nearer: shown
  EXPECT_EQ(0xFF0000FFu, Pixel(10, 10));
  EXPECT_EQ(0xFFFF0000u, Pixel(40, 10));
  state.SetDepthMode(2);  // test without write
  DrawRect(0, 0, 64, 64, 0.2f, 0xFFFFFF00u);
  EXPECT_EQ(0xFFFFFF00u, Pixel(10, 10));
  state.SetDepthMode(0);
  DrawRect(0, 0, 64, 64, 0.25f, 0xFFFF00FFu);  // behind the unwritten 0.2, before the written 0.3
  EXPECT_EQ(0xFFFF00FFu, Pixel(10, 10));
  EXPECT_EQ(0xFFFF00FFu, Pixel(40, 10));
}

// Stencil word S1: enable, two-sided, reference, function, fail; S2: pass,
// depth-fail, then the counter-clockwise function, fail, pass, depth-fail.
uint32_t StencilWord1(bool twoSided, int reference, int function) {
  return 1u | (twoSided ? 2u : 0u) | static_cast<uint32_t>(reference) << 8 | static_cast<uint32_t>(function) << 22 |
         D3DSTENCILOP_KEEP << 27;
}
uint32_t StencilWord2(int pass, int ccwFunction, int ccwPass) {
  return static_cast<uint32_t>(pass) << 2 | D3DSTENCILOP_KEEP << 7 | static_cast<uint32_t>(ccwFunction) << 12 |
         D3DSTENCILOP_KEEP << 17 | static_cast<uint32_t>(ccwPass) << 22 | D3DSTENCILOP_KEEP << 27;
}

TEST_F(GfxPixels, TwoSidedStencilIncrementsFrontAndDecrementsBackThenTests) {
  UseDepthStencil();
  ClearTarget();
  Begin(PlainVS(), ColourPS());
  GfxRenderState& state = gfx->GetPendingState();
  state.wordA &= ~0xFu;  // no colour writes while counting
  state.stencil1 = StencilWord1(true, 0, D3DCMP_ALWAYS);
  state.stencil2 = StencilWord2(D3DSTENCILOP_INCR, D3DCMP_ALWAYS, D3DSTENCILOP_DECR);
  gfx->MarkDirty();
  // Clockwise over the left 40 columns, counter-clockwise over the right 40.
  DrawRect(40, 0, 0, 64, 0.5f, 0);   // the quad order mirrored: clockwise
  DrawRect(24, 0, 64, 64, 0.5f, 0);  // counter-clockwise
  state.wordA |= 0xFu;
  state.stencil1 = StencilWord1(false, 1, D3DCMP_EQUAL);
  state.stencil2 = StencilWord2(D3DSTENCILOP_KEEP, D3DCMP_ALWAYS, D3DSTENCILOP_KEEP);
  gfx->MarkDirty();
  DrawRect(0, 0, 64, 64, 0.5f, 0xFFFF0000u);  // where only the front counted: 1
  state.stencil1 = StencilWord1(false, 255, D3DCMP_EQUAL);
  gfx->MarkDirty();
  DrawRect(0, 0, 64, 64, 0.5f, 0xFF00FF00u);  // where only the back counted: 0 - 1 wraps to 255
  EXPECT_EQ(0xFFFF0000u, Pixel(10, 10));
  EXPECT_EQ(kClear, Pixel(32, 10)) << "both counted: 0";
  EXPECT_EQ(0xFF00FF00u, Pixel(50, 10));
}

struct BlendCase {
  const char* name;
  int source, destination, operation;
};

float BlendFactor(int factor, const float* s, const float* d, int c) {
  switch (factor) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_ONE: return 1;
    case D3DBLEND_SRCCOLOR: return s[c];
    case D3DBLEND_INVSRCCOLOR: return 1 - s[c];
    case D3DBLEND_SRCALPHA: return s[3];
    case D3DBLEND_INVSRCALPHA: return 1 - s[3];
    case D3DBLEND_DESTALPHA: return d[3];
    case D3DBLEND_INVDESTALPHA: return 1 - d[3];
    case D3DBLEND_DESTCOLOR: return d[c];
    case D3DBLEND_INVDESTCOLOR: return 1 - d[c];
    default: return -1;
  }
}

TEST_F(GfxPixels, BlendModesOfTheEffectsWithinOneStep) {
  const BlendCase cases[] = {
      {"alpha", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
      {"additive", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD},
      {"additive alpha", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD},
      {"premultiplied", D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
      {"multiply", D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD},
      {"multiply by source", D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},
      {"subtract", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},
      {"minimum", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN},
      {"maximum", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX},
  };
  const float s[4] = {0.8f, 0.3f, 0.5f, 0.6f};
  const float d[4] = {0.2f, 0.6f, 0.4f, 0.5f};
  for (const BlendCase& c : cases) {
    Begin(PlainVS(), ColourPS());
    gfx->Clear(d, 1);
    GfxRenderState& state = gfx->GetPendingState();
    state.SetAlphaBlendEnable(true);
    state.SetBlendFunc(c.source, c.destination);
    state.wordB = (state.wordB & ~(7u << 16)) | static_cast<uint32_t>(c.operation) << 16;
    gfx->MarkDirty();
    DrawRect(0, 0, 64, 64, 0.5f, PixelTestColour(s[0], s[1], s[2], s[3]));
    // The inputs as the 8-bit target and vertex colour hold them.
    float sq[4], dq[4], expected[4];
    for (int i = 0; i < 4; ++i) {
      sq[i] = std::round(s[i] * 255) / 255;
      dq[i] = std::round(d[i] * 255) / 255;
    }
    for (int i = 0; i < 4; ++i) {
      const float a = sq[i] * BlendFactor(c.source, sq, dq, i), b = dq[i] * BlendFactor(c.destination, sq, dq, i);
      switch (c.operation) {
        case D3DBLENDOP_REVSUBTRACT: expected[i] = b - a; break;
        case D3DBLENDOP_MIN: expected[i] = std::fmin(sq[i], dq[i]); break;
        case D3DBLENDOP_MAX: expected[i] = std::fmax(sq[i], dq[i]); break;
        default: expected[i] = a + b; break;
      }
    }
    EXPECT_TRUE(PixelTestNear(PixelTestColour(expected[0], expected[1], expected[2], expected[3]), Pixel(20, 20), 1))
        << c.name;
  }
}

TEST_F(GfxPixels, AlphaTestDiscardsWhatFailsTheReference) {
  ClearTarget();
  Begin(PlainVS(), ColourPS());
  GfxRenderState& state = gfx->GetPendingState();
  state.SetAlphaTestEnable(true);
  state.SetAlphaFunc(D3DCMP_GREATEREQUAL);
  state.SetAlphaRef(128);
  DrawRect(0, 0, 32, 64, 0.5f, 0x7FFF0000u);   // alpha 127: fails
  DrawRect(32, 0, 64, 64, 0.5f, 0x80FF0000u);  // alpha 128: passes
  EXPECT_EQ(kClear, Pixel(10, 10));
  EXPECT_EQ(0x80FF0000u, Pixel(50, 10));
  state.SetAlphaTestEnable(false);
  DrawRect(0, 0, 32, 64, 0.5f, 0x7F00FF00u);
  EXPECT_EQ(0x7F00FF00u, Pixel(10, 10)) << "off, nothing is discarded";
}

TEST_F(GfxPixels, ScissorRectangleBoundsTheDraw) {
  ClearTarget();
  Begin(PlainVS(), ColourPS());
  gfx->ApplyStates(false);
  const RECT scissor = {8, 16, 24, 40};
  Device()->SetScissorRect(&scissor);
  Device()->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  DrawRect(0, 0, 64, 64, 0.5f, 0xFFFFFFFFu);
  Device()->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  for (int x : {7, 8, 23, 24})
    for (int y : {15, 16, 39, 40}) {
      const bool inside = x >= 8 && x < 24 && y >= 16 && y < 40;
      EXPECT_EQ(inside ? 0xFFFFFFFFu : kClear, Pixel(x, y)) << x << "," << y;
    }
}

// The graphics object's scissor box: draws stay inside it, a clear does not,
// and without the box the next draw covers the viewport again.
TEST_F(GfxPixels, TheScissorBoxBoundsDrawsButNotClears) {
  ClearTarget();
  Begin(PlainVS(), ColourPS());
  gfx->ApplyStates(false);
  const GfxViewport box = {8, 16, 16, 24};
  gfx->SetScissorBox(&box);
  const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u;
  DrawRect(0, 0, 64, 64, 0.5f, red);
  auto inside = [&](int x, int y) {
    return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
  };
  for (int x : {7, 8, 23, 24})
    for (int y : {15, 16, 39, 40}) EXPECT_EQ(inside(x, y) ? red : kClear, Pixel(x, y)) << x << "," << y;
  const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  gfx->Clear(blue, D3DCLEAR_TARGET);
  for (int x : {0, 8, 63})
    for (int y : {0, 16, 63}) EXPECT_EQ(0xFF0000FFu, Pixel(x, y)) << "cleared at " << x << "," << y;
  gfx->SetScissorBox(nullptr);
  DrawRect(0, 0, 64, 64, 0.5f, green);
  for (int x : {0, 8, 63})
    for (int y : {0, 16, 63}) EXPECT_EQ(green, Pixel(x, y)) << x << "," << y;
}

TEST_F(GfxPixels, ColourWriteMaskKeepsTheMaskedChannels) {
  ClearTarget();
  Begin(PlainVS(), ColourPS());
  GfxRenderState& state = gfx->GetPendingState();
  state.wordA = (state.wordA & ~0xFu) | 1u | 8u;  // red and alpha
  gfx->MarkDirty();
  DrawRect(0, 0, 64, 64, 0.5f, 0x80FFFFFFu);
  EXPECT_EQ(0x80FF2030u, Pixel(10, 10));
}

TEST_F(GfxPixels, FourRenderTargetsGetOneColourEach) {
  TextureBuffer* more[3];
  for (TextureBuffer*& texture : more) {
    texture = gfx->CreateTexture(0, kSize, kSize, GFX_TEXFMT_ARGB8, TEXKIND_RENDER_TARGET, TEXDIM_2D);
    texture->RecreateDeviceTexture();
  }
  Begin(PlainVS(), Shader(SHADER_PIXEL, "FourTargetsPS"));
  gfx->GetPendingState().renderTargets[1] = more[0]->GetSurface();
  gfx->ApplyStates(false);
  Device()->SetRenderTarget(2, more[1]->GetTopLevelSurface());
  Device()->SetRenderTarget(3, more[2]->GetTopLevelSurface());
  const float colours[16] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0.5f, 0.5f, 0.5f, 1};
  gfx->SetPixelShaderConstants(0, colours, 4);
  DrawRect(0, 0, 64, 64, 0.5f, 0);
  Device()->SetRenderTarget(2, nullptr);
  Device()->SetRenderTarget(3, nullptr);
  EXPECT_EQ(0xFFFF0000u, Pixel(30, 30));
  EXPECT_EQ(0xFF00FF00u, more[0]->GetTopLevelSurface()->GetPixel(30, 30));
  EXPECT_EQ(0xFF0000FFu, more[1]->GetTopLevelSurface()->GetPixel(30, 30));
  EXPECT_EQ(PixelTestColour(0.5f, 0.5f, 0.5f, 1), more[2]->GetTopLevelSurface()->GetPixel(30, 30));
  gfx->GetPendingState().renderTargets[1] = nullptr;
  gfx->ApplyStates(false);
  for (TextureBuffer* texture : more) delete texture;
}

// Rows are given top first and come back top first: drawn, read back, and
// written to a BMP (whose rows run bottom up).
TEST_F(GfxPixels, TopRowsStayOnTopThroughReadBackAndBmp) {
  ClearTarget();
  Begin(PlainVS(), ColourPS());
  DrawRect(0, 0, 64, 8, 0.5f, 0xFFFF0000u);
  EXPECT_EQ(0xFFFF0000u, Pixel(3, 0));
  EXPECT_EQ(0xFFFF0000u, Pixel(3, 7));
  EXPECT_EQ(kClear, Pixel(3, 8));
  EXPECT_EQ(kClear, Pixel(3, 63));
  ScopedTempDir files;
  ASSERT_EQ(D3D_OK, D3DXSaveSurfaceToFileA("shot.bmp", D3DXIFF_BMP, target->GetTopLevelSurface(), nullptr, nullptr));
  const std::string bmp = files.ReadFile("shot.bmp");
  ASSERT_EQ(54u + 64 * 64 * 3, bmp.size());
  const auto red = [&bmp](int row) { return static_cast<uint8_t>(bmp[54 + row * 64 * 3 + 2]); };
  EXPECT_EQ(0xFF, red(63)) << "the last row of the file is the top";
  EXPECT_EQ(0x10, red(0));
}

// A vertex shader reading c12 sees what SetVertexShaderConstantF(12) wrote.
TEST_F(GfxPixels, VertexConstantTwelveIsTheShadersRegisterC12) {
  ClearTarget();
  Begin(Shader(SHADER_VERTEX, "OffsetVS"), ColourPS());
  const float offset[4] = {0.5f, -0.25f, 0, 0};  // 16 pixels right, 8 down
  gfx->SetVertexShaderConstant(12, offset);
  DrawRect(0, 0, 8, 8, 0.5f, 0xFFFF0000u);
  EXPECT_EQ(kClear, Pixel(4, 4));
  EXPECT_EQ(0xFFFF0000u, Pixel(20, 12));
  EXPECT_EQ(kClear, Pixel(20, 4));
}

// The built-in pixel shader's "TEXTURING" variant modulates by the texture
// of sampler 0; without a texture the plain one gives the vertex colour.
TEST_F(GfxPixels, TheTexturingDefineSelectsTheModulatingPath) {
  ClearTarget();
  Image* picture = new Image(4, 4, 32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) picture->SetPixel(x, y, 255, 128, 255, 64);
  MutableTextureBuffer image(picture);
  const TextureDescriptor descriptor = {0, false, 0, TEXDIM_2D};
  TextureBuffer* texture = gfx->CreateTextureFromImage(0, image, descriptor);
  Begin(nullptr, nullptr);
  DrawRect(0, 0, 32, 64, 0.5f, 0xFF808080u);
  gfx->GetPendingState().samplers[0].texture = texture;
  gfx->MarkDirty();
  DrawRect(32, 0, 64, 64, 0.5f, 0xFF808080u);
  EXPECT_EQ(0xFF808080u, Pixel(10, 10));
  const float grey = 128 / 255.0f;
  EXPECT_TRUE(PixelTestNear(PixelTestColour(grey * 128 / 255.0f, grey, grey * 64 / 255.0f, 1), Pixel(50, 10), 1));
  gfx->GetPendingState().samplers[0].texture = nullptr;
  delete texture;
}

TEST(TexelSnappedOffset, MovesWholeTexelsTowardsZero) {
  struct Case {
    float scroll;
    int texels;
    float expected;
  } cases[] = {{0.3f, 4, 0.25f}, {0.74f, 4, 0.5f}, {-0.3f, 4, -0.25f}, {1.0f, 8, 1.0f},
               {2.6f, 2, 2.5f},  {0.1f, 4, 0.0f},   {0.5f, 0, 0.0f},    {0.5f, -4, 0.0f}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(c.expected, TexelSnappedOffset(c.scroll, c.texels)) << c.scroll << " over " << c.texels;
}

// The built-in vertex shader adds the fixed-function texture offset (c5.xy)
// to the texture coordinate: a texture scrolled by a snapped offset shows
// each texel one whole texel further on; restoring the render states sets
// the offset back to 0.
TEST_F(GfxPixels, TheTextureOffsetScrollsTheTextureByWholeTexels) {
  ClearTarget();
  Image* picture = new Image(4, 4, 32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) picture->SetPixel(x, y, 255, static_cast<uint8_t>(40 + 60 * x), static_cast<uint8_t>(20 + 70 * y), 90);
  MutableTextureBuffer image(picture);
  const TextureDescriptor descriptor = {0, false, 0, TEXDIM_2D};
  TextureBuffer* texture = gfx->CreateTextureFromImage(0, image, descriptor);
  Begin(nullptr, nullptr);
  gfx->GetPendingState().samplers[0].texture = texture;
  gfx->MarkDirty();
  const float v = TexelSnappedOffset(0.3f, 4);
  const Vector4 previous = gfx->GetFixedFunctionState().SetTextureOffset(0.0f, v);
  EXPECT_EQ(0.0f, previous.x);
  EXPECT_EQ(0.0f, previous.y);
  D3D9Recorder::Get().Clear();
  DrawRect(0, 0, 64, 64, 0.5f, 0xFFFFFFFFu);
  std::vector<float> sent;
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls())
    if (call.kind == D3D9_SET_VERTEX_CONSTANTS && call.a == 5) sent = call.floats;
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(std::vector<float>({0.0f, 0.25f, 0.0f, 0.0f}), std::vector<float>(sent.begin(), sent.begin() + 4));
  // Texel (x, y) covers 16 x 16 pixels unscrolled; scrolled by a quarter,
  // the block at row y shows texel row y + 1 (wrapping).
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const int row = (y + 1) % 4;
      const uint32_t expected = PixelTestColour((40 + 60 * x) / 255.0f, (20 + 70 * row) / 255.0f, 90 / 255.0f, 1);
      EXPECT_TRUE(PixelTestNear(expected, Pixel(8 + 16 * x, 8 + 16 * y), 1)) << x << ", " << y;
    }

  gfx->RestoreRenderStates();
  EXPECT_EQ(0.0f, gfx->GetFixedFunctionState().textureOffset[1]);
  Begin(nullptr, nullptr);
  gfx->GetPendingState().samplers[0].texture = texture;
  gfx->MarkDirty();
  DrawRect(0, 0, 64, 64, 0.5f, 0xFFFFFFFFu);
  EXPECT_EQ(0.0f, gfx->GetDevice()->GetVertexConstant(5)[1]);
  EXPECT_TRUE(PixelTestNear(PixelTestColour(40 / 255.0f, 20 / 255.0f, 90 / 255.0f, 1), Pixel(8, 8), 1)) << "unscrolled";
  gfx->GetPendingState().samplers[0].texture = nullptr;
  delete texture;
}

// A movie frame drives the device itself, then forces the next apply: the
// built-in pixel shader and its constants are sent again, not taken for
// still bound, so later fixed-function draws keep their colours.
TEST_F(GfxPixels, AForcedApplySendsTheBuiltInShaderAndItsConstantsAgain) {
  ClearTarget();
  Begin(nullptr, nullptr);
  DrawRect(0, 0, 32, 64, 0.5f, 0xFFFF0000u);
  ShaderBuffer* other = Shader(SHADER_PIXEL, "DummyPS");
  ASSERT_NE(other, nullptr);
  const float white[4] = {1, 1, 1, 1};
  Device()->SetPixelShader(other->GetDevicePixelShader());
  Device()->SetPixelShaderConstantF(0, white, 1);
  gfx->RestoreRenderStates();
  gfx->ApplyStates(true);
  Begin(nullptr, nullptr);
  DrawRect(32, 0, 64, 64, 0.5f, 0xFF00FF00u);
  EXPECT_EQ(PixelTestColour(1, 0, 0, 1), Pixel(16, 32));
  EXPECT_EQ(PixelTestColour(0, 1, 0, 1), Pixel(48, 32));

  // After the direct white c0: the built-in shader and a c0 of alpha 0.
  bool shaderSent = false, colourSent = false;
  const std::vector<D3D9Call>& calls = D3D9Recorder::Get().GetCalls();
  size_t raw = 0;
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].kind == D3D9_SET_PIXEL_CONSTANTS && calls[i].floats.size() == 4 && calls[i].floats[0] == 1.0f &&
        calls[i].floats[3] == 1.0f)
      raw = i;
  ASSERT_GT(raw, 0u) << "the direct constant was recorded";
  for (size_t i = raw + 1; i < calls.size(); ++i) {
    if (calls[i].kind == D3D9_SET_PIXEL_SHADER && calls[i].object && calls[i].object != other->GetDevicePixelShader())
      shaderSent = true;
    if (calls[i].kind == D3D9_SET_PIXEL_CONSTANTS && calls[i].a == 0 && calls[i].floats.size() >= 4 &&
        calls[i].floats[3] == 0.0f)
      colourSent = true;
  }
  EXPECT_TRUE(shaderSent) << "the built-in pixel shader is bound again";
  EXPECT_TRUE(colourSent) << "c0 holds the fixed-function colour again";
}

}  // namespace
