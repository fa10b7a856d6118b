/*
 * Holds what sound tracks of any coding share: the format, the flags and the cue points, with
 * reading and writing them, and the link between a sink and its voice. A track owns its markers,
 * while its cue list keeps a reference to them and a separate array of events, so Refresh must
 * follow every change of the markers. A sink has no voice until SetStreamVoice is called, and its
 * methods allow for that.
 */
#include "libs/adapter/mediastream/soundstream.h"

#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/sound/soundsystem.h"
#include "libs/adapter/sound/xaudio2/voice_xaudio2.h"
#include "libs/adapter/streambuffer.h"

SoundStreamTrack::SoundStreamTrack(MediaStreamData* data, const WaveTrackDesc& desc, bool positional)
    : MediaStreamTrack(data, desc.fileName.CStr()),
      m_frameCount(desc.frameCount),
      m_channelCount(desc.channelCount),
      m_sampleRate(desc.sampleRate),
      m_flags(0),
      m_markers(desc.markers, kMediaStreamCategory, ALLOCATOR_DEFAULT),
      m_cueList(m_markers) {
  if (positional && m_channelCount == 1) m_flags |= kPositional;
  if (data && data->IsLooping()) m_flags |= kLooping;
}

SoundStreamTrack::SoundStreamTrack(MediaStreamData* data, StreamBuffer& stream)
    : MediaStreamTrack(data, stream),
      m_frameCount(0),
      m_channelCount(0),
      m_sampleRate(0),
      m_flags(0),
      m_markers(kMediaStreamCategory, ALLOCATOR_DEFAULT),
      m_cueList(m_markers) {
  if (!IsValid()) return;
  m_frameCount = stream.ReadInt32();
  m_channelCount = stream.ReadInt32();
  m_sampleRate = stream.ReadInt32();
  // Write stores a set flag as -1, whose lowest bit is 1, and a cleared one as 0.
  if (stream.ReadInt32() & 1) m_flags |= kPositional;
  if (stream.ReadInt32() & 1) m_flags |= kLooping;
  // The count is checked before the loop relies on it: with 80 bytes left, more than 10 markers
  // are refused. A negative byte count left skips this comparison.
  const int32_t count = stream.ReadInt32();
  const int64_t left = stream.GetBytesLeft();
  // Each marker takes at least eight bytes.
  if (stream.HasError() || count < 0 || (left >= 0 && count > left / 8) || m_frameCount < 0 || m_channelCount < 0 ||
      m_sampleRate < 0) {
    Invalidate();
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    WaveMarker marker;
    if (!ReadMediaStreamText(stream, marker.label)) {
      Invalidate();
      return;
    }
    marker.position = stream.ReadInt32();
    m_markers.PushBack(marker);
  }
  // Catches a failed read of a marker position, which the loop does not test. The cue list was
  // built over an empty array, so it needs the Refresh below to see the markers.
  if (stream.HasError()) Invalidate();
  m_cueList.Refresh();
}

// Written out because of the cue list: a member-wise copy would keep its reference to the other
// track's markers, which dangles once that track is gone. m_markers must stay declared before
// m_cueList, which reads it while being constructed.
SoundStreamTrack::SoundStreamTrack(const SoundStreamTrack& other)
    : MediaStreamTrack(other),
      m_frameCount(other.m_frameCount),
      m_channelCount(other.m_channelCount),
      m_sampleRate(other.m_sampleRate),
      m_flags(other.m_flags),
      m_markers(other.m_markers, kMediaStreamCategory, ALLOCATOR_DEFAULT),
      m_cueList(m_markers) {}

// Markers are rescaled before m_sampleRate is overwritten, since the old rate is the divisor:
// position 11,025 at 22,050 Hz becomes 22,050 at 44,100 Hz. An unknown old rate of 0 leaves them
// as they are.
void SoundStreamTrack::SetFormat(int32_t frameCount, int32_t sampleRate) {
  if (m_sampleRate > 0 && sampleRate != m_sampleRate) {
    for (WaveMarker& marker : m_markers)
      marker.position = static_cast<int32_t>(static_cast<int64_t>(marker.position) * sampleRate / m_sampleRate);
    m_cueList.Refresh();
  }
  m_frameCount = frameCount;
  m_sampleRate = sampleRate;
}

