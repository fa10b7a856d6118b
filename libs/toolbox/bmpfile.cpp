#include "libs/toolbox/bmpfile.h"

#include <cstring>

#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

const uint32_t kMinInfoHeaderSize = 40;

// Bytes from the stream's position to its end.
int64_t RemainingBytes(StreamBuffer* stream) {
  const int64_t position = stream->Tell();
  const int64_t size = stream->MeasureSize();
  return size > position ? size - position : 0;
}

// Reads and drops count bytes; false when the stream ends first.
bool SkipBytes(StreamBuffer* stream, int64_t count) {
  uint8_t scratch[256];
  while (count > 0) {
    const int32_t chunk = count < static_cast<int64_t>(sizeof(scratch)) ? static_cast<int32_t>(count)
                                                                         : static_cast<int32_t>(sizeof(scratch));
    if (stream->Read(scratch, chunk) != chunk) return false;
    count -= chunk;
  }
  return true;
}

// width x height x 3, or kMaxPixelBytes + 1 for anything larger: the product
// of two sizes below 2^31 fits 64 bits, but three times it need not.
int64_t PixelBytes(int32_t width, int32_t height) {
  const int64_t pixels = static_cast<int64_t>(width) * height;
  return pixels > BmpFile::kMaxPixelBytes / 3 ? BmpFile::kMaxPixelBytes + 1 : pixels * 3;
}

// Bytes of one uncompressed row, padded to a multiple of 4.
int64_t RowBytes(int32_t width, int bitCount) { return (static_cast<int64_t>(width) * bitCount + 31) / 32 * 4; }

// Most pixels a run-length command produces per two bytes of data.
const int64_t kMaxRunPixelsPerTwoBytes = 255;

uint8_t* AllocBytes(int64_t size, int line) {
  if (size <= 0 || size > BmpFile::kMaxPixelBytes) return nullptr;
  return static_cast<uint8_t*>(
      TrackedAllocMayFail(BmpFile::kMemoryCategory, "bmpfile.cpp", line, ALLOCATOR_DEFAULT, static_cast<int32_t>(size)));
}

}  // namespace

BmpFile::BmpFile() : m_pixels(nullptr) { Reset(); }

BmpFile::~BmpFile() {
  if (m_pixels) FreeMem(m_pixels);
}

void BmpFile::Reset() {
  if (m_pixels) FreeMem(m_pixels);
  m_pixels = nullptr;
  m_magic[0] = m_magic[1] = 0;
  m_fileSize = 0;
  m_reserved1 = m_reserved2 = 0;
  m_dataOffset = 0;
  m_infoHeaderSize = 0;
  m_width = 0;
  m_height = 0;
  m_topDown = false;
  m_planes = 0;
  m_bitCount = 0;
  m_compression = 0;
  m_imageSize = 0;
  m_xPelsPerMeter = m_yPelsPerMeter = 0;
  m_colorsUsed = 0;
  m_colorsImportant = 0;
  std::memset(m_palette, 0, sizeof(m_palette));
}

bool BmpFile::Load(const char* path) {
  if (!path) {
    Reset();
    return false;
  }
  FileBuffer file(path, kFileRead | kFileBinary);
  if (!file.IsOpen()) {
    Reset();
    FormLogLine("BmpFile: cannot open '%s'\n", path);
    return false;
  }
  const bool loaded = Load(&file);
  if (!loaded) FormLogLine("BmpFile: '%s' is not a readable BMP image\n", path);
  return loaded;
}

bool BmpFile::Load(StreamBuffer* stream) {
  Reset();
  if (!stream) return false;
  stream->ClearError();
  const int64_t start = stream->Tell();
  NativeStreamReader reader(stream);
  bool ok = ReadHeader(reader) && ReadPalette(stream);
  if (ok) {
    // The pixel data normally follows the palette directly; a larger data
    // offset (a gap, or the optional colour table of a true-colour file) is
    // honoured by skipping forward to it.
    const int64_t consumed = stream->Tell() - start;
    if (m_dataOffset > consumed) ok = SkipBytes(stream, m_dataOffset - consumed);
  }
  const int64_t remaining = ok ? RemainingBytes(stream) : 0;
  // The declared size must be one the file's data can fill before the image
  // is allocated, so a short file cannot ask for a huge block.
  ok = ok && DataCanFillImage(remaining);
  if (ok) {
    m_pixels = AllocBytes(PixelBytes(m_width, m_height), __LINE__);
    if (!m_pixels) {
      FormLogLine("BmpFile: no memory for %d x %d pixels\n", m_width, m_height);
      ok = false;
    }
  }
  if (ok) ok = m_compression == COMPRESSION_NONE ? DecodeUncompressed(stream, remaining) : DecodeRle(stream, remaining);
  if (!ok) Reset();
  return ok;
}

