#pragma once
// A sprite that shows text: its own text, or a piece of a text resource
// chosen through a TextSlot, with numbered parameters substituted ("%0;",
// "%1", ...). It measures and draws with its font, in screen space or in the
// world, and reports the quad its text covers for picking.
#include <cstdint>

#include "kernel/scenegraph/sprite.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class Font;
class FontBuffer;
class TextSlot;

// The font assets text boxes name by file. The asset system installs it;
// each asset reads its derived data into a FontBuffer (FontBuffer::Read
// with the device's texture form, DeviceFontTextures).
class FontAssets {
public:
  virtual ~FontAssets() {}
  // Finds or loads the font asset of that name and records owner as its
  // user; null when there is none.
  virtual Font* Acquire(const char* name, Entity* owner) = 0;
  virtual void Release(Font* font, Entity* owner) = 0;
  // The asset's font once it is loaded, else null.
  virtual FontBuffer* GetLoadedFont(Font* font) = 0;
};
FontAssets* GetFontAssets();
// Returns the previous service.
FontAssets* SetFontAssets(FontAssets* assets);

class TextBox : public Sprite {
public:
  // Parameters above this index are refused.
  static const int kMaxParameterIndex = 1000;

  explicit TextBox(EntityType* type);
  ~TextBox() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(TextBox)); }
  void Draw() override;
  void ComputeQuad() override;

  const char* GetText() const { return m_text ? m_text : ""; }
  void SetText(const char* text);
  bool GetTextResMode() const { return m_textResMode != 0; }
  void SetTextResMode(bool on);
  const char* GetFont() const { return m_font.CStr(); }
  void SetFont(const char* name);
  TextSlot* GetTextSlot() const;
  void SetTextSlot(Entity* slot);
  bool GetUseSlotIndex() const { return m_useSlotIndex != 0; }
  void SetUseSlotIndex(bool on);
  int GetTextSlotIndex() const { return m_textSlotIndex; }
  void SetTextSlotIndex(int index);
  Vector GetColor() const { return Vector(m_colour[0], m_colour[1], m_colour[2]); }
  void SetColor(const Vector& colour);
  Vector GetScale() const { return Vector(m_textScaling[0], m_textScaling[1], m_textScaling[2]); }
  void SetScale(const Vector& scale);
  float GetHorizontalSpacing() const { return m_horizontalSpacing; }
  void SetHorizontalSpacing(float spacing);
  int GetHorizontalAlignment() const { return m_horizontalAlignment; }
  void SetHorizontalAlignment(int alignment) { m_horizontalAlignment = static_cast<uint8_t>(alignment); }
  int GetVerticalAlignment() const { return m_verticalAlignment; }
  void SetVerticalAlignment(int alignment) { m_verticalAlignment = static_cast<uint8_t>(alignment); }
  Vector GetActualBoxSize();
  int GetStringWidth();

  // Parameter i is the text widened byte by byte; i above 1000 is ignored.
  void SetParameterFromString(int index, const char* text);
  void SetParameterFromTextSlotIndex(Entity* slot, int index, int piece);
  int GetParameterCount() const { return m_parameters.Count(); }
  const uint16_t* GetParameter(int index) const { return m_parameters[index]; }

  // The font measuring and drawing use: the font asset's when it is loaded,
  // else the built-in one.
  FontBuffer* GetFontBuffer() const;
  // The text of the slot, formatted; false when there is none.
  bool GetSlotText(vec<uint16_t>* out) const;
  // Expands line breaks and parameter markers of a slot text into out
  // (terminated).
  static void FormatText(const uint16_t* text, const vec<uint16_t*>& parameters, vec<uint16_t>* out);

  // Whether 2D boxes draw while the scene is stopped ("renderOptions_showHUD").
  typedef bool (*ShowHudSource)();
  static void SetShowHudSource(ShowHudSource source);

  static EntityType* s_type;

private:
  void MarkStale() { m_flags |= 1u; }
  void SetUpFont(FontBuffer* font, bool world) const;
  void GrowParameters(int count);

  Str m_font;
  // The font asset the name refers to (a reference held), or null.
  Font* m_fontAsset = nullptr;
  char* m_text;
  vec<uint16_t*> m_parameters;
  EntityRef m_textSlot;
  float m_colour[4] = {1, 1, 1, 1};
  float m_actualBoxSize[4] = {0, 0, 0, 0};
  float m_measuredSpriteSize[2] = {0, 0};
  float m_textScaling[4] = {1, 1, 1, 0};
  float m_horizontalSpacing = 0;
  int16_t m_textSlotIndex = -1;
  uint8_t m_horizontalAlignment = 0;
  uint8_t m_verticalAlignment = 0;
  uint8_t m_textResMode = 0;
  uint8_t m_useSlotIndex = 0;
  uint32_t m_flags = 1;
};

// TextBox when the entity is one (or derives from it), else null.
TextBox* CastToTextBox(Entity* entity);
EntityType* RegisterTextBoxType();
void UnregisterTextBoxType();
