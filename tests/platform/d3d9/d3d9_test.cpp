/*
 * Tests the Direct3D 9 layer by making its calls and then looking at what they leave: buffer
 * bytes, pixels, tracked device state and the recorded calls. The tests on D3D9Test get a 64 by 32
 * device from the fixture, while the adapter and shader compiler tests change process-wide
 * settings and end by setting them again. Resources are released within the test that made them,
 * and some tests depend on it, since a live default-pool resource makes Reset fail.
 */
#include "platform/d3d9/d3d9.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/d3d9/d3d9devicetest.h"
#include "tests/support/tempdir.h"

namespace {

class D3D9Test : public D3D9DeviceTest {
protected:
  D3D9Test() : D3D9DeviceTest(64, 32, D3DCREATE_HARDWARE_VERTEXPROCESSING) {}
};

TEST_F(D3D9Test, BufferBytesSurviveLockAndUnlock) {
  IDirect3DVertexBuffer9* buffer = nullptr;
  ASSERT_EQ(device->CreateVertexBuffer(16, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer, nullptr), D3D_OK);
  void* data = nullptr;
  ASSERT_EQ(buffer->Lock(4, 8, &data, 0), D3D_OK);
  memcpy(data, "ABCDEFGH", 8);
  EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL) << "a locked buffer cannot be locked again";
  buffer->Unlock();
  EXPECT_EQ(memcmp(buffer->GetBytes() + 4, "ABCDEFGH", 8), 0);
  // 12 + 8 = 20 runs past the 16 bytes. The buffer was unlocked before, so only the range can be
  // the cause of the refusal.
  EXPECT_EQ(buffer->Lock(12, 8, &data, 0), D3DERR_INVALIDCALL) << "a range past the end";
  buffer->Release();
}

TEST_F(D3D9Test, ResetNeedsEveryDefaultPoolResourceReleased) {
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
  IDirect3DVertexDeclaration9* declaration = nullptr;
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END_ELEMENT};
  ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
  D3DPRESENT_PARAMETERS parameters = device->GetPresentParameters();
  parameters.BackBufferWidth = 32;
  // The render target lives in the default pool and blocks the reset. After its release the same
  // parameters pass, though the declaration is still alive.
  EXPECT_EQ(device->Reset(&parameters), D3DERR_INVALIDCALL);
  target->Release();
  EXPECT_EQ(device->Reset(&parameters), D3D_OK) << "declarations are not pool objects";
  EXPECT_EQ(device->GetBackBufferSurface()->GetWidth(), 32u);
  declaration->Release();
}

