/*
 * Turns images into DXT and ATI compressed blocks and back, one 4x4 tile at a time. Compress and
 * Decompress walk the tiles and hand each to the codec's EncodeTileAt or DecodeTileAt. An encoder
 * reads a float tile, rearranges channels if its format needs it, and builds the block from colour
 * and alpha halves; a decoder reverses this and writes the tile to the destination. Blocks pass
 * between the loops and the tile methods through a small local array. Weights and switches are
 * codec members, so they are set before compressing.
 */
#include "texcompress/texcodec.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

// Atomic, so it can be changed while other threads probe the processor.
std::atomic<bool> g_sse2ProbeAbsent{false};

// A failed read yields an all-zero tile, so the encoders never work on uninitialised floats.
void ReadFloatPixels(TexBuffer& source, uint32_t x, uint32_t y, float* tile) {
  if (!source.ReadPixelTile(x, y, tile)) memset(tile, 0, 64 * sizeof(float));
}

}  // namespace

// The test override wins over the processor's own answer; it can only hide SSE2, never claim it.
bool TexProcessorHasSse2() {
  if (g_sse2ProbeAbsent.load()) return false;
  return __builtin_cpu_supports("sse2") != 0;
}

// A codec takes the probe result when constructed, so an existing codec keeps its setting until
// UseSSE2 is set again.
void SetTexSse2ProbeAbsentForTest(bool absent) { g_sse2ProbeAbsent.store(absent); }

// ---------------------------------------------------------------------------
// TexCodec, TexBlockCodec

bool TexCodec::SetParamFloat(const char*, float) { return false; }
// The base codec has no parameters: it refuses every name and leaves output arguments untouched.
bool TexCodec::SetParamInt(const char*, int) { return false; }
bool TexCodec::GetParamFloat(const char*, float*) { return false; }
bool TexCodec::GetParamInt(const char*, int*) { return false; }

// Uses 8 bits per pixel, so a 4x4 block takes 16 bytes. The pitch argument is ignored because the
// block buffer derives its own. Returns null if either the object or its storage cannot be
// allocated; otherwise the caller owns the buffer.
TexBuffer* TexBlockCodec::CreateBuffer(uint32_t width, uint32_t height, uint32_t, uint8_t* data) {
  TexBuffer* buffer = new (std::nothrow) TexBlockBuffer(width, height, 4, 4, 8, data);
  if (buffer && !buffer->HasStorage()) {
    delete buffer;
    return nullptr;
  }
  return buffer;
}

// ---------------------------------------------------------------------------
// TexDxtCodec: parameters

TexDxtCodec::TexDxtCodec(int kind)
    : TexBlockCodec(kind),
      m_weights{0.3086f, 0.6094f, 0.0820f},
      m_optimise(true),
      m_allow6Cluster(false),
      m_useAdaptiveWeighting(false),
      m_useSse2(TexProcessorHasSse2()) {}

// The R/G/B and X/Y/Z names share the same three slots, so setting WeightX also changes WeightR.
// Names are case-sensitive; null or unknown names give null.
float* TexDxtCodec::FindWeight(const char* name) {
  if (!name) return nullptr;
  if (!strcmp(name, "WeightR") || !strcmp(name, "WeightX")) return &m_weights[0];
  if (!strcmp(name, "WeightG") || !strcmp(name, "WeightY")) return &m_weights[1];
  if (!strcmp(name, "WeightB") || !strcmp(name, "WeightZ")) return &m_weights[2];
  return nullptr;
}

// Returns the member's address rather than its value, so that one lookup serves both getter and
// setter, and SetParamInt can recognise UseSSE2 by comparing pointers.
bool* TexDxtCodec::FindSwitch(const char* name) {
  if (!name) return nullptr;
  if (!strcmp(name, "Optimise")) return &m_optimise;
  if (!strcmp(name, "Allow6Cluster")) return &m_allow6Cluster;
  if (!strcmp(name, "UseAdaptiveWeighting")) return &m_useAdaptiveWeighting;
  if (!strcmp(name, "UseSSE2")) return &m_useSse2;
  return nullptr;
}

bool TexDxtCodec::SetParamFloat(const char* name, float value) {
  float* weight = FindWeight(name);
  if (!weight) return false;
  *weight = value;
  return true;
}

bool TexDxtCodec::GetParamFloat(const char* name, float* out) {
  float* weight = FindWeight(name);
  if (!weight || !out) return false;
  *out = *weight;
  return true;
}

