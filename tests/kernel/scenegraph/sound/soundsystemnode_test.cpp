/*
 * Drives the script-facing sound node against a running KernelSoundSystem whose mixer is pumped by
 * hand, and checks that what a script writes arrives in the system. The fixture brings up the
 * stream manager, the test options and the system in that order, and takes them down in reverse
 * once the scene's nodes are gone. Tests reach the node through property ids and message
 * signatures with raw value cells, then read the outcome from the system's getters or from
 * captured mixer output. A second, plain fixture runs the node with no sound system present, where
 * a property must still give a usable default.
 */
#include "kernel/scenegraph/sound/soundsystemnode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/sound/kernelsoundsystem.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/mediastream/mediastream.h"
#include "libs/adapter/sound/soundenvironment.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/multithreading/thread.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "tests/support/logcapture.h"

namespace {

class SoundSystemNodeTest : public SceneFixture {
protected:
  void SetUp() override {
    SceneFixture::SetUp();
    RegisterSoundSystemNodeType();
    m_streams.reset(new MediaStreamManager());
    m_options.manualPump = true;
    m_options.captureOutput = true;
    m_options.deviceChannels = 2;
    // Hands over the address of a fixture member, so the options are filled in first, and TearDown
    // withdraws the pointer before the fixture object goes away.
    XAudio2SetTestOptions(&m_options);
    m_system.reset(new KernelSoundSystem());
    ASSERT_TRUE(m_system->Start(SoundSystemSettings()));
  }
  void TearDown() override {
    // The nodes go first, while the sound system and their registered type both still exist.
    DeleteAllNodes();
    m_system->Stop();
    m_system.reset();
    XAudio2SetTestOptions(nullptr);
    m_streams.reset();
    UnregisterSoundSystemNodeType();
    SceneFixture::TearDown();
  }
  SoundSystemNode* MakeSoundNode() { return Make<SoundSystemNode>(SoundSystemNode::s_type); }
  // The cells carry arguments and result in one array. A signature with a return type keeps cell 0
  // for the result and starts its arguments at cell 1; one without starts its arguments at cell 0.
  // A vector takes three cells and a quaternion four.
  void Send(Entity* e, const char* signature, ValueCell* cells) {
    e->SendMessage(static_cast<uint32_t>(GetMessageId(signature)), cells);
  }
  void SetNumber(Entity* e, const char* name, float value) {
    ValueCell cell = 0;
    SetCellFloat(&cell, value);
    e->SetProperty(GetPropertyId(name), &cell);
  }
  void SetInteger(Entity* e, const char* name, int value) {
    ValueCell cell = 0;
    SetCellInt(&cell, value);
    e->SetProperty(GetPropertyId(name), &cell);
  }
  int GetInteger(Entity* e, const char* name) {
    ValueCell cell = 0;
    e->GetProperty(GetPropertyId(name), &cell);
    return GetCellInt(&cell);
  }
  // Left-channel level of a 2D loop after one mixer pass.
  float MixedLevel() {
    m_system->Update(0.01f, 0.01f);
    // The pass count is read before the pump. Read afterwards, it could already include the pumped
    // pass, and the loop below would wait for another one that nobody asks for.
    const uint64_t before = m_system->GetSoundThreadPasses();
    m_system->GetEngine()->Pump(1);
    while (m_system->GetSoundThreadPasses() == before) YieldThread();
    const std::vector<float> out = m_system->GetEngine()->GetCapturedOutput();
    // The output interleaves two channels, so the second to last sample is the left one of the
    // final frame. With nothing captured the level counts as 0.
    return out.empty() ? 0.0f : std::fabs(out[out.size() - 2]);
  }
  // Plays 44100 mono samples that all hold 8192, a quarter of the 16-bit full scale. The signal is
  // constant, so one output sample is enough to measure its level. Returns the voice handle, which
  // the callers check against 0 for failure.
  int PlayFlatLoop() {
    std::vector<int16_t> samples(44100, 8192);
    m_data.emplace_back(new SoundData_XAudio2());
    m_data.back()->SetPcm(samples.data(), 44100, 1, 44100, false, true);
    return m_system->PlaySound(m_data.back().get(), SoundPlayParams());
  }

