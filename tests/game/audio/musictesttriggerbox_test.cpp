// MusicTestTriggerBox (306): the trigger volume and label it builds at start,
// the label's text for what it is linked to, what firing it sends (a track
// state gets its trigger with the argument), the label's flash and its
// table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/audio/musictestworld.h"
#include "tests/support/registrationcheck.h"

namespace audiotest {
namespace {

// Most tests here set the links, send the box a message, step the world where time matters, and
// read back properties, child nodes and message counts. SetUp leaves both links empty, so what the
// box does depends on the Link call before start or command_trig. The label is reached through the
// box's TextBox reference, which start and test_button fill, so Label and ExpectColour are of use
// only after one of them.
class MusicTestBoxTest : public MusicTest {
protected:
  // MusicTest::SetUp calls this just before it starts the kit. The box is made on a MockupBox and
  // start builds a CollisionBoxNode under it, so both kinds of type have to be there by then.
  void UseNodeTypes(GameModuleKit& kit) override {
    kit.UseMockupBoxType();
    kit.UseCollisionVolumeNodeTypes();
  }
  void SetUp() override {
    MusicTest::SetUp();
    m_box = Under("MusicTestTriggerBox", "test box", nullptr, "MockupBox");
    // Width and depth differ, so a volume that took them the wrong way round would fail the size
    // checks. They are set before any test sends start, which copies them to the volume.
    Kit().SetPropertyValue(m_box, "width", 4.0f);
    Kit().SetPropertyValue(m_box, "depth", 6.0f);
  }
  // Both references are written on each call, and nullptr empties one. A test can therefore turn
  // an allocating box into a deallocating one by linking again without a set-up.
  void Link(Entity* target, Entity* setup) {
    SetRef(m_box, "MusicTrigger", target);
    SetRef(m_box, "MusicSetup", setup);
  }
  // A missing node or type name gives "none", because a std::string must not be built from a null
  // pointer and a failed comparison then still prints something readable.
  std::string TypeOf(Node* n) { return n && n->GetTypeName() ? n->GetTypeName() : "none"; }
  // "no label" tells an empty TextBox reference apart from a label whose text is empty.
  std::string Label() {
    Entity* label = Ref(m_box, "TextBox");
    return label ? Kit().Property<ScriptText>(label, "text").CStr() : "no label";
  }
  // The ASSERT leaves only this helper, not the calling test, which goes on with its next line.
  // The tolerance allows for rounding in a colour worked out from the timer.
  void ExpectColour(const Vector& expected) {
    Entity* label = Ref(m_box, "TextBox");
    ASSERT_NE(nullptr, label);
    const Vector colour = Kit().Property<Vector>(label, "textColor");
    EXPECT_NEAR(expected.x, colour.x, 1e-4f);
    EXPECT_NEAR(expected.y, colour.y, 1e-4f);
    EXPECT_NEAR(expected.z, colour.z, 1e-4f);
  }

