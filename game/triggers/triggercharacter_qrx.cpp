// TriggerCharacter: subscribes to its own collision node's contact points
// and turns them into characters entering and leaving. A contact adds the
// character root that owns actor B when the activator type accepts it and it
// is not inside yet; only the actor that brought a character in takes it out
// again. Listeners hear of each entry and exit, in registration order, until
// one leaves the trigger a state change to carry out. Characters, actors and
// listeners that were deleted are dropped from the lists before anything is
// looked up or told.
#include "game/triggers/triggercharacter_qrx.h"

#include "game/characters/characterlib_qrx.h"
#include "game/triggers/triggercontacts.h"

namespace triggercharacter {

using M = TriggerCharacter;
using triggercontacts::HasCharacterType;
using triggercontacts::HasFaction;
using triggercontacts::IsPlayerControlled;

const M::Property<ScriptList<EntityRef>> kActivatorList{"m_eActivatorList:list(entity)", nullptr, nullptr, 3};
const M::Property<int32_t> kActivatorType{"_iActivatorType:integer", nullptr,
                                          "control=autodropdown|items=TRIGGER_ACTIVATOR|caption=User", 1};
const M::Property<ScriptList<EntityRef>> kCollisionListeners{"_eCollisionListeners:list(entity)", nullptr, nullptr, 1};
const M::Property<ScriptList<EntityRef>> kActivatorActorList{"_eActivatorActorList:list(entity)", nullptr, nullptr, 1};

// Tells every listener (trigger, root); stops once the trigger has a state
// change pending. Listeners that are gone are dropped.
template <typename Ctx>
void Notify(const Ctx& c, const Msg<void(EntityRef, EntityRef)>& message, const EntityRef& root) {
  const ScriptList<EntityRef> listeners = c.Property(kCollisionListeners);
  for (int32_t i = 0; i < listeners.Size();) {
    const EntityRef listener = listeners[i].Get();
    if (!listener.Get()) {
      listeners.Erase(i);
      continue;
    }
    c.Send(listener, message, EntityRef(c.Self()), root);
    if (c.Abandoned()) return;
    ++i;
  }
}

// Drops the entries whose character or actor was deleted: neither can be
// told of nor take its character out any more.
template <typename Ctx>
void DropDeletedActivators(const Ctx& c) {
  const ScriptList<EntityRef> roots = c.Property(kActivatorList);
  const ScriptList<EntityRef> actors = c.Property(kActivatorActorList);
  for (int32_t i = roots.Size() - 1; i >= 0; --i) {
    if (roots[i].Get().Get() && i < actors.Size() && actors[i].Get().Get()) continue;
    roots.Erase(i);
    if (i < actors.Size()) actors.Erase(i);
  }
}

// Whether the activator type accepts the character root.
template <typename Ctx>
bool Accepts(const Ctx& c, const EntityRef& root) {
  switch (c.Property(kActivatorType).Get()) {
    case kActivatorKorvane: return HasCharacterType(c, root, triggercontacts::kCharacterTypeKorvane);
    case kActivatorBrannock: return HasCharacterType(c, root, triggercontacts::kCharacterTypeBrannock);
    case kActivatorAllyFaction: return HasFaction(c, root, triggercontacts::kAllyFaction);
    case kActivatorEnemyFaction: return HasFaction(c, root, triggercontacts::kEnemyFaction);
    case kActivatorPlayerControlled: return IsPlayerControlled(c, root);
    case kActivatorAnyCharacter: return true;
    case kActivatorUnderboss: return HasCharacterType(c, root, triggercontacts::kCharacterTypeUnderboss);
    default: return false;
  }
}

struct Functions : M::Functions<Functions> {
  void SendEnterCollision(EntityRef eCharacterRoot) { HANDLER_DO(Notify(*this, kCharacterCollisionEnter, eCharacterRoot)); }
  void SendLeaveCollision(EntityRef eCharacterRoot) { HANDLER_DO(Notify(*this, kCharacterCollisionLeave, eCharacterRoot)); }
};
constexpr ScriptFunctionRef<&Functions::SendEnterCollision> kSendEnterCollision{"SendEnterCollision(eCharacterRoot:entity)"};
constexpr ScriptFunctionRef<&Functions::SendLeaveCollision> kSendLeaveCollision{"SendLeaveCollision(eCharacterRoot:entity)"};
const ScriptLocalDecl kNotifyLocals[] = {{"i", "integer"}};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { HANDLER_DO(triggercontacts::SubscribeToContacts(*this, EntityRef(Self()), EntityRef(Self()))); }
  void OnRegisterCollisionListener(EntityRef eListener) { Property(kCollisionListeners).PushBack(eListener); }
  void OnUnregisterCollisionListener(EntityRef eListener) {
    const int32_t i = Property(kCollisionListeners).Find(eListener);
    if (i >= 0) Property(kCollisionListeners).Erase(i);
  }
  void OnGetActivatorType(ScriptReply<int32_t> out) { out = Property(kActivatorType).Get(); }
  void OnPointAdded(PhysicsContactInfo contactInfo) {
    DropDeletedActivators(*this);
    EntityRef root;
    HANDLER_CALL_FOR(root, characterlib::kGetCharacterRootFromCollisionActor, contactInfo.actorb().Get());
    if (!root.Get() || !Accepts(*this, root)) return;
    if (Property(kActivatorList).Find(root) >= 0) return;
    Property(kActivatorList).PushBack(root);
    Property(kActivatorActorList).PushBack(contactInfo.actorb().Get());
    HANDLER_CALL(kSendEnterCollision, root);
  }
  void OnPointRemoved(PhysicsContactInfo contactInfo) {
    DropDeletedActivators(*this);
    const EntityRef actor = contactInfo.actorb().Get();
    const int32_t i = actor.Get() ? Property(kActivatorActorList).Find(actor) : -1;
    if (i < 0) return;
    HANDLER_CALL(kSendLeaveCollision, Property(kActivatorList)[i].Get());
    // The listeners may have changed the lists: the pair is looked up again.
    const int32_t j = Property(kActivatorActorList).Find(actor);
    if (j < 0) return;
    Property(kActivatorList).Erase(j);
    Property(kActivatorActorList).Erase(j);
  }
};

}  // namespace triggercharacter

Script* RegisterTriggerCharacterScript(int moduleIndex) {
  using namespace triggercharacter;
  return RegisterScriptModule<TriggerCharacter>(
      ScriptModuleHeader("TriggerCharacter", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                                  // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                              // 1
          On<&Root::OnRegisterCollisionListener>(kRegisterCollisionListener),                 // 2
          On<&Root::OnUnregisterCollisionListener>(kUnregisterCollisionListener),             // 3
          On<&Root::OnGetActivatorType>(kGetActivatorType),                                   // 4
          On<&Root::OnPointAdded>(triggercontacts::kPointAdded),                              // 5
          On<&Root::OnPointRemoved>(triggercontacts::kPointRemoved),                          // 6
          Function(kSendEnterCollision, kNotifyLocals, kAccessPrivate),                       // 7
          Function(kSendLeaveCollision, kNotifyLocals, kAccessPrivate),                       // 8
      });
}
