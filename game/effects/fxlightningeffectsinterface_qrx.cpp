// FXLightningEffectsInterface: marks a node as a lightning effect; the
// library registers only nodes with its "_tImplementsDoEffect".
#include "game/effects/fxlightningeffects_qrx.h"

namespace fxlightningeffects {

// Supplies what lightning effects have in common at the lowest level: the properties that identify
// them and do-nothing handlers for the start and stop commands. The base module builds on it, and
// the concrete effects build on the base.
const FXLightningEffectsInterface::Property<bool> kEffectFlag{"_tEffectFlag:truth", "false", nullptr, 3};
// RegisterEffectNode asks whether a node has this property and does not read its value, so even
// false lets the node register. The library looks it up by its text name, so the two must stay the
// same.
const FXLightningEffectsInterface::Property<bool> kImplementsDoEffect{"_tImplementsDoEffect:truth", nullptr, nullptr, 0};

namespace {

constexpr ScriptMessage<void()> kDoEffect{"command_do_effect"};
constexpr ScriptMessage<void()> kStopEffect{"command_stop_effect"};

struct InterfaceRoot : FXLightningEffectsInterface::Block<InterfaceRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnDoEffect() {}
  void OnStopEffect() {}
};

}  // namespace
}  // namespace fxlightningeffects

Script* RegisterFXLightningEffectsInterfaceScript(int moduleIndex) {
  using namespace fxlightningeffects;
  return RegisterScriptModule<FXLightningEffectsInterface>(
      ScriptModuleHeader("FXLightningEffectsInterface", moduleIndex).Base("Node"),
      {
          RootBlock<InterfaceRoot>(),
          On<&InterfaceRoot::OnDoEffect>(kDoEffect),
          On<&InterfaceRoot::OnStopEffect>(kStopEffect),
      });
}
