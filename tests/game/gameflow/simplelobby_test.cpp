// SimpleLobby (195) through the engine's platform node over a real archive
// in a temporary folder: the platform's requests run on the archive's
// threads, the node reports their ends to its subscribers, and the lobby's
// lines reach an annotator named "platform" (a test script type on the
// Annotator base records them). A fake pad drives the menus.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/input/gamepadnode.h"
#include "kernel/scenegraph/input/platformnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/scenegraph/periphery/annotator.h"
#include "libs/adapter/win32/archive_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/adapter/gamecontroller.h"
#include "libs/adapter/win32/gamecontroller_win32.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/tempdir.h"

namespace simplelobbytest {

// The start of the file names for list saves; the lobby appends a number to it, as in
// ABCD54321-LIST-2.
const char kPrefix[] = "ABCD54321-LIST-";

// The annotator "platform": records the texts it is handed.
std::vector<std::string>& Lines() {
  // A function-local static, so it exists from the first call on. It outlives a single test, which
  // is why SetUp empties it.
  static std::vector<std::string> lines;
  return lines;
}
struct Screen : ScriptModule<Screen> {};
// The C++ parameter types must follow the signature text in number and order, and OnText takes the
// same six.
constexpr ScriptMessage<void(ScriptText, Vector, Quat, ScriptText, float, Vector)> kText{
    "Text(channel:string, pos:vector, orient:quaternion, text:string, duration:number, color:vector)"};
struct ScreenRoot : Screen::Block<ScreenRoot> {
  // The task does no work and just keeps waiting; the texts come in through the OnText handler.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Keeps the fourth argument, the text, and drops channel, position, orientation, duration and
  // colour.
  void OnText(ScriptText, Vector, Quat, ScriptText text, float, Vector) { Lines().push_back(text.CStr()); }
};
// The saved subtree's script: one score.
struct Probe : ScriptModule<Probe> {};
// The value that shows whether a load worked: it is 5 when saved, is then changed to 9, and has to
// be 5 again after the load.
const Probe::Property<int32_t> kScore{"score:integer", "0", nullptr, 3};

class SimpleLobbyTest : public ::testing::Test {
protected:
  // The order matters: the annotator and input node types are chosen before the kit starts, and
  // the scene the lobby looks into is built before the lobby itself.
  void SetUp() override {
    Lines().clear();
    m_kit.reset(new GameModuleKit());
    m_kit->UseAnnotatorType();
    m_kit->UseInputNodes();
    ASSERT_TRUE(m_kit->Start());
    ASSERT_NE(nullptr, RegisterScriptModule<Screen>(ScriptModuleHeader("LobbyScreen", 600).Base("Annotator"),
                                                    {RootBlock<ScreenRoot>(), On<&ScreenRoot::OnText>(kText)}));
    ASSERT_NE(nullptr, RegisterScriptModule<Probe>(ScriptModuleHeader("LobbyProbe", 601).Base("Node"),
                                                   {RootBlock<SharedRoot<Probe>>()}));
    // The directory roots point to the temporary folder before the archive services are created
    // and initialised, so the saves of a test stay in its own folder.
    InitDirectoryRoots(m_dir.Path().c_str(), m_dir.Path().c_str(), nullptr, nullptr);
    CreateArchiveServices();
    Archive::GetInstance()->Init();
    Users::GetInstance()->Init();
    m_platform = CreatePlatformNode();
    ASSERT_NE(nullptr, m_platform);
    // Controllers that already exist are removed first, so the fake pad is the one that the
    // gamepad node with controller ID 0 reads.
    DestroyGameControllers();
    m_pad = gameflowdoubles::AddFakeController("pad", true);
    m_kit->SetPlatformId(0);
    Node* scene = AsNode(m_kit->Scene());
    Entity* gamepad = m_kit->MakeNode("GamepadNode", "gamepad", scene);
    ASSERT_NE(nullptr, gamepad);
    static_cast<GamepadNode*>(gamepad)->SetControllerID(0);
    // The names of these nodes are part of the setup: platform receives the lobby's texts, and
    // savenode is the root of the subtree it saves. The probe is a child of savenode so that its
    // score belongs to the saved data.
    m_kit->Make("LobbyScreen", "platform", "Annotator", scene);
    Entity* saveNode = m_kit->MakeNode("Node", "savenode", scene);
    m_probe = m_kit->Make("LobbyProbe", "probe", "Node", AsNode(saveNode));
    ASSERT_NE(nullptr, saveNode);
    ASSERT_NE(nullptr, m_probe);
    AsNode(m_probe)->SetFragmentID(77);
    m_lobby = m_kit->Make("SimpleLobby", "lobby", "Node", scene);
    ASSERT_NE(nullptr, m_lobby);
  }
  // A request may still be running on an archive thread, so it is waited for before anything is
  // destroyed. The null check covers a SetUp that stopped before the archive existed. The
  // temporary folder is a member and lasts until after these steps.
  void TearDown() override {
    if (Archive::GetInstance()) static_cast<ArchiveWin32*>(Archive::GetInstance())->WaitForOperation();
    m_kit.reset();
    DestroyGameControllers();
    DestroyArchiveServices();
    ResetFileSystem();
  }
  static Node* AsNode(Entity* e) { return CastToNodeClass(e); }
  static Node* AsNode(SceneNode* scene) { return CastToNodeClass(reinterpret_cast<Entity*>(scene)); }
  ScriptKit& Kit() { return m_kit->Kit(); }

