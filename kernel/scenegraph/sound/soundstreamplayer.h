#pragma once
// Plays the streaming sound of a sound slot: one platform media-stream
// player, each track of the allocated stream started once under its own
// sound controller, and the preload and chain events. Tracks start while the
// allocation is still pending (before the player's next update takes it up),
// which is when their sinks can join the stream.
#include <cstdint>

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sound/soundevent.h"
#include "libs/adapter/mediastream/mediastreamplayer.h"

class MediaStreamData;
class SoundSlot;

class SoundStreamPlayer : public Node {
public:
  explicit SoundStreamPlayer(EntityType* type);
  ~SoundStreamPlayer() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(SoundStreamPlayer)); }
  // The player's own update, then the preload and chain events.
  void Update() override;
  bool WantsUpdate() const override { return true; }
  bool UpdatesWhenStopped() const override { return true; }

  // The slot's loaded streaming sound; false for anything else or when no
  // stream resource of its kind is free.
  bool Allocate(Entity* slot, bool chain);
  // The same with the stream given (the slot fills the play descriptions).
  bool AllocateStream(SoundSlot* slot, MediaStreamData* stream, bool chain);
  void Deallocate();
  // Starts the track under the controller into the group; a bad index, a
  // track already started, no allocation or no controller do nothing.
  void Play(Entity* group, Entity* controller, int track);
  void Pause(bool paused) { m_player.SetPaused(paused); }
  bool IsPlaying() const { return m_player.IsAllocated(); }
  bool IsPreloaded() const { return m_player.IsPreloaded(); }
  int GetTrackCount() const { return m_trackStarted.Count(); }

  MediaStreamPlayer& GetPlayer() { return m_player; }
  SoundNodeEvent& PreloadEvent() { return m_preloadEvent; }
  SoundNodeEvent& ChainEvent() { return m_chainEvent; }

  static EntityType* s_type;

private:
  MediaStreamPlayer m_player;
  EntityRef m_slot;
  MediaStreamData* m_stream;
  vec<EntityRef> m_trackControllers;
  vec<uint8_t> m_trackStarted;
  SoundNodeEvent m_preloadEvent;
  SoundNodeEvent m_chainEvent;
};

SoundStreamPlayer* CastToSoundStreamPlayer(Entity* entity);

EntityType* RegisterSoundStreamPlayerType();
void UnregisterSoundStreamPlayerType();
