// Sound slots and groups: the description a play fills (seeded random
// volume, priority, cue scale), the play forms, cue points, and what the
// mix makes of slots, groups and pivots.
#include "kernel/scenegraph/sound/soundslot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "kernel/assets/assetmanager.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/sound/soundcontroller.h"
#include "kernel/scenegraph/sound/soundeffectnode.h"
#include "kernel/scenegraph/sound/soundgroup.h"
#include "kernel/scenegraph/sound/soundsystemnode.h"
#include "kernel/scenegraph/sound/subtitleslot.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/structtype.h"
#include "libs/adapter/sound/soundcurves.h"
#include "libs/adapter/sound/voiceplacement.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/toolbox/randomnumbers.h"
#include "tests/kernel/scenegraph/sound/soundnodefixture.h"
#include "tests/support/logcapture.h"

namespace {

// The tests play slots through the shared sound system and judge the result in two ways: from the
// voice behind the returned handle, or from the level the mixer puts out. A test first makes its
// sound asset, then a slot naming it, then plays it. A change to a voice, group or pivot shows in
// the output after mix passes, so the level checks go through SettledLevel. Handle 0 means that
// nothing was played.
class SoundSlotTest : public SoundNodeFixture {
protected:
  // A null name leaves the sound property untouched, while an empty string is still assigned, so
  // the two are different starting states.
  SoundSlot* MakeSlot(const char* sound) {
    SoundSlot* slot = Make<SoundSlot>(SoundSlot::s_type);
    if (sound) SetText(slot, "sound", sound);
    return slot;
  }
  SoundGroup* MakeGroup() { return Make<SoundGroup>(SoundGroup::s_type); }
  // The transform is set before the pivot is handed out, so a voice played on it starts at the
  // right place.
  PivotNode* PivotAt(const Vector& position) {
    PivotNode* pivot = Make<PivotNode>(PivotNode::s_type);
    pivot->GetTransform().SetWorldPosition(position);
    return pivot;
  }
  // The play volume a voice was given (its gain is the volume curve of it).
  float PlayedVolume(int handle) {
    // A missing voice gives -1, which lies outside the volume range. In the random volume test
    // such a value would drag the minimum below 0.4 and fail the check instead of passing
    // unnoticed.
    Voice* voice = m_system->GetVoice(handle);
    return voice ? InverseVolumeCurve(voice->GetBaseVolume()) : -1.0f;
  }
  // A few passes so the voice's state reaches the mixer.
  float SettledLevel() {
    // The level is read after the third pass, so a change made just before the call is not
    // measured while it is still on its way to the mixer.
    for (int i = 0; i < 3; ++i) MixPass();
    return Level();
  }
};

// A slot holds either a sound or a streaming sound. Setting a non-empty name for one clears the
// other, while an empty name clears nothing on the other side.
TEST_F(SoundSlotTest, AssetsExcludeEachOtherAndPriorityStaysPositive) {
  MakeSound("/sounds/a.wav", false);
  SoundSlot* slot = MakeSlot("/sounds/a.wav");
  EXPECT_STREQ("/sounds/a.wav", GetText(slot, "sound"));
  ASSERT_NE(nullptr, slot->GetSoundData());
  SetText(slot, "streamingSound", "");
  EXPECT_STREQ("/sounds/a.wav", GetText(slot, "sound")) << "an empty name leaves the sound";
  // The loaded data has to go along with the name, otherwise the slot would still have something
  // static to play.
  SetText(slot, "streamingSound", "/streams/music_track0.wav");
  EXPECT_STREQ("", GetText(slot, "sound"));
  EXPECT_EQ(nullptr, slot->GetSoundData());
  // Zero and a negative value both end up as 1, the lowest priority a slot can hold. The 7 set
  // afterwards shows that valid values pass unchanged.
  for (int priority : {0, -5}) {
    SetInteger(slot, "priority", priority);
    EXPECT_EQ(1, GetInteger(slot, "priority")) << priority;
  }
  SetInteger(slot, "priority", 7);
  EXPECT_EQ(7, GetInteger(slot, "priority"));
}

// A length of 50 means a random factor from 0.5 to 1.5 around the slot's volume. With 0.8 that
// gives 0.4 to 1.2, and the part above 1 is cut to 1.
TEST_F(SoundSlotTest, SeededRandomVolumeStaysInItsClampedRange) {
  MakeSound("/sounds/a.wav", false, 256);
  SoundSlot* slot = MakeSlot("/sounds/a.wav");
  SetNumber(slot, "volume", 0.8f);
  SetNumber(slot, "randomVolumeLength", 50.0f);
  // A fixed seed makes the 200 draws the same on each run, so the statistical limits below cannot
  // fail by chance.
  GetGlobalRandom().Seed(1234);
  // Both start outside the possible volumes, so the first play replaces them.
  float lowest = 2.0f, highest = -1.0f;
  int clamped = 0;
  for (int i = 0; i < 200; ++i) {
    const int handle = slot->Play(nullptr, Vector(0, 0, 0), 1.0f, 1.0f, 0.0f, 0.0f);
    ASSERT_NE(0, handle);
    const float v = PlayedVolume(handle);
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
    // The comparison adds 1 for a clamped play and 0 otherwise. The threshold sits just under 1
    // because the volume has been through the curve and back, which may cost a little precision.
    clamped += v > 0.9999f;
    // Stopping and mixing within the loop keeps the 200 plays from piling up as live voices, which
    // could make a later play fail.
    m_system->StopVoice(handle);
    MixPass();  // the sound thread releases the stopped voice
  }
  EXPECT_GE(lowest, 0.4f - 1e-4f);
  // Volumes from 0.4 to 0.45 need a factor of 0.5 to 0.5625, a sixteenth of the range. An even
  // spread puts about 12 of the 200 plays there.
  EXPECT_LT(lowest, 0.45f) << "the spread reaches down to 0.4";
  EXPECT_LE(highest, 1.0f + 1e-4f);
  // Factors from 1.25 to 1.5 are a quarter of the range, so about 50 plays should be clamped. The
  // limit of 20 leaves ample room.
  EXPECT_GT(clamped, 20) << "0.8 x 1.25 and above are clamped to 1";
  // The same seed gives the same plays.
  GetGlobalRandom().Seed(1234);
  // Filling the description directly draws the random values without starting a voice, so the two
  // volumes can be compared exactly, with no curve in between.
  SoundPlayParams params;
  slot->FillPlayParams(params);
  const float first = params.volume;
  GetGlobalRandom().Seed(1234);
  // The same structure is filled again, so equality also shows that the fill sets the volume
  // afresh and does not build on the earlier one.
  slot->FillPlayParams(params);
  EXPECT_EQ(first, params.volume);
  // The pitch spread is not clamped: 100 % gives [0, 2) x pitch.
  SetNumber(slot, "randomPitchLength", 100.0f);
  // With pitch 2 and a factor in [0, 2) the result lies in [0, 4). Values above 2 are legal here,
  // unlike a volume above 1.
  SetNumber(slot, "pitch", 2.0f);
  for (int i = 0; i < 100; ++i) {
    slot->FillPlayParams(params);
    EXPECT_GE(params.pitch, 0.0f);
    EXPECT_LT(params.pitch, 4.0f);
  }
}

// The play message exists in eleven forms: five take a position, five a pivot or controller, and
// one just a group. Arguments may be dropped from the end, and the dropped ones must fall back to
// defaults.
TEST_F(SoundSlotTest, EveryPlayFormHasItsOwnIdAndArguments) {
  MakeSound("/sounds/a.wav", true);
  SoundSlot* slot = MakeSlot("/sounds/a.wav");
  PivotNode* pivot = PivotAt(Vector(3.0f, 0.0f, 4.0f));
  struct Form {
    const char* signature;
    bool onPivot;
    // Counts the leading arguments the form takes. -1 marks the form that has neither a place nor
    // any of these numbers, which is different from 0, where the place is still given.
    int given;  // of volume, pitch, offset, delay
  };
  const Form forms[] = {
      {"play(group:entity,position:vector,volume:number,pitch:number,offsetSec:number, delay:number):integer", false, 4},
      {"play(group:entity,position:vector,volume:number,pitch:number,offsetSec:number):integer", false, 3},
      {"play(group:entity,position:vector,volume:number,pitch:number):integer", false, 2},
      {"play(group:entity,position:vector,volume:number):integer", false, 1},
      {"play(group:entity,position:vector):integer", false, 0},
      {"play(group:entity,pivotOrCtrl:entity,volume:number,pitch:number,offsetSec:number, delay:number):integer", true,
       4},
      {"play(group:entity,pivotOrCtrl:entity,volume:number,pitch:number,offsetSec:number):integer", true, 3},
      {"play(group:entity,pivotOrCtrl:entity,volume:number,pitch:number):integer", true, 2},
      {"play(group:entity,pivotOrCtrl:entity,volume:number):integer", true, 1},
      {"play(group:entity,pivotOrCtrl:entity):integer", true, 0},
      {"play(group:entity):integer", false, -1},
  };
  // A set drops duplicates, so two signatures sharing one id would leave fewer than eleven entries
  // at the end.
  std::set<uint32_t> ids;
  for (const Form& form : forms) {
    SCOPED_TRACE(form.signature);
    ids.insert(MessageIdOf(form.signature));
    ASSERT_TRUE(SoundSlot::s_type->HasMessage(MessageIdOf(form.signature)));
    // Cell 0 receives the returned handle and cell 1 is the group, left null here. The longest
    // form needs 2 + 3 + 4 = 9 cells.
    ValueCell cells[10] = {};
    int next = 2;
    if (form.onPivot) {
      // An entity takes one cell but a vector takes three, so the numbers start at cell 3 after a
      // pivot and at cell 5 after a position.
      SetCellPointer(&cells[next++], pivot);
    } else if (form.given >= 0) {
      SetCellVector(&cells[next], Vector(-2.0f, 0.0f, 1.0f));
      next += 3;
    }
    const float values[4] = {0.5f, 1.5f, 0.25f, 0.0f};
    // For the form without a place the count is -1, so the loop does not run.
    for (int i = 0; i < form.given; ++i) SetCellFloat(&cells[next + i], values[i]);
    Send(slot, form.signature, cells);
    const int handle = GetCellInt(&cells[0]);
    ASSERT_NE(0, handle);
    Voice* voice = m_system->GetVoice(handle);
    ASSERT_NE(nullptr, voice);
    // The volume is 0.5 when the form carries it. Otherwise the play must behave as if 1 had been
    // passed.
    EXPECT_NEAR(form.given >= 1 ? 0.5f : 1.0f, PlayedVolume(handle), 1e-5f);
    // The offset is passed in seconds and kept by the voice in milliseconds, so 0.25 becomes 250.
    EXPECT_EQ(form.given >= 3 ? 250 : 0, voice->startOffset);
    // A pivot form takes the pivot's world position, a position form the vector passed, and the
    // group-only form the origin.
    const Vector expected = form.onPivot ? Vector(3.0f, 0.0f, 4.0f)
                                         : (form.given >= 0 ? Vector(-2.0f, 0.0f, 1.0f) : Vector(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(expected, voice->GetPosition().GetVector());
    // A voice played at a plain position must not report a pivot, even though one exists in the
    // test.
    EXPECT_EQ(form.onPivot ? pivot : nullptr, m_system->GetVoicePivot(handle));
    m_system->StopVoice(handle);
  }
  EXPECT_EQ(11u, ids.size());
}

// Play uses the static sound alone. A slot with just a streaming name returns handle 0 and leaves
// no voice behind.
TEST_F(SoundSlotTest, AStreamingOnlySlotDoesNotPlay) {
  SoundSlot* slot = MakeSlot(nullptr);
  SetText(slot, "streamingSound", "/streams/music.wav");
  ValueCell cells[2] = {};
  Send(slot, "play(group:entity):integer", cells);
  EXPECT_EQ(0, GetCellInt(&cells[0]));
  EXPECT_EQ(0, m_system->GetVoiceCount());
}

TEST_F(SoundSlotTest, CuePointsAndTheirPositionScale) {
  SoundAsset* sound = MakeSound("/sounds/cues.wav", false, 88200, 44100);
  vec<SoundMarker> markers;
  // With a marker rate of 44100, positions 22050 and 44100 are the 0.5 and 1.0 seconds expected
  // from the list below.
  markers.PushBack(SoundMarker{{22050.0f}, 22050, SoundName("half")});
  markers.PushBack(SoundMarker{{44100.0f}, 44100, SoundName("one")});
  sound->GetData()->SetMarkers(markers, 44100);
  SoundSlot* slot = MakeSlot("/sounds/cues.wav");
  ValueCell result = 0;
  // The list comes back in the single result cell, and the caller owns it. It has to be destroyed
  // through its list type once the checks are done.
  Send(slot, "get_cue_points:list(CuePointInfo)", &result);
  ListStorage* list = ListType::GetStorage(&result);
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(2, list->Count());
  StructType* info = static_cast<StructType*>(ResolveDataType("CuePointInfo"));
  ASSERT_NE(nullptr, info);
  const char* names[] = {"half", "one"};
  const float times[] = {0.5f, 1.0f};
  for (int i = 0; i < 2; ++i) {
    // Fields are found by name through the struct type, so the test does not depend on their order
    // in the struct.
    EXPECT_STREQ(names[i], GetCellText(info->GetFieldCells(&(*list)[i], info->FindField("name"))));
    EXPECT_FLOAT_EQ(times[i], GetCellFloat(info->GetFieldCells(&(*list)[i], info->FindField("time_stamp"))));
  }
  ResolveDataType("list(CuePointInfo)")->DestroyValue(&result);

  // The voice's cue list scales into data frames; a cue rate of 0 counts
  // data frames (no division by zero).
  struct Case {
    int dataRate, cueRate;
    float scale;
  };
  // The scale is data rate over cue rate. With data at 22050 and cues at 44100 it is 0.5, so the
  // cue at 44100 falls on data frame 22050, still one second in.
  const Case cases[] = {{22050, 44100, 0.5f}, {44100, 44100, 1.0f}, {44100, 0, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cueRate);
    SoundData_XAudio2* data = sound->GetData();
    std::vector<int16_t> samples(4410, 100);
    // The samples and markers are replaced for each case, because the scale depends on both rates.
    // The voice has to be started after that to pick up the new pair.
    data->SetPcm(samples.data(), 4410, 1, c.dataRate, false, true);
    data->SetMarkers(markers, c.cueRate);
    const int handle = slot->Play(nullptr, Vector(0, 0, 0), 1.0f, 1.0f, 0.0f, 0.0f);
    Voice* voice = m_system->GetVoice(handle);
    ASSERT_NE(nullptr, voice);
    EXPECT_EQ(c.scale, voice->GetEventPositionScale());
    // The pointers are compared, not the contents: the voice reads the cue list held by the sound
    // data and has no copy of its own.
    ASSERT_EQ(data->GetCueList(), voice->GetEventList());
    EXPECT_STREQ("one", voice->GetEventList()->GetEventName(voice->GetEventList()->GetEvent(1)));
    EXPECT_TRUE(std::isfinite(voice->GetEventPositionScale()));
    m_system->StopVoice(handle);
  }
}

// Levels are compared as ratios, so the loudness of the test sound cancels out and just the effect
// of distance or attenuation remains.
TEST_F(SoundSlotTest, DistanceCurveAndMasterAttenuationInTheMix) {
  MakeSound("/sounds/hum.wav", true);
  SoundSlot* slot = MakeSlot("/sounds/hum.wav");
  SetNumber(slot, "minRange", 1.0f);
  SetNumber(slot, "maxRange", 100.0f);
  // A distance of 0.5 lies inside the minimum range of 1, which makes this the loud reference for
  // the far voice.
  const int nearVoice = slot->Play(nullptr, Vector(0.0f, 0.0f, 0.5f), 1.0f, 1.0f, 0.0f, 0.0f);
  ASSERT_NE(0, nearVoice);
  const float nearLevel = SettledLevel();
  ASSERT_GT(nearLevel, 0.01f);
  // The near voice has to end first, or it would be mixed into the level measured for the far one.
  m_system->StopVoice(nearVoice);
  const int farVoice = slot->Play(nullptr, Vector(0.0f, 0.0f, 50.0f), 1.0f, 1.0f, 0.0f, 0.0f);
  ASSERT_NE(0, farVoice);
  const float farLevel = SettledLevel();
  DistanceCurve curve;
  // The curve is built with the system's own roll-off scale, so the expected value follows the
  // setting the mix uses.
  curve.Build(1.0f, 100.0f, false, m_system->GetRollOffScale());
  const float expected = curve.Evaluate(50.0f) / curve.Evaluate(0.5f);
  // Guards the test itself: if both distances gave nearly the same gain, the ratio check would
  // pass even with no distance effect.
  ASSERT_LT(expected, 0.5f);
  EXPECT_NEAR(expected, farLevel / nearLevel, 0.02f);

  // The master attenuation scales the whole mix.
  SoundSystemNode* node = Make<SoundSystemNode>(SoundSystemNode::s_type);
  SetNumber(node, "masterAttenuationPC", -12.0f);
  const float attenuated = SettledLevel();
  // -12 dB is a gain of 10^(-12/20), about 0.251.
  EXPECT_NEAR(0.251f, attenuated / farLevel, 0.0025f);
  SetNumber(node, "masterAttenuationPC", -200.0f);
  // The attenuation stops at -96 dB, a gain of about 0.000016. An unclamped -200 dB would give
  // practically zero and miss the expected value by more than the tolerance.
  EXPECT_NEAR(std::pow(10.0f, -96.0f / 20.0f), SettledLevel() / farLevel, 1e-6f);
}

TEST_F(SoundSlotTest, AGroupAtVolumeZeroSilencesItsVoices) {
  MakeSound("/sounds/hum.wav", false);
  SoundSlot* slot = MakeSlot("/sounds/hum.wav");
  SoundGroup* group = MakeGroup();
  ValueCell cells[2] = {};
  // Cell 0 is kept for the returned handle, so the group goes into cell 1.
  SetCellPointer(&cells[1], group);
  Send(slot, "play(group:entity):integer", cells);
  ASSERT_NE(0, GetCellInt(&cells[0]));
  const float full = SettledLevel();
  ASSERT_GT(full, 0.01f);
  SetNumber(group, "volume", 0.0f);
  EXPECT_EQ(0.0f, GetNumber(group, "volume"));
  // The level has to be exactly zero, not merely small.
  EXPECT_EQ(0.0f, SettledLevel());
  SetNumber(group, "volume", 0.5f);
  // The same voice is heard again, so silence did not end it. The group volume goes through the
  // volume curve before it becomes a gain.
  EXPECT_NEAR(VolumeCurve(0.5f), SettledLevel() / full, 0.01f);
  // A group under a silent parent is silent too.
  SoundGroup* parent = MakeGroup();
  ValueCell parentCell = 0;
  SetCellPointer(&parentCell, parent);
  Send(group, "set_parent_group(entity)", &parentCell);
  SetNumber(parent, "volume", 0.0f);
  // The child group still stands at 0.5 and was audible just before, so this silence comes from
  // the parent.
  EXPECT_EQ(0.0f, SettledLevel());
}

// The sound is 3D, so the pivot's place decides how the voice is spread over left and right.
TEST_F(SoundSlotTest, AVoiceOnAPivotIsPannedAndFollowsIt) {
  MakeSound("/sounds/hum.wav", true);
  SoundSlot* slot = MakeSlot("/sounds/hum.wav");
  PivotNode* pivot = PivotAt(Vector(5.0f, 0.0f, 0.0f));
  const int handle = slot->PlayOn(nullptr, pivot, 1.0f, 1.0f, 0.0f, 0.0f);
  ASSERT_NE(0, handle);
  SettledLevel();
  EXPECT_GT(Right(), 2.0f * Left()) << "to the listener's right";
  // Just the pivot is moved and the voice is not touched, so a change of side shows that its
  // position is taken from the pivot while it plays.
  pivot->GetTransform().SetWorldPosition(Vector(-5.0f, 0.0f, 0.0f));
  SettledLevel();
  EXPECT_GT(Left(), 2.0f * Right()) << "followed across";
}

// The ramp advances in the system's update, but the event is sent by the group's own update. A
// message sent there is seen at the next system update, so the order of the calls below matters.
TEST_F(SoundSlotTest, GroupRampEventArrivesOnceAfterTheRamp) {
  SoundGroup* group = MakeGroup();
  // The event is the group's own "stop": its arrival shows as the stop
  // request the next platform update sees.
  const uint32_t id = MessageIdOf("stop");
  ValueCell event[3] = {};
  // The 64-bit message id fills the first two cells.
  SetCellInt64(event, id);
  SetNumber(group, "volume", 1.0f);
  ValueCell volume[2] = {};
  SetCellFloat(&volume[0], 0.0f);
  // The ramp runs from 1 to 0 over 2 seconds. The first update leaves it halfway, and the second
  // brings the total to 2.5 seconds, past its end.
  SetCellFloat(&volume[1], 2.0f);
  Send(group, "set_volume(number,number)", volume);
  Send(group, "set_ramp_event(biginteger)", event);
  m_system->Update(1.0f, 1.0f);
  group->Update();
  EXPECT_TRUE(group->GetBuffer().IsRampRunning());
  // The group has been updated once by now, so an event sent while the ramp still runs would
  // already be wrong.
  EXPECT_FALSE(group->GetBuffer().IsStopSeen());
  m_system->Update(1.5f, 1.5f);
  EXPECT_EQ(0.0f, group->GetBuffer().GetCurrentVolume());
  group->Update();  // the ramp is over: the event sends "stop" to the group
  m_system->Update(0.01f, 0.01f);
  EXPECT_TRUE(group->GetBuffer().IsStopSeen()) << "the event arrived";
  m_system->Update(0.01f, 0.01f);
  // A further group update with the ramp long over gives the event a chance to be sent again, and
  // the following system update would show it.
  group->Update();
  m_system->Update(0.01f, 0.01f);
  EXPECT_FALSE(group->GetBuffer().IsStopSeen()) << "and only once";
}

TEST_F(SoundSlotTest, SetEffectTakesOnlyEffectNodes) {
  SoundGroup* group = MakeGroup();
  SoundEffectNode* effect = Make<SoundEffectNode>(SoundEffectNode::s_type);
  ValueCell cell = 0;
  SetCellPointer(&cell, effect);
  Send(group, "set_effect(entity)", &cell);
  // The group's buffer holds the address of the processor inside the effect node, not of the node.
  EXPECT_EQ(&effect->GetProcessor(), group->GetBuffer().GetEffectProcessor());
  LogCapture capture;
  // A group is a valid entity of the wrong type. It must be refused with one warning, and the
  // effect set before must stay in place.
  SetCellPointer(&cell, MakeGroup());
  Send(group, "set_effect(entity)", &cell);
  ASSERT_EQ(1u, capture.Warnings().size());
  EXPECT_EQ("SoundSystem#SoundGroup_Node", capture.Warnings()[0].identifier);
  EXPECT_EQ("Entity specified in SoundGroup::set_effect() must be a SoundEffectNode.", capture.Warnings()[0].text);
  EXPECT_EQ(&effect->GetProcessor(), group->GetBuffer().GetEffectProcessor());
  // Null is the way to remove the effect and is not treated as a wrong type.
  SetCellPointer(&cell, nullptr);
  Send(group, "set_effect(entity)", &cell);
  EXPECT_EQ(nullptr, group->GetBuffer().GetEffectProcessor());
}

TEST_F(SoundSlotTest, TheSystemNodeFindsAVoicesSlotAndController) {
  MakeSound("/sounds/hum.wav", false);
  SoundSlot* slot = MakeSlot("/sounds/hum.wav");
  SoundSystemNode* node = Make<SoundSystemNode>(SoundSystemNode::s_type);
  SoundController* controller = Make<SoundController>(SoundController::s_type);
  const int plain = slot->Play(nullptr, Vector(0, 0, 0), 1.0f, 1.0f, 0.0f, 0.0f);
  // A controller may stand where a pivot is expected, and the voice is then tied to it.
  const int controlled = slot->PlayOn(nullptr, controller, 1.0f, 1.0f, 0.0f, 0.0f);
  struct Case {
    int handle;
    Entity* slot;
    Entity* controller;
  };
  // The last handle matches no voice, and both questions must then answer null.
  const Case cases[] = {{plain, slot, nullptr}, {controlled, slot, controller}, {9999, nullptr, nullptr}};
  for (const Case& c : cases) {
    ValueCell cells[2] = {};
    SetCellInt(&cells[1], c.handle);
    Send(node, "get_voice_soundslot(integer):entity", cells);
    EXPECT_EQ(c.slot, GetCellEntity(&cells[0])) << c.handle;
    // The array is reused for the second message, so the handle is written again in case the first
    // call changed the cell.
    SetCellInt(&cells[1], c.handle);
    Send(node, "get_sound_controller(integer):entity", cells);
    EXPECT_EQ(c.controller, GetCellEntity(&cells[0])) << c.handle;
  }
  // A destroyed slot is no longer named.
  Delete(slot);
  ValueCell cells[2] = {};
  // The voice's handle is asked about after its slot is gone. The answer must be null and not the
  // old address.
  SetCellInt(&cells[1], plain);
  Send(node, "get_voice_soundslot(integer):entity", cells);
  EXPECT_EQ(nullptr, GetCellEntity(&cells[0]));
}

// Deleting a slot releases its sound asset, which frees its samples while
// the slot's voice still plays: the voice ends and the mixer stays silent.
TEST_F(SoundSlotTest, DeletingASlotWhoseVoicePlaysEndsTheVoice) {
  MakeSound("/sounds/a.wav", false);
  SoundSlot* slot = MakeSlot("/sounds/a.wav");
  const int handle = slot->Play(nullptr, Vector(0, 0, 0), 1.0f, 1.0f, 0.0f, 0.0f);
  ASSERT_NE(0, handle);
  EXPECT_GT(SettledLevel(), 0.01f);
  Delete(slot);
  // The slot was the sole user of the asset, so its deletion must free it. If the asset lived on,
  // the rest would not test a voice that loses its samples.
  ASSERT_EQ(nullptr, AssetManager::GetInstance()->FindAsset("/sounds/a.wav", SoundAsset::s_type))
      << "the asset went with its last user";
  PumpOnly(2);
  // The handle stops counting as playing first. The voice itself is checked after a further mix
  // pass, as that is where stopped voices are released.
  EXPECT_FALSE(m_system->IsPlaying(handle));
  MixPass();
  EXPECT_EQ(nullptr, m_system->GetVoice(handle));
  EXPECT_EQ(0.0f, Level());
}

TEST_F(SoundSlotTest, SubtitlesFollowTheSlotsSoundName) {
  // The part before # is the sound's key, followed by a start and an optional end time. The hero
  // line covers 0 to 2 seconds, and the villain line starts at 1 second with no end given.
  m_texts->Add("/subs.txt", {{"vo_hero_01#00:00:000->00:02:000", "hero"}, {"vo_villain#00:01:000", "villain"}});
  SubtitleSlot* subtitles = Make<SubtitleSlot>(SubtitleSlot::s_type);
  subtitles->SetTextRes("/subs.txt");
  MakeSound("/sounds/vo_hero_01_uk_pc.wav", false, 256);
  MakeSound("/sounds/vo_hero_01.wav", false, 256);
  MakeSound("/sounds/vo_villain.wav", false, 256);
  SoundSlot* localised = MakeSlot("/sounds/vo_hero_01_uk_pc.wav");
  SoundSlot* plain = MakeSlot("/sounds/vo_hero_01.wav");
  SoundSlot* villain = MakeSlot("/sounds/vo_villain.wav");
  // The folder, extension and the _uk_pc ending are not part of the key, so a localised recording
  // shares its lines with the plain one.
  EXPECT_EQ(SubtitleKeyHash("vo_hero_01"), SubtitleSlot::SoundSlotKeyHash(localised));
  struct Case {
    Entity* slot;
    float time;
    int line;
  };
  // Consecutive asks about different slots each derive their own key.
  const Case cases[] = {{localised, 1.0f, 0}, {plain, 1.5f, 0}, {villain, 1.5f, 1}, {villain, 0.5f, -1},
                        {localised, 2.5f, -1}, {subtitles, 0.5f, -1}};
  // The result is the line's index in the text, or -1. The villain gets 1 at 1.5 seconds but -1 at
  // 0.5, before its line starts, and an entity that is no slot gets -1.
  for (const Case& c : cases) {
    ValueCell cells[3] = {};
    SetCellPointer(&cells[1], c.slot);
    SetCellFloat(&cells[2], c.time);
    Send(subtitles, "GetIndexFromSoundSlotAndTime(soundslot:entity, time:number):integer", cells);
    EXPECT_EQ(c.line, GetCellInt(&cells[0])) << c.time;
  }
  // The cached key follows a change of the slot's sound.
  SetText(villain, "sound", "/sounds/vo_hero_01.wav");
  EXPECT_EQ(0, subtitles->GetIndexFromSoundSlotAndTime(villain, 1.5f));
  ValueCell has[2] = {};
  SetCellPointer(&has[1], plain);
  Send(subtitles, "HasSubtitleForSoundSlot(soundslot:entity):truth", has);
  EXPECT_TRUE(GetCellTruth(&has[0]));
  SetCellPointer(&has[1], subtitles);
  Send(subtitles, "HasSubtitleForSoundSlot(soundslot:entity):truth", has);
  EXPECT_FALSE(GetCellTruth(&has[0])) << "no slot: the unkeyed timeline has no lines here";
}

// The distance, reverb, doppler and obstruction settings need a 3D sound, the centre channel
// setting is open to flat mono or no sound, and the LFE level is closed for 5.1.
TEST_F(SoundSlotTest, EditorListDisablesWhatTheSoundCannotUse) {
  struct Case {
    const char* name;
    int channels;  // 0: no sound loaded
    bool is3D;
    bool rangesEnabled, centreEnabled, lfeEnabled;
  };
  const Case cases[] = {
      {"none", 0, false, false, true, true},       {"flat mono", 1, false, false, true, true},
      {"3D mono", 1, true, true, false, true},     {"flat stereo", 2, false, false, false, true},
      {"flat 5.1", 6, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Channel count and 3D flag go into the name, such as 13d.wav for 3D mono, so no two cases
    // share an asset.
    std::string name = std::string("/sounds/") + std::to_string(c.channels) + (c.is3D ? "3d" : "") + ".wav";
    SoundSlot* slot = MakeSlot("");
    if (c.channels > 0) {
      SoundAsset* sound = MakeSound(name.c_str(), c.is3D);
      std::vector<int16_t> samples(static_cast<size_t>(600 * c.channels), 100);
      // The samples are replaced to get the wanted channel count before the slot is given the
      // sound.
      sound->GetData()->SetPcm(samples.data(), 600, c.channels, 44100, c.is3D, false);
      SetText(slot, "sound", name.c_str());
    }
    vec<ValueCell*> list;
    slot->CollectPropertyInstances(list);
    auto enabled = [&](const char* property) {
      // A property missing from the list fails the expectation and then counts as disabled, so a
      // null instance is never read.
      ValueCell* instance = FindPropertyInstance(GetPropertyId(property), slot, list);
      EXPECT_NE(nullptr, instance) << property;
      return instance && PropertyInstance(instance).IsEnabled();
    };
    for (const char* property : {"minRange", "maxRange", "reverbMinRange", "reverbMaxRange", "reverbMixFactor",
                                 "dopplerFactor", "enableObstructionAndOcclusion"})
      EXPECT_EQ(c.rangesEnabled, enabled(property)) << property;
    EXPECT_EQ(c.centreEnabled, enabled("useCenterChannelOnly"));
    EXPECT_EQ(c.lfeEnabled, enabled("lfeChannelLevel"));
    EXPECT_TRUE(enabled("volume"));
    // The buttons close the slot's own list; the asset's properties follow.
    int play = -1;
    // The owner is compared too, because the list also holds properties that belong to the asset.
    for (int i = 0; i < list.Count(); ++i)
      if (PropertyInstance(list[i]).IsMessage() && PropertyInstance(list[i]).GetOwner() == slot &&
          std::string(PropertyInstance(list[i]).GetText(PI_PROPERTYNAME)) == "editor_play")
        play = i;
    ASSERT_GE(play, 0);
    // Makes sure there is an entry after the play button before it is read as the stop button.
    ASSERT_LT(play + 1, list.Count());
    EXPECT_STREQ("editor_stop", PropertyInstance(list[play + 1]).GetText(PI_PROPERTYNAME));
    for (int i : {play, play + 1}) EXPECT_STREQ("Audition", PropertyInstance(list[i]).GetText(PI_SUBCATEGORY));
    const int assetStart = play + 2;
    std::set<std::string> assetNames;
    for (int i = assetStart; i < list.Count(); ++i) {
      const PropertyInstance instance(list[i]);
      assetNames.insert(instance.GetText(PI_PROPERTYNAME));
      EXPECT_NE(slot, instance.GetOwner());
      // Properties that the base asset type already has must be left out, so just those added by
      // the sound asset may appear.
      EXPECT_FALSE(Asset::s_type->HasProperty(instance.GetId())) << instance.GetText(PI_PROPERTYNAME);
      EXPECT_EQ("Asset Properties (" + name + ")", std::string(instance.GetText(PI_CATEGORY)));
    }
    const std::set<std::string> soundAssetNames = {"looping", "is3d", "xmaquality", "mp3compressionratio", "useadpcm",
                                                   "pcsamplerate"};
    // Without a sound there is no asset to describe, and the list must end with the stop button.
    EXPECT_EQ(c.channels > 0 ? soundAssetNames : std::set<std::string>(), assetNames);
    // The instances refer to the slot as their owner, so they are freed before it.
    DeletePropertyInstances(list);
    Delete(slot);
  }
}

}  // namespace
