#pragma once
// The engine's sound under the game kit, for the audio modules' tests: a
// kernel sound system whose mixer is pumped by hand and whose output is
// captured, the SoundSystemNode and sound node types, sound assets made in
// memory, and the audio doubles (gameflowdoubles.h) wired. Use it in this
// order: Begin (before the kit exists), BeforeStart (before kit.Start),
// AfterStart, and End before the kit goes.
#include <memory>
#include <vector>

#include "kernel/scenegraph/sound/kernelsoundsystem.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/scriptkit.h"
#include "libs/adapter/mediastream/mediastream.h"
#include "tests/support/assetkit.h"
#include "tests/support/gameflowdoubles.h"

class Entity;
class GameModuleKit;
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
  // A node with script (null: a plain SoundSlot) on SoundSlot, playing sound
  // (null: none), under parent (null: the scene root).
  Entity* MakeSlot(const char* script, const char* name, Entity* parent, const char* sound);

  // One frame: the kit's step, the sound system's update and the mixer
  // passes of that time (10 ms each).
  void Step(float seconds);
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

}  // namespace audiotest
