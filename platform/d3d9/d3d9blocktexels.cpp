#include "platform/d3d9/d3d9blocktexels.h"

namespace {

// How a format's 4 x 4 block is made: which parts it holds, in order.
struct BlockLayout {
  D3DFORMAT format;
  uint32_t bytes;
  enum Kind { DXT1, DXT3, DXT5, ATI1, ATI2 } kind;
};

const BlockLayout kBlockLayouts[] = {
    {D3DFMT_DXT1, 8, BlockLayout::DXT1},  {D3DFMT_DXT3, 16, BlockLayout::DXT3}, {D3DFMT_DXT5, 16, BlockLayout::DXT5},
    {D3DFMT_ATI1, 8, BlockLayout::ATI1},  {D3DFMT_ATI2, 16, BlockLayout::ATI2},
};

const BlockLayout* FindLayout(D3DFORMAT format) {
  for (const BlockLayout& layout : kBlockLayouts)
    if (layout.format == format) return &layout;
  return nullptr;
}

// A 4 x 4 block's texels, row by row, 4 bytes each.
typedef uint8_t BlockTexels[16][4];

uint64_t LittleEndian(const uint8_t* bytes, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// A 5:6:5 colour widened to 8 bits a channel by repeating its top bits.
void Widen565(uint32_t colour, uint8_t* rgb) {
  const uint32_t r = colour >> 11, g = (colour >> 5) & 63, b = colour & 31;
  rgb[0] = static_cast<uint8_t>(r << 3 | r >> 2);
  rgb[1] = static_cast<uint8_t>(g << 2 | g >> 4);
  rgb[2] = static_cast<uint8_t>(b << 3 | b >> 2);
}

// The colour part: two 5:6:5 end points and 2-bit indices. DXT1 blocks whose
// first end point is not above the second have three colours and a
// transparent black; DXT3 and DXT5 blocks always have four colours.
void DecodeColours(const uint8_t* block, bool threeColourMode, BlockTexels& out) {
  const uint32_t c0 = static_cast<uint32_t>(LittleEndian(block, 2));
  const uint32_t c1 = static_cast<uint32_t>(LittleEndian(block + 2, 2));
  uint8_t palette[4][4];
  Widen565(c0, palette[0]);
  Widen565(c1, palette[1]);
  const bool fourColours = !threeColourMode || c0 > c1;
  for (int k = 0; k < 3; ++k) {
    const uint32_t a = palette[0][k], b = palette[1][k];
    palette[2][k] = static_cast<uint8_t>(fourColours ? (2 * a + b) / 3 : (a + b) / 2);
    palette[3][k] = static_cast<uint8_t>(fourColours ? (a + 2 * b) / 3 : 0);
  }
  palette[0][3] = palette[1][3] = palette[2][3] = 255;
  palette[3][3] = fourColours ? 255 : 0;
  const uint32_t indices = static_cast<uint32_t>(LittleEndian(block + 4, 4));
  for (int t = 0; t < 16; ++t) {
    const uint8_t* colour = palette[(indices >> (2 * t)) & 3];
    for (int k = 0; k < 4; ++k) out[t][k] = colour[k];
  }
}

// An interpolated channel (DXT5 alpha, each RGTC block): two 8-bit end
// points and 3-bit indices; eight steps when the first end point is above
// the second, else six steps with 0 and 255.
void DecodeChannel(const uint8_t* block, BlockTexels& out, int channel) {
  const uint32_t a0 = block[0], a1 = block[1];
  const uint64_t indices = LittleEndian(block + 2, 6);
  for (int t = 0; t < 16; ++t) {
    const uint32_t code = static_cast<uint32_t>(indices >> (3 * t)) & 7;
    uint32_t value;
    if (code == 0)
      value = a0;
    else if (code == 1)
      value = a1;
    else if (a0 > a1)
      value = ((8 - code) * a0 + (code - 1) * a1) / 7;
    else if (code < 6)
      value = ((6 - code) * a0 + (code - 1) * a1) / 5;
    else
      value = code == 6 ? 0 : 255;
    out[t][channel] = static_cast<uint8_t>(value);
  }
}

// DXT3's explicit alpha: sixteen 4-bit values, widened by repetition.
void DecodeExplicitAlpha(const uint8_t* block, BlockTexels& out) {
  const uint64_t nibbles = LittleEndian(block, 8);
  for (int t = 0; t < 16; ++t) {
    const uint32_t n = static_cast<uint32_t>(nibbles >> (4 * t)) & 15;
    out[t][3] = static_cast<uint8_t>(n | n << 4);
  }
}

void DecodeBlock(const BlockLayout& layout, const uint8_t* block, BlockTexels& out) {
  switch (layout.kind) {
    case BlockLayout::DXT1: DecodeColours(block, true, out); break;
    case BlockLayout::DXT3:
      DecodeColours(block + 8, false, out);
      DecodeExplicitAlpha(block, out);
      break;
    case BlockLayout::DXT5:
      DecodeColours(block + 8, false, out);
      DecodeChannel(block, out, 3);
      break;
    case BlockLayout::ATI1:
    case BlockLayout::ATI2:
      for (int t = 0; t < 16; ++t) out[t][0] = out[t][1] = out[t][2] = 0, out[t][3] = 255;
      DecodeChannel(block, out, 0);
      if (layout.kind == BlockLayout::ATI2) DecodeChannel(block + 8, out, 1);
      break;
  }
}

}  // namespace

bool D3D9IsDecodableBlockFormat(D3DFORMAT format) { return FindLayout(format) != nullptr; }

bool D3D9DecodeBlocks(D3DFORMAT format, const uint8_t* blocks, uint32_t pitch, uint32_t width, uint32_t height,
                      uint8_t* rgba) {
  const BlockLayout* layout = FindLayout(format);
  const uint32_t across = (width + 3) / 4, down = (height + 3) / 4;
  if (!layout || static_cast<uint64_t>(pitch) < static_cast<uint64_t>(across) * layout->bytes) return false;
  BlockTexels texels;
  for (uint32_t by = 0; by < down; ++by) {
    for (uint32_t bx = 0; bx < across; ++bx) {
      DecodeBlock(*layout, blocks + static_cast<size_t>(by) * pitch + static_cast<size_t>(bx) * layout->bytes, texels);
      for (uint32_t j = 0; j < 4 && by * 4 + j < height; ++j)
        for (uint32_t i = 0; i < 4 && bx * 4 + i < width; ++i) {
          uint8_t* to = rgba + (static_cast<size_t>(by * 4 + j) * width + bx * 4 + i) * 4;
          for (int k = 0; k < 4; ++k) to[k] = texels[j * 4 + i][k];
        }
    }
  }
  return true;
}
