/*
 * Turns a slot's settings into play descriptions and starts its static sound on the sound system.
 * Play and PlayOn both fill the description through FillPlayedSound, which builds on
 * FillPlayParams, and then set the position; PlayOn also ties the new voice to a controller or
 * entity. Loading one kind of sound releases the other, and the play functions here answer 0 for a
 * streaming one. Slots enter a shared tag map when constructed and leave it when destroyed, so a
 * tag kept by a play never leads to a dead slot.
 */
#include "kernel/scenegraph/sound/soundslot.h"

#include <cstdio>

#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/sound/kernelsoundsystem.h"
#include "kernel/scenegraph/sound/soundcontroller.h"
#include "kernel/scenegraph/sound/soundgroup.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/mediastream/soundstream.h"
#include "libs/adapter/sound/soundsystem.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/toolbox/assocmap.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/randomnumbers.h"

EntityType* SoundSlot::s_type = nullptr;

namespace {
// Plays name their slot by a tag rather than an address; the map answers
// only for live slots.
AssocMap<int32_t, SoundSlot*> g_soundSlotsByTag;
int32_t g_nextSoundSlotTag = 1;

// r = 2u - 1, uniform in [-1, 1).
float SoundSlotSpread() { return 2.0f * GetGlobalRandom().RandomNumber() - 1.0f; }
}  // namespace

// The s_type test makes this answer null while the type is not registered.
SoundSlot* CastToSoundSlot(Entity* entity) {
  return entity && SoundSlot::s_type && entity->GetType()->IsOfType(SoundSlot::s_type)
             ? static_cast<SoundSlot*>(entity)
             : nullptr;
}

SoundSlot::SoundSlot(EntityType* type)
    : Node(type),
      volume(1.0f),
      pitch(1.0f),
      minRange(1.0f),
      maxRange(100.0f),
      reverbMinRange(1.0f),
      reverbMaxRange(100.0f),
      reverbMixFactor(1.0f),
      dopplerFactor(0.0f),
      enableObstructionAndOcclusion(true),
      lfeChannelLevel(0.0f),
      useCenterChannelOnly(false),
      useBackChannels(false),
      randomPitchLength(0.0f),
      randomVolumeLength(0.0f),
      m_sound(this),
      m_streamingSound(this),
      m_priority(1),
      m_ownerTag(g_nextSoundSlotTag++) {
  if (g_nextSoundSlotTag <= 0) g_nextSoundSlotTag = 1;
  // If the map yields no entry, the slot still works but FindByOwnerTag cannot find it.
  if (SoundSlot** entry = g_soundSlotsByTag.FindOrInsert(m_ownerTag)) *entry = this;
}

SoundSlot::~SoundSlot() {
  // Leaves the map before the assets are released, so a lookup by tag cannot return a slot that is
  // half torn down.
  g_soundSlotsByTag.Remove(m_ownerTag);
  m_sound.Release();
  m_streamingSound.Release();
}

SoundSlot* SoundSlot::FindByOwnerTag(int tag) {
  SoundSlot* const* slot = g_soundSlotsByTag.FindValue(tag);
  return slot ? *slot : nullptr;
}

const char* SoundSlot::GetSoundName() const {
  const char* name = m_sound.Get() ? m_sound->GetAssetName() : nullptr;
  return name ? name : "";
}

void SoundSlot::SetSoundName(const char* name) {
  // Without this test, setting an empty static name would also drop a streaming sound.
  // SetStreamingSoundName guards the static sound likewise.
  if (name && *name) m_streamingSound.Release();
  m_sound.Load(name);
}

const char* SoundSlot::GetStreamingSoundName() const {
  const char* name = m_streamingSound.Get() ? m_streamingSound->GetAssetName() : nullptr;
  return name ? name : "";
}

void SoundSlot::SetStreamingSoundName(const char* name) {
  if (name && *name) m_sound.Release();
  m_streamingSound.Load(name);
}

// A data object that holds no data of its own counts as not loaded, so callers need just one null
// test.
SoundData_XAudio2* SoundSlot::GetSoundData() const {
  SoundData_XAudio2* data = m_sound.Get() ? m_sound->GetData() : nullptr;
  return data && data->GetData() ? data : nullptr;
}

