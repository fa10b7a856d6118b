/*
 * Draws one volume mesh per light into two light buffers. Begin binds and clears the buffers, sets
 * the state and constants shared by the whole pass and stores the pass and the inverted cull mode.
 * RenderLight reads both, so Begin has to run before the first light. For each entry RenderLight
 * narrows the write mask to the entry's channel, picks depth compare and culling, uploads the
 * constants, chooses a pixel shader and draws. The inherited shadow switches steer both the shader
 * choice and the shadow inputs, so the two stay in step.
 */
#include "kernel/rendering/rendereffect/redeferredlightlayer.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/lighting/deferredlightmanager.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/renderpipe.h"
#include "kernel/scenegraph/light.h"

namespace {

const int kLightBufferEntries[2] = {4, 5};
const int kLightDepthStencilEntry = 0;
const int kLightDepthInfoEntry = 3;
const int kLightStencilShadowEntry = 6;
const int kLightCullCounterClockwise = 3;
const int kLightCullClockwise = 2;
const int kLightCompareLessEqual = 4;
const int kLightCompareGreaterEqual = 7;
const int kLightDepthTestOnly = 2;
const float kLightAttnStartLimit = 0.99f;
const float kLightDegrees = 3.14159265f / 180.0f;
// A cone term that stays finite when inner and outer angles meet: the
// forward lights' hard edge.
const float kLightHardConeScale = 100.0f;
const float kLightShadowFadeLength = 3.0f;
const uint32_t kLightWriteMaskBits = 0xFu;
const uint32_t kLightZFuncShift = 19;

// Per kind, in request order: shadow 0, 1, 2, each untextured then textured.
const char* const kLightKindDefines[REDeferredLightLayer::kKinds] = {"POINT", "SPOT", "BOX", "FRUSTUM"};

// Replaces only the five compare bits, 19 to 23, and keeps the rest of the word. Function 4 is
// stored as 0x200000.
void LightSetDepthCompare(GfxRenderState& state, int function) {
  state.wordA = (state.wordA & ~(0x1Fu << kLightZFuncShift)) | (static_cast<uint32_t>(function) << kLightZFuncShift);
}

void LightClampPoint(GfxRenderState& state, int sampler) {
  GfxSamplerState& s = state.samplers[sampler];
  // Point filter, no mip filter, clamped in u and v.
  s.state &= ~(0xFFu | (3u << 8) | (1u << 11));
}

// The volume kind a light type draws with, or -1 for a type without one.
int LightVolumeKind(int type) {
  switch (type) {
    case LIGHT_POINT: return 0;
    case LIGHT_SPOT: return 1;
    case LIGHT_BOX: return 2;
    case LIGHT_FRUSTUM: return 3;
    default: return -1;
  }
}

// The shadow fade over the last units before the GFX effect's shadow range;
// without a range (0) no fade.
Vector4 LightShadowRangeFade(const GfxEffectValues* effect) {
  // The negated comparison also sends a NaN range down this path. A slope of 0 and an offset of 1
  // give a factor of 1 at any depth.
  if (!effect || !(effect->shadowMaxRange > 0.0f)) return Vector4(0.0f, 1.0f, 0.0f, 1.0f);
  const float range = effect->shadowMaxRange;
  // The clamp matters for ranges below 3: a range of 2 fades over its whole length, from 0 to 2,
  // instead of starting at a negative depth.
  const float start = std::max(range - kLightShadowFadeLength, 0.0f);
  const float k = -1.0f / (range - start);
  // Slope and offset of a line in the depth. A range of 50 starts at 47 and gives -1/3 and 16.67,
  // so depth 47 yields 1 and depth 50 yields 0.
  return Vector4(k, -range * k, 0.0f, 1.0f);
}

// Row 2 of the world matrix is the light's local z axis in world space. It is not normalised, so
// any scale in the matrix stays in the result.
Vector LightWorldZ(const Light& light) {
  const Matrix44& world = light.GetWorldMatrix();
  return Vector(world.At(2, 0), world.At(2, 1), world.At(2, 2));
}

}  // namespace

