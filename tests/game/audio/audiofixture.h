#pragma once
// The fixture of the audio modules' tests: the kit with the engine's sound
// nodes and a real sound system whose mixer the test pumps and whose output
// it captures (two channels), a stand-in of the game state control that
// answers the player's four volume settings from the test, recording sound
// definitions (script "AudioTestSound" on a SoundSlot: every stop,
// play_activator and pivot play they receive, in order, in Heard(); their
// plays answer "testAnswer", 7 unless set), and a level laid out as
// the sound controller expects: the controller two levels below the level
// node, the standard groups under the level node.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/sound/kernelsoundsystem.h"
#include "libs/adapter/mediastream/mediastream.h"
#include "platform/xaudio2/xaudio2.h"
#include "tests/support/gamekit.h"

class SoundData_XAudio2;
class SoundGroupBuffer;

namespace audiotest {

typedef std::vector<std::string> Lines;

// The player's settings the game state stand-in answers.
struct PlayerSettings {
  float master = 1.0f;
  float effects = 1.0f;
  float music = 1.0f;
  float voice = 1.0f;
};

class AudioTest : public ::testing::Test {
public:
  static std::string NameOf(const Entity* e);

protected:
  void SetUp() override;
  void TearDown() override;
  // Before the kit starts (extra doubles or node types).
  virtual void BeforeStart(GameModuleKit&) {}

  ScriptKit& Kit() { return m_kit->Kit(); }
  PlayerSettings& Settings();
  Lines& Heard();

  // A plain node, a SoundGrp group node, a recording definition.
  Entity* MakeNode(const char* type, const char* name, Entity* parent = nullptr);
  Entity* Group(const char* name, Entity* parent);
  Entity* Sound(const char* name, Entity* parent = nullptr);
  // The level: "level" under the scene root with "MasterSoundGroup" (and
  // below it "VoiceEnemies" and "ProcessorEffectsGroup"), "EffectsGroup",
  // "VoiceGroup" and "MusicGroup"; the node "audio" holds the controller.
  void MakeLevel();
  // The controller with its pool reserve under "audio" (made by MakeLevel),
  // initialised locally (as the runtime does after its construction did).
  Entity* MakeController(int32_t reserve);
  // initialize_local then initialize_external over the subtree, each pass
  // over every node first.
  void Start(Entity* root);
  void Frame(float seconds = 1.0f / 60.0f);

  // The group's platform record; its target and current volumes.
  static SoundGroupBuffer* Buffer(Entity* group);
  static float Target(Entity* group);
  static float Current(Entity* group);

  // A constant-level looping sound played into the group (none: the top
  // level); the handle.
  int PlayInto(Entity* group);
  // One sound-system update of dt and one mixer pass; the sum of |samples|
  // of both channels over that pass.
  float MixPass(float dt = 0.01f);

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_level = nullptr;
  Entity* m_audio = nullptr;
  Entity* m_master = nullptr;
  Entity* m_effects = nullptr;
  Entity* m_voice = nullptr;
  Entity* m_music = nullptr;
  Entity* m_voiceEnemies = nullptr;
  Entity* m_processor = nullptr;
  Entity* m_gameState = nullptr;
  std::unique_ptr<MediaStreamManager> m_streams;
  XAudio2TestOptions m_options;
  std::unique_ptr<KernelSoundSystem> m_system;
  std::vector<std::unique_ptr<SoundData_XAudio2>> m_data;
};

}  // namespace audiotest
