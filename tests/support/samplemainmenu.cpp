/*
 * Builds the main menu's node tree and writes the text resource its labels read. AddSampleMainMenu
 * is the way in: it writes the texts, makes the two text slots and the menu control, then hands on
 * to helpers for the backdrop, the windows with their buttons, and the key bindings. The helpers
 * report failure as null or false, and the first failure stops the rest; nodes made up to then
 * stay where they are. Labels and buttons find their words by slot number, which is the index of
 * an entry in the text resource. The block assets are read back from the written files, so
 * AddSampleMainMenu has to run before AddSampleMainMenuBlockAssets.
 */
#include "tests/support/samplemainmenu.h"

#include <string>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/textres/textres.h"
#include "kernel/scenegraph/blockfile.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/toolbox/str.h"
#include "tests/support/recordingasset.h"
#include "tests/support/samplecoop.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplemenus.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/samplescenery.h"
#include "tests/support/samplesettings.h"

const char* const kSampleMenuTextPath = "/text/menu.txt";
const char* const kSampleMenuPressStartText = "Press Enter";
// Runs in step with kSampleMainButtonSlots: index 2 is the node "Co-op", whose label shows slot
// 201. A change of order in one array needs the same change in the other.
const char* const kSampleMainButtons[kSampleMainButtonCount] = {"Korvane",  "Brannock",     "Co-op", "Start",
                                                                "Settings", "Achievements", "Quit"};
const int32_t kSampleMainButtonSlots[kSampleMainButtonCount] = {21, 22, 201, 202, 203, 204, 205};

