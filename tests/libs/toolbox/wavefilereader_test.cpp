/*
 * Builds small RIFF files in memory, saves them and checks what WaveTrackDesc and ReadRiffFile
 * make of them; a last test checks the bytes FmtChunk writes. The builders nest: U16 and U32 give
 * little-endian fields, Chunk wraps data in a code and size, and Riff wraps the finished chunks in
 * the outer one. The fixture's tests save under a relative name and read the same name with a
 * leading slash. Expected offsets and frame counts follow from the sizes the builders produce.
 */
#include "libs/toolbox/wavefilereader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/support/tempdir.h"

namespace {

// Builds RIFF files byte by byte.
std::string U16(uint32_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
// U16 keeps only the low 16 bits, so the first call needs no mask: 0x12345678 becomes 78 56 34 12.
std::string U32(uint32_t v) { return U16(v) + U16(v >> 16); }
// The size field leaves out the pad byte. "abc" is stored with size 3 but takes 4 + 4 + 3 + 1 = 12
// bytes. Exactly four characters are read from code, so a shorter one must be blank-padded by the
// caller.
std::string Chunk(const char* code, const std::string& data, bool pad = true) {
  std::string out = std::string(code, 4) + U32(static_cast<uint32_t>(data.size())) + data;
  if (pad && (data.size() & 1)) out += '\0';
  return out;
}
std::string Riff(const char* form, const std::string& body) { return Chunk("RIFF", std::string(form, 4) + body); }
std::string PcmFmt(int channels, int rate, int bits) {
  // Bytes per frame: 2 channels of 16 bits give 4, and 44100 frames a second then give 176400
  // bytes. The whole chunk is 8 + 16 = 24 bytes, the 24 in the offsets below.
  const int align = channels * bits / 8;
  return Chunk("fmt ", U16(1) + U16(channels) + U32(rate) + U32(rate * align) + U16(align) + U16(bits));
}
std::string Cue(std::initializer_list<std::pair<uint32_t, uint32_t>> points) {
  std::string data = U32(static_cast<uint32_t>(points.size()));
  // Each point takes six 32-bit fields, 24 bytes, with the id first and the position in both the
  // second and the last field.
  for (auto& p : points) data += U32(p.first) + U32(p.second) + U32(0x61746164) + U32(0) + U32(0) + U32(p.second);
  return Chunk("cue ", data);
}
std::string Labl(uint32_t id, const std::string& text) { return Chunk("labl", U32(id) + text + std::string(1, '\0')); }

// The file system is reset around each test so that no state passes from one to the next. As a
// member, m_dir is built before the constructor's body runs and destroyed after the destructor's,
// so it exists during both resets.
class WaveFileTest : public ::testing::Test {
protected:
  WaveFileTest() { ResetFileSystem(); }
  ~WaveFileTest() override { ResetFileSystem(); }
  void Save(const std::string& name, const std::string& bytes) {
    // Binary mode keeps newline bytes from being translated on Windows. Opening also empties an
    // existing file, which lets the loops below save under one name again and again.
    std::ofstream out(name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ScopedTempDir m_dir;
};

TEST(MakeFourCCTest, FirstCharacterLowestAndBlankPadded) {
  // 'R' is 0x52 and ends up in the lowest byte. Codes shorter than four characters are filled with
  // 0x20, so "fmt" and "fmt " give the same value.
  EXPECT_EQ(0x46464952u, MakeFourCC("RIFF"));
  EXPECT_EQ(0x20746D66u, MakeFourCC("fmt "));
  EXPECT_EQ(0x20746D66u, MakeFourCC("fmt"));
  EXPECT_EQ(0x20202061u, MakeFourCC("a"));
}

TEST_F(WaveFileTest, SummaryOfAStereoFileCountsFramesAndFindsTheData) {
  // "data" of 441,000 bytes plus a second data chunk that is not recorded.
  std::string body = PcmFmt(2, 44100, 16) + Chunk("data", std::string(441000, '\x01')) + Chunk("data", std::string(8, 'x'));
  Save("a.wav", Riff("WAVE", body));
  WaveTrackDesc desc("/a.wav");
  // 441,000 bytes at 4 bytes a frame. Counting the second data chunk as well would add 2 frames.
  EXPECT_EQ(110250, desc.frameCount);
  EXPECT_EQ(2, desc.channelCount);
  EXPECT_EQ(44100, desc.sampleRate);
  // 12 bytes of RIFF header and form, 24 of fmt chunk and 8 of data header: 44.
  EXPECT_EQ(12 + 24 + 8, desc.dataOffset);  // right after the data chunk's header
  EXPECT_STREQ("/a.wav", desc.fileName.CStr());
}

TEST_F(WaveFileTest, MarkersComeSortedByPositionWithTheirLabels) {
  struct Case {
    const char* name;
    std::string lists;
    const char* first;
    const char* second;
  };
  const std::string adtl = Chunk("LIST", std::string("adtl") + Labl(1, "b") + Labl(2, "a"));
  // Labels of odd size ("bb" + id + zero = 7 bytes) are followed by a pad byte.
  const std::string odd = Chunk("LIST", std::string("adtl") + Labl(1, "bb") + Labl(2, "aa"));
  // The length 5 is given explicitly to keep the zero inside the text; a plain literal would stop
  // before it.
  const std::string info = Chunk("LIST", std::string("INFO") + Chunk("INAM", std::string("song\0", 5)));
  const Case cases[] = {
      {"labels", adtl, "a", "b"},
      {"odd labels", odd, "aa", "bb"},
      {"INFO first hides the labels", info + adtl, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Point 1 lies at 500 and point 2 at 100, so sorting puts point 2 first and its label has to
    // move with it. With the INFO list in front, both markers remain but their labels stay empty.
    Save("m.wav", Riff("WAVE", PcmFmt(1, 22050, 16) + Cue({{1, 500}, {2, 100}}) + c.lists + Chunk("data", "abcd")));
    WaveTrackDesc desc("/m.wav");
    ASSERT_EQ(2, desc.markers.Count());
    EXPECT_EQ(100, desc.markers[0].position);
    EXPECT_STREQ(c.first, desc.markers[0].label.CStr());
    EXPECT_EQ(500, desc.markers[1].position);
    EXPECT_STREQ(c.second, desc.markers[1].label.CStr());
    EXPECT_EQ(2, desc.frameCount);
  }
}

TEST_F(WaveFileTest, OddSubChunkBeforeTheDataIsSteppedOverWithItsPad) {
  Save("o.wav", Riff("WAVE", PcmFmt(1, 8000, 16) + Chunk("junk", "abc") + Chunk("data", "0123456789")));
  WaveTrackDesc desc("/o.wav");
  EXPECT_EQ(5, desc.frameCount);
  // The junk chunk counts 12 bytes: 8 of header, 3 of data and 1 of padding.
  EXPECT_EQ(12 + 24 + 12 + 8, desc.dataOffset);
}

TEST_F(WaveFileTest, BrokenFilesGiveNoFramesAndReadNothingOutside) {
  struct Case {
    const char* name;
    std::string bytes;
    int frames;
  };
  std::string truncatedData = Riff("WAVE", PcmFmt(2, 44100, 16) + Chunk("data", std::string(400, 'a')));
  // The header still declares 400 bytes but 200 are left, which at 4 bytes a frame gives 50
  // frames.
  truncatedData.resize(truncatedData.size() - 200);
  // Bad cue data does not spoil the audio: the cue chunk claims 1,000,000 points with room for
  // one, and the file still reports its single frame.
  const Case cases[] = {
      {"no fmt chunk", Riff("WAVE", Chunk("data", std::string(100, 'a'))), 0},
      {"zero channels", Riff("WAVE", Chunk("fmt ", U16(1) + U16(0) + U32(8000) + U32(0) + U16(0) + U16(16)) + Chunk("data", "ab")), 0},
      {"data cut short by the end of the file", truncatedData, 50},
      {"other form", Riff("AVI ", PcmFmt(1, 8000, 16) + Chunk("data", "ab")), 0},
      {"huge declared fmt", Riff("WAVE", "fmt " + U32(0x7FFFFFF0) + U16(1) + U16(1)), 0},
      {"cue count past its chunk", Riff("WAVE", PcmFmt(1, 8000, 16) + Chunk("cue ", U32(1000000) + std::string(24, 'c')) + Chunk("data", "ab")), 1},
      {"empty", std::string(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Save("b.wav", c.bytes);
    WaveTrackDesc desc("/b.wav");
    EXPECT_EQ(c.frames, desc.frameCount);
  }
  WaveTrackDesc missing("/missing.wav");
  EXPECT_EQ(0, missing.frameCount);
}

TEST_F(WaveFileTest, WalkerRecordsChunksOnceAndCompletesTheSet) {
  Save("w.wav", Riff("WAVE", PcmFmt(1, 8000, 16) + Chunk("data", "ab") + Chunk("data", "cdef")));
  FmtChunk fmt;
  DataChunk data;
  // The set fills the chunks through the pointers given to Add. They are declared before it and so
  // outlive it.
  RiffChunkSet set(MakeFourCC("WAVE"));
  set.Add(&fmt, false);
  set.Add(&data, false);
  ReadRiffFile("/w.wav", &set, false);
  EXPECT_TRUE(set.complete);
  // The three chunks with their headers, 24 + 10 + 12 = 46; the four bytes of the form are not
  // counted.
  EXPECT_EQ(24 + 10 + 12, set.riffDataSize);
  ASSERT_TRUE(data.found);
  // The first data chunk wins: the second would have given 4.
  EXPECT_EQ(2, data.dataSize);
  EXPECT_EQ(0, std::memcmp("ab", data.data, 2));
  EXPECT_EQ(FmtChunk::kPlain, fmt.kind);
  EXPECT_EQ(1, fmt.samplesPerBlock);
  EXPECT_EQ(0, fmt.coefficients.Count());
}

TEST_F(WaveFileTest, AdpcmFormatTakesSevenCoefficientPairs) {
  std::string full = U16(2) + U16(1) + U32(22050) + U32(11155) + U16(512) + U16(4) + U16(2) + U16(1012) + U16(7);
  // Runs from -300 to 1000, so the first three values also test that the sign survives 16-bit
  // storage.
  for (int i = 0; i < 14; ++i) full += U16(static_cast<uint32_t>(static_cast<int16_t>(i * 100 - 300)));
  Save("full.wav", Riff("WAVE", Chunk("fmt ", full) + Chunk("data", "ab")));
  // 20 bytes end right after the 1012, before the pair count and the coefficients. The samples per
  // block are therefore still read, while the 14 coefficients are present but zero.
  Save("short.wav", Riff("WAVE", Chunk("fmt ", full.substr(0, 20)) + Chunk("data", "ab")));
  for (const char* name : {"/full.wav", "/short.wav"}) {
    SCOPED_TRACE(name);
    FmtChunk fmt;
    RiffChunkSet set(MakeFourCC("WAVE"));
    set.Add(&fmt, false);
    ReadRiffFile(name, &set, false);
    EXPECT_EQ(FmtChunk::kAdpcm, fmt.kind);
    EXPECT_EQ(512, fmt.blockAlign);
    EXPECT_EQ(4, fmt.bitsPerSample);
    ASSERT_EQ(14, fmt.coefficients.Count());
    const bool shortRecord = std::strcmp(name, "/short.wav") == 0;
    EXPECT_EQ(1012, fmt.samplesPerBlock);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(shortRecord ? 0 : i * 100 - 300, fmt.coefficients[i]);
  }
}

TEST(FmtChunkWriteTest, ShortRecordUpToStereoExtensibleAbove) {
  struct Case {
    int channels;
    int32_t size;
    uint32_t tag;
    uint32_t mask;
  };
  // Stereo fits the 18-byte record with tag 1. Six channels need the 40-byte one and set the six
  // lowest mask bits, 63; four channels get the long record with an empty mask.
  const Case cases[] = {{2, 18, 1, 0}, {6, 40, 0xFFFE, 63}, {4, 40, 0xFFFE, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    FmtChunk fmt;
    fmt.channels = c.channels;
    fmt.sampleRate = 44100;
    fmt.bitsPerSample = 16;
    fmt.blockAlign = c.channels * 2;
    fmt.averageBytesPerSecond = 44100 * c.channels * 2;
    MemoryStreamBuffer stream;
    fmt.Write(stream);
    ASSERT_EQ(c.size, stream.Tell());
    const uint8_t* b = static_cast<const uint8_t*>(stream.GetData());
    EXPECT_EQ(c.tag, static_cast<uint32_t>(b[0] | (b[1] << 8)));
    EXPECT_EQ(c.channels, b[2]);
    EXPECT_EQ(c.channels * 2, b[12]);
    if (c.size == 40) {
      // The extension size at offset 16 counts the bytes after the first 18: 40 - 18 = 22.
      EXPECT_EQ(22, b[16]);
      // Comparing one byte is enough, as the largest mask expected here is 63.
      EXPECT_EQ(c.mask, static_cast<uint32_t>(b[20]));
      // Offsets 24 and 39 are the first and last bytes of the 16-byte subformat identifier.
      EXPECT_EQ(0x01, b[24]);
      EXPECT_EQ(0x71, b[39]);
    }
  }
}

}  // namespace
