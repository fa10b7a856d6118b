// PlatformCtrl (92) and its companions SaveDeviceX360Ctrl (84),
// SignedInUserChangeX360Ctrl (86), PlatformSpecific (73) and SaveFragment
// (281) over the engine's PlatformNode and its archive in a temporary
// project folder; the game-state control records what it is told.
#include <gtest/gtest.h>

#include "game/gameflow/platformctrl_qrx.h"
#include "kernel/scenegraph/input/platformnode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/datatype.h"
#include "libs/adapter/win32/archive_win32.h"
#include "platform/xinput/xinput.h"
#include "tests/game/gameflow/platformfixture.h"
#include "tests/support/scenedoubles.h"

namespace platformctrltest {

using Journal = std::vector<std::string>;
const int32_t kPC = 1;
const int32_t kX360 = 2;
const int32_t kPS3 = 3;
// The changed-profile warning's text (its description slot).
const int32_t kChangedProfileText = 20;

class PlatformCtrlTest : public PlatformRigTest {
protected:
  void Request(const char* what, int32_t saveType) {
    m_kit->Kit().SendValues(m_platformCtrl, (std::string("command_request_") + what + "(integer)").c_str(), saveType);
  }
  void Fill(Entity* probe, int32_t count, float level, const char* name, std::vector<int32_t> list) {
    Set(probe, "probeCount", count);
    Set(probe, "probeLevel", level);
    Set(probe, "probeName", ScriptText(name));
    ScriptFunctionLocal<ScriptList<int32_t>> values;
    for (int32_t v : list) values.Get().PushBack(v);
    Set(probe, "probeList", values.Get());
  }
  std::vector<int32_t> List(Entity* e, const char* name) {
    std::vector<int32_t> out;
    const auto list = Prop<ScriptList<int32_t>>(e, name);
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i]);
    return out;
  }
  std::string PlatformText(const char* signature) {
    ValueCell cell = 0;
    m_kit->Kit().Send(m_platform, signature, &cell);
    char* text = GetCellText(&cell);
    if (!text) return "<null>";
    std::string out = text;
    operator delete(text);
    return out;
  }
  bool Ask(const char* signature) {
    ValueCell cell = 0;
    m_kit->Kit().Send(m_platformCtrl, signature, &cell);
    return GetCellTruth(&cell);
  }
  int32_t AskInt(const char* signature, int32_t a) {
    ValueCell cells[2] = {};
    SetCellInt(&cells[1], a);
    m_kit->Kit().Send(m_platformCtrl, signature, cells);
    return GetCellInt(&cells[0]);
  }
  // Runs a request's frames: the archive's worker ends, the platform node
  // reports it in the next frame.
  void Settle() {
    FinishArchive();
    Frame();
  }
};

