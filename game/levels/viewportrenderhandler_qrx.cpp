// ViewportRenderHandler (module 267): the scene's viewport render handler.
// Listeners stand in registration order, once per registration.
#include "game/levels/viewportrenderhandler_qrx.h"

#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace viewportrenderhandlermodule {

using namespace viewportrenderhandler;

// Announces this object as the place to register for viewport notices, then relays those notices
// to whoever registered. Initialization runs Init, which stores the object in the world library's
// variable and offers it to the scene. From then on the handlers in Root share one persistent
// list: the add and remove messages edit it, and each viewport notice walks it from front to back.
// The list is kept in every game mode, but it is walked only in co-op.
struct ViewportRenderHandler : ScriptModule<ViewportRenderHandler> {};
using M = ViewportRenderHandler;

// The list lives in a property of the module, not in a block local, so all handlers work on the
// same registrations.
const M::Property<ScriptList<EntityRef>> kListenerList{"_eListenerList:list(entity)", nullptr, nullptr, 3};  // 0

constexpr ScriptMessage<void(EntityRef)> kSetViewportRenderHandler{"SetViewportRenderHandler(entity)"};

struct Functions : M::Functions<Functions> {
  void Init() {
    WorldLibVariable(worldlib::kViewportRenderHandler) = EntityRef(Self());
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    bool isScene = false;
    // The scene value can be null or of another type; isScene then stays false and only the world
    // library learns of this object.
    if (scene.Get()) HANDLER_ASK(isScene, scene, kIsOfTypeMessage, "SceneNode");
    if (isScene) HANDLER_SEND(scene, kSetViewportRenderHandler, EntityRef(Self()));
  }
};
constexpr ScriptFunctionRef<&Functions::Init> kInit{"Init()"};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(EntityRef, etempent);
  SCRIPT_LOCAL_NAMED(int32_t, index, "_forinlistvarindex0_");
  SCRIPT_LOCAL(int32_t, iindex);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Returns a handle through which PushBack and Erase change the stored list, which OnAdd and
  // OnRemove depend on.
  ScriptList<EntityRef> Listeners() { return Property(kListenerList).Get(); }

  void OnInitializeLocal() { HANDLER_CALL(kInit); }
  void OnViewportRenderBegin(int32_t viewport) {
    int32_t mode = 0;
    HANDLER_CALL_FOR(mode, projectlib::kGetGameMode);
    // A mode that is not answered stays 0, which differs from the co-op value 3, so nothing is
    // relayed.
    if (mode != kGameModeCoop) return;
    // Size and element are read from the property again on each pass, so the bound follows the
    // list as it stands at that moment.
    for (index = 0; index < Listeners().Size(); index += 1) {
      etempent = Listeners()[index].Get();
      HANDLER_SEND(etempent.Get(), kCommandViewportRenderBegin, viewport);
    }
  }
  void OnAdd(EntityRef e) { Listeners().PushBack(e); }
  void OnRemove(EntityRef e) {
    iindex = Listeners().Find(e);
    // Find gives a negative index for an entity that is not listed, and the removal is then
    // ignored. Only one entry goes per message, so an entity registered twice needs two removals.
    if (iindex >= 0) Listeners().Erase(iindex);
  }
};

}  // namespace viewportrenderhandlermodule

Script* RegisterViewportRenderHandlerScript(int moduleIndex) {
  using namespace viewportrenderhandlermodule;
  return RegisterScriptModule<ViewportRenderHandler>(
      ScriptModuleHeader("ViewportRenderHandler", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                   // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),               // 1
          On<&Root::OnViewportRenderBegin>(kViewportRenderBegin),              // 2
          On<&Root::OnAdd>(kAddViewportRenderListener),                        // 3
          On<&Root::OnRemove>(kRemoveViewportRenderListener),                  // 4
          Function(kInit, kAccessPrivate),                                     // 5
      });
}
