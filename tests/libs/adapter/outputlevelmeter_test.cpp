/*
 * Draws an output level meter at chosen clock values and checks both its kept state and the
 * geometry it sends to a recorded Direct3D 9 device. Each draw through the fixture clears the
 * recording first, so the shape helpers see one frame only; they decode the recorded vertices back
 * to screen units and filter them by colour. Time is passed in as a number, so holding, falling
 * and fading are tested without waiting.
 */
#include "libs/adapter/outputlevelmeter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "libs/adapter/dx9/gfxtypes.h"
#include "libs/adapter/fontbuffer.h"
#include "tests/libs/adapter/dx9/gfxtestkit.h"

namespace {

const uint64_t kSecond = 1000000000;  // performance-counter ticks
const uint64_t kMs = kSecond / 1000;
const uint64_t kStart = 100 * kSecond;

// Must match the byte layout of the recorded vertices, 28 bytes each, because the recorded data is
// copied straight into it.
struct MeterVertex {
  float x, y, z, w;
  uint32_t colour;
  float u, v;
};

struct Shape {
  bool line;
  float left, top, right, bottom;
  uint32_t colour;
};

class OutputLevelMeterTest : public GfxTest {
protected:
  void SetUp() override {
    GfxTest::SetUp();
    CreateWindowed();
    ASSERT_TRUE(gfx->BeginScene());
    // Discards the calls made while setting up, leaving only those of the meter.
    Recorder().Clear();
  }
  void TearDown() override {
    // The shared font buffer has to go before the base fixture tears down.
    FontBuffer::ReleaseDefault();
    GfxTest::TearDown();
  }
  // Feeds one channel and leaves the other five silent, so any level box or held mark belongs to
  // that channel.
  void Levels(float rms, float peak, uint64_t now, int channel = 0) {
    float r[6] = {}, p[6] = {};
    r[channel] = rms;
    p[channel] = peak;
    Recorder().Clear();
    meter.Draw(r, p, now);
  }
  // Boxes and lines drawn, untextured ones only (the texts use the font).
  std::vector<Shape> Shapes() {
    std::vector<Shape> shapes;
    for (const D3D9Call& call : CallsOf(D3D9_DRAW_PRIMITIVE_UP)) {
      std::vector<MeterVertex> v(call.bytes.size() / sizeof(MeterVertex));
      memcpy(v.data(), call.bytes.data(), v.size() * sizeof(MeterVertex));
      // Textured draws are recognised by a nonzero u in the first or last vertex. The empty check
      // comes first because the others index the vector.
      if (v.empty() || v[0].u != 0 || v.back().u != 0) continue;
      Shape s;
      s.line = call.a == static_cast<uint32_t>(D3DPT_LINELIST);
      s.left = s.top = 1e9f;
      s.right = s.bottom = -1e9f;
      for (const MeterVertex& p : v) {
        // Turns clip space into a 640 by 360 screen with y pointing down: x of 0 becomes 320, and
        // y of 1 becomes 0, the top edge.
        const float x = (p.x + 1) * 320, y = (1 - p.y) * 180;
        s.left = std::min(s.left, x);
        s.right = std::max(s.right, x);
        s.top = std::min(s.top, y);
        s.bottom = std::max(s.bottom, y);
      }
      s.colour = v[0].colour;
      shapes.push_back(s);
    }
    return shapes;
  }
  // Compares packed colours exactly, alpha included, so a half-faded red is not found when asking
  // for full red.
  std::vector<Shape> OfColour(const float* rgba, bool line) {
    std::vector<Shape> out;
    for (const Shape& s : Shapes())
      if (s.colour == GfxPackColour(rgba) && s.line == line) out.push_back(s);
    return out;
  }

