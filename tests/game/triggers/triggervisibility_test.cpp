// TriggerConditionVisibility (253) with the written player manager and
// player controllers, a real camera whose projection the renderer gives,
// and the real physics world for the line of sight: registration with the
// hero's player controller, the visibility test's steps one case at a time
// (permission, height, distance, camera side, screen borders, walls), the
// glowing and passive models per frame, firing and re-arming.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/triggers/triggerfixture.h"
#include "tests/support/fakescene.h"
#include "tests/support/physicsscene.h"
#include "tests/support/registrationcheck.h"

namespace triggertest {
namespace {

// Connects the script side to the running test: hero roots append each permission question here,
// and the fixture points it at its own m_asks in SetUp and back to null in TearDown. The tests
// place conditions in front of one shared camera, send them messages or step frames, and then
// compare the questions asked, the actions fired and the model visibility. Conditions must be
// fully set up before they are started, because starting registers them and derives the squared
// distance. m_asks also gathers the per-frame questions, so tests clear it just before the part
// they check.
std::vector<std::string>* g_visibilityAsks = nullptr;

// A hero's character root as the condition asks it: it allows the use while
// "testAllowed" is set and records "<hero> <trigger> <check physics>".
struct VisibilityHero : ScriptModule<VisibilityHero> {};
// True by default, so a hero allows the use unless a test says otherwise.
const VisibilityHero::Property<bool> kVisibilityHeroAllowed{"testAllowed:truth", "true", nullptr, 3};
struct VisibilityHeroRoot : VisibilityHero::Block<VisibilityHeroRoot> {
  void OnIsUseTriggerAllowed(ScriptReply<bool> out, EntityRef eUseTrigger, bool tCheck) {
    // Recorded before the answer is given, so refused questions are listed as well as allowed
    // ones.
    if (g_visibilityAsks) {
      g_visibilityAsks->push_back(TriggerTest::NameOf(Self()) + " " + TriggerTest::NameOf(eUseTrigger.Get()) +
                                  (tCheck ? " true" : " false"));
    }
    out = Property(kVisibilityHeroAllowed).Get();
  }
};
// The C++ signature and the types in the text describe the same message and must change together,
// along with the handler's parameters.
constexpr ScriptMessage<bool(EntityRef, bool)> kVisibilityHeroAsk{
    "command_is_use_trigger_allowed(eUseTrigger:entity,tCheckCharacterPhysics:truth):truth"};
const int kVisibilityHeroIndex = 605;

// Builds a small game with two heroes, a player controller for each, one shared camera and a
// physics world. m_play decides whether the scene is put into play at the end of SetUp.
class VisibilityTest : public TriggerTest {
protected:
  void BeforeStart(GameModuleKit& kit) override {
    kit.UsePhysicsNodeTypes();
    kit.UseRealPhysicsWorld();
  }
  // The order counts: the hero module is registered before any hero is made, the physics scene
  // exists before its world is published, and play starts only when the manager and both lists are
  // filled.
  void SetUp() override {
    TriggerTest::SetUp();
    g_visibilityAsks = &m_asks;
    ASSERT_NE(nullptr, RegisterScriptModule<VisibilityHero>(
                           ScriptModuleHeader("VisibilityHero", kVisibilityHeroIndex).Base("PivotNode"),
                           {RootBlock<VisibilityHeroRoot>(), On<&VisibilityHeroRoot::OnIsUseTriggerAllowed>(kVisibilityHeroAsk)}));
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    // The sight ray is sent with a 4, as the stop mode test checks, so the surface sheets get the
    // matching mask for the boxes to count as obstacles.
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(4u);
    PivotBookKit::SheetOf(m_physics->DefaultBook(), 0)->SetCollisionMask(4u);
    // The condition finds its physics world through this library property; the wall test empties
    // it to show the case without a world.
    Kit().SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", EntityRef(m_physics->World()));
    // The renderer's projection: camera-space x/z and y/z (a 90 degree view).
    m_renderer.reset(new FakeRenderer());
    Matrix44 projection;
    for (float& e : projection.m) e = 0.0f;
    // Entry 11 carries z into w, so dividing by w gives x/z and y/z. A point at (19.8, 1.5, 20)
    // lands at 0.99 across and 0.075 up, where 1 is the edge of the screen.
    projection.m[0] = projection.m[5] = projection.m[10] = projection.m[11] = 1.0f;
    m_renderer->m_viewProjection = projection;
    m_camera = m_kit->MakeNode("Camera", "camera", m_kit->Scene());
    Kit().SetPropertyValue(m_camera, "viewportWidth", 640);
    Kit().SetPropertyValue(m_camera, "viewportHeight", 480);
    m_heroes[0] = Hero("korvane", Vector(0, 0, 10));
    m_heroes[1] = Hero("brannock", Vector(3, 0, 10));
    Entity* manager = m_kit->Make("PlayerManager", "manager");
    Kit().SetPropertyValue(m_kit->Library(16), "m_ePlayerManager", EntityRef(manager));
    // Both lists are filled in the same order, so index 0 means korvane and player0 throughout,
    // and index 1 brannock and player1.
    for (int i = 0; i < 2; ++i) {
      m_players[i] = m_kit->Make("PlayerCtrl", i == 0 ? "player0" : "player1");
      Kit().SetPropertyValue(m_players[i], "m_eCharacterRoot", EntityRef(m_heroes[i]));
      Kit().SetPropertyValue(m_players[i], "m_eCamera", EntityRef(m_camera));
      Kit().Property<ScriptList<EntityRef>>(manager, "m_ePlayerCtrlList").PushBack(EntityRef(m_players[i]));
      Kit().Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_ePlayableCharacterList").PushBack(EntityRef(m_heroes[i]));
    }
    if (m_play) m_kit->Scene()->StartPlay();
  }
  // The question list is unhooked first because it is a member of this fixture. The renderer and
  // the physics scene go before the base tears down, as the physics scene was built on the kit.
  void TearDown() override {
    g_visibilityAsks = nullptr;
    m_renderer.reset();
    m_physics.reset();
    TriggerTest::TearDown();
  }

public:
  Entity* Hero(const char* name, const Vector& at) {
    Entity* hero = m_kit->Make("VisibilityHero", name, "PivotNode", m_kit->Scene());
    Kit().SetPropertyValue(hero, "worldPos", at);
    return hero;
  }
  // Leaves the condition unstarted so that a test can still change its settings. In the tests
  // below, character 0 or 1 ties it to one hero, -1 to none, and 2 lets both heroes be asked.
  Entity* Condition(const char* name, const Vector& at, int32_t character, Entity* parent = nullptr) {
    Entity* c = m_kit->Make("TriggerConditionVisibility", name, "PivotNode", parent ? CastToNodeClass(parent) : m_kit->Scene());
    Kit().SetPropertyValue(c, "_iCharacter", character);
    Kit().SetPropertyValue(c, "worldPos", at);
    return c;
  }
  bool Allowed(Entity* condition, Entity* player) {
    ValueCell cells[4] = {};
    // Cell 0 is kept for the returned truth, so the argument goes into cell 1.
    SetCellPointer(cells + 1, player);
    Kit().Send(condition, "command_is_visibility_trigger_allowed(entity):truth", cells);
    return GetCellTruth(cells);
  }
  // Lists the conditions in the order the player controller holds them, which makes a missing,
  // extra or doubled registration visible.
  Lines Registered(Entity* player) {
    Lines names;
    const ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(player, "m_eVisibilityConditionList");
    for (int32_t i = 0; i < list.Size(); ++i) names.push_back(NameOf(list[i].Get().Get()));
    return names;
  }
  bool Visible(Entity* e) { return Kit().Property<bool>(e, "visible"); }

