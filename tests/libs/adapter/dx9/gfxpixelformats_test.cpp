// Textures of every format the engine uses, a cube map, a 1:1 copy, a
// halving copy, occlusion counts, instancing and a device reset, drawn
// through Gfx on the GL backend; expected colours from the texels given.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "libs/adapter/halffloat.h"
#include "libs/adapter/mutabletexturebuffer.h"
#include "tests/libs/adapter/dx9/gfxpixelkit.h"
#include "texcompress/texconvert.h"

namespace {

const int kTexels = 8;  // an 8 x 8 texture: each texel is 8 x 8 pixels of the target

// Widens a value of the given bit count to 0-255 with rounding: 16 in 5 bits is 16 * 255 / 31 =
// 131.6, so 132.
uint8_t Unorm(int bits, int value) { return static_cast<uint8_t>(std::lround(value * 255.0 / ((1 << bits) - 1))); }
// Each part is made unsigned before the shift, since 255 << 24 does not fit a signed int. Nothing
// is masked, so every argument must lie in 0-255 or it spills into its neighbour.
uint32_t Argb(int a, int r, int g, int b) {
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
         static_cast<uint32_t>(b);
}
// Clamps before scaling, so the rounded result always fits a byte; 0.5 gives 127.5 and rounds up
// to 128.
uint8_t UnitByte(float v) { return static_cast<uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255)); }

// One byte pattern per texel, the same for every format.
uint8_t Pattern(int x, int y, int channel) { return static_cast<uint8_t>((x * 37 + y * 71 + channel * 53 + 11) & 0xFF); }

// Writes texel (x, y) of an uncompressed format and returns what sampling
// it gives, as the A8R8G8B8 target stores it.
typedef uint32_t (*TexelWriter)(uint8_t* texel, int x, int y);

