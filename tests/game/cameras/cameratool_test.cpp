// CameraTool (153): its registration against the tables, and the tool at
// work over the engine's physics: the 40 m view ray of the camera the scene
// renders through with its sorted hits, one mock-up box fired a frame while
// the control setup's "Fire" control (a key of a virtual keyboard) is
// pressed, each box placed, sized, made dynamic and pushed along the view
// with the tool's mass and speed, handed to the dynamic-objects controller,
// and deleted from both lists when its ten seconds of game time are over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/effects/dynamicobjects_qrx.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/scenegraph/input/controlsetup.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/win32/keyboard_win32.h"
#include "platform/dinput/dinput.h"
#include "tests/game/cameras/camerafixture.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"
#include "tests/support/registrationcheck.h"

namespace cameratest {
namespace {

REGISTRATION_TABLE(153) {
  return {{"CameraTool", 153, "Node", nullptr, false, false},
          {{"m_nMass", "number", "100.000000", "control=slider|min=0.0|max=1000.0|category=Box", 3},
           {"m_nvelocity", "number", "10.000000", "control=slider|min=0.0|max=1000.0|category=Box", 3},
           {"m_nSize", "number", "0.500000", "control=slider|min=0.0|max=10.0|category=Box", 3},
           {"m_nDelay", "number", "0.000000", "control=slider|min=0.0|max=5.0|category=Box", 3},
           {"m_tBlockFire", "truth", "false", "control=truth", 3},
           {"m_iSpecificEffectPackage", "integer", nullptr,
            "control=autodropdown|items=COLLISION_EFFECT_TYPES|category=TextureEffects|caption=Collision Effect Type", 3},
           {"_HitInfoList", "list(PhysicsCastHitInfo)", nullptr, nullptr, 3},
           {"_ePhysicsWorld", "Entity", nullptr, nullptr, 3},
           {"_eControlSetup", "Entity", nullptr, nullptr, 3},
           {"_iFireId", "integer", nullptr, nullptr, 3},
           {"_eObject", "Entity", nullptr, nullptr, 3},
           {"_eObjectList", "list(Entity)", nullptr, nullptr, 3},
           {"_nTimeList", "list(number)", nullptr, nullptr, 3}},
          {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 153},
           {"start", EXPECT_HANDLER, 3, {}, 0, 0, 153},
           {"StateMain", EXPECT_STATE, 3, {"vfrompos:vector", "i:integer"}, -1, 0, 153},
           {"Init", EXPECT_FUNCTION, 3, {}, -1, 0, 153}}};
}

const int kSpaceKey = 57;
const float kFrame = 0.5f;
const char* const kBoxTexture = "/Textures/Grids/gray.BMP";

class CameraToolTest : public CameraTest {
protected:
  void BeforeStart() override {
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    m_kit->UseMockupBoxType();
    m_kit->UseInputNodes();
    m_kit->UseEffectNodeTypes();
  }
  void SetUp() override {
    CameraTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    m_keys = AttachVirtualKeyboard();
    m_keyboard = CreateKeyboard();
    ASSERT_TRUE(m_keys && m_keyboard);
    // The camera looks along (0.6, 0, 0.8) from (0, 2, 0).
    m_camera = m_kit->MakeNode("Camera", "view", Root());
    Set(m_camera, "worldPos", Vector(0.0f, 2.0f, 0.0f));
    Set(m_camera, "worldOrient", Quat::FromRotationArc(Vector(0.0f, 0.0f, 1.0f), m_view));
    // Playing, the scene renders through its game camera.
    m_kit->Scene()->StartPlay();
    m_kit->Scene()->SetGameCamera(m_camera);
    m_dynamic = Make("DynamicObjectsEffectCtrl", "dynamic objects");
    Set(m_kit->Library(22), "g_eDynamicCollisionEffect", m_dynamic);
    const uint32_t add = dynamicobjectseffectctrl::kAddDynamicObjectForSound.GetId();
    Kit().WatchDeliveriesTo(m_dynamic, [this, add](const ScriptDelivery& d) {
      if (d.messageId == add) m_handedOver.push_back(static_cast<Entity*>(GetCellEntity(d.cells + 1)));
    });
  }
  void TearDown() override {
    DeleteKeyboard();
    DetachAllVirtualInputDevices();
    m_physics.reset();
    CameraTest::TearDown();
  }
  Node* Root() { return static_cast<Node*>(m_kit->Scene()); }
  // The scene's physics world and control setup with its "Fire" control on
  // the space key.
  void MakePhysicsWorldAndControls() {
    Entity* world = m_physics->World();
    ASSERT_NE(nullptr, world);
    world->SetName("Physicsworld");
    Entity* setup = m_kit->MakeNode("ControlSetup", "ControlSetup", Root());
    Entity* fire = m_kit->MakeNode("Control", "Fire", CastToNodeClass(setup));
    Kit().SetPropertyValue<ScriptText>(fire, "keyStr", ScriptText("SPACE"));
    CastToControlSetup(setup)->Rebuild();
  }
  Entity* StartTool() {
    Entity* tool = Make("CameraTool", "tool");
    EXPECT_NE(nullptr, tool);
    // Gone with the physics scene, before the assets its boxes hold.
    m_physics->Keep(tool);
    Kit().Send(tool, "start");
    return tool;
  }
  void Press(bool down) {
    m_keys->keys[kSpaceKey] = down ? 0x80 : 0;
    m_keyboard->Update();
  }
  std::vector<Entity*> Boxes(Entity* tool) {
    std::vector<Entity*> boxes;
    const ScriptList<EntityRef> list = Get<ScriptList<EntityRef>>(tool, "_eObjectList");
    for (int i = 0; i < list.Size(); ++i) boxes.push_back(list[i].Get().Get());
    return boxes;
  }
  std::vector<float> Times(Entity* tool) {
    std::vector<float> times;
    const ScriptList<float> list = Get<ScriptList<float>>(tool, "_nTimeList");
    for (int i = 0; i < list.Size(); ++i) times.push_back(list[i]);
    return times;
  }
  Entity* Body(Entity* box) { return Ref(box, "actor"); }

