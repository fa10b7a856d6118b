#pragma once
// Entries 24 (soft) and 25 of the effect table: the particle render
// instances. Billboards are one instanced draw per type instance, model
// particles one mesh draw per live particle, refractive types bend the
// picture copied into target 10, and blooming types add their glow in the
// bloom pass. The type behind each instance (ParticleTypeSource) supplies
// every drawing setting. Only the soft object builds the soft, bloom and
// refraction pixel shaders; the simple pipe uses the other one.
#include <cstdint>
#include <memory>

#include "kernel/rendering/rendereffect/mainpshelper.h"
#include "kernel/rendering/rendereffect/rendereffect.h"

class ParticleRI;
struct ParticleDrawSettings;

class REParticles : public RenderEffect {
public:
  static constexpr int kSoftEffectIndex = 24;
  static constexpr int kPlainEffectIndex = 25;
  static constexpr int kVertexShaders = 16;

  // What was drawn since the deferred pipe last zeroed them.
  struct Counters {
    uint32_t plainCount[2];
    uint32_t softCount[2];
    uint32_t bloomCount[2];
    uint32_t modelCount;
    uint32_t refractionCount;
    uint32_t drawCount;
  };

  explicit REParticles(bool soft);

  void SetDirectionalLight(Entity* light, int flag) override;
  void Begin(int pass) override;
  void End() override;
  void RenderParticles(RenderInstance* const* first, RenderInstance* const* last) override;
  void RenderBloomParticles(RenderInstance* const* first, RenderInstance* const* last) override;
  void RenderParticle(ParticleRI* instance);

  void ResetCounters();
  const Counters& GetCounters() const { return counters; }
  // Index 4 x alignment variant + 2 x occlusion + bloom.
  ShaderBuffer* GetParticleVS(int index) const { return particleVS[index]; }
  ShaderBuffer* GetParticlePS(int occlusion) const { return particlePS[occlusion]; }
  ShaderBuffer* GetSoftPS(int occlusion) const { return softPS[occlusion]; }
  ShaderBuffer* GetBloomPS(int occlusion) const { return bloomPS[occlusion]; }
  ShaderBuffer* GetRefractionPS() const { return refractionPS; }
  ShaderBuffer* GetMainVS() const { return mainVS; }

  // The effect table's creators of entries 24 and 25.
  static RenderEffect* CreateSoft();
  static RenderEffect* CreatePlain();

private:
  void RenderParticle(ParticleRI* instance, const ParticleDrawSettings& type);
  void DrawBillboards(ParticleRI* instance, const ParticleDrawSettings& type, int bloom);
  int SetOcclusion(const ParticleRI& instance, const ParticleDrawSettings& type);
  // False when nothing is to be drawn.
  bool SetBillboardPixelStage(const ParticleDrawSettings& type, int occlusion, int bloom, int count);
  void SetBillboardVertexStage(const ParticleDrawSettings& type, int occlusion, int bloom);
  void RenderModelParticles(ParticleRI* instance, const ParticleDrawSettings& type);

  ShaderBuffer* particleVS[kVertexShaders] = {};
  ShaderBuffer* mainVS = nullptr;
  ShaderBuffer* particlePS[2] = {};
  ShaderBuffer* bloomPS[2] = {};
  ShaderBuffer* softPS[2] = {};
  ShaderBuffer* refractionPS = nullptr;
  std::unique_ptr<MainPSHelper> mainPSHelper;
  Counters counters = {};
  Matrix44 modelWorld;
  Entity* directionalLight = nullptr;
  uint8_t soft;
  int pass = 0;
};
