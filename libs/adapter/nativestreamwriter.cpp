/*
 * Writes and reads typed values through tables of function pointers filled at construction. The
 * public methods call a table entry, and the routine behind it passes bytes to the stream, so the
 * byte order is decided once and not per value. Composite writes, such as counted text, call back
 * into the table for their integers and thereby follow the chosen order. The big endian routines
 * reverse each value's bytes, which assumes a little endian machine. The reader has a single set
 * of routines and does no swapping of its own.
 */
#include "libs/adapter/nativestreamwriter.h"

#include <cstring>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

const char* GetPlatformName(int platformKind) {
  switch (platformKind) {
    case PLATFORM_EDITOR: return "Editor";
    case PLATFORM_PC: return "PC";
    case PLATFORM_X360: return "X360";
    case PLATFORM_PS3: return "PS3";
    case PLATFORM_MAXPLUGIN: return "MaxPlugin";
    default: return "Unknown";
  }
}

// An unlisted kind gets its own result here, but the writer's constructor tests only for big
// endian and so treats it as little endian.
int GetPlatformByteOrder(int platformKind) {
  switch (platformKind) {
    case PLATFORM_EDITOR:
    case PLATFORM_PC:
    case PLATFORM_MAXPLUGIN: return BYTEORDER_LITTLE_ENDIAN;
    case PLATFORM_X360:
    case PLATFORM_PS3: return BYTEORDER_BIG_ENDIAN;
    default: return BYTEORDER_UNKNOWN;
  }
}

// Works on single bytes, so the value needs no alignment and may be an integer or a float.
// 0x11223344 becomes 0x44332211, and a second call restores it.
void SwapBytes32(void* value) {
  uint8_t* b = static_cast<uint8_t*>(value);
  uint8_t t = b[0];
  b[0] = b[3];
  b[3] = t;
  t = b[1];
  b[1] = b[2];
  b[2] = t;
}

void SwapBytes64(void* value) {
  uint8_t* b = static_cast<uint8_t*>(value);
  // Reversing each half and then exchanging the halves reverses all eight: bytes 0 1 2 3 4 5 6 7
  // become 3 2 1 0 7 6 5 4, then 7 6 5 4 3 2 1 0.
  SwapBytes32(b);
  SwapBytes32(b + 4);
  uint8_t low[4];
  std::memcpy(low, b, 4);
  std::memcpy(b, b + 4, 4);
  std::memcpy(b + 4, low, 4);
}

namespace {
const int kSwapBlockCategory = 70;
// Arrays are swapped through a bounded block so that a huge count never
// needs one huge allocation.
const uint32_t kSwapChunkBytes = 65536;
}  // namespace

// The routines of the writer's table; each gets the writer itself.
struct NativeWriterOps {
  // Shared exit for raw bytes. A short write is logged and returned as false, but what the stream
  // already took stays there and the writer's failed mark is not set; callers must check the
  // result.
  static bool Put(NativeStreamWriter* self, const void* data, int32_t count) {
    int32_t written = self->m_target->Write(data, count);
    if (written == count) return true;
    FormLogLine("NativeStreamWriter: short write of %d of %d bytes to '%s'\n", written < 0 ? 0 : written, count,
                self->m_target->GetName());
    return false;
  }

