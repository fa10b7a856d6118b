// MenuSettingsCtrl (65): its registration; the page graph (every named
// button, Back, the scene-deactivating event from every page, Start and a
// second activation ignored); the save on leaving; subtitles; the picture
// ids in single precision; the audio previews and their fades; the
// developer page's recorded defaults; the device page's entries and swaps;
// the keyboard page; the game-pad page's leave steps; the button prompt on
// top of its page. The input control, game state, settings state, menu
// windows, widgets and the graphics-effect controller are the written
// modules; the sound control and the preview slots are stand-ins of this
// test that record what the audio page plays and stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "game/menus/menusettingsctrl_qrx.h"
#include "game/menus/menuwidgetselector_qrx.h"
#include "kernel/scenegraph/loadblock.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "platform/xinput/xinput.h"
#include "tests/game/gameflow/inputfixture.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/characterworld.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/scenedoubles.h"

namespace menusettingsctrltest {

using Lines = std::vector<std::string>;

REGISTRATION_TABLE(65) {
  // Not const, because the rows that differ only in their name are appended by the loops below.
  // The -3 of _iNoDeviceId is the id that the device page test expects for its no-device entry.
  std::vector<ExpectedProperty> properties = {
      {"_iNoDeviceId", "integer", "-3", nullptr, 0},
      {"_eHelpAndOptionsWindow", "Entity", nullptr, "control=entityref|caption=Help and Options Window", 0},
      {"_eHowToPlayWindow", "Entity", nullptr, "control=entityref|caption=How To Play Window", 0},
      {"_eAudioSettingsWindow", "Entity", nullptr, "control=entityref|caption=AudioSettings", 0},
      {"_eVideoSettingsWindow", "Entity", nullptr, "control=entityref|caption=Video Settings", 0},
      {"_eControlSetupConsoleWindow", "Entity", nullptr, "control=entityref|caption=Control setup console", 0},
      {"_eControlSetupPCWindow", "Entity", nullptr, "control=entityref|caption=Control setup PC", 0},
      {"_eGamepadSetupWindow", "Entity", nullptr, "control=entityref|caption=Gamepad setup", 0},
      {"_ePCSetupWindow", "Entity", nullptr, "control=entityref|caption=PC setup", 0},
      {"_eDebugGfxSettingsWindow", "Entity", nullptr, "control=entityref|caption=Debug GFX Settings", 0},
      {"_eButtonMapWindow", "Entity", nullptr, "control=entityref|caption=Button map window", 0},
      {"_eSettingsWindow", "Entity", nullptr, "control=entityref|caption=Settings Window", 0},
  };
  // The selectors are split over three loops because their metadata differs: the four picture
  // selectors carry an entityref control, those before and after carry none. Moving a name between
  // the loops changes what is expected of it.
  for (const char* name : {"_eSubtitlesSelector", "_eMasterVolumeSelector", "_eSoundEffectsVolumeSelector",
                           "_eVoiceOverVolumeSelector", "_eMusicVolumeSelector"})
    properties.push_back({name, "Entity", nullptr, nullptr, 0});
  for (const char* name : {"_eBrightnessSelector", "_eContrastSelector", "_eGammaSelector", "_eSaturationSelector"})
    properties.push_back({name, "Entity", nullptr, "control=entityref", 0});
  for (const char* name :
       {"_eDebugBrightnessSelector", "_eDebugContrastSelector", "_eDebugSaturationSelector", "_eDebugTintPowerSelector",
        "_eDebugBloomWeightSelector", "_eDebugBloomContrastSelector", "_eDebugBloomBrightnessSelector",
        "_eDebugGammaSelector", "_eDebugAmbientBrightnessSelector", "_eGamepadInvertXSelector", "_eGamepadInvertYSelector",
        "_eKeyboardOnlySelector", "_ePCInvertXSelector", "_ePCInvertYSelector", "_ePlayer1InputSelector",
        "_ePlayer2InputSelector", "_ePlayer1ConfigureButton", "_ePlayer2ConfigureButton", "_eCamSensitivitySelector",
        "_eAmbientNode"})
    properties.push_back({name, "Entity", nullptr, nullptr, 0});
  // Holds the ids recorded when the developer page opens for the first time.
  // DeveloperPageRecordsDefaultsOnce reads it back after the second opening to prove that it was
  // not overwritten.
  properties.push_back({"_DebugDefaultValues", "GFXnodeDefaultMenuValues", nullptr, nullptr, 0});
  properties.push_back({"_tCloseIngameMenuWhenWaiting", "truth", "false", nullptr, 0});
  properties.push_back({"_tFirstDebugOpen", "truth", "true", nullptr, 0});

  // Argument lists and message names used by several pages are kept once. The message name with
  // "selction" is spelled as the module registers it, and Changed sends the same spelling, so both
  // have to stay alike.
  const std::vector<std::string> triggered = {"eButton:Entity"};
  const std::vector<std::string> valueChanged = {"eSelectorWidget:Entity", "iValueId:integer", "sValue:string"};
  const std::vector<std::string> mapping = {"iLogicButton:integer", "iGameDeviceId:integer", "iSetToGameDeviceId:integer"};
  const std::vector<std::string> sound = {"SoundStruct:AudioSettingsSoundStruct"};
  const char* kTriggered = "command_menu_button_triggered(Entity)";
  const char* kBack = "command_menu_button_back";
  const char* kChanged = "command_selction_changed(Entity,integer,string)";
  const char* kMapping = "command_mapping_changed(integer,integer,integer)";
  // As in the other tables, a handler names its block by the block's position here.
  // StateSettingsMenu is row 3 and its two handlers carry 3; _root is row 62 and its four handlers
  // carry 62. The same message may appear under several pages, and which row answers depends on
  // the state the controller is in. Inserting or removing a row shifts the numbers of all blocks
  // after it.
  const std::vector<ExpectedMember> members = {
      {"StateSave", EXPECT_STATE, 1, {}, -1},
      {"StateWaiting", EXPECT_STATE, 1, {}, -1},
      {"command_activate", EXPECT_HANDLER, 3, {}, 1},
      {"StateSettingsMenu", EXPECT_STATE, 1, {"tPush:truth"}, -1},
      {kTriggered, EXPECT_HANDLER, 3, triggered, 3},
      {kBack, EXPECT_HANDLER, 3, {}, 3},
      {"StateSettingsSettingsMenu", EXPECT_STATE, 1, {}, -1},
      {kTriggered, EXPECT_HANDLER, 3, triggered, 6},
      {kChanged, EXPECT_HANDLER, 3, valueChanged, 6},
      {kBack, EXPECT_HANDLER, 3, {}, 6},
      {"StateCredits", EXPECT_STATE, 1, {"egfxnode:Entity", "emovie:Entity", "i:integer", "j:integer"}, -1},
      {"IntToTruth", EXPECT_FUNCTION, 3, {"i:integer", "<return>:truth"}, -1},
      {"TruthToInt", EXPECT_FUNCTION, 3, {"t:truth", "<return>:integer"}, -1},
      {"StateHowToPlayMenu", EXPECT_STATE, 1, {}, -1},
      {kTriggered, EXPECT_HANDLER, 3, triggered, 13},
      {kBack, EXPECT_HANDLER, 3, {}, 13},
      {"StateVideoSettingsMenu", EXPECT_STATE, 1, {}, -1},
      {kTriggered, EXPECT_HANDLER, 3, triggered, 16},
      {kBack, EXPECT_HANDLER, 3, {}, 16},
      {kChanged, EXPECT_HANDLER, 3, valueChanged, 16},
      {"StateAudioSettingsMenu", EXPECT_STATE, 1,
       {"music:AudioSettingsSoundStruct", "voice:AudioSettingsSoundStruct", "eref:Entity"}, -1},
      {kTriggered, EXPECT_HANDLER, 3, triggered, 20},
      {kBack, EXPECT_HANDLER, 3, {}, 20},
      {"command_audio_settings_play(AudioSettingsSoundStruct)", EXPECT_HANDLER, 3, sound, 20},
      {"command_audio_settings_stop(AudioSettingsSoundStruct)", EXPECT_HANDLER, 3, sound, 20},
      {"FindAudioSettingsRef", EXPECT_FUNCTION, 3, {"e:Entity", "<return>:Entity"}, -1},
      {"FindStaticMusic", EXPECT_FUNCTION, 3, {"e:Entity", "<return>:Entity"}, -1},
      {"FindStaticVoice", EXPECT_FUNCTION, 3, {"e:Entity", "<return>:Entity"}, -1},
      {"StateControlSetupConsole", EXPECT_STATE, 1,
       {"ewindow:Entity", "ikrvplayernumber:integer", "ibrnplayernumber:integer", "imetadeviceplayer1:integer",
        "imetadeviceplayer2:integer"},
       -1},
      {kTriggered, EXPECT_HANDLER, 3, triggered, 28},
      {kBack, EXPECT_HANDLER, 3, {}, 28},
      {"command_get_other_player(integer,integer)", EXPECT_HANDLER, 3, {"iP1:integer", "iP2:integer", "<return>:integer"},
       28},
      {"StateControlSetupPC", EXPECT_STATE, 1,
       {"ewindow:Entity", "gamecontrollerlist:list(GameControllerInfo)", "tusesplayer2:truth", "i:integer",
        "ioldplayer1selectionid:integer", "ioldplayer2selectionid:integer", "iid:integer"},
       -1},
      {kTriggered, EXPECT_HANDLER, 3, triggered, 32},
      {"command_update_the_input_device_bindings_with_selected_values(truth)", EXPECT_HANDLER, 3,
       {"tShouldRecurse:truth"}, 32},
      {kChanged, EXPECT_HANDLER, 3, {"eSelectorWidget:Entity", "iId:integer", "sProductName:string"}, 32},
      {kBack, EXPECT_HANDLER, 3, {}, 32},
      {"StateGamepadSetup", EXPECT_STATE, 1,
       {"iPlayer:integer", "tDirrectExit:truth", "ewindow:Entity", "imetadevice:integer", "edefend:Entity",
        "especial1:Entity", "especial2:Entity", "iplayablecharacter:integer", "ikrvplayernumber:integer",
        "ibrnplayernumber:integer"},
       -1},
      {kTriggered, EXPECT_HANDLER, 3, triggered, 37},
      {"command_refresh_widgets", EXPECT_HANDLER, 3, {}, 37},
      {kBack, EXPECT_HANDLER, 3, {}, 37},
      {kMapping, EXPECT_HANDLER, 3, mapping, 37},
      {"StatePromptButtonWindow", EXPECT_STATE, 1,
       {"eButtonMapWidget:Entity", "ewindow:Entity", "i:integer", "imetadevice:integer", "j:integer"}, -1},
      {"StatePCSetup", EXPECT_STATE, 1,
       {"tSkipControlSetupPC:truth", "ewindow:Entity", "i:integer", "ecamup:Entity", "ecamdown:Entity", "ecamleft:Entity",
        "ecamright:Entity", "twaskeyboardonly:truth"},
       -1},
      {kBack, EXPECT_HANDLER, 3, {}, 43},
      {kTriggered, EXPECT_HANDLER, 3, triggered, 43},
      {"command_get_keyboard_only_id_from_game_state", EXPECT_HANDLER, 3, {"<return>:integer"}, 43},
      {kChanged, EXPECT_HANDLER, 3, {"eSelectorWidget:Entity", "iId:integer", "sValue:string"}, 43},
      {"command_refresh_PC", EXPECT_HANDLER, 3, {}, 43},
      {kMapping, EXPECT_HANDLER, 3, mapping, 43},
      {"StateGfxNodeDebugSettingsMenu", EXPECT_STATE, 1, {}, -1},
      {kTriggered, EXPECT_HANDLER, 3, triggered, 50},
      {kBack, EXPECT_HANDLER, 3, {}, 50},
      {"command_menu_button_exit_menu", EXPECT_HANDLER, 3, {}, 50},
      {kChanged, EXPECT_HANDLER, 3, valueChanged, 50},
      {"SetDefaultMenuValues", EXPECT_FUNCTION, 3, {}, -1},
      {"SetupYesNoSelector", EXPECT_FUNCTION, 3, {"eSelector:Entity"}, -1},
      {"SetupInvertSelector", EXPECT_FUNCTION, 3, {"eSelector:Entity"}, -1},
      {"SetupKeyboardOnlySelector", EXPECT_FUNCTION, 3, {"eSelector:Entity"}, -1},
      {"RecursiveSetupButtonMapWidget", EXPECT_FUNCTION, 3, {"eRoot:Entity", "iMetaInput:integer"}, -1},
      {"RecursiveMappingChanged", EXPECT_FUNCTION, 3,
       {"eRoot:Entity", "iLogicButton:integer", "iDeviceButton:integer", "iSetToGameDeviceId:integer"}, -1},
      {"Init", EXPECT_FUNCTION, 3, {"_elevel02:Entity"}, -1},
      {"_root", EXPECT_ROOT, 3, {}, -1},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 62},
      {"initialize_external", EXPECT_HANDLER, 3, {}, 62},
      {"deinitialize", EXPECT_HANDLER, 3, {}, 62},
      {"command_game_event(integer,Entity,integer,number,Entity)", EXPECT_HANDLER, 3,
       {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 62},
  };
  return {{"MenuSettingsCtrl", 65, "Node", nullptr, false, false}, properties, members};
}

// The sound control of this test: the menu groups it hands out, the handles
// it reports as playing and the stops it was sent. The preview slots: each
// play gives the next handle and records the group and position.
struct SettingsTestSound : ScriptModule<SettingsTestSound> {};
// Plays the part of a preview slot. The audio test makes two of them, one for the music and one
// for the voice, and tells them apart by their entity names.
struct SettingsTestSlot : ScriptModule<SettingsTestSlot> {};
// The two groups are properties of the sound entity, so Open can fill them in for each new kit and
// the handlers simply hand them out.
const SettingsTestSound::Property<EntityRef> kMusicGroup{"settingsTestMusicGroup:entity", nullptr, nullptr, 3};
const SettingsTestSound::Property<EntityRef> kVoiceGroup{"settingsTestVoiceGroup:entity", nullptr, nullptr, 3};
// One play call as the slot received it. The handle ties it to the later stop, which carries
// nothing else.
struct Played {
  std::string slot;
  Entity* group;
  Vector position;
  int32_t handle;
};
// The handles count up from next, so the first preview of a test is 7 and the second is 8. That
// makes it possible to say which of the two was stopped.
struct SoundRecord {
  std::vector<Played> played;
  std::vector<int32_t> stopped;
  std::vector<int32_t> finished;  // handles that report not playing
  int32_t next = 7;
};
// Shared between the slots, the sound control and the test, which otherwise have no link. Open
// replaces the whole record, so the handles start at 7 again in each test.
SoundRecord& Sounds() {
  static SoundRecord record;
  return record;
}
struct SoundRoot : SettingsTestSound::Block<SoundRoot> {
  void OnMusicGroup(ScriptReply<EntityRef> out) { out = Property(kMusicGroup).Get(); }
  void OnVoiceGroup(ScriptReply<EntityRef> out) { out = Property(kVoiceGroup).Get(); }
  // A handle plays when some slot gave it out and it is in neither of the two lists that end it.
  // After plays 7 and 8 and a stop of 8, the answer is yes for 7 and no for 8. A handle that was
  // never given out does not play. The audio page depends on this answer: while it is yes, no new
  // preview is started.
  void OnIsPlaying(ScriptReply<bool> out, int32_t handle) {
    bool playing = false;
    for (const Played& p : Sounds().played) playing = playing || p.handle == handle;
    for (int32_t f : Sounds().finished) playing = playing && f != handle;
    for (int32_t s : Sounds().stopped) playing = playing && s != handle;
    out = playing;
  }
  void OnStop(int32_t handle) { Sounds().stopped.push_back(handle); }
};
struct SlotRoot : SettingsTestSlot::Block<SlotRoot> {
  // Takes the next handle, notes who played what and where, and answers with the handle. The
  // slot's name is read from its own entity, so one script serves both slots.
  void OnPlay(ScriptReply<int32_t> out, EntityRef group, Vector position) {
    const int32_t handle = Sounds().next++;
    Sounds().played.push_back({PropertyOf(EntityRef(Self()), kNameProperty).Get().CStr(), group.Get(), position, handle});
    out = handle;
  }
};
// The end-credits movie: it plays while the test says so.
struct SettingsTestMovie : ScriptModule<SettingsTestMovie> {};
const SettingsTestMovie::Property<bool> kMoviePlaying{"settingsTestPlaying:truth", "false", nullptr, 3};
// Playing starts the movie, but nothing here ends it. A test ends it by setting the property to
// false, and so decides in which frame the credits are over.
struct MovieRoot : SettingsTestMovie::Block<MovieRoot> {
  void OnPlay() { Property(kMoviePlaying) = true; }
  void OnIsPlaying(ScriptReply<bool> out) { out = Property(kMoviePlaying).Get(); }
};
constexpr ScriptMessage<void()> kMoviePlay{"command_play"};
constexpr ScriptMessage<bool()> kMovieIsPlaying{"command_is_playing:truth"};
// These texts have to match the names and reply types the controller sends, since messages are
// matched by them. The play, stop and is-playing messages of the sound system are taken from
// shared constants instead.
constexpr ScriptMessage<EntityRef()> kMenuMusicGroup{"command_get_menu_music_group:entity"};
constexpr ScriptMessage<EntityRef()> kMenuVoiceGroup{"command_get_menu_voice_group:entity"};

// Fixed step for all waits of these tests. Twenty of them make the third of a second that a
// preview's fade takes.
const float kFrame = 1.0f / 60.0f;

// Builds a complete settings menu: the controller, a window for each page, and their widgets.
// Tests open it with Open and Activate, then act as the widgets would by sending the controller
// their messages through Press, Back and Changed. Results are read from the window stack, from the
// widgets, from the game state's getters, and from m_told, the list of what the game state was
// sent.
class SettingsMenuTest : public InputRigTest, public KitAccess {
protected:
  GameModuleKit& GameKit() override { return *m_kit; }
  void OverrideModules() override { m_kit->UseEffectNodeTypes(); }
  // The order matters throughout. The pads are faked before Start, so they are there when the
  // input control comes up. The scripts are registered before the first entity of theirs is made,
  // and the windows and widgets exist before the controller is initialised at the end.
  void Open(int32_t platform = 1, const std::vector<const char*>& pads = {}) {
    for (const char* pad : pads) Fake(pad, true);
    Start(platform);
    ScriptKit& kit = m_kit->Kit();
    Sounds() = SoundRecord();
    RegisterScriptModule<SettingsTestSound>(ScriptModuleHeader("SettingsTestSound", 721).Base("Node"),
                                            {RootBlock<SoundRoot>(), On<&SoundRoot::OnMusicGroup>(kMenuMusicGroup),
                                             On<&SoundRoot::OnVoiceGroup>(kMenuVoiceGroup),
                                             On<&SoundRoot::OnIsPlaying>(kSoundSystemIsPlayingMessage),
                                             On<&SoundRoot::OnStop>(kSoundSystemStopMessage)});
    RegisterScriptModule<SettingsTestSlot>(ScriptModuleHeader("SettingsTestSlot", 722).Base("Node"),
                                           {RootBlock<SlotRoot>(), On<&SlotRoot::OnPlay>(kPlayAtPositionMessage)});
    RegisterScriptModule<SettingsTestMovie>(ScriptModuleHeader("SettingsTestMovie", 723).Base("Node"),
                                            {RootBlock<MovieRoot>(), On<&MovieRoot::OnPlay>(kMoviePlay),
                                             On<&MovieRoot::OnIsPlaying>(kMovieIsPlaying)});
    m_sound = m_kit->Make("SettingsTestSound", "menu sound");
    m_musicGroup = m_kit->MakeNode("Node", "menu music");
    m_voiceGroup = m_kit->MakeNode("Node", "menu voice");
    kit.SetPropertyValue(m_sound, "settingsTestMusicGroup", EntityRef(m_musicGroup));
    kit.SetPropertyValue(m_sound, "settingsTestVoiceGroup", EntityRef(m_voiceGroup));
    // The menu reaches its sound control through this library property, so putting the test's
    // entity here redirects the groups, the stops and the is-playing question.
    kit.SetPropertyValue(m_kit->Library(1), "g_eSoundCtrl", EntityRef(m_sound));
    // Writes down each message to the game state as text, for instance "gameState:
    // command_set_vertical_cam(0,1)". Told searches these lines later.
    kit.WatchDeliveriesTo(m_wired.gameState, [this](const ScriptDelivery& d) {
      m_told.push_back(ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells));
    });
    m_ctrl = m_kit->Make("MenuSettingsCtrl", "settings");
    kit.SetPropertyValue(m_ctrl, "useRealtime", true);
    // The buttons are not handed to the controller by any property; they are known by their names.
    // A test presses them by the same names, so a renamed button has to be renamed in both places.
    m_top = Window("top", {"HowToPlay", "ViewAbilities", "Entry ControlSetup", "Settings", "Credits", "Back"});
    m_howTo = Window("how to play", {"Back"});
    m_settings = Window("settings page", {"Entry VideoSettings", "Entry AudioSettings", "Entry StorageDevice", "Back"});
    // Neither this selector nor the volume and developer ones are set on the controller below, yet
    // the tests find them filled. The controller therefore has to find them by name, and the names
    // here have to be the ones it looks for.
    m_subtitles = Widget("MenuWidgetSelector", "Subtitles", m_settings);
    m_video = Window("video", {"Back"});
    // These four have short names of the test's own and are the exception: they are set on the
    // controller one by one further down, in the same order.
    for (const char* name : {"brightness", "contrast", "gamma", "saturation"})
      m_picture.push_back(Widget("MenuWidgetSelector", name, m_video));
    m_audio = Window("audio", {"Back"});
    for (const char* name : {"Entry MasterVolume", "Entry SoundEffectsVolume", "Entry VoiceOverVolume", "Entry MusicVolume"})
      m_volume.push_back(Widget("MenuWidgetSelector", name, m_audio));
    m_debug = Window("developer", {"Back"});
    for (const char* name : {"Entry Brightness", "Entry Contrast", "Entry SatuationDebug", "Entry TintPowerDebug",
                             "Entry BloomWeightDebug", "Entry BloomContrastDebug", "Entry BloomBrightnessDebug",
                             "Entry GammaDebug", "Entry AmbientBrightnessDebug"})
      m_debugRows.push_back(Widget("MenuWidgetSelector", name, m_debug));
    m_console = Window("console", {"KRVControlSetup", "BRNControlSetup", "Back"});
    m_devices = Window("devices", {"Back"});
    m_player[0] = Widget("MenuWidgetSelector", "Player1InputSelector", m_devices);
    m_player[1] = Widget("MenuWidgetSelector", "Player2InputSelector", m_devices);
    m_configure[0] = Widget("MenuWidgetButton", "Player1Configure", m_devices);
    m_configure[1] = Widget("MenuWidgetButton", "Player2Configure", m_devices);
    m_pad = Window("pad page", {"Entry SetAllDefault", "Back"});
    m_padInvert[0] = Widget("MenuWidgetSelector", "InvertX", m_pad);
    m_padInvert[1] = Widget("MenuWidgetSelector", "InvertY", m_pad);
    for (const char* name : {"Defend", "Special1", "Special2"}) m_padMap.push_back(ButtonMap(name, m_pad));
    // The keyboard page and the pad page both have widgets named InvertX and InvertY. They stay
    // apart because each lies under its own window.
    m_pc = Window("keyboard page", {"Entry SetAllDefault", "Back"});
    m_keyboardOnly = Widget("MenuWidgetSelector", "KeyboardOnly", m_pc);
    m_sensitivity = Widget("MenuWidgetSelector", "CamSensitivity", m_pc);
    m_pcInvert[0] = Widget("MenuWidgetSelector", "InvertX", m_pc);
    m_pcInvert[1] = Widget("MenuWidgetSelector", "InvertY", m_pc);
    for (const char* name : {"Jump", "CamUp", "CamDown", "CamLeft", "CamRight"}) m_keys.push_back(ButtonMap(name, m_pc));
    // The prompt has no buttons, as it is ended by a key or pad press and not by a widget.
    m_prompt = Window("prompt", {});
    // Each page's window is given by property. The windows have to be in place before the
    // initialize messages that follow.
    const std::pair<const char*, Entity*> windows[] = {
        {"_eHelpAndOptionsWindow", m_top},  {"_eHowToPlayWindow", m_howTo},       {"_eAudioSettingsWindow", m_audio},
        {"_eVideoSettingsWindow", m_video}, {"_eControlSetupConsoleWindow", m_console},
        {"_eControlSetupPCWindow", m_devices}, {"_eGamepadSetupWindow", m_pad},  {"_ePCSetupWindow", m_pc},
        {"_eDebugGfxSettingsWindow", m_debug}, {"_eButtonMapWindow", m_prompt},  {"_eSettingsWindow", m_settings}};
    for (const auto& w : windows) kit.SetPropertyValue(m_ctrl, w.first, EntityRef(w.second));
    const char* picture[] = {"_eBrightnessSelector", "_eContrastSelector", "_eGammaSelector", "_eSaturationSelector"};
    for (int i = 0; i < 4; ++i) kit.SetPropertyValue(m_ctrl, picture[i], EntityRef(m_picture[i]));
    kit.Send(m_ctrl, "initialize_local");
    kit.Send(m_ctrl, "initialize_external");
    // Two frames let the start-up run out. The messages and broadcasts it caused are then dropped,
    // so that a test counts only its own.
    Frames(2);
    m_told.clear();
    gameflowdoubles::State().broadcasts.clear();
  }
  // The window hangs below the controller and is initialised before it gets its buttons; each
  // button is then initialised when it is already in place below the window.
  Entity* Window(const char* name, const std::vector<const char*>& buttons) {
    Entity* window = m_kit->Make("MenuWindow", name, "Node", CastToNodeClass(m_ctrl));
    m_kit->Kit().Send(window, "initialize_local");
    m_kit->Kit().Send(window, "initialize_external");
    for (const char* b : buttons) Widget("MenuWidgetButton", b, window);
    return window;
  }
  Entity* Widget(const char* script, const char* name, Entity* window) {
    Entity* widget = m_kit->Make(script, name, "Node", CastToNodeClass(window));
    m_kit->Kit().Send(widget, "initialize_local");
    m_kit->Kit().Send(widget, "initialize_external");
    return widget;
  }
  Entity* ButtonMap(const char* name, Entity* window) { return Widget("MenuWidgetButtonMap", name, window); }
  // Cell 0 receives the reply and the arguments start at cell 1, so a message with one argument
  // and a reply needs two cells. The other helpers that read an answer follow the same layout.
  Entity* Find(Entity* root, const char* name) {
    ValueCell cells[2] = {};
    SetCellText(cells + 1, name);
    m_kit->Kit().Send(root, "findnode(string):entity", cells);
    return static_cast<Entity*>(GetCellPointer(cells));
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame(kFrame);
  }
  void Press(Entity* window, const char* name) { Press(Find(window, name)); }
  // Sends the controller the message a pressed button would send, without going through the
  // window. It therefore works for a page that is not on top too, which the credits test uses. The
  // one frame afterwards lets the new page open.
  void Press(Entity* widget) {
    m_kit->Kit().SendValues(m_ctrl, "command_menu_button_triggered(entity)", EntityRef(widget));
    Frames(1);
  }
  // This is the back message itself, not a press of a button named Back. On the developer page the
  // two differ: the button does nothing there, the message leaves the page.
  void Back() {
    m_kit->Kit().Send(m_ctrl, "command_menu_button_back");
    Frames(1);
  }
  // Tells the controller of a change but does not select anything in the widget. Where a page
  // reads the selector itself, a test has to send command_select_value_by_id as well. No frame
  // runs, so the checks that follow see what the handler did at once.
  void Changed(Entity* selector, int32_t id, const char* text = "") {
    m_kit->Kit().SendValues(m_ctrl, "command_selction_changed(entity,integer,string)", EntityRef(selector), id,
                            ScriptText(text));
  }
  void Activate() {
    m_kit->Kit().Send(m_ctrl, "command_activate");
    Frames(1);
  }
  // Event 2 is the scene being deactivated. The controller handles it in its root block, so it
  // arrives whichever page is open.
  void Deactivate() {
    m_kit->Kit().SendValues(m_ctrl, "command_game_event(integer,entity,integer,number,entity)", 2, EntityRef(), 0, 0.0f,
                            EntityRef());
    Frames(1);
  }
  // The top window is the last entry of the shared stack list. An empty stack gives null, so a
  // comparison with a page fails and does not read past the list.
  Entity* Top() {
    const ScriptList<EntityRef> stack = m_kit->Kit().Property<ScriptList<EntityRef>>(m_kit->Library(18), "g_eWindowStackList");
    return stack.Size() ? stack[stack.Size() - 1].Get().Get() : nullptr;
  }
  int StackSize() {
    return m_kit->Kit().Property<ScriptList<EntityRef>>(m_kit->Library(18), "g_eWindowStackList").Size();
  }
  int32_t SelectedId(Entity* selector) {
    ValueCell cells[1] = {};
    m_kit->Kit().Send(selector, "command_get_selected_id:integer", cells);
    return GetCellInt(cells);
  }
  // Lists the ids in the order the selector shows them, so that both the content and the order of
  // the entries can be checked.
  std::vector<int32_t> Ids(Entity* selector) {
    std::vector<int32_t> ids;
    const ScriptList<SelectorValue> values = m_kit->Kit().Property<ScriptList<SelectorValue>>(selector, "_SelectorValueList");
    for (int i = 0; i < values.Size(); ++i) ids.push_back(values[i]->iId().Get());
    return ids;
  }
  // The signature has to end in ":number", because the reply is read from the cell as a float.
  // Asking also leaves a line in m_told.
  float Number(const char* signature) {
    ValueCell cells[1] = {};
    m_kit->Kit().Send(m_wired.gameState, signature, cells);
    return GetCellFloat(cells);
  }
  void SetNumber(const char* signature, float v) { m_kit->Kit().SendValues(m_wired.gameState, signature, v); }
  // Despite its name the argument may stand anywhere in the line, which is needed because each
  // line starts with the name of the receiver. The lines keep the order in which the messages
  // came.
  Lines Told(const std::string& prefix) {
    Lines out;
    for (const std::string& line : m_told)
      if (line.find(prefix) != std::string::npos) out.push_back(line);
    return out;
  }
  // What reaches the game state, in order, without its getters.
  Lines ToldSetters() {
    Lines out;
    for (const std::string& line : m_told)
      if (line.find("get") == std::string::npos && line.find("is_") == std::string::npos) out.push_back(line);
    return out;
  }

