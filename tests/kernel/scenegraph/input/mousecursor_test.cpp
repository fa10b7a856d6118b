// The current mouse node's cursor drawn by the scene render: the recorded
// draw and the pixels of the main target, expected colours computed from the
// cursor texture's texels.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/input/mousenode.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "tests/libs/adapter/dx9/gfxpixelkit.h"
#include "tests/support/assetkit.h"
#include "tests/support/fakescene.h"
#include "tests/support/scriptkit.h"

namespace {

const int kCursorSize = 4;

// Texel (x, y) of the test cursor: opaque, every texel its own colour.
uint32_t CursorTexel(int x, int y) { return 0xFF000000u | (40u + 50u * x) << 16 | (30u + 50u * y) << 8 | 200u; }

// What pixel (x, y) of the cursor quad shows. The quad's corners sit on
// whole pixels, as the cursor drawing places them, so each pixel centre lies
// on a texel corner of the default (linear, wrapping) sampler: the mean of
// the four texels around it.
uint32_t CursorPixel(int x, int y) {
  int sum[3] = {0, 0, 0};
  for (int dy = -1; dy <= 0; ++dy)
    for (int dx = -1; dx <= 0; ++dx) {
      const uint32_t texel = CursorTexel((x + dx + kCursorSize) % kCursorSize, (y + dy + kCursorSize) % kCursorSize);
      for (int c = 0; c < 3; ++c) sum[c] += static_cast<int>((texel >> (8 * c)) & 0xFF);
    }
  return 0xFF000000u | uint32_t(sum[2] / 4) << 16 | uint32_t(sum[1] / 4) << 8 | uint32_t(sum[0] / 4);
}

bool g_editorMouse = false;
bool EditorMouseForCursorTest() { return g_editorMouse; }

class MouseCursorTest : public GfxPixelTest {
protected:
  void SetUp() override {
    GfxPixelTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;  // no GL context
    m_scripts.reset(new ScriptKit());
    RegisterSceneGraphTypes();
    RegisterMouseNodeType();
    m_assets.reset(new AssetKit());
    ASSERT_NE(nullptr, Texture::Register());
    m_scene.reset(new FakeScene());
    m_scene->m_playMode = 0;
    g_editorMouse = false;
    MouseNode::SetEditorMouseSource(EditorMouseForCursorTest);
  }
  void TearDown() override {
    if (m_assets) {
      MouseNode::SetEditorMouseSource(nullptr);
      for (MouseNode* node : m_nodes) DeleteEntity(node);
      m_scene.reset();
      m_assets->Manager().DeleteAllAssets();
      ShutdownScripts();
      Texture::Unregister();
      TextureSheet::Unregister();
      Sheet::Unregister();
      m_assets.reset();
      UnregisterMouseNodeType();
      UnregisterSceneGraphTypes();
      m_scripts.reset();
    }
    GfxPixelTest::TearDown();
  }

  // The texture the node loaded by name (a missing file: the placeholder)
  // gets the test texels in its first frame.
  Texture* FillCursorTexture(Texture* texture) {
    if (!texture) return nullptr;
    if (texture->GetFrameCount() == 0 && !texture->AddFrame("/textures/cursor.bmp")) return nullptr;
    TextureBuffer* buffer =
        gfx->CreateTexture(ALLOCATOR_DEFAULT, kCursorSize, kCursorSize, GFX_TEXFMT_ARGB8, TEXKIND_STATIC, TEXDIM_2D);
    if (!buffer) return nullptr;
    buffer->RecreateDeviceTexture();
    if (!buffer->LockLevels(GFX_LOCK_DISCARD)) return nullptr;
    uint32_t* texels = reinterpret_cast<uint32_t*>(buffer->GetLevelData(0));
    for (int y = 0; y < kCursorSize; ++y)
      for (int x = 0; x < kCursorSize; ++x) texels[y * kCursorSize + x] = CursorTexel(x, y);
    buffer->UnlockLevels();
    texture->SetFrameWord(0, 0, buffer, true);
    texture->SetStreamDataLoaded(true, false);
    return texture;
  }
  MouseNode* MakeMouse(int x, int y) {
    MouseNode* node = static_cast<MouseNode*>(MouseNode::s_type->CreateInstance(0));
    m_nodes.push_back(node);
    node->SetTextureCursor("/textures/cursor.bmp");
    node->SetClientPos(x, y);
    if (!m_texture) m_texture = FillCursorTexture(node->GetCursorTexture());
    return node;
  }
  // The main target after clearing it to black and drawing the cursor.
  std::vector<uint8_t> DrawAndCapture() {
    gfx->RestoreRenderStates();
    const float black[4] = {0, 0, 0, 1};
    gfx->Clear(black, 1);
    D3D9Recorder::Get().Clear();
    MouseNode::DrawCursor();
    std::vector<uint8_t> pixels(static_cast<size_t>(640 * 360 * 4));
    EXPECT_TRUE(gfx->CaptureRenderTarget(pixels.data(), 640, 360, nullptr));
    return pixels;
  }
  static uint32_t At(const std::vector<uint8_t>& pixels, int x, int y) {
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * 640 + x) * 4];
    return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  int DrawCount() const { return D3D9Recorder::Get().Count(D3D9_DRAW_PRIMITIVE_UP); }

