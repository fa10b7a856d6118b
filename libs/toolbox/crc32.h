#pragma once
#include <cstdint>

// One-shot checksum over bytes: a CRC with the generator 0x04C11DB7 whose
// register shifts towards its top bit while each byte's bits enter at the
// bottom, bit 0 first; the register starts at 0 and is returned as it stands
// (nothing appended, nothing inverted). Stored data depends on these exact
// values. A length of 0 (or less) hashes nothing and gives 0.
uint32_t Crc32Bytes(const void* data, int32_t length);
