// TriggerUse (331) with the written character roots, player controllers,
// fragments, actions and game-event control: set-up, entries, the use
// requests and their dispatch by use type, quarantine and reactivation, the
// AI partner's guidance, the models and their glow, the end of an
// interaction on scene deactivation. Characters come in as the character
// volume reports them (its lists, then its notice to the trigger itself).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/triggers/triggeruse_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/datatype.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/game/triggers/triggerfixture.h"
#include "tests/support/animationctrldoubles.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/registrationcheck.h"

namespace triggertest {
namespace {

// What a hero's parts are told: its behaviour handler, physics component and
// animation controller are one probe that takes their messages (allowing
// every use) and records them.
struct UseProbe : ScriptModule<UseProbe> {};
// One flag answers two different questions: OnHeld for a probe that stands in for a partner
// trigger, and OnButton for a probe that stands in for the input controller. A test sets it by
// name as "testHeld"; until then both answers are false.
const UseProbe::Property<bool> kProbeHeld{"testHeld:truth", "false", nullptr, 3};
// Read by OnPressed alone, so a test can report a press without the button counting as held down.
const UseProbe::Property<bool> kProbePressed{"testPressed:truth", "false", nullptr, 3};
// Where a property sequence keeps its relative play position.
const UseProbe::Property<float> kProbeRelPlayPos{"relPlayPos:number", "-1.000000", nullptr, 3};
// The handlers return nothing or a canned answer. Recording is not done here but by the delivery
// watch set up in TriggerUseTest::SetUp, so a handler with an empty body still leaves a line in
// m_probe.
struct UseProbeRoot : UseProbe::Block<UseProbeRoot> {
  void OnHeld(ScriptReply<bool> out) { out = Property(kProbeHeld).Get(); }
  // Player and button numbers are ignored: the answer is the same for any player and any button.
  void OnButton(ScriptReply<bool> out, int32_t, int32_t) { out = Property(kProbeHeld).Get(); }
  void OnPressed(ScriptReply<bool> out, int32_t, int32_t) { out = Property(kProbePressed).Get(); }
  void OnFollow(EntityRef, float, bool) {}
  void OnNothing() {}
  void OnListener(EntityRef) {}
  // A fixed yes, so a use refused in a test is refused by the trigger's own rules and not by the
  // hero's parts.
  void OnUseAllowed(ScriptReply<bool> out) { out = true; }
  // The hands rise twice as fast as the animation plays.
  void OnInteractPos(ScriptReply<Vector> out, float nPlayPos) { out = Vector(0.5f, 2.0f * nPlayPos, 0.25f); }
};
// These constants tie a signature string to a C++ type; SetUp registers the probe's handlers under
// them. The type in the angle brackets has to fit both the string and the handler, for example
// (entity, number, truth) for OnFollow.
constexpr ScriptMessage<void(EntityRef, float, bool)> kProbeFollow{
    "command_set_follow_pivot(ePivot:entity,nDistance:number,tAlignToZAxis:truth)"};
constexpr ScriptMessage<void()> kProbeStopForced{"command_stop_forced_state"};
constexpr ScriptMessage<bool()> kProbeUseAllowed{"command_is_use_allowed:truth"};
constexpr ScriptMessage<void(EntityRef)> kProbeAddListener{"command_add_animation_message_listener(eListener:entity)"};
constexpr ScriptMessage<void(EntityRef)> kProbeRemoveListener{"command_remove_animation_message_listener(eListener:entity)"};
constexpr ScriptMessage<void()> kProbeSqueezeStarted{"command_squeeze_under_started"};
constexpr ScriptMessage<void()> kProbeSqueezeEnded{"command_squeeze_under_ended"};
constexpr ScriptMessage<bool()> kProbeIsHeld{"command_is_held:truth"};
constexpr ScriptMessage<Vector(float)> kProbeInteractPos{"command_get_interact_pos(nPlayPos:number):vector"};
// The double underscore belongs to the signature string and has to stay as it is, here and in
// kProbeButtonDown.
constexpr ScriptMessage<bool(int32_t, int32_t)> kProbeButtonPressed{
    "command_is__player_button_pressed(iPlayer:integer,iLogicButton:integer):truth"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kProbeButtonDown{
    "command_is__player_button_down(iPlayer:integer,iLogicButton:integer):truth"};
// The index the probe module is registered under in SetUp; the module under test has its own, 331.
const int kUseProbeIndex = 606;

// Values of m_iusetype, used by Trigger() and by the dispatch table. The types without a constant
// appear there as plain numbers.
const int32_t kPickLock = 0;
const int32_t kSqueezeUnder = 1;
const int32_t kLift = 8;
const int32_t kPullLever = 9;
const int32_t kTurnValve = 5;
const int32_t kPullSwitch = 10;
const int32_t kJump = 11;
const int32_t kClimb = 3;
// A value of _iActivatorType, not of m_iusetype, although it equals kTurnValve. The two must not
// be mixed up when a trigger is built.
const int32_t kAnyCharacter = 5;

// Base of all the fixtures here. It supplies two heroes whose parts are probes, builders for
// triggers, and helpers that send the trigger its messages and read the answers. The builder and
// the start are separate steps (Trigger, then Begin), because set-up reads properties that a test
// has to write first.
class TriggerUseTest : public TriggerTest {
protected:
  void BeforeStart(GameModuleKit& kit) override { UseUseTriggerNeighbourDoubles(kit); }
  void SetUp() override {
    TriggerTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function. Without this check the
    // code below would go on with a kit that was not fully built.
    ASSERT_FALSE(HasFatalFailure());
    using B = UseProbeRoot;
    // Registration has to come before the first Make("UseProbe"), which happens inside Hero.
    // OnNothing and OnListener each serve several messages, since a test tells those apart by the
    // recorded text and not by the handler.
    ASSERT_NE(nullptr, RegisterScriptModule<UseProbe>(
                           ScriptModuleHeader("UseProbe", kUseProbeIndex).Base("PivotNode"),
                           {RootBlock<B>(), On<&B::OnFollow>(kProbeFollow), On<&B::OnNothing>(kProbeStopForced),
                            On<&B::OnUseAllowed>(kProbeUseAllowed), On<&B::OnListener>(kProbeAddListener),
                            On<&B::OnListener>(kProbeRemoveListener), On<&B::OnNothing>(kProbeSqueezeStarted),
                            On<&B::OnNothing>(kProbeSqueezeEnded), On<&B::OnHeld>(kProbeIsHeld),
                            On<&B::OnButton>(kProbeButtonDown), On<&B::OnPressed>(kProbeButtonPressed),
                            On<&B::OnInteractPos>(kProbeInteractPos)}));
    MakeUseTriggerNeighbours(*m_kit);
    // Each delivery to a probe becomes one line such as "korvane parts:
    // command_stop_forced_state()". The question whether a use is allowed is dropped, so m_probe
    // holds the remaining traffic.
    Kit().WatchDeliveries({"UseProbe"}, [this](const ScriptDelivery& d) {
      const std::string line = ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells);
      if (line.find("is_use_allowed") == std::string::npos) m_probe.push_back(line);
    });
    // korvane is type 0 and player-driven, brannock is type 1 and AI-driven. Tests rely on these
    // roles and on the names, which appear in the expected lines; SetPlayer changes the role later
    // where a test needs it.
    m_heroes[0] = Hero("korvane", 0, true);
    m_heroes[1] = Hero("brannock", 1, false);
    // Past the first quarantine, which runs from game time 0.
    Step(4.0f);
  }

public:
  // A hero: a character root of the type and playable id, with a player
  // controller when player-driven, its parts one probe.
  Entity* Hero(const char* name, int32_t type, bool player) {
    // Both the character type and the playable id are set to the same number, so 0 and 1 mean the
    // same hero whichever of the two the code under test compares.
    Entity* def = Make("CharacterDef", (std::string(name) + " def").c_str());
    Kit().SetPropertyValue(def, "m_icharactertype", type);
    Kit().SetPropertyValue(def, "m_iplayablecharacter", type);
    Entity* hero = m_kit->Make("CharacterRoot", name, "PivotNode", m_kit->Scene());
    Kit().SetPropertyValue(hero, "m_eCharacterDef", EntityRef(def));
    Kit().SetPropertyValue(hero, "m_tIsPlaceHolder", false);
    Entity* probe = m_kit->Make("UseProbe", (std::string(name) + " parts").c_str(), "PivotNode", m_kit->Scene());
    // All three parts point to one probe, so messages to the behaviour handler, the physics and
    // the animation controller end up under a single name, "<hero> parts", in the order they were
    // sent.
    for (const char* part : {"m_eBehaviorHandler", "m_eCharacterPhysics", "m_eAnimationCtrl"}) {
      Kit().SetPropertyValue(hero, part, EntityRef(probe));
    }
    // Heroes join the library's list in the order they are made: korvane, then brannock.
    Kit().Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_ePlayableCharacterList").PushBack(EntityRef(hero));
    if (player) SetPlayer(hero, true);
    return hero;
  }
  // Switches a hero between player and AI while a test runs. Passing false writes a null reference
  // to m_ePlayerCtrl; the earlier controller entity is merely unlinked and not destroyed. Passing
  // true makes a new controller each time.
  void SetPlayer(Entity* hero, bool player) {
    Entity* control = player ? m_kit->Make("PlayerCtrl", (NameOf(hero) + " player").c_str()) : nullptr;
    if (control) Kit().SetPropertyValue(control, "m_eCharacterRoot", EntityRef(hero));
    Kit().SetPropertyValue(hero, "m_ePlayerCtrl", EntityRef(control));
  }
  // Null for an AI-driven hero, so RegisteredUse, which reads a property of the result, needs a
  // hero that has a controller at that moment.
  Entity* PlayerOf(Entity* hero) { return Kit().Property<EntityRef>(hero, "m_ePlayerCtrl").Get(); }
  Entity* Action(const char* name) { return Make("TriggerActionBase", name); }
  // A use trigger of the type under parent, its actions named "<name> activated" ...
  Entity* Trigger(const char* name, int32_t useType, Entity* parent = nullptr) {
    // Without a parent the trigger hangs directly under the scene and so has no fragment above it.
    // The trigger is not started here: the caller still has to call Begin.
    Entity* t = m_kit->Make("TriggerUse", name, "Node", parent ? CastToNodeClass(parent) : m_kit->Scene());
    Kit().SetPropertyValue(t, "m_iusetype", useType);
    // Opens the trigger to any hero. A test that wants a particular user overwrites this before
    // Begin.
    Kit().SetPropertyValue(t, "_iActivatorType", kAnyCharacter);
    for (const char* what : {"_eActivatedAction", "_eReleasedAction", "_eActivateProgressAction", "_eActivateCancelAction"}) {
      // Adding 2 skips the "_e" of the property name: for the trigger "lever", "_eActivatedAction"
      // gives an action named "lever ActivatedAction", which Fired() then lists as "lever
      // ActivatedAction(korvane)".
      const std::string action = std::string(name) + " " + (what + 2);
      Kit().SetPropertyValue(t, what, EntityRef(Action(action.c_str())));
    }
    return t;
  }
  // Runs the trigger's set-up. Settings that set-up copies or evaluates, such as the fragment's
  // flags, the glow owner and the models, must be written before this call.
  void Begin(Entity* trigger) { Kit().Send(trigger, "initialize_local"); }
  // A started trigger of the type, paired with the partner if any, the first
  // hero inside it.
  Entity* Entered(const char* name, int32_t useType, Entity* partner = nullptr) {
    Entity* t = Trigger(name, useType);
    // Written before Begin so that the trigger has its partner from the start. The partner may be
    // a probe instead of a trigger, which then records what it is told.
    if (partner) Kit().SetPropertyValue(t, "_ePartnerTrigger", EntityRef(partner));
    Begin(t);
    Enter(t, m_heroes[0]);
    return t;
  }
  // The hero goes into both lists before the notice is sent, so the trigger already finds it there
  // while handling the message. There is no check for a hero already listed; tests that enter the
  // same hero twice send command_reset_use_trigger in between.
  void Enter(Entity* trigger, Entity* hero) {
    Kit().Property<ScriptList<EntityRef>>(trigger, "m_eActivatorList").PushBack(EntityRef(hero));
    Kit().Property<ScriptList<EntityRef>>(trigger, "_eActivatorActorList").PushBack(EntityRef(hero));
    Kit().SendValues(trigger, "command_character_collision_enter(entity,entity)", EntityRef(trigger), EntityRef(hero));
  }
  // The request as a player controller or AI would make it. With autoUse the lever tests need no
  // held button; without it the trigger asks the input controller whether the button is down.
  void Use(Entity* trigger, Entity* hero, bool autoUse = false) {
    Kit().SendValues(trigger, "command_trigger_use_condition(entity,truth)", EntityRef(hero), autoUse);
  }
  bool Truth(Entity* e, const char* signature) {
    // Cell 0 receives the return value and arguments start at cell 1, which is why CanBeUsed and
    // Inside write to cells + 1 and read from cells. Zero-filled cells make an unanswered question
    // read as false.
    ValueCell cells[4] = {};
    Kit().Send(e, signature, cells);
    return GetCellTruth(cells);
  }
  bool CanBeUsed(Entity* trigger, int32_t characterType) {
    ValueCell cells[4] = {};
    SetCellInt(cells + 1, characterType);
    Kit().Send(trigger, "command_can_be_used(integer):truth", cells);
    return GetCellTruth(cells);
  }
  // Asks about one hero and is subject to the quarantine: it is false for a hero that stands in
  // the trigger but is still quarantined. "command_inside:truth", by contrast, asks about the
  // trigger's state.
  bool Inside(Entity* trigger, Entity* hero) {
    ValueCell cells[4] = {};
    SetCellPointer(cells + 1, hero);
    Kit().Send(trigger, "command_is_character_inside(entity):truth", cells);
    return GetCellTruth(cells);
  }
  bool Used(Entity* trigger) { return Truth(trigger, "command_is_used:truth"); }
  // The trigger the hero's player controller currently offers for use, or null if there is none.
  // It needs a player-driven hero, see PlayerOf.
  Entity* RegisteredUse(Entity* hero) { return Kit().Property<EntityRef>(PlayerOf(hero), "m_eUseTrigger").Get(); }
  // A run of equal steps rather than one long step, since the trigger's states advance frame by
  // frame. With the default, Frames(12) is 1.2 s of game time.
  void Frames(int n, float dt = 0.1f) {
    for (int i = 0; i < n; ++i) Step(dt);
  }
  // Filters by substring and keeps the order. A short part such as "listener" therefore catches
  // both adding and removing one, and an exact comparison also proves that the other did not
  // happen. Tests clear m_probe to leave out earlier traffic.
  Lines ProbeLines(const std::string& part) {
    Lines out;
    for (const std::string& line : m_probe) {
      if (line.find(part) != std::string::npos) out.push_back(line);
    }
    return out;
  }
  bool Visible(Entity* e) { return Kit().Property<bool>(e, "visible"); }

  Entity* m_heroes[2] = {nullptr, nullptr};
  // Grows through the whole test, set-up included, unless the test clears it.
  Lines m_probe;
};

// The settings are written on the fragment alone, with values that differ from what Trigger()
// writes or the property defaults to, so finding them on the lever proves the copy.
TEST_F(TriggerUseTest, SetUpRegistersFindsItsFragmentCopiesItsSettingsAndWaitsInactive) {
  Entity* fragment = m_kit->Make("TriggerUseFragment", "fragment", "FragmentNode", m_kit->Scene());
  Entity* partnerFragment = m_kit->Make("TriggerUseFragment", "partner fragment", "FragmentNode", m_kit->Scene());
  Entity* partner = Trigger("TriggerUse", kPullLever, partnerFragment);
  Kit().SetPropertyValue(fragment, "m_tallowincombat", true);
  // 1 differs from the 5 that Trigger() writes, so it tells a copied user from an untouched one:
  // the lever ends with 1, the jump keeps 5.
  Kit().SetPropertyValue(fragment, "m_iactivatortype", 1);
  // The link is made between fragments, not triggers. Set-up has to turn it into the trigger that
  // sits below the partner fragment.
  Kit().SetPropertyValue(fragment, "m_epartnertriggerfragment", EntityRef(partnerFragment));
  // The extra level means the fragment is not the direct parent, so the search has to climb more
  // than one step.
  Entity* group = Group("group", fragment);
  Entity* lever = Trigger("lever", kPullLever, group);
  Entity* jump = Trigger("jump", kJump, group);
  Begin(lever);
  Begin(jump);
  EXPECT_EQ(fragment, Kit().Property<EntityRef>(lever, "_eFragmentNode").Get());
  EXPECT_TRUE(Kit().Property<bool>(lever, "m_tallowincombat"));
  EXPECT_EQ(1, Kit().Property<int32_t>(lever, "_iActivatorType"));
  EXPECT_EQ(partner, Kit().Property<EntityRef>(lever, "_ePartnerTrigger").Get());
  // A jump takes the combat flags, not the user or the partner.
  EXPECT_TRUE(Kit().Property<bool>(jump, "m_tallowincombat"));
  EXPECT_EQ(kAnyCharacter, Kit().Property<int32_t>(jump, "_iActivatorType"));
  EXPECT_EQ(nullptr, Kit().Property<EntityRef>(jump, "_ePartnerTrigger").Get());
  // Its own listener, the scene-deactivation event and the viewports.
  const ScriptList<EntityRef> listeners = Kit().Property<ScriptList<EntityRef>>(lever, "_eCollisionListeners");
  // Exactly one entry, the trigger itself: with a second one it would hear of the same entry
  // twice.
  ASSERT_EQ(1, listeners.Size());
  EXPECT_EQ(lever, listeners[0].Get().Get());
  Step(0.1f);
  const Lines registrations = m_kit->GameEventRegistrations(m_events);
  // A registration reads as the event number and the listener's name. Event 2 is the one
  // SceneDeactivationEndsAnInteractionForGood broadcasts.
  EXPECT_NE(registrations.end(), std::find(registrations.begin(), registrations.end(), "2 lever"));
  EXPECT_EQ(Lines({"viewports: command_add_viewport_render_listener(lever)",
                   "viewports: command_add_viewport_render_listener(jump)"}),
            UseTriggerNeighbourLog());
  // Spread over the second that follows the set-up.
  const float next = Kit().Property<float>(lever, "_nNextVisualUpdate");
  // Set-up happens at game time 4, after the step in SetUp, so a delay of 0 to 1 s puts the first
  // update between 4 and 5.
  EXPECT_LE(4.0f, next);
  EXPECT_GE(5.0f, next);
  EXPECT_EQ(1.0f, Kit().Property<float>(lever, "_nVisualUpdateInterval"));
  EXPECT_FALSE(Truth(lever, "command_inside:truth"));
  // Undoes both registrations: the viewport listener is already gone when the call returns, the
  // game event is looked up after the next frame.
  Kit().Send(lever, "deinitialize");
  EXPECT_EQ("viewports: command_remove_viewport_render_listener(lever)", UseTriggerNeighbourLog().back());
  Step(0.1f);
  const Lines after = m_kit->GameEventRegistrations(m_events);
  EXPECT_EQ(after.end(), std::find(after.begin(), after.end(), "2 lever"));
}

// The dispatch of an accepted use request by use type.
struct DispatchCase {
  // Written to m_iusetype. The value -1 is that property's default, so the first case covers a
  // trigger whose type was never chosen.
  int32_t useType;
  Lines firedAtOnce;      // the actions fired by the request itself
  bool usedAfterAFrame;   // StateTrigger reached
  bool inProgress;        // a lever or valve holds it
};

// Each case gets a fresh trigger and goes through the same steps: start, entry, a frame, the
// request, a frame. The actions and the progress answer are checked before the second frame, the
// used state after it, because the request itself and the state it leads to take effect at
// different times.
TEST_F(TriggerUseTest, EachUseTypeGoesToItsStateOrFiresItsActions) {
  const std::vector<DispatchCase> cases = {
      {-1, {"t-1 ActivatedAction(korvane)"}, true, false},
      {2, {"t2 ActivatedAction(korvane)"}, true, false},
      {3, {"t3 ActivatedAction(korvane)"}, true, false},
      {4, {"t4 ActivatedAction(korvane)"}, true, false},
      {6, {"t6 ActivatedAction(korvane)"}, true, false},
      {7, {"t7 ActivatedAction(korvane)"}, true, false},
      {11, {"t11 ActivatedAction(korvane)"}, true, false},
      {12, {"t12 ActivatedAction(korvane)"}, true, false},
      {kSqueezeUnder, {"t1 ActivatedAction(korvane)"}, false, false},
      {kTurnValve, {}, false, true},
      {kPullLever, {}, false, true},
      {kLift, {}, false, false},
      {kPullSwitch, {"t10 ActivatedAction(korvane)"}, false, false},
      // No fragment: no mini-game, but used.
      {kPickLock, {}, true, false},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.useType);
    const std::string name = "t" + std::to_string(c.useType);
    Entity* t = Trigger(name.c_str(), c.useType);
    Begin(t);
    Enter(t, m_heroes[0]);
    Step(0.1f);
    ASSERT_TRUE(Truth(t, "command_inside:truth"));
    // Drops whatever was fired before the request, so that the comparison covers the request
    // alone.
    Fired().clear();
    Use(t, m_heroes[0]);
    EXPECT_EQ(c.firedAtOnce, Fired());
    EXPECT_EQ(c.inProgress, Truth(t, "command_in_progress:truth"));
    Step(0.1f);
    EXPECT_EQ(c.usedAfterAFrame, Used(t));
    // False in all cases: an accepted request takes the trigger out of its waiting state, whether
    // it ends up used or still busy.
    EXPECT_FALSE(Truth(t, "command_inside:truth"));
    // Ends states that are still running, such as the lever, the valve or the lift, so that they
    // do not go on beside the next case.
    Kit().Send(t, "command_terminate");
  }
  // A lift plays its start and fires its progress action in the frame after.
  Entity* lift = Entered("lift", kLift);
  Step(0.1f);
  // The lift is the case whose first action comes late: nothing is fired by the request, and the
  // progress action has come after two frames. The table above cannot show this, as it compares
  // actions before any frame passes.
  Fired().clear();
  Use(lift, m_heroes[0]);
  EXPECT_EQ(Lines(), Fired());
  Frames(2);
  EXPECT_EQ(Lines({"lift ActivateProgressAction(korvane)"}), Fired());
  EXPECT_TRUE(Truth(lift, "command_can_show_use_ui:truth"));
}

TEST_F(TriggerUseTest, APickedLockStartsTheMiniGameAndFiresWhenTheLockOpens) {
  Entity* fragment = m_kit->Make("TriggerUseFragment", "fragment", "FragmentNode", m_kit->Scene());
  // The count of 3 comes back as the first argument of the lock-pick call below.
  Kit().SetPropertyValue(fragment, "m_ilocksegmentcount", 3);
  Kit().SetPropertyValue(fragment, "m_estartaction", EntityRef(Action("minigame")));
  Kit().SetPropertyValue(fragment, "m_eactivatedaction", EntityRef(Action("unlock")));
  Entity* lock = Trigger("lock", kPickLock, fragment);
  Begin(lock);
  Enter(lock, m_heroes[0]);
  Step(0.1f);
  Fired().clear();
  UseTriggerNeighbourLog().clear();
  Use(lock, m_heroes[0]);
  // The start action gets the fragment as its activator, while the actions on success get the
  // hero.
  EXPECT_EQ(Lines({"minigame(fragment)"}), Fired());
  // Starting the mini-game does not fire the activated action; that waits for
  // command_lock_unlocked.
  EXPECT_EQ(Lines({"lockpick: command_activate_lockpick(3,lock,fragment,korvane,lock)"}), UseTriggerNeighbourLog());
  Step(0.1f);
  // The trigger is used while the lock is still being picked, so it cannot be requested a second
  // time in the meantime.
  EXPECT_TRUE(Used(lock));
  Kit().SendValues(lock, "command_lock_unlocked(entity)", EntityRef(m_heroes[0]));
  // On success the trigger's own action comes first and the fragment's second.
  EXPECT_EQ(Lines({"minigame(fragment)", "lock ActivatedAction(korvane)", "unlock(korvane)"}), Fired());
  // Leaving the mini-game makes it usable at once.
  Kit().Send(lock, "command_reactivate");
  EXPECT_FALSE(Used(lock));
}

// Four reasons in turn: a lock takes hero type 0 but not type 1, a climb takes type 1, a frozen
// fragment blocks a lock that was usable before, and a used trigger is no longer usable.
TEST_F(TriggerUseTest, CanBeUsedAnswersByLockFrozenFragmentAndUse) {
  Entity* fragment = m_kit->Make("TriggerUseFragment", "fragment", "FragmentNode", m_kit->Scene());
  Entity* lock = Trigger("lock", kPickLock, fragment);
  Entity* climb = Trigger("climb", kClimb);
  Begin(lock);
  Begin(climb);
  EXPECT_TRUE(CanBeUsed(lock, 0));
  EXPECT_FALSE(CanBeUsed(lock, 1));
  EXPECT_TRUE(CanBeUsed(climb, 1));
  // Changed after set-up and effective at once, so the frozen flag is read when asked and not
  // copied by Begin.
  Kit().SetPropertyValue(fragment, "m_tisfrozen", true);
  EXPECT_FALSE(CanBeUsed(lock, 0));
  // An AI hero entering a climb does not use it by itself, so the explicit request below is
  // needed.
  Enter(climb, m_heroes[1]);
  Step(0.1f);
  Use(climb, m_heroes[1]);
  Step(0.1f);
  ASSERT_TRUE(Used(climb));
  EXPECT_FALSE(CanBeUsed(climb, 1));
}

// Two separate timers are at work: _nReactivationDelay (1 s here) ends the used state, while
// _nQuarantineTime (3 s by default) keeps heroes out, counted from the stamp. With a use at t, the
// trigger is unused again from about t + 1 but accepts nobody before t + 3.
TEST_F(TriggerUseTest, AfterAUseEveryoneIsQuarantinedAndLinkedTriggersShareTheStamp) {
  Entity* first = Trigger("first", kJump);
  Entity* second = Trigger("second", kJump);
  // The triggers point at each other. The stamp passed from one to the other must not travel round
  // the ring for ever.
  Kit().SetPropertyValue(first, "_eQuarantineTrigger", EntityRef(second));
  Kit().SetPropertyValue(second, "_eQuarantineTrigger", EntityRef(first));
  Kit().SetPropertyValue(first, "_nReactivationDelay", 1.0f);
  Begin(first);
  Begin(second);
  Enter(first, m_heroes[0]);
  Enter(second, m_heroes[0]);
  Step(0.1f);
  EXPECT_TRUE(Inside(first, m_heroes[0]));
  const float t = WorldLibGameClock();
  Fired().clear();
  Use(first, m_heroes[0]);
  // Compared exactly: the linked trigger receives the same game time, not a time of its own taken
  // later.
  EXPECT_EQ(t, Kit().Property<float>(second, "_nQuarantineTimeStamp"));
  EXPECT_FALSE(Inside(first, m_heroes[0]));
  EXPECT_FALSE(Inside(second, m_heroes[0]));
  // Reactivated after 1 s, yet still quarantined until t + 3.
  Frames(12);
  EXPECT_FALSE(Used(first));
  // Both requests come at about t + 1.2 and are refused, so the list of fired actions stays at one
  // entry. The second trigger was never used itself; the shared stamp alone blocks it.
  Use(second, m_heroes[0]);
  Use(first, m_heroes[0]);
  EXPECT_EQ(Lines({"first ActivatedAction(korvane)"}), Fired());
  while (WorldLibGameClock() < t + 3.05f) Step(0.1f);
  // The hero never left and is still in the activator lists, so it counts as inside again once the
  // quarantine is over, with no new entry. The extra 0.05 s in the loop keeps rounding of the
  // summed steps from ending it just short of 3 s.
  EXPECT_TRUE(Inside(first, m_heroes[0]));
  Use(second, m_heroes[0]);
  EXPECT_EQ(Lines({"first ActivatedAction(korvane)", "second ActivatedAction(korvane)"}), Fired());
}

TEST_F(TriggerUseTest, WithoutReactivationAUsedTriggerStaysUsed) {
  Entity* t = Trigger("once", kClimb);
  // The delay keeps its default of 1 s, so the flag alone is what prevents the return.
  Kit().SetPropertyValue(t, "_tReactivate", false);
  Begin(t);
  Enter(t, m_heroes[0]);
  Step(0.1f);
  Use(t, m_heroes[0]);
  // 6 s, well beyond both the 1 s delay and the 3 s quarantine.
  Frames(60);
  EXPECT_TRUE(Used(t));
  // The reactivation message (as the lock-pick control sends) clears it at once.
  Kit().Send(t, "command_reactivate");
  EXPECT_FALSE(Used(t));
}

// Three reactions to an entry: a player is activated automatically where the trigger says so, an
// AI hero uses a jump at once, and otherwise the trigger waits for a request.
TEST_F(TriggerUseTest, EntriesAutoActivatePlayersAndLetAIHeroesJumpAtOnce) {
  Entity* auto_ = Trigger("auto", kPullLever);
  Kit().SetPropertyValue(auto_, "m_tAutoActivatePlayer", true);
  Begin(auto_);
  Enter(auto_, m_heroes[0]);
  // Empties the trigger so that the second Enter counts as a new entry.
  Kit().Send(auto_, "command_reset_use_trigger");
  Enter(auto_, m_heroes[0]);
  // Both entries fire although no frame passes between them. The trigger is a lever by type, yet
  // automatic activation fires the action directly and does not start the pull.
  EXPECT_EQ(Lines({"auto ActivatedAction(korvane)", "auto ActivatedAction(korvane)"}), Fired());
  Step(0.1f);
  EXPECT_FALSE(Used(auto_));
  EXPECT_FALSE(Truth(auto_, "command_inside:truth"));
  Fired().clear();
  Entity* jump = Trigger("jump", kJump);
  Begin(jump);
  Enter(jump, m_heroes[1]);
  EXPECT_EQ(Lines({"jump ActivatedAction(brannock)"}), Fired());
  // The jump was handled during the entry itself, so the trigger does not go into its waiting
  // state for the AI hero.
  EXPECT_FALSE(Truth(jump, "command_inside:truth"));
  Enter(jump, m_heroes[0]);
  // The player's entry adds nothing to the list: a player has to ask for the jump.
  EXPECT_EQ(Lines({"jump ActivatedAction(brannock)"}), Fired());
  EXPECT_TRUE(Truth(jump, "command_inside:truth"));
  Frames(2);
  EXPECT_EQ(jump, RegisteredUse(m_heroes[0]));
  // The AI hero's jump does not use up the trigger, so it is still there for the player to take.
  EXPECT_FALSE(Used(jump));
  // A climb fires at once only for the boss.
  Entity* climb = Trigger("climb", kClimb);
  Begin(climb);
  Enter(climb, m_heroes[1]);
  // Unchanged from before, so the climb fired nothing for the AI hero; it waits as it would for a
  // player.
  EXPECT_EQ(Lines({"jump ActivatedAction(brannock)"}), Fired());
  EXPECT_TRUE(Truth(climb, "command_inside:truth"));
}

// Being inside and being offered are separate: an inactive trigger still follows who is in it but
// does not register itself with the player's controller.
TEST_F(TriggerUseTest, AnInactiveTriggerCountsActivatorsButOffersNothing) {
  Entity* t = Trigger("idle", kJump);
  // Written before Begin, as the default is true.
  Kit().SetPropertyValue(t, "m_tIsActive", false);
  Begin(t);
  Enter(t, m_heroes[0]);
  Frames(3);
  EXPECT_TRUE(Truth(t, "command_inside:truth"));
  EXPECT_EQ(nullptr, RegisteredUse(m_heroes[0]));
  // Everybody gone: back to inactive.
  Kit().Send(t, "command_reset_use_trigger");
  Frames(2);
  EXPECT_FALSE(Truth(t, "command_inside:truth"));
}

TEST_F(TriggerUseTest, TheAIFirstHeroSqueezesUnderByItselfAndTheAISecondHeroIsSentToTheLift) {
  // A probe takes the place of the lift trigger as the partner, so the messages from the squeeze
  // side can be read back without a running lift.
  Entity* lift = m_kit->Make("UseProbe", "lift probe", "PivotNode", m_kit->Scene());
  Entity* squeeze = Entered("squeeze", kSqueezeUnder, lift);
  Frames(2);
  // The first hero is the player's: only the AI second hero walks.
  EXPECT_FALSE(ProbeLines("brannock parts: command_set_follow_pivot(lift probe,0.6").empty());
  // A player-driven hero must never be steered, even though the trigger knows of both heroes.
  EXPECT_TRUE(ProbeLines("korvane parts: command_set_follow_pivot").empty());
  EXPECT_EQ(squeeze, RegisteredUse(m_heroes[0]));
  EXPECT_TRUE(Truth(squeeze, "command_inside:truth"));
  // The first hero AI-driven: it squeezes by itself.
  SetPlayer(m_heroes[0], false);
  // Clears what the walk above left, so that the lines below belong to korvane's own squeeze.
  m_probe.clear();
  Fired().clear();
  Frames(2);
  EXPECT_EQ(Lines({"squeeze ActivatedAction(korvane)"}), Fired());
  // The forced walk is ended once before the animation takes over the hero.
  EXPECT_EQ(Lines({"korvane parts: command_stop_forced_state()"}), ProbeLines("korvane parts: command_stop"));
  EXPECT_EQ(Lines({"lift probe: command_squeeze_under_started()"}), ProbeLines("lift probe: "));
  // Just the one line that adds the listener: the squeeze is still running, so the matching
  // removal must not have come yet.
  EXPECT_EQ(Lines({"korvane parts: command_add_animation_message_listener(squeeze)"}), ProbeLines("listener"));
}

// The limit is the default _nRequiredDistToLiftGate of 10.0 and the comparison is strict: at a
// distance of 10 the second hero waits, at 9.9 it lifts.
TEST_F(TriggerUseTest, TheAISecondHeroLiftsOnlyWhileTheFirstHeroIsNearerThanTheRequiredDistance) {
  // Both heroes are AI-driven from here on.
  SetPlayer(m_heroes[0], false);
  Entity* lift = Trigger("lift", kLift);
  Begin(lift);
  Kit().SetPropertyValue(m_heroes[0], "worldPos", Vector(10, 0, 0));
  Kit().SetPropertyValue(m_heroes[1], "worldPos", Vector(0, 0, 0));
  Enter(lift, m_heroes[1]);
  Frames(4);
  // Exactly 10 apart: it waits.
  EXPECT_EQ(Lines(), Fired());
  // Waiting does not make the trigger give up: it stays in its inside state and looks again, which
  // is why moving the first hero is enough below.
  EXPECT_TRUE(Truth(lift, "command_inside:truth"));
  Kit().SetPropertyValue(m_heroes[0], "worldPos", Vector(9.9f, 0, 0));
  Frames(3);
  EXPECT_EQ(Lines({"lift ActivateProgressAction(brannock)"}), Fired());
  // The lift has begun, so the trigger has left its waiting state.
  EXPECT_FALSE(Truth(lift, "command_inside:truth"));
  // Without a squeeze-under trigger nobody is sent anywhere.
  EXPECT_EQ(Lines(), ProbeLines("command_set_follow_pivot"));
}

TEST_F(TriggerUseTest, SceneDeactivationEndsAnInteractionForGood) {
  Entity* lever = Entered("lever", kPullLever);
  Step(0.1f);
  Use(lever, m_heroes[0]);
  ASSERT_TRUE(Truth(lever, "command_in_progress:truth"));
  // Removes the line written when the lever began to listen, so that the removal can be compared
  // exactly.
  m_probe.clear();
  Broadcast(2, m_events);
  Step(0.1f);
  EXPECT_FALSE(Truth(lever, "command_in_progress:truth"));
  // The trigger must take itself off the animation controller's listeners before it stops, or it
  // would go on receiving events.
  EXPECT_EQ(Lines({"korvane parts: command_remove_animation_message_listener(lever)"}), ProbeLines("listener"));
  // Dead: entries and requests change nothing, the root still answers.
  Kit().Send(lever, "command_reset_use_trigger");
  Enter(lever, m_heroes[0]);
  // 4 s, longer than the quarantine, so the refusal is not just that timer at work.
  Frames(40);
  EXPECT_FALSE(Truth(lever, "command_inside:truth"));
  EXPECT_FALSE(Used(lever));
  // The answer comes from the lists and the quarantine stamp, which do not depend on the state
  // that was ended.
  EXPECT_TRUE(Inside(lever, m_heroes[0]));
}

// Terminating a squeeze under leaves nothing behind: the controller stops
// telling the trigger, and the lift side is told the squeeze is over.
TEST_F(TriggerUseTest, TerminatingASqueezeUnderTellsTheLiftAndStopsListening) {
  // The probe records what the lift side is told, as a running lift needs the end message to stop
  // holding.
  Entity* lift = m_kit->Make("UseProbe", "lift probe", "PivotNode", m_kit->Scene());
  Entity* squeeze = Entered("squeeze", kSqueezeUnder, lift);
  Step(0.1f);
  Use(squeeze, m_heroes[0]);
  Frames(2);
  // Drops the start of the squeeze, leaving the clean-up alone in the record.
  m_probe.clear();
  Kit().Send(squeeze, "command_terminate");
  EXPECT_EQ(Lines({"lift probe: command_squeeze_under_ended()"}), ProbeLines("lift probe"));
  EXPECT_EQ(Lines({"korvane parts: command_remove_animation_message_listener(squeeze)"}), ProbeLines("listener"));
  Frames(2);
  // A terminated squeeze does not count as a use, unlike one whose animation runs to its end.
  EXPECT_FALSE(Used(squeeze));
}


// --- Lever, valve and switch, on the hero's written animation controller:
// its main page's play position is the animation's, and the events reach
// the trigger as the controller hands them to its listeners.

class TriggerUseLeverTest : public TriggerUseTest {
protected:
  // Replaces just the animation controller of korvane; the behaviour handler and the physics
  // remain the probe. The log m_control_log takes the place of m_probe for messages to the
  // controller.
  void SetUp() override {
    TriggerUseTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_control = characterrootdoubles::MakeAnimationCtrl(*m_kit, "korvane control");
    ASSERT_NE(nullptr, m_control);
    characterrootdoubles::SetMainPage(m_control, nullptr, 0.0f);
    Kit().SetPropertyValue(m_heroes[0], "m_eAnimationCtrl", EntityRef(m_control));
    Kit().WatchDeliveries({"AnimationCtrlVG"}, [this](const ScriptDelivery& d) {
      const std::string line = ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells);
      // Keeps listener changes and fired actions. Other messages, such as the frequent questions
      // for the play position, would swamp the log.
      if (line.find("listener") != std::string::npos || line.find("fire_action") != std::string::npos) m_control_log.push_back(line);
    });
    // The three events lie at 0.2, 0.4 and 0.6 of the animation, so a position of 0.45 is inside
    // the loop and 0.65 is past its end.
    m_events[0] = Event("progress", 8, 0.2f);
    m_events[1] = Event("loop start", 78, 0.4f);
    m_events[2] = Event("loop end", 79, 0.6f);
  }

public:
  // The event type defaults to 0, the one the lever reacts to; WithoutLoopEventsALeverIsNeverHeld
  // passes 1 to get events it leaves alone.
  Entity* Event(const char* name, int32_t id, float playPos, int32_t type = 0) {
    Entity* e = Make("AnimationEvent", name);
    Kit().SetPropertyValue(e, "m_ianimationevent", id);
    Kit().SetPropertyValue(e, "m_ieventtype", type);
    Kit().SetPropertyValue(e, "m_nplaypos", playPos);
    return e;
  }
  // The animation reaches playPos in the next frame; the events it passes are told.
  void PlayTo(Entity* trigger, float playPos, float dt = 1.0f / 60.0f) {
    // The position is set first, then the events are sent, then the frame runs, so the trigger
    // sees both the new position and the events within the same step.
    characterrootdoubles::SetMainPlayPos(m_control, playPos);
    for (Entity* e : m_events) {
      const float at = Kit().Property<float>(e, "m_nplaypos");
      // The interval is open below and closed above, so an event is told once even if a call stops
      // exactly on it. Going from 0.1 to 0.45 passes 0.2 and 0.4 and sends both, in array order.
      if (at > m_playPos && at <= playPos) {
        Kit().SendValues(trigger, "command_animation_event_received(entity,number)", EntityRef(e), 1.0f);
      }
    }
    // This is the position the test last asked for, not the one the controller holds. After the
    // trigger has put the animation back from 0.65 to 0.45 the two differ, and a following
    // PlayTo(0.5) sends no events, since none lies above 0.65.
    m_playPos = playPos;
    Step(dt);
  }
  // Asked from the controller, so it shows whether the trigger moved the animation after PlayTo
  // set it.
  float PlayPos() {
    ValueCell cells[4] = {};
    Kit().Send(m_control, "command_get_main_state_playpos:number", cells);
    return GetCellFloat(cells);
  }
  // Gives a lever or valve with a handle, already entered and two frames old, ready for a request.
  // The handle is the active model, which the trigger turns, and is kept in m_handle for the tests
  // to inspect.
  Entity* Lever(const char* name, int32_t type = kPullLever) {
    Entity* t = Trigger(name, type);
    m_handle = m_kit->MakeNode("PivotNode", (std::string(name) + " handle").c_str(), m_kit->Scene());
    Kit().SetPropertyValue(t, "_eActiveModel", EntityRef(m_handle));
    Begin(t);
    Enter(t, m_heroes[0]);
    Frames(2);
    return t;
  }

