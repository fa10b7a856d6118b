// The editor camera: its speed multiplier, near clip and zoom from the
// camera options, the motion inputs' threshold, the blends' frame-time cap,
// the inputs cleared after every update, the hidden transform and its own
// streaming probe in the stream manager's list.
#include "kernel/rendering/editor/editorcamera.h"

#include <gtest/gtest.h>

#include <memory>

#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/streaming/probe/streamingprobe.h"
#include "libs/adapter/gamecontroller.h"
#include "tests/support/manualstreamclock.h"
#include "tests/support/scriptkit.h"

namespace {

// Plain data behind the fake options entity, so a test changes an option by assigning to
// g_options. Index 4 is the neutral speed, a multiplier of 1 before any factor, and the base
// offset of 6 comes back as a new camera's zoom.
struct CameraOptionValues {
  int32_t speedIndex = 4;
  float speedFactor = 2.0f;
  int32_t mode = EditorCamera::MODE_FLY;
  int32_t baseOffset = 6;
};
// Global because the property getters are plain functions; SetUp resets it so that no test
// inherits another's options.
CameraOptionValues g_options;

// The getters ignore the object pointer and read g_options, so a changed value is seen at the
// camera's next read without touching the entity.
uint32_t GetSpeedIndex(void*) { return static_cast<uint32_t>(g_options.speedIndex); }
float GetSpeedFactor(void*) { return g_options.speedFactor; }
uint32_t GetMode(void*) { return static_cast<uint32_t>(g_options.mode); }
uint32_t GetBaseOffset(void*) { return static_cast<uint32_t>(g_options.baseOffset); }
Entity* OptionsFactory(int, EntityType* type) { return new Entity(type); }

// Counts as a connected controller without hardware: the flag is set once, and the empty Update
// never polls a device that could clear it.
class ConnectedPad : public GameController {
public:
  ConnectedPad() { m_connected = true; }
  void Update(bool) override {}
};

class EditorCameraTest : public ::testing::Test {
protected:
  // Order matters here. The scene-graph types come first, because the options type derives from
  // Entity and Make looks EditorCamera up by name. The stream manager exists before any camera,
  // since a camera's probe joins its list.
  void SetUp() override {
    g_options = CameraOptionValues();
    kit.reset(new ScriptKit());
    RegisterSceneGraphTypes();
    ASSERT_NE(nullptr, RegisterStreamingProbeType());
    optionsType = new EntityType("CameraOptions", FindEntityTypeByName("Entity"));
    optionsType->SetFactory(OptionsFactory);
    optionsType->AddIntegerProperty("cameraOptions_cameraSpeedIndex", GetSpeedIndex, "GetSpeedIndex", nullptr,
                                    nullptr, nullptr, "int");
    optionsType->AddNumberProperty("cameraOptions_cameraSpeedFactor", GetSpeedFactor, "GetSpeedFactor", nullptr,
                                   nullptr, nullptr, "float");
    optionsType->AddIntegerProperty("cameraOptions_cameraMode", GetMode, "GetMode", nullptr, nullptr, nullptr, "int");
    optionsType->AddIntegerProperty("cameraOptions_defaultBaseOffset", GetBaseOffset, "GetBaseOffset", nullptr,
                                    nullptr, nullptr, "int");
    optionsType->Finalize();
    options = optionsType->CreateInstance(0);
    streams.reset(new AssetStreamManager(&clock));
    InstallEditorCamera();
    // The frame clock is shared between tests, so it starts from its defaults here and is put back
    // in TearDown.
    GetFrameClock() = FrameClock();
  }
  // Undoes SetUp from the users down to what they use: the camera goes while the stream manager
  // still lists its probe, and the options entity goes before the type it was created from.
  void TearDown() override {
    if (camera) DeleteEntity(camera);
    RemoveEditorCamera();
    streams.reset();
    DeleteEntity(options);
    delete optionsType;
    DeleteGameControllers();
    GetFrameClock() = FrameClock();
    ShutdownScripts();
    UnregisterStreamingProbeType();
    UnregisterSceneGraphTypes();
    kit.reset();
  }
  // Creates the camera through its registered type, so the installed maker is exercised too. It is
  // kept in the fixture for Tick and TearDown; a test that deletes it early must set camera back
  // to null. The check is an EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  EditorCamera* Make() {
    camera = CastToEditorCamera(FindEntityTypeByName("EditorCamera")->CreateInstance(0));
    EXPECT_NE(nullptr, camera);
    return camera;
  }
  // One scene tick of those frame times.
  void Tick(float realDelta, float scaledDelta) {
    GetFrameClock().realDelta = realDelta;
    GetFrameClock().scaledDelta = scaledDelta;
    camera->Update();
  }

