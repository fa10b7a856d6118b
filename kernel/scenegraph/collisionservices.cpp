#include "kernel/scenegraph/collisionservices.h"

namespace {

template <typename T>
T* Swap(T*& slot, T* value) {
  T* previous = slot;
  slot = value;
  return previous;
}

SceneCollisionPhysics* g_physics = nullptr;
ScenePivotBooks* g_books = nullptr;
SceneAIWorld* g_ai = nullptr;
CollisionNodeAttachmentFactory g_attachmentFactory = nullptr;

}  // namespace

PhysicsContactRecord* NewContactRecord() { return new PhysicsContactRecord(); }
void FreeContactRecord(PhysicsContactRecord* record) { delete record; }

SceneCollisionPhysics* GetSceneCollisionPhysics() { return g_physics; }
SceneCollisionPhysics* SetSceneCollisionPhysics(SceneCollisionPhysics* physics) { return Swap(g_physics, physics); }
ScenePivotBooks* GetScenePivotBooks() { return g_books; }
ScenePivotBooks* SetScenePivotBooks(ScenePivotBooks* books) { return Swap(g_books, books); }
SceneAIWorld* GetSceneAIWorld() { return g_ai; }
SceneAIWorld* SetSceneAIWorld(SceneAIWorld* world) { return Swap(g_ai, world); }
CollisionNodeAttachmentFactory GetCollisionNodeAttachmentFactory() { return g_attachmentFactory; }
CollisionNodeAttachmentFactory SetCollisionNodeAttachmentFactory(CollisionNodeAttachmentFactory factory) {
  return Swap(g_attachmentFactory, factory);
}
