// Reading a sound's derived stream: sizes the stream cannot back are refused
// without a block of the claimed size, and sample data larger than the first
// read block arrives whole.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/memory/memorymanager.h"
#include "tests/support/testdata.h"

// Fixture:
//   adapter/fuzz_sound_claimed_size.bin  an input found by tests/fuzz
//                  (sounddata target): a 73-byte PCM sound whose data size
//                  word claims over 100 MiB; the sound was given a block of
//                  that size before its bytes were read

namespace {

std::vector<uint8_t> ReadFixture(const char* name) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen((TestDataPath() + "/" + name).c_str(), "rb");
  if (!file) return bytes;
  int c;
  while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(file);
  return bytes;
}

std::vector<uint8_t> PcmStream(uint32_t channels, uint32_t frames, uint32_t statedBytes, uint32_t givenBytes) {
  std::vector<uint8_t> out = {0, 0};
  auto word = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  word(channels);
  word(0);
  word(1);  // PCM
  word(44100);
  word(frames);
  word(statedBytes);
  for (uint32_t i = 0; i < givenBytes; ++i) out.push_back(static_cast<uint8_t>(i * 7 + i / 251));
  word(0);  // no markers
  return out;
}

TEST(SoundDataReadTest, ClaimedSizesTheStreamCannotBackAreRefused) {
  std::vector<uint8_t> found = ReadFixture("adapter/fuzz_sound_claimed_size.bin");
  ASSERT_EQ(73u, found.size());
  std::vector<uint8_t> claimed = PcmStream(1, 10, 200u << 20, 20);
  for (std::vector<uint8_t>* bytes : {&found, &claimed}) {
    MemoryStreamBuffer stream(bytes->data(), static_cast<uint32_t>(bytes->size()), false);
    SoundData_XAudio2 sound;
    EXPECT_FALSE(sound.Read(stream, ALLOCATOR_DEFAULT));
    EXPECT_EQ(nullptr, sound.GetData());
    EXPECT_EQ(0, sound.GetDataSize());
    EXPECT_EQ(SoundData_XAudio2::kNone, sound.GetFormat());
  }
}

TEST(SoundDataReadTest, DataBeyondTheFirstBlockArrivesWhole) {
  for (uint32_t bytes : {4u, (1u << 20) - 2, 1u << 20, (3u << 20) + 6}) {
    std::vector<uint8_t> data = PcmStream(2, bytes / 4, bytes, bytes);
    MemoryStreamBuffer stream(data.data(), static_cast<uint32_t>(data.size()), false);
    SoundData_XAudio2 sound;
    ASSERT_TRUE(sound.Read(stream, ALLOCATOR_DEFAULT)) << bytes;
    ASSERT_EQ(static_cast<int>(bytes), sound.GetDataSize());
    EXPECT_EQ(0, std::memcmp(sound.GetData(), data.data() + 26, bytes)) << bytes;
    EXPECT_EQ(static_cast<int>(bytes / 4), sound.GetSampleCount());
  }
}

}  // namespace
