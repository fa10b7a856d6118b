// The behaviours that move a character to a place: FollowPivotBehavior
// (342), BehaviorFollowPivot (343) and UseBehavior (329) with its own
// FollowPivotBehavior child. The character is a written CharacterRoot with
// the written BehaviorHandler and AiDef, the written CharacterAIBrain (the
// kit's ScriptedBrain: its agent writes logged, its node's path set by the
// test, as no middleware plans one here), the written Perception (never started: its reachability
// set by the test), AIWorld and GroupManager; the kit's logic and animation
// state, use trigger and player control stand beside it. What the character was told
// is read from its preferred move heading, face heading and speed.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/common/stublibraries.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/scriptmessages.h"
#include "tests/support/aiperceptionkit.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/enemyaifixture.h"
#include "tests/support/writtenai.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace followpivottest {

using characterrootdoubles::Answers;
using characterrootdoubles::Log;
using Lines = std::vector<std::string>;
// Binary-exact frames, so that clocks and timers compare exactly.
const float kTick = 0.125f;
// Headings in these tests are radians with 0 along +z and positive towards +x, so a goal straight
// along +x is kPi / 2 and one along -x is -kPi / 2.
const float kPi = 3.14159265f;
// The shared speeds (GlobalAiParameters) the AiDef answers: full (also the
// run speed of a character outside the enemy faction), walk and idle.
const float kFullSpeed = 0.9f;
// The four speeds differ from one another and from zero, so a speed check tells which of them the
// behaviour picked.
const float kWalkSpeed = 0.3f;
const float kIdleSpeed = 0.15f;
// Each coordinate of the position a FollowPivotBehavior holds once its walk is over. The marker
// itself is set up when GlobalAiParameters is made in SetUp, so this value has to agree with it.
const float kFar = -10000.0f;

// The kit's scripted brain and its neighbours, above the module indices the
// game uses.
const int kFixtureTypes = 610;

// One hero at the origin with its handler, brain, logic and animation state, wired by hand. A test
// makes a behaviour, gives it a target, focuses it and steps frames. It then reads what reached
// the brain from the log and what reached the hero from its headings and speed.
class FollowPivotTest : public EnemyAIFixture {
protected:
  void SetUp() override {
    // The lambda adds the use trigger doubles to the kit as part of starting the world, before the
    // first entity of the fixture is made.
    ASSERT_TRUE(StartWorld([](GameModuleKit& kit) {
      characterrootdoubles::UseUseTriggerDoubles(kit);
      kit.UseProgramAnnotator();
    }));
    Entity* globals = m_kit->Make("GlobalAiParameters", "globals");  // also sets AILib's far-away marker
    Set(globals, "g_nFullSpeed", kFullSpeed);
    Set(globals, "g_nWalkSpeed", kWalkSpeed);
    Set(globals, "g_nIdleSpeed", kIdleSpeed);
    // The shared speeds are reached through this library property, so the entity made above has to
    // be stored here as well as filled.
    Set(m_kit->Library(27), "g_eGlobalAiParameters", globals);
    m_def = m_kit->Make("AiDef", "definition");
    m_handler = MakeHandler("handler");
    MakePerception(m_handler);
    m_hero = m_kit->Make("CharacterRoot", "hero", "PivotNode", m_kit->Scene());
    // ScriptedBrain is one of the fixture types, so they have to be registered before the next
    // line can make one.
    ASSERT_TRUE(aiperceptionkit::RegisterFixtureTypes(kFixtureTypes));
    m_brain = m_kit->Make("ScriptedBrain", "brain", "AIBrainNode");
    m_logic = m_kit->Make("CharacterRootLogic", "logic");
    m_state = m_kit->Make("AnimationStateVG", "animation state");
    // The lines below write properties on these entities, so a failed creation has to stop the
    // setup here.
    ASSERT_TRUE(globals && m_def && m_handler && m_perception && m_hero && m_brain && m_logic && m_state);
    // At the origin the distance to a pivot is simply the length of its position, which keeps the
    // numbers in the tests easy to follow.
    Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 0.0f));
    Set(m_hero, "m_nHealth", 100.0f);
    Set(m_hero, "m_eBehaviorHandler", m_handler);
    Set(m_hero, "m_eAIBrain", m_brain);
    Set(m_hero, "m_eLogic", m_logic);
    Set(m_logic, "m_eCurAnimState", m_state);
    // The link between hero and handler is set in both directions, as each holds its own reference
    // to the other.
    Set(m_handler, "m_eCharacterRoot", m_hero);
    Set(m_handler, "m_eAIDef", m_def);
  }
  Vector VectorOf(Entity* e, const char* name) { return Kit().Property<Vector>(e, name); }
  // A behaviour of the handler, told its character.
  Entity* Behaviour(const char* script) { return MakeBehaviour(script, script, m_handler, m_hero); }
  // The pivot goes into the scene with its world position set afterwards. Its orientation is left
  // alone, so it faces +z, which the alignment test relies on.
  Entity* Pivot(const char* name, const Vector& at) {
    Entity* pivot = m_kit->MakeNode("PivotNode", name, m_kit->Scene());
    Set(pivot, "worldPos", at);
    return pivot;
  }
  // Sends the message as a caller would, so the behaviour's own rules for a zero distance or a
  // null target apply. Those rules would be skipped if the properties were written directly.
  void SetTarget(Entity* behaviour, Entity* pivot, float distance, bool align) {
    Kit().SendValues(behaviour, "command_set_target(entity,number,truth)", EntityRef(pivot), distance, align);
  }
  void Frame() { m_kit->Step(kTick); }
  void Frames(int n) { m_kit->StepFrames(n, kTick); }
  // Running and InState ask two different things. Running is true while there is a walk to finish,
  // and InState while the state is active. A BehaviorFollowPivot whose target was cleared answers
  // false to the first and true to the second.
  bool Running(Entity* behaviour) { return Ask(behaviour, "command_is_running:truth"); }
  bool InState(Entity* behaviour) { return Ask(behaviour, "command_is_behavior_running:truth"); }
  int32_t Agent() { return Kit().Property<int32_t>(m_brain, "agentType"); }
  Lines Matching(const std::string& start) { return LogStartingWith(start); }
  // What the character was last told.
  float MoveHeading() { return MoveHeadingOf(m_hero); }
  float FaceHeading() { return FaceHeadingOf(m_hero); }
  float MoveSpeed() { return MoveSpeedOf(m_hero); }
  // Sets both things a walk reads from the brain. FollowPivotBehavior follows the velocity only
  // when there is also a path, so the two are given separately.
  void Path(bool has, const Vector& velocity) {
    Set(m_brain, "testHasPath", has);
    Set(m_brain, "aiVelocity", velocity);
  }

  Entity* m_def = nullptr;
  Entity* m_handler = nullptr;
  Entity* m_hero = nullptr;
  // The ScriptedBrain, whose property writes appear in the log as lines starting with "brain: ".
  Entity* m_brain = nullptr;
  Entity* m_logic = nullptr;
  // Its m_iStateID is what holds a walk back while a lift animation plays.
  Entity* m_state = nullptr;
};

