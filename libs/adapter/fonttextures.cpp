#include "libs/adapter/fonttextures.h"

#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/memory/memorymanager.h"

TextureBuffer* DeviceFontTextures::ReadTexture(StreamBuffer* stream) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !stream) return nullptr;
  TextureBuffer* texture = gfx->ReadTexture(ALLOCATOR_DEFAULT, stream);
  if (!texture) return nullptr;
  // The device's form holds levels only: a console block would be left in
  // the stream, in front of the font's own fields.
  if (texture->GetConsoleDataSize() != 0) {
    delete texture;
    return nullptr;
  }
  TextureGfxDataRecord* record = texture->BeginGfxData();
  texture->ReadGfxData(stream, record);
  texture->EndGfxData(record, nullptr);
  if (stream->HasError()) {
    delete texture;
    return nullptr;
  }
  return texture;
}

bool DeviceFontTextures::WriteTexture(TextureBuffer* texture, NativeStreamWriter* writer) {
  if (!texture || !writer) return false;
  return texture->WriteDerived(*writer, writer->GetPlatformKind(), 0, "", false);
}
