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
#include "kernel/script/entity/entity.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace {

using gameflowdoubles::State;
using Calls = std::vector<std::string>;

class PlayerTutorialTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseWorldLibDouble();
    gameflowdoubles::Use(*m_kit);
    gameflowdoubles::UseGameStateStandIn(*m_kit);
    ASSERT_TRUE(m_kit->Start());
    m_wired = gameflowdoubles::Wire(*m_kit);
    m_korvane = Hero("korvane", 0, m_wired.playerCtrl[0]);
    m_brannock = Hero("brannock", 1, m_wired.playerCtrl[1]);
    ScriptFunctionLocal<ScriptList<EntityRef>> heroes;
    heroes.Get().PushBack(EntityRef(m_korvane));
    heroes.Get().PushBack(EntityRef(m_brannock));
    Kit().SetPropertyValue(m_kit->Library(26), "g_ePlayableCharacterList", heroes.Get());
    m_korvaneActor = gameflowdoubles::MakeContactActor(*m_kit, m_korvane, "korvane collision");
    m_brannockActor = gameflowdoubles::MakeContactActor(*m_kit, m_brannock, "brannock collision");
  }
  void TearDown() override { m_kit.reset(); }
  ScriptKit& Kit() { return m_kit->Kit(); }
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
    m_fragment = m_kit->Make("PlayerTutorialFragment", "fragment", "FragmentNode", m_kit->Scene());
    ASSERT_TRUE(m_fragment);
    Kit().SetPropertyValue(m_fragment, "m_tAbilityUnlock", abilityUnlock);
    Kit().SetPropertyValue(m_fragment, "m_itextindex", row);
    Kit().SetPropertyValue(m_fragment, "m_iAbility", ability);
    Node* home = parent ? parent : CastToNodeClass(m_fragment);
    m_trigger = m_kit->Make("PlayerTutorialTrigger", "trigger", "CollisionNode", home);
    m_marker = m_kit->MakeNode("PivotNode", "marker", m_kit->Scene());
    m_sequence = m_kit->Make("GameFlowSequenceDouble", "seen");
    ASSERT_TRUE(m_trigger && m_marker && m_sequence);
    Kit().SetPropertyValue(m_trigger, "m_iActivator", activator);
    Kit().SetPropertyValue(m_trigger, "m_eMarker", EntityRef(m_marker));
    Kit().SetPropertyValue(m_trigger, "m_nRotationVel", 1.0f);
    Kit().SetPropertyValue(m_trigger, "m_eSeenSequence", EntityRef(m_sequence));
    Kit().Send(m_trigger, "initialize_local");
    State().playerCtrlCalls.clear();
  }
  void Enter(Entity* actor) { gameflowdoubles::SendContact(*m_kit, m_trigger, m_wall, actor, true); }
  void Leave(Entity* actor) { gameflowdoubles::SendContact(*m_kit, m_trigger, m_wall, actor, false); }
  Calls TakeCalls() {
    Calls calls = State().playerCtrlCalls;
    State().playerCtrlCalls.clear();
    return calls;
  }
  int32_t Ask(Entity* e, const char* signature) {
    ValueCell cells[2] = {};
    SetCellInt(&cells[0], -12345);
    Kit().Send(e, signature, cells);
    return GetCellInt(&cells[0]);
  }
  bool MarkerEnabled() { return Kit().Property<bool>(m_marker, "enabled"); }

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

TEST_F(PlayerTutorialTest, AnAbilityFragmentUnlocksOnceAndSwitchesItsMarkerOff) {
  Place(true, 4, 3, 0);
  EXPECT_EQ(53, Ask(m_fragment, "command_get_textslot_id:integer"));
  EXPECT_EQ(0, Ask(m_fragment, "command_get_playable:integer"));
  // The marker turns about the vertical axis by the rate times the game time.
  m_kit->Step(0.5f);
  m_kit->Step(0.5f);
  const Quat turned = Kit().Property<Quat>(m_marker, "worldOrient");
  EXPECT_NEAR(std::sin(-0.25f), turned.y, 1e-4f) << "two frames of 0.5 s at 1 rad/s: -0.5 rad in all";
  EXPECT_NEAR(std::cos(-0.25f), turned.w, 1e-4f);
  Enter(m_korvaneActor);
  EXPECT_EQ((Calls{"playerCtrl0 hide_tutorial", "playerCtrl0 got_pickup 3"}), TakeCalls());
  EXPECT_EQ(1u, State().abilitiesUnlocked.count({0, 3}));
  EXPECT_FALSE(MarkerEnabled());
  Leave(m_korvaneActor);
  TakeCalls();
  Enter(m_korvaneActor);
  EXPECT_EQ(Calls{}, TakeCalls()) << "the marker is off: the next entry shows nothing";
  // The turning stopped with the marker.
  m_kit->Step(0.5f);
  EXPECT_NEAR(turned.y, Kit().Property<Quat>(m_marker, "worldOrient").y, 1e-4f);
}

