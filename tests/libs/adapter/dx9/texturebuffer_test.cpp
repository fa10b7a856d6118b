/*
 * Checks textures from the format tables and conversion helpers up to device textures and the
 * derived data written for PC, Xbox 360 and PS3. Fixture tests mostly take a Gradient picture or
 * the device's white texture, then compare locked levels or serialized bytes with the source.
 * Level data is read between LockLevels and UnlockLevels. Serialized textures load in a fixed
 * order: ReadTexture takes the header, then BeginGfxData, ReadGfxData and EndGfxData handle the
 * level bytes. Console headers are big-endian and are picked apart byte by byte.
 */
#include "libs/adapter/dx9/texturebuffer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libs/adapter/compressedstreambuffer.h"
#include "libs/adapter/compressingstreambuffer.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/mutabletexturebuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/gfxutil.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/libs/adapter/dx9/gfxtestkit.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"
#include "platform/x360tex/x360tex.h"
#include "texcompress/texconvert.h"

namespace {

// A smooth picture: red rises along x, green along y.
MutableTextureBuffer* Gradient(int w, int h, int levels) {
  // The caller deletes the returned buffer. Both sides must be at least 2 pixels, because the
  // ramps divide by w - 1 and h - 1. With a width of 256, red equals x exactly.
  MutableTextureBuffer* buffer = new MutableTextureBuffer(new Image(w, h, 32));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      buffer->GetLevel(0)->SetPixel(x, y, 255, static_cast<uint8_t>(x * 255 / (w - 1)),
                                    static_cast<uint8_t>(y * 255 / (h - 1)), 40);
  // The chain is calculated from level 0; should it come out shorter than asked, the loop below
  // pads it with 1 x 1 images.
  if (levels > 1) buffer->CalculateMipMaps(0);
  while (buffer->GetLevelCount() < levels) buffer->SetLevel(new Image(1, 1, 32), buffer->GetLevelCount());
  buffer->SetName("gradient");
  return buffer;
}

TEST(TextureTablesTest, LevelSizesFollowTheBlockFormula) {
  // Each side is halved per level but stays at least 1: 256 x 64 at level 7 is 2 x 1. Block
  // formats round up to whole 4 x 4 blocks, so the 1 x 1 level of a DXT5 texture still takes 16
  // bytes. A pitch of -1 means tight rows, and one that is too small is raised: ten L16 texels
  // need 20 bytes, not 4.
  const struct {
    int width, height, level, pitch, format, bytes;
  } cases[] = {
      {256, 256, 0, -1, GFX_TEXFMT_ARGB8, 256 * 256 * 4}, {256, 64, 7, -1, GFX_TEXFMT_ARGB8, 2 * 1 * 4},
      {256, 64, 8, -1, GFX_TEXFMT_ARGB8, 4},              {64, 64, 0, -1, GFX_TEXFMT_DXT1, 16 * 16 * 8},
      {64, 64, 4, -1, GFX_TEXFMT_DXT1, 8},                {64, 64, 6, -1, GFX_TEXFMT_DXT5, 16},
      {64, 64, 0, -1, GFX_TEXFMT_ATI2N, 64 * 64},         {10, 6, 0, 64, GFX_TEXFMT_L8, 6 * 64},
      {10, 6, 0, 4, GFX_TEXFMT_L16, 6 * 20},              {8, 8, 1, -1, GFX_TEXFMT_ARGB16F_LIN, 4 * 4 * 8},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.bytes, TextureBuffer::GetLevelSize(c.width, c.height, c.level, c.pitch, c.format))
        << c.width << "x" << c.height << " level " << c.level << " format " << c.format;
}

TEST(TextureTablesTest, FormatsAndSlotKinds) {
  // The indices are written as plain numbers because derived data stores them in its header;
  // renumbering the formats would break files already written.
  EXPECT_STREQ("ATI2N", GetGfxTextureFormatInfo(9).name);
  EXPECT_EQ(static_cast<uint32_t>(D3DFMT_ATI2), GetGfxTextureFormatInfo(9).deviceFormat);
  EXPECT_STREQ("ARGB16F_LIN", GetGfxTextureFormatInfo(13).name);
  // The same slot kind can map to another format on each platform: kind 2 is format 9 on PC but 10
  // on Xbox 360.
  EXPECT_EQ(9, GetSlotTextureFormat(PLATFORM_PC, 2, true));
  EXPECT_EQ(10, GetSlotTextureFormat(PLATFORM_X360, 2, true));
  EXPECT_EQ(0, GetSlotTextureFormat(PLATFORM_X360, 7, false));
  EXPECT_EQ(5, GetSlotTextureFormat(PLATFORM_EDITOR, 0, true));
  EXPECT_EQ(0, GetSlotTextureFormat(PLATFORM_MAXPLUGIN, 1, true));
  EXPECT_EQ(14, GetSlotTextureFormat(PLATFORM_PS3, 9, true));
  // The suffix goes in front of the extension. Slot 0 keeps the name, and slots 9 and 10 have no
  // derived file, shown by an empty name.
  const struct {
    int slot;
    const char* name;
  } names[] = {{0, "tex/brick.bmp"}, {2, "tex/brick_n.bmp"}, {7, "tex/brick_am.bmp"}, {9, ""}, {10, ""}};
  for (const auto& n : names) EXPECT_STREQ(n.name, GetDerivedTextureFileName("tex/brick.bmp", n.slot).CStr()) << n.slot;
}

TEST(GfxUtilTest, ConsoleCompilerArguments) {
  vec<Str> defines, arguments;
  // A define with a value is joined by "=", one without is passed as it is. Both come after the
  // fixed arguments, in the order given.
  defines.PushBack(Str("QUALITY 2"));
  defines.PushBack(Str("SKINNED"));
  BuildConsoleShaderCompilerArguments("a.sha", "/shaders", defines, arguments);
  const char* expected[] = {"-signtex ffff", "-fastprecision", "-nobcolor", "-ifcvt all", "-inline all", "-fastmath",
                            "-fenable-bx2", "-I/shaders", "-DVELMAR_PS3", "-DVPOS=WPOS", "-DVFACE=FACE",
                            "-DQUALITY=2", "-DSKINNED"};
  // An ASSERT, so that the loop below cannot index past the end of a shorter list.
  ASSERT_EQ(13, arguments.Count());
  for (int i = 0; i < 13; ++i) EXPECT_STREQ(expected[i], arguments[i].CStr());
}

TEST(GfxUtilTest, CubeCrossFacesComeFromTheirSquares) {
  // The cross is 4 x 3 squares of 256 pixels. Each pixel records its square's column in red, its
  // row in green and its x within the square in blue, so a face's pixel tells where it came from.
  MutableTextureBuffer cross(new Image(1024, 768, 32));
  Image* image = cross.GetLevel(0);
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x) image->SetPixel(x, y, 255, static_cast<uint8_t>(x / 256), static_cast<uint8_t>(y / 256), static_cast<uint8_t>(x % 256));
  vec<MutableTextureBuffer*> faces;
  SplitCubeCross(cross, faces);
  ASSERT_EQ(6, faces.Count());
  // Column and row of the square for each face. Blue must still be 10 at x = 10; a mirrored face
  // would give 245.
  const int cells[6][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}};
  for (int f = 0; f < 6; ++f) {
    const Image* face = faces[f]->GetLevel(0);
    ASSERT_EQ(256, face->GetWidth());
    EXPECT_EQ(cells[f][0], face->GetPixel(10, 20)[1]) << f;
    EXPECT_EQ(cells[f][1], face->GetPixel(10, 20)[2]) << f;
    EXPECT_EQ(10, face->GetPixel(10, 20)[3]) << f;
    // SplitCubeCross hands the faces over to the caller.
    delete faces[f];
  }
}

