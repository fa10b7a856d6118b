/*
 * Stands in for the four controllers a menu talks to and records the messages they get. Wire
 * resets the shared state and log, registers the script modules, makes one entity of each and
 * enters it in its library. Handlers read State() when a message arrives, so a test changes an
 * answer by changing the state between messages. Deliveries to watched entities pass through Note
 * into Log(). The fixture's SetUp does this wiring, and its helpers build windows and drive the
 * controller by script messages.
 */
#include "tests/support/menudoubles.h"

#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/registries.h"
#include "tests/support/gamekit.h"

namespace menudoubles {

namespace {

// Each module header takes its own index in Register, so the four values must stay distinct.
const int kInputIndex = 700;
const int kGameStateIndex = 701;
const int kMasterIndex = 702;
const int kSoundIndex = 703;

// --- The input control.
struct InputD : ScriptModule<InputD> {};
// No handler clears the pressed sets: a button stays down over frames until the test erases it.
struct InputRoot : InputD::Block<InputRoot> {
  void OnIsPressed(ScriptReply<bool> out, int32_t button) { out = State().pressed.count(button) > 0; }
  // The pair is ordered: with {2, 5} in the set, device 2 with button 5 is pressed, but device 5
  // with button 2 is not.
  void OnIsMetaPressed(ScriptReply<bool> out, int32_t meta, int32_t button) {
    out = State().metaPressed.count({meta, button}) > 0;
  }
  void OnIsDevicePressed(ScriptReply<bool> out, int32_t meta, int32_t button) {
    out = State().devicePressed.count({meta, button}) > 0;
  }
  void OnAnyStart(ScriptReply<bool> out, bool) { out = State().anyStart; }
  void OnLastPlayable(ScriptReply<int32_t> out) { out = State().lastPlayablePressed; }
  void OnLastDevice(ScriptReply<int32_t> out) { out = State().lastDevice; }
  // Players other than 0 and 1 get -1 instead of a read past the two-element array. With the
  // default state player 0 gives 2, and players 1 and 2 give -1.
  void OnMetaDevice(ScriptReply<int32_t> out, int32_t player) {
    out = player == 0 || player == 1 ? State().metaDevices[player] : -1;
  }
};
// The C++ types must agree with the signature text: truth goes with bool, integer with int32_t,
// number with float, entity with EntityRef. A signature without a reply type, such as the time
// multiplier's, has void.
constexpr ScriptMessage<bool(int32_t)> kIsPressed{"command_is_button_pressed(iLogicButton:integer):truth"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kIsMetaPressed{
    "command_is_meta_device_button_pressed(iMetaDevice:integer,iLogicButton:integer):truth"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kIsDevicePressed{
    "command_is_device_button_pressed(iMetaDevice:integer,iDeviceButton:integer):truth"};
constexpr ScriptMessage<bool(bool)> kAnyStart{"command_has_any_device_pressed_start(tAlsoCheckAdvanceButton:truth):truth"};
constexpr ScriptMessage<int32_t()> kLastPlayable{"command_last_playable_pressed:integer"};
constexpr ScriptMessage<int32_t()> kLastDevice{"command_last_device:integer"};
constexpr ScriptMessage<int32_t(int32_t)> kMetaDevice{"command_get_meta_device_for_player(iPlayer:integer):integer"};

// --- The game state control.
struct GameStateD : ScriptModule<GameStateD> {};
struct GameStateRoot : GameStateD::Block<GameStateRoot> {
  void OnSubtitles(ScriptReply<bool> out) { out = State().subtitles; }
  void OnMasterVolume(ScriptReply<float> out) { out = State().masterSetting; }
  void OnCheckpointValid(ScriptReply<bool> out) { out = State().checkpointValid; }
  void OnCheckpointLevel(ScriptReply<int32_t> out) { out = State().checkpointLevel; }
  void OnIsSaving(ScriptReply<bool> out) { out = State().saving; }
  // True only when the caller asks for a save and the test lets it happen; the save-game type and
  // the scene id play no part.
  void OnSceneComplete(ScriptReply<bool> out, int32_t, int32_t, bool save) { out = save && State().sceneCompleteSaves; }
};
constexpr ScriptMessage<bool()> kGetSubtitles{"command_get_subtitles:truth"};
// The sound control answers this same signature, but from soundMasterVolume. The two values are
// independent: a volume sent to the sound control leaves masterSetting as it was.
constexpr ScriptMessage<float()> kGetSettingMasterVolume{"command_get_master_volume:number"};
constexpr ScriptMessage<bool()> kIsCheckpointValid{"command_is_checkpoint_valid:truth"};
constexpr ScriptMessage<int32_t()> kCheckpointLevel{"command_current_checkpoint_level:integer"};
constexpr ScriptMessage<bool()> kIsSaving{"command_is_saving:truth"};
constexpr ScriptMessage<bool(int32_t, int32_t, bool)> kSceneComplete{
    "command_scene_complete(iSaveGameType:integer,iSceneId:integer,tSave:truth):truth"};

// --- The master scene controller.
struct MasterD : ScriptModule<MasterD> {};
struct MasterRoot : MasterD::Block<MasterRoot> {
  void OnInMainMenu(ScriptReply<bool> out) { out = State().inMainMenu; }
  void OnLastLevelLoaded(ScriptReply<bool> out) { out = State().lastLevelLoaded; }
  void OnFadedIn(ScriptReply<bool> out) { out = State().blackscreenFadedIn; }
  // Appends instead of overwriting, so a test sees the multipliers in the order sent, repeats
  // included.
  void OnSetTimeMultiplier(float n) { State().timeMultipliers.push_back(n); }
  void OnCurrentScene(ScriptReply<EntityRef> out) { out = EntityRef(State().currentScene); }
  void OnIsScenePlayable(ScriptReply<bool> out, int32_t, int32_t id) { out = State().playableScenes.count(id) > 0; }
};
constexpr ScriptMessage<bool()> kInMainMenu{"command_in_main_menu:truth"};
constexpr ScriptMessage<bool()> kIsLastLevelLoaded{"command_is_last_level_loaded:truth"};
constexpr ScriptMessage<bool()> kIsBlackscreenFadedIn{"command_is_blackscreen_faded_in:truth"};
constexpr ScriptMessage<void(float)> kSetTimeMultiplier{"command_set_time_multiplier(nTimeMultiplier:number)"};
constexpr ScriptMessage<EntityRef()> kGetCurrentScene{"command_get_current_scene:entity"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kIsScenePlayable{
    "command_is_scene_playable(iSaveGameType:integer,iSceneId:integer):truth"};

// --- The sound control.
struct SoundD : ScriptModule<SoundD> {};
struct SoundRoot : SoundD::Block<SoundRoot> {
  // Keeps the latest volume for the getter and the sequence for the test. After 0.5 and then 0.2
  // the getter gives 0.2 and masterVolumes holds both; the starting 1.0 is not in the list.
  void OnSetMasterVolume(float n) {
    State().soundMasterVolume = n;
    State().masterVolumes.push_back(n);
  }
  void OnGetMasterVolume(ScriptReply<float> out) { out = State().soundMasterVolume; }
};
constexpr ScriptMessage<void(float)> kSetMasterVolume{"command_set_master_volume(number)"};
constexpr ScriptMessage<float()> kGetMasterVolume{"command_get_master_volume:number"};

// An answer needs a handler, a message constant and an On entry here that joins them. Wire calls
// this before it makes the entities, because it makes them by the module names given here.
void Register() {
  RegisterScriptModule<InputD>(
      ScriptModuleHeader("MenuKitInput", kInputIndex).Base("Node"),
      {RootBlock<InputRoot>(), On<&InputRoot::OnIsPressed>(kIsPressed), On<&InputRoot::OnIsMetaPressed>(kIsMetaPressed),
       On<&InputRoot::OnIsDevicePressed>(kIsDevicePressed), On<&InputRoot::OnAnyStart>(kAnyStart),
       On<&InputRoot::OnLastPlayable>(kLastPlayable), On<&InputRoot::OnLastDevice>(kLastDevice),
       On<&InputRoot::OnMetaDevice>(kMetaDevice)});
  RegisterScriptModule<GameStateD>(
      ScriptModuleHeader("MenuKitGameState", kGameStateIndex).Base("Node"),
      {RootBlock<GameStateRoot>(), On<&GameStateRoot::OnSubtitles>(kGetSubtitles),
       On<&GameStateRoot::OnMasterVolume>(kGetSettingMasterVolume),
       On<&GameStateRoot::OnCheckpointValid>(kIsCheckpointValid),
       On<&GameStateRoot::OnCheckpointLevel>(kCheckpointLevel), On<&GameStateRoot::OnIsSaving>(kIsSaving),
       On<&GameStateRoot::OnSceneComplete>(kSceneComplete)});
  RegisterScriptModule<MasterD>(
      ScriptModuleHeader("MenuKitMaster", kMasterIndex).Base("Node"),
      {RootBlock<MasterRoot>(), On<&MasterRoot::OnInMainMenu>(kInMainMenu),
       On<&MasterRoot::OnLastLevelLoaded>(kIsLastLevelLoaded), On<&MasterRoot::OnFadedIn>(kIsBlackscreenFadedIn),
       On<&MasterRoot::OnSetTimeMultiplier>(kSetTimeMultiplier), On<&MasterRoot::OnCurrentScene>(kGetCurrentScene),
       On<&MasterRoot::OnIsScenePlayable>(kIsScenePlayable)});
  RegisterScriptModule<SoundD>(ScriptModuleHeader("MenuKitSound", kSoundIndex).Base("Node"),
                               {RootBlock<SoundRoot>(), On<&SoundRoot::OnSetMasterVolume>(kSetMasterVolume),
                                On<&SoundRoot::OnGetMasterVolume>(kGetMasterVolume)});
}

// What the controllers send neighbours that stand as plain nodes, named in
// the log even while no registered handler names them.
const char* const kNamedMessages[] = {
    "command_activate_ingame_menu",        "command_activate_gameover_menu",
    "command_activate_levelend_menu",      "command_activate",
    "command_activate_specific(integer)",  "command_level_completed",
    "command_game_completed",              "command_level_restart",
    "command_level_quit",                  "command_enter_menu(entity)",
    "command_exit_menu(entity)",           "command_enable_HUDs(entity)",
    "command_disable_HUDs(entity)",        "command_enable_subs(entity)",
    "command_disable_subs(entity)",        "command_clear",
};

// Gets no context beyond the delivery itself, so it writes to the global Log().
void Note(const ScriptDelivery& delivery) {
  Log().push_back(ScriptKit::DescribeDelivery(delivery.target, delivery.messageId, delivery.cells));
}

}  // namespace

// Made on first use and shared by all tests of the process, which is why Wire has to reset it.
MenuState& State() {
  static MenuState state;
  return state;
}

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// A line shorter than the prefix does not match, and an empty prefix matches every line. The
// prefix "sound: " picks the deliveries to the entity that Wire names "sound".
std::vector<std::string> LogWith(const std::string& prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : Log())
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  return lines;
}

Wired Wire(GameModuleKit& kit) {
  // State and log outlive a test, so what the one before left is dropped first. Anything put in
  // State() before this call is lost.
  State() = MenuState();
  Log().clear();
  Register();
  for (const char* signature : kNamedMessages) RegisterMessageSignature(signature);
  ScriptKit& k = kit.Kit();
  Wired w;
  w.input = kit.Make("MenuKitInput", "input");
  w.gameState = kit.Make("MenuKitGameState", "gamestate");
  w.master = kit.Make("MenuKitMaster", "master");
  w.sound = kit.Make("MenuKitSound", "sound");
  k.SetPropertyValue(kit.Library(14), "_eInputCtrl", EntityRef(w.input));
  k.SetPropertyValue(kit.Library(17), "m_eGameStateCtrl", EntityRef(w.gameState));
  k.SetPropertyValue(kit.Library(13), "g_eMasterSceneCtrl", EntityRef(w.master));
  k.SetPropertyValue(kit.Library(1), "g_eSoundCtrl", EntityRef(w.sound));
  // Watching starts once the libraries are filled, so the log holds only what is delivered from
  // here on.
  for (Entity* e : {w.input, w.gameState, w.master, w.sound}) Watch(kit, e);
  return w;
}

void Watch(GameModuleKit& kit, Entity* neighbour) { kit.Kit().WatchDeliveriesTo(neighbour, &Note); }

// BeforeStart sees a kit that exists but has not started, AfterStart a started one without the
// doubles. Wire comes last and resets State(), so a fixture sets its own answers after this
// returns. If the start fails, the assertion leaves before wiring and m_w stays all null.
void MenuCtrlTest::SetUp() {
  m_kit.reset(new GameModuleKit());
  BeforeStart();
  ASSERT_TRUE(m_kit->Start());
  AfterStart();
  m_w = Wire(*m_kit);
}

Entity* MenuCtrlTest::Watched(const char* name) {
  Entity* e = m_kit->MakeNode("Node", name, m_kit->Scene());
  Watch(*m_kit, e);
  return e;
}

// The window is initialised before its buttons exist. Each button is then made as its child and
// initialised in turn, local before external as for the window.
Entity* MenuCtrlTest::Window(const char* name, const std::vector<const char*>& buttons) {
  Entity* window = Make("MenuWindow", name);
  Kit().Send(window, "initialize_local");
  Kit().Send(window, "initialize_external");
  for (const char* b : buttons) {
    Entity* button = Make("MenuWidgetButton", b, "Node", CastToNodeClass(window));
    Kit().Send(button, "initialize_local");
    Kit().Send(button, "initialize_external");
  }
  return window;
}

// The realtime flag and the top page are set before the initialise messages, so both are in place
// when the handlers of those messages run.
void MenuCtrlTest::MakeSettingsMenu() {
  m_settings = Make("MenuSettingsCtrl", "settings");
  Set(m_settings, "useRealtime", true);
  m_settingsTop = Window("settings top", {"Back"});
  Set(m_settings, "_eHelpAndOptionsWindow", m_settingsTop);
  Kit().Send(m_settings, "initialize_local");
  Kit().Send(m_settings, "initialize_external");
}

// Cell 0 takes the reply and cell 1 carries the name, so the argument has to be written one cell
// on.
Entity* MenuCtrlTest::ButtonOf(Entity* root, const char* name) {
  ValueCell cells[2] = {};
  SetCellText(cells + 1, name);
  Kit().Send(root, "findnode(string):entity", cells);
  return static_cast<Entity*>(GetCellPointer(cells));
}

void MenuCtrlTest::Frame(float seconds) { m_kit->Step(seconds); }

// The press goes to the controller as a message and leaves the input state untouched. m_ctrl
// starts null, so the fixture must set it first.
void MenuCtrlTest::Press(Entity* window, const char* name) {
  Kit().SendValues(m_ctrl, "command_menu_button_triggered(entity)", EntityRef(ButtonOf(window, name)));
}

void MenuCtrlTest::Back() { Kit().Send(m_ctrl, "command_menu_button_back"); }

// The top is the last element, index 2 in a stack of three. The size test keeps an empty stack
// from being indexed at -1.
Entity* MenuCtrlTest::Top() {
  const ScriptList<EntityRef> stack = Get<ScriptList<EntityRef>>(m_kit->Library(18), "g_eWindowStackList");
  return stack.Size() ? stack[stack.Size() - 1].Get().Get() : nullptr;
}

int MenuCtrlTest::StackSize() { return Get<ScriptList<EntityRef>>(m_kit->Library(18), "g_eWindowStackList").Size(); }

// One cell is enough: the message has no argument and its reply comes back in cell 0.
Entity* MenuCtrlTest::Selected(Entity* window) {
  ValueCell cells[1] = {};
  Kit().Send(window, "command_get_selected_widget:entity", cells);
  return static_cast<Entity*>(GetCellPointer(cells));
}

}  // namespace menudoubles
