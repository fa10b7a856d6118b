// GameStateCtrl, GameStateLib and SettingsState: the settings setters, the
// dirty flags, saves and loads through the written PlatformCtrl over the
// platform node's save archives in a temporary project folder, and the
// level progress (abilities, tutorials, scenes, checkpoints) against the
// game-flow doubles of the modules not written yet.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/settingsstate_qrx.h"
#include "kernel/scenegraph/input/inputnodes.h"
#include "kernel/scenegraph/input/platformnode.h"
#include "kernel/scenegraph/loadblock.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/win32/archive_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "platform/xinput/xinput.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/kitpads.h"
#include "tests/support/logcapture.h"
#include "tests/support/scenedoubles.h"
#include "tests/support/tempdir.h"

namespace {

using gameflowdoubles::State;
using CameraLists = ScriptList<ScriptList<int32_t>>;
using InputMaps = ScriptList<ScriptList<ScriptList<ScriptList<int32_t>>>>;

const char kSetDirty[] = "command_set_dirty(integer)";
const char kIsDirty[] = "command_is_dirty(integer):truth";
const char kSave[] = "command_save(integer)";
const char kLoad[] = "command_load(integer)";
const char kSavingCompleted[] = "command_saving_completed(integer,integer)";
const char kRequestLoad[] = "command_request_load(integer)";
const char kRequestSave[] = "command_request_save(integer)";
const int kProjectLib = 23;
const int kRegisterAbilityMember = 0;
// The menu buttons the player answers warnings with, on pad 0, and the
// texts (description slots) of the corrupt-file warnings.
const int32_t kSelectButton = 2, kBackButton = 3;
const int32_t kPadAButton = 10, kPadBButton = 11;
const int32_t kCorruptSettingsText = 24, kCorruptProgressText = 25;

class GameStateTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseInputNodes();
    gameflowdoubles::Use(*m_kit);
    gameflowdoubles::UseGameState(*m_kit);
    ASSERT_TRUE(m_kit->Start());
    RegisterInputNodeBuiltins(GetBuiltinModule());  // "platform": the real platform node
    m_kit->SetPlatformId(1);
    m_w = gameflowdoubles::Wire(*m_kit);
    m_g = gameflowdoubles::WireGameState(*m_kit, m_w);
    m_warnings = gameflowdoubles::WireWarningWindow(*m_kit);
    // The game state control runs on the real clock, as the master scene's
    // data sets it: loads go on while a warning's window pauses the game.
    Kit().SetPropertyValue(m_w.gameState, "useRealtime", true);
    m_input = m_kit->Make("InputCtrl", "input");
    Kit().SetPropertyValue(m_kit->Library(14), "_eInputCtrl", EntityRef(m_input));
    m_listener = gameflowdoubles::MakeListener(*m_kit, "listener");
    Kit().Send(m_w.settings, "initialize_local");
    Kit().Send(m_g.progress, "initialize_local");
    Kit().Send(m_w.gameState, "initialize_local");
    Kit().SendValues(m_w.gameState, "command_register_game_state_event_listener(entity)", EntityRef(m_listener));
    State().calls.clear();
    // The warning window's registration for the scene's end is not the game state's.
    State().listenerCalls.clear();
  }
  void TearDown() override {
    m_pads.reset();
    m_kit.reset();
    DeletePlatformNode();
    if (m_archive) {
      DestroyArchiveServices();
      ResetFileSystem();
    }
  }
  ScriptKit& Kit() { return m_kit->Kit(); }

  // The written PlatformCtrl over the platform node and the archive of a
  // temporary project folder; signIn: the PC user the control adds.
  void StartPlatform(bool signIn = true) {
    InitDirectoryRoots(m_dir.Path().c_str(), m_dir.Path().c_str(), nullptr, nullptr);
    CreateArchiveServices();
    Archive::GetInstance()->Init();
    Users::GetInstance()->Init();
    m_archive = true;
    m_node = CreatePlatformNode();
    ASSERT_NE(nullptr, m_node);
    m_platform = m_kit->Make("PlatformCtrl", "platformCtrl");
    ASSERT_NE(nullptr, m_platform);
    Kit().SetPropertyValue(m_platform, "useRealtime", true);
    Kit().SetPropertyValue(m_platform, "_egamestatectrl", EntityRef(m_w.gameState));
    Kit().SetPropertyValue(m_w.gameState, "_ePlatformCtrl", EntityRef(m_platform));
    if (signIn) Kit().Send(m_platform, "initialize_local");
    State().calls.clear();
  }
  // The platform node with a signed-in user, but load requests going to an
  // entity that answers nothing: the test sends the completions itself.
  void StartPlatformWithoutArchive() {
    StartPlatform();
    m_requests = gameflowdoubles::MakeListener(*m_kit, "requests");
    Kit().SetPropertyValue(m_w.gameState, "_ePlatformCtrl", EntityRef(m_requests));
  }
  int LoadRequests() { return Kit().CountReceived(m_requests, kRequestLoad); }
  void LoadingCompleted(int32_t failCode, int32_t saveType) {
    Kit().SendValues(m_w.gameState, "command_loading_completed(integer,integer)", failCode, saveType);
  }
  // One frame: the archive's worker finishes, the node reports, the pads
  // are read, scripts run.
  void Frame() {
    if (m_archive) static_cast<ArchiveWin32*>(Archive::GetInstance())->WaitForOperation();
    if (m_node) m_node->Update();
    if (m_pads) m_pads->Poll();
    m_kit->Step(1.0f / 60.0f);
  }
  // The player's pad 0 through the written input control, which takes the
  // bare one's place: Select on A, Back on B.
  void UsePads() {
    m_pads.reset(new KitPads(*m_kit, m_w.settings));
    m_pads->Bind(kSelectButton, kPadAButton);
    m_pads->Bind(kBackButton, kPadBButton);
    ASSERT_TRUE(m_pads->Start(1.0f / 60.0f, KitPads::kPlatformPC));
    Kit().SetPropertyValue(m_pads->Control(), "useRealtime", true);
  }
  // Settings of the wrong shape are dropped with the input control's
  // custom tables: pad 0 gets its default mapping back, as the control
  // gives it to a pad it assigns without a saved map.
  void RemapPad() { Kit().SendValues(m_pads->Control(), "command_set_default_mapping(integer)", 0); }
  // Pad 0's buttons go down for one frame.
  void Press(uint16_t buttons) {
    m_pads->Hold(0, buttons);
    Frame();
    m_pads->Hold(0, 0);
  }
  // The description of the warning the window shows, -1 for none.
  int32_t ShownWarningText() { return gameflowdoubles::ShownWarningText(*m_kit, m_warnings); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // Frames until the listener hears call (at most 20).
  bool FramesUntil(const std::string& call) {
    for (int i = 0; i < 20; ++i) {
      if (Heard(call)) return true;
      Frame();
    }
    return Heard(call);
  }
  bool Heard(const std::string& call) const {
    for (const std::string& c : State().calls) {
      if (c == call) return true;
    }
    for (const std::string& c : State().warnings) {
      if ("warning: " + c == call) return true;
    }
    return false;
  }
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : State().calls) {
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    }
    return out;
  }

  // The renderer and sound calls, in order.
  std::vector<std::string> Applied() const {
    std::vector<std::string> out;
    for (const std::string& c : State().calls) {
      if (c.compare(0, 8, "effects:") == 0 || c.compare(0, 6, "sound:") == 0) out.push_back(c);
    }
    return out;
  }
  template <typename R, typename... A>
  R Ask(const char* signature, const A&... args) {
    ValueCell cells[32] = {};
    WriteLibArgs(cells + LibArgCells<R>::kValue, args...);
    EXPECT_TRUE(Kit().Send(m_w.gameState, signature, cells)) << signature;
    return CellTraits<R>::Read(cells);
  }
  bool Dirty(int32_t type) { return Kit().Property<ScriptList<bool>>(m_w.gameState, "_tIsDirtyList")[type].Get(); }
  // A successful settings save as the platform reports it.
  void Saved(int32_t type) { Kit().SendValues(m_w.gameState, kSavingCompleted, 0, type); }
  float Number(Entity* e, const char* name) { return Kit().Property<float>(e, name); }
  int32_t Integer(Entity* e, const char* name) { return Kit().Property<int32_t>(e, name); }
  void RegisterAbility(int32_t playable, int32_t ability, Entity* node, std::vector<int32_t> buttons, int32_t foundIn) {
    OwnedList<int32_t> list(buttons);
    ValueCell cells[16] = {};
    ASSERT_TRUE(CallLibraryMember<void>(cells, kProjectLib, kRegisterAbilityMember, playable, ability, EntityRef(node), 0,
                                        list.Get(), foundIn));
  }
  // Every SettingsState property as text, in declaration order.
  std::string SettingsText() {
    std::string out;
    for (const char* name : {"m_nScreenBrightness", "m_nContrast", "m_nGamma", "m_nSaturation", "m_nMasterVolume",
                             "m_nSoundEffectsVolume", "m_nVoiceoverVolume", "m_nMusicVolume", "m_nModifiedSensitivity",
                             "m_nModifiedKeyboardCameraSensitivity"}) {
      out += std::string(name) + "=" + std::to_string(Number(m_w.settings, name)) + " ";
    }
    for (const char* name : {"m_iSpeakerType", "m_iMouseSensitivity", "m_iKeyboardCameraSensitivity", "m_iSettingsModified"}) {
      out += std::string(name) + "=" + std::to_string(Integer(m_w.settings, name)) + " ";
    }
    for (const char* name : {"m_tSubtitles", "m_tkeyboardonly", "_tDebugPrint"}) {
      out += std::string(name) + "=" + std::to_string(Kit().Property<bool>(m_w.settings, name)) + " ";
    }
    for (const char* name : {"m_sPlayer1ControlProductName", "m_sPlayer2ControlProductName"}) {
      out += std::string(name) + "=" + Kit().TextProperty(m_w.settings, name) + " ";
    }
    for (const char* name : {"m_iHorizontalCamListList", "m_iVerticalCamListList"}) {
      const auto lists = Kit().Property<CameraLists>(m_w.settings, name);
      out += std::string(name) + "=";
      for (int32_t d = 0; d < lists.Size(); ++d) {
        for (int32_t p = 0; p < lists[d].Size(); ++p) out += std::to_string(lists[d][p].Get()) + ",";
        out += ";";
      }
      out += " ";
    }
    const auto maps = Kit().Property<InputMaps>(m_w.settings, "m_iInputMapsList");
    out += "maps=";
    for (int32_t d = 0; d < maps.Size(); ++d) {
      for (int32_t p = 0; p < maps[d].Size(); ++p) {
        for (int32_t b = 0; b < maps[d][p].Size(); ++b) {
          for (int32_t k = 0; k < maps[d][p][b].Size(); ++k) out += std::to_string(maps[d][p][b][k].Get()) + ",";
          out += "|";
        }
        out += ";";
      }
    }
    return out;
  }
  std::string FindFile(const char* name) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.Path())) {
      if (entry.path().filename() == name) return entry.path().string();
    }
    return "";
  }
  std::string Files() {
    std::string out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.Path())) out += entry.path().string() + " ";
    return out;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  gameflowdoubles::Wired m_w;
  gameflowdoubles::GameStateWired m_g;
  gameflowdoubles::WarningWindow m_warnings;
  std::unique_ptr<KitPads> m_pads;
  Entity* m_input = nullptr;
  Entity* m_listener = nullptr;
  Entity* m_platform = nullptr;
  Entity* m_requests = nullptr;
  PlatformNode* m_node = nullptr;
  ScopedTempDir m_dir;
  bool m_archive = false;
};

