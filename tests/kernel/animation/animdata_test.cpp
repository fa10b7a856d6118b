/*
 * Checks animation clips from building through writing, reading and sampling. BuildFixture makes a
 * clip with one track of each type, Write turns a clip into bytes for a platform, and ReadFrom
 * loads bytes into another object, whose keys, ids and memory size are compared with the source.
 * Swapper and the hand-computed offsets restate the stream layout apart from the reader, so a
 * change of layout has to be made in them too. Further tests cover interleaved and morph clips and
 * streams that must be refused.
 */
#include "kernel/animation/animdata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kernel/animation/nametable.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

namespace {

class AnimDataTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The allocators are set up before a test creates tracks, since tracks and their keys are
    // requested from ALLOCATOR_DEFAULT.
    MemoryManager::Get().SetUpAllocators(MemorySettings());
    m_info.frameRate = 30.0f;
    m_info.frameCount = 3;
    // Three frames span the two seconds, so sampling advances (3 - 1) / 2 = 1 frame per second and
    // 0.5 s is frame 0.5. The frame rate of 30 plays no part in this.
    m_info.duration = 2.0f;
  }

  // Four tracks of every type over three frames.
  void BuildFixture(CompactSkeletalAnimData& data) {
    AnimTrackTransFP* trans = static_cast<AnimTrackTransFP*>(AnimTrack::Create(AnimTrack::TRANS_FP, ALLOCATOR_DEFAULT));
    // The last key holds both int16 extremes, so an error of sign or width in storing or swapping
    // shows up.
    const int16_t transKeys[9] = {1000, 0, -2000, 1500, 250, 0, 32767, -32768, 1};
    trans->SetKeys(transKeys, 3, ALLOCATOR_DEFAULT);
    trans->m_rotation.Set(0.0f, 0.6f, 0.0f, 0.8f);
    AnimTrackRotFP* rot = static_cast<AnimTrackRotFP*>(AnimTrack::Create(AnimTrack::ROT_FP, ALLOCATOR_DEFAULT));
    const int16_t rotKeys[12] = {0, 0, 0, 10000, 7071, 0, 0, 7071, 0, 10000, 0, 0};
    rot->SetKeys(rotKeys, 3, ALLOCATOR_DEFAULT);
    rot->m_position.Set(1.5f, -2.5f, 3.25f, 0.0f);
    AnimTrackRotTransFP* both =
        static_cast<AnimTrackRotTransFP*>(AnimTrack::Create(AnimTrack::ROT_TRANS_FP, ALLOCATOR_DEFAULT));
    const int16_t bothKeys[21] = {0, 0, 0, 0, 0, 0, 10000, 500, -500, 100, 0, 0, 6000, 8000,
                                  100, 200, 300, 10000, 0, 0, 0};
    both->SetKeys(bothKeys, 3, ALLOCATOR_DEFAULT);
    AnimTrackConstPose* pose =
        static_cast<AnimTrackConstPose*>(AnimTrack::Create(AnimTrack::CONST_POSE, ALLOCATOR_DEFAULT));
    pose->m_pose = PosQuat(Vector4(7.0f, 8.0f, 9.0f, 0.0f), Quat(0.0f, 0.0f, 0.6f, 0.8f));
    // ASSERT_TRUE leaves only this function, so after a failure the calling test goes on with
    // fewer tracks. The order of these calls gives the indices 0 to 3 that the tests use.
    ASSERT_TRUE(data.AddTrack("Bip01 Pelvis", trans));
    ASSERT_TRUE(data.AddTrack("Bip01 Spine", rot));
    ASSERT_TRUE(data.AddTrack("Bip01 Head", both));
    ASSERT_TRUE(data.AddTrack("Bip01 Prop", pose));
  }

  std::vector<uint8_t> Write(const AnimData& data, int platform) {
    MemoryStreamBuffer stream;
    NativeStreamWriter writer(platform, &stream);
    // This is an EXPECT because the ASSERT macros return no value and do not compile in a function
    // that returns a vector.
    EXPECT_TRUE(data.Write(writer));
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
  }

  static void ExpectSame(const PosQuat& a, const PosQuat& b) {
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.rotation, b.rotation);
  }

  AnimClipInfo m_info;
};

