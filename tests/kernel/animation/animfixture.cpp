/*
 * Sets up animation tests on top of the character fixture: fake animation assets, a log capture
 * and a named scene root. Helpers load a skeleton model without collision, make a character from
 * it and look into a character's message queue. Teardown deletes the entities before the assets
 * and leaves the base fixture for last.
 */
#include "tests/kernel/animation/animfixture.h"

#include "kernel/assets/model/modelres.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/interface/registries.h"

void AnimFixture::SetUp() {
  CharacterFixture::SetUp();
  m_assets = new FakeAnimationAssets();
  m_log = new LogCapture();
  m_sceneRoot = m_root;
  m_sceneRoot->SetName("root");
}

void AnimFixture::TearDown() {
  // Roots go in reverse order of their adding; one that has been given a parent is skipped here.
  for (auto it = m_roots.rbegin(); it != m_roots.rend(); ++it)
    if (!(*it)->GetParent()) DeleteEntity(*it);
  m_roots.clear();
  // The characters and clips' users go before the clips.
  if (m_root) DeleteEntity(m_root);
  // Cleared so that the base TearDown does not meet the deleted entity.
  m_root = nullptr;
  delete m_log;
  delete m_assets;
  CharacterFixture::TearDown();
}

ModelRes* AnimFixture::LoadSkeletonModel(const char* path, const std::vector<std::string>& bones,
                                         const std::vector<int>& parents, const std::vector<std::string>& channels) {
  CharacterModelRecipe recipe;
  recipe.path = path;
  recipe.boneNames = bones;
  recipe.boneParents = parents;
  recipe.morphChannels = channels;
  recipe.collision = false;
  return LoadModel(recipe);
}

Character* AnimFixture::MakeCharacter(ModelRes* model) {
  // A null model, as from a failed load, gives a null character instead of a crash here.
  return model ? CharacterFixture::MakeCharacter(model->GetAssetName(), 0) : nullptr;
}

int AnimFixture::CountQueued(Character* character, const char* signature, Entity* receiver) const {
  const uint32_t id = static_cast<uint32_t>(GetMessageId(signature));
  int count = 0;
  for (int i = 0; i < character->GetQueuedMessageCount(); ++i) {
    const Character::QueuedCharacterMessage& m = character->GetQueuedMessage(i);
    // A null receiver counts the message for every target.
    if (m.messageId == id && (!receiver || m.target.Get() == receiver)) ++count;
  }
  return count;
}

const Character::QueuedCharacterMessage& AnimFixture::LastQueued() const {
  // At least one message must be queued, since an empty queue would give index -1.
  return m_character->GetQueuedMessage(m_character->GetQueuedMessageCount() - 1);
}