  Entity* m_control = nullptr;
  // In this order: progress, loop start, loop end. The name hides the m_events that the
  // TriggerUseTest tests pass to Broadcast, so a lever test cannot use it that way unqualified.
  Entity* m_events[3] = {nullptr, nullptr, nullptr};
  Entity* m_handle = nullptr;
  Lines m_control_log;
  float m_playPos = 0.0f;
};

// A lever without a partner activates as soon as it is held. The progress action comes at 0.2,
// while being held, and with it the activated and released actions, comes with the loop start at
// 0.4.
TEST_F(TriggerUseLeverTest, AHeldLeverActivatesOnceBreaksTheLoopAndStaysPulled) {
  Entity* lever = Lever("lever");
  Fired().clear();
  Use(lever, m_heroes[0], true);
  EXPECT_EQ(Lines({"korvane control: command_add_animation_message_listener(lever)"}), m_control_log);
  PlayTo(lever, 0.1f);
  PlayTo(lever, 0.25f);
  EXPECT_EQ(Lines({"lever ActivateProgressAction(korvane)"}), Fired());
  // At 0.25 the pull is under way but the loop has not begun: not yet held, the use prompt still
  // allowed, and the look for the two viewports left alone.
  EXPECT_FALSE(Truth(lever, "command_is_held:truth"));
  EXPECT_FALSE(Truth(lever, "command_should_update_visuals_in_coop:truth"));
  EXPECT_TRUE(Truth(lever, "command_can_show_use_ui:truth"));
  PlayTo(lever, 0.45f);
  EXPECT_EQ(Lines({"lever ActivateProgressAction(korvane)", "lever ActivatedAction(korvane)", "lever ReleasedAction(korvane)"}),
            Fired());
  EXPECT_TRUE(Truth(lever, "command_is_held:truth"));
  // Once held there is nothing more for the player to do, so the prompt goes away.
  EXPECT_FALSE(Truth(lever, "command_can_show_use_ui:truth"));
  EXPECT_NE(m_control_log.end(), std::find(m_control_log.begin(), m_control_log.end(), "korvane control: command_fire_action(23)"));
  // Pulled for good: nothing fires again, the trigger is used and busy.
  PlayTo(lever, 0.5f);
  // 9 s, far past the default reactivation delay of 1 s: a pulled lever must not come back.
  Frames(90);
  EXPECT_EQ(3u, Fired().size());
  EXPECT_TRUE(Used(lever));
  // Used and in progress at the same time, a combination that holds for a lever that stays pulled.
  EXPECT_TRUE(Truth(lever, "command_in_progress:truth"));
}