  // ---- little endian: the machine's order
  static bool U16(NativeStreamWriter* self, uint16_t value) { return self->m_target->WriteUInt16(value); }
  static bool U32(NativeStreamWriter* self, uint32_t value) {
    return self->m_target->WriteInt32(static_cast<int32_t>(value));
  }
  static bool U64(NativeStreamWriter* self, uint64_t value) {
    return self->m_target->WriteInt64(static_cast<int64_t>(value));
  }
  static bool Float(NativeStreamWriter* self, float value) { return Put(self, &value, 4); }
  template <int N>
  static bool Floats(NativeStreamWriter* self, const float* values) {
    return Put(self, values, N * 4);
  }
  static bool Bytes8(NativeStreamWriter* self, const void* value) {
    uint64_t bits;
    // Copied out with memcpy because the pointer may have any alignment or type. Going through the
    // table lets this one routine serve both byte orders.
    std::memcpy(&bits, value, 8);
    return self->m_writeUInt64(self, bits);
  }
  // The stored count includes the terminator: "abc" gives the count 4 and then 4 bytes. The
  // terminator is read from the caller's text, so text[length] must be readable and zero.
  static bool Text(NativeStreamWriter* self, const char* text, int32_t length) {
    if (!self->m_writeUInt32(self, static_cast<uint32_t>(length) + 1)) return false;
    return Put(self, text, length + 1);
  }
  static bool CText(NativeStreamWriter* self, const char* text) {
    if (!text) text = "";
    size_t length = std::strlen(text);
    // Text adds 1 to the length as a signed 32-bit number, so 0x7FFFFFFF would overflow there.
    if (length >= 0x7FFFFFFF) return false;
    return self->m_writeStr(self, text, static_cast<int32_t>(length));
  }
  static bool WideText(NativeStreamWriter* self, const uint16_t* text) {
    static const uint16_t kEmpty[1] = {0};
    if (!text) text = kEmpty;
    uint32_t characters = 0;
    while (text[characters] != 0) {
      // The longest accepted text has 0x3FFFFFFE characters; with the terminator that makes
      // 0x7FFFFFFE bytes, still within a signed 32-bit size.
      if (++characters >= 0x3FFFFFFF) return false;
    }
    if (!self->m_writeUInt32(self, characters + 1)) return false;
    // The terminator goes out as one more array element: two characters give the count 3 and then
    // 6 bytes. A null text gives the count 1 and a single zero character.
    return self->m_writeArray16(self, text, characters + 1);
  }
  template <uint32_t Size>
  static bool Array(NativeStreamWriter* self, const void* values, uint32_t count) {
    const uint8_t* bytes = static_cast<const uint8_t*>(values);
    // The total is 64-bit because count times Size can pass 32 bits. Put takes a signed 32-bit
    // count, so the data goes out in parts of at most 0x40000000 bytes: 0x60000000 values of 4
    // bytes make six parts. A zero count writes nothing and succeeds.
    uint64_t total = static_cast<uint64_t>(count) * Size;
    while (total > 0) {
      uint32_t part = total < 0x40000000u ? static_cast<uint32_t>(total) : 0x40000000u;
      if (!Put(self, bytes, static_cast<int32_t>(part))) return false;
      bytes += part;
      total -= part;
    }
    return true;
  }

  // ---- big endian: every value swapped
  static bool U16Swapped(NativeStreamWriter* self, uint16_t value) {
    // Shifts put the high byte first whatever the machine's order: 0x1234 is written as 12 34.
    uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return Put(self, bytes, 2);
  }
  static bool U32Swapped(NativeStreamWriter* self, uint32_t value) {
    // The parameter is a copy, so swapping it in place does not change the caller's value.
    SwapBytes32(&value);
    return Put(self, &value, 4);
  }
  static bool U64Swapped(NativeStreamWriter* self, uint64_t value) {
    SwapBytes64(&value);
    return Put(self, &value, 8);
  }
  static bool FloatSwapped(NativeStreamWriter* self, float value) {
    // Once swapped, the bits no longer form a meaningful float, so they are handed on by address
    // and not used as a number.
    SwapBytes32(&value);
    return Put(self, &value, 4);
  }
  template <int N>
  static bool FloatsSwapped(NativeStreamWriter* self, const float* values) {
    // Sized for four floats, the largest N in the table; a larger N needs a larger block. The copy
    // keeps the caller's const values intact.
    uint8_t block[16];
    std::memcpy(block, values, N * 4);
    for (int i = 0; i < N; ++i) SwapBytes32(block + 4 * i);
    return Put(self, block, N * 4);
  }
  template <uint32_t Size>
  static bool ArraySwapped(NativeStreamWriter* self, const void* values, uint32_t count) {
    // Returns before a block of zero bytes would be requested.
    if (count == 0) return true;
    const uint8_t* source = static_cast<const uint8_t*>(values);
    uint64_t total = static_cast<uint64_t>(count) * Size;
    // Small arrays get a block of just their size, larger ones reuse one of 65536 bytes. That size
    // must stay a multiple of Size, or a value would be split between two parts. For example,
    // 50000 values of 2 bytes go out as 65536 and then 34464 bytes.
    uint32_t blockBytes = total < kSwapChunkBytes ? static_cast<uint32_t>(total) : kSwapChunkBytes;
    uint8_t* block = static_cast<uint8_t*>(TrackedAllocMayFail(kSwapBlockCategory, __FILE__, __LINE__,
                                                               ALLOCATOR_DEFAULT, static_cast<int32_t>(blockBytes)));
    if (!block) {
      FormLogLine("NativeStreamWriter: no memory to swap %u values for '%s'\n", count, self->m_target->GetName());
      return false;
    }
    bool ok = true;
    while (total > 0 && ok) {
      uint32_t part = total < blockBytes ? static_cast<uint32_t>(total) : blockBytes;
      for (uint32_t i = 0; i < part; i += Size) {
        // Reverses the bytes within each value while the values keep their order: with Size 4,
        // block[4] to block[7] take source[7] down to source[4].
        for (uint32_t k = 0; k < Size; ++k) block[i + k] = source[i + Size - 1 - k];
      }
      // A failed write ends the loop through ok and not by returning, so the block below is still
      // freed.
      ok = Put(self, block, static_cast<int32_t>(part));
      source += part;
      total -= part;
    }
    FreeMem(block);
    return ok;
  }
};