// Turns a big-endian skeletal stream into the machine's order by walking its
// fields; fails the test when the stream does not end where the format says.
class Swapper {
public:
  explicit Swapper(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

  // The stream is a 32-bit track count, then each name as a 32-bit length (terminator included)
  // and its bytes, then the tracks. A track is a type byte, a 16-bit key count unless the type is
  // 3, its constant floats and its 16-bit key values. For the fixture the walk ends at 67 + 37 +
  // 39 + 45 + 33 = 221 bytes.
  std::vector<uint8_t> Run() {
    const uint32_t count = Swap32();
    // Swap32 itself moves m_at past the length; C++17 evaluates the right side of += first, so the
    // length is added to the moved position.
    for (uint32_t i = 0; i < count; ++i) m_at += Swap32();
    for (uint32_t i = 0; i < count; ++i) {
      const int type = m_bytes[m_at++];
      int keyValues = 0;
      int floats = 0;
      int keys = 0;
      if (type != 3) keys = static_cast<int16_t>(Swap16());
      // Type 0 has one rotation (4 floats) and 3 position values per key, type 1 one position (3
      // floats) and 4 rotation values per key; type 2 keys both, and type 3 is a single pose.
      if (type == 0) { floats = 4; keyValues = 3; }
      if (type == 1) { floats = 3; keyValues = 4; }
      if (type == 2) keyValues = 7;
      if (type == 3) floats = 8;
      for (int f = 0; f < floats; ++f) Swap32();
      for (int k = 0; k < keys * keyValues; ++k) Swap16();
    }
    EXPECT_EQ(m_bytes.size(), m_at);
    return m_bytes;
  }

private:
  // Reverses the bytes in place and returns them as a number, which is the stream's value on a
  // little-endian machine.
  uint32_t Swap32() {
    std::swap(m_bytes[m_at], m_bytes[m_at + 3]);
    std::swap(m_bytes[m_at + 1], m_bytes[m_at + 2]);
    uint32_t v;
    std::memcpy(&v, &m_bytes[m_at], 4);
    m_at += 4;
    return v;
  }
  uint16_t Swap16() {
    std::swap(m_bytes[m_at], m_bytes[m_at + 1]);
    uint16_t v;
    std::memcpy(&v, &m_bytes[m_at], 2);
    m_at += 2;
    return v;
  }

  std::vector<uint8_t> m_bytes;
  size_t m_at = 0;
};

// Taking the bytes by value gives the stream its own writable copy, so a test can read the same
// vector repeatedly.
bool ReadFrom(AnimData& data, std::vector<uint8_t> bytes) {
  MemoryStreamBuffer stream(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
  return data.Read(stream);
}

}  // namespace

TEST(AnimDataFormat, VersionIsTheChecksumOfOneAndFive) { EXPECT_EQ(0x89C37709u, AnimDataFormatVersion()); }

TEST_F(AnimDataTest, AllFourTrackTypesRoundTripInBothByteOrders) {
  CompactSkeletalAnimData original(&m_info, ALLOCATOR_DEFAULT);
  BuildFixture(original);
  const std::vector<uint8_t> little = Write(original, PLATFORM_PC);
  const std::vector<uint8_t> big = Write(original, PLATFORM_X360);
  // Equal length with different content is the first sign that only byte order differs; the
  // swapped stream must then match byte for byte.
  ASSERT_EQ(little.size(), big.size());
  EXPECT_NE(little, big);
  EXPECT_EQ(little, Swapper(big).Run());

  CompactSkeletalAnimData copy(&m_info, ALLOCATOR_DEFAULT);
  ASSERT_TRUE(ReadFrom(copy, little));
  ASSERT_EQ(4, copy.GetTrackCount());
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(original.GetTrackId(t), copy.GetTrackId(t));
    EXPECT_EQ(original.GetTrack(t)->GetType(), copy.GetTrack(t)->GetType());
    EXPECT_EQ(original.HasTranslationKeys(t), copy.HasTranslationKeys(t));
    // Both clips convert the same stored integers, so the keys are compared exactly, without a
    // tolerance.
    for (int k = 0; k < 3; ++k) {
      PosQuat a, b;
      original.GetTrack(t)->GetKey(a, k);
      copy.GetTrack(t)->GetKey(b, k);
      ExpectSame(a, b);
    }
  }
  EXPECT_TRUE(copy.HasTranslationKeys(0));
  EXPECT_FALSE(copy.HasTranslationKeys(1));
  EXPECT_TRUE(copy.HasTranslationKeys(2));
  EXPECT_FALSE(copy.HasTranslationKeys(3));
  // Dequantised values: thousandths and ten-thousandths, w = 0.
  PosQuat key;
  copy.GetTrack(0)->GetKey(key, 2);
  EXPECT_EQ(Vector4(32.767f, -32.768f, 0.001f, 0.0f), key.position);
  EXPECT_EQ(Quat(0.0f, 0.6f, 0.0f, 0.8f), key.rotation);
  copy.GetTrack(1)->GetKey(key, 1);
  EXPECT_EQ(Vector4(1.5f, -2.5f, 3.25f, 0.0f), key.position);
  EXPECT_EQ(Quat(0.7071f, 0.0f, 0.0f, 0.7071f), key.rotation);
  // The big-endian stream read after swapping gives the same clip.
  CompactSkeletalAnimData fromBig(&m_info, ALLOCATOR_DEFAULT);
  ASSERT_TRUE(ReadFrom(fromBig, Swapper(big).Run()));
  EXPECT_EQ(copy.GetMemorySize(), fromBig.GetMemorySize());
}

