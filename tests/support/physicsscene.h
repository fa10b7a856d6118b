#pragma once
// The engine's physics under the game modules' kit: the physics system over
// a frame clock the test steps, the pivot books the collision nodes read
// ("stone" for collision volumes, "default" for the rest), and the nodes a
// physics test stands on: the physics world node, static boxes and capsules.
// Made after the kit has started with UsePhysicsNodeTypes; gone before the
// kit (what it made is deleted in reverse order, then the system).
#include <memory>
#include <vector>

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/model.h"
#include "kernel/script/entity/entity.h"
#include "libs/toolbox/vector.h"
#include "main/physicssteps.h"
#include "main/velmarengine.h"
#include "tests/support/assetkit.h"
#include "tests/support/fakescene.h"
#include "tests/support/gamekit.h"
#include "tests/support/pivotbookkit.h"

class PhysicsScene {
public:
  explicit PhysicsScene(GameModuleKit& kit);
  ~PhysicsScene();

  PhysicsScene(const PhysicsScene&) = delete;
  PhysicsScene& operator=(const PhysicsScene&) = delete;

  // Both books were made.
  bool Ready() const { return m_stone != nullptr && m_default != nullptr; }
  PivotBook* StoneBook() { return m_stone; }
  PivotBook* DefaultBook() { return m_default; }
  // A further book at path whose sheets carry the names, in order (a node
  // type's own book, as "/pivotbooks/mockupbox.pb"); null when it cannot be
  // made.
  PivotBook* MakeBook(const char* path, std::initializer_list<const char*> sheetNames) {
    return m_books->MakeBook(path, sheetNames);
  }

  // A physics world node under the scene root (made once; null without the
  // engine's PhysicsWorld type).
  Entity* World();
  // A static box of half extents half at the position, under the root.
  CollisionBoxNode* Box(const Vector& at, const Vector& half);
  // A capsule of script (null: the bare node type) under parent (null: the
  // root), 1.8 high and 0.6 wide, of the physics type (4: controller, 1:
  // rigid body) and movement type at the position.
  CollisionCapsuleNode* Capsule(const char* script, const char* name, Node* parent, const Vector& at, int physicsType,
                                int movementType);
  // A model under the root at the position whose resource (built once per
  // path) has one pivot with a collision box of half extents half, its body
  // dynamic: a loose object the physics moves. With pivots above 1 the
  // resource has that many such pivots side by side along x (one actor each).
  // The resource is of resourceType when one is given (a script type on
  // ModelRes), else a plain ModelRes.
  Model* LooseModel(const char* path, const Vector& at, const Vector& half, int pivots = 1,
                    AssetType* resourceType = nullptr);
  // The asset kit the scene's assets are made with (models, textures).
  AssetKit& Assets() { return *m_assets; }
  // Deleted with the scene, after what was made before it.
  void Keep(Entity* e) { m_made.push_back(EntityRef(e)); }

  // One physics frame of the seconds given: the step starts and its
  // results are taken.
  void Step(float seconds);
  // One game frame on both clocks: the physics step of physicsSeconds (so
  // "physicsTimePassed" and "physicsRemainingTime" come from its
  // accumulator), then the kit's step of realSeconds ("timepassed").
  void StepFrame(float physicsSeconds, float realSeconds) {
    Step(physicsSeconds);
    m_kit.Step(realSeconds);
  }
  int32_t Frame() const { return m_source.frame; }
  // The scene's node update: every node registered for it (the collision
  // nodes that hold reports for their subscribers) delivers what it holds.
  void DeliverContacts();

private:
  class FrameSource : public PhysicsFrameSource {
  public:
    int32_t GetFrameCounter() override { return frame; }
    float GetScaledFrameTime() override { return seconds; }
    int32_t frame = 0;
    float seconds = 1.0f / 60.0f;
  };

  Node* Root();

  GameModuleKit& m_kit;
  std::unique_ptr<AssetKit> m_assets;
  std::unique_ptr<FakeScene> m_scene;
  std::unique_ptr<PivotBookKit> m_books;
  FrameSource m_source;
  VelmarEngineClass m_engine;
  bool m_ownsModelRes = false;
  PivotBook* m_stone = nullptr;
  PivotBook* m_default = nullptr;
  Entity* m_world = nullptr;
  std::vector<EntityRef> m_made;
};
