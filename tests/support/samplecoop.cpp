/*
 * Builds the main menu's co-op window, ability menu, warning window and attract movie as nodes,
 * and writes the two sequences that animate the heroes' cards. AddSampleCoop is the way in: it
 * looks up the existing main menu control, writes the sequences, then adds each window in turn and
 * stops at the first failure. Small makers for labels, flat sprites, buttons and selectors return
 * null or false on failure, so callers chain them and test the last result. Finished nodes are
 * handed to the menu scripts as entity references in named script properties. Cards and sequences
 * are tied together by node name alone, and the sequence paths are shared between writing, playing
 * and packing into the block.
 */
#include "tests/support/samplecoop.h"

#include <string>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/sequence/propertysequenceasset.h"
#include "kernel/scenegraph/blockfile.h"
#include "kernel/scenegraph/movieplayer.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/propertysequence.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/toolbox/str.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplemainmenu.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/samplescenery.h"

namespace {

struct CoopText {
  int32_t slot;
  const char* text;
};
// SampleCoopMenuText searches this table from the top, so with a repeated slot the first entry
// would win. The named slots come from the header, where other code can share them; 2, 158, 217,
// 218 and 219 are written out here.
const CoopText kCoopTexts[] = {
    {2, "Choose an ability to see how it is done"},
    {kSampleWarningAcceptSlot, "Continue"},
    {kSampleWarningCancelSlot, "Retry"},
    {kSampleWarningSettingsSlot, "The settings file is damaged: the default settings are used"},
    {158, "Overview"},
    {217, "Korvane: %i of %i abilities"},
    {218, "Brannock: %i of %i abilities"},
    {219, "Attack, jump and use"},
    {kSampleCoopPlayerNameSlots[0], "Player 1"},
    {kSampleCoopPlayerNameSlots[1], "Player 2"},
};
// These four slots are not in kCoopTexts, so SampleCoopMenuText returns null for them.
const int32_t kKorvaneSlot = 21, kBrannockSlot = 22, kStartSlot = 202, kBackSlot = 206;
// Root sprites sit on this layer; the texts, arrows and cards take the next one up, 46, to be
// ordered apart from the root that holds them.
const int kWindowLayer = 45;
// Also sets the row count passed for the ability view, which is one more than this because "Back"
// follows the ability rows.
const int kAbilityRows = 4;

const char* const kShowSequencePath = "/sequences/coopshow.sequence";
const char* const kSwapSequencePath = "/sequences/coopswap.sequence";
// Every path here goes into the block through AddSampleCoopBlockAssets; a further sequence needs
// an entry here and its derived file in SampleCoopFiles.
const char* const kSequencePaths[2] = {kShowSequencePath, kSwapSequencePath};
// Indexed by hero, 0 Korvane and 1 Brannock, like the card colours and lefts. The names serve both
// as the card nodes' names and as the targets of the sequence tracks, so a card named otherwise
// would not be the one its track refers to.
const char* const kCardNames[2] = {"Korvane card", "Brannock card"};

// A 2D text box of the console font on a piece of the menu texts, in a box
// of the size (pixels of the 1280 x 720 screen), white.
TextBox* SlotText(SampleNodeMaker& maker, const char* name, Node* parent, Node* texts, int32_t piece, const float box[2]) {
  TextBox* text = static_cast<TextBox*>(maker.Make("TextBox", name, parent));
  if (!text) return nullptr;
  text->Set3D(false);
  text->SetFont(kSampleFontPath);
  text->SetColor(Vector(1, 1, 1));
  text->SetTextResMode(true);
  text->SetTextSlot(texts);
  // The piece is passed on as it is; callers give -1 for a text that starts with no piece of its
  // own, such as a selector's value.
  text->SetTextSlotIndex(piece);
  text->SetSpriteSize(Vector(box[0], box[1], 1));
  text->SetPriorityLayer(kWindowLayer + 1);
  return text;
}

// A flat 2D sprite of the colour, of the size at the offset (pixels of its
// parent's frame: the 1280 x 720 screen, or its parent sprite's size).
Sprite* Flat(SampleNodeMaker& maker, const char* name, Node* parent, const Vector& colour, float left, float top,
             float width, float height) {
  Sprite* sprite = AddSampleFlatSprite(maker, "Sprite", name, parent, colour);
  if (!sprite) return nullptr;
  // Anchors are fractions of the frame, so the pixel offsets are divided by its size. In a 400 x
  // 40 root sprite an arrow at left 200, top 6 gets 0.5 and 0.15. The parent's size is read now,
  // so it must be set before this call, and neither side may be zero.
  const Sprite* frame = CastToSprite(parent);
  const Vector reference = frame ? frame->GetSpriteSize() : Vector(1280, 720, 1);
  sprite->SetAnchor(0, left / reference.x);
  sprite->SetAnchor(2, top / reference.y);
  sprite->SetSpriteSize(Vector(width, height, 1));
  sprite->SetPriorityLayer(kWindowLayer + 1);
  return sprite;
}

// A widget's root sprite (the layout places it; clear, so it draws nothing).
Sprite* RootSprite(SampleNodeMaker& maker, Node* widget) {
  Sprite* root = AddSampleFlatSprite(maker, "Sprite", "RootSprite", widget, Vector(1, 1, 1));
  if (!root) return nullptr;
  // Set before any child is added, because Flat divides by this size to place the arrows.
  root->SetSpriteSize(Vector(kSampleMenuLabelBox[0], kSampleMenuLabelBox[1], 1));
  for (int corner = 0; corner < 4; ++corner) root->SetCornerAlpha(corner, 0.0f);
  root->SetPriorityLayer(kWindowLayer);
  return root;
}

// A button: its root sprite holding its "Name" label on the slot's text;
// with a "Buttons" text beside it when asked.
Node* Button(SampleNodeMaker& maker, Node* window, const char* name, Node* texts, int32_t slot, bool buttons = false) {
  Node* button = maker.Make("MenuWidgetButton(Node)", name, window);
  Sprite* root = button ? RootSprite(maker, button) : nullptr;
  // The slot is given twice, to the label itself and to the button's script property, and the two
  // should stay the same.
  if (!root || !SlotText(maker, "Name", root, texts, slot, kSampleMenuLabelBox) ||
      !SetSampleScriptProperty(button, "m_iNameTextSlot", slot))
    return nullptr;
  if (!buttons) return button;
  const float box[2] = {200.0f, 40.0f};
  TextBox* keys = SlotText(maker, "Buttons", root, texts, -1, box);
  if (!keys) return nullptr;
  // 0.55 of the 400 pixel root is 220 pixels, the same left edge as a selector's value.
  keys->SetAnchor(0, 0.55f);
  return button;
}

// A hero selector: its root sprite holding the name, the value and the
// arrows at their places (no auto layout, no wrap).
bool Selector(SampleNodeMaker& maker, Node* window, const char* name, Node* texts, int32_t nameSlot) {
  Node* selector = maker.Make("MenuWidgetSelector(Node)", name, window);
  Sprite* root = selector ? RootSprite(maker, selector) : nullptr;
  // Each step runs only if the one before succeeded, so a non-null value at the end proves that
  // the selector, root and label exist too.
  TextBox* label = root ? SlotText(maker, "Name", root, texts, nameSlot, kSampleCoopNameBox) : nullptr;
  TextBox* value = label ? SlotText(maker, "Value", root, texts, -1, kSampleCoopValueBox) : nullptr;
  if (!value) return false;
  // 220 / 400 = 0.55. Across the root the parts lie side by side: name 0 to 200, left arrow 200 to
  // 216, value 220 to 370, right arrow 376 to 392. Changing one box means checking its neighbours.
  value->SetAnchor(0, kSampleCoopValueLeft / kSampleMenuLabelBox[0]);
  const char* const arrows[2] = {"ArrowLeft", "ArrowRight"};
  for (int i = 0; i < 2; ++i) {
    if (!Flat(maker, arrows[i], root, kSampleCoopArrowColour, kSampleCoopArrowLefts[i], kSampleCoopArrowTop,
              kSampleCoopArrowSize, kSampleCoopArrowSize))
      return false;
  }
  return SetSampleScriptProperty(selector, "m_iNameTextSlot", nameSlot) &&
         SetSampleScriptProperty(selector, "m_tAutoLayout", false) &&
         SetSampleScriptProperty(selector, "_tWrapValues", false);
}

// A play-once sequence node of the sample's (on the real clock, as the
// menus are), still until it is played.
PropertySequenceNode* Sequence(SampleNodeMaker& maker, const char* name, Node* parent, const char* path) {
  PropertySequenceNode* sequence = CastToPropertySequenceNode(maker.Make("PlaySequence(PropertySequenceNode)", name, parent));
  if (!sequence) return nullptr;
  sequence->SetSequenceByName(path);
  sequence->m_autoStart = 0;
  sequence->SetUseRealtime(true);
  return sequence;
}

// The co-op window with its selectors, "Start", the toolbar, the heroes'
// cards and the swap sequence; the show sequence beside it.
bool AddCoopWindow(SampleNodeMaker& maker, Node* content, Node* control, Node* texts) {
  // The 3 is the number of rows: the two selectors and "Start".
  Node* window = AddSampleMenuWindow(maker, "co-op window", content, 3);
  if (!window || !Selector(maker, window, "Player1", texts, kSampleCoopPlayerNameSlots[0]) ||
      !Selector(maker, window, "Player2", texts, kSampleCoopPlayerNameSlots[1]) ||
      !Button(maker, window, "Start", texts, kStartSlot))
    return false;
  Sprite* toolbar = AddSampleFlatSprite(maker, "Sprite", "Toolbar", window, Vector(1, 1, 1));
  if (!toolbar) return false;
  for (int corner = 0; corner < 4; ++corner) toolbar->SetCornerAlpha(corner, 0.0f);
  const float toolbarBox[2] = {300.0f, 30.0f};
  TextBox* select = SlotText(maker, "TB_select", toolbar, texts, kStartSlot, toolbarBox);
  if (!select) return false;
  toolbar->SetAnchor(0, 0.4f);
  toolbar->SetAnchor(2, 0.85f);
  for (int hero = 0; hero < 2; ++hero) {
    // The window is the parent, so if it is no sprite Flat measures against the 1280 x 720 screen
    // and Korvane's card gets the left anchor 920 / 1280 = 0.71875, exactly where the swap
    // sequence starts it.
    Sprite* card = Flat(maker, kCardNames[hero], window, kSampleCoopCardColours[hero], kSampleCoopCardLefts[hero],
                        kSampleCoopCardTop, kSampleCoopCardSize[0], kSampleCoopCardSize[1]);
    if (!card) return false;
  }
  // The swap sequence belongs to the window and the show sequence to the content. Only the window
  // and the show sequence are entered in the control's properties.
  PropertySequenceNode* swap = Sequence(maker, "MainMenuCoopSwap", window, kSwapSequencePath);
  PropertySequenceNode* show = swap ? Sequence(maker, "co-op show sequence", content, kShowSequencePath) : nullptr;
  return show && SetSampleScriptProperty(control, "_eCoopWindow", EntityRef(window)) &&
         SetSampleScriptProperty(control, "_eCoopSequence", EntityRef(show));
}

// The ability menu: its controller, the character select and the ability
// view with its title, rows and the heroes' explanation panels.
bool AddAbilityMenu(SampleNodeMaker& maker, Node* content, Node* texts) {
  Node* control = maker.Make("MenuAbilityCtrl(Node)", "ability menu control", content);
  Node* select = control ? AddSampleMenuWindow(maker, "character select window", content, 3) : nullptr;
  if (!select || !Button(maker, select, "Korvane", texts, kKorvaneSlot) ||
      !Button(maker, select, "Brannock", texts, kBrannockSlot) || !Button(maker, select, "Back", texts, kBackSlot))
    return false;
  // The control is known to exist here, since the select window is made only when it does.
  control->SetUseRealtime(true);
  Node* view = AddSampleMenuWindow(maker, "ability view window", content, kAbilityRows + 1);
  const float titleBox[2] = {600.0f, 40.0f};
  TextBox* title = view ? SlotText(maker, "ability title", view, texts, 217, titleBox) : nullptr;
  if (!title) return false;
  title->SetAnchor(0, 0.15f);
  title->SetAnchor(2, 0.38f);
  for (int row = 0; row < kAbilityRows; ++row) {
    // Rows are named from 1, "Ability1" to "Ability4", and start with no text piece of their own;
    // each also gets a "Buttons" text.
    if (!Button(maker, view, ("Ability" + std::to_string(row + 1)).c_str(), texts, -1, true)) return false;
  }
  if (!Button(maker, view, "Back", texts, kBackSlot)) return false;
  Node* panels[2] = {};
  const char* const names[2] = {"Korvane explanation", "Brannock explanation"};
  for (int hero = 0; hero < 2; ++hero) {
    Sprite* panel = AddSampleFlatSprite(maker, "Sprite", names[hero], view, Vector(1, 1, 1));
    if (!panel) return false;
    for (int corner = 0; corner < 4; ++corner) panel->SetCornerAlpha(corner, 0.0f);
    // Both heroes' panels take the same place and the same first text, so they lie over each other
    // if shown together.
    panel->SetAnchor(0, 0.15f);
    panel->SetAnchor(2, 0.8f);
    const float box[2] = {900.0f, 40.0f};
    if (!SlotText(maker, "explanation", panel, texts, 2, box)) return false;
    panels[hero] = panel;
  }
  return SetSampleScriptProperty(control, "_eCharSelectWindow", EntityRef(select)) &&
         SetSampleScriptProperty(control, "_eAbilityViewWindow", EntityRef(view)) &&
         SetSampleScriptProperty(control, "_eAbilityTitleText", EntityRef(title)) &&
         SetSampleScriptProperty(control, "_eKorvaneExplainPanel", EntityRef(panels[0])) &&
         SetSampleScriptProperty(control, "_eBrannockExplainPanel", EntityRef(panels[1]));
}

// The warning window under its controller: the description, the accept
// text on the right and the cancel text on the left.
bool AddWarningWindow(SampleNodeMaker& maker, Node* content, Node* texts) {
  Node* control = maker.Make("WarningWindowCtrl(Node)", "warning window control", content);
  // The window hangs under its own controller, not directly under the content as the other windows
  // do.
  Node* window = control ? AddSampleMenuWindow(maker, "warning window", control, 1) : nullptr;
  TextBox* description = window ? SlotText(maker, "description", window, texts, kSampleWarningSettingsSlot,
                                           kSampleWarningDescriptionBox)
                                : nullptr;
  TextBox* accept = description ? SlotText(maker, "accept", window, texts, kSampleWarningAcceptSlot, kSampleWarningButtonBox)
                                : nullptr;
  TextBox* cancel = accept ? SlotText(maker, "cancel", window, texts, kSampleWarningCancelSlot, kSampleWarningButtonBox)
                           : nullptr;
  // As each text is made only after the one before it, this single test covers the control, the
  // window and all three texts.
  if (!cancel) return false;
  control->SetUseRealtime(true);
  const struct {
    TextBox* box;
    const float* anchors;
  } places[] = {{description, kSampleWarningDescriptionAnchors},
                {accept, kSampleWarningAcceptAnchors},
                {cancel, kSampleWarningCancelAnchors}};
  // The first anchor is the left edge and the second the top: accept starts at 0.5 x 1280 = 640
  // pixels and cancel at 0.25 x 1280 = 320, which is why accept is entered as the right button
  // below.
  for (const auto& place : places) {
    place.box->SetAnchor(0, place.anchors[0]);
    place.box->SetAnchor(2, place.anchors[1]);
  }
  return SetSampleScriptProperty(control, "_eWindow", EntityRef(window)) &&
         SetSampleScriptProperty(control, "_eDescription", EntityRef(description)) &&
         SetSampleScriptProperty(control, "_eRightButton", EntityRef(accept)) &&
         SetSampleScriptProperty(control, "_eLeftButton", EntityRef(cancel));
}

// The attract movie: the sample movie, once, on the real clock.
bool AddAttractMovie(SampleNodeMaker& maker, Node* content, Node* control) {
  MoviePlayer* movie = static_cast<MoviePlayer*>(maker.Make("MoviePlayerCtrl(MoviePlayer)", "attract movie", content));
  if (!movie) return false;
  movie->SetUseRealtime(true);
  movie->SetMovie(kSampleMoviePath);
  movie->SetLooping(false);
  return SetSampleScriptProperty(control, "_eAttractMovie", EntityRef(movie));
}

// A sequence of the cards' tracks over its length, played once: each card's
// property from its first value to its second.
struct CardTrack {
  // The values are indexed by hero, as kCardNames is.
  const char* property;
  float from[2];
  float to[2];
};

bool WriteCardSequence(const char* path, float seconds, const CardTrack& change) {
  // Capturing by reference is sound because WriteSampleSequenceAsset runs the function before it
  // returns. If a track cannot be added, the false returned here keeps the asset from being
  // written.
  return WriteSampleSequenceAsset(path, seconds, [&](PropertySequenceAsset& sequence) {
    for (int hero = 0; hero < 2; ++hero) {
      if (!AddSampleLinearTrack(sequence, kCardNames[hero], change.property, seconds, change.from[hero], change.to[hero]))
        return false;
    }
    return true;
  });
}

// The show sequence brings both cards in; the swap sequence trades their
// places (player 1 on Brannock at its end).
bool WriteCoopSequences() {
  // The track drives the anchor, not pixels, so the lefts are turned into fractions of the screen
  // width: 920 / 1280 = 0.71875 and 1040 / 1280 = 0.8125. In the swap Korvane's card goes from the
  // first to the second and Brannock's the other way.
  const float lefts[2] = {kSampleCoopCardLefts[0] / 1280.0f, kSampleCoopCardLefts[1] / 1280.0f};
  return WriteCardSequence(kShowSequencePath, kSampleCoopSequenceSeconds, {"opacity", {0.0f, 0.0f}, {1.0f, 1.0f}}) &&
         WriteCardSequence(kSwapSequencePath, kSampleCoopSequenceSeconds,
                           {"leftAnchor", {lefts[0], lefts[1]}, {lefts[1], lefts[0]}});
}

}  // namespace

