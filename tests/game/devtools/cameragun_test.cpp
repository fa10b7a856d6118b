// DebugCameraTool (31) and local_castray_camgun (182) against their tables
// and at work over the engine's physics: the view ray and its sorted hits,
// the boxes shot while "Fire" (a key of a virtual keyboard) is held, their
// fade in the last second and their deletion once their time is below
// zero; the probe's marks on the scene and the hits a node confirms on its
// own geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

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

const RegistrationTablesEntry kCameraGunTables(
    [] {
      const char* const box = "control=slider|min=0.0|max=1000.0|category=Box";
      return std::vector<RegistrationTable>{
          {{"DebugCameraTool", 31, "Node", nullptr, false, false},
           {{"m_nMass", "number", "100.000000", box, 3, 0x4b4e6ae1u},
            {"m_nvelocity", "number", "10.000000", box, 3, 0xb542d022u},
            {"m_nSize", "number", "0.500000", "control=slider|min=0.0|max=10.0|category=Box", 3, 0x335efa89u},
            {"m_nDelay", "number", "0.000000", "control=slider|min=0.0|max=5.0|category=Box", 3, 0x54422912u},
            {"m_tNoFire", "truth", "false", "control=truth", 3, 0x52923cdeu},
            {"_lHits", "list(PhysicsCastHitInfo)", nullptr, nullptr, 0, 0x0adc56bdu},
            {"_ePhysicsWorld", "Entity", nullptr, nullptr, 0, 0x0bc0ff78u},
            {"_eControlSetup", "Entity", nullptr, nullptr, 0, 0x4b00cdabu},
            {"_iFireId", "integer", nullptr, nullptr, 0, 0x7abff280u},
            {"_eObject", "Entity", nullptr, nullptr, 0, 0xc766f27au},
            {"_eObjectList", "list(Entity)", nullptr, nullptr, 0, 0x8cfc8fe4u},
            {"_nTimeList", "list(number)", nullptr, nullptr, 0, 0xd5fdb06cu}},
           {{"_root", EXPECT_ROOT, 3, {}},
            {"start", EXPECT_HANDLER, 3, {}, 0},
            {"StateMain", EXPECT_STATE, 1, {"vfrompos:vector", "i:integer"}},
            {"Init", EXPECT_FUNCTION, 1, {}}}},
          {{"local_castray_camgun", 182, "Node", nullptr, false, false},
           {{"lCastHits", "list(PhysicsCastHitInfo)", nullptr, nullptr, 3, 0x25242074u},
            {"ePhysicsWorld", "Entity", nullptr, nullptr, 3, 0xa87b076au},
            {"eControlSetup", "Entity", nullptr, nullptr, 3, 0xe8bb35b9u},
            {"iFireId", "integer", nullptr, nullptr, 3, 0x55478449u},
            {"nUnused", "number", nullptr, nullptr, 3, 0x8d98c956u},
            {"nReset1", "number", nullptr, nullptr, 3, 0x08ebe8ecu},
            {"nReset2", "number", nullptr, nullptr, 3, 0x5faea4b1u},
            {"nReset3", "number", nullptr, nullptr, 3, 0x716b7883u}},
           {{"_root", EXPECT_ROOT, 3, {}},
            {"start", EXPECT_HANDLER, 3, {}, 0},
            {"main", EXPECT_STATE, 1, {"i:integer", "vfrompos:vector"}},
            {"Init", EXPECT_FUNCTION, 1, {}}}},
      };
    },
    {31, 182});

// The properties registered by id.
const ScriptPropertyId kNoFireId{0x52923cdeu}, kHitsId{0x0adc56bdu}, kCastHitsId{0x25242074u};
const ScriptPropertyId kResetIds[] = {{0x08ebe8ecu}, {0x5faea4b1u}, {0x716b7883u}};

const int kGunSpaceKey = 57;
const float kGunFrame = 0.5f;
const char* const kGunBoxTexture = "/Textures/Grids/gray.BMP";

// One "AnnotateSphere" the scene was given.
struct Mark {
  Vector at;
  float radius, duration;
  int32_t colour;
};

