#pragma once
// The fixture of the camera box guns' tests (CameraTool, DebugCameraTool):
// the kit over the engine's physics with mock-up boxes, input nodes and a
// graphics device, a virtual keyboard whose space key is the "Fire"
// control, and a camera at (0, 2, 0) looking along (0.6, 0, 0.8) that the
// playing scene renders through.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/input/controlsetup.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/win32/keyboard_win32.h"
#include "platform/dinput/dinput.h"
#include "tests/game/cameras/camerafixture.h"
#include "tests/support/physicsscene.h"

namespace cameratest {

// A gun type under test and where its tables differ.
struct BoxGun {
  const char* script;
  // How the test spells the book's "Default" sheet (found without regard
  // to case).
  const char* defaultSheet;
  // The hit list and the fire switch: by name, or by id where the type
  // declares them by id (name null).
  const char* hitsName;
  ScriptPropertyId hitsId;
  const char* holdFireName;
  ScriptPropertyId holdFireId;
};

const BoxGun kCameraToolGun{"CameraTool", "default", "_HitInfoList", {0}, "m_tBlockFire", {0}};
const BoxGun kDebugCameraToolGun{"DebugCameraTool", "Default", nullptr, {0x0adc56bdu}, nullptr, {0x52923cdeu}};

inline std::ostream& operator<<(std::ostream& out, const BoxGun& gun) { return out << gun.script; }

class BoxGunTest : public CameraTest {
protected:
  static constexpr int kFireKey = 57;  // space
  static constexpr float kGunStep = 0.5f;
  static constexpr const char* kGrayTexture = "/Textures/Grids/gray.BMP";

  explicit BoxGunTest(const BoxGun& gun) : m_gun(gun) {}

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
    // Playing, the scene renders through its game camera.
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
  Entity* StartTool() { return StartTool(m_gun.script); }
  Entity* StartTool(const char* script) {
    Entity* tool = Make(script, "tool");
    EXPECT_NE(nullptr, tool);
    // Gone with the physics scene, before the assets its boxes hold.
    m_physics->Keep(tool);
    Kit().Send(tool, "start");
    return tool;
  }
  void Press(bool down) {
    m_keys->keys[kFireKey] = down ? 0x80 : 0;
    m_keyboard->Update();
  }
  // "Fire" held for that many frames, then released.
  void HoldFire(int frames) {
    Press(true);
    for (int frame = 0; frame < frames; ++frame) m_kit->Step(kGunStep);
    Press(false);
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
  ScriptList<PhysicsCastHitInfo> Hits(Entity* tool) {
    typedef ScriptList<PhysicsCastHitInfo> HitList;
    return m_gun.hitsName ? Kit().Property<HitList>(tool, m_gun.hitsName) : Kit().Property<HitList>(tool, m_gun.hitsId);
  }
  void SetHoldFire(Entity* tool, bool hold) {
    if (m_gun.holdFireName) {
      Kit().SetPropertyValue(tool, m_gun.holdFireName, hold);
    } else {
      Kit().SetPropertyValue(tool, m_gun.holdFireId, hold);
    }
  }
  Entity* Body(Entity* box) { return Ref(box, "actor"); }

  const BoxGun m_gun;
  std::unique_ptr<PhysicsScene> m_physics;
  VirtualInputDevice* m_keys = nullptr;
  Keyboard* m_keyboard = nullptr;
  const Vector m_eye = Vector(0.0f, 2.0f, 0.0f);
  const Vector m_view = Vector(0.6f, 0.0f, 0.8f);
  Entity* m_camera = nullptr;
};

}  // namespace cameratest
