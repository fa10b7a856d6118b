/*
 * Holds a bitmap font as a glyph table and one texture, and measures, wraps and draws 16-bit text
 * with it. The glyphs come either from Bake, which unpacks a 4-bit image, or from Read, which
 * loads what Write stored; both rebuild the sorted index that glyph lookup searches. Measuring and
 * drawing step through text with NextChar, so colour codes mean the same in both and take no
 * width. The text box functions wrap first, then place each line and pass it to DrawLine or
 * DrawLine3D, sharing the current colour, rotation and character spacing through members.
 */
#include "libs/adapter/fontbuffer.h"

#include <cmath>
#include <cstring>

#include "libs/adapter/consolefont.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/mutabletexturebuffer.h"
#include "libs/adapter/surface.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/crc32.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/widechar.h"

namespace {

const int kFontCategory = 25;
const int kDefaultFontCategory = 101;

// Built by the first GetDefault and destroyed by ReleaseDefault, after which GetDefault builds it
// anew.
FontBuffer* g_defaultFont = nullptr;
FontGlyph g_consoleGlyphs[kConsoleFontGlyphCount];
// A null glyph pointer marks the description as not yet filled in.
BakedFontDesc g_consoleDesc = {0, 0, nullptr, nullptr};

bool IsSeparator(uint16_t c) { return c == ' ' || c == '-' || c == '_' || c == '\n' || c == '\t' || c == '\r'; }

// Only capital letters count as digits, so a lower-case letter ends a colour code and is text.
int HexDigit(uint16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The font texture: the image (A, R, G, B bytes per pixel) with its mip
// levels, made a texture of the graphics device; null without a device.
TextureBuffer* CreateFontTexture(const vec<uint32_t>& image, int width, int height) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return nullptr;
  Image* top = new Image(width, height, 32);
  if (!top->GetPixels()) {
    delete top;
    return nullptr;
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t argb = image[y * width + x];
      top->SetPixel(x, y, static_cast<uint8_t>(argb >> 24), static_cast<uint8_t>(argb >> 16),
                    static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb));
    }
  MutableTextureBuffer levels(top);
  levels.SetName("baked font");
  // The mip levels must exist before the texture is created, as it is made from the levels the
  // image then has.
  levels.CalculateMipMaps(0);
  const TextureDescriptor descriptor = {0, false, 0, TEXDIM_2D};
  return gfx->CreateTextureFromImage(ALLOCATOR_DEFAULT, levels, descriptor);
}

}  // namespace

uint32_t FontFormatVersion() {
  Crc32 crc;
  crc.AddString("6");
  crc.AddString("17");
  return crc.GetValue();
}

// ---- FontLines --------------------------------------------------------------

int FontLines::Length(int i) const {
  // The lines lie end to end in one array, each closed by a zero, and m_starts holds their
  // offsets. "ab" and "c" are stored as a, b, 0, c, 0 with starts 0 and 3, so the lengths are 3 -
  // 0 - 1 = 2 and 5 - 3 - 1 = 1.
  const int end = i + 1 < m_starts.Count() ? m_starts[i + 1] : m_text.Count();
  return end - m_starts[i] - 1;
}

void FontLines::Add(const uint16_t* chars, int count) {
  m_starts.PushBack(m_text.Count());
  for (int i = 0; i < count; ++i) m_text.PushBack(chars[i]);
  m_text.PushBack(0);
}

void FontLines::RemoveFirst() {
  if (m_starts.Count() == 0) return;
  // The count includes the closing zero, and is taken before erasing because Length reads both
  // arrays.
  const int removed = Length(0) + 1;
  m_text.Erase(0);
  for (int i = 1; i < removed; ++i) m_text.Erase(0);
  m_starts.Erase(0);
  // The remaining offsets must follow the text that moved down: with three elements removed, a
  // start of 3 becomes 0.
  for (int& start : m_starts) start -= removed;
}

// ---- construction -------------------------------------------------------------

void FontBuffer::Init() {
  m_flags = 0;
  m_alphaRef = 40;
  m_lineHeight = 0;
  m_cellHeight = 0;
  m_fixedAdvance = 0;
  m_charSpacing = m_lineSpacing = 0;
  // At scale zero all text measures as nothing. Read loads a scale from the stream, while Bake
  // leaves it alone, so the baking constructor sets it to 1 itself.
  m_scaleX = m_scaleY = 0;
  m_alignment = m_layoutWord = 0;
  m_cos = 1;
  m_sin = 0;
  m_rotated = 0;
  m_world.MakeIdentity();
}

