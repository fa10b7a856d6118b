// Texture assets: the derived body written and read back (presence bytes,
// borrowed defaults, the animation only for two or more frames, the book
// after the frames, the console byte order), the stream data moving pixels
// into the device textures in record order, the damaged bodies the reader
// refuses, the placeholder, the file list, the version, the low-resolution
// scale, the properties and messages, and loading from source images.
#include "kernel/assets/texture/texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/textureanimation.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/mutabletexturebuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/crc32.h"
#include "tests/kernel/assets/assetfixture.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/logcapture.h"

namespace {

// The size of a graphics texture record in the body.
const size_t kTextureRecordBytes = 29;

// WriteDerived fills two outputs in one call: the body with records, names, animation and book,
// and the stream with the pixel data. They are kept apart because the tests damage or shorten one
// without the other.
struct TextureBodies {
  std::string body;
  std::string stream;
};

// Each test gets its own graphics device and a freshly registered texture type. The usual path is
// MakeTwoFrameTexture, then Write to get both outputs, then Read into a second texture and
// LoadStreamData to fill its maps, with ExpectSameTexels comparing the two.
class TextureAssetTest : public AssetFixture {
protected:
  // A failed ASSERT here makes gtest skip the test body but still run TearDown, where deleting a
  // null m_gfx does no harm.
  void SetUp() override {
    AssetFixture::SetUp();
    D3D9ResetVirtualAdapter();
    m_gfx = CreateGfx(64, 64, 64, 64, 0);
    ASSERT_NE(nullptr, m_gfx);
    ASSERT_NE(nullptr, Texture::Register());
  }
  // The order matters: the assets are deleted while their types are still registered and the
  // device still exists, because frames own device textures and also borrow the device's default
  // ones. The device goes after the types, and the base fixture is torn down last.
  void TearDown() override {
    Manager().DeleteAllAssets();
    ReleaseGradientPool();
    Texture::Unregister();
    TextureSheet::Unregister();
    Sheet::Unregister();
    delete m_gfx;
    AssetFixture::TearDown();
  }

  Texture* MakeTexture(const char* path) { return CastToTexture(m_assets->MakeAsset(Texture::s_type, path)); }

  // An uncompressed texture of w x h whose texel (x, y) is (a, r, g, b) =
  // (255, x * 16 + seed, y * 16, seed), with its mip chain.
  TextureBuffer* MakeImageTexture(int w, int h, int seed, int slotKind = 0) {
    // The red value does not wrap for the images made here: the largest, 16 wide with seed 3, ends
    // at 15 * 16 + 3 = 243. A wider image or a larger seed could wrap at 256 and give two columns
    // the same colour.
    Image* image = new Image(w, h, 32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        image->SetPixel(x, y, 255, static_cast<uint8_t>(x * 16 + seed), static_cast<uint8_t>(y * 16),
                        static_cast<uint8_t>(seed));
    MutableTextureBuffer buffer(image);
    // The chain has to be in the buffer before the device texture is created from it. A 16 x 8
    // image gives five levels: 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1. The damaged level counts
    // further down rely on that five.
    buffer.CalculateMipMaps(0);
    const TextureDescriptor descriptor = {slotKind, false, 0, TEXDIM_2D};
    return m_gfx->CreateTextureFromImage(ALLOCATOR_DEFAULT, buffer, descriptor);
  }

  // Frame 0: colour and a specular map; frame 1: colour, normal and
  // ambient occlusion; an animation over both; a second sheet.
  Texture* MakeTwoFrameTexture(const char* path) {
    Texture* texture = MakeTexture(path);
    texture->SetCompress(false);
    EXPECT_TRUE(texture->AddFrame("/textures/a.bmp"));
    EXPECT_TRUE(texture->AddFrame("/textures/b.bmp"));
    // The last argument says whether the frame owns the texture. Owned words are written with a
    // record and pixels, while borrowed ones leave only a zero presence byte in the body and
    // nothing in the stream data.
    texture->SetFrameWord(0, TextureFrameRecord::WORD_COLOR, MakeImageTexture(16, 8, 1), true);
    texture->SetFrameWord(0, TextureFrameRecord::WORD_SPECULAR, MakeImageTexture(8, 8, 2, 4), true);
    texture->SetFrameWord(1, TextureFrameRecord::WORD_COLOR, MakeImageTexture(16, 8, 3), true);
    texture->SetFrameWord(1, TextureFrameRecord::WORD_NORMAL, MakeImageTexture(8, 4, 4, 2), true);
    texture->SetFrameWord(1, TextureFrameRecord::WORD_AMBIENT_OCCLUSION, MakeImageTexture(4, 4, 5, 7), true);
    // Words still empty get the shared defaults as borrowed textures. The loop starts at 1 because
    // both frames already have a colour map in word 0.
    for (int frame = 0; frame < 2; ++frame)
      for (int word = 1; word < TextureFrameRecord::WORD_COUNT; ++word)
        if (!texture->GetFrameWord(frame, word)) texture->SetFrameWord(frame, word, Texture::GetWordDefault(word), false);
    TextureAnimation* animation = new TextureAnimation();
    // The text is a local string because the stream takes a writable pointer. Load also receives
    // the number of frames, here 2, matching the range 1-2 in the text.
    std::string text = "{\n1-2,10-20\n}\n";
    MemoryStreamBuffer source(&text[0], static_cast<uint32_t>(text.size()), false);
    EXPECT_TRUE(animation->Load(source, 2));
    texture->SetAnimation(animation);
    // A texture's book already has one sheet, so this one gets index 1.
    Sheet* shiny = texture->GetBook()->AddSheet("shiny", false);
    EXPECT_NE(nullptr, shiny);
    return texture;
  }

  static TextureBodies Write(Texture* texture, int platformKind) {
    MemoryStreamBuffer body, stream;
    NativeStreamWriter bodyWriter(platformKind, &body);
    NativeStreamWriter streamWriter(platformKind, &stream);
    texture->WriteDerived(bodyWriter, &streamWriter);
    return {std::string(reinterpret_cast<const char*>(body.GetData()), body.GetSize()),
            std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize())};
  }
  // Both conditions are needed: the return value reports what the reader refused, and the error
  // flag also catches a stream that ran out without the reader saying so.
  static bool Read(Texture* texture, std::string bytes) {
    MemoryStreamBuffer stream(bytes.empty() ? nullptr : &bytes[0], static_cast<uint32_t>(bytes.size()), false);
    return texture->ReadDerived(stream) && !stream.HasError();
  }
  // The five stream-data steps as the asset manager runs them.
  static void LoadStreamData(Texture* texture, std::string bytes) {
    // The handle carries the state between the steps: creating fills it, reading uses it, and
    // finishing must set it back to null. The loaded flag comes last because GetBuffer hands out
    // defaults until it is set.
    void* handle = nullptr;
    texture->CreateStreamDataHandle(&handle);
    MemoryStreamBuffer stream(bytes.empty() ? nullptr : &bytes[0], static_cast<uint32_t>(bytes.size()), false);
    texture->ReadStreamData(stream, handle);
    texture->FinishStreamData(&handle, nullptr);
    EXPECT_EQ(nullptr, handle);
    texture->SetStreamDataLoaded(true, false);
  }
  // The bytes of the derived header a texture of this type writes.
  size_t HeaderSize(Texture* texture) {
    // Measuring the header by writing it keeps the offsets in the tests independent of what the
    // header holds. The length found for the PC is used for the console body as well, since only
    // the byte order differs.
    MemoryStreamBuffer body;
    NativeStreamWriter writer(PLATFORM_PC, &body);
    texture->WriteDerivedHeader(writer);
    return body.GetSize();
  }
  // The value is put together from single bytes, so it depends neither on the host's byte order
  // nor on alignment. The offsets are often odd, since single presence bytes stand between the
  // records.
  static uint32_t Word(const std::string& bytes, size_t at, bool bigEndian) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    return bigEndian ? (uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3])
                     : (uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
  }
  // Every level of two textures holds the same bytes.
  static void ExpectSameTexels(TextureBuffer* expected, TextureBuffer* actual) {
    // A failing ASSERT leaves this helper only; the calling test goes on. The level counts are
    // compared first because the loop runs over the expected texture's levels and indexes both.
    ASSERT_EQ(expected->GetLevelCount(), actual->GetLevelCount());
    ASSERT_TRUE(expected->LockLevels(GFX_LOCK_READ));
    ASSERT_TRUE(actual->LockLevels(GFX_LOCK_READ));
    for (int level = 0; level < expected->GetLevelCount(); ++level) {
      const int bytes = expected->GetLevelSize(level, -1, expected->GetFormat());
      EXPECT_EQ(0, std::memcmp(expected->GetLevelData(level), actual->GetLevelData(level), bytes)) << level;
    }
    expected->UnlockLevels();
    actual->UnlockLevels();
  }

