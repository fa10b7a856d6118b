// PlayerTutorialFragment (288) and PlayerTutorialTrigger (291): a fragment
// with its trigger volume as first child, the two heroes as written
// CharacterRoots whose definitions name their playable character, the kit's
// PlayerCtrl double recording the tutorial commands and its GameStateCtrl
// double keeping what was seen and unlocked.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/scenegraph/loadblock.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace {

using gameflowdoubles::State;
using Calls = std::vector<std::string>;

// The loaded load block a fragment reads its scene id from (a double of the
// scene scope, whose module is not written yet).
struct SceneScopeDouble : ScriptModule<SceneScopeDouble> {};
// The default of -1 holds until a test writes an id. The combo string test sets the value by the
// property name m_iSceneId, so the name here has to stay as it is.
const SceneScopeDouble::Property<int32_t> kSceneScopeId{"m_iSceneId:integer", "-1", nullptr, 3};
// Stands in for module 290, with a root block and no handlers. The type name "SceneScope" is what
// the combo string test passes to Make to put this script on a LoadBlock, and that is how a scene
// scope differs from a plain block there.
Script* RegisterSceneScopeDouble(int index) {
  return RegisterScriptModule<SceneScopeDouble>(ScriptModuleHeader("SceneScope", index).Base("Node"),
                                                {RootBlock<SharedRoot<SceneScopeDouble>>()});
}