TEST_F(AnimDataTest, TimeIsClampedAndTheLastFrameIsExact) {
  CompactSkeletalAnimData data(&m_info, ALLOCATOR_DEFAULT);
  BuildFixture(data);
  PosQuat samples[4];
  PosQuat key;
  for (float time : {-5.0f, -0.0001f, 0.0f}) {
    data.SampleAll(time, samples);
    for (int t = 0; t < 4; ++t) {
      data.GetTrack(t)->GetKey(key, 0);
      ExpectSame(key, samples[t]);
    }
  }
  // From the clip's end onwards both indices are the last frame and the fraction is 0, so no frame
  // 3 is addressed and the sample equals the stored key.
  for (float time : {2.0f, 2.5f, 100.0f}) {
    const AnimFrameIndices f = data.GetFrameIndices(time);
    EXPECT_EQ(2, f.i0);
    EXPECT_EQ(2, f.i1);
    EXPECT_EQ(0.0f, f.fraction);
    data.SampleAll(time, samples);
    for (int t = 0; t < 4; ++t) {
      data.GetTrack(t)->GetKey(key, 2);
      ExpectSame(key, samples[t]);
      PosQuat one;
      data.SampleTrack(time, t, one);
      ExpectSame(key, one);
    }
  }
  // Halfway between frames 0 and 1.
  const AnimFrameIndices mid = data.GetFrameIndices(0.5f);
  EXPECT_EQ(0, mid.i0);
  EXPECT_EQ(1, mid.i1);
  EXPECT_FLOAT_EQ(0.5f, mid.fraction);
  // Track 0 moves from 1.0 to 1.5 in x and from 0 to 0.25 in y, so halfway gives 1.25 and 0.125.
  data.SampleAll(0.5f, samples);
  EXPECT_FLOAT_EQ(1.25f, samples[0].position.x);
  EXPECT_FLOAT_EQ(0.125f, samples[0].position.y);
}

