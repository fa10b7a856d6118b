// NativeStreamReader and StreamBuffer's counted readers, driven by a small
// program: the first 8 input bytes choose the reads, the rest is the stream.
// Each read consumes what it says (a text never longer than the bytes it
// took), the position only moves forward within the data, and a counted read
// costs memory in proportion to the data (checked by the malloc limit) on
// both a stream that knows its size and one that does not.
#include <cstdint>
#include <cstring>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/memory/memorymanager.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

const size_t kProgramBytes = 8;

void RunProgram(StreamBuffer& stream, const uint8_t* program, int64_t size) {
  NativeStreamReader reader(&stream);
  int64_t before = stream.Tell();
  for (size_t i = 0; i < kProgramBytes; ++i) {
    const bool errorBefore = stream.HasError();
    int64_t textBytes = -1;  // characters of a text read, checked against the bytes taken
    int64_t exactBytes = -1;  // bytes a read without error must take
    switch (program[i] % 9) {
      case 0: {
        Str text;
        reader.ReadStr(text);
        textBytes = text.Length() + 4;
        break;
      }
      case 1: {
        Str text;
        reader.ReadCString(text);
        textBytes = text.Length() + 4;
        break;
      }
      case 2: {
        uint16_t* wide = nullptr;
        reader.ReadWideString(&wide);
        if (wide) {
          int64_t length = 0;
          while (wide[length]) ++length;
          textBytes = length * 2 + 4;
          FreeMem(wide);
        }
        break;
      }
      case 3: {
        Str line;
        if (stream.ReadLine(line)) textBytes = line.Length();
        break;
      }
      case 4:
        reader.ReadUInt32();
        exactBytes = 4;
        break;
      case 5: {
        float values[4];
        reader.ReadFloat4(values);
        exactBytes = 16;
        break;
      }
      case 6: {
        uint64_t value = 0;
        reader.Read64(&value);
        exactBytes = 8;
        break;
      }
      case 7: {
        uint32_t values[64];
        const uint32_t count = program[i] / 9 % 64;
        const bool all = reader.ReadArray32(values, count);
        FUZZ_CHECK(all == (size - before >= static_cast<int64_t>(count) * 4));
        exactBytes = all ? static_cast<int64_t>(count) * 4 : -1;
        break;
      }
      default: {
        Str text;
        stream.ReadString(text);
        textBytes = text.Length() + 4;
        break;
      }
    }
    const int64_t after = stream.Tell();
    FUZZ_CHECK(after >= before && after <= size);
    if (textBytes >= 0 && !stream.HasError()) FUZZ_CHECK(textBytes <= after - before);
    if (exactBytes >= 0 && !errorBefore && !stream.HasError()) FUZZ_CHECK(after - before == exactBytes);
    before = after;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < kProgramBytes) return 0;
  const uint8_t* payload = data + kProgramBytes;
  const size_t payloadSize = size - kProgramBytes;
  MemoryStreamBuffer memory(const_cast<uint8_t*>(payload), static_cast<uint32_t>(payloadSize), false);
  RunProgram(memory, data, static_cast<int64_t>(payloadSize));
  FuzzByteStream unknown(payload, payloadSize);
  RunProgram(unknown, data, static_cast<int64_t>(payloadSize));
  return 0;
}
