#include "libs/adapter/streambuffer.h"

#include <cstdio>
#include <cstring>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

const int kStringCategory = 31;
// Formatted output that fits this buffer is formatted on the stack.
const int32_t kPrintfStackBuffer = 1024;
// Look-ahead of the scanner's numeric and character conversions.
const int32_t kScanLookAhead = 24;

bool IsScanSpace(int ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

}  // namespace

StreamBuffer::~StreamBuffer() {}

const char* StreamBuffer::GetName() { return ""; }

int32_t StreamBuffer::WriteString(const char* text) {
  if (!text) return 0;
  size_t length = std::strlen(text);
  if (length > 0x7FFFFFFF) length = 0x7FFFFFFF;
  return Write(text, static_cast<int32_t>(length));
}

int32_t StreamBuffer::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t result = VPrintf(format, args);
  va_end(args);
  return result;
}

int32_t StreamBuffer::Scanf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t result = VScanf(format, args);
  va_end(args);
  return result;
}

int32_t StreamBuffer::VPrintf(const char* format, va_list args) {
  char stackBuffer[kPrintfStackBuffer];
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(stackBuffer, sizeof(stackBuffer), format, copy);
  va_end(copy);
  if (length < 0) {
    FormLogLine("StreamBuffer: formatting error in '%s'\n", GetName());
    return -1;
  }
  if (length < kPrintfStackBuffer) return Write(stackBuffer, length);

  // Longer texts are formatted again into a block of their exact size.
  char* block = static_cast<char*>(
      TrackedAllocMayFail(kStringCategory, __FILE__, __LINE__, ALLOCATOR_TEMP, length + 1));
  if (!block) {
    SetError();
    FormLogLine("StreamBuffer: no memory for a formatted text of %d characters in '%s'\n", length, GetName());
    return -1;
  }
  va_copy(copy, args);
  std::vsnprintf(block, static_cast<size_t>(length) + 1, format, copy);
  va_end(copy);
  int32_t written = Write(block, length);
  FreeMem(block);
  return written;
}

// The stream scanner. It walks the format:
// - white space in the format consumes nothing;
// - a literal character skips white space in the stream, then the next
//   character must equal it, else the scan ends with the count so far;
// - "%%" must match a '%' (no white space skipped);
// - '%', optional '*', optional width, optional size letter (h, l, L) and a
//   conversion letter out of d i o u x c s e f g p n. A suppressed
//   conversion consumes its input and is not counted.
// - 's' skips white space and stores up to the width (or
//   kDefaultScanStringWidth) characters up to the next white space, then a
//   terminator;
// - 'n' stores the count of bytes consumed so far by this scan (an int);
// - the other letters are converted by the C runtime scanner from a
//   24-byte look-ahead; the conversion and the white space after it are
//   consumed. A conversion that fails ends the scan with -1.
// A format character 0xFF ends the scan with -1.
int32_t StreamBuffer::VScanf(const char* format, va_list args) {
  int32_t count = 0;
  const int32_t startPosition = Tell();
  const unsigned char* f = reinterpret_cast<const unsigned char*>(format);
  while (*f != 0) {
    if (*f == 0xFF) return -1;
    if (IsScanSpace(*f)) {
      ++f;
      continue;
    }
    if (*f != '%') {
      int ch = GetChar();
      while (ch != -1 && IsScanSpace(ch)) ch = GetChar();
      if (ch != *f) return count;
      ++f;
      continue;
    }
    if (f[1] == '%') {
      if (GetChar() != '%') return count;
      f += 2;
      continue;
    }

    // Parse the conversion.
    const unsigned char* conversionStart = f;
    ++f;
    bool suppress = false;
    if (*f == '*') {
      suppress = true;
      ++f;
    }
    int32_t width = 0;
    bool hasWidth = false;
    while (*f >= '0' && *f <= '9') {
      if (width < 100000) width = width * 10 + (*f - '0');
      hasWidth = true;
      ++f;
    }
    if (*f == 'h' || *f == 'l' || *f == 'L') ++f;
    if (*f == 0 || std::strchr("diouxcsefgpn", *f) == nullptr) return count;
    const unsigned char letter = *f;
    ++f;

    if (letter == 's') {
      int32_t limit = hasWidth && width > 0 ? width : kDefaultScanStringWidth;
      char* out = suppress ? nullptr : va_arg(args, char*);
      int ch = GetChar();
      while (ch != -1 && IsScanSpace(ch)) ch = GetChar();
      if (ch == -1) return count > 0 ? count : -1;
      int32_t stored = 0;
      while (ch != -1 && !IsScanSpace(ch) && stored < limit) {
        if (out) out[stored] = static_cast<char>(ch);
        ++stored;
        ch = GetChar();
      }
      // The character that ended the word (white space, or one past the
      // width) stays in the stream.
      if (ch != -1) StepBack();
      if (out) {
        out[stored] = 0;
        ++count;
      }
      continue;
    }

    if (letter == 'n') {
      if (!suppress) *va_arg(args, int*) = Tell() - startPosition;
      continue;
    }

    // "<conversion> %n": the conversion, the white space after it, and the
    // count of look-ahead bytes that this took.
    char subFormat[32];
    size_t conversionLength = static_cast<size_t>(f - conversionStart);
    if (conversionLength + 4 > sizeof(subFormat)) return count;
    std::memcpy(subFormat, conversionStart, conversionLength);
    std::memcpy(subFormat + conversionLength, " %n", 4);

    const int32_t position = Tell();
    char lookAhead[kScanLookAhead + 1];
    int32_t available = Read(lookAhead, kScanLookAhead);
    if (available < 0) available = 0;
    lookAhead[available] = 0;
    int consumed = -1;
    if (suppress) {
      std::sscanf(lookAhead, subFormat, &consumed);
    } else {
      void* target = va_arg(args, void*);
      std::sscanf(lookAhead, subFormat, target, &consumed);
    }
    Seek(position);
    if (consumed < 0) return -1;
    if (consumed > 0) {
      char discard[kScanLookAhead];
      Read(discard, consumed);
    }
    if (!suppress) ++count;
  }
  return count;
}

