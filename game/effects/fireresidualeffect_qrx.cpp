// FireResidualEffect: a pivot that leaves a short burst of fire and a scorch
// mark where a flame hit. It owns four emitters copied from template emitters
// of the scene and plays one fire/scorch pair for half a second, then keeps
// itself active for one more second while the particles die out.
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace fireresidualeffect {

struct FireResidualEffect : ScriptModule<FireResidualEffect> {};
using M = FireResidualEffect;

const M::Property<bool> kActive{"m_tActive:truth", nullptr, nullptr, 3};
const M::Property<EntityRef> kEmitter{"_eEmitter:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kEmitter1{"_eEmitter1:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kEmitterScorch{"_eEmitterScorch:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kEmitterScorch1{"_eEmitterScorch1:entity", nullptr, nullptr, 0};
const M::Property<int32_t> kRand{"_iRand:integer", nullptr, nullptr, 0};
const M::Property<EntityRef> kFireNode{"_eFireNode:entity", nullptr, nullptr, 0};

namespace {

constexpr ScriptMessage<void()> kInit{"command_init"};
constexpr ScriptMessage<void(int32_t, EntityRef)> kFire{"command_fire(iRand:integer,eNode:entity)"};
constexpr ScriptMessage<void()> kStartEmitter{"startEmitter"};
constexpr ScriptMessage<void()> kStopEmitter{"stopEmitter"};
const ScriptNamedProperty<ScriptText> kParticleAssetProperty{"particleSystemAsset:string"};
const ScriptNamedProperty<bool> kAutoStartProperty{"autoStart:truth"};

// Each owned emitter and the scene node whose particle asset it copies.
struct EmitterSlot {
  const M::Property<EntityRef>* property;
  const char* templateName;
};
const EmitterSlot kEmitterSlots[] = {{&kEmitter, "FlameThrowerVolume1"},
                                     {&kEmitter1, "FlameThrowerVolume2"},
                                     {&kEmitterScorch, "Scorch1"},
                                     {&kEmitterScorch1, "Scorch2"}};

}  // namespace

struct active : M::Block<active> {
  SCRIPT_LOCAL(float, ntime);
  int Body() {
    SCRIPT_BEGIN;
    ntime = 0.5f;
    if (Property(kRand).Get() != 0) {
      SCRIPT_DO(Switch(kEmitter1, kStartEmitter));
      SCRIPT_DO(Switch(kEmitterScorch1, kStartEmitter));
    } else {
      SCRIPT_DO(Switch(kEmitter, kStartEmitter));
      SCRIPT_DO(Switch(kEmitterScorch, kStartEmitter));
    }
    while (true) {
      ntime = ntime.Get() - BuiltinValueOf(kTimePassedValue);
      if (ntime.Get() < 0.0f) break;
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_DO(Switch(kEmitter, kStopEmitter));
    SCRIPT_DO(Switch(kEmitter1, kStopEmitter));
    SCRIPT_DO(Switch(kEmitterScorch, kStopEmitter));
    SCRIPT_DO(Switch(kEmitterScorch1, kStopEmitter));
    SCRIPT_WAIT(1.0f);
    Property(kActive) = false;
    SCRIPT_END;
  }
  // An emitter that was never built (no "command_init" yet) is skipped.
  void Switch(const M::Property<EntityRef>& emitter, const ScriptMessage<void()>& message) {
    const EntityRef target = Property(emitter).Get();
    if (target.Get()) HANDLER_SEND(target, message);
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInit() {
    for (const EmitterSlot& slot : kEmitterSlots) HANDLER_DO(MakeEmitter(slot));
  }
  void OnFire(int32_t iRand, EntityRef eNode) {
    Property(kRand) = iRand;
    Property(kFireNode) = eNode;
    Property(kActive) = true;
    HANDLER_ENTER_STATE(active);
  }
  // A new stopped emitter below this node playing the template's asset; a
  // missing template leaves it without one.
  void MakeEmitter(const EmitterSlot& slot) {
    HANDLER_CALL_FOR(Property(*slot.property), kCreateNodeBuiltin, "EmitterNode", EntityRef(Self()));
    const EntityRef emitter = Property(*slot.property).Get();
    if (!emitter.Get()) return;
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    EntityRef source;
    if (scene.Get()) HANDLER_ASK(source, scene, kFindNodeMessage, ScriptText(slot.templateName));
    bool isEmitter = false;
    if (source.Get()) HANDLER_ASK(isEmitter, source, kIsOfTypeMessage, ScriptText("EmitterNode"));
    if (isEmitter) PropertyOf(emitter, kParticleAssetProperty) = PropertyOf(source, kParticleAssetProperty).Get();
    PropertyOf(emitter, kAutoStartProperty) = true;
    HANDLER_SEND(emitter, kStopEmitter);
  }
};

}  // namespace fireresidualeffect

Script* RegisterFireResidualEffectScript(int moduleIndex) {
  using namespace fireresidualeffect;
  return RegisterScriptModule<FireResidualEffect>(ScriptModuleHeader("FireResidualEffect", moduleIndex).Base("PivotNode"),
                                                  {
                                                      RootBlock<Root>(),
                                                      On<&Root::OnInit>(kInit),
                                                      On<&Root::OnFire>(kFire),
                                                      StateBlock<active>("active", kAccessPrivate),
                                                  });
}
