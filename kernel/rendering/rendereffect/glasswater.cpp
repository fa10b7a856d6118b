/*
 * Draws glass and water instances that sample the copied scene and its depth, lit by a short list
 * of directional lights. A run starts with BeginGlassWater, which empties the list;
 * SetDirectionalLight then fills it, and RenderPointer draws each instance, leaving its constants
 * to the derived effect's SetInstanceConstants. SetGlassWaterConstants does the shared part of
 * that work and takes the list as an argument, so the lights must be collected before the first
 * draw. The list holds plain pointers, so the lights have to outlive the draws that read it.
 */
#include "kernel/rendering/rendereffect/glasswater.h"

#include <cmath>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/light.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/toolbox/logsink.h"

namespace {

const int kGlassWaterSceneCopyEntry = 10;
const int kGlassWaterDepthEntry = 3;
const int kGlassWaterViewRectRegister = 11;
// Three bits, 0x700, of the sampler state word; the filter sits in the low byte, so either can be
// changed without the other.
const uint32_t kGlassWaterWrapBits = 7u << 8;
const uint32_t kGlassWaterFilterPoint = 0;

// An instance without a world matrix is treated as standing at the origin, unrotated and unscaled.
Matrix44 GlassWaterWorld(const RenderInstance& instance) {
  const Matrix44* world = RenderEffect::WorldOf(instance);
  return world ? *world : Matrix44::Identity();
}

void GlassWaterSamplers(Gfx& gfx, const TextureSheet& sheet, const MasterRA& master) {
  GfxRenderState& state = gfx.GetPendingState();
  state.samplers[0].texture = sheet.GetTextureBuffer(MAPSLOT_DIFFUSE);
  state.samplers[1].texture = sheet.GetTextureBuffer(2);
  state.samplers[6].texture = sheet.GetTextureBuffer(4);
  state.samplers[2].texture = master.GetTarget(kGlassWaterSceneCopyEntry).texture;
  state.samplers[2].state &= ~kGlassWaterWrapBits;
  state.samplers[3].state &= ~kGlassWaterWrapBits;
  // Depth is read with point filtering because a blend of neighbouring texels belongs to no
  // surface: depths 5 and 100 would average to 52.5 along an edge. Both masks are cleared before
  // the filter is set, and the other bits of the word survive.
  GfxSamplerState& depth = state.samplers[13];
  depth.texture = master.GetTarget(kGlassWaterDepthEntry).texture;
  depth.state = (depth.state & ~(kGlassWaterWrapBits | 0xFFu)) | kGlassWaterFilterPoint;
  gfx.MarkDirty();
}

// Writes three registers per light: the direction in object space, the colour times brightness,
// and the specular size with the power scaled by brightness. The second light (j = 1) starts at 13
// + 3 = 16 and ends at 18, below the depth fade at 20.
void GlassWaterLights(Gfx& gfx, const TextureSheet& sheet, const Matrix44& inverseWorld, const vec<Light*>& lights) {
  const TextureSheetValues& v = sheet.Values();
  const int count = lights.Count() < GlassWaterEffect::kMaxLights ? lights.Count() : GlassWaterEffect::kMaxLights;
  // With no lights the first slot gets a unit x direction and black colour, so it adds nothing
  // while its direction still has length 1.
  if (count == 0) {
    const float none[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    gfx.SetPixelShaderConstants(GlassWaterEffect::kFirstLightRegister, none, 3);
    return;
  }
  for (int j = 0; j < count; ++j) {
    const Light* light = lights[j];
    // Row 2 is the light's z axis; negated, it points back against the light's direction.
    Vector d = inverseWorld.TransformDirection(light->GetWorldMatrix().GetRow(2)) * -1.0f;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The inverse world matrix carries the object's scale: an object scaled by 2 leaves a
    // direction of length 0.5, which is stretched back to 1. A zero vector is left alone to avoid
    // dividing by zero.
    if (length > 0.0f) d = d * (1.0f / length);
    const Vector4 colour = light->GetColor() * light->GetBrightness();
    const float triple[12] = {d.x, d.y, d.z, 0.0f, colour.x, colour.y, colour.z, colour.w,
                              v.specularSize, light->GetBrightness() * v.specularPower, 0.0f, 0.0f};
    gfx.SetPixelShaderConstants(GlassWaterEffect::kFirstLightRegister + 3 * j, triple, 3);
  }
}

}  // namespace

GlassWaterEffect::GlassWaterEffect(bool glass)
    : vertexShader(nullptr), skinnedVertexShader(nullptr), pixelShader(nullptr),
      lights(kMemoryCategory, ALLOCATOR_DEFAULT) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  vertexShader = gfx->GetShader(SHADER_VERTEX, "GlassWaterVS", {}, "vs_3_0");
  skinnedVertexShader = gfx->GetShader(SHADER_VERTEX, "GlassWaterVS", {"SKIN"}, "vs_3_0");
  pixelShader = glass ? gfx->GetShader(SHADER_PIXEL, "GlassWaterPS", {"GLASS"}, "ps_3_0")
                      : gfx->GetShader(SHADER_PIXEL, "GlassWaterPS", {}, "ps_3_0");
}

