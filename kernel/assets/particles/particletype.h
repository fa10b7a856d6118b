#pragma once
// One kind of particle of a particle system asset: capacity, initial speed,
// life and size, how its particles are drawn, its spawn window in the
// asset's cycle, and the ordered module lists that spawn, initialise and
// affect them. Owned by its asset; owns its modules.
#include <cstdint>

#include "kernel/assets/assetref.h"
#include "kernel/assets/particles/affector.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/listtype.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class ModelRes;
class ParticleSystemAsset;
class Texture;

enum ParticleRenderStyle { PARTICLE_RENDER_BILLBOARD = 0, PARTICLE_RENDER_MODEL = 1, PARTICLE_RENDER_REFRACTION = 2 };
enum ParticleBlendMode { PARTICLE_BLEND_NORMAL = 0, PARTICLE_BLEND_ADDITIVE = 1, PARTICLE_BLEND_CUSTOM = 4 };

class ParticleType : public Entity {
public:
  explicit ParticleType(EntityType* type);
  ~ParticleType() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ParticleType)); }
  // Hides what does not apply to the render style, alignment, falloff,
  // blend mode and occlusion switches.
  void CollectPropertyInstances(vec<ValueCell*>& list) override;

  // --- Module lists.
  void AddSpawner(ParticleSpawner* module);
  void AddInitializer(ParticleInitializer* module);
  // A second IlluminationAffector is not added at all.
  void AddAffector(ParticleAffector* module);
  void AddTypeAffector(ParticleTypeAffector* module);
  const vec<ParticleSpawner*>& GetSpawners() const { return m_spawners; }
  const vec<ParticleInitializer*>& GetInitializers() const { return m_initializers; }
  const vec<ParticleAffector*>& GetAffectors() const { return m_affectors; }
  const vec<ParticleTypeAffector*>& GetTypeAffectors() const { return m_typeAffectors; }
  // Replace a list (the lists' property setters) after finishing the
  // particle job: the new modules take this type as their owner, those left
  // out lose it and are the caller's. Worker safety is re-read (a module
  // that may not run on a worker never joins the frame job); only the
  // affectors' setter re-reads the illumination affector.
  void SetSpawners(const vec<ParticleSpawner*>& modules);
  void SetInitializers(const vec<ParticleInitializer*>& modules);
  void SetAffectors(const vec<ParticleAffector*>& modules);
  void SetTypeAffectors(const vec<ParticleTypeAffector*>& modules);
  // The four lists as list(entity) properties. A set list leaves out null
  // entries, entities of another module kind and repeats.
  ListStorage* GetTypeAffectorsAsProperty();
  void SetTypeAffectorsAsProperty(const ListStorage* list);
  ListStorage* GetSpawnersAsProperty();
  void SetSpawnersAsProperty(const ListStorage* list);
  ListStorage* GetAffectorsAsProperty();
  void SetAffectorsAsProperty(const ListStorage* list);
  ListStorage* GetInitializersAsProperty();
  void SetInitializersAsProperty(const ListStorage* list);
  ParticleAffector* GetIlluminationAffector() const { return m_illuminationAffector; }
  bool IsWorkerSafe() const { return m_workerSafe; }
  void RefreshWorkerSafety();

  // --- Owner and index.
  ParticleSystemAsset* GetOwnerAsset() const { return m_ownerAsset; }
  void SetOwnerAsset(ParticleSystemAsset* asset) { m_ownerAsset = asset; }
  void SetIndex(int index) { m_index = index; }
  // The position in the owner's list, re-found when the stored one is stale.
  int GetIndex();

  // --- Spawning.
  void ApplyParticleDefaults(ParticleRecord* record) const;
  void InitializeSpawnBase(ParticleSystemEmitter* emitter, ParticleRecord* record, float dt, float fraction) const;
  void ApplyInitializers(ParticleSystemEmitter* emitter, ParticleRecord* record);
  // Spawn base without emitter, initializers, full life (script spawns).
  void InitializeSpawned(ParticleSystemEmitter* emitter, ParticleRecord* record);

  // --- Properties.
  int32_t GetMaxParticles() const { return m_maxParticles; }
  // Rebuilds every node that uses the owner asset.
  void SetMaxParticles(int32_t count);
  float GetParticleSpeed() const { return m_particleSpeed; }
  void SetParticleSpeed(float v) { m_particleSpeed = v; }
  float GetParticleLife() const { return m_particleLife; }
  void SetParticleLife(float v) { m_particleLife = v; }
  float GetParticleSize() const { return m_particleSize; }
  void SetParticleSize(float v) { m_particleSize = v; }
  int32_t GetBlendMode() const { return m_blendMode; }
  void SetBlendMode(int32_t v) { m_blendMode = v; }
  int32_t GetSrcBlendAsInt() const { return m_srcBlend; }
  void SetSrcBlendAsInt(int32_t v) { m_srcBlend = v; }
  int32_t GetDstBlendAsInt() const { return m_dstBlend; }
  void SetDstBlendAsInt(int32_t v) { m_dstBlend = v; }
  int32_t GetBlendOpAsInt() const { return m_blendOp; }
  void SetBlendOpAsInt(int32_t v) { m_blendOp = v; }
  float GetParticleDepth() const { return m_particleDepth; }
  void SetParticleDepth(float v) { m_particleDepth = v; }
  // The loaded texture and model assets; null for none.
  Texture* GetTexture() const;
  ModelRes* GetModel() const;
  const char* GetTextureAsset() const;
  void SetTextureAsset(const char* name);
  const char* GetModelResAsset() const;
  void SetModelResAsset(const char* name);
  int32_t GetRenderStyle() const { return m_renderStyle; }
  void SetRenderStyle(int32_t v) { m_renderStyle = v; }
  int32_t GetAlignment() const { return m_alignment; }
  void SetAlignment(int32_t v) { m_alignment = v; }
  float GetStretchFactor() const { return m_stretchFactor; }
  void SetStretchFactor(float v) { m_stretchFactor = v; }
  float GetStartTime() const { return m_startTime; }
  void SetStartTime(float v) { m_startTime = v; }
  float GetEndTime() const { return m_endTime; }
  void SetEndTime(float v) { m_endTime = v; }
  Vector GetPosition() const { return m_localPosition; }
  void SetPosition(const Vector& v) { m_localPosition = v; }
  Quat GetOrient() const { return m_localOrientation; }
  void SetOrient(const Quat& q) { m_localOrientation = q; }
  Quat GetParticleOrient() const { return m_particleOrientation; }
  // Also keeps its Euler angles.
  void SetParticleOrient(const Quat& q);
  const Vector& GetParticleRotationAngles() const { return m_particleAngles; }
  bool GetImmortalParticles() const { return m_immortalParticles; }
  void SetImmortalParticles(bool v) { m_immortalParticles = v; }
  bool GetLocalMode() const { return m_localMode; }
  void SetLocalMode(bool v) { m_localMode = v; }
  float GetUScale() const { return m_uScale; }
  void SetUScale(float v) { m_uScale = v; }
  float GetVScale() const { return m_vScale; }
  void SetVScale(float v) { m_vScale = v; }
  bool GetAlphaFalloffEnabled() const { return m_alphaFalloffEnabled; }
  void SetAlphaFalloffEnabled(bool v) { m_alphaFalloffEnabled = v; }
  float GetAlphaFalloffStart() const { return m_alphaFalloffStart; }
  void SetAlphaFalloffStart(float v) { m_alphaFalloffStart = v; }
  float GetAlphaFalloffEnd() const { return m_alphaFalloffEnd; }
  void SetAlphaFalloffEnd(float v) { m_alphaFalloffEnd = v; }
  bool GetUseOcclusion() const { return m_useOcclusion; }
  void SetUseOcclusion(bool v) { m_useOcclusion = v; }
  float GetOcclusionAttenuationLow() const { return m_occlusionLow; }
  // Clamped to 0..1.
  void SetOcclusionAttenuationLow(float v) { m_occlusionLow = Clamp01(v); }
  float GetOcclusionAttenuationHigh() const { return m_occlusionHigh; }
  void SetOcclusionAttenuationHigh(float v) { m_occlusionHigh = Clamp01(v); }
  int32_t GetOcclusionId() const { return m_occlusionId; }
  void SetOcclusionId(int32_t v) { m_occlusionId = v; }

  static EntityType* s_type;

