#pragma once
// The sample data's flame sprite: the two frames of /textures/flame.bmp's
// animation (flame1.bmp, flame2.bmp), 16 x 16 soft round sprites, each with
// its alpha image (flame1_a.bmp, flame2_a.bmp). Opaque within 2 texels of
// the centre, the alpha falls to 0 at 7.5 texels, so the corners are clear;
// the colour goes from orange at the centre to yellow outwards, the second
// frame a little yellower. The sample data writer draws it; tests compute
// the texels they expect from it.
#include <cstdint>

const int kSampleFlameSize = 16;

// Texel (x, y) of frame 0 or 1, top row y = 0, as A8R8G8B8.
uint32_t SampleFlameTexel(int frame, int x, int y);
