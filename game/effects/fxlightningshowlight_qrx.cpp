// FXLightningShowLight: a light whose brightness follows the storm's
// strength from the brightness it had at initialisation; on above 0.
#include "game/effects/fxlightningeffects_qrx.h"

namespace fxlightningshowlight {

using namespace fxlightningeffects;

// At external initialisation the entity's own brightness is saved as the base and the light is
// switched off; after that each pulse value writes base times pulse back to the brightness. The
// save has to come first, because the pulse handler overwrites the very property the base is read
// from.
struct FXLightningShowLight : ScriptModule<FXLightningShowLight, FXLightningEffectsBase> {};

const FXLightningShowLight::Property<float> kBaseBrightness{"_nBaseBrightness:number", nullptr, nullptr, 0};  // 4

const ScriptNamedProperty<float> kBrightnessOf{"brightness:number"};

struct LightRoot : FXLightningShowLight::Block<LightRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeExternal() {
    PrepareEffect(*this, kEffectLight);
    const EntityRef self(Self());
    Property(kBaseBrightness) = PropertyOf(self, kBrightnessOf).Get();
    PropertyOf(self, kEnabledProperty) = false;
  }
  void OnReceivePulseValue(float nPulseValue) {
    FollowStrength(*this, nPulseValue, false);
    // The product starts from the stored base and not from the current brightness, so pulses do
    // not compound: with a base of 8, pulses of 0.5 and then 0.25 give 4 and 2, not 4 and 1.
    PropertyOf(EntityRef(Self()), kBrightnessOf) = Property(kBaseBrightness).Get() * nPulseValue;
  }
};

}  // namespace fxlightningshowlight

Script* RegisterFXLightningShowLightScript(int moduleIndex) {
  using namespace fxlightningshowlight;
  return RegisterScriptModule<FXLightningShowLight>(
      ScriptModuleHeader("FXLightningShowLight", moduleIndex).Base("Light").Parent("FXLightningEffectsBase"),
      {
          Override(RootBlock<LightRoot>()),
          On<&LightRoot::OnInitializeExternal>(kInitializeExternalMessage),  // 4
          On<&LightRoot::OnReceivePulseValue>(kReceivePulseValue),          // 5
      });
}
