// The AI debug displays against their tables and at work: AIDebug (157),
// AIDebug_orchestrator (155), AIDebug_orchestrator_instance (154) and
// AIDebugMarker (156). The debug target is the written CharacterDebug's; the
// combat orchestrator is the written one, with characters of the written
// CharacterRoot (and the orchestrator fixture's brains and perceptions). The
// display states are entered through the kit, since nothing in the game
// enters them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/combat/combatorchestratorfixture.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/spritetextures.h"

namespace {

// Shared by the _tWriteToLog rows of the three box types; the marker has no such property. The
// space after "caption=" is part of the expected text.
const char* const kLogTag = "control=string|caption= Write to log:";
const char* const kFadeCategory = "|category=Fade Parameters";
// Defined before kAIDebugTables, so it is initialised first and is ready even if the tables are
// built during start-up.
const std::vector<std::string> kLogLocals = {"info:string", "delimiter:string"};
const char* const kPropertyList = "p:list(PropertyInstance)";

// Hands over the four tables as a function, together with the ids of the modules they cover, in
// the same order as the tables. Each table consists of the type, then its properties, then its
// members.
const RegistrationTablesEntry kAIDebugTables(
    [] {
      // The strings are static so that the c_str() pointers given to the rows below still point at
      // live text after the function has returned.
      static const std::string ambient = std::string("control=slider|min=0.0|max=1.0|caption=Background Ambient") + kFadeCategory;
      static const std::string fadeIn = std::string("control=string|caption=Fade In Speed") + kFadeCategory;
      static const std::string fadeOut = std::string("control=string|caption=Fade Out Speed") + kFadeCategory;
      static const std::string minFade = std::string("control=slider|min=0.0|max=1.0|caption=Min Fade") + kFadeCategory;
      // The hexadecimal number at the end of a property row is the property's id, and the same
      // name has the same id in each table, as with _tWriteToLog. The id of _nFade, 0x5be2921b, is
      // used again further down to reach that property without its name.
      return std::vector<RegistrationTable>{
          {{"AIDebug", 157, "TextBox", nullptr, false, false},
           {{"_tWriteToLog", "string", "", kLogTag, 0, 0xc8de54c4u},
            {"_tActive", "truth", "false", nullptr, 0, 0x457d5cddu},
            {"_eBackgroundSprite", "Entity", nullptr, nullptr, 0, 0x8522ef98u}},
           {{"_root", EXPECT_ROOT, 3, {}},
            {"initialize_external", EXPECT_HANDLER, 3, {}, 0},
            {"deinitialize", EXPECT_HANDLER, 3, {}, 0},
            {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3,
             {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0},
            {"StateActive", EXPECT_STATE, 1,
             {"nprevspritewidth:number", "nprevspriteheight:number", "nallowedchange:number", "vspritesize:vector",
              "behaviorhandler:Entity"}},
            {"WriteToLog", EXPECT_FUNCTION, 1, kLogLocals}}},
          {{"AIDebug_orchestrator", 155, "TextBox", nullptr, false, false},
           {{"m_eOrchestrator", "Entity", nullptr, nullptr, 3, 0xfb12cdf5u}, {"_tWriteToLog", "string", "", kLogTag, 0, 0xc8de54c4u}},
           {{"_root", EXPECT_ROOT, 3, {}},
            {"initialize_external", EXPECT_HANDLER, 3, {}, 0},
            {"UpdateState", EXPECT_STATE, 1, {}},
            {"WriteToLog", EXPECT_FUNCTION, 1, kLogLocals}}},
          {{"AIDebug_orchestrator_instance", 154, "TextBox", nullptr, false, false},
           {{"m_eOrchestrator", "Entity", nullptr, nullptr, 3, 0xfb12cdf5u},
            {"_tWriteToLog", "string", "", kLogTag, 0, 0xc8de54c4u},
            {"_eCharacterRoot", "Entity", nullptr, nullptr, 0, 0x8408d46fu},
            {"_eBackground", "Entity", nullptr, nullptr, 0, 0xb112d26cu},
            {"_vSize", "vector", "430.000000 80.000000 1.000000", nullptr, 0, 0x903f8e5fu},
            {"_nLineHeight", "number", "30.000000", nullptr, 0, 0xaad1a0fcu},
            {"_vBgColor", "vector", "0.600000 0.600000 0.600000", nullptr, 0, 0xb62b99a4u},
            {"_nAmbient", "number", "0.800000", ambient.c_str(), 0, 0x7a23d99cu},
            {"_nFade", "number", "0.000000", nullptr, 0, 0x5be2921bu},
            {"_nFadeInSpeed", "number", "0.050000", fadeIn.c_str(), 0, 0xf0aa2d7cu},
            {"_nFadeOutSpeed", "number", "0.010000", fadeOut.c_str(), 0, 0x18e8942eu},
            {"_nMinFade", "number", "0.500000", minFade.c_str(), 0, 0x0c65b2bdu}},
           {{"_root", EXPECT_ROOT, 3, {}},
            {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
            {"initialize_external", EXPECT_HANDLER, 3, {}, 0},
            {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {kPropertyList}, 0},
            {"UpdateState", EXPECT_STATE, 1, {"sincombat:string", "etarget:Entity", "enemylist:list(Entity)", "i:integer"}},
            {"WriteToLog", EXPECT_FUNCTION, 1, kLogLocals},
            {"SetAmbient", EXPECT_FUNCTION, 1, {"nTxtValue:number", "nBgValue:number"}}}},
          {{"AIDebugMarker", 156, "Node", nullptr, false, false},
           {{"_eCharacter", "Entity", nullptr, "control=entityref|caption=CharacterNode", 0, 0x75b50d86u}},
           {{"_root", EXPECT_ROOT, 3, {}},
            {"start", EXPECT_HANDLER, 3, {}, 0},
            {"StateActive", EXPECT_STATE, 1, {}},
            {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {kPropertyList}, 0}}},
      };
    },
    {157, 155, 154, 156});

TEST(AIDebugDisplaysRegistrationTest, TheFourModulesMatchTheirTables) {
  GameModuleKit kit;
  ASSERT_TRUE(kit.Start());
  // The check returns what it finds as a list of texts, so comparing it with an empty vector both
  // demands a match and prints the differences, followed by the module id.
  for (int module : {157, 155, 154, 156}) EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(module)) << module;
}

// The members of the display states.
const int kAIDebugStateActive = 4;
// These numbers are positions in the member tables above, counted from 0: in AIDebug_orchestrator,
// _root is 0, initialize_external 1 and UpdateState 2. A member added before a state in its table
// changes the number here.
const int kOrchestratorBoxUpdate = 2;
const int kInstanceBoxUpdate = 4;
const int kMarkerStateActive = 2;

// Adds to the orchestrator fixture a debug entity that holds the chosen target, and helpers that
// make characters and expected texts. FilledText and DebugName get their texts from the entities
// themselves, so a change of wording there needs no change here.
class AIDebugDisplaysTest : public combatorchestratortest::OrchestratorTest {
protected:
  using Actor = combatorchestratortest::Actor;
  void SetUp() override {
    // The base set-up comes first because the lines after it use the inherited kit and its scene.
    OrchestratorTest::SetUp();
    m_debug = m_kit->Make("CharacterDebug", "debug", "Node", m_kit->Scene());
    Kit().Send(m_debug, "initialize_external");
  }
  Node* SceneRoot() { return m_kit->Scene(); }
  // Gives null while no debug target is chosen, which lets the tests see a target being cleared as
  // well as set.
  Entity* Target() { return Kit().Property<EntityRef>(m_debug, "m_eDebugBehaviorHandler").Get(); }
  // A written CharacterRoot with the links the orchestrator reads (brain,
  // handler), registered with the orchestrator.
  Actor Hero(const std::string& name, int32_t faction, float health = 100.0f) {
    // Character supplies the brain, the handler and a first root. The CharacterRoot made next is
    // linked to the same brain and handler and takes the first root's place in the returned Actor.
    Actor a = Character(name + " stand-in", faction);
    Entity* root = m_kit->Make("CharacterRoot", name.c_str(), "PivotNode", SceneRoot());
    Kit().SetPropertyValue(root, "m_eAIBrain", EntityRef(a.brain));
    Kit().SetPropertyValue(root, "m_eBehaviorHandler", EntityRef(a.handler));
    Kit().SetPropertyValue(root, "m_tIsPlaceHolder", false);
    Kit().SetPropertyValue(root, "m_nHealth", health);
    Kit().SetPropertyValue(root, "m_iCombatOrchestratorIndex", -1);
    // Has to come before Register, which would otherwise be given the actor with its first root.
    a.root = root;
    Register(a);
    return a;
  }
  std::string DebugName(Entity* root) {
    // The reply comes back through these cells. Its text is copied into a std::string before the
    // cells' value is destroyed, so the result does not depend on them.
    ValueCell cells[2] = {};
    SetCellPointer(cells, nullptr);
    Kit().Send(root, "command_get_debug_name:string", cells);
    const ScriptText name = CellTraits<ScriptText>::Read(cells);
    const std::string out = name.CStr();
    g_stringType->DestroyValue(cells);
    return out;
  }
  // What a box's text becomes when the entity fills an empty one.
  std::string FilledText(Entity* filler) {
    // A new node for each call makes sure that no text from an earlier call is left in the box
    // being filled.
    Entity* box = m_kit->MakeNode("TextBox", "reference box", SceneRoot());
    Kit().SendValues(filler, "command_fill_debug_view(entity,integer)", EntityRef(box), 0);
    return Kit().TextProperty(box, "text");
  }
  // Only the event id varies. Sender and data are empty or zero, so the tests cover what a box
  // does with the id alone.
  void Event(Entity* box, int32_t id) {
    Kit().SendValues(box, "command_game_event(integer,entity,integer,number,entity)", id, EntityRef(), 0, 0.0f, EntityRef());
  }

  Entity* m_debug = nullptr;
};

TEST_F(AIDebugDisplaysTest, SceneEventsSwitchTheDebugBoxAndDeinitializeUnregistersIt) {
  // Event 1 switches the box on and 2 switches it off, the later one deciding: {1, 2} ends off and
  // {2, 1} ends on. The other ids leave it alone, as {3, 100, 102} keeps the default false and {1,
  // 201} stays on.
  const struct {
    std::vector<int32_t> events;
    bool active;
  } cases[] = {{{1}, true}, {{1, 2}, false}, {{2}, false}, {{3, 100, 102}, false}, {{1, 201}, true}, {{2, 1}, true}};
  for (const auto& c : cases) {
    // Each case gets a new box, because _tActive would otherwise carry over from the case before.
    Entity* box = m_kit->Make("AIDebug", "ai box", "TextBox", SceneRoot());
    for (int32_t id : c.events) Event(box, id);
    EXPECT_EQ(c.active, Kit().Property<bool>(box, "_tActive")) << c.events.size() << " " << c.events[0];
  }
  Entity* box = m_kit->Make("AIDebug", "listening box", "TextBox", SceneRoot());
  Kit().SendValues(m_events, "command_register_gameevents_listener(entity)", EntityRef(box));
  // Reads the registrations anew on each call, so it serves both before and after deinitialize.
  // The line searched for contains the box's name and has to match the name given above.
  const auto listed = [&] {
    const std::vector<std::string> lines = m_kit->GameEventRegistrations(m_events);
    return std::find(lines.begin(), lines.end(), "all listening box") != lines.end();
  };
  EXPECT_TRUE(listed());
  Kit().Send(box, "deinitialize");
  EXPECT_FALSE(listed()) << "its registration goes with it";
}

// Once active, the box shows the debug target's description; its
// background follows the text's size, 100 wider and 20 narrower again,
// jumping to a change of more than 100 and damped at 100 a second below.
TEST_F(AIDebugDisplaysTest, TheDebugBoxShowsTheTargetOnABackgroundThatFollowsTheText) {
  Entity* box = m_kit->Make("AIDebug", "ai box", "TextBox", SceneRoot());
  Entity* background = m_kit->MakeNode("Sprite", "ai background", SceneRoot());
  Kit().SetPropertyValue(box, "_eBackgroundSprite", EntityRef(background));
  Actor hero = Hero("hero", 0);
  // Started before any event is sent, so _tActive is still false and the first frames show what an
  // inactive box does.
  ASSERT_TRUE(m_kit->StartState(box, kAIDebugStateActive));
  EXPECT_EQ(Vector(0.3f, 0.8f, 0.3f), Kit().Property<Vector>(box, "textColor"));
  EXPECT_EQ(Vector(0.8f, 0.8f, 1.0f), Kit().Property<Vector>(box, "textScaling"));
  m_kit->StepFrames(6, 0.1f);  // the half-second start
  // Switched on by hand, so that an inactive box that touched its background would be noticed
  // after the next frame.
  Kit().SetPropertyValue(background, "enabled", true);
  m_kit->Step(0.1f);
  EXPECT_TRUE(Kit().Property<bool>(background, "enabled")) << "inactive: nothing happens";

  // Now active but without a target, the box hides and switches off the background that was
  // enabled by hand above.
  Event(box, 1);
  m_kit->Step(0.1f);
  EXPECT_FALSE(Kit().Property<bool>(box, "visible")) << "no debug target";
  EXPECT_FALSE(Kit().Property<bool>(background, "enabled"));

  Kit().Send(hero.handler, "button_command_set_debug_target");
  ASSERT_EQ(hero.handler, Target());
  m_kit->Step(0.1f);
  EXPECT_TRUE(Kit().Property<bool>(box, "visible"));
  EXPECT_TRUE(Kit().Property<bool>(background, "enabled"));
  EXPECT_EQ(FilledText(hero.handler), Kit().TextProperty(box, "text"));
  EXPECT_EQ(Vector(0, 0, 0), Kit().Property<Vector>(box, "textColor"));
  // The box is the text's size (as measured in the box's last size) and 100
  // wider; the background starts at that size, 20 narrower.
  const Vector first = Kit().Property<Vector>(box, "spriteSize");
  // These bounds are what the next expectation rests on. A width over 100 is a change large enough
  // to jump. A height between 10 and 100 is damped and not yet reached after one frame, since 100
  // a second for 0.1 s gives 10.
  ASSERT_GT(first.x, 100.0f);
  ASSERT_GT(first.y, 10.0f);
  ASSERT_LT(first.y, 100.0f);
  EXPECT_EQ(Vector(first.x - 20, 10, 1), Kit().Property<Vector>(background, "spriteSize"))
      << "the width jumps from 0; the height, less than 100 away, grows 10 in a frame of 0.1 s";
  // Ten more frames allow another 100 of growth, enough for a height below 100 to catch up, and
  // give the text time to fit its box.
  m_kit->StepFrames(10, 0.1f);
  const Vector settled = Kit().Property<Vector>(box, "spriteSize");
  EXPECT_EQ(Kit().Property<Vector>(box, "actualBoxSize") + Vector(100, 0, 0), settled) << "once the text fits its box";
  EXPECT_EQ(Vector(settled.x - 20, settled.y, 1), Kit().Property<Vector>(background, "spriteSize"));

  // Larger text by less than 100: the background follows at 100 a second.
  Kit().SetPropertyValue(box, "textScaling", Vector(0.9f, 0.9f, 1.0f));
  m_kit->Step(0.1f);
  const float grown = Kit().Property<Vector>(box, "spriteSize").x;
  // The growth has to be more than 10, or the background would arrive within this one frame, and
  // less than 100, or it would jump. A growth of 60, for example, gives 10 now and takes six
  // frames in all.
  ASSERT_GT(grown, settled.x + 10);
  ASSERT_LT(grown, settled.x + 100);
  EXPECT_NEAR(settled.x + 10, Kit().Property<Vector>(background, "spriteSize").x + 20, 1e-3f) << "10 in a frame of 0.1 s";
  // Three seconds at 100 a second cover 300, well past a gap of less than 100, so the following
  // check also shows that the background does not overshoot.
  m_kit->StepFrames(30, 0.1f);
  EXPECT_NEAR(Kit().Property<Vector>(box, "spriteSize").x, Kit().Property<Vector>(background, "spriteSize").x + 20, 1e-3f)
      << "and stops at the box's width";

  // The toggle clears the target again: the box hides.
  Kit().Send(hero.handler, "button_command_set_debug_target");
  EXPECT_EQ(nullptr, Target());
  m_kit->Step(0.1f);
  EXPECT_FALSE(Kit().Property<bool>(box, "visible"));
}

// A scene may leave the background unset: the box still shows and sizes itself.
TEST_F(AIDebugDisplaysTest, TheDebugBoxWithoutBackgroundStillShows) {
  Entity* box = m_kit->Make("AIDebug", "bare box", "TextBox", SceneRoot());
  Actor hero = Hero("hero", 0);
  Kit().Send(hero.handler, "button_command_set_debug_target");
  // The event is sent before the state starts, so the box is already active when its half-second
  // start ends. The seven frames below make 0.7 s, which leaves time for an update after that.
  Event(box, 1);
  ASSERT_TRUE(m_kit->StartState(box, kAIDebugStateActive));
  m_kit->StepFrames(7, 0.1f);
  EXPECT_TRUE(Kit().Property<bool>(box, "visible"));
  EXPECT_EQ(FilledText(hero.handler), Kit().TextProperty(box, "text"));
  EXPECT_EQ(Kit().Property<Vector>(box, "actualBoxSize") + Vector(100, 0, 0), Kit().Property<Vector>(box, "spriteSize"));
  EXPECT_EQ(Vector(0, 0, 0), Kit().Property<Vector>(box, "textColor"));
}

// Hidden, the box stays enabled (its own script runs only while it is), so
// it shows again when the debug view is switched back on.
TEST_F(AIDebugDisplaysTest, TheOrchestratorBoxShowsWhileItsDebugViewIsWantedAndItIsEnabled) {
  Entity* box = m_kit->Make("AIDebug_orchestrator", "orchestrator box", "TextBox", SceneRoot());
  ASSERT_TRUE(m_kit->StartState(box, kOrchestratorBoxUpdate));
  EXPECT_EQ(Vector(0, 0, 1), Kit().Property<Vector>(box, "textColor"));
  EXPECT_EQ(Vector(0.8f, 0.8f, 1.0f), Kit().Property<Vector>(box, "textScaling"));
  EXPECT_EQ(Vector(600, 28, 0), Kit().Property<Vector>(box, "worldPos"));
  EXPECT_EQ(Vector(1260, 700, 1), Kit().Property<Vector>(box, "spriteSize"));
  m_kit->StepFrames(6, 0.1f);
  Entity* parameters = m_kit->Make("CombatOrchestratorParameters", "parameters", "Node", SceneRoot());
  Entity* plain = m_kit->MakeNode("Node", "plain node", SceneRoot());
  // The box finds its orchestrator through g_eCombatOrchestrator in this library, so each case
  // swaps that property and leaves the box's own m_eOrchestrator alone.
  Entity* library = m_kit->Library(24);
  const struct {
    const char* what;
    Entity* orchestrator;
    bool debug;
    bool enabled;
    bool shown;
  } cases[] = {
      {"orchestrator, debug off", m_orchestrator, false, true, false},
      {"orchestrator, debug on", m_orchestrator, true, true, true},
      {"orchestrator disabled", m_orchestrator, true, false, false},
      {"orchestrator, debug on again", m_orchestrator, true, true, true},
      {"parameters, debug off", parameters, false, true, false},
      {"parameters, debug on", parameters, true, true, true},
      {"another script counts as wanted", plain, false, true, true},
      {"none", nullptr, true, true, false},
  };
  // One box goes through the cases in order, so they also check switching back: the third case
  // hides it and the fourth shows it again.
  for (const auto& c : cases) {
    Kit().SetPropertyValue(library, "g_eCombatOrchestrator", EntityRef(c.orchestrator));
    if (c.orchestrator) {
      // The plain node has no m_tDebug. Setting the property only where it is declared lets that
      // case run, and the box then counts the view as wanted.
      if (Kit().Declares(c.orchestrator, "m_tDebug")) Kit().SetPropertyValue(c.orchestrator, "m_tDebug", c.debug);
      Kit().SetPropertyValue(c.orchestrator, "enabled", c.enabled);
    }
    // Written before each frame, so that a hidden box is seen to leave its text alone while a
    // shown one has to replace it.
    Kit().SetPropertyValue(box, "text", ScriptText("stale"));
    m_kit->Step(0.1f);
    EXPECT_EQ(c.shown, Kit().Property<bool>(box, "visible")) << c.what;
    EXPECT_TRUE(Kit().Property<bool>(box, "enabled")) << c.what;
    // FilledText is called only for a case that is shown, so the null orchestrator of the last
    // case is not asked to fill a box.
    const std::string expected = c.shown ? FilledText(c.orchestrator) : std::string("stale");
    EXPECT_EQ(expected, Kit().TextProperty(box, "text")) << c.what;
    // The same orchestrator serves several cases, so it is left enabled after the one that
    // disables it.
    if (c.orchestrator) Kit().SetPropertyValue(c.orchestrator, "enabled", true);
  }
}

// The fade is registered by id.
const uint32_t kFadeId = 0x5be2921bu;

// The sprites' texture service, recording the paths asked for.
class RecordingTextures : public SpriteTextures {
public:
  // Notes the path and gives back the inherited token, so a test can tell which texture was asked
  // for without an image being read here.
  Texture* Acquire(const char* path, Entity*) override {
    paths.push_back(path);
    return Token();
  }
  std::vector<std::string> paths;
};

// A box is made and initialised by Box and set running by Start, and between the two a test can
// change what the first frame will find. GoogleTest creates a new fixture object for each test, so
// m_textures begins without paths.
class InstanceBoxTest : public AIDebugDisplaysTest {
protected:
  // A box under the character, initialised as a level starts it.
  Entity* Box(const Actor& character) {
    // The box is placed under the character's root, and the initialisation test expects
    // _eCharacterRoot to be that same root.
    Entity* box = m_kit->Make("AIDebug_orchestrator_instance", "instance box", "TextBox", CastToNodeClass(character.root));
    Kit().Send(box, "initialize_local");
    Kit().Send(box, "initialize_external");
    return box;
  }
  Entity* Background(Entity* box) { return Kit().Property<EntityRef>(box, "_eBackground").Get(); }
  void Start(Entity* box) {
    // A failing ASSERT_TRUE leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(m_kit->StartState(box, kInstanceBoxUpdate));
    m_kit->StepFrames(6, 0.1f);
  }
  bool InCombat(const Actor& a) { return AskTruth("command_is_in_combat(entity):truth", a.root); }

  RecordingTextures m_textures;
};

TEST_F(InstanceBoxTest, InitialisationMakesTheFadedBackgroundAndFindsTheCharacter) {
  Actor hero = Hero("hero", 0);
  Kit().SetPropertyValue(hero.root, "worldPos", Vector(100, 200, 0));
  Entity* box = Box(hero);
  Entity* background = Background(box);
  ASSERT_NE(nullptr, background);
  EXPECT_EQ(CastToNodeClass(box), CastToNodeClass(background)->GetParent());
  EXPECT_STREQ("Sprite", background->GetType()->GetName().CStr());
  EXPECT_EQ(std::vector<std::string>{"/textures/grids/white_plain.bmp"}, m_textures.paths);
  // The box's 430 by 80 grows by 10 in width and height, and the position lies 5 lower in x and y,
  // half of that extra size.
  EXPECT_EQ(Vector(440, 90, 1), Kit().Property<Vector>(background, "spriteSize"));
  EXPECT_EQ(Kit().Property<Vector>(box, "worldPos") - Vector(5, 5, 0), Kit().Property<Vector>(background, "worldPos"));
  EXPECT_EQ(1, Kit().Property<int32_t>(background, "priorityLayer"));
  EXPECT_EQ(2, Kit().Property<int32_t>(box, "priorityLayer"));
  for (const char* corner : {"color1RGB", "color2RGB", "color3RGB", "color4RGB"})
    EXPECT_EQ(Vector(0.6f, 0.6f, 0.6f), Kit().Property<Vector>(background, corner)) << corner;
  // The fade is 0 by default and scales both the box's opacity and the background's alpha, so a
  // new box cannot be seen until the fade rises.
  for (const char* corner : {"color1Alpha", "color2Alpha", "color3Alpha", "color4Alpha"})
    EXPECT_EQ(0.0f, Kit().Property<float>(background, corner)) << corner;
  EXPECT_EQ(0.0f, Kit().Property<float>(box, "opacity"));
  EXPECT_EQ(hero.root, Kit().Property<EntityRef>(box, "_eCharacterRoot").Get());
  // The editor's property list names it.
  ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
  Kit().SendValues(box, "FilterExposedProperties(list(propertyinstance))", list.Get());
  EXPECT_EQ("Character Orchestrator Debug", Kit().TextProperty(box, "autoName"));
}

// Three attackers: the box and its background grow by three lines; the
// lines list the attackers from index 0 with their health.
TEST_F(InstanceBoxTest, TheBoxListsTheCharactersCombatSituation) {
  Actor hero = Hero("hero", 0);
  std::vector<Actor> thugs;
  // The healths are 100, 90 and 80, so an attacker listed at the wrong index would also show by
  // its number.
  for (int i = 0; i < 3; ++i) thugs.push_back(Hero("thug " + std::to_string(i), 1, 100.0f - 10.0f * i));
  for (const Actor& thug : thugs) ASSERT_TRUE(ForceLock(thug, hero));
  ASSERT_EQ(3u, Attackers(hero).size());
  Kit().SetPropertyValue(hero.root, "m_eAttackTarget", EntityRef(thugs[1].root));
  Entity* box = Box(hero);
  Start(box);
  m_kit->Step(0.1f);
  // Three lines of 30 on top of the default height of 80 give 170, and the background is again 10
  // larger in width and height.
  EXPECT_EQ(Vector(430, 170, 1), Kit().Property<Vector>(box, "spriteSize"));
  EXPECT_EQ(Vector(440, 180, 1), Kit().Property<Vector>(Background(box), "spriteSize"));
  // The orchestrator is asked whether the hero is in combat, and the expected heading and colour
  // follow its answer, so the test does not depend on which one it gives.
  const bool combat = InCombat(hero);
  std::string expected = DebugName(hero.root) + " " + (combat ? "(In Combat)" : "") +
                         "\n---------------------------------------\n" + "Attack Target: " + DebugName(thugs[1].root) +
                         "\nNo AI Target\n";
  // The attackers are taken in the orchestrator's own order, which decides the indexes 0 to 2. The
  // %f format prints six decimals, so a health of 90 reads 90.000000.
  const std::vector<Entity*> attackers = Attackers(hero);
  for (size_t i = 0; i < attackers.size(); ++i) {
    char health[32];
    std::snprintf(health, sizeof(health), "%f", static_cast<double>(Kit().Property<float>(attackers[i], "m_nHealth")));
    expected += std::to_string(i) + ": " + DebugName(attackers[i]) + "(" + health + ")\n";
  }
  EXPECT_EQ(expected, Kit().TextProperty(box, "text"));
  EXPECT_EQ(combat ? Vector(0.8f, 0, 0) : Vector(0.8f, 0.8f, 0), Kit().Property<Vector>(box, "textColor"));

  // The attacker's own box names its orchestrator target.
  Entity* thugBox = Box(thugs[0]);
  Start(thugBox);
  m_kit->Step(0.1f);
  const std::string text = Kit().TextProperty(thugBox, "text");
  // Only this part of the text is looked for. The thug has no m_eAttackTarget, hence None, while
  // the lock on the hero makes the hero its own AI target.
  EXPECT_NE(std::string::npos, text.find("Attack Target: None\nOwn AI target: " + DebugName(hero.root) + "\n")) << text;
}

// Per frame: 1 down to 0.5 in 50 frames while nothing goes on, then back to
// 1 in 10 once an attacker comes; the background takes 0.8 of the fade.
TEST_F(InstanceBoxTest, TheBackgroundFadesDownWhileNothingGoesOnAndBackWithAnAttacker) {
  Actor hero = Hero("hero", 0);
  Actor thug = Hero("thug", 1);
  Entity* box = Box(hero);
  // The default of 0 is replaced before the start, because a fall to the minimum can only be
  // watched from above it.
  NamedPropertyRef<float>(box, kFadeId, true) = 1.0f;
  Start(box);
  const auto fade = [&] { return NamedPropertyRef<float>(box, kFadeId, true).Get(); };
  // Read after Start, whose six frames may already have lowered the fade, so the single step is
  // measured from here.
  const float before = fade();
  m_kit->Step(0.1f);
  EXPECT_NEAR(before - 0.01f, fade(), 1e-5f);
  // A fall from 1 to 0.5 takes 50 steps of 0.01, so 60 frames also show that it stops at
  // _nMinFade.
  m_kit->StepFrames(60, 0.1f);
  EXPECT_NEAR(0.5f, fade(), 1e-5f) << "and stays at the minimum";
  EXPECT_NEAR(0.5f, Kit().Property<float>(box, "opacity"), 1e-5f);
  EXPECT_NEAR(0.4f, Kit().Property<float>(Background(box), "color3Alpha"), 1e-5f);
  ASSERT_TRUE(ForceLock(thug, hero));
  // The fade rises by 0.05 a frame: 0.55 after the first, 0.75 after the fifth and 1 after the
  // tenth, which is five times as fast as it fell.
  for (int frame = 1; frame <= 10; ++frame) {
    m_kit->Step(0.1f);
    EXPECT_NEAR(std::min(1.0f, 0.5f + 0.05f * frame), fade(), 1e-5f) << frame;
  }
  EXPECT_NEAR(1.0f, Kit().Property<float>(box, "opacity"), 1e-5f);
  EXPECT_NEAR(0.8f, Kit().Property<float>(Background(box), "color1Alpha"), 1e-5f);
}

// Without an orchestrator when it was initialised, the box describes nobody
// and asks nothing.
TEST_F(InstanceBoxTest, ABoxMadeWithoutAnOrchestratorStaysEmpty) {
  Actor hero = Hero("hero", 0);
  Entity* library = m_kit->Library(24);
  // Cleared before the box is initialised and put back before it starts. What keeps the box empty
  // is therefore the character it did not get at initialisation, not the lack of an orchestrator
  // while it runs.
  Kit().SetPropertyValue(library, "g_eCombatOrchestrator", EntityRef());
  Entity* box = Box(hero);
  EXPECT_EQ(nullptr, Kit().Property<EntityRef>(box, "_eCharacterRoot").Get());
  Kit().SetPropertyValue(library, "g_eCombatOrchestrator", EntityRef(m_orchestrator));
  // Counted after initialisation, so only a question asked from here on would raise the number.
  const int asked = Kit().CountReceived(hero.root, "command_get_debug_name:string");
  Start(box);
  m_kit->StepFrames(3, 0.1f);
  EXPECT_EQ("", Kit().TextProperty(box, "text"));
  EXPECT_EQ(asked, Kit().CountReceived(hero.root, "command_get_debug_name:string"));
}

TEST_F(AIDebugDisplaysTest, TheMarkerChoosesItsCharactersHandlerWhileNoTargetIsSet) {
  Actor hero = Hero("hero", 0);
  Actor other = Hero("other", 0);
  Entity* marker = m_kit->Make("AIDebugMarker", "marker", "Node", SceneRoot());
  ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
  Kit().SendValues(marker, "FilterExposedProperties(list(propertyinstance))", list.Get());
  EXPECT_EQ("Auto AI Debug Chooser", Kit().TextProperty(marker, "autoName"));
  Kit().Send(marker, "start");
  Kit().SetPropertyValue(marker, "_eCharacter", EntityRef(hero.root));
  // Five frames make 0.5 s, longer than the state's 0.3 s start, so the target that is still null
  // shows that the state was not entered.
  m_kit->StepFrames(5, 0.1f);
  EXPECT_EQ(nullptr, Target()) << "start enters nothing";

  ASSERT_TRUE(m_kit->StartState(marker, kMarkerStateActive));
  // Two frames make 0.2 s. The third reaches 0.3 s, and the handler linked to the character's root
  // becomes the target.
  m_kit->StepFrames(2, 0.1f);
  EXPECT_EQ(nullptr, Target()) << "within its 0.3 s start";
  m_kit->Step(0.1f);
  EXPECT_EQ(hero.handler, Target());
  // A chosen target stays; a place holder is not chosen.
  Kit().SetPropertyValue(m_debug, "m_eDebugBehaviorHandler", EntityRef(other.handler));
  // The marker still points at hero, so this frame shows that it fills an empty target but does
  // not replace one.
  m_kit->Step(0.1f);
  EXPECT_EQ(other.handler, Target());
  // The target has to be emptied before the last frame; otherwise it would stay as it is and say
  // nothing about whether a place holder is passed over.
  Kit().SetPropertyValue(m_debug, "m_eDebugBehaviorHandler", EntityRef());
  Kit().SetPropertyValue(hero.root, "m_tIsPlaceHolder", true);
  m_kit->Step(0.1f);
  EXPECT_EQ(nullptr, Target());
}

}  // namespace
