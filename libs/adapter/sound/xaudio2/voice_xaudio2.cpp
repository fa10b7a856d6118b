/*
 * Plays one Voice through an XAudio2 source voice, fed with a whole SoundData_XAudio2 or with the
 * halves of a stream buffer. Create obtains the source voice, new or pooled; Apply submits the
 * data, sends matrices, filter and pitch, and starts or stops the voice; Release gives the source
 * voice up. The end of play is found by comparing the buffers submitted with those the callback
 * has completed, so the two counts must stay in step even when a voice is reused.
 */
#include "libs/adapter/sound/xaudio2/voice_xaudio2.h"

#include <cstring>

#include "libs/adapter/sound/soundeffect.h"
#include "libs/adapter/sound/soundgroup.h"
#include "libs/adapter/sound/xaudio2/effectsubmix_xaudio2.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/adapter/sound/xaudio2/soundsystem_xaudio2.h"

namespace {
SoundSystem_XAudio2* System() { return static_cast<SoundSystem_XAudio2*>(SoundSystem::Get()); }
}  // namespace

// Mono 3D PCM voices are pooled: run at one common rate, they all need the same wave format, and
// m_rateRatio makes up for the sound's own rate. data is read in the initialisers and must not be
// null.
Voice_XAudio2::Voice_XAudio2(int id, SoundData_XAudio2* data, const SoundPlayParams& params)
    : Voice(id, data->GetSampleCount(), data->GetSampleRate(), data->GetChannels(), data->Is3D(), data->IsLooping(),
            params),
      m_data(data),
      m_dataDropped(false),
      m_pooled(data->GetChannels() == 1 && data->Is3D() && data->GetFormat() == SoundData_XAudio2::kPcm),
      m_rateRatio(1.0f),
      m_started(false),
      m_endSubmitted(false),
      m_submittedCount(0),
      m_callback(nullptr),
      m_source(nullptr),
      m_lastDopplerRatio(1.0f),
      m_streamBuffer(nullptr) {}

Voice_XAudio2::Voice_XAudio2(int id, VoiceStreamSource* source, const SoundPlayParams& params)
    : Voice(id, source, params),
      m_data(nullptr),
      m_dataDropped(false),
      m_pooled(false),
      m_rateRatio(1.0f),
      m_started(false),
      m_endSubmitted(false),
      m_submittedCount(0),
      m_callback(nullptr),
      m_source(nullptr),
      m_lastDopplerRatio(1.0f),
      m_streamBuffer(nullptr) {
  source->SetStreamVoice(this);
}

Voice_XAudio2::~Voice_XAudio2() {
  if (m_source) Release();
  FreeStreamBuffer();
}

void Voice_XAudio2::FreeStreamBuffer() {
  if (m_streamBuffer) FreeMem(m_streamBuffer);
  m_streamBuffer = nullptr;
}

// Counts a buffer only when the engine accepts it, as the count decides both which half is filled
// next and when the voice has ended. XAudio2 does not copy the samples, so data must stay
// unchanged until the buffer has been played.
bool Voice_XAudio2::SubmitStreamBuffer(const uint8_t* data, int size, bool end) {
  if (!m_source || size < 0) return false;
  XAudio2Buffer buffer = {};
  buffer.flags = end ? kXAudio2EndOfStream : 0u;
  buffer.audioBytes = static_cast<uint32_t>(size);
  buffer.audioData = data;
  buffer.context = this;
  if (m_source->SubmitSourceBuffer(&buffer) != kXAudio2Ok) return false;
  ++m_submittedCount;
  m_endSubmitted = m_endSubmitted || end;
  return true;
}

uint8_t* Voice_XAudio2::GetStreamBufferHalf() {
  if (!m_streamBuffer) return nullptr;
  // After 0, 2 or 4 buffers the first half is next, after 1 or 3 the second. A half may be
  // refilled only once the buffer submitted two before has been played.
  return m_streamBuffer + ((m_submittedCount & 1) ? kStreamBufferHalf : 0);
}