bool BmpFile::ReadHeader(NativeStreamReader& reader) {
  StreamBuffer* stream = reader.GetStream();
  const uint16_t magic = reader.ReadUInt16();
  m_magic[0] = static_cast<char>(magic & 0xFF);
  m_magic[1] = static_cast<char>(magic >> 8);
  if (m_magic[0] != 'B' || m_magic[1] != 'M') {
    FormLogLine("BmpFile: no BM signature\n");
    return false;
  }
  m_fileSize = reader.ReadUInt32();
  m_reserved1 = reader.ReadUInt16();
  m_reserved2 = reader.ReadUInt16();
  m_dataOffset = reader.ReadUInt32();
  m_infoHeaderSize = reader.ReadUInt32();
  if (m_infoHeaderSize < kMinInfoHeaderSize) {
    FormLogLine("BmpFile: info header of %u bytes is too short\n", m_infoHeaderSize);
    return false;
  }
  const int32_t width = reader.ReadInt32();
  const int32_t height = reader.ReadInt32();
  // A negative height marks rows stored top row first.
  if (width <= 0 || height == 0 || height == INT32_MIN) {
    FormLogLine("BmpFile: bad image size %d x %d\n", width, height);
    return false;
  }
  m_width = width;
  m_topDown = height < 0;
  m_height = m_topDown ? -height : height;
  if (PixelBytes(m_width, m_height) > kMaxPixelBytes) {
    FormLogLine("BmpFile: image of %d x %d pixels is too large\n", m_width, m_height);
    return false;
  }
  m_planes = reader.ReadUInt16();
  if (m_planes != 1) {
    FormLogLine("BmpFile: %u planes (must be 1)\n", m_planes);
    return false;
  }
  m_bitCount = reader.ReadUInt16();
  if (m_bitCount != 1 && m_bitCount != 4 && m_bitCount != 8 && m_bitCount != 24 && m_bitCount != 32) {
    FormLogLine("BmpFile: %u bits per pixel not supported\n", m_bitCount);
    return false;
  }
  m_compression = reader.ReadUInt32();
  if (m_compression != COMPRESSION_NONE && m_compression != COMPRESSION_RLE8 && m_compression != COMPRESSION_RLE4) {
    FormLogLine("BmpFile: compression %u not supported\n", m_compression);
    return false;
  }
  // The run-length decoder is chosen by the bit count; there is none for
  // other depths.
  if (m_compression != COMPRESSION_NONE && m_bitCount != 4 && m_bitCount != 8) {
    FormLogLine("BmpFile: run-length compression with %u bits per pixel\n", m_bitCount);
    return false;
  }
  m_imageSize = reader.ReadUInt32();
  m_xPelsPerMeter = reader.ReadUInt32();
  m_yPelsPerMeter = reader.ReadUInt32();
  m_colorsUsed = reader.ReadUInt32();
  if (m_bitCount <= 8) {
    if (m_colorsUsed == 0) m_colorsUsed = 1u << m_bitCount;
    if (m_colorsUsed > kMaxPaletteEntries) {
      FormLogLine("BmpFile: palette of %u entries\n", m_colorsUsed);
      return false;
    }
  }
  m_colorsImportant = reader.ReadUInt32();
  if (stream->HasError() || !SkipBytes(stream, static_cast<int64_t>(m_infoHeaderSize) - kMinInfoHeaderSize)) {
    FormLogLine("BmpFile: header ends early\n");
    return false;
  }
  return true;
}

bool BmpFile::ReadPalette(StreamBuffer* stream) {
  if (m_bitCount > 8) return true;
  // Entries past colorsUsed stay black, so a stray index reads no stale colour.
  std::memset(m_palette, 0, sizeof(m_palette));
  uint8_t raw[kMaxPaletteEntries * 4];
  const int32_t bytes = static_cast<int32_t>(m_colorsUsed * 4);
  if (stream->Read(raw, bytes) != bytes) {
    FormLogLine("BmpFile: palette ends early\n");
    return false;
  }
  for (uint32_t i = 0; i < m_colorsUsed; ++i) {
    m_palette[i][0] = raw[i * 4 + 2];
    m_palette[i][1] = raw[i * 4 + 1];
    m_palette[i][2] = raw[i * 4 + 0];
  }
  return true;
}

void BmpFile::SetPixel(int x, int y, uint8_t red, uint8_t green, uint8_t blue) {
  if (!m_pixels || x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  uint8_t* p = m_pixels + (static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)) * 3;
  p[0] = red;
  p[1] = green;
  p[2] = blue;
}

void BmpFile::SetPixelFromPalette(int x, int y, int index) {
  if (index < 0 || index >= kMaxPaletteEntries) return;
  SetPixel(x, y, m_palette[index][0], m_palette[index][1], m_palette[index][2]);
}

