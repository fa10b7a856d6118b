/*
 * Stores images and moves them as 4x4 tiles of double, float, 16-bit or 8-bit elements, either one
 * channel or whole pixels. The pixel buffer classes handle tiles of their own element type
 * directly; a request in another type lands in the base class, which tries the object's other
 * overloads in turn and converts the tile. m_busy stops those attempts from falling back again.
 * Copying between buffers goes tile by tile through the same calls. The block buffer hands over
 * whole compressed blocks unconverted. Derived constructors attach the storage once the row size
 * is known.
 */
#include "texcompress/texbuffer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

const float kInv65535 = 1.0f / 65535.0f;

// Which present column (row) fills each tile column (row), by how many are present.
const int kEdgePattern[4][4] = {{0, 0, 0, 0}, {0, 1, 1, 0}, {0, 1, 2, 0}, {0, 1, 2, 3}};

// Element conversion between the four types.
template <class To, class From>
struct Convert;
// The fallbacks test types with an ordinary if, so the branch for a tile's own type is compiled
// though it does not run, and it needs this identity conversion.
template <class T>
struct Convert<T, T> {
  static T Do(T v) { return v; }
};
template <>
struct Convert<float, double> {
  static float Do(double v) { return static_cast<float>(v); }
};
template <>
struct Convert<double, float> {
  static double Do(float v) { return v; }
};
template <>
struct Convert<float, uint16_t> {
  static float Do(uint16_t v) { return TexWordToFloat(v); }
};
template <>
struct Convert<double, uint16_t> {
  // The value passes through float, so a double tile read from integers carries float precision.
  static double Do(uint16_t v) { return TexWordToFloat(v); }
};
template <>
struct Convert<float, uint8_t> {
  static float Do(uint8_t v) { return TexByteToFloat(v); }
};
template <>
struct Convert<double, uint8_t> {
  static double Do(uint8_t v) { return TexByteToFloat(v); }
};
template <>
struct Convert<uint8_t, float> {
  static uint8_t Do(float v) { return TexFloatToByte(v); }
};
template <>
struct Convert<uint8_t, double> {
  static uint8_t Do(double v) { return TexFloatToByte(static_cast<float>(v)); }
};
template <>
struct Convert<uint16_t, float> {
  static uint16_t Do(float v) { return TexFloatToWord(v); }
};
template <>
struct Convert<uint16_t, double> {
  static uint16_t Do(double v) { return TexFloatToWord(static_cast<float>(v)); }
};
template <>
struct Convert<uint8_t, uint16_t> {
  static uint8_t Do(uint16_t v) { return TexWordToByte(v); }
};
template <>
struct Convert<uint16_t, uint8_t> {
  static uint16_t Do(uint8_t v) { return TexByteToWord(v); }
};

template <class To, class From>
void ConvertValues(const From* in, To* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = Convert<To, From>::Do(in[i]);
}

// Whole tiles: 8-bit tiles are B, G, R, A and all others R, G, B, A, so a
// conversion between an 8-bit tile and another type exchanges elements 0 and 2.
template <class To, class From>
void ConvertPixels(const From* in, To* out) {
  const bool exchange = (sizeof(To) == 1) != (sizeof(From) == 1);
  for (int pixel = 0; pixel < 16; ++pixel) {
    const From* source = in + pixel * 4;
    To* target = out + pixel * 4;
    for (int element = 0; element < 4; ++element) {
      int from = element;
      if (exchange && element != 1 && element != 3) from = 2 - element;
      target[element] = Convert<To, From>::Do(source[from]);
    }
  }
}

}  // namespace

// Clamping comes before the cast, as a float too large for int has no defined conversion. Adding
// 0.5 and truncating rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut to
// 255.
uint8_t TexFloatToByte(float value) { return static_cast<uint8_t>(static_cast<int>(Clamp01(value) * 255.0f + 0.5f)); }

uint16_t TexFloatToWord(float value) {
  return static_cast<uint16_t>(static_cast<int>(Clamp01(value) * 65535.0f + 0.5f));
}

