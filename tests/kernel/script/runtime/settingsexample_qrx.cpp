// The worked example of the authoring guide, transcribed from the game's
// settings tables: the SettingsState script type (its property table in
// declaration order, its messages and its waiting start state), the settings
// messages of the controlling script (here SettingsControl, which keeps the
// settings state in a property) and the part of the input library they call.
#include "tests/kernel/script/runtime/settingsexample_qrx.h"

namespace settingsexample {

// --- InputLib (library): the save device and player slot of a meta device.
struct InputLib : ScriptModule<InputLib> {};
// Filled by SettingsRoot::OnInitializeLocal, which stores its own entity here; it has no default
// text.
const InputLib::Property<EntityRef> kDefaultInputMapState{"_eDefaultInputMapState:entity", nullptr, nullptr};
// Without an input control here, MetaDeviceToSaveDevice answers -1 for the gamepads, while PC
// still gets its save device.
const InputLib::Property<EntityRef> kInputCtrl{"_eInputCtrl:entity", nullptr, nullptr};
// OnInitializeLocal reads this to size the settings lists, so it bounds the save device index:
// with the default 6 the valid devices are 0 to 5.
const InputLib::Property<int32_t> kNumSaveDevices{"_iNumSaveDevices:integer", "6", nullptr};

// Both functions run with the library entity as self, so Property here reads the library's data
// even when another script makes the call. They answer -1 for a meta device they cannot map, and
// callers test for that before indexing.
struct InputLibFunctions : InputLib::Functions<InputLibFunctions> {
  // Slot 0 for GAMEPAD_0 (0) and PC (2), 1 for GAMEPAD_1 (1), else -1.
  void GetSavePlayerNumber(ScriptReply<int32_t> slot, int32_t meta) { slot = meta == 0 || meta == 2 ? 0 : meta == 1 ? 1 : -1; }
  // KEYBOARD_MOUSE (1) for PC; a gamepad: the save device of the input
  // control's first player on it (none without an input control).
  void MetaDeviceToSaveDevice(ScriptReply<int32_t> device, int32_t meta) {
    // Set before any early return, so the reply holds a valid answer on each path: 1 for PC, -1
    // for a device that turns out to have no player.
    device = meta == 2 ? 1 : -1;
    if (meta < 0 || meta == 2 || !Property(kInputCtrl)) return;
    // The two tables of the input control are parallel, both indexed by player. With players on
    // [1, 0] and save devices [4, 3], meta device 0 is found at player 1 and the answer is 3. The
    // first match ends the search, so a lower player wins if two share a device.
    const auto players = PropertyOf(Property(kInputCtrl), kPlayerMetaDevice);
    for (int32_t i = 0; i < players.Size(); ++i) {
      if (players[i] == meta) {
        device = PropertyOf(Property(kInputCtrl), kGamepadSaveDevice)[i];
        return;
      }
    }
  }
};
// Ties the script signature text to the C++ method. Callers pass this reference to
// HANDLER_CALL_FOR, and RegisterInputLibExample lists it, so text and method signature have to
// change together.
constexpr ScriptFunctionRef<&InputLibFunctions::GetSavePlayerNumber> kGetSavePlayerNumber{
    "GetSavePlayerNumber(iMetaDevice:integer):integer"};
constexpr ScriptFunctionRef<&InputLibFunctions::MetaDeviceToSaveDevice> kMetaDeviceToSaveDevice{
    "MetaDeviceToSaveDevice(iMetaDevice:integer):integer"};

// --- SettingsState: the user settings.
struct SettingsState : ScriptModule<SettingsState> {};
// The msg part carries the same spelling as kDebugPrintMessage in the header; the two texts have
// to stay identical.
const SettingsState::Property<bool> kDebugPrint{"_tDebugPrint:truth", nullptr,
    "control=button|name=Print Settings|msg=commmand_debug_print|caption=-|category=Debug"};
// From here on, the default texts of the plain settings are repeated as literals in
// OnSetDefaultSettings, saturation excepted. Changing a default means changing both places.
const SettingsState::Property<float> kScreenBrightness{"m_nScreenBrightness:number", "0.500000", nullptr};
const SettingsState::Property<float> kContrast{"m_nContrast:number", "0.500000", nullptr};
const SettingsState::Property<float> kGamma{"m_nGamma:number", "0.500000", nullptr};
// Not reset by OnSetDefaultSettings: a value stored before initialize_local is still there
// afterwards.
const SettingsState::Property<float> kSaturation{"m_nSaturation:number", "0.500000", nullptr};
const SettingsState::Property<int32_t> kSpeakerType{"m_iSpeakerType:integer", "1", nullptr};
const SettingsState::Property<float> kMasterVolume{"m_nMasterVolume:number", "1.000000", nullptr};
const SettingsState::Property<float> kSoundEffectsVolume{"m_nSoundEffectsVolume:number", "1.000000", nullptr};
const SettingsState::Property<float> kVoiceoverVolume{"m_nVoiceoverVolume:number", "1.000000", nullptr};
const SettingsState::Property<float> kMusicVolume{"m_nMusicVolume:number", "1.000000", nullptr};
const SettingsState::Property<bool> kSubtitles{"m_tSubtitles:truth", "false", nullptr};
const SettingsState::Property<bool> kKeyboardOnly{"m_tkeyboardonly:truth", "false", nullptr};
const SettingsState::Property<int32_t> kMouseSensitivity{"m_iMouseSensitivity:integer", "5", nullptr};
const SettingsState::Property<float> kModifiedSensitivity{"m_nModifiedSensitivity:number", "0.000000", nullptr};
const SettingsState::Property<int32_t> kKeyboardCameraSensitivity{"m_iKeyboardCameraSensitivity:integer", "5", nullptr};
const SettingsState::Property<float> kModifiedKeyboardCameraSensitivity{
    "m_nModifiedKeyboardCameraSensitivity:number", "0.000000", nullptr};
const SettingsState::Property<ScriptText> kPlayer1ControlProductName{"m_sPlayer1ControlProductName:string", "", nullptr};
const SettingsState::Property<ScriptText> kPlayer2ControlProductName{"m_sPlayer2ControlProductName:string", "", nullptr};
// Has no default text and starts empty. OnInitializeLocal creates the save device and player
// levels; the map level below them stays empty until something adds maps.
const SettingsState::Property<InputMaps> kInputMapsList{"m_iInputMapsList:list(list(list(list(integer))))", nullptr, nullptr};
const SettingsState::Property<int32_t> kSettingsModified{"m_iSettingsModified:integer", nullptr, nullptr};
// Indexed with the answers of the two InputLib functions, so initialize_local has to run before a
// camera value is stored or read.
const SettingsState::Property<CameraLists> kHorizontalCamListList{"m_iHorizontalCamListList:list(list(integer))", nullptr, nullptr};
const SettingsState::Property<CameraLists> kVerticalCamListList{"m_iVerticalCamListList:list(list(integer))", nullptr, nullptr};

// Start state _root (one local cell i): waits without end.
struct SettingsRoot : SettingsState::Block<SettingsRoot> {
  // Used by OnInitializeLocal as its loop counter; the body itself does not touch it.
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    // The loop above has no exit, so control does not arrive here; the macro closes what
    // SCRIPT_BEGIN opened.
    SCRIPT_END;
  }
  // Announces this entity to the library, gives the lists their shape and then restores the
  // defaults by message. The library entity must already exist, since its data is both written and
  // read here.
  void OnInitializeLocal() {
    PropertyOf(InputLib::GetLibraryEntity(), kDefaultInputMapState) = Self();
    int32_t platform = 0;
    HANDLER_CALL_FOR(platform, kGetPlatformIdBuiltin);
    // Platforms 2 and 3 get a single save device, so only index 0 is valid there; the others take
    // the library's count, 6 by default.
    const int32_t devices = platform == 2 || platform == 3 ? 1 : PropertyOf(InputLib::GetLibraryEntity(), kNumSaveDevices);
    Property(kHorizontalCamListList).Resize(devices);
    Property(kVerticalCamListList).Resize(devices);
    Property(kInputMapsList).Resize(devices);
    // The outer lists were resized first because these lines index their elements. Two entries per
    // device match the slots 0 and 1 that GetSavePlayerNumber can answer.
    for (i = 0; i < devices; ++i) {
      Property(kHorizontalCamListList)[i].Resize(2);
      Property(kVerticalCamListList)[i].Resize(2);
      Property(kInputMapsList)[i].Resize(2);
    }
    Property(kSettingsModified) = 0;
    // Goes out as a message instead of a direct call, so it counts as received by this entity. It
    // overwrites earlier values: a brightness of 0.9 set beforehand ends up as 0.5.
    HANDLER_SEND(Self(), kSetDefaultSettings);
  }
  // Resets the plain settings only. Saturation, the input maps, the camera lists and
  // kSettingsModified keep their values, so sending this message later does not lose the player's
  // mappings.
  void OnSetDefaultSettings() {
    Property(kKeyboardOnly) = false;
    Property(kScreenBrightness) = Property(kContrast) = Property(kGamma) = 0.5f;
    Property(kMasterVolume) = Property(kSoundEffectsVolume) = Property(kVoiceoverVolume) = Property(kMusicVolume) = 1.0f;
    Property(kMouseSensitivity) = Property(kKeyboardCameraSensitivity) = 5;
    Property(kSpeakerType) = 1;
    Property(kModifiedSensitivity) = Property(kModifiedKeyboardCameraSensitivity) = 0.0f;
    Property(kPlayer1ControlProductName) = Property(kPlayer2ControlProductName) = "";
    Property(kSubtitles) = false;
  }
  void OnDebugPrint() {}
};

