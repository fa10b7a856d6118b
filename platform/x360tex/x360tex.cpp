/*
 * Keeps textures in ordinary memory, one byte vector per face and level, and does the size,
 * offset, conversion and byte-order work needed to lay them out for a console image. The usual
 * path is to create a texture, fill its levels through the lock calls, convert it into a new one,
 * swap its bytes and copy the levels to their offsets in a base or mip area. Sizes come from
 * X360GetFormatLayout, so creation, locking, offsets and copying agree. The swapped flag travels
 * with the texture and tells conversion which byte order it will find.
 */
#include "platform/x360tex/x360tex.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "texcompress/texconvert.h"

// Create gives this one face, or six for a cube, with at least one level each, so code may read
// faces[0] once the texture is known not to be null.
struct X360Texture {
  uint32_t width, height, format;
  bool cube;
  // True while the level bytes are in the reversed order; one flag stands for the whole texture.
  bool swapped = false;
  // faces x levels, each level's bytes.
  std::vector<std::vector<std::vector<uint8_t>>> faces;
};

namespace {

// A side never drops below 1: a 8 by 2 texture is 1 by 1 at level 3. The level must be under 32,
// the width of the shifted type.
uint32_t Extent(uint32_t size, uint32_t level) { return std::max(1u, size >> level); }

// Widths are rounded up to whole blocks: 5 pixels in format 5 are 2 blocks of 8 bytes, so 16. An
// unknown format leaves bytes at 0 and gives 0.
uint32_t RowBytes(uint32_t width, uint32_t format) {
  uint32_t bytes = 0, edge = 1;
  X360GetFormatLayout(format, &bytes, &edge);
  return (width + edge - 1) / edge * bytes;
}

// Halves both sides, rounding down, until both are 1. 8 by 4 goes through 4 by 2 and 2 by 1 to 1
// by 1, which is 4 levels.
uint32_t ChainLength(uint32_t width, uint32_t height) {
  uint32_t levels = 1;
  while (width > 1 || height > 1) {
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
    ++levels;
  }
  return levels;
}

// Returns null for an empty size or an unknown format. A level count of 0, or one beyond the full
// chain, means the full chain. Levels start zeroed, and the caller must release the texture.
X360Texture* Create(uint32_t width, uint32_t height, uint32_t levels, uint32_t format, bool cube) {
  uint32_t bytes, edge;
  if (width == 0 || height == 0 || !X360GetFormatLayout(format, &bytes, &edge)) return nullptr;
  const uint32_t chain = ChainLength(width, height);
  if (levels == 0 || levels > chain) levels = chain;
  X360Texture* texture = new X360Texture{width, height, format, cube, false, {}};
  texture->faces.resize(cube ? 6 : 1);
  for (auto& face : texture->faces)
    for (uint32_t level = 0; level < levels; ++level)
      face.emplace_back(X360LevelSize(Extent(width, level), Extent(height, level), format), 0);
  return texture;
}

// The bounds check the lock and description calls rely on: null for a missing texture, face or
// level.
std::vector<uint8_t>* Level(X360Texture* texture, uint32_t face, uint32_t level) {
  if (!texture || face >= texture->faces.size() || level >= texture->faces[face].size()) return nullptr;
  return &texture->faces[face][level];
}

// Reverses the bytes inside each unit: with unit 4, 1 2 3 4 becomes 4 3 2 1. Doing it twice
// restores the data, so the same call swaps and unswaps.
void Reverse(uint8_t* bytes, size_t size, size_t unit) {
  for (size_t at = 0; at + unit <= size; at += unit) std::reverse(bytes + at, bytes + at + unit);
}

// Formats 0 and 1 are swapped as 32-bit words. Format 3 has single bytes, so its unit of 1 changes
// nothing; the rest are swapped as 16-bit values.
size_t SwapUnit(uint32_t format) {
  return format == 0 || format == 1 ? 4 : (format == 3 ? 1 : 2);
}

// One level of 32-bit words (in memory order B, G, R, A) into the format.
bool Convert(const std::vector<uint8_t>& source, uint32_t sourceFormat, uint32_t w, uint32_t h, uint32_t format,
             std::vector<uint8_t>& out) {
  // A matching format is a plain copy, which is also the one way a block-compressed source gets
  // through.
  if (sourceFormat == format) {
    out = source;
    return true;
  }
  if (sourceFormat == 14 || (sourceFormat != 0 && sourceFormat != 1)) return false;
  if (format == 0 || format == 1) {
    out = source;
    return true;
  }
  // Takes the third byte of each word, which is red in this memory order. Create has already sized
  // out to one byte per pixel.
  if (format == 3) {
    for (size_t p = 0; p < out.size(); ++p) out[p] = source[4 * p + 2];
    return true;
  }
  int target;
  switch (format) {
    case 5: target = TEXFMT_DXT1; break;
    case 7: target = TEXFMT_DXT5; break;
    case 8: target = TEXFMT_DXT3; break;
    case 10: target = TEXFMT_BC5; break;
    default: return false;
  }
  // The compressor works on whole blocks: pad by repeating the last row and column.
  const uint32_t pw = (w + 3) & ~3u, ph = (h + 3) & ~3u;
  // A 5 by 3 level becomes 8 by 4 here, and the 2 by 2 and 1 by 1 levels at the end of a chain
  // become one full block.
  std::vector<uint8_t> padded(static_cast<size_t>(pw) * ph * 4);
  for (uint32_t y = 0; y < ph; ++y)
    for (uint32_t x = 0; x < pw; ++x)
      memcpy(&padded[(static_cast<size_t>(y) * pw + x) * 4], &source[(static_cast<size_t>(std::min(y, h - 1)) * w + std::min(x, w - 1)) * 4], 4);
  const size_t blocks = static_cast<size_t>(pw / 4) * (ph / 4);
  std::vector<uint8_t> encoded(blocks * (target == TEXFMT_DXT1 ? 8 : 16));
  TextureDesc from = {kTextureDescSize, pw, ph, pw * 4, TEXFMT_ARGB8, static_cast<uint32_t>(padded.size()), padded.data()};
  TextureDesc to = {kTextureDescSize, pw, ph, 0, target, static_cast<uint32_t>(encoded.size()), encoded.data()};
  if (ConvertTexture(&from, &to, nullptr, nullptr, 0, 0) != CONVERT_OK) return false;
  // A DXT3 block is 8 bytes of explicit alpha followed by 8 of colour, and format 8 keeps just the
  // alpha half. Block 1 goes from bytes 16 to 23 of encoded into bytes 8 to 15 of out.
  if (format == 8)
    for (size_t b = 0; b < blocks; ++b) memcpy(&out[8 * b], &encoded[16 * b], 8);
  else
    out = encoded;
  return true;
}

}  // namespace

