/*
 * Draws a chosen render target or device texture as a quad on the screen, and registers the node
 * type that picks it by index. Construction and destruction keep the instances in a shared list
 * that is created on first use. Setting the index fixes the name at once, but the texture is
 * looked up again at each draw, so a target that is replaced or missing is noticed then. Low
 * indices go to a callback that has to be installed first, higher ones to the device's own texture
 * list.
 */
#include "kernel/scenegraph/texturevisualizer.h"

#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/dx9/gfx.h"

namespace {

const int kListCategory = 92;
vec<TextureVisualizer*>* g_visualizers = nullptr;
TextureVisualizer::RenderTargetSource g_renderTargets = nullptr;

// Entry 0 belongs to index 2, so the 19 names cover indices 2 to 20. Adding a target means
// changing kLastRenderTarget along with this table.
const char* const kRenderTargetNames[] = {
    "RT_MASTER",         "RT_DEPTH",         "RT_DEFERRED_LIB",      "RT_DEFERRED_LAB",       "RT_SHADOWBUFFER",
    "RT_REFRACTIONBUFFER", "RT_REFRACTIONDEPTH", "RT_REFLECTIONBUFFER", "RT_AUX",              "RT_MAT_BLOOM",
    "RT_FS_BLOOM",       "RT_BLUR",          "RT_AA_BLUR",           "RT_SHADOW_BLUR",        "RT_WATERDROPS_HEIGHT1",
    "RT_WATERDROPS_HEIGHT2", "RT_WATERDROPS_NORMAL", "RT_WATERWAVES", "RT_WATERWAVES_NORMAL"};

// Created on demand, so an instance or GetAll works whatever runs first. The list holds plain
// pointers and does not own the nodes.
vec<TextureVisualizer*>& List() {
  if (!g_visualizers) g_visualizers = new vec<TextureVisualizer*>(kListCategory, 0);
  return *g_visualizers;
}

}  // namespace

EntityType* TextureVisualizer::s_type = nullptr;

TextureVisualizer::TextureVisualizer(EntityType* type) : Node(type) { List().PushBack(this); }

TextureVisualizer::~TextureVisualizer() {
  vec<TextureVisualizer*>& list = List();
  for (int i = 0; i < list.Count(); ++i)
    if (list[i] == this) {
      // An instance is added once, by its constructor, so the search can stop at the first match.
      // This also avoids going on with shifted indices.
      list.Erase(i);
      break;
    }
}

const vec<TextureVisualizer*>& TextureVisualizer::GetAll() { return List(); }

void TextureVisualizer::SetRenderTargetSource(RenderTargetSource source) { g_renderTargets = source; }

void TextureVisualizer::SetTextureIndex(int index) {
  m_textureIndex = index;
  // Indices 0 and 1, negative ones and those above 20 have no name here and give the empty text.
  m_textureName = index >= 2 && index <= kLastRenderTarget ? kRenderTargetNames[index - 2] : "";
}

TextureBuffer* TextureVisualizer::GetShownTexture() const {
  if (m_textureIndex < 0) return nullptr;
  if (m_textureIndex <= kLastRenderTarget) return g_renderTargets ? g_renderTargets(m_textureIndex) : nullptr;
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return nullptr;
  const vec<TextureBuffer*>& created = gfx->GetTextures(0);
  // Index 21 is the first created texture and 25 is created[4]. An index past the end gives null,
  // and Draw then leaves the screen alone.
  const int i = m_textureIndex - (kLastRenderTarget + 1);
  return i < created.Count() ? created[i] : nullptr;
}

void TextureVisualizer::Draw() {
  Gfx* gfx = Gfx::GetInstance();
  TextureBuffer* texture = GetShownTexture();
  if (!gfx || !texture) return;
  // The square goes where the caller draws (the back buffer for the 2D
  // overlay), not to the target the restored state names.
  SurfaceBuffer* target = gfx->GetPendingState().renderTargets[0];
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.renderTargets[0] = target;
  // Set after RestoreRenderStates, which would otherwise replace these choices with the restored
  // state.
  state.samplers[0].texture = texture;
  gfx->GetFixedFunctionState().SetUseFixedFunctionVS(true);
  gfx->GetFixedFunctionState().SetUseFixedFunctionPS(true);
  state.SetDepthMode(1);
  state.SetCullMode(1);
  gfx->MarkDirty();
  const float white[4] = {1, 1, 1, 1};
  const float p0[2] = {100, 100}, p1[2] = {100, 500}, p2[2] = {500, 500}, p3[2] = {500, 100};
  // The corners take the full 0 to 1 range, so the whole texture is stretched over the 400 by 400
  // square whatever its own proportions.
  const float t0[2] = {0, 0}, t1[2] = {0, 1}, t2[2] = {1, 1}, t3[2] = {1, 0};
  gfx->DrawQuad2D(p0, t0, white, p1, t1, white, p2, t2, white, p3, t3, white);
}

namespace {

TextureVisualizer* AsTextureVisualizer(void* object) { return static_cast<TextureVisualizer*>(object); }
uint32_t GetIndexThunk(void* v) { return static_cast<uint32_t>(AsTextureVisualizer(v)->GetTextureIndex()); }
// The unsigned property value is cast back to signed, so 0xFFFFFFFF arrives as -1, for which
// GetShownTexture gives null.
void SetIndexThunk(void* v, uint32_t index) { AsTextureVisualizer(v)->SetTextureIndex(static_cast<int32_t>(index)); }
const char* GetNameThunk(void* v) { return AsTextureVisualizer(v)->GetTextureName(); }
Entity* Factory(int, EntityType* type) { return new TextureVisualizer(type); }

}  // namespace

EntityType* RegisterTextureVisualizerType() {
  if (TextureVisualizer::s_type) return TextureVisualizer::s_type;
  List();
  EntityType* type = new EntityType("TextureVisualizer", RegisterNodeType());
  TextureVisualizer::s_type = type;
  type->SetFactory(Factory);
  type->AddIntegerProperty("textureIndex", GetIndexThunk, "TextureVisualizer::GetTextureIndex", SetIndexThunk,
                           "TextureVisualizer::SetTextureIndex", "control=slider|min=0|max=64|delta=1", "int");
  type->AddStringProperty("textureName", GetNameThunk, "TextureVisualizer::GetTextureName", nullptr, nullptr,
                          "control=string", "const char*");
  type->Finalize();
  return type;
}

// Removes the type alone; the instance list stays, so nodes destroyed later can still take
// themselves out of it.
void UnregisterTextureVisualizerType() {
  delete TextureVisualizer::s_type;
  TextureVisualizer::s_type = nullptr;
}