// --- SettingsControl: the settings messages of the controlling script.
struct SettingsControl : ScriptModule<SettingsControl> {};
// Must name a settings entity before the handlers below run, as they read and write the settings
// through it and keep no copy of their own.
const SettingsControl::Property<EntityRef> kSettings{"m_eSettingsState:entity", nullptr, nullptr};
const SettingsControl::Property<EntityRef> kSoundCtrl{"m_eSoundCtrl:entity", nullptr, nullptr};
// Indexed by save type. Body gives it two entries and MarkDirty sets entry 0.
const SettingsControl::Property<ScriptList<bool>> kIsDirtyList{"_tIsDirtyList:list(truth)", nullptr, nullptr};

struct ControlRoot : SettingsControl::Block<ControlRoot> {
  int Body() {
    SCRIPT_BEGIN;
    // Comes before the first wait, so that entry 0 exists by the time a handler calls MarkDirty.
    Property(kIsDirtyList).Resize(2);
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Marks the settings save type (0) dirty unless a state change is pending.
  void MarkDirty() {
    // Writes to the control's own list, not to the settings state, so the setters store the value
    // first and then call this.
    if (!Abandoned()) Property(kIsDirtyList)[0] = true;
  }
  // Marks dirty even if the value is unchanged, unlike the volume, camera and keyboard setters,
  // which compare first. The value is stored as it comes, without a range check.
  void OnSetBrightness(float nVal) {
    PropertyOf(Property(kSettings), kScreenBrightness) = nVal;
    MarkDirty();
  }
  void OnGetBrightness(ScriptReply<float> value) { value = PropertyOf(Property(kSettings), kScreenBrightness); }
  // By property name, as the controlling script stores it.
  void OnSetContrast(float nVal) {
    ByName(Property(kSettings), kContrast) = nVal;
    MarkDirty();
  }
  void OnSetMasterVolume(float nVal) {
    // An exact comparison: sending 1.0 while the stored volume is 1.0 leaves the dirty mark alone.
    if (PropertyOf(Property(kSettings), kMasterVolume) != nVal) {
      PropertyOf(Property(kSettings), kMasterVolume) = nVal;
      MarkDirty();
    }
    // Stands outside the comparison, so the sound control hears of each request. The argument is
    // the constant 1, not nVal: after a request for 0.25 the setting holds 0.25 and the message
    // still carries 1.
    HANDLER_SEND(Property(kSoundCtrl), kSetMasterVolume, 1);
  }
  // Translates the meta device into a save device and a player slot through the library, then
  // stores the value under that pair. PC (2) becomes device 1, slot 0.
  void OnSetHorizontalCam(int32_t meta, int32_t value) {
    int32_t device = -1;
    int32_t player = -1;
    HANDLER_CALL_FOR(device, kMetaDeviceToSaveDevice, meta);
    HANDLER_CALL_FOR(player, kGetSavePlayerNumber, meta);
    // Has to come before the list access, since -1 is no valid index. A gamepad without a player
    // on it is dropped here silently.
    if (device < 0 || player < 0) return;
    // The entry refers to the list element itself, so the assignment below changes the settings
    // state and not a local copy.
    auto entry = PropertyOf(Property(kSettings), kHorizontalCamListList)[device][player];
    if (entry != value) {
      entry = value;
      MarkDirty();
    }
  }
  void OnGetHorizontalCam(ScriptReply<int32_t> value, int32_t meta) {
    int32_t device = -1;
    int32_t player = -1;
    HANDLER_CALL_FOR(device, kMetaDeviceToSaveDevice, meta);
    HANDLER_CALL_FOR(player, kGetSavePlayerNumber, meta);
    // The lists are indexed only when both lookups succeeded. An unmapped device answers 0, which
    // a caller cannot tell from a stored 0.
    value = device < 0 || player < 0 ? 0 : PropertyOf(Property(kSettings), kHorizontalCamListList)[device][player].Get();
  }
  void OnSetPlayer1ProductName(ScriptText name) {
    // The condition covers both tests: an empty name and "-1" each store the empty text, any other
    // name is stored as given.
    PropertyOf(Property(kSettings), kPlayer1ControlProductName) = name.IsEmpty() || name == "-1" ? "" : name.text;
  }
  void OnGetPlayer1ProductName(ScriptReply<ScriptText> name) {
    name = PropertyOf(Property(kSettings), kPlayer1ControlProductName);
  }
  void OnHasAnyInputMap(ScriptReply<bool> has, int32_t device, int32_t player) {
    // Takes a save device and player slot directly, not a meta device, and both must lie within
    // the sizes set by initialize_local. One map is enough for true, even if that map has no
    // entries.
    has = PropertyOf(Property(kSettings), kInputMapsList)[device][player].Size() > 0;
  }
  void OnSetKeyboardOnlyId(int32_t id) {
    // Only 0 and 1 are accepted; 2, for example, changes nothing. Going through the message leaves
    // the comparison and the dirty mark to OnSetKeyboardOnly alone.
    if (id == 0 || id == 1) HANDLER_SEND(Self(), kSetKeyboardOnly, id != 0);
  }
  void OnSetKeyboardOnly(bool value) {
    if (PropertyOf(Property(kSettings), kKeyboardOnly) != value) {
      ByName(Property(kSettings), kKeyboardOnly) = value;
      MarkDirty();
    }
  }
};

}  // namespace settingsexample

