/*
 * Keeps the global list of effect descriptions and turns weighted presets into the parameters of a
 * live effect. A description gets its parameters first and its presets afterwards, since each
 * preset is sized from the parameter count at its creation. A processor collects contributions,
 * which only mark it dirty; Apply then blends them, replaces the effect if another description has
 * become dominant, and passes the blend on. Contributions hold plain preset pointers, so the
 * presets must outlive their use in Apply.
 */
#include "libs/adapter/sound/soundeffect.h"

#include <cstring>

#include "libs/adapter/sound/soundsystem.h"
#include "libs/toolbox/logsink.h"

namespace {
// Built on first use, so descriptions constructed during static initialisation find it ready, and
// never freed, so it remains usable during process exit.
vec<SoundEffectDescription*>& Descriptions() {
  static vec<SoundEffectDescription*>* list = new vec<SoundEffectDescription*>(kSoundMemoryCategory, ALLOCATOR_DEFAULT);
  return *list;
}

// Copies the bit pattern without converting the number: 1.0f becomes 0x3F800000. memcpy avoids the
// undefined behaviour of a pointer cast.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float BitsFloat(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
}  // namespace

SoundEffectPreset::SoundEffectPreset(const SoundEffectDescription* description)
    : m_description(description), m_values(kSoundMemoryCategory, ALLOCATOR_DEFAULT) {
  // The slot count is fixed here, with every slot zero; parameters added to the description later
  // get no slot in this preset. A null description gives an empty preset, which Apply uses as a
  // placeholder for Blend to fill.
  m_values.Resize(description ? description->GetParameterCount() : 0, 0u);
}

SoundEffectPreset::SoundEffectPreset(const SoundEffectPreset& other)
    : m_description(other.m_description), m_values(other.m_values, kSoundMemoryCategory, ALLOCATOR_DEFAULT) {}

SoundEffectPreset& SoundEffectPreset::operator=(const SoundEffectPreset& other) {
  if (this != &other) {
    m_description = other.m_description;
    m_values.Assign(other.m_values);
  }
  return *this;
}

void SoundEffectPreset::SetFloat(int index, float value) {
  // An index outside the preset is ignored, and the getters answer it with zero or false.
  if (index >= 0 && index < m_values.Count()) m_values[index] = FloatBits(value);
}

void SoundEffectPreset::SetInteger(int index, int32_t value) {
  if (index >= 0 && index < m_values.Count()) m_values[index] = static_cast<uint32_t>(value);
}

void SoundEffectPreset::SetTruth(int index, bool value) {
  if (index >= 0 && index < m_values.Count()) m_values[index] = value ? 1u : 0u;
}

float SoundEffectPreset::GetFloat(int index) const {
  return index >= 0 && index < m_values.Count() ? BitsFloat(m_values[index]) : 0.0f;
}

int32_t SoundEffectPreset::GetInteger(int index) const {
  return index >= 0 && index < m_values.Count() ? static_cast<int32_t>(m_values[index]) : 0;
}

bool SoundEffectPreset::GetTruth(int index) const {
  // Only the low byte counts, so a stored 256 reads as false.
  return index >= 0 && index < m_values.Count() && (m_values[index] & 0xFFu) != 0;
}

bool SoundEffectPreset::SetByName(const char* name, float value) {
  const int index = m_description ? m_description->FindParameter(name) : -1;
  if (index < 0) return false;
  SetFloat(index, value);
  return true;
}

