// PlayerTutorialTrigger: the volume of a PlayerTutorialFragment (its
// parent). When the activating hero's player enters, the player's HUD shows
// the tutorial text, or an ability-unlock fragment unlocks the ability once
// and announces the pickup; leaving hides the text and plays the "seen"
// sequence. The marker turns while the tutorial or ability is available and
// is switched off once the ability is unlocked. The game-state control
// remembers what was seen and unlocked. A trigger under any other parent
// stays inert.
#include <cmath>

#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/stublibraries.h"
#include "game/characterbody/characterphysics_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gameflow/playertutorial_qrx.h"

namespace playertutorial {

// Contact with the volume becomes a tutorial or an ability unlock for the character that touches
// it. OnInitializeLocal stores the logical parent as the fragment, subscribes to contacts and
// enters StateActive, which prepares the seen sequence and turns the marker. A contact passes
// through GetCharacterRoot, and if that yields a character with a player control, the trigger
// sends itself kShow or kHide. The marker's enabled flag links the parts: UpdateUnlockStatus
// clears it, which ends the turning and makes OnShow return early.
const PlayerTutorialTrigger::Property<int32_t> kActivator{
    "m_iActivator:integer", nullptr, "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Activator", 1};
const PlayerTutorialTrigger::Property<EntityRef> kMarker{"m_eMarker:entity", nullptr, "control=entityref", 1};
const PlayerTutorialTrigger::Property<float> kRotationVel{"m_nRotationVel:number", nullptr,
                                                          "control=string|caption=Rotation vel", 1};
const PlayerTutorialTrigger::Property<EntityRef> kTutorialFragment{"m_eTutorialFragment:entity", nullptr, nullptr, 1};
const PlayerTutorialTrigger::Property<EntityRef> kSeenSequence{"m_eSeenSequence:entity", nullptr,
                                                               "control=entityref|caption=Seen sequence", 1};

// Both properties are reached by name on another script's entity, which is why GetCharacterRoot
// asks for m_eCollisionOwner before it goes on.
const ScriptNamedProperty<EntityRef> kCharacterPlayerCtrl{"m_ePlayerCtrl:entity"};
const ScriptNamedProperty<EntityRef> kCollisionOwner{"m_eCollisionOwner:entity"};
constexpr ScriptMessage<void()> kSequencePlay{"Play"};
constexpr ScriptMessage<void()> kSequenceStop{"Stop"};
constexpr ScriptMessage<void(int32_t)> kStartEmitter{"startEmitter(integer)"};
constexpr ScriptMessage<void(EntityRef)> kSoundDefPlayPivot{"command_sounddef_PlayPivot(ePivot:entity)"};

EntityRef GameState() { return gamestatelib::GameStateCtrlEntity(); }

struct TriggerFunctions : PlayerTutorialTrigger::Functions<TriggerFunctions> {
  // The character whose collision node touches the volume, when it may use it.
  void GetCharacterRoot(ScriptReply<EntityRef> out, PhysicsContactInfo contactInfo) {
    // The reply is empty from the start, so each early return below means that nobody may use the
    // trigger.
    out = EntityRef();
    // The contact's other actor: the one whose node is not this trigger.
    EntityRef node = PropertyOf(contactInfo.actora(), kOwnerProperty).Get();
    // Either actor of the contact can be the trigger itself, so actorb is taken when actora has no
    // owner or is this node.
    if (!node.Get() || node.Get() == Self()) node = PropertyOf(contactInfo.actorb(), kOwnerProperty).Get();
    bool owned = false;
    if (node.Get()) HANDLER_ASK(owned, node, kHasPropertyMessage, "m_eCollisionOwner");
    if (!owned) return;
    bool physics = false;
    HANDLER_ASK(physics, node, kIsOfTypeMessage, "CharacterPhysics");
    // A CharacterPhysics node names its character through kCharacterRoot, other nodes through
    // their collision owner. The property check above applies to both kinds.
    const EntityRef character = physics ? PropertyOf(node, characterphysics::kCharacterRoot).Get() : PropertyOf(node, kCollisionOwner).Get();
    if (!character.Get()) return;
    int32_t playable = -1;
    // The type is asked only when the activator setting is a particular one. With kActivatorBoth,
    // playable stays -1 and the next condition passes on its first half.
    if (Property(kActivator) != kActivatorBoth) HANDLER_ASK(playable, character, characterroot::kGetPlayableType);
    if (Property(kActivator) == kActivatorBoth || playable == Property(kActivator)) out = character;
  }
  // An unlocked ability: the marker goes off, the pickup effect plays once.
  void UpdateUnlockStatus() {
    // Runs when StateActive starts and again at the end of OnShow, so an ability unlocked earlier
    // switches the marker off at start-up and a new unlock does so right after the visit. Plain
    // tutorials return here and keep their marker on.
    const EntityRef fragment = Property(kTutorialFragment);
    if (!PropertyOf(fragment, kAbilityUnlock).Get()) return;
    bool unlocked = false;
    HANDLER_ASK(unlocked, GameState(), kIsAbilityUnlocked, Property(kActivator).Get(), PropertyOf(fragment, kAbility).Get());
    if (!unlocked) return;
    const EntityRef marker = Property(kMarker);
    if (marker.Get()) PropertyOf(marker, kEnabledProperty) = false;
    EntityRef particles, sound;
    HANDLER_ASK(particles, Self(), kFindNodeMessage, "AbilityUpdateParticles");
    bool emitter = false;
    // The node was found by name alone, so its type is checked before it gets the emitter message.
    if (particles.Get()) HANDLER_ASK(emitter, particles, kIsOfTypeMessage, "EmitterNode");
    if (emitter) HANDLER_SEND(particles, kStartEmitter, 0);
    HANDLER_ASK(sound, Self(), kFindNodeMessage, "AbilityUpdateSound");
    HANDLER_SEND(sound, kSoundDefPlayPivot, EntityRef(Self()));
  }
  void WarningShutdown() { PropertyOf(Self(), kRunScriptProperty) = false; }
};
constexpr ScriptFunctionRef<&TriggerFunctions::GetCharacterRoot> kGetCharacterRoot{
    "GetCharacterRoot(contactInfo:physicscontactinfo):entity"};
constexpr ScriptFunctionRef<&TriggerFunctions::UpdateUnlockStatus> kUpdateUnlockStatus{"UpdateUnlockStatus()"};
constexpr ScriptFunctionRef<&TriggerFunctions::WarningShutdown> kWarningShutdown{"WarningShutdown()"};

// The marker turns about the vertical axis while it is enabled.
struct StateActive : PlayerTutorialTrigger::Block<StateActive> {
  SCRIPT_LOCAL(Quat, q);
  bool MarkerEnabled() {
    // A missing marker gives false, so the turning loop is skipped. OnShow takes the opposite
    // view: without a marker nothing holds the visit back.
    const EntityRef marker = Property(kMarker);
    return marker.Get() && PropertyOf(marker, kEnabledProperty).Get();
  }
  bool PlainTutorialSeen() {
    const EntityRef fragment = Property(kTutorialFragment);
    bool seen = false;
    // For an ability fragment the answer stays false, so Body leaves its sequence at position 0.
    if (!PropertyOf(fragment, kAbilityUnlock).Get())
      Ask(seen, GameState(), kIsTutorialSeen, Property(kActivator).Get(), PropertyOf(fragment, kTextIndex).Get());
    return seen;
  }
  int Body() {
    SCRIPT_BEGIN;
    q = Quat::Identity();
    SCRIPT_CALL(kUpdateUnlockStatus);
    if (Property(kSeenSequence).Get().Get()) {
      // The relative position tells OnHide whether the sequence may play: 0 allows it, 1 prevents
      // it. The seen record is read only here, so a tutorial first shown after this point still
      // gets its sequence when the player leaves.
      SCRIPT_SEND(Property(kSeenSequence).Get(), kSequenceStop);
      PropertyOf(Property(kSeenSequence).Get(), kRelPlayPosProperty) = 0.0f;
      if (PlainTutorialSeen()) PropertyOf(Property(kSeenSequence).Get(), kRelPlayPosProperty) = 1.0f;
    }
    while (MarkerEnabled()) {
      {
        // The angle is in radians, as sin and cos take it, and a positive velocity gives a
        // negative angle. A velocity of 2 with 0.5 seconds passed gives -1, so the quaternion is
        // built from the half angle -0.5: y is about -0.479 and w about 0.878.
        const float angle = -(Property(kRotationVel) * BuiltinValueOf(kTimePassedValue));
        const Quat turn(0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f));
        // The step is combined with the marker's present world orientation, so the small turns add
        // up from frame to frame.
        q = turn * PropertyOf(Property(kMarker).Get(), kWorldOrientProperty).Get();
        PropertyOf(Property(kMarker).Get(), kWorldOrientProperty) = q.Get();
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct TriggerRoot : PlayerTutorialTrigger::Block<TriggerRoot> {
  SCRIPT_LOCAL(EntityRef, echaracterroot);
  // Each handler that looks up a character writes a variable of its own, so one handler cannot
  // overwrite another's result, though all four carry the same script name.
  SCRIPT_LOCAL_NAMED(EntityRef, echaracterroot2, "echaracterroot");
  SCRIPT_LOCAL_NAMED(EntityRef, echaracterroot3, "echaracterroot");
  SCRIPT_LOCAL_NAMED(EntityRef, echaracterroot4, "echaracterroot");

  // The body only idles; the work happens in the handlers and in StateActive.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Fragment() { return Property(kTutorialFragment).Get(); }
  // An empty character gives an empty control, so callers need to test only the control.
  EntityRef CtrlOf(const EntityRef& character) {
    return character.Get() ? PropertyOf(character, kCharacterPlayerCtrl).Get() : EntityRef();
  }
  bool UnderFragment() {
    bool underFragment = false;
    // A parent is not enough: it must answer that it has the PlayerTutorialFragment script.
    if (Fragment().Get()) Ask(underFragment, Fragment(), kHasScriptMessage, "PlayerTutorialFragment");
    return underFragment;
  }
  // Contacts count only under a tutorial fragment.
  void OnInitializeLocal() {
    // This must come before UnderFragment, which reads the property set here.
    Property(kTutorialFragment) = PropertyOf(Self(), kLogicalParentProperty).Get();
    if (!UnderFragment()) {
      HANDLER_CALL(kWarningShutdown);
      return;
    }
    HANDLER_SEND(Self(), kSubscribeToCollisionInfoMessage, EntityRef(Self()), "CollisionContactAdded(PhysicsContactInfo)",
                 "CollisionContactRemoved(PhysicsContactInfo)");
    HANDLER_ENTER_STATE(StateActive);
  }
  void OnGetActivatorType(ScriptReply<int32_t> out) { out = Property(kActivator).Get(); }
  void OnContactAdded(PhysicsContactInfo contactInfo) {
    if (!UnderFragment()) return;
    HANDLER_CALL_FOR(echaracterroot, kGetCharacterRoot, contactInfo);
    // A character without a player control has no HUD to address and is dropped here.
    if (CtrlOf(echaracterroot.Get()).Get()) HANDLER_SEND(Self(), kShow, echaracterroot.Get());
  }
  void OnContactRemoved(PhysicsContactInfo contactInfo) {
    if (!UnderFragment()) return;
    HANDLER_CALL_FOR(echaracterroot2, kGetCharacterRoot, contactInfo);
    if (CtrlOf(echaracterroot2.Get()).Get()) HANDLER_SEND(Self(), kHide, echaracterroot2.Get());
  }
  void OnShow(EntityRef eCharacterRoot) {
    const EntityRef marker = Property(kMarker);
    // A marker that is present but off means there is nothing left to give, so neither text nor
    // pickup is sent.
    if (marker.Get() && !PropertyOf(marker, kEnabledProperty).Get()) return;
    const EntityRef ctrl = CtrlOf(eCharacterRoot);
    // Text from an earlier tutorial is taken down first. In the ability branch no new text
    // replaces it.
    HANDLER_SEND(ctrl, playerctrl::kHideTutorial);
    if (!PropertyOf(Fragment(), kAbilityUnlock).Get()) {
      // The record is kept under the activator setting, not the type of the touching character.
      // PlainTutorialSeen asks with the same pair, so the two must change together.
      HANDLER_SEND(GameState(), kTutorialSeen, Property(kActivator).Get(), PropertyOf(Fragment(), kTextIndex).Get());
      int32_t row = 0;
      HANDLER_ASK(row, Fragment(), kGetTextslotId);
      HANDLER_SEND(ctrl, playerctrl::kShowTutorial, row);
    } else {
      // The unlock has to be sent before kUpdateUnlockStatus runs below, because that function
      // asks the game state about this same ability and would otherwise leave the marker on.
      HANDLER_SEND(GameState(), kUnlockAbility, Property(kActivator).Get(), PropertyOf(Fragment(), kAbility).Get());
      HANDLER_SEND(ctrl, playerctrl::kGotPickup, PropertyOf(Fragment(), kAbility).Get());
    }
    HANDLER_CALL(kUpdateUnlockStatus);
  }
  // The seen sequence plays only from its start.
  void OnHide(EntityRef eCharacterRoot) {
    // The marker is not consulted here, so the text is taken down on leaving even after the marker
    // has gone off.
    HANDLER_SEND(CtrlOf(eCharacterRoot), playerctrl::kHideTutorial);
    const EntityRef sequence = Property(kSeenSequence);
    // A sequence that has moved on, say to 0.4, or that StateActive set to 1, is not started again
    // by a later exit.
    if (sequence.Get() && PropertyOf(sequence, kRelPlayPosProperty).Get() <= 0.0f) HANDLER_SEND(sequence, kSequencePlay);
  }
  // Debug: the text for the activator's hero, without the game state.
  void OnDebugShowIfPossible(ScriptReply<bool> out) {
    out = false;
    // There is no contact to take a character from, so the library finds one by the activator
    // setting. If it has no player control, the reply stays false and no HUD message is sent.
    HANDLER_CALL_FOR(echaracterroot3, characterlib::kGetPlayableCharacter, Property(kActivator).Get());
    const EntityRef ctrl = CtrlOf(echaracterroot3.Get());
    if (!ctrl.Get()) return;
    int32_t row = 0;
    HANDLER_ASK(row, Fragment(), kGetTextslotId);
    HANDLER_SEND(ctrl, playerctrl::kHideTutorial);
    HANDLER_SEND(ctrl, playerctrl::kShowTutorial, row);
    out = true;
  }
  void OnDebugHide() {
    HANDLER_CALL_FOR(echaracterroot4, characterlib::kGetPlayableCharacter, Property(kActivator).Get());
    // Unlike OnHide, this leaves the seen sequence alone.
    HANDLER_SEND(CtrlOf(echaracterroot4.Get()), playerctrl::kHideTutorial);
  }
};

}  // namespace playertutorial

Script* RegisterPlayerTutorialTriggerScript(int moduleIndex) {
  using namespace playertutorial;
  // All message handlers belong to TriggerRoot; StateActive adds none of its own.
  return RegisterScriptModule<PlayerTutorialTrigger>(
      ScriptModuleHeader("PlayerTutorialTrigger", moduleIndex).Base("CollisionNode"),
      {
          RootBlock<TriggerRoot>(),
          On<&TriggerRoot::OnInitializeLocal>(kInitializeLocalMessage),
          On<&TriggerRoot::OnGetActivatorType>(kGetActivatorType),
          On<&TriggerRoot::OnContactAdded>(kCollisionContactAdded),
          On<&TriggerRoot::OnContactRemoved>(kCollisionContactRemoved),
          On<&TriggerRoot::OnShow>(kShow),
          On<&TriggerRoot::OnHide>(kHide),
          On<&TriggerRoot::OnDebugShowIfPossible>(kDebugShowIfPossible),
          On<&TriggerRoot::OnDebugHide>(kDebugHide),
          Function(kGetCharacterRoot),
          Function(kUpdateUnlockStatus),
          Function(kWarningShutdown),
          StateBlock<StateActive>("StateActive"),
      });
}
