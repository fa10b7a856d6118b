// DebugScriptShortcuts (module 54): three editor actions made when stop
// mode begins: save the fragment that holds the selected node, remember the
// selected node, select the remembered node again. The editor services do
// nothing in this runtime (the selection reads null), so in play the node
// only makes its actions and turns the annotator's wireframe off.
#include "game/common/enginemessages.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace debugscriptshortcuts {

struct DebugScriptShortcuts : ScriptModule<DebugScriptShortcuts> {};
using M = DebugScriptShortcuts;

const M::Property<EntityRef> kSavedSelection1{"_eSavedSelection1:entity", nullptr, nullptr, 3};  // 0

constexpr ScriptMessage<void()> kSaveFragment{"command_save_fragment"};
constexpr ScriptMessage<void()> kSaveSelection1{"command_save_selection_1"};
constexpr ScriptMessage<void()> kRestoreSelection1{"command_restore_selection_1"};
// FragmentNode: writes the fragment (an editor service).
constexpr ScriptMessage<void()> kSave{"Save"};
const ScriptNamedProperty<float> kSolidWireframeAlpha{"solidWireframeAlpha:number"};
const int32_t kFirstSelected = 0;

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(EntityRef, e);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStopModeBegin() {
    const EntityRef me(Self());
    bool bound = false;
    HANDLER_CALL(kCreateEditorActionBuiltin, me, "command_save_fragment", "SaveFragment", "Save fragment");
    HANDLER_CALL_FOR(bound, kCreateHotkeyBindingBuiltin, "SaveFragment", "S", false, false);
    HANDLER_CALL(kCreateEditorActionBuiltin, me, "command_save_selection_1", "SaveSelection1", "Save selection (1)");
    HANDLER_CALL_FOR(bound, kCreateHotkeyBindingBuiltin, "SaveSelection1", "1", true, false);
    HANDLER_CALL(kCreateEditorActionBuiltin, me, "command_restore_selection_1", "RestoreSelection1", "Restore selection (1)");
    HANDLER_CALL_FOR(bound, kCreateHotkeyBindingBuiltin, "RestoreSelection1", "1", false, false);
    PropertyOf(BuiltinValueOf(kAnnotateValue), kSolidWireframeAlpha) = 0.0f;
  }
  // Up from the selection to the first fragment; a scene met first ends the
  // walk without a save. A scene is itself a kind of fragment node, so it
  // is told apart first.
  void OnSaveFragment() {
    HANDLER_CALL_FOR(e, kEditorGetSelectedNodeBuiltin, kFirstSelected);
    while (e.Get().Get()) {
      bool is = false;
      HANDLER_ASK(is, e.Get(), kIsOfTypeMessage, "SceneNode");
      if (is) return;
      HANDLER_ASK(is, e.Get(), kIsOfTypeMessage, "FragmentNode");
      if (is) {
        HANDLER_SEND(e.Get(), kSave);
        return;
      }
      e = PropertyOf(e.Get(), kLogicalParentProperty).Get();
    }
  }
  void OnSaveSelection1() { HANDLER_CALL_FOR(Property(kSavedSelection1), kEditorGetSelectedNodeBuiltin, kFirstSelected); }
  void OnRestoreSelection1() { HANDLER_CALL(kEditorSelectNodeBuiltin, Property(kSavedSelection1).Get(), true); }
};

}  // namespace debugscriptshortcuts

Script* RegisterDebugScriptShortcutsScript(int moduleIndex) {
  using namespace debugscriptshortcuts;
  return RegisterScriptModule<M>(ScriptModuleHeader("DebugScriptShortcuts", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                                   // 0
                                     On<&Root::OnStopModeBegin>(kStopModeBeginMessage),    // 1
                                     On<&Root::OnSaveFragment>(kSaveFragment),             // 2
                                     On<&Root::OnSaveSelection1>(kSaveSelection1),         // 3
                                     On<&Root::OnRestoreSelection1>(kRestoreSelection1),   // 4
                                 });
}
