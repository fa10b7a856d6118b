#include "kernel/scenegraph/sprite.h"

#include "kernel/scenegraph/sceneoutputs.h"
#include "kernel/script/entity/entitytype.h"

EntityType* Sprite::s_type = nullptr;

Sprite::Sprite(EntityType* type) : PivotNode(type) {}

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