// Adds nothing to GfxTest; it gives these tests a suite name of their own.
class TextureTest : public GfxTest {};

TEST_F(TextureTest, DeviceCreationMakesFiveCompressedDefaults) {
  CreateWindowed();
  ASSERT_NE(nullptr, gfx->GetDefaultTexture(0));
  int dxt5 = 0, ati2n = 0;
  for (TextureBuffer* t : gfx->GetTextures(0)) {
    // The comparison yields 0 or 1, so adding it counts the matches.
    dxt5 += t->GetFormat() == GFX_TEXFMT_DXT5;
    ati2n += t->GetFormat() == GFX_TEXFMT_ATI2N;
  }
  EXPECT_EQ(4, dxt5);
  EXPECT_EQ(1, ati2n);
  EXPECT_EQ(GFX_TEXFMT_ATI2N, gfx->GetFlatNormalTexture()->GetFormat());
  // The flat normal texture stops at 4 pixels: 64, 32, 16, 8, 4 makes five levels. The white one
  // goes on to 1 and has seven.
  EXPECT_EQ(5, gfx->GetFlatNormalTexture()->GetLevelCount()) << "64 down to 4";
  EXPECT_EQ(7, gfx->GetWhiteTexture()->GetLevelCount());
}

TEST_F(TextureTest, AnImageThatIsNoMultipleOfFourGivesTheMissingTexture) {
  CreateWindowed();
  LogCapture log;
  // 30 is not divisible by 4, the edge length of a compression block.
  MutableTextureBuffer* image = Gradient(30, 30, 1);
  image->SetName("odd.bmp");
  const TextureDescriptor descriptor = {0, true, 0, TEXDIM_2D};
  TextureBuffer* texture = gfx->CreateTextureFromImage(0, *image, descriptor);
  delete image;
  TextureBuffer* missing = gfx->GetDefaultTexture(0);
  // The caller still gets a texture object, not null. It shares the missing texture's device
  // texture and reports that one's 64 pixels instead of 30.
  EXPECT_EQ(missing->GetDeviceTexture(), texture->GetDeviceTexture());
  EXPECT_EQ(64, texture->GetWidth());
  EXPECT_EQ(missing->GetFormat(), texture->GetFormat());
  ASSERT_EQ(1u, log.Warnings().size());
  EXPECT_EQ("TextureBuffer_Dx9", log.Warnings()[0].identifier);
  EXPECT_EQ("Failed to load texture 'odd.bmp'. Using missing texture instead\n", log.Warnings()[0].text);
  // Deleting the sharing texture may drop only its own reference; the default must stay usable for
  // the next failure.
  delete texture;
  EXPECT_NE(nullptr, missing->GetDeviceTexture()) << "the shared texture keeps its own reference";
}

