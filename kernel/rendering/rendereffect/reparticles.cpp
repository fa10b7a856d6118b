/*
 * Draws particle instances either as camera-dependent billboards, one instanced draw per instance,
 * or as meshes, one draw per live particle. Begin records the pass and sets the base state, and
 * the list calls then look up each instance's draw settings and route it by render style. The
 * billboard path picks a pixel shader, then a vertex shader, from tables indexed by occlusion,
 * bloom and alignment, filling the device's pending state on the way. The mesh path lights its
 * particles through mainPSHelper with the directional light stored earlier. The bloom list sets up
 * its own state and does not depend on Begin.
 */
#include "kernel/rendering/rendereffect/reparticles.h"

#include <new>

#include "kernel/assets/book/book.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texturemapkinds.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/collision/physx/physx_particleocclusionbox.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderinstance/particletypesource.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/light.h"
#include "libs/multithreading/jobservices.h"

namespace {

const int kCompareGreaterEqual = 7;
const int kDepthTestOnly = 2;
const int kCullNone = 1;
const int kSceneCopyTarget = 10;
const int kDepthInfoTarget = 3;
const int kRefractionPass = RENDERPASS_REFRACTIVE_PARTICLES;
// This mask and the next cover parts of a sampler's packed state word; they are cleared with an
// and-not so that the other bits keep their values.
const uint32_t kWrapUV = 0x300u;
const uint32_t kFilterBits = 0xFFu;
const int kStyleModel = 1, kStyleRefraction = 2, kStyleBillboard = 0;

// The position here is the alignment block in particleVS, four shaders per block. The null entry
// adds no define.
const char* const kAlignmentDefines[4] = {nullptr, "ALIGN_VELOCITY", "ALIGN_RESTRAINCAM", "ALIGN_RESTRAINVELOCITY"};

// Blend operation, source and destination of blend modes 0-3.
struct ParticleBlend {
  int operation, source, destination;
};
// With source 0.8, source alpha 0.25 and destination 0.4, mode 0 gives 0.2 + 0.3 = 0.5, mode 1
// gives 0.2 + 0.4 = 0.6, and mode 3 multiplies the two to 0.32.
const ParticleBlend kParticleBlends[4] = {
    {D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    {D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {D3DBLENDOP_SUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {D3DBLENDOP_ADD, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
};

// Null defines are dropped, so a caller can write a conditional define inline and pass null when
// it is off.
ShaderBuffer* RequestShader(Gfx& gfx, int kind, const char* name, std::initializer_list<const char*> defines) {
  vec<ShaderBuffer::Text> list(RenderEffect::kMemoryCategory, ALLOCATOR_DEFAULT);
  for (const char* define : defines)
    if (define) list.PushBack(ShaderBuffer::Text(define));
  return gfx.GetShader(kind, name, &list, kind == SHADER_VERTEX ? "vs_3_0" : "ps_3_0");
}

// Does not test the device, so callers must have made sure that one exists.
void SetVector(int reg, float x, float y, float z, float w, bool pixel) {
  const float v[4] = {x, y, z, w};
  Gfx* gfx = Gfx::GetInstance();
  if (pixel)
    gfx->SetPixelShaderConstant(reg, v);
  else
    gfx->SetVertexShaderConstant(reg, v);
}

// Mode 4 takes its factors from the settings themselves. Any other value outside 0 to 3 leaves the
// pending blend as it was.
void ApplyParticleBlend(GfxRenderState& state, const ParticleDrawSettings& type) {
  if (type.blendMode >= 0 && type.blendMode < 4) {
    const ParticleBlend& blend = kParticleBlends[type.blendMode];
    state.SetBlendOp(blend.operation);
    state.SetBlendFunc(blend.source, blend.destination);
  } else if (type.blendMode == 4) {
    state.SetBlendOp(type.blendOp);
    state.SetBlendFunc(type.srcBlend, type.dstBlend);
  }
}

// The colour texture of frame 0, or the missing-texture placeholder.
TextureBuffer* ColourTextureOf(const Texture* texture, Gfx& gfx) {
  TextureBuffer* colour = texture ? texture->GetBuffer(MAPSLOT_DIFFUSE, 0) : nullptr;
  return colour ? colour : gfx.GetDefaultTexture(0);
}

// Null without a render master; users of the result fall back to the origin, an identity rotation
// or a zero field of view.
const Camera* ViewCamera() {
  MasterRA* master = MasterRA::GetInstance();
  return master ? CastToCamera(master->GetCamera()) : nullptr;
}

// The camera's world matrix without its translation.
Matrix44 CameraRotation(const Camera* camera) {
  Matrix44 rotation = camera ? camera->GetWorldMatrix() : Matrix44::Identity();
  rotation.SetTranslation(Vector(0.0f, 0.0f, 0.0f));
  // Together with the cleared translation this leaves only the upper 3x3 part in an otherwise
  // identity matrix, so the result can turn the billboard corners without moving them.
  rotation.m[3] = rotation.m[7] = rotation.m[11] = 0.0f;
  rotation.m[15] = 1.0f;
  return rotation;
}

}  // namespace

// The helper is made before the device test, so it exists even when no shader could be requested.
// The allocation may fail, which is why the mesh path tests it.
REParticles::REParticles(bool isSoft) : soft(isSoft ? 1 : 0) {
  mainPSHelper.reset(new (std::nothrow) MainPSHelper({}));
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  mainVS = RequestShader(*gfx, SHADER_VERTEX, "MainVS", {"TANGENTSPACE", "NUM_SHADOW_CASTING_LIGHTS 3"});
  // Slot 4a + 2o + b holds alignment a, occlusion o and bloom b: a = 2 with occlusion and no bloom
  // lands in slot 10. SetBillboardVertexStage computes the same index, so the two must change
  // together.
  for (int a = 0; a < 4; ++a)
    for (int o = 0; o < 2; ++o)
      for (int b = 0; b < 2; ++b)
        particleVS[4 * a + 2 * o + b] = RequestShader(*gfx, SHADER_VERTEX, "ParticleVS",
                                                      {kAlignmentDefines[a], o ? "OCCLUSION" : nullptr,
                                                       b ? "BLOOM" : nullptr});
  for (int o = 0; o < 2; ++o) {
    const char* occlusion = o ? "OCCLUSION" : nullptr;
    particlePS[o] = RequestShader(*gfx, SHADER_PIXEL, "ParticlePS", {occlusion});
    // The plain variant requests no soft, bloom or refraction pixel shaders.
    if (!soft) continue;
    softPS[o] = RequestShader(*gfx, SHADER_PIXEL, "ParticlePS", {occlusion, "SOFTPARTICLES"});
    bloomPS[o] = RequestShader(*gfx, SHADER_PIXEL, "ParticlePS", {occlusion, "BLOOM"});
  }
  if (soft) refractionPS = RequestShader(*gfx, SHADER_PIXEL, "ParticleRefractionPS", {});
}

RenderEffect* REParticles::CreateSoft() { return new (std::nothrow) REParticles(true); }

RenderEffect* REParticles::CreatePlain() { return new (std::nothrow) REParticles(false); }

void REParticles::ResetCounters() { counters = Counters(); }

// Keeps the pointer without owning it. It is read when model particles are drawn, so the light
// must outlive those calls.
void REParticles::SetDirectionalLight(Entity* light, int) { directionalLight = light; }

// The pass is stored even without a device, because RenderParticles filters by it. A Begin that
// opens the wet-surface state must be matched by End.
void REParticles::Begin(int newPass) {
  pass = newPass;
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.SetAlphaTestEnable(true);
  state.SetAlphaFunc(kCompareGreaterEqual);
  state.SetAlphaBlendEnable(true);
  gfx->BeginWetSurfaces();
  // Clears the vertex constant in which a refraction billboard puts the vertical field of view, so
  // a value from an earlier pass does not carry over.
  SetVector(17, 0.0f, 0.0f, 0.0f, 0.0f, false);
}

void REParticles::End() {
  if (Gfx* gfx = Gfx::GetInstance()) gfx->EndWetSurfaces();
}

// Instances that are null or have no draw settings are skipped, and without a type source nothing
// is drawn.
void REParticles::RenderParticles(RenderInstance* const* first, RenderInstance* const* last) {
  ParticleTypeSource* source = GetParticleTypeSource();
  if (!source) return;
  for (RenderInstance* const* it = first; it != last; ++it) {
    ParticleRI* instance = static_cast<ParticleRI*>(*it);
    ParticleDrawSettings type;
    if (!instance || !source->GetDrawSettings(*instance, &type)) continue;
    // Both sides must agree: refraction particles draw only in pass 20, and pass 20 draws nothing
    // else from this list.
    if ((type.renderStyle == kStyleRefraction) == (pass == kRefractionPass)) RenderParticle(instance, type);
  }
}

// This form applies no pass filter, so the caller decides whether the instance belongs in the
// current pass.
void REParticles::RenderParticle(ParticleRI* instance) {
  ParticleTypeSource* source = GetParticleTypeSource();
  ParticleDrawSettings type;
  if (instance && source && source->GetDrawSettings(*instance, &type)) RenderParticle(instance, type);
}

void REParticles::RenderParticle(ParticleRI* instance, const ParticleDrawSettings& type) {
  if (type.renderStyle == kStyleModel)
    RenderModelParticles(instance, type);
  else
    DrawBillboards(instance, type, 0);
}

// Repeats the alpha state of Begin because the restore discards whatever was pending. Mesh
// particles are left out here, and refraction ones are turned away later by
// SetBillboardPixelStage.
void REParticles::RenderBloomParticles(RenderInstance* const* first, RenderInstance* const* last) {
  Gfx* gfx = Gfx::GetInstance();
  ParticleTypeSource* source = GetParticleTypeSource();
  if (!gfx || !source) return;
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.SetAlphaTestEnable(true);
  state.SetAlphaFunc(kCompareGreaterEqual);
  state.SetAlphaBlendEnable(true);
  for (RenderInstance* const* it = first; it != last; ++it) {
    ParticleRI* instance = static_cast<ParticleRI*>(*it);
    ParticleDrawSettings type;
    if (!instance || !source->GetDrawSettings(*instance, &type)) continue;
    if (type.renderStyle != kStyleModel) DrawBillboards(instance, type, 1);
  }
}

// The first occluder maps onto the cube from -1 to 1; returns the
// occlusion variant.
int REParticles::SetOcclusion(const ParticleRI& instance, const ParticleDrawSettings& type) {
  // Only the first occluder counts; further ones have no effect.
  if (instance.occluders.Count() == 0) return 0;
  Entity* first = instance.occluders[0];
  const ParticleOcclusionBox* box = nullptr;
  // Matches by address against the registered boxes, so the entity itself is not read before it is
  // known to be a box. An occluder that is not in the list selects the variant without occlusion.
  for (ParticleOcclusionBox* registered : GetParticleOcclusionBoxes())
    if (registered == first) box = registered;
  if (!box) return 0;
  Gfx* gfx = Gfx::GetInstance();
  Matrix44 scale;
  // A box 4 wide gets a scale of 2 / 4 = 0.5, so a point 2 units from its centre along that axis
  // lands on 1. The inverse comes first in the product because the scale applies in the box's own
  // space. The box's sizes must not be zero.
  scale.MakeScale(2.0f / box->GetWidth(), 2.0f / box->GetHeight(), 2.0f / box->GetDepth());
  gfx->SetVertexShaderMatrix(21, box->GetWorldMatrix().GetOrthonormalInverse() * scale);
  const float lo = type.occlusionAttenuationLow, hi = type.occlusionAttenuationHigh;
  // Packs the range as a scale and an offset: low 0.2 and high 0.6 give 2.5 and -0.5, which take
  // 0.2 to 0 and 0.6 to 1. An empty or reversed range falls back to scale 1 and offset 0, which
  // avoids dividing by zero.
  if (hi - lo > 0.0f)
    SetVector(8, 1.0f / (hi - lo), -lo / (hi - lo), 0.0f, 0.0f, true);
  else
    SetVector(8, 1.0f, 0.0f, 0.0f, 0.0f, true);
  return 1;
}

// Returns false when nothing should be drawn, which happens only for refraction particles in the
// bloom list. For billboards bloom takes precedence over soft, and soft over plain. The count goes
// to the statistics alone.
bool REParticles::SetBillboardPixelStage(const ParticleDrawSettings& type, int o, int bloom, int count) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  GfxRenderState& state = gfx->GetPendingState();
  const Camera* camera = ViewCamera();
  Vector4 texel;
  if (type.renderStyle == kStyleRefraction) {
    if (bloom) return false;
    state.SetPixelShader(refractionPS);
    // Refraction reads the scene from a copy bound as a texture, so blending is switched off
    // below.
    state.samplers[13].texture = master ? master->GetTarget(kSceneCopyTarget).texture : nullptr;
    state.samplers[13].state &= ~kWrapUV;
    gfx->SetScreenTexelConstant(&texel, 0);
    SetVector(1, type.uScale, type.vScale, 0.0f, 0.0f, true);
    SetVector(17, camera ? camera->GetFOVVertical() : 0.0f, 0.0f, 0.0f, 0.0f, false);
    state.SetAlphaBlendEnable(false);
    counters.refractionCount += static_cast<uint32_t>(count);
    return true;
  }
  // Other styles keep the pixel shader and blend state already pending.
  if (type.renderStyle != kStyleBillboard) return true;
  if (bloom) {
    state.SetPixelShader(bloomPS[o]);
    SetVector(20, type.bloomFactor, type.bloomFactor, type.bloomFactor, type.bloomFactor, false);
    TextureBuffer* glow = type.texture ? type.texture->GetBuffer(MAPKIND_GLOW, 0) : nullptr;
    // Without a glow map the black texture stands in, so the sampler does not keep the map of the
    // particle drawn before.
    state.samplers[2].texture = glow ? glow : gfx->GetBlackTexture();
    counters.bloomCount[o] += static_cast<uint32_t>(count);
  } else if (soft && type.particleDepth > 0.0f) {
    // The depth test in the condition also guards the division below: a particle depth of 4 gives
    // 0.25, and a depth of zero takes the plain shader instead.
    state.SetPixelShader(softPS[o]);
    gfx->SetScreenTexelConstant(&texel, 0);
    SetVector(1, 1.0f / type.particleDepth, master ? master->GetView().nearClip : 0.0f, 0.0f, 0.0f, true);
    state.samplers[13].texture = master ? master->GetTarget(kDepthInfoTarget).texture : nullptr;
    state.samplers[13].state &= ~kFilterBits;
    counters.softCount[o] += static_cast<uint32_t>(count);
  } else {
    state.SetPixelShader(particlePS[o]);
    counters.plainCount[o] += static_cast<uint32_t>(count);
  }
  // Needed because a refraction draw leaves blending off in the same pending state.
  state.SetAlphaBlendEnable(true);
  ApplyParticleBlend(state, type);
  return true;
}

// Alignments 2, 3 and 4 start at slots 4, 8 and 12, and all others use the block at 0. Alignment 3
// with occlusion and no bloom gives 8 + 2 = 10.
void REParticles::SetBillboardVertexStage(const ParticleDrawSettings& type, int o, int bloom) {
  Gfx* gfx = Gfx::GetInstance();
  GfxRenderState& state = gfx->GetPendingState();
  const Camera* camera = ViewCamera();
  const int i = 2 * o + bloom;
  const Vector eye = camera ? camera->GetWorldMatrix().GetTranslation() : Vector(0.0f, 0.0f, 0.0f);
  switch (type.alignment) {
    // Shares its shaders with the default case; only the matrix differs, the camera's rotation
    // here and the identity there.
    case 1:
      state.SetVertexShader(particleVS[i]);
      gfx->SetVertexShaderMatrix(11, CameraRotation(camera));
      break;
    case 2: state.SetVertexShader(particleVS[4 + i]); break;
    case 3:
    case 4:
      state.SetVertexShader(particleVS[(type.alignment == 3 ? 8 : 12) + i]);
      SetVector(15, eye.x, eye.y, eye.z, 0.0f, false);
      // Alignment 3 takes the stretch factor as a percentage, so 50 becomes 0.5, while alignment 4
      // passes it on unscaled.
      SetVector(16, type.alignment == 3 ? type.stretchFactor * 0.01f : type.stretchFactor, 0.0f, 0.0f, 0.0f, false);
      break;
    default:
      state.SetVertexShader(particleVS[i]);
      gfx->SetVertexShaderMatrix(11, Matrix44::Identity());
      break;
  }
}

// Device, master and a positive instance count are tested here once, and the stage routines rely
// on that. All state must be pending before the draw at the end.
void REParticles::DrawBillboards(ParticleRI* instance, const ParticleDrawSettings& type, int bloom) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  const int n = instance->instanceCount;
  if (!gfx || !master || n <= 0) return;
  // Counted before the pixel stage can refuse, so refused refraction particles in the bloom list
  // are included.
  counters.drawCount += 1;
  const int o = SetOcclusion(*instance, type);
  if (!SetBillboardPixelStage(type, o, bloom, n)) return;
  GfxRenderState& state = gfx->GetPendingState();
  // Billboards are drawn from both sides, and they test depth without writing it so that they do
  // not hide one another.
  state.SetCullMode(kCullNone);
  state.SetDepthMode(kDepthTestOnly);
  state.samplers[0].texture = ColourTextureOf(type.texture, *gfx);
  gfx->SetVertexShaderMatrix(25, type.hasLocalFrame ? type.localFrame : Matrix44::Identity());
  const RenderView& view = master->GetView();
  gfx->SetVertexShaderMatrix(0, view.viewProjection);
  gfx->SetVertexShaderMatrix(4, view.viewMatrix);
  SetVector(10, 1.0f, 1.0f, 1.0f, 1.0f, false);
  // Passes the end and the signed span from end to start: start 10 and end 50 give 50 and -40.
  // Zeros replace the previous particle's values when the falloff is off.
  if (type.alphaFalloffEnabled)
    SetVector(19, type.alphaFalloffEnd, type.alphaFalloffStart - type.alphaFalloffEnd, 0.0f, 0.0f, false);
  else
    SetVector(19, 0.0f, 0.0f, 0.0f, 0.0f, false);
  SetBillboardVertexStage(type, o, bloom);
  gfx->MarkDirty();
  gfx->DrawInstanced(instance->instanceBuffer, instance->quadBuffer, instance->quadIndices, n,
                     ParticleRI::kVertexFormat);
}

// Walks the particle ring itself, unlike the billboards, which draw from a prepared instance
// buffer. Each live slot costs a full constant update and a mesh draw.
void REParticles::RenderModelParticles(ParticleRI* instance, const ParticleDrawSettings& type) {
  Gfx* gfx = Gfx::GetInstance();
  ParticleTypeSource* source = GetParticleTypeSource();
  JobParticleInstance* ring = source ? source->GetParticleRing(*instance) : nullptr;
  Texture* texture = type.modelTexture;
  MeshBuffer* mesh = type.modelMesh;
  // A model without a mesh texture has no sheet to light its particles by.
  if (!gfx || !ring || !mainPSHelper || !texture || !mesh) return;
  // Goes back to the base state, so the culling, depth and blend settings of billboards drawn
  // earlier do not apply to the meshes.
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.SetAlphaBlendEnable(true);
  state.samplers[0].texture = ColourTextureOf(texture, *gfx);
  state.SetVertexShader(mainVS);
  // Billboard draws write pixel constants directly, so values the helper set earlier may no longer
  // be on the device.
  mainPSHelper->MarkAllDirty();
  Book* book = texture->GetBook();
  mainPSHelper->SetSheet(book && book->GetSheetCount() > 0 ? CastToTextureSheet(book->GetSheet(0)) : nullptr);
  mainPSHelper->SetDistance(1.0f);
  // The cast yields null when no light was set or the node is not a light.
  mainPSHelper->SetLight(dynamic_cast<Light*>(directionalLight));
  mainPSHelper->SetPositionalLightsOn(false);
  mainPSHelper->SetShaderLevel(0, 1);
  gfx->SetPixelShaderConstant(0, gfx->GetAmbientColour());
  const int32_t start = ring->GetFirstIndex(), end = ring->GetEndIndex(), capacity = ring->GetCapacity();
  source->ResetBounds(*instance);
  // Splits the ring into at most two runs. With capacity 100, start 90 and end 10 give slots 90 to
  // 99 and then 0 to 9; start 5 and end 20 give 5 to 19 and an empty second run. Equal indices
  // mean an empty ring.
  const int32_t ranges[2][2] = {{start, start <= end ? end : capacity}, {0, start <= end ? 0 : end}};
  const ParticleJobRecord* particles = ring->GetParticles();
  const uint8_t* alive = ring->GetAliveFlags();
  int32_t drawn = 0;
  for (const auto& range : ranges)
    for (int32_t slot = range[0] < 0 ? 0 : range[0]; slot < range[1] && slot < capacity; ++slot) {
      // Slots between start and end can hold particles that have already died.
      if (!alive[slot]) continue;
      const ParticleJobRecord& p = particles[slot];
      modelWorld.MakeRotationEuler(Vector(p.rotation[0], p.rotation[1], p.rotation[2]));
      modelWorld.SetTranslation(Vector(p.position[0], p.position[1], p.position[2]));
      mainPSHelper->SetOpacity(p.alpha * p.alphaScale, true);
      // The helper gets the same address for every particle, so the new contents have to be
      // announced with MarkWorldDirty before Apply.
      mainPSHelper->SetWorld(&modelWorld);
      mainPSHelper->MarkWorldDirty();
      mainPSHelper->Apply();
      gfx->DrawMesh(mesh);
      counters.modelCount += 1;
      ++drawn;
    }
  // Stores the number of meshes drawn, not the length of the slot range, so dead slots are not
  // counted.
  ring->SetRenderCount(drawn);
}
