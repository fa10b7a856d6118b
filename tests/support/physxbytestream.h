#pragma once
// The cooking layer's stream over bytes in memory, for tests and benchmarks:
// stores append, reads take from `at`; a read past the end gives zeros and
// marks the stream failed.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/physx/physx.h"

class PhysxByteStream : public NxStream {
public:
  uint8_t readByte() const override { return Read<uint8_t>(); }
  uint16_t readWord() const override { return Read<uint16_t>(); }
  uint32_t readDword() const override { return Read<uint32_t>(); }
  float readFloat() const override { return Read<float>(); }
  double readDouble() const override { return Read<double>(); }
  void readBuffer(void* buffer, uint32_t size) const override {
    if (bytes.size() - at < size) {
      failed = true;
      std::memset(buffer, 0, size);
      at = bytes.size();
      return;
    }
    std::memcpy(buffer, bytes.data() + at, size);
    at += size;
  }
  NxStream& storeByte(uint8_t value) override { return storeBuffer(&value, 1); }
  NxStream& storeWord(uint16_t value) override { return storeBuffer(&value, 2); }
  NxStream& storeDword(uint32_t value) override { return storeBuffer(&value, 4); }
  NxStream& storeFloat(float value) override { return storeBuffer(&value, 4); }
  NxStream& storeDouble(double value) override { return storeBuffer(&value, 8); }
  NxStream& storeBuffer(const void* buffer, uint32_t size) override {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + size);
    return *this;
  }
  bool readFailed() const override { return failed; }

  // The 32-bit word at a word index of what was stored.
  uint32_t Word(size_t index) const {
    uint32_t value;
    std::memcpy(&value, bytes.data() + index * 4, 4);
    return value;
  }

  std::vector<uint8_t> bytes;
  mutable size_t at = 0;
  mutable bool failed = false;

private:
  template <typename T>
  T Read() const {
    T value{};
    readBuffer(&value, sizeof(T));
    return value;
  }
};