// --- Registration.

const char* const kEntity = "Entity";

// Builds one expected table for each of the three scripts. Each starts from the members inherited
// from Behavior, marks those the script overrides, and appends the script's own members.
std::vector<RegistrationTable> FollowPivotTables() {
  struct Case {
    const char* name;
    int index;
    std::vector<ExpectedProperty> own;
    // Positions in the list from BehaviorInheritedMembers, so they depend on the order of that
    // list.
    std::vector<int> overridden;
    std::vector<ExpectedMember> members;
  };
  const int fpb = 342, bfp = 343, use = 329;
  // The handlers in this group are shared by several scripts and are written once here. Their
  // block and owner are filled in for each use.
  const ExpectedMember lost{"command_lost_focus", EXPECT_HANDLER, 3, {}, 0, 0x7b0a5557u};
  const ExpectedMember running{"command_is_behavior_running:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0x6d6d1d70u};
  const ExpectedMember isRunning{"command_is_running:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0xba48c08du};
  const ExpectedMember debugView{"command_fill_debug_view(entity,integer)", EXPECT_HANDLER, 3,
                                 {"eTextBox:Entity", "iIndentation:integer"}, 0, 0xc5b7befbu};
  const ExpectedMember setTarget{"command_set_target(entity,number,truth)", EXPECT_HANDLER, 3,
                                 {"ePosition:Entity", "nDistance:number", "tAlignToZAxis:truth"}, 0, 0xe919f266u};
  // Takes the member by value, so the shared row stays unchanged and can be used again.
  // FollowPivotBehavior, for instance, lists command_is_running under block 25 and again under
  // block 0.
  auto in = [](ExpectedMember m, int block, int owner) {
    m.block = block;
    m.ownerModule = owner;
    return m;
  };
  const std::vector<Case> cases = {
      {"FollowPivotBehavior", fpb,
       {{"_eFollowPivotTarget", kEntity, nullptr, nullptr, 0},
        {"_vFollowPosition", "vector", nullptr, nullptr, 0},
        {"_nFollowPivotDistance", "number", nullptr, nullptr, 0},
        {"_tAlignToZAxis", "truth", nullptr, nullptr, 0},
        {"_nWalkDist", "number", nullptr, nullptr, 0},
        {"_nUnusedNumber", "number", "5.000000", nullptr, 0},
        {"_iWorldCollisionGroup", "integer", nullptr, nullptr, 0},
        {"_tUnreachableWarned", "truth", nullptr, nullptr, 0},
        {"_vPathPointList", "list(vector)", nullptr, nullptr, 0},
        {"_nNextRepathTime", "number", "-1.000000", nullptr, 0},
        {"iLastMove", "integer", "-1", nullptr, 0}},
       {0, 1, 3, 15},
       {{"GetDeltaAngle", EXPECT_FUNCTION, 1, {"angle1:number", "angle2:number", "<return>:number"}, -1, 0, fpb},
        {"StateActive", EXPECT_STATE, 1,
         {"thaspath:truth", "tdone:truth", "nturntimer:number", "nflatdist:number", "nheading:number",
          "naispeed:number", "nheading:number", "nheading:number", "prefix:string", "i:integer"},
         -1, 0, fpb},
        in(isRunning, 25, fpb),
        {"command_get_follow_pivot:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 25, 0x002d4cb5u, fpb},
        in(running, 25, fpb), in(lost, 25, fpb), in(debugView, 25, fpb),
        {"StarMove", EXPECT_FUNCTION, 1, {"eTarget:Entity", "nmove:number"}, -1, 0, fpb},
        {"CorrectThePosition", EXPECT_FUNCTION, 1, {"ePoint:Entity", "collinfolist:list(PhysicsCastHitInfo)"}, -1, 0, fpb},
        in(isRunning, 0, fpb), in(setTarget, 0, fpb)}},
      {"BehaviorFollowPivot", bfp,
       {{"_eFollowPivotTarget", kEntity, nullptr, nullptr, 0},
        {"_nFollowPivotDistance", "number", nullptr, nullptr, 0},
        {"_tAlignToZAxis", "truth", nullptr, nullptr, 0},
        {"_nWalkDist", "number", nullptr, nullptr, 0},
        {"_tUnreachableWarned", "truth", nullptr, nullptr, 0},
        {"_tPivotRaised", "truth", nullptr, nullptr, 0}},
       {0, 1, 3, 15},
       {{"StateActive", EXPECT_STATE, 1,
         {"nwarningtimer:number", "vcharacterpos:vector", "vtargetpos:vector", "nflatdist:number", "naispeed:number",
          "nheading:number", "prefix:string"},
         -1, 0, bfp},
        in(isRunning, 24, bfp), in(running, 24, bfp), in(lost, 24, bfp), in(debugView, 24, bfp), in(isRunning, 0, bfp),
        in(setTarget, 0, bfp), {"Stop", EXPECT_FUNCTION, 1, {}, -1, 0, bfp}}},
      // The state's third local holds the deadline of its bounded waits.
      {"UseBehavior", use,
       {{"_eFollowPivotBehavior", kEntity, nullptr, nullptr, 3}, {"_eUseTrigger", kEntity, nullptr, nullptr, 3}},
       {0, 1, 2, 3, 7, 15},
       {{"command_set_use_trigger(entity)", EXPECT_HANDLER, 3, {"eUseTrigger:Entity"}, 0, 0x86f54591u, use},
        {"StateActive", EXPECT_STATE, 1, {"nreqdist:number", "ndisttousetrigger:number", "nwaituntil:number"}, -1, 0, use},
        in(lost, 25, use), in(running, 25, use)}},
  };
  std::vector<RegistrationTable> tables;
  for (const Case& c : cases) {
    std::vector<ExpectedMember> members = BehaviorInheritedMembers();
    // An overridden member keeps its place and signature from Behavior, and only its owner becomes
    // the script's own module.
    for (int i : c.overridden) members[i].ownerModule = c.index;
    // The first inherited member is overridden by all three scripts, and its parameter name is
    // replaced in the same way for each.
    members[0].params = {"prefix:string"};
    // Own members follow the inherited ones. The order matters for the line above, which addresses
    // the inherited members by position.
    members.insert(members.end(), c.members.begin(), c.members.end());
    tables.push_back({{c.name, c.index, "Node", "Behavior", false, true}, BehaviorProperties(c.own), members});
  }
  return tables;
}
// Hands the tables to the shared registration support under the same three module indices that the
// cases use. A script added to the cases needs its index here too.
const RegistrationTablesEntry kFollowPivotTablesEntry(&FollowPivotTables, {342, 343, 329});

// The check returns a list of lines, and an empty list means that the script matches its table.
// The script name is added to a failure, as all three run through the same line.
TEST_F(FollowPivotTest, TheThreeRegisterWithTheirTablesOverBehavior) {
  for (const RegistrationTable& t : FollowPivotTables())
    EXPECT_EQ(Lines(), CheckBehaviorType(t.type.name, t.type.moduleIndex, t.properties, t.members)) << t.type.name;
}

// --- FollowPivotBehavior.

TEST_F(FollowPivotTest, ATargetIsStoredWithItsPositionAndAZeroDistanceBecomesOne) {
  Entity* follow = Behaviour("FollowPivotBehavior");
  EXPECT_EQ(m_hero, Ref(follow, "m_eCharacterRoot")) << "command_init passes on to Behavior";
  EXPECT_EQ(1, Kit().Property<int32_t>(follow, "_iWorldCollisionGroup"));
  Entity* pivot = Pivot("pivot", Vector(3.0f, 0.0f, 4.0f));
  // Only zero is replaced when the target is set. The 0.4 is stored as given, and it is the walk
  // that later raises it to 0.6.
  const struct {
    float given;
    float stored;
  } rows[] = {{0.0f, 1.0f}, {0.4f, 0.4f}, {2.5f, 2.5f}};
  for (const auto& row : rows) {
    SetTarget(follow, pivot, row.given, true);
    EXPECT_FLOAT_EQ(row.stored, Number(follow, "_nFollowPivotDistance")) << row.given;
  }
  EXPECT_EQ(pivot, Ref(follow, "_eFollowPivotTarget"));
  EXPECT_TRUE(Kit().Property<bool>(follow, "_tAlignToZAxis"));
  // The position is copied along with the reference, so the behaviour holds the goal as a point of
  // its own.
  const Vector at = VectorOf(follow, "_vFollowPosition");
  EXPECT_FLOAT_EQ(3.0f, at.x);
  EXPECT_FLOAT_EQ(4.0f, at.z);
  EXPECT_FALSE(Running(follow)) << "outside the state the answer is false, target or not";
  // A null target clears the target and nothing else.
  SetTarget(follow, nullptr, 7.0f, false);
  // The 7.0 and the false sent with the null target are ignored, so the 2.5 and the true of the
  // last row are still there.
  EXPECT_EQ(nullptr, Ref(follow, "_eFollowPivotTarget"));
  EXPECT_FLOAT_EQ(2.5f, Number(follow, "_nFollowPivotDistance"));
  EXPECT_TRUE(Kit().Property<bool>(follow, "_tAlignToZAxis"));
}

// Two rules of the walk's start in one run. While the animation state is 24 the walk waits, yet
// already answers that it is running. After that the distance becomes max(0.4, 0.6) = 0.6 and the
// walk distance three times that, 1.8.
TEST_F(FollowPivotTest, ALiftHoldsTheWalkThenTheDistanceIsAtLeast06AndTheBrainGoesToThePivot) {
  Entity* follow = Behaviour("FollowPivotBehavior");
  Entity* pivot = Pivot("pivot", Vector(0.0f, 0.0f, 10.0f));
  SetTarget(follow, pivot, 0.4f, false);
  Set(m_state, "m_iStateID", 24);  // ANIMATION_STATE___LIFT_END
  Focus(follow);
  Frames(4);
  EXPECT_EQ(Lines(), Matching("brain: ")) << "nothing reaches the brain while the lift plays";
  // The minimum is applied when the walk begins and not when the focus comes, so the given 0.4 is
  // still stored here.
  EXPECT_FLOAT_EQ(0.4f, Number(follow, "_nFollowPivotDistance"));
  EXPECT_TRUE(Running(follow));
  Set(m_state, "m_iStateID", 3);
  // Enough frames for the held walk to go on, restart the brain and send it to the pivot.
  Frames(3);
  EXPECT_FLOAT_EQ(0.6f, Number(follow, "_nFollowPivotDistance"));
  EXPECT_FLOAT_EQ(1.8f, Number(follow, "_nWalkDist"));
  const Lines writes = Matching("brain: ");
  // Guards the range below, which would run past the end of a shorter list. Later frames may add
  // more writes, so only the first three are compared.
  ASSERT_LE(3u, writes.size());
  EXPECT_EQ((Lines{"brain: agentType=3", "brain: agentType=1", "brain: gotoPos=(0,0,10)"}),
            Lines(writes.begin(), writes.begin() + 3));
}

TEST_F(FollowPivotTest, WithinTheDistanceItArrivesInTheFirstLoopFrameAndLeavesTheFarMarker) {
  Entity* follow = Behaviour("FollowPivotBehavior");
  // The straight distance is about 3.04 and would not count as arrived. Only the flat 0.5 lies
  // within the 1.0 that the zero distance turns into.
  Entity* pivot = Pivot("pivot", Vector(0.5f, 3.0f, 0.0f));  // 0.5 away on the ground, far above
  SetTarget(follow, pivot, 0.0f, false);
  // Starts from a speed that no rule of the walk gives, so the idle speed found at the end must
  // have been written on arrival.
  Kit().SendValues(m_hero, "command_set_move_speed(number)", 1.0f);
  Focus(follow);
  Frame();  // start: the wander restart
  Frame();  // the walk begins
  EXPECT_TRUE(Running(follow));
  EXPECT_TRUE(InState(follow));
  Frame();  // the first loop frame
  EXPECT_FALSE(Running(follow));
  EXPECT_FALSE(InState(follow));
  EXPECT_EQ(nullptr, Ref(follow, "_eFollowPivotTarget"));
  EXPECT_FLOAT_EQ(0.0f, Number(follow, "_nFollowPivotDistance"));
  const Vector far = VectorOf(follow, "_vFollowPosition");
  // The marker is compared exactly and in all three coordinates, as it is assigned and not
  // calculated.
  EXPECT_EQ((std::vector<float>{kFar, kFar, kFar}), (std::vector<float>{far.x, far.y, far.z}));
  EXPECT_FLOAT_EQ(kIdleSpeed, MoveSpeed()) << "the definition's idle speed on arrival";
  // A bare focus without a new target ends at once.
  Focus(follow);
  Frame();
  EXPECT_FALSE(InState(follow));
  EXPECT_FALSE(Running(follow));
}

TEST_F(FollowPivotTest, AlongThePathItRunsThenWalksInsideThreeArrivalDistances) {
  Entity* follow = Behaviour("FollowPivotBehavior");
  Entity* pivot = Pivot("pivot", Vector(0.0f, 0.0f, 10.0f));
  SetTarget(follow, pivot, 1.0f, false);
  // Equal x and z give a heading of kPi / 4. The pivot lies at heading 0, so the result shows that
  // the walk follows the velocity and not the direction of the goal.
  Path(true, Vector(1.0f, 0.0f, 1.0f));
  Focus(follow);
  // The first two frames restart the brain and begin the walk, and the third is the first that
  // steers.
  Frames(3);
  EXPECT_NEAR(kPi / 4.0f, MoveHeading(), 1e-4f) << "along the brain's velocity";
  EXPECT_NEAR(kPi / 4.0f, FaceHeading(), 1e-4f);
  // The expected speed is asked from the handler, so the test states that the walk uses the
  // handler's answer and not which speed that is.
  ValueCell run[2] = {};
  Kit().Send(m_handler, "command_get_run_speed:number", run);
  EXPECT_FLOAT_EQ(CellTraits<float>::Read(run), MoveSpeed()) << "the handler's run speed beyond the walk distance";
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 7.5f));  // 2.5 away: inside 3.0
  Frame();
  EXPECT_FLOAT_EQ(kWalkSpeed, MoveSpeed());
  EXPECT_TRUE(Running(follow));
  // The path's points are kept for the debug view.
  ScriptFunctionLocal<ScriptList<Vector>> points;
  points.Get().PushBack(Vector(0.0f, 0.0f, 9.0f));
  // The walk copies the brain's path while it runs, so the list shows up in the behaviour one
  // frame later.
  Set(m_brain, "testPath", points.Get());
  Frame();
  EXPECT_EQ(1, Kit().Property<ScriptList<Vector>>(follow, "_vPathPointList").Size());
  // Arrival by the flat distance.
  Set(m_hero, "worldPos", Vector(0.0f, -2.0f, 9.25f));
  Frame();
  EXPECT_FALSE(Running(follow));
}

// With no path the walk turns towards the goal and waits, restarting the brain from time to time.
// In 96 frames the restarts fall in loop frames 1, 42 and 83. The next would be frame 124, so
// exactly three are seen.
TEST_F(FollowPivotTest, WithoutAPathItTurnsAtIdleSpeedAndRestartsTheBrainAtMostEveryFiveSeconds) {
  Entity* follow = Behaviour("FollowPivotBehavior");
  Entity* pivot = Pivot("pivot", Vector(-5.0f, 0.0f, 0.0f));
  SetTarget(follow, pivot, 1.0f, false);
  // This velocity points to +kPi / 2 and the goal lies at -kPi / 2, so the sign of the heading
  // tells which of the two was used.
  Path(false, Vector(1.0f, 0.0f, 0.0f));  // a velocity without a path counts for nothing
  Focus(follow);
  Frames(2);
  Log().clear();
  // 12 s of frames: restarts at the first loop frame, then 5 s apart.
  std::vector<float> restarts;
  for (int i = 0; i < 96; ++i) {
    // The log is not cleared inside the loop, so a restart in this frame shows as a count that has
    // grown.
    const size_t before = Matching("brain: agentType=3").size();
    Frame();
    if (Matching("brain: agentType=3").size() > before) restarts.push_back(WorldLibGameTime());
  }
  ASSERT_EQ(3u, restarts.size());
  // 5 s are exactly 40 frames, and the restart comes on the 41st, so the gap is 5.125 s.
  EXPECT_FLOAT_EQ(5.0f + kTick, restarts[1] - restarts[0]) << "due after 5 s, taken at the next loop frame";
  EXPECT_FLOAT_EQ(5.0f + kTick, restarts[2] - restarts[1]);
  EXPECT_NEAR(-kPi / 2.0f, FaceHeading(), 1e-4f) << "turned towards the goal";
  EXPECT_NEAR(-kPi / 2.0f, MoveHeading(), 1e-4f);
  EXPECT_FLOAT_EQ(kIdleSpeed, MoveSpeed());
  EXPECT_TRUE(Running(follow)) << "the walk does not end by itself";
  EXPECT_FALSE(Kit().Property<bool>(follow, "_tUnreachableWarned"));
}

// The pivot is within reach from the start, so the walk goes straight to the turn that the align
// flag asks for. The turn ends when the face heading is within 0.3 of the pivot's, or when its
// timer passes two seconds.
TEST_F(FollowPivotTest, TheTurnAlongThePivotEndsWithinPoint3OrAfterTwoSecondsOfScaledFrameTime) {
  Entity* follow = Behaviour("FollowPivotBehavior");
  Entity* pivot = Pivot("pivot", Vector(0.0f, 0.0f, 0.5f));  // facing +z: heading 0
  struct Row {
    const char* name;
    float faceHeading;
    float timeMultiplier;
    // For the turned rows this is the first count whose sum passes 2.0 s: 17 frames of 0.125 s
    // make 2.125 s, and 33 of 0.0625 s make 2.0625 s.
    int framesRunning;  // frames after the start that still turn
  };
  // Binary-exact frames: 16 frames of 0.125 s make 2.0 s, not above 2.0; the
  // 17th check ends the turn. At half speed each frame counts 0.0625 s.
  const Row rows[] = {{"aligned within 0.3", 0.25f, 1.0f, 0},
                      {"turned away", 2.0f, 1.0f, 17},
                      {"turned away at half speed", 2.0f, 0.5f, 33}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_kit->SetTimeMultiplier(row.timeMultiplier);
    // Each row needs its own starting heading, because the row before left the hero told to face
    // the pivot.
    Set(m_hero, "m_nFaceHeading", row.faceHeading);
    // The target has to be given again for each row, as the arrival of the previous row cleared
    // it.
    SetTarget(follow, pivot, 1.0f, true);
    Focus(follow);
    Frames(2);
    for (int i = 0; i < row.framesRunning; ++i) {
      Frame();
      ASSERT_TRUE(Running(follow)) << "frame " << i;
      // The hero is told the pivot's heading in each of these frames, while the turn itself is not
      // carried out here. That is why only the timer can end the two turned rows.
      EXPECT_FLOAT_EQ(0.0f, FaceHeading());
      EXPECT_FLOAT_EQ(0.0f, MoveSpeed()) << "turning on the spot";
    }
    // One more frame than the row allows, in which the turn ends and the state with it.
    Frame();
    EXPECT_FALSE(Running(follow));
    EXPECT_FALSE(InState(follow));
  }
}

// Losing the focus differs from arriving. The reference to the target is kept, while the stored
// position and the distance are reset just as on arrival.
TEST_F(FollowPivotTest, LosingTheFocusKeepsTheTargetButTheGoalIsTheFarMarker) {
  Entity* follow = Behaviour("FollowPivotBehavior");
  Entity* pivot = Pivot("pivot", Vector(0.0f, 0.0f, 10.0f));
  SetTarget(follow, pivot, 2.0f, false);
  Focus(follow);
  Frames(3);
  ValueCell cells[2] = {};
  // Asked while the state is active, where the handler answers with the current target.
  Kit().Send(follow, "command_get_follow_pivot:entity", cells);
  EXPECT_EQ(pivot, CellTraits<EntityRef>::Read(cells).Get());
  LoseFocus(follow);
  // The state ends when its task next runs, so the reset values can be seen only after this frame.
  Frame();
  EXPECT_FALSE(InState(follow));
  EXPECT_FALSE(Running(follow)) << "false outside the state although the target is set";
  EXPECT_EQ(pivot, Ref(follow, "_eFollowPivotTarget"));
  EXPECT_FLOAT_EQ(kFar, VectorOf(follow, "_vFollowPosition").z);
  EXPECT_FLOAT_EQ(0.0f, Number(follow, "_nFollowPivotDistance"));
}

// An owner that takes the focus and sets a new target at once (as the enemy
// and the player-control behaviour do when a new pivot comes) keeps the new
// goal: the state's end does not overwrite it when the task runs later.
TEST_F(FollowPivotTest, ANewTargetRightAfterLosingTheFocusIsTheGoalOfTheNextWalk) {
  Entity* follow = Behaviour("FollowPivotBehavior");
  Entity* pivot = Pivot("pivot", Vector(0.0f, 0.0f, 10.0f));
  Entity* other = Pivot("other", Vector(0.0f, 0.0f, -8.0f));
  SetTarget(follow, pivot, 1.0f, false);
  Focus(follow);
  Frames(3);
  LoseFocus(follow);
  // Set before the ended state has run its last step. If that step still reset the goal, the
  // checks below would find -10000 and 0 in place of -8 and 1.5.
  SetTarget(follow, other, 1.5f, false);
  Frame();
  EXPECT_FALSE(InState(follow));
  EXPECT_FLOAT_EQ(-8.0f, VectorOf(follow, "_vFollowPosition").z);
  EXPECT_FLOAT_EQ(1.5f, Number(follow, "_nFollowPivotDistance"));
  // After this, a gotoPos line can only come from the second walk.
  Log().clear();
  Focus(follow);
  Frames(3);
  EXPECT_TRUE(Running(follow));
  const Lines gotos = Matching("brain: gotoPos=");
  ASSERT_FALSE(gotos.empty());
  // The last goal is the one that counts, as the walk may write its goal more than once.
  EXPECT_EQ("brain: gotoPos=(0,0,-8)", gotos.back());
}

TEST_F(FollowPivotTest, TheDebugViewsShowTheWalkAndTheTermination) {
  Entity* follow = Behaviour("FollowPivotBehavior");
  Entity* box = m_kit->MakeNode("TextBox", "debug view");
  ASSERT_TRUE(follow && box);
  // The text is reset to "old\n" before each view, so an exact match also proves that the view
  // appends and keeps what was there.
  auto view = [&](int32_t indentation) {
    Kit().SetPropertyValue(box, "text", "old\n");
    Kit().SendValues(follow, "command_fill_debug_view(entity,integer)", EntityRef(box), indentation);
    return Kit().TextProperty(box, "text");
  };
  // The indentation is a number of spaces, here two before the name. The lines of a running walk
  // are indented by two more.
  EXPECT_EQ("old\n  FollowPivotBehavior: Terminated\n", view(2));
  Entity* pivot = Pivot("pivot", Vector(0.0f, 0.0f, 4.0f));
  SetTarget(follow, pivot, 0.0f, false);
  Set(m_brain, "testHasPath", true);
  ScriptFunctionLocal<ScriptList<Vector>> points;
  points.Get().PushBack(Vector(0.0f, 0.0f, 2.0f));
  points.Get().PushBack(Vector(1.0f, 0.0f, 3.0f));
  // The path has to be in the brain before the frames run, since the walk takes its copy from
  // there.
  Set(m_brain, "testPath", points.Get());
  Focus(follow);
  Frames(3);
  const std::string text = view(2);
  // Position 0 makes this a check of how the text begins. It stops before the value of the
  // distance left, which is not compared.
  EXPECT_EQ(0u, text.find("old\n  FollowPivotBehavior: \n    Distance To Target (): 4.000000\n    Goto Distance Left: "))
      << text;
  // The zero distance given above shows up as 1.0, the value that was stored. The wording, "Taget"
  // included, has to match the script's output letter by letter.
  EXPECT_NE(std::string::npos, text.find("\n    Taget Distance: 1.000000\n    Pivot Reachable: true\n")) << text;
  const std::vector<GameModuleKit::DrawnArrow> arrows = m_kit->DrawnArrows();
  ASSERT_FALSE(arrows.empty());
  const GameModuleKit::DrawnArrow& first = arrows.front();
  EXPECT_EQ("AI", first.channel);
  EXPECT_NEAR(1.5f, first.tail.y, 1e-4f);
  EXPECT_NEAR(3.0f, arrows.back().tip.z, 1e-4f) << "the last arrow ends at the last path point";
  EXPECT_NEAR(0.8f, first.colour.y, 1e-4f);
  EXPECT_NEAR(0.05f, first.diameter, 1e-4f);
}

// --- BehaviorFollowPivot.

TEST_F(FollowPivotTest, BehaviorFollowPivotStopsAtTheFlatDistanceAPivotAboveCountsAsReached) {
  Entity* follow = Behaviour("BehaviorFollowPivot");
  // Holds the m_tforceupdate flag that the walk sets while the hero moves, so the hero needs one
  // for this test.
  Entity* control = m_kit->Make("AnimationCtrl", "control");
  ASSERT_TRUE(control);
  Set(m_hero, "m_eAnimationCtrl", control);
  Entity* pivot = Pivot("pivot", Vector(0.0f, 0.0f, 10.0f));
  SetTarget(follow, pivot, 0.0f, false);
  EXPECT_FLOAT_EQ(1.0f, Number(follow, "_nFollowPivotDistance"));
  EXPECT_FALSE(Running(follow));
  Set(m_brain, "aiVelocity", Vector(0.0f, 0.0f, 1.0f));
  Focus(follow);
  Frame();
  // Three times the stop distance of 1.0, fixed when the walk starts.
  EXPECT_FLOAT_EQ(3.0f, Number(follow, "_nWalkDist"));
  EXPECT_EQ((Lines{"brain: agentType=1", "brain: gotoPos=(0,0,10)"}), Matching("brain: "));
  Frame();
  EXPECT_TRUE(Running(follow));
  EXPECT_FLOAT_EQ(kFullSpeed, MoveSpeed()) << "the definition's full speed beyond three stop distances";
  EXPECT_FLOAT_EQ(0.0f, MoveHeading());
  EXPECT_TRUE(Kit().Property<bool>(control, "m_tforceupdate")) << "moving faster than 0.1";
  // Cleared by hand, so that the next check sees a new write and not the one from the frame
  // before.
  Set(control, "m_tforceupdate", false);
  // 2.0 away, inside the walk distance of 3.0 but still outside the stop distance of 1.0.
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 8.0f));
  Frame();
  EXPECT_FLOAT_EQ(kWalkSpeed, MoveSpeed());
  EXPECT_TRUE(Kit().Property<bool>(control, "m_tforceupdate"));
  // Straight below the pivot: reached; Stop idles the brain and the character.
  Set(m_hero, "worldPos", Vector(0.0f, -5.0f, 10.0f));
  Log().clear();
  Frame();
  EXPECT_FALSE(Running(follow));
  EXPECT_FALSE(InState(follow));
  EXPECT_EQ(nullptr, Ref(follow, "_eFollowPivotTarget"));
  EXPECT_FLOAT_EQ(0.0f, Number(follow, "_nFollowPivotDistance"));
  // The goal is written once more in the arriving frame, before the distance is judged. Then the
  // brain gets agent type 0 and loses its follow target.
  EXPECT_EQ((Lines{"brain: gotoPos=(0,0,10)", "brain: agentType=0", "brain: followTarget=null"}), Matching("brain: "));
  EXPECT_FLOAT_EQ(kIdleSpeed, MoveSpeed());
}