void SoundSlot::CollectPropertyInstances(vec<ValueCell*>& list) {
  Node::CollectPropertyInstances(list);
  SoundData_XAudio2* data = GetSoundData();
  MediaStreamAsset* streaming = m_streamingSound.Get();
  // A loaded stream implies a streaming asset, so the dereference is sound. With nothing loaded
  // the slot counts as flat and the 3D settings are disabled.
  const bool is3D = data ? data->Is3D() : (GetStreamData() ? streaming->Is3d() : false);
  // Stays 0 for a streaming sound, so the channel tests below apply to static sounds alone.
  const int channels = data ? data->GetChannels() : 0;
  if (!is3D) {
    for (const char* name : {"minRange", "maxRange", "reverbMinRange", "reverbMaxRange", "reverbMixFactor",
                             "dopplerFactor", "enableObstructionAndOcclusion"})
      DisablePropertyInstances(GetPropertyId(name), this, list);
  }
  // A flat stereo sound loses the centre setting, a flat six-channel one loses both this and the
  // LFE level, and a flat mono one keeps both.
  if (channels > 1 || is3D) DisablePropertyInstances(GetPropertyId("useCenterChannelOnly"), this, list);
  if (channels == 6) DisablePropertyInstances(GetPropertyId("lfeChannelLevel"), this, list);
  for (const char* button : {"editor_play", "editor_stop"}) {
    // Looked up afresh for each button, because erasing the previous one shifts the indices.
    const int index = FindMessageInstanceIndex(static_cast<uint32_t>(GetMessageId(button)), this, list);
    if (index == kNoInstanceIndex) continue;
    ValueCell* instance = list[index];
    list.Erase(index);
    PropertyInstance(instance).SetSubcategory("Audition");
    list.PushBack(instance);
  }
  // Both branches are cast to the common base, as the conditional needs one type. The static sound
  // takes precedence.
  Asset* asset = m_sound.Get() ? static_cast<Asset*>(m_sound.Get()) : static_cast<Asset*>(streaming);
  if (!asset) return;
  // Gathered in a list of their own so that the new category reaches the asset's properties and
  // not the slot's.
  vec<ValueCell*> assetList(kSoundMemoryCategory, ALLOCATOR_TEMP);
  asset->CollectPropertyInstances(assetList);
  RemoveTypePropertyInstances(Asset::s_type, assetList, true);
  char category[256];
  std::snprintf(category, sizeof(category), "Asset Properties (%s)", asset->GetAssetName() ? asset->GetAssetName() : "");
  for (ValueCell* instance : assetList) {
    PropertyInstance(instance).SetCategory(category);
    list.PushBack(instance);
  }
}

MediaStreamData* SoundSlot::GetStreamData() const { return m_streamingSound.Get() ? m_streamingSound->GetStream() : nullptr; }

bool SoundSlot::IsAssetLooping() const {
  if (m_sound.Get()) return m_sound->IsLooping();
  if (m_streamingSound.Get()) return m_streamingSound->IsLooping();
  return false;
}

int SoundSlot::GetNumStreamTracks() const {
  const MediaStreamData* stream = GetStreamData();
  return stream ? stream->GetTrackCount() : 0;
}

// Leaves group, delay, start offset and cue list to FillPlayedSound. The random spreads are drawn
// anew at each call, so two plays of one slot can differ.
void SoundSlot::FillPlayParams(SoundPlayParams& params) const {
  params.dopplerFactor = dopplerFactor;
  params.usesEnvironments = enableObstructionAndOcclusion;
  params.lfeLevel = lfeChannelLevel;
  params.minDistance = minRange;
  params.maxDistance = maxRange;
  params.reverbMinDistance = reverbMinRange;
  params.reverbMaxDistance = reverbMaxRange;
  params.reverbSendLevel = reverbMixFactor;
  params.priority = m_priority;
  params.centreOnly = useCenterChannelOnly;
  params.ownerTag = m_ownerTag;
  params.position = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
  params.volume = volume;
  if (randomVolumeLength != 0.0f) {
    // The length is a percentage of the volume. With volume 0.8 and length 50, a draw of -0.5
    // gives 0.75 * 0.8 = 0.6, while a draw of 0.9 gives 1.16 and is cut to 1. Without a spread the
    // volume is passed on unclamped.
    const float spread = (randomVolumeLength * SoundSlotSpread() * 0.01f + 1.0f) * volume;
    params.volume = spread < 0.0f ? 0.0f : (spread > 1.0f ? 1.0f : spread);
  }
  params.pitch = pitch;
  // Pitch is not clamped: pitch 1 with length 10 falls between 0.9 and just under 1.1.
  if (randomPitchLength != 0.0f) params.pitch = (randomPitchLength * SoundSlotSpread() * 0.01f + 1.0f) * pitch;
}

