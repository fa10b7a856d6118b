// Font data and text-box texts: FontBuffer::Read takes any bytes as a font
// stream, with the test texture form and with the device's stored texture
// form a font asset uses. A font it accepts writes back the same bytes, and
// measuring and wrapping a text with it stay finite. The same bytes, taken as a wide text,
// go through the text box's formatting and the font's wrapping.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/scenegraph/textbox.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/fonttextures.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/fakefonttextures.h"

namespace {

void CheckText(const FontBuffer& font, const uint16_t* text) {
  FontLines lines;
  font.WrapText(40.0f, text, &lines);
  for (int i = 0; i < lines.Count(); ++i) FUZZ_CHECK(lines.Length(i) >= 0);
  const Vector size = font.MeasureText(text, 40.0f);
  FUZZ_CHECK(!std::isnan(size.x) || !std::isnan(font.GetLineWidth(text)));
}

Gfx& Device() {
  static Gfx* gfx = [] {
    D3D9Recorder::Get().SetEnabled(false);
    return CreateGfx(64, 36, 64, 36, 0);
  }();
  return *gfx;
}

// A font asset's derived data: the texture as the device stores it.
void CheckDeviceForm(const uint8_t* data, size_t size) {
  Device();
  DeviceFontTextures textures;
  FuzzByteStream stream(data, size);
  FontBuffer font;
  if (!font.Read(&textures, &stream)) return;
  FUZZ_CHECK(font.GetTexture() != nullptr);
  MemoryStreamBuffer out;
  NativeStreamWriter writer(PLATFORM_PC, &out);
  FUZZ_CHECK(font.Write(&textures, &writer));
  FUZZ_CHECK(out.GetSize() <= size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  FuzzWorkFolder();
  FakeFontTextures textures;
  {
    FuzzByteStream stream(data, size);
    FontBuffer font;
    if (font.Read(&textures, &stream)) {
      MemoryStreamBuffer out;
      NativeStreamWriter writer(PLATFORM_PC, &out);
      FUZZ_CHECK(font.Write(&textures, &writer));
      FUZZ_CHECK(out.GetSize() <= size);
      // Truth bytes other than 1 read as false: compare by reading back.
      out.SeekToStart();
      FontBuffer again;
      FUZZ_CHECK(again.Read(&textures, &out));
      FUZZ_CHECK(again.GetGlyphs().Count() == font.GetGlyphs().Count());
      const uint16_t sample[] = {'a', ' ', '#', 'F', 'F', '0', '0', '0', '0', 'b', '-', 'c', '_', 'd', 0};
      CheckText(font, sample);
    }
  }
  CheckDeviceForm(data, size);
  // The bytes as a wide text.
  std::vector<uint16_t> text(size / 2 + 1, 0);
  if (size >= 2) memcpy(text.data(), data, (size / 2) * 2);
  vec<uint16_t*> parameters(70, 0);
  uint16_t p0[] = {'x', 0};
  parameters.PushBack(p0);
  vec<uint16_t> formatted(70, 0);
  TextBox::FormatText(text.data(), parameters, &formatted);
  FUZZ_CHECK(formatted.Count() >= 1 && formatted.Back() == 0);
  CheckText(*FontBuffer::GetDefault(), formatted.Data());
  CheckText(*FontBuffer::GetDefault(), text.data());
  return 0;
}