// The outputs are left unset for an unknown format, so callers that do not test the result give
// them starting values.
bool X360GetFormatLayout(uint32_t format, uint32_t* bytesPerElement, uint32_t* blockEdge) {
  switch (format) {
    case 0:
    case 1: *bytesPerElement = 4, *blockEdge = 1; return true;
    case 3: *bytesPerElement = 1, *blockEdge = 1; return true;
    case 14: *bytesPerElement = 2, *blockEdge = 1; return true;
    case 5:
    case 8: *bytesPerElement = 8, *blockEdge = 4; return true;
    case 7:
    case 10: *bytesPerElement = 16, *blockEdge = 4; return true;
    default: return false;
  }
}

// Both sides are rounded up to blocks: 5 by 5 in format 7 is 2 rows of 32 bytes, 64 in all.
// Unknown formats give 0.
uint32_t X360LevelSize(uint32_t width, uint32_t height, uint32_t format) {
  uint32_t bytes = 0, edge = 1;
  if (!X360GetFormatLayout(format, &bytes, &edge)) return 0;
  return (height + edge - 1) / edge * RowBytes(width, format);
}

X360Texture* WrappedCreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format) {
  return Create(width, height, levels, format, false);
}

X360Texture* WrappedCreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t format) {
  return Create(edge, edge, levels, format, true);
}

// Hands out the texture's own storage, which stays in place until release. For block formats the
// pitch is the length of a row of blocks, not of pixels.
bool WrappedLockCubeRect(X360Texture* texture, uint32_t face, uint32_t level, void** bits, int32_t* pitch) {
  std::vector<uint8_t>* bytes = Level(texture, face, level);
  if (!bytes) return false;
  *bits = bytes->data();
  *pitch = static_cast<int32_t>(RowBytes(Extent(texture->width, level), texture->format));
  return true;
}

// Nothing to do, since writes through a lock went straight into the texture.
void WrappedUnlockCubeRect(X360Texture* texture, uint32_t face, uint32_t level) { (void)texture, (void)face, (void)level; }

bool WrappedLockRect(X360Texture* texture, uint32_t level, void** bits, int32_t* pitch) {
  return WrappedLockCubeRect(texture, 0, level, bits, pitch);
}

void WrappedUnlockRect(X360Texture* texture, uint32_t level) { WrappedUnlockCubeRect(texture, 0, level); }

uint32_t WrappedGetLevelCount(X360Texture* texture, bool isCube) {
  (void)isCube;
  return texture ? static_cast<uint32_t>(texture->faces[0].size()) : 0;
}

bool WrappedGetLevelDesc(X360Texture* texture, uint32_t level, X360LevelDesc* desc) {
  if (!Level(texture, 0, level) || !desc) return false;
  *desc = {Extent(texture->width, level), Extent(texture->height, level), texture->format};
  return true;
}

// Counts beyond the texture are cut to what it has. The flag flips for the whole texture, so pass
// counts that cover all faces and levels; otherwise it would not describe the levels left out.
void WrappedSwapEndianess(X360Texture* texture, uint32_t faces, uint32_t levels) {
  if (!texture) return;
  for (uint32_t face = 0; face < faces && face < texture->faces.size(); ++face)
    for (uint32_t level = 0; level < levels && level < texture->faces[face].size(); ++level) {
      std::vector<uint8_t>& bytes = texture->faces[face][level];
      Reverse(bytes.data(), bytes.size(), SwapUnit(texture->format));
    }
  texture->swapped = !texture->swapped;
}