SoundEffectDescription::SoundEffectDescription(const char* name, SoundEffectFactory factory)
    : m_name(name),
      m_factory(factory),
      m_parameters(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      m_presets(kSoundMemoryCategory, ALLOCATOR_DEFAULT) {
  // Registered while still without parameters or presets; the caller fills it in afterwards.
  Descriptions().PushBack(this);
}

void SoundEffectDescription::AddParameter(const char* name, float minimum, float maximum, const char* help) {
  SoundEffectParameterDesc parameter;
  parameter.name = name;
  parameter.help = help;
  parameter.minimum = minimum;
  parameter.maximum = maximum;
  // Kind and choices keep their defaults, so each parameter added this way is a float.
  m_parameters.PushBack(parameter);
}

int SoundEffectDescription::FindParameter(const char* name) const {
  for (int i = 0; i < m_parameters.Count(); ++i) {
    if (m_parameters[i].name == name) return i;
  }
  return -1;
}

SoundEffectPreset* SoundEffectDescription::AddPreset(const char* name) {
  SoundEffectPreset* preset = new SoundEffectPreset(this);
  // The list stores pointers, so the returned preset stays at its address when more presets are
  // added.
  m_presets.PushBack(SoundEffectNamedPreset{SoundName(name), preset});
  return preset;
}

SoundEffectPreset* SoundEffectDescription::FindPreset(const char* name) const {
  for (const SoundEffectNamedPreset& entry : m_presets) {
    if (entry.name == name) return entry.preset;
  }
  return nullptr;
}

SoundEffectDescription* FindSoundEffectDescription(const char* name) {
  for (SoundEffectDescription* description : Descriptions()) {
    if (description->GetName() == name) return description;
  }
  return nullptr;
}

int GetSoundEffectDescriptionCount() { return Descriptions().Count(); }

// ---- processors

SoundEffectProcessor::SoundEffectProcessor()
    : m_effect(nullptr),
      m_effectDescription(nullptr),
      m_contributions(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      m_dirty(false),
      m_reverbKind(false),
      m_applied(false),
      m_submix(nullptr) {
  if (SoundSystem::Get()) SoundSystem::Get()->RegisterEffectProcessor(this);
}

SoundEffectProcessor::~SoundEffectProcessor() {
  if (SoundSystem::Get()) SoundSystem::Get()->UnregisterEffectProcessor(this);
  DestroyEffect();
}

void SoundEffectProcessor::ResetContributions() {
  m_contributions.Clear();
  // Marked dirty even though the list is now empty, so that an Apply with nothing added since
  // deletes the effect.
  m_dirty = true;
}

void SoundEffectProcessor::AddContribution(int tag, float weight, const SoundEffectPreset* preset) {
  // Blend dereferences the preset and relies on its description, so entries lacking either are
  // kept out here.
  if (!preset || !preset->GetDescription()) return;
  // Negative and NaN weights become 0. The entry is still stored and can make its description
  // dominant when all the totals are 0.
  m_contributions.PushBack(SoundEffectContribution{tag, weight > 0.0f ? weight : 0.0f, preset});
  m_dirty = true;
}

void SoundEffectProcessor::DeleteEffect() {
  delete m_effect;
  m_effect = nullptr;
  m_effectDescription = nullptr;
}

const SoundEffectDescription* SoundEffectProcessor::Blend(const vec<SoundEffectContribution>& contributions,
                                                          SoundEffectPreset& out) {
  if (contributions.Count() == 0) return nullptr;
  // Total weight per description; the first description reaching the
  // largest total wins.
  const SoundEffectDescription* dominant = nullptr;
  // Starts below zero so that a total of 0 still wins, which leaves dominant non-null for any list
  // of non-negative weights.
  float dominantWeight = -1.0f;
  for (int i = 0; i < contributions.Count(); ++i) {
    const SoundEffectDescription* d = contributions[i].preset->GetDescription();
    float total = 0.0f;
    for (const SoundEffectContribution& c : contributions) {
      if (c.preset->GetDescription() == d) total += c.weight;
    }
    // Totals count, not single weights: with A 0.3, B 0.5, A 0.4, description A wins by 0.7 to
    // 0.5. The strict comparison keeps the earlier description on a tie.
    if (total > dominantWeight) {
      dominant = d;
      dominantWeight = total;
    }
  }
  // Divisor of the weighted mean: values 2 and 4 with weights 1 and 3 give 14 / 4 = 3.5. A total
  // near zero is replaced by 1 to avoid dividing by it.
  const float W = dominantWeight < 0.00001f ? 1.0f : dominantWeight;
  out = SoundEffectPreset(dominant);
  for (int i = 0; i < dominant->GetParameterCount(); ++i) {
    const int kind = dominant->GetParameter(i).kind;
    double sum = 0.0;
    const SoundEffectContribution* heaviest = nullptr;
    for (const SoundEffectContribution& c : contributions) {
      // Index i means a different parameter in another description, so those presets are left out;
      // their weights are not part of W either.
      if (c.preset->GetDescription() != dominant) continue;
      switch (kind) {
        case kSoundEffectParameterFloat: sum += c.preset->GetFloat(i) * c.weight; break;
        case kSoundEffectParameterInteger: sum += static_cast<double>(c.preset->GetInteger(i)) * c.weight; break;
        case kSoundEffectParameterTruth: sum += c.preset->GetTruth(i) ? c.weight : 0.0f; break;
        default:
          // Choice values cannot be averaged, so the heaviest contribution supplies its value, the
          // earliest one on a tie.
          if (!heaviest || c.weight > heaviest->weight) heaviest = &c;
          break;
      }
    }
    switch (kind) {
      case kSoundEffectParameterFloat: out.SetFloat(i, static_cast<float>(sum / W)); break;
      // The cast truncates towards zero: a mean of 2.9 is stored as 2.
      case kSoundEffectParameterInteger: out.SetInteger(i, static_cast<int32_t>(sum / W)); break;
      // An even split between true and false gives exactly 0.5 and so false.
      case kSoundEffectParameterTruth: out.SetTruth(i, sum / W > 0.5); break;
      default: out.SetInteger(i, heaviest ? heaviest->preset->GetInteger(i) : 0); break;
    }
  }
  return dominant;
}

void SoundEffectProcessor::Apply() {
  if (!m_dirty) return;
  m_dirty = false;
  if (m_contributions.Count() == 0) {
    DeleteEffect();
    return;
  }
  SoundEffectPreset blended(nullptr);
  const SoundEffectDescription* dominant = Blend(m_contributions, blended);
  // An effect belongs to the description whose factory made it, so it cannot take a blend laid out
  // for another one.
  if (m_effect && m_effectDescription != dominant) DeleteEffect();
  // Without a submix or factory no effect is made and the blend is discarded. SetSubmix marks the
  // processor dirty, so the next Apply tries again.
  if (!m_effect && m_submix && dominant->GetFactory()) {
    m_effect = dominant->GetFactory()(dominant, 0, m_submix);
    // The factory may return null; the description is then left null as well, so the two members
    // stay in step.
    m_effectDescription = m_effect ? dominant : nullptr;
  }
  if (m_effect) m_effect->SetParameters(blended);
}
