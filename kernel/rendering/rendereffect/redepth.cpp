/*
 * Renders depth for mesh instances and terrain sectors. Setup binds the target and fills it; Begin
 * binds it again without clearing, so what is already drawn stays. Each instance sets its own
 * matrices and vertex shader, while culling, pixel shader, texture and threshold are set only when
 * the sheet differs from the last one. Terrain drawing replaces those states, so it clears the
 * remembered sheet, as Begin does.
 */
#include "kernel/rendering/rendereffect/redepth.h"

#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/terrainnode.h"

namespace {

const int kDepthInfoEntry = 3;
const uint32_t kDepthSamplerFilterAnisotropic = 2;
const int kDepthCullNone = 1;

// The restore has to come first, because it would undo a target set before it. Without a MasterRA
// the target is null.
void TargetDepthInfo(Gfx& gfx) {
  gfx.RestoreRenderStates();
  MasterRA* master = MasterRA::GetInstance();
  gfx.GetPendingState().renderTargets[0] = master ? master->GetTarget(kDepthInfoEntry).surface : nullptr;
  gfx.MarkDirty();
}

}  // namespace

REDepth::REDepth() {
  Gfx* gfx = Gfx::GetInstance();
  depthVS = gfx ? gfx->GetShader(SHADER_VERTEX, "DepthVS", nullptr, "") : nullptr;
  skinnedDepthVS = gfx ? gfx->GetShader(SHADER_VERTEX, "DepthVS", {"SKIN"}, "") : nullptr;
  hardAlphaDepthVS = gfx ? gfx->GetShader(SHADER_VERTEX, "DepthVS", {"HARD_ALPHA"}, "") : nullptr;
  skinnedHardAlphaDepthVS = gfx ? gfx->GetShader(SHADER_VERTEX, "DepthVS", {"HARD_ALPHA", "SKIN"}, "") : nullptr;
  depthPS = gfx ? gfx->GetShader(SHADER_PIXEL, "DepthPS", nullptr, "") : nullptr;
  hardAlphaDepthPS = gfx ? gfx->GetShader(SHADER_PIXEL, "DepthPS", {"HARD_ALPHA"}, "") : nullptr;
}

RenderEffect* REDepth::Create() { return new (std::nothrow) REDepth(); }

void REDepth::Setup() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  TargetDepthInfo(*gfx);
  gfx->ClearDepthTarget(kEmptyDepth);
}

void REDepth::Begin(int) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  TargetDepthInfo(*gfx);
  GfxSamplerState& stage0 = gfx->GetPendingState().samplers[0];
  // Replaces just the low eight filter bits and keeps the sampler's other settings.
  stage0.state = (stage0.state & ~0xFFu) | kDepthSamplerFilterAnisotropic;
  gfx->MarkDirty();
  lastSheet = nullptr;
}

void REDepth::DrawTerrainDepth(TerrainNode* terrain, const vec<TerrainVisibleEntry>& entries) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  TerrainAsset* asset = terrain ? terrain->GetTerrainAsset() : nullptr;
  if (!gfx || !master || !asset || !asset->IsLoaded()) return;
  const RenderView& view = master->GetView();
  GfxRenderState& state = gfx->GetPendingState();
  state.SetVertexShader(depthVS);
  state.SetPixelShader(depthPS);
  state.SetCullMode(GetBaseCullMode());
  gfx->MarkDirty();
  // Terrain vertices are already in world space, so the view matrices go up without a world in
  // front, in the same registers that RenderPointer uses.
  gfx->SetVertexShaderMatrix(0, view.viewMatrix);
  gfx->SetVertexShaderMatrix(4, view.viewProjection);
  static const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Overwrites the alpha threshold that a hard-alpha sheet may have left in this register.
  gfx->SetPixelShaderConstant(0, kZero);
  // The sheet state of the last instance no longer holds.
  lastSheet = nullptr;
  for (const TerrainVisibleEntry& entry : entries) {
    const TerrainRenderSector* sector = asset->GetRenderSector(entry);
    // Entries without a render sector, or whose sector has a first index of -1, are skipped.
    if (sector && sector->GetFirstIndex() != -1) sector->DrawAll();
  }
}

void REDepth::RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) {
  for (const ::RenderRecord* record = first; record != last; ++record) RenderPointer(record->instance);
}

void REDepth::RenderPointer(RenderInstance* instance) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master || !instance) return;
  const RenderView& view = master->GetView();
  const Matrix44 world = instance->transform ? instance->transform->world : Matrix44::Identity();
  gfx->SetVertexShaderMatrix(0, world * view.viewMatrix);
  gfx->SetVertexShaderMatrix(4, world * view.viewProjection);
  GfxRenderState& state = gfx->GetPendingState();
  // The vertex shader follows this instance flag, but the pixel shader below follows the sheet's
  // texture. The flag therefore has to agree with the texture for the two hard-alpha shaders to be
  // used together.
  const bool alphaTexture = (instance->flags & RenderInstance::kFlagColorTextureBit0) != 0;
  if (instance->kind == RENDERINSTANCE_SKINNED_HW) {
    state.SetVertexShader(alphaTexture ? skinnedHardAlphaDepthVS : skinnedDepthVS);
    const vec<Matrix44>* palette = static_cast<SkinnedRIHW*>(instance)->bonePalette;
    if (palette && palette->Count() > 0) gfx->SetSkinningMatrices(palette->begin(), palette->Count());
  } else {
    state.SetVertexShader(alphaTexture ? hardAlphaDepthVS : depthVS);
  }
  // Compares pointers, so a run of sheets A, A, B goes through this block twice, not three times.
  // Sorting instances by sheet saves state changes; anything else that alters these states must
  // reset lastSheet.
  if (instance->sheet != lastSheet) {
    const TextureSheet* sheet = CastToTextureSheet(instance->sheet);
    state.SetCullMode(sheet && sheet->Values().twoSided ? kDepthCullNone : GetBaseCullMode());
    TextureBuffer* colour = sheet ? sheet->GetTextureBuffer(MAPSLOT_DIFFUSE) : nullptr;
    // Only a diffuse texture with an alpha channel needs texel tests. A missing sheet or texture,
    // or an opaque texture, takes the plain shader and unbinds the sampler.
    if (colour && colour->HasAlpha()) {
      state.SetPixelShader(hardAlphaDepthPS);
      gfx->SetVertexShaderConstant(9, sheet->Values().uvOffset);
      const float channel[4] = {sheet->GetMapChannelValue(MAPSLOT_DIFFUSE), 0.0f, 0.0f, 0.0f};
      gfx->SetVertexShaderConstant(8, channel);
      state.samplers[0].texture = colour;
      // The sheet stores the threshold as 0 to 255 while sampled alpha runs from 0 to 1, so 128
      // becomes about 0.502.
      const float threshold[4] = {static_cast<float>(sheet->Values().alphaThreshold) / 255.0f, 0.0f, 0.0f, 0.0f};
      gfx->SetPixelShaderConstant(0, threshold);
    } else {
      state.SetPixelShader(depthPS);
      state.samplers[0].texture = nullptr;
    }
    // Remembers the instance's own pointer rather than the cast result, so an entity that is not a
    // texture sheet is also recognised next time.
    lastSheet = instance->sheet;
  }
  gfx->MarkDirty();
  gfx->DrawMesh(instance->mesh);
}