// A contact takes this way through the test: Enter or Leave reports a collision actor to the
// trigger, the trigger finds the hero the actor belongs to and that hero's controller, and the
// PlayerCtrl double records the command. The tests check the record, the marker, the seen sequence
// and the sets of seen tutorials and unlocked abilities.
class PlayerTutorialTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseWorldLibDouble();
    gameflowdoubles::Use(*m_kit);
    gameflowdoubles::UseGameStateStandIn(*m_kit);
    // The doubles and this override are put in place before Start; the wiring and the entities
    // follow, since they are made from the started kit.
    m_kit->OverrideModule(290, &RegisterSceneScopeDouble);
    ASSERT_TRUE(m_kit->Start());
    m_wired = gameflowdoubles::Wire(*m_kit);
    m_korvane = Hero("korvane", 0, m_wired.playerCtrl[0]);
    m_brannock = Hero("brannock", 1, m_wired.playerCtrl[1]);
    ScriptFunctionLocal<ScriptList<EntityRef>> heroes;
    // The list order has to agree with the playable numbers given to Hero above: Korvane is 0 and
    // Brannock is 1 in both.
    heroes.Get().PushBack(EntityRef(m_korvane));
    heroes.Get().PushBack(EntityRef(m_brannock));
    Kit().SetPropertyValue(m_kit->Library(26), "g_ePlayableCharacterList", heroes.Get());
    // Contacts name a collision actor and not the hero. These actors are tied to their heroes, so
    // the trigger has to work its way back from actor to hero.
    m_korvaneActor = gameflowdoubles::MakeContactActor(*m_kit, m_korvane, "korvane collision");
    m_brannockActor = gameflowdoubles::MakeContactActor(*m_kit, m_brannock, "brannock collision");
  }
  // Destroys the kit that made the entities. The raw pointers of the fixture are not to be used
  // after this.
  void TearDown() override { m_kit.reset(); }
  ScriptKit& Kit() { return m_kit->Kit(); }
  // The hero names no playable number itself: it refers to a definition that does. The controller
  // link sits on the hero, and a hero whose link is empty counts as steered by the AI, which some
  // tests bring about by clearing it later.
  Entity* Hero(const char* name, int32_t playable, Entity* ctrl) {
    Entity* def = m_kit->Make("CharacterDef", name);
    Entity* hero = m_kit->Make("CharacterRoot", name, "PivotNode");
    Kit().SetPropertyValue(def, "m_iplayablecharacter", playable);
    Kit().SetPropertyValue(hero, "m_eCharacterDef", EntityRef(def));
    Kit().SetPropertyValue(hero, "m_ePlayerCtrl", EntityRef(ctrl));
    return hero;
  }
  // A fragment with its trigger (activator), a marker and a seen sequence;
  // the trigger initialised as the level does.
  void Place(bool abilityUnlock, int32_t row, int32_t ability, int32_t activator, Node* parent = nullptr) {
    // With abilityUnlock the fragment stands for the ability and row is ignored; without it the
    // fragment shows text row and ability plays no part. The activator is 0 for Korvane, 1 for
    // Brannock and 2 for either. A second call makes a new set of entities and points the members
    // at it. A failed ASSERT in here leaves Place but not the calling test.
    m_fragment = m_kit->Make("PlayerTutorialFragment", "fragment", "FragmentNode", m_kit->Scene());
    ASSERT_TRUE(m_fragment);
    Kit().SetPropertyValue(m_fragment, "m_tAbilityUnlock", abilityUnlock);
    Kit().SetPropertyValue(m_fragment, "m_itextindex", row);
    Kit().SetPropertyValue(m_fragment, "m_iAbility", ability);
    // By default the trigger becomes the fragment's child, which is how the two find each other.
    // Passing a parent puts it elsewhere, for the test of a trigger without a fragment.
    Node* home = parent ? parent : CastToNodeClass(m_fragment);
    m_trigger = m_kit->Make("PlayerTutorialTrigger", "trigger", "CollisionNode", home);
    m_marker = m_kit->MakeNode("PivotNode", "marker", m_kit->Scene());
    m_sequence = m_kit->Make("GameFlowSequenceDouble", "seen");
    ASSERT_TRUE(m_trigger && m_marker && m_sequence);
    Kit().SetPropertyValue(m_trigger, "m_iActivator", activator);
    Kit().SetPropertyValue(m_trigger, "m_eMarker", EntityRef(m_marker));
    // In radians per second. The value 1 makes the turned angle equal to the elapsed game time,
    // which the rotation check relies on.
    Kit().SetPropertyValue(m_trigger, "m_nRotationVel", 1.0f);
    Kit().SetPropertyValue(m_trigger, "m_eSeenSequence", EntityRef(m_sequence));
    // Has to come after the properties: the trigger looks up here whether its tutorial was seen or
    // its ability unlocked, and sets the sequence and the marker accordingly. A test that wants
    // such an earlier state must insert it before calling Place.
    Kit().Send(m_trigger, "initialize_local");
    State().playerCtrlCalls.clear();
  }
  // The last argument chooses between contact added (true) and contact removed (false). The other
  // actor, m_wall, stays null throughout, so one side of the contact never leads to a hero.
  void Enter(Entity* actor) { gameflowdoubles::SendContact(*m_kit, m_trigger, m_wall, actor, true); }
  void Leave(Entity* actor) { gameflowdoubles::SendContact(*m_kit, m_trigger, m_wall, actor, false); }
  // Copies and clears, so that each expectation sees just the calls since the last take.
  Calls TakeCalls() {
    Calls calls = State().playerCtrlCalls;
    State().playerCtrlCalls.clear();
    return calls;
  }
  // Cell 0 receives the answer. It starts at -12345, which no test expects, so a handler that
  // leaves it unwritten is noticed.
  int32_t Ask(Entity* e, const char* signature) {
    ValueCell cells[2] = {};
    SetCellInt(&cells[0], -12345);
    Kit().Send(e, signature, cells);
    return GetCellInt(&cells[0]);
  }
  bool MarkerEnabled() { return Kit().Property<bool>(m_marker, "enabled"); }

  // The one owner in the fixture; the entity pointers below refer to things made through this kit.
  std::unique_ptr<GameModuleKit> m_kit;
  gameflowdoubles::Wired m_wired;
  Entity* m_korvane = nullptr;
  Entity* m_brannock = nullptr;
  Entity* m_korvaneActor = nullptr;
  Entity* m_brannockActor = nullptr;
  Entity* m_wall = nullptr;  // the contact's other actor: nobody's
  Entity* m_fragment = nullptr;
  Entity* m_trigger = nullptr;
  Entity* m_marker = nullptr;
  Entity* m_sequence = nullptr;
};

