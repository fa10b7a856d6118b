// EffectParticle (module 373): the effect that spawns particles. Each fire
// or start creates one emitter on its particle system slot (a referenced
// one, or its own node when it sits on a slot), placed relative to the
// fire's node (PLACEMENT___ENTITY) or at the fire's position and orientation
// (PLACEMENT___POS_AND_ORIENT); a start records the emitter for a later
// stop. A slot that creates nothing answers 0 or below: nothing is started
// or recorded then.
#include "game/effects/effectbase_qrx.h"

namespace effectparticle {

// Turns each fire or start of the effect into one emitter on a particle system slot, then hands
// the same values to the EffectBase handler. Both paths go through Fire, which checks the slot,
// creates and starts the emitter, and answers its id or 0. A start also appends this effect and
// the emitter id to the EffectInstance, and that id comes back in OnStopEffect. The slot reference
// has to be set before the first fire; initialization fills it in when the node is itself a slot
// and no other was chosen.
struct EffectParticle : ScriptModule<EffectParticle, EffectBase> {};
using M = EffectParticle;
using effectbase::kFireEffect;
using effectbase::kStartEffect;
using effectbase::kStopEffect;

const M::Property<int32_t> kPlacement{"_iPlacement:integer", nullptr, "control=autodropdown|items=PLACEMENT|caption=Placement", 0};  // 3
const M::Property<EntityRef> kParticle{"_eparticle:entity", nullptr, "control=entityref|caption=Particle", 0};                     // 4
// Decides whether the two local fields below can be edited; Fire does not consult it.
const M::Property<bool> kLocalTransform{"_tLocalTransform:truth", nullptr, "control=truth|caption=Local transform", 0};           // 5
const M::Property<Vector> kLocalPosition{"_vlocalposition:vector", nullptr, "control=string|caption=Local position", 0};         // 6
const M::Property<Quat> kLocalOrient{"_qlocalorient:quaternion", nullptr, "control=string|caption=Local orient", 0};             // 7

// PLACEMENT.
const int32_t kPlacementEntity = 0;
// Both values must match the PLACEMENT entries registered at the end. With a value other than
// these two, Fire creates nothing and answers 0.
const int32_t kPlacementPosAndOrient = 1;

struct Functions : M::Functions<Functions> {
  void Fire(ScriptReply<int32_t> out, EntityRef eCharRoot, Vector vPos, Quat qOrient, EntityRef eNode, float nWeigth);
};
constexpr ScriptFunctionRef<&Functions::Fire> kFire{
    "Fire(eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,nWeigth:number):integer"};

// The character root and the weight are accepted for the common signature but not used.
void Functions::Fire(ScriptReply<int32_t> out, EntityRef, Vector vPos, Quat qOrient, EntityRef eNode, float) {
  // Set first so that each early return reports that nothing was started.
  out = 0;
  const EntityRef slot = Property(kParticle).Get();
  bool isSlot = false;
  if (slot.Get()) HANDLER_ASK(isSlot, slot, kIsOfTypeMessage, ScriptText("ParticleSystemSlot"));
  if (!isSlot) return;
  const int32_t placement = Property(kPlacement).Get();
  int32_t emitter = 0;
  if (placement == kPlacementEntity) {
    // The emitter is given the node, so the local values are passed unchanged and the fire's own
    // position and orientation are ignored.
    HANDLER_ASK(emitter, slot, kCreateEmitterMessage, Property(kLocalPosition).Get(), Property(kLocalOrient).Get(), eNode, true);
  } else if (placement == kPlacementPosAndOrient) {
    // No node is given here, so the local values are combined with the fire's. The offset is added
    // without being turned by qOrient: position (10,0,0) with offset (0,2,0) gives (10,2,0) for
    // any orientation.
    HANDLER_ASK(emitter, slot, kCreateEmitterMessage, vPos + Property(kLocalPosition).Get(),
                qOrient * Property(kLocalOrient).Get(), EntityRef(), true);
  }
  if (emitter <= 0) return;
  // Creating and starting are separate messages, and the start is sent only for a positive id.
  HANDLER_SEND(slot, kStartEmitterMessage, emitter);
  out = emitter;
}

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(int32_t, ilastemitterid);
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnFireEffect(EntityRef eCharRoot, Vector vPos, Quat qOrient, EntityRef eNode, float nWeigth) {
    int32_t emitter = 0;
    HANDLER_CALL_FOR(emitter, kFire, eCharRoot, vPos, qOrient, eNode, nWeigth);
    // Sent whether or not an emitter was created, so a missing slot here does not keep the child
    // effects from firing.
    HANDLER_SEND_PARENT(kFireEffect, eCharRoot, vPos, qOrient, eNode, nWeigth);
  }
  void OnStartEffect(EntityRef eCharRoot, Vector vPos, Quat qOrient, EntityRef eNode, float nWeigth,
                     EffectInstance effectInstance) {
    int32_t emitter = 0;
    HANDLER_CALL_FOR(emitter, kFire, eCharRoot, vPos, qOrient, eNode, nWeigth);
    if (emitter > 0) {
      ilastemitterid = emitter;
      // The two appends belong together, since the controller's stop pairs the lists by index. For
      // emitter 7 they add this effect and 7, and a later stop sends 7 back to this effect.
      effectInstance.eEffectList().Get().PushBack(EntityRef(Self()));
      effectInstance.iEffectInstanceIdList().Get().PushBack(emitter);
    }
    HANDLER_SEND_PARENT(kStartEffect, eCharRoot, vPos, qOrient, eNode, nWeigth, effectInstance);
  }
  // An emitter id belongs to the slot that created it, so kParticle must still name that slot when
  // the stop arrives. Nothing is passed on to children, because the controller sends a stop to
  // each recorded effect itself.
  void OnStopEffect(int32_t iId) {
    const EntityRef slot = Property(kParticle).Get();
    if (slot.Get()) HANDLER_SEND(slot, kStopEmitterMessage, iId);
  }
  bool SelfIsSlot() {
    bool is = false;
    Ask(is, EntityRef(Self()), kIsOfTypeMessage, ScriptText("ParticleSystemSlot"));
    return is;
  }
  void OnInitializeLocal() {
    HANDLER_SEND_PARENT(kInitializeLocalMessage);
    // A slot that was chosen explicitly is kept; the own node only fills an empty reference.
    if (SelfIsSlot() && !Property(kParticle).Get().Get()) Property(kParticle) = EntityRef(Self());
  }
  // Enables or disables just three fields by name and leaves the others as they are. The particle
  // reference is locked on a slot node, where initialization can supply the node itself.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> list) {
    const bool selfIsSlot = SelfIsSlot();
    const bool local = Property(kLocalTransform).Get();
    for (i = 0; i < list.Size(); i = i + 1) {
      const ScriptText name = list[i]->propertyname().Get();
      if (name == ScriptText("_eparticle")) list[i]->enabled() = !selfIsSlot;
      if (name == ScriptText("_vlocalposition") || name == ScriptText("_qlocalorient")) list[i]->enabled() = local;
    }
  }
};

}  // namespace effectparticle

// The overrides take the place of EffectBase's handlers, so the base work happens only where a
// handler explicitly sends to the parent.
Script* RegisterEffectParticleScript(int moduleIndex) {
  using namespace effectparticle;
  return RegisterScriptModule<EffectParticle>(
      ScriptModuleHeader("EffectParticle", moduleIndex).Base("Node").Parent("EffectBase"),
      {
          Override(RootBlock<Root>()),
          Override(On<&Root::OnFireEffect>(kFireEffect)),
          Override(On<&Root::OnStartEffect>(kStartEffect)),
          Override(On<&Root::OnStopEffect>(kStopEffect)),
          Override(On<&Root::OnInitializeLocal>(kInitializeLocalMessage)),
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
          Function(kFire, kAccessPrivate),
      },
      {{"PLACEMENT", "PLACEMENT___ENTITY", 0}, {"PLACEMENT", "PLACEMENT___POS_AND_ORIENT", 1}});
}
