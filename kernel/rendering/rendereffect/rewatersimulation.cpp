/*
 * Produces height and normal textures for water on the GPU, in two independent ways. The
 * simulation steps a height field back and forth between two targets, adds random drops and
 * derives normals; the wave effect draws its heights afresh from the game clock and derives
 * normals the same way. RunWaterSimulations drives both through Setup, Begin and End. Settings
 * come from the active GfxEffectValues, and without them Begin does nothing. The passes share one
 * frame: BeginWaterPass resets the state and binds the target, then the draw is resolved into the
 * texture that the next pass reads.
 */
#include "kernel/rendering/rendereffect/rewatersimulation.h"

#include <cmath>
#include <new>

#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "kernel/scenegraph/frameclock.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/toolbox/randomnumbers.h"

// Game-clock time up to which drops have been made. It is static, so instances of the effect would
// share one drop schedule.
float RE2DWaterSimulation::s_lastDropTime = 0.0f;

namespace {

const float kNeutralHeight[4] = {0.5f, 0.5f, 0.5f, 1.0f};
const float kEventColour[4] = {0.0f, 0.5f, 1.0f, 1.0f};
const int kWaterDepthOff = 1;
const int kWaterCullNone = 1;
const int kWaterBlendOne = 2;
const int kWaterBlendOpAdd = 1;
const uint32_t kWaterFilterLinear = 1;
// A gap in the game clock longer than this adds no catch-up drops.
const float kDropResyncSeconds = 2.0f;
const float kDefaultNormalScale = 0.4f;
const float kWaveTrainAngle = 2.0943952f;  // 2 pi / 3

const GfxEffectValues* ActiveGfxEffect() {
  GfxEffectSource* source = GetGfxEffectSource();
  return source ? source->FindActive() : nullptr;
}

// Gives an entry only when both its texture and its surface exist, so callers test one pointer and
// may then use either.
const RenderTargetEntry* WaterTarget(int entry) {
  MasterRA* master = MasterRA::GetInstance();
  const RenderTargetEntry* target = master ? &master->GetTarget(entry) : nullptr;
  return target && target->texture && target->surface ? target : nullptr;
}

// Restored state drawing into the entry's surface with the fixed-function
// vertex stage and the pixel shader, depth off, no viewport. No depth buffer
// either: the scene's is smaller than these targets and would cut the draws.
GfxRenderState& BeginWaterPass(Gfx& gfx, const RenderTargetEntry& destination, ShaderBuffer* shader) {
  gfx.RestoreRenderStates();
  GfxRenderState& state = gfx.GetPendingState();
  state.renderTargets[0] = destination.surface;
  state.depthStencil = nullptr;
  state.viewport = nullptr;
  state.SetDepthMode(kWaterDepthOff);
  state.SetPixelShader(shader);
  gfx.GetFixedFunctionState().SetUseFixedFunctionVS(true);
  gfx.GetFixedFunctionState().SetUseFixedFunctionPS(false);
  gfx.MarkDirty();
  return state;
}

// Sampler 0 reads the texture wrapped in u and v with a linear filter.
void BindWrapped(GfxRenderState& state, TextureBuffer* texture) {
  state.samplers[0].texture = texture;
  state.samplers[0].state = (state.samplers[0].state & ~0xFFu) | kWaterFilterLinear;
  // With wrapping, a tap beyond one edge reads the opposite side, so the result can tile.
  state.SetSamplerWrapU(0, true);
  state.SetSamplerWrapV(0, true);
}

// The destination's whole target drawn, then resolved into its texture.
void FinishWaterPass(Gfx& gfx, const RenderTargetEntry& destination) {
  gfx.MarkDirty();
  RenderEffect::DrawScreenQuad(destination.texture->GetWidth(), destination.texture->GetHeight());
  gfx.ResolveToTexture(destination.texture, 0, nullptr, false);
}

// The full-target pass every step but the drops and waves take: the source
// into the destination with pixel register 0 = (1 / width, 1 / height, z, 0)
// of the destination.
void FullTargetPass(int destinationEntry, TextureBuffer* source, ShaderBuffer* shader, float z) {
  // A missing destination skips the pass, while a null source still draws with sampler 0 empty.
  Gfx* gfx = Gfx::GetInstance();
  const RenderTargetEntry* destination = WaterTarget(destinationEntry);
  if (!gfx || !destination) return;
  GfxRenderState& state = BeginWaterPass(*gfx, *destination, shader);
  BindWrapped(state, source);
  // The size of one texel in texture coordinates: a target 256 wide gives 1 / 256 = 0.00390625.
  // The third component is the caller's own setting, the viscosity or the normal scale.
  const float texel[4] = {1.0f / static_cast<float>(destination->texture->GetWidth()),
                          1.0f / static_cast<float>(destination->texture->GetHeight()), z, 0.0f};
  gfx->SetPixelShaderConstant(0, texel);
  FinishWaterPass(*gfx, *destination);
}

void ClearWaterTargets(int first, int last) {
  MasterRA* master = MasterRA::GetInstance();
  if (!master) return;
  // The range includes last and everything numbered between, so the two entries passed have to
  // enclose water targets alone.
  for (int entry = first; entry <= last; ++entry) master->ClearTarget(entry, kNeutralHeight);
}

}  // namespace

