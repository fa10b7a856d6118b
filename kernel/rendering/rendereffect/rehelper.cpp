/*
 * Draws unlit helper meshes one instance at a time. Begin restores the render state, unsets render
 * target 0 and binds the shader pair; RenderPointer then puts textures and constants on that
 * pending state and draws, and End restores the state again. Sheet, matrices and nearest cube map
 * are looked up anew for each draw, so the instances need no sorting.
 */
#include "kernel/rendering/rendereffect/rehelper.h"

#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/scenegraph/cubemapsource.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/scenegraph/pivotnode.h"
#include "libs/adapter/rendering/meshbuffer.h"

namespace {

const int kHelperCubeReflection = 2;
const int kHelperCubeStage = 6;

}  // namespace

// Without a Gfx both shaders stay null for the life of the effect, since they are requested
// nowhere else in the class.
REHelper::REHelper() {
  Gfx* gfx = Gfx::GetInstance();
  helperVS = gfx ? gfx->GetShader(SHADER_VERTEX, "HelperVS", nullptr, "vs_2_0") : nullptr;
  helperPS = gfx ? gfx->GetShader(SHADER_PIXEL, "HelperPS", nullptr, "ps_2_0") : nullptr;
}

RenderEffect* REHelper::Create() { return new (std::nothrow) REHelper(); }

void REHelper::Begin(int) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.renderTargets[0] = nullptr;
  state.SetVertexShader(helperVS);
  state.SetPixelShader(helperPS);
  gfx->MarkDirty();
}

void REHelper::RenderPointers(RenderInstance* const* first, RenderInstance* const* last) {
  for (RenderInstance* const* instance = first; instance != last; ++instance) RenderPointer(*instance);
}

void REHelper::RenderPointer(RenderInstance* instance) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  const TextureSheet* sheet = instance ? CastToTextureSheet(instance->sheet) : nullptr;
  if (!gfx || !master || !sheet || !instance->mesh) return;
  const TextureSheetValues& v = sheet->Values();
  // An instance without a transform is drawn at the origin. Row 3 of this matrix, the translation,
  // is also the point the cube map search starts from.
  const Matrix44 world = instance->transform ? instance->transform->world : Matrix44::Identity();
  GfxRenderState& state = gfx->GetPendingState();
  state.samplers[0].texture = sheet->GetTextureBuffer(MAPSLOT_DIFFUSE);
  state.samplers[2].texture = sheet->GetTextureBuffer(4);
  // Without a cube map near the helper the stage keeps what it held.
  if (TextureBuffer* cube = FindNearestCubeMap(world.GetRow(3))) state.samplers[kHelperCubeStage].texture = cube;
  gfx->MarkDirty();
  // Other reflection types upload a factor of 0, because the cube stage may still hold a map from
  // an earlier draw.
  const float reflection[4] = {v.reflectionType == kHelperCubeReflection ? v.reflectionLightFactor : 0.0f, 0.0f,
                               0.0f, 0.0f};
  gfx->SetPixelShaderConstant(19, reflection);
  const float marker[4] = {(instance->flags & RenderInstance::kFlagMarker) ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
  gfx->SetPixelShaderConstant(0, marker);
  const RenderView& view = master->GetView();
  gfx->SetVertexShaderMatrix(0, world * view.viewProjection);
  const Vector e = world.GetOrthonormalInverse().TransformPoint(view.eye.GetVector());
  const float eye[4] = {e.x, e.y, e.z, 0.0f};
  gfx->SetPixelShaderConstant(10, eye);
  // Pixel registers 7 to 9 take the three axis rows. The translation in row 3 is left out, which
  // is enough for turning directions into world space.
  for (int row = 0; row < 3; ++row) {
    const float r[4] = {world.At(row, 0), world.At(row, 1), world.At(row, 2), world.At(row, 3)};
    gfx->SetPixelShaderConstant(7 + row, r);
  }
  gfx->DrawMesh(instance->mesh);
}

void REHelper::End() {
  if (Gfx* gfx = Gfx::GetInstance()) gfx->RestoreRenderStates();
}
