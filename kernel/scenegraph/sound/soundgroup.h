#pragma once
// The scene node of a mixing group: it embeds the platform's group record
// (volume ramp, pause, stop, music flag, effect; nested under a parent
// group or at the top level) and sends a ramp-finished event.
#include <cstdint>

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sound/soundevent.h"
#include "libs/adapter/sound/soundgroup.h"

class SoundGroup : public Node {
public:
  explicit SoundGroup(EntityType* type) : Node(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(SoundGroup)); }
  // Sends the ramp event once the volume ramp has finished.
  void Update() override;
  bool WantsUpdate() const override { return true; }
  bool UpdatesWhenStopped() const override { return true; }

  SoundGroupBuffer& GetBuffer() { return m_group; }
  float GetVolume() const { return m_group.GetTargetVolume(); }
  void SetVolume(float volume, float rampSeconds) { m_group.SetVolume(volume, rampSeconds); }
  bool IsPaused() const { return m_group.IsPaused(); }
  void SetPaused(bool paused) { m_group.SetPaused(paused); }
  bool IsMusic() const { return m_group.GetMusicFlag(); }
  void SetMusic(bool music) { m_group.SetMusic(music); }
  void Stop() { m_group.Stop(); }
  // Under the entity's group (the top level when it is no SoundGroup).
  void SetParentGroup(Entity* parent);
  // Null removes the effect; anything but a SoundEffectNode is refused
  // with a warning.
  void SetEffect(Entity* effectNode);
  void SetRampEvent(uint32_t messageId, Entity* receiver) { m_rampEvent.Set(messageId, receiver); }

  static EntityType* s_type;

private:
  SoundGroupBuffer m_group;
  SoundNodeEvent m_rampEvent;
};

// Null unless the entity is a SoundGroup.
SoundGroup* CastToSoundGroup(Entity* entity);
// The group's platform record, null for anything but a SoundGroup.
SoundGroupBuffer* GetSoundGroupBuffer(Entity* entity);

EntityType* RegisterSoundGroupType();
void UnregisterSoundGroupType();
