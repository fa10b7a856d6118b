#include "kernel/scenegraph/texturevisualizer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "tests/kernel/scenegraph/scenefixture.h"

namespace {

class TextureVisualizerTest : public SceneFixture {};

// A created texture without device object.
class PlainTexture : public TextureBuffer {
public:
  IDirect3DBaseTexture9* GetDeviceTexture() const override { return nullptr; }
  IDirect3DSurface9* GetTopLevelSurface() const override { return nullptr; }
  bool IsRenderTargetKind() const override { return false; }
  void ReleaseDeviceTexture() override {}
  void RestoreDeviceTexture() override {}
};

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

TEST_F(TextureVisualizerTest, Index21ShowsTheFirstCreatedTexture) {
  D3D9ResetVirtualAdapter();
  GfxDx9* gfx = static_cast<GfxDx9*>(CreateGfx(640, 360, 640, 360, 0));
  PlainTexture* first = new PlainTexture();
  PlainTexture* second = new PlainTexture();
  gfx->GetTextures(0).PushBack(first);
  gfx->GetTextures(0).PushBack(second);
  ASSERT_TRUE(gfx->BeginScene());
  TextureVisualizer* v = Make<TextureVisualizer>(TextureVisualizer::s_type);
  v->SetTextureIndex(21);
  EXPECT_EQ(v->GetShownTexture(), first);
  v->SetTextureIndex(22);
  EXPECT_EQ(v->GetShownTexture(), second);
  v->SetTextureIndex(23);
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
    float v0[7];
    memcpy(v0, call.bytes.data(), sizeof(v0));
    EXPECT_FLOAT_EQ((v0[0] + 1) * 320, 100);
    EXPECT_FLOAT_EQ((1 - v0[1]) * 180, 100);
  }
  delete gfx;
}

}  // namespace
