// Texture animations: the ".texanim" cycle text with its warnings, playback
// over the scaled frame time (loops, ping-pong, nested cycles, random picks
// on the engine's twister), the derived form and copies.
#include "kernel/assets/texture/textureanimation.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/scenegraph/frameclock.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/randomnumbers.h"
#include "tests/support/logcapture.h"

namespace {

// These tests load texture animations from cycle text or from the derived byte form, then check
// their structure, warnings and playback. Helpers wrap a string in a memory stream for loading and
// write an animation back to a string of bytes. Playback goes through the global frame clock: a
// test sets the scaled delta, and Advance takes its step from there and returns the texture to
// show. Random picks come from the global twister, so the fixture seeds it before each test, and
// it puts the saved clock back afterwards. Text numbers textures from 1 and the stored form from
// 0, and stored times are one millisecond below the written ones.
class TextureAnimationTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_savedClock = GetFrameClock();
    GetGlobalRandom().Seed(1234);
  }
  void TearDown() override { GetFrameClock() = m_savedClock; }

  // The text is copied because the stream takes a pointer to writable bytes. The copy is declared
  // before the stream, so it outlives it. Empty text is passed as a null pointer with size 0.
  static bool LoadText(TextureAnimation& animation, const std::string& text, int32_t textureCount) {
    std::string bytes = text;
    MemoryStreamBuffer stream(bytes.empty() ? nullptr : &bytes[0], static_cast<uint32_t>(bytes.size()), false);
    return animation.Load(stream, textureCount);
  }
  // Writes for the PC unless told otherwise. The bytes are copied into a string before the local
  // stream goes away, so results can be compared, cut or patched freely.
  static std::string Derived(const TextureAnimation& animation, int platformKind = PLATFORM_PC) {
    MemoryStreamBuffer stream;
    NativeStreamWriter writer(platformKind, &stream);
    EXPECT_TRUE(animation.Write(writer));
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
  }
  static bool ReadDerived(TextureAnimation& animation, std::string bytes, int32_t textureCount) {
    MemoryStreamBuffer stream(bytes.empty() ? nullptr : &bytes[0], static_cast<uint32_t>(bytes.size()), false);
    return animation.Read(ALLOCATOR_DEFAULT, stream, textureCount);
  }
  // The texture shown on each of n frames of dt seconds.
  static std::vector<int32_t> Play(TextureAnimation& animation, float dt, int n) {
    // The delta stays in the global clock after the call, so a later Advance in the same test uses
    // it until it is set again.
    GetFrameClock().scaledDelta = dt;
    std::vector<int32_t> shown;
    for (int i = 0; i < n; ++i) shown.push_back(animation.Advance());
    return shown;
  }
  // The texture after each frame change: steps of exactly one frame time
  // (every frame below lasts 0.099 s).
  static std::vector<int32_t> Changes(TextureAnimation& animation, int n) { return Play(animation, 0.0995f, n); }
  // Checks the source of each warning on the way, so callers need to compare only the texts, in
  // the order they were logged.
  static std::vector<std::string> WarningTexts(const LogCapture& capture) {
    std::vector<std::string> texts;
    for (const auto& warning : capture.Warnings()) {
      EXPECT_EQ("TexAnimCycle", warning.identifier);
      texts.push_back(warning.text);
    }
    return texts;
  }

  FrameClock m_savedClock;
};

TEST_F(TextureAnimationTest, TwoFramesAlternateAndTheFirstIsShownTwiceAsLongAtTheStart) {
  TextureAnimation animation;
  ASSERT_TRUE(LoadText(animation, "{\n 1,100 \n2,100\n}\n", 2));
  EXPECT_TRUE(animation.IsLoaded());
  EXPECT_EQ(0, animation.GetTexture());
  EXPECT_FLOAT_EQ(0.099f, animation.GetDuration());
  // 10 ms steps: 0 for 0.198 s (19 steps up to 0.19), then 1 for 0.099 s.
  const std::vector<int32_t> shown = Play(animation, 0.01f, 40);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(0, shown[i]) << i;
  for (int i = 20; i < 29; ++i) EXPECT_EQ(1, shown[i]) << i;
  for (int i = 30; i < 39; ++i) EXPECT_EQ(0, shown[i]) << i;
}