float TexByteToFloat(uint8_t value) { return value * kInv255; }

float TexWordToFloat(uint16_t value) { return value * kInv65535; }

// Nearest 8-bit level: v / 257 rounded, the inverse of TexByteToWord, so an
// 8-bit image taken to 16 bits and back keeps every byte.
uint8_t TexWordToByte(uint16_t value) { return static_cast<uint8_t>((static_cast<uint32_t>(value) + 128) / 257); }

// Multiplying by 257 repeats the byte in both halves, so 0x12 becomes 0x1212 and 255 becomes
// 65535, full scale in both types.
uint16_t TexByteToWord(uint8_t value) { return static_cast<uint16_t>(value * 257); }

// ---------------------------------------------------------------------------
// TexBuffer

TexBuffer::TexBuffer(uint32_t width, uint32_t height, uint32_t pitch, uint8_t* data)
    : m_width(width), m_height(height), m_pitch(pitch), m_external(data != nullptr), m_data(data), m_busy(false) {}

TexBuffer::~TexBuffer() {
  // Memory handed in by the caller stays the caller's; only what AttachStorage allocated is
  // released.
  if (!m_external) free(m_data);
}

// Uses the caller's memory when given, otherwise allocates. Earlier storage is not released, so
// this must run once per object. A size of zero still asks for 1 byte, while a size beyond size_t
// leaves m_data null. New memory is not cleared.
void TexBuffer::AttachStorage(uint8_t* data, uint64_t bytes) {
  m_external = data != nullptr;
  m_data = data;
  if (!data && bytes <= SIZE_MAX) m_data = static_cast<uint8_t*>(malloc(bytes ? static_cast<size_t>(bytes) : 1));
}

int TexBuffer::GetKind() const { return 0; }

// x must be below m_width: the subtraction is unsigned, so a larger x would wrap round and report
// 4. Width 10 at x = 8 gives 2. The tile methods test Inside before calling this, and RowsInside
// has the same precondition.
int TexBuffer::ColumnsInside(uint32_t x) const {
  const uint32_t left = m_width - x;
  return left >= 4 ? 4 : static_cast<int>(left);
}

int TexBuffer::RowsInside(uint32_t y) const {
  const uint32_t left = m_height - y;
  return left >= 4 ? 4 : static_cast<int>(left);
}

template <class T>
void TexBuffer::CopyTiles(TexBuffer& other) {
  // Buffers of different size are left alone, and the caller gets no report of it.
  if (other.m_width != m_width || other.m_height != m_height) return;
  T tile[64];
  // 64-bit counters cannot wrap when a size lies within 4 of the 32-bit limit; a 32-bit counter
  // would return to 0 there and never finish.
  for (uint64_t y = 0; y < m_height; y += 4) {
    for (uint64_t x = 0; x < m_width; x += 4) {
      other.ReadPixelTile(static_cast<uint32_t>(x), static_cast<uint32_t>(y), tile);
      WritePixelTile(static_cast<uint32_t>(x), static_cast<uint32_t>(y), tile);
    }
  }
}

// Float tiles serve the buffers that have no CopyFrom of their own. The 8-bit and 16-bit buffers
// override it with their own type, so a copy between two of a kind needs no conversion.
void TexBuffer::CopyFrom(TexBuffer& other) { CopyTiles<float>(other); }

template <class T, class To>
bool TexBuffer::TryReadChannel(TexChannel channel, uint32_t x, uint32_t y, To* out) {
  T tile[16];
  // The element type of tile selects the overload. A derived buffer's own version answers it;
  // otherwise the call comes back to the base version, finds m_busy set and returns false. out is
  // written only after a success.
  if (!ReadChannelTile(channel, x, y, tile)) return false;
  ConvertValues(tile, out, 16);
  return true;
}

template <class T, class From>
bool TexBuffer::TryWriteChannel(TexChannel channel, uint32_t x, uint32_t y, const From* in) {
  T tile[16];
  ConvertValues(in, tile, 16);
  return WriteChannelTile(channel, x, y, tile);
}

