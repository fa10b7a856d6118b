/*
 * Builds a running game kit on top of a sound test world and offers helpers that set up speech
 * data and talk to one speech controller. The data forms a chain: a speaker points to a character
 * definition, which points to a sound definition, which points to a folder holding speak
 * definitions, and these hold voices. Controller stores the entity it makes in m_ctrl, and the
 * register, request, ready, event and list-size helpers all go to that entity, so it has to be
 * called before them. What was played is judged from the mixer's captured samples.
 */
#include "tests/game/audio/speechworld.h"

#include <cmath>

#include "game/audio/speakctrl_qrx.h"
#include "kernel/scenegraph/node.h"
#include "platform/xaudio2/xaudio2.h"

namespace audiotest {

void SpeechTest::SetUp() {
  ASSERT_TRUE(m_world.Begin());
  m_kit.reset(new GameModuleKit());
  // The world hooks in on both sides of Start: BeforeStart and the character double prepare the
  // kit, and AfterStart works on the running one.
  m_world.BeforeStart(*m_kit);
  m_kit->UseCharacterNodeDouble();
  ASSERT_TRUE(m_kit->Start());
  m_world.AfterStart(*m_kit, 2);
  // Half a second each; the long one loops.
  m_world.MakeTone("/sounds/line550.wav", 550.0, 0.25f, 22050, false);
  m_world.MakeTone("/sounds/line660.wav", 660.0, 0.25f, 22050, false);
  m_world.MakeTone("/sounds/long.wav", 440.0, 0.25f, 44100, true);
}

void SpeechTest::TearDown() {
  // The kit is destroyed between End and Close, so its entities are gone before the world itself
  // is closed.
  m_world.End();
  m_kit.reset();
  m_world.Close();
}

Entity* SpeechTest::Sound(const char* name, const char* file) {
  Entity* slot = m_world.MakeSlot("SoundDef", name, nullptr, file);
  Send(slot, "initialize_local");
  Send(slot, "initialize_external");
  return slot;
}

Entity* SpeechTest::Folder(const char* name) { return m_kit->Make("CharacterSpeakDefinitionUpdate", name); }

Entity* SpeechTest::Definition(Entity* folder, const char* name, const LineSpec& spec) {
  // A null folder gives a definition without a parent node.
  Entity* def = m_kit->Make("SpeakDefinition", name, "Node", folder ? CastToNodeClass(folder) : nullptr);
  Kit().SetPropertyValue(def, "m_iSpeak", spec.speak);
  Kit().SetPropertyValue(def, "m_tAllowMultipleEvents", spec.allowMultiple);
  Kit().SetPropertyValue(def, "m_tIgnorePlayerSpeakEvents", spec.ignorePlayer);
  Kit().SetPropertyValue(def, "m_tIgnoreNonePlayerSpeakEvents", spec.ignoreNonePlayer);
  Kit().SetPropertyValue(def, "m_nDelay", spec.delay);
  Kit().SetPropertyValue(def, "m_nQuarantineTimeMin", spec.quarantineMin);
  Kit().SetPropertyValue(def, "m_nQuarantineTimeMax", spec.quarantineMax);
  Kit().SetPropertyValue(def, "m_nProbability", spec.probability);
  return def;
}

Entity* SpeechTest::Voice(Entity* definition, const char* name, Entity* ref0, Entity* ref1, Entity* ref2) {
  Entity* voice = m_kit->Make("SpeakVoiceDefinition", name, "Node", CastToNodeClass(definition));
  Kit().SetPropertyValue(voice, "m_eSpeakTypeRef0", EntityRef(ref0));
  Kit().SetPropertyValue(voice, "m_eSpeakTypeRef1", EntityRef(ref1));
  Kit().SetPropertyValue(voice, "m_eSpeakTypeRef2", EntityRef(ref2));
  return voice;
}

// The folder is reached in two steps: m_echaractersounddef leads to the CharacterSoundDef made
// here, and its m_espeakref leads to the folder.
Entity* SpeechTest::CharacterDefinition(const char* name, int32_t type, int32_t playable, Entity* folder) {
  Entity* sound = m_kit->Make("CharacterSoundDef", (std::string(name) + " sound").c_str());
  Kit().SetPropertyValue(sound, "m_espeakref", EntityRef(folder));
  Entity* def = m_kit->Make("CharacterDef", name);
  Kit().SetPropertyValue(def, "m_icharactertype", type);
  Kit().SetPropertyValue(def, "m_iplayablecharacter", playable);
  Kit().SetPropertyValue(def, "m_echaractersounddef", EntityRef(sound));
  return def;
}

Entity* SpeechTest::Speaker(const char* name, Entity* definition, bool visual) {
  Entity* root = m_kit->Make("CharacterRoot", name, "PivotNode");
  Kit().SetPropertyValue(root, "m_eCharacterDef", EntityRef(definition));
  if (visual) {
    Entity* body = m_kit->Make("CharacterVisual", (std::string(name) + " visual").c_str(), "Character");
    Kit().SetPropertyValue(root, "m_eCharacterVisual", EntityRef(body));
  }
  return root;
}

Entity* SpeechTest::VisualOf(Entity* speaker) { return Kit().Property<Entity*>(speaker, "m_eCharacterVisual"); }

Entity* SpeechTest::Controller(bool allSpeaks) {
  m_ctrl = m_kit->Make("SpeakCtrl", "speech");
  if (allSpeaks) {
    Entity* all = m_kit->MakeNode("Node", "AllSpeaks", CastToNodeClass(m_ctrl));
    // The group is set before initialize_local is sent, so the controller already has it while it
    // initialises.
    Kit().SetPropertyValue(m_ctrl, "m_eSpeakGroup", EntityRef(all));
  }
  Send(m_ctrl, "initialize_local");
  return m_ctrl;
}

bool SpeechTest::Register(Entity* definition) {
  return AskValue<bool>(Kit(), m_ctrl, "commmand_register_character_speak(entity):truth", false, EntityRef(definition));
}

bool SpeechTest::Request(int32_t speak, int32_t speakerType, Entity* speaker) {
  return AskValue<bool>(Kit(), m_ctrl, "command_add_speak_event_based_on_enum(integer,integer,entity):truth", false, speak,
                        speakerType, EntityRef(speaker));
}

Entity* SpeechTest::Ready(int32_t speak, int32_t speakerType, Entity* speaker) {
  return AskValue<EntityRef>(Kit(), m_ctrl, "command_is_speak_event_ready(integer,integer,entity):entity", EntityRef(), speak,
                             speakerType, EntityRef(speaker))
      .Get();
}

void SpeechTest::GameEvent(int32_t id, Entity* sender) {
  Kit().SendValues(m_ctrl, "command_game_event(integer,entity,integer,number,entity)", id, EntityRef(sender), int32_t(0), 0.0f,
                   EntityRef());
}

namespace {
int SpeechListSize(const ScriptKit& kit, Entity* ctrl, const char* name) {
  return kit.Property<ScriptList<SpeakEventStruct>>(ctrl, name).Size();
}
}  // namespace

int SpeechTest::Requested() const { return SpeechListSize(m_kit->Kit(), m_ctrl, "_RequestedSpeakEventStructList"); }
int SpeechTest::Playing() const { return SpeechListSize(m_kit->Kit(), m_ctrl, "_PlayingSpeakEventStructList"); }
int SpeechTest::Resting() const { return SpeechListSize(m_kit->Kit(), m_ctrl, "_QuarantineSpeakEventStructList"); }

// A null entity and an entity without a name both give "null", so no std::string is built from a
// null pointer.
std::string SpeechTest::NameOf(const Entity* e) { return e && e->GetName() ? e->GetName() : "null"; }

std::vector<std::string> SpeechTest::ChildNames(Entity* parent) const {
  std::vector<std::string> names;
  // Names come in sibling order. The parent must be a node, since the result of the cast is used
  // at once.
  for (Node* c = CastToNodeClass(parent)->GetFirstChild(); c; c = c->GetNextSibling()) names.push_back(NameOf(c));
  return names;
}

size_t SpeechTest::CapturedSize() { return m_world.System().GetEngine()->GetCapturedOutput().size(); }

// A tone crosses zero twice per cycle, so the frequency is crossings * 44100 / (2 * frames). For
// example, 550 crossings in 22050 frames give 550 Hz. Without any frames the result is 0.
double SpeechTest::HeardHz(size_t from) {
  const std::vector<float> out = m_world.System().GetEngine()->GetCapturedOutput();
  int crossings = 0;
  size_t frames = 0;
  float previous = 0.0f;
  // Samples are interleaved in pairs with the left one first, so from must be even to start on a
  // left sample.
  for (size_t i = from; i + 1 < out.size(); i += 2, ++frames) {
    const float left = out[i];
    // Zero counts as positive, so a sample landing exactly on zero makes one crossing rather than
    // two, and silence makes none. The first frame only supplies the previous value.
    if (frames > 0 && ((previous < 0.0f && left >= 0.0f) || (previous >= 0.0f && left < 0.0f))) ++crossings;
    previous = left;
  }
  return frames ? crossings * 44100.0 / (2.0 * static_cast<double>(frames)) : 0.0;
}

}  // namespace audiotest
