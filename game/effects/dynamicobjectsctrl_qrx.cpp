// DynamicObjectsCtrl: a node that carries a collision group for dynamic
// props. It listens for the scene's activation but does nothing with it; its
// search function is there for whoever wants to hand the group out.
#include "game/levels/worldlib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace dynamicobjectsctrl {

struct DynamicObjectsCtrl : ScriptModule<DynamicObjectsCtrl> {};
using M = DynamicObjectsCtrl;

const M::Property<int32_t> kDynamicObjectCollisionGroup{
    "m_iDynamicObjectCollisionGroup:integer", nullptr,
    "control=autodropdown|items=COLLISION_GROUP_TYPES|caption=Dynamic Object C.Group", 3};

namespace {

constexpr ScriptMessage<void(int32_t, EntityRef, int32_t, float, EntityRef)> kGameEvent{
    "command_game_event(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};
const int32_t kMovementTypeDynamic = 2;

}  // namespace

struct Functions : M::Functions<Functions> {
  // eSearchDir and its following siblings, each with its subtree: every
  // dynamic model and mock-up box takes this node's collision group.
  void searchDynamicObjects(EntityRef eSearchDir) {
    for (EntityRef node = eSearchDir; node.Get(); node = PropertyOf(node, kNextLogicalSiblingProperty).Get()) {
      bool model = false, box = false;
      HANDLER_ASK(model, node, kIsOfTypeMessage, ScriptText("Model"));
      HANDLER_ASK(box, node, kIsOfTypeMessage, ScriptText("MockupBox"));
      if ((model || box) && PropertyOf(node, kMovementTypeProperty).Get() == kMovementTypeDynamic) {
        HANDLER_CALL(worldlib::kSetCollisionGroupForNodeFunction, node, Property(kDynamicObjectCollisionGroup).Get());
      }
      const EntityRef child = PropertyOf(node, kFirstLogicalChildProperty).Get();
      if (child.Get()) HANDLER_CALL(kSearch, child);
    }
  }
  static constexpr ScriptFunctionRef<&Functions::searchDynamicObjects> kSearch{"searchDynamicObjects(eSearchDir:entity)"};
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {}
  void OnInitializeExternal() {
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener,
                 gameeventctrl::kGameEventSceneActivated, EntityRef(Self()));
  }
  void OnGameEvent(int32_t, EntityRef, int32_t, float, EntityRef) {}
};

}  // namespace dynamicobjectsctrl

Script* RegisterDynamicObjectsCtrlScript(int moduleIndex) {
  using namespace dynamicobjectsctrl;
  return RegisterScriptModule<DynamicObjectsCtrl>(ScriptModuleHeader("DynamicObjectsCtrl", moduleIndex).Base("Node"),
                                                  {
                                                      RootBlock<Root>(),
                                                      On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                                      On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
                                                      On<&Root::OnGameEvent>(kGameEvent),
                                                      Function(Functions::kSearch, kAccessPrivate),
                                                  });
}
