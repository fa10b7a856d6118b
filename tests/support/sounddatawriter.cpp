#include "tests/support/sounddatawriter.h"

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
  writer.WriteUInt32(static_cast<uint32_t>(frames * channels * 2));
  for (int i = 0; i < frames * channels; ++i) writer.WriteUInt16(static_cast<uint16_t>(i * 16));
  writer.WriteUInt32(0);
}
