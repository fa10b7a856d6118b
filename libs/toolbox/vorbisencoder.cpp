/*
 * Converts 16-bit PCM into Vorbis packet records and back through libvorbis. When encoding, Read
 * drives a small state machine: PullInput feeds samples to the analysis, blocks are cut from them,
 * and finished packets go into the chunk until the granule or byte limit stops it. Flags keep the
 * position between calls, so the next Read resumes where the last one stopped. When decoding,
 * SetInput must first be given the three headers with restart set; Decode then takes records
 * through NextPacket and drains their PCM. Both directions rely on one record layout, so its
 * reader and writer must change together.
 */
#include "libs/toolbox/vorbisencoder.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

// The rate-management query of the managed encoder.
const int kRateManageGet = 0x14;

// Shifting stores the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02
// 01.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  // The cast precedes the shift because a byte would otherwise promote to signed int, which a
  // shift by 24 can overflow.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

void WriteVorbisPacketRecord(const ogg_packet& packet, uint8_t* out) {
  Put32(out, 0);
  Put32(out + 4, static_cast<uint32_t>(packet.bytes));
  Put32(out + 8, static_cast<uint32_t>(packet.b_o_s));
  Put32(out + 12, static_cast<uint32_t>(packet.e_o_s));
  // The unsigned cast keeps the bit pattern, so a granule position of -1 is stored as eight 0xFF
  // bytes and reads back as -1.
  Put64(out + 16, static_cast<uint64_t>(packet.granulepos));
  Put64(out + 24, static_cast<uint64_t>(packet.packetno));
  if (packet.bytes > 0) std::memcpy(out + kVorbisRecordHeaderSize, packet.packet, static_cast<size_t>(packet.bytes));
}

// The length is checked before packet is touched, so a failed read leaves it unchanged. With size
// 100, n may be at most 68. The bytes are not copied, so the block must outlive the use of packet.
bool ReadVorbisPacketRecord(const uint8_t* data, int64_t size, ogg_packet* packet) {
  if (size < kVorbisRecordHeaderSize) return false;
  const int32_t n = static_cast<int32_t>(Get32(data + 4));
  if (n < 0 || n > size - kVorbisRecordHeaderSize) return false;
  packet->bytes = n;
  packet->b_o_s = static_cast<int32_t>(Get32(data + 8));
  packet->e_o_s = static_cast<int32_t>(Get32(data + 12));
  packet->granulepos = static_cast<int64_t>(Get64(data + 16));
  packet->packetno = static_cast<int64_t>(Get64(data + 24));
  packet->packet = const_cast<unsigned char*>(data + kVorbisRecordHeaderSize);
  return true;
}

VorbisEncoder::VorbisEncoder(AudioStreamFilter* source, int32_t totalFrames, int32_t sampleRate, int32_t channels)
    : m_source(source),
      m_readSize(channels * 262144),
      m_sampleRate(sampleRate),
      m_channels(channels),
      m_totalFrames(totalFrames),
      m_maxBitRate(0),
      m_packet(),
      m_info(),
      m_dsp(),
      m_block(),
      m_valid(false),
      m_analysisStarted(false),
      m_headersPending(true),
      m_inputFinished(false),
      m_flushed(false),
      m_needInput(true),
      m_needBlock(true),
      m_packetHeld(false),
      m_framesPulled(0) {
  // Runs before the argument check so that the destructor can clear m_info even when setup fails.
  vorbis_info_init(&m_info);
  // Only the maximum rate is given, 65536 bits per second per channel (131072 for stereo); -1
  // leaves the nominal and minimum rates unset.
  if (channels <= 0 || sampleRate <= 0 ||
      vorbis_encode_setup_managed(&m_info, channels, sampleRate, channels * 65536, -1, -1) != 0) {
    FormWarning("VorbisEncoder", "cannot encode %d channels at %d Hz\n", channels, sampleRate);
    // m_needInput starts true and m_packetHeld false, so setting m_flushed makes IsFinished true
    // at once.
    m_inputFinished = true;
    m_flushed = true;
    return;
  }
  ovectl_ratemanage_arg rate = {};
  vorbis_encode_ctl(&m_info, kRateManageGet, &rate);
  // The query answers in kbit/s.
  FormLogLine("[VorbisEncoder] max bitrate = %d kbps, avrg bitrate = %d kbps\n", static_cast<int>(rate.bitrate_hard_max),
              static_cast<int>(rate.bitrate_av_hi));
  m_maxBitRate = static_cast<int32_t>(rate.bitrate_hard_max);
  m_valid = vorbis_encode_setup_init(&m_info) == 0;
  if (!m_valid) {
    m_inputFinished = true;
    m_flushed = true;
  }
}

