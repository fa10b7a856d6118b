// visionblocker (module 141): a node the level places where AI sight is
// blocked. At start it takes its enabled state from _tStartEnabled and is
// hidden; in the editor it is named "WayfindVisionBlocker".
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"
#include "game/libraries/stringlib_qrx.h"

namespace visionblocker {

struct VisionBlocker : ScriptModule<VisionBlocker> {};

const VisionBlocker::Property<bool> kStartEnabled{"_tStartEnabled:truth", "true", "control=truth|caption=Start Enabled", 0};

const char* const kAutoName = "WayfindVisionBlocker";

struct Root : VisionBlocker::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Me() const { return EntityRef(Self()); }

  void OnInitializeLocal() {
    PropertyOf(Me(), kEnabledProperty) = Property(kStartEnabled).Get();
    PropertyOf(Me(), kVisibleProperty) = false;
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    PropertyOf(Me(), kAutoNameProperty) = ScriptText(kAutoName);
    HANDLER_CALL(stringlib::kAutoNameHack, Me());
  }
};

}  // namespace visionblocker

Script* RegisterVisionBlockerScript(int moduleIndex) {
  using namespace visionblocker;
  using R = Root;
  return RegisterScriptModule<VisionBlocker>(ScriptModuleHeader("visionblocker", moduleIndex).Base("Node"),
                                             {
                                                 RootBlock<R>(),                                                      // 0
                                                 On<&R::OnInitializeLocal>(kInitializeLocalMessage),                  // 1
                                                 On<&R::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 2
                                             });
}