bool BmpFile::DataCanFillImage(int64_t remaining) const {
  if (m_compression == COMPRESSION_NONE) {
    // Rows are padded to a multiple of 4 bytes (32-bit rows never need it).
    const int64_t totalBytes = RowBytes(m_width, m_bitCount) * m_height;
    if (totalBytes > remaining || totalBytes > kMaxPixelBytes) {
      FormLogLine("BmpFile: pixel data needs %lld bytes, the file holds %lld\n", static_cast<long long>(totalBytes),
                  static_cast<long long>(remaining));
      return false;
    }
    return true;
  }
  if (remaining <= 0 || remaining > kMaxPixelBytes) {
    FormLogLine("BmpFile: no run-length data\n");
    return false;
  }
  // A run of one command covers at most 255 pixels; an image larger than the
  // data can cover that way is refused.
  const int64_t pixels = static_cast<int64_t>(m_width) * m_height;
  if (pixels > remaining / 2 * kMaxRunPixelsPerTwoBytes) {
    FormLogLine("BmpFile: %lld bytes of run-length data cannot fill %d x %d pixels\n",
                static_cast<long long>(remaining), m_width, m_height);
    return false;
  }
  return true;
}

bool BmpFile::DecodeUncompressed(StreamBuffer* stream, int64_t remaining) {
  const int64_t rowBytes = RowBytes(m_width, m_bitCount);
  const int64_t totalBytes = rowBytes * m_height;
  if (totalBytes > remaining) return false;
  uint8_t* data = AllocBytes(totalBytes, __LINE__);
  if (!data) {
    FormLogLine("BmpFile: no memory for %lld bytes of pixel data\n", static_cast<long long>(totalBytes));
    return false;
  }
  if (stream->Read(data, static_cast<int32_t>(totalBytes)) != static_cast<int32_t>(totalBytes)) {
    FreeMem(data);
    FormLogLine("BmpFile: pixel data ends early\n");
    return false;
  }
  for (int r = 0; r < m_height; ++r) {
    const uint8_t* row = data + rowBytes * r;
    const int y = RowToY(r);
    for (int x = 0; x < m_width; ++x) {
      switch (m_bitCount) {
        case 32:
          SetPixel(x, y, row[x * 4 + 2], row[x * 4 + 1], row[x * 4]);
          break;
        case 24:
          SetPixel(x, y, row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
          break;
        case 8:
          SetPixelFromPalette(x, y, row[x]);
          break;
        case 4:
          SetPixelFromPalette(x, y, (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4));
          break;
        default:
          SetPixelFromPalette(x, y, (row[x >> 3] >> (7 - (x & 7))) & 1);
          break;
      }
    }
  }
  FreeMem(data);
  return true;
}

bool BmpFile::DecodeRle(StreamBuffer* stream, int64_t remaining) {
  if (remaining <= 0 || remaining > kMaxPixelBytes) {
    FormLogLine("BmpFile: no run-length data\n");
    return false;
  }
  uint8_t* data = AllocBytes(remaining, __LINE__);
  if (!data) {
    FormLogLine("BmpFile: no memory for %lld bytes of run-length data\n", static_cast<long long>(remaining));
    return false;
  }
  const int32_t size = static_cast<int32_t>(remaining);
  if (stream->Read(data, size) != size) {
    FreeMem(data);
    FormLogLine("BmpFile: run-length data ends early\n");
    return false;
  }
  // Pixels that no run reaches stay black.
  std::memset(m_pixels, 0, static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 3);

  const bool rle4 = m_bitCount == 4;
  // x and r (the file's row) only grow until an end of line; once past the
  // image they are held just outside it, so long runs and large deltas can
  // neither store outside the image nor overflow.
  int x = 0;
  int r = 0;
  auto advance = [](int value, int step, int limit) { return value + step > limit ? limit : value + step; };
  auto put = [&](int index) {
    if (x < m_width && r < m_height) SetPixelFromPalette(x, RowToY(r), index);
    x = advance(x, 1, m_width);
  };

  int32_t i = 0;
  bool ok = true;
  bool ended = false;
  while (!ended) {
    if (i == size) break;  // data ends on a command boundary: the picture ends here
    if (size - i < 2) {
      ok = false;
      break;
    }
    const uint8_t first = data[i];
    const uint8_t second = data[i + 1];
    i += 2;
    if (first > 0) {
      for (int k = 0; k < first; ++k) put(rle4 ? ((k & 1) ? (second & 0x0F) : (second >> 4)) : second);
    } else if (second == 0) {
      x = 0;
      r = advance(r, 1, m_height);
    } else if (second == 1) {
      ended = true;
    } else if (second == 2) {
      if (size - i < 2) {
        ok = false;
        break;
      }
      x = advance(x, data[i], m_width);
      r = advance(r, data[i + 1], m_height);
      i += 2;
    } else {
      const int count = second;
      const int bytes = rle4 ? (count + 1) / 2 : count;
      const int padded = bytes + (bytes & 1);
      if (size - i < bytes) {
        ok = false;
        break;
      }
      for (int k = 0; k < count; ++k) {
        const uint8_t b = data[i + (rle4 ? k / 2 : k)];
        put(rle4 ? ((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
      }
      // A missing pad byte at the very end of the data is tolerated.
      i = size - i < padded ? size : i + padded;
    }
  }
  FreeMem(data);
  if (!ok) FormLogLine("BmpFile: run-length data ends inside a command\n");
  return ok;
}
