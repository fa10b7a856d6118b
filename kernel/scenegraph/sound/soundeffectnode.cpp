/*
 * Holds editable sets of effect parameters and mixes copies of them into effects that sound groups
 * play through. A definition keeps one set per effect type, started from a preset; changing a set
 * asks for an environment remix and refreshes a running audition. An effect instance copies the
 * running platform's set when a definition is added, so later edits do not reach that entry, and
 * it hands its whole list to the processor after each change. The editor's audition is a single
 * global record shared by all definitions.
 */
#include "kernel/scenegraph/sound/soundeffectnode.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "kernel/scenegraph/sound/soundsystemnode.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/sound/soundgroup.h"
#include "libs/adapter/sound/soundsystem.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"

EntityType* SoundEffectDefinitionNode::s_type = nullptr;
EntityType* SoundEffectNode::s_type = nullptr;

namespace {
// Indexed by effect type, as are the platform and prefix tables below, so a new type needs an
// entry at the same position in all three. These names are the keys for the description lookup.
const char* const kSoundEffectTypeNames[kSoundEffectTypeCount] = {"ps3_i3dl2_reverb", "xaudio2_i3dl2_reverb"};
const int kSoundEffectTypePlatform[kSoundEffectTypeCount] = {kSoundEffectPs3, kSoundEffectXAudio2};

// Indexed by platform; the texts become the ends of property names such as effect_type_ps3 or
// editorTest1_xaudio2.
const char* const kSoundEffectPlatformTexts[kSoundEffectPlatformCount] = {"ps3", "xaudio2"};
const char* const kSoundEffectTypePrefixes[kSoundEffectTypeCount] = {"ps3I3dl2Reverb_", "xaudio2I3dl2Reverb_"};

bool IsSoundEffectPlatform(int platform) { return platform >= 0 && platform < kSoundEffectPlatformCount; }
// Also turns away the -1 that GetDefaultType returns, so a platform without a usable type never
// indexes the tables.
bool IsSoundEffectType(int type) { return type >= 0 && type < kSoundEffectTypeCount; }

// The one audition of the editor: a private effect, a group routed through
// it and the definition node whose test last started.
struct SoundEffectAudition {
  // Not owned; the node's destructor ends the audition before this pointer could go stale.
  SoundEffectDefinitionNode* node = nullptr;
  // Effect and group are owned by the record, created together in Audition and deleted together in
  // EndAudition.
  SoundEffectProcessor* effect = nullptr;
  SoundGroupBuffer* group = nullptr;
  // Valid tests start at 1, so -1 matches none.
  int test = -1;
  int platform = -1;
};
SoundEffectAudition g_soundEffectAudition;
}  // namespace

// Gives null for a null entity, for an entity of another type and while the type is not
// registered.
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
  // A bad index and a type the registry lacks both give null, so callers need one test for either
  // case.
  return IsSoundEffectType(typeIndex) ? FindSoundEffectDescription(kSoundEffectTypeNames[typeIndex]) : nullptr;
}

// Returns the lowest matching index that has a description. For platform 1 it skips type 0, which
// belongs to platform 0, and returns 1 if the registry has it, else -1.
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
    // The node owns a copy of the first preset, so editing changes its own set and not the shared
    // table; this also fits the preset index of 0 set below. A type without presets starts from
    // its description alone.
    m_parameterSets[t] = description->GetPresetCount() > 0 ? new SoundEffectPreset(*description->GetPreset(0).preset)
                                                           : new SoundEffectPreset(description);
  }
  for (int p = 0; p < kSoundEffectPlatformCount; ++p) {
    m_selectedType[p] = GetDefaultType(p);
    m_presetIndex[p] = 0;
  }
}

SoundEffectDefinitionNode::~SoundEffectDefinitionNode() {
  // The audition's effect reads this node's parameter sets.
  if (g_soundEffectAudition.node == this) EndAudition();
  SoundSystem* system = SoundSystem::Get();
  for (SoundEffectPreset* set : m_parameterSets) {
    // The environment manager has to drop the set before it is deleted, or it could go on using
    // freed memory.
    if (system && set) system->GetEnvironmentManager().ForgetPreset(set);
    delete set;
  }
  // Runs after all sets are gone, so the new mix is made without them.
  if (system) system->ForceEnvironmentRemix();
}

