/*
 * Runs the kernel's sound system on an XAudio2 engine whose mixer moves only when a test pumps it.
 * The tests check the media stream types it registers, how voices take their position from scene
 * nodes, and how that position reaches the mixed output. Update carries node positions to the
 * voices and drops those that have ended; MixPass then lets the mixer and the sound thread work. A
 * new position is therefore heard only after an Update followed by mixer passes.
 */
#include "kernel/scenegraph/sound/kernelsoundsystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "kernel/scenegraph/pivotnode.h"
#include "libs/adapter/mediastream/mediastream.h"
#include "libs/adapter/mediastream/mediastreamresource.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/multithreading/thread.h"
#include "tests/kernel/scenegraph/scenefixture.h"

namespace {

// Owns the stream manager, the engine options, the sound system and the sound data. The data is
// released with the fixture itself, after TearDown has stopped the system, so no voice outlives
// its samples.
class KernelSoundSystemTest : public SceneFixture {
protected:
  void SetUp() override {
    SceneFixture::SetUp();
    // Made before the system, which registers its stream types and read buffers with it.
    m_manager.reset(new MediaStreamManager());
    m_options.manualPump = true;
    m_options.captureOutput = true;
    m_options.deviceChannels = 2;
    // The options are passed by pointer and must be in place before Start; as a member they last
    // until TearDown clears them.
    XAudio2SetTestOptions(&m_options);
    m_system.reset(new KernelSoundSystem());
    ASSERT_TRUE(m_system->Start(SoundSystemSettings()));
  }
  void TearDown() override {
    // Stops the system before destroying it and clears the options afterwards; the manager and the
    // scene go last because the system works with both.
    m_system->Stop();
    m_system.reset();
    XAudio2SetTestOptions(nullptr);
    m_manager.reset();
    SceneFixture::TearDown();
  }
  // One mixer pass, handled by the sound thread before it returns.
  void MixPass() {
    // Read before the pump: the sound thread could finish its pass before a later read, and the
    // loop would then wait for one that never comes.
    const uint64_t before = m_system->GetSoundThreadPasses();
    m_system->GetEngine()->Pump(1);
    while (m_system->GetSoundThreadPasses() == before) YieldThread();
  }
  // Plays a constant mono signal at a quarter of full scale. Sounds of more than 1000 frames loop,
  // so the default second of sound plays on, while 256 frames end by themselves after about 6 ms.
  // Returns the voice's handle, 0 when there is none.
  int PlayLoop(bool is3D, int frames = 44100) {
    std::vector<int16_t> samples(static_cast<size_t>(frames), 8192);
    // Held by pointer so that the data stays at its address when the vector grows.
    m_data.emplace_back(new SoundData_XAudio2());
    m_data.back()->SetPcm(samples.data(), frames, 1, 44100, is3D, frames > 1000);
    return m_system->PlaySound(m_data.back().get(), SoundPlayParams());
  }
  PivotNode* PivotAt(const Vector& position) {
    PivotNode* pivot = Make<PivotNode>(PivotNode::s_type);
    pivot->GetTransform().SetWorldPosition(position);
    return pivot;
  }
  Vector VoicePosition(int handle) {
    Voice* voice = m_system->GetVoice(handle);
    // A position no test uses, so that a missing voice fails the comparison instead of crashing.
    return voice ? voice->GetPosition().GetVector() : Vector(-999.0f, -999.0f, -999.0f);
  }

