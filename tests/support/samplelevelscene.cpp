#include "tests/support/samplelevelscene.h"

#include "kernel/scenegraph/movieplayer.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sound/subtitleslot.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/samplescenery.h"

namespace {

const char* const kSampleLevelName = "Level01";
// What a level's menus answer to (LOGICAL_INPUT_BUTTON___MENU_START).
const int32_t kSampleMenuStartLogical = 4;
// The player library's subtitle box, the start cutscene and its parts.
const char* const kSampleSubtitleBoxName = "SubtitleBox";
const char* const kSampleStartMovieName = "level start movie";
// The notice the movie shows when a skip is not yet allowed.
const float kSampleNoticeAnchors[2] = {0.4f, 0.1f};

struct SampleMenuWindow {
  const char* name;
  const char* controlProperty;
  // Button node names (what the menu control answers to) and their labels.
  const char* buttons[kSampleIngameMenuRows][2];
};
const SampleMenuWindow kSampleMenuWindows[] = {
    {"IngameMenu",
     "_eIngameWindow",
     {{"Entry ContinueGame", kSampleIngameMenuLabels[0]},
      {"Entry Settings", kSampleIngameMenuLabels[1]},
      {"Entry Restart", kSampleIngameMenuLabels[2]},
      {"Entry ExitGame", kSampleIngameMenuLabels[3]}}},
    {"ConfirmQuitMenu", "_eConfirmQuitWindow", {{"Yes", "QUIT"}, {"No", "STAY"}, {nullptr, nullptr}}},
    {"ConfirmReplayMenu", "_eConfirmReplayWindow", {{"Yes", "REPLAY"}, {"No", "STAY"}, {nullptr, nullptr}}},
    {"GameOverMenu",
     "_eGameOverWindow",
     {{"LoadLastCP", "CHECKPOINT"}, {"Entry RetryLevel", "RETRY"}, {"Entry MainMenu", "MAIN MENU"}}},
};

// A 2D sprite on the flare texture's white middle in one colour.
Sprite* AddFlatSprite(SampleNodeMaker& maker, const char* name, Node* parent, const Vector& colour, int layer) {
  Sprite* sprite = AddSampleFlatSprite(maker, "Sprite", name, parent, colour);
  if (!sprite) return nullptr;
  sprite->SetPriorityLayer(layer);
  return sprite;
}

// A 2D text box of the sample font.
TextBox* AddText(SampleNodeMaker& maker, const char* name, Node* parent, const Vector& colour) {
  TextBox* box = static_cast<TextBox*>(maker.Make("TextBox", name, parent));
  if (!box) return nullptr;
  box->Set3D(false);
  box->SetFont(kSampleFontPath);
  box->SetColor(colour);
  return box;
}

// A push button: its "RootSprite" (the window's layout places it; it shows
// the backdrop's colour, clear until a fade sets its opacity) holding its
// "Name" label, which shows the debug text.
bool AddButton(SampleNodeMaker& maker, Node* window, const char* name, const char* label) {
  Node* button = maker.Make("MenuWidgetButton(Node)", name, window);
  Sprite* root = button ? AddFlatSprite(maker, "RootSprite", button, kSampleIngameBackdropColour, kSampleMenuBackdropLayer)
                        : nullptr;
  TextBox* text = root ? AddText(maker, "Name", root, Vector(1.0f, 1.0f, 1.0f)) : nullptr;
  if (!text) return false;
  button->SetUseRealtime(true);
  root->SetOpacity(0.0f);
  root->SetRelativeSize2D(Vector(kSampleMenuBackdropAnchors[1] - kSampleIngameMenuLeft, kSampleIngameMenuSpacing, 1));
  text->SetRelativeSize2D(Vector(1.0f, 1.0f, 1.0f));
  text->SetPriorityLayer(kSampleMenuBackdropLayer + 1);
  return SetSampleScriptProperty(button, "m_iNameTextSlot", int32_t(-1)) &&
         SetSampleScriptProperty(button, "m_sDebugText", ScriptText(label));
}

// A window of the in-game menu control, shut until the control opens it.
bool AddWindow(SampleNodeMaker& maker, Node* content, Node* control, const SampleMenuWindow& spec) {
  Node* window = maker.Make("MenuWindow(Node)", spec.name, content);
  Sprite* backdrop = window ? AddFlatSprite(maker, "backdrop", window, kSampleIngameBackdropColour, kSampleMenuBackdropLayer)
                            : nullptr;
  if (!backdrop) return false;
  window->SetUseRealtime(true);
  window->SetEnabled(false);
  for (int anchor = 0; anchor < 4; ++anchor) backdrop->SetAnchor(anchor, kSampleMenuBackdropAnchors[anchor]);
  backdrop->SetHorizontalModifier(1);
  backdrop->SetVerticalModifier(1);
  for (const auto& button : spec.buttons) {
    if (button[0] && !AddButton(maker, window, button[0], button[1])) return false;
  }
  return SetSampleScriptProperty(window, "m_nLeftWidgetOffset", kSampleIngameMenuLeft) &&
         SetSampleScriptProperty(window, "m_nTopWidgetOffset", kSampleIngameMenuTop) &&
         SetSampleScriptProperty(window, "m_nWidgetVerticalSpacing", kSampleIngameMenuSpacing) &&
         SetSampleScriptProperty(control, spec.controlProperty, EntityRef(window));
}

// A 2D text box of the sample font over the anchors (left, right, top,
// bottom): the text wraps at its width.
TextBox* AddBoxOver(SampleNodeMaker& maker, const char* type, const char* name, Node* parent, const float anchors[4]) {
  TextBox* box = static_cast<TextBox*>(maker.Make(type, name, parent));
  if (!box) return nullptr;
  box->Set3D(false);
  box->SetFont(kSampleFontPath);
  box->SetColor(kSampleSubtitleColour);
  for (int anchor = 0; anchor < 4; ++anchor) box->SetAnchor(anchor, anchors[anchor]);
  box->SetHorizontalModifier(1);
  box->SetVerticalModifier(1);
  return box;
}

// The start cutscene: the sample movie in a loop (it plays until skipped),
// its subtitle slot on the sample subtitles, the box they show in and its
// notice box.
MoviePlayer* AddStartMovie(SampleNodeMaker& maker, Node* master) {
  MoviePlayer* movie = static_cast<MoviePlayer*>(maker.Make("MoviePlayerCtrl(MoviePlayer)", kSampleStartMovieName, master));
  SubtitleSlot* slot = movie ? CastToSubtitleSlot(maker.Make("SubtitleSlot", "level start subtitles", master)) : nullptr;
  TextBox* subtitles =
      slot ? AddBoxOver(maker, "TextBox", "level start subtitle box", master, kSampleMovieSubtitleAnchors) : nullptr;
  TextBox* notice = subtitles ? AddText(maker, "level start notice", master, Vector(1.0f, 1.0f, 1.0f)) : nullptr;
  if (!notice) return nullptr;
  slot->SetTextRes(kSampleSubtitlesPath);
  notice->SetText("Loading");
  notice->SetAnchor(0, kSampleNoticeAnchors[0]);
  notice->SetAnchor(2, kSampleNoticeAnchors[1]);
  notice->SetEnabled(false);
  movie->SetUseRealtime(true);
  movie->SetMovie(kSampleMoviePath);
  movie->SetLooping(true);
  movie->SetSubtitleSlot(slot);
  movie->SetSubtitleTextBox(subtitles);
  // No line until the movie plays.
  subtitles->SetTextSlotIndex(-1);
  movie->SetNotificationTextBox(notice);
  return movie;
}

// The final cutscene: the sample movie once, on the real clock (the
// master scene control plays it with the game clock as the level's end
// left it).
MoviePlayer* AddFinalMovie(SampleNodeMaker& maker, Node* master) {
  MoviePlayer* movie = static_cast<MoviePlayer*>(maker.Make("MoviePlayerCtrl(MoviePlayer)", kSampleFinalMovieName, master));
  if (!movie) return nullptr;
  movie->SetUseRealtime(true);
  movie->SetMovie(kSampleMoviePath);
  movie->SetLooping(false);
  return movie;
}

// ESCAPE on the logical menu Start in the sample's keyboard map.
bool AddStartKey(SampleNodeMaker& maker, Node* master) {
  Node* keys = master->FindByName("keyboard map");
  Node* binding = keys ? maker.Make("InputButtonMap(Node)", "binding", keys) : nullptr;
  return binding && SetSampleScriptProperty(binding, "m_ideviceid", kSampleMenuStartKey) &&
         SetSampleScriptProperty(binding, "m_iPriority", int32_t(0)) &&
         SetSampleScriptProperty(binding, "m_iLogicalId", kSampleMenuStartLogical);
}

}  // namespace