REDeferredLightLayer::REDeferredLightLayer() {
  Gfx* gfx = Gfx::GetInstance();
  // Slots are cleared before the device check, because not every slot gets a shader and those left
  // out must read as null.
  for (ShaderBuffer*& shader : pixelShaders) shader = nullptr;
  vertexShader = gfx ? gfx->GetShader(SHADER_VERTEX, "DeferredLightLayerVS", nullptr, "vs_3_0") : nullptr;
  if (!gfx) return;
  for (int kind = 0; kind < kKinds; ++kind) {
    // Point and spot lights get three shadow variants, box and frustum lights only the unshadowed
    // one. That fills 6 + 6 + 2 + 2 = 16 of the 24 slots.
    const int shadows = kind < 2 ? 3 : 1;
    for (int shadow = 0; shadow < shadows; ++shadow)
      for (int textured = 0; textured < 2; ++textured) {
        vec<ShaderBuffer::Text> defines(kMemoryCategory, ALLOCATOR_DEFAULT);
        defines.PushBack(ShaderBuffer::Text(kLightKindDefines[kind]));
        if (shadow == 1) defines.PushBack(ShaderBuffer::Text("SHADOWMAP"));
        if (shadow == 2) defines.PushBack(ShaderBuffer::Text("STENCIL_SHADOWS"));
        if (textured) defines.PushBack(ShaderBuffer::Text("TEXTURED"));
        pixelShaders[PixelShaderSlot(kind, shadow, textured)] =
            gfx->GetShader(SHADER_PIXEL, "DeferredLightLayerPS", &defines, "ps_3_0");
      }
  }
}

RenderEffect* REDeferredLightLayer::Create() { return new (std::nothrow) REDeferredLightLayer(); }

void REDeferredLightLayer::Begin(int newPass) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  pass = newPass;
  if (!gfx || !master) return;
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  // The targets have to be in place before the clear below, which is meant for the light buffers
  // and not for whatever was bound earlier.
  state.renderTargets[0] = master->GetTarget(kLightBufferEntries[0]).surface;
  state.renderTargets[1] = master->GetTarget(kLightBufferEntries[1]).surface;
  state.depthStencil = master->GetTarget(kLightDepthStencilEntry).surface;
  // Opens all four colour channels for the pass. RenderLight later narrows the mask to one channel
  // per light.
  state.wordA |= kLightWriteMaskBits;
  gfx->MarkDirty();
  const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  gfx->Clear(clear, 1);
  // A light index cannot be blended with another one. Lights share a target by writing to separate
  // channels instead.
  state.SetAlphaBlendEnable(false);
  LightClampPoint(state, 0);
  // This device never reads its depth buffer as a texture: the depth
  // information target stands in.
  state.samplers[0].texture = master->GetTarget(kLightDepthInfoEntry).texture;
  Vector4 texel;
  gfx->SetViewScreenConstant(&texel, 4, gfx->GetPendingState().viewport);
  state.SetDepthMode(kLightDepthTestOnly);
  // The opposite of the base mode, kept for lights whose volume is drawn by its far side.
  invertedCullMode =
      GetBaseCullMode() == kLightCullCounterClockwise ? kLightCullClockwise : kLightCullCounterClockwise;
  state.SetVertexShader(vertexShader);
  const Vector4 rangeFade = LightShadowRangeFade(master->GetGfxEffect());
  gfx->SetPixelShaderConstant(7, &rangeFade.x);
  gfx->MarkDirty();
}

int REDeferredLightLayer::ChoosePixelShaderSlot(const LightEntry& entry) const {
  const Light& light = *entry.light;
  RenderOptionsSource* options = GetRenderOptionsSource();
  // All four conditions must hold for a shadowed shader. Missing render options count as shadows
  // being on.
  bool shadowed = (!options || options->GetRenderShadows()) && shadowsEnabled && light.m_causeShadows &&
                  light.m_shadowPower > 0.0f;
  int textured = GetRenderOptionWord("renderOptions_shaderQuality", 2) != 0 && light.m_textured ? 1 : 0;
  int kind = LightVolumeKind(light.GetLightType());
  if (kind < 0 || kind == 0) textured = 0;
  // Box and frustum have no shadowed shaders. Without this, a box in stencil mode would ask for
  // slot 12 + 4 = 16, which the constructor leaves null.
  if (kind >= 2) shadowed = false;
  // A light type without a volume falls back to the point shaders so that the slot stays valid;
  // RenderLight draws nothing for it.
  if (kind < 0) kind = 0;
  int shadow = 0;
  // In shadow-map mode a light without a map gets the unshadowed shader. A textured spot light
  // with a map uses slot 6 + 2 + 1 = 9, without one slot 6 + 0 + 1 = 7.
  if (shadowed) shadow = shadowMapMode ? (light.shadowMapIndex != -1 ? 1 : 0) : 2;
  return PixelShaderSlot(kind, shadow, textured);
}

