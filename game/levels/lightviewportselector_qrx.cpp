// LightViewportSelector (module 43): a light drawn only in its player's
// viewport (or in both), that can blend its brightness and colour between
// two sources and becomes its player's ambient light.
//
// On leaving it strikes its own entries out of the node manager's lists
// before asking the manager to drop the left entries, so that only its own
// registration goes and the other lights stay switched per viewport.
#include "game/characters/characterlib_qrx.h"
#include "game/common/enginemessages.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/viewportnodemanager_qrx.h"
#include "game/levels/worldlib_qrx.h"

namespace lightviewportselector {

// Ties a light to one player's viewport or to both, chosen by one number: 0 or 1 for a single
// player, 2 for both. Local initialization saves the light's own brightness and colour; external
// initialization registers it with the node manager and enters the active state, which may make it
// the player's ambient light. Blend messages then overwrite the live values while the saved pair
// stays as it was, so the light can serve as a source of its own blend. Leaving takes back the
// registration first and the ambient light after it.
struct LightSettings : ScriptStruct<LightSettings> {
  static constexpr const char* kTypeName = "LightSettings";
  SCRIPT_FIELD(float, nBrightness);
  SCRIPT_FIELD(Vector, vColor);
};

struct LightViewportSelector : ScriptModule<LightViewportSelector> {};
using M = LightViewportSelector;

const M::Property<bool> kDefault{"m_tDefault:truth", "true", nullptr, 3};                                      // 0
const M::Property<bool> kInitialLight{"m_tInitialLight:truth", nullptr, "control=truth|caption=Initial Light", 3};  // 1
const M::Property<int32_t> kPlayerCtrl{"_iPlayerCtrl:integer", nullptr,
                                       "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Player", 0};  // 2
const M::Property<LightSettings> kOldSettings{"_OldSettings:lightsettings", nullptr, nullptr, 0};          // 3

constexpr ScriptMessage<void(EntityRef, EntityRef, float)> kSetLightValues{
    "command_set_light_values(eLight1:entity,eLight2:entity,nBlend:number)"};
constexpr ScriptMessage<void(bool)> kSetDefaultStatus{"command_set_default_status(tDefault:truth)"};

const ScriptNamedProperty<float> kBrightnessOf{"brightness:number"};
const ScriptNamedProperty<Vector> kLightColorOf{"lightColorRGB:vector"};
const ScriptNamedProperty<EntityRef> kPlayerCtrlOf{"m_ePlayerCtrl:entity"};
const int32_t kBothPlayers = 2;

struct Functions : M::Functions<Functions> {
  // Goes from the playable number to the character, from there to its player controller, and sends
  // that controller this light or, when switching off, an empty reference. A missing link in the
  // chain ends the function without effect.
  void SetLightRef(bool tOn, int32_t iPlayerCtrl) {
    EntityRef echar;
    HANDLER_CALL_FOR(echar, characterlib::kGetPlayableCharacter, iPlayerCtrl);
    if (!echar.Get()) return;
    bool hasCtrl = false;
    // The character is asked whether it has the property before it is read; without it the
    // controller reference stays empty and the next test returns.
    HANDLER_ASK(hasCtrl, echar, kHasPropertyMessage, "m_ePlayerCtrl");
    const EntityRef eplayerctrl = hasCtrl ? PropertyOf(echar, kPlayerCtrlOf).Get() : EntityRef();
    if (!eplayerctrl.Get()) return;
    HANDLER_SEND(eplayerctrl, playerctrl::kSetAmbientLight, tOn ? EntityRef(Self()) : EntityRef());
  }
};
constexpr ScriptFunctionRef<&Functions::SetLightRef> kSetLightRef{"SetLightRef(tOn:truth,iPlayerCtrl:integer)"};
const ScriptLocalDecl kSetLightRefLocals[] = {{"echar", "entity"}, {"eplayerctrl", "entity"}, {"enode", "entity"}};

struct StateActive : M::Block<StateActive> {
  int Body() {
    SCRIPT_BEGIN;
    // Two frames pass before the default flag is read and the character looked up, so a status
    // message arriving in that time still counts.
    SCRIPT_WAIT_FRAME();
    SCRIPT_WAIT_FRAME();
    // Read this one time: changing the flag later stores the new value but does not make or unmake
    // the ambient light.
    if (Property(kDefault).Get()) {
      if (Property(kPlayerCtrl).Get() == kBothPlayers) {
        SCRIPT_CALL(kSetLightRef, true, 1);
        SCRIPT_CALL(kSetLightRef, true, 0);
      } else {
        SCRIPT_CALL(kSetLightRef, true, Property(kPlayerCtrl).Get());
      }
    }
    SCRIPT_END;
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Manager() { return WorldLibVariable(worldlib::kViewportEntityManager).Get(); }

  void OnInitializeLocal() {
    const EntityRef self(Self());
    // Has to happen before a blend, because blending overwrites the live properties and this copy
    // is what the light's own values are taken from afterwards.
    Property(kOldSettings)->nBrightness() = PropertyOf(self, kBrightnessOf).Get();
    Property(kOldSettings)->vColor() = PropertyOf(self, kLightColorOf).Get();
    PropertyOf(self, kEnabledProperty) = true;
  }
  void OnInitializeExternal() {
    // A light for both players is entered once per viewport, which is why the removal below
    // searches both lists.
    if (Property(kPlayerCtrl).Get() == kBothPlayers) {
      HANDLER_SEND(Manager(), viewportnodemanager::kAddEntity, EntityRef(Self()), 1);
      HANDLER_SEND(Manager(), viewportnodemanager::kAddEntity, EntityRef(Self()), 0);
    } else {
      HANDLER_SEND(Manager(), viewportnodemanager::kAddEntity, EntityRef(Self()), Property(kPlayerCtrl).Get());
    }
    HANDLER_ENTER_STATE(StateActive);
  }
  void OnDeinitialize() {
    StrikeOutOwnEntries();
    // The message names no entity, so the light's own entries must already be emptied when it is
    // sent.
    HANDLER_SEND(Manager(), viewportnodemanager::kRemoveEntity);
    // Does not look at the default flag, so the ambient light is withdrawn even if the flag was
    // turned off after the light had been set.
    if (Property(kPlayerCtrl).Get() == kBothPlayers) {
      HANDLER_CALL(kSetLightRef, false, 1);
      HANDLER_CALL(kSetLightRef, false, 0);
    } else {
      HANDLER_CALL(kSetLightRef, false, Property(kPlayerCtrl).Get());
    }
  }
  void OnSetDefaultStatus(bool tDefault) { Property(kDefault) = tDefault; }
  void OnSetLightValues(EntityRef eLight1, EntityRef eLight2, float nBlend) {
    float b1 = 0.0f, b2 = 0.0f;
    Vector c1, c2;
    // Both sources are read before either property is written. A source may fall back on this
    // light's present colour, which an earlier write would have changed.
    SourceValues(eLight1, b1, c1);
    SourceValues(eLight2, b2, c2);
    const EntityRef self(Self());
    // The blend is the weight of the first light: 1 gives it alone, 0 the second alone. With
    // brightness 2 and 1 and a blend of 0.25, the result is 0.5 + 0.75 = 1.25.
    PropertyOf(self, kBrightnessOf) = nBlend * b1 + (1.0f - nBlend) * b2;
    PropertyOf(self, kLightColorOf) = c1 * nBlend + c2 * (1.0f - nBlend);
  }

  // A light gives its brightness and colour (this light its saved ones); a
  // GFX effect gives its brightness and leaves the colour as this light has
  // it; anything else gives nothing.
  void SourceValues(const EntityRef& source, float& brightness, Vector& color) {
    const EntityRef self(Self());
    // Sets the fallback for a source that is missing or of another type: the present colour and no
    // brightness. Blending a light of brightness 2 with an empty reference at 0.5 gives 1, with a
    // colour halfway to the present one.
    color = PropertyOf(self, kLightColorOf).Get();
    brightness = 0.0f;
    // Comes before the type question because this entity is a light as well; read as an ordinary
    // source it would feed its blended values back into the next blend.
    if (source.Get() == Self()) {
      brightness = Property(kOldSettings)->nBrightness();
      color = Property(kOldSettings)->vColor();
      return;
    }
    bool isLight = false, isEffect = false;
    // An empty source is not asked, so both type flags stay false and the fallback values stand.
    if (source.Get()) HANDLER_ASK(isLight, source, kIsOfTypeMessage, "Light");
    if (isLight) {
      brightness = PropertyOf(source, kBrightnessOf).Get();
      color = PropertyOf(source, kLightColorOf).Get();
      return;
    }
    if (source.Get()) HANDLER_ASK(isEffect, source, kIsOfTypeMessage, "GFXEffect");
    if (isEffect) brightness = PropertyOf(source, kBrightnessOf).Get();
  }
  void StrikeOutOwnEntries() {
    const EntityRef manager = Manager();
    for (int32_t viewport = 0; viewport < 2; ++viewport) {
      const auto nodes = PropertyOf(manager, viewportnodemanager::kEnableArray)[viewport];
      // Entries are emptied in place and not erased, so the positions hold still during the walk,
      // and the loop runs to the end to catch repeated entries.
      for (int32_t at = 0; at < nodes.Size(); ++at)
        if (nodes[at].Get().Get() == Self()) nodes[at] = EntityRef();
    }
  }
};

}  // namespace lightviewportselector

Script* RegisterLightViewportSelectorScript(int moduleIndex) {
  using namespace lightviewportselector;
  return RegisterScriptModule<LightViewportSelector>(
      ScriptModuleHeader("LightViewportSelector", moduleIndex).Base("Light"),
      {
          RootBlock<Root>(),                                                // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),            // 1
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),      // 2
          On<&Root::OnDeinitialize>(kDeinitializeMessage),                  // 3
          On<&Root::OnSetLightValues>(kSetLightValues),                     // 4
          On<&Root::OnSetDefaultStatus>(kSetDefaultStatus),                 // 5
          StateBlock<StateActive>("active", kAccessPrivate),                // 6
          Function(kSetLightRef, kSetLightRefLocals, kAccessPrivate),       // 7
      });
}
