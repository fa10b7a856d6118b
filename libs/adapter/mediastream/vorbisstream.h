/*
 * Declares the track, which creates the two working parts, the serializer that encodes and the
 * sink that decodes. The track adds no fields to the sound track base, so the base's reading and
 * writing serve it unchanged.
 */
#pragma once
// Vorbis stream tracks: packet records in an interleaved data file; the
// sink decodes them into the voice's stream buffer halves, keeping at most
// two decoded buffers queued.
#include <cstdint>

#include "libs/adapter/mediastream/soundstream.h"
#include "libs/toolbox/vorbisencoder.h"

class WavFileStreamFilter;
class PcmSampleRateConverter;

class VorbisStreamTrack : public SoundStreamTrack {
public:
  VorbisStreamTrack(MediaStreamData* data, const WaveTrackDesc& desc, bool positional);
  VorbisStreamTrack(MediaStreamData* data, StreamBuffer& stream);
  VorbisStreamTrack(const VorbisStreamTrack& other) = default;

  MediaStreamTrack* Clone() const override { return new VorbisStreamTrack(*this); }
  MediaStreamTrackSerializer* CreateSerializer() override;
  MediaStreamSink* CreateSink(MediaStreamPlayer* player, int trackIndex, SoundControllerBuffer* controller,
                              const SoundPlayParams& params) override;
};

// The create function of the "vorbis" stream types.
MediaStreamTrack* CreateVorbisStreamTrack(MediaStreamData* data, StreamBuffer& stream);

class VorbisStreamSink : public SoundStreamSink {
public:
  VorbisStreamSink(MediaStreamPlayer* player, int trackIndex);
  ~VorbisStreamSink() override;
  void Update() override;

private:
  int32_t BytesAvailable() const;

  // Two bytes per channel, as the decoder delivers 16-bit samples.
  int32_t m_bytesPerFrame;
  VorbisPacketDecoder m_decoder;
  // Points into the player's chunk buffer and is not owned; m_inputSize is added to bytesConsumed
  // once the decoder has used it up.
  const uint8_t* m_input;
  int32_t m_inputSize;
  // The voice's buffer half being filled, or null between halves. It can stay set after Update
  // returns when the data runs short.
  uint8_t* m_filling;
  int32_t m_filled;
  bool m_endSent;
};

class VorbisStreamTrackSerializer : public MediaStreamTrackSerializer {
public:
  VorbisStreamTrackSerializer();
  ~VorbisStreamTrackSerializer() override;
  bool Begin(MediaStreamTrack* track, int32_t capacity) override;
  void ReadChunk(int64_t ticks) override;
  // Without an encoder the track counts as finished, so a loop waiting for it ends.
  bool IsFinished() const override { return !m_encoder || m_encoder->IsFinished(); }
  int64_t GetDuration() const override;
  int64_t GetChunkDuration() const override;
  int64_t GetTimeStep() const override;
  int64_t GetPosition() const override;
  int64_t GetLastChunkDuration() const override;

private:
  int32_t m_byteCapacity;
  int32_t m_assumedBitRate;
  // The three stages are owned; m_converter stays null when no resampling is needed.
  WavFileStreamFilter* m_source;
  PcmSampleRateConverter* m_converter;
  VorbisEncoder* m_encoder;
  // Frames in the last chunk, and below it the frame that chunk starts at.
  int64_t m_granules;
  int64_t m_startGranule;
};