FontBuffer::FontBuffer() : m_glyphs(kFontCategory, 0), m_glyphMap(kFontCategory, 0), m_image(kFontCategory, 0) {
  Init();
}

FontBuffer::FontBuffer(const BakedFontDesc& desc)
    : m_glyphs(kFontCategory, 0), m_glyphMap(kFontCategory, 0), m_image(kFontCategory, 0) {
  Init();
  m_scaleX = m_scaleY = 1;
  Bake(desc);
}

FontBuffer::~FontBuffer() { ReleaseTexture(); }

// The font owns its texture. The pointer is cleared so that a later release or the destructor does
// not delete it twice.
void FontBuffer::ReleaseTexture() {
  delete m_texture;
  m_texture = nullptr;
}

const BakedFontDesc& FontBuffer::GetDefaultDesc() {
  if (!g_consoleDesc.glyphs) {
    const int perRow = kConsoleFontWidth / kConsoleFontCellSize;
    for (int i = 0; i < kConsoleFontGlyphCount; ++i) {
      const ConsoleGlyphMetrics& m = kConsoleFontGlyphs[i];
      FontGlyph& g = g_consoleGlyphs[i];
      g.code = static_cast<uint32_t>(m.code);
      g.xOffset = m.xOffset;
      g.yOffset = m.yOffset;
      g.advance = m.advance;
      // Cells fill the image row by row, so with 16 cells to a row glyph 17 is in column 1 of row
      // 1. Bake works out its own image size from the glyph count and cell size; these coordinates
      // fit only while that size equals the console font's width and height.
      g.u = static_cast<float>(kConsoleFontCellSize * (i % perRow)) / kConsoleFontWidth;
      g.v = static_cast<float>(kConsoleFontCellSize * (i / perRow)) / kConsoleFontHeight;
      // One texel less than the cell, which leaves a gap to the neighbour on the right.
      g.uWidth = static_cast<float>(kConsoleFontCellSize - 1) / kConsoleFontWidth;
      g.flags = 0;
    }
    g_consoleDesc = {kConsoleFontGlyphCount, kConsoleFontCellSize, g_consoleGlyphs, kConsoleFontPixels};
  }
  return g_consoleDesc;
}

FontBuffer* FontBuffer::GetDefault() {
  if (!g_defaultFont) {
    // The object is constructed in tracked memory, which is why ReleaseDefault calls the
    // destructor by hand and then FreeMem instead of using delete.
    void* memory = TrackedNew(sizeof(FontBuffer), kDefaultFontCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
    if (!memory) return nullptr;
    g_defaultFont = new (memory) FontBuffer(GetDefaultDesc());
  }
  return g_defaultFont;
}

void FontBuffer::ReleaseDefault() {
  if (!g_defaultFont) return;
  g_defaultFont->~FontBuffer();
  FreeMem(g_defaultFont);
  g_defaultFont = nullptr;
}

bool FontBuffer::Bake(const BakedFontDesc& desc) {
  FormLogLine("Creating baked font...\n");
  const int s = desc.cellSize, n = desc.glyphCount;
  // Checked before any member changes, so a refused description leaves the font as it was.
  if (s <= 0 || n <= 0 || !desc.glyphs || !desc.pixels) return false;
  m_lineHeight = s;
  int width = 1;
  // The image is roughly square, with a power of two as its width. For 100 glyphs in cells of 16
  // the minimum is 10 * 16 = 160, so the width becomes 256; 16 cells fit a row, 7 rows need 112
  // texels, and half the width, 128, is enough for the height.
  const int minimum = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n)))) * s;
  while (width < minimum) width *= 2;
  const int perRow = width / s;
  const int rows = (n + perRow - 1) / perRow;
  const int height = (width / 2 >= s * rows) ? width / 2 : width;
  m_cellHeight = static_cast<float>(s - 1) / static_cast<float>(height);

  m_image.Resize(width * height);
  for (int i = 0; i < width * height; ++i) {
    // Eight pixels share one word, the first in its top four bits: pixel 9 is in word 1, shifted
    // down by 24. The description must therefore supply width * height / 8 words for the size
    // computed above.
    const uint32_t nibble = (desc.pixels[i / 8] >> (28 - 4 * (i % 8))) & 15;
    // White with sixteen alpha steps: nibble i is alpha i / 15.
    m_image[i] = ((nibble * 255 / 15) << 24) | 0x00FFFFFFu;
  }
  ReleaseTexture();
  // This is null without a graphics device. The sizes and glyphs are filled in all the same, so
  // text can still be measured.
  m_texture = CreateFontTexture(m_image, width, height);
  m_textureWidth = width;
  m_textureHeight = height;

  m_glyphs.Clear();
  float sum = 0;
  for (int i = 0; i < n; ++i) {
    m_glyphs.PushBack(desc.glyphs[i]);
    sum += desc.glyphs[i].advance;
  }
  // The fixed advance is the mean advance plus one: advances of 7 and 9 give 9.
  m_fixedAdvance = sum / static_cast<float>(n) + 1.0f;
  BuildGlyphMap();
  return true;
}

