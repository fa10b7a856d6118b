// TriggerActionParticle (module 359): plays a particle effect from a
// trigger. DO_PARTICLE_EFFECT creates a one-off emitter on a particle system
// slot at m_vvector1 with the rotation of the three angles, attached to the
// activator ("Use Activator Pos") or to m_etarget2, and starts it;
// START_PARTICLE and STOP_PARTICLE start and stop an emitter node placed in
// the level. Fired (and enabled) it runs the operation, then its children
// and aux action; the editor's "Fire Action" runs the operation only. A
// target of the wrong kind does nothing.
//
// The rotation: qX * qY * qZ with each half angle taken negative, normalised
// unless its squared length is below 0.00001. A slot that creates no emitter
// answers an index of 0 or below, and nothing is started.
#include <cmath>
#include <string>

#include "game/gamemodules.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/triggers/triggeractionbase_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace triggeractionparticle {

struct TriggerActionParticle : ScriptModule<TriggerActionParticle, TriggerActionBase> {};
using M = TriggerActionParticle;
using triggeractionbase::FireChain;
using triggeractionbase::kFireAction;
using triggeractionbase::kFireChildActions;
using triggeractionbase::Msg;
using triggeractionbase::ShowField;

const char* const kTargetDescriptor = "control=entityref|mode=rel|caption=empty";
const char* const kNumberDescriptor = "control=slider|min=0.0|max=20.0|caption=empty";
const M::Property<int32_t> kActionType{
    "m_iactiontype:integer", "0", "control=autodropdown|items=TRIGGER_ACTION_CATEGORY_PARTICLE|caption=Action Particle", 3};  // 5
const M::Property<EntityRef> kTarget1{"m_etarget1:entity", nullptr, kTargetDescriptor, 3};     // 6 slot or emitter node
const M::Property<EntityRef> kTarget2{"m_etarget2:entity", nullptr, kTargetDescriptor, 3};     // 7 fired from
const M::Property<EntityRef> kTarget3{"m_etarget3:entity", nullptr, kTargetDescriptor, 3};     // 8 not used
const M::Property<int32_t> kInteger1{"m_iinteger1:integer", nullptr, "control=string|caption=empty", 3};  // 9 not used
const M::Property<float> kNumber1{"m_nnumber1:number", nullptr, kNumberDescriptor, 3};         // 10 about X, degrees
const M::Property<float> kNumber2{"m_nnumber2:number", nullptr, kNumberDescriptor, 3};         // 11 about Y
const M::Property<float> kNumber3{"m_nnumber3:number", nullptr, kNumberDescriptor, 3};         // 12 about Z
const M::Property<float> kNumber4{"m_nnumber4:number", nullptr, kNumberDescriptor, 3};         // 13 not used
const M::Property<float> kNumber5{"m_nnumber5:number", nullptr, kNumberDescriptor, 3};         // 14 not used
const M::Property<bool> kTruth1{"m_ttruth1:truth", nullptr, "control=truth|caption=empty", 3};  // 15 from the activator
const M::Property<Vector> kVector1{"m_vvector1:vector", nullptr, "control=string|caption=empty", 3};  // 16 position
const M::Property<bool> kFireActionButton{
    "_bfireaction:truth", nullptr, "control=button|name=Fire Action|msg=button_fire_action|caption=Fire Action", 0};  // 17

// TRIGGER_ACTION_CATEGORY_PARTICLE.
const int32_t kDoParticleEffect = 0;
const int32_t kStartParticle = 1;
const int32_t kStopParticle = 2;
const float kMinSquaredLength = 0.00001f;

constexpr Msg<void()> kButtonFireAction{"button_fire_action"};
// ParticleSystemSlot and EmitterNode.
constexpr Msg<int32_t(Vector, Quat, EntityRef, bool)> kCreateEmitter{"CreateEmitter(vector,quaternion,entity,truth):integer"};
constexpr Msg<void(int32_t)> kStartEmitterOfSlot{"StartEmitter(integer)"};
constexpr Msg<void()> kStartEmitter{"startEmitter"};
constexpr Msg<void()> kStopEmitter{"stopEmitter"};

