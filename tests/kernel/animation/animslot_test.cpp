/*
 * Drives one AnimBlendSource through its slot and clip and checks the clock, eases, track lookups,
 * name resolution and queued messages. Step advances the frame time and applies m_source directly,
 * without evaluating the layer or updating the character, so messages stay queued and their counts
 * add up over a test. The source binds to the clip through the slot and the character's model;
 * losing either one unbinds it at the next Step. Script messages are sent through arrays of cells
 * in which the result comes first and the arguments follow it.
 */
#include "kernel/animation/animslot.h"

#include <cmath>
#include <string>

#include "kernel/animation/animdata.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/memory/allocatorids.h"
#include "tests/kernel/animation/animfixture.h"

namespace {

class AnimSlotTest : public AnimFixture {
protected:
  void SetUp() override {
    AnimFixture::SetUp();
    m_model = LoadSkeletonModel("/models/slotted.model", {"b0", "b1"}, {-1, 0}, {"smile"});
    // Three frames spread over two seconds, so one second is one frame and clip times can be read
    // as frame numbers.
    m_clip = m_assets->AddAnimation("walk.animation", 3, 2.0f);
    // Track 0 animates b1 (x = 0, 1, 2), track 1 animates b0 (y = 0, 2, 4).
    CompactSkeletalAnimData* data = new CompactSkeletalAnimData(&m_clip->GetClipInfo(), ALLOCATOR_DEFAULT);
    AnimTrackRotTransFP* b1 = static_cast<AnimTrackRotTransFP*>(AnimTrack::Create(AnimTrack::ROT_TRANS_FP, ALLOCATOR_DEFAULT));
    // Seven values per key: position in thousandths, then rotation in ten-thousandths. The 10000
    // at the end of each key is w = 1, no rotation.
    const int16_t b1Keys[21] = {0, 0, 0, 0, 0, 0, 10000, 1000, 0, 0, 0, 0, 0, 10000, 2000, 0, 0, 0, 0, 0, 10000};
    b1->SetKeys(b1Keys, 3, ALLOCATOR_DEFAULT);
    AnimTrackTransFP* b0 = static_cast<AnimTrackTransFP*>(AnimTrack::Create(AnimTrack::TRANS_FP, ALLOCATOR_DEFAULT));
    // Position-only keys take three values each; 2000 is y = 2.
    const int16_t b0Keys[9] = {0, 0, 0, 0, 2000, 0, 0, 4000, 0};
    b0->SetKeys(b0Keys, 3, ALLOCATOR_DEFAULT);
    // The tracks are added in the opposite order to the bones, so a mix-up of track and bone
    // indices gives a wrong answer instead of passing by luck.
    data->AddTrack("b1", b1);
    data->AddTrack("b0", b0);
    m_clip->SetSkeletalData(data);

    m_character = MakeCharacter(m_model);
    m_layer = Make<AnimLayer>(AnimLayer::s_type, m_character);
    m_slot = Make<AnimSlot>(AnimSlot::s_type, m_sceneRoot);
    m_slot->SetName("walkSlot");
    m_slot->SetTargetAnimName("walk.animation");
    m_source = Make<AnimBlendSource>(AnimBlendSource::s_type, m_layer);
    m_source->SetWeight(1.0f);
    m_source->SetAnimSlot(m_slot);
    // Loop, end and ease messages are addressed to this node; without one, nothing is queued for
    // them.
    m_callback = Make<Node>(Node::s_type, m_sceneRoot);
    m_source->SetCallBackNode(m_callback);
  }

  // Applies the source even when the delta is 0, which binds and samples the clip without moving
  // time.
  void Step(float delta) {
    m_frame->Step(delta);
    m_source->Apply(m_character);
  }

