/*
 * Builds real particle assets and system instances for tests that draw through particle render
 * instances. Binding creates one asset with one type, copies the draw settings onto it, and places
 * a system instance's emitter at the requested frame. The render instance receives plain pointers
 * while the kit keeps ownership, so it must not use them once the kit is gone.
 */
#include "tests/support/particletypekit.h"

#include "kernel/assets/asset.h"
#include "kernel/assets/particles/affector.h"
#include "kernel/assets/particles/affectors/particleaffectors.h"
#include "kernel/assets/particles/particleregistration.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/registries.h"

// The system instances' node: no scene node, so nothing joins a render
// instance set behind the test's back; events have no one to reach.
class ParticleTypeKit::Owner : public ParticleSystemNode {
public:
  PivotNode* GetParticleNode() override { return nullptr; }
  void DeliverParticleEvent(const ParticleEventMessage&) override {}
  void RebindParticleAsset() override {}
};

namespace {

// Leaves out the bloom factor, which needs an affector, and the local frame itself, which goes to
// the emitter. Here the frame only switches local mode on or off.
void ApplySettings(ParticleType* type, const ParticleDrawSettings& s) {
  type->SetRenderStyle(s.renderStyle);
  type->SetAlignment(s.alignment);
  type->SetBlendMode(s.blendMode);
  type->SetSrcBlendAsInt(s.srcBlend);
  type->SetDstBlendAsInt(s.dstBlend);
  type->SetBlendOpAsInt(s.blendOp);
  type->SetParticleDepth(s.particleDepth);
  type->SetStretchFactor(s.stretchFactor);
  type->SetUScale(s.uScale);
  type->SetVScale(s.vScale);
  type->SetAlphaFalloffEnabled(s.alphaFalloffEnabled);
  type->SetAlphaFalloffStart(s.alphaFalloffStart);
  type->SetAlphaFalloffEnd(s.alphaFalloffEnd);
  type->SetOcclusionAttenuationLow(s.occlusionAttenuationLow);
  type->SetOcclusionAttenuationHigh(s.occlusionAttenuationHigh);
  type->SetLocalMode(s.hasLocalFrame);
}

// Does nothing when the affector type is not registered or no instance can be made, so the type
// then stays without bloom.
void AddBloom(ParticleType* type, float bloomFactor) {
  EntityType* illumination = IlluminationAffector::s_type;
  auto* affector = illumination ? static_cast<ParticleAffector*>(illumination->CreateInstance(0)) : nullptr;
  if (!affector) return;
  ValueCell cell = 0;
  SetCellFloat(&cell, bloomFactor);
  affector->SetProperty(GetPropertyId("bloomFactor"), &cell);
  type->AddAffector(affector);
}

}  // namespace

// Whether the asset base type exists is noted before the registration in the body, which may
// itself create it. Checked afterwards, the answer could be wrong and the destructor would
// misjudge what to unregister.
ParticleTypeKit::ParticleTypeKit() : m_owner(new Owner()), m_ownsAssetType(Asset::s_type == nullptr) {
  RegisterParticleTypes();
}

// Tears down users before what they use: the instances refer to the assets, and the assets are
// entities of the types unregistered last.
ParticleTypeKit::~ParticleTypeKit() {
  m_instances.clear();
  for (ParticleSystemAsset* asset : m_assets) DeleteEntity(asset);
  UnregisterParticleTypes();
  // The asset kind registers the asset base when no asset system did.
  if (m_ownsAssetType) UnregisterAssetType();
}

ParticleTypeInstance* ParticleTypeKit::Bind(ParticleRI* instance, const ParticleDrawSettings& settings,
                                            int capacity) {
  ParticleSystemAsset* asset = CastToParticleSystemAsset(ParticleSystemAsset::s_type->CreateInstance(0));
  if (!asset) return nullptr;
  // Recorded at once so that the destructor deletes it.
  m_assets.push_back(asset);
  ParticleType* type = asset->AddType();
  ApplySettings(type, settings);
  // A factor of 0 adds no affector at all.
  if (settings.bloomFactor != 0.0f) AddBloom(type, settings.bloomFactor);
  type->SetMaxParticles(capacity);
  m_instances.emplace_back(new ParticleSystemInstance(m_owner.get()));
  ParticleSystemInstance* system = m_instances.back().get();
  // The type is fully set up, capacity included, before the system is given the asset.
  system->SetAsset(asset);
  ParticleSystemEmitter* emitter = system->CreateEmitter();
  emitter->SetLocalPosition(Vector4(settings.localFrame.GetTranslation(), 1.0f));
  emitter->SetLocalOrientation(Quat::FromMatrix(settings.localFrame));
  // Called after both position and orientation are set, so the world placement takes in the two
  // together.
  emitter->RefreshWorldPlacement();
  // The asset has exactly one type, so its instance is the first.
  ParticleTypeInstance* typeInstance = system->GetTypeInstances()[0];
  instance->typeInstance = typeInstance;
  instance->systemInstance = system;
  return typeInstance;
}

// The cast relies on the pointer being one that Bind stored.
ParticleType* ParticleTypeKit::TypeOf(const ParticleRI* instance) {
  const auto* typeInstance = static_cast<const ParticleTypeInstance*>(instance->typeInstance);
  return typeInstance ? typeInstance->GetType() : nullptr;
}
