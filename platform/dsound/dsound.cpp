/*
 * Plays interleaved float frames of six bins through one XAudio2 source voice. DirectSoundCreate8
 * builds the device and routes its voice to the mastering voice; SubmitBins converts frames to
 * 16-bit samples and hands them over in chunks, and OnBufferEnd gives each chunk back for reuse.
 * Caller and mixer share the chunks' queued flags under m_mutex, which is not held during calls
 * into the voice.
 */
#include "platform/dsound/dsound.h"

#include <algorithm>
#include <cmath>

namespace {

// The clamp comes before the cast, because converting an out-of-range float to int16_t is
// undefined. 0.5 gives 16384, -1.0 gives -32768, and 1.0 scales to 32768 and is held at 32767.
int16_t ToSample16(float value) {
  const float scaled = std::round(value * 32768.0f);
  return static_cast<int16_t>(std::max(-32768.0f, std::min(32767.0f, scaled)));
}

// Bin order: front left, front right, centre, LFE, back left, back right.
void FoldingMatrix(int deviceChannels, float* levels) {
  // The matrix has one row of six bins per output channel: bin b of channel c is levels[c * 6 +
  // b]. What is not set below stays silent, such as the LFE and, when folding, channels past the
  // second.
  std::fill(levels, levels + deviceChannels * kDirectSoundBins, 0.0f);
  if (deviceChannels >= kDirectSoundBins) {
    for (int bin = 0; bin < kDirectSoundBins; ++bin) levels[bin * kDirectSoundBins + bin] = 1.0f;
    return;
  }
  const float half = 0.70710677f;  // -3 dB
  if (deviceChannels == 1) {
    levels[0] = levels[1] = 0.5f;
    levels[2] = levels[4] = levels[5] = half * 0.5f;
    return;
  }
  float* left = levels;
  float* right = levels + kDirectSoundBins;
  left[0] = 1.0f;
  right[1] = 1.0f;
  left[2] = right[2] = half;
  left[4] = half;
  right[5] = half;
}

}  // namespace

IDirectSound8::IDirectSound8(XAudio2Engine* engine, IXAudio2SourceVoice* voice)
    : m_references(1), m_level(0), m_engine(engine), m_voice(voice), m_next(0), m_playedBase(0), m_paused(false) {
  for (Chunk& chunk : m_chunks) chunk.queued = false;
}

IDirectSound8::~IDirectSound8() {
  // The voice is null when its creation failed; otherwise it goes while the engine it belongs to
  // is still held.
  if (m_voice) m_voice->DestroyVoice();
  if (m_engine) m_engine->Release();
}

uint32_t IDirectSound8::AddRef() { return ++m_references; }

uint32_t IDirectSound8::Release() {
  const uint32_t left = --m_references;
  if (left == 0) delete this;
  return left;
}

HRESULT IDirectSound8::SetCooperativeLevel(void*, uint32_t level) {
  if (level < 1 || level > 3) return kDirectSoundInvalidParameter;
  m_level = level;
  return kDirectSoundOk;
}

HRESULT IDirectSound8::SubmitBins(const float* frames, uint32_t count) {
  if (!frames && count) return kDirectSoundInvalidParameter;
  // The chunks are claimed and filled under the device's lock; the voice is
  // fed after it is released, since the mixer takes the voice's lock and
  // then (in OnBufferEnd) the device's.
  Chunk* claimed[kChunks];
  int claimedCount = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Rounds up: 3000 frames need (3000 + 2755) / 2756 = 2 chunks, of 2756 and 244 frames. The
    // check comes before anything is claimed, so a refusal leaves the queue as it was.
    const uint32_t chunksNeeded = (count + kChunkFrames - 1) / kChunkFrames;
    uint32_t free = 0;
    for (const Chunk& chunk : m_chunks) free += chunk.queued ? 0 : 1;
    if (chunksNeeded > free) return kDirectSoundBufferFull;
    for (uint32_t done = 0; done < count;) {
      Chunk& chunk = m_chunks[m_next];
      m_next = (m_next + 1) % kChunks;
      if (chunk.queued) continue;
      const uint32_t n = std::min(kChunkFrames, count - done);
      chunk.samples.resize(static_cast<size_t>(n) * kDirectSoundBins);
      const float* from = frames + static_cast<size_t>(done) * kDirectSoundBins;
      for (size_t i = 0; i < chunk.samples.size(); ++i) chunk.samples[i] = ToSample16(from[i]);
      chunk.queued = true;
      claimed[claimedCount++] = &chunk;
      done += n;
    }
  }
  for (int i = 0; i < claimedCount; ++i) {
    Chunk& chunk = *claimed[i];
    XAudio2Buffer buffer = {};
    buffer.audioBytes = static_cast<uint32_t>(chunk.samples.size() * sizeof(int16_t));
    buffer.audioData = reinterpret_cast<const uint8_t*>(chunk.samples.data());
    // The context leads OnBufferEnd back to this chunk. Until then its samples must not change, as
    // the voice reads them in place.
    buffer.context = &chunk;
    if (m_voice->SubmitSourceBuffer(&buffer) != kXAudio2Ok) {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Chunks before i are already with the voice and stay queued; this one and the later ones
      // become free again.
      for (int j = i; j < claimedCount; ++j) claimed[j]->queued = false;
      return kDirectSoundBufferFull;
    }
  }
  return kDirectSoundOk;
}

