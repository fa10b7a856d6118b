#pragma once
// Pixel and block buffers of the texture compressor. A buffer wraps one image
// and hands out 4x4 tiles: one channel of a tile (16 values, row-major) or a
// whole tile (16 pixels of 4 elements), in four element types. Each pixel
// buffer stores one element type natively; the base class serves every other
// type by calling a native operation of another type and converting.
//
// Element order of a pixel tile: 8-bit tiles hold B, G, R, A (the memory
// order of TexBuffer8); 16-bit, float and double tiles hold R, G, B, A.
//
// Fallback rule: a non-native operation sets busy, tries the other types in a
// fixed order and converts the first success. Every base operation returns
// false while busy is set, so inside a fallback only a native operation can
// answer and a fallback never recurses.
//
// Tiles reaching past the right or bottom edge are completed on reads by the
// edge rule (columns, then rows, present n = 1..4: 0000, 0110, 0120, 0123);
// writes store only the pixels inside the image.
#include <cstdint>

#include "libs/toolbox/mathfunc.h"

// Byte channel values to 0..1.
constexpr float kInv255 = 1.0f / 255.0f;

enum TexChannel { TEXCHANNEL_RED = 0, TEXCHANNEL_GREEN = 1, TEXCHANNEL_BLUE = 2, TEXCHANNEL_ALPHA = 3 };

class TexBuffer {
 public:
  TexBuffer(uint32_t width, uint32_t height, uint32_t pitch, uint8_t* data);
  virtual ~TexBuffer();

  // Copies tile by tile from other when both have the same width and height;
  // does nothing otherwise. Tiles move in this buffer's native type.
  virtual void CopyFrom(TexBuffer& other);
  virtual int GetKind() const;

  // One channel of the tile whose top-left pixel is (x, y).
  virtual bool ReadChannelTile(TexChannel channel, uint32_t x, uint32_t y, double* out);
  virtual bool ReadChannelTile(TexChannel channel, uint32_t x, uint32_t y, float* out);
  virtual bool ReadChannelTile(TexChannel channel, uint32_t x, uint32_t y, uint16_t* out);
  virtual bool ReadChannelTile(TexChannel channel, uint32_t x, uint32_t y, uint8_t* out);
  virtual bool WriteChannelTile(TexChannel channel, uint32_t x, uint32_t y, const double* in);
  virtual bool WriteChannelTile(TexChannel channel, uint32_t x, uint32_t y, const float* in);
  virtual bool WriteChannelTile(TexChannel channel, uint32_t x, uint32_t y, const uint16_t* in);
  virtual bool WriteChannelTile(TexChannel channel, uint32_t x, uint32_t y, const uint8_t* in);

  // Whole tiles: 64 elements.
  virtual bool ReadPixelTile(uint32_t x, uint32_t y, double* out);
  virtual bool ReadPixelTile(uint32_t x, uint32_t y, float* out);
  virtual bool ReadPixelTile(uint32_t x, uint32_t y, uint16_t* out);
  virtual bool ReadPixelTile(uint32_t x, uint32_t y, uint8_t* out);
  virtual bool WritePixelTile(uint32_t x, uint32_t y, const double* in);
  virtual bool WritePixelTile(uint32_t x, uint32_t y, const float* in);
  virtual bool WritePixelTile(uint32_t x, uint32_t y, const uint16_t* in);
  virtual bool WritePixelTile(uint32_t x, uint32_t y, const uint8_t* in);

  // Raw compressed blocks; count is in 32-bit words.
  virtual bool ReadRawBlock(uint32_t x, uint32_t y, uint32_t* out, uint32_t count);
  virtual bool WriteRawBlock(uint32_t x, uint32_t y, const uint32_t* in, uint32_t count);

  uint32_t GetWidth() const { return m_width; }
  uint32_t GetHeight() const { return m_height; }
  uint32_t GetPitch() const { return m_pitch; }
  const uint8_t* GetData() const { return m_data; }
  // False when the buffer had to allocate its storage and could not.
  bool HasStorage() const { return m_data != nullptr; }

 protected:
  // Takes the caller's storage, or allocates bytes of its own when data is null.
  void AttachStorage(uint8_t* data, uint64_t bytes);
  bool Inside(uint32_t x, uint32_t y) const { return x < m_width && y < m_height; }
  // Number of tile columns (rows) that lie inside the image.
  int ColumnsInside(uint32_t x) const;
  int RowsInside(uint32_t y) const;
  template <class T>
  void CopyTiles(TexBuffer& other);

  uint32_t m_width;
  uint32_t m_height;
  uint32_t m_pitch;
  bool m_external;
  uint8_t* m_data;
  bool m_busy;

 private:
  template <class To>
  bool FallbackReadChannel(TexChannel channel, uint32_t x, uint32_t y, To* out);
  template <class From>
  bool FallbackWriteChannel(TexChannel channel, uint32_t x, uint32_t y, const From* in);
  template <class To>
  bool FallbackReadPixels(uint32_t x, uint32_t y, To* out);
  template <class From>
  bool FallbackWritePixels(uint32_t x, uint32_t y, const From* in);
  template <class T, class To>
  bool TryReadChannel(TexChannel channel, uint32_t x, uint32_t y, To* out);
  template <class T, class From>
  bool TryWriteChannel(TexChannel channel, uint32_t x, uint32_t y, const From* in);
  template <class T, class To>
  bool TryReadPixels(uint32_t x, uint32_t y, To* out);
  template <class T, class From>
  bool TryWritePixels(uint32_t x, uint32_t y, const From* in);
};

