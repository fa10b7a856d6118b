#pragma once
// Reads Windows BMP images (1, 4, 8, 24 and 32 bits per pixel, uncompressed,
// RLE8 or RLE4) into a plain 24-bit RGB pixel array: one (red, green, blue)
// triple per pixel, rows from the top of the picture down. There is no
// writer.
#include <cstdint>

class StreamBuffer;
class NativeStreamReader;

class BmpFile {
public:
  static constexpr int kMemoryCategory = 14;
  static constexpr int kMaxPaletteEntries = 256;
  // Largest pixel array accepted (the memory manager's sizes are signed 32-bit).
  static constexpr int64_t kMaxPixelBytes = 0x7FFFFFFF;

  enum Compression : uint32_t { COMPRESSION_NONE = 0, COMPRESSION_RLE8 = 1, COMPRESSION_RLE4 = 2 };

  BmpFile();
  ~BmpFile();

  BmpFile(const BmpFile&) = delete;
  BmpFile& operator=(const BmpFile&) = delete;

  // Loads the image file at path (an engine path, opened through the file
  // layer as a binary file, archives first). On any failure (no file, a refused header,
  // missing or malformed pixel data) the object holds the empty image: width
  // and height 0, no pixels. Returns true when an image was decoded.
  bool Load(const char* path);
  // As Load, from a stream positioned at the file's first byte. Clears the
  // stream's error flag first so that a short read can be told apart.
  bool Load(StreamBuffer* stream);

  // Reads and checks the file and info headers in file order; false at the
  // first field that breaks a rule (later fields are then not read). A
  // negative height is stored as its magnitude and marks a top-down image.
  bool ReadHeader(NativeStreamReader& reader);

  int GetWidth() const { return m_width; }
  // Number of rows, positive also for a top-down file.
  int GetHeight() const { return m_height; }
  bool IsTopDown() const { return m_topDown; }
  int GetBitCount() const { return m_bitCount; }
  uint32_t GetCompression() const { return m_compression; }
  uint32_t GetColorsUsed() const { return m_colorsUsed; }
  uint32_t GetInfoHeaderSize() const { return m_infoHeaderSize; }
  uint32_t GetFileSize() const { return m_fileSize; }
  uint32_t GetDataOffset() const { return m_dataOffset; }
  uint32_t GetImageSize() const { return m_imageSize; }
  // width x height x 3 bytes, or null for the empty image.
  const uint8_t* GetPixels() const { return m_pixels; }
  uint8_t* GetPixels() { return m_pixels; }
  // Palette entry i as (red, green, blue).
  const uint8_t* GetPaletteEntry(int i) const { return m_palette[i]; }

  // Stores a triple at (x, y); coordinates outside the image are ignored.
  void SetPixel(int x, int y, uint8_t red, uint8_t green, uint8_t blue);
  void SetPixelFromPalette(int x, int y, int index);

private:
  void Reset();
  bool ReadPalette(StreamBuffer* stream);
  // True when remaining bytes of pixel data can fill the declared image
  // (uncompressed: every padded row; run-length: 255 pixels per 2 bytes).
  bool DataCanFillImage(int64_t remaining) const;
  bool DecodeUncompressed(StreamBuffer* stream, int64_t remaining);
  bool DecodeRle(StreamBuffer* stream, int64_t remaining);
  // Picture row of the file's row r (rows are stored bottom-up unless the
  // height was negative).
  int RowToY(int r) const { return m_topDown ? r : m_height - 1 - r; }

  uint8_t* m_pixels;
  char m_magic[2];
  uint32_t m_fileSize;
  uint16_t m_reserved1;
  uint16_t m_reserved2;
  uint32_t m_dataOffset;
  uint32_t m_infoHeaderSize;
  int32_t m_width;
  int32_t m_height;
  bool m_topDown;
  uint16_t m_planes;
  uint16_t m_bitCount;
  uint32_t m_compression;
  uint32_t m_imageSize;
  uint32_t m_xPelsPerMeter;
  uint32_t m_yPelsPerMeter;
  uint32_t m_colorsUsed;
  uint32_t m_colorsImportant;
  uint8_t m_palette[kMaxPaletteEntries][3];
};
