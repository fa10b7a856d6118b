// The particle type behind a particle render instance, as the render pipes
// read it.
#include "kernel/assets/particles/particleregistration.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/rendering/renderinstance/particletypesource.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/datatype.h"

namespace {

const ParticleType* TypeOf(const ParticleRI& instance) {
  const ParticleTypeInstance* typeInstance = static_cast<const ParticleTypeInstance*>(instance.typeInstance);
  return typeInstance ? typeInstance->GetType() : nullptr;
}

class ParticleTypeRenderSource : public ParticleTypeSource {
public:
  float GetBloomFactor(const ParticleRI& instance) override {
    const ParticleType* type = TypeOf(instance);
    ParticleAffector* illumination = type ? type->GetIlluminationAffector() : nullptr;
    const int32_t bloomId = illumination ? GetPropertyId("bloomFactor") : -1;
    if (bloomId == -1 || !illumination->GetType()->HasProperty(bloomId)) return 0.0f;
    ValueCell value = 0;
    illumination->GetProperty(bloomId, &value);
    return GetCellFloat(&value);
  }
  bool GetOcclusion(const ParticleRI& instance, int32_t* occlusionId) override {
    const ParticleType* type = TypeOf(instance);
    if (!type || !type->GetUseOcclusion()) return false;
    *occlusionId = type->GetOcclusionId();
    return true;
  }
};

ParticleTypeRenderSource g_particleTypeRenderSource;

}  // namespace

void InstallParticleTypeSource() { SetParticleTypeSource(&g_particleTypeRenderSource); }

void RemoveParticleTypeSource() {
  if (GetParticleTypeSource() == &g_particleTypeRenderSource) SetParticleTypeSource(nullptr);
}
