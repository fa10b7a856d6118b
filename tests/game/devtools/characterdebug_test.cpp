// CharacterDebug (36) against its table and at work: the character library's
// debug node, the AI debug target that a behaviour handler's button toggles,
// and the print box that StateMain runs (entered through the kit, since
// nothing in the game enters it).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace {

const char* const kSwitchCategory[] = {"Character Debug", "Combat Debug", "BehaviorHandler Debug", "Underboss Debug"};
std::string Switch(const char* caption, int category) {
  return std::string("control=truth|caption=") + caption + "|category=" + kSwitchCategory[category];
}

REGISTRATION_TABLE(36) {
  static const std::string d[] = {Switch("Velocity", 0),           Switch("Face heading", 0),       Switch("Movement heading", 0),
                                  Switch("Show electrify", 0),     Switch("Show target sensor", 1), Switch("Show dist to target", 1),
                                  Switch("use latest punch", 1),   Switch("use speed hack", 1),     Switch("Enable combos", 1),
                                  Switch("Receive Damage", 1),     Switch("Show behavior data", 2), Switch("Cheat checkpoint", 3)};
  return {{"CharacterDebug", 36, "Node", nullptr, false, false},
          {{"m_tShowVelocity", "truth", nullptr, d[0].c_str(), 3, 0x08ef839bu},
           {"m_tShowFaceHeading", "truth", nullptr, d[1].c_str(), 3, 0xc141960cu},
           {"m_tShowMoveHeading", "truth", nullptr, d[2].c_str(), 3, 0xdff52605u},
           {"m_tShowElectrify", "truth", "false", d[3].c_str(), 3, 0x28f9717cu},
           {"m_tShowTargetSensor", "truth", nullptr, d[4].c_str(), 3, 0x13c20452u},
           {"m_tShowDistToTarget", "truth", nullptr, d[5].c_str(), 3, 0x5b1c19fau},
           {"m_tUseLatestPunch", "truth", nullptr, d[6].c_str(), 3, 0x05d9ba2du},
           {"m_tUseSpeedHack", "truth", nullptr, d[7].c_str(), 3, 0xc86100fau},
           {"m_tEnableCombos", "truth", nullptr, d[8].c_str(), 3, 0x7cc41704u},
           {"m_tReceiveDamage", "truth", nullptr, d[9].c_str(), 3, 0xd5eee1ffu},
           {"m_tShowBehaviorData", "truth", nullptr, d[10].c_str(), 3, 0x1791da90u},
           {"m_eDebugBehaviorHandler", "Entity", nullptr, nullptr, 3, 0x2697abcdu},
           {"m_tCheatCheckpoint", "truth", nullptr, d[11].c_str(), 3, 0x719bf992u}},
          {{"_root", EXPECT_ROOT, 3, {}},
           {"initialize_external", EXPECT_HANDLER, 3, {}, 0},
           {"start", EXPECT_HANDLER, 3, {}, 0},
           {"StateMain", EXPECT_STATE, 1, {"etextbox:Entity", "sprinted:string", "npulse:number", "nblend:number"}},
           {"debug_print(string)", EXPECT_HANDLER, 3, {"s:string"}, 3}}};
}

const int kCharacterLib = 26;
const int kStateMain = 3;

class CharacterDebugTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    ASSERT_TRUE(m_kit->Start());
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  Entity* DebugNode() { return Kit().Property<EntityRef>(m_kit->Library(kCharacterLib), "g_eCharacterDebugData").Get(); }
  Entity* MakeDebug(const char* name) {
    Entity* debug = m_kit->Make("CharacterDebug", name, "Node", m_kit->Scene());
    Kit().Send(debug, "initialize_external");
    return debug;
  }
  // The print box StateMain made: the node's first child.
  Entity* Box(Entity* debug) { return CastToNodeClass(debug)->GetFirstChild(); }
  void Print(Entity* debug, const char* text) { Kit().SendValues(debug, "debug_print(string)", ScriptText(text)); }
  Vector Colour(Entity* debug) { return Kit().Property<Vector>(Box(debug), "textColor"); }

  std::unique_ptr<GameModuleKit> m_kit;
};

TEST(CharacterDebugRegistrationTest, MatchesItsTable) {
  GameModuleKit kit;
  ASSERT_TRUE(kit.Start());
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(36));
}

TEST_F(CharacterDebugTest, TheLastNodeToInitialiseIsTheLibrarysDebugNode) {
  EXPECT_EQ(nullptr, DebugNode());
  Entity* first = MakeDebug("first");
  EXPECT_EQ(first, DebugNode());
  Entity* second = MakeDebug("second");
  EXPECT_EQ(second, DebugNode()) << "a later node takes over";
  // The switches read as false until set.
  EXPECT_FALSE(Kit().Property<bool>(second, "m_tEnableCombos"));
  EXPECT_FALSE(Kit().Property<bool>(second, "m_tShowElectrify"));
}

