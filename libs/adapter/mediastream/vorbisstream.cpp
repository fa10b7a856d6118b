/*
 * Encodes sound tracks to Vorbis for the data file and decodes them again during playback. The
 * serializer pulls samples through a chain of wave file, optional rate converter and encoder, one
 * chunk per requested media time. The sink gives the rest of a chunk to the decoder, fills one of
 * the voice's buffer halves with the result and submits it when it is full or the data has ended.
 * Chunks and buffer halves do not line up, so both the decoder's input and a partly filled half
 * carry over between Update calls.
 */
#include "libs/adapter/mediastream/vorbisstream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "libs/adapter/mediastream/mediastreamplayer.h"
#include "libs/adapter/sound/xaudio2/voice_xaudio2.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/pcmsamplerateconverter.h"
#include "libs/toolbox/pcmstreamfilters.h"

VorbisStreamTrack::VorbisStreamTrack(MediaStreamData* data, const WaveTrackDesc& desc, bool positional)
    : SoundStreamTrack(data, desc, positional) {}

VorbisStreamTrack::VorbisStreamTrack(MediaStreamData* data, StreamBuffer& stream) : SoundStreamTrack(data, stream) {}

MediaStreamTrack* CreateVorbisStreamTrack(MediaStreamData* data, StreamBuffer& stream) {
  return new VorbisStreamTrack(data, stream);
}

MediaStreamTrackSerializer* VorbisStreamTrack::CreateSerializer() { return new VorbisStreamTrackSerializer(); }

MediaStreamSink* VorbisStreamTrack::CreateSink(MediaStreamPlayer* player, int trackIndex,
                                               SoundControllerBuffer* controller, const SoundPlayParams& params) {
  VorbisStreamSink* sink = new VorbisStreamSink(player, trackIndex);
  StartSinkVoice(sink, sink, controller, params);
  return sink;
}

// The frame size starts at 2 and is replaced only by a positive channel count, so Update never
// divides by zero.
VorbisStreamSink::VorbisStreamSink(MediaStreamPlayer* player, int index)
    : SoundStreamSink(player, index), m_bytesPerFrame(2), m_input(nullptr), m_inputSize(0), m_filling(nullptr), m_filled(0), m_endSent(false) {
  const SoundStreamTrack* track = GetTrack();
  if (track && track->GetChannelCount() > 0) m_bytesPerFrame = track->GetChannelCount() * 2;
}

VorbisStreamSink::~VorbisStreamSink() { m_decoder.Release(); }

// Looks at no more than two chunks, the number of chunk buffers. bytesConsumed applies to the
// first alone: sizes 1000 and 800 with 300 consumed leave 700 + 800 = 1500.
int32_t VorbisStreamSink::BytesAvailable() const {
  if (!started) return 0;
  int32_t bytes = 0;
  if (playback->chunksRead > chunksConsumed) bytes += chunkSize[chunksConsumed % 2] - bytesConsumed;
  if (playback->chunksRead > chunksConsumed + 1) bytes += chunkSize[(chunksConsumed + 1) % 2];
  return bytes;
}

