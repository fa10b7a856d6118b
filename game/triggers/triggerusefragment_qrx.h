#pragma once
// TriggerUseFragment (module 223): the script of a fragment node that holds
// one usable object (a lock, a lever, a valve, a grapple point). It carries
// the settings a level designer changes per placed object, which the use
// trigger inside reads: who may use it, the frozen flag, the combat flags,
// the lock's pins, the partner fragment, the sequence and the actions.
#include "game/gamemodules.h"

struct TriggerUseFragment : ScriptModule<TriggerUseFragment> {};

namespace triggerusefragment {

template <typename S>
using Msg = ScriptMessage<S>;

extern const TriggerUseFragment::Property<int32_t> kActivatorType;               // 0 m_iactivatortype
extern const TriggerUseFragment::Property<int32_t> kLockSegmentCount;            // 1 m_ilocksegmentcount
extern const TriggerUseFragment::Property<EntityRef> kActivatedAction;           // 2 m_eactivatedaction
extern const TriggerUseFragment::Property<EntityRef> kReleasedAction;            // 3 m_ereleasedaction
extern const TriggerUseFragment::Property<EntityRef> kPartnerTriggerFragment;    // 4 m_epartnertriggerfragment
extern const TriggerUseFragment::Property<EntityRef> kSequence;                  // 5 m_esequence
extern const TriggerUseFragment::Property<EntityRef> kGrappleEndPivot;           // 6 m_egrappleendpivot
extern const TriggerUseFragment::Property<EntityRef> kStartAction;               // 7 m_estartaction
extern const TriggerUseFragment::Property<bool> kIsFrozen;                       // 8 m_tisfrozen
extern const TriggerUseFragment::Property<bool> kAllowInCombat;                  // 9 m_tallowincombat
extern const TriggerUseFragment::Property<bool> kSpecialCombatHandling;          // 10 m_tspecialcombathandling
extern const TriggerUseFragment::Property<EntityRef> kTrigger;                   // 11 _eTrigger

constexpr Msg<EntityRef()> kFindTrigger{"command_find_trigger:entity"};
constexpr Msg<void()> kFireStartAction{"command_fire_start_action"};
constexpr Msg<ScriptList<int32_t>()> kReturnHeightList{"command_return_height_list:list(integer)"};

// The script name by which use triggers and conditions find their fragment.
const char* const kScriptName = "TriggerUseFragment";
// The number of lock pins a fragment describes.
const int32_t kPinCount = 10;

}  // namespace triggerusefragment
