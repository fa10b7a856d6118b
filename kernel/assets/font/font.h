#pragma once
// The asset of a bitmap font ("font"): a FontBuffer read from derived data,
// whose glyph page and alpha page sit beside the font file (B.bmp and
// B_a.bmp for a font B.font).
//
// Derived body (no derived header): one byte, 1 when a font buffer
// follows in its own stream form (FontBuffer::Write with the device's
// texture form), 0 without one.
#include <cstdint>

#include "kernel/assets/asset.h"

class FontBuffer;

// Memory category of the font buffer.
const int kFontAssetMemoryCategory = 25;

class Font : public Asset {
public:
  explicit Font(AssetType* type);
  ~Font() override;

  // --- Asset.
  int32_t GetObjectMemorySize() const override;
  int32_t GetDataMemorySize() const override { return 0; }
  int32_t GetGfxMemorySize() const override;
  int GetFileCount() const override { return Asset::GetFileCount() + 2; }
  // After the Asset's paths: directory + base name + ".bmp", then + "_a.bmp".
  void GetFilePath(Str& out, int index) const override;
  bool LoadSource(StreamBuffer& source) override;
  void SaveInfoFile(const char* path) override;
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) override;
  // A byte other than 0 or 1, or a font buffer that does not read, fails
  // (no font buffer kept).
  bool ReadDerived(StreamBuffer& stream) override;

  FontBuffer* GetFontBuffer() const { return m_fontBuffer; }
  // Takes the buffer (the old one is deleted).
  void SetFontBuffer(FontBuffer* buffer);
  // The font buffer's alpha reference; 0 without a font buffer.
  int32_t GetTextAlphaReference() const;
  // Kept in the Font and given to its font buffer when it has one.
  void SetTextAlphaReference(int32_t value);

  static AssetType* s_type;
  static Asset* Create(void* memory, AssetType* type);
  // Crc32 of "3" and the font stream's format version.
  static int32_t GetVersion();
  // Type "font": the property "textAlphaReference", sources "font" and
  // "ttf", derived data for Editor, PC, X360 and PS3.
  static AssetType* Register();
  static void Unregister();

private:
  int32_t m_textAlphaReference;
  FontBuffer* m_fontBuffer;
};

Font* CastToFont(Entity* entity);
