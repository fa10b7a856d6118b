/*
 * Places cube textures in the world and answers which one lies nearest a point. SetTexture keeps
 * only a loaded cube texture and writes it with the node's position into a shared registry keyed
 * by session id; later transform changes rewrite that entry, and the destructor removes it.
 * FindNearest scans the registry, and the source object at the end passes its result on as a
 * colour buffer.
 */
#include "kernel/scenegraph/effects/cubemapnode.h"

#include <cfloat>

#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/dx9/texturebuffer.h"

EntityType* CubeMapNode::s_type = nullptr;

namespace {

vec<CubeMapEntry>& Registry() {
  static vec<CubeMapEntry> registry;
  return registry;
}

bool IsCubeTexture(Texture* texture) {
  TextureBuffer* buffer = LoadedColourBuffer(texture);
  return buffer && buffer->GetDimension() == TEXDIM_CUBE;
}

class CubeMapNodeSource : public CubeMapSource {
public:
  TextureBuffer* FindNearest(const Vector& position) override {
    return LoadedColourBuffer(CubeMapNode::FindNearest(position));
  }
};

// The cast from void* checks nothing, so these thunks must be given a CubeMapNode.
CubeMapNode* AsCubeMap(void* n) { return static_cast<CubeMapNode*>(n); }
const char* GetTextureThunk(void* n) { return AsCubeMap(n)->GetTexture(); }
void SetTextureThunk(void* n, const char* v) { AsCubeMap(n)->SetTexture(v); }
uint32_t GetTextureSizeThunk(void* n) { return static_cast<uint32_t>(AsCubeMap(n)->GetTextureSize()); }
// A negative size survives the unsigned property value: -1 arrives as 0xFFFFFFFF, turns back into
// -1 and is clamped to 4.
void SetTextureSizeThunk(void* n, uint32_t v) { AsCubeMap(n)->SetTextureSize(static_cast<int32_t>(v)); }
// An editor command: nothing at run time.
void GenerateTextureMSG(void*, ValueCell*) {}

Entity* CubeMapNodeFactory(int, EntityType* type) { return new CubeMapNode(type); }

}  // namespace

CubeMapNode::CubeMapNode(EntityType* type) : PivotNode(type), m_texture(this), m_textureSize(5) {}

CubeMapNode::~CubeMapNode() {
  // A held texture is the sign that an entry was written. The key is read here, while the base
  // part of the node still exists.
  if (m_texture.Get()) RemoveRegistryEntry(GetSessionID());
  m_texture.Release();
}

void CubeMapNode::OnTransformChanged(uint32_t flags) {
  // The base class handles the change first, because WriteEntry then reads the world position.
  PivotNode::OnTransformChanged(flags);
  if (m_texture.Get()) WriteEntry();
}

void CubeMapNode::SetTexture(const char* name) {
  if (name && name[0]) m_texture.Load(name);
  else m_texture.Release();
  // A texture that fails the cube test is dropped at once, so the branch below also removes the
  // entry of an earlier, valid texture.
  if (m_texture.Get() && !IsCubeTexture(m_texture.Get())) m_texture.Release();
  if (m_texture.Get()) WriteEntry();
  else RemoveRegistryEntry(GetSessionID());
}

const char* CubeMapNode::GetTexture() const { return m_texture.Get() ? m_texture->GetAssetName() : ""; }

void CubeMapNode::SetTextureSize(int size) {
  // The size is a power of two exponent: 5 means 32 x 32 faces. A size of 3 becomes 4, and 12
  // becomes 9.
  m_textureSize = size < kMinTextureSize ? kMinTextureSize : (size > kMaxTextureSize ? kMaxTextureSize : size);
}

void CubeMapNode::WriteEntry() { SetRegistryEntry(GetSessionID(), m_texture.Get(), Vector4(GetWorldPos(), 1.0f)); }

Texture* CubeMapNode::FindNearest(const Vector& position) {
  const vec<CubeMapEntry>& registry = Registry();
  const CubeMapEntry* nearest = nullptr;
  float best = FLT_MAX;
  for (const CubeMapEntry& entry : registry) {
    const float d = (entry.position.GetVector() - position).LengthSquared();
    // Squared distances order the entries just as distances would, without a square root. A
    // distance that overflows to infinity or is not a number fails this test, so such an entry is
    // never chosen.
    if (d < best) best = d, nearest = &entry;
  }
  return nearest ? CastToTexture(nearest->texture.Get()) : nullptr;
}

void CubeMapNode::SetRegistryEntry(int32_t key, Texture* texture, const Vector4& position) {
  vec<CubeMapEntry>& registry = Registry();
  CubeMapEntry* entry = nullptr;
  for (CubeMapEntry& candidate : registry)
    if (candidate.key == key) entry = &candidate;
  if (!entry) {
    // When the vector cannot grow, the node stays without an entry. The pointer is taken only
    // after PushBack, which may move the elements.
    if (!registry.PushBack(CubeMapEntry{key, EntityRef(), Vector4(0.0f, 0.0f, 0.0f, 0.0f)})) return;
    entry = &registry[registry.Count() - 1];
  }
  entry->key = key;
  entry->texture.Set(texture);
  entry->position = position;
}

void CubeMapNode::RemoveRegistryEntry(int32_t key) {
  vec<CubeMapEntry>& registry = Registry();
  for (int i = 0; i < registry.Count(); ++i) {
    if (registry[i].key == key) {
      registry.Erase(i);
      return;
    }
  }
}

const vec<CubeMapEntry>& CubeMapNode::GetRegistry() { return Registry(); }

CubeMapNode* CastToCubeMapNode(Entity* entity) {
  if (!entity || !CubeMapNode::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(CubeMapNode::s_type) ? static_cast<CubeMapNode*>(entity) : nullptr;
}

EntityType* RegisterCubeMapNodeType() {
  if (CubeMapNode::s_type) return CubeMapNode::s_type;
  // Constructs the registry now; statics are destroyed in reverse order, so it outlives those
  // constructed later.
  Registry();
  // The base type is read at this moment, so PivotNode must be registered before.
  EntityType* type = new EntityType("CubeMapNode", PivotNode::s_type);
  CubeMapNode::s_type = type;
  type->SetFactory(CubeMapNodeFactory);
  type->AddStringProperty("texture", GetTextureThunk, "CubeMapNode::GetTexture", SetTextureThunk,
                          "CubeMapNode::SetTexture", "control=resource|type=*.bmp;*.tga", "const char*");
  type->AddIntegerProperty("textureSize", GetTextureSizeThunk, "CubeMapNode::GetTextureSize", SetTextureSizeThunk,
                           "CubeMapNode::SetTextureSize",
                           "control=dropdown|items=16x16:4,32x32:5,64x64:6,128x128:7,256x256:8,512x512:9", "int");
  type->AddMessageHandler("GenerateTexture", GenerateTextureMSG, "control=button|text=Render",
                          "CubeMapNode::GenerateTextureMSG");
  type->Finalize();
  return type;
}

void UnregisterCubeMapNodeType() {
  delete CubeMapNode::s_type;
  CubeMapNode::s_type = nullptr;
}

// Only hands out the source; the caller has to install it with SetCubeMapSource. The object is
// static and must not be deleted.
CubeMapSource* GetCubeMapNodeSource() {
  static CubeMapNodeSource source;
  return &source;
}