template <class T, class To>
bool TexBuffer::TryReadPixels(uint32_t x, uint32_t y, To* out) {
  T tile[64];
  if (!ReadPixelTile(x, y, tile)) return false;
  ConvertPixels(tile, out);
  return true;
}

template <class T, class From>
bool TexBuffer::TryWritePixels(uint32_t x, uint32_t y, const From* in) {
  T tile[64];
  ConvertPixels(in, tile);
  return WritePixelTile(x, y, tile);
}

// The fallback orders. Reads try the other types with double first (then
// float, 16-bit, 8-bit); writes likewise, except that an 8-bit write tries
// 16-bit first.
template <class To>
bool TexBuffer::FallbackReadChannel(TexChannel channel, uint32_t x, uint32_t y, To* out) {
  // Finding the flag set means that one of the attempts below met a type without direct support.
  // Without this stop, a double request would ask for float, which would ask for double again,
  // without end. Even reads change the flag, so one object cannot serve two fallback calls at the
  // same time.
  if (m_busy) return false;
  m_busy = true;
  bool done = false;
  // A float read of an 8-bit buffer runs like this: double fails, float is skipped as the type
  // that brought the call here, 16-bit fails, and 8-bit succeeds and is converted.
  if (!std::is_same<To, double>::value) done = TryReadChannel<double>(channel, x, y, out);
  if (!done && !std::is_same<To, float>::value) done = TryReadChannel<float>(channel, x, y, out);
  if (!done && !std::is_same<To, uint16_t>::value) done = TryReadChannel<uint16_t>(channel, x, y, out);
  if (!done && !std::is_same<To, uint8_t>::value) done = TryReadChannel<uint8_t>(channel, x, y, out);
  // Cleared after success and failure alike. The early return above leaves it set, since the flag
  // then still belongs to the outer call.
  m_busy = false;
  return done;
}

template <class To>
bool TexBuffer::FallbackReadPixels(uint32_t x, uint32_t y, To* out) {
  if (m_busy) return false;
  m_busy = true;
  bool done = false;
  if (!std::is_same<To, double>::value) done = TryReadPixels<double>(x, y, out);
  if (!done && !std::is_same<To, float>::value) done = TryReadPixels<float>(x, y, out);
  if (!done && !std::is_same<To, uint16_t>::value) done = TryReadPixels<uint16_t>(x, y, out);
  if (!done && !std::is_same<To, uint8_t>::value) done = TryReadPixels<uint8_t>(x, y, out);
  m_busy = false;
  return done;
}

template <class From>
bool TexBuffer::FallbackWriteChannel(TexChannel channel, uint32_t x, uint32_t y, const From* in) {
  if (m_busy) return false;
  m_busy = true;
  bool done = false;
  // This takes bytes into a 16-bit buffer by the exact factor 257, which TexWordToByte reverses,
  // with no step through floating point.
  if (std::is_same<From, uint8_t>::value) done = TryWriteChannel<uint16_t>(channel, x, y, in);
  if (!done && !std::is_same<From, double>::value) done = TryWriteChannel<double>(channel, x, y, in);
  if (!done && !std::is_same<From, float>::value) done = TryWriteChannel<float>(channel, x, y, in);
  if (!done && !std::is_same<From, uint16_t>::value && !std::is_same<From, uint8_t>::value) {
    done = TryWriteChannel<uint16_t>(channel, x, y, in);
  }
  if (!done && !std::is_same<From, uint8_t>::value) done = TryWriteChannel<uint8_t>(channel, x, y, in);
  m_busy = false;
  return done;
}

