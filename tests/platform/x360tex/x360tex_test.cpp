/*
 * Checks a console texture's memory layout and byte order through direct calls to the texture
 * functions. The first test fills the levels of a cube, tiles them into a block sized by the
 * header call, and keeps a map of which level claimed which byte, so that an overlap or a gap
 * shows. The second carries one solid colour through byte swapping and block compression, and
 * reads the compressed endpoint before and after swapping it back.
 */
#include "platform/x360tex/x360tex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(X360TexTest, CubeLevelsTileIntoTheHeaderSizesWithoutOverlap) {
  for (uint32_t format : {1u, 5u, 7u, 14u}) {
    X360Texture* cube = WrappedCreateCubeTexture(16, 0, format);
    ASSERT_NE(nullptr, cube);
    const uint32_t levels = WrappedGetLevelCount(cube, true);
    EXPECT_EQ(5u, levels);
    uint32_t base, mip;
    WrappedXGSetCubeTextureHeaderEx(16, false, format, &base, &mip);
    std::vector<uint8_t> block(base + mip, 0);
    // -1 marks a byte that no level has claimed yet.
    std::vector<int> owner(block.size(), -1);
    for (uint32_t face = 0; face < 6; ++face)
      for (uint32_t level = 0; level < levels; ++level) {
        void* bits;
        int32_t pitch;
        ASSERT_TRUE(WrappedLockCubeRect(cube, face, level, &bits, &pitch));
        X360LevelDesc desc;
        ASSERT_TRUE(WrappedGetLevelDesc(cube, level, &desc));
        const uint32_t size = X360LevelSize(desc.width, desc.height, format);
        memset(bits, static_cast<int>(1 + face * 8 + level), size);
        const uint32_t offset = WrappedXGGetMipLevelOffset(cube, face, level);
        ASSERT_TRUE(WrappedXGTileTextureLevel(base, mip, level, desc.width, desc.height, format,
                                              block.data() + (level == 0 ? 0 : base), offset, bits, pitch));
        WrappedUnlockCubeRect(cube, face, level);
        // Offsets of levels above 0 count from the start of the mip part, so base is added to find
        // their place in the whole block.
        const uint32_t start = (level == 0 ? 0 : base) + offset;
        for (uint32_t at = start; at < start + size; ++at) {
          EXPECT_EQ(-1, owner[at]) << "format " << format << " face " << face << " level " << level;
          owner[at] = static_cast<int>(face * 8 + level);
        }
      }
    // A byte still unclaimed here means the header sizes are larger than what the levels fill.
    for (size_t at = 0; at < owner.size(); ++at) ASSERT_NE(-1, owner[at]) << "format " << format << " byte " << at;
    // The offset equals the size of the mip part, so even the first byte would land past its end.
    EXPECT_FALSE(WrappedXGTileTextureLevel(base, mip, 1, 16, 16, format, block.data() + base, mip, block.data(), 64))
        << "a level past the mip part is refused";
    WrappedReleaseTexture(cube, true);
  }
}

TEST(X360TexTest, SwapsAndCompressesInTheSourcesByteOrder) {
  X360Texture* texture = WrappedCreateTexture(8, 4, 1, 1);
  void* bits;
  int32_t pitch;
  ASSERT_TRUE(WrappedLockRect(texture, 0, &bits, &pitch));
  EXPECT_EQ(32, pitch);
  for (int p = 0; p < 32; ++p) static_cast<uint32_t*>(bits)[p] = 0xFF0000FFu;  // opaque blue
  WrappedSwapEndianess(texture, 1, 1);
  EXPECT_EQ(0xFF0000FFu, __builtin_bswap32(static_cast<uint32_t*>(bits)[5]));
  X360Texture* dxt1 = WrappedCompressSurface(texture, 5, false);
  ASSERT_NE(nullptr, dxt1);
  void* blocks;
  ASSERT_TRUE(WrappedLockRect(dxt1, 0, &blocks, &pitch));
  // Two 4-pixel blocks of 8 bytes span the 8-pixel width.
  EXPECT_EQ(16, pitch);
  uint16_t endpoint;
  memcpy(&endpoint, blocks, 2);
  EXPECT_EQ(0x001F, __builtin_bswap16(endpoint)) << "pure blue, big endian";
  WrappedSwapEndianess(dxt1, 1, 1);
  memcpy(&endpoint, blocks, 2);
  EXPECT_EQ(0x001F, endpoint);
  EXPECT_EQ(nullptr, WrappedCompressSurface(texture, 9, false)) << "no such console format";
  WrappedReleaseTexture(dxt1, false);
  WrappedReleaseTexture(texture, false);
  uint32_t base, mip;
  WrappedXGSetTextureHeaderEx(64, 32, true, 7, &base, &mip);
  // 16 x 8 blocks of 16 bytes make 2048.
  EXPECT_EQ(64u / 4 * 32 / 4 * 16, base);
  EXPECT_EQ(0u, mip);
}

}  // namespace
