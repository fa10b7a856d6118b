#pragma once
#include <cstdint>

#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/str.h"

// Target platform kinds of derived data.
enum PlatformKind {
  PLATFORM_EDITOR = 0,
  PLATFORM_PC = 1,
  PLATFORM_X360 = 2,
  PLATFORM_PS3 = 3,
  PLATFORM_MAXPLUGIN = 4
};

enum PlatformByteOrder { BYTEORDER_LITTLE_ENDIAN = 0, BYTEORDER_BIG_ENDIAN = 1, BYTEORDER_UNKNOWN = 2 };

// "Editor", "PC", "X360", "PS3", "MaxPlugin"; "Unknown" for any other kind.
const char* GetPlatformName(int platformKind);
// 0 little endian for Editor, PC and MaxPlugin; 1 big endian for X360 and
// PS3; 2 for any other kind.
int GetPlatformByteOrder(int platformKind);

// Reverse 4 bytes / 8 bytes in place.
void SwapBytes32(void* value);
void SwapBytes64(void* value);

// Writes typed values to a stream in the byte order of a target platform
// kind: little endian for Editor, PC, MaxPlugin and unknown kinds, big endian
// for X360 and PS3. The twenty operations are a table of routines chosen once
// at construction, so one writing routine serves every kind. Every operation
// returns true when the stream took all of its bytes.
class NativeStreamWriter {
public:
  typedef bool (*WriteU16Fn)(NativeStreamWriter* self, uint16_t value);
  typedef bool (*WriteU32Fn)(NativeStreamWriter* self, uint32_t value);
  typedef bool (*WriteU64Fn)(NativeStreamWriter* self, uint64_t value);
  typedef bool (*WriteFloatFn)(NativeStreamWriter* self, float value);
  typedef bool (*WriteFloatsFn)(NativeStreamWriter* self, const float* values);
  typedef bool (*WritePointerFn)(NativeStreamWriter* self, const void* value);
  typedef bool (*WriteTextFn)(NativeStreamWriter* self, const char* text, int32_t length);
  typedef bool (*WriteCTextFn)(NativeStreamWriter* self, const char* text);
  typedef bool (*WriteWideTextFn)(NativeStreamWriter* self, const uint16_t* text);
  typedef bool (*WriteArrayFn)(NativeStreamWriter* self, const void* values, uint32_t count);

  NativeStreamWriter(int platformKind, StreamBuffer* target);

  int GetPlatformKind() const { return m_platformKind; }
  StreamBuffer* GetStream() const { return m_target; }
  // A writer whose content cannot be formed marks the write failed: its
  // caller keeps nothing of what was written.
  void MarkFailed() { m_failed = true; }
  bool HasFailed() const { return m_failed; }
  bool IsBigEndian() const { return GetPlatformByteOrder(m_platformKind) == BYTEORDER_BIG_ENDIAN; }

  // 0, 1: 16-bit integers.
  bool WriteInt16(int16_t value) { return m_writeInt16(this, static_cast<uint16_t>(value)); }
  bool WriteUInt16(uint16_t value) { return m_writeUInt16(this, value); }
  // 2, 3: 32-bit integers.
  bool WriteInt32(int32_t value) { return m_writeInt32(this, static_cast<uint32_t>(value)); }
  bool WriteUInt32(uint32_t value) { return m_writeUInt32(this, value); }
  // 4, 5: 64-bit integers.
  bool WriteInt64(int64_t value) { return m_writeInt64(this, static_cast<uint64_t>(value)); }
  bool WriteUInt64(uint64_t value) { return m_writeUInt64(this, value); }
  // 6: a float.
  bool WriteFloat(float value) { return m_writeFloat(this, value); }
  // 7: a vector's x, y, z.
  template <typename V>
  bool WriteVector(const V& v) {
    const float values[3] = {v.x, v.y, v.z};
    return m_writeVector(this, values);
  }
  // 8: a quaternion's x, y, z, w.
  template <typename Q>
  bool WriteQuat(const Q& q) {
    const float values[4] = {q.x, q.y, q.z, q.w};
    return m_writeQuat(this, values);
  }
  // 9: a four-float vector's x, y, z, w.
  template <typename V>
  bool WriteVector4(const V& v) {
    const float values[4] = {v.x, v.y, v.z, v.w};
    return m_writeVector4(this, values);
  }
  // 10: four floats (a colour or a plane).
  bool WriteColor(const float* values) { return m_writeColor(this, values); }
  // 11, 12, 13: two, three and four floats.
  bool WriteFloat2(const float* values) { return m_writeFloat2(this, values); }
  bool WriteFloat3(const float* values) { return m_writeFloat3(this, values); }
  bool WriteFloat4(const float* values) { return m_writeFloat4(this, values); }
  // 14: a 64-bit value through a pointer.
  bool Write64(const void* value) { return m_write64(this, value); }
  // 15: u32 length + 1, then the text and its terminator.
  template <int Category, int AllocatorId>
  bool WriteStr(const BasicStr<char, Category, AllocatorId>& text) {
    return m_writeStr(this, text.CStr(), text.Length());
  }
  // 16: u32 strlen + 1, then the text and its terminator.
  bool WriteCString(const char* text) { return m_writeCString(this, text); }
  // 17: u32 character count + 1, then the 16-bit characters and the zero.
  bool WriteWideString(const uint16_t* text) { return m_writeWideString(this, text); }
  // 18, 19: arrays of count 32-bit or 16-bit values.
  bool WriteArray32(const void* values, uint32_t count) { return m_writeArray32(this, values, count); }
  bool WriteArray16(const void* values, uint32_t count) { return m_writeArray16(this, values, count); }

private:
  StreamBuffer* m_target;
  int32_t m_platformKind;
  bool m_failed = false;
  WriteU16Fn m_writeInt16;
  WriteU16Fn m_writeUInt16;
  WriteU32Fn m_writeInt32;
  WriteU32Fn m_writeUInt32;
  WriteU64Fn m_writeInt64;
  WriteU64Fn m_writeUInt64;
  WriteFloatFn m_writeFloat;
  WriteFloatsFn m_writeVector;
  WriteFloatsFn m_writeQuat;
  WriteFloatsFn m_writeVector4;
  WriteFloatsFn m_writeColor;
  WriteFloatsFn m_writeFloat2;
  WriteFloatsFn m_writeFloat3;
  WriteFloatsFn m_writeFloat4;
  WritePointerFn m_write64;
  WriteTextFn m_writeStr;
  WriteCTextFn m_writeCString;
  WriteWideTextFn m_writeWideString;
  WriteArrayFn m_writeArray32;
  WriteArrayFn m_writeArray16;