TEST_F(GameStateTest, TheLibraryHoldsTheControlAndTheSettingsListsFitThePlatform) {
  EXPECT_EQ(m_w.gameState, Kit().Property<Entity*>(m_kit->Library(17), "m_eGameStateCtrl"));
  EXPECT_EQ(2, Kit().Property<int32_t>(m_kit->Library(17), "m_iSaveTypeCount"));
  EXPECT_EQ(2, Kit().Property<ScriptList<bool>>(m_w.gameState, "_tIsDirtyList").Size());
  EXPECT_EQ(-1, Integer(m_w.gameState, "_iCurrentStreamblockId"));
  EXPECT_EQ(m_w.settings, Kit().Property<Entity*>(m_kit->Library(14), "_eDefaultInputMapState"));
  for (const char* name : {"m_iHorizontalCamListList", "m_iVerticalCamListList"}) {
    const auto lists = Kit().Property<CameraLists>(m_w.settings, name);
    ASSERT_EQ(6, lists.Size()) << name << ": six save devices on PC";
    for (int32_t d = 0; d < 6; ++d) EXPECT_EQ((std::vector<int32_t>{0, 0}), (std::vector<int32_t>{lists[d][0], lists[d][1]}));
  }
  EXPECT_EQ(6, Kit().Property<InputMaps>(m_w.settings, "m_iInputMapsList").Size());
}

