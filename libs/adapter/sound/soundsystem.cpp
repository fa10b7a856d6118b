/*
 * Runs the sound system's shared part: it creates voices, keeps their number within limits and
 * updates listeners, environments, groups, controllers, effect processors and voices in that order
 * each frame. Voices live in a map by id, and a stopped voice is deleted only by a later
 * UpdateVoices pass. Timed starts go through the m_timedStarts ring, which the sound thread drains
 * in ProcessTimedStarts while advancing the event clock. A voice's m_waiting flag guards that
 * hand-over: while it is set the ring may still hold the pointer, and the voice must not be
 * deleted.
 */
#include "libs/adapter/sound/soundsystem.h"

#include <cmath>

#include "libs/adapter/sound/soundcurves.h"
#include "libs/adapter/sound/soundeffect.h"
#include "libs/adapter/sound/soundgroup.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/toolbox/logsink.h"

namespace {
// Both hooks are optional and are called only when set.
void (*g_movieSoundHook)() = nullptr;
void (*g_mediaStreamStopHook)() = nullptr;

// Removes the first match only and does nothing when the item is absent. With pointer lists, the
// object itself is not deleted.
template <typename T>
void RemoveFrom(vec<T>& list, const T& item) {
  for (int i = 0; i < list.Count(); ++i) {
    if (list[i] == item) {
      list.Erase(i);
      return;
    }
  }
}
}  // namespace

SoundSystem* SoundSystem::s_instance = nullptr;

void SoundListener::Reset() {
  position.Set(0, 0, 0, 0);
  orientation.Set(0, 0, 0, 1);
  panPosition.Set(0, 0, 0, 0);
  velocity.Set(0, 0, 0, 0);
  previousPosition.Set(0, 0, 0, 0);
}

void SoundSystem::SetMovieSoundHook(void (*hook)()) { g_movieSoundHook = hook; }
void SoundSystem::SetMediaStreamStopHook(void (*hook)()) { g_mediaStreamStopHook = hook; }