TEST_F(TextureTest, NormalMapsCompressToAti2nDownToFourPixels) {
  CreateWindowed();
  // Nine levels run from 256 to 1. The texture keeps those of at least 4 pixels, 256 down to 4,
  // which makes the seven expected below.
  MutableTextureBuffer* image = Gradient(256, 256, 9);
  const TextureDescriptor descriptor = {2, true, 0, TEXDIM_2D};
  TextureBuffer* texture = gfx->CreateTextureFromImage(0, *image, descriptor);
  ASSERT_EQ(GFX_TEXFMT_ATI2N, texture->GetFormat());
  EXPECT_EQ(7, texture->GetLevelCount());
  EXPECT_FALSE(texture->HasAlpha());
  ASSERT_TRUE(texture->LockLevels(GFX_LOCK_READ));
  std::vector<uint8_t> decoded(256 * 256 * 4);
  // ATI2 takes 16 bytes per 4 x 4 block, one byte per pixel, hence a data size of 256 * 256.
  TextureDesc from = {kTextureDescSize, 256, 256, 0, TEXFMT_ATI2, 256 * 256, texture->GetLevelData(0)};
  TextureDesc to = {kTextureDescSize, 256, 256, 0, TEXFMT_ARGB8, static_cast<uint32_t>(decoded.size()), decoded.data()};
  ASSERT_EQ(CONVERT_OK, ConvertTexture(&from, &to, nullptr, nullptr, 0, 0));
  texture->UnlockLevels();
  int worst = 0;
  // Steps of 5 and 7 share no factor with the block size of 4, so the samples fall on different
  // positions inside the blocks.
  for (int y = 0; y < 256; y += 5)
    for (int x = 0; x < 256; x += 7) {
      const uint8_t* p = &decoded[(y * 256 + x) * 4];  // B, G, R, A
      const uint8_t* q = image->GetLevel(0)->GetPixel(x, y);
      // The decoded bytes run B, G, R, A but the image's run A, R, G, B, so index 2 pairs with 1
      // for red and 1 with 2 for green. Blue is left out because ATI2N stores two channels.
      worst = std::max(worst, std::max(std::abs(p[2] - q[1]), std::abs(p[1] - q[2])));
    }
  EXPECT_LE(worst, 3) << "red and green survive the block codec";
  delete image;
}