  std::unique_ptr<PhysicsScene> m_physics;
  std::unique_ptr<FakeRenderer> m_renderer;
  Entity* m_camera = nullptr;
  Entity* m_heroes[2] = {nullptr, nullptr};
  Entity* m_players[2] = {nullptr, nullptr};
  // Holds the questions put to the heroes, oldest first.
  Lines m_asks;
  // Read once, at the end of SetUp, so a derived fixture has to change it in its constructor.
  bool m_play = true;
};

// The same in the editor's stop mode: the sight ray goes to the scene root.
class VisibilityStopModeTest : public VisibilityTest {
public:
  // The constructor runs before SetUp, so the scene is never put into play for these tests.
  VisibilityStopModeTest() { m_play = false; }
};

// The base case: 1.5 above the hero at (0, 0, 10), 20 in front of the camera
// at the origin, on the screen's centre line, nothing in the way.
struct VisibilityCase {
  const char* what;
  Vector point;
  // Written before the condition is started; a setting that is not listed keeps its default, such
  // as 50 for _nMaxdist.
  std::vector<std::pair<const char*, float>> numbers;  // condition settings
  bool aboveCharacter;
  bool allowed;
  bool expected;
};

TEST_F(VisibilityTest, TheTestRefusesAtTheFirstFailingStep) {
  const Vector base(0, 1.5f, 20);
  // Most refusals sit right at a limit. The point (0, 30, 40) has a squared distance of 900 + 1600
  // = 2500, which equals 50 squared and is refused, while 50.5 gives 2550.25 and passes. A height
  // of exactly 1.0 is refused too. The point behind the camera projects to -0.075, well on screen,
  // so only the check of the camera's side can refuse it.
  const VisibilityCase cases[] = {
      {"accepted", base, {}, true, true, true},
      {"the hero refuses", base, {}, true, false, false},
      {"0.5 above the hero", Vector(0, 0.5f, 20), {}, true, true, false},
      {"0.5 above, not required to be above", Vector(0, 0.5f, 20), {}, false, true, true},
      {"exactly 1.0 above", Vector(0, 1.0f, 20), {}, true, true, false},
      {"exactly 50 from the camera", Vector(0, 30, 40), {}, true, true, false},
      {"just inside 50.5", Vector(0, 30, 40), {{"_nMaxdist", 50.5f}}, true, true, true},
      {"behind the camera, its projection on screen", Vector(0, 1.5f, -20), {}, true, true, false},
      {"beyond the right border", Vector(19.8f, 1.5f, 20), {}, true, true, false},
      {"the same with no border", Vector(19.8f, 1.5f, 20), {{"_nViewportRelX", 1.0f}}, true, true, true},
      {"far off screen, clamped to the edge, no border", Vector(60, 1.5f, 20), {{"_nViewportRelX", 1.0f}}, true, true, false},
      {"the centre with the whole screen border", base, {{"_nViewportRelX", 0.0f}}, true, true, false},
      {"the centre with the whole height border", base, {{"_nViewportRelY", 0.0f}}, true, true, false},
  };
  for (const VisibilityCase& c : cases) {
    Entity* condition = Condition("point", c.point, 0);
    Kit().SetPropertyValue(condition, "m_tTriggerAboveCharacter", c.aboveCharacter);
    // Has to come before Start, which turns _nMaxdist into the squared distance the test compares
    // with.
    for (const auto& n : c.numbers) Kit().SetPropertyValue(condition, n.first, n.second);
    Start(condition);
    Kit().SetPropertyValue(m_heroes[0], "testAllowed", c.allowed);
    m_asks.clear();
    EXPECT_EQ(c.expected, Allowed(condition, m_players[0])) << c.what;
    // The same single question is expected in every case, even where distance or screen position
    // refuses, so the hero's permission is asked first. The trailing true asks for the character
    // physics check as well.
    EXPECT_EQ(Lines{"korvane point true"}, m_asks) << c.what;
    // Takes the condition off the player's list before the next case adds another one with the
    // same name.
    Kit().Send(condition, "deinitialize");
    Kit().SetPropertyValue(condition, "worldPos", Vector(500, 500, 500));  // out of the next case's way
  }
}

TEST_F(VisibilityTest, AWallOnTheSightLineRefusesAndAnObstacleWithinItsLastUnitDoesNot) {
  Entity* condition = Condition("point", Vector(0, 1.5f, 20), 0);
  Start(condition);
  EXPECT_TRUE(Allowed(condition, m_players[0]));
  // Just before the point, inside the last unit of the line from the hero's eye.
  m_physics->Box(Vector(0, 1.52f, 19.5f), Vector(0.3f, 0.3f, 0.1f));
  m_physics->Step(1.0f / 60.0f);
  EXPECT_TRUE(Allowed(condition, m_players[0])) << "an obstacle within the last unit";
  // Between the eye (0, 2, 10) and the point.
  m_physics->Box(Vector(0, 1.75f, 15), Vector(2.0f, 2.0f, 0.1f));
  m_physics->Step(1.0f / 60.0f);
  EXPECT_FALSE(Allowed(condition, m_players[0])) << "a wall";
  // A hero standing past the wall, its eye 2 above its origin, sees it again.
  Kit().SetPropertyValue(m_heroes[0], "worldPos", Vector(0, -0.4f, 16));
  EXPECT_TRUE(Allowed(condition, m_players[0])) << "from beyond the wall";
  // Back to the place where the wall blocked the view, so the next answer can only change because
  // the world is gone.
  Kit().SetPropertyValue(m_heroes[0], "worldPos", Vector(0, 0, 10));
  // Without a physics world no ray is cast.
  Kit().SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", EntityRef());
  EXPECT_TRUE(Allowed(condition, m_players[0])) << "no physics world";
}

TEST_F(VisibilityTest, RegistersWithItsHerosPlayerControllerWhileEnabledAndFiresOnUse) {
  Entity* second = Condition("second", Vector(0, 1.5f, 20), 1);
  Entity* none = Condition("none", Vector(0, 1.5f, 20), -1);
  Entity* disabled = Condition("disabled", Vector(0, 1.5f, 20), 0);
  Kit().SetPropertyValue(disabled, "enabled", false);
  Entity* first = Condition("first", Vector(0, 1.5f, 20), 0);
  Make("TriggerActionBase", "action", first);
  Make("TriggerActionBase", "other", first);
  // A child that is no action, there to show that the action list takes in two children and not
  // three.
  Group("not an action", first);
  for (Entity* e : {second, none, disabled, first}) Start(e);
  // The disabled condition has the same hero as first but is missing, and none appears on neither
  // list.
  EXPECT_EQ(Lines{"first"}, Registered(m_players[0]));
  EXPECT_EQ(Lines{"second"}, Registered(m_players[1]));
  EXPECT_EQ(2, Kit().Property<ScriptList<EntityRef>>(first, "_ActionList").Size());
  // 50 squared, worked out at start; the registered default of this property is 1.
  EXPECT_FLOAT_EQ(2500.0f, Kit().Property<float>(first, "m_nMaxDistSqr"));

  ValueCell cells[2] = {};
  Kit().Send(first, "command_get_activator_type:integer", cells);
  EXPECT_EQ(0, GetCellInt(cells));
  Kit().Send(first, "command_can_show_use_ui:truth", cells);
  EXPECT_TRUE(GetCellTruth(cells));

  // A use request fires the actions with the hero; not reactivatable, it
  // stays used and ignores further requests.
  Kit().SendValues(first, "command_trigger_use_condition(entity,truth)", EntityRef(m_heroes[0]), false);
  Step(0.1f);
  EXPECT_EQ((Lines{"action(korvane)", "other(korvane)"}), Fired());
  Kit().SendValues(first, "command_trigger_use_condition(entity,truth)", EntityRef(m_heroes[1]), false);
  Step(0.1f);
  // Five more seconds rule out a late firing as well as an immediate one.
  Step(5.0f);
  // Fired keeps earlier lines, so a count still at 2 means that brannock's request added nothing.
  EXPECT_EQ(2u, Fired().size()) << "used up";

  Kit().Send(first, "deinitialize");
  EXPECT_EQ(Lines(), Registered(m_players[0]));

  // The editor: the squared distance follows the distance; the auto name.
  Kit().SetPropertyValue(second, "_nMaxdist", 10.0f);
  // Run for its side effects: filtering the properties also recomputes the squared distance (10
  // gives 100) and writes the auto name.
  Filter(second, {"name"});
  EXPECT_FLOAT_EQ(100.0f, Kit().Property<float>(second, "m_nMaxDistSqr"));
  EXPECT_EQ("condition Visibility", Kit().TextProperty(second, "autoName"));
  Kit().SetPropertyValue(second, "_nMaxdist", 3.0f);
  // The second way to the recomputation: entering stop mode turns the new distance 3 into 9
  // without the filter.
  Kit().Send(second, "stopmode_begin");
  EXPECT_FLOAT_EQ(9.0f, Kit().Property<float>(second, "m_nMaxDistSqr"));
}

TEST_F(VisibilityTest, ShowsTheGlowingModelWhileAHeroMayUseItAndReArmsAfterItsDelay) {
  Entity* point = Condition("point", Vector(0, 1.5f, 20), 2);
  Entity* glowing = m_kit->MakeNode("Node", "glowing", m_kit->Scene());
  Entity* passive = m_kit->MakeNode("Node", "passive", m_kit->Scene());
  Kit().SetPropertyValue(point, "_eGlowingModel", EntityRef(glowing));
  Kit().SetPropertyValue(point, "_ePassiveModel", EntityRef(passive));
  Kit().SetPropertyValue(glowing, "visible", false);  // as placed: the passive look
  Kit().SetPropertyValue(point, "_tReactivatable", true);
  Kit().SetPropertyValue(point, "_nReactivationDelay", 1.0f);
  Make("TriggerActionBase", "action", point);
  Start(point);
  // korvane refuses and brannock still allows, so the glow in the following checks comes from the
  // second hero alone.
  Kit().SetPropertyValue(m_heroes[0], "testAllowed", false);
  Step(0.1f);  // the first frame builds the list of heroes
  m_asks.clear();
  Step(0.1f);
  // The per-frame question passes false for the physics check, unlike the full visibility test,
  // which passes true.
  EXPECT_EQ((Lines{"korvane point false", "brannock point false"}), m_asks) << "both asked, in list order";
  EXPECT_TRUE(Visible(glowing));
  EXPECT_FALSE(Visible(passive));
  Kit().SetPropertyValue(m_heroes[0], "testAllowed", true);
  m_asks.clear();
  Step(0.1f);
  // brannock is missing because one hero who allows is enough to light the model.
  EXPECT_EQ(Lines{"korvane point false"}, m_asks) << "stops at the first that allows";
  Kit().SetPropertyValue(m_heroes[0], "testAllowed", false);
  Kit().SetPropertyValue(m_heroes[1], "testAllowed", false);
  Step(0.1f);
  EXPECT_FALSE(Visible(glowing));
  EXPECT_TRUE(Visible(passive));
  Kit().SetPropertyValue(m_heroes[1], "testAllowed", true);
  Step(0.1f);
  EXPECT_TRUE(Visible(glowing));

  // Used: passive, nobody asked, no further firing until re-armed after 1 s.
  Kit().SendValues(point, "command_trigger_use_condition(entity,truth)", EntityRef(m_heroes[1]), true);
  // The models change while the message is handled; no frame is stepped in between.
  EXPECT_TRUE(Visible(passive));
  EXPECT_FALSE(Visible(glowing));
  EXPECT_EQ(Lines{"action(brannock)"}, Fired());
  // Sent while the point is still used, so it must add no firing.
  Kit().SendValues(point, "command_trigger_use_condition(entity,truth)", EntityRef(m_heroes[1]), true);
  m_asks.clear();
  Step(0.5f);
  EXPECT_EQ(Lines(), m_asks);
  EXPECT_EQ(1u, Fired().size());
  // Brings the wait to 1.1 seconds, past the delay of 1.
  Step(0.6f);
  // As after the first start, further frames are allowed for before the glow is checked, since the
  // list of heroes is built in one frame and asked in the next.
  Step(0.1f);
  Step(0.1f);
  EXPECT_TRUE(Visible(glowing)) << "re-armed";
  // korvane's testAllowed is still false here, yet his use fires: the use request itself does not
  // depend on that answer.
  Kit().SendValues(point, "command_trigger_use_condition(entity,truth)", EntityRef(m_heroes[0]), true);
  EXPECT_EQ((Lines{"action(brannock)", "action(korvane)"}), Fired());
}

TEST_F(VisibilityTest, AFrozenFragmentStopsTheGlowAndItsCombatFlagIsCopied) {
  Entity* fragment = m_kit->Make("TriggerUseFragment", "fragment", "FragmentNode", m_kit->Scene());
  // Set before the start, because the point takes its copy of the flag when it is started.
  Kit().SetPropertyValue(fragment, "m_tallowincombat", true);
  // Carries the name the fragment searches for and lies directly below it, which makes it the
  // fragment's inner trigger.
  Entity* point = Condition("TriggerUse", Vector(0, 1.5f, 20), 0, fragment);
  Entity* glowing = m_kit->MakeNode("Node", "glowing", m_kit->Scene());
  Kit().SetPropertyValue(point, "_eGlowingModel", EntityRef(glowing));
  // Only the fragment is started, and the point below it still ends up with its reference to the
  // fragment.
  Start(fragment);
  EXPECT_EQ(fragment, Kit().Property<EntityRef>(point, "_eFragmentNode").Get());
  EXPECT_TRUE(Kit().Property<bool>(point, "m_tallowincombat"));
  ValueCell cells[3] = {};
  Kit().Send(point, "command_can_be_used(integer):truth", cells);
  EXPECT_TRUE(GetCellTruth(cells));
  // Takes effect without a restart or a frame: the very next can-be-used question is refused.
  Kit().SetPropertyValue(fragment, "m_tisfrozen", true);
  Kit().Send(point, "command_can_be_used(integer):truth", cells);
  EXPECT_FALSE(GetCellTruth(cells));
  // A frame passes after the freeze before the list is cleared, so the check covers a point
  // already at rest in its frozen state.
  Step(0.1f);
  m_asks.clear();
  Step(0.1f);
  EXPECT_EQ(Lines(), m_asks) << "a frozen point asks nobody";
  EXPECT_FALSE(Visible(glowing));
}

TEST_F(VisibilityStopModeTest, TheSightRayGoesToTheSceneRootWithItsMasksAndNotToThePhysicsWorld) {
  Entity* condition = Condition("point", Vector(0, 1.5f, 20), 0);
  Start(condition);
  Lines rays;
  // Both possible receivers are watched, so a ray sent to the wrong one, or to both, would be
  // noticed. Watching begins after the start, which keeps start messages out.
  for (Entity* target : {static_cast<Entity*>(m_kit->Scene()), m_physics->World()}) {
    Kit().WatchDeliveriesTo(target, [&rays](const ScriptDelivery& d) {
      rays.push_back(ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells));
    });
  }
  Allowed(condition, m_players[0]);
  // Must stop the test on failure, as the checks below index the first ray.
  ASSERT_EQ(1u, rays.size());
  // The ray starts at the hero's eye, 2 above its origin at (0, 0, 10).
  EXPECT_NE(std::string::npos, rays[0].find("castray_allhits_sorted((0,2,10),")) << rays[0];
  EXPECT_NE(std::string::npos, rays[0].find(",4,0)")) << rays[0];
  // Position 0 means that the description begins with the scene's name, so the scene was the
  // receiver.
  EXPECT_EQ(0u, rays[0].find(TriggerTest::NameOf(m_kit->Scene()))) << rays[0];
}

REGISTRATION_TABLE(253) {
  const char* const E = "Entity";
  // The last number of a script row is the index of its enclosing row.
  // command_trigger_use_condition carries 11, counted from 0 the row of StateFalse, while the
  // other handlers carry 0 for _root. The use request thus belongs to that state alone, which is
  // why a used condition ignores further requests. Adding or moving a row before StateFalse shifts
  // this index.
  return {{"TriggerConditionVisibility", 253, "PivotNode", nullptr, false, false},
          {{"m_iusetype", "integer", "6", nullptr, 3},
           {"m_nMaxDistSqr", "number", "1.000000", nullptr, 3},
           {"m_tallowincombat", "truth", "false", "control=truth|caption=Allow in combat", 3},
           {"m_tspecialcombathandling", "truth", "false", "control=truth|caption=Special combat handling", 3},
           {"m_tUseOption", "truth", "true", nullptr, 3},
           {"m_tTriggerAboveCharacter", "truth", "true", "control=truth|caption=Trigger above character", 3},
           {"_iCharacter", "integer", nullptr, "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Character", 0},
           {"_tReactivatable", "truth", "false", "control=truth|caption=Is Reactivatable", 0},
           {"_nReactivationDelay", "number", "0.000000", "control=slider|min=0.0|max=60.0|caption=Reactivation delay", 0},
           {"m_tUseTrigger", "truth", "true", "control=truth|caption=Use Trigger", 0},
           {"_ActionList", "list(Entity)", nullptr, nullptr, 0},
           {"_nMaxdist", "number", "50.000000", "control=string|caption=Max dist", 0},
           {"_nViewportRelX", "number", "0.950000", "control=slider|min=0.0|max=1.0|caption=Viewport X (rel)", 0},
           {"_nViewportRelY", "number", "0.950000", "control=slider|min=0.0|max=1.0|caption=Viewport Y (rel)", 0},
           {"_eGlowingModel", E, nullptr, "control=entityref", 0},
           {"_ePassiveModel", E, nullptr, "control=entityref", 0},
           {"_eFragmentNode", E, nullptr, nullptr, 0},
           {"_tDebugRender", "truth", nullptr, nullptr, 0}},
          {{"_root", EXPECT_ROOT, 3,
            {"ecamera:Entity", "ndistsqr:number", "vcamerapos:vector", "vprojected:vector", "nrelx:number", "nrely:number",
             "nborderx:number", "nbordery:number", "vdir:vector", "hits:list(PhysicsCastHitInfo)"}},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
           {"initialize_external", EXPECT_HANDLER, 3, {}, 0},
           {"deinitialize", EXPECT_HANDLER, 3, {}, 0},
           {"stopmode_begin", EXPECT_HANDLER, 3, {}, 0},
           {"command_get_activator_type", EXPECT_HANDLER, 3, {"<return>:integer"}, 0},
           {"command_is_visibility_trigger_allowed(entity)", EXPECT_HANDLER, 3, {"ePlayerCtrl:Entity", "<return>:truth"}, 0},
           {"command_can_show_use_ui", EXPECT_HANDLER, 3, {"<return>:truth"}, 0},
           {"command_can_be_used(integer)", EXPECT_HANDLER, 3, {"iCharacterType:integer", "<return>:truth"}, 0},
           {"command_reset_trigger", EXPECT_HANDLER, 3, {}, 0},
           {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0},
           {"StateFalse", EXPECT_STATE, 1,
            {"echaracterlist:list(Entity)", "vpos:vector", "tactive:truth", "i:integer", "tallowed:truth"}},
           {"command_trigger_use_condition(entity,truth)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity", "tAutoUse:truth"}, 11},
           {"StateTrue", EXPECT_STATE, 1, {"eActivator:Entity"}},
           {"StateFireActions", EXPECT_STATE, 1, {"eActivator:Entity", "i:integer"}},
           {"CanBeUsed", EXPECT_FUNCTION, 1, {"<return>:truth"}},
           {"ResetChildren", EXPECT_FUNCTION, 1, {}},
           {"SetPassiveModel", EXPECT_FUNCTION, 1, {}},
           {"SetGlowingModel", EXPECT_FUNCTION, 1, {}},
           {"UpdateMaxDistSqrt", EXPECT_FUNCTION, 1, {}}}};
}

}  // namespace
}  // namespace triggertest