  // One frame: the pads, the archive's running request and the platform
  // node's reports, then the scripts.
  void Frame(float seconds = 0.1f) {
    // The pad is updated first so that the scripts see this frame's buttons. Waiting for the
    // archive makes the timing repeatable: a request sent by a script in one frame is finished and
    // reported at the start of the next, before the scripts run.
    UpdateGameControllers(m_padFrame++);
    static_cast<ArchiveWin32*>(Archive::GetInstance())->WaitForOperation();
    m_platform->Update();
    m_kit->Step(seconds);
  }
  // Takes two frames, one with the button down and one with it up, so repeated calls count as
  // separate presses. A request started by the press is reported in the second frame. In the menus
  // 0 and 1 step back and forward, 10 is A, 11 is B, and 5 returns to the lobby.
  void Press(int32_t button) {
    m_pad->SetButton(button, true);
    Frame();
    m_pad->SetButton(button, false);
    Frame();
  }
  // Started, signed in as TestUser1 and in the lobby.
  void StartLobby() {
    // Sign-in, device selection and the opening of the lobby are spread over several frames; eight
    // are enough for menu state 2, the lobby.
    Kit().SendValues(m_lobby, "start");
    for (int i = 0; i < 8; ++i) Frame();
    ASSERT_EQ(2, Get<int32_t>("iMenuState"));
  }
  // A save the lobby did not make, in TestUser1's folder.
  void SaveDirectly(const char* name) {
    // One word of data will do, because the tests list or delete these saves but do not load them.
    // The call waits for the write, so the file exists when the lobby next asks for the list.
    vec<uint32_t> data(47, ALLOCATOR_DEFAULT);
    data.PushBack(1);
    Archive::GetInstance()->RequestSave(data, name, "direct");
    static_cast<ArchiveWin32*>(Archive::GetInstance())->WaitForOperation();
  }
  // The caller names the type, which has to match the registered type of the lobby's property.
  template <typename T>
  T Get(const char* name) {
    return Kit().Property<T>(m_lobby, name);
  }
  std::string Message() { return Kit().TextProperty(m_lobby, "sMessageText"); }
  // Reads the lobby's own list and not the folder, so it shows the last answer the lobby took in.
  // The names are sorted to let tests compare them without relying on the archive's order.
  std::vector<std::string> SaveNames() {
    std::vector<std::string> names;
    const ScriptList<SaveInfo> list = Get<ScriptList<SaveInfo>>("savegames");
    for (int32_t i = 0; i < list.Size(); ++i) names.push_back(list[i]->filename().Get().CStr());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Gives an empty string when the index is -1 or past the end of the list, so a missing selection
  // compares unequal to any real name.
  std::string Selected() {
    const ScriptList<SaveInfo> list = Get<ScriptList<SaveInfo>>("savegames");
    const int32_t at = Get<int32_t>("iSelectedIndex");
    return at >= 0 && at < list.Size() ? list[at]->filename().Get().CStr() : "";
  }
  // Button 1 until the save of that name is selected.
  void Select(const std::string& name) {
    // The selection wraps, so stepping forward passes all saves whatever the starting point. The
    // limit of five steps ends the search when the name is not listed, and the assertion then
    // reports it.
    for (int i = 0; i < 5 && Selected() != name; ++i) Press(1);
    ASSERT_EQ(Selected(), name);
  }
  // Reports the end of a request that was never made, which reaches failures a real archive would
  // not readily produce. Operation 1 is load, 2 save, 3 delete and 4 list; fail code 0 means
  // success.
  void Finish(int32_t operation, int32_t failCode) { m_platform->SimulateRequestFinished(operation, failCode); }
  // Looks through all texts since SetUp, so it tells that a text was drawn at some time, not that
  // it is on screen now.
  bool Drawn(const std::string& text) { return std::find(Lines().begin(), Lines().end(), text) != Lines().end(); }

  std::unique_ptr<GameModuleKit> m_kit;
  ScopedTempDir m_dir;
  PlatformNode* m_platform = nullptr;
  gameflowdoubles::FakeGameController* m_pad = nullptr;
  // Goes up by one per Frame(), giving each controller update a new frame number.
  int m_padFrame = 0;
  Entity* m_lobby = nullptr;
  Entity* m_probe = nullptr;
};

REGISTRATION_TABLE(195) {
  // The default of 2 for iLobbyEntryCount is what lets the lobby index wrap between 0 and 1 in the
  // selection test.
  const std::vector<ExpectedProperty> properties = {
      {"m_eGamePad", "Entity", nullptr, nullptr, 3},
      {"iSelectedIndex", "integer", nullptr, nullptr, 3},
      {"iLobbyIndex", "integer", nullptr, nullptr, 3},
      {"iLobbyEntryCount", "integer", "2", nullptr, 3},
      {"iMenuState", "integer", nullptr, nullptr, 3},
      {"nMessageDuration", "number", "-1.000000", nullptr, 3},
      {"sMessageText", "string", "", nullptr, 3},
      {"tConsoleUIVisible", "truth", "false", nullptr, 3},
      {"m_esavenode", "Entity", nullptr, nullptr, 3},
      {"saveData", "list(integer)", nullptr, nullptr, 3},
      {"LOADEDDATA", "list(integer)", nullptr, nullptr, 3},
      {"savegames", "list(SaveInfo)", nullptr, nullptr, 3},
      {"ListSavePrefix", "string", nullptr, nullptr, 3},
      {"AutoSavePrefix", "string", nullptr, nullptr, 3},
      {"HighscoreSavePrefix", "string", nullptr, nullptr, 3},
      {"SettingsSavePrefix", "string", nullptr, nullptr, 3},
  };
  // The number after the parameter list is the position in this table of the block a handler
  // belongs to: start has 0, the root, and RequestFinished has 5. States and functions have -1.
  // Inserting or moving an entry therefore means renumbering the handlers that follow it.
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {"productcode:string"}, -1, 0, 195},  // 0
      {"start", EXPECT_HANDLER, 3, {}, 0, 0x58820c65u, 195},  // 1
      {"initialize_platform", EXPECT_HANDLER, 3, {}, 0, 0xe53ff09fu, 195},  // 2
      {"EnsureSignedInUser", EXPECT_STATE, 1, {"isrequestingsigninui:truth"}, -1, 0, 195},  // 3
      {"EnsureDeviceIsSelected", EXPECT_STATE, 1, {"isrequestingdevice:truth"}, -1, 0, 195},  // 4
      {"A", EXPECT_STATE, 1, {"teststruct:TestStruct", "isset:TestStruct"}, -1, 0, 195},  // 5
      {"command_messagebox_OK(integer)", EXPECT_HANDLER, 3, {"iType:integer"}, 5, 0x33720eaau, 195},  // 6
      {"RequestFinished(integer,integer)", EXPECT_HANDLER, 3, {"iOperation:integer", "iFailCode:integer"}, 5, 0x062fe8aeu, 195},  // 7
      {"ConsoleUIChanged(truth)", EXPECT_HANDLER, 3, {"visible:truth"}, 5, 0x61ef5014u, 195},  // 8
      {"SaveDeviceHasChanged", EXPECT_HANDLER, 3, {}, 5, 0x9a401a7au, 195},  // 9
      {"SignedInUserHasChanged", EXPECT_HANDLER, 3, {}, 5, 0xbabc596du, 195},  // 10
      {"State_MessageBox_OutOfMemory", EXPECT_STATE, 1, {}, -1, 0, 195},  // 11
      {"State_WaitingForUserToDeleteFromList", EXPECT_STATE, 1, {"isuivisible:truth"}, -1, 0, 195},  // 12
      {"State_MessageBoxForceDeviceSelection", EXPECT_STATE, 1, {"iContinueOperation:integer", "itmp:integer"}, -1, 0, 195},  // 13
      {"DisplayMenuSystem", EXPECT_FUNCTION, 1, {}, -1, 0, 195},  // 14
      {"DisplaySaveGameList", EXPECT_FUNCTION, 1, {"savegames:list(SaveInfo)"}, -1, 0, 195},  // 15
      {"DisplaySaveGameContent", EXPECT_FUNCTION, 1, {"data:list(integer)"}, -1, 0, 195},  // 16
      {"DisplayMessageToUser", EXPECT_FUNCTION, 1, {}, -1, 0, 195},  // 17
      {"SetMessage", EXPECT_FUNCTION, 1, {"text:string", "duration:number"}, -1, 0, 195},  // 18
      {"PrintStruct", EXPECT_FUNCTION, 1, {"saveData:list(integer)"}, -1, 0, 195},  // 19
      {"GenerateRandomName", EXPECT_FUNCTION, 1, {"prefix:string", "<return>:string"}, -1, 0, 195},  // 20
      {"GenerateUniqueFilename", EXPECT_FUNCTION, 1, {"<return>:string"}, -1, 0, 195},  // 21
  };
  return {{"SimpleLobby", 195, "Node", nullptr, false, false}, properties, members};
}

