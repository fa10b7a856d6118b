// Animation clip assets: the events a play window crosses (forwards,
// backwards, wrapping, looping or not), the derived form with its event
// words, skeletal and morph data, damaged bodies, the placeholder, sampling
// a clip of no duration, and the versions of the forced resolutions.
#include "kernel/assets/animation/animation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kernel/animation/nametable.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/memory/allocatorids.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/str.h"
#include "tests/kernel/assets/assetfixture.h"
#include "tests/support/testdata.h"

namespace {

// Clips are made in memory, written to derived bytes and read back into other clips, so the tests
// can damage the bytes in between.
class AnimClipTest : public AssetFixture {
protected:
  void SetUp() override {
    AssetFixture::SetUp();
    ASSERT_NE(nullptr, Animation::Register());
  }
  // The clips go before the type they are instances of. The forced resolution is static and
  // outlives the fixture, so it returns to 0 before another test registers the type.
  void TearDown() override {
    Manager().DeleteAllAssets();
    Animation::Unregister();
    Animation::SetForcedResolution(0);
    AssetFixture::TearDown();
  }

  Animation* MakeClip(const char* path) { return CastToAnimation(m_assets->MakeAsset(Animation::s_type, path)); }
  // Duration 2, events at 0.1, 0.25, 0.5, 1.0, 1.75, 1.9 (ids 1-6, value
  // 100 + id).
  Animation* MakeEventClip(bool looping) {
    Animation* clip = MakeClip(looping ? "/anims/loop.animation" : "/anims/once.animation");
    // 30 frames a second for 2 seconds, plus the closing frame, makes 61.
    clip->SetTiming(30.0f, 2.0f, 61);
    clip->SetLooping(looping);
    const float times[6] = {0.1f, 0.25f, 0.5f, 1.0f, 1.75f, 1.9f};
    // The arguments are id, time and value: i = 0 adds id 1 at 0.1 with value 101.
    for (uint32_t i = 0; i < 6; ++i) EXPECT_TRUE(clip->AddEvent(i + 1, times[i], 101 + i));
    return clip;
  }
  // Gives the ids of the events crossed from position t over the signed step d. The record's value
  // field holds the event's id, which is why it is the one collected.
  static std::vector<int32_t> Collect(Animation* clip, float t, float d) {
    vec<AnimEventRecord> out(kAssetMemoryCategory, ALLOCATOR_DEFAULT);
    clip->CollectEvents(t, d, out);
    std::vector<int32_t> ids;
    for (int i = 0; i < out.Count(); ++i) ids.push_back(out[i].value);
    return ids;
  }
  // Writes in PC byte order, which lets the tests read and patch whole words with memcpy at known
  // offsets.
  static std::string Write(Animation* clip) {
    MemoryStreamBuffer body;
    NativeStreamWriter writer(PLATFORM_PC, &body);
    clip->WriteDerived(writer, nullptr);
    return std::string(reinterpret_cast<const char*>(body.GetData()), body.GetSize());
  }
  // Takes its own copy, as the stream works on a writable buffer. A read counts as good only if
  // the call succeeds and the stream has no error either. Empty input passes a null buffer instead
  // of indexing an empty string.
  static bool Read(Animation* clip, std::string bytes) {
    MemoryStreamBuffer stream(bytes.empty() ? nullptr : &bytes[0], static_cast<uint32_t>(bytes.size()), false);
    return clip->ReadDerived(stream) && !stream.HasError();
  }
};

TEST_F(AnimClipTest, EventsOfThePlayWindowWrapForLoopingAndOtherClips) {
  // 1.8 + 0.5 = 2.3 runs 0.3 past the end, so 1.9 is crossed, then 0.1 and 0.25. 0.2 - 0.5 = -0.3
  // comes round to 1.7, giving 0.1, 1.75 and 1.9. The ids come in the order of the clip's list,
  // not of crossing. The last window starts right on the event at 1.0, but having no length it
  // crosses nothing.
  const struct {
    float t, d;
    std::vector<int32_t> ids;
  } cases[] = {
      // [1.8, 2] and the events before 0.3.
      {1.8f, 0.5f, {1, 2, 6}},
      // [0, 0.2) and the events after 1.7.
      {0.2f, -0.5f, {1, 5, 6}},
      {0.4f, 0.7f, {3, 4}},
      {1.2f, -0.3f, {4}},
      {1.0f, 0.0f, {}},
  };
  // The same expectations serve both clips: the looping flag has no say in how the window wraps.
  for (bool looping : {true, false}) {
    Animation* clip = MakeEventClip(looping);
    for (const auto& c : cases) EXPECT_EQ(c.ids, Collect(clip, c.t, c.d)) << looping << " " << c.t << " " << c.d;
  }
}

TEST_F(AnimClipTest, TheEventRecordCarriesIdTimeAndMessageValue) {
  Animation* clip = MakeEventClip(true);
  vec<AnimEventRecord> out(kAssetMemoryCategory, ALLOCATOR_DEFAULT);
  // Only the event at 0.1 lies in this window.
  clip->CollectEvents(0.0f, 0.2f, out);
  ASSERT_EQ(1, out.Count());
  // The names shift between the two structures: the record's value is the event's id, and its
  // messageId is the event's value, 1 and 101 here.
  EXPECT_EQ(1, out[0].value);
  EXPECT_FLOAT_EQ(0.1f, out[0].time);
  EXPECT_EQ(101u, out[0].messageId);
}

TEST_F(AnimClipTest, TheDerivedFormRoundTripsTimingEventsAndData) {
  Animation* clip = MakeEventClip(false);
  // Replaces the timing of the event clip: frames now fall at 0, 0.5 and 1 second. The events
  // after 1 second stay in the list, and all six are still written.
  clip->SetTiming(2.0f, 1.0f, 3);
  clip->SetFrameRateScale(2);
  CompactSkeletalAnimData* skeletal = new CompactSkeletalAnimData(&clip->GetClipInfo(), ALLOCATOR_DEFAULT);
  AnimTrackConstPose* pose = static_cast<AnimTrackConstPose*>(AnimTrack::Create(AnimTrack::CONST_POSE, ALLOCATOR_DEFAULT));
  // A constant pose gives the same result at any time, so the sample taken at 0.5 below must have
  // y = 2.
  pose->m_pose.position = Vector4(1.0f, 2.0f, 3.0f, 0.0f);
  ASSERT_TRUE(skeletal->AddTrack("root", pose));
  clip->SetSkeletalData(skeletal);
  MorphAnimData* morph = new MorphAnimData(&clip->GetClipInfo());
  const char* const names[1] = {"smile"};
  // One weight for each of the three frames.
  const float weights[3] = {0.0f, 0.5f, 1.0f};
  ASSERT_TRUE(morph->Fill(names, 1, weights));
  clip->SetMorphData(morph);
  const std::string body = Write(clip);
  // 6 words, 6 events of 16 bytes, then the data.
  ASSERT_GT(body.size(), 24u + 6 * 16 + 2);
  uint32_t count = 0;
  // The count is the last of the six header words, at 5 * 4 = 20.
  std::memcpy(&count, &body[20], 4);
  EXPECT_EQ(6u, count);

  // The event words' high half is not read.
  std::string patched = body;
  const uint32_t high = 0xDEADBEEFu;
  // The first event starts at 24, its eight-byte word 8 further on, and that word's upper half 4
  // after that, at byte 36.
  std::memcpy(&patched[24 + 8 + 4], &high, 4);
  Animation* read = MakeClip("/anims/copy.animation");
  ASSERT_TRUE(Read(read, patched));
  EXPECT_FLOAT_EQ(2.0f, read->GetClipInfo().frameRate);
  EXPECT_FLOAT_EQ(1.0f, read->GetClipInfo().duration);
  EXPECT_EQ(3, read->GetClipInfo().frameCount);
  EXPECT_FALSE(read->IsLooping());
  EXPECT_EQ(2, read->GetFrameRateScale());
  ASSERT_EQ(6, read->GetEventCount());
  // The value survives the patch, so only the lower half was used.
  EXPECT_EQ(101u, read->GetEvent(0).value);
  EXPECT_EQ(1u, read->GetEvent(0).eventId);
  ASSERT_NE(nullptr, read->GetSkeletalData());
  PosQuat sampled;
  read->GetSkeletalData()->SampleTrack(0.5f, 0, sampled);
  EXPECT_FLOAT_EQ(2.0f, sampled.position.y);
  ASSERT_NE(nullptr, read->GetMorphData());
  float weight = 0.0f;
  // 0.25 seconds at 2 frames a second is frame 0.5, halfway between the weights 0 and 0.5.
  read->GetMorphData()->SampleWeights(0.25f, &weight);
  EXPECT_FLOAT_EQ(0.25f, weight);
  // Compared with the body before patching: the changed upper half was dropped on reading and does
  // not come back on writing.
  EXPECT_TRUE(body == Write(read));
  EXPECT_GT(read->GetObjectMemorySize(), int32_t(sizeof(Animation)));
}

TEST_F(AnimClipTest, DamagedBodiesAreRefused) {
  Animation* clip = MakeEventClip(true);
  const std::string good = Write(clip);
  // Each call patches a fresh copy, so the damages do not add up.
  auto patched = [&](size_t at, uint32_t value) {
    std::string bytes = good;
    std::memcpy(&bytes[at], &value, 4);
    return bytes;
  };
  // Seven events need 112 bytes where only 98 follow the header. The huge count times 16 is 2^34,
  // which is 0 in 32 bits, so a size check done in 32 bits would let it pass. The cut at 40 leaves
  // one event of six. The last case ends right after a flag that promises skeletal data.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"an event count past the end", patched(20, 7)},
      {"a huge event count", patched(20, 0x40000000u)},
      {"a body cut in the events", good.substr(0, 40)},
      {"skeletal data announced but absent", good.substr(0, good.size() - 2) + std::string("\1", 1)},
  };
  for (const auto& c : cases) {
    // A new clip for each case, so null skeletal data cannot be left over from an earlier one.
    Animation* read = MakeClip("/anims/damaged.animation");
    EXPECT_FALSE(Read(read, c.bytes)) << c.what;
    EXPECT_EQ(nullptr, read->GetSkeletalData()) << c.what;
    DeleteEntity(read);
  }
}

