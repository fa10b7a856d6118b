/*
 * Measures and draws a sprite's text, which comes either from the box's own narrow string or from
 * a piece of a text slot with numbered parameters filled in. A null m_text selects the slot, and
 * measuring and drawing both branch on it. Setters that affect the layout mark the box stale;
 * GetActualBoxSize caches the measured size, and ComputeQuad builds the aligned screen quad from
 * it. Fonts come from one replaceable provider, with the default font buffer as fallback. Scale
 * and spacing are state of the font buffer, so SetUpFont has to run before each measurement or
 * draw.
 */
#include "kernel/scenegraph/textbox.h"

#include <cstring>

#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/sceneoutputs.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/fontbuffer.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/widechar.h"

namespace {

const int kParameterCategory = 70;
const int kTextCategory = 70;
const int kPlayModeStopped = 1;
const char kIllegalMarker[] = "<Illegal Format Marker>";

FontAssets* g_fontAssets = nullptr;

// Returns null when the allocation fails. The copy includes the terminator, so "abc" takes 4
// bytes, and it must be released with FreeMem.
char* CopyText(const char* text) {
  const size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(TrackedAlloc(kTextCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, static_cast<int32_t>(n)));
  if (copy) memcpy(copy, text, n);
  return copy;
}

// The length counts 16-bit units, not bytes: a two-character text needs 3 units with its
// terminator, thus 6 bytes.
uint16_t* CopyWide(const uint16_t* text) {
  const int32_t n = WideStrLen(text) + 1;
  uint16_t* copy = static_cast<uint16_t*>(
      TrackedAlloc(kParameterCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, n * static_cast<int32_t>(sizeof(uint16_t))));
  if (copy) memcpy(copy, text, sizeof(uint16_t) * static_cast<size_t>(n));
  return copy;
}

bool IsDigit(uint16_t c) { return c >= '0' && c <= '9'; }

}  // namespace

EntityType* TextBox::s_type = nullptr;

void TextBox::SetShowHudSource(ShowHudSource source) { SetSpriteShowHudSource(source); }

// Gives null for a null or untyped entity, for another type, and as long as the text box type is
// not registered. The static_cast is only valid after the IsOfType test.
TextBox* CastToTextBox(Entity* entity) {
  if (!entity || !TextBox::s_type || !entity->GetType() || !entity->GetType()->IsOfType(TextBox::s_type)) return nullptr;
  return static_cast<TextBox*>(entity);
}

// Starts with an allocated empty string, not null, because null would mean that the text comes
// from a slot.
TextBox::TextBox(EntityType* type) : Sprite(type), m_text(CopyText("")), m_parameters(kParameterCategory, 0) {}

TextBox::~TextBox() {
  if (m_fontAsset && g_fontAssets) g_fontAssets->Release(m_fontAsset, this);
  m_fontAsset = nullptr;
  if (m_text) FreeMem(m_text);
  for (uint16_t* p : m_parameters)
    if (p) FreeMem(p);
}

// ---- properties -------------------------------------------------------------

void TextBox::SetText(const char* text) {
  // Ignored while the text comes from the slot; otherwise a string set here would silently switch
  // the source back.
  if (m_textResMode || !m_text) return;
  // Copying before freeing keeps the old text if the allocation fails, and allows the argument to
  // point into the current text.
  char* copy = CopyText(text ? text : "");
  if (!copy) return;
  FreeMem(m_text);
  m_text = copy;
  MarkStale();
}

// Switching on discards the box's own string, and switching off starts with an empty one, so the
// earlier text has to be set again.
void TextBox::SetTextResMode(bool on) {
  m_textResMode = on ? 1 : 0;
  if (on && m_text) {
    FreeMem(m_text);
    m_text = nullptr;
  } else if (!on && !m_text) {
    m_text = CopyText("");
  }
  MarkStale();
}

void TextBox::SetFont(const char* name) {
  m_font = name ? name : "";
  // The new font's reference is taken before the old one goes, so that a
  // font named again stays loaded.
  Font* previous = m_fontAsset;
  // An empty name or a missing provider leaves no font asset, and GetFontBuffer then falls back to
  // the default font.
  m_fontAsset = g_fontAssets && m_font.Length() > 0 ? g_fontAssets->Acquire(m_font.CStr(), this) : nullptr;
  if (previous && g_fontAssets) g_fontAssets->Release(previous, this);
  MarkStale();
}

