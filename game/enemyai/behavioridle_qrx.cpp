// BehaviorIdle (module 340): the character stands still. While it has the
// focus the AI brain idles and the character moves at the idle speed of its
// AI definition in use.
#include <string>

#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/gamemodules.h"

namespace behavioridle {

using namespace behaviormovement;

// Keeps a character at rest while it has the focus. The got-focus message on Root enters
// StateActive, whose Body applies the idle settings and then waits; the debug view is answered by
// Root, as the state lists no handler for it. Brain, handler, character and perception are read
// from properties of the parent Behavior, so init has to be passed up before the focus is given.
struct BehaviorIdle : ScriptModule<BehaviorIdle, Behavior> {};

using Ctx = ScriptModuleContext<BehaviorIdle>;
EntityRef Inherited(const Ctx& c, const Behavior::Property<EntityRef>& p) { return c.PropertyOf(c.Self(), p).Get(); }

struct Root : BehaviorIdle::Block<Root> {
  SCRIPT_LOCAL(ScriptText, prefix);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The override hands the character on to the parent's init, which would otherwise not run.
  void OnInit(EntityRef eCharacterRoot) { HANDLER_SEND_PARENT(behavior::kInit, eCharacterRoot); }
  void OnGotFocus();
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation);
};

struct StateActive : behavior::ActiveState<StateActive, BehaviorIdle> {
  int Body() {
    SCRIPT_BEGIN;
    // A message taken up on the task resumes the wait: the settings are
    // applied again before the state waits on.
    while (true) {
      SCRIPT_DO(Apply());
      SCRIPT_WAIT(-1.0f);
    }
    SCRIPT_END;
  }
  // The brain idles; the character moves at the definition's idle speed.
  void Apply() {
    const EntityRef brain = Inherited(*this, behavior::kAIBrain);
    // Without a brain only the speed is set.
    if (brain.Get()) PropertyOf(brain, kBrainAgentType) = kIdleAgent;
    // Zero stands if the ask leaves the speed untouched. The definition is read through the
    // handler at each call, so the one in use at that moment counts.
    float speed = 0.0f;
    HANDLER_ASK(speed, Of(*this, Inherited(*this, behavior::kBehaviorHandler), kHandlerAIDef), aidef::kGetIdleSpeed);
    HANDLER_SEND(Inherited(*this, behavior::kCharacterRoot), characterroot::kSetMoveSpeed, speed);
  }
};

// Defined below StateActive because entering the state needs its complete type.
void Root::OnGotFocus() { HANDLER_ENTER_STATE(StateActive); }

void Root::OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
  if (!eTextBox.Get()) return;
  // Reads the whole text of the box and writes it back longer. It does not test the box itself, so
  // it has to stay behind the null test above.
  const auto append = [&](const std::string& line) {
    const std::string text = std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + line;
    PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
  };
  HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
  append(std::string(prefix.Get().CStr()) + "BehaviorIdle: \n");
  // Two more spaces set the target line under the heading.
  prefix = ScriptText((std::string(prefix.Get().CStr()) + "  ").c_str());
  EntityRef target;
  HANDLER_ASK(target, Inherited(*this, behavior::kPerception), kGetTarget);
  if (!target.Get()) {
    append(std::string(prefix.Get().CStr()) + "Target: No target set \n");
    return;
  }
  ScriptFunctionLocal<ScriptText> name;
  HANDLER_ASK(name, target, characterroot::kGetDebugName);
  append(std::string(prefix.Get().CStr()) + "Target:" + name.Get().CStr() + "\n");
}

}  // namespace behavioridle

Script* RegisterBehaviorIdleScript(int moduleIndex) {
  using namespace behavioridle;
  return RegisterScriptModule<BehaviorIdle>(
      ScriptModuleHeader("BehaviorIdle", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<Root>()),                                          // 0
          Override(On<&Root::OnInit>(behavior::kInit)),                         // 1
          Override(On<&Root::OnGotFocus>(behavior::kGotFocus)),                 // 3
          Override(On<&Root::OnFillDebugView>(behavior::kFillDebugView)),       // 15
          StateBlock<StateActive>("StateActive", kAccessPrivate),               // 24
          On<&StateActive::OnLostFocus>(behavior::kLostFocus),                  // 25
          On<&StateActive::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),  // 26
      });
}