  Entity* m_ctrl = nullptr;
  Entity* m_sound = nullptr;
  Entity* m_musicGroup = nullptr;
  Entity* m_voiceGroup = nullptr;
  Entity* m_top = nullptr;
  Entity* m_howTo = nullptr;
  Entity* m_settings = nullptr;
  Entity* m_subtitles = nullptr;
  Entity* m_video = nullptr;
  std::vector<Entity*> m_picture;
  Entity* m_audio = nullptr;
  // Order: master, sound effects, voice-over, music. The audio test uses 0, 2 and 3.
  std::vector<Entity*> m_volume;
  Entity* m_debug = nullptr;
  // The positions follow the creation order in Open: 1 is contrast, 7 is gamma and 8 is ambient
  // brightness.
  std::vector<Entity*> m_debugRows;
  Entity* m_console = nullptr;
  Entity* m_devices = nullptr;
  Entity* m_player[2] = {};
  Entity* m_configure[2] = {};
  Entity* m_pad = nullptr;
  Entity* m_padInvert[2] = {};
  std::vector<Entity*> m_padMap;
  Entity* m_pc = nullptr;
  Entity* m_keyboardOnly = nullptr;
  Entity* m_sensitivity = nullptr;
  Entity* m_pcInvert[2] = {};
  // Position 0 is Jump, 1 to 4 are the camera keys. The keyboard test loops over 1 to 4 for that
  // reason.
  std::vector<Entity*> m_keys;
  Entity* m_prompt = nullptr;
  std::vector<std::string> m_told;
};