  std::unique_ptr<MediaStreamManager> m_streams;
  XAudio2TestOptions m_options;
  std::unique_ptr<KernelSoundSystem> m_system;
  // Keeps the sound data alive for the whole test; it is freed with the fixture object, after
  // TearDown has stopped and destroyed the system that plays it.
  std::vector<std::unique_ptr<SoundData_XAudio2>> m_data;
};

TEST_F(SoundSystemNodeTest, SettingsReachThePlatform) {
  SoundSystemNode* node = MakeSoundNode();
  // The same property answers to two spellings, maxVoices here and max_voices below.
  EXPECT_EQ(1024, GetInteger(node, "maxVoices"));
  SetInteger(node, "max_voices", 3);
  EXPECT_EQ(1024, GetInteger(node, "max_voices")) << "writes are ignored";
  SetNumber(node, "roll_off_scale", 2.5f);
  EXPECT_EQ(2.5f, m_system->GetRollOffScale());
  SetInteger(node, "linearDistAtt", 1);
  EXPECT_TRUE(m_system->IsLinearDistanceAttenuation());
  SetNumber(node, "masterAttenuationPC", -12.0f);
  // -12 dB is 10^(-12/20), about 0.251 as a linear gain.
  EXPECT_NEAR(0.251f, m_system->GetMasterGain(), 0.0025f);
  EXPECT_EQ(-12.0f, node->GetMasterAttenuationPC());
  // The gain stops at 10^(-96/20), about 0.0000158; without the limit -200 dB would give 10^-10.
  // The tolerance of 1e-7 is tight enough to tell the two apart.
  SetNumber(node, "masterAttenuationPC", -200.0f);
  EXPECT_NEAR(std::pow(10.0f, -96.0f / 20.0f), m_system->GetMasterGain(), 1e-7f) << "clamped to -96 dB";
  SetNumber(node, "movieAttenuation", -6.0f);
  // The movie gain is relative to the master gain, which still stands at its -96 dB limit here:
  // about 0.501 times 0.0000158. Hence the very small tolerance.
  EXPECT_NEAR(std::pow(10.0f, -6.0f / 20.0f) * m_system->GetMasterGain(), m_system->GetMovieGain(), 1e-9f);
  SetInteger(node, "multiListenerDistanceAttenuationType", 1);
  SetNumber(node, "multiListenerSeparationPanning", 0.75f);
  SetInteger(node, "multiListenerDisableDoppler", 1);
  EXPECT_EQ(1, m_system->GetMultiListenerSettings().distanceAttenuationType);
  EXPECT_EQ(0.75f, m_system->GetMultiListenerSettings().separationPanning);
  EXPECT_TRUE(m_system->GetMultiListenerSettings().disableDoppler);
  // A node made later starts from the platform's values.
  LogCapture capture;
  // The capture began after the first node was made, so the single warning expected below belongs
  // to this second one.
  SoundSystemNode* second = MakeSoundNode();
  EXPECT_EQ(1, second->GetDistanceAttenuationType());
  EXPECT_EQ(0.75f, second->GetSeparationPanning());
  ASSERT_EQ(1u, capture.Warnings().size());
  EXPECT_EQ("MoreThanOneSoundSystemNode", capture.Warnings()[0].identifier);
  EXPECT_EQ("There is more than one SoundSystemNode\n", capture.Warnings()[0].text);
  EXPECT_EQ(second, SoundSystemNode::GetCurrent());
  // Deleting the older node must not disturb the current one; the pointer becomes null when the
  // current node itself is deleted.
  Delete(node);
  EXPECT_EQ(second, SoundSystemNode::GetCurrent());
  Delete(second);
  EXPECT_EQ(nullptr, SoundSystemNode::GetCurrent());
}

// Collects the property instances as an editor would, finds each one by property id and compares
// its caption and subcategory. The ids are looked up by the script names, while the captions are
// separate display texts.
TEST_F(SoundSystemNodeTest, TheEditorShowsTheSplitScreenSettingsTogether) {
  SoundSystemNode* node = MakeSoundNode();
  PropertyInstanceList list;
  node->CollectPropertyInstances(list);
  const std::pair<const char*, const char*> expected[] = {
      {"multiListenerDisableOrientationPanning", "Disable Orientation Panning"},
      {"multiListenerDisableDoppler", "Disable Doppler"},
      {"multiListenerDistanceAttenuationType", "Distance Attenuation"},
      {"multiListenerSeparationPanning", "Separation Panning"},
      {"multiListenerGeneralAttenuation", "General Attenuation"},
  };
  for (const auto& entry : expected) {
    ValueCell* instance = FindPropertyInstance(GetPropertyId(entry.first), node, list);
    // Has to stop the test on null, because the next lines wrap the pointer and read through it.
    ASSERT_NE(nullptr, instance) << entry.first;
    EXPECT_STREQ(entry.second, PropertyInstance(instance).GetText(PI_CAPTION));
    EXPECT_STREQ("Split Screen", PropertyInstance(instance).GetText(PI_SUBCATEGORY));
  }
  ValueCell* master = FindPropertyInstance(GetPropertyId("masterAttenuationPC"), node, list);
  ASSERT_NE(nullptr, master);
  EXPECT_STREQ("PC", PropertyInstance(master).GetText(PI_SUBCATEGORY));
  // The collected instances are released by hand, while the node they were collected from still
  // exists.
  DeletePropertyInstances(list);
}

// Measures the level before and after the change and compares the ratio, so the sample value and
// any constant gain in the path cancel out.
TEST_F(SoundSystemNodeTest, MasterAttenuationScalesTheMix) {
  MakeSoundNode();
  ASSERT_NE(0, PlayFlatLoop());
  // The result of this pass is dropped; the level is taken from the following one. The same is
  // done after the attenuation changes, so neither measurement comes from the first pass after a
  // change.
  MixedLevel();
  const float full = MixedLevel();
  // Also keeps the division at the end away from a silent, near-zero level.
  ASSERT_GT(full, 0.01f);
  SetNumber(SoundSystemNode::GetCurrent(), "masterAttenuationPC", -12.0f);
  MixedLevel();
  const float attenuated = MixedLevel();
  EXPECT_NEAR(std::pow(10.0f, -0.6f), attenuated / full, 0.0025f);
}

TEST_F(SoundSystemNodeTest, ListenersInRangeArePlacedAndMarked) {
  SoundSystemNode* node = MakeSoundNode();
  ValueCell count = 0;
  SetCellInt(&count, 2);
  Send(node, "setNumberOfListeners(integer)", &count);
  ASSERT_EQ(2, m_system->GetListenerCount());
  // Eleven cells: the index in 0, the position in 1 to 3, the orientation in 4 to 7 and the pan
  // position in 8 to 10.
  ValueCell cells[11] = {};
  SetCellInt(&cells[0], 2);
  SetCellVector(&cells[1], Vector(7.0f, 8.0f, 9.0f));
  SetCellQuat(&cells[4], Quat());
  SetCellVector(&cells[8], Vector(1.0f, 1.0f, 1.0f));
  Send(node, "setListener(integer,vector,quaternion,vector)", cells);
  EXPECT_FALSE(m_system->IsListenerSetByScript()) << "index 2 of 2 is ignored";
  // Just the index changes; position, orientation and pan position are reused from the ignored
  // call. With two listeners, 1 is the highest valid index.
  SetCellInt(&cells[0], 1);
  Send(node, "setListener(integer,vector,quaternion,vector)", cells);
  EXPECT_TRUE(m_system->IsListenerSetByScript());
  EXPECT_EQ(Vector(7.0f, 8.0f, 9.0f), m_system->GetListener(1).position.GetVector());
  EXPECT_EQ(Vector(1.0f, 1.0f, 1.0f), m_system->GetListener(1).panPosition.GetVector());
  // The deprecated form: position, orientation, index; pan = position.
  ValueCell old[8] = {};
  SetCellVector(&old[0], Vector(-1.0f, 0.0f, 2.0f));
  SetCellQuat(&old[3], Quat());
  SetCellInt(&old[7], 0);
  // This form puts the index last, in cell 7, behind three position cells and four orientation
  // cells.
  Send(node, "set_listener(vector,quaternion,integer)", old);
  EXPECT_EQ(Vector(-1.0f, 0.0f, 2.0f), m_system->GetListener(0).panPosition.GetVector());
}

// Sends the handle messages with a live handle and with 4242, which names no voice. An unknown
// handle has to give a neutral answer or do nothing.
TEST_F(SoundSystemNodeTest, HandleMessagesAcceptAnyHandle) {
  SoundSystemNode* node = MakeSoundNode();
  const int voice = PlayFlatLoop();
  ASSERT_NE(0, voice);
  ValueCell query[2] = {};
  SetCellInt(&query[1], voice);
  Send(node, "isplaying(integer):truth", query);
  EXPECT_TRUE(GetCellTruth(&query[0]));
  SetCellInt(&query[1], 4242);
  Send(node, "isplaying(integer):truth", query);
  EXPECT_FALSE(GetCellTruth(&query[0]));
  // The result cell is preset to 9 so that the 0 below proves the message wrote it; the argument
  // cell still holds the unknown handle 4242.
  SetCellFloat(&query[0], 9.0f);
  Send(node, "get_voice_time(integer):number", query);
  EXPECT_EQ(0.0f, GetCellFloat(&query[0]));
  // Attach through the message, then detach every voice of the pivot.
  PivotNode* pivot = Make<PivotNode>(PivotNode::s_type);
  ValueCell attach[2] = {};
  SetCellInt(&attach[0], voice);
  SetCellPointer(&attach[1], pivot);
  Send(node, "set_voice_pivot(integer,entity)", attach);
  EXPECT_EQ(pivot, m_system->GetVoicePivot(voice));
  // The handles on the pivot come as a new list.
  ListType* listType = static_cast<ListType*>(ResolveDataType("list(integer)"));
  ASSERT_NE(nullptr, listType);
  ValueCell listQuery[2] = {};
  SetCellPointer(&listQuery[1], pivot);
  Send(node, "get_all_voices_on_pivot(entity):list(integer)", listQuery);
  // Cell 0 now holds a list value, and its storage is reached through the list type instead of a
  // plain cell getter.
  ListStorage* listed = ListType::GetStorage(&listQuery[0]);
  ASSERT_NE(nullptr, listed);
  ASSERT_EQ(1, listed->Count());
  EXPECT_EQ(voice, GetCellInt(&(*listed)[0]));
  // The caller owns the returned list and has to destroy it through its type; a plain cell has no
  // cleanup of its own.
  listType->DestroyValue(&listQuery[0]);
  ValueCell pivotCell = 0;
  SetCellPointer(&pivotCell, pivot);
  Send(node, "detach_all_voices_on_pivot(entity)", &pivotCell);
  EXPECT_EQ(nullptr, m_system->GetVoicePivot(voice));
  ValueCell stop = 0;
  SetCellInt(&stop, 4242);
  Send(node, "stop(integer)", &stop);
  // Stopping an unknown handle must leave the playing voice alone.
  EXPECT_TRUE(m_system->IsPlaying(voice));
  SetCellInt(&stop, voice);
  Send(node, "stop(integer)", &stop);
  EXPECT_FALSE(m_system->IsPlaying(voice));
}

TEST_F(SoundSystemNodeTest, VoicesMoveWhilePlayingAndStopAllEndsEveryOne) {
  SoundSystemNode* node = MakeSoundNode();
  const int voice = PlayFlatLoop();
  ASSERT_NE(0, voice);
  ValueCell move[4] = {};
  SetCellInt(&move[0], voice);
  SetCellVector(&move[1], Vector(2.0f, 3.0f, 4.0f));
  Send(node, "set_voice_pos(integer,vector)", move);
  ASSERT_NE(nullptr, m_system->GetVoice(voice));
  EXPECT_EQ(Vector(2.0f, 3.0f, 4.0f), m_system->GetVoice(voice)->GetPosition().GetVector());
  const int other = PlayFlatLoop();
  ASSERT_NE(0, other);
  // The message has no arguments and no result, so no cells are passed.
  Send(node, "stop_all", nullptr);
  EXPECT_FALSE(m_system->IsPlaying(voice));
  EXPECT_FALSE(m_system->IsPlaying(other));
}

// Adds boxes around the listener point and checks two separate effects: the box count, which
// follows occluder geometry, and the environment found at the point, which follows the reverb
// boxes.
TEST_F(SoundSystemNodeTest, EnvironmentBoxesNeedAnOcclusionWithoutADefinition) {
  SoundSystemNode* node = MakeSoundNode();
  // Cells 0 to 2 hold the position, 3 to 6 the orientation, 7 to 9 the size, 10 a number, 11 the
  // definition entity, 12 the occlusion, 13 the occluder flag and 14 the last number of the longer
  // signature. Cell 11 stays zero throughout, so no box here has a definition.
  ValueCell cells[15] = {};
  SetCellVector(&cells[0], Vector(0.0f, 0.0f, 0.0f));
  SetCellQuat(&cells[3], Quat());
  SetCellVector(&cells[7], Vector(10.0f, 10.0f, 10.0f));
  SetCellFloat(&cells[10], 1.0f);
  SoundEnvironmentManager& environments = m_system->GetEnvironmentManager();
  // Where the listener at (1, 1, 1) takes its reverb from (the root
  // environment outside every box).
  auto reverbAtPoint = [&environments]() {
    vec<SoundEnvironmentHit> hits;
    environments.Query(Vector4(1.0f, 1.0f, 1.0f, 1.0f), hits);
    // Anything but exactly one hit gives null, so the comparisons with the root also fail if the
    // point reports several environments or none.
    return hits.Count() == 1 ? hits[0].environment : nullptr;
  };
  SoundEnvironmentDesc* root = &environments.GetRoot();
  ASSERT_EQ(root, reverbAtPoint());
  // No occlusion, no definition, no occluder: nothing is kept.
  SetCellFloat(&cells[12], 0.0f);
  Send(node, "add_environment_box(vector,quaternion,vector,number,entity,number,truth)", cells);
  EXPECT_EQ(0, environments.GetBoxCount());
  EXPECT_EQ(root, reverbAtPoint());
  // An occluder is geometry only; an occlusion makes a reverb environment.
  SetCellTruth(&cells[13], true);
  Send(node, "add_environment_box(vector,quaternion,vector,number,entity,number,truth)", cells);
  EXPECT_EQ(1, environments.GetBoxCount());
  EXPECT_EQ(root, reverbAtPoint());
  SetCellTruth(&cells[13], false);
  SetCellFloat(&cells[12], 0.5f);
  Send(node, "add_environment_box(vector,quaternion,vector,number,entity,number,truth,number)", cells);
  // The count stays at 1 from the occluder added before; the reverb box shows up through the query
  // instead.
  EXPECT_EQ(1, environments.GetBoxCount());
  SoundEnvironmentDesc* box = reverbAtPoint();
  ASSERT_NE(nullptr, box);
  EXPECT_NE(root, box);
  EXPECT_EQ(0.5f, box->occlusion);
  EXPECT_EQ(Vector(10.0f, 10.0f, 10.0f), box->size.GetVector());
  // Clears both kinds at once: the occluder leaves the count and the reverb box no longer covers
  // the point.
  Send(node, "clear_geometry", nullptr);
  EXPECT_EQ(0, environments.GetBoxCount());
  EXPECT_EQ(root, reverbAtPoint());
}

}  // namespace

namespace {

// A scene written by a tool without a sound system keeps the platform's
// default roll-off in its saved values.
class SoundSystemNodeWithoutSystemTest : public SceneFixture {};

TEST_F(SoundSystemNodeWithoutSystemTest, SavesThePlatformDefaults) {
  // The default is only put to the test while no system is up, so one left running by an earlier
  // test has to fail here.
  ASSERT_EQ(nullptr, SoundSystem::Get());
  RegisterSoundSystemNodeType();
  SoundSystemNode* node = Make<SoundSystemNode>(SoundSystemNode::s_type);
  ValueCell cell = 0;
  node->GetProperty(GetPropertyId("rollOffScale"), &cell);
  EXPECT_EQ(1.0f, GetCellFloat(&cell));
  // This fixture does not know the node type, so the test cleans up itself, with the nodes deleted
  // before their type is unregistered.
  DeleteAllNodes();
  UnregisterSoundSystemNodeType();
}

}  // namespace