  std::unique_ptr<PhysicsScene> m_physics;
  VirtualInputDevice* m_keys = nullptr;
  Keyboard* m_keyboard = nullptr;
  const Vector m_view = Vector(0.6f, 0.0f, 0.8f);
  Entity* m_camera = nullptr;
  Entity* m_dynamic = nullptr;
  std::vector<Entity*> m_handedOver;
};

void ExpectVectorNear(const Vector& expected, const Vector& got, float eps, const std::string& what) {
  EXPECT_NEAR(expected.x, got.x, eps) << what;
  EXPECT_NEAR(expected.y, got.y, eps) << what;
  EXPECT_NEAR(expected.z, got.z, eps) << what;
}

TEST_F(CameraToolTest, Registers) { EXPECT_EQ(Lines(), CheckRegisteredModule(153)); }

// The ray: 40 m along the shown camera's view, every hit nearest first;
// the crate 50 m away is out of reach.
TEST_F(CameraToolTest, CastsTheViewRayEveryFrame) {
  MakePhysicsWorldAndControls();
  ASSERT_EQ(m_camera, m_kit->Scene()->GetCurrentCamera());
  const Vector eye(0.0f, 2.0f, 0.0f);
  CollisionBoxNode* near = m_physics->Box(eye + m_view * 5.0f, Vector(0.25f, 0.25f, 0.25f));
  CollisionBoxNode* far = m_physics->Box(eye + m_view * 20.0f, Vector(0.25f, 0.25f, 0.25f));
  m_physics->Box(eye + m_view * 50.0f, Vector(0.25f, 0.25f, 0.25f));
  m_physics->Box(eye + Vector(0.0f, 0.0f, 5.0f), Vector(0.25f, 0.25f, 0.25f));  // beside the ray
  m_physics->Step(1.0f / 60.0f);
  Entity* tool = StartTool();
  EXPECT_EQ(m_physics->World(), Ref(tool, "_ePhysicsWorld"));
  EXPECT_EQ(0, Get<int32_t>(tool, "_iFireId"));
  for (int frame = 0; frame < 2; ++frame) {
    m_kit->Step(kFrame);
    const ScriptList<PhysicsCastHitInfo> hits = Get<ScriptList<PhysicsCastHitInfo>>(tool, "_HitInfoList");
    ASSERT_EQ(2, hits.Size()) << frame;
    EXPECT_EQ(static_cast<Entity*>(near), hits[0]->node().Get().Get());
    EXPECT_EQ(static_cast<Entity*>(far), hits[1]->node().Get().Get());
    // The ray enters the near box where it crosses the later of its faces
    // x = 2.75 and z = 3.75 (less the collision margin).
    const float entry = std::max((3.0f - 0.25f) / m_view.x, (4.0f - 0.25f) / m_view.z);
    EXPECT_NEAR(entry, (hits[0]->vpoint().Get() - eye).Length(), 0.06f) << "the near face";
  }
  EXPECT_TRUE(Boxes(tool).empty());
}

// Held for three frames: three boxes, one a frame, each in front of the
// camera, half a metre wide, dynamic, of the tool's mass, pushed along the
// view at its speed and handed to the dynamic-objects controller; released
// or blocked: none.
TEST_F(CameraToolTest, FiresABoxEachFrameFireIsHeld) {
  MakePhysicsWorldAndControls();
  m_physics->Assets().MakeAsset(Texture::s_type, kBoxTexture);
  // The boxes' own book: its "Default" sheet is the second.
  PivotBook* book = m_physics->MakeBook(MockupBox::kPivotBookName, {"plain", "default"});
  ASSERT_NE(nullptr, book);
  const uint16_t defaultMaterial = PivotBookKit::SheetOf(book, 1)->GetMaterialIndex();
  ASSERT_NE(PivotBookKit::SheetOf(book, 0)->GetMaterialIndex(), defaultMaterial);
  PivotBookKit::SheetOf(book, 1)->SetCollisionMask(0x40);
  Entity* tool = StartTool();
  Set(tool, "m_iSpecificEffectPackage", 12);
  m_kit->Step(kFrame);
  EXPECT_TRUE(Boxes(tool).empty()) << "not pressed";
  Press(true);
  for (int frame = 1; frame <= 3; ++frame) {
    m_kit->Step(kFrame);
    const std::vector<Entity*> boxes = Boxes(tool);
    ASSERT_EQ(static_cast<size_t>(frame), boxes.size());
    Entity* box = boxes.back();
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(box, Ref(tool, "_eObject"));
    EXPECT_STREQ("MockupBox", box->GetTypeName());
    EXPECT_EQ(static_cast<Node*>(CastToNodeClass(tool)), CastToNodeClass(box)->GetParent()) << "a child of the tool";
    EXPECT_EQ(Scene(), Ref(box, "transformParent"));
    ExpectVectorNear(Vector(0.0f, 2.0f, 0.0f) + m_view * 0.1f, Get<Vector>(box, "worldPos"), 1e-4f, "in front of the camera");
    for (const char* edge : {"width", "depth", "height"}) EXPECT_FLOAT_EQ(0.5f, Get<float>(box, edge)) << edge;
    EXPECT_EQ(2, Get<int32_t>(box, "movementType"));
    EXPECT_EQ(std::string(kBoxTexture), std::string(Get<ScriptText>(box, "texture").CStr()));
    Entity* sheet = nullptr;
    {
      ValueCell cell[1] = {};
      ASSERT_TRUE(Kit().Send(box, "GetTextureSheet:entity", cell));
      sheet = static_cast<Entity*>(GetCellEntity(cell));
    }
    ASSERT_NE(nullptr, sheet) << "the texture's sheet";
    // The tool gives the sheet the script "TextureEffects", which lives on
    // textures: the sheet keeps no script, so it has no effect type either.
    EXPECT_STREQ("", sheet->GetScriptName());
    EXPECT_FALSE(Kit().Declares(sheet, "m_iSpecificEffectPackage"));
    Entity* body = Body(box);
    ASSERT_NE(nullptr, body);
    EXPECT_FLOAT_EQ(100.0f, Get<float>(body, "mass"));
    EXPECT_EQ(0, Get<int32_t>(body, "collisionGroup"));
    Physics::RigidBody* rigid = Physics::CastToRigidBody(body);
    ASSERT_NE(nullptr, rigid);
    ASSERT_GT(rigid->GetShapeCount(), 0);
    EXPECT_EQ(defaultMaterial, rigid->GetShape(0)->getMaterial()) << "the book's \"Default\" sheet";
    EXPECT_EQ(0x40, Get<int32_t>(body, "collisionMask"));
  }
  EXPECT_EQ((std::vector<float>{9.0f, 9.5f, 10.0f}), Times(tool));
  EXPECT_EQ(Boxes(tool), m_handedOver) << "each box handed to the dynamic-objects controller";

  // The push: 100 kg times 10 m/s along the view gives 10 m/s.
  m_physics->Step(1.0f / 60.0f);
  for (Entity* box : Boxes(tool)) {
    EXPECT_EQ(defaultMaterial, Physics::CastToRigidBody(Body(box))->GetShape(0)->getMaterial()) << "kept in flight";
  }
  for (Entity* box : Boxes(tool)) {
    const Vector v = Get<Vector>(Body(box), "linearVelocity");
    EXPECT_NEAR(6.0f, v.x, 0.05f);
    EXPECT_NEAR(8.0f, v.z, 0.05f);
  }

  Press(false);
  m_kit->Step(kFrame);
  EXPECT_EQ(3u, Boxes(tool).size()) << "released";
  Press(true);
  Set(tool, "m_tBlockFire", true);
  m_kit->Step(kFrame);
  EXPECT_EQ(3u, Boxes(tool).size()) << "blocked";
  // A box of no mass: the physics keeps 0.1 kg, and the push is none.
  Set(tool, "m_tBlockFire", false);
  Set(tool, "m_nMass", 0.0f);
  m_kit->Step(kFrame);
  ASSERT_EQ(4u, Boxes(tool).size());
  Entity* light = Body(Boxes(tool).back());
  EXPECT_NEAR(0.1f, Get<float>(light, "mass"), 1e-6f);
  m_physics->Step(1.0f / 60.0f);
  const Vector v = Get<Vector>(light, "linearVelocity");
  EXPECT_NEAR(0.0f, v.x, 1e-4f);
  EXPECT_NEAR(0.0f, v.z, 1e-4f);
}

// Ten seconds of game time after it was fired a box is deleted and leaves
// both lists; the others keep their time.
TEST_F(CameraToolTest, DeletesEachBoxWhenItsTimeIsOver) {
  MakePhysicsWorldAndControls();
  Entity* tool = StartTool();
  m_kit->Step(kFrame);  // the kit's first frame
  Press(true);
  for (int frame = 0; frame < 3; ++frame) m_kit->Step(kFrame);
  Press(false);
  std::vector<EntityRef> fired;
  for (Entity* box : Boxes(tool)) fired.push_back(EntityRef(box));
  ASSERT_EQ(3u, fired.size());
  // The first box has 9 s left: 17 frames later 0.5 s.
  for (int frame = 0; frame < 17; ++frame) m_kit->Step(kFrame);
  EXPECT_EQ((std::vector<float>{0.5f, 1.0f, 1.5f}), Times(tool));
  struct Case {
    size_t left;
    int gone;  // how many of the first boxes are gone
  };
  const Case cases[] = {{2, 1}, {1, 2}, {0, 3}};
  for (const Case& c : cases) {
    m_kit->Step(kFrame);
    EXPECT_EQ(c.left, Boxes(tool).size());
    EXPECT_EQ(c.left, Times(tool).size());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(i < c.gone, fired[i].Get() == nullptr) << "box " << i;
  }
  // A slowed game slows the countdown.
  Press(true);
  m_kit->Step(kFrame);
  Press(false);
  m_kit->SetTimeMultiplier(0.5f);
  m_kit->Step(kFrame);
  EXPECT_EQ((std::vector<float>{9.75f}), Times(tool));
}

// Without a control setup the tool never fires; without a physics world
// its hit list stays empty.
TEST_F(CameraToolTest, WithoutAControlSetupItNeverFires) {
  m_physics->Box(Vector(0.0f, 2.0f, 0.0f) + m_view * 5.0f, Vector(0.25f, 0.25f, 0.25f));
  Entity* tool = StartTool();
  EXPECT_EQ(nullptr, Ref(tool, "_eControlSetup"));
  EXPECT_EQ(nullptr, Ref(tool, "_ePhysicsWorld"));
  EXPECT_EQ(-1, Get<int32_t>(tool, "_iFireId"));
  Press(true);
  for (int frame = 0; frame < 3; ++frame) m_kit->Step(kFrame);
  EXPECT_TRUE(Boxes(tool).empty());
  EXPECT_EQ(0, Get<ScriptList<PhysicsCastHitInfo>>(tool, "_HitInfoList").Size());
}

}  // namespace
}  // namespace cameratest
