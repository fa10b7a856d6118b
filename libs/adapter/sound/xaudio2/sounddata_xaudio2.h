#pragma once
// Sample data of one sound asset, read from the asset's derived stream.
#include <cstdint>

#include "libs/adapter/sound/soundeffect.h"
#include "libs/adapter/sound/voice.h"
#include "libs/toolbox/vec.h"

class StreamBuffer;

// A cue point: its event position is the frame position, in frames of the
// rate the cue positions refer to.
struct SoundMarker : SoundEvent {
  int32_t framePosition;
  SoundName name;
};

// The cue points of one sound data as the list voices poll.
class SoundMarkerList : public SoundEventList {
public:
  explicit SoundMarkerList(const vec<SoundMarker>& markers) : m_markers(markers) {}
  int GetEventCount() const override { return m_markers.Count(); }
  const SoundEvent* GetEvent(int index) const override;
  const char* GetEventName(const SoundEvent* event) const override;

private:
  const vec<SoundMarker>& m_markers;
};

class SoundData_XAudio2 {
public:
  enum Format { kNone = 0, kPcm = 1, kAdpcm = 2, kThirdKind = 3 };

  SoundData_XAudio2();
  ~SoundData_XAudio2();

  // Reads the derived stream. False (and no samples) on a short read or
  // counts and sizes that do not fit the data; unknown formats read no
  // samples. Registers with the sound system when one exists.
  bool Read(StreamBuffer& stream, int allocatorId);
  // For tests and tools: takes a copy of 16-bit PCM frames.
  bool SetPcm(const int16_t* samples, int frames, int channels, int sampleRate, bool is3D, bool looping);
  // For tests and tools: replaces the cue points and the rate their
  // positions refer to.
  void SetMarkers(const vec<SoundMarker>& markers, int cueSampleRate);

  int GetFormat() const { return m_format; }
  const uint8_t* GetData() const { return m_data; }
  int GetDataSize() const { return m_dataSize; }
  int GetSampleCount() const { return m_sampleCount; }
  int GetChannels() const { return m_channels; }
  int GetSampleRate() const { return m_sampleRate; }
  int GetBlockAlign() const { return m_blockAlign; }
  int GetAverageBytesPerSecond() const { return m_averageBytesPerSecond; }
  bool Is3D() const { return m_is3D; }
  bool IsLooping() const { return m_looping; }
  const vec<SoundMarker>& GetMarkers() const { return m_markers; }
  const SoundEventList* GetCueList() const { return &m_cueList; }
  // The rate the cue positions refer to (0 when the data does not say).
  int GetCueSampleRate() const { return static_cast<int>(m_cueSampleRate); }
  // Data frames per cue-position unit: 1 when the cue rate is not given.
  float GetCuePositionScale() const;
  const vec<int16_t>& GetCoefficients() const { return m_coefficients; }

private:
  void FreeSamples();

  int m_format;
  uint8_t* m_data;
  int m_dataSize;
  int m_sampleCount;
  int m_channels;
  int m_sampleRate;
  int m_averageBytesPerSecond;
  int m_blockAlign;
  uint32_t m_cueSampleRate;
  bool m_is3D;
  bool m_looping;
  vec<SoundMarker> m_markers;
  SoundMarkerList m_cueList;
  int m_allocatorId;
  vec<int16_t> m_coefficients;
  bool m_registered;
};
