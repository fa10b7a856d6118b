/*
 * Blends or adds animation into a character's pose through a tree of layers. Evaluate steps the
 * ease, zeroes the accumulators in m_work, then either runs the child layers into a scratch pose
 * or averages the child blend sources, and ApplyResult writes the outcome to the target. After a
 * child layer's Evaluate, its parent reads the child's accumulators to learn which bones and morph
 * channels it touched. The type has to be registered before a cast to AnimLayer can succeed, and
 * registration also supplies the ids of the messages queued when an ease ends.
 */
#include "kernel/animation/animlayer.h"

#include <cmath>

#include "kernel/animation/animpose.h"
#include "kernel/animation/animservices.h"
#include "kernel/scenegraph/sceneframe.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/logsink.h"

EntityType* AnimLayer::s_type = nullptr;
// Both ids are filled in by RegisterAnimLayerType. 0xFFFFFFFF means not registered, and UpdateEase
// then queues nothing.
uint32_t AnimLayer::s_easeInDoneId = 0xFFFFFFFFu;
uint32_t AnimLayer::s_easeOutDoneId = 0xFFFFFFFFu;

namespace {

// A layer at or below this weight leaves the pose alone, and a blend source below it is neither
// applied nor counted in the total.
const float kMinWeight = 0.00001f;
const float kPi = 3.14159265f;

template <typename T>
void SizeAndZero(vec<T>& array, int count, const T& zero) {
  array.Clear();
  array.Resize(count, zero);
}

// The additive delta of one bone: the result's rotation scaled in angle by
// the weight, its position scaled by the weight.
PosQuat AdditiveDelta(const PosQuat& result, float weight) {
  const Quat& r = result.rotation;
  float angle = 0.0f;
  Vector axis(1.0f, 0.0f, 0.0f);
  // At w = 1 or -1, or just past them through rounding, the angle stays 0 and the delta has no
  // rotation; acos is undefined beyond that range.
  if (r.w < 1.0f && r.w > -1.0f) {
    angle = 2.0f * std::acos(r.w);
    const float root = std::sqrt(1.0f - r.w * r.w);
    axis = root != 0.0f ? Vector(r.x, r.y, r.z) / root : Vector();
  }
  // Takes the shorter way round, so that a partial weight doesn't swing the bone along the long
  // arc. With w = -0.5 the angle is 4.189 and becomes -2.094; at weight 0.5, h is then -0.524.
  if (angle > kPi) angle -= 2.0f * kPi;
  if (axis.LengthSquared() > 0.0f) {
    axis.Normalize();
  } else {
    axis.Set(1.0f, 0.0f, 0.0f);
  }
  const float h = angle * weight * 0.5f;
  const float s = FlushTiny(std::sin(h));
  const float c = FlushTiny(std::cos(h));
  return PosQuat(result.position * weight, Quat(axis.x * s, axis.y * s, axis.z * s, c));
}

}  // namespace

AnimLayer::AnimLayer(EntityType* type) : Node(type), m_weight(1.0f), m_additive(0), m_inheritedAdditive(0) {}

AnimLayer::~AnimLayer() {}

// The check follows the base call because it walks the children of the new parent. It only warns:
// the layer stays attached, and the return keeps it to one warning per call.
void AnimLayer::SetParent(Entity* parent) {
  Node::SetParent(parent);
  Node* node = GetParent();
  if (!node) return;
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
    if (CastToAnimBlendSource(child)) {
      FormWarning("InvalidLayerBlend", "Blendsource cannot blend with layers. Only the layers will be used. SessionID %i ",
                  GetSessionID());
      return;
    }
  }
}

// Setting the weight directly also puts the ease state back to normal, without queueing a done
// message.
void AnimLayer::SetWeight(float weight) {
  m_weight = weight;
  m_ease.state = ANIM_EASE_NORMAL;
}

void AnimLayer::EaseIn(float duration) { m_ease.EaseIn(duration, m_weight, GetSceneCurrentTime()); }

void AnimLayer::EaseOut(float duration) { m_ease.EaseOut(duration, m_weight, GetSceneCurrentTime()); }

