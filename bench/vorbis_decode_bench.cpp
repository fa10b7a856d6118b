// 60 s of stereo Vorbis decoded to 16-bit PCM: our packet decoder over the
// packet records against libvorbisfile (ov_read) over the same packets
// framed as an in-memory Ogg stream.
#include <vorbis/vorbisfile.h>

#include <benchmark/benchmark.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/ratio.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/vorbisencoder.h"

namespace {

// Builds one minute of stereo sound once and times two decoders over it. ToneSource feeds a
// VorbisEncoder, whose output GetAudio keeps as packet records and then frames again as Ogg pages,
// so both decoders see the same packets. The resulting Audio is shared by both benchmarks. It is
// fetched before the timed loop, so whichever benchmark runs first pays for the encoding outside
// its measurement.
const int kFrames = 44100 * 60;

class ToneSource : public AudioStreamFilter {
public:
  AudioStreamChunk* Read(int32_t maxBytes, int64_t maxFrames) override {
    // A frame is 4 bytes, two 16-bit channels, so maxBytes 4096 allows at most 1024 frames. Once
    // m_done reaches kFrames (2,646,000) the chunk holds zero frames.
    const int64_t frames = std::min<int64_t>(std::min<int64_t>(maxBytes / 4, maxFrames), kFrames - m_done);
    AudioStreamChunk* chunk = new AudioStreamChunk(static_cast<int32_t>(frames * 4), m_done, static_cast<int32_t>(frames));
    int16_t* out = reinterpret_cast<int16_t*>(chunk->data);
    for (int64_t f = 0; f < frames; ++f) {
      // Time counts from the start of the sound, not of the chunk, so the waves run on without a
      // jump where chunks meet.
      const double t = static_cast<double>(m_done + f) / 44100.0;
      // The two amplitudes add up to at most 11000, well inside the 16-bit range.
      out[2 * f] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 1234 * t));
      out[2 * f + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 660 * t) + 2000 * std::sin(2 * M_PI * 3210 * t));
    }
    m_done += frames;
    return chunk;
  }

private:
  int64_t m_done = 0;
};

struct Audio {
  std::vector<uint8_t> records;
  std::vector<uint8_t> ogg;
};

const Audio& GetAudio() {
  static Audio audio;
  // Filled records mark the work as done, so the allocators are set up and the encoder runs on the
  // first call only.
  if (!audio.records.empty()) return audio;
  MemoryManager::Get().SetUpAllocators(MemorySettings());
  ToneSource source;
  VorbisEncoder encoder(&source, kFrames, 44100, 2);
  while (!encoder.IsFinished()) {
    AudioStreamChunk* chunk = encoder.Read(1 << 20, INT64_MAX);
    audio.records.insert(audio.records.end(), chunk->data, chunk->data + chunk->byteCount);
    delete chunk;
  }
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);
  ogg_page page;
  // A page's header and body point into the stream's own storage, which later calls reuse, so the
  // bytes are copied out at once.
  auto append = [&](const ogg_page& p) {
    audio.ogg.insert(audio.ogg.end(), p.header, p.header + p.header_len);
    audio.ogg.insert(audio.ogg.end(), p.body, p.body + p.body_len);
  };
  size_t at = 0;
  int count = 0;
  while (at < audio.records.size()) {
    ogg_packet packet;
    ReadVorbisPacketRecord(audio.records.data() + at, static_cast<int64_t>(audio.records.size() - at), &packet);
    // Records lie back to back, so the next one starts after this header and its packet.bytes of
    // payload.
    at += kVorbisRecordHeaderSize + static_cast<size_t>(packet.bytes);
    ogg_stream_packetin(&stream, &packet);
    // The headers end on a page of their own.
    if (++count == 3) {
      while (ogg_stream_flush(&stream, &page)) append(page);
    }
    while (ogg_stream_pageout(&stream, &page)) append(page);
  }
  while (ogg_stream_flush(&stream, &page)) append(page);
  ogg_stream_clear(&stream);
  return audio;
}

struct MemoryFile {
  const std::vector<uint8_t>* bytes;
  size_t position;
};

// Follows fread's contract: returns whole items read, and 0 at the end of the bytes, which
// vorbisfile takes as end of file.
size_t ReadMemory(void* out, size_t size, size_t count, void* source) {
  MemoryFile* file = static_cast<MemoryFile*>(source);
  const size_t n = std::min(size * count, file->bytes->size() - file->position);
  std::memcpy(out, file->bytes->data() + file->position, n);
  file->position += n;
  return size ? n / size : 0;
}

void BM_VorbisPacketDecoder(benchmark::State& state) {
  const Audio& audio = GetAudio();
  std::vector<int16_t> out(4096 * 2);
  int64_t frames = 0;
  for (auto _ : state) {
    VorbisPacketDecoder decoder;
    decoder.SetInput(audio.records.data(), static_cast<int32_t>(audio.records.size()), true);
    // Reset on each pass, so the counter reports the frames of one decode and not a sum over
    // iterations.
    frames = 0;
    while (decoder.HasPending()) frames += decoder.Decode(out.data(), 4096);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_VorbisPacketDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VorbisFileOvRead(benchmark::State& state) {
  const Audio& audio = GetAudio();
  std::vector<char> out(4096 * 4);
  int64_t frames = 0;
  for (auto _ : state) {
    MemoryFile file{&audio.ogg, 0};
    OggVorbis_File vf;
    // Without a seek callback vorbisfile treats the source as a plain stream and reads it front to
    // back; without a close callback ov_clear leaves the MemoryFile alone.
    ov_callbacks callbacks = {ReadMemory, nullptr, nullptr, nullptr};
    if (ov_open_callbacks(&file, &vf, nullptr, 0, callbacks) != 0) {
      state.SkipWithError("ov_open_callbacks failed");
      return;
    }
    int section = 0;
    frames = 0;
    // ov_read returns bytes, here little-endian signed 16-bit stereo, hence the division by 4.
    // Zero ends the loop, and so does a negative error code.
    long got;
    while ((got = ov_read(&vf, out.data(), static_cast<int>(out.size()), 0, 2, 1, &section)) > 0) frames += got / 4;
    ov_clear(&vf);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_VorbisFileOvRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_VorbisPacketDecoder", "BM_VorbisFileOvRead"})