TEST_F(PlatformCtrlTest, StartUpSetsTitleUserAndSlotsPerPlatformKind) {
  const struct {
    int32_t platform;
    const char* settings;
    const char* progress;
    bool chosenUserInvalid;
  } cases[] = {{kPC, "SETTINGS", "PROGRESS", false}, {0, "SETTINGS", "PROGRESS", false},
               {kPS3, "_SETTINGS", "_PROGRESS", false}, {kX360, "SETTINGS", "PROGRESS", true}};
  for (const auto& c : cases) {
    Start(c.platform);
    SCOPED_TRACE(c.platform);
    EXPECT_EQ("Vigilor", PlatformText("gettitle:string"));
    EXPECT_EQ("Profile1", PlatformText("getsignedinuser:string"));
    EXPECT_EQ(c.settings, SlotFile(0)) << "the product code is empty here";
    EXPECT_EQ(c.progress, SlotFile(1));
    EXPECT_EQ("<none>", SlotFile(2));
    const auto slots = Prop<ScriptList<SaveNode>>(m_platformCtrl, "_esavenodelist");
    EXPECT_EQ(m_settingsProbe, slots[0]->eSaveNode().Get().Get());
    EXPECT_EQ(m_progressProbe, slots[1]->eSaveNode().Get().Get());
    EXPECT_EQ("User Settings", std::string(slots[0]->sDisplayName().Get().CStr()));
    EXPECT_EQ("Checkpoint Save Data", std::string(slots[1]->sDisplayName().Get().CStr()));
    EXPECT_EQ(222, slots[0]->iDisplayNameTextSlotIndex().Get());
    EXPECT_EQ(223, slots[1]->iDisplayNameTextSlotIndex().Get());
    EXPECT_EQ(-1, Prop<int32_t>(m_platformCtrl, "m_ilastsavetype"));
    EXPECT_TRUE(Prop<bool>(m_platformCtrl, "m_tprogresssaveallowed"));
    EXPECT_EQ(c.chosenUserInvalid, Ask("command_has_chosen_user_become_invalid:truth"));
    EXPECT_EQ(m_platformCtrl, Prop<EntityRef>(m_kit->Library(17), "m_ePlatformCtrl").Get());
    EXPECT_EQ(m_saveDevice, Prop<EntityRef>(m_kit->Library(17), "m_eSaveDeviceCtrl").Get());
    EXPECT_EQ(m_userChange, Prop<EntityRef>(m_kit->Library(17), "m_eSignedInUserChangeCtrl").Get());
  }
  EXPECT_EQ(1, m_platform->GetSubscriberCount()) << "subscribed once";
  m_kit->Kit().SendValues(m_platformCtrl, "command_choose_signed_in_user(integer)", 0);
  EXPECT_FALSE(Ask("command_has_chosen_user_become_invalid:truth")) << "a pad was chosen on X360";
}

// The settings slot saves its state node's scripted properties in their
// order of declaration and a load puts them back; each completion comes in
// a later frame with the save type of its operation.
TEST_F(PlatformCtrlTest, SaveAndLoadRoundTripThroughTheArchive) {
  Start(kPC);
  Fill(m_settingsProbe, 7, 2.5f, "anna", {4, 5, 6});
  const std::vector<uint32_t> layout = Serialized(m_settingsProbe);
  Request("save", 0);
  EXPECT_EQ(Journal{"saving started"}, TakeJournal()) << "the save starts at once, its end comes later";
  EXPECT_EQ(1, Operation()) << "SAVING";
  EXPECT_TRUE(Ask("command_is_saving:truth"));
  std::vector<int32_t> expected(layout.begin(), layout.end());
  EXPECT_EQ(expected, List(m_platformCtrl, "_isavedatalist")) << "the state node's records";
  Settle();
  EXPECT_EQ(Journal{"saved 0 0"}, TakeJournal());
  EXPECT_EQ(0, Operation());
  EXPECT_TRUE(m_dir.Exists("SaveData/Profile1/SETTINGS.vlm"));
  EXPECT_TRUE(List(m_platformCtrl, "_isavedatalist").empty()) << "cleared after success";
  EXPECT_EQ(0, Prop<int32_t>(m_platformCtrl, "_ipendingsaves"));

  Fill(m_settingsProbe, 1, 9.0f, "bert", {});
  Request("load", 0);
  EXPECT_EQ(2, Operation()) << "LOADING";
  EXPECT_TRUE(Ask("command_is_loading:truth"));
  EXPECT_EQ(0, Prop<int32_t>(m_platformCtrl, "m_ilastsavetype"));
  Settle();
  EXPECT_EQ(Journal{"loaded 0 0"}, TakeJournal());
  EXPECT_EQ(0, Operation());
  EXPECT_EQ(7, Prop<int32_t>(m_settingsProbe, "probeCount"));
  EXPECT_EQ(2.5f, Prop<float>(m_settingsProbe, "probeLevel"));
  EXPECT_EQ("anna", m_kit->Kit().TextProperty(m_settingsProbe, "probeName"));
  EXPECT_EQ((std::vector<int32_t>{4, 5, 6}), List(m_settingsProbe, "probeList"));
  EXPECT_EQ(expected, List(m_platformCtrl, "_isavedatalist")) << "the loaded records";
  EXPECT_EQ(-1, Prop<int32_t>(m_platformCtrl, "m_iloadedsavedeviceid")) << "the PC's device";

  Request("delete", 0);
  Settle();
  EXPECT_EQ(Journal{"deleted 0 0"}, TakeJournal());
  Fill(m_settingsProbe, 1, 9.0f, "bert", {});
  EXPECT_FALSE(m_dir.Exists("SaveData/Profile1/SETTINGS.vlm"));
  Request("load", 0);
  Settle();
  EXPECT_EQ(Journal{"loaded 3 0"}, TakeJournal()) << "FILE_NOT_FOUND";
  EXPECT_EQ(1, Prop<int32_t>(m_settingsProbe, "probeCount")) << "untouched";
}

