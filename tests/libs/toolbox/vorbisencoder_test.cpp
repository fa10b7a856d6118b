/*
 * Encodes generated tones with VorbisEncoder, inspects the resulting byte stream and feeds it to
 * VorbisPacketDecoder. Encode drains an encoder into byte chunks with their start frames and frame
 * counts, Records cuts a chunk into 32-byte headers and the payloads behind them, and DecodeAll
 * plays the chunks back in order through one decoder. The round trip depends on that order,
 * because the header records stand at the start of the first chunk. The decoder is also given
 * single-frame requests and damaged blocks.
 */
#include "libs/toolbox/vorbisencoder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "tests/support/logcapture.h"
#include "tests/support/memoryaudiosource.h"

namespace {

struct EncodedRecord {
  uint32_t reserved;
  int32_t bytes;
  int32_t bos;
  int32_t eos;
  int64_t granule;
  int64_t number;
  // Points into the parsed block and is no copy, so a record is usable only while that block's
  // bytes stay in place.
  const uint8_t* data;
};

// Reads every record of a block byte by byte.
std::vector<EncodedRecord> Records(const uint8_t* p, int32_t size) {
  std::vector<EncodedRecord> out;
  // The top byte is widened to unsigned before its shift; as a plain int, a byte from 0x80 up
  // would be shifted into the sign bit.
  auto u32 = [](const uint8_t* q) { return static_cast<uint32_t>(q[0] | (q[1] << 8) | (q[2] << 16) | (uint32_t{q[3]} << 24)); };
  auto u64 = [&](const uint8_t* q) { return static_cast<uint64_t>(u32(q)) | (static_cast<uint64_t>(u32(q + 4)) << 32); };
  int32_t at = 0;
  // Needs a whole 32-byte header to go on. Fewer leftover bytes end the loop with at below size,
  // and a payload declared past the end leaves at above it.
  while (at + 32 <= size) {
    EncodedRecord r{u32(p + at), static_cast<int32_t>(u32(p + at + 4)), static_cast<int32_t>(u32(p + at + 8)),
             static_cast<int32_t>(u32(p + at + 12)), static_cast<int64_t>(u64(p + at + 16)),
             static_cast<int64_t>(u64(p + at + 24)), p + at + 32};
    out.push_back(r);
    at += 32 + r.bytes;
  }
  // Either kind of mismatch is reported here, so calling Records and ignoring its result is
  // already a test that the block holds only whole records.
  EXPECT_EQ(size, at);
  return out;
}

struct Encoded {
  std::vector<std::vector<uint8_t>> chunks;
  std::vector<int64_t> starts, frames;
};

// Each Read takes the next entry of limits, and INT64_MAX once they are used up. The guard ends
// the loop after 1000 reads, so an encoder that never finishes fails the check below instead of
// hanging the test.
Encoded Encode(const std::vector<int16_t>& samples, int channels, int rate, std::vector<int64_t> limits, int32_t maxBytes) {
  MemoryAudioSource source(samples, channels);
  const int32_t frames = static_cast<int32_t>(samples.size() / channels);
  VorbisEncoder encoder(&source, frames, rate, channels);
  Encoded out;
  size_t next = 0;
  for (int guard = 0; guard < 1000 && !encoder.IsFinished(); ++guard) {
    const int64_t limit = next < limits.size() ? limits[next++] : INT64_MAX;
    AudioStreamChunk* chunk = encoder.Read(maxBytes, limit);
    // The bytes are copied out because the chunk is deleted at the end of this pass.
    out.chunks.emplace_back(chunk->data, chunk->data + chunk->byteCount);
    out.starts.push_back(chunk->startFrame);
    out.frames.push_back(chunk->frameCount);
    delete chunk;
  }
  EXPECT_TRUE(encoder.IsFinished());
  return out;
}

std::vector<int16_t> DecodeAll(const Encoded& encoded, int channels, int32_t framesPerCall) {
  VorbisPacketDecoder decoder;
  std::vector<int16_t> out;
  std::vector<int16_t> buffer(static_cast<size_t>(framesPerCall) * channels);
  for (size_t i = 0; i < encoded.chunks.size(); ++i) {
    // Only the first chunk is passed with the flag set, as it brings the headers; the later ones
    // continue the stream with the decoder's existing state.
    decoder.SetInput(encoded.chunks[i].data(), static_cast<int32_t>(encoded.chunks[i].size()), i == 0);
    while (decoder.HasPending()) {
      const int32_t n = decoder.Decode(buffer.data(), framesPerCall);
      // Decode counts frames while the buffer counts samples, so 10 stereo frames append 20
      // values.
      out.insert(out.end(), buffer.begin(), buffer.begin() + n * channels);
      // No progress with input still pending would otherwise loop forever.
      if (n == 0) break;
    }
  }
  return out;
}

TEST(VorbisEncoderTest, FirstChunkStartsWithTheThreeHeaderRecords) {
  LogCapture log;
  const std::vector<int16_t> tone = MakeTone(440, 44100, 44100, 12000, 2);
  const Encoded e = Encode(tone, 2, 44100, {}, 1 << 20);
  const std::vector<EncodedRecord> records = Records(e.chunks[0].data(), static_cast<int32_t>(e.chunks[0].size()));
  ASSERT_GT(records.size(), 3u);
  // The first payload byte of the three Vorbis headers: identification, comment and setup, in this
  // order.
  const uint8_t kinds[3] = {1, 3, 5};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(0u, records[i].reserved);
    EXPECT_EQ(i, records[i].number);
    EXPECT_EQ(0, records[i].granule);
    EXPECT_EQ(i == 0 ? 1 : 0, records[i].bos);
    EXPECT_EQ(0, records[i].eos);
    EXPECT_EQ(kinds[i], records[i].data[0]);
    EXPECT_EQ(0, std::memcmp("vorbis", records[i].data + 1, 6));
  }
  // Numbering runs on from the headers 0, 1 and 2, so the first audio record is 3.
  EXPECT_EQ(3, records[3].number);
  // The last record of the stream carries the end-of-stream flag.
  const std::vector<uint8_t>& last = e.chunks.back().empty() ? e.chunks[e.chunks.size() - 2] : e.chunks.back();
  EXPECT_NE(0, Records(last.data(), static_cast<int32_t>(last.size())).back().eos);
  EXPECT_NE(std::string::npos, log.Text().find("[VorbisEncoder] max bitrate = 131 kbps, avrg bitrate = ")) << log.Text();
}