// Step reports which kind of ease has just ended, or ANIM_EASE_NORMAL if none has. The done
// message is queued for the callback node rather than handled here, in the middle of an
// evaluation.
void AnimLayer::UpdateEase(Node* character) {
  const int ended = m_ease.Step(GetSceneCurrentTime(), m_weight);
  if (ended == ANIM_EASE_NORMAL) return;
  Node* callback = GetCallBackNode();
  CharacterAnimation* characters = GetCharacterAnimation();
  const uint32_t message = ended == ANIM_EASING_IN ? s_easeInDoneId : s_easeOutDoneId;
  if (callback && characters && message != 0xFFFFFFFFu) characters->QueueMessage(character, callback, message, this);
}

void AnimLayer::PrepareAccumulators(int bones, int channels) {
  // The rotation starts as four zeros, not as the identity, because weighted samples are summed
  // into it and normalised later.
  SizeAndZero(m_work.bones, bones, PosQuat(Vector4(0.0f, 0.0f, 0.0f, 0.0f), Quat(0.0f, 0.0f, 0.0f, 0.0f)));
  SizeAndZero(m_work.boneWeights, bones, 0.0f);
  SizeAndZero(m_work.boneSums, bones, 0.0f);
  SizeAndZero(m_work.morphs, channels, 0.0f);
  SizeAndZero(m_work.morphWeights, channels, 0.0f);
  SizeAndZero(m_work.morphSums, channels, 0.0f);
}

void AnimLayer::Evaluate(Node* character, AnimPose& target, AnimPose& reference, vec<float>& morphWeights,
                         bool inheritedAdditive) {
  // The ease is stepped before the weight test, or a layer resting at weight 0 could never ease
  // in. The accumulators are also cleared before that test, since a parent layer reads them even
  // when this layer returns early.
  UpdateEase(character);
  CharacterAnimation* characters = GetCharacterAnimation();
  PrepareAccumulators(characters ? characters->GetNumBones(character) : 0, morphWeights.Count());
  if (m_weight <= kMinWeight) return;
  m_inheritedAdditive = inheritedAdditive ? 1 : 0;

  AnimationAssets* assets = GetAnimationAssets();
  ModelRes* model = characters ? characters->GetModelRes(character, 0) : nullptr;
  PooledAnimPose scratch(model && assets ? assets->GetSkeleton(model) : nullptr);
  // A pooled pose can still hold transforms from its last use, so it is put in the bind pose
  // before sub-layers blend into it.
  scratch->Reset();

  bool hasLayers = false;
  // One child layer is enough to switch to the sub-layer branch, where blend sources among the
  // children are skipped.
  for (Node* child = GetFirstChild(); child && !hasLayers; child = child->GetNextSibling())
    hasLayers = CastToAnimLayer(child) != nullptr;

  const PosQuat* result;
  if (hasLayers) {
    const bool additive = m_additive || m_inheritedAdditive;
    for (Node* child = GetFirstChild(); child; child = child->GetNextSibling()) {
      AnimLayer* layer = CastToAnimLayer(child);
      if (!layer) continue;
      // The sub-layer writes its morphs straight into this layer's array, which
      // PrepareAccumulators has zeroed. The additive flag passes down so that nested layers know
      // an ancestor will do the adding.
      layer->Evaluate(character, *scratch, reference, m_work.morphs, additive);
      const AnimLayerAccumulators& sub = layer->GetAccumulators();
      // The weight is assigned, not summed, so a bone touched by three sub-layers still gets this
      // layer's weight once. Bones no sub-layer touched stay at 0 and are left alone by
      // ApplyResult.
      for (int b = 0; b < sub.boneWeights.Count() && b < m_work.boneWeights.Count(); ++b)
        if (sub.boneWeights[b] != 0.0f) m_work.boneWeights[b] = m_weight;
      for (int c = 0; c < sub.morphWeights.Count() && c < m_work.morphWeights.Count(); ++c)
        if (sub.morphWeights[c] != 0.0f) m_work.morphWeights[c] = m_weight;
    }
    result = scratch->GetLocals();
  } else {
    BlendSources(character, reference);
    result = m_work.bones.Data();
  }
  ApplyResult(target, result);
  // Moves each channel toward the layer's value by its weight: from 0.2 toward 1.0 at weight 0.5
  // gives 0.6. A weight of 0 leaves the channel as it was.
  for (int c = 0; c < morphWeights.Count(); ++c)
    morphWeights[c] += (m_work.morphs[c] - morphWeights[c]) * m_work.morphWeights[c];
}

