#pragma once
// Real particle types behind the particle render instances of the render
// pipes' tests. While the kit lives the particle types are registered, and
// with them the type source the pipes read. Bind gives a render instance
// what a drawn type instance gives its own: a type instance of a system
// instance over an asset of one type whose properties are the draw
// settings. The type's texture and model are set by asset name on the type
// (TypeOf) and must be assets the asset manager knows.
#include <memory>
#include <vector>

#include "kernel/rendering/renderinstance/particletypesource.h"

class ParticleRI;
class ParticleSystemAsset;
class ParticleSystemInstance;
class ParticleType;
class ParticleTypeInstance;

class ParticleTypeKit {
public:
  ParticleTypeKit();
  ~ParticleTypeKit();
  ParticleTypeKit(const ParticleTypeKit&) = delete;
  ParticleTypeKit& operator=(const ParticleTypeKit&) = delete;

  // The type takes every setting but the texture and model: bloomFactor
  // through an illumination affector, a local frame as local mode with the
  // system instance's emitter at the frame. The type instance's ring has
  // capacity slots (0: none).
  ParticleTypeInstance* Bind(ParticleRI* instance, const ParticleDrawSettings& settings, int capacity = 0);
  // The type of a bound instance; null for another.
  static ParticleType* TypeOf(const ParticleRI* instance);

private:
  class Owner;
  std::unique_ptr<Owner> m_owner;
  bool m_ownsAssetType;
  std::vector<ParticleSystemAsset*> m_assets;
  std::vector<std::unique_ptr<ParticleSystemInstance>> m_instances;
};