using namespace settingsexample;

// Lists functions but no root block or handlers. Library() marks the module as one whose entity
// other scripts reach through InputLib::GetLibraryEntity().
Script* RegisterInputLibExample(int moduleIndex) {
  return RegisterScriptModule<InputLib>(ScriptModuleHeader("InputLib", moduleIndex).Base("Entity").Library(),
                                        {Function(kGetSavePlayerNumber), Function(kMetaDeviceToSaveDevice)});
}

// The root block comes first and its handlers follow it. Properties are not listed, because their
// declarations above already belong to the module.
Script* RegisterSettingsStateExample(int moduleIndex) {
  return RegisterScriptModule<SettingsState>(ScriptModuleHeader("SettingsState", moduleIndex).Base("Entity"),
                                             {
                                                 RootBlock<SettingsRoot>(),
                                                 On<&SettingsRoot::OnInitializeLocal>(kInitializeLocal),
                                                 On<&SettingsRoot::OnSetDefaultSettings>(kSetDefaultSettings),
                                                 On<&SettingsRoot::OnDebugPrint>(kDebugPrintMessage),
                                             });
}

// Each entry pairs a handler with its message. A message with a result, such as kGetBrightness,
// needs a handler whose first parameter is the ScriptReply; the message's own arguments follow it.
Script* RegisterSettingsControlExample(int moduleIndex) {
  return RegisterScriptModule<SettingsControl>(ScriptModuleHeader("SettingsControl", moduleIndex).Base("Entity"),
                                               {
                                                   RootBlock<ControlRoot>(),
                                                   On<&ControlRoot::OnSetBrightness>(kSetBrightness),
                                                   On<&ControlRoot::OnGetBrightness>(kGetBrightness),
                                                   On<&ControlRoot::OnSetContrast>(kSetContrast),
                                                   On<&ControlRoot::OnSetMasterVolume>(kSetMasterVolume),
                                                   On<&ControlRoot::OnSetHorizontalCam>(kSetHorizontalCam),
                                                   On<&ControlRoot::OnGetHorizontalCam>(kGetHorizontalCam),
                                                   On<&ControlRoot::OnSetPlayer1ProductName>(kSetPlayer1ProductName),
                                                   On<&ControlRoot::OnGetPlayer1ProductName>(kGetPlayer1ProductName),
                                                   On<&ControlRoot::OnHasAnyInputMap>(kHasAnyInputMap),
                                                   On<&ControlRoot::OnSetKeyboardOnlyId>(kSetKeyboardOnlyId),
                                                   On<&ControlRoot::OnSetKeyboardOnly>(kSetKeyboardOnly),
                                               });
}
