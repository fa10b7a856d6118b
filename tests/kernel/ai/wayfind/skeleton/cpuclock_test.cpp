/*
 * Checks how CpuClock picks a time source and turns its counts into seconds. One group feeds
 * hand-built processor identities to CanUseTimeStampCounter, starting from an accepted one and
 * changing what the case is about. The other installs fake counters through SetSources, lets
 * ElapsedSeconds calibrate, then compares the chosen mode, scale and elapsed time with a time line
 * the test controls. That time line is static state shared by the fakes, so it has to be reset
 * before each scenario.
 */
#include "kernel/ai/wayfind/skeleton/cpuclock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

using WayfindSkel::CpuClock;
using WayfindSkel::CpuIdentity;

// Builds an identity that passes the rules unless the arguments themselves rule it out. The extra
// high bits are noise the rules must ignore: brand index 2 becomes 0x12340002 and signature 0x570
// becomes 0xF570, yet the table's results must still hold. Feature bit 4 is the CPUID flag for the
// time-stamp counter.
CpuIdentity CpuIdentityFor(const char* vendor, uint32_t brandIndex, uint32_t signature) {
  CpuIdentity identity;
  identity.processorCount = 1;
  identity.available = true;
  identity.maxStandardLeaf = 5;
  std::snprintf(identity.vendor, sizeof(identity.vendor), "%s", vendor);
  identity.brandIndexWord = brandIndex | 0x12340000u;
  identity.signature = signature | 0xF000u;
  identity.features = 1u << 4;
  return identity;
}

TEST(CpuClockTrust, TheTimeStampCounterRules) {
  struct Case {
    const char* what;
    CpuIdentity identity;
    bool trusted;
  };
  std::vector<Case> cases;
  cases.push_back({"plain Intel", CpuIdentityFor("GenuineIntel", 0, 0x6F2), true});
  CpuIdentity two = CpuIdentityFor("GenuineIntel", 0, 0x6F2);
  two.processorCount = 2;
  cases.push_back({"two processors", two, false});
  CpuIdentity none = CpuIdentityFor("GenuineIntel", 0, 0x6F2);
  none.available = false;
  cases.push_back({"no identification", none, false});
  CpuIdentity leafZero = CpuIdentityFor("GenuineIntel", 0, 0x6F2);
  leafZero.maxStandardLeaf = 0;
  cases.push_back({"highest leaf 0", leafZero, false});
  CpuIdentity noCounter = CpuIdentityFor("GenuineIntel", 0, 0x6F2);
  // Every feature bit except bit 4, so a rule testing the wrong bit would accept this identity.
  noCounter.features = 0xFFFFFFEFu;
  cases.push_back({"no counter", noCounter, false});
  // Rows sit on both sides of each boundary: with brand 0, 0x56F passes, 0x570 and 0x58F fail,
  // 0x590 passes. The last two rows repeat refused signatures under other brand indexes, so the
  // signature alone must not decide.
  const struct {
    uint32_t brand, signature;
    bool trusted;
  } table[] = {{0, 0x570, false}, {0, 0x58F, false}, {0, 0x56F, true},  {0, 0x590, true},  {0, 0x66A, false},
               {0, 0x66B, true},  {0, 0x66D, false}, {2, 0x681, false}, {2, 0x682, true},  {2, 0x68A, false},
               {2, 0x690, false}, {2, 0x69F, false}, {2, 0x6A0, true},  {6, 0x123, false}, {7, 0xFFF, false},
               {0x0E, 0xF12, true}, {0x0E, 0xF13, false}, {0x0E, 0xFFF, false}, {0x0F, 0x001, false},
               {1, 0x570, true},  {3, 0x681, true}};
  for (const auto& t : table) cases.push_back({"Intel table", CpuIdentityFor("GenuineIntel", t.brand, t.signature), t.trusted});
  CpuIdentity mobile = CpuIdentityFor("GenuineIntel", 0, 0x6F2);
  // CPUID returns the brand string in leaves 0x80000002 to 0x80000004, so this is the lowest limit
  // at which the whole text counts.
  mobile.maxExtendedLeaf = 0x80000004u;
  std::strcpy(mobile.brand, "Intel(R) Pentium(R) M MOBILE processor 1.60GHz");
  cases.push_back({"mobile brand", mobile, false});
  CpuIdentity shortLeaves = mobile;
  shortLeaves.maxExtendedLeaf = 0x80000003u;
  cases.push_back({"brand string not reached", shortLeaves, true});
  CpuIdentity amd = CpuIdentityFor("AuthenticAMD", 0, 0);
  amd.maxExtendedLeaf = 0x80000007u;
  amd.powerFeatures = 1u << 1;
  cases.push_back({"AMD with frequency control", amd, false});
  CpuIdentity amdOld = amd;
  // powerFeatures still has bit 1 set, but leaf 0x80000007 now lies above the highest leaf, so the
  // bit must be ignored.
  amdOld.maxExtendedLeaf = 0x80000006u;
  cases.push_back({"AMD without the power leaf", amdOld, true});
  CpuIdentity amdSteady = amd;
  amdSteady.powerFeatures = 1u << 8;
  cases.push_back({"AMD without frequency control", amdSteady, true});
  // Brand index 6 is refused for Intel above; here it must not matter.
  cases.push_back({"another vendor", CpuIdentityFor("CentaurHauls", 6, 0), true});
  for (const Case& c : cases) EXPECT_EQ(c.trusted, CpuClock::CanUseTimeStampCounter(c.identity)) << c.what;
}