// Each line becomes the only frame of a root cycle over three textures. "1-3,50-20" shows both
// rules: textures 1-3 are stored as 0-2, and the times are swapped to 20-50 and stored as 19-49.
// An interval with equal ends, such as "2-2", also warns, while spaces around the comma are
// accepted silently.
TEST_F(TextureAnimationTest, FrameLinesStoreOneLessAndSwapRangesWrittenBackwards) {
  struct Case {
    const char* line;
    int32_t first, last, shortest, longest;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"3-1,100", 0, 2, 99, 99, {" Strange random interval"}},
      {"2-2,100", 1, 1, 99, 99, {" Strange random interval"}},
      {"1-3,50-20", 0, 2, 19, 49, {" Strange random time interval"}},
      {"3 , 7", 2, 2, 6, 6, {}},
  };
  for (const Case& c : cases) {
    LogCapture capture;
    TextureAnimation animation;
    ASSERT_TRUE(LoadText(animation, std::string("{\n") + c.line + "\n}\n", 3)) << c.line;
    const TexAnimFrame& frame = animation.GetRoot()->GetFrame(0);
    EXPECT_EQ(c.first, frame.firstTexture) << c.line;
    EXPECT_EQ(c.last, frame.lastTexture) << c.line;
    EXPECT_EQ(c.shortest, frame.shortestMs) << c.line;
    EXPECT_EQ(c.longest, frame.longestMs) << c.line;
    EXPECT_EQ(c.warnings, WarningTexts(capture)) << c.line;
  }
}

// With three textures, the numbers 4 and 0 lie just outside the valid 1 to 3. An empty cycle fails
// the load both as the root and as a nested child.
TEST_F(TextureAnimationTest, FaultyTextsFailWithTheirWarnings) {
  struct Case {
    const char* text;
    const char* warning;
  };
  const Case cases[] = {
      {"1,100\n}\n", " Cycle must start with \"{\""},
      {"{\nloop\n{\n1,10\n}\n}\n", " Could not find number of times for cycle"},
      {"{\nloop -2\n{\n1,10\n}\n}\n", " Number of times cannot be negative"},
      {"{\n1;100\n}\n", " no comma in track"},
      {"{\n4,100\n}\n", " There is a wrong textureNumber"},
      {"{\n0,100\n}\n", " There is a wrong textureNumber"},
      {"{\n1,100\n", " Missing end bracket"},
      {"{\n}\n", " Cycle has no frames"},
      {"{\npingpong 1\n{\n}\n}\n", " Cycle has no frames"},
  };
  for (const Case& c : cases) {
    LogCapture capture;
    TextureAnimation animation;
    EXPECT_FALSE(LoadText(animation, c.text, 3)) << c.text;
    EXPECT_FALSE(animation.IsLoaded()) << c.text;
    const std::vector<std::string> warnings = WarningTexts(capture);
    ASSERT_FALSE(warnings.empty()) << c.text;
    // Only the last warning is compared, so a fault may log others before the one that names it.
    EXPECT_EQ(c.warning, warnings.back()) << c.text;
  }
}

TEST_F(TextureAnimationTest, AFailedFrameIsRemovedAndAWrongNumberIsReset) {
  TextureAnimation animation;
  EXPECT_FALSE(LoadText(animation, "{\n1,10\n9,10\n}\n", 2));
  // The root keeps what was parsed before the fault.
  ASSERT_NE(nullptr, animation.GetRoot());
  // Frame 9 is out of range for two textures. Both the frame list and the item list must be back
  // to the one good entry, otherwise an item would refer to a frame that is gone.
  EXPECT_EQ(1, animation.GetRoot()->GetFrameCount());
  EXPECT_EQ(1, animation.GetRoot()->GetItemCount());
}