  std::unique_ptr<MediaStreamManager> m_manager;
  XAudio2TestOptions m_options;
  std::unique_ptr<KernelSoundSystem> m_system;
  std::vector<std::unique_ptr<SoundData_XAudio2>> m_data;
};

// Checks the registration by names, track counts and buffer sizes, then that the read buffers
// share one block of memory.
TEST_F(KernelSoundSystemTest, RegistersTheStreamKindsOverOneReadBlock) {
  EXPECT_EQ(m_system.get(), KernelSoundSystem::Get());
  EXPECT_EQ(static_cast<SoundSystem*>(m_system.get()), SoundSystem::Get());
  MediaStreamType* vorbis2 = m_manager->FindTypeByName("vorbis_2t");
  ASSERT_NE(nullptr, vorbis2);
  EXPECT_EQ(2, vorbis2->GetTrackCount());
  EXPECT_EQ(65536, vorbis2->GetBufferSize(1));
  MediaStreamType* pcmMulti = m_manager->FindTypeByName("pcm_mc_1t");
  ASSERT_NE(nullptr, pcmMulti);
  EXPECT_EQ(1, pcmMulti->GetTrackCount());
  EXPECT_EQ(1572864, pcmMulti->GetBufferSize(0));
  const char* codecs[] = {"pcm", "vorbis", "xma", "mp3"};
  int kinds = 0;
  char name[32];
  for (const char* codec : codecs) {
    // Goes one past the highest expected track count, so that a surplus type would raise the sum.
    for (int n = 1; n <= 11; ++n) {
      std::snprintf(name, sizeof(name), "%s_%dt", codec, n);
      kinds += m_manager->HasType(name);
      std::snprintf(name, sizeof(name), "%s_mc_%dt", codec, n);
      kinds += m_manager->HasType(name);
    }
  }
  // 4 codecs, each plain and "mc", with 1 to 10 tracks: 4 * 2 * 10.
  EXPECT_EQ(80, kinds);
  // Ten read buffers, all reading into the tenth one's block at offset 0.
  ASSERT_EQ(10, m_manager->GetInstanceCount());
  auto* last = static_cast<MediaStreamReadBuffer*>(m_manager->GetInstance(9));
  // Without this check the comparison below would also hold if every half were null.
  ASSERT_NE(nullptr, last->GetHalf(0));
  for (int i = 0; i < 10; ++i) {
    auto* buffer = static_cast<MediaStreamReadBuffer*>(m_manager->GetInstance(i));
    EXPECT_EQ(last->GetHalf(0), buffer->GetHalf(0)) << i;
    EXPECT_EQ(m_manager->FindTypeById(buffer->GetType()->GetId()), buffer->GetType());
  }
}

// Follows one looping and one short voice through attaching, moving, ending, a change of pivot and
// the pivot's destruction.
TEST_F(KernelSoundSystemTest, VoicesFollowTheirPivotUntilTheyEnd) {
  const int looping = PlayLoop(true);
  const int shortVoice = PlayLoop(true, 256);
  ASSERT_NE(0, looping);
  ASSERT_NE(0, shortVoice);
  PivotNode* first = PivotAt(Vector(1.0f, 2.0f, 3.0f));
  PivotNode* second = PivotAt(Vector(-4.0f, 0.0f, 0.0f));
  m_system->SetVoicePivot(looping, first);
  m_system->SetVoicePivot(shortVoice, first);
  EXPECT_EQ(Vector(1.0f, 2.0f, 3.0f), VoicePosition(looping)) << "placed at once";

  first->GetTransform().SetWorldPosition(Vector(5.0f, 0.0f, 0.0f));
  m_system->Update(0.01f, 0.01f);
  EXPECT_EQ(Vector(5.0f, 0.0f, 0.0f), VoicePosition(looping));
  vec<int32_t> handles;
  m_system->GetVoicesOnPivot(first, handles);
  ASSERT_EQ(2, handles.Count());
  // The handles come in ascending order.
  EXPECT_LT(handles[0], handles[1]);

  // The short voice ends in the mix and leaves the table at the next update.
  for (int i = 0; i < 8 && m_system->IsPlaying(shortVoice); ++i) {
    // Eight rounds at most, so a voice that never ends fails the test instead of hanging it.
    MixPass();
    m_system->Update(0.01f, 0.01f);
  }
  ASSERT_FALSE(m_system->IsPlaying(shortVoice));
  m_system->Update(0.01f, 0.01f);
  EXPECT_EQ(nullptr, m_system->GetVoicePivot(shortVoice));

  // A second pivot replaces the first.
  m_system->SetVoicePivot(looping, second);
  // The looping voice has already moved to the second pivot, so detaching the first one's voices
  // must leave it alone.
  m_system->DetachAllVoicesOnPivot(first);
  EXPECT_EQ(second, m_system->GetVoicePivot(looping));
  EXPECT_EQ(Vector(-4.0f, 0.0f, 0.0f), VoicePosition(looping));

  // A pivot destroyed under a playing voice detaches it; the voice stays put.
  Delete(second);
  // Checked before the next Update: the link is gone as soon as the node is.
  EXPECT_EQ(nullptr, m_system->GetVoicePivot(looping));
  m_system->Update(0.01f, 0.01f);
  EXPECT_EQ(0, m_system->GetFollowedVoiceCount());
  EXPECT_TRUE(m_system->IsPlaying(looping));
  EXPECT_EQ(Vector(-4.0f, 0.0f, 0.0f), VoicePosition(looping));
}

// Left and right output of the last mixed frame, after the frame's update
// and two passes (the first carries the new placement to the mixer).
std::pair<float, float> MixedSides(KernelSoundSystem& system, const std::function<void()>& pass) {
  system.Update(0.01f, 0.01f);
  pass();
  pass();
  // Samples are interleaved with two channels, so the last two are left and right of the final
  // frame.
  const std::vector<float> out = system.GetEngine()->GetCapturedOutput();
  // With too little output both sides are 0, and the callers' strict comparisons fail.
  if (out.size() < 2) return {0.0f, 0.0f};
  return {std::fabs(out[out.size() - 2]), std::fabs(out[out.size() - 1])};
}

// Checks the whole way from node to loudspeaker: with the listener at the origin, unrotated,
// positive x must be louder on the right and negative x on the left, by more than a factor of two.
TEST_F(KernelSoundSystemTest, AVoiceOnAPivotIsHeardOnThePivotsSide) {
  m_system->SetListener(0, Vector4(0.0f, 0.0f, 0.0f, 1.0f), Quat(), Vector4(0.0f, 0.0f, 0.0f, 1.0f));
  const int voice = PlayLoop(true);
  ASSERT_NE(0, voice);
  PivotNode* pivot = PivotAt(Vector(5.0f, 0.0f, 0.0f));
  m_system->SetVoicePivot(voice, pivot);
  const std::pair<float, float> right = MixedSides(*m_system, [this] { MixPass(); });
  EXPECT_GT(right.second, 2.0f * right.first) << "right " << right.second << " left " << right.first;
  // The pivot crosses to the left; the voice follows it there.
  pivot->GetTransform().SetWorldPosition(Vector(-5.0f, 0.0f, 0.0f));
  const std::pair<float, float> left = MixedSides(*m_system, [this] { MixPass(); });
  EXPECT_GT(left.first, 2.0f * left.second) << "right " << left.second << " left " << left.first;
  EXPECT_EQ(Vector(-5.0f, 0.0f, 0.0f), VoicePosition(voice));
}

// A node that is no pivot counts like null: it detaches the voice from the pivot it had.
TEST_F(KernelSoundSystemTest, NonPivotsAndUnknownHandlesDetachOrDoNothing) {
  const int voice = PlayLoop(true);
  PivotNode* pivot = PivotAt(Vector(1.0f, 0.0f, 0.0f));
  m_system->SetVoicePivot(voice, pivot);
  Node* plain = Make<Node>(Node::s_type);
  m_system->SetVoicePivot(voice, plain);
  EXPECT_EQ(nullptr, m_system->GetVoicePivot(voice));
  m_system->SetVoicePivot(voice, pivot);
  m_system->SetVoicePivot(voice, nullptr);
  EXPECT_EQ(0, m_system->GetFollowedVoiceCount());
  // A handle that names no voice is dropped at the next update.
  m_system->SetVoicePivot(12345, pivot);
  // The handle is checked here and not when it is attached, so the entry may exist until this
  // call.
  m_system->Update(0.01f, 0.01f);
  EXPECT_EQ(nullptr, m_system->GetVoicePivot(12345));
  vec<int32_t> none;
  m_system->GetVoicesOnPivot(plain, none);
  EXPECT_EQ(0, none.Count());
}

}  // namespace
