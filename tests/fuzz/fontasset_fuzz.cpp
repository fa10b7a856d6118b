// A font asset's derived body from outside bytes: the byte 0 loads no font
// buffer, the byte 1 a font buffer in the device's texture form; anything
// else, or a buffer that does not read, fails and keeps none. A body that
// reads writes back into one that reads again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "libs/adapter/fontbuffer.h"
#include "tests/fuzz/assetkindfuzzsupport.h"

namespace {

void WriteFontAssetSeeds(const char* folder) {
  AssetKindFuzzSet();
  Font* font = CastToFont(MakeAssetKindFuzzAsset(Font::s_type, "/fonts/seed.font"));
  const std::string empty = AssetKindFuzzBody(font);
  WriteAssetFuzzSeed(folder, "no_buffer", static_cast<uint8_t>(empty[0]), empty.substr(1));
  font->SetFontBuffer(new FontBuffer(FontBuffer::GetDefaultDesc()));
  const std::string baked = AssetKindFuzzBody(font);
  WriteAssetFuzzSeed(folder, "console_font", static_cast<uint8_t>(baked[0]), baked.substr(1));
  DeleteEntity(font);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteFontAssetSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  AssetKindFuzzSet();
  Font* font = CastToFont(MakeAssetKindFuzzAsset(Font::s_type, "/fonts/fuzz.font"));
  FuzzByteStream stream(data, size);
  const bool read = font->ReadDerived(stream);
  FUZZ_CHECK(read || font->GetFontBuffer() == nullptr);
  if (read && size > 0) {
    FUZZ_CHECK((data[0] == 1) == (font->GetFontBuffer() != nullptr));
    std::string again = AssetKindFuzzBody(font);
    Font* copy = CastToFont(MakeAssetKindFuzzAsset(Font::s_type, "/fonts/copy.font"));
    MemoryStreamBuffer copyStream(&again[0], static_cast<uint32_t>(again.size()), false);
    FUZZ_CHECK(copy->ReadDerived(copyStream));
    FUZZ_CHECK((copy->GetFontBuffer() != nullptr) == (font->GetFontBuffer() != nullptr));
    DeleteEntity(copy);
  }
  DeleteEntity(font);
  return 0;
}