TEST_F(GameStateTest, SettersStoreApplyAndMarkTheSettingsDirtyAsTheyShould) {
  // Picture settings: always dirty, applied with the stored value.
  Kit().SendValues(m_w.gameState, "command_set_brightness(number)", 0.5f);
  EXPECT_TRUE(Dirty(0)) << "an unchanged brightness still marks dirty";
  Saved(0);
  EXPECT_FALSE(Dirty(0));
  Kit().SendValues(m_w.gameState, "command_set_gamma(number)", 0.25f);
  EXPECT_FLOAT_EQ(0.25f, Number(m_w.settings, "m_nGamma"));
  EXPECT_TRUE(Dirty(0));
  Saved(0);
  // Volumes: dirty only on a change, the sound control told every time.
  Kit().SendValues(m_w.gameState, "command_set_master_volume(number)", 1.0f);
  EXPECT_FALSE(Dirty(0)) << "the same master volume";
  Kit().SendValues(m_w.gameState, "command_set_master_volume(number)", 1.0f);
  EXPECT_EQ((std::vector<std::string>{"effects: brightness 0.5", "effects: gamma 0.25", "sound: master 1", "sound: master 1"}),
            Applied());
  Kit().SendValues(m_w.gameState, "command_set_music_volume(number)", 0.3f);
  EXPECT_TRUE(Dirty(0));
  EXPECT_FLOAT_EQ(0.3f, Ask<float>("command_get_music_volume:number"));
  Saved(0);
  // Speaker type and subtitles: only on a change; nothing else told.
  State().calls.clear();
  Kit().SendValues(m_w.gameState, "command_set_speakertype(integer)", 1);
  EXPECT_FALSE(Dirty(0));
  Kit().SendValues(m_w.gameState, "command_set_subtitles(truth)", true);
  EXPECT_TRUE(Dirty(0));
  EXPECT_TRUE(State().calls.empty());
  Saved(0);
  // Product names: "-1" stores the empty text; never dirty.
  Kit().SendValues(m_w.gameState, "command_set_player_1_control_product_name__PC_ONLY(string)", ScriptText("Pad X"));
  EXPECT_EQ("Pad X", Kit().TextProperty(m_w.settings, "m_sPlayer1ControlProductName"));
  Kit().SendValues(m_w.gameState, "command_set_player_1_control_product_name__PC_ONLY(string)", ScriptText("-1"));
  EXPECT_EQ("", Kit().TextProperty(m_w.settings, "m_sPlayer1ControlProductName"));
  EXPECT_FALSE(Dirty(0));
}

TEST_F(GameStateTest, SensitivitiesKeyboardOnlyAndCamerasRefuseWhatIsOutOfRange) {
  const struct {
    int32_t value;
    int32_t stored;
    float converted;
  } mouse[] = {{0, 5, 0.0f}, {11, 5, 0.0f}, {10, 10, 10.0f / 10.0f * 0.049f + 0.001f}, {-3, 10, 0.05f}};
  for (const auto& c : mouse) {
    Kit().SendValues(m_w.gameState, "command_set_mouse_sensitivity(integer)", c.value);
    EXPECT_EQ(c.stored, Integer(m_w.settings, "m_iMouseSensitivity")) << c.value;
    EXPECT_FLOAT_EQ(c.converted, Number(m_w.settings, "m_nModifiedSensitivity")) << c.value;
  }
  EXPECT_TRUE(Dirty(0));
  Saved(0);
  Kit().SendValues(m_w.gameState, "command_set_keyboard_camera_sensitivity(integer)", 10);
  EXPECT_FLOAT_EQ(300.0f, Number(m_w.settings, "m_nModifiedKeyboardCameraSensitivity"));
  Kit().SendValues(m_w.gameState, "command_set_keyboard_camera_sensitivity(integer)", 11);
  EXPECT_EQ(10, Integer(m_w.settings, "m_iKeyboardCameraSensitivity"));
  // Keyboard only by id: 2 is ignored, 1 turns it on.
  Saved(0);
  Kit().SendValues(m_w.gameState, "command_set_keyboard_only_id(integer)", 2);
  EXPECT_FALSE(Kit().Property<bool>(m_w.settings, "m_tkeyboardonly"));
  EXPECT_FALSE(Dirty(0));
  EXPECT_EQ(0, Ask<int32_t>("command_get_keyboard_only_ID:integer"));
  Kit().SendValues(m_w.gameState, "command_set_keyboard_only_id(integer)", 1);
  EXPECT_TRUE(Kit().Property<bool>(m_w.settings, "m_tkeyboardonly"));
  EXPECT_EQ(1, Ask<int32_t>("command_get_keyboard_only_ID:integer"));
  // Cameras: the PC meta device is save device 1, player 0; a pad without a
  // player has no save device (-1): neither written nor read.
  Saved(0);
  Kit().SendValues(m_w.gameState, "command_set_vertical_cam(integer,integer)", 2, 1);
  EXPECT_EQ(1, Kit().Property<CameraLists>(m_w.settings, "m_iVerticalCamListList")[1][0].Get());
  EXPECT_EQ(1, Ask<int32_t>("command_get_vertical_cam(integer):integer", 2));
  EXPECT_TRUE(Dirty(0));
  Saved(0);
  Kit().SendValues(m_w.gameState, "command_set_vertical_cam(integer,integer)", 0, 1);
  Kit().SendValues(m_w.gameState, "command_set_horizontal_cam(integer,integer)", -1, 1);
  EXPECT_FALSE(Dirty(0));
  EXPECT_EQ(0, Ask<int32_t>("command_get_vertical_cam(integer):integer", 0));
  // Defaults leave saturation, the lists and the marker as they are.
  Kit().SendValues(m_w.gameState, "command_set_saturation(number)", 0.8f);
  Kit().SendValues(m_w.gameState, "command_set_brightness(number)", 0.9f);
  Kit().Send(m_w.settings, "command_set_default_settings");
  EXPECT_FLOAT_EQ(0.8f, Number(m_w.settings, "m_nSaturation"));
  EXPECT_FLOAT_EQ(0.5f, Number(m_w.settings, "m_nScreenBrightness"));
  EXPECT_EQ(5, Integer(m_w.settings, "m_iMouseSensitivity"));
  EXPECT_EQ(1, Kit().Property<CameraLists>(m_w.settings, "m_iVerticalCamListList")[1][0].Get());
}

