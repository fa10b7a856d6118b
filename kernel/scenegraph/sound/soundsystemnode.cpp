/*
 * Gives scenes and scripts a node through which the global sound system is configured. Setters for
 * attenuation and split-screen values keep a copy in the node and forward it, while roll-off,
 * distance attenuation and listeners are held by the sound system alone. Each access looks the
 * system up again and copes with its absence, so the node also works in a program without sound.
 * The node constructed last is the current one.
 */
#include "kernel/scenegraph/sound/soundsystemnode.h"

#include "kernel/scenegraph/sound/soundeffectnode.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/sound/soundenvironment.h"
#include "libs/adapter/sound/soundsystem.h"
#include "libs/toolbox/logsink.h"

EntityType* SoundSystemNode::s_type = nullptr;
// A borrowed pointer to the node built last, cleared by that node's destructor.
SoundSystemNode* SoundSystemNode::s_current = nullptr;

namespace {
// May return null, so every caller tests the result before using it.
SoundSystem* NodeSoundSystem() { return SoundSystem::Get(); }
}  // namespace

SoundSystemNode::SoundSystemNode(EntityType* type)
    : Node(type),
      m_multiListenerDisableOrientationPanning(false),
      m_multiListenerDisableDoppler(false),
      m_multiListenerDistanceAttenuationType(2),
      m_multiListenerSeparationPanning(0.0f),
      m_multiListenerGeneralAttenuation(0.0f),
      m_masterAttenuationPC(0.0f),
      m_masterAttenuationX360(0.0f),
      m_masterAttenuationPS3(0.0f),
      m_lfeDownMixLevelPC(0.0f),
      m_movieAttenuation(0.0f) {
  // The split-screen fields take over the values already in force, so creating a node does not
  // change how the system sounds. The attenuation fields are not read back and start at 0.
  if (SoundSystem* system = NodeSoundSystem()) {
    const MultiListenerSettings& settings = system->GetMultiListenerSettings();
    m_multiListenerDisableOrientationPanning = settings.disableOrientationPanning;
    m_multiListenerDisableDoppler = settings.disableDoppler;
    m_multiListenerDistanceAttenuationType = settings.distanceAttenuationType;
    m_multiListenerSeparationPanning = settings.separationPanning;
    m_multiListenerGeneralAttenuation = settings.generalAttenuation;
  }
  for (AssetRef<SoundAsset>& sound : m_testSounds) sound.SetOwner(this);
  // A second node causes a warning, not a failure, and then replaces the first as the current one.
  if (s_current) FormWarning("MoreThanOneSoundSystemNode", "There is more than one SoundSystemNode\n");
  s_current = this;
}

SoundSystemNode::~SoundSystemNode() {
  for (AssetRef<SoundAsset>& sound : m_testSounds) sound.Release();
  // Only the current node clears the pointer. If A is built and then B, deleting A leaves B
  // current; deleting B leaves no current node, even if A still exists.
  if (s_current == this) s_current = nullptr;
}

void SoundSystemNode::CollectPropertyInstances(vec<ValueCell*>& list) {
  // The base class has to fill the list first, because the loop below searches it for the
  // instances to relabel.
  Node::CollectPropertyInstances(list);
  static const char* const kSplitScreenCaptions[][2] = {
      {"multiListenerDisableOrientationPanning", "Disable Orientation Panning"},
      {"multiListenerDisableDoppler", "Disable Doppler"},
      {"multiListenerDistanceAttenuationType", "Distance Attenuation"},
      {"multiListenerSeparationPanning", "Separation Panning"},
      {"multiListenerGeneralAttenuation", "General Attenuation"},
  };
  for (const auto& entry : kSplitScreenCaptions) {
    // An id of -1 means the name is not known. Such an entry, or one whose instance is not in the
    // list, is skipped and the others are still captioned.
    const int id = GetPropertyId(entry[0]);
    ValueCell* instance = id != -1 ? FindPropertyInstance(id, this, list) : nullptr;
    if (!instance) continue;
    PropertyInstance(instance).SetCaption(entry[1]);
    PropertyInstance(instance).SetSubcategory("Split Screen");
  }
}

int SoundSystemNode::GetMaxVoices() const {
  SoundSystem* system = NodeSoundSystem();
  // Without a sound system there are no voices to hand out, so the limit is 0.
  return system ? system->GetSettings().prioritisedVoiceLimit : 0;
}

bool SoundSystemNode::GetLinearDistAtt() const {
  SoundSystem* system = NodeSoundSystem();
  return system && system->IsLinearDistanceAttenuation();
}

// The node keeps no copy of this setting: without a sound system the value is lost, and
// GetLinearDistAtt goes on returning false.
void SoundSystemNode::SetLinearDistAtt(bool linear) {
  if (SoundSystem* system = NodeSoundSystem()) system->SetLinearDistanceAttenuation(linear);
}

