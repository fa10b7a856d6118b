// The test beds against their tables and at work: the speeder follower
// (300) on the engine's MockupBox over a velocity source of the test, the
// AI follow test wayfindtest01 (250) over the engine's physics and AI brain,
// and the test scenes' SimpleWorld (246), State1 (247) and State2 (248).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"
#include "tests/support/registrationcheck.h"

namespace {

// The tables come from a lambda that returns them, next to a list of the module numbers they
// describe. Both follow the same order, 300, 250, 246, 247, 248, and each number also appears in
// its table's header, so a new module needs an entry in both places.
const RegistrationTablesEntry kTestBedTables(
    [] {
      // Fills the columns of a property row that has no default or no control text. Rows that do
      // have a default give it as text, such as "true".
      const char* const none = nullptr;
      return std::vector<RegistrationTable>{
          {{"AnimationTestbedSpeederFollower", 300, "MockupBox", nullptr, false, true},
           {{"_eAnimationCtrl", "Entity", none, "control=entityref|caption=AnimationCtrl", 3, 0x1bfc780fu},
            {"_eCharacter", "Entity", none, "control=entityref|caption=Character", 3, 0x75b50d86u},
            {"_tMoveCharacter", "truth", "false", "control=truth|caption=Move character?", 3, 0x3dcb8f0eu},
            {"_tTeleport", "truth", "true", "control=truth|caption=Teleport", 3, 0x8d7fba30u},
            {"_vStartPos", "vector", none, none, 3, 0xc536298au},
            {"_qStartOrient", "quaternion", none, none, 3, 0x645edb2au},
            {"_vCharacterStartPos", "vector", none, none, 3, 0xfc86e9b8u},
            {"_qCharacterStartOrient", "quaternion", none, none, 3, 0x619a0201u}},
           {{"_root", EXPECT_ROOT, 3, {}},
            {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
            {"StateMain", EXPECT_STATE, 1,
             {"vlinearoffset:vector", "nangularoffset:number", "nangularvelocity:number", "vlinearvelocity:vector",
              "vmodulooffset:vector"}}}},
          {{"wayfindtest01", 250, "CollisionNode", nullptr, false, true},
           {{"_eTargetCharacter", "Entity", none, none, 0, 0xb67bee22u}, {"_eAIBrain", "Entity", none, none, 0, 0x02418f09u}},
           {{"_root", EXPECT_ROOT, 3, {}},
            {"initialize_external", EXPECT_HANDLER, 3, {}, 0},
            {"StateActive", EXPECT_STATE, 1, {}},
            {"AdjustPlacementOfFollowPoint", EXPECT_FUNCTION, 1,
             {"v1:vector", "collinfolist:list(PhysicsCastHitInfo)", "i:integer", "<return>:vector"}}}},
          {{"SimpleWorld", 246, "Node", nullptr, false, true},
           {{"_bsave", "truth", none, "control=button|msg=button_save|name=Save|caption= ", 3, 0xda271fafu},
            {"_bload", "truth", none, "control=button|msg=button_load|name=Load|caption= ", 3, 0xda271f6fu},
            {"eGamepad", "Entity", none, none, 3, 0x66048a3eu}},
           {{"_root", EXPECT_ROOT, 3, {}},
            {"start", EXPECT_HANDLER, 3, {}, 0},
            {"A", EXPECT_STATE, 1, {"timer:number", "dir:vector"}},
            {"CollisionContactAdded(physicscontactinfo)", EXPECT_HANDLER, 3, {"contactInfo:PhysicsContactInfo"}, 0},
            {"CollisionContactRemoved(physicscontactinfo)", EXPECT_HANDLER, 3, {"contactInfo:PhysicsContactInfo"}, 0}}},
          {{"State1", 247, "Node", nullptr, false, true},
           {{"iSlider1", "integer", none, "control=slider|min=0|max=10", 3, 0x22aab288u},
            {"lNumbers", "list(number)", none, none, 3, 0x80546d30u},
            {"testStruct", "estStruct", none, none, 3, 0xfb94d11bu}},
           {{"_root", EXPECT_ROOT, 3, {}},
            {"start", EXPECT_HANDLER, 3, {}, 0},
            {"A", EXPECT_STATE, 1, {}},
            {"RequestFinished(integer,integer)", EXPECT_HANDLER, 3, {"iOperation:integer", "iFailCode:integer"}, 0},
            {"PrintMe", EXPECT_FUNCTION, 1, {}},
            {"PrintStruct", EXPECT_FUNCTION, 1, {"saveData:estStruct"}}}},
          {{"State2", 248, "Node", nullptr, false, true},
           {{"iSlider2", "integer", none, "control=slider|min=0|max=10", 3, 0x22aab248u},
            {"vPos", "vector", none, none, 3, 0x6a0af2cau},
            {"qOrient", "quaternion", none, none, 3, 0x3b462dd3u},
            {"nLife", "number", none, none, 3, 0xdba4442bu},
            {"lList", "list(number)", none, none, 3, 0xef229cd4u},
            {"extraValue", "number", none, none, 3, 0x0082f4edu}},
           {{"_root", EXPECT_ROOT, 3, {}}, {"start", EXPECT_HANDLER, 3, {}, 0}, {"A", EXPECT_STATE, 1, {"timer:number"}}}},
      };
    },
    {300, 250, 246, 247, 248});

// The box type has to be switched on before Start, because module 300 names MockupBox as its base.
// The expected value is an empty list of strings, so a mismatch prints what the check returned,
// followed by the module number.
TEST(TestBedRegistrationTest, TheFiveModulesMatchTheirTables) {
  GameModuleKit kit;
  kit.UseMockupBoxType();
  ASSERT_TRUE(kit.Start());
  for (int module : {300, 250, 246, 247, 248}) EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(module)) << module;
}

// --- The speeder follower.

// A velocity source: the animation control's two answers from its properties.
const int kVelocitySourceIndex = 691;
// Exists so that the follower has something to ask: the module answers the two velocity messages
// from two plain properties, and a test steers the follower by writing those properties between
// frames.
struct VelocitySource : ScriptModule<VelocitySource> {};
const VelocitySource::Property<Vector> kSourceVelocity{"vVelocity:vector", nullptr, nullptr};
const VelocitySource::Property<float> kSourceAngular{"nAngular:number", nullptr, nullptr};
// Both handlers read their property when the message arrives and keep no copy, so a value written
// between two steps counts from the next query on.
struct VelocitySourceRoot : VelocitySource::Block<VelocitySourceRoot> {
  void OnVelocity(ScriptReply<Vector> out) { out = Property(kSourceVelocity).Get(); }
  void OnAngular(ScriptReply<float> out) { out = Property(kSourceAngular).Get(); }
};
// The text must carry the return type after the colon, matching the reply type of the handler it
// is bound to: a vector here, a number for the angular one.
constexpr ScriptMessage<Vector()> kSourceGetVelocity{"command_get_velocity:vector"};
constexpr ScriptMessage<float()> kSourceGetAngular{"command_get_angular_velocity:number"};

const float kPi = 3.14159265f;
const float kFrame = 0.5f;

// Builds the turn about y from half the angle, with the components in the order x, y, z, w. A
// quarter turn gives about (0, 0.707, 0, 0.707).
Quat Ry(float a) { return Quat(0.0f, std::sin(a * 0.5f), 0.0f, std::cos(a * 0.5f)); }
// Turns a vector about y in the direction the follower's offset is expected to take. For a phi of
// pi/2, (0, 0, 1) becomes (sin, 0, cos) = (1, 0, 0), so forward ends up along +x.
Vector RotY(float phi, const Vector& v) {
  return Vector(std::cos(phi) * v.x + std::sin(phi) * v.z, v.y, -std::sin(phi) * v.x + std::cos(phi) * v.z);
}

::testing::AssertionResult Near(const Vector& expected, const Vector& actual) {
  // The limit is an absolute distance, not one relative to the size of the vectors. That suits
  // these scenes, whose coordinates stay within a few tens of units.
  if ((expected - actual).Length() < 1e-4f) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected (" << expected.x << ", " << expected.y << ", " << expected.z << "), got ("
                                       << actual.x << ", " << actual.y << ", " << actual.z << ")";
}
::testing::AssertionResult Near(const Quat& expected, const Quat& actual) {
  // A quaternion and its negative describe the same rotation, so the difference is taken twice: d
  // against the actual value, n against its negative. With (0, 0, 0, 1) expected and (0, 0, 0, -1)
  // actual, d is 2 but n is 0, and the two count as equal.
  const float d = std::fabs(expected.x - actual.x) + std::fabs(expected.y - actual.y) + std::fabs(expected.z - actual.z) +
                  std::fabs(expected.w - actual.w);
  const float n = std::fabs(expected.x + actual.x) + std::fabs(expected.y + actual.y) + std::fabs(expected.z + actual.z) +
                  std::fabs(expected.w + actual.w);
  if (std::min(d, n) < 1e-4f) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected (" << expected.x << ", " << expected.y << ", " << expected.z << ", "
                                       << expected.w << "), got (" << actual.x << ", " << actual.y << ", " << actual.z << ", "
                                       << actual.w << ")";
}

// Sets up one follower box, one hero and one velocity source for each test, already linked and
// posed. A test then chooses the velocities, calls Begin for the mode and steps the kit; the
// expected poses are worked out from the start poses kept here as constants.
class SpeederTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.UseMockupBoxType();
    ASSERT_TRUE(m_kit.Start());
    // The source's module must be registered before Make can create an entity of it below. The two
    // On entries bind the messages to the root block's methods.
    ASSERT_NE(nullptr, RegisterScriptModule<VelocitySource>(
                           ScriptModuleHeader("VelocitySource", kVelocitySourceIndex).Base("Node"),
                           {RootBlock<VelocitySourceRoot>(), On<&VelocitySourceRoot::OnVelocity>(kSourceGetVelocity),
                            On<&VelocitySourceRoot::OnAngular>(kSourceGetAngular)}));
    m_source = m_kit.Make("VelocitySource", "source");
    m_box = m_kit.Make("AnimationTestbedSpeederFollower", "floor", "MockupBox", m_kit.Scene());
    m_hero = m_kit.MakeNode("PivotNode", "hero", m_kit.Scene());
    // A fatal failure in SetUp makes gtest skip the test body, so the tests may use the three
    // pointers without checking them again.
    ASSERT_TRUE(m_source && m_box && m_hero);
    // Sets the tile size to 2, the number behind the expected box jumps and the wrap in the tests
    // below.
    Kit().SetPropertyValue(m_box, "metricTextureMultiplier", 2.0f);
    Kit().SetPropertyValue(m_box, "worldPos", m_boxStart);
    Kit().SetPropertyValue(m_box, "worldOrient", m_boxOrient);
    Kit().SetPropertyValue(m_hero, "worldPos", m_heroStart);
    Kit().SetPropertyValue(m_hero, "worldOrient", m_heroOrient);
    Kit().SetPropertyValue(m_box, "_eAnimationCtrl", EntityRef(m_source));
    Kit().SetPropertyValue(m_box, "_eCharacter", EntityRef(m_hero));
    m_kit.Step(kFrame);  // the clocks' first frame passes no time
  }
  ScriptKit& Kit() { return m_kit.Kit(); }
  void Velocities(const Vector& v, float angular) {
    Kit().SetPropertyValue(m_source, "vVelocity", v);
    Kit().SetPropertyValue(m_source, "nAngular", angular);
  }
  // The switches are written before the message and the poses were set in SetUp, because
  // initialize_local takes the start poses from where the nodes stand at that moment. Calling it
  // again starts the follower over from the current poses.
  void Begin(bool moveCharacter, bool teleport) {
    Kit().SetPropertyValue(m_box, "_tMoveCharacter", moveCharacter);
    Kit().SetPropertyValue(m_box, "_tTeleport", teleport);
    Kit().Send(m_box, "initialize_local");
  }
  Vector Pos(Entity* e) { return Kit().Property<Vector>(e, "worldPos"); }
  Quat Orient(Entity* e) { return Kit().Property<Quat>(e, "worldOrient"); }

  GameModuleKit m_kit;
  Entity* m_source = nullptr;
  Entity* m_box = nullptr;
  Entity* m_hero = nullptr;
  const Vector m_boxStart = Vector(1.0f, 0.0f, 1.0f);
  // The box and the hero start with different turns, 0.3 and -0.7, so losing or swapping a start
  // orientation would show. Every turn in these tests is about y, so the order of the factors in
  // an expected product makes no difference.
  const Quat m_boxOrient = Ry(0.3f);
  const Vector m_heroStart = Vector(5.0f, 0.5f, 5.0f);
  const Quat m_heroOrient = Ry(-0.7f);
};

TEST_F(SpeederTest, ZeroVelocitiesKeepBothStartPoses) {
  // Both modes run on the same entities. The second Begin takes its start poses from whatever the
  // first round left behind, so that round has to end exactly where it began.
  for (bool moveCharacter : {true, false}) {
    Velocities(Vector(0.0f, 0.0f, 0.0f), 0.0f);
    Begin(moveCharacter, true);
    for (int frame = 0; frame < 3; ++frame) m_kit.Step(kFrame);
    EXPECT_TRUE(Near(m_boxStart, Pos(m_box))) << moveCharacter;
    EXPECT_TRUE(Near(m_boxOrient, Orient(m_box))) << moveCharacter;
    EXPECT_TRUE(Near(m_heroStart, Pos(m_hero))) << moveCharacter;
    EXPECT_TRUE(Near(m_heroOrient, Orient(m_hero))) << moveCharacter;
  }
}

// A quarter turn in the first frame, then (0, 0, 1) forward: the offset
// grows along +x; the character moves on, turned by -θ, while the box jumps
// a whole tile (2) each time the character crosses a tile boundary.
TEST_F(SpeederTest, AQuarterTurnSendsForwardAlongXAndTheBoxFollowsInTiles) {
  // kPi per second over half a second turns the heading by pi/2. The turn already counts for the
  // same frame's movement: after this one step the offset is (0.5, 0, 0), not (0, 0, 0.5).
  Velocities(Vector(0.0f, 0.0f, 1.0f), kPi);
  Begin(true, false);
  m_kit.Step(kFrame);
  // Setting the angular speed to 0 keeps the heading reached so far, so the remaining frames go on
  // along +x.
  Velocities(Vector(0.0f, 0.0f, 1.0f), 0.0f);
  // The step for frame 1 was made above, so each pass checks first and steps afterwards. x runs
  // from 0.5 to 3.0.
  for (int frame = 1; frame <= 6; ++frame) {
    const float x = 0.5f * frame;
    EXPECT_TRUE(Near(m_heroStart + Vector(x, 0.0f, 0.0f), Pos(m_hero))) << frame;
    EXPECT_TRUE(Near(Ry(-kPi / 2.0f) * m_heroOrient, Orient(m_hero))) << frame;
    // cos(pi/2) leaves z a hair below 0: the box sits a tile back in z.
    EXPECT_NEAR(m_boxStart.x + 2.0f * std::floor(x / 2.0f), Pos(m_box).x, 1e-4f) << frame;
    EXPECT_TRUE(Near(m_boxOrient, Orient(m_box))) << frame;
    m_kit.Step(kFrame);
  }
}

// With the wrap, an offset that reaches the tile (2) jumps to -2: the
// character goes back by 4 and the box by one tile.
TEST_F(SpeederTest, AnOffsetReachingTheTileWrapsToMinusTheTile) {
  // A speed of 2 over half a second adds exactly 1 per frame, so the offset reaches the tile size
  // on the second frame and not between two frames.
  Velocities(Vector(0.0f, 0.0f, 2.0f), 0.0f);
  Begin(true, true);
  m_kit.Step(kFrame);
  EXPECT_TRUE(Near(m_heroStart + Vector(0.0f, 0.0f, 1.0f), Pos(m_hero)));
  EXPECT_TRUE(Near(m_boxStart, Pos(m_box)));
  m_kit.Step(kFrame);
  EXPECT_TRUE(Near(m_heroStart + Vector(0.0f, 0.0f, -2.0f), Pos(m_hero))) << "2 wraps to -2";
  // The box's tile comes from the offset after the wrap: floor(-2 / 2) is -1, one tile of 2
  // towards -z.
  EXPECT_TRUE(Near(m_boxStart + Vector(0.0f, 0.0f, -2.0f), Pos(m_box))) << "one tile back";
  // The third frame goes on from the wrapped value, -2 + 1 = -1. The wrap therefore changes the
  // offset that is carried from frame to frame, not just the pose shown in one frame.
  m_kit.Step(kFrame);
  EXPECT_TRUE(Near(m_heroStart + Vector(0.0f, 0.0f, -1.0f), Pos(m_hero)));
}

// The floor mode: the character is put back every frame, the box moves by
// the offset turned back by θ, negated, and turns by +θ.
TEST_F(SpeederTest, InFloorModeTheBoxMovesAgainstTheOffsetAndTurnsByTheAngle) {
  const Vector v(0.4f, 0.0f, 1.0f);
  const float w = 0.6f;
  Velocities(v, w);
  Begin(false, false);
  // The test keeps its own offset and angle, summed in the order the follower must use: first the
  // angle, then the velocity turned by the new angle. Summing the other way round gives a
  // different path as soon as the angular speed is not 0.
  Vector offset(0.0f, 0.0f, 0.0f);
  float theta = 0.0f;
  for (int frame = 1; frame <= 4; ++frame) {
    m_kit.Step(kFrame);
    theta += w * kFrame;
    offset = offset + RotY(theta, v) * kFrame;
    // In frame 1 the turn back cancels the turn just made: the offset is v * 0.5 seen from the
    // box, so it stands at (1, 0, 1) - (0.2, 0, 0.5) = (0.8, 0, 0.5). From frame 2 on, the steps
    // were made under different angles and no longer cancel as simply.
    EXPECT_TRUE(Near(m_boxStart - RotY(-theta, offset), Pos(m_box))) << frame;
    EXPECT_TRUE(Near(Ry(theta) * m_boxOrient, Orient(m_box))) << frame;
    EXPECT_TRUE(Near(m_heroStart, Pos(m_hero))) << frame;
    EXPECT_TRUE(Near(m_heroOrient, Orient(m_hero))) << frame;
    // Pushes the hero away after the checks, so from the second frame on the position check passes
    // only if the follower has written the start position again.
    Kit().SetPropertyValue(m_hero, "worldPos", Vector(9.0f, 9.0f, 9.0f));
  }
}

// A box without a character moves alone; one without a controller stays
// idle. (The engine's MockupBox keeps its tile size at 0.01 or more.)
TEST_F(SpeederTest, NoCharacterAndNoControllerAreHarmless) {
  Velocities(Vector(0.0f, 0.0f, 3.0f), 0.0f);
  // Neither switch is set on this box, so the defaults from the table hold: _tMoveCharacter false,
  // which is the floor mode, and _tTeleport true. The step of 3 * 0.5 = 1.5 stays below the tile
  // of 2, so no wrap takes part in the result.
  Entity* lone = m_kit.Make("AnimationTestbedSpeederFollower", "lone", "MockupBox", m_kit.Scene());
  Kit().SetPropertyValue(lone, "metricTextureMultiplier", 2.0f);
  Kit().SetPropertyValue(lone, "_eAnimationCtrl", EntityRef(m_source));
  Kit().SetPropertyValue(lone, "worldPos", m_boxStart);
  Kit().Send(lone, "initialize_local");
  // The id is that of _vCharacterStartPos in the table above. It is read straight after the
  // message, before any step, so the value was set by initialize_local itself.
  EXPECT_TRUE(Near(m_boxStart, Kit().Property<Vector>(lone, ScriptPropertyId{0xfc86e9b8u}))) << "its own pose stands in";
  m_kit.Step(kFrame);
  EXPECT_TRUE(Near(m_boxStart - Vector(0.0f, 0.0f, 1.5f), Pos(lone)));

  Entity* idle = m_kit.Make("AnimationTestbedSpeederFollower", "idle", "MockupBox", m_kit.Scene());
  Kit().SetPropertyValue(idle, "worldPos", m_boxStart);
  Kit().Send(idle, "initialize_local");
  m_kit.Step(kFrame);
  EXPECT_TRUE(Near(m_boxStart, Pos(idle)));
  // This id is _vStartPos. The box stands at (1, 0, 1), so a zero here shows that initialize_local
  // stopped before copying the pose and did not merely copy a zero.
  EXPECT_TRUE(Near(Vector(0.0f, 0.0f, 0.0f), Kit().Property<Vector>(idle, ScriptPropertyId{0xc536298au}))) << "no start pose taken";
}

// --- wayfindtest01 over the engine's physics and an AI brain.

class WayfindTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The kit is held by pointer so that TearDown can choose when it goes. The node types and the
    // real physics world are requested before Start, and the physics scene is built on the started
    // kit.
    m_kit.reset(new GameModuleKit());
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    m_kit->UseAINodeTypes();
    ASSERT_TRUE(m_kit->Start());
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    m_hero = m_kit->Make("CharacterRoot", "{korvane}", "PivotNode", m_kit->Scene());
    m_heroPhysics = m_kit->MakeNode("PivotNode", "heroPhysics", m_kit->Scene());
    ASSERT_TRUE(m_hero && m_heroPhysics);
    // Only the physics node is placed at (7, 1, 3); the hero's own position is never set. A check
    // against m_heroAt therefore tells whether the physics node's position was used.
    Kit().SetPropertyValue(m_heroPhysics, "worldPos", m_heroAt);
    Kit().SetPropertyValue(m_hero, "m_eCharacterPhysics", EntityRef(m_heroPhysics));
  }
  void TearDown() override {
    // The physics scene was built on the kit, so it has to go before the kit does.
    m_physics.reset();
    m_kit.reset();
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  // Must run before initialize_external is sent: without a world in this library property the
  // follower never enters its state, as the idle test shows.
  void UseWorld() {
    Entity* world = m_physics->World();
    ASSERT_NE(nullptr, world);
    Kit().SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", EntityRef(world));
  }
  // Uses EXPECT_NE because gtest's ASSERT macros return without a value and cannot stand in a
  // method that returns an entity. The brain is made as a child of the follower, and m_brain keeps
  // the one made last.
  Entity* Follower(bool withBrain) {
    Entity* follower = m_kit->Make("wayfindtest01", "follower", "CollisionNode", m_kit->Scene());
    EXPECT_NE(nullptr, follower);
    m_physics->Keep(follower);
    if (withBrain) m_brain = m_kit->MakeNode("AIBrainNode", "brain", CastToNodeClass(follower));
    Kit().SetPropertyValue(follower, "worldPos", m_followAt);
    return follower;
  }
  Vector Pos(Entity* e) { return Kit().Property<Vector>(e, "worldPos"); }
  // An entity counts as active when its task holds more than one frame; having no task at all
  // counts as idle.
  bool Active(Entity* e) {
    Task* task = Kit().GetTask(e);
    return task && task->GetFrameCount() > 1;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_hero = nullptr;
  Entity* m_heroPhysics = nullptr;
  Entity* m_brain = nullptr;
  const Vector m_heroAt = Vector(7.0f, 1.0f, 3.0f);
  const Vector m_followAt = Vector(0.0f, 2.0f, 0.0f);
};

TEST_F(WayfindTest, WithoutABrainAHeroOrAPhysicsWorldItStaysIdle) {
  Entity* lone = Follower(false);
  Kit().Send(lone, "initialize_external");
  // The test never sets _eTargetCharacter, which this id names, so initialize_external has found
  // the hero by itself, and did so even though the brain is missing.
  EXPECT_EQ(m_hero, Kit().Property<EntityRef>(lone, ScriptPropertyId{0xb67bee22u}).Get());
  EXPECT_FALSE(Active(lone)) << "no child";
  Entity* follower = Follower(true);
  Kit().Send(follower, "initialize_external");
  EXPECT_EQ(m_brain, Kit().Property<EntityRef>(follower, "_eAIBrain").Get());
  // The brain is activated although no state starts, so a missing physics world does not hold back
  // this message.
  EXPECT_EQ(1, Kit().CountReceived(m_brain, "Activate"));
  EXPECT_FALSE(Active(follower)) << "no physics world";
  // Four half-second frames make 2 seconds, longer than the second the state sleeps at its start.
  // A state running by mistake would have had time to move the point.
  for (int frame = 0; frame < 4; ++frame) m_kit->Step(0.5f);
  EXPECT_TRUE(Near(m_followAt, Pos(follower)));
}

// Ground below the follow point puts it one above the hit; with nothing
// below it goes to the hero's physics position. The brain is sent to the
// hero; its velocity (none) never moves the point further.
TEST_F(WayfindTest, TheFollowPointStandsOnTheGroundOrGoesToTheHero) {
  UseWorld();
  PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(512 | 1);
  // The centre is at y = -3 and the box reaches 0.5 up, so its top is at -2.5 and the follow point
  // belongs at -1.5. In x it reaches from -1 to 1, which covers the start position but not the x =
  // 20 used later.
  m_physics->Box(Vector(0.0f, -3.0f, 0.0f), Vector(1.0f, 0.5f, 1.0f));
  m_physics->Step(1.0f / 60.0f);
  Entity* follower = Follower(true);
  Kit().Send(follower, "initialize_external");
  EXPECT_TRUE(Active(follower));
  m_kit->Step(0.5f);
  EXPECT_TRUE(Near(m_followAt, Pos(follower))) << "the first second is slept";
  // Brings the time since the start to 1.1 seconds, just past the sleep, so the goal and the first
  // placement can be checked from here on.
  m_kit->Step(0.6f);
  EXPECT_EQ(1, Kit().Property<int32_t>(m_brain, "agentType"));
  EXPECT_TRUE(Near(m_heroAt, Kit().Property<Vector>(m_brain, "gotoPos")));
  EXPECT_NEAR(-1.5f, Pos(follower).y, 0.05f) << "one above the box's top (its skin)";
  EXPECT_NEAR(0.0f, Pos(follower).x, 1e-4f);
  // Far outside the box, so nothing lies below the point and the other branch has to place it.
  Kit().SetPropertyValue(follower, "worldPos", Vector(20.0f, 2.0f, 0.0f));
  m_kit->Step(0.5f);
  EXPECT_TRUE(Near(m_heroAt, Pos(follower))) << "nothing below: the hero's physics position";
  m_kit->Step(0.5f);
  EXPECT_TRUE(Near(Vector(0.0f, 0.0f, 0.0f), Kit().Property<Vector>(m_brain, "aiVelocity")));
  EXPECT_TRUE(Near(m_heroAt, Pos(follower))) << "an AI speed of 0.1 or less keeps it";
}

// --- The test scenes.

const ScriptPropertyId kNumbersId{0x80546d30u}, kTestStructId{0xfb94d11bu};

class TestScenesTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.UseInputNodes();
    ASSERT_TRUE(m_kit.Start());
  }
  ScriptKit& Kit() { return m_kit.Kit(); }
  GameModuleKit m_kit;
};