TEST_F(TriggerUseLeverTest, APairActivatesOnlyWhileThePartnerIsHeldAndTheLoopWraps) {
  // The partner is a probe that answers command_is_held from testHeld, false to begin with, so the
  // test decides when the other lever counts as held.
  Entity* partner = m_kit->Make("UseProbe", "partner", "PivotNode", m_kit->Scene());
  Entity* lever = Entered("lever", kPullLever, partner);
  Frames(2);
  Use(lever, m_heroes[0], true);
  PlayTo(lever, 0.1f);
  // One call passes both the progress event and the loop start, so the lever is held after it.
  PlayTo(lever, 0.45f);
  EXPECT_TRUE(Truth(lever, "command_is_held:truth"));
  EXPECT_FALSE(Used(lever));
  // Past the loop end the animation is put back into the loop.
  PlayTo(lever, 0.65f);
  // The overshoot is kept: 0.65 is 0.05 past the loop end at 0.6, so the animation goes on at 0.4
  // + 0.05 = 0.45 and the movement shows no jerk.
  EXPECT_NEAR(0.45f, PlayPos(), 1e-5f);
  Kit().SetPropertyValue(partner, "testHeld", true);
  Fired().clear();
  // The activation comes from the partner's answer in this frame; no animation event is sent, see
  // the note on m_playPos in PlayTo.
  PlayTo(lever, 0.5f);
  EXPECT_EQ(Lines({"lever ActivatedAction(korvane)", "lever ReleasedAction(korvane)"}), Fired());
  EXPECT_TRUE(Used(lever));
}

