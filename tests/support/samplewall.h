#pragma once
// The sample data's wall image (/textures/wall.bmp): 32 x 32 bricks of 16 x
// 8 texels between mortar lines. The sample data writer draws it; tests
// compute the texels they expect from it.
#include <cstdint>

const int kSampleWallSize = 32;

// The colour of texel (x, y), top row y = 0, as red, green, blue.
void SampleWallTexel(int x, int y, uint8_t rgb[3]);
