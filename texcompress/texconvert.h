#pragma once
// The texture compressor's entry: converts one image between the sixteen
// formats below. Every call creates and destroys its own codec and buffers;
// nothing is kept between calls, so calls on different destinations may run
// on several threads at once.
#include <cstdint>

#include "texcompress/texbuffer.h"
#include "texcompress/texcodec.h"

enum TexFormat {
  TEXFMT_ARGB8 = 0,      // 32-bit pixel, bytes B, G, R, A
  TEXFMT_ARGB16 = 1,     // four 16-bit channels, R, G, B, A in memory
  TEXFMT_RGBA32F = 2,    // four floats, R, G, B, A
  TEXFMT_DXT1 = 3,
  TEXFMT_DXT3 = 4,
  TEXFMT_DXT5 = 5,
  TEXFMT_DXT5_xGBR = 6,  // the tuple names the source channel stored in R, G, B, A; x is cleared
  TEXFMT_DXT5_RxBG = 7,
  TEXFMT_DXT5_RBxG = 8,
  TEXFMT_DXT5_xRBG = 9,
  TEXFMT_DXT5_RGxB = 10,
  TEXFMT_DXT5_xGxR = 11,
  TEXFMT_ATI1 = 12,      // red in one single-channel block
  TEXFMT_ATI2 = 13,      // green block, then red block
  TEXFMT_BC5 = 14,       // red block, then green block
  TEXFMT_DXT5_NM = 15,   // DXT5 of (0, G, 0, R); decoding rebuilds blue
};

enum ConvertResult {
  CONVERT_OK = 0,
  CONVERT_ABORTED = 1,
  CONVERT_BAD_SOURCE = 2,
  CONVERT_BAD_DESTINATION = 3,
  CONVERT_BAD_SOURCE_FORMAT = 4,
  CONVERT_BAD_DESTINATION_FORMAT = 5,
  CONVERT_SIZE_MISMATCH = 6,
  CONVERT_CODEC_FAILED = 7,
  CONVERT_FAILED = 8,
};

// Texture descriptor. size must be sizeof(TextureDesc) (32 on this 64-bit
// build: the data pointer is 8 bytes). pitch 0 means tightly packed; block
// formats ignore it.
struct TextureDesc {
  uint32_t size;
  uint32_t width;
  uint32_t height;
  uint32_t pitch;
  int32_t format;
  uint32_t dataSize;
  void* data;
};
static_assert(sizeof(TextureDesc) == 32, "TextureDesc is 32 bytes on 64-bit builds");

// Options: size must be 40. Weights above 0 are passed to the codec; the
// adaptive-weighting switch always is. Neither changes the encoders' output.
struct ConvertOptions {
  uint32_t size;
  double weightR;
  double weightG;
  double weightB;
  int32_t useAdaptiveWeighting;
};
static_assert(sizeof(ConvertOptions) == 40, "ConvertOptions is 40 bytes");

const uint32_t kTextureDescSize = sizeof(TextureDesc);
const uint32_t kConvertOptionsSize = sizeof(ConvertOptions);

// Returns a ConvertResult. The source data is only read; the destination
// data is written in place; neither descriptor changes.
int ConvertTexture(const TextureDesc* source, const TextureDesc* destination, const ConvertOptions* options,
                   ConvertProgressFunc progress, uint32_t user1, uint32_t user2);

// A new codec of kinds 2..14, null for any other kind or out of memory.
TexCodec* CreateTexCodec(int kind);
// A new buffer: 1 TexBuffer8, 2 TexBuffer16, 3 TexBufferFloat, 4/5/6 block
// buffers of 8-, 16- and 32-byte 4x4 blocks; null otherwise or out of memory.
TexBuffer* CreateTexBuffer(int kind, uint32_t width, uint32_t height, uint32_t pitch, uint8_t* data);

// Codec kind serving a format (1 uncompressed, 0 unsupported).
int TexFormatCodecKind(int format);
// Bytes a descriptor of this format and size needs; 0 for an unsupported format.
uint64_t TexFormatDataSize(int format, uint32_t width, uint32_t height, uint32_t pitch);

// Test seam: the codec factory ConvertTexture uses; null restores
// CreateTexCodec. Returns the factory that was in place.
typedef TexCodec* (*TexCodecFactory)(int kind);
TexCodecFactory SetTexCodecFactoryForTest(TexCodecFactory factory);
