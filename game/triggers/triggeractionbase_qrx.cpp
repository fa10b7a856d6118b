// TriggerActionBase: registration with the parent action, the enabled test,
// the child actions in registration order and then the aux action, the
// delay value a parent delay action keeps in step, and the editor's "Fire"
// button (the action itself as activator). Children that are gone are
// dropped from the list; an action already firing in the same chain is not
// fired again (FireChain).
#include "game/triggers/triggeractionbase_qrx.h"

#include "kernel/script/entity/entity.h"

namespace triggeractionbase {

using M = TriggerActionBase;

const M::Property<bool> kIsAction{"_tIsAction:truth", nullptr, nullptr, 0};
const M::Property<float> kDelay{"_nDelay:number", nullptr, "control=slider|readonly=true|caption=Delay|category=TriggerActionBase", 0};
const M::Property<EntityRef> kAuxAction{"_eAuxAction:entity", nullptr, "control=entityref|caption=Aux action|category=TriggerActionBase", 0};
const M::Property<ScriptList<EntityRef>> kChildActions{"_eChildActions:list(entity)", nullptr, nullptr, 0};
const M::Property<bool> kDebugFireButton{
    "_bdebugfire:truth", nullptr,
    "control=button|name=Fire|msg=command_debug_fire|caption= |category=TriggerActionBase|subcategory=Debug", 0};

namespace {
// The actions firing now, outermost first (everything runs on the main thread).
Entity* g_chain[FireChain::kMaxDepth];
int g_depth = 0;
}  // namespace

FireChain::FireChain(Entity* action) : m_entered(false) {
  bool onChain = false;
  for (int i = 0; i < g_depth; ++i) onChain = onChain || g_chain[i] == action;
  if (onChain || g_depth == kMaxDepth) {
    FormLogLine("[Triggers] '%s' is fired again within its own firing (%d actions deep): not fired\n",
                action && action->GetName() ? action->GetName() : "", g_depth);
    return;
  }
  g_chain[g_depth++] = action;
  m_entered = true;
}

FireChain::~FireChain() {
  if (m_entered) --g_depth;
}

struct Root : M::Block<Root> {
  void OnInitializeLocal() { HANDLER_SEND(ParentOf(*this, EntityRef(Self())), kRegisterChildAction, EntityRef(Self())); }
  void OnRegisterChildAction(EntityRef eChildAction) { Property(kChildActions).PushBack(eChildAction); }
  void OnGetDelayNumber(ScriptReply<float> out) { out = Property(kDelay).Get(); }
  void OnSetDelay(float nDelay) { Property(kDelay) = nDelay; }
  // A disabled node (its own flag or an ancestor's) fires nothing below it.
  void OnFireAction(EntityRef eActivator) {
    const FireChain chain(Self());
    if (chain.Refused() || !PropertyOf(Self(), kGlobalEnabledProperty).Get()) return;
    HANDLER_SEND(Self(), kFireChildActions, eActivator);
  }
  void OnFireChildActions(EntityRef eActivator) {
    HANDLER_DO(FireEach(*this, Property(kChildActions), eActivator));
    const EntityRef aux = Property(kAuxAction).Get();
    if (aux.Get()) HANDLER_SEND(aux, kFireAction, eActivator);
  }
  void OnDebugFire() { HANDLER_SEND(Self(), kFireAction, EntityRef(Self())); }
};

}  // namespace triggeractionbase

Script* RegisterTriggerActionBaseScript(int moduleIndex) {
  using namespace triggeractionbase;
  return RegisterScriptModule<TriggerActionBase>(ScriptModuleHeader("TriggerActionBase", moduleIndex).Base("Node"),
                                                 {
                                                     RootBlock<Root>(),                                           // 0
                                                     On<&Root::OnInitializeLocal>(kInitializeLocalMessage),       // 1
                                                     On<&Root::OnRegisterChildAction>(kRegisterChildAction),      // 2
                                                     On<&Root::OnGetDelayNumber>(kGetDelayNumber),                // 3
                                                     On<&Root::OnSetDelay>(kSetDelay),                            // 4
                                                     On<&Root::OnFireAction>(kFireAction),                        // 5
                                                     On<&Root::OnFireChildActions>(kFireChildActions),            // 6
                                                     On<&Root::OnDebugFire>(kDebugFire),                          // 7
                                                 });
}
