// GFXParticleEffectType: the particles of a hit. A hit spawns one emitter
// per particle system (the node's own, then each child's) at the hit point,
// turned along the hit vector mirrored about the surface normal.
#include "game/effects/collisionpackages.h"
#include "game/effects/gfxeffects_qrx.h"

namespace gfxparticleeffecttype {

using M = GFXParticleEffectType;

// Turns an apply-effect message into particle emitters. OnApplyEffect calls ApplySubEffect for
// this node first and then for its logical children in sibling order. A call asks the given entity
// to create an emitter and sends the id it gets back to this node to be started. The Root body
// only idles; the work is done in the message handlers.
const M::Property<EntityRef> kParticleSoundReference{"m_eParticleSoundReference:entity", nullptr, nullptr, 3};
const M::Property<EntityRef> kMasterSoundCtrl{"eMasterSoundCtrl:entity", nullptr, nullptr, 3};
const M::Property<EntityRef> kParticleSounds{"eParticleSounds:entity", nullptr, nullptr, 3};

namespace {

constexpr Msg<void(int32_t, int32_t, int32_t, Vector, int32_t)> kParticleSystemEventEx{
    "ParticleSystemEventEx(integer,integer,integer,vector,integer)"};
const ScriptNamedProperty<ScriptText> kDefinitionProperty{"definition:string"};

struct Functions : M::Functions<Functions> {
  void ApplySubEffect(TakeAHitStruct hit, Vector vInHitVector, EntityRef eParticleEffect) {
    const ScriptText definition = PropertyOf(Self(), kDefinitionProperty).Get();
    // The definition is read from this node even when the call is for a child, so an empty one
    // stops the whole effect before an emitter is created.
    if (definition.IsEmpty()) return;
    const Vector normal = hit.vPhysInfoNormal().Get();
    const Quat q = Quat::FromRotationArc(vInHitVector, normal);
    // The normal goes in as a pure quaternion (w = 0) between the conjugate and q, so x, y and z
    // of the product are the turned direction. If the hit vector equals the normal, the arc is no
    // rotation and the normal comes out unchanged.
    const Quat mirrored = q.GetConjugate() * Quat(normal.x, normal.y, normal.z, 0.0f) * q;
    const Vector vouthitvector(mirrored.x, mirrored.y, mirrored.z);
    // The arc starts at +Y, so an outgoing direction of (0, 1, 0) leaves the emitter unturned.
    const Quat orient = Quat::FromRotationArc(Vector(0.0f, 1.0f, 0.0f), vouthitvector);
    int32_t emitter = 0;
    if (eParticleEffect.Get()) {
      HANDLER_ASK(emitter, eParticleEffect, kCreateEmitterMessage, hit.vPhysInfoPoint().Get(), orient, EntityRef(), true);
    }
    // The id stays 0 when there is no entity to ask; only positive ids are started.
    if (emitter > 0) HANDLER_SEND(Self(), kStartEmitterMessage, emitter);
  }
};
constexpr ScriptFunctionRef<&Functions::ApplySubEffect> kApplySubEffect{
    "ApplySubEffect(TakeAHitStruct:takeahitstruct,vInHitVector:vector,eParticleEffect:entity)"};

}  // namespace

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    EntityRef found;
    if (scene.Get()) HANDLER_ASK(found, scene, kFindNodeMessage, ScriptText("MasterSoundCtrl"));
    // Written even when nothing was found, which leaves the reference empty.
    Property(kMasterSoundCtrl) = found;
  }
  void OnParticleSystemEventEx(int32_t, int32_t, int32_t, Vector, int32_t) {}
  void OnGetParticleSlot(ScriptReply<EntityRef> out) { out = EntityRef(Self()); }
  void OnGetEffectInfo() {}
  void OnApplyEffect(TakeAHitStruct hit, Vector vInHitVector) {
    HANDLER_CALL(kApplySubEffect, hit, vInHitVector, EntityRef(Self()));
    // The walk follows sibling links only and does not descend to grandchildren.
    for (EntityRef child = PropertyOf(Self(), kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
      HANDLER_CALL(kApplySubEffect, hit, vInHitVector, child);
    }
  }
};

}  // namespace gfxparticleeffecttype

Script* RegisterGFXParticleEffectTypeScript(int moduleIndex) {
  using namespace gfxparticleeffecttype;
  return RegisterScriptModule<GFXParticleEffectType>(
      ScriptModuleHeader("GFXParticleEffectType", moduleIndex).Base("ParticleSystemSlot"),
      {
          RootBlock<Root>(),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnParticleSystemEventEx>(kParticleSystemEventEx),
          On<&Root::OnGetParticleSlot>(gfxeffecttype::kGetParticleSlot),
          On<&Root::OnGetEffectInfo>(collisionpackages::kGetEffectInfo),
          On<&Root::OnApplyEffect>(kApplyEffect),
          Function(kApplySubEffect, kAccessPrivate),
      });
}
