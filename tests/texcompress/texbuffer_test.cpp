/*
 * Exercises the in-memory texture buffers: 4x4 tile access, element conversion between byte, word
 * and float, whole-buffer copies and raw compressed blocks. A typical test wraps a local array in
 * a buffer, runs one tile operation and then checks either the tile or the array itself, because
 * writes land directly in the wrapped memory. The array therefore has to stay alive and unmoved
 * while its buffer is in use. The last test replaces the memory with a recording subclass to see
 * which overload a request ends up in.
 */
#include "texcompress/texbuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "texcompress/texconvert.h"

namespace {

// An 8-bit image whose pixel (x, y) has blue = x, green = y, red = 10x + y, alpha 200.
std::vector<uint32_t> CoordinateImage(uint32_t width, uint32_t height) {
  std::vector<uint32_t> pixels(width * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) pixels[y * width + x] = (200u << 24) | ((10 * x + y) << 16) | (y << 8) | x;
  }
  return pixels;
}

TEST(TexBuffer, EdgeRuleRepeatsColumnsAndRows) {
  struct Case {
    uint32_t width, height, x, y;
    int columns[4], rows[4];
  };
  // Each row pins one way a tile can overhang. With one column left it fills all four slots. With
  // two left the third slot repeats the second and the fourth returns to the first, giving 4, 5,
  // 5, 4 where a plain modulo would give 4, 5, 4, 5. With three left just the fourth slot returns
  // to the first. Rows follow the same rule, so height 3 reads 0, 1, 2, 0.
  const Case cases[] = {
      {5, 3, 4, 0, {4, 4, 4, 4}, {0, 1, 2, 0}},
      {6, 6, 4, 4, {4, 5, 5, 4}, {4, 5, 5, 4}},
      {7, 8, 4, 4, {4, 5, 6, 4}, {4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> pixels = CoordinateImage(c.width, c.height);
    TexBuffer8 buffer(c.width, c.height, 0, reinterpret_cast<uint8_t*>(pixels.data()));
    uint8_t tile[64];
    ASSERT_TRUE(buffer.ReadPixelTile(c.x, c.y, tile));
    for (int row = 0; row < 4; ++row) {
      for (int column = 0; column < 4; ++column) {
        // A byte tile keeps the memory order blue, green, red, alpha, so p[0] holds x and p[1]
        // holds y of the source pixel.
        const uint8_t* p = tile + (row * 4 + column) * 4;
        EXPECT_EQ(p[0], c.columns[column]) << c.width << "x" << c.height << " row " << row << " col " << column;
        EXPECT_EQ(p[1], c.rows[row]) << c.width << "x" << c.height << " row " << row << " col " << column;
      }
    }
    uint8_t blue[16];
    ASSERT_TRUE(buffer.ReadChannelTile(TEXCHANNEL_BLUE, c.x, c.y, blue));
    // Blue depends on x alone, so the expected value repeats every four entries whatever the row.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(blue[i], c.columns[i % 4]);
  }
}

TEST(TexBuffer, ReadsOutsideTheImageFail) {
  std::vector<uint32_t> pixels = CoordinateImage(5, 3);
  TexBuffer8 buffer(5, 3, 0, reinterpret_cast<uint8_t*>(pixels.data()));
  float tile[64];
  EXPECT_FALSE(buffer.ReadPixelTile(8, 0, tile));
  EXPECT_FALSE(buffer.ReadChannelTile(TEXCHANNEL_RED, 0, 4, tile));
  // Column 5 would fall inside the 8-wide area that whole tiles cover, yet it fails: the limit is
  // the image width, not the width rounded up to four.
  EXPECT_FALSE(buffer.WriteChannelTile(TEXCHANNEL_RED, 5, 0, tile));
}

TEST(TexBuffer, ByteChannelsConvertToFloat) {
  uint32_t pixel = (128u << 24) | (255u << 16) | (64u << 8) | 0u;
  // In a 1x1 image all sixteen tile positions refer to this one pixel, so checking element 0 is
  // enough.
  TexBuffer8 buffer(1, 1, 0, reinterpret_cast<uint8_t*>(&pixel));
  float red[16];
  float green[16];
  ASSERT_TRUE(buffer.ReadChannelTile(TEXCHANNEL_RED, 0, 0, red));
  ASSERT_TRUE(buffer.ReadChannelTile(TEXCHANNEL_GREEN, 0, 0, green));
  EXPECT_FLOAT_EQ(red[0], 1.0f);
  EXPECT_FLOAT_EQ(green[0], 64.0f / 255.0f);
  double alpha[16];
  ASSERT_TRUE(buffer.ReadChannelTile(TEXCHANNEL_ALPHA, 0, 0, alpha));
  EXPECT_NEAR(alpha[0], 128.0 / 255.0, 1e-6);

  // Float values past 1.0 clamp instead of wrapping to 0.
  float write[16];
  // 1.002 * 255 is 255.51, which would round to 256 and become 0 in a byte if it were not limited
  // first.
  for (float& v : write) v = 1.002f;
  ASSERT_TRUE(buffer.WriteChannelTile(TEXCHANNEL_GREEN, 0, 0, write));
  // Green went from 64 to 255 while alpha, red and blue kept their bits: a channel write must
  // leave the other three channels alone.
  EXPECT_EQ(pixel, (128u << 24) | (255u << 16) | (255u << 8));
  for (float& v : write) v = -0.5f;
  ASSERT_TRUE(buffer.WriteChannelTile(TEXCHANNEL_RED, 0, 0, write));
  EXPECT_EQ(pixel, (128u << 24) | (255u << 8));
}

TEST(TexBuffer, ElementConversions) {
  // 0.5 * 255 is 127.5, so this pins rounding to nearest; truncation would give 127.
  EXPECT_EQ(TexFloatToByte(0.5f), 128);
  EXPECT_EQ(TexFloatToByte(1.002f), 255);
  EXPECT_EQ(TexFloatToWord(1.0f), 65535);
  EXPECT_EQ(TexFloatToWord(2.0f), 65535);
  EXPECT_EQ(TexWordToByte(65535), 255);
  // 0x7F80 is 32640, and 32640 / 257 is about 127.004. Adding 0x80 and shifting right by eight
  // would give 128, so this value tells the two methods apart.
  EXPECT_EQ(TexWordToByte(0x7F80), 127);
  // Widening multiplies by 257, which repeats the byte in both halves of the word, and narrowing
  // has to undo that for all 256 values.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(TexWordToByte(TexByteToWord(static_cast<uint8_t>(v))), v);
  // The rounding border lies at half of 257, that is 128.5: a remainder of 128 goes down to 200
  // and a remainder of 129 goes up to 201.
  EXPECT_EQ(TexWordToByte(200 * 257 + 128), 200);
  EXPECT_EQ(TexWordToByte(200 * 257 + 129), 201);
  EXPECT_EQ(TexByteToWord(255), 65535);
  EXPECT_EQ(TexByteToWord(1), 257);
}

TEST(TexBuffer, ChannelTileAtTheCornerWritesOnePixel) {
  std::vector<uint32_t> pixels(25, 0x11223344u);
  TexBuffer8 buffer(5, 5, 0, reinterpret_cast<uint8_t*>(pixels.data()));
  float values[16];
  for (float& v : values) v = 1.0f;
  ASSERT_TRUE(buffer.WriteChannelTile(TEXCHANNEL_RED, 4, 4, values));
  // The tile at (4, 4) covers one real pixel, index 4 * 5 + 4 = 24. The other fifteen values have
  // no pixel of their own and must not reach neighbours or memory past the array.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(pixels[i], i == 24 ? 0x11FF3344u : 0x11223344u) << i;
}

TEST(TexBuffer, PixelTilesExchangeBlueAndRedBetweenByteAndOtherTypes) {
  uint32_t pixel = (40u << 24) | (30u << 16) | (20u << 8) | 10u;  // A 40, R 30, G 20, B 10
  TexBuffer8 buffer(1, 1, 0, reinterpret_cast<uint8_t*>(&pixel));
  uint16_t wide[64];
  ASSERT_TRUE(buffer.ReadPixelTile(0, 0, wide));
  // Word tiles start with red although the pixel's lowest byte is blue, so the conversion swaps
  // elements 0 and 2 as well as widening them.
  EXPECT_EQ(wide[0], 30 * 257);  // R
  EXPECT_EQ(wide[1], 20 * 257);  // G
  EXPECT_EQ(wide[2], 10 * 257);  // B
  EXPECT_EQ(wide[3], 40 * 257);  // A
  float tile[64];
  for (int i = 0; i < 16; ++i) {
    tile[i * 4 + 0] = 1.0f;  // R
    tile[i * 4 + 1] = 0.0f;
    tile[i * 4 + 2] = 0.0f;
    tile[i * 4 + 3] = 1.0f;
  }
  ASSERT_TRUE(buffer.WritePixelTile(0, 0, tile));
  // The float tile is opaque red. Without the swap on the way in, the result would be opaque blue,
  // 0xFF0000FF.
  EXPECT_EQ(pixel, 0xFFFF0000u);
}

// 16-bit channels: red is element 0, green 1, blue 2, alpha 3, the same order
// as the 16-bit pixel tiles, so both paths to 8-bit agree.
TEST(TexBuffer, SixteenBitChannelsMatchPixelTiles) {
  const uint16_t source[4] = {0x1234, 0x5678, 0x9ABC, 0xDEF0};  // R, G, B, A
  uint16_t memory[4];
  memcpy(memory, source, sizeof(memory));
  TexBuffer16 wide(1, 1, 0, reinterpret_cast<uint8_t*>(memory));
  uint16_t red[16];
  ASSERT_TRUE(wide.ReadChannelTile(TEXCHANNEL_RED, 0, 0, red));
  EXPECT_EQ(red[0], 0x1234);

  uint32_t throughTiles = 0;
  TexBuffer8 narrow(1, 1, 0, reinterpret_cast<uint8_t*>(&throughTiles));
  narrow.CopyFrom(wide);
  uint32_t throughChannels = 0;
  TexBuffer8 narrow2(1, 1, 0, reinterpret_cast<uint8_t*>(&throughChannels));
  // The four writes build the pixel up from zero, one channel at a time, so a channel mapped to
  // the wrong element shows up as a difference from the tile path.
  for (TexChannel c : {TEXCHANNEL_RED, TEXCHANNEL_GREEN, TEXCHANNEL_BLUE, TEXCHANNEL_ALPHA}) {
    uint8_t values[16];
    ASSERT_TRUE(wide.ReadChannelTile(c, 0, 0, values));
    ASSERT_TRUE(narrow2.WriteChannelTile(c, 0, 0, values));
  }
  EXPECT_EQ(throughTiles, throughChannels);
  // Each word rounds to its own high byte, for example 0x1234 is 4660 and 4660 / 257 is about
  // 18.13, giving 0x12.
  EXPECT_EQ(throughTiles, (0xDEu << 24) | (0x12u << 16) | (0x56u << 8) | 0x9Au);
}

TEST(TexBuffer, CopyFromNeedsEqualSizes) {
  std::vector<uint32_t> source = CoordinateImage(5, 5);
  std::vector<uint32_t> target(20, 0xAAAAAAAAu);
  TexBuffer8 from(5, 5, 0, reinterpret_cast<uint8_t*>(source.data()));
  TexBuffer8 to(5, 4, 0, reinterpret_cast<uint8_t*>(target.data()));
  // The heights differ, 5 against 4, and the copy then does nothing at all; it does not copy the
  // part that would fit.
  to.CopyFrom(from);
  for (uint32_t v : target) EXPECT_EQ(v, 0xAAAAAAAAu);

  std::vector<float> floats(25 * 4);
  TexBufferFloat wide(5, 5, 0, reinterpret_cast<uint8_t*>(floats.data()));
  wide.CopyFrom(from);
  std::vector<uint32_t> result(25);
  TexBuffer8 back(5, 5, 0, reinterpret_cast<uint8_t*>(result.data()));
  back.CopyFrom(wide);
  // Going through float must bring back every byte exactly, which fails if either direction
  // truncates or loses the channel order.
  EXPECT_EQ(result, source);
  EXPECT_FLOAT_EQ(floats[(2 * 5 + 3) * 4 + 0], 32.0f / 255.0f);  // red of (3, 2) is 32
}

TEST(TexBuffer, BlockBufferPitchAndRawBlocks) {
  std::vector<uint8_t> data(64);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  // The pitch of 1000 is ignored for block data. A width of 5 needs two blocks of 16 bytes, hence
  // a pitch of 32, and two such block rows fill the 64 bytes.
  std::unique_ptr<TexBuffer> blocks(CreateTexBuffer(5, 5, 5, 1000, data.data()));
  ASSERT_TRUE(blocks);
  EXPECT_EQ(blocks->GetKind(), 5);
  EXPECT_EQ(blocks->GetPitch(), 32u);
  uint32_t out[4];
  ASSERT_TRUE(blocks->ReadRawBlock(4, 4, out, 4));
  // Pixel (4, 4) lies in the second block of the second block row, at 1 * 32 + 1 * 16 = 48.
  EXPECT_EQ(memcmp(out, data.data() + 48, 16), 0);
  // The last argument counts 32-bit words; a 16-byte block needs four, so room for two is refused.
  EXPECT_FALSE(blocks->ReadRawBlock(4, 4, out, 2));
  EXPECT_FALSE(blocks->ReadRawBlock(5, 0, out, 4));
  EXPECT_FALSE(blocks->ReadRawBlock(0, 0, nullptr, 4));
  const uint32_t in[4] = {1, 2, 3, 4};
  ASSERT_TRUE(blocks->WriteRawBlock(0, 4, in, 4));
  EXPECT_EQ(memcmp(data.data() + 32, in, 16), 0);
  EXPECT_FALSE(blocks->WriteRawBlock(0, 5, in, 4));
  float tile[64];
  EXPECT_FALSE(blocks->ReadPixelTile(0, 0, tile));

  std::unique_ptr<TexBuffer> small(CreateTexBuffer(4, 9, 2, 0, nullptr));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->GetKind(), 4);
  // Nine pixels need three blocks, and 3 * 8 gives 24. Kind 6 below takes 32 bytes per block: two
  // blocks for six pixels make 64.
  EXPECT_EQ(small->GetPitch(), 24u);
  std::unique_ptr<TexBuffer> large(CreateTexBuffer(6, 6, 4, 0, nullptr));
  EXPECT_EQ(large->GetKind(), 6);
  EXPECT_EQ(large->GetPitch(), 64u);
  EXPECT_EQ(CreateTexBuffer(7, 4, 4, 0, nullptr), nullptr);
}

TEST(TexBuffer, PitchBelowTheRowIsRaised) {
  std::unique_ptr<TexBuffer> bytes(CreateTexBuffer(1, 3, 2, 5, nullptr));
  std::unique_ptr<TexBuffer> words(CreateTexBuffer(2, 3, 2, 0, nullptr));
  std::unique_ptr<TexBuffer> floats(CreateTexBuffer(3, 3, 2, 100, nullptr));
  // Three pixels take 12 bytes as bytes, 24 as words and 48 as floats. Requests of 5 and 0 are
  // raised to the row size, while 100 already exceeds 48 and is kept.
  EXPECT_EQ(bytes->GetPitch(), 12u);
  EXPECT_EQ(words->GetPitch(), 24u);
  EXPECT_EQ(floats->GetPitch(), 100u);
  EXPECT_EQ(bytes->GetKind(), 1);
  // A buffer created as kind 2 also reports kind 1, so GetKind does not tell byte and word buffers
  // apart.
  EXPECT_EQ(words->GetKind(), 1);
  EXPECT_EQ(floats->GetKind(), 3);
}

// A buffer whose only native operations are recorded, to check the
// fallback order and that a fallback never recurses.
class ShortOnlyBuffer : public TexBuffer {
 public:
  // The base class is constructed before storage, so just the array's address may be used here;
  // the bytes are zeroed afterwards. Four rows of 32 bytes give its 128.
  ShortOnlyBuffer() : TexBuffer(4, 4, 32, storage) {}
  using TexBuffer::ReadChannelTile;
  using TexBuffer::WriteChannelTile;
  // Overriding one overload would hide the inherited float and byte versions, which is why the
  // using declarations are needed for the calls in the test.
  bool ReadChannelTile(TexChannel, uint32_t, uint32_t, uint16_t* out) override {
    ++reads;
    for (int i = 0; i < 16; ++i) out[i] = 65535;
    return true;
  }
  bool WriteChannelTile(TexChannel, uint32_t, uint32_t, const uint16_t* in) override {
    ++writes;
    last = in[0];
    return true;
  }
  uint8_t storage[128] = {};
  int reads = 0;
  int writes = 0;
  uint16_t last = 0;
};

TEST(TexBuffer, FallbacksGoThroughTheNativeType) {
  ShortOnlyBuffer buffer;
  float values[16];
  ASSERT_TRUE(buffer.ReadChannelTile(TEXCHANNEL_RED, 0, 0, values));
  EXPECT_FLOAT_EQ(values[0], 1.0f);
  uint8_t bytes[16];
  ASSERT_TRUE(buffer.ReadChannelTile(TEXCHANNEL_RED, 0, 0, bytes));
  EXPECT_EQ(bytes[0], 255);
  // Two requests, float and byte, caused exactly one word read each.
  EXPECT_EQ(buffer.reads, 2);
  for (uint8_t& b : bytes) b = 2;
  ASSERT_TRUE(buffer.WriteChannelTile(TEXCHANNEL_RED, 0, 0, bytes));
  EXPECT_EQ(buffer.last, 2 * 257);
  EXPECT_EQ(buffer.writes, 1);
  // No native pixel tiles at all: every type fails without recursing.
  float tile[64];
  EXPECT_FALSE(buffer.ReadPixelTile(0, 0, tile));
  EXPECT_FALSE(buffer.WritePixelTile(0, 0, tile));
}

}  // namespace
