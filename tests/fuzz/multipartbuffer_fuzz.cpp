// MultipartBuffer::Deserialize: an accepted chain holds exactly the bytes of
// the serialised parts in order; serialising it again and reading that back
// gives the same bytes. A refused stream leaves the buffer empty.
#include <cstdint>
#include <cstring>
#include <vector>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/memory/allocatorids.h"
#include "libs/toolbox/multipartbuffer.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// The part bytes of a serialised chain, concatenated, read without the
// buffer; false when the counts do not fit the data.
bool ExpectedBytes(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  size_t at = 0;
  auto word = [&](uint32_t* value) {
    if (size - at < 4) return false;
    std::memcpy(value, data + at, 4);
    at += 4;
    return true;
  };
  uint32_t count = 0;
  if (!word(&count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t part = 0;
    if (!word(&part) || part > size - at) return false;
    out->insert(out->end(), data + at, data + at + part);
    at += part;
  }
  return true;
}

std::vector<uint8_t> Contents(MultipartBuffer& buffer) {
  std::vector<uint8_t> bytes;
  buffer.SeekToStart();
  uint8_t chunk[512];
  int32_t got;
  while ((got = buffer.Read(chunk, sizeof(chunk))) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  MemoryStreamBuffer stream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  MultipartBuffer buffer(64, 0, ALLOCATOR_DEFAULT);
  std::vector<uint8_t> expected;
  const bool fits = ExpectedBytes(data, size, &expected);
  const bool read = buffer.Deserialize(&stream);
  FUZZ_CHECK(read == fits);
  const std::vector<uint8_t> contents = Contents(buffer);
  if (!read) {
    FUZZ_CHECK(contents.empty());
    return 0;
  }
  FUZZ_CHECK(contents == expected);
  MemoryStreamBuffer again;
  NativeStreamWriter writer(PLATFORM_PC, &again);
  FUZZ_CHECK(buffer.Serialize(writer));
  again.SeekToStart();
  MultipartBuffer copy(16, 0, ALLOCATOR_DEFAULT);
  FUZZ_CHECK(copy.Deserialize(&again));
  FUZZ_CHECK(Contents(copy) == expected);
  return 0;
}
