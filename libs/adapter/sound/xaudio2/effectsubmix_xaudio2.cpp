/*
 * Builds the tree of mixing stages on XAudio2 voices and feeds effect presets into it.
 * RebuildEffectGraph destroys the stages from the deepest up, then walks the sound groups from the
 * roots down so that each stage finds its parent's voice ready. Effect slots are fixed by the kind
 * of stage: a reverb stage has its reverb in slot 0, other submixes the equalizer in slot 0 and
 * the compressor in slot 1. SoundEffectXAudio2DSP relies on that numbering when it sets, enables
 * and disables effects. A stage whose voice is null stays in the tree but is skipped.
 */
#include "libs/adapter/sound/xaudio2/effectsubmix_xaudio2.h"

#include <cstring>

#include "libs/adapter/sound/soundgroup.h"
#include "libs/adapter/sound/soundsystem.h"
#include "libs/adapter/sound/xaudio2/soundsystem_xaudio2.h"
#include "libs/toolbox/logsink.h"

EffectSubmix_XAudio2::EffectSubmix_XAudio2(XAudio2Engine* engine, EffectSubmix_XAudio2* parent,
                                           SoundEffectProcessor* processor, int outputChannels)
    : m_parent(parent), m_processor(processor), m_voice(nullptr) {
  std::memset(&m_equalizerBlock, 0, sizeof m_equalizerBlock);
  std::memset(&m_compressorBlock, 0, sizeof m_compressorBlock);
  if (!engine) return;
  if (!parent) {
    MasterDownMixEffectXAudio2* downMix = new MasterDownMixEffectXAudio2();
    downMix->SetOutputIsStereo(outputChannels < 3);
    XAudio2VolumeMeter* meter = new XAudio2VolumeMeter();
    // Order matters: the meter comes after the down-mix and so measures the signal with the master
    // gain applied. Both run from the start, unlike the effects on submixes.
    const XAudio2EffectDescriptor effects[2] = {{downMix, true, 6}, {meter, true, 6}};
    const XAudio2EffectChain chain = {2, effects};
    IXAudio2MasteringVoice* master = nullptr;
    if (engine->CreateMasteringVoice(&master, 6, kXAudio2SampleRate, 0, 0, &chain) != kXAudio2Ok) {
      // A failed creation leaves the effects with this constructor; after a success they belong to
      // the voice.
      delete downMix;
      delete meter;
      FormLogLine("[Sound] the mastering voice could not be created; sound stays silent\n");
      return;
    }
    m_voice = master;
    return;
  }
  if (!parent->m_voice) return;  // below a silent stage nothing can sound
  const bool reverb = processor && processor->IsReverbKind();
  const int channels = reverb ? 1 : 6;
  // XAudio2 runs lower processing stages first and lets a submix send only to a higher one. A
  // child of the master has depth 1 and runs at stage 3, its own child at stage 2, so a parent
  // mixes after its children. Stages 3 to 0 cover four levels below the master.
  const int stage = 4 - GetDepth();
  const XAudio2SendDescriptor send = {0, parent->m_voice};
  const XAudio2VoiceSends sends = {1, &send};
  XAudio2EffectDescriptor effects[2];
  XAudio2EffectChain chain = {0, effects};
  if (reverb) {
    effects[0] = {new XAudio2Reverb(), false, 1};
    chain.effectCount = 1;
  } else {
    // Both effects start disabled and pass sound through until SetParameters enables their slot.
    effects[0] = {new EqualizerEffectXAudio2(), false, 6};
    effects[1] = {new CompressorEffectXAudio2(), false, 6};
    chain.effectCount = 2;
  }
  IXAudio2SubmixVoice* submix = nullptr;
  if (engine->CreateSubmixVoice(&submix, static_cast<uint32_t>(channels), kXAudio2SampleRate, 0,
                                static_cast<uint32_t>(stage), &sends, &chain) != kXAudio2Ok) {
    for (uint32_t i = 0; i < chain.effectCount; ++i) delete effects[i].effect;
    FormLogLine("[Sound] an effect stage could not be created; its sounds stay silent\n");
    return;
  }
  m_voice = submix;
  if (reverb) {
    // The mono reverb output goes to front left and front right only.
    const float toFronts[6] = {1, 1, 0, 0, 0, 0};
    submix->SetOutputMatrix(parent->m_voice, 1, 6, toFronts);
    // A disabled reverb would pass its dry input on, so the stage stays muted until SetParameters
    // loads a preset and its volume.
    submix->SetVolume(0.0f);
  } else {
    submix->SetVolume(1.0f);
  }
}