TEST_F(PlatformCtrlTest, OneArchiveOperationAtATime) {
  Start(kPC);
  HoldArchive();
  Request("save", 0);
  Frame();
  EXPECT_EQ(Journal{"saving started"}, TakeJournal()) << "the held save runs on";
  Request("load", 1);
  Request("delete", 1);
  Request("save", 1);
  Frame();
  EXPECT_EQ((Journal{"loaded 7 1", "deleted 7 1"}), TakeJournal()) << "refused at once with ACCESS_ERROR";
  EXPECT_EQ(1, Operation());
  EXPECT_EQ(0, Prop<int32_t>(m_platformCtrl, "m_ilastsavetype")) << "the second save never started";
  // A completion of another operation does not end the save.
  m_kit->Kit().SendValues(m_platformCtrl, "RequestFinished(integer,integer)", 1, 0);
  EXPECT_TRUE(TakeJournal().empty());
  EXPECT_EQ(1, Operation());
  Settle();
  EXPECT_EQ(Journal{"saved 0 0"}, TakeJournal());
  // Once it is over the next request is taken.
  Request("load", 0);
  EXPECT_EQ(2, Operation());
  Settle();
  EXPECT_EQ(Journal{"loaded 0 0"}, TakeJournal());
}

TEST_F(PlatformCtrlTest, RefusedRequestsLeaveTheOperationInactive) {
  Start(kPC);
  struct Case {
    const char* what;
    int32_t saveType;
    Journal answer;
  };
  const Case cases[] = {{"save", 2, {}}, {"save", -1, {}}, {"load", 5, {}}, {"load", -1, {}}, {"delete", 5, {"deleted 7 5"}}};
  for (const Case& c : cases) {
    Request(c.what, c.saveType);
    Frame();
    EXPECT_EQ(c.answer, TakeJournal()) << c.what << " " << c.saveType;
    EXPECT_EQ(0, Operation());
    EXPECT_FALSE(m_platform->IsRequestPending());
  }
  EXPECT_EQ(-1, Prop<int32_t>(m_platformCtrl, "m_ilastsavetype"));
  // Progress that another user created is not overwritten; settings are saved.
  Set(m_platformCtrl, "m_tprogresssaveallowed", false);
  Request("save", 1);
  Frame();
  EXPECT_TRUE(TakeJournal().empty());
  EXPECT_EQ(0, Operation());
  HoldArchive();
  Request("save", 0);
  Frame();
  EXPECT_EQ(Journal{"saving started"}, TakeJournal());
  Settle();
  EXPECT_EQ(Journal{"saved 0 0"}, TakeJournal());
  // Nobody signed in: no save.
  Users::GetInstance()->SetSignedInUser("");
  Request("save", 0);
  Frame();
  EXPECT_TRUE(TakeJournal().empty());
  EXPECT_EQ(0, Operation());
}

