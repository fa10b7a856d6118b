#pragma once
// The speech modules' test world: the game kit over the engine's sound
// (soundtestworld.h), with the written speech modules, characters, visuals
// and sound definitions, and builders of what a level's speech holds: a
// character's speak folder (CharacterSpeakDefinitionUpdate) with speak
// definitions and voices on real SoundDef slots, character definitions
// pointing at it, speakers (CharacterRoot with a CharacterVisual) and the
// controller with its "AllSpeaks" node as its start group.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/game/audio/soundtestworld.h"
#include "tests/support/gamekit.h"

namespace audiotest {

// A definition's settings.
struct LineSpec {
  int32_t speak = 1;
  bool allowMultiple = false;
  bool ignorePlayer = true;
  bool ignoreNonePlayer = false;
  float delay = 0.0f;
  float quarantineMin = 0.0f;
  float quarantineMax = 0.0f;
  float probability = 1.0f;
};

class SpeechTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  ScriptKit& Kit() { return m_kit->Kit(); }
  void Send(Entity* e, const char* message) { Kit().Send(e, message); }
  // One frame of dt seconds (the scheduler runs one pass).
  void Frame(float dt = 0.25f) { m_world.Step(dt); }

  // A SoundDef slot playing file (one of the tones SetUp makes), started.
  Entity* Sound(const char* name, const char* file);
  // A character's speak folder; a definition in it; a voice of a
  // definition with its three group type references.
  Entity* Folder(const char* name);
  Entity* Definition(Entity* folder, const char* name, const LineSpec& spec);
  Entity* Voice(Entity* definition, const char* name, Entity* ref0, Entity* ref1 = nullptr, Entity* ref2 = nullptr);
  // A character definition of type (playable -1: not playable) whose sound
  // definition names folder as its speak reference.
  Entity* CharacterDefinition(const char* name, int32_t type, int32_t playable, Entity* folder);
  // A speaker: a CharacterRoot with that definition and, when visual, a
  // CharacterVisual.
  Entity* Speaker(const char* name, Entity* definition, bool visual = true);
  Entity* VisualOf(Entity* speaker);
  // The controller (initialised locally: it enters itself in SpeakLib), an
  // "AllSpeaks" child when allSpeaks, which is then its start group.
  Entity* Controller(bool allSpeaks = true);

  bool Register(Entity* definition);
  bool Request(int32_t speak, int32_t speakerType, Entity* speaker);
  Entity* Ready(int32_t speak, int32_t speakerType, Entity* speaker);
  void GameEvent(int32_t id, Entity* sender = nullptr);

  // The controller's lists.
  int Requested() const;
  int Playing() const;
  int Resting() const;
  std::vector<std::string> ChildNames(Entity* parent) const;
  static std::string NameOf(const Entity* e);
  // The dominant frequency (Hz, from zero crossings of the left channel) of
  // what the mixer rendered since the captured output had `from` samples.
  double HeardHz(size_t from);
  size_t CapturedSize();

  SoundTestWorld m_world;
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_ctrl = nullptr;
};

}  // namespace audiotest
