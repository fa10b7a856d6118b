// SampleInputRig: the sample scene's input rig, a group holding a control set-up with its controls and a pad,
// a keyboard and a mouse node; when the scene plays it logs "[Sample] Input rig: <controls>; <devices>": each
// control with the names of its bindings' inputs, then what the pad, keyboard and mouse nodes read of the
// platform's devices, and the platform node. From then on it watches them every frame and logs, with the frame
// under way (the engine's frame count, which the frame counter reaches after the frame's render):
// "[Sample] Input: <control> pressed at frame N", "[Sample] Input: <control> held K frame(s) (frames A-B)" as it is
// let go, "[Sample] Input: pad <n> present|absent at frame N", "[Sample] Input: mouse at (x, y) at frame N"
// (after the first frame's reading), "[Sample] Input: mouse button <b> pressed|released at frame N" and
// "[Sample] Input: mouse wheel <w> at frame N".
// The rig also holds the game's input control with its "Devices" folder and
// its default maps, which the game objects initialise with the level when
// the scene plays (the control reads the players' tables from the game's
// settings state among them); once the control has given the players their
// devices the rig logs
// its line again with "; players <meta device 1> and <meta device 2>; PC
// bindings <logical button> <device button>, ..." (the keyboard and mouse
// table's primary bindings, mouse button b as 256 + b).
#include <string>

#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/input/controlsetup.h"
#include "kernel/scenegraph/input/gamepadnode.h"
#include "kernel/scenegraph/input/keyboardnode.h"
#include "kernel/scenegraph/input/mousenode.h"
#include "kernel/scenegraph/input/platformnode.h"

namespace sampleinputrig {

struct SampleInputRig : ScriptModule<SampleInputRig> {};

std::string DescribeControls(ControlSetup* setup) {
  if (setup->GetControlCount() == 0) setup->Rebuild();
  std::string out;
  for (int32_t i = 0; i < setup->GetControlCount(); ++i) {
    out += std::string(i ? ", " : "") + setup->GetControlName(i) + " (";
    for (int32_t b = 0; b < setup->GetBindingCount(i); ++b) {
      const Control* control = setup->GetBinding(i, b);
      const char* key = control ? control->GetKeyStr() : nullptr;
      out += std::string(b ? ", " : "") + (key ? key : "?");
    }
    out += ")";
  }
  return out;
}

std::string DescribeDevice(Node* node) {
  if (GamepadNode* pad = CastToGamepadNode(node)) {
    return "pad " + std::to_string(pad->GetControllerID()) + (pad->IsPresent() ? " present" : " absent");
  }
  if (CastToNodeClass(node) && KeyboardNode::s_type && node->GetType()->IsOfType(KeyboardNode::s_type)) {
    return std::string("keyboard") + (KeyboardNode::IsPresent() ? " present" : " absent");
  }
  if (MouseNode* mouse = CastToMouseNode(node)) {
    return std::string("mouse") + (MouseNode::GetCurrent() == mouse ? " current" : "");
  }
  return std::string();
}

ControlSetup* FindControlSetup(Node* rig) {
  for (Node* child = rig ? rig->GetFirstChild() : nullptr; child; child = child->GetNextSibling())
    if (ControlSetup* setup = CastToControlSetup(child)) return setup;
  return nullptr;
}

GamepadNode* FindPad(Node* rig) {
  for (Node* child = rig ? rig->GetFirstChild() : nullptr; child; child = child->GetNextSibling())
    if (GamepadNode* pad = CastToGamepadNode(child)) return pad;
  return nullptr;
}

// The rig's controls, devices and platform node, as its line shows them.
std::string DescribeRig(Node* rig) {
  std::string controls, devices;
  for (Node* child = rig->GetFirstChild(); child; child = child->GetNextSibling()) {
    if (ControlSetup* setup = CastToControlSetup(child)) controls += DescribeControls(setup);
    const std::string device = DescribeDevice(child);
    if (!device.empty()) devices += (devices.empty() ? "" : ", ") + device;
  }
  return controls + "; " + devices + "; " + (GetPlatformNode() ? "platform node" : "no platform node");
}

// The logical buttons whose PC bindings the line shows: the movement keys
// and the fast and heavy attacks.
const int32_t kShownButtons[] = {30, 31, 32, 33, 21, 22};
const int32_t kMetaDevicePC = 2;
// The frames the input control takes to give the players their devices.
const int32_t kAssignmentFrames = 2;

const char* const kMouseButtonNames[] = {"left", "middle", "right"};
const int32_t kMouseButtonIds[] = {1, 2, 4};

struct Watch : SampleInputRig::Block<Watch> {
  SCRIPT_LOCAL(ScriptList<int32_t>, heldSince);  // per control: the frame it went down, 0 while up
  SCRIPT_LOCAL(int32_t, frame);
  SCRIPT_LOCAL(int32_t, padPresent);
  SCRIPT_LOCAL(int32_t, mouseX);
  SCRIPT_LOCAL(int32_t, mouseY);
  SCRIPT_LOCAL(bool, watching);
  SCRIPT_LOCAL(int32_t, passes);

