// BmpFile::Load on arbitrary bytes: a decoded image has a size the data can
// fill and a full pixel array; a refused one is the empty image.
#include <cstdint>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/toolbox/bmpfile.h"
#include "tests/fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  MemoryStreamBuffer stream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  BmpFile image;
  const bool loaded = image.Load(&stream);
  if (!loaded) {
    FUZZ_CHECK(image.GetWidth() == 0 && image.GetHeight() == 0 && image.GetPixels() == nullptr);
    return 0;
  }
  const int64_t width = image.GetWidth();
  const int64_t height = image.GetHeight();
  FUZZ_CHECK(width > 0 && height > 0 && image.GetPixels() != nullptr);
  FUZZ_CHECK(width * height * 3 <= BmpFile::kMaxPixelBytes);
  const int64_t dataBytes = static_cast<int64_t>(size) - 54;
  if (image.GetCompression() == BmpFile::COMPRESSION_NONE) {
    const int64_t rowBytes = (width * image.GetBitCount() + 31) / 32 * 4;
    FUZZ_CHECK(rowBytes * height <= dataBytes);
  } else {
    FUZZ_CHECK(width * height <= dataBytes / 2 * 255);
  }
  // Every pixel is readable (ASan checks the whole array) and a stray palette
  // index never reads past the palette.
  uint32_t sum = 0;
  const uint8_t* pixels = image.GetPixels();
  for (int64_t i = 0; i < width * height * 3; ++i) sum += pixels[i];
  (void)sum;
  return 0;
}