bool Voice_XAudio2::Create() {
  m_started.store(false);
  m_endSubmitted = false;
  m_submittedCount = 0;
  m_source = nullptr;
  FreeStreamBuffer();
  m_rateRatio = m_pooled ? static_cast<float>(m_sampleRate) / kXAudio2SampleRate : 1.0f;
  // Without this test a voice whose data was dropped would have a null m_data and pass for a
  // stream voice below.
  if (m_dataDropped) return false;
  SoundSystem_XAudio2* system = System();
  XAudio2Engine* engine = system ? system->GetEngine() : nullptr;
  if (!engine || (m_data && (m_data->GetFormat() == SoundData_XAudio2::kNone ||
                             m_data->GetFormat() == SoundData_XAudio2::kThirdKind))) {
    return false;
  }
  if (!m_data && (m_channels <= 0 || m_channels > kXAudio2MaxChannels || m_sampleRate <= 0)) return false;
  PooledVoice pooled;
  if (m_pooled && system->TakePooledVoice(pooled)) {
    m_source = pooled.voice;
    m_callback = pooled.callback;
    // The reused callback keeps its count of completed buffers. Had it completed 5 and this count
    // began at 0, the first buffer would make it 1, not above 5, and Apply would take the voice
    // for ended.
    m_submittedCount = pooled.submitted;
  } else {
    XAudio2WaveFormat format = {};
    const int rate = m_pooled ? kXAudio2SampleRate : m_sampleRate;
    format.channels = static_cast<uint16_t>(m_channels);
    format.samplesPerSecond = static_cast<uint32_t>(rate);
    if (m_data && m_data->GetFormat() == SoundData_XAudio2::kAdpcm) {
      format.formatTag = kWaveFormatAdpcm;
      format.blockAlign = static_cast<uint16_t>(m_data->GetBlockAlign());
      format.averageBytesPerSecond = static_cast<uint32_t>(rate * m_data->GetBlockAlign() / 128);
      format.bitsPerSample = 4;
      format.extraSize = 32;
      format.samplesPerBlock = static_cast<uint16_t>(AdpcmFramesPerBlock(m_channels, m_data->GetBlockAlign()));
      const vec<int16_t>& c = m_data->GetCoefficients();
      // The pairs lie one after the other: pair 3 is c[6] and c[7]. A shorter list leaves the
      // remaining pairs at 0.
      for (int i = 0; i < kAdpcmCoefficientPairs && 2 * i + 1 < c.Count(); ++i) {
        format.coefficients[i][0] = c[2 * i];
        format.coefficients[i][1] = c[2 * i + 1];
      }
    } else {
      format.formatTag = kWaveFormatPcm;
      format.blockAlign = static_cast<uint16_t>(m_channels * 2);
      format.averageBytesPerSecond = static_cast<uint32_t>(rate * m_channels * 2);
      format.bitsPerSample = 16;
    }
    if (!m_data) {
      m_streamBuffer = static_cast<uint8_t*>(
          TrackedAlloc(17, __FILE__, __LINE__, ALLOCATOR_DEFAULT, kStreamBufferSize));
      if (!m_streamBuffer) return false;
    }
    m_callback = new XAudio2VoiceCallback();
    const uint32_t flags = kXAudio2VoiceUseFilter | (m_group && m_group->IsMusic() ? kXAudio2VoiceMusic : 0u);
    const XAudio2VoiceSends none = {0, nullptr};
    // 4.0 is the highest frequency ratio the voice allows, and Apply clamps to the same value. The
    // empty send list leaves the voice unconnected for now, where a null list would mean the
    // mastering voice.
    if (engine->CreateSourceVoice(&m_source, &format, flags, 4.0f, m_callback, &none, nullptr) != kXAudio2Ok) {
      delete m_callback;
      m_callback = nullptr;
      m_source = nullptr;
      FreeStreamBuffer();
      return false;
    }
  }
  XAudio2SendDescriptor sends[2];
  uint32_t count = 0;
  if (m_dryTarget && m_dryTarget->GetVoice()) sends[count++] = {0, m_dryTarget->GetVoice()};
  if (m_reverbTarget && m_reverbTarget->GetVoice()) sends[count++] = {0, m_reverbTarget->GetVoice()};
  const XAudio2VoiceSends voiceSends = {count, sends};
  m_source->SetOutputVoices(&voiceSends);
  return true;
}