TEST_F(TextureAnimationTest, PingPongTwiceOverThreeFramesThenBackToTheParent) {
  TextureAnimation animation;
  // A later "{" only warns.
  LogCapture capture;
  ASSERT_TRUE(LoadText(animation, "{\npingpong 2\n{\n{\n1,100\n2,100\n3,100\n}\n4,100\n}\n", 4));
  EXPECT_EQ(std::vector<std::string>{" Wrong start bracket must specify a mode"}, WarningTexts(capture));
  ASSERT_EQ(1, animation.GetRoot()->GetChildCount());
  EXPECT_EQ(TexAnimCycle::MODE_PINGPONG, animation.GetRoot()->GetChild(0)->GetMode());
  // The first frame is picked at load and shown once more by the first step.
  EXPECT_EQ(0, animation.GetTexture());
  const std::vector<int32_t> shown = Changes(animation, 11);
  // One pass runs there and back without doubling the end frames: 0, 1, 2, 1, 0. The second adds
  // 1, 2, 1, 0, then the parent shows its own frame, 3, and starts again with the child.
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 1, 0, 1, 2, 1, 0, 3, 0}), shown);
}

// Texture 2 belongs to the parent's frame after the loop. Twelve changes are six passes over the
// two inner frames, so a count of zero that was taken as "once" or "none" would let it show.
TEST_F(TextureAnimationTest, ACycleRepeatedZeroTimesNeverHandsBack) {
  TextureAnimation animation;
  ASSERT_TRUE(LoadText(animation, "{\nloop 0\n{\n1,100\n2,100\n}\n3,100\n}\n", 3));
  const std::vector<int32_t> shown = Changes(animation, 12);
  for (int32_t texture : shown) EXPECT_NE(2, texture);
}

TEST_F(TextureAnimationTest, LoopCountsPassesBeforeTheParentGoesOn) {
  TextureAnimation animation;
  ASSERT_TRUE(LoadText(animation, "{\n  loop 2\n{\n1,100\n2,100\n}\n3,100\n}\n", 3));
  // The leading 0 is the frame picked at load, shown again by the first step. Two passes of 0, 1
  // come before the parent's 2, and then the root itself begins anew.
  EXPECT_EQ((std::vector<int32_t>{0, 1, 0, 1, 2, 0, 1}), Changes(animation, 7));
}

// The reference twister has the same seed and must be drawn from in the same order. "2-5,10-40" is
// stored as textures 1-4 and times 9-39 ms, hence 4 and 31 possible values. An extra or swapped
// draw in the engine would put the two sequences out of step.
TEST_F(TextureAnimationTest, RandomPicksDrawFromTheEngineTwisterInOrder) {
  TextureAnimation animation;
  GetGlobalRandom().Seed(99);
  MersenneTwister reference(99);
  ASSERT_TRUE(LoadText(animation, "{\n2-5,10-40\n}\n", 6));
  // Load: the texture first, then the time.
  const int32_t texture = 1 + static_cast<int32_t>(reference.RandomInteger(4));
  const float duration = (9 + static_cast<int32_t>(reference.RandomInteger(31))) / 1000.0f;
  EXPECT_EQ(texture, animation.GetTexture());
  EXPECT_FLOAT_EQ(duration, animation.GetDuration());
  for (int i = 0; i < 20; ++i) {
    // Steps just past the end of the current frame, whatever time was drawn for it, so each
    // Advance makes one pick: a texture and then a time.
    GetFrameClock().scaledDelta = animation.GetDuration() - animation.GetElapsed() + 0.0001f;
    const int32_t shown = animation.Advance();
    EXPECT_EQ(1 + static_cast<int32_t>(reference.RandomInteger(4)), shown);
    EXPECT_FLOAT_EQ((9 + static_cast<int32_t>(reference.RandomInteger(31))) / 1000.0f, animation.GetDuration());
  }
}

// Taking one off gives stored times of 0 and -1 ms. The duration is held at 0.001 s or more, so
// playback still moves; 1.4 ms is longer than one such frame but shorter than two.
TEST_F(TextureAnimationTest, TimesOfOneOrZeroStillMoveOn) {
  TextureAnimation animation;
  ASSERT_TRUE(LoadText(animation, "{\n1,1\n2,0\n}\n", 2));
  EXPECT_FLOAT_EQ(0.001f, animation.GetDuration());
  // Each frame lasts 1 ms: a step of 1.4 ms shows the next one.
  GetFrameClock().scaledDelta = 0.0014f;
  EXPECT_EQ(0, animation.Advance());
  EXPECT_EQ(1, animation.Advance());
}