// The map holds indices into m_glyphs ordered by 16-bit code, found by binary search and inserted
// in place. Glyphs with codes 67, 65 and 66 give the map 1, 2, 0. It must be rebuilt whenever
// m_glyphs changes, or FindGlyph would follow stale indices.
void FontBuffer::BuildGlyphMap() {
  m_glyphMap.Clear();
  for (int i = 0; i < m_glyphs.Count(); ++i) {
    const uint16_t code = static_cast<uint16_t>(m_glyphs[i].code);
    int at = 0, end = m_glyphMap.Count();
    while (at < end) {
      const int mid = (at + end) / 2;
      if (static_cast<uint16_t>(m_glyphs[m_glyphMap[mid]].code) < code)
        at = mid + 1;
      else
        end = mid;
    }
    // A code given twice keeps its first glyph, as a map insert would.
    if (at < m_glyphMap.Count() && static_cast<uint16_t>(m_glyphs[m_glyphMap[at]].code) == code) continue;
    m_glyphMap.Insert(at, i);
  }
}

// ---- stream -----------------------------------------------------------------

bool FontBuffer::Read(FontTextureIO* textures, StreamBuffer* stream) {
  ReleaseTexture();
  // The texture precedes the font's own fields, and everything after it is read in exactly the
  // order Write uses. Without a texture the rest of the stream is left unread.
  m_texture = textures->ReadTexture(stream);
  if (!m_texture) return false;
  m_textureWidth = m_texture->GetWidth();
  m_textureHeight = m_texture->GetHeight();
  m_lineHeight = stream->ReadInt32();
  m_flags = stream->ReadInt32();
  m_alignment = stream->ReadInt32();
  m_layoutWord = stream->ReadInt32();
  m_charSpacing = stream->ReadFloat();
  m_lineSpacing = stream->ReadFloat();
  m_scaleX = stream->ReadFloat();
  m_scaleY = stream->ReadFloat();
  m_cellHeight = stream->ReadFloat();
  m_fixedAdvance = stream->ReadFloat();
  // Taken as unsigned, a negative count becomes a huge one and fails the limit below.
  const uint32_t count = static_cast<uint32_t>(stream->ReadInt32());
  // A glyph takes 27 bytes; a count the data cannot hold is refused before
  // anything is allocated.
  const int64_t left = stream->GetBytesLeft();
  // The 27 bytes are a two-byte code, six floats and a one-byte flag, so 100 glyphs need 2700
  // bytes. A negative number of bytes left skips the size check, leaving the error test in the
  // loop to stop a short stream.
  if (stream->HasError() || count > 0xFFFFu || (left >= 0 && static_cast<int64_t>(count) * 27 > left)) {
    m_glyphs.Clear();
    BuildGlyphMap();
    return false;
  }
  m_glyphs.Clear();
  for (uint32_t i = 0; i < count && !stream->HasError(); ++i) {
    FontGlyph g;
    g.code = stream->ReadUInt16();
    g.xOffset = stream->ReadFloat();
    g.yOffset = stream->ReadFloat();
    g.advance = stream->ReadFloat();
    g.u = stream->ReadFloat();
    g.v = stream->ReadFloat();
    g.uWidth = stream->ReadFloat();
    g.flags = stream->ReadBool() ? 1 : 0;
    m_glyphs.PushBack(g);
  }
  const bool ok = !stream->HasError();
  // A table cut short is dropped whole, and the map is then rebuilt empty to match.
  if (!ok) m_glyphs.Clear();
  BuildGlyphMap();
  return ok;
}

