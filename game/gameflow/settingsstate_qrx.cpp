// SettingsState: the user settings, their defaults and the lists sized for
// the platform's save devices; the settings save type stores them.
#include "game/gameflow/settingsstate_qrx.h"

#include "game/common/enginemessages.h"
#include "game/gameflow/inputlib_qrx.h"

namespace settingsstate {

// Keeps the user settings and makes sure that they have a usable shape. Root's initialise handler
// stores its entity in InputLib, sizes the three per-device lists, clears the modified mark and
// then sends itself kSetDefaultSettings for the plain values. After a load, kValidateLoadedData
// compares the same three lists with the device count of the running platform and, on a mismatch,
// rebuilds them and asks for the defaults again. SaveDeviceCount is used by both paths, so the
// layout that is built is also the layout that passes the check.
const SettingsState::Property<bool> kDebugPrint{"_tDebugPrint:truth", nullptr,
    "control=button|name=Print Settings|msg=commmand_debug_print|caption=-|category=Debug", 3};
const SettingsState::Property<float> kScreenBrightness{"m_nScreenBrightness:number", "0.500000", nullptr, 1};
const SettingsState::Property<float> kContrast{"m_nContrast:number", "0.500000", nullptr, 1};
const SettingsState::Property<float> kGamma{"m_nGamma:number", "0.500000", nullptr, 1};
const SettingsState::Property<float> kSaturation{"m_nSaturation:number", "0.500000", nullptr, 1};
const SettingsState::Property<int32_t> kSpeakerType{"m_iSpeakerType:integer", "1", nullptr, 1};
const SettingsState::Property<float> kMasterVolume{"m_nMasterVolume:number", "1.000000", nullptr, 1};
const SettingsState::Property<float> kSoundEffectsVolume{"m_nSoundEffectsVolume:number", "1.000000", nullptr, 1};
const SettingsState::Property<float> kVoiceoverVolume{"m_nVoiceoverVolume:number", "1.000000", nullptr, 1};
const SettingsState::Property<float> kMusicVolume{"m_nMusicVolume:number", "1.000000", nullptr, 1};
const SettingsState::Property<bool> kSubtitles{"m_tSubtitles:truth", "false", nullptr, 1};
const SettingsState::Property<bool> kKeyboardOnly{"m_tkeyboardonly:truth", "false", nullptr, 1};
const SettingsState::Property<int32_t> kMouseSensitivity{"m_iMouseSensitivity:integer", "5", nullptr, 1};
const SettingsState::Property<float> kModifiedSensitivity{"m_nModifiedSensitivity:number", "0.000000", nullptr, 1};
const SettingsState::Property<int32_t> kKeyboardCameraSensitivity{"m_iKeyboardCameraSensitivity:integer", "5", nullptr, 1};
const SettingsState::Property<float> kModifiedKeyboardCameraSensitivity{
    "m_nModifiedKeyboardCameraSensitivity:number", "0.000000", nullptr, 1};
const SettingsState::Property<ScriptText> kPlayer1ControlProductName{"m_sPlayer1ControlProductName:string", "", nullptr, 1};
const SettingsState::Property<ScriptText> kPlayer2ControlProductName{"m_sPlayer2ControlProductName:string", "", nullptr, 1};
const SettingsState::Property<SettingsInputMaps> kInputMapsList{"m_iInputMapsList:list(list(list(list(integer))))", nullptr,
                                                               nullptr, 1};
const SettingsState::Property<int32_t> kSettingsModified{"m_iSettingsModified:integer", nullptr, nullptr, 1};
const SettingsState::Property<SettingsCameraLists> kHorizontalCamListList{"m_iHorizontalCamListList:list(list(integer))",
                                                                         nullptr, nullptr, 1};
const SettingsState::Property<SettingsCameraLists> kVerticalCamListList{"m_iVerticalCamListList:list(list(integer))", nullptr,
                                                                       nullptr, 1};

namespace {

// Start state _root (one local cell i): waits without end.
struct Root : SettingsState::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // One save device on the consoles, InputLib's count elsewhere.
  int32_t SaveDeviceCount() {
    // The platform decides the outer size of the lists. Settings stored with two devices therefore
    // fail validation on a console, where one entry is expected.
    const int32_t platform = Builtin(kGetPlatformIdBuiltin);
    return inputlib::IsConsole(platform) ? 1 : PropertyOf(InputLib::GetLibraryEntity(), inputlib::kNumSaveDevices).Get();
  }
  // Every device list gets n entries of two players, the new ones empty or 0.
  void SizeDeviceLists(int32_t devices) {
    // The outer lists get their size first, because the loop below indexes them by device.
    Property(kHorizontalCamListList).Resize(devices);
    Property(kVerticalCamListList).Resize(devices);
    Property(kInputMapsList).Resize(devices);
    // The index is the block's script local, so its old value is overwritten here. One device
    // gives one pass and one entry of two players in each list.
    for (i = 0; i < devices; ++i) {
      Property(kHorizontalCamListList)[i].Resize(kPlayers);
      Property(kVerticalCamListList)[i].Resize(kPlayers);
      // Sizing stops at the player level. A new player's button table stays empty, which
      // InputMapsFit accepts as having no custom maps.
      Property(kInputMapsList)[i].Resize(kPlayers);
    }
  }
  void OnInitializeLocal() {
    PropertyOf(InputLib::GetLibraryEntity(), inputlib::kDefaultInputMapState) = Self();
    SizeDeviceLists(SaveDeviceCount());
    // The initial values count as unmodified, so the mark starts at 0.
    Property(kSettingsModified) = 0;
    HANDLER_SEND(Self(), kSetDefaultSettings);
  }
  // Resets the plain values only. Saturation, the camera lists, the input maps and the modified
  // mark keep what they hold, so a caller that wants those reset has to do it itself, as
  // OnValidateLoadedData does.
  void OnSetDefaultSettings() {
    Property(kKeyboardOnly) = false;
    // These numbers repeat the default strings of the property table, so a changed default has to
    // be changed in both places.
    Property(kScreenBrightness) = Property(kContrast) = Property(kGamma) = 0.5f;
    Property(kMasterVolume) = Property(kSoundEffectsVolume) = Property(kVoiceoverVolume) = Property(kMusicVolume) = 1.0f;
    Property(kMouseSensitivity) = Property(kKeyboardCameraSensitivity) = 5;
    Property(kSpeakerType) = 1;
    Property(kModifiedSensitivity) = Property(kModifiedKeyboardCameraSensitivity) = 0.0f;
    Property(kPlayer1ControlProductName) = Property(kPlayer2ControlProductName) = "";
    Property(kSubtitles) = false;
  }
  void OnDebugPrint() {}

