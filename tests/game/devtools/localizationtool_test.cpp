// LocalizationTool (97) against its table and at work on the kit's pads:
// the written InputCtrl and ProjectLib's chords read virtual XInput pads,
// so the chord, START and BACK reach the tool as a tester's presses do.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/sound/soundasset.h"
#include "kernel/scenegraph/loadblock.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/task.h"
#include "platform/xinput/xinput.h"
#include "tests/support/assetkit.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/kitpads.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/scenedoubles.h"
#include "tests/support/textresfiles.h"
#include "game/weapons/lockpickctrl_qrx.h"

namespace {

// --- Registration table.
ExpectedMember ToolState(const char* name, std::vector<std::string> locals = {}) {
  return ExpectedMember{name, EXPECT_STATE, 1, std::move(locals)};
}
ExpectedMember ToolFunction(const char* name, std::vector<std::string> params) {
  return ExpectedMember{name, EXPECT_FUNCTION, 1, std::move(params)};
}

REGISTRATION_TABLE(97) {
  const std::vector<std::string> active = {
      "igamemode:integer", "ebg:Entity",        "etitle:Entity",         "etitlebg:Entity",
      "esub:Entity",       "esubbg:Entity",     "einstructions:Entity",  "einstructionsbg:Entity",
      "scombo:string",     "elist:list(Entity)", "imainmenustate:integer", "imaxstates:integer",
      "l:list(CheckSpeak)", "l:list(CheckSpeak)", "l:list(CheckSpeak)",  "iingamestate:integer",
      "imaxstates:integer", "e:Entity"};
  return {{"LocalizationTool", 97, "Node", nullptr, false, false},
          {{"_iNavDir", "integer", "1", nullptr, 3}},
          {{"_root", EXPECT_ROOT, 3, {"ilist:list(integer)"}},
           {"initialize_external", EXPECT_HANDLER, 3, {}, 0},
           ToolState("StateInactive", {"ttextresfinder:truth", "etextreslist:list(Entity)", "e:Entity", "i:integer"}),
           {"command_handle_text_res_finder", EXPECT_HANDLER, 3, {}, 2},
           ToolFunction("FindSpeaks", {"e:Entity", "l:list(CheckSpeak)"}),
           ToolFunction("FindSpeakDefs", {"e:Entity", "l:list(CheckSpeak)", "eCharDef:Entity"}),
           ToolFunction("FindVoiceDefs", {"e:Entity", "l:list(CheckSpeak)", "eCharDef:Entity", "eSpeakDef:Entity"}),
           ToolFunction("FindSoundDefs",
                        {"e:Entity", "l:list(CheckSpeak)", "eCharDef:Entity", "eSpeakDef:Entity", "eVoiceDef:Entity"}),
           ToolFunction("NodeInLoadedLoadblock", {"e:Entity", "<return>:truth"}),
           ToolFunction("EnsureEnabled", {"e:Entity", "t:truth"}),
           ToolFunction("FindTriggeredSpeaks", {"e:Entity", "l:list(CheckSpeak)"}),
           ToolFunction("CleanSpeaks", {"l:list(CheckSpeak)"}),
           ToolState("StateActive", active),
           ToolState("StateWaitDir"),
           {"command_reactivate", EXPECT_HANDLER, 3, {}, 13},
           {"command_set_sub(string,integer,integer,string,integer,integer)", EXPECT_HANDLER, 3,
            {"s:string", "iState:integer", "iMaxState:integer", "sSubSection:string", "iSubState:integer",
             "iSubMaxState:integer"},
            12},
           {"command_set_instructions(string)", EXPECT_HANDLER, 3, {"s:string"}, 12},
           ToolState("StateShowWarningMenus", {"iwarnmenu:integer"}),
           ToolState("StateSpeaks", {"l:list(CheckSpeak)", "sSubTitle:string", "iState:integer", "iMaxStates:integer",
                                     "eRoot:Entity", "i:integer"}),
           ToolState("StateShowUseTriggers", {"eUseTriggerList:list(Entity)", "iState:integer", "iMaxStates:integer",
                                              "i:integer", "iactivator:integer", "eplayable:Entity"}),
           ToolState("StateShowTutorials", {"eTutorialList:list(Entity)", "iState:integer", "iMaxStates:integer",
                                            "i:integer", "etriggerlist:list(Entity)", "j:integer"}),
           ToolState("StateShowMenus", {"eMenuList:list(Entity)", "iState:integer", "iMaxStates:integer", "i:integer"}),
           ToolState("StateWaitPress"),
           {"command_reactivate", EXPECT_HANDLER, 3, {}, 22},
           ToolFunction("Find", {"eWhere:Entity", "sScript:string", "eSkip:Entity", "<return>:list(Entity)"}),
           ToolFunction("FindRec", {"eWhere:Entity", "sScript:string", "eSkip:Entity", "eList:list(Entity)"}),
           ToolFunction("FindTextRes", {"e:Entity", "eList:list(Entity)"}),
           {"command_return_height_list", EXPECT_HANDLER, 3, {"<return>:list(integer)"}, 0},
           ToolFunction("GetPlayable", {"iPreferred:integer", "<return>:Entity"})}};
}

TEST(LocalizationToolRegistrationTest, MatchesItsTable) {
  GameModuleKit kit;
  ASSERT_TRUE(kit.Start());
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(97));
}

