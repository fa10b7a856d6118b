/*
 * Draws hair, skinned or not, with one of two shader pairs, depending on whether the instance has
 * positional lights. Setup forgets everything bound before, then SetDirectionalLight and Begin fix
 * the light and the pass, and RenderRecords walks the records. RenderPointer sends the sheet,
 * light set and world only when they differ from those of the previous record. The opaque pass
 * keeps the pixels of full alpha, and the other passes draw with the sheet's own threshold and one
 * side culled.
 */
#include "kernel/rendering/rendereffect/rehair.h"

#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/lighting/lightconfiguration.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/pivotnode.h"
#include "libs/adapter/rendering/meshbuffer.h"

namespace {

const int kHairOpaquePass = RENDERPASS_OPAQUE;
const int kHairBackToFrontPass = 8;
const int kHairCompareEqual = 3;
const int kHairCompareGreaterEqual = 7;
const int kHairCullNone = 1;
const int kHairCullClockwise = 2;
const int kHairCullCounterClockwise = 3;
const int kHairOpaqueAlpha = 255;
// One object with a fixed address, so that instances without a transform, drawn one after another,
// compare equal to lastWorld.
const Matrix44 kHairIdentity;

bool HairHasShadowMap(const Light& light) {
  MasterRA* master = MasterRA::GetInstance();
  return master && light.shadowMapIndex >= 0 && light.shadowMapIndex < master->GetShadowMapCount();
}

// A set that has a count but no first light is treated as unlit.
bool HairSetHoldsLights(const LightConfiguration* set) { return set && set->count > 0 && set->light0; }

}  // namespace

// The lit pair is built for two positional lights and is used for a set with one light as well.
// Without a device all four stay null.
REHair::REHair() {
  Gfx* gfx = Gfx::GetInstance();
  unlitVS = gfx ? gfx->GetShader(SHADER_VERTEX, "HairVS", {"SKIN"}, "vs_3_0") : nullptr;
  unlitPS = gfx ? gfx->GetShader(SHADER_PIXEL, "HairPS", {"SKIN"}, "ps_3_0") : nullptr;
  litVS = gfx ? gfx->GetShader(SHADER_VERTEX, "HairVS", {"SKIN", "NUM_POSITIONAL_LIGHTS 2"}, "vs_3_0") : nullptr;
  litPS = gfx ? gfx->GetShader(SHADER_PIXEL, "HairPS", {"SKIN", "NUM_POSITIONAL_LIGHTS 2"}, "ps_3_0") : nullptr;
}

RenderEffect* REHair::Create() { return new (std::nothrow) REHair(); }

void REHair::Setup() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->RestoreRenderStates();
  // Records are compared with these pointers, so clearing them makes the first record send its
  // sheet and world again.
  lastLightSet = nullptr;
  lastSheet = nullptr;
  lastWorld = nullptr;
  directionalLight = nullptr;
  shadersChosen = false;
  gfx->SetPixelShaderConstant(0, gfx->GetAmbientColour());
  SetFogConstants(4, 1);
}

// Belongs after Setup, which clears the light, and before the first record, since SetWorld brings
// the direction into object space only when the world changes.
void REHair::SetDirectionalLight(Entity* light, int) {
  directionalLight = static_cast<Light*>(light);
  SetDirectionalLightConstants(directionalLight);
}

void REHair::Begin(int value) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  pass = value;
  // Makes the next record choose its shaders again, even if its light set is the one used last.
  shadersChosen = false;
  GfxRenderState& state = gfx->GetPendingState();
  state.SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  state.SetBlendOp(D3DBLENDOP_ADD);
  state.SetAlphaBlendEnable(true);
  state.SetAlphaTestEnable(true);
  // Together with the reference of 255 set for each record, the equal test passes only fully
  // opaque pixels, and no face is culled.
  if (pass == kHairOpaquePass) {
    state.SetAlphaFunc(kHairCompareEqual);
    state.SetCullMode(kHairCullNone);
  } else {
    state.SetAlphaFunc(kHairCompareGreaterEqual);
    // The back-to-front pass culls the opposite winding to the remaining passes, so between them
    // both sides of the hair are drawn.
    state.SetCullMode(pass == kHairBackToFrontPass ? kHairCullCounterClockwise : kHairCullClockwise);
  }
  gfx->MarkDirty();
}

void REHair::RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) {
  if (pass == kHairBackToFrontPass) {
    // Steps back before reading, so last itself is never touched: records A, B, C are drawn as C,
    // B, A, and an empty range draws nothing.
    for (const ::RenderRecord* record = last; record != first;) RenderPointer((--record)->instance);
    return;
  }
  for (const ::RenderRecord* record = first; record != last; ++record) RenderPointer(record->instance);
}

