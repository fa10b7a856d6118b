// LightFlash: a light that is normally off. A flash switches it on (at a
// position, when one is given) at the brightness the light had at its first
// flash and fades it linearly to nothing over the flash's game time, then
// switches it off; a flash during a flash starts the fade again.
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace lightflash {

struct LightFlash : ScriptModule<LightFlash> {};
using M = LightFlash;

const M::Property<float> kInitialBrightness{"nInitialBrightness:number", "0.000000", "", 3};

constexpr ScriptMessage<void(float, Vector)> kFlash{"command_flash(nTime:number,vPos:vector)"};
const ScriptNamedProperty<float> kBrightnessProperty{"brightness:number"};

struct StateFlash : M::Block<StateFlash> {
  SCRIPT_ARG(float, nTime);
  SCRIPT_LOCAL(float, ntimer);
  int Body() {
    SCRIPT_BEGIN;
    ntimer = nTime.Get();
    while (ntimer.Get() > 0.0f) {
      PropertyOf(EntityRef(Self()), kBrightnessProperty) = ntimer.Get() / nTime.Get() * Property(kInitialBrightness).Get();
      SCRIPT_WAIT_FRAME();
      ntimer = ntimer.Get() - BuiltinValueOf(kTimePassedValue);
    }
    PropertyOf(EntityRef(Self()), kEnabledProperty) = false;
    SCRIPT_END;
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnFlash(float nTime, Vector vPos) {
    const EntityRef self(Self());
    if (Property(kInitialBrightness).Get() == 0.0f) Property(kInitialBrightness) = PropertyOf(self, kBrightnessProperty).Get();
    PropertyOf(self, kEnabledProperty) = true;
    if (!(vPos == Vector(0.0f, 0.0f, 0.0f))) PropertyOf(self, kWorldPosProperty) = vPos;
    HANDLER_ENTER_STATE(StateFlash, nTime);
  }
};

}  // namespace lightflash

Script* RegisterLightFlashScript(int moduleIndex) {
  using namespace lightflash;
  return RegisterScriptModule<LightFlash>(ScriptModuleHeader("LightFlash", moduleIndex).Base("Light"),
                                          {
                                              RootBlock<Root>(),
                                              On<&Root::OnFlash>(kFlash),
                                              StateBlock<StateFlash>("StateFlash", kAccessPrivate),
                                          });
}