bool AddSampleLevelScene(SampleNodeMaker& fragmentMaker, Node* content) {
  if (!content) return false;
  Node* scene = fragmentMaker.Make("LevelSceneCtrl(Node)", "level scene control", content);
  Node* menus = scene ? fragmentMaker.Make("MenuIngameCtrl(Node)", "ingame menu control", content) : nullptr;
  if (!menus) return false;
  // The level scene control fades the game clock to a stop on game over and
  // at the level's end, and the in-game menus run while it stands: both
  // keep the real clock.
  scene->SetUseRealtime(true);
  menus->SetUseRealtime(true);
  for (const SampleMenuWindow& window : kSampleMenuWindows) {
    if (!AddWindow(fragmentMaker, content, menus, window)) return false;
  }
  return true;
}

bool AddSampleLevelStart(SampleNodeMaker& maker, Node* master) {
  Node* level = master ? master->FindByName(kSampleLevelName) : nullptr;
  TextBox* box = level ? AddBoxOver(maker, "SubtitleHUD(TextBox)", kSampleSubtitleBoxName, master, kSampleSubtitleBoxAnchors)
                       : nullptr;
  MoviePlayer* movie = box ? AddStartMovie(maker, master) : nullptr;
  MoviePlayer* finalMovie = movie ? AddFinalMovie(maker, master) : nullptr;
  return finalMovie && AddStartKey(maker, master) && SetSampleScriptProperty(level, "m_eCutsceneMovie", EntityRef(movie)) &&
         SetSampleScriptProperty(level, "m_eFinalCutsceneMovie", EntityRef(finalMovie));
}