  // Owned by the fixture: created in SetUp and deleted in TearDown. Tests compare borrowed frame
  // words with its default textures by pointer.
  Gfx* m_gfx = nullptr;
};

TEST_F(TextureAssetTest, TheBodyHoldsPresenceBytesRecordsNamesTheAnimationAndTheBook) {
  Texture* texture = MakeTwoFrameTexture("/textures/mixed.bmp");
  const TextureBodies pc = Write(texture, PLATFORM_PC);
  const size_t header = HeaderSize(texture);
  ASSERT_GT(pc.body.size(), header + 5);
  // After the header come the frame count in four bytes and the animation byte, so frame 0 starts
  // at header + 5. Its colour record has no presence byte in front, unlike the other seven words.
  EXPECT_EQ(2u, Word(pc.body, header, false));
  EXPECT_EQ(1, pc.body[header + 4]);
  // Frame 0: the colour record, 0, 1 + the specular record, 0 x 5, the name.
  size_t at = header + 5;
  // Offsets inside a record: width 0, height 4, format 8, kind 12, dimension 16, one byte at 20
  // that is not checked here, level count 21, and console block size 25. That makes 29 bytes, the
  // value of kTextureRecordBytes.
  EXPECT_EQ(16u, Word(pc.body, at, false));
  EXPECT_EQ(8u, Word(pc.body, at + 4, false));
  EXPECT_EQ(uint32_t(GFX_TEXFMT_ARGB8), Word(pc.body, at + 8, false));
  EXPECT_EQ(0u, Word(pc.body, at + 12, false));
  EXPECT_EQ(uint32_t(TEXDIM_2D), Word(pc.body, at + 16, false));
  EXPECT_EQ(texture->GetFrameWord(0, 0)->GetLevelCount(), int(Word(pc.body, at + 21, false)));
  EXPECT_EQ(0u, Word(pc.body, at + 25, false));  // no console block on the PC
  at += kTextureRecordBytes;
  EXPECT_EQ(0, pc.body[at]);
  EXPECT_EQ(1, pc.body[at + 1]);
  EXPECT_EQ(8u, Word(pc.body, at + 2, false));
  at += 2 + kTextureRecordBytes;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(0, pc.body[at + i]) << i;
  at += 5;
  // Names are stored with a length that includes the terminator: 15 characters give 16, and the
  // text starts four bytes later.
  EXPECT_EQ(std::strlen("/textures/a.bmp") + 1, Word(pc.body, at, false));
  EXPECT_EQ(std::string("/textures/a.bmp"), pc.body.substr(at + 4, 15));

  // The pixel data: every owned map's levels, in record order.
  int64_t pixels = 0;
  // Five maps are owned, two in frame 0 and three in frame 1. Borrowed defaults must add nothing,
  // or the stream would be longer than this sum.
  for (int frame = 0; frame < 2; ++frame)
    for (int word = 0; word < TextureFrameRecord::WORD_COUNT; ++word)
      if (texture->IsFrameWordOwned(frame, word)) pixels += texture->GetFrameWord(frame, word)->GetGfxDataSize();
  EXPECT_EQ(size_t(pixels), pc.stream.size());

  // Reading into an asset with another path keeps the source texture alive for the pointer and id
  // comparisons below.
  Texture* read = MakeTexture("/textures/mixedcopy.bmp");
  ASSERT_TRUE(Read(read, pc.body));
  ASSERT_EQ(2, read->GetFrameCount());
  EXPECT_STREQ("/textures/b.bmp", read->GetFrameName(1));
  // Frame 0's normal word borrows A; its specular word owns a new texture.
  EXPECT_FALSE(read->IsFrameWordOwned(0, TextureFrameRecord::WORD_NORMAL));
  EXPECT_EQ(m_gfx->GetFlatNormalTexture(), read->GetFrameWord(0, TextureFrameRecord::WORD_NORMAL));
  EXPECT_TRUE(read->IsFrameWordOwned(0, TextureFrameRecord::WORD_SPECULAR));
  EXPECT_NE(texture->GetFrameWord(0, TextureFrameRecord::WORD_SPECULAR),
            read->GetFrameWord(0, TextureFrameRecord::WORD_SPECULAR));
  EXPECT_EQ(m_gfx->GetBlackTexture(), read->GetFrameWord(0, TextureFrameRecord::WORD_GLOW));
  EXPECT_EQ(m_gfx->GetWhiteTexture(), read->GetFrameWord(0, TextureFrameRecord::WORD_HEIGHT));
  EXPECT_TRUE(read->IsFrameWordOwned(1, TextureFrameRecord::WORD_AMBIENT_OCCLUSION));
  ASSERT_TRUE(read->HasAnimation());
  EXPECT_EQ(texture->GetAnimation()->GetId(), read->GetAnimation()->GetId());
  // The book follows the frames: its sheets are bound to the read texture.
  ASSERT_EQ(2, read->GetBook()->GetSheetCount());
  EXPECT_STREQ("shiny", read->GetBook()->GetSheet(1)->GetName());
  EXPECT_EQ(read, CastToTextureSheet(read->GetBook()->GetSheet(1))->GetTexture());
  // Written again, the read texture gives the same frames and animation
  // (the header and sheet records carry the session's entity ids).
  const std::string again = Write(read, PLATFORM_PC).body;
  // The type name occurs first in the book, which follows the animation, so everything between the
  // header and this position is frames and animation. That part must be byte for byte the same.
  const size_t book = pc.body.find("TextureSheet");
  ASSERT_NE(std::string::npos, book);
  EXPECT_TRUE(pc.body.substr(header, book - header) == again.substr(header, book - header));
}

