// The boss's flight phase (UnderbossFlee 336) on a written CharacterRoot
// with the written behaviour handler, perception, boss definition and brain
// (its agent and goal writes logged), the two heroes registered as the
// playable characters, flight points as scene nodes beside the boss, the
// written speech control and an animation controller (AnimationCtrlVG, its
// deliveries logged). The flight distance is pinned by giving the
// definition equal minimum and maximum distances unless a test draws it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/scenectrllib_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/enemyaifixture.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace underbossfleetest {

using characterrootdoubles::Log;
using characterrootdoubles::LogOf;
using Lines = std::vector<std::string>;
const float kFrame = 0.1f;
// The flight's variables the game knows by id only.
const uint32_t kKorvaneId = 0x56ce294au, kBrannockId = 0xdc7ee6b6u, kFleeSequenceDoneId = 0xf9ef8d42u,
               kCircularModeId = 0xbe7eb35au, kTauntIndexId = 0x45b0cc03u;
template <typename T>
T ById(Entity* e, uint32_t id) {
  return NamedPropertyRef<T>(e, id, true).Get();
}
template <typename T>
void SetById(Entity* e, uint32_t id, const T& value) {
  NamedPropertyRef<T>(e, id, true) = value;
}

REGISTRATION_TABLE(336) {
  const int own = 336;
  std::vector<ExpectedMember> members = BehaviorInheritedMembers();
  for (int i : {0, 1, 3, 15}) members[i].ownerModule = own;
  members[0].params = {"prefix:string", "pivotname:string", "pivot:Entity", "num:integer", "pivot:Entity"};
  const std::vector<ExpectedMember> mine = {
      {"StateActive", EXPECT_STATE, 1,
       {"trestorecheckpoint:truth", "ndistwhenfleeingsquared:number", "ndistwhensurroundedsquared:number", "nwaitinterval:number",
        "ntime:number", "iidlecounter:integer", "tcheatcheckpoint:truth", "nheading:number", "nspeed:number", "nsqrdistno:number",
        "nsqrdistrh:number", "etarget:Entity", "nclosestdistsqr:number", "nverticaldist:number", "i:integer", "vpos:vector",
        "vspritenormal:vector", "vright:vector", "vup:vector", "quat:quaternion"},
       -1, 0, own},
      {"command_lost_focus", EXPECT_HANDLER, 3, {}, 24, 0x7b0a5557u, own},
      {"command_is_behavior_running:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 24, 0, own},
      {"command_when_attacked(eAttacker:entity)", EXPECT_HANDLER, 3, {"eAttacker:Entity"}, 24, 0, own},
      {"IsGotoPosReached", EXPECT_FUNCTION, 1, {"<return>:truth"}, -1, 0, own},
      {"GetNewFleeDistSquared", EXPECT_FUNCTION, 1, {"<return>:number"}, -1, 0, own},
      {"IsFleeing", EXPECT_FUNCTION, 1, {"<return>:truth"}, -1, 0, own},
      {"StartFleeing", EXPECT_FUNCTION, 1, {"targetPos:vector"}, -1, 0, own},
      {"StopFleeing", EXPECT_FUNCTION, 1, {}, -1, 0, own},
      {"FaceTarget", EXPECT_FUNCTION, 1, {"eTarget:Entity"}, -1, 0, own},
      {"LinearFlee", EXPECT_FUNCTION, 1, {}, -1, 0, own},
      {"IsOnSameLevelAsUnderboss", EXPECT_FUNCTION, 1, {"eChar1:Entity", "<return>:truth"}, -1, 0, own},
      {"CircularFlee", EXPECT_FUNCTION, 1, {}, -1, 0, own},
      {"IsNeighbours", EXPECT_FUNCTION, 1, {"i1:integer", "i2:integer", "<return>:truth"}, -1, 0, own},
      {"IsNewBaseOK", EXPECT_FUNCTION, 1, {"basePos:vector", "<return>:truth"}, -1, 0, own},
  };
  members.insert(members.end(), mine.begin(), mine.end());
  return {{"UnderbossFlee", 336, "Node", "Behavior", false, true},
          BehaviorProperties({{"m_iPhase", "integer", "0", nullptr, 3},
                              {"_eKorvane", "Entity", nullptr, nullptr, 0, 0x56ce294au},
                              {"_eBrannock", "Entity", nullptr, nullptr, 0, 0xdc7ee6b6u},
                              {"_nMinDistWhenFleeing", "number", "10.000000", nullptr, 0},
                              {"_nMaxDistWhenFleeing", "number", "15.000000", nullptr, 0},
                              {"_CircularPointList", "list(vector)", nullptr, nullptr, 0},
                              {"_LinearPointList", "list(vector)", nullptr, nullptr, 0},
                              {"_iFleeSpare1", "integer", nullptr, nullptr, 0, 0x5494ac83u},
                              {"_iFleeSpare2", "integer", nullptr, nullptr, 0, 0x6965a6f5u},
                              {"_tFleeSequenceDone", "truth", nullptr, nullptr, 0, 0xf9ef8d42u},
                              {"_tCircularMode", "truth", nullptr, nullptr, 0, 0xbe7eb35au},
                              {"_iTauntIndex", "integer", nullptr, nullptr, 0, 0x45b0cc03u},
                              {"_iCirculerBaseCounter", "integer", "0", nullptr, 0},
                              {"_vFleeTarget", "vector", nullptr, nullptr, 0, 0xb7d1cffcu},
                              {"_tDebugRender", "truth", nullptr, "control=truth|caption=DebugRender|category=Debug", 0},
                              {"_sMovement", "string", nullptr, "control=string", 0},
                              {"_nNextFaceTime", "number", "0.000000", nullptr, 0, 0x7eb38ccdu}}),
          members};
}

class UnderbossFleeTest : public EnemyAIFixture {
protected:
  void SetUp() override {
    // The written game-state control answers the checkpoint of the session.
    ASSERT_TRUE(StartWorld([](GameModuleKit& kit) { kit.UseWrittenModule(90); }));
    m_def = m_kit->Make("UnderbossDef", "boss def");
    Set(m_def, "m_nDistanceWhenSurrounded", 3.0f);
    FleeDistance(10.0f, 10.0f);
    m_characterDef = m_kit->Make("CharacterDef", "boss character def");
    Set(m_characterDef, "m_icharactertype", 25);
    m_handler = MakeHandler("handler");
    MakePerception(m_handler);
    Set(m_handler, "m_eAIDef", m_def);
    m_boss = MakeCharacter("boss", Vector(0.0f, 0.0f, 0.0f), m_handler, "boss brain");
    Set(m_boss, "m_eCharacterDef", m_characterDef);
    m_anim = m_kit->Make("AnimationCtrlVG", "boss anim");
    Set(m_boss, "m_eAnimationCtrl", m_anim);
    m_korvane = MakeCharacter("korvane", Vector(0.0f, 0.0f, 40.0f), nullptr, "korvane brain");
    m_brannock = MakeCharacter("brannock", Vector(40.0f, 0.0f, 0.0f), nullptr, "brannock brain");
    ScriptFunctionLocal<ScriptList<EntityRef>> heroes;
    heroes.Get().PushBack(EntityRef(m_korvane));
    heroes.Get().PushBack(EntityRef(m_brannock));
    Kit().SetPropertyValue(m_kit->Library(26), "g_ePlayableCharacterList", heroes.Get());
    Set(m_kit->Library(21), "m_eSpeakCtrl", m_kit->Make("SpeakCtrl", "speak"));
    ASSERT_TRUE(m_def && m_boss && m_anim && m_korvane && m_brannock);
  }
  void FleeDistance(float minimum, float maximum) {
    Set(m_def, "m_nMinDistWhenFleeing", minimum);
    Set(m_def, "m_nMaxDistWhenFleeing", maximum);
  }
  Entity* Point(const char* name, const Vector& at) {
    Entity* p = m_kit->MakeNode("PivotNode", name, m_kit->Scene());
    if (p) Set(p, "worldPos", at);
    return p;
  }
  // Linear points A (index 0), B, C along -z with a stranger between B and
  // C; the ring of four, numbered 1 to 4: north, east, south, west of the
  // boss.
  void LinearPoints(int count) {
    const Vector at[] = {Vector(0.0f, 0.0f, -20.0f), Vector(0.0f, 0.0f, -30.0f), Vector(0.0f, 0.0f, -40.0f)};
    for (int i = 0; i < count; ++i) {
      Point("fleepointlinear", at[i]);
      if (i == 1) Point("stranger", Vector(5.0f, 0.0f, -35.0f));
    }
  }
  void Ring() {
    Point("fleepointcircular1", Vector(0.0f, 0.0f, 6.0f));
    Point("fleepointcircular2", Vector(6.0f, 0.0f, 0.0f));
    Point("fleepointcircular3", Vector(0.0f, 0.0f, -6.0f));
    Point("fleepointcircular4", Vector(-6.0f, 0.0f, 0.0f));
  }
  void MakeFlee() {
    m_flee = MakeBehaviour("UnderbossFlee", "flee", m_handler, m_boss);
    ASSERT_TRUE(m_flee);
  }
  void Frames(int n) { m_kit->StepFrames(n, kFrame); }
  int32_t Agent() { return Kit().Property<int32_t>(Ref(m_boss, "m_eAIBrain"), "agentType"); }
  Vector Goal() { return Kit().Property<Vector>(Ref(m_boss, "m_eAIBrain"), "gotoPos"); }
  void Hero(Entity* hero, const Vector& at) { Set(hero, "worldPos", at); }
  void Boss(const Vector& at) { Set(m_boss, "worldPos", at); }
  // The boss runs to its goal and arrives: the next frame stops it.
  void Arrive() {
    Boss(Goal() - Vector(0.0f, 1.0f, 0.0f));
    Frames(1);
  }
  std::vector<Vector> Points(const char* list) {
    std::vector<Vector> out;
    const ScriptList<Vector> points = Kit().Property<ScriptList<Vector>>(m_flee, list);
    for (int32_t i = 0; i < points.Size(); ++i) out.push_back(points[i].Get());
    return out;
  }
  int32_t Counter() { return Kit().Property<int32_t>(m_flee, "_iCirculerBaseCounter"); }

  Entity* m_def = nullptr;
  Entity* m_characterDef = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_boss = nullptr;
  Entity* m_anim = nullptr;
  Entity* m_korvane = nullptr;
  Entity* m_brannock = nullptr;
  Entity* m_flee = nullptr;
};

void ExpectNear(const Vector& want, const Vector& got, const char* what) {
  EXPECT_NEAR(want.x, got.x, 1e-4f) << what;
  EXPECT_NEAR(want.y, got.y, 1e-4f) << what;
  EXPECT_NEAR(want.z, got.z, 1e-4f) << what;
}

TEST_F(UnderbossFleeTest, InitialisationCollectsTheFlightPointsAndWithoutEitherListTheBehaviourNeverRuns) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(336));
  EXPECT_EQ(std::vector<std::string>(), CheckBehaviorRule(GetScriptByModuleIndex(336)));
  LinearPoints(3);
  MakeFlee();
  // Only linear points so far: focus starts nothing.
  Focus(m_flee);
  EXPECT_FALSE(Running(m_flee));
  ASSERT_EQ(3u, Points("_LinearPointList").size());
  ExpectNear(Vector(0.0f, 0.0f, -40.0f), Points("_LinearPointList")[2], "the stranger is skipped");
  EXPECT_TRUE(Points("_CircularPointList").empty());
  // The ring up to the first missing number.
  Ring();
  Point("fleepointcircular6", Vector(9.0f, 0.0f, 9.0f));
  MakeFlee();
  const std::vector<Vector> ring = Points("_CircularPointList");
  ASSERT_EQ(4u, ring.size());
  ExpectNear(Vector(-6.0f, 0.0f, 0.0f), ring[3], "number 4");
  Focus(m_flee);
  EXPECT_TRUE(Running(m_flee));
  EXPECT_EQ(1, Kit().Property<int32_t>(m_boss, "m_iDamageState")) << "hit warnings ignored while fleeing";
  EXPECT_EQ(m_korvane, ById<EntityRef>(m_flee, kKorvaneId).Get());
  EXPECT_EQ(m_brannock, ById<EntityRef>(m_flee, kBrannockId).Get());
  EXPECT_EQ(-1, ById<int32_t>(m_flee, kTauntIndexId));
}

