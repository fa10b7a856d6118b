/*
 * Loads a bitmap font from its derived body, owns the resulting font buffer and exposes its alpha
 * reference as a property. The derived body is one presence byte, followed by the buffer's own
 * stream when the byte is 1. Reading builds a new buffer through a temporary texture adapter and
 * hands it to the setter, which frees the old one. LoadSource accepts its input unread, so the
 * glyphs come from derived data.
 */
#include "kernel/assets/font/font.h"

#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/fonttextures.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/textutils.h"

AssetType* Font::s_type = nullptr;

namespace {

// The thunks receive an Entity pointer as void*, so the cast goes back through Entity before it
// goes down to Font.
Font* AsFont(void* object) { return static_cast<Font*>(static_cast<Entity*>(object)); }
uint32_t FontGetAlphaReferenceThunk(void* object) {
  return static_cast<uint32_t>(AsFont(object)->GetTextAlphaReference());
}
void FontSetAlphaReferenceThunk(void* object, uint32_t value) {
  AsFont(object)->SetTextAlphaReference(static_cast<int32_t>(value));
}

}  // namespace

Font::Font(AssetType* type) : Asset(type), m_textAlphaReference(0), m_fontBuffer(nullptr) {}

Font::~Font() { SetFontBuffer(nullptr); }

void Font::SetFontBuffer(FontBuffer* buffer) {
  // Setting the buffer already held must do nothing, or it would be destroyed and then kept.
  if (buffer == m_fontBuffer) return;
  if (m_fontBuffer) {
    // ReadDerived builds the buffer by placement new in tracked memory, so it is destroyed and
    // freed in two steps; a plain delete would not match.
    m_fontBuffer->~FontBuffer();
    FreeMem(m_fontBuffer);
  }
  m_fontBuffer = buffer;
}

int32_t Font::GetObjectMemorySize() const {
  return static_cast<int32_t>(sizeof(Font) + (m_fontBuffer ? sizeof(FontBuffer) : 0));
}

int32_t Font::GetGfxMemorySize() const {
  // A 512 x 256 page counts as 4 * 512 * 256 = 524288 bytes.
  if (!m_fontBuffer) return 0;
  // The glyph page: 32-bit texels.
  return 4 * m_fontBuffer->GetTextureWidth() * m_fontBuffer->GetTextureHeight();
}

void Font::GetFilePath(Str& out, int index) const {
  const int base = Asset::GetFileCount();
  if (index < base) {
    Asset::GetFilePath(out, index);
    return;
  }
  out = Str();
  // With a base count of 1, index 1 gives B.bmp, index 2 gives B_a.bmp and index 3 leaves the path
  // empty.
  if (index > base + 1) return;
  Str directory, name;
  SplitPath(GetFullFilePath().CStr(), &directory, &name, nullptr);
  out = directory;
  out += name;
  out += index == base ? ".bmp" : "_a.bmp";
}

bool Font::LoadSource(StreamBuffer&) { return true; }

void Font::SaveInfoFile(const char*) {}

void Font::WriteDerived(NativeStreamWriter& writer, NativeStreamWriter*) {
  writer.GetStream()->WriteUInt8(m_fontBuffer ? 1 : 0);
  if (!m_fontBuffer) return;
  DeviceFontTextures textures;
  if (!m_fontBuffer->Write(&textures, &writer))
    FormLogLine("[Font] %s: the font buffer was not written whole\n", GetAssetName());
}

bool Font::ReadDerived(StreamBuffer& stream) {
  const uint8_t present = stream.ReadUInt8();
  if (stream.HasError() || present > 1) {
    FormLogLine("[Font] %s: no font byte\n", GetAssetName());
    return false;
  }
  // The old buffer goes only once the presence byte is valid; a failure after this point leaves
  // the font with none.
  SetFontBuffer(nullptr);
  if (present == 0) return true;
  void* memory = TrackedAllocMayFail(kFontAssetMemoryCategory, __FILE__, __LINE__, GetAssetAllocatorId(),
                                     static_cast<int32_t>(sizeof(FontBuffer)));
  if (!memory) return false;
  FontBuffer* buffer = ::new (memory) FontBuffer();
  DeviceFontTextures textures;
  if (!buffer->Read(&textures, &stream)) {
    buffer->~FontBuffer();
    FreeMem(memory);
    FormLogLine("[Font] %s: the font buffer does not read\n", GetAssetName());
    return false;
  }
  SetFontBuffer(buffer);
  return true;
}

int32_t Font::GetTextAlphaReference() const { return m_fontBuffer ? m_fontBuffer->GetAlphaRef() : 0; }

void Font::SetTextAlphaReference(int32_t value) {
  m_textAlphaReference = value;
  if (m_fontBuffer) m_fontBuffer->SetAlphaRef(value);
}

int32_t Font::GetVersion() {
  Crc32 crc;
  // Changing either this literal or the stream's format number changes the version.
  crc.AddString("3");
  crc.AddString(fstr("%u", FontFormatVersion()).CStr());
  return static_cast<int32_t>(crc.GetValue());
}

Asset* Font::Create(void* memory, AssetType* type) { return ConstructAsset<Font>(memory, type); }

AssetType* Font::Register() {
  if (s_type) return s_type;
  AssetType* type = new AssetType("font", GetVersion(), RegisterAssetType(), false);
  s_type = type;
  type->SetAssetFactory(Font::Create);
  type->AddIntegerProperty("textAlphaReference", FontGetAlphaReferenceThunk, "Font::GetTextAlphaReferenceValue",
                           FontSetAlphaReferenceThunk, "Font::SetTextAlphaReferenceValue",
                           "control=slider|min=0.0|max=255.0|delta=1.0", "int");
  type->Finalize();
  type->AddSourceExtension("font");
  type->AddSourceExtension("ttf");
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_PS3; ++kind) type->SetHasDerived(true, kind);
  return type;
}

void Font::Unregister() {
  delete s_type;
  s_type = nullptr;
}

Font* CastToFont(Entity* entity) {
  return entity && Font::s_type && entity->GetType() && entity->GetType()->IsOfType(Font::s_type)
             ? static_cast<Font*>(entity)
             : nullptr;
}