bool FontBuffer::Write(FontTextureIO* textures, NativeStreamWriter* writer) const {
  // Once a write fails, ok stays false and short-circuits every later one, so nothing more is
  // written even though the glyph loop runs to its end.
  bool ok = textures->WriteTexture(m_texture, writer);
  ok = ok && writer->WriteInt32(m_lineHeight) && writer->WriteInt32(m_flags) && writer->WriteInt32(m_alignment) &&
       writer->WriteInt32(m_layoutWord);
  ok = ok && writer->WriteFloat(m_charSpacing) && writer->WriteFloat(m_lineSpacing) && writer->WriteFloat(m_scaleX) &&
       writer->WriteFloat(m_scaleY);
  ok = ok && writer->WriteFloat(m_cellHeight) && writer->WriteFloat(m_fixedAdvance);
  ok = ok && writer->WriteUInt32(static_cast<uint32_t>(m_glyphs.Count()));
  for (const FontGlyph& g : m_glyphs) {
    ok = ok && writer->WriteUInt16(static_cast<uint16_t>(g.code)) && writer->WriteFloat(g.xOffset) &&
         writer->WriteFloat(g.yOffset) && writer->WriteFloat(g.advance) && writer->WriteFloat(g.u) &&
         writer->WriteFloat(g.v) && writer->WriteFloat(g.uWidth) && writer->GetStream()->WriteBool(g.flags != 0);
  }
  return ok;
}

// ---- measuring --------------------------------------------------------------

const FontGlyph* FontBuffer::FindGlyph(uint16_t code) const {
  int at = 0, end = m_glyphMap.Count();
  while (at < end) {
    const int mid = (at + end) / 2;
    const uint16_t c = static_cast<uint16_t>(m_glyphs[m_glyphMap[mid]].code);
    if (c == code) return &m_glyphs[m_glyphMap[mid]];
    if (c < code)
      at = mid + 1;
    else
      end = mid;
  }
  return nullptr;
}

// The result can still be null when the font lacks the replacement glyph as well, so callers have
// to check it.
const FontGlyph* FontBuffer::GetGlyphOrMissing(uint16_t code) const {
  const FontGlyph* g = FindGlyph(code);
  return g ? g : FindGlyph(kMissingGlyph);
}

float FontBuffer::GetAdvance(const FontGlyph& glyph) const {
  return (m_flags & FLAG_FIXED_WIDTH) ? m_fixedAdvance : glyph.advance;
}

float FontBuffer::GetCharWidth(uint16_t code) const {
  const FontGlyph* g = GetGlyphOrMissing(code);
  return g ? GetAdvance(*g) * m_scaleX : 0.0f;
}

float FontBuffer::GetCharWidth(char code) const { return GetCharWidth(CharToWideChar(code)); }

uint16_t FontBuffer::NextChar(const uint16_t** text, float* colour, bool* colourRead) {
  const uint16_t* p = *text;
  // A single # starts a colour of up to eight hex digits in the order red, green, blue, alpha,
  // while ## is a literal #. The loop takes several codes in a row, and the last one wins. Digits
  // are taken greedily, so capitals A to F right after a short code become part of it.
  while (*p == '#') {
    ++p;
    if (*p == '#') {
      *text = p + 1;
      return '#';
    }
    uint32_t value = 0;
    int digits = 0;
    for (int d; digits < 8 && (d = HexDigit(*p)) >= 0; ++digits, ++p) value = (value << 4) | static_cast<uint32_t>(d);
    // Fewer digits fill the top of the value; with none it is opaque black.
    if (digits < 8) value = (digits > 0 ? value << (4 * (8 - digits)) : 0u) | 0xFFu;
    // "#FF8" has three digits: 0xFF8 shifted up by 20 bits and filled with alpha 255 is
    // 0xFF8000FF, which gives 1, 0.502, 0 and 1.
    for (int i = 0; i < 4; ++i) colour[i] = static_cast<float>((value >> (24 - 8 * i)) & 0xFF) / 255.0f;
    // The flag is only ever set here, so the caller clears it before each call.
    if (colourRead) *colourRead = true;
  }
  if (*p == 0) {
    *text = p;
    // The pointer stays on the terminator, so calling again returns 0 again.
    return 0;
  }
  *text = p + 1;
  return *p;
}