TEST_F(TextureAssetTest, TheConsoleBodySwapsItsWordsAndConvertsTheFormats) {
  Texture* texture = MakeTwoFrameTexture("/textures/mixed.bmp");
  const TextureBodies pc = Write(texture, PLATFORM_PC);
  const TextureBodies x360 = Write(texture, PLATFORM_X360);
  const size_t header = HeaderSize(texture);
  EXPECT_EQ(2u, Word(x360.body, header, true));
  EXPECT_EQ(1, x360.body[header + 4]);
  size_t at = header + 5;
  EXPECT_EQ(16u, Word(x360.body, at, true));
  // The colour map has alpha: the alpha kind's console format.
  EXPECT_EQ(uint32_t(GetSlotTextureFormat(PLATFORM_X360, 1, false)), Word(x360.body, at + 8, true));
  // The console block's size ends the record; the block is in the stream data.
  const uint32_t block = Word(x360.body, at + 25, true);
  // The PC body has 0 in this field. Here it must equal the block size the colour map itself
  // reports, because that is how many bytes the map takes up in the console stream.
  EXPECT_EQ(texture->GetFrameWord(0, 0)->GetConsoleDataSize(), block);
  at += kTextureRecordBytes;
  EXPECT_EQ(0, x360.body[at]);
  EXPECT_EQ(1, x360.body[at + 1]);
  // The 2 skips the two presence bytes after the colour record, and the 8 is the format's offset
  // inside the specular record.
  EXPECT_EQ(uint32_t(GetSlotTextureFormat(PLATFORM_X360, 4, false)), Word(x360.body, at + 2 + 8, true));
  at += 2 + kTextureRecordBytes + 5;
  EXPECT_EQ(16u, Word(x360.body, at, true));
  EXPECT_EQ(std::string("/textures/a.bmp"), x360.body.substr(at + 4, 15));
  // Swapping words and changing format values leaves every field as wide as before, so both bodies
  // have the same length even though their contents and their stream data differ.
  EXPECT_EQ(pc.body.size(), x360.body.size());
  // On the console each owned map is written as one converted block, so the total uses
  // GetConsoleDataSize and not the GetGfxDataSize of the PC case.
  size_t blocks = 0;
  for (int frame = 0; frame < 2; ++frame)
    for (int word = 0; word < TextureFrameRecord::WORD_COUNT; ++word)
      if (texture->IsFrameWordOwned(frame, word)) blocks += texture->GetFrameWord(frame, word)->GetConsoleDataSize();
  EXPECT_EQ(blocks, x360.stream.size());
}