// NOT_ENOUGH_MEMORY refuses every save until the device or the signed-in
// user changes; a successful save clears it too.
TEST_F(PlatformCtrlTest, OutOfMemoryRefusesSavesUntilTheDeviceOrUserChanges) {
  Start(kPC);
  HoldArchive();
  Request("save", 0);
  Frame();
  EXPECT_EQ(Journal{"saving started"}, TakeJournal()) << "the held save runs on";
  Set(m_platform, "simulatedSaveFailCode", 1);
  m_kit->Kit().Send(m_platform, "simulatedSave");
  EXPECT_EQ(Journal{"saved 1 0"}, TakeJournal());
  EXPECT_TRUE(Prop<bool>(m_platformCtrl, "m_toutofmemory"));
  Settle();
  EXPECT_TRUE(TakeJournal().empty()) << "the archive's own end is no longer awaited";
  Request("save", 0);
  Frame();
  EXPECT_TRUE(TakeJournal().empty());
  EXPECT_EQ(0, Operation());
  const char* changes[] = {"SaveDeviceHasChanged", "SignedInUserHasChanged"};
  for (const char* change : changes) {
    Set(m_platformCtrl, "m_toutofmemory", true);
    m_kit->Kit().Send(m_platformCtrl, change);
    EXPECT_FALSE(Prop<bool>(m_platformCtrl, "m_toutofmemory")) << change;
  }
  Request("save", 0);
  Frame();
  Settle();
  EXPECT_EQ((Journal{"saving started", "saved 0 0"}), TakeJournal());
}

TEST_F(PlatformCtrlTest, LoadsOfMisshapenDataAndOwnership) {
  Start(kPC);
  // A progress load that is not found keeps the ownership flag.
  Set(m_platformCtrl, "m_tprogresssaveallowed", false);
  Request("load", 1);
  Settle();
  EXPECT_EQ(Journal{"loaded 3 1"}, TakeJournal());
  EXPECT_FALSE(Prop<bool>(m_platformCtrl, "m_tprogresssaveallowed"));
  Set(m_platformCtrl, "m_tprogresssaveallowed", true);
  // Progress saved and loaded by its owner keeps saves allowed.
  Fill(m_progressProbe, 3, 1.0f, "p", {1});
  Request("save", 1);
  Frame();
  Settle();
  Request("load", 1);
  Settle();
  EXPECT_EQ((Journal{"saving started", "saved 0 1", "loaded 0 1"}), TakeJournal());
  EXPECT_TRUE(Prop<bool>(m_platformCtrl, "m_tprogresssaveallowed"));
  // A state node that finds the loaded lists misshapen turns the load into DATA_INVALID.
  Set(m_settingsProbe, "probeValid", false);
  Request("save", 0);
  Frame();
  Settle();
  TakeJournal();
  Request("load", 0);
  Settle();
  EXPECT_EQ(Journal{"loaded 5 0"}, TakeJournal());
}

// The total is computed afresh: it grows with the state nodes.
TEST_F(PlatformCtrlTest, TotalSaveSizeFollowsTheStateNodes) {
  Start(kPC);
  const int32_t settings = AskInt("command_get_bytesize(integer):integer", 0);
  const int32_t progress = AskInt("command_get_bytesize(integer):integer", 1);
  EXPECT_EQ(static_cast<int32_t>(4 * Serialized(m_settingsProbe).size()), settings);
  ValueCell cell = 0;
  m_kit->Kit().Send(m_platformCtrl, "command_get_total_savedata_bytesize:integer", &cell);
  EXPECT_EQ(settings + progress, GetCellInt(&cell));
  Fill(m_progressProbe, 0, 0.0f, "grown", {1, 2, 3, 4});
  const int32_t grown = static_cast<int32_t>(4 * Serialized(m_progressProbe).size());
  ASSERT_GT(grown, progress);
  m_kit->Kit().Send(m_platformCtrl, "command_get_total_savedata_bytesize:integer", &cell);
  EXPECT_EQ(settings + grown, GetCellInt(&cell));
  EXPECT_EQ(0, AskInt("command_get_bytesize(integer):integer", 7)) << "no slot, an empty list";
}

