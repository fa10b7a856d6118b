// The game's programs reach the movie layer through the engine but open no
// movie: the codec libraries (and the hundred libraries they load) stay out
// of the process until one is opened.
#include <gtest/gtest.h>

#include "platform/bink/libav.h"
#include "tests/support/processscan.h"

namespace {

bool Mapped(const char* library) { return IsMappedInThisProcess(library); }

const char* const kCodecLibraries[] = {"libavcodec", "libavformat", "libavutil", "libswscale", "libswresample"};

// What was mapped when the program started, before any test (a movie test
// run earlier in the program opens the libraries).
struct MappedAtStart {
  bool standard = Mapped("libstdc++");
  bool codecs[5] = {Mapped(kCodecLibraries[0]), Mapped(kCodecLibraries[1]), Mapped(kCodecLibraries[2]),
                    Mapped(kCodecLibraries[3]), Mapped(kCodecLibraries[4])};
};
const MappedAtStart kAtStart;

TEST(CodecLoadingTest, TheCodecLibrariesAreLoadedOnlyWhenTheMovieLayerAsksForThem) {
  ASSERT_TRUE(kAtStart.standard) << "/proc/self/maps lists the loaded libraries";
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(kAtStart.codecs[i]) << kCodecLibraries[i] << " is loaded at start";
  const LibAv* av = LoadLibAv();
  ASSERT_NE(av, nullptr);
  EXPECT_EQ(LoadLibAv(), av);
  EXPECT_NE(av->avcodec_find_decoder, nullptr);
  EXPECT_NE(av->swr_convert, nullptr);
  for (const char* library : kCodecLibraries) EXPECT_TRUE(Mapped(library)) << library;
  // The loaded table calls into the real library.
  EXPECT_NE(av->avcodec_find_decoder(AV_CODEC_ID_VP8), nullptr);
}

}  // namespace