TEST_F(TextureAssetTest, AOneFrameTextureWritesNoAnimation) {
  Texture* texture = MakeTexture("/textures/single.bmp");
  ASSERT_TRUE(texture->AddFrame("/textures/single.bmp"));
  texture->SetFrameWord(0, 0, MakeImageTexture(8, 8, 7), true);
  for (int word = 1; word < TextureFrameRecord::WORD_COUNT; ++word)
    texture->SetFrameWord(0, word, Texture::GetWordDefault(word), false);
  const std::string plain = Write(texture, PLATFORM_PC).body;
  TextureAnimation* animation = new TextureAnimation();
  std::string text = "{\n1,10\n}\n";
  MemoryStreamBuffer source(&text[0], static_cast<uint32_t>(text.size()), false);
  // The animation is valid for one frame, so its absence from the body comes from the frame count
  // and not from a failed load.
  ASSERT_TRUE(animation->Load(source, 1));
  texture->SetAnimation(animation);
  const std::string animated = Write(texture, PLATFORM_PC).body;
  // Only the hasAnimation byte differs.
  ASSERT_EQ(plain.size(), animated.size());
  // The flag follows the four-byte frame count. It reports that the texture has an animation, even
  // though the animation's own data is left out for a single frame.
  const size_t flag = HeaderSize(texture) + 4;
  EXPECT_EQ(0, plain[flag]);
  EXPECT_EQ(1, animated[flag]);
  EXPECT_EQ(plain.substr(flag + 1), animated.substr(flag + 1));
  Texture* read = MakeTexture("/textures/singlecopy.bmp");
  // The reader has to apply the same two-frame rule as the writer. If it trusted the flag alone,
  // it would take the book's bytes for an animation.
  ASSERT_TRUE(Read(read, animated));
  EXPECT_FALSE(read->HasAnimation());
}

TEST_F(TextureAssetTest, StreamDataFillsEveryOwnedMapInRecordOrder) {
  Texture* texture = MakeTwoFrameTexture("/textures/mixed.bmp");
  const TextureBodies pc = Write(texture, PLATFORM_PC);
  Texture* read = MakeTexture("/textures/mixedcopy.bmp");
  ASSERT_TRUE(Read(read, pc.body));
  // Before the data: C for colour, specular, height and specular size, A for
  // normal, B for glow, fall-off and ambient occlusion.
  const struct {
    // These kinds are not frame word indices: there are nine kinds for eight words, and the
    // specular map, for example, is kind 4 but the third word. GetBuffer does the mapping, and
    // until the stream data is loaded it answers with a default for each kind.
    int kind;
    TextureBuffer* expected;
  } defaults[] = {{0, m_gfx->GetWhiteTexture()},      {1, m_gfx->GetWhiteTexture()},
                  {2, m_gfx->GetFlatNormalTexture()}, {3, m_gfx->GetWhiteTexture()},
                  {4, m_gfx->GetWhiteTexture()},      {5, m_gfx->GetBlackTexture()},
                  {6, m_gfx->GetBlackTexture()},      {7, m_gfx->GetBlackTexture()},
                  {8, m_gfx->GetWhiteTexture()}};
  for (const auto& c : defaults) EXPECT_EQ(c.expected, read->GetBuffer(c.kind, 0)) << c.kind;
  // The frame already owns a specular texture here, but HasMap stays false until its pixels have
  // arrived. The same question is answered with true after the load.
  EXPECT_FALSE(read->HasMap(4, 0));
  LoadStreamData(read, pc.stream);
  for (int frame = 0; frame < 2; ++frame)
    for (int word = 0; word < TextureFrameRecord::WORD_COUNT; ++word) {
      // Borrowed words point to device defaults that take no part in the stream data, so there is
      // nothing to compare for them.
      if (!texture->IsFrameWordOwned(frame, word)) continue;
      SCOPED_TRACE(testing::Message() << "frame " << frame << " word " << word);
      ExpectSameTexels(texture->GetFrameWord(frame, word), read->GetFrameWord(frame, word));
    }
  // One texel against the fixture's rule: frame 1's colour at (3, 2).
  TextureBuffer* colour = read->GetBuffer(0, 1);
  ASSERT_TRUE(colour->LockLevels(GFX_LOCK_READ));
  uint32_t texel = 0;
  // Row 2 is reached through the pitch, since a locked level may have padding after each row;
  // texel 3 is then 12 bytes further on.
  std::memcpy(&texel, colour->GetLevelData(0) + 2 * colour->GetLevelPitch(0) + 3 * 4, 4);
  colour->UnlockLevels();
  // With seed 3 the red value is 3 * 16 + 3 = 51, green is 2 * 16 = 32 and blue is 3, so the texel
  // reads 0xFF332003.
  EXPECT_EQ(0xFF000000u | uint32_t(3 * 16 + 3) << 16 | uint32_t(2 * 16) << 8 | 3u, texel);
  // After it: the frame's own maps.
  EXPECT_TRUE(read->HasMap(4, 0));
  // Frame 0 borrows its normal map, so it does not count as having one, while frame 1 owns its
  // own. HasMap therefore has to be asked for each frame.
  EXPECT_FALSE(read->HasMap(2, 0));
  EXPECT_TRUE(read->HasMap(2, 1));
  EXPECT_TRUE(read->HasMap(7, 1));
  EXPECT_FALSE(read->HasMap(5, 1));
  EXPECT_EQ(read->GetFrameWord(1, TextureFrameRecord::WORD_NORMAL), read->GetBuffer(2, 1));
  // Releasing drops the device textures; activating wants them again.
  read->ReleaseStreamData();
  EXPECT_EQ(nullptr, read->GetBuffer(0, 0)->GetDeviceTexture());
}

