// Block-compressed texels decoded for a software renderer: the decoder
// against blocks whose texels follow from their end points by the S3TC and
// RGTC rules, and a DXT5 and an ATI2 texture drawn on llvmpipe, which keeps
// them decoded.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9blocktexels.h"
#include "platform/d3d9/d3d9glapi.h"
#include "tests/platform/d3d9/d3d9devicetest.h"

namespace {

struct Rgba {
  int r, g, b, a;
};

// A 5:6:5 colour and its 8-bit channels (top bits repeated).
struct Colour565 {
  uint16_t bits;
  int r, g, b;
};
Colour565 Make565(int r5, int g6, int b5) {
  return {static_cast<uint16_t>(r5 << 11 | g6 << 5 | b5), r5 << 3 | r5 >> 2, g6 << 2 | g6 >> 4, b5 << 3 | b5 >> 2};
}

// A colour block: end points and one 2-bit index per texel.
void PutColourBlock(uint8_t* block, Colour565 c0, Colour565 c1, const int indices[16]) {
  block[0] = static_cast<uint8_t>(c0.bits), block[1] = static_cast<uint8_t>(c0.bits >> 8);
  block[2] = static_cast<uint8_t>(c1.bits), block[3] = static_cast<uint8_t>(c1.bits >> 8);
  uint32_t bits = 0;
  for (int t = 0; t < 16; ++t) bits |= static_cast<uint32_t>(indices[t]) << (2 * t);
  for (int k = 0; k < 4; ++k) block[4 + k] = static_cast<uint8_t>(bits >> (8 * k));
}

// An interpolated channel block: end points and one 3-bit index per texel.
void PutChannelBlock(uint8_t* block, int a0, int a1, const int indices[16]) {
  block[0] = static_cast<uint8_t>(a0), block[1] = static_cast<uint8_t>(a1);
  uint64_t bits = 0;
  for (int t = 0; t < 16; ++t) bits |= static_cast<uint64_t>(indices[t]) << (3 * t);
  for (int k = 0; k < 6; ++k) block[2 + k] = static_cast<uint8_t>(bits >> (8 * k));
}

// The value of index `code` between two end points, as the RGTC rules give it.
int ChannelValue(int a0, int a1, int code) {
  if (code == 0) return a0;
  if (code == 1) return a1;
  if (a0 > a1) return ((8 - code) * a0 + (code - 1) * a1) / 7;
  if (code < 6) return ((6 - code) * a0 + (code - 1) * a1) / 5;
  return code == 6 ? 0 : 255;
}

// The colour of index `code`: four colours, or (three-colour DXT1 blocks)
// the end points, their mean and transparent black.
Rgba ColourValue(Colour565 c0, Colour565 c1, int code, bool fourColours) {
  const int e0[3] = {c0.r, c0.g, c0.b}, e1[3] = {c1.r, c1.g, c1.b};
  int v[3];
  for (int k = 0; k < 3; ++k) {
    if (code == 0) v[k] = e0[k];
    else if (code == 1) v[k] = e1[k];
    else if (fourColours) v[k] = code == 2 ? (2 * e0[k] + e1[k]) / 3 : (e0[k] + 2 * e1[k]) / 3;
    else v[k] = code == 2 ? (e0[k] + e1[k]) / 2 : 0;
  }
  return {v[0], v[1], v[2], !fourColours && code == 3 ? 0 : 255};
}

const int kColourIndices[16] = {0, 1, 2, 3, 3, 2, 1, 0, 2, 2, 3, 3, 1, 0, 1, 0};
const int kChannelIndices[16] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};

std::vector<uint8_t> Decode(D3DFORMAT format, const uint8_t* block, uint32_t pitch, uint32_t w, uint32_t h) {
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0xAB);
  EXPECT_TRUE(D3D9DecodeBlocks(format, block, pitch, w, h, rgba.data()));
  return rgba;
}