TEST(CpuClockTrust, ThisMachineAnswers) {
  const CpuIdentity identity = CpuClock::IdentifyThisProcessor();
  EXPECT_GE(identity.processorCount, 1u);
#if defined(__x86_64__)
  EXPECT_TRUE(identity.available);
  EXPECT_GE(identity.maxStandardLeaf, 1u);
  EXPECT_EQ(12u, std::strlen(identity.vendor));
  EXPECT_NE(0u, identity.features & (1u << 4));
#endif
  if (identity.processorCount >= 2) {
    EXPECT_FALSE(CpuClock::CanUseTimeStampCounter(identity));
  }
}

// One fake time line: every counter read moves it on by 1 us. The
// performance counter counts microseconds, the tick count milliseconds
// (from just below its wrap) and the time-stamp counter 2,000 cycles a
// microsecond.
struct FakeCpuClock {
  static bool hasFrequency;
  static bool cyclesMove;
  static uint64_t micros;
  static CpuIdentity identity;

  static bool Frequency(int64_t& countsPerSecond) {
    countsPerSecond = 1000000;
    return hasFrequency;
  }
  static int64_t Performance() { return static_cast<int64_t>(++micros); }
  // The count starts 256 ms below the wrap, so it returns to 0 once micros reaches 256000.
  static uint32_t Ticks() { return 0xFFFFFF00u + static_cast<uint32_t>(++micros / 1000); }
  static uint64_t Cycles() {
    ++micros;
    return cyclesMove ? micros * 2000 : 12345;
  }
  static CpuIdentity Identify() { return identity; }
  // The processor count alone switches acceptance: 1 passes the rules, 2 fails them.
  static void Reset(bool frequency, bool trusted) {
    hasFrequency = frequency;
    cyclesMove = true;
    micros = 0;
    identity = CpuIdentityFor("GenuineIntel", 0, 0x6F2);
    identity.processorCount = trusted ? 1 : 2;
  }
};
bool FakeCpuClock::hasFrequency = true;
bool FakeCpuClock::cyclesMove = true;
uint64_t FakeCpuClock::micros = 0;
CpuIdentity FakeCpuClock::identity;

const WayfindSkel::CpuClockSources kFakeCpuClockSources = {FakeCpuClock::Frequency, FakeCpuClock::Performance,
                                                        FakeCpuClock::Ticks, FakeCpuClock::Cycles, FakeCpuClock::Identify};

class CpuClockTest : public ::testing::Test {
protected:
  void TearDown() override { CpuClock::SetSources(nullptr); }
  // The tests rely on SetSources dropping an earlier calibration, since one test calls Use twice
  // and expects a different mode the second time.
  void Use(bool frequency, bool trusted) {
    FakeCpuClock::Reset(frequency, trusted);
    CpuClock::SetSources(&kFakeCpuClockSources);
  }
};