TEST_F(TextureAnimationTest, ACopyPlaysOnWithoutMovingTheOriginal) {
  TextureAnimation original;
  ASSERT_TRUE(LoadText(original, "{\npingpong 3\n{\n1,100\n2,100\n}\n}\n", 2));
  TextureAnimation copy;
  original.CopyTo(copy);
  EXPECT_EQ(original.GetId(), copy.GetId());
  EXPECT_TRUE(copy.IsLoaded());
  ASSERT_NE(original.GetRoot(), copy.GetRoot());
  // The child must point to the root of the copy. A parent pointer taken over as it was would hand
  // playback back to the original's tree.
  EXPECT_EQ(copy.GetRoot(), copy.GetRoot()->GetChild(0)->GetParent());
  Changes(copy, 3);
  // The sum is tested because the position may be back at zero once a pass has been counted, and
  // the passes are zero until then.
  EXPECT_NE(0, copy.GetRoot()->GetChild(0)->GetPosition() + copy.GetRoot()->GetChild(0)->GetPasses());
  EXPECT_EQ(0, original.GetRoot()->GetChild(0)->GetPosition());
  EXPECT_EQ(0, original.GetRoot()->GetChild(0)->GetPasses());
  EXPECT_FLOAT_EQ(0.0f, original.GetElapsed());
  // The original then plays the same way from its own start.
  TextureAnimation second;
  original.CopyTo(second);
  // The frames have single textures and single times, so both runs match whatever the twister
  // returns.
  EXPECT_EQ(Changes(second, 6), Changes(original, 6));
}

// The whole form consists of 32-bit words: 36 of them here, or 144 bytes. That is why the console
// form can be checked by reversing the bytes within each group of four.
TEST_F(TextureAnimationTest, TheDerivedFormRoundTripsAndIsSwappedForTheConsoles) {
  TextureAnimation animation;
  ASSERT_TRUE(LoadText(animation, "{\n1-2,10-20\npingpong 2\n{\n2,30\n1,40\n}\n}\n", 2));
  const std::string pc = Derived(animation);
  // id, root (mode, repeat, id), 2 items, 1 frame, 1 child with 2 items and
  // 2 frames and no children.
  ASSERT_EQ(4u * (1 + 3 + 1 + 4 + 1 + 5 + 1 + 3 + 1 + 4 + 1 + 10 + 1), pc.size());
  const std::string x360 = Derived(animation, PLATFORM_X360);
  ASSERT_EQ(pc.size(), x360.size());
  for (size_t at = 0; at < pc.size(); at += 4)
    for (size_t b = 0; b < 4; ++b) EXPECT_EQ(pc[at + b], x360[at + 3 - b]);
  TextureAnimation read;
  ASSERT_TRUE(ReadDerived(read, pc, 2));
  EXPECT_TRUE(read.IsLoaded());
  EXPECT_EQ(animation.GetId(), read.GetId());
  // Writing the read animation again and comparing all bytes covers the fields that have no check
  // of their own below.
  EXPECT_EQ(pc, Derived(read));
  const TexAnimCycle* child = read.GetRoot()->GetChild(0);
  EXPECT_EQ(read.GetRoot(), child->GetParent());
  EXPECT_EQ(2, child->GetRepeatCount());
  EXPECT_EQ(29, child->GetFrame(0).shortestMs);
}

// Each case changes one thing in a form that is otherwise good. An item is two words, its kind and
// an index, so word 6 is the index of the root's first item, the loop; 7 is refused because the
// root has only one child.
TEST_F(TextureAnimationTest, DamagedDerivedFormsAreRefusedAndKeepNothing) {
  TextureAnimation animation;
  ASSERT_TRUE(LoadText(animation, "{\nloop 2\n{\n2,30\n}\n1,40\n}\n", 2));
  const std::string good = Derived(animation);
  auto patched = [&](size_t word, uint32_t value) {
    std::string bytes = good;
    std::memcpy(&bytes[word * 4], &value, 4);
    return bytes;
  };
  // Words: 0 id, 1-3 root head, 4 item count, 5-8 items, 9 frame count,
  // 10-14 frame, 15 child count, 16-18 child head, 19 item count, ...
  const std::vector<std::string> damaged = {
      good.substr(0, good.size() - 4),
      patched(4, 0x10000000u),   // item count beyond the stream
      patched(6, 7),             // an item naming no cycle
      patched(9, 0xFFFFFFFFu),   // negative frame count
      patched(10, 0xFFFFFFFFu),  // negative texture
      patched(15, 1000000),      // child count beyond the stream
      patched(19, 0),            // an empty child cycle
      patched(11, 2),            // a random range reaching past the 2 textures
      patched(11, 0x7FFFFFFFu),  // the highest texture number
  };
  TextureAnimation whole;
  // The unpatched bytes must load first, so that the refusals below come from the patches.
  EXPECT_TRUE(ReadDerived(whole, good, 2));
  for (size_t i = 0; i < damaged.size(); ++i) {
    TextureAnimation read;
    EXPECT_FALSE(ReadDerived(read, damaged[i], 2)) << i;
    EXPECT_FALSE(read.IsLoaded()) << i;
    // Unlike a failed text load, which leaves a partly parsed root, a refused derived form leaves
    // no root.
    EXPECT_EQ(nullptr, read.GetRoot()) << i;
  }
}

