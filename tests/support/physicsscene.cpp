/*
 * Sets up a physics system with the scene, assets and pivot books its nodes need, and runs it from
 * a clock the test controls. Nodes made here are recorded as entity references and deleted in
 * reverse when the scene ends. A step sets the clock, starts the physics and collects the results
 * before returning, while contact reports wait until they are delivered separately.
 */
#include "tests/support/physicsscene.h"

#include <cstdio>

#include "kernel/scenegraph/collisionnode.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_physicsworld.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/interface/registries.h"

PhysicsScene::PhysicsScene(GameModuleKit& kit) : m_kit(kit) {
  m_assets.reset(new AssetKit());
  m_scene.reset(new FakeScene());
  m_scene->m_root = Root();
  m_scene->m_playMode = 0;
  // The clock is installed before the physics system is created.
  SetPhysicsFrameSource(&m_source);
  SetPhysicsSdkFactory(nullptr);
  CreatePhysicsSystem(m_engine);
  m_books.reset(new PivotBookKit());
  // Registered only when absent, and remembered so that the destructor removes only its own
  // registration.
  if (!ModelRes::s_type) m_ownsModelRes = ModelRes::Register() != nullptr;
  m_stone = m_books->MakeBook(CollisionVolumeNode::kPivotBookName, {"stone"});
  m_default = m_books->MakeBook(CollisionNode::kDefaultPivotBook, {"default"});
}

// Pending results are taken first, so no step is outstanding while nodes are deleted. The nodes go
// before the physics system, and the assets before the model resource type is unregistered.
PhysicsScene::~PhysicsScene() {
  if (Physics::PhysicsSystem::Get()) Physics::PhysicsSystem::Get()->TakeAllResults();
  for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
    // The reference is null for an entity that is already gone, for instance when a test deleted
    // it.
    if (Entity* e = it->Get()) m_kit.Kit().DeleteEntity(e);
  }
  DestroyPhysicsSystem(m_engine);
  // The source is a member of this object, so the global pointer must not outlive it.
  SetPhysicsFrameSource(nullptr);
  m_scene.reset();
  m_assets->Manager().DeleteAllAssets();
  m_books.reset();
  if (m_ownsModelRes) ModelRes::Unregister();
  m_assets.reset();
}

Node* PhysicsScene::Root() { return CastToNodeClass(reinterpret_cast<Entity*>(m_kit.Scene())); }

// Returns the cached node after the first success, while a failed creation is tried again on the
// next call.
Entity* PhysicsScene::World() {
  if (m_world || !Physics::PhysicsWorld::s_type) return m_world;
  m_world = Physics::PhysicsWorld::s_type->CreateInstance(0);
  if (!m_world) return nullptr;
  CastToNodeClass(m_world)->SetParent(Root());
  Keep(m_world);
  return m_world;
}

CollisionBoxNode* PhysicsScene::Box(const Vector& at, const Vector& half) {
  Entity* e = m_kit.MakeNode("CollisionBoxNode", "box", Root());
  if (!e) return nullptr;
  Keep(e);
  CollisionBoxNode* box = static_cast<CollisionBoxNode*>(e);
  // The node takes full sizes, so a half extent of 0.5 becomes a width of 1.
  box->SetWidth(half.x * 2.0f);
  box->SetHeight(half.y * 2.0f);
  box->SetDepth(half.z * 2.0f);
  box->SetPhysicsType(1);
  box->SetMovementType(0);
  box->GetTransform().SetWorldPosition(at);
  box->UpdateWorldTransform();
  return box;
}

CollisionCapsuleNode* PhysicsScene::Capsule(const char* script, const char* name, Node* parent, const Vector& at,
                                            int physicsType, int movementType) {
  // Resolved once, so both ways of making the node use the same parent.
  Node* under = parent ? parent : Root();
  Entity* e = script ? m_kit.Make(script, name, "CollisionCapsuleNode", under)
                     : m_kit.MakeNode("CollisionCapsuleNode", name, under);
  if (!e) return nullptr;
  Keep(e);
  CollisionCapsuleNode* capsule = static_cast<CollisionCapsuleNode*>(e);
  capsule->SetHeight(1.8f);
  capsule->SetWidth(0.6f);
  capsule->SetPhysicsType(physicsType);
  capsule->SetMovementType(movementType);
  capsule->GetTransform().SetWorldPosition(at);
  capsule->UpdateWorldTransform();
  return capsule;
}

// Results left from an earlier step are taken before a new one starts. The frame counter moves on
// only after the start, so the step begins under the old number.
void PhysicsScene::Step(float seconds) {
  Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get();
  if (!system) return;
  m_source.seconds = seconds;
  system->TakeAllResults();
  Physics::StartFramePhysics();
  ++m_source.frame;
  system->TakeAllResults();
}

void PhysicsScene::DeliverContacts() {
  // Works on a copy because an update may change the set being walked. The check in the loop then
  // skips nodes that were unregistered, or deleted, by an earlier update.
  const std::vector<Node*> registered(m_scene->m_updateSet.begin(), m_scene->m_updateSet.end());
  for (Node* node : registered) {
    if (m_scene->IsRegistered(node)) node->Update();
  }
}

Model* PhysicsScene::LooseModel(const char* path, const Vector& at, const Vector& half, int pivots,
                                AssetType* resourceType) {
  if (!ModelRes::s_type) return nullptr;
  // A resource already known at this path is reused, and then half, pivots and resourceType have
  // no effect. Use another path for another shape.
  if (!AssetManager::GetInstance()->FindAsset(path, ModelRes::s_type)) {
    ModelRes* res = CastToModelRes(m_assets->MakeAsset(resourceType ? resourceType : ModelRes::s_type, path));
    if (!res) return nullptr;
    ModelSource source;
    source.modelName = path;
    source.pivots.Resize(pivots);
    for (int i = 0; i < pivots; ++i) {
      char name[16];
      std::snprintf(name, sizeof(name), i == 0 ? "body" : "body%d", i);
      source.pivots[i].name = name;
      source.pivots[i].id = i + 1;
      // Boxes are two half extents wide and three apart, leaving a gap: with half.x 0.5 they sit
      // at 0, 1.5 and 3, with 0.5 free between neighbours.
      source.pivots[i].position = Vector4(half.x * 3.0f * static_cast<float>(i), 0.0f, 0.0f, 0.0f);
      ModelCollisionShape shape;
      shape.volume = new CollisionBox(half.x * 2.0f, half.y * 2.0f, half.z * 2.0f);
      source.pivots[i].collisionShapes.PushBack(shape);
    }
    if (!res->LoadFromSource(source)) return nullptr;
    // Marked as loaded only after the source was accepted.
    res->SetLoadedFrom(1, 0);
  }
  Model* model = static_cast<Model*>(m_kit.MakeNode("Model", "loose model", Root()));
  if (!model) return nullptr;
  Keep(model);
  model->GetTransform().SetWorldPosition(at);
  model->UpdateWorldTransform();
  ValueCell cell = 0;
  // The model is given its resource by path, so the asset must exist by this point.
  SetCellText(&cell, path);
  model->SetProperty(GetPropertyId("modelRes"), &cell);
  model->SetMovementType(2);
  return model;
}