EffectSubmix_XAudio2::~EffectSubmix_XAudio2() { Release(); }

void EffectSubmix_XAudio2::Release() {
  // XAudio2 refuses to destroy a voice that others still send to, so child stages have to be
  // released before their parent. Clearing the pointer makes a second call harmless.
  if (m_voice) m_voice->DestroyVoice();  // the chain's effects go with it
  m_voice = nullptr;
}

bool EffectSubmix_XAudio2::IsReverb() const { return m_processor && m_processor->IsReverbKind(); }

// Counts the steps up to the master stage, which has depth 0. It follows the parent pointers, so
// the ancestors must still exist.
int EffectSubmix_XAudio2::GetDepth() const {
  int depth = 0;
  for (const EffectSubmix_XAudio2* s = m_parent; s; s = s->m_parent) ++depth;
  return depth;
}

// ---- processors' stages

void SoundEffectProcessor::CreateSubmix(EffectSubmix_XAudio2* parent) {
  // Without a sound system the stage is still created, but with no engine and therefore no voice.
  SoundSystem_XAudio2* system = static_cast<SoundSystem_XAudio2*>(SoundSystem::Get());
  const int channels = system ? system->GetOutputChannelCount() : 2;
  SetSubmix(new EffectSubmix_XAudio2(system ? system->GetEngine() : nullptr, parent, this, channels));
}

void SoundEffectProcessor::DestroyEffect() {
  // The effect goes first, while the stage is still there: the destructor of SoundEffectXAudio2DSP
  // reaches the voice through its submix pointer.
  DeleteEffect();
  EffectSubmix_XAudio2* submix = m_submix;
  m_submix = nullptr;
  delete submix;
}

void SoundSystem::RebuildEffectGraph() {
  // Playing voices may still send to the stages about to be destroyed.
  if (m_started) StopAllAndFlush();
  // Tear down children first: deepest stages before those they send to.
  for (;;) {
    SoundEffectProcessor* deepest = nullptr;
    for (SoundEffectProcessor* p : m_processors) {
      // Each round looks for the deepest remaining stage. DestroyEffect clears the processor's
      // submix, so the processor drops out of the next round and the loop ends when none has a
      // stage.
      if (p->GetSubmix() && (!deepest || p->GetSubmix()->GetDepth() > deepest->GetSubmix()->GetDepth())) deepest = p;
    }
    if (!deepest) break;
    deepest->DestroyEffect();
  }
  // Build parents first, depth first from each root group.
  struct Builder {
    static void Visit(SoundGroupBuffer* group) {
      // A group's own stage is made before its children are visited, so they can find it as their
      // parent. Groups without a processor add no stage, and root groups send to the master stage.
      if (group->GetEffectProcessor()) {
        SoundGroupBuffer* parent = group->GetParent();
        group->GetEffectProcessor()->CreateSubmix(parent ? parent->FindEffectSubmix(false)
                                                         : SoundSystem::Get()->GetMasterStage());
      }
      for (SoundGroupBuffer* child : group->GetChildren()) Visit(child);
    }
  };
  for (int i = 0; i < m_rootCount; ++i) Builder::Visit(m_groups[i]);
}

// ---- the stage's effect object

SoundEffectXAudio2DSP::SoundEffectXAudio2DSP(const SoundEffectDescription* description, int word,
                                             EffectSubmix_XAudio2* submix)
    : m_word(word), m_description(description), m_submix(submix) {}

SoundEffectXAudio2DSP::~SoundEffectXAudio2DSP() {
  IXAudio2Voice* voice = m_submix ? m_submix->GetVoice() : nullptr;
  if (!voice) return;
  // Disabling a reverb would let the dry signal through, so its stage is muted first. Its chain
  // has no slot 1, which is why only the other kind disables the compressor.
  if (m_submix->IsReverb()) {
    voice->SetVolume(0.0f);
  } else {
    voice->DisableEffect(1);
  }
  voice->DisableEffect(0);
  if (m_submix->GetProcessor()) m_submix->GetProcessor()->SetApplied(false);
}

