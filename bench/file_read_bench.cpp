// Sequential reading of a 64 MiB file: FileBuffer in binary mode against
// stdio's fread, both in 64 KiB requests (served from the 128 KiB buffer)
// and in 1 MiB requests (which go straight to the handle).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/ratio.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/filesystem.h"

namespace {

const int64_t kFileBytes = 64ll << 20;

// The temp file, written once and removed at exit.
const std::string& TempFile() {
  static std::string path = [] {
    char pattern[] = "/tmp/velmar-file-read-XXXXXX";
    const int fd = mkstemp(pattern);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + (i >> 9));
    for (int64_t done = 0; fd >= 0 && done < kFileBytes; done += static_cast<int64_t>(block.size())) {
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) abort();
    }
    if (fd >= 0) close(fd);
    std::string made = pattern;
    atexit([] { unlink(TempFile().c_str()); });
    return made;
  }();
  return path;
}

void BM_FileBufferRead(benchmark::State& state) {
  const int32_t request = static_cast<int32_t>(state.range(0));
  std::vector<char> buffer(request);
  // The temp folder is the project directory, so the engine path of the
  // file is its name after "/tmp".
  InitDirectoryRoots("/tmp", "/tmp/engine", nullptr, nullptr);
  const std::string enginePath = TempFile().substr(4);
  for (auto _ : state) {
    FileBuffer file(enginePath.c_str(), kFileRead | kFileBinary);
    if (!file.IsOpen()) {
      state.SkipWithError("cannot open the temp file");
      return;
    }
    int64_t total = 0;
    for (int32_t got; (got = file.Read(buffer.data(), request)) > 0;) total += got;
    if (total != kFileBytes) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_FreadRead(benchmark::State& state) {
  const size_t request = static_cast<size_t>(state.range(0));
  std::vector<char> buffer(request);
  for (auto _ : state) {
    FILE* file = fopen(TempFile().c_str(), "rb");
    if (!file) {
      state.SkipWithError("cannot open the temp file");
      return;
    }
    int64_t total = 0;
    for (size_t got; (got = fread(buffer.data(), 1, request, file)) > 0;) total += static_cast<int64_t>(got);
    fclose(file);
    if (total != kFileBytes) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

BENCHMARK(BM_FileBufferRead)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadRead)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_FileBufferRead/65536", "BM_FreadRead/65536"},
                 {"BM_FileBufferRead/1048576", "BM_FreadRead/1048576"})
