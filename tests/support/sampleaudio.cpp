#include "tests/support/sampleaudio.h"

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/sound/soundasset.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/sounddatawriter.h"

const char* const kSampleChimeSoundPaths[kSampleChimeCount] = {"/sounds/chime.wav", "/sounds/chime2.wav",
                                                               "/sounds/chime3.wav"};
const char* const kSampleTauntSoundPath = "/sounds/taunt.wav";

namespace {

const int kToneRate = 22050;
// SELECTION_METHODS.
const int32_t kSelectionCyclic = 2;
const int32_t kSelectionSelf = 3;

// Half a second of a 3D tone; the kind writes only its header, the sound
// data follows it as the tools would write it.
class SampleToneSound : public SoundAsset {
public:
  SampleToneSound(AssetType* type, double hz) : SoundAsset(type), m_hz(hz) {}
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* stream) override {
    SoundAsset::WriteDerived(writer, stream);
    WriteToneSoundData(writer, static_cast<int>(kSampleToneSeconds * kToneRate), kToneRate, m_hz, kSampleToneAmplitude, true,
                       kToneRate, {});
  }

private:
  double m_hz;
};

bool WriteToneSound(const char* path, double hz) {
  AssetManager* manager = AssetManager::GetInstance();
  if (!manager || !SoundAsset::s_type) return false;
  SampleToneSound* sound = new SampleToneSound(SoundAsset::s_type, hz);
  sound->SetName(path);
  const bool ok = manager->WriteDerived(sound, PLATFORM_PC);
  DeleteEntity(sound);
  return ok;
}

// A group of the sound controller's kind (SoundGrp) under parent.
Node* AddGroup(SampleNodeMaker& maker, const char* name, Node* parent) {
  return maker.Make("SoundGrp(SoundGroup)", name, parent);
}

// A sound definition on the sound, falling off over the chimes' range.
SoundSlot* AddSoundDefinition(SampleNodeMaker& maker, const char* name, Node* parent, const char* sound, int32_t selection) {
  SoundSlot* slot = CastToSoundSlot(maker.Make("SoundDef(SoundSlot)", name, parent));
  if (!slot) return nullptr;
  slot->SetSoundName(sound);
  slot->minRange = kSampleChimeMinRange;
  slot->maxRange = kSampleChimeMaxRange;
  return slot->GetSoundAsset() && SetSampleScriptProperty(slot, "_iselectionmethod", selection) ? slot : nullptr;
}

// The standard groups side by side (a group nests in a parent group as it
// starts, and the sound system rebuilds its mixing graph for that, stopping
// every voice: the music the course has started by then among them); the
// master's two special groups under it as plain groups.
bool AddStandardGroups(SampleNodeMaker& maker, Node* audio) {
  Node* master = AddGroup(maker, "MasterSoundGroup", audio);
  return master && AddGroup(maker, "EffectsGroup", audio) && AddGroup(maker, "VoiceGroup", audio) &&
         AddGroup(maker, "MusicGroup", audio) && maker.Make("SoundGroup", "VoiceEnemies", master) &&
         maker.Make("SoundGroup", "ProcessorEffectsGroup", master);
}

// The speech controller with its start group, and the bikers' speech: the
// folder, its one definition and voice, the line and the character sound
// definition the biker definition names.
bool AddSpeech(SampleNodeMaker& maker, Node* audio, Node* bikerDefinition) {
  Node* speech = maker.Make("SpeakCtrl(Node)", "speech", audio);
  Node* all = speech ? maker.Make("Node", "AllSpeaks", speech) : nullptr;
  Node* voices = audio->FindByName("VoiceGroup");
  SoundSlot* line = all && voices ? AddSoundDefinition(maker, "taunt line", audio, kSampleTauntSoundPath, kSelectionSelf)
                                  : nullptr;
  Node* folder = line ? maker.Make("CharacterSpeakDefinitionUpdate(Node)", "biker speech", audio) : nullptr;
  Node* definition = folder ? maker.Make("SpeakDefinition(Node)", "TAUNT_TARGET_A_SPOTTED", folder) : nullptr;
  Node* voice = definition ? maker.Make("SpeakVoiceDefinition(Node)", "Voice1", definition) : nullptr;
  Node* sound = voice ? maker.Make("CharacterSoundDef(Node)", "biker sound", audio) : nullptr;
  return sound && bikerDefinition && SetSampleScriptProperty(speech, "m_eSpeakGroup", EntityRef(all)) &&
         SetSampleScriptProperty(line, "m_eSoundgroup", EntityRef(voices)) &&
         SetSampleScriptProperty(definition, "m_iSpeak", static_cast<int32_t>(kSampleTauntSpeak)) &&
         SetSampleScriptProperty(definition, "m_tIgnorePlayerSpeakEvents", true) &&
         SetSampleScriptProperty(voice, "m_eSpeakTypeRef0", EntityRef(line)) &&
         SetSampleScriptProperty(sound, "m_espeakref", EntityRef(folder)) &&
         SetSampleScriptProperty(bikerDefinition, "m_echaractersounddef", EntityRef(sound));
}

}  // namespace

bool WriteSampleAudioSounds() {
  bool ok = true;
  for (int k = 0; k < kSampleChimeCount && ok; ++k) ok = WriteToneSound(kSampleChimeSoundPaths[k], kSampleChimeHz[k]);
  return ok && WriteToneSound(kSampleTauntSoundPath, kSampleTauntHz);
}

std::vector<std::string> SampleAudioFiles() {
  return {"/derived_pc/sounds/chime.sound_h_z", "/derived_pc/sounds/chime2.sound_h_z", "/derived_pc/sounds/chime3.sound_h_z",
          "/derived_pc/sounds/taunt.sound_h_z"};
}

Node* AddSampleAudio(SampleNodeMaker& maker, Node* scene) {
  Node* system = scene ? scene->FindByName("sound system") : nullptr;
  Node* audio = system ? maker.Make("Group", "level audio", scene) : nullptr;
  Node* control = audio ? maker.Make("Folder", "sound control", audio) : nullptr;
  if (!control) return nullptr;
  // Made with the scene's other sound nodes; its pool is filled at start-up,
  // so the reserve is set only now that its construction has run.
  system->SetParent(control);
  if (!SetSampleScriptProperty(system, "_iSoundCtrlReserve", static_cast<int32_t>(kSampleSoundCtrlReserve))) return nullptr;
  SoundSlot* chime = AddStandardGroups(maker, audio)
                        ? AddSoundDefinition(maker, "start chime", audio, kSampleChimeSoundPaths[0], kSelectionCyclic)
                        : nullptr;
  const bool ok = chime && AddSoundDefinition(maker, "second chime", chime, kSampleChimeSoundPaths[1], kSelectionSelf) &&
                  AddSoundDefinition(maker, "third chime", chime, kSampleChimeSoundPaths[2], kSelectionSelf) &&
                  AddSpeech(maker, audio, scene->FindByName("biker def"));
  return ok ? chime : nullptr;
}
