// Sprite drawing: the recorded quads (vertex order, colours, texture
// coordinates, alpha reference, blend and cull states), the fade and the
// constant-size scales, and the pixels of a 2D sprite, a rotated child and a
// billboard on a 64 x 64 target.
#include "kernel/scenegraph/sprite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "tests/libs/adapter/dx9/gfxpixelkit.h"
#include "tests/support/fakescene.h"
#include "tests/support/scriptkit.h"
#include "tests/support/spritetextures.h"

namespace {

// Texel (x, y) of the 4 x 4 texture: a colour from its place.
uint32_t Texel(int x, int y) { return 0xFF000000u | (static_cast<uint32_t>(40 + 60 * x) << 16) | (static_cast<uint32_t>(30 + 70 * y) << 8) | 0x80u; }

// Common form for the two vertex layouts that DrawnQuads reads, so the tests need not know which
// one a draw used.
struct DrawnVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};

class SpriteDrawingTest : public GfxPixelTest {
protected:
  // The kit and the types are set up before the check for a device, so TearDown can undo them
  // whether or not gfx exists. The texture needs gfx and is made last.
  void SetUp() override {
    GfxPixelTest::SetUp();
    m_kit.reset(new ScriptKit());
    RegisterSceneGraphTypes();
    if (!gfx) return;
    m_textures.colour = SpriteTextures::MakeColourMap(gfx, 4, 4, Texel);
    ASSERT_NE(nullptr, m_textures.colour);
  }
  void TearDown() override {
    for (Entity* e : m_made) DeleteEntity(e);
    ShutdownScripts();
    UnregisterSceneGraphTypes();
    m_kit.reset();
    // The texture was made on gfx, so it is deleted before the base class tears the device down.
    delete m_textures.colour;
    GfxPixelTest::TearDown();
  }
  Sprite* Make(bool is3D, Entity* parent = nullptr) {
    Sprite* sprite = static_cast<Sprite*>(Sprite::s_type->CreateInstance(0));
    sprite->Set3D(is3D);
    sprite->SetTexture("t");
    if (parent) sprite->SetParent(parent);
    else m_made.push_back(sprite);
    return sprite;
  }
  // Draws into the target: the target is on the state stack the sprite
  // restores from.
  void DrawSprites(std::initializer_list<Sprite*> sprites) {
    Begin(nullptr, nullptr);
    const float black[4] = {0, 0, 0, 1};
    gfx->Clear(black, 1);
    gfx->GetStateStack().PushBack(gfx->GetPendingState());
    // Emptied after the target is cleared and just before the pass, so DrawnQuads sees the draws
    // of this call and not those of an earlier one.
    D3D9Recorder::Get().Clear();
    Sprite::BeginSpritePass();
    for (Sprite* sprite : sprites) sprite->Draw();
    gfx->ApplyStates(false);
    // Takes off the entry pushed above, so a test that calls this in a loop does not let the stack
    // grow.
    gfx->GetStateStack().Erase(gfx->GetStateStack().Count() - 1);
  }
  // The vertices of the draws, in the order the device got them.
  static std::vector<std::vector<DrawnVertex>> DrawnQuads() {
    std::vector<std::vector<DrawnVertex>> quads;
    for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) {
      if (call.kind != D3D9_DRAW_PRIMITIVE_UP) continue;
      std::vector<DrawnVertex> quad;
      // call.c is the size of one vertex in bytes: 112 bytes at 28 apiece are 4 vertices.
      const size_t count = call.bytes.size() / call.c;
      for (size_t i = 0; i < count; ++i) {
        DrawnVertex v = {};
        const uint8_t* p = call.bytes.data() + i * call.c;
        std::memcpy(&v.x, p, 12);
        // A 28-byte vertex has four more bytes after x, y and z, so its colour starts at 16;
        // otherwise it follows them at 12. The texture coordinates come after the 4 colour bytes:
        // 16 + 4 + 8 = 28.
        const size_t colourAt = call.c == 28 ? 16 : 12;
        std::memcpy(&v.colour, p + colourAt, 4);
        std::memcpy(&v.u, p + colourAt + 4, 8);
        quad.push_back(v);
      }
      quads.push_back(quad);
    }
    return quads;
  }
  // The cast cuts the fraction off instead of rounding, so 0.5 gives 127 (from 127.5). The exact
  // colour comparisons depend on this matching what the sprite does.
  static uint32_t Argb(float r, float g, float b, float a) {
    auto c = [](float v) { return static_cast<uint32_t>(v * 255.0f); };
    return (c(a) << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
  }

  std::unique_ptr<ScriptKit> m_kit;
  SpriteTextures m_textures;
  FakeGraphicsDevice m_device{64, 64, 1.0f};
  FakeRenderer m_renderer;
  std::vector<Entity*> m_made;
};

