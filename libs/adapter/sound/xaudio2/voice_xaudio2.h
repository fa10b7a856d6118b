#pragma once
// A voice bound to one XAudio2 source voice: creates, starts, feeds, stops
// and releases it and pushes volumes, matrices and pitch to it.
#include <atomic>

#include "libs/adapter/sound/voice.h"
#include "platform/xaudio2/xaudio2.h"

class SoundData_XAudio2;

class XAudio2VoiceCallback : public IXAudio2VoiceCallback {
public:
  void OnVoiceProcessingPassStart(uint32_t) override {}
  void OnVoiceProcessingPassEnd() override {}
  void OnStreamEnd() override {}
  void OnBufferStart(void*) override {}
  void OnBufferEnd(void*) override { completed.fetch_add(1); }
  void OnLoopEnd(void*) override {}
  void OnVoiceError(void*, HRESULT) override {}
  std::atomic<int> completed{0};
};

class Voice_XAudio2 : public Voice {
public:
  // Bytes of a stream voice's buffer: two halves the stream sinks decode
  // into and submit alternately.
  static constexpr int kStreamBufferSize = 0x12000;
  static constexpr int kStreamBufferHalf = 0x9000;

  Voice_XAudio2(int id, SoundData_XAudio2* data, const SoundPlayParams& params);
  // A stream voice: no sound data, never pooled.
  Voice_XAudio2(int id, VoiceStreamSource* source, const SoundPlayParams& params);
  ~Voice_XAudio2() override;

  void Apply() override;
  void Start() override;
  bool Create() override;
  void Release() override;
  void ApplyOcclusionFilter();

  // Queues size bytes of 16-bit frames at data (end: the stream's last
  // buffer). False when the voice has no source voice or the queue is full.
  bool SubmitStreamBuffer(const uint8_t* data, int size, bool end);
  // The half of the stream buffer the next submission uses: the first when
  // the submitted count is even, the second when odd. Null without a buffer.
  uint8_t* GetStreamBufferHalf();
  int GetSubmittedCount() const { return m_submittedCount; }
  // Buffers the source voice has finished (written by the mixer thread).
  int GetCompletedCount() const { return m_callback ? m_callback->completed.load() : 0; }

  // The sound data is about to be freed: the source voice is destroyed, or
  // stopped and flushed while the sound thread may still start it (both
  // under the mixer's lock, so no pass reads the samples once this returns),
  // and the voice never plays the data again. The voice stays real until the
  // voice pass, which sees it stopped and deletes it.
  void DropSoundData();
  const SoundData_XAudio2* GetSoundData() const { return m_data; }

  IXAudio2SourceVoice* GetSourceVoice() const { return m_source; }
  bool IsPooled() const { return m_pooled; }
  float GetRateRatio() const { return m_rateRatio; }

private:
  void FreeStreamBuffer();

  SoundData_XAudio2* m_data;
  bool m_dataDropped;
  bool m_pooled;
  float m_rateRatio;
  std::atomic<bool> m_started;
  bool m_endSubmitted;
  int m_submittedCount;
  XAudio2VoiceCallback* m_callback;
  IXAudio2SourceVoice* m_source;
  float m_lastDopplerRatio;
  uint8_t* m_streamBuffer;
};
