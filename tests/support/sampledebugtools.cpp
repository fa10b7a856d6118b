/*
 * Builds the group of developer-tool nodes under the game objects and sets the script properties
 * that tune them or link them to one another. The public function makes the group, the character
 * debug node, the build selector with its crate and the temporary folder, then hands the same node
 * maker to two helpers for the debug box and the camera gun. Each step runs only if the one before
 * it made its node, so the first failure ends the build with false.
 */
#include "tests/support/sampledebugtools.h"

#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/input/controlsetup.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/samplenodemaker.h"

const char* const kSampleDebugToolsName = "debug tools";
const char* const kSampleBuildSelectorName = "debug build selector";
const char* const kSampleTempFolderName = "debug temp folder";
const char* const kSampleCameraGunName = "camera gun";
const char* const kSampleFireKey = "F";

namespace {

// The tools' nodes count their ids apart, so that the scene's stay.
const uint32_t kDebugToolIds = 42001;
// BUILD_TYPES: the first two builds.
const int32_t kSelectorBuilds = 3;

// The AI debug box and its background, 2D and switched off.
bool AddAIDebugBox(SampleNodeMaker& maker, Node* tools) {
  // A failed text box leaves background null as well, so the one check below covers both nodes.
  TextBox* box = CastToTextBox(maker.Make("AIDebug(TextBox)", "ai debug box", tools));
  Sprite* background = box ? CastToSprite(maker.Make("Sprite", "ai debug background", tools)) : nullptr;
  if (!background) return false;
  box->Set3D(false);
  box->SetEnabled(false);
  background->Set3D(false);
  background->SetEnabled(false);
  return SetSampleScriptProperty(box, "_eBackgroundSprite", EntityRef(background));
}

// The gun, the control set-up and the physics world it looks up by name.
bool AddCameraGun(SampleNodeMaker& maker, Node* tools) {
  // The result of each Make feeds the condition of the next, so a null fire control stands for a
  // failure of the gun, the set-up or the control. The physics world is made only after those
  // three exist.
  Node* gun = maker.Make("DebugCameraTool(Node)", kSampleCameraGunName, tools);
  Node* setup = gun ? maker.Make("ControlSetup", "ControlSetup", tools) : nullptr;
  Control* fire = setup ? CastToControl(maker.Make("Control", "Fire", setup)) : nullptr;
  if (!fire || !maker.Make("PhysicsWorld", "Physicsworld", tools)) return false;
  fire->SetKeyStr(kSampleFireKey);
  return SetSampleScriptProperty(gun, "m_nvelocity", kSampleCameraGunSpeed);
}

}  // namespace

bool AddSampleDebugTools(Node* gameObjects, const char* cratePath) {
  SampleNodeMaker maker(kDebugToolIds);
  Node* tools = gameObjects ? maker.Make("Group", kSampleDebugToolsName, gameObjects) : nullptr;
  if (!tools || !maker.Make("CharacterDebug(Node)", "character debug", tools)) return false;
  Node* selector = maker.Make("BuildSelector(Node)", kSampleBuildSelectorName, tools);
  FragmentNode* crate =
      selector ? CastToFragmentNodeClass(maker.Make("FragmentNode", "selector crate", selector)) : nullptr;
  Node* folder = crate ? maker.Make("TempFolder(Node)", kSampleTempFolderName, tools) : nullptr;
  if (!folder || !maker.Make("PivotNode", "scratch", folder)) return false;
  // The fragment is applied only once the folder and its child exist.
  crate->ApplyFragment(cratePath);
  // The value 3 has the two lowest flag bits set (1 + 2), one for each build.
  return SetSampleScriptProperty(selector, "_iBuildType", kSelectorBuilds) && AddAIDebugBox(maker, tools) &&
         AddCameraGun(maker, tools);
}