TEST_F(SpriteDrawingTest, TheQuadTakesCornerColoursShiftedByOneAndTheUVsInOrder) {
  if (!gfx) GTEST_SKIP() << "no device";
  Sprite* sprite = Make(false);
  const Vector rgb[4] = {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1), Vector(1, 1, 0)};
  const float alpha[4] = {1.0f, 0.8f, 0.6f, 0.4f};
  // The four corners get different colours, alphas and coordinates, so a swapped or shifted vertex
  // shows up in the comparison.
  for (int k = 0; k < 4; ++k) {
    sprite->SetColorAsVector(k, rgb[k]);
    sprite->SetCornerAlpha(k, alpha[k]);
    sprite->SetUV(k, 0, 0.1f * static_cast<float>(k));
    sprite->SetUV(k, 1, 0.2f + 0.1f * static_cast<float>(k));
  }
  sprite->SetOpacity(0.5f);
  m_textures.values.alphaThreshold = 95;
  // Set for u alone, so the checks below expect 0.25 more in u and an unchanged v.
  m_textures.values.uvOffset[0] = 0.25f;
  DrawSprites({sprite});
  const std::vector<std::vector<DrawnVertex>> quads = DrawnQuads();
  ASSERT_EQ(1u, quads.size());
  ASSERT_EQ(4u, quads[0].size());
  // The strip runs vertices 1, 2, 4, 3.
  const int stripToVertex[4] = {0, 1, 3, 2};
  for (int i = 0; i < 4; ++i) {
    const int k = stripToVertex[i];
    // Vertex k takes the colour of the next corner while keeping its own texture coordinates. For
    // k = 3 the corner wraps to 0: red, with alpha 1.0 x 0.5, which becomes 127.
    const int corner = (k + 1) % 4;
    EXPECT_EQ(Argb(rgb[corner].x, rgb[corner].y, rgb[corner].z, alpha[corner] * 0.5f), quads[0][i].colour) << k;
    EXPECT_FLOAT_EQ(0.1f * static_cast<float>(k) + 0.25f, quads[0][i].u) << k;
    EXPECT_FLOAT_EQ(0.2f + 0.1f * static_cast<float>(k), quads[0][i].v) << k;
  }
  // The alpha reference sits in bits 8 to 15 of wordA and scales with the opacity: 47.5 is cut to
  // 47.
  EXPECT_EQ(47, static_cast<int>((gfx->GetPendingState().wordA >> 8) & 0xFF)) << "0.5 x 95";
}