// The overlay holds a pause of the written master scene control under the
// platform control: the clock stands while it is up and the multiplier of
// before comes back when it goes.
TEST_F(PlatformCtrlTest, ConsoleOverlayPausesAndOpensTheIngameMenu) {
  Start(kPC);
  auto& flow = gameflowdoubles::State();
  // A main menu that is not the current scene (none is).
  Set(m_master, "_eMainMenuScene", EntityRef(scenedoubles::MakePlainScope(*m_kit, "main menu", nullptr, 0)));
  const struct {
    int32_t mode;
    bool activating;
    int menus;
  } cases[] = {{1, false, 1}, {1, true, 0}, {4, false, 0}};
  for (const auto& c : cases) {
    flow.showIngameMenuCount = 0;
    Set(m_master, "_tIsActivatingScene", c.activating);
    Set(m_kit->Library(23), "g_iGameMode", c.mode);
    m_kit->SetTimeMultiplier(0.75f);
    m_kit->Kit().Send(m_platformCtrl, "ConsoleUIOn");
    EXPECT_TRUE(Prop<bool>(m_kit->Library(18), "g_tConsoleUiVisible"));
    EXPECT_EQ(c.menus, flow.showIngameMenuCount) << c.mode << " " << c.activating;
    const ScriptList<EntityRef> requesters = Prop<ScriptList<EntityRef>>(m_master, "_ePauseRequesterList");
    ASSERT_EQ(1, requesters.Size()) << "paused under the platform control";
    EXPECT_EQ(m_platformCtrl, requesters[0].Get().Get());
    EXPECT_EQ(0.0f, m_kit->GetTimeMultiplier());
    m_kit->Kit().Send(m_platformCtrl, "ConsoleUIOff");
    EXPECT_FALSE(Prop<bool>(m_kit->Library(18), "g_tConsoleUiVisible"));
    EXPECT_EQ(0, Prop<ScriptList<EntityRef>>(m_master, "_ePauseRequesterList").Size()) << "released";
    EXPECT_EQ(0.75f, m_kit->GetTimeMultiplier());
  }
}

// A change of profile counts only once a pad chose the user; then the
// warning waits for the overlay, and closing it resets and restarts.
TEST_F(PlatformCtrlTest, SignedInUserChangeWarnsResetsAndRestarts) {
  Start(kX360);
  UsePads();
  auto& flow = gameflowdoubles::State();
  m_kit->Kit().Send(m_platformCtrl, "SignedInUserHasChanged");
  Frame();
  EXPECT_TRUE(flow.warnings.empty()) << "no pad chosen yet";
  m_kit->Kit().SendValues(m_platformCtrl, "command_choose_signed_in_user(integer)", 0);
  Set(m_platformCtrl, "m_iloadedsavedeviceid", 4);
  Set(m_kit->Library(18), "g_tConsoleUiVisible", true);
  // Another warning is up (the autosave notice).
  m_kit->Kit().SendValues(m_warnings.ctrl, "command_show_warning(integer,entity)", 9, EntityRef());
  flow.warnings.clear();
  m_kit->Kit().Send(m_platformCtrl, "SignedInUserHasChanged");
  EXPECT_EQ(-1, Prop<int32_t>(m_platformCtrl, "_ichosengamepad"));
  EXPECT_EQ(-1, Prop<int32_t>(m_platformCtrl, "m_iloadedsavedeviceid"));
  EXPECT_TRUE(Ask("command_has_chosen_user_become_invalid:truth"));
  Frame();
  Frame();
  EXPECT_TRUE(flow.warnings.empty()) << "the overlay is up";
  Set(m_kit->Library(18), "g_tConsoleUiVisible", false);
  Frame();
  Frame();
  Frame();
  EXPECT_EQ((Journal{"hide", "show 3"}), flow.warnings);
  EXPECT_EQ(m_userChange, flow.warningListener);
  EXPECT_EQ(kChangedProfileText, ShownWarningText());
  Entity* menu = scenedoubles::MakePlainScope(*m_kit, "main menu", nullptr, 0);
  scenedoubles::ListScene(menu);
  Set(m_kit->Library(18), "g_tFirstMainMenuStart", false);
  Set(m_master, "_tRestoreCheckpoint", true);
  Press(XINPUT_GAMEPAD_A);
  EXPECT_EQ(-1, ShownWarningText());
  EXPECT_EQ(Journal{"reset"}, TakeJournal());
  // The master scene control restarts: the main menu is requested afresh,
  // opening at its title screen.
  EXPECT_EQ(menu, Prop<EntityRef>(m_master, "_ePendingScene").Get());
  EXPECT_TRUE(Prop<bool>(m_master, "_tLoadRequested"));
  EXPECT_FALSE(Prop<bool>(m_master, "_tRestoreCheckpoint"));
  EXPECT_TRUE(Prop<bool>(m_kit->Library(18), "g_tFirstMainMenuStart"));
}

