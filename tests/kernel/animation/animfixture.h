#pragma once
// Brings up the registries, the scene-graph and animation types, a fake
// scene with its frame clock, the asset system with the clip kind, fake
// model resources over real clips and a fake character type,
// and tears them down again.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/animation/animlayer.h"
#include "kernel/animation/animslot.h"
#include "kernel/animation/bonenodes.h"
#include "kernel/script/entity/entitytype.h"
#include "tests/support/assetkit.h"
#include "tests/support/fakeanimation.h"
#include "tests/support/fakescene.h"
#include "tests/support/fakeanimsceneframe.h"
#include "tests/support/logcapture.h"

class DataTypeRegistry;
class EntityRegistry;

class AnimFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Creates through the type's factory under parent (or as a root the
  // fixture deletes).
  template <typename T>
  T* Make(EntityType* type, Node* parent = nullptr) {
    T* node = static_cast<T*>(type->CreateInstance(0));
    if (parent) node->SetParent(parent);
    else m_roots.push_back(node);
    return node;
  }
  FakeCharacterNode* MakeCharacter(ModelRes* model, Node* parent = nullptr);

  // The character's animation update: its layers evaluated into its
  // animation pose from the bind pose, copied to the controlled pose, the
  // attachers re-snapped, the queue delivered.
  void UpdateCharacter(FakeCharacterNode* character);

  // Names of the messages queued on a character, by id.
  int CountQueued(FakeCharacterNode* character, const char* signature, Entity* receiver = nullptr) const;

  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_registry = nullptr;
  FakeScene* m_scene = nullptr;
  FakeSceneFrame* m_frame = nullptr;
  AssetKit* m_assetKit = nullptr;
  FakeAnimationAssets* m_assets = nullptr;
  FakeCharacters* m_characters = nullptr;
  LogCapture* m_log = nullptr;
  Node* m_sceneRoot = nullptr;
  std::vector<Node*> m_roots;
  std::vector<float> m_morphWeights;
};