// Asking for SSE2 on a processor without it still returns true but stores false; read the switch
// back with GetParamInt to learn what took effect.
bool TexDxtCodec::SetParamInt(const char* name, int value) {
  bool* flag = FindSwitch(name);
  if (!flag) return false;
  // The SSE2 evaluation cannot be forced on a processor without SSE2.
  if (flag == &m_useSse2 && value != 0) {
    *flag = TexProcessorHasSse2();
  } else {
    *flag = value != 0;
  }
  return true;
}

bool TexDxtCodec::GetParamInt(const char* name, int* out) {
  bool* flag = FindSwitch(name);
  if (!flag || !out) return false;
  *out = *flag ? 1 : 0;
  return true;
}

// ---------------------------------------------------------------------------
// TexDxtCodec: tile loops

int TexDxtCodec::Compress(TexBuffer& source, TexBuffer& destination, ConvertProgressFunc progress, uint32_t user1,
                          uint32_t user2) {
  if (source.GetWidth() != destination.GetWidth() || source.GetHeight() != destination.GetHeight()) {
    return TEXCODEC_SIZE_MISMATCH;
  }
  // Rounds up so a partial tile counts: width 5 gives (5 + 3) / 4 = 2 tiles. The sum is done in 64
  // bits because adding 3 to a width near the 32-bit limit would wrap to a tiny count.
  const uint64_t tilesAcross = (static_cast<uint64_t>(source.GetWidth()) + 3) / 4;
  const uint64_t tilesDown = (static_cast<uint64_t>(source.GetHeight()) + 3) / 4;
  const uint64_t tiles = tilesAcross * tilesDown;
  // Declared as words because WriteRawBlock takes 32-bit words; the four hold a 16-byte block, and
  // 8-byte formats use the first two.
  uint32_t block[4];
  for (uint64_t row = 0; row < tilesDown; ++row) {
    const uint32_t y = static_cast<uint32_t>(row * 4);
    for (uint64_t column = 0; column < tilesAcross; ++column) {
      const uint32_t x = static_cast<uint32_t>(column * 4);
      EncodeTileAt(source, x, y, reinterpret_cast<uint8_t*>(block));
      destination.WriteRawBlock(x, y, block, BlockBytes() / 4);
    }
    if (progress) {
      // Counts only the rows before the current one, so an image of 4 tile rows reports 0, 25, 50
      // and 75.
      const float percent = static_cast<float>(100.0 * static_cast<double>(row * tilesAcross) / tiles);
      // A nonzero return stops the run between rows; the rows already written, including this one,
      // stay in the destination.
      if (progress(percent, user1, user2)) return TEXCODEC_STOPPED;
    }
  }
  return TEXCODEC_DONE;
}

int TexDxtCodec::Decompress(TexBuffer& source, TexBuffer& destination) {
  if (source.GetWidth() != destination.GetWidth() || source.GetHeight() != destination.GetHeight()) {
    return TEXCODEC_SIZE_MISMATCH;
  }
  uint32_t block[4];
  // The counters are 64-bit so that stepping by 4 past a size near the 32-bit limit ends the loop
  // instead of wrapping to 0.
  for (uint64_t y = 0; y < source.GetHeight(); y += 4) {
    for (uint64_t x = 0; x < source.GetWidth(); x += 4) {
      // A block that cannot be read leaves its destination tile as it was, and decoding goes on.
      if (!source.ReadRawBlock(static_cast<uint32_t>(x), static_cast<uint32_t>(y), block, BlockBytes() / 4)) continue;
      DecodeTileAt(reinterpret_cast<const uint8_t*>(block), destination, static_cast<uint32_t>(x),
                   static_cast<uint32_t>(y));
    }
  }
  return TEXCODEC_DONE;
}

// ---------------------------------------------------------------------------
// TexDxtCodec: block assembly

int TexDxtCodec::EncodeColourTile(const float* tile, uint8_t* out, bool allow3Colours) {
  return EncodeColourBlock(tile, out, allow3Colours);
}

int TexDxtCodec::EncodeDxt5Tile(const float* tile, uint8_t* out) { return EncodeDxt5Block(tile, out); }

int TexDxtCodec::EncodeChannelTile(const float* values, uint8_t* out) { return EncodeAlphaBlock(values, out); }

