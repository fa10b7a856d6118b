#pragma once
// The water normal maps the water, wet-surface and material effects sample,
// kept in the master render algorithm's targets while a GFX-effect node is
// active and driven by its water values.
//
// Entry 30 of the effect table: a height field in two 256 x 256 buffers
// (entries 16 and 17; the current one is B when currentIsB is set), stepped
// on the card, with rain drops added at random places as the game clock
// passes, and its normals written into entry 18 (the "Drops" normals).
// Entry 31: three moving wave trains drawn as a height field into entry 19
// and its normals into entry 20 (the "Waves" normals). Heights are stored
// around the neutral 0.5.
#include "kernel/rendering/rendereffect/rendereffect.h"

struct GfxEffectValues;

class RE2DWaterSimulation : public RenderEffect {
public:
  static constexpr int kEffectIndex = 30;
  static constexpr int kHeightEntryA = 16;
  static constexpr int kHeightEntryB = 17;
  static constexpr int kNormalEntry = 18;

  RE2DWaterSimulation();
  static RenderEffect* Create();

  // Both height buffers back to the neutral 0.5 (start-up, device reset).
  void Update() override;
  void Begin(int pass) override;
  void End() override {}

  bool IsCurrentB() const { return currentIsB != 0; }
  int GetCurrentEntry() const { return currentIsB ? kHeightEntryB : kHeightEntryA; }
  // Game-clock seconds of the last drop, process-wide.
  static float GetLastDropTime() { return s_lastDropTime; }
  static void SetLastDropTime(float seconds) { s_lastDropTime = seconds; }

private:
  void Step(const GfxEffectValues& values);
  // Drops fall at dropsPerSecond while the game clock runs; a clock going
  // back or a gap of more than 2 s resynchronises without catching up.
  void AddDrops(const GfxEffectValues& values);
  void AddDrop(TextureBuffer* drop);
  void BuildNormals(const GfxEffectValues* values);

  ShaderBuffer* stepPS;
  ShaderBuffer* normalPS;
  ShaderBuffer* diffusePS;
  uint8_t currentIsB = 0;
  static float s_lastDropTime;
};

class REWaveWater : public RenderEffect {
public:
  static constexpr int kEffectIndex = 31;
  static constexpr int kHeightEntry = 19;
  static constexpr int kNormalEntry = 20;

  REWaveWater();
  static RenderEffect* Create();

  void Update() override;
  void Begin(int pass) override;
  void End() override {}

private:
  void DrawWaves(const GfxEffectValues& values);

  ShaderBuffer* normalPS;
  ShaderBuffer* wavePS;
};

// The scene's water passes of a frame, before any view: the drop simulation
// while the active GFX-effect node enables it, the waves whenever their
// effect exists, each inside its performance event.
void RunWaterSimulations();