// When the pivot cannot be reached, the goal is lifted by 0.1 once. If that does not help, the
// hero stands and faces the pivot, and after two seconds the warning flag is set. The walk itself
// goes on.
TEST_F(FollowPivotTest, AnUnreachablePivotIsRaisedOnceThenTheCharacterStandsFacingItAndIsWarnedAfterTwoSeconds) {
  Entity* follow = Behaviour("BehaviorFollowPivot");
  Entity* pivot = Pivot("pivot", Vector(4.0f, 0.0f, 0.0f));
  // Set before the focus, so the very first loop frame already finds the pivot unreachable.
  characterrootdoubles::SetPerceptionFlag(m_perception, characterrootdoubles::kPerceptionIsWayfindTargetReachableId, false);
  SetTarget(follow, pivot, 1.0f, false);
  Focus(follow);
  Frame();
  Log().clear();
  Frame();
  // Both goals are written in the same frame: first the pivot as it stands, then the raised one
  // after the failed check.
  EXPECT_EQ((Lines{"brain: gotoPos=(4,0,0)", "brain: gotoPos=(4,0.1,0)"}), Matching("brain: "));
  EXPECT_TRUE(Kit().Property<bool>(follow, "_tPivotRaised"));
  // From then on the raised goal, standing and facing the pivot, every frame.
  const float start = WorldLibGameTime() - 2.0f * kTick;
  for (int i = 0; i < 20; ++i) {
    Log().clear();
    Frame();
    EXPECT_EQ((Lines{"brain: gotoPos=(4,0.1,0)"}), Matching("brain: ")) << "raised once only";
    EXPECT_FLOAT_EQ(0.0f, MoveHeading());
    EXPECT_NEAR(kPi / 2.0f, FaceHeading(), 1e-4f);
    EXPECT_FLOAT_EQ(0.0f, MoveSpeed());
    // The turn i = 13 is exactly 2.0 s after the start and not yet warned, while i = 14 at 2.125 s
    // is. The 20 frames therefore cover both sides of the limit.
    EXPECT_EQ(WorldLibGameTime() - start > 2.0f, Kit().Property<bool>(follow, "_tUnreachableWarned"))
        << "at " << WorldLibGameTime() - start;
  }
  EXPECT_TRUE(Running(follow)) << "it never gives up";
}