// Packs 16 four-bit levels into 8 bytes, pixel 0 in the lowest bits. Alpha 0.5 becomes byte 128,
// then floor(128 / 17 + 0.5) = level 8, which decodes to 136 / 255, about 0.533.
int TexDxtCodec::EncodeExplicitAlpha(const float* values, uint8_t* out) {
  uint64_t bits = 0;
  for (int pixel = 0; pixel < 16; ++pixel) {
    // Clamped first: an alpha above 1.0 stores level 15, not a wrapped 0.
    const int a8 = static_cast<int>(Clamp01(values[pixel]) * 255.0f + 0.5f) & 0xFF;
    const int level = static_cast<int>(std::floor(a8 / 17.0f + 0.5f));
    bits |= static_cast<uint64_t>(level > 15 ? 15 : level) << (4 * pixel);
  }
  // Stored by shifting, lowest byte first, so the layout does not depend on the machine's byte
  // order.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
  return 0;
}

void TexDxtCodec::DecodeExplicitAlpha(const uint8_t* block, float* out) {
  for (int pixel = 0; pixel < 16; ++pixel) {
    // Even pixels sit in the low half of a byte and odd pixels in the high half, matching
    // EncodeExplicitAlpha.
    const int level = (block[pixel / 2] >> (4 * (pixel & 1))) & 15;
    out[pixel] = level * 17 * kInv255;
  }
}

// The alpha half fills bytes 0 to 7 and the colour half bytes 8 to 15. Three-colour mode is
// refused because DXT3 and DXT5 colour blocks are always decoded with four colours.
int TexDxtCodec::EncodeDxt5Block(const float* tile, uint8_t* out) {
  float alpha[16];
  for (int i = 0; i < 16; ++i) alpha[i] = tile[i * 4 + 3];
  EncodeAlphaBlock(alpha, out);
  EncodeColourBlock(tile, out + 8, false);
  return 0;
}

int TexDxtCodec::EncodeDxt3Block(const float* tile, uint8_t* out) {
  float alpha[16];
  for (int i = 0; i < 16; ++i) alpha[i] = tile[i * 4 + 3];
  EncodeExplicitAlpha(alpha, out);
  EncodeColourBlock(tile, out + 8, false);
  return 0;
}

// Colour must be decoded first: it fills the whole tile, and the real alpha then replaces element
// 3 of each pixel.
void TexDxtCodec::DecodeDxt5Block(const uint8_t* block, float* tile) {
  DecodeColourBlock(block + 8, tile);
  float alpha[16];
  DecodeAlphaBlock(block, alpha);
  for (int i = 0; i < 16; ++i) tile[i * 4 + 3] = alpha[i];
}

void TexDxtCodec::DecodeDxt3Block(const uint8_t* block, float* tile) {
  DecodeColourBlock(block + 8, tile);
  float alpha[16];
  DecodeExplicitAlpha(block, alpha);
  for (int i = 0; i < 16; ++i) tile[i * 4 + 3] = alpha[i];
}

// ---------------------------------------------------------------------------
// DXT1, DXT3, DXT5

TexBuffer* TexDxt1Codec::CreateBuffer(uint32_t width, uint32_t height, uint32_t, uint8_t* data) {
  // At 4 bits per pixel a 4x4 block takes 8 bytes: a colour half with no separate alpha half.
  TexBuffer* buffer = new (std::nothrow) TexBlockBuffer(width, height, 4, 4, 4, data);
  if (buffer && !buffer->HasStorage()) {
    delete buffer;
    return nullptr;
  }
  return buffer;
}

void TexDxt1Codec::EncodeTileAt(TexBuffer& source, uint32_t x, uint32_t y, uint8_t* block) {
  float tile[64];
  ReadFloatPixels(source, x, y, tile);
  // Only DXT1 allows the three-colour mode here, since its block format can signal it by the order
  // of the two endpoint colours.
  EncodeColourTile(tile, block, true);
}

void TexDxt1Codec::DecodeTileAt(const uint8_t* block, TexBuffer& destination, uint32_t x, uint32_t y) {
  float tile[64];
  DecodeColourBlock(block, tile);
  destination.WritePixelTile(x, y, tile);
}

void TexDxt3Codec::EncodeTileAt(TexBuffer& source, uint32_t x, uint32_t y, uint8_t* block) {
  float tile[64];
  ReadFloatPixels(source, x, y, tile);
  EncodeDxt3Block(tile, block);
}

void TexDxt3Codec::DecodeTileAt(const uint8_t* block, TexBuffer& destination, uint32_t x, uint32_t y) {
  float tile[64];
  DecodeDxt3Block(block, tile);
  destination.WritePixelTile(x, y, tile);
}

void TexDxt5Codec::EncodeTileAt(TexBuffer& source, uint32_t x, uint32_t y, uint8_t* block) {
  float tile[64];
  ReadFloatPixels(source, x, y, tile);
  EncodeDxt5Tile(tile, block);
}

