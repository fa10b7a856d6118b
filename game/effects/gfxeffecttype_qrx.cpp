// GFXEffectType: one effect type of a GFX package: the collision effect
// type of the thing hit, and the decal and particle effects it plays.
#include "game/effects/collisionpackages.h"
#include "game/effects/gfxeffects_qrx.h"

namespace gfxeffecttype {

using M = GFXEffectType;

// The package uses this value as a row number: a child with type 3 can fill only row 3 of the
// tables.
const M::Property<int32_t> kEffectTypes{"m_ieffecttypes:integer", nullptr,
                                        "control=autodropdown|items=COLLISION_EFFECT_TYPES|caption=Effect Type", 3};
// When this is empty, the package skips the child for its decal table without asking its type. The
// particle reference works the same way for the particle table, so a child may supply just one of
// the two.
const M::Property<EntityRef> kEffectDecalReference{"m_eEffectDecalReference:entity", nullptr,
                                                   "control=entityref|mode=abs|caption=Decal Reference", 3};
const M::Property<EntityRef> kEffectParticleReference{"m_eEffectParticleReference:entity", nullptr,
                                                      "control=entityref|mode=abs|caption=Particle Reference", 3};

namespace {
struct Functions : M::Functions<Functions> {
  // Both editor handlers below come through here, so the name is always set from the type
  // property's current value.
  void SetName() { collisionpackages::SetName(*this, Property(kEffectTypes).Get()); }
};
constexpr ScriptFunctionRef<&Functions::SetName> kSetName{"SetName"};
}  // namespace

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Hands out the referenced entity, not this node; the package stores it in its decal row.
  void OnGetDecalSlot(ScriptReply<EntityRef> out) { out = Property(kEffectDecalReference).Get(); }
  void OnGetParticleSlot(ScriptReply<EntityRef> out) { out = Property(kEffectParticleReference).Get(); }
  // Answers the decal, particle and general type messages alike, so one child cannot give its
  // decal and its particle effect to different rows.
  void OnGetEffectType(ScriptReply<int32_t> out) { out = Property(kEffectTypes).Get(); }
  // The package reads the type and the name for its row from the entity returned here, so it must
  // be one that carries the kEffectTypes property.
  void OnGetGfxEffect(ScriptReply<EntityRef> out) { out = EntityRef(Self()); }
  void OnGetEffectInfo() {}
  void OnStopModeInitializeLocal() { HANDLER_CALL(kSetName); }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) { HANDLER_CALL(kSetName); }
};

}  // namespace gfxeffecttype

Script* RegisterGFXEffectTypeScript(int moduleIndex) {
  using namespace gfxeffecttype;
  // OnGetEffectType is bound three times on purpose, once for each type message. A separate decal
  // or particle type would need its own handler here.
  return RegisterScriptModule<GFXEffectType>(ScriptModuleHeader("GFXEffectType", moduleIndex).Base("Node"),
                                             {
                                                 RootBlock<Root>(),
                                                 On<&Root::OnGetDecalSlot>(kGetDecalSlot),
                                                 On<&Root::OnGetParticleSlot>(kGetParticleSlot),
                                                 On<&Root::OnGetEffectType>(kGetDecalEffectType),
                                                 On<&Root::OnGetEffectType>(kGetParticleEffectType),
                                                 On<&Root::OnGetEffectType>(kGetGfxEffectType),
                                                 On<&Root::OnGetGfxEffect>(kGetGfxEffect),
                                                 On<&Root::OnGetEffectInfo>(collisionpackages::kGetEffectInfo),
                                                 On<&Root::OnStopModeInitializeLocal>(kStopModeInitializeLocalMessage),
                                                 On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
                                                 Function(kSetName, kAccessPrivate),
                                             });
}
