#pragma once
// A recording stand-in for the texture subsystem's stored form of a font
// texture: it writes a texture as its width and height, reads that back into
// a texture without device object, and records the textures it wrote and
// made. Header-only: it needs the adapter library the test links.
#include <utility>
#include <vector>

#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"

class FakeFontTextures : public FontTextureIO {
public:
  class Texture : public TextureBuffer {
  public:
    Texture(int w, int h) : width(w), height(h) {}
    IDirect3DBaseTexture9* GetDeviceTexture() const override { return nullptr; }
    IDirect3DSurface9* GetTopLevelSurface() const override { return nullptr; }
    bool IsRenderTargetKind() const override { return false; }
    void ReleaseDeviceTexture() override {}
    void RestoreDeviceTexture() override {}
    int width, height;
  };

  TextureBuffer* ReadTexture(StreamBuffer* stream) override {
    const int w = stream->ReadInt32(), h = stream->ReadInt32();
    if (stream->HasError() || w <= 0 || h <= 0) return nullptr;
    made.push_back(std::make_pair(w, h));
    return new Texture(w, h);
  }
  bool WriteTexture(TextureBuffer* texture, NativeStreamWriter* writer) override {
    written.push_back(texture);
    int w = 0, h = 0;
    GetSize(texture, &w, &h);
    return writer->WriteInt32(w) && writer->WriteInt32(h);
  }
  void GetSize(TextureBuffer* texture, int* w, int* h) override {
    Texture* t = dynamic_cast<Texture*>(texture);
    *w = t ? t->width : sizeWhenUnknown.first;
    *h = t ? t->height : sizeWhenUnknown.second;
  }

  std::pair<int, int> sizeWhenUnknown{0, 0};
  std::vector<TextureBuffer*> written;
  std::vector<std::pair<int, int>> made;
};