TEST_F(TextureTest, CubeCrossesBecomeSixFacesWithTheirChains) {
  CreateWindowed();
  // A 512 x 384 cross has squares of 128 pixels, so each face has eight levels, 128 down to 1.
  MutableTextureBuffer* cross = Gradient(512, 384, 10);
  const TextureDescriptor descriptor = {0, false, 0, TEXDIM_CUBE};
  TextureBuffer* texture = gfx->CreateTextureFromImage(0, *cross, descriptor);
  EXPECT_EQ(128, texture->GetWidth());
  EXPECT_EQ(128, texture->GetHeight());
  EXPECT_EQ(8, texture->GetLevelCount());
  EXPECT_EQ(GFX_TEXFMT_XRGB8, texture->GetFormat());
  ASSERT_TRUE(texture->LockLevels(GFX_LOCK_READ));
  // Face 4 (+Z) level 0 texel (0, 0) is the cross's (128, 128).
  uint32_t word;
  // Levels are indexed face by face: level + face * level count, here 0 + 4 * 8 = 32.
  memcpy(&word, texture->GetLevelData(0 + 4 * 8), 4);
  const uint8_t* source = cross->GetLevel(0)->GetPixel(128, 128);
  EXPECT_EQ((uint32_t{source[0]} << 24) | (uint32_t{source[1]} << 16) | (uint32_t{source[2]} << 8) | source[3], word);
  texture->UnlockLevels();
  delete cross;
}

TEST_F(TextureTest, AlphaTexturesTruncate) {
  CreateWindowed();
  MutableTextureBuffer image(new Image(8, 4, 32));
  // 0.999 * 255 is 254.7, which truncates to 254; rounding would make it 255 and hide the
  // difference from the fully opaque pixel beside it.
  image.GetLevel(0)->SetPixelColor(3, 2, 0, 0, 0, 0.999f);
  image.GetLevel(0)->SetPixelColor(4, 2, 0, 0, 0, 1.0f);
  TextureBuffer* texture = CreateAlphaTexture(0, image);
  ASSERT_TRUE(texture->LockLevels(GFX_LOCK_READ));
  // A locked row may be longer than the 8 texels it holds, so the row offset uses the pitch and
  // not the width.
  EXPECT_EQ(254, texture->GetLevelData(0)[3 + 2 * texture->GetLevelPitch(0)]);
  EXPECT_EQ(255, texture->GetLevelData(0)[4 + 2 * texture->GetLevelPitch(0)]);
  EXPECT_EQ(0, texture->GetLevelData(0)[0]);
  texture->UnlockLevels();
  EXPECT_EQ(GFX_TEXFMT_L8_LIN, texture->GetFormat());
}