TEST_F(SimpleLobbyTest, RegistersItsTablesAndMenuStates) {
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegisteredModule(195));
  // These are the values that the other tests compare iMenuState with as plain numbers: 0 save, 1
  // load, 2 lobby.
  EXPECT_EQ(std::vector<std::string>(), CheckEnumValues({{"MENUSTATE", "MENUSTATE___SAVE", 0},
                                                         {"MENUSTATE", "MENUSTATE___LOAD", 1},
                                                         {"MENUSTATE", "MENUSTATE___LOBBY", 2}}));
}

// Start: the prefixes, the test users with TestUser1 signed in, the
// subscription, the controller and the save node by name, then the lobby.
TEST_F(SimpleLobbyTest, StartSignsInTheTestUserAndOpensTheLobby) {
  StartLobby();
  EXPECT_EQ(Kit().TextProperty(m_lobby, "ListSavePrefix"), kPrefix);
  EXPECT_EQ(Kit().TextProperty(m_lobby, "AutoSavePrefix"), "ABCD54321-AUTO-");
  EXPECT_EQ(Kit().TextProperty(m_lobby, "HighscoreSavePrefix"), "ABCD54321-HISCORES-");
  EXPECT_EQ(Kit().TextProperty(m_lobby, "SettingsSavePrefix"), "ABCD54321-SETTINGS-");
  EXPECT_EQ(std::string(Users::GetInstance()->GetSignedInUser().CStr()), "TestUser1");
  EXPECT_TRUE(Users::GetInstance()->UserExists("TestUser3"));
  // One subscriber means that the lobby subscribed exactly once, so the end of a request is not
  // handled twice.
  EXPECT_EQ(1, m_platform->GetSubscriberCount());
  EXPECT_EQ(std::string(Archive::GetInstance()->GetTitle().CStr()), "Vigilor");
  EXPECT_TRUE(Drawn("Lobby"));
  // The load menu of no saves: nothing selected, and the list's neighbours
  // of nothing stay nothing.
  Press(1);
  Press(10);
  Frame();
  ASSERT_EQ(1, Get<int32_t>("iMenuState"));
  EXPECT_EQ(-1, Get<int32_t>("iSelectedIndex"));
  Press(1);
  Press(0);
  EXPECT_EQ(-1, Get<int32_t>("iSelectedIndex"));
  Press(10);
  Press(11);
  // The four presses since the list arrived take 0.8 seconds, less than the two for which a
  // message shows. The text is still there because neither button started a request that would
  // have replaced it.
  EXPECT_EQ(Message(), "Get list successful") << "nothing to load or delete";
}