// Three linear points A, B, C: B, then C, then circular mode without a
// flight, then a circular flight; arriving stops the boss at idle speed.
TEST_F(UnderbossFleeTest, LinearFlightSkipsTheFirstPointThenTurnsCircular) {
  LinearPoints(3);
  Ring();
  Set(m_def, "m_iCircularFleePoints", 3);
  MakeFlee();
  Focus(m_flee);
  Frames(2);
  EXPECT_EQ(0, Agent()) << "the heroes are far";
  Hero(m_korvane, Vector(0.0f, 0.0f, 8.0f));
  Frames(1);
  EXPECT_EQ(1, Agent());
  ExpectNear(Vector(0.0f, 0.0f, -30.0f), Goal(), "B");
  characterrootdoubles::Log().clear();
  Arrive();
  EXPECT_EQ(0, Agent());
  // The next trigger: C; then circular mode, no flight.
  Boss(Vector(0.0f, 0.0f, 0.0f));
  Frames(1);
  ExpectNear(Vector(0.0f, 0.0f, -40.0f), Goal(), "C");
  Arrive();
  Boss(Vector(0.0f, 0.0f, 0.0f));
  Frames(1);
  EXPECT_EQ(0, Agent());
  EXPECT_TRUE(ById<bool>(m_flee, kCircularModeId));
  EXPECT_EQ(3, Counter());
  // Circular: the boss's nearest point is north (the first of equals); the
  // hero stands there, so west or east by a draw... the hero's side east is
  // kept out by moving him next to it.
  Hero(m_korvane, Vector(7.0f, 0.0f, 1.0f));
  Frames(1);
  EXPECT_EQ(1, Agent());
  ExpectNear(Vector(-6.0f, 0.0f, 0.0f), Goal(), "west: next to north, away from the hero");
  EXPECT_EQ(4, Counter());
}

