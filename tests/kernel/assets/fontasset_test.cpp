// Font assets: the derived byte and the font buffer's stream form, the two
// companion bitmaps in the file list, the alpha reference with and without
// a font buffer, and the version.
#include "kernel/assets/font/font.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/str.h"
#include "tests/kernel/assets/assetfixture.h"

namespace {

// Tests font assets through their derived stream, file list, script properties and version number.
// The fixture creates a Gfx and then registers the font type, and each test makes its fonts by
// path and attaches a default font buffer where it needs one. Write and Read turn a font into a
// byte string and back, so tests can compare bodies or feed in damaged ones. The alpha reference
// is reached through its property id, as a script would reach it.
class FontAssetTest : public AssetFixture {
protected:
  void SetUp() override {
    AssetFixture::SetUp();
    D3D9ResetVirtualAdapter();
    m_gfx = CreateGfx(64, 64, 64, 64, 0);
    ASSERT_NE(nullptr, m_gfx);
    ASSERT_NE(nullptr, Font::Register());
  }
  // Takes down in the reverse order of SetUp: fonts go while their type is still registered, and
  // the Gfx goes last because a font buffer holds a texture.
  void TearDown() override {
    Manager().DeleteAllAssets();
    Font::Unregister();
    delete m_gfx;
    AssetFixture::TearDown();
  }

  Font* MakeFont(const char* path) { return CastToFont(m_assets->MakeAsset(Font::s_type, path)); }
  // The size is passed along with the data because a body may contain zero bytes; the body of a
  // font without a buffer is a single zero byte.
  static std::string Write(Font* font) {
    MemoryStreamBuffer body;
    NativeStreamWriter writer(PLATFORM_PC, &body);
    font->WriteDerived(writer, nullptr);
    return std::string(reinterpret_cast<const char*>(body.GetData()), body.GetSize());
  }
  // Success needs both a true result and a stream without error, so a body that ends too early
  // counts as a failure. The bytes are taken by value because the stream wants a pointer to
  // non-const data.
  static bool Read(Font* font, std::string bytes) {
    MemoryStreamBuffer stream(bytes.empty() ? nullptr : &bytes[0], static_cast<uint32_t>(bytes.size()), false);
    return font->ReadDerived(stream) && !stream.HasError();
  }
  static int32_t GetAlphaReference(Font* font) {
    ValueCell cell[1] = {};
    font->GetProperty(GetPropertyId("textAlphaReference"), cell);
    return GetCellInt(cell);
  }
  static void SetAlphaReference(Font* font, int32_t value) {
    ValueCell cell[1] = {};
    SetCellInt(cell, value);
    font->SetProperty(GetPropertyId("textAlphaReference"), cell);
  }