// Lobby entries and save entries wrap round both ends; A opens the menu
// of the lobby entry and lists the saves.
TEST_F(SimpleLobbyTest, SelectionsWrapBothWays) {
  StartLobby();
  SaveDirectly("ABCD54321-LIST-1");
  SaveDirectly("ABCD54321-LIST-2");
  SaveDirectly("ABCD54321-LIST-3");
  Press(0);
  EXPECT_EQ(1, Get<int32_t>("iLobbyIndex")) << "before the first comes the last";
  Press(1);
  EXPECT_EQ(0, Get<int32_t>("iLobbyIndex")) << "after the last comes the first";
  // Moves the lobby index from 0 to 1, the load entry, so that A opens menu state 1.
  Press(1);
  Press(10);
  Frame();
  EXPECT_EQ(1, Get<int32_t>("iMenuState"));
  EXPECT_EQ(Message(), "Get list successful");
  ASSERT_EQ(3u, SaveNames().size());
  EXPECT_TRUE(Drawn("Load Menu"));
  EXPECT_EQ(0, Get<int32_t>("iSelectedIndex"));
  // With three saves, going back from 0 gives 2, and going forward from 2 gives 0 again.
  Press(0);
  EXPECT_EQ(2, Get<int32_t>("iSelectedIndex"));
  Press(1);
  EXPECT_EQ(0, Get<int32_t>("iSelectedIndex"));
  Press(5);
  EXPECT_EQ(2, Get<int32_t>("iMenuState"));
  // Leaving the menu empties the lobby's list, so opening a menu again has to ask the archive
  // anew.
  EXPECT_TRUE(SaveNames().empty());
}

