/*
 * Connects a sound slot's stream data to a media-stream player and exposes the result to scripts
 * as the SoundStreamPlayer type. An allocation resets the per-track state and hands the stream to
 * the player; tracks must then be started while that stream is still the player's pending one.
 * Play builds the parameters from the slot, the group and the track, and creates a sink on the
 * controller's buffer. Update advances the player and afterwards fires the events whose conditions
 * hold. The message thunks at the end unpack script cells and call these methods.
 */
#include "kernel/scenegraph/sound/soundstreamplayer.h"

#include "kernel/scenegraph/sound/kernelsoundsystem.h"
#include "kernel/scenegraph/sound/soundcontroller.h"
#include "kernel/scenegraph/sound/soundgroup.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/mediastream/soundstream.h"

EntityType* SoundStreamPlayer::s_type = nullptr;

// Gives null for a null entity, for an entity of another type, and for any entity while the type
// is not registered, so callers need just one test.
SoundStreamPlayer* CastToSoundStreamPlayer(Entity* entity) {
  return entity && SoundStreamPlayer::s_type && entity->GetType()->IsOfType(SoundStreamPlayer::s_type)
             ? static_cast<SoundStreamPlayer*>(entity)
             : nullptr;
}

SoundStreamPlayer::SoundStreamPlayer(EntityType* type)
    : Node(type),
      m_stream(nullptr),
      m_trackControllers(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      m_trackStarted(kSoundMemoryCategory, ALLOCATOR_DEFAULT) {}

SoundStreamPlayer::~SoundStreamPlayer() {
  m_trackControllers.Clear();
  m_trackStarted.Clear();
}

// An entity that is not a sound slot becomes a null slot and a null stream. AllocateStream still
// runs with them, so the earlier track state is cleared even when the result is false.
bool SoundStreamPlayer::Allocate(Entity* slotEntity, bool chain) {
  SoundSlot* slot = CastToSoundSlot(slotEntity);
  return AllocateStream(slot, slot ? slot->GetStreamData() : nullptr, chain);
}

bool SoundStreamPlayer::AllocateStream(SoundSlot* slot, MediaStreamData* stream, bool chain) {
  // The old state is dropped before anything is checked. After a failure the track lists are empty
  // and m_stream is null, so Play does nothing until an allocation succeeds.
  m_slot.Set(slot);
  m_trackControllers.Clear();
  m_trackStarted.Clear();
  m_stream = nullptr;
  if (!slot || !stream || !m_player.Allocate(stream, chain)) return false;
  m_stream = stream;
  m_trackControllers.Resize(stream->GetTrackCount());
  // Both lists get one entry per track, and the flags start at 0, meaning not started. Play uses
  // this count as its index limit.
  m_trackStarted.Resize(stream->GetTrackCount(), 0);
  return true;
}

// Only the player is told. The track lists and m_stream keep their contents until the next
// AllocateStream, so GetTrackCount still reports the former count.
void SoundStreamPlayer::Deallocate() { m_player.Deallocate(); }

void SoundStreamPlayer::Play(Entity* group, Entity* controllerEntity, int track) {
  // With three tracks, indexes 0 to 2 pass; -1 and 3 are refused, and so is a second start of
  // track 1.
  if (m_trackStarted.Count() == 0 || track < 0 || track >= m_trackStarted.Count() || m_trackStarted[track]) return;
  SoundController* controller = CastToSoundController(controllerEntity);
  SoundSlot* slot = CastToSoundSlot(m_slot.Get());
  MediaStreamPlayback* pending = m_player.GetPending();
  // A track needs a controller to start in, and its sink can only join the
  // allocation before the player takes it up.
  if (!controller || !slot || !pending || pending->data != m_stream) return;
  // Marked once the checks have passed and before the sink is made, so a track is tried once per
  // allocation even if no voice comes of it.
  m_trackStarted[track] = 1;
  m_trackControllers[track].Set(controller);
  SoundPlayParams params;
  slot->FillPlayParams(params);
  // Set after FillPlayParams so that these values replace whatever the slot supplied.
  params.priority = 0;
  params.group = GetSoundGroupBuffer(group);
  SoundStreamTrack* streamTrack = static_cast<SoundStreamTrack*>(m_stream->GetTrack(track));
  params.eventList = streamTrack->GetCueList();
  params.eventPositionScale = 1.0f;
  streamTrack->CreateSink(&m_player, track, &controller->GetBuffer(), params);
  KernelSoundSystem* system = KernelSoundSystem::Get();
  // The buffer may have no voice even after CreateSink, and then there is nothing to attach to the
  // controller's pivot node.
  if (system && controller->GetBuffer().GetVoice())
    system->SetVoicePivot(controller->GetBuffer().GetVoiceId(), controller->GetPivotNode());
}

void SoundStreamPlayer::Update() {
  // The player goes first so that both events are judged by its state in this update and not the
  // previous one.
  m_player.Update();
  // Also fires when the player is no longer allocated, so that a script waiting for the preload is
  // not left waiting for a stream that is gone.
  if (m_preloadEvent.IsSet() && (m_player.IsPreloaded() || !m_player.IsAllocated())) m_preloadEvent.Fire();
  // No pending stream means that the player has taken up the queued one, so another can be
  // chained.
  if (m_chainEvent.IsSet() && (!m_player.GetPending() || !m_player.IsAllocated())) m_chainEvent.Fire();
}

namespace {

SoundStreamPlayer* StreamPlayerOf(void* object) { return static_cast<SoundStreamPlayer*>(object); }

// Cell 0 is the result, so the slot is in cell 1. This short form passes false for chain.
void StreamAllocateMSG(void* p, ValueCell* a) { SetCellTruth(a, StreamPlayerOf(p)->Allocate(GetCellEntity(a + 1), false)); }
void StreamAllocateChainMSG(void* p, ValueCell* a) {
  SetCellTruth(a, StreamPlayerOf(p)->Allocate(GetCellEntity(a + 1), GetCellTruth(a + 2)));
}
void StreamDeallocateMSG(void* p, ValueCell*) { StreamPlayerOf(p)->Deallocate(); }
void StreamPlayMSG(void* p, ValueCell* a) { StreamPlayerOf(p)->Play(GetCellEntity(a), GetCellEntity(a + 1), GetCellInt(a + 2)); }
void StreamPauseMSG(void* p, ValueCell* a) { StreamPlayerOf(p)->Pause(GetCellTruth(a)); }
// Reports whether the player is allocated, which is no proof that a track has been started.
void StreamIsPlayingMSG(void* p, ValueCell* a) { SetCellTruth(a, StreamPlayerOf(p)->IsPlaying()); }
void StreamIsPreloadedMSG(void* p, ValueCell* a) { SetCellTruth(a, StreamPlayerOf(p)->IsPreloaded()); }
void StreamSetPreloadEventMSG(void* p, ValueCell* a) {
  StreamPlayerOf(p)->PreloadEvent().Set(SoundEventMessageId(a), StreamPlayerOf(p));
}
void StreamSetPreloadEventOnEntityMSG(void* p, ValueCell* a) {
  // The id fills cells 0 and 1, so the entity that receives the event is in cell 2.
  StreamPlayerOf(p)->PreloadEvent().Set(SoundEventMessageId(a), GetCellEntity(a + 2));
}
void StreamSetChainEventMSG(void* p, ValueCell* a) {
  StreamPlayerOf(p)->ChainEvent().Set(SoundEventMessageId(a), StreamPlayerOf(p));
}
void StreamSetChainEventOnEntityMSG(void* p, ValueCell* a) {
  StreamPlayerOf(p)->ChainEvent().Set(SoundEventMessageId(a), GetCellEntity(a + 2));
}

Entity* SoundStreamPlayerFactory(int, EntityType* type) { return new SoundStreamPlayer(type); }

}  // namespace

// Returns the existing type if there is one; otherwise the handlers are added before Finalize
// closes the setup.
EntityType* RegisterSoundStreamPlayerType() {
  if (SoundStreamPlayer::s_type) return SoundStreamPlayer::s_type;
  EntityType* type = new EntityType("SoundStreamPlayer", RegisterNodeType());
  SoundStreamPlayer::s_type = type;
  type->SetFactory(SoundStreamPlayerFactory);
  struct Handler {
    const char* signature;
    void (*function)(void*, ValueCell*);
    const char* name;
  };
  const Handler handlers[] = {
      {"allocate(entity):truth", StreamAllocateMSG, "SoundStreamPlayer::AllocateMSG"},
      {"allocate(entity,truth):truth", StreamAllocateChainMSG, "SoundStreamPlayer::AllocateChainMSG"},
      {"deallocate", StreamDeallocateMSG, "SoundStreamPlayer::DeallocateMSG"},
      {"play(entity,entity,integer)", StreamPlayMSG, "SoundStreamPlayer::PlayMSG"},
      {"pause(truth)", StreamPauseMSG, "SoundStreamPlayer::PauseMSG"},
      {"isplaying:truth", StreamIsPlayingMSG, "SoundStreamPlayer::IsPlayingMSG"},
      {"is_preloaded:truth", StreamIsPreloadedMSG, "SoundStreamPlayer::IsPreloadedMSG"},
      {"set_preload_event(biginteger)", StreamSetPreloadEventMSG, "SoundStreamPlayer::SetPreloadEventMSG"},
      {"set_preload_event(biginteger,entity)", StreamSetPreloadEventOnEntityMSG,
       "SoundStreamPlayer::SetPreloadEventOnEntityMSG"},
      {"set_chain_event(biginteger)", StreamSetChainEventMSG, "SoundStreamPlayer::SetChainEventMSG"},
      {"set_chain_event(biginteger,entity)", StreamSetChainEventOnEntityMSG,
       "SoundStreamPlayer::SetChainEventOnEntityMSG"},
  };
  for (const Handler& handler : handlers) type->AddMessageHandler(handler.signature, handler.function, "", handler.name);
  type->Finalize();
  return type;
}

void UnregisterSoundStreamPlayerType() {
  delete SoundStreamPlayer::s_type;
  SoundStreamPlayer::s_type = nullptr;
}
