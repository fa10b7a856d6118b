#pragma once
// The bitmap font of the graphics layer: one texture holding every glyph in
// cells, a table of glyph metrics, and the text services on it: measuring,
// word wrapping, aligned and rotated screen text, text placed in 3D.
//
// Texts are 16-bit wide strings. Inside a text "#" and up to eight hex
// digits (0-9, A-F) set the colour RRGGBBAA (fewer digits are shifted to the
// top and the alpha becomes FF); "##" is one "#". Main thread only.
#include <cstdint>

#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class NativeStreamWriter;
class StreamBuffer;
class TextureBuffer;

struct FontGlyph {
  uint32_t code;
  float xOffset;
  float yOffset;
  float advance;
  float u;
  float v;
  float uWidth;
  uint8_t flags;  // nonzero: a picture glyph that keeps its own colours
};

// A font as the program stores it: 4-bit pixels, eight per word, the first
// pixel in the highest nibble, rows of the baked texture's width.
struct BakedFontDesc {
  int glyphCount;
  int cellSize;
  const FontGlyph* glyphs;
  const uint32_t* pixels;
};

// How the font stream stores its texture: the texture subsystem's own form.
class FontTextureIO {
public:
  virtual ~FontTextureIO() {}
  // Null when the stream holds no texture it can make.
  virtual TextureBuffer* ReadTexture(StreamBuffer* stream) = 0;
  virtual bool WriteTexture(TextureBuffer* texture, NativeStreamWriter* writer) = 0;
};

// The checksum of the font stream's layout, mixed into the font asset's
// version.
uint32_t FontFormatVersion();

// Wrapped lines: each line zero-terminated, one after another; any length.
class FontLines {
public:
  FontLines() : m_text(25, 0), m_starts(25, 0) {}
  int Count() const { return m_starts.Count(); }
  const uint16_t* Line(int i) const { return m_text.Data() + m_starts[i]; }
  int Length(int i) const;
  void Add(const uint16_t* chars, int count);
  void RemoveFirst();

private:
  vec<uint16_t> m_text;
  vec<int> m_starts;
};

class FontBuffer {
public:
  enum { FLAG_FIXED_WIDTH = 1 << 2 };
  enum Alignment { ALIGN_LEFT = 0, ALIGN_RIGHT = 1, ALIGN_CENTRE = 2, ALIGN_JUSTIFY = 3 };
  static const uint16_t kMissingGlyph = '@';

  FontBuffer();
  explicit FontBuffer(const BakedFontDesc& desc);
  ~FontBuffer();
  FontBuffer(const FontBuffer&) = delete;
  FontBuffer& operator=(const FontBuffer&) = delete;

  // The built-in console font, baked at the first call and kept.
  static FontBuffer* GetDefault();
  static void ReleaseDefault();
  // The built-in font's description (glyph records filled at the first call).
  static const BakedFontDesc& GetDefaultDesc();

  bool Bake(const BakedFontDesc& desc);
  bool Read(FontTextureIO* textures, StreamBuffer* stream);
  bool Write(FontTextureIO* textures, NativeStreamWriter* writer) const;
  void BuildGlyphMap();

  float GetLineHeight() const { return static_cast<float>(m_lineHeight) * m_scaleY; }
  float GetCharWidth(uint16_t code) const;
  float GetCharWidth(char code) const;
  float GetLineWidth(const uint16_t* text) const;
  float GetTextWidth(const char* text) const;
  void SetAlignment(int alignment, int word) {
    m_alignment = alignment;
    m_layoutWord = word;
  }
  void SetScale(float x, float y) {
    m_scaleX = x;
    m_scaleY = y;
  }
  float GetScaleX() const { return m_scaleX; }
  float GetScaleY() const { return m_scaleY; }
  void SetSpacing(float character, float line) {
    m_charSpacing = character;
    m_lineSpacing = line;
  }
  void SetFixedWidth(bool on) { m_flags = on ? (m_flags | FLAG_FIXED_WIDTH) : (m_flags & ~FLAG_FIXED_WIDTH); }

  // Screen text: one line at (x, y), the top left of its first cell.
  void DrawText(const char* text, float r, float g, float b, float a, const float* position);
  void DrawLine(const uint16_t* text, const float* colour, const float* position);
  void DrawLine3D(const uint16_t* text, const float* colour, const float* position, const Matrix44& world);

  // Width of the widest wrapped line, height of the lines, 0.
  Vector MeasureText(const uint16_t* text, float maxWidth) const;
  Vector MeasureText(const char* text, float maxWidth) const;
  void DrawTextBox(const uint16_t* text, const float* colour, float maxWidth, const float* position, float angle);
  void DrawTextBox(const char* text, const float* colour, float maxWidth, const float* position, float angle);
  void DrawTextBox3D(const uint16_t* text, const float* colour, float maxWidth, const Matrix44& world);
  void DrawTextBox3D(const char* text, const float* colour, float maxWidth, const Matrix44& world);

  // Words are never split; separators are space, "-", "_", line feed, tab
  // and carriage return; "_" shows as "-" where a line breaks after it.
  void WrapText(float maxWidth, const uint16_t* text, FontLines* lines) const;

  // Reads the next character, passing colour codes (each one read sets
  // colour and *colourRead); 0 at the end of the text.
  static uint16_t NextChar(const uint16_t** text, float* colour, bool* colourRead);
  static int CountChars(const uint16_t* text);

  const FontGlyph* FindGlyph(uint16_t code) const;
  const FontGlyph* GetGlyphOrMissing(uint16_t code) const;
  float GetAdvance(const FontGlyph& glyph) const;
  TextureBuffer* GetTexture() const { return m_texture; }
  int GetTextureWidth() const { return m_textureWidth; }
  int GetTextureHeight() const { return m_textureHeight; }
  float GetFixedAdvance() const { return m_fixedAdvance; }
  float GetCellHeight() const { return m_cellHeight; }
  int GetFlags() const { return m_flags; }
  int GetAlphaRef() const { return m_alphaRef; }
  void SetAlphaRef(int value) { m_alphaRef = value; }
  const vec<FontGlyph>& GetGlyphs() const { return m_glyphs; }
  const float* GetCurrentColour() const { return m_colour; }
  // The 32-bit image (A8R8G8B8 words, rows from the top) the last bake made.
  const vec<uint32_t>& GetBakedImage() const { return m_image; }

private:
  void Init();
  void SetLineState();
  void RotatePoint(float* point, const float* pivot) const;
  void ReleaseTexture();

  TextureBuffer* m_texture = nullptr;
  int m_flags;
  int m_alphaRef;
  float m_colour[4] = {1, 1, 1, 1};
  int m_lineHeight;
  float m_cellHeight;
  float m_fixedAdvance;
  float m_charSpacing, m_lineSpacing;
  float m_scaleX, m_scaleY;
  int m_alignment, m_layoutWord;
  float m_cos, m_sin;
  uint8_t m_rotated;
  Matrix44 m_world;
  vec<FontGlyph> m_glyphs;
  vec<int> m_glyphMap;  // glyph indices ordered by code
  int m_textureWidth = 0, m_textureHeight = 0;
  vec<uint32_t> m_image;
};