// ---------------------------------------------------------------- drops

RE2DWaterSimulation::RE2DWaterSimulation() {
  Gfx* gfx = Gfx::GetInstance();
  stepPS = gfx ? gfx->GetShader(SHADER_PIXEL, "2DWaterSimulationStepPS", nullptr, "") : nullptr;
  normalPS = gfx ? gfx->GetShader(SHADER_PIXEL, "2DWaterSimulationNormalPS", nullptr, "") : nullptr;
  diffusePS = gfx ? gfx->GetShader(SHADER_PIXEL, "DiffuseTexturingPS", nullptr, "") : nullptr;
}

RenderEffect* RE2DWaterSimulation::Create() { return new (std::nothrow) RE2DWaterSimulation(); }

// Both height targets are reset, so it does not matter which of them is current when stepping
// resumes.
void RE2DWaterSimulation::Update() { ClearWaterTargets(kHeightEntryA, kHeightEntryB); }

// Drops go into the newest heights after the last step, and the normals come last so that they
// show this frame's drops. With zero steps a frame, drops and normals are still made.
void RE2DWaterSimulation::Begin(int) {
  const GfxEffectValues* values = ActiveGfxEffect();
  if (!values) return;
  for (int step = 0; step < values->simulationStepsPerFrame; ++step) {
    Step(*values);
    // Flipping after the draw makes the target just written the current one. Three steps starting
    // from A write B, A and B, leaving B current.
    currentIsB ^= 1;
  }
  AddDrops(*values);
  BuildNormals(values);
}

// Reads the current heights and writes the other target, since a pass cannot sample the texture it
// is drawing into.
void RE2DWaterSimulation::Step(const GfxEffectValues& values) {
  const RenderTargetEntry* current = WaterTarget(GetCurrentEntry());
  FullTargetPass(currentIsB ? kHeightEntryA : kHeightEntryB, current ? current->texture : nullptr, stepPS,
                 values.viscosity);
}

void RE2DWaterSimulation::AddDrops(const GfxEffectValues& values) {
  const float t = GetFrameClock().scaledTime;
  TextureBuffer* drop = values.waterDropTexture;
  // When the clock has run backwards, the gap is too long or there is no drop picture, the
  // schedule restarts at the present time without drops. Otherwise the loop below would make up
  // for the whole gap.
  if (t < s_lastDropTime || t - s_lastDropTime > kDropResyncSeconds || !drop) {
    s_lastDropTime = t;
    return;
  }
  // Below one drop a second there are none (the interval is endless) and
  // the last drop's time stays: a negative rate would give a negative
  // interval and a catch-up loop without end.
  if (values.dropsPerSecond < 1) return;
  const float interval = 1.0f / static_cast<float>(values.dropsPerSecond);
  // Advancing by whole intervals carries the remainder into the next frame. At 4 drops a second,
  // with the last at 10.0 and t at 10.6, drops fall due at 10.25 and 10.5, and 0.1 seconds are
  // left over.
  while (t > s_lastDropTime + interval) {
    s_lastDropTime += interval;
    AddDrop(drop);
  }
}

void RE2DWaterSimulation::AddDrop(TextureBuffer* drop) {
  Gfx* gfx = Gfx::GetInstance();
  const RenderTargetEntry* current = WaterTarget(GetCurrentEntry());
  if (!gfx || !current) return;
  const float width = static_cast<float>(current->texture->GetWidth());
  const float height = static_cast<float>(current->texture->GetHeight());
  MersenneTwister& random = GetGlobalRandom();
  // Two numbers are taken from the global generator for each drop, so the drop rate also shifts
  // the sequence its other users get.
  const float r1 = random.RandomNumber();
  const float r2 = random.RandomNumber();
  // The half pixel lines texels up with pixels under Direct3D 9 rules: r1 = 0.5 on a width of 256
  // gives 127.5. This is the quad's corner, not its centre, so a drop near the far edges is cut
  // off there rather than wrapped round.
  const float x = std::floor(r1 * width) - 0.5f, y = std::floor(r2 * height) - 0.5f;
  const float w = static_cast<float>(drop->GetWidth()), h = static_cast<float>(drop->GetHeight());
  GfxRenderState& state = BeginWaterPass(*gfx, *current, diffusePS);
  state.samplers[0].texture = drop;
  state.SetAlphaBlendEnable(true);
  state.SetBlendOp(kWaterBlendOpAdd);
  // Source and target both count in full, so a drop adds to the height already there instead of
  // replacing it.
  state.SetBlendFunc(kWaterBlendOne, kWaterBlendOne);
  gfx->MarkDirty();
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  const float p0[2] = {x, y}, p1[2] = {x, y + h}, p2[2] = {x + w, y + h}, p3[2] = {x + w, y};
  const float uv0[2] = {0.0f, 0.0f}, uv1[2] = {0.0f, 1.0f}, uv2[2] = {1.0f, 1.0f}, uv3[2] = {1.0f, 0.0f};
  gfx->DrawQuad2D(p0, uv0, red, p1, uv1, red, p2, uv2, red, p3, uv3, red);
  // Resolved after each drop, because BuildNormals and the next step read the texture, not the
  // surface.
  gfx->ResolveToTexture(current->texture, 0, nullptr, false);
}

