// Sound data. The first byte picks the reader.
// Derived streams: SoundData_XAudio2::Read, from a stream that knows its
// size and from one that does not, gives the same result; a refusal leaves
// no samples, no markers and no coefficients, even after an earlier good
// read into the same object; an accepted PCM sound's frames fit its data,
// an accepted ADPCM sound's frames fit its blocks, and those blocks decode.
// ADPCM blocks: with the format (channels 1..2, block size, frames per
// block, coefficients) from the input, DecodeAdpcmBlock writes no more than
// the frames per block it is given (the output is exactly that long) and
// returns 0 for a block shorter than its header or a bad predictor.
#include <cstdint>
#include <cstring>
#include <vector>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/memory/memorymanager.h"
#include "platform/xaudio2/adpcm.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// A good PCM sound with one marker, read first so that a refused read has
// something to leave behind.
const uint8_t kGoodSound[] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,   // looping, 2D, mono, unused, PCM
                              0x44, 0xAC, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0,  // 44100 Hz, 2 frames, 4 bytes
                              1, 2, 3, 4, 1, 0, 0, 0,                    // samples, one marker
                              1, 0, 0, 0, 'm', 1, 0, 0, 0};              // "m" at frame 1

bool IsEmpty(const SoundData_XAudio2& sound) {
  return sound.GetData() == nullptr && sound.GetDataSize() == 0 && sound.GetSampleCount() == 0 &&
         sound.GetMarkers().Count() == 0 && sound.GetCoefficients().Count() == 0;
}

bool Same(const SoundData_XAudio2& a, const SoundData_XAudio2& b) {
  if (a.GetFormat() != b.GetFormat() || a.GetDataSize() != b.GetDataSize() ||
      a.GetSampleCount() != b.GetSampleCount() || a.GetMarkers().Count() != b.GetMarkers().Count() ||
      a.GetCoefficients().Count() != b.GetCoefficients().Count()) {
    return false;
  }
  if (a.GetDataSize() > 0 && std::memcmp(a.GetData(), b.GetData(), static_cast<size_t>(a.GetDataSize())) != 0) {
    return false;
  }
  for (int32_t i = 0; i < a.GetMarkers().Count(); ++i) {
    if (a.GetMarkers()[i].framePosition != b.GetMarkers()[i].framePosition) return false;
  }
  return true;
}

void CheckAdpcmSound(const SoundData_XAudio2& sound) {
  const int channels = sound.GetChannels();
  const int blockAlign = sound.GetBlockAlign();
  FUZZ_CHECK(channels >= 1 && channels <= 2 && blockAlign > 0);
  AdpcmFormat format;
  format.channels = channels;
  format.blockAlign = blockAlign;
  format.samplesPerBlock = AdpcmFramesPerBlock(channels, blockAlign);
  FUZZ_CHECK(format.samplesPerBlock > 0);
  FUZZ_CHECK(sound.GetCoefficients().Count() == 2 * kAdpcmCoefficientPairs);
  for (int i = 0; i < kAdpcmCoefficientPairs; ++i) {
    format.coefficients[i][0] = sound.GetCoefficients()[2 * i];
    format.coefficients[i][1] = sound.GetCoefficients()[2 * i + 1];
  }
  const int blocks = sound.GetDataSize() / blockAlign;
  FUZZ_CHECK(static_cast<int64_t>(sound.GetSampleCount()) <= static_cast<int64_t>(blocks) * format.samplesPerBlock);
  std::vector<int16_t> out(static_cast<size_t>(format.samplesPerBlock) * channels);
  for (int b = 0; b < blocks && b < 64; ++b) {
    const int frames = DecodeAdpcmBlock(format, sound.GetData() + b * blockAlign, blockAlign, out.data());
    FUZZ_CHECK(frames >= 0 && frames <= format.samplesPerBlock);
  }
}

void CheckRead(const uint8_t* data, size_t size) {
  SoundData_XAudio2 sized;
  MemoryStreamBuffer good(const_cast<uint8_t*>(kGoodSound), sizeof(kGoodSound), false);
  FUZZ_CHECK(sized.Read(good, ALLOCATOR_DEFAULT) && sized.GetMarkers().Count() == 1);
  MemoryStreamBuffer stream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  const bool read = sized.Read(stream, ALLOCATOR_DEFAULT);

  SoundData_XAudio2 unsized;
  FuzzByteStream bytes(data, size);
  FUZZ_CHECK(unsized.Read(bytes, ALLOCATOR_DEFAULT) == read);
  FUZZ_CHECK(Same(sized, unsized));
  if (!read) {
    FUZZ_CHECK(IsEmpty(sized) && sized.GetFormat() == SoundData_XAudio2::kNone);
    return;
  }
  FUZZ_CHECK(sized.GetMarkers().Count() <= 4096);
  FUZZ_CHECK(static_cast<size_t>(sized.GetDataSize()) <= size);
  switch (sized.GetFormat()) {
    case SoundData_XAudio2::kPcm:
      FUZZ_CHECK(static_cast<int64_t>(sized.GetSampleCount()) * sized.GetChannels() * 2 <= sized.GetDataSize());
      break;
    case SoundData_XAudio2::kAdpcm: CheckAdpcmSound(sized); break;
    case SoundData_XAudio2::kThirdKind: break;
    default: FUZZ_CHECK(IsEmpty(sized) && sized.GetFormat() == SoundData_XAudio2::kNone);
  }
}

void CheckBlock(const uint8_t* data, size_t size) {
  if (size < 4 + 4 * kAdpcmCoefficientPairs) return;
  AdpcmFormat format;
  format.channels = 1 + (data[0] & 1);
  format.blockAlign = data[1];
  format.samplesPerBlock = static_cast<int>(data[2] | (data[3] << 8)) % 600 - 10;
  std::memcpy(format.coefficients, data + 4, sizeof(format.coefficients));
  const uint8_t* block = data + 4 + sizeof(format.coefficients);
  const int blockBytes = static_cast<int>(size - 4 - sizeof(format.coefficients));
  const int capacity = format.samplesPerBlock > 0 ? format.samplesPerBlock : 0;
  // Exactly the frames allowed, so a write past them is an overflow.
  int16_t* out = new int16_t[static_cast<size_t>(capacity) * format.channels + 1];
  const int frames = DecodeAdpcmBlock(format, block, blockBytes, out + 1);
  FUZZ_CHECK(frames >= 0 && frames <= capacity);
  FUZZ_CHECK(frames <= AdpcmFramesPerBlock(format.channels, blockBytes));
  if (blockBytes < 7 * format.channels) FUZZ_CHECK(frames == 0);
  for (int c = 0; c < format.channels; ++c) {
    if (blockBytes >= 7 * format.channels && block[c] >= kAdpcmCoefficientPairs) FUZZ_CHECK(frames == 0);
  }
  delete[] out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 1) return 0;
  if (data[0] & 1) {
    CheckBlock(data + 1, size - 1);
  } else {
    CheckRead(data + 1, size - 1);
  }
  return 0;
}