TEST_F(TriggerUseLeverTest, WithoutLoopEventsALeverIsNeverHeld) {
  // Same ids and positions as the usual loop events but event type 1, so the lever receives them
  // and still has no loop.
  m_events[1] = Event("other start", 78, 0.4f, 1);
  m_events[2] = Event("other end", 79, 0.6f, 1);
  Entity* lever = Lever("lever");
  Use(lever, m_heroes[0], true);
  for (float pos : {0.3f, 0.5f, 0.7f, 0.95f}) PlayTo(lever, pos);
  EXPECT_FALSE(Truth(lever, "command_is_held:truth"));
  EXPECT_FALSE(Used(lever));
  // Past 0.6 the position stays where it was put: without a loop there is nothing to wrap back
  // into.
  EXPECT_NEAR(0.95f, PlayPos(), 1e-5f);
}

// Letting go after the progress point fires the cancel action, then the handle rests and swings
// back, and the trigger ends up used. The handle must finish on its starting orientation exactly
// and not merely close to it.
TEST_F(TriggerUseLeverTest, LettingGoAfterTheProgressPointCancelsAndSwingsBackInPulses) {
  Entity* lever = Lever("lever");
  // A turn of 45 degrees about y (sine and cosine of 22.5 degrees). Starting away from the
  // identity tells a true return from a plain reset.
  const Quat initial(0.0f, 0.38268343f, 0.0f, 0.92387953f);
  // Set before the request, because the pull remembers the orientation it starts from.
  Kit().SetPropertyValue(m_handle, "localOrient", initial);
  Fired().clear();
  // The use button, held while the animation passes its progress point.
  Entity* input = m_kit->Make("UseProbe", "input", "PivotNode", m_kit->Scene());
  // The trigger finds the input controller through this library property. The probe there answers
  // the button question from testHeld.
  Kit().SetPropertyValue(m_kit->Library(14), "_eInputCtrl", EntityRef(input));
  Kit().SetPropertyValue(input, "testHeld", true);
  // No automatic use here, so the pull lasts only as long as the button is reported down.
  Use(lever, m_heroes[0]);
  PlayTo(lever, 0.1f);
  PlayTo(lever, 0.3f);
  EXPECT_EQ(Lines({"lever ActivateProgressAction(korvane)"}), Fired());
  EXPECT_EQ(lever, RegisteredUse(m_heroes[0]));
  Kit().SetPropertyValue(input, "testHeld", false);
  PlayTo(lever, 0.35f);
  EXPECT_EQ(Lines({"lever ActivateProgressAction(korvane)", "lever ActivateCancelAction(korvane)"}), Fired());
  // Still for the first half of the pulse (0.2333 s), then back exactly.
  int frames = 0;
  // Bounded at 120 frames, 2 s, so that a handle that never returns fails the test instead of
  // hanging it.
  while (!Used(lever) && frames < 120) {
    Step(1.0f / 60.0f);
    ++frames;
  }
  // The rest of 0.2333 s is 14 frames at 1/60 s. The range leaves room for the frame PlayTo has
  // already run and for rounding.
  EXPECT_LE(13, frames);
  EXPECT_GE(16, frames);
  const Quat q = Kit().Property<Quat>(m_handle, "localOrient");
  // Exact comparison on purpose: the starting orientation is written back at the end, as summed
  // small turns would leave a remainder.
  EXPECT_EQ(initial.x, q.x);
  EXPECT_EQ(initial.y, q.y);
  EXPECT_EQ(initial.z, q.z);
  EXPECT_EQ(initial.w, q.w);
  EXPECT_FALSE(Truth(lever, "command_in_progress:truth"));
}

