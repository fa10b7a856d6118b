/*
 * Passes volume, pitch, pause, position and stop requests down to voices, from groups that form a
 * tree and from controllers that each drive one voice. Setters mostly just store a target or raise
 * a dirty flag; the next Update advances the ramps and copies the results into the voices. Groups
 * have to be updated parents first, since each one hands its gain and pause state to its direct
 * children only. Controllers come after the groups, because their repeating playback reads the
 * stop and pause state the groups have just settled.
 */
#include "libs/adapter/sound/soundgroup.h"

#include <cmath>

#include "libs/adapter/sound/soundcurves.h"
#include "libs/adapter/sound/soundeffect.h"
#include "libs/adapter/sound/soundsystem.h"
#include "libs/adapter/sound/xaudio2/effectsubmix_xaudio2.h"
#include "libs/toolbox/logsink.h"

namespace {
const int64_t kLookAheadUs = 100000;

// Moves current toward target at rate per second; true when it changed.
bool RampValue(float& current, float target, float& rate, float dt) {
  if (rate == 0.0f) return false;
  current += rate * dt;
  if ((rate > 0.0f && current >= target) || (rate < 0.0f && current <= target)) {
    current = target;
    rate = 0.0f;
  }
  return true;
}

// Going from 1 to 0 in 2 seconds gives a rate of -0.5 per second. For a time of 0 the value jumps
// at once, and the rate of 1 is only a marker: the next RampValue finds the target reached, clears
// the rate and reports the one change that makes Update push the new value.
void StartRamp(float& current, float& target, float& rate, float value, float time) {
  target = value;
  if (time != 0.0f) {
    rate = (target - current) / time;
  } else {
    rate = 1.0f;
    current = target;
  }
}
}  // namespace

// ---- groups

