// The game's programs reach the movie layer through the engine but open no
// movie: the codec libraries (and the hundred libraries they load) stay out
// of the process until one is opened. Other tests of the program play
// movies, so the check runs in a fresh process of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/bink/libav.h"
#include "tests/support/processscan.h"

namespace {

const char* const kCodecLibraries[] = {"libavcodec", "libavformat", "libavutil", "libswscale", "libswresample"};

bool Mapped(const char* library) { return IsMappedInThisProcess(library); }

// Exits 0 when every check holds, else 1 after saying which failed.
void CheckCodecLoadingInAFreshProcess() {
  int failures = 0;
  auto check = [&failures](bool holds, const char* what, const char* library) {
    if (holds) return;
    std::fprintf(stderr, "%s %s\n", library, what);
    ++failures;
  };
  check(Mapped("libstdc++"), "is not listed: /proc/self/maps lists the loaded libraries", "libstdc++");
  for (const char* library : kCodecLibraries) check(!Mapped(library), "is loaded at start", library);
  const LibAv* av = LoadLibAv();
  check(av != nullptr, "table did not load", "libav");
  if (av) {
    check(LoadLibAv() == av, "table is loaded a second time", "libav");
    check(av->avcodec_find_decoder != nullptr && av->swr_convert != nullptr, "table lacks entries", "libav");
    for (const char* library : kCodecLibraries) check(Mapped(library), "is not loaded after the first open", library);
    // The loaded table calls into the real library.
    check(av->avcodec_find_decoder && av->avcodec_find_decoder(AV_CODEC_ID_VP8) != nullptr, "finds no VP8 decoder",
          "libavcodec");
  }
  std::fflush(stderr);
  std::_Exit(failures == 0 ? 0 : 1);
}

TEST(CodecLoadingDeathTest, TheCodecLibrariesAreLoadedOnlyWhenTheMovieLayerAsksForThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CheckCodecLoadingInAFreshProcess(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