// --- A warning window control that shows the warnings of a set and counts
// what it is asked.
struct LtWarnings : ScriptModule<LtWarnings> {};
constexpr ScriptMessage<void(int32_t, EntityRef)> kLtShow{"command_show_warning(iWarningId:integer,eListener:entity)"};
constexpr ScriptMessage<bool()> kLtVisible{"command_is_visible:truth"};
constexpr ScriptMessage<void(EntityRef)> kLtHide{"command_hide_warning(eCaller:entity)"};
struct LtWarningState {
  std::set<int32_t> visible;
  std::vector<int32_t> shown;
  int hidden = 0;
  int32_t current = -1;
};
LtWarningState& Warnings() {
  static LtWarningState state;
  return state;
}
struct LtWarningsRoot : LtWarnings::Block<LtWarningsRoot> {
  void OnShow(int32_t id, EntityRef) {
    Warnings().shown.push_back(id);
    Warnings().current = id;
  }
  void OnVisible(ScriptReply<bool> out) { out = Warnings().visible.count(Warnings().current) > 0; }
  void OnHide(EntityRef) { ++Warnings().hidden; }
};
const int kLtWarningsIndex = 651;

const uint16_t kPadStart = XINPUT_GAMEPAD_START;
const uint16_t kPadBack = XINPUT_GAMEPAD_BACK;
// The debug pair the chords hold, the localisation key and the finder key.
const uint16_t kPadDebugPair = XINPUT_GAMEPAD_START | XINPUT_GAMEPAD_BACK;
const uint16_t kPadLocalisationKey = XINPUT_GAMEPAD_LEFT_SHOULDER;
const uint16_t kPadFinderKey = XINPUT_GAMEPAD_RIGHT_SHOULDER;

const int kStateActiveMember = 12;
const int kStateWaitDirMember = 13;
const int kStateSpeaksMember = 18;
const int32_t kGameModeMainMenu = 4;

const char* const kWelcome =
    "Welcome to the localization tool.\n\nCheck each screen for localization issues.\n\nUse START and BACK to "
    "navigate. Press X+A+RB to skip a section.\n\nThis yellow text is not localized.";

class LocalizationToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    Warnings() = LtWarningState();
    m_kit.reset(new GameModuleKit());
    KitPads::Prepare(*m_kit);
    m_kit->UseSoundNodes();
    ASSERT_TRUE(m_kit->Start());
    using R = LtWarningsRoot;
    ASSERT_NE(nullptr, RegisterScriptModule<LtWarnings>(ScriptModuleHeader("LtWarnings", kLtWarningsIndex).Base("Node"),
                                                        {RootBlock<R>(), On<&R::OnShow>(kLtShow),
                                                         On<&R::OnVisible>(kLtVisible), On<&R::OnHide>(kLtHide)}));
    m_pads.reset(new KitPads(*m_kit));
    ASSERT_TRUE(m_pads->Start(kFrame));
    // Text and sound assets come first: the block's fragment is an asset too.
    m_texts.reset(new TextResFiles());
    SoundAsset::Register();
    m_assetBlocks = LoadBlock::GetUseAssetBlocks();
    LoadBlock::SetUseAssetBlocks(false);
    m_fragments.reset(new characterrootdoubles::FragmentsDouble(*m_kit));
    m_fragments->Add(scenedoubles::kSceneFragment, {});
    m_block = m_kit->MakeNode("LoadBlock", "Docks", m_kit->Scene());
    ASSERT_NE(nullptr, CastToLoadBlock(m_block));
    CastToLoadBlock(m_block)->SetFileAndLoad(scenedoubles::kSceneFragment);
    scenedoubles::Load(m_block);
  }
  void TearDown() override {
    for (EntityRef& sound : m_sounds) {
      if (SoundSlot* slot = CastToSoundSlot(sound.Get())) slot->SetSoundName("");
    }
    m_sounds.clear();
    if (m_block) scenedoubles::Unload(m_block);
    m_kit->DeleteMade();
    m_pads.reset();
    m_fragments.reset();
    if (m_texts) {
      AssetManager::GetInstance()->DeleteAllAssets();
      SoundAsset::Unregister();
      m_texts.reset();
    }
    LoadBlock::SetUseAssetBlocks(m_assetBlocks);
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  void SetGameMode(int32_t mode) { Kit().SetPropertyValue(m_kit->Library(23), "g_iGameMode", mode); }
  // The tool, armed.
  void MakeTool() {
    m_tool = m_kit->Make("LocalizationTool", "tool", "Node", CastToNodeClass(m_kit->Scene()));
    Kit().Send(m_tool, "initialize_external");
    Frames(1);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      m_pads->Poll();
      m_kit->Step(kFrame);
    }
  }
  // Buttons down for a frame, then up for a frame.
  void Tap(uint16_t buttons) {
    m_pads->Hold(0, buttons);
    Frames(1);
    m_pads->Hold(0, 0);
    Frames(1);
  }
  // The debug pair held first, then the localisation key tapped over it.
  void Chord() {
    m_pads->Hold(0, kPadDebugPair);
    Frames(1);
    m_pads->Hold(0, kPadDebugPair | kPadLocalisationKey);
    Frames(1);
    m_pads->Hold(0, 0);
    Frames(2);
  }
  // Started: the chord, then the frame the tool waits before it starts.
  void Start() {
    MakeTool();
    Chord();
  }
  Entity* Overlay(const char* name) { return m_kit->BlockLocal<EntityRef>(m_tool, kStateActiveMember, name).Get(); }
  std::string Text(Entity* box) { return box ? Kit().Property<ScriptText>(box, "text").CStr() : "no box"; }
  std::string Title() { return Text(Overlay("etitle")); }
  std::string Sub() { return Text(Overlay("esub")); }
  std::string Instructions() { return Text(Overlay("einstructions")); }
  int32_t Section() {
    return m_kit->BlockLocal<int32_t>(m_tool, kStateActiveMember,
                                      Kit().Property<int32_t>(m_kit->Library(23), "g_iGameMode") == kGameModeMainMenu
                                          ? "imainmenustate"
                                          : "iingamestate");
  }
  template <typename T>
  static T Get(Entity* e, const ModuleProperty<LockpickCtrl, T>& decl) {
    return PropertyRef<T>(e, decl.GetModule(), decl.GetIndex()).Get();
  }
  int Block() {
    Task* task = Kit().GetTask(m_tool);
    return task && task->GetFrameCount() > 0 ? task->GetFrame(task->GetFrameCount() - 1)->m_block : -1;
  }
  // Sound assets of these names (nothing to play: the names are what counts).
  void SoundAssets(std::initializer_list<const char*> names) {
    AssetManager::GetInstance()->SetReleaseUnreferenced(false);
    for (const char* name : names) CastToAsset(SoundAsset::s_type->CreateInstance(0))->SetName(name);
  }
  // A sound definition playing an asset, and a play action that names it.
  Entity* SpeakAction(const char* name, const char* asset, Node* parent) {
    Entity* sound = m_kit->Make("SoundDef", (std::string(name) + " sound").c_str(), "SoundSlot", parent);
    Kit().SetPropertyValue(sound, "sound", ScriptText(asset));
    m_sounds.push_back(EntityRef(sound));
    Entity* action = m_kit->Make("TriggerActionSound", name, "Node", parent);
    Kit().SetPropertyValue(action, "m_etarget1", EntityRef(sound));
    return sound;
  }

  static constexpr float kFrame = 1.0f / 30.0f;
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<KitPads> m_pads;
  std::vector<EntityRef> m_sounds;
  std::unique_ptr<TextResFiles> m_texts;
  std::unique_ptr<characterrootdoubles::FragmentsDouble> m_fragments;
  bool m_assetBlocks = true;
  Entity* m_block = nullptr;
  Entity* m_tool = nullptr;
};

