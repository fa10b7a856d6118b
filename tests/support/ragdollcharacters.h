#pragma once
// Characters with a ragdoll in a running physics scene, under the game
// modules' kit: the engine's Character node (bare or under a script type
// on that base) of a model whose named bones each carry a collision box,
// so that each such bone is one rigid-body actor of the character's
// articulated body. The actors live in the rigid scene of a PhysicsScene
// whose frame clock the test steps: their velocities are the scene's.
//
// Made after the kit has started with UsePhysicsNodeTypes,
// UseCharacterNodeType and UseRealPhysicsWorld; gone before the kit (the
// characters first, then the physics and the models).
#include <memory>
#include <string>
#include <vector>

#include "kernel/script/entity/entity.h"
#include "libs/toolbox/vector.h"
#include "tests/support/physicsscene.h"

class Gfx;
class GameModuleKit;
class ScopedTempDir;

struct RagdollModelRecipe {
  std::string path;
  // The bones (pivots 1 on; pivot 0 is the model's "root"), each one unit
  // above its parent (a bone index, -1 for the root pivot, which stands at
  // the model's origin).
  std::vector<std::string> bones;
  std::vector<int> parents;
  // The bones (indices) that carry no box (no actor).
  std::vector<int> withoutActor;
};

class RagdollCharacters {
public:
  explicit RagdollCharacters(GameModuleKit& kit);
  ~RagdollCharacters();
  RagdollCharacters(const RagdollCharacters&) = delete;
  RagdollCharacters& operator=(const RagdollCharacters&) = delete;

  // Writes the model through the model kind's own writer and loads it back
  // (once per path); false on failure.
  bool LoadModel(const RagdollModelRecipe& recipe);
  // A character of script (null: the bare Character node) under the scene
  // root, of the loaded model, standing at the position, its ragdoll's
  // actors made in the rigid scene (kinematic, as a character stands).
  Entity* Make(const char* script, const char* name, const char* modelPath, const Vector& at);
  // A character's (or any collision node's) ragdoll, its articulated body,
  // and the body's actors in order.
  Entity* Body(Entity* node) const;
  std::vector<Entity*> Actors(Entity* node) const;
  // Lets the ragdoll's actors move freely (dynamic).
  void Release(Entity* character);

  // The physics world node, the scene's static boxes and loose models.
  PhysicsScene& Physics() { return *m_physics; }
  // One physics frame of the seconds given.
  void Step(float seconds) { m_physics->Step(seconds); }

private:
  GameModuleKit& m_kit;
  std::unique_ptr<ScopedTempDir> m_dir;
  Gfx* m_ownGfx = nullptr;
  std::unique_ptr<PhysicsScene> m_physics;
  std::vector<std::string> m_loaded;
};