template <class From>
bool TexBuffer::FallbackWritePixels(uint32_t x, uint32_t y, const From* in) {
  if (m_busy) return false;
  m_busy = true;
  bool done = false;
  // Whole pixels follow the same order as single channels. Here an attempt from 8-bit input also
  // turns B, G, R, A into R, G, B, A.
  if (std::is_same<From, uint8_t>::value) done = TryWritePixels<uint16_t>(x, y, in);
  if (!done && !std::is_same<From, double>::value) done = TryWritePixels<double>(x, y, in);
  if (!done && !std::is_same<From, float>::value) done = TryWritePixels<float>(x, y, in);
  if (!done && !std::is_same<From, uint16_t>::value && !std::is_same<From, uint8_t>::value) {
    done = TryWritePixels<uint16_t>(x, y, in);
  }
  if (!done && !std::is_same<From, uint8_t>::value) done = TryWritePixels<uint8_t>(x, y, in);
  m_busy = false;
  return done;
}

// These base versions answer for the types a derived class does not handle itself; the pointer
// type selects the fallback's template argument.
bool TexBuffer::ReadChannelTile(TexChannel c, uint32_t x, uint32_t y, double* out) {
  return FallbackReadChannel(c, x, y, out);
}
bool TexBuffer::ReadChannelTile(TexChannel c, uint32_t x, uint32_t y, float* out) {
  return FallbackReadChannel(c, x, y, out);
}
bool TexBuffer::ReadChannelTile(TexChannel c, uint32_t x, uint32_t y, uint16_t* out) {
  return FallbackReadChannel(c, x, y, out);
}
bool TexBuffer::ReadChannelTile(TexChannel c, uint32_t x, uint32_t y, uint8_t* out) {
  return FallbackReadChannel(c, x, y, out);
}
bool TexBuffer::WriteChannelTile(TexChannel c, uint32_t x, uint32_t y, const double* in) {
  return FallbackWriteChannel(c, x, y, in);
}
bool TexBuffer::WriteChannelTile(TexChannel c, uint32_t x, uint32_t y, const float* in) {
  return FallbackWriteChannel(c, x, y, in);
}
bool TexBuffer::WriteChannelTile(TexChannel c, uint32_t x, uint32_t y, const uint16_t* in) {
  return FallbackWriteChannel(c, x, y, in);
}
bool TexBuffer::WriteChannelTile(TexChannel c, uint32_t x, uint32_t y, const uint8_t* in) {
  return FallbackWriteChannel(c, x, y, in);
}
bool TexBuffer::ReadPixelTile(uint32_t x, uint32_t y, double* out) { return FallbackReadPixels(x, y, out); }
bool TexBuffer::ReadPixelTile(uint32_t x, uint32_t y, float* out) { return FallbackReadPixels(x, y, out); }
bool TexBuffer::ReadPixelTile(uint32_t x, uint32_t y, uint16_t* out) { return FallbackReadPixels(x, y, out); }
bool TexBuffer::ReadPixelTile(uint32_t x, uint32_t y, uint8_t* out) { return FallbackReadPixels(x, y, out); }
bool TexBuffer::WritePixelTile(uint32_t x, uint32_t y, const double* in) { return FallbackWritePixels(x, y, in); }
bool TexBuffer::WritePixelTile(uint32_t x, uint32_t y, const float* in) { return FallbackWritePixels(x, y, in); }
bool TexBuffer::WritePixelTile(uint32_t x, uint32_t y, const uint16_t* in) { return FallbackWritePixels(x, y, in); }
bool TexBuffer::WritePixelTile(uint32_t x, uint32_t y, const uint8_t* in) { return FallbackWritePixels(x, y, in); }

bool TexBuffer::ReadRawBlock(uint32_t, uint32_t, uint32_t*, uint32_t) { return false; }
bool TexBuffer::WriteRawBlock(uint32_t, uint32_t, const uint32_t*, uint32_t) { return false; }

// ---------------------------------------------------------------------------
// Native tile access shared by the three pixel buffers: Element is the type
// of one stored channel, 4 per pixel.