private:
  void DestroyModules();

  vec<ParticleTypeAffector*> m_typeAffectors;
  vec<ParticleSpawner*> m_spawners;
  vec<ParticleInitializer*> m_initializers;
  vec<ParticleAffector*> m_affectors;
  // What the list getters hand out (the type keeps them).
  ListStorage m_typeAffectorList;
  ListStorage m_spawnerList;
  ListStorage m_affectorList;
  ListStorage m_initializerList;
  ParticleAffector* m_illuminationAffector;
  int m_index;
  ParticleSystemAsset* m_ownerAsset;
  AssetRef<> m_texture;
  AssetRef<> m_model;
  Vector m_particleAngles;
  bool m_workerSafe;

  int32_t m_maxParticles;
  float m_particleSpeed;
  float m_particleLife;
  float m_particleSize;
  int32_t m_blendMode;
  int32_t m_srcBlend;
  int32_t m_dstBlend;
  int32_t m_blendOp;
  float m_particleDepth;
  int32_t m_renderStyle;
  int32_t m_alignment;
  float m_stretchFactor;
  float m_startTime;
  float m_endTime;
  Vector m_localPosition;
  Quat m_localOrientation;
  Quat m_particleOrientation;
  bool m_immortalParticles;
  bool m_localMode;
  float m_uScale;
  float m_vScale;
  bool m_alphaFalloffEnabled;
  float m_alphaFalloffStart;
  float m_alphaFalloffEnd;
  bool m_useOcclusion;
  float m_occlusionLow;
  float m_occlusionHigh;
  int32_t m_occlusionId;
};

// True when list holds item (the type and module lists are short).
template <typename T>
bool ParticleListHolds(const vec<T*>& list, const T* item) {
  for (const T* held : list)
    if (held == item) return true;
  return false;
}

ParticleType* CastToParticleType(Entity* entity);
// True when the module's script type is "IlluminationAffector" or derives
// from it.
bool IsIlluminationAffector(const Entity* module);

EntityType* RegisterParticleTypeType();
void UnregisterParticleTypeType();