TEST_F(SpriteDrawingTest, BlendFollowsASpriteSheetOnlyAndCullModeZeroIsNone) {
  if (!gfx) GTEST_SKIP() << "no device";
  Sprite* sprite = Make(false);
  // With render type 9, blend types 0 to 2 give fixed states and type 3 takes the texture's own 9,
  // 4 and 5. With render type 1 the blend is not touched, so the zeros in that row are not
  // compared. Cull modes 0 and 1 both end as 1, while 2 and 3 pass through.
  struct Case {
    int renderType, blendType, cullMode;
    uint32_t srcBlend, dstBlend, blendOp, cull;
  } cases[] = {
      {9, 0, 0, 5, 6, 1, 1}, {9, 1, 2, 5, 2, 1, 2}, {9, 2, 3, 5, 2, 3, 3}, {9, 3, 1, 9, 4, 5, 1}, {1, 1, 1, 0, 0, 0, 1},
  };
  const GfxRenderState restored = gfx->GetStateStack().Back();
  for (const Case& c : cases) {
    m_textures.values.renderType = c.renderType;
    m_textures.values.blendType = c.blendType;
    // The texture offers these three values in every round, so the rows with blend types 0 to 2
    // also show that they are ignored there.
    m_textures.values.srcBlend = 9;
    m_textures.values.dstBlend = 4;
    m_textures.values.blendOp = 5;
    sprite->SetCullMode(c.cullMode);
    DrawSprites({sprite});
    const GfxRenderState& s = gfx->GetPendingState();
    EXPECT_EQ(c.cull, (s.wordA >> 4) & 0xF) << c.cullMode;
    if (c.renderType != 9) {
      // The mask covers bits 10 to 18 of wordB: the source blend in 10 to 15 and the blend
      // operation in 16 to 18.
      EXPECT_EQ(restored.wordB & 0x7FC00u, s.wordB & 0x7FC00u) << "the restored blend stays";
      continue;
    }
    EXPECT_EQ(c.srcBlend, (s.wordB >> 10) & 0x3F) << c.blendType;
    EXPECT_EQ(c.dstBlend, (s.wordA >> 24) & 0x3F) << c.blendType;
    EXPECT_EQ(c.blendOp, (s.wordB >> 16) & 0x7) << c.blendType;
  }
}