// The walk reads its target anew each frame, but what it worked out at its start stays: the walk
// distance, and the raise once it has been made.
TEST_F(FollowPivotTest, ANewTargetDuringTheWalkAppliesNextFrameWithoutARestart) {
  Entity* follow = Behaviour("BehaviorFollowPivot");
  Entity* pivot = Pivot("pivot", Vector(0.0f, 0.0f, 10.0f));
  Entity* other = Pivot("other", Vector(0.0f, 0.0f, -20.0f));
  SetTarget(follow, pivot, 2.0f, false);
  // Unreachable for the first frames only, to get the raise done before the target changes.
  characterrootdoubles::SetPerceptionFlag(m_perception, characterrootdoubles::kPerceptionIsWayfindTargetReachableId, false);
  Focus(follow);
  Frames(3);
  ASSERT_TRUE(Kit().Property<bool>(follow, "_tPivotRaised"));
  characterrootdoubles::SetPerceptionFlag(m_perception, characterrootdoubles::kPerceptionIsWayfindTargetReachableId, true);
  SetTarget(follow, other, 0.5f, false);
  Log().clear();
  Frame();
  EXPECT_EQ((Lines{"brain: gotoPos=(0,0.1,-20)"}), Matching("brain: ")) << "the new pivot, still raised";
  // Three times the first distance of 2.0. The new distance of 0.5 would give 1.5 if it were
  // worked out again.
  EXPECT_FLOAT_EQ(6.0f, Number(follow, "_nWalkDist")) << "the walk distance of the start";
  EXPECT_FLOAT_EQ(kFullSpeed, MoveSpeed());
  EXPECT_TRUE(Running(follow));
  // A cleared target waits in the state.
  SetTarget(follow, nullptr, 1.0f, false);
  Frames(2);
  EXPECT_TRUE(InState(follow));
  EXPECT_FALSE(Running(follow));
}

