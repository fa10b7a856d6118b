#pragma once
// The texture, font and clip fuzz targets: the asset fuzz setting, a
// graphics device that only records off (textures get their device
// objects), and the "Texture", "font" and "animation" types.
#include <string>

#include "kernel/assets/animation/animation.h"
#include "kernel/assets/font/font.h"
#include "kernel/assets/texture/texture.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/memorystreambuffer.h"
#include "tests/fuzz/assetfuzzsupport.h"

inline void AssetKindFuzzSet() {
  static const bool ready = [] {
    AssetFuzzSet();
    D3D9Recorder::Get().SetEnabled(false);
    CreateGfx(64, 36, 64, 36, 0);
    Texture::Register();
    Font::Register();
    Animation::Register();
    return true;
  }();
  (void)ready;
}

inline Asset* MakeAssetKindFuzzAsset(AssetType* type, const char* path) {
  Asset* asset = CastToAsset(type->CreateInstance(0));
  FUZZ_CHECK(asset != nullptr);
  asset->SetName(path);
  return asset;
}

// An asset's derived body and, when it has one, its stream data.
inline std::string AssetKindFuzzBody(Asset* asset, std::string* streamData = nullptr) {
  MemoryStreamBuffer body, stream;
  NativeStreamWriter writer(PLATFORM_PC, &body);
  NativeStreamWriter streamWriter(PLATFORM_PC, &stream);
  asset->WriteDerived(writer, streamData ? &streamWriter : nullptr);
  if (streamData) streamData->assign(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
  return std::string(reinterpret_cast<const char*>(body.GetData()), body.GetSize());
}
