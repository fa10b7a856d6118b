#pragma once
// The scene-graph node that places one particle system asset in the world:
// one emitter attached to the node itself, started (or stopped, without
// autoStart) when the scene starts playing and optionally run forward a
// number of 0.033-second steps then; no particle work while no render
// camera is within the asset's culling distance and sees the node.
#include <cstdint>

#include "kernel/assets/assetref.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/scenegraph/pivotnode.h"

class EmitterNode : public PivotNode, public ParticleSystemNode {
public:
  explicit EmitterNode(EntityType* type);
  // Destroys the instance (finishing the particle job), releases the asset.
  ~EmitterNode() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(EmitterNode)); }
  bool UpdatesAfterMidFrame() const override { return false; }
  void Update() override;
  bool WantsUpdate() const override { return true; }
  bool UpdatesWhenStopped() const override { return true; }
  void OnScenePlay() override;

  // --- ParticleSystemNode.
  PivotNode* GetParticleNode() override { return this; }
  void DeliverParticleEvent(const ParticleEventMessage& message) override;
  void RebindParticleAsset() override { OnAssetChanged(); }

  const char* GetAssetFile() const { return m_asset.Get() ? m_asset->GetAssetName() : ""; }
  void SetAssetFile(const char* name);
  bool GetAutoStart() const { return m_autoStart; }
  void SetAutoStart(bool on) { m_autoStart = on; }
  // Whether a render camera of the particle manager's list sees the node
  // (the asset's strict distance and the frustum sphere).
  bool IsSeenByACamera() const;

  // --- Messages (each finishes the particle job first).
  void StartEmitter();
  void StopEmitter();
  void ResetEmitter();
  void SpawnParticle(int32_t typeIndex, const Vector& position, const Vector& velocity, float life);

  ParticleSystemInstance* GetInstance() const { return m_instance; }
  ParticleSystemEmitter* GetEmitter() const { return m_emitter; }

  static EntityType* s_type;
  static uint32_t s_eventMessageId;

private:
  void OnAssetChanged();

  AssetRef<ParticleSystemAsset> m_asset;
  ParticleSystemInstance* m_instance;
  ParticleSystemEmitter* m_emitter;
  bool m_autoStart;
  int32_t m_boundsCounter;
};

EmitterNode* CastToEmitterNode(Entity* entity);
EntityType* RegisterEmitterNodeType();
void UnregisterEmitterNodeType();
