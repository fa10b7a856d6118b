#pragma once
// The two effect node types. A SoundEffectDefinitionNode is a set of effect
// parameters: per target platform a selected effect type, one parameter set
// per type, a preset table to start from. A SoundEffectNode is an effect
// instance that sound groups route through: it mixes any number of
// definitions, each with an id and a weight; an environment effect instead
// receives the definitions of the reverb boxes the listeners are in.
#include <cstdint>

#include "kernel/scenegraph/node.h"
#include "libs/adapter/sound/soundeffect.h"

class SoundGroupBuffer;

// Target platforms in table order; the running one is xaudio2.
enum SoundEffectPlatform { kSoundEffectPs3 = 0, kSoundEffectXAudio2 = 1, kSoundEffectPlatformCount = 2 };
const int kRunningSoundEffectPlatform = kSoundEffectXAudio2;
// Effect types in table order: each belongs to the platform its name starts with.
const int kSoundEffectTypeCount = 2;

class SoundEffectDefinitionNode : public Node {
public:
  explicit SoundEffectDefinitionNode(EntityType* type);
  ~SoundEffectDefinitionNode() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(SoundEffectDefinitionNode)); }
  // The Node properties, then per platform its type, the selected type's
  // parameters, the test buttons (named after their sounds), the presets;
  // the parameters of types not selected are left out.
  void CollectPropertyInstances(vec<ValueCell*>& list) override;

  // The effect type's description (null when the registry lacks it).
  static const SoundEffectDescription* GetTypeDescription(int typeIndex);
  static int GetDefaultType(int platform);

  // The parameter set of the type, null for a type the registry lacks.
  const SoundEffectPreset* GetParameterSet(int typeIndex) const;
  // The selected type's set on the running platform.
  const SoundEffectPreset* GetRunningParameterSet() const;
  float GetParameter(int typeIndex, int parameter) const;
  // Stores the value, then asks the environment effects to mix again.
  void SetParameter(int typeIndex, int parameter, float value);

  int GetSelectedType(int platform) const { return m_selectedType[platform]; }
  // A type of another platform selects the platform's default type; the
  // platform's preset index goes back to 0.
  void SelectType(int platform, int typeIndex);
  int GetPresetIndex(int platform) const { return m_presetIndex[platform]; }
  // Clamped into the selected type's presets.
  void SetPresetIndex(int platform, int index);
  // Copies the chosen preset of the platform's selected type into its set.
  void ApplyPreset(int platform);

  // The editor's audition: plays the current sound system node's test sound
  // (1-5) at listener 0 through a private effect holding this node's
  // parameters of the platform's selected type. Starting the same looping
  // test again ends the audition instead.
  void Audition(int test, int platform);
  // Stops the audition's voices and deletes its effect and group.
  static void EndAudition();
  static const SoundEffectDefinitionNode* GetAuditionedNode();
  static SoundEffectProcessor* GetAuditionEffect();
  static SoundGroupBuffer* GetAuditionGroup();

  static EntityType* s_type;

private:
  void OnParametersChanged();
  void FillAuditionEffect(int platform);

  SoundEffectPreset* m_parameterSets[kSoundEffectTypeCount];
  int m_selectedType[kSoundEffectPlatformCount];
  int m_presetIndex[kSoundEffectPlatformCount];
};

class SoundEffectNode : public Node {
public:
  explicit SoundEffectNode(EntityType* type) : Node(type), m_isEnvironmentEffect(false) {}
  ~SoundEffectNode() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(SoundEffectNode)); }

  SoundEffectProcessor& GetProcessor() { return m_processor; }
  bool IsEnvironmentEffect() const { return m_isEnvironmentEffect; }
  void SetEnvironmentEffect(bool environment);

  // Only a SoundEffectDefinitionNode adds an entry (a negative weight is 0).
  void AddDefinition(int id, float weight, Entity* definition);
  void RemoveDefinition(int id);
  void RemoveAllDefinitions();
  // The first entry's weight, 0 when no entry has the id.
  float GetDefinitionWeight(int id) const;
  // Clamped to [0, 1]; nothing for an id that is not there.
  void SetDefinitionWeight(int id, float weight);
  int GetDefinitionCount() const { return m_entries.Count(); }
  // The entries mixed: the dominant type's weighted mean (false without entries).
  bool GetMixedParameters(SoundEffectPreset& out) const;

  static EntityType* s_type;

private:
  struct Entry {
    int id;
    float weight;
    SoundEffectPreset* parameters;  // owned copy
  };
  int FindEntry(int id) const;
  void Rebuild();

  SoundEffectProcessor m_processor;
  vec<Entry> m_entries;
  bool m_isEnvironmentEffect;
};

SoundEffectDefinitionNode* CastToSoundEffectDefinitionNode(Entity* entity);
SoundEffectNode* CastToSoundEffectNode(Entity* entity);

EntityType* RegisterSoundEffectNodeTypes();
void UnregisterSoundEffectNodeTypes();
