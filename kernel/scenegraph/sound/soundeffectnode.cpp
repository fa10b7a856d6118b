#include "kernel/scenegraph/sound/soundeffectnode.h"

#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/sound/soundsystem.h"

EntityType* SoundEffectDefinitionNode::s_type = nullptr;
EntityType* SoundEffectNode::s_type = nullptr;

namespace {
const char* const kSoundEffectTypeNames[kSoundEffectTypeCount] = {"ps3_i3dl2_reverb", "xaudio2_i3dl2_reverb"};
const int kSoundEffectTypePlatform[kSoundEffectTypeCount] = {kSoundEffectPs3, kSoundEffectXAudio2};

bool IsSoundEffectPlatform(int platform) { return platform >= 0 && platform < kSoundEffectPlatformCount; }
bool IsSoundEffectType(int type) { return type >= 0 && type < kSoundEffectTypeCount; }
}  // namespace

SoundEffectDefinitionNode* CastToSoundEffectDefinitionNode(Entity* entity) {
  return entity && SoundEffectDefinitionNode::s_type && entity->GetType()->IsOfType(SoundEffectDefinitionNode::s_type)
             ? static_cast<SoundEffectDefinitionNode*>(entity)
             : nullptr;
}

SoundEffectNode* CastToSoundEffectNode(Entity* entity) {
  return entity && SoundEffectNode::s_type && entity->GetType()->IsOfType(SoundEffectNode::s_type)
             ? static_cast<SoundEffectNode*>(entity)
             : nullptr;
}

// ---- definitions

const SoundEffectDescription* SoundEffectDefinitionNode::GetTypeDescription(int typeIndex) {
  return IsSoundEffectType(typeIndex) ? FindSoundEffectDescription(kSoundEffectTypeNames[typeIndex]) : nullptr;
}

int SoundEffectDefinitionNode::GetDefaultType(int platform) {
  for (int t = 0; t < kSoundEffectTypeCount; ++t)
    if (kSoundEffectTypePlatform[t] == platform && GetTypeDescription(t)) return t;
  return -1;
}

SoundEffectDefinitionNode::SoundEffectDefinitionNode(EntityType* type) : Node(type) {
  for (int t = 0; t < kSoundEffectTypeCount; ++t) {
    const SoundEffectDescription* description = GetTypeDescription(t);
    m_parameterSets[t] = nullptr;
    if (!description) continue;
    m_parameterSets[t] = description->GetPresetCount() > 0 ? new SoundEffectPreset(*description->GetPreset(0).preset)
                                                           : new SoundEffectPreset(description);
  }
  for (int p = 0; p < kSoundEffectPlatformCount; ++p) {
    m_selectedType[p] = GetDefaultType(p);
    m_presetIndex[p] = 0;
  }
}

SoundEffectDefinitionNode::~SoundEffectDefinitionNode() {
  SoundSystem* system = SoundSystem::Get();
  for (SoundEffectPreset* set : m_parameterSets) {
    if (system && set) system->GetEnvironmentManager().ForgetPreset(set);
    delete set;
  }
  if (system) system->ForceEnvironmentRemix();
}

const SoundEffectPreset* SoundEffectDefinitionNode::GetParameterSet(int typeIndex) const {
  return IsSoundEffectType(typeIndex) ? m_parameterSets[typeIndex] : nullptr;
}

const SoundEffectPreset* SoundEffectDefinitionNode::GetRunningParameterSet() const {
  return GetParameterSet(m_selectedType[kRunningSoundEffectPlatform]);
}

float SoundEffectDefinitionNode::GetParameter(int typeIndex, int parameter) const {
  const SoundEffectPreset* set = GetParameterSet(typeIndex);
  return set && parameter >= 0 && parameter < set->GetValueCount() ? set->GetFloat(parameter) : 0.0f;
}

void SoundEffectDefinitionNode::SetParameter(int typeIndex, int parameter, float value) {
  SoundEffectPreset* set = IsSoundEffectType(typeIndex) ? m_parameterSets[typeIndex] : nullptr;
  if (!set || parameter < 0 || parameter >= set->GetValueCount()) return;
  set->SetFloat(parameter, value);
  OnParametersChanged();
}

