#pragma once
// Writes small 24-bit uncompressed BMP files for tests that load bitmaps.
#include <cstdint>
#include <functional>
#include <string>

// Colour of pixel (x, y), top row y = 0, as red, green, blue.
using BmpPixelFunction = std::function<void(int x, int y, uint8_t rgb[3])>;

// Writes a bottom-up 24-bit BMP of width x height at the host path; false
// when the file cannot be written.
bool WriteTestBmp(const std::string& path, int width, int height, const BmpPixelFunction& pixel);