// An ability fragment can be used once. The entry tells the controller, records the ability for
// the hero and disables the marker, and the disabled marker is then what keeps a later entry from
// doing it again.
TEST_F(PlayerTutorialTest, AnAbilityFragmentUnlocksOnceAndSwitchesItsMarkerOff) {
  Place(true, 4, 3, 0);
  // Row 4 does not appear in the answer: a fragment with an ability derives its text slot id from
  // ability 3. The plain fragment in the next test answers with its row, 7, unchanged.
  EXPECT_EQ(53, Ask(m_fragment, "command_get_textslot_id:integer"));
  EXPECT_EQ(0, Ask(m_fragment, "command_get_playable:integer"));
  // The marker turns about the vertical axis by the rate times the game time.
  m_kit->Step(0.5f);
  m_kit->Step(0.5f);
  // Two steps of 0.5 s at 1 rad/s turn the marker by -0.5 rad. A quaternion holds half the angle,
  // so y is sin(-0.25), about -0.247, and w is cos(-0.25), about 0.969.
  const Quat turned = Kit().Property<Quat>(m_marker, "worldOrient");
  EXPECT_NEAR(std::sin(-0.25f), turned.y, 1e-4f) << "two frames of 0.5 s at 1 rad/s: -0.5 rad in all";
  EXPECT_NEAR(std::cos(-0.25f), turned.w, 1e-4f);
  Enter(m_korvaneActor);
  // Any tutorial still on screen is hidden first, and then the pickup is announced with the
  // ability number. An ability fragment sends no show_tutorial.
  EXPECT_EQ((Calls{"playerCtrl0 hide_tutorial", "playerCtrl0 got_pickup 3"}), TakeCalls());
  // The key is the pair of playable number and ability, here Korvane's 0 and ability 3.
  EXPECT_EQ(1u, State().abilitiesUnlocked.count({0, 3}));
  EXPECT_FALSE(MarkerEnabled());
  Leave(m_korvaneActor);
  // What the leaving recorded is not checked here; it is dropped so that the next comparison
  // covers the second entry alone.
  TakeCalls();
  Enter(m_korvaneActor);
  EXPECT_EQ(Calls{}, TakeCalls()) << "the marker is off: the next entry shows nothing";
  // The turning stopped with the marker.
  m_kit->Step(0.5f);
  EXPECT_NEAR(turned.y, Kit().Property<Quat>(m_marker, "worldOrient").y, 1e-4f);
}

// Unlike an ability, a plain tutorial is never used up: the marker stays on, and entering again
// shows the text again. Being seen is remembered apart from that, in tutorialsSeen under the hero
// and the row.
TEST_F(PlayerTutorialTest, APlainTutorialIsMarkedSeenAndShownAtEveryEntry) {
  Place(false, 7, 0, 1);
  EXPECT_EQ(7, Ask(m_fragment, "command_get_textslot_id:integer"));
  Enter(m_korvaneActor);
  EXPECT_EQ(Calls{}, TakeCalls()) << "Brannock's tutorial ignores Korvane";
  // Two full rounds. An entry hides whatever is shown before it shows row 7, and leaving hides it
  // again, so each round must record the same three calls.
  for (int entry = 0; entry < 2; ++entry) {
    Enter(m_brannockActor);
    EXPECT_EQ((Calls{"playerCtrl1 hide_tutorial", "playerCtrl1 show_tutorial 7"}), TakeCalls()) << entry;
    Leave(m_brannockActor);
    EXPECT_EQ((Calls{"playerCtrl1 hide_tutorial"}), TakeCalls()) << entry;
  }
  EXPECT_EQ(1u, State().tutorialsSeen.count({1, 7}));
  EXPECT_TRUE(MarkerEnabled());
  // The seen sequence plays only from its start.
  EXPECT_EQ(2, Kit().CountReceived(m_sequence, "Play"));
  // Moves the sequence off its start. The third round must then leave the count of Play messages
  // at 2.
  Kit().SetPropertyValue(m_sequence, "relPlayPos", 0.5f);
  Enter(m_brannockActor);
  Leave(m_brannockActor);
  EXPECT_EQ(2, Kit().CountReceived(m_sequence, "Play"));
}

// Activator 2 accepts both heroes, and each one's calls go to his own controller: the two can
// stand in the volume together, and the second entry does not take the text away from the first.
TEST_F(PlayerTutorialTest, BothAcceptsEitherHeroAndAnAIHeroIsIgnored) {
  Place(false, 2, 0, 2);
  Enter(m_korvaneActor);
  Enter(m_brannockActor);
  EXPECT_EQ((Calls{"playerCtrl0 hide_tutorial", "playerCtrl0 show_tutorial 2", "playerCtrl1 hide_tutorial",
                   "playerCtrl1 show_tutorial 2"}),
            TakeCalls());
  // Cuts the link from the hero to his controller. The contact still leads to Brannock, but there
  // is nobody to show the text to, so neither entering nor leaving records anything.
  Kit().SetPropertyValue(m_brannock, "m_ePlayerCtrl", EntityRef());
  Enter(m_brannockActor);
  Leave(m_brannockActor);
  EXPECT_EQ(Calls{}, TakeCalls());
  // A generic trigger for BOTH names no single hero: nothing.
  Kit().Send(m_fragment, "command_trig");
  EXPECT_EQ(Calls{}, TakeCalls());
}

