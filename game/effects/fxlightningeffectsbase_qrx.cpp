// FXLightningEffectsBase: the effect type and client type every lightning
// effect registers under; an effect is made disabled.
#include "game/effects/fxlightningeffects_qrx.h"

namespace fxlightningeffects {

// Holds the two values that PrepareEffect writes before it registers an effect, and switches a
// node off as it is constructed. Until PrepareEffect has run, the type reads 0, the same value as
// kEffectLight, so it says nothing about the effect before then.
const FXLightningEffectsBase::Property<int32_t> kEventType{"m_ieventtype:integer", "0", nullptr, 3};
const FXLightningEffectsBase::Property<int32_t> kEffectClientType{"m_iEffectClientType:integer", "0", nullptr, 3};

namespace {

struct BaseRoot : FXLightningEffectsBase::Block<BaseRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Derived effects override the root block but list no construct handler of their own, so this
  // one serves them too.
  void OnScriptConstruct() { PropertyOf(EntityRef(Self()), kEnabledProperty) = false; }
};

}  // namespace
}  // namespace fxlightningeffects

Script* RegisterFXLightningEffectsBaseScript(int moduleIndex) {
  using namespace fxlightningeffects;
  return RegisterScriptModule<FXLightningEffectsBase>(
      ScriptModuleHeader("FXLightningEffectsBase", moduleIndex).Base("Node").Parent("FXLightningEffectsInterface"),
      {
          Override(RootBlock<BaseRoot>()),
          On<&BaseRoot::OnScriptConstruct>(kScriptConstructMessage),  // 3
      });
}