// The save menu saves the subtree under the first free number and a random
// display name; load brings the saved values back; delete frees the number.
TEST_F(SimpleLobbyTest, SaveLoadAndDeleteGoThroughTheArchive) {
  StartLobby();
  // Numbers 1 and 3 are taken, which leaves a gap. The lobby has to fill it with 2 and not go on
  // to 4.
  SaveDirectly("ABCD54321-LIST-1");
  SaveDirectly("ABCD54321-LIST-3");
  Kit().SetPropertyValue<int32_t>(m_probe, "score", 5);
  Press(10);  // the save menu, listed
  Frame();
  ASSERT_EQ(0, Get<int32_t>("iMenuState"));
  Press(10);
  EXPECT_EQ(Message(), "Save successful");
  // The message is checked before this frame because a successful save asks for the list again,
  // and that answer replaces the text.
  Frame();
  EXPECT_EQ(SaveNames(), (std::vector<std::string>{"ABCD54321-LIST-1", "ABCD54321-LIST-2", "ABCD54321-LIST-3"}));
  const ScriptList<SaveInfo> list = Get<ScriptList<SaveInfo>>("savegames");
  // Without this flag the loop would pass in silence if the new save were missing from the list.
  bool named = false;
  for (int32_t i = 0; i < list.Size(); ++i) {
    const std::string display = list[i]->displayname().Get().CStr();
    if (std::string(list[i]->filename().Get().CStr()) != "ABCD54321-LIST-2") continue;
    // A search from position 0 backwards can match at the very start alone, so a result of 0 means
    // that the name begins with the prefix. The prefix has 12 characters, so the number starts at
    // index 12.
    ASSERT_EQ(0u, display.rfind("DisplayName_", 0)) << display;
    const int number = std::stoi(display.substr(12));
    EXPECT_TRUE(number >= 0 && number < 10000) << display;
    named = true;
  }
  EXPECT_TRUE(named);

  // Load "-2" back over a changed score.
  Kit().SetPropertyValue<int32_t>(m_probe, "score", 9);
  // Back in the lobby the index is still 0, the save entry. One step forward makes it 1, and A
  // then opens the load menu.
  Press(5);
  Press(1);
  Press(10);
  Frame();
  ASSERT_EQ(1, Get<int32_t>("iMenuState"));
  Select("ABCD54321-LIST-2");
  Press(10);
  EXPECT_EQ(Message(), "Load successful");
  EXPECT_EQ(5, Kit().Property<int32_t>(m_probe, "score"));
  EXPECT_GT(Get<ScriptList<int32_t>>("LOADEDDATA").Size(), 0);

  // Delete "-3": the next save takes 3 again (1 and 2 present).
  Select("ABCD54321-LIST-3");
  Press(11);
  EXPECT_EQ(Message(), "Delete successful");
  Frame();
  EXPECT_EQ(SaveNames(), (std::vector<std::string>{"ABCD54321-LIST-1", "ABCD54321-LIST-2"}));
  // The lobby index stayed at 1 while the load menu was open, so one step back reaches the save
  // entry.
  Press(5);
  Press(0);
  Press(10);
  Frame();
  ASSERT_EQ(0, Get<int32_t>("iMenuState"));
  Press(10);
  Frame();
  EXPECT_EQ(SaveNames(), (std::vector<std::string>{"ABCD54321-LIST-1", "ABCD54321-LIST-2", "ABCD54321-LIST-3"}));
}

