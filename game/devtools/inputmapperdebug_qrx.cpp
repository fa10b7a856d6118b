// InputMapperDebug (module 103): a node for trying pad input maps in the
// editor. On "start" it initialises the whole scene again (every node's
// local initialisation before any external one), hands the input control its
// map state and then watches the device buttons: a new button on a pad is
// looked up in that pad's map and the logical buttons it serves, primary and
// secondary, are kept as a text in slogical.
#include <string>

#include "game/common/enginemessages.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/inputmaps_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace inputmapperdebug {

struct InputMapperDebug : ScriptModule<InputMapperDebug> {};
using M = InputMapperDebug;

// INIT_TYPE: the message the walk sends.
const int32_t kInitLocal = 0;
const int32_t kInitExternal = 1;
const int32_t kNoGamepad = -1;
const int32_t kPrimary = 0;
const int32_t kSecondary = 1;

// InputLib's input control and its input map state.
template <typename C>
EntityRef InputController(const C& c) {
  return c.PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl).Get();
}
template <typename C>
EntityRef InputMapState(const C& c) {
  return c.PropertyOf(InputLib::GetLibraryEntity(), inputlib::kDefaultInputMapState).Get();
}

struct Functions : M::Functions<Functions> {
  void RecursiveInitLocal(EntityRef eCur, int32_t i);
};
constexpr ScriptFunctionRef<&Functions::RecursiveInitLocal> kRecursiveInitLocal{
    "RecursiveInitLocal(eCur:entity,i:integer)"};

// Depth first, a node before its children; a pending transfer ends the walk.
void Functions::RecursiveInitLocal(EntityRef eCur, int32_t i) {
  if (!eCur.Get()) return;
  if (i == kInitLocal) HANDLER_SEND(eCur, kInitializeLocalMessage);
  if (i == kInitExternal) HANDLER_SEND(eCur, kInitializeExternalMessage);
  for (EntityRef e = PropertyOf(eCur, kFirstLogicalChildProperty); e.Get(); e = PropertyOf(e, kNextLogicalSiblingProperty)) {
    HANDLER_CALL(kRecursiveInitLocal, e, i);
  }
}

struct StateActive : M::Block<StateActive> {
  SCRIPT_LOCAL(int32_t, ibutton);
  SCRIPT_LOCAL(int32_t, ilastgamepadactive);
  SCRIPT_LOCAL(int32_t, igamepadactive);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(ScriptText, slogical);
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(int32_t, itmp);
  bool m_gamepad = false;

  int Body() {
    SCRIPT_BEGIN;
    slogical = ScriptText("");
    SCRIPT_ASK(ibutton, InputController(*this), inputctrl::kLastPressedEditorOnly);
    ilastgamepadactive = kNoGamepad;
    igamepadactive = kNoGamepad;
    SCRIPT_WAIT_FRAME();
    while (true) {
      m_gamepad = false;
      SCRIPT_ASK(m_gamepad, InputController(*this), inputctrl::kLastDeviceWasGamepad);
      igamepadactive = kNoGamepad;
      if (m_gamepad) SCRIPT_ASK(igamepadactive, InputController(*this), inputctrl::kLastGamepadPressed);
      SCRIPT_ASK(i, InputController(*this), inputctrl::kLastPressedEditorOnly);
      if (Changed()) {
        if (igamepadactive.Get() == kNoGamepad) {
          ibutton = i.Get();
        } else {
          slogical = ScriptText("");
          e = EntityRef();
          SCRIPT_ASK(e, InputController(*this), inputctrl::kGetGamepadInputSetupRef, igamepadactive.Get());
          if (e.Get().Get()) {
            SCRIPT_DO(LookUp(kPrimary, "(Primary) --> "));
            SCRIPT_DO(LookUp(kSecondary, "(Secondary) --> "));
          }
          ibutton = i.Get();
        }
      }
      ilastgamepadactive = igamepadactive.Get();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  bool Changed() const {
    return i.Get() != ibutton.Get() ||
           (igamepadactive.Get() != kNoGamepad && igamepadactive.Get() != ilastgamepadactive.Get());
  }
  // The logical button the device button serves in one slot, named after
  // its LOGICAL_INPUT_BUTTONS member after the slot's label.
  void LookUp(int32_t slot, const char* label) {
    itmp = -1;
    HANDLER_ASK(itmp, e.Get(), inputmaps::kGetLogicalIdFromDeviceId, i.Get(), slot);
    if (itmp.Get() < 0) return;
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_CALL_FOR(name, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("LOGICAL_INPUT_BUTTONS"), itmp.Get());
    slogical = ScriptText((std::string(slogical.Get().CStr()) + label + name.Get().CStr()).c_str());
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    HANDLER_CALL(kRecursiveInitLocal, scene, kInitLocal);
    HANDLER_SEND(InputController(*this), inputctrl::kSetInputMapState, InputMapState(*this));
    HANDLER_CALL(kRecursiveInitLocal, scene, kInitExternal);
    HANDLER_ENTER_STATE(StateActive);
  }
};

const ScriptLocalDecl kRecursiveInitLocalLocals[] = {{"e", "entity"}};

}  // namespace inputmapperdebug

Script* RegisterInputMapperDebugScript(int moduleIndex) {
  using namespace inputmapperdebug;
  return RegisterScriptModule<M>(ScriptModuleHeader("InputMapperDebug", moduleIndex).Base("Node").SecondFlag(),
                                 {
                                     RootBlock<Root>(),                                        // 0
                                     On<&Root::OnStart>(kStartMessage),                        // 1
                                     Function(kRecursiveInitLocal, kRecursiveInitLocalLocals, kAccessPrivate),  // 2
                                     StateBlock<StateActive>("StateActive", kAccessPrivate),   // 3
                                 },
                                 {{"INIT_TYPE", "INIT_TYPE___EXTERNAL", kInitExternal}, {"INIT_TYPE", "INIT_TYPE___LOCAL", kInitLocal}});
}