  Entity* m_box = nullptr;
};

// The volume takes the box's footprint, 3 high, as a trigger without a
// script; the player's reactivatable condition fires a TRIG at the box.
TEST_F(MusicTestBoxTest, StartBuildsThePlayersTriggerVolumeAndTheLabel) {
  Link(m_player, nullptr);
  Kit().Send(m_box, "start");
  // The chain is read through first children: box, volume, condition, action. The label is a child
  // of the box as well, so this line relies on the volume coming before it in child order.
  Node* volume = CastToNodeClass(m_box)->GetFirstChild();
  ASSERT_NE(nullptr, volume);
  EXPECT_EQ("CollisionBoxNode", TypeOf(volume));
  EXPECT_EQ(nullptr, volume->GetType()->GetScript());
  EXPECT_FLOAT_EQ(4.0f, Kit().Property<float>(volume, "width"));
  EXPECT_FLOAT_EQ(6.0f, Kit().Property<float>(volume, "depth"));
  EXPECT_FLOAT_EQ(3.0f, Kit().Property<float>(volume, "height"));
  EXPECT_EQ(2, Kit().Property<int32_t>(volume, "physicsType"));
  Node* condition = volume->GetFirstChild();
  ASSERT_NE(nullptr, condition);
  EXPECT_EQ("TriggerConditionCollision(Node)", TypeOf(condition));
  EXPECT_TRUE(Kit().Property<bool>(condition, "m_tReactivatable"));
  EXPECT_EQ(1, Kit().Property<int32_t>(condition, "m_iactivator"));
  Node* action = condition->GetFirstChild();
  ASSERT_NE(nullptr, action);
  EXPECT_EQ("TriggerActionGeneral(Node)", TypeOf(action));
  EXPECT_EQ(8, Kit().Property<int32_t>(action, "m_iactiontype"));
  EXPECT_EQ(m_box, Ref(action, "m_etarget1"));
  // One delivery or more passes; the exact number is left open.
  EXPECT_LE(1, Kit().CountReceived(condition, "initialize_external"));

  Entity* label = Ref(m_box, "TextBox");
  ASSERT_NE(nullptr, label);
  EXPECT_EQ(CastToNodeClass(m_box), CastToNodeClass(label)->GetParent());
  EXPECT_EQ("deallocate", Label());
  EXPECT_EQ("/fonts/default.font", std::string(Kit().Property<ScriptText>(label, "font").CStr()));
  EXPECT_TRUE(Kit().Property<bool>(label, "is3D"));
  const Vector scale = Kit().Property<Vector>(label, "textScaling");
  EXPECT_EQ(Vector(0.25f, 0.25f, 1.0f), scale);
  ExpectColour(Vector(0.0f, 0.0f, 1.0f));
  // The x offset depends on the label's own measured width, so the width is read back instead of
  // written as a fixed number. A stringWidth of 160 would give x = -160 / 64 = -2.5. Dividing by
  // 64, a power of two, adds no rounding, so the whole vector can be compared.
  const float width = static_cast<float>(Kit().Property<int32_t>(label, "stringWidth"));
  EXPECT_EQ(Vector(-width / 64.0f, 2.5f, 0.0f), Kit().Property<Vector>(label, "localPos"));
}

TEST_F(MusicTestBoxTest, TheLabelNamesWhatTheBoxDoes) {
  Entity* setup = Under("MusicSetup", "calm setup", nullptr);
  Entity* state = Under("MusicTrigger", "fight state", setup);
  struct Case {
    Entity* target;
    Entity* setup;
    const char* label;
  };
  // With the player as target the set-up decides the text: its name after "allocate", or plain
  // "deallocate" without one. A track state shows its own name; the third case leaves the box's
  // set-up link empty although the state sits under a set-up.
  const Case cases[] = {{m_player, setup, "allocate calm setup"}, {m_player, nullptr, "deallocate"}, {state, nullptr, "fight state"}};
  for (const Case& c : cases) {
    Link(c.target, c.setup);
    // The same box is started three times, so each start has to leave TextBox pointing at a label
    // with the text for the current links, not those of the case before.
    Kit().Send(m_box, "start");
    EXPECT_EQ(c.label, Label());
  }
}

// Without a linked entity the box builds nothing and firing it does nothing.
TEST_F(MusicTestBoxTest, WithoutALinkTheBoxStaysIdle) {
  Kit().Send(m_box, "start");
  Kit().Send(m_box, "command_trig");
  Kit().Send(m_box, "test_button");
  // No child at all means neither volume nor label, so test_button builds nothing here either,
  // though it makes a label once a target is linked.
  EXPECT_EQ(nullptr, CastToNodeClass(m_box)->GetFirstChild());
  // Firing a linked box sets this timer to 1, so 0 shows that the flash did not begin.
  EXPECT_FLOAT_EQ(0.0f, Kit().Property<float>(m_box, "TriggerTimer"));
}

// A track state handles only the trigger with its argument: it gets that,
// with static sounds off, and not the bare one.
TEST_F(MusicTestBoxTest, FiringTriggersATrackStateWithItsArgument) {
  Entity* setup = Under("MusicSetup", "setup", nullptr);
  Entity* state = Under("MusicTrigger", "state", setup);
  std::vector<std::string> delivered;
  // The search accepts both the bare command_trig and the form with an argument. Comparing the
  // whole list below therefore also proves that no second or bare trigger came, including during
  // start, since the tap is set first.
  Kit().TapDeliveries({"MusicTrigger"}, [&delivered](const std::string& line) {
    if (line.find("command_trig") != std::string::npos) delivered.push_back(line);
  });
  Link(state, nullptr);
  Kit().Send(m_box, "start");
  Kit().Send(m_box, "command_trig");
  EXPECT_EQ((std::vector<std::string>{"state: command_trig(false)"}), delivered);
  EXPECT_EQ(0, Kit().CountReceived(state, "command_trig"));
}

// A linked player allocates the set-up, or deallocates without one.
TEST_F(MusicTestBoxTest, FiringAllocatesOrDeallocatesALinkedPlayer) {
  Entity* setup = Under("MusicSetup", "setup", nullptr);
  Link(m_player, setup);
  // No start was sent, so firing has to work from the two links alone, without volume or label.
  Kit().Send(m_box, "command_trig");
  EXPECT_EQ(1, Kit().CountReceived(m_player, "command_allocate(entity)"));
  EXPECT_EQ(0, Kit().CountReceived(m_player, "command_deallocate"));
  Link(m_player, nullptr);
  Kit().Send(m_box, "command_trig");
  // The counts run on through the test: the allocate count stays at 1 from the first firing while
  // the deallocate count goes from 0 to 1.
  EXPECT_EQ(1, Kit().CountReceived(m_player, "command_allocate(entity)"));
  EXPECT_EQ(1, Kit().CountReceived(m_player, "command_deallocate"));
}

// Fired, the label turns (1, 1, 0.5) and fades back to blue as the second
// runs out: (t, t, 1 - t/2) with t the time left.
TEST_F(MusicTestBoxTest, TheLabelFlashesAndFadesBackToBlue) {
  Link(m_player, nullptr);
  Kit().Send(m_box, "start");
  // A frame before firing shows that the resting label stays blue while the timer is 0.
  m_world.Step(0.25f);
  ExpectColour(Vector(0.0f, 0.0f, 1.0f));
  Kit().Send(m_box, "command_trig");
  EXPECT_FLOAT_EQ(1.0f, Kit().Property<float>(m_box, "TriggerTimer"));
  m_world.Step(0.25f);
  // One step leaves t = 1 - 0.25 = 0.75, and blue is 1 - 0.75 / 2 = 0.625. The next step gives t =
  // 0.5 and blue 0.75.
  ExpectColour(Vector(0.75f, 0.75f, 0.625f));
  m_world.Step(0.25f);
  ExpectColour(Vector(0.5f, 0.5f, 0.75f));
  // Two steps would use up the remaining 0.5 s; the third would take the timer to -0.25, so this
  // also checks that it stops at 0 and the colour does not run past blue.
  for (int frame = 0; frame < 3; ++frame) m_world.Step(0.25f);
  ExpectColour(Vector(0.0f, 0.0f, 1.0f));
  EXPECT_FLOAT_EQ(0.0f, Kit().Property<float>(m_box, "TriggerTimer"));
}

// The button is pressed without a start, so test_button has to make the label itself. Its text
// ignores the link, and its height is in z, where start puts the 2.5 in y.
TEST_F(MusicTestBoxTest, TheTestButtonLabelsTheBox) {
  Link(m_player, nullptr);
  Kit().Send(m_box, "test_button");
  EXPECT_EQ("hej", Label());
  Entity* label = Ref(m_box, "TextBox");
  ASSERT_NE(nullptr, label);
  EXPECT_EQ(Vector(0.0f, 0.0f, 2.5f), Kit().Property<Vector>(label, "localPos"));
  ExpectColour(Vector(0.0f, 0.0f, 1.0f));
}

// The tests above reach these properties and handlers by name in strings, which the compiler
// cannot check. A renamed entry has to be changed here and in those strings together.
REGISTRATION_TABLE(306) {
  return {{"MusicTestTriggerBox", 306, "MockupBox", nullptr, false, false},
          {{"TestButton", "truth", nullptr, "control=button|name=Test|msg=test_button|caption=Test", 3},
           {"MusicTrigger", "Entity", nullptr, "control=entityref", 3},
           {"MusicSetup", "Entity", nullptr, "control=entityref", 3},
           {"TextBox", "Entity", nullptr, nullptr, 3},
           {"TriggerTimer", "number", nullptr, nullptr, 3}},
          {
              {"_root", EXPECT_ROOT, 3, {}},
              {"start", EXPECT_HANDLER, 3, {}, 0},
              {"command_trig", EXPECT_HANDLER, 3, {}, 0},
              {"test_button", EXPECT_HANDLER, 3, {}, 0},
              {"main", EXPECT_STATE, 1, {}},
          }};
}

// The check answers with a list of strings, and an empty one is a match. Comparing against an
// empty vector makes a failure print the entries themselves.
TEST_F(MusicTestBoxTest, TheBoxMatchesItsTable) { EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(306)); }

}  // namespace
}  // namespace audiotest
