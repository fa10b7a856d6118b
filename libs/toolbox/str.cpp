#include "libs/toolbox/str.h"

#include <cstdarg>
#include <cstdio>

#include "libs/toolbox/logsink.h"

namespace {
const int kFormatBufferSize = 2048;
}

namespace strdetail {
void ReportTooLong(int64_t length) {
  FormWarning("StrWarning", "Str: text of %lld characters is too long", static_cast<long long>(length));
}

void ReportBadAttach() { FormWarning("StrWarning", "Str: AttachBuffer refused an invalid buffer"); }
}  // namespace strdetail

Str fstr(const char* format, ...) {
  char buffer[kFormatBufferSize];
  buffer[0] = 0;
  va_list args;
  va_start(args, format);
  int written = vsnprintf(buffer, kFormatBufferSize, format, args);
  va_end(args);
  if (written < 0 || written >= kFormatBufferSize) {
    // vsnprintf leaves the buffer undefined after an error; the cut keeps it terminated.
    buffer[kFormatBufferSize - 1] = 0;
    FormWarning("StrWarning", "fstr: buffer overflow");
  }
  return Str(buffer);
}

Str IntToStr(int value, int width) {
  if (width == 0) return fstr("%i", value);
  Str format = fstr("%%%di", width);
  return fstr(format.CStr(), value);
}

Str FloatToStr(float value, int decimals) {
  // A negative precision is no printf precision at all; it gets the default.
  if (decimals <= 0) return fstr("%f", static_cast<double>(value));
  Str format = fstr("%%.%df", decimals);
  return fstr(format.CStr(), static_cast<double>(value));
}
