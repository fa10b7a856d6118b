// The GL backend attaches only the targets that changed since the last
// draw: draws land in the targets bound when they are made, also after the
// bound target was deleted, and when another device drew on the same
// context in between. Copies between targets are whole whatever scissor box
// the device holds, take the source as the draws before them left it, and
// leave the box to the draws after them. While draws are discarded, draws
// and clears leave the targets as they were (also after another device drew
// on the context) and copies still copy.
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

  // A second device on the same context draws the colour into a 4 x 4
  // target of its own; the caller releases both.
  void DrawOnAnotherDevice(D3DCOLOR colour, IDirect3DDevice9** other, IDirect3DSurface9** target) {
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.BackBufferWidth = parameters.BackBufferHeight = 4;
    parameters.Windowed = TRUE;
    ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &parameters, other));
    ASSERT_EQ(D3D_OK, (*other)->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, target, nullptr));
    ASSERT_EQ(D3D_OK, (*other)->SetRenderTarget(0, *target));
    ASSERT_EQ(D3D_OK, (*other)->BeginScene());
    DrawColour(*other, colour);
    (*other)->EndScene();
  }

  static D3DCOLOR PixelOf(IDirect3DDevice9* on, IDirect3DSurface9* target, uint32_t x = 2, uint32_t y = 1) {
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(D3D_OK, on->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr));
    EXPECT_EQ(D3D_OK, on->GetRenderTargetData(target, copy));
    const D3DCOLOR pixel = copy->GetPixel(x, y);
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
  IDirect3DSurface9* otherTarget = nullptr;
  DrawOnAnotherDevice(0xFF0F0F0Fu, &other, &otherTarget);
  ASSERT_FALSE(HasFatalFailure());
  DrawColour(device, 0xFF778899u);
  EXPECT_EQ(0xFF0F0F0Fu, PixelOf(other, otherTarget));
  EXPECT_EQ(0xFF778899u, PixelOf(device, third));
  device->EndScene();
  otherTarget->Release();
  other->Release();
  third->Release();
  first->Release();
}