// The rotation of the three angles in radians: qX * qY * qZ, half angles
// negative.
Quat EffectRotation(float rx, float ry, float rz) {
  const Quat qx(std::sin(-rx / 2.0f), 0.0f, 0.0f, std::cos(-rx / 2.0f));
  const Quat qy(0.0f, std::sin(-ry / 2.0f), 0.0f, std::cos(-ry / 2.0f));
  const Quat qz(0.0f, 0.0f, std::sin(-rz / 2.0f), std::cos(-rz / 2.0f));
  Quat q = qx * qy * qz;
  const float squared = q.Dot(q);
  if (squared >= kMinSquaredLength) q = q * (1.0f / std::sqrt(squared));
  return q;
}

struct Functions : M::Functions<Functions> {
  bool TargetIs(const char* type) {
    bool is = false;
    if (Property(kTarget1).Get().Get()) Ask(is, Property(kTarget1).Get(), kIsOfTypeMessage, ScriptText(type));
    return is;
  }
  void ActionExecute(ScriptReply<bool> out, EntityRef eActivator);
  void DoParticleEffect(EntityRef eActivator) {
    float rx = 0.0f, ry = 0.0f, rz = 0.0f;
    HANDLER_CALL_FOR(rx, mathlib::kDegToRad, Property(kNumber1).Get());
    HANDLER_CALL_FOR(ry, mathlib::kDegToRad, Property(kNumber2).Get());
    HANDLER_CALL_FOR(rz, mathlib::kDegToRad, Property(kNumber3).Get());
    const EntityRef from = Property(kTruth1).Get() ? eActivator : Property(kTarget2).Get();
    if (!TargetIs("ParticleSystemSlot")) return;
    int32_t index = 0;
    HANDLER_ASK(index, Property(kTarget1).Get(), kCreateEmitter, Property(kVector1).Get(), EffectRotation(rx, ry, rz), from, true);
    if (index > 0) HANDLER_SEND(Property(kTarget1).Get(), kStartEmitterOfSlot, index);
  }
  void StartParticleEmitter(EntityRef) {
    if (TargetIs("EmitterNode")) HANDLER_SEND(Property(kTarget1).Get(), kStartEmitter);
  }
  void StopParticleEmitter(EntityRef) {
    if (TargetIs("EmitterNode")) HANDLER_SEND(Property(kTarget1).Get(), kStopEmitter);
  }
};
constexpr ScriptFunctionRef<&Functions::ActionExecute> kActionExecute{"ActionExecute(eActivator:entity):truth"};
constexpr ScriptFunctionRef<&Functions::DoParticleEffect> kDoParticleEffectFn{"DoParticleEffect(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::StartParticleEmitter> kStartParticleEmitterFn{"StartParticleEmitter(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::StopParticleEmitter> kStopParticleEmitterFn{"StopParticleEmitter(eActivator:entity)"};

void Functions::ActionExecute(ScriptReply<bool> out, EntityRef eActivator) {
  out = true;
  const int32_t operation = Property(kActionType).Get();
  if (operation == kDoParticleEffect) HANDLER_CALL(kDoParticleEffectFn, eActivator);
  if (operation == kStartParticle) HANDLER_CALL(kStartParticleEmitterFn, eActivator);
  if (operation == kStopParticle) HANDLER_CALL(kStopParticleEmitterFn, eActivator);
}

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnFireAction(EntityRef eActivator) {
    const FireChain chain(Self());
    if (chain.Refused() || !PropertyOf(Self(), kGlobalEnabledProperty).Get()) return;
    bool done = false;
    HANDLER_CALL_FOR(done, kActionExecute, eActivator);
    HANDLER_SEND(Self(), kFireChildActions, eActivator);
  }
  void OnButtonFireAction() {
    bool done = false;
    HANDLER_CALL_FOR(done, kActionExecute, EntityRef(Self()));
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> list) {
    triggeractionbase::ShowOnlyOperationFields(*this, list, {"m_iactiontype", "_bfireaction"});
    const int32_t operation = Property(kActionType).Get();
    if (operation == kStartParticle || operation == kStopParticle) ShowField(list, "m_etarget1", "Particle Emitter");
    if (operation == kDoParticleEffect) ShowEffectFields(list);
    ScriptFunctionLocal<ScriptText> value;
    HANDLER_CALL_FOR(value, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("TRIGGER_ACTION_CATEGORY_PARTICLE"), operation);
    const std::string name = std::string("ParticleAction_") + (value.Get().CStr() ? value.Get().CStr() : "");
    PropertyOf(Self(), kNameProperty) = ScriptText(name.c_str());
  }
  // The fields of DO_PARTICLE_EFFECT, captioned after where the effect is
  // placed: at the activator, relative to a node, or in the world.
  void ShowEffectFields(const ScriptList<ScriptPropertyInstance>& list) {
    ShowField(list, "m_etarget1", "Particle Slot");
    ShowField(list, "m_ttruth1", "Use Activator Pos");
    const bool fromActivator = Property(kTruth1).Get();
    const bool fromNode = !fromActivator && Property(kTarget2).Get().Get();
    if (!fromActivator) ShowField(list, "m_etarget2", "Node to Offset from");
    ShowField(list, "m_vvector1",
              fromActivator ? "Pos offset from Activator" : fromNode ? "Position offset" : "Particle Position");
    const char* const offsets[] = {"Rotation X offset", "Rotation Y offset", "Rotation Z offset"};
    const char* const absolute[] = {"Rotation X", "Rotation Y", "Rotation Z"};
    const char* const fields[] = {"m_nnumber1", "m_nnumber2", "m_nnumber3"};
    for (int k = 0; k < 3; ++k) {
      ShowField(list, fields[k], fromActivator || fromNode ? offsets[k] : absolute[k]);
      for (int32_t i = 0; i < list.Size(); ++i) {
        if (!(list[i]->propertyname().Get() == ScriptText(fields[k]))) continue;
        list[i]->control() = ScriptText("slider");
        list[i]->min() = -180.0f;
        list[i]->max() = 179.0f;
      }
    }
  }
};

}  // namespace triggeractionparticle

