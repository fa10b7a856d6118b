// SimpleCamera (module 194): a test camera on the engine's Camera node. Once
// started it sways sideways around the position it started from: five
// metres to each side along its right axis, on the sine of half the
// engine's accumulated real time. Its distance setting and the gamepad it
// finds do not change the pose.
#include <cmath>

#include "game/cameras/camerabase_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

struct SimpleCamera : ScriptModule<SimpleCamera> {};

namespace simplecamera {
namespace {

using M = SimpleCamera;

const M::Property<EntityRef> kGamepad{"eGamepad:entity", nullptr, nullptr, 3};
const M::Property<float> kDist{"ndist:number", "1.000000", "control=slider|min=0.0|max=20.0|caption=dist from center", 3};

const float kSwayAmplitude = 5.0f;
const float kSwayRate = 0.5f;

struct StateA : M::Block<StateA> {
  SCRIPT_LOCAL(Vector, basepos);
  SCRIPT_LOCAL(Vector, dir);
  SCRIPT_LOCAL(Vector, vdir);
  SCRIPT_LOCAL(Vector, vright);
  int Body() {
    SCRIPT_BEGIN;
    basepos = PropertyOf(EntityRef(Self()), kWorldPosProperty).Get();
    while (true) {
      SCRIPT_ASK(vdir, EntityRef(Self()), kConvertDirectionToWorldSpaceMessage, Vector(0.0f, 0.0f, 1.0f));
      vright = camerabase::UnitOrZero(Vector(0.0f, 1.0f, 0.0f).Cross(vdir.Get()));
      PropertyOf(EntityRef(Self()), kWorldPosProperty) =
          basepos.Get() + vright.Get() * (kSwayAmplitude * std::sin(kSwayRate * BuiltinValueOf(kRealTimeValue)));
      SCRIPT_WAIT_FRAME();
    }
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
    EntityRef gamepad;
    HANDLER_ASK(gamepad, BuiltinValueOf(kSceneValue), kFindNodeMessage, ScriptText("gamepad"));
    Property(kGamepad) = gamepad;
    HANDLER_ENTER_STATE(StateA);
  }
};

}  // namespace
}  // namespace simplecamera

Script* RegisterSimpleCameraScript(int moduleIndex) {
  using namespace simplecamera;
  return RegisterScriptModule<M>(ScriptModuleHeader("SimpleCamera", moduleIndex).Base("Camera"),
                                 {
                                     RootBlock<Root>(),                  // 0
                                     On<&Root::OnStart>(kStartMessage),  // 1
                                     StateBlock<StateA>("A"),            // 2
                                 });
}
