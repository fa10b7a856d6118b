// TriggerStopmodeVG (module 229): the stop-mode trigger node creator. Its
// nine buttons create trigger conditions and actions by type name as
// children of the editor's selected node (or of the tool node when nothing
// is selected) and select the new node; the editor shows only the buttons
// and the engine property "script".
#include <string>

#include "game/gamemodules.h"
#include "game/libraries/projectlib_qrx.h"

// The tool's module type, declared outside the namespace so that the registration function at the
// end can name it directly.
struct TriggerStopmodeVG : ScriptModule<TriggerStopmodeVG> {};

namespace triggerstopmodevg {

using M = TriggerStopmodeVG;

// Builds the editor's control text by joining adjacent string literals, so all three arguments
// must be literals. The message argument must match the text of one of the ScriptMessage constants
// further down, or the click reaches no handler.
#define TRIGGER_BUTTON(category, name, message) "control=button|category=" category "|name=" name "|msg=" message "|caption= "

// "Trigger Condittion" is the editor's category as it stands.
const M::Property<bool> kCollisionButton{"_bcreateconditioncollision:truth", nullptr, TRIGGER_BUTTON("Trigger Condittion", "Collision Condition", "button_create_condition_collision"), 3};  // 0
// Game events come both as a condition and as an action, so the property name, the message and the
// handler each carry the kind to keep the two apart.
const M::Property<bool> kGameEventConditionButton{"_bcreateconditiongameevent:truth", nullptr, TRIGGER_BUTTON("Trigger Condittion", "GameEvent Condition", "button_create_condition_gameevent"), 3};  // 1
const M::Property<bool> kTrueButton{"_bcreateconditiontrue:truth", nullptr, TRIGGER_BUTTON("Trigger Condittion", "True Condition", "button_create_condition_true"), 3};  // 2
// From here on the buttons create actions and go under the editor's second category.
const M::Property<bool> kDelayButton{"_bcreateactiondelay:truth", nullptr, TRIGGER_BUTTON("Trigger Action", "Delay", "button_create_action_delay"), 3};  // 3
const M::Property<bool> kGeneralButton{"_bcreateactiongeneral:truth", nullptr, TRIGGER_BUTTON("Trigger Action", "General", "button_create_action_general"), 3};  // 4
const M::Property<bool> kCharacterButton{"_bcreateactioncharacter:truth", nullptr, TRIGGER_BUTTON("Trigger Action", "Character", "button_create_action_character"), 3};  // 5
const M::Property<bool> kSoundButton{"_bcreateactionsound:truth", nullptr, TRIGGER_BUTTON("Trigger Action", "Sound", "button_create_action_sound"), 3};  // 6
const M::Property<bool> kParticleButton{"_bcreateactionparticle:truth", nullptr, TRIGGER_BUTTON("Trigger Action", "Particle", "button_create_action_particle"), 3};  // 7
const M::Property<bool> kGameEventActionButton{"_bcreateactiongameevent:truth", nullptr, TRIGGER_BUTTON("Trigger Action", "Game Event", "button_create_action_gameevent"), 3};  // 8

#undef TRIGGER_BUTTON

namespace {

// The same text is given to the editor action in OnStopmodeBegin; the two must stay equal for the
// panel to open.
constexpr ScriptMessage<void()> kActivateMe{"command_activate_me"};

// Holds the one creation routine that the nine button handlers share; they differ only in the type
// name they pass.
struct Functions : M::Functions<Functions> {
  // Under the nearest ancestor with that property, else under the editor's
  // selection, else under this node; the new node is selected.
  void CreateNodeHere(ScriptReply<EntityRef> out, ScriptText sTypeName, ScriptText sParentProperty) {
    // Set to null first, so that the early return after a failed creation reports null to the
    // caller.
    out = EntityRef();
    EntityRef eparent;
    // With an empty property name the ancestor search is skipped. The nine buttons pass an empty
    // name, so for them the parent is the selection or this node.
    if (!sParentProperty.IsEmpty()) {
      HANDLER_CALL_FOR(eparent, projectlib::kFindFirstParentProperty, EntityRef(Self()), sParentProperty);
    }
    // Asked only when no ancestor was found, so a matching ancestor takes precedence over the
    // selection.
    if (!eparent.Get()) HANDLER_CALL_FOR(eparent, kEditorGetSelectedNodeBuiltin, 0);
    // The last resort, which ensures that the new node is given a parent.
    if (!eparent.Get()) eparent = EntityRef(Self());
    EntityRef e;
    HANDLER_CALL_FOR(e, kCreateNodeBuiltin, sTypeName, eparent);
    // Without a new node there is nothing to show, so the tree is not refreshed and the selection
    // stays as it was.
    if (!e.Get()) return;
    // The tree is refreshed before the selection moves, so that the new node is already listed
    // when it is selected.
    HANDLER_CALL(kRefreshSceneTreeBuiltin);
    HANDLER_CALL(kEditorSelectNodeBuiltin, e, true);
    out = e;
  }
};
constexpr ScriptFunctionRef<&Functions::CreateNodeHere> kCreateNodeHere{
    "CreateNodeHere(sTypeName:string,sParentProperty:string):entity"};
// The script-side declaration of the function's locals. It lists eselectednode, while the C++ body
// puts the selected node straight into eparent.
const ScriptLocalDecl kCreateNodeHereLocals[] = {{"e", "entity"}, {"eparent", "entity"}, {"eselectednode", "entity"}};

// Connects the editor to CreateNodeHere: it sets up the panel's action and hotkey, filters the
// property list and answers the nine buttons.
struct Root : M::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  // The nine script locals share the name "e", which C++ members cannot do, hence e0 to e8. Each
  // button handler stores its new node in its own one.
  SCRIPT_LOCAL_NAMED(EntityRef, e0, "e");
  SCRIPT_LOCAL_NAMED(EntityRef, e1, "e");
  SCRIPT_LOCAL_NAMED(EntityRef, e2, "e");
  SCRIPT_LOCAL_NAMED(EntityRef, e3, "e");
  SCRIPT_LOCAL_NAMED(EntityRef, e4, "e");
  SCRIPT_LOCAL_NAMED(EntityRef, e5, "e");
  SCRIPT_LOCAL_NAMED(EntityRef, e6, "e");
  SCRIPT_LOCAL_NAMED(EntityRef, e7, "e");
  SCRIPT_LOCAL_NAMED(EntityRef, e8, "e");

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStopmodeBegin() {
    // The action sends command_activate_me to this node, and OnActivateMe answers by opening the
    // panel. The action's name "Trigger" is used again for the hotkey below, so both must change
    // together.
    HANDLER_CALL(kCreateEditorActionBuiltin, EntityRef(Self()), ScriptText("command_activate_me"), ScriptText("Trigger"),
                 ScriptText("Show trigger panel"));
    bool bound = false;
    // Binds the key T to the name "Trigger". The call needs a place for its result, but nothing
    // depends on it.
    HANDLER_CALL_FOR(bound, kCreateHotkeyBindingBuiltin, ScriptText("Trigger"), ScriptText("T"), false, false);
  }
  // Opens a properties panel on this tool node, so the buttons are at hand whatever node is
  // selected.
  void OnActivateMe() { HANDLER_CALL(kCreateNewTabPanelBuiltin, EntityRef(Self()), ScriptText("NodePropertiesPanel")); }
  // Only the buttons and the engine property "script" show.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    for (int32_t i = 0; i < p.Size(); ++i) {
      ScriptPropertyInstance entry = p[i].Get();
      // Only engine properties are touched: "script" is enabled and the others are disabled. The
      // module's own properties, the buttons, keep the state they came with. The std::string makes
      // this a comparison of characters and not of pointers.
      if (entry.engineproperty().Get()) entry.enabled() = std::string(entry.propertyname().Get().CStr()) == "script";
    }
  }
  // The type name carries its base in brackets, as in "TriggerConditionCollision(Node)", and has
  // to match a registered type for a node to appear. The empty second argument skips the ancestor
  // search. The handlers below work the same way.
  void OnCollision() { HANDLER_CALL_FOR(e0, kCreateNodeHere, ScriptText("TriggerConditionCollision(Node)"), ScriptText("")); }
  void OnGameEventCondition() { HANDLER_CALL_FOR(e1, kCreateNodeHere, ScriptText("TriggerConditionGameEvent(Node)"), ScriptText("")); }
  void OnTrue() { HANDLER_CALL_FOR(e2, kCreateNodeHere, ScriptText("TriggerConditionTrue(Node)"), ScriptText("")); }
  // The new action becomes the editor's selection, so a second click without selecting anything
  // else nests the next node under this one.
  void OnDelay() { HANDLER_CALL_FOR(e3, kCreateNodeHere, ScriptText("TriggerActionDelay(Node)"), ScriptText("")); }
  void OnGeneral() { HANDLER_CALL_FOR(e4, kCreateNodeHere, ScriptText("TriggerActionGeneral(Node)"), ScriptText("")); }
  void OnCharacter() { HANDLER_CALL_FOR(e5, kCreateNodeHere, ScriptText("TriggerActionCharacter(Node)"), ScriptText("")); }
  void OnSound() { HANDLER_CALL_FOR(e6, kCreateNodeHere, ScriptText("TriggerActionSound(Node)"), ScriptText("")); }
  void OnParticle() { HANDLER_CALL_FOR(e7, kCreateNodeHere, ScriptText("TriggerActionParticle(Node)"), ScriptText("")); }
  void OnGameEventAction() { HANDLER_CALL_FOR(e8, kCreateNodeHere, ScriptText("TriggerActionGameEvent(Node)"), ScriptText("")); }
};