void REDeferredLightLayer::RenderLight(const LightEntry& entry) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master || !entry.light) return;
  Light& light = *entry.light;
  GfxRenderState& state = gfx->GetPendingState();
  state.wordA = (state.wordA & ~kLightWriteMaskBits) | DeferredLightManager::GetChannelMask(entry.channel);
  // With the near plane outside the volume, the front faces can be tested against the scene as
  // usual. Otherwise the near plane may cut the front faces away, so the back faces are drawn
  // where they lie at or behind the scene's surface.
  if (entry.outsideNearPlane && pass == RENDERPASS_LIGHTS_MAIN) {
    LightSetDepthCompare(state, kLightCompareLessEqual);
    state.SetCullMode(GetBaseCullMode());
  } else {
    LightSetDepthCompare(state, kLightCompareGreaterEqual);
    state.SetCullMode(invertedCullMode);
  }
  gfx->MarkDirty();
  // Vectors multiply from the left here, so the volume matrix applies first and the world matrix
  // second.
  const Matrix44 volumeToWorld = light.GetVolumeMatrix() * light.GetWorldMatrix();
  SetLightConstants(entry, volumeToWorld);
  state.SetPixelShader(pixelShaders[ChoosePixelShaderSlot(entry)]);
  const int kind = LightVolumeKind(light.GetLightType());
  if (kind < 0) return;
  // Frustum lights use the box mesh as well, but keep their own pixel shaders.
  static const int kVolumeOfKind[kKinds] = {LIGHTVOLUME_SPHERE, LIGHTVOLUME_CONE, LIGHTVOLUME_BOX, LIGHTVOLUME_BOX};
  MeshBuffer* volume = GetLightVolumeMesh(kVolumeOfKind[kind]);
  if (!volume) return;
  gfx->MarkDirty();
  gfx->DrawMesh(volume);
}

// Uses the device, the render master and the light without testing them: RenderLight has checked
// all three before the call.
void REDeferredLightLayer::SetLightConstants(const LightEntry& entry, const Matrix44& volumeToWorld) {
  Gfx* gfx = Gfx::GetInstance();
  const RenderView& view = MasterRA::GetInstance()->GetView();
  Light& light = *entry.light;
  gfx->SetVertexShaderMatrix(0, volumeToWorld * view.viewProjection);
  gfx->SetVertexShaderMatrix(4, volumeToWorld * view.viewMatrix);
  // Takes a view-space position back to world space and on into the space of the unit volume.
  gfx->SetPixelShaderMatrix(12, view.viewMatrix.GetInverse() * volumeToWorld.GetInverse());
  SetLightTexture(light);
  const float index = static_cast<float>(entry.index) / 255.0f;
  const float indexConstant[4] = {index, index, index, index};
  gfx->SetPixelShaderConstant(0, indexConstant);
  const float range = light.GetRange();
  // The start is a fraction of the range. Holding it below 1 keeps the divisors here and in the
  // box branch from reaching 0.
  const float start = std::min(light.GetAttnStart(), kLightAttnStartLimit);
  const float k = -1.0f / (range - range * start);
  // A falling line in the distance. Range 10 with start 0.5 gives -0.2 and 2, so distance 5 yields
  // 1 and distance 10 yields 0.
  Vector4 attenuation(k, -range * k, 0.0f, 0.0f);
  const int type = light.GetLightType();
  if (type == LIGHT_BOX || type == LIGHT_FRUSTUM) {
    // The same ramp in units of the range: start 0.5 gives -2 and 2, so 0.5 yields 1 and 1.0
    // yields 0.
    const float u = 1.0f / (1.0f - start);
    attenuation.z = -u;
    attenuation.w = u;
  } else if (type == LIGHT_SPOT) {
    // Angles of 90 degrees or more would put the cone's cosines at or below
    // 0; equal angles would divide by zero: both stay finite.
    const float outer = std::cos(std::min(light.GetOuterConeAngle(), 89.9f) * kLightDegrees);
    const float inner = std::cos(std::min(light.GetInnerConeAngle(), 89.9f) * kLightDegrees);
    attenuation.z = outer;
    // Inner and outer angles of 0 and 60 degrees have cosines 1 and 0.5, which gives a scale of 2.
    attenuation.w = inner - outer > 1e-6f ? 1.0f / (inner - outer) : kLightHardConeScale / inner;
  }
  gfx->SetPixelShaderConstant(3, &attenuation.x);
  const Vector position = view.viewMatrix.TransformPoint(light.GetWorldPos());
  const Vector4 viewPosition(position, type == LIGHT_POINT ? 1.0f : 0.0f);
  gfx->SetPixelShaderConstant(1, &viewPosition.x);
  const Vector z = LightWorldZ(light);
  const Matrix44& v = view.viewMatrix;
  // Only the upper 3x3 part of the view matrix is used, since a direction must not pick up the
  // translation.
  const Vector4 direction(z.x * v.At(0, 0) + z.y * v.At(1, 0) + z.z * v.At(2, 0),
                          z.x * v.At(0, 1) + z.y * v.At(1, 1) + z.z * v.At(2, 1),
                          z.x * v.At(0, 2) + z.y * v.At(1, 2) + z.z * v.At(2, 2), 0.0f);
  gfx->SetPixelShaderConstant(2, &direction.x);
  // A light that casts no shadows uploads a shadow power of 0, whatever its own setting says.
  const float power[4] = {light.m_causeShadows ? light.m_shadowPower : 0.0f, entry.fade, 0.0f, 0.0f};
  gfx->SetPixelShaderConstant(5, power);
  if (shadowsEnabled) SetShadowInputs(entry);
}

