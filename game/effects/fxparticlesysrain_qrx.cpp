// FXParticleSysRain (module 35): a rain particle system that belongs to one
// player. When a player control becomes active the rain takes its character
// (unless the partner rain follows that one already), follows it every
// frame and, in co-op, before each viewport renders shows its own children
// only in its character's viewport and hides the partner's. "command_trig"
// stops and starts its child emitters in turn.
//
// A deactivated player control drops the rain only when its character is
// the rain's: the other player's deactivation leaves it running.
#include "game/characters/characterdef_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace fxparticlesysrain {

// Ties a rain node to one character and moves it along with that character. Root registers for two
// game events and for viewport rendering; an activation makes Take choose a character and enter
// StateActive, whose body copies the character's world position once per frame until
// m_eCharacterRoot is null. Drop ends that loop from outside by clearing the property. Through
// _eOtherRain a rain reads its partner's character, so that it does not take the same one, and
// hides the partner's children before its own viewport renders.
struct FXParticleSysRain : ScriptModule<FXParticleSysRain> {};
using M = FXParticleSysRain;

// Null means the rain is free: Take chooses a character only then.
const M::Property<EntityRef> kCharacterRoot{"m_eCharacterRoot:entity", nullptr, nullptr, 3};  // 0
const M::Property<bool> kRainStopped{"_tRainStopped:truth", "false", nullptr, 0};              // 1
const M::Property<EntityRef> kOtherRain{"_eOtherRain:entity", nullptr, "control=entityref", 0};  // 2

namespace {

const int32_t kPlayerCtrlActivated = 300;
const int32_t kPlayerCtrlDeactivated = 301;
const int32_t kGameModeCoop = 3;
// CHARACTER_TYPES.
const int32_t kFirstHero = 0;
const int32_t kSecondHero = 1;

constexpr ScriptMessage<void(EntityRef)> kAddViewportRenderListener{"command_add_viewport_render_listener(eListener:entity)"};
constexpr ScriptMessage<void(EntityRef)> kRemoveViewportRenderListener{
    "command_remove_viewport_render_listener(eListener:entity)"};
constexpr ScriptMessage<void(int32_t)> kViewportRenderBegin{"command_viewport_render_begin(iViewport:integer)"};
constexpr ScriptMessage<void()> kTrig{"command_trig"};
constexpr ScriptMessage<void()> kStartEmitter{"startEmitter"};
constexpr ScriptMessage<void()> kStopEmitter{"stopEmitter"};

EntityRef ViewportRenderHandler() { return WorldLibVariable(worldlib::kViewportRenderHandler).Get(); }

}  // namespace

struct Functions : M::Functions<Functions> {
  // ShowMyRain: the partner's children hidden, then the own shown.
  void ShowMyRain() {
    // Visibility belongs to the nodes and not to a viewport, so it has to be set on both sides
    // again before each render; the partner's own call does the reverse for the other viewport.
    const EntityRef other = Property(kOtherRain).Get();
    if (other.Get()) SetChildrenVisible(other, false);
    SetChildrenVisible(EntityRef(Self()), true);
  }
  // Only the direct logical children are written, reached through the sibling links; nodes deeper
  // down are not touched.
  void SetChildrenVisible(const EntityRef& node, bool visible) {
    for (EntityRef child = PropertyOf(node, kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get())
      PropertyOf(child, kVisibleProperty) = visible;
  }
};
constexpr ScriptFunctionRef<&Functions::ShowMyRain> kShowMyRain{"ShowMyRain()"};

struct StateActive : M::Block<StateActive> {
  SCRIPT_LOCAL(EntityRef, eactor);
  SCRIPT_LOCAL(int32_t, iviewport);