TEST_F(UnderbossFleeTest, TwoLinearPointsAndTheDefaultLimitGiveOneCircularFlightThenTheBossIsCornered) {
  LinearPoints(2);
  Ring();
  MakeFlee();
  Focus(m_flee);
  Hero(m_korvane, Vector(7.0f, 0.0f, 1.0f));
  Frames(2);  // the state's first frame comes with the second step
  ExpectNear(Vector(0.0f, 0.0f, -30.0f), Goal(), "B");
  Arrive();
  Boss(Vector(0.0f, 0.0f, 0.0f));
  Frames(1);
  EXPECT_TRUE(ById<bool>(m_flee, kCircularModeId));
  EXPECT_EQ(0, Agent());
  Frames(1);
  EXPECT_EQ(1, Agent()) << "the one circular flight";
  Arrive();
  Boss(Vector(0.0f, 0.0f, 0.0f));
  Frames(1);
  EXPECT_EQ(0, Agent()) << "the limit is reached";
  EXPECT_TRUE(ById<bool>(m_flee, kFleeSequenceDoneId));
  EXPECT_TRUE(Running(m_flee));
  // Cornered: a hero within the surrounded distance ends the phase; the
  // hit-warning flag stays set.
  Hero(m_brannock, Vector(2.0f, 0.0f, 0.0f));
  Frames(1);
  EXPECT_FALSE(Running(m_flee));
  EXPECT_EQ(1, Kit().Property<int32_t>(m_boss, "m_iDamageState"));
  EXPECT_EQ(nullptr, ById<EntityRef>(m_flee, kKorvaneId).Get());
  EXPECT_FLOAT_EQ(0.0f, MoveSpeedOf(m_boss));
}

