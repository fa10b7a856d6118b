/*
 * Gathers the input node types into one registration and one teardown call, and gives the engine
 * its per-tick input step. That step is a single shared object which selects the active controller
 * and updates sprite mouse input. The platform node is also published to scripts as a builtin
 * value.
 */
#include "kernel/scenegraph/input/inputnodes.h"

#include "kernel/scenegraph/input/controlsetup.h"
#include "kernel/scenegraph/input/gamepadnode.h"
#include "kernel/scenegraph/input/keyboardnode.h"
#include "kernel/scenegraph/input/mousenode.h"
#include "kernel/scenegraph/input/platformnode.h"
#include "kernel/scenegraph/input/wiinode.h"
#include "kernel/scenegraph/input/x360emulationnode.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entitytype.h"

namespace {

class InputNodesSceneInput : public SceneInput {
public:
  void PrepareInput() override {
    SelectActiveController();
    Sprite::UpdateMouseInput();
  }
  bool GetAnnotationDrawing() const override { return m_annotationDrawing; }
  void SetAnnotationDrawing(bool on) override { m_annotationDrawing = on; }

private:
  // Annotations are drawn until the configuration or a movie says otherwise.
  bool m_annotationDrawing = true;
};

// The cell keeps a bare address, so the pointer is converted to Entity* before it is stored.
void PlatformBuiltinValue(BuiltinModule*, ValueCell* out) { SetCellPointer(out, static_cast<Entity*>(GetPlatformNode())); }

}  // namespace

void RegisterInputNodeTypes() {
  RegisterGamepadNodeType();
  RegisterKeyboardNodeType();
  RegisterMouseNodeType();
  RegisterControlType();
  RegisterControlSetupType();
  RegisterPlatformNodeType();
  RegisterWiiNodeType();
  RegisterX360EmulationNodeType();
}

// Types are removed in the reverse order of their registration; keep both lists in step.
void UnregisterInputNodeTypes() {
  UnregisterX360EmulationNodeType();
  UnregisterWiiNodeType();
  UnregisterPlatformNodeType();
  UnregisterControlSetupType();
  UnregisterControlType();
  UnregisterMouseNodeType();
  UnregisterKeyboardNodeType();
  UnregisterGamepadNodeType();
}

// The object is created on the first call and lives until exit, so callers must not delete it.
SceneInput* GetInputSceneInput() {
  static InputNodesSceneInput input;
  return &input;
}

void RegisterInputNodeBuiltins(BuiltinModule* module) {
  // Without a module or g_entityType nothing is added, and no error is reported.
  if (module && g_entityType) {
    module->AddBuiltinValue(g_entityType, "platform", PlatformBuiltinValue, "BuiltinModule::GetPlatformNode");
  }
}