  std::unique_ptr<ScriptKit> kit;
  EntityType* optionsType = nullptr;
  Entity* options = nullptr;
  ManualStreamClock clock;
  std::unique_ptr<AssetStreamManager> streams;
  EditorCamera* camera = nullptr;
};

TEST_F(EditorCameraTest, TheSceneGraphsEditorCameraTypeMakesEditorCamerasWithTheirOwnStreamingProbe) {
  // Later counts are compared with this one, so the test does not depend on the list starting
  // empty.
  const int probesBefore = streams->GetProbeCount();
  EditorCamera* editor = Make();
  ASSERT_NE(nullptr, editor);
  EXPECT_TRUE(editor->IsOfTypeName("Camera"));
  EXPECT_TRUE(editor->UpdatesWhenStopped());
  // The probe is the camera's, its transform hidden, and it stays in the
  // stream manager's list: the world streams around it.
  StreamingProbe* probe = CastToStreamingProbe(editor->GetStreamingProbe());
  ASSERT_NE(nullptr, probe);
  EXPECT_TRUE(probe->IsCameraOwned());
  EXPECT_EQ(probesBefore + 1, streams->GetProbeCount());
  EXPECT_FLOAT_EQ(6.0f, editor->GetZoom());
  DeleteEntity(editor);
  // Stops TearDown from deleting the camera a second time.
  camera = nullptr;
  EXPECT_EQ(probesBefore, streams->GetProbeCount());
  // Without the rendering layer's maker the type makes a plain camera.
  RemoveEditorCamera();
  Entity* plain = FindEntityTypeByName("EditorCamera")->CreateInstance(0);
  EXPECT_EQ(nullptr, CastToEditorCamera(plain));
  DeleteEntity(plain);
}

// The multiplier is 2^(index - 4), times the factor if it is switched on: index 1 gives 0.125, and
// a factor of 3 makes it 0.375. With the switch off the factor of 2 in the first rows has no
// effect.
TEST_F(EditorCameraTest, TheSpeedMultiplierDoublesPerIndexFromASixteenth) {
  const struct {
    int32_t index;
    bool useFactor;
    float factor, expected;
  } cases[] = {{0, false, 2, 0.0625f}, {8, false, 2, 16}, {4, false, 2, 1}, {4, true, 2, 2}, {1, true, 3, 0.375f}};
  EditorCamera* editor = Make();
  for (const auto& c : cases) {
    g_options.speedIndex = c.index;
    g_options.speedFactor = c.factor;
    editor->m_useSpeedFactor = c.useFactor;
    EXPECT_FLOAT_EQ(c.expected, editor->SpeedMultiplier()) << c.index << " " << c.useFactor;
  }
}

// The orbit rows fit near clip * 0.05 * end scale with a floor of 0.1: 10 * 0.05 * 4 = 2, while 10
// * 0.05 * 0.01 = 0.005 is raised to 0.1. Fly mode ignores the scale, so 1 stays 1 at scale 4, but
// it keeps the same floor.
TEST_F(EditorCameraTest, TheOrbitNearClipScalesByTheEndScaleAndStaysAtLeastATenth) {
  const struct {
    int32_t mode;
    float nearClip, endScale, expected;
  } cases[] = {{EditorCamera::MODE_ORBIT, 1, 1, 0.1f},  {EditorCamera::MODE_ORBIT, 1, 0.01f, 0.1f},
               {EditorCamera::MODE_ORBIT, 10, 1, 0.5f}, {EditorCamera::MODE_ORBIT, 10, 0.01f, 0.1f},
               {EditorCamera::MODE_ORBIT, 10, 4, 2.0f}, {EditorCamera::MODE_FLY, 1, 4, 1.0f},
               {EditorCamera::MODE_FLY, 0.05f, 1, 0.1f}};
  EditorCamera* editor = Make();
  for (const auto& c : cases) {
    g_options.mode = c.mode;
    editor->SetNearClip(c.nearClip);
    editor->m_blendEndScale = c.endScale;
    EXPECT_FLOAT_EQ(c.expected, editor->GetNearClip()) << c.mode << " " << c.nearClip << " " << c.endScale;
  }
}

