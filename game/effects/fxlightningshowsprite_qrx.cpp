// FXLightningShowSprite: a billboard sprite shown at the storm's strength as
// its opacity, hidden at 0.
#include "game/effects/fxlightningeffects_qrx.h"

namespace fxlightningshowsprite {

using namespace fxlightningeffects;

// Hides and disables the sprite at external initialisation, then lets each pulse value drive it:
// FollowStrength is handed the value, and the same number is written unscaled as the opacity. No
// base opacity is saved, so whatever the sprite had before the first pulse is replaced.
struct FXLightningShowSprite : ScriptModule<FXLightningShowSprite, FXLightningEffectsBase> {};

const ScriptNamedProperty<float> kOpacityOf{"opacity:number"};

struct SpriteRoot : FXLightningShowSprite::Block<SpriteRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeExternal() {
    PrepareEffect(*this, kEffectBillboard);
    const EntityRef self(Self());
    // Both flags are cleared after PrepareEffect, so the sprite leaves this handler hidden and
    // disabled whatever that call did to them.
    PropertyOf(self, kVisibleProperty) = false;
    PropertyOf(self, kEnabledProperty) = false;
  }
  void OnReceivePulseValue(float nPulseValue) {
    FollowStrength(*this, nPulseValue, true);
    PropertyOf(EntityRef(Self()), kOpacityOf) = nPulseValue;
  }
};

}  // namespace fxlightningshowsprite

Script* RegisterFXLightningShowSpriteScript(int moduleIndex) {
  using namespace fxlightningshowsprite;
  return RegisterScriptModule<FXLightningShowSprite>(
      ScriptModuleHeader("FXLightningShowSprite", moduleIndex).Base("Sprite").Parent("FXLightningEffectsBase"),
      {
          Override(RootBlock<SpriteRoot>()),
          On<&SpriteRoot::OnInitializeExternal>(kInitializeExternalMessage),  // 4
          On<&SpriteRoot::OnReceivePulseValue>(kReceivePulseValue),          // 5
      });
}
