#pragma once
// Block-compressed texels (DXT1, DXT3, DXT5, ATI1, ATI2) decoded into 8-bit
// RGBA as the S3TC and RGTC extensions define them, with the integer
// rounding of Mesa's decoders. A software rasterizer decodes the texels of
// a block on every fetch it filters; the GL side keeps such textures
// decoded there (the layer's own bytes stay compressed).
//
// The channels come out in the order the format's GL form has them: DXT
// as red, green, blue, alpha; ATI1 in red (green and blue 0, alpha 255);
// ATI2 its first block in red and its second in green (blue 0, alpha
// 255), so the format's GL swizzle applies unchanged.
#include <cstdint>

#include "platform/d3d9/d3d9.h"

// True for the formats D3D9DecodeBlocks knows.
bool D3D9IsDecodableBlockFormat(D3DFORMAT format);

// Decodes a width x height level held in 4 x 4 blocks, rows of blocks
// `pitch` bytes apart, into `rgba`: width x height texels of 4 bytes, top
// row first. The blocks must cover the level ((width + 3) / 4 by
// (height + 3) / 4 of them). False, and nothing written, for a format it
// does not know or a pitch too short for a row of blocks.
bool D3D9DecodeBlocks(D3DFORMAT format, const uint8_t* blocks, uint32_t pitch, uint32_t width, uint32_t height,
                      uint8_t* rgba);