TEST_F(FollowPivotTest, BehaviorFollowPivotDebugViewsShowDistancesReachabilityAndTheRaise) {
  Entity* follow = Behaviour("BehaviorFollowPivot");
  Entity* box = m_kit->MakeNode("TextBox", "debug view");
  auto view = [&](int32_t indentation) {
    Kit().SetPropertyValue(box, "text", "");
    Kit().SendValues(follow, "command_fill_debug_view(entity,integer)", EntityRef(box), indentation);
    return Kit().TextProperty(box, "text");
  };
  // Without a target only the heading line is written, with the one space of the indentation in
  // front.
  EXPECT_EQ(" BehaviorFollowPivot: \n", view(1));
  // A 3-4-5 triangle: the view shows the straight distance of 5.0, while the walk itself judges
  // the flat 4.0. That is beyond 1.5, so the walk is still going when the second view is taken.
  Entity* pivot = Pivot("pivot", Vector(0.0f, 3.0f, 4.0f));
  SetTarget(follow, pivot, 1.5f, false);
  EXPECT_EQ(" BehaviorFollowPivot: \n   Distance: 5.000000\n", view(1));
  characterrootdoubles::SetPerceptionFlag(m_perception, characterrootdoubles::kPerceptionIsWayfindTargetReachableId, false);
  Focus(follow);
  Frames(2);
  // "Distance Left" shows the 1.5 that was given with the target. The distance to the target is
  // still 5.0, so the raise by 0.1 is not part of it.
  EXPECT_EQ(" BehaviorFollowPivot: \n"
            "   Distance To Target: 5.000000\n"
            "   Distance Left: 1.500000\n"
            "   Pivot reachable: false\n"
            "   Hack: Moveing pivot a bit up tried\n",
            view(1));
}