  bool CameraListsFit(const SettingsCameraLists& lists, int32_t devices) {
    // The outer size is compared first, so the loop indexes no device that the list lacks.
    if (lists.Size() != devices) return false;
    for (int32_t d = 0; d < devices; ++d) {
      if (lists[d].Size() != kPlayers) return false;
    }
    return true;
  }
  // A player's table is empty (no custom maps) or 41 buttons of >= 2 bindings.
  bool InputMapsFit(const SettingsInputMaps& maps, int32_t devices) {
    if (maps.Size() != devices) return false;
    for (int32_t d = 0; d < devices; ++d) {
      if (maps[d].Size() != kPlayers) return false;
      for (int32_t p = 0; p < kPlayers; ++p) {
        const int32_t buttons = maps[d][p].Size();
        // An empty table passes and skips the loop below. A table of 40 buttons rejects the whole
        // set, even if the other player's table fits.
        if (buttons != 0 && buttons != kInputMapButtons) return false;
        for (int32_t b = 0; b < buttons; ++b) {
          // More than two bindings are accepted, but a single button with one binding makes all
          // the maps fail.
          if (maps[d][p][b].Size() < kInputMapMinBindings) return false;
        }
      }
    }
    return true;
  }
  // Loaded data of the wrong shape is dropped: the initial layout and the
  // defaults take its place.
  void OnValidateLoadedData(ScriptReply<bool> valid) {
    const int32_t devices = SaveDeviceCount();
    // The three checks look at sizes and not at the stored numbers. The first that fails ends the
    // evaluation.
    valid = CameraListsFit(Property(kHorizontalCamListList), devices) &&
            CameraListsFit(Property(kVerticalCamListList), devices) && InputMapsFit(Property(kInputMapsList), devices);
    // The reply stays false through the repair below, so the asker learns that the loaded settings
    // were not kept.
    if (valid) return;
    FormLogLine("[SettingsState] loaded settings have the wrong shape; defaults restored\n");
    // Clearing comes before sizing so that the lists are built from new entries. Resizing alone
    // goes no deeper than the players and would leave a table of, say, 5 buttons in place.
    Property(kHorizontalCamListList).Clear();
    Property(kVerticalCamListList).Clear();
    Property(kInputMapsList).Clear();
    SizeDeviceLists(devices);
    Property(kSettingsModified) = 0;
    // The default settings handler leaves saturation alone, so the loaded value has to be replaced
    // here.
    Property(kSaturation) = 0.5f;
    HANDLER_SEND(Self(), kSetDefaultSettings);
  }
};

}  // namespace
}  // namespace settingsstate

Script* RegisterSettingsStateScript(int moduleIndex) {
  using namespace settingsstate;
  return RegisterScriptModule<SettingsState>(ScriptModuleHeader("SettingsState", moduleIndex).Base("Node"),
                                             {
                                                 RootBlock<Root>(),
                                                 On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                                 On<&Root::OnSetDefaultSettings>(kSetDefaultSettings),
                                                 On<&Root::OnDebugPrint>(kDebugPrintMessage),
                                                 On<&Root::OnValidateLoadedData>(kValidateLoadedData),
                                             });
}
