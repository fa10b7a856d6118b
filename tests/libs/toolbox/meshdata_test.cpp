/*
 * Checks that a mesh of vertices and 32-bit indices survives a trip through a byte stream and that
 * damaged input is refused. Most tests build a mesh from literal lists, write it through a
 * NativeStreamWriter into a memory stream, then compare the raw bytes or rewind and read them into
 * another mesh. The layout is a vertex count, three floats per vertex, an index count and the
 * indices, all as 4-byte words. Damaged input is spelled out as words and fed through a stream
 * that knows its size and through one that does not.
 */
#include "libs/toolbox/meshdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"

namespace {

// Indices are appended unchecked, so a test may pass ones that point past the vertices.
MeshData MakeMesh(const std::vector<Vector>& vertices, const std::vector<uint32_t>& indices) {
  MeshData mesh;
  for (const Vector& v : vertices) mesh.GetVertices().PushBack(v);
  for (uint32_t i : indices) mesh.GetIndices().PushBack(i);
  return mesh;
}

std::vector<uint8_t> Bytes(const MemoryStreamBuffer& stream) {
  return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

std::vector<uint8_t> Words(const std::vector<uint32_t>& words, bool bigEndian) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    // Little endian shifts by 0, 8, 16, 24 and big endian by 24, 16, 8, 0, so 0x01020304 comes out
    // as 04 03 02 01 or 01 02 03 04.
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(w >> (bigEndian ? 24 - 8 * k : 8 * k)));
  }
  return out;
}

// A stream over a copy of bytes, read from the start.
struct ByteStream {
  // Members are initialised in declaration order, so bytes has to stay declared ahead of stream,
  // whose constructor takes its pointer and size.
  explicit ByteStream(std::vector<uint8_t> b) : bytes(std::move(b)), stream(bytes.data(), bytes.size(), false) {}
  std::vector<uint8_t> bytes;
  MemoryStreamBuffer stream;
};