TEST_F(UnderbossFleeTest, TheTriggerNeedsAHeroStrictlyCloserThanTheDistanceAndOnTheBosssLevel) {
  LinearPoints(3);
  Ring();
  MakeFlee();
  Focus(m_flee);
  struct Case {
    Vector at;
    bool flees;
  };
  const Case cases[] = {
      {Vector(0.0f, 0.0f, 10.0f), false},     // exactly at the flight distance
      {Vector(0.0f, 5.0f, 8.0f), false},      // 5 m above
      {Vector(0.0f, -5.0f, 6.0f), false},     // 5 m below
      {Vector(0.0f, 4.9f, 8.0f), true},       // within both
      {Vector(0.0f, 0.0f, 9.99f), true},
  };
  for (const Case& c : cases) {
    MakeFlee();
    Focus(m_flee);
    Hero(m_korvane, c.at);
    Frames(2);
    EXPECT_EQ(c.flees ? 1 : 0, Agent()) << c.at.y << "/" << c.at.z;
    LoseFocus(m_flee);
    EXPECT_EQ(0, Kit().Property<int32_t>(m_boss, "m_iDamageState")) << "focus loss clears the warning flag";
  }
}

// A new distance is drawn at every trigger, in [min, max): the draws the
// engine generator gives for the seed, each between the bounds.
TEST_F(UnderbossFleeTest, EveryTriggerDrawsANewFlightDistance) {
  FleeDistance(10.0f, 15.0f);
  LinearPoints(3);
  Ring();
  MakeFlee();
  std::vector<float> drawn;
  for (int i = 0; i < 4; ++i) drawn.push_back(Kit().CallFunctionFor<float>(m_flee, "GetNewFleeDistSquared"));
  for (float d : drawn) {
    EXPECT_GE(std::sqrt(d), 10.0f);
    EXPECT_LT(std::sqrt(d), 15.0f);
  }
  EXPECT_NE(drawn[0], drawn[1]);
  // The same seed gives the same draws.
  m_kit->Seed(GameModuleKit::kDefaultSeed);
  const float first = Kit().CallFunctionFor<float>(m_flee, "GetNewFleeDistSquared");
  m_kit->Seed(GameModuleKit::kDefaultSeed);
  EXPECT_EQ(first, Kit().CallFunctionFor<float>(m_flee, "GetNewFleeDistSquared"));
}