  std::unique_ptr<ScriptKit> m_scripts;
  std::unique_ptr<AssetKit> m_assets;
  std::unique_ptr<FakeScene> m_scene;
  std::vector<MouseNode*> m_nodes;
  Texture* m_texture = nullptr;
};

TEST_F(MouseCursorTest, TheCurrentNodeDrawsItsTexelsAtItsClientPosition) {
  MouseNode* node = MakeMouse(10, 20);
  ASSERT_NE(m_texture, nullptr);
  ASSERT_EQ(node->GetCursorTexture(), m_texture);
  EXPECT_STREQ(node->GetTextureCursor(), "/textures/cursor.bmp");
  MakeMouse(100, 100);  // not current: draws nothing
  const std::vector<uint8_t> pixels = DrawAndCapture();
  ASSERT_EQ(DrawCount(), 1);
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) {
    if (call.kind != D3D9_DRAW_PRIMITIVE_UP) continue;
    // Clip positions of the first corner: the top left at (10, 20).
    float corner[2];
    std::memcpy(corner, call.bytes.data(), sizeof(corner));
    EXPECT_FLOAT_EQ((corner[0] + 1) * 320, 10);
    EXPECT_FLOAT_EQ((1 - corner[1]) * 180, 20);
  }
  for (int y = 0; y < kCursorSize; ++y)
    for (int x = 0; x < kCursorSize; ++x)
      EXPECT_TRUE(PixelTestNear(At(pixels, 10 + x, 20 + y), CursorPixel(x, y), 2)) << x << ", " << y;
  const int outside[][2] = {{9, 20}, {14, 20}, {10, 19}, {10, 24}, {13, 24}, {100, 100}};
  for (const auto& p : outside) EXPECT_TRUE(PixelTestNear(At(pixels, p[0], p[1]), 0xFF000000u, 1)) << p[0];
}

TEST_F(MouseCursorTest, NothingDrawsOutsidePlayOrWithTheEditorMouse) {
  MakeMouse(10, 20);
  ASSERT_NE(m_texture, nullptr);
  for (int mode : {1, 2}) {
    m_scene->m_playMode = mode;
    const std::vector<uint8_t> pixels = DrawAndCapture();
    EXPECT_EQ(DrawCount(), 0) << mode;
    EXPECT_TRUE(PixelTestNear(At(pixels, 11, 21), 0xFF000000u, 1)) << mode;
  }
  m_scene->m_playMode = 0;
  g_editorMouse = true;
  DrawAndCapture();
  EXPECT_EQ(DrawCount(), 0) << "the editor mouse is on";
  g_editorMouse = false;
  MouseNode::SetEditorMouseSource(nullptr);
  DrawAndCapture();
  EXPECT_EQ(DrawCount(), 0) << "the option defaults to on";
  MouseNode::SetEditorMouseSource(EditorMouseForCursorTest);
  m_nodes.front()->SetTextureCursor("");
  DrawAndCapture();
  EXPECT_EQ(DrawCount(), 0) << "no cursor texture";
}

}  // namespace