void TexDxt5Codec::DecodeTileAt(const uint8_t* block, TexBuffer& destination, uint32_t x, uint32_t y) {
  float tile[64];
  DecodeDxt5Block(block, tile);
  destination.WritePixelTile(x, y, tile);
}

// ---------------------------------------------------------------------------
// Rearranged DXT5

namespace {

// Negative markers cannot collide with the element indices 0 to 3.
const int kCleared = -1;
const int kOne = -2;

// Per kind 5..10: the source element stored in R, G, B, A, then the stored
// element each decoded R, G, B, A takes.
const int kSwizzleStore[6][4] = {
    {kCleared, 1, 2, 0},         // xGBR
    {0, kCleared, 2, 1},         // RxBG
    {0, 2, kCleared, 1},         // RBxG
    {kCleared, 0, 2, 1},         // xRBG
    {0, 1, kCleared, 2},         // RGxB
    {kCleared, 1, kCleared, 0},  // xGxR
};
// Each row undoes the same row of kSwizzleStore: kind 5 stores red in A, so decoding takes R from
// element 3. No row stores the source alpha, so decoding fills in 0 or 1; kind 10 also loses blue.
const int kSwizzleDecode[6][4] = {
    {3, 1, 2, kCleared},  // (A, G, B, 0)
    {0, 3, 2, kCleared},  // (R, A, B, 0)
    {0, 3, 1, kOne},      // (R, A, G, 1)
    {1, 3, 2, kCleared},  // (G, A, B, 0)
    {0, 1, 3, kCleared},  // (R, G, A, 0)
    {3, 1, kCleared, kOne},  // (A, G, 0, 1)
};

float Pick(const float* pixel, int element) {
  if (element == kCleared) return 0.0f;
  if (element == kOne) return 1.0f;
  return pixel[element];
}

// The input and output must be different arrays. In place, kind 5 would clear R before A had
// picked up the red value from it.
void Rearrange(const float* in, const int* map, float* out) {
  for (int pixel = 0; pixel < 16; ++pixel) {
    for (int element = 0; element < 4; ++element) out[pixel * 4 + element] = Pick(in + pixel * 4, map[element]);
  }
}

// Kinds outside 5 to 10 use row 0, which keeps the table index in range.
int SwizzleRow(int kind) { return (kind >= 5 && kind <= 10) ? kind - 5 : 0; }

}  // namespace

TexSwizzleDxt5Codec::TexSwizzleDxt5Codec(int kind)
    : TexDxtCodec(kind), m_store(kSwizzleStore[SwizzleRow(kind)]), m_decode(kSwizzleDecode[SwizzleRow(kind)]) {}

void TexSwizzleDxt5Codec::ReadSwizzledTile(TexBuffer& source, uint32_t x, uint32_t y, float* tile) {
  float pixels[64];
  ReadFloatPixels(source, x, y, pixels);
  Rearrange(pixels, m_store, tile);
}

void TexSwizzleDxt5Codec::WriteSwizzledTile(TexBuffer& destination, uint32_t x, uint32_t y, const float* tile) {
  float pixels[64];
  Rearrange(tile, m_decode, pixels);
  destination.WritePixelTile(x, y, pixels);
}

void TexSwizzleDxt5Codec::EncodeTileAt(TexBuffer& source, uint32_t x, uint32_t y, uint8_t* block) {
  float tile[64];
  ReadSwizzledTile(source, x, y, tile);
  EncodeDxt5Tile(tile, block);
}

void TexSwizzleDxt5Codec::DecodeTileAt(const uint8_t* block, TexBuffer& destination, uint32_t x, uint32_t y) {
  float tile[64];
  DecodeDxt5Block(block, tile);
  WriteSwizzledTile(destination, x, y, tile);
}

// ---------------------------------------------------------------------------
// One- and two-channel codecs

TexBuffer* TexAti1Codec::CreateBuffer(uint32_t width, uint32_t height, uint32_t, uint8_t* data) {
  TexBuffer* buffer = new (std::nothrow) TexBlockBuffer(width, height, 4, 4, 4, data);
  if (buffer && !buffer->HasStorage()) {
    delete buffer;
    return nullptr;
  }
  return buffer;
}

// The array starts at zero, so a failed read encodes a block of zeros.
void TexAti1Codec::EncodeTileAt(TexBuffer& source, uint32_t x, uint32_t y, uint8_t* block) {
  float red[16] = {};
  source.ReadChannelTile(TEXCHANNEL_RED, x, y, red);
  EncodeChannelTile(red, block);
}