TEST_F(TriggerUseLeverTest, AValveLetGoStartsMovingAfterATenthOfASecond) {
  Entity* valve = Lever("valve", kTurnValve);
  Fired().clear();
  // No input probe is installed and the use is not automatic, so the valve counts as let go from
  // the first frame.
  Use(valve, m_heroes[0]);
  PlayTo(valve, 0.1f);
  // Let go without progress: no cancel action.
  EXPECT_EQ(Lines(), Fired());
  int frames = 0;
  while (!Used(valve) && frames < 120) {
    Step(1.0f / 60.0f);
    ++frames;
  }
  // A tenth of a second is 6 frames at 1/60 s; one of them may have passed in PlayTo.
  EXPECT_LE(4, frames);
  EXPECT_GE(7, frames);
}

TEST_F(TriggerUseLeverTest, ASwitchFiresAtTheStartAboveHalfwayAndIsUsedAboveFourFifths) {
  Entity* fragment = m_kit->Make("TriggerUseFragment", "fragment", "FragmentNode", m_kit->Scene());
  // The fragment's action is separate from the switch's own: the first fires with the request, the
  // second during the animation.
  Kit().SetPropertyValue(fragment, "m_eactivatedaction", EntityRef(Action("fragment action")));
  Entity* sw = Trigger("switch", kPullSwitch, fragment);
  Begin(sw);
  Enter(sw, m_heroes[0]);
  Frames(2);
  Fired().clear();
  Use(sw, m_heroes[0]);
  EXPECT_EQ(Lines({"switch ActivatedAction(korvane)"}), Fired());
  PlayTo(sw, 0.3f);
  PlayTo(sw, 0.52f);
  PlayTo(sw, 0.55f);
  // Up to 0.55 there is still just the action of the request.
  EXPECT_EQ(1u, Fired().size());
  PlayTo(sw, 0.6f);
  EXPECT_EQ(Lines({"switch ActivatedAction(korvane)", "fragment action(korvane)"}), Fired());
  PlayTo(sw, 0.8f);
  // The same position again: no event lies in between, so this is simply one more frame at 0.8. It
  // shows that the limit itself is not enough, however long the animation stays there.
  PlayTo(sw, 0.8f);
  EXPECT_FALSE(Used(sw));
  PlayTo(sw, 0.85f);
  EXPECT_TRUE(Used(sw));
  // Becoming used fires nothing further.
  EXPECT_EQ(2u, Fired().size());
}

// --- Lift gate and squeeze under.

class TriggerUseLiftTest : public TriggerUseTest {
public:
  Entity* AnimationState(const char* name, int32_t id) {
    Entity* state = Make("AnimationState", name);
    Kit().SetPropertyValue(state, "m_iStateID", id);
    return state;
  }
  // The lifter's animation has reached its lift state, as its controller tells its listeners.
  void LiftBegins(Entity* lift) {
    // State id 25 is the one that starts the lifting; until the message comes the lift has fired
    // its progress action but does not move.
    Kit().SendValues(lift, "command_start_animation_state(entity)", EntityRef(AnimationState("lift state", 25)));
  }
  // The play positions the lift sent its lifter, in order.
  std::vector<float> m_playPositions;
  // Watches one hero, so it must be given the lifter. The positions go to m_playPositions in the
  // order sent, and a test clears the list to begin a new phase.
  void WatchPlayPositions(Entity* hero) {
    Kit().WatchDeliveriesTo(hero, [this](const ScriptDelivery& d) {
      const std::string line = ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells);
      const size_t at = line.find("command_set_animation_play_pos(");
      // 31 is the length of "command_set_animation_play_pos(", so the parsing starts at the
      // number; std::stof stops at the first character that does not belong to it.
      if (at != std::string::npos) m_playPositions.push_back(std::stof(line.substr(at + 31)));
    });
  }
};

// Two heights are involved: the wanted one, raised by presses and sinking without them, and the
// actual one, which follows it at a limited speed. The test records the actual one through the
// play positions and compares its peak with the point where the two meet.
TEST_F(TriggerUseLiftTest, FivePressesRaiseTheWantedHeightWhichTheGateFollowsAtMostAFifthPerSecond) {
  Entity* input = m_kit->Make("UseProbe", "input", "PivotNode", m_kit->Scene());
  Kit().SetPropertyValue(m_kit->Library(14), "_eInputCtrl", EntityRef(input));
  // Never started, it serves as a place for the lift to write m_tIsActive. That property defaults
  // to true, so the false checked at the end has been written by the lift.
  Entity* squeeze = Trigger("squeeze", kSqueezeUnder);
  Entity* lift = Trigger("lift", kLift);
  Kit().SetPropertyValue(lift, "_ePartnerTrigger", EntityRef(squeeze));
  Entity* gate = m_kit->MakeNode("PivotNode", "gate", m_kit->Scene());
  // Non-zero x and z show that the gate keeps them, although the hands are at x 0.5 and z 0.25.
  Kit().SetPropertyValue(gate, "worldPos", Vector(5.0f, 1.0f, -3.0f));
  Kit().SetPropertyValue(lift, "_eObject", EntityRef(gate));
  Begin(lift);
  Enter(lift, m_heroes[0]);
  Frames(2);
  WatchPlayPositions(m_heroes[0]);
  Fired().clear();
  Use(lift, m_heroes[0]);
  Frames(2);
  EXPECT_EQ(Lines({"lift ActivateProgressAction(korvane)"}), Fired());
  // The activated action waits for the lifter's animation to reach its lift state and comes in the
  // next frame.
  LiftBegins(lift);
  Step(1.0f / 60.0f);
  EXPECT_EQ(Lines({"lift ActivateProgressAction(korvane)", "lift ActivatedAction(korvane)"}), Fired());
  Kit().SetPropertyValue(input, "testPressed", true);
  // The probe reports a press in each frame it is asked, so five frames make five presses.
  for (int i = 0; i < 5; ++i) Step(1.0f / 60.0f);
  Kit().SetPropertyValue(input, "testPressed", false);
  for (int i = 0; i < 150; ++i) {
    Step(1.0f / 60.0f);
    // The gate goes with the hands, only up and down.
    const Vector at = Kit().Property<Vector>(gate, "worldPos");
    // The hands are at twice the play position, so the gate is at its starting height of 1 plus
    // that: a play position of 0.3 puts it at 1.6.
    EXPECT_NEAR(1.0f + 2.0f * m_playPositions.back(), at.y, 1e-4f);
    EXPECT_EQ(5.0f, at.x);
    EXPECT_EQ(-3.0f, at.z);
  }
  ASSERT_LT(100u, m_playPositions.size());
  float peak = 0.0f;
  size_t peakAt = 0;
  for (size_t i = 0; i < m_playPositions.size(); ++i) {
    if (i > 0) {
      // At 0.2 per second a frame of 1/60 s may change the position by at most 0.00333, in either
      // direction; the small addition covers rounding.
      EXPECT_GE(0.2f / 60.0f + 1e-5f, std::fabs(m_playPositions[i] - m_playPositions[i - 1]));
    }
    if (m_playPositions[i] > peak) {
      peak = m_playPositions[i];
      peakAt = i;
    }
  }
  // Up at 0.2/s until it meets the wanted height (0.95 sinking at 0.4/s): 0.95 / 3 at 1.58 s.
  EXPECT_NEAR(0.95f / 3.0f, peak, 0.01f);
  // The meeting point at 0.95 / 0.6 = 1.583 s falls on frame 95.
  EXPECT_NEAR(95.0f, static_cast<float>(peakAt), 3.0f);
  EXPECT_GT(peak, m_playPositions.back());
  // Never high enough for the squeeze under.
  EXPECT_FALSE(Kit().Property<bool>(squeeze, "m_tIsActive"));
  // Without a wanted height for 2 s the lifter lets go; the trigger stays usable.
  Frames(40);
  // The wanted height is used up after 0.95 / 0.4 = 2.4 s, within the loop above; the 4 s that
  // follow cover the 2 s of waiting.
  EXPECT_EQ("lift ReleasedAction(korvane)", Fired().back());
  // Letting go is not a completed use, so the hero can try again without leaving and coming back.
  EXPECT_FALSE(Used(lift));
  EXPECT_FALSE(Truth(lift, "command_can_show_use_ui:truth") && Truth(lift, "command_in_progress:truth"));
  Frames(2);
  EXPECT_TRUE(Truth(lift, "command_inside:truth"));
  EXPECT_EQ(lift, RegisteredUse(m_heroes[0]));
}