TEST_F(AnimDataTest, OneFrameClipSamplesItsKeyAlways) {
  // With one frame the last index is 0, so times before, within and after the clip must all give
  // key 0.
  m_info.frameCount = 1;
  CompactSkeletalAnimData data(&m_info, ALLOCATOR_DEFAULT);
  AnimTrackRotTransFP* track =
      static_cast<AnimTrackRotTransFP*>(AnimTrack::Create(AnimTrack::ROT_TRANS_FP, ALLOCATOR_DEFAULT));
  const int16_t keys[7] = {100, 200, 300, 0, 6000, 0, 8000};
  track->SetKeys(keys, 1, ALLOCATOR_DEFAULT);
  data.AddTrack("solo", track);
  for (float time : {-1.0f, 0.0f, 0.7f, 2.0f, 9.0f}) {
    PosQuat out;
    data.SampleAll(time, &out);
    EXPECT_EQ(Vector4(0.1f, 0.2f, 0.3f, 0.0f), out.position);
    EXPECT_EQ(Quat(0.0f, 0.6f, 0.0f, 0.8f), out.rotation);
  }
}

TEST_F(AnimDataTest, RotationKeysOfOppositeSignAndCancellingKeys) {
  AnimTrackRotFP track;
  // q, -q, then two keys whose blend vanishes halfway.
  const int16_t keys[16] = {0, 6000, 0, 8000, 0, -6000, 0, -8000, 1, 0, 0, 0, 0, 0, 0, 1};
  ASSERT_TRUE(track.SetKeys(keys, 4, ALLOCATOR_DEFAULT));
  for (float u : {0.1f, 0.5f, 0.9f}) {
    PosQuat out;
    track.Sample(0, 1, u, out);
    EXPECT_NEAR(0.6f, out.rotation.y, 1e-6f);
    EXPECT_NEAR(0.8f, out.rotation.w, 1e-6f);
  }
  PosQuat out;
  track.Sample(2, 3, 0.5f, out);
  EXPECT_EQ(Quat(), out.rotation);
}

TEST_F(AnimDataTest, RotTransShortcutsAtTheEndsOfAFraction) {
  AnimTrackRotTransFP track;
  const int16_t keys[14] = {0, 0, 0, 0, 0, 0, 10000, 1000, 2000, 3000, 0, 10000, 0, 0};
  ASSERT_TRUE(track.SetKeys(keys, 2, ALLOCATOR_DEFAULT));
  PosQuat k0, k1, out;
  track.GetKey(k0, 0);
  track.GetKey(k1, 1);
  // A fraction this close to an end must return the stored key itself; blending would leave x at
  // about 0.999995 instead of 1.
  track.Sample(0, 1, 0.999995f, out);
  ExpectSame(k1, out);
  track.Sample(0, 1, 0.000005f, out);
  ExpectSame(k0, out);
  track.Sample(0, 1, 0.5f, out);
  EXPECT_FLOAT_EQ(0.5f, out.position.x);
  // Halfway between (0, 0, 0, 1) and (0, 1, 0, 0) y and w are both 0.5; brought to unit length
  // they become 0.70710678.
  EXPECT_NEAR(0.70710678f, out.rotation.y, 1e-6f);
}