TEST_F(SettingsMenuTest, PagesFollowTheirButtons) {
  Open(1, {"Pad A"});
  // Activation pushes the top page; a second activation is ignored.
  Activate();
  ASSERT_EQ(m_top, Top());
  // The controller answers command_activate in StateWaiting only, so with a page open the message
  // finds no handler. If it did, a second window would be pushed.
  Activate();
  EXPECT_EQ(1, StackSize()) << "command_activate only while waiting";
  struct Step {
    Entity* window;
    const char* button;
    Entity** expected;
  };
  // (from the page open, press, the page that opens)
  const std::vector<Step> walk = {
      {m_top, "HowToPlay", &m_howTo},         {m_howTo, "Back", &m_top},
      {m_top, "Settings", &m_settings},       {m_settings, "Entry VideoSettings", &m_video},
      {m_video, "Back", &m_settings},         {m_settings, "Entry AudioSettings", &m_audio},
      {m_audio, "Back", &m_settings},         {m_settings, "Back", &m_top},
      {m_top, "Entry ControlSetup", &m_devices}, {m_devices, "Player2Configure", &m_pc},
      {m_pc, "Back", &m_devices},             {m_devices, "Player1Configure", &m_pad},
      {m_pad, "Back", &m_devices},            {m_devices, "Back", &m_top},
  };
  // Each step starts on the page the one before it opened, so the order of the list matters. With
  // one pad plugged in, player 1 has the pad and player 2 the keyboard, which is why the first
  // configure button leads to the pad page and the second to the keyboard page.
  for (const Step& s : walk) {
    SCOPED_TRACE(std::string(s.button) + " from " + Kit().Property<ScriptText>(s.window, "name").CStr());
    ASSERT_EQ(s.window, Top());
    Press(s.window, s.button);
    EXPECT_EQ(*s.expected, Top());
    EXPECT_EQ(1, StackSize()) << "pages replace the top window";
    // The exit message has a handler on the developer page only, so on all pages of this walk it
    // must have no effect.
    Kit().Send(m_ctrl, "command_menu_button_exit_menu");
    Activate();
    EXPECT_EQ(*s.expected, Top()) << "Start and a second activation do nothing";
    EXPECT_EQ(1, StackSize());
  }
  // The ability view opens on top through its controller; the top page stays.
  Entity* abilities = m_kit->MakeNode("Node", "abilities");
  int activations = 0;
  // A plain node does for the ability controller: the test only counts the messages that arrive.
  Kit().WatchDeliveriesTo(abilities, [&activations](const ScriptDelivery&) { ++activations; });
  Set(m_kit->Library(18), "g_eAbilityMenuCtrl", abilities);
  Press(m_top, "ViewAbilities");
  EXPECT_EQ(1, activations);
  EXPECT_EQ(m_top, Top());
  Press(m_top, "HowToPlay");
  EXPECT_EQ(m_howTo, Top()) << "still the top page's handlers";
}