// The chord builds the overlay: the grey sprite turning its texture on the
// real clock, three yellow boxes and their black shadows, the welcome screen.
TEST_F(LocalizationToolTest, TheChordBuildsTheOverlayAndTheWelcomeScreen) {
  SetGameMode(kGameModeMainMenu);
  MakeTool();
  Frames(3);
  EXPECT_EQ(nullptr, Overlay("ebg")) << "the tool waits for the chord";
  Chord();
  ASSERT_EQ(kStateWaitDirMember, Block());
  Entity* bg = Overlay("ebg");
  ASSERT_NE(nullptr, bg);
  EXPECT_STREQ("SpriteUVRotate", Kit().Property<ScriptText>(bg, "script").CStr());
  EXPECT_TRUE(Kit().Property<bool>(bg, "useRealtime"));
  EXPECT_EQ(Vector(16, 0, 9), Kit().Property<Vector>(bg, "m_v3"));
  EXPECT_EQ(Vector(0, 0, 9), Kit().Property<Vector>(bg, "m_V2"));
  EXPECT_EQ(0.0f, Kit().Property<float>(bg, "m_nUVSpeed"));
  EXPECT_EQ(bg, Kit().Property<Entity*>(bg, "_eSprite")) << "the rotation started on the sprite";
  for (const char* anchor : {"leftAnchor", "topAnchor"}) EXPECT_EQ(0.0f, Kit().Property<float>(bg, anchor)) << anchor;
  for (const char* anchor : {"rightAnchor", "bottomAnchor"}) EXPECT_EQ(1.0f, Kit().Property<float>(bg, anchor)) << anchor;

  struct Row {
    const char* box;
    const char* shadow;
    int32_t alignment;
    float scale;
    float left, right, top;
  };
  const Row rows[] = {{"etitle", "etitlebg", 0, 1.0f, 0.025f, 1.0f, 0.025f},
                      {"esub", "esubbg", 1, 1.0f, 0.0f, 0.975f, 0.025f},
                      {"einstructions", "einstructionsbg", 2, 2.0f, 0.0f, 1.0f, 0.3f}};
  for (const Row& row : rows) {
    Entity* box = Overlay(row.box);
    Entity* shadow = Overlay(row.shadow);
    ASSERT_NE(nullptr, box) << row.box;
    ASSERT_NE(nullptr, shadow) << row.shadow;
    EXPECT_EQ(Vector(1, 1, 0.5f), Kit().Property<Vector>(box, "textColor")) << row.box;
    EXPECT_EQ(Vector(0, 0, 0), Kit().Property<Vector>(shadow, "textColor")) << row.shadow;
    EXPECT_EQ(row.alignment, Kit().Property<int32_t>(box, "horizontalAlignment")) << row.box;
    EXPECT_EQ(Vector(row.scale, row.scale, row.scale), Kit().Property<Vector>(box, "textScaling")) << row.box;
    EXPECT_EQ(row.left, Kit().Property<float>(shadow, "leftAnchor")) << row.shadow;
    EXPECT_EQ(row.right, Kit().Property<float>(shadow, "rightAnchor")) << row.shadow;
    EXPECT_EQ(row.top, Kit().Property<float>(shadow, "topAnchor")) << row.shadow;
    EXPECT_EQ(63, Kit().Property<int32_t>(box, "priorityLayer")) << row.box;
    EXPECT_EQ(62, Kit().Property<int32_t>(shadow, "priorityLayer")) << row.shadow;
    const Vector offset = Kit().Property<Vector>(box, "spriteOffset");
    const Vector shadowOffset = Kit().Property<Vector>(shadow, "spriteOffset");
    EXPECT_EQ(offset.x + 2.0f, shadowOffset.x) << row.shadow;
    EXPECT_EQ(offset.y + 2.0f, shadowOffset.y) << row.shadow;
    EXPECT_EQ(Text(box), Text(shadow)) << row.shadow;
    EXPECT_FALSE(Kit().Property<bool>(box, "is3D")) << row.box;
  }
  EXPECT_EQ("Section 1/8\n", Title());
  EXPECT_EQ("Docks", Sub());
  EXPECT_EQ(kWelcome, Instructions());
  EXPECT_TRUE(Kit().Property<bool>(m_kit->Library(26), "g_tAllAbilitiesUnlocked"));
  EXPECT_FALSE(Kit().Property<bool>(m_block, "enabled") == false) << "the main menu's block stays enabled on the welcome";

  // A sub-section follows the line feed; an empty one leaves the line alone.
  const char* setSub = "command_set_sub(string,integer,integer,string,integer,integer)";
  Kit().SendValues(m_tool, setSub, ScriptText("Title"), 2, 7, ScriptText(""), 0, 0);
  EXPECT_EQ("Section 3/8\n", Title());
  EXPECT_EQ("Section 3/8\n", Text(Overlay("etitlebg")));
  EXPECT_EQ("Title", Sub());
  EXPECT_EQ("", Instructions());
  Kit().SendValues(m_tool, setSub, ScriptText("Title"), 2, 7, ScriptText("Menus"), 1, 4);
  EXPECT_EQ("Section 3/8\nMenus 2/5", Title());
}