  OutputLevelMeter meter{300, 320};
};

const float kGreen[4] = {0, 1, 0, 1};
const float kYellow[4] = {1, 1, 0, 1};
const float kRed[4] = {1, 0, 0, 1};
const float kWhite[4] = {1, 1, 1, 1};

// The 0.8 peak starts its own hold at 320 ms, which ends at 653 ms; the samples at 650 and 654 lie
// on either side of that.
TEST_F(OutputLevelMeterTest, APeakIsHeld333MillisecondsUnlessAHigherOneComes) {
  Levels(0.1f, 0.5f, kStart);
  Levels(0.1f, 0.2f, kStart + 300 * kMs);
  EXPECT_FLOAT_EQ(meter.GetHeldLevel(0), 0.5f);
  Levels(0.1f, 0.8f, kStart + 320 * kMs);
  EXPECT_FLOAT_EQ(meter.GetHeldLevel(0), 0.8f) << "a higher peak takes over at once";
  Levels(0.1f, 0.2f, kStart + 650 * kMs);
  EXPECT_FLOAT_EQ(meter.GetHeldLevel(0), 0.8f) << "held from its own start";
  Levels(0.1f, 0.2f, kStart + 654 * kMs);
  EXPECT_FLOAT_EQ(meter.GetHeldLevel(0), 0.2f) << "after the hold the next peak is taken";
}

// A quarter second at 80 dB per second gives -20, though the new level is -40 dB. By 500 ms the
// fall alone would reach -40, but the RMS of 0.1 stops it at -20. The last step would fall far
// below -40 and is clamped.
TEST_F(OutputLevelMeterTest, TheBarFalls80DecibelsASecondButNotBelowTheRms) {
  Levels(1.0f, 1.0f, kStart);
  EXPECT_FLOAT_EQ(meter.GetShownDecibels(0), 0);
  Levels(0.01f, 0.01f, kStart + 250 * kMs);
  EXPECT_NEAR(meter.GetShownDecibels(0), -20, 1e-3);
  Levels(0.1f, 0.1f, kStart + 500 * kMs);
  EXPECT_NEAR(meter.GetShownDecibels(0), -20, 1e-3) << "the RMS level (-20 dB) holds it";
  Levels(0.0f, 0.0f, kStart + 2 * kSecond);
  EXPECT_NEAR(meter.GetShownDecibels(0), -40, 1e-3) << "never below the meter's floor";
}

TEST_F(OutputLevelMeterTest, AClipLightsTheBoxInRedFadingOverASecond) {
  Levels(0.5f, 1.5f, kStart);
  std::vector<Shape> clips = OfColour(kRed, false);
  // The red level box is not drawn (0.5 is about -6 dB); only the clip box.
  ASSERT_EQ(clips.size(), 1u);
  EXPECT_NEAR(clips[0].left, 300 + 2.5f, 1e-3);
  EXPECT_NEAR(clips[0].right, 300 + 17.5f, 1e-3);
  // The scale starts 18 units above the meter's y and is 200 units high, so the clip box lies just
  // above full level, from 98 up to 94.
  const float base = 320 - 18;
  EXPECT_NEAR(clips[0].top, base - 200 * 1.04f, 1e-2);
  EXPECT_NEAR(clips[0].bottom, base - 200 * 1.02f, 1e-2);
  Levels(0.5f, 0.5f, kStart + kSecond / 4);
  // The alpha is one minus the seconds since the clip, so 0.25 s leaves 0.75.
  const float fading[4] = {1, 0, 0, 0.75f};
  EXPECT_EQ(OfColour(fading, false).size(), 1u);
  EXPECT_FLOAT_EQ(meter.GetClipAlpha(0, kStart + kSecond / 4), 0.75f);
  Levels(0.5f, 0.5f, kStart + kSecond);
  for (const Shape& s : Shapes()) EXPECT_FALSE(s.colour >> 16 == 0xFF && (s.colour & 0xFFFF) == 0 && s.top < base - 200 * 1.01f) << "no clip box after a second";
}

TEST_F(OutputLevelMeterTest, SilenceDrawsNoGreenBarAndNoHeldMark) {
  float zero[6] = {};
  Recorder().Clear();
  meter.Draw(zero, zero, kStart);
  EXPECT_TRUE(OfColour(kGreen, false).empty());
  EXPECT_TRUE(OfColour(kWhite, true).empty());
  // Each of the six bars: the background, 13 ticks, two marks and the dark clip box.
  const float dark[4] = {0, 0, 0, 0.5f};
  // Two dark boxes for each of the six bars: the background and the unlit clip box.
  EXPECT_EQ(OfColour(dark, false).size(), 12u);
  const float grey[4] = {0.3f, 0.3f, 0.3f, 1};
  EXPECT_EQ(OfColour(grey, true).size(), 6u * 13);
}

TEST_F(OutputLevelMeterTest, LevelBoxesAndMarksSitAtTheirDecibels) {
  // Channel 2 (centre) at full level, held peak 0.5.
  Levels(1.0f, 0.5f, kStart, 2);
  // Channels are 30 units apart, so channel 2 begins at 360. The level box covers the middle 10 of
  // the bar's 20 units.
  const float left = 300 + 60 + 5, right = 300 + 60 + 15;  // half width
  const float base = 320 - 18;
  // Maps -40 to 0 dB onto 0 to 1. For -12 dB that is 0.7, which puts the top of the green box at
  // 302 - 140 = 162.
  auto m = [](float dB) { return (dB + 40) / 40; };
  struct Expect {
    const float* colour;
    float from, to;
  } boxes[] = {{kGreen, -40, -12}, {kYellow, -12, -3}, {kRed, -3, 0}};
  for (const Expect& e : boxes) {
    const std::vector<Shape> shapes = OfColour(e.colour, false);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_NEAR(shapes[0].left, left, 1e-3);
    EXPECT_NEAR(shapes[0].right, right, 1e-3);
    EXPECT_NEAR(shapes[0].bottom, base - 200 * m(e.from), 1e-2);
    EXPECT_NEAR(shapes[0].top, base - 200 * m(e.to), 1e-2);
  }
  const std::vector<Shape> held = OfColour(kWhite, true);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_NEAR(held[0].left, left, 1e-3);
  EXPECT_NEAR(held[0].top, base - 200 * m(OutputLevelMeter::LevelToDecibels(0.5f)), 1e-2);
  const float blue[4] = {0.2f, 0.2f, 0.9f, 1};
  const std::vector<Shape> marks = OfColour(blue, true);
  // Two marks on each of six bars, drawn for silent channels too; the first pair belongs to
  // channel 0.
  ASSERT_EQ(marks.size(), 12u);
  EXPECT_NEAR(marks[0].top, base - 200 * m(-12), 1e-2);
  EXPECT_NEAR(marks[1].top, base - 200 * m(-18), 1e-2);
  EXPECT_NEAR(marks[0].left, 300, 1e-3);
  EXPECT_NEAR(marks[0].right, 320, 1e-3);
}

TEST(OutputLevelMeterScale, DecibelsClampToTheMetersRange) {
  // Silence has no finite decibel value and takes the floor of -40; a level of 2, about +6 dB, is
  // cut to 0.
  EXPECT_FLOAT_EQ(OutputLevelMeter::LevelToDecibels(0), -40);
  EXPECT_FLOAT_EQ(OutputLevelMeter::LevelToDecibels(2), 0);
  EXPECT_NEAR(OutputLevelMeter::LevelToDecibels(0.1f), -20, 1e-4);
  EXPECT_FLOAT_EQ(OutputLevelMeter::DecibelsToMeter(-40), 0);
  EXPECT_FLOAT_EQ(OutputLevelMeter::DecibelsToMeter(0), 1);
  EXPECT_EQ(OutputLevelMeter::GetWidth(), 180);
}

}  // namespace
