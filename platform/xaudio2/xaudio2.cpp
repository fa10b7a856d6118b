/*
 * Mixes queued 16-bit PCM and ADPCM buffers into float output, one fixed-length pass at a time.
 * RenderPass resamples the source voices, adds them into the inputs of submixes or the mastering
 * voice, runs the submixes in stage order, then the master, and fits the result to the device
 * channels. Passes are driven by the engine's own thread, by the SDL device's callback or by the
 * caller through Pump. Voice state is shared under the engine's m_mutex; voice callbacks found
 * during a pass are queued under it and delivered after its release.
 */
#include "platform/xaudio2/xaudio2.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/sdl/sdl.h"

namespace {
// Only the pointer is kept. An engine copies the options when it is constructed, so they must live
// until then, and later changes do not reach it.
const XAudio2TestOptions* g_testOptions = nullptr;
// Both requests are read in Initialize, so they count only for engines initialised after they are
// set.
std::atomic<bool> g_soundDeviceRequested{false};
std::atomic<bool> g_pumpedByCaller{false};

uint64_t NowNanoseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void PutU16(FILE* f, uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  std::fwrite(b, 1, 2, f);
}

void PutU32(FILE* f, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}

// Goes back to the start and writes the 44 bytes before the samples. OpenWav calls it with no
// frames to hold the place and CloseWav again with the real count, so a file that is never closed
// keeps a length of 0.
void WriteWavHeader(FILE* f, int channels, uint64_t frames) {
  const uint32_t dataBytes = static_cast<uint32_t>(frames * static_cast<uint64_t>(channels) * 2);
  std::fseek(f, 0, SEEK_SET);
  std::fwrite("RIFF", 1, 4, f);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
  PutU32(f, 36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  PutU32(f, 16);
  PutU16(f, 1);
  PutU16(f, static_cast<uint16_t>(channels));
  PutU32(f, kXAudio2SampleRate);
  PutU32(f, static_cast<uint32_t>(kXAudio2SampleRate * channels * 2));
  PutU16(f, static_cast<uint16_t>(channels * 2));
  PutU16(f, 16);
  std::fwrite("data", 1, 4, f);
  PutU32(f, dataBytes);
}
}  // namespace

void XAudio2SetTestOptions(const XAudio2TestOptions* options) { g_testOptions = options; }
void XAudio2RequestSoundDevice(bool request) { g_soundDeviceRequested.store(request); }
void XAudio2PumpedByCaller(bool pumped) { g_pumpedByCaller.store(pumped); }

// ---- voices

IXAudio2Voice::IXAudio2Voice(XAudio2Engine* engine, Kind kind, int channels, int sampleRate, uint32_t flags,
                             int stage)
    : m_engine(engine),
      m_kind(kind),
      m_channels(channels),
      m_sampleRate(sampleRate),
      m_flags(flags),
      m_stage(stage),
      m_volume(1.0f),
      m_sendCount(0),
      m_defaultSend(true),
      m_effectCount(0),
      m_input(static_cast<size_t>(kXAudio2PassFrames * channels), 0.0f) {
  std::memset(m_sends, 0, sizeof m_sends);
  std::memset(m_effects, 0, sizeof m_effects);
}

IXAudio2Voice::~IXAudio2Voice() { ReleaseEffects(); }

void IXAudio2Voice::GetVoiceDetails(XAudio2VoiceDetails* details) {
  if (!details) return;
  details->creationFlags = m_flags;
  details->inputChannels = static_cast<uint32_t>(m_channels);
  details->inputSampleRate = static_cast<uint32_t>(m_sampleRate);
}

// Null goes back to the default send, the mastering voice; an empty list means the voice is heard
// nowhere. The new list replaces the old one together with its matrices.
HRESULT IXAudio2Voice::SetOutputVoices(const XAudio2VoiceSends* sends) {
  if (m_kind == kMastering) return kXAudio2InvalidCall;
  if (sends && sends->sendCount > static_cast<uint32_t>(kXAudio2MaxSends)) return kXAudio2InvalidArgument;
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  m_defaultSend = sends == nullptr;
  m_sendCount = 0;
  if (!sends) return kXAudio2Ok;
  for (uint32_t i = 0; i < sends->sendCount; ++i) {
    IXAudio2Voice* target = sends->sends[i].outputVoice;
    // Unusable targets are passed over without an error: null, the voice itself, and source
    // voices, which take no input from others.
    if (!target || target == this || target->m_kind == kSource) continue;
    Send& send = m_sends[m_sendCount++];
    send.voice = target;
    send.hasMatrix = false;
  }
  return kXAudio2Ok;
}

HRESULT IXAudio2Voice::SetEffectChain(const XAudio2EffectChain* chain) {
  if (chain && chain->effectCount > static_cast<uint32_t>(kXAudio2MaxEffects)) return kXAudio2InvalidArgument;
  // Every effect is tried before the present chain is touched, so a refusal leaves that chain
  // playing. Effects work in place, which is why their output channels must equal the voice's.
  if (chain) {
    for (uint32_t i = 0; i < chain->effectCount; ++i) {
      CXAPOBase* effect = chain->effects[i].effect;
      if (!effect || chain->effects[i].outputChannels != static_cast<uint32_t>(m_channels) ||
          !effect->LockForProcess(m_channels, m_sampleRate)) {
        return kXAudio2InvalidArgument;
      }
    }
  }
  // Swapped under the engine lock, as a pass could otherwise be running the old effects while they
  // are deleted.
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  ReleaseEffects();
  if (!chain) return kXAudio2Ok;
  for (uint32_t i = 0; i < chain->effectCount; ++i) {
    m_effects[i].effect = chain->effects[i].effect;
    m_effects[i].enabled = chain->effects[i].initialState;
  }
  m_effectCount = static_cast<int>(chain->effectCount);
  return kXAudio2Ok;
}

// Call it with the engine lock held, or when no pass can reach the voice.
void IXAudio2Voice::ReleaseEffects() {
  // The chain owns its effects once set.
  for (int i = 0; i < m_effectCount; ++i) {
    m_effects[i].effect->UnlockForProcess();
    delete m_effects[i].effect;
    m_effects[i].effect = nullptr;
  }
  m_effectCount = 0;
}

HRESULT IXAudio2Voice::EnableEffect(uint32_t index) {
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  if (index >= static_cast<uint32_t>(m_effectCount)) return kXAudio2InvalidArgument;
  m_effects[index].enabled = true;
  return kXAudio2Ok;
}

HRESULT IXAudio2Voice::DisableEffect(uint32_t index) {
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  if (index >= static_cast<uint32_t>(m_effectCount)) return kXAudio2InvalidArgument;
  m_effects[index].enabled = false;
  return kXAudio2Ok;
}

bool IXAudio2Voice::IsEffectEnabled(uint32_t index) {
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  return index < static_cast<uint32_t>(m_effectCount) && m_effects[index].enabled;
}

// Goes through the effect's own lock, not the engine's, so a change does not wait for a whole
// pass. The chain must not be replaced at the same time.
HRESULT IXAudio2Voice::SetEffectParameters(uint32_t index, const void* parameters, uint32_t size) {
  if (index >= static_cast<uint32_t>(m_effectCount)) return kXAudio2InvalidArgument;
  return m_effects[index].effect->SetParameters(parameters, static_cast<int>(size)) ? kXAudio2Ok
                                                                                      : kXAudio2InvalidArgument;
}

HRESULT IXAudio2Voice::GetEffectParameters(uint32_t index, void* parameters, uint32_t size) {
  if (index >= static_cast<uint32_t>(m_effectCount)) return kXAudio2InvalidArgument;
  return m_effects[index].effect->GetParameters(parameters, static_cast<int>(size)) ? kXAudio2Ok
                                                                                      : kXAudio2InvalidArgument;
}

HRESULT IXAudio2Voice::SetVolume(float volume) {
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  m_volume = volume;
  return kXAudio2Ok;
}

void IXAudio2Voice::GetVolume(float* volume) {
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  if (volume) *volume = m_volume;
}

// A null destination takes the first send. The default send has no entry in the list, so the call
// fails on a voice that was not given explicit sends.
HRESULT IXAudio2Voice::SetOutputMatrix(IXAudio2Voice* destination, uint32_t sourceChannels,
                                       uint32_t destinationChannels, const float* levels) {
  if (!levels || sourceChannels != static_cast<uint32_t>(m_channels)) return kXAudio2InvalidArgument;
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  for (int i = 0; i < m_sendCount; ++i) {
    Send& send = m_sends[i];
    if (destination && send.voice != destination) continue;
    if (destinationChannels != static_cast<uint32_t>(send.voice->m_channels)) return kXAudio2InvalidArgument;
    std::memcpy(send.matrix, levels, sizeof(float) * sourceChannels * destinationChannels);
    send.hasMatrix = true;
    return kXAudio2Ok;
  }
  return kXAudio2InvalidArgument;
}

// An explicit send without a matrix reports the default levels; for a destination not in the list,
// levels stays untouched.
void IXAudio2Voice::GetOutputMatrix(IXAudio2Voice* destination, uint32_t sourceChannels,
                                    uint32_t destinationChannels, float* levels) {
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  for (int i = 0; i < m_sendCount; ++i) {
    Send& send = m_sends[i];
    if (send.voice != destination) continue;
    if (send.hasMatrix) {
      std::memcpy(levels, send.matrix, sizeof(float) * sourceChannels * destinationChannels);
    } else {
      DefaultMatrix(static_cast<int>(destinationChannels), levels);
    }
  }
}

// Mono feeds both front speakers; otherwise channel k feeds channel k.
void IXAudio2Voice::DefaultMatrix(int destinationChannels, float* matrix) const {
  std::memset(matrix, 0, sizeof(float) * static_cast<size_t>(destinationChannels * m_channels));
  if (m_channels == 1) {
    // Mono into six channels gives 1, 1, 0, 0, 0, 0.
    for (int d = 0; d < destinationChannels && d < 2; ++d) matrix[d] = 1.0f;
    return;
  }
  for (int c = 0; c < m_channels && c < destinationChannels; ++c) matrix[c * m_channels + c] = 1.0f;
}

// A disabled effect is still called, with its flag off, so it goes on adopting new parameters.
void IXAudio2Voice::RunEffects(float* samples, int frames) {
  for (int i = 0; i < m_effectCount; ++i) {
    m_effects[i].effect->BeginProcess();
    m_effects[i].effect->Process(samples, frames, m_channels, m_effects[i].enabled);
  }
}

// Adds frames of this voice's output (already at its volume) to every
// destination through the send's matrix.
void IXAudio2Voice::MixInto(const float* samples, int frames) {
  // The default send is looked up anew in each pass, so a mastering voice created later is picked
  // up, and without one the voice is simply not heard.
  Send fallback;
  const int sendCount = m_defaultSend ? (m_engine->m_master && m_engine->m_master != this ? 1 : 0) : m_sendCount;
  for (int s = 0; s < sendCount; ++s) {
    const Send* send = &m_sends[s];
    if (m_defaultSend) {
      fallback.voice = m_engine->m_master;
      fallback.hasMatrix = false;
      send = &fallback;
    }
    IXAudio2Voice* target = send->voice;
    const int dc = target->m_channels;
    float defaultMatrix[kXAudio2MaxChannels * kXAudio2MaxChannels];
    const float* matrix = send->matrix;
    if (!send->hasMatrix) {
      DefaultMatrix(dc, defaultMatrix);
      matrix = defaultMatrix;
    }
    float* out = target->m_input.data();
    for (int f = 0; f < frames; ++f) {
      const float* in = samples + f * m_channels;
      float* o = out + f * dc;
      for (int d = 0; d < dc; ++d) {
        // Row d holds the gains into destination channel d: with stereo input, right into channel
        // 2 is entry 2 * 2 + 1 = 5.
        const float* row = matrix + d * m_channels;
        float sum = 0.0f;
        for (int c = 0; c < m_channels; ++c) sum += row[c] * in[c];
        // Added, not stored, since several voices share one input. RenderPass therefore clears the
        // inputs before any voice is mixed.
        o[d] += sum;
      }
    }
  }
}

// ---- source voices

IXAudio2SourceVoice::IXAudio2SourceVoice(XAudio2Engine* engine, const XAudio2WaveFormat& format, uint32_t flags,
                                         float maxRatio, IXAudio2VoiceCallback* callback)
    : IXAudio2Voice(engine, kSource, format.channels, static_cast<int>(format.samplesPerSecond), flags, 0),
      m_format(format),
      m_maxRatio(maxRatio),
      m_ratio(1.0f),
      m_callback(callback),
      m_running(false),
      m_queueHead(0),
      m_queueCount(0),
      m_position(0.0),
      m_loopsDone(0),
      m_bufferStarted(false),
      m_samplesPlayed(0),
      m_playedFraction(0.0),
      m_decodedBlock(nullptr),
      m_decodedFrames(0),
      m_output(static_cast<size_t>(kXAudio2PassFrames * format.channels), 0.0f) {
  std::memset(m_queue, 0, sizeof m_queue);
  m_filter.type = 0;
  m_filter.frequency = 1.0f;
  m_filter.oneOverQ = 1.0f;
  std::memset(m_low, 0, sizeof m_low);
  std::memset(m_band, 0, sizeof m_band);
  m_adpcm.channels = format.channels;
  m_adpcm.blockAlign = format.blockAlign;
  m_adpcm.samplesPerBlock = format.samplesPerBlock;
  std::memcpy(m_adpcm.coefficients, format.coefficients, sizeof m_adpcm.coefficients);
  // Room for one decoded block, which is the most the decoder writes. PCM is read straight from
  // the buffer and needs none.
  if (format.formatTag == kWaveFormatAdpcm) {
    m_decoded.resize(static_cast<size_t>(format.samplesPerBlock * format.channels));
  }
}

// Only sets a flag. The position is kept through Stop, so playing goes on from the same frame.
HRESULT IXAudio2SourceVoice::Start(uint32_t) {
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  m_running = true;
  return kXAudio2Ok;
}

HRESULT IXAudio2SourceVoice::Stop(uint32_t) {
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  m_running = false;
  return kXAudio2Ok;
}

bool IXAudio2SourceVoice::IsRunning() {
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  return m_running;
}

// Queues a copy of the description, not of the samples, so the caller keeps the audio data alive
// until the buffer's end callback. A full queue gives kXAudio2InvalidCall and changes nothing.
HRESULT IXAudio2SourceVoice::SubmitSourceBuffer(const XAudio2Buffer* buffer) {
  if (!buffer || !buffer->audioData || m_format.blockAlign == 0) return kXAudio2InvalidArgument;
  // Only whole blocks count: 10,000 bytes of ADPCM in blocks of 1024 bytes and 1012 frames are 9
  // blocks, 9108 frames, and the remaining bytes are not played.
  const uint32_t frames = m_format.formatTag == kWaveFormatAdpcm
                              ? buffer->audioBytes / m_format.blockAlign * m_format.samplesPerBlock
                              : buffer->audioBytes / m_format.blockAlign;
  if (buffer->playBegin >= frames && frames > 0) return kXAudio2InvalidArgument;
  // Added in 64 bits, since two large 32-bit values could wrap round and pass the test.
  if (static_cast<uint64_t>(buffer->playBegin) + buffer->playLength > frames) return kXAudio2InvalidArgument;
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  if (m_queueCount >= kXAudio2MaxQueuedBuffers) return kXAudio2InvalidCall;
  XAudio2Buffer& slot = m_queue[(m_queueHead + m_queueCount) % kXAudio2MaxQueuedBuffers];
  slot = *buffer;
  // Zero lengths stand for the rest: with 1000 frames and playBegin 100, playLength becomes 900,
  // and a loop from 400 then gets 100 + 900 - 400 = 600 frames.
  if (slot.playLength == 0) slot.playLength = frames - slot.playBegin;
  if (slot.loopCount != 0 && slot.loopLength == 0) slot.loopLength = slot.playBegin + slot.playLength - slot.loopBegin;
  // With an empty queue there is no earlier buffer whose end would set the position, so it is set
  // here; otherwise Render does it on moving to this buffer.
  if (m_queueCount == 0) {
    m_position = slot.playBegin;
    m_loopsDone = 0;
    m_bufferStarted = false;
  }
  ++m_queueCount;
  return kXAudio2Ok;
}

HRESULT IXAudio2SourceVoice::FlushSourceBuffers() {
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  // Buffers not yet reached are dropped with their end callbacks.
  while (m_queueCount > 0) {
    // The buffer being played goes too. Only buffer ends are queued, no stream end, and
    // samplesPlayed keeps its count.
    if (m_callback) m_engine->QueueCallback(m_callback, m_queue[m_queueHead].context, 0);
    m_queueHead = (m_queueHead + 1) % kXAudio2MaxQueuedBuffers;
    --m_queueCount;
  }
  return kXAudio2Ok;
}

void IXAudio2SourceVoice::GetState(XAudio2VoiceState* state) {
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  if (!state) return;
  state->currentBufferContext = m_queueCount > 0 ? m_queue[m_queueHead].context : nullptr;
  state->buffersQueued = static_cast<uint32_t>(m_queueCount);
  state->samplesPlayed = m_samplesPlayed;
}

HRESULT IXAudio2SourceVoice::SetFrequencyRatio(float ratio) {
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  m_ratio = std::min(std::max(ratio, kXAudio2MinFrequencyRatio), m_maxRatio);
  return kXAudio2Ok;
}

void IXAudio2SourceVoice::GetFrequencyRatio(float* ratio) {
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  if (ratio) *ratio = m_ratio;
}

HRESULT IXAudio2SourceVoice::SetFilterParameters(const XAudio2FilterParameters* parameters) {
  if (!parameters || !(m_flags & kXAudio2VoiceUseFilter)) return kXAudio2InvalidCall;
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  m_filter = *parameters;
  return kXAudio2Ok;
}

void IXAudio2SourceVoice::GetFilterParameters(XAudio2FilterParameters* parameters) {
  std::lock_guard<std::mutex> lock(m_engine->m_mutex);
  if (parameters) *parameters = m_filter;
}

// The last run through a loop plays on to the end of the play region. With 1000 frames, a loop of
// 300 from 200 and loopCount 2, the voice plays 0-499, 200-499, then 200-999.
uint32_t IXAudio2SourceVoice::RegionEnd(const XAudio2Buffer& buffer) const {
  const bool looping = buffer.loopCount != 0 && (buffer.loopCount == kXAudio2LoopInfinite || m_loopsDone < buffer.loopCount);
  return looping ? buffer.loopBegin + buffer.loopLength : buffer.playBegin + buffer.playLength;
}

float IXAudio2SourceVoice::ReadSample(const XAudio2Buffer& buffer, uint32_t frame, int channel) {
  if (m_format.formatTag == kWaveFormatAdpcm) {
    // With 1012 frames a block, frame 1300 is position 288 of block 1. A block is decoded whole
    // and kept for the frames that follow.
    const uint32_t block = frame / m_format.samplesPerBlock;
    const uint8_t* blockData = buffer.audioData + static_cast<size_t>(block) * m_format.blockAlign;
    if (blockData != m_decodedBlock) {
      m_decodedFrames = DecodeAdpcmBlock(m_adpcm, blockData, m_format.blockAlign, m_decoded.data());
      m_decodedBlock = blockData;
    }
    const int inBlock = static_cast<int>(frame % m_format.samplesPerBlock);
    // A block the decoder rejects has 0 frames and is heard as silence.
    if (inBlock >= m_decodedFrames) return 0.0f;
    return m_decoded[static_cast<size_t>(inBlock * m_channels + channel)] * (1.0f / 32768.0f);
  }
  const uint8_t* p = buffer.audioData + static_cast<size_t>(frame) * m_format.blockAlign + channel * 2;
  return static_cast<int16_t>(p[0] | (p[1] << 8)) * (1.0f / 32768.0f);
}

// Ends the front buffer, queuing its buffer end before a stream end. What is needed from done is
// read before the head moves on, and the caller sets the position for the buffer that follows.
void IXAudio2SourceVoice::FinishBuffer() {
  const XAudio2Buffer& done = m_queue[m_queueHead];
  if (m_callback) {
    m_engine->QueueCallback(m_callback, done.context, 0);
    if (done.flags & kXAudio2EndOfStream) m_engine->QueueCallback(m_callback, done.context, 1);
  }
  m_queueHead = (m_queueHead + 1) % kXAudio2MaxQueuedBuffers;
  --m_queueCount;
  m_loopsDone = 0;
  m_bufferStarted = false;
}

// Fills m_output with one pass at the mixer's rate and the voice's volume. False means no frame
// was made, and RenderPass then skips the mixing. Output starts as silence, so a queue that runs
// dry gives zeros for the rest of the pass.
bool IXAudio2SourceVoice::Render(int frames) {
  std::fill(m_output.begin(), m_output.end(), 0.0f);
  if (!m_running || m_queueCount == 0) return false;
  // Source frames per output frame: 22,050 Hz at ratio 1 gives 0.5, so each source frame serves
  // two output frames.
  const double step = static_cast<double>(m_sampleRate) * m_ratio / kXAudio2SampleRate;
  bool any = false;
  for (int f = 0; f < frames && m_queueCount > 0; ++f) {
    XAudio2Buffer& buffer = m_queue[m_queueHead];
    uint32_t end = RegionEnd(buffer);
    while (m_position >= end) {
      const bool looping = buffer.loopCount != 0 &&
                           (buffer.loopCount == kXAudio2LoopInfinite || m_loopsDone < buffer.loopCount);
      // A loop of no frames would never move the position back and would hang the pass, so the
      // buffer counts as finished.
      if (looping && buffer.loopLength > 0) {
        // The overshoot is kept: position 500.5 at the end of a loop of 300 goes to 200.5, not
        // 200, so the pitch stays even over the seam.
        m_position -= buffer.loopLength;
        if (buffer.loopCount != kXAudio2LoopInfinite) ++m_loopsDone;
        if (m_callback) m_engine->QueueCallback(m_callback, buffer.context, 2);
        end = RegionEnd(buffer);
        continue;
      }
      // What was run past the end is carried into the next buffer, so a stream cut into several
      // buffers keeps its timing across the joins.
      const double carry = m_position - end;
      FinishBuffer();
      if (m_queueCount == 0) break;
      m_position = m_queue[m_queueHead].playBegin + carry;
      end = RegionEnd(m_queue[m_queueHead]);
    }
    if (m_queueCount == 0) break;
    const XAudio2Buffer& current = m_queue[m_queueHead];
    const uint32_t index = static_cast<uint32_t>(m_position);
    const float t = static_cast<float>(m_position - index);
    uint32_t next = index + 1;
    // The frame after the last one is the loop's first when the region ends with the loop, which
    // smooths the seam; otherwise the last frame is used twice, so nothing past the region is
    // read.
    if (next >= end) next = RegionEnd(current) == current.loopBegin + current.loopLength && current.loopCount != 0 ? current.loopBegin : index;
    for (int c = 0; c < m_channels; ++c) {
      const float a = ReadSample(current, index, c);
      const float b = t > 0.0f ? ReadSample(current, next, c) : a;
      m_output[static_cast<size_t>(f * m_channels + c)] = (a + (b - a) * t) * m_volume;
    }
    any = true;
    m_position += step;
    m_playedFraction += step;
    // samplesPlayed counts source frames, so the fraction is saved up: at a step of 0.5 the count
    // rises by one every second output frame.
    const uint64_t whole = static_cast<uint64_t>(m_playedFraction);
    m_samplesPlayed += whole;
    m_playedFraction -= static_cast<double>(whole);
  }
  // The whole pass is filtered, also the zeros after the last frame, so the filter can fade out.
  if (any) Filter(frames);
  return any;
}

// State-variable low-pass; a frequency of 1 or more leaves the signal as it is.
void IXAudio2SourceVoice::Filter(int frames) {
  if (!(m_flags & kXAudio2VoiceUseFilter) || m_filter.frequency >= 1.0f) return;
  const float F = m_filter.frequency < 0.0f ? 0.0f : m_filter.frequency;
  const float q = m_filter.oneOverQ;
  for (int c = 0; c < m_channels; ++c) {
    // The memory is kept between passes for each channel; starting from zero would put a click at
    // every pass boundary.
    float low = m_low[c], band = m_band[c];
    for (int f = 0; f < frames; ++f) {
      float& x = m_output[static_cast<size_t>(f * m_channels + c)];
      // low moves on with the old band, then high and band follow from the new low; another order
      // would change the filter's response.
      low += F * band;
      const float high = x - low - q * band;
      band += F * high;
      x = low;
    }
    m_low[c] = low;
    m_band[c] = band;
  }
}

// ---- engine

XAudio2Engine::XAudio2Engine()
    : m_references(1),
      m_output(kXAudio2OutputNull),
      m_deviceChannels(2),
      m_initialized(false),
      m_master(nullptr),
      m_wav(nullptr),
      m_wavFrames(0),
      m_soundDevice(0),
      m_deviceOffset(kXAudio2PassFrames),
      m_deviceFrames(0),
      m_running(false),
      m_stopThread(false),
      m_passCount(0),
      m_mixNanoseconds(0),
      m_queriedMixNanoseconds(0),
      m_queryTime(NowNanoseconds()) {
  if (g_testOptions) m_options = *g_testOptions;
  m_deviceChannels = std::min(std::max(m_options.deviceChannels, 1), kXAudio2MaxChannels);
  m_pending.reserve(4 * kXAudio2MaxQueuedBuffers);
  // The two lists trade places in each pass, so both get the room.
  m_firing.reserve(m_pending.capacity());
  m_deviceError[0] = '\0';
}

namespace {
// The engine that initialised last and still lives: other outputs of the
// process (the movie sound device) mix through it.
std::mutex g_outputEngineMutex;
XAudio2Engine* g_outputEngine = nullptr;
}  // namespace

XAudio2Engine* XAudio2GetOutputEngine() {
  std::lock_guard<std::mutex> lock(g_outputEngineMutex);
  // The reference is added under the lock and belongs to the caller, who must Release it. Null
  // means no initialised engine is left.
  if (g_outputEngine) g_outputEngine->AddRef();
  return g_outputEngine;
}

XAudio2Engine::~XAudio2Engine() {
  {
    std::lock_guard<std::mutex> lock(g_outputEngineMutex);
    if (g_outputEngine == this) g_outputEngine = nullptr;
  }
  // Passes must stop before the voices are deleted, since the output thread or device callback
  // mixes them. The WAV file is closed later still, so its count includes the last pass.
  StopEngine();
  for (IXAudio2SourceVoice* voice : m_sources) delete voice;
  for (IXAudio2Voice* voice : m_submixes) delete voice;
  delete m_master;
  CloseWav();
  CloseDevice();
}

uint32_t XAudio2Engine::AddRef() { return ++m_references; }

uint32_t XAudio2Engine::Release() {
  // The creator holds the first reference. The last Release destroys the engine and joins the
  // output thread, so it must not come from a callback on that thread.
  const uint32_t left = --m_references;
  if (left == 0) delete this;
  return left;
}

// Chooses the output: the caller's pump first, then a WAV file, then a sound device, else none.
// Even without a device StartEngine runs timed passes, so buffers end and callbacks come as usual.
HRESULT XAudio2Engine::Initialize(uint32_t, uint32_t) {
  if (m_options.failInitialize) return kXAudio2Fail;
  const bool pumped = m_options.manualPump || g_pumpedByCaller.load();
  m_output = pumped ? kXAudio2OutputManual : kXAudio2OutputNull;
  const char* wavPath = std::getenv("VELMAR_AUDIO_WAV");
  // The WAV file takes what is played, also when the caller pumps the passes.
  if (wavPath && *wavPath && OpenWav(wavPath) && !pumped) m_output = kXAudio2OutputWav;
  m_device.assign(static_cast<size_t>(kXAudio2PassFrames * m_deviceChannels), 0.0f);
  // A device that fails to open is no error: the output stays null and m_deviceError keeps the
  // reason.
  if (m_output == kXAudio2OutputNull && g_soundDeviceRequested.load() && OpenDevice()) m_output = kXAudio2OutputDevice;
  m_initialized = true;
  std::lock_guard<std::mutex> lock(g_outputEngineMutex);
  g_outputEngine = this;
  return kXAudio2Ok;
}

HRESULT XAudio2Engine::RegisterForCallbacks(IXAudio2EngineCallback* callback) {
  if (!callback) return kXAudio2InvalidArgument;
  std::lock_guard<std::recursive_mutex> callbacks(m_callbackMutex);
  m_engineCallbacks.push_back(callback);
  return kXAudio2Ok;
}

void XAudio2Engine::UnregisterForCallbacks(IXAudio2EngineCallback* callback) {
  std::lock_guard<std::recursive_mutex> callbacks(m_callbackMutex);
  m_engineCallbacks.erase(std::remove(m_engineCallbacks.begin(), m_engineCallbacks.end(), callback),
                          m_engineCallbacks.end());
}

HRESULT XAudio2Engine::CreateSourceVoice(IXAudio2SourceVoice** voice, const XAudio2WaveFormat* format,
                                         uint32_t flags, float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                                         const XAudio2VoiceSends* sends, const XAudio2EffectChain* chain) {
  if (!voice) return kXAudio2InvalidArgument;
  *voice = nullptr;
  if (m_options.failSourceVoices) return kXAudio2Fail;
  if (!format || format->channels == 0 || format->channels > kXAudio2MaxChannels || format->samplesPerSecond == 0 ||
      format->samplesPerSecond > 200000 || format->blockAlign == 0) {
    return kXAudio2InvalidArgument;
  }
  const bool pcm = format->formatTag == kWaveFormatPcm && format->bitsPerSample == 16 &&
                   format->blockAlign == format->channels * 2;
  // The format may not claim more frames than a block holds: a stereo block of 1024 bytes has 2 +
  // (1024 - 14) * 2 / 2 = 1012, so 1013 is refused.
  const bool adpcm = format->formatTag == kWaveFormatAdpcm && format->channels <= 2 &&
                     format->samplesPerBlock > 0 &&
                     AdpcmFramesPerBlock(format->channels, format->blockAlign) >= format->samplesPerBlock;
  if (!pcm && !adpcm) return kXAudio2InvalidArgument;
  IXAudio2SourceVoice* made =
      new IXAudio2SourceVoice(this, *format, flags, maxFrequencyRatio > 0.0f ? maxFrequencyRatio : 2.0f, callback);
  // Both calls take m_mutex themselves, and it is not recursive, so the lock below must come after
  // them. The voice joins the list only when it is set up, so no pass mixes it half ready.
  if ((chain && made->SetEffectChain(chain) != kXAudio2Ok) || made->SetOutputVoices(sends) != kXAudio2Ok) {
    delete made;
    return kXAudio2InvalidArgument;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sources.push_back(made);
  *voice = made;
  return kXAudio2Ok;
}

HRESULT XAudio2Engine::CreateSubmixVoice(IXAudio2SubmixVoice** voice, uint32_t channels, uint32_t sampleRate,
                                         uint32_t flags, uint32_t stage, const XAudio2VoiceSends* sends,
                                         const XAudio2EffectChain* chain) {
  if (!voice) return kXAudio2InvalidArgument;
  *voice = nullptr;
  if (m_options.failSubmixVoices) return kXAudio2Fail;
  // Submixes are not resampled, so they must run at the mixer's rate.
  if (channels == 0 || channels > static_cast<uint32_t>(kXAudio2MaxChannels) || sampleRate != kXAudio2SampleRate) {
    return kXAudio2InvalidArgument;
  }
  IXAudio2SubmixVoice* made = new IXAudio2SubmixVoice(this, IXAudio2Voice::kSubmix, static_cast<int>(channels),
                                                      static_cast<int>(sampleRate), flags, static_cast<int>(stage));
  if ((chain && made->SetEffectChain(chain) != kXAudio2Ok) || made->SetOutputVoices(sends) != kXAudio2Ok) {
    delete made;
    return kXAudio2InvalidArgument;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // Kept sorted by stage, equal stages in order of creation, because RenderPass follows the list.
  // A submix must send to a later stage: samples added to one that has already run are cleared at
  // the next pass.
  auto at = std::upper_bound(m_submixes.begin(), m_submixes.end(), made,
                             [](const IXAudio2Voice* a, const IXAudio2Voice* b) { return a->m_stage < b->m_stage; });
  m_submixes.insert(at, made);
  *voice = made;
  return kXAudio2Ok;
}

HRESULT XAudio2Engine::CreateMasteringVoice(IXAudio2MasteringVoice** voice, uint32_t channels, uint32_t sampleRate,
                                            uint32_t flags, uint32_t deviceIndex, const XAudio2EffectChain* chain) {
  if (!voice) return kXAudio2InvalidArgument;
  *voice = nullptr;
  if (m_options.failMasteringVoice || !m_initialized) return kXAudio2Fail;
  // One mastering voice at a time; another can be made after the first is destroyed.
  if (m_master || deviceIndex != 0) return kXAudio2InvalidCall;
  if (channels == 0 || channels > static_cast<uint32_t>(kXAudio2MaxChannels) || sampleRate != kXAudio2SampleRate) {
    return kXAudio2InvalidArgument;
  }
  IXAudio2MasteringVoice* made = new IXAudio2MasteringVoice(this, IXAudio2Voice::kMastering, static_cast<int>(channels),
                                                            static_cast<int>(sampleRate), flags, 0x7FFFFFFF);
  made->m_defaultSend = false;
  if (chain && made->SetEffectChain(chain) != kXAudio2Ok) {
    delete made;
    return kXAudio2InvalidArgument;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_master = made;
  *voice = made;
  return kXAudio2Ok;
}

// Deletes the voice, so the pointer must not be used afterwards.
void IXAudio2Voice::DestroyVoice() { m_engine->RemoveVoice(this); }

void XAudio2Engine::RemoveVoice(IXAudio2Voice* voice) {
  // Lock order everywhere: voices, then callbacks. Waiting for the callback
  // lock lets a delivery in progress finish, so the caller may free the
  // voice's callback object once this returns.
  IXAudio2VoiceCallback* callback =
      voice->m_kind == IXAudio2Voice::kSource ? static_cast<IXAudio2SourceVoice*>(voice)->m_callback : nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  {
    if (voice == m_master) {
      m_master = nullptr;
    } else if (voice->m_kind == IXAudio2Voice::kSource) {
      m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), voice), m_sources.end());
    } else {
      m_submixes.erase(std::remove(m_submixes.begin(), m_submixes.end(), voice), m_submixes.end());
    }
    // Sends to a destroyed voice are dropped.
    auto dropSends = [voice](IXAudio2Voice* other) {
      // Closes the gaps in place. A list that becomes empty stays empty: the voice falls silent
      // and does not return to the default send.
      int kept = 0;
      for (int i = 0; i < other->m_sendCount; ++i) {
        if (other->m_sends[i].voice != voice) other->m_sends[kept++] = other->m_sends[i];
      }
      other->m_sendCount = kept;
    };
    for (IXAudio2Voice* other : m_sources) dropSends(other);
    for (IXAudio2Voice* other : m_submixes) dropSends(other);
    // Callbacks of this voice not yet delivered are dropped too.
    for (PendingCallback& pending : m_pending) {
      if (callback && pending.callback == callback) pending.callback = nullptr;
    }
  }
  std::lock_guard<std::recursive_mutex> callbacks(m_callbackMutex);
  // Entries are cleared, not erased, so the indices of RenderPass's delivery loop stay valid.
  for (PendingCallback& firing : m_firing) {
    if (callback && firing.callback == callback) firing.callback = nullptr;
  }
  delete voice;
}

// Every callback is kept: short loops on many voices queue thousands in a
// pass, and a lost buffer or stream end leaves its voice playing for ever.
// The two queues keep their storage from pass to pass, so the mixer only
// allocates when a pass queues more callbacks than any pass before it.
void XAudio2Engine::QueueCallback(IXAudio2VoiceCallback* callback, void* context, int what) {
  // Call with m_mutex held. The code is 0 for a buffer end, 1 for a stream end and 2 for a loop
  // end.
  m_pending.push_back(PendingCallback{callback, context, what});
}

HRESULT XAudio2Engine::GetDeviceDetails(uint32_t index, XAudio2DeviceDetails* details) {
  if (index != 0 || !details) return kXAudio2InvalidArgument;
  details->outputChannels = static_cast<uint32_t>(m_deviceChannels);
  details->outputSampleRate = kXAudio2SampleRate;
  return kXAudio2Ok;
}

void XAudio2Engine::GetPerformanceData(XAudio2PerformanceData* data) {
  if (!data) return;
  const uint64_t now = NowNanoseconds();
  const uint64_t mixed = m_mixNanoseconds.load();
  // Both spans are in nanoseconds and restart at each query. Their quotient is the load: 2 ms of
  // mixing in 100 ms is 2 percent.
  data->audioCyclesSinceLastQuery = mixed - m_queriedMixNanoseconds;
  data->totalCyclesSinceLastQuery = now - m_queryTime;
  m_queriedMixNanoseconds = mixed;
  m_queryTime = now;
  data->glitchesSinceEngineStarted = 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  uint32_t active = 0;
  for (IXAudio2SourceVoice* voice : m_sources) active += voice->m_running ? 1u : 0u;
  data->activeSourceVoiceCount = active;
  data->totalSourceVoiceCount = static_cast<uint32_t>(m_sources.size());
  data->memoryUsageInBytes = static_cast<uint32_t>((m_sources.size() + m_submixes.size()) * sizeof(IXAudio2SourceVoice));
}

void XAudio2Engine::SetDebugConfiguration(const XAudio2DebugConfiguration*) {}

void XAudio2Engine::RenderPass() {
  const uint64_t started = NowNanoseconds();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (IXAudio2Voice* voice : m_submixes) std::fill(voice->m_input.begin(), voice->m_input.end(), 0.0f);
    if (m_master) std::fill(m_master->m_input.begin(), m_master->m_input.end(), 0.0f);
    for (IXAudio2SourceVoice* voice : m_sources) {
      if (voice->Render(kXAudio2PassFrames)) voice->MixInto(voice->m_output.data(), kXAudio2PassFrames);
    }
    for (IXAudio2Voice* voice : m_submixes) {
      float* samples = voice->m_input.data();
      // Runs even when nothing came in, so the tail of a reverb goes on.
      voice->RunEffects(samples, kXAudio2PassFrames);
      const size_t n = voice->m_input.size();
      for (size_t i = 0; i < n; ++i) samples[i] *= voice->m_volume;
      voice->MixInto(samples, kXAudio2PassFrames);
    }
    if (m_master) {
      float* samples = m_master->m_input.data();
      m_master->RunEffects(samples, kXAudio2PassFrames);
      const size_t n = m_master->m_input.size();
      for (size_t i = 0; i < n; ++i) samples[i] *= m_master->m_volume;
      WriteDevice(samples, kXAudio2PassFrames);
    } else {
      // Without a master the pass is silent but still counts, so file and callbacks keep time.
      std::fill(m_device.begin(), m_device.end(), 0.0f);
    }
    std::lock_guard<std::recursive_mutex> callbacks(m_callbackMutex);
    // Events are taken over under both locks and delivered without m_mutex, because callbacks that
    // submit buffers or start voices take that lock themselves.
    m_firing.swap(m_pending);  // the delivered ones were cleared
  }
  // Covers the mixing only, not the capture, the file or the callbacks.
  m_mixNanoseconds += NowNanoseconds() - started;
  if (m_options.captureOutput) m_captured.insert(m_captured.end(), m_device.begin(), m_device.end());
  if (m_wav) {
    for (size_t i = 0; i < m_device.size(); ++i) {
      // Mixed voices can pass full scale, which would not fit 16 bits; 1.0 becomes 32767 and -1.0
      // becomes -32767.
      const float x = std::min(std::max(m_device[i], -1.0f), 1.0f);
      m_wavSamples[i] = static_cast<int16_t>(std::lrint(x * 32767.0f));
    }
    std::fwrite(m_wavSamples.data(), sizeof(int16_t), m_wavSamples.size(), m_wav);
    m_wavFrames += kXAudio2PassFrames;
  }
  ++m_passCount;
  std::lock_guard<std::recursive_mutex> callbacks(m_callbackMutex);
  for (size_t i = 0; i < m_firing.size(); ++i) {
    const PendingCallback p = m_firing[i];
    if (!p.callback) continue;
    if (p.what == 0) p.callback->OnBufferEnd(p.context);
    if (p.what == 1) p.callback->OnStreamEnd();
    if (p.what == 2) p.callback->OnLoopEnd(p.context);
  }
  m_firing.clear();
  for (IXAudio2EngineCallback* callback : m_engineCallbacks) callback->OnProcessingPassEnd();
}