  Gfx* m_gfx = nullptr;
};

TEST_F(FontAssetTest, AFontBufferRoundTripsBehindTheByteOne) {
  Font* font = MakeFont("/fonts/console.font");
  font->SetFontBuffer(new FontBuffer(FontBuffer::GetDefaultDesc()));
  const std::string body = Write(font);
  // Something must follow the leading byte, or the comparisons below would have no font buffer to
  // look at.
  ASSERT_GT(body.size(), 1u);
  EXPECT_EQ(1, body[0]);
  Font* read = MakeFont("/fonts/copy.font");
  ASSERT_TRUE(Read(read, body));
  ASSERT_NE(nullptr, read->GetFontBuffer());
  const FontBuffer& a = *font->GetFontBuffer();
  const FontBuffer& b = *read->GetFontBuffer();
  EXPECT_EQ(a.GetGlyphs().Count(), b.GetGlyphs().Count());
  EXPECT_EQ(a.GetTextureWidth(), b.GetTextureWidth());
  EXPECT_FLOAT_EQ(a.GetCharWidth(static_cast<uint16_t>('W')), b.GetCharWidth(static_cast<uint16_t>('W')));
  ASSERT_NE(nullptr, b.GetTexture());
  // The read font must have built a texture of its own instead of sharing the one of the font it
  // was written from.
  EXPECT_NE(a.GetTexture(), b.GetTexture());
  // Writing the copy again must give the same bytes, which also covers the fields not compared one
  // by one above.
  EXPECT_TRUE(body == Write(read));
  EXPECT_GT(read->GetGfxMemorySize(), 0);
}

TEST_F(FontAssetTest, TheByteDecidesWhetherAFontBufferFollows) {
  Font* font = MakeFont("/fonts/empty.font");
  // The count form is needed here: a string built from the plain literal would stop at the zero
  // and be empty.
  EXPECT_EQ(std::string(1, '\0'), Write(font));
  font->SetFontBuffer(new FontBuffer(FontBuffer::GetDefaultDesc()));
  // Byte 0 loads no buffer and drops the one there was.
  ASSERT_TRUE(Read(font, std::string(1, '\0')));
  EXPECT_EQ(nullptr, font->GetFontBuffer());
  EXPECT_EQ(0, font->GetGfxMemorySize());
  // Any other byte, no byte, or a buffer that does not read fail.
  for (const std::string& bad : {std::string(1, '\2'), std::string(), std::string(1, '\1'), std::string("\1abc", 4)}) {
    // The four bodies are an unknown byte, nothing at all, a byte 1 with no buffer behind it, and
    // a byte 1 followed by three bytes that form no buffer.
    EXPECT_FALSE(Read(font, bad)) << bad.size();
    EXPECT_EQ(nullptr, font->GetFontBuffer());
  }
}

TEST_F(FontAssetTest, TheFileListNamesTheGlyphAndAlphaPages) {
  Font* font = MakeFont("/fonts/console.font");
  const int base = 1;  // the font file; no info file
  ASSERT_EQ(base + 2, font->GetFileCount());
  const std::string dir = font->GetDirectoryPath().CStr();
  const char* const expected[3] = {"console.bmp", "console_a.bmp", ""};
  // With base 1 the loop asks for files 1, 2 and 3. The count is 3, so index 3 is one past the end
  // and must give an empty path.
  for (int i = 0; i < 3; ++i) {
    Str path;
    font->GetFilePath(path, base + i);
    EXPECT_EQ(expected[i][0] ? dir + expected[i] : std::string(), std::string(path.CStr())) << i;
  }
}

TEST_F(FontAssetTest, TheAlphaReferenceLivesInTheFontBuffer) {
  Font* font = MakeFont("/fonts/console.font");
  // Without a font buffer: the getter gives 0, the setter keeps the value.
  SetAlphaReference(font, 77);
  EXPECT_EQ(0, GetAlphaReference(font));
  font->SetFontBuffer(new FontBuffer(FontBuffer::GetDefaultDesc()));
  SetAlphaReference(font, 90);
  EXPECT_EQ(90, GetAlphaReference(font));
  EXPECT_EQ(90, font->GetFontBuffer()->GetAlphaRef());
}

TEST_F(FontAssetTest, TheVersionTakesTheFontStreamFormat) {
  Crc32 crc;
  // The expected version is a CRC fed with "3" and then the font stream format's number as decimal
  // text, so a change of that format also changes the version of font assets.
  crc.AddString("3");
  crc.AddString(fstr("%u", FontFormatVersion()).CStr());
  EXPECT_EQ(int32_t(crc.GetValue()), Font::GetVersion());
  EXPECT_EQ(Font::GetVersion() + kDerivedVersionBase, Font::s_type->GetDerivedVersion());
  EXPECT_FALSE(Font::s_type->GetHasInfoFile());
  EXPECT_TRUE(Font::s_type->GetHasDerived(PLATFORM_PC));
  EXPECT_FALSE(Font::s_type->GetHasStreamData(PLATFORM_PC));
}

}  // namespace
