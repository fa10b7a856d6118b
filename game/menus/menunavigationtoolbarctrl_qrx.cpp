// menunavigationtoolbarctrl: the toolbar of button hints (module 64). A
// request to show hints has no effect in this program: the toolbar only
// owns its four hint buttons and switches its five nodes off when the
// scene is deactivated.
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"
#include "game/menus/menulib_qrx.h"
#include "game/menus/menuwidgetbase_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace menunavigationtoolbarctrl {

// Keeps the four hint buttons under this script and reacts to a single game event. Its body only
// idles, so all the work is done in message handlers. The local step publishes the toolbar in a
// menu library variable; the external step hands the buttons their owner and registers for the
// event; the last handler takes the registration back. The event handler claims the buttons again
// before it disables the nodes.
struct MenuNavigationToolBarCtrl : ScriptModule<MenuNavigationToolBarCtrl> {};
using T = MenuNavigationToolBarCtrl;

const T::Property<EntityRef> kToolbarRoot{"_eToolbarRoot:entity", nullptr, "control=entityref", 0};
const T::Property<EntityRef> kTextBoxFirst{"_eTextBoxFirst:entity", nullptr, "control=entityref", 0};
const T::Property<EntityRef> kTextBoxSecond{"_eTextBoxSecond:entity", nullptr, "control=entityref", 0};
const T::Property<EntityRef> kTextBoxThird{"_eTextBoxThird:entity", nullptr, "control=entityref", 0};
const T::Property<EntityRef> kTextBoxFourth{"_eTextBoxFourth:entity", nullptr, "control=entityref", 0};

namespace {

// Registration, removal and the test in OnGameEvent all use this one id; they have to stay the
// same, or the handler drops the event it asked for.
const int32_t kSceneDeactivating = 2;
constexpr ScriptMessage<void(int32_t, EntityRef, int32_t, float, EntityRef)> kGameEvent{
    "command_game_event(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};

struct ToolbarRoot : T::Block<ToolbarRoot> {
  SCRIPT_LOCAL(ScriptList<EntityRef>, elist);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Sends this script to each hint button as its owner. It runs at start and again when the scene
  // is deactivated, so it must bear being repeated.
  void OwnHints() {
    for (const T::Property<EntityRef>* hint : {&kTextBoxFirst, &kTextBoxSecond, &kTextBoxThird, &kTextBoxFourth}) {
      HANDLER_SEND(Property(*hint).Get(), menuwidgetbase::kSetOwner, EntityRef(Self()));
    }
  }
  void OnShowToolbar(int32_t, EntityRef) {}
  void OnInitializeLocal() { MenuLibVariable(menulib::kNavigationToolbar) = EntityRef(Self()); }
  void OnInitializeExternal() {
    OwnHints();
    // A handler abandoned during the sends in OwnHints must stop here and not go on to register.
    if (Abandoned()) return;
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener, kSceneDeactivating,
                 EntityRef(Self()));
  }
  void OnDeinitialize() {
    // Takes the same id and the same entity as the registration, since the pair names the listener
    // to remove.
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kUnregisterGameEventListener, kSceneDeactivating,
                 EntityRef(Self()));
  }
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
    if (iEventId != kSceneDeactivating) return;
    OwnHints();
    if (Abandoned()) return;
    for (const T::Property<EntityRef>* node :
         {&kToolbarRoot, &kTextBoxFirst, &kTextBoxSecond, &kTextBoxThird, &kTextBoxFourth}) {
      PropertyOf(Property(*node).Get(), kEnabledProperty) = false;
    }
  }
};

}  // namespace

}  // namespace menunavigationtoolbarctrl

Script* RegisterMenuNavigationToolBarCtrlScript(int moduleIndex) {
  using namespace menunavigationtoolbarctrl;
  // The trailing numbers count the entries from 0 in list order, so an entry put in the middle
  // shifts those after it.
  return RegisterScriptModule<MenuNavigationToolBarCtrl>(
      ScriptModuleHeader("MenuNavigationToolBarCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<ToolbarRoot>(),                                           // 0
          On<&ToolbarRoot::OnShowToolbar>(menulib::kShowToolbar),             // 1
          On<&ToolbarRoot::OnInitializeLocal>(kInitializeLocalMessage),       // 2
          On<&ToolbarRoot::OnInitializeExternal>(kInitializeExternalMessage),  // 3
          On<&ToolbarRoot::OnDeinitialize>(kDeinitializeMessage),             // 4
          On<&ToolbarRoot::OnGameEvent>(kGameEvent),                          // 5
      });
}