TEST_F(TestScenesTest, State2CountsOnTheFirstFramePastEachSecond) {
  Entity* state = m_kit.Make("State2", "state2");
  // Uses up the clock's first frame, which passes no time, before the state starts; otherwise the
  // frame numbers below would shift.
  m_kit.Step(0.4f);
  Kit().Send(state, "start");
  std::vector<int> counted;
  for (int frame = 1; frame <= 10; ++frame) {
    const int before = Kit().Property<int32_t>(state, ScriptPropertyId{0x22aab248u});
    m_kit.Step(0.4f);
    if (Kit().Property<int32_t>(state, ScriptPropertyId{0x22aab248u}) != before) counted.push_back(frame);
  }
  // Three frames of 0.4 make 1.2, the first sum past 1, hence the distance of three between
  // counts. The timer starts again from zero: carrying over the extra 0.2 would bring the third
  // count before frame 10.
  EXPECT_EQ((std::vector<int>{4, 7, 10}), counted);
}

// State1 fills its record a frame after "start" and subscribes to the
// platform; only a save that succeeded clears it.
TEST_F(TestScenesTest, State1ResetsOnlyAfterASuccessfulSave) {
  Entity* state = m_kit.Make("State1", "state1");
  Kit().Send(state, "start");
  m_kit.Step(0.1f);
  m_kit.Step(0.1f);
  // The lambda is called on the spot to copy the script list into a std::vector, which gtest can
  // compare and print.
  EXPECT_EQ((std::vector<float>{2.0f, 3.0f}),
            [&] {
              std::vector<float> v;
              const ScriptList<float> l = Kit().Property<ScriptList<float>>(state, kNumbersId);
              for (int i = 0; i < l.Size(); ++i) v.push_back(l[i]);
              return v;
            }());
  // Packs the record into one text so that a single comparison covers it: name, life, the x of the
  // position, the z of the orientation, the record's own list as digits without separators, then
  // the size of lNumbers. std::to_string writes floats with six decimals, so 2.5 reads 2.500000.
  const auto record = [&] {
    const estStruct s = Kit().Property<estStruct>(state, kTestStructId);
    std::string text = std::string(s.sName().Get().CStr()) + " " + std::to_string(s.nLife().Get()) + " " +
                       std::to_string(s.vPos().Get().x) + " " + std::to_string(s.qOrient().Get().z) + " [";
    for (int i = 0; i < s.lList().Get().Size(); ++i) text += std::to_string(static_cast<int>(s.lList().Get()[i].Get()));
    return text + "] " + std::to_string(Kit().Property<ScriptList<float>>(state, kNumbersId).Size());
  };
  const std::string filled = "hathat 2.500000 3.000000 10.000000 [369] 2";
  EXPECT_EQ(filled, record());
  // The first pair has a fail code of 0 but another operation, the second has the right operation
  // but fail code 5. Each breaks one of the two conditions for the reset, so neither may change
  // the record.
  for (auto finished : {std::pair<int32_t, int32_t>{1, 0}, {2, 5}}) {
    Kit().SendValues(state, "RequestFinished(integer,integer)", finished.first, finished.second);
    EXPECT_EQ(filled, record()) << finished.first << "/" << finished.second;
  }
  Kit().SendValues(state, "RequestFinished(integer,integer)", 2, 0);
  // No step is needed between the message and this check, so the handler has done its work by the
  // time SendValues returns. The reset writes values of its own, such as a life of 1, and empties
  // both lists; the orientation's z reads 10 before and after.
  EXPECT_EQ("mus 1.000000 0.000000 10.000000 [] 0", record());
}

