/*
 * Drives one sound from its play parameters to its end, leaving the platform work to the virtual
 * Create and Apply. Init resets the state, joins the group, works out the start time and picks the
 * submix targets; MakeReal then asks for the platform voice. Each Update derives velocity,
 * occlusion and distance curves before Apply, then queues a scheduled start and fires the event
 * handlers. Setters mostly record a value and a dirty flag for a later Update. The atomic flags
 * carry start and stop state between threads, so Update reads m_playing once and uses that value
 * for the rest of the pass.
 */
#include "libs/adapter/sound/voice.h"

#include "libs/adapter/sound/soundcurves.h"
#include "libs/adapter/sound/soundeffect.h"
#include "libs/adapter/sound/soundgroup.h"
#include "libs/adapter/sound/soundsystem.h"
#include "libs/adapter/sound/xaudio2/effectsubmix_xaudio2.h"

SoundPlayParams::SoundPlayParams()
    : volume(1.0f),
      pitch(1.0f),
      startOffset(0),
      delay(0.0f),
      position(0, 0, 0, 0),
      minDistance(1.0f),
      maxDistance(20.0f),
      reverbMinDistance(1.0f),
      reverbMaxDistance(20.0f),
      reverbSendLevel(1.0f),
      dopplerFactor(0.0f),
      usesEnvironments(true),
      centreOnly(false),
      lfeLevel(0.0f),
      group(nullptr),
      priority(1),
      startTime(-1),
      eventList(nullptr),
      eventPositionScale(1.0f),
      ownerTag(0) {}

VoiceEventHandler::~VoiceEventHandler() {
  // Unlinks from the voice so that its handler list keeps no pointer to a destroyed handler.
  if (m_voice) m_voice->RemoveEventHandler(this);
}