// SetTextSlot stores any entity unchecked, so the type is tested here at each use.
TextSlot* TextBox::GetTextSlot() const {
  Entity* e = m_textSlot.Get();
  return e && TextSlot::s_type && e->GetType()->IsOfType(TextSlot::s_type) ? static_cast<TextSlot*>(e) : nullptr;
}

void TextBox::SetTextSlot(Entity* slot) {
  m_textSlot.Set(slot);
  MarkStale();
}

// While this is on, GetSlotText shows the slot's current piece and does not read m_textSlotIndex.
// Raising a negative index to 0 means that switching it off later shows the first piece.
void TextBox::SetUseSlotIndex(bool on) {
  m_useSlotIndex = on ? 1 : 0;
  if (on && m_textSlotIndex < 0) m_textSlotIndex = 0;
  MarkStale();
}

// Limits the index to what int16_t holds, so 40000 becomes 32767, and then to the slot's last
// piece: with 5 pieces, 9 becomes 4. An empty resource yields -1, which GetSlotText treats as no
// piece. The piece limit uses the slot set at this moment; a later SetTextSlot does not apply it
// again.
void TextBox::SetTextSlotIndex(int index) {
  if (index < -32768) index = -32768;
  if (index > 32767) index = 32767;
  TextSlot* slot = GetTextSlot();
  if (slot && slot->GetTextResource()) {
    const int count = slot->GetNumOfTextPieces();
    if (index >= count) index = count - 1;
  }
  m_textSlotIndex = static_cast<int16_t>(index);
  MarkStale();
}

// Colour does not change the measured size, so the box is not marked stale. Draw takes the alpha
// from the sprite's opacity, not from the 1 stored here.
void TextBox::SetColor(const Vector& colour) {
  m_colour[0] = colour.x;
  m_colour[1] = colour.y;
  m_colour[2] = colour.z;
  m_colour[3] = 1.0f;
}

void TextBox::SetScale(const Vector& scale) {
  m_textScaling[0] = scale.x;
  m_textScaling[1] = scale.y;
  m_textScaling[2] = scale.z;
  MarkStale();
}

void TextBox::SetHorizontalSpacing(float spacing) {
  m_horizontalSpacing = spacing;
  MarkStale();
}

// Fills gaps with empty strings: setting index 3 in an empty list creates entries 0 to 3. It stops
// early if the list cannot grow, which is why callers check the count again.
void TextBox::GrowParameters(int count) {
  while (m_parameters.Count() < count) {
    uint16_t empty = 0;
    if (!m_parameters.PushBack(CopyWide(&empty))) return;
  }
}

void TextBox::SetParameterFromString(int index, const char* text) {
  if (index < 0 || index > kMaxParameterIndex) return;
  GrowParameters(index + 1);
  if (index >= m_parameters.Count()) return;
  uint16_t* wide = NarrowToWide(text ? text : "");
  if (!wide) return;
  // The converted text is released with operator delete but list entries with FreeMem, so it must
  // be copied and cannot be stored directly.
  uint16_t* copy = CopyWide(wide);
  operator delete(wide);
  if (!copy) return;
  if (m_parameters[index]) FreeMem(m_parameters[index]);
  m_parameters[index] = copy;
  MarkStale();
}

void TextBox::SetParameterFromTextSlotIndex(Entity* slotEntity, int index, int piece) {
  if (index < 0 || index > kMaxParameterIndex) return;
  GrowParameters(index + 1);
  if (index >= m_parameters.Count()) return;
  TextSlot* slot = slotEntity && TextSlot::s_type && slotEntity->GetType()->IsOfType(TextSlot::s_type)
                       ? static_cast<TextSlot*>(slotEntity)
                       : nullptr;
  // An invalid slot or piece leaves the parameter's text as it was, though the list may already
  // have grown.
  if (!slot || piece < 0 || piece >= slot->GetNumOfTextPieces()) return;
  uint16_t text[TextSlot::kMaxWideText + 1];
  slot->GetTextWide(piece, text);
  // The parameter is a snapshot; later changes to the slot's text do not reach it.
  uint16_t* copy = CopyWide(text);
  if (!copy) return;
  if (m_parameters[index]) FreeMem(m_parameters[index]);
  m_parameters[index] = copy;
  MarkStale();
}

// ---- text -------------------------------------------------------------------