const char* SampleCoopMenuText(int32_t slot) {
  for (const CoopText& t : kCoopTexts)
    if (t.slot == slot) return t.text;
  return nullptr;
}

bool AddSampleCoop(SampleNodeMaker& maker, Node* content, Node* texts) {
  // The front end must already have made this control under the content; without it nothing is
  // written or added.
  Node* control = content ? content->FindByName("main menu control") : nullptr;
  // The sequences are written first, since the nodes made by AddCoopWindow name them. On a later
  // failure the nodes made so far stay under the content, and the caller only learns that the
  // whole failed.
  return control && texts && WriteCoopSequences() && AddCoopWindow(maker, content, control, texts) &&
         AddAbilityMenu(maker, content, texts) && AddWarningWindow(maker, content, texts) &&
         AddAttractMovie(maker, content, control);
}

bool AddSampleCoopBlockAssets(BlockHeaderWriter& writer) {
  // Stops at the first path that cannot be added; those before it stay in the writer.
  for (const char* path : kSequencePaths) {
    if (!AddSampleDerivedToBlock(writer, PropertySequenceAsset::s_type, path)) return false;
  }
  return true;
}

std::vector<std::string> SampleCoopFiles() {
  // These are the derived forms of the paths in kSequencePaths, spelled out by hand, so renaming a
  // sequence means changing both places.
  return {"/derived_pc/sequences/coopshow.propertysequenceasset_h_z",
          "/derived_pc/sequences/coopswap.propertysequenceasset_h_z"};
}