TEST_F(AnimDataTest, BoneNamesKeepTheirIdAcrossClips) {
  CompactSkeletalAnimData first(&m_info, ALLOCATOR_DEFAULT);
  BuildFixture(first);
  const std::vector<uint8_t> bytes = Write(first, PLATFORM_PC);
  // The first clip has already added its names, so reading the same names twice must leave this
  // count unchanged. Ids start at 0 without gaps, which makes the count the next new id as well.
  const int before = GetBoneNameTable().GetCount();
  CompactSkeletalAnimData a(&m_info, ALLOCATOR_DEFAULT);
  CompactSkeletalAnimData b(&m_info, ALLOCATOR_DEFAULT);
  ASSERT_TRUE(ReadFrom(a, bytes));
  ASSERT_TRUE(ReadFrom(b, bytes));
  EXPECT_EQ(before, GetBoneNameTable().GetCount());
  for (int t = 0; t < 4; ++t) EXPECT_EQ(a.GetTrackId(t), b.GetTrackId(t));
  EXPECT_EQ(GetBoneNameTable().FindId("Bip01 Head"), a.GetTrackId(2));
  Str name;
  GetBoneNameTable().GetName(a.GetTrackId(1), name);
  EXPECT_STREQ("Bip01 Spine", name.CStr());
  // A new name is appended as the next id; names are case-sensitive.
  EXPECT_EQ(before, GetBoneNameTable().GetOrAddId("bip01 head"));
  // Morph channels have a table of their own, so a bone name is unknown there and gives -1.
  EXPECT_EQ(-1, GetMorphChannelNameTable().FindId("Bip01 Head"));
}

TEST_F(AnimDataTest, ThirtyTwoThousandSevenHundredSixtySevenKeysRead) {
  // 32767 is the largest key count a signed 16-bit field can hold. Each key stores its own index
  // in x, so the last one, 32766, must come back as 32.766 at the clip's end.
  m_info.frameCount = 32767;
  CompactSkeletalAnimData data(&m_info, ALLOCATOR_DEFAULT);
  AnimTrackTransFP* track = static_cast<AnimTrackTransFP*>(AnimTrack::Create(AnimTrack::TRANS_FP, ALLOCATOR_DEFAULT));
  std::vector<int16_t> keys(32767 * 3);
  for (int k = 0; k < 32767; ++k) keys[k * 3] = static_cast<int16_t>(k);
  ASSERT_TRUE(track->SetKeys(keys.data(), 32767, ALLOCATOR_DEFAULT));
  data.AddTrack("long", track);
  CompactSkeletalAnimData copy(&m_info, ALLOCATOR_DEFAULT);
  ASSERT_TRUE(ReadFrom(copy, Write(data, PLATFORM_PC)));
  EXPECT_EQ(32767, copy.GetTrack(0)->GetKeyCount());
  PosQuat last;
  copy.SampleAll(2.0f, &last);
  EXPECT_FLOAT_EQ(32.766f, last.position.x);
  EXPECT_EQ(32767 * 6 + static_cast<int>(sizeof(AnimTrackTransFP)), copy.GetTrack(0)->GetMemorySize());
}

