// BehaviorChase (module 348): the character runs after its perceived target
// with the AI brain following the target's own brain. The speed moves
// between 1.0 and 0.4 (inside the slow-down distance) by at most 1.0 per
// second; without a velocity from the brain the character stands.
//
// It sets only its own references: every other object, the AI brain
// included, is reached through the character each time it is used.
#include <cstdio>
#include <string>

#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/enemyai/behaviormovement.h"
#include "game/gamemodules.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace behaviorchase {

using namespace behaviormovement;

struct BehaviorChase : ScriptModule<BehaviorChase, Behavior> {};
using M = BehaviorChase;

const M::Property<EntityRef> kCharacterRoot{"_eCharacterRoot:entity", nullptr, nullptr, 0};  // 4
const M::Property<EntityRef> kPerception{"_ePerception:entity", nullptr, nullptr, 0};        // 5
const M::Property<float> kSlowDownDist{"_nSlowDownDist:number", nullptr, nullptr, 0};        // 6

const float kRunSpeed = 1.0f;
const float kSlowSpeed = 0.4f;
const float kSpeedChangePerSecond = 1.0f;
const float kFollowDist = 1.0f;
// The slow-down distance of a definition that has no chase distance.
const float kDefaultSlowDownDist = 3.0f;
const float kStoppedSpeed = 0.001f;
const ScriptNamedProperty<float> kDefChaseDist{"m_nchasedist:number"};

using Ctx = ScriptModuleContext<M>;
EntityRef Character(const Ctx& c) { return c.Property(kCharacterRoot).Get(); }
EntityRef Brain(const Ctx& c) { return Of(c, Character(c), kRootAIBrain); }

struct Functions : M::Functions<Functions> {
  // The brain idles without a follow target; the character stops.
  void Stop() {
    const EntityRef brain = Brain(*this);
    if (brain.Get()) {
      PropertyOf(brain, kBrainAgentType) = kIdleAgent;
      PropertyOf(brain, kBrainFollowTarget) = EntityRef();
    }
    HANDLER_SEND(Character(*this), characterroot::kSetMoveSpeed, 0.0f);
  }
};
constexpr ScriptFunctionRef<&Functions::Stop> kStop{"Stop()"};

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
    std::string text = std::string(PropertyOf(eTextBox, kTextBoxText).Get().CStr()) + prefix.Get().CStr() + "BehaviorChase: \n";
    prefix = ScriptText((std::string(prefix.Get().CStr()) + "  ").c_str());
    char dist[64];
    std::snprintf(dist, sizeof(dist), "%f", static_cast<double>(Property(kSlowDownDist).Get()));
    text += std::string(prefix.Get().CStr()) + "ChaseDist: " + dist;
    PropertyOf(eTextBox, kTextBoxText) = ScriptText(text.c_str());
  }
};