// The target is kept as a plain pointer and not freed here, so it must outlive the writer. Every
// table entry has to be set in both branches or after them, because the pointers have no default.
NativeStreamWriter::NativeStreamWriter(int platformKind, StreamBuffer* target)
    : m_target(target), m_platformKind(platformKind) {
  typedef NativeWriterOps Ops;
  if (GetPlatformByteOrder(platformKind) == BYTEORDER_BIG_ENDIAN) {
    m_writeInt16 = &Ops::U16Swapped;
    // Signed and unsigned entries share a routine, since the public methods cast the value without
    // changing its bits.
    m_writeUInt16 = &Ops::U16Swapped;
    m_writeInt32 = &Ops::U32Swapped;
    m_writeUInt32 = &Ops::U32Swapped;
    m_writeInt64 = &Ops::U64Swapped;
    m_writeUInt64 = &Ops::U64Swapped;
    m_writeFloat = &Ops::FloatSwapped;
    m_writeVector = &Ops::FloatsSwapped<3>;
    m_writeQuat = &Ops::FloatsSwapped<4>;
    m_writeVector4 = &Ops::FloatsSwapped<4>;
    m_writeColor = &Ops::FloatsSwapped<4>;
    m_writeFloat2 = &Ops::FloatsSwapped<2>;
    m_writeFloat3 = &Ops::FloatsSwapped<3>;
    m_writeFloat4 = &Ops::FloatsSwapped<4>;
    m_writeArray32 = &Ops::ArraySwapped<4>;
    m_writeArray16 = &Ops::ArraySwapped<2>;
  } else {
    // Unknown platform kinds also end up here.
    m_writeInt16 = &Ops::U16;
    m_writeUInt16 = &Ops::U16;
    m_writeInt32 = &Ops::U32;
    m_writeUInt32 = &Ops::U32;
    m_writeInt64 = &Ops::U64;
    m_writeUInt64 = &Ops::U64;
    m_writeFloat = &Ops::Float;
    m_writeVector = &Ops::Floats<3>;
    m_writeQuat = &Ops::Floats<4>;
    m_writeVector4 = &Ops::Floats<4>;
    m_writeColor = &Ops::Floats<4>;
    m_writeFloat2 = &Ops::Floats<2>;
    m_writeFloat3 = &Ops::Floats<3>;
    m_writeFloat4 = &Ops::Floats<4>;
    m_writeArray32 = &Ops::Array<4>;
    m_writeArray16 = &Ops::Array<2>;
  }
  // These go through the table's own integer and array entries, so they
  // follow the chosen byte order: the 8-byte value through operation 5, the
  // counts through operation 3, the wide characters through operation 19.
  m_write64 = &Ops::Bytes8;
  m_writeStr = &Ops::Text;
  m_writeCString = &Ops::CText;
  m_writeWideString = &Ops::WideText;
}