  // The rig's line with the players' meta devices and the PC bindings.
  void LogAssignment() {
    const EntityRef input = PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl);
    Node* rig = CastToNodeClass(Self());
    if (!input.Get() || !rig) return;
    int32_t meta[2] = {-1, -1};
    for (int32_t player = 0; player < 2; ++player) Ask(meta[player], input, inputctrl::kGetMetaDeviceForPlayer, player);
    std::string bindings;
    for (int32_t button : kShownButtons) {
      int32_t id = -1;
      Ask(id, input, inputctrl::kGetPrioritizedDeviceButtonId, kMetaDevicePC, button, 0);
      ScriptFunctionLocal<ScriptText> name;
      CallFor(name, kGetEnumMemberNameFromValueFormattedBuiltin, "LOGICAL_INPUT_BUTTONS", button);
      bindings += std::string(bindings.empty() ? "" : ", ") + name.Get().CStr() + " " + std::to_string(id);
    }
    FormLogLine("[Sample] Input rig: %s; players %d and %d; PC bindings %s\n", DescribeRig(rig).c_str(),
                static_cast<int>(meta[0]), static_cast<int>(meta[1]), bindings.c_str());
  }

  void WatchControls(ControlSetup* setup) {
    while (heldSince.Size() < setup->GetControlCount()) heldSince.PushBack(0);
    for (int32_t i = 0; i < setup->GetControlCount(); ++i) {
      const bool down = setup->PollControl(i).down;
      const int32_t since = heldSince[i];
      if (down && since == 0) {
        heldSince[i] = frame;
        FormLogLine("[Sample] Input: %s pressed at frame %d\n", setup->GetControlName(i), static_cast<int>(frame));
      } else if (!down && since != 0) {
        heldSince[i] = 0;
        const int held = static_cast<int>(frame - since);
        FormLogLine("[Sample] Input: %s held %d frame%s (frames %d-%d)\n", setup->GetControlName(i), held,
                    held == 1 ? "" : "s", static_cast<int>(since), static_cast<int>(frame - 1));
      }
    }
  }

  void WatchPad(GamepadNode* pad) {
    const int32_t present = pad->IsPresent() ? 1 : 0;
    if (present == padPresent) return;
    if (watching || present) {
      FormLogLine("[Sample] Input: pad %d %s at frame %d\n", static_cast<int>(pad->GetControllerID()),
                  present ? "present" : "absent", static_cast<int>(frame));
    }
    padPresent = present;
  }

  void WatchMouse(MouseNode* mouse) {
    const int32_t x = mouse->GetClientX(), y = mouse->GetClientY();
    if (watching && (x != mouseX || y != mouseY))
      FormLogLine("[Sample] Input: mouse at (%d, %d) at frame %d\n", static_cast<int>(x), static_cast<int>(y),
                  static_cast<int>(frame));
    mouseX = x;
    mouseY = y;
    for (int b = 0; b < 3; ++b) {
      if (MouseNode::IsButtonPressed(kMouseButtonIds[b]))
        FormLogLine("[Sample] Input: mouse button %s pressed at frame %d\n", kMouseButtonNames[b], static_cast<int>(frame));
      if (MouseNode::IsButtonReleased(kMouseButtonIds[b]))
        FormLogLine("[Sample] Input: mouse button %s released at frame %d\n", kMouseButtonNames[b], static_cast<int>(frame));
    }
    if (const int32_t wheel = MouseNode::GetMouseWheelDelta())
      FormLogLine("[Sample] Input: mouse wheel %d at frame %d\n", static_cast<int>(wheel), static_cast<int>(frame));
  }

  void WatchOnce() {
    Node* rig = CastToNodeClass(Self());
    if (ControlSetup* setup = FindControlSetup(rig)) WatchControls(setup);
    if (GamepadNode* pad = FindPad(rig)) WatchPad(pad);
    if (MouseNode* mouse = MouseNode::GetCurrent()) WatchMouse(mouse);
    watching = true;
  }

  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      SCRIPT_CALL_FOR(frame, kGetFrameNumberBuiltin);
      ++frame;
      WatchOnce();
      if (++passes == kAssignmentFrames + 1) SCRIPT_DO(LogAssignment());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct Root : SampleInputRig::Block<Root> {
  void OnStart() {
    Node* rig = CastToNodeClass(Self());
    if (!rig) return;
    FormLogLine("[Sample] Input rig: %s\n", DescribeRig(rig).c_str());
    HANDLER_ENTER_STATE(Watch);
  }
};

}  // namespace sampleinputrig

Script* RegisterSampleInputRigScript(int moduleIndex) {
  using namespace sampleinputrig;
  return RegisterScriptModule<SampleInputRig>(ScriptModuleHeader("SampleInputRig", moduleIndex).Base("Group"), {
      RootBlock<Root>(), On<&Root::OnStart>(kStartMessage), StateBlock<Watch>("Watch", kAccessPrivate)});
}