// Counts what is drawn: colour codes add nothing and ## counts once. DrawLine3D relies on this to
// reserve its vertices.
int FontBuffer::CountChars(const uint16_t* text) {
  float colour[4];
  int n = 0;
  while (NextChar(&text, colour, nullptr)) ++n;
  return n;
}

float FontBuffer::GetLineWidth(const uint16_t* text) const {
  const float a = m_charSpacing * m_scaleX;
  float colour[4];
  float width = 0;
  bool any = false;
  for (uint16_t c; (c = NextChar(&text, colour, nullptr)) != 0; any = true) width += GetCharWidth(c) + a;
  // Spacing belongs between characters only, so the one added after the last is taken off: three
  // characters of 10 with spacing 2 give 36 - 2 = 34. Empty text gives 0 rather than a negative
  // width.
  return any ? width - a : 0.0f;
}

float FontBuffer::GetTextWidth(const char* text) const {
  uint16_t* wide = NarrowToWide(text);
  if (!wide) return 0.0f;
  const float width = GetLineWidth(wide);
  operator delete(wide);
  return width;
}

// Collects a word up to its separator, then puts it on the current line or starts a new one. A
// hyphen stays part of its word. An underscore marks a place where the line may break, and turns
// into a hyphen if it does. A word is never split, so one wider than maxWidth gets a line that
// exceeds the limit.
void FontBuffer::WrapText(float maxWidth, const uint16_t* text, FontLines* lines) const {
  vec<uint16_t> line(kFontCategory, 0), word(kFontCategory, 0);
  const uint16_t hyphen[2] = {'-', 0}, space[2] = {' ', 0};
  const float hyphenWidth = GetLineWidth(hyphen), spaceWidth = GetLineWidth(space);
  uint16_t previous = 0;
  float w = 0;
  int emitted = 0;
  bool firstEmptied = false;
  auto emit = [&]() {
    // A first word that is too wide ends the still empty first line, and a leading newline does
    // the same. The flag lets the end of the function drop that empty line.
    if (emitted == 0 && line.Count() == 0) firstEmptied = true;
    lines->Add(line.Data(), line.Count());
    ++emitted;
    line.Clear();
  };
  const uint16_t empty = 0;
  for (const uint16_t* p = text ? text : &empty;; ++p) {
    const uint16_t c = *p;
    if (c != 0 && !IsSeparator(c)) {
      word.PushBack(c);
      continue;
    }
    // A separator that ends the text adds nothing.
    if (c == 0 && word.Count() == 0) break;
    if (c == '-') word.PushBack('-');
    // Room needed besides the word: a space before it, and a hyphen after it if the line may have
    // to break there.
    const float r = (c == '_' ? hyphenWidth : 0.0f) + (previous == ' ' ? spaceWidth : 0.0f);
    // The zero is there only while GetLineWidth measures the word.
    word.PushBack(0);
    const float wordWidth = GetLineWidth(word.Data());
    word.Erase(word.Count() - 1);
    // With characters 10 wide, no spacing and a limit of 50, "ab cd ef" first has 20; adding "cd"
    // needs 10 + 20 + 20 = 50 and fits; "ef" needs 10 + 50 + 20 = 80, so "ab cd" is emitted and
    // "ef" starts the next line at 20.
    if (maxWidth < r + w + wordWidth) {
      if (previous == '_') line.PushBack('-');
      emit();
      w = wordWidth;
    } else {
      // The separator is added only now that the word is known to stay on this line, so a space at
      // a break disappears. Tabs and carriage returns end a word but are not kept.
      if (previous == ' ' || previous == '_') {
        line.PushBack(previous);
        w += previous == ' ' ? spaceWidth : GetCharWidth(static_cast<uint16_t>('_'));
      }
      w += wordWidth;
    }
    for (uint16_t ch : word) line.PushBack(ch);
    if (c == '\n') {
      emit();
      w = 0;
    }
    previous = c;
    word.Clear();
    if (c == 0) break;
  }
  if (line.Count() > 0) emit();
  if (firstEmptied) lines->RemoveFirst();
}