void VorbisStreamSink::Update() {
  if (!m_voice) return;
  const int32_t bufferBytes = Voice_XAudio2::kStreamBufferHalf;
  // A new half is begun only while fewer than two submitted ones are uncompleted; one already
  // being filled may go on regardless. Pending decoder output keeps the loop going even when no
  // bytes are left.
  while ((m_filling || m_voice->GetSubmittedCount() < m_voice->GetCompletedCount() + 2) &&
         (BytesAvailable() > 0 || m_decoder.HasPending())) {
    const int slot = chunksConsumed % 2;
    if (!m_decoder.HasPending()) {
      // The first chunk of every pass starts with the three header records.
      const bool restart = chunkPosition[chunksConsumed % 4] + bytesConsumed == 0;
      m_input = chunkAddress[slot] + bytesConsumed;
      m_inputSize = chunkSize[slot] - bytesConsumed;
      m_decoder.SetInput(m_input, m_inputSize, restart);
    }
    // If no half is free the input set above stays with the decoder, and the next call continues
    // from there.
    if (!m_filling) {
      m_filling = m_voice->GetStreamBufferHalf();
      m_filled = 0;
      if (!m_filling) return;
    }
    // The room is given in whole frames: 400 free bytes are 100 stereo frames.
    const int32_t frames =
        m_decoder.Decode(reinterpret_cast<int16_t*>(m_filling + m_filled), (bufferBytes - m_filled) / m_bytesPerFrame);
    m_filled += frames * m_bytesPerFrame;
    // The chunk is counted as consumed only when the decoder has nothing pending. The decoder was
    // given a pointer into the chunk buffer, and releasing it earlier would let the player refill
    // the buffer under it.
    if (!m_decoder.HasPending()) {
      bytesConsumed += m_inputSize;
      m_inputSize = 0;
      if (bytesConsumed >= chunkSize[slot]) {
        ++chunksConsumed;
        bytesConsumed = 0;
      }
    }
    // Must be worked out after the bytes above are booked, or the final chunk would still count as
    // available.
    const bool last = endOfData && BytesAvailable() == 0 && !m_decoder.HasPending();
    // Goes on while at least one more frame fits; at the end of the data a part-filled half is
    // sent as well.
    if (m_filled + m_bytesPerFrame <= bufferBytes && !last) continue;
    m_voice->SubmitStreamBuffer(m_filling, m_filled, last);
    m_endSent = m_endSent || last;
    m_filling = nullptr;
  }
  // The data ended after the last buffer went out (or while one was being
  // filled): the voice still needs its end.
  if (endOfData && !m_endSent && BytesAvailable() == 0 && !m_decoder.HasPending() &&
      (m_filling || m_voice->GetSubmittedCount() < m_voice->GetCompletedCount() + 2)) {
    if (!m_filling) {
      m_filling = m_voice->GetStreamBufferHalf();
      m_filled = 0;
    }
    // m_filled may be 0 here, in which case the buffer carries only the end mark.
    if (m_filling && m_voice->SubmitStreamBuffer(m_filling, m_filled, true)) m_endSent = true;
    m_filling = nullptr;
  }
}

VorbisStreamTrackSerializer::VorbisStreamTrackSerializer()
    : m_byteCapacity(0),
      m_assumedBitRate(0),
      m_source(nullptr),
      m_converter(nullptr),
      m_encoder(nullptr),
      m_granules(0),
      m_startGranule(0) {}

// Deleted from the end of the chain back to the file, as the encoder was built on the converter or
// source and the converter on the source.
VorbisStreamTrackSerializer::~VorbisStreamTrackSerializer() {
  delete m_encoder;
  delete m_converter;
  delete m_source;
}

// Sets up the chain and may change the track itself: a mono track at another rate is switched to
// 44,100 Hz. A track with more channels keeps its rate.
bool VorbisStreamTrackSerializer::Begin(MediaStreamTrack* track, int32_t capacity) {
  SoundStreamTrack* sound = static_cast<SoundStreamTrack*>(track);
  m_byteCapacity = capacity;
  const bool ok = MediaStreamTrackSerializer::Begin(track, capacity);
  m_source = new WavFileStreamFilter(track->GetFileName().CStr());
  AudioStreamFilter* last = m_source;
  const int32_t channels = sound->GetChannelCount();
  if (sound->GetSampleRate() != 44100 && channels == 1 && sound->GetSampleRate() > 0) {
    FormLogLine("[MediaStream]    resampling from %dHz to 44100Hz\n", sound->GetSampleRate());
    const float factor = 44100.0f / static_cast<float>(sound->GetSampleRate());
    // The converter needs the old frame count, so it is made before SetFormat. At 22,050 Hz the
    // factor is 2, and 10,000 frames become 20,000, which the encoder is then given.
    m_converter = new PcmSampleRateConverter(m_source, 1, sound->GetFrameCount(), factor, 4);
    sound->SetFormat(static_cast<int32_t>(sound->GetFrameCount() * factor), 44100);
    last = m_converter;
  }
  m_encoder = new VorbisEncoder(last, sound->GetFrameCount(), sound->GetSampleRate(), channels);
  // Bits per second for one channel with a margin of a fifth: 128,000 for stereo gives about
  // 76,800. GetChunkDuration multiplies by the channels again.
  m_assumedBitRate = channels > 0 ? static_cast<int32_t>((m_encoder->GetBitRate() / channels) * 1.2) : 0;
  FormLogLine("[MediaStream]    vorbis encoding at %dkbit/s\n", channels * 64);
  return ok && m_encoder->IsValid();
}

