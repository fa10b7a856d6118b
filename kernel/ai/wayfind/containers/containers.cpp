/*
 * Works out grown array capacities and implements the packed bit array. The array templates call
 * ResizedArrayCapacity when resizing with a mode other than 0. CBitArray gets its storage in
 * Resize, after which Get and Set reach its bits one at a time.
 */
#include "kernel/ai/wayfind/containers/array.h"
#include "kernel/ai/wayfind/containers/bitarray.h"

#include <cstring>

namespace Nav {

uint32_t ResizedArrayCapacity(uint32_t capacity, uint32_t n, int mode) {
  if (mode == 0) return n;
  if (capacity >= n) return capacity;
  // Held in 64 bits because a 32-bit value would double from 0x80000000 to 0 and the loop would
  // not end. From capacity 8, n = 20 gives 16, then 32.
  uint64_t d = capacity == 0 ? 4 : capacity;
  while (d < n) d *= 2;
  // Beyond 32 bits the request is refused by the allocators anyway.
  return d > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
}

CBitArray::CBitArray(uint32_t bitsPerElement)
    : m_bitsPerElement(bitsPerElement < 1 ? 1 : (bitsPerElement > 32 ? 32 : bitsPerElement)),
      m_data(nullptr),
      m_count(0) {}

CBitArray::~CBitArray() { Free(m_data); }

bool CBitArray::Resize(uint32_t n) {
  const uint64_t needed = (static_cast<uint64_t>(m_bitsPerElement) * n + 7) / 8;
  const uint32_t have = GetByteCount();
  // Spare bits may already cover the request: at width 3, one element takes one byte and two need
  // 6 bits, so nothing changes, m_count included.
  if (needed <= have) return true;
  if (needed > 0xFFFFFFFFu) return false;
  uint8_t* data = static_cast<uint8_t*>(Allocate(static_cast<uint32_t>(needed)));
  if (!data) return false;
  if (m_data) std::memcpy(data, m_data, have);
  Free(m_data);
  m_data = data;
  m_count = n;
  return true;
}

uint32_t CBitArray::Get(uint32_t i) const {
  if (!Holds(i)) return 0;
  uint32_t value = 0;
  const uint64_t last = (static_cast<uint64_t>(i) + 1) * m_bitsPerElement - 1;
  for (uint32_t j = 0; j < m_bitsPerElement; ++j) {
    // At width 3, element 1 has last = 5: value bit 0 comes from position 5, bit 2 from position
    // 3.
    const uint64_t p = last - j;
    if (m_data[p / 8] & (1u << (p % 8))) value |= 1u << j;
  }
  return value;
}

bool CBitArray::Set(uint32_t i, uint32_t value) {
  if (!Holds(i)) return false;
  const uint64_t last = (static_cast<uint64_t>(i) + 1) * m_bitsPerElement - 1;
  for (uint32_t j = 0; j < m_bitsPerElement; ++j) {
    const uint64_t p = last - j;
    const uint8_t mask = static_cast<uint8_t>(1u << (p % 8));
    if (value & (1u << j)) m_data[p / 8] |= mask;
    else m_data[p / 8] &= static_cast<uint8_t>(~mask);
  }
  return true;
}

}  // namespace Nav
