/*
 * Lights terrain with one shader pair and draws it in an opaque pass followed by blended ones.
 * SetDirectionalLight has to run before SetTransform, which combines the stored light with the
 * terrain's world matrix and uploads both direction and colour. SetMaterial and SetLayer then
 * change what differs between layers, and Commit binds the shaders for the draw.
 */
#include "kernel/rendering/rendereffect/resimpleterrain.h"

#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/scenegraph/light.h"

namespace {

const int kSimpleTerrainDepthWrite = 0;
const int kSimpleTerrainDepthTestOnly = 2;

}  // namespace

RESimpleTerrain::RESimpleTerrain() : light(nullptr) {
  Gfx* gfx = Gfx::GetInstance();
  vertexShader = gfx ? gfx->GetShader(SHADER_VERTEX, "SimpleLightVS", {"TERRAIN"}, "") : nullptr;
  pixelShader = gfx ? gfx->GetShader(SHADER_PIXEL, "SimpleLightPS", nullptr, "") : nullptr;
}

RenderEffect* RESimpleTerrain::Create() { return new (std::nothrow) RESimpleTerrain(); }

void RESimpleTerrain::Setup() {
  if (Gfx* gfx = Gfx::GetInstance()) gfx->RestoreRenderStates();
}

void RESimpleTerrain::Begin(int pass) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  GfxRenderState& state = gfx->GetPendingState();
  // The opaque pass replaces the colour and writes depth. Other passes test against that depth and
  // mix by source alpha: a layer weight of 0.25 between two vertices gives a quarter of the new
  // layer over three quarters of what is there.
  if (pass == RENDERPASS_TERRAIN_OPAQUE) {
    state.SetAlphaBlendEnable(false);
    state.SetDepthMode(kSimpleTerrainDepthWrite);
  } else {
    state.SetAlphaBlendEnable(true);
    state.SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    state.SetBlendOp(D3DBLENDOP_ADD);
    state.SetDepthMode(kSimpleTerrainDepthTestOnly);
  }
  gfx->MarkDirty();
  SetFogConstants(36, 1);
}

// The ambient colour goes up at once, even if the node is no light; the direction has to wait for
// SetTransform, as it depends on the world matrix.
void RESimpleTerrain::SetDirectionalLight(Entity* node, int) {
  light = LightOf(node);
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  const float* ambient = gfx->GetAmbientColour();
  const float value[4] = {ambient[0], ambient[1], ambient[2], 1.0f};
  gfx->SetVertexShaderConstant(27, value);
}

void RESimpleTerrain::SetTransform(const Matrix44& world) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master) return;
  const RenderView& view = master->GetView();
  gfx->SetVertexShaderMatrix(0, world * view.viewProjection);
  gfx->SetVertexShaderMatrix(30, world);
  const Matrix44 inverse = world.GetInverse();
  const Vector eye = inverse.TransformPoint(view.eye.GetVector());
  const float eyeValue[4] = {eye.x, eye.y, eye.z, 0.0f};
  gfx->SetVertexShaderConstant(14, eyeValue);
  float direction[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Both registers are written below whether or not there is a light, so the zeros clear out an
  // earlier one.
  if (light) {
    // The light's Z axis, turned into the terrain's space by the inverse
    // world rotation (no translation).
    const Vector z = light->GetWorldMatrix().GetRow(2);
    // Vectors are rows here, so component i takes column i of the inverse: for i = 0 these are
    // elements 0, 4 and 8.
    for (int i = 0; i < 3; ++i) direction[i] = z.x * inverse.m[i] + z.y * inverse.m[4 + i] + z.z * inverse.m[8 + i];
    const Vector4 rgb = light->GetColor();
    const float brightness = light->GetBrightness();
    colour[0] = rgb.x * brightness, colour[1] = rgb.y * brightness, colour[2] = rgb.z * brightness;
    colour[3] = rgb.w * brightness;
  }
  gfx->SetVertexShaderConstant(28, direction);
  gfx->SetVertexShaderConstant(29, colour);
}

void RESimpleTerrain::SetMaterial(TextureSheet* sheet) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  // A null sheet unbinds the picture and, below, sends a zero offset, so nothing of the previous
  // layer's material stays.
  gfx->GetPendingState().samplers[0].texture = sheet ? sheet->GetTextureBuffer(MAPSLOT_DIFFUSE) : nullptr;
  gfx->MarkDirty();
  static const float kNoOffset[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  gfx->SetVertexShaderConstant(12, sheet ? sheet->Values().uvOffset : kNoOffset);
}

void RESimpleTerrain::SetLayer(int layer) { SetLayerRegister(layer); }

void RESimpleTerrain::Commit() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  GfxRenderState& state = gfx->GetPendingState();
  state.SetVertexShader(vertexShader);
  state.SetPixelShader(pixelShader);
  gfx->MarkDirty();
}
