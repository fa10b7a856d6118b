// Movies: BinkOpen reads any bytes as a movie. A movie it accepts has a
// picture and at least one frame; decoding its first frames writes only
// inside the planes of the sizes it asked for, and closing frees everything.
#include <cstdint>
#include <vector>

#include "platform/bink/bink.h"
#include "platform/win32/file.h"
#include "tests/fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  const std::string path = FuzzWriteFile("movie.bin", data, size);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  FUZZ_CHECK(file != INVALID_HANDLE_VALUE);
  HBINK movie = BinkOpen(file, 0x804400);
  if (movie) {
    FUZZ_CHECK(movie->width > 0 && movie->height > 0 && movie->frames > 0 && movie->frameNumber == 1);
    BinkFrameBuffers buffers;
    BinkGetFrameBuffersInfo(movie, &buffers);
    FUZZ_CHECK(buffers.count >= 1 && buffers.count <= kBinkMaxFrameBuffers);
    std::vector<std::vector<uint8_t>> memory;
    for (int b = 0; b < buffers.count; ++b) {
      BinkPlane* planes[4] = {&buffers.buffers[b].y, &buffers.buffers[b].cr, &buffers.buffers[b].cb,
                              &buffers.buffers[b].a};
      for (int p = 0; p < 4; ++p) {
        if (!planes[p]->wanted) continue;
        const bool chroma = p == 1 || p == 2;
        const size_t width = chroma ? buffers.crcbWidth : buffers.yaWidth;
        const size_t height = chroma ? buffers.crcbHeight : buffers.yaHeight;
        memory.emplace_back(width * height);
        planes[p]->pixels = memory.back().data();
        planes[p]->pitch = static_cast<uint32_t>(width);
      }
    }
    BinkRegisterFrameBuffers(movie, &buffers);
    for (int f = 0; f < 3; ++f) {
      FUZZ_CHECK(BinkDoFrameAsync(movie, 0, 1) == 1);
      FUZZ_CHECK(BinkDoFrameAsyncWait(movie, -1) == 1);
      BinkNextFrame(movie);
      FUZZ_CHECK(movie->frameNumber >= 1 && movie->frameNumber <= movie->frames);
    }
    BinkClose(movie);
  }
  CloseHandle(file);
  return 0;
}
