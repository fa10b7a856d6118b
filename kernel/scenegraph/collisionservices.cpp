/*
 * Holds one global pointer for each service that collision nodes use, so the scene graph can call
 * the subsystems above it without linking to them. The getters return null until something is
 * installed; each setter returns the value it displaced, which lets a caller put it back later.
 */
#include "kernel/scenegraph/collisionservices.h"

namespace {

// Nothing is deleted here: the displaced pointer goes back to the caller, and ownership stays
// outside.
template <typename T>
T* SwapCollisionService(T*& slot, T* value) {
  T* previous = slot;
  slot = value;
  return previous;
}

SceneCollisionPhysics* g_collisionPhysics = nullptr;
ScenePivotBooks* g_books = nullptr;
ScenePivotMaterials* g_pivotMaterials = nullptr;
SceneAIWorld* g_ai = nullptr;
CollisionNodeAttachmentFactory g_attachmentFactory = nullptr;

}  // namespace

// Records are made with new and freed with delete in this pair, so FreeContactRecord must get only
// pointers from NewContactRecord, or null.
PhysicsContactRecord* NewContactRecord() { return new PhysicsContactRecord(); }
void FreeContactRecord(PhysicsContactRecord* record) { delete record; }

SceneCollisionPhysics* GetSceneCollisionPhysics() { return g_collisionPhysics; }
SceneCollisionPhysics* SetSceneCollisionPhysics(SceneCollisionPhysics* physics) { return SwapCollisionService(g_collisionPhysics, physics); }
ScenePivotBooks* GetScenePivotBooks() { return g_books; }
ScenePivotBooks* SetScenePivotBooks(ScenePivotBooks* books) { return SwapCollisionService(g_books, books); }
ScenePivotMaterials* GetScenePivotMaterials() { return g_pivotMaterials; }
ScenePivotMaterials* SetScenePivotMaterials(ScenePivotMaterials* materials) {
  return SwapCollisionService(g_pivotMaterials, materials);
}
SceneAIWorld* GetSceneAIWorld() { return g_ai; }
SceneAIWorld* SetSceneAIWorld(SceneAIWorld* world) { return SwapCollisionService(g_ai, world); }
CollisionNodeAttachmentFactory GetCollisionNodeAttachmentFactory() { return g_attachmentFactory; }
CollisionNodeAttachmentFactory SetCollisionNodeAttachmentFactory(CollisionNodeAttachmentFactory factory) {
  return SwapCollisionService(g_attachmentFactory, factory);
}