// Two ways to show a tutorial without a contact. command_trig starts from the activator's hero and
// needs that hero's controller link; command_show and command_hide go through the player manager
// and need the character link on the controller. The test sets or clears these links one at a
// time.
TEST_F(PlayerTutorialTest, AGenericTriggerAndTheEditorButtonsShowTheActivatorsTutorial) {
  Place(false, 5, 0, 0);
  Kit().Send(m_fragment, "command_trig");
  EXPECT_EQ((Calls{"playerCtrl0 hide_tutorial", "playerCtrl0 show_tutorial 5"}), TakeCalls());
  // The buttons ask the player manager for the character of the activator.
  Kit().SetPropertyValue(m_wired.playerCtrl[0], "m_eCharacterRoot", EntityRef(m_korvane));
  Kit().Send(m_fragment, "command_hide");
  EXPECT_EQ((Calls{"playerCtrl0 hide_tutorial"}), TakeCalls());
  Kit().Send(m_fragment, "command_show");
  EXPECT_EQ((Calls{"playerCtrl0 hide_tutorial", "playerCtrl0 show_tutorial 5"}), TakeCalls());
  // A hero without a player controller gets nothing from the generic trigger.
  Kit().SetPropertyValue(m_korvane, "m_ePlayerCtrl", EntityRef());
  Kit().Send(m_fragment, "command_trig");
  EXPECT_EQ(Calls{}, TakeCalls());
}

// What was achieved in an earlier session has to show as soon as the trigger is initialised,
// before anybody enters. Both halves therefore fill the GameStateCtrl double first and call Place
// afterwards.
TEST_F(PlayerTutorialTest, ASeenTutorialStartsWithItsSequenceAtTheEnd) {
  State().tutorialsSeen.insert({0, 9});
  Place(false, 9, 0, 0);
  // Stop and a play position of 1 put the sequence at its end at once. As Play is sent just from
  // the start position, a later entry does not run it again.
  EXPECT_EQ(1, Kit().CountReceived(m_sequence, "Stop"));
  EXPECT_FLOAT_EQ(1.0f, Kit().Property<float>(m_sequence, "relPlayPos"));
  // An ability unlocked before the level loaded starts with the marker off.
  State().abilitiesUnlocked.insert({0, 6});
  // The second Place replaces m_marker, so the check below reads the marker of the ability trigger
  // and not that of the tutorial above.
  Place(true, 0, 6, 0);
  EXPECT_FALSE(MarkerEnabled());
}

// The trigger gets its data from the fragment above it. With a plain node as parent it finds none
// and switches its own script off during initialisation, so a later contact has no effect.
TEST_F(PlayerTutorialTest, ATriggerOutsideATutorialFragmentStaysInert) {
  Entity* group = m_kit->MakeNode("Node", "group", m_kit->Scene());
  Place(false, 1, 0, 0, CastToNodeClass(group));
  EXPECT_FALSE(Kit().Property<bool>(m_trigger, "runScript"));
  Enter(m_korvaneActor);
  EXPECT_EQ(Calls{}, TakeCalls());
  EXPECT_EQ(Calls{}, State().playerCtrlCalls);
}