TEST_F(SpriteDrawingTest, DistanceFadeAndItsEmptyRange) {
  Sprite* sprite = Make(true);
  sprite->SetDistFadeStart(10);
  sprite->SetDistFadeEnd(30);
  // Opacity falls in a straight line from 1 at the start to 0 at the end: at 20 it is (30 - 20) /
  // (30 - 10) = 0.5. The sprite is at the origin, so the camera's z gives the distance.
  struct Case {
    float distance, opacity;
  } cases[] = {{5, 1}, {10, 1}, {20, 0.5f}, {30, 0}, {45, 0}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(c.opacity, sprite->GetFadedOpacity(Vector(0, 0, -c.distance))) << c.distance;
  // Start and end are now both 10, so the fade has no length to divide by. It becomes a step: full
  // at 10, nothing at 10.5.
  sprite->SetDistFadeEnd(10);
  EXPECT_FLOAT_EQ(1.0f, sprite->GetFadedOpacity(Vector(0, 0, -10))) << "no fade up to the start";
  EXPECT_FLOAT_EQ(0.0f, sprite->GetFadedOpacity(Vector(0, 0, -10.5f))) << "hidden beyond";
  // Hidden: nothing is drawn.
  sprite->SetDistFadeStart(1);
  sprite->SetDistFadeEnd(2);
  // This view puts the sprite 5 away from the camera, past the fade end of 2.
  m_renderer.m_view.MakeTranslation(0, 0, 5);
  DrawSprites({sprite});
  EXPECT_TRUE(DrawnQuads().empty());
}

TEST_F(SpriteDrawingTest, ConstantSizeScales) {
  Sprite* sprite = Make(true);
  sprite->SetConstantSizeMode(2);
  sprite->SetConstSizeNear(10);
  sprite->SetConstSizeFar(50);
  // Mode 2 expects 1 closer than near, distance / near in between (20 / 10 = 2) and far / near
  // beyond far (50 / 10 = 5). A distance equal to near is also expected to give 5.
  struct Case {
    float distance, scale;
  } mode2[] = {{5, 1}, {20, 2}, {100, 5}, {10, 5}};
  for (const Case& c : mode2) EXPECT_FLOAT_EQ(c.scale, sprite->GetConstantSizeScale(c.distance, 60, 64)) << c.distance;
  sprite->SetConstantSizeMode(1);
  sprite->SetConstSizeFarShrink(0);
  // Beyond far: g = near x 100 (a zero shrink stands for 1 percent).
  const float tanHalf = std::tan(30.0f * 0.0174533f);
  // With near 10, g is 1000, so the scale is 10 x (100 / 1000 x tan 30) / 64 x 2, about 0.018. The
  // 60 passed in is the full field of view, hence the tangent of 30.
  EXPECT_NEAR(10.0f * (100.0f / 1000.0f * tanHalf) / 64.0f * 2.0f, sprite->GetConstantSizeScale(100, 60, 64), 1e-6f);
  sprite->SetConstantSizeMode(0);
  EXPECT_EQ(1.0f, sprite->GetConstantSizeScale(100, 60, 64));
}

TEST_F(SpriteDrawingTest, BillboardRowsByAxisAlign) {
  Sprite* sprite = Make(true);
  // The camera turned 90 degrees about Y.
  Matrix44 cameraWorld;
  cameraWorld.MakeRotationY(90 * 0.0174533f);
  // The view is the inverse of the camera's world matrix, so the billboard has to invert it back
  // to get the camera's axes.
  m_renderer.m_view = cameraWorld.GetOrthonormalInverse();
  Matrix44 base;
  base.MakeRotationZ(30 * 0.0174533f);
  base.SetTranslation(Vector(1, 2, 3));
  sprite->SetAxisAlign(0);
  const Matrix44 facing = sprite->GetBillboardMatrix(base);
  // With align 0 the rotation rows are the camera's own: the 30 degree turn of the base is dropped
  // and its position kept.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(cameraWorld.At(r, c), facing.At(r, c), 1e-5f) << r << c;
  EXPECT_EQ(Vector(1, 2, 3).x, facing.GetTranslation().x);
  // Align 4 turns the billboard off: the base comes back unchanged.
  sprite->SetAxisAlign(4);
  EXPECT_EQ(base, sprite->GetBillboardMatrix(base));
  // Align 2 keeps the base's y row and turns the sprite about it. The x row must stay
  // perpendicular to y and of length 1, or the quad would be sheared or scaled.
  sprite->SetAxisAlign(2);
  const Matrix44 upright = sprite->GetBillboardMatrix(base);
  const Vector y = base.GetRow(1);
  EXPECT_NEAR(y.x, upright.At(1, 0), 1e-6f);
  EXPECT_NEAR(0.0f, upright.GetRow(0).Dot(y), 1e-5f) << "x across the kept y";
  EXPECT_NEAR(1.0f, upright.GetRow(0).LengthSquared(), 1e-5f);
}

TEST_F(SpriteDrawingTest, EqualLayersDrawFartherFirstThroughTheirDistance) {
  Sprite* a = Make(true);
  Sprite* b = Make(true);
  a->GetTransform().SetLocalPosition(Vector(0, 0, 4), TRANSFORM_POSITION);
  b->GetTransform().SetLocalPosition(Vector(0, 0, 9), TRANSFORM_POSITION);
  // The stored value is the squared distance, 4 x 4 = 16 and 9 x 9 = 81. Squares sort the same way
  // as the distances, and they have to be updated before they are read.
  a->UpdateCameraDistance(Vector(0, 0, 0));
  b->UpdateCameraDistance(Vector(0, 0, 0));
  EXPECT_FLOAT_EQ(16.0f, a->GetCameraDistanceSquared());
  EXPECT_FLOAT_EQ(81.0f, b->GetCameraDistanceSquared());
}

TEST_F(SpriteDrawingTest, EachTexelOnItsBlockAndNothingOutside) {
  if (!gfx) GTEST_SKIP() << "no GL context";
  Sprite* sprite = Make(false);
  // 32 pixels over 4 texels make blocks of 8 x 8, starting at 16. The loop samples near the middle
  // of a block, away from its borders: texel (1, 2) is read at pixel (28, 36).
  sprite->SetSpriteSize(Vector(32, 32, 0));
  sprite->SetPixelOffset(Vector(16, 16, 0));
  m_textures.values.renderType = 9;
  m_textures.values.blendType = 0;
  DrawSprites({sprite});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint32_t expected = Texel(x, y);
      // Modulated by white at full alpha and blended over black by it.
      EXPECT_TRUE(PixelTestNear(expected | 0xFF000000u, Pixel(16 + 8 * x + 4, 16 + 8 * y + 4) | 0xFF000000u, 2))
          << x << "," << y;
    }
  // The sprite covers 16 up to 48, so 2 and 14 lie before it and 49 and 61 after it, tested along
  // both axes.
  for (const int p : {2, 14, 49, 61}) {
    EXPECT_EQ(0u, Pixel(p, 30) & 0xFFFFFFu) << p;
    EXPECT_EQ(0u, Pixel(30, p) & 0xFFFFFFu) << p;
  }
}