namespace {

// The menu texts by slot; every other slot holds an empty text.
struct MenuText {
  int32_t slot;
  const char* text;
};
// A slot must lie below kSampleMenuTextCount (240) to reach the resource, since WriteMenuTexts
// asks for slots 0 to 239 only. Of two rows with the same slot, the first would win.
const MenuText kMenuTexts[] = {
    {21, "Korvane"},   {22, "Brannock"},      {201, "Co-op"},    {202, "Start"},    {203, "Settings"},
    {204, "Achievements"}, {205, "Quit"},     {206, "Back"},     {207, "Yes"},      {208, "No"},
    {211, "Chapter 1"}, {212, "Chapter 2"},   {213, "Chapter 3"}, {214, "Chapter 4"}, {215, "Chapter 5"},
    {216, "Chapter 6"}, {220, "Quit the game?"}, {kSamplePressStartSlot, kSampleMenuPressStartText},
    {232, "Player 2: connect a pad"}, {233, "Player 2: join on the keyboard"}, {234, "Press Start to join"},
};
// The chapter buttons count up from kFirstChapterSlot, so the six chapter texts must stay on
// consecutive slots, 211 to 216.
const int32_t kBackSlot = 206, kYesSlot = 207, kNoSlot = 208, kFirstChapterSlot = 211, kQuitQuestionSlot = 220;

// DIK codes of the keys and the logical menu buttons they give.
struct MenuBinding {
  int32_t key;
  int32_t logical;
};
// RETURN has two rows because one binding node carries one logical button; the key thus gives both
// select and start.
const MenuBinding kMenuBindings[] = {
    {200, 0},  // UP: menu up
    {208, 1},  // DOWN: menu down
    {28, 2},   // RETURN: select
    {1, 3},    // ESCAPE: back
    {28, 4},   // RETURN: start
    {203, 5},  // LEFT: menu left
    {205, 6},  // RIGHT: menu right
};

// The layers: the backdrop under the windows, the labels over them.
const int kBackdropLayer = 40;
// The backdrop's sprites take layers 40 to 42 and the windows 45 and 46, so a backdrop piece added
// above layer 44 would mix with the buttons.
const int kWindowLayer = 45;

// Looks in this table first, then in the co-op texts, and falls back to an empty string. It never
// returns null, so WriteSampleTextRes can convert each result without a check.
const char* TextOfSlot(int32_t slot) {
  for (const MenuText& t : kMenuTexts)
    if (t.slot == slot) return t.text;
  if (const char* coop = SampleCoopMenuText(slot)) return coop;
  return "";
}

bool WriteMenuTexts() {
  return WriteSampleTextRes(kSampleMenuTextPath, "MENU_TEXT_", kSampleMenuTextCount, &TextOfSlot);
}

// A flat-coloured 2D sprite (the flare texture's middle texel, tinted).
Sprite* FlatSprite(SampleNodeMaker& maker, const char* type, const char* name, Node* parent, const Vector& colour,
                   int layer) {
  Sprite* sprite = CastToSprite(maker.Make(type, name, parent));
  if (!sprite) return nullptr;
  sprite->Set3D(false);
  sprite->SetTexture(kSampleFlareTexturePath);
  // All four corners get the same texture coordinate (0.5, 0.5), so the whole sprite samples one
  // point and shows an even colour, whatever its size.
  for (int corner = 0; corner < 4; ++corner) {
    sprite->SetUV(corner, 0, 0.5f);
    sprite->SetUV(corner, 1, 0.5f);
    sprite->SetColorAsVector(corner, colour);
  }
  sprite->SetPriorityLayer(layer);
  return sprite;
}

// A 2D text box of the console font showing a piece of the slot's text
// resource, in a box of the size (pixels of the 1280 x 720 screen).
TextBox* SlotText(SampleNodeMaker& maker, const char* name, Node* parent, Node* slot, int32_t piece, const float box[2],
                  int layer, const char* type = "TextBox") {
  // The cast is unchecked: type must name a TextBox or a script type built on one, as the main
  // window's "MenuMouseInput(TextBox)" is.
  TextBox* text = static_cast<TextBox*>(maker.Make(type, name, parent));
  if (!text) return nullptr;
  text->Set3D(false);
  text->SetFont(kSampleFontPath);
  text->SetColor(Vector(1, 1, 1));
  // In this mode the text comes from the slot node's resource at index piece, so no text is set on
  // the box itself.
  text->SetTextResMode(true);
  text->SetTextSlot(slot);
  text->SetTextSlotIndex(piece);
  text->SetSpriteSize(Vector(box[0], box[1], 1));
  text->SetPriorityLayer(layer);
  return text;
}


// A button of a window: its root sprite (placed by the layout, not drawn)
// holding its "Name" label on the menu text of the slot.
bool Button(SampleNodeMaker& maker, Node* window, const char* name, Node* texts, int32_t slot,
            const char* labelType = "TextBox") {
  Node* button = maker.Make("MenuWidgetButton(Node)", name, window);
  Sprite* root = button ? FlatSprite(maker, "Sprite", "RootSprite", button, Vector(1, 1, 1), kWindowLayer) : nullptr;
  if (!root) return false;
  root->SetSpriteSize(Vector(kSampleMenuLabelBox[0], kSampleMenuLabelBox[1], 1));
  // Clear at any opacity: opening the window makes the whole window opaque.
  for (int corner = 0; corner < 4; ++corner) root->SetCornerAlpha(corner, 0.0f);
  // The slot goes both to the label and to the button's script property, so the two name the same
  // text. The label hangs under the root sprite and so moves with it when the window lays out its
  // rows.
  return SlotText(maker, "Name", root, texts, slot, kSampleMenuLabelBox, kWindowLayer + 1, labelType) &&
         SetSampleScriptProperty(button, "m_iNameTextSlot", slot);
}

// The backdrop panel with its heading and the logo.
bool AddBackdrop(SampleNodeMaker& maker, Node* content, Node* sampleTexts) {
  Node* background = maker.Make("MenuBackground(Node)", "menu background", content);
  Sprite* panel = background ? FlatSprite(maker, "Sprite", "Panel", background, kSampleMenuBackdropColour, kBackdropLayer)
                             : nullptr;
  if (!panel) return false;
  // Anchor 0 takes the left edge and anchor 2 the top. With the rectangle's values the panel runs
  // from 0.1 to 0.9 across and from 0.26 to 0.92 down.
  panel->SetAnchor(0, kSampleMenuBackdropRect[0]);
  panel->SetAnchor(2, kSampleMenuBackdropRect[1]);
  panel->SetRelativeSize2D(Vector(kSampleMenuBackdropRect[2], kSampleMenuBackdropRect[3], 1));
  const float headingBox[2] = {900.0f, 40.0f};
  // The heading reads piece 0 of the sample texts, not of the menu texts; the background's
  // _iHeadingTextSlot below is given the same index.
  TextBox* heading = SlotText(maker, "Heading", background, sampleTexts, 0, headingBox, kBackdropLayer + 1);
  if (!heading) return false;
  heading->SetAnchor(0, kSampleMenuHeadingAnchors[0]);
  heading->SetAnchor(2, kSampleMenuHeadingAnchors[1]);
  Sprite* logo = CastToSprite(maker.Make("Menu3DSprite(Sprite)", "logo", content));
  if (!logo) return false;
  logo->Set3D(false);
  logo->SetTexture(kSampleWallTexturePath);
  // As fractions of the screen: the writer has no screen of that size.
  logo->SetRelativeOffset(Vector(kSampleMenuLogoRect[0] / 1280.0f, kSampleMenuLogoRect[1] / 720.0f, 0));
  logo->SetRelativeSize2D(Vector(kSampleMenuLogoRect[2] / 1280.0f, kSampleMenuLogoRect[3] / 720.0f, 1));
  logo->SetPriorityLayer(kBackdropLayer + 2);
  return SetSampleScriptProperty(background, "_iHeadingTextSlot", int32_t(0));
}

// The main menu scene control with its windows and its black screen.
bool AddControl(SampleNodeMaker& maker, Node* content, Node* texts) {
  // The windows are made first and the control's references to them set last, because an EntityRef
  // needs its node to exist.
  Node* control = maker.Make("MainMenuSceneCtrl(Node)", "main menu control", content);
  if (!control) return false;
  control->SetUseRealtime(true);
  Sprite* fade = AddSampleBlackScreen(maker, "FadeCtrl", control);
  if (!fade) return false;
  // Counted down from the number of layers, so the black screen keeps its place near the top if
  // that number changes.
  fade->SetPriorityLayer(Sprite::kPriorityLayerCount - 2);
  fade->SetUseRealtime(true);
  Node* title = AddSampleMenuWindow(maker, "title screen", content, 5);
  TextBox* press = title ? SlotText(maker, "press start", title, texts, kSamplePressStartSlot, kSampleMenuPressStartBox,
                                    kWindowLayer + 1)
                         : nullptr;
  if (!press) return false;
  press->SetAnchor(0, kSampleMenuPressStartAnchors[0]);
  press->SetAnchor(2, kSampleMenuPressStartAnchors[1]);
  Node* main = AddSampleMenuWindow(maker, "main window", content, kSampleMainButtonCount);
  bool ok = main != nullptr;
  // The buttons must all be in place before AddSampleMenus runs: it fails unless it finds exactly
  // kSampleMainButtonCount "Name" labels in the window. It then adds the selector and raises the
  // row limit from 7 to 8.
  for (int i = 0; ok && i < kSampleMainButtonCount; ++i)
    ok = Button(maker, main, kSampleMainButtons[i], texts, kSampleMainButtonSlots[i], kSampleMenuMouseLabelType);
  ok = ok && AddSampleMenus(maker, main);
  Node* chapters = ok ? AddSampleMenuWindow(maker, "level select window", content, 7) : nullptr;
  // An earlier failure leaves chapters null, so this keeps ok false as well as catching a window
  // that could not be made.
  ok = chapters != nullptr;
  // i = 0 makes "Chapter1" on slot 211 and i = 5 makes "Chapter6" on slot 216; with "Back" they
  // fill the window's seven rows.
  for (int i = 0; ok && i < 6; ++i)
    ok = Button(maker, chapters, ("Chapter" + std::to_string(i + 1)).c_str(), texts, kFirstChapterSlot + i);
  ok = ok && Button(maker, chapters, "Back", texts, kBackSlot);
  Node* quit = ok ? AddSampleMenuWindow(maker, "quit window", content, 2) : nullptr;
  const float questionBox[2] = {600.0f, 40.0f};
  TextBox* question = quit ? SlotText(maker, "question", quit, texts, kQuitQuestionSlot, questionBox, kWindowLayer + 1)
                           : nullptr;
  // Also catches the failures before it: when ok is false, quit is null and so is question.
  if (!question) return false;
  question->SetAnchor(0, 0.4f);
  question->SetAnchor(2, 0.38f);
  return Button(maker, quit, "Yes", texts, kYesSlot) && Button(maker, quit, "No", texts, kNoSlot) &&
         SetSampleScriptProperty(control, "_eTitleScreenWindow", EntityRef(title)) &&
         SetSampleScriptProperty(control, "_ePressStartTextBox", EntityRef(press)) &&
         SetSampleScriptProperty(control, "_eMainWindow", EntityRef(main)) &&
         SetSampleScriptProperty(control, "_eLevelSelectWindow", EntityRef(chapters)) &&
         SetSampleScriptProperty(control, "_eQuitWindow", EntityRef(quit));
}

// The menu buttons in the keyboard's map of the game's input control.
bool AddMenuBindings(SampleNodeMaker& maker, Node* master) {
  // The keyboard map must already be below master; it is looked up by name and not made here.
  Node* keyMap = master ? master->FindByName("keyboard map") : nullptr;
  if (!keyMap) return false;
  for (const MenuBinding& b : kMenuBindings) {
    Node* binding = maker.Make("InputButtonMap(Node)", "menu binding", keyMap);
    if (!SetSampleScriptProperty(binding, "m_ideviceid", b.key) || !SetSampleScriptProperty(binding, "m_iPriority", int32_t(0)) ||
        !SetSampleScriptProperty(binding, "m_iLogicalId", b.logical))
      return false;
  }
  return true;
}

}  // namespace

