#include "main/inputsteps.h"

#include "kernel/scenegraph/input/inputnodes.h"
#include "kernel/scenegraph/input/mousenode.h"
#include "kernel/scenegraph/input/platformnode.h"
#include "kernel/scenegraph/input/x360emulationnode.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "libs/adapter/gamecontroller.h"
#include "libs/adapter/network/networkplatform.h"
#include "libs/adapter/win32/archive_win32.h"
#include "libs/adapter/win32/gamecontroller_win32.h"
#include "libs/adapter/win32/keyboard_win32.h"
#include "libs/adapter/win32/mouse_win32.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/toolbox/logsink.h"
#include "main/enginesteps.h"
#include "main/preferences.h"
#include "main/velmarengine.h"

namespace {

void CreateNetwork(VelmarEngineClass&) { CreateNetworkPlatform(); }

void DestroyNetwork(VelmarEngineClass&) { delete NetworkPlatformManager::GetInstance(); }

// The main loop updates the controllers before each frame; the engine's
// frame count staggers the polling of absent pads.
void UpdateControllersHook(void* context) {
  UpdateGameControllers(static_cast<uint32_t>(static_cast<VelmarEngineClass*>(context)->GetFramesRun()));
}

void UpdateWiiControllersHook(void*) { UpdateWiiControllers(); }

SceneInput* g_previousSceneInput = nullptr;

// The cursor of the current mouse node is drawn only once the editor mouse
// option is off; it is on until the option entities say otherwise.
bool UseEditorMouseInPlayMode() {
  Preferences* editor = GetOptionInstance(OPTIONS_GENERAL_EDITOR);
  return !editor || editor->GetTruth(editor->FindSlot("generalEditorOptions_useEditorMouseInPlayMode"));
}

void CreateInputDevices(VelmarEngineClass& engine) {
  CreateMouse();
  CreateKeyboard();
  CreateGameControllers();
  if (PlatformWin32* platform = PlatformWin32::GetInstance()) {
    platform->SetGameControllerUpdate(UpdateControllersHook, &engine);
    platform->SetWiiControllerUpdate(UpdateWiiControllersHook, nullptr);
  }
  // The scene tick picks the active controller from here on.
  g_previousSceneInput = SetSceneInput(GetInputSceneInput());
  MouseNode::SetEditorMouseSource(UseEditorMouseInPlayMode);
}

void DestroyInputDevices(VelmarEngineClass&) {
  MouseNode::SetEditorMouseSource(nullptr);
  SetSceneInput(g_previousSceneInput);
  g_previousSceneInput = nullptr;
  if (PlatformWin32* platform = PlatformWin32::GetInstance()) {
    platform->SetGameControllerUpdate(nullptr, nullptr);
    platform->SetWiiControllerUpdate(nullptr, nullptr);
  }
  DeleteMouse();
  DeleteKeyboard();
  DestroyGameControllers();
}

void UpdateArchiveHook(void*) {
  if (Archive* archive = Archive::GetInstance()) archive->Update();
}

void StartArchiveServices(VelmarEngineClass&) {
  CreateArchiveServices();
  Archive::GetInstance()->Init();
  Users::GetInstance()->Init();
  if (PlatformWin32* platform = PlatformWin32::GetInstance()) {
    // The user service has nothing to do per pass on this platform.
    platform->SetArchiveServiceUpdate(UpdateArchiveHook, nullptr);
  }
}

void StopArchiveServices(VelmarEngineClass&) {
  if (PlatformWin32* platform = PlatformWin32::GetInstance()) {
    platform->SetArchiveServiceUpdate(nullptr, nullptr);
  }
  DestroyArchiveServices();
}

// The X360-emulation node follows the platform node and goes before it.
void CreatePlatformNodes(VelmarEngineClass&) {
  CreatePlatformNode();
  CreateX360EmulationNode();
}

void DeletePlatformNodes(VelmarEngineClass&) {
  DeleteX360EmulationNode();
  DeletePlatformNode();
}

FrameStageResult UpdatePlatformNode(VelmarEngineClass&) {
  if (PlatformNode* node = GetPlatformNode()) node->Update();
  return FRAME_GO_ON;
}

FrameStageResult ResetMouseEdges(VelmarEngineClass&) {
  if (Mouse* mouse = Mouse::GetInstance()) mouse->ResetEdges();
  return FRAME_GO_ON;
}

// The Frames channel says when a frame has read its input: a key or mouse
// event that reaches the window after this line is read by the next frame's
// input update, so the frame after that is the first to see it. A program
// driving the window from outside keeps step with the engine's frames by it.
const char kFramesLogChannel[] = "Frames";

FrameStageResult UpdateMouseAndKeyboard(VelmarEngineClass& engine) {
  if (Mouse* mouse = Mouse::GetInstance()) mouse->Update();
  if (Keyboard* keyboard = Keyboard::GetInstance()) keyboard->Update();
  if (IsLogChannelOn(kFramesLogChannel)) FormLogLine("[Frames] Frame %d read its input\n", engine.GetFramesRun());
  return FRAME_GO_ON;
}

}  // namespace

void RegisterInputSteps(VelmarEngineClass& engine) {
  static FunctionStep steps[] = {
      {"network platform", STARTUP_NETWORK_PLATFORM, SHUTDOWN_NETWORK, CreateNetwork, DestroyNetwork},
      {"input devices", STARTUP_INPUT_DEVICES, SHUTDOWN_INPUT_DEVICES, CreateInputDevices, DestroyInputDevices},
      {"platform nodes", STARTUP_PLATFORM_NODES, SHUTDOWN_PLATFORM_NODES, CreatePlatformNodes, DeletePlatformNodes},
      {"archive services", STARTUP_ARCHIVE_SERVICES, SHUTDOWN_ARCHIVE_SERVICES, StartArchiveServices, StopArchiveServices},
  };
  static FunctionFrameStage stages[] = {
      {"mouse edge reset", FRAME_MOUSE_EDGE_RESET, ResetMouseEdges},
      {"input update", FRAME_INPUT_UPDATE, UpdateMouseAndKeyboard},
      {"platform node update", FRAME_PLATFORM_NODE_UPDATE, UpdatePlatformNode},
  };
  for (FunctionStep& step : steps) engine.AddStep(&step);
  for (FunctionFrameStage& stage : stages) engine.AddFrameStage(&stage);
}
