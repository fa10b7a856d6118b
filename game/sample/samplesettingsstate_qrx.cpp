// SampleSettingsState: the sample's stand-in for the settings state until
// the game's SettingsState is written: the lists the input control keeps
// its players' button tables and camera inversions in (by the names the
// settings state gives them), sized in initialize_local for the platform's
// save devices and two players, and entered in InputLib as the default
// input map state.
#include "game/gameflow/inputlib_qrx.h"
#include "game/gamemodules.h"

namespace samplesettingsstate {

struct SampleSettingsState : ScriptModule<SampleSettingsState> {};

using InputMaps = ScriptList<ScriptList<ScriptList<ScriptList<int32_t>>>>;
using CameraLists = ScriptList<ScriptList<int32_t>>;
const SampleSettingsState::Property<bool> kKeyboardOnly{"m_tkeyboardonly:truth", "false", nullptr, 3};
const SampleSettingsState::Property<InputMaps> kInputMapsList{"m_iInputMapsList:list(list(list(list(integer))))",
                                                              nullptr, nullptr, 3};
const SampleSettingsState::Property<int32_t> kSettingsModified{"m_iSettingsModified:integer", nullptr, nullptr, 3};
const SampleSettingsState::Property<CameraLists> kHorizontal{"m_iHorizontalCamListList:list(list(integer))", nullptr,
                                                             nullptr, 3};
const SampleSettingsState::Property<CameraLists> kVertical{"m_iVerticalCamListList:list(list(integer))", nullptr,
                                                           nullptr, 3};

struct Root : SampleSettingsState::Block<Root> {
  void OnInitializeLocal() {
    PropertyOf(InputLib::GetLibraryEntity(), inputlib::kDefaultInputMapState) = EntityRef(Self());
    int32_t platform = inputlib::kPlatformPC;
    HANDLER_CALL_FOR(platform, kGetPlatformIdBuiltin);
    const int32_t devices =
        inputlib::IsConsole(platform) ? 1 : PropertyOf(InputLib::GetLibraryEntity(), inputlib::kNumSaveDevices).Get();
    Property(kHorizontal).Resize(devices);
    Property(kVertical).Resize(devices);
    Property(kInputMapsList).Resize(devices);
    for (int32_t i = 0; i < devices; ++i) {
      Property(kHorizontal)[i].Resize(2);
      Property(kVertical)[i].Resize(2);
      Property(kInputMapsList)[i].Resize(2);
    }
    Property(kSettingsModified) = 0;
  }
};

}  // namespace samplesettingsstate

Script* RegisterSampleSettingsStateScript(int moduleIndex) {
  using namespace samplesettingsstate;
  return RegisterScriptModule<SampleSettingsState>(ScriptModuleHeader("SampleSettingsState", moduleIndex).Base("Node"),
                                                   {RootBlock<Root>(), On<&Root::OnInitializeLocal>(kInitializeLocalMessage)});
}