// The editor's property list: the fragment's name, and which of the ability
// dropdown (with the hero's ability names) and the text row are shown.
TEST_F(PlayerTutorialTest, TheEditorListNamesTheFragmentAndShowsTheRowsOfItsKind) {
  struct Case {
    bool ability;
    int32_t activator;
    const char* name;
    const char* items;
  };
  // The activator alone chooses the dropdown items, which are filled in even when the ability row
  // is hidden. The kind of fragment chooses the name: a plain one is called "Tutorial:" and its
  // row, 7, an ability one takes the name of the hero's ability 3.
  const Case cases[] = {
      {false, 0, "Tutorial:7", "ABILITIES_KRV"},
      {false, 1, "Tutorial:7", "ABILITIES_BRN"},
      {true, 0, "ABILITY_KRV___COUNTER", "ABILITIES_KRV"},
      {true, 1, "ABILITY_BRN___COUNTER", "ABILITIES_BRN"},
  };
  for (const Case& c : cases) {
    // Both a row and an ability are given every time, so the result shows which of the two the
    // fragment goes by.
    Place(c.ability, 7, 3, c.activator);
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    // The order matters, as the checks below read the entries as 0, 1 and 2. The names are in
    // lower case although the module registers m_tAbilityUnlock and m_iAbility with capitals.
    for (const char* name : {"m_tabilityunlock", "m_iability", "m_itextindex"}) {
      ScriptFunctionLocal<ScriptPropertyInstance> instance;
      instance.Get().propertyname() = ScriptText(name);
      // All rows start enabled, so a row found disabled afterwards was switched off by the
      // handler.
      instance.Get().enabled() = true;
      list.Get().PushBack(instance.Get());
    }
    // The handler edits the list it is given and returns nothing. The checks read the same list
    // again, and the fragment's name, which Place had set to "fragment", is changed by the same
    // call.
    Kit().SendValues(m_fragment, "FilterExposedProperties(list(propertyinstance))", list.Get());
    const std::string at = std::string(c.ability ? "ability" : "plain") + " for " + std::to_string(c.activator);
    EXPECT_STREQ(c.name, m_fragment->GetName()) << at;
    // The kind switch stays visible in both kinds; otherwise a fragment could not be turned back
    // in the editor. The ability row and the text row take turns, and never show together.
    EXPECT_TRUE(list.Get()[0]->enabled()) << at;
    EXPECT_EQ(c.ability, list.Get()[1]->enabled()) << at;
    EXPECT_STREQ(c.items, list.Get()[1]->items().CStr()) << at;
    EXPECT_EQ(!c.ability, list.Get()[2]->enabled()) << at;
    EXPECT_STREQ("", list.Get()[2]->items().CStr()) << at;
  }
}

// An ability fragment's list tells the combo string of its hero and ability
// (found depth first under "ComboSetups") the scene id of the loaded scene
// scope; another loaded block, or none, tells nothing.
TEST_F(PlayerTutorialTest, TheEditorListTellsTheMatchingComboStringWhereItsAbilityIsFound) {
  // The blocks load their fragment in file mode.
  const bool assetBlocks = LoadBlock::GetUseAssetBlocks();
  LoadBlock::SetUseAssetBlocks(false);
  characterrootdoubles::FragmentsDouble fragments(*m_kit);
  // Gives the blocks below a file they can load. It is empty, since what counts is that the block
  // is loaded, not what is in it.
  fragments.Add("/levels/part.fragment", {});
  Node* setups = CastToNodeClass(m_kit->MakeNode("Node", "ComboSetups", m_kit->Scene()));
  Node* group = CastToNodeClass(m_kit->MakeNode("Node", "group", setups));
  auto combo = [&](const char* name, int32_t playable, int32_t ability, Node* parent) {
    Entity* e = m_kit->Make("CharacterComboString", name, "Node", parent);
    Kit().SetPropertyValue(e, "_iPlayable", playable);
    Kit().SetPropertyValue(e, "_iability", ability);
    return e;
  };
  // Under "ComboSetups" lie group, "other ability" and "later"; inside group lie "other hero" and
  // "match". Going down into group first, the search passes "other hero" (playable 1) and stops at
  // "match" (0, 3). A search level by level would meet "later" first, which fits just as well, so
  // the tree tells the two orders apart.
  Entity* otherAbility = combo("other ability", 0, 5, setups);
  Entity* otherHero = combo("other hero", 1, 3, group);
  Entity* match = combo("match", 0, 3, group);
  Entity* later = combo("later", 0, 3, setups);
  Place(true, 0, 3, 0);
  // An empty property list is enough: the search for the combo string is a side effect of the
  // handler and does not depend on the rows passed in.
  auto filter = [&]() {
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    Kit().SendValues(m_fragment, "FilterExposedProperties(list(propertyinstance))", list.Get());
  };
  // m_ifoundin stands at -1 as long as no scene was told.
  auto foundIn = [&](Entity* e) { return Kit().Property<int32_t>(e, "m_ifoundin"); };
  auto load = [&](const char* script, const char* name) {
    // With a script name the block carries that script; without one it is a bare LoadBlock node.
    Entity* e = script ? m_kit->Make(script, name, "LoadBlock", m_kit->Scene()) : m_kit->MakeNode("LoadBlock", name, m_kit->Scene());
    LoadBlock* block = CastToLoadBlock(e);
    // An EXPECT with an early return, because gtest's ASSERT macros return without a value and
    // cannot be used in a lambda that returns a pointer. The callers assert the result.
    EXPECT_TRUE(block);
    if (!block) return block;
    block->SetFileAndLoad("/levels/part.fragment");
    EXPECT_TRUE(block->Load(nullptr));
    return block;
  };
  filter();
  EXPECT_EQ(-1, foundIn(match)) << "no loaded block";
  LoadBlock* plain = load(nullptr, "plain block");
  ASSERT_TRUE(plain);
  filter();
  EXPECT_EQ(-1, foundIn(match)) << "a loaded block that is no scene scope";
  // Unloaded before the scene scope is loaded, so that the scope is the one loaded block in the
  // next step.
  plain->Unload();
  LoadBlock* scope = load("SceneScope", "scope");
  ASSERT_TRUE(scope);
  Kit().SetPropertyValue(scope, "m_iSceneId", 6);
  filter();
  EXPECT_EQ(6, foundIn(match));
  // Just the first match is told. "later" has the same hero and ability and still keeps its -1.
  for (Entity* e : {otherAbility, otherHero, later}) EXPECT_EQ(-1, foundIn(e)) << e->GetName();
  // A plain tutorial does not look.
  Kit().SetPropertyValue(scope, "m_iSceneId", 8);
  Kit().SetPropertyValue(m_fragment, "m_tAbilityUnlock", false);
  filter();
  EXPECT_EQ(6, foundIn(match));
  scope->Unload();
  LoadBlock::SetUseAssetBlocks(assetBlocks);
}

