/*
 * Drives a text box node through its named properties, its messages and its direct setters, then
 * checks the formatted text, the measured size, the quad and the recorded draw calls. Text reaches
 * the box either as its own text or from a text slot holding a text resource, and parameters are
 * inserted only on the slot path. The drawing tests create a graphics device and read back what
 * was drawn and with which texture. The HUD callback, the default font buffer and the file roots
 * are shared by the whole process, so tests that change them put them back before the device goes.
 */
#include "kernel/scenegraph/textbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/fontbuffer.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "kernel/assets/font/font.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/support/assetkit.h"
#include "tests/support/tempdir.h"
#include "tests/support/textresfiles.h"

namespace {

// Each byte is widened as unsigned, so 0xFF becomes 0x00FF here. The box's own conversion of
// string parameters gives 0xFFFF for the same byte, so expected values for such bytes can't be
// built with this helper.
std::u16string W(const char* text) {
  std::u16string out;
  for (const char* p = text; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
  return out;
}

// Keeps only the low byte of each unit and stops at the zero terminator, so it suits ASCII results
// only; 0xFFFF would come out as 0xFF.
std::string N(const uint16_t* text) {
  std::string out;
  for (const uint16_t* p = text; *p; ++p) out.push_back(static_cast<char>(*p));
  return out;
}

class TextBoxTest : public SceneFixture {
protected:
  // Goes through the property registry by name rather than calling a setter, so the registered
  // name and the accessor bound to it are tested together.
  void SetInt(Entity* e, const char* name, int value) {
    ValueCell cell = 0;
    SetCellInt(&cell, value);
    e->SetProperty(GetPropertyId(name), &cell);
  }
  int GetInt(Entity* e, const char* name) {
    ValueCell cell = 0;
    e->GetProperty(GetPropertyId(name), &cell);
    return GetCellInt(&cell);
  }
  void SetText(Entity* e, const char* name, const char* value) {
    ValueCell cell = 0;
    SetCellText(&cell, value);
    e->SetProperty(GetPropertyId(name), &cell);
  }
  // The arguments are consecutive cells in the order of the signature, so the array must hold at
  // least as many cells as the signature has parameters.
  void Send(Entity* e, const char* signature, ValueCell* args) {
    e->SendMessage(static_cast<uint32_t>(GetMessageId(signature)), args);
  }
  // Nodes go first because a text box without a loaded font asset works with the default font
  // buffer. That buffer is released next, and the base fixture is torn down last.
  void TearDown() override {
    DeleteAllNodes();
    FontBuffer::ReleaseDefault();
    SceneFixture::TearDown();
  }
};

// Runs the formatter alone, without a box or a slot. The parameter's position in the list is the
// number used after the percent sign, so {"P", "Q"} makes %0 give P and %1 give Q.
std::string Format(const char* text, const std::vector<const char*>& parameters) {
  vec<uint16_t*> params(70, 0);
  std::vector<std::u16string> storage;
  for (const char* p : parameters) storage.push_back(W(p));
  // Pointers are taken only after the storage is complete. A short string keeps its characters
  // inside the string object, so a later growth of the vector would move them and leave earlier
  // pointers dangling.
  for (std::u16string& s : storage) params.PushBack(reinterpret_cast<uint16_t*>(&s[0]));
  vec<uint16_t> out(70, 0);
  const std::u16string wide = W(text);
  TextBox::FormatText(reinterpret_cast<const uint16_t*>(wide.c_str()), params, &out);
  return N(out.Data());
}

// A marker is a percent sign, digits and an optional semicolon, which lets a digit follow as plain
// text. "%%" gives one percent sign, a lone one at the end vanishes, and one followed by neither
// gives the error text. Only backslash-n becomes a line feed; backslash-t and a final backslash
// stay as written.
TEST(TextBoxFormat, MarkersLineBreaksAndPercentSigns) {
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"%0;abc", "Pabc"},                         // the semicolon after the digits is consumed
      {"%0abc", "Pabc"},
      {"x%1y", "xQy"},
      {"[%5]", "[]"},                             // past the two parameters: nothing
      {"%99999999999999999999;z", "z"},            // digits saturate, nothing inserted
      {"%a", "<Illegal Format Marker>a"},
      {"%;", "<Illegal Format Marker>"},
      {"100%%", "100%"},
      {"end%", "end"},
      {"a\\nb", "a\nb"},
      {"a\\tb", "a\\tb"},
      {"a\\", "a\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.text, {"P", "Q"}), c.expected) << c.text;
}

// Index 1000 is the last one accepted: 1001 leaves the count at 0, while 1000 grows the list to
// 1001 entries. The skipped entries, such as 3, read as empty texts rather than null.
TEST_F(TextBoxTest, ParametersUpTo1000) {
  TextBox* box = Make<TextBox>(TextBox::s_type);
  ValueCell args[2];
  SetCellInt(&args[0], 1001);
  SetCellText(&args[1], "no");
  Send(box, "SetParameterFromString(integer,string)", args);
  EXPECT_EQ(box->GetParameterCount(), 0);
  SetCellInt(&args[0], 1000);
  // The hex escape ends at the y, which is no hex digit, so the text is one 0xFF byte followed by
  // "yes".
  SetCellText(&args[1], "\xFFyes");
  Send(box, "settextslotparam(integer,string)", args);
  ASSERT_EQ(box->GetParameterCount(), 1001);
  EXPECT_EQ(box->GetParameter(1000)[0], 0xFFFF) << "widened as the wide-text conversion does";
  EXPECT_EQ(N(box->GetParameter(1000) + 1), "yes");
  EXPECT_EQ(box->GetParameter(3)[0], 0);
}

// With ten pieces the valid indices are 0 to 9, so 50 is stored as 9. The index is set under one
// property name and read under the other, which shows that both reach the same value.
TEST_F(TextBoxTest, SlotIndexClampsAndSlotTextIsFormatted) {
  TextResFiles texts;
  std::vector<std::pair<std::string, std::string>> pieces;
  // Each piece carries a marker of its own, so a piece used as a parameter reveals whether
  // inserted text is formatted a second time.
  for (int i = 0; i < 10; ++i) pieces.push_back({"id" + std::to_string(i), "piece %0; " + std::to_string(i)});
  texts.Add("/ten.txt", pieces);
  TextSlot* slot = Make<TextSlot>(TextSlot::s_type);
  slot->SetTextRes("/ten.txt");
  TextBox* box = Make<TextBox>(TextBox::s_type);
  ValueCell cell;
  SetCellPointer(&cell, slot);
  Send(box, "settextslot(entity)", &cell);
  EXPECT_EQ(box->GetTextSlot(), slot);
  SetInt(box, "textSlotIndex", 50);
  EXPECT_EQ(box->GetTextSlotIndex(), 9);
  SetInt(box, "textslot_index", 4);
  EXPECT_EQ(GetInt(box, "textSlotIndex"), 4);
  // Parameter 0 becomes the raw text of piece 7, "piece %0; 7". Formatting piece 4, "piece %0; 4",
  // then replaces its marker with that text and gives "piece piece %0; 7 4"; the inner marker
  // survives.
  ValueCell args[3];
  SetCellPointer(&args[0], slot);
  SetCellInt(&args[1], 0);
  SetCellInt(&args[2], 7);
  Send(box, "SetParameterFromTextSlotIndex(entity,integer,integer)", args);
  vec<uint16_t> text(70, 0);
  ASSERT_TRUE(box->GetSlotText(&text));
  EXPECT_EQ(N(text.Data()), "piece piece %0; 7 4") << "a parameter is inserted as it is";
  // From here the slot's current index picks the piece instead of the box's own index, which is
  // still 4. The parameter set earlier stays, so only the final number changes from 4 to 2.
  box->SetUseSlotIndex(true);
  slot->SetCurrentIndex(2);
  ASSERT_TRUE(box->GetSlotText(&text));
  EXPECT_EQ(N(text.Data()), "piece piece %0; 7 2");
  // The slot holds the resource: it goes before the asset system.
  Delete(box);
  Delete(slot);
  EXPECT_EQ(texts.GetUseCount("/ten.txt"), 0);
}

// Own text bypasses the formatter, so the backslash and the n count as two characters: four
// characters of 9 units make 36, and the height is one line of 18. A text set during text resource
// mode is dropped, not stored for later.
TEST_F(TextBoxTest, OwnTextIsIgnoredInTextResourceModeAndNotFormatted) {
  TextBox* box = Make<TextBox>(TextBox::s_type);
  SetText(box, "text", "a\\nb");
  EXPECT_STREQ(box->GetText(), "a\\nb");
  // Own text is measured as it is: one line holding the backslash and the n.
  box->SetSpriteSize(Vector(1000, 100, 0));
  const Vector own = box->GetActualBoxSize();
  EXPECT_FLOAT_EQ(own.y, 18);
  EXPECT_EQ(box->GetStringWidth(), 4 * 9);
  box->SetTextResMode(true);
  SetText(box, "text", "ignored");
  EXPECT_STREQ(box->GetText(), "");
  box->SetTextResMode(false);
  SetText(box, "text", "kept");
  EXPECT_STREQ(box->GetText(), "kept");
}

// The case values are measured from the sprite's centre, so 50 is added to compare them with the
// quad. For an 18 wide text in a 100 wide sprite, 0 gives 0 to 18, 1 gives 82 to 100, 2 gives 41
// to 59, and 3 spans the full 0 to 100.
TEST_F(TextBoxTest, QuadFollowsTheAlignment) {
  TextBox* box = Make<TextBox>(TextBox::s_type);
  box->SetText("ab");  // 18 x 18 in the built-in font at scale 1
  box->SetSpriteSize(Vector(100, 50, 0));
  struct Case {
    int alignment;
    float left, right;
  } cases[] = {{0, -50, -32}, {1, 32, 50}, {2, -9, 9}, {3, -50, 50}};
  // The sprite's top-left corner is at the origin: its centre at (50, 25).
  for (const Case& c : cases) {
    box->SetHorizontalAlignment(c.alignment);
    box->ComputeQuad();
    // Corner 0 is the top left and corner 2 the bottom right, so these two give the whole
    // rectangle. The quad is only read after ComputeQuad, which has to run again after each change
    // of alignment or offset.
    const Vector* q = box->GetQuad();
    EXPECT_FLOAT_EQ(q[0].x, c.left + 50) << c.alignment;
    EXPECT_FLOAT_EQ(q[2].x, c.right + 50) << c.alignment;
    EXPECT_FLOAT_EQ(q[0].y, 0) << "the text's top is the sprite's top";
    EXPECT_FLOAT_EQ(q[2].y, 18);
  }
  // The pixel offset is added to the finished quad position: the centred left edge at 41 moves to
  // 361 and the top at 0 moves to 180.
  box->SetPixelOffset(Vector(320, 180, 0));
  box->SetHorizontalAlignment(2);
  box->ComputeQuad();
  EXPECT_FLOAT_EQ(box->GetQuad()[0].x, 361);
  EXPECT_FLOAT_EQ(box->GetQuad()[0].y, 180);
}

bool g_showHud = false;
// The answer is read from a global at each call, so the test can switch it between draws without
// installing another callback.
bool ShowHud() { return g_showHud; }

// The HUD setting matters only while m_playMode is 1 and the box is 2D: it then draws nothing
// unless the HUD is shown. With m_playMode 0, or as a 3D box, it draws either way, and zero
// opacity suppresses even the 3D box.
TEST_F(TextBoxTest, A2DBoxHidesWhileTheSceneIsStoppedUnlessTheHudIsShown) {
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  ASSERT_TRUE(gfx->BeginScene());
  TextBox::SetShowHudSource(ShowHud);
  TextBox* box = Make<TextBox>(TextBox::s_type);
  box->Set3D(false);
  box->SetText("hi");
  box->SetSpriteSize(Vector(100, 20, 0));
  // Clearing the recorder first makes the count that of this one draw. The text "hi" takes two
  // calls in 2D and one in 3D.
  auto draws = [&]() {
    D3D9Recorder::Get().Clear();
    box->Draw();
    return D3D9Recorder::Get().Count(D3D9_DRAW_PRIMITIVE_UP);
  };
  m_scene->m_playMode = 1;
  EXPECT_EQ(draws(), 0);
  g_showHud = true;
  EXPECT_EQ(draws(), 2);
  g_showHud = false;
  m_scene->m_playMode = 0;
  EXPECT_EQ(draws(), 2);
  m_scene->m_playMode = 1;
  box->Set3D(true);
  EXPECT_EQ(draws(), 1) << "a 3D box stays, drawn as one triangle list";
  box->SetOpacity(0);
  EXPECT_EQ(draws(), 0);
  // The callback is static and would outlive this test, so it is removed here. The default font
  // buffer has a texture made with the device and is released while the device still exists;
  // TearDown releases it once more.
  TextBox::SetShowHudSource(nullptr);
  FontBuffer::ReleaseDefault();
  delete gfx;
}

// Follows the choice of font through three states: no name, a name whose asset isn't loaded, and a
// loaded asset with its own buffer. The built-in font stands in until the last state is reached,
// so the box can be drawn at any time.
TEST_F(TextBoxTest, TheFontAssetIsUsedOnceLoadedElseTheBuiltInFont) {
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  ASSERT_TRUE(gfx->BeginScene());
  ScopedTempDir dir;
  // The roots point at an empty directory, so the font named below can't load by itself and the
  // test decides when it counts as loaded.
  InitDirectoryRoots(dir.Path().c_str(), nullptr, nullptr, nullptr);
  std::unique_ptr<AssetKit> kit(new AssetKit());
  ASSERT_NE(Font::Register(), nullptr);
  TextBox* box = Make<TextBox>(TextBox::s_type);
  box->SetText("hi");
  box->SetSpriteSize(Vector(100, 20, 0));
  m_scene->m_playMode = 0;
  // Drawing leaves the font's texture bound to sampler 0, and that binding shows which font buffer
  // was used.
  auto drawnWith = [&]() {
    box->Draw();
    return gfx->GetPendingState().samplers[0].texture;
  };
  EXPECT_EQ(drawnWith(), FontBuffer::GetDefault()->GetTexture());
  EXPECT_EQ(nullptr, kit->Manager().FindAsset("/fonts/title.font", Font::s_type)) << "no font named: no asset";
  SetText(box, "font", "/fonts/title.font");
  EXPECT_STREQ(box->GetFont(), "/fonts/title.font");
  // The setter holds a reference to the font asset, not loaded yet (no
  // derived file).
  Font* font = CastToFont(kit->Manager().FindAsset("/fonts/title.font", Font::s_type));
  ASSERT_NE(nullptr, font);
  EXPECT_EQ(1u, font->GetRefCount());
  EXPECT_EQ(drawnWith(), FontBuffer::GetDefault()->GetTexture()) << "not loaded yet";
  FontBuffer* asset = new FontBuffer(FontBuffer::GetDefaultDesc());
  ASSERT_NE(asset->GetTexture(), nullptr);
  // The buffer is attached before the asset is marked as loaded, so the font never counts as
  // loaded without one.
  font->SetFontBuffer(asset);
  font->SetLoadedFrom(1, 0);
  EXPECT_EQ(drawnWith(), asset->GetTexture());
  EXPECT_EQ(box->GetFontBuffer(), asset);
  // Another name lets the first font go.
  kit->Manager().SetReleaseUnreferenced(false);
  // Unreferenced assets were told to stay just above, so the pointer to the first font can still
  // be read after the box drops the only reference to it. The new font isn't loaded, which brings
  // the box back to the built-in one.
  SetText(box, "font", "/fonts/other.font");
  EXPECT_EQ(0u, font->GetRefCount());
  EXPECT_EQ(box->GetFontBuffer(), FontBuffer::GetDefault());
  // An empty name makes the box let go of the second font before all assets are deleted. The font
  // type is unregistered only after its instances are gone, and the device outlasts everything
  // that owns a texture.
  SetText(box, "font", "");
  kit->Manager().DeleteAllAssets();
  Font::Unregister();
  kit.reset();
  ResetFileSystem();
  FontBuffer::ReleaseDefault();
  delete gfx;
}

// Both spellings of a pair must be registered, and only the second may be marked deprecated. A new
// pair belongs in this table with the current name first.
TEST_F(TextBoxTest, DeprecatedKeysShareTheAccessors) {
  EntityType* type = TextBox::s_type;
  const char* pairs[][2] = {{"textResMode", "textres_mode"},        {"useSlotIndex", "use_slot_index"},
                            {"textSlotIndex", "textslot_index"},    {"textColor", "text_color"},
                            {"textScaling", "text_scale"},          {"horizontalSpacing", "horizontal_spacing"},
                            {"horizontalAlignment", "horizontal_alignment"},
                            {"verticalAlignment", "vertical_alignment"}};
  for (auto& p : pairs) {
    EXPECT_FALSE(type->IsPropertyDeprecated(GetPropertyId(p[0]))) << p[0];
    EXPECT_TRUE(type->IsPropertyDeprecated(GetPropertyId(p[1]))) << p[1];
  }
  EXPECT_TRUE(type->IsPropertyReadOnly(GetPropertyId("actualBoxSize")));
  EXPECT_TRUE(type->IsPropertyReadOnly(GetPropertyId("stringWidth")));
  EXPECT_TRUE(type->IsOfType(Sprite::s_type));
}

}  // namespace
