// menuctrl: the menu controller (module 71). The broadcasts walk the
// listener list by index while the index is below its current length, so
// a listener added during a broadcast is reached in the same broadcast.
#include "game/menus/menuctrl_qrx.h"

#include "game/common/enginemessages.h"
#include "game/menus/menulib_qrx.h"

namespace menuctrl {

using C = MenuCtrl;

// Keeps a list of listener entities and passes window events on to them. Listeners join and leave
// by message; a broadcast message naming a window is turned into one message per listener, so the
// sender need not know who listens. On initialization the node stores itself in the menu library,
// which is where other scripts can find it. The text slot and prompt window references are held
// here but not used by the handlers.
const C::Property<EntityRef> kMenuTextSlots{"m_eMenuTextSlots:entity", nullptr, "control=entityref", 3};
const C::Property<EntityRef> kGamepadTextSlots{"m_eGamepadTextSlots:entity", nullptr, "control=entityref", 3};
const C::Property<EntityRef> kPCTextSlots{"m_ePCTextSlots:entity", nullptr, "control=entityref", 3};
const C::Property<EntityRef> kButtonPromptWindow{"m_eButtonPromptWindow:entity", nullptr, "control=entityref", 3};
// Holds an entity at most once, in order of registration, which is also the order of a broadcast.
const C::Property<ScriptList<EntityRef>> kListenerList{"_eListenerList:list(entity)", nullptr, nullptr, 0};

namespace {

struct CtrlRoot : C::Block<CtrlRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnRegister(EntityRef eListener) {
    // Find gives a negative index for an absent entity; the test keeps a repeated registration
    // from causing double messages.
    if (Property(kListenerList).Find(eListener) < 0) Property(kListenerList).PushBack(eListener);
  }
  void OnUnregister(EntityRef eListener) {
    const int32_t at = Property(kListenerList).Find(eListener);
    // Unregistering an entity that is not in the list does nothing.
    if (at >= 0) Property(kListenerList).Erase(at);
  }
  void OnBroadcastOpened(EntityRef eWindow) {
    // Reading the size afresh on each turn also keeps the index inside the list when a listener
    // unregisters during the broadcast.
    for (int32_t i = 0; i < Property(kListenerList).Get().Size(); ++i) {
      HANDLER_SEND(Property(kListenerList).Get()[i].Get(), kMenuWindowOpened, eWindow);
    }
  }
  void OnBroadcastClosed(EntityRef eWindow, bool tStackEmpty) {
    for (int32_t i = 0; i < Property(kListenerList).Get().Size(); ++i) {
      HANDLER_SEND(Property(kListenerList).Get()[i].Get(), kMenuWindowClosed, eWindow, tStackEmpty);
    }
  }
  // The controller accepts the two listener messages itself, without acting on them.
  void OnOpened(EntityRef) {}
  void OnClosed(EntityRef, bool) {}
  // A plain assignment: a controller initialized later takes over the library entry.
  void OnInitializeLocal() { MenuLibVariable(menulib::kMenuCtrl) = EntityRef(Self()); }
};

}  // namespace

}  // namespace menuctrl

Script* RegisterMenuCtrlScript(int moduleIndex) {
  using namespace menuctrl;
  return RegisterScriptModule<MenuCtrl>(ScriptModuleHeader("MenuCtrl", moduleIndex).Base("Node"),
                                        {
                                            RootBlock<CtrlRoot>(),                                    // 0
                                            On<&CtrlRoot::OnRegister>(kRegisterListener),             // 1
                                            On<&CtrlRoot::OnUnregister>(kUnregisterListener),         // 2
                                            On<&CtrlRoot::OnBroadcastOpened>(kBroadcastMenuOpened),   // 3
                                            On<&CtrlRoot::OnBroadcastClosed>(kBroadcastMenuClosed),   // 4
                                            On<&CtrlRoot::OnOpened>(kMenuWindowOpened),               // 5
                                            On<&CtrlRoot::OnClosed>(kMenuWindowClosed),               // 6
                                            On<&CtrlRoot::OnInitializeLocal>(kInitializeLocalMessage),  // 7
                                        });
}
