/*
 * Renders deferred materials record by record, picking one vertex and one pixel shader from a
 * table filled in the constructor. Setup resets the device state and writes constants that do not
 * depend on the pass; Begin must follow it, because the reset would undo Begin's settings.
 * RenderRecord then applies transform, distance, material, vertex shader and opacity in that order
 * and draws. The current sheet, world matrix and distance are shared state that the setters read
 * from each other. Small caches avoid repeated constant writes, and Begin resets them.
 */
#include "kernel/rendering/rendereffect/redeferredmain2.h"

#include <initializer_list>
#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/cubemapsource.h"
#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "kernel/rendering/rendereffect/deferredmainhelper.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/pivotnode.h"
#include "libs/adapter/rendering/meshbuffer.h"

namespace {

struct Main2SlotRequest {
  int kind;
  std::initializer_list<const char*> defines;
};

// The order has to match the slot enumeration, as the constructor copies entry by entry. Each
// vertex shader with vertex colours must directly follow its plain version, because
// SelectVertexShader reaches it by adding one.
const Main2SlotRequest kMain2Slots[REDeferredMain2::SLOT_COUNT] = {
    {SHADER_VERTEX, {}},
    {SHADER_VERTEX, {"VERTEX_COLORS"}},
    {SHADER_VERTEX, {"SKIN"}},
    {SHADER_VERTEX, {"SKIN", "VERTEX_COLORS"}},
    {SHADER_VERTEX, {"TERRAIN"}},
    {SHADER_VERTEX, {"TERRAIN", "VERTEX_COLORS"}},
    {SHADER_PIXEL, {}},
    {SHADER_PIXEL, {"TWO_SIDED", "ALL_ADDITIONAL_FEATURES"}},
    {SHADER_VERTEX, {"TANGENTSPACE"}},
    {SHADER_VERTEX, {"TANGENTSPACE", "VERTEX_COLORS"}},
    {SHADER_VERTEX, {"TANGENTSPACE", "SKIN"}},
    {SHADER_VERTEX, {"TANGENTSPACE", "SKIN", "VERTEX_COLORS"}},
    {SHADER_VERTEX, {"TANGENTSPACE", "TERRAIN"}},
    {SHADER_VERTEX, {"TANGENTSPACE", "TERRAIN", "VERTEX_COLORS"}},
    {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR"}},
    {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "TWO_SIDED", "ALL_ADDITIONAL_FEATURES"}},
    {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "CUBEMAP_REFLECTION"}},
    {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "CUBEMAP_REFLECTION", "TWO_SIDED", "ALL_ADDITIONAL_FEATURES"}},
    {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "WET_SURFACE"}},
    {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "WET_SURFACE_LOD"}},
    {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "WET_SURFACE", "PLANAR_REFLECTION"}},
    {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "WET_SURFACE_LOD", "PLANAR_REFLECTION"}},
    {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "WET_SURFACE", "CUBEMAP_REFLECTION"}},
    {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "WET_SURFACE_LOD", "CUBEMAP_REFLECTION"}},
    {SHADER_PIXEL, {"TANGENTSPACE", "SPECULAR", "FALLOFF"}},
    {SHADER_PIXEL,
     {"TANGENTSPACE", "SPECULAR", "FALLOFF", "CUBEMAP_REFLECTION", "TWO_SIDED", "ALL_ADDITIONAL_FEATURES"}}};

const int kMain2PlanarReflectionEntry = 9;
const int kMain2RainDropEntry = 18;
const uint32_t kMain2FilterAnisotropic = 2;
const int kMain2CullNone = 1;
const int kMain2DepthTestOnly = 2;
const int kMain2CompareLessEqual = 4;
const int kMain2CompareGreaterEqual = 7;
const int kMain2RenderTypeFalloff = 10;
const int kMain2RenderTypeWet = 11;
const uint32_t kMain2WrapBits = 7u << 8;
const uint32_t kMain2MipBit = 1u << 11;

