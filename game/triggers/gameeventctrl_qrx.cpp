// GameEventCtrl: the game-event control. It keeps, per event, the list of
// its listeners in the order they were flushed, and one list of listeners of
// every event; a broadcast flushes, then messages the event's list and then
// the every-event list, the lengths read again before every step.
//
// Registrations queue until the next flush; a removal queues and flushes at
// once. A flush removes before it registers: everywhere, per event, then the
// registrations per event and for every event.
//
// While a broadcast is being delivered, listeners may remove themselves or
// others and broadcast in turn. Each broadcast keeps its own delivery state:
// properties 9 to 12 describe the innermost one and are handed back to the
// one it runs inside when it ends. While any broadcast is under way no
// listener and no event entry leaves the lists: a removed listener's place
// is set to none (no delivery under way messages it, and the positions
// every delivery counts stay right), its position noted in the skip lists
// when the innermost broadcast delivers that list; the outermost broadcast
// erases those places when it ends, and its own event's entry when that list
// is empty. A "command_unregister(entity)" also takes back the listener's
// queued registrations, so a listener that went away is not entered again;
// a removal per event takes back only the queued registration for that
// event.
#include "game/triggers/gameeventctrl_qrx.h"

#include "game/triggers/gameeventlib_qrx.h"

namespace gameeventctrl {

using M = GameEventCtrl;

const M::Property<ScriptList<EntityRef>> kPendingAddListeners{"lPendingAddListeners:list(entity)", nullptr, nullptr, 3};
const M::Property<ScriptList<int32_t>> kPendingAddEvents{"lPendingAddEvents:list(integer)", nullptr, nullptr, 3};
const M::Property<ScriptList<EntityRef>> kPendingAddAllListeners{"lPendingAddAllListeners:list(entity)", nullptr, nullptr, 3};
const M::Property<ScriptList<EntityRef>> kPendingRemoveListeners{"lPendingRemoveListeners:list(entity)", nullptr, nullptr, 3};
const M::Property<ScriptList<int32_t>> kPendingRemoveEvents{"lPendingRemoveEvents:list(integer)", nullptr, nullptr, 3};
const M::Property<ScriptList<EntityRef>> kPendingRemoveEverywhere{"lPendingRemoveEverywhere:list(entity)", nullptr, nullptr, 3};
const M::Property<ScriptList<ScriptList<EntityRef>>> kEventListeners{"lEventListeners:list(list(entity))", nullptr, nullptr, 3};
const M::Property<ScriptList<int32_t>> kEventIds{"lEventIds:list(integer)", nullptr, nullptr, 3};
const M::Property<ScriptList<EntityRef>> kAllEventListeners{"lAllEventListeners:list(entity)", nullptr, nullptr, 3};
const M::Property<bool> kBroadcasting{"tBroadcasting:truth", nullptr, nullptr, 3};
const M::Property<ScriptList<int32_t>> kSkipEventListeners{"lSkipEventListeners:list(integer)", nullptr, nullptr, 3};
const M::Property<int32_t> kBroadcastIndex{"iBroadcastIndex:integer", nullptr, nullptr, 3};
const M::Property<ScriptList<int32_t>> kSkipAllListeners{"lSkipAllListeners:list(integer)", nullptr, nullptr, 3};
const M::Property<int32_t> kDebugEvent{"iDebugEvent:integer", nullptr, "control=autodropdown|items=GAME_EVENTS", 3};
const M::Property<bool> kDebugButton{
    "tDebugButton:truth", nullptr, "control=button|msg=command_debug_broadcast|caption=Debug broadcast event", 3};

// The control is no listener; its own handler names the event iEventFlag.
constexpr Msg<void(int32_t, EntityRef, int32_t, float, EntityRef)> kOwnGameEvent{
    "command_game_event(iEventFlag:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};

// The first position k of a queue pair holding (listener, event), -1 when none.
template <typename Ctx>
int32_t QueuedAt(const Ctx& c, const M::Property<ScriptList<EntityRef>>& listeners,
                 const M::Property<ScriptList<int32_t>>& events, const EntityRef& listener, int32_t event) {
  for (int32_t k = 0; k < c.Property(listeners).Size(); ++k) {
    if (c.Property(listeners)[k].GetEntity() == listener.Get() && c.Property(events)[k].Get() == event) return k;
  }
  return -1;
}

// Erases every place set to none in the lists of listeners (removed during
// a broadcast, or listeners that are gone), last to first.
template <typename Ctx>
void EraseEmptyPlaces(const Ctx& c) {
  for (int32_t w = c.Property(kAllEventListeners).Find(EntityRef()); w >= 0;
       w = c.Property(kAllEventListeners).Find(EntityRef())) {
    c.Property(kAllEventListeners).Erase(w);
  }
  for (int32_t j = 0; j < c.Property(kEventListeners).Size(); ++j) {
    for (int32_t g = c.Property(kEventListeners)[j].Find(EntityRef()); g >= 0;
         g = c.Property(kEventListeners)[j].Find(EntityRef())) {
      c.Property(kEventListeners)[j].Erase(g);
    }
  }
}

struct Functions : M::Functions<Functions> {
  void RegisterGameEventListener(int32_t iGameEvent, EntityRef eListener) {
    Property(kPendingAddEvents).PushBack(iGameEvent);
    Property(kPendingAddListeners).PushBack(eListener);
    const int32_t k = QueuedAt(*this, kPendingRemoveListeners, kPendingRemoveEvents, eListener, iGameEvent);
    if (k < 0) return;
    Property(kPendingRemoveListeners).Erase(k);
    Property(kPendingRemoveEvents).Erase(k);
  }
  // A queued registration of the listener for this event is taken back (a
  // registration for another event stays).
  void UnregisterGameEventListener(int32_t iGameEvent, EntityRef eListener) {
    Property(kPendingRemoveListeners).PushBack(eListener);
    Property(kPendingRemoveEvents).PushBack(iGameEvent);
    const int32_t k = QueuedAt(*this, kPendingAddListeners, kPendingAddEvents, eListener, iGameEvent);
    if (k < 0) return;
    Property(kPendingAddListeners).Erase(k);
    Property(kPendingAddEvents).Erase(k);
  }
  void FindEventIndex(ScriptReply<int32_t> out, int32_t iEvent) { out = Property(kEventIds).Find(iEvent); }
  void BroadcastGameEvent(int32_t iEventId, EntityRef eSender, int32_t iData, float nData, EntityRef eData);
};
constexpr ScriptFunctionRef<&Functions::RegisterGameEventListener> kRegisterGameEventListenerFn{
    "RegisterGameEventListener(iGameEvent:integer,eListener:entity)"};
constexpr ScriptFunctionRef<&Functions::UnregisterGameEventListener> kUnregisterGameEventListenerFn{
    "UnregisterGameEventListener(iGameEvent:integer,eListener:entity)"};
constexpr ScriptFunctionRef<&Functions::FindEventIndex> kFindEventIndexFn{"FindEventIndex(iEvent:integer):integer"};
constexpr ScriptFunctionRef<&Functions::BroadcastGameEvent> kBroadcastGameEventFn{
    "BroadcastGameEvent(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};

const ScriptLocalDecl kRegisterLocals[] = {{"k", "integer"}};
const ScriptLocalDecl kFindEventIndexLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kBroadcastLocals[] = {{"iIndex", "integer"},
                                            {"i", "integer"},
                                            {"w", "integer"},
                                            {"tOuterBroadcasting", "truth"},
                                            {"iOuterBroadcastIndex", "integer"},
                                            {"lOuterSkipEventListeners", "list(integer)"},
                                            {"lOuterSkipAllListeners", "list(integer)"}};

void Functions::BroadcastGameEvent(int32_t iEventId, EntityRef eSender, int32_t iData, float nData, EntityRef eData) {
  HANDLER_SEND(Self(), kFlush);
  // The delivery state of a broadcast this one runs inside, handed back at the end.
  const bool tOuterBroadcasting = Property(kBroadcasting).Get();
  const int32_t iOuterBroadcastIndex = Property(kBroadcastIndex).Get();
  ScriptFunctionLocal<ScriptList<int32_t>> lOuterSkipEventListeners;
  ScriptFunctionLocal<ScriptList<int32_t>> lOuterSkipAllListeners;
  lOuterSkipEventListeners = Property(kSkipEventListeners).Get();
  lOuterSkipAllListeners = Property(kSkipAllListeners).Get();
  Property(kSkipEventListeners).Clear();
  Property(kSkipAllListeners).Clear();
  Property(kBroadcasting) = true;
  int32_t iIndex = -1;
  HANDLER_CALL_FOR(iIndex, kFindEventIndexFn, iEventId);
  Property(kBroadcastIndex) = iIndex;
  for (int32_t i = 0; iIndex >= 0 && i < Property(kEventListeners)[iIndex].Size(); ++i) {
    if (Property(kSkipEventListeners).Find(i) >= 0) continue;
    HANDLER_SEND(Property(kEventListeners)[iIndex][i].Get(), kGameEvent, iEventId, eSender, iData, nData, eData);
  }
  for (int32_t w = 0; w < Property(kAllEventListeners).Size(); ++w) {
    if (Property(kSkipAllListeners).Find(w) >= 0) continue;
    HANDLER_SEND(Property(kAllEventListeners)[w].Get(), kGameEvent, iEventId, eSender, iData, nData, eData);
  }
  if (tOuterBroadcasting) {
    Property(kBroadcastIndex) = iOuterBroadcastIndex;
    Property(kSkipEventListeners) = lOuterSkipEventListeners.Get();
    Property(kSkipAllListeners) = lOuterSkipAllListeners.Get();
    return;
  }
  EraseEmptyPlaces(*this);
  if (iIndex >= 0 && Property(kEventListeners)[iIndex].Size() == 0) {
    Property(kEventListeners).Erase(iIndex);
    Property(kEventIds).Erase(iIndex);
  }
  Property(kBroadcasting) = false;
  Property(kBroadcastIndex) = -1;
}

struct Root : M::Block<Root> {
  // The flush's cells: positions, the removed and the registered listener,
  // an event, and the list a new event entry starts with.
  SCRIPT_LOCAL(int32_t, k);
  SCRIPT_LOCAL(int32_t, j);
  SCRIPT_LOCAL(int32_t, a);
  SCRIPT_LOCAL(int32_t, l);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, g);
  SCRIPT_LOCAL(int32_t, iEvent);
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(EntityRef, eListener);
  SCRIPT_LOCAL(ScriptList<EntityRef>, lNewListenerList);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnRegisterListener(int32_t iGameEvent, EntityRef listener) {
    HANDLER_CALL(kRegisterGameEventListenerFn, iGameEvent, listener);
  }
  void OnRegisterAllListener(EntityRef listener) { Property(kPendingAddAllListeners).PushBack(listener); }
  void OnUnregisterListener(int32_t iGameEvent, EntityRef listener) {
    HANDLER_CALL(kUnregisterGameEventListenerFn, iGameEvent, listener);
    HANDLER_SEND(Self(), kFlush);
  }
  // The listener's queued registrations go with it.
  void OnUnregister(EntityRef listener) {
    for (k = Property(kPendingAddListeners).Find(listener); k >= 0; k = Property(kPendingAddListeners).Find(listener)) {
      Property(kPendingAddListeners).Erase(k);
      Property(kPendingAddEvents).Erase(k);
    }
    for (k = Property(kPendingAddAllListeners).Find(listener); k >= 0; k = Property(kPendingAddAllListeners).Find(listener)) {
      Property(kPendingAddAllListeners).Erase(k);
    }
    Property(kPendingRemoveEverywhere).PushBack(listener);
    HANDLER_SEND(Self(), kFlush);
  }
  void OnBroadcast(int32_t iEventId, EntityRef eSender, int32_t iData, float nData, EntityRef eData) {
    HANDLER_CALL(kBroadcastGameEventFn, iEventId, eSender, iData, nData, eData);
  }
  void OnDebugBroadcast() {
    HANDLER_CALL(kBroadcastGameEventFn, Property(kDebugEvent).Get(), EntityRef(Self()), 0, 0.0f, EntityRef());
  }
  void OnGameEvent(int32_t, EntityRef, int32_t, float, EntityRef) {}
  void OnInitializeLocal() {
    Entity* library = GameEventLib::GetLibraryEntity();
    if (library) PropertyOf(library, gameeventlib::kGameEventCtrl) = EntityRef(Self());
  }
  void OnFlush() {
    RemoveEverywhere();
    RemovePerEvent();
    HANDLER_DO(RegisterPerEvent());
    RegisterForEveryEvent();
  }

  // Removal of the listener at position a of the every-event list, or l of
  // event entry j: erased at once, or, while a broadcast is under way, set
  // to none (and noted where the innermost broadcast delivers).
  void RemoveFromAll(int32_t place) {
    if (!Property(kBroadcasting)) {
      Property(kAllEventListeners).Erase(place);
      return;
    }
    Property(kAllEventListeners)[place] = EntityRef();
    Property(kSkipAllListeners).PushBack(place);
  }
  void RemoveFromEvent(int32_t entry, int32_t place) {
    if (!Property(kBroadcasting)) {
      Property(kEventListeners)[entry].Erase(place);
      return;
    }
    Property(kEventListeners)[entry][place] = EntityRef();
    if (entry == Property(kBroadcastIndex)) Property(kSkipEventListeners).PushBack(place);
  }
  // Pass 1: an entry whose list becomes empty here stays.
  void RemoveEverywhere() {
    for (k = 0; k < Property(kPendingRemoveEverywhere).Size(); k += 1) {
      e = Property(kPendingRemoveEverywhere)[k].Get();
      a = Property(kAllEventListeners).Find(e.Get());
      if (a >= 0) RemoveFromAll(a);
      for (j = 0; j < Property(kEventListeners).Size(); j += 1) {
        l = Property(kEventListeners)[j].Find(e.Get());
        if (l >= 0) RemoveFromEvent(j, l);
      }
    }
    Property(kPendingRemoveEverywhere).Clear();
  }
  // Pass 2: an entry left empty goes at once, unless a broadcast is under way.
  void RemovePerEvent() {
    for (k = 0; k < Property(kPendingRemoveListeners).Size(); k += 1) {
      e = Property(kPendingRemoveListeners)[k].Get();
      i = Property(kEventIds).Find(Property(kPendingRemoveEvents)[k].Get());
      g = i >= 0 ? Property(kEventListeners)[i].Find(e.Get()) : -1;
      if (g < 0) continue;
      RemoveFromEvent(i, g);
      if (Property(kBroadcasting) || Property(kEventListeners)[i].Size() > 0) continue;
      Property(kEventListeners).Erase(i);
      Property(kEventIds).Erase(i);
    }
    Property(kPendingRemoveListeners).Clear();
    Property(kPendingRemoveEvents).Clear();
  }
  // Pass 3: a new event's entry goes at the end.
  void RegisterPerEvent() {
    for (k = 0; k < Property(kPendingAddListeners).Size(); k += 1) {
      eListener = Property(kPendingAddListeners)[k].Get();
      iEvent = Property(kPendingAddEvents)[k].Get();
      HANDLER_CALL_FOR(i, kFindEventIndexFn, iEvent.Get());
      if (i < 0) {
        lNewListenerList.Clear();
        lNewListenerList.PushBack(eListener.Get());
        Property(kEventListeners).PushBack(lNewListenerList.Get());
        Property(kEventIds).PushBack(iEvent.Get());
      } else if (Property(kEventListeners)[i].Find(eListener.Get()) < 0) {
        Property(kEventListeners)[i].PushBack(eListener.Get());
      }
    }
    Property(kPendingAddListeners).Clear();
    Property(kPendingAddEvents).Clear();
  }
  // Pass 4.
  void RegisterForEveryEvent() {
    for (k = 0; k < Property(kPendingAddAllListeners).Size(); k += 1) {
      eListener = Property(kPendingAddAllListeners)[k].Get();
      if (Property(kAllEventListeners).Find(eListener.Get()) < 0) Property(kAllEventListeners).PushBack(eListener.Get());
    }
    Property(kPendingAddAllListeners).Clear();
  }
};

}  // namespace gameeventctrl

Script* RegisterGameEventCtrlScript(int moduleIndex) {
  using namespace gameeventctrl;
  return RegisterScriptModule<GameEventCtrl>(
      ScriptModuleHeader("GameEventCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                        // 0
          On<&Root::OnRegisterListener>(kRegisterGameEventListener),                // 1
          On<&Root::OnRegisterAllListener>(kRegisterGameEventsListener),            // 2
          On<&Root::OnUnregisterListener>(kUnregisterGameEventListener),            // 3
          On<&Root::OnUnregister>(kUnregister),                                     // 4
          On<&Root::OnBroadcast>(kBroadcastGameEvent),                              // 5
          On<&Root::OnFlush>(kFlush),                                               // 6
          On<&Root::OnDebugBroadcast>(kDebugBroadcast),                             // 7
          On<&Root::OnGameEvent>(kOwnGameEvent),                                    // 8
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                    // 9
          Function(kRegisterGameEventListenerFn, kRegisterLocals, kAccessPrivate),    // 10
          Function(kUnregisterGameEventListenerFn, kRegisterLocals, kAccessPrivate),  // 11
          Function(kFindEventIndexFn, kFindEventIndexLocals, kAccessPrivate),         // 12
          Function(kBroadcastGameEventFn, kBroadcastLocals, kAccessPrivate),          // 13
      });
}