// Six mastering channels to the device: the same six, or folded to stereo
// (centre at -3 dB and the LFE channel into both sides, backs into their
// side), or to mono (the average of the stereo fold).
void XAudio2Engine::WriteDevice(const float* master, int frames) {
  const int mc = m_master->m_channels;
  const int dc = m_deviceChannels;
  for (int f = 0; f < frames; ++f) {
    const float* in = master + f * mc;
    float* out = m_device.data() + f * dc;
    // No fold when the device has enough channels or the master has fewer than six: extra device
    // channels get silence, surplus master channels are dropped.
    if (dc >= mc || mc < 6) {
      for (int c = 0; c < dc; ++c) out[c] = c < mc ? in[c] : 0.0f;
      continue;
    }
    // A sum, not an average: four inputs at 1.0 give 3.71. Nothing is clamped here; the WAV writer
    // does that for itself.
    const float left = in[0] + 0.70710678f * in[2] + in[3] + in[4];
    const float right = in[1] + 0.70710678f * in[2] + in[3] + in[5];
    if (dc == 1) {
      out[0] = 0.5f * (left + right);
    } else {
      out[0] = left;
      out[1] = right;
      for (int c = 2; c < dc; ++c) out[c] = c + 2 < mc ? in[c + 2] : 0.0f;
    }
  }
}