void IDirectSound8::OnBufferEnd(void* context) {
  std::lock_guard<std::mutex> lock(m_mutex);
  static_cast<Chunk*>(context)->queued = false;
}

uint64_t IDirectSound8::GetFramesPlayed() {
  XAudio2VoiceState state;
  // Asked before m_mutex is taken, to keep the lock order described in SubmitBins.
  m_voice->GetState(&state);
  std::lock_guard<std::mutex> lock(m_mutex);
  return state.samplesPlayed - m_playedBase;
}

uint32_t IDirectSound8::GetFramesQueued() {
  std::lock_guard<std::mutex> lock(m_mutex);
  uint32_t frames = 0;
  for (const Chunk& chunk : m_chunks) {
    // A chunk counts in full until its end is reported, even when part of it has played.
    if (chunk.queued) frames += static_cast<uint32_t>(chunk.samples.size() / kDirectSoundBins);
  }
  return frames;
}

void IDirectSound8::Flush() {
  m_voice->FlushSourceBuffers();
  XAudio2VoiceState state;
  m_voice->GetState(&state);
  std::lock_guard<std::mutex> lock(m_mutex);
  // The voice's own count runs on, so its present value becomes the new zero. The queued flags are
  // left to OnBufferEnd.
  m_playedBase = state.samplesPlayed;
}

void IDirectSound8::SetPaused(bool paused) {
  if (paused == m_paused) return;
  m_paused = paused;
  if (paused) {
    m_voice->Stop();
  } else {
    m_voice->Start();
  }
}

HRESULT DirectSoundCreate8(const void* device, IDirectSound8** object, void* outer) {
  if (!object || device || outer) return kDirectSoundInvalidParameter;
  *object = nullptr;
  XAudio2Engine* engine = XAudio2GetOutputEngine();
  if (!engine) return kDirectSoundNoDriver;
  XAudio2WaveFormat format = {};
  format.formatTag = kWaveFormatPcm;
  format.channels = kDirectSoundBins;
  format.samplesPerSecond = kDirectSoundSampleRate;
  format.bitsPerSample = 16;
  format.blockAlign = kDirectSoundBins * 2;
  format.averageBytesPerSecond = format.blockAlign * kDirectSoundSampleRate;
  IXAudio2MasteringVoice* master = engine->GetMasteringVoice();
  if (!master) {
    engine->Release();
    return kDirectSoundNoDriver;
  }
  XAudio2SendDescriptor send = {0, master};
  XAudio2VoiceSends sends = {1, &send};
  IXAudio2SourceVoice* voice = nullptr;
  // The device is the voice's callback, so it exists first; it owns the
  // engine reference from here on.
  IDirectSound8* made = new IDirectSound8(engine, nullptr);
  if (engine->CreateSourceVoice(&voice, &format, 0, 2.0f, made, &sends, nullptr) != kXAudio2Ok || !voice) {
    // The destructor releases the engine, so a separate release here would be one too many.
    delete made;
    return kDirectSoundNoDriver;
  }
  made->m_voice = voice;
  const int channels = master->GetChannels();
  float levels[kXAudio2MaxChannels * kDirectSoundBins];
  FoldingMatrix(channels, levels);
  voice->SetOutputMatrix(master, kDirectSoundBins, static_cast<uint32_t>(channels), levels);
  voice->Start();
  *object = made;
  return kDirectSoundOk;
}
