// physicsTimepassed: from "start" on, the scene root's timeMultiplier is
// this node's m_nTimeMultiplier, written again every frame (any other
// writer is overridden while the node runs).
#include "game/characterbody/physicstimepassed_qrx.h"

namespace physicstimepassed {

// Main copies this straight to the scene root without clamping it in code. The slider hint spans
// 0.0 to 1.0, and the default of 1.0 is the neutral factor.
const PhysicsTimepassed::Property<float> kTimeMultiplier{"m_nTimeMultiplier:number", "1.0",
                                                         "control=slider|min=0.0|max=1.0", 3};  // 0

namespace {

// Entered from Root::OnStart. The loop has no exit of its own, so the writing goes on for as long
// as this state runs.
struct Main : PhysicsTimepassed::Block<Main> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      // The slider property is read afresh on each pass, so a change made while the level runs
      // reaches the scene root on the next pass.
      PropertyOf(BuiltinValueOf(kSceneValue), kTimeMultiplierProperty) = Property(kTimeMultiplier).Get();
      // Gives control back until the next frame; without it the loop would spin forever inside one
      // call.
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct Root : PhysicsTimepassed::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The Root body only waits, so nothing is written to the scene before the start message switches
  // to Main.
  void OnStart() { HANDLER_ENTER_STATE(Main); }
};

}  // namespace
}  // namespace physicstimepassed

Script* RegisterPhysicsTimepassedScript(int moduleIndex) {
  using namespace physicstimepassed;
  return RegisterScriptModule<PhysicsTimepassed>(ScriptModuleHeader("physicsTimepassed", moduleIndex).Base("Node"),
                                                 {
                                                     RootBlock<Root>(),                         // 0
                                                     On<&Root::OnStart>(kStartMessage),         // 1
                                                     StateBlock<Main>("Main", kAccessPrivate),  // 2
                                                 });
}