TEST_F(TextureAssetTest, ShortStreamDataLeavesTheRestEmpty) {
  Texture* texture = MakeTwoFrameTexture("/textures/mixed.bmp");
  const TextureBodies pc = Write(texture, PLATFORM_PC);
  Texture* read = MakeTexture("/textures/mixedcopy.bmp");
  ASSERT_TRUE(Read(read, pc.body));
  const int64_t first = texture->GetFrameWord(0, 0)->GetGfxDataSize();
  // The data ends three bytes into the map after the first colour map. The helper still runs all
  // its steps and expects a null handle, so running out of data must not stop the finish, and the
  // complete first map must be intact.
  LoadStreamData(read, pc.stream.substr(0, size_t(first) + 3));
  ExpectSameTexels(texture->GetFrameWord(0, 0), read->GetFrameWord(0, 0));
}

TEST_F(TextureAssetTest, DamagedBodiesAreRefusedAndKeepNoFrames) {
  Texture* texture = MakeTwoFrameTexture("/textures/mixed.bmp");
  const std::string good = Write(texture, PLATFORM_PC).body;
  const size_t header = HeaderSize(texture);
  const size_t colour = header + 5;
  // The first presence byte of frame 0, directly after the colour record. In the good body it is
  // 0, because that frame borrows its normal map.
  const size_t normalByte = colour + kTextureRecordBytes;
  // Both helpers start from a new copy of the good body, so each case has one kind of damage and a
  // refusal can be put down to it. The value is copied in the host's byte order, which has to
  // match the PC body.
  auto patched = [&](size_t at, uint32_t value) {
    std::string bytes = good;
    std::memcpy(&bytes[at], &value, 4);
    return bytes;
  };
  auto patchedByte = [&](size_t at, char value) {
    std::string bytes = good;
    bytes[at] = value;
    return bytes;
  };
  // Some cases depend on the fixture: the colour map is 16 x 8, so calling it a cube breaks the
  // equal sides, and 9 levels exceed its five. A count of 3 makes the reader take the animation
  // and the book for a third frame. The cut at normalByte + 10 ends eight bytes into the specular
  // record.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a frame count far beyond the data", patched(header, 100000)},
      {"a negative frame count", patched(header, 0xFFFFFFFFu)},
      {"a presence byte of 2", patchedByte(normalByte, 2)},
      {"a width of 0", patched(colour, 0)},
      {"a width beyond the device", patched(colour, 40000)},
      {"an unknown format", patched(colour + 8, 77)},
      {"a cube of unequal sides", patched(colour + 16, TEXDIM_CUBE)},
      {"more levels than the size has", patched(colour + 21, 9)},
      // The colour map states 5 levels; these kinds are made with one.
      {"a one-level kind (4) stating 5 levels", patched(colour + 12, TEXKIND_STATIC_ONE_LEVEL)},
      {"a render target stating 5 levels", patched(colour + 12, TEXKIND_RENDER_TARGET)},
      {"a console block on the PC", patched(colour + 25, 64)},
      {"a count past the end", patched(header, 3)},
      {"a body cut in the frames", good.substr(0, normalByte + 10)},
      {"a body cut in the book", good.substr(0, good.find("TextureSheet") + 4)},
      {"a body cut in the animation", good.substr(0, good.find("TextureSheet") - 30)},
  };
  for (const auto& c : cases) {
    Texture* read = MakeTexture("/textures/damaged.bmp");
    EXPECT_FALSE(Read(read, c.bytes)) << c.what;
    // No frames may remain even when all of them had been read before the failure, as with the cut
    // in the book. A failed read must not leave a half-built texture behind.
    EXPECT_EQ(0, read->GetFrameCount()) << c.what;
    DeleteEntity(read);
  }
}

TEST_F(TextureAssetTest, ThePlaceholderBorrowsTheDeviceTextures) {
  for (const char* path : {"/textures/gone.bmp", "/textures/pinkyellowcheckers.bmp"}) {
    Texture* texture = MakeTexture(path);
    ASSERT_TRUE(texture->LoadMissing());
    ASSERT_EQ(1, texture->GetFrameCount());
    // The path decides which default is borrowed: a name containing pinkyellow gets default
    // texture 1, and other names get 0.
    const bool checker = std::strstr(path, "pinkyellow") != nullptr;
    EXPECT_EQ(m_gfx->GetDefaultTexture(checker ? 1 : 0), texture->GetFrameWord(0, 0)) << path;
    EXPECT_EQ(m_gfx->GetWhiteTexture(), texture->GetFrameWord(0, TextureFrameRecord::WORD_SPECULAR));
    EXPECT_EQ(m_gfx->GetFlatNormalTexture(), texture->GetFrameWord(0, TextureFrameRecord::WORD_NORMAL));
    EXPECT_EQ(m_gfx->GetBlackTexture(), texture->GetFrameWord(0, TextureFrameRecord::WORD_GLOW));
    // Nothing may be owned here, because these textures belong to the device and are shared with
    // other frames. A frame that owned one would free it for all of them.
    for (int word = 0; word < TextureFrameRecord::WORD_COUNT; ++word) EXPECT_FALSE(texture->IsFrameWordOwned(0, word));
    EXPECT_FALSE(texture->HasAnimation());
  }
}

