/*
 * Checks how the device copies, recreates, touches and shares its textures, by reading back the
 * pixels of the virtual adapter and by counting recorded calls. CreateWindowed has to come first
 * in the tests that use gfx, since the fixture leaves that pointer null. CallsOf counts from the
 * last Clear, so totals grow through a test and a later expectation includes the earlier calls.
 */
#include <gtest/gtest.h>

#include "libs/adapter/dx9/gfxdx9.h"
#include "tests/libs/adapter/dx9/gfxtestkit.h"

namespace {

TEST_F(GfxTest, ResolveCopiesTheTargetOrItsViewportIntoTheTexture) {
  CreateWindowed();
  TextureBuffer* texture = gfx->CreateTexture(0, 640, 360, GFX_TEXFMT_XRGB8, TEXKIND_RENDER_TARGET, TEXDIM_2D);
  texture->RecreateDeviceTexture();
  ASSERT_TRUE(gfx->BeginScene());
  gfx->RestoreRenderStates();
  const float green[4] = {0, 1, 0, 1};
  gfx->Clear(green, 1);
  // The box asks for x 600 to 699 and y 300 to 399, but the target is 640 x 360, so just 40 x 60
  // pixels can be copied. That is why (639, 359) arrives while (599, 359), one column to the left
  // of the box, keeps its 0.
  GfxViewport viewport = {600, 300, 100, 100};  // cut at the target's edge
  // The state keeps the address of this local, so it is set back to null further down, before the
  // variable goes out of scope.
  gfx->GetPendingState().viewport = &viewport;
  gfx->MarkDirty();
  gfx->ApplyStates(false);
  const float red[4] = {1, 0, 0, 1};
  // The copy comes before the clear to red: the texture receives the green of the first clear, and
  // red shows up in the target alone.
  gfx->ResolveToTexture(texture, 0, red, true);
  IDirect3DSurface9* level = texture->GetTopLevelSurface();
  EXPECT_EQ(level->GetPixel(639, 359), 0xFF00FF00u);
  EXPECT_EQ(level->GetPixel(599, 359), 0u) << "outside the viewport nothing was copied";
  IDirect3DSurface9* main = static_cast<SurfaceBufferDx9*>(gfx->GetMainRenderTarget())->GetDeviceSurface();
  EXPECT_EQ(main->GetPixel(620, 320), 0xFFFF0000u) << "cleared after the copy, inside the viewport";
  EXPECT_EQ(main->GetPixel(10, 10), 0xFF00FF00u);
  gfx->GetPendingState().viewport = nullptr;
  gfx->MarkDirty();
  // Without a viewport the whole target is copied, so the texture's corner (0, 0), outside the
  // earlier box, now turns green.
  gfx->CopyToTexture(texture);
  EXPECT_EQ(level->GetPixel(0, 0), 0xFF00FF00u);
  gfx->EndScene();
}

TEST_F(GfxTest, CopyRenderTargetRectSkipsTheTexturesOwnSurface) {
  CreateWindowed();
  TextureBuffer* texture = gfx->CreateTexture(0, 64, 64, GFX_TEXFMT_XRGB8, TEXKIND_RENDER_TARGET, TEXDIM_2D);
  texture->RecreateDeviceTexture();
  // Wraps the texture's own top surface, so that source and destination of the copy would be the
  // same surface. The slot is emptied again before this local dies.
  SurfaceBufferDx9 own(texture->GetTopLevelSurface());
  gfx->GetPendingState().renderTargets[0] = &own;
  const RECT rect = {0, 0, 8, 8};
  gfx->CopyRenderTargetRect(texture, rect, rect);
  EXPECT_TRUE(CallsOf(D3D9_STRETCH_RECT).empty());
  gfx->GetPendingState().renderTargets[0] = nullptr;
  // With the slot empty the source is no longer the texture itself, and the same call now records
  // one stretch.
  gfx->CopyRenderTargetRect(texture, rect, rect);
  EXPECT_EQ(CallsOf(D3D9_STRETCH_RECT).size(), 1u);
}

TEST_F(GfxTest, ResetReleasesAndRestoresOnlyTheDefaultPoolTextureKinds) {
  CreateWindowed();
  TextureBuffer* kinds[6];
  IDirect3DBaseTexture9* before[6];
  for (int kind = 0; kind < 6; ++kind) {
    kinds[kind] = gfx->CreateTexture(0, 4, 4, kind == 5 ? GFX_TEXFMT_D24S8 : GFX_TEXFMT_ARGB8, kind, TEXDIM_2D);
    kinds[kind]->SetLevelCount(1);
    kinds[kind]->RecreateDeviceTexture();
    // Kept for comparing addresses only. Kinds 2, 3 and 5 get a new device texture in the reset,
    // so their old pointers must not be followed afterwards.
    before[kind] = kinds[kind]->GetDeviceTexture();
    ASSERT_NE(before[kind], nullptr) << kind;
  }
  // A default-pool texture nobody wants any more stays released.
  TextureBuffer* unwanted = gfx->CreateTexture(0, 4, 4, GFX_TEXFMT_ARGB8, TEXKIND_DYNAMIC, TEXDIM_2D);
  // Changing the window size resets the device. Direct3D 9 requires default-pool resources to be
  // released before a reset, while managed ones live through it.
  gfx->SetWindowSize(320, 180);
  for (int kind = 0; kind < 6; ++kind) {
    const bool defaultPool = kind == 2 || kind == 3 || kind == 5;
    ASSERT_NE(kinds[kind]->GetDeviceTexture(), nullptr) << kind;
    EXPECT_EQ(kinds[kind]->GetDeviceTexture()->GetPool(), defaultPool ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED) << kind;
    if (!defaultPool) {
      EXPECT_EQ(kinds[kind]->GetDeviceTexture(), before[kind]) << "managed textures survive";
    }
  }
  EXPECT_EQ(kinds[3]->GetTopLevelSurface()->GetWidth(), 4u) << "the render target surface follows the new texture";
  EXPECT_EQ(unwanted->GetDeviceTexture(), nullptr);
  EXPECT_EQ(CallsOf(D3D9_RESET).size(), 1u);
  EXPECT_EQ(CallsOf(D3D9_RESET)[0].a, 0u);
}

TEST_F(GfxTest, TouchAllTexturesDrawsEachTextureOnceWhenAsked) {
  CreateWindowed();
  const int defaults = gfx->GetTextures(0).Count();
  ASSERT_EQ(defaults, 5) << "the default textures";
  for (int kind : {1, 2}) gfx->CreateTexture(0, 4, 4, GFX_TEXFMT_ARGB8, kind, TEXDIM_2D)->RecreateDeviceTexture();
  ASSERT_TRUE(gfx->BeginScene());
  gfx->TouchAllTextures();
  EXPECT_TRUE(CallsOf(D3D9_DRAW_PRIMITIVE_UP).empty()) << "not requested";
  // A request is good for one pass: the next TouchAllTextures draws, and the one after it adds
  // nothing to the 8 draws.
  gfx->RequestTouchAllTextures();
  gfx->TouchAllTextures();
  // The five defaults, the fallback texture and the two made here.
  EXPECT_EQ(CallsOf(D3D9_DRAW_PRIMITIVE_UP).size(), 8u);
  EXPECT_EQ(CallsOf(D3D9_SET_TEXTURE).size(), 8u);
  EXPECT_FALSE(gfx->GetFixedFunctionState().useVS);
  gfx->TouchAllTextures();
  EXPECT_EQ(CallsOf(D3D9_DRAW_PRIMITIVE_UP).size(), 8u) << "the request was consumed";
  gfx->EndScene();
}

// Passes without an input of their own this frame sample the fallback
// texture: every texel the bytes 255, 0, 0, 0.
TEST_F(GfxTest, FallbackTextureHoldsTheBytes255000) {
  CreateWindowed();
  TextureBuffer* fallback = gfx->GetFallbackTexture();
  ASSERT_NE(nullptr, fallback);
  ASSERT_NE(nullptr, fallback->GetDeviceTexture());
  ASSERT_TRUE(fallback->LockLevels(GFX_LOCK_READ));
  for (int y = 0; y < fallback->GetHeight(); ++y)
    for (int x = 0; x < fallback->GetWidth(); ++x) {
      const uint8_t* texel = fallback->GetLevelData(0) + y * fallback->GetLevelPitch(0) + 4 * x;
      EXPECT_EQ(255, texel[0]);
      // The three bytes are joined by OR, so the result is 0 only if each of them is 0.
      EXPECT_EQ(0, texel[1] | texel[2] | texel[3]);
    }
  fallback->UnlockLevels();
  // The box spans -1 to 1 across the screen but 0 to 1 in depth, which is the clip range of
  // Direct3D.
  const AABB& box = gfx->GetClipSpaceBox();
  EXPECT_EQ(-1.0f, box.min.x);
  EXPECT_EQ(0.0f, box.min.z);
  EXPECT_EQ(1.0f, box.max.y);
  EXPECT_EQ(1.0f, box.max.z);
  gfx->ForgetTexture(fallback);
  EXPECT_EQ(nullptr, gfx->GetFallbackTexture());
}

TEST_F(GfxTest, PrecompiledShaderFoldersPerPlatformKind) {
  // Set before a device exists, as the folders are static. After creation folder 1 reads back with
  // a differently spelled last part, folder 2 has a path though it was not set here, and an
  // unknown kind gives an empty string, not null.
  Gfx::SetPrecompiledShaderFolder(1, "/derived_pc/precompiledShaders/");
  CreateWindowed();
  EXPECT_STREQ(Gfx::GetPrecompiledShaderFolder(1), "/derived_pc/precompiled_shaders/");
  EXPECT_STREQ(Gfx::GetPrecompiledShaderFolder(2), "/derived_x360/precompiled_shaders/");
  EXPECT_STREQ(Gfx::GetPrecompiledShaderFolder(9), "");
}

}  // namespace