// A new player whose settings were never loaded: on PC and in the editor the
// first question for a factor converts the default step (5 of 10) and keeps
// it; a console converts nothing; a factor already converted is kept.
TEST_F(GameStateTest, UnconvertedSensitivitiesAreConvertedWhenFirstAskedForOnPCAndInTheEditor) {
  const float mouse = 5.0f / 10.0f * 0.049f + 0.001f, keyboard = 5.0f / 10.0f * 290.0f + 10.0f;
  const struct {
    int32_t platform;
    float stored;  // the factors in the settings before the questions
    float mouse, keyboard;
  } cases[] = {{1, 0.0f, mouse, keyboard}, {0, 0.0f, mouse, keyboard}, {2, 0.0f, 0.0f, 0.0f}, {1, 0.03f, 0.03f, 0.03f}};
  for (const auto& c : cases) {
    const std::string name = "platform " + std::to_string(c.platform) + ", stored " + std::to_string(c.stored);
    m_kit->SetPlatformId(c.platform);
    Kit().Send(m_w.settings, "command_set_default_settings");
    Kit().SetPropertyValue(m_w.settings, "m_nModifiedSensitivity", c.stored);
    Kit().SetPropertyValue(m_w.settings, "m_nModifiedKeyboardCameraSensitivity", c.stored);
    Saved(0);
    EXPECT_FLOAT_EQ(c.mouse, Ask<float>("command_get_modified_sensitivity:number")) << name;
    EXPECT_FLOAT_EQ(c.mouse, Number(m_w.settings, "m_nModifiedSensitivity")) << name;
    EXPECT_FLOAT_EQ(c.keyboard, Ask<float>("command_get_modified_keyboard_camera_sensitivity:number")) << name;
    EXPECT_FLOAT_EQ(c.keyboard, Number(m_w.settings, "m_nModifiedKeyboardCameraSensitivity")) << name;
    EXPECT_EQ(5, Integer(m_w.settings, "m_iMouseSensitivity")) << name;
    EXPECT_FALSE(Dirty(0)) << name << ": a derived factor is nothing to save";
  }
}

TEST_F(GameStateTest, DirtyFlagsAreRangeCheckedAndClearedByTheirOwnSaveType) {
  Kit().SendValues(m_w.gameState, kSetDirty, 0);
  EXPECT_TRUE(Ask<bool>(kIsDirty, 0));
  EXPECT_EQ(1, Integer(m_w.settings, "m_iSettingsModified"));
  Kit().SendValues(m_w.gameState, kSetDirty, 1);
  EXPECT_FALSE(Ask<bool>(kIsDirty, 1)) << "only the settings type can be set dirty";
  for (int32_t type : {-1, 2, 100}) {
    Kit().SendValues(m_w.gameState, kSetDirty, type);
    EXPECT_FALSE(Ask<bool>(kIsDirty, type)) << type;
    Kit().SendValues(m_w.gameState, kSavingCompleted, 0, type);
  }
  // A failed save keeps the flag; a level-progress completion leaves the
  // settings alone; the settings' own completion clears flag and marker.
  Kit().SendValues(m_w.gameState, kSavingCompleted, 2, 0);
  Kit().SendValues(m_w.gameState, kSavingCompleted, 0, 1);
  EXPECT_TRUE(Ask<bool>(kIsDirty, 0));
  EXPECT_TRUE(Dirty(0));
  Saved(0);
  EXPECT_FALSE(Ask<bool>(kIsDirty, 0));
  EXPECT_FALSE(Dirty(0));
  EXPECT_EQ(0, Integer(m_w.settings, "m_iSettingsModified"));
  EXPECT_EQ((std::vector<std::string>{"listener: save complete 0", "listener: save complete 0", "listener: save complete 0",
                                      "listener: save complete 2", "listener: save complete 0", "listener: save complete 0"}),
            State().calls);
}

TEST_F(GameStateTest, ListenersAreToldOnceEachAndTheReapplyRunsInOrder) {
  Kit().SendValues(m_w.gameState, "command_register_game_state_event_listener(entity)", EntityRef(m_listener));
  Kit().Send(m_w.gameState, "command_startup_completed");
  Kit().Send(m_w.gameState, "command_saving_started");
  EXPECT_EQ((std::vector<std::string>{"listener: startup complete", "listener: saving started"}), State().calls);
  Kit().SendValues(m_w.gameState, "command_unregister_game_state_event_listener(entity)", EntityRef(m_listener));
  State().calls.clear();
  Kit().Send(m_w.gameState, "command_startup_completed");
  EXPECT_TRUE(State().calls.empty());
  // Scene activation (event 1) re-applies; events register 1 and 2.
  Entity* node = gameflowdoubles::MakeAbilityNode(*m_kit, "string");
  RegisterAbility(0, 3, node, {14}, 0);
  Kit().SendValues(m_w.gameState, "command_game_event(integer,entity,integer,number,entity)", 1, EntityRef(), 0, 0.0f,
                   EntityRef());
  EXPECT_EQ((std::vector<std::string>{"effects: brightness 0.5", "effects: contrast 0.5", "effects: gamma 0.5",
                                      "effects: saturation 0.5", "sound: master 1", "sound: effects 1", "sound: voice 1",
                                      "sound: music 1", "node: string off"}),
            State().calls);
  EXPECT_TRUE(Dirty(0)) << "the picture setters leave the settings dirty";
  Kit().SetPropertyValue(m_w.gameState, "_iCurrentStreamblockId", 4);
  Kit().SendValues(m_w.gameState, "command_game_event(integer,entity,integer,number,entity)", 3, EntityRef(), 0, 0.0f,
                   EntityRef());
  EXPECT_EQ(-1, Integer(m_w.gameState, "_iCurrentStreamblockId"));
  Kit().Send(m_w.gameState, "initialize_external");
  EXPECT_EQ((std::vector<std::string>{"register 1", "register 2"}), State().listenerCalls);
}