// Positional playback needs mono data: a two-channel sound flagged 3D still plays as 2D. m_group
// has to be null before Init runs, because SetGroup compares against it. Init passes this to
// AddVoice while the derived class is not yet constructed, so nothing reached from there may call
// the pure virtuals.
Voice::Voice(int id, int length, int sampleRate, int channels, bool data3D, bool looping, const SoundPlayParams& params)
    : m_id(id),
      m_length(length),
      m_sampleRate(sampleRate),
      m_channels(channels),
      m_is3D(channels == 1 && data3D),
      m_looping(looping),
      m_dryTarget(nullptr),
      m_reverbTarget(nullptr),
      m_handlers(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      m_group(nullptr),
      m_controller(nullptr),
      m_queued(false),
      m_real(false),
      m_environmentHits(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      m_eventList(nullptr),
      m_eventPositionScale(1.0f),
      m_streamSource(nullptr) {
  m_velocity.Set(0, 0, 0, 0);
  m_previousPosition.Set(0, 0, 0, 0);
  Init(params);
}

Voice::Voice(int id, VoiceStreamSource* source, const SoundPlayParams& params)
    : Voice(id, source->GetStreamTrackFormat().length, source->GetStreamTrackFormat().sampleRate,
            source->GetStreamTrackFormat().channels, (source->GetStreamTrackFormat().flags & 1) != 0,
            (source->GetStreamTrackFormat().flags & 2) != 0, params) {
  // The derived voice tells the source once it is complete.
  m_streamSource = source;
}

// Cuts every link that points back here: group, controller, handlers and stream source. The
// handlers are not owned; clearing their m_voice keeps their own destructors from calling into a
// dead voice.
Voice::~Voice() {
  SetGroup(nullptr);
  if (m_controller) {
    m_controller->SetVoiceLink(nullptr);
    m_controller = nullptr;
  }
  for (VoiceEventHandler* handler : m_handlers) handler->m_voice = nullptr;
  if (m_streamSource) m_streamSource->SetStreamVoice(nullptr);
}

void Voice::Init(const SoundPlayParams& params) {
  m_eventsDone = false;
  occlusion = 0.0f;
  m_stopRequested.store(false);
  m_stopConfirmed.store(false);
  m_waiting.store(false);
  m_scheduled.store(false);
  m_queued = false;
  // Stores the curve's result, not the raw volume; the matrix functions multiply it with the group
  // and controller volumes.
  m_baseVolume = VolumeCurve(params.volume);
  m_dopplerFactor = m_is3D ? params.dopplerFactor : 0.0f;
  m_usesEnvironments = params.usesEnvironments;
  m_pitch = params.pitch;
  m_ownerTag = params.ownerTag;
  m_priority = params.priority;
  m_position = params.position;
  startOffset = params.startOffset;
  m_minDistance = params.minDistance;
  m_maxDistance = params.maxDistance;
  m_reverbMinDistance = params.reverbMinDistance;
  m_reverbMaxDistance = params.reverbMaxDistance;
  m_reverbSendLevel = params.reverbSendLevel;
  m_centreOnly = params.centreOnly;
  m_lfeLevel = params.lfeLevel;
  m_eventList = params.eventList;
  m_eventPositionScale = params.eventPositionScale;
  groupVolume = VolumeCurve(1.0f);
  groupPaused = false;
  controllerVolume = 1.0f;
  controllerPitch = 1.0f;
  controllerPaused = false;
  m_currentPlayPosition = 0;
  m_lastPlayPosition = 0;
  // Joins the group after the group defaults are set, so values AddVoice pushes are not
  // overwritten, and before the targets are looked up through m_group.
  SetGroup(params.group);
  SoundSystem* system = SoundSystem::Get();
  const int64_t clock = system ? system->GetEventClock() : 0;
  // Times are in event clock microseconds. With the clock at 2000000, a delay of 0.5 s gives
  // 2500000. A start time of 3000000 with a delay of 0.25 s gives 3250000, and 0 counts as an
  // absolute time. With neither, the voice is not scheduled at all.
  if (params.startTime < 0) {
    if (params.delay > 0.0f) {
      m_startTime = clock + static_cast<int64_t>(params.delay * 1000000.0);
      m_scheduled.store(true);
      m_waiting.store(true);
    } else {
      m_startTime = 0;
    }
  } else {
    // An absolute start time wins; a delay in the same parameters is added.
    m_startTime = params.startTime + (params.delay > 0.0f ? static_cast<int64_t>(params.delay * 1000000.0) : 0);
    m_scheduled.store(true);
    m_waiting.store(true);
  }
  m_dryTarget = m_group ? m_group->FindEffectSubmix(true) : (system ? system->GetMasterStage() : nullptr);
  m_reverbTarget = nullptr;
  // Reverb is sent only by a grouped 3D voice, and only if the submix found has a processor of the
  // reverb kind; otherwise the target stays null.
  if (m_is3D && m_group) {
    EffectSubmix_XAudio2* nearest = m_group->FindEffectSubmix(false);
    if (nearest && nearest->GetProcessor() && nearest->GetProcessor()->IsReverbKind()) m_reverbTarget = nearest;
  }
  MarkAllDirty();
}

// More than dirty flags: it also sets m_playing, lifts the window pause and asks for a new submit,
// so calling it on a stopped voice marks it as playing again.
void Voice::MarkAllDirty() {
  volumeDirty = curvesDirty = pitchDirty = pauseDirty = filterDirty = placementDirty = true;
  m_positionDirty = true;
  windowPaused = false;
  m_resetPrevious = true;
  submitRequest = true;
  m_playing.store(true);
}

bool Voice::MakeReal() {
  MarkAllDirty();
  if (!Create()) {
    // A voice whose platform voice could not be made ends stopped.
    m_playing.store(false);
    m_waiting.store(false);
    m_scheduled.store(false);
    return false;
  }
  m_real = true;
  return true;
}

// Moving the last position to the final frame leaves the next Update an empty range, so the frame
// handlers not yet reached stay silent while the on-stop handlers still fire.
void Voice::Stop() {
  m_playing.store(false);
  RequestStop();
  m_lastPlayPosition = m_length - 1;
}

void Voice::RequestStop() {
  m_stopRequested.store(true);
  // Once queued, the voice keeps its flags here, since the sound thread may still hold it; Update
  // clears m_playing when m_stopConfirmed is set.
  if (!m_queued) {
    m_playing.store(false);
    m_scheduled.store(false);
    m_waiting.store(false);
  }
}

void Voice::SetPosition(const Vector4& position) {
  // Only x, y and z count as movement; w is stored without triggering a new environment query.
  if (position.x != m_position.x || position.y != m_position.y || position.z != m_position.z) m_positionDirty = true;
  m_position = position;
}

void Voice::SetGroup(SoundGroupBuffer* group) {
  if (group == m_group) return;
  if (m_group) m_group->RemoveVoice(this);
  m_group = group;
  if (m_group) m_group->AddVoice(this);
}

void Voice::SetController(SoundControllerBuffer* controller, bool copyFromVoice) {
  if (m_controller == controller) return;
  // Detaches the old controller before storing the new one, so a ClearControllerLink call made
  // meanwhile cannot erase the new link.
  if (m_controller) m_controller->Detach();
  m_controller = controller;
  if (controller) controller->Attach(this, copyFromVoice);
}

void Voice::AddEventHandler(VoiceEventHandler* handler) {
  // A handler belongs to one voice at a time. Adding it again to the same voice removes it first,
  // so it is never listed twice.
  if (handler->m_voice) handler->m_voice->RemoveEventHandler(handler);
  m_handlers.PushBack(handler);
  handler->m_voice = this;
}

void Voice::RemoveEventHandler(VoiceEventHandler* handler) {
  for (int i = 0; i < m_handlers.Count(); ++i) {
    if (m_handlers[i] == handler) {
      m_handlers.Erase(i);
      break;
    }
  }
  handler->m_voice = nullptr;
}

void Voice::Update(float dt) {
  SoundSystem* system = SoundSystem::Get();
  if (m_is3D) {
    // The first update after MarkAllDirty starts from the current position, so a new or restarted
    // voice gets no false Doppler jump.
    if (m_resetPrevious) {
      m_previousPosition = m_position;
      m_velocity.Set(0, 0, 0, 0);
      m_resetPrevious = false;
    }
    // Moving from x = 2 to x = 5 in 0.5 s gives 6 units per second. A zero dt keeps the former
    // velocity instead of dividing by zero.
    if (m_dopplerFactor > 0.0f && dt > 0.0f) m_velocity = (m_position - m_previousPosition) / dt;
  }
  m_previousPosition = m_position;
  if (m_is3D && m_usesEnvironments && system) {
    placementDirty = true;
    // The query runs only when the voice moved or the environments changed; placement is still
    // refreshed on every update.
    if (m_positionDirty || system->IsEnvironmentChanged()) {
      m_environmentHits.Clear();
      system->GetEnvironmentManager().Query(m_position, m_environmentHits);
      occlusion = EnvironmentOcclusion(system->GetEnvironmentHits(), m_environmentHits);
      filterDirty = true;
    }
  }
  // Must come before Apply, because ComputeMatrix3D hands out pointers to these curves.
  if (m_is3D && curvesDirty) BuildDistanceCurves();
  m_positionDirty = false;
  Apply();
  // m_queued keeps later updates from queueing the same start again while m_scheduled is still
  // set.
  if (m_scheduled.load() && !m_queued && system) {
    m_queued = true;
    system->ScheduleStart(this, m_startTime);
  }
  if (m_stopConfirmed.load()) m_playing.store(false);
  const bool playing = m_playing.load();
  // Runs once per stop. Moving the position to the last frame lets the loop below fire the
  // remaining frame handlers after the on-stop ones.
  if (!playing && !m_eventsDone) {
    for (int i = 0; i < m_handlers.Count(); ++i) {
      if (m_handlers[i]->GetKind() == VoiceEventHandler::kOnStop) m_handlers[i]->OnEvent();
    }
    m_currentPlayPosition = m_length - 1;
  }
  if (!m_eventsDone) {
    const int c = m_lastPlayPosition;
    const int d = m_currentPlayPosition;
    for (int i = 0; i < m_handlers.Count(); ++i) {
      VoiceEventHandler* handler = m_handlers[i];
      const int b = handler->GetFramePosition();
      if (handler->GetKind() != VoiceEventHandler::kAtFrame || b >= m_length) continue;
      // The range excludes c and includes d, so successive updates do not fire a frame twice. From
      // 100 to 300, frame 300 fires and 100 does not. When the position wraps from 900 to 100,
      // frames 950 and 50 fire but 500 does not.
      const bool passed = d >= c ? (c < b && b <= d) : (b > c || b <= d);
      if (passed) handler->OnEvent();
    }
  }
  m_lastPlayPosition = m_currentPlayPosition;
  if (!playing) m_eventsDone = true;
}

// Changes to the roll-off scale or the linear setting reach a voice only when curvesDirty is set.
// Without a sound system the scale is 1 and the curve is not linear.
void Voice::BuildDistanceCurves() {
  SoundSystem* system = SoundSystem::Get();
  const bool linear = system && system->IsLinearDistanceAttenuation();
  const float scale = system ? system->GetRollOffScale() : 1.0f;
  m_attenuation.Build(m_minDistance, m_maxDistance, linear, scale);
  m_reverbCurve.Build(m_reverbMinDistance, m_reverbMaxDistance, linear, scale);
  curvesDirty = false;
}

void Voice::ComputeMatrix3D(float out[8]) {
  SoundSystem* system = SoundSystem::Get();
  PlacementVoice placement;
  placement.position = m_position;
  placement.velocity = m_velocity;
  // The three gains multiply: 0.5 from the controller, 0.8 from the group and a base of 1 give
  // 0.4.
  placement.gainBase = controllerVolume * groupVolume * m_baseVolume;
  placement.dopplerFactor = m_dopplerFactor;
  placement.reverbSendLevel = m_reverbSendLevel;
  placement.lfeLevel = m_lfeLevel;
  placement.attenuation = &m_attenuation;
  placement.reverb = &m_reverbCurve;
  PlacementListener listeners[2];
  const int count = system ? (system->GetListenerCount() < 2 ? system->GetListenerCount() : 2) : 0;
  for (int i = 0; i < count; ++i) {
    const SoundListener& l = system->GetListener(i);
    listeners[i].position = l.position;
    listeners[i].orientation = l.orientation;
    listeners[i].panPosition = l.panPosition;
    listeners[i].velocity = l.velocity;
  }
  MultiListenerSettings settings;
  if (system) settings = system->GetMultiListenerSettings();
  ::ComputeMatrix3D(placement, listeners, system ? system->GetListenerCount() : 0, settings, out);
}

// Uses the same gain product as the 3D case, but position, listeners and distance curves play no
// part.
void Voice::ComputeMatrix2D(float* matrix) {
  ::ComputeMatrix2D(m_channels, controllerVolume * groupVolume * m_baseVolume, m_lfeLevel, m_centreOnly, matrix);
}
