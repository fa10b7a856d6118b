#pragma once
// An effect stage: the XAudio2 voice the voices of a group mix into (a
// submix), or the mastering voice for the master stage, with its effects.
#include "libs/adapter/sound/soundeffect.h"
#include "libs/adapter/sound/xaudio2/engineeffects_xaudio2.h"
#include "platform/xaudio2/reverb.h"
#include "platform/xaudio2/xaudio2.h"

class EffectSubmix_XAudio2 {
public:
  // parent null: the master stage on the engine's mastering voice.
  EffectSubmix_XAudio2(XAudio2Engine* engine, EffectSubmix_XAudio2* parent, SoundEffectProcessor* processor,
                       int outputChannels);
  ~EffectSubmix_XAudio2();
  void Release();

  // Null when its creation failed: the stage then stays silent and
  // voices that would send to it send nowhere.
  IXAudio2Voice* GetVoice() const { return m_voice; }
  EffectSubmix_XAudio2* GetParent() const { return m_parent; }
  SoundEffectProcessor* GetProcessor() const { return m_processor; }
  bool IsReverb() const;
  int GetDepth() const;
  EqualizerParameters& GetEqualizerBlock() { return m_equalizerBlock; }
  CompressorParameters& GetCompressorBlock() { return m_compressorBlock; }

private:
  EffectSubmix_XAudio2* m_parent;
  SoundEffectProcessor* m_processor;
  IXAudio2Voice* m_voice;
  EqualizerParameters m_equalizerBlock;
  CompressorParameters m_compressorBlock;
};

// The effect object on a stage: reverb parameters on reverb stages, the
// equalizer and compressor on the others.
class SoundEffectXAudio2DSP : public SoundEffectDSP {
public:
  SoundEffectXAudio2DSP(const SoundEffectDescription* description, int word, EffectSubmix_XAudio2* submix);
  ~SoundEffectXAudio2DSP() override;
  void SetParameters(const SoundEffectPreset& preset) override;
  static void ComputeEqualizer(const SoundEffectPreset& preset, EqualizerParameters& out);

private:
  [[maybe_unused]] int m_word;
  [[maybe_unused]] const SoundEffectDescription* m_description;
  EffectSubmix_XAudio2* m_submix;
};

SoundEffectDSP* CreateSoundEffectXAudio2DSP(const SoundEffectDescription* description, int word,
                                            EffectSubmix_XAudio2* submix);
