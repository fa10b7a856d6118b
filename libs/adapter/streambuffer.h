#pragma once
#include <cstdarg>
#include <cstdint>

#include "libs/toolbox/str.h"

// The abstract byte stream through which files, memory blocks, texts and
// compressed data are read and written. Subclasses provide the virtual
// operations; the typed readers and writers, the line reader and the
// formatted printer and scanner sit on top of them.
//
// Typed values are read and written in the machine's byte order (little
// endian); big-endian output for the console kinds goes through
// NativeStreamWriter.
//
// Errors: a stream keeps an error flag. Typed readers that get fewer bytes
// than they asked for set it, zero the bytes they did not get and form a log
// line; subclasses set it for failures of their medium (a corrupt compressed
// stream, a failed allocation). The flag stays set until ClearError.
class StreamBuffer {
public:
  StreamBuffer() : m_error(false) {}
  virtual ~StreamBuffer();

  // Pushes buffered output to the medium; true on success.
  virtual bool Flush() = 0;
  // Formats and writes; returns the count written, -1 on a formatting error.
  virtual int32_t Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Scans; returns the count of conversions stored, or -1.
  virtual int32_t Scanf(const char* format, ...) __attribute__((format(scanf, 2, 3)));
  // Formats into a 1024-byte buffer, or a heap block for longer texts, and
  // writes the text without its terminator; returns the count written.
  virtual int32_t VPrintf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  // The stream scanner: see streambuffer.cpp for the format rules.
  virtual int32_t VScanf(const char* format, va_list args) __attribute__((format(scanf, 2, 0)));
  // Next byte as 0..255, -1 at the end; advances.
  virtual int32_t GetChar() = 0;
  // As GetChar without advancing.
  virtual int32_t PeekChar() = 0;
  // Writes one byte (the low 8 bits of ch); true on success.
  virtual bool PutChar(int32_t ch) = 0;
  // Copies up to count bytes; returns the count copied (0 at the end,
  // negative on a read error).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Writes count bytes; returns the count taken.
  virtual int32_t Write(const void* data, int32_t count) = 0;
  // Writes the characters of a zero-terminated text without the terminator
  // (a null text writes nothing); returns what Write returns.
  virtual int32_t WriteString(const char* text);
  // Moves to an absolute byte position; returns the position reached.
  virtual int32_t Seek(int32_t position) = 0;
  virtual bool SeekToStart() = 0;
  virtual bool SeekToEnd() = 0;
  // Current byte position.
  virtual int32_t Tell() = 0;
  // Moves back over the byte read last.
  virtual bool StepBack() = 0;
  // True when no further byte can be read.
  virtual bool IsEOF() = 0;
  // A text naming the stream (the path for files); the empty text here.
  virtual const char* GetName();
  // Bytes from the position to the end of the data when the medium knows
  // it (an upper bound for a text-mode file), -1 when it does not (here).
  // Readers check counts taken from the data against it before allocating.
  virtual int64_t GetBytesLeft();

  // ---- typed writers (machine byte order); true when every byte was taken
  bool WriteBool(bool value);
  bool WriteUInt8(uint32_t value);
  bool WriteUInt16(uint32_t value);
  bool WriteInt32(int32_t value);
  bool WriteInt64(int64_t value);
  // Eight bytes from the caller's object.
  bool Write64(const void* source);
  // Three floats x, y, z of any vector type with those members.
  template <typename V>
  bool WriteVector3(const V& v) {
    const float values[3] = {v.x, v.y, v.z};
    return WriteBytes(values, sizeof(values));
  }
  // Four floats x, y, z, w.
  template <typename Q>
  bool WriteQuat(const Q& q) {
    const float values[4] = {q.x, q.y, q.z, q.w};
    return WriteBytes(values, sizeof(values));
  }
  // u32 n = strlen + 1, then the n bytes including the terminator (a null
  // text writes the empty text).
  bool WriteCountedString(const char* text);
  // u32 n = length + 1, then the text and its terminator.
  template <typename Char, int Category, int AllocatorId>
  bool WriteStr(const BasicStr<Char, Category, AllocatorId>& text) {
    static_assert(sizeof(Char) == 1, "WriteStr writes 8-bit texts");
    return WriteCountedChars(text.CStr(), text.Length());
  }
  // u32 n = number of 16-bit characters + 1, then 2n bytes including the
  // terminating zero character.
  bool WriteCountedWideString(const uint16_t* text);