// Hands out bytes without telling how many are left, as a compressed derived
// file does.
class MeshDataPipeStream : public StreamBuffer {
public:
  explicit MeshDataPipeStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
  bool Flush() override { return true; }
  // The byte is widened from unsigned, so 0xFF is returned as 255 and stays distinct from the -1
  // that marks the end.
  int32_t GetChar() override { return m_position < m_bytes.size() ? m_bytes[m_position++] : -1; }
  int32_t PeekChar() override { return m_position < m_bytes.size() ? m_bytes[m_position] : -1; }
  bool PutChar(int32_t) override { return false; }
  int32_t Read(void* buffer, int32_t count) override {
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
    // The position never passes the end, so the subtraction cannot wrap.
    const size_t n = std::min(m_bytes.size() - m_position, static_cast<size_t>(count < 0 ? 0 : count));
    if (n > 0) std::memcpy(buffer, m_bytes.data() + m_position, n);
    m_position += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  // Seeking moves nothing and reports the current position, so a reader cannot find the length by
  // going to the end and back.
  int32_t Seek(int32_t) override { return Tell(); }
  bool SeekToStart() override { return false; }
  bool SeekToEnd() override { return false; }
  int32_t Tell() override { return static_cast<int32_t>(m_position); }
  bool StepBack() override { return false; }
  bool IsEOF() override { return m_position >= m_bytes.size(); }

private:
  std::vector<uint8_t> m_bytes;
  size_t m_position = 0;
};

TEST(MeshDataTest, WritesCountsVerticesAndIndicesInTheTargetByteOrder) {
  // The last index has four different bytes, so a wrong byte order cannot go unnoticed. It is far
  // beyond the two vertices, yet is written as it stands.
  const MeshData mesh = MakeMesh({{1.0f, 2.0f, 3.0f}, {-0.5f, 4.0f, 0.0f}}, {0, 1, 0x01020304u});
  // 1.0f, 2.0f, 3.0f, -0.5f, 4.0f and 0.0f as IEEE words.
  const std::vector<uint32_t> words = {2,          0x3F800000, 0x40000000, 0x40400000, 0xBF000000, 0x40800000,
                                       0x00000000, 3,          0,          1,          0x01020304};
  const struct {
    int kind;
    bool bigEndian;
  } cases[] = {{PLATFORM_EDITOR, false}, {PLATFORM_PC, false}, {PLATFORM_MAXPLUGIN, false},
               {PLATFORM_X360, true},    {PLATFORM_PS3, true}};
  for (const auto& c : cases) {
    MemoryStreamBuffer stream;
    NativeStreamWriter writer(c.kind, &stream);
    ASSERT_TRUE(mesh.Write(writer));
    EXPECT_EQ(Words(words, c.bigEndian), Bytes(stream)) << "platform kind " << c.kind;
  }
}

TEST(MeshDataTest, ReadsBackWhatWasWrittenForThePc) {
  // Index 5 points past the three vertices and the seventh index belongs to no whole triangle.
  // Both must come back unchanged, as reading neither validates nor trims the indices.
  const MeshData original = MakeMesh({{1.5f, -2.0f, 3.25f}, {7.0f, 8.0f, 9.0f}, {0.0f, 0.0f, -1.0f}}, {2, 1, 0, 0, 1, 2, 5});
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  ASSERT_TRUE(original.Write(writer));
  // Writing left the position behind the last byte, so the stream is rewound before it is read.
  stream.SeekToStart();

  MeshData copy;
  ASSERT_TRUE(copy.Read(&stream));
  ASSERT_EQ(3, copy.GetVertexCount());
  ASSERT_EQ(7, copy.GetIndexCount());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(original.GetVertexData()[i], copy.GetVertexData()[i]);
  EXPECT_EQ(0, std::memcmp(original.GetIndexData(), copy.GetIndexData(), 7 * 4));
  // Seven indices make two whole triangles.
  EXPECT_EQ(2, copy.GetTriangleCount());
  // The read consumes exactly what was written: 4 + 3 * 12 + 4 + 7 * 4 = 72 bytes.
  EXPECT_TRUE(stream.IsEOF());
}

TEST(MeshDataTest, EmptyMeshWritesTwoZeroCountsAndReadsBackEmpty) {
  MeshData empty;
  MemoryStreamBuffer stream;
  // A big-endian target does no harm to the read below, because a count of zero has the same bytes
  // in either order.
  NativeStreamWriter writer(PLATFORM_PS3, &stream);
  ASSERT_TRUE(empty.Write(writer));
  EXPECT_EQ(std::vector<uint8_t>(8, 0), Bytes(stream));

  // Storage that exists but holds no vertex still gives null data pointers.
  MeshData mesh = MakeMesh({{1.0f, 1.0f, 1.0f}}, {0, 0, 0});
  stream.SeekToStart();
  ASSERT_TRUE(mesh.Read(&stream));
  EXPECT_EQ(0, mesh.GetVertexCount());
  EXPECT_EQ(nullptr, mesh.GetVertexData());
  EXPECT_EQ(nullptr, mesh.GetIndexData());
  EXPECT_EQ(0, mesh.GetTriangleCount());
  // Without vertices the bounds collapse to a box at the origin instead of keeping some extreme
  // starting values.
  const AABB box = mesh.GetBounds();
  EXPECT_EQ(Vector(0.0f, 0.0f, 0.0f), box.min.GetVector());
  EXPECT_EQ(Vector(0.0f, 0.0f, 0.0f), box.max.GetVector());
}

TEST(MeshDataTest, BoundsTakeEachAxisSeparately) {
  // In the second case each corner mixes all three vertices: the minimum takes x from the second,
  // y from the first and z from the third. The single vertex of the first case catches a minimum
  // that starts from zero, which would give 0 instead of 1.
  const struct {
    std::vector<Vector> vertices;
    Vector min;
    Vector max;
  } cases[] = {
      {{{1.0f, 2.0f, 3.0f}}, {1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}},
      {{{1.0f, -2.0f, 3.0f}, {-4.0f, 5.0f, 0.5f}, {2.0f, 0.0f, -6.0f}}, {-4.0f, -2.0f, -6.0f}, {2.0f, 5.0f, 3.0f}},
  };
  for (const auto& c : cases) {
    const AABB box = MakeMesh(c.vertices, {}).GetBounds();
    EXPECT_EQ(c.min, box.min.GetVector());
    EXPECT_EQ(c.max, box.max.GetVector());
  }
}

TEST(MeshDataTest, ReadingASmallerMeshKeepsTheCapacityAndReplacesTheContents) {
  MeshData big;
  for (int i = 0; i < 10; ++i) big.GetVertices().PushBack(Vector(float(i), 0.0f, 0.0f));
  big.GetVertices().Reserve(10);
  // The capacity is recorded rather than taken to be 10, since appending may have grown the array
  // further.
  const int capacity = big.GetVertices().Capacity();

  const MeshData small = MakeMesh({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}}, {3, 2, 1});
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  ASSERT_TRUE(small.Write(writer));
  stream.SeekToStart();
  ASSERT_TRUE(big.Read(&stream));
  EXPECT_EQ(4, big.GetVertexCount());
  // The count fell from ten to four but the capacity did not, so the array's storage was not
  // trimmed to the smaller mesh.
  EXPECT_EQ(capacity, big.GetVertices().Capacity());
  EXPECT_EQ(Vector(4, 4, 4), big.GetVertexData()[3]);
  EXPECT_EQ(1, big.GetTriangleCount());
}