TEST_F(TextureAnimationTest, TheWidestStoredRangesPickWithoutOverflow) {
  TextureAnimation animation;
  ASSERT_TRUE(LoadText(animation, "{\n1,10\n}\n", 1));
  std::string bytes = Derived(animation);
  // Words 8-11: first, last, shortest, longest of the only frame.
  // The widest range an animation over INT32_MAX textures can store.
  const int32_t words[4] = {0, INT32_MAX - 1, INT32_MIN + 1, INT32_MAX};
  // The last texture is INT32_MAX - 1 because it must stay below the texture count. The time range
  // holds INT32_MAX - (INT32_MIN + 1) + 1 = 4294967295 values, which fits in 32 unsigned bits but
  // not in a signed integer.
  std::memcpy(&bytes[8 * 4], words, sizeof(words));
  TextureAnimation read;
  ASSERT_TRUE(ReadDerived(read, bytes, INT32_MAX));
  for (int i = 0; i < 50; ++i) {
    GetFrameClock().scaledDelta = 0.1f;
    EXPECT_GE(read.Advance(), 0);
    // Most of the negative half of the range can be drawn as a time, and the duration must still
    // come out at 1 ms or more.
    EXPECT_GE(read.GetDuration(), 0.001f);
  }
}

TEST_F(TextureAnimationTest, DeepDerivedTreesAreRefused) {
  // Nested loops, each a cycle with one item naming its only child.
  auto nested = [](int depth) {
    MemoryStreamBuffer stream;
    NativeStreamWriter writer(PLATFORM_PC, &stream);
    writer.WriteInt32(1);
    // Children follow their parent's child count directly, so a chain with one child each can be
    // written by a flat loop. Depth counts the levels below the root: depth 2 writes three cycles,
    // and only the last has a frame.
    for (int d = 0; d <= depth; ++d) {
      writer.WriteInt32(0);
      writer.WriteInt32(-1);
      writer.WriteInt32(d);
      writer.WriteUInt32(1);
      writer.WriteInt32(d == depth ? 0 : 1);
      writer.WriteInt32(0);
      writer.WriteUInt32(d == depth ? 1 : 0);
      if (d == depth) {
        for (int32_t word : {0, 0, 5, 5, 1}) writer.WriteInt32(word);
      }
      writer.WriteUInt32(d == depth ? 0 : 1);
    }
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
  };
  TextureAnimation shallow;
  // The limit itself is still accepted and one level more is refused, which fixes the exact edge
  // of the check.
  EXPECT_TRUE(ReadDerived(shallow, nested(kTexAnimMaxDepth), 1));
  EXPECT_EQ(0, shallow.GetTexture());
  TextureAnimation deep;
  EXPECT_FALSE(ReadDerived(deep, nested(kTexAnimMaxDepth + 1), 1));
}

TEST_F(TextureAnimationTest, TheAnimationFileSitsBesideTheTexture) {
  EXPECT_EQ("/data/textures/wall.texanim", std::string(GetTexAnimPath("/data/textures/wall.bmp").CStr()));
  // The dot in the directory "a.b" is not taken for the start of an extension; the name has none,
  // so the new one is appended.
  EXPECT_EQ("/data/a.b/wall.texanim", std::string(GetTexAnimPath("/data/a.b/wall").CStr()));
}

}  // namespace
