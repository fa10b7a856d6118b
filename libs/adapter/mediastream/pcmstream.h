/*
 * Declares the three parts of PCM streaming: the track describes the samples and creates the other
 * two, the serializer reads them for the data file, and the sink feeds them to a voice.
 */
#pragma once
// PCM stream tracks: 16-bit interleaved samples straight out of a wave
// file's data chunk; each chunk goes to the voice as it lies in the read
// buffer, without copying.
#include <cstdint>

#include "libs/adapter/mediastream/soundstream.h"

class FileBuffer;

class PcmStreamTrack : public SoundStreamTrack {
public:
  PcmStreamTrack(MediaStreamData* data, const WaveTrackDesc& desc, bool positional);
  PcmStreamTrack(MediaStreamData* data, StreamBuffer& stream);
  PcmStreamTrack(const PcmStreamTrack& other) = default;

  // The default copy is enough because the base copy constructor gives the clone its own markers
  // and cue list.
  MediaStreamTrack* Clone() const override { return new PcmStreamTrack(*this); }
  bool Write(NativeStreamWriter& writer) const override;
  int64_t GetDuration() const override;
  int32_t GetBytesPerSecond() const override;
  int64_t GetByteOffset(int64_t ticks) const override;
  MediaStreamTrackSerializer* CreateSerializer() override;
  MediaStreamSink* CreateSink(MediaStreamPlayer* player, int trackIndex, SoundControllerBuffer* controller,
                              const SoundPlayParams& params) override;

  int32_t GetDataOffset() const { return m_dataOffset; }

private:
  // Byte position of the first sample in the wave file, never negative in a valid track read from
  // a stream.
  int32_t m_dataOffset;
};

// The create function of the "pcm" stream types.
MediaStreamTrack* CreatePcmStreamTrack(MediaStreamData* data, StreamBuffer& stream);

class PcmStreamSink : public SoundStreamSink {
public:
  PcmStreamSink(MediaStreamPlayer* player, int trackIndex);
  void Update() override;

private:
  bool m_looping;
  // How many of the voice's completed buffers Update has already booked; the difference to the
  // voice's own count is what is new.
  int32_t m_buffersCompleted;
  bool m_endSent;
};

class PcmStreamTrackSerializer : public MediaStreamTrackSerializer {
public:
  PcmStreamTrackSerializer();
  ~PcmStreamTrackSerializer() override;
  bool Begin(MediaStreamTrack* track, int32_t capacity) override;
  void ReadChunk(int64_t ticks) override;
  bool IsFinished() const override { return m_framesRead >= m_frames; }
  int64_t GetDuration() const override;
  int64_t GetChunkDuration() const override;
  int64_t GetTimeStep() const override;
  int64_t GetPosition() const override;
  int64_t GetLastChunkDuration() const override;

private:
  // Owned; replaced by each Begin and deleted with the serializer.
  FileBuffer* m_file;
  int32_t m_frames;
  int32_t m_channels;
  int32_t m_rate;
  // Also serves as the end mark: ReadChunk sets it to m_frames when the source gives out early,
  // which makes IsFinished true.
  int32_t m_framesRead;
};