void XAudio2Engine::Pump(int passes) {
  for (int i = 0; i < passes; ++i) RenderPass();
}

// Takes no lock, so call it between passes.
std::vector<float> XAudio2Engine::GetCapturedOutput() { return m_captured; }

int XAudio2Engine::GetSourceVoiceCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<int>(m_sources.size());
}

HRESULT XAudio2Engine::StartEngine() {
  if (!m_initialized) return kXAudio2InvalidCall;
  // A pumped engine needs no thread, and the exchange turns a second start into a no-op.
  if (m_output == kXAudio2OutputManual || m_running.exchange(true)) return kXAudio2Ok;
  if (m_output == kXAudio2OutputDevice) {
    Sdl().SDL_PauseAudioDevice(m_soundDevice, 0);
    return kXAudio2Ok;
  }
  // An earlier StopEngine left this true, and the new thread would end at once.
  m_stopThread = false;
  m_thread = std::thread(&XAudio2Engine::OutputThread, this);
  return kXAudio2Ok;
}

// Once this returns, neither the thread nor the device runs a pass. It joins the output thread, so
// it must not be called from a callback there. A second call does nothing.
void XAudio2Engine::StopEngine() {
  if (!m_running.exchange(false)) return;
  if (m_output == kXAudio2OutputDevice) {
    // Pausing waits for a callback in progress: no pass runs after this.
    Sdl().SDL_PauseAudioDevice(m_soundDevice, 1);
    return;
  }
  m_stopThread = true;
  if (m_thread.joinable()) m_thread.join();
}