namespace {

// No bounds are checked in here: x and y must lie inside the image, and columns and rows must be 1
// to 4, since Read uses them less one as table indices. The pitch counts bytes, not elements.
template <class Element>
struct PixelAccess {
  // Reads element `element` of every tile pixel (or all four when element < 0).
  static void Read(const uint8_t* data, uint32_t pitch, uint32_t x, uint32_t y,
                   int columns, int rows, Element* out, int element) {
    for (int row = 0; row < 4; ++row) {
      // Missing rows and columns are filled from those present, so a tile is complete even at an
      // image edge. With 2 rows the pattern 0, 1, 1, 0 mirrors them; with 3, the first row serves
      // again as the fourth.
      const uint32_t py = y + kEdgePattern[rows - 1][row];
      for (int column = 0; column < 4; ++column) {
        const uint32_t px = x + kEdgePattern[columns - 1][column];
        // The casts make the products size_t, so with a 64-bit size_t a large image does not
        // overflow 32 bits.
        const uint8_t* pixel = data + static_cast<size_t>(py) * pitch + static_cast<size_t>(px) * 4 * sizeof(Element);
        if (element < 0) {
          memcpy(out + (row * 4 + column) * 4, pixel, 4 * sizeof(Element));
        } else {
          memcpy(out + row * 4 + column, pixel + element * sizeof(Element), sizeof(Element));
        }
      }
    }
  }
  static void Write(uint8_t* data, uint32_t pitch, uint32_t x, uint32_t y, int columns, int rows, const Element* in,
                    int element) {
    // Only pixels inside the image are stored; the rest of an edge tile is dropped. The tile keeps
    // its stride of 4 whatever the number of columns.
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        uint8_t* pixel =
            data + static_cast<size_t>(y + row) * pitch + static_cast<size_t>(x + column) * 4 * sizeof(Element);
        if (element < 0) {
          memcpy(pixel, in + (row * 4 + column) * 4, 4 * sizeof(Element));
        } else {
          memcpy(pixel + element * sizeof(Element), in + row * 4 + column, sizeof(Element));
        }
      }
    }
  }
};

// A pitch of 0, or one too small for a row, becomes the packed row size, while a larger one is
// kept with its padding. An 8-bit image 10 pixels wide given 0 gets 40.
uint32_t RaisePitch(uint32_t pitch, uint64_t minimum) {
  return pitch < minimum ? static_cast<uint32_t>(minimum) : pitch;
}

}  // namespace

// ---------------------------------------------------------------------------
// TexBuffer8

TexBuffer8::TexBuffer8(uint32_t width, uint32_t height, uint32_t pitch, uint8_t* data)
    : TexBuffer(width, height, RaisePitch(pitch, 4ull * width), nullptr) {
  // The base receives a null pointer and the storage is attached here, because its size depends on
  // the pitch after raising.
  AttachStorage(data, static_cast<uint64_t>(m_height) * m_pitch);
}

int TexBuffer8::GetKind() const { return 1; }

void TexBuffer8::CopyFrom(TexBuffer& other) { CopyTiles<uint8_t>(other); }

bool TexBuffer8::ReadChannel(uint32_t x, uint32_t y, uint8_t* out, int shift) {
  if (!Inside(x, y)) return false;
  // The shift is in bits, so shift / 8 is the byte within the pixel: 16 gives byte 2, red in B, G,
  // R, A order.
  PixelAccess<uint8_t>::Read(m_data, m_pitch, x, y, ColumnsInside(x), RowsInside(y), out, shift / 8);
  return true;
}

bool TexBuffer8::WriteChannel(uint32_t x, uint32_t y, const uint8_t* in, int shift) {
  if (!Inside(x, y)) return false;
  PixelAccess<uint8_t>::Write(m_data, m_pitch, x, y, ColumnsInside(x), RowsInside(y), in, shift / 8);
  return true;
}

namespace {
// Bit shift of each channel within the 32-bit B, G, R, A pixel word.
const int kShift8[4] = {16, 8, 0, 24};
}  // namespace

bool TexBuffer8::ReadChannelTile(TexChannel channel, uint32_t x, uint32_t y, uint8_t* out) {
  return ReadChannel(x, y, out, kShift8[channel]);
}