// The console platforms: the console page, its two heroes' pad pages and
// Back; one player goes straight to the pad page and back to the top page.
TEST_F(SettingsMenuTest, ConsolePagesByPlayers) {
  Open(1, {"Pad A"});
  // The platform is changed after the menu was set up, so the choice between the console page and
  // the device page has to be made when the button is pressed.
  m_kit->SetPlatformId(2);
  // A meta device of -1 means that the player has none. With player 2 at -1 there is just one set
  // of pad settings to show, and the console page is skipped both on the way in and on the way
  // back.
  Kit().Property<ScriptList<int32_t>>(m_input, "m_iPlayerMetaDevice")[1] = -1;
  Activate();
  Press(m_top, "Entry ControlSetup");
  EXPECT_EQ(m_pad, Top()) << "one player: the pad page directly";
  Press(m_pad, "Back");
  EXPECT_EQ(m_top, Top()) << "direct exit";
  // With a device for player 2 again, the console page comes first and is also where the pad
  // page's Back leads.
  Kit().Property<ScriptList<int32_t>>(m_input, "m_iPlayerMetaDevice")[1] = 1;
  Press(m_top, "Entry ControlSetup");
  ASSERT_EQ(m_console, Top());
  for (const char* hero : {"KRVControlSetup", "BRNControlSetup"}) {
    Press(m_console, hero);
    EXPECT_EQ(m_pad, Top()) << hero;
    Press(m_pad, "Back");
    EXPECT_EQ(m_console, Top()) << hero;
  }
  Press(m_console, "Back");
  EXPECT_EQ(m_top, Top());
  // Player 1 without a device: nothing to set up, the top page stays.
  Kit().Property<ScriptList<int32_t>>(m_input, "m_iPlayerMetaDevice")[0] = -1;
  Press(m_top, "Entry ControlSetup");
  EXPECT_EQ(m_top, Top());
  Press(m_top, "Settings");
  EXPECT_EQ(m_settings, Top()) << "the top page's handlers still answer";
}

