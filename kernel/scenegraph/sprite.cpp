#include "kernel/scenegraph/sprite.h"

#include "kernel/scenegraph/sceneoutputs.h"
#include "kernel/script/entity/entitytype.h"

EntityType* Sprite::s_type = nullptr;

namespace {

const int kSpriteRegistryCategory = 77;

vec<Sprite*>& SpriteRegistry() {
  static vec<Sprite*> registry(kSpriteRegistryCategory, ALLOCATOR_DEFAULT);
  return registry;
}

}  // namespace

const vec<Sprite*>& GetSpriteRegistry() { return SpriteRegistry(); }

Sprite::Sprite(EntityType* type) : PivotNode(type) { SpriteRegistry().PushBack(this); }

Sprite::~Sprite() {
  vec<Sprite*>& registry = SpriteRegistry();
  for (int i = 0; i < registry.Count(); ++i) {
    if (registry[i] == this) {
      registry.Erase(i);
      break;
    }
  }
}

void Sprite::SetPriorityLayer(int layer) {
  const int last = kPriorityLayerCount - 1;
  m_priorityLayer = static_cast<uint8_t>(layer < 0 ? 0 : (layer > last ? last : layer));
}

void Sprite::GetScreenScale(float* x, float* y) {
  SceneGraphicsDevice* device = GetSceneGraphicsDevice();
  *x = device ? static_cast<float>(device->GetBackBufferWidth()) / 1280.0f : 1.0f;
  *y = device ? static_cast<float>(device->GetBackBufferHeight()) / 720.0f : 1.0f;
}

namespace {
Entity* SpriteFactory(int, EntityType* type) { return new Sprite(type); }
}  // namespace

EntityType* RegisterSpriteType() {
  if (Sprite::s_type) return Sprite::s_type;
  EntityType* type = new EntityType("Sprite", RegisterPivotNodeType());
  Sprite::s_type = type;
  type->SetFactory(SpriteFactory);
  type->Finalize();
  return type;
}

void UnregisterSpriteType() {
  delete Sprite::s_type;
  Sprite::s_type = nullptr;
}