void Voice_XAudio2::ApplyOcclusionFilter() {
  const XAudio2FilterParameters filter = {0, OcclusionFilterFrequency(occlusion), 1.0f};
  m_source->SetFilterParameters(&filter);
  filterDirty = false;
}

void Voice_XAudio2::Apply() {
  if (!m_source) return;
  // Only a voice whose last buffer is submitted can end here: with 3 submitted it plays on at 2
  // completed and ends at 3. A stream that has merely run dry counts as playing.
  if (m_endSubmitted && m_playing.load()) m_playing.store(m_submittedCount > m_callback->completed.load());
  if (!m_playing.load()) return;
  const bool paused = groupPaused || controllerPaused || windowPaused;
  if (submitRequest && m_data) {
    XAudio2Buffer buffer = {};
    buffer.flags = kXAudio2EndOfStream;
    buffer.audioBytes = static_cast<uint32_t>(m_data->GetDataSize());
    buffer.audioData = m_data->GetData();
    // The rate is cut to whole frames per millisecond: 44100 gives 44, so an offset of 500 starts
    // at frame 22000. An offset at or past the end starts at 0.
    const int64_t begin = static_cast<int64_t>(m_sampleRate / 1000) * startOffset;
    buffer.playBegin = begin > 0 && begin < m_length ? static_cast<uint32_t>(begin) : 0u;
    buffer.loopLength = m_looping ? static_cast<uint32_t>(m_length) : 0u;
    buffer.loopCount = m_looping ? kXAudio2LoopInfinite : 0u;
    buffer.context = this;
    // The first round runs from playBegin to the end, later rounds over the whole sound: with 1000
    // frames and a start at 300, 700 are played, then 0 to 999 repeat.
    if (m_looping) buffer.playLength = static_cast<uint32_t>(m_length) - buffer.playBegin;
    m_source->FlushSourceBuffers();
    if (m_source->SubmitSourceBuffer(&buffer) == kXAudio2Ok) {
      ++m_submittedCount;
      m_endSubmitted = true;
    }
    if (!paused) pauseDirty = true;
    submitRequest = false;
  }
  float doppler = 1.0f;
  if (volumeDirty || m_is3D) {
    if (m_is3D) {
      if (filterDirty) ApplyOcclusionFilter();
      placementDirty = false;
      float out[8];
      // out holds six speaker gains, then the reverb send at index 6 and the Doppler ratio at 7.
      ComputeMatrix3D(out);
      if (m_dryTarget && m_dryTarget->GetVoice()) m_source->SetOutputMatrix(m_dryTarget->GetVoice(), 1, 6, out);
      if (m_reverbTarget && m_reverbTarget->GetVoice()) {
        SoundEffectProcessor* processor = m_reverbTarget->GetProcessor();
        const float send = processor && processor->IsApplied() ? out[6] : 0.0f;
        m_source->SetOutputMatrix(m_reverbTarget->GetVoice(), 1, 1, &send);
      }
      doppler = out[7];
      m_lastDopplerRatio = doppler;
    } else {
      float matrix[kXAudio2MaxChannels * 6];
      float transposed[kXAudio2MaxChannels * 6];
      ComputeMatrix2D(matrix);
      for (int c = 0; c < m_channels; ++c) {
        // ComputeMatrix2D groups by source channel, SetOutputMatrix by destination: for stereo,
        // the gain of channel 1 to speaker 2 moves from index 8 to 5.
        for (int d = 0; d < 6; ++d) transposed[d * m_channels + c] = matrix[c * 6 + d];
      }
      if (m_dryTarget && m_dryTarget->GetVoice()) {
        m_source->SetOutputMatrix(m_dryTarget->GetVoice(), static_cast<uint32_t>(m_channels), 6, transposed);
      }
    }
    volumeDirty = false;
  }
  if ((pitchDirty || m_dopplerFactor > 0.0f || pauseDirty) && !paused) {
    float ratio = controllerPitch * m_pitch * (m_dopplerFactor > 0.0f ? m_lastDopplerRatio : 1.0f);
    // A ratio of 0 or below is not sent, and the former one stays. The clamp comes after
    // m_rateRatio because the limits apply to the source voice: 3 times 2 is sent as 4.
    if (ratio > 0.0f) {
      ratio *= m_rateRatio;
      ratio = ratio < 0.0009765625f ? 0.0009765625f : (ratio > 4.0f ? 4.0f : ratio);
      m_source->SetFrequencyRatio(ratio);
    }
    pitchDirty = false;
  }
  // A scheduled voice is left for the sound thread to start; pauseDirty stays set until the
  // schedule is over.
  if (!m_scheduled.load() && pauseDirty) {
    if (paused && m_started.load()) {
      m_source->Stop();
      m_started.store(false);
    } else if (!paused && !m_started.load()) {
      m_source->Start();
      m_started.store(true);
    }
    pauseDirty = false;
  }
  XAudio2VoiceState state;
  m_source->GetState(&state);
  // 2300 frames played of a 1000-frame loop give 300. A length of 0 is caught because the modulo
  // would divide by zero.
  m_currentPlayPosition = m_length > 0 ? static_cast<int>(state.samplesPlayed % static_cast<uint64_t>(m_length)) : 0;
}