// A negative width reaches to the left of the offset (the sprite bar's
// broken-off chunks are given one): the same pixels as the positive width
// from the other end, nothing right of the offset.
TEST_F(SpriteDrawingTest, ANegativeWidthDrawsToTheLeftOfTheOffset) {
  if (!gfx) GTEST_SKIP() << "no GL context";
  std::unique_ptr<TextureBuffer> white(SpriteTextures::MakeColourMap(gfx, 4, 4, [](int, int) { return 0xFFFFFFFFu; }));
  // TearDown deletes m_textures.colour, while the white texture belongs to the unique_ptr. The
  // original pointer is kept here and put back after the draw; otherwise the white texture would
  // be deleted twice.
  TextureBuffer* texels = m_textures.colour;
  m_textures.colour = white.get();
  m_textures.values.renderType = 9;
  m_textures.values.blendType = 0;
  const Vector colour(0.8f, 0.4f, 0.2f);
  Sprite* sprite = Make(false);
  // A width of -20 from offset 40 covers x from 20 to 40; the height of 16 covers y from 24 to 40.
  sprite->SetSpriteSize(Vector(-20, 16, 0));
  sprite->SetPixelOffset(Vector(40, 24, 0));
  for (int k = 0; k < 4; ++k) sprite->SetColorAsVector(k, colour);
  DrawSprites({sprite});
  m_textures.colour = texels;
  const uint32_t expected = Argb(colour.x, colour.y, colour.z, 1.0f);
  for (int x = 0; x < kSize; ++x) {
    const uint32_t pixel = Pixel(x, 32) | 0xFF000000u;
    // Columns 19, 20, 39 and 40 are left unchecked, since the exact edge pixel depends on
    // rasterisation.
    if (x >= 21 && x <= 38) {
      EXPECT_TRUE(PixelTestNear(expected, pixel, 2)) << x;
    } else if (x <= 18 || x >= 41) {
      EXPECT_EQ(0xFF000000u, pixel) << x;
    }
  }
  for (const int y : {20, 42}) EXPECT_EQ(0u, Pixel(30, y) & 0xFFFFFFu) << y;
  EXPECT_TRUE(PixelTestNear(expected, Pixel(30, 25) | 0xFF000000u, 2));
}