SoundStreamCueList::SoundStreamCueList(const vec<WaveMarker>& markers)
    : m_markers(markers), m_events(kMediaStreamCategory, ALLOCATOR_DEFAULT) {
  Refresh();
}

// Event i belongs to marker i, which GetEventName relies on. A float holds every whole frame only
// up to 16,777,216; later positions can be rounded.
void SoundStreamCueList::Refresh() {
  m_events.Resize(m_markers.Count());
  for (int i = 0; i < m_markers.Count(); ++i) m_events[i].position = static_cast<float>(m_markers[i].position);
}

const SoundEvent* SoundStreamCueList::GetEvent(int index) const {
  return index >= 0 && index < m_events.Count() ? &m_events[index] : nullptr;
}

// The index is the distance from the start of m_events, so the event must be one that GetEvent of
// this same list returned. Null gives an empty name.
const char* SoundStreamCueList::GetEventName(const SoundEvent* event) const {
  const int index = event ? static_cast<int>(event - m_events.Data()) : -1;
  return index >= 0 && index < m_markers.Count() ? m_markers[index].label.CStr() : "";
}

// The order must match the reading constructor; the first failed write stops the rest.
bool SoundStreamTrack::Write(NativeStreamWriter& writer) const {
  bool ok = MediaStreamTrack::Write(writer) && writer.WriteInt32(m_frameCount) && writer.WriteInt32(m_channelCount) &&
            writer.WriteInt32(m_sampleRate) && writer.WriteInt32((m_flags & kPositional) ? -1 : 0) &&
            writer.WriteInt32((m_flags & kLooping) ? -1 : 0) && writer.WriteInt32(m_markers.Count());
  for (int i = 0; ok && i < m_markers.Count(); ++i) {
    ok = writer.WriteStr(m_markers[i].label) && writer.WriteInt32(m_markers[i].position);
  }
  return ok;
}

// Without a sound system the sink simply stays without a voice. An id of 0 means there is no voice
// to attach the controller to.
void SoundStreamTrack::StartSinkVoice(MediaStreamSink* /*sink*/, VoiceStreamSource* source,
                                      SoundControllerBuffer* controller, const SoundPlayParams& params) {
  SoundSystem* system = SoundSystem::Get();
  if (!system) return;
  const int id = system->PlayStream(source, params);
  if (id != 0 && controller) system->AttachController(id, controller, false);
}

SoundStreamSink::SoundStreamSink(MediaStreamPlayer* player, int index) : MediaStreamSink(player, index), m_voice(nullptr) {}

// The voice is stopped only if the system still knows its id as playing, but its source is cleared
// in either case, because this object is that source.
SoundStreamSink::~SoundStreamSink() {
  if (!m_voice) return;
  SoundSystem* system = SoundSystem::Get();
  if (system && system->IsPlaying(m_voice->GetId())) system->StopVoice(m_voice->GetId());
  m_voice->ClearStreamSource();
  m_voice = nullptr;
}

const SoundStreamTrack* SoundStreamSink::GetTrack() const {
  return data ? static_cast<const SoundStreamTrack*>(data->GetTrack(trackIndex)) : nullptr;
}

VoiceStreamSource::TrackFormat SoundStreamSink::GetStreamTrackFormat() const {
  const SoundStreamTrack* track = GetTrack();
  if (!track) return TrackFormat{0, 0, 0, 0};
  return TrackFormat{track->GetFrameCount(), track->GetSampleRate(), track->GetChannelCount(), track->GetFlags()};
}

void SoundStreamSink::SetStreamVoice(Voice* voice) { m_voice = static_cast<Voice_XAudio2*>(voice); }

bool SoundStreamSink::IsPlaying() const { return m_voice && m_voice->IsPlaying(); }

// A sink without a voice counts as paused, and SetPaused on it is lost.
bool SoundStreamSink::IsPaused() const { return m_voice ? m_voice->windowPaused : true; }

void SoundStreamSink::SetPaused(bool paused) {
  if (!m_voice) return;
  m_voice->windowPaused = paused;
  m_voice->pauseDirty = true;
}

// m_voice is kept, so the destructor still clears the voice's source.
void SoundStreamSink::Stop() {
  SoundSystem* system = SoundSystem::Get();
  if (m_voice && system) system->StopVoice(m_voice->GetId());
}