  ModelRes* m_model = nullptr;
  Animation* m_clip = nullptr;
  AnimLayer* m_layer = nullptr;
  AnimSlot* m_slot = nullptr;
  AnimBlendSource* m_source = nullptr;
  Node* m_callback = nullptr;
};

TEST(AnimClockTest, WrapsAndCountsPasses) {
  struct Case {
    float length, time, speed, step;
    float expectedTime;
    int forward, backward;
  };
  // The time is wrapped into the length, and a pass is counted once the step goes beyond an end.
  // 1.5 + 1 = 2.5 wraps to 0.5 with one pass, 0.5 - 1 = -0.5 wraps to 1.5 with a backward pass,
  // and 1 + 5.5 = 6.5 still counts a single pass although the clip fits in three times.
  const Case cases[] = {
      {2.0f, 1.5f, 1.0f, 1.0f, 0.5f, 1, 0},    // past the end
      {2.0f, 1.5f, 1.0f, 0.5f, 0.0f, 0, 0},    // landing on the length: no pass
      {2.0f, 0.5f, -1.0f, 1.0f, 1.5f, 0, 1},   // backwards past the start
      {2.0f, 0.5f, 2.0f, 0.25f, 1.0f, 0, 0},   // speed scales the step
      {2.0f, 1.0f, 1.0f, 5.5f, 0.5f, 1, 0},    // several lengths: one pass counted
      {0.0f, 0.0f, 1.0f, 0.7f, 0.0f, 1, 0},    // no length: time stays 0
  };
  for (const Case& c : cases) {
    AnimClock clock;
    clock.Start(c.length);
    clock.time = c.time;
    clock.speed = c.speed;
    clock.Advance(c.step);
    EXPECT_FLOAT_EQ(c.expectedTime, clock.time) << c.length << " " << c.time << " " << c.step;
    EXPECT_EQ(c.forward, clock.forwardPasses);
    EXPECT_EQ(c.backward, clock.backwardPasses);
  }
}

// The clip lasts 2 s. At 1.5 s the play position is 1.5 / 2 = 0.75 and nothing is queued; one
// second later the clock has wrapped to 0.5, with one message carrying the source as its argument,
// and the source plays on.
TEST_F(AnimSlotTest, LoopPastTheEndQueuesOnePlayLoopedAndGoesOn) {
  m_source->Play();
  Step(1.5f);
  EXPECT_EQ(0, CountQueued(m_character, "PlayLooped(entity)"));
  EXPECT_FLOAT_EQ(0.75f, m_source->GetPlayPos());
  Step(1.0f);
  EXPECT_EQ(1, CountQueued(m_character, "PlayLooped(entity)", m_callback));
  EXPECT_EQ(m_source, LastQueued().argument.Get());
  EXPECT_FLOAT_EQ(0.5f, m_source->GetClock().time);
  EXPECT_TRUE(m_source->IsPlaying());
  // The samples follow the clock: frame 0.5 of b1 is x = 0.5.
  EXPECT_FLOAT_EQ(0.5f, m_source->GetTrackPos(0).x);
}

TEST_F(AnimSlotTest, OneShotStopsAtEitherEndWithPlayDone) {
  m_slot->m_loopMode = ANIM_ONESHOT;
  m_source->Play();
  Step(1.5f);
  Step(1.0f);
  EXPECT_FALSE(m_source->IsPlaying());
  // The step would reach 2.5 s; a one-shot is held at its end instead of wrapping, so the last
  // frame stays visible.
  EXPECT_FLOAT_EQ(1.0f, m_source->GetPlayPos());
  EXPECT_EQ(1, CountQueued(m_character, "PlayDone(entity)", m_callback));
  EXPECT_FLOAT_EQ(2.0f, m_source->GetTrackPos(0).x);  // the last frame
  Step(1.0f);                                           // stopped: nothing moves
  EXPECT_EQ(1, CountQueued(m_character, "PlayDone(entity)"));

  // Backwards from a quarter of the clip, 0.5 s, one second passes the start, so the source is
  // held at 0 and reports PlayDone again. The count is 2 because the first message is still
  // queued.
  m_source->m_speedFactor = -1.0f;
  m_source->SetPlayPos(0.25f);
  m_source->Play();
  Step(1.0f);
  EXPECT_FALSE(m_source->IsPlaying());
  EXPECT_FLOAT_EQ(0.0f, m_source->GetPlayPos());
  EXPECT_EQ(2, CountQueued(m_character, "PlayDone(entity)", m_callback));
  EXPECT_EQ(0, CountQueued(m_character, "PlayLooped(entity)"));
}

// Reaching exactly 2 s wraps the clock to 0 but does not count as passing the end, so no message
// is queued until a later step goes beyond it.
TEST_F(AnimSlotTest, StepLandingOnTheLengthCountsNoPass) {
  m_source->Play();
  Step(1.5f);
  Step(0.5f);
  EXPECT_FLOAT_EQ(0.0f, m_source->GetClock().time);
  EXPECT_EQ(0, m_character->GetQueuedMessageCount());
}

// The ease lasts the slot's duration times the source's factor, 2 * 1.5 = 3 s, and starts from the
// current weight: halfway it is 0.3 + 0.7 * 0.5 = 0.65. At 2.999 s it is still short of 1.
TEST_F(AnimSlotTest, EaseInReachesOneAfterDurationTimesFactor) {
  m_slot->m_easeInDuration = 2.0f;
  m_source->m_easeInFactor = 1.5f;
  m_source->SetWeight(0.3f);
  // A frame time far from 0 shows that the ease measures from its own start; taken as elapsed
  // time, 10 s would end it at once.
  m_frame->m_time = 10.0f;
  m_source->EaseIn();
  EXPECT_EQ(ANIM_EASING_IN, m_source->GetEaseState());
  Step(1.5f);
  EXPECT_FLOAT_EQ(0.65f, m_source->GetWeight());  // the Bezier ease is 0.5 halfway
  EXPECT_EQ(0, CountQueued(m_character, "EaseInDone(entity)"));
  Step(1.499f);
  EXPECT_LT(m_source->GetWeight(), 1.0f);
  Step(0.001f);
  EXPECT_EQ(1.0f, m_source->GetWeight());
  EXPECT_EQ(ANIM_EASE_NORMAL, m_source->GetEaseState());
  EXPECT_EQ(1, CountQueued(m_character, "EaseInDone(entity)", m_callback));
  // A finished ease must not report a second time.
  Step(1.0f);
  EXPECT_EQ(1, CountQueued(m_character, "EaseInDone(entity)"));
}

TEST_F(AnimSlotTest, SettingTheWeightStopsAnEase) {
  m_source->SetWeight(0.2f);
  m_source->EaseOut();
  Step(0.5f);
  EXPECT_LT(m_source->GetWeight(), 0.2f);
  ValueCell cell = 0;
  SetCellFloat(&cell, 0.8f);
  // Writing the weight cancels the running ease, otherwise the next step would overwrite the new
  // value. The cancelled ease sends no EaseOutDone either.
  m_source->SetProperty(GetPropertyId("blendSourceWeight"), &cell);
  EXPECT_EQ(ANIM_EASE_NORMAL, m_source->GetEaseState());
  Step(2.0f);
  EXPECT_FLOAT_EQ(0.8f, m_source->GetWeight());
  EXPECT_EQ(0, CountQueued(m_character, "EaseOutDone(entity)"));
}

TEST_F(AnimSlotTest, TrackIndicesFromOneBasedBonesAndChecksOnTrackReads) {
  Step(0.0f);
  ValueCell cells[6] = {};
  // Cell 0 receives the result, so the single argument goes into cell 1.
  SetCellInt(cells + 1, 1);
  m_source->SendMessage(static_cast<uint32_t>(GetMessageId("GetTrackIndexFromBoneIndex(integer)")), cells);
  EXPECT_EQ(1, GetCellInt(cells));  // bone 1 is b0, animated by track 1
  SetCellInt(cells + 1, 2);
  m_source->SendMessage(static_cast<uint32_t>(GetMessageId("GetTrackIndex(integer)")), cells);
  EXPECT_EQ(0, GetCellInt(cells));
  // The model has two bones, so bone number 3 does not exist; lookups answer -1 instead of
  // failing.
  EXPECT_EQ(-1, m_source->GetTrackIndexFromBoneIndex(3));
  EXPECT_EQ(-1, m_source->GetTrackIndexFromChannelIndex(0));  // no morph data bound
  ASSERT_FALSE(m_log->Warnings().empty());
  EXPECT_EQ("GetTrackIndex is deprecated. Use GetTrackIndexFromBoneIndex instead.", m_log->Warnings().back().text);

  // One below, one just past and one far past the clip's two tracks. Such reads give a zero
  // position and the identity rotation.
  for (int track : {-1, 2, 1000000}) {
    ValueCell out[5] = {};
    // A position result fills three cells, so the track argument comes after it in cell 3.
    SetCellInt(out + 3, track);
    m_source->SendMessage(static_cast<uint32_t>(GetMessageId("GetTrackPos(integer)")), out);
    EXPECT_EQ(0.0f, GetCellFloat(out));
    EXPECT_EQ(0.0f, GetCellFloat(out + 2));
    EXPECT_EQ(Quat(), m_source->GetTrackOrient(track));
  }
  EXPECT_EQ(Vector(0, 0, 0), m_source->GetTrackPos(1));
  Step(0.5f);  // not playing: the clock stays at 0, samples frame 0
  EXPECT_EQ(Vector(0, 0, 0), m_source->GetTrackPos(0));
}

// Slot names are looked up without regard to case, and the source is bound and sampled as soon as
// the name is set, with no step in between.
TEST_F(AnimSlotTest, SlotNameResolvesThroughTheSceneOrWarns) {
  AnimBlendSource* byName = Make<AnimBlendSource>(AnimBlendSource::s_type, m_layer);
  byName->SetWeight(1.0f);
  byName->SetAnimSlotName("WALKSLOT");
  EXPECT_EQ(m_slot, byName->GetAnimSlot());
  EXPECT_TRUE(byName->IsBound());
  EXPECT_TRUE(byName->BonesSampled());

  AnimBlendSource* lost = Make<AnimBlendSource>(AnimBlendSource::s_type, m_layer);
  lost->SetName("lostSource");
  lost->SetWeight(1.0f);
  // Making the source may log as well; clearing here leaves the failed lookup as the one possible
  // cause of the warning.
  m_log->Clear();
  lost->SetAnimSlotName("nosuchSlot");
  EXPECT_EQ(nullptr, lost->GetAnimSlot());
  EXPECT_FALSE(lost->IsBound());
  EXPECT_FALSE(lost->BonesSampled());
  ASSERT_EQ(1u, m_log->Warnings().size());
  EXPECT_EQ("AnimBlendSourceMissingAnimSlot", m_log->Warnings()[0].identifier);
  EXPECT_EQ("Cannot find AnimSlot 'nosuchSlot' registered on AnimBlendSource 'lostSource'!", m_log->Warnings()[0].text);
}

// While the registry defers updates, the name is only noted and the node marked as pending. The
// lookup happens in UpdateWorldBounds once deferring has ended.
TEST_F(AnimSlotTest, ResolveWaitsWhileTheRegistryDefers) {
  AnimBlendSource* source = Make<AnimBlendSource>(AnimBlendSource::s_type, m_layer);
  source->SetWeight(1.0f);
  m_registry->SetDeferUpdates(true);
  source->SetAnimSlotName("walkslot");
  EXPECT_TRUE(source->GetNodeFlags() & Node::NODEFLAG_TRANSFORM_PENDING);
  EXPECT_FALSE(source->IsBound());
  m_registry->SetDeferUpdates(false);
  source->UpdateWorldBounds();
  EXPECT_EQ(m_slot, source->GetAnimSlot());
  // The resolved source reports the slot's own spelling, not the lower-case text it was given.
  EXPECT_STREQ("walkSlot", source->GetAnimSlotName());
  EXPECT_TRUE(source->IsBound());
  EXPECT_FALSE(m_registry->GetDeferUpdates());  // the resolve restored the mode
}

// Both references read as null once their entity is deleted, so the source does not keep a
// dangling pointer. The clock still passes the end at 0.5 + 2 = 2.5 s, but without a receiver
// nothing is queued.
TEST_F(AnimSlotTest, DeletedSlotOrCallbackReadsAsNone) {
  m_source->Play();
  Step(0.5f);
  ASSERT_TRUE(m_source->IsBound());
  DeleteEntity(m_callback);
  Step(2.0f);  // passes the end: no callback left to queue for
  EXPECT_EQ(nullptr, m_source->GetCallBackNode());
  EXPECT_EQ(0, m_character->GetQueuedMessageCount());
  DeleteEntity(m_slot);
  EXPECT_EQ(nullptr, m_source->GetAnimSlot());
  // The slot reads as null right after its deletion; the binding is checked after the source has
  // been applied again.
  Step(0.5f);
  EXPECT_FALSE(m_source->IsBound());
  EXPECT_FALSE(m_source->BonesSampled());
}

// The model goes first and the clip second, so the source has to drop its binding without a
// skeleton to look bones up in. Track reads must then give their neutral values instead of
// reaching into the old clip.
TEST_F(AnimSlotTest, WithoutAModelNothingIsBoundToTheClip) {
  m_source->Play();
  Step(0.5f);
  ASSERT_TRUE(m_source->IsBound());
  m_character->SetModelResByName("");
  Animation* other = m_assets->AddAnimation("run.animation", 2, 1.0f);
  (void)other;
  m_slot->SetTargetAnimName("run.animation");  // lets go of walk.animation
  Step(0.5f);
  EXPECT_FALSE(m_source->IsBound());
  EXPECT_EQ(-1, m_source->GetTrackIndexFromBoneIndex(1));
  EXPECT_EQ(Vector(), m_source->GetTrackPos(0));
}

// Sampling needs a weight above 0.00001, not equal to it. At the limit the clock still advances,
// so the source is at the right time when its weight rises. Step applies the source itself, so the
// layer's own skipping of tiny weights plays no part.
TEST_F(AnimSlotTest, WeightAtTheThresholdIsAppliedButNotSampled) {
  m_source->SetWeight(0.00001f);
  m_source->Play();
  Step(0.5f);
  EXPECT_TRUE(m_source->IsBound());
  EXPECT_FALSE(m_source->BonesSampled());
  EXPECT_FLOAT_EQ(0.5f, m_source->GetClock().time);
  m_source->SetWeight(0.00002f);
  Step(0.5f);
  EXPECT_TRUE(m_source->BonesSampled());
}

// The step from 0 to 1 s crosses the event at 0.75 and not the one at 1.75. Events are addressed
// to the character, with the source as argument, unlike the messages for the callback node.
TEST_F(AnimSlotTest, EventsAreQueuedOnTheCharacterWithTheSource) {
  const uint32_t hit = static_cast<uint32_t>(RegisterMessageSignature("Footstep(entity)"));
  m_clip->AddEvent(0, 0.75f, hit);
  m_clip->AddEvent(0, 1.75f, hit);
  m_source->Play();
  Step(1.0f);
  ASSERT_EQ(1, m_character->GetQueuedMessageCount());
  EXPECT_EQ(hit, m_character->GetQueuedMessage(0).messageId);
  EXPECT_EQ(m_character, m_character->GetQueuedMessage(0).target.Get());
  EXPECT_EQ(m_source, m_character->GetQueuedMessage(0).argument.Get());
  // A stopped source keeps its clock at 1 s, so the second event is not reached.
  m_source->Stop();
  Step(1.0f);
  EXPECT_EQ(1, m_character->GetQueuedMessageCount());
}

TEST_F(AnimSlotTest, SlotMessagesAndItsClipReference) {
  ValueCell cells[8] = {};
  SetCellText(cells + 1, "b0");
  m_slot->SendMessage(static_cast<uint32_t>(GetMessageId("GetTrackIndexFromName(string)")), cells);
  EXPECT_EQ(1, GetCellInt(cells));
  // Track names are matched with their case, unlike slot names.
  EXPECT_EQ(-1, m_slot->GetTrackIndexFromName("B0"));
  // The position result takes cells 0 to 2, so the track goes into cell 3 and the time into cell
  // 4. The time is in seconds: at 1 s, track 0 has x = 1, the middle frame.
  SetCellInt(cells + 3, 0);
  SetCellFloat(cells + 4, 1.0f);
  m_slot->SendMessage(static_cast<uint32_t>(GetMessageId("GetTrackPosAtGivenTime(integer,number)")), cells);
  EXPECT_FLOAT_EQ(1.0f, GetCellFloat(cells));
  EXPECT_EQ(Vector(), m_slot->GetTrackPosAtGivenTime(2, 1.0f));
  EXPECT_EQ(Quat(), m_slot->GetTrackOrientAtGivenTime(-1, 1.0f));
  EXPECT_FLOAT_EQ(2.0f, m_slot->GetDuration());
  EXPECT_FLOAT_EQ(30.0f, m_slot->GetFrameRate());
  EXPECT_STREQ("walk.animation", m_slot->GetTargetAnimName());
  // The slot holds one use of the clip, and the source that plays through it adds none. Clearing
  // the name gives that use back, after which the slot answers as if empty.
  EXPECT_EQ(1, m_assets->GetUseCount(m_clip));
  m_slot->SetTargetAnimName("");
  EXPECT_EQ(0, m_assets->GetUseCount(m_clip));
  EXPECT_STREQ("", m_slot->GetTargetAnimName());
  EXPECT_EQ(0.0f, m_slot->GetDuration());
  EXPECT_EQ(-1, m_slot->GetTrackIndexFromName("b0"));
  // A source whose slot lost its clip unbinds.
  Step(0.1f);
  EXPECT_FALSE(m_source->IsBound());
}

// A script can set any number: times and speeds that are not finite are
// refused at the property, so the samplers never see them.
TEST_F(AnimSlotTest, NonFiniteTimesAndSpeedsAreRefusedAtTheProperty) {
  struct Case {
    bool slot;  // on the slot, else on the blend source
    const char* property;
    float kept;
  };
  // Each row first stores a finite value and then tries the bad ones; the property must still read
  // back the stored value. The slot and the source each have a "speedFactor", which is why the
  // owner is chosen by flag.
  const Case cases[] = {{true, "speedFactor", 0.5f}, {false, "speedFactor", 2.0f}, {false, "playPos", 0.25f}};
  const float bad[] = {NAN, INFINITY, -INFINITY};
  m_source->Play();
  Step(0.0f);  // binds the clip, so "playPos" moves the clock
  for (const Case& c : cases) {
    Entity* owner = c.slot ? static_cast<Entity*>(m_slot) : static_cast<Entity*>(m_source);
    const int32_t id = GetPropertyId(c.property);
    ValueCell cell = 0;
    SetCellFloat(&cell, c.kept);
    owner->SetProperty(id, &cell);
    for (float value : bad) {
      SCOPED_TRACE(std::string(c.property) + " " + std::to_string(value));
      // A capture of its own for each value, so the count of one warning belongs to that single
      // write.
      LogCapture log;
      SetCellFloat(&cell, value);
      owner->SetProperty(id, &cell);
      owner->GetProperty(id, &cell);
      EXPECT_FLOAT_EQ(c.kept, GetCellFloat(&cell));
      ASSERT_EQ(1u, log.Warnings().size());
      EXPECT_EQ("AnimNonFiniteTime", log.Warnings()[0].identifier);
    }
  }
  // Speed 0.5 x 2 over 0.5 s from a quarter of the 2 s clip: frame 1 of 3,
  // x = 1 on b1.
  Step(0.5f);
  EXPECT_FLOAT_EQ(1.0f, m_source->GetClock().time);
  EXPECT_FLOAT_EQ(1.0f, m_source->GetTrackPos(0).x);
  // A time that is not a number, asked of the slot directly, reads frame 0.
  EXPECT_EQ(Vector(0, 0, 0), m_slot->GetTrackPosAtGivenTime(0, NAN));
  // Positive infinity is held at the last frame, where b0 has y = 4.
  EXPECT_EQ(Vector(0, 4, 0), m_slot->GetTrackPosAtGivenTime(1, INFINITY));
}

}  // namespace
