#pragma once
// Sound effect descriptions (named parameter lists with presets), presets,
// and the processors that blend weighted presets into one preset of the
// dominant description and hand it to their effect object.
//
// Descriptions register themselves in one global list when constructed and
// live until the process ends. Presets hold one 32-bit value per parameter:
// a float, an integer or a truth byte according to the parameter's kind.
#include <cstdint>

#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

const int kSoundMemoryCategory = 17;

using SoundName = CategoryStr<kSoundMemoryCategory>;

class SoundEffectDescription;
class SoundEffectPreset;
class EffectSubmix_XAudio2;

enum SoundEffectParameterKind {
  kSoundEffectParameterFloat = 0,
  kSoundEffectParameterInteger = 1,
  kSoundEffectParameterTruth = 2,
  kSoundEffectParameterChoice = 3,
};

struct SoundEffectChoice {
  int32_t value;
  SoundName name;
};

struct SoundEffectParameterDesc {
  SoundName name;
  SoundName help;
  int kind = kSoundEffectParameterFloat;
  float minimum = 0.0f;
  float maximum = 0.0f;
  vec<SoundEffectChoice> choices{kSoundMemoryCategory, ALLOCATOR_DEFAULT};
};

// The effect object a processor drives.
class SoundEffectDSP {
public:
  virtual ~SoundEffectDSP() {}
  virtual void SetParameters(const SoundEffectPreset& preset) = 0;
};

using SoundEffectFactory = SoundEffectDSP* (*)(const SoundEffectDescription* description, int word,
                                               EffectSubmix_XAudio2* submix);

class SoundEffectPreset {
public:
  explicit SoundEffectPreset(const SoundEffectDescription* description);
  SoundEffectPreset(const SoundEffectPreset& other);
  SoundEffectPreset& operator=(const SoundEffectPreset& other);

  const SoundEffectDescription* GetDescription() const { return m_description; }
  int GetValueCount() const { return m_values.Count(); }

  void SetFloat(int index, float value);
  void SetInteger(int index, int32_t value);
  void SetTruth(int index, bool value);
  float GetFloat(int index) const;
  int32_t GetInteger(int index) const;
  bool GetTruth(int index) const;
  // Stores by parameter name; an unknown name changes nothing (false).
  bool SetByName(const char* name, float value);

private:
  const SoundEffectDescription* m_description;
  vec<uint32_t> m_values;
};

struct SoundEffectNamedPreset {
  SoundName name;
  SoundEffectPreset* preset;
};

class SoundEffectDescription {
public:
  SoundEffectDescription(const char* name, SoundEffectFactory factory);

  const SoundName& GetName() const { return m_name; }
  SoundEffectFactory GetFactory() const { return m_factory; }
  void SetFactory(SoundEffectFactory factory) { m_factory = factory; }
  int GetParameterCount() const { return m_parameters.Count(); }
  const SoundEffectParameterDesc& GetParameter(int index) const { return m_parameters[index]; }
  void AddParameter(const char* name, float minimum, float maximum, const char* help);
  // -1 when no parameter has the name.
  int FindParameter(const char* name) const;
  // The description keeps the preset for the rest of the process.
  SoundEffectPreset* AddPreset(const char* name);
  int GetPresetCount() const { return m_presets.Count(); }
  const SoundEffectNamedPreset& GetPreset(int index) const { return m_presets[index]; }
  // Null when no preset has the name.
  SoundEffectPreset* FindPreset(const char* name) const;

private:
  SoundName m_name;
  SoundEffectFactory m_factory;
  vec<SoundEffectParameterDesc> m_parameters;
  vec<SoundEffectNamedPreset> m_presets;
};

// Exact, case-sensitive; null when no description has the name.
SoundEffectDescription* FindSoundEffectDescription(const char* name);
int GetSoundEffectDescriptionCount();

// The two reverb descriptions: "xaudio2_i3dl2_reverb" with the given factory
// (null until the XAudio2 effect object exists), then "ps3_i3dl2_reverb"
// without factory, both with the twelve reverb parameters, "off" and the
// thirty I3DL2 presets. Registering twice does nothing.
void RegisterSoundEffectDescriptions();
void SetXAudio2ReverbFactory(SoundEffectFactory factory);

struct SoundEffectContribution {
  int tag;
  float weight;
  const SoundEffectPreset* preset;
};

class SoundEffectProcessor {
public:
  SoundEffectProcessor();
  virtual ~SoundEffectProcessor();

  void ResetContributions();
  void AddContribution(int tag, float weight, const SoundEffectPreset* preset);
  const vec<SoundEffectContribution>& GetContributions() const { return m_contributions; }
  // Blends the contributions into one preset of the dominant description
  // when dirty, re-creating the effect when that description changed.
  void Apply();
  // The dominant description of the contributions and their blend into
  // out (sized for it); null with no contributions.
  static const SoundEffectDescription* Blend(const vec<SoundEffectContribution>& contributions,
                                             SoundEffectPreset& out);

  SoundEffectDSP* GetEffect() const { return m_effect; }
  const SoundEffectDescription* GetEffectDescription() const { return m_effectDescription; }
  EffectSubmix_XAudio2* GetSubmix() const { return m_submix; }
  void SetSubmix(EffectSubmix_XAudio2* submix) { m_submix = submix; m_dirty = true; }
  // Creates this processor's stage under parent (the next apply makes the effect).
  void CreateSubmix(EffectSubmix_XAudio2* parent);
  // Deletes the effect, releases and deletes the stage.
  void DestroyEffect();
  bool IsDirty() const { return m_dirty; }
  bool IsReverbKind() const { return m_reverbKind; }
  void SetReverbKind(bool reverb) { m_reverbKind = reverb; }
  bool IsApplied() const { return m_applied; }
  void SetApplied(bool applied) { m_applied = applied; }
  void DeleteEffect();

private:
  SoundEffectDSP* m_effect;
  const SoundEffectDescription* m_effectDescription;
  vec<SoundEffectContribution> m_contributions;
  bool m_dirty;
  bool m_reverbKind;
  bool m_applied;
  EffectSubmix_XAudio2* m_submix;
};
