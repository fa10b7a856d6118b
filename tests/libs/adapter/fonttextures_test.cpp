// Font data with the texture in the device's stored form: what a font asset
// writes as derived data and reads back.
#include "libs/adapter/fonttextures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/libs/adapter/dx9/gfxtestkit.h"

namespace {

// Returns an empty vector when the lock fails. Two failed locks would compare equal, so a caller
// must check that its reference copy is not empty. The pixels are copied out before the unlock,
// since the level pointer is used only under the lock.
std::vector<uint8_t> TopLevel(TextureBuffer* texture) {
  std::vector<uint8_t> bytes;
  if (!texture->LockLevels(GFX_LOCK_READ)) return bytes;
  const int size = texture->GetLevelSize(0, -1, texture->GetFormat());
  bytes.assign(texture->GetLevelData(0), texture->GetLevelData(0) + size);
  texture->UnlockLevels();
  return bytes;
}

class FontTexturesTest : public GfxTest {
protected:
  void SetUp() override {
    GfxTest::SetUp();
    CreateWindowed();
    font = new FontBuffer(FontBuffer::GetDefaultDesc());
    ASSERT_NE(font->GetTexture(), nullptr);
    NativeStreamWriter writer(PLATFORM_PC, &stream);
    ASSERT_TRUE(font->Write(&textures, &writer));
    // Writing leaves the position at the end; each test reads the font from the start.
    stream.SeekToStart();
  }
  void TearDown() override {
    // The font goes before the base class tears the device down, because its texture was made on
    // that device.
    delete font;
    GfxTest::TearDown();
  }

  DeviceFontTextures textures;
  FontBuffer* font = nullptr;
  MemoryStreamBuffer stream;
};

TEST_F(FontTexturesTest, TheBakedFontComesBackWithItsTexturePixels) {
  FontBuffer read;
  ASSERT_TRUE(read.Read(&textures, &stream));
  EXPECT_EQ(stream.Tell(), static_cast<int32_t>(stream.GetSize())) << "read to the end, no further";
  TextureBuffer* a = font->GetTexture();
  TextureBuffer* b = read.GetTexture();
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->GetDeviceTexture(), nullptr);
  EXPECT_EQ(b->GetWidth(), 256);
  EXPECT_EQ(b->GetHeight(), 128);
  EXPECT_EQ(b->GetFormat(), a->GetFormat());
  EXPECT_EQ(b->GetLevelCount(), a->GetLevelCount());
  EXPECT_EQ(b->HasAlpha(), a->HasAlpha());
  const std::vector<uint8_t> expected = TopLevel(a);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(TopLevel(b) == expected) << "the glyph pixels arrive byte for byte";
  ASSERT_EQ(read.GetGlyphs().Count(), font->GetGlyphs().Count());
  for (int i = 0; i < font->GetGlyphs().Count(); ++i) {
    const FontGlyph &a = font->GetGlyphs()[i], &b = read.GetGlyphs()[i];
    EXPECT_EQ(a.code, b.code);
    // Compares six floats from xOffset on as raw bytes, so the glyph must keep them adjacent and
    // even 0 and -0 count as different.
    EXPECT_EQ(memcmp(&a.xOffset, &b.xOffset, 6 * sizeof(float)), 0) << i;
    EXPECT_EQ(a.flags, b.flags);
  }
  // Written again, the same bytes.
  MemoryStreamBuffer again;
  NativeStreamWriter writer(PLATFORM_PC, &again);
  ASSERT_TRUE(read.Write(&textures, &writer));
  // Must stop the test on a mismatch: the memcmp below reads stream.GetSize() bytes from both
  // buffers.
  ASSERT_EQ(again.GetSize(), stream.GetSize());
  EXPECT_EQ(memcmp(again.GetData(), stream.GetData(), stream.GetSize()), 0);
}

TEST_F(FontTexturesTest, ShortOrDamagedDataIsRefused) {
  const uint32_t whole = stream.GetSize();
  // Eight four-byte words and one single byte, 33 in all: the first cut leaves 30 bytes, the
  // second the whole header and 100 bytes after it.
  const uint32_t header = 8 * 4 + 1;
  // Cut inside the texture header, inside the pixel levels, and in the glyphs.
  for (uint32_t size : {header - 3, header + 100, whole - 10}) {
    MemoryStreamBuffer cut;
    cut.Write(stream.GetData(), static_cast<int32_t>(size));
    cut.SeekToStart();
    FontBuffer read;
    EXPECT_FALSE(read.Read(&textures, &cut)) << size;
  }
  std::vector<uint8_t> bytes(stream.GetData(), stream.GetData() + whole);
  // Offset 8 is the start of the third word.
  bytes[8] = 99;  // no such texture format
  MemoryStreamBuffer damaged;
  damaged.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  damaged.SeekToStart();
  FontBuffer read;
  EXPECT_FALSE(read.Read(&textures, &damaged));
  EXPECT_EQ(read.GetTexture(), nullptr);
  // A console block announced in front of the levels (the data there to
  // cover it): the font's fields would be read from its bytes.
  std::vector<uint8_t> console(stream.GetData(), stream.GetData() + whole);
  const uint32_t block = 64;
  // 25 is 6 * 4 + 1: the field follows six words and the single byte, so it is unaligned and is
  // set with memcpy.
  std::memcpy(&console[25], &block, 4);
  MemoryStreamBuffer announced;
  announced.Write(console.data(), static_cast<int32_t>(console.size()));
  announced.SeekToStart();
  FontBuffer withBlock;
  EXPECT_FALSE(withBlock.Read(&textures, &announced));
  EXPECT_EQ(withBlock.GetTexture(), nullptr);
}

TEST_F(FontTexturesTest, WithoutADeviceNothingIsMade) {
  delete font;
  // TearDown deletes font again, so it must be null here.
  font = nullptr;
  delete gfx;
  gfx = nullptr;
  FontBuffer read;
  EXPECT_FALSE(read.Read(&textures, &stream));
  // With null arguments too, the call has to return false before it uses either.
  EXPECT_FALSE(textures.WriteTexture(nullptr, nullptr));
}

}  // namespace
