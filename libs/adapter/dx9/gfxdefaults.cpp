// The default resources the device makes at creation: five compressed
// 64 x 64 textures.
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/mutabletexturebuffer.h"

namespace {

const int kDefaultTextureSize = 64;

typedef void (*PixelFunction)(int x, int y, uint8_t argb[4]);

void GridPixel(int x, int y, uint8_t argb[4]) {
  const uint8_t v = (x % 16 == 0 || y % 16 == 0) ? 255 : 0;
  argb[0] = 255, argb[1] = argb[2] = argb[3] = v;
}
void CheckerPixel(int x, int y, uint8_t argb[4]) {
  const bool yellow = x % 16 >= 8 && y % 16 >= 8;
  argb[0] = 255, argb[1] = 255, argb[2] = yellow ? 255 : 0, argb[3] = yellow ? 0 : 255;
}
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
  buffer.CalculateMipMaps(0);
  const TextureDescriptor descriptor = {slotKind, true, 0, TEXDIM_2D};
  return gfx.CreateTextureFromImage(0, buffer, descriptor);
}

}  // namespace

void Gfx::CreateDefaultTextures() {
  m_defaultTextures[0] = MakeDefaultTexture(*this, GridPixel, 1);
  m_defaultTextures[1] = MakeDefaultTexture(*this, CheckerPixel, 1);
  m_flatNormalTexture = MakeDefaultTexture(*this, FlatNormalPixel, 2);
  m_whiteTexture = MakeDefaultTexture(*this, WhitePixel, 1);
  m_blackTexture = MakeDefaultTexture(*this, BlackPixel, 1);
}

void Gfx::ForgetTexture(const TextureBuffer* texture) {
  ForgetResource(texture);
  for (TextureBuffer*& slot : m_defaultTextures)
    if (slot == texture) slot = nullptr;
  if (m_flatNormalTexture == texture) m_flatNormalTexture = nullptr;
  if (m_whiteTexture == texture) m_whiteTexture = nullptr;
  if (m_blackTexture == texture) m_blackTexture = nullptr;
}
