#pragma once
// What the render pipes read of the particle type behind a particle render
// instance. The particle library installs the source; while none is
// installed no type blooms and none uses occlusion boxes.
#include <cstdint>

#include "libs/toolbox/matrix44.h"

class JobParticleInstance;
class MeshBuffer;
class ParticleRI;
class Texture;

// Everything the particle effect reads of a type to draw its particles.
struct ParticleDrawSettings {
  int32_t renderStyle = 0;  // 0 billboard, 1 model, 2 refraction
  int32_t alignment = 1;    // 0 none, 1 camera, 2 velocity, 3 stretch last, 4 stretch first
  int32_t blendMode = 0;    // 0 normal, 1 additive, 2 subtract, 3 multiply, 4 custom
  int32_t srcBlend = 0, dstBlend = 0, blendOp = 0;
  float particleDepth = 0.0f;
  Texture* texture = nullptr;
  // Model particles: the mesh and mesh texture of the model's pivot 0,
  // level 0, mesh 0 (texture slot 0); null without a model.
  MeshBuffer* modelMesh = nullptr;
  Texture* modelTexture = nullptr;
  float stretchFactor = 0.0f;
  float uScale = 1.0f, vScale = 1.0f;
  bool alphaFalloffEnabled = false;
  float alphaFalloffStart = 0.0f, alphaFalloffEnd = 0.0f;
  float occlusionAttenuationLow = 0.0f, occlusionAttenuationHigh = 0.0f;
  float bloomFactor = 0.0f;
  // Local-mode types with a system instance draw in its world frame.
  bool hasLocalFrame = false;
  Matrix44 localFrame;
};

class ParticleTypeSource {
public:
  virtual ~ParticleTypeSource() {}
  // The bloomFactor of the type's illumination affector, 0 without one.
  virtual float GetBloomFactor(const ParticleRI& instance) = 0;
  // True when the type is occluded by the particle occlusion boxes of
  // *occlusionId.
  virtual bool GetOcclusion(const ParticleRI& instance, int32_t* occlusionId) = 0;
  // False when the instance has no type.
  virtual bool GetDrawSettings(const ParticleRI& instance, ParticleDrawSettings* out) = 0;
  // The particle ring of the instance's type instance, null without one.
  virtual JobParticleInstance* GetParticleRing(const ParticleRI& instance) = 0;
  virtual void ResetBounds(const ParticleRI& instance) = 0;
};

ParticleTypeSource* GetParticleTypeSource();
ParticleTypeSource* SetParticleTypeSource(ParticleTypeSource* source);
// The type blooms: its bloomFactor is above 0.
bool IsBloomParticle(const ParticleRI& instance);
// The type bends the picture behind it (render style 2, refraction).
bool IsRefractiveParticle(const ParticleRI& instance);