// Derived data of a 2D DXT5 texture written for a platform kind.
std::vector<uint8_t> Derived(TextureBuffer* texture, int platform) {
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(platform, &stream);
  EXPECT_TRUE(texture->WriteDerived(writer, platform, 1, "", true));
  // Copied out because the stream and its buffer end with this function.
  return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// Reads byte by byte, so the position needs no alignment. At least four bytes must remain from it.
uint32_t BigEndian(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

TEST_F(TextureTest, Ps3DerivedDataIsTheBigEndianHeaderOnly) {
  CreateWindowed();
  const std::vector<uint8_t> bytes = Derived(gfx->GetWhiteTexture(), PLATFORM_PS3);
  // The header is seven four-byte words and a single byte. That byte sits at offset 20, so the
  // level count at 21 and the data size at 25 are unaligned.
  ASSERT_EQ(29u, bytes.size());
  EXPECT_EQ(64u, BigEndian(bytes, 0));
  EXPECT_EQ(64u, BigEndian(bytes, 4));
  EXPECT_EQ(7u, BigEndian(bytes, 8)) << "the slot kind's PS3 format";
  EXPECT_EQ(0u, BigEndian(bytes, 12));
  EXPECT_EQ(1u, BigEndian(bytes, 16));
  EXPECT_EQ(1, bytes[20]);
  EXPECT_EQ(7u, BigEndian(bytes, 21));
  // A data size of 0: no level bytes follow the header.
  EXPECT_EQ(0u, BigEndian(bytes, 25));
}

TEST_F(TextureTest, PcDerivedDataRoundTripsThroughTheGraphicsDataRecords) {
  CreateWindowed();
  TextureBuffer* source = gfx->GetWhiteTexture();
  const std::vector<uint8_t> bytes = Derived(source, PLATFORM_PC);
  int levelBytes = 0;
  for (int level = 0; level < 7; ++level) levelBytes += source->GetLevelSize(level, -1, GFX_TEXFMT_DXT5);
  ASSERT_EQ(29u + static_cast<size_t>(levelBytes), bytes.size());
  std::vector<uint8_t> copy = bytes;
  // This sentinel shows whether a read stops exactly after the level bytes: one byte too few or
  // too many and the next read does not return 0x5A.
  copy.push_back(0x5A);  // a byte of whatever follows
  MemoryStreamBuffer stream(copy.data(), static_cast<uint32_t>(copy.size()), false);
  // Takes only the header and leaves the stream at the first level byte, where ReadGfxData goes
  // on.
  TextureBuffer* read = gfx->ReadTexture(0, &stream);
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(GFX_TEXFMT_DXT5, read->GetFormat());
  EXPECT_EQ(7, read->GetLevelCount());
  EXPECT_TRUE(read->HasAlpha());
  // The first user makes the device texture, so this record says that the level bytes still have
  // to be read into it.
  TextureGfxDataRecord* record = read->BeginGfxData();
  ASSERT_TRUE(record->createdDeviceTexture);
  read->ReadGfxData(&stream, record);
  read->EndGfxData(record, nullptr);
  EXPECT_EQ(0x5A, stream.ReadUInt8()) << "exactly the level bytes were read";
  ASSERT_TRUE(read->LockLevels(GFX_LOCK_READ));
  ASSERT_TRUE(source->LockLevels(GFX_LOCK_READ));
  for (int level = 0; level < 7; ++level)
    EXPECT_EQ(0, memcmp(read->GetLevelData(level), source->GetLevelData(level), source->GetLevelSize(level, -1, 7)));
  read->UnlockLevels();
  source->UnlockLevels();
  EXPECT_EQ(1, Recorder().Count(D3D9_PRELOAD));

  // A second user finds the device texture made: its read skips the bytes.
  MemoryStreamBuffer again(copy.data(), static_cast<uint32_t>(copy.size()), false);
  // Steps over the 29-byte header, which ReadTexture consumed in the first pass.
  again.Seek(29);
  TextureGfxDataRecord* second = read->BeginGfxData();
  EXPECT_FALSE(second->createdDeviceTexture);
  read->UnlockLevels();
  read->ReadGfxData(&again, second);
  EXPECT_EQ(0x5A, again.ReadUInt8());
  read->EndGfxData(second, nullptr);
  // Two loads were begun, so it takes two releases: the device texture survives the first and goes
  // with the second.
  read->ReleaseGfxData();
  EXPECT_NE(nullptr, read->GetDeviceTexture());
  read->ReleaseGfxData();
  EXPECT_EQ(nullptr, read->GetDeviceTexture());
}

TEST_F(TextureTest, HeadersThatPromiseMoreThanTheStreamHoldsAreRefused) {
  CreateWindowed();
  std::vector<uint8_t> bytes = Derived(gfx->GetWhiteTexture(), PLATFORM_PC);
  // Taken before the bad headers are read: a refused one must leave no half-made texture in the
  // list.
  const int textures = gfx->GetTextures(0).Count();
  // Each row overwrites one header word and keeps the given number of bytes. The first row writes
  // the width already there, so the missing byte is its only defect.
  const struct {
    size_t offset;
    uint32_t value;
    size_t keep;
  } cases[] = {
      {0, 64, bytes.size() - 1},  // one level byte missing
      {8, 18, bytes.size()},      // no such format
      {16, 3, bytes.size()},      // no such dimension
      {21, 30, bytes.size()},     // more levels than a 64 x 64 texture has
      {0, 0, bytes.size()},       // no width
  };
  for (const auto& c : cases) {
    // A fresh copy per row keeps the defects from adding up.
    std::vector<uint8_t> bad(bytes.begin(), bytes.begin() + static_cast<long>(c.keep));
    memcpy(&bad[c.offset], &c.value, 4);
    MemoryStreamBuffer stream(bad.data(), static_cast<uint32_t>(bad.size()), false);
    EXPECT_EQ(nullptr, gfx->ReadTexture(0, &stream)) << c.offset;
  }
  EXPECT_EQ(textures, gfx->GetTextures(0).Count());
}

TEST_F(TextureTest, UnsupportedFormatsCreateNoDeviceTexture) {
  CreateWindowed();
  // The object itself is made; only its device texture stays null after the attempt to create it.
  TextureBuffer* texture = gfx->CreateTexture(0, 16, 16, GFX_TEXFMT_DXN, TEXKIND_STATIC1, TEXDIM_2D);
  texture->RecreateDeviceTexture();
  EXPECT_EQ(nullptr, texture->GetDeviceTexture());
}

TEST(TextureDeathTest, RunningOutOfTextureMemoryEndsTheProcess) {
  // The GL driver's threads run in this process: the child starts afresh,
  // and the device is made there only.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto runOutOfTextureMemory = [] {
    D3D9ResetVirtualAdapter();
    GfxDx9* gfx = static_cast<GfxDx9*>(CreateGfx(640, 360, 640, 360, 0));
    // Planted after CreateGfx, whose own default textures must still be created; only the texture
    // below meets the error.
    D3D9GetVirtualAdapter().textureCreateResult = D3DERR_OUTOFVIDEOMEMORY;
    gfx->CreateTexture(0, 16, 16, GFX_TEXFMT_ARGB8, TEXKIND_STATIC1, TEXDIM_2D)->RecreateDeviceTexture();
  };
  EXPECT_EXIT(runOutOfTextureMemory(), ::testing::ExitedWithCode(1),
              "The system ran out of texture memory and could not create a new\ntexture. This is most likely");
  D3D9ResetVirtualAdapter();
}

}  // namespace

