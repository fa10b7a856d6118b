// 300 frames of a 640 x 360 movie: through StreamedBinkMovie (decoded one
// frame ahead into the A8 plane textures of the recording device, drawn
// each frame) against a plain libavcodec loop that decodes the same file and
// copies each frame's planes into memory of its own.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/streamedbinkmovie.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "platform/bink/bink.h"
#include "tests/support/movie/moviefixture.h"

namespace {

// Times the playing of one generated movie file in two ways, with opening and closing inside the
// timed loop on both sides. MoviePath writes the file when first asked and hands both benchmarks
// the same path, an empty one meaning that there is no movie. The engine side reaches the file
// through the current folder, so it needs MoviePath to have run first, while the plain loop opens
// the full host path. The names given to the ratio main at the end must match the benchmark
// functions.
const int kFrames = 300;

uint64_t FrozenClock() { return 0; }

// The movie is written once into a folder of its own, made the current
// folder (engine paths start there), and removed when the program ends.
struct MovieFile {
  std::string folder;
  std::string hostPath;
  // With no movie written there is nothing to remove. The file goes first because rmdir only
  // removes an empty folder.
  ~MovieFile() {
    if (hostPath.empty()) return;
    std::remove(hostPath.c_str());
    rmdir(folder.c_str());
  }
};

const char* const kEnginePath = "/bench.mkv";

// Creates the movie on the first successful call; later calls find hostPath set and return at
// once. After a failure hostPath stays empty, so the next call tries again.
const std::string& MoviePath() {
  static MovieFile file;
  if (file.hostPath.empty()) {
    // A writable array, since mkdtemp replaces the six X characters in place with the name it
    // made.
    char folder[] = "/tmp/velmar_movie_bench_XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) return file.hostPath;
    ResetFileSystem();
    file.folder = folder;
    TestMovieLayout layout;
    layout.width = 640;
    layout.height = 360;
    layout.frames = kFrames;
    const std::string path = file.folder + kEnginePath;
    // Set only after a successful write, so a path that is not empty stands for a complete file.
    if (WriteTestMovie(path, layout)) file.hostPath = path;
  }
  return file.hostPath;
}

void BM_StreamedBinkMovie(benchmark::State& state) {
  MemoryManager::Get().SetUpAllocators(MemorySettings());
  const std::string path = MoviePath();
  if (path.empty()) {
    state.SkipWithError("no movie");
    return;
  }
  D3D9Recorder::Get().SetEnabled(false);
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  gfx->BeginScene();
  BinkSetClockForTests(FrozenClock);  // every frame is decoded, none skipped
  for (auto _ : state) {
    StreamedBinkMovie movie;
    movie.SetFileName(kEnginePath);
    if (!movie.Open(false)) {
      state.SkipWithError("open failed");
      break;
    }
    movie.Play();
    // Renders at most 300 times and ends sooner if the movie stops playing.
    for (int f = 0; f < kFrames && movie.IsPlaying(); ++f) movie.Render();
    movie.Close();
  }
  // The clock hook is global to the process, so it is put back before leaving, also after a failed
  // open.
  BinkSetClockForTests(nullptr);
  delete gfx;
}
BENCHMARK(BM_StreamedBinkMovie)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainDecodeLoop(benchmark::State& state) {
  const std::string path = MoviePath();
  av_log_set_level(AV_LOG_QUIET);
  // Kept outside the timed loop, so the plane memory is allocated once and later resizes to the
  // same size cost nothing.
  std::vector<uint8_t> planes[3];
  for (auto _ : state) {
    AVFormatContext* format = nullptr;
    // An empty path from MoviePath fails here and the benchmark is skipped.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
      state.SkipWithError("open failed");
      break;
    }
    avformat_find_stream_info(format, nullptr);
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
    // Must be set before avcodec_open2 to take effect; it keeps the decoding on a single thread.
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int frames = 0;
    // Takes out all frames the decoder has ready. avcodec_receive_frame returns nonzero when it
    // wants more input or has been drained, which ends the loop.
    auto take = [&]() {
      while (avcodec_receive_frame(context, frame) == 0) {
        for (int p = 0; p < 3; ++p) {
          // Plane 0 is full size and the two colour planes are half in each direction: 640 x 360
          // gives 320 x 180.
          const int w = p ? frame->width / 2 : frame->width, h = p ? frame->height / 2 : frame->height;
          planes[p].resize(static_cast<size_t>(w) * h);
          // Copied row by row, because linesize may be wider than the visible row.
          for (int y = 0; y < h; ++y)
            memcpy(planes[p].data() + static_cast<size_t>(y) * w, frame->data[p] + y * frame->linesize[p], w);
        }
        ++frames;
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == stream && avcodec_send_packet(context, packet) == 0) take();
      av_packet_unref(packet);
    }
    // A null packet puts the decoder into draining, so that the frames it still holds back come
    // out in the last take.
    avcodec_send_packet(context, nullptr);
    take();
    benchmark::DoNotOptimize(frames);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
  }
}
BENCHMARK(BM_PlainDecodeLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_StreamedBinkMovie", "BM_PlainDecodeLoop"})