TEST_F(D3D9Test, LostDeviceNeedsResetAfterItComesBack) {
  device->SetLostState(true);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  device->SetLostState(false);
  // The device coming back is not enough: it reports not-reset until Reset succeeds, and only then
  // is it usable again.
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  D3DPRESENT_PARAMETERS parameters = device->GetPresentParameters();
  EXPECT_EQ(device->Reset(&parameters), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
}

TEST_F(D3D9Test, ClearFillsTheViewportAndStretchRectScales) {
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(device->CreateRenderTarget(4, 4, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
  device->SetRenderTarget(0, target);
  // Covers columns 2 and 3 of the 4 by 4 target, so the clear must leave columns 0 and 1 at zero.
  const D3DVIEWPORT9 viewport = {2, 0, 2, 4, 0.0f, 1.0f};
  device->SetViewport(&viewport);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
  EXPECT_EQ(target->GetPixel(1, 1), 0u);
  EXPECT_EQ(target->GetPixel(2, 1), 0xFFFF0000u);
  IDirect3DSurface9* back = device->GetBackBufferSurface();
  const RECT dest = {0, 0, 8, 8};
  // Doubles the size: target column 1 lands on columns 2 and 3 of the back buffer, and column 2 on
  // 4 and 5. The colour edge therefore moves from 2 to 4.
  ASSERT_EQ(device->StretchRect(target, nullptr, back, &dest, D3DTEXF_NONE), D3D_OK);
  EXPECT_EQ(back->GetPixel(3, 7), 0u);
  EXPECT_EQ(back->GetPixel(4, 0), 0xFFFF0000u);
  EXPECT_EQ(back->GetPixel(8, 0), 0u) << "outside the destination rectangle";
  // Binds the back buffer again before the target is released, so the device is not left drawing
  // to a destroyed surface.
  device->SetRenderTarget(0, back);
  target->Release();
}

TEST_F(D3D9Test, SavesASurfaceAsBmp) {
  ScopedTempDir dir;
  IDirect3DSurface9* back = device->GetBackBufferSurface();
  const RECT left = {0, 0, 32, 32};
  device->ColorFill(back, &left, 0x00102030u);
  ASSERT_EQ(D3DXSaveSurfaceToFileA("shot.bmp", D3DXIFF_BMP, back, nullptr, nullptr), D3D_OK);
  const std::string bytes = dir.ReadFile("shot.bmp");
  // A 54-byte header, then 32 rows of 64 * 3 = 192 bytes. As 192 is a multiple of four, the rows
  // need no padding, and the file has 6,198 bytes.
  ASSERT_EQ(bytes.size(), 54u + 64 * 3 * 32);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  // Rows are bottom-up, pixels blue, green, red.
  EXPECT_EQ(static_cast<uint8_t>(bytes[54]), 0x30);
  EXPECT_EQ(static_cast<uint8_t>(bytes[55]), 0x20);
  EXPECT_EQ(static_cast<uint8_t>(bytes[56]), 0x10);
  // The last pixel of the first stored row lies in the right half, which was not filled.
  EXPECT_EQ(static_cast<uint8_t>(bytes[54 + 63 * 3]), 0x00);
}

TEST_F(D3D9Test, QueriesAnswerAfterTheirLatency) {
  // A latency of 2 means that two polls answer D3D_S_FALSE and the third brings the result.
  D3D9GetVirtualAdapter().queryLatency = 2;
  IDirect3DQuery9* query = nullptr;
  ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
  IDirect3DVertexBuffer9* buffer = nullptr;
  device->CreateVertexBuffer(48, 0, 0, D3DPOOL_DEFAULT, &buffer, nullptr);
  device->BeginScene();
  query->Issue(D3DISSUE_BEGIN);
  device->SetStreamSource(0, buffer, 0, 12);
  device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
  query->Issue(D3DISSUE_END);
  device->EndScene();
  uint32_t result = 99;
  EXPECT_EQ(query->GetData(&result, 4, D3DGETDATA_FLUSH), D3D_S_FALSE);
  EXPECT_EQ(query->GetData(&result, 4, D3DGETDATA_FLUSH), D3D_S_FALSE);
  EXPECT_EQ(query->GetData(&result, 4, D3DGETDATA_FLUSH), D3D_OK);
  // Recording only, the query counts primitives; drawing, it counts the
  // samples of a triangle whose corners are all one point: none.
  EXPECT_EQ(result, device->HasRenderer() ? 0u : 1u);
  query->Release();
  buffer->Release();
}

TEST_F(D3D9Test, RecorderKeepsCallsOnlyWhenEnabled) {
  device->SetRenderState(D3DRS_CULLMODE, 1);
  // The value 3 is set while recording is off, so the list keeps just the 1 from before. Switching
  // on again does not drop earlier calls.
  D3D9Recorder::Get().SetEnabled(false);
  device->SetRenderState(D3DRS_CULLMODE, 3);
  D3D9Recorder::Get().SetEnabled(true);
  EXPECT_EQ(D3D9Recorder::Get().RenderStateValues(D3DRS_CULLMODE), std::vector<uint32_t>{1});
  EXPECT_EQ(device->GetRenderStateValue(D3DRS_CULLMODE), 3u) << "the device tracks state either way";
}

TEST_F(D3D9Test, UserPointerDrawUnbindsStreamZero) {
  IDirect3DVertexBuffer9* buffer = nullptr;
  device->CreateVertexBuffer(48, 0, 0, D3DPOOL_DEFAULT, &buffer, nullptr);
  device->SetStreamSource(0, buffer, 0, 12);
  const float vertices[6] = {};
  device->BeginScene();
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, vertices, 12), D3D_OK);
  device->EndScene();
  // Drawing from a user pointer leaves stream 0 empty, so a caller has to set its buffer again
  // before the next ordinary draw.
  EXPECT_EQ(device->GetStream(0), nullptr);
  const D3D9Call& call = D3D9Recorder::Get().GetCalls().back();
  EXPECT_EQ(call.kind, D3D9_END_SCENE);
  buffer->Release();
}

TEST_F(D3D9Test, DestroyedResourcesAreUnbound) {
  IDirect3DVertexBuffer9* buffer = nullptr;
  device->CreateVertexBuffer(48, 0, 0, D3DPOOL_DEFAULT, &buffer, nullptr);
  device->SetStreamSource(1, buffer, 0, 12);
  IDirect3DSurface9* target = nullptr;
  device->CreateRenderTarget(4, 4, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr);
  device->SetRenderTarget(1, target);
  EXPECT_EQ(device->GetLiveDefaultPoolResources(), 2);
  // Both objects are still bound here. A binding does not keep them alive, so their destruction
  // has to clear the slots; otherwise the device would hold pointers to freed objects.
  buffer->Release();
  target->Release();
  EXPECT_EQ(device->GetStream(1), nullptr);
  EXPECT_EQ(device->GetBoundRenderTarget(1), nullptr);
  EXPECT_EQ(device->GetLiveDefaultPoolResources(), 0);
}

TEST(D3D9AdapterTest, RefusedCreationAndModes) {
  D3D9ResetVirtualAdapter();
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  // The modes are set before the interface is created. Indices 0 and 1 are valid, and index 2 is
  // refused as past the end.
  D3D9GetVirtualAdapter().modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 85, D3DFMT_X8R8G8B8}};
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 2u);
  D3DDISPLAYMODE mode;
  ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 1, &mode), D3D_OK);
  EXPECT_EQ(mode.Width, 1024u);
  EXPECT_NE(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 2, &mode), D3D_OK);
  D3D9GetVirtualAdapter().unsupportedFormats = {D3DFMT_ATI2};
  EXPECT_NE(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_ATI2), D3D_OK);
  d3d->Release();
  // Makes creation fail even with the right SDK version, unlike the wrong version refused at the
  // start.
  D3D9GetVirtualAdapter().failCreate = true;
  EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
  // The virtual adapter is global; without this reset, failCreate would carry over to later tests.
  D3D9ResetVirtualAdapter();
}

}  // namespace