TEST_F(UnderbossFleeTest, CircularPointsNeighbourTheBossesAndAvoidTheHeroes) {
  Ring();
  LinearPoints(1);
  MakeFlee();
  Focus(m_flee);
  SetById(m_flee, kCircularModeId, true);
  Set(m_def, "m_iCircularFleePoints", 5);
  Frames(1);
  EXPECT_TRUE(Kit().CallFunctionFor<bool>(m_flee, "IsNeighbours", 0, 3));
  EXPECT_TRUE(Kit().CallFunctionFor<bool>(m_flee, "IsNeighbours", 2, 1));
  EXPECT_FALSE(Kit().CallFunctionFor<bool>(m_flee, "IsNeighbours", 0, 2));
  EXPECT_FALSE(Kit().CallFunctionFor<bool>(m_flee, "IsNeighbours", 1, 1));
  // Towards a hero: a dot of 0.91 is rejected, 0.89 kept (the hero 10 m
  // away, off the boss's level so that only the direction counts).
  const auto heroAtDot = [](float dot) { return Vector(-10.0f * dot, 10.0f * std::sqrt(1.0f - dot * dot), 0.0f); };
  Hero(m_brannock, heroAtDot(0.91f));
  EXPECT_FALSE(Kit().CallFunctionFor<bool>(m_flee, "IsNewBaseOK", Vector(-6.0f, 0.0f, 0.0f)));
  Hero(m_brannock, heroAtDot(0.89f));
  EXPECT_TRUE(Kit().CallFunctionFor<bool>(m_flee, "IsNewBaseOK", Vector(-6.0f, 0.0f, 0.0f)));
  EXPECT_TRUE(Kit().CallFunctionFor<bool>(m_flee, "IsOnSameLevelAsUnderboss", EntityRef(m_korvane)));
  Hero(m_korvane, Vector(0.0f, 2.0f, 40.0f));
  EXPECT_FALSE(Kit().CallFunctionFor<bool>(m_flee, "IsOnSameLevelAsUnderboss", EntityRef(m_korvane)));
  // The hero nearest east on the level: north's neighbours are east (his)
  // and west (towards Brannock at 0.91): no valid point, the sequence is done.
  Hero(m_korvane, Vector(6.0f, 0.0f, -3.0f));
  Hero(m_brannock, heroAtDot(0.91f));
  Kit().CallFunctionValues(m_flee, "CircularFlee");
  EXPECT_TRUE(ById<bool>(m_flee, kFleeSequenceDoneId));
  EXPECT_EQ(0, Agent());
  // A hero 2 m above is left out of the nearest-point test: east is valid
  // again (west still faces Brannock).
  SetById(m_flee, kFleeSequenceDoneId, false);
  Hero(m_korvane, Vector(6.0f, 2.0f, -3.0f));
  Kit().CallFunctionValues(m_flee, "CircularFlee");
  EXPECT_FALSE(ById<bool>(m_flee, kFleeSequenceDoneId));
  ExpectNear(Vector(6.0f, 0.0f, 0.0f), Goal(), "east");
  EXPECT_EQ(1, Counter());
}