bool StreamBuffer::WriteBytes(const void* data, int32_t count) {
  int32_t written = Write(data, count);
  if (written == count) return true;
  SetError();
  FormLogLine("StreamBuffer: short write of %d of %d bytes to '%s'\n", written < 0 ? 0 : written, count, GetName());
  return false;
}

bool StreamBuffer::ReadBytes(void* buffer, int32_t count) {
  int32_t got = Read(buffer, count);
  if (got == count) return true;
  if (got < 0) got = 0;
  std::memset(static_cast<uint8_t*>(buffer) + got, 0, static_cast<size_t>(count - got));
  SetError();
  FormLogLine("StreamBuffer: short read of %d of %d bytes from '%s'\n", got, count, GetName());
  return false;
}

bool StreamBuffer::WriteBool(bool value) {
  uint8_t byte = value ? 1 : 0;
  return WriteBytes(&byte, 1);
}

bool StreamBuffer::WriteUInt8(uint32_t value) {
  uint8_t byte = static_cast<uint8_t>(value);
  return WriteBytes(&byte, 1);
}

bool StreamBuffer::WriteUInt16(uint32_t value) {
  uint16_t half = static_cast<uint16_t>(value);
  return WriteBytes(&half, 2);
}

bool StreamBuffer::WriteInt32(int32_t value) { return WriteBytes(&value, 4); }

bool StreamBuffer::WriteInt64(int64_t value) { return WriteBytes(&value, 8); }

bool StreamBuffer::Write64(const void* source) { return WriteBytes(source, 8); }

bool StreamBuffer::WriteCountedChars(const char* text, int32_t length) {
  uint32_t n = static_cast<uint32_t>(length) + 1;
  if (!WriteBytes(&n, 4)) return false;
  if (length > 0 && !WriteBytes(text, length)) return false;
  const char terminator = 0;
  return WriteBytes(&terminator, 1);
}

bool StreamBuffer::WriteCountedString(const char* text) {
  if (!text) text = "";
  size_t length = std::strlen(text);
  if (length >= 0x7FFFFFFF) {
    SetError();
    FormLogLine("StreamBuffer: text of %zu characters too long to write to '%s'\n", length, GetName());
    return false;
  }
  return WriteCountedChars(text, static_cast<int32_t>(length));
}

bool StreamBuffer::WriteCountedWideString(const uint16_t* text) {
  static const uint16_t kEmpty[1] = {0};
  if (!text) text = kEmpty;
  uint32_t characters = 0;
  while (text[characters] != 0) {
    if (++characters >= 0x3FFFFFFF) {
      SetError();
      FormLogLine("StreamBuffer: wide text too long to write to '%s'\n", GetName());
      return false;
    }
  }
  uint32_t n = characters + 1;
  if (!WriteBytes(&n, 4)) return false;
  return WriteBytes(text, static_cast<int32_t>(n * 2));
}

bool StreamBuffer::ReadBool() {
  uint8_t byte = 0;
  ReadBytes(&byte, 1);
  return byte == 1;
}

uint8_t StreamBuffer::ReadUInt8() {
  uint8_t byte = 0;
  ReadBytes(&byte, 1);
  return byte;
}

uint16_t StreamBuffer::ReadUInt16() {
  uint16_t value = 0;
  ReadBytes(&value, 2);
  return value;
}

int32_t StreamBuffer::ReadInt32() {
  int32_t value = 0;
  ReadBytes(&value, 4);
  return value;
}

float StreamBuffer::ReadFloat() {
  float value = 0.0f;
  ReadBytes(&value, 4);
  return value;
}

int64_t StreamBuffer::ReadInt64() {
  int64_t value = 0;
  ReadBytes(&value, 8);
  return value;
}

void* StreamBuffer::Read64(void* out) {
  ReadBytes(out, 8);
  return out;
}

float* StreamBuffer::ReadFloat3(float* out) {
  ReadBytes(out, 12);
  return out;
}