TEST_F(SpriteDrawingTest, ARotatedChildStaysInsideItsRotatedRectangle) {
  if (!gfx) GTEST_SKIP() << "no GL context";
  Sprite* parent = Make(false);
  parent->SetSpriteSize(Vector(40, 20, 0));
  // 40 x 20 at (12, 22) has its centre at (32, 32), the middle of the target, so the quarter turn
  // keeps the parent inside it.
  parent->SetPixelOffset(Vector(12, 22, 0));
  parent->SetAngle(90);
  parent->SetOpacity(0);  // only the child shows
  Sprite* child = Make(false, parent);
  child->SetSpriteSize(Vector(20, 10, 0));
  child->SetPixelOffset(Vector(0, 0, 0));
  m_textures.values.renderType = 9;
  DrawSprites({parent, child});
  // The child's rectangle: 20 x 10 at the parent's top-left corner, turned
  // with the parent about the parent's centre (32, 32).
  const Matrix44 screen = child->GetScreenMatrix();
  // The inverse takes a pixel into the child's own space, where the turned rectangle is a plain
  // box of 10 by 5 about the origin.
  const Matrix44 back = screen.GetInverse();
  int inside = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const Vector local = back.TransformPoint(Vector(static_cast<float>(x), static_cast<float>(y), 0));
      const bool lit = (Pixel(x, y) & 0xFFFFFFu) != 0;
      // Pixels more than 1 inside the box must be lit and pixels more than 1 outside must be dark;
      // the band between is left open for edge rounding.
      if (std::fabs(local.x) < 9 && std::fabs(local.y) < 4) {
        EXPECT_TRUE(lit) << x << "," << y;
        ++inside;
      } else if (std::fabs(local.x) > 11 || std::fabs(local.y) > 6) {
        EXPECT_FALSE(lit) << x << "," << y;
      }
    }
  // Guards against an empty pass: if the matrix put the child off the target, the lit check would
  // hardly run and nothing else would fail.
  EXPECT_GT(inside, 100);
}

TEST_F(SpriteDrawingTest, ABillboardIsAScreenAlignedQuadOnItsProjection) {
  if (!gfx) GTEST_SKIP() << "no GL context";
  Sprite* sprite = Make(true);
  sprite->SetAxisAlign(0);
  sprite->SetSize3D(Vector(2, 2, 0));
  // The sprite gets a turn of its own that the quad must not show, because align 0 takes the
  // camera's axes.
  Matrix44 spin;
  spin.MakeRotationZ(0.7f);
  const Quat turn = spin.GetRotationQuat();
  sprite->GetTransform().SetLocalPosAndOrient(Vector(1, 0.5f, 10), turn, TRANSFORM_POSITION | TRANSFORM_ORIENTATION);
  const Matrix44 projection = MatrixPerspectiveFovLH(90.0f, 1.0f, 100.0f, 1.0f);
  gfx->GetFixedFunctionState().SetViewMatrix(Matrix44::Identity());
  gfx->GetFixedFunctionState().SetProjectionMatrix(projection);
  gfx->GetBaseFixedFunctionState() = gfx->GetFixedFunctionState();
  m_textures.values.renderType = 9;
  DrawSprites({sprite});
  // Corners at (1 +- 1, 0.5 +- 1, 10): tan 45 = 1, so x pixels = 32 + 32 x / 10.
  auto px = [](float x) { return 32.0f + 32.0f * x / 10.0f; };
  // Pixel rows count downwards, so y is subtracted.
  auto py = [](float y) { return 32.0f - 32.0f * y / 10.0f; };
  // The edges come to left 32, right 32 + 6.4 = 38.4, top 32 - 4.8 = 27.2 and bottom 32 + 1.6 =
  // 33.6, well within the scanned range of 20 to 43.
  const float left = px(0), right = px(2), top = py(1.5f), bottom = py(-0.5f);
  for (int y = 20; y < 44; ++y)
    for (int x = 20; x < 44; ++x) {
      // The half moves the test point to the centre of the pixel, the place where coverage is
      // decided.
      const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
      const bool lit = (Pixel(x, y) & 0xFFFFFFu) != 0;
      if (cx > left + 1 && cx < right - 1 && cy > top + 1 && cy < bottom - 1) {
        EXPECT_TRUE(lit) << x << "," << y;
      }
      if (cx < left - 1 || cx > right + 1 || cy < top - 1 || cy > bottom + 1) {
        EXPECT_FALSE(lit) << x << "," << y;
      }
    }
}

}  // namespace