// Track names join the process-wide bone and morph tables only once the
// whole body has read: a body cut in its last data adds none.
TEST_F(AnimClipTest, ADamagedBodyAddsNoTrackNamesToTheSharedTables) {
  Animation* clip = MakeClip("/anims/names.animation");
  clip->SetTiming(2.0f, 1.0f, 3);
  CompactSkeletalAnimData* skeletal = new CompactSkeletalAnimData(&clip->GetClipInfo(), ALLOCATOR_DEFAULT);
  ASSERT_TRUE(skeletal->AddTrack("written-bone-0001", AnimTrack::Create(AnimTrack::CONST_POSE, ALLOCATOR_DEFAULT)));
  clip->SetSkeletalData(skeletal);
  MorphAnimData* morph = new MorphAnimData(&clip->GetClipInfo());
  const char* const names[1] = {"written-smile-001"};
  const float weights[3] = {0.0f, 0.5f, 1.0f};
  ASSERT_TRUE(morph->Fill(names, 1, weights));
  clip->SetMorphData(morph);
  // Adding the tracks above has already put the written names into these tables, so reading the
  // body unchanged could not show when names are added.
  NameTable& bones = skeletal->GetNameTable();
  NameTable& channels = morph->GetNameTable();
  // The body names tracks no table has seen: the written names swapped for
  // others of the same length.
  std::string body = Write(clip);
  // Equal lengths keep all the sizes and offsets in the body valid.
  const std::pair<const char*, const char*> swaps[] = {{"written-bone-0001", "unheard-bone-0001"},
                                                       {"written-smile-001", "unheard-smile-001"}};
  for (const auto& swap : swaps) {
    const size_t at = body.find(swap.first);
    ASSERT_NE(std::string::npos, at);
    body.replace(at, std::strlen(swap.second), swap.second);
  }
  // Counted after the written names went in and before any read, so a difference can come only
  // from the cut body.
  const int bonesBefore = bones.GetCount();
  const int channelsBefore = channels.GetCount();
  Animation* cut = MakeClip("/anims/cut.animation");
  // The skeletal part comes earlier and is still complete, so a reader that added names as it went
  // would already have added the bone.
  EXPECT_FALSE(Read(cut, body.substr(0, body.size() - 4)));  // the morph weights end early
  EXPECT_EQ(-1, bones.FindId("unheard-bone-0001"));
  EXPECT_EQ(-1, channels.FindId("unheard-smile-001"));
  EXPECT_EQ(bonesBefore, bones.GetCount());
  EXPECT_EQ(channelsBefore, channels.GetCount());
  Animation* whole = MakeClip("/anims/whole.animation");
  ASSERT_TRUE(Read(whole, body));
  // The id stored for a track is the one the shared table gives its name.
  EXPECT_EQ(bones.FindId("unheard-bone-0001"), whole->GetSkeletalData()->GetTrackId(0));
  EXPECT_EQ(channels.FindId("unheard-smile-001"), whole->GetMorphData()->GetTrackId(0));
  // The comparison above would also hold if both sides were -1, so this one shows that the name
  // was really added.
  EXPECT_GE(whole->GetMorphData()->GetTrackId(0), 0);
}