bool TexBuffer8::WriteChannelTile(TexChannel channel, uint32_t x, uint32_t y, const uint8_t* in) {
  return WriteChannel(x, y, in, kShift8[channel]);
}

bool TexBuffer8::ReadPixelTile(uint32_t x, uint32_t y, uint8_t* out) {
  if (!Inside(x, y)) return false;
  PixelAccess<uint8_t>::Read(m_data, m_pitch, x, y, ColumnsInside(x), RowsInside(y), out, -1);
  return true;
}

bool TexBuffer8::WritePixelTile(uint32_t x, uint32_t y, const uint8_t* in) {
  if (!Inside(x, y)) return false;
  PixelAccess<uint8_t>::Write(m_data, m_pitch, x, y, ColumnsInside(x), RowsInside(y), in, -1);
  return true;
}

// ---------------------------------------------------------------------------
// TexBuffer16

TexBuffer16::TexBuffer16(uint32_t width, uint32_t height, uint32_t pitch, uint8_t* data)
    : TexBuffer(width, height, RaisePitch(pitch, 8ull * width), nullptr) {
  AttachStorage(data, static_cast<uint64_t>(m_height) * m_pitch);
}

// The 16-bit buffer reports kind 1, as callers of the original interface expect.
int TexBuffer16::GetKind() const { return 1; }

void TexBuffer16::CopyFrom(TexBuffer& other) { CopyTiles<uint16_t>(other); }

bool TexBuffer16::ReadChannel(uint32_t x, uint32_t y, uint16_t* out, int element) {
  if (!Inside(x, y)) return false;
  PixelAccess<uint16_t>::Read(m_data, m_pitch, x, y, ColumnsInside(x), RowsInside(y), out, element);
  return true;
}

bool TexBuffer16::WriteChannel(uint32_t x, uint32_t y, const uint16_t* in, int element) {
  if (!Inside(x, y)) return false;
  PixelAccess<uint16_t>::Write(m_data, m_pitch, x, y, ColumnsInside(x), RowsInside(y), in, element);
  return true;
}

bool TexBuffer16::ReadChannelTile(TexChannel channel, uint32_t x, uint32_t y, uint16_t* out) {
  // Pixels are stored as R, G, B, A here, so the channel number serves directly as the element
  // index, without a shift table.
  return ReadChannel(x, y, out, channel);
}

bool TexBuffer16::WriteChannelTile(TexChannel channel, uint32_t x, uint32_t y, const uint16_t* in) {
  return WriteChannel(x, y, in, channel);
}

bool TexBuffer16::ReadPixelTile(uint32_t x, uint32_t y, uint16_t* out) {
  if (!Inside(x, y)) return false;
  PixelAccess<uint16_t>::Read(m_data, m_pitch, x, y, ColumnsInside(x), RowsInside(y), out, -1);
  return true;
}

bool TexBuffer16::WritePixelTile(uint32_t x, uint32_t y, const uint16_t* in) {
  if (!Inside(x, y)) return false;
  PixelAccess<uint16_t>::Write(m_data, m_pitch, x, y, ColumnsInside(x), RowsInside(y), in, -1);
  return true;
}

// ---------------------------------------------------------------------------
// TexBufferFloat

TexBufferFloat::TexBufferFloat(uint32_t width, uint32_t height, uint32_t pitch, uint8_t* data)
    : TexBuffer(width, height, RaisePitch(pitch, 16ull * width), nullptr) {
  AttachStorage(data, static_cast<uint64_t>(m_height) * m_pitch);
}

int TexBufferFloat::GetKind() const { return 3; }

bool TexBufferFloat::ReadChannel(uint32_t x, uint32_t y, float* out, int element) {
  if (!Inside(x, y)) return false;
  PixelAccess<float>::Read(m_data, m_pitch, x, y, ColumnsInside(x), RowsInside(y), out, element);
  return true;
}

