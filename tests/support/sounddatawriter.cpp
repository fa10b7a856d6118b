/*
 * Writes sound records for tests: two flag bytes, a run of 32-bit fields, the 16-bit samples, then
 * a counted cue list. One function writes a ramp for a given channel count without cues, the other
 * a mono sine tone with named cues. The order of the writes is the layout, so both must change
 * together.
 */
#include "tests/support/sounddatawriter.h"

#include <cmath>
#include <cstring>

#include "libs/adapter/nativestreamwriter.h"

void WritePcmSoundData(NativeStreamWriter& writer, int channels, int frames, int sampleRate, bool looping,
                       bool is3d) {
  StreamBuffer* stream = writer.GetStream();
  const uint8_t flags[2] = {static_cast<uint8_t>(looping ? 1 : 0), static_cast<uint8_t>(is3d ? 1 : 0)};
  stream->Write(flags, 2);
  writer.WriteUInt32(static_cast<uint32_t>(channels));
  writer.WriteUInt32(0);
  writer.WriteUInt32(1);
  writer.WriteUInt32(static_cast<uint32_t>(sampleRate));
  writer.WriteUInt32(static_cast<uint32_t>(frames));
  // Size in bytes at two per sample: 100 frames of 2 channels give 400.
  writer.WriteUInt32(static_cast<uint32_t>(frames * channels * 2));
  // The ramp wraps at 16 bits: sample 4095 is 65520 and sample 4096 is 0 again.
  for (int i = 0; i < frames * channels; ++i) writer.WriteUInt16(static_cast<uint16_t>(i * 16));
  // The cue count: none.
  writer.WriteUInt32(0);
}

void WriteToneSoundData(NativeStreamWriter& writer, int frames, int sampleRate, double hz, double amplitude,
                        bool is3d, int cueRate, const std::vector<SoundCueWrite>& cues) {
  StreamBuffer* stream = writer.GetStream();
  const uint8_t flags[2] = {0, static_cast<uint8_t>(is3d ? 1 : 0)};
  stream->Write(flags, 2);
  writer.WriteUInt32(1);
  writer.WriteUInt32(static_cast<uint32_t>(cueRate));
  writer.WriteUInt32(1);
  writer.WriteUInt32(static_cast<uint32_t>(sampleRate));
  writer.WriteUInt32(static_cast<uint32_t>(frames));
  writer.WriteUInt32(static_cast<uint32_t>(frames * 2));
  // The tone fades in over 5 ms: at 48000 Hz rise is 240, so frame 120 has half the amplitude.
  const double rise = sampleRate * 0.005;
  for (int i = 0; i < frames; ++i) {
    const double envelope = i < rise ? i / rise : 1.0;
    const double value = amplitude * envelope * std::sin(2.0 * 3.14159265358979 * hz * i / sampleRate);
    // The amplitude must stay within 32767 to fit int16_t.
    writer.WriteUInt16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(value))));
  }
  writer.WriteUInt32(static_cast<uint32_t>(cues.size()));
  for (const SoundCueWrite& cue : cues) {
    // Names are stored by length, without a terminator.
    const uint32_t length = static_cast<uint32_t>(std::strlen(cue.name));
    writer.WriteUInt32(length);
    stream->Write(cue.name, static_cast<int32_t>(length));
    writer.WriteUInt32(static_cast<uint32_t>(cue.frame));
  }
}
