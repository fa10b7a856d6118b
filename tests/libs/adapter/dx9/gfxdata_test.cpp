/*
 * Checks the vertex packing functions and the streams that vertex and index buffers write and read
 * back. The packing cases work on plain arrays, while the device cases call CreateWindowed first
 * and then make their buffers through gfx. A round trip locks and fills a buffer, writes it with
 * WriteDerived into a memory stream, rewinds and reads the header, and then runs BeginGfxData,
 * ReadGfxData and EndGfxData in that order to bring in the data.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/dx9/vertexpacking.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/crc32.h"
#include "tests/libs/adapter/dx9/gfxtestkit.h"

namespace {

// Copies the bytes out, so the offset need not be aligned; the word comes back in the host's byte
// order.
uint32_t WordAt(const uint8_t* bytes, size_t at) {
  uint32_t w;
  memcpy(&w, bytes + at, 4);
  return w;
}

TEST(VertexPackingTest, HalvesAndColours) {
  // Filled with nonzero values, so the zero expected in h[3] shows that the fourth half was
  // written.
  uint16_t h[4] = {9, 9, 9, 9};
  Half4FromVector(h, Vector(1.0f, -2.0f, 0.5f));
  EXPECT_EQ(h[0], 0x3C00);
  EXPECT_EQ(h[1], 0xC000);
  EXPECT_EQ(h[2], 0x3800);
  EXPECT_EQ(h[3], 0);
  // Adds in place: 1 + 1 = 2 (0x4000), -2 + 2 = 0 and 0.5 + 0.5 = 1 (0x3C00).
  AddToHalf3(h, Vector(1.0f, 2.0f, 0.5f));
  EXPECT_EQ(h[0], 0x4000);
  EXPECT_EQ(h[1], 0);
  EXPECT_EQ(h[2], 0x3C00);
  float f[2];
  FloatsToHalf2(h, 0.25f, 3.0f);
  HalfToFloat2(f, h);
  EXPECT_EQ(f[0], 0.25f);
  EXPECT_EQ(f[1], 3.0f);
  uint32_t colour = 0;
  SetColourFromRGBA(&colour, 0x11, 0x22, 0x33, 0x44);
  EXPECT_EQ(colour, 0x44112233u);
  uint16_t tiny = 7;
  // The smallest subnormal half is 2^-24, about 6e-8, so 1e-9 rounds to zero.
  FloatToHalf(&tiny, 1.0e-9f);
  EXPECT_EQ(tiny, 0);
  FloatToHalf(&tiny, 9.5367431640625e-07f);  // 2^-20
  // 2^-20 is 16 steps of 2^-24, hence a mantissa of 0x0010 with a zero exponent.
  EXPECT_EQ(tiny, 0x0010) << "a subnormal half";
}

TEST(VertexPackingTest, GfxDataVersionIsTheChecksumOfItsFourNumbers) {
  Crc32 crc;
  crc.AddString("15823");
  EXPECT_EQ(GetGfxDataVersion(), crc.GetValue()) << "fed one after another, the texts run together";
}

TEST(VertexPackingTest, Format5UnpacksToFormat7) {
  uint8_t in[44] = {};
  // The input record is packed by hand: position at byte 0, normal halves at 12, colour at 20,
  // texture coordinates at 24 and a second vector at 36, 44 bytes in all.
  const float position[3] = {1, 2, 3};
  memcpy(in, position, 12);
  uint16_t normal[4];
  Half4FromVector(normal, Vector(0, 1, 0));
  memcpy(in + 12, normal, 8);
  const uint32_t colour = 0xAABBCCDDu;
  memcpy(in + 20, &colour, 4);
  uint16_t uv[2];
  FloatsToHalf2(uv, 0.5f, 0.25f);
  memcpy(in + 24, uv, 4);
  uint16_t t2[4];
  Half4FromVector(t2, Vector(4, 5, 6));
  memcpy(in + 36, t2, 8);
  float out[15];
  UnpackVertexFormat5To7(out, in);
  EXPECT_EQ(out[2], 3.0f);
  EXPECT_EQ(out[4], 1.0f);
  // The colour passes through as raw bits in the seventh float slot, so it is compared as a word
  // and not as a float.
  EXPECT_EQ(WordAt(reinterpret_cast<uint8_t*>(out), 24), colour);
  EXPECT_EQ(out[7], 0.5f);
  EXPECT_EQ(out[8], 0.25f);
  EXPECT_EQ(out[14], 6.0f);
}

TEST_F(GfxTest, ConvertVerticesKeepsTheCommonBytesAndZeroesTheRest) {
  CreateWindowed();
  VertexBuffer* narrow = gfx->CreateVertexBuffer(0, 9, 2, 0);   // 20 bytes
  VertexBuffer* wide = gfx->CreateVertexBuffer(0, 10, 3, 0);    // 32 bytes, one more vertex
  uint8_t source[40];
  for (int i = 0; i < 40; ++i) source[i] = static_cast<uint8_t>(i + 1);
  uint8_t out[96];
  memset(out, 0xEE, sizeof(out));
  ConvertVertices(out, wide, source, narrow);
  // Source byte i holds i + 1, so the last byte of the 20-byte vertex 0 is 20 and the first byte
  // of vertex 1 is 21.
  EXPECT_EQ(out[19], 20);
  EXPECT_EQ(out[20], 0);
  EXPECT_EQ(out[32], 21) << "vertex 1 starts at the source's second vertex";
  EXPECT_EQ(out[64], 0) << "a vertex the source does not have is zero";
}

TEST_F(GfxTest, DerivedVertexStreamsWriteElementByElement) {
  CreateWindowed();
  VertexBuffer* buffer = gfx->CreateVertexBuffer(0, 1, 2, kVertexBufferDoubleBuffered);
  ASSERT_TRUE(buffer->Create());
  uint8_t* v = static_cast<uint8_t*>(buffer->Lock(0, 0, 0));
  const float a[6] = {1, 2, 3, 0, 0.5f, 0.25f};
  memcpy(v, a, 24);
  const uint32_t colour = 0x11223344u;
  // Replaces the fourth float of a, which only holds the colour's place between position and
  // texture coordinates.
  memcpy(v + 12, &colour, 4);
  buffer->Unlock();
  // Kind 3 stores words big-endian and moves the colour's top byte to the bottom: 0x11223344
  // becomes 0x22334411.
  const struct {
    int platformKind;
    uint32_t colour;
    bool bigEndian;
  } cases[] = {{1, 0x11223344u, false}, {3, 0x22334411u, true}};
  for (const auto& c : cases) {
    MemoryStreamBuffer stream;
    NativeStreamWriter writer(c.platformKind, &stream);
    ASSERT_TRUE(buffer->WriteDerived(writer));
    ASSERT_EQ(stream.GetSize(), 12u + 2 * 24);
    // Skips the 12-byte header and the 12 bytes of position in vertex 0.
    uint32_t written = WordAt(stream.GetData(), 12 + 12);
    if (c.bigEndian) written = __builtin_bswap32(written);
    EXPECT_EQ(written, c.colour) << c.platformKind;
  }
  // Read back: the header makes the buffer, the data follow through the
  // graphics-data sequence.
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(1, &stream);
  ASSERT_TRUE(buffer->WriteDerived(writer));
  stream.SeekToStart();
  VertexBuffer* read = gfx->ReadVertexBuffer(0, &stream, true);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetFlags(), kVertexBufferDoubleBuffered | kGfxBufferExternalMemory);
  EXPECT_EQ(read->GetVertexCount(), 2);
  GfxDataRecord* record = read->BeginGfxData();
  read->ReadGfxData(&stream, record);
  // With no list given, the block stays with the buffer as its CPU copy; the index buffer case
  // below passes a list instead.
  read->EndGfxData(record, nullptr);
  const uint8_t* device = static_cast<VertexBuffer_Dx9*>(read)->GetDeviceBuffer()->GetBytes();
  EXPECT_EQ(memcmp(device, static_cast<VertexBuffer_Dx9*>(buffer)->GetCpuCopy(), 48), 0);
  EXPECT_EQ(memcmp(static_cast<VertexBuffer_Dx9*>(read)->GetCpuCopy(), device, 48), 0) << "the block became the copy";
  int bytes, blocks;
  read->GetMemorySize(3, &bytes, &blocks);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(blocks, 2);
  // Two blocks of 2 x 24 = 48 bytes, the device buffer and the CPU copy.
  EXPECT_EQ(read->GetExternalMemorySize(3), 96);
  read->GetMemorySize(0, &bytes, &blocks);
  EXPECT_EQ(bytes, 2 * (48 + 4));
  read->ReleaseGfxData();
  EXPECT_FALSE(read->HasDeviceBuffer());
}

TEST_F(GfxTest, Format4BuffersWriteOnlyTheirHeader) {
  CreateWindowed();
  VertexBuffer* buffer = gfx->CreateVertexBuffer(0, 4, 3, 0);
  ASSERT_TRUE(buffer->Create());
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(1, &stream);
  EXPECT_TRUE(buffer->WriteDerived(writer));
  // The buffer has three vertices, so 12 bytes mean that no vertex data followed the header.
  EXPECT_EQ(stream.GetSize(), 12u);
}

TEST_F(GfxTest, IndexGfxDataGoesToAListAndIsRelocated) {
  CreateWindowed();
  IndexBuffer* source = gfx->CreateIndexBuffer(0, 3, GFX_TRIANGLE_LIST, 0);
  ASSERT_TRUE(source->Create());
  uint16_t* indices = static_cast<uint16_t*>(source->Lock(0, 0, 0));
  indices[0] = 4;
  indices[1] = 5;
  indices[2] = 6;
  source->Unlock();
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(1, &stream);
  ASSERT_TRUE(source->WriteDerived(writer));
  EXPECT_EQ(WordAt(stream.GetData(), 4), 6u) << "size in bytes";
  stream.SeekToStart();
  IndexBuffer* read = gfx->ReadIndexBuffer(0, &stream, false);
  ASSERT_NE(read, nullptr);
  GfxDataRecord* record = read->BeginGfxData();
  read->ReadGfxData(&stream, record);
  GfxDataBlockList list;
  read->EndGfxData(record, &list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_FALSE(static_cast<IndexBuffer_Dx9*>(read)->HasCpuCopy()) << "the block went to the list";
  // Position in the list, moved on by one for the single block this buffer takes back.
  int index = 0;
  read->RelocateGfxData(&list, &index);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(static_cast<const uint16_t*>(read->Lock(GFX_LOCK_READ, 0, 0))[2], 6);
  read->Unlock();
  const uint16_t* device = reinterpret_cast<const uint16_t*>(static_cast<IndexBuffer_Dx9*>(read)->GetDeviceBuffer()->GetBytes());
  EXPECT_EQ(device[1], 5) << "the device buffer was filled during the read";
}

}  // namespace
