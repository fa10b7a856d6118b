/*
 * Ties a node to a voice through the sound buffer it contains, and turns what happens to that
 * voice into events. Update polls the buffer, so events come at node updates and not at the moment
 * the sound changes. The controller keeps its own pivot reference and hands it to the kernel sound
 * system when a voice is bound, when the pivot changes during play and when a repeated voice
 * starts.
 */
#include "kernel/scenegraph/sound/soundcontroller.h"

#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/sound/kernelsoundsystem.h"
#include "kernel/scenegraph/sound/soundgroup.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/sound/soundsystem.h"
#include "libs/toolbox/logsink.h"

EntityType* SoundController::s_type = nullptr;

SoundController* CastToSoundController(Entity* entity) {
  return entity && SoundController::s_type && entity->GetType()->IsOfType(SoundController::s_type)
             ? static_cast<SoundController*>(entity)
             : nullptr;
}

// Gets the buffer attached to the voice, then walks the registered entities for the controller
// whose own buffer has that address. The cost grows with the number of entities.
SoundController* FindSoundControllerOfVoice(int handle) {
  SoundSystem* system = SoundSystem::Get();
  SoundControllerBuffer* buffer = system ? system->GetVoiceController(handle) : nullptr;
  EntityRegistry* registry = EntityRegistry::GetInstance();
  if (!buffer || !registry) return nullptr;
  for (Entity* entity = registry->GetFirstEntity(); entity; entity = registry->GetNextEntity(entity)) {
    SoundController* controller = CastToSoundController(entity);
    if (controller && &controller->GetBuffer() == buffer) return controller;
  }
  return nullptr;
}

SoundController::SoundController(EntityType* type) : Node(type), m_stopVoiceOnUnbind(true) {}

SoundController::~SoundController() { m_pivotNode.Set(nullptr); }

void SoundController::Update() {
  if (m_rampEvent.IsSet() && !m_buffer.IsRampRunning()) m_rampEvent.Fire();
  if (m_stopEvent.IsSet() && m_buffer.HasVoiceEnded()) {
    // Cleared before the event goes out, so an end noted while it is handled is not wiped. With no
    // stop event set, this method leaves the flag standing.
    m_buffer.ClearVoiceEnded();
    m_stopEvent.Fire();
  }
  if (m_cuePointEvent.IsSet()) SendPassedCuePoints();
  if (m_repeatingVoiceEvent.IsSet() && m_buffer.IsNewRepeatingVoiceStarted()) m_repeatingVoiceEvent.Send(nullptr);
}

void SoundController::SendPassedCuePoints() {
  Voice* voice = m_buffer.GetVoice();
  const SoundEventList* list = voice ? voice->GetEventList() : nullptr;
  // Event names come from the voice's list, so without one the passed events stay unread.
  if (!list) return;
  for (const SoundEvent* event = m_buffer.GetFirstPassedEvent(); event; event = m_buffer.GetNextPassedEvent()) {
    ValueCell name = 0;
    SetCellText(&name, list->GetEventName(event));
    m_cuePointEvent.Send(&name);
  }
}

// Multiplies three factors, so one at zero gives zero: controller 0.5, group 0.8 and base 0.5 give
// 0.2. Without a voice the result is 0.
float SoundController::GetVoiceVolume() const {
  const Voice* voice = m_buffer.GetVoice();
  return voice ? voice->controllerVolume * voice->groupVolume * voice->GetBaseVolume() : 0.0f;
}

PivotNode* SoundController::GetPivotNode() const { return CastToPivotNode(m_pivotNode.Get()); }

// The reference is kept even when nothing plays, for a later bind or repeat; a null pivot detaches
// the playing voice.
void SoundController::SetPivotNode(Entity* pivot) {
  m_pivotNode.Set(pivot);
  KernelSoundSystem* system = KernelSoundSystem::Get();
  if (system && m_buffer.IsPlaying()) system->SetVoicePivot(m_buffer.GetVoiceId(), pivot);
}

// With adopt the controller takes over the pivot the voice already follows; without it the voice
// is given the controller's pivot, and a null one detaches it.
void SoundController::BindToVoice(int handle, bool adopt) {
  SoundSystem* system = SoundSystem::Get();
  if (!system) return;
  // This comes before the lookup, so the old voice stops even when the new handle names no voice.
  if (m_stopVoiceOnUnbind && m_buffer.GetVoice()) system->StopVoice(m_buffer.GetVoiceId());
  Voice* voice = system->GetVoice(handle);
  KernelSoundSystem* kernel = KernelSoundSystem::Get();
  if (!voice) {
    if (adopt) m_pivotNode.Set(nullptr);
    return;
  }
  system->AttachController(handle, &m_buffer, adopt);
  if (!kernel) return;
  if (adopt) {
    m_pivotNode.Set(kernel->GetVoicePivot(handle));
  } else {
    kernel->SetVoicePivot(handle, m_pivotNode.Get());
  }
}

Entity* SoundController::GetSoundSlot() const {
  const Voice* voice = m_buffer.GetVoice();
  return voice ? SoundSlot::FindByOwnerTag(voice->GetOwnerTag()) : nullptr;
}

// Passed to the buffer as a play callback, with the controller as user pointer. The pivot is read
// at each call, so a changed one applies to the next voice.
void SoundController::AttachRepeatingVoice(int voiceId, void* user) {
  SoundController* controller = static_cast<SoundController*>(user);
  KernelSoundSystem* system = KernelSoundSystem::Get();
  if (system) system->SetVoicePivot(voiceId, controller->m_pivotNode.Get());
}

void SoundController::PlayRepeating(Entity* slotEntity, Entity* group, float intervalSeconds) {
  SoundSlot* slot = CastToSoundSlot(slotEntity);
  // Both refusals return before the buffer is touched, so a repetition already running is left as
  // it was.
  if (!slot) {
    FormWarning("SoundSystem#SoundController",
                "SoundController::playRepeating() parameter zero should be a sound slot node");
    return;
  }
  SoundData_XAudio2* data = slot->GetSoundData();
  if (!slot->GetSoundAsset() || !data) {
    FormWarning("SoundSystem#SoundController", "SoundController::playRepeating() sound slot should have a static sound");
    return;
  }
  SoundPlayParams params;
  slot->FillPlayParams(params);
  params.group = GetSoundGroupBuffer(group);
  // Goes through the cast, so a stored entity that is not a pivot counts as none.
  const bool followsPivot = GetPivotNode() != nullptr;
  // A refused interval leaves no callback behind.
  if (m_buffer.PlayRepeating(data, params, intervalSeconds) && followsPivot) {
    m_buffer.SetPlayCallback(AttachRepeatingVoice, this);
  } else {
    m_buffer.SetPlayCallback(nullptr, nullptr);
  }
}