// Every row's text shows for two seconds of game time; other combinations
// leave no message.
TEST_F(SimpleLobbyTest, EachRequestEndShowsItsTextForTwoSeconds) {
  StartLobby();
  // Pairs of operation and fail code with the text each must give. The last three rows are pairs
  // without a text of their own; they must also clear whatever the row before left on show.
  const struct {
    int32_t operation, failCode;
    const char* text;
  } rows[] = {
      {2, 0, "Save successful"},
      {2, 6, "Saving failed - No data..."},
      {2, 7, "Saving failed - Access error..."},
      {2, 10, "Saving failed - Unnamed failure..."},
      {1, 2, "Load failed - File or disc corrupt"},
      {1, 3, "Load failed - File not found"},
      {1, 6, "Loading failed - No data..."},
      {1, 7, "Loading failed - Access error..."},
      {3, 0, "Delete successful"},
      {3, 4, "Delete failed - User cancelled..."},
      {3, 6, "Delete failed - No data..."},
      {3, 7, "Delete failed - Access error..."},
      {4, 0, "Get list successful"},
      {4, 2, "Retreive list failed - File or disc corrupt"},
      {3, 2, ""},
      {2, 9, ""},
      {1, 5, ""},
  };
  for (const auto& row : rows) {
    Finish(row.operation, row.failCode);
    // Checked before any frame runs: the report reaches the lobby's handler inside the call. The
    // two numbers name the failing row.
    EXPECT_EQ(Message(), row.text) << row.operation << " " << row.failCode;
    if (row.failCode == 0 && row.operation != 4) {
      // A save or delete asks for the list again: its answer replaces the text.
      Frame();
      EXPECT_EQ(Message(), "Get list successful");
      continue;
    }
    // The first frame counts in full: 0.5 and 1.4 make 1.9 seconds, with the text still there, and
    // another 0.2 makes 2.1, past the limit of two.
    Frame(0.5f);  // the countdown starts with the frame
    Frame(1.4f);
    EXPECT_EQ(Message(), row.text) << "still shown " << row.operation << " " << row.failCode;
    if (row.text[0]) {
      EXPECT_TRUE(Drawn(row.text)) << row.text;
    }
    Frame(0.2f);
    EXPECT_EQ(Message(), "") << "gone after two seconds " << row.operation << " " << row.failCode;
  }
}

