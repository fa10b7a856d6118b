/*
 * Sets up a temporary project folder, a Gfx if there is none, and a physics scene, then builds
 * characters whose ragdolls live in that scene. A model must be loaded with LoadModel before Make
 * names its path. Body and Actors look the ragdoll up from the node on each call, and Release
 * switches the character to free movement.
 */
#include "tests/support/ragdollcharacters.h"

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/scenegraph/collisionnode.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/support/characterfixture.h"
#include "tests/support/gamekit.h"
#include "tests/support/tempdir.h"

RagdollCharacters::RagdollCharacters(GameModuleKit& kit) : m_kit(kit), m_dir(new ScopedTempDir()) {
  // Models are written into a project folder of their own and read back.
  InitDirectoryRoots(m_dir->Path().c_str(), nullptr, nullptr, nullptr);
  // m_ownGfx stays null when a Gfx already exists, so the destructor deletes only one made here.
  if (!Gfx::GetInstance()) m_ownGfx = CreateGfx(64, 64, 64, 64, 0);
  m_physics.reset(new PhysicsScene(kit));
}

RagdollCharacters::~RagdollCharacters() {
  // Taken down in the reverse order of the constructor: the physics scene, the Gfx, the file
  // system roots, and last the folder they point into.
  m_physics.reset();
  delete m_ownGfx;
  ResetFileSystem();
  m_dir.reset();
}

bool RagdollCharacters::LoadModel(const RagdollModelRecipe& recipe) {
  for (const std::string& path : m_loaded) {
    // Only the path is compared: a second recipe with the same path but other bones returns true
    // and keeps the first model.
    if (path == recipe.path) return true;
  }
  AssetManager* manager = AssetManager::GetInstance();
  if (!manager || !ModelRes::s_type || recipe.bones.size() != recipe.parents.size()) return false;
  CharacterModelRecipe model;
  model.path = recipe.path;
  model.boneNames = recipe.bones;
  model.boneParents = recipe.parents;
  model.bonesWithoutActor = recipe.withoutActor;
  model.texture = false;
  if (!LoadCharacterModel(*manager, model, nullptr, nullptr)) return false;
  // Remembered only after success, so a failed load can be tried again.
  m_loaded.push_back(recipe.path);
  return true;
}

Entity* RagdollCharacters::Make(const char* script, const char* name, const char* modelPath, const Vector& at) {
  Node* root = CastToNodeClass(reinterpret_cast<Entity*>(m_kit.Scene()));
  Entity* e = script ? m_kit.Make(script, name, "Character", root) : m_kit.MakeNode("Character", name, root);
  Character* character = e ? CastToCharacterNode(e) : nullptr;
  if (!character) return nullptr;
  m_physics->Keep(e);
  // The character is placed first, so its world transform already holds the position when the
  // model is set.
  character->GetTransform().SetWorldPosition(at);
  character->UpdateWorldTransform();
  character->SetPhysicsType(1);
  character->SetModelResByName(modelPath);
  character->UpdateWorldTransform();
  return e;
}

Entity* RagdollCharacters::Body(Entity* node) const {
  CollisionNode* c = node ? CastToCollisionNode(node) : nullptr;
  return c ? c->GetArticulatedBody() : nullptr;
}

std::vector<Entity*> RagdollCharacters::Actors(Entity* node) const {
  std::vector<Entity*> actors;
  Physics::ArticulatedBody* body = Physics::CastToArticulatedBody(Body(node));
  // The loop condition tests body, so a node without an articulated body gives an empty list.
  for (int i = 0; body && i < body->GetActorCount(); ++i) actors.push_back(body->GetActor(i));
  return actors;
}

void RagdollCharacters::Release(Entity* character) {
  if (Character* c = character ? CastToCharacterNode(character) : nullptr) c->SetMovementType(2);
}
