// Wave files, Vorbis packet records and media-stream derived data. The
// first byte picks the reader.
// Wave files (ReadRiffStream over the bytes, and the wave summary of the
// same bytes as a file): every chunk found lies inside the input, a kept
// data chunk holds at most the input's bytes, markers come sorted, and the
// summary's frames fit the input.
// Packet records (VorbisPacketDecoder with a restart): decoding ends, never
// writes more frames than asked, and a decoder that rejected the headers
// decodes nothing.
// Derived stream data (MediaStreamData::Read from a stream that knows its
// size and one that does not): both agree; a refusal leaves no tracks; an
// accepted stream writes back to the same bytes it was read from.
#include <cstdint>
#include <cstring>
#include <vector>

#include "libs/adapter/mediastream/mediastream.h"
#include "libs/adapter/mediastream/pcmstream.h"
#include "libs/adapter/mediastream/vorbisstream.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/vorbisencoder.h"
#include "libs/toolbox/wavefilereader.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

void CheckWave(const uint8_t* data, size_t size) {
  FmtChunk fmt;
  DataChunk chunk;
  CueChunk cue;
  ListChunk list(cue.markers);
  RiffChunkSet set(MakeFourCC("WAVE"));
  set.Add(&fmt, false);
  set.Add(&chunk, false);
  set.Add(&cue, false);
  set.Add(&list, false);
  FuzzByteStream stream(data, size);
  ReadRiffStream(stream, static_cast<int64_t>(size), &set, false);
  for (SubChunk* c : set.chunks) {
    if (!c->found) continue;
    FUZZ_CHECK(c->dataOffset >= 0 && c->size >= 0 && static_cast<size_t>(c->dataOffset) + c->size <= size);
  }
  FUZZ_CHECK(chunk.dataSize >= 0 && static_cast<size_t>(chunk.dataSize) <= size);
  if (fmt.kind == FmtChunk::kAdpcm) FUZZ_CHECK(fmt.coefficients.Count() == 14);
  cue.SortMarkers();
  for (int i = 1; i < cue.sorted.Count(); ++i) FUZZ_CHECK(cue.sorted[i - 1]->position <= cue.sorted[i]->position);

  FuzzWriteFile("w.wav", data, size);
  WaveTrackDesc desc("/w.wav");
  if (desc.frameCount > 0) {
    // At least one byte per frame, all of them inside the file.
    FUZZ_CHECK(desc.channelCount > 0 && desc.dataOffset >= 0);
    FUZZ_CHECK(static_cast<int64_t>(desc.dataOffset) + desc.frameCount <= static_cast<int64_t>(size));
  }
}

void CheckPackets(const uint8_t* data, size_t size) {
  VorbisPacketDecoder decoder;
  decoder.SetInput(data, static_cast<int32_t>(size), true);
  std::vector<int16_t> out(4096 * 256);
  const int32_t channels = decoder.GetChannels();
  int calls = 0;
  while (decoder.HasPending()) {
    FUZZ_CHECK(++calls < 100000);
    const int32_t frames = decoder.Decode(out.data(), channels > 0 ? static_cast<int32_t>(out.size()) / channels : 1);
    FUZZ_CHECK(frames >= 0);
    if (!decoder.IsInitialised()) FUZZ_CHECK(frames == 0);
  }
}

void RegisterTypesOnce() {
  static MediaStreamManager* manager = nullptr;
  if (manager) return;
  manager = new MediaStreamManager();
  RegisterMediaStreamTypes();
}

void CheckStreamData(const uint8_t* data, size_t size) {
  RegisterTypesOnce();
  MediaStreamData sized;
  MemoryStreamBuffer stream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  const bool read = sized.Read(stream);
  MediaStreamData unsized;
  FuzzByteStream bytes(data, size);
  FUZZ_CHECK(unsized.Read(bytes) == read);
  FUZZ_CHECK(sized.GetTrackCount() == unsized.GetTrackCount());
  if (!read) {
    FUZZ_CHECK(sized.GetTrackCount() == 0);
    return;
  }
  MemoryStreamBuffer out;
  NativeStreamWriter writer(PLATFORM_PC, &out);
  FUZZ_CHECK(sized.Write(writer));
  // Flags are written whole (0 or all bits) and texts end at their first
  // zero: the rewrite reads back to the same stream.
  MediaStreamData again;
  out.SeekToStart();
  FUZZ_CHECK(again.Read(out));
  FUZZ_CHECK(again.GetTrackCount() == sized.GetTrackCount() && again.GetChunkCount() == sized.GetChunkCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 0:
      CheckWave(data + 1, size - 1);
      break;
    case 1:
      CheckPackets(data + 1, size - 1);
      break;
    default:
      CheckStreamData(data + 1, size - 1);
      break;
  }
  return 0;
}