  friend struct NativeWriterOps;
};

// Reads the values NativeStreamWriter writes, in the machine's own byte
// order (little endian), through the same twenty operations. Short reads set
// the stream's error flag (StreamBuffer::HasError) and read as zero.
class NativeStreamReader {
public:
  typedef uint16_t (*ReadU16Fn)(NativeStreamReader* self);
  typedef uint32_t (*ReadU32Fn)(NativeStreamReader* self);
  typedef uint64_t (*ReadU64Fn)(NativeStreamReader* self);
  typedef float (*ReadFloatFn)(NativeStreamReader* self);
  typedef float* (*ReadFloatsFn)(NativeStreamReader* self, float* out);
  typedef void* (*ReadPointerFn)(NativeStreamReader* self, void* out);
  typedef Str& (*ReadStrFn)(NativeStreamReader* self, Str& out);
  typedef uint16_t* (*ReadWideTextFn)(NativeStreamReader* self, uint16_t** out);
  typedef bool (*ReadArrayFn)(NativeStreamReader* self, void* out, uint32_t count);

  explicit NativeStreamReader(StreamBuffer* source);

  StreamBuffer* GetStream() const { return m_source; }

  int16_t ReadInt16() { return static_cast<int16_t>(m_readInt16(this)); }
  uint16_t ReadUInt16() { return m_readUInt16(this); }
  int32_t ReadInt32() { return static_cast<int32_t>(m_readInt32(this)); }
  uint32_t ReadUInt32() { return m_readUInt32(this); }
  int64_t ReadInt64() { return static_cast<int64_t>(m_readInt64(this)); }
  uint64_t ReadUInt64() { return m_readUInt64(this); }
  float ReadFloat() { return m_readFloat(this); }
  template <typename V>
  V& ReadVector(V& out) {
    float values[3];
    m_readVector(this, values);
    out.x = values[0];
    out.y = values[1];
    out.z = values[2];
    return out;
  }
  template <typename Q>
  Q& ReadQuat(Q& out) {
    float values[4];
    m_readQuat(this, values);
    out.x = values[0];
    out.y = values[1];
    out.z = values[2];
    out.w = values[3];
    return out;
  }
  template <typename V>
  V& ReadVector4(V& out) {
    float values[4];
    m_readVector4(this, values);
    out.x = values[0];
    out.y = values[1];
    out.z = values[2];
    out.w = values[3];
    return out;
  }
  float* ReadColor(float* out) { return m_readColor(this, out); }
  float* ReadFloat2(float* out) { return m_readFloat2(this, out); }
  float* ReadFloat3(float* out) { return m_readFloat3(this, out); }
  float* ReadFloat4(float* out) { return m_readFloat4(this, out); }
  void* Read64(void* out) { return m_read64(this, out); }
  // 15: StreamBuffer::ReadString.
  Str& ReadStr(Str& out) { return m_readStr(this, out); }
  // 16: out takes over the block read (category 31, allocator 0).
  Str& ReadCString(Str& out) { return m_readCString(this, out); }
  // 17: StreamBuffer::ReadWideString (category 31, allocator 0).
  uint16_t* ReadWideString(uint16_t** out) { return m_readWideString(this, out); }
  // 18, 19: count values into the caller's array; true when all were read.
  bool ReadArray32(void* out, uint32_t count) { return m_readArray32(this, out, count); }
  bool ReadArray16(void* out, uint32_t count) { return m_readArray16(this, out, count); }

private:
  StreamBuffer* m_source;
  ReadU16Fn m_readInt16;
  ReadU16Fn m_readUInt16;
  ReadU32Fn m_readInt32;
  ReadU32Fn m_readUInt32;
  ReadU64Fn m_readInt64;
  ReadU64Fn m_readUInt64;
  ReadFloatFn m_readFloat;
  ReadFloatsFn m_readVector;
  ReadFloatsFn m_readQuat;
  ReadFloatsFn m_readVector4;
  ReadFloatsFn m_readColor;
  ReadFloatsFn m_readFloat2;
  ReadFloatsFn m_readFloat3;
  ReadFloatsFn m_readFloat4;
  ReadPointerFn m_read64;
  ReadStrFn m_readStr;
  ReadStrFn m_readCString;
  ReadWideTextFn m_readWideString;
  ReadArrayFn m_readArray32;
  ReadArrayFn m_readArray16;

  friend struct NativeReaderOps;
};
