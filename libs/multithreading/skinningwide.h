#pragma once
// Skinning two vertices a step in eight-lane registers, with the processor's
// half conversions (AVX and F16C): the same bytes as the four-lane path of
// RunSkinning, lane for lane the same operations in the same order.
#include <cstdint>

#include "libs/multithreading/skinningjobs.h"

// The weight-k bone of a skinned vertex's packed index word (colour byte
// order).
inline int SkinBoneOfWeight(uint32_t packed, int k) {
  static const int kShift[4] = {16, 8, 0, 24};
  return static_cast<int>((packed >> kShift[k]) & 0xFFu);
}

// True when the processor has AVX and F16C.
bool WideSkinningAvailable();

// Skins pairCount pairs of vertices of p's skinned format (kSkinFormatFull
// or kSkinFormatNormalOnly) from source to destination, which may be the
// same memory. Needs WideSkinningAvailable() and at least one bone.
void SkinVertexPairsWide(const SkinParameters& p, const uint8_t* source, uint8_t* destination, int32_t pairCount);