void ExpectTexel(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t x, uint32_t y, Rgba expected) {
  const uint8_t* t = &rgba[(static_cast<size_t>(y) * w + x) * 4];
  EXPECT_EQ(expected.r, t[0]) << "red of " << x << ", " << y;
  EXPECT_EQ(expected.g, t[1]) << "green of " << x << ", " << y;
  EXPECT_EQ(expected.b, t[2]) << "blue of " << x << ", " << y;
  EXPECT_EQ(expected.a, t[3]) << "alpha of " << x << ", " << y;
}

// DXT1 has four opaque colours when its first end point is above the
// second, else three and transparent black; DXT3 and DXT5 colour blocks
// always have four, whatever the order of the end points.
TEST(D3D9BlockTexelsTest, ColourBlocksTakeTheirModeFromTheFormatAndTheEndPoints) {
  const Colour565 bright = Make565(30, 50, 3), dark = Make565(1, 7, 29);
  struct Case {
    D3DFORMAT format;
    Colour565 c0, c1;
    bool fourColours;
  } cases[] = {
      {D3DFMT_DXT1, bright, dark, true},
      {D3DFMT_DXT1, dark, bright, false},
      {D3DFMT_DXT1, bright, bright, false},
      {D3DFMT_DXT3, dark, bright, true},
      {D3DFMT_DXT5, dark, bright, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << ", first end point " << c.c0.bits);
    uint8_t block[16] = {};
    const bool dxt1 = c.format == D3DFMT_DXT1;
    PutColourBlock(dxt1 ? block : block + 8, c.c0, c.c1, kColourIndices);
    if (c.format == D3DFMT_DXT5) PutChannelBlock(block, 255, 0, kChannelIndices);
    if (c.format == D3DFMT_DXT3) memset(block, 0xFF, 8);
    const std::vector<uint8_t> rgba = Decode(c.format, block, dxt1 ? 8 : 16, 4, 4);
    for (uint32_t t = 0; t < 16; ++t) {
      Rgba expected = ColourValue(c.c0, c.c1, kColourIndices[t], c.fourColours);
      if (c.format == D3DFMT_DXT5) expected.a = ChannelValue(255, 0, kChannelIndices[t]);
      ExpectTexel(rgba, 4, t % 4, t / 4, expected);
    }
  }
}

// Eight steps between end points in falling order; six and the two
// extremes in rising order (or equal end points). ATI1 decodes into red
// alone; ATI2 its first block into red and its second into green.
TEST(D3D9BlockTexelsTest, InterpolatedChannelsFollowTheEndPointOrder) {
  struct Case {
    D3DFORMAT format;
    int a0, a1;
  } cases[] = {
      {D3DFMT_DXT5, 200, 17}, {D3DFMT_DXT5, 17, 200}, {D3DFMT_DXT5, 90, 90},
      {D3DFMT_ATI1, 251, 4},  {D3DFMT_ATI1, 4, 251},  {D3DFMT_ATI2, 130, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << ", end points " << c.a0 << ", " << c.a1);
    uint8_t block[16] = {};
    PutChannelBlock(block, c.a0, c.a1, kChannelIndices);
    // ATI2's second block runs the other way.
    if (c.format == D3DFMT_ATI2) PutChannelBlock(block + 8, c.a1, c.a0, kChannelIndices);
    if (c.format == D3DFMT_DXT5) PutColourBlock(block + 8, Make565(31, 63, 31), Make565(0, 0, 0), kColourIndices);
    const std::vector<uint8_t> rgba = Decode(c.format, block, c.format == D3DFMT_ATI1 ? 8 : 16, 4, 4);
    for (uint32_t t = 0; t < 16; ++t) {
      const int first = ChannelValue(c.a0, c.a1, kChannelIndices[t]);
      Rgba expected;
      if (c.format == D3DFMT_DXT5) {
        expected = ColourValue(Make565(31, 63, 31), Make565(0, 0, 0), kColourIndices[t], true);
        expected.a = first;
      } else {
        const int second = c.format == D3DFMT_ATI2 ? ChannelValue(c.a1, c.a0, kChannelIndices[t]) : 0;
        expected = {first, second, 0, 255};
      }
      ExpectTexel(rgba, 4, t % 4, t / 4, expected);
    }
  }
}