void Main2Clamp(GfxSamplerState& sampler) { sampler.state &= ~kMain2WrapBits; }

// Swaps the five compare bits, 19 to 23, and leaves the other bits of the word alone.
void Main2SetDepthCompare(GfxRenderState& state, int function) {
  state.wordA = (state.wordA & ~(0x1Fu << 19)) | (static_cast<uint32_t>(function) << 19);
}

bool Main2PassIs(int pass, std::initializer_list<int> passes) {
  for (int p : passes)
    if (p == pass) return true;
  return false;
}

}  // namespace

REDeferredMain2::REDeferredMain2() {
  Gfx* gfx = Gfx::GetInstance();
  for (int s = 0; s < SLOT_COUNT; ++s) {
    const Main2SlotRequest& request = kMain2Slots[s];
    // Without a device the slots become null instead of staying uninitialised.
    slots[s] = gfx ? gfx->GetShader(request.kind, request.kind == SHADER_VERTEX ? "DeferredMain2VS" : "DeferredMain2PS",
                                    request.defines, request.kind == SHADER_VERTEX ? "vs_3_0" : "ps_3_0")
                   : nullptr;
  }
}

RenderEffect* REDeferredMain2::Create() { return new (std::nothrow) REDeferredMain2(); }

// Both the vertex and the pixel shader choice ask this, so simple vertex shaders are paired with
// simple pixel shaders and tangent-space ones with each other.
bool REDeferredMain2::IsSimpleMode() const {
  return GetRenderOptionWord("renderOptions_shaderQuality", 2) == 0 ||
         Main2PassIs(pass, {RENDERPASS_REFLECTION_OPAQUE, RENDERPASS_REFLECTION_BLENDED, RENDERPASS_REFRACTION_OPAQUE});
}

void REDeferredMain2::Setup() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->RestoreRenderStates();
  gfx->GetPendingState().SetDepthMode(kMain2DepthTestOnly);
  gfx->SetPixelShaderConstant(0, gfx->GetAmbientColour());
  SetFogConstants(36, 1);
  // End and inverse length of the wet fade. With start 10 and end 30 this is 30 and 0.05, so a
  // distance of 20 gives (30 - 20) * 0.05 = 0.5. The two limits have to differ.
  const float wet[4] = {wetLodEnd, 1.0f / (wetLodEnd - wetLodStart), 0.0f, 0.0f};
  gfx->SetVertexShaderConstant(35, wet);
}

void REDeferredMain2::Begin(int newPass) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  // Stored first, because the shader selection further down depends on the pass.
  pass = newPass;
  if (!gfx || !master) return;
  GfxRenderState& state = gfx->GetPendingState();
  // The first group draws without blending, the second blends and tests for less or equal. A pass
  // in neither group keeps the state it finds.
  if (Main2PassIs(pass, {2, 5, 10, 24, 26})) {
    state.SetAlphaBlendEnable(false);
    state.SetAlphaFunc(kMain2CompareGreaterEqual);
  } else if (Main2PassIs(pass, {3, 4, 7, 25})) {
    state.SetAlphaBlendEnable(true);
    Main2SetDepthCompare(state, kMain2CompareLessEqual);
  }
  BindLightBuffersAndSideTables();
  Vector4 texel;
  gfx->SetViewScreenConstant(&texel, 30, gfx->GetPendingState().viewport);
  gfx->SetRectTexelConstant(&texel, 29, state.viewport);
  const Vector4& eye = master->GetView().eye;
  const bool mirrored = pass == RENDERPASS_REFLECTION_OPAQUE || pass == RENDERPASS_REFLECTION_BLENDED;
  // The fourth component tells the shader whether the view is mirrored: -1 in the two reflection
  // passes, 1 elsewhere.
  const float eyeConstant[4] = {eye.x, eye.y, eye.z, mirrored ? -1.0f : 1.0f};
  gfx->SetPixelShaderConstant(7, eyeConstant);
  // A pass starts without a material: the last pass's sheet may have gone
  // with its node since.
  sheet = nullptr;
  // Has to come after the sheet is cleared, since SetOpacity reads the sheet's alpha threshold.
  SetOpacity(1.0f);
  SelectVertexShader(false, false);
  // Stands for nothing written yet, so the first factor of the pass is uploaded even when it is 0.
  lastReflectionLight = -1.0f;
  // Treats the scroll register as in use, so the first sheet without scrolling writes zeros over
  // whatever it holds.
  uvConstantSet = 1;
}