void AnimLayer::BlendSources(Node* character, AnimPose& reference) {
  const bool additive = m_additive || m_inheritedAdditive;
  float total = 0.0f;
  for (Node* child = GetFirstChild(); child; child = child->GetNextSibling()) {
    AnimBlendSource* source = CastToAnimBlendSource(child);
    if (!source || !source->IsThisEnabled() || source->GetWeight() < kMinWeight) continue;
    // The source has to be applied for this character before its bones and morphs are accumulated.
    source->Apply(character);
    source->AccumulateBones(m_work, m_weight, reference, additive);
    source->AccumulateMorphs(m_work, m_weight);
    total += source->GetWeight();
  }
  const int bones = m_work.bones.Count() < reference.GetBoneCount() ? m_work.bones.Count() : reference.GetBoneCount();
  for (int b = 0; b < bones; ++b) {
    const float sum = m_work.boneSums[b];
    if (sum != 0.0f) {
      // Fills the share that sources not driving this bone leave open. With a total of 1.0 and a
      // bone sum of 0.25, the reference pose goes in with weight 0.75.
      if (total > sum) m_work.bones[b].AddWeighted(reference.GetLocalTransform(b), total - sum);
      m_work.bones[b].NormaliseAccumulated(total);
    } else {
      m_work.bones[b] = reference.GetLocalTransform(b);
    }
  }
  for (int c = 0; c < m_work.morphs.Count(); ++c) {
    // Morphs are divided by their own sum, not by the total, so a channel driven by only some of
    // the sources isn't pulled toward a reference.
    const float sum = m_work.morphSums[c];
    m_work.morphs[c] = sum != 0.0f ? m_work.morphs[c] / sum : 0.0f;
  }
}

void AnimLayer::ApplyResult(AnimPose& target, const PosQuat* result) {
  int bones = target.GetBoneCount();
  if (m_work.boneWeights.Count() < bones) bones = m_work.boneWeights.Count();
  PosQuat* locals = target.GetLocalsForEdit();
  // An additive layer below another additive layer interpolates into the scratch pose; only the
  // outermost one adds, otherwise the delta would be applied at more than one level.
  const bool blend = !m_additive || m_inheritedAdditive;
  for (int b = 0; b < bones; ++b) {
    const float weight = m_work.boneWeights[b];
    if (weight == 0.0f) continue;  // the bone keeps its transform exactly
    if (blend) {
      PosQuat::Interpolate(locals[b], result[b], weight, locals[b]);
    } else {
      // The delta takes the place of the child in the product, the same order in which AnimPose
      // multiplies a local transform by its parent's.
      locals[b] = AdditiveDelta(result[b], weight).Multiply(locals[b]);
    }
  }
}

AnimLayer* CastToAnimLayer(Entity* entity) {
  // Returns null for a null entity, for another type, and as long as the type isn't registered.
  if (!entity || !AnimLayer::s_type || !entity->GetType() || !entity->GetType()->IsOfType(AnimLayer::s_type))
    return nullptr;
  return static_cast<AnimLayer*>(entity);
}

// ---------------------------------------------------------------- registration

