/*
 * Builds the whole bitmap in memory, headers then pixel rows, and writes it to disk in one go.
 */
#include "tests/support/bmpwriter.h"

#include <cstdio>
#include <vector>

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  // BMP fields are little-endian, so the low byte goes first whatever the host's order.
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

bool WriteTestBmp(const std::string& path, int width, int height, const BmpPixelFunction& pixel) {
  // Rows are padded to a multiple of four bytes: width 5 needs 15 and takes 16.
  const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(height);
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  // The pixels start after a 14-byte file header and a 40-byte info header, 54 in all.
  Put32(out, 54 + imageBytes);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(width));
  Put32(out, static_cast<uint32_t>(height));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, imageBytes);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  for (int row = height - 1; row >= 0; --row) {
    const size_t start = out.size();
    for (int x = 0; x < width; ++x) {
      uint8_t rgb[3];
      pixel(x, row, rgb);
      // The callback fills red, green, blue, while the format stores blue first.
      out.push_back(rgb[2]);
      out.push_back(rgb[1]);
      out.push_back(rgb[0]);
    }
    while (out.size() - start < rowBytes) out.push_back(0);
  }
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = fwrite(out.data(), 1, out.size(), file) == out.size();
  return fclose(file) == 0 && ok;
}