TEST_F(PlayerTutorialTest, APlainTutorialIsMarkedSeenAndShownAtEveryEntry) {
  Place(false, 7, 0, 1);
  EXPECT_EQ(7, Ask(m_fragment, "command_get_textslot_id:integer"));
  Enter(m_korvaneActor);
  EXPECT_EQ(Calls{}, TakeCalls()) << "Brannock's tutorial ignores Korvane";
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
  Kit().SetPropertyValue(m_sequence, "relPlayPos", 0.5f);
  Enter(m_brannockActor);
  Leave(m_brannockActor);
  EXPECT_EQ(2, Kit().CountReceived(m_sequence, "Play"));
}

TEST_F(PlayerTutorialTest, BothAcceptsEitherHeroAndAnAIHeroIsIgnored) {
  Place(false, 2, 0, 2);
  Enter(m_korvaneActor);
  Enter(m_brannockActor);
  EXPECT_EQ((Calls{"playerCtrl0 hide_tutorial", "playerCtrl0 show_tutorial 2", "playerCtrl1 hide_tutorial",
                   "playerCtrl1 show_tutorial 2"}),
            TakeCalls());
  Kit().SetPropertyValue(m_brannock, "m_ePlayerCtrl", EntityRef());
  Enter(m_brannockActor);
  Leave(m_brannockActor);
  EXPECT_EQ(Calls{}, TakeCalls());
  // A generic trigger for BOTH names no single hero: nothing.
  Kit().Send(m_fragment, "command_trig");
  EXPECT_EQ(Calls{}, TakeCalls());
}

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

TEST_F(PlayerTutorialTest, ASeenTutorialStartsWithItsSequenceAtTheEnd) {
  State().tutorialsSeen.insert({0, 9});
  Place(false, 9, 0, 0);
  EXPECT_EQ(1, Kit().CountReceived(m_sequence, "Stop"));
  EXPECT_FLOAT_EQ(1.0f, Kit().Property<float>(m_sequence, "relPlayPos"));
  // An ability unlocked before the level loaded starts with the marker off.
  State().abilitiesUnlocked.insert({0, 6});
  Place(true, 0, 6, 0);
  EXPECT_FALSE(MarkerEnabled());
}

TEST_F(PlayerTutorialTest, ATriggerOutsideATutorialFragmentStaysInert) {
  Entity* group = m_kit->MakeNode("Node", "group", m_kit->Scene());
  Place(false, 1, 0, 0, CastToNodeClass(group));
  EXPECT_FALSE(Kit().Property<bool>(m_trigger, "runScript"));
  Enter(m_korvaneActor);
  EXPECT_EQ(Calls{}, TakeCalls());
  EXPECT_EQ(Calls{}, State().playerCtrlCalls);
}

TEST_F(PlayerTutorialTest, RegistrationMatchesTheTables) {
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegistration(GetScriptHandle(288), {"PlayerTutorialFragment", 288, "FragmentNode", nullptr, false},
                              {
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
                              }));
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegistration(GetScriptHandle(291), {"PlayerTutorialTrigger", 291, "CollisionNode", nullptr, false},
                              {
                                  {"m_iActivator", "integer", nullptr,
                                   "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Activator", 1},
                                  {"m_eMarker", "Entity", nullptr, "control=entityref", 1},
                                  {"m_nRotationVel", "number", nullptr, "control=string|caption=Rotation vel", 1},
                                  {"m_eTutorialFragment", "Entity", nullptr, nullptr, 1},
                                  {"m_eSeenSequence", "Entity", nullptr, "control=entityref|caption=Seen sequence", 1},
                              }));
}

}  // namespace
