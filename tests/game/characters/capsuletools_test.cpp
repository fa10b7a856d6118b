// CharacterControl (215), CharacterExpandVolume (186) and CharacterSimple
// (176) on the engine's own nodes: capsules of the collision volume nodes
// over the physics system (a capsule of physics type 4 walks through its
// real character controller), a fake pad behind a real gamepad node, and a
// real Character node whose animation layer and blend source the script
// makes by type name.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/input/gamepadnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "libs/adapter/gamecontroller.h"
#include "libs/adapter/win32/gamecontroller_win32.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/registrationcheck.h"

namespace capsuletoolstest {

// One sixtieth of a second, the default step of Frame(). The walker test works out its expected
// fall from it: 9.82 / 60 is about 0.1637 per frame.
const float kFrame = 1.0f / 60.0f;

// The three types' tables.
REGISTRATION_TABLE(215) {
  // The -1 given here as the default of m_iMoveCollisionMask matters to the walker test, which
  // expects 39 after the first frame: that value can only come from the running script.
  return {{"CharacterControl", 215, "CollisionCapsuleNode", nullptr, false, false},
          {{"m_eGamePad", "Entity", nullptr, nullptr, 3},
           {"m_ePhysics", "Entity", nullptr, nullptr, 3},
           {"m_iCollisionMask", "integer", nullptr, nullptr, 3},
           {"m_iMoveCollisionMask", "integer", "-1", nullptr, 3}},
          {{"_root", EXPECT_ROOT, 3, {}},
           {"start", EXPECT_HANDLER, 3, {}, 0},
           {"CollisionContactAdded(contact:physicscontactinfo)", EXPECT_HANDLER, 3, {"contact:PhysicsContactInfo"}, 0},
           {"Main", EXPECT_STATE, 3, {"vgravity:vector", "vdirection:vector"}}}};
}
REGISTRATION_TABLE(186) {
  // The growth test leans on three of these defaults without setting them: 0.2 for the time, 0.8
  // for the full width and 2.0 for the full height. Changing one here means reworking the numbers
  // there.
  return {{"CharacterExpandVolume", 186, "CollisionCapsuleNode", nullptr, false, false},
          {{"m_bDeflate", "truth", nullptr, "control=button|msg=command_deflate", 3},
           {"m_bInflate", "truth", nullptr, "control=button|msg=command_inflate", 3},
           {"m_tDeflate", "truth", "false", nullptr, 3},
           {"m_nTime", "number", "0.200000", nullptr, 3},
           {"m_nTimer", "number", "0.000000", nullptr, 3},
           {"m_nTimerSinceStart", "number", "0.000000", nullptr, 3},
           {"m_nFullWidth", "number", "0.800000", nullptr, 3},
           {"m_nFullHeight", "number", "2.000000", nullptr, 3},
           {"m_eFollowJoint", "Entity", nullptr, nullptr, 3},
           {"m_eFollowBox", "Entity", nullptr, nullptr, 3},
           {"m_vInitPosition", "vector", nullptr, nullptr, 3}},
          {{"_root", EXPECT_ROOT, 3, {}},
           {"start", EXPECT_HANDLER, 3, {}, 0},
           {"command_deflate", EXPECT_HANDLER, 3, {}, 0},
           {"command_inflate", EXPECT_HANDLER, 3, {}, 0},
           {"Main", EXPECT_STATE, 3, {"nscale:number"}},
           {"DrawDebugVolume", EXPECT_FUNCTION, 3, {"nWidth:number", "nHeight:number", "vPosition:vector"}},
           {"updateJoint", EXPECT_FUNCTION, 3, {"vPosition:vector", "qOrientation:quaternion", "eJoint:Entity"}}}};
}
REGISTRATION_TABLE(176) {
  // The base type is Character, not a capsule, so a kit needs UseCharacterNodeType() before
  // Start() for this row.
  return {{"CharacterSimple", 176, "Character", nullptr, false, false},
          {{"_eAnimLayer", "Entity", nullptr, nullptr, 1},
           {"_eBlendSrc", "Entity", nullptr, nullptr, 1},
           {"_eAnimSlot", "Entity", nullptr, "control=entityref|caption=Anim slot", 1}},
          {{"_root", EXPECT_ROOT, 3, {}}, {"initialize_local", EXPECT_HANDLER, 3, {}, 0}}};
}

// Uses a kit of its own instead of the fixture, as it needs no physics scene or pad. Input nodes
// are left out for the same reason: no GamepadNode is made here.
TEST(CapsuleToolsRegistrationTest, TheThreeTypesRegisterAsTheirTablesSay) {
  GameModuleKit kit;
  kit.UsePhysicsNodeTypes();
  kit.UseCharacterNodeType();
  ASSERT_TRUE(kit.Start());
  // The check hands back a list of texts that must be empty, so a failure prints its entries, and
  // the streamed index tells which of the three types they belong to.
  for (int index : {215, 186, 176}) EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(index)) << index;
}