class CameraGunTest : public CameraTest {
protected:
  void BeforeStart() override {
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    m_kit->UseMockupBoxType();
    m_kit->UseInputNodes();
    m_kit->UseEffectNodeTypes();
    // A mock-up box builds its geometry on the graphics device.
    m_kit->UseGraphicsDevice();
  }
  void SetUp() override {
    CameraTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    m_keys = AttachVirtualKeyboard();
    m_keyboard = CreateKeyboard();
    ASSERT_TRUE(m_keys && m_keyboard);
    m_camera = m_kit->MakeNode("Camera", "view", Root());
    Place(m_camera, m_eye, m_view);
    m_kit->Scene()->StartPlay();
    m_kit->Scene()->SetGameCamera(m_camera);
  }
  void TearDown() override {
    DeleteKeyboard();
    DetachAllVirtualInputDevices();
    m_physics.reset();
    CameraTest::TearDown();
  }
  Node* Root() { return static_cast<Node*>(m_kit->Scene()); }
  void Place(Entity* camera, const Vector& at, const Vector& view) {
    Set(camera, "worldPos", at);
    Set(camera, "worldOrient", Quat::FromRotationArc(Vector(0.0f, 0.0f, 1.0f), view));
  }
  void MakePhysicsWorldAndControls() {
    Entity* world = m_physics->World();
    ASSERT_NE(nullptr, world);
    world->SetName("Physicsworld");
    Entity* setup = m_kit->MakeNode("ControlSetup", "ControlSetup", Root());
    Entity* fire = m_kit->MakeNode("Control", "Fire", CastToNodeClass(setup));
    Kit().SetPropertyValue<ScriptText>(fire, "keyStr", ScriptText("SPACE"));
    CastToControlSetup(setup)->Rebuild();
  }
  Entity* StartTool(const char* script) {
    Entity* tool = Make(script, "tool");
    EXPECT_NE(nullptr, tool);
    m_physics->Keep(tool);
    Kit().Send(tool, "start");
    return tool;
  }
  void Press(bool down) {
    m_keys->keys[kGunSpaceKey] = down ? 0x80 : 0;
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
  void WatchMarks() {
    const uint32_t sphere = ScriptMessageId("AnnotateSphere(vector,number,number,integer)");
    Kit().WatchDeliveriesTo(Scene(), [this, sphere](const ScriptDelivery& d) {
      if (d.messageId == sphere)
        m_marks.push_back(Mark{GetCellVector(d.cells), GetCellFloat(d.cells + 3), GetCellFloat(d.cells + 4), GetCellInt(d.cells + 5)});
    });
  }

  std::unique_ptr<PhysicsScene> m_physics;
  VirtualInputDevice* m_keys = nullptr;
  Keyboard* m_keyboard = nullptr;
  const Vector m_eye = Vector(0.0f, 2.0f, 0.0f);
  const Vector m_view = Vector(0.6f, 0.0f, 0.8f);
  Entity* m_camera = nullptr;
  std::vector<Mark> m_marks;
};

TEST_F(CameraGunTest, BothModulesMatchTheirTables) {
  for (int module : {31, 182}) EXPECT_EQ(Lines(), CheckRegisteredModule(module)) << module;
}

TEST_F(CameraGunTest, TheToolCastsFortyUnitsAlongTheCurrentCameraNearestFirst) {
  MakePhysicsWorldAndControls();
  CollisionBoxNode* near = m_physics->Box(m_eye + m_view * 5.0f, Vector(0.25f, 0.25f, 0.25f));
  CollisionBoxNode* far = m_physics->Box(m_eye + m_view * 35.0f, Vector(0.25f, 0.25f, 0.25f));
  m_physics->Box(m_eye + m_view * 45.0f, Vector(0.25f, 0.25f, 0.25f));  // past the end
  m_physics->Step(1.0f / 60.0f);
  Entity* tool = StartTool("DebugCameraTool");
  EXPECT_EQ(m_physics->World(), Ref(tool, "_ePhysicsWorld"));
  EXPECT_EQ(0, Get<int32_t>(tool, "_iFireId"));
  m_kit->Step(kGunFrame);
  const ScriptList<PhysicsCastHitInfo> hits = Kit().Property<ScriptList<PhysicsCastHitInfo>>(tool, kHitsId);
  ASSERT_EQ(2, hits.Size());
  EXPECT_EQ(static_cast<Entity*>(near), hits[0]->node().Get().Get());
  EXPECT_EQ(static_cast<Entity*>(far), hits[1]->node().Get().Get());
  EXPECT_TRUE(Boxes(tool).empty()) << "not pressed";
}

// Held for three frames: a box a frame, placed before the camera, sized,
// dynamic, of the tool's mass, on the mock-up book, named, pushed
// with an impulse of mass times speed (1000 by default: 10 along the view).
TEST_F(CameraGunTest, HoldingFireShootsOneBoxAFrameWithTheImpulseOfMassTimesSpeed) {
  MakePhysicsWorldAndControls();
  m_physics->Assets().MakeAsset(Texture::s_type, kGunBoxTexture);
  PivotBook* book = m_physics->MakeBook(MockupBox::kPivotBookName, {"plain", "Default"});
  ASSERT_NE(nullptr, book);
  const uint16_t defaultMaterial = PivotBookKit::SheetOf(book, 1)->GetMaterialIndex();
  ASSERT_NE(PivotBookKit::SheetOf(book, 0)->GetMaterialIndex(), defaultMaterial);
  Entity* tool = StartTool("DebugCameraTool");
  m_kit->Step(kGunFrame);
  Press(true);
  for (int frame = 1; frame <= 3; ++frame) {
    m_kit->Step(kGunFrame);
    const std::vector<Entity*> boxes = Boxes(tool);
    ASSERT_EQ(static_cast<size_t>(frame), boxes.size());
    Entity* box = boxes.back();
    EXPECT_EQ(box, Ref(tool, "_eObject"));
    EXPECT_STREQ("MockupBox", box->GetTypeName());
    EXPECT_STREQ("CreatedByDebugCameraTool", box->GetName());
    EXPECT_EQ(CastToNodeClass(tool), CastToNodeClass(box)->GetParent());
    EXPECT_EQ(Scene(), Ref(box, "transformParent"));
    const Vector at = Get<Vector>(box, "worldPos") - (m_eye + m_view * 0.1f);
    EXPECT_LT(at.Length(), 1e-4f) << "in front of the camera";
    for (const char* edge : {"width", "depth", "height"}) EXPECT_FLOAT_EQ(0.5f, Get<float>(box, edge)) << edge;
    EXPECT_EQ(2, Get<int32_t>(box, "movementType"));
    EXPECT_EQ(std::string(kGunBoxTexture), std::string(Get<ScriptText>(box, "texture").CStr()));
    Entity* body = Ref(box, "actor");
    ASSERT_NE(nullptr, body);
    EXPECT_FLOAT_EQ(100.0f, Get<float>(body, "mass"));
    EXPECT_EQ(0, Get<int32_t>(body, "collisionGroup"));
    Physics::RigidBody* rigid = Physics::CastToRigidBody(body);
    ASSERT_NE(nullptr, rigid);
    ASSERT_GT(rigid->GetShapeCount(), 0);
    EXPECT_EQ(defaultMaterial, rigid->GetShape(0)->getMaterial()) << "the book's \"Default\" sheet";
    EXPECT_NEAR(100.0f, rigid->GetMass(), 1e-3f);
    EXPECT_EQ(static_cast<Entity*>(book), Ref(box, "pivotBookAsset"));
  }
  EXPECT_EQ((std::vector<float>{9.0f, 9.5f, 10.0f}), Times(tool));
  m_physics->Step(1.0f / 60.0f);
  for (Entity* box : Boxes(tool)) {
    const Vector v = Get<Vector>(Ref(box, "actor"), "linearVelocity");
    EXPECT_NEAR(6.0f, v.x, 0.05f) << "1000 over 100 along the view";
    EXPECT_NEAR(8.0f, v.z, 0.05f);
  }
  Press(false);
  m_kit->Step(kGunFrame);
  EXPECT_EQ(3u, Boxes(tool).size()) << "released";
  Press(true);
  Kit().SetPropertyValue(tool, kNoFireId, true);
  m_kit->Step(kGunFrame);
  EXPECT_EQ(3u, Boxes(tool).size()) << "not to fire";
}

// A box shows as much of itself as it has time left in its last second; at
// a lifetime of exactly 0 it stays (opacity 0) and it is deleted in the
// first frame its lifetime is below 0.
TEST_F(CameraGunTest, ABoxFadesInItsLastSecondAndGoesOnceItsTimeIsBelowZero) {
  MakePhysicsWorldAndControls();
  Entity* tool = StartTool("DebugCameraTool");
  m_kit->Step(kGunFrame);
  Press(true);
  m_kit->Step(kGunFrame);
  Press(false);
  ASSERT_EQ(1u, Boxes(tool).size());
  const EntityRef box(Boxes(tool)[0]);
  const float opaque = Get<float>(box.Get(), "opacity");
  for (int frame = 0; frame < 18; ++frame) m_kit->Step(kGunFrame);
  EXPECT_EQ(std::vector<float>{1.0f}, Times(tool));
  EXPECT_EQ(opaque, Get<float>(box.Get(), "opacity")) << "not before its last second";
  m_kit->Step(kGunFrame);
  EXPECT_FLOAT_EQ(0.5f, Get<float>(box.Get(), "opacity"));
  m_kit->Step(kGunFrame);
  ASSERT_NE(nullptr, box.Get()) << "a lifetime of 0 is not below 0";
  EXPECT_FLOAT_EQ(0.0f, Get<float>(box.Get(), "opacity"));
  m_kit->Step(kGunFrame);
  EXPECT_EQ(nullptr, box.Get());
  EXPECT_TRUE(Boxes(tool).empty());
  EXPECT_TRUE(Times(tool).empty());
}

TEST_F(CameraGunTest, WithoutAControlSetupOrPhysicsWorldTheToolStaysIdle) {
  m_physics->Box(m_eye + m_view * 5.0f, Vector(0.25f, 0.25f, 0.25f));
  Entity* tool = StartTool("DebugCameraTool");
  EXPECT_EQ(nullptr, Ref(tool, "_eControlSetup"));
  EXPECT_EQ(-1, Get<int32_t>(tool, "_iFireId"));
  Press(true);
  for (int frame = 0; frame < 3; ++frame) m_kit->Step(kGunFrame);
  EXPECT_TRUE(Boxes(tool).empty());
  EXPECT_EQ(0, Kit().Property<ScriptList<PhysicsCastHitInfo>>(tool, kHitsId).Size());
}

// The probe looks from the editor camera at sheets of mask 32. Every hit is
// marked small; with "Fire" held the hits whose node's own geometry meets
// the ray again are marked big: a textured mock-up box has geometry, a bare
// collision box has none.
TEST_F(CameraGunTest, TheProbeMarksEveryHitAndBigOnlyThoseItsNodeConfirms) {
  MakePhysicsWorldAndControls();
  m_physics->Assets().MakeAsset(Texture::s_type, kGunBoxTexture);
  PivotBook* boxBook = m_physics->MakeBook(MockupBox::kPivotBookName, {"probed"});
  ASSERT_NE(nullptr, boxBook);
  PivotBookKit::SheetOf(boxBook, 0)->SetCollisionMask(32);
  PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(32 | 1);
  Entity* editor = Ref(Scene(), "editorCamera");
  ASSERT_NE(nullptr, CastToPivotNode(editor));
  Place(editor, m_eye, m_view);
  CollisionBoxNode* bare = m_physics->Box(m_eye + m_view * 4.0f, Vector(0.25f, 0.25f, 0.25f));
  Entity* crate = m_kit->MakeNode("MockupBox", "crate", Root());
  m_physics->Keep(crate);
  Set(crate, "texture", ScriptText(kGunBoxTexture));
  Set(crate, "worldPos", m_eye + m_view * 8.0f);
  m_physics->Step(1.0f / 60.0f);
  WatchMarks();
  Entity* probe = StartTool("local_castray_camgun");
  Kit().SetPropertyValue(probe, kResetIds[0], 5.0f);
  m_kit->Step(kGunFrame);
  const ScriptList<PhysicsCastHitInfo> hits = Kit().Property<ScriptList<PhysicsCastHitInfo>>(probe, kCastHitsId);
  ASSERT_EQ(2, hits.Size());
  EXPECT_EQ(static_cast<Entity*>(bare), hits[0]->node().Get().Get());
  EXPECT_EQ(crate, hits[1]->node().Get().Get());
  const Vector crateHit = hits[1]->vpoint().Get();
  ASSERT_EQ(2u, m_marks.size()) << "both hits, small";
  for (int i = 0; i < 2; ++i) {
    EXPECT_LT((m_marks[i].at - hits[i]->vpoint().Get()).Length(), 1e-5f);
    EXPECT_EQ(0.1f, m_marks[i].radius);
    EXPECT_EQ(0.1f, m_marks[i].duration);
    EXPECT_EQ(3, m_marks[i].colour);
  }
  EXPECT_EQ(5.0f, Kit().Property<float>(probe, kResetIds[0])) << "no fire pass yet";

  m_marks.clear();
  Press(true);
  m_kit->Step(kGunFrame);
  // Each pivot node hit is asked about its own geometry along the same ray;
  // only what it confirms is marked big (a node without built geometry
  // confirms nothing).
  const char kLocalCast[] = "localcastray_closesthit(vector,vector,PhysicsCastHitInfo):truth";
  EXPECT_EQ(1, Kit().CountReceived(crate, kLocalCast));
  // The crate's built geometry meets the ray again; the bare box has none.
  ASSERT_EQ(3u, m_marks.size()) << "the two small marks and the crate's big one";
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(0.1f, m_marks[i].radius) << "the small marks first";
  EXPECT_EQ(0.2f, m_marks[2].radius);
  EXPECT_EQ(1.0f, m_marks[2].duration);
  EXPECT_EQ(2, m_marks[2].colour);
  // On the ray, where the crate's drawn face meets it: within the physics
  // shape's margin of where its body met it.
  const Vector along = m_marks[2].at - m_eye;
  EXPECT_LT((along - m_view * along.Dot(m_view)).Length(), 1e-3f);
  EXPECT_LT((m_marks[2].at - crateHit).Length(), 0.05f);
  for (const ScriptPropertyId& reset : kResetIds) EXPECT_EQ(0.0f, Kit().Property<float>(probe, reset)) << reset.id;
}

}  // namespace
}  // namespace cameratest
