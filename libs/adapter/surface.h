#pragma once
// The CPU image of the graphics layer: a picture of 32-bit pixels whose
// bytes are alpha, red, green and blue in that order (note: a device
// A8R8G8B8 word lies in memory as blue, green, red, alpha). An image of
// another depth keeps 16-bit elements in its second storage instead.
#include <cstdint>

class Image {
public:
  static constexpr int kMemoryCategory = 14;

  Image(int width, int height, int bitsPerPixel);
  // Copies a 32-bit image: its depth, size and pixel bytes.
  Image(const Image& other);
  ~Image();
  Image& operator=(const Image&) = delete;

  // Sets the size and replaces the storage with (w x bpp x h + 7) / 8 zeroed
  // bytes (32-bit) or as many 16-bit elements (other depths). False, with an
  // empty image of that size, when memory runs out.
  bool Allocate(int width, int height);

  void SetPixel(int x, int y, uint8_t a, uint8_t r, uint8_t g, uint8_t b);
  // Each channel x 255, truncated.
  void SetPixelColor(int x, int y, float r, float g, float b, float a);
  // r, g, b, a of a 32-bit pixel divided by 255; other depths leave rgba as it was.
  void GetPixelColor(int x, int y, float* rgba) const;
  // Box filter down to (w, h): each new pixel is the per-byte average of the
  // fx x fy block it covers (fx = width / w, fy = height / h). Ignored for
  // the same size or a larger one.
  void Resize(int width, int height);

  int GetBitsPerPixel() const { return m_bitsPerPixel; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  // width x height pixels of 4 bytes (A, R, G, B), rows from the top; null
  // for another depth.
  uint8_t* GetPixels() { return m_pixels; }
  const uint8_t* GetPixels() const { return m_pixels; }
  const uint8_t* GetPixel(int x, int y) const { return m_pixels + 4 * (static_cast<int64_t>(y) * m_width + x); }
  uint16_t* GetSecondStorage() { return m_second; }
  const uint16_t* GetSecondStorage() const { return m_second; }

private:
  void FreeStorage();

  int m_bitsPerPixel;
  int m_width = 0, m_height = 0;
  uint8_t* m_pixels = nullptr;
  uint16_t* m_second = nullptr;
};