// The scene-deactivating event from every page: back to waiting after the
// page's leave steps (a new activation opens the top page again).
TEST_F(SettingsMenuTest, DeactivationReturnsToWaitingFromEveryPage) {
  Open(1, {"Pad A"});
  // Each path lists the presses that lead from the top page to the page under test; the empty one
  // stays on the top page. The position counts below: 5 is the device page, 6 the pad page, 7 the
  // keyboard page.
  const std::vector<std::vector<std::pair<Entity**, const char*>>> paths = {
      {},
      {{&m_top, "HowToPlay"}},
      {{&m_top, "Settings"}},
      {{&m_top, "Settings"}, {&m_settings, "Entry VideoSettings"}},
      {{&m_top, "Settings"}, {&m_settings, "Entry AudioSettings"}},
      {{&m_top, "Entry ControlSetup"}},
      {{&m_top, "Entry ControlSetup"}, {&m_devices, "Player1Configure"}},
      {{&m_top, "Entry ControlSetup"}, {&m_devices, "Player2Configure"}},
  };
  for (size_t p = 0; p < paths.size(); ++p) {
    SCOPED_TRACE("path " + std::to_string(p));
    // Windows left over from the path before are closed, so that each path starts with an empty
    // stack.
    Kit().Send(m_top, "command_close_window");
    while (StackSize() > 0) Kit().Send(Top(), "command_close_window");
    Activate();
    for (const auto& step : paths[p]) Press(*step.first, step.second);
    // The broadcasts are counted after the walk and before the event, so those caused by opening
    // the pages do not count as leave steps.
    const int broadcasts = static_cast<int>(gameflowdoubles::State().broadcasts.size());
    m_told.clear();
    Deactivate();
    const int after = static_cast<int>(gameflowdoubles::State().broadcasts.size());
    if (p >= 6) {
      EXPECT_EQ(broadcasts + 1, after) << "a mapping page's leave steps broadcast once";
    }
    if (p == 5) {
      EXPECT_EQ(1u, Told("command_save(0)").size()) << "the device page saves on leaving";
    }
    while (StackSize() > 0) Kit().Send(Top(), "command_close_window");
    // Since activation is answered only while waiting, the top page coming up proves that the
    // controller really got back there.
    Activate();
    EXPECT_EQ(m_top, Top()) << "waiting again";
  }
}

// Back on the top page: without a change straight to waiting, with one the
// save runs first and the menu waits while it lasts.
TEST_F(SettingsMenuTest, BackSavesOnlyAChange) {
  Open();
  Activate();
  // Set to 0 by hand, because Open or the rig may have changed settings. The question just below
  // makes sure that the game state agrees before the test relies on it.
  Set(m_wired.settings, "m_iSettingsModified", 0);
  {
    ValueCell cells[2] = {};
    SetCellInt(cells + 1, 0);
    Kit().Send(m_wired.gameState, "command_is_dirty(integer):truth", cells);
    ASSERT_FALSE(GetCellTruth(cells)) << "clean settings to begin with";
  }
  m_told.clear();
  Press(m_top, "Back");
  EXPECT_EQ(0, StackSize());
  EXPECT_TRUE(Told("command_save(").empty());
  Activate();
  ASSERT_EQ(m_top, Top());
  Press(m_top, "Settings");
  // The id 0 stands for no and 1 for yes, here and on the other pages' two-way selectors.
  EXPECT_EQ(0, SelectedId(m_subtitles)) << "subtitles off by default: no";
  Changed(m_subtitles, 1);
  EXPECT_TRUE(Kit().Property<bool>(m_wired.settings, "m_tSubtitles")) << "written at once";
  Changed(m_subtitles, 0);
  EXPECT_FALSE(Kit().Property<bool>(m_wired.settings, "m_tSubtitles"));
  Press(m_settings, "Back");
  // A change the game state counts for the settings save.
  Kit().SendValues(m_wired.gameState, "command_set_dirty(integer)", 0);
  m_told.clear();
  // The game state asks this platform controller how the save is going, and the saving flag of the
  // shared state sets its answer. While the flag is true the save does not end.
  Kit().SetPropertyValueWhereDeclared(m_wired.gameState, "_ePlatformCtrl", EntityRef(m_wired.platform));
  gameflowdoubles::State().saving = true;
  Press(m_top, "Back");
  EXPECT_EQ(0, StackSize());
  EXPECT_EQ(1u, Told("command_save(0)").size());
  // Saving: activation is refused until the game state has finished.
  for (int frame = 0; frame < 5; ++frame) {
    // Each round also runs a frame, so the refusal is checked over time and not only in the frame
    // of the press.
    Activate();
    EXPECT_EQ(0, StackSize()) << "no activation while the save runs";
  }
  gameflowdoubles::State().saving = false;
  // The controller needs a frame to notice that the save has ended. Only after that can it be
  // activated again.
  Frames(1);
  Activate();
  EXPECT_EQ(m_top, Top()) << "waiting once the save has ended";
}

// The picture page: ids from the stored values in single precision, values
// from ids; the settings page's Back.
TEST_F(SettingsMenuTest, VideoIdsInSinglePrecision) {
  Open();
  const char* getters[] = {"command_get_brightness:number", "command_get_contrast:number", "command_get_gamma:number",
                           "command_get_saturation:number"};
  const char* setters[] = {"command_set_brightness(number)", "command_set_contrast(number)", "command_set_gamma(number)",
                           "command_set_saturation(number)"};
  SetNumber(setters[0], 0.7f);
  SetNumber(setters[1], 0.9f);
  SetNumber(setters[2], 0.5f);
  SetNumber(setters[3], 0.3f);
  // 0.7f is a little below 0.7, about 0.69999999. Times ten in double that is 6.9999999 and cuts
  // off to 6, while in single precision the product rounds to 7. A page that computed in double
  // would move the selector down by one each time it was opened.
  EXPECT_EQ(6, static_cast<int>(static_cast<double>(0.7f) * 10.0)) << "what double arithmetic would select";
  Activate();
  Press(m_top, "Settings");
  Press(m_settings, "Entry VideoSettings");
  ASSERT_EQ(m_video, Top());
  EXPECT_EQ(7, SelectedId(m_picture[0]));
  EXPECT_EQ(9, SelectedId(m_picture[1]));
  EXPECT_EQ(5, SelectedId(m_picture[2]));
  EXPECT_EQ(3, SelectedId(m_picture[3]));
  for (int i = 0; i < 4; ++i) {
    // Ids are tenths: 2 to 5 become 0.2 to 0.5. Each selector gets a different id, so a mixed-up
    // pair of selector and setter would be noticed.
    Changed(m_picture[i], 2 + i);
    EXPECT_FLOAT_EQ(static_cast<float>(2 + i) / 10.0f, Number(getters[i])) << setters[i];
  }
  // The subtitles belong to the settings page, whose handler is not active while the picture page
  // is open.
  Changed(m_subtitles, 1);
  EXPECT_FALSE(Kit().Property<bool>(m_wired.settings, "m_tSubtitles")) << "another page's selector: ignored";
  Changed(m_picture[0], 7);
  // Compared exactly and not approximately, because the next opening turns this number back into
  // an id and must find 7 again.
  EXPECT_EQ(0.7f, Number(getters[0]));
  Press(m_video, "Back");
  Press(m_settings, "Entry VideoSettings");
  EXPECT_EQ(7, SelectedId(m_picture[0])) << "0.7 chosen and read again";
}

