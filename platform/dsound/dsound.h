#pragma once
// Our DirectSound 8 stand-in: the device movies play their sound through.
// It is a route into the XAudio2 layer's mixer: one 6-channel, 44,100 Hz
// source voice on the engine that initialised last (the sound system's),
// fed with frames of six mix bins (front left, front right, centre, LFE,
// back left, back right). On a device of fewer than six channels the centre
// and back bins are folded into the front pair and the LFE is dropped.
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/xaudio2/xaudio2.h"

const HRESULT kDirectSoundOk = 0;
const HRESULT kDirectSoundNoDriver = static_cast<HRESULT>(0x88780078u);
const HRESULT kDirectSoundInvalidParameter = static_cast<HRESULT>(0x80070057u);
const HRESULT kDirectSoundBufferFull = static_cast<HRESULT>(0x8878000Au);

const uint32_t kDirectSoundPriority = 2;
const int kDirectSoundBins = 6;
const int kDirectSoundSampleRate = 44100;

class IDirectSound8 : private IXAudio2VoiceCallback {
public:
  uint32_t AddRef();
  uint32_t Release();
  HRESULT SetCooperativeLevel(void* window, uint32_t level);
  uint32_t GetCooperativeLevel() const { return m_level; }

  // Queues interleaved frames of the six bins (copied); refuses what does
  // not fit in the queue (about two seconds).
  HRESULT SubmitBins(const float* frames, uint32_t count);
  // Frames of submitted sound played so far; frames queued and not played.
  uint64_t GetFramesPlayed();
  uint32_t GetFramesQueued();
  // Drops what is queued; the played count restarts at 0.
  void Flush();
  void SetPaused(bool paused);

private:
  friend HRESULT DirectSoundCreate8(const void* device, IDirectSound8** object, void* outer);
  IDirectSound8(XAudio2Engine* engine, IXAudio2SourceVoice* voice);
  ~IDirectSound8();

  void OnVoiceProcessingPassStart(uint32_t) override {}
  void OnVoiceProcessingPassEnd() override {}
  void OnStreamEnd() override {}
  void OnBufferStart(void*) override {}
  void OnBufferEnd(void* context) override;
  void OnLoopEnd(void*) override {}
  void OnVoiceError(void*, HRESULT) override {}

  struct Chunk {
    std::vector<int16_t> samples;
    bool queued;
  };
  static constexpr int kChunks = 32;
  static constexpr uint32_t kChunkFrames = 2756;  // about 62 ms

  uint32_t m_references;
  uint32_t m_level;
  XAudio2Engine* m_engine;
  IXAudio2SourceVoice* m_voice;
  std::mutex m_mutex;
  Chunk m_chunks[kChunks];
  int m_next;
  uint64_t m_playedBase;
  bool m_paused;
};

// Makes the device. device must be null (the default device) and outer null;
// fails with kDirectSoundNoDriver when no XAudio2 engine with a mastering
// voice is initialised or the source voice cannot be made.
HRESULT DirectSoundCreate8(const void* device, IDirectSound8** object, void* outer);
