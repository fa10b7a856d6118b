#pragma once
// The sound side of media streams: tracks that describe sampled sound and
// sinks that feed a streaming voice of the sound system.
#include <cstdint>

#include "libs/adapter/mediastream/mediastream.h"
#include "libs/adapter/sound/voice.h"
#include "libs/toolbox/wavefilereader.h"

class SoundControllerBuffer;
class Voice_XAudio2;

// The cue points of one stream track as the list voices poll; positions in
// the track's frames.
class SoundStreamCueList : public SoundEventList {
public:
  explicit SoundStreamCueList(const vec<WaveMarker>& markers);
  // Takes the markers' positions again (after they changed).
  void Refresh();
  int GetEventCount() const override { return m_events.Count(); }
  const SoundEvent* GetEvent(int index) const override;
  const char* GetEventName(const SoundEvent* event) const override;

private:
  const vec<WaveMarker>& m_markers;
  vec<SoundEvent> m_events;
};

class SoundStreamTrack : public MediaStreamTrack {
public:
  enum Flags { kPositional = 1, kLooping = 2 };

  // From a wave summary: the positional flag only for mono files; looping
  // as the stream.
  SoundStreamTrack(MediaStreamData* data, const WaveTrackDesc& desc, bool positional);
  SoundStreamTrack(MediaStreamData* data, StreamBuffer& stream);
  SoundStreamTrack(const SoundStreamTrack& other);

  bool Write(NativeStreamWriter& writer) const override;
  // Makes the sink of this track on the player's pending playback and starts
  // its voice; controller may be null.
  virtual MediaStreamSink* CreateSink(MediaStreamPlayer* player, int trackIndex, SoundControllerBuffer* controller,
                                      const SoundPlayParams& params) = 0;

  int32_t GetFrameCount() const { return m_frameCount; }
  int32_t GetChannelCount() const { return m_channelCount; }
  int32_t GetSampleRate() const { return m_sampleRate; }
  int32_t GetFlags() const { return m_flags; }
  const vec<WaveMarker>& GetMarkers() const { return m_markers; }
  const SoundEventList* GetCueList() const { return &m_cueList; }
  // The Vorbis serializer resamples mono tracks to 44,100 Hz; the cue points
  // move with the rate.
  void SetFormat(int32_t frameCount, int32_t sampleRate);

protected:
  // Starts sink's voice and attaches the controller.
  static void StartSinkVoice(MediaStreamSink* sink, VoiceStreamSource* source, SoundControllerBuffer* controller,
                             const SoundPlayParams& params);

  int32_t m_frameCount;
  int32_t m_channelCount;
  int32_t m_sampleRate;
  int32_t m_flags;
  vec<WaveMarker> m_markers;
  SoundStreamCueList m_cueList;
};

class SoundStreamSink : public MediaStreamSink, public VoiceStreamSource {
public:
  SoundStreamSink(MediaStreamPlayer* player, int trackIndex);
  ~SoundStreamSink() override;

  bool IsPlaying() const override;
  bool IsPaused() const override;
  void SetPaused(bool paused) override;
  void Stop() override;

  TrackFormat GetStreamTrackFormat() const override;
  void SetStreamVoice(Voice* voice) override;
  Voice_XAudio2* GetVoice() const { return m_voice; }

protected:
  const SoundStreamTrack* GetTrack() const;

  Voice_XAudio2* m_voice;
};