// Needs non-null data, which both callers check first. The factors are applied after the spread
// and its clamp, so a factor of 2 can lift the volume above 1. The offset turns from seconds into
// whole milliseconds, 1.5 becoming 1500.
void SoundSlot::FillPlayedSound(SoundPlayParams& params, const SoundData_XAudio2* data, Entity* group,
                                float volumeFactor, float pitchFactor, float offsetSec, float delay) const {
  FillPlayParams(params);
  params.delay = delay;
  params.startOffset = static_cast<int32_t>(offsetSec * 1000.0f);
  params.eventList = data->GetCueList();
  params.eventPositionScale = data->GetCuePositionScale();
  params.volume *= volumeFactor;
  params.pitch *= pitchFactor;
  params.group = GetSoundGroupBuffer(group);
}

int SoundSlot::Play(Entity* group, const Vector& position, float volumeFactor, float pitchFactor, float offsetSec,
                    float delay) {
  SoundData_XAudio2* data = GetSoundData();
  SoundSystem* system = SoundSystem::Get();
  if (!data || !system) return 0;
  SoundPlayParams params;
  FillPlayedSound(params, data, group, volumeFactor, pitchFactor, offsetSec, delay);
  // Must follow FillPlayedSound, which resets the position to zero.
  params.position = Vector4(position, 1.0f);
  const int handle = system->PlaySound(data, params);
  if (handle) FormLogLine("[SoundSlot] %s plays as voice %d\n", GetSoundName(), handle);
  return handle;
}

int SoundSlot::PlayOn(Entity* group, Entity* pivotOrCtrl, float volumeFactor, float pitchFactor, float offsetSec,
                      float delay) {
  SoundData_XAudio2* data = GetSoundData();
  SoundSystem* system = SoundSystem::Get();
  if (!data || !system) return 0;
  SoundPlayParams params;
  FillPlayedSound(params, data, group, volumeFactor, pitchFactor, offsetSec, delay);
  SoundController* controller = CastToSoundController(pivotOrCtrl);
  if (controller) {
    PivotNode* pivot = controller->GetPivotNode();
    // A controller without a pivot supplies its own stored position. An entity that is neither
    // controller nor pivot leaves the position at zero.
    params.position = pivot ? Vector4(pivot->GetWorldPos(), 1.0f) : controller->GetBuffer().GetPosition();
  } else if (PivotNode* pivot = CastToPivotNode(pivotOrCtrl)) {
    params.position = Vector4(pivot->GetWorldPos(), 1.0f);
  }
  const int handle = system->PlaySound(data, params);
  if (handle) FormLogLine("[SoundSlot] %s plays as voice %d\n", GetSoundName(), handle);
  // Attaching waits until after PlaySound because it needs the handle, whereas the starting
  // position had to be in the description beforehand.
  if (controller) {
    controller->BindToVoice(handle, false);
  } else if (pivotOrCtrl) {
    if (KernelSoundSystem* kernel = KernelSoundSystem::Get()) kernel->SetVoicePivot(handle, pivotOrCtrl);
  }
  return handle;
}

// Appends to out without clearing it. The names point into the markers' own strings, so they must
// not be used after the asset is released or replaced.
void SoundSlot::GetCuePoints(vec<CuePoint>& out) const {
  if (const SoundData_XAudio2* data = GetSoundData()) {
    // The cue list may have its own sample rate; if that is not positive, the sound's rate is
    // used. Frame 22050 at 44100 gives 0.5 s, and a rate of 0 gives time 0 instead of a division
    // by zero.
    const float rate = static_cast<float>(data->GetCueSampleRate() > 0 ? data->GetCueSampleRate() : data->GetSampleRate());
    for (const SoundMarker& marker : data->GetMarkers())
      out.PushBack(CuePoint{marker.name.CStr(), rate > 0.0f ? static_cast<float>(marker.framePosition) / rate : 0.0f});
    // Loaded sound data without markers ends here with nothing added; the stream is not consulted.
    return;
  }
  const MediaStreamData* stream = GetStreamData();
  const SoundStreamTrack* track = stream ? static_cast<const SoundStreamTrack*>(stream->GetTrack(0)) : nullptr;
  if (!track) return;
  const float rate = static_cast<float>(track->GetSampleRate());
  for (const WaveMarker& marker : track->GetMarkers())
    out.PushBack(CuePoint{marker.label.CStr(), rate > 0.0f ? static_cast<float>(marker.position) / rate : 0.0f});
}
