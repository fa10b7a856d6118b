/*
 * Plays and serializes uncompressed 16-bit sound. For writing, the serializer seeks to the samples
 * in the wave file and hands out as many whole frames as the requested media time calls for. For
 * playback, the sink passes the player's chunk buffers straight to the voice and counts a chunk as
 * consumed only when the voice has completed it. Both sides work in frames, one sample for every
 * channel, so byte counts are frames times channels times 2.
 */
#include "libs/adapter/mediastream/pcmstream.h"

#include <algorithm>
#include <climits>

#include "libs/adapter/mediastream/mediastreamplayer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/sound/xaudio2/voice_xaudio2.h"
#include "libs/adapter/streambuffer.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/toolbox/logsink.h"

PcmStreamTrack::PcmStreamTrack(MediaStreamData* data, const WaveTrackDesc& desc, bool positional)
    : SoundStreamTrack(data, desc, positional), m_dataOffset(desc.dataOffset) {
  FormLogLine("[SoundSystem] Read streamed sound header(%s), %d channel%s, frequency=%dHz%s%s\n", m_fileName.CStr(),
              m_channelCount, m_channelCount > 1 ? "s" : "", m_sampleRate, positional ? " 3d" : "",
              (m_flags & kLooping) ? " looping" : "");
}

// The offset follows the base fields, in the order Write puts them out. If the base part was
// invalid the stream position means nothing, so no further read is made.
PcmStreamTrack::PcmStreamTrack(MediaStreamData* data, StreamBuffer& stream)
    : SoundStreamTrack(data, stream), m_dataOffset(0) {
  if (!IsValid()) return;
  m_dataOffset = stream.ReadInt32();
  if (stream.HasError() || m_dataOffset < 0) Invalidate();
}

MediaStreamTrack* CreatePcmStreamTrack(MediaStreamData* data, StreamBuffer& stream) {
  return new PcmStreamTrack(data, stream);
}

bool PcmStreamTrack::Write(NativeStreamWriter& writer) const {
  return SoundStreamTrack::Write(writer) && writer.WriteInt32(m_dataOffset);
}

int64_t PcmStreamTrack::GetDuration() const {
  return m_sampleRate > 0 ? MediaTicksCeil(m_frameCount, kMediaTicksPerSecond, m_sampleRate) : 0;
}

// 44,100 Hz stereo gives 44,100 * 2 * 2 = 176,400; the product is formed in 64 bits and capped at
// INT32_MAX.
int32_t PcmStreamTrack::GetBytesPerSecond() const {
  return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(m_sampleRate) * m_channelCount * 2, INT32_MAX));
}

// Times past the end give the end of the samples. With a data offset of 44, frame 1000 of a stereo
// track lies at 44 + 1000 * 2 * 2 = 4044.
int64_t PcmStreamTrack::GetByteOffset(int64_t ticks) const {
  const int64_t frame = std::min<int64_t>(MediaTicksCeil(ticks, m_sampleRate, kMediaTicksPerSecond), m_frameCount);
  return m_dataOffset + frame * m_channelCount * 2;
}

MediaStreamTrackSerializer* PcmStreamTrack::CreateSerializer() { return new PcmStreamTrackSerializer(); }

// The sink is passed twice because it is both the media sink and the voice's source. It is
// returned even when no voice was started; Update then does nothing.
MediaStreamSink* PcmStreamTrack::CreateSink(MediaStreamPlayer* player, int trackIndex, SoundControllerBuffer* controller,
                                            const SoundPlayParams& params) {
  PcmStreamSink* sink = new PcmStreamSink(player, trackIndex);
  StartSinkVoice(sink, sink, controller, params);
  return sink;
}

PcmStreamSink::PcmStreamSink(MediaStreamPlayer* player, int index)
    : SoundStreamSink(player, index), m_looping(false), m_buffersCompleted(0), m_endSent(false) {
  const SoundStreamTrack* track = GetTrack();
  m_looping = track && (track->GetFlags() & SoundStreamTrack::kLooping) != 0;
}

// Moves chunks through three states: read by the player, handed on to the voice, and consumed. The
// completed count comes first, since the slot and the number of chunks left to hand on both depend
// on it.
void PcmStreamSink::Update() {
  if (!m_voice) return;
  const int completed = m_voice->GetCompletedCount();
  while (completed > m_buffersCompleted) {
    ++chunksConsumed;
    --chunksHandedOn;
    ++m_buffersCompleted;
  }
  int32_t available = 0;
  if (started) {
    available = playback->chunksRead - chunksConsumed;
    // Without looping nothing past the end of the pass is handed on.
    if (!m_looping && available > 0 && chunkPosition[(chunksConsumed + 1) % 4] == 0) available = 1;
    available -= chunksHandedOn;
  }
  while (available > 0) {
    // Chunks alternate between two buffers: with 3 consumed and 1 handed on, the next one is in
    // slot 4 % 2 = 0.
    const int slot = (chunksConsumed + chunksHandedOn) % 2;
    ++chunksHandedOn;
    --available;
    // available was already lowered, so 0 means this is the last chunk at hand and may carry the
    // end mark.
    if (chunkSize[slot] > 0 && m_voice->SubmitStreamBuffer(chunkAddress[slot], chunkSize[slot], endOfData && available == 0)) {
      m_endSent = m_endSent || (endOfData && available == 0);
    }
  }
  // Every chunk went out before the data ended (or the last was empty): the
  // voice still needs its end.
  static const uint8_t kNothing = 0;
  // Applies only when no chunk that was read is still waiting. m_endSent takes the result of the
  // call, so a refused end is tried again on the next Update.
  if (started && endOfData && !m_endSent && playback->chunksRead <= chunksConsumed + chunksHandedOn) {
    m_endSent = m_voice->SubmitStreamBuffer(&kNothing, 0, true);
  }
}