// The range is half open, so equal pointers draw nothing. The leading colons name the record type,
// which the method of the same name hides inside the class.
void REDeferredMain2::RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) {
  for (const ::RenderRecord* record = first; record != last; ++record) RenderRecord(*record);
}

void REDeferredMain2::RenderRecord(const ::RenderRecord& record) {
  Gfx* gfx = Gfx::GetInstance();
  RenderInstance* instance = record.instance;
  TextureSheet* material = instance ? CastToTextureSheet(instance->sheet) : nullptr;
  // Nothing to shade with: the record is not drawn.
  if (!gfx || !material || !instance->mesh) return;
  // Transform and distance come before the material: the cube map is searched around the world
  // position, and the wet shader is chosen by distance.
  SetTransform(instance->transform ? instance->transform->world : Matrix44::Identity());
  SetDistance(record.distance);
  // Consecutive records with the same sheet skip the material setup. Sheets of reflection type 2
  // are the exception, since their nearest cube map can change with each record's position.
  if (material != sheet || material->Values().reflectionType == 2) SetMaterial(material);
  const bool skinned = instance->kind == RENDERINSTANCE_SKINNED_HW;
  SelectVertexShader(skinned, instance->mesh->HasColour());
  if (skinned) {
    const vec<Matrix44>* palette = static_cast<SkinnedRIHW*>(instance)->bonePalette;
    if (palette && palette->Count() > 0) gfx->SetSkinningMatrices(palette->begin(), palette->Count());
  }
  // Follows the material because the alpha reference is computed from the current sheet's
  // threshold.
  SetOpacity(record.opacity);
  gfx->MarkDirty();
  gfx->DrawMesh(instance->mesh);
}

void REDeferredMain2::End() {
  // Drops the override, so the next pass searches for the nearest cube map again unless it is
  // given one.
  SetCubeMap(nullptr);
  distance = 0.0f;
}

void REDeferredMain2::SetTransform(const Matrix44& matrix) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  world = matrix;
  if (!gfx || !master) return;
  const RenderView& view = master->GetView();
  gfx->SetVertexShaderMatrix(0, world * view.viewProjection);
  gfx->SetVertexShaderMatrix(4, world);
  // Node transforms are affine: the cheap inverse serves them.
  const Matrix44 inverse = world.IsAffine() ? world.GetAffineInverse() : world.GetInverse();
  Matrix44 inverseT;
  // The transposed inverse keeps normals perpendicular to their surface when the world matrix
  // scales unevenly.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) inverseT.At(r, c) = inverse.At(c, r);
  gfx->SetPixelShaderMatrix(3, inverseT);
  // Moves the eye into object space, where it can be combined with untransformed vertices.
  const Vector e = inverse.TransformPoint(view.eye.GetVector());
  const float eye[4] = {e.x, e.y, e.z, 0.0f};
  gfx->SetVertexShaderConstant(8, eye);
}

void REDeferredMain2::SetDirectionalLight(Entity* entity, int) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  const Light* light = static_cast<const Light*>(entity);
  if (!light) {
    // Without a light the colour is black, and the direction is still a unit vector so that the
    // shader gets valid input.
    const float direction[4] = {1.0f, 0.0f, 0.0f, 0.0f}, colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    gfx->SetPixelShaderConstant(8, direction);
    gfx->SetPixelShaderConstant(9, colour);
    return;
  }
  const Matrix44& w = light->GetWorldMatrix();
  // The light's z axis with its sign reversed.
  const float direction[4] = {-w.At(2, 0), -w.At(2, 1), -w.At(2, 2), 0.0f};
  gfx->SetPixelShaderConstant(8, direction);
  const Vector4 c = light->GetColor() * light->m_brightness;
  gfx->SetPixelShaderConstant(9, &c.x);
}