namespace {

TEST_F(D3D9Test, AlphaOnlyTexturesHoldOneBytePerPixel) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(33, 5, 1, 0, D3DFMT_A8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  // Right and bottom are exclusive, so this is the single pixel (32, 4). It is the last byte of
  // the texture: 4 * 33 + 32 = 164 of 165.
  const RECT corner = {32, 4, 33, 5};
  ASSERT_EQ(texture->LockRect(0, &locked, &corner, 0), D3D_OK);
  *static_cast<uint8_t*>(locked.pBits) = 0x7B;
  texture->UnlockRect(0);
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  // One byte per pixel and no rounding up to a multiple of four; the odd width of 33 would show
  // any alignment.
  EXPECT_EQ(locked.Pitch, 33);
  EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[4 * 33 + 32], 0x7B);
  texture->UnlockRect(0);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
  EXPECT_EQ(level->GetPitch(), 33);
  EXPECT_EQ(level->GetBits()[4 * 33 + 32], 0x7B);
  level->Release();
  texture->Release();
}

}  // namespace

namespace {

// Each entry joins path, entry point, profile and source with bars. It outlives the test, so the
// test clears it before recording.
std::vector<std::string> g_requests;
// Notes the request before deciding, so refused sources are listed too. Only the text "bad" fails,
// and that gives the caller a message to pass on.
bool RecordingCompiler(const D3DXShaderRequest& request, std::vector<DWORD>* code, std::string* messages) {
  g_requests.push_back(std::string(request.path) + "|" + request.entry + "|" + request.profile + "|" +
                       (request.source ? std::string(request.source, request.sourceLength) : "(file)"));
  if (request.source && std::string(request.source, request.sourceLength) == "bad") {
    *messages = "<memory>(1): error X3000: syntax error";
    return false;
  }
  code->assign({0xFFFF0200u, 0x0000FFFFu});
  return true;
}

TEST(D3DXCompile, TextGoesThroughTheSameCompilerAsFiles) {
  // Set explicitly, so the first half does not depend on which compiler was in place before.
  const D3DXShaderCompiler textKeeping = D3DXSetShaderCompiler(D3DXTextKeepingShaderCompiler);
  const char text[] = "float4 main() : COLOR { return 1; }";
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* messages = nullptr;
  const D3DXMACRO macros[] = {{"A", "1"}, {nullptr, nullptr}};
  // The length leaves out the terminating zero, and the macro list ends at its null pair.
  ASSERT_EQ(D3DXCompileShader(text, sizeof(text) - 1, macros, nullptr, "main", "ps_2_0", 0, &code, &messages, nullptr),
            D3D_OK);
  const std::string carried = D3DXGetShaderText(static_cast<const DWORD*>(code->GetBufferPointer()));
  EXPECT_NE(carried.find(text), std::string::npos) << "the default compiler keeps the source";
  EXPECT_NE(carried.find("macro A=1"), std::string::npos) << carried;
  EXPECT_EQ(static_cast<const DWORD*>(code->GetBufferPointer())[0], 0xFFFF0300u) << "a pixel shader";
  code->Release();
  D3DXSetShaderCompiler(RecordingCompiler);
  g_requests.clear();
  ASSERT_EQ(D3DXCompileShader("ok", 2, nullptr, nullptr, "main", "ps_2_0", 0, &code, nullptr, nullptr), D3D_OK);
  code->Release();
  EXPECT_EQ(D3DXCompileShader("bad", 3, nullptr, nullptr, "main", "ps_2_0", 0, &code, &messages, nullptr),
            D3DERR_INVALIDCALL);
  // The variable still held the buffer released above, so null here proves that a failed compile
  // clears it.
  EXPECT_EQ(code, nullptr);
  ASSERT_NE(messages, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize()),
            "<memory>(1): error X3000: syntax error");
  messages->Release();
  EXPECT_EQ(g_requests, (std::vector<std::string>{"<memory>|main|ps_2_0|ok", "<memory>|main|ps_2_0|bad"}));
  D3DXSetShaderCompiler(nullptr);
  (void)textKeeping;
}

}  // namespace