// --- UseBehavior.

class UseBehaviorTest : public FollowPivotTest {
protected:
  void SetUp() override {
    FollowPivotTest::SetUp();
    m_lever = m_kit->Make("TriggerUse", "lever", "PivotNode", m_kit->Scene());
    m_player = m_kit->Make("PlayerCtrl", "playerCtrl");
    ASSERT_TRUE(m_lever && m_player);
    Set(m_lever, "worldPos", Vector(0.3f, 0.0f, 4.0f));
    Set(m_hero, "m_ePlayerCtrl", m_player);
    m_use = Behaviour("UseBehavior");
    // The child is made by the UseBehavior itself while it is set up, so it can only be fetched
    // after the line above.
    m_follow = Ref(m_use, "_eFollowPivotBehavior");
    ASSERT_TRUE(m_use && m_follow);
    Path(true, Vector(0.0f, 0.0f, 1.0f));
    // Both logs are emptied, so that the tests see only what happens after the setup.
    Log().clear();
    Kit().ClearLog();
  }
  // The key is made of the entity's name and the message, so it depends on the lever being named
  // "lever".
  void Used(bool used) { Answers<bool>()["lever.command_is_used"] = used; }
  // What the use behaviour sent, in order, as "<receiver>: <message>"; an
  // ask repeated frame after frame is listed once.
  Lines Sent() {
    const char* const signatures[] = {
        "command_set_target(entity,number,truth)", "command_got_focus", "command_lost_focus",
        "command_is_running:truth", "command_lock_player(entity)", "command_unlock_player(entity)",
        "command_is_used:truth", "command_trigger_use_condition(entity,truth)"};
    Lines lines;
    for (const RecordedMessage& m : Kit().GetLog()) {
      if (m.sender != m_use) continue;
      for (const char* signature : signatures) {
        if (m.messageId != ScriptMessageId(signature)) continue;
        std::string name(signature);
        // Cuts the signature at its first bracket or colon, so "command_is_running:truth" becomes
        // "command_is_running".
        name = name.substr(0, name.find_first_of("(:"));
        const std::string receiver = m.receiver == m_follow ? "follow" : m.receiver->GetName();
        const std::string line = receiver + ": " + name;
        if (lines.empty() || lines.back() != line) lines.push_back(line);
      }
    }
    return lines;
  }
  Lines Player() { return Matching("playerCtrl: "); }