// Builds a new texture with the same size and level count and leaves the source unchanged; the
// caller owns both. Null means the kind does not match isCube, the format is unknown or the
// conversion is not supported.
X360Texture* WrappedCompressSurface(X360Texture* texture, uint32_t format, bool isCube) {
  if (!texture || texture->cube != isCube) return nullptr;
  X360Texture* out = Create(texture->width, texture->height, static_cast<uint32_t>(texture->faces[0].size()), format, isCube);
  if (!out) return nullptr;
  for (size_t face = 0; face < texture->faces.size(); ++face)
    for (size_t level = 0; level < texture->faces[face].size(); ++level) {
      // Work in the machine's order; the result takes the source's order again.
      std::vector<uint8_t> source = texture->faces[face][level];
      if (texture->swapped) Reverse(source.data(), source.size(), SwapUnit(texture->format));
      std::vector<uint8_t>& target = out->faces[face][level];
      if (!Convert(source, texture->format, Extent(texture->width, static_cast<uint32_t>(level)),
                   Extent(texture->height, static_cast<uint32_t>(level)), format, target)) {
        delete out;
        return nullptr;
      }
      // The unit is that of the new format: a source swapped in 4-byte words becomes DXT data
      // swapped in 2-byte ones.
      if (texture->swapped) Reverse(target.data(), target.size(), SwapUnit(format));
    }
  out->swapped = texture->swapped;
  return out;
}

void WrappedReleaseTexture(X360Texture* texture, bool isCube) {
  (void)isCube;
  delete texture;
}

// The base holds level 0 and the mip area all smaller levels down to 1 by 1. For 8 by 8 in format
// 5 that is 32 bytes, and 8 + 8 + 8 = 24.
void WrappedXGSetTextureHeaderEx(uint32_t width, uint32_t height, bool singleLevel, uint32_t format, uint32_t* baseSize,
                                 uint32_t* mipSize) {
  *baseSize = X360LevelSize(width, height, format);
  *mipSize = 0;
  if (singleLevel) return;
  const uint32_t levels = ChainLength(width, height);
  for (uint32_t level = 1; level < levels; ++level) *mipSize += X360LevelSize(Extent(width, level), Extent(height, level), format);
}

void WrappedXGSetCubeTextureHeaderEx(uint32_t edge, bool singleLevel, uint32_t format, uint32_t* baseSize,
                                     uint32_t* mipSize) {
  WrappedXGSetTextureHeaderEx(edge, edge, singleLevel, format, baseSize, mipSize);
  *baseSize *= 6;
  *mipSize *= 6;
}

// Level 0 offsets count from the start of the base area, the others from the start of the mip
// area. There each face has its full chain before the next face begins. With 8 by 8 in format 5,
// face 1 level 2 is at 24 + 8 = 32.
uint32_t WrappedXGGetMipLevelOffset(X360Texture* texture, uint32_t face, uint32_t level) {
  if (!texture) return 0;
  if (level == 0) return face * X360LevelSize(texture->width, texture->height, texture->format);
  uint32_t perFace = 0;
  const uint32_t chain = ChainLength(texture->width, texture->height);
  for (uint32_t l = 1; l < chain; ++l)
    perFace += X360LevelSize(Extent(texture->width, l), Extent(texture->height, l), texture->format);
  uint32_t offset = face * perFace;
  for (uint32_t l = 1; l < level; ++l)
    offset += X360LevelSize(Extent(texture->width, l), Extent(texture->height, l), texture->format);
  return offset;
}

// Width and height are those of the level itself, not of the top level. Rows are copied in order,
// with no rearranging within them.
bool WrappedXGTileTextureLevel(uint32_t baseSize, uint32_t mipSize, uint32_t level, uint32_t width, uint32_t height,
                               uint32_t format, void* destination, uint32_t destinationOffset, const void* source,
                               int32_t pitch) {
  const uint32_t size = X360LevelSize(width, height, format);
  const uint32_t limit = level == 0 ? baseSize : mipSize;
  // Comparing with limit - destinationOffset, after the offset is known to be within limit, avoids
  // a sum that could wrap. With a limit of 24, 8 bytes fit at offset 16 but not at 17.
  if (size == 0 || destinationOffset > limit || size > limit - destinationOffset) return false;
  uint32_t bytes, edge;
  X360GetFormatLayout(format, &bytes, &edge);
  const uint32_t row = RowBytes(width, format), rows = (height + edge - 1) / edge;
  uint8_t* out = static_cast<uint8_t*>(destination) + destinationOffset;
  // Source rows are pitch bytes apart, while the destination is packed; a row is a row of blocks
  // for the block formats.
  for (uint32_t r = 0; r < rows; ++r)
    memcpy(out + static_cast<size_t>(r) * row, static_cast<const uint8_t*>(source) + static_cast<size_t>(r) * pitch, row);
  return true;
}