// Preset parameters 0 to 6 must be in the order ComputeEqualizerParameters expects.
void SoundEffectXAudio2DSP::ComputeEqualizer(const SoundEffectPreset& preset, EqualizerParameters& out) {
  float values[7];
  for (int i = 0; i < 7; ++i) values[i] = preset.GetFloat(i);
  ComputeEqualizerParameters(values, kXAudio2SampleRate, out);
}

void SoundEffectXAudio2DSP::SetParameters(const SoundEffectPreset& preset) {
  IXAudio2Voice* voice = m_submix ? m_submix->GetVoice() : nullptr;
  const SoundEffectDescription* d = preset.GetDescription();
  // Nothing happens without a voice or a description. A preset whose name does not fit the kind of
  // stage is ignored too, so a reverb block cannot reach an equalizer slot.
  if (!voice || !d) return;
  SoundEffectProcessor* processor = m_submix->GetProcessor();
  const bool reverb = m_submix->IsReverb();
  if (d->GetName() == "xaudio2_i3dl2_reverb" && reverb) {
    ReverbI3DL2Parameters i3dl2;
    // Fully wet: the stage adds only the reverberation. Preset parameter 0 is not part of the
    // reverb block; it becomes the volume of the voice below.
    i3dl2.wetDryMix = 100.0f;
    i3dl2.room = static_cast<int>(preset.GetFloat(1));
    i3dl2.roomHF = static_cast<int>(preset.GetFloat(2));
    i3dl2.roomRolloffFactor = 0.0f;
    i3dl2.decayTime = preset.GetFloat(3);
    i3dl2.decayHFRatio = preset.GetFloat(4);
    i3dl2.reflections = static_cast<int>(preset.GetFloat(5));
    i3dl2.reflectionsDelay = preset.GetFloat(6);
    i3dl2.reverb = static_cast<int>(preset.GetFloat(7));
    i3dl2.reverbDelay = preset.GetFloat(8);
    i3dl2.diffusion = preset.GetFloat(9);
    i3dl2.density = preset.GetFloat(10);
    i3dl2.hfReference = preset.GetFloat(11);
    ReverbNativeParameters native;
    ReverbConvertI3DL2ToNative(i3dl2, kXAudio2SampleRate, native);
    // Parameters are set before the effect is enabled, and the volume is raised last, so the stage
    // stays muted until its reverb is set up.
    voice->SetEffectParameters(0, &native, sizeof native);
    voice->EnableEffect(0);
    if (processor) processor->SetApplied(true);
    voice->SetVolume(preset.GetFloat(0));
  } else if (d->GetName() == "equalizer" && !reverb) {
    // The block lives in the stage and is sent whole. The equalizer and the compressor use
    // separate blocks and slots, so setting one leaves the other as it was.
    ComputeEqualizer(preset, m_submix->GetEqualizerBlock());
    voice->SetEffectParameters(0, &m_submix->GetEqualizerBlock(), sizeof(EqualizerParameters));
    voice->EnableEffect(0);
    if (processor) processor->SetApplied(true);
  } else if (d->GetName() == "compressor" && !reverb) {
    float values[6];
    for (int i = 0; i < 6; ++i) values[i] = preset.GetFloat(i);
    ComputeCompressorParameters(values, kXAudio2SampleRate, m_submix->GetCompressorBlock());
    voice->SetEffectParameters(1, &m_submix->GetCompressorBlock(), sizeof(CompressorParameters));
    voice->EnableEffect(1);
    if (processor) processor->SetApplied(true);
  }
}

SoundEffectDSP* CreateSoundEffectXAudio2DSP(const SoundEffectDescription* description, int word,
                                            EffectSubmix_XAudio2* submix) {
  // Creating the object touches no voice; a slot is enabled only by a later SetParameters. The
  // caller owns the result.
  return new SoundEffectXAudio2DSP(description, word, submix);
}