// These nine texts repeat the msg parts of the button properties above. Changing one side alone
// cuts the button off from its handler.
constexpr ScriptMessage<void()> kCollisionMessage{"button_create_condition_collision"};
constexpr ScriptMessage<void()> kGameEventConditionMessage{"button_create_condition_gameevent"};
constexpr ScriptMessage<void()> kTrueMessage{"button_create_condition_true"};
constexpr ScriptMessage<void()> kDelayMessage{"button_create_action_delay"};
constexpr ScriptMessage<void()> kGeneralMessage{"button_create_action_general"};
constexpr ScriptMessage<void()> kCharacterMessage{"button_create_action_character"};
constexpr ScriptMessage<void()> kSoundMessage{"button_create_action_sound"};
constexpr ScriptMessage<void()> kParticleMessage{"button_create_action_particle"};
constexpr ScriptMessage<void()> kGameEventActionMessage{"button_create_action_gameevent"};

}  // namespace
}  // namespace triggerstopmodevg

Script* RegisterTriggerStopmodeVGScript(int moduleIndex) {
  using namespace triggerstopmodevg;
  // Here each button message meets its handler, which completes the path from click to message to
  // handler to CreateNodeHere. A new button needs a property, a message, a handler and an entry in
  // this list.
  return RegisterScriptModule<TriggerStopmodeVG>(
      ScriptModuleHeader("TriggerStopmodeVG", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                       // 0
          On<&Root::OnStopmodeBegin>(kStopModeBeginMessage),                       // 1
          On<&Root::OnActivateMe>(kActivateMe),                                    // 2
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),   // 3
          Function(kCreateNodeHere, kCreateNodeHereLocals, kAccessPrivate),        // 4
          On<&Root::OnCollision>(kCollisionMessage),                               // 5
          On<&Root::OnGameEventCondition>(kGameEventConditionMessage),             // 6
          On<&Root::OnTrue>(kTrueMessage),                                         // 7
          On<&Root::OnDelay>(kDelayMessage),                                       // 8
          On<&Root::OnGeneral>(kGeneralMessage),                                   // 9
          On<&Root::OnCharacter>(kCharacterMessage),                               // 10
          On<&Root::OnSound>(kSoundMessage),                                       // 11
          On<&Root::OnParticle>(kParticleMessage),                                 // 12
          On<&Root::OnGameEventAction>(kGameEventActionMessage),                   // 13
      });
}
