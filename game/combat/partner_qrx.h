#pragma once
// Partner (module 352): the root behaviour of a playable hero while the
// computer controls him. It owns five children (idle, follow pivot, follow
// partner, combat, use) and keeps one of them in focus, chosen once a frame;
// over that choice it applies a forced state, a modified state (its
// PartnerDef's attack values changed while the hero is at low health or cut
// off from his partner in combat) and a walk back onto the AI mesh. It also
// makes the hero speak. BehaviorFollowPartner (module 128) is the empty
// script type of the same group.
#include "game/enemyai/behavior_qrx.h"

struct Partner : ScriptModule<Partner, Behavior> {};

namespace partner {

extern const Partner::Property<EntityRef> kPartnerCharacterRoot;   // 4
extern const Partner::Property<int32_t> kState;                    // 6
extern const Partner::Property<int32_t> kModifiedState;            // 7
extern const Partner::Property<EntityRef> kCurrentBehavior;        // 10
extern const Partner::Property<ForcedStateData> kForcedState;      // 11
extern const Partner::Property<EntityRef> kCombatPartnerBehavior;  // 15

// PARTNER_AI_STATE.
enum PartnerState : int32_t {
  kInvalid = 0,
  kIdeling = 1,
  kFollowPivot = 2,
  kFollowPartner = 3,
  kCombat = 4,
  kUse = 5,
};
// PARTNER_MODIFIED_STATE.
enum ModifiedState : int32_t {
  kModifiedNone = 0,
  kLowHealth = 1,
  kMegaKill = 2,
};

template <typename S>
using Msg = ScriptMessage<S>;
constexpr Msg<void(int32_t, int32_t, float)> kSetForcedState{
    "command_set_forced_state(iState:integer,iStopCriteria:integer,nTime:number)"};
constexpr Msg<EntityRef()> kGetForcedState{"command_get_forced_state:entity"};
constexpr Msg<void()> kGotUp{"command_got_up"};
constexpr Msg<void()> kCleanUpModifiedState{"clean_up_modified_state"};

}  // namespace partner
