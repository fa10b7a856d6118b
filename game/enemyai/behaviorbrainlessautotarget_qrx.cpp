// BehaviorBrainlessAutotarget (module 354): the character turns on the spot
// towards its perceived target every frame, without the AI brain, and makes
// its behaviour handler's current behaviour update every frame (so an enemy
// that was just attacked decides its state again each frame).
//
// It sets only its own references: every other object is reached through
// the character.
#include <string>

#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/gamemodules.h"
#include "game/libraries/mathlib_qrx.h"

namespace behaviorbrainlessautotarget {

using namespace behaviormovement;

// The root block idles until command_got_focus enters StateActive, which then loops once per frame
// until command_lost_focus ends it and control falls back to the root. Both blocks and the private
// face-target function share the character and perception references, so command_init has to store
// these before focus arrives. The debug view is served by the root and asks perception for the
// target itself.
struct BehaviorBrainlessAutotarget : ScriptModule<BehaviorBrainlessAutotarget, Behavior> {};
using M = BehaviorBrainlessAutotarget;

// These hide the parent's constants of the same name: kCharacterRoot here is cell 4, not the
// parent's cell 0, and OnInit fills only cells 4 and 6.
const M::Property<EntityRef> kCharacterRoot{"_eCharacterRoot:entity", nullptr, nullptr, 0};  // 4
const M::Property<EntityRef> kSpareEntity{"_eSpareEntity:entity", nullptr, nullptr, 0};      // 5
const M::Property<EntityRef> kPerception{"_ePerception:entity", nullptr, nullptr, 0};        // 6

struct Functions : M::Functions<Functions> {
  // Turns the character on the spot towards the perceived target; nothing
  // without a target.
  void CharacterFaceTarget() {
    const EntityRef character = Property(kCharacterRoot);
    EntityRef etarget;
    // Asked anew on each call, so a change of target is followed on the next frame.
    HANDLER_ASK(etarget, Property(kPerception).Get(), kGetTarget);
    if (!etarget.Get()) return;
    // Target minus character points towards the target: from (2,0,0) to (5,0,0) gives (3,0,0).
    const Vector vdir = PositionOf(*this, etarget) - PositionOf(*this, character);
    float nheading = 0.0f;
    HANDLER_CALL_FOR(nheading, mathlib::kToHeading, vdir);
    // The zero is the speed, which keeps the character on the spot while it turns.
    HANDLER_SEND(character, characterroot::kSetMovement, nheading, nheading, 0.0f);
  }
};
constexpr ScriptFunctionRef<&Functions::CharacterFaceTarget> kCharacterFaceTarget{"CharacterFaceTarget()"};
const ScriptLocalDecl kFaceTargetLocals[] = {{"etarget", "entity"}, {"vdir", "vector"}, {"nheading", "number"}};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(ScriptText, prefix);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot) {
    Property(kCharacterRoot) = eCharacterRoot;
    // Read once here, so a perception the handler gets later goes unnoticed until the next
    // command_init.
    Property(kPerception) = Of(*this, Of(*this, eCharacterRoot, kRootBehaviorHandler), kHandlerPerception);
  }
  // Defined after StateActive, because its body names that type.
  void OnGotFocus();
  void OnLostFocus() {}
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation);
};

struct StateActive : behavior::ActiveState<StateActive, M> {
  SCRIPT_LOCAL(EntityRef, ebev);

  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      SCRIPT_CALL(kCharacterFaceTarget);
      // The local outlives the frame; clearing it keeps last frame's behaviour from being updated
      // if the ask brings no answer.
      ebev = EntityRef();
      SCRIPT_ASK(ebev, Of(*this, Property(kCharacterRoot).Get(), kRootBehaviorHandler), behaviorhandler::kGetBehavior);
      if (ebev.Get().Get()) SCRIPT_SEND(ebev.Get(), behavior::kForceUpdate);
      // Ends the pass; without it the loop would never yield.
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

void Root::OnGotFocus() { HANDLER_ENTER_STATE(StateActive); }

void Root::OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
  if (!eTextBox.Get()) return;
  // Reads the whole text and writes it back longer, so lines already in the box stay.
  const auto append = [&](const std::string& line) {
    const std::string text = std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + line;
    PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
  };
  HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
  append(std::string(prefix.Get().CStr()) + "BehaviorBrainlessAutotarget: \n");
  // Two more spaces put the target line one level below the heading: a prefix of four becomes six.
  prefix = ScriptText((std::string(prefix.Get().CStr()) + "  ").c_str());
  EntityRef target;
  HANDLER_ASK(target, Property(kPerception).Get(), kGetTarget);
  // Returns before the name is asked, so that request needs a target.
  if (!target.Get()) {
    append(std::string(prefix.Get().CStr()) + "Target: No target set \n");
    return;
  }
  ScriptFunctionLocal<ScriptText> name;
  HANDLER_ASK(name, target, characterroot::kGetDebugName);
  append(std::string(prefix.Get().CStr()) + "Target:" + name.Get().CStr() + "\n");
}

}  // namespace behaviorbrainlessautotarget

Script* RegisterBehaviorBrainlessAutotargetScript(int moduleIndex) {
  using namespace behaviorbrainlessautotarget;
  // List order sets the indices of the own members: the state is 24, its two handlers follow it,
  // and the function comes last at 27. Overrides take the parent's slots instead.
  return RegisterScriptModule<M>(
      ScriptModuleHeader("BehaviorBrainlessAutotarget", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<Root>()),                                          // 0
          Override(On<&Root::OnInit>(behavior::kInit)),                         // 1
          Override(On<&Root::OnGotFocus>(behavior::kGotFocus)),                 // 3
          Override(On<&Root::OnLostFocus>(behavior::kLostFocus)),               // 4
          Override(On<&Root::OnFillDebugView>(behavior::kFillDebugView)),       // 15
          StateBlock<StateActive>("StateActive", kAccessPrivate),               // 24
          On<&StateActive::OnLostFocus>(behavior::kLostFocus),                  // 25
          On<&StateActive::OnIsBehaviorRunning>(behavior::kIsBehaviorRunning),  // 26
          Function(kCharacterFaceTarget, kFaceTargetLocals, kAccessPrivate),    // 27
      });
}