// The audio page: the volumes' ids; the music preview at the camera; the
// voice starts at once while the music fades over a third of a second and
// stops the frame after 0; back on the music before the end keeps it; the
// leave steps stop both and write the plain values.
TEST_F(SettingsMenuTest, AudioPreviewsFadeAndStop) {
  Open();
  // The level as loaded: the marker two nodes down in its load block.
  const bool assetBlocks = LoadBlock::GetUseAssetBlocks();
  // This switch is global to the process. Its old value is kept and put back at the end, or later
  // tests would load their blocks differently.
  LoadBlock::SetUseAssetBlocks(false);
  characterrootdoubles::FragmentsDouble fragments(*m_kit);
  // The fragment is empty. What the page has to find is added by hand below the block once it has
  // loaded.
  fragments.Add(scenedoubles::kSceneFragment, {});
  Entity* block = m_kit->MakeNode("LoadBlock", "Level01", m_kit->Scene());
  ASSERT_NE(nullptr, CastToLoadBlock(block));
  CastToLoadBlock(block)->SetFileAndLoad(scenedoubles::kSceneFragment);
  scenedoubles::Load(block);
  // The marker is put below a plain node and not directly below the block, so finding it takes a
  // search through deeper levels.
  Entity* group = m_kit->MakeNode("Node", "sounds", CastToNodeClass(block));
  Entity* ref = m_kit->Make("SoundAudioSettingsRef", "audio ref", "Node", CastToNodeClass(group));
  Entity* musicSlot = m_kit->Make("SettingsTestSlot", "music slot");
  Entity* voiceSlot = m_kit->Make("SettingsTestSlot", "voice slot");
  Set(ref, "m_eMusicDef", musicSlot);
  Set(ref, "m_eVoiceDef", voiceSlot);
  Entity* camera = m_kit->Scene()->GetCurrentCamera();
  // Without a current camera the preview is expected at the zero position.
  const Vector at = camera ? Kit().Property<Vector>(camera, "worldPos") : Vector();
  // Three different volumes, so that the ids 10, 8 and 6 show which selector reads which value.
  SetNumber("command_set_master_volume(number)", 1.0f);
  SetNumber("command_set_music_volume(number)", 0.8f);
  SetNumber("command_set_voiceover_volume(number)", 0.6f);
  Activate();
  Press(m_top, "Settings");
  Press(m_settings, "Entry AudioSettings");
  ASSERT_EQ(m_audio, Top());
  EXPECT_EQ(10, SelectedId(m_volume[0]));
  EXPECT_EQ(8, SelectedId(m_volume[3]));
  EXPECT_EQ(6, SelectedId(m_volume[2]));
  Changed(m_volume[0], 3);  // the page reads the selectors themselves
  Kit().SendValues(m_volume[0], "command_select_value_by_id(integer)", 3);
  Frames(1);
  EXPECT_FLOAT_EQ(0.3f, Number("command_get_master_volume:number"));
  EXPECT_TRUE(Sounds().played.empty()) << "no preview off the two selectors";
  // Selecting a row is all that starts a preview. No message goes to the controller, so the page
  // has to look at the window's selected widget as its frames run.
  Kit().SendValues(m_audio, "command_set_selected_widget_by_entity(entity)", EntityRef(m_volume[3]));
  Frames(1);
  ASSERT_EQ(1u, Sounds().played.size());
  EXPECT_EQ("music slot", Sounds().played[0].slot);
  EXPECT_EQ(m_musicGroup, Sounds().played[0].group);
  EXPECT_EQ(at.x, Sounds().played[0].position.x) << "at the camera";
  EXPECT_EQ(at.z, Sounds().played[0].position.z);
  const int32_t music = Sounds().played[0].handle;
  // The page goes on looking each frame. It must not start the music again while the sound control
  // says that the handle plays.
  Frames(3);
  EXPECT_EQ(1u, Sounds().played.size()) << "one handle while it plays";
  Kit().SendValues(m_audio, "command_set_selected_widget_by_entity(entity)", EntityRef(m_volume[2]));
  Frames(1);
  ASSERT_EQ(2u, Sounds().played.size()) << "the voice at once";
  EXPECT_EQ("voice slot", Sounds().played[1].slot);
  const float faded = Number("command_get_music_volume:number");
  // A fade over a third of a second loses three times the frame time per frame: 3 / 60 = 0.05.
  // After one frame the music is at 0.8 x 0.95 = 0.76, and the voice is at full volume already.
  EXPECT_NEAR(0.8f * (1.0f - 3.0f * kFrame), faded, 1e-4f) << "the music fades";
  EXPECT_FLOAT_EQ(0.6f, Number("command_get_voiceover_volume:number"));
  // Back onto the music before the fade ends: the same handle, rising.
  Frames(5);
  // Five frames further the factor is near 0.7 and the volume near 0.56, well before the end of
  // the fade at twenty frames.
  const float lowest = Number("command_get_music_volume:number");
  EXPECT_GT(faded, lowest);
  Kit().SendValues(m_audio, "command_set_selected_widget_by_entity(entity)", EntityRef(m_volume[3]));
  Frames(2);
  EXPECT_EQ(2u, Sounds().played.size()) << "no new music; the voice fades";
  EXPECT_TRUE(Sounds().stopped.empty());
  EXPECT_LT(lowest, Number("command_get_music_volume:number")) << "rising again";
  // Long enough for the voice's fade of twenty frames and the stop after it, and for the music to
  // climb back to full.
  Frames(30);
  ASSERT_EQ(1u, Sounds().stopped.size()) << "the voice stopped after its fade";
  EXPECT_EQ(Sounds().played[1].handle, Sounds().stopped[0]);
  EXPECT_FLOAT_EQ(0.8f, Number("command_get_music_volume:number")) << "the music back at full";
  // Away from both: the music fades out over 1/3 s and stops the frame after 0.
  Kit().SendValues(m_audio, "command_set_selected_widget_by_entity(entity)", EntityRef(m_volume[0]));
  int frames = 0;
  // The limit of 60 frames keeps the test from hanging if the stop never comes; the check after
  // the loop then fails.
  while (Sounds().stopped.size() < 2 && frames < 60) {
    Frames(1);
    ++frames;
  }
  ASSERT_EQ(2u, Sounds().stopped.size());
  EXPECT_EQ(music, Sounds().stopped[1]);
  EXPECT_LE(21, frames) << "20 frames of fade at 60 a second, then the stop";
  EXPECT_GE(22, frames);
  // The game state's volume was turned down for the fade. Once the preview has stopped it has to
  // be back at the chosen value, or the fade would have changed the player's setting.
  EXPECT_FLOAT_EQ(0.8f, Number("command_get_music_volume:number")) << "the factor back at 1";
  // Leaving while a preview fades: both stopped at once, plain values.
  Kit().SendValues(m_audio, "command_set_selected_widget_by_entity(entity)", EntityRef(m_volume[3]));
  Frames(2);
  Kit().SendValues(m_audio, "command_set_selected_widget_by_entity(entity)", EntityRef(m_volume[0]));
  Frames(3);
  const size_t stops = Sounds().stopped.size();
  Press(m_audio, "Back");
  EXPECT_EQ(m_settings, Top());
  // The voice stopped long ago and only the music was started again, so leaving adds one stop.
  EXPECT_EQ(stops + 1, Sounds().stopped.size());
  // Exact comparison, so that no rest of the fade's factor can stay in the stored volume.
  EXPECT_EQ(8 * 0.1f, Number("command_get_music_volume:number")) << "exactly c x 0.1";
  EXPECT_EQ(6 * 0.1f, Number("command_get_voiceover_volume:number"));
  scenedoubles::Unload(block);
  LoadBlock::SetUseAssetBlocks(assetBlocks);
}

// The developer page: the defaults recorded at the first opening only; an
// entry's button restores its id without a change; changes reach the
// graphics-effect controller; the ambient node only as a light or GFX node.
TEST_F(SettingsMenuTest, DeveloperPageRecordsDefaultsOnce) {
  Open();
  Entity* gfx = m_kit->Make("FXGfxEffectCtrl", "gfx", "GFXEffect");
  Kit().Send(gfx, "initialize_local");
  // On this page the ids are hundredths: a contrast of 0.25 becomes 25 and a gamma of 1.5 becomes
  // 150.
  Kit().SendValues(gfx, "command_set_contrast_debug(number)", 0.25f);
  Kit().SendValues(gfx, "command_set_gamma_debug(number)", 1.5f);
  // Read before the page opens for the first time, as the value to compare with at the end.
  const int32_t ambientBefore = SelectedId(m_debugRows[8]);
  // The deactivating event first brings the controller back to waiting, so that both openings
  // start from the same state. A failed assertion in here ends only the lambda, so the window is
  // checked again after the first call.
  const auto openDebug = [this]() {
    // No page leads here: the test enters the state as scene code would.
    Kit().SendValues(m_ctrl, "command_game_event(integer,entity,integer,number,entity)", 2, EntityRef(), 0, 0.0f,
                     EntityRef());
    Frames(1);
    ASSERT_TRUE(Kit().EnterState(m_ctrl, "StateGfxNodeDebugSettingsMenu"));
    Frames(1);
  };
  openDebug();
  ASSERT_EQ(m_debug, Top());
  EXPECT_EQ(25, SelectedId(m_debugRows[1]));
  EXPECT_EQ(150, SelectedId(m_debugRows[7]));
  EXPECT_EQ(25, Kit().Property<GFXnodeDefaultMenuValues>(m_ctrl, "_DebugDefaultValues").iDebugContrast().Get());
  // Negative ids are allowed: -40 becomes -0.4 in the controller.
  Changed(m_debugRows[1], -40);
  ValueCell cells[1] = {};
  Kit().Send(gfx, "command_get_contrast_debug:number", cells);
  EXPECT_FLOAT_EQ(-0.4f, GetCellFloat(cells));
  // This moves the gamma selector without telling the controller, which shows that a widget's
  // selection and the effect's value are two separate things.
  Kit().SendValues(m_debugRows[7], "command_select_value_by_id(integer)", 10);
  Press(m_debug, "Back");
  EXPECT_EQ(m_debug, Top()) << "the page's buttons are its entries only";
  Back();
  EXPECT_EQ(m_top, Top());
  // Leaving the page opened the top page. Its window is closed by hand so that the second opening
  // starts with an empty stack.
  Kit().Send(m_top, "command_close_window");
  openDebug();
  // The second opening shows the current value, -0.4 as -40, while the recorded default stays at
  // 25.
  EXPECT_EQ(-40, SelectedId(m_debugRows[1]));
  EXPECT_EQ(25, Kit().Property<GFXnodeDefaultMenuValues>(m_ctrl, "_DebugDefaultValues").iDebugContrast().Get())
      << "the second opening records nothing";
  // The press takes the id from the recorded values and puts it into the selector only. The
  // controller keeps -0.4, as the last check of this part shows.
  Press(m_debug, "Entry Contrast");
  EXPECT_EQ(25, SelectedId(m_debugRows[1])) << "the first recorded id";
  Kit().Send(gfx, "command_get_contrast_debug:number", cells);
  EXPECT_FLOAT_EQ(-0.4f, GetCellFloat(cells)) << "restored silently";
  // No light or GFX node named ambient: the ambient selector keeps its entry.
  EXPECT_EQ(ambientBefore, SelectedId(m_debugRows[8])) << "unchanged, not the gamma id 150";
}

