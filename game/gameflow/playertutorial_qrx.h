#pragma once
// PlayerTutorialFragment (module 288) and PlayerTutorialTrigger (module 291):
// a fragment a level designer places where a hero should learn something,
// with its trigger volume as first child. The fragment's properties and the
// messages each handles, for the other one and for the scripts that trigger
// them.
#include "game/gamemodules.h"
#include "game/gameflow/gamestatectrl_qrx.h"

struct PlayerTutorialFragment : ScriptModule<PlayerTutorialFragment> {};
struct PlayerTutorialTrigger : ScriptModule<PlayerTutorialTrigger> {};

namespace playertutorial {

template <typename S>
using Msg = ScriptMessage<S>;

// The fragment's properties read by its trigger (0-2).
extern const PlayerTutorialFragment::Property<bool> kAbilityUnlock;  // 0 unlocks an ability instead of a text
extern const PlayerTutorialFragment::Property<int32_t> kTextIndex;   // 1 row of the hero's tutorial text slot
extern const PlayerTutorialFragment::Property<int32_t> kAbility;     // 2 ABILITIES_KRV or ABILITIES_BRN value

// The fragment.
constexpr Msg<int32_t()> kGetTextslotId{"command_get_textslot_id:integer"};
constexpr Msg<int32_t()> kGetPlayable{"command_get_playable:integer"};
constexpr Msg<void()> kTrig{"command_trig"};
constexpr Msg<void()> kShowFromEditor{"command_show"};
constexpr Msg<void()> kHideFromEditor{"command_hide"};

// The trigger.
constexpr Msg<int32_t()> kGetActivatorType{"command_get_activator_type:integer"};
constexpr Msg<void(EntityRef)> kShow{"command_show(eCharacterRoot:entity)"};
constexpr Msg<void(EntityRef)> kHide{"command_hide(eCharacterRoot:entity)"};
constexpr Msg<void(PhysicsContactInfo)> kCollisionContactAdded{"CollisionContactAdded(contactInfo:physicscontactinfo)"};
constexpr Msg<void(PhysicsContactInfo)> kCollisionContactRemoved{
    "CollisionContactRemoved(contactInfo:physicscontactinfo)"};
constexpr Msg<bool()> kDebugShowIfPossible{"debug_show_if_possible:truth"};
constexpr Msg<void()> kDebugHide{"debug_hide"};

// The row of an ability fragment's text is its ability plus this.
const int32_t kAbilityTextSlotOffset = 50;
// PLAYABLE_CHARACTER___BOTH: either hero may use the trigger.
const int32_t kActivatorBoth = 2;

// What the tutorial asks and tells the game-state control.
using gamestatectrl::kIsAbilityUnlocked;
using gamestatectrl::kIsTutorialSeen;
using gamestatectrl::kTutorialSeen;
using gamestatectrl::kUnlockAbility;

}  // namespace playertutorial
