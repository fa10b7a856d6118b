#pragma once
// A recording stand-in for the texture subsystem's stored form of a font
// texture: it writes a texture as its width and height, reads that back into
// an empty texture of that size, and records the textures it wrote and made.
// Header-only: it needs the adapter library the test links.
#include <utility>
#include <vector>

#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"

class FakeFontTextures : public FontTextureIO {
public:
  TextureBuffer* ReadTexture(StreamBuffer* stream) override {
    const int w = stream->ReadInt32(), h = stream->ReadInt32();
    if (stream->HasError() || w <= 0 || h <= 0) return nullptr;
    made.push_back(std::make_pair(w, h));
    return new TextureBuffer_Dx9(ALLOCATOR_DEFAULT, w, h, GFX_TEXFMT_ARGB8, TEXKIND_STATIC, TEXDIM_2D);
  }
  bool WriteTexture(TextureBuffer* texture, NativeStreamWriter* writer) override {
    written.push_back(texture);
    const int w = texture ? texture->GetWidth() : sizeWhenUnknown.first;
    const int h = texture ? texture->GetHeight() : sizeWhenUnknown.second;
    return writer->WriteInt32(w) && writer->WriteInt32(h);
  }

  // What a font without texture writes.
  std::pair<int, int> sizeWhenUnknown{0, 0};
  std::vector<TextureBuffer*> written;
  std::vector<std::pair<int, int>> made;
};