// Byte 0 is blue and byte 3 alpha, the little-endian layout of a 32-bit ARGB word, so the bytes go
// to Argb in reverse.
uint32_t WriteArgb(uint8_t* t, int x, int y) {
  for (int c = 0; c < 4; ++c) t[c] = Pattern(x, y, c);  // B, G, R, A
  return Argb(t[3], t[2], t[1], t[0]);
}
// The fourth byte still gets its pattern value, but this format samples as opaque, so the expected
// alpha is forced to 255.
uint32_t WriteXrgb(uint8_t* t, int x, int y) { return WriteArgb(t, x, y) | 0xFF000000u; }
// An alpha-only format samples with black colour channels.
uint32_t WriteA8(uint8_t* t, int x, int y) { return Argb(t[0] = Pattern(x, y, 0), 0, 0, 0); }
// Luminance is repeated in red, green and blue, with alpha reading as one.
uint32_t WriteL8(uint8_t* t, int x, int y) {
  t[0] = Pattern(x, y, 0);
  return Argb(255, t[0], t[0], t[0]);
}
// Luminance sits in the low byte and alpha in the high one.
uint32_t WriteA8L8(uint8_t* t, int x, int y) {
  t[0] = Pattern(x, y, 0), t[1] = Pattern(x, y, 1);
  return Argb(t[1], t[0], t[0], t[0]);
}
// Keeps the low bits of the pattern as channel values. Texel (0, 0) has patterns 11, 64 and 117,
// so r = 11, g = 0 and b = 21; the word is 0x5815 and the expected colour is 90, 0, 173.
uint32_t WriteR5G6B5(uint8_t* t, int x, int y) {
  const int r = Pattern(x, y, 0) & 31, g = Pattern(x, y, 1) & 63, b = Pattern(x, y, 2) & 31;
  const uint16_t v = static_cast<uint16_t>(r << 11 | g << 5 | b);
  memcpy(t, &v, 2);
  return Argb(255, Unorm(5, r), Unorm(6, g), Unorm(5, b));
}
// The single alpha bit can only give 0 or 255.
uint32_t WriteA1R5G5B5(uint8_t* t, int x, int y) {
  const int a = Pattern(x, y, 3) & 1, r = Pattern(x, y, 0) & 31, g = Pattern(x, y, 1) & 31, b = Pattern(x, y, 2) & 31;
  const uint16_t v = static_cast<uint16_t>(a << 15 | r << 10 | g << 5 | b);
  memcpy(t, &v, 2);
  return Argb(a ? 255 : 0, Unorm(5, r), Unorm(5, g), Unorm(5, b));
}
// Four bits widen by a factor of exactly 17, as 255 / 15 = 17, so these expected values need no
// rounding.
uint32_t WriteA4R4G4B4(uint8_t* t, int x, int y) {
  const int a = Pattern(x, y, 3) & 15, r = Pattern(x, y, 0) & 15, g = Pattern(x, y, 1) & 15, b = Pattern(x, y, 2) & 15;
  const uint16_t v = static_cast<uint16_t>(a << 12 | r << 8 | g << 4 | b);
  memcpy(t, &v, 2);
  return Argb(Unorm(4, a), Unorm(4, r), Unorm(4, g), Unorm(4, b));
}
// Dividing by 256 keeps the value below one and exact in both a float and a half, so the stored
// texel adds no rounding error of its own.
float PatternUnit(int x, int y, int c) { return Pattern(x, y, c) / 256.0f; }
// Direct3D 9 reads the channels that this format lacks as one, hence 255 in green, blue and alpha.
uint32_t WriteR32F(uint8_t* t, int x, int y) {
  const float r = PatternUnit(x, y, 0);
  memcpy(t, &r, 4);
  return Argb(255, UnitByte(r), 255, 255);
}
// Red is in the first half and green in the second; the missing blue and alpha read as one.
uint32_t WriteG16R16F(uint8_t* t, int x, int y) {
  const float r = PatternUnit(x, y, 0), g = PatternUnit(x, y, 1);
  FloatToHalf(reinterpret_cast<uint16_t*>(t), r);
  FloatToHalf(reinterpret_cast<uint16_t*>(t + 2), g);
  return Argb(255, UnitByte(r), UnitByte(g), 255);
}
// The halves run red, green, blue, alpha, so v[0] is red, whereas byte 0 of WriteArgb is blue. The
// assignment inside the call keeps each value for the expected colour.
uint32_t WriteHalf4(uint8_t* t, int x, int y) {
  float v[4];
  for (int c = 0; c < 4; ++c) FloatToHalf(reinterpret_cast<uint16_t*>(t + 2 * c), v[c] = PatternUnit(x, y, c));
  return Argb(UnitByte(v[3]), UnitByte(v[0]), UnitByte(v[1]), UnitByte(v[2]));
}
uint32_t WriteFloat4(uint8_t* t, int x, int y) {
  float v[4];
  for (int c = 0; c < 4; ++c) v[c] = PatternUnit(x, y, c);
  memcpy(t, v, 16);
  return Argb(UnitByte(v[3]), UnitByte(v[0]), UnitByte(v[1]), UnitByte(v[2]));
}

struct UncompressedCase {
  const char* name;
  D3DFORMAT format;
  // Size of one texel, used to step along a row; write must fill exactly this many bytes.
  int bytes;
  TexelWriter write;
};

class GfxFormats : public GfxPixelTest {
protected:
  // Draws the texture over the whole target with point sampling; returns
  // the sampled colour of texel (x, y) of an 8 x 8 texture.
  void DrawTexture(IDirect3DBaseTexture9* texture, bool linear = false) {
    // No vertex shader is given, so Begin selects fixed-function vertex processing and only the
    // pixel shader samples the texture.
    Begin(nullptr, Shader(SHADER_PIXEL, "SampleTexturePS"));
    GfxRenderState& state = gfx->GetPendingState();
    state.samplers[0].state = (linear ? 1u : 0u);  // clamped, no mip filtering
    gfx->MarkDirty();
    gfx->ApplyStates(false);
    // The texture is a bare device object that the pending state knows nothing of, so it is bound
    // on the device directly, after the pending states have been applied.
    Device()->SetTexture(0, texture);
    // Direct3D 9 has pixel centres at whole coordinates, so shifting the rectangle by half a pixel
    // makes it cover the target exactly and keeps texels aligned with their cells.
    DrawRect(-0.5f, -0.5f, kSize - 0.5f, kSize - 0.5f, 0.5f, 0);
    // Unbinding drops the device's reference, so the caller's Release can free the texture.
    Device()->SetTexture(0, nullptr);
  }
  // Reads the middle pixel of the texel's cell, away from the edges where neighbours meet: texel
  // (1, 0) is read at pixel (12, 4).
  uint32_t Texel(int x, int y) const {
    const int cell = kSize / kTexels;
    return Pixel(x * cell + cell / 2, y * cell + cell / 2);
  }
};