TEST_F(AnimDataTest, CorruptStreamsFailWithNothingLeft) {
  CompactSkeletalAnimData good(&m_info, ALLOCATOR_DEFAULT);
  BuildFixture(good);
  const std::vector<uint8_t> bytes = Write(good, PLATFORM_PC);
  // Offsets into the stream: count, four names, then the tracks.
  size_t firstTrack = 4;
  for (const char* name : {"Bip01 Pelvis", "Bip01 Spine", "Bip01 Head", "Bip01 Prop"}) firstTrack += 4 + strlen(name) + 1;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    AnimClipInfo info;
  };
  std::vector<Case> cases;
  std::vector<uint8_t> badType = bytes;
  badType[firstTrack] = 4;
  cases.push_back({"type byte 4", badType, m_info});
  std::vector<uint8_t> badLater = bytes;
  // The second track's type byte: after type, count, 16 bytes of rotation, 3 keys x 6 bytes.
  badLater[firstTrack + 1 + 2 + 16 + 18] = 0xFF;
  cases.push_back({"type byte 255 on the second track", badLater, m_info});
  AnimClipInfo fewerFrames = m_info;
  // The keyed tracks in the stream carry 3 keys each. Sampling picks keys by frame index, so a
  // clip of 2 or of 4 frames must refuse them.
  fewerFrames.frameCount = 2;
  cases.push_back({"key count above the frame count", bytes, fewerFrames});
  AnimClipInfo moreFrames = m_info;
  moreFrames.frameCount = 4;
  cases.push_back({"key count below the frame count", bytes, moreFrames});
  AnimClipInfo noFrames = m_info;
  noFrames.frameCount = 0;
  cases.push_back({"no frames", bytes, noFrames});
  AnimClipInfo noDuration = m_info;
  noDuration.duration = 0.0f;
  cases.push_back({"no duration", bytes, noDuration});
  std::vector<uint8_t> negativeKeys = bytes;
  negativeKeys[firstTrack + 1] = 0xFF;
  negativeKeys[firstTrack + 2] = 0xFF;
  cases.push_back({"key count -1", negativeKeys, m_info});
  std::vector<uint8_t> hugeCount = bytes;
  // Byte 3 is the highest byte of the little-endian count, so 4 becomes 0x7F000004.
  hugeCount[3] = 0x7F;
  cases.push_back({"track count beyond the stream", hugeCount, m_info});
  // The cuts fall before the count, inside it, inside the first name, just before the first track,
  // inside that track's rotation and one byte short of the end.
  for (size_t cut : {size_t(0), size_t(3), size_t(10), firstTrack, firstTrack + 5, bytes.size() - 1})
    cases.push_back({"short stream", std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), m_info});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CompactSkeletalAnimData data(&c.info, ALLOCATOR_DEFAULT);
    EXPECT_FALSE(ReadFrom(data, c.bytes));
    EXPECT_EQ(0, data.GetTrackCount());
  }
  // The good stream still reads into an object that failed before.
  CompactSkeletalAnimData again(&m_info, ALLOCATOR_DEFAULT);
  EXPECT_FALSE(ReadFrom(again, badType));
  EXPECT_TRUE(ReadFrom(again, bytes));
  EXPECT_EQ(4, again.GetTrackCount());
}

TEST_F(AnimDataTest, MemorySizesCountKeysIdsAndObjects) {
  CompactSkeletalAnimData data(&m_info, ALLOCATOR_DEFAULT);
  CompactSkeletalAnimData copy(&m_info, ALLOCATOR_DEFAULT);
  BuildFixture(data);
  ASSERT_TRUE(ReadFrom(copy, Write(data, PLATFORM_PC)));
  // The ids take 8 bytes and the keys 18, 24 and 42; the constant pose adds only its object,
  // having no key block.
  const int32_t expected = 4 * 2 + static_cast<int32_t>(sizeof(CompactSkeletalAnimData)) +
                           (3 * 6 + static_cast<int32_t>(sizeof(AnimTrackTransFP))) +
                           (3 * 8 + static_cast<int32_t>(sizeof(AnimTrackRotFP))) +
                           (3 * 14 + static_cast<int32_t>(sizeof(AnimTrackRotTransFP))) +
                           static_cast<int32_t>(sizeof(AnimTrackConstPose));
  EXPECT_EQ(expected, copy.GetMemorySize());
}