// Standing: the boss faces the nearest hero at most every 2 s and taunts
// every 20 s, taunts A to H in turn, each with the speech of group 9.
TEST_F(UnderbossFleeTest, TauntsComeEveryTwentySecondsCyclingTheEightTauntsWithTheirSpeech) {
  LinearPoints(2);
  Ring();
  MakeFlee();
  Hero(m_korvane, Vector(0.0f, 0.0f, 30.0f));
  Focus(m_flee);
  characterrootdoubles::Log().clear();
  // The first standing frame taunts (the wait starts full), then every 8th.
  for (int frame = 0; frame < 8 * 9 + 1; ++frame) m_kit->Step(2.5f);
  Lines want;
  for (int taunt = 0; taunt < 9; ++taunt) want.push_back("boss anim: command_force_anim_always(" + std::to_string(59 + taunt % 8) + ",-1,-1)");
  EXPECT_EQ(want, LogOf({"command_force_anim_always"}));
  const Lines speech = LogOf({"command_add_speak_event_based_on_enum"});
  ASSERT_EQ(9u, speech.size());
  EXPECT_EQ("speak: command_add_speak_event_based_on_enum(46,25,boss)", speech[0]);
  EXPECT_EQ(-1, ById<int32_t>(m_flee, kTauntIndexId)) << "never rises";
  // Facing: the heading to the hero, at the idle speed, again after 2 s.
  EXPECT_NEAR(0.0f, FaceHeadingOf(m_boss), 1e-4f);
  Hero(m_korvane, Vector(30.0f, 0.0f, 0.0f));
  m_kit->Step(0.1f);
  const float heading = FaceHeadingOf(m_boss);
  EXPECT_NEAR(0.0f, heading, 1e-4f) << "within 2 s of the last turn";
  m_kit->StepFrames(25, 0.1f);
  EXPECT_NEAR(3.14159265f / 2.0f, std::fabs(FaceHeadingOf(m_boss)), 1e-3f);
  // A maximum taunt index of -1 stops the taunts.
  Set(m_def, "m_iMaxTauntIndex", -1);
  characterrootdoubles::Log().clear();
  m_kit->StepFrames(20, 2.5f);
  EXPECT_EQ(Lines(), LogOf({"command_force_anim_always"}));
}

TEST_F(UnderbossFleeTest, TheSessionRestoredAtCheckpoint620StartsCircularAndOnlyACircularFlightEndsByAttack) {
  LinearPoints(2);
  Ring();
  MakeFlee();
  Entity* master = m_kit->Make("MasterSceneCtrl", "master");
  Entity* gameState = m_kit->Make("GameStateCtrl", "game state");
  Kit().SetPropertyValue(SceneCtrlLib::GetLibraryEntity(), "g_eMasterSceneCtrl", EntityRef(master));
  Kit().SetPropertyValue(GameStateLib::GetLibraryEntity(), "m_eGameStateCtrl", EntityRef(gameState));
  Set(master, "_tRestoreCheckpoint", true);
  for (int32_t checkpoint : {619, 620}) {
    Set(gameState, "_iLastSessionCheckpointId", checkpoint);
    Focus(m_flee);
    EXPECT_EQ(checkpoint == 620, ById<bool>(m_flee, kCircularModeId)) << checkpoint;
    // Attacked: the linear flight goes on, the circular one ends.
    Kit().SendValues(m_flee, "command_when_attacked(entity)", EntityRef(m_korvane));
    EXPECT_EQ(checkpoint != 620, Running(m_flee)) << checkpoint;
    LoseFocus(m_flee);
  }
  // Not restored: linear whatever the checkpoint.
  Set(master, "_tRestoreCheckpoint", false);
  Focus(m_flee);
  EXPECT_FALSE(ById<bool>(m_flee, kCircularModeId));
}

