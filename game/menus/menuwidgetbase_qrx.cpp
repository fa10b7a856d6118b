// menuwidgetbase: the widget base (module 67): registration with the
// nearest window, the display rule, the alive flag and the press.
#include "game/menus/menuwidgetbase_qrx.h"

#include "game/audio/sounddef_qrx.h"
#include "game/levels/masterscenectrl_qrx.h"
#include "game/levels/scenectrllib_qrx.h"
#include "game/menus/menulib_qrx.h"
#include "game/menus/menuwindow_qrx.h"

namespace menuwidgetbase {

using B = MenuWidgetBase;

// Implements the behaviour that menu widgets share. Local initialization climbs the logical
// parents to a window, stores it and registers with it; external initialization fetches the click
// sound. After that the root block only waits, and the message handlers answer the display,
// selectable and alive queries. A press goes through the private function, which relies on the
// window and sound stored by the two initialization passes.
const B::Property<int32_t> kData{"m_iData:integer", nullptr, nullptr, 3};
const B::Property<bool> kDisplayItem{"m_tDisplayItem:truth", "true", "control=truth|caption=Display item?", 3};
const B::Property<float> kTopAnchor{"m_nTopAnchor:number", "0.000000",
                                    "control=slider|min=0.0|max=1.0|caption=Top Anchor", 3};
const B::Property<float> kLeftAnchor{"m_nLeftAnchor:number", "0.000000",
                                     "control=slider|min=0.0|max=1.0|caption=Left Anchor", 3};
const B::Property<int32_t> kNameTextSlot{"m_iNameTextSlot:integer", nullptr, "control=string|caption=Name textslot index",
                                         3};
const B::Property<ScriptText> kDebugText{"m_sDebugText:string", nullptr, "control=string|caption=Debug Text", 3};
const B::Property<bool> kSmallText{"m_tSmallText:truth", "false", "control=truth|caption=Small text?", 3};
const B::Property<EntityRef> kWindow{"_eWindow:entity", nullptr, nullptr, 1};
const B::Property<EntityRef> kClickSound{"_eClickSound:entity", nullptr, nullptr, 1};
const B::Property<bool> kWidgetAlive{"_tWidgetAlive:truth", "true", nullptr, 1};
const B::Property<EntityRef> kOnTriggered{"_eOnTriggered:entity", nullptr,
                                          "control=entityref|mode=rel|caption=On Triggered", 1};
const B::Property<int32_t> kPlatform{"_iPlatform:integer", "0",
                                     "control=dropdown|items=ALL:0,PC+EDITOR:1,X360:2,PS3:3|caption=Platform", 1};
const B::Property<int32_t> kMenuContext{
    "_iMenuContext:integer", "0",
    "control=dropdown|items=BOTH:0,INGAME_ONLY:1,MAINMENU_ONLY:2|caption=Ingame or mainmenu", 1};

// Either condition alone is enough to block. The press function below does not ask this, so a
// caller that wants the lock respected must ask before it triggers a press.
bool MenuInputBlocked() {
  return SceneCtrlLibVariable(scenectrllib::kMenuInputLocked).Get() || MenuLibConsoleUiVisible().Get();
}

// A widget that is not alive drops the press whole, without even the click. The sound and the
// extra receiver are optional and skipped when empty. The owner is looked up through the window at
// each press instead of being stored here.
void Functions::OnButtonTriggered() {
  if (!Property(kWidgetAlive).Get()) return;
  const EntityRef sound = Property(kClickSound).Get();
  if (sound.Get()) HANDLER_SEND(sound, sounddef::kPlay);
  const EntityRef extra = Property(kOnTriggered).Get();
  if (extra.Get()) HANDLER_SEND(extra, kMenuButtonTriggered, EntityRef(Self()));
  // Reached only while the extra receiver left this widget's state alone.
  const EntityRef owner = MenuWindowOwner(Property(kWindow).Get()).Get();
  if (owner.Get()) HANDLER_SEND(owner, kMenuButtonTriggered, EntityRef(Self()));
}

namespace {

// Ids as the platform builtin reports them, not values of the _iPlatform selector, where 0 means
// all and 1 means PC and editor.
const int32_t kPlatformEditor = 0;
const int32_t kPlatformPC = 1;

struct WidgetRoot : B::Block<WidgetRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnNothing() {}
  void OnSetAliveState(bool tAlive) { Property(kWidgetAlive) = tAlive; }
  void OnIsAlive(ScriptReply<bool> out) { out = Property(kWidgetAlive).Get(); }
  bool PlatformMatches() {
    const int32_t wanted = Property(kPlatform).Get();
    if (wanted == kPlatformAll) return true;
    int32_t platform = 0;
    CallFor(platform, kGetPlatformIdBuiltin);
    // With the selector at 1, the editor (0) fails the equality but passes by the second half.
    // With the selector at 2, PC (1) fails both.
    return wanted == platform ||
           (wanted == kPlatformPCAndEditor && (platform == kPlatformEditor || platform == kPlatformPC));
  }
  void OnIsDisplay(ScriptReply<bool> out) {
    out = false;
    if (!Property(kDisplayItem).Get() || !PlatformMatches()) return;
    const int32_t context = Property(kMenuContext).Get();
    if (context == kContextBoth) {
      out = true;
      return;
    }
    bool inMainMenu = false;
    HANDLER_ASK(inMainMenu, SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kInMainMenu);
    // Selector 1 gives false in the main menu and selector 2 gives true; outside it they swap. A
    // value other than 0, 1 or 2 leaves the widget hidden.
    out = (context == kContextIngameOnly && !inMainMenu) || (context == kContextMainMenuOnly && inMainMenu);
  }
  void OnSelectable(ScriptReply<bool> out) {
    bool display = false;
    // Asked as a message to itself, not by a direct call, so a derived widget's own display answer
    // counts. The alive flag plays no part: a displayed widget that is not alive still answers
    // true.
    HANDLER_ASK(display, EntityRef(Self()), kIsDisplay);
    out = display;
  }
  void OnInitializeLocal() {
    PropertyOf(EntityRef(Self()), kUseRealtimeProperty) = true;
    EntityRef node = PropertyOf(EntityRef(Self()), kLogicalParentProperty).Get();
    // The climb starts at the parent and stops at the first window, so with nested windows the
    // innermost one is taken.
    while (node.Get()) {
      bool isWindow = false;
      HANDLER_ASK(isWindow, node, kHasScriptMessage, "MenuWindow");
      if (isWindow) break;
      node = PropertyOf(node, kLogicalParentProperty).Get();
    }
    Property(kWindow) = node;
    // Sent after the window is stored, so the property is already set while the window handles the
    // registration.
    HANDLER_SEND(node, kRegisterWidget, EntityRef(Self()));
  }
  void OnInitializeExternal() {
    EntityRef sound;
    // The sound table is filled in a local-initialization handler, so the lookup is left to the
    // external pass.
    HANDLER_CALL_FOR(sound, menulib::kGetMenuSoundFromEnum, menulib::kMenuSoundClick);
    Property(kClickSound) = sound;
  }
};

}  // namespace

}  // namespace menuwidgetbase