Script* RegisterTriggerActionParticleScript(int moduleIndex) {
  using namespace triggeractionparticle;
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<TriggerActionParticle>(
      ScriptModuleHeader("TriggerActionParticle", moduleIndex).Base("Node").Parent("TriggerActionBase"),
      {
          Override(RootBlock<Root>()),                                             // 0
          Override(On<&Root::OnFireAction>(kFireAction)),                          // 5
          On<&Root::OnButtonFireAction>(kButtonFireAction),                        // 8
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),   // 9
          Function(kActionExecute, kPrivate),                                      // 10
          Function(kDoParticleEffectFn, kPrivate),                      // 11
          Function(kStartParticleEmitterFn, kPrivate),                  // 12
          Function(kStopParticleEmitterFn, kPrivate),                   // 13
      },
      {{"TRIGGER_ACTION_CATEGORY_PARTICLE", "TRIGGER_ACTION_CATEGORY_PARTICLE___DO_PARTICLE_EFFECT", 0},
       {"TRIGGER_ACTION_CATEGORY_PARTICLE", "TRIGGER_ACTION_CATEGORY_PARTICLE___START_PARTICLE", 1},
       {"TRIGGER_ACTION_CATEGORY_PARTICLE", "TRIGGER_ACTION_CATEGORY_PARTICLE___STOP_PARTICLE", 2}});
}