const SoundEffectPreset* SoundEffectDefinitionNode::GetParameterSet(int typeIndex) const {
  return IsSoundEffectType(typeIndex) ? m_parameterSets[typeIndex] : nullptr;
}

const SoundEffectPreset* SoundEffectDefinitionNode::GetRunningParameterSet() const {
  return GetParameterSet(m_selectedType[kRunningSoundEffectPlatform]);
}

// A bad type or parameter reads as 0, which a caller cannot tell from a stored 0.
float SoundEffectDefinitionNode::GetParameter(int typeIndex, int parameter) const {
  const SoundEffectPreset* set = GetParameterSet(typeIndex);
  return set && parameter >= 0 && parameter < set->GetValueCount() ? set->GetFloat(parameter) : 0.0f;
}

void SoundEffectDefinitionNode::SetParameter(int typeIndex, int parameter, float value) {
  SoundEffectPreset* set = IsSoundEffectType(typeIndex) ? m_parameterSets[typeIndex] : nullptr;
  // A write that hits nothing returns before OnParametersChanged, so it causes no remix.
  if (!set || parameter < 0 || parameter >= set->GetValueCount()) return;
  set->SetFloat(parameter, value);
  OnParametersChanged();
}

void SoundEffectDefinitionNode::OnParametersChanged() {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  // While updates are deferred the new value is only stored; no remix is asked for on each single
  // change.
  if (registry && registry->GetDeferUpdates()) return;
  if (g_soundEffectAudition.node == this) FillAuditionEffect(kRunningSoundEffectPlatform);
  if (SoundSystem* system = SoundSystem::Get()) system->ForceEnvironmentRemix();
}

void SoundEffectDefinitionNode::FillAuditionEffect(int platform) {
  SoundEffectProcessor* effect = g_soundEffectAudition.effect;
  if (!effect) return;
  // Contributions add up, so the old one is cleared first. The one entry with weight 1 then makes
  // the mix equal to this node's set.
  effect->ResetContributions();
  effect->AddContribution(0, 1.0f, GetParameterSet(m_selectedType[platform]));
}

// Any missing piece, from the sound node to the test sound's data, ends the call before a running
// audition is touched.
void SoundEffectDefinitionNode::Audition(int test, int platform) {
  SoundSystemNode* soundNode = SoundSystemNode::GetCurrent();
  SoundSystem* system = SoundSystem::Get();
  if (!soundNode || !system || !IsSoundEffectPlatform(platform) || test < 1 || test > SoundSystemNode::kTestSoundCount)
    return;
  // Tests count from 1 and the sound table from 0: test 3 plays sound 2.
  SoundAsset* sound = soundNode->GetTestSound(test - 1);
  SoundData_XAudio2* data = sound ? sound->GetData() : nullptr;
  if (!data) return;
  SoundEffectAudition& audition = g_soundEffectAudition;
  if (audition.group) {
    audition.group->Stop();
    // An update with zero arguments runs between the stop and the reuse or deletion of the group.
    system->Update(0.0f, 0.0f);
  }
  // Must be worked out before the record is overwritten below. Only a looping sound is switched
  // off by a repeated start; a sound that ends by itself is played again.
  const bool sameTest = audition.node == this && audition.test == test && audition.platform == platform;
  if (sameTest && data->IsLooping()) {
    EndAudition();
    return;
  }
  // Drops another node's effect and group; on an empty record this does nothing. The same node
  // keeps both and only swaps the test or the platform.
  if (audition.node != this) EndAudition();
  if (!audition.effect) {
    audition.effect = new SoundEffectProcessor();
    audition.group = new SoundGroupBuffer();
    audition.group->SetEffectProcessor(audition.effect);
  }
  audition.node = this;
  audition.test = test;
  audition.platform = platform;
  FillAuditionEffect(platform);
  SoundPlayParams params;
  params.group = audition.group;
  // Without a listener the position keeps the default of the play parameters.
  if (system->GetListenerCount() > 0) params.position = system->GetListener(0).position;
  system->PlaySound(data, params);
}

