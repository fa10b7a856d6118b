// Faults of the layer mended with the GL backend: each case failed before.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/d3d9/d3d9.h"
#include "tests/platform/d3d9/d3d9devicetest.h"

namespace {

class D3D9MendTest : public D3D9DeviceTest {};

// An A8 surface holds one byte a pixel: a copy moves bytes, not words, and
// a copy between formats is refused.
TEST_F(D3D9MendTest, StretchRectCopiesByTheFormatsSizeAndRefusesMixedFormats) {
  IDirect3DSurface9* from = nullptr;
  IDirect3DSurface9* to = nullptr;
  IDirect3DSurface9* wide = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateRenderTarget(8, 2, D3DFMT_A8, D3DMULTISAMPLE_NONE, 0, TRUE, &from, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateRenderTarget(8, 2, D3DFMT_A8, D3DMULTISAMPLE_NONE, 0, TRUE, &to, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateRenderTarget(8, 2, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &wide, nullptr));
  D3DLOCKED_RECT locked;
  ASSERT_EQ(D3D_OK, from->LockRect(&locked, nullptr, 0));
  for (int i = 0; i < 16; ++i) static_cast<uint8_t*>(locked.pBits)[(i / 8) * locked.Pitch + i % 8] = static_cast<uint8_t>(i * 9);
  from->UnlockRect();
  EXPECT_EQ(D3DERR_INVALIDCALL, device->StretchRect(from, nullptr, wide, nullptr, D3DTEXF_NONE));
  ASSERT_EQ(D3D_OK, device->StretchRect(from, nullptr, to, nullptr, D3DTEXF_NONE));
  ASSERT_EQ(D3D_OK, to->LockRect(&locked, nullptr, D3DLOCK_READONLY));
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(i * 9, static_cast<const uint8_t*>(locked.pBits)[(i / 8) * locked.Pitch + i % 8]) << i;
  to->UnlockRect();
  from->Release();
  to->Release();
  wide->Release();
}

// The back buffer (X8R8G8B8) copies into an A8R8G8B8 target: the colour
// bytes as they are, the alpha opaque.
TEST_F(D3D9MendTest, StretchRectConvertsBetweenRgbWithAndWithoutAlpha) {
  IDirect3DSurface9* rgb = nullptr;
  IDirect3DSurface9* rgba = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateRenderTarget(4, 2, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &rgb, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateRenderTarget(4, 2, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &rgba, nullptr));
  D3DLOCKED_RECT locked;
  ASSERT_EQ(D3D_OK, rgb->LockRect(&locked, nullptr, 0));
  for (int i = 0; i < 8; ++i)
    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + (i / 4) * locked.Pitch)[i % 4] =
        0x00102030u * static_cast<uint32_t>(i + 1);
  rgb->UnlockRect();
  ASSERT_EQ(D3D_OK, device->StretchRect(rgb, nullptr, rgba, nullptr, D3DTEXF_NONE));
  for (int i = 0; i < 8; ++i) {
    const uint32_t colour = (0x00102030u * static_cast<uint32_t>(i + 1)) & 0x00FFFFFFu;
    EXPECT_EQ(colour, rgba->GetPixel(static_cast<uint32_t>(i % 4), static_cast<uint32_t>(i / 4)) & 0x00FFFFFFu) << i;
  }
  if (!device->HasRenderer()) {
    EXPECT_EQ(0xFFu, rgba->GetPixel(1, 1) >> 24);
  }
  ASSERT_EQ(D3D_OK, device->StretchRect(rgba, nullptr, rgb, nullptr, D3DTEXF_NONE));
  rgb->Release();
  rgba->Release();
}

// Code is scanned for its end token within its size only.
TEST_F(D3D9MendTest, ShaderCodeWithoutItsEndTokenIsRefused) {
  std::unique_ptr<DWORD[]> code(new DWORD[3]{0xFFFE0300u, 0x00000001u, 0x00000002u});
  IDirect3DVertexShader9* shader = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateVertexShader(code.get(), 12, &shader));
  EXPECT_EQ(nullptr, shader);
  code[2] = 0x0000FFFFu;
  ASSERT_EQ(D3D_OK, device->CreateVertexShader(code.get(), 12, &shader));
  EXPECT_EQ(3u, shader->GetCode().size());
  shader->Release();
  IDirect3DPixelShader9* pixel = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreatePixelShader(code.get(), 6, &pixel)) << "not whole words";
}

