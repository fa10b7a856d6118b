/*
 * Builds a settings menu as scene nodes: one control, eight windows below it and the rows in them,
 * tied together by script properties that hold node references and text pieces. AddSettings does
 * the work shared by the main menu and the level: it writes the two text resources, then makes the
 * text slot, the control and the windows. The makers return null on failure and their callers
 * chain on that, so the first failure ends the build and leaves the nodes made so far in place.
 * The block step takes the same two resources, so it belongs after a build.
 */
#include "tests/support/samplesettings.h"

#include <string>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/textres/textres.h"
#include "kernel/scenegraph/blockfile.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/toolbox/str.h"
#include "tests/support/recordingasset.h"
#include "tests/support/sampleaudio.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplemainmenu.h"
#include "tests/support/samplenodemaker.h"

const char* const kSampleSettingsTextPath = "/text/settings.txt";
const char* const kSampleKeyNamesPath = "/text/keynames.txt";
// Each name serves three times: as the row's node name, as the key the row is found by again, and
// as the middle of a property of the control, so "Gamma" goes with "_eGammaSelector". Renaming one
// here without that property breaks the wiring.
const char* const kSampleVideoSelectors[kSampleVideoSelectorCount] = {"Brightness", "Contrast", "Gamma", "Saturation"};
// Shown text only, matched to the selectors by index; it can be reworded without touching the
// wiring.
const char* const kSampleVideoLabels[kSampleVideoSelectorCount] = {"Brightness", "Contrast", "Gamma", "Saturation"};

