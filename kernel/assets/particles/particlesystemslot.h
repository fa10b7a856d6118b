#pragma once
// A node whose scripts drive a particle system by emitter handles: they
// create, start, stop and delete emitters placed relative to any pivot
// node, spawn particles directly and hear the system's events through
// "ParticleSystemEvent" and "ParticleSystemEventEx".
#include <cstdint>

#include "kernel/assets/assetref.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/scenegraph/pivotnode.h"

class ParticleSystemSlot : public PivotNode, public ParticleSystemNode {
public:
  explicit ParticleSystemSlot(EntityType* type);
  // Finishes the particle job, deletes the emitters and the render
  // instances, releases the asset.
  ~ParticleSystemSlot() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ParticleSystemSlot)); }
  bool UpdatesAfterMidFrame() const override { return false; }
  void Update() override;
  bool WantsUpdate() const override { return true; }
  bool UpdatesWhenStopped() const override { return true; }

  // --- ParticleSystemNode.
  PivotNode* GetParticleNode() override { return this; }
  void DeliverParticleEvent(const ParticleEventMessage& message) override;
  void RebindParticleAsset() override;

  const char* GetAssetFile() const { return m_asset.Get() ? m_asset->GetAssetName() : ""; }
  void SetAssetFile(const char* name);
  ParticleSystemInstance* GetInstance() const { return m_instance; }

  // --- Messages (each finishes the particle job first). Unknown handles
  // give the messages' warnings and change nothing.
  int32_t CreateEmitter(const Vector& position, const Quat& orientation, Entity* node, bool deleteWhenStopped);
  void StartEmitter(int32_t handle);
  void StopEmitter(int32_t handle);
  void SetEmitterLoop(int32_t handle, bool loop);
  void StopAllEmitters();
  void DeleteEmitter(int32_t handle);
  void DeleteAllEmitters();
  void CollectEmitterHandles(vec<int32_t>& out);
  // Unknown or dead particle handles are ignored (0 read).
  void SetParticleId(int32_t particle, int32_t id);
  int32_t GetParticleId(int32_t particle);
  void SpawnParticle(int32_t typeIndex, const Vector& position, const Vector& velocity, float life);

  static EntityType* s_type;
  static uint32_t s_eventMessageId;
  static uint32_t s_eventExMessageId;

private:
  AssetRef<ParticleSystemAsset> m_asset;
  ParticleSystemInstance* m_instance;
  int32_t m_boundsCounter;
};

ParticleSystemSlot* CastToParticleSystemSlot(Entity* entity);
EntityType* RegisterParticleSystemSlotType();
void UnregisterParticleSystemSlotType();