void SoundEffectDefinitionNode::EndAudition() {
  SoundEffectAudition& audition = g_soundEffectAudition;
  // The group goes first because it is routed through the effect.
  delete audition.group;  // stops its voices
  delete audition.effect;
  // The fresh record holds null pointers, so ending twice is harmless.
  audition = SoundEffectAudition();
}

const SoundEffectDefinitionNode* SoundEffectDefinitionNode::GetAuditionedNode() { return g_soundEffectAudition.node; }
SoundEffectProcessor* SoundEffectDefinitionNode::GetAuditionEffect() { return g_soundEffectAudition.effect; }
SoundGroupBuffer* SoundEffectDefinitionNode::GetAuditionGroup() { return g_soundEffectAudition.group; }

namespace {

// Compares without regard to case and only over the prefix's length; a null name matches nothing.
bool SoundEffectNameStarts(const char* name, const char* prefix) {
  return name && strncasecmp(name, prefix, std::strlen(prefix)) == 0;
}

// Moves the instances of list whose names start with prefix, in their
// order, to the end of placed.
void PlaceSoundEffectInstances(vec<ValueCell*>& list, const char* prefix, vec<ValueCell*>& placed) {
  for (int i = 0; i < list.Count();) {
    if (!SoundEffectNameStarts(PropertyInstance(list[i]).GetText(PI_PROPERTYNAME), prefix)) {
      ++i;
      continue;
    }
    placed.PushBack(list[i]);
    // The index stays put, because erasing moves the next instance into this position.
    list.Erase(i);
  }
}

}  // namespace

// Starts from the full list of the base class and moves wanted instances into placed in display
// order. What is left at the end is deleted, so a new property whose name matches no prefix here
// will not show up.
void SoundEffectDefinitionNode::CollectPropertyInstances(vec<ValueCell*>& list) {
  Node::CollectPropertyInstances(list);
  const EntityType* nodeType = RegisterNodeType();
  vec<ValueCell*> placed(kSoundMemoryCategory, ALLOCATOR_TEMP);
  for (int i = 0; i < list.Count();) {
    const PropertyInstance instance(list[i]);
    // Messages stay in the list at this point, even those of Node; only a prefix match further
    // down keeps them.
    if (instance.IsMessage() || !nodeType->HasProperty(instance.GetId())) {
      ++i;
      continue;
    }
    placed.PushBack(list[i]);
    list.Erase(i);
  }
  SoundSystemNode* soundNode = SoundSystemNode::GetCurrent();
  for (int p = 0; p < kSoundEffectPlatformCount; ++p) {
    const char* platform = kSoundEffectPlatformTexts[p];
    char prefix[64];
    std::snprintf(prefix, sizeof(prefix), "effect_type_%s", platform);
    PlaceSoundEffectInstances(list, prefix, placed);
    const int type = m_selectedType[p];
    // Only the selected type's parameters are moved, which leaves those of the other types to be
    // deleted.
    if (IsSoundEffectType(type)) PlaceSoundEffectInstances(list, kSoundEffectTypePrefixes[type], placed);
    for (int test = 1; test <= SoundSystemNode::kTestSoundCount; ++test) {
      std::snprintf(prefix, sizeof(prefix), "editorTest%d_%s", test, platform);
      // Marks where this test's instances begin, so that the loop below renames only those. The
      // preset block does the same with firstPreset.
      const int first = placed.Count();
      PlaceSoundEffectInstances(list, prefix, placed);
      const char* soundName = soundNode ? soundNode->GetTestSoundName(test - 1) : nullptr;
      for (int i = first; i < placed.Count(); ++i)
        PropertyInstance(placed[i]).SetName(soundName && soundName[0] ? soundName : "no sound");
    }
    std::snprintf(prefix, sizeof(prefix), "preset_%s", platform);
    const int firstPreset = placed.Count();
    PlaceSoundEffectInstances(list, prefix, placed);
    // Builds the choice list as name:index pairs: presets A and B give A:0,B:1.
    Str items;
    const SoundEffectDescription* description = GetTypeDescription(type);
    for (int i = 0; description && i < description->GetPresetCount(); ++i) {
      char item[96];
      std::snprintf(item, sizeof(item), "%s%s:%d", i ? "," : "", description->GetPreset(i).name.CStr(), i);
      items += item;
    }
    for (int i = firstPreset; i < placed.Count(); ++i) PropertyInstance(placed[i]).SetItems(items.CStr());
    std::snprintf(prefix, sizeof(prefix), "apply_preset_%s", platform);
    PlaceSoundEffectInstances(list, prefix, placed);
  }
  // The leftovers have to be deleted before the list takes over the placed pointers, or they would
  // be lost.
  DeletePropertyInstances(list);
  list.Assign(placed);
}