  Entity* m_lever = nullptr;
  Entity* m_player = nullptr;
  Entity* m_use = nullptr;
  Entity* m_follow = nullptr;
};

TEST_F(UseBehaviorTest, InitMakesItsFollowPivotChildAndClearDeletesIt) {
  // The child is a node under the use behaviour, not only a reference held in its property.
  EXPECT_EQ(m_use, static_cast<Entity*>(CastToNodeClass(m_follow)->GetParent()));
  EXPECT_STREQ("FollowPivotBehavior", m_follow->GetType()->GetScript()->GetName().CStr());
  EXPECT_EQ(m_hero, Ref(m_follow, "m_eCharacterRoot")) << "the child was told the character";
  EXPECT_EQ(m_hero, Ref(m_use, "m_eCharacterRoot"));
  EXPECT_FALSE(InState(m_use));
  Kit().Send(m_use, "command_clear");
  EXPECT_EQ(nullptr, Ref(m_use, "m_eCharacterRoot"));
  EXPECT_EQ(nullptr, Ref(m_use, "_eFollowPivotBehavior")) << "the child is deleted";
}

// Follows a complete use: lock the player and start the walk, wait for the child to finish, pause
// for 0.2 s, trigger the use condition, wait for the lever to report the use, then clean up.
TEST_F(UseBehaviorTest, ItLocksWalksWaitsUsesAndUnlocksInThatOrder) {
  Used(false);
  Kit().SendValues(m_use, "command_set_use_trigger(entity)", EntityRef(m_lever));
  Focus(m_use);
  // One frame is enough for the target, the child's focus and the lock.
  Frame();
  EXPECT_TRUE(InState(m_use));
  EXPECT_EQ(m_lever, Ref(m_follow, "_eFollowPivotTarget"));
  EXPECT_FLOAT_EQ(0.6f, Number(m_follow, "_nFollowPivotDistance"));
  EXPECT_FALSE(Kit().Property<bool>(m_follow, "_tAlignToZAxis"));
  EXPECT_EQ((Lines{"playerCtrl: command_lock_player(UseBehavior)"}), Player());
  // Walking until the hero is within 0.6 of the lever.
  Frames(4);
  EXPECT_TRUE(Running(m_follow));
  EXPECT_EQ(Lines(), Matching("lever: command_trigger_use_condition"));
  // About 0.39 from the lever on the ground, which is inside the child's distance of 0.6.
  Set(m_hero, "worldPos", Vector(0.0f, 0.0f, 3.75f));
  // A negative time means that the event has not been seen yet. The loop steps one frame at a
  // time, so each time is exact to one frame.
  float childDone = -1.0f, conditioned = -1.0f;
  for (int i = 0; i < 8 && conditioned < 0.0f; ++i) {
    Frame();
    if (childDone < 0.0f && !Running(m_follow)) childDone = WorldLibGameTime();
    if (!Matching("lever: command_trigger_use_condition").empty()) conditioned = WorldLibGameTime();
  }
  ASSERT_GE(childDone, 0.0f);
  ASSERT_GE(conditioned, 0.0f);
  EXPECT_GE(conditioned - childDone, 0.2f) << "0.2 s after the child's end";
  // Time moves in steps of 0.125 s, so the pause shows up as 0.25 s or 0.375 s. Both fit between
  // the two limits.
  EXPECT_LE(conditioned - childDone, 0.2f + 2.0f * kTick);
  EXPECT_EQ((Lines{"lever: command_trigger_use_condition(hero,true)"}), Matching("lever: command_trigger_use_condition"));
  // Waiting for the trigger to report the use.
  Frames(3);
  // The lever still answers that it is not used, so the behaviour stays in its state and the
  // player stays locked.
  EXPECT_TRUE(InState(m_use));
  Used(true);
  Frame();
  EXPECT_FALSE(InState(m_use));
  EXPECT_EQ(nullptr, Ref(m_use, "_eUseTrigger"));
  // Losing the focus alone would keep the child's target, so this shows that the use behaviour
  // cleared it with a message of its own.
  EXPECT_EQ(nullptr, Ref(m_follow, "_eFollowPivotTarget"));
  EXPECT_EQ((Lines{"playerCtrl: command_lock_player(UseBehavior)", "playerCtrl: command_unlock_player(UseBehavior)"}),
            Player());
  // The lever is asked before the condition as well, since a lever that is already used needs no
  // condition. At the end the child is stopped before the player is unlocked.
  EXPECT_EQ((Lines{"follow: command_set_target", "follow: command_got_focus", "playerCtrl: command_lock_player",
                   "follow: command_is_running", "lever: command_is_used", "lever: command_trigger_use_condition",
                   "lever: command_is_used", "follow: command_set_target", "follow: command_lost_focus",
                   "playerCtrl: command_unlock_player"}),
            Sent());
}

