#pragma once
// Stand-ins for the engine geometry a rigid body builds its shapes from,
// until the collision volume nodes and the terrain asset provide it: a
// volume node (a collision node of the "FakeCollisionNode" type that also
// answers as volume source), a terrain of patches with height and solid flag
// per sample, and a pivot sheet. Each counts the questions it was asked.
// (Models are the real model resource; mock-up boxes the real box, tested
// with its node.)
#include <memory>
#include <vector>

#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_shapesources.h"
#include "tests/support/fakecollisionnode.h"

// Owns its volume.
class FakeVolumeNode : public FakeCollisionNode, public Physics::VolumeShapeSource {
public:
  explicit FakeVolumeNode(CollisionVolume* volume)
      : FakeCollisionNode(FakeCollisionNode::RegisterType()), m_volume(volume) {}
  CollisionVolume* GetCollisionVolume() const override {
    ++m_volumeQueries;
    return m_volume.get();
  }
  std::unique_ptr<CollisionVolume> m_volume;
  mutable int m_volumeQueries = 0;
};

// Patches of (resolution + 1)^2 samples; a null patch entry is a missing one.
class FakeTerrainPatches : public Physics::TerrainShapeSource {
public:
  struct Patch {
    Vector origin;
    std::vector<float> heights;
    std::vector<bool> solid;
  };
  float GetSampleSpacing() const override { return m_spacing; }
  int GetResolution() const override { return m_resolution; }
  int GetPatchCount() const override { return static_cast<int>(m_patches.size()); }
  const void* GetPatch(int index) const override { return m_patches[index].get(); }
  Vector GetPatchOrigin(int index) const override { return m_patches[index]->origin; }
  bool GetSample(int patch, int sample, float* height) const override;

  // A flat patch at height h, every sample solid.
  Patch& AddPatch(const Vector& origin, float height);

  float m_spacing = 1.0f;
  int m_resolution = 2;
  std::vector<std::unique_ptr<Patch>> m_patches;
  mutable int m_sampleQueries = 0;
};