// The routines of the reader's table: the machine's order.
struct NativeReaderOps {
  static uint16_t U16(NativeStreamReader* self) { return self->m_source->ReadUInt16(); }
  static uint32_t U32(NativeStreamReader* self) { return static_cast<uint32_t>(self->m_source->ReadInt32()); }
  static uint64_t U64(NativeStreamReader* self) { return static_cast<uint64_t>(self->m_source->ReadInt64()); }
  static float Float(NativeStreamReader* self) { return self->m_source->ReadFloat(); }
  template <int N>
  static float* Floats(NativeStreamReader* self, float* out) {
    // N is fixed at compile time. Three and four floats use the stream's own calls; the two-float
    // entry falls through to two single reads.
    if (N == 3) return self->m_source->ReadFloat3(out);
    if (N == 4) return self->m_source->ReadFloat4(out);
    out[0] = self->m_source->ReadFloat();
    out[1] = self->m_source->ReadFloat();
    return out;
  }
  static void* Bytes8(NativeStreamReader* self, void* out) { return self->m_source->Read64(out); }
  static Str& Text(NativeStreamReader* self, Str& out) { return self->m_source->ReadString(out); }
  static Str& CText(NativeStreamReader* self, Str& out) { return self->m_source->ReadStr(out, ALLOCATOR_DEFAULT); }
  static uint16_t* WideText(NativeStreamReader* self, uint16_t** out) {
    return self->m_source->ReadWideString(out, 31, ALLOCATOR_DEFAULT);
  }
  template <uint32_t Size>
  static bool Array(NativeStreamReader* self, void* out, uint32_t count) {
    uint8_t* bytes = static_cast<uint8_t*>(out);
    uint64_t total = static_cast<uint64_t>(count) * Size;
    StreamBuffer* source = self->m_source;
    while (total > 0) {
      uint32_t part = total < 0x40000000u ? static_cast<uint32_t>(total) : 0x40000000u;
      int32_t got = source->Read(bytes, static_cast<int32_t>(part));
      if (got != static_cast<int32_t>(part)) {
        if (got < 0) got = 0;
        // Clears everything from the first missing byte to the end of the whole array, not just of
        // this part, so the caller sees no stale values. If 12 bytes are wanted and 5 arrive,
        // bytes 5 to 11 become zero, including the rest of the half-read second value. Parts read
        // earlier are kept.
        std::memset(bytes + got, 0, static_cast<size_t>(total - static_cast<uint32_t>(got)));
        FormLogLine("NativeStreamReader: short read of %u values from '%s'\n", count, source->GetName());
        return false;
      }
      bytes += part;
      total -= part;
    }
    return true;
  }
};

// Takes no platform kind: data written for X360 or PS3 has its bytes reversed and does not read
// back as the same values. The source is borrowed and must outlive the reader.
NativeStreamReader::NativeStreamReader(StreamBuffer* source) : m_source(source) {
  typedef NativeReaderOps Ops;
  m_readInt16 = &Ops::U16;
  m_readUInt16 = &Ops::U16;
  m_readInt32 = &Ops::U32;
  m_readUInt32 = &Ops::U32;
  m_readInt64 = &Ops::U64;
  m_readUInt64 = &Ops::U64;
  m_readFloat = &Ops::Float;
  m_readVector = &Ops::Floats<3>;
  m_readQuat = &Ops::Floats<4>;
  m_readVector4 = &Ops::Floats<4>;
  m_readColor = &Ops::Floats<4>;
  m_readFloat2 = &Ops::Floats<2>;
  m_readFloat3 = &Ops::Floats<3>;
  m_readFloat4 = &Ops::Floats<4>;
  m_read64 = &Ops::Bytes8;
  m_readStr = &Ops::Text;
  m_readCString = &Ops::CText;
  m_readWideString = &Ops::WideText;
  m_readArray32 = &Ops::Array<4>;
  m_readArray16 = &Ops::Array<2>;
}