VorbisEncoder::~VorbisEncoder() {
  // The analysis state and block exist only once a Read has set them up. They are cleared in
  // reverse order of creation, m_info last because m_dsp refers to it.
  if (m_analysisStarted) {
    vorbis_block_clear(&m_block);
    vorbis_dsp_clear(&m_dsp);
  }
  vorbis_info_clear(&m_info);
}

bool VorbisEncoder::AppendPacket(const ogg_packet& packet, uint8_t* buffer, int32_t maxBytes, int32_t* fill) {
  if (maxBytes - *fill < packet.bytes + kVorbisRecordHeaderSize) return false;
  WriteVorbisPacketRecord(packet, buffer + *fill);
  *fill += kVorbisRecordHeaderSize + static_cast<int32_t>(packet.bytes);
  return true;
}

void VorbisEncoder::PullInput() {
  const int32_t prefix = m_headersPending ? 32 : 0;
  m_headersPending = false;
  // The first pull leaves room for 32 silent frames. For stereo it asks for 524288 - 128 = 524160
  // bytes, or 131040 frames, which with the prefix makes 131072.
  const int32_t ask = m_readSize - m_channels * prefix * 2;
  AudioStreamChunk* chunk = m_source->Read(ask, INT32_MAX);
  const int32_t frames = chunk->byteCount / (2 * m_channels);
  m_framesPulled += frames;
  // A short read also ends the input, even before m_totalFrames is reached.
  m_inputFinished = m_framesPulled >= m_totalFrames || chunk->byteCount < ask;
  // Reporting zero frames to libvorbis marks the end of the stream, which is left to Read.
  if (prefix + frames > 0) {
    float** buffer = vorbis_analysis_buffer(&m_dsp, prefix + frames);
    const int16_t* samples = reinterpret_cast<const int16_t*>(chunk->data);
    for (int c = 0; c < m_channels; ++c) {
      for (int f = 0; f < prefix; ++f) buffer[c][f] = 0.0f;
      for (int f = 0; f < frames; ++f) buffer[c][prefix + f] = samples[f * m_channels + c] / 32768.0f;
    }
    vorbis_analysis_wrote(&m_dsp, prefix + frames);
  }
  delete chunk;
}

AudioStreamChunk* VorbisEncoder::Read(int32_t maxBytes, int64_t maxGranule) {
  maxBytes = std::max(maxBytes, 0);
  uint8_t* buffer = static_cast<uint8_t*>(TrackedAlloc(17, __FILE__, __LINE__, ALLOCATOR_DEFAULT, maxBytes > 0 ? maxBytes : 1));
  int32_t fill = 0;
  // m_packet survives between calls, so after a stop at a held packet this chunk starts at the
  // granule where the previous one ended.
  const int64_t startGranule = m_packet.granulepos;
  if (!m_valid) return new AudioStreamChunk(buffer, 0, startGranule, 0);
  if (m_headersPending && !m_analysisStarted) {
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_analysis_init(&m_dsp, &m_info);
    vorbis_block_init(&m_dsp, &m_block);
    m_analysisStarted = true;
    ogg_packet identification, commentHeader, setup;
    vorbis_analysis_headerout(&m_dsp, &comment, &identification, &commentHeader, &setup);
    // A header is written only if those before it fitted. This happens on the first Read alone, so
    // that call needs room for all three records.
    if (AppendPacket(identification, buffer, maxBytes, &fill) && AppendPacket(commentHeader, buffer, maxBytes, &fill)) {
      AppendPacket(setup, buffer, maxBytes, &fill);
    }
    vorbis_comment_clear(&comment);
  }
  // After the end is signalled, the loop runs on until no block is left, which sets m_needInput
  // again.
  while (!(m_flushed && m_needInput)) {
    if (m_needInput) {
      if (m_inputFinished) {
        vorbis_analysis_wrote(&m_dsp, 0);
        m_flushed = true;
      } else {
        PullInput();
      }
      m_needInput = false;
    }
    if (m_needBlock) {
      if (vorbis_analysis_blockout(&m_dsp, &m_block) != 1) {
        m_needInput = true;
        continue;
      }
      vorbis_analysis(&m_block, nullptr);
      vorbis_bitrate_addblock(&m_block);
      m_needBlock = false;
    }
    if (!m_packetHeld) {
      if (vorbis_bitrate_flushpacket(&m_dsp, &m_packet) != 1) {
        m_needBlock = true;
        continue;
      }
      m_packetHeld = true;
    }
    // A packet beyond either limit stays in m_packet with m_packetHeld set, and the next Read
    // tries it before asking libvorbis for more.
    if (m_packet.granulepos > maxGranule) break;
    if (!AppendPacket(m_packet, buffer, maxBytes, &fill)) break;
    m_packetHeld = false;
  }
  // A packet still held after the flush has not been counted yet.
  const int64_t endGranule = m_flushed && !m_packetHeld ? m_dsp.granulepos : m_packet.granulepos;
  return new AudioStreamChunk(buffer, fill, startGranule, static_cast<int32_t>(endGranule - startGranule));
}