namespace {

// The settings texts by piece; every other piece is empty. The selectors'
// two-way entries and the device names sit at the pieces the settings menu
// control adds them by; the labels below them.
struct SettingsText {
  // The text's index in the resource, and the number a widget's label property holds.
  int32_t piece;
  const char* text;
};
// Counts up from 1 to kLabelPrompt at 35, which leaves 36 to 53 free before the first fixed piece,
// 54. Adding a label in the middle renumbers those after it, so the text resource and the nodes
// have to be written again together.
enum Label : int32_t {
  kLabelHowToPlay = 1,
  kLabelSettings,
  kLabelControls,
  kLabelBack,
  kLabelVideo,
  kLabelAudio,
  kLabelSubtitles,
  kLabelBrightness,
  kLabelContrast,
  kLabelGamma,
  kLabelSaturation,
  kLabelMaster,
  kLabelEffects,
  kLabelVoice,
  kLabelMusic,
  kLabelPlayer1,
  kLabelPlayer2,
  kLabelConfigure,
  kLabelKeyboardOnly,
  kLabelSensitivity,
  kLabelInvertX,
  kLabelInvertY,
  kLabelForward,
  kLabelBackward,
  kLabelLeft,
  kLabelRight,
  kLabelFastAttack,
  kLabelHeavyAttack,
  kLabelCamUp,
  kLabelCamDown,
  kLabelCamLeft,
  kLabelCamRight,
  kLabelDefaults,
  kLabelHowToPlayText,
  kLabelPrompt,
};
// Looked up by piece, so the order of the entries is free, but of two entries with the same piece
// only the first is found.
const SettingsText kSettingsTexts[] = {
    {kLabelHowToPlay, "How to play"},
    {kLabelSettings, "Settings"},
    {kLabelControls, "Controls"},
    {kLabelBack, "Back"},
    {kLabelVideo, "Video"},
    {kLabelAudio, "Audio"},
    {kLabelSubtitles, "Subtitles"},
    {kLabelBrightness, kSampleVideoLabels[0]},
    {kLabelContrast, kSampleVideoLabels[1]},
    {kLabelGamma, kSampleVideoLabels[2]},
    {kLabelSaturation, kSampleVideoLabels[3]},
    {kLabelMaster, "Master volume"},
    {kLabelEffects, "Effects volume"},
    {kLabelVoice, "Voice volume"},
    {kLabelMusic, "Music volume"},
    {kLabelPlayer1, "Player 1"},
    {kLabelPlayer2, "Player 2"},
    {kLabelConfigure, "Configure"},
    {kLabelKeyboardOnly, "Keyboard only"},
    {kLabelSensitivity, "Camera speed"},
    {kLabelInvertX, "Invert X"},
    {kLabelInvertY, "Invert Y"},
    {kLabelForward, "Forward"},
    {kLabelBackward, "Backward"},
    {kLabelLeft, "Left"},
    {kLabelRight, "Right"},
    {kLabelFastAttack, "Fast attack"},
    {kLabelHeavyAttack, "Heavy attack"},
    {kLabelCamUp, "Camera up"},
    {kLabelCamDown, "Camera down"},
    {kLabelCamLeft, "Camera left"},
    {kLabelCamRight, "Camera right"},
    {kLabelDefaults, "Defaults"},
    {kLabelHowToPlayText, "Walk with W A S D, strike with the mouse"},
    {kLabelPrompt, "Press a key"},
    {54, "Yes"},
    {55, "No"},
    {82, "Keyboard"},
    {126, "On"},
    {127, "Off"},
    {129, "Inverted"},
    {130, "Normal"},
    {232, "No device"},
};

// The key names: a device button's entry is its id + 1 (entry 0: none),
// the mouse buttons from 256 + 1.
struct KeyName {
  // The button's own id; the lookup adds the 1, so do not add it in the table.
  int32_t id;
  const char* name;
};
const KeyName kKeyNames[] = {
    {2, "1"},          {3, "2"},         {4, "3"},          {5, "4"},       {6, "5"},     {7, "6"},
    {8, "7"},          {9, "8"},         {10, "9"},         {11, "0"},      {16, "Q"},    {17, "W"},
    {18, "E"},         {19, "R"},        {20, "T"},         {21, "Y"},      {22, "U"},    {23, "I"},
    {24, "O"},         {25, "P"},        {28, "Return"},    {30, "A"},      {31, "S"},    {32, "D"},
    {33, "F"},         {34, "G"},        {35, "H"},         {36, "J"},      {37, "K"},    {38, "L"},
    {44, "Z"},         {45, "X"},        {46, "C"},         {47, "V"},      {48, "B"},    {49, "N"},
    {50, "M"},         {57, "Space"},    {200, "Up"},       {203, "Left"},  {205, "Right"},
    {208, "Down"},     {257, "Left mouse"}, {258, "Middle mouse"}, {260, "Right mouse"},
};
// One past the highest entry: id 260 lies at entry 261, and entries 0 to 261 make 262. A key with
// a higher id needs a larger count.
const int32_t kKeyNameCount = 262;

// LOGICAL_INPUT_BUTTONS of the keyboard page's lines.
const int32_t kMoveUp = 30, kMoveDown = 31, kMoveLeft = 32, kMoveRight = 33, kFastAttack = 21, kHeavyAttack = 22;
const int32_t kCameraUp = 36, kCameraDown = 37, kCameraLeft = 38, kCameraRight = 39;

// Layers: over the main menu's backdrop and its windows' rows.
const int kRowLayer = 45;

// Handed to WriteSampleTextRes as the source of the texts. A piece without an entry, such as 0 or
// 36, gives an empty string and not null.
const char* SettingsTextOf(int32_t piece) {
  for (const SettingsText& t : kSettingsTexts)
    if (t.piece == piece) return t.text;
  return "";
}
// Takes the entry, not the id: entry 3 finds id 2 and gives "1", entry 258 finds id 257 and gives
// "Left mouse", and entry 2 finds nothing and gives an empty string.
const char* KeyNameOf(int32_t entry) {
  for (const KeyName& k : kKeyNames)
    if (k.id + 1 == entry) return k.name;
  return "";
}

// What every row of a window is made with.
struct Rows {
  // Held by reference, so the rows take their ids from the same count as the caller's other nodes.
  SampleNodeMaker& maker;
  // The one slot the windows' text boxes share, which is why a label is a piece of the settings
  // texts.
  TextSlot* texts;
};

// A 2D text box of the console font, in white, in a box of the size
// (pixels of the 1280 x 720 screen).
TextBox* Text(Rows& rows, const char* name, Node* parent, const float box[2]) {
  // The cast is unchecked, so the type name given to the maker has to stay that of a text box.
  TextBox* text = static_cast<TextBox*>(rows.maker.Make("TextBox", name, parent));
  if (!text) return nullptr;
  text->Set3D(false);
  text->SetFont(kSampleFontPath);
  text->SetColor(Vector(1, 1, 1));
  text->SetTextResMode(true);
  // Only the slot is set here, not the piece. A row's label gets its piece through the widget's
  // m_iNameTextSlot, a notice sets it on the box itself.
  text->SetTextSlot(rows.texts);
  text->SetSpriteSize(Vector(box[0], box[1], 1));
  // Layer 46 against the root sprite's 45, so the row's sprite cannot cover its text.
  text->SetPriorityLayer(kRowLayer + 1);
  return text;
}

// A row's root sprite, clear: the window's layout places it.
Sprite* Root(Rows& rows, Node* widget, const float box[2]) {
  Sprite* root = AddSampleFlatSprite(rows.maker, "Sprite", "RootSprite", widget, Vector(1, 1, 1));
  if (!root) return nullptr;
  root->SetSpriteSize(Vector(box[0], box[1], 1));
  root->SetPriorityLayer(kRowLayer);
  // The colour is plain white, so it is the four corner alphas that make the sprite clear. It
  // stays enabled, as the parent of the row's texts.
  for (int corner = 0; corner < 4; ++corner) root->SetCornerAlpha(corner, 0.0f);
  return root;
}

// "Back" keeps its own anchors.
bool PlaceBack(Node* widget) {
  // Set as properties of the widget and not as anchors of its root sprite, because the sprite is
  // the layout's to place.
  return SetSampleScriptProperty(widget, "m_nLeftAnchor", kSampleSettingsBackAnchors[0]) &&
         SetSampleScriptProperty(widget, "m_nTopAnchor", kSampleSettingsBackAnchors[1]);
}

// The shape the row makers share: the widget's script node, a "RootSprite" below it and the texts
// below that. The label goes to the widget as a piece number.
Node* Button(Rows& rows, Node* window, const char* name, int32_t label) {
  Node* button = rows.maker.Make("MenuWidgetButton(Node)", name, window);
  Sprite* root = button ? Root(rows, button, kSampleSettingsButtonBox) : nullptr;
  if (!root || !Text(rows, "Name", root, kSampleSettingsButtonBox) ||
      !SetSampleScriptProperty(button, "m_iNameTextSlot", label))
    return nullptr;
  // Reads as (is "Back" and could not be placed) ? null : button, so a button of any other name
  // skips the placing and is returned as it is.
  return Str(name) == "Back" && !PlaceBack(button) ? nullptr : button;
}

// A selector: its label on the left half of its box, its value right-aligned
// in the value's part, its two arrows (the auto layout places them).
Node* Selector(Rows& rows, Node* window, const char* name, int32_t label) {
  Node* selector = rows.maker.Make("MenuWidgetSelector(Node)", name, window);
  Sprite* root = selector ? Root(rows, selector, kSampleSettingsSelectorBox) : nullptr;
  if (!root) return nullptr;
  const float labelBox[2] = {kSampleSettingsSelectorBox[0] / 2, kSampleSettingsSelectorBox[1]};
  // The row's width times the span between the two value anchors: a row 400 wide with anchors 0.5
  // and 0.9 would give 160. It keeps the box in step with the anchors set on it below.
  const float valueBox[2] = {kSampleSettingsSelectorBox[0] * (kSampleSettingsValueAnchors[1] - kSampleSettingsValueAnchors[0]),
                             kSampleSettingsSelectorBox[1]};
  TextBox* value = Text(rows, "Value", root, valueBox);
  // Tests both boxes at once; the value box, made just above, is not touched before this line.
  if (!Text(rows, "Name", root, labelBox) || !value) return nullptr;
  value->SetAnchor(0, kSampleSettingsValueAnchors[0]);
  value->SetAnchor(1, kSampleSettingsValueAnchors[1]);
  value->SetHorizontalModifier(1);
  value->SetHorizontalAlignment(1);
  for (const char* arrow : {"ArrowLeft", "ArrowRight"}) {
    Sprite* sprite = AddSampleFlatSprite(rows.maker, "Sprite", arrow, root, kSampleSettingsArrowColour);
    if (!sprite) return nullptr;
    sprite->SetPriorityLayer(kRowLayer + 1);
  }
  return SetSampleScriptProperty(selector, "m_iNameTextSlot", label) ? selector : nullptr;
}

// A button-map line for the logical button: its label, its key's name.
Node* ButtonMap(Rows& rows, Node* window, const char* name, int32_t label, int32_t logical) {
  Node* line = rows.maker.Make("MenuWidgetButtonMap(Node)", name, window);
  Sprite* root = line ? Root(rows, line, kSampleSettingsSelectorBox) : nullptr;
  if (!root) return nullptr;
  const float labelBox[2] = {kSampleSettingsSelectorBox[0] / 2, kSampleSettingsSelectorBox[1]};
  // Half the row wide, like the label. Unlike a selector's value it gets only a left anchor and no
  // right alignment, so its width does not depend on the second value anchor.
  TextBox* key = Text(rows, "Value", root, labelBox);
  if (!Text(rows, "Name", root, labelBox) || !key) return nullptr;
  key->SetAnchor(0, kSampleSettingsValueAnchors[0]);
  // The line stores the logical button, not a key, and no key name is filled in here.
  return SetSampleScriptProperty(line, "m_iNameTextSlot", label) && SetSampleScriptProperty(line, "_iButtonId", logical)
             ? line
             : nullptr;
}

// A window of the settings menu control, shut until it is opened.
Node* Window(Rows& rows, Node* control, const char* name, const char* property, int32_t maxShown) {
  // The property is the control's own reference to this window, so each window has to be given a
  // different one; a repeated name would replace the earlier reference.
  Node* window = rows.maker.Make("MenuWindow(Node)", name, control);
  if (!window || !SetSampleScriptProperty(window, "m_iMaxDisplayedWidgets", maxShown) ||
      !SetSampleScriptProperty(window, "m_nLeftWidgetOffset", kSampleSettingsRowLeft) ||
      !SetSampleScriptProperty(window, "m_nTopWidgetOffset", kSampleSettingsRowTop) ||
      !SetSampleScriptProperty(window, "m_nWidgetVerticalSpacing", kSampleSettingsRowSpacing) ||
      !SetSampleScriptProperty(control, property, EntityRef(window)))
    return nullptr;
  window->SetEnabled(false);
  // On the real clock, like the control, so the menu keeps running while the game clock is
  // stopped.
  window->SetUseRealtime(true);
  return window;
}

struct Row {
  enum Kind { kButton, kSelector, kLine } kind;
  const char* name;
  int32_t label;
  // Read only for kLine; the other kinds pass 0.
  int32_t logical;
};

bool AddRows(Rows& rows, Node* window, const std::vector<Row>& list) {
  for (const Row& row : list) {
    // Whatever is neither a button nor a selector becomes a button-map line, so a new kind needs a
    // branch of its own here.
    Node* made = row.kind == Row::kButton     ? Button(rows, window, row.name, row.label)
                 : row.kind == Row::kSelector ? Selector(rows, window, row.name, row.label)
                                              : ButtonMap(rows, window, row.name, row.label, row.logical);
    if (!made) return false;
  }
  return true;
}

// A window showing one text at the rows' first place.
bool AddNotice(Rows& rows, Node* window, int32_t piece) {
  // Sits where the window's rows would start. In the how-to window that does not depend on the row
  // beside it, since "Back" is placed by its own anchors.
  const float box[2] = {700.0f, 40.0f};
  TextBox* text = Text(rows, "text", window, box);
  if (!text) return false;
  // No widget stands above this text to pass it a label, so the piece is set directly.
  text->SetTextSlotIndex(piece);
  text->SetAnchor(0, kSampleSettingsRowLeft);
  text->SetAnchor(2, kSampleSettingsRowTop);
  return true;
}

bool AddWindows(Rows& rows, Node* control) {
  const Row::Kind B = Row::kButton, S = Row::kSelector, L = Row::kLine;
  // Each window is made only if the one before it was. The last argument is the most rows shown at
  // once.
  Node* top = Window(rows, control, "help and options window", "_eHelpAndOptionsWindow", 4);
  Node* howTo = top ? Window(rows, control, "how to play window", "_eHowToPlayWindow", 1) : nullptr;
  Node* settings = howTo ? Window(rows, control, "settings window", "_eSettingsWindow", 4) : nullptr;
  Node* video = settings ? Window(rows, control, "video settings window", "_eVideoSettingsWindow", 5) : nullptr;
  Node* audio = video ? Window(rows, control, "audio settings window", "_eAudioSettingsWindow", 5) : nullptr;
  Node* devices = audio ? Window(rows, control, "control setup window", "_eControlSetupPCWindow", 5) : nullptr;
  // The one window with more rows than it shows: 16 rows, 7 at a time. The others' limits equal
  // their row counts, down to 0 for the prompt, which has a notice and no rows.
  Node* keys = devices ? Window(rows, control, "keyboard setup window", "_ePCSetupWindow", 7) : nullptr;
  Node* prompt = keys ? Window(rows, control, "button prompt window", "_eButtonMapWindow", 0) : nullptr;
  // The chain above passes a null along, so testing the last window covers all eight.
  if (!prompt) return false;
  // Rows are added only once every window exists, and the first failure skips the rest. The video
  // rows pair selector and label by hand, so they must follow the order of the two name arrays.
  const bool ok =
      AddRows(rows, top, {{B, "HowToPlay", kLabelHowToPlay, 0}, {B, "Settings", kLabelSettings, 0},
                          {B, "Entry ControlSetup", kLabelControls, 0}, {B, "Back", kLabelBack, 0}}) &&
      AddNotice(rows, howTo, kLabelHowToPlayText) && AddRows(rows, howTo, {{B, "Back", kLabelBack, 0}}) &&
      AddRows(rows, settings, {{B, "Entry VideoSettings", kLabelVideo, 0}, {B, "Entry AudioSettings", kLabelAudio, 0},
                               {S, "Subtitles", kLabelSubtitles, 0}, {B, "Back", kLabelBack, 0}}) &&
      AddRows(rows, video, {{S, kSampleVideoSelectors[0], kLabelBrightness, 0}, {S, kSampleVideoSelectors[1], kLabelContrast, 0},
                            {S, kSampleVideoSelectors[2], kLabelGamma, 0}, {S, kSampleVideoSelectors[3], kLabelSaturation, 0},
                            {B, "Back", kLabelBack, 0}}) &&
      AddRows(rows, audio, {{S, "Entry MasterVolume", kLabelMaster, 0}, {S, "Entry SoundEffectsVolume", kLabelEffects, 0},
                            {S, "Entry VoiceOverVolume", kLabelVoice, 0}, {S, "Entry MusicVolume", kLabelMusic, 0},
                            {B, "Back", kLabelBack, 0}}) &&
      AddRows(rows, devices, {{S, "Player1InputSelector", kLabelPlayer1, 0}, {B, "Player1Configure", kLabelConfigure, 0},
                              {S, "Player2InputSelector", kLabelPlayer2, 0}, {B, "Player2Configure", kLabelConfigure, 0},
                              {B, "Back", kLabelBack, 0}}) &&
      AddRows(rows, keys, {{S, "KeyboardOnly", kLabelKeyboardOnly, 0}, {S, "CamSensitivity", kLabelSensitivity, 0},
                           {S, "InvertX", kLabelInvertX, 0}, {S, "InvertY", kLabelInvertY, 0},
                           {L, "MoveForward", kLabelForward, kMoveUp}, {L, "MoveBackward", kLabelBackward, kMoveDown},
                           {L, "MoveLeft", kLabelLeft, kMoveLeft}, {L, "MoveRight", kLabelRight, kMoveRight},
                           {L, "FastAttack", kLabelFastAttack, kFastAttack}, {L, "HeavyAttack", kLabelHeavyAttack, kHeavyAttack},
                           {L, "CamUp", kLabelCamUp, kCameraUp}, {L, "CamDown", kLabelCamDown, kCameraDown},
                           {L, "CamLeft", kLabelCamLeft, kCameraLeft}, {L, "CamRight", kLabelCamRight, kCameraRight},
                           {B, "Entry SetAllDefault", kLabelDefaults, 0}, {B, "Back", kLabelBack, 0}}) &&
      AddNotice(rows, prompt, kLabelPrompt);
  if (!ok) return false;
  for (int i = 0; i < kSampleVideoSelectorCount; ++i) {
    const std::string property = std::string("_e") + kSampleVideoSelectors[i] + "Selector";
    // Searched below the video window alone, by the names its rows were made with, so this has to
    // come after the rows.
    if (!SetSampleScriptProperty(control, property.c_str(), EntityRef(video->FindByName(kSampleVideoSelectors[i]))))
      return false;
  }
  return true;
}

// The control with its texts and windows.
Node* AddSettings(SampleNodeMaker& maker, Node* content) {
  // Both resources are written on every call, so the menu's build and the level's write the same
  // files with the same content. Null content is refused before anything is written.
  if (!content || !WriteSampleTextRes(kSampleSettingsTextPath, "TEXT_", kSampleSettingsTextCount, &SettingsTextOf) ||
      !WriteSampleTextRes(kSampleKeyNamesPath, "TEXT_", kKeyNameCount, &KeyNameOf))
    return nullptr;
  // Made ahead of the windows, because every text box in them is given this slot.
  TextSlot* texts = static_cast<TextSlot*>(maker.Make("TextSlot", "settings texts", content));
  Node* control = texts ? maker.Make("MenuSettingsCtrl(Node)", "settings menu control", content) : nullptr;
  if (!control) return nullptr;
  texts->SetTextRes(kSampleSettingsTextPath);
  control->SetUseRealtime(true);
  Rows rows{maker, texts};
  return AddWindows(rows, control) ? control : nullptr;
}

}  // namespace

