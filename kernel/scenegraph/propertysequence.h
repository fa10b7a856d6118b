#pragma once
// Property sequences: a PropertySequenceNode plays a property-sequence asset
// (a duration, a default loop type and, per bound entity, tracks of keyed
// property values). It binds the asset's entity bindings relative to
// itself, keeps one playing instance per track, advances its play position
// every frame (also while the scene is stopped) by its speed and loop rules,
// and writes the sampled values into the bound entities' properties. Its
// scripted children that carry a delay ("_ndelay") and handle
// "command_fire_action(entity)" form an action track: each is sent that
// message when the play position passes its delay.
//
// Loop types: 0 loop forwards, 1 forwards once, 2 backwards once, 3 loop
// backwards, 4 ping-pong.
#include <cstdint>

#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/propertytrack.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/interface/datatype.h"
#include "libs/toolbox/vec.h"

class XmlElement;

struct SequenceAction {
  EntityRef child;
  float delay;
};

// The node's own track of actions, built from its children.
class ActionTrack : public SequenceTrack {
public:
  ActionTrack();
  const char* GetTypeName() const override { return "ActionTrack"; }
  bool ReadXml(const XmlElement*) override { return false; }
  void WriteXml(XmlElement*) const override {}

  vec<SequenceAction> m_actions;
  float m_lastPosition;
};

// What sequence nodes ask of the asset manager about sequence assets (the
// asset is an entity). Installed by the asset manager; null until then.
class SequenceAssets {
public:
  virtual ~SequenceAssets() {}
  // Finds or loads the asset at path and records owner as its user; null
  // when there is none.
  virtual Entity* Acquire(const char* path, Entity* owner) = 0;
  virtual void Release(Entity* asset, Entity* owner) = 0;
  virtual const char* GetPath(Entity* asset) const = 0;
  virtual float GetDuration(Entity* asset) const = 0;
  virtual int GetDefaultLoopType(Entity* asset) const = 0;
  virtual int GetBindingCount(Entity* asset) const = 0;
  // The entity a binding names, resolved relative to node; null when none.
  virtual Entity* ResolveBinding(Entity* asset, int binding, Node* node) const = 0;
  virtual int GetTrackCount(Entity* asset, int binding) const = 0;
  virtual PropertyTrack* GetTrack(Entity* asset, int binding, int track) const = 0;
};

SequenceAssets* GetSequenceAssets();
SequenceAssets* SetSequenceAssets(SequenceAssets* assets);

class PropertySequenceNode;

class SequenceTrackInstance {
public:
  explicit SequenceTrackInstance(PropertySequenceNode* node) : m_node(node) {}
  virtual ~SequenceTrackInstance() {}
  virtual void Evaluate(float position) = 0;
  virtual void Start() {}
  virtual void Stop() {}
  virtual void Bind() {}
  virtual void Restore() {}
  virtual void Update() {}
  virtual bool IsBoundTo(Entity*) const { return false; }
  virtual const SequenceTrack* GetTrack() const = 0;

protected:
  PropertySequenceNode* m_node;
};

class PropertyTrackInstance : public SequenceTrackInstance {
public:
  PropertyTrackInstance(PropertySequenceNode* node, PropertyTrack* track);
  ~PropertyTrackInstance() override;
  void Evaluate(float position) override;
  void Bind() override;
  void Restore() override;
  bool IsBoundTo(Entity* entity) const override { return entity && m_target.Get() == entity; }
  const SequenceTrack* GetTrack() const override { return m_track; }

  void SetTarget(Entity* target) { m_target.Set(target); }
  Entity* GetTarget() const { return m_target.Get(); }

private:
  void DropSaved();

  PropertyTrack* m_track;
  ValueCell m_saved[kMaxValueCells];
  bool m_hasSaved;
  EntityRef m_target;
};

class ActionTrackInstance : public SequenceTrackInstance {
public:
  // Takes the track over.
  ActionTrackInstance(PropertySequenceNode* node, ActionTrack* track);
  ~ActionTrackInstance() override;
  void Evaluate(float position) override;
  void Start() override { m_track->m_lastPosition = 0.0f; }
  const SequenceTrack* GetTrack() const override { return m_track; }

private:
  ActionTrack* m_track;
};

class PropertySequenceNode : public PivotNode {
public:
  explicit PropertySequenceNode(EntityType* type);
  ~PropertySequenceNode() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(PropertySequenceNode)); }
  void Update() override;
  bool WantsUpdate() const override { return true; }
  bool UpdatesWhenStopped() const override { return true; }
  void OnScenePlay() override;
  void UpdateWorldBounds() override;

  const char* GetSequenceName() const;
  void SetSequenceByName(const char* path);
  Entity* GetSequence() const { return m_sequence; }
  float GetPlayPos() const { return m_playPos; }
  void SetPlayPos(float position);
  float GetRelPlayPos() const;
  void SetRelPlayPos(float relative);
  void Play(int loopType);
  void Play();
  void Stop();
  bool IsPlaying() const { return m_playing != 0; }
  bool IsReversed() const { return m_reversed != 0; }
  int GetLoopType() const { return m_loopType; }
  void UpdateEntityBindings();
  int GetInstanceCount() const { return m_instances.Count(); }
  SequenceTrackInstance* GetInstance(int index) const { return m_instances[index]; }

  float m_speedFactor = 1.0f;
  uint8_t m_autoStart = 0;
  float m_updateCullingDistance = 0.0f;

  static EntityType* s_type;
  static uint32_t s_onSequenceStartId;
  static uint32_t s_onSequenceStopId;
  static uint32_t s_commandFireActionId;

private:
  void DeleteInstances();
  float GetDuration() const;
  // False when the culling distance is set and no render camera is nearer.
  bool IsInUpdateRange();

  float m_playPos;
  uint8_t m_playing;
  uint8_t m_reversed;
  vec<SequenceTrackInstance*> m_instances;
  Entity* m_sequence;
  int32_t m_loopType;
};

PropertySequenceNode* CastToPropertySequenceNode(Entity* entity);

EntityType* RegisterPropertySequenceNodeType();
void UnregisterPropertySequenceNodeType();
