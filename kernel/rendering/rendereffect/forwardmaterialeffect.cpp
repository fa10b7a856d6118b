/*
 * Draws forward-lit surfaces one record at a time through a cache that uploads only what differs
 * from the record before. A derived effect supplies the steps around the shared ones: its sheet
 * handling first, then a last step that can still change the cache before Apply sends it.
 * SetupMaterialRun belongs before a run's records, because the cache compares against its own last
 * values and cannot see what other effects have written to the device.
 */
#include "kernel/rendering/rendereffect/forwardmaterialeffect.h"

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/lighting/lightconfiguration.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "kernel/rendering/rendereffect/deferredmainhelper.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/pivotnode.h"
#include "libs/adapter/rendering/meshbuffer.h"

namespace {

// Rows follow the VS_ enum, and each lit row comes right after its unlit one, so a draw picks it
// by adding 1.
const std::initializer_list<const char*> kForwardMaterialVertexDefines[ForwardMaterialEffect::VS_COUNT] = {
    {"TANGENTSPACE"},
    {"TANGENTSPACE", "NUM_SHADOW_CASTING_LIGHTS 3"},
    {"TANGENTSPACE", "SKIN"},
    {"TANGENTSPACE", "SKIN", "NUM_SHADOW_CASTING_LIGHTS 3"}};
const int kForwardMaterialDepthTestOnly = 2;

}  // namespace

ForwardMaterialEffect::ForwardMaterialEffect(std::initializer_list<const char*> cacheBase) : cache(cacheBase) {
  Gfx* gfx = Gfx::GetInstance();
  for (int slot = 0; slot < VS_COUNT; ++slot)
    vertexShaders[slot] = gfx ? gfx->GetShader(SHADER_VERTEX, "MainVS", kForwardMaterialVertexDefines[slot], "vs_3_0")
                              : nullptr;
}

void ForwardMaterialEffect::SetupMaterialRun() {
  // Glass and water also write pixel register 13, where the cache keeps its parallax values, so
  // nothing uploaded before this run may count as current.
  cache.MarkAllDirty();
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.SetAlphaTestEnable(true);
  state.SetAlphaFunc(D3DCMP_GREATEREQUAL);
  state.SetDepthMode(kForwardMaterialDepthTestOnly);
  gfx->MarkDirty();
  gfx->SetPixelShaderConstant(0, gfx->GetAmbientColour());
  SetFogConstants(36, 1);
}

void ForwardMaterialEffect::BlendForPass(int pass) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->GetPendingState().SetAlphaBlendEnable(pass == RENDERPASS_BLENDED || pass == RENDERPASS_BLENDED_2);
  gfx->MarkDirty();
}

void ForwardMaterialEffect::RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) {
  RenderEachRecord(first, last);
}

void ForwardMaterialEffect::RenderRecord(const ::RenderRecord& record) {
  TextureSheet* sheet = DrawableSheetOf(record);
  if (!sheet) return;
  Gfx* gfx = Gfx::GetInstance();
  RenderInstance* instance = record.instance;
  StartRecord(*sheet);
  cache.SetOpacity(record.opacity, false);
  cache.SetWorld(WorldOf(*instance));
  cache.SetDistance(record.distance);
  const LightConfiguration* lightSet = LightSetOf(instance);
  cache.SetLightSet(lightSet);
  // The colouring flag is the one the previous Apply left.
  SetTerrainAOFade(cache.HasTerrainColouring(), *instance);
  FinishRecord(record, *sheet);
  cache.Apply();
  const bool lit = lightSet && lightSet->count > 0;
  const bool skinned = instance->kind == RENDERINSTANCE_SKINNED_HW;
  // A skinned instance with one light gives 2 + 1 = 3, VS_SKIN_LIT. The light-count test is the
  // one SelectForwardShaderLevel uses for its lit variant, whose shaders are also built for 3
  // shadow-casting lights.
  gfx->GetPendingState().SetVertexShader(vertexShaders[(skinned ? VS_SKIN : VS_PLAIN) + (lit ? 1 : 0)]);
  if (skinned) UploadBones(instance);
  gfx->MarkDirty();
  gfx->DrawMesh(instance->mesh);
}

// Stored only; the light's constants go out with the next record's Apply.
void ForwardMaterialEffect::SetDirectionalLight(Entity* light, int) { cache.SetLight(LightOf(light)); }
