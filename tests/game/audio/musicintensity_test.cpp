// MusicIntensityCtrl (299) over the written CombatOrchestrator: the zone
// counts and the level rules for one watched agent, the level kept while
// the fight lasts and dropped when it ends, the half-second wait of each
// scene activation, an attacker without a place; MusicIntensityContainer
// (302) and MusicIntensityDefinition (298): the definitions found, the
// default accepted only from them, the level list without gaps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/audio/musicintensity_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "kernel/scenegraph/node.h"
#include "tests/game/combat/combatorchestratorfixture.h"
#include "tests/support/registrationcheck.h"

namespace combatorchestratortest {
namespace {

// The zones around the watched agent: attack below 2 m (its definition),
// melee below 4 m (the global parameters), engagement below 8 m (the
// orchestrator).
const float kMusicAttackDistance = 2.0f;
const float kMusicMeleeMax = 4.0f;
const float kMusicEngagement = 8.0f;
// At 30 frames a second the controller's half-second wait is 15 frames, so the tests check at 13
// frames (0.43 s) and 16 frames (0.53 s), clear of the boundary on both sides.
const float kMusicFrame = 1.0f / 30.0f;

// One agent of faction 0, the hero, is watched, and enemies of faction 1 are placed around it. A
// test places its attackers, sets the fight on or off, sends the activation, steps frames and then
// asks the controller for its level.
class MusicIntensityTest : public OrchestratorTest {
protected:
  void SetUp() override {
    OrchestratorTest::SetUp();
    Kit().SetPropertyValue(m_orchestrator, "m_nEngagementDist", kMusicEngagement);
    Entity* parameters = m_kit->Make("GlobalAiParameters", "parameters");
    Kit().SetPropertyValue(parameters, "m_nMeleeMaxDistance", kMusicMeleeMax);
    // The parameters object is published through library 27 by hand; without this reference the
    // melee limit set on it would have no route to the controller.
    Kit().SetPropertyValue(m_kit->Library(27), "g_eGlobalAiParameters", EntityRef(parameters));
    m_hero = Character("hero", 0);
    Register(m_hero);
    Kit().SetPropertyValue(m_hero.def, "m_nAttackDistance", kMusicAttackDistance);
    ScriptList<EntityRef> defs = Kit().Property<ScriptList<EntityRef>>(m_kit->Library(27), "g_eAiDefList");
    // The list is emptied first so that the hero's definition is the only one in it. The test of
    // an agent without a definition relies on this: any other character type then finds no match.
    defs.Clear();
    defs.PushBack(EntityRef(m_hero.def));
    m_ctrl = m_kit->Make("MusicIntensityCtrl", "intensity");
    Kit().SetPropertyValue(m_ctrl, "m_iWatchedFaction", 0);
    // Sent last, when the watched faction, the distances and the definition list are all in place.
    Kit().Send(m_ctrl, "initialize_external");
  }
  // An enemy at distance along x from the hero, locked on it.
  Actor Attacker(float distance) {
    // The number of attackers made so far gives each one its own name: attacker0, attacker1 and so
    // on.
    const Actor a = Character("attacker" + std::to_string(m_attackers.size()), 1, Vector(distance, 0.0f, 0.0f));
    Register(a);
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(Lock(a, m_hero));
    m_attackers.push_back(a);
    return a;
  }
  // Switches both signs of a fight together: the height difference of the closest enemy (0 or -1)
  // and the list of known enemies (m_enemy alone, or empty). Assign m_enemy before calling this
  // with true, since the list is given that member's address.
  void Fighting(bool fighting) {
    PropertyRef<float>(m_hero.perception, perception::kClosestEnemyHeightDiff.GetModule(),
                       perception::kClosestEnemyHeightDiff.GetIndex()) = fighting ? 0.0f : -1.0f;
    std::vector<const Actor*> known;
    if (fighting) known.push_back(&m_enemy);
    SetKnownEnemies(m_hero, known);
  }
  // Sends event 1, the number the controller registers for, straight to its handler with an empty
  // sender and empty data. No frame runs here, so the effect shows only after Frames.
  void Activate() { Kit().SendValues(m_ctrl, "command_game_event(integer,entity,integer,number,entity)", 1, EntityRef(), 0, 0.0f, EntityRef()); }
  void Frames(int n) { m_kit->StepFrames(n, kMusicFrame); }
  // After the first half second (the passes have begun).
  void ActivateAndSettle() {
    Activate();
    // Twenty frames are about 0.67 s: some 15 go to the wait and the remaining few let passes run.
    Frames(20);
  }
  int32_t Level() {
    ValueCell cells[2] = {};
    // The cell starts at -99, a level no test expects, so a message that writes no answer can't be
    // mistaken for level 0.
    SetCellInt(cells, -99);
    // The spelling of the message name is the one in the table of module 299; both have to change
    // together.
    Kit().Send(m_ctrl, "commmand_get_intensity_level:integer", cells);
    return CellTraits<int32_t>::Read(cells);
  }

