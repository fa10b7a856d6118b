#pragma once
// The scene node that takes hold of one playing voice and lets scripts
// change it while it plays (volume and pitch ramps, the volume curve,
// position or a pivot to follow, pause, offset, stop), plays a sound slot
// again and again at a fixed interval, and turns voice happenings into
// script messages. The platform's controller buffer does the work on the
// voice; the node adds the pivot and the four events.
#include <cstdint>

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sound/soundevent.h"
#include "libs/adapter/sound/soundgroup.h"

class PivotNode;

class SoundController : public Node {
public:
  explicit SoundController(EntityType* type);
  ~SoundController() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(SoundController)); }
  // Ramp, stop, cue-point and repeating-voice events, in that order.
  void Update() override;
  bool WantsUpdate() const override { return true; }
  bool UpdatesWhenStopped() const override { return true; }

  SoundControllerBuffer& GetBuffer() { return m_buffer; }
  // Controller gain x group gain x gain of the played volume of the bound
  // voice; 0 without one.
  float GetVoiceVolume() const;
  // Recomputes the bound voice's gain at once when the curve changes.
  void SetVolumeCurve(int curve) { m_buffer.SetCurveType(curve); }
  PivotNode* GetPivotNode() const;
  // A playing bound voice follows the new pivot (null detaches it).
  void SetPivotNode(Entity* pivot);
  bool GetStopVoiceOnUnbind() const { return m_stopVoiceOnUnbind; }
  void SetStopVoiceOnUnbind(bool stop) { m_stopVoiceOnUnbind = stop; }

  // With adopt the controller takes the voice's state and pivot; without it
  // the voice takes the controller's state and follows its pivot. A handle
  // that names no voice binds nothing.
  void BindToVoice(int handle, bool adopt);
  // The slot that played the bound voice, else null.
  Entity* GetSoundSlot() const;
  // Plays the slot's static sound into the group every interval seconds
  // on the mixer's clock; warnings for a wrong slot.
  void PlayRepeating(Entity* slot, Entity* group, float intervalSeconds);
  void StopRepeating() { m_buffer.StopRepeating(); }

  SoundNodeEvent& RampEvent() { return m_rampEvent; }
  SoundNodeEvent& StopEvent() { return m_stopEvent; }
  SoundNodeEvent& CuePointEvent() { return m_cuePointEvent; }
  SoundNodeEvent& RepeatingVoiceEvent() { return m_repeatingVoiceEvent; }

  static EntityType* s_type;

private:
  static void AttachRepeatingVoice(int voiceId, void* controller);
  void SendPassedCuePoints();

  SoundControllerBuffer m_buffer;
  EntityRef m_pivotNode;
  bool m_stopVoiceOnUnbind;
  SoundNodeEvent m_rampEvent;
  SoundNodeEvent m_stopEvent;
  SoundNodeEvent m_cuePointEvent;
  SoundNodeEvent m_repeatingVoiceEvent;
};

// Null unless the entity is a SoundController.
SoundController* CastToSoundController(Entity* entity);
// The controller node whose buffer is bound to the voice, else null.
SoundController* FindSoundControllerOfVoice(int handle);

EntityType* RegisterSoundControllerType();
void UnregisterSoundControllerType();