SoundGroupBuffer::SoundGroupBuffer()
    : m_parent(nullptr),
      m_voices(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      m_children(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      m_processor(nullptr),
      m_targetVolume(1.0f),
      m_currentVolume(1.0f),
      m_rampRate(0.0f),
      m_stopRequest(false),
      m_stopSeen(false),
      m_paused(false),
      m_pauseDirty(true),
      m_music(false),
      m_parentVolume(1.0f),
      m_volumeDirty(true),
      m_parentPaused(false) {
  // A new group has no parent, so it starts among the system's roots.
  if (SoundSystem::Get()) SoundSystem::Get()->AddRootGroup(this);
}

SoundGroupBuffer::~SoundGroupBuffer() {
  // The loop ends only because SetGroup(nullptr) takes the voice out of m_voices. The children
  // loop below works the same way: SetParent(nullptr) erases the child from m_children and makes
  // it a root, so children outlive their parent.
  while (m_voices.Count() > 0) {
    Voice* voice = m_voices.Back();
    if (voice->IsPlaying()) voice->Stop();
    voice->SetGroup(nullptr);
  }
  while (m_children.Count() > 0) m_children.Back()->SetParent(nullptr);
  SoundSystem* system = SoundSystem::Get();
  if (m_parent) {
    vec<SoundGroupBuffer*>& siblings = m_parent->m_children;
    for (int i = 0; i < siblings.Count(); ++i) {
      if (siblings[i] == this) {
        siblings.Erase(i);
        break;
      }
    }
  }
  // Comes last, when no voice or child refers to this group any more; the system then drops it
  // from its lists and from the controllers that repeat into it.
  if (system) system->RemoveGroup(this);
}

void SoundGroupBuffer::SetVolume(float target, float time) {
  StartRamp(m_currentVolume, m_targetVolume, m_rampRate, target, time);
}

void SoundGroupBuffer::SetPaused(bool paused) {
  m_paused = paused;
  m_pauseDirty = true;
}

// A group is either in its parent's child list or among the system's roots, so each move leaves
// one and enters the other. The early return also covers null to null, which would otherwise enter
// the group among the roots twice.
void SoundGroupBuffer::SetParent(SoundGroupBuffer* parent) {
  if (parent == m_parent || parent == this) return;
  SoundSystem* system = SoundSystem::Get();
  if (m_parent) {
    vec<SoundGroupBuffer*>& siblings = m_parent->m_children;
    for (int i = 0; i < siblings.Count(); ++i) {
      if (siblings[i] == this) {
        siblings.Erase(i);
        break;
      }
    }
    m_parentVolume = VolumeCurve(1.0f);
    m_parentPaused = false;
    m_volumeDirty = m_pauseDirty = true;
  } else if (system) {
    system->RemoveRootGroup(this);
  }
  m_parent = parent;
  if (parent) {
    parent->m_children.PushBack(this);
    // The parent's state is taken over at once, since an unchanged parent pushes nothing in its
    // Update. The dirty flags then carry it on to this group's own voices and children.
    m_parentVolume = VolumeCurve(parent->m_currentVolume) * parent->m_parentVolume;
    m_parentPaused = parent->m_paused || parent->m_parentPaused;
    m_volumeDirty = m_pauseDirty = true;
  } else if (system) {
    system->AddRootGroup(this);
  }
  if (system) {
    // The system keeps a flat, parents-first list of the groups, which has to be rebuilt after a
    // move. The effect routing is rebuilt too, as FindEffectSubmix follows the parent links.
    system->SetGroupListChanged();
    system->RebuildEffectGraph();
  }
}

void SoundGroupBuffer::SetEffectProcessor(SoundEffectProcessor* processor) {
  if (processor == m_processor) return;
  SoundSystem* system = SoundSystem::Get();
  // Other listed groups holding this processor lose it before this one takes it over.
  if (processor && system) system->DetachEffectProcessorFromGroups(processor);
  m_processor = processor;
  if (system) system->RebuildEffectGraph();
}

// The voice gets the group's current gain and pause state right away, because Update skips groups
// in which nothing changed.
void SoundGroupBuffer::AddVoice(Voice* voice) {
  m_voices.PushBack(voice);
  voice->groupVolume = VolumeCurve(m_currentVolume) * m_parentVolume;
  voice->volumeDirty = true;
  voice->groupPaused = m_paused || m_parentPaused;
  voice->pauseDirty = true;
}

// Puts the voice back to neutral, with gain 1 and not paused by a group, so nothing of the old
// group lingers.
void SoundGroupBuffer::RemoveVoice(Voice* voice) {
  for (int i = 0; i < m_voices.Count(); ++i) {
    if (m_voices[i] == voice) {
      m_voices.Erase(i);
      break;
    }
  }
  voice->groupVolume = 1.0f;
  voice->groupPaused = false;
  voice->volumeDirty = voice->pauseDirty = true;
}

// The flag is inherited: one marked ancestor makes the whole subtree music.
bool SoundGroupBuffer::IsMusic() const {
  for (const SoundGroupBuffer* g = this; g; g = g->m_parent) {
    if (g->m_music) return true;
  }
  return false;
}

// The nearest group upwards with a usable submix wins, and the master stage is the fallback. With
// skipReverb, reverb processors are passed over and the search goes on above them. The result is
// null when there is no sound system.
EffectSubmix_XAudio2* SoundGroupBuffer::FindEffectSubmix(bool skipReverb) const {
  for (const SoundGroupBuffer* g = this; g; g = g->m_parent) {
    SoundEffectProcessor* p = g->m_processor;
    if (p && p->GetSubmix() && !(skipReverb && p->IsReverbKind())) return p->GetSubmix();
  }
  SoundSystem* system = SoundSystem::Get();
  return system ? system->GetMasterStage() : nullptr;
}

void SoundGroupBuffer::Update(float dt) {
  const bool volumeChanged = RampValue(m_currentVolume, m_targetVolume, m_rampRate, dt);
  // Latched before the early return, so it is true for exactly the update that handles the stop
  // and drops back in the next one. Controllers read it after m_stopRequest has already been
  // cleared below.
  m_stopSeen = m_stopRequest;
  const bool volume = volumeChanged || m_volumeDirty;
  if (!volume && !m_pauseDirty && !m_stopRequest) return;
  const float gain = VolumeCurve(m_currentVolume) * m_parentVolume;
  const bool paused = m_paused || m_parentPaused;
  // Only direct children are told. As the system updates parents first, each child passes the
  // change on in the same frame, so it reaches the bottom of the tree without delay.
  for (SoundGroupBuffer* child : m_children) {
    if (m_stopRequest) child->m_stopRequest = true;
    if (volume) {
      child->m_parentVolume = gain;
      child->m_volumeDirty = true;
    }
    if (m_pauseDirty) {
      child->m_parentPaused = paused;
      child->m_pauseDirty = true;
    }
  }
  for (Voice* voice : m_voices) {
    if (m_stopRequest) voice->Stop();
    if (volume) {
      voice->groupVolume = gain;
      voice->volumeDirty = true;
    }
    if (m_pauseDirty) {
      voice->groupPaused = paused;
      voice->pauseDirty = true;
    }
  }
  m_volumeDirty = m_pauseDirty = m_stopRequest = false;
}

// ---- controllers

SoundControllerBuffer::SoundControllerBuffer()
    : VoiceEventHandler(kOnStop, 0),
      m_voice(nullptr),
      m_repeatingIds(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      m_repeatingData(nullptr),
      m_interval(0),
      m_nextPlayTime(0),
      m_newRepeatingVoiceStarted(false),
      m_newestIndex(-1),
      m_eventIndex(0),
      m_stopIndex(0),
      m_previousPosition(0),
      m_currentPosition(0),
      m_targetVolume(1.0f),
      m_currentVolume(1.0f),
      m_volumeRate(0.0f),
      m_volumeDirty(false),
      m_curveType(1),
      m_targetPitch(1.0f),
      m_currentPitch(1.0f),
      m_pitchRate(0.0f),
      m_pitchDirty(false),
      m_position(0, 0, 0, 0),
      m_positionDirty(false),
      m_startOffset(0),
      m_restartRequest(false),
      m_stopRequest(false),
      m_pause(false),
      m_pauseDirty(false),
      m_voiceEnded(false),
      m_playCallback(nullptr),
      m_user(nullptr) {
  if (SoundSystem::Get()) SoundSystem::Get()->RegisterController(this);
}

// Detach clears m_voice, so the voice is kept in a local to break its side of the link afterwards.
SoundControllerBuffer::~SoundControllerBuffer() {
  if (SoundSystem::Get()) SoundSystem::Get()->UnregisterController(this);
  if (m_voice) {
    Voice* voice = m_voice;
    Detach();
    voice->ClearControllerLink();
  }
}

void SoundControllerBuffer::SetVolume(float target, float time) {
  StartRamp(m_currentVolume, m_targetVolume, m_volumeRate, target, time);
}

void SoundControllerBuffer::SetPitch(float target, float time) {
  StartRamp(m_currentPitch, m_targetPitch, m_pitchRate, target, time);
}

// The stored volume stays the same, but the new curve turns it into another gain, so an attached
// voice is given it at once.
void SoundControllerBuffer::SetCurveType(int type) {
  if (type != m_curveType && m_voice) {
    m_voice->controllerVolume = ControllerVolumeCurve(m_currentVolume, type);
    m_voice->volumeDirty = true;
  }
  m_curveType = type;
}

void SoundControllerBuffer::SetPosition(const Vector4& position) {
  m_position = position;
  m_positionDirty = true;
}

void SoundControllerBuffer::SetPaused(bool paused) {
  m_pause = paused;
  m_pauseDirty = true;
}

// Only a request: Update carries it out if the attached voice is playing then, and drops it
// otherwise.
void SoundControllerBuffer::Restart(int32_t startOffsetMs) {
  m_startOffset = startOffsetMs;
  m_restartRequest = true;
}

// Voice side has already linked: voice->controller is this.
void SoundControllerBuffer::Attach(Voice* voice, bool copy) {
  // Hands over what is still pending and clears the stop, restart and pause requests, so that
  // older ones do not act on the new link later.
  Update(0.0f);
  if (m_voice && m_voice != voice) {
    Voice* old = m_voice;
    old->RemoveEventHandler(this);
    old->ClearControllerLink();
  }
  m_voice = voice;
  voice->AddEventHandler(this);
  // Copying makes the controller take over the voice's state and ends its ramps. The voice holds a
  // gain, so the inverse curve is needed to get the volume back. Without copying, the controller's
  // state overrides the voice, which is also submitted again from the controller's start offset.
  if (copy) {
    m_currentVolume = m_targetVolume = InverseControllerVolumeCurve(voice->controllerVolume, m_curveType);
    m_volumeRate = 0.0f;
    m_volumeDirty = false;
    m_currentPitch = m_targetPitch = voice->controllerPitch;
    m_pitchRate = 0.0f;
    m_pitchDirty = false;
    m_position = voice->GetPosition();
    m_startOffset = voice->startOffset;
    m_pause = voice->controllerPaused;
  } else {
    voice->controllerVolume = ControllerVolumeCurve(m_currentVolume, m_curveType);
    voice->volumeDirty = true;
    voice->controllerPitch = m_currentPitch;
    voice->pitchDirty = true;
    voice->SetPosition(m_position);
    voice->startOffset = m_startOffset;
    voice->submitRequest = true;
    voice->controllerPaused = m_pause;
    voice->pauseDirty = true;
  }
  // Event polling starts from the top, since the old index and window belonged to another voice's
  // list and position.
  m_eventIndex = m_stopIndex = 0;
  m_previousPosition = m_currentPosition = 0;
  m_voiceEnded = false;
}

// Moves the poll window on by one step, so it should be called once per poll, before
// GetNextPassedEvent. An unmoved play position gives an empty window and null.
const SoundEvent* SoundControllerBuffer::GetFirstPassedEvent() {
  const SoundEventList* list = m_voice ? m_voice->GetEventList() : nullptr;
  if (!list || list->GetEventCount() <= 0) return nullptr;
  m_previousPosition = m_currentPosition;
  m_currentPosition = m_voice->GetLastPlayPosition();
  if (m_currentPosition == m_previousPosition) return nullptr;
  // A list that shrank since the last poll starts over.
  if (m_eventIndex >= list->GetEventCount()) m_eventIndex = 0;
  // The stop index is put one behind so that the first test is not taken for a finished walk, then
  // moved to the starting index. From index 0 it goes to -1 and then 0, so the walk ends when the
  // event index wraps back to 0. With a single event that happens right after the first answer.
  m_stopIndex = m_eventIndex - 1;
  const SoundEvent* first = GetNextPassedEvent();
  m_stopIndex += 1;
  return first;
}

// The walk halts at the first event outside the window and keeps the index there for the next
// poll, so the list has to be in order of position.
const SoundEvent* SoundControllerBuffer::GetNextPassedEvent() {
  const SoundEventList* list = m_voice ? m_voice->GetEventList() : nullptr;
  const int count = list ? list->GetEventCount() : 0;
  if (count <= 0 || m_eventIndex == m_stopIndex || m_eventIndex >= count) return nullptr;
  const SoundEvent* event = list->GetEvent(m_eventIndex);
  if (!event) return nullptr;
  const int position = static_cast<int>(m_voice->GetEventPositionScale() * event->position);
  // When the voice has wrapped, the window is split in two: from 900 to 100, events at 900 or
  // later and events before 100 have passed.
  const bool passed = m_previousPosition <= m_currentPosition
                          ? m_previousPosition <= position && position < m_currentPosition
                          : position >= m_previousPosition || position < m_currentPosition;
  if (!passed) return nullptr;
  m_eventIndex = (m_eventIndex + 1) % count;
  return event;
}

// The update with no time step gives the voice its last pending changes before the link is cut.
void SoundControllerBuffer::Detach() {
  Update(0.0f);
  if (m_voice) m_voice->RemoveEventHandler(this);
  m_voice = nullptr;
}

bool SoundControllerBuffer::PlayRepeating(SoundData_XAudio2* data, const SoundPlayParams& params, float seconds) {
  StopRepeating();
  // Rounded, not truncated: 0.03 s as a float is 29,999.999 us, and a
  // truncated interval would drift a microsecond per repeat.
  const int64_t interval = std::llround(static_cast<double>(seconds) * 1000000.0);
  // The scheduling loop in Update advances by the interval, so with 0 it would never end. An
  // earlier repetition has already been stopped by now, even when this call fails.
  if (interval <= 0) {
    FormWarning("SoundController", "repeating playback needs a positive interval (got %g s)", seconds);
    return false;
  }
  m_repeatingData = data;
  m_repeatingParams = params;
  m_interval = interval;
  m_nextPlayTime = SoundSystem::Get() ? SoundSystem::Get()->GetEventClock() : 0;
  return true;
}

// The ids stay listed so that Update can drop them as their voices end.
void SoundControllerBuffer::StopRepeating() {
  if (!m_repeatingData) return;
  SoundSystem* system = SoundSystem::Get();
  for (int id : m_repeatingIds) {
    Voice* voice = system ? system->GetVoice(id) : nullptr;
    if (voice) voice->RequestStop();
  }
  m_repeatingData = nullptr;
}

// Update reads the group through this pointer, so it must be gone before the group is. The system
// calls this for all registered controllers when a group is removed.
void SoundControllerBuffer::ForgetGroup(const SoundGroupBuffer* group) {
  if (!group || m_repeatingParams.group != group) return;
  m_repeatingData = nullptr;
  m_repeatingIds.Clear();
  m_newestIndex = -1;
  m_repeatingParams.group = nullptr;
}

bool SoundControllerBuffer::IsPlaying() const { return m_voice && m_voice->IsPlaying(); }
int SoundControllerBuffer::GetVoiceOwnerTag() const { return m_voice ? m_voice->GetOwnerTag() : 0; }
int SoundControllerBuffer::GetVoiceId() const { return m_voice ? m_voice->GetId() : 0; }

void SoundControllerBuffer::Update(float dt) {
  const bool volume = RampValue(m_currentVolume, m_targetVolume, m_volumeRate, dt) || m_volumeDirty;
  if (volume && m_voice) {
    m_voice->controllerVolume = ControllerVolumeCurve(m_currentVolume, m_curveType);
    m_voice->volumeDirty = true;
    m_volumeDirty = false;
  }
  const bool pitch = RampValue(m_currentPitch, m_targetPitch, m_pitchRate, dt) || m_pitchDirty;
  if (pitch && m_voice) {
    m_voice->controllerPitch = m_currentPitch;
    m_voice->pitchDirty = true;
    m_pitchDirty = false;
  }
  // These requests need a playing voice. They are cleared at the end of Update either way, so one
  // made without such a voice is lost rather than kept for later.
  if (m_voice && m_voice->IsPlaying()) {
    if (m_positionDirty) m_voice->SetPosition(m_position);
    if (m_restartRequest) {
      m_voice->startOffset = m_startOffset;
      m_voice->submitRequest = true;
    }
    if (m_stopRequest) m_voice->Stop();
    if (m_pauseDirty) {
      m_voice->controllerPaused = m_pause;
      m_voice->pauseDirty = true;
    }
  }
  SoundSystem* system = SoundSystem::Get();
  SoundGroupBuffer* group = m_repeatingParams.group;
  if (m_repeatingData && group && group->IsStopSeen()) StopRepeating();
  const bool groupPaused = group && (group->IsPaused() || group->IsParentPaused());
  if (m_repeatingData && !groupPaused && system) {
    const int64_t now = system->GetEventClock();
    // If the clock has passed the planned time, for instance while the group was paused, the
    // repetition resumes from now and does not catch up on missed repeats.
    int64_t next = m_nextPlayTime > now ? m_nextPlayTime : now;
    // Repeats are queued ahead, so their timing does not depend on the frame rate. With an
    // interval of 30,000 us, the first update queues starts at 0, 30,000, 60,000 and 90,000 after
    // now and leaves 120,000 as the next one.
    while (next < now + kLookAheadUs) {
      m_repeatingParams.startTime = next;
      const int id = system->PlaySound(m_repeatingData, m_repeatingParams);
      // A sound that could not be played has id 0, which matches no voice, so the loop below
      // removes it again. The callback still receives the 0.
      m_repeatingIds.PushBack(id);
      if (m_playCallback) m_playCallback(id, m_user);
      next += m_interval;
    }
    m_nextPlayTime = next;
  }
  m_newRepeatingVoiceStarted = false;
  for (int i = 0; i < m_repeatingIds.Count();) {
    Voice* voice = system ? system->GetVoice(m_repeatingIds[i]) : nullptr;
    if (voice && voice->IsPlaying()) {
      // m_newestIndex marks the latest repeat known to have begun. A later one that is no longer
      // scheduled has just started, which raises the flag for this frame.
      if (i > m_newestIndex && !voice->IsScheduled()) {
        m_newRepeatingVoiceStarted = true;
        m_newestIndex = i;
      }
      if (groupPaused) voice->RequestStop();
      if (m_positionDirty) voice->SetPosition(m_position);
      ++i;
    } else {
      m_repeatingIds.Erase(i);
      // Erasing at or before the marker shifts the later entries down, so the marker moves with
      // them.
      if (m_newestIndex >= i) --m_newestIndex;
    }
  }
  m_positionDirty = m_stopRequest = m_pauseDirty = m_restartRequest = false;
}