TEST_F(GameStateTest, SettingsRoundTripThroughTheArchive) {
  StartPlatform();
  Kit().SendValues(m_w.gameState, "command_set_brightness(number)", 0.7f);
  Kit().SendValues(m_w.gameState, "command_set_music_volume(number)", 0.3f);
  Kit().SendValues(m_w.gameState, "command_set_horizontal_cam(integer,integer)", 2, 1);
  Kit().SendValues(m_w.gameState, "command_set_player_2_control_product_name__PC_ONLY(string)", ScriptText("Pad Z"));
  Kit().SendValues(m_w.gameState, "command_set_mouse_sensitivity(integer)", 8);
  Kit().SendValues(m_w.gameState, "command_set_keyboard_camera_sensitivity(integer)", 7);
  {
    auto maps = Kit().Property<InputMaps>(m_w.settings, "m_iInputMapsList");
    maps[1][0].Resize(41);
    for (int32_t b = 0; b < 41; ++b) {
      maps[1][0][b].Resize(3);
      for (int32_t k = 0; k < 3; ++k) maps[1][0][b][k] = b * 10 + k;
    }
  }
  const std::string saved = SettingsText();
  Kit().SendValues(m_w.gameState, kSave, 0);
  EXPECT_TRUE(Dirty(0)) << "the flag clears only when the save succeeded";
  ASSERT_TRUE(FramesUntil("listener: save complete 0"));
  EXPECT_FALSE(Dirty(0));
  const std::string file = FindFile("SETTINGS.vlm");
  ASSERT_FALSE(file.empty()) << "the PC settings file is SETTINGS (the archive adds .vlm): " << Files();
  // A fresh state: defaults and empty lists.
  Kit().Send(m_w.settings, "command_set_default_settings");
  Kit().SetPropertyValue(m_w.settings, "m_nSaturation", 0.1f);
  Kit().Property<InputMaps>(m_w.settings, "m_iInputMapsList")[1][0].Clear();
  Kit().Property<CameraLists>(m_w.settings, "m_iHorizontalCamListList")[1][0] = 0;
  ASSERT_NE(saved, SettingsText());
  State().calls.clear();
  Kit().SendValues(m_w.gameState, kLoad, 0);
  ASSERT_TRUE(FramesUntil("listener: load complete 0"));
  EXPECT_EQ(saved, SettingsText());
  EXPECT_EQ((std::vector<std::string>{"effects: brightness 0.7", "effects: contrast 0.5", "effects: gamma 0.5",
                                      "effects: saturation 0.5", "sound: master 1", "sound: effects 1", "sound: voice 1",
                                      "sound: music 1"}),
            Applied())
      << "the re-apply in order";
  EXPECT_EQ((std::vector<std::string>{"listener: loading started", "listener: load complete 0"}),
            CallsStartingWith("listener:"));
  // A load asked for while a save runs waits for it: one archive operation
  // at a time, and the load reads what the save wrote.
  Frames(2);
  State().calls.clear();
  Kit().SendValues(m_w.gameState, "command_set_music_volume(number)", 0.6f);
  Kit().SendValues(m_w.gameState, kSave, 0);
  const int loadsBefore = Kit().CountReceived(m_platform, kRequestLoad);
  Kit().SendValues(m_w.gameState, kLoad, 0);
  for (int i = 0; i < 3; ++i) m_kit->Step(1.0f / 60.0f);  // the archive's completion not taken yet
  ASSERT_TRUE(Ask<bool>("command_is_saving:truth"));
  EXPECT_EQ(loadsBefore, Kit().CountReceived(m_platform, kRequestLoad)) << "not while the save runs";
  ASSERT_TRUE(FramesUntil("listener: load complete 0"));
  EXPECT_EQ((std::vector<std::string>{"listener: saving started", "listener: loading started", "listener: save complete 0",
                                      "listener: load complete 0"}),
            CallsStartingWith("listener:"));
  EXPECT_FLOAT_EQ(0.6f, Number(m_w.settings, "m_nMusicVolume"));
}

TEST_F(GameStateTest, LoadsWithoutAFileOrAUserSucceedAndOneLoadRunsAtATime) {
  // No user signed in: no request, the listeners still hear the result 0.
  StartPlatform(false);
  Kit().SendValues(m_w.gameState, kLoad, 0);
  Frames(3);
  EXPECT_EQ((std::vector<std::string>{"listener: loading started", "listener: load complete 0"}), State().calls);
  EXPECT_EQ(0, Kit().CountReceived(m_platform, kRequestLoad));
  // Signed in, no save yet (3): success, dirty cleared, settings re-applied.
  Kit().Send(m_platform, "initialize_local");
  Kit().SendValues(m_w.gameState, kSetDirty, 0);
  State().calls.clear();
  Kit().SendValues(m_w.gameState, kLoad, 1);
  Kit().SendValues(m_w.gameState, kLoad, 0);
  Kit().SendValues(m_w.gameState, kLoad, 5);
  Frame();
  // A completion of another save type does not end this load.
  Kit().SendValues(m_w.gameState, "command_loading_completed(integer,integer)", 2, 0);
  ASSERT_TRUE(FramesUntil("listener: load complete 3"));
  EXPECT_EQ(1, Kit().CountReceived(m_platform, kRequestLoad)) << "the loads of types 0 and 5 were refused";
  EXPECT_EQ(1u, CallsStartingWith("listener: loading started").size());
  EXPECT_EQ(1u, CallsStartingWith("effects: brightness").size());
  EXPECT_TRUE(State().warnings.empty());
  EXPECT_FALSE(Dirty(1));
  // Saves of an unknown type are refused before the platform.
  Kit().SendValues(m_w.gameState, kSave, 2);
  Kit().SendValues(m_w.gameState, kSave, -1);
  EXPECT_EQ(0, Kit().CountReceived(m_platform, kRequestSave));
}

