// Encoding quality: seeded smooth, noisy and hard-edged 64x64 images stay
// above a PSNR bound per format with both evaluations, and an encoder that
// takes the tile's minimum and maximum as endpoints does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "texcompress/texconvert.h"

namespace {

// Measures how much of an image survives block compression. MakeImage builds a repeatable picture
// from a seed, Encode compresses it with a chosen UseSSE2 setting, Decode turns the blocks back
// into floats, and Psnr compares the two over the channels a mask selects. The first test holds
// each format to its row of kBounds; the second sends a simple min/max DXT1 encoder down the same
// path and expects it to miss the DXT1 row, which shows that the bounds can tell a good endpoint
// search from a poor one.
const uint32_t kSize = 64;

// The values index kImageNames and FormatBound::bound, and the tests loop from SMOOTH to EDGED, so
// a new kind needs an entry in each.
enum ImageKind { SMOOTH, NOISY, EDGED };
const char* const kImageNames[] = {"smooth", "noisy", "edged"};

// R, G, B, A floats.
std::vector<float> MakeImage(ImageKind kind, unsigned seed) {
  // One generator feeds the phases, then the rectangles, then the noise. Adding or reordering a
  // draw changes the images, and the bounds would have to be measured again.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> pixels(kSize * kSize * 4);
  float phase[4][3];
  for (auto& p : phase) {
    for (float& v : p) v = unit(random) * 6.28f;
  }
  struct Rect {
    uint32_t x0, y0, x1, y1;
    float colour[4];
  };
  std::vector<Rect> rects;
  for (int i = 0; i < 24; ++i) {
    Rect r;
    r.x0 = random() % kSize;
    r.y0 = random() % kSize;
    // Sides are 3..32 pixels long and may pass the image edge; the pixel loop clips them. A
    // rectangle with x0 = 60 paints at most columns 60..63.
    r.x1 = r.x0 + 3 + random() % 30;
    r.y1 = r.y0 + 3 + random() % 30;
    for (float& v : r.colour) v = unit(random);
    rects.push_back(r);
  }
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      float* p = &pixels[(y * kSize + x) * 4];
      for (int c = 0; c < 4; ++c) {
        // Stays within 0.1..0.9, and each channel has its own frequencies, so the channels do not
        // simply follow one another.
        const float smooth = 0.5f + 0.4f * std::sin(x * 0.07f * (c + 1) + phase[c][0]) *
                                        std::cos(y * 0.05f * (c + 2) + phase[c][1]);
        switch (kind) {
          case SMOOTH: p[c] = smooth; break;
          // Noise adds up to 0.15 either way, so 0.9 could reach 1.05 without the clamp.
          case NOISY: p[c] = std::min(1.0f, std::max(0.0f, smooth + (unit(random) - 0.5f) * 0.3f)); break;
          case EDGED: p[c] = 0.1f; break;
        }
      }
      if (kind == EDGED) {
        for (const Rect& r : rects) {
          // Later rectangles cover earlier ones; the 16 bytes are four floats, alpha included.
          if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) memcpy(p, r.colour, 16);
        }
      }
    }
  }
  return pixels;
}

// Drives the codec directly so that UseSSE2 can be set. The target buffer writes into the memory
// of blocks, which is why the result is still there once buffer and codec are deleted.
std::vector<uint8_t> Encode(const std::vector<float>& pixels, int format, int sse2) {
  std::vector<uint8_t> blocks(static_cast<size_t>(TexFormatDataSize(format, kSize, kSize, 0)));
  TexCodec* codec = CreateTexCodec(TexFormatCodecKind(format));
  codec->SetParamInt("UseSSE2", sse2);
  TexBufferFloat source(kSize, kSize, 0, reinterpret_cast<uint8_t*>(const_cast<float*>(pixels.data())));
  TexBuffer* target = codec->CreateBuffer(kSize, kSize, 0, blocks.data());
  EXPECT_EQ(codec->Compress(source, *target, nullptr, 0, 0), 0);
  delete target;
  delete codec;
  return blocks;
}

std::vector<float> Decode(std::vector<uint8_t> blocks, int format) {
  std::vector<float> pixels(kSize * kSize * 4);
  TextureDesc source = {kTextureDescSize, kSize, kSize, 0, format, static_cast<uint32_t>(blocks.size()),
                        blocks.data()};
  TextureDesc target = {kTextureDescSize, kSize, kSize, 0, TEXFMT_RGBA32F,
                        static_cast<uint32_t>(pixels.size() * 4), pixels.data()};
  EXPECT_EQ(ConvertTexture(&source, &target, nullptr, nullptr, 0, 0), CONVERT_OK);
  return pixels;
}

// PSNR over the channels whose bit is set in mask (1 red, 2 green, 4 blue, 8 alpha), in 8-bit levels.
double Psnr(const std::vector<float>& a, const std::vector<float>& b, int mask) {
  double sum = 0.0;
  int count = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(mask & (1 << (i % 4)))) continue;
    const double d = (a[i] - b[i]) * 255.0;
    sum += d * d;
    ++count;
  }
  const double mse = sum / count;
  // Identical images would divide by zero, so they score 99. An error of one level in each channel
  // gives 48.1 dB; the 32.3 bound allows about 6.2 levels root mean square.
  return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// A format with separately coded alpha has two rows, one for mask 7 and one for mask 8, so that
