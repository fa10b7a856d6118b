#pragma once
// What the menu controllers (MenuAbilityCtrl, MenuSettingsCtrl,
// MenuIngameCtrl) share: the widgets of a page found and named, a page's
// window opened on top of the caller's or in its place, and the run of the
// controller's root: it files itself in the menu library on initialize_local,
// listens for the scene's deactivation and enters its waiting state on
// initialize_external, and goes back to waiting when the scene deactivates.
#include "game/gamemodules.h"
#include "game/menus/menulib_qrx.h"
#include "game/menus/menuwindow_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "kernel/script/runtime/blocktemplates.h"

namespace menuctrlcommon {

// The game event of a scene being deactivated.
const int32_t kSceneDeactivatingEvent = 2;

template <typename B>
struct PageCommon {
  // Whether e is a node of that name.
  static bool Named(B& b, const EntityRef& e, const char* name) {
    return e.Get() && b.PropertyOf(e, kNameProperty).Get() == ScriptText(name);
  }
  static void Open(B& b, const EntityRef& window, bool push) {
    b.Send(window, push ? menuwindow::kOpenWindowPush : menuwindow::kOpenWindowReplace, EntityRef(b.Self()));
  }
  static EntityRef Find(B& b, const EntityRef& root, const char* name) {
    EntityRef found;
    if (root.Get()) b.Ask(found, root, kFindNodeMessage, name);
    return found;
  }
};

// The root block of a controller of module M: D is the type's root, derived
// from this, slot its menu library variable, Waiting its waiting state. D
// may hide BeforeWaiting (run between listening and entering Waiting) and
// OnSceneDeactivating (run before going back to Waiting).
template <typename D, typename M, const MenuLib::Property<EntityRef>& slot, typename Waiting>
struct CtrlRoot : M::template Block<D> {
  using Base = typename M::template Block<D>;
  SCRIPT_BODY_NAMES_OF(Base);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { MenuLibVariable(slot) = EntityRef(this->Self()); }
  void OnInitializeExternal() {
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener, kSceneDeactivatingEvent,
                 EntityRef(this->Self()));
    HANDLER_DO(static_cast<D*>(this)->BeforeWaiting());
    HANDLER_ENTER_STATE(Waiting);
  }
  void OnDeinitialize() {
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kUnregisterGameEventListener, kSceneDeactivatingEvent,
                 EntityRef(this->Self()));
  }
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
    if (iEventId != kSceneDeactivatingEvent) return;
    HANDLER_DO(static_cast<D*>(this)->OnSceneDeactivating());
    HANDLER_ENTER_STATE(Waiting);
  }
  void BeforeWaiting() {}
  void OnSceneDeactivating() {}
};

}  // namespace menuctrlcommon