// Appends instead of replacing, so each call within a run adds a light. A node that yields no
// light is ignored, and the same light passed twice takes two slots.
void GlassWaterEffect::SetDirectionalLight(Entity* node, int) {
  Light* light = LightOf(node);
  if (!light) return;
  if (lights.Count() >= kMaxLights) {
    FormLogLine("Glass and water: a light beyond the first %d is not rendered\n", kMaxLights);
    return;
  }
  lights.PushBack(light);
}

void GlassWaterEffect::BeginGlassWater() {
  Gfx* gfx = Gfx::GetInstance();
  if (gfx) {
    gfx->RestoreRenderStates();
    gfx->GetPendingState().SetPixelShader(pixelShader);
    gfx->MarkDirty();
    SetFogConstants(8, 11);
  }
  // Emptied even without a Gfx, so lights of an earlier run never carry over.
  lights.Clear();
}

void GlassWaterEffect::RenderPointer(RenderInstance* instance) {
  Gfx* gfx = Gfx::GetInstance();
  // Nothing to shade with: the instance is not drawn.
  if (!gfx || !instance || !instance->mesh || !CastToTextureSheet(instance->sheet) || !MasterRA::GetInstance()) return;
  const bool skinned = instance->kind == RENDERINSTANCE_SKINNED_HW;
  gfx->GetPendingState().SetVertexShader(skinned ? skinnedVertexShader : vertexShader);
  if (skinned) UploadBones(instance);
  SetInstanceConstants(*instance);
  // Comes after SetInstanceConstants, which edits the pending state too, for example the samplers.
  gfx->MarkDirty();
  gfx->DrawMesh(instance->mesh);
}

// Writes only vertex register 9, which SetGlassWaterConstants leaves untouched; that routine puts
// the same eye position in pixel register 3 instead.
void GlassWaterEffect::SetObjectEye(const RenderInstance& instance) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master) return;
  const Vector e = GlassWaterWorld(instance).GetInverse().TransformPoint(master->GetView().eye.GetVector());
  const float eye[4] = {e.x, e.y, e.z, 0.0f};
  gfx->SetVertexShaderConstant(9, eye);
}

void SetGlassWaterConstants(const RenderInstance& instance, const vec<Light*>& lights) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  const TextureSheet* sheet = CastToTextureSheet(instance.sheet);
  if (!gfx || !master || !sheet) return;
  const TextureSheetValues& v = sheet->Values();
  GlassWaterSamplers(*gfx, *sheet, *master);
  const RenderView& view = master->GetView();
  const Matrix44 world = GlassWaterWorld(instance);
  // The world matrix stands on the left, so a point goes from object to world to clip space.
  const Matrix44 worldViewProjection = world * view.viewProjection;
  gfx->SetVertexShaderMatrix(0, worldViewProjection);
  gfx->SetVertexShaderMatrix(4, world * view.viewMatrix);
  // Takes pixel registers 7 to 10, ending just below the fog's 11 and 12, which BeginGlassWater
  // set once for the run.
  gfx->SetPixelShaderMatrix(7, worldViewProjection);
  Vector4 texel;
  gfx->SetScreenTexelConstant(&texel, 0);
  // The viewport is read from the pending state, so it must already be the one the instance is
  // drawn into.
  gfx->SetRectTexelConstant(&texel, GlassWaterEffect::kViewportTexelRegister, gfx->GetPendingState().viewport);
  // The vertex stage moves the screen positions into the view's rectangle
  // of the screen-sized scene copy and depth (the pixel registers from 13
  // up are the lights').
  gfx->SetViewRectVertexConstant(&texel, kGlassWaterViewRectRegister, gfx->GetPendingState().viewport);
  // The switch travels as a sign, 1 for on and -1 for off, beside the two fade values.
  const float depthFade[4] = {v.useWaterDepthFade ? 1.0f : -1.0f, v.depthFogPower, v.depthFadeScale, 0.0f};
  gfx->SetPixelShaderConstant(GlassWaterEffect::kDepthFadeRegister, depthFade);
  gfx->SetVertexShaderConstant(10, v.uvOffset);
  const float glass[4] = {v.glassThickness, v.fresnelPower, v.maxReflection, 0.0f};
  gfx->SetPixelShaderConstant(1, glass);
  const float bumps[4] = {v.reflectionLightFactor, v.reflectionBumpPower, v.refractionBumpPower, 0.0f};
  gfx->SetPixelShaderConstant(2, bumps);
  const Matrix44 inverseWorld = world.GetInverse();
  const Vector e = inverseWorld.TransformPoint(view.eye.GetVector());
  const float eye[4] = {e.x, e.y, e.z, 0.0f};
  gfx->SetPixelShaderConstant(3, eye);
  const float* a = gfx->GetAmbientColour();
  const float ambient[4] = {a[0], a[1], a[2], 0.0f};
  gfx->SetPixelShaderConstant(4, ambient);
  gfx->SetPixelShaderConstant(5, v.materialColor);
  GlassWaterLights(*gfx, *sheet, inverseWorld, lights);
}