TEST_F(AnimClipTest, ThePlaceholderIsOneIdentityTrackAndNoDurationSamplesFrameZero) {
  Animation* clip = MakeClip("/anims/gone.animation");
  ASSERT_TRUE(clip->LoadMissing());
  EXPECT_FLOAT_EQ(1.0f, clip->GetClipInfo().frameRate);
  EXPECT_FLOAT_EQ(1.0f, clip->GetClipInfo().duration);
  EXPECT_EQ(2, clip->GetClipInfo().frameCount);
  // Only the interleaved form gives the keys that are checked below, and the cast is null for
  // another one.
  const InterleavedSkeletalAnimData* data = dynamic_cast<InterleavedSkeletalAnimData*>(clip->GetSkeletalData());
  ASSERT_NE(nullptr, data);
  ASSERT_EQ(1, data->GetTrackCount());
  EXPECT_STREQ("missing", data->GetNameTable().GetNameText(data->GetTrackId(0)));
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_FLOAT_EQ(0.0f, data->GetKey(frame, 0).position.x);
    EXPECT_FLOAT_EQ(1.0f, data->GetKey(frame, 0).rotation.w);
  }
  // A clip of no duration samples position 0, without dividing by it.
  clip->SetTiming(1.0f, 0.0f, 2);
  // The track data follows the clip's new timing without being rebuilt. With the old duration of
  // 1, position 0.5 would fall between the two frames.
  const AnimFrameIndices at = clip->GetSkeletalData()->GetFrameIndices(0.5f);
  EXPECT_EQ(0, at.i0);
  EXPECT_EQ(0, at.i1);
  EXPECT_FLOAT_EQ(0.0f, at.fraction);
}