float* StreamBuffer::ReadFloat4(float* out) {
  ReadBytes(out, 16);
  return out;
}

namespace {

// While the stream cannot tell how much it holds, a counted block starts at
// this many bytes and grows only as data arrives, so a damaged count costs
// memory in proportion to the bytes really read.
const int32_t kCountedReadStep = 65536;

}  // namespace

int64_t StreamBuffer::GetBytesLeft() { return -1; }

uint8_t* StreamBuffer::ReadCountedBytes(uint32_t bytes, uint32_t extra, int category, int allocatorId) {
  const int64_t left = GetBytesLeft();
  if (left >= 0 && bytes > left) {
    SetError();
    FormLogLine("StreamBuffer: counted data of %u bytes refused in '%s': %lld bytes left\n", bytes, GetName(),
                static_cast<long long>(left));
    return nullptr;
  }
  // With a known size the whole block is justified at once; otherwise it is
  // enlarged as the data arrives.
  uint32_t capacity = left >= 0 || bytes <= static_cast<uint32_t>(kCountedReadStep) ? bytes : kCountedReadStep;
  uint8_t* block = static_cast<uint8_t*>(TrackedAllocMayFail(category, __FILE__, __LINE__, allocatorId,
                                                             static_cast<int32_t>(capacity + extra)));
  uint32_t got = 0;
  while (block) {
    const uint32_t chunk = capacity - got;
    if (chunk > 0 && !ReadBytes(block + got, static_cast<int32_t>(chunk))) {
      FreeMem(block);
      return nullptr;
    }
    got = capacity;
    if (got == bytes) return block;
    // Doubling keeps the copies linear; the block never exceeds twice the
    // bytes received. A new block rather than a reallocation, which some
    // heaps (the start-up temporary one) do not offer.
    capacity = bytes - got > got ? got * 2 : bytes;
    uint8_t* grown = static_cast<uint8_t*>(
        TrackedAllocMayFail(category, __FILE__, __LINE__, allocatorId, static_cast<int32_t>(capacity + extra)));
    if (grown) std::memcpy(grown, block, got);
    FreeMem(block);
    block = grown;
  }
  SetError();
  FormLogLine("StreamBuffer: no memory for counted data of %u bytes in '%s'\n", bytes, GetName());
  return nullptr;
}

char* StreamBuffer::ReadCountedBlock(int category, int allocatorId, int32_t* length, uint32_t* capacity) {
  *length = 0;
  *capacity = 0;
  uint32_t n = 0;
  if (!ReadBytes(&n, 4)) return nullptr;
  if (n > kMaxCountedStringBytes) {
    SetError();
    FormLogLine("StreamBuffer: counted text of %u bytes refused in '%s'\n", n, GetName());
    return nullptr;
  }
  char* block = reinterpret_cast<char*>(ReadCountedBytes(n, 1, category, allocatorId));
  if (!block) return nullptr;
  block[n] = 0;
  *length = static_cast<int32_t>(std::strlen(block));
  *capacity = n + 1;
  return block;
}

Str& StreamBuffer::ReadString(Str& out) {
  int32_t length = 0;
  uint32_t capacity = 0;
  char* block = ReadCountedBlock(kStringCategory, ALLOCATOR_TEMP, &length, &capacity);
  if (!block) {
    out.AssignCStr("");
    return out;
  }
  out.AssignCStr(block);
  FreeMem(block);
  return out;
}

uint16_t* StreamBuffer::ReadWideString(uint16_t** out, int category, int allocatorId) {
  *out = nullptr;
  uint32_t n = 0;
  if (!ReadBytes(&n, 4)) return nullptr;
  if (n > kMaxCountedStringBytes / 2) {
    SetError();
    FormLogLine("StreamBuffer: counted wide text of %u characters refused in '%s'\n", n, GetName());
    return nullptr;
  }
  // One character more than stored, so the text is terminated even when the
  // stored characters lack their zero.
  uint16_t* block = reinterpret_cast<uint16_t*>(ReadCountedBytes(n * 2, 2, category, allocatorId));
  if (!block) return nullptr;
  block[n] = 0;
  *out = block;
  return block;
}

int32_t StreamBuffer::MeasureSize() {
  int32_t position = Tell();
  SeekToEnd();
  int32_t size = Tell();
  Seek(position);
  return size;
}

bool StreamBuffer::ReadLine(Str& out) {
  if (IsEOF()) return false;
  out.AssignCStr("");
  char chunk[256];
  int32_t collected = 0;
  for (;;) {
    int ch = GetChar();
    if (ch == -1) break;
    if (ch == '\n' || ch == '\r') {
      int other = ch == '\n' ? '\r' : '\n';
      int next = GetChar();
      if (next != -1 && next != other) StepBack();
      break;
    }
    chunk[collected++] = static_cast<char>(ch);
    if (collected == 255) {
      chunk[collected] = 0;
      out.AppendCStr(chunk);
      collected = 0;
    }
  }
  chunk[collected] = 0;
  out.AppendCStr(chunk);
  return true;
}
