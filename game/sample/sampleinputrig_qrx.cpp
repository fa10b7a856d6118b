// SampleInputRig: the sample scene's input rig, a group holding a control set-up with its controls and a pad,
// a keyboard and a mouse node; when the scene plays it logs "[Sample] Input rig: <controls>; <devices>": each
// control with the names of its bindings' inputs, then what the pad, keyboard and mouse nodes read of the
// platform's devices, and the platform node.
#include <string>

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

struct Root : SampleInputRig::Block<Root> {
  void OnStart() {
    Node* rig = CastToNodeClass(Self());
    if (!rig) return;
    std::string controls, devices;
    for (Node* child = rig->GetFirstChild(); child; child = child->GetNextSibling()) {
      if (ControlSetup* setup = CastToControlSetup(child)) controls += DescribeControls(setup);
      const std::string device = DescribeDevice(child);
      if (!device.empty()) devices += (devices.empty() ? "" : ", ") + device;
    }
    FormLogLine("[Sample] Input rig: %s; %s; %s\n", controls.c_str(), devices.c_str(),
                GetPlatformNode() ? "platform node" : "no platform node");
  }
};

}  // namespace sampleinputrig

Script* RegisterSampleInputRigScript(int moduleIndex) {
  using namespace sampleinputrig;
  return RegisterScriptModule<SampleInputRig>(ScriptModuleHeader("SampleInputRig", moduleIndex).Base("Group"), {
      RootBlock<Root>(), On<&Root::OnStart>(kStartMessage)});
}