TEST_F(GfxFormats, UncompressedTexturesSampleAsTheirTexels) {
  const UncompressedCase cases[] = {
      {"A8R8G8B8", D3DFMT_A8R8G8B8, 4, WriteArgb},       {"X8R8G8B8", D3DFMT_X8R8G8B8, 4, WriteXrgb},
      {"A8", D3DFMT_A8, 1, WriteA8},                     {"L8", D3DFMT_L8, 1, WriteL8},
      {"A8L8", D3DFMT_A8L8, 2, WriteA8L8},               {"R5G6B5", D3DFMT_R5G6B5, 2, WriteR5G6B5},
      {"A1R5G5B5", D3DFMT_A1R5G5B5, 2, WriteA1R5G5B5},   {"A4R4G4B4", D3DFMT_A4R4G4B4, 2, WriteA4R4G4B4},
      {"R32F", D3DFMT_R32F, 4, WriteR32F},               {"G16R16F", D3DFMT_G16R16F, 4, WriteG16R16F},
      {"A16B16G16R16F", D3DFMT_A16B16G16R16F, 8, WriteHalf4}, {"A32B32G32R32F", D3DFMT_A32B32G32R32F, 16, WriteFloat4},
  };
  for (const UncompressedCase& c : cases) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3D_OK, Device()->CreateTexture(kTexels, kTexels, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr))
        << c.name;
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, texture->LockRect(0, &locked, nullptr, 0));
    uint32_t expected[kTexels][kTexels];
    // Rows are stepped by Pitch, which may be larger than the texels of one row take up.
    for (int y = 0; y < kTexels; ++y)
      for (int x = 0; x < kTexels; ++x)
        expected[y][x] = c.write(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * c.bytes, x, y);
    texture->UnlockRect(0);
    DrawTexture(texture);
    for (int y = 0; y < kTexels; ++y)
      for (int x = 0; x < kTexels; ++x)
        EXPECT_TRUE(PixelTestNear(expected[y][x], Texel(x, y), 1)) << c.name << " texel " << x << "," << y;
    texture->Release();
  }
}

// Block formats: texels of an image packed by texcompress; expected colours
// from texcompress's decoder.
struct BlockCase {
  const char* name;
  D3DFORMAT format;
  // The same format as the field above, in texcompress's numbering; the two must agree, or the
  // texture's blocks would be packed in a layout the device does not expect.
  int texFormat;
  uint32_t channels;  // which of blue, green, red, alpha (bits 0-3) to compare
};