bool AddSampleMainMenuSettings(SampleNodeMaker& maker, Node* content) {
  // The menu control has to be in the content already; without it nothing is written or made.
  Node* menus = content ? content->FindByName("menu control") : nullptr;
  // The settings control itself is not needed here: its result only tells whether the build
  // succeeded.
  TextSlot* keyNames = menus && AddSettings(maker, content)
                           ? static_cast<TextSlot*>(maker.Make("TextSlot", "key names", content))
                           : nullptr;
  if (!keyNames) return false;
  keyNames->SetTextRes(kSampleKeyNamesPath);
  // The key names hang on the menu control, in a slot apart from the settings texts, so entry 3
  // here and piece 3 there are different texts.
  return SetSampleScriptProperty(menus, "m_ePCTextSlots", EntityRef(keyNames));
}

// The previews: the music on the start chime's second tone, the voice on the
// taunt line's.
bool AddSampleLevelSettings(SampleNodeMaker& maker, Node* content) {
  // Null content is caught inside AddSettings. The two sound slots become children of this node,
  // which also refers to them by property.
  Node* previews = AddSettings(maker, content) ? maker.Make("SoundAudioSettingsRef(Node)", "audio settings previews", content) : nullptr;
  SoundSlot* music = previews ? CastToSoundSlot(maker.Make("SoundSlot", "music preview", previews)) : nullptr;
  SoundSlot* voice = music ? CastToSoundSlot(maker.Make("SoundSlot", "voice preview", previews)) : nullptr;
  if (!voice) return false;
  music->SetSoundName(kSampleChimeSoundPaths[1]);
  voice->SetSoundName(kSampleTauntSoundPath);
  return SetSampleScriptProperty(previews, "m_eMusicDef", EntityRef(music)) &&
         SetSampleScriptProperty(previews, "m_eVoiceDef", EntityRef(voice));
}

// Called for each scope's block, since the main menu and the level both have text boxes that use
// the settings texts. The derived files must have been written by then.
bool AddSampleSettingsBlockAssets(BlockHeaderWriter& writer) {
  return AddSampleDerivedToBlock(writer, TextRes::s_type, kSampleSettingsTextPath) &&
         AddSampleDerivedToBlock(writer, TextRes::s_type, kSampleKeyNamesPath);
}

std::vector<std::string> SampleSettingsFiles() {
  // One header file for each resource and no "_s_z" file, unlike the grid texture. The names
  // follow the two path constants and must change with them.
  return {"/derived_pc/text/settings.textres_h_z", "/derived_pc/text/keynames.textres_h_z"};
}
