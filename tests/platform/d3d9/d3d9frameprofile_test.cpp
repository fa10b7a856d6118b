#include "platform/d3d9/d3d9frameprofile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// The processor's clock the profiles read, moved by the tests.
uint64_t g_now = 0;
uint64_t TestClock() { return g_now; }

// A timer whose intervals last what the test says: each started interval
// takes the length last set.
class ScriptedTimer : public D3D9PassTimer {
public:
  uint32_t StartInterval() override {
    const uint32_t handle = ++m_last;
    m_lengths[handle] = m_nextLength;
    ++running;
    return handle;
  }
  void StopInterval(uint32_t) override { --running; }
  bool ReadInterval(uint32_t interval, bool wait, uint64_t* nanoseconds) override {
    (void)wait;
    auto found = m_lengths.find(interval);
    if (found == m_lengths.end()) return false;
    *nanoseconds = found->second;
    m_lengths.erase(found);
    return true;
  }
  void SetNextLength(uint64_t nanoseconds) { m_nextLength = nanoseconds; }
  size_t Unread() const { return m_lengths.size(); }
  int running = 0;

private:
  uint32_t m_last = 0;
  uint64_t m_nextLength = 0;
  std::map<uint32_t, uint64_t> m_lengths;
};

// The table row of a pass (its text after the name column's indent).
std::string RowOf(const std::string& table, const std::string& name) {
  const std::string key = name + " | ";
  size_t at = table.find("| " + key);
  if (at == std::string::npos) at = table.find(";" + key);
  if (at == std::string::npos) return "";
  const size_t end = table.find('\n', at);
  return table.substr(at, end - at);
}

// One frame: an outer pass around an inner one. The GPU intervals (1 ms a
// unit) charged to the outer pass's spans are 3 and 1, to the inner pass 5,
// to the span after the outer pass 2; on the processor the outer pass takes
// 1 + 1 ms of its own, the inner 2 ms, the span to the present 3 ms.
void DrawFrame(D3D9FrameProfile& profile, ScriptedTimer& timer) {
  const uint64_t ms = 1000000;
  timer.SetNextLength(3 * ms);
  profile.BeginPass("Outer");
  profile.CountFill();
  g_now += 1 * ms;
  timer.SetNextLength(5 * ms);
  profile.BeginPass("Inner");
  profile.CountDraw(64, 32);
  profile.CountDraw(64, 32);
  profile.CountDraw(16, 16);
  g_now += 2 * ms;
  timer.SetNextLength(1 * ms);
  profile.EndPass();
  profile.CountDraw(854, 480);
  g_now += 1 * ms;
  timer.SetNextLength(2 * ms);
  profile.EndPass();
  g_now += 3 * ms;
  timer.SetNextLength(0);  // from the present to the next frame's first pass
  profile.EndFrame();
}

}  // namespace

TEST(D3D9FrameProfileTest, ChargesEachSpanToTheInnermostOpenPassAndAveragesCountedFrames) {
  ScriptedTimer timer;
  D3D9FrameProfile profile("unused", 2, TestClock);
  profile.SetTimer(&timer);
  for (int frame = 0; frame < 6; ++frame) DrawFrame(profile, timer);
  profile.SetTimer(nullptr);
  EXPECT_EQ(0, timer.running);
  EXPECT_EQ(0u, timer.Unread());

  const std::string table = profile.Table();
  // 4 frames after the 2 of start-up; on the GPU per frame 3 + 1 ms outer,
  // 5 ms inner, 2 ms outside: 11 ms; presents 7 ms apart.
  EXPECT_NE(std::string::npos, table.find("4 frames after the first 2; GPU 11.00 ms a frame, wall 7.00 ms a frame"))
      << table;
  EXPECT_EQ("| Outer | 1.00 | 1.0 | 1.0 | 0.00 | 854 x 480 | 409920 | 4.00 | 9.00 | 36.4 % | 2.00 | 4.00 |",
            RowOf(table, "Outer"));
  EXPECT_EQ(";Inner | 1.00 | 3.0 | 0.0 | 0.00 | 64 x 32 | 2048 | 5.00 | 5.00 | 45.5 % | 2.00 | 2.00 |",
            RowOf(table, "Inner"));
  // The frame's own span: from the outer pass's end to the next frame's start.
  const std::string frameRow = RowOf(table, "Frame (own: outside any pass)");
  EXPECT_NE(std::string::npos, frameRow.find("| 2.00 | 11.00 | 18.2 % | 3.00 | 7.00 |")) << table;
}

TEST(D3D9FrameProfileTest, IntervalsOfTheFrameBeingDrawnAreReadAtTheNextPresentAndUnbalancedEndsAreIgnored) {
  ScriptedTimer timer;
  D3D9FrameProfile profile("unused", 0, TestClock);
  profile.SetTimer(&timer);
  timer.SetNextLength(7);
  profile.EndPass();  // an end without a begin changes nothing
  profile.BeginPass("Left open");
  profile.EndFrame();  // the present closes what the frame left open
  // The frame just presented stays unread until the next present.
  EXPECT_EQ(3u, timer.Unread());
  profile.EndFrame();
  EXPECT_EQ(2u, timer.Unread());  // the second frame's span and the third's running one
  EXPECT_EQ(2u, profile.GetFrameCount());
  profile.SetTimer(nullptr);
  EXPECT_EQ(0u, timer.Unread());
  const std::string table = profile.Table();
  EXPECT_NE(std::string::npos, RowOf(table, "Left open").find("| 0.50 |")) << table;  // half a call a frame
}

TEST(D3D9FrameProfileTest, WritesTheTableToItsFileAndSaysWhenItCannot) {
  const std::string path = ::testing::TempDir() + "frameprofile.md";
  D3D9FrameProfile profile(path, 0, TestClock);
  profile.BeginPass("Only");
  profile.EndPass();
  profile.EndFrame();
  ASSERT_TRUE(profile.Write());
  FILE* file = fopen(path.c_str(), "r");
  ASSERT_NE(nullptr, file);
  char text[4096] = {};
  const size_t read = fread(text, 1, sizeof(text) - 1, file);
  fclose(file);
  EXPECT_EQ(profile.Table(), std::string(text, read));
  D3D9FrameProfile nowhere("/nonexistent-folder/profile.md", 0, TestClock);
  EXPECT_FALSE(nowhere.Write());
}