TEST_F(GfxFormats, BlockTexturesSampleAsTexcompressDecodesThem) {
  const BlockCase cases[] = {
      {"DXT1", D3DFMT_DXT1, TEXFMT_DXT1, 0xF}, {"DXT3", D3DFMT_DXT3, TEXFMT_DXT3, 0xF},
      {"DXT5", D3DFMT_DXT5, TEXFMT_DXT5, 0xF}, {"ATI1", D3DFMT_ATI1, TEXFMT_ATI1, 0xF},
      // ATI2 holds two channels; texcompress rebuilds blue, the shaders do that themselves.
      {"ATI2", D3DFMT_ATI2, TEXFMT_ATI2, 0x6},
  };
  // One source image, four bytes a texel in blue, green, red, alpha order, is packed into every
  // format.
  std::vector<uint8_t> image(kTexels * kTexels * 4);
  for (int y = 0; y < kTexels; ++y)
    for (int x = 0; x < kTexels; ++x)
      for (int c = 0; c < 4; ++c) image[(y * kTexels + x) * 4 + c] = Pattern(x, y, c);
  for (const BlockCase& c : cases) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3D_OK, Device()->CreateTexture(kTexels, kTexels, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr))
        << c.name;
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, texture->LockRect(0, &locked, nullptr, 0));
    // The pitch of a block format spans a row of 4 x 4 blocks, so 8 texel rows are only 8 / 4 = 2
    // such rows.
    const uint32_t blockBytes = static_cast<uint32_t>(locked.Pitch) * (kTexels / 4);
    TextureDesc from = {kTextureDescSize, kTexels, kTexels, kTexels * 4, TEXFMT_ARGB8,
                        static_cast<uint32_t>(image.size()), image.data()};
    // Describes the locked texture memory itself, so the conversion packs the blocks straight into
    // the texture.
    TextureDesc blocks = {kTextureDescSize, kTexels, kTexels, 0, c.texFormat, blockBytes, locked.pBits};
    ASSERT_EQ(CONVERT_OK, ConvertTexture(&from, &blocks, nullptr, nullptr, 0, 0)) << c.name;
    std::vector<uint8_t> decoded(image.size());
    TextureDesc back = {kTextureDescSize, kTexels, kTexels, kTexels * 4, TEXFMT_ARGB8,
                        static_cast<uint32_t>(decoded.size()), decoded.data()};
    // Decodes from the same locked memory, so this has to come before UnlockRect, after which
    // pBits may no longer be used.
    ASSERT_EQ(CONVERT_OK, ConvertTexture(&blocks, &back, nullptr, nullptr, 0, 0)) << c.name;
    texture->UnlockRect(0);
    DrawTexture(texture);
    for (int y = 0; y < kTexels; ++y)
      for (int x = 0; x < kTexels; ++x) {
        // Block compression loses detail, so the drawn colour is compared with the decoded blocks
        // and not with the source image.
        const uint8_t* d = &decoded[(y * kTexels + x) * 4];
        const uint32_t drawn = Texel(x, y);
        for (int channel = 0; channel < 4; ++channel) {
          if (!(c.channels & (1u << channel))) continue;
          EXPECT_NEAR(d[channel], PixelTestChannel(drawn, channel), 2) << c.name << " " << x << "," << y << " " << channel;
        }
      }
    texture->Release();
  }
}

// Faces +X, -X, +Y, -Y, +Z, -Z of 2 x 2 texels; a direction picks a face by
// its largest component and the texel by the other two, as Direct3D has it.
TEST_F(GfxFormats, CubeMapLookupFindsTheFaceAndTexelOfADirection) {
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(D3D_OK, Device()->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr));
  // Gives each of the 24 texels its own colour: red names the face, green the column and blue the
  // row. Face 5, s 1, t 0 is (220, 150, 50), so a mismatch shows which part of the lookup went
  // wrong.
  auto colour = [](int face, int s, int t) { return Argb(255, face * 40 + 20, s * 100 + 50, t * 100 + 50); };
  for (int face = 0; face < 6; ++face) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, 0));
    for (int t = 0; t < 2; ++t)
      for (int s = 0; s < 2; ++s) {
        const uint32_t c = colour(face, s, t);
        memcpy(static_cast<uint8_t*>(locked.pBits) + t * locked.Pitch + s * 4, &c, 4);
      }
    cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
  }
  ShaderBuffer* sample = Shader(SHADER_PIXEL, "SampleCubePS");
  for (int face = 0; face < 6; ++face)
    for (int t = 0; t < 2; ++t)
      for (int s = 0; s < 2; ++s) {
        // sc and tc at the texel's centre, then the direction whose face
        // table gives them back.
        const float sc = s == 0 ? -0.5f : 0.5f, tc = t == 0 ? -0.5f : 0.5f;
        float d[4] = {0, 0, 0, 0};
        // The face's own axis gets 1 and the others 0.5 in size, so the face choice is never a
        // tie. For face 0 with s = t = 0 the direction is (1, 0.5, 0.5); dividing by the largest
        // part and mapping -0.5 to (-0.5 + 1) / 2 = 0.25 lands on the centre of the first of two
        // texels.
        switch (face) {
          case 0: d[0] = 1, d[2] = -sc, d[1] = -tc; break;
          case 1: d[0] = -1, d[2] = sc, d[1] = -tc; break;
          case 2: d[1] = 1, d[0] = sc, d[2] = tc; break;
          case 3: d[1] = -1, d[0] = sc, d[2] = -tc; break;
          case 4: d[2] = 1, d[0] = sc, d[1] = -tc; break;
          default: d[2] = -1, d[0] = -sc, d[1] = -tc; break;
        }
        Begin(nullptr, sample);
        gfx->GetPendingState().samplers[0].state = 0;
        gfx->MarkDirty();
        // The direction is a shader constant, so the whole rectangle samples a single texel and
        // any pixel well inside it will do for the check.
        gfx->SetPixelShaderConstant(0, d);
        gfx->ApplyStates(false);
        Device()->SetTexture(0, cube);
        DrawRect(0, 0, 8, 8, 0.5f, 0);
        Device()->SetTexture(0, nullptr);
        EXPECT_EQ(colour(face, s, t), Pixel(4, 4)) << "face " << face << " texel " << s << "," << t;
      }
  cube->Release();
}