Vector FontBuffer::MeasureText(const uint16_t* text, float maxWidth) const {
  FontLines lines;
  WrapText(maxWidth, text, &lines);
  float width = 0;
  for (int i = 0; i < lines.Count(); ++i) {
    const float w = GetLineWidth(lines.Line(i));
    if (w > width) width = w;
  }
  // Every line counts its spacing, the last one too: three lines of height 16 with spacing 2 at
  // scale 1 give 54.
  const float height = (static_cast<float>(m_lineHeight) + m_lineSpacing) * m_scaleY * static_cast<float>(lines.Count());
  return Vector(width, height, 0.0f);
}

Vector FontBuffer::MeasureText(const char* text, float maxWidth) const {
  uint16_t* wide = NarrowToWide(text);
  if (!wide) return Vector(0, 0, 0);
  const Vector size = MeasureText(wide, maxWidth);
  operator delete(wide);
  return size;
}

// ---- drawing ----------------------------------------------------------------

void FontBuffer::RotatePoint(float* point, const float* pivot) const {
  // Both differences are taken before point is overwritten. With y pointing down, as in
  // DrawTextBox, positive angles turn clockwise: at 90 degrees an offset of (10, 0) becomes (0,
  // 10).
  const float dx = point[0] - pivot[0], dy = point[1] - pivot[1];
  point[0] = pivot[0] + m_cos * dx - m_sin * dy;
  point[1] = pivot[1] + m_sin * dx + m_cos * dy;
}

void FontBuffer::SetLineState() {
  Gfx* gfx = Gfx::GetInstance();
  // Restoring comes first, since it would undo states set earlier. For the same reason the drawing
  // functions call SetLineState before setting their own states. They also check that the device
  // exists, which is not done here.
  gfx->RestoreRenderStates();
  GfxFixedFunctionState& ff = gfx->GetFixedFunctionState();
  ff.SetUseFixedFunctionVS(true);
  ff.SetUseFixedFunctionPS(true);
  GfxRenderState& state = gfx->GetPendingState();
  state.samplers[0].texture = m_texture;
  state.SetAlphaBlendEnable(true);
  state.SetCullMode(1);
  gfx->MarkDirty();
}