void REDeferredMain2::SetOpacity(float opacity) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  const float value[4] = {opacity, 0.0f, 0.0f, 0.0f};
  gfx->SetVertexShaderConstant(11, value);
  // The alpha reference shrinks with the opacity: threshold 128 at opacity 0.5 gives 64. With a
  // fixed reference, a fading object would drop below it and vanish early. The product is
  // truncated to a whole number.
  if (sheet) gfx->GetPendingState().SetAlphaRef(static_cast<int>(sheet->Values().alphaThreshold * opacity));
}

void REDeferredMain2::SetMaterial(TextureSheet* material) {
  Gfx* gfx = Gfx::GetInstance();
  // Assigned before the check, so a null material also clears the current sheet.
  sheet = material;
  if (!gfx || !material) return;
  const TextureSheetValues& v = material->Values();
  // Collects the features that need the larger pixel shader: map 5 or 8, self-illumination or
  // two-sided faces.
  bool extra = material->HasMap(5) || v.selfIlluminance != 0.0f || material->HasMap(8) || v.twoSided;
  GfxRenderState& state = gfx->GetPendingState();
  TextureBuffer* colour = material->GetTextureBuffer(MAPSLOT_DIFFUSE);
  state.samplers[0].texture = colour;
  // Replaces the low eight bits with the anisotropic filter and keeps the wrap and mip bits.
  state.samplers[0].state = (state.samplers[0].state & ~0xFFu) | kMain2FilterAnisotropic;
  state.samplers[1].texture = material->GetTextureBuffer(2);
  state.samplers[2].texture = material->GetTextureBuffer(4);
  const float specular[4] = {v.specularSize, v.specularPower, 250.0f, 2.0f};
  gfx->SetPixelShaderConstant(2, specular);
  // The flag records that the register may hold an offset. A run of sheets without scrolling
  // therefore writes the zeros only once.
  if (v.uvAdvanced) {
    gfx->SetVertexShaderConstant(9, v.uvOffset);
    uvConstantSet = 1;
  } else if (uvConstantSet) {
    const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    gfx->SetVertexShaderConstant(9, none);
    uvConstantSet = 0;
  }
  const float illumination[4] = {v.enableNormalMapping ? v.normalMapPower : 0.0f,
                                 v.selfIlluminance * v.selfIlluminanceColor[0],
                                 v.selfIlluminance * v.selfIlluminanceColor[1],
                                 v.selfIlluminance * v.selfIlluminanceColor[2]};
  gfx->SetPixelShaderConstant(11, illumination);
  state.SetCullMode(v.twoSided ? kMain2CullNone : BaseCullModeOf(*gfx));
  // The test is enabled only for a diffuse texture that has an alpha channel.
  state.SetAlphaTestEnable(colour && colour->HasAlpha());
  gfx->MarkDirty();
  ApplySheetBlend(SheetBlendOf(*material));
  const int reflection = material->GetEffectiveReflectionType();
  // A sheet without reflection passes 0, which clears the factor left by the sheet before it.
  WriteReflectionLight(reflection != 0 ? BindReflection(*material) : 0.0f);
  // Wet and fall-off sheets both use sampler 4, so just one of the two sets of inputs is bound.
  if (v.renderType == kMain2RenderTypeWet || v.renderType == kMain2RenderTypeFalloff) {
    if (v.renderType == kMain2RenderTypeWet) BindWetInputs(*material);
    else BindFalloff(*material);
    // Among the fall-off shaders only the larger one contains the cube map reflection. It also
    // contains the additional features, so their maps are bound below as well.
    if (reflection == 2) extra = true;
  }
  if (extra) BindAdditionalMaps(*material);
  SelectPixelShader(extra);
}