// A quad from (-0.5, -0.5) to (63.5, 63.5) puts every pixel centre on a
// texel centre: point sampling copies the texture exactly; linear sampling
// within two steps, the rasterizer's sub-pixel step (1/256 of a pixel, see
// the backend's viewport) weighing in a neighbour that little.
TEST_F(GfxFormats, FullTargetQuadCopiesATextureTexelForPixel) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(D3D_OK, Device()->CreateTexture(kSize, kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
  D3DLOCKED_RECT locked;
  ASSERT_EQ(D3D_OK, texture->LockRect(0, &locked, nullptr, 0));
  uint32_t seed = 12345;
  std::vector<uint32_t> texels(kSize * kSize);
  // A generator with a fixed seed gives the same texels in each run. Unsigned arithmetic wraps by
  // definition, and neighbouring texels differ enough that a copy shifted by one pixel would not
  // pass.
  for (uint32_t& texel : texels) texel = seed = seed * 1664525u + 1013904223u;
  for (int y = 0; y < kSize; ++y) memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &texels[y * kSize], kSize * 4);
  texture->UnlockRect(0);
  for (bool linear : {false, true}) {
    DrawTexture(texture, linear);
    // Mismatches are counted, so a bad copy reports one number and not up to 4096 separate
    // failures.
    int mismatches = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (!PixelTestNear(texels[y * kSize + x], Pixel(x, y), linear ? 2 : 0)) ++mismatches;
    EXPECT_EQ(0, mismatches) << (linear ? "linear" : "point");
  }
  texture->Release();
}

TEST_F(GfxFormats, OcclusionQueryCountsTheSamplesInFrontOfTheOccluder) {
  // Has to precede Begin, which puts the depth surface into the pending state.
  UseDepthStencil();
  Begin(nullptr, nullptr);
  const float black[4] = {0, 0, 0, 1};
  gfx->Clear(black, 7);
  gfx->GetPendingState().SetDepthMode(0);
  // The occluder covers the left half at depth 0.2 and is drawn before the query begins, so its
  // own samples are not counted.
  DrawRect(0, 0, 32, 64, 0.2f, 0xFFFFFFFFu);
  GfxQuery* query = gfx->CreateQuery(1);
  query->Begin();
  DrawRect(0, 0, 64, 64, 0.5f, 0xFFFF0000u);
  query->End();
  uint32_t samples = 0;
  ASSERT_TRUE(query->GetResult(&samples, true));
  // Of the 64 x 64 quad at depth 0.5 only the right 32 columns pass. The tolerance of 64 is one
  // column of pixels, for the shared edge at x = 32.
  EXPECT_NEAR(32 * 64, static_cast<int>(samples), 64) << "half of the quad is hidden";
  gfx->DestroyQuery(query);
}

