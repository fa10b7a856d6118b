// OnOffEnemies (module 123): switches every enemy of one faction off (root
// behaviour -1) or on (0) through their behaviour handlers; optionally it
// switches them off two seconds of game time after the scene became active.
// The faction's characters come from the combat orchestrator.
#include "game/common/stublibraries.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/onoffenemies_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace onoffenemies {

// Sets the root behaviour of one faction's characters that are in play. The buttons and the
// delayed state all end in the same two messages, which Root turns into a call of SetRootBehavior
// with none or primary. That call has the combat orchestrator fill a list and sends the index to
// each character's behaviour handler. Root registers for the scene-activated event during external
// initialization; when the event arrives, StateActive starts, waits and may send the off message
// to its own node.
const OnOffEnemies::Property<int32_t> kFaction{"m_iFaction:integer", "1", "control=autodropdown|items=AIAGENTFACTION|caption=Faction", 3};
const OnOffEnemies::Property<bool> kDummy01{"_tdummy01:truth", nullptr, "control=button|name=Deactivate All|msg=command_deactivate_all", 3};
const OnOffEnemies::Property<bool> kDummy02{"_tdummy02:truth", nullptr, "control=button|name=Activate All|msg=command_activate_all", 3};
const OnOffEnemies::Property<bool> kDisableAtSceneStart{"m_tDisableAtSceneStart:truth", nullptr, "control=truth|caption=Disable at scene start", 3};
// Scratch list of SetRootBehavior, emptied and refilled on each call, so nothing may rely on its
// content between calls.
const OnOffEnemies::Property<ScriptList<EntityRef>> kEnemies{"_eenemies:list(entity)", nullptr, nullptr, 0};

template <typename S>
using Msg = ScriptMessage<S>;
constexpr Msg<void()> kDeactivateAll{"command_deactivate_all"};
constexpr Msg<void()> kActivateAll{"command_activate_all"};
constexpr Msg<void(int32_t, EntityRef, int32_t, float, EntityRef)> kGameEvent{
    "command_game_event(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};
constexpr Msg<void(int32_t, EntityRef)> kRegisterGameEventListener{
    "command_register_gameevent_listener(iGameEvent:integer,eListener:entity)"};
constexpr Msg<void(int32_t, ScriptList<EntityRef>)> kGetFaction{"command_get_faction(iFaction:integer,returnList:list(entity))"};

const ScriptNamedProperty<EntityRef> kRootBehaviorHandler{"m_eBehaviorHandler:entity"};
const ScriptNamedProperty<bool> kRootOutOfPlay{"m_tIsPlaceHolder:truth"};

const int32_t kGameEventSceneActivated = 1;
const float kDisableDelay = 2.0f;
const char* const kAutoName = "AI ON/OFF";

struct Root;

// Two seconds after the scene became active: off, when so chosen.
struct StateActive : OnOffEnemies::Block<StateActive> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT(kDisableDelay);
    // Read only after the wait, so a change of the setting during the two seconds still counts.
    if (Property(kDisableAtSceneStart)) SCRIPT_SEND(EntityRef(Self()), kDeactivateAll);
    SCRIPT_END;
  }
};

struct Root : OnOffEnemies::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");

  // Root does no work of its own: it waits without end and acts only through its message handlers.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Me() const { return EntityRef(Self()); }

  void OnDeactivateAll() { SetRootBehavior(behaviorhandler::kRootBehaviorNone); }
  void OnActivateAll() { SetRootBehavior(behaviorhandler::kRootBehaviorPrimary); }
  // The faction's characters in play get the root behaviour iIndex.
  void SetRootBehavior(int32_t iIndex) {
    Property(kEnemies).Clear();
    // The list is handed over to be filled and is read right after, so the send has to be complete
    // when it returns. The clearing before it keeps characters of an earlier call out.
    HANDLER_SEND(WorldLibCombatOrchestrator(), kGetFaction, Property(kFaction).Get(), Property(kEnemies).Get());
    for (i = 0; i < Property(kEnemies).Size(); ++i) {
      const EntityRef character = Property(kEnemies)[i].Get();
      // Null entries and placeholders are passed over and get no message.
      if (!character.Get() || PropertyOf(character, kRootOutOfPlay).Get()) continue;
      HANDLER_SEND(PropertyOf(character, kRootBehaviorHandler).Get(), behaviorhandler::kSetRootBehavior, iIndex);
    }
  }
  void OnInitializeLocal() {}
  void OnInitializeExternal() {
    // The delayed switch-off hangs on this registration: it asks for the event that OnGameEvent
    // waits for.
    HANDLER_SEND(GameEventLibGameEventCtrl(), kRegisterGameEventListener, kGameEventSceneActivated, Me());
  }
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
    // Other events are ignored. The state is entered whether or not kDisableAtSceneStart is set;
    // that choice falls in StateActive.
    if (iEventId == kGameEventSceneActivated) HANDLER_ENTER_STATE(StateActive);
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    PropertyOf(Me(), kAutoNameProperty) = ScriptText(kAutoName);
    HANDLER_CALL(stringlib::kAutoNameHack, Me());
  }
};

}  // namespace onoffenemies

Script* RegisterOnOffEnemiesScript(int moduleIndex) {
  using namespace onoffenemies;
  using R = Root;
  // StateActive has only its body; the message handlers below all belong to Root.
  return RegisterScriptModule<OnOffEnemies>(
      ScriptModuleHeader("OnOffEnemies", moduleIndex).Base("Node").SecondFlag(),
      {
          StateBlock<StateActive>("StateActive", kAccessPrivate),                    // 0
          RootBlock<R>(),                                                            // 1
          On<&R::OnDeactivateAll>(kDeactivateAll),                                   // 2
          On<&R::OnActivateAll>(kActivateAll),                                       // 3
          On<&R::OnInitializeLocal>(kInitializeLocalMessage),                        // 4
          On<&R::OnInitializeExternal>(kInitializeExternalMessage),                  // 5
          On<&R::OnGameEvent>(kGameEvent),                                           // 6
          On<&R::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),        // 7
      });
}