// Main-menu sections wrap at both ends: BACK on the welcome gives "Done",
// START on "Done" the welcome again.
TEST_F(LocalizationToolTest, MainMenuSectionsWrapAtBothEnds) {
  SetGameMode(kGameModeMainMenu);
  Start();
  ASSERT_EQ(0, Section());
  Tap(kPadBack);
  EXPECT_EQ(7, Section());
  EXPECT_EQ("Section 8/8\n", Title());
  EXPECT_EQ("Done", Sub());
  EXPECT_EQ("Localization tool done.", Instructions());
  Tap(kPadStart);
  EXPECT_EQ(0, Section());
  EXPECT_EQ(kWelcome, Instructions());
}

// Level sections run 0 ... 10 with the same wrap; the welcome disables the
// level's block.
TEST_F(LocalizationToolTest, LevelSectionsWrapAtBothEnds) {
  SetGameMode(0);
  Start();
  ASSERT_EQ(0, Section());
  EXPECT_EQ("Section 1/11\n", Title());
  EXPECT_FALSE(Kit().Property<bool>(m_block, "enabled"));
  Tap(kPadBack);
  EXPECT_EQ(10, Section());
  EXPECT_EQ("Section 11/11\n", Title());
  EXPECT_EQ("Done", Sub());
  Tap(kPadStart);
  EXPECT_EQ(0, Section());
}

