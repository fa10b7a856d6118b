// The default resources the device makes at creation: five compressed
// 64 x 64 textures and the placeholder mesh.
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/mutabletexturebuffer.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/meshgeometry.h"

#include <cmath>

namespace {

// Default images are painted pixel by pixel through a function pointer, given mip levels and
// turned into textures, while a small fallback texture is written straight into its locked level.
// Gfx keeps the results in members, which ForgetTexture clears again. The placeholder mesh is
// computed side by side from sines and cosines.
const int kDefaultTextureSize = 64;

typedef void (*PixelFunction)(int x, int y, uint8_t argb[4]);

void GridPixel(int x, int y, uint8_t argb[4]) {
  // White lines one pixel wide on black, at columns and rows 0, 16, 32 and 48.
  const uint8_t v = (x % 16 == 0 || y % 16 == 0) ? 255 : 0;
  argb[0] = 255, argb[1] = argb[2] = argb[3] = v;
}
void CheckerPixel(int x, int y, uint8_t argb[4]) {
  // One 8 x 8 quarter of each 16 x 16 cell is yellow and the rest magenta: (8, 8) is yellow, (8,
  // 0) magenta.
  const bool yellow = x % 16 >= 8 && y % 16 >= 8;
  argb[0] = 255, argb[1] = 255, argb[2] = yellow ? 255 : 0, argb[3] = yellow ? 0 : 255;
}
// In the usual mapping 128 stands for about 0 (128 / 255 * 2 - 1 is 0.004), so x and y vanish
// whichever channels carry them.
void FlatNormalPixel(int, int, uint8_t argb[4]) { argb[0] = argb[1] = argb[2] = argb[3] = 128; }
void WhitePixel(int, int, uint8_t argb[4]) { argb[0] = argb[1] = argb[2] = argb[3] = 255; }
void BlackPixel(int, int, uint8_t argb[4]) { argb[0] = 255, argb[1] = argb[2] = argb[3] = 0; }

TextureBuffer* MakeDefaultTexture(Gfx& gfx, PixelFunction pixel, int slotKind) {
  Image* image = new Image(kDefaultTextureSize, kDefaultTextureSize, 32);
  for (int y = 0; y < kDefaultTextureSize; ++y)
    for (int x = 0; x < kDefaultTextureSize; ++x) {
      uint8_t argb[4];
      pixel(x, y, argb);
      image->SetPixel(x, y, argb[0], argb[1], argb[2], argb[3]);
    }
  MutableTextureBuffer buffer(image);
  // Must come before the texture is created, which takes its levels from this buffer.
  buffer.CalculateMipMaps(0);
  const TextureDescriptor descriptor = {slotKind, true, 0, TEXDIM_2D};
  return gfx.CreateTextureFromImage(0, buffer, descriptor);
}

// Four by four texels, every one the bytes 255, 0, 0, 0 in memory order.
TextureBuffer* MakeFallbackTexture(Gfx& gfx) {
  TextureBuffer* texture = gfx.CreateTexture(0, 4, 4, GFX_TEXFMT_ARGB8, TEXKIND_STATIC_ONE_LEVEL, TEXDIM_2D);
  if (!texture) return nullptr;
  texture->RecreateDeviceTexture();
  if (!texture->LockLevels(1)) return texture;
  for (int y = 0; y < 4; ++y) {
    // Rows are stepped by the pitch, as the device may pad them beyond the 16 bytes of four
    // texels.
    uint8_t* row = texture->GetLevelData(0) + y * texture->GetLevelPitch(0);
    for (int x = 0; x < 4; ++x) {
      row[4 * x] = 255;
      row[4 * x + 1] = row[4 * x + 2] = row[4 * x + 3] = 0;
    }
  }
  texture->UnlockLevels();
  return texture;
}

}  // namespace

void Gfx::CreateDefaultTextures() {
  m_defaultTextures[0] = MakeDefaultTexture(*this, GridPixel, 1);
  m_defaultTextures[1] = MakeDefaultTexture(*this, CheckerPixel, 1);
  m_flatNormalTexture = MakeDefaultTexture(*this, FlatNormalPixel, 2);
  m_whiteTexture = MakeDefaultTexture(*this, WhitePixel, 1);
  m_blackTexture = MakeDefaultTexture(*this, BlackPixel, 1);
  m_fallbackTexture = MakeFallbackTexture(*this);
}

// Drops each member that points at the texture, so that no default is left dangling once it is
// gone. The texture itself is not deleted here.
void Gfx::ForgetTexture(const TextureBuffer* texture) {
  ForgetResource(texture);
  for (TextureBuffer*& slot : m_defaultTextures)
    if (slot == texture) slot = nullptr;
  if (m_flatNormalTexture == texture) m_flatNormalTexture = nullptr;
  if (m_whiteTexture == texture) m_whiteTexture = nullptr;
  if (m_blackTexture == texture) m_blackTexture = nullptr;
  if (m_fallbackTexture == texture) m_fallbackTexture = nullptr;
}

// The stand-in for a missing model: a twelve-sided cylinder of radius 0.2
// from y = -5 to y = 5 with capped ends, 98 vertices and 144 indices.
void Gfx::CreatePlaceholderMesh() {
  MeshGeometry geometry(MeshGeometry::kTriangleList, false, false, false, false, false);
  const Vector4 up(0, 1, 0, 0), down(0, -1, 0, 0);
  // Vertices 0 and 1 are the cap centres, shared by all twelve sides.
  geometry.SetVertex(0, Vector4(0, 5, 0, 0), up, 0.5f, 0.5f);
  geometry.SetVertex(1, Vector4(0, -5, 0, 0), down, 0.5f, 0.5f);
  int index = 0;
  for (int k = 0; k < 12; ++k) {
    // The factor is pi / 6, so side k spans the angles from 30k to 30(k + 1) degrees.
    const float angles[2] = {static_cast<float>(k) * 0.5235988f, static_cast<float>(k + 1) * 0.5235988f};
    // Each side has eight vertices of its own after the two centres; the last one, k = 11, uses 90
    // to 97. Sharing none lets caps and wall keep separate normals and lets u end at 1 on the seam
    // instead of jumping back to 0.
    const int v = 2 + 8 * k;
    for (int i = 0; i < 2; ++i) {
      const float s = std::sin(angles[i]), c = std::cos(angles[i]);
      const float u = static_cast<float>(k + i) * 0.083333336f;
      geometry.SetVertex(v + i, Vector4(0.2f * s, 5, 0.2f * c, 0), up, s + 0.5f, c + 0.5f);
      geometry.SetVertex(v + 2 + i, Vector4(0.2f * s, -5, 0.2f * c, 0), down, s + 0.5f, c + 0.5f);
      geometry.SetVertex(v + 4 + i, Vector4(0.2f * s, 5, 0.2f * c, 0), Vector4(s, 0, c, 0), u, 0);
      geometry.SetVertex(v + 6 + i, Vector4(0.2f * s, -5, 0.2f * c, 0), Vector4(s, 0, c, 0), u, 1);
    }
    // One top triangle, one bottom triangle and two for the wall. All four wind the same way as
    // seen from outside, so reordering one would flip it under back-face culling.
    const int indices[12] = {0, v + 1, v, 1, v + 2, v + 3, v + 4, v + 7, v + 6, v + 4, v + 5, v + 7};
    for (int i : indices) geometry.SetIndex(index++, static_cast<uint16_t>(i));
  }
  // Lets the mesh be built again without leaking the previous one; deleting null does nothing.
  delete m_placeholderMesh;
  m_placeholderMesh = new MeshBuffer(0, geometry, 0);
}
