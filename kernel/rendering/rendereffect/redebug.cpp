/*
 * Draws debug meshes with one vertex shader and a state chosen by pass. Begin stores the pass and
 * sets up shaders, colour, depth offset, blending and fill as that pass needs; RenderPointers then
 * draws a list one instance at a time and, in two of the passes, may draw it a second time filled.
 * It reads both the stored pass and the fill mode in the pending state, so Begin has to run before
 * it.
 */
#include "kernel/rendering/rendereffect/redebug.h"

#include <new>

#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "libs/adapter/rendering/meshbuffer.h"

namespace {

const int kDebugDepthOff = 1;
const int kDebugFillWireframe = 0;
const int kDebugFillSolid = 1;
const int kDebugCullNone = 1;
const float kDebugOffset[4] = {-0.0001f, 0.0f, 0.0f, 0.0f};
const float kOccluderSolidOffset[4] = {-0.001f, 0.0f, 0.0f, 0.0f};
const float kNoOffset[4] = {0.0f, 0.0f, 0.0f, 0.0f};
const float kDebugWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kOccluderGreen[4] = {0.0f, 1.0f, 0.0f, 0.5f};

// The fill mode sits in bits 30 and 31 of the word: 0x40000000 gives 1, solid, and 0x3FFFFFFF
// gives 0, wireframe.
int FillModeOf(const GfxRenderState& state) { return static_cast<int>((state.wordA >> 30) & 3); }

// Mixes by source alpha: a green of 0, 1, 0 with alpha 0.5 over white gives 0.5, 1, 0.5, so the
// picture stays visible beneath.
void BlendOver(GfxRenderState& state) {
  state.SetAlphaBlendEnable(true);
  state.SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
}

}  // namespace

REDebug::REDebug() : pass(0) {
  Gfx* gfx = Gfx::GetInstance();
  debugVS = gfx ? gfx->GetShader(SHADER_VERTEX, "DbgVS", nullptr, "") : nullptr;
  fixedColorPS = gfx ? gfx->GetShader(SHADER_PIXEL, "FixedColorPS", nullptr, "") : nullptr;
  debugPS = gfx ? gfx->GetShader(SHADER_PIXEL, "DbgPS", nullptr, "") : nullptr;
}

RenderEffect* REDebug::Create() { return new (std::nothrow) REDebug(); }

void REDebug::Begin(int apass) {
  pass = apass;
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.SetVertexShader(debugVS);
  switch (pass) {
    case RENDERPASS_PLAIN:
      state.SetPixelShader(fixedColorPS);
      gfx->SetPixelShaderConstant(0, kDebugWhite);
      gfx->SetVertexShaderConstant(10, kDebugOffset);
      state.SetDepthMode(kDebugDepthOff);
      state.SetFillMode(kDebugFillSolid);
      state.SetCullMode(kDebugCullNone);
      break;
    case RENDERPASS_DEBUG_0:
    case RENDERPASS_DEBUG_2:
      state.SetPixelShader(debugPS);
      gfx->SetVertexShaderConstant(10, kDebugOffset);
      BlendOver(state);
      break;
    case RENDERPASS_DEBUG_1:
      state.SetPixelShader(debugPS);
      gfx->SetVertexShaderConstant(10, kDebugOffset);
      break;
    case RENDERPASS_OCCLUDERS:
      state.SetPixelShader(fixedColorPS);
      gfx->SetPixelShaderConstant(0, kOccluderGreen);
      gfx->SetVertexShaderConstant(10, kNoOffset);
      state.SetDepthMode(kDebugDepthOff);
      BlendOver(state);
      state.SetFillMode(kDebugFillWireframe);
      state.SetCullMode(kDebugCullNone);
      break;
    // A pass not listed above gets the debug vertex shader on the restored state, but no pixel
    // shader or offset from here.
    default:
      break;
  }
  gfx->MarkDirty();
}

// Wireframe lists of passes 11 and 14 are drawn again solid, a little
// nearer the eye.
void REDebug::RenderPointers(RenderInstance* const* first, RenderInstance* const* last) {
  for (RenderInstance* const* instance = first; instance != last; ++instance) RenderPointer(*instance);
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || (pass != RENDERPASS_DEBUG_0 && pass != RENDERPASS_OCCLUDERS)) return;
  // Only lists just drawn in wireframe need the filled copy. Begin asks for wireframe in the
  // occluder pass; it sets no fill mode for the other one, where the outcome depends on the state
  // in force.
  if (FillModeOf(gfx->GetPendingState()) != kDebugFillWireframe) return;
  gfx->GetPendingState().SetFillMode(kDebugFillSolid);
  gfx->MarkDirty();
  gfx->SetVertexShaderConstant(10, kOccluderSolidOffset);
  for (RenderInstance* const* instance = first; instance != last; ++instance) RenderPointer(*instance);
}

void REDebug::RenderPointer(RenderInstance* instance) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master || !instance || !instance->mesh) return;
  // Without a transform the vertices are taken as world positions already.
  const Matrix44 world = instance->transform ? instance->transform->world : Matrix44::Identity();
  gfx->SetVertexShaderMatrix(0, world * master->GetView().viewProjection);
  gfx->DrawMesh(instance->mesh);
}
