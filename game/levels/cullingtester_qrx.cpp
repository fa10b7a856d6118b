// CullingTester (module 161): a pivot the level designer moves in the
// editor's stop mode. While it is enabled the culling controller applies
// the culling as seen from it every stopped frame; the first stopped frame
// after it is disabled shows every visibility group again.
#include "game/levels/cullingctrl_qrx.h"

struct CullingTester : ScriptModule<CullingTester> {};

namespace cullingtester {

const CullingTester::Property<bool> kWasEnabled{"m_tWasEnabled:truth", "false", nullptr, 3};

struct Root : CullingTester::Block<Root> {
  SCRIPT_LOCAL(EntityRef, ecullingctrl);
  SCRIPT_LOCAL_NAMED(EntityRef, ecullingctrl2, "ecullingctrl");

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStopModeUpdate() {
    const EntityRef self(Self());
    if (PropertyOf(self, kGlobalEnabledProperty).Get()) {
      HANDLER_CALL_FOR(ecullingctrl, cullinglib::kStopModeGetCullingCtrl);
      if (ecullingctrl.Get().Get()) HANDLER_SEND(ecullingctrl.Get(), cullingctrl::kStopModeCulling, PropertyOf(self, kWorldPosProperty).Get());
    } else if (Property(kWasEnabled).Get()) {
      HANDLER_CALL_FOR(ecullingctrl2, cullinglib::kStopModeGetCullingCtrl);
      if (ecullingctrl2.Get().Get()) HANDLER_SEND(ecullingctrl2.Get(), cullingctrl::kStopModeShowAll);
    }
    Property(kWasEnabled) = PropertyOf(self, kGlobalEnabledProperty).Get();
  }
};

}  // namespace cullingtester

Script* RegisterCullingTesterScript(int moduleIndex) {
  using namespace cullingtester;
  return RegisterScriptModule<CullingTester>(ScriptModuleHeader("CullingTester", moduleIndex).Base("PivotNode"),
                                             {
                                                 RootBlock<Root>(),                                    // 0
                                                 On<&Root::OnStopModeUpdate>(kStopModeUpdateMessage),  // 1
                                             });
}
