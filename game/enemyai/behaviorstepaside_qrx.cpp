// BehaviorStepAside (module 353): while it has the focus the character
// watches one target character; when that one comes within 1 m, moving
// towards it on a line that passes within 0.8 m, the character moves
// sideways off that line for a second, its throttle following a half bell,
// facing the target all the while. command_is_stepping_aside answers
// whether the step-aside movement was applied this frame.
//
// HalfBell and IsPosBehind are AILib's very bodies, registered here again.
#include <cmath>
#include <string>

#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/gamemodules.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace behaviorstepaside {

using namespace behaviormovement;

struct BehaviorStepAside : ScriptModule<BehaviorStepAside, Behavior> {};
using M = BehaviorStepAside;

const M::Property<EntityRef> kCharacterRoot{"_eCharacterRoot:entity", nullptr, nullptr, 0};      // 4
const M::Property<EntityRef> kTargetCharacter{"_eTargetCharacter:entity", nullptr, nullptr, 0};  // 5
const M::Property<bool> kShowDebug{"_tShowDebug:truth", nullptr, "control=truth|caption=Show debug|category=Debug", 0};  // 6
const M::Property<bool> kIsSteppingAside{"_tIsSteppingAside:truth", nullptr, nullptr, 0};  // 7
const M::Property<EntityRef> kPerception{"_ePerception:entity", nullptr, nullptr, 0};      // 8

// A target closer than this, faster than the minimum speed, whose line
// passes closer than the corridor's half-width, is on a collision course.
const float kCollisionDistance = 1.0f;
const float kMinTargetSpeed = 0.01f;
const float kCorridorHalfWidth = 0.8f;
// One step-aside: its length, its acceleration phase and its full throttle.
const float kMoveAwayDuration = 1.0f;
const float kAccelerateDuration = 0.99f;
const float kMoveAwayThrottle = 0.3f;

constexpr ScriptMessage<bool()> kIsSteppingAsideMessage{"command_is_stepping_aside:truth"};
constexpr ScriptMessage<void(EntityRef)> kSetTarget{"command_set_target(eTargetCharacter:entity)"};
const ScriptNamedProperty<Vector> kRootVelocity{"m_vVelocity:vector"};

using Ctx = ScriptModuleContext<M>;
float FrameTime() { return BuiltinValueOf(kTimePassedValue); }

struct Functions : M::Functions<Functions> {
  void BellFactor(ScriptReply<float> out, float elapsed, float totaltime);
};
constexpr ScriptFunctionRef<&Functions::BellFactor> kBellFactor{"BellFactor(elapsed:number,totaltime:number):number"};

// Rises from 0 to 1 over the first half of totaltime and falls back over the
// second (the falling half is 1 minus the rising curve).
void Functions::BellFactor(ScriptReply<float> out, float elapsed, float totaltime) {
  const float halftime = totaltime * 0.5f;
  float value = 0.0f;
  if (halftime > elapsed) {
    HANDLER_CALL_FOR(value, ailib::kHalfBell, elapsed / halftime);
  } else {
    HANDLER_CALL_FOR(value, ailib::kHalfBell, (elapsed - halftime) / halftime);
    value = 1.0f - value;
  }
  out = value;
}

void AppendLine(const Ctx& c, const EntityRef& box, const std::string& line) {
  const std::string text = std::string(c.PropertyOf(box, kTextBoxText).Get().CStr()) + line;
  c.PropertyOf(box, kTextBoxText) = ScriptText(text.c_str());
}

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(ScriptText, prefix);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The inherited references stay null; this type keeps its own.
  void OnInit(EntityRef eCharacterRoot) {
    Property(kCharacterRoot) = eCharacterRoot;
    Property(kIsSteppingAside) = false;
    Property(kPerception) = Of(*this, Of(*this, eCharacterRoot, kRootBehaviorHandler), kHandlerPerception);
  }
  void OnGotFocus();
  void OnLostFocus() {}
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    if (!eTextBox.Get()) return;
    HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
    AppendLine(*this, eTextBox, std::string(prefix.Get().CStr()) + "BehaviorStepAside not active! \n");
  }
  void OnIsSteppingAside(ScriptReply<bool> out) { out = Property(kIsSteppingAside).Get(); }
  void OnSetTarget(EntityRef eTargetCharacter) { Property(kTargetCharacter) = eTargetCharacter; }
};

