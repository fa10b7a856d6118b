/*
 * Builds the scene the character camera tests run in and gives them helpers to drive and inspect
 * it. BeforeStart picks the doubles and the physics, then SetUp registers the hero's module and
 * makes the nodes parent first, because a child is made with its parent at hand. Initialising and
 * activating the camera is left to the test, through Load and Activate. CompanionLog and
 * LogCollectorCharacter share the one log behind CameraDoubleLog, which SetUp empties as its last
 * step.
 */
#include "tests/game/cameras/charactercamerafixture.h"

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/cameradoubles.h"

namespace cameratest {
namespace {

// The followed hero: a pivot node that answers its health fraction and
// names its character type, its animation controller and its velocity.
struct CamHero : ScriptModule<CamHero> {};
const CamHero::Property<int32_t> kCamHeroType{"_iCharacterType:integer", "0", nullptr, 3};
const CamHero::Property<EntityRef> kCamHeroVisual{"m_eCharacterVisual:entity", nullptr, nullptr, 3};
const CamHero::Property<float> kCamHeroHealth{"camHeroHealth:number", "1", nullptr, 3};
const CamHero::Property<EntityRef> kCamHeroAnimationCtrl{"m_eAnimationCtrl:entity", nullptr, nullptr, 3};
const CamHero::Property<Vector> kCamHeroVelocity{"m_vVelocity:vector", nullptr, nullptr, 3};
constexpr ScriptMessage<float()> kCamHeroGetHealth{"command_get_health_fraction:number"};
struct CamHeroRoot : CamHero::Block<CamHeroRoot> {
  void OnGetHealth(ScriptReply<float> out) { out = Property(kCamHeroHealth).Get(); }
};
const int kCamHeroIndex = 611;

}  // namespace

void CharacterCameraTest::BeforeStart() {
  UseCameraDoubles(*m_kit);
  UseCharacterCameraDoubles(*m_kit);
  m_kit->UsePhysicsNodeTypes();
  m_kit->UseRealPhysicsWorld();
}

void CharacterCameraTest::SetUp() {
  CameraTest::SetUp();
  // A failed assertion in the base SetUp returns from that function alone, so this check stops the
  // rest from running on a half-built kit.
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(nullptr, RegisterScriptModule<CamHero>(ScriptModuleHeader("CamHero", kCamHeroIndex).Base("PivotNode"),
                                                   {RootBlock<CamHeroRoot>(), On<&CamHeroRoot::OnGetHealth>(kCamHeroGetHealth)}));
  m_ctrl = Make("CameraCtrl", "ctrl", "Camera");
  ASSERT_NE(nullptr, m_ctrl);
  Kit().Send(m_ctrl, "initialize_local");
  m_camera = Make("CharacterCamera", "cam", "Node", CastToNodeClass(m_ctrl));
  ASSERT_NE(nullptr, m_camera);
  m_ai = Make("CharacterCameraAI", "ai", "Node", CastToNodeClass(m_camera));
  m_stateManager = Make("CharacterCameraStateManager", "manipulator", "Node", CastToNodeClass(m_camera));
  m_collector = Make("CameraDataCollector", "collector", "Node", CastToNodeClass(m_stateManager));
  Set(m_stateManager, "m_eCamDataCollector", m_collector);
  m_def = Make("CharacterCameraDef", "def");
  Set(m_camera, "_eDef", m_def);
  m_input = Make("InputCtrl", "input");
  Set(m_kit->Library(14), "_eInputCtrl", m_input);
  SetMetaDevice(-1);
  m_hero = Make("CamHero", "hero", "PivotNode");
  ASSERT_NE(nullptr, m_hero);
  CameraDoubleLog().clear();
}

void CharacterCameraTest::Load() {
  Kit().Send(m_camera, "initialize_local");
  Kit().Send(m_camera, "initialize_external");
}

void CharacterCameraTest::Activate(int32_t player) {
  Kit().SendValues(m_camera, "command_activate(integer,entity)", player, EntityRef(m_hero));
}

void CharacterCameraTest::SetMetaDevice(int32_t device) {
  // The list is changed without being written back, so this relies on Get handing out a view of
  // the property's own list. m_input has to exist by now.
  ScriptList<int32_t> devices = Get<ScriptList<int32_t>>(m_input, "m_iPlayerMetaDevice");
  devices.Clear();
  devices.PushBack(device);
}

void CharacterCameraTest::Frame(float seconds) {
  m_kit->Step(seconds);
  // The clocks have moved by now, so the task resumes with the new time.
  m_camera->RunScriptTask();
}

void CharacterCameraTest::Update() { Kit().Send(m_camera, "command_update_camera"); }

std::vector<int> CharacterCameraTest::Blocks() {
  std::vector<int> blocks;
  Task* task = Kit().GetTask(m_camera);
  // Without a task the result is empty, as for a task with no frames.
  if (!task) return blocks;
  for (int i = 0; i < task->GetFrameCount(); ++i) blocks.push_back(task->GetFrame(i)->m_block);
  return blocks;
}

bool CharacterCameraTest::LocalCells(int block, const char* name, ValueCell** cells, int occurrence) {
  *cells = m_kit->BlockLocalCells(m_camera, block, name, occurrence);
  return *cells != nullptr;
}

std::vector<std::string> CharacterCameraTest::CompanionLog() {
  std::vector<std::string> lines;
  for (const std::string& line : CameraDoubleLog()) {
    // The camera entity is named cam. The space in the prefix keeps lines of other names that
    // merely begin with those letters.
    if (line.compare(0, 4, "cam ") != 0) lines.push_back(line);
  }
  return lines;
}

void CharacterCameraTest::LogCollectorCharacter() {
  Kit().WatchDeliveries({"CameraDataCollector"}, [](const ScriptDelivery& d) {
    const std::string line = ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells);
    const size_t colon = line.find(": ");
    // The 27 characters are the message name with its opening bracket, compared just past the
    // colon and space. The missing-colon test has to come first, since colon + 2 would otherwise
    // wrap round.
    if (colon == std::string::npos || line.compare(colon + 2, 27, "command_set_character_root(") != 0) return;
    CameraDoubleLog().push_back(line.substr(0, colon) + " " + line.substr(colon + 2));
  });
}

CameraCharacterState CharacterCameraTest::Cs() { return Get<CameraCharacterState>(m_stateManager, "m_CameraCharacterStateCurrent"); }

}  // namespace cameratest
