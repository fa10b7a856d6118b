// TriggerActionGameEvent (module 362): broadcasts its game event through the
// game-event control with itself as sender (data 0, 0.0 and none; the
// activator does not travel with the event), then fires its children and
// aux action with the activator. The editor's "Fire Action" broadcasts only,
// enabled or not. In the editor it names itself after its event.
#include <string>

#include "game/gamemodules.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "game/triggers/triggeractionbase_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace triggeractiongameevent {

// Each firing turns the event number stored on the node into one broadcast, then hands the
// activator down the action tree. OnFireAction and the editor button share Broadcast, but only the
// first puts the FireChain and the enabled test in front of it. The property filter leaves the two
// operation fields showing and rewrites the node's name from the chosen event.
struct TriggerActionGameEvent : ScriptModule<TriggerActionGameEvent, TriggerActionBase> {};
using M = TriggerActionGameEvent;
using triggeractionbase::FireChain;
using triggeractionbase::kFireAction;
using triggeractionbase::kFireChildActions;
using triggeractionbase::Msg;

const M::Property<int32_t> kActionEventType{
    "m_iactioneventtype:integer", "0", "control=autodropdown|items=GAME_EVENTS|caption=Action Event", 3};  // 5
const M::Property<bool> kFireActionButton{
    "_bfireaction:truth", nullptr, "control=button|name=Fire Action|msg=button_fire_action|caption=Fire Action", 3};  // 6

constexpr Msg<void()> kButtonFireAction{"button_fire_action"};

struct Root : M::Block<Root> {
  int Body() {
    // The loop has no exit, so the body never reaches SCRIPT_END; the node's work is done in its
    // handlers.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void Broadcast() {
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kBroadcastGameEvent, Property(kActionEventType).Get(),
                 EntityRef(Self()), 0, 0.0f, EntityRef());
  }
  void OnFireAction(EntityRef eActivator) {
    // The chain is a local that lives until the handler returns, so it still stands while the
    // children are sent their message.
    const FireChain chain(Self());
    if (chain.Refused() || !PropertyOf(Self(), kGlobalEnabledProperty).Get()) return;
    HANDLER_DO(Broadcast());
    HANDLER_SEND(Self(), kFireChildActions, eActivator);
  }
  void OnButtonFireAction() { Broadcast(); }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> list) {
    triggeractionbase::ShowOnlyOperationFields(*this, list, {"m_iactioneventtype", "_bfireaction"});
    ScriptFunctionLocal<ScriptText> event;
    HANDLER_CALL_FOR(event, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("GAME_EVENTS"),
                     Property(kActionEventType).Get());
    // A null CStr becomes an empty string, because building a std::string from null is undefined.
    // An event text of DOOR gives "GameEventAction_DOOR"; a null one gives the bare prefix.
    const std::string name = std::string("GameEventAction_") + (event.Get().CStr() ? event.Get().CStr() : "");
    // Written on every filter pass, so a name typed by hand lasts only until the next one.
    PropertyOf(Self(), kNameProperty) = ScriptText(name.c_str());
  }
};

}  // namespace triggeractiongameevent

Script* RegisterTriggerActionGameEventScript(int moduleIndex) {
  using namespace triggeractiongameevent;
  return RegisterScriptModule<TriggerActionGameEvent>(
      ScriptModuleHeader("TriggerActionGameEvent", moduleIndex).Base("Node").Parent("TriggerActionBase"),
      {
          Override(RootBlock<Root>()),                                             // 0
          Override(On<&Root::OnFireAction>(kFireAction)),                          // 5
          On<&Root::OnButtonFireAction>(kButtonFireAction),                        // 8
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),   // 9
      });
}