// A read-only lock changes nothing the GPU copy lacks; a writing one is
// uploaded at unlock.
TEST_F(D3D9MendTest, ReadOnlyLocksUploadNothing) {
  IDirect3DVertexBuffer9* buffer = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr));
  void* data = nullptr;
  ASSERT_EQ(D3D_OK, buffer->Lock(0, 16, &data, 0));
  buffer->Unlock();
  buffer->SyncToGpu();
  const uint32_t uploads = buffer->GetUploadCount();
  // Recording only, nothing is ever uploaded: the write stays pending.
  const bool pending = buffer->HasPendingUpload();
  EXPECT_EQ(!device->HasRenderer(), pending);
  ASSERT_EQ(D3D_OK, buffer->Lock(0, 16, &data, D3DLOCK_READONLY));
  buffer->Unlock();
  EXPECT_EQ(pending, buffer->HasPendingUpload());
  ASSERT_EQ(D3D_OK, buffer->Lock(8, 8, &data, D3DLOCK_DISCARD));
  buffer->Unlock();
  buffer->SyncToGpu();
  EXPECT_EQ(uploads + (device->HasRenderer() ? 1u : 0u), buffer->GetUploadCount());
  buffer->Release();

  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
  texture->SyncToGpu();
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(D3D_OK, texture->GetSurfaceLevel(0, &level));
  const bool pendingBefore = level->IsCpuNewer();
  D3DLOCKED_RECT locked;
  ASSERT_EQ(D3D_OK, texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY));
  texture->UnlockRect(0);
  EXPECT_EQ(pendingBefore, level->IsCpuNewer()) << "a read-only lock marks nothing for upload";
  ASSERT_EQ(D3D_OK, texture->LockRect(0, &locked, nullptr, 0));
  texture->UnlockRect(0);
  EXPECT_TRUE(level->IsCpuNewer());
  level->Release();
  texture->Release();
}

// A texture's levels belong to it: the device forgets a level bound as a
// render target when the texture goes, and a held level keeps its texture.
TEST_F(D3D9MendTest, DestroyedTextureLevelsAreUnbound) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                          nullptr));
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(D3D_OK, texture->GetSurfaceLevel(0, &level));
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(1, level));
  EXPECT_EQ(1u, texture->Release()) << "the level's reference holds the texture";
  EXPECT_EQ(level, device->GetBoundRenderTarget(1));
  EXPECT_EQ(0u, level->Release());
  EXPECT_EQ(nullptr, device->GetBoundRenderTarget(1));
  EXPECT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0));
}

}  // namespace

namespace {

// What the GPU put into a render target comes back top row first, through
// GetRenderTargetData as through a lock.
TEST_F(D3D9MendTest, RenderTargetDataIsReadBackTopRowFirst) {
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr));
  const RECT top = {0, 0, 8, 2};
  ASSERT_EQ(D3D_OK, device->ColorFill(target, nullptr, 0xFF0000FFu));
  ASSERT_EQ(D3D_OK, device->ColorFill(target, &top, 0xFFFF0000u));
  ASSERT_EQ(D3D_OK, device->GetRenderTargetData(target, copy));
  EXPECT_EQ(0xFFFF0000u, copy->GetPixel(3, 1));
  EXPECT_EQ(0xFF0000FFu, copy->GetPixel(3, 2));
  IDirect3DSurface9* small = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &small, nullptr));
  EXPECT_EQ(D3DERR_INVALIDCALL, device->GetRenderTargetData(target, small)) << "sizes differ";
  small->Release();
  copy->Release();
  target->Release();
}

}  // namespace