// A cancelled list request forces a device selection whose message stays
// until A, and then asks for the list again.
TEST_F(SimpleLobbyTest, ACancelledListForcesADeviceSelectionAndAsksAgain) {
  StartLobby();
  SaveDirectly("ABCD54321-LIST-1");
  // Operation 4 with fail code 4 is a list request that the user cancelled.
  Finish(4, 4);
  Frame();
  const std::string prompt = "You have to select a device! Press A to continue";
  EXPECT_EQ(Message(), prompt);
  // Five seconds is well past the two that an ordinary message lasts, so a prompt with a time
  // limit would be gone by now.
  for (int i = 0; i < 5; ++i) Frame(1.0f);
  EXPECT_EQ(Message(), prompt) << "no time limit";
  EXPECT_TRUE(Drawn(prompt));
  // The save is in the folder, but the lobby has not yet had a successful answer to a list
  // request.
  EXPECT_TRUE(SaveNames().empty());
  Press(10);
  Frame();
  EXPECT_EQ(Message(), "Get list successful");
  EXPECT_EQ(SaveNames(), (std::vector<std::string>{"ABCD54321-LIST-1"}));
}

// Out of memory: B warns for four seconds and keeps the box; A waits for the
// user to delete from a list, then saves again under a new name.
TEST_F(SimpleLobbyTest, OutOfMemoryOffersDeletingAndSavesAgain) {
  StartLobby();
  // The first press opens the save menu and the second saves under number 1, the first free one.
  // The frame after them brings the new list.
  Press(10);
  Press(10);
  Frame();
  ASSERT_EQ(SaveNames(), (std::vector<std::string>{"ABCD54321-LIST-1"}));
  // Operation 2 with fail code 1 is a save that ran out of memory. The report is simulated, so the
  // earlier save remains in the archive.
  Finish(2, 1);
  Frame();
  EXPECT_EQ(Message(),
            "Out of memory! Press A to delete data from a list, press B to ignore saving (gameprogress is lost)");
  Press(11);
  EXPECT_EQ(Message(), "Game progress will be lost..");
  // Five seconds pass the warning's four. The text goes but the box stays open, which the next
  // press of A shows by leading on to the deletion step.
  for (int i = 0; i < 5; ++i) Frame(1.0f);
  EXPECT_EQ(Message(), "") << "four seconds";
  Press(10);
  Frame();
  EXPECT_EQ(Message(), "Press A when you are finished");
  // This second A says the user has finished deleting. Nothing was in fact deleted, so number 1 is
  // still taken and the repeated save gets number 2. The extra frames give the save and the list
  // request after it time to report.
  Press(10);
  Frame();
  Frame();
  EXPECT_EQ(SaveNames(), (std::vector<std::string>{"ABCD54321-LIST-1", "ABCD54321-LIST-2"}))
      << "saved again under a new name and listed";
}

}  // namespace simplelobbytest