// Runs each way of leaving the state and checks the same ending for all of them: the state is
// left, the child stopped, the trigger cleared and the player unlocked once.
TEST_F(UseBehaviorTest, EveryWayOutStopsTheChildAndUnlocks) {
  struct Row {
    const char* name;
    bool trigger;
    bool reachable;    // the hero stands at the lever
    bool usedAtOnce;   // the trigger already reports a use
    // An upper limit for the loop below, a little longer than the wait the row is about: 10.5 s
    // for the walk that is given up after 10 s.
    float seconds;     // game time to run
    bool loseFocus;    // the owner takes the focus during the walk
    Lines lever;       // what the lever was told
  };
  const Row rows[] = {
      {"no trigger", false, true, false, 0.25f, false, {}},
      {"lost focus while walking", true, false, false, 1.0f, true, {}},
      {"no path: the walk is given up after 10 s", true, false, false, 10.5f, false, {}},
      {"no use: given up 2 s after the condition", true, true, false, 3.0f, false,
       {"lever: command_is_used()", "lever: command_trigger_use_condition(hero,true)"}},
      {"used already: no condition", true, true, true, 1.0f, false, {"lever: command_is_used()"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both logs are emptied for each row, because the counts of lock and unlock below are meant
    // for one run.
    Log().clear();
    Kit().ClearLog();
    Used(row.usedAtOnce);
    Path(row.reachable, Vector(0.0f, 0.0f, row.reachable ? 1.0f : 0.0f));
    // Either 0.1 from the lever, so the walk ends at once, or at the origin, about 4 away.
    Set(m_hero, "worldPos", row.reachable ? Vector(0.3f, 0.0f, 3.9f) : Vector(0.0f, 0.0f, 0.0f));
    Kit().SendValues(m_use, "command_set_use_trigger(entity)", EntityRef(row.trigger ? m_lever : nullptr));
    Focus(m_use);
    Frame();
    if (row.loseFocus) {
      // Lets the walk get under way, so that the focus is lost while the child is really running.
      Frames(3);
      ASSERT_TRUE(Running(m_follow));
      LoseFocus(m_use);
    }
    const float start = WorldLibGameTime();
    while (WorldLibGameTime() - start < row.seconds && InState(m_use)) Frame();
    EXPECT_FALSE(InState(m_use)) << "after " << WorldLibGameTime() - start << " s";
    EXPECT_FALSE(Running(m_follow));
    EXPECT_FALSE(InState(m_follow));
    EXPECT_EQ(nullptr, Ref(m_use, "_eUseTrigger"));
    // Without a trigger the player is never locked, yet the unlock is still sent. The two counts
    // may therefore differ, and a receiver has to accept an unlock without a lock.
    EXPECT_EQ(row.trigger ? 1 : 0, Kit().CountReceived(m_player, "command_lock_player(entity)"));
    EXPECT_EQ(1, Kit().CountReceived(m_player, "command_unlock_player(entity)"));
    // Neighbouring repeats are merged, as the lever is asked again frame after frame. The asks
    // that follow the use condition would still add a line, so the list is cut to the expected
    // length. An expected empty list is not cut.
    Lines lever;
    for (const std::string& line : Matching("lever: "))
      if (lever.empty() || lever.back() != line) lever.push_back(line);
    if (!row.lever.empty() && lever.size() > row.lever.size()) lever.resize(row.lever.size());
    EXPECT_EQ(row.lever, lever);
  }
}

TEST_F(UseBehaviorTest, TheBoundedWaitsEndAtTenAndTwoSecondsOfGameTime) {
  // No path: the walk is given up after 10 s of game time, at half speed too.
  m_kit->SetTimeMultiplier(0.5f);
  Path(false, Vector(0.0f, 0.0f, 0.0f));
  Kit().SendValues(m_use, "command_set_use_trigger(entity)", EntityRef(m_lever));
  Focus(m_use);
  Frame();
  // Taken one frame after the focus, which is why the result is compared with a tolerance of two
  // frames.
  const float start = WorldLibGameTime();
  while (InState(m_use) && WorldLibGameTime() - start < 20.0f) Frame();
  EXPECT_NEAR(10.0f, WorldLibGameTime() - start, 2.0f * kTick);
  EXPECT_EQ(Lines(), Matching("lever: ")) << "the trigger is not tried";
  EXPECT_EQ(1, Kit().CountReceived(m_player, "command_unlock_player(entity)"));
  // The use condition without effect: given up 2 s after it.
  Log().clear();
  Used(false);
  Path(true, Vector(0.0f, 0.0f, 1.0f));
  // The hero stands exactly at the lever, so the walk ends at once and only the wait for the use
  // is left to measure.
  Set(m_hero, "worldPos", Vector(0.3f, 0.0f, 4.0f));
  // The trigger has to be given again, as the end of the first run cleared it.
  Kit().SendValues(m_use, "command_set_use_trigger(entity)", EntityRef(m_lever));
  Focus(m_use);
  Frame();
  float conditioned = -1.0f;
  // The frame limit only keeps the test from hanging. The state is expected to end well before it.
  for (int i = 0; i < 200 && InState(m_use); ++i) {
    Frame();
    if (conditioned < 0.0f && !Matching("lever: command_trigger_use_condition").empty()) conditioned = WorldLibGameTime();
  }
  ASSERT_GE(conditioned, 0.0f);
  EXPECT_FALSE(InState(m_use));
  EXPECT_NEAR(2.0f, WorldLibGameTime() - conditioned, 2.0f * kTick);
  // One unlock for each of the two runs. Only the doubles' log was cleared between them, so the
  // kit's message log still holds the first.
  EXPECT_EQ(2, Kit().CountReceived(m_player, "command_unlock_player(entity)"));
}

TEST_F(UseBehaviorTest, TheDebugViewShowsTheScriptNameTheChildsFlagAndTheChildsViewFourDeeper) {
  Entity* box = m_kit->MakeNode("TextBox", "debug view");
  Kit().SetPropertyValue(box, "text", "old\n");
  Kit().SendValues(m_use, "command_fill_debug_view(entity,integer)", EntityRef(box), 1);
  // The child's line is indented by five spaces, the given one plus four. The behaviour's name and
  // the child's flag share one line, with no break between them.
  EXPECT_EQ("old\n UseBehavior   FollowPivot is running: false\n     FollowPivotBehavior: Terminated\n",
            Kit().TextProperty(box, "text"));
}

}  // namespace followpivottest
