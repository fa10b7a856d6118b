#pragma once
// GameEventCtrl (module 37): the game's one-to-many notification channel.
// Listeners register per event (GAME_EVENTS) or for every event; a broadcast
// reaches them synchronously, in registration order, as kGameEvent.
// Registrations wait for the next flush (the next broadcast, removal or
// command_flush); removals flush at once. Senders and listeners reach the
// control through GameEventLib (gameeventlib_qrx.h) at every use.
#include "game/gamemodules.h"

struct GameEventCtrl : ScriptModule<GameEventCtrl> {};

namespace gameeventctrl {

template <typename S>
using Msg = ScriptMessage<S>;

// What senders and listeners send the control.
constexpr Msg<void(int32_t, EntityRef)> kRegisterGameEventListener{
    "command_register_gameevent_listener(iGameEvent:integer,eListener:entity)"};
constexpr Msg<void(EntityRef)> kRegisterGameEventsListener{"command_register_gameevents_listener(eListener:entity)"};
constexpr Msg<void(int32_t, EntityRef)> kUnregisterGameEventListener{
    "command_unregister_gameevent_listener(iGameEvent:integer,eListener:entity)"};
constexpr Msg<void(EntityRef)> kUnregister{"command_unregister(eListener:entity)"};
constexpr Msg<void(int32_t, EntityRef, int32_t, float, EntityRef)> kBroadcastGameEvent{
    "command_broadcast_gameevent(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};
constexpr Msg<void()> kFlush{"command_flush"};
constexpr Msg<void()> kDebugBroadcast{"command_debug_broadcast"};
// What every listener receives: the five broadcast arguments unchanged.
constexpr Msg<void(int32_t, EntityRef, int32_t, float, EntityRef)> kGameEvent{
    "command_game_event(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};

// GAME_EVENTS values the trigger modules send or wait for.
const int32_t kGameEventNone = 0;
const int32_t kGameEventSceneActivated = 1;
const int32_t kGameEventCharacterSubsystemsDeleting = 207;
const int32_t kGameEventThresholdGreaterThanCounter = 500;
const int32_t kGameEventThresholdLessThanCounter = 501;
const int32_t kGameEventThresholdEqualToCounter = 502;

// The listener lists (properties 6 to 8): one list per known event, the
// event of each, parallel to it, and the listeners of every event.
extern const GameEventCtrl::Property<ScriptList<ScriptList<EntityRef>>> kEventListeners;  // 6
extern const GameEventCtrl::Property<ScriptList<int32_t>> kEventIds;                      // 7
extern const GameEventCtrl::Property<ScriptList<EntityRef>> kAllEventListeners;            // 8

}  // namespace gameeventctrl
