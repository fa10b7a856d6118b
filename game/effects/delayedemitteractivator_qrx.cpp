// DelayedEmitterActivator: on a fire, switches off the emitters below its
// folder one at a time, in random order, spread evenly over the fade time,
// so that a fire or smoke field dies out gradually.
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace delayedemitteractivator {

// Collects emitters once at initialisation and later stops them at random, one per time step. Init
// walks the chosen folder and fills the emitter list; a fire action, whether sent from elsewhere
// or by the debug button, enters the Active state. Active works through a list of its own,
// dividing the fade time by the number of emitters to get the step, and ends when that list is
// empty.
struct DelayedEmitterActivator : ScriptModule<DelayedEmitterActivator> {};
using M = DelayedEmitterActivator;

// Filled by Init through the recursive search, which only appends; running Init twice would list
// each emitter twice.
const M::Property<ScriptList<EntityRef>> kEmitterList{"_eEmitterList:list(entity)", nullptr, nullptr, 0};
const M::Property<float> kTime{"_nTime:number", nullptr, "control=slider|min=0|max=10|caption=Fade Time|category=DelayedEmitterActivator", 0};
// The msg part must stay equal to the text of kFadeEmitters, or the button no longer reaches its
// handler.
const M::Property<bool> kFire{"_tFire:truth", nullptr,
                              "control=button|msg=command_fade_emitters|caption=Debug Fire|category=DelayedEmitterActivator", 0};
const M::Property<EntityRef> kEmitterFolder{"_eEmitterFolder:entity", nullptr,
                                            "control=entityref|caption=Emitter Folder|category=DelayedEmitterActivator", 0};
const M::Property<float> kDelay{"_nDelay:number", nullptr,
                                "control=slider|readonly=true|caption=Delay|category=DelayedEmitterActivator", 0};

namespace {

constexpr ScriptMessage<void(EntityRef)> kFireAction{"command_fire_action(eActivator:entity)"};
constexpr ScriptMessage<void()> kFadeEmitters{"command_fade_emitters"};
constexpr ScriptMessage<void()> kStopEmitter{"stopEmitter"};
const ScriptNamedProperty<ScriptText> kTypeNameProperty{"typeName:string"};

struct Functions : M::Functions<Functions> {
  void RecursiveFindChildEmitters(EntityRef eNode);
  void Init();
};
constexpr ScriptFunctionRef<&Functions::RecursiveFindChildEmitters> kRecursiveFindChildEmitters{
    "RecursiveFindChildEmitters(eNode:entity)"};
constexpr ScriptFunctionRef<&Functions::Init> kInit{"Init"};

// Every node below eNode whose type is exactly EmitterNode, depth first.
void Functions::RecursiveFindChildEmitters(EntityRef eNode) {
  for (EntityRef echild = PropertyOf(eNode, kFirstLogicalChildProperty).Get(); echild.Get();
       echild = PropertyOf(echild, kNextLogicalSiblingProperty).Get()) {
    // The folder passed in first is not tested itself, only what lies below it.
    if (PropertyOf(echild, kTypeNameProperty).Get() == ScriptText("EmitterNode")) Property(kEmitterList).PushBack(echild);
    // Runs for emitters as well as plain nodes, so emitters nested under other emitters are found
    // too.
    HANDLER_CALL(kRecursiveFindChildEmitters, echild);
  }
}

void Functions::Init() {
  const EntityRef folder = Property(kEmitterFolder).Get();
  // With no folder set the list stays empty, and a later fire ends at once.
  if (folder.Get()) HANDLER_CALL(kRecursiveFindChildEmitters, folder);
}

const ScriptLocalDecl kRecursiveLocals[] = {{"echild", "entity"}};

}  // namespace

struct Active : M::Block<Active> {
  SCRIPT_LOCAL(ScriptList<EntityRef>, etemplist);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(float, nstep);
  SCRIPT_LOCAL(float, nrunningtime);
  int Body() {
    SCRIPT_BEGIN;
    etemplist = Property(kEmitterList).Get();
    if (etemplist.Size() > 0) {
      // Worked out once from the full count, so the step stays the same as the list shrinks: 2
      // seconds and 4 emitters give 0.5. The size test above keeps the divisor from being zero.
      nstep = Property(kTime).Get() / static_cast<float>(etemplist.Size());
      nrunningtime = 0.0f;
      while (etemplist.Size() > 0) {
        nrunningtime = nrunningtime.Get() + BuiltinValueOf(kTimePassedValue);
        // At most one emitter stops per pass, so a fade time of 0 still spreads the stops over
        // successive frames.
        if (nrunningtime.Get() > nstep.Get()) {
          SCRIPT_CALL_FOR(i, kRandIntegerBuiltin, etemplist.Size());
          SCRIPT_DO(StopAt(i.Get()));
          // Starts from zero and drops any excess over the step, so the whole fade can last a
          // little longer than the set time.
          nrunningtime = 0.0f;
        }
        // Skipped after the last emitter, which lets the state end without another frame's wait.
        if (etemplist.Size() > 0) SCRIPT_WAIT_FRAME();
      }
    }
    SCRIPT_END;
  }
  // Stops one emitter and takes it off the list. The type is asked again because the reference was
  // stored at initialisation and may no longer lead to an emitter.
  void StopAt(int32_t index) {
    const EntityRef emitter = etemplist[index].Get();
    bool isEmitter = false;
    if (emitter.Get()) HANDLER_ASK(isEmitter, emitter, kIsOfTypeMessage, ScriptText("EmitterNode"));
    if (isEmitter) HANDLER_SEND(emitter, kStopEmitter);
    // Erases even when nothing was stopped; otherwise a dead reference would keep the loop in Body
    // from ending.
    etemplist.Erase(index);
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { HANDLER_CALL(kInit); }
  // Goes through the fire action with no activator, so the debug button follows the same path as a
  // real fire.
  void OnFadeEmitters() { HANDLER_SEND(EntityRef(Self()), kFireAction, EntityRef()); }
  // The activator is ignored; the fade does not depend on who fired it.
  void OnFireAction(EntityRef) { HANDLER_ENTER_STATE(Active); }
};

}  // namespace delayedemitteractivator

Script* RegisterDelayedEmitterActivatorScript(int moduleIndex) {
  using namespace delayedemitteractivator;
  return RegisterScriptModule<DelayedEmitterActivator>(
      ScriptModuleHeader("DelayedEmitterActivator", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnFadeEmitters>(kFadeEmitters),
          On<&Root::OnFireAction>(kFireAction),
          Function(kRecursiveFindChildEmitters, kRecursiveLocals),
          StateBlock<Active>("Active", kAccessPrivate),
          Function(kInit),
      });
}