TEST_F(EditorCameraTest, ZoomIsNeverNegativeAndOrbitKeepsTheCameraBehindItsCentre) {
  EditorCamera* editor = Make();
  // Clamping to 0 also replaces the initial zoom of 6, which makes the later step to 4 a full four
  // units.
  editor->SetZoom(-3.0f);
  EXPECT_EQ(0.0f, editor->GetZoom());
  EXPECT_EQ(0.0f, editor->GetLocalPos().z) << "outside orbit mode the zoom is only recorded";
  g_options.mode = EditorCamera::MODE_ORBIT;
  editor->SetZoom(4.0f);  // from 0 to 4: backwards along the view axis
  EXPECT_FLOAT_EQ(-4.0f, editor->GetLocalPos().z);
  // Turned half round the y axis, the camera backs off along its own axis.
  editor->GetTransform().SetLocalOrient(Quat(0, 1, 0, 0), TRANSFORM_ORIENTATION);
  // Zooming from 4 to 1 brings the camera 3 units forward. After the half turn forward is -z, so
  // it goes from -4 to -7.
  editor->SetZoom(1.0f);
  EXPECT_NEAR(-7.0f, editor->GetLocalPos().z, 1e-5f);
  // A blend halfway between scales 1 and 3 scales the distance.
  editor->m_positionBlend = 1;
  // The easing is 1 - (1 - p)^2, so this progress gives 1 - 0.5 = 0.5. The scale is then 1 + 0.5 *
  // (3 - 1) = 2, and a zoom of 4 becomes a distance of 8.
  editor->m_positionBlendProgress = 1.0f - 0.70710678f;  // eased: 0.5
  editor->m_blendEndScale = 3.0f;
  EXPECT_NEAR(2.0f * 4.0f, editor->ZoomDistance(4.0f), 1e-4f);
}

TEST_F(EditorCameraTest, AnalogueInputsMoveOnlyAboveThreeTenths) {
  AddGameController(new ConnectedPad());
  EditorCamera* editor = Make();
  editor->m_padControl = 1;
  // The threshold is strict: exactly 0.3 in either direction is ignored. Above it the whole input
  // counts, not just the excess, so 0.31 moves 10 * 0.1 * 0.31 * 2 = 0.62 along -z.
  const struct {
    float input, expectedZ;
  } cases[] = {{0.3f, 0.0f}, {-0.3f, 0.0f}, {0.31f, -10.0f * 0.1f * 0.31f * 2.0f}};
  for (const auto& c : cases) {
    editor->GetTransform().SetLocalPosition(Vector(0, 0, 0), TRANSFORM_POSITION);
    editor->m_forwardInput = c.input;
    Tick(0.1f, 0.1f);
    EXPECT_NEAR(c.expectedZ, editor->GetLocalPos().z, 1e-5f) << c.input;
  }
  // Strafe and up move along the camera's own axes; without pad control
  // nothing moves.
  editor->GetTransform().SetLocalPosition(Vector(0, 0, 0), TRANSFORM_POSITION);
  // The forward input was cleared by the last tick, so only these two act. Strafe follows the same
  // formula, 10 * 0.1 * 0.5 * 2 = 1.
  editor->m_strafeInput = 0.5f;
  editor->m_upInput = 1;
  Tick(0.1f, 0.1f);
  EXPECT_NEAR(1.0f, editor->GetLocalPos().x, 1e-5f);
  EXPECT_NEAR(1.0f, editor->GetLocalPos().y, 1e-5f);
  editor->m_padControl = 0;
  // Set again because the previous update cleared it; otherwise x would stay at 1 even with pad
  // control on.
  editor->m_strafeInput = 0.5f;
  Tick(0.1f, 0.1f);
  EXPECT_NEAR(1.0f, editor->GetLocalPos().x, 1e-5f);
}