TEST_F(GameStateTest, ACorruptOrMisshapenSettingsFileTakesTheWarningPath) {
  StartPlatform();
  UsePads();
  // A save whose camera lists have three devices instead of six.
  Kit().Property<CameraLists>(m_w.settings, "m_iHorizontalCamListList").Resize(3);
  Kit().SendValues(m_w.gameState, "command_set_brightness(number)", 0.9f);
  Kit().SendValues(m_w.gameState, kSave, 0);
  ASSERT_TRUE(FramesUntil("listener: save complete 0"));
  State().calls.clear();
  Kit().SendValues(m_w.gameState, kLoad, 0);
  ASSERT_TRUE(FramesUntil("warning: show 5"));
  EXPECT_EQ(kCorruptSettingsText, ShownWarningText());
  EXPECT_EQ(6, Kit().Property<CameraLists>(m_w.settings, "m_iHorizontalCamListList").Size()) << "the sound layout back";
  EXPECT_FLOAT_EQ(0.5f, Number(m_w.settings, "m_nScreenBrightness")) << "defaults in place of the dropped data";
  ASSERT_EQ(m_w.gameState, State().warningListener);
  // Declined with Back: a new request after one frame, which meets the same file.
  EXPECT_EQ(1, Kit().CountReceived(m_platform, kRequestLoad));
  State().calls.clear();
  State().warnings.clear();
  RemapPad();
  Press(XINPUT_GAMEPAD_B);
  EXPECT_EQ(-1, ShownWarningText());
  Frame();
  Frame();
  EXPECT_EQ(2, Kit().CountReceived(m_platform, kRequestLoad));
  ASSERT_TRUE(FramesUntil("warning: show 5"));
  // Accepted with Select: the load gives up with DATA_INVALID.
  RemapPad();
  Press(XINPUT_GAMEPAD_A);
  ASSERT_TRUE(FramesUntil("listener: load complete 5"));
  EXPECT_EQ(2, Kit().CountReceived(m_platform, kRequestLoad));
  // Now the file is bytes of nothing: the archive's own corrupt-file code.
  const std::string file = FindFile("SETTINGS.vlm");
  ASSERT_FALSE(file.empty()) << Files();
  State().calls.clear();
  State().warnings.clear();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "not a settings file at all";
  }
  Kit().SendValues(m_w.gameState, kLoad, 0);
  ASSERT_TRUE(FramesUntil("warning: show 5"));
  Press(XINPUT_GAMEPAD_A);
  Frames(3);
  const auto done = CallsStartingWith("listener: load complete");
  ASSERT_EQ(1u, done.size());
  EXPECT_NE("listener: load complete 0", done[0]);
  EXPECT_NE("listener: load complete 3", done[0]);
}

// The inner load answers the platform's fail code to the load, which tells
// the listeners: 0 and 3 (no save yet) succeed (dirty flag cleared, settings
// re-applied); any other code shows the save type's corrupt-file warning
// and, given up, is the result; a save type without a warning gives up at
// once. Sensitivities are converted on PC after every load.
TEST_F(GameStateTest, TheInnerLoadAnswersItsFailCodeToTheLoad) {
  StartPlatformWithoutArchive();
  UsePads();
  Kit().SetPropertyValue(m_kit->Library(17), "m_iSaveTypeCount", 3);
  Kit().Send(m_w.gameState, "initialize_local");
  const struct {
    int32_t saveType;
    int32_t failCode;
    int32_t warning;  // -1: none shown
    bool succeeded;
  } cases[] = {{0, 0, -1, true}, {1, 3, -1, true}, {0, 2, 5, false}, {1, 5, 6, false}, {1, 7, 6, false}, {2, 2, -1, false}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.saveType) + "/" + std::to_string(c.failCode);
    Kit().Property<ScriptList<bool>>(m_w.gameState, "_tIsDirtyList")[c.saveType] = true;
    Kit().SetPropertyValue(m_w.settings, "m_nModifiedSensitivity", 0.0f);
    Kit().SetPropertyValue(m_w.settings, "m_nModifiedKeyboardCameraSensitivity", 0.0f);
    State().calls.clear();
    State().warnings.clear();
    const int requests = LoadRequests();
    Kit().SendValues(m_w.gameState, kLoad, c.saveType);
    Frame();
    ASSERT_EQ(requests + 1, LoadRequests()) << name;
    LoadingCompleted(c.failCode, c.saveType);
    Frames(2);
    if (c.warning >= 0) {
      EXPECT_EQ((std::vector<std::string>{"show " + std::to_string(c.warning)}), State().warnings) << name;
      EXPECT_EQ(m_w.gameState, State().warningListener) << name;
      EXPECT_EQ(c.warning == 5 ? kCorruptSettingsText : kCorruptProgressText, ShownWarningText()) << name;
      EXPECT_EQ((std::vector<std::string>{"listener: loading started"}), CallsStartingWith("listener:"))
          << name << ": the load waits for the warning";
      Press(XINPUT_GAMEPAD_A);
      Frames(2);
    } else {
      EXPECT_TRUE(State().warnings.empty()) << name;
    }
    EXPECT_EQ((std::vector<std::string>{"listener: loading started", "listener: load complete " + std::to_string(c.failCode)}),
              CallsStartingWith("listener:"))
        << name;
    // The re-apply's picture setters mark the settings dirty again.
    EXPECT_EQ(!c.succeeded || c.saveType == 0, Dirty(c.saveType)) << name;
    EXPECT_EQ(c.succeeded, !Applied().empty()) << name << ": settings re-applied only after a good load";
    EXPECT_EQ(requests + 1, LoadRequests()) << name << ": no retry";
    EXPECT_FLOAT_EQ(5.0f / 10.0f * 0.049f + 0.001f, Number(m_w.settings, "m_nModifiedSensitivity")) << name;
    EXPECT_FLOAT_EQ(5.0f / 10.0f * 290.0f + 10.0f, Number(m_w.settings, "m_nModifiedKeyboardCameraSensitivity")) << name;
  }
}