TEST_F(GfxFormats, InstancedDrawRepeatsTheQuadPerInstance) {
  // Vertex format 4: the corner on stream 0 (texcoord 3), the instance's
  // offset (position) and colour on stream 1; 56-byte records in both.
  VertexBuffer* geometry = gfx->CreateVertexBuffer(0, 4, 4, 0);
  VertexBuffer* instances = gfx->CreateVertexBuffer(0, 4, 3, 0);
  IndexBuffer* indices = gfx->CreateIndexBuffer(0, 6, GFX_TRIANGLE_LIST, 0);
  ASSERT_TRUE(geometry->Create() && instances->Create() && indices->Create());
  uint8_t* corners = static_cast<uint8_t*>(geometry->Lock(1, 0, 4));
  // Corners in clip units, where the target is 2 wide: 0.25 is 8 pixels, and negative y goes down
  // the screen.
  const float quad[4][3] = {{0, 0, 0.5f}, {0.25f, 0, 0.5f}, {0, -0.25f, 0.5f}, {0.25f, -0.25f, 0.5f}};
  for (int i = 0; i < 4; ++i) memcpy(corners + 56 * i, quad[i], 12);
  geometry->Unlock();
  uint8_t* each = static_cast<uint8_t*>(instances->Lock(1, 0, 3));
  const uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
  for (int i = 0; i < 3; ++i) {
    // Instances start at x -0.75, -0.25 and 0.25, which leaves a gap as wide as a quad between
    // them.
    const float offset[3] = {-0.75f + 0.5f * static_cast<float>(i), 0.5f, 0};
    memcpy(each + 56 * i, offset, 12);
    memcpy(each + 56 * i + 24, &colours[i], 4);
  }
  instances->Unlock();
  uint16_t* list = static_cast<uint16_t*>(indices->Lock(1, 0, 6));
  // Two triangles sharing the edge between corners 1 and 2.
  const uint16_t triangles[6] = {0, 1, 2, 2, 1, 3};
  memcpy(list, triangles, sizeof(triangles));
  indices->Unlock();
  Begin(Shader(SHADER_VERTEX, "InstancesVS"), Shader(SHADER_PIXEL, "VertexColourPS"));
  const float black[4] = {0, 0, 0, 1};
  gfx->Clear(black, 1);
  // The instance stream is passed before the geometry, followed by the instance count and the
  // number of vertices in the quad.
  gfx->DrawInstanced(instances, geometry, indices, 3, 4);
  // Instance i covers clip x -0.75 + 0.5 i .. + 0.25, y 0.5 .. 0.25: pixels
  // 8 + 16 i .. 16 + 16 i across, 16 .. 24 down.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(colours[i], Pixel(12 + 16 * i, 20)) << i;
  // The x a fourth instance would have at its centre: 12 + 16 * 3 = 60.
  EXPECT_EQ(0xFF000000u, Pixel(60, 20)) << "no fourth instance";
  EXPECT_EQ(0xFF000000u, Pixel(20, 20)) << "between the instances";
  delete geometry;
  delete instances;
  delete indices;
}

TEST_F(GfxFormats, DeviceResetKeepsAManagedTexturesPixels) {
  Image* picture = new Image(kTexels, kTexels, 32);
  for (int y = 0; y < kTexels; ++y)
    for (int x = 0; x < kTexels; ++x) picture->SetPixel(x, y, 255, Pattern(x, y, 0), Pattern(x, y, 1), Pattern(x, y, 2));
  MutableTextureBuffer image(picture);
  const TextureDescriptor descriptor = {0, false, 0, TEXDIM_2D};
  TextureBuffer* texture = gfx->CreateTextureFromImage(0, image, descriptor);
  // Here the texture is bound through the pending state, unlike in DrawTexture, because it belongs
  // to gfx. Each call runs Begin again, so the second draw sets up everything afresh after the
  // reset.
  auto draw = [&]() {
    Begin(nullptr, Shader(SHADER_PIXEL, "SampleTexturePS"));
    gfx->GetPendingState().samplers[0] = {0, texture};
    gfx->MarkDirty();
    DrawRect(-0.5f, -0.5f, kSize - 0.5f, kSize - 0.5f, 0.5f, 0);
  };
  draw();
  std::vector<uint32_t> before;
  for (int y = 0; y < kTexels; ++y)
    for (int x = 0; x < kTexels; ++x) before.push_back(Pixel(8 * x + 4, 8 * y + 4));
  // Ties the first picture to the source texels at (3, 5); otherwise two equally wrong pictures
  // would compare as equal.
  EXPECT_EQ(Argb(255, Pattern(3, 5, 0), Pattern(3, 5, 1), Pattern(3, 5, 2)), before[5 * kTexels + 3]);
  // SetUp left a scene open. It is closed around the reset and opened again afterwards, so that
  // the second draw is inside a scene and the EndScene in TearDown has its match.
  gfx->GetDevice()->EndScene();
  gfx->SetWindowSize(320, 180);  // releases the default-pool objects, resets, restores
  ASSERT_FALSE(gfx->AreDeviceObjectsReleased());
  ASSERT_EQ(D3D_OK, gfx->GetDevice()->BeginScene());
  draw();
  for (int y = 0; y < kTexels; ++y)
    for (int x = 0; x < kTexels; ++x) EXPECT_EQ(before[y * kTexels + x], Pixel(8 * x + 4, 8 * y + 4)) << x << "," << y;
  // Deleted here, while gfx still exists; TearDown deletes gfx.
  delete texture;
}