// The whole cooperation of two started triggers: the lift raises the gate and makes the squeeze
// active, the squeeze tells the lift to hold, and its end lets the gate fall. Each trigger finds
// the other through _ePartnerTrigger, so both directions have to be set.
TEST_F(TriggerUseLiftTest, TheAIHeroesLiftAndSqueezeUnderThenTheGateFallsAndTheLiftIsUsed) {
  SetPlayer(m_heroes[0], false);
  Entity* squeeze = Trigger("squeeze", kSqueezeUnder);
  Entity* lift = Trigger("lift", kLift);
  Kit().SetPropertyValue(lift, "_ePartnerTrigger", EntityRef(squeeze));
  Kit().SetPropertyValue(squeeze, "_ePartnerTrigger", EntityRef(lift));
  // Inactive at first, so korvane waits inside until the lift switches the trigger on.
  Kit().SetPropertyValue(squeeze, "m_tIsActive", false);
  Entity* glowing = m_kit->MakeNode("Node", "glowing", m_kit->Scene());
  Entity* active = m_kit->MakeNode("Node", "active", m_kit->Scene());
  Kit().SetPropertyValue(lift, "_eGlowingModel", EntityRef(glowing));
  Kit().SetPropertyValue(lift, "_eActiveModel", EntityRef(active));
  SetGameMode(3);
  // The probe supplies a relPlayPos property. Its default of -1 lies outside the range the fall
  // writes, which shows when the sequence is first touched.
  Entity* sequence = m_kit->Make("UseProbe", "sequence", "PivotNode", m_kit->Scene());
  Kit().SetPropertyValue(lift, "_eSequence", EntityRef(sequence));
  Begin(lift);
  Begin(squeeze);
  WatchPlayPositions(m_heroes[1]);
  Enter(lift, m_heroes[1]);
  Enter(squeeze, m_heroes[0]);
  Frames(4);
  LiftBegins(lift);
  // In co-op the first viewport sees the lift glowing, the second in use.
  Step(0.1f);
  // The look is chosen anew before each viewport is drawn, so the same lift can differ between the
  // two halves of one frame. Switching back to viewport 0 shows that the choice is not kept.
  Kit().SendValues(lift, "command_viewport_render_begin(integer)", 1);
  EXPECT_TRUE(Visible(active));
  EXPECT_FALSE(Visible(glowing));
  Kit().SendValues(lift, "command_viewport_render_begin(integer)", 0);
  EXPECT_FALSE(Visible(active));
  EXPECT_TRUE(Visible(glowing));
  // An automatic lifter wants the top at once: 0.02 a frame of 0.1 s, active above 0.8.
  int frames = 0;
  while (!Kit().Property<bool>(squeeze, "m_tIsActive") && frames < 100) {
    Step(0.1f);
    ++frames;
  }
  // 0.8 at 0.02 a frame makes 40 frames; the tolerance covers the frame that passes the limit and
  // the delay before the lift starts.
  EXPECT_NEAR(40, frames, 2);
  // Leaves out the way up, so that the first position recorded from here on belongs to the hold.
  m_playPositions.clear();
  Fired().clear();
  Frames(2);
  // The squeeze began: the lift holds, trembling between where it was and 0.1 below.
  EXPECT_EQ(Lines({"squeeze ActivatedAction(korvane)"}), Fired());
  // One way down takes about 6 frames, so 20 frames are enough to reach both ends of the movement.
  Frames(20);
  // From where the hold began down 0.1 and back at 0.2/s, a step of 0.02 a frame past either end.
  ASSERT_FALSE(m_playPositions.empty());
  const float start = m_playPositions.front();
  EXPECT_LT(0.8f, start);
  const float low = *std::min_element(m_playPositions.begin(), m_playPositions.end());
  const float high = *std::max_element(m_playPositions.begin(), m_playPositions.end());
  // The direction is turned after a step has passed the end, hence 0.1 plus one step of 0.02 below
  // and one step above the start.
  EXPECT_NEAR(start - 0.12f, low, 1e-3f);
  EXPECT_NEAR(start + 0.02f, high, 1e-3f);
  EXPECT_FALSE(Used(lift));
  // The squeeze-under animation ends: the gate falls after the released actions, the lift is used.
  EXPECT_EQ(-1.0f, Kit().Property<float>(sequence, "relPlayPos"));
  // State 26 is the squeeze-under animation. Its end is told to the squeeze trigger, which passes
  // the news on to the lift.
  Kit().SendValues(squeeze, "command_end_animation_state(entity)", EntityRef(AnimationState("squeeze state", 26)));
  EXPECT_EQ(Lines({"squeeze ActivatedAction(korvane)"}), Fired());
  // The sequences run down from the held position at 4/s: 0.4 a frame.
  std::vector<float> fall;
  for (int i = 0; i < 5; ++i) {
    Step(0.1f);
    fall.push_back(Kit().Property<float>(sequence, "relPlayPos"));
  }
  EXPECT_EQ(Lines({"squeeze ActivatedAction(korvane)", "lift ReleasedAction(brannock)"}), Fired());
  // Skips the frames in which the sequence still holds -1, so the check does not depend on how
  // many frames the release takes.
  const auto first = std::find_if(fall.begin(), fall.end(), [](float v) { return v >= 0.0f; });
  ASSERT_NE(fall.end(), first);
  // The two values after the first are read below, so they must exist.
  ASSERT_LT(first + 2, fall.end());
  // The fall starts from the position at which the hold began, not from wherever the trembling
  // was. With a start of 0.82 the values are 0.42, 0.02 and then 0, as the fall stops at zero
  // instead of going negative.
  EXPECT_NEAR(start - 0.4f, *first, 1e-4f);
  EXPECT_NEAR(start - 0.8f, *(first + 1), 1e-4f);
  EXPECT_EQ(0.0f, *(first + 2));
  Frames(2);
  EXPECT_TRUE(Used(squeeze));
  EXPECT_TRUE(Used(lift));
}

// The handle's swing back, step by step: the turn about the remaining
// axis, and the pulses that drive it.
TEST(TriggerUseSwingBackTest, ATurnBackUndoesTheTurnAndZeroesTheTinyComponents) {
  // A quaternion holds half the angle, so 0.25 here stands for a turn of 0.5 rad.
  const float half = 0.25f;
  const Quat turned(0.0f, std::sin(half), 0.0f, std::cos(half));  // 0.5 rad about y
  const Quat back = triggeruse::TurnBack(turned, Vector(0, 1, 0), 0.5f);
  // Turning back by the full angle gives the identity: zero vector part, w = 1.
  EXPECT_NEAR(0.0f, back.x, 1e-6f);
  EXPECT_NEAR(0.0f, back.y, 1e-6f);
  EXPECT_NEAR(0.0f, back.z, 1e-6f);
  EXPECT_NEAR(1.0f, back.w, 1e-6f);
  // Multiplied from the left: (0, -s, 0, c) x q for a q about another axis.
  const Quat q(std::sin(0.3f), 0.0f, 0.0f, std::cos(0.3f));
  // The half angle again, negative for turning back: 0.4 rad becomes -0.2.
  const Quat step(0.0f, std::sin(-0.2f), 0.0f, std::cos(-0.2f));
  const Quat expected = step * q;
  const Quat got = triggeruse::TurnBack(q, Vector(0, 1, 0), 0.4f);
  EXPECT_NEAR(expected.x, got.x, 1e-6f);
  EXPECT_NEAR(expected.y, got.y, 1e-6f);
  EXPECT_NEAR(expected.z, got.z, 1e-6f);
  EXPECT_NEAR(expected.w, got.w, 1e-6f);
  // Half a turn: the cosine of -pi/2 is below the threshold and becomes exactly 0.
  const Quat flipped = triggeruse::TurnBack(Quat(), Vector(0, 1, 0), 3.14159265f);
  // Exact, because the tiny cosine left by rounding is replaced by 0; the sine of -pi/2 gives the
  // -1 in y.
  EXPECT_EQ(0.0f, flipped.w);
  EXPECT_EQ(-1.0f, flipped.y);
  // An axis of almost no length turns nothing.
  const Quat kept = triggeruse::TurnBack(q, Vector(0.001f, 0, 0), 1.0f);
  // The input comes back unchanged, bit for bit, although an angle of 1 rad was asked for.
  EXPECT_EQ(q.x, kept.x);
  EXPECT_EQ(q.w, kept.w);
}

TEST(TriggerUseSwingBackTest, ALeverPulseIsStillForItsFirstHalfThenPeaksAtItsSpeed) {
  // This is half of a pulse: the handle rests for this long and moves for as long again.
  const float duration = 0.23333333f;
  for (float t : {0.0f, 0.1f, 0.2333f}) EXPECT_EQ(0.0f, triggeruse::SwingSpeed(t, duration, 1.2f));
  // With s the share of the second half that has passed, the speed is 1.2 * sqrt(sin(pi * s)). At
  // 1.5 durations s is 0.5 and the root is 1, which is the peak; at 1.25 durations s is 0.25.
  EXPECT_NEAR(1.2f, triggeruse::SwingSpeed(1.5f * duration, duration, 1.2f), 1e-5f);
  EXPECT_NEAR(1.2f * std::sqrt(std::sin(3.14159265f * 0.25f)), triggeruse::SwingSpeed(1.25f * duration, duration, 1.2f), 1e-5f);
  // The tolerance is wider here because the root enlarges rounding errors: a sine of about 1e-7
  // still gives a speed of about 4e-4.
  EXPECT_NEAR(0.0f, triggeruse::SwingSpeed(2.0f * duration, duration, 1.2f), 1e-3f);
  // A valve, 9.9 s into its 10 s half: still; 0.1 s later it moves.
  EXPECT_EQ(0.0f, triggeruse::SwingSpeed(9.9f, 10.0f, 4.0f));
  EXPECT_LT(0.0f, triggeruse::SwingSpeed(10.01f, 10.0f, 4.0f));
}

// --- Models and glow.

struct UseModels {
  // The three looks of one trigger. Set-up is expected to leave one of them shown, the others
  // hidden.
  Entity* glowing;
  Entity* active;
  Entity* passive;
};

