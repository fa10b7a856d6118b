// The particle type behind a particle render instance, as the render pipes
// read it.
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/particles/particleregistration.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/rendering/renderinstance/particletypesource.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/datatype.h"

namespace {

// The cast holds because the ParticleTypeInstance constructor stores its own pointer in
// typeInstance.
ParticleTypeInstance* TypeInstanceOf(const ParticleRI& instance) {
  return static_cast<ParticleTypeInstance*>(instance.typeInstance);
}

// Null when the render instance has no type instance; the callers below test for it.
const ParticleType* TypeOf(const ParticleRI& instance) {
  const ParticleTypeInstance* typeInstance = TypeInstanceOf(instance);
  return typeInstance ? typeInstance->GetType() : nullptr;
}

// The system instance's world frame: its first emitter's placement.
bool GetSystemFrame(const ParticleRI& instance, Matrix44* frame) {
  const ParticleSystemInstance* system = static_cast<const ParticleSystemInstance*>(instance.systemInstance);
  const ParticleSystemEmitter* emitter = system ? system->GetFirstEmitter() : nullptr;
  // Without a system the frame is left unwritten. A system that has no emitter yet counts as
  // placed at the origin, with the identity frame.
  if (!system) return false;
  frame->MakeIdentity();
  if (!emitter) return true;
  frame->MakeRotationQuat(emitter->GetWorldOrientation());
  frame->SetTranslation(emitter->GetWorldPosition().GetVector());
  return true;
}

// Holds no state of its own: each call goes from the render instance to the live type, so a
// changed type setting shows at the next query.
class ParticleTypeRenderSource : public ParticleTypeSource {
public:
  float GetBloomFactor(const ParticleRI& instance) override {
    const ParticleType* type = TypeOf(instance);
    ParticleAffector* illumination = type ? type->GetIlluminationAffector() : nullptr;
    const int32_t bloomId = illumination ? GetPropertyId("bloomFactor") : -1;
    // The id is -1 both for a missing affector and for an unknown property name, so this one test
    // also guards the null pointer. An affector type without the property gives 0.
    if (bloomId == -1 || !illumination->GetType()->HasProperty(bloomId)) return 0.0f;
    ValueCell value = 0;
    illumination->GetProperty(bloomId, &value);
    return GetCellFloat(&value);
  }
  bool GetOcclusion(const ParticleRI& instance, int32_t* occlusionId) override {
    const ParticleType* type = TypeOf(instance);
    // occlusionId is written only when the answer is true.
    if (!type || !type->GetUseOcclusion()) return false;
    *occlusionId = type->GetOcclusionId();
    return true;
  }
  bool GetDrawSettings(const ParticleRI& instance, ParticleDrawSettings* out) override {
    const ParticleType* type = TypeOf(instance);
    // On false nothing in out has been written, so the caller must not read it.
    if (!type) return false;
    out->renderStyle = type->GetRenderStyle();
    out->alignment = type->GetAlignment();
    out->blendMode = type->GetBlendMode();
    out->srcBlend = type->GetSrcBlendAsInt();
    out->dstBlend = type->GetDstBlendAsInt();
    out->blendOp = type->GetBlendOpAsInt();
    out->particleDepth = type->GetParticleDepth();
    out->texture = type->GetTexture();
    const ModelRes* model = type->GetModel();
    // The counts are checked before pivot 0 and mesh 0 are fetched; a model without them gives a
    // null mesh and texture rather than a failed call.
    const bool hasMesh = model && model->GetNumPivots() > 0 && model->GetNumMeshes(0, 0) > 0;
    out->modelMesh = hasMesh ? model->GetMesh(0, 0, 0) : nullptr;
    out->modelTexture = hasMesh ? model->GetMeshTexture(0, 0, 0, 0) : nullptr;
    out->stretchFactor = type->GetStretchFactor();
    out->uScale = type->GetUScale();
    out->vScale = type->GetVScale();
    out->alphaFalloffEnabled = type->GetAlphaFalloffEnabled();
    out->alphaFalloffStart = type->GetAlphaFalloffStart();
    out->alphaFalloffEnd = type->GetAlphaFalloffEnd();
    out->occlusionAttenuationLow = type->GetOcclusionAttenuationLow();
    out->occlusionAttenuationHigh = type->GetOcclusionAttenuationHigh();
    out->bloomFactor = GetBloomFactor(instance);
    // localFrame is filled in only for a type in local mode whose system exists. In the other
    // cases hasLocalFrame is false and localFrame keeps what it held.
    out->hasLocalFrame = type->GetLocalMode() && GetSystemFrame(instance, &out->localFrame);
    return true;
  }
  JobParticleInstance* GetParticleRing(const ParticleRI& instance) override { return TypeInstanceOf(instance); }
  void ResetBounds(const ParticleRI& instance) override {
    if (ParticleTypeInstance* typeInstance = TypeInstanceOf(instance)) typeInstance->ResetBounds();
  }
};

ParticleTypeRenderSource g_particleTypeRenderSource;

}  // namespace

// Registers the one static source; nothing is allocated, so there is nothing to free on removal.
void InstallParticleTypeSource() { SetParticleTypeSource(&g_particleTypeRenderSource); }

void RemoveParticleTypeSource() {
  // Clears the slot only while it still holds this source, so that one installed later by other
  // code stays.
  if (GetParticleTypeSource() == &g_particleTypeRenderSource) SetParticleTypeSource(nullptr);
}