void TextBox::FormatText(const uint16_t* text, const vec<uint16_t*>& parameters, vec<uint16_t>* out) {
  // Expands the text in a single pass; inserted parameters are not scanned for markers again. A
  // semicolon ends an index: with "7" as parameter 0, "Lv%0;0" gives "Lv70", whereas "Lv%00" reads
  // both digits as the index and gives "Lv7".
  out->Clear();
  for (const uint16_t* p = text; p && *p;) {
    const uint16_t c = *p++;
    if (c == '\\') {
      if (*p == 'n') {
        out->PushBack(10);
        ++p;
      } else {
        // Other backslash pairs are copied whole, so a percent sign right after a backslash does
        // not start a marker.
        out->PushBack('\\');
        if (*p) out->PushBack(*p++);
      }
      continue;
    }
    if (c != '%') {
      out->PushBack(c);
      continue;
    }
    if (*p == 0) break;  // a percent sign at the very end is dropped
    if (*p == '%') {
      out->PushBack('%');
      ++p;
      continue;
    }
    if (IsDigit(*p)) {
      // Digits saturate: an index past every parameter inserts nothing.
      int index = 0;
      // Digits stop being added once the index exceeds 100000, so it peaks at 1000009 and cannot
      // overflow an int.
      for (; IsDigit(*p); ++p) index = index > 100000 ? index : index * 10 + (*p - '0');
      if (index < parameters.Count() && parameters[index])
        for (const uint16_t* q = parameters[index]; *q; ++q) out->PushBack(*q);
    } else {
      // The character after the percent sign is not consumed, so "%x" yields the marker text
      // followed by "x".
      for (const char* m = kIllegalMarker; *m; ++m) out->PushBack(static_cast<uint16_t>(*m));
    }
    if (*p == ';') ++p;
  }
  out->PushBack(0);
}

bool TextBox::GetSlotText(vec<uint16_t>* out) const {
  TextSlot* slot = GetTextSlot();
  if (!slot) return false;
  uint16_t piece[TextSlot::kMaxWideText + 1];
  if (m_useSlotIndex)
    slot->GetCurrentTextWide(piece);
  else if (m_textSlotIndex != -1)
    slot->GetTextWide(m_textSlotIndex, piece);
  else
    return false;
  FormatText(piece, m_parameters, out);
  return true;
}

FontAssets* GetFontAssets() { return g_fontAssets; }

// Returns the previous provider so that the caller can restore it. Boxes remember only their font,
// not its provider, so fonts should be released before the provider is exchanged.
FontAssets* SetFontAssets(FontAssets* assets) {
  FontAssets* previous = g_fontAssets;
  g_fontAssets = assets;
  return previous;
}

FontBuffer* TextBox::GetFontBuffer() const {
  FontBuffer* loaded = g_fontAssets && m_fontAsset ? g_fontAssets->GetLoadedFont(m_fontAsset) : nullptr;
  return loaded ? loaded : FontBuffer::GetDefault();
}

void TextBox::SetUpFont(FontBuffer* font, bool world) const {
  float sx = 1, sy = 1;
  // Text in the world gets its size from the world matrix, so only screen text takes the screen
  // scale.
  if (!world) GetScreenScale(&sx, &sy);
  font->SetScale(sx * m_textScaling[0], sy * m_textScaling[1]);
  font->SetSpacing(m_horizontalSpacing, 0);
}

Vector TextBox::GetActualBoxSize() {
  const Vector spriteSize = GetSpriteSize();
  const float w = spriteSize.x, h = spriteSize.y;
  // The sprite width is the width passed to the measurement, so a changed sprite size forces a new
  // one even if no setter marked the box stale.
  if ((m_flags & 1u) || w != m_measuredSpriteSize[0] || h != m_measuredSpriteSize[1]) {
    m_flags &= ~1u;
    m_measuredSpriteSize[0] = w;
    m_measuredSpriteSize[1] = h;
    // The zero size remains when there is no font or no text to measure.
    m_actualBoxSize[0] = m_actualBoxSize[1] = m_actualBoxSize[2] = 0;
    FontBuffer* font = GetFontBuffer();
    vec<uint16_t> slotText(kTextCategory, 0);
    if (font && m_text) {
      SetUpFont(font, false);
      const Vector size = font->MeasureText(m_text, w);
      m_actualBoxSize[0] = size.x;
      m_actualBoxSize[1] = size.y;
    } else if (font && GetSlotText(&slotText)) {
      SetUpFont(font, false);
      const Vector size = font->MeasureText(slotText.Data(), w);
      m_actualBoxSize[0] = size.x;
      m_actualBoxSize[1] = size.y;
    }
  }
  return Vector(m_actualBoxSize[0], m_actualBoxSize[1], m_actualBoxSize[2]);
}