// Keeps real time: one pass per 10 ms of the steady clock.
void XAudio2Engine::OutputThread() {
  auto next = std::chrono::steady_clock::now();
  while (!m_stopThread.load()) {
    RenderPass();
    // Each deadline is counted from the one before, not from now, so mixing time does not add up
    // to a drift; after a stall, passes run back to back until they catch up.
    next += std::chrono::microseconds(10000);
    std::this_thread::sleep_until(next);
  }
}

bool XAudio2Engine::OpenWav(const char* path) {
  m_wav = std::fopen(path, "wb");
  if (!m_wav) return false;
  WriteWavHeader(m_wav, m_deviceChannels, 0);
  m_wavSamples.assign(static_cast<size_t>(kXAudio2PassFrames * m_deviceChannels), 0);
  return true;
}

void XAudio2Engine::CloseWav() {
  if (!m_wav) return;
  WriteWavHeader(m_wav, m_deviceChannels, m_wavFrames);
  std::fclose(m_wav);
  m_wav = nullptr;
}

void XAudio2Engine::DeviceCallback(void* engine, uint8_t* stream, int bytes) {
  XAudio2Engine* self = static_cast<XAudio2Engine*>(engine);
  // SDL counts in bytes: a stereo frame is 4 * 2 = 8, so 4096 bytes are 512 frames.
  self->FillDevice(reinterpret_cast<float*>(stream), bytes / static_cast<int>(sizeof(float) * self->m_deviceChannels));
}