void FontBuffer::DrawLine(const uint16_t* text, const float* colour, const float* position) {
  Gfx* gfx = Gfx::GetInstance();
  if (!text || *text == 0 || !gfx) return;
  SetLineState();
  gfx->GetFixedFunctionState().SetWorldMatrix(Matrix44::Identity());
  GfxRenderState& state = gfx->GetPendingState();
  state.SetDepthMode(1);
  state.samplers[0].state = 1;
  state.SetSamplerMipFilter(0, false);
  const float W = static_cast<float>(m_textureWidth), H = static_cast<float>(m_textureHeight);
  const float t = W > 0 ? 1.0f / W : 0.0f;
  float x = position[0];
  const float y = position[1];
  float code[4];
  for (;;) {
    bool read = false;
    const uint16_t c = NextChar(&text, code, &read);
    // A code scales the caller's colour, not the current one, so codes do not build up. An
    // all-zero code is ignored. The result stays in m_colour, which lets a colour carry over to
    // the next line of a text box.
    if (read && (code[0] != 0 || code[1] != 0 || code[2] != 0 || code[3] != 0))
      for (int i = 0; i < 4; ++i) m_colour[i] = colour[i] * code[i];
    if (c == 0) break;
    const FontGlyph* g = GetGlyphOrMissing(c);
    if (!g) continue;
    // The sampled range is widened by half a texel on both sides.
    const float u0 = g->u - t / 2, u1 = g->u + g->uWidth + t / 2, v0 = g->v, v1 = g->v + m_cellHeight;
    const float left = (g->xOffset - t) * m_scaleX + x;
    // Widths in the table are fractions of the texture: 15/256 plus one texel, times a width of
    // 256, gives 16 pixels.
    const float right = x + ((t + g->uWidth) * W + g->xOffset) * m_scaleX;
    const float top = g->yOffset * m_scaleY + y;
    const float bottom = (H * m_cellHeight + g->yOffset) * m_scaleY + y;
    float p[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    // The corners turn about the start of the line, which DrawTextBox has already turned about the
    // corner of the box.
    if (m_rotated)
      for (float* corner : p) RotatePoint(corner, position);
    const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    // A flagged glyph keeps the colours of its texture and takes only the alpha of the text.
    const float picture[4] = {1, 1, 1, m_colour[3]};
    const float* c4 = g->flags ? picture : m_colour;
    gfx->DrawQuad2D(p[0], uv[0], c4, p[1], uv[1], c4, p[2], uv[2], c4, p[3], uv[3], c4);
    x += (GetAdvance(*g) + m_charSpacing) * m_scaleX;
  }
}

void FontBuffer::DrawText(const char* text, float r, float g, float b, float a, const float* position) {
  uint16_t* wide = NarrowToWide(text);
  if (!wide) return;
  const float colour[4] = {r, g, b, a};
  // DrawLine changes m_colour only at a colour code, so the starting colour has to be set before
  // it.
  for (int i = 0; i < 4; ++i) m_colour[i] = colour[i];
  DrawLine(wide, colour, position);
  operator delete(wide);
}

void FontBuffer::DrawLine3D(const uint16_t* text, const float* colour, const float* position, const Matrix44& world) {
  Gfx* gfx = Gfx::GetInstance();
  if (!text || *text == 0 || !gfx || m_lineHeight <= 0) return;
  m_world = world;
  SetLineState();
  gfx->GetFixedFunctionState().SetWorldMatrix(world);
  GfxRenderState& state = gfx->GetPendingState();
  state.SetAlphaRef(m_alphaRef);
  state.SetAlphaFunc(5);
  state.SetAlphaTestEnable(true);
  const int count = CountChars(text);
  if (count == 0) return;
  struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
  };
  // Two triangles per character. The loop must write exactly this many vertices, so it has to step
  // through the text just as CountChars did.
  Vertex* out = static_cast<Vertex*>(gfx->BeginUserPrimitives(GFX_TRIANGLE_LIST, 1, 6 * count));
  if (!out) return;
  // Scales font units so that a line is one world unit high: with a line height of 16, an advance
  // of 8 moves the pen by 0.5.
  const float k = 1.0f / static_cast<float>(m_lineHeight);
  const float W = static_cast<float>(m_textureWidth), H = static_cast<float>(m_textureHeight);
  float x = position[0];
  const float y = position[1], z = position[2];
  float code[4];
  for (;;) {
    bool read = false;
    const uint16_t c = NextChar(&text, code, &read);
    if (read && (code[0] != 0 || code[1] != 0 || code[2] != 0 || code[3] != 0))
      for (int i = 0; i < 4; ++i) m_colour[i] = colour[i] * code[i];
    if (c == 0) break;
    const FontGlyph* g = GetGlyphOrMissing(c);
    const float white[4] = {1, 1, 1, 1};
    const uint32_t argb = GfxPackColour(g && g->flags ? white : m_colour);
    if (!g) {
      // A character without a glyph still fills its six reserved vertices, all at one point, so
      // nothing is visible.
      for (int i = 0; i < 6; ++i) *out++ = {x, y, z, argb, 0, 0};
      continue;
    }
    const float x0 = g->xOffset * k * m_scaleX + x, y0 = y - k * g->yOffset * m_scaleY;
    const float width = k * W * g->uWidth * m_scaleX, height = k * H * m_cellHeight * m_scaleY;
    const float u0 = g->u, u1 = g->u + g->uWidth, vTop = g->v, vBottom = g->v + m_cellHeight;
    // Here y points up, the reverse of the 2D case, so the lower edge of the quad takes the bottom
    // of the cell in the texture.
    const Vertex a = {x0, y0, z, argb, u0, vBottom}, b = {x0 + width, y0, z, argb, u1, vBottom};
    const Vertex c2 = {x0 + width, y0 + height, z, argb, u1, vTop}, d = {x0, y0 + height, z, argb, u0, vTop};
    *out++ = a;
    *out++ = b;
    *out++ = c2;
    *out++ = a;
    *out++ = c2;
    *out++ = d;
    x += (g->advance + m_charSpacing) * m_scaleX * k;
  }
  gfx->EndUserPrimitives();
}

