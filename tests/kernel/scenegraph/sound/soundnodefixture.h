#pragma once
// The scene, the asset system over a temporary project folder (text
// resources can be written there) with the audio asset types, a media-stream
// manager and a kernel sound system whose mixer is pumped by hand and whose
// output is captured, plus the sound node types.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel/assets/sound/soundasset.h"
#include "kernel/scenegraph/sound/kernelsoundsystem.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/mediastream/mediastream.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "tests/support/textresfiles.h"

class SoundNodeFixture : public SceneFixture {
protected:
  void SetUp() override;
  void TearDown() override;
  // Test types of a derived fixture go here: after the nodes, before the
  // scene graph's types.
  virtual void DeleteTestTypes() {}

  // A loaded sound asset of that name: `frames` frames of a constant level
  // (8192) at 44,100 Hz, looping when long.
  SoundAsset* MakeSound(const char* name, bool is3D, int frames = 44100, int rate = 44100);
  // A sound that plays once (not looping).
  SoundAsset* MakeOneShot(const char* name, int frames);
  // Updates the sound system, mixes one pass and waits for the sound thread.
  void MixPass(float dt = 0.01f);
  // Mixer passes (10 ms of the event clock each) without a sound-system
  // update in between.
  void PumpOnly(int passes);
  // Left and right of the last mixed frame.
  float Left() const;
  float Right() const;
  float Level() const { return Left() + Right(); }

  static uint32_t MessageIdOf(const char* signature) {
    return static_cast<uint32_t>(GetMessageId(StripParameterNames(signature).CStr()));
  }
  static void Send(Entity* entity, const char* signature, ValueCell* cells) {
    entity->SendMessage(MessageIdOf(signature), cells);
  }
  static void SetNumber(Entity* e, const char* name, float value);
  static void SetInteger(Entity* e, const char* name, int value);
  static void SetText(Entity* e, const char* name, const char* value);
  static float GetNumber(Entity* e, const char* name);
  static int GetInteger(Entity* e, const char* name);
  static const char* GetText(Entity* e, const char* name);

  std::unique_ptr<TextResFiles> m_texts;
  std::unique_ptr<MediaStreamManager> m_streams;
  XAudio2TestOptions m_options;
  std::unique_ptr<KernelSoundSystem> m_system;
};