TEST(D3D9BlockTexelsTest, ExplicitAlphaNibblesAreWidenedByRepetition) {
  uint8_t block[16] = {};
  for (int t = 0; t < 16; ++t) block[t / 2] |= static_cast<uint8_t>(t << (4 * (t % 2)));
  PutColourBlock(block + 8, Make565(9, 9, 9), Make565(9, 9, 9), kColourIndices);
  const std::vector<uint8_t> rgba = Decode(D3DFMT_DXT3, block, 16, 4, 4);
  for (uint32_t t = 0; t < 16; ++t) EXPECT_EQ(static_cast<int>(t * 17), rgba[t * 4 + 3]) << "texel " << t;
}

// Levels smaller than a block, and a level of 6 x 5 over 2 x 2 blocks a
// pitch apart that is wider than the blocks: each texel from its own block
// at its own place in it; nothing is written outside the level.
TEST(D3D9BlockTexelsTest, PartialBlocksAndPaddedRowsLandWhereTheirTexelsBelong) {
  const uint32_t kPitch = 40;  // two 16-byte blocks and padding
  std::vector<uint8_t> blocks(kPitch * 2, 0);
  int a0[4];
  for (int b = 0; b < 4; ++b) {
    a0[b] = 60 * b + 10;
    int indices[16] = {};
    PutChannelBlock(&blocks[(b / 2) * kPitch + (b % 2) * 16], a0[b], 0, indices);
    PutChannelBlock(&blocks[(b / 2) * kPitch + (b % 2) * 16 + 8], 255 - a0[b], 0, indices);
  }
  struct Size {
    uint32_t w, h;
  } sizes[] = {{6, 5}, {2, 2}, {1, 1}, {4, 1}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.w << " x " << size.h);
    std::vector<uint8_t> rgba(static_cast<size_t>(size.w) * size.h * 4 + 4, 0xAB);
    ASSERT_TRUE(D3D9DecodeBlocks(D3DFMT_ATI2, blocks.data(), kPitch, size.w, size.h, rgba.data()));
    for (uint32_t y = 0; y < size.h; ++y)
      for (uint32_t x = 0; x < size.w; ++x) {
        const int b = static_cast<int>((y / 4) * 2 + x / 4);
        ExpectTexel(rgba, size.w, x, y, {a0[b], 255 - a0[b], 0, 255});
      }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(0xAB, rgba[rgba.size() - 4 + k]) << "past the level";
  }
}

TEST(D3D9BlockTexelsTest, UnknownFormatsAndShortPitchesAreRefused) {
  uint8_t block[32] = {};
  uint8_t rgba[8 * 4 * 4] = {};
  EXPECT_FALSE(D3D9DecodeBlocks(D3DFMT_A8R8G8B8, block, 16, 4, 4, rgba));
  EXPECT_FALSE(D3D9IsDecodableBlockFormat(D3DFMT_A8R8G8B8));
  EXPECT_FALSE(D3D9DecodeBlocks(D3DFMT_DXT5, block, 31, 8, 4, rgba)) << "two blocks a row need 32 bytes";
  EXPECT_TRUE(D3D9DecodeBlocks(D3DFMT_DXT5, block, 32, 8, 4, rgba));
  for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5, D3DFMT_ATI1, D3DFMT_ATI2})
    EXPECT_TRUE(D3D9IsDecodableBlockFormat(format)) << format;
}

class D3D9BlockTexelsDrawTest : public D3D9DeviceTest {
protected:
  D3D9BlockTexelsDrawTest() : D3D9DeviceTest(8, 8) {}
};

struct TexturedVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};