// The preview for the configured user only: a panel made once under the
// fragment, kept 0.001 above it in its space, with the text row and a label.
TEST_F(PlayerTutorialTest, TheStopModePreviewIsMadeOnceForItsUserAndFollowsTheFragment) {
  // The hero's text slot, found under the scene root (the kit loads no
  // text resource: the label's slot name is empty).
  Entity* slot = m_kit->MakeNode("TextSlot", "TutorialTextSlotKRV", m_kit->Scene());
  ASSERT_TRUE(slot);
  Place(false, 7, 0, 0);
  m_kit->SetConfig("user", "someone");
  Kit().Send(m_fragment, "StopModeUpdate");
  // The update ran, but for another user it must leave no panel behind in the level.
  EXPECT_EQ(nullptr, Kit().Property<EntityRef>(m_fragment, "m_ePreviewSprite").Get());
  m_kit->SetConfig("user", "tutorialtexts");
  // A turn of 0.8 rad about the x axis, given by its half angle 0.4. An upright fragment could not
  // show whether the offset and the orientation are taken in the fragment's space or in the
  // world's.
  const Quat tilt(std::sin(0.4f), 0.0f, 0.0f, std::cos(0.4f));
  Kit().SetPropertyValue(m_fragment, "worldPos", Vector(1.0f, 2.0f, 3.0f));
  Kit().SetPropertyValue(m_fragment, "worldOrient", tilt);
  Kit().Send(m_fragment, "StopModeUpdate");
  Entity* sprite = Kit().Property<EntityRef>(m_fragment, "m_ePreviewSprite").Get();
  Entity* text = Kit().Property<EntityRef>(m_fragment, "m_ePreviewText").Get();
  Entity* label = Kit().Property<EntityRef>(m_fragment, "m_ePreviewLabel").Get();
  ASSERT_TRUE(sprite && text && label);
  EXPECT_EQ(CastToNodeClass(m_fragment), CastToNodeClass(sprite)->GetParent());
  EXPECT_FLOAT_EQ(0.3f, Kit().Property<float>(sprite, "opacity"));
  const Vector size = Kit().Property<Vector>(sprite, "spriteSize3D");
  EXPECT_FLOAT_EQ(3.0f, size.x);
  EXPECT_FLOAT_EQ(3.0f, size.y);
  EXPECT_EQ(slot, Kit().Property<EntityRef>(text, "textSlot").Get());
  EXPECT_EQ(7, Kit().Property<int32_t>(text, "textSlotIndex"));
  EXPECT_EQ("fragment (, row 7)", Kit().TextProperty(label, "text"));
  // The offset of 0.001 along the fragment's own y axis, turned into world space: with the tilt it
  // has about 0.0007 each in y and z. The tolerance of 1e-5 below is far smaller, so a missing or
  // unrotated offset is caught.
  const Vector up = tilt.Rotate(Vector(0.0f, 0.001f, 0.0f));
  const Vector at = Kit().Property<Vector>(sprite, "worldPos");
  EXPECT_NEAR(1.0f + up.x, at.x, 1e-5f);
  EXPECT_NEAR(2.0f + up.y, at.y, 1e-5f);
  EXPECT_NEAR(3.0f + up.z, at.z, 1e-5f);
  EXPECT_GT(std::fabs(up.z), 1e-4f) << "the offset is in the fragment's space";
  // The panel is turned by a further -90 degrees about x (half angle -45 degrees, sine -√0.5),
  // applied in the fragment's space, which lays it flat on the fragment.
  const Quat flat = tilt * Quat(-std::sqrt(0.5f), 0.0f, 0.0f, std::sqrt(0.5f));
  const Quat orient = Kit().Property<Quat>(sprite, "worldOrient");
  // A quaternion and its negative are the same rotation, so the absolute value of the dot product
  // is compared with 1 instead of the four components one by one.
  EXPECT_NEAR(std::fabs(flat.x * orient.x + flat.y * orient.y + flat.z * orient.z + flat.w * orient.w), 1.0f, 1e-4f);
  // Moved and given another row: the same panel follows.
  Kit().SetPropertyValue(m_fragment, "worldPos", Vector(-4.0f, 0.0f, 0.5f));
  Kit().SetPropertyValue(m_fragment, "m_itextindex", 9);
  Kit().Send(m_fragment, "StopModeUpdate");
  // The same entity as before: the second update moves the existing panel and rewrites its text
  // and label. The tilt has not changed, so the offset computed above still holds.
  EXPECT_EQ(sprite, Kit().Property<EntityRef>(m_fragment, "m_ePreviewSprite").Get());
  EXPECT_NEAR(-4.0f + up.x, Kit().Property<Vector>(sprite, "worldPos").x, 1e-5f);
  EXPECT_EQ(9, Kit().Property<int32_t>(text, "textSlotIndex"));
  EXPECT_EQ("fragment (, row 9)", Kit().TextProperty(label, "text"));
  int sprites = 0;
  // Walks the direct children and counts the sprites. The trigger is a child of the fragment as
  // well, so counting all the children would not do.
  for (Node* child = CastToNodeClass(m_fragment)->GetFirstChild(); child; child = child->GetNextSibling())
    sprites += child->GetType()->IsOfType(FindEntityTypeByName("Sprite")) ? 1 : 0;
  EXPECT_EQ(1, sprites);
}