// A behaviour handler's button sets the debug target to itself, and clears
// it when it already holds it; another handler's press takes it over.
TEST_F(CharacterDebugTest, TheHandlersButtonTogglesTheDebugTarget) {
  Entity* debug = MakeDebug("debug");
  Entity* handler = m_kit->Make("BehaviorHandler", "handler");
  Entity* other = m_kit->Make("BehaviorHandler", "other");
  const auto target = [&] { return Kit().Property<EntityRef>(debug, "m_eDebugBehaviorHandler").Get(); };
  EXPECT_EQ(nullptr, target());
  Kit().Send(handler, "button_command_set_debug_target");
  EXPECT_EQ(handler, target());
  Kit().Send(other, "button_command_set_debug_target");
  EXPECT_EQ(other, target());
  Kit().Send(other, "button_command_set_debug_target");
  EXPECT_EQ(nullptr, target());
}

// "start" enters nothing: no box, and prints go nowhere.
TEST_F(CharacterDebugTest, WithoutItsStatePrintsAreDroppedAndNoBoxIsMade) {
  Entity* debug = MakeDebug("debug");
  Kit().Send(debug, "start");
  Print(debug, "lost");
  m_kit->StepFrames(3, 0.05f);
  EXPECT_EQ(nullptr, Box(debug));
}

TEST_F(CharacterDebugTest, ThePrintBoxShowsOneFramesTextsJoinedAndHidesWithout) {
  Entity* debug = MakeDebug("debug");
  ASSERT_TRUE(m_kit->StartState(debug, kStateMain));
  Entity* box = Box(debug);
  ASSERT_NE(nullptr, box);
  EXPECT_STREQ("TextBox", box->GetType()->GetName().CStr());
  // Its layout: on the screen, stretched between its anchors, centred, in front.
  EXPECT_FALSE(Kit().Property<bool>(box, "is3D"));
  EXPECT_EQ(1, Kit().Property<int32_t>(box, "horizontalSizeModifier"));
  EXPECT_EQ(1, Kit().Property<int32_t>(box, "verticalSizeModifier"));
  const float anchors[4] = {Kit().Property<float>(box, "leftAnchor"), Kit().Property<float>(box, "rightAnchor"),
                            Kit().Property<float>(box, "topAnchor"), Kit().Property<float>(box, "bottomAnchor")};
  EXPECT_EQ(0.0f, anchors[0]);
  EXPECT_EQ(1.0f, anchors[1]);
  EXPECT_EQ(0.0f, anchors[2]);
  EXPECT_EQ(1.0f, anchors[3]);
  EXPECT_EQ(2, Kit().Property<int32_t>(box, "horizontalAlignment"));
  EXPECT_EQ(Vector(2, 2, 2), Kit().Property<Vector>(box, "textScaling"));
  EXPECT_EQ(63, Kit().Property<int32_t>(box, "priorityLayer"));
  m_kit->Step(0.05f);
  EXPECT_FALSE(Kit().Property<bool>(box, "enabled")) << "nothing printed yet";

  Print(debug, "a");
  Print(debug, "b");
  m_kit->Step(0.05f);
  EXPECT_TRUE(Kit().Property<bool>(box, "enabled"));
  EXPECT_EQ("ab", Kit().TextProperty(box, "text"));
  // Centred on the screen's height (no graphics device here: a height of 0).
  const float height = Kit().Property<Vector>(box, "actualBoxSize").y;
  EXPECT_GT(height, 0.0f);
  EXPECT_NEAR(-height * 0.5f, Kit().Property<Vector>(box, "spriteOffset").y, 1e-3f);
  m_kit->Step(0.05f);
  EXPECT_FALSE(Kit().Property<bool>(box, "enabled")) << "a frame without prints hides it";
  EXPECT_EQ(box, Box(debug)) << "the box is made once";
}

// The colour is (1, 1 - b, 1 - b) with b = |sin(4 t)| of the real time t the
// box has been shown; at t = pi/8 it is red. The game clock runs at half
// speed: the pulse does not follow it.
TEST_F(CharacterDebugTest, ThePulseRunsOnRealTimeAndRestartsWhite) {
  Entity* debug = MakeDebug("debug");
  ASSERT_TRUE(m_kit->StartState(debug, kStateMain));
  m_kit->Step(0.05f);
  m_kit->SetTimeMultiplier(0.5f);
  const float frame = static_cast<float>(M_PI) / 32.0f;
  for (int k = 0; k <= 4; ++k) {
    Print(debug, "x");
    m_kit->Step(frame);
    const float b = std::fabs(std::sin(4.0f * k * frame));
    const Vector c = Colour(debug);
    EXPECT_NEAR(1.0f, c.x, 1e-5f) << k;
    EXPECT_NEAR(1.0f - b, c.y, 1e-5f) << k;
    EXPECT_NEAR(1.0f - b, c.z, 1e-5f) << k;
  }
  EXPECT_NEAR(0.0f, Colour(debug).y, 1e-5f) << "fully red after pi/8 s of real time";
  m_kit->Step(frame);
  Print(debug, "again");
  m_kit->Step(frame);
  EXPECT_EQ(Vector(1, 1, 1), Colour(debug)) << "shown anew, it starts white";
}

}  // namespace