// The width is truncated to whole units, so 12.9 gives 12; without a font or text it is 0.
int TextBox::GetStringWidth() {
  FontBuffer* font = GetFontBuffer();
  if (!font) return 0;
  SetUpFont(font, false);
  if (m_text) return static_cast<int>(font->GetTextWidth(m_text));
  vec<uint16_t> slotText(kTextCategory, 0);
  return GetSlotText(&slotText) ? static_cast<int>(font->GetLineWidth(slotText.Data())) : 0;
}

// ---- drawing ----------------------------------------------------------------

void TextBox::Draw() {
  if (!IsEnabled()) return;
  SceneServices* scene = GetCurrentScene();
  // Screen text is skipped while the scene is stopped unless the HUD is to be shown; 3D text and a
  // missing scene pass this test.
  if (!Is3D() && scene && scene->GetPlayMode() == kPlayModeStopped && !SpriteShowHud()) return;
  if (GetOpacity() == 0.0f) return;
  if (m_text && m_text[0] == 0) return;
  vec<uint16_t> slotText(kTextCategory, 0);
  // GetSlotText fills the buffer that is drawn below. Its first element may be read only after
  // success, when it holds at least the terminator.
  if (!m_text && (!GetSlotText(&slotText) || slotText[0] == 0)) return;
  FontBuffer* font = GetFontBuffer();
  if (!font) return;
  SetUpFont(font, Is3D());
  font->SetAlignment(m_horizontalAlignment, m_verticalAlignment);
  const float colour[4] = {m_colour[0], m_colour[1], m_colour[2], GetOpacity()};
  const Vector size = GetSpriteSize();
  const float w = size.x, h = size.y;
  if (Is3D()) {
    const Matrix44 world = GetBillboardMatrix(GetWorldMatrix());
    if (m_text)
      font->DrawTextBox3D(m_text, colour, w * m_textScaling[0], world);
    else
      font->DrawTextBox3D(slotText.Data(), colour, w * m_textScaling[0], world);
    return;
  }
  // The box is centred on the sprite's origin, so a 200 by 50 sprite starts at (-100, -25) before
  // the transform.
  const Vector corner = GetScreenMatrix().TransformPoint(Vector(-w / 2, -h / 2, 0));
  const float position[2] = {corner.x, corner.y};
  if (m_text)
    font->DrawTextBox(m_text, colour, w, position, 0);
  else
    font->DrawTextBox(slotText.Data(), colour, w, position, 0);
}

void TextBox::ComputeQuad() {
  const Vector size = GetActualBoxSize();
  const float tw = size.x, th = size.y;
  const Vector spriteSize = GetSpriteSize();
  const float sw = spriteSize.x, sh = spriteSize.y;
  float cx = 0, hx = tw / 2;
  // Shifts the text's centre so that its edge meets the sprite's. For a sprite 200 wide and text
  // 80 wide, case 0 gives centre -60 and spans -100 to -20, case 1 spans 20 to 100, and case 2 is
  // centred. Other values keep the centre and take the full sprite width.
  switch (m_horizontalAlignment) {
    case 0: cx = tw / 2 - sw / 2; break;
    case 1: cx = sw / 2 - tw / 2; break;
    case 2: cx = 0; break;
    default: hx = sw / 2; break;
  }
  // Vertically the quad starts at the sprite's -sh/2 edge and extends by the text height: 30 in a
  // sprite of 100 spans -50 to -20.
  const float cy = th / 2 - sh / 2, hy = th / 2;
  const Matrix44 t = GetScreenMatrix();
  m_quad[0] = t.TransformPoint(Vector(cx - hx, cy - hy, 0));
  m_quad[1] = t.TransformPoint(Vector(cx + hx, cy - hy, 0));
  m_quad[2] = t.TransformPoint(Vector(cx + hx, cy + hy, 0));
  m_quad[3] = t.TransformPoint(Vector(cx - hx, cy + hy, 0));
}