// Triggered speaks: one entry per sound asset (the first action of two that
// play one asset stays); BACK enters at the last; the skip chord leaves the
// list from its middle, and the empty menu section that follows passes
// without a screen of its own.
TEST_F(LocalizationToolTest, TriggeredSpeaksListOneEntryPerAssetAndTheSkipEndsTheList) {
  SetGameMode(0);
  SoundAssets({"/Sounds/Speaks/a.wav", "/Sounds/Music/m.wav", "/Sounds/SPEAKS/b.wav", "/sounds/speaks/c.wav"});
  Node* block = CastToNodeClass(m_block);
  Entity* first = SpeakAction("a", "/Sounds/Speaks/a.wav", block);
  SpeakAction("a again", "/Sounds/Speaks/a.wav", block);
  SpeakAction("music", "/Sounds/Music/m.wav", block);  // not a speak
  SpeakAction("b", "/Sounds/SPEAKS/b.wav", block);
  Entity* last = SpeakAction("c", "/sounds/speaks/c.wav", block);
  Start();
  Tap(kPadStart);
  // No enemy speaks: section 1 passes at once.
  ASSERT_EQ(2, Section());
  EXPECT_EQ("Section 3/11\nTriggered speaks and subtitles 1/3", Title());
  EXPECT_EQ("Character: \nSpeak: \nVoice: \nSound: ", Instructions());
  EXPECT_TRUE(Kit().Property<bool>(first, "useRealtime"));
  EXPECT_EQ(1, Kit().CountReceived(first, "debug_localization_tool_play_this"));
  // The debug pair presses START: the next speak; the key over it skips.
  m_pads->Hold(0, kPadDebugPair);
  Frames(1);
  EXPECT_EQ("Section 3/11\nTriggered speaks and subtitles 2/3", Title());
  EXPECT_EQ(0, Kit().CountReceived(first, "debug_localization_tool_stop_this")) << "stopped only as the list is left";
  m_pads->Hold(0, kPadDebugPair | kPadLocalisationKey);
  Frames(1);
  m_pads->Hold(0, 0);
  Frames(2);
  EXPECT_EQ(4, Section());
  EXPECT_EQ("Section 5/11\n", Title());
  EXPECT_EQ("HUD", Sub());
  // BACK passes the empty menus and enters the speaks at their last.
  Tap(kPadBack);
  EXPECT_EQ(2, Section());
  EXPECT_EQ("Section 3/11\nTriggered speaks and subtitles 3/3", Title());
  EXPECT_EQ(1, Kit().CountReceived(last, "debug_localization_tool_play_this"));
  Tap(kPadBack);
  EXPECT_EQ("Section 3/11\nTriggered speaks and subtitles 2/3", Title());
  EXPECT_EQ(2, Kit().CountReceived(m_sounds[3].Get(), "debug_localization_tool_play_this"));
}

