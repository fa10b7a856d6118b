// The stream scanner over fixed formats: the result is -1 or at most the
// conversions of the format, strings stay within their widths (ASan checks
// the exact-size buffers), and the stream never moves past its data.
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <vector>

#include "libs/adapter/memorystreambuffer.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

int32_t Scan(StreamBuffer& stream, const char* format, ...) __attribute__((format(scanf, 2, 3)));
int32_t Scan(StreamBuffer& stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t result = stream.VScanf(format, args);
  va_end(args);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 1) return 0;
  MemoryStreamBuffer stream(const_cast<uint8_t*>(data + 1), static_cast<uint32_t>(size - 1), false);
  const int32_t end = static_cast<int32_t>(size - 1);
  int i1 = 0, i2 = 0;
  unsigned u = 0;
  float f = 0;
  char c = 0;
  std::vector<char> word(StreamBuffer::kDefaultScanStringWidth + 1);
  std::vector<char> small(8);
  // The first byte picks the order in which the formats are tried.
  for (int round = 0; round < 6; ++round) {
    int32_t result = 0;
    int32_t conversions = 0;
    switch ((data[0] + round) % 6) {
      case 0:
        result = Scan(stream, "%d %f", &i1, &f);
        conversions = 2;
        break;
      case 1:
        result = Scan(stream, "%s", word.data());
        conversions = 1;
        if (result == 1) FUZZ_CHECK(std::strlen(word.data()) <= StreamBuffer::kDefaultScanStringWidth);
        break;
      case 2:
        result = Scan(stream, "%7s %x", small.data(), &u);
        conversions = 2;
        if (result >= 1) FUZZ_CHECK(std::strlen(small.data()) <= 7);
        break;
      case 3:
        result = Scan(stream, " %c,%d", &c, &i2);
        conversions = 2;
        break;
      case 4:
        result = Scan(stream, "key = %255s", word.data());
        conversions = 1;
        break;
      default:
        result = Scan(stream, "%f,%f,%d%%", &f, &f, &i1);
        conversions = 3;
        break;
    }
    FUZZ_CHECK(result >= -1 && result <= conversions);
    FUZZ_CHECK(stream.Tell() >= 0 && stream.Tell() <= end);
  }
  return 0;
}