bool TexBufferFloat::WriteChannel(uint32_t x, uint32_t y, const float* in, int element) {
  if (!Inside(x, y)) return false;
  // Values are copied as they are, so floats outside 0..1 survive in this buffer; clamping happens
  // on conversion to an integer type.
  PixelAccess<float>::Write(m_data, m_pitch, x, y, ColumnsInside(x), RowsInside(y), in, element);
  return true;
}

bool TexBufferFloat::ReadChannelTile(TexChannel channel, uint32_t x, uint32_t y, float* out) {
  return ReadChannel(x, y, out, channel);
}

bool TexBufferFloat::WriteChannelTile(TexChannel channel, uint32_t x, uint32_t y, const float* in) {
  return WriteChannel(x, y, in, channel);
}

bool TexBufferFloat::ReadPixelTile(uint32_t x, uint32_t y, float* out) {
  if (!Inside(x, y)) return false;
  PixelAccess<float>::Read(m_data, m_pitch, x, y, ColumnsInside(x), RowsInside(y), out, -1);
  return true;
}

bool TexBufferFloat::WritePixelTile(uint32_t x, uint32_t y, const float* in) {
  if (!Inside(x, y)) return false;
  PixelAccess<float>::Write(m_data, m_pitch, x, y, ColumnsInside(x), RowsInside(y), in, -1);
  return true;
}

// ---------------------------------------------------------------------------
// TexBlockBuffer

TexBlockBuffer::TexBlockBuffer(uint32_t width, uint32_t height, uint32_t blockWidth, uint32_t blockHeight,
                               uint32_t bitsPerPixel, uint8_t* data)
    : TexBuffer(width, height, 0, nullptr),
      m_bytesPerBlock(blockWidth * blockHeight * bitsPerPixel / 8),
      m_blockWidth(blockWidth),
      m_blockHeight(blockHeight),
      m_bitsPerPixel(bitsPerPixel) {
  // Both counts round up, so a partial block at an edge has storage. Width 10 with 4-pixel-wide
  // blocks of 8 bytes gives (10 + 3) / 4 = 3 blocks and a pitch of 24. Here m_pitch is the size of
  // a row of blocks, not of a row of pixels.
  const uint64_t blocksAcross = (static_cast<uint64_t>(width) + blockWidth - 1) / blockWidth;
  const uint64_t blocksDown = (static_cast<uint64_t>(height) + blockHeight - 1) / blockHeight;
  m_pitch = static_cast<uint32_t>(blocksAcross * m_bytesPerBlock);
  AttachStorage(data, blocksDown * blocksAcross * m_bytesPerBlock);
}

int TexBlockBuffer::GetKind() const {
  switch (m_bitsPerPixel) {
    case 4: return 4;
    case 8: return 5;
    case 16: return 6;
    default: return 0;
  }
}

// Any pixel of a block leads to the block's start: with 4x4 blocks of 8 bytes, (6, 5) lies one
// pitch down plus 8 bytes.
uint8_t* TexBlockBuffer::BlockAddress(uint32_t x, uint32_t y) const {
  return m_data + static_cast<size_t>(y / m_blockHeight) * m_pitch +
         static_cast<size_t>(x / m_blockWidth) * m_bytesPerBlock;
}

bool TexBlockBuffer::ReadRawBlock(uint32_t x, uint32_t y, uint32_t* out, uint32_t count) {
  // count is in 32-bit words and must match the block size: 2 for 8 bytes, 4 for 16. A null
  // pointer, a wrong count or a position outside the image fails before any memory is copied.
  if (!out || count != m_bytesPerBlock / 4 || !Inside(x, y)) return false;
  memcpy(out, BlockAddress(x, y), m_bytesPerBlock);
  return true;
}

bool TexBlockBuffer::WriteRawBlock(uint32_t x, uint32_t y, const uint32_t* in, uint32_t count) {
  if (!in || count != m_bytesPerBlock / 4 || !Inside(x, y)) return false;
  // The whole block is replaced, so the pixels it covers change together, whichever of them x and
  // y named.
  memcpy(BlockAddress(x, y), in, m_bytesPerBlock);
  return true;
}
