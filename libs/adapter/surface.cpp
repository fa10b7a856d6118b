/*
 * Owns one zero-filled block per image, reached through the byte pointer at 32 bits and through
 * the 16-bit pointer at other depths. Allocate sets the size before it obtains memory, so a size
 * alone does not prove there is storage; the pixel methods test the pointer first. Copying goes
 * through Allocate, while Resize builds its own block and swaps it in.
 */
#include "libs/adapter/surface.h"

#include <cstring>

#include "libs/memory/memorymanager.h"

Image::Image(int width, int height, int bitsPerPixel) : m_bitsPerPixel(bitsPerPixel) { Allocate(width, height); }

Image::Image(const Image& other) : m_bitsPerPixel(other.m_bitsPerPixel) {
  if (!Allocate(other.m_width, other.m_height)) return;
  // The same rounding as in Allocate, so this count matches the block just made; the second
  // storage holds that many two-byte elements, hence the doubling below.
  const int64_t bytes = (static_cast<int64_t>(m_width) * m_bitsPerPixel * m_height + 7) / 8;
  if (m_pixels && other.m_pixels) memcpy(m_pixels, other.m_pixels, static_cast<size_t>(bytes));
  if (m_second && other.m_second) memcpy(m_second, other.m_second, static_cast<size_t>(bytes) * 2);
}

Image::~Image() { FreeStorage(); }

void Image::FreeStorage() {
  if (m_second) FreeMem(m_second);
  if (m_pixels) FreeMem(m_pixels);
  // Cleared because Allocate can fail right after this, and the destructor then frees again.
  m_second = nullptr;
  m_pixels = nullptr;
}

bool Image::Allocate(int width, int height) {
  FreeStorage();
  m_width = width;
  m_height = height;
  const int64_t n = (static_cast<int64_t>(width) * m_bitsPerPixel * height + 7) / 8;
  // A zero side gives n = 7 / 8 = 0 and counts as success without storage; a negative side returns
  // false.
  if (width <= 0 || height <= 0 || n <= 0) return n == 0;
  const int64_t bytes = m_bitsPerPixel == 32 ? n : 2 * n;
  // The allocator takes a 32-bit size, so the 64-bit product is checked before it is narrowed.
  if (bytes > 0x7FFFFFFF) return false;
  void* block = TrackedAllocMayFail(kMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, static_cast<int32_t>(bytes));
  if (!block) return false;
  memset(block, 0, static_cast<size_t>(n));
  if (m_bitsPerPixel == 32)
    m_pixels = static_cast<uint8_t*>(block);
  else
    m_second = static_cast<uint16_t*>(block);
  return true;
}

void Image::SetPixel(int x, int y, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  if (!m_pixels || x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  uint8_t* p = m_pixels + 4 * (static_cast<int64_t>(y) * m_width + x);
  p[0] = a;
  p[1] = r;
  p[2] = g;
  p[3] = b;
}

void Image::SetPixelColor(int x, int y, float r, float g, float b, float a) {
  // Channels are expected in 0 to 1; 0.5 gives 127.5 and is stored as 127.
  SetPixel(x, y, static_cast<uint8_t>(static_cast<int>(a * 255.0f)), static_cast<uint8_t>(static_cast<int>(r * 255.0f)),
           static_cast<uint8_t>(static_cast<int>(g * 255.0f)), static_cast<uint8_t>(static_cast<int>(b * 255.0f)));
}

void Image::GetPixelColor(int x, int y, float* rgba) const {
  // GetPixel checks neither bounds nor storage, so it is done here; a position outside leaves rgba
  // untouched.
  if (!m_pixels || x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  const uint8_t* p = GetPixel(x, y);
  rgba[0] = p[1] / 255.0f;
  rgba[1] = p[2] / 255.0f;
  rgba[2] = p[3] / 255.0f;
  rgba[3] = p[0] / 255.0f;
}

void Image::Resize(int width, int height) {
  if ((width == m_width && height == m_height) || width > m_width || height > m_height) return;
  if (width <= 0 || height <= 0 || !m_pixels) return;
  // Whole-number factors, at least 1 since the image never grows. From 5 x 4 to 2 x 2 both are 2,
  // and source column 4 is not read.
  const int fx = m_width / width, fy = m_height / height;
  const int64_t bytes = 4 * static_cast<int64_t>(width) * height;
  uint8_t* out =
      static_cast<uint8_t*>(TrackedAllocMayFail(kMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, static_cast<int32_t>(bytes)));
  // The old pixels are still in place here, so a failed allocation leaves the image unchanged.
  if (!out) return;
  const int area = fx * fy;
  for (int i = 0; i < height; ++i)
    for (int j = 0; j < width; ++j) {
      int sums[4] = {0, 0, 0, 0};
      for (int y = i * fy; y < i * fy + fy; ++y)
        for (int x = j * fx; x < j * fx + fx; ++x) {
          const uint8_t* p = GetPixel(x, y);
          for (int c = 0; c < 4; ++c) sums[c] += p[c];
        }
      uint8_t* q = out + 4 * (static_cast<int64_t>(i) * width + j);
      // The division truncates: 255, 255, 255 and 254 sum to 1019, and 1019 / 4 gives 254.
      for (int c = 0; c < 4; ++c) q[c] = static_cast<uint8_t>(sums[c] / area);
    }
  FreeMem(m_pixels);
  m_pixels = out;
  m_width = width;
  m_height = height;
}