void REDeferredMain2::WriteReflectionLight(float factor) {
  // Compares with the last uploaded value to skip repeated writes, so no other code should write
  // register 12 during a pass.
  if (factor == lastReflectionLight) return;
  const float value[4] = {factor, factor, factor, factor};
  Gfx::GetInstance()->SetPixelShaderConstant(12, value);
  lastReflectionLight = factor;
}

// Binds the reflection texture to sampler 3 and returns the light factor, leaving the upload to
// the caller. Only type 2 takes a factor from the sheet; planar reflection returns 0.
float REDeferredMain2::BindReflection(TextureSheet& material) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  const int reflection = material.GetEffectiveReflectionType();
  float factor = 0.0f;
  TextureBuffer* texture = nullptr;
  if (reflection == 2) {
    factor = material.Values().reflectionLightFactor;
    // An override set through SetCubeMap wins over the search around the object's position.
    texture = cubeOverride ? cubeOverride : FindNearestCubeMap(world.GetTranslation());
    cubeDirty = 0;
  } else if (reflection == 1) {
    texture = master ? master->GetTarget(kMain2PlanarReflectionEntry).texture : nullptr;
  }
  // With no texture found, the sampler keeps its earlier binding and the factor is still returned.
  if (!texture || !gfx) return factor;
  GfxSamplerState& sampler = gfx->GetPendingState().samplers[3];
  sampler.texture = texture;
  Main2Clamp(sampler);
  gfx->MarkDirty();
  return factor;
}

void REDeferredMain2::BindWetInputs(TextureSheet& material) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master) return;
  GfxRenderState& state = gfx->GetPendingState();
  state.samplers[4].texture = material.GetTextureBuffer(3);
  // Wrapping and the mip filter are set explicitly, because a fall-off sheet drawn earlier clears
  // those bits on this sampler.
  state.samplers[4].state = (state.samplers[4].state & ~0xFFu) | 1u | kMain2WrapBits | kMain2MipBit;
  state.samplers[5].texture = master->GetTarget(kMain2RainDropEntry).texture;
  gfx->MarkDirty();
  const GfxEffectValues* effect = master->GetGfxEffect();
  // The first two values are defaults for when no GFX effect is active. The last two come from the
  // sheet in either case.
  float water[4] = {1.0f, 25.0f, material.Values().fresnelPower, material.Values().maxReflection};
  if (effect) {
    // A tile scale of 0 would divide by zero: such water does not tile.
    water[0] = effect->waterTileScale != 0.0f ? 1.0f / effect->waterTileScale : 0.0f;
    water[1] = effect->waterMaxDisplacement;
  }
  gfx->SetPixelShaderConstant(13, water);
}

void REDeferredMain2::BindFalloff(TextureSheet& material) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  const TextureSheetValues& v = material.Values();
  const float falloff[4] = {v.fallOffColor[0], v.fallOffColor[1], v.fallOffColor[2], v.fallOffPower};
  gfx->SetPixelShaderConstant(14, falloff);
  GfxSamplerState& sampler = gfx->GetPendingState().samplers[4];
  sampler.texture = material.GetGradientTexture();
  // Undoes the wrap and mip bits that a wet sheet sets on this sampler, so either kind can follow
  // the other within a pass.
  sampler.state &= ~(kMain2WrapBits | kMain2MipBit);
  gfx->MarkDirty();
}

void REDeferredMain2::BindAdditionalMaps(TextureSheet& material) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  GfxRenderState& state = gfx->GetPendingState();
  state.samplers[6].texture = material.GetTextureBuffer(5);
  state.samplers[7].texture = material.GetTextureBuffer(8);
  gfx->MarkDirty();
  const float* uv = material.Values().uvOffset;
  // Map 5 scrolls with the second offset pair only when it uses texture channel 1 or above;
  // otherwise its offset is 0.
  const bool second = material.GetMapChannel(5) >= 1;
  const float offsets[4] = {second ? uv[2] : 0.0f, second ? uv[3] : 0.0f, 0.0f, 0.0f};
  gfx->SetPixelShaderConstant(15, offsets);
}

