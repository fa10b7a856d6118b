#include "tests/support/fakeanimation.h"

#include "kernel/animation/nametable.h"
#include "kernel/script/entity/entitytype.h"

// ---------------------------------------------------------------- assets

FakeAnimationAssets::FakeAnimationAssets() : m_previous(SetAnimationAssets(this)) {}

FakeAnimationAssets::~FakeAnimationAssets() {
  SetAnimationAssets(m_previous);
  for (Animation* animation : m_animations) DeleteEntity(animation);
  for (ModelRes* model : m_models) DeleteEntity(model);
}

Animation* FakeAnimationAssets::AddAnimation(const char* path, int frameCount, float duration) {
  Animation* animation = CastToAnimation(Animation::s_type ? Animation::s_type->CreateAsset(nullptr) : nullptr);
  if (!animation) return nullptr;
  animation->SetName(path);
  animation->SetTiming(30.0f, duration, frameCount);
  animation->SetLoadedFrom(1, 0);
  m_animations.push_back(animation);
  return animation;
}

ModelRes* FakeAnimationAssets::AddModelRes(const std::vector<std::string>& boneNames, const std::vector<int>& parents,
                                           const std::vector<std::string>& channelNames) {
  ModelRes* model = CastToModelRes(ModelRes::s_type ? ModelRes::s_type->CreateAsset(nullptr) : nullptr);
  if (!model) return nullptr;
  model->SetName(("/models/fake" + std::to_string(m_models.size()) + ".model").c_str());
  m_models.push_back(model);
  ModelSource source;
  source.skinned = true;
  const int count = static_cast<int>(boneNames.size());
  source.pivots.Resize(count + 1);
  source.pivots[0].id = 0;
  for (int b = 0; b < count; ++b) {
    ModelSourcePivot& pivot = source.pivots[b + 1];
    pivot.name = boneNames[b].c_str();
    pivot.id = b + 1;
    pivot.parentId = parents[b] < 0 ? 0 : parents[b] + 1;
    pivot.position = Vector4(parents[b] < 0 ? 0.0f : 1.0f, 0.0f, 0.0f, 0.0f);
  }
  if (!model->LoadFromSource(source)) return nullptr;
  model->SetLoadedFrom(1, 0);
  std::vector<int>& channels = m_channelIds[model];
  for (const std::string& name : channelNames) channels.push_back(GetMorphChannelNameTable().GetOrAddId(name.c_str()));
  return model;
}

Animation* FakeAnimationAssets::AcquireAnimation(const char* path, Entity*) {
  for (Animation* animation : m_animations) {
    if (path && std::string(animation->GetAssetName()) == path) {
      ++m_uses[animation];
      return animation;
    }
  }
  return nullptr;
}

void FakeAnimationAssets::ReleaseAnimation(Animation* animation, Entity*) { --m_uses[animation]; }

int FakeAnimationAssets::GetUseCount(const Animation* animation) const {
  auto it = m_uses.find(animation);
  return it == m_uses.end() ? 0 : it->second;
}

void FakeAnimationAssets::GetEvents(Animation* animation, float a, float b, vec<AnimEventRecord>& out) const {
  ++m_eventQueries;
  animation->CollectEvents(a, b, out);
}

const Skeleton* FakeAnimationAssets::GetSkeleton(ModelRes* model) const { return model ? model->GetSkeleton() : nullptr; }

int FakeAnimationAssets::GetBoneIndex(ModelRes* model, int boneId) const {
  return model ? model->GetBoneForNameId(boneId) : -1;
}

int FakeAnimationAssets::GetMorphChannelIndex(ModelRes* model, int channelId) const {
  auto it = m_channelIds.find(model);
  if (it == m_channelIds.end()) return -1;
  for (size_t i = 0; i < it->second.size(); ++i)
    if (it->second[i] == channelId) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------------- characters

FakeCharacterNode::FakeCharacterNode(EntityType* type) : PivotNode(type) {}

FakeCharacterNode::~FakeCharacterNode() { delete m_controlled; }

void FakeCharacterNode::SetModel(ModelRes* model) {
  m_model = model;
  delete m_controlled;
  m_controlled = new AnimPose(model ? model->GetSkeleton() : nullptr);
  m_controlled->Reset();
}

void FakeCharacterNode::DeliverQueue() {
  std::vector<QueuedMessage> queue;
  queue.swap(m_queue);
  for (const QueuedMessage& m : queue) {
    if (!m.receiver) continue;
    ValueCell cell = 0;
    SetCellPointer(&cell, m.argument);
    m.receiver->SendMessage(m.messageId, &cell);
  }
}

namespace {
Entity* FakeCharacterFactory(int, EntityType* type) { return new FakeCharacterNode(type); }
}  // namespace

FakeCharacters::FakeCharacters() : m_type(nullptr), m_previous(SetCharacterAnimation(this)) {
  m_type = new EntityType("Character", RegisterPivotNodeType());
  m_type->SetFactory(FakeCharacterFactory);
  m_type->Finalize();
}

FakeCharacters::~FakeCharacters() {
  delete m_type;
  SetCharacterAnimation(m_previous);
}

Node* FakeCharacters::CastToCharacter(Entity* entity) const {
  if (!entity || !entity->GetType() || !entity->GetType()->IsOfType(m_type)) return nullptr;
  return static_cast<FakeCharacterNode*>(entity);
}

void FakeCharacters::QueueMessage(Node* character, Entity* receiver, uint32_t messageId, Entity* argument) {
  static_cast<FakeCharacterNode*>(character)->m_queue.push_back(QueuedMessage{receiver, messageId, argument});
}

ModelRes* FakeCharacters::GetModelRes(Node* character, int index) const {
  return index == 0 && character ? static_cast<FakeCharacterNode*>(character)->m_model : nullptr;
}

int FakeCharacters::GetNumBones(Node* character) const {
  const ModelRes* model = GetModelRes(character, 0);
  return model && model->GetSkeleton() ? model->GetSkeleton()->GetBoneCount() : 0;
}

Vector4 FakeCharacters::GetBoneControlledModelPos(Node* character, int bone) const {
  return static_cast<FakeCharacterNode*>(character)->m_controlled->GetModelTransform(bone - 1).position;
}

Quat FakeCharacters::GetBoneControlledModelOrient(Node* character, int bone) const {
  return static_cast<FakeCharacterNode*>(character)->m_controlled->GetModelTransform(bone - 1).rotation;
}

void FakeCharacters::SetBoneModelPosAndOrient(Node* character, int bone, const Vector& position,
                                              const Quat& orientation, bool) {
  FakeCharacterNode* node = static_cast<FakeCharacterNode*>(character);
  node->m_boneSets.push_back(FakeCharacterNode::BoneSet{bone, position, orientation});
  AnimPose& pose = *node->m_controlled;
  PosQuat t(Vector4(position, 0.0f), orientation);
  const int parent = pose.GetSkeleton()->GetParent(bone - 1);
  if (parent >= 0) t = t.Multiply(pose.GetModelTransform(parent).GetInverse());
  pose.SetLocalTransform(bone - 1, t);
}
