// Faults of the graphics device mended with the GL backend: each case
// failed before.
#include <gtest/gtest.h>

#include "libs/adapter/memorystreambuffer.h"
#include "tests/libs/adapter/dx9/gfxtestkit.h"

namespace {

// Deleting a render-target texture while it is bound left the device and
// the committed state pointing at freed memory; the next clear wrote there.
TEST_F(GfxTest, DeletingABoundRenderTargetTextureLeavesNothingPointingAtIt) {
  CreateWindowed();
  TextureBuffer* texture = gfx->CreateTexture(0, 64, 64, GFX_TEXFMT_ARGB8, TEXKIND_RENDER_TARGET, TEXDIM_2D);
  texture->RecreateDeviceTexture();
  gfx->GetPendingState().renderTargets[0] = texture->GetSurface();
  gfx->MarkDirty();
  gfx->ApplyStates(false);
  ASSERT_EQ(texture->GetTopLevelSurface(), Device()->GetBoundRenderTarget(0));
  delete texture;
  ASSERT_TRUE(gfx->BeginScene());
  const float green[4] = {0, 1, 0, 1};
  gfx->Clear(green, 1);
  IDirect3DSurface9* main = static_cast<SurfaceBufferDx9*>(gfx->GetMainRenderTarget())->GetDeviceSurface();
  EXPECT_EQ(main, Device()->GetBoundRenderTarget(0)) << "the next commit bound the main target again";
  EXPECT_EQ(0xFF00FF00u, main->GetPixel(5, 5));
  gfx->EndScene();
}

// A cube texture's faces are square: a header of 4 x 64 would have its
// levels read at 4 x 64 into faces of 4 x 4.
TEST_F(GfxTest, ACubeTextureHeaderWithUnequalSidesIsRefused) {
  CreateWindowed();
  for (int height : {64, 4}) {
    MemoryStreamBuffer stream;
    stream.WriteInt32(4);
    stream.WriteInt32(height);
    stream.WriteInt32(GFX_TEXFMT_ARGB8);
    stream.WriteInt32(TEXKIND_STATIC1);
    stream.WriteInt32(TEXDIM_CUBE);
    stream.WriteUInt8(1);
    stream.WriteInt32(1);
    stream.WriteInt32(0);
    for (int i = 0; i < 6 * 4 * height; ++i) stream.WriteInt32(0);
    stream.Seek(0);
    TextureBuffer* texture = gfx->ReadTexture(0, &stream);
    if (height == 64) {
      EXPECT_EQ(nullptr, texture);
    } else {
      ASSERT_NE(nullptr, texture) << "a square one is read";
      delete texture;
    }
  }
}

}  // namespace