void SoundEffectDefinitionNode::OnParametersChanged() {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  if (registry && registry->GetDeferUpdates()) return;
  if (SoundSystem* system = SoundSystem::Get()) system->ForceEnvironmentRemix();
}

void SoundEffectDefinitionNode::SelectType(int platform, int typeIndex) {
  if (!IsSoundEffectPlatform(platform)) return;
  const bool ownType = IsSoundEffectType(typeIndex) && kSoundEffectTypePlatform[typeIndex] == platform &&
                       GetTypeDescription(typeIndex);
  m_selectedType[platform] = ownType ? typeIndex : GetDefaultType(platform);
  m_presetIndex[platform] = 0;
}

void SoundEffectDefinitionNode::SetPresetIndex(int platform, int index) {
  if (!IsSoundEffectPlatform(platform)) return;
  const SoundEffectDescription* description = GetTypeDescription(m_selectedType[platform]);
  const int last = description ? description->GetPresetCount() - 1 : 0;
  m_presetIndex[platform] = index < 0 ? 0 : (index > last ? (last > 0 ? last : 0) : index);
}

void SoundEffectDefinitionNode::ApplyPreset(int platform) {
  if (!IsSoundEffectPlatform(platform)) return;
  const int type = m_selectedType[platform];
  const SoundEffectDescription* description = GetTypeDescription(type);
  const int index = m_presetIndex[platform];
  if (!description || !m_parameterSets[type] || index < 0 || index >= description->GetPresetCount()) return;
  *m_parameterSets[type] = *description->GetPreset(index).preset;
  OnParametersChanged();
}

// ---- effect instances

SoundEffectNode::~SoundEffectNode() { RemoveAllDefinitions(); }

void SoundEffectNode::SetEnvironmentEffect(bool environment) {
  m_isEnvironmentEffect = environment;
  m_processor.SetReverbKind(environment);
  Rebuild();
}

int SoundEffectNode::FindEntry(int id) const {
  for (int i = 0; i < m_entries.Count(); ++i)
    if (m_entries[i].id == id) return i;
  return -1;
}

void SoundEffectNode::AddDefinition(int id, float weight, Entity* definition) {
  SoundEffectDefinitionNode* node = CastToSoundEffectDefinitionNode(definition);
  const SoundEffectPreset* set = node ? node->GetRunningParameterSet() : nullptr;
  if (!set) return;
  m_entries.PushBack(Entry{id, weight > 0.0f ? weight : 0.0f, new SoundEffectPreset(*set)});
  Rebuild();
}

void SoundEffectNode::RemoveDefinition(int id) {
  const int index = FindEntry(id);
  if (index < 0) return;
  delete m_entries[index].parameters;
  m_entries.Erase(index);
  Rebuild();
}

void SoundEffectNode::RemoveAllDefinitions() {
  for (Entry& entry : m_entries) delete entry.parameters;
  m_entries.Clear();
  Rebuild();
}

float SoundEffectNode::GetDefinitionWeight(int id) const {
  const int index = FindEntry(id);
  return index < 0 ? 0.0f : m_entries[index].weight;
}

void SoundEffectNode::SetDefinitionWeight(int id, float weight) {
  const int index = FindEntry(id);
  if (index < 0) return;
  m_entries[index].weight = weight < 0.0f ? 0.0f : (weight > 1.0f ? 1.0f : weight);
  Rebuild();
}

bool SoundEffectNode::GetMixedParameters(SoundEffectPreset& out) const {
  vec<SoundEffectContribution> contributions(kSoundMemoryCategory, ALLOCATOR_TEMP);
  for (const Entry& entry : m_entries) contributions.PushBack(SoundEffectContribution{entry.id, entry.weight, entry.parameters});
  return SoundEffectProcessor::Blend(contributions, out) != nullptr;
}

// The processor mixes the entries again at the next frame.
void SoundEffectNode::Rebuild() {
  m_processor.ResetContributions();
  for (const Entry& entry : m_entries) m_processor.AddContribution(entry.id, entry.weight, entry.parameters);
}
