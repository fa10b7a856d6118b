/*
 * Shared groundwork for the grass and detail-mesh effects: shader requests, the depth pass and the
 * main pass. The two Begin functions set only part of the render state, so the caller restores the
 * rest first. Both passes use pixel constant 0, one for the alpha threshold and the other for the
 * ambient colour, so its value does not survive a change of pass.
 */
#include "kernel/rendering/rendereffect/redeferreddecoration.h"

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/masterra.h"

namespace {

const int kDepthInfoTarget = 3;
const int kGrassDepthTestOnly = 2;
const int kGrassCompareLessEqual = 4;
const uint32_t kGrassFilterAnisotropic = 2;
const int kGrassFogRegister = 4;
const int kGrassFogColourRegister = 1;
const int kGrassDepthEyeRegister = 8;

// The define list in a request refers to an array that can end with the constructor call, so
// requests are used at once and must not be stored.
ShaderBuffer* RequestShader(const DecorationShaderRequest& request) {
  Gfx* gfx = Gfx::GetInstance();
  return gfx ? gfx->GetShader(request.kind, request.name, request.defines, request.profile) : nullptr;
}

}  // namespace

// Members are initialised in the order of their declaration, the helper last, so the initialiser
// list can only request the three shaders ahead of the helper's. When the helper goes first, they
// start as null and are requested in the body.
REDeferredDecoration::REDeferredDecoration(const DecorationShaderRequest& depthVertex,
                                           const DecorationShaderRequest& depthPixel,
                                           const DecorationShaderRequest& mainVertex,
                                           std::initializer_list<const char*> helperBase,
                                           std::initializer_list<const char*> helperRemoved, bool helperFirst)
    : depthVS(helperFirst ? nullptr : RequestShader(depthVertex)),
      depthPS(helperFirst ? nullptr : RequestShader(depthPixel)),
      mainVS(helperFirst ? nullptr : RequestShader(mainVertex)),
      helper(helperBase, helperRemoved) {
  if (!helperFirst) return;
  depthVS = RequestShader(depthVertex);
  depthPS = RequestShader(depthPixel);
  mainVS = RequestShader(mainVertex);
}

void REDeferredDecoration::SetDirectionalLight(Entity* node, int) { helper.SetLight(LightOf(node)); }

void REDeferredDecoration::BindDepthAlpha(TextureSheet* sheet, const float threshold[4]) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->GetPendingState().samplers[0].texture = sheet ? sheet->GetTextureBuffer(0) : nullptr;
  gfx->MarkDirty();
  gfx->SetPixelShaderConstant(0, threshold);
}

void BeginGrassDepthPass(ShaderBuffer* vertexShader, ShaderBuffer* pixelShader) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx) return;
  GfxRenderState& state = gfx->GetPendingState();
  if (master) state.renderTargets[0] = master->GetTarget(kDepthInfoTarget).surface;
  state.SetVertexShader(vertexShader);
  state.SetPixelShader(pixelShader);
  state.samplers[0].state = (state.samplers[0].state & ~0xFFu) | kGrassFilterAnisotropic;
  gfx->MarkDirty();
}

void BeginGrassMainPass(ShaderBuffer* vertexShader) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  GfxRenderState& state = gfx->GetPendingState();
  state.SetDepthMode(kGrassDepthTestOnly);
  // Less-or-equal lets a mesh pass where the depth buffer already holds its own depth; a strict
  // comparison would drop those pixels.
  state.SetDepthFunc(kGrassCompareLessEqual);
  state.SetVertexShader(vertexShader);
  gfx->MarkDirty();
  gfx->SetPixelShaderConstant(0, gfx->GetAmbientColour());
  RenderEffect::SetFogConstants(kGrassFogRegister, kGrassFogColourRegister);
}

void SetGrassDepthTransform(const Matrix44& world) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master) return;
  const RenderView& view = master->GetView();
  gfx->SetVertexShaderMatrix(0, world * view.viewProjection);
  gfx->SetVertexShaderMatrix(4, world * view.viewMatrix);
  // The eye position depends on this world matrix, so it is worked out again with every new
  // transform.
  const Vector4 eye = GrassEyeInObjectSpace(world);
  gfx->SetVertexShaderConstant(kGrassDepthEyeRegister, &eye.x);
}