// While the warning shows the load stays where it is: another load is
// refused and a stray completion changes nothing. Declined, the warning
// brings a new request one frame later; when the chosen user goes away
// the warning gives up without waiting for the window, and the load ends
// with the fail code.
TEST_F(GameStateTest, TheCorruptFileWarningRetriesAndGivesUpWhenTheUserGoesAway) {
  StartPlatformWithoutArchive();
  UsePads();
  Kit().SendValues(m_w.gameState, kLoad, 1);
  Frame();
  LoadingCompleted(2, 1);
  Frames(2);
  ASSERT_EQ((std::vector<std::string>{"show 6"}), State().warnings);
  Kit().SendValues(m_w.gameState, kLoad, 0);
  LoadingCompleted(0, 1);
  Frames(3);
  EXPECT_EQ(1, LoadRequests());
  EXPECT_EQ((std::vector<std::string>{"listener: loading started"}), CallsStartingWith("listener:"));
  EXPECT_EQ(kCorruptProgressText, ShownWarningText());
  // Declined: the next request one frame after the warning ends.
  Press(XINPUT_GAMEPAD_B);
  EXPECT_EQ(1, LoadRequests());
  Frames(2);
  ASSERT_EQ(2, LoadRequests());
  LoadingCompleted(2, 1);
  Frames(2);
  ASSERT_EQ((std::vector<std::string>{"show 6", "show 6"}), State().warnings);
  // The chosen user goes away (a console without a chosen pad).
  m_kit->SetPlatformId(2);
  Kit().SetPropertyValue(m_platform, "_ichosengamepad", -1);
  Kit().SetPropertyValue(m_w.settings, "m_nModifiedSensitivity", 0.0f);
  Frames(2);
  EXPECT_EQ((std::vector<std::string>{"listener: loading started", "listener: load complete 2"}),
            CallsStartingWith("listener:"));
  EXPECT_EQ(kCorruptProgressText, ShownWarningText()) << "the window was not waited for";
  EXPECT_FLOAT_EQ(0.0f, Number(m_w.settings, "m_nModifiedSensitivity")) << "no conversion on the console";
  // A late close asks for nothing; the control is free for the next load.
  Press(XINPUT_GAMEPAD_B);
  EXPECT_EQ(-1, ShownWarningText());
  Frames(2);
  EXPECT_EQ(2, LoadRequests());
  Kit().SendValues(m_w.gameState, kLoad, 1);
  Frame();
  EXPECT_EQ(3, LoadRequests());
}

TEST_F(GameStateTest, CheckpointsOnlyGrowAndAlwaysSave) {
  Entity* cp320 = gameflowdoubles::MakeCheckpoint(*m_kit, "cp320");
  Kit().SendValues(m_w.gameState, "command_register_checkpoint(integer,entity)", 320, EntityRef(cp320));
  Kit().SendValues(m_w.gameState, "command_game_checkpoint_reached(integer)", 320);
  Kit().SendValues(m_w.gameState, "command_game_checkpoint_reached(integer)", 310);
  EXPECT_EQ(320, Integer(m_w.gameState, "_iLastSessionCheckpointId"));
  EXPECT_EQ(2, Kit().CountReceived(m_w.gameState, kSave)) << "a save for every checkpoint";
  EXPECT_EQ((std::vector<std::string>{"<CheckpointReached CheckpointId=\"320\" />", "<CheckpointReached CheckpointId=\"320\" />"}),
            m_kit->SessionLogRecords());
  EXPECT_EQ(320, Kit().Property<ScriptList<int32_t>>(m_g.progress, "m_iLastCheckpoint")[0].Get())
      << "the last playable scene is the current one (both null)";
  EXPECT_EQ(cp320, Ask<EntityRef>("get_checkpoint:entity").Get());
  Kit().Send(m_w.gameState, "restore_checkpoint");
  EXPECT_EQ((std::vector<std::string>{"checkpoint: restore cp320"}), CallsStartingWith("checkpoint:"));
  for (const auto& c : {std::pair<int32_t, int32_t>{699, 6}, {99, 0}, {620, 6}}) {
    Kit().SetPropertyValue(m_w.gameState, "_iLastSessionCheckpointId", c.first);
    EXPECT_EQ(c.second, Ask<int32_t>("command_current_checkpoint_level:integer")) << c.first;
  }
  EXPECT_EQ(nullptr, Ask<EntityRef>("get_checkpoint:entity").Get()) << "620 is not registered";
  Kit().SendValues(m_w.gameState, "command_unregister_checkpoint(integer)", 320);
  EXPECT_EQ(0, Kit().Property<ScriptList<int32_t>>(m_w.gameState, "_iCheckpointIdList").Size());
  Entity* block = gameflowdoubles::MakeStreamBlock(*m_kit, "block", 12);
  Kit().SendValues(m_w.gameState, "command_set_current_streamblock(entity)", EntityRef(block));
  EXPECT_EQ(12, Integer(m_w.gameState, "_iCurrentStreamblockId"));
  Kit().Send(m_w.gameState, "command_reset_gamestate");
  EXPECT_EQ(0, Integer(m_w.gameState, "_iLastSessionCheckpointId"));
  EXPECT_EQ(-1, Integer(m_w.gameState, "_iCurrentStreamblockId"));
  EXPECT_EQ(1u, CallsStartingWith("progress: reset").size());
}

// The checkpoint counts for the save game being played only in the furthest
// scene that save game may start: the master scene control answers for the
// save type of the game mode (Korvane 0, Brannock 1), here with the first
// level complete only in save type 0 and the second level current.
TEST_F(GameStateTest, CheckpointCountsOnlyInTheLastPlayableSceneOfTheSaveGamePlayed) {
  const bool assetBlocks = LoadBlock::GetUseAssetBlocks();
  LoadBlock::SetUseAssetBlocks(false);
  characterrootdoubles::FragmentsDouble fragments(*m_kit);
  fragments.Add(scenedoubles::kSceneFragment, {});
  Entity* levels[2] = {};
  ScriptFunctionLocal<ScriptList<EntityRef>> list;
  for (int32_t id = 1; id <= 2; ++id) {
    levels[id - 1] = m_kit->Make("SceneScope", id == 1 ? "level1" : "level2", "LoadBlock", m_kit->Scene());
    ASSERT_NE(nullptr, CastToLoadBlock(levels[id - 1]));
    CastToLoadBlock(levels[id - 1])->SetFileAndLoad(scenedoubles::kSceneFragment);
    Kit().SetPropertyValue(levels[id - 1], "m_iSceneId", id);
    scenedoubles::ListScene(levels[id - 1]);
    list.Get().PushBack(EntityRef(levels[id - 1]));
  }
  Kit().SetPropertyValue(m_w.master, "_eLevelScenes", list.Get());
  scenedoubles::Load(levels[1]);
  auto complete = Kit().Property<ScriptList<ScriptList<int32_t>>>(m_g.progress, "m_bLevelCompleteList");
  complete[0].Get().PushBack(1);
  const struct {
    int32_t mode;
    int32_t saveType;
    int32_t kept;
  } cases[] = {{1, 0, 320}, {2, 1, 0}};
  for (const auto& c : cases) {
    Kit().SetPropertyValue(m_kit->Library(kProjectLib), "g_iGameMode", c.mode);
    Kit().SendValues(m_w.gameState, "command_game_checkpoint_reached(integer)", 320);
    EXPECT_EQ(c.kept, Kit().Property<ScriptList<int32_t>>(m_g.progress, "m_iLastCheckpoint")[c.saveType].Get()) << c.mode;
  }
  EXPECT_EQ(2, Kit().CountReceived(m_w.gameState, kSave)) << "a save for every checkpoint";
  scenedoubles::Unload(levels[1]);
  LoadBlock::SetUseAssetBlocks(assetBlocks);
}

