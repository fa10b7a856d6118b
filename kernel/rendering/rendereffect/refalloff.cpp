/*
 * Feeds a forward-lit fall-off material to the device. World, light set, distance and sheet go
 * into the inherited cache, which Commit applies, while the fall-off map, switches and colour are
 * written straight to the device state. Setup has to come first: it forgets the last sheet, which
 * FinishRecord compares with each record's sheet to decide whether the material must be bound.
 */
#include "kernel/rendering/rendereffect/refalloff.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"

namespace {

const int kFalloffMapKind = 6;
const int kFalloffMapSampler = 5;
const int kFalloffSwitchBool = 3;

float FalloffSwitch(uint8_t value) { return value ? 1.0f : 0.0f; }

}  // namespace

RenderEffect* REFalloff::Create() { return new (std::nothrow) REFalloff(); }

void REFalloff::Setup() {
  cache.MarkAllDirty();
  sheet = nullptr;
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->RestoreRenderStates();
  gfx->SetPixelShaderConstant(0, gfx->GetAmbientColour());
  SetFogConstants(36, 1);
}

void REFalloff::SetTransform(const Matrix44& matrix) {
  // The cache is handed the same address each time, so a change in the contents is found here,
  // before the copy overwrites the old matrix.
  const bool changed = std::memcmp(world.m, matrix.m, sizeof(world.m)) != 0;
  world = matrix;
  cache.SetWorld(&world);
  if (changed) cache.MarkWorldDirty();
}

void REFalloff::SetLightSet(const LightConfiguration* lightSet) { cache.SetLightSet(lightSet); }

void REFalloff::SetDistance(float distance) { cache.SetDistance(distance); }

void REFalloff::Commit() { cache.Apply(); }

void REFalloff::SetMaterial(TextureSheet* material) {
  cache.SetSheet(material);
  sheet = material;
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !material) return;
  const TextureSheetValues& v = material->Values();
  gfx->GetPendingState().samplers[kFalloffMapSampler].texture = material->GetTextureBuffer(kFalloffMapKind);
  gfx->MarkDirty();
  gfx->SetPixelShaderBoolConstant(kFalloffSwitchBool, v.fallOffSwitch5 != 0);
  const float a = FalloffSwitch(v.fallOffSwitch1), b = FalloffSwitch(v.fallOffSwitch2);
  // Each switch travels with its complement: on gives the pair (1, 0), off gives (0, 1).
  const float mix[4] = {a, 1.0f - a, b, 1.0f - b};
  gfx->SetPixelShaderConstant(21, mix);
}

void REFalloff::FinishRecord(const ::RenderRecord& record, TextureSheet& material) {
  Gfx* gfx = Gfx::GetInstance();
  const TextureSheetValues& v = material.Values();
  const float* c = v.fallOffColor;
  const bool invert = v.fallOffSwitch3 != 0;
  // Held between zero and the power: with factor 10 and power 2, distance 10 gives 1 and distance
  // 30 gives 2 instead of 3.
  const float q = std::min(v.fallOffPower, std::max(record.distance / v.fallOffFactor2, 0.0f));
  const float colour[4] = {invert ? 1.0f - c[0] : c[0], invert ? 1.0f - c[1] : c[1], invert ? 1.0f - c[2] : c[2], q};
  gfx->SetPixelShaderConstant(19, colour);
  const float e = v.fallOffFactor1;
  const float factors[4] = {FalloffSwitch(v.fallOffSwitch4), 0.0f, e, 1.0f / e};
  gfx->SetPixelShaderConstant(20, factors);
  if (&material != sheet) SetMaterial(&material);
}
