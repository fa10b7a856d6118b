/*
 * Draws mesh records with a material's diffuse picture under an ambient colour and at most one
 * directional light. SetDirectionalLight has to come before Begin, because Begin uploads the
 * light's colour; RenderRecord then adds the light's direction and the eye in the space of the
 * object being drawn. State is written to the pending state, and MarkDirty follows the changes
 * before the draw.
 */
#include "kernel/rendering/rendereffect/resimple.h"

#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/pivotnode.h"
#include "libs/adapter/rendering/meshbuffer.h"

namespace {

const int kSimpleCompareGreaterEqual = 7;
const int kSimpleCullNone = 1;
const float kSimpleZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace

// The shaders are fetched here and nowhere later, so an effect built before Gfx exists keeps null
// shaders.
RESimple::RESimple() : light(nullptr) {
  Gfx* gfx = Gfx::GetInstance();
  vertexShader = gfx ? gfx->GetShader(SHADER_VERTEX, "SimpleLightVS", nullptr, "") : nullptr;
  skinnedVertexShader = gfx ? gfx->GetShader(SHADER_VERTEX, "SimpleLightVS", {"SKIN"}, "") : nullptr;
  pixelShader = gfx ? gfx->GetShader(SHADER_PIXEL, "SimpleLightPS", nullptr, "") : nullptr;
}

// Gives null when memory runs out instead of throwing.
RenderEffect* RESimple::Create() { return new (std::nothrow) RESimple(); }

void RESimple::Setup() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.SetAlphaTestEnable(true);
  state.SetAlphaFunc(kSimpleCompareGreaterEqual);
  gfx->MarkDirty();
}

// A node that is not a light gives null, which means ambient light alone. The pointer is read
// again for the records, so the light has to outlive the draws.
void RESimple::SetDirectionalLight(Entity* node, int) { light = LightOf(node); }

void RESimple::Begin(int pass) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->GetPendingState().SetAlphaBlendEnable(pass == RENDERPASS_BLENDED || pass == RENDERPASS_BLENDED_2);
  gfx->MarkDirty();
  const float* ambient = gfx->GetAmbientColour();
  const float ambientValue[4] = {ambient[0], ambient[1], ambient[2], 1.0f};
  gfx->SetVertexShaderConstant(27, ambientValue);
  if (light) {
    const Vector4 colour = light->GetColor() * light->GetBrightness();
    gfx->SetVertexShaderConstant(29, &colour.x);
  } else {
    // RenderRecord writes register 28 only when there is a light, so without this the direction of
    // an earlier draw would remain.
    gfx->SetVertexShaderConstant(28, kSimpleZero);
    gfx->SetVertexShaderConstant(29, kSimpleZero);
  }
  SetFogConstants(36, 1);
}

void RESimple::RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) {
  for (const ::RenderRecord* record = first; record != last; ++record) RenderRecord(*record);
}

void RESimple::RenderRecord(const ::RenderRecord& record) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  RenderInstance* instance = record.instance;
  const TextureSheet* sheet = instance ? CastToTextureSheet(instance->sheet) : nullptr;
  // A sheet implies an instance, so instance->mesh needs no null check of its own.
  if (!gfx || !master || !sheet || !instance->mesh) return;
  const TextureSheetValues& v = sheet->Values();
  GfxRenderState& state = gfx->GetPendingState();
  state.samplers[0].texture = sheet->GetTextureBuffer(MAPSLOT_DIFFUSE);
  const Matrix44 world = instance->transform ? instance->transform->world : Matrix44::Identity();
  const Matrix44 inverse = world.GetInverse();
  const Vector eye = inverse.TransformPoint(master->GetView().eye.GetVector());
  const float eyeValue[4] = {eye.x, eye.y, eye.z, 0.0f};
  gfx->SetVertexShaderConstant(14, eyeValue);
  // The threshold shrinks with both opacities and the cast drops the fraction: 127 at instance
  // opacity 0.5 and sheet opacity 1 gives 63.
  state.SetAlphaRef(static_cast<int>(static_cast<float>(v.alphaThreshold) * (instance->opacity * v.opacity)));
  gfx->SetVertexShaderMatrix(0, world * master->GetView().viewProjection);
  gfx->SetVertexShaderMatrix(30, world);
  const float opacity[4] = {record.opacity, 0.0f, 0.0f, 0.0f};
  gfx->SetVertexShaderConstant(11, opacity);
  if (light) {
    // Row 2 of the light's matrix is its Z axis; the inverse world turns it into object space,
    // where the eye was also put.
    const Vector z = inverse.TransformDirection(light->GetWorldMatrix().GetRow(2));
    const float direction[4] = {z.x, z.y, z.z, 0.0f};
    gfx->SetVertexShaderConstant(28, direction);
  }
  gfx->SetVertexShaderConstant(12, v.uvOffset);
  state.SetCullMode(v.twoSided ? kSimpleCullNone : GetBaseCullMode());
  const bool skinned = instance->kind == RENDERINSTANCE_SKINNED_HW;
  state.SetVertexShader(skinned ? skinnedVertexShader : vertexShader);
  if (skinned) UploadBones(instance);
  state.SetPixelShader(pixelShader);
  gfx->MarkDirty();
  gfx->DrawMesh(instance->mesh);
}