// 32-bit pixels, bytes B, G, R, A in memory. Native type: 8-bit.
class TexBuffer8 : public TexBuffer {
 public:
  TexBuffer8(uint32_t width, uint32_t height, uint32_t pitch, uint8_t* data);
  using TexBuffer::ReadChannelTile;
  using TexBuffer::WriteChannelTile;
  using TexBuffer::ReadPixelTile;
  using TexBuffer::WritePixelTile;
  void CopyFrom(TexBuffer& other) override;
  int GetKind() const override;
  bool ReadChannelTile(TexChannel channel, uint32_t x, uint32_t y, uint8_t* out) override;
  bool WriteChannelTile(TexChannel channel, uint32_t x, uint32_t y, const uint8_t* in) override;
  bool ReadPixelTile(uint32_t x, uint32_t y, uint8_t* out) override;
  bool WritePixelTile(uint32_t x, uint32_t y, const uint8_t* in) override;
  // shift: bit position of the channel's byte in the 32-bit pixel word.
  virtual bool ReadChannel(uint32_t x, uint32_t y, uint8_t* out, int shift);
  virtual bool WriteChannel(uint32_t x, uint32_t y, const uint8_t* in, int shift);
};

// Four 16-bit channels per pixel, R, G, B, A in memory. Native type: 16-bit.
class TexBuffer16 : public TexBuffer {
 public:
  TexBuffer16(uint32_t width, uint32_t height, uint32_t pitch, uint8_t* data);
  using TexBuffer::ReadChannelTile;
  using TexBuffer::WriteChannelTile;
  using TexBuffer::ReadPixelTile;
  using TexBuffer::WritePixelTile;
  void CopyFrom(TexBuffer& other) override;
  int GetKind() const override;
  bool ReadChannelTile(TexChannel channel, uint32_t x, uint32_t y, uint16_t* out) override;
  bool WriteChannelTile(TexChannel channel, uint32_t x, uint32_t y, const uint16_t* in) override;
  bool ReadPixelTile(uint32_t x, uint32_t y, uint16_t* out) override;
  bool WritePixelTile(uint32_t x, uint32_t y, const uint16_t* in) override;
  // element: 0 red, 1 green, 2 blue, 3 alpha.
  virtual bool ReadChannel(uint32_t x, uint32_t y, uint16_t* out, int element);
  virtual bool WriteChannel(uint32_t x, uint32_t y, const uint16_t* in, int element);
};

// Four 32-bit floats per pixel, R, G, B, A. Native type: 32-bit float.
class TexBufferFloat : public TexBuffer {
 public:
  TexBufferFloat(uint32_t width, uint32_t height, uint32_t pitch, uint8_t* data);
  using TexBuffer::ReadChannelTile;
  using TexBuffer::WriteChannelTile;
  using TexBuffer::ReadPixelTile;
  using TexBuffer::WritePixelTile;
  int GetKind() const override;
  bool ReadChannelTile(TexChannel channel, uint32_t x, uint32_t y, float* out) override;
  bool WriteChannelTile(TexChannel channel, uint32_t x, uint32_t y, const float* in) override;
  bool ReadPixelTile(uint32_t x, uint32_t y, float* out) override;
  bool WritePixelTile(uint32_t x, uint32_t y, const float* in) override;
  // element: 0 red, 1 green, 2 blue, 3 alpha.
  virtual bool ReadChannel(uint32_t x, uint32_t y, float* out, int element);
  virtual bool WriteChannel(uint32_t x, uint32_t y, const float* in, int element);
};

// Compressed blocks of blockWidth x blockHeight pixels, stored row by row.
// The pitch is always ceil(width / blockWidth) x bytesPerBlock.
class TexBlockBuffer : public TexBuffer {
 public:
  TexBlockBuffer(uint32_t width, uint32_t height, uint32_t blockWidth, uint32_t blockHeight,
                 uint32_t bitsPerPixel, uint8_t* data);
  int GetKind() const override;
  bool ReadRawBlock(uint32_t x, uint32_t y, uint32_t* out, uint32_t count) override;
  bool WriteRawBlock(uint32_t x, uint32_t y, const uint32_t* in, uint32_t count) override;
  uint32_t GetBytesPerBlock() const { return m_bytesPerBlock; }

 private:
  uint8_t* BlockAddress(uint32_t x, uint32_t y) const;

  uint32_t m_bytesPerBlock;
  uint32_t m_blockWidth;
  uint32_t m_blockHeight;
  uint32_t m_bitsPerPixel;
};

// Element conversions shared by the buffers (floats are clamped to 0..1
// before they become integers, so 1.002 stores 255).
uint8_t TexFloatToByte(float value);
uint16_t TexFloatToWord(float value);
float TexByteToFloat(uint8_t value);
float TexWordToFloat(uint16_t value);
uint8_t TexWordToByte(uint16_t value);
uint16_t TexByteToWord(uint8_t value);