  // ---- typed readers (machine byte order); a short read sets the error
  // flag, forms a log line and reads the missing bytes as zero.
  bool ReadBool();
  uint8_t ReadUInt8();
  uint16_t ReadUInt16();
  int32_t ReadInt32();
  float ReadFloat();
  int64_t ReadInt64();
  // Eight bytes into the caller's object; returns out.
  void* Read64(void* out);
  template <typename V>
  V& ReadVector3(V& out) {
    float values[3];
    ReadFloat3(values);
    out.x = values[0];
    out.y = values[1];
    out.z = values[2];
    return out;
  }
  template <typename Q>
  Q& ReadQuat(Q& out) {
    float values[4];
    ReadFloat4(values);
    out.x = values[0];
    out.y = values[1];
    out.z = values[2];
    out.w = values[3];
    return out;
  }
  float* ReadFloat3(float* out);
  float* ReadFloat4(float* out);
  // u32 n, then n bytes, assigned to out as a zero-terminated text (a stored
  // text that lacks its terminator ends at the last stored byte). A count
  // the stream cannot hold or a short read sets the error flag and leaves
  // out empty. Returns out.
  Str& ReadString(Str& out);
  // As ReadString, but out takes over the block read (memory category of
  // out's kind, the given allocator).
  template <int Category, int AllocatorId>
  BasicStr<char, Category, AllocatorId>& ReadStr(BasicStr<char, Category, AllocatorId>& out, int allocatorId) {
    int32_t length = 0;
    uint32_t capacity = 0;
    char* block = ReadCountedBlock(Category, allocatorId, &length, &capacity);
    if (!block) {
      out.AssignCStr("");
    } else if (!out.AttachBuffer(block, length, capacity, true)) {
      FreeMem(block);
    }
    return out;
  }
  // u32 n, then n 16-bit characters into a block of the given memory
  // category and allocator, always zero-terminated; the block is stored in
  // *out and owned by the caller (null after an error). Returns *out.
  uint16_t* ReadWideString(uint16_t** out, int category, int allocatorId);

  // Size of the stream: remembers Tell, seeks to the end, takes Tell there
  // and seeks back.
  int32_t MeasureSize();

  // Reads one line into out without its line end. A line ends at LF, CR,
  // CR LF, LF CR or the end of the stream. False (out unchanged) when the
  // stream is at its end before reading.
  bool ReadLine(Str& out);

  // ---- error state
  bool HasError() const { return m_error; }
  void ClearError() { m_error = false; }

  // Characters stored by a "%s" conversion of the scanner that gives no
  // width: the scanner cannot know the caller's buffer, so an unbounded word
  // is cut here (the buffer must hold this many characters plus the
  // terminator); the rest of the word stays in the stream.
  static constexpr int32_t kDefaultScanStringWidth = 255;
  // Largest count that a counted-string reader accepts.
  static constexpr uint32_t kMaxCountedStringBytes = 0x10000000u;

protected:
  void SetError() { m_error = true; }
  // Write of exactly count bytes; false (and the error flag) when fewer were taken.
  bool WriteBytes(const void* data, int32_t count);
  // Read of exactly count bytes; missing bytes are zeroed, the error flag set
  // and a log line formed.
  bool ReadBytes(void* buffer, int32_t count);

private:
  bool WriteCountedChars(const char* text, int32_t length);
  // Reads bytes of data into a block with extra bytes of room after them;
  // null (error flag, log line) when the stream holds fewer bytes or memory
  // runs out.
  uint8_t* ReadCountedBytes(uint32_t bytes, uint32_t extra, int category, int allocatorId);
  // Reads u32 n and n bytes into a block of n + 1 bytes (zero-terminated);
  // *length is the text's length, *capacity the block's size. Null on error.
  char* ReadCountedBlock(int category, int allocatorId, int32_t* length, uint32_t* capacity);

  bool m_error;
};