class TriggerUseModelTest : public TriggerUseTest {
public:
  UseModels Models(Entity* t) {
    UseModels m;
    const std::string name = NameOf(t);
    m.glowing = Make(nullptr, (name + " glowing").c_str());
    m.active = Make(nullptr, (name + " active").c_str());
    m.passive = Make(nullptr, (name + " passive").c_str());
    for (Entity* model : {m.glowing, m.active, m.passive}) {
      // A child below each model, since showing or hiding has to reach the first child as well;
      // Look compares the two and would have no child to ask without it.
      Make(nullptr, (NameOf(model) + " mesh").c_str(), model);
      // Disabled on purpose, so that the enabled state checked after Begin has been set by the
      // trigger.
      Kit().SetPropertyValue(model, "enabled", false);
    }
    // Models must be called before Begin, because set-up enables the models and picks the first
    // look.
    Kit().SetPropertyValue(t, "_eGlowingModel", EntityRef(m.glowing));
    Kit().SetPropertyValue(t, "_eActiveModel", EntityRef(m.active));
    Kit().SetPropertyValue(t, "_ePassiveModel", EntityRef(m.passive));
    return m;
  }
  // "glowing", "active", "passive" for the one shown with its first child, else "mixed".
  std::string Look(const UseModels& m) {
    std::string shown;
    int count = 0;
    const std::pair<Entity*, const char*> models[] = {{m.glowing, "glowing"}, {m.active, "active"}, {m.passive, "passive"}};
    for (const auto& model : models) {
      const bool own = Visible(model.first);
      const bool child = Visible(CastToNodeClass(model.first)->GetFirstChild());
      // A model whose own flag differs from its child's is half switched, and that counts as a
      // failure of its own kind.
      if (own != child) return "mixed";
      if (own) {
        shown = model.second;
        ++count;
      }
    }
    // None shown or more than one shown is also "mixed", so a wrong look cannot pass as one of the
    // three names.
    return count == 1 ? shown : "mixed";
  }
  void Viewport(Entity* t, int32_t viewport) { Kit().SendValues(t, "command_viewport_render_begin(integer)", viewport); }
};

TEST_F(TriggerUseModelTest, SetUpEnablesTheModelsAndShowsTheGlowingOne) {
  Entity* t = Trigger("t", kJump);
  const UseModels m = Models(t);
  Begin(t);
  EXPECT_EQ("glowing", Look(m));
  // All three are enabled, also the two not shown: the look is switched by visibility alone.
  for (Entity* model : {m.glowing, m.active, m.passive}) EXPECT_TRUE(Kit().Property<bool>(model, "enabled"));
}

TEST_F(TriggerUseModelTest, ALockInTheSecondHerosGameIsPassiveAndInCoopGlowsInViewportZeroOnly) {
  SetGameMode(2);
  Entity* lock = Trigger("lock", kPickLock);
  // 2 means both heroes, yet the lock is passive for the second one: what a hero can use at all
  // comes before the glow setting, and a lock is for hero type 0.
  Kit().SetPropertyValue(lock, "_iGlowForPlayable", 2);
  const UseModels m = Models(lock);
  Begin(lock);
  Step(0.1f);
  EXPECT_EQ("passive", Look(m));
  SetGameMode(3);
  Viewport(lock, 0);
  EXPECT_EQ("glowing", Look(m));
  Viewport(lock, 1);
  EXPECT_EQ("passive", Look(m));
  // The single-player choice once a second: the first hero's game.
  SetGameMode(1);
  // 1.2 s, enough for one pass of the update that runs once a second.
  Frames(12);
  EXPECT_EQ("glowing", Look(m));
}

TEST_F(TriggerUseModelTest, TheGlowOwnerComesFromTheActivatorTypeAndTheFragmentsTriggers) {
  SetGameMode(3);
  Entity* lone = Trigger("lone", kJump);
  const UseModels loneModels = Models(lone);
  Begin(lone);
  // Any user and no fragment to ask leaves the owner undecided, and an undecided trigger glows for
  // nobody.
  EXPECT_EQ(-1, Kit().Property<int32_t>(lone, "_iGlowForPlayable"));
  Viewport(lone, 0);
  EXPECT_EQ("passive", Look(loneModels));
  Viewport(lone, 1);
  EXPECT_EQ("passive", Look(loneModels));
  // A fragment with one trigger for each hero: all of them glow for both.
  Entity* fragment = m_kit->Make("TriggerUseFragment", "fragment", "FragmentNode", m_kit->Scene());
  Entity* any = Trigger("any", kJump, fragment);
  // One level deeper than the others, so the search through the fragment has to go below its
  // direct children.
  Entity* first = Trigger("first", kJump, Group("group", fragment));
  Entity* second = Trigger("second", kJump, fragment);
  Kit().SetPropertyValue(first, "_iActivatorType", 0);
  Kit().SetPropertyValue(second, "_iActivatorType", 1);
  const UseModels anyModels = Models(any);
  Begin(any);
  // "any" names no hero itself. Its siblings name 0 and 1, which together give 2, both; they are
  // read from their properties and need not have been started.
  EXPECT_EQ(2, Kit().Property<int32_t>(any, "_iGlowForPlayable"));
  Viewport(any, 1);
  EXPECT_EQ("glowing", Look(anyModels));
  // One hero's type alone gives that hero.
  Kit().SetPropertyValue(second, "_iActivatorType", 0);
  // The change to the second trigger comes before this Begin, as the owner is worked out during
  // set-up.
  Models(first);
  Begin(first);
  EXPECT_EQ(0, Kit().Property<int32_t>(first, "_iGlowForPlayable"));
}

TEST_F(TriggerUseModelTest, ASwitchNeverChangesItsLookAndAUsedTriggerIsPassive) {
  SetGameMode(1);
  Entity* sw = Trigger("switch", kPullSwitch);
  // Owned by the second hero in the first hero's game, where another trigger would turn passive;
  // the switch has to stay glowing through more than one update.
  Kit().SetPropertyValue(sw, "_iGlowForPlayable", 1);
  const UseModels sm = Models(sw);
  Begin(sw);
  Frames(12);
  EXPECT_EQ("glowing", Look(sm));
  Entity* t = Trigger("t", kJump);
  // Owned by the hero whose game it is, so it would glow; being used is then the one reason for
  // the passive look.
  Kit().SetPropertyValue(t, "_iGlowForPlayable", 0);
  const UseModels m = Models(t);
  Begin(t);
  Enter(t, m_heroes[0]);
  Step(0.1f);
  Use(t, m_heroes[0]);
  Step(0.1f);
  EXPECT_EQ("passive", Look(m));
}

// --- Registration.

std::vector<ExpectedProperty> UseTriggerProperties() {
  const char* const E = "Entity";
  const char* const models = "control=entityref|category=Trigger Use Models";
  // Expected properties in the order of registration, with nullptr where no default or no
  // description is given. The other tests lean on several defaults here: a quarantine of 3, a
  // reactivation delay of 1, a lift distance of 10 and a highest lift position of 0.95. Changing
  // one means changing the times and distances there too.
  return {{"m_eActivatorList", "list(Entity)", nullptr, nullptr, 3},
          {"_iActivatorType", "integer", nullptr, "control=autodropdown|items=TRIGGER_ACTIVATOR|caption=User", 1},
          {"_eCollisionListeners", "list(Entity)", nullptr, nullptr, 1},
          {"_eActivatorActorList", "list(Entity)", nullptr, nullptr, 1},
          {"m_iusetype", "integer", "-1", "control=autodropdown|items=USE_TYPES|caption=Use Type", 3},
          {"m_tIsActive", "truth", "true", "control=truth", 3},
          {"m_tallowincombat", "truth", "false", "control=truth|caption=Allow in combat", 3},
          {"m_tspecialcombathandling", "truth", "false", "control=truth|caption=Special combat handling", 3},
          {"m_tAutoActivatePlayer", "truth", "false", "control=truth|caption=Auto Activate Player", 3},
          {"m_tUseOption", "truth", "false", nullptr, 3},
          {"_eActivateProgressAction", E, nullptr, "control=entityref|caption=Start activate action", 0},
          {"_eActivateCancelAction", E, nullptr, "control=entityref|caption=Cancel activate action", 0},
          {"_eActivatedAction", E, nullptr, "control=entityref|caption=Activated action", 0},
          {"_eReleasedAction", E, nullptr, "control=entityref|caption=Release action", 0},
          {"_eSequence", E, nullptr, "control=entityref", 0},
          {"_ePartnerTrigger", E, nullptr, "control=entityref", 0},
          {"_eInteractPivot", E, nullptr, "control=entityref", 0},
          {"_eObject", E, nullptr, "control=entityref", 0},
          {"_tReactivate", "truth", "true", "control=truth|caption=Reactivate", 0},
          {"_nReactivationDelay", "number", "1.000000", "control=string|caption=Reactivation delay", 0},
          {"_eGlowingModel", E, nullptr, models, 0},
          {"_eActiveModel", E, nullptr, models, 0},
          {"_ePassiveModel", E, nullptr, models, 0},
          {"_iGlowForPlayable", "integer", "-1",
           "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Glow for|category=Trigger Use Models", 0},
          {"_nRequiredDistToLiftGate", "number", "10.000000",
           "control=slider|min=0.0|max=20.0|caption=Required dist to lift gate", 0},
          {"_nQuarantineTime", "number", "3.000000", "control=slider|min=0.0|max=20.0|caption=Min time between reactivation", 0},
          {"_eQuarantineTrigger", E, nullptr, "control=entityref|caption=Quarantine Trigger", 0},
          {"_nQuarantineTimeStamp", "number", "0.000000", nullptr, 0},
          {"_tIsTriggered", "truth", "false", nullptr, 0},
          {"_eFragmentNode", E, nullptr, nullptr, 0},
          {"_nReactivationCountdown", "number", nullptr, nullptr, 0},
          {"_nMaxLiftPlayPos", "number", "0.950000", nullptr, 0},
          {"_nNextVisualUpdate", "number", nullptr, nullptr, 0},
          {"_nVisualUpdateInterval", "number", nullptr, nullptr, 0}};
}