// Each test gets a fresh kit, physics scene and fake pad.
class CapsuleToolsTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseInputNodes();
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseCharacterNodeType();
    ASSERT_TRUE(m_kit->Start());
    // Built from the started kit, so it has to come after Start().
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    // The controller list is global and outlives a test. It is emptied first so that the fake pad
    // is the only entry and the node's controller ID 0 means this pad.
    DestroyGameControllers();
    m_pad = gameflowdoubles::AddFakeController("pad", true);
    // The name counts: the walker test expects start to put the node called GamePad0 into
    // m_eGamePad.
    Entity* pad = m_kit->MakeNode("GamepadNode", "GamePad0", Root());
    ASSERT_NE(pad, nullptr);
    // The cast is unchecked and holds only because the node was made with the type name
    // GamepadNode just above.
    static_cast<GamepadNode*>(pad)->SetControllerID(0);
  }
  // Takes things down in the reverse order of their making: the physics scene was built on the
  // kit, so it goes before it.
  void TearDown() override {
    m_physics.reset();
    m_kit.reset();
    DestroyGameControllers();
  }
  Node* Root() { return CastToNodeClass(reinterpret_cast<Entity*>(m_kit->Scene())); }
  CollisionCapsuleNode* Capsule(const char* script, const char* name, const Vector& at, int physicsType) {
    return m_physics->Capsule(script, name, nullptr, at, physicsType, 1);
  }
  // One frame: the pad, the physics step, then the scripts.
  void Frame(float seconds = kFrame) {
    // The counter goes up on each call, so every update gets a new frame number, starting at 0.
    UpdateGameControllers(m_padFrame++);
    m_physics->Step(seconds);
    m_kit->Step(seconds);
  }
  Vector Pos(Entity* e) {
    return m_kit->Kit().Property<Vector>(e, "worldPos");
  }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<PhysicsScene> m_physics;
  // Not owned here; valid from SetUp until DestroyGameControllers() runs in TearDown.
  gameflowdoubles::FakeGameController* m_pad = nullptr;
  int m_padFrame = 0;
};

// Without buttons the walker only falls: its controller moves by gravity
// times the frame; button 10 wins over 12 when both are down; the move mask
// is 39 once Main runs.
TEST_F(CapsuleToolsTest, TheControllerFallsAndWalksByTheLastButton) {
  CollisionCapsuleNode* walker = Capsule("CharacterControl", "walker", Vector(0, 20, 0), 4);
  ASSERT_NE(walker, nullptr);
  ScriptKit& kit = m_kit->Kit();
  // Positions are read from this controller entity, not from the capsule node itself.
  EntityRef controller = kit.Property<EntityRef>(walker, "actor");
  ASSERT_NE(controller.Get(), nullptr);
  kit.SendValues(walker, "start");
  EXPECT_EQ(kit.Property<EntityRef>(walker, "m_eGamePad").Get()->GetName(), std::string("GamePad0"));
  Frame();
  EXPECT_EQ(39, kit.Property<int32_t>(walker, "m_iMoveCollisionMask"));
  // Taken after the first frame, so the difference below covers exactly one frame with Main
  // already running.
  const Vector before = Pos(controller.Get());
  Frame();
  const Vector fell = Pos(controller.Get());
  EXPECT_NEAR(fell.y - before.y, -9.82f * kFrame, 1e-4f);
  EXPECT_NEAR(fell.x, before.x, 1e-5f);
  EXPECT_NEAR(fell.z, before.z, 1e-5f);

  // Button 12 is pressed first and button 10 second, yet the order of pressing is not what
  // decides: both are down before the pad is updated. The unchanged x below shows that the two
  // moves don't add up.
  m_pad->SetButton(12, true);
  m_pad->SetButton(10, true);
  Frame();
  const Vector walked = Pos(controller.Get());
  EXPECT_NEAR(walked.z - fell.z, -0.01f, 1e-4f) << "button 10 is read after 12";
  EXPECT_NEAR(walked.x, fell.x, 1e-5f);
  // The same drop as in the frame before: the fall has a constant speed and does not accelerate.
  EXPECT_NEAR(walked.y - fell.y, -9.82f * kFrame, 1e-4f);
  // Button 12 is still held from above, so this frame has it alone.
  m_pad->SetButton(10, false);
  Frame();
  EXPECT_NEAR(Pos(controller.Get()).x - walked.x, -0.01f, 1e-4f) << "12 alone walks along -x";
}