void REHair::RenderPointer(RenderInstance* instance) {
  Gfx* gfx = Gfx::GetInstance();
  const TextureSheet* sheet = instance ? CastToTextureSheet(instance->sheet) : nullptr;
  // Hair without a sheet has nothing to shade with.
  if (!gfx || !MasterRA::GetInstance() || !sheet || !instance->mesh) return;
  if (sheet != lastSheet) SetSheet(*sheet, instance->opacity);
  GfxRenderState& state = gfx->GetPendingState();
  state.SetAlphaRef(pass == kHairOpaquePass ? kHairOpaqueAlpha : sheet->Values().alphaThreshold);
  const LightConfiguration* set = LightSetOf(instance);
  // The flag is needed for records without a light set: null equals the cleared lastLightSet, and
  // the pointer test alone would leave the shaders unchosen.
  const bool setChanged = set != lastLightSet || !shadersChosen;
  if (setChanged) SetLightSet(set);
  const Matrix44* world = instance->transform ? &instance->transform->world : &kHairIdentity;
  // Compared by address, not by content, so a matrix must keep its values while records that share
  // it are drawn.
  const bool worldChanged = world != lastWorld;
  if (worldChanged) {
    lastWorld = world;
    SetWorld(*world);
    // Needs the inverse world that SetWorld has just worked out.
    SetLightPositions(set, inverseWorld, lightBlock);
  }
  // These constants combine the light set with the world, so a change in either sends them again.
  if (setChanged || worldChanged) SetPixelShadowConstants(set, *world, lightBlock, ForwardLightBlock::kLights);
  const bool skinned = instance->kind == RENDERINSTANCE_SKINNED_HW;
  // Sent for unskinned instances too, or the setting of a skinned one drawn earlier would stay in
  // force.
  gfx->SetVertexShaderBoolConstant(kSkinningBool, skinned);
  if (skinned) UploadBones(*static_cast<const SkinnedRIHW*>(instance));
  gfx->MarkDirty();
  gfx->DrawMesh(instance->mesh);
}

void REHair::SetSheet(const TextureSheet& sheet, float instanceOpacity) {
  Gfx* gfx = Gfx::GetInstance();
  lastSheet = &sheet;
  const TextureSheetValues& v = sheet.Values();
  GfxRenderState& state = gfx->GetPendingState();
  state.samplers[0].texture = sheet.GetTextureBuffer(MAPSLOT_DIFFUSE);
  state.samplers[1].texture = sheet.GetTextureBuffer(2);
  state.samplers[2].texture = sheet.GetTextureBuffer(4);
  gfx->MarkDirty();
  // The opacities of instance and sheet multiply: 0.5 and 0.8 give 0.4.
  const float specular[4] = {v.specularSize, v.specularPower, instanceOpacity * v.opacity, 0.0f};
  gfx->SetPixelShaderConstant(12, specular);
  gfx->SetPixelShaderConstant(6, v.materialColor);
  const float highlight[4] = {v.secondaryHighlightShift, v.highlightBumpScale, 0.0f, 0.0f};
  gfx->SetPixelShaderConstant(7, highlight);
}

void REHair::SetLightSet(const LightConfiguration* set) {
  Gfx* gfx = Gfx::GetInstance();
  lastLightSet = set;
  shadersChosen = true;
  SetLightColours(set, lightBlock);
  // Without a light set the hair is lit by the directional light and the
  // ambient alone.
  const bool lit = HairSetHoldsLights(set);
  GfxRenderState& state = gfx->GetPendingState();
  state.SetPixelShader(lit ? litPS : unlitPS);
  state.SetVertexShader(lit ? litVS : unlitVS);
  gfx->MarkDirty();
}

void REHair::SetWorld(const Matrix44& world) {
  Gfx* gfx = Gfx::GetInstance();
  // Relies on RenderPointer having checked that a MasterRA exists.
  const RenderView& view = MasterRA::GetInstance()->GetView();
  gfx->SetVertexShaderMatrix(0, world * view.viewProjection);
  inverseWorld = world.GetOrthonormalInverse();
  const Vector e = inverseWorld.TransformPoint(view.eye.GetVector());
  const float eye[4] = {e.x, e.y, e.z, 0.0f};
  gfx->SetPixelShaderConstant(10, eye);
  gfx->SetVertexShaderConstant(5, eye);
  const Light* light = directionalLight;
  if (!light) return;
  // The light's third row is normalised, taken into object space and negated, so the shader gets
  // the direction opposite to that row.
  const Vector d = inverseWorld.TransformDirection(light->GetWorldMatrix().GetRow(2).GetNormalized());
  const float direction[4] = {-d.x, -d.y, -d.z, 0.0f};
  gfx->SetPixelShaderConstant(3, direction);
  if (HairHasShadowMap(*light)) {
    const Matrix44 shadow =
        world * light->shadowMatrix * MasterRA::GetInstance()->GetShadowMap(light->shadowMapIndex).texMatrix;
    gfx->SetVertexShaderMatrix(8, shadow);
  }
}
