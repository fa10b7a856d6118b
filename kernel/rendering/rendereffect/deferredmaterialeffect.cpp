/*
 * Draws material records one by one through the shader-state cache. Setup resets the device states
 * and marks the whole cache dirty, Begin applies the pass's row of states, and RenderRecord feeds
 * the cache, lets it upload the differences and then picks the vertex shader. Setup must precede
 * the passes, because the cache knows only its own uploads and not what others wrote to the device
 * in between.
 */
#include "kernel/rendering/rendereffect/deferredmaterialeffect.h"

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/pivotnode.h"
#include "libs/adapter/rendering/meshbuffer.h"

namespace {

const int kDeferredMaterialDepthTestOnly = 2;

}  // namespace

DeferredMaterialEffect::DeferredMaterialEffect(std::initializer_list<const char*> base,
                                               std::initializer_list<std::initializer_list<const char*>> vertexDefines,
                                               bool colours)
    : cache(base, {}), colourVariants(colours) {
  for (ShaderBuffer*& shader : vertexShaders) shader = nullptr;
  Gfx* gfx = Gfx::GetInstance();
  for (std::initializer_list<const char*> defines : vertexDefines) {
    // Stages beyond the array's four slots are dropped.
    if (vertexShaderCount == kMaxVertexShaders) break;
    vertexShaders[vertexShaderCount++] = gfx ? gfx->GetShader(SHADER_VERTEX, "DeferredMainVS", defines, "vs_3_0") : nullptr;
  }
}

const DeferredMaterialEffect::PassStates* DeferredMaterialEffect::FindPassStates(const PassStates* table, int count,
                                                                               int pass) {
  for (int i = 0; i < count; ++i)
    if (table[i].pass == pass) return &table[i];
  return nullptr;
}

// The cache is marked even without a device, so the first Apply afterwards uploads its full state.
void DeferredMaterialEffect::Setup() {
  cache.MarkAllDirty();
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->RestoreRenderStates();
  gfx->GetPendingState().SetDepthMode(kDeferredMaterialDepthTestOnly);
  gfx->MarkDirty();
  gfx->SetPixelShaderConstant(0, gfx->GetAmbientColour());
  SetFogConstants(36, 1);
}

// A pass without a row changes no states and only runs the cache's BeginPass. The reflection flag
// must reach the cache before that call, which turns it into the eye constant.
void DeferredMaterialEffect::Begin(int newPass) {
  pass = newPass;
  const PassStates* states = StatesOf(pass);
  Gfx* gfx = Gfx::GetInstance();
  if (states && gfx) {
    GfxRenderState& state = gfx->GetPendingState();
    if (states->blend >= 0) state.SetAlphaBlendEnable(states->blend != 0);
    if (states->alphaTest >= 0) state.SetAlphaTestEnable(states->alphaTest != 0);
    if (states->alphaFunc >= 0) state.SetAlphaFunc(states->alphaFunc);
    if (states->depthFunc >= 0) state.SetDepthFunc(states->depthFunc);
    gfx->MarkDirty();
  }
  if (states && states->maxLevel >= 0) cache.SetMaxLevel(states->maxLevel);
  if (states && states->reflectionPass >= 0) cache.SetReflectionPass(states->reflectionPass != 0);
  cache.BeginPass(pass);
}

void DeferredMaterialEffect::RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) {
  RenderEachRecord(first, last);
}

// The setters must run before Apply, which consumes their flags. Records without a drawable sheet
// are skipped.
void DeferredMaterialEffect::RenderRecord(const ::RenderRecord& record) {
  TextureSheet* sheet = DrawableSheetOf(record);
  if (!sheet) return;
  Gfx* gfx = Gfx::GetInstance();
  RenderInstance* instance = record.instance;
  StartRecord(*sheet);
  cache.SetOpacity(record.opacity, false);
  cache.SetWorld(WorldOf(*instance));
  // The colouring flag is the one the previous Apply left.
  SetTerrainAOFade(cache.HasTerrainColouring(), *instance);
  cache.Apply();
  const bool skinned = instance->kind == RENDERINSTANCE_SKINNED_HW;
  // With colour variants the slots are 0 static, 1 static coloured, 2 skinned and 3 skinned
  // coloured; without them 0 is static and 1 skinned. A skinned mesh with vertex colours thus gets
  // 2 + 1 = 3.
  int slot = skinned ? (colourVariants ? 2 : 1) : 0;
  if (colourVariants && instance->mesh->HasColour()) ++slot;
  gfx->GetPendingState().SetVertexShader(vertexShaders[slot]);
  if (skinned) UploadBones(instance);
  FinishRecord(*sheet);
  gfx->MarkDirty();
  gfx->DrawMesh(instance->mesh);
}

void DeferredMaterialEffect::SetDirectionalLight(Entity* light, int) { cache.SetLight(LightOf(light)); }