PcmStreamTrackSerializer::PcmStreamTrackSerializer()
    : m_file(nullptr), m_frames(0), m_channels(0), m_rate(0), m_framesRead(0) {}

PcmStreamTrackSerializer::~PcmStreamTrackSerializer() { delete m_file; }

bool PcmStreamTrackSerializer::Begin(MediaStreamTrack* track, int32_t capacity) {
  SoundStreamTrack* sound = static_cast<SoundStreamTrack*>(track);
  delete m_file;
  m_file = new FileBuffer(track->GetFileName().CStr(), kFileRead | kFileBinary);
  if (m_file->IsOpen()) m_file->Seek(static_cast<int32_t>(track->GetByteOffset(0)));
  m_channels = sound->GetChannelCount();
  m_frames = sound->GetFrameCount();
  m_rate = sound->GetSampleRate();
  m_framesRead = 0;
  const int32_t frameBytes = std::max(m_channels * 2, 2);
  // The capacity is cut to whole frames, for stereo 1001 to 1000 bytes. ReadChunk takes fewer
  // bytes than it wanted as the end of the file, so a part frame in the capacity would end the
  // track at the first full chunk. The minimum of 2 above avoids a division by zero without
  // channels.
  const bool ok = MediaStreamTrackSerializer::Begin(track, capacity / frameBytes * frameBytes);
  FormLogLine("[MediaStream]    pcm stream, channels = %d, length = %d, sample rate = %dHz\n", m_channels, m_frames,
              m_rate);
  return ok && m_file->IsOpen() && m_channels > 0 && m_rate > 0;
}

void PcmStreamTrackSerializer::ReadChunk(int64_t ticks) {
  m_chunkBytes = 0;
  if (!m_file || !m_file->IsOpen() || m_channels <= 0 || m_rate <= 0) {
    m_framesRead = m_frames;  // nothing can be read: the track ends here
    return;
  }
  // The target counts from the start of the track, not from the last chunk, so rounding does not
  // add up and frames left over by a full buffer come with a later call. With a target of 22,050
  // and 20,000 frames read, stereo wants 2050 * 4 = 8200 bytes.
  const int64_t target = std::min<int64_t>(MediaTicksCeil(ticks, m_rate, kMediaTicksPerSecond), m_frames);
  const int64_t want = std::min<int64_t>((target - m_framesRead) * m_channels * 2, m_capacity);
  if (want <= 0) return;
  const int32_t got = m_file->Read(m_chunk, static_cast<int32_t>(want));
  // A trailing part frame is dropped, so 10 bytes of stereo count as 8; a failed read counts as 0.
  m_chunkBytes = got > 0 ? got - got % (m_channels * 2) : 0;
  if (m_byteSwap) {
    for (int32_t i = 0; i + 1 < m_chunkBytes; i += 2) std::swap(m_chunk[i], m_chunk[i + 1]);
  }
  m_framesRead += m_chunkBytes / 2 / m_channels;
  // A file shorter than its header says ends the track.
  if (m_chunkBytes < want) m_framesRead = m_frames;
}

int64_t PcmStreamTrackSerializer::GetDuration() const {
  return m_rate > 0 ? static_cast<int64_t>(m_frames) * kMediaTicksPerSecond / m_rate : 0;
}
// Rounded down so that the frames due in one step fit the buffer. A capacity of 4000 bytes in
// stereo is 1000 frames, which at 8000 Hz last 125 ms.
int64_t PcmStreamTrackSerializer::GetChunkDuration() const {
  return m_rate > 0 && m_channels > 0 ? static_cast<int64_t>(m_capacity / 2 / m_channels) * kMediaTicksPerSecond / m_rate : 0;
}
int64_t PcmStreamTrackSerializer::GetTimeStep() const {
  return m_rate > 0 ? std::max<int64_t>(kMediaTicksPerSecond / m_rate, 1) : 1;
}
// The end of the last chunk; after a short or unreadable file it is the full length, because
// ReadChunk then sets m_framesRead to m_frames.
int64_t PcmStreamTrackSerializer::GetPosition() const {
  return m_rate > 0 ? static_cast<int64_t>(m_framesRead) * kMediaTicksPerSecond / m_rate : 0;
}
int64_t PcmStreamTrackSerializer::GetLastChunkDuration() const {
  return m_rate > 0 && m_channels > 0 ? static_cast<int64_t>(m_chunkBytes / 2 / m_channels) * kMediaTicksPerSecond / m_rate
                                      : 0;
}
