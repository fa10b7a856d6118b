// Inflator (module 87): a capsule that remembers its authored size at
// start, starts deflated to a tenth of it, grows back at 6 times the physics
// time on "button_inflate" (no progress in frames without a physics step)
// and shrinks to a tenth at once on "button_deflate".
#include "game/gamemodules.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace inflator {

struct Inflator : ScriptModule<Inflator> {};
using M = Inflator;

const M::Property<bool> kInflateButton{ScriptPropertyId{0x819d2002u}, nullptr,  // tInflateButton
                                        "control=button|msg=button_inflate|name=Inflate", 3};
const M::Property<bool> kDeflateButton{ScriptPropertyId{0x98cf14d5u}, nullptr,  // tDeflateButton
                                        "control=button|msg=button_deflate|name=Deflate", 3};
const M::Property<float> kBaseWidth{ScriptPropertyId{0x18d1822du}, nullptr, nullptr, 3};   // nBaseWidth
const M::Property<float> kBaseHeight{ScriptPropertyId{0xa6112cc1u}, nullptr, nullptr, 3};  // nBaseHeight

namespace {

constexpr ScriptMessage<void()> kButtonInflate{"button_inflate"};
constexpr ScriptMessage<void()> kButtonDeflate{"button_deflate"};
const ScriptNamedProperty<float> kCapsuleWidth{"width:number"};
const ScriptNamedProperty<float> kCapsuleHeight{"height:number"};
const float kDeflated = 0.1f;
// Size factor gained per second of physics time.
const float kInflateRate = 6.0f;

}  // namespace

struct Functions : M::Functions<Functions> {
  // The capsule's setters keep their lower limits and the width below the height.
  void SetFlate(float n) {
    const EntityRef self(Self());
    PropertyOf(self, kCapsuleWidth) = Property(kBaseWidth).Get() * n;
    PropertyOf(self, kCapsuleHeight) = Property(kBaseHeight).Get() * n;
  }
};
constexpr ScriptFunctionRef<&Functions::SetFlate> kSetFlate{"SetFlate(n:number)"};

struct StateInflate : M::Block<StateInflate> {
  SCRIPT_LOCAL(float, n);
  int Body() {
    SCRIPT_BEGIN;
    n = kDeflated;
    while (n.Get() <= 1.0f) {
      SCRIPT_CALL(kSetFlate, n.Get());
      SCRIPT_WAIT_FRAME();
      while (BuiltinValueOf(kPhysicsTimePassedValue) == 0.0f) SCRIPT_WAIT_FRAME();
      n = n.Get() + kInflateRate * BuiltinValueOf(kPhysicsTimePassedValue);
    }
    SCRIPT_CALL(kSetFlate, 1.0f);
    SCRIPT_END_BLOCK(StateInflate);
    SCRIPT_END;
  }
};

struct StateDeflate : M::Block<StateDeflate> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_CALL(kSetFlate, kDeflated);
    SCRIPT_END_BLOCK(StateDeflate);
    SCRIPT_END;
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {
    const EntityRef self(Self());
    Property(kBaseWidth) = PropertyOf(self, kCapsuleWidth).Get();
    Property(kBaseHeight) = PropertyOf(self, kCapsuleHeight).Get();
    HANDLER_ENTER_STATE(StateDeflate);
  }
  void OnInflate() { HANDLER_ENTER_STATE(StateInflate); }
  void OnDeflate() { HANDLER_ENTER_STATE(StateDeflate); }
};

}  // namespace inflator

Script* RegisterInflatorScript(int moduleIndex) {
  using namespace inflator;
  return RegisterScriptModule<Inflator>(ScriptModuleHeader("Inflator", moduleIndex).Base("CollisionCapsuleNode"),
                                        {
                                            RootBlock<Root>(),
                                            On<&Root::OnStart>(kStartMessage),
                                            On<&Root::OnInflate>(kButtonInflate),
                                            StateBlock<StateInflate>("StateInflate", kAccessPrivate),
                                            On<&Root::OnDeflate>(kButtonDeflate),
                                            StateBlock<StateDeflate>("StateDeflate", kAccessPrivate),
                                            Function(kSetFlate, kAccessPrivate),
                                        });
}