// An 8 x 8 texture of 2 x 2 blocks drawn texel for texel with point
// sampling onto an 8 x 8 target: every pixel is the texel the rules give,
// after the format's swizzle (ATI2 reads its first block as green). A
// locked and changed level is drawn changed.
TEST_F(D3D9BlockTexelsDrawTest, CompressedTexturesDrawTheirDecodedTexels) {
  if (!device->HasRenderer()) GTEST_SKIP() << "no GL context: the device records only";
  const D3D9GLContext* context = D3D9GLContext::ForThisThread();
  ASSERT_NE(nullptr, context);
  // A GPU decodes with rounding of its own.
  if (!context->IsSoftwareRenderer()) GTEST_SKIP() << "not a software renderer";
  const int kSize = 8;
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                               nullptr));
  ASSERT_EQ(D3D_OK, device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr));
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
                                        {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END_ELEMENT};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateVertexDeclaration(elements, &declaration));
  ASSERT_EQ(D3D_OK, device->SetRenderTarget(0, target));
  ASSERT_EQ(D3D_OK, device->SetVertexDeclaration(declaration));
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  const float e = kSize - 0.5f;
  const TexturedVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
                                  {e, -0.5f, 0.5f, 1.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
                                  {-0.5f, e, 0.5f, 1.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
                                  {e, e, 0.5f, 1.0f, 0xFFFFFFFFu, 1.0f, 1.0f}};
  for (D3DFORMAT format : {D3DFMT_DXT5, D3DFMT_ATI2}) {
    SCOPED_TRACE(::testing::Message() << "format " << format);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3D_OK, device->CreateTexture(kSize, kSize, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr));
    for (int pass = 0; pass < 2; ++pass) {
      // Block b: its alpha (DXT5) or red block (ATI2) from a0 down to 0,
      // its colour (DXT5) or green block (ATI2) from its own end points.
      int a0[4];
      Colour565 c0[4];
      D3DLOCKED_RECT locked;
      ASSERT_EQ(D3D_OK, texture->LockRect(0, &locked, nullptr, 0));
      for (int b = 0; b < 4; ++b) {
        a0[b] = 40 * b + 60 + 50 * pass;
        c0[b] = Make565(8 * b + 3 - 2 * pass, 60 - 9 * b, 5 * b + pass);
        uint8_t* block = static_cast<uint8_t*>(locked.pBits) + (b / 2) * locked.Pitch + (b % 2) * 16;
        PutChannelBlock(block, a0[b], 0, kChannelIndices);
        if (format == D3DFMT_DXT5)
          PutColourBlock(block + 8, c0[b], Make565(0, 0, 0), kColourIndices);
        else
          PutChannelBlock(block + 8, 0, c0[b].r, kChannelIndices);
      }
      ASSERT_EQ(D3D_OK, texture->UnlockRect(0));
      ASSERT_EQ(D3D_OK, device->SetTexture(0, texture));
      ASSERT_EQ(D3D_OK, device->BeginScene());
      ASSERT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456u, 1.0f, 0));
      ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedVertex)));
      device->EndScene();
      ASSERT_EQ(D3D_OK, device->GetRenderTargetData(target, copy));
      for (uint32_t y = 0; y < static_cast<uint32_t>(kSize); ++y)
        for (uint32_t x = 0; x < static_cast<uint32_t>(kSize); ++x) {
          const int b = static_cast<int>((y / 4) * 2 + x / 4), t = static_cast<int>((y % 4) * 4 + x % 4);
          const int first = ChannelValue(a0[b], 0, kChannelIndices[t]);
          Rgba expected;
          if (format == D3DFMT_DXT5) {
            expected = ColourValue(c0[b], Make565(0, 0, 0), kColourIndices[t], true);
            expected.a = first;
          } else {
            expected = {ChannelValue(0, c0[b].r, kChannelIndices[t]), first, 255, 255};
          }
          const uint32_t pixel = copy->GetPixel(x, y);
          ASSERT_EQ(static_cast<uint32_t>(expected.a << 24 | expected.r << 16 | expected.g << 8 | expected.b), pixel)
              << "pass " << pass << ", pixel " << x << ", " << y;
        }
    }
    device->SetTexture(0, nullptr);
    texture->Release();
  }
  device->SetVertexDeclaration(nullptr);
  declaration->Release();
  copy->Release();
  target->Release();
}

}  // namespace