namespace {

// The cast from void* is unchecked, so the thunks and handlers below must only be given AnimLayer
// objects.
AnimLayer* Layer(void* object) { return static_cast<AnimLayer*>(object); }

float GetLayerWeightThunk(void* l) { return Layer(l)->GetWeight(); }
void SetLayerWeightThunk(void* l, float v) { Layer(l)->SetWeight(v); }
float GetLayerEaseInDurationThunk(void* l) { return Layer(l)->m_easeInDuration; }
void SetLayerEaseInDurationThunk(void* l, float v) { Layer(l)->m_easeInDuration = v; }
float GetLayerEaseOutDurationThunk(void* l) { return Layer(l)->m_easeOutDuration; }
void SetLayerEaseOutDurationThunk(void* l, float v) { Layer(l)->m_easeOutDuration = v; }
uint32_t GetEaseStateThunk(void* l) { return static_cast<uint32_t>(Layer(l)->GetEaseState()); }
uint8_t GetIsAdditiveThunk(void* l) { return Layer(l)->GetIsAdditive() ? 1 : 0; }
void SetIsAdditiveThunk(void* l, uint8_t v) { Layer(l)->SetIsAdditive(v != 0); }

void LayerEaseInMSG(void* l, ValueCell*) { Layer(l)->EaseIn(Layer(l)->m_easeInDuration); }
void LayerEaseOutMSG(void* l, ValueCell*) { Layer(l)->EaseOut(Layer(l)->m_easeOutDuration); }
void LayerSetCallBackNodeMSG(void* l, ValueCell* a) { Layer(l)->SetCallBackNode(static_cast<Entity*>(GetCellPointer(a))); }

Entity* AnimLayerFactory(int, EntityType* type) { return new AnimLayer(type); }

}  // namespace

EntityType* RegisterAnimLayerType() {
  // Calling this again returns the existing type, so properties and messages aren't added twice.
  if (AnimLayer::s_type) return AnimLayer::s_type;
  EntityType* type = new EntityType("AnimLayer", RegisterNodeType());
  AnimLayer::s_type = type;
  type->SetFactory(AnimLayerFactory);
  type->AddNumberProperty("animLayerWeight", GetLayerWeightThunk, "AnimLayer::GetWeight", SetLayerWeightThunk,
                          "AnimLayer::SetWeight", "control=slider|min=0.0|max=1.0", "float");
  type->AddNumberProperty("easeInDuration", GetLayerEaseInDurationThunk, "AnimLayer::GetEaseInDuration",
                          SetLayerEaseInDurationThunk, "AnimLayer::SetEaseInDuration", "control=slider|min=0.0|max=10.0",
                          "float");
  type->AddNumberProperty("easeOutDuration", GetLayerEaseOutDurationThunk, "AnimLayer::GetEaseOutDuration",
                          SetLayerEaseOutDurationThunk, "AnimLayer::SetEaseOutDuration", "control=slider|min=0.0|max=10.0",
                          "float");
  // With no setter, the ease state can be read through this property but not written.
  type->AddIntegerProperty("easeState", GetEaseStateThunk, "AnimLayer::GetEaseState", nullptr, nullptr, "", "int");
  type->AddTruthProperty("isAdditive", GetIsAdditiveThunk, "AnimLayer::GetIsAdditive", SetIsAdditiveThunk,
                         "AnimLayer::SetIsAdditive", "control=truth", "bool");
  type->AddMessageHandler("EaseIn", LayerEaseInMSG, "control=button|text=Ease in", "AnimLayer::LayerEaseInMSG");
  type->AddMessageHandler("EaseOut", LayerEaseOutMSG, "control=button|text=Ease out", "AnimLayer::LayerEaseOutMSG");
  type->AddMessageHandler("SetCallBackNode(entity)", LayerSetCallBackNodeMSG, nullptr, "AnimLayer::LayerSetCallBackNodeMSG");
  AnimLayer::s_easeInDoneId = type->AddMessage("EaseInDone(entity)");
  AnimLayer::s_easeOutDoneId = type->AddMessage("EaseOutDone(entity)");
  // GetEaseStateThunk hands out the raw state number, so these values have to stay in step with
  // the ANIM_ ease constants.
  type->AddEnumValue("AL_EaseState", "AL_EASING_IN", 0);
  type->AddEnumValue("AL_EaseState", "AL_EASING_OUT", 1);
  type->AddEnumValue("AL_EaseState", "AL_NORMAL", 2);
  type->Finalize();
  return type;
}

void UnregisterAnimLayerType() {
  delete AnimLayer::s_type;
  // Clearing the pointer makes CastToAnimLayer return null and lets a later registration build a
  // new type.
  AnimLayer::s_type = nullptr;
}