SoundSystem::SoundSystem()
    : m_masterStage(nullptr),
      m_linearDistanceAttenuation(false),
      m_started(false),
      m_eventClock(0),
      m_timeScale(1.0f),
      m_nextVoiceId(1),
      m_voices(kSoundMemoryCategory, ALLOCATOR_DEFAULT, false),
      m_prioritisedCount(0),
      m_realCount(0),
      m_soundData(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      m_listeners(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      m_environmentHits(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      m_environmentChanged(false),
      m_environmentRereadRequest(false),
      m_environmentForce(false),
      m_listenerSetByScript(false),
      m_masterGain(1.0f),
      m_movieGain(1.0f),
      m_groups(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      m_rootCount(0),
      m_groupListChanged(false),
      m_controllers(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      m_processors(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      m_timedStarts(kTimedStartQueueSize, kSoundMemoryCategory),
      m_flushRequest(false),
      m_flushDone(false, false) {
  // The newest system becomes the one Get returns; a second one is reported but not refused.
  if (s_instance) FormWarning("SoundSystem", "a second sound system was created");
  s_instance = this;
  SetListenerCount(1);
}

SoundSystem::~SoundSystem() {
  // An older system that has been replaced must not clear the pointer to its successor.
  if (s_instance == this) s_instance = nullptr;
  m_environments.Clear();
  m_voices.Clear();
}

bool SoundSystem::Start(const SoundSystemSettings& settings) {
  m_settings = settings;
  m_eventClock.store(0);
  if (!Init()) return false;
  if (g_movieSoundHook) g_movieSoundHook();
  m_started = true;
  return true;
}

// Voices are stopped and flushed first, while the platform side still exists. The processors then
// apply an empty set of contributions, so no environment effect is left behind, and Shutdown comes
// last.
void SoundSystem::Stop() {
  m_started = false;
  StopAllAndFlush();
  for (SoundEffectProcessor* processor : m_processors) {
    processor->ResetContributions();
    processor->Apply();
  }
  m_listeners.Clear();
  Shutdown();
}

// ---- listeners and settings

void SoundSystem::SetListenerCount(int count) {
  m_listeners.Resize(count < 0 ? 0 : count);
  for (SoundListener& listener : m_listeners) listener.Reset();
}

void SoundSystem::SetListener(int index, const Vector4& position, const Quat& orientation, const Vector4& pan) {
  if (index < 0 || index >= m_listeners.Count()) return;
  m_listeners[index].position = position;
  m_listeners[index].orientation = orientation;
  m_listeners[index].panPosition = pan;
}

// One listener in range is enough to make the point audible, and the limit itself still counts: an
// offset of (6, 0, 8) against a distance of 10 compares 100 with 100. Without listeners everything
// is inaudible.
bool SoundSystem::IsInaudible(const Vector4& point, float distance) const {
  for (const SoundListener& listener : m_listeners) {
    const Vector d = point.GetVector() - listener.position.GetVector();
    if (d.Dot(d) <= distance * distance) return false;
  }
  return true;
}

void SoundSystem::SetMasterAttenuation(float dB) { m_masterGain = AttenuationToGain(dB); }
void SoundSystem::SetMovieAttenuation(float dB) { m_movieGain = AttenuationToGain(dB); }

// ---- playing

int SoundSystem::PlaySound(SoundData_XAudio2* data, const SoundPlayParams& params) {
  if (!data) return 0;
  // Only mono data is treated as 3D here, whatever its own 3D flag says.
  const bool is3D = data->GetChannels() == 1 && data->Is3D();
  const bool looping = data->IsLooping();
  bool inaudible = false;
  if (is3D) {
    inaudible = IsInaudible(params.position, params.maxDistance);
    if (inaudible && !looping) return 0;
  }
  if (m_prioritisedCount >= m_settings.prioritisedVoiceLimit) {
    StealPrioritisedVoice(params.priority);
    // Stopping a voice does not lower the count; deleting it does. This pass removes the stopped
    // voice right away, so the limit can be tested again. It also means that Voice pointers held
    // across PlaySound may become invalid.
    UpdateVoices(0.0f, false);
    if (m_prioritisedCount >= m_settings.prioritisedVoiceLimit) return 0;
  }
  if (params.priority > 0) ++m_prioritisedCount;
  const int id = m_nextVoiceId++;
  Voice* voice = CreateVoice(id, data, params);
  m_voices.InsertOrAssign(id, voice);
  if (inaudible) return id;
  // The hard limit includes platform voices still being released and is tested first, so nothing
  // is stolen when a free slot would not help. At the soft limit the new sound has to take the
  // place of a real voice of equal or lower priority.
  if (m_realCount + GetPendingReleaseCount() < m_settings.hardRealVoiceLimit &&
      (m_realCount < m_settings.softRealVoiceLimit || StealRealVoice(params.priority))) {
    if (voice->MakeReal()) {
      ++m_realCount;
      return id;
    }
    return 0;  // the platform voice could not be made: stopped, deleted in the next pass
  }
  if (voice->Is3D() && voice->IsLooping()) return id;
  // The voice is already in the map, so it is only stopped here and the next UpdateVoices pass
  // deletes it.
  voice->Stop();
  return 0;
}

int SoundSystem::PlayStream(VoiceStreamSource* source, const SoundPlayParams& params) {
  if (!source) return 0;
  SoundPlayParams streamParams = params;
  // Priority 0 keeps streams out of the prioritised count and out of both stealing searches. They
  // are not held to the real voice limits but do count towards them.
  streamParams.priority = 0;
  const int id = m_nextVoiceId++;
  Voice* voice = CreateStreamVoice(id, source, streamParams);
  m_voices.InsertOrAssign(id, voice);
  if (!voice->MakeReal()) return 0;  // stopped, deleted in the next pass
  ++m_realCount;
  return id;
}

// Ids grow with each new voice and the map is walked in id order, so the oldest match goes first.
// Equal priority is enough to be replaced. Voices waiting in the timed-start ring are passed over,
// since they could not be deleted yet.
bool SoundSystem::StealPrioritisedVoice(int priority) {
  for (auto& node : m_voices) {
    Voice* v = node.GetValue();
    if (v->IsPlaying() && !v->IsWaiting() && v->GetPriority() != 0 && priority >= v->GetPriority()) {
      v->Stop();
      return true;
    }
  }
  return false;
}

bool SoundSystem::StealRealVoice(int priority) {
  for (auto& node : m_voices) {
    Voice* v = node.GetValue();
    if (v->IsPlaying() && !v->IsWaiting() && v->GetPriority() != 0 && priority >= v->GetPriority() && v->IsReal()) {
      // A looping 3D voice loses only its platform voice and plays on virtually, so UpdateVoices
      // can revive it later. Any other voice ends here.
      if (!(v->Is3D() && v->IsLooping())) v->Stop();
      v->Release();
      v->SetReal(false);
      --m_realCount;
      return true;
    }
  }
  return false;
}

void SoundSystem::StopVoice(int id) {
  Voice* v = GetVoice(id);
  if (v && v->IsPlaying()) v->Stop();
}

bool SoundSystem::IsPlaying(int id) {
  Voice* v = GetVoice(id);
  return v && v->IsPlaying();
}

void SoundSystem::StopAll() {
  for (auto& node : m_voices) {
    if (node.GetValue()->IsPlaying()) node.GetValue()->Stop();
  }
  // Otherwise the next controller update would queue new repeats.
  for (SoundControllerBuffer* controller : m_controllers) controller->StopRepeating();
  // Without this a pending or chained stream would still start afterwards.
  if (g_mediaStreamStopHook) g_mediaStreamStopHook();
}

// Leaves no start pending: voices are stopped first, then the ring is emptied, and only then can
// UpdateVoices delete those that were waiting in it.
void SoundSystem::StopAllAndFlush() {
  StopAll();
  m_flushRequest.store(true);
  if (IsSoundThreadRunning()) {
    WaitForFlush();
  } else {
    ProcessTimedStarts(0);  // nobody else drains the ring: do it here
    // The flush sets m_flushDone in this case too, so the signal is polled here instead of waited
    // for.
    m_flushDone.TryWait();
  }
  UpdateVoices(0.0f, false);
  OnStopped();
}

void SoundSystem::SetWindowPaused(bool paused) {
  for (auto& node : m_voices) {
    Voice* v = node.GetValue();
    if (!v->IsPlaying()) continue;
    // Kept apart from the group and controller pause flags, so leaving the window pause does not
    // undo either of those.
    v->windowPaused = paused;
    v->pauseDirty = true;
  }
}

// Gives null for ids that are unknown or whose voice has been deleted, so callers can keep an id
// longer than the voice lives.
Voice* SoundSystem::GetVoice(int id) {
  Voice** found = m_voices.FindValue(id);
  return found ? *found : nullptr;
}

int SoundSystem::GetVoiceOwnerTag(int id) {
  Voice* v = GetVoice(id);
  return v ? v->GetOwnerTag() : 0;
}

float SoundSystem::GetPlayPosition(int id) {
  Voice* v = GetVoice(id);
  // Turns frames into seconds: 24,000 frames at 48,000 Hz are 0.5. An unknown voice or a sample
  // rate of 0 gives 0.
  return v && v->GetSampleRate() > 0 ? static_cast<float>(v->GetLastPlayPosition()) / v->GetSampleRate() : 0.0f;
}

int SoundSystem::GetVoicePriority(int id) {
  Voice* v = GetVoice(id);
  // Returns -1 for a missing voice, because 0 is a real priority.
  return v ? v->GetPriority() : -1;
}

SoundControllerBuffer* SoundSystem::GetVoiceController(int id) {
  Voice* v = GetVoice(id);
  return v ? v->GetController() : nullptr;
}

void SoundSystem::SetVoicePosition(int id, const Vector4& position) {
  Voice* v = GetVoice(id);
  if (v && v->IsPlaying()) v->SetPosition(position);
}

void SoundSystem::AttachController(int id, SoundControllerBuffer* controller, bool copyFromVoice) {
  Voice* v = GetVoice(id);
  if (v) v->SetController(controller, copyFromVoice);
}

void SoundSystem::ResetScene() {
  StopAll();
  m_environments.Clear();
  // The hits point into the tree that was just deleted, so they must go with it.
  m_environmentHits.Clear();
  SetListenerCount(1);
  m_listenerSetByScript = false;
}

// ---- the sound thread's side

void SoundSystem::ProcessTimedStarts(int32_t delta) {
  // fetch_add returns the old value, so delta is added once more to get the new time.
  const int64_t clock = m_eventClock.fetch_add(static_cast<int64_t>(delta)) + delta;
  // A flush empties the ring without starting anything and clears the waiting flags, so the main
  // thread may delete the voices. The signal comes last, when no entry is left.
  if (m_flushRequest.load()) {
    while (m_timedStarts.GetPendingCount() > 0) {
      Voice* v = m_timedStarts.Peek(0).voice;
      if (v) v->m_waiting.store(false);
      m_timedStarts.Consume();
    }
    m_flushRequest.store(false);
    m_flushDone.Set();
    return;
  }
  // The count is taken once, so entries pushed during the loop are left for the next call.
  const uint32_t pending = m_timedStarts.GetPendingCount();
  for (uint32_t i = 0; i < pending; ++i) {
    TimedStart& entry = m_timedStarts.Peek(i);
    // A start is due only once the clock has passed it: a start time of 30,000 still waits at a
    // clock of 30,000.
    if (!entry.voice || entry.startTime >= clock) continue;
    Voice* v = entry.voice;
    // Stopped before it ever began: the stop is confirmed and the voice is not started.
    if (v->m_stopRequested.load()) {
      v->m_stopConfirmed.store(true);
    } else {
      v->Start();
      v->m_scheduled.store(false);
    }
    // Must be the last access to the voice. Once the flag is down, the main thread may delete it
    // at any time.
    v->m_waiting.store(false);
    // The ring can be consumed only from the front, so a finished entry behind one still pending
    // is blanked and stays until those before it are done.
    entry.voice = nullptr;
  }
  while (m_timedStarts.GetPendingCount() > 0 && !m_timedStarts.Peek(0).voice) m_timedStarts.Consume();
}

// When the queue is full, the voice starts now and its flags are set as the sound thread would
// have left them; a waiting flag left up would keep it from ever being deleted.
void SoundSystem::ScheduleStart(Voice* voice, int64_t startTime) {
  if (m_timedStarts.Push(TimedStart{voice, startTime})) return;
  FormWarning("SoundSystem", "the timed-start queue is full; voice %d starts at once", voice->GetId());
  voice->Start();
  voice->m_scheduled.store(false);
  voice->m_waiting.store(false);
}

// ---- per frame

void SoundSystem::Update(float realDt, float scaledDt) {
  if (realDt > 0.0f) m_timeScale.store(scaledDt / realDt);
  for (SoundListener& listener : m_listeners) {
    // With game time standing still, the last velocity and previous position are kept, which also
    // avoids dividing by zero.
    if (scaledDt > 0.0f) {
      listener.velocity = (listener.position - listener.previousPosition) / scaledDt;
      listener.previousPosition = listener.position;
    }
  }
  vec<SoundEnvironmentHit> hits(kSoundMemoryCategory, ALLOCATOR_TEMP);
  for (const SoundListener& listener : m_listeners) m_environments.Query(listener.position, hits);
  bool same = hits.Count() == m_environmentHits.Count();
  // Order and exact weights both count, so moving within a soft edge is already a change.
  for (int i = 0; same && i < hits.Count(); ++i) same = hits[i] == m_environmentHits[i];
  m_environmentChanged = !same;
  if (!same) m_environmentHits.Assign(hits);

  const bool changed = m_groupListChanged;
  // Cuts the list back to the roots. The loop below then appends the children of each group it
  // visits, so the list grows while it is walked and ends up parents first. It has to run by
  // index, as PushBack may move the storage.
  if (changed) m_groups.Resize(m_rootCount);
  for (int i = 0; i < m_groups.Count(); ++i) {
    SoundGroupBuffer* group = m_groups[i];
    group->Update(realDt);
    if (changed) {
      for (SoundGroupBuffer* child : group->GetChildren()) m_groups.PushBack(child);
    }
  }
  m_groupListChanged = false;
  // Comes after the groups, whose pause and stop state the repeating playback reads.
  for (SoundControllerBuffer* controller : m_controllers) controller->Update(realDt);

  const int listenerCount = m_listeners.Count() > 0 ? m_listeners.Count() : 1;
  for (SoundEffectProcessor* processor : m_processors) {
    if ((m_environmentChanged && processor->IsReverbKind()) || m_environmentForce) {
      processor->ResetContributions();
      for (const SoundEnvironmentHit& hit : m_environmentHits) {
        // The hits of all listeners were added into one list, so the weight is averaged: two
        // listeners wholly in the same room give 2, which becomes 1.
        if (hit.environment->preset) processor->AddContribution(0, hit.weight / listenerCount, hit.environment->preset);
      }
    }
    processor->Apply();
  }
  m_environmentForce = false;
  // Raised only after the processors have had their turn, so a reread request shows as a change to
  // the voice update below without resetting the reverbs.
  if (m_environmentRereadRequest) {
    m_environmentChanged = true;
    m_environmentRereadRequest = false;
  }
  UpdateVoices(realDt, true);
}

// Settles both counters, then frees the voice and its map entry. Callers must make sure that it
// neither plays nor waits in the ring.
void SoundSystem::DeleteVoice(AssocMap<int, Voice*>::Node* node) {
  Voice* v = node->GetValue();
  if (v->GetPriority() != 0) --m_prioritisedCount;
  if (v->IsReal()) {
    v->Release();
    v->SetReal(false);
    --m_realCount;
  }
  const int id = node->GetKey();
  delete v;
  m_voices.Remove(id);
}

// Without withUpdate this is only a clean-up pass that deletes finished voices, as PlaySound and
// StopAllAndFlush need it.
void SoundSystem::UpdateVoices(float dt, bool withUpdate) {
  // One walk in id order. Removing a node relinks the tree but moves no
  // other node, so the successor taken before a removal stays valid.
  AssocMap<int, Voice*>::Node* node = m_voices.First();
  while (node) {
    AssocMap<int, Voice*>::Node* next = AssocMap<int, Voice*>::Next(node);
    Voice* v = node->GetValue();
    if (withUpdate && v->Is3D() && v->IsLooping()) {
      const bool inaudible = IsInaudible(v->GetPosition(), v->GetMaxDistance());
      // Out of range a loop gives up its platform voice but stays in the map. One still waiting
      // keeps it, because the sound thread is going to start it.
      if (inaudible && v->IsReal() && !v->IsWaiting()) {
        v->Release();
        v->SetReal(false);
        --m_realCount;
      } else if (!inaudible && !v->IsReal() && (v->IsPlaying() || v->IsWaiting()) &&
                 m_realCount < m_settings.softRealVoiceLimit &&
                 m_realCount + GetPendingReleaseCount() < m_settings.hardRealVoiceLimit) {
        // Coming back into range never steals: if either limit is reached, the loop stays virtual
        // and is tried again next frame.
        if (v->MakeReal()) ++m_realCount;
      }
    }
    if (withUpdate && v->IsReal()) v->Update(dt);
    if (!v->IsPlaying() && !v->IsWaiting()) DeleteVoice(node);
    node = next;
  }
}

// ---- groups, processors, controllers

void SoundSystem::AddRootGroup(SoundGroupBuffer* group) {
  m_groups.Insert(m_rootCount, group);
  ++m_rootCount;
  m_groupListChanged = true;
}

void SoundSystem::RemoveRootGroup(SoundGroupBuffer* group) {
  for (int i = 0; i < m_rootCount; ++i) {
    if (m_groups[i] == group) {
      m_groups.Erase(i);
      --m_rootCount;
      break;
    }
  }
  m_groupListChanged = true;
}

// Controllers drop the group first, as their updates would read it. It may sit in either part of
// the list, so both are searched; the second search finds nothing if it was a root.
void SoundSystem::RemoveGroup(SoundGroupBuffer* group) {
  for (SoundControllerBuffer* controller : m_controllers) controller->ForgetGroup(group);
  RemoveRootGroup(group);
  RemoveFrom(m_groups, group);
  m_groupListChanged = true;
}

void SoundSystem::MoveGroupToRoots(SoundGroupBuffer* group) { AddRootGroup(group); }

void SoundSystem::RegisterEffectProcessor(SoundEffectProcessor* processor) { m_processors.PushBack(processor); }

void SoundSystem::UnregisterEffectProcessor(SoundEffectProcessor* processor) {
  // Groups must let go of the processor before it leaves the list, or they would keep a pointer to
  // it.
  DetachEffectProcessorFromGroups(processor);
  RemoveFrom(m_processors, processor);
}

// Each detached group triggers a rebuild of the effect graph, so the routing stops using the
// processor.
void SoundSystem::DetachEffectProcessorFromGroups(SoundEffectProcessor* processor) {
  for (int i = 0; i < m_groups.Count(); ++i) {
    if (m_groups[i]->GetEffectProcessor() == processor) {
      m_groups[i]->ClearEffectProcessor();
      RebuildEffectGraph();
    }
  }
}

void SoundSystem::RegisterController(SoundControllerBuffer* controller) { m_controllers.PushBack(controller); }
void SoundSystem::UnregisterController(SoundControllerBuffer* controller) { RemoveFrom(m_controllers, controller); }
void SoundSystem::RegisterSoundData(SoundData_XAudio2* data) { m_soundData.PushBack(data); }
void SoundSystem::UnregisterSoundData(SoundData_XAudio2* data) { RemoveFrom(m_soundData, data); }
