// TriggerConditionCollision (module 367): the volume condition. It watches a
// collision node (its parent unless one is chosen) and keeps the character
// roots inside, one entry per admitted contact, in contact order. ENTER and
// INSIDE fire for each intruder once a frame while armed (the intruder is
// then taken off the list, so only a new contact sets it off again); ENTER
// with "Ignore in Combat" fires at the contact already when the character
// has no known enemies, and holds back characters in combat; LEAVE fires
// when an intruder's contact ends. Characters being deleted (event 207)
// count as leaving. It re-arms by the count-down of TriggerConditionBase.
#include "game/characters/characterlib_qrx.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "game/triggers/triggerconditionbase_qrx.h"
#include "game/triggers/triggercontacts.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace triggerconditioncollision {

// Turns the contacts of a collision node into fired actions, through a list of character roots
// that the root block and two states share. Root handlers change the list and send the script
// itself kIntruderAdded and kIntruderRemoved: the first moves an untriggered StateInactive to
// StateActive, the second moves StateActive back once the list is empty. ENTER and INSIDE fire
// from the walk in StateActive (or early, in OnPointAdded), LEAVE from RemoveIntruder. Both states
// run the re-arm count-down, so it goes on whether or not somebody is inside.
struct TriggerConditionCollision : ScriptModule<TriggerConditionCollision, TriggerConditionBase> {};
using M = TriggerConditionCollision;
using triggerconditionbase::kChildConditionChanged;
using triggerconditionbase::kConditionTrue;
using triggerconditionbase::kFireActionFn;
using triggerconditionbase::kIsTriggered;
using triggerconditionbase::kReactivatable;
using triggerconditionbase::kUpdateReactivation;
using triggerconditionbase::Msg;
using triggeractionbase::ParentOf;

const M::Property<int32_t> kTrueOn{"m_itrueon:integer", nullptr,
                                   "control=autodropdown|items=TRIGGER_CONDITION|caption=Condition True on", 3};  // 5
const M::Property<EntityRef> kTriggerEntity{"m_eTriggerEntity:entity", nullptr,
                                            "control=entityref|mode=rel|caption=Collision node", 3};  // 6
const M::Property<int32_t> kActivator{"m_iactivator:integer", nullptr,
                                      "control=autodropdown|items=TRIGGER_ACTIVATOR_TYPE|caption=Activator Type", 3};  // 7
// Read for kSpecific only. Left empty it admits nobody, because OnPointAdded has already turned
// null roots away.
const M::Property<EntityRef> kActivatorEntity{"m_eActivatorEntity:entity", nullptr,
                                              "control=entityref|mode=rel|caption=Specific Activator", 3};  // 8
const M::Property<bool> kIgnoreInCombat{"m_tIgnoreInCombat:truth", "false", "control=truth|caption=Ignore in Combat", 3};  // 9
// May hold a root more than once: a character with two contact points has two entries, and each
// contact that ends takes one off.
const M::Property<ScriptList<EntityRef>> kIntruderList{"_eIntruderList:list(entity)", nullptr, nullptr, 3};  // 10

constexpr Msg<void(EntityRef)> kRemoveCharacter{"command_remove_character(eCharacter:entity)"};
constexpr Msg<void(EntityRef)> kIntruderAdded{"command_intruder_added(eCharacter:entity)"};
constexpr Msg<void(EntityRef)> kIntruderRemoved{"command_intruder_removed(eCharacter:entity)"};

// TRIGGER_CONDITION.
const int32_t kEnter = 0;
const int32_t kLeave = 1;
// TRIGGER_ACTIVATOR_TYPE.
const int32_t kAnyCharacter = 0;
const int32_t kPlayer = 1;
const int32_t kKorvane = 2;
const int32_t kBrannock = 3;
const int32_t kSpecific = 4;

// Whether the activator type admits the character root.
template <typename Ctx>
bool Admits(const Ctx& c, const EntityRef& root) {
  switch (c.Property(kActivator).Get()) {
    case kAnyCharacter: return true;
    case kPlayer: return triggercontacts::IsPlayerControlled(c, root);
    case kKorvane: return triggercontacts::HasCharacterType(c, root, triggercontacts::kCharacterTypeKorvane);
    case kBrannock: return triggercontacts::HasCharacterType(c, root, triggercontacts::kCharacterTypeBrannock);
    case kSpecific: return root.Get() == c.Property(kActivatorEntity).Get().Get();
    default: return false;
  }
}

// Whether the combat orchestrator knows enemies of the root (none without one).
template <typename Ctx>
bool InCombat(const Ctx& c, const EntityRef& root) {
  const EntityRef orchestrator = WorldLibCombatOrchestrator();
  bool inCombat = false;
  if (orchestrator.Get()) c.Ask(inCombat, orchestrator, combatorchestrator::kHasKnownEnemies, root);
  return inCombat;
}

