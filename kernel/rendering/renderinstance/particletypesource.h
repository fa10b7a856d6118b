#pragma once
// What the render pipes read of the particle type behind a particle render
// instance. The particle library installs the source; while none is
// installed no type blooms and none uses occlusion boxes.
#include <cstdint>

class ParticleRI;

class ParticleTypeSource {
public:
  virtual ~ParticleTypeSource() {}
  // The bloomFactor of the type's illumination affector, 0 without one.
  virtual float GetBloomFactor(const ParticleRI& instance) = 0;
  // True when the type is occluded by the particle occlusion boxes of
  // *occlusionId.
  virtual bool GetOcclusion(const ParticleRI& instance, int32_t* occlusionId) = 0;
};

ParticleTypeSource* GetParticleTypeSource();
ParticleTypeSource* SetParticleTypeSource(ParticleTypeSource* source);
// The type blooms: its bloomFactor is above 0.
bool IsBloomParticle(const ParticleRI& instance);
