// The sprite bar in pixels: a bar on a 64 x 64 target drops from full to
// half; the bar shows its colour over its half, the broken-off chunk to its
// right (its negative width reaching left from the old end) in the bar's
// colour blended towards transparent black by its age, nothing beyond; once
// the chunk's time is up only the bar is drawn. Expected colours come from
// the bar's colour and the chunk's share of its time.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "tests/libs/adapter/dx9/gfxpixelkit.h"
#include "tests/support/characterworld.h"
#include "tests/support/fakescene.h"
#include "tests/support/gamekit.h"
#include "tests/support/spritetextures.h"

namespace spritebarpixelstest {

const float kFrame = 0.0625f;
const Vector kColour(0.2f, 0.6f, 1.0f);

class SpriteBarPixelTest : public GfxPixelTest, public KitAccess {
protected:
  void SetUp() override {
    GfxPixelTest::SetUp();
    if (!gfx || IsSkipped()) return;
    m_kit.reset(new GameModuleKit());
    ASSERT_TRUE(m_kit->Start());
    m_white.reset(SpriteTextures::MakeColourMap(gfx, 4, 4, [](int, int) { return 0xFFFFFFFFu; }));
    ASSERT_NE(nullptr, m_white);
    m_textures.colour = m_white.get();
    m_textures.values.renderType = Sprite::kSheetRenderTypeSprite;
    m_textures.values.blendType = 0;
    // 2D sprites draw while the scene is stopped only with the HUD shown.
    SetSpriteShowHudSource([] { return true; });
  }
  void TearDown() override {
    SetSpriteShowHudSource(nullptr);
    m_kit.reset();
    m_white.reset();
    GfxPixelTest::TearDown();
  }
  GameModuleKit& GameKit() override { return *m_kit; }

  // The panel's sprites drawn in their layers' order onto the target.
  void Draw(Entity* panel) {
    std::vector<Sprite*> sprites;
    for (Node* child = CastToNodeClass(panel)->GetFirstChild(); child; child = child->GetNextSibling())
      sprites.push_back(CastToSprite(child));
    std::stable_sort(sprites.begin(), sprites.end(),
                     [](const Sprite* a, const Sprite* b) { return a->GetPriorityLayer() < b->GetPriorityLayer(); });
    Begin(nullptr, nullptr);
    const float black[4] = {0, 0, 0, 1};
    gfx->Clear(black, 1);
    gfx->GetStateStack().PushBack(gfx->GetPendingState());
    Sprite::BeginSpritePass();
    for (Sprite* sprite : sprites) sprite->Draw();
    gfx->ApplyStates(false);
    gfx->GetStateStack().Erase(gfx->GetStateStack().Count() - 1);
  }
  // The pixel's colour over black at a share of the bar's colour.
  static uint32_t Shade(float share) { return PixelTestColour(kColour.x * share, kColour.y * share, kColour.z * share, 1.0f); }
  uint32_t At(int x, int y) const { return Pixel(x, y) | 0xFF000000u; }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<TextureBuffer> m_white;
  SpriteTextures m_textures;
  FakeGraphicsDevice m_device{kSize, kSize, 1.0f};
  FakeRenderer m_renderer;
};

// The bar from x 8 to 48 (40 pixels) and y 16 to 32: at half it covers 8
// to 28, the chunk 28 to 48 at alpha and colour (1 - b) each, b its share of
// 0.4 s (so (1 - b)^2 of the bar's colour over black).
TEST_F(SpriteBarPixelTest, TheDropsChunkFadesBesideTheBarInPixels) {
  if (!gfx || IsSkipped()) GTEST_SKIP() << "no GL context";
  Entity* panel = m_kit->MakeNode("Sprite", "panel");
  Sprite* frame = CastToSprite(panel);
  frame->Set3D(false);
  frame->SetSpriteSize(Vector(kSize, kSize, 1));
  Entity* bar = Make("SpriteBar", "bar", "Sprite", CastToNodeClass(panel));
  Sprite* sprite = CastToSprite(bar);
  sprite->Set3D(false);
  sprite->SetTexture("t");
  sprite->SetVerticalModifier(1);
  sprite->SetAnchor(2, 0.25f);
  sprite->SetAnchor(3, 0.5f);
  sprite->SetSpriteSize(Vector(40, 16, 1));
  sprite->SetPixelOffset(Vector(8, 0, 0));
  sprite->SetPriorityLayer(10);
  for (int k = 0; k < 4; ++k) sprite->SetColorAsVector(k, kColour);
  Kit().Send(bar, "initialize_local");
  m_kit->Step(kFrame);
  Kit().SendValues(bar, "command_set_bar(number)", 1.0f);
  m_kit->Step(kFrame);
  Kit().SendValues(bar, "command_set_bar(number)", 0.5f);
  m_kit->StepFrames(2, kFrame);
  const float b = 2 * kFrame / 0.4f;
  Draw(panel);
  for (const int y : {17, 24, 30}) {
    for (const int x : {9, 18, 27}) EXPECT_TRUE(PixelTestNear(Shade(1.0f), At(x, y), 3)) << "bar " << x << "," << y;
    for (const int x : {29, 38, 47})
      EXPECT_TRUE(PixelTestNear(Shade((1.0f - b) * (1.0f - b)), At(x, y), 3)) << "chunk " << x << "," << y;
    for (const int x : {4, 50, 60}) EXPECT_EQ(0xFF000000u, At(x, y)) << "outside " << x << "," << y;
  }
  for (const int x : {18, 38}) {
    EXPECT_EQ(0xFF000000u, At(x, 12)) << "above " << x;
    EXPECT_EQ(0xFF000000u, At(x, 35)) << "below " << x;
  }
  // Its time up, the chunk is gone: only the bar.
  m_kit->StepFrames(6, kFrame);
  Draw(panel);
  EXPECT_TRUE(PixelTestNear(Shade(1.0f), At(18, 24), 3));
  EXPECT_EQ(0xFF000000u, At(38, 24));
}

}  // namespace spritebarpixelstest