// Has to follow the last change to the heights. Null values are allowed and select the default
// scale.
void RE2DWaterSimulation::BuildNormals(const GfxEffectValues* values) {
  const RenderTargetEntry* current = WaterTarget(GetCurrentEntry());
  FullTargetPass(kNormalEntry, current ? current->texture : nullptr, normalPS,
                 values ? values->waterNormalScale : kDefaultNormalScale);
}

// ---------------------------------------------------------------- waves

REWaveWater::REWaveWater() {
  Gfx* gfx = Gfx::GetInstance();
  normalPS = gfx ? gfx->GetShader(SHADER_PIXEL, "2DWaterSimulationNormalPS", nullptr, "") : nullptr;
  wavePS = gfx ? gfx->GetShader(SHADER_PIXEL, "WaterWavePS", nullptr, "") : nullptr;
}

RenderEffect* REWaveWater::Create() { return new (std::nothrow) REWaveWater(); }

void REWaveWater::Update() { ClearWaterTargets(kHeightEntry, kNormalEntry); }

// Nothing carries over between frames: the heights are drawn anew from the clock, and have to be
// finished before the normals are taken from them.
void REWaveWater::Begin(int) {
  const GfxEffectValues* values = ActiveGfxEffect();
  if (!values) return;
  DrawWaves(*values);
  const RenderTargetEntry* heights = WaterTarget(kHeightEntry);
  FullTargetPass(kNormalEntry, heights ? heights->texture : nullptr, normalPS, values->waterWaveNormalScale);
}

void REWaveWater::DrawWaves(const GfxEffectValues& values) {
  Gfx* gfx = Gfx::GetInstance();
  const RenderTargetEntry* destination = WaterTarget(kHeightEntry);
  if (!gfx || !destination) return;
  GfxRenderState& state = BeginWaterPass(*gfx, *destination, wavePS);
  BindWrapped(state, values.waterWaveTexture);
  state.SetAlphaBlendEnable(false);
  state.SetCullMode(kWaterCullNone);
  // c0 power, c1 speed variance, c2 sharpness, c3 phase (each in all four),
  // c4-c6 the three trains' directions (sin a, cos a, 0, 0).
  const float scalars[4] = {values.waterWavePower, values.waterWaveSpeedVariance, 5.0f * values.waterWaveSharpness,
                            values.waterWaveSpeed * GetFrameClock().scaledTime};
  // Zeroed at the start, so the last two components of the direction registers need no writing.
  float constants[7][4] = {};
  for (int reg = 0; reg < 4; ++reg)
    for (float& c : constants[reg]) c = scalars[reg];
  for (int k = 0; k < 3; ++k) {
    // A spread of 1 sets the trains at 0, 120 and 240 degrees, and a spread of 0 sends them all
    // the same way. Train 0 has angle 0 at any spread, giving the direction (0, 1).
    const float a = values.waterWaveDirectionSpread * static_cast<float>(k) * kWaveTrainAngle;
    constants[4 + k][0] = std::sin(a);
    constants[4 + k][1] = std::cos(a);
  }
  // Seven registers go up in one call, four scalars and three directions, so the array and this
  // count have to change together.
  gfx->SetPixelShaderConstants(0, &constants[0][0], 7);
  FinishWaterPass(*gfx, *destination);
}

// ---------------------------------------------------------------- the frame's passes

namespace {

void RunWaterEffect(Gfx& gfx, RenderEffect* effect, const char* event) {
  // Leaving before BeginEvent keeps the event calls paired when the table has no such effect.
  if (!effect) return;
  gfx.BeginEvent(event, kEventColour);
  effect->Setup();
  effect->Begin(0);
  effect->End();
  gfx.EndEvent();
}

}  // namespace

void RunWaterSimulations() {
  Gfx* gfx = Gfx::GetInstance();
  RenderEffectManager* manager = RenderEffectManager::GetInstance();
  if (!gfx || !manager) return;
  const GfxEffectValues* values = ActiveGfxEffect();
  // The switch covers the simulation alone. The wave effect is run regardless, and its Begin stops
  // by itself when no values are active.
  if (values && values->waterSimulationEnabled)
    RunWaterEffect(*gfx, manager->GetEffect(RE2DWaterSimulation::kEffectIndex), "2DWaterSimulation");
  RunWaterEffect(*gfx, manager->GetEffect(REWaveWater::kEffectIndex), "WaveWater");
}