// Returns null if a property cannot be set, though the node then stays under parent. The window
// starts disabled, so whatever opens it has to enable it.
Node* AddSampleMenuWindow(SampleNodeMaker& maker, const char* name, Node* parent, int32_t maxShown) {
  Node* window = maker.Make("MenuWindow(Node)", name, parent);
  if (!window || !SetSampleScriptProperty(window, "m_iMaxDisplayedWidgets", maxShown) ||
      !SetSampleScriptProperty(window, "m_nWidgetVerticalSpacing", kSampleMenuRowSpacing))
    return nullptr;
  window->SetEnabled(false);
  return window;
}

// Fills a temporary asset, writes its derived form and deletes it. Entries are added in order from
// 0, so an entry's index is its slot number; the keys have no padding, for example MENU_TEXT_7.
bool WriteSampleTextRes(const char* path, const char* keyPrefix, int32_t count, const char* (*textOf)(int32_t)) {
  AssetManager* manager = AssetManager::GetInstance();
  if (!manager || !TextRes::s_type) return false;
  TextRes* texts = static_cast<TextRes*>(TextRes::s_type->CreateAsset(nullptr));
  if (!texts) return false;
  texts->SetName(path);
  bool ok = true;
  for (int32_t piece = 0; piece < count && ok; ++piece) {
    const std::string key = keyPrefix + std::to_string(piece);
    ok = texts->AddEntry(WideText(key.c_str()).data(), WideText(textOf(piece)).data());
  }
  // Skipped when an entry failed, so no incomplete resource is written; the temporary asset is
  // deleted either way.
  ok = ok && manager->WriteDerived(texts, PLATFORM_PC);
  DeleteEntity(texts);
  return ok;
}