// The device page on PC: the keyboard first, the present pads in platform
// order, the no-device entry only without a device; player 1 taking player
// 2's pad swaps them; leaving saves.
TEST_F(SettingsMenuTest, DevicePageListsAndSwaps) {
  Open(1, {"Pad A", "Pad B"});
  // Player 2 starts without a device, so the no-device entry and the dead configure button can be
  // checked before anything is changed.
  Kit().Property<ScriptList<int32_t>>(m_input, "m_iPlayerMetaDevice")[1] = -1;
  Set(m_kit->Library(23), "g_iGameMode", 3);
  Activate();
  Press(m_top, "Entry ControlSetup");
  ASSERT_EQ(m_devices, Top());
  const int32_t keyboard = -10;
  // The keyboard has the id -10 and the pads have their numbers 0 and 1. The -3 at the end of the
  // other list is there only while its player has no device.
  EXPECT_EQ((std::vector<int32_t>{keyboard, 0, 1}), Ids(m_player[0]));
  EXPECT_EQ((std::vector<int32_t>{keyboard, 0, 1, -3}), Ids(m_player[1])) << "no device: the entry last";
  EXPECT_EQ(-3, SelectedId(m_player[1]));
  EXPECT_FALSE(Kit().Property<bool>(m_configure[1], "_tWidgetAlive")) << "its configure button dead";
  const int32_t before = SelectedId(m_player[0]);
  // Player 2 takes player 1's device: player 1 gets player 2's previous (none).
  Kit().SendValues(m_player[1], "command_select_value_by_id(integer)", before);
  // The widget was set just before this message because the page compares the selections of both
  // players. The one who loses the device gets what the other had before: here player 1 gets -3.
  Changed(m_player[1], before, "Pad A");
  EXPECT_EQ(-3, SelectedId(m_player[0]));
  EXPECT_FALSE(Kit().Property<bool>(m_configure[0], "_tWidgetAlive"));
  EXPECT_EQ((std::vector<int32_t>{keyboard, 0, 1}), Ids(m_player[1])) << "the no-device entry went";
  EXPECT_TRUE(Kit().Property<bool>(m_configure[1], "_tWidgetAlive"));
  // Player 1, now without a device, takes player 2's pad: player 2 gets the
  // no-device entry and a dead configure button; player 1's entry goes.
  Kit().SendValues(m_player[0], "command_select_value_by_id(integer)", before);
  Changed(m_player[0], before, "Pad A");
  EXPECT_EQ(before, SelectedId(m_player[0]));
  EXPECT_EQ(-3, SelectedId(m_player[1]));
  // The entry comes and goes with the state: it is added again for player 2 and taken from player
  // 1, and neither list ends up with it twice.
  EXPECT_EQ((std::vector<int32_t>{keyboard, 0, 1, -3}), Ids(m_player[1]));
  EXPECT_EQ((std::vector<int32_t>{keyboard, 0, 1}), Ids(m_player[0]));
  EXPECT_FALSE(Kit().Property<bool>(m_configure[1], "_tWidgetAlive"));
  EXPECT_TRUE(Kit().Property<bool>(m_configure[0], "_tWidgetAlive"));
  m_told.clear();
  Press(m_devices, "Back");
  EXPECT_EQ(m_top, Top());
  EXPECT_EQ(1u, Told("command_save(0)").size());
}

// The keyboard page: eleven sensitivities however often it opens; keyboard
// only shows the four camera keys from the next frame; set-all-default.
TEST_F(SettingsMenuTest, KeyboardPage) {
  Open();
  Activate();
  Press(m_top, "Entry ControlSetup");
  // Opening twice checks that the list is built anew and not added to; otherwise it would hold 22
  // entries the second time. No pad is faked in this test, so player 1 has the keyboard and his
  // button opens this page.
  for (int opening = 0; opening < 2; ++opening) {
    Press(m_devices, "Player1Configure");
    ASSERT_EQ(m_pc, Top());
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), Ids(m_sensitivity));
    Press(m_pc, "Back");
  }
  Press(m_devices, "Player1Configure");
  Frames(1);
  // Without keyboard-only mode the camera is not steered by keys, so their four lines are hidden.
  // Jump at position 0 is left out of the check.
  for (int c = 1; c < 5; ++c) EXPECT_FALSE(Kit().Property<bool>(m_keys[c], "m_tDisplayItem"));
  Kit().SendValues(m_keyboardOnly, "command_select_value_by_id(integer)", 1);
  Changed(m_keyboardOnly, 1);
  // The handler of the change does not touch the lines itself. They follow in the page's next
  // frame, so both moments are checked.
  for (int c = 1; c < 5; ++c) EXPECT_FALSE(Kit().Property<bool>(m_keys[c], "m_tDisplayItem")) << "not in this frame";
  Frames(1);
  for (int c = 1; c < 5; ++c) EXPECT_TRUE(Kit().Property<bool>(m_keys[c], "m_tDisplayItem")) << "from the next frame";
  // While keyboard only is on, the selector writes the camera sensitivity of the keyboard; the
  // mouse has a value of its own, which is read after the defaults are set.
  Changed(m_sensitivity, 7);
  ValueCell cells[1] = {};
  Kit().Send(m_wired.gameState, "command_get_keyboard_camera_sensitivity:integer", cells);
  EXPECT_EQ(7, GetCellInt(cells));
  Press(m_pc, "Entry SetAllDefault");
  EXPECT_EQ(5, SelectedId(m_sensitivity)) << "5 shown even in keyboard-only mode";
  Kit().Send(m_wired.gameState, "command_get_mouse_sensitivity:integer", cells);
  EXPECT_EQ(5, GetCellInt(cells));
  const size_t broadcasts = gameflowdoubles::State().broadcasts.size();
  m_told.clear();
  Press(m_pc, "Back");
  EXPECT_EQ(m_devices, Top());
  EXPECT_EQ(broadcasts + 1, gameflowdoubles::State().broadcasts.size());
  // The choice is written to the game state on leaving, once, with the id the selector holds.
  EXPECT_EQ(1u, Told("command_set_keyboard_only_id(1)").size());
}

// The pad page's leave steps write its meta device's inversion and
// broadcast 610 once; the button prompt runs on top of its page, whose
// handlers still answer, and takes the first press of the line's own list.
TEST_F(SettingsMenuTest, PadPageAndPrompt) {
  Open(1, {"Pad A"});
  Activate();
  Press(m_top, "Entry ControlSetup");
  Press(m_devices, "Player1Configure");
  ASSERT_EQ(m_pad, Top());
  const int32_t meta = 0;
  // Only the widget is changed and the controller is not told. The 1 in the vertical line below
  // therefore comes from the selector, read when the page is left.
  Kit().SendValues(m_padInvert[1], "command_select_value_by_id(integer)", 1);
  const size_t broadcasts = gameflowdoubles::State().broadcasts.size();
  m_told.clear();
  Press(m_pad, "Back");
  EXPECT_EQ(broadcasts + 1, gameflowdoubles::State().broadcasts.size());
  // Horizontal comes before vertical, and the untouched selector is written as well, with 0.
  EXPECT_EQ(Lines({"gameState: command_set_horizontal_cam(" + std::to_string(meta) + ",0)",
                   "gameState: command_set_vertical_cam(" + std::to_string(meta) + ",1)"}),
            Told("_cam("));
  // The prompt on the keyboard page: a key of the line's list.
  Press(m_devices, "Player2Configure");
  ASSERT_EQ(m_pc, Top());
  // The line itself is the button here, so the widget is passed directly and not looked up by
  // name.
  Press(m_keys[0]);
  EXPECT_EQ(m_prompt, Top());
  EXPECT_EQ(2, StackSize()) << "pushed on the page";
  // This message has a handler on the keyboard page only. It goes to the page below the prompt and
  // must not close the prompt.
  Kit().Send(m_ctrl, "command_refresh_PC");
  Frames(2);
  EXPECT_EQ(m_prompt, Top()) << "the page below answers; the prompt waits";
  // The key is held for two frames, so that the prompt sees it pressed and can close, and is
  // released afterwards so that it does not act on the page.
  Key(57, true);  // space, a key every keyboard line offers
  Frames(2);
  Key(57, false);
  EXPECT_EQ(m_pc, Top()) << "the first press ends the prompt";
  EXPECT_EQ(1, StackSize());
  Press(m_pc, "Back");
  EXPECT_EQ(m_devices, Top()) << "the page's own Back again";
}

}  // namespace menusettingsctrltest