TEST_F(TextureAssetTest, TheFileListNamesEveryCompanionImageAndTheAnimationFile) {
  Texture* texture = MakeTexture("/textures/wall.bmp");
  const int base = 2;  // the texture file and its info file
  EXPECT_EQ(base + 10, texture->GetFileCount());
  // Engine paths under the data root.
  const std::string dir = std::string(texture->GetDirectoryPath().CStr());
  ASSERT_EQ(dir + "wall.bmp", std::string(texture->GetFullFilePath().CStr()));
  // Position 8 has no file and must give an empty path, yet it keeps its place so that the
  // animation file stays at position 9. Skipping it would shift the index that callers pass.
  const char* const expected[10] = {"wall_a.bmp", "wall_n.bmp", "wall_h.bmp",  "wall_s.bmp",  "wall_g.bmp",
                                    "wall_f.bmp", "wall_am.bmp", "wall_ss.bmp", "",            "wall.texanim"};
  for (int k = 0; k < 10; ++k) {
    Str path;
    texture->GetFilePath(path, base + k);
    EXPECT_EQ(expected[k][0] ? dir + expected[k] : std::string(), std::string(path.CStr())) << k;
  }
  // Past the first frame's ten: frame k / 10, kind k mod 10 (0 the image).
  Str path;
  // With k = 10 the rule gives frame 1 and kind 0, which is a plain image. No frame list has been
  // built, so the path falls back to the texture's own file.
  texture->GetFilePath(path, base + 10);
  EXPECT_EQ(dir + "wall.bmp", std::string(path.CStr()));
}

TEST_F(TextureAssetTest, TheVersionTakesTheLowResolutionSwitch) {
  Crc32 plain, low;
  // The expected value is built from the same strings in the same order as the type's version,
  // since a CRC depends on both. When one of the version parts changes, this list has to change
  // with it.
  for (Crc32* crc : {&plain, &low}) {
    crc->AddString("24");
    crc->AddString("17");
    crc->AddString("1");
  }
  low.AddString("lowres");
  EXPECT_EQ(int32_t(plain.GetValue()), Texture::TextureVersion(false));
  EXPECT_EQ(int32_t(low.GetValue()), Texture::TextureVersion(true));
  EXPECT_NE(Texture::TextureVersion(false), Texture::TextureVersion(true));
  // The type adds the common base to its own value, and it is registered here with the
  // low-resolution switch off.
  EXPECT_EQ(Texture::TextureVersion(false) + kDerivedVersionBase, Texture::s_type->GetDerivedVersion());
}

TEST_F(TextureAssetTest, LowResolutionScaleEndsTheSmallerSideAt256) {
  const struct {
    // The number is how many halvings it takes until the smaller side is at most 256: 2048 needs
    // three, and 300 needs one and ends at 150. For 1024 x 256 it is 0, because the larger side
    // does not count.
    int w, h, levels;
  } cases[] = {{1024, 512, 1}, {256, 256, 0}, {2048, 2048, 3}, {300, 300, 1}, {1024, 256, 0}};
  for (const auto& c : cases) {
    MutableTextureBuffer image(new Image(c.w, c.h, 32));
    EXPECT_EQ(c.levels, Texture::LowResScale(image)) << c.w << " x " << c.h;
  }
}

TEST_F(TextureAssetTest, TheNullRenderOptionDropsDerivedAndStreamData) {
  EXPECT_TRUE(Texture::s_type->GetHasStreamData(PLATFORM_PC));
  EXPECT_TRUE(Texture::s_type->GetDeferAssetLoads());
  Texture::ApplyNullRender();
  // The loop runs over the enum's numeric order from the editor to the X360. The PS3 lies outside
  // that range and keeps its derived data, as checked after the loop.
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_X360; ++kind) {
    EXPECT_FALSE(Texture::s_type->GetHasDerived(kind)) << kind;
    EXPECT_FALSE(Texture::s_type->GetHasStreamData(kind)) << kind;
  }
  EXPECT_TRUE(Texture::s_type->GetHasDerived(PLATFORM_PS3));
  EXPECT_FALSE(Texture::s_type->GetDeferAssetLoads());
}

