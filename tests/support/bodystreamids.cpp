/*
 * Walks the stream's records and zeroes the owner in each, along with the cells of "id"
 * properties, stopping at a record header that would overrun the buffer.
 */
#include "tests/support/bodystreamids.h"

#include <cstring>

#include "kernel/script/interface/registries.h"

void ClearBodyStreamIds(uint8_t* bytes, size_t size) {
  if (size < 4) return;
  const uint32_t idProperty = static_cast<uint32_t>(GetPropertyId("id"));
  uint32_t words = 0;
  std::memcpy(&words, bytes, 4);
  for (uint32_t at = 0; at + 2 < words;) {
    const size_t record = 4 + static_cast<size_t>(at) * 4;
    if (record + 12 > size) return;
    uint32_t fields[3];
    std::memcpy(fields, bytes + record, 12);
    std::memset(bytes + record, 0, 4);
    const size_t cells = static_cast<size_t>(fields[2]) * 4;
    if (fields[1] == idProperty && record + 12 + cells <= size) std::memset(bytes + record + 12, 0, cells);
    // Three header words plus the cells: a record with four cells advances seven words.
    at += 3 + fields[2];
  }
}