void REDeferredLightLayer::SetLightTexture(Light& light) {
  Gfx* gfx = Gfx::GetInstance();
  GfxRenderState& state = gfx->GetPendingState();
  const TextureSheet* sheet = light.m_textured ? CastToTextureSheet(light.GetTextureSheet()) : nullptr;
  TextureBuffer* texture = sheet ? sheet->GetTextureBuffer(MAPSLOT_DIFFUSE) : nullptr;
  if (texture) {
    state.samplers[2].texture = texture;
    const float* scroll = sheet->Values().uvOffset;
    const float transform[4] = {light.m_textureOffsetX + scroll[0], light.m_textureOffsetY + scroll[1],
                                light.m_textureScaleX, light.m_textureScaleY};
    gfx->SetPixelShaderConstant(6, transform);
  } else {
    // Binding the default texture and a zero transform keeps the previous light's texture from
    // staying on the sampler.
    state.samplers[2].texture = gfx->GetDefaultTexture(0);
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    gfx->SetPixelShaderConstant(6, none);
  }
  gfx->MarkDirty();
}

void REDeferredLightLayer::SetShadowInputs(const LightEntry& entry) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  GfxRenderState& state = gfx->GetPendingState();
  const Light& light = *entry.light;
  if (shadowMapMode) {
    const int index = light.shadowMapIndex;
    // An index outside the master's maps unbinds the sampler, so no record is read out of bounds.
    if (index < 0 || index >= master->GetShadowMapCount()) {
      state.samplers[3].texture = nullptr;
    } else {
      const ShadowMapRecord& record = master->GetShadowMap(index);
      // Leads from view space to world space, then into the light's shadow space and last to the
      // map's texture coordinates.
      gfx->SetPixelShaderMatrix(16, master->GetView().viewMatrix.GetInverse() * light.shadowMatrix * record.texMatrix);
      state.samplers[3].texture = record.depth;
    }
  } else {
    state.samplers[3].texture = master->GetTarget(kLightStencilShadowEntry).texture;
    LightClampPoint(state, 3);
    float channel[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Selects the light's own channel of the stencil-shadow buffer. The mask keeps the write
    // inside the array: channel 5 lands on 1. Register 16 holds this selector here, but the start
    // of a matrix in shadow-map mode.
    channel[entry.channel & 3] = 1.0f;
    gfx->SetPixelShaderConstant(16, channel);
  }
  gfx->MarkDirty();
}