// The expected registration of module 288. The dropdown of m_iAbility is registered with
// Brannock's ability names; FilterExposedProperties puts in the list that fits the activator, as
// the editor list test checks. The two debug buttons hold no state: they send command_show and
// command_hide, which another test sends directly.
REGISTRATION_TABLE(288) {
  return {{"PlayerTutorialFragment", 288, "FragmentNode", nullptr, false, false}, {
                                  {"m_tAbilityUnlock", "truth", nullptr, "control=truth|caption=Ability unlock", 3},
                                  {"m_itextindex", "integer", nullptr, "control=string|caption=Text index", 3},
                                  {"m_iAbility", "integer", nullptr,
                                   "control=autodropdown|items=ABILITIES_BRN|caption=Ability unlock", 3},
                                  {"m_ePreviewSprite", "Entity", nullptr, nullptr, 3},
                                  {"m_ePreviewText", "Entity", nullptr, nullptr, 3},
                                  {"m_ePreviewLabel", "Entity", nullptr, nullptr, 3},
                                  {"m_tDebugShow", "truth", nullptr,
                                   "control=button|name=Show|Category=Debug|msg=command_show|caption=", 3},
                                  {"m_tDebugHide", "truth", nullptr,
                                   "control=button|name=Hide|Category=Debug|msg=command_hide|caption=", 3},
                              }, {
              {"_root", EXPECT_ROOT, 3, {"iplayable:integer", "sitems:string", "sname:string", "i:integer", "stextslot:string", "echarroot:Entity", "echarroot:Entity"}, -1, 0, 288},  // 0
              {"command_get_textslot_id:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0x83187b0eu, 288},  // 1
              {"command_get_playable:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0x78826229u, 288},  // 2
              {"command_trig", EXPECT_HANDLER, 3, {}, 0, 0x6e720beeu, 288},  // 3
              {"command_show", EXPECT_HANDLER, 3, {}, 0, 0x8e2a6be6u, 288},  // 4
              {"command_hide", EXPECT_HANDLER, 3, {}, 0, 0x56aabbaeu, 288},  // 5
              {"GetPlayerTutorialTrigger", EXPECT_FUNCTION, 3, {"<return>:Entity"}, -1, 0, 288},  // 6
              {"GetTextSlotBaseName", EXPECT_FUNCTION, 3, {"eTextSlot:Entity", "<return>:string"}, -1, 0, 288},  // 7
              {"FindComboString", EXPECT_FUNCTION, 3, {"e:Entity", "<return>:Entity"}, -1, 0, 288},  // 8
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 288},  // 9
              {"StopModeUpdate", EXPECT_HANDLER, 3, {}, 0, 0xb0df2232u, 288},  // 10
              {"StopmodeUpdateAbilityLocation", EXPECT_FUNCTION, 3, {}, -1, 0, 288},  // 11
          }};
}

// The expected registration of module 291. Place writes four of these properties by name. It
// leaves out m_eTutorialFragment, as no test assigns the trigger its fragment by hand.
REGISTRATION_TABLE(291) {
  return {{"PlayerTutorialTrigger", 291, "CollisionNode", nullptr, false, false}, {
                                  {"m_iActivator", "integer", nullptr,
                                   "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Activator", 1},
                                  {"m_eMarker", "Entity", nullptr, "control=entityref", 1},
                                  {"m_nRotationVel", "number", nullptr, "control=string|caption=Rotation vel", 1},
                                  {"m_eTutorialFragment", "Entity", nullptr, nullptr, 1},
                                  {"m_eSeenSequence", "Entity", nullptr, "control=entityref|caption=Seen sequence", 1},
                              }, {
              {"_root", EXPECT_ROOT, 3, {"echaracterroot:Entity", "echaracterroot:Entity", "echaracterroot:Entity", "echaracterroot:Entity"}, -1, 0, 291},  // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 291},  // 1
              {"command_get_activator_type:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0xd7d85cd5u, 291},  // 2
              {"CollisionContactAdded(physicscontactinfo)", EXPECT_HANDLER, 3, {"contactInfo:PhysicsContactInfo"}, 0, 0x7466bd4cu, 291},  // 3
              {"CollisionContactRemoved(physicscontactinfo)", EXPECT_HANDLER, 3, {"contactInfo:PhysicsContactInfo"}, 0, 0xcb38749cu, 291},  // 4
              {"command_show(entity)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity"}, 0, 0x7433aa07u, 291},  // 5
              {"command_hide(entity)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity"}, 0, 0x637b28e8u, 291},  // 6
              {"debug_show_if_possible:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xd78fd30fu, 291},  // 7
              {"debug_hide", EXPECT_HANDLER, 3, {}, 0, 0x82fc187au, 291},  // 8
              {"GetCharacterRoot", EXPECT_FUNCTION, 3, {"contactInfo:PhysicsContactInfo", "<return>:Entity"}, -1, 0, 291},  // 9
              {"UpdateUnlockStatus", EXPECT_FUNCTION, 3, {}, -1, 0, 291},  // 10
              {"WarningShutdown", EXPECT_FUNCTION, 3, {}, -1, 0, 291},  // 11
              {"StateActive", EXPECT_STATE, 3, {"q:quaternion"}, -1, 0, 291},  // 12
          }};
}

// Compares both modules with the two tables above. An empty list means no difference, and
// otherwise gtest prints what the check returned.
TEST_F(PlayerTutorialTest, RegistrationMatchesTheTables) {
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegisteredModule(288));
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegisteredModule(291));
}

}  // namespace
