#pragma once
// A short animated piece of geometry (a shock ring, a glow shell, a screen
// splash): the first mesh of the node's model, drawn textured and blended,
// its transform, opacity and texture scroll taken from the GEKeyFrame
// children. Scripts start any number of instances, each with its own
// remaining time: at the node itself (the node's own instance, at most
// one), at a world place, or attached to another pivot node. Instances sit
// in the world or, with placeInHUD, on the screen (their x and y are
// render-buffer pixels).
//
// Every live effect is in the global list in creation order; the 3D sprite
// pass updates and draws them between its layers. Time only advances while
// the pass draws the node.
#include <cstdint>

#include "kernel/rendering/overlaynodesource.h"
#include "kernel/scenegraph/basemodel.h"
#include "kernel/scenegraph/effects/gekeyframe.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vec.h"

struct GeometryEffectInstance {
  // Null without a target; a target that died ends the instance.
  EntityRef target;
  bool hasTarget = false;
  // Offset in the target's space, or the world position without a target.
  Vector position;
  Quat rotation;
  float remaining = 0.0f;
  float startClock = 0.0f;
  bool visible = true;
  bool hasKey = false;  // the key below was filled
  GEKeyValues key;
  GeometryEffectInstance* previous = nullptr;
  GeometryEffectInstance* next = nullptr;
};

class GeometryEffect;

// The node as the 3D sprite pass sees it.
class GeometryEffectOverlay : public OverlayNode {
public:
  explicit GeometryEffectOverlay(GeometryEffect* effect) : m_effect(effect) {}
  bool IsEnabled() const override;
  bool IsVisible() const override;
  Vector4 GetSphere() const override;
  void Draw() override;

private:
  GeometryEffect* m_effect;
};

class GeometryEffect : public BaseModel {
public:
  static EntityType* s_type;

  explicit GeometryEffect(EntityType* type);
  ~GeometryEffect() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(GeometryEffect)); }
  // Play start: the physics rebuild, then the key frames are collected.
  void OnScenePlay() override;
  // After the node was made or changed: with triggerAtStart the keys are
  // collected and the own instance starts again.
  void UpdateWorldBounds() override;

  // The GEKeyFrame children, in child order, sorted by keyTime (equal
  // times keep child order).
  void CollectKeyFrames();
  const vec<GEKeyFrame*>& GetKeyFrames() const { return m_keyFrames; }

  // --- Triggers ("TriggerEffect", "Trigger(...)").
  // Collects the keys (after the physics rebuild) and replaces the own
  // instance by a new one at the node.
  void TriggerEffect();
  GeometryEffectInstance* TriggerAt(const Vector& position, const Quat& rotation);
  // Null (nothing started) for a target that is not a pivot node.
  GeometryEffectInstance* TriggerOn(Entity* target, const Vector& offset, const Quat& rotation);
  void KillAllEffects();
  void SetPaused(bool paused) { m_paused = paused; }
  bool GetPaused() const { return m_paused; }
  // Pauses and sets every instance to elapsed seconds.
  void SetTimeAndFreeze(float elapsed);

  // --- Per frame, by the 3D sprite pass: advance by the frame time (0 while
  // paused), end or wrap instances, test visibility, interpolate keys; then
  // draw every visible instance.
  void UpdateInstances(float dt);
  void DrawInstances();
  // The world matrix of an instance's current key (world or HUD placement).
  Matrix44 GetInstanceMatrix(const GeometryEffectInstance& instance) const;
  // Draws one instance: nothing without a key or a first mesh.
  void DrawInstance(const GeometryEffectInstance& instance);
  // The key values at elapsed seconds; false without keys.
  bool InterpolateKey(float elapsed, GEKeyValues* out) const;

  GeometryEffectInstance* GetFirstInstance() const { return m_first; }
  GeometryEffectInstance* GetOwnInstance() const { return m_own; }
  int GetInstanceCount() const { return m_instanceCount; }

  // --- Properties.
  float GetDuration() const { return m_lifeTime; }
  void SetDuration(float seconds) { m_lifeTime = seconds; }
  float GetEffectRadius() const { return m_radius; }
  void SetEffectRadius(float radius) { m_radius = radius; }
  float GetEffectFadeThreshold() const { return m_fadeThreshold; }
  void SetEffectFadeThreshold(float threshold) { m_fadeThreshold = threshold; }
  bool GetLooping() const { return m_looping; }
  void SetLooping(bool on) { m_looping = on; }
  bool GetTriggerAtStart() const { return m_triggerAtStart; }
  void SetTriggerAtStart(bool on) { m_triggerAtStart = on; }
  bool GetPlaceInHUD() const { return m_placeInHUD; }
  void SetPlaceInHUD(bool on) { m_placeInHUD = on; }
  bool GetWriteDepthBuffer() const { return m_writeDepthBuffer; }
  void SetWriteDepthBuffer(bool on) { m_writeDepthBuffer = on; }
  bool GetAdditiveBlending() const { return m_additiveBlending; }
  void SetAdditiveBlending(bool on) { m_additiveBlending = on; }

  OverlayNode* GetOverlay() { return &m_overlay; }
  static const vec<GeometryEffect*>& GetList();

private:
  GeometryEffectInstance* AddInstance(Entity* target, const Vector& position, const Quat& rotation);
  // Unlinks and deletes; returns the next instance.
  GeometryEffectInstance* RemoveInstance(GeometryEffectInstance* instance);
  // False when the instance's time is over (or can never be settled).
  bool AdvanceTime(GeometryEffectInstance& instance, float dt) const;
  void UpdateVisibility(GeometryEffectInstance& instance) const;
  void StartOwnInstance();

  float m_lifeTime;
  float m_radius;
  float m_fadeThreshold;
  bool m_placeInHUD;
  bool m_looping;
  bool m_triggerAtStart;
  bool m_paused;
  bool m_writeDepthBuffer;
  bool m_additiveBlending;
  int m_instanceCount;
  vec<GEKeyFrame*> m_keyFrames;
  GeometryEffectInstance* m_own;
  GeometryEffectInstance* m_first;
  GeometryEffectOverlay m_overlay;
};

GeometryEffect* CastToGeometryEffect(Entity* entity);

EntityType* RegisterGeometryEffectType();
void UnregisterGeometryEffectType();
