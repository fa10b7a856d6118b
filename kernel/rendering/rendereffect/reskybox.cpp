/*
 * Draws sky meshes unlit, with the picture and blending of their texture sheet. Begin sets what
 * the sky draws share: shaders, depth mode and the alpha compare. RenderPointer then sets what
 * varies with the sheet and draws at once, so it relies on Begin having run. RenderRecords passes
 * just the instance on, and the record's own opacity plays no part.
 */
#include "kernel/rendering/rendereffect/reskybox.h"

#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "kernel/scenegraph/pivotnode.h"
#include "libs/adapter/rendering/meshbuffer.h"

namespace {

const int kSkyCompareGreaterEqual = 7;
const int kSkyDepthTestOnly = 2;

// The sky's own blending: its additive and subtractive types take ONE for
// the source, unlike the material blend.
void SkyApplyBlend(GfxRenderState& state, const TextureSheetValues& v) {
  switch (v.blendType) {
    case 0: state.SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA), state.SetBlendOp(D3DBLENDOP_ADD); break;
    case 1: state.SetBlendFunc(D3DBLEND_ONE, D3DBLEND_ONE), state.SetBlendOp(D3DBLENDOP_ADD); break;
    case 2: state.SetBlendFunc(D3DBLEND_ONE, D3DBLEND_ONE), state.SetBlendOp(D3DBLENDOP_SUBTRACT); break;
    case 3: state.SetBlendFunc(v.srcBlend, v.dstBlend), state.SetBlendOp(v.blendOp); break;
    // An unknown type keeps the blend function of the draw before it, or the restored one if it
    // comes first.
    default: break;
  }
}

}  // namespace

RESkyBox::RESkyBox() {
  Gfx* gfx = Gfx::GetInstance();
  skyBoxVS = gfx ? gfx->GetShader(SHADER_VERTEX, "SkyBoxVS", nullptr, "") : nullptr;
  skyBoxPS = gfx ? gfx->GetShader(SHADER_PIXEL, "SkyBoxPS", nullptr, "") : nullptr;
}

RenderEffect* RESkyBox::Create() { return new (std::nothrow) RESkyBox(); }

// The pass number is ignored. The restore has to come first, since it would undo the settings
// below.
void RESkyBox::Begin(int) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.SetVertexShader(skyBoxVS);
  state.SetPixelShader(skyBoxPS);
  state.SetAlphaTestEnable(true);
  state.SetAlphaFunc(kSkyCompareGreaterEqual);
  state.SetDepthMode(kSkyDepthTestOnly);
  state.SetAlphaBlendEnable(true);
  gfx->MarkDirty();
}

void RESkyBox::RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) {
  for (const ::RenderRecord* record = first; record != last; ++record) RenderPointer(record->instance);
}

void RESkyBox::RenderPointer(RenderInstance* instance) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  const TextureSheet* sheet = instance ? CastToTextureSheet(instance->sheet) : nullptr;
  // Without a sheet there is nothing to show.
  if (!gfx || !master || !sheet || !instance->mesh) return;
  const TextureSheetValues& v = sheet->Values();
  GfxRenderState& state = gfx->GetPendingState();
  TextureBuffer* colour = sheet->GetTextureBuffer(MAPSLOT_DIFFUSE);
  state.samplers[0].texture = colour;
  gfx->SetVertexShaderConstant(5, v.uvOffset);
  // Shader registers hold floats, so the channel number is converted.
  const float channel[4] = {static_cast<float>(sheet->GetMapChannel(MAPSLOT_DIFFUSE)), 0.0f, 0.0f, 0.0f};
  gfx->SetVertexShaderConstant(4, channel);
  // The sheet's opacity travels in the fourth component, with the other three zero.
  const float opacity[4] = {0.0f, 0.0f, 0.0f, v.opacity};
  gfx->SetPixelShaderConstant(0, opacity);
  SkyApplyBlend(state, v);
  // The test is switched on or off for each instance because the previous one may have left it
  // either way. A missing picture counts as one without alpha. The threshold is used as it stands,
  // not scaled by opacity.
  if (colour && colour->HasAlpha()) {
    state.SetAlphaTestEnable(true);
    state.SetAlphaRef(v.alphaThreshold);
  } else {
    state.SetAlphaTestEnable(false);
  }
  // An instance without a transform is drawn as if its vertices were already in world space.
  const Matrix44 world = instance->transform ? instance->transform->world : Matrix44::Identity();
  gfx->SetVertexShaderMatrix(0, world * master->GetView().viewProjection);
  gfx->MarkDirty();
  gfx->DrawMesh(instance->mesh);
}