TEST_F(AnimDataTest, InterleavedDataFromKeyListsAndTheMissingPlaceholder) {
  const Vector4 positions[3] = {Vector4(0, 0, 0, 0), Vector4(2, 0, 0, 0), Vector4(4, 0, 0, 0)};
  const Quat rotations[3] = {Quat(), Quat(0, 0.6f, 0, 0.8f), Quat(0, -0.6f, 0, -0.8f)};
  // The null position list of the second track is filled with zero positions, as the check on
  // frame 2 below shows.
  const AnimTrackKeys tracks[2] = {{"moving", positions, rotations}, {"turning", nullptr, rotations}};
  InterleavedSkeletalAnimData data(&m_info);
  ASSERT_TRUE(data.FillFromTrackKeys(tracks, 2));
  EXPECT_EQ(positions[1], data.GetKey(1, 0).position);
  EXPECT_EQ(Vector4(0, 0, 0, 0), data.GetKey(2, 1).position);
  PosQuat out[2];
  data.SampleAll(1.5f, out);  // frame 1.5
  EXPECT_FLOAT_EQ(3.0f, out[0].position.x);
  EXPECT_NEAR(0.6f, out[1].rotation.y, 1e-6f);  // -q at frame 2 blends as q
  // An interleaved key is a whole pose, so even a track that was given no positions reports
  // translation keys.
  EXPECT_TRUE(data.HasTranslationKeys(1));
  // Two 16-bit ids and 3 frames x 2 tracks of 32-byte poses make 4 + 192 bytes beside the object.
  EXPECT_EQ(2 * 2 + 6 * 32 + static_cast<int32_t>(sizeof(InterleavedSkeletalAnimData)), data.GetMemorySize());

  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  ASSERT_TRUE(data.Write(writer));
  // Writing leaves the stream at its end, so it is rewound before the read.
  stream.SeekToStart();
  InterleavedSkeletalAnimData copy(&m_info);
  ASSERT_TRUE(copy.Read(stream));
  for (int f = 0; f < 3; ++f)
    for (int t = 0; t < 2; ++t) ExpectSame(data.GetKey(f, t), copy.GetKey(f, t));

  AnimClipInfo missingInfo;
  SetMissingAnimClipInfo(missingInfo);
  EXPECT_EQ(2, missingInfo.frameCount);
  EXPECT_EQ(1.0f, missingInfo.duration);
  EXPECT_EQ(1.0f, missingInfo.frameRate);
  InterleavedSkeletalAnimData* missing = CreateMissingAnimData(&missingInfo);
  ASSERT_NE(nullptr, missing);
  EXPECT_EQ(1, missing->GetTrackCount());
  EXPECT_EQ(GetBoneNameTable().FindId("missing"), missing->GetTrackId(0));
  missing->SampleTrack(0.3f, 0, out[0]);
  ExpectSame(PosQuat(), out[0]);
  // The placeholder belongs to the caller, who has to delete it.
  delete missing;
}

TEST_F(AnimDataTest, MorphWeightsRoundTripAndBlend) {
  const char* names[2] = {"smile", "blink"};
  // Weights are ordered frame by frame: frame 0 is (0, 1), frame 1 is (0.5, 0), frame 2 is (1,
  // 0.25). At 0.5 s, halfway through the first pair, smile is 0.25 and blink 0.5.
  const float weights[6] = {0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0.25f};
  MorphAnimData data(&m_info);
  ASSERT_TRUE(data.Fill(names, 2, weights));
  MorphAnimData copy(&m_info);
  ASSERT_TRUE(ReadFrom(copy, Write(data, PLATFORM_PC)));
  EXPECT_EQ(GetMorphChannelNameTable().FindId("blink"), copy.GetTrackId(1));
  float out[2];
  copy.SampleWeights(0.5f, out);
  EXPECT_FLOAT_EQ(0.25f, out[0]);
  EXPECT_FLOAT_EQ(0.5f, out[1]);
  copy.SampleWeights(5.0f, out);
  EXPECT_FLOAT_EQ(1.0f, out[0]);
  EXPECT_FLOAT_EQ(0.25f, out[1]);
  // 4 bytes of ids and 24 of weights make 28; unlike the skeletal sizes, this one leaves out the
  // object itself.
  EXPECT_EQ(2 * 2 + 6 * 4, copy.GetMemorySize());
  std::vector<uint8_t> shortBytes = Write(data, PLATFORM_PC);
  shortBytes.pop_back();
  // The copy still holds the clip read above, and a failed read has to empty it.
  EXPECT_FALSE(ReadFrom(copy, shortBytes));
  EXPECT_EQ(0, copy.GetTrackCount());
}