// In a handler's row the number after the parameters is the position in this list of the root or
// state that owns it: 0 is _root, 27 StateInactive, 31 StateInsideTrigger, 37 StatePullLever.
// Adding or removing a row therefore shifts that number for the handlers of later states. A
// signature handled in several states, such as command_terminate, has a row in each, with the same
// hash.
std::vector<ExpectedMember> UseTriggerMembers() {
  return {
  {"_root", EXPECT_ROOT, 3, {}, -1, 0, 331},
  {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 331},
  {"command_register_collision_listener(entity)", EXPECT_HANDLER, 3, {"eListener:Entity"}, 0, 0x91bd3afau, 222},
  {"command_unregister_collision_listener(entity)", EXPECT_HANDLER, 3, {"eListener:Entity"}, 0, 0xc53ecffbu, 222},
  {"command_get_activator_type:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0xd7d85cd5u, 222},
  {"command_point_added(physicscontactinfo)", EXPECT_HANDLER, 3, {"contactInfo:PhysicsContactInfo"}, 0, 0xd29ecd12u, 222},
  {"command_point_removed(physicscontactinfo)", EXPECT_HANDLER, 3, {"contactInfo:PhysicsContactInfo"}, 0, 0x532f3535u, 222},
  {"SendEnterCollision", EXPECT_FUNCTION, 1, {"eCharacterRoot:Entity", "i:integer"}, -1, 0, 222},
  {"SendLeaveCollision", EXPECT_FUNCTION, 1, {"eCharacterRoot:Entity", "i:integer"}, -1, 0, 222},
  {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0x196ec739u, 331},
  {"command_character_collision_enter(entity,entity)", EXPECT_HANDLER, 3, {"eTrigger:Entity", "eCharacterRoot:Entity"}, 0, 0x35e97af7u, 331},
  {"command_character_collision_leave(entity,entity)", EXPECT_HANDLER, 3, {"eTrigger:Entity", "eCharacterRoot:Entity"}, 0, 0x57c5b1feu, 331},
  {"command_lock_unlocked(entity)", EXPECT_HANDLER, 3, {"eActivator:Entity"}, 0, 0x0285f88fu, 331},
  {"command_can_show_use_ui:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x1b639243u, 331},
  {"commmand_get_interact_pivot:Entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0x34f29471u, 331},
  {"command_reset_use_trigger", EXPECT_HANDLER, 3, {}, 0, 0x3625f0b5u, 331},
  {"command_trigger_use_condition(entity,truth)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity", "tAutoUse:truth"}, 0, 0xd54434d3u, 331},
  {"command_is_used:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xd7c284a0u, 331},
  {"command_is_character_inside(entity):truth", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity", "<return>:truth"}, 0, 0x135a4c21u, 331},
  {"command_is_held:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x6faa14a0u, 331},
  {"command_inside:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x7edf1462u, 331},
  {"command_in_progress:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x77c66d6cu, 331},
  {"command_should_update_visuals_in_coop:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x9b0b0ec1u, 331},
  {"command_can_be_used(integer):truth", EXPECT_HANDLER, 3, {"iCharacterType:integer", "<return>:truth"}, 0, 0xef3cb844u, 331},
  {"command_viewport_render_begin(integer)", EXPECT_HANDLER, 3, {"iViewport:integer"}, 0, 0xf385a4c4u, 331},
  {"command_set_quarantine_timestamp(number)", EXPECT_HANDLER, 3, {"nTimeStamp:number"}, 0, 0x841b5b08u, 331},
  {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3, {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0, 0xeee497d4u, 331},
  {"StateInactive", EXPECT_STATE, 1, {"treactivated:truth"}, -1, 0, 331},
  {"command_terminate", EXPECT_HANDLER, 3, {}, 27, 0xe4c915b1u, 331},
  {"command_enter_active_state", EXPECT_HANDLER, 3, {}, 27, 0x2b591d89u, 331},
  {"command_reactivate", EXPECT_HANDLER, 3, {}, 27, 0x6ce3aff8u, 331},
  {"StateInsideTrigger", EXPECT_STATE, 1, {"tfrozen:truth", "tdummy:truth", "ehero1:Entity", "euser:Entity"}, -1, 0, 331},
  {"command_terminate", EXPECT_HANDLER, 3, {}, 31, 0xe4c915b1u, 331},
  {"command_inside:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 31, 0x7edf1462u, 331},
  {"command_reactivate", EXPECT_HANDLER, 3, {}, 31, 0x6ce3aff8u, 331},
  {"command_can_show_use_ui:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 31, 0x1b639243u, 331},
  {"command_trigger_use_condition(entity,truth)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity", "tAutoUse:truth"}, 31, 0xd54434d3u, 331},
  {"StatePullLever", EXPECT_STATE, 1, {"eCharacterRoot:Entity", "iUseType:integer", "tAutoUse:truth", "tshowui:truth", "theld:truth", "qinitialorient:quaternion", "ipartner:integer", "epartner:Entity", "nanimloopstart:number", "nanimloopend:number", "tprogressfired:truth", "eplayerctrl:Entity", "nplaypos:number", "qinteractorient:quaternion", "angleaxis:AngleAxisStruct", "npulse:number", "npulseduration:number", "nspeed:number", "nmove:number", "trelease:truth", "tanswer:truth", "tfirst:truth"}, -1, 0, 331},
  {"command_in_progress:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 37, 0x77c66d6cu, 331},
  {"command_can_show_use_ui:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 37, 0x1b639243u, 331},
  {"command_is_held:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 37, 0x6faa14a0u, 331},
  {"command_should_update_visuals_in_coop:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 37, 0x9b0b0ec1u, 331},
  {"command_terminate", EXPECT_HANDLER, 3, {}, 37, 0xe4c915b1u, 331},
  {"command_animation_event_received(entity,number)", EXPECT_HANDLER, 3, {"eAnimationEvent:Entity", "nBlendedIn:number"}, 37, 0xf7c3b75fu, 331},
  {"StateLift", EXPECT_STATE, 1, {"eCharacterRoot:Entity", "eAlignPivot:Entity", "tAutoUse:truth", "igamemode:integer", "nfallspeed:number", "nliftincrement:number", "nmaxliftspeed:number", "nfulllistthreshold:number", "tliftstart:truth", "eplayerctrl:Entity", "nnopressduration:number", "nplaypos:number", "nprefplaypos:number", "vinitialinteractpos:vector", "vinitialgatepos:vector", "vinteractpos:vector", "tpressed:truth", "vstick:vector", "tstop:truth"}, -1, 0, 331},
  {"command_start_animation_state(entity)", EXPECT_HANDLER, 3, {"eState:Entity"}, 44, 0xdb6ac69eu, 331},
  {"command_squeeze_under_started", EXPECT_HANDLER, 3, {}, 44, 0xa36001bcu, 331},
  {"command_viewport_render_begin(integer)", EXPECT_HANDLER, 3, {"iViewport:integer"}, 44, 0xf385a4c4u, 331},
  {"command_can_show_use_ui:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 44, 0x1b639243u, 331},
  {"command_terminate", EXPECT_HANDLER, 3, {}, 44, 0xe4c915b1u, 331},
  {"StateHold", EXPECT_STATE, 1, {"eCharacterRoot:Entity", "nStartPlayPos:number", "ninterval:number", "nspeed:number", "tdone:truth", "vinitialinteractpos:vector", "vinitialgatepos:vector", "nplaypos:number", "nsign:number", "vinteractpos:vector"}, -1, 0, 331},
  {"command_squeeze_under_ended", EXPECT_HANDLER, 3, {}, 50, 0xbb13296cu, 331},
  {"command_terminate", EXPECT_HANDLER, 3, {}, 50, 0xe4c915b1u, 331},
  {"StateGateFall", EXPECT_STATE, 1, {"eCharacterRoot:Entity", "nStartPlayPos:number", "nfallspeed:number", "nplaypos:number"}, -1, 0, 331},
  {"StateSqueezeUnder", EXPECT_STATE, 1, {"eCharacterRoot:Entity", "eAlignPivot:Entity", "tended:truth"}, -1, 0, 331},
  {"command_end_animation_state(entity)", EXPECT_HANDLER, 3, {"eState:Entity"}, 54, 0x72a5e76au, 331},
  {"command_terminate", EXPECT_HANDLER, 3, {}, 54, 0xe4c915b1u, 331},
  {"StatePullSwitch", EXPECT_STATE, 1, {"eCharacterRoot:Entity", "iUseType:integer", "tfired:truth", "qinitial:quaternion", "eblendsrc:Entity", "nplaypos:number", "iinteractbone:integer", "nplaypostime:number", "qorient:quaternion"}, -1, 0, 331},
  {"command_should_update_visuals_in_coop:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 57, 0x9b0b0ec1u, 331},
  {"command_terminate", EXPECT_HANDLER, 3, {}, 57, 0xe4c915b1u, 331},
  {"StateTrigger", EXPECT_STATE, 1, {}, -1, 0, 331},
  {"FireInternalActivateAction", EXPECT_FUNCTION, 1, {"eActivator:Entity"}, -1, 0, 331},
  {"FireExternalActivateAction", EXPECT_FUNCTION, 1, {"eActivator:Entity"}, -1, 0, 331},
  {"FireActivatedAction", EXPECT_FUNCTION, 1, {"eActivator:Entity"}, -1, 0, 331},
  {"FireProgressAction", EXPECT_FUNCTION, 1, {"eActivator:Entity"}, -1, 0, 331},
  {"FireCancelAction", EXPECT_FUNCTION, 1, {"eActivator:Entity"}, -1, 0, 331},
  {"FireInternalReleaseAction", EXPECT_FUNCTION, 1, {"eActivator:Entity"}, -1, 0, 331},
  {"FireExternalReleaseAction", EXPECT_FUNCTION, 1, {"eActivator:Entity"}, -1, 0, 331},
  {"FireReleasedAction", EXPECT_FUNCTION, 1, {"eActivator:Entity"}, -1, 0, 331},
  {"IsFrozen", EXPECT_FUNCTION, 1, {"<return>:truth"}, -1, 0, 331},
  {"UpdateReactivation", EXPECT_FUNCTION, 1, {"<return>:truth"}, -1, 0, 331},
  {"SetSequenceTime", EXPECT_FUNCTION, 1, {"nTime:number"}, -1, 0, 331},
  {"RegisterOnPlayerActivators", EXPECT_FUNCTION, 1, {}, -1, 0, 331},
  {"IsActivatorQuarantined", EXPECT_FUNCTION, 1, {"eActivator:Entity", "eActivatorActor:Entity", "<return>:truth"}, -1, 0, 331},
  {"GetActivatorByPlayableType", EXPECT_FUNCTION, 1, {"iPlayableType:integer", "<return>:Entity"}, -1, 0, 331},
  {"SetFollowPivot", EXPECT_FUNCTION, 1, {"iPlayable:integer", "ePivot:Entity"}, -1, 0, 331},
  {"StopFollow", EXPECT_FUNCTION, 1, {"iPlayable:integer"}, -1, 0, 331},
  {"FindParentFragment", EXPECT_FUNCTION, 1, {"<return>:Entity"}, -1, 0, 331},
  {"HandleVisualAppearance", EXPECT_FUNCTION, 1, {}, -1, 0, 331},
  {"UpdateVisuals", EXPECT_FUNCTION, 1, {"iPlayableCharacter:integer"}, -1, 0, 331},
  {"SetModelVisible", EXPECT_FUNCTION, 1, {"eModel:Entity", "tVisible:truth"}, -1, 0, 331},
  {"SetGlowingModel", EXPECT_FUNCTION, 1, {}, -1, 0, 331},
  {"SetActiveModel", EXPECT_FUNCTION, 1, {}, -1, 0, 331},
  {"SetPassiveModel", EXPECT_FUNCTION, 1, {}, -1, 0, 331},
  {"UpdateModelFromTriggeredVal", EXPECT_FUNCTION, 1, {}, -1, 0, 331},
  {"DetermineGlowForPlayable", EXPECT_FUNCTION, 1, {}, -1, 0, 331},
  {"RecursiveFindUseTriggers", EXPECT_FUNCTION, 1, {"e:Entity", "UseTriggerList:list(Entity)"}, -1, 0, 331}
  };
}

// Files the expected tables under the module's index, the number by which the check below asks for
// them.
REGISTRATION_TABLE(331) {
  return {{"TriggerUse", 331, "Node", "TriggerCharacter", false, false}, UseTriggerProperties(), UseTriggerMembers()};
}

// The check returns the differences as lines, so an empty list means that header, properties and
// members all agree, and a failure prints what differs.
TEST_F(TriggerUseTest, RegistersAsItsTables) { EXPECT_EQ(Lines(), CheckRegisteredModule(331)); }

}  // namespace
}  // namespace triggertest
