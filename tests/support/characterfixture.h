#pragma once
// Brings up what a character stands on: the script registries, the scene
// graph, animation, physics and character types, a physics system over our
// layer with the engine's body seams, a scene frame whose time the test
// sets, and an asset manager over a temporary project folder with a skin
// texture. Character models are written by the model kind's own writer and
// loaded back through the manager.
//
// The standard fixture "/models/arm.model": pivot 0 "root", pivot 1
// "upper" at the origin and pivot 2 "lower" one unit up (y) under it; each
// bone pivot has a collision box (a two-actor ragdoll). Pivot 0 carries
// two meshes: a box of y 0..1 weighted fully to bone 1 and a box of y 1..2
// whose bottom corners are split half and half between bones 1 and 2 and
// whose top corners follow bone 2.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/character/character.h"
#include "main/physicssteps.h"
#include "main/velmarengine.h"
#include "tests/support/pivotbookkit.h"
#include "tests/support/fakescene.h"
#include "tests/support/fakeanimsceneframe.h"
#include "tests/support/textureassetkit.h"

class DataTypeRegistry;
class EntityRegistry;
class ModelRes;

struct CharacterModelRecipe {
  std::string path = "/models/arm.model";
  // Bones in a chain, each one unit above its parent; 2 gives the standard
  // fixture (named "upper" and "lower").
  int bones = 2;
  // When not empty, the bones' names and parents (bone indices, -1 the root
  // pivot) instead of the chain; a bone sits one unit up from a parent bone.
  std::vector<std::string> boneNames;
  std::vector<int> boneParents;
  // When not empty, each named bone's turn in its parent's frame (identity
  // when shorter).
  std::vector<Quat> boneRotations;
  bool skinned = true;
  bool collision = true;
  // Bones from this index on get no collision box (no actor); -1 none.
  int firstBoneWithoutActor = -1;
  // Further bones (indices) that get no collision box.
  std::vector<int> bonesWithoutActor;
  bool texture = true;
  // A second mesh whose texture path names no texture (it gets no instance).
  bool bareMeshFirst = false;
  bool shadows = false;
  // Morph channels of the upper box, in order: channel c moves every
  // corner (c + 1) x 0.1 along x.
  std::vector<std::string> morphChannels;
  // A 3 x 3 cloth "cape" (0.5 apart) hanging from (0, 1.5, -0.2), skinned to
  // bone 1, its top row painted to follow the animation.
  bool cape = false;
};

class AssetManager;

// Writes the recipe's model through the manager's derived writer and loads
// it back (its stream data too); null on failure. The textures name the
// skins of the upper and lower meshes (used when recipe.texture is set).
ModelRes* LoadCharacterModel(AssetManager& manager, const CharacterModelRecipe& recipe, const char* skinTexture,
                             const char* lowerSkinTexture);

class CharacterFixture : public ::testing::Test {
public:
  class FrameSource : public PhysicsFrameSource {
  public:
    int32_t GetFrameCounter() override { return frame; }
    float GetScaledFrameTime() override { return scaledTime; }
    int32_t frame = 0;
    float scaledTime = 0.0f;
  };

protected:
  static constexpr const char* kSkinTexture = "/textures/skin.bmp";
  // Meshes of one texture merge: the lower mesh has a texture of its own.
  static constexpr const char* kLowerSkinTexture = "/textures/lowerskin.bmp";

  void SetUp() override;
  void TearDown() override;
  // Runs after the memory manager is set up and before the asset kit
  // (which would make a graphics device of its own when there is none).
  virtual void BeforeAssets() {}

  // Writes and loads the model; null on failure.
  ModelRes* LoadModel(const CharacterModelRecipe& recipe);
  // A character under the scene root with the model (by path), refreshed.
  Character* MakeCharacter(const char* modelPath, int physicsType = 1);
  // Sends a message by signature with the argument cells.
  static void Send(Entity* entity, const char* signature, ValueCell* cells);
  // Advances the game clock to t.
  void SetTime(float t) { m_frame->m_time = t; }

  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_registry = nullptr;
  std::unique_ptr<PivotBookKit> m_books;
  std::unique_ptr<FakeScene> m_scene;
  std::unique_ptr<FakeSceneFrame> m_frame;
  std::unique_ptr<TextureAssetKit> m_textures;
  FrameSource m_source;
  VelmarEngineClass m_engine;
  Node* m_root = nullptr;
  std::vector<Entity*> m_entities;
};