struct StateActive : behavior::ActiveState<StateActive, M> {
  SCRIPT_LOCAL(float, nmoveawayduration);
  SCRIPT_LOCAL(float, nmoveawaytimeleft);
  SCRIPT_LOCAL(float, nmoveawayheading);
  SCRIPT_LOCAL(float, nmoveawaythrottle);
  SCRIPT_LOCAL(float, nacceleratetimeleft);
  SCRIPT_LOCAL(float, naccelerateduration);
  SCRIPT_LOCAL(float, ndisttotarget);
  SCRIPT_LOCAL(Vector, vtargetvelocity);
  SCRIPT_LOCAL(Vector, vperpendicular);
  SCRIPT_LOCAL(float, param);
  SCRIPT_LOCAL(float, ncharacterwidth);
  SCRIPT_LOCAL(float, factor);
  SCRIPT_LOCAL(ScriptText, prefix);

  int Body() {
    SCRIPT_BEGIN;
    nmoveawayduration = kMoveAwayDuration;
    nmoveawaytimeleft = -1.0f;
    nmoveawayheading = 0.0f;
    nmoveawaythrottle = kMoveAwayThrottle;
    nacceleratetimeleft = -1.0f;
    naccelerateduration = kAccelerateDuration;
    Property(kIsSteppingAside) = false;
    while (true) {
      Property(kIsSteppingAside) = false;
      if (Property(kTargetCharacter).Get().Get()) {
        SCRIPT_DO(TestCollisionCourse());
        SCRIPT_DO(MoveAway());
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }

  // Outside the state the character is not stepping aside, however the
  // state was left.
  void OnExit() { Property(kIsSteppingAside) = false; }
  EntityRef Character() const { return Property(kCharacterRoot).Get(); }
  EntityRef Target() const { return Property(kTargetCharacter).Get(); }
  // Starts or renews a step-aside when the target runs into the character.
  void TestCollisionCourse() {
    const Vector own = PositionOf(*this, Character());
    const Vector there = PositionOf(*this, Target());
    ndisttotarget = DistanceOf(there, own);
    if (!(ndisttotarget.Get() < kCollisionDistance)) return;
    const Vector velocity = Of(*this, Target(), kRootVelocity);
    vtargetvelocity = Vector(velocity.x, 0.0f, velocity.z);
    if (!(LengthOf(vtargetvelocity.Get()) > kMinTargetSpeed)) return;
    const Vector toMe = own - there;
    const Vector v = vtargetvelocity.Get();
    if (!(toMe.x * v.x + toMe.y * v.y + toMe.z * v.z > 0.0f)) return;
    vtargetvelocity = v * (1.0f / LengthOf(v));
    const Vector dir = vtargetvelocity.Get();
    vperpendicular = Vector(dir.z, 0.0f, -dir.x);
    param = 0.0f;
    if (LengthOf(vperpendicular.Get()) > 0.0f) {
      HANDLER_CALL_FOR(param, mathlib::kParameterPointOnLine, own, vperpendicular.Get(), there);
    }
    ncharacterwidth = kCorridorHalfWidth;
    if (!(std::fabs(param.Get()) < ncharacterwidth.Get())) return;
    if (nmoveawaytimeleft.Get() < 0.0f) nacceleratetimeleft = naccelerateduration.Get();
    nmoveawaytimeleft = nmoveawayduration.Get();
    // Away to the side of the target's line the character already is on; on
    // the line itself, to the minus side.
    const Vector side = vperpendicular.Get();
    HANDLER_CALL_FOR(nmoveawayheading, mathlib::kToHeading, param.Get() < 0.0f ? side : side * -1.0f);
  }
  void MoveAway() {
    if (!(nmoveawaytimeleft.Get() > 0.0f)) return;
    Property(kIsSteppingAside) = true;
    factor = 1.0f;
    if (nacceleratetimeleft.Get() > 0.0f) {
      HANDLER_CALL_FOR(factor, ailib::kHalfBell, naccelerateduration.Get() - nacceleratetimeleft.Get());
      nacceleratetimeleft = nacceleratetimeleft.Get() - FrameTime();
    }
    if (nmoveawaytimeleft.Get() < naccelerateduration.Get()) {
      HANDLER_CALL_FOR(factor, ailib::kHalfBell, nmoveawaytimeleft.Get());
    }
    float face = 0.0f;
    HANDLER_CALL_FOR(face, mathlib::kToHeading, PositionOf(*this, Target()) - PositionOf(*this, Character()));
    HANDLER_SEND(Character(), characterroot::kSetMovement, nmoveawayheading.Get(), face,
                 factor.Get() * nmoveawaythrottle.Get());
    nmoveawaytimeleft = nmoveawaytimeleft.Get() - FrameTime();
  }
  void OnFillDebugView(EntityRef eTextBox, int32_t iIndentation) {
    if (!eTextBox.Get()) return;
    HANDLER_CALL_FOR(prefix, ailib::kGetIndentation, iIndentation);
    AppendLine(*this, eTextBox, std::string(prefix.Get().CStr()) + "BehaviorStepAside: \n");
    prefix = ScriptText((std::string(prefix.Get().CStr()) + "  ").c_str());
    if (!Target().Get()) return;
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_ASK(name, Target(), characterroot::kGetDebugName);
    AppendLine(*this, eTextBox, std::string(prefix.Get().CStr()) + "StepAsideFrom: " + name.Get().CStr() + "\n");
  }
};

void Root::OnGotFocus() { HANDLER_ENTER_STATE(StateActive); }

// AILib's bodies under this type (the member's module is this one).
ScriptMemberEntry Shared(ScriptMemberEntry entry) {
  entry.module = M::Anchor();
  entry.access = kAccessPrivate;
  return entry;
}
const ScriptLocalDecl kHalfBellLocals[] = {{"t2", "number"}};
const ScriptLocalDecl kBellFactorLocals[] = {{"value", "number"}, {"halftime", "number"}};
const ScriptLocalDecl kIsPosBehindLocals[] = {{"characterdir", "vector"}, {"targetdir", "vector"}, {"dot", "number"}};

}  // namespace behaviorstepaside

Script* RegisterBehaviorStepAsideScript(int moduleIndex) {
  using namespace behaviorstepaside;
  using R = Root;
  using S = StateActive;
  return RegisterScriptModule<M>(
      ScriptModuleHeader("BehaviorStepAside", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<R>()),                                      // 0
          Override(On<&R::OnInit>(behavior::kInit)),                     // 1
          Override(On<&R::OnGotFocus>(behavior::kGotFocus)),             // 3
          Override(On<&R::OnLostFocus>(behavior::kLostFocus)),           // 4
          Override(On<&R::OnFillDebugView>(behavior::kFillDebugView)),   // 15
          StateBlock<S>("StateActive", kAccessPrivate),                  // 24
          On<&S::OnLostFocus>(behavior::kLostFocus),                     // 25
          On<&S::OnFillDebugView>(behavior::kFillDebugView),             // 26
          On<&R::OnIsSteppingAside>(kIsSteppingAsideMessage),            // 27
          On<&R::OnSetTarget>(kSetTarget),                               // 28
          Shared(Function(ailib::kHalfBell, kHalfBellLocals)),           // 29
          Function(kBellFactor, kBellFactorLocals, kAccessPrivate),      // 30
          Shared(Function(ailib::kIsPosBehind, kIsPosBehindLocals)),     // 31
      });
}