TEST_F(TextureAssetTest, PropertiesAndSheetMessages) {
  Texture* texture = MakeTexture("/textures/props.bmp");
  ValueCell cell[1] = {};
  texture->GetProperty(GetPropertyId("compress"), cell);
  // Compression is on by default, which is why tests that compare exact texels switch it off
  // first.
  EXPECT_TRUE(GetCellTruth(cell));
  SetCellInt(cell, 2);
  texture->SetProperty(GetPropertyId("texFalloffScale"), cell);
  // Scale index 4 is the one that the texFalloffScale property writes.
  EXPECT_EQ(2, texture->GetScale(4));
  // Before the graphics data the default's size: 64 x 64.
  texture->GetProperty(GetPropertyId("falloffBufferSize"), cell);
  EXPECT_STREQ("Scaled size: 64, 64", GetCellText(cell));

  Book* book = texture->GetBook();
  Sheet* first = book->GetSheet(0);
  // The signature text settles the cell layout: a message with a result returns it in cell 0 and
  // takes its first argument from cell 1, while one without a result takes its argument from cell
  // 0.
  const uint32_t getSheet = static_cast<uint32_t>(RegisterMessageSignature("GetSheet(integer):entity"));
  const uint32_t cloneSheet = static_cast<uint32_t>(RegisterMessageSignature("CloneSheet(entity):entity"));
  const uint32_t deleteSheet = static_cast<uint32_t>(RegisterMessageSignature("DeleteSheet(entity)"));
  // A new book has just sheet 0, so 1 is the first index past the end. Both values must give a
  // null entity.
  for (int32_t index : {1, -1}) {
    ValueCell args[2] = {};
    SetCellInt(args + 1, index);
    texture->SendMessage(getSheet, args);
    EXPECT_EQ(nullptr, GetCellEntity(args)) << index;
  }
  // Not a sheet of this texture: no clone, no deletion.
  Texture* other = MakeTexture("/textures/other.bmp");
  // The two arguments are wrong in different ways: the first is not a sheet at all, and the second
  // is a real sheet that belongs to another texture's book. Neither book may change.
  for (Entity* argument : {static_cast<Entity*>(other), static_cast<Entity*>(other->GetBook()->GetSheet(0))}) {
    ValueCell args[2] = {};
    SetCellPointer(args + 1, argument);
    texture->SendMessage(cloneSheet, args);
    EXPECT_EQ(nullptr, GetCellEntity(args));
    // DeleteSheet has no result: its argument is the first cell.
    ValueCell deleteArgs[1] = {};
    SetCellPointer(deleteArgs, argument);
    texture->SendMessage(deleteSheet, deleteArgs);
  }
  EXPECT_EQ(1, book->GetSheetCount());
  EXPECT_EQ(1, other->GetBook()->GetSheetCount());
  ValueCell args[2] = {};
  SetCellPointer(args + 1, first);
  texture->SendMessage(cloneSheet, args);
  ASSERT_NE(nullptr, GetCellEntity(args));
  EXPECT_EQ(2, book->GetSheetCount());
  // DeleteSheet deletes the clone, and also the last sheet.
  Entity* clone = GetCellEntity(args);
  // A separate cell array is needed because the clone's pointer is in cell 0 of args as a result,
  // while DeleteSheet reads its argument from cell 0.
  ValueCell deleteArgs[1] = {};
  SetCellPointer(deleteArgs, clone);
  texture->SendMessage(deleteSheet, deleteArgs);
  EXPECT_EQ(1, book->GetSheetCount());
  EXPECT_EQ(first, book->GetSheet(0)) << "the clone went, not the first";
  SetCellPointer(deleteArgs, book->GetSheet(0));
  texture->SendMessage(deleteSheet, deleteArgs);
  EXPECT_EQ(0, book->GetSheetCount());
}

TEST_F(TextureAssetTest, SourceImagesGiveOwnedMapsAndBorrowedDefaults) {
  const auto pattern = [](int x, int y, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>(x * 8);
    rgb[1] = static_cast<uint8_t>(y * 8);
    rgb[2] = 77;
  };
  WriteHostFile("/data/textures/readme.txt", "folder");
  ASSERT_TRUE(WriteTestBmp(Host("/data/textures/wall.bmp"), 16, 16, pattern));
  ASSERT_TRUE(WriteTestBmp(Host("/data/textures/wall_n.bmp"), 16, 16, pattern));
  ASSERT_TRUE(WriteTestBmp(Host("/data/textures/wall_am.bmp"), 8, 8, pattern));
  Texture* texture = MakeTexture("/textures/wall.bmp");
  texture->SetCompress(false);
  // The stream stays empty and the load still succeeds, because the texture finds its images
  // through its own path and the suffixes _n and _am.
  MemoryStreamBuffer unused;
  ASSERT_TRUE(texture->LoadSource(unused));
  ASSERT_EQ(1, texture->GetFrameCount());
  EXPECT_TRUE(texture->IsFrameWordOwned(0, TextureFrameRecord::WORD_COLOR));
  EXPECT_TRUE(texture->IsFrameWordOwned(0, TextureFrameRecord::WORD_NORMAL));
  EXPECT_TRUE(texture->IsFrameWordOwned(0, TextureFrameRecord::WORD_AMBIENT_OCCLUSION));
  EXPECT_FALSE(texture->IsFrameWordOwned(0, TextureFrameRecord::WORD_SPECULAR));
  // Loading from source creates the maps but does not mark them as loaded. HasMap answers for the
  // frame's own maps only once this flag is set, so the checks below need it.
  texture->SetStreamDataLoaded(true, false);
  EXPECT_TRUE(texture->HasMap(2, 0));
  EXPECT_FALSE(texture->HasMap(4, 0));
  int w = 0, h = 0;
  texture->GetFrameSize(0, &w, &h);
  EXPECT_EQ(16, w);
  EXPECT_EQ(16, h);
}