TEST_F(CpuClockTest, TwoProcessorsUseThePerformanceCounter) {
  Use(true, false);
  CpuClock::Mark();
  EXPECT_FALSE(CpuClock::IsCalibrated()) << "marking does not calibrate";
  const float first = CpuClock::ElapsedSeconds();
  EXPECT_TRUE(CpuClock::IsCalibrated());
  EXPECT_EQ(CpuClock::kPerformanceCounter, CpuClock::GetMode());
  EXPECT_DOUBLE_EQ(1e-6, CpuClock::GetSecondsPerCount());
  EXPECT_NEAR(1e-6f, first, 1e-9f) << "one read since the calibration's mark";
  CpuClock::Mark();
  // Added to the single microsecond of the closing read, this gives the 0.250001 s expected below.
  FakeCpuClock::micros += 250000;
  EXPECT_NEAR(0.250001f, CpuClock::ElapsedSeconds(), 1e-6f);
}

TEST_F(CpuClockTest, ATrustedTimeStampCounterIsMeasuredAgainstThePerformanceCounter) {
  Use(true, true);
  // Called only for its side effect, the calibration; the result is not needed.
  CpuClock::ElapsedSeconds();
  EXPECT_EQ(CpuClock::kTimeStampCounter, CpuClock::GetMode());
  // 2,000 cycles a microsecond is 2e9 a second, hence 0.5e-9 s per count.
  EXPECT_NEAR(0.5e-9, CpuClock::GetSecondsPerCount(), 1e-15);
  EXPECT_GE(FakeCpuClock::micros, 30000u) << "at least 0.03 s were measured";
  // Leaves fewer than ten reads beyond the 30,000 us measured.
  EXPECT_LT(FakeCpuClock::micros, 30010u);
  CpuClock::Mark();
  FakeCpuClock::micros += 500000;
  EXPECT_NEAR(0.500001f, CpuClock::ElapsedSeconds(), 1e-6f);
}

TEST_F(CpuClockTest, WithoutAPerformanceCounterTheTickCountRulesAcrossItsWrap) {
  Use(false, false);
  CpuClock::ElapsedSeconds();
  EXPECT_EQ(CpuClock::kTickCount, CpuClock::GetMode());
  CpuClock::Mark();
  FakeCpuClock::micros += 500000;  // the tick count passes 0xFFFFFFFF
  // From 0xFFFFFF00, 500 ms leads to 0x000000F4, and the unsigned 32-bit difference is still 500.
  // The tolerance allows for whole-millisecond ticks.
  EXPECT_NEAR(0.5f, CpuClock::ElapsedSeconds(), 0.0015f);

  Use(false, true);
  CpuClock::ElapsedSeconds();
  EXPECT_EQ(CpuClock::kTimeStampCounter, CpuClock::GetMode());
  EXPECT_GE(FakeCpuClock::micros, 1000000u) << "1000 ms of ticks were measured";
  // The tolerance is 0.2 percent, or 2 ms in the 1000 measured, because the reference only moves
  // in whole milliseconds.
  EXPECT_NEAR(0.5e-9, CpuClock::GetSecondsPerCount(), 0.001e-9);
}

TEST_F(CpuClockTest, ACounterThatDoesNotMoveIsNotTrusted) {
  Use(true, true);
  // Must follow Use, whose Reset turns cyclesMove back on. Cycles then stays at 12345, so no rate
  // can be derived and the performance counter has to take over.
  FakeCpuClock::cyclesMove = false;
  CpuClock::ElapsedSeconds();
  EXPECT_EQ(CpuClock::kPerformanceCounter, CpuClock::GetMode());
}

TEST_F(CpuClockTest, TheMachineClockAdvances) {
  CpuClock::SetSources(nullptr);
  CpuClock::Mark();
  float elapsed = 0.0f;
  // Two reads close together may give the same count, so it polls until time shows; the iteration
  // limit makes a stuck clock fail instead of hanging.
  for (int i = 0; i < 1000000 && elapsed <= 0.0f; ++i) elapsed = CpuClock::ElapsedSeconds();
  EXPECT_GT(elapsed, 0.0f);
  EXPECT_LT(elapsed, 5.0f);
}

}  // namespace
