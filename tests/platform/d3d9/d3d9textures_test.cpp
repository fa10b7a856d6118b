/*
 * Checks how the Direct3D 9 layer lays out textures and refuses them, how D3DX compresses a
 * surface into DXT blocks, and how shader compilation runs through a replaceable compiler
 * function. The texture tests create resources on the fixture's device, write through a lock or
 * the virtual adapter's settings, and read the result back through surfaces, return codes or the
 * call recorder. The surface test needs no device and works on surfaces built on the stack. The
 * shader tests install a compiler with D3DXSetShaderCompiler before they compile, since that
 * choice is shared state outside the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/d3d9/d3d9.h"
#include "tests/platform/d3d9/d3d9devicetest.h"
#include "tests/support/tempdir.h"

namespace {

class D3D9TextureTest : public D3D9DeviceTest {};

TEST_F(D3D9TextureTest, EveryFormatHasItsRowPitch) {
  // The pitch is the tight row size, without padding. Ten pixels of A8R8G8B8 take 10 * 4 = 40
  // bytes. The DXT and ATI2 formats store 4x4 blocks, so 10 pixels round up to 3 blocks: 3 * 8 =
  // 24 bytes for DXT1 and 3 * 16 = 48 for the others, and 9 pixels of height make 3 block rows.
  const struct {
    D3DFORMAT format;
    uint32_t width;
    int32_t pitch;
    uint32_t rows;  // storage rows of a 9-pixel-high level
  } cases[] = {
      {D3DFMT_A8R8G8B8, 10, 40, 9},      {D3DFMT_X8R8G8B8, 10, 40, 9}, {D3DFMT_L8, 10, 10, 9},
      {D3DFMT_L16, 10, 20, 9},           {D3DFMT_R32F, 10, 40, 9},     {D3DFMT_A16B16G16R16F, 10, 80, 9},
      {D3DFMT_Q8W8V8U8, 10, 40, 9},      {D3DFMT_D24S8, 10, 40, 9},    {D3DFMT_DXT1, 10, 24, 3},
      {D3DFMT_DXT3, 10, 48, 3},          {D3DFMT_DXT5, 10, 48, 3},     {D3DFMT_ATI2, 10, 48, 3},
  };
  for (const auto& c : cases) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateTexture(c.width, 9, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, texture->LockRect(0, &locked, nullptr, 0));
    EXPECT_EQ(c.pitch, locked.Pitch) << c.format;
    // The last storage row is writable (ASan would catch an overrun).
    memset(static_cast<uint8_t*>(locked.pBits) + (c.rows - 1) * locked.Pitch, 0xAB, static_cast<size_t>(c.pitch));
    texture->UnlockRect(0);
    texture->Release();
  }
  // Starts as a non-null value so that the null check proves the failed call cleared the pointer.
  IDirect3DTexture9* unknown = reinterpret_cast<IDirect3DTexture9*>(1);
  EXPECT_EQ(D3DERR_INVALIDCALL, device->CreateTexture(8, 8, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &unknown, nullptr));
  EXPECT_EQ(nullptr, unknown);
}

TEST_F(D3D9TextureTest, Ati2IsTheFourCcAndCanBeRefused) {
  // The code is the four characters in little-endian order: 0x41 'A', 0x54 'T', 0x49 'I', 0x32
  // '2'.
  EXPECT_EQ(0x32495441u, static_cast<uint32_t>(D3DFMT_ATI2));
  EXPECT_EQ(D3D_OK, d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_ATI2));
  // The same query succeeded just before, so the refusal can come only from this list, which is
  // consulted even though d3d already exists.
  D3D9GetVirtualAdapter().unsupportedFormats.push_back(D3DFMT_ATI2);
  EXPECT_EQ(D3DERR_NOTAVAILABLE,
            d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_ATI2));
}

TEST_F(D3D9TextureTest, CubeFacesAreSeparateChains) {
  IDirect3DCubeTexture9* cube = nullptr;
  // Zero levels asks for the full chain: 8, 4, 2 and 1 pixels make four levels, so level 4 below
  // is the first one out of range.
  ASSERT_EQ(D3D_OK, device->CreateCubeTexture(8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr));
  EXPECT_EQ(4u, cube->GetLevelCount());
  for (uint32_t face = 0; face < 6; ++face) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 1, &locked, nullptr, 0));
    // Each face gets its own value, and reading starts only after the last face is written. If
    // faces shared storage, they would read back the last value, 0x105.
    static_cast<uint32_t*>(locked.pBits)[0] = 0x100 + face;
    cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 1);
  }
  for (uint32_t face = 0; face < 6; ++face) {
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(D3D_OK, cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 1, &surface));
    EXPECT_EQ(4u, surface->GetWidth());
    EXPECT_EQ(0x100 + face, surface->GetPixel(0, 0));
    surface->Release();
  }
  IDirect3DSurface9* none = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 4, &none));
  cube->PreLoad();
  // One PreLoad on the cube counts as one recorded call, not one for each face.
  EXPECT_EQ(1, D3D9Recorder::Get().Count(D3D9_PRELOAD));
  cube->Release();
}

TEST_F(D3D9TextureTest, OutOfVideoMemoryOnDemand) {
  // The arguments below are valid, so the forced result alone makes both creation calls fail.
  D3D9GetVirtualAdapter().textureCreateResult = D3DERR_OUTOFVIDEOMEMORY;
  IDirect3DTexture9* texture = nullptr;
  IDirect3DCubeTexture9* cube = nullptr;
  EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &texture, nullptr));
  EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, device->CreateCubeTexture(4, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &cube, nullptr));
  EXPECT_EQ(nullptr, texture);
  EXPECT_EQ(nullptr, cube);
}

// Decodes the colour endpoints of a DXT colour block's first texel roughly:
// enough to tell that the block holds the source colour.
uint32_t Rgb565To888(uint16_t c) {
  // Scales each channel to 0..255 with truncation. 0xF800 has r = 31, g = 0 and b = 0, which gives
  // 0xFF0000.
  const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  return (r * 255 / 31) << 16 | (g * 255 / 63) << 8 | (b * 255 / 31);
}

TEST_F(D3D9TextureTest, LoadSurfaceCompressesToDxt1AndDxt5) {
  // Six pixels is not a multiple of four, so the compressed surfaces hold 2x2 blocks and the right
  // and bottom ones are only partly covered by the source. They must still come out pure red.
  IDirect3DSurface9 source(nullptr, 6, 6, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED, true);
  const RECT all = {0, 0, 6, 6};
  source.FillRect(all, 0x80FF0000u);  // half-transparent red
  IDirect3DSurface9 dxt1(nullptr, 6, 6, D3DFMT_DXT1, 0, D3DPOOL_MANAGED, true);
  IDirect3DSurface9 dxt5(nullptr, 6, 6, D3DFMT_DXT5, 0, D3DPOOL_MANAGED, true);
  ASSERT_EQ(D3D_OK, D3DXLoadSurfaceFromSurface(&dxt1, nullptr, nullptr, &source, nullptr, nullptr, D3DX_DEFAULT, 0));
  ASSERT_EQ(D3D_OK, D3DXLoadSurfaceFromSurface(&dxt5, nullptr, nullptr, &source, nullptr, nullptr, D3DX_DEFAULT, 0));
  for (int block = 0; block < 4; ++block) {
    uint16_t c0;
    // Blocks run row by row and the pitch spans one row of blocks, so block 3 of the DXT1 surface
    // lies at pitch + 8.
    memcpy(&c0, dxt1.GetBits() + (block / 2) * dxt1.GetPitch() + (block % 2) * 8, 2);
    EXPECT_EQ(0xFF0000u, Rgb565To888(c0)) << block;
    const uint8_t* b5 = dxt5.GetBits() + (block / 2) * dxt5.GetPitch() + (block % 2) * 16;
    // A DXT5 block opens with 8 bytes of alpha whose first byte is an endpoint; the colour
    // endpoints follow at offset 8.
    EXPECT_NEAR(0x80, b5[0], 1) << "alpha endpoint of block " << block;
    memcpy(&c0, b5 + 8, 2);
    EXPECT_EQ(0xFF0000u, Rgb565To888(c0)) << block;
  }
  // A destination of another size is refused here instead of being scaled.
  IDirect3DSurface9 smaller(nullptr, 4, 4, D3DFMT_DXT1, 0, D3DPOOL_MANAGED, true);
  EXPECT_EQ(D3DERR_INVALIDCALL,
            D3DXLoadSurfaceFromSurface(&smaller, nullptr, nullptr, &source, nullptr, nullptr, D3DX_DEFAULT, 0));
  // The size matches this time, so the refusal is due to the L8 format.
  IDirect3DSurface9 l8(nullptr, 6, 6, D3DFMT_L8, 0, D3DPOOL_MANAGED, true);
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXLoadSurfaceFromSurface(&l8, nullptr, nullptr, &source, nullptr, nullptr, D3DX_DEFAULT, 0));
}

TEST_F(D3D9TextureTest, TextKeepingCompilerKeepsTheSourceAndTheRequest) {
  ScopedTempDir dir;
  // The previous compiler is kept and put back at the end, because the setting outlives this test.
  const D3DXShaderCompiler previous = D3DXSetShaderCompiler(D3DXTextKeepingShaderCompiler);
  const std::string path = dir.Path() + "/Test.sha";
  FILE* file = fopen(path.c_str(), "wb");
  fputs("float4 main() : COLOR { return 1; }", file);
  fclose(file);
  // A null name ends the table. A null definition is allowed and shows up in the kept text as
  // "SKIN=".
  const D3DXMACRO macros[] = {{"SKIN", nullptr}, {"QUALITY", "2"}, {nullptr, nullptr}};
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* messages = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCompileShaderFromFileA(path.c_str(), macros, nullptr, "main", "ps_3_0", 0x1008, &code,
                                               &messages, nullptr));
  EXPECT_EQ(nullptr, messages);
  ASSERT_NE(nullptr, code);
  const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
  // The output has the frame of real shader code, the ps_3_0 version token first and the end token
  // last, so the device can take it while the text travels inside.
  EXPECT_EQ(0xFFFF0300u, tokens[0]);
  EXPECT_EQ(0x0000FFFFu, tokens[code->GetBufferSize() / 4 - 1]);
  EXPECT_EQ("profile ps_3_0\nentry main\nflags 0x1008\nmacro SKIN=\nmacro QUALITY=2\nsource\n"
            "float4 main() : COLOR { return 1; }",
            D3DXGetShaderText(tokens));
  IDirect3DPixelShader9* shader = nullptr;
  ASSERT_EQ(D3D_OK, device->CreatePixelShader(tokens, code->GetBufferSize(), &shader));
  EXPECT_EQ(code->GetBufferSize() / 4, shader->GetCode().size()) << "comment words are not taken for the end";
  shader->Release();
  code->Release();

  // code still holds the pointer released above, so the null check below shows that a failed
  // compile clears it.
  ASSERT_EQ(D3DERR_INVALIDCALL, D3DXCompileShaderFromFileA((dir.Path() + "/None.sha").c_str(), nullptr, nullptr,
                                                           "main", "vs_3_0", 0, &code, &messages, nullptr));
  EXPECT_EQ(nullptr, code);
  ASSERT_NE(nullptr, messages);
  // The string is built from the buffer's size, so equality also means that the size counts no
  // terminating zero.
  EXPECT_EQ(dir.Path() + "/None.sha: error X3501: cannot open source file",
            std::string(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize()));
  messages->Release();
  D3DXSetShaderCompiler(previous);
}

// A compiler that fails without touching code. Returning false turns into D3DERR_INVALIDCALL, and
// the text it leaves in messages reaches the caller's buffer.
bool Refuse(const D3DXShaderRequest& request, std::vector<DWORD>* code, std::string* messages) {
  (void)code;
  *messages = std::string("refused ") + request.entry;
  return false;
}

TEST_F(D3D9TextureTest, PluggedCompilerDecides) {
  D3DXSetShaderCompiler(Refuse);
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* messages = nullptr;
  // The message checked below is the compiler's own and not one about opening the path, so the
  // plugged function gets the request first.
  EXPECT_EQ(D3DERR_INVALIDCALL,
            D3DXCompileShaderFromFileA("/nowhere", nullptr, nullptr, "main", "vs_3_0", 0, &code, &messages, nullptr));
  ASSERT_NE(nullptr, messages);
  EXPECT_EQ("refused main", std::string(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize()));
  messages->Release();
}

}  // namespace
