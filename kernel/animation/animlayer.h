#pragma once
// An AnimLayer combines animation into a character's pose: it averages its
// blend sources' weighted samples per bone (padded with the reference pose up
// to the total source weight), or evaluates its sub-layers into a pooled
// scratch pose, and blends the result into the target pose with its own
// weight, or adds it on top (additive). Its weight eases in and out like a
// blend source's.
#include <cstdint>

#include "kernel/animation/animslot.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entityref.h"

class AnimPose;

class AnimLayer : public Node {
public:
  explicit AnimLayer(EntityType* type);
  ~AnimLayer() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(AnimLayer)); }
  void SetParent(Entity* parent) override;

  // Writes into target (the character's animation pose) and morphWeights
  // (one per channel of the character).
  void Evaluate(Node* character, AnimPose& target, AnimPose& reference, vec<float>& morphWeights,
                bool inheritedAdditive);

  float GetWeight() const { return m_weight; }
  void SetWeight(float weight);
  void EaseIn(float duration);
  void EaseOut(float duration);
  int GetEaseState() const { return m_ease.state; }
  bool GetIsAdditive() const { return m_additive || m_inheritedAdditive; }
  void SetIsAdditive(bool additive) { m_additive = additive ? 1 : 0; }
  void SetCallBackNode(Entity* entity) { m_callBackNode.Set(CastToNodeClass(entity)); }
  Node* GetCallBackNode() const { return CastToNodeClass(m_callBackNode.Get()); }
  const AnimLayerAccumulators& GetAccumulators() const { return m_work; }

  float m_easeInDuration = 1.0f;
  float m_easeOutDuration = 1.0f;

  static EntityType* s_type;
  static uint32_t s_easeInDoneId;
  static uint32_t s_easeOutDoneId;

private:
  void UpdateEase(Node* character);
  void PrepareAccumulators(int bones, int channels);
  // Accumulates the enabled sources; returns their total weight.
  void BlendSources(Node* character, AnimPose& reference);
  void ApplyResult(AnimPose& target, const PosQuat* result);

  float m_weight;
  AnimEase m_ease;
  EntityRef m_callBackNode;
  uint8_t m_additive;
  uint8_t m_inheritedAdditive;
  AnimLayerAccumulators m_work;
};

AnimLayer* CastToAnimLayer(Entity* entity);

EntityType* RegisterAnimLayerType();
void UnregisterAnimLayerType();