void FontBuffer::DrawTextBox(const uint16_t* text, const float* colour, float maxWidth, const float* position,
                             float angle) {
  FontLines lines;
  WrapText(maxWidth, text, &lines);
  // Justifying overwrites the spacing for each line, so the font's own value is put back at the
  // end.
  const float savedSpacing = m_charSpacing;
  for (int i = 0; i < 4; ++i) m_colour[i] = colour[i];
  if (angle != 0) {
    m_rotated = 1;
    const double radians = angle * 3.14159265358979323846 / 180.0;
    m_cos = static_cast<float>(std::cos(radians));
    m_sin = static_cast<float>(std::sin(radians));
  }
  float y = position[1];
  for (int i = 0; i < lines.Count(); ++i) {
    const uint16_t* line = lines.Line(i);
    const float w = GetLineWidth(line);
    const int n = CountChars(line);
    float start[2] = {position[0], y};
    if (m_alignment == ALIGN_RIGHT) {
      start[0] = position[0] + maxWidth - w;
    } else if (m_alignment == ALIGN_CENTRE) {
      start[0] = position[0] + (maxWidth - w) / 2;
    } else if (m_alignment == ALIGN_JUSTIFY && n > 1) {
      // The width must be measured without spacing to find the room to share out. At scale 1, five
      // characters of 10 in a box of 100 leave 50 for four gaps, 12.5 each. Requiring more than
      // one character avoids a division by zero.
      m_charSpacing = 0;
      m_charSpacing = (maxWidth - GetLineWidth(line)) / static_cast<float>(n - 1);
    }
    if (m_rotated) RotatePoint(start, position);
    DrawLine(line, colour, start);
    y += (static_cast<float>(m_lineHeight) + m_lineSpacing) * m_scaleY;
  }
  m_charSpacing = savedSpacing;
  // Left set, the flag would make later DrawLine calls rotate as well.
  m_rotated = 0;
}

void FontBuffer::DrawTextBox(const char* text, const float* colour, float maxWidth, const float* position,
                             float angle) {
  uint16_t* wide = NarrowToWide(text);
  if (!wide) return;
  DrawTextBox(wide, colour, maxWidth, position, angle);
  operator delete(wide);
}

void FontBuffer::DrawTextBox3D(const uint16_t* text, const float* colour, float maxWidth, const Matrix44& world) {
  if (m_lineHeight <= 0) return;
  const float lineHeight = static_cast<float>(m_lineHeight);
  FontLines lines;
  // maxWidth is in world units, where a line is one unit high, but wrapping measures in font
  // units: a width of 10 with a line height of 16 wraps at 160.
  WrapText(maxWidth * lineHeight, text, &lines);
  const float savedSpacing = m_charSpacing;
  for (int i = 0; i < 4; ++i) m_colour[i] = colour[i];
  // DrawLine3D draws upwards from y, so the first line starts one scaled line below the origin and
  // the box hangs down from it.
  float y = -m_scaleY;
  for (int i = 0; i < lines.Count(); ++i) {
    const uint16_t* line = lines.Line(i);
    // Back to world units, to be comparable with maxWidth in the alignment below.
    const float w = GetLineWidth(line) / lineHeight;
    const int n = CountChars(line);
    float x = 0;
    if (m_alignment == ALIGN_RIGHT)
      x = maxWidth - w;
    else if (m_alignment == ALIGN_CENTRE)
      x = (maxWidth - w) / 2;
    else if (m_alignment == ALIGN_JUSTIFY && n > 1)
      m_charSpacing = (maxWidth - w) / static_cast<float>(n - 1);
    const float at[3] = {x, y, 0};
    DrawLine3D(line, colour, at, world);
    y -= (m_lineSpacing + 1) * m_scaleY;
  }
  m_charSpacing = savedSpacing;
}

void FontBuffer::DrawTextBox3D(const char* text, const float* colour, float maxWidth, const Matrix44& world) {
  uint16_t* wide = NarrowToWide(text);
  if (!wide) return;
  DrawTextBox3D(wide, colour, maxWidth, world);
  operator delete(wide);
}