// neither error hides the other.
struct FormatBound {
  int format;
  int mask;
  double bound[3];  // smooth, noisy, edged
};

// Bounds about half a decibel under what both evaluations reach.
const FormatBound kBounds[] = {
    {TEXFMT_DXT1, 7, {32.3, 23.0, 30.0}},
    {TEXFMT_DXT3, 7, {32.3, 23.0, 30.0}},
    {TEXFMT_DXT3, 8, {33.5, 33.5, 31.4}},
    {TEXFMT_DXT5, 7, {32.3, 23.0, 30.0}},
    {TEXFMT_DXT5, 8, {41.0, 37.0, 50.0}},
    {TEXFMT_ATI1, 1, {49.5, 40.0, 50.8}},
    {TEXFMT_ATI2, 3, {47.0, 39.5, 49.4}},
    {TEXFMT_BC5, 3, {47.0, 39.5, 49.4}},
};

TEST(Quality, ImagesStayAbovePsnrBounds) {
  for (int kind = SMOOTH; kind <= EDGED; ++kind) {
    const std::vector<float> image = MakeImage(static_cast<ImageKind>(kind), 1234 + kind);
    for (const FormatBound& f : kBounds) {
      for (int sse2 = 0; sse2 < 2; ++sse2) {
        const double psnr = Psnr(image, Decode(Encode(image, f.format, sse2), f.format), f.mask);
        EXPECT_GT(psnr, f.bound[kind]) << kImageNames[kind] << " format " << f.format << " sse2 " << sse2;
      }
    }
  }
}

// The shortcut the searches must beat: each channel's minimum and maximum
// over the tile as the two endpoints, nearest palette entry per pixel.
std::vector<uint8_t> EncodeMinMaxDxt1(const std::vector<float>& pixels) {
  std::vector<uint8_t> blocks(kSize * kSize / 2);
  for (uint32_t by = 0; by < kSize / 4; ++by) {
    for (uint32_t bx = 0; bx < kSize / 4; ++bx) {
      int lo[3] = {255, 255, 255};
      int hi[3] = {0, 0, 0};
      for (int i = 0; i < 16; ++i) {
        // Pixel i of tile (bx, by), row by row: for bx = 2, by = 1, i = 6 this is column 10, row
        // 5.
        const float* p = &pixels[((by * 4 + i / 4) * kSize + bx * 4 + i % 4) * 4];
        for (int c = 0; c < 3; ++c) {
          const int v = static_cast<int>(p[c] * 255.0f + 0.5f);
          lo[c] = std::min(lo[c], v);
          hi[c] = std::max(hi[c], v);
        }
      }
      // The maximum goes first, so c0 >= c1, and unequal words select the 4-colour mode.
      const uint16_t c0 = static_cast<uint16_t>((hi[0] >> 3) << 11 | (hi[1] >> 2) << 5 | (hi[2] >> 3));
      const uint16_t c1 = static_cast<uint16_t>((lo[0] >> 3) << 11 | (lo[1] >> 2) << 5 | (lo[2] >> 3));
      uint8_t* block = &blocks[(by * (kSize / 4) + bx) * 8];
      block[0] = static_cast<uint8_t>(c0);
      block[1] = static_cast<uint8_t>(c0 >> 8);
      block[2] = static_cast<uint8_t>(c1);
      block[3] = static_cast<uint8_t>(c1 >> 8);
      TexDxt1Codec codec;
      float palette[64];
      block[4] = 0x00;
      // A probe: decoding these indices makes the codec itself produce the palette, with entry k
      // at pixel 4 + k. The real indices overwrite the probe below.
      block[5] = 0xE4;  // pixels 4..7 take indices 0..3
      codec.DecodeColourBlock(block, palette);
      uint32_t bits = 0;
      for (int i = 0; i < 16; ++i) {
        const float* p = &pixels[((by * 4 + i / 4) * kSize + bx * 4 + i % 4) * 4];
        float best = 1e9f;
        int index = 0;
        for (int k = 0; k < 4; ++k) {
          float d = 0.0f;
          for (int c = 0; c < 3; ++c) d += (p[c] - palette[(4 + k) * 4 + c]) * (p[c] - palette[(4 + k) * 4 + c]);
          // The strict comparison keeps the lowest index on a tie, so a tile with c0 = c1 does not
          // take a later duplicate entry.
          if (d < best) {
            best = d;
            index = k;
          }
        }
        bits |= static_cast<uint32_t>(index) << (2 * i);
      }
      for (int i = 0; i < 4; ++i) block[4 + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
  }
  return blocks;
}

TEST(Quality, MinMaxEndpointsFallBelowTheBounds) {
  for (int kind = SMOOTH; kind <= EDGED; ++kind) {
    const std::vector<float> image = MakeImage(static_cast<ImageKind>(kind), 1234 + kind);
    const double psnr = Psnr(image, Decode(EncodeMinMaxDxt1(image), TEXFMT_DXT1), 7);
    // Relies on the DXT1 colour row staying first in kBounds; the seeds match the test above, so
    // both judge the same images.
    EXPECT_LT(psnr, kBounds[0].bound[kind]) << kImageNames[kind];
  }
}

}  // namespace
