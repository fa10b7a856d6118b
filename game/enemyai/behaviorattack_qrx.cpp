// BehaviorAttack (module 328): the character keeps attacking the target its
// perception reported when the behaviour got the focus: every frame it makes
// that target its opponent, turns to it and orders two fast attacks and a
// slow one. Leaving the state clears the opponent.
//
// It sets only its own references: every other object is reached through
// the character.
#include <string>

#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/gamemodules.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/task.h"

namespace behaviorattack {

using namespace behaviormovement;

struct BehaviorAttack : ScriptModule<BehaviorAttack, Behavior> {};
using M = BehaviorAttack;

const M::Property<EntityRef> kCharacterRoot{"_eCharacterRoot:entity", nullptr, nullptr, 0};  // 4
const M::Property<EntityRef> kPerception{"_ePerception:entity", nullptr, nullptr, 0};        // 5
const M::Property<float> kSpareNumber{"_nSpareNumber:number", "3.000000", nullptr, 0};       // 6

struct Functions : M::Functions<Functions> {
  // Turns eCharacterRoot on the spot towards eTarget; nothing without a target.
  void CharacterFaceTarget(EntityRef eCharacterRoot, EntityRef eTarget) {
    if (!eTarget.Get()) return;
    const Vector vdir = PositionOf(*this, eTarget) - PositionOf(*this, eCharacterRoot);
    float nheading = 0.0f;
    HANDLER_CALL_FOR(nheading, mathlib::kToHeading, vdir);
    HANDLER_SEND(eCharacterRoot, characterroot::kSetMovement, nheading, nheading, 0.0f);
  }
};
constexpr ScriptFunctionRef<&Functions::CharacterFaceTarget> kCharacterFaceTarget{
    "CharacterFaceTarget(eCharacterRoot:entity,eTarget:entity)"};
const ScriptLocalDecl kFaceTargetLocals[] = {{"vdir", "vector"}, {"nheading", "number"}};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(ScriptText, prefix);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit(EntityRef eCharacterRoot) {
    Property(kCharacterRoot) = eCharacterRoot;
    Property(kPerception) = Of(*this, Of(*this, eCharacterRoot, kRootBehaviorHandler), kHandlerPerception);
  }
  void OnGotFocus();
  void OnLostFocus() {}
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    if (!eTextBox.Get()) return;
    HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
    const std::string text =
        std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + prefix.Get().CStr() + "BehaviorGoonAttack: \n";
    PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
  }
};

struct StateActive : M::Block<StateActive> {
  SCRIPT_LOCAL(EntityRef, etarget);

  int Body() {
    SCRIPT_BEGIN;
    // The target is taken once, for the life of the state.
    SCRIPT_ASK(etarget, Property(kPerception).Get(), kGetTarget);
    SCRIPT_WAIT_FRAME();
    while (true) {
      {
        const EntityRef character = Property(kCharacterRoot);
        if (character.Get()) PropertyOf(character, characterroot::kNextAttackTarget) = etarget.Get();
      }
      SCRIPT_CALL(kCharacterFaceTarget, Property(kCharacterRoot).Get(), etarget.Get());
      SCRIPT_SEND(Property(kCharacterRoot).Get(), characterroot::kAttackFast);
      SCRIPT_SEND(Property(kCharacterRoot).Get(), characterroot::kAttackFast);
      SCRIPT_SEND(Property(kCharacterRoot).Get(), characterroot::kAttackSlow);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Leaving the state (not the task's teardown) clears the opponent.
  void OnExit() {
    if (GetTask()->IsAborting()) return;
    const EntityRef character = Property(kCharacterRoot);
    if (character.Get()) PropertyOf(character, characterroot::kNextAttackTarget) = EntityRef();
  }
  void OnLostFocus() { HANDLER_END_BLOCK(StateActive); }
};

void Root::OnGotFocus() { HANDLER_ENTER_STATE(StateActive); }

}  // namespace behaviorattack

Script* RegisterBehaviorAttackScript(int moduleIndex) {
  using namespace behaviorattack;
  return RegisterScriptModule<M>(
      ScriptModuleHeader("BehaviorAttack", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<Root>()),                                        // 0
          Override(On<&Root::OnInit>(behavior::kInit)),                       // 1
          Override(On<&Root::OnGotFocus>(behavior::kGotFocus)),               // 3
          Override(On<&Root::OnLostFocus>(behavior::kLostFocus)),             // 4
          Override(On<&Root::OnFillDebugView>(behavior::kFillDebugView)),     // 15
          StateBlock<StateActive>("StateActive", kAccessPrivate),             // 24
          On<&StateActive::OnLostFocus>(behavior::kLostFocus),                // 25
          Function(kCharacterFaceTarget, kFaceTargetLocals, kAccessPrivate),  // 26
      });
}