float SoundSystemNode::GetRollOffScale() const {
  SoundSystem* system = NodeSoundSystem();
  // Without a sound system the platform's starting value: a scene saved by
  // a tool without sound must not carry a roll-off of 0 into the game.
  return system ? system->GetRollOffScale() : kDefaultRollOffScale;
}

void SoundSystemNode::SetRollOffScale(float scale) {
  if (SoundSystem* system = NodeSoundSystem()) system->SetRollOffScale(scale);
}

// The value is kept in the node first, so it is remembered even when there is no system to receive
// it. The LFE and movie setters work the same way.
void SoundSystemNode::SetMasterAttenuationPC(float dB) {
  m_masterAttenuationPC = dB;
  if (SoundSystem* system = NodeSoundSystem()) system->SetMasterAttenuation(dB);
}

void SoundSystemNode::SetLfeDownMixLevelPC(float level) {
  m_lfeDownMixLevelPC = level;
  if (SoundSystem* system = NodeSoundSystem()) system->SetLfeDownMixLevel(level);
}

void SoundSystemNode::SetMovieAttenuation(float dB) {
  m_movieAttenuation = dB;
  if (SoundSystem* system = NodeSoundSystem()) system->SetMovieAttenuation(dB);
}

void SoundSystemNode::SetDisableOrientationPanning(bool disable) {
  m_multiListenerDisableOrientationPanning = disable;
  // The settings are reached by reference, so the assignment changes the system's own copy. The
  // four setters that follow use the same route.
  if (SoundSystem* system = NodeSoundSystem()) system->GetMultiListenerSettings().disableOrientationPanning = disable;
}

void SoundSystemNode::SetDisableDoppler(bool disable) {
  m_multiListenerDisableDoppler = disable;
  if (SoundSystem* system = NodeSoundSystem()) system->GetMultiListenerSettings().disableDoppler = disable;
}

void SoundSystemNode::SetDistanceAttenuationType(int type) {
  m_multiListenerDistanceAttenuationType = type;
  if (SoundSystem* system = NodeSoundSystem()) system->GetMultiListenerSettings().distanceAttenuationType = type;
}

void SoundSystemNode::SetSeparationPanning(float amount) {
  m_multiListenerSeparationPanning = amount;
  if (SoundSystem* system = NodeSoundSystem()) system->GetMultiListenerSettings().separationPanning = amount;
}

void SoundSystemNode::SetGeneralAttenuation(float amount) {
  m_multiListenerGeneralAttenuation = amount;
  if (SoundSystem* system = NodeSoundSystem()) system->GetMultiListenerSettings().generalAttenuation = amount;
}

void SoundSystemNode::SetListener(int index, const Vector& position, const Quat& orientation,
                                  const Vector& panPosition) {
  SoundSystem* system = NodeSoundSystem();
  // The listener count must be set before the listeners are placed. With a count of 2, indexes 0
  // and 1 are accepted and 2 is ignored.
  if (!system || index < 0 || index >= system->GetListenerCount()) return;
  system->SetListener(index, Vector4(position, 1.0f), orientation, Vector4(panPosition, 1.0f));
  // Reached only for a valid index, so a refused call does not mark the listener as set by script.
  system->SetListenerSetByScript(true);
}

void SoundSystemNode::SetNumberOfListeners(int count) {
  if (SoundSystem* system = NodeSoundSystem()) system->SetListenerCount(count);
}

void SoundSystemNode::AddEnvironmentBox(const Vector& position, const Quat& orientation, const Vector& size,
                                        float fade, Entity* definition, float occlusion, bool occluder) {
  SoundSystem* system = NodeSoundSystem();
  if (!system) return;
  SoundEnvironmentDesc box;
  box.position = Vector4(position, 1.0f);
  box.orientation = orientation;
  // The fourth component is 0 because a size is an extent and not a point; the position above gets
  // 1.
  box.size = Vector4(size, 0.0f);
  box.fadeDistance = fade;
  box.occlusion = occlusion;
  SoundEffectDefinitionNode* effect = CastToSoundEffectDefinitionNode(definition);
  // A definition that is null or not an effect definition still adds the environment, but with no
  // preset.
  box.preset = effect ? effect->GetRunningParameterSet() : nullptr;
  box.box = occluder;
  system->GetEnvironmentManager().AddEnvironment(box);
}

// Never returns null: a bad index, an empty entry and a sound without a name all give an empty
// string.
const char* SoundSystemNode::GetTestSoundName(int index) const {
  const SoundAsset* sound = index >= 0 && index < kTestSoundCount ? m_testSounds[index].Get() : nullptr;
  return sound && sound->GetAssetName() ? sound->GetAssetName() : "";
}

void SoundSystemNode::SetTestSoundName(int index, const char* name) {
  // An index outside the array is ignored, which matches the empty name that the getter returns
  // for it.
  if (index >= 0 && index < kTestSoundCount) m_testSounds[index].Load(name);
}
