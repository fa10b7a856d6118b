#pragma once
// Nav::CBitArray: elements of a fixed width of 1 to 32 bits packed end to
// end. Element i holds bit positions i*w .. (i+1)*w - 1; position p is bit
// (p mod 8) of byte p / 8, bit 0 the least significant. Bit j of a value is
// stored at position (i+1)*w - 1 - j: the value's bits are mirrored inside
// their field, which only shows in the byte image.
//
// Resize never shrinks and leaves the bytes beyond the copied ones as they
// were allocated. Get and Set check the index against the storage: a read
// outside gives 0, a write outside changes nothing.
#include <cstdint>

#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CBitArray : public CObject {
public:
  // Widths outside 1-32 are clamped into that range.
  explicit CBitArray(uint32_t bitsPerElement);
  ~CBitArray() override;

  // Room for n elements; false when the bigger storage could not be had.
  bool Resize(uint32_t n);
  uint32_t Get(uint32_t i) const;
  bool Set(uint32_t i, uint32_t value);

  uint32_t GetBitsPerElement() const { return m_bitsPerElement; }
  uint32_t GetCount() const { return m_count; }
  const uint8_t* GetData() const { return m_data; }
  // Bytes the storage holds.
  uint32_t GetByteCount() const { return BytesFor(m_count); }

private:
  CBitArray(const CBitArray&) = delete;
  CBitArray& operator=(const CBitArray&) = delete;

  uint32_t BytesFor(uint32_t count) const {
    return static_cast<uint32_t>((static_cast<uint64_t>(m_bitsPerElement) * count + 7) / 8);
  }
  bool Holds(uint32_t i) const {
    return (static_cast<uint64_t>(i) + 1) * m_bitsPerElement <= static_cast<uint64_t>(GetByteCount()) * 8;
  }

  uint32_t m_bitsPerElement;
  uint8_t* m_data;
  uint32_t m_count;
};

}  // namespace Nav