// On the PC's archive a device is always set: the selector state chooses
// the current device at once and hands it to the platform control.
TEST_F(PlatformCtrlTest, SaveDeviceSelectorTakesTheCurrentDevice) {
  Start(kX360);
  ASSERT_TRUE(Users::GetInstance()->AddUser("anna"));
  Users::GetInstance()->SetSignedInUser("anna");
  Set(m_platformCtrl, "_icurrentsavedeviceid", 9);
  m_kit->Kit().SendValues(m_saveDevice, "command_show_device_selector(truth)", true);
  Frame();
  Frame();
  ValueCell cell = 0;
  m_kit->Kit().Send(m_saveDevice, "command_is_showing_device_selector:truth", &cell);
  EXPECT_FALSE(GetCellTruth(&cell));
  EXPECT_EQ(-1, Prop<int32_t>(m_platformCtrl, "_icurrentsavedeviceid"));
  EXPECT_FALSE(Prop<bool>(m_saveDevice, "m_tplaywithoutsaving"));
  EXPECT_TRUE(gameflowdoubles::State().warnings.empty());
}

TEST_F(PlatformCtrlTest, PlatformSpecificNodesSwitchThemselvesOff) {
  const struct {
    int32_t wanted, running;
    bool enabled;
  } cases[] = {{-1, kPC, true}, {kPC, kPC, true}, {kPS3, kPC, false}, {0, kX360, false}, {kX360, kX360, true}};
  for (const auto& c : cases) {
    m_kit->SetPlatformId(c.running);
    Entity* node = m_kit->Make("PlatformSpecific", "specific");
    Set(node, "m_iplatform", c.wanted);
    Set(node, "enabled", !c.enabled);
    m_kit->Kit().Send(node, "initialize_local");
    EXPECT_EQ(c.enabled, Prop<bool>(node, "enabled")) << c.wanted << " on " << c.running;
  }
}

// The settings round trip on the written GameStateCtrl and SettingsState:
// changed settings saved through the platform control into the archive,
// the state put back to its defaults, then loaded: every property as saved.
class SettingsRoundTripTest : public PlatformCtrlTest {
protected:
  bool UsesRecorder() const override { return false; }
  void SendNumber(const char* signature, float value) { m_kit->Kit().SendValues(m_gameState, signature, value); }
};

TEST_F(SettingsRoundTripTest, SettingsComeBackFromTheArchive) {
  Start(kPC);
  SendNumber("command_set_brightness(number)", 0.8f);
  SendNumber("command_set_saturation(number)", 0.25f);
  SendNumber("command_set_master_volume(number)", 0.3f);
  SendNumber("command_set_music_volume(number)", 0.6f);
  m_kit->Kit().SendValues(m_gameState, "command_set_subtitles(truth)", true);
  const std::vector<uint32_t> saved = Serialized(m_settingsProbe);
  m_kit->Kit().SendValues(m_gameState, "command_save(integer)", 0);
  for (int i = 0; i < 3; ++i) {
    Settle();
  }
  EXPECT_TRUE(m_dir.Exists("SaveData/Profile1/SETTINGS.vlm"));
  EXPECT_EQ(0, Operation());
  m_kit->Kit().Send(m_settingsProbe, "command_set_default_settings");
  EXPECT_NE(saved, Serialized(m_settingsProbe)) << "a fresh state";
  m_kit->Kit().SendValues(m_gameState, "command_load(integer)", 0);
  for (int i = 0; i < 4; ++i) {
    Settle();
  }
  EXPECT_EQ(0, Operation());
  EXPECT_EQ(saved, Serialized(m_settingsProbe)) << "every property as saved";
  EXPECT_FLOAT_EQ(0.8f, Prop<float>(m_settingsProbe, "m_nScreenBrightness"));
  EXPECT_FLOAT_EQ(0.3f, Prop<float>(m_settingsProbe, "m_nMasterVolume"));
  EXPECT_TRUE(Prop<bool>(m_settingsProbe, "m_tSubtitles"));
}

}  // namespace platformctrltest