// The frame time is capped at 0.1 s and the position blend advances by 2 per second, so half a
// second counts as 0.2 rather than 1.
TEST_F(EditorCameraTest, AHalfSecondFrameAdvancesAPositionBlendByAFifth) {
  EditorCamera* editor = Make();
  editor->m_positionBlend = 1;
  editor->m_blendEndPosition = Vector4(10, 0, 0, 1);
  Tick(0.5f, 0.5f);
  EXPECT_FLOAT_EQ(0.2f, editor->m_positionBlendProgress);
  // The eased weight is 1 - 0.8^2 = 0.36, which puts the camera at x = 3.6 on its way to 10.
  const float g = 1.0f - 0.8f * 0.8f;
  EXPECT_NEAR(10.0f * g, editor->GetWorldPos().x, 1e-4f);
  // The orientation blend runs at half that rate; a blend ends at 1.
  editor->m_orientationBlend = 1;
  editor->m_blendEndOrientation = Quat(0, 1, 0, 0);
  Tick(0.05f, 0.05f);
  EXPECT_FLOAT_EQ(0.05f, editor->m_orientationBlendProgress);
  // The position blend stands at 0.3 by now and gains 0.2 a tick, so it would pass 1 on the
  // fourth. The remaining ticks show that it stays at the end point.
  for (int i = 0; i < 10; ++i) Tick(0.1f, 0.1f);
  EXPECT_EQ(0, editor->m_positionBlend);
  EXPECT_FLOAT_EQ(1.0f, editor->m_positionBlendProgress);
  EXPECT_NEAR(10.0f, editor->GetWorldPos().x, 1e-4f);
  // A change of camera mode cancels a running blend.
  editor->m_orientationBlendProgress = 0.0f;
  editor->m_orientationBlend = 1;
  g_options.mode = EditorCamera::MODE_ORBIT;
  Tick(0.1f, 0.1f);
  EXPECT_EQ(0, editor->m_orientationBlend);
  EXPECT_EQ(0.0f, editor->m_orientationBlendProgress);
}

TEST_F(EditorCameraTest, EveryUpdateClearsTheControlInputs) {
  // The first pass has neither pad nor pad control, the second has both: inputs are cleared even
  // when they moved nothing.
  for (bool moving : {false, true}) {
    if (moving) AddGameController(new ConnectedPad());
    EditorCamera* editor = Make();
    editor->m_padControl = moving;
    editor->m_strafeInput = editor->m_forwardInput = editor->m_yawInput = editor->m_pitchInput = 0.9f;
    editor->m_upInput = editor->m_downInput = 1;
    Tick(0.1f, 0.1f);
    EXPECT_EQ(0.0f, editor->m_strafeInput);
    EXPECT_EQ(0.0f, editor->m_forwardInput);
    EXPECT_EQ(0.0f, editor->m_yawInput);
    EXPECT_EQ(0.0f, editor->m_pitchInput);
    EXPECT_EQ(0, editor->m_upInput);
    EXPECT_EQ(0, editor->m_downInput);
    // Yaw and pitch must leave a unit quaternion, or the error would build up over updates.
    EXPECT_NEAR(1.0f, editor->GetLocalOrient().Length(), 1e-5f);
    DeleteEntity(editor);
    camera = nullptr;
  }
}

TEST_F(EditorCameraTest, TheTransformIsHiddenFromThePropertyLists) {
  EditorCamera* editor = Make();
  const EntityType* type = editor->GetType();
  // The descriptors must still be found: the properties are disabled for this camera, not removed
  // from the type. The far clip below shows that other properties stay enabled.
  for (const char* name : {"localPos", "localOrient"}) {
    const PropertyDescriptor* descriptor = type->FindPropertyDescriptor(GetPropertyId(name));
    ASSERT_NE(nullptr, descriptor) << name;
    EXPECT_FALSE(editor->IsPropertyEnabled(descriptor)) << name;
  }
  const PropertyDescriptor* far = type->FindPropertyDescriptor(GetPropertyId("farClip"));
  ASSERT_NE(nullptr, far);
  EXPECT_TRUE(editor->IsPropertyEnabled(far));
}

}  // namespace
