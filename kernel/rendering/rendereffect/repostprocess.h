#pragma once
// Entry 8 of the effect table: turns the view resolved into entry 2 into the
// picture on the back buffer. One Begin filters a quarter-size bloom image
// from the scene, then draws one full-screen pass that adds it and the
// deferred pipe's material bloom to the scene and applies the colour
// filters, film noise, edge-detect anti-aliasing and depth of field the
// view's GFX effect asks for. Without an active GFX effect every constant is
// neutral and the scene reaches the back buffer unchanged.
#include "kernel/rendering/rendereffect/rendereffect.h"

struct GfxEffectValues;

class REPostProcess : public RenderEffect {
public:
  static constexpr int kEffectIndex = 8;
  static constexpr int kCompositeCount = 8;
  // The noise pattern mirrors this often, in seconds.
  static constexpr float kNoiseFlipInterval = 0.1f;

  REPostProcess();

  void Begin(int pass) override;
  void End() override {}

  // The GFX effect of the last Begin, enabled and active, with solid fill.
  bool IsActive() const;
  const GfxEffectValues* GetGfxEffect() const { return gfxEffect; }
  ShaderBuffer* GetComposite(int index) const { return composite[index]; }
  ShaderBuffer* GetEdgeVisualizer() const { return edgeVisualizer; }
  ShaderBuffer* GetBloomFilter() const { return bloomFilter; }

  // The process-wide noise animation.
  static int GetNoiseFlip() { return s_noiseFlip; }
  static void ResetNoiseAnimation();

  // The effect table's creator of entry 8.
  static RenderEffect* Create();

private:
  void FilterBloom(bool filters);
  void BindComposite(bool dof, bool aa);
  // Uploads c0 to c2 and binds the noise; returns whether noise is on.
  bool SetColourConstants(bool filters);

  ShaderBuffer* composite[kCompositeCount];
  ShaderBuffer* edgeVisualizer;
  ShaderBuffer* bloomFilter;
  const GfxEffectValues* gfxEffect = nullptr;

  static float s_noiseTimer;
  static int s_noiseFlip;
};