TEST_F(AnimDataTest, DequantisationIsTheExactQuotientForEveryKeyValue) {
  AnimTrackRotTransFP track;
  std::vector<int16_t> keys;
  // The counter is an int because an int16_t can never exceed 32767, so the loop would not end.
  for (int v = -32768; v <= 32767; ++v) {
    const int16_t q = static_cast<int16_t>(v);
    const int16_t key[7] = {q, q, q, q, q, q, q};
    keys.insert(keys.end(), key, key + 7);
  }
  // 65,536 keys do not fit one track: two halves.
  for (int half = 0; half < 2; ++half) {
    // The second half starts 32768 keys in, at value 0: for k = 5 the expected value is -32768 +
    // 32768 + 5 = 5.
    ASSERT_TRUE(track.SetKeys(keys.data() + half * 32768 * 7, 32767, ALLOCATOR_DEFAULT));
    for (int k = 0; k < 32767; ++k) {
      const int v = -32768 + half * 32768 + k;
      PosQuat key;
      track.GetKey(key, k);
      // The comparison is exact because multiplying by 0.001f can differ from the division in the
      // last bit. These quaternions are not of unit length, so GetKey has to return them without
      // normalising.
      ASSERT_EQ(static_cast<float>(v) / 1000.0f, key.position.x) << v;
      ASSERT_EQ(static_cast<float>(v) / 10000.0f, key.rotation.w) << v;
    }
  }
  const int16_t last[7] = {32767, 32767, 32767, 32767, 32767, 32767, 32767};
  ASSERT_TRUE(track.SetKeys(last, 1, ALLOCATOR_DEFAULT));
  PosQuat key;
  track.GetKey(key, 0);
  EXPECT_EQ(32767.0f / 1000.0f, key.position.z);
  EXPECT_EQ(32767.0f / 10000.0f, key.rotation.x);
}

namespace {

// A stream that does not tell how many bytes it holds.
class UnsizedStream : public MemoryStreamBuffer {
public:
  UnsizedStream(void* data, uint32_t size) : MemoryStreamBuffer(data, size, false) {}
  // With -1 as the answer a reader cannot compare its need with the bytes left and has to notice
  // the shortage while reading.
  int64_t GetBytesLeft() override { return -1; }
};

}  // namespace

TEST_F(AnimDataTest, KeyBlocksTheStreamCannotHoldFailWithoutOneHugeBlock) {
  // Two thousand names, then a few keys: the clip's frame count asks for
  // ten million keys.
  MemoryStreamBuffer bytes;
  NativeStreamWriter writer(PLATFORM_PC, &bytes);
  writer.WriteInt32(2000);
  for (int i = 0; i < 2000; ++i) writer.WriteCString(i % 2 ? "a" : "b");
  const float key[8] = {0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 3; ++i) writer.WriteArray32(key, 8);
  // 2000 tracks of 5000 frames need 10 million keys, 320 MB at 32 bytes each, and 32767 frames
  // need about 2.1 GB, while only 96 bytes of keys follow the names.
  for (int frames : {5000, 32767}) {
    m_info.frameCount = frames;
    UnsizedStream stream(bytes.GetData(), bytes.GetSize());
    InterleavedSkeletalAnimData keys(&m_info);
    EXPECT_FALSE(keys.Read(stream));
    EXPECT_EQ(0, keys.GetTrackCount());
    UnsizedStream again(bytes.GetData(), bytes.GetSize());
    MorphAnimData weights(&m_info);
    EXPECT_FALSE(weights.Read(again));
    EXPECT_EQ(0, weights.GetTrackCount());
  }
  // The same stream with a frame count it backs reads.
  m_info.frameCount = 1;
  MemoryStreamBuffer small;
  NativeStreamWriter smallWriter(PLATFORM_PC, &small);
  smallWriter.WriteInt32(3);
  // Three equal names still make three tracks, and with one frame they need exactly the three keys
  // written next.
  for (int i = 0; i < 3; ++i) smallWriter.WriteCString("c");
  for (int i = 0; i < 3; ++i) smallWriter.WriteArray32(key, 8);
  UnsizedStream stream(small.GetData(), small.GetSize());
  InterleavedSkeletalAnimData keys(&m_info);
  EXPECT_TRUE(keys.Read(stream));
  EXPECT_EQ(3, keys.GetTrackCount());
}