Script* RegisterMenuWidgetBaseScript(int moduleIndex) {
  using namespace menuwidgetbase;
  return RegisterScriptModule<MenuWidgetBase>(
      ScriptModuleHeader("MenuWidgetBase", moduleIndex).Base("Node"),
      {
          RootBlock<WidgetRoot>(),                                            // 0
          On<&WidgetRoot::OnNothing>(kActivateWidget),                        // 1
          On<&WidgetRoot::OnNothing>(kDeactivateWidget),                      // 2
          On<&WidgetRoot::OnNothing>(kSelectWidget),                          // 3
          On<&WidgetRoot::OnNothing>(kDeselectWidget),                        // 4
          On<&WidgetRoot::OnNothing>(kUpdateSetupValue),                      // 5
          On<&WidgetRoot::OnSetAliveState>(kSetAliveState),                   // 6
          On<&WidgetRoot::OnIsAlive>(kIsAlive),                               // 7
          On<&WidgetRoot::OnIsDisplay>(kIsDisplay),                           // 8
          On<&WidgetRoot::OnSelectable>(kSelectable),                         // 9
          Function(kOnButtonTriggered, kAccessPrivate),                 // 10
          On<&WidgetRoot::OnInitializeLocal>(kInitializeLocalMessage),        // 11
          On<&WidgetRoot::OnInitializeExternal>(kInitializeExternalMessage),  // 12
      });
}