namespace {

std::string D3D9MendMessages(ID3DXBuffer* messages) {
  return messages ? std::string(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize()) : "";
}

// glslang 12 followed a null pointer on these (found by the fuzz target):
// they are refused with a message that names the mistake.
TEST(D3D9HlslTest, TopLevelMistakesThatCrashedTheCompilerAreRefused) {
  struct Case {
    const char* text;
    const char* named;
  };
  const Case refused[] = {
      {"float4 image; float image;\nfloat4 main() : COLOR { return image; }\n", "'image' is declared again"},
      {"static float4 image; float image;\n", "'image' is declared again"},
      {"sampler2D image:register(c);float n(float)image", "'image' follows the parameter list of 'n'"},
      {"float4x4 image : register(c0);\nfloat4 main(float3 p : POSITION) : POSITION, image); }\n",
       "',' follows the parameter list of 'main'"},
      {"bool fog : register(b2);\nfloat4 main(float4: COLOR0) : COLOR { return fog ? 1 : 0; }\n",
       "a parameter of 'main' has no name"},
      {"bool fog;\nfloat4 x : C fog ? c : 1;\n", "'fog' follows the semantic 'C'"},
      {"sampler2D image : register(s0);\nfloat4 maier2D image : register(s0);\n",
       "'image' follows the declared name 'maier2D'"},
      {"float4 main() : COLOR { return 1; }\nout", "the text ends after 'out'"},
      {"bool fog : register(b2);\nfloat4 main(float4 c : COLOR0) : COLOR { return fog ? c : egist",
       "the text ends inside a body"},
      {"", ""},  // no text: any message, but one
  };
  for (const Case& c : refused) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* messages = nullptr;
    EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCompileShader(c.text, static_cast<uint32_t>(strlen(c.text)), nullptr, nullptr,
                                                    "main", "ps_3_0", 0, &code, &messages, nullptr))
        << c.text;
    EXPECT_EQ(nullptr, code);
    ASSERT_NE(nullptr, messages) << c.text;
    EXPECT_NE(0u, messages->GetBufferSize());
    EXPECT_NE(std::string::npos, D3D9MendMessages(messages).find(c.named)) << c.text << D3D9MendMessages(messages);
    messages->Release();
  }
  // What the guard passes: casts in initializers, a register binding with a
  // default value, attributes, prototypes and the same global twice.
  const char* const fine[] = {
      "float4 image : register(c1);\nstatic const float scale = (float)2;\n"
      "float4 main(float2 uv : TEXCOORD0) : COLOR { return image * scale; }\n",
      "float4 tint : register(c2) = float4(1, 0, 0, 1);\nfloat4 main() : COLOR { return tint; }\n",
      "float4 shade(float4 c);\n[flatten] float4 shade(float4 c) { return c * 0.5; }\n"
      "float4 image; float4 image;\nfloat4 main() : COLOR { return shade(image); }\n",
      "float4 main(in float4 c : COLOR0, float2 uv : TEXCOORD0) : COLOR { return c * uv.x; }\n",
  };
  for (const char* text : fine) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* messages = nullptr;
    ASSERT_EQ(D3D_OK, D3DXCompileShader(text, static_cast<uint32_t>(strlen(text)), nullptr, nullptr, "main", "ps_3_0",
                                        0, &code, &messages, nullptr))
        << text << D3D9MendMessages(messages);
    EXPECT_EQ(kSpirvMagic, static_cast<const DWORD*>(code->GetBufferPointer())[0]);
    code->Release();
    if (messages) messages->Release();
  }
}

// The guard saw no first source line with the row-major flag set: glslang
// printed it on the preamble pragma's line, which the scan drops, and the
// text reached the parse that crashes on it. Every flag and macro list now.
TEST(D3D9HlslTest, TheGuardSeesTheFirstLineWhateverTheFlags) {
  const DWORD flags[] = {0, D3DXSHADER_PACKMATRIX_ROWMAJOR,
                         D3DXSHADER_PACKMATRIX_ROWMAJOR | D3DXSHADER_ENABLE_BACKWARDS_COMPATIBILITY};
  const D3DXMACRO none[] = {{nullptr, nullptr}};
  const D3DXMACRO some[] = {{"VELMAR_PC", nullptr}, {"TINT", "0.5"}, {nullptr, nullptr}};
  struct Source {
    const char* text;
    const char* named;
  } sources[] = {
      {"float4 a; float a;\nfloat4 main() : COLOR { return a; }\n", "'a' is declared again"},
      {"#pragma pack_matrix(row_major)\nfloat4 a; float a;\n", "'a' is declared again"},
      {"sampler2D s; float4 x s;\n", "'s' follows the declared name 'x'"},
  };
  for (DWORD flag : flags)
    for (const D3DXMACRO* macros : {none, some})
      for (const Source& source : sources) {
        SCOPED_TRACE(::testing::Message() << "flags " << flag << ", " << (macros == none ? "no" : "two")
                                          << " macros: " << source.text);
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* messages = nullptr;
        EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCompileShader(source.text, static_cast<uint32_t>(strlen(source.text)), macros,
                                                        nullptr, "main", "ps_3_0", flag, &code, &messages, nullptr));
        EXPECT_EQ(nullptr, code);
        ASSERT_NE(nullptr, messages);
        EXPECT_NE(std::string::npos, D3D9MendMessages(messages).find(source.named)) << D3D9MendMessages(messages);
        messages->Release();
      }
}

}  // namespace