// Asking for type 1 on platform 0 fails the ownership test and selects platform 0's default
// instead. The preset index is reset even if the type stays the same.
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
  // With 4 presets last is 3, so 7 becomes 3 and -2 becomes 0. With none last is -1 and every
  // index becomes 0.
  const int last = description ? description->GetPresetCount() - 1 : 0;
  m_presetIndex[platform] = index < 0 ? 0 : (index > last ? (last > 0 ? last : 0) : index);
}

void SoundEffectDefinitionNode::ApplyPreset(int platform) {
  if (!IsSoundEffectPlatform(platform)) return;
  const int type = m_selectedType[platform];
  const SoundEffectDescription* description = GetTypeDescription(type);
  const int index = m_presetIndex[platform];
  // The order matters: a selected type of -1 has no description, so the test stops before it
  // indexes the sets. Index 0 is refused too when the type has no presets.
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

// Ids need not be unique, since AddDefinition does not look for an existing one; lookup, weight
// change and removal act on the oldest entry with the id.
int SoundEffectNode::FindEntry(int id) const {
  for (int i = 0; i < m_entries.Count(); ++i)
    if (m_entries[i].id == id) return i;
  return -1;
}

void SoundEffectNode::AddDefinition(int id, float weight, Entity* definition) {
  SoundEffectDefinitionNode* node = CastToSoundEffectDefinitionNode(definition);
  const SoundEffectPreset* set = node ? node->GetRunningParameterSet() : nullptr;
  if (!set) return;
  // Only the lower bound is applied here: -0.5 becomes 0 while 1.5 is kept, unlike in
  // SetDefinitionWeight. The entry owns its copy, so the definition may be deleted afterwards.
  m_entries.PushBack(Entry{id, weight > 0.0f ? weight : 0.0f, new SoundEffectPreset(*set)});
  Rebuild();
}

void SoundEffectNode::RemoveDefinition(int id) {
  const int index = FindEntry(id);
  if (index < 0) return;
  // Entry has no destructor, so the copy must be deleted by hand before the entry is erased.
  delete m_entries[index].parameters;
  m_entries.Erase(index);
  Rebuild();
}

// Also serves as the destructor's cleanup.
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

// Blends a temporary list and leaves the node's processor alone, so asking for the mix does not
// disturb what is playing.
bool SoundEffectNode::GetMixedParameters(SoundEffectPreset& out) const {
  vec<SoundEffectContribution> contributions(kSoundMemoryCategory, ALLOCATOR_TEMP);
  for (const Entry& entry : m_entries) contributions.PushBack(SoundEffectContribution{entry.id, entry.weight, entry.parameters});
  return SoundEffectProcessor::Blend(contributions, out) != nullptr;
}

// The processor mixes the entries again at the next frame.
void SoundEffectNode::Rebuild() {
  // Clearing first keeps entries from being added twice; the whole list is then handed over in its
  // order.
  m_processor.ResetContributions();
  for (const Entry& entry : m_entries) m_processor.AddContribution(entry.id, entry.weight, entry.parameters);
}