// After command_deflate the volume reaches 0.8 by 2.0 in 0.2 s from any
// size; after command_inflate it shrinks to a hundredth (the capsule keeps
// its width at 0.05001 and the height a little above it); FollowBox stays
// at the start.
TEST_F(CapsuleToolsTest, TheVolumeGrowsAndShrinksInItsTime) {
  CollisionCapsuleNode* volume = Capsule("CharacterExpandVolume", "volume", Vector(1, 2, 3), 0);
  ASSERT_NE(volume, nullptr);
  // Made before start is sent and given no position, so the 1, 2, 3 checked at the end must come
  // from the script.
  Entity* box = m_kit->MakeNode("PivotNode", "FollowBox", Root());
  ScriptKit& kit = m_kit->Kit();
  kit.SendValues(volume, "start");
  Frame(0.05f);
  // A hundredth of the full width would be 0.008, which is below the capsule's least width, so
  // 0.05001 is read back.
  EXPECT_NEAR(volume->GetWidth(), 0.05001f, 1e-6f) << "inflated at the start: the smallest size";
  EXPECT_NEAR(volume->GetHeight(), 0.05001f + 0.0025f, 1e-5f);
  kit.SendValues(volume, "command_deflate");
  // 0.15 s of the 0.2 s is about three quarters of the way, a height near 1.5.
  for (int i = 0; i < 3; ++i) Frame(0.05f);
  EXPECT_LT(volume->GetHeight(), 2.0f) << "not full after 0.15 s";
  Frame(0.05f);
  EXPECT_NEAR(volume->GetWidth(), 0.8f, 1e-4f);
  EXPECT_NEAR(volume->GetHeight(), 2.0f, 1e-4f);
  Frame(0.05f);
  EXPECT_NEAR(volume->GetHeight(), 2.0f, 1e-4f) << "stays full";
  // From half size.
  kit.SendValues(volume, "command_inflate");
  // Half of the 0.2 s takes away half the size: 2.0 goes down to 1.0.
  Frame(0.1f);
  EXPECT_NEAR(volume->GetHeight(), 1.0f, 1e-4f);
  kit.SendValues(volume, "command_deflate");
  Frame(0.1f);
  EXPECT_NEAR(volume->GetHeight(), 2.0f, 1e-4f) << "0.2 s for the full change: half of it from half size";
  kit.SendValues(volume, "command_inflate");
  // Five frames make 0.25 s, more than the full change needs, so this also shows that shrinking
  // stops at its lower limit.
  for (int i = 0; i < 5; ++i) Frame(0.05f);
  // The timer ends at 0.01 and not at 0; it is the scale itself, a hundredth of full size.
  EXPECT_NEAR(kit.Property<float>(volume, "m_nTimer"), 0.01f, 1e-6f);
  EXPECT_NEAR(volume->GetWidth(), 0.05001f, 1e-6f);
  const Vector held = Pos(box);
  EXPECT_NEAR(held.x, 1.0f, 1e-5f);
  EXPECT_NEAR(held.y, 2.0f, 1e-5f);
  EXPECT_NEAR(held.z, 3.0f, 1e-5f);
}

// Seeded simple characters each make their layer and blend source by type
// name and play at their own speed in [0.7, 1.3).
TEST_F(CapsuleToolsTest, SimpleCharactersPlayOutOfStep) {
  // A fixed seed makes the random speeds the same on every run, so the check that they differ
  // can't fail by chance.
  m_kit->Seed(7);
  ScriptKit& kit = m_kit->Kit();
  std::set<float> speeds;
  for (int i = 0; i < 4; ++i) {
    Entity* character = m_kit->Make("CharacterSimple", "extra", "Character", Root());
    ASSERT_NE(character, nullptr);
    m_physics->Keep(character);
    kit.SendValues(character, "initialize_local");
    EntityRef layer = kit.Property<EntityRef>(character, "_eAnimLayer");
    EntityRef source = kit.Property<EntityRef>(character, "_eBlendSrc");
    ASSERT_NE(layer.Get(), nullptr);
    ASSERT_NE(source.Get(), nullptr);
    // IsOfType is asked instead of comparing names, with the type looked up by name in the
    // registry.
    EXPECT_TRUE(layer.Get()->GetType()->IsOfType(static_cast<EntityType*>(FindDataTypeByName("AnimLayer"))));
    EXPECT_TRUE(source.Get()->GetType()->IsOfType(static_cast<EntityType*>(FindDataTypeByName("AnimBlendSource"))));
    // The nodes form a chain: the layer hangs under the character and the blend source under the
    // layer.
    EXPECT_EQ(CastToNodeClass(layer.Get())->GetParent(), CastToNodeClass(character));
    EXPECT_EQ(CastToNodeClass(source.Get())->GetParent(), CastToNodeClass(layer.Get()));
    EXPECT_EQ(kit.TextProperty(source.Get(), "animSlotName"), "{KRV_COM_ATT_special_rage.animation}");
    EXPECT_FLOAT_EQ(kit.Property<float>(source.Get(), "blendSourceWeight"), 1.0f);
    const float speed = kit.Property<float>(source.Get(), "speedFactor");
    EXPECT_GE(speed, 0.7f);
    EXPECT_LT(speed, 1.3f);
    // A set drops equal values, so a size of 4 at the end means that no two characters share a
    // speed.
    speeds.insert(speed);
  }
  // The phase goes to playPos, which a blend source without an animation
  // keeps at 0: the speeds show the draws.
  EXPECT_EQ(4u, speeds.size());
}

}  // namespace capsuletoolstest