namespace menusettingsctrltest {

// Credits on top of the top page: the GFX nodes off while the movie plays
// and on again at its end; without a movie the top page at once.
TEST_F(SettingsMenuTest, CreditsOnTopOfTheTopPage) {
  Open();
  Entity* gfx = m_kit->Make("FXGfxEffectCtrl", "gfx", "GFXEffect");
  Kit().Send(gfx, "initialize_local");
  Activate();
  Press(m_top, "Credits");
  EXPECT_TRUE(Kit().Property<bool>(gfx, "enabled")) << "no movie: nothing turned off";
  // With no movie the credits are over at once. A page that still answers proves that the
  // controller is not stuck in them.
  Press(m_top, "HowToPlay");
  EXPECT_EQ(m_howTo, Top()) << "the top page answers at once";
  Press(m_howTo, "Back");
  const bool assetBlocks = LoadBlock::GetUseAssetBlocks();
  LoadBlock::SetUseAssetBlocks(false);
  characterrootdoubles::FragmentsDouble fragments(*m_kit);
  fragments.Add(scenedoubles::kSceneFragment, {});
  // The movie is looked up on the level's scope, so the block carries that script and gets the
  // movie as a property after loading.
  Entity* scene = m_kit->Make("SceneScope", "Level01", "LoadBlock", CastToNodeClass(m_kit->Scene()));
  CastToLoadBlock(scene)->SetFileAndLoad(scenedoubles::kSceneFragment);
  scenedoubles::Load(scene);
  Entity* movie = m_kit->Make("SettingsTestMovie", "credits movie");
  Set(scene, "m_eCreditsMovie", movie);
  Entity* abilities = m_kit->MakeNode("Node", "abilities");
  int activations = 0;
  Kit().WatchDeliveriesTo(abilities, [&activations](const ScriptDelivery&) { ++activations; });
  Set(m_kit->Library(18), "g_eAbilityMenuCtrl", abilities);
  Press(m_top, "Credits");
  EXPECT_TRUE(Kit().Property<bool>(movie, "settingsTestPlaying"));
  EXPECT_FALSE(Kit().Property<bool>(gfx, "enabled")) << "the effects off while the credits play";
  Frames(3);
  // The credits run on top of the top page and open no window. The press reaches the top page's
  // handler, and the effects stay off.
  Press(m_top, "ViewAbilities");
  EXPECT_EQ(1, activations) << "the page below answers while the credits run";
  EXPECT_FALSE(Kit().Property<bool>(gfx, "enabled"));
  // The end of the movie is noticed by asking, not by a message, so frames have to run before the
  // effects are on again.
  Set(movie, "settingsTestPlaying", false);
  Frames(2);
  EXPECT_TRUE(Kit().Property<bool>(gfx, "enabled")) << "on again at the end";
  EXPECT_EQ(m_top, Top());
  Press(m_top, "HowToPlay");
  EXPECT_EQ(m_howTo, Top()) << "the top page continues";
  // Leaving the top page while the credits run turns the effects on too.
  Press(m_howTo, "Back");
  Set(movie, "settingsTestPlaying", false);
  Press(m_top, "Credits");
  EXPECT_FALSE(Kit().Property<bool>(gfx, "enabled"));
  // The movie is still playing at this point. The effects can be back on only because leaving the
  // page also ended the credits.
  Press(m_top, "Settings");
  EXPECT_EQ(m_settings, Top());
  EXPECT_TRUE(Kit().Property<bool>(gfx, "enabled")) << "the credits' leave steps";
  scenedoubles::Unload(scene);
  LoadBlock::SetUseAssetBlocks(assetBlocks);
}

// The storage device entry answers player 1's device only.
TEST_F(SettingsMenuTest, StorageDeviceForPlayerOnesDeviceOnly) {
  Open(1, {"Pad A"});
  Entity* saveDevice = m_kit->MakeNode("Node", "save device");
  int shown = 0;
  // A plain node receives the message in place of the device selector, and the counter shows
  // whether it was called.
  Kit().WatchDeliveriesTo(saveDevice, [&shown](const ScriptDelivery&) { ++shown; });
  Set(m_kit->Library(17), "m_eSaveDeviceCtrl", saveDevice);
  Activate();
  Press(m_top, "Settings");
  const int32_t player1 = Integer("command_get_meta_device_for_player(integer):integer", 0);
  const int32_t player2 = Integer("command_get_meta_device_for_player(integer):integer", 1);
  // The test means something only if the two players have different devices, so it stops here if
  // they do not.
  ASSERT_NE(player1, player2);
  // The page looks at the device that was pressed last. It is set directly, since Press sends a
  // message and goes through no device.
  Set(m_input, "_iLastDevicePressed", player2);
  Press(m_settings, "Entry StorageDevice");
  EXPECT_EQ(0, shown) << "player 2's device: nothing";
  Set(m_input, "_iLastDevicePressed", player1);
  Press(m_settings, "Entry StorageDevice");
  EXPECT_EQ(1, shown) << "player 1's device: the device selector";
  EXPECT_EQ(m_settings, Top());
}

// The developer page's ambient row on a light: its brightness read and set.
TEST_F(SettingsMenuTest, DeveloperAmbientLight) {
  Open();
  Entity* gfx = m_kit->Make("FXGfxEffectCtrl", "gfx", "GFXEffect");
  Kit().Send(gfx, "initialize_local");
  Entity* light = m_kit->MakeNode("Light", "ambient");
  Set(light, "brightness", 0.75f);
  // The light is given to the controller directly, so no search by name is needed for this row.
  Set(m_ctrl, "_eAmbientNode", light);
  ASSERT_TRUE(Kit().EnterState(m_ctrl, "StateGfxNodeDebugSettingsMenu"));
  Frames(1);
  ASSERT_EQ(m_debug, Top());
  EXPECT_EQ(75, SelectedId(m_debugRows[8]));
  // The ids are hundredths here too: 0.75 reads as 75, and 120 sets 1.2, so values above 1 are
  // allowed.
  Changed(m_debugRows[8], 120);
  EXPECT_FLOAT_EQ(1.2f, Kit().Property<float>(light, "brightness"));
  // The light itself could still be reached. That its brightness stays at 1.2 shows that the
  // controller is checked before any row is handled.
  Set(m_kit->Library(22), "g_eGfxNodeCtrl", EntityRef());
  Changed(m_debugRows[8], 50);
  EXPECT_FLOAT_EQ(1.2f, Kit().Property<float>(light, "brightness")) << "without the controller changes are ignored";
}

}  // namespace menusettingsctrltest

namespace menusettingsctrltest {

// A pad line's prompt takes a press of either pad, in the order of the
// line's own list; the prompt closes on it and the line is told the button.
TEST_F(SettingsMenuTest, PadPromptTakesPadTwosPress) {
  PlugPads({0, 1});
  Open(1);
  // Player 1 has meta device 0, the first pad. The press that ends the prompt will come from the
  // other one.
  ASSERT_EQ(0, Meta(0));
  Activate();
  Press(m_top, "Entry ControlSetup");
  Press(m_devices, "Player1Configure");
  ASSERT_EQ(m_pad, Top());
  Entity* line = m_padMap[0];
  EXPECT_EQ(0, Kit().Property<int32_t>(line, "m_iWidgetMetaDevice")) << "set up for the page's meta device";
  Press(line);
  ASSERT_EQ(m_prompt, Top());
  Lines told;
  // The line gets other messages as well, so only those that set its button are kept.
  Kit().WatchDeliveriesTo(line, [&told](const ScriptDelivery& d) {
    const std::string text = ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells);
    if (text.find("set_selected_button") != std::string::npos) told.push_back(text);
  });
  // Waiting first makes sure that the prompt is not ended by the press that opened it.
  Frames(3);
  EXPECT_EQ(m_prompt, Top()) << "nothing pressed: the prompt waits";
  // The button is pressed on the second pad although the line belongs to device 0. It is held for
  // two frames and then released.
  Pad(1, XINPUT_GAMEPAD_A);
  Frames(2);
  Pad(1, 0);
  Frames(1);
  EXPECT_EQ(m_pad, Top()) << "pad 2's press ends the prompt";
  ASSERT_FALSE(told.empty());
  // Only the first entry is compared, as it is the one caused by the press.
  EXPECT_EQ("Defend: command_set_selected_button(10,true)", told[0]) << "pad button A (10), the owner told";
}

}  // namespace menusettingsctrltest