// Holding the finder chord shows the shortened resource name and the line
// (from 4) of every box that shows a resource's line; releasing it gives the
// boxes their resource texts back. A box showing a text of its own is left.
TEST_F(LocalizationToolTest, TheFinderShowsResourceNamesWhileHeld) {
  m_texts->Add("/Text/Menus/main_menu.txt", {{"PLAY", "Play"}, {"QUIT", "Quit"}});
  Entity* slot = m_kit->MakeNode("TextSlot", "slot", m_kit->Scene());
  Kit().SetPropertyValue(slot, "textRes", ScriptText("/Text/Menus/main_menu.txt"));
  ASSERT_STREQ("/Text/Menus/main_menu.txt", Kit().Property<ScriptText>(slot, "textRes").CStr());
  Entity* boxes[3] = {};
  for (int k = 0; k < 3; ++k) {
    boxes[k] = m_kit->MakeNode("TextBox", ("box" + std::to_string(k)).c_str(), CastToNodeClass(m_block));
    Kit().SetPropertyValue(boxes[k], "textSlot", EntityRef(slot));
    Kit().SetPropertyValue(boxes[k], "textSlotIndex", k == 1 ? 1 : 0);
    Kit().SetPropertyValue(boxes[k], "textResMode", k != 2);
    if (k == 2) Kit().SetPropertyValue(boxes[k], "text", ScriptText("Own"));
  }
  MakeTool();
  // Twice: a box the finder gave back is found again.
  for (int hold = 0; hold < 2; ++hold) {
    m_pads->Hold(0, kPadDebugPair | kPadFinderKey);
    Frames(2);
    EXPECT_EQ("main(4)", Text(boxes[0])) << hold;
    EXPECT_EQ("main(5)", Text(boxes[1])) << hold;
    EXPECT_EQ("Own", Text(boxes[2])) << hold;
    EXPECT_FALSE(Kit().Property<bool>(boxes[0], "textResMode")) << hold;
    EXPECT_FALSE(Kit().Property<bool>(boxes[1], "textResMode")) << hold;
    EXPECT_FALSE(Kit().Property<bool>(boxes[2], "textResMode")) << hold;
    EXPECT_EQ(nullptr, Overlay("ebg")) << "the finder does not start the tool";
    m_pads->Hold(0, 0);
    Frames(2);
    EXPECT_TRUE(Kit().Property<bool>(boxes[0], "textResMode")) << hold;
    EXPECT_TRUE(Kit().Property<bool>(boxes[1], "textResMode")) << hold;
    EXPECT_EQ("", Text(boxes[0])) << "the resource's text again";
    EXPECT_EQ("Own", Text(boxes[2]));
  }
}

// Without a loaded block: the error screen, one tap of the chord, then the
// terminated screen, and the tool does not start again.
TEST_F(LocalizationToolTest, WithoutALoadBlockTheErrorScreenWaitsForOneTap) {
  scenedoubles::Unload(m_block);
  m_block = nullptr;
  Start();
  EXPECT_EQ("No loadblock loaded", Sub());
  EXPECT_EQ("An error has occured.\n\nThere's no loadblock loaded.\n\nThis really shouldn't happen.", Instructions());
  EXPECT_EQ("Section 1/1\n", Title());
  Entity* sub = Overlay("esub");
  Entity* instructions = Overlay("einstructions");
  Chord();
  EXPECT_EQ(-1, Block()) << "the idle state is left";
  EXPECT_EQ("Done", Text(sub));
  EXPECT_EQ("Localization tool terminated.\n\nGame is now unresponsive and cannot continue.\n\nYou will have to restart "
            "or reboot to continue.",
            Text(instructions));
}