// The main render target, twice the back buffer's size, is shown halved:
// with linear filtering each shown pixel is the mean of its 2 x 2 source.
TEST(GfxStretchTest, EndSceneHalvesTheFrameByAveraging) {
  D3D9ResetVirtualAdapter();
  // A 128 x 72 frame shown in a 64 x 64 window keeps its shape, so the back buffer is 64 wide and
  // 64 * 72 / 128 = 36 high.
  GfxDx9* gfx = static_cast<GfxDx9*>(CreateGfx(128, 72, 64, 64, 0));
  if (!gfx->GetDevice()->HasRenderer()) {
    // The skip macro returns at once, so gfx has to be deleted before it.
    delete gfx;
    GTEST_SKIP() << "no GL context";
  }
  ASSERT_EQ(64, gfx->GetBackBufferWidth());
  ASSERT_EQ(36, gfx->GetBackBufferHeight());
  IDirect3DSurface9* frame = static_cast<SurfaceBufferDx9*>(gfx->GetMainRenderTarget())->GetDeviceSurface();
  ASSERT_EQ(128u, frame->GetWidth());
  D3DLOCKED_RECT locked;
  ASSERT_EQ(D3D_OK, frame->LockRect(&locked, nullptr, 0));
  for (int y = 0; y < 72; ++y)
    for (int x = 0; x < 128; ++x) {
      // Each channel changes at its own rate across and down, so averaging the wrong pixels gives
      // a different colour.
      const uint32_t value = Argb(255, (x * 7 + y * 3) & 0xFF, (x * 13) & 0xFF, (y * 29) & 0xFF);
      memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &value, 4);
    }
  frame->UnlockRect();
  ASSERT_TRUE(gfx->BeginScene());
  // Ending the scene is the step that copies the frame to the back buffer, so the result is read
  // only after it.
  gfx->EndScene();
  IDirect3DSurface9* shown = gfx->GetDevice()->GetBackBufferSurface();
  // The chosen points include the first and last row and column, where a filter reaching past the
  // frame would show.
  for (int y : {0, 7, 20, 35})
    for (int x : {0, 13, 40, 63}) {
      float mean[4] = {0, 0, 0, 0};
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          // Shown pixel (63, 35) takes source columns 126-127 and rows 70-71, the last ones of the
          // frame.
          const uint32_t source = frame->GetPixel(2 * x + dx, 2 * y + dy);
          for (int c = 0; c < 4; ++c) mean[c] += PixelTestChannel(source, c) / 4.0f;
        }
      // Channel 0 is blue and channel 3 alpha, so the means go to Argb in reverse order.
      const uint32_t expected = Argb(static_cast<int>(std::lround(mean[3])), static_cast<int>(std::lround(mean[2])),
                                     static_cast<int>(std::lround(mean[1])), static_cast<int>(std::lround(mean[0])));
      EXPECT_TRUE(PixelTestNear(expected, shown->GetPixel(x, y), 1)) << x << "," << y;
    }
  delete gfx;
}

}  // namespace