void Voice_XAudio2::Start() {
  if (!m_source) return;
  m_source->Start();
  m_started.store(true);
}

// m_data is cleared first, so that Release destroys the source voice and neither pools nor queues
// it.
void Voice_XAudio2::DropSoundData() {
  m_data = nullptr;
  m_dataDropped = true;
  m_eventList = nullptr;  // the cue list belongs to the data
  if (!m_source) return;
  if (!IsWaiting()) {
    Release();  // without data: destroyed at once
    return;
  }
  // The sound thread may still start a waiting voice, so its source voice
  // stays until the voice pass deletes the voice, emptied and silent.
  m_source->Stop();
  m_source->FlushSourceBuffers();
  m_started.store(false);
}

void Voice_XAudio2::Release() {
  SoundSystem_XAudio2* system = System();
  if (!m_source) return;
  if (!m_data) {
    // The stream buffer goes with the voice, and a voice whose data was
    // dropped has nothing left to play: destroyed at once.
    m_source->DestroyVoice();
    delete m_callback;
  } else if (m_pooled && system) {
    m_source->Stop();
    m_source->FlushSourceBuffers();
    const XAudio2VoiceSends none = {0, nullptr};
    // XAudio2 cannot destroy a submix that a voice still sends to, so a pooled voice must keep no
    // sends.
    m_source->SetOutputVoices(&none);
    system->ReturnPooledVoice(PooledVoice{m_source, m_callback, m_submittedCount});
  } else if (system) {
    // Silenced here, not when the sound thread gets to it: the sound data
    // may be freed before then.
    m_source->Stop();
    m_source->FlushSourceBuffers();
    system->QueueRelease(m_source, m_callback);
  } else {
    m_source->DestroyVoice();
    delete m_callback;
  }
  m_source = nullptr;
  m_callback = nullptr;
  m_started.store(false);
  FreeStreamBuffer();
}