TEST(VorbisEncoderTest, ChunksEndAtTheirGranuleAndDecodeToSilenceThenTheSource) {
  const std::vector<int16_t> tone = MakeTone(440, 44100, 88200, 12000, 2);
  const Encoded e = Encode(tone, 2, 44100, {44100, 88200}, 1 << 20);
  ASSERT_GE(e.chunks.size(), 3u);
  const int64_t limits[2] = {44100, 88200};
  for (int c = 0; c < 2; ++c) {
    const std::vector<EncodedRecord> records = Records(e.chunks[c].data(), static_cast<int32_t>(e.chunks[c].size()));
    ASSERT_FALSE(records.empty());
    for (const EncodedRecord& r : records) EXPECT_LE(r.granule, limits[c]);
    // Staying below the limit is not enough: the chunk must also come within 4096 frames of it.
    // For 44100 the last granule has to lie from 40005 to 44100.
    EXPECT_GT(records.back().granule, limits[c] - 4096);
  }
  EXPECT_EQ(0, e.starts[0]);
  EXPECT_EQ(e.starts[0] + e.frames[0], e.starts[1]);
  int64_t total = 0;
  for (int64_t f : e.frames) total += f;
  // The frame counts cover the source plus 32 leading frames.
  EXPECT_EQ(88200 + 32, total);

  const std::vector<int16_t> decoded = DecodeAll(e, 2, 4096);
  ASSERT_GE(decoded.size(), 2u * (88200 + 32));
  // The 32 leading frames hold only the codec's pre-echo of the tone's start.
  double energy = 0;
  // 64 samples are the 32 leading stereo frames. Their root mean square must stay under 600, a
  // twentieth of the tone's amplitude.
  for (size_t i = 0; i < 64; ++i) energy += static_cast<double>(decoded[i]) * decoded[i];
  EXPECT_LT(std::sqrt(energy / 64), 12000 / 20.0);
  // The decoded side is compared from frame 32 on, so that it lines up with frame 0 of the source.
  EXPECT_GE(SnrDb(tone, 0, decoded, 32, 88200, 2), 20.0);
}