// The single stored channel is copied to all four, alpha included, so a red value of 0.4 decodes
// to about 0.4 in every channel.
void TexAti1Codec::DecodeTileAt(const uint8_t* block, TexBuffer& destination, uint32_t x, uint32_t y) {
  float values[16];
  DecodeAlphaBlock(block, values);
  for (TexChannel channel : {TEXCHANNEL_RED, TEXCHANNEL_GREEN, TEXCHANNEL_BLUE, TEXCHANNEL_ALPHA}) {
    destination.WriteChannelTile(channel, x, y, values);
  }
}

// Maps x and y from 0..1 to -1..1, solves for the z that gives a unit-length vector, and maps it
// back. For x = 0.8, y = 0.5 the offsets are 0.6 and 0, z is 0.8 and the result 0.9. The squared
// length is capped at 1 because compression can push a pair past unit length, and the square root
// of a negative number would be NaN; such pairs give 0.5.
float TexAti2Codec::RebuildZ(float x, float y) {
  const float dx = 2.0f * x - 1.0f;
  const float dy = 2.0f * y - 1.0f;
  const float lengthSquared = dx * dx + dy * dy;
  return (std::sqrt(1.0f - (lengthSquared < 1.0f ? lengthSquared : 1.0f)) + 1.0f) * 0.5f;
}

void TexAti2Codec::RebuildZTile(const float* x, const float* y, float* out) {
  for (int i = 0; i < 16; ++i) out[i] = RebuildZ(x[i], y[i]);
}

void TexAti2Codec::EncodeTileAt(TexBuffer& source, uint32_t x, uint32_t y, uint8_t* block) {
  float red[16] = {};
  float green[16] = {};
  source.ReadChannelTile(TEXCHANNEL_RED, x, y, red);
  source.ReadChannelTile(TEXCHANNEL_GREEN, x, y, green);
  // Kind 12 places the green half first, other kinds the red half; DecodeTileAt must use the same
  // test or the two channels swap.
  const bool greenFirst = GetKind() == 12;
  EncodeChannelTile(red, block + (greenFirst ? 8 : 0));
  EncodeChannelTile(green, block + (greenFirst ? 0 : 8));
}

// Only red and green are stored, so blue is rebuilt from them and alpha is written as 0.
void TexAti2Codec::DecodeTileAt(const uint8_t* block, TexBuffer& destination, uint32_t x, uint32_t y) {
  const bool greenFirst = GetKind() == 12;
  float red[16];
  float green[16];
  float blue[16];
  const float alpha[16] = {};
  DecodeAlphaBlock(block + (greenFirst ? 8 : 0), red);
  DecodeAlphaBlock(block + (greenFirst ? 0 : 8), green);
  RebuildZTile(red, green, blue);
  destination.WriteChannelTile(TEXCHANNEL_RED, x, y, red);
  destination.WriteChannelTile(TEXCHANNEL_GREEN, x, y, green);
  destination.WriteChannelTile(TEXCHANNEL_BLUE, x, y, blue);
  destination.WriteChannelTile(TEXCHANNEL_ALPHA, x, y, alpha);
}

// Red travels in the alpha half and green in the colour half, so the two do not share endpoints.
// Red and blue of the tile are zeroed, leaving green as the only varying colour channel.
void TexDxt5NormalCodec::EncodeTileAt(TexBuffer& source, uint32_t x, uint32_t y, uint8_t* block) {
  float pixels[64];
  ReadFloatPixels(source, x, y, pixels);
  float tile[64];
  for (int pixel = 0; pixel < 16; ++pixel) {
    tile[pixel * 4 + 0] = 0.0f;
    tile[pixel * 4 + 1] = pixels[pixel * 4 + 1];
    tile[pixel * 4 + 2] = 0.0f;
    tile[pixel * 4 + 3] = pixels[pixel * 4 + 0];
  }
  EncodeDxt5Tile(tile, block);
}

void TexDxt5NormalCodec::DecodeTileAt(const uint8_t* block, TexBuffer& destination, uint32_t x, uint32_t y) {
  float tile[64];
  DecodeDxt5Block(block, tile);
  for (int pixel = 0; pixel < 16; ++pixel) {
    float* p = tile + pixel * 4;
    // Red is taken from element 3 before that element is overwritten with opaque alpha.
    const float red = p[3];
    const float green = p[1];
    p[0] = red;
    // RebuildZ treats its two arguments alike, so passing green before red does not change the
    // result.
    p[2] = RebuildZ(green, red);
    p[3] = 1.0f;
  }
  destination.WritePixelTile(x, y, tile);
}