TEST(MeshDataTest, CopiesAreIndependent) {
  const MeshData original = MakeMesh({{1, 2, 3}}, {0, 0, 0});
  MeshData constructed(original);
  MeshData assigned;
  assigned = original;
  // Each copy is changed in a different array, one by overwriting a vertex and the other by adding
  // an index, so sharing of either array would show in the original.
  constructed.GetVertexData()[0].x = 9.0f;
  assigned.GetIndices().PushBack(7);
  EXPECT_EQ(Vector(1, 2, 3), original.GetVertexData()[0]);
  EXPECT_EQ(3, original.GetIndexCount());
  EXPECT_EQ(Vector(1, 2, 3), assigned.GetVertexData()[0]);
  EXPECT_EQ(MeshData::kMemoryCategory, constructed.GetVertices().GetMemoryCategory());
}

// Counts that the stream cannot hold are refused before anything is
// allocated or read, and the mesh is left empty rather than half-filled.
TEST(MeshDataTest, RefusesCountsTheStreamCannotHold) {
  // One whole vertex with nothing after it, so the read gets through the vertices and fails at the
  // index count.
  const std::vector<uint32_t> oneVertex = {1, 0x3F800000, 0x3F800000, 0x3F800000};
  // The wrapping case claims 0x15555556 vertices of 12 bytes, which is 2^32 + 8 bytes. Cut to 32
  // bits that is 8, which would seem to fit in the 12 bytes that follow, so the size check must
  // not be done in 32 bits.
  const struct {
    const char* name;
    std::vector<uint32_t> words;
  } cases[] = {
      {"empty stream", {}},
      {"vertex count beyond the data", {1000, 0x3F800000, 0x3F800000, 0x3F800000, 0}},
      {"vertex count of 2^32 - 1", {0xFFFFFFFFu, 0}},
      {"vertex count whose byte size wraps 32 bits", {0x15555556u, 0, 0, 0}},
      {"missing index count", oneVertex},
      {"index count beyond the data", {1, 0, 0, 0, 3, 0, 1}},
      {"index count of 2^31", {0, 0x80000000u, 0}},
  };
  for (const auto& c : cases) {
    // The mesh starts with contents, so the zero counts below prove that a failed read clears it.
    MeshData mesh = MakeMesh({{5, 5, 5}}, {0, 0, 0});
    ByteStream in(Words(c.words, false));
    EXPECT_FALSE(mesh.Read(&in.stream)) << c.name;
    EXPECT_EQ(0, mesh.GetVertexCount()) << c.name;
    EXPECT_EQ(0, mesh.GetIndexCount()) << c.name;
  }
}

// A stream that cannot tell its size (a compressed derived file) reads a
// mesh of many vertices back (before, the count was checked against a size
// of 0 and every such mesh refused); a count beyond its bytes still fails,
// leaving the mesh empty.
TEST(MeshDataTest, AStreamThatCannotTellItsSizeReadsTheMeshAndStopsAtItsEnd) {
  MeshData big;
  // Each x holds the vertex's own number, so a vertex that lands in the wrong place is noticed.
  // The vertices take 480000 bytes.
  for (int i = 0; i < 40000; ++i) big.GetVertices().PushBack(Vector(float(i), 1.0f, 2.0f));
  for (uint32_t i : {0u, 39999u, 7u}) big.GetIndices().PushBack(i);
  MemoryStreamBuffer written;
  NativeStreamWriter writer(PLATFORM_PC, &written);
  ASSERT_TRUE(big.Write(writer));
  MeshDataPipeStream whole(Bytes(written));
  MeshData read;
  ASSERT_TRUE(read.Read(&whole));
  ASSERT_EQ(40000, read.GetVertexCount());
  EXPECT_EQ(Vector(39999.0f, 1.0f, 2.0f), read.GetVertexData()[39999]);
  ASSERT_EQ(3, read.GetIndexCount());
  EXPECT_EQ(39999u, read.GetIndexData()[1]);

  // The first entry claims 1048576 vertices but carries the bytes of one. The second holds its
  // vertex in full and then two of three indices, so vertices already read have to be dropped
  // again.
  const std::vector<std::vector<uint32_t>> cut = {{0x00100000u, 0, 0, 0}, {1, 0, 0, 0, 3, 0, 1}};
  for (const std::vector<uint32_t>& words : cut) {
    MeshDataPipeStream in(Words(words, false));
    MeshData mesh = MakeMesh({{5, 5, 5}}, {0, 0, 0});
    EXPECT_FALSE(mesh.Read(&in));
    EXPECT_EQ(0, mesh.GetVertexCount());
    EXPECT_EQ(0, mesh.GetIndexCount());
  }
}

}  // namespace
