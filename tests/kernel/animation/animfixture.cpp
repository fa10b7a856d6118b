#include "tests/kernel/animation/animfixture.h"

#include "kernel/animation/animationtypes.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "tests/support/testscriptruntime.h"

void AnimFixture::SetUp() {
  OpenTestScriptRuntime(&m_types, &m_registry);
  RegisterSceneGraphTypes();
  RegisterAnimationTypes();
  // The clips and model resources are the real assets.
  m_assetKit = new AssetKit();
  Animation::Register();
  ModelRes::Register();
  m_scene = new FakeScene();
  m_frame = new FakeSceneFrame();
  m_assets = new FakeAnimationAssets();
  m_characters = new FakeCharacters();
  m_log = new LogCapture();
  m_sceneRoot = Make<Node>(Node::s_type);
  m_sceneRoot->SetName("root");
  m_scene->m_root = m_sceneRoot;
}

void AnimFixture::TearDown() {
  for (auto it = m_roots.rbegin(); it != m_roots.rend(); ++it)
    if (!(*it)->GetParent()) DeleteEntity(*it);
  m_roots.clear();
  delete m_log;
  delete m_characters;
  delete m_assets;
  delete m_frame;
  delete m_scene;
  m_assetKit->Manager().DeleteAllAssets();
  ModelRes::Unregister();
  Animation::Unregister();
  delete m_assetKit;
  m_assetKit = nullptr;
  UnregisterAnimationTypes();
  UnregisterSceneGraphTypes();
  CloseTestScriptRuntime(&m_types, &m_registry);
}

FakeCharacterNode* AnimFixture::MakeCharacter(ModelRes* model, Node* parent) {
  FakeCharacterNode* character = Make<FakeCharacterNode>(m_characters->m_type, parent ? parent : m_sceneRoot);
  character->SetModel(model);
  return character;
}

void AnimFixture::UpdateCharacter(FakeCharacterNode* character) {
  const Skeleton* skeleton = character->m_model->GetSkeleton();
  AnimPose pose(skeleton);
  pose.Reset();
  PooledAnimPose reference(skeleton);
  reference->ResetRootsAtOrigin();
  vec<float> morphs;
  morphs.Resize(static_cast<int>(m_morphWeights.size()));
  for (size_t i = 0; i < m_morphWeights.size(); ++i) morphs[static_cast<int>(i)] = m_morphWeights[i];
  for (Node* child = character->GetFirstChild(); child; child = child->GetNextSibling()) {
    AnimLayer* layer = CastToAnimLayer(child);
    if (layer && layer->IsEnabledInHierarchy()) layer->Evaluate(character, pose, *reference, morphs, false);
  }
  for (size_t i = 0; i < m_morphWeights.size(); ++i) m_morphWeights[i] = morphs[static_cast<int>(i)];
  character->m_controlled->Assign(pose);
  for (Node* child = character->GetFirstChild(); child; child = child->GetNextSibling()) {
    BoneAttacher* attacher = CastToBoneAttacher(child);
    if (attacher && attacher->IsEnabledInHierarchy()) attacher->SnapToBone();
  }
  character->DeliverQueue();
}

int AnimFixture::CountQueued(FakeCharacterNode* character, const char* signature, Entity* receiver) const {
  const uint32_t id = static_cast<uint32_t>(GetMessageId(signature));
  int count = 0;
  for (const QueuedMessage& m : character->m_queue)
    if (m.messageId == id && (!receiver || m.receiver == receiver)) ++count;
  return count;
}