TEST_F(TextureAssetTest, TheAnimationFileListsTheFramesAndWarnsOnBadNumbers) {
  const auto grey = [](int, int, uint8_t rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 128; };
  WriteHostFile("/data/anim/readme.txt", "folder");
  for (const char* name : {"/data/anim/a.bmp", "/data/anim/b.bmp", "/data/anim/flame.bmp"})
    ASSERT_TRUE(WriteTestBmp(Host(name), 8, 8, grey));
  // In the second case the numbers start at 0, which costs one warning for each line, but both
  // frames are still taken. In the third, the line without a comma names no usable frame, so the
  // texture's own flame.bmp takes the second place and two warnings follow.
  const struct {
    const char* text;
    std::vector<std::string> frames;
    std::vector<std::string> warnings;
  } cases[] = {
      {"texture\n{\n1, a.bmp\n2, b.bmp\n}\ntrack\n{\n1-2,100\n}\nmode loop\n", {"a.bmp", "b.bmp"}, {}},
      {"Texture\n{\n0, a.bmp\n1, b.bmp\n}\n",
       {"a.bmp", "b.bmp"},
       {" Texture number expected 1 got 0, a.bmp", " Texture number expected 2 got 1, b.bmp"}},
      {"texture\n{\n1, a.bmp\nb.bmp\n}\n", {"a.bmp", "flame.bmp"}, {" Texture needs a comma", " Cannot find textures"}},
  };
  for (const auto& c : cases) {
    WriteHostFile("/data/anim/flame.texanim", c.text);
    // A new capture for each case keeps the warnings of earlier cases out of the count.
    LogCapture log;
    Texture* texture = MakeTexture("/anim/flame.bmp");
    ASSERT_EQ(int(c.frames.size()), texture->BuildFrameList()) << c.text;
    for (size_t i = 0; i < c.frames.size(); ++i)
      EXPECT_EQ(std::string(texture->GetDirectoryPath().CStr()) + c.frames[i], std::string(texture->GetFrameName(int(i))))
          << c.text;
    const std::vector<LogCapture::Warning> warnings = log.Warnings();
    ASSERT_EQ(c.warnings.size(), warnings.size()) << c.text;
    for (size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_EQ("TextureWarning", warnings[i].identifier);
      // The animation file's name, then the text.
      EXPECT_NE(std::string::npos, warnings[i].text.find("flame.texanim" + c.warnings[i])) << warnings[i].text;
    }
    // The same path is used again in the next round, so the texture is deleted to make that round
    // start with an empty frame list and read the rewritten file.
    DeleteEntity(texture);
  }
  Texture* animated = MakeTexture("/anim/flame.bmp");
  // The loop leaves the faulty third text on disk, so the first one is written again before the
  // load. It has a track as well as two frames, which is what gives the texture an animation.
  WriteHostFile("/data/anim/flame.texanim", cases[0].text);
  MemoryStreamBuffer unused;
  ASSERT_TRUE(animated->LoadSource(unused));
  EXPECT_EQ(2, animated->GetFrameCount());
  EXPECT_TRUE(animated->HasAnimation());
}

}  // namespace

namespace {

// With the source switch set, the manager builds the texture from its
// images and writes its derived and stream data; loaded again from those
// files alone, the texture has the images' texels.
TEST_F(TextureAssetTest, WithTheSourceSwitchTheManagerBuildsAndWritesTheTexture) {
  const auto pattern = [](int x, int y, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>(x * 16);
    rgb[1] = static_cast<uint8_t>(y * 16);
    rgb[2] = 9;
  };
  WriteHostFile("/data/textures/readme.txt", "folder");
  ASSERT_TRUE(WriteTestBmp(Host("/data/textures/stone.bmp"), 16, 16, pattern));
  ASSERT_TRUE(WriteTestBmp(Host("/data/textures/stone_g.bmp"), 16, 16, pattern));
  // The switch belongs to the type and applies to one platform. It makes the load below start from
  // the images, and it is turned off later to prove that the written files are enough by
  // themselves.
  Texture::s_type->SetLoadsSource(true, PLATFORM_PC);
  // Uncompressed, so that the texels are the images' own.
  MakeTexture("/textures/stone.bmp")->SetCompress(false);
  // This load finds the asset made just above under the same path, so its uncompressed setting
  // also applies to the build and to the files written from it.
  Texture* texture = CastToTexture(Manager().LoadSingleAsset(Texture::s_type, "/textures/stone.bmp", true));
  ASSERT_NE(nullptr, texture);
  EXPECT_FALSE(texture->IsMissing());
  ASSERT_EQ(1, texture->GetFrameCount());
  EXPECT_TRUE(texture->HasMap(5, 0));
  EXPECT_TRUE(FileExists(texture->GetDerivedPath(PLATFORM_PC, false).CStr()));
  EXPECT_TRUE(FileExists(texture->GetStreamDataPath(PLATFORM_PC, false).CStr()));

  // From the derived and stream data alone.
  Texture::s_type->SetLoadsSource(false, PLATFORM_PC);
  // The reset drops what was built from the images. Without it, the checks below could pass on the
  // old frames instead of the ones read from the derived file.
  Manager().ResetAsset(texture);
  Manager().LoadFromDerived(texture, PLATFORM_PC);
  ASSERT_EQ(1, texture->GetFrameCount());
  // New textures have compression on, so the false seen here was carried by the derived data.
  EXPECT_FALSE(texture->GetCompress());
  // The derived file restores the frames without their pixels. The maps are filled by this
  // separate step, and HasMap depends on it.
  Manager().LoadStreamDataNow(texture, false);
  ASSERT_TRUE(texture->IsStreamDataLoaded());
  EXPECT_TRUE(texture->HasMap(5, 0));
  EXPECT_FALSE(texture->HasMap(2, 0));
  TextureBuffer* glow = texture->GetBuffer(5, 0);
  ASSERT_TRUE(glow->LockLevels(GFX_LOCK_READ));
  uint32_t texel = 0;
  std::memcpy(&texel, glow->GetLevelData(0) + 2 * glow->GetLevelPitch(0) + 3 * 4, 4);
  glow->UnlockLevels();
  // The texel at (3, 2) has red 3 * 16 = 48, green 2 * 16 = 32 and blue 9, which gives 0xFF302009.
  // The bitmap pattern sets three channels only, so the full alpha comes from the load.
  EXPECT_EQ(0xFF000000u | uint32_t(3 * 16) << 16 | uint32_t(2 * 16) << 8 | 9u, texel);
}

}  // namespace