VorbisPacketDecoder::VorbisPacketDecoder()
    : m_input(nullptr),
      m_inputSize(0),
      m_readPosition(0),
      m_initialised(false),
      m_outputPending(false),
      m_framesDecoded(0),
      m_info(),
      m_dsp(),
      m_block(),
      m_packet() {}

VorbisPacketDecoder::~VorbisPacketDecoder() { Release(); }

void VorbisPacketDecoder::Release() {
  if (!m_initialised) return;
  vorbis_block_clear(&m_block);
  vorbis_dsp_clear(&m_dsp);
  vorbis_info_clear(&m_info);
  m_initialised = false;
  m_outputPending = false;
}

bool VorbisPacketDecoder::NextPacket() {
  if (m_readPosition >= m_inputSize) return false;
  if (!ReadVorbisPacketRecord(m_input + m_readPosition, m_inputSize - m_readPosition, &m_packet)) {
    FormWarning("VorbisPacketDecoder", "packet record at %d does not fit its block of %d bytes\n", m_readPosition,
                m_inputSize);
    // Without a valid length the next record cannot be located, so the rest of the block is
    // dropped.
    m_readPosition = m_inputSize;
    return false;
  }
  m_readPosition += kVorbisRecordHeaderSize + static_cast<int32_t>(m_packet.bytes);
  return true;
}

// The input is not copied and must stay valid while it is being decoded. Without restart the
// decoder state carries over, but unread records of the previous block are dropped.
void VorbisPacketDecoder::SetInput(const uint8_t* input, int32_t size, bool restart) {
  m_input = input;
  m_inputSize = input ? std::max(size, 0) : 0;
  m_readPosition = 0;
  if (!restart) return;
  Release();
  vorbis_info_init(&m_info);
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  bool accepted = true;
  for (int i = 0; i < 3 && accepted; ++i) {
    accepted = NextPacket() && vorbis_synthesis_headerin(&m_info, &comment, &m_packet) == 0;
  }
  if (!accepted) {
    FormWarning("VorbisPacketDecoder", "the stream's headers were rejected; nothing is decoded\n");
    vorbis_comment_clear(&comment);
    // m_initialised is still false here, so Release would skip m_info; it has to be cleared now.
    vorbis_info_clear(&m_info);
    m_readPosition = m_inputSize;
    return;
  }
  FormLogLine("Bitstream is %d channel, %ldHz\n", m_info.channels, m_info.rate);
  FormLogLine("Encoded by: %s\n", comment.vendor ? comment.vendor : "");
  vorbis_comment_clear(&comment);
  vorbis_synthesis_init(&m_dsp, &m_info);
  vorbis_block_init(&m_dsp, &m_block);
  m_framesDecoded = 0;
  m_outputPending = false;
  m_initialised = true;
}

// True does not promise frames from the next Decode, since a packet may yield none.
bool VorbisPacketDecoder::HasPending() const { return m_outputPending || m_readPosition < m_inputSize; }

int32_t VorbisPacketDecoder::Decode(int16_t* output, int32_t maxFrames) {
  if (!m_initialised) {
    m_readPosition = m_inputSize;
    return 0;
  }
  if (!HasPending()) return 0;
  const int channels = m_info.channels;
  int32_t written = 0;
  while (written < maxFrames) {
    // PCM left over from the last call is drained before another packet is parsed.
    if (!m_outputPending) {
      if (!NextPacket()) break;
      if (vorbis_synthesis(&m_block, &m_packet) == 0) vorbis_synthesis_blockin(&m_dsp, &m_block);
    }
    m_outputPending = false;
    float** pcm = nullptr;
    int n;
    while ((n = vorbis_synthesis_pcmout(&m_dsp, &pcm)) > 0) {
      const int take = std::min(n, maxFrames - written);
      int16_t* out = output + static_cast<int64_t>(written) * channels;
      for (int c = 0; c < channels; ++c) {
        const float* in = pcm[c];
        for (int f = 0; f < take; ++f) {
          // A sample of 0.5 gives 16383.5 and is stored as 16383; NaN fails both comparisons and
          // becomes -32768.
          const float s = in[f] * 32767.0f;
          // Truncated toward zero; out-of-range values (and NaN) clamp.
          const int v = s >= 32767.0f ? 32767 : (s > -32768.0f ? static_cast<int>(s) : -32768);
          out[f * channels + c] = static_cast<int16_t>(v);
        }
      }
      // Only the frames taken are consumed. With 1024 available and room for 600, 424 stay in
      // m_dsp and m_outputPending makes the next call fetch them.
      vorbis_synthesis_read(&m_dsp, take);
      m_framesDecoded += take;
      written += take;
      if (take < n) m_outputPending = true;
      if (written == maxFrames) return written;
    }
  }
  return written;
}