// Hands out the rest of the last pass and renders more passes as the device
// asks; nothing is allocated here.
void XAudio2Engine::FillDevice(float* out, int frames) {
  const int channels = m_deviceChannels;
  while (frames > 0) {
    // Requests need not match passes. With passes of 441 frames, a first request for 512 takes one
    // whole pass and 71 frames of a second; the next takes the remaining 370 and 142 of a third.
    if (m_deviceOffset >= kXAudio2PassFrames) {
      RenderPass();
      m_deviceOffset = 0;
    }
    const int n = std::min(frames, kXAudio2PassFrames - m_deviceOffset);
    std::memcpy(out, m_device.data() + static_cast<size_t>(m_deviceOffset * channels),
                sizeof(float) * static_cast<size_t>(n * channels));
    out += n * channels;
    frames -= n;
    m_deviceOffset += n;
    m_deviceFrames += static_cast<uint64_t>(n);
  }
}

// Float samples at 44,100 Hz in the engine's device channels; SDL2 converts
// to whatever the device takes. The device starts paused.
bool XAudio2Engine::OpenDevice() {
  if (LoadLibSdl() == nullptr) {
    std::snprintf(m_deviceError, sizeof m_deviceError, "SDL2 cannot be loaded");
    return false;
  }
  if (Sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::snprintf(m_deviceError, sizeof m_deviceError, "%s", Sdl().SDL_GetError());
    return false;
  }
  SDL_AudioSpec wanted;
  std::memset(&wanted, 0, sizeof wanted);
  wanted.freq = kXAudio2SampleRate;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = static_cast<Uint8>(m_deviceChannels);
  wanted.samples = 512;
  wanted.callback = &XAudio2Engine::DeviceCallback;
  wanted.userdata = this;
  SDL_AudioSpec obtained;
  // The final 0 allows SDL no change of format, so the callback gets the wanted layout and
  // obtained needs no check.
  m_soundDevice = Sdl().SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (m_soundDevice == 0) {
    std::snprintf(m_deviceError, sizeof m_deviceError, "%s", Sdl().SDL_GetError());
    // Balances the SDL_InitSubSystem above, as CloseDevice does nothing without an open device.
    Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  // Marks the stored pass as used up, so the first callback renders a new one.
  m_deviceOffset = kXAudio2PassFrames;
  return true;
}

void XAudio2Engine::CloseDevice() {
  if (m_soundDevice == 0) return;
  // The device is closed before its subsystem is given back.
  Sdl().SDL_CloseAudioDevice(m_soundDevice);
  m_soundDevice = 0;
  Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// On success the caller owns the first reference. On failure that reference is released here,
// which frees the engine, and the caller gets null.
HRESULT XAudio2Create(XAudio2Engine** engine, uint32_t flags, uint32_t processor) {
  if (!engine) return kXAudio2InvalidArgument;
  XAudio2Engine* made = new XAudio2Engine();
  const HRESULT result = made->Initialize(flags, processor);
  if (result != kXAudio2Ok) {
    made->Release();
    *engine = nullptr;
    return result;
  }
  *engine = made;
  return kXAudio2Ok;
}