TEST_F(D3D9TargetsTest, CopiesAreWholeInOrderAndLeaveTheScissorBoxToTheDraws) {
  if (!device->HasRenderer()) GTEST_SKIP() << "no GL context: the device records only";
  IDirect3DSurface9* source = MakeTarget();
  IDirect3DSurface9* dest = MakeTarget();
  ASSERT_EQ(D3D_OK, device->BeginScene());
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, source));
  DrawColour(device, 0xFFFF0000u);
  // A scissor box of one pixel held while a rectangle of three by two is
  // copied, then a draw under the box.
  const RECT box = {0, 0, 1, 1};
  ASSERT_EQ(D3D_OK, device->SetScissorRect(&box));
  ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE));
  ASSERT_EQ(D3D_OK, device->ColorFill(dest, nullptr, 0xFF00FF00u));
  const RECT rect = {1, 0, 4, 2};
  ASSERT_EQ(D3D_OK, device->StretchRect(source, &rect, dest, &rect, D3DTEXF_NONE));
  DrawColour(device, 0xFF0000FFu);
  const struct {
    IDirect3DSurface9* surface;
    uint32_t x, y;
    D3DCOLOR expected;
  } pixels[] = {{dest, 1, 0, 0xFFFF0000u}, {dest, 3, 1, 0xFFFF0000u}, {dest, 2, 1, 0xFFFF0000u},
                {dest, 0, 0, 0xFF00FF00u}, {dest, 1, 2, 0xFF00FF00u}, {dest, 3, 3, 0xFF00FF00u},
                {source, 0, 0, 0xFF0000FFu}, {source, 1, 0, 0xFFFF0000u}, {source, 0, 1, 0xFFFF0000u}};
  for (const auto& p : pixels)
    EXPECT_EQ(p.expected, PixelOf(device, p.surface, p.x, p.y))
        << (p.surface == dest ? "copy" : "source") << " at " << p.x << ", " << p.y;
  ASSERT_EQ(D3D_OK, device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE));

  // Depth and stencil copied whole: a draw behind the copied depth fails,
  // one that asks for the copied stencil passes.
  IDirect3DSurface9* depth[2] = {};
  for (IDirect3DSurface9*& surface : depth)
    ASSERT_EQ(D3D_OK, device->CreateDepthStencilSurface(4, 4, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &surface,
                                                        nullptr));
  ASSERT_EQ(D3D_OK, device->SetDepthStencilSurface(depth[0]));
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.25f, 7));
  ASSERT_EQ(D3D_OK, device->SetDepthStencilSurface(depth[1]));
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0));
  ASSERT_EQ(D3D_OK, device->StretchRect(depth[0], nullptr, depth[1], nullptr, D3DTEXF_NONE));
  ASSERT_EQ(D3D_OK, device->ColorFill(source, nullptr, 0xFF000000u));
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  DrawColour(device, 0xFF00FF00u);
  EXPECT_EQ(0xFF000000u, PixelOf(device, source)) << "drawn at 0.5 behind the copied depth of 0.25";
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  device->SetRenderState(D3DRS_STENCILREF, 6);
  DrawColour(device, 0xFF00FF00u);
  EXPECT_EQ(0xFF000000u, PixelOf(device, source)) << "stencil 6 asked for, 7 copied";
  device->SetRenderState(D3DRS_STENCILREF, 7);
  DrawColour(device, 0xFF0000FFu);
  EXPECT_EQ(0xFF0000FFu, PixelOf(device, source, 3, 3)) << "stencil 7 asked for and copied";
  device->EndScene();
  device->SetDepthStencilSurface(nullptr);
  for (IDirect3DSurface9* surface : depth) surface->Release();
  dest->Release();
  source->Release();
}

TEST_F(D3D9TargetsTest, DiscardedDrawsAndClearsLeaveTheTargetsAndCopiesStillCopy) {
  if (!device->HasRenderer()) GTEST_SKIP() << "no GL context: the device records only";
  IDirect3DSurface9* target = MakeTarget();
  IDirect3DSurface9* copy = MakeTarget();
  ASSERT_EQ(D3D_OK, device->BeginScene());
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, target));
  DrawColour(device, 0xFF0000FFu);
  ASSERT_EQ(D3D_OK, device->ColorFill(copy, nullptr, 0xFF00FF00u));
  device->SetDrawsDiscarded(true);
  EXPECT_TRUE(device->AreDrawsDiscarded());
  DrawColour(device, 0xFFFF0000u);
  ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0));
  EXPECT_EQ(0xFF0000FFu, PixelOf(device, target)) << "a discarded draw and clear";
  ASSERT_EQ(D3D_OK, device->StretchRect(target, nullptr, copy, nullptr, D3DTEXF_NONE));
  EXPECT_EQ(0xFF0000FFu, PixelOf(device, copy)) << "a copy while discarding";
  // Another device draws on the context in between: its draws land, and
  // this device's go on being discarded.
  IDirect3DDevice9* other = nullptr;
  IDirect3DSurface9* otherTarget = nullptr;
  DrawOnAnotherDevice(0xFF0F0F0Fu, &other, &otherTarget);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(0xFF0F0F0Fu, PixelOf(other, otherTarget)) << "the other device draws";
  DrawColour(device, 0xFF445566u);
  EXPECT_EQ(0xFF0000FFu, PixelOf(device, target)) << "discarded after the other device drew";
  device->SetDrawsDiscarded(false);
  DrawColour(device, 0xFF778899u);
  EXPECT_EQ(0xFF778899u, PixelOf(device, target)) << "drawn again";
  device->EndScene();
  otherTarget->Release();
  other->Release();
  copy->Release();
  target->Release();
}

}  // namespace