TEST_F(GameStateTest, AbilitiesTellTheirNodesAndCountPickupsApart) {
  Entity* node = gameflowdoubles::MakeAbilityNode(*m_kit, "combo");
  RegisterAbility(0, 7, node, {14, 15}, 2);
  RegisterAbility(0, 9, nullptr, {}, 2);  // a pickup, no nodes
  State().calls.clear();
  Kit().SendValues(m_w.gameState, "command_unlock_ability(integer,integer)", 0, 7);
  Kit().SendValues(m_w.gameState, "command_unlock_ability(integer,integer)", 0, 7);
  EXPECT_EQ((std::vector<std::string>{"node: combo on", "progress: unlock 0 0 on", "listener: ability unlocked", "node: combo on"}),
            State().calls);
  const std::string unlocked = "<AbilityState Playable=\"KORVANE\" Name=\"AUTOCOUNTER\" Unlocked=\"true\"/>";
  EXPECT_EQ((std::vector<std::string>{unlocked, unlocked}), m_kit->SessionLogRecords());
  EXPECT_EQ(7, Integer(m_w.gameState, "_iLastUnlockedAbilityPlayable0"));
  EXPECT_TRUE(Ask<bool>("command_is_ability_unlocked(integer,integer):truth", 0, 7));
  EXPECT_TRUE(Ask<bool>("command_is_ability_unlocked(integer,integer):truth", 0, 9)) << "no nodes: unlocked";
  EXPECT_FALSE(Ask<bool>("command_is_ability_unlocked(integer,integer):truth", 0, 30)) << "not registered";
  Kit().SendValues(m_w.gameState, "command_unlock_ability(integer,integer)", 0, 9);
  const char* counts[] = {"command_get_number_of_unlocked_abilities(integer):integer",
                          "command_get_number_of_unlockable_abilities(integer):integer",
                          "command_get_number_of_unlocked_pickups(integer):integer",
                          "command_get_number_of_unlockable_pickups(integer):integer",
                          "command_get_number_of_unlocked_pickups_total(integer):integer",
                          "command_get_number_of_unlockable_pickups_total(integer):integer"};
  std::vector<int32_t> got;
  for (const char* c : counts) got.push_back(Ask<int32_t>(c, 0));
  EXPECT_EQ((std::vector<int32_t>{1, 1, 1, 1, 1, 1}), got);
  for (const char* c : counts) EXPECT_EQ(0, Ask<int32_t>(c, 5)) << c << ": no such playable character";
  // Locking through the reset button updates the last-unlocked value too.
  Kit().SetPropertyValue(m_w.gameState, "_iLastUnlockedAbilityPlayable0", -1);
  Kit().Send(m_w.gameState, "button_ability_reset");
  EXPECT_EQ(9, Integer(m_w.gameState, "_iLastUnlockedAbilityPlayable0"));
  EXPECT_FALSE(Ask<bool>("command_is_ability_unlocked(integer,integer):truth", 0, 7));
  Kit().SetPropertyValue(m_kit->Library(26), "g_tAllAbilitiesUnlocked", true);
  EXPECT_TRUE(Ask<bool>("command_is_ability_unlocked(integer,integer):truth", 1, 30)) << "all unlocked";
}

// Before any ability registers the table is empty: the start-up re-apply,
// the reset, an unlock and the counts find nothing and log nothing.
TEST_F(GameStateTest, AnEmptyAbilityTableIsReadWithoutALogLine) {
  LogCapture capture;
  Kit().Send(m_w.gameState, "command_reapply_settings");
  Kit().Send(m_w.gameState, "button_ability_reset");
  Kit().SendValues(m_w.gameState, "command_unlock_ability(integer,integer)", 1, 7);
  EXPECT_FALSE(Ask<bool>("command_is_ability_unlocked(integer,integer):truth", 0, 7));
  EXPECT_EQ(0, Ask<int32_t>("command_get_number_of_unlockable_pickups_total(integer):integer", 1));
  EXPECT_EQ(std::vector<std::string>(), capture.Lines());
}

TEST_F(GameStateTest, TutorialsAndScenesRefuseUnknownPlayablesAndSaveTypes) {
  EXPECT_FALSE(Ask<bool>("command_is_tutorial_seen(integer,integer):truth", 1, 40));
  Kit().SendValues(m_w.gameState, "command_tutorial_seen(integer,integer)", 1, 40);
  const auto tutorials = Kit().Property<ScriptList<ScriptList<int32_t>>>(m_g.progress, "m_iTutorialsSeenListList");
  EXPECT_EQ(2, tutorials.Size()) << "grown to two lists";
  EXPECT_TRUE(Ask<bool>("command_is_tutorial_seen(integer,integer):truth", 1, 40));
  Kit().SendValues(m_w.gameState, "command_tutorial_seen(integer,integer)", 1, 40);
  EXPECT_EQ(1, tutorials[1].Size()) << "seen once";
  Kit().SendValues(m_w.gameState, "command_tutorial_seen(integer,integer)", 100000, 1);
  Kit().SendValues(m_w.gameState, "command_tutorial_seen(integer,integer)", -1, 1);
  EXPECT_EQ(2, tutorials.Size());
  EXPECT_TRUE(Ask<bool>("command_scene_complete(integer,integer,truth):truth", 1, 204, true));
  EXPECT_FALSE(Ask<bool>("command_scene_complete(integer,integer,truth):truth", 1, 204, false));
  EXPECT_TRUE(Ask<bool>("command_is_scene_complete(integer,integer):truth", 1, 204));
  EXPECT_EQ(1, Kit().Property<ScriptList<ScriptList<int32_t>>>(m_g.progress, "m_bLevelCompleteList")[1].Size());
  EXPECT_FALSE(Ask<bool>("command_scene_complete(integer,integer,truth):truth", 7, 204, true));
  EXPECT_FALSE(Ask<bool>("command_is_scene_complete(integer,integer):truth", 7, 204));
  EXPECT_EQ(1, Kit().CountReceived(m_w.gameState, kSave));
}

}  // namespace
