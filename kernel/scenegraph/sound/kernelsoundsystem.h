#pragma once
// The engine's one sound system: the XAudio2 sound system plus a table that
// lets a playing voice follow a pivot node, and the media-stream kinds that
// streamed sounds and music play from. Voices are followed in ascending
// handle order; a voice that ends, or whose pivot is destroyed, leaves the
// table at the next update.
#include <cstdint>

#include "kernel/script/entity/entityref.h"
#include "libs/adapter/sound/xaudio2/soundsystem_xaudio2.h"
#include "libs/toolbox/assocmap.h"
#include "libs/toolbox/vec.h"

class Entity;
class PivotNode;

class KernelSoundSystem : public SoundSystem_XAudio2 {
public:
  // Registers the 80 stream kinds and the ten read buffers with the
  // media-stream manager (when there is one).
  KernelSoundSystem();
  ~KernelSoundSystem() override;
  static KernelSoundSystem* Get() { return s_instance; }

  // Moves every followed voice to its pivot, then updates the platform.
  void Update(float realDt, float scaledDt) override;

  // A null or non-pivot entity detaches the voice; otherwise the voice
  // follows the pivot (replacing an earlier one) and moves to it at once.
  void SetVoicePivot(int handle, Entity* entity);
  void DetachVoicePivot(int handle);
  void DetachAllVoicesOnPivot(Entity* pivot);
  // Handles following the pivot, ascending.
  void GetVoicesOnPivot(Entity* pivot, vec<int32_t>& out) const;
  PivotNode* GetVoicePivot(int handle) const;
  int GetFollowedVoiceCount() const { return m_voicePivots.GetCount(); }

private:
  static KernelSoundSystem* s_instance;
  // Weak references: a destroyed pivot reads as null and drops its voices.
  AssocMap<int32_t, EntityRef> m_voicePivots;
};

// Makes the engine's sound system (for SetSoundSystemFactory).
SoundSystem* MakeKernelSoundSystem();
