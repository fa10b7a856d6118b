// Faults of the layer mended with the GL backend: each case failed before.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9glapi.h"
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

// One pre-transformed vertex of the fixed-function path: pixel position,
// colour, texture coordinate.
struct MipVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};

// The colour of level k of the test texture: every level solid and unlike
// the others, so a pixel names the level it was sampled from.
D3DCOLOR MipLevelColour(int level) { return 0xFF000000u | static_cast<D3DCOLOR>(40 * level) << 16 | 0x30u; }

// llvmpipe's anisotropic filter reads every texel of a pixel's footprint,
// without the tap limit of hardware: a footprint past the last mip level
// (a grass blade's sliver seen edge on) held one frame's draw for minutes.
// There the layer's samplers filter trilinearly: the level is the one of
// the larger derivative, not the smaller one an anisotropic filter of 4 taps
// picks. A 64 x 64 texture of 7 solid levels, MIPFILTER POINT, drawn over
// the 16 x 16 target.
TEST_F(D3D9MendTest, AnisotropicSamplingOnLlvmpipeFiltersTrilinearly) {
  if (!device->HasRenderer()) GTEST_SKIP() << "no GL context: the device records only";
  const D3D9GLContext* context = D3D9GLContext::ForThisThread();
  ASSERT_NE(nullptr, context);
  const char* renderer = reinterpret_cast<const char*>(context->Gl().GetString(GL_RENDERER));
  if (!renderer || std::strncmp(renderer, "llvmpipe", 8) != 0) GTEST_SKIP() << renderer << " is not llvmpipe";
  const int kTexture = 64, kLevels = 7, kTarget = 16;
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(kTexture, kTexture, kLevels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                          nullptr));
  for (int level = 0; level < kLevels; ++level) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, texture->LockRect(static_cast<uint32_t>(level), &locked, nullptr, 0));
    const int size = kTexture >> level;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = MipLevelColour(level);
    texture->UnlockRect(static_cast<uint32_t>(level));
  }
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateRenderTarget(kTarget, kTarget, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                               &target, nullptr));
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(kTarget, kTarget, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                        nullptr));
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                        {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END_ELEMENT};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexDeclaration(elements, &declaration));
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, target));
  const D3DVIEWPORT9 viewport = {0, 0, kTarget, kTarget, 0.0f, 1.0f};
  ASSERT_EQ(D3D_OK, device->SetViewport(&viewport));
  ASSERT_EQ(D3D_OK, device->SetVertexDeclaration(declaration));
  ASSERT_EQ(D3D_OK, device->SetTexture(0, texture));
  ASSERT_EQ(D3D_OK, device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC));
  ASSERT_EQ(D3D_OK, device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR));
  ASSERT_EQ(D3D_OK, device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT));
  ASSERT_EQ(D3D_OK, device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 4));
  ASSERT_EQ(D3D_OK, device->BeginScene());
  struct Case {
    float uSpan, vSpan;  // texture coordinates across the target
    int level;           // round(log2(the larger derivative in level-0 texels)), at most the last
  } cases[] = {
      {1.0f, 0.25f, 2},     // 4 and 1 texels a pixel: 4 anisotropic taps would read level 0
      {0.5f, 2.0f, 3},      // 2 and 8
      {1e4f, 1e4f, 6},      // 40000, past the chain: the 1 x 1 level (llvmpipe walked 625 x 625 texels a pixel)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "u over " << c.uSpan << ", v over " << c.vSpan);
    const float e = kTarget - 0.5f;
    const MipVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
                               {e, -0.5f, 0.5f, 1.0f, 0xFFFFFFFFu, c.uSpan, 0.0f},
                               {-0.5f, e, 0.5f, 1.0f, 0xFFFFFFFFu, 0.0f, c.vSpan},
                               {e, e, 0.5f, 1.0f, 0xFFFFFFFFu, c.uSpan, c.vSpan}};
    ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0));
    ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(MipVertex)));
    ASSERT_EQ(D3D_OK, device->GetRenderTargetData(target, copy));
    for (uint32_t y = 2; y < static_cast<uint32_t>(kTarget); y += 5)
      for (uint32_t x = 2; x < static_cast<uint32_t>(kTarget); x += 5)
        ASSERT_EQ(MipLevelColour(c.level), copy->GetPixel(x, y)) << x << ", " << y;
  }
  device->EndScene();
  device->SetTexture(0, nullptr);
  device->SetVertexDeclaration(nullptr);
  declaration->Release();
  copy->Release();
  target->Release();
  texture->Release();
}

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
