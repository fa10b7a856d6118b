// FXLightningShowMockupBox: a billboard box shown at the storm's strength as
// its opacity, its texture sheet's bloom and self-illuminance scaled by it.
#include "game/effects/fxlightningeffects_qrx.h"

namespace fxlightningshowmockupbox {

using namespace fxlightningeffects;

// Initialisation looks up the entity's texture sheet, saves its bloom power and self-illuminance
// as bases, then hides and disables the box. Each pulse value looks the sheet up again and writes
// base times pulse to both sheet properties, while the pulse itself becomes the box's opacity. The
// bases must be stored before the first pulse, since the pulse handler overwrites the properties
// they came from.
struct FXLightningShowMockupBox : ScriptModule<FXLightningShowMockupBox, FXLightningEffectsBase> {};
using B = FXLightningShowMockupBox;

const B::Property<float> kBaseBloomPower{"_nBaseBloomPower:number", nullptr, nullptr, 0};             // 4
const B::Property<float> kBaseSelfIlluminance{"_nBaseSelfIlluminance:number", nullptr, nullptr, 0};   // 5

const ScriptNamedProperty<float> kOpacityOf{"opacity:number"};
const ScriptNamedProperty<float> kBloomPowerOf{"bloomPower:number"};
const ScriptNamedProperty<float> kSelfIlluminanceOf{"selfIlluminance:number"};
constexpr ScriptMessage<EntityRef()> kGetTextureSheet{"GetTextureSheet:entity"};

struct BoxRoot : B::Block<BoxRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Both callers test the result before using it, so without a sheet the bases stay as they were
  // and a pulse changes only the box itself.
  EntityRef Sheet() {
    EntityRef sheet;
    Ask(sheet, EntityRef(Self()), kGetTextureSheet);
    return sheet;
  }
  void OnInitializeExternal() {
    PrepareEffect(*this, kEffectBillboard);
    const EntityRef sheet = Sheet();
    if (sheet.Get()) {
      Property(kBaseBloomPower) = PropertyOf(sheet, kBloomPowerOf).Get();
      Property(kBaseSelfIlluminance) = PropertyOf(sheet, kSelfIlluminanceOf).Get();
    }
    const EntityRef self(Self());
    PropertyOf(self, kVisibleProperty) = false;
    PropertyOf(self, kEnabledProperty) = false;
  }
  void OnReceivePulseValue(float nPulseValue) {
    FollowStrength(*this, nPulseValue, true);
    const EntityRef sheet = Sheet();
    if (sheet.Get()) {
      // Scaling the saved bases keeps repeated pulses from compounding: a base of 2 gives 1 at
      // pulse 0.5 and is back at 2 at pulse 1.
      PropertyOf(sheet, kBloomPowerOf) = Property(kBaseBloomPower).Get() * nPulseValue;
      PropertyOf(sheet, kSelfIlluminanceOf) = Property(kBaseSelfIlluminance).Get() * nPulseValue;
    }
    PropertyOf(EntityRef(Self()), kOpacityOf) = nPulseValue;
  }
};

}  // namespace fxlightningshowmockupbox

Script* RegisterFXLightningShowMockupBoxScript(int moduleIndex) {
  using namespace fxlightningshowmockupbox;
  return RegisterScriptModule<FXLightningShowMockupBox>(
      ScriptModuleHeader("FXLightningShowMockupBox", moduleIndex).Base("MockupBox").Parent("FXLightningEffectsBase"),
      {
          Override(RootBlock<BoxRoot>()),
          On<&BoxRoot::OnInitializeExternal>(kInitializeExternalMessage),  // 4
          On<&BoxRoot::OnReceivePulseValue>(kReceivePulseValue),          // 5
      });
}
