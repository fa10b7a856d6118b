#include <gtest/gtest.h>

#include "libs/adapter/dx9/gfxdx9.h"
#include "tests/libs/adapter/dx9/gfxtestkit.h"

namespace {

TEST_F(GfxTest, ResolveCopiesTheTargetOrItsViewportIntoTheTexture) {
  CreateWindowed();
  FakeTexture* texture = new FakeTexture(Device(), 640, 360, true);
  gfx->GetTextures(3).PushBack(texture);
  ASSERT_TRUE(gfx->BeginScene());
  gfx->RestoreRenderStates();
  const float green[4] = {0, 1, 0, 1};
  gfx->Clear(green, 1);
  GfxViewport viewport = {600, 300, 100, 100};  // cut at the target's edge
  gfx->GetPendingState().viewport = &viewport;
  gfx->MarkDirty();
  gfx->ApplyStates(false);
  const float red[4] = {1, 0, 0, 1};
  gfx->ResolveToTexture(texture, 0, red, true);
  IDirect3DSurface9* level = texture->GetTopLevelSurface();
  EXPECT_EQ(level->GetPixel(639, 359), 0xFF00FF00u);
  EXPECT_EQ(level->GetPixel(599, 359), 0u) << "outside the viewport nothing was copied";
  IDirect3DSurface9* main = static_cast<SurfaceBufferDx9*>(gfx->GetMainRenderTarget())->GetDeviceSurface();
  EXPECT_EQ(main->GetPixel(620, 320), 0xFFFF0000u) << "cleared after the copy, inside the viewport";
  EXPECT_EQ(main->GetPixel(10, 10), 0xFF00FF00u);
  gfx->GetPendingState().viewport = nullptr;
  gfx->MarkDirty();
  gfx->CopyToTexture(texture);
  EXPECT_EQ(level->GetPixel(0, 0), 0xFF00FF00u);
  gfx->EndScene();
}

TEST_F(GfxTest, CopyRenderTargetRectSkipsTheTexturesOwnSurface) {
  CreateWindowed();
  FakeTexture* texture = new FakeTexture(Device(), 64, 64, true);
  gfx->GetTextures(3).PushBack(texture);
  SurfaceBufferDx9 own(texture->GetTopLevelSurface());
  gfx->GetPendingState().renderTargets[0] = &own;
  const RECT rect = {0, 0, 8, 8};
  gfx->CopyRenderTargetRect(texture, rect, rect);
  EXPECT_TRUE(CallsOf(D3D9_STRETCH_RECT).empty());
  gfx->GetPendingState().renderTargets[0] = nullptr;
  gfx->CopyRenderTargetRect(texture, rect, rect);
  EXPECT_EQ(CallsOf(D3D9_STRETCH_RECT).size(), 1u);
}

TEST_F(GfxTest, ResetReleasesAndRestoresOnlyTheDefaultPoolTextureKinds) {
  CreateWindowed();
  FakeTexture* kinds[6];
  for (int kind = 0; kind < 6; ++kind) {
    kinds[kind] = new FakeTexture(Device(), 4, 4, kind == 3);
    gfx->GetTextures(kind).PushBack(kinds[kind]);
  }
  // Textures of the other kinds live in the managed pool of the real device;
  // the fake puts them in the default pool, so they block the reset unless
  // dropped by hand: drop them, as their owner would not need to.
  for (int kind : {0, 1, 4}) kinds[kind]->ReleaseDeviceTexture();
  gfx->SetWindowSize(320, 180);
  for (int kind = 0; kind < 6; ++kind) {
    const bool defaultPool = kind == 2 || kind == 3 || kind == 5;
    EXPECT_EQ(kinds[kind]->restores, defaultPool ? 1 : 0) << kind;
    EXPECT_EQ(kinds[kind]->releases, 1) << kind;
  }
  EXPECT_EQ(CallsOf(D3D9_RESET).size(), 1u);
  EXPECT_EQ(CallsOf(D3D9_RESET)[0].a, 0u);
}

TEST_F(GfxTest, TouchAllTexturesDrawsEachTextureOnceWhenAsked) {
  CreateWindowed();
  for (int kind : {1, 2}) gfx->GetTextures(kind).PushBack(new FakeTexture(Device(), 4, 4, false));
  ASSERT_TRUE(gfx->BeginScene());
  gfx->TouchAllTextures();
  EXPECT_TRUE(CallsOf(D3D9_DRAW_PRIMITIVE_UP).empty()) << "not requested";
  gfx->RequestTouchAllTextures();
  gfx->TouchAllTextures();
  EXPECT_EQ(CallsOf(D3D9_DRAW_PRIMITIVE_UP).size(), 2u);
  EXPECT_EQ(CallsOf(D3D9_SET_TEXTURE).size(), 2u);
  EXPECT_FALSE(gfx->GetFixedFunctionState().useVS);
  gfx->TouchAllTextures();
  EXPECT_EQ(CallsOf(D3D9_DRAW_PRIMITIVE_UP).size(), 2u) << "the request was consumed";
  gfx->EndScene();
}

TEST_F(GfxTest, PrecompiledShaderFoldersPerPlatformKind) {
  Gfx::SetPrecompiledShaderFolder(1, "/derived_pc/precompiledShaders/");
  CreateWindowed();
  EXPECT_STREQ(Gfx::GetPrecompiledShaderFolder(1), "/derived_pc/precompiled_shaders/");
  EXPECT_STREQ(Gfx::GetPrecompiledShaderFolder(2), "/derived_x360/precompiled_shaders/");
  EXPECT_STREQ(Gfx::GetPrecompiledShaderFolder(9), "");
}

}  // namespace
