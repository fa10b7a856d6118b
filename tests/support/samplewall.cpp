/*
 * Computes one texel of a brick pattern, each course shifted half a brick against the last.
 */
#include "tests/support/samplewall.h"

void SampleWallTexel(int x, int y, uint8_t rgb[3]) {
  const bool mortar = y % 8 == 0 || (x + (y / 8) * 8) % 16 == 0;
  rgb[0] = mortar ? 200 : 150;
  rgb[1] = mortar ? 200 : 70;
  rgb[2] = mortar ? 190 : 50;
}