void REDeferredMain2::SetLayer(int layer) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  // Scales the layer number by 1/255, so layer 51 is passed as 0.2.
  const float value[4] = {static_cast<float>(layer) / 255.0f, 0.0f, 0.0f, 0.0f};
  gfx->SetVertexShaderConstant(10, value);
}

void REDeferredMain2::SetCubeMap(TextureBuffer* cubeMap) {
  cubeOverride = cubeMap;
  // Only marks the change. The texture is bound by the next BindReflection for a type 2 sheet,
  // from Commit or from SetMaterial.
  cubeDirty = 1;
}

void REDeferredMain2::Commit() {
  DisableAlphaTest();
  // The alpha test has been switched off by now in either case. The rebind is needed only when the
  // cube map changed after the current sheet was set and that sheet reflects a cube map.
  if (!cubeDirty || !sheet || sheet->GetEffectiveReflectionType() != 2) return;
  WriteReflectionLight(BindReflection(*sheet));
}

void REDeferredMain2::SetDistance(float d) {
  distance = d;
  // Records that share a wet sheet skip SetMaterial, so the switch between the near and far shader
  // has to happen here.
  if (sheet && sheet->Values().renderType == kMain2RenderTypeWet) SelectWetPixelShader();
}

void REDeferredMain2::SelectVertexShader(bool skinned, bool vertexColours) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  const bool simple = IsSimpleMode();
  int slot;
  // These passes take the terrain shaders before skinning is looked at, so the skinned flag has no
  // effect in them.
  if (Main2PassIs(pass, {2, 3, 4})) {
    slot = simple ? VS_TERRAIN : VS_TANGENT_TERRAIN;
  } else if (simple) {
    slot = skinned ? VS_SKIN : VS_PLAIN;
  } else {
    slot = skinned ? VS_TANGENT_SKIN : VS_TANGENT;
  }
  // Each colours variant follows its plain one.
  if (vertexColours) ++slot;
  gfx->GetPendingState().SetVertexShader(slots[slot]);
}

void REDeferredMain2::SelectPixelShader(bool extra) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !sheet) return;
  int slot;
  // Simple mode is tested first, so wet, fall-off and cube map sheets all fall back to the two
  // simple shaders.
  if (IsSimpleMode()) {
    slot = extra ? PS_SIMPLE_EXTRA : PS_SIMPLE;
  } else if (sheet->Values().renderType == kMain2RenderTypeWet) {
    // The wet shaders have no larger variant, so the extra flag plays no part in their choice.
    SelectWetPixelShader();
    return;
  } else if (sheet->Values().renderType == kMain2RenderTypeFalloff) {
    slot = extra ? PS_FALLOFF_EXTRA : PS_FALLOFF;
  } else if (sheet->GetEffectiveReflectionType() == 2) {
    slot = extra ? PS_CUBE_EXTRA : PS_CUBE;
  } else {
    slot = extra ? PS_STANDARD_EXTRA : PS_STANDARD;
  }
  gfx->GetPendingState().SetPixelShader(slots[slot]);
}

void REDeferredMain2::SelectWetPixelShader() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !sheet) return;
  // The comparison is strict: with an end of 30, distance 30 still gets the near shader and 31 the
  // far one.
  const bool far = wetLodEnd < distance;
  const int reflection = sheet->GetEffectiveReflectionType();
  int slot = far ? PS_WET_FAR : PS_WET;
  // Reflection types 2 and 1 replace the plain wet shader chosen above; other types keep it.
  if (reflection == 2) slot = far ? PS_WET_CUBE_FAR : PS_WET_CUBE;
  else if (reflection == 1) slot = far ? PS_WET_PLANAR_FAR : PS_WET_PLANAR;
  gfx->GetPendingState().SetPixelShader(slots[slot]);
}
