/*
 * Checks how a texture visualizer turns one index into a texture and draws it. Indices 0 to 20 are
 * looked up through an installable render-target callback, those from 21 on count through the
 * device's created textures, and negative ones show nothing. The callback here records what it was
 * asked, and the draw recorder shows the resulting geometry. The callback and its table are
 * global, so the test that sets them clears them again before deleting the textures.
 */
#include "kernel/scenegraph/texturevisualizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "tests/kernel/scenegraph/scenefixture.h"

namespace {

class TextureVisualizerTest : public SceneFixture {};

// A render-target table that answers from fixed entries and records the
// indices it was asked for.
std::vector<int> g_targetsAsked;
TextureBuffer* g_targets[21] = {};
// The index is recorded before the range check, so a request outside the table would be noticed
// too. The bounds match the 21 slots of g_targets.
TextureBuffer* RecordingTargets(int index) {
  g_targetsAsked.push_back(index);
  return index >= 0 && index <= 20 ? g_targets[index] : nullptr;
}

// Names are independent of any device or table. Index 1, although inside the render-target range,
// has an empty name, as do -1 and 21. Creating and deleting the node must also enter it in the
// global list and remove it.
TEST_F(TextureVisualizerTest, IndicesNameRenderTargets) {
  TextureVisualizer* v = Make<TextureVisualizer>(TextureVisualizer::s_type);
  ASSERT_EQ(TextureVisualizer::GetAll().Count(), 1);
  const struct {
    int index;
    const char* name;
  } cases[] = {{2, "RT_MASTER"}, {3, "RT_DEPTH"}, {12, "RT_FS_BLOOM"}, {20, "RT_WATERWAVES_NORMAL"},
               {1, ""},          {21, ""},        {-1, ""}};
  for (const auto& c : cases) {
    v->SetTextureIndex(c.index);
    EXPECT_STREQ(v->GetTextureName(), c.name) << c.index;
  }
  Delete(v);
  EXPECT_EQ(TextureVisualizer::GetAll().Count(), 0);
}

// Index 21 + n stands for the n-th texture in the device's list. The list may already hold default
// textures, so the texture made here is expected at the last position, 21 + count - 1, and one
// further gives null.
TEST_F(TextureVisualizerTest, Index21ShowsTheFirstCreatedTexture) {
  D3D9ResetVirtualAdapter();
  GfxDx9* gfx = static_cast<GfxDx9*>(CreateGfx(640, 360, 640, 360, 0));
  // The device made its default textures first.
  const int defaults = gfx->GetTextures(0).Count();
  TextureBuffer* first = defaults > 0 ? gfx->GetTextures(0)[0] : nullptr;
  TextureBuffer* made = gfx->CreateTexture(ALLOCATOR_DEFAULT, 4, 4, GFX_TEXFMT_ARGB8, TEXKIND_STATIC, TEXDIM_2D);
  if (!first) first = made;
  ASSERT_TRUE(gfx->BeginScene());
  TextureVisualizer* v = Make<TextureVisualizer>(TextureVisualizer::s_type);
  v->SetTextureIndex(21);
  EXPECT_EQ(v->GetShownTexture(), first);
  v->SetTextureIndex(21 + gfx->GetTextures(0).Count() - 1);
  EXPECT_EQ(v->GetShownTexture(), made);
  v->SetTextureIndex(21 + gfx->GetTextures(0).Count());
  EXPECT_EQ(v->GetShownTexture(), nullptr);
  v->SetTextureIndex(5);
  EXPECT_EQ(v->GetShownTexture(), nullptr) << "no render-target table yet";
  v->SetTextureIndex(21);
  D3D9Recorder::Get().Clear();
  v->Draw();
  ASSERT_EQ(D3D9Recorder::Get().Count(D3D9_DRAW_PRIMITIVE_UP), 1);
  EXPECT_EQ(gfx->GetPendingState().samplers[0].texture, first);
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) {
    if (call.kind != D3D9_DRAW_PRIMITIVE_UP) continue;
    // Only the first two floats, the clip-space position, are used. On the 640 by 360 screen x is
    // scaled by 320 and y is flipped and scaled by 180, so x = -0.6875 and y = 0.4444 mean pixel
    // (100, 100).
    float v0[7];
    memcpy(v0, call.bytes.data(), sizeof(v0));
    EXPECT_FLOAT_EQ((v0[0] + 1) * 320, 100);
    EXPECT_FLOAT_EQ((1 - v0[1]) * 180, 100);
  }
  delete gfx;
}

// The two filled slots, 2 and 20, return their textures, while the empty slots 0 and 5 give null
// after the table has been asked.
TEST_F(TextureVisualizerTest, IndicesUpToTwentyComeFromTheRenderTargetTable) {
  D3D9ResetVirtualAdapter();
  GfxDx9* gfx = static_cast<GfxDx9*>(CreateGfx(640, 360, 640, 360, 0));
  TextureBuffer* master = gfx->CreateTexture(ALLOCATOR_DEFAULT, 4, 4, GFX_TEXFMT_ARGB8, TEXKIND_RENDER_TARGET, TEXDIM_2D);
  TextureBuffer* waves = gfx->CreateTexture(ALLOCATOR_DEFAULT, 4, 4, GFX_TEXFMT_ARGB8, TEXKIND_RENDER_TARGET, TEXDIM_2D);
  g_targets[2] = master;
  g_targets[20] = waves;
  g_targetsAsked.clear();
  TextureVisualizer::SetRenderTargetSource(RecordingTargets);
  TextureVisualizer* v = Make<TextureVisualizer>(TextureVisualizer::s_type);
  const struct {
    int index;
    TextureBuffer* shown;
  } cases[] = {{2, master}, {20, waves}, {0, nullptr}, {5, nullptr}};
  for (const auto& c : cases) {
    v->SetTextureIndex(c.index);
    EXPECT_EQ(v->GetShownTexture(), c.shown) << c.index;
  }
  // Comparing the whole list proves that each lookup asks exactly once and passes the index on
  // unchanged.
  EXPECT_EQ(g_targetsAsked, (std::vector<int>{2, 20, 0, 5}));
  g_targetsAsked.clear();
  v->SetTextureIndex(21);
  v->GetShownTexture();
  v->SetTextureIndex(-1);
  EXPECT_EQ(v->GetShownTexture(), nullptr);
  EXPECT_TRUE(g_targetsAsked.empty()) << "21 and above are created textures; negative shows nothing";
  ASSERT_TRUE(gfx->BeginScene());
  v->SetTextureIndex(20);
  D3D9Recorder::Get().Clear();
  v->Draw();
  EXPECT_EQ(D3D9Recorder::Get().Count(D3D9_DRAW_PRIMITIVE_UP), 1);
  EXPECT_EQ(gfx->GetPendingState().samplers[0].texture, waves);
  // The callback is removed and the slots are cleared before the textures die, so no later lookup
  // can return a deleted one. The textures go before the device that made them.
  TextureVisualizer::SetRenderTargetSource(nullptr);
  g_targets[2] = g_targets[20] = nullptr;
  delete master;
  delete waves;
  delete gfx;
}

}  // namespace
