#pragma once
// Sample data of one sound asset, read from the asset's derived stream.
#include <cstdint>

#include "libs/adapter/sound/soundeffect.h"
#include "libs/toolbox/vec.h"

class StreamBuffer;

struct SoundMarker {
  int32_t framePosition;
  SoundName name;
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
  uint32_t m_unused;
  bool m_is3D;
  bool m_looping;
  vec<SoundMarker> m_markers;
  int m_allocatorId;
  vec<int16_t> m_coefficients;
  bool m_registered;
};