TEST_F(UnderbossFleeTest, AnUnreachableGoalSwitchesTheBrainForAFrameAndTheBossCreepsAtIdleSpeed) {
  LinearPoints(2);
  Ring();
  Entity* globals = m_kit->Make("GlobalAiParameters", "globals");
  Set(globals, "g_nWalkSpeed", 1.5f);
  Set(globals, "g_nIdleSpeed", 0.25f);
  Set(m_kit->Library(27), "g_eGlobalAiParameters", globals);
  MakeFlee();
  Focus(m_flee);
  Hero(m_korvane, Vector(0.0f, 0.0f, 8.0f));
  Frames(2);
  ASSERT_EQ(1, Agent());
  Frames(1);
  EXPECT_FLOAT_EQ(1.5f, MoveSpeedOf(m_boss)) << "walking to the point";
  characterrootdoubles::SetPerceptionFlag(m_perception, characterrootdoubles::kPerceptionIsWayfindTargetReachableId, false);
  characterrootdoubles::Log().clear();
  Frames(2);
  EXPECT_EQ((Lines{"boss brain: agentType=3", "boss brain: agentType=1"}), LogStartingWith("boss brain: agentType"));
  EXPECT_FLOAT_EQ(0.25f, MoveSpeedOf(m_boss));
  characterrootdoubles::SetPerceptionFlag(m_perception, characterrootdoubles::kPerceptionIsWayfindTargetReachableId, true);
  Arrive();
  EXPECT_EQ(0, Agent());
  EXPECT_FLOAT_EQ(0.25f, MoveSpeedOf(m_boss)) << "stopped at the idle speed";
  // Climbing a ladder: neither facing nor flight, however close the hero.
  Entity* logic = m_kit->Make("CharacterRootLogic", "boss logic");
  Entity* climb = m_kit->Make("AnimationStateVG", "climb");
  Set(climb, "m_iStateID", 39);
  Set(logic, "m_eCurAnimState", climb);
  Set(m_boss, "m_eLogic", logic);
  Set(m_boss, "_nPrefFaceHeading", 1.0f);
  Hero(m_korvane, Vector(0.0f, 0.0f, -26.0f));  // 4 m before the boss at B
  Frames(30);
  EXPECT_EQ(0, Agent());
  EXPECT_FLOAT_EQ(1.0f, FaceHeadingOf(m_boss));
  EXPECT_FALSE(ById<bool>(m_flee, kCircularModeId));
  // Off the ladder: the boss turns to the hero and, the linear points used
  // up, turns circular.
  Set(climb, "m_iStateID", 9);
  Frames(1);
  EXPECT_TRUE(ById<bool>(m_flee, kCircularModeId));
  EXPECT_NEAR(0.0f, FaceHeadingOf(m_boss), 1e-3f);
}

TEST_F(UnderbossFleeTest, TheDebugViewNamesTheBehaviourAndItsCounter) {
  LinearPoints(1);
  MakeFlee();
  Set(m_flee, "_iCirculerBaseCounter", 3);
  Entity* box = m_kit->MakeNode("TextBox", "debug box");
  ASSERT_TRUE(box);
  Kit().SendValues(m_flee, "command_fill_debug_view(entity,integer)", EntityRef(box), 2);
  EXPECT_EQ("  UnderbossFlee\n  circulerBaseCounter 3 \n", Kit().TextProperty(box, "text"));
}

}  // namespace underbossfleetest
