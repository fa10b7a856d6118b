// The game's programs reach the movie layer through the engine but open no
// movie: the codec libraries (and the hundred libraries they load) stay out
// of the process until one is opened.
#include <gtest/gtest.h>

#include "platform/bink/libav.h"
#include "tests/support/processscan.h"

namespace {

bool Mapped(const char* library) { return IsMappedInThisProcess(library); }

TEST(CodecLoadingTest, TheCodecLibrariesAreLoadedOnlyWhenTheMovieLayerAsksForThem) {
  ASSERT_TRUE(Mapped("libstdc++")) << "/proc/self/maps lists the loaded libraries";
  for (const char* library : {"libavcodec", "libavformat", "libavutil", "libswscale", "libswresample"}) {
    EXPECT_FALSE(Mapped(library)) << library << " is loaded at start";
  }
  const LibAv* av = LoadLibAv();
  ASSERT_NE(av, nullptr);
  EXPECT_EQ(LoadLibAv(), av);
  EXPECT_NE(av->avcodec_find_decoder, nullptr);
  EXPECT_NE(av->swr_convert, nullptr);
  for (const char* library : {"libavcodec", "libavformat", "libavutil", "libswscale", "libswresample"}) {
    EXPECT_TRUE(Mapped(library)) << library;
  }
  // The loaded table calls into the real library.
  EXPECT_NE(av->avcodec_find_decoder(AV_CODEC_ID_VP8), nullptr);
}

}  // namespace