struct Functions : M::Functions<Functions> {
  // Erases entry i, fires for LEAVE, then reports. The erase comes first so that the actions meet
  // the list without the leaver; the report comes last because it may end StateActive.
  void RemoveIntruder(int32_t i) {
    // Callers pass the result of Find straight in: a character not on the list gives a negative
    // index and ends here, with no fire and no report.
    if (i < 0 || i >= Property(kIntruderList).Size()) return;
    const EntityRef root = Property(kIntruderList)[i].Get();
    Property(kIntruderList).Erase(i);
    // A character that leaves during the reactivation delay is erased without firing, and the
    // re-arm does not make up for it.
    if (Property(kTrueOn) == kLeave && !Property(kIsTriggered)) HANDLER_CALL(kFireActionFn, root);
    HANDLER_SEND(Self(), kIntruderRemoved, root);
  }
};
constexpr ScriptFunctionRef<&Functions::RemoveIntruder> kRemoveIntruder{"RemoveIntruder(i:integer)"};
const ScriptLocalDecl kRemoveIntruderLocals[] = {{"eCharacterRoot", "entity"}};

struct StateActive;

// Once a frame, every frame: until the next script update after the last
// call (or the entry, wherever the entry came from).
#define WAIT_NEXT_UPDATE()                                           \
  nLastCallTime = BuiltinValueOf(kGameTimeValue);                    \
  do {                                                               \
    SCRIPT_WAIT(0.0f);                                               \
  } while (BuiltinValueOf(kGameTimeValue) == nLastCallTime.Get())

// Either nobody is inside or the intruders wait for the re-arm. The loop waits before it counts,
// so a frame that StateActive has already counted is not subtracted twice.
struct StateInactive : M::Block<StateInactive> {
  SCRIPT_LOCAL(bool, tReactivated);
  SCRIPT_LOCAL(float, nLastCallTime);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_SEND(ParentOf(*this, EntityRef(Self())), kChildConditionChanged);
    while (true) {
      WAIT_NEXT_UPDATE();
      if (Property(kReactivatable) && Property(kIsTriggered)) {
        tReactivated = false;
        SCRIPT_CALL_FOR(tReactivated, kUpdateReactivation);
        // Characters that came in during the delay are listed but caused no state change then, so
        // the re-arm has to. With an empty list the next contact does it, through OnIntruderAdded.
        if (tReactivated && Property(kIntruderList).Size() > 0) SCRIPT_ENTER_STATE(StateActive);
      }
    }
    SCRIPT_END;
  }
  void OnIntruderAdded(EntityRef) {
    if (!Property(kIsTriggered)) HANDLER_ENTER_STATE(StateActive);
  }
};

// Entered with an intruder listed and the condition untriggered. For LEAVE the walk is off, and
// the state just counts down and answers kConditionTrue.
struct StateActive : M::Block<StateActive> {
  SCRIPT_LOCAL(bool, tReactivated);
  SCRIPT_LOCAL(EntityRef, eCharacterRoot);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(float, nLastCallTime);
  // Whether the walk over the intruders runs this frame.
  bool Armed() const { return !(Property(kIsTriggered) && !tReactivated.Get()) && Property(kTrueOn) != kLeave; }
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_SEND(ParentOf(*this, EntityRef(Self())), kChildConditionChanged);
    while (true) {
      tReactivated = false;
      // Runs before Armed so that the re-arming frame can fire as well: a delay of 1.0 with frames
      // of 0.25 reaches 0 on the fourth count, and the walk runs in that frame.
      SCRIPT_CALL_FOR(tReactivated, kUpdateReactivation);
      if (Armed()) {
        // A fired intruder is erased, so the entry that moves into its
        // place waits for a later frame.
        for (i = 0; i.Get() < Property(kIntruderList).Size(); i = i.Get() + 1) {
          // Armed is tested before the loop, so the first fire does not stop the others. With A,
          // B, C listed, A fires and is erased, index 1 then holds C, which fires too, and B
          // stays.
          eCharacterRoot = Property(kIntruderList)[i.Get()].Get();
          // Held back, not dropped: the entry is tested again on each armed walk until the combat
          // is over.
          if (Property(kIgnoreInCombat) && InCombat(*this, eCharacterRoot)) continue;
          SCRIPT_CALL(kFireActionFn, eCharacterRoot.Get());
          // Sent as a message instead of erasing here, so that the removal is reported and the
          // last intruder takes the script back to StateInactive.
          SCRIPT_SEND(Self(), kRemoveCharacter, eCharacterRoot.Get());
        }
      }
      WAIT_NEXT_UPDATE();
    }
    SCRIPT_END;
  }
  void OnIntruderRemoved(EntityRef) {
    if (Property(kIntruderList).Size() == 0) HANDLER_ENTER_STATE(StateInactive);
  }
  // True as long as somebody is listed, even while the condition is triggered and waiting for its
  // re-arm.
  void OnConditionTrue(ScriptReply<bool> out) { out = true; }
};