  int Body() {
    SCRIPT_BEGIN;
    // The property is read again on each pass, so a Drop between two frames ends the loop. The
    // copy comes before the wait, so the rain is in place as soon as the state runs.
    while (Property(kCharacterRoot).Get().Get()) {
      // Only the position is taken over; the rain keeps its own orientation.
      PropertyOf(EntityRef(Self()), kWorldPosProperty) = PropertyOf(Property(kCharacterRoot).Get(), kWorldPosProperty).Get();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END_BLOCK(StateActive);
    SCRIPT_END;
  }
  void OnViewportRenderBegin(int32_t iViewport) {
    int32_t mode = 0;
    HANDLER_CALL_FOR(mode, projectlib::kGetGameMode);
    // Outside co-op the children's visibility is left alone.
    if (mode != kGameModeCoop) return;
    const EntityRef character = Property(kCharacterRoot).Get();
    const EntityRef def = character.Get() ? PropertyOf(character, characterroot::p::kCharacterDef).Get() : EntityRef();
    if (!def.Get()) return;
    const int32_t type = PropertyOf(def, characterdef::kCharacterType).Get();
    // Viewport 0 goes with character type 0 and viewport 1 with type 1. A rain on a type 1
    // character does nothing at viewport 0, where the partner's handler hides it, and shows itself
    // at viewport 1.
    if ((iViewport == 0 && type == kFirstHero) || (iViewport == 1 && type == kSecondHero)) HANDLER_CALL(kShowMyRain);
  }
  void OnTrig() {
    // This is the state before the trigger. False means the rain is running, so start is false,
    // the flag becomes true and the emitters are stopped; the next trigger reads true and starts
    // them again.
    const bool start = Property(kRainStopped).Get();
    Property(kRainStopped) = !start;
    for (EntityRef child = PropertyOf(EntityRef(Self()), kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
      // Reset for each child, so that one child's answer does not carry over to the next.
      bool emitter = false;
      Ask(emitter, child, kIsOfTypeMessage, ScriptText("EmitterNode"));
      if (emitter) HANDLER_SEND(child, start ? kStartEmitter : kStopEmitter);
    }
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    // The rain begins disabled and free whatever the properties held before, so the first
    // activation chooses a character afresh.
    PropertyOf(EntityRef(Self()), kEnabledProperty) = false;
    Property(kCharacterRoot) = EntityRef();
  }
  void OnInitializeExternal() {
    const EntityRef events = GameEventLibGameEventCtrl();
    HANDLER_SEND(events, gameeventctrl::kRegisterGameEventListener, kPlayerCtrlActivated, EntityRef(Self()));
    HANDLER_SEND(events, gameeventctrl::kRegisterGameEventListener, kPlayerCtrlDeactivated, EntityRef(Self()));
    HANDLER_SEND(ViewportRenderHandler(), kAddViewportRenderListener, EntityRef(Self()));
  }
  void OnDeinitialize() {
    // Undoes both event registrations with one message that names only the listener; the viewport
    // listener has to be removed separately.
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kUnregister, EntityRef(Self()));
    HANDLER_SEND(ViewportRenderHandler(), kRemoveViewportRenderListener, EntityRef(Self()));
  }
  void OnGameEvent(int32_t iEventId, EntityRef eSender, int32_t, float, EntityRef) {
    if (iEventId == kPlayerCtrlActivated) Take(eSender);
    if (iEventId == kPlayerCtrlDeactivated) Drop(eSender);
  }
  // A null sender gives a null character. Drop has already ruled out a null character of its own,
  // so such a sender cannot match there.
  EntityRef SendersCharacter(const EntityRef& eSender) {
    return eSender.Get() ? PropertyOf(eSender, playerctrl::kCharacterRoot).Get() : EntityRef();
  }
  void Take(const EntityRef& eSender) {
    const EntityRef other = Property(kOtherRain).Get();
    // Without a partner the rain is not taken at all and stays disabled.
    if (!other.Get()) return;
    // A rain that already has a character skips the choice and goes straight on to being enabled,
    // whoever sent the event.
    if (!Property(kCharacterRoot).Get().Get()) {
      const EntityRef character = SendersCharacter(eSender);
      // If the partner holds X, an activation for X leaves this rain null and the next check
      // returns, while one for Y is accepted. A free partner and a sender without a character are
      // both null, so they compare equal and nothing is stored.
      if (PropertyOf(other, kCharacterRoot).Get().Get() != character.Get()) Property(kCharacterRoot) = character;
      if (!Property(kCharacterRoot).Get().Get()) return;
    }
    PropertyOf(EntityRef(Self()), kEnabledProperty) = true;
    HANDLER_ENTER_STATE(StateActive);
  }
  void Drop(const EntityRef& eSender) {
    const EntityRef character = Property(kCharacterRoot).Get();
    if (!character.Get() || SendersCharacter(eSender).Get() != character.Get()) return;
    PropertyOf(EntityRef(Self()), kEnabledProperty) = false;
    // Makes StateActive's loop condition fail and lets a later activation choose again.
    Property(kCharacterRoot) = EntityRef();
  }
};

}  // namespace fxparticlesysrain

Script* RegisterFXParticleSysRainScript(int moduleIndex) {
  using namespace fxparticlesysrain;
  return RegisterScriptModule<FXParticleSysRain>(
      ScriptModuleHeader("FXParticleSysRain", moduleIndex).Base("PivotNode"),
      {
          RootBlock<Root>(),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
          On<&Root::OnDeinitialize>(kDeinitializeMessage),
          On<&Root::OnGameEvent>(gameeventctrl::kGameEvent),
          Function(kShowMyRain, kAccessPrivate),
          StateBlock<StateActive>("StateActive", kAccessPrivate),
          On<&StateActive::OnViewportRenderBegin>(kViewportRenderBegin),
          On<&StateActive::OnTrig>(kTrig),
      });
}