// SimpleWorld finds the pad on "start"; its state (entered by nothing)
// pans nothing without a pad and counts game time.
TEST_F(TestScenesTest, SimpleWorldFindsThePadAndItsStateKeepsTime) {
  Entity* world = m_kit.Make("SimpleWorld", "world");
  Entity* pad = m_kit.MakeNode("Node", "gamepad", m_kit.Scene());
  Kit().Send(world, "start");
  EXPECT_EQ(pad, Kit().Property<EntityRef>(world, "eGamepad").Get());
  Entity* camera = m_kit.MakeNode("Camera", "camera", m_kit.Scene());
  m_kit.Scene()->SetGameCamera(camera);
  Kit().SetPropertyValue(camera, "worldPos", Vector(1.0f, 2.0f, 3.0f));
  m_kit.Step(0.25f);
  // The 2 is the place of state A in the module's block table, counted from zero: _root, start, A.
  // BlockLocal below uses the same number to reach its timer.
  ASSERT_TRUE(m_kit.StartState(world, 2));
  m_kit.Step(0.25f);
  m_kit.Step(0.25f);
  // Two frames of 0.25 make 0.5, so the first frame after StartState already counts in full.
  EXPECT_FLOAT_EQ(0.5f, m_kit.BlockLocal<float>(world, 2, "timer"));
  EXPECT_TRUE(Near(Vector(1.0f, 2.0f, 3.0f), Kit().Property<Vector>(camera, "worldPos")));
}

}  // namespace