namespace {

// Like Derived, but the caller chooses the slot kind, the source file and compression. A failed
// write is recorded and whatever bytes exist are still returned.
std::vector<uint8_t> DerivedFor(TextureBuffer* texture, int platform, int slot, const char* source, bool compressed) {
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(platform, &stream);
  EXPECT_TRUE(texture->WriteDerived(writer, platform, slot, source, compressed));
  return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

// The position must leave four bytes in the vector, so callers assert the size first or know it
// from the header.
uint32_t BigWord(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

TEST_F(TextureTest, X360DataOfA2DTextureIsTheHeaderWithTheConsoleFormat) {
  CreateWindowed();
  LogCapture log;
  const std::vector<uint8_t> bytes = DerivedFor(gfx->GetWhiteTexture(), PLATFORM_X360, 1, "", true);
  ASSERT_EQ(29u, bytes.size());
  EXPECT_EQ(64u, BigWord(bytes, 0));
  EXPECT_EQ(7u, BigWord(bytes, 8)) << "DXT5 for slot kind 1";
  EXPECT_EQ(7u, BigWord(bytes, 21)) << "the console texture's levels";
  EXPECT_EQ(0u, BigWord(bytes, 25));
  const std::vector<LogCapture::Warning> warnings = log.Warnings();
  // An ASSERT, since both warnings are indexed below. The empty source name causes them, and the
  // header is still produced from the texture in memory.
  ASSERT_EQ(2u, warnings.size());
  EXPECT_EQ("XboxTextureBufferOrgFileMissing", warnings[0].identifier);
  EXPECT_EQ("Failed to generate derived X360 texture buffer from original file () - generating texture from in-memory "
            "texture!",
            warnings[0].text);
  EXPECT_EQ("TextureBuffer", warnings[1].identifier);
  // The first seven terms are the DXT5 levels from 64 to 1: 64 x 64 is 256 blocks of 16 bytes, and
  // the 4, 2 and 1 pixel levels take one block each.
  EXPECT_EQ(4096 + 1024 + 256 + 64 + 16 + 16 + 16 + 4159, gfx->GetWhiteTexture()->GetMemorySize(2, 1, true));
}

TEST_F(TextureTest, X360CubeDataHoldsEveryFaceAndLevelInBigEndianWords) {
  CreateWindowed();
  // Squares of 16 pixels: each face has the five levels 16, 8, 4, 2 and 1.
  MutableTextureBuffer* cross = Gradient(64, 48, 7);
  const TextureDescriptor descriptor = {0, false, 0, TEXDIM_CUBE};
  TextureBuffer* cube = gfx->CreateTextureFromImage(0, *cross, descriptor);
  ASSERT_EQ(16, cube->GetWidth());
  ASSERT_EQ(5, cube->GetLevelCount());
  const std::vector<uint8_t> bytes = DerivedFor(cube, PLATFORM_X360, 0, nullptr, false);
  uint32_t base, mip;
  // The expected sizes come from the header helper. The base level alone is 6 faces of 1024 bytes,
  // 6144 in all, with the smaller levels counted separately.
  WrappedXGSetCubeTextureHeaderEx(16, false, 0, &base, &mip);
  EXPECT_EQ(6u * 16 * 16 * 4, base);
  EXPECT_EQ(base + mip, BigWord(bytes, 25));
  // Unlike the 2D case, the texel data follows the header here.
  ASSERT_EQ(29u + base + mip, bytes.size());
  EXPECT_EQ(0u, BigWord(bytes, 8)) << "XRGB8 for slot kind 0 without alpha";
  // Face 0 (+X) texel (0, 0) is the cross's (32, 16); face 5 starts 5 faces in.
  const uint8_t* p = cross->GetLevel(0)->GetPixel(32, 16);
  EXPECT_EQ((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3], BigWord(bytes, 29));
  // Texel (3, 2) of face 5, whose square starts at (48, 16). Its word lies at 29 + 5 * 1024 + 35 *
  // 4 = 5289.
  const uint8_t* q = cross->GetLevel(0)->GetPixel(48 + 3, 16 + 2);
  EXPECT_EQ((uint32_t{q[0]} << 24) | (uint32_t{q[1]} << 16) | (uint32_t{q[2]} << 8) | q[3],
            BigWord(bytes, 29 + 5 * 16 * 16 * 4 + (2 * 16 + 3) * 4));
  delete cross;
}

}  // namespace

namespace {

TEST_F(TextureTest, X360DataComesFromTheDerivedSourceFileOfTheSlotKind) {
  ScopedTempDir dir;
  mkdir((dir.Path() + "/tex").c_str(), 0755);
  // Points the project root at the temporary directory so that "/tex/brick.bmp" resolves there;
  // the reset at the end undoes it for later tests.
  InitDirectoryRoots(dir.Path().c_str(), nullptr, nullptr, nullptr);
  auto colour = [](int x, int y, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>(x);
    rgb[1] = static_cast<uint8_t>(y);
    rgb[2] = 128;
  };
  ASSERT_TRUE(WriteTestBmp(dir.Path() + "/tex/brick.bmp", 8, 8, colour));
  // Slot kind 2 reads the "_n" file, not the 8 x 8 one named in the call. Its 128 pixels differ
  // from the texture's 64, so the header also shows the resize.
  ASSERT_TRUE(WriteTestBmp(dir.Path() + "/tex/brick_n.bmp", 128, 128, colour));
  CreateWindowed();
  LogCapture log;
  const std::vector<uint8_t> bytes = DerivedFor(gfx->GetWhiteTexture(), PLATFORM_X360, 2, "/tex/brick.bmp", true);
  // The message is evaluated only when the check fails, so indexing the first warning is not
  // reached with an empty list.
  EXPECT_TRUE(log.Warnings().empty()) << log.Warnings()[0].text;
  ASSERT_EQ(29u, bytes.size());
  EXPECT_EQ(64u, BigWord(bytes, 0)) << "resized to the texture's size";
  EXPECT_EQ(10u, BigWord(bytes, 8)) << "DXN for normal maps";
  EXPECT_EQ(7u, BigWord(bytes, 21));
  ResetFileSystem();
}

}  // namespace

// A texture without a device texture passes over its data; on a stream
// that inflates (which cannot be positioned) the bytes are read past, so
// the next texture's data is where it should be.
TEST_F(TextureTest, DataWithoutADeviceTextureIsPassedOverOnAnInflatingStream) {
  CreateWindowed();
  // DXN has no device format here: no device texture is made.
  TextureBuffer* skipped = gfx->CreateTexture(0, 8, 8, GFX_TEXFMT_DXN, TEXKIND_STATIC, TEXDIM_2D);
  skipped->SetLevelCount(2);
  // The number of bytes ReadGfxData has to pass over for the two levels, although no device
  // texture will receive them.
  const int64_t size = skipped->GetGfxDataSize();
  ASSERT_GT(size, 0);
  MemoryStreamBuffer target;
  {
    CompressingStreamBuffer deflater(&target, -1);
    const std::vector<uint8_t> filler(static_cast<size_t>(size), 0xAB);
    ASSERT_EQ(int32_t(size), deflater.Write(filler.data(), int32_t(size)));
    ASSERT_EQ(4, deflater.Write("next", 4));
    // Finish writes out what the compressor still holds. It must come before the target is rewound
    // and read.
    ASSERT_TRUE(deflater.Finish());
  }
  target.SeekToStart();
  CompressedStreamBuffer inflater(&target, static_cast<int32_t>(target.GetSize()));
  TextureGfxDataRecord* record = skipped->BeginGfxData();
  EXPECT_FALSE(record->createdDeviceTexture);
  skipped->ReadGfxData(&inflater, record);
  skipped->EndGfxData(record, nullptr);
  char next[4] = {};
  // Reading the marker shows that exactly the filler was consumed; a skip that is too short would
  // return 0xAB bytes here.
  EXPECT_EQ(4, inflater.Read(next, 4));
  EXPECT_EQ(0, std::memcmp(next, "next", 4));
  delete skipped;
}