#undef WAIT_NEXT_UPDATE

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(EntityRef, e);  // the base root's
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    // The base handler registers with the parent and collects the actions; without this line the
    // override would lose both.
    HANDLER_SEND_PARENT(kInitializeLocalMessage);
    // Has to precede the subscription, which takes its node from this property.
    if (!Property(kTriggerEntity).Get().Get()) Property(kTriggerEntity) = ParentOf(*this, EntityRef(Self()));
    HANDLER_DO(triggercontacts::SubscribeToContacts(*this, Property(kTriggerEntity).Get(), EntityRef(Self())));
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener,
                 gameeventctrl::kGameEventCharacterSubsystemsDeleting, EntityRef(Self()));
  }
  void OnInitializeExternal() {
    HANDLER_SEND_PARENT(kInitializeExternalMessage);
    HANDLER_ENTER_STATE(StateInactive);
  }
  // Clears the list directly and not through RemoveIntruder, so shutting down fires no LEAVE
  // actions.
  void OnDeinitialize() {
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kUnregister, EntityRef(Self()));
    Property(kIntruderList).Clear();
  }
  void OnPointAdded(PhysicsContactInfo contactInfo) {
    EntityRef root;
    HANDLER_CALL_FOR(root, characterlib::kGetCharacterRootFromCollisionActor, contactInfo.actorb().Get());
    if (!root.Get() || !Admits(*this, root)) return;
    Property(kIntruderList).PushBack(root);
    // Fires without waiting for a walk. FireAction marks the condition triggered, so the
    // kIntruderAdded below does not start StateActive. A character in combat skips this and does
    // start it, to be watched there until its combat ends.
    if (Property(kTrueOn) == kEnter && !Property(kIsTriggered) && Property(kIgnoreInCombat) && !InCombat(*this, root)) {
      HANDLER_CALL(kFireActionFn, root);
    }
    HANDLER_SEND(Self(), kIntruderAdded, root);
  }
  // Needs no activator test: a root that was not admitted, or was taken off after its fire, is not
  // found, and RemoveIntruder ignores it.
  void OnPointRemoved(PhysicsContactInfo contactInfo) {
    EntityRef root;
    HANDLER_CALL_FOR(root, characterlib::kGetCharacterRootFromCollisionActor, contactInfo.actorb().Get());
    if (root.Get()) HANDLER_SEND(Self(), kRemoveCharacter, root);
  }
  void OnRemoveCharacter(EntityRef eCharacter) { HANDLER_CALL(kRemoveIntruder, Property(kIntruderList).Find(eCharacter)); }
  void OnGameEvent(int32_t iEventId, EntityRef eSender, int32_t, float, EntityRef) {
    // The sender is taken as the character root. It leaves by the same function as one whose
    // contact ended, so LEAVE fires here too.
    if (iEventId == gameeventctrl::kGameEventCharacterSubsystemsDeleting) {
      HANDLER_CALL(kRemoveIntruder, Property(kIntruderList).Find(eSender));
    }
  }
  void OnConditionTrue(ScriptReply<bool> out) { out = false; }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {}
};

}  // namespace triggerconditioncollision

Script* RegisterTriggerConditionCollisionScript(int moduleIndex) {
  using namespace triggerconditioncollision;
  using I = StateInactive;
  using A = StateActive;
  // Entries 0 to 3 replace those of the base. Its functions 4 and 5, the count-down and the
  // firing, are kept as they are, so the new entries start at 6.
  return RegisterScriptModule<TriggerConditionCollision>(
      ScriptModuleHeader("TriggerConditionCollision", moduleIndex).Base("Node").Parent("TriggerConditionBase"),
      {
          Override(RootBlock<Root>()),                                             // 0
          Override(On<&Root::OnInitializeLocal>(kInitializeLocalMessage)),         // 1
          Override(On<&Root::OnInitializeExternal>(kInitializeExternalMessage)),   // 2
          Override(On<&Root::OnConditionTrue>(kConditionTrue)),                    // 3
          On<&Root::OnDeinitialize>(kDeinitializeMessage),                         // 6
          On<&Root::OnPointAdded>(triggercontacts::kPointAdded),                   // 7
          On<&Root::OnPointRemoved>(triggercontacts::kPointRemoved),               // 8
          On<&Root::OnRemoveCharacter>(kRemoveCharacter),                          // 9
          On<&Root::OnGameEvent>(gameeventctrl::kGameEvent),                       // 10
          StateBlock<I>("StateInactive", kAccessPrivate),                          // 11
          On<&I::OnIntruderAdded>(kIntruderAdded),                                 // 12
          StateBlock<A>("StateActive", kAccessPrivate),                            // 13
          On<&A::OnIntruderRemoved>(kIntruderRemoved),                             // 14
          On<&A::OnConditionTrue>(kConditionTrue),                                 // 15
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),   // 16
          Function(kRemoveIntruder, kRemoveIntruderLocals, kAccessPrivate),        // 17
      });
}