  Actor m_hero;
  // The enemy the hero knows of. Tests put it 50 m away and never lock it on the hero, so it keeps
  // the fight going without counting as an attacker.
  Actor m_enemy;
  std::vector<Actor> m_attackers;
  Entity* m_ctrl = nullptr;
};

TEST_F(MusicIntensityTest, TheControllerEntersSoundLibAndListensToSceneActivation) {
  // The controller has to be reachable through library 1, and its event registration has to be
  // gone after deinitialize.
  EXPECT_EQ(m_ctrl, Kit().Property<EntityRef>(m_kit->Library(1), "g_eMusicIntensityCtrl").Get());
  EXPECT_EQ((Lines{"1 intensity"}), m_kit->GameEventRegistrations(m_events));
  Kit().Send(m_ctrl, "deinitialize");
  EXPECT_EQ(Lines(), m_kit->GameEventRegistrations(m_events));
}

// One row of the zone table: the attackers' distances from the hero in metres and the level they
// must give together.
struct MusicZoneCase {
  const char* what;
  std::vector<float> distances;
  int32_t level;
};

class MusicIntensityZoneTest : public MusicIntensityTest, public ::testing::WithParamInterface<MusicZoneCase> {};

TEST_P(MusicIntensityZoneTest, TheCountsGiveTheLevel) {
  const MusicZoneCase& c = GetParam();
  m_enemy = Character("enemy", 1, Vector(50.0f, 0.0f, 0.0f));
  for (float d : c.distances) Attacker(d);
  Fighting(true);
  ActivateAndSettle();
  EXPECT_EQ(c.level, Level()) << c.what;
  // The stored property is read as well as the message's answer, so the two can't drift apart.
  EXPECT_EQ(c.level, Kit().Property<int32_t>(m_ctrl, "_iPrevIntensityLevel")) << c.what;
}

// The rows pin three rules. Limits are exclusive: exactly 2 m is already melee, 4 m engagement and
// 8 m no zone; these values are exact in a float, so the comparison is too. With two attackers the
// level is capped at 3, while with four it reaches 4 or 5. Attackers outside every zone leave
// level 1, the same as known enemies alone.
INSTANTIATE_TEST_SUITE_P(
    Zones, MusicIntensityZoneTest,
    ::testing::Values(MusicZoneCase{"no attackers: known enemies alone", {}, 1},
                      MusicZoneCase{"one in the attack zone", {1.0f}, 1},
                      MusicZoneCase{"two in the attack zone: 4 capped to 3", {1.0f, 1.5f}, 3},
                      MusicZoneCase{"one in the melee zone", {3.0f}, 3},
                      MusicZoneCase{"two in the melee zone: 4 capped to 3", {3.0f, 3.5f}, 3},
                      MusicZoneCase{"one in the engagement zone", {6.0f}, 2},
                      MusicZoneCase{"two in the engagement zone", {6.0f, 7.0f}, 3},
                      MusicZoneCase{"four in the attack zone", {0.5f, 1.0f, 1.5f, 1.9f}, 5},
                      MusicZoneCase{"three attack and one engage: four attackers, no cap", {0.5f, 1.0f, 1.5f, 6.0f}, 4},
                      MusicZoneCase{"at the attack distance: melee", {2.0f}, 3},
                      MusicZoneCase{"at the melee limit: engagement", {4.0f}, 2},
                      MusicZoneCase{"at the engagement distance: nowhere", {8.0f}, 1},
                      MusicZoneCase{"beyond the engagement distance", {20.0f, 30.0f}, 1}));

TEST_F(MusicIntensityTest, TheTopLevelLastsWhileTheFightLastsAndEndsInOnePass) {
  m_enemy = Character("enemy", 1, Vector(50.0f, 0.0f, 0.0f));
  for (float d : {0.5f, 1.0f, 1.5f, 1.9f}) Attacker(d);
  Fighting(true);
  ActivateAndSettle();
  ASSERT_EQ(5, Level());
  // The attackers fall back to the engagement zone, and three give up.
  for (const Actor& a : m_attackers) Kit().SetPropertyValue(a.root, "worldPos", Vector(6.0f, 0.0f, 0.0f));
  // Starts at 1 so that the first attacker stays. A fresh count would now find one attacker in the
  // engagement zone, which is level 2, so the 5 read below can only be the level kept from before.
  for (size_t i = 1; i < m_attackers.size(); ++i) Unregister(m_attackers[i]);
  Frames(3);
  EXPECT_EQ(5, Level()) << "the published level does not fall during the fight";
  Fighting(false);
  // One frame is enough because no new activation is sent: the passes are already running and
  // there is no wait to sit through.
  Frames(1);
  EXPECT_EQ(0, Level()) << "no known enemies: back to 0 in one pass";
  EXPECT_EQ(0, Kit().Property<int32_t>(m_ctrl, "_iIntensityLevel"));
}

// Each activation waits half a second before its first pass and keeps the
// published level meanwhile.
TEST_F(MusicIntensityTest, AnActivationWaitsHalfASecondAndKeepsTheLevel) {
  m_enemy = Character("enemy", 1, Vector(50.0f, 0.0f, 0.0f));
  Attacker(6.0f);
  Fighting(true);
  // Activate alone and not ActivateAndSettle, since the wait itself is under test.
  Activate();
  Frames(13);  // 0.43 s
  EXPECT_EQ(0, Level()) << "no pass before half a second";
  Frames(3);   // 0.53 s
  EXPECT_EQ(2, Level());
  // The fight ends before the second activation with no frame in between. Any pass would now give
  // 0, so reading 2 after 13 frames shows both that no pass has run and that the activation did
  // not reset the level.
  Fighting(false);
  Activate();
  Frames(13);
  EXPECT_EQ(2, Level()) << "the re-entry keeps the published level while it waits";
  Frames(3);
  EXPECT_EQ(0, Level());
}

// An attacker that is neither a pivot node nor a physics actor has no
// place: it is not counted (it does not borrow the last position taken).
TEST_F(MusicIntensityTest, AnAttackerWithoutAPlaceCountsNowhere) {
  m_enemy = Character("enemy", 1, Vector(50.0f, 0.0f, 0.0f));
  Attacker(1.0f);
  const Actor second = Attacker(1.5f);
  Entity* unplaced = m_kit->MakeNode("Node", "unplaced");
  const ScriptList<ScriptList<AiInfo>> tables = Kit().Property<ScriptList<ScriptList<AiInfo>>>(m_orchestrator, "_lFactionTables");
  // Only the second attacker's character root in the table of faction 1 is replaced, by a plain
  // node without a position. Its registration and its lock stay, as the attacker count below
  // confirms.
  tables[1].Get()[IndexOf(second)]->eCharacterRoot() = EntityRef(unplaced);
  ASSERT_EQ(2u, Attackers(m_hero).size());
  Fighting(true);
  ActivateAndSettle();
  // Had the second attacker taken over the first one's 1 m, two would stand in the attack zone and
  // the level would be 3.
  EXPECT_EQ(1, Level()) << "one attacker counted, in the attack zone";
}

// Without a definition for the agent its attackers add nothing.
TEST_F(MusicIntensityTest, AnAgentWithoutDefinitionOnlyCountsAsFighting) {
  m_enemy = Character("enemy", 1, Vector(50.0f, 0.0f, 0.0f));
  Attacker(3.0f);
  // No listed definition is for type 5. With its definition the hero would get level 3 from an
  // attacker at 3 m; without it only the 1 for known enemies remains.
  Kit().SetPropertyValue(m_hero.root, "_iCharacterType", 5);
  Fighting(true);
  ActivateAndSettle();
  EXPECT_EQ(1, Level());
}

// --- The container and its definitions.
class MusicIntensityDataTest : public MusicIntensityTest {
protected:
  Entity* Under(const char* script, const char* name, Entity* parent) {
    return m_kit->Make(script, name, "Node", CastToNodeClass(parent));
  }
  // Copies a list property into plain pointers, keeping order and duplicates, so that comparisons
  // check both.
  std::vector<Entity*> Entries(Entity* e, const char* property) {
    const ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(e, property);
    std::vector<Entity*> out;
    // The first Get reads the list element, the second resolves the reference to its entity.
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get().Get());
    return out;
  }
};

TEST_F(MusicIntensityDataTest, TheContainerListsItsDefinitionsAndAcceptsOnlyThemAsDefault) {
  Entity* container = m_kit->Make("MusicIntensityContainer", "container");
  Entity* calm = Under("MusicIntensityDefinition", "calm", container);
  // This child and the plain node after it stand between the two definitions, so the search has to
  // skip children with another script or none and go on.
  Under("MusicIntensityContainer", "other script", container);
  m_kit->MakeNode("Node", "plain", CastToNodeClass(container));
  Entity* fierce = Under("MusicIntensityDefinition", "fierce", container);
  Entity* outside = m_kit->Make("MusicIntensityDefinition", "outside");
  Kit().Send(container, "initialize_local");
  EXPECT_EQ((std::vector<Entity*>{calm, fierce}), Entries(container, "m_eIntensityDefinitionList"));
  Kit().SendValues(container, "command_set_default_intensity_definition(entity)", EntityRef(outside));
  // A refused entity leaves the default as it was: still null here, and still fierce when the
  // refusal is repeated after a valid choice.
  EXPECT_EQ(nullptr, Kit().Property<EntityRef>(container, "m_edefaultintensitydefinition").Get());
  Kit().SendValues(container, "command_set_default_intensity_definition(entity)", EntityRef(fierce));
  EXPECT_EQ(fierce, Kit().Property<EntityRef>(container, "m_edefaultintensitydefinition").Get());
  Kit().SendValues(container, "command_set_default_intensity_definition(entity)", EntityRef(outside));
  EXPECT_EQ(fierce, Kit().Property<EntityRef>(container, "m_edefaultintensitydefinition").Get());
}

// Levels 2 and 4 stay unset and leave no gap, so a position in the list is not a level number:
// index 1 holds the node of level 3.
TEST_F(MusicIntensityDataTest, ADefinitionAppendsItsSetLevelsInOrder) {
  Entity* definition = m_kit->Make("MusicIntensityDefinition", "definition");
  Entity* one = m_kit->MakeNode("Node", "one");
  Entity* three = m_kit->MakeNode("Node", "three");
  Entity* five = m_kit->MakeNode("Node", "five");
  Kit().SetPropertyValue(definition, "_eMusicIntensityLevel01", EntityRef(one));
  Kit().SetPropertyValue(definition, "_eMusicIntensityLevel03", EntityRef(three));
  Kit().SetPropertyValue(definition, "_eMusicIntensityLevel05", EntityRef(five));
  Kit().Send(definition, "initialize_local");
  EXPECT_EQ((std::vector<Entity*>{one, three, five}), Entries(definition, "m_eIntensityLevelList"));
  // Initialising again appends the same three nodes, which makes six entries.
  Kit().Send(definition, "initialize_local");
  EXPECT_EQ((std::vector<Entity*>{one, three, five, one, three, five}), Entries(definition, "m_eIntensityLevelList"))
      << "the list is not emptied first";
}

// --- Tables.
const char* const kMusicE = "Entity";
// Row for a root block, shared by the tables of modules 299 and 298.
ExpectedMember MusicRoot(std::vector<std::string> locals = {}) {
  return ExpectedMember{"_root", EXPECT_ROOT, 3, std::move(locals)};
}
// Row for a handler. The fields after block keep the defaults of ExpectedMember; the table of
// module 302 writes its rows out in full because it gives those fields too.
ExpectedMember MusicHandler(const char* name, std::vector<std::string> params, int block = 0) {
  return ExpectedMember{name, EXPECT_HANDLER, 3, std::move(params), block};
}

// The fixture reaches these properties and messages by name as strings, so a rename here has to be
// carried into the tests above.
REGISTRATION_TABLE(299) {
  return {{"MusicIntensityCtrl", 299, "Node", nullptr, false, false},
          {{"m_iWatchedFaction", "integer", nullptr, "control=autodropdown|items=AIAGENTFACTION|caption=Watched Faction", 3},
           {"_iIntensityLevel", "integer", nullptr, nullptr, 0},
           {"_iPrevIntensityLevel", "integer", nullptr, nullptr, 0},
           {"_tDebug", "truth", nullptr, "control=truth|caption=Debug", 0},
           {"_eDebugTextBox", kMusicE, nullptr, nullptr, 0}},
          {MusicRoot(), MusicHandler("initialize_external", {}),
           MusicHandler("command_game_event(integer,entity,integer,number,entity)",
                        {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}),
           MusicHandler("commmand_get_intensity_level", {"<return>:integer"}), MusicHandler("deinitialize", {}),
           ExpectedMember{"StateActive", EXPECT_STATE, 1,
                          {"attackers:list(Entity)", "watchedfaction:list(Entity)", "i:integer", "iagent:integer",
                           "iinattackzone_local:integer", "iinmeleezone_local:integer", "iinengagezone_local:integer",
                           "ndist:number", "edef:Entity"}},
           ExpectedMember{"max_integer", EXPECT_FUNCTION, 1, {"i1:integer", "i2:integer", "<return>:integer"}}}};
}

// The string held by _sIntensityDefinitionScriptName is the script name of the children that the
// container test expects in the list.
REGISTRATION_TABLE(302) {
  return {{"MusicIntensityContainer", 302, "Node", nullptr, false, false},
          {{"m_eIntensityDefinitionList", "list(Entity)", nullptr, nullptr, 3},
           {"m_edefaultintensitydefinition", kMusicE, nullptr,
            "control=entityref|caption=Default intensity definition|category=MusicIntensityContainer|subcategory=General", 3},
           {"_sIntensityDefinitionScriptName", "string", "MusicIntensityDefinition", nullptr, 0}},
          {
              {"_root", EXPECT_ROOT, 3, {"l:list(Entity)"}, -1, 0, 302},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 302},
              {"command_set_default_intensity_definition(entity)", EXPECT_HANDLER, 3, {"entity:Entity"}, 0, 0x32c33626u, 302},
              {"command_set_name", EXPECT_HANDLER, 3, {}, 0, 0x42625f6au, 302},
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 302},
              {"findIntensityDefinition", EXPECT_FUNCTION, 1, {"<return>:list(Entity)"}, -1, 0, 302},
          }};
}