// The target is a frame count from the start of the track, at the rate Begin may have changed. The
// chunk returned by the encoder is owned here, so its data and frame numbers are taken before it
// is deleted.
void VorbisStreamTrackSerializer::ReadChunk(int64_t ticks) {
  m_chunkBytes = 0;
  if (!m_encoder) return;
  const SoundStreamTrack* sound = static_cast<const SoundStreamTrack*>(m_track);
  const int64_t target = std::min<int64_t>(MediaTicksCeil(ticks, sound->GetSampleRate(), kMediaTicksPerSecond), INT_MAX);
  AudioStreamChunk* chunk = m_encoder->Read(m_byteCapacity, target);
  const int32_t bytes = std::min(chunk->byteCount, m_capacity);
  if (bytes > 0) std::memcpy(m_chunk, chunk->data, static_cast<size_t>(bytes));
  m_chunkBytes = bytes;
  m_startGranule = chunk->startFrame;
  m_granules = chunk->frameCount;
  delete chunk;
}

int64_t VorbisStreamTrackSerializer::GetDuration() const {
  const SoundStreamTrack* sound = static_cast<const SoundStreamTrack*>(m_track);
  return sound && sound->GetSampleRate() > 0
             ? static_cast<int64_t>(sound->GetFrameCount()) * kMediaTicksPerSecond / sound->GetSampleRate()
             : 0;
}
// An estimate from the assumed bit rate, keeping 4096 bytes of the capacity back. Stereo at 76,800
// per channel needs 19,200 bytes a second, so a capacity of 23,296 gives one second. Smaller
// capacities than 4096 give a negative result, which the writer ignores when choosing its step.
int64_t VorbisStreamTrackSerializer::GetChunkDuration() const {
  const SoundStreamTrack* sound = static_cast<const SoundStreamTrack*>(m_track);
  const int64_t bytesPerSecond = sound ? static_cast<int64_t>(sound->GetChannelCount()) * m_assumedBitRate / 8 : 0;
  return bytesPerSecond > 0 ? static_cast<int64_t>(m_byteCapacity - 4096) * kMediaTicksPerSecond / bytesPerSecond : 0;
}
int64_t VorbisStreamTrackSerializer::GetTimeStep() const {
  const SoundStreamTrack* sound = static_cast<const SoundStreamTrack*>(m_track);
  return sound && sound->GetSampleRate() > 0 ? 1152000 / sound->GetSampleRate() : 1;
}
// The end of the last chunk: its first frame plus its frame count.
int64_t VorbisStreamTrackSerializer::GetPosition() const {
  const SoundStreamTrack* sound = static_cast<const SoundStreamTrack*>(m_track);
  return sound && sound->GetSampleRate() > 0 ? (m_startGranule + m_granules) * kMediaTicksPerSecond / sound->GetSampleRate()
                                             : 0;
}
int64_t VorbisStreamTrackSerializer::GetLastChunkDuration() const {
  const SoundStreamTrack* sound = static_cast<const SoundStreamTrack*>(m_track);
  return sound && sound->GetSampleRate() > 0 ? m_granules * kMediaTicksPerSecond / sound->GetSampleRate() : 0;
}