// The asset made here serves only to turn the type and path into the derived file's name; its
// contents come from the file, which must have been written before.
bool AddSampleDerivedToBlock(BlockHeaderWriter& writer, AssetType* type, const char* path) {
  Asset* asset = type ? type->CreateAsset(nullptr) : nullptr;
  if (!asset) return false;
  asset->SetName(path);
  const Str file = asset->GetDerivedPath(PLATFORM_PC, true);
  DeleteEntity(asset);
  FileBuffer buffer(file.CStr(), kFileRead | kFileBinary);
  const int32_t size = buffer.IsOpen() ? buffer.GetSize() : -1;
  // A file that did not open has size -1 and fails here too, as does one too short for its two
  // leading words.
  if (size < 8) return false;
  std::vector<uint8_t> derived(static_cast<size_t>(size));
  if (buffer.Read(derived.data(), size) != size) return false;
  // Leaves out the first 8 bytes: a file of 108 bytes gives a shared asset of 100. A file of
  // exactly 8 gives an empty body.
  writer.AddSharedAsset(type->GetTypeId(), path, std::vector<uint8_t>(derived.begin() + 8, derived.end()));
  return true;
}

// The two makers are not interchangeable: fragmentMaker makes what goes below content, and
// sceneMaker only the bindings in the master's keyboard map.
bool AddSampleMainMenu(SampleNodeMaker& fragmentMaker, Node* content, SampleNodeMaker& sceneMaker, Node* master) {
  if (!content || !WriteMenuTexts()) return false;
  TextSlot* texts = static_cast<TextSlot*>(fragmentMaker.Make("TextSlot", "menu texts", content));
  TextSlot* sampleTexts = texts ? static_cast<TextSlot*>(fragmentMaker.Make("TextSlot", "sample texts", content)) : nullptr;
  if (!sampleTexts) return false;
  texts->SetTextRes(kSampleMenuTextPath);
  sampleTexts->SetTextRes(kSampleTextPath);
  Node* sounds = fragmentMaker.Make("MenuSoundInit(Node)", "menu sounds", content);
  Node* pulse = sounds ? fragmentMaker.Make("MenuButtonPulsate(Node)", "button pulse", content) : nullptr;
  Node* menus = pulse ? fragmentMaker.Make("MenuCtrl(Node)", "menu control", content) : nullptr;
  // Each node above is made only if the one before it was, so this one test covers all three.
  if (!menus) return false;
  pulse->SetUseRealtime(true);
  return SetSampleScriptProperty(menus, "m_eMenuTextSlots", EntityRef(texts)) &&
         AddBackdrop(fragmentMaker, content, sampleTexts) && AddControl(fragmentMaker, content, texts) &&
         AddSampleCoop(fragmentMaker, content, texts) && AddMenuBindings(sceneMaker, master) &&
         AddSampleMainMenuSettings(fragmentMaker, content);
}

bool AddSampleMainMenuBlockAssets(BlockHeaderWriter& writer) {
  return AddSampleDerivedToBlock(writer, TextRes::s_type, kSampleMenuTextPath) && AddSampleCoopBlockAssets(writer);
}

std::vector<std::string> SampleMainMenuFiles() {
  // Spelt out by hand and not worked out from kSampleMenuTextPath, so a change to that path has to
  // be made here as well.
  std::vector<std::string> files = {"/derived_pc/text/menu.textres_h_z"};
  const std::vector<std::string> coop = SampleCoopFiles();
  files.insert(files.end(), coop.begin(), coop.end());
  return files;
}
