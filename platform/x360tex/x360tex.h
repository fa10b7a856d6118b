#pragma once
// Our stand-in for the console texture library the texture code calls when
// it writes derived data for the X360 kind. Formats are the engine's texture
// format numbers the console uses: 0 XRGB8, 1 ARGB8, 3 L8, 5 DXT1, 7 DXT5,
// 8 DXT3A (the 8-byte alpha half of a DXT3 block), 10 DXN (two-channel
// blocks, red then green), 14 L16.
//
// Our layout: a level is stored as rows of elements (pixels, or 4x4 blocks
// for the block formats) with no padding; the base part of a header holds
// level 0 of every face (face after face), the mip part levels 1 and up,
// face after face, each face's levels in order. "Tiling" a level copies its
// rows into that place. Swapping the byte order reverses every 16-bit unit of
// the block formats and of L16 and every 32-bit unit of the 32-bit formats.
#include <cstdint>

struct X360Texture;

struct X360LevelDesc {
  uint32_t width, height, format;
};

// Bytes per element and the element's edge in pixels; false for a format
// the library does not know.
bool X360GetFormatLayout(uint32_t format, uint32_t* bytesPerElement, uint32_t* blockEdge);
// Bytes of a level of w x h pixels.
uint32_t X360LevelSize(uint32_t width, uint32_t height, uint32_t format);

// levels 0: a full chain down to 1 x 1. Null for an unknown format or size 0.
X360Texture* WrappedCreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format);
X360Texture* WrappedCreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t format);
bool WrappedLockRect(X360Texture* texture, uint32_t level, void** bits, int32_t* pitch);
void WrappedUnlockRect(X360Texture* texture, uint32_t level);
bool WrappedLockCubeRect(X360Texture* texture, uint32_t face, uint32_t level, void** bits, int32_t* pitch);
void WrappedUnlockCubeRect(X360Texture* texture, uint32_t face, uint32_t level);
uint32_t WrappedGetLevelCount(X360Texture* texture, bool isCube);
bool WrappedGetLevelDesc(X360Texture* texture, uint32_t level, X360LevelDesc* desc);
// Swaps the byte order of the first levels of the first faces; a second call
// swaps back.
void WrappedSwapEndianess(X360Texture* texture, uint32_t faces, uint32_t levels);
// A new texture of the format from a 32-bit (A8R8G8B8 words) or L16 one,
// levels and faces alike, in the source's byte order. Null for a pair it
// cannot convert.
X360Texture* WrappedCompressSurface(X360Texture* texture, uint32_t format, bool isCube);
void WrappedReleaseTexture(X360Texture* texture, bool isCube);
// Sizes of a texture's base part (level 0) and mip part (the other levels).
void WrappedXGSetTextureHeaderEx(uint32_t width, uint32_t height, bool singleLevel, uint32_t format, uint32_t* baseSize,
                                 uint32_t* mipSize);
void WrappedXGSetCubeTextureHeaderEx(uint32_t edge, bool singleLevel, uint32_t format, uint32_t* baseSize,
                                     uint32_t* mipSize);
// Where a face's level starts: in the base part for level 0, else in the mip part.
uint32_t WrappedXGGetMipLevelOffset(X360Texture* texture, uint32_t face, uint32_t level);
// Copies a locked level (rows pitch bytes apart) into its place at
// destination, which is where the caller put the level (the part it belongs
// to plus its offset); false when the level lies outside the header's sizes.
bool WrappedXGTileTextureLevel(uint32_t baseSize, uint32_t mipSize, uint32_t level, uint32_t width, uint32_t height,
                               uint32_t format, void* destination, uint32_t destinationOffset, const void* source,
                               int32_t pitch);
