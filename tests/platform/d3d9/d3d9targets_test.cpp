// The GL backend attaches only the targets that changed since the last
// draw: draws land in the targets bound when they are made, also after the
// bound target was deleted, and when another device drew on the same
// context in between.
#include <gtest/gtest.h>

#include "platform/d3d9/d3d9.h"
#include "tests/platform/d3d9/d3d9devicetest.h"

namespace {

class D3D9TargetsTest : public D3D9DeviceTest {
protected:
  D3D9TargetsTest() : D3D9DeviceTest(4, 4) {}

  IDirect3DSurface9* MakeTarget() {
    IDirect3DSurface9* target = nullptr;
    EXPECT_EQ(D3D_OK, device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr));
    return target;
  }

  // A quad over the whole of render target 0 in the colour given.
  static void DrawColour(IDirect3DDevice9* on, D3DCOLOR colour) {
    struct Vertex {
      float x, y, z, rhw;
      D3DCOLOR colour;
    } quad[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, colour},
                 {3.5f, -0.5f, 0.5f, 1.0f, colour},
                 {-0.5f, 3.5f, 0.5f, 1.0f, colour},
                 {3.5f, 3.5f, 0.5f, 1.0f, colour}};
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                          {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END_ELEMENT};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(D3D_OK, on->CreateVertexDeclaration(elements, &declaration));
    ASSERT_EQ(D3D_OK, on->SetVertexDeclaration(declaration));
    EXPECT_EQ(D3D_OK, on->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)));
    on->SetVertexDeclaration(nullptr);
    declaration->Release();
  }

  static D3DCOLOR PixelOf(IDirect3DDevice9* on, IDirect3DSurface9* target) {
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(D3D_OK, on->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr));
    EXPECT_EQ(D3D_OK, on->GetRenderTargetData(target, copy));
    const D3DCOLOR pixel = copy->GetPixel(2, 1);
    copy->Release();
    return pixel;
  }
};

TEST_F(D3D9TargetsTest, DrawsLandInTheTargetsBoundWhenTheyAreMade) {
  if (!device->HasRenderer()) GTEST_SKIP() << "no GL context: the device records only";
  IDirect3DSurface9* first = MakeTarget();
  IDirect3DSurface9* second = MakeTarget();
  ASSERT_EQ(D3D_OK, device->BeginScene());
  // The same target set again, then another, then the first again.
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, first));
  DrawColour(device, 0xFF0000FFu);
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, first));
  DrawColour(device, 0xFF00FF00u);
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, second));
  DrawColour(device, 0xFFFF0000u);
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, first));
  DrawColour(device, 0xFF808080u);
  EXPECT_EQ(0xFF808080u, PixelOf(device, first));
  EXPECT_EQ(0xFFFF0000u, PixelOf(device, second));
  // The bound target deleted: the next one is attached when it is bound,
  // whatever GL names the two have.
  const uint32_t oldName = second->GetGLTexture();
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, second));
  DrawColour(device, 0xFF112233u);
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, first));
  second->Release();
  IDirect3DSurface9* third = MakeTarget();
  ASSERT_EQ(D3D_OK, device->ColorFill(third, nullptr, 0xFF000000u));
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, third));
  DrawColour(device, 0xFF445566u);
  EXPECT_EQ(0xFF445566u, PixelOf(device, third)) << "the new target's name " << third->GetGLTexture()
                                                  << ", the deleted one's " << oldName;
  // Another device on the context in between: this one's targets are
  // attached afresh on its next draw.
  IDirect3DDevice9* other = nullptr;
  D3DPRESENT_PARAMETERS parameters = {};
  parameters.BackBufferWidth = parameters.BackBufferHeight = 4;
  parameters.Windowed = TRUE;
  ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &parameters, &other));
  IDirect3DSurface9* otherTarget = nullptr;
  ASSERT_EQ(D3D_OK, other->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &otherTarget, nullptr));
  ASSERT_EQ(D3D_OK, other->SetRenderTarget(0, otherTarget));
  ASSERT_EQ(D3D_OK, other->BeginScene());
  DrawColour(other, 0xFF0F0F0Fu);
  other->EndScene();
  DrawColour(device, 0xFF778899u);
  EXPECT_EQ(0xFF0F0F0Fu, PixelOf(other, otherTarget));
  EXPECT_EQ(0xFF778899u, PixelOf(device, third));
  device->EndScene();
  otherTarget->Release();
  other->Release();
  third->Release();
  first->Release();
}

}  // namespace