REGISTRATION_TABLE(298) {
  const char* const mapping = "|category=MusicIntensityDefinition|subcategory=Intensity Mapping";
  // Static because the rows below keep c_str() pointers into these strings and are used after this
  // function has returned.
  static const std::string levels[5] = {
      std::string("control=entityref|caption=Intensity level 01") + mapping,
      std::string("control=entityref|caption=Intensity level 02") + mapping,
      std::string("control=entityref|caption=Intensity level 03") + mapping,
      std::string("control=entityref|caption=Intensity level 04") + mapping,
      std::string("control=entityref|caption=Intensity level 05") + mapping};
  return {{"MusicIntensityDefinition", 298, "Node", nullptr, false, false},
          {{"m_eIntensityLevelList", "list(Entity)", nullptr, nullptr, 3},
           {"i", "integer", nullptr, nullptr, 0},
           {"_eMusicIntensityLevel01", kMusicE, nullptr, levels[0].c_str(), 0},
           {"_eMusicIntensityLevel02", kMusicE, nullptr, levels[1].c_str(), 0},
           {"_eMusicIntensityLevel03", kMusicE, nullptr, levels[2].c_str(), 0},
           {"_eMusicIntensityLevel04", kMusicE, nullptr, levels[3].c_str(), 0},
           {"_eMusicIntensityLevel05", kMusicE, nullptr, levels[4].c_str(), 0}},
          {MusicRoot(), MusicHandler("initialize_local", {})}};
}

TEST_F(MusicIntensityTest, TheIntensityModulesMatchTheirTables) {
  // An empty result means that the registered module agrees with its table. EXPECT lets the loop
  // go on after a mismatch, and the index names the module that failed.
  for (int index : {298, 299, 302}) EXPECT_EQ(Lines(), CheckRegisteredModule(index)) << index;
}

}  // namespace
}  // namespace combatorchestratortest
