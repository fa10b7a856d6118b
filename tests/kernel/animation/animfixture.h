#pragma once
// The animation runtime on real characters: the character fixture (script
// registries, scene graph, animation, physics and character types, an asset
// manager), clip assets kept by a recording stand-in of the animation
// assets, and character models written by the model writer and loaded back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/animation/animlayer.h"
#include "kernel/animation/animslot.h"
#include "kernel/animation/bonenodes.h"
#include "kernel/script/entity/entitytype.h"
#include "tests/support/characterfixture.h"
#include "tests/support/fakeanimation.h"
#include "tests/support/logcapture.h"

class AnimFixture : public CharacterFixture {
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
  // A skinned model at path with these bones (parents are bone indices, -1
  // the root pivot) and morph channels, written and loaded back; null on
  // failure.
  ModelRes* LoadSkeletonModel(const char* path, const std::vector<std::string>& bones, const std::vector<int>& parents,
                              const std::vector<std::string>& channels = {});
  // A kinematic character without physics showing the model, under the
  // scene root.
  using CharacterFixture::MakeCharacter;
  Character* MakeCharacter(ModelRes* model);

  // The messages queued on a character by signature (and receiver).
  int CountQueued(Character* character, const char* signature, Entity* receiver = nullptr) const;
  // The last message queued on the fixture's character.
  const Character::QueuedCharacterMessage& LastQueued() const;

  FakeAnimationAssets* m_assets = nullptr;
  LogCapture* m_log = nullptr;
  Node* m_sceneRoot = nullptr;
  std::vector<Node*> m_roots;
  std::vector<float> m_morphWeights;
  Character* m_character = nullptr;
};
