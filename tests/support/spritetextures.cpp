/*
 * Fills level 0 of a new static ARGB texture from a callback, between locking and unlocking its
 * levels.
 */
#include "tests/support/spritetextures.h"

#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/texturebuffer.h"

TextureBuffer* SpriteTextures::MakeColourMap(Gfx* gfx, int w, int h, uint32_t (*texel)(int x, int y)) {
  TextureBuffer* map = gfx->CreateTexture(ALLOCATOR_DEFAULT, w, h, GFX_TEXFMT_ARGB8, TEXKIND_STATIC, TEXDIM_2D);
  if (!map) return nullptr;
  map->RecreateDeviceTexture();
  if (!map->LockLevels(GFX_LOCK_DISCARD)) {
    // A texture that cannot be locked is deleted here, so the caller only ever owns a filled one.
    delete map;
    return nullptr;
  }
  uint32_t* texels = reinterpret_cast<uint32_t*>(map->GetLevelData(0));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) texels[w * y + x] = texel(x, y);
  map->UnlockLevels();
  return map;
}