// Section 9 starts the written lock-pick game with the tool as the use
// trigger and the pin set-up (its heights 2, 4, 2, 4, 2, halved into the
// lock); the controller's reactivation ends the wait, and leaving the
// section resets the controller.
TEST_F(LocalizationToolTest, TheLockpickSectionStandsInForTheUseTrigger) {
  SetGameMode(0);
  Entity* lock = m_kit->Make("LockpickCtrl", "lock");
  Kit().Send(lock, "initialize_local");
  Kit().Send(lock, "initialize_external");
  Entity* hero = m_kit->Make("CharacterRoot", "hero", "PivotNode", m_kit->Scene());
  Entity* control = m_kit->MakeNode("Node", "control");
  Kit().SetPropertyValue(hero, "m_ePlayerCtrl", EntityRef(control));
  Kit().Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_ePlayableCharacterList").PushBack(EntityRef(hero));
  Start();
  Tap(kPadBack);
  Tap(kPadBack);
  ASSERT_EQ(9, Section());
  EXPECT_EQ("Lockpick", Sub());
  EXPECT_EQ(m_tool, Get(lock, lockpickctrl::kCurrentUseTrigger).Get());
  EXPECT_EQ(hero, Get(lock, lockpickctrl::kCurrentActivator).Get());
  EXPECT_EQ(m_kit->Scene(), Get(lock, lockpickctrl::kCurrentAlignPivot).Get());
  const ScriptList<float> heights = Get(lock, lockpickctrl::kPinHeightList);
  ASSERT_LE(5, heights.Size());
  const float expected[5] = {1.0f, 2.0f, 1.0f, 2.0f, 1.0f};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(expected[k], heights[k].Get()) << k;
  EXPECT_FALSE(Kit().Property<bool>(Overlay("ebg"), "enabled"));
  EXPECT_EQ(0, Kit().CountReceived(lock, "command_reset"));
  // The controller hands the trigger back: the wait ends, the last step (BACK) holds.
  Kit().Send(m_tool, "command_reactivate");
  EXPECT_EQ(8, Section());
  EXPECT_EQ(1, Kit().CountReceived(lock, "command_reset"));
  EXPECT_TRUE(Kit().Property<bool>(Overlay("ebg"), "enabled"));
}

// Warnings: the ones that do not show are passed over in the same frame;
// the skip chord leaves the section.
TEST_F(LocalizationToolTest, WarningsShowTheVisibleOnesAndTheSkipLeaves) {
  SetGameMode(kGameModeMainMenu);
  Entity* warnings = m_kit->Make("LtWarnings", "warnings");
  Kit().SetPropertyValue(m_kit->Library(18), "g_eWarningWindowCtrl", EntityRef(warnings));
  Kit().SetPropertyValue(m_kit->Library(18), "g_iWarningCount", 4);
  Warnings().visible = {2};
  Start();
  Tap(kPadBack);
  Tap(kPadBack);
  ASSERT_EQ(6, Section());
  Chord();  // the reconnect screen ends on the chord; the last step was BACK
  ASSERT_EQ(5, Section());
  EXPECT_EQ("Warning menu", Sub());
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), Warnings().shown);
  // START: warning 3 does not show, the walk turns at the end and shows 2 again.
  Tap(kPadStart);
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 3, 2}), Warnings().shown);
  EXPECT_EQ(1, Warnings().hidden);
  // The debug pair presses START (round to 2 again), the key over it skips.
  m_pads->Hold(0, kPadDebugPair);
  Frames(3);
  m_pads->Hold(0, kPadDebugPair | kPadLocalisationKey);
  Frames(1);
  m_pads->Hold(0, 0);
  Frames(1);
  EXPECT_EQ(6, Section());
}

// With no warning that shows, the section ends once every number was tried
// in both directions (it would otherwise go round for ever in one frame).
TEST_F(LocalizationToolTest, WarningsWithoutAnyThatShowsEndTheSection) {
  SetGameMode(kGameModeMainMenu);
  Entity* warnings = m_kit->Make("LtWarnings", "warnings");
  Kit().SetPropertyValue(m_kit->Library(18), "g_eWarningWindowCtrl", EntityRef(warnings));
  Kit().SetPropertyValue(m_kit->Library(18), "g_iWarningCount", 4);
  Start();
  Tap(kPadBack);
  Tap(kPadBack);
  ASSERT_EQ(6, Section());
  Chord();
  EXPECT_EQ(6, Section()) << "the warnings passed: the walk turned forward again";
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 3, 2, 1, 0, 0}), Warnings().shown);
  EXPECT_EQ(1, Warnings().hidden);
}

}  // namespace
