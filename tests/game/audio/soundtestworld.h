#pragma once
// The engine's sound under the game kit, for the audio modules' tests and
// benchmarks: one hand-pumped set-up of a kernel sound system whose mixer
// the test pumps and whose output it captures (two channels).
//
// SoundTestWorld is that set-up as an object: with the SoundSystemNode and
// sound node types, sound assets made in memory, and the audio doubles
// (gameflowdoubles.h) wired. Use it in this order: Begin (before the kit
// exists), BeforeStart (before kit.Start), AfterStart, and End before the
// kit goes.
//
// AudioTest is the fixture built on it for the sound controller's and the
// groups' tests: the kit with the engine's sound nodes, a stand-in of the
// game state control that answers the player's four volume settings from
// the test, recording sound definitions (script "AudioTestSound" on a
// SoundSlot: every stop, play_activator and pivot play they receive, in
// order, in Heard(); their plays answer "testAnswer", 7 unless set), and a
// level laid out as the sound controller expects: the controller two levels
// below the level node, the standard groups under the level node.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/sound/kernelsoundsystem.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/scriptkit.h"
#include "libs/adapter/mediastream/mediastream.h"
#include "tests/support/assetkit.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "platform/xaudio2/xaudio2.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/sounddatawriter.h"

class AsyncFileManager;
class Entity;
class GameModuleKit;
class ScopedTempDir;
class SoundData_XAudio2;
class SoundGroupBuffer;
class SoundSlot;
class Voice;

namespace audiotest {

class SoundTestWorld {
public:
  SoundTestWorld();
  ~SoundTestWorld();
  bool Begin();
  void BeforeStart(GameModuleKit& kit);
  void AfterStart(GameModuleKit& kit, int reserve);
  // Stops the voices and takes the assets away (before the kit goes); Close
  // ends the sound system (after it).
  void End();
  void Close();

  // A sound asset of that name: a sine tone of hz at amplitude (of full
  // scale), frames long at 44,100 Hz, looping or not.
  void MakeTone(const char* name, double hz, float amplitude, int frames, bool looping);
  // A one-shot tone asset of that name carrying cue points (frames at 44,100 Hz).
  void MakeCuedTone(const char* name, double hz, int frames, const std::vector<SoundCueWrite>& cues);
  // A streamed sound asset of that name: one mono tone track per entry of
  // hz, frames long at 44,100 Hz, the first track carrying cues (frames);
  // its wave sources and data file in a folder of the world's own, made the
  // current directory. False when a file cannot be written or the stream
  // does not read back.
  bool MakeStream(const char* name, const std::vector<double>& hz, int frames, const std::vector<SoundCueWrite>& cues);
  // A node with script (null: a plain SoundSlot) on SoundSlot, playing sound
  // (null: none), under parent (null: the scene root).
  Entity* MakeSlot(const char* script, const char* name, Entity* parent, const char* sound);

  // One frame: the kit's step, the sound system's update and the mixer
  // passes of that time (10 ms each).
  void Step(float seconds);
  // A frame as the scene runs it for streamed music: every stream player
  // under the scene root and under the roots outside it reads on (its reads
  // in flight waited out), every sound controller there updates (ramps and
  // cue-point events), then Step.
  void StreamStep(float seconds, const std::vector<Entity*>& outside = {});
  // The captured output since the world began (two channels, interleaved).
  std::vector<float> Output();
  // One mixer pass (10 ms), waited for.
  void Pass();
  // The voice of the handle, else null; the slot whose play it is.
  Voice* VoiceOf(int handle) const;
  SoundSlot* SlotOf(int handle) const;
  // Stops every voice and lets the mixer release them.
  void StopAll();
  KernelSoundSystem& System() { return *m_system; }

  gameflowdoubles::AudioWired audio;

private:
  GameModuleKit* m_kit = nullptr;
  std::unique_ptr<MediaStreamManager> m_streams;
  std::unique_ptr<ScopedTempDir> m_streamDir;
  std::unique_ptr<AsyncFileManager> m_files;
  int m_streamCount = 0;
  XAudio2TestOptions m_options;
  std::unique_ptr<KernelSoundSystem> m_system;
  std::unique_ptr<AssetKit> m_assets;
  std::vector<EntityRef> m_slots;
};

// Cells of test values, one kind after another.
inline void WriteAskCells(ValueCell*) {}
template <typename A, typename... R>
void WriteAskCells(ValueCell* cells, const A& value, const R&... rest) {
  CellTraits<A>::Write(cells, value);
  WriteAskCells(cells + CellTraits<A>::kCells, rest...);
}
// Sends entity the message with the values after its result cell; the
// answer (sentinel when nobody answered).
template <typename R, typename... A>
R AskValue(ScriptKit& kit, Entity* entity, const char* signature, R sentinel, const A&... values) {
  ValueCell cells[24] = {};
  CellTraits<R>::Write(cells, sentinel);
  WriteAskCells(cells + CellTraits<R>::kCells, values...);
  kit.Send(entity, signature, cells);
  return CellTraits<R>::Read(cells);
}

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
  KernelSoundSystem& System() { return m_world.System(); }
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
  // The sound system (System()); its assets and slots are not used here.
  SoundTestWorld m_world;
  std::vector<std::unique_ptr<SoundData_XAudio2>> m_data;
};

}  // namespace audiotest
