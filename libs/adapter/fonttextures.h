#pragma once
// The font stream's texture in the texture subsystem's own stored form:
// written as a texture's derived data for the writer's platform kind (the
// header, then the levels on the PC), read back into a texture of the
// current graphics device with its levels filled.
#include "libs/adapter/fontbuffer.h"

class DeviceFontTextures : public FontTextureIO {
public:
  // Null without a graphics device, for a header the device refuses or that
  // announces a console block, or when the levels it announces are not all
  // in the stream.
  TextureBuffer* ReadTexture(StreamBuffer* stream) override;
  bool WriteTexture(TextureBuffer* texture, NativeStreamWriter* writer) override;
};