TEST(VorbisEncoderTest, SmallBuffersKeepPacketsWhole) {
  // Room for the identification header only.
  const std::vector<int16_t> tone = MakeTone(440, 22050, 22050, 12000, 1);
  MemoryAudioSource source(tone, 1);
  VorbisEncoder encoder(&source, 22050, 22050, 1);
  // 82 bytes hold the first record of 32 + 30 = 62. The 20 left over cannot take even another
  // record's header.
  AudioStreamChunk* chunk = encoder.Read(32 + 30 + 20, INT64_MAX);
  const std::vector<EncodedRecord> records = Records(chunk->data, chunk->byteCount);
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(30, records[0].bytes);
  delete chunk;
  // Chunks of 1 KiB never split a record.
  for (int i = 0; i < 200 && !encoder.IsFinished(); ++i) {
    chunk = encoder.Read(1024, INT64_MAX);
    EXPECT_LE(chunk->byteCount, 1024);
    // Called for its own size check, which fails if a chunk ends inside a record.
    Records(chunk->data, chunk->byteCount);
    delete chunk;
  }
  EXPECT_TRUE(encoder.IsFinished());
}

TEST(VorbisPacketDecoderTest, OneFramePerCallStaysPending) {
  LogCapture log;
  const std::vector<int16_t> tone = MakeTone(440, 44100, 8000, 12000, 2);
  const Encoded e = Encode(tone, 2, 44100, {}, 1 << 20);
  VorbisPacketDecoder decoder;
  decoder.SetInput(e.chunks[0].data(), static_cast<int32_t>(e.chunks[0].size()), true);
  EXPECT_TRUE(decoder.IsInitialised());
  EXPECT_EQ(2, decoder.GetChannels());
  EXPECT_NE(std::string::npos, log.Text().find("Bitstream is 2 channel, 44100Hz\n"));
  EXPECT_NE(std::string::npos, log.Text().find("Encoded by: Xiph.Org libVorbis"));
  // One stereo frame fills the first two entries; the sevens behind them show whether a call
  // writes more than it was asked for.
  int16_t frame[4] = {1, 1, 7, 7};
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(1, decoder.Decode(frame, 1)) << i;
    EXPECT_EQ(7, frame[2]);
    ASSERT_TRUE(decoder.HasPending());
  }
  EXPECT_EQ(100, decoder.GetFramesDecoded());
}

TEST(VorbisPacketDecoderTest, RejectedHeadersAndOversizedRecordsStopTheDecoder) {
  LogCapture log;
  std::vector<uint8_t> garbage(200, 0);
  // Offset 4 is the low byte of the record's little-endian length.
  garbage[4] = 100;  // a record of 100 bytes that are not a header
  VorbisPacketDecoder decoder;
  decoder.SetInput(garbage.data(), static_cast<int32_t>(garbage.size()), true);
  EXPECT_FALSE(decoder.IsInitialised());
  int16_t out[64];
  EXPECT_EQ(0, decoder.Decode(out, 32));
  EXPECT_FALSE(decoder.HasPending());
  ASSERT_FALSE(log.Warnings().empty());
  EXPECT_EQ("VorbisPacketDecoder", log.Warnings().back().identifier);

  // A record whose n runs past its block.
  const std::vector<int16_t> tone = MakeTone(440, 44100, 8000, 12000, 1);
  Encoded e = Encode(tone, 1, 44100, {}, 1 << 20);
  std::vector<uint8_t> bytes = e.chunks[0];
  const std::vector<EncodedRecord> records = Records(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Record 3 is the first one after the headers; stepping back 32 bytes from its payload gives the
  // start of its own header.
  const size_t fourth = static_cast<size_t>(records[3].data - bytes.data()) - 32;
  // The four bytes make the length 0x7FFFFFFF, the largest int32_t. It is positive, so a test for
  // negative lengths does not catch it, and adding a position to it in 32 bits would overflow.
  bytes[fourth + 4] = 0xFF;
  bytes[fourth + 5] = 0xFF;
  bytes[fourth + 6] = 0xFF;
  bytes[fourth + 7] = 0x7F;
  // Drops the warnings of the rejected block, so that the final count covers the oversized record
  // alone.
  log.Clear();
  // The same decoder is used again: a block passed with the flag set initialises it even after an
  // earlier one was rejected.
  decoder.SetInput(bytes.data(), static_cast<int32_t>(bytes.size()), true);
  EXPECT_TRUE(decoder.IsInitialised());
  EXPECT_EQ(0, decoder.Decode(out, 64));
  EXPECT_FALSE(decoder.HasPending());
  EXPECT_EQ(1u, log.Warnings().size());
}

}  // namespace