TEST_F(AnimClipTest, EachForcedResolutionGivesItsOwnVersion) {
  Crc32 crc;
  crc.AddString("3");
  // With no resolution forced, the version is the checksum of "3" followed by the data format's
  // version three times, so a new format version gives a new clip version too.
  for (int i = 0; i < 3; ++i) crc.AddString(fstr("%u", AnimDataFormatVersion()).CStr());
  EXPECT_EQ(int32_t(crc.GetValue()), Animation::GetVersion(0));
  std::set<int32_t> versions;
  // Four entries in the set mean that no two of the resolutions 0 to 3 share a version.
  for (int resolution = 0; resolution <= 3; ++resolution) versions.insert(Animation::GetVersion(resolution));
  EXPECT_EQ(4u, versions.size());
  // The type takes the resolution forced when it registers.
  Animation::Unregister();
  // SetUp has registered the type with no forced resolution, so it must be unregistered first,
  // then the resolution set, then the type registered again.
  Animation::SetForcedResolution(2);
  ASSERT_NE(nullptr, Animation::Register());
  EXPECT_EQ(Animation::GetVersion(2) + kDerivedVersionBase, Animation::s_type->GetDerivedVersion());
}

}  // namespace

namespace {

// The sample data's walk clip, loaded as the engine loads it (compressed
// derived file).
TEST_F(AnimClipTest, TheSampleWalkClipLoadsWithItsTwoEvents) {
  const std::string data = TestDataPath() + "/../../data";
  InitDirectoryRoots(data.c_str(), nullptr, nullptr, nullptr);
  Animation* walk = CastToAnimation(Manager().LoadSingleAsset(Animation::s_type, "/anims/walk.animation", true));
  ASSERT_NE(nullptr, walk);
  // The placeholder has one track as well, so a non-null clip with one track proves little; this
  // flag, the events and the 31 frames tell the real clip apart.
  EXPECT_FALSE(walk->IsMissing());
  ASSERT_EQ(2, walk->GetEventCount());
  EXPECT_FLOAT_EQ(0.25f, walk->GetEvent(0).time);
  ASSERT_NE(nullptr, walk->GetSkeletalData());
  EXPECT_EQ(1, walk->GetSkeletalData()->GetTrackCount());
  EXPECT_EQ(31, walk->GetClipInfo().frameCount);
}

}  // namespace
