// ViewportNodeManager (module 268): before each viewport is drawn it turns
// the other viewport's nodes off and its own on; in a one-player game it
// applies the player's viewport when the scene is activated and whenever the
// game mode changes.
//
// Nodes leave by being deleted (their entry reads null) or by striking out
// their own entries before "command_remove_entity"; that message and every
// switch drop such entries, so the nodes still registered go on being
// switched. It stays a render listener after deinitialisation.
#include "game/levels/viewportnodemanager_qrx.h"

#include "game/gamemodules.h"
#include "game/levels/masterscenectrl_qrx.h"
#include "game/levels/viewportrenderhandler_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

using M = ViewportNodeManager;

namespace viewportnodemanager {

const M::Property<ScriptList<ScriptList<EntityRef>>> kEnableArray{"_eEnableArray:list(list(entity))", nullptr, nullptr, 0};
const M::Property<int32_t> kCurrentGameMode{"_iCurrentGameMode:integer", nullptr, nullptr, 0};

}  // namespace viewportnodemanager

namespace viewportnodemanagermodule {

using namespace viewportnodemanager;
using namespace viewportrenderhandler;

// Read by name: a light that must stay off in its own viewport says so here.
const ScriptNamedProperty<bool> kDefaultOf{"m_tDefault:truth"};
const int32_t kFrozenMode = -2;

struct Functions : M::Functions<Functions> {
  void Init() {
    ScriptFunctionLocal<ScriptList<EntityRef>> etemplist;
    Property(kEnableArray).Clear();
    Property(kEnableArray).PushBack(etemplist.Get());
    Property(kEnableArray).PushBack(etemplist.Get());
    WorldLibVariable(worldlib::kViewportEntityManager) = EntityRef(Self());
  }
};
constexpr ScriptFunctionRef<&Functions::Init> kInit{"Init()"};
const ScriptLocalDecl kInitLocals[] = {{"etemplist", "list(entity)"}};

struct StateActive : M::Block<StateActive> {
  SCRIPT_LOCAL(int32_t, igamemode);
  int Body() {
    SCRIPT_BEGIN;
    Property(kCurrentGameMode) = kFrozenMode;
    while (true) {
      SCRIPT_CALL_FOR(igamemode, projectlib::kGetGameMode);
      if (igamemode != Property(kCurrentGameMode).Get() && igamemode != kGameModeCoop) {
        Property(kCurrentGameMode) = igamemode.Get();
        if (igamemode == kGameModeKorvane) SCRIPT_SEND(EntityRef(Self()), kCommandViewportRenderBegin, 0);
        if (igamemode == kGameModeBrannock) SCRIPT_SEND(EntityRef(Self()), kCommandViewportRenderBegin, 1);
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(int32_t, igamemode);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, k);
  SCRIPT_LOCAL(int32_t, j);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  ScriptList<EntityRef> List(int32_t viewport) { return Property(kEnableArray)[viewport].Get(); }

  void OnInitializeLocal() { HANDLER_CALL(kInit); }
  void OnDeinitialize() { HANDLER_CALL(kInit); }
  void OnInitializeExternal() {
    HANDLER_SEND(WorldLibVariable(worldlib::kViewportRenderHandler).Get(), kAddViewportRenderListener, EntityRef(Self()));
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener,
                 masterscenectrl::kGameEventSceneActivated, EntityRef(Self()));
    HANDLER_ENTER_STATE(StateActive);
  }
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
    if (iEventId != masterscenectrl::kGameEventSceneActivated) return;
    HANDLER_CALL_FOR(igamemode, projectlib::kGetGameMode);
    if (igamemode == kGameModeKorvane) HANDLER_SEND(EntityRef(Self()), kCommandViewportRenderBegin, 0);
    if (igamemode == kGameModeBrannock) HANDLER_SEND(EntityRef(Self()), kCommandViewportRenderBegin, 1);
  }
  void OnAddEntity(EntityRef eNode, int32_t iPlayerCtrl) {
    if (iPlayerCtrl == 0 || iPlayerCtrl == 2) List(0).PushBack(eNode);
    if (iPlayerCtrl == 1 || iPlayerCtrl == 2) List(1).PushBack(eNode);
  }
  void OnRemoveEntity() {
    DropLeftEntries(0);
    DropLeftEntries(1);
  }
  void OnViewportRenderBegin(int32_t iViewport) {
    if (iViewport == 0) {
      i = 0;
      k = 1;
    } else if (iViewport == 1) {
      i = 1;
      k = 0;
    }
    DropLeftEntries(k);
    for (j = 0; j < List(k).Size(); j += 1) PropertyOf(List(k)[j].Get(), kEnabledProperty) = false;
    DropLeftEntries(i);
    for (j = 0; j < List(i).Size(); j += 1) SwitchOn(List(i)[j].Get());
  }

  void SwitchOn(const EntityRef& node) {
    bool hasDefault = false;
    HANDLER_ASK(hasDefault, node, kHasPropertyMessage, "m_tDefault");
    if (hasDefault && !PropertyOf(node, kDefaultOf).Get()) return;
    PropertyOf(node, kEnabledProperty) = true;
  }
  // Erases the entries that read null: nodes deleted or struck out.
  void DropLeftEntries(int32_t viewport) {
    const ScriptList<EntityRef> nodes = List(viewport);
    for (int32_t at = nodes.Size() - 1; at >= 0; --at)
      if (!nodes[at].Get().Get()) nodes.Erase(at);
  }
};

}  // namespace viewportnodemanagermodule

Script* RegisterViewportNodeManagerScript(int moduleIndex) {
  using namespace viewportnodemanagermodule;
  return RegisterScriptModule<ViewportNodeManager>(
      ScriptModuleHeader("ViewportNodeManager", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                   // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),               // 1
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),         // 2
          On<&Root::OnGameEvent>(masterscenectrl::kGameEvent),                 // 3
          On<&Root::OnDeinitialize>(kDeinitializeMessage),                     // 4
          On<&Root::OnViewportRenderBegin>(kCommandViewportRenderBegin),       // 5
          On<&Root::OnAddEntity>(kAddEntity),                                  // 6
          On<&Root::OnRemoveEntity>(kRemoveEntity),                            // 7
          StateBlock<StateActive>("active", kAccessPrivate),                   // 8
          Function(kInit, kInitLocals, kAccessPrivate),                        // 9
      });
}