struct StateActive : M::Block<StateActive> {
  SCRIPT_LOCAL(EntityRef, etarget);
  SCRIPT_LOCAL(float, _ncurrentspeed);
  SCRIPT_LOCAL(float, _nallowedspeedchangepersecond);
  SCRIPT_LOCAL(float, nwantedspeed);
  SCRIPT_LOCAL(float, nheading);                      // of the AI velocity
  SCRIPT_LOCAL_NAMED(float, nheadingtarget, "nheading");  // to the target

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_ASK(etarget, Property(kPerception).Get(), kGetTarget);
    SCRIPT_DO(StartFollowing());
    _ncurrentspeed = kRunSpeed;
    _nallowedspeedchangepersecond = kSpeedChangePerSecond;
    SCRIPT_DO(ReadSlowDownDist());
    {
      const EntityRef character = Character(*this);
      if (character.Get()) PropertyOf(character, kRootTargetLockEntity) = EntityRef();
    }
    SCRIPT_WAIT_FRAME();
    while (true) {
      etarget = EntityRef();
      SCRIPT_ASK(etarget, Property(kPerception).Get(), kGetTarget);
      if (!etarget.Get().Get()) {
        SCRIPT_CALL(kStop);
      } else {
        nwantedspeed = kRunSpeed;
        if (Property(kSlowDownDist).Get() > DistanceBetween(*this, Character(*this), etarget.Get())) {
          nwantedspeed = kSlowSpeed;
        }
        SCRIPT_CALL_FOR(_ncurrentspeed, mathlib::kLinearDampNumber, _ncurrentspeed.Get(), nwantedspeed.Get(),
                        _nallowedspeedchangepersecond.Get() * BuiltinValueOf(kTimePassedValue));
        if (_ncurrentspeed.Get() > kStoppedSpeed) {
          SCRIPT_DO(MoveAlongVelocity());
        } else {
          SCRIPT_DO(StandFacingTarget());
        }
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // The brain follows the target's own brain. Without a target there is no
  // brain to follow: the follow target is null, and the chase then stops
  // and waits for one.
  void StartFollowing() {
    const EntityRef brain = Brain(*this);
    if (!brain.Get()) return;
    PropertyOf(brain, kBrainAgentType) = kFollowAgent;
    PropertyOf(brain, kBrainFollowTarget) = Of(*this, etarget.Get(), kRootAIBrain);
    PropertyOf(brain, kBrainFollowDist) = kFollowDist;
  }
  // The chase distance of a definition that has one, else the default.
  void ReadSlowDownDist() {
    EntityRef def;
    HANDLER_CALL_FOR(def, ailib::kGetDef, Character(*this));
    bool has = false;
    if (def.Get()) HANDLER_ASK(has, def, kHasPropertyMessage, "m_nchasedist");
    Property(kSlowDownDist) = has ? PropertyOf(def, kDefChaseDist).Get() : kDefaultSlowDownDist;
  }
  void MoveAlongVelocity() {
    const Vector v = Of(*this, Brain(*this), kBrainVelocity);
    if (LengthOf(v) > 0.0f) {
      HANDLER_CALL_FOR(nheading, mathlib::kToHeading, v);
      HANDLER_SEND(Character(*this), characterroot::kSetMovement, nheading.Get(), nheading.Get(), _ncurrentspeed.Get());
    } else {
      HANDLER_SEND(Character(*this), characterroot::kSetMoveSpeed, 0.0f);
    }
  }
  void StandFacingTarget() {
    const Vector vdir = PositionOf(*this, etarget.Get()) - PositionOf(*this, Character(*this));
    HANDLER_CALL_FOR(nheadingtarget, mathlib::kToHeading, vdir);
    HANDLER_SEND(Character(*this), characterroot::kSetMovement, nheadingtarget.Get(), nheadingtarget.Get(), 0.0f);
    HANDLER_SEND(Character(*this), characterroot::kSetMoveSpeed, 0.0f);
  }
  void OnLostFocus() {
    HANDLER_CALL(kStop);
    HANDLER_END_BLOCK(StateActive);
  }
};

void Root::OnGotFocus() { HANDLER_ENTER_STATE(StateActive); }

}  // namespace behaviorchase

Script* RegisterBehaviorChaseScript(int moduleIndex) {
  using namespace behaviorchase;
  return RegisterScriptModule<M>(
      ScriptModuleHeader("BehaviorChase", moduleIndex).Base("Node").Parent("Behavior").SecondFlag(),
      {
          Override(RootBlock<Root>()),                                     // 0
          Override(On<&Root::OnInit>(behavior::kInit)),                    // 1
          Override(On<&Root::OnGotFocus>(behavior::kGotFocus)),            // 3
          Override(On<&Root::OnLostFocus>(behavior::kLostFocus)),          // 4
          Override(On<&Root::OnFillDebugView>(behavior::kFillDebugView)),  // 15
          StateBlock<StateActive>("StateActive", kAccessPrivate),          // 24
          On<&StateActive::OnLostFocus>(behavior::kLostFocus),             // 25
          Function(kStop, kAccessPrivate),                                 // 26
      });
}
