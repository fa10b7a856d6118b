#include "tests/support/gameflowdoubles.h"

#include <cstdio>
#include <type_traits>

#include "game/audio/soundctrl_qrx.h"
#include "game/characterbody/characterphysics_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gameflow/playertutorial_qrx.h"
#include "game/levels/levelprogressstate_qrx.h"
#include "game/levels/levelscenectrl_qrx.h"
#include "game/menus/warningwindowctrl_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sound/soundcontroller.h"
#include "tests/support/cameradoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/scenedoubles.h"

namespace gameflowdoubles {

// The state lives in a function-local static, so it is built on first use and outlasts a single
// test. Use and UseLevelSceneCtrl assign a fresh GameFlowState over it: references to it stay
// valid, but answers set before those calls are gone.
GameFlowState& State() {
  static GameFlowState state;
  return state;
}

namespace {

// --- The GameStateCtrl stand-in (90), in place of the written control where
// a test answers tutorials and abilities itself (UseGameStateStandIn).
struct GameStateStandInD : ScriptModule<GameStateStandInD> {};
const GameStateStandInD::Property<EntityRef> kStandInSettings{"_eSettingsState:entity", nullptr, nullptr};
// Tutorials and abilities are kept as (playable, number) pairs in sets, so reporting one twice
// changes nothing and the same row for another playable stays unseen. The four counts come from
// maps of their own: an unlock received here makes OnIsAbilityUnlocked answer true but does not
// raise the number OnUnlockedAbilities gives.
struct GameStateStandInRoot : GameStateStandInD::Block<GameStateStandInRoot> {
  void OnTutorialSeen(int32_t playable, int32_t row) { State().tutorialsSeen.insert({playable, row}); }
  void OnUnlockAbility(int32_t playable, int32_t ability) { State().abilitiesUnlocked.insert({playable, ability}); }
  void OnIsTutorialSeen(ScriptReply<bool> out, int32_t playable, int32_t row) {
    out = State().tutorialsSeen.count({playable, row}) > 0;
  }
  void OnIsAbilityUnlocked(ScriptReply<bool> out, int32_t playable, int32_t ability) {
    out = State().abilitiesUnlocked.count({playable, ability}) > 0;
  }
  // A playable that the test gave no count answers 0. The lookup uses find and not the index
  // operator, so that asking adds no entry to the map.
  static int32_t CountOf(const std::map<int32_t, int32_t>& counts, int32_t playable) {
    const auto found = counts.find(playable);
    return found == counts.end() ? 0 : found->second;
  }
  void OnUnlockedAbilities(ScriptReply<int32_t> out, int32_t p) { out = CountOf(State().abilitiesUnlockedCount, p); }
  void OnUnlockableAbilities(ScriptReply<int32_t> out, int32_t p) { out = CountOf(State().abilitiesUnlockableCount, p); }
  void OnUnlockedPickups(ScriptReply<int32_t> out, int32_t p) { out = CountOf(State().pickupsUnlockedCount, p); }
  void OnUnlockablePickups(ScriptReply<int32_t> out, int32_t p) { out = CountOf(State().pickupsUnlockableCount, p); }
  // The platform double answers its own saving question from the same flag, so one assignment in a
  // test holds for both.
  void OnIsSaving(ScriptReply<bool> out) { out = State().saving; }
  void OnRegisterListener(EntityRef e) { State().gameStateListenerCalls.push_back("register " + NameOf(e)); }
  void OnUnregisterListener(EntityRef e) { State().gameStateListenerCalls.push_back("unregister " + NameOf(e)); }
  // An empty reference and an entity without a name both become "null", so the two look alike in
  // the listener calls.
  static std::string NameOf(const EntityRef& e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"; }
};
Script* RegisterGameStateStandIn(int index) {
  using R = GameStateStandInRoot;
  return RegisterScriptModule<GameStateStandInD>(
      ScriptModuleHeader("GameStateCtrl", index).Base("Node"),
      {RootBlock<R>(), On<&R::OnTutorialSeen>(gamestatectrl::kTutorialSeen), On<&R::OnUnlockAbility>(gamestatectrl::kUnlockAbility),
       On<&R::OnIsTutorialSeen>(gamestatectrl::kIsTutorialSeen),
       On<&R::OnIsAbilityUnlocked>(gamestatectrl::kIsAbilityUnlocked),
       On<&R::OnUnlockedAbilities>(gamestatectrl::kGetNumberOfUnlockedAbilities),
       On<&R::OnUnlockableAbilities>(gamestatectrl::kGetNumberOfUnlockableAbilities),
       On<&R::OnUnlockedPickups>(gamestatectrl::kGetNumberOfUnlockedPickups),
       On<&R::OnUnlockablePickups>(gamestatectrl::kGetNumberOfUnlockablePickups),
       On<&R::OnIsSaving>(gamestatectrl::kIsSaving),
       On<&R::OnRegisterListener>(gamestatectrl::kRegisterGameStateEventListener),
       On<&R::OnUnregisterListener>(gamestatectrl::kUnregisterGameStateEventListener)});
}

// --- The InputCtrl stand-in (100), where a test answers devices itself.
struct InputStandInD : ScriptModule<InputStandInD> {};
// Answers come from two maps, and a missing entry answers -1, which keeps "no device" and "no
// button" apart from the valid number 0.
struct InputStandInRoot : InputStandInD::Block<InputStandInRoot> {
  void OnMetaDevice(ScriptReply<int32_t> out, int32_t player) {
    const auto found = State().playerMetaDevices.find(player);
    out = found == State().playerMetaDevices.end() ? -1 : found->second;
  }
  void OnPrioritizedButton(ScriptReply<int32_t> out, int32_t device, int32_t logic, int32_t priority) {
    const auto found = State().deviceButtons.find(std::make_tuple(device, logic, priority));
    out = found == State().deviceButtons.end() ? -1 : found->second;
  }
  // A question without a priority is a question for priority 0. After binding button 12 to device
  // 0, logic 5 at priority 0, this answers 12; a binding of the same logic at priority 1 leaves
  // that answer as it is.
  void OnDeviceButton(ScriptReply<int32_t> out, int32_t device, int32_t logic) { OnPrioritizedButton(out, device, logic, 0); }
  // Device, logic and priority together form the key, so binding the same three again replaces the
  // button. Bindings land in the same map that a test may fill beforehand.
  void OnBind(int32_t device, int32_t logic, int32_t button, int32_t priority) {
    State().deviceButtons[std::make_tuple(device, logic, priority)] = button;
  }
};
// Registers under the type name InputCtrl, which is why MakeInputCtrlStandIn can make it by that
// name.
Script* RegisterInputStandIn(int index) {
  using R = InputStandInRoot;
  return RegisterScriptModule<InputStandInD>(ScriptModuleHeader("InputCtrl", index).Base("Node"),
                                             {RootBlock<R>(), On<&R::OnMetaDevice>(inputctrl::kGetMetaDeviceForPlayer),
                                              On<&R::OnDeviceButton>(inputctrl::kGetDeviceButtonId),
                                              On<&R::OnPrioritizedButton>(inputctrl::kGetPrioritizedDeviceButtonId),
                                              On<&R::OnBind>(inputctrl::kSetDeviceButtonId)});
}

// --- What reaches the written LevelSceneCtrl (296) from elsewhere: the
// in-game menu requests it is sent and the character types it is asked for
// an override model.
void NoteLevelDelivery(const ScriptDelivery& delivery) {
  // The count does not return, but the test on the next line does so for every message other than
  // the override-model request, the menu request included.
  if (delivery.messageId == ScriptMessageId(levelscenectrl::kShowIngameMenu.GetSignature())) ++State().showIngameMenuCount;
  if (delivery.messageId != ScriptMessageId(levelscenectrl::kGetOverrideModel.GetSignature())) return;
  // The delivered argument arrives as text and is turned back into the character type's number.
  // The size check keeps std::stoi from being reached without an argument.
  const std::vector<std::string> a = ScriptKit::DeliveredArguments(delivery.messageId, delivery.cells);
  if (a.size() == 1) State().overrideModelsAsked.push_back(std::stoi(a[0]));
}

// --- PlayerCtrl (311), a stand-in for the written module that keeps the
// input and manager tests apart from it: answers its player id and camera, keeps the
// character it was activated with and records what it was told in
// State().playerCtrlCalls as "<name> <message> <arguments>".
struct PlayerCtrlD : ScriptModule<PlayerCtrlD> {};
const PlayerCtrlD::Property<int32_t> kPlayerId{"gameFlowPlayerId:integer", "0", nullptr};
const PlayerCtrlD::Property<bool> kIsInputActive{"m_tIsInputActive:truth", "false", nullptr};
const PlayerCtrlD::Property<EntityRef> kCtrlCharacterRoot{"m_eCharacterRoot:entity", nullptr, nullptr};
const PlayerCtrlD::Property<EntityRef> kCtrlCamera{"m_eCamera:entity", nullptr, nullptr};
struct PlayerCtrlRoot : PlayerCtrlD::Block<PlayerCtrlRoot> {
  void OnGetPlayerId(ScriptReply<int32_t> out) { out = Property(kPlayerId).Get(); }
  void OnGetCamera(ScriptReply<EntityRef> out) { out = Property(kCtrlCamera).Get(); }
  void OnLock(EntityRef key) { Record("lock " + NameOf(key)); }
  void OnUnlock(EntityRef key) { Record("unlock " + NameOf(key)); }
  // The properties are written before the call is recorded. For the control named playerCtrl0,
  // player 0 alone with a character named hero gives "playerCtrl0 activate 0 single hero".
  void OnActivate(int32_t player, bool coop, EntityRef character) {
    Property(kPlayerId) = player;
    Property(kCtrlCharacterRoot) = character;
    Record("activate " + std::to_string(player) + (coop ? " coop " : " single ") + NameOf(character));
  }
  // The id becomes -1 and not 0, because 0 is the first player's id. The camera is kept, so
  // OnGetCamera goes on answering it after deactivation.
  void OnDeactivate(bool sceneDeactivating) {
    Property(kPlayerId) = -1;
    Property(kCtrlCharacterRoot) = EntityRef();
    Record(std::string("deactivate ") + (sceneDeactivating ? "scene" : "play"));
  }
  void OnEnableHUD() { Record("enable_HUD"); }
  void OnDisableHUD() { Record("disable_HUD"); }
  void OnTestVisibilityCondition(EntityRef condition) { Record("visibility " + NameOf(condition)); }
  void OnShowTutorial(int32_t row) { Record("show_tutorial " + std::to_string(row)); }
  void OnHideTutorial() { Record("hide_tutorial"); }
  void OnGotPickup(int32_t ability) { Record("got_pickup " + std::to_string(ability)); }
  // The name is read through the script name property, and an empty reference gives "null", so a
  // record can be written for a missing key, condition or character.
  std::string NameOf(const EntityRef& e) const {
    return e.Get() ? std::string(PropertyOf(e, kNameProperty).Get().CStr()) : std::string("null");
  }
  // The control's own name comes first because both player controls write to the same list;
  // without it a test could not tell which of them was told.
  void Record(const std::string& call) const { State().playerCtrlCalls.push_back(NameOf(EntityRef(Self())) + " " + call); }
};
Script* RegisterPlayerCtrl(int index) {
  return RegisterScriptModule<PlayerCtrlD>(
      ScriptModuleHeader("PlayerCtrl", index).Base("Node"),
      {RootBlock<PlayerCtrlRoot>(), On<&PlayerCtrlRoot::OnGetPlayerId>(playerctrl::kGetPlayerId),
       On<&PlayerCtrlRoot::OnGetCamera>(playerctrl::kGetCamera), On<&PlayerCtrlRoot::OnLock>(playerctrl::kLockPlayer),
       On<&PlayerCtrlRoot::OnUnlock>(playerctrl::kUnlockPlayer),
       On<&PlayerCtrlRoot::OnActivate>(playerctrl::kActivatePlayerCtrl),
       On<&PlayerCtrlRoot::OnDeactivate>(playerctrl::kDeactivatePlayerCtrl),
       On<&PlayerCtrlRoot::OnEnableHUD>(playerctrl::kEnableHUD), On<&PlayerCtrlRoot::OnDisableHUD>(playerctrl::kDisableHUD),
       On<&PlayerCtrlRoot::OnTestVisibilityCondition>(playerctrl::kTestVisibilityCondition),
       On<&PlayerCtrlRoot::OnShowTutorial>(playerctrl::kShowTutorial),
       On<&PlayerCtrlRoot::OnHideTutorial>(playerctrl::kHideTutorial),
       On<&PlayerCtrlRoot::OnGotPickup>(playerctrl::kGotPickup)});
}

// --- The sound system node SoundLib's entry holds for the player manager:
// a double under the node type's name that counts the listeners it is given.
struct SoundSystemD : ScriptModule<SoundSystemD> {};
constexpr ScriptMessage<void(int32_t)> kSetNumberOfListeners{"setNumberOfListeners(integer)"};
// Each count is appended and none replaced, so a test sees every change of the listener number in
// order, repeats included.
struct SoundSystemRoot : SoundSystemD::Block<SoundSystemRoot> {
  void OnSetNumberOfListeners(int32_t count) { State().soundListeners.push_back(count); }
};
// The module indexes given to the test types in these sets are all different. A new double needs a
// number that no other module in the kit uses.
const int kSoundSystemDoubleIndex = 621;
Script* RegisterSoundSystem(int index) {
  return RegisterScriptModule<SoundSystemD>(
      ScriptModuleHeader("SoundSystemNode", index).Base("Node"),
      {RootBlock<SoundSystemRoot>(), On<&SoundSystemRoot::OnSetNumberOfListeners>(kSetNumberOfListeners)});
}

// --- The platform node's console services, answered from State().
struct PlatformD : ScriptModule<PlatformD> {};
// These signatures are written out here because the platform node's messages are not taken from a
// header. The parameter types and the answer type in the text must agree with the template
// arguments beside it.
constexpr ScriptMessage<bool(int32_t)> kIsUserSignedIn{"IsUserSignedIn(controller:integer):truth"};
constexpr ScriptMessage<bool()> kIsGamerProfileInitialized{"IsGamerProfileInitialized:truth"};
constexpr ScriptMessage<bool()> kGetYAxisInverseEnabled{"GetYAxisInverseEnabled:truth"};
constexpr ScriptMessage<int32_t()> kGetEnterButtonAssigment{"GetEnterButtonAssigment:integer"};
constexpr ScriptMessage<ScriptText(int32_t)> kGetControllerName{"GetControllerName(controller:integer):string"};
constexpr ScriptMessage<bool(int32_t, int32_t, int32_t)> kSetPresenceContext{
    "SetPresenceContext(contextId:integer,contextValue:integer,controller:integer):truth"};
constexpr ScriptMessage<bool(int32_t, int32_t, int32_t)> kSetPresenceProperty{
    "SetPresenceProperty(propertyId:integer,propertyValue:integer,controller:integer):truth"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kUpdatePresenceContext{
    "UpdatePresenceContext(contextId:integer,controller:integer):truth"};
constexpr ScriptMessage<bool()> kPlatformIsSaving{"command_is_saving:truth"};
struct PlatformRoot : PlatformD::Block<PlatformRoot> {
  // The reply starts as false and turns true at the first matching pad, then stays so. With
  // signed-in pads 0 and 2, asking for pad 2 goes false, then true; asking for pad 1 stays false,
  // as does any question when the list is empty.
  void OnIsUserSignedIn(ScriptReply<bool> out, int32_t pad) {
    out = false;
    for (int32_t signedIn : State().signedInPads) out = out.Get() || signedIn == pad;
  }
  void OnIsGamerProfileInitialized(ScriptReply<bool> out) { out = State().profileInitialized; }
  void OnGetYAxisInverseEnabled(ScriptReply<bool> out) { out = State().yAxisInverse; }
  // Whether a save runs: the written game state control asks its platform.
  void OnIsSaving(ScriptReply<bool> out) { out = State().saving; }
  void OnGetEnterButtonAssigment(ScriptReply<int32_t> out) { out = State().enterButton; }
  // The name is made from the number, as in "pad 1", so each controller has a distinct name that a
  // test can predict.
  void OnGetControllerName(ScriptReply<ScriptText> out, int32_t controller) {
    out = ScriptText(("pad " + std::to_string(controller)).c_str());
  }
  // The three presence messages share one list and begin with different words. Context 3 with
  // value 1 for controller 0 is kept as "context 3 1 0", and the answer is true.
  void OnSetPresenceContext(ScriptReply<bool> out, int32_t id, int32_t value, int32_t controller) {
    Record("context " + std::to_string(id) + " " + std::to_string(value) + " " + std::to_string(controller), out);
  }
  void OnSetPresenceProperty(ScriptReply<bool> out, int32_t id, int32_t value, int32_t controller) {
    Record("property " + std::to_string(id) + " " + std::to_string(value) + " " + std::to_string(controller), out);
  }
  void OnUpdatePresenceContext(ScriptReply<bool> out, int32_t id, int32_t controller) {
    Record("update " + std::to_string(id) + " " + std::to_string(controller), out);
  }
  // The reply is passed by reference so that the handler's own answer is set here. It is always
  // true: the double cannot play a platform that refuses a presence update.
  static void Record(const std::string& call, ScriptReply<bool>& out) {
    State().presence.push_back(call);
    out = true;
  }
};
const int kPlatformDoubleIndex = 620;
Script* RegisterPlatform(int index) {
  return RegisterScriptModule<PlatformD>(
      ScriptModuleHeader("GameFlowPlatformDouble", index).Base("Node"),
      {RootBlock<PlatformRoot>(), On<&PlatformRoot::OnIsUserSignedIn>(kIsUserSignedIn),
       On<&PlatformRoot::OnIsGamerProfileInitialized>(kIsGamerProfileInitialized),
       On<&PlatformRoot::OnGetYAxisInverseEnabled>(kGetYAxisInverseEnabled),
       On<&PlatformRoot::OnIsSaving>(kPlatformIsSaving),
       On<&PlatformRoot::OnGetEnterButtonAssigment>(kGetEnterButtonAssigment),
       On<&PlatformRoot::OnGetControllerName>(kGetControllerName),
       On<&PlatformRoot::OnSetPresenceContext>(kSetPresenceContext),
       On<&PlatformRoot::OnSetPresenceProperty>(kSetPresenceProperty),
       On<&PlatformRoot::OnUpdatePresenceContext>(kUpdatePresenceContext)});
}
// --- Contacts: a physics actor (its owner node), a collision node with its
// collision owner, and a sender that hands a trigger a contact of two actors.
struct ActorD : ScriptModule<ActorD> {};
// A contact leads to a character in two steps: the actor's owner is a collision node, and that
// node's m_eCollisionOwner is the character. MakeContactActor builds this chain.
const ActorD::Property<EntityRef> kActorOwner{"owner:entity", nullptr, nullptr};
struct CollisionBaseD : ScriptModule<CollisionBaseD> {};
const CollisionBaseD::Property<EntityRef> kCollisionOwner{"m_eCollisionOwner:entity", nullptr, nullptr};
struct ContactSenderD : ScriptModule<ContactSenderD> {};
// SendContact names this message by its types alone, in a string of its own. A change to the
// parameters has to be made in both places, and in the handler.
constexpr ScriptMessage<void(EntityRef, int32_t, EntityRef, EntityRef, Vector)> kSendContact{
    "kit_send_contact(target:entity,kind:integer,actora:entity,actorb:entity,normal:vector)"};
// Builds the contact record inside a script handler and passes it on, so a test in plain C++ needs
// to hand over only entities, a kind and a normal. The target receives the contact with this
// entity as the one that sent it on.
struct ContactSenderRoot : ContactSenderD::Block<ContactSenderRoot> {
  void OnSendContact(EntityRef target, int32_t kind, EntityRef actora, EntityRef actorb, Vector normal) {
    ScriptFunctionLocal<PhysicsContactInfo> info;
    info.Get().actora() = actora;
    info.Get().actorb() = actorb;
    info.Get().vnormal() = normal;
    // The kind travels as an integer and is turned back into the enumeration here. There is no
    // default case, so a number outside the three kinds sends nothing.
    switch (static_cast<ContactKind>(kind)) {
      case ContactKind::kAdded:
        HANDLER_SEND(target, playertutorial::kCollisionContactAdded, info.Get());
        break;
      case ContactKind::kRemoved:
        HANDLER_SEND(target, playertutorial::kCollisionContactRemoved, info.Get());
        break;
      case ContactKind::kResponse:
      {
        // The response message is a question, so it goes out through Ask, which needs a variable
        // to put the answer in. The answer is not kept; a test looks at what the target did.
        bool answer = false;
        Ask(answer, target, characterphysics::kCollisionResponse, info.Get());
        break;
      }
    }
  }
};
// A property sequence node's play position and its Play and Stop.
struct SequenceD : ScriptModule<SequenceD> {};
// Play and Stop are accepted but do nothing, so the position does not advance by itself. It stays
// at the value a test writes, which makes any point of a sequence reachable without stepping time.
const SequenceD::Property<float> kRelPlayPos{"relPlayPos:number", "0", nullptr};
constexpr ScriptMessage<void()> kSequencePlay{"Play"};
constexpr ScriptMessage<void()> kSequenceStop{"Stop"};
struct SequenceRoot : SequenceD::Block<SequenceRoot> {
  void OnPlay() {}
  void OnStop() {}
};
const int kSequenceDoubleIndex = 625;
const int kActorDoubleIndex = 622;
const int kContactSenderIndex = 624;
// UseContactSender sets this, directly or by way of Wire, and SendContact sends through it. One of
// the two must therefore have run for the current kit before a contact is sent.
Entity* g_contactSender = nullptr;

// Use clears this pointer and Wire fills it, so between the two calls the "platform" value is null
// and does not lead to an earlier test's entity.
Entity* g_platform = nullptr;
// The pointer is read each time the value is asked for, not when it is registered. That is why Use
// can register the value before Wire has made the platform.
void PlatformValue(BuiltinModule*, ValueCell* out) { SetCellPointer(out, g_platform); }

// What reaches the written game-event control: each broadcast, registration
// and removal per event, into State().
void NoteGameEventDelivery(const ScriptDelivery& delivery) {
  // The arguments come as text with the event first. Messages without arguments are dropped here,
  // before args[0] is read below.
  const std::vector<std::string> args = ScriptKit::DeliveredArguments(delivery.messageId, delivery.cells);
  if (args.empty()) return;
  if (delivery.messageId == ScriptMessageId(gameeventctrl::kBroadcastGameEvent.GetSignature())) {
    State().broadcasts.push_back(args[0]);
  } else if (delivery.messageId == ScriptMessageId(gameeventctrl::kRegisterGameEventListener.GetSignature())) {
    // A registration is noted twice: with its listener in one list, and in the running order of
    // registrations and removals in the other. It reads a second argument, so the message must
    // keep at least two.
    State().listeners.push_back(args[0] + " " + args[1]);
    State().listenerCalls.push_back("register " + args[0]);
  } else if (delivery.messageId == ScriptMessageId(gameeventctrl::kUnregisterGameEventListener.GetSignature())) {
    // A removal does not take the entry out of State().listeners. That list tells who has ever
    // registered since the last reset, not who is registered now.
    State().listenerCalls.push_back("unregister " + args[0]);
  }
}

}  // namespace

// The small set-up, for tests that need only the level control's deliveries noted. It resets the
// state as Use does, so answers have to be set after it.
void UseLevelSceneCtrl(GameModuleKit& kit) {
  State() = GameFlowState();
  kit.Kit().WatchDeliveries({"LevelSceneCtrl"}, &NoteLevelDelivery);
}

void Use(GameModuleKit& kit) {
  State() = GameFlowState();
  g_platform = nullptr;
  kit.Kit().WatchDeliveries({"LevelSceneCtrl"}, &NoteLevelDelivery);
  kit.OverrideWithStrictDouble(311, &RegisterPlayerCtrl, kPlayerCtrlStandIn);
  kit.Kit().WatchDeliveries({"GameEventCtrl"}, &NoteGameEventDelivery);
  // The collision base needs no behaviour here: it has no handlers and serves only to hold
  // m_eCollisionOwner for the contact chain. Being strict, it stands under the type name
  // CollisionBase that MakeContactActor asks for.
  kit.OverrideWithStrictDouble(
      145,
      [](int i) {
        return RegisterScriptModule<CollisionBaseD>(ScriptModuleHeader("CollisionBase", i).Base("Node"),
                                                    {RootBlock<SharedRoot<CollisionBaseD>>()});
      },
      kReplacedByCollisionBase);
  // Without a builtin module the value is left out and the rest of the set-up still holds; scripts
  // then have no "platform" from here.
  if (BuiltinModule* builtins = GetBuiltinModule())
    builtins->AddBuiltinValue(g_entityType, "platform", &PlatformValue, "gameflowdoubles::platform");
}

// Only the type is replaced here. The entity comes from MakeInputCtrlStandIn, and the devices and
// buttons from State(), which must be filled after Use has reset it.
void UseInputCtrlStandIn(GameModuleKit& kit) {
  kit.OverrideWithStrictDouble(100, &RegisterInputStandIn, "nothing (InputCtrl is written; a stand-in answering from State())");
}

Entity* MakeInputCtrlStandIn(GameModuleKit& kit) {
  Entity* input = kit.Make("InputCtrl", "input");
  kit.Kit().SetPropertyValue(kit.Library(14), "_eInputCtrl", EntityRef(input));
  return input;
}

// Has to come before Wire, which makes the game state control by its type name and so gets
// whichever module stands under that name by then.
void UseGameStateStandIn(GameModuleKit& kit) { kit.OverrideWithStrictDouble(90, &RegisterGameStateStandIn, kGameStateCtrlStandIn); }

namespace {

// Reads the raw cells: the first holds the text's number, the second the entity to be told of the
// answer. Showing text 12 gives "show 12". Hiding leaves warningListener as it was, so a test can
// still answer through it after the window has closed.
void NoteWarningDelivery(const ScriptDelivery& delivery) {
  if (delivery.messageId == ScriptMessageId(warningwindow::kShowWarning.GetSignature())) {
    State().warnings.push_back("show " + std::to_string(GetCellInt(delivery.cells)));
    State().warningListener = GetCellEntity(delivery.cells + 1);
  } else if (delivery.messageId == ScriptMessageId(warningwindow::kHideWarning.GetSignature())) {
    State().warnings.push_back("hide");
  }
}

}  // namespace

// Makes the window, its text boxes and its control, links them and then initializes them. The
// links are set before any initialize message goes out, so the control's handlers find its window
// and buttons in place. The watcher is added first, so a warning shown or hidden during the set-up
// is noted as well.
WarningWindow WireWarningWindow(GameModuleKit& kit) {
  WarningWindow w;
  ScriptKit& k = kit.Kit();
  k.WatchDeliveries({"WarningWindowCtrl"}, &NoteWarningDelivery);
  w.window = kit.Make("MenuWindow", "WarningWindow", "Node", kit.Scene());
  w.description = kit.MakeNode("TextBox", "Description", CastToNodeClass(w.window));
  w.accept = kit.MakeNode("TextBox", "Accept", CastToNodeClass(w.window));
  w.cancel = kit.MakeNode("TextBox", "Cancel", CastToNodeClass(w.window));
  w.ctrl = kit.Make("WarningWindowCtrl", "warningWindow", "Node", kit.Scene());
  k.SetPropertyValue(w.ctrl, "_eWindow", EntityRef(w.window));
  k.SetPropertyValue(w.ctrl, "_eDescription", EntityRef(w.description));
  // The right button is the accepting one and the left the cancelling one; a test that presses a
  // button depends on this pairing.
  k.SetPropertyValue(w.ctrl, "_eRightButton", EntityRef(w.accept));
  k.SetPropertyValue(w.ctrl, "_eLeftButton", EntityRef(w.cancel));
  // The window it opens pauses the game: it polls on the real clock.
  k.SetPropertyValue(w.ctrl, "useRealtime", true);
  // Two passes and not one: the window and the control have both finished their local step before
  // either takes the external one, in which it may rely on the other.
  for (Entity* e : {w.window, w.ctrl}) k.Send(e, "initialize_local");
  for (Entity* e : {w.window, w.ctrl}) k.Send(e, "initialize_external");
  return w;
}

// Answers the text slot the description box holds while the window is visible, and -1 when it is
// not. Visibility is asked first because the box may still hold the slot of an earlier warning.
int32_t ShownWarningText(GameModuleKit& kit, const WarningWindow& warnings) {
  // The cells start zeroed and the truth answer is read from the first of them, so a question that
  // writes no answer counts as not visible.
  ValueCell cells[2] = {};
  kit.Kit().Send(warnings.ctrl, "command_is_visible:truth", cells);
  if (!GetCellTruth(cells)) return -1;
  return kit.Kit().Property<int32_t>(warnings.description, "textSlotIndex");
}

// Makes the whole game-flow world and returns its entities. The types come from what the Use
// functions registered, so those calls go first. The master and level controls are made in any
// case; the two flags decide only whether the library knows them, which lets a test run without an
// entry and put it in later.
Wired Wire(GameModuleKit& kit, bool withMaster, bool withLevel) {
  Wired w;
  RegisterPlatform(kPlatformDoubleIndex);
  w.platform = kit.Make("GameFlowPlatformDouble", "platform");
  // Filled before the settings and the game state control are made, so that either finds the
  // platform if it asks for it from here on.
  g_platform = w.platform;
  w.settings = kit.Make("SettingsState", "settings");
  w.gameState = kit.Make("GameStateCtrl", "gameState");
  kit.Kit().SetPropertyValueWhereDeclared(w.gameState, "_eSettingsState", EntityRef(w.settings));
  kit.Kit().SetPropertyValue(kit.Library(17), "m_eGameStateCtrl", EntityRef(w.gameState));
  w.master = kit.Make("MasterSceneCtrl", "master");
  w.level = kit.Make("LevelSceneCtrl", "level");
  if (withMaster) kit.Kit().SetPropertyValue(kit.Library(13), "g_eMasterSceneCtrl", EntityRef(w.master));
  if (withLevel) kit.Kit().SetPropertyValue(kit.Library(13), "g_eLevelSceneCtrl", EntityRef(w.level));
  w.manager = kit.Make("PlayerManager", "manager");
  kit.Kit().SetPropertyValue(kit.Library(16), "m_ePlayerManager", EntityRef(w.manager));
  // The control at place i gets player id i, and the list below is filled in the same order, so
  // the place in the manager's list and the id agree at the start.
  for (int32_t i = 0; i < 2; ++i) {
    w.playerCtrl[i] = kit.Make("PlayerCtrl", i == 0 ? "playerCtrl0" : "playerCtrl1");
    kit.Kit().SetPropertyValueWhereDeclared(w.playerCtrl[i], "gameFlowPlayerId", i);
  }
  // The list is built in a function-local holder and then handed to the manager's property as a
  // whole, which replaces what the list held before.
  ScriptFunctionLocal<ScriptList<EntityRef>> controls;
  controls.Get().PushBack(EntityRef(w.playerCtrl[0]));
  controls.Get().PushBack(EntityRef(w.playerCtrl[1]));
  kit.Kit().SetPropertyValue(w.manager, "m_ePlayerCtrlList", controls.Get());
  // Registered here and not in Use; the type must exist before the sound system entity is made
  // further down.
  RegisterSoundSystem(kSoundSystemDoubleIndex);
  // The actor has no handlers; its owner property is all that a contact needs. After this,
  // MakeContactActor can make one.
  RegisterScriptModule<ActorD>(ScriptModuleHeader("GameFlowActorDouble", kActorDoubleIndex).Base("Node"),
                               {RootBlock<SharedRoot<ActorD>>()});
  UseContactSender(kit);
  RegisterScriptModule<SequenceD>(ScriptModuleHeader("GameFlowSequenceDouble", kSequenceDoubleIndex).Base("Node"),
                                  {RootBlock<SequenceRoot>(), On<&SequenceRoot::OnPlay>(kSequencePlay),
                                   On<&SequenceRoot::OnStop>(kSequenceStop)});
  w.sound = kit.Make("SoundSystemNode", "soundSystem");
  kit.Kit().SetPropertyValue(kit.Library(1), "g_eSoundCtrl", EntityRef(w.sound));
  w.events = kit.MakeGameEventCtrl("events");
  return w;
}

// Builds the chain from the inside out: the collision node points to the character and the actor
// to the collision node. The actor is returned, since that is what a contact carries. Both
// entities get the same name. The collision type comes from Use and the actor type from Wire, so
// both must have run.
Entity* MakeContactActor(GameModuleKit& kit, Entity* character, const char* name) {
  Entity* collision = kit.Make("CollisionBase", name);
  Entity* actor = kit.Make("GameFlowActorDouble", name);
  kit.Kit().SetPropertyValue(collision, "m_eCollisionOwner", EntityRef(character));
  kit.Kit().SetPropertyValue(actor, "owner", EntityRef(collision));
  return actor;
}

// Wire calls this itself. A test that sends contacts without Wire can call it alone, as it needs
// nothing but the kit.
void UseContactSender(GameModuleKit& kit) {
  RegisterScriptModule<ContactSenderD>(ScriptModuleHeader("KitContactSender", kContactSenderIndex).Base("Node"),
                                       {RootBlock<ContactSenderRoot>(), On<&ContactSenderRoot::OnSendContact>(kSendContact)});
  g_contactSender = kit.Make("KitContactSender", "contactSender");
}

// The short form covers contacts that begin or end and gives them a default normal. A response
// contact, or one whose normal matters, needs the form below.
void SendContact(GameModuleKit& kit, Entity* trigger, Entity* actorA, Entity* actorB, bool added) {
  SendContact(kit, trigger, added ? ContactKind::kAdded : ContactKind::kRemoved, actorA, actorB, Vector());
}

// The types in the message text must match the values that follow in number and order, and the
// kind goes as an integer because script messages do not know the C++ enumeration.
void SendContact(GameModuleKit& kit, Entity* target, ContactKind kind, Entity* actorA, Entity* actorB, const Vector& normal) {
  kit.Kit().SendValues(g_contactSender, "kit_send_contact(entity,integer,entity,entity,vector)", EntityRef(target),
                       static_cast<int32_t>(kind), EntityRef(actorA), EntityRef(actorB), normal);
}

// The connection is set both as the current and as the pending state, so the controller counts as
// connected from the start and the first Update does not change that.
FakeGameController::FakeGameController(const char* productName, bool connected) : m_pendingConnected(connected) {
  m_name = productName;
  m_connected = connected;
}

// Carries the pending input over into the live state, so what a test sets is seen from the next
// Update on, as with a real device that is polled. While disconnected, all buttons read as up and
// all sticks as centred. The pending values are kept, so a button still held shows as down again
// after reconnecting.
void FakeGameController::Update(bool) {
  m_connected = m_pendingConnected;
  for (int32_t b = 0; b < kGamepadButtonCount; ++b) SetDigitalButton(b, m_connected && m_pending[b]);
  for (int32_t s = 0; s < kGamepadStickCount; ++s) {
    m_sticks[s][0] = m_connected ? m_pendingSticks[s][0] : 0.0f;
    m_sticks[s][1] = m_connected ? m_pendingSticks[s][1] : 0.0f;
  }
}

// Changes the pending state only. A button number outside the gamepad's range is ignored, so the
// array is not written beyond its ends.
void FakeGameController::SetButton(int32_t button, bool down) {
  if (button >= 0 && button < kGamepadButtonCount) m_pending[button] = down;
}

// The range check is the same as for buttons. The values themselves are stored as given, without
// clamping, so a test should keep to the range a real stick would report.
void FakeGameController::SetStick(int32_t stick, float x, float y) {
  if (stick < 0 || stick >= kGamepadStickCount) return;
  m_pendingSticks[stick][0] = x;
  m_pendingSticks[stick][1] = y;
}

// The controller is added to the game's list and also returned, so that the test can press buttons
// on it. Nothing here deletes it or keeps a second pointer to it.
FakeGameController* AddFakeController(const char* productName, bool connected) {
  FakeGameController* controller = new FakeGameController(productName, connected);
  AddGameController(controller);
  return controller;
}


// --- The neighbours of the game state control (Game flow 3): each records
// what it is told in State().calls.
namespace {

// Progress, sound, picture, checkpoint, ability and listener records all go into this one list. A
// test can therefore check the order across modules, such as a listener being told before an
// ability node is switched.
void Record(const std::string& call) { State().calls.push_back(call); }
std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
  return text;
}

// What reaches the written LevelProgressState (91): "progress: unlock
// <playable> <index> on|off" and "progress: reset".
void RecordProgressDelivery(const ScriptDelivery& delivery) {
  const std::vector<std::string> a = ScriptKit::DeliveredArguments(delivery.messageId, delivery.cells);
  // The three arguments are the playable, the index and the truth, which comes as the word "true"
  // or "false". Arguments 0, 3 and true give "progress: unlock 0 3 on".
  if (delivery.messageId == ScriptMessageId(levelprogressstate::kUnlockAbility.GetSignature()) && a.size() == 3) {
    Record("progress: unlock " + a[0] + " " + a[1] + (a[2] == "true" ? " on" : " off"));
  } else if (delivery.messageId == ScriptMessageId(levelprogressstate::kResetLevelProgress.GetSignature())) {
    Record("progress: reset");
  }
}

// What reaches the written sound controller (SoundLib's entry): the volume
// messages with their factors, "sound: master 1".
void RecordSoundDelivery(const ScriptDelivery& delivery) {
  // The table holds references to the message constants, which live at namespace scope and so
  // outlast it. Another volume category needs only another row.
  const struct {
    const ScriptMessage<void(float)>& message;
    const char* category;
  } volumes[] = {{soundctrl::kSetMasterVolume, "master"},
                 {soundctrl::kSetEffectsVolume, "effects"},
                 {soundctrl::kSetVoiceVolume, "voice"},
                 {soundctrl::kSetMusicVolume, "music"}};
  for (const auto& volume : volumes) {
    // Arguments are read only after a message has matched, so other messages to the sound
    // controller cost just four comparisons and leave no record.
    if (delivery.messageId != ScriptMessageId(volume.message.GetSignature())) continue;
    const std::vector<std::string> a = ScriptKit::DeliveredArguments(delivery.messageId, delivery.cells);
    if (a.size() == 1) Record(std::string("sound: ") + volume.category + " " + Number(std::stof(a[0])));
  }
}

// FXGfxEffectCtrl (58): a GFX node in EffectsLib's list; the picture
// settings the library forwards to it.
struct GfxNodeD : ScriptModule<GfxNodeD> {};
// The node keeps no values; each setting is recorded as it arrives, as in "effects: gamma 1.2".
// Setting the same value twice gives two records, so a test can also see needless forwarding.
struct GfxNodeRoot : GfxNodeD::Block<GfxNodeRoot> {
  void OnBrightness(float n) { Record("effects: brightness " + Number(n)); }
  void OnContrast(float n) { Record("effects: contrast " + Number(n)); }
  void OnGamma(float n) { Record("effects: gamma " + Number(n)); }
  void OnSaturation(float n) { Record("effects: saturation " + Number(n)); }
};
// The number in each signature matches the float parameter of its handler. These texts have to
// equal the messages that the effects library sends, or the settings do not reach the node.
constexpr ScriptMessage<void(float)> kGfxSetBrightness{"command_set_brightness(number)"};
constexpr ScriptMessage<void(float)> kGfxSetContrast{"command_set_contrast(number)"};
constexpr ScriptMessage<void(float)> kGfxSetGamma{"command_set_gamma(number)"};
constexpr ScriptMessage<void(float)> kGfxSetSaturation{"command_set_saturation(number)"};
Script* RegisterGfxNode(int index) {
  using B = GfxNodeRoot;
  return RegisterScriptModule<GfxNodeD>(ScriptModuleHeader("FXGfxEffectCtrl", index).Base("Node"),
                                        {RootBlock<B>(), On<&B::OnBrightness>(kGfxSetBrightness),
                                         On<&B::OnContrast>(kGfxSetContrast), On<&B::OnGamma>(kGfxSetGamma),
                                         On<&B::OnSaturation>(kGfxSetSaturation)});
}

// A checkpoint (the checkpoint trigger action), a stream block and an
// ability node, as test types: each records what it is told.
struct CheckpointD : ScriptModule<CheckpointD> {};
constexpr ScriptMessage<void()> kRestoreCheckpoint{"command_restore_checkpoint"};
struct CheckpointRoot : CheckpointD::Block<CheckpointRoot> {
  // The record is built from the entity's own name, which must therefore be set; MakeCheckpoint
  // gives it one.
  void OnRestore() { Record("checkpoint: restore " + std::string(Self()->GetName())); }
};
struct StreamBlockD : ScriptModule<StreamBlockD> {};
// The id belongs to the entity and not to State(), so several stream blocks can stand side by side
// with different ids. One that is given none answers 0.
const StreamBlockD::Property<int32_t> kStreamBlockId{"gameFlowStreamBlockId:integer", "0", nullptr};
constexpr ScriptMessage<int32_t()> kGetId{"command_get_ID:integer"};
struct StreamBlockRoot : StreamBlockD::Block<StreamBlockRoot> {
  void OnGetId(ScriptReply<int32_t> out) { out = Property(kStreamBlockId).Get(); }
};
struct AbilityNodeD : ScriptModule<AbilityNodeD> {};
constexpr ScriptMessage<void(bool)> kSetAbilityState{"command_set_ability_state(tUnlocked:truth)"};
struct AbilityNodeRoot : AbilityNodeD::Block<AbilityNodeRoot> {
  // Only the change is recorded, as in "node: jump on", and no state is held. Telling a node twice
  // that it is unlocked gives two equal records.
  void OnSetAbilityState(bool on) {
    Record("node: " + std::string(Self()->GetName()) + (on ? " on" : " off"));
  }
};
// A game-state event listener.
struct ListenerD : ScriptModule<ListenerD> {};
// Writes the game state control's events into the same list as the other records. Saving and
// loading end with a code, which is kept in the text: a save finished with code 0 gives "listener:
// save complete 0". The listener's name is not recorded, so two listeners in one test cannot be
// told apart.
struct ListenerRoot : ListenerD::Block<ListenerRoot> {
  void OnStartupStarted() { Record("listener: startup started"); }
  void OnStartupComplete() { Record("listener: startup complete"); }
  void OnSavingStarted() { Record("listener: saving started"); }
  void OnSaveComplete(int32_t code) { Record("listener: save complete " + std::to_string(code)); }
  void OnLoadingStarted() { Record("listener: loading started"); }
  void OnLoadComplete(int32_t code) { Record("listener: load complete " + std::to_string(code)); }
  void OnAbilityUnlocked() { Record("listener: ability unlocked"); }
};
const int kCheckpointDoubleIndex = 626;
const int kStreamBlockDoubleIndex = 627;
const int kAbilityNodeDoubleIndex = 628;
const int kListenerDoubleIndex = 629;
// WireGameState calls this first. The four Make functions for these types work only after it, as
// they make entities by the names registered here.
void RegisterTestTypes() {
  using L = ListenerRoot;
  RegisterScriptModule<ListenerD>(ScriptModuleHeader("GameFlowListenerDouble", kListenerDoubleIndex).Base("Node"),
                                  {RootBlock<L>(), On<&L::OnStartupStarted>(gamestatectrl::kStartupStarted),
                                   On<&L::OnStartupComplete>(gamestatectrl::kStartupComplete),
                                   On<&L::OnSavingStarted>(gamestatectrl::kSavingStarted),
                                   On<&L::OnSaveComplete>(gamestatectrl::kSaveComplete),
                                   On<&L::OnLoadingStarted>(gamestatectrl::kLoadingStarted),
                                   On<&L::OnLoadComplete>(gamestatectrl::kLoadComplete),
                                   On<&L::OnAbilityUnlocked>(gamestatectrl::kAbilityUnlocked)});
  RegisterScriptModule<CheckpointD>(ScriptModuleHeader("GameFlowCheckpointDouble", kCheckpointDoubleIndex).Base("Node"),
                                    {RootBlock<CheckpointRoot>(), On<&CheckpointRoot::OnRestore>(kRestoreCheckpoint)});
  RegisterScriptModule<StreamBlockD>(ScriptModuleHeader("GameFlowStreamBlockDouble", kStreamBlockDoubleIndex).Base("Node"),
                                     {RootBlock<StreamBlockRoot>(), On<&StreamBlockRoot::OnGetId>(kGetId)});
  RegisterScriptModule<AbilityNodeD>(ScriptModuleHeader("GameFlowAbilityNodeDouble", kAbilityNodeDoubleIndex).Base("Node"),
                                     {RootBlock<AbilityNodeRoot>(), On<&AbilityNodeRoot::OnSetAbilityState>(kSetAbilityState)});
}

}  // namespace

// Adds to Use and does not replace it: the shared state is not reset here. The sound nodes are
// brought in because WireGameState makes its SoundCtrl on the SoundSystemNode base.
void UseGameState(GameModuleKit& kit) {
  kit.Kit().WatchDeliveries({"LevelProgressState"}, &RecordProgressDelivery);
  kit.UseSoundNodes();
  kit.Kit().WatchDeliveries({"SoundCtrl"}, &RecordSoundDelivery);
  kit.OverrideWithStrictDouble(58, &RegisterGfxNode, kReplacedByGfxNodes);
}

GameStateWired WireGameState(GameModuleKit& kit, const Wired& w) {
  RegisterTestTypes();
  GameStateWired g;
  g.progress = kit.Make("LevelProgressState", "progress");
  kit.Kit().SetPropertyValue(w.gameState, "_eLevelProgressState", EntityRef(g.progress));
  // The written sound controller enters itself in SoundLib as it is made.
  g.sound = kit.Make("SoundCtrl", "sound", "SoundSystemNode");
  g.sessionLog = kit.StartSessionLog();
  g.gfx = kit.Make("FXGfxEffectCtrl", "gfx");
  // The node is appended to the library's own list, so nodes entered earlier stay in it. Through
  // this list the library's picture settings reach the recording node.
  kit.Kit().Property<ScriptList<EntityRef>>(kit.Library(22), "g_eGfxNodeList").PushBack(EntityRef(g.gfx));
  return g;
}

Entity* MakeCheckpoint(GameModuleKit& kit, const char* name) { return kit.Make("GameFlowCheckpointDouble", name); }
// The id is set only if the entity was made; otherwise the caller gets the null pointer back and
// has to check it.
Entity* MakeStreamBlock(GameModuleKit& kit, const char* name, int32_t id) {
  Entity* block = kit.Make("GameFlowStreamBlockDouble", name);
  if (block) kit.Kit().SetPropertyValue(block, "gameFlowStreamBlockId", id);
  return block;
}
Entity* MakeAbilityNode(GameModuleKit& kit, const char* name) { return kit.Make("GameFlowAbilityNodeDouble", name); }
Entity* MakeListener(GameModuleKit& kit, const char* name) { return kit.Make("GameFlowListenerDouble", name); }

// --- The audio set-up: SoundCtrl's pool and default group, the written
// speech controller and subtitle box, and a subtitle node (see the header).
namespace {

// A subtitle node: the engine's SubtitleSlot whose answers come from the
// test: subtitles for every sound, the line it is given.
struct AudioSubtitleNodeD : ScriptModule<AudioSubtitleNodeD> {};
// The line is a property of the node and not part of State(), so each subtitle node can answer a
// different one. A test writes it by this name.
const AudioSubtitleNodeD::Property<int32_t> kAudioSubtitleLine{"audioKitSubtitleLine:integer", "0", nullptr, 3};
constexpr ScriptMessage<bool(EntityRef)> kAudioHasSubtitle{"HasSubtitleForSoundSlot(soundslot:entity):truth"};
constexpr ScriptMessage<int32_t(EntityRef, float)> kAudioSubtitleIndex{
    "GetIndexFromSoundSlotAndTime(soundslot:entity, time:number):integer"};
// Every sound has a subtitle here, and the line does not depend on the sound or the time. A test
// moves to the next line by changing the property, not by letting time pass.
struct AudioSubtitleNodeRoot : AudioSubtitleNodeD::Block<AudioSubtitleNodeRoot> {
  void OnHas(ScriptReply<bool> out, EntityRef) { out = true; }
  void OnIndex(ScriptReply<int32_t> out, EntityRef, float) { out = Property(kAudioSubtitleLine).Get(); }
};
const int kAudioSubtitleNodeIndex = 631;

}  // namespace

// Separate from State(), so the reset in Use does not empty it; UseAudioDoubles does that.
std::vector<std::string>& AudioLog() {
  static std::vector<std::string> log;
  return log;
}

// The audio modules are the written ones, so there is nothing to replace, and the kit is not
// needed. Without this call the deliveries of an earlier test would still be in the log.
void UseAudioDoubles(GameModuleKit&) { AudioLog().clear(); }

namespace {
// Goes parent first, then each child with all that is below it. The first child is looked up after
// the node has handled the message, so children that a node makes while handling it receive it
// too.
void SendOverAudioKitSubtree(ScriptKit& kit, Node* node, const char* message) {
  kit.Send(node, message);
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling())
    SendOverAudioKitSubtree(kit, child, message);
}
}  // namespace

// Builds a small level with the sound groups and the sound controller under it, initializes that
// tree, and then adds the speech control, the subtitle box and the subtitle node type. The reserve
// is the number handed to the sound controller before it is initialized.
AudioWired WireAudio(GameModuleKit& kit, int reserve) {
  AudioWired a;
  ScriptKit& k = kit.Kit();
  Entity* level = kit.MakeNode("Node", "level", kit.Scene());
  Node* levelNode = CastToNodeClass(level);
  Entity* audio = kit.MakeNode("Node", "audio", levelNode);
  const char* const groups[] = {"MasterSoundGroup", "EffectsGroup", "VoiceGroup", "MusicGroup"};
  for (const char* name : groups) {
    Entity* group = kit.Make("SoundGrp", name, "SoundGroup", levelNode);
    // The effects group is the one returned as the default group; the others are made so that the
    // level has all four by name.
    if (std::string(name) == "EffectsGroup") a.defaultGroup = group;
  }
  a.soundCtrl = kit.Make("SoundCtrl", "sound ctrl", "SoundSystemNode", CastToNodeClass(audio));
  // Returns early with the default group filled but no pool, speech control or subtitles, so a
  // caller should check soundCtrl before using the rest.
  if (!a.soundCtrl) return a;
  // Must be set before the two passes below, as the pool is collected straight after them and a
  // later value would come too late for it.
  k.SetPropertyValue(a.soundCtrl, "_iSoundCtrlReserve", reserve);
  // The whole level takes the local message before any node takes the external one, so in the
  // second pass each node can count on the others having done their local part.
  SendOverAudioKitSubtree(k, levelNode, "initialize_local");
  SendOverAudioKitSubtree(k, levelNode, "initialize_external");
  // The pool is read from the controller's direct children after initialization. Children that are
  // not sound controllers are passed over, and the order of the pool is the order of the children.
  for (Node* child = CastToNodeClass(a.soundCtrl)->GetFirstChild(); child; child = child->GetNextSibling()) {
    if (CastToSoundController(child)) a.pool.push_back(child);
  }
  a.speakCtrl = kit.Make("SpeakCtrl", "speak ctrl");
  // Scripts find the speech control through this library entry. It was made after the two passes
  // and is not under the level, so it gets neither initialize message here.
  k.SetPropertyValue(kit.Library(21), "m_eSpeakCtrl", EntityRef(a.speakCtrl));
  // The written subtitle box enters itself in PlayerLib.
  a.subtitles = kit.Make("SubtitleHUD", "subtitles", "TextBox");
  // The box was made after the passes too, so its local step is sent to it by hand.
  k.Send(a.subtitles, "initialize_local");
  RegisterScriptModule<AudioSubtitleNodeD>(
      ScriptModuleHeader("AudioKitSubtitleNode", kAudioSubtitleNodeIndex).Base("SubtitleSlot"),
      {RootBlock<AudioSubtitleNodeRoot>(), On<&AudioSubtitleNodeRoot::OnHas>(kAudioHasSubtitle),
       On<&AudioSubtitleNodeRoot::OnIndex>(kAudioSubtitleIndex)});
  // Added last on purpose of order: the initialize messages sent above are not in the log, which
  // starts with what the test itself sets off. The three types share one log, so the order between
  // sound, speech and subtitles can be read from it.
  k.WatchDeliveries({"SoundCtrl", "SpeakCtrl", "SubtitleHUD"}, [](const ScriptDelivery& d) {
    AudioLog().push_back(ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells));
  });
  return a;
}

// The type is registered in WireAudio, so that must have run. The base is named again here and has
// to be the one the type was registered with.
Entity* MakeSubtitleNode(GameModuleKit& kit, const char* name) { return kit.Make("AudioKitSubtitleNode", name, "SubtitleSlot"); }

// Hands the node over by message, as a script would, and not by writing a property. Since the
// subtitle box is watched, this delivery is itself noted in AudioLog, which a test comparing the
// whole log must allow for.
void SetSubtitleSlot(GameModuleKit& kit, const AudioWired& audio, Entity* slot) {
  kit.Kit().SendValues(audio.subtitles, "command_set_subtitle_slot(entity)", EntityRef(slot));
}

}  // namespace gameflowdoubles
