/*
 * Measures elapsed time with the best counter the processor allows, through one state object
 * shared by all the static calls. The state holds the source functions, the counter in use, the
 * seconds one count lasts and the marked count. Calibration chooses the counter, works out its
 * scale and sets a fresh mark; after that, marking stores a count and the elapsed time is the
 * difference times the scale. A mark belongs to the counter that produced it, so a change of
 * counter must set a new one. Nothing here locks the state.
 */
#include "kernel/ai/wayfind/skeleton/cpuclock.h"

#include <cstring>

#include "platform/win32/memory.h"
#include "platform/win32/timer.h"

namespace WayfindSkel {

namespace {

// Mobile Intel processors by brand index and signature range (stepping,
// model and family); their time-stamp counter follows the changing clock.
struct MobileIntelEntry {
  uint32_t brandIndex;
  bool anySignature;
  uint32_t firstSignature;
  uint32_t lastSignature;
};
// A brand index may have several rows, so a row whose range does not match does not end the
// search.
const MobileIntelEntry kMobileIntelTable[] = {
    {0x00, false, 0x570, 0x58F}, {0x00, false, 0x66A, 0x66A}, {0x00, false, 0x66D, 0x66D},
    {0x02, false, 0x681, 0x681}, {0x02, false, 0x68A, 0x68A}, {0x02, false, 0x690, 0x69F},
    {0x06, true, 0, 0},          {0x07, true, 0, 0},          {0x0E, false, 0xF13, 0xFFF},
    {0x0F, true, 0, 0},
};

const double kCalibrationSeconds = 0.03;
const uint32_t kCalibrationTicks = 1000;

bool MachineFrequency(int64_t& countsPerSecond) {
  LARGE_INTEGER frequency;
  if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return false;
  countsPerSecond = frequency.QuadPart;
  return true;
}

int64_t MachinePerformanceCounter() {
  LARGE_INTEGER count;
  return QueryPerformanceCounter(&count) ? count.QuadPart : 0;
}

uint32_t MachineTickCount() { return GetTickCount(); }

const CpuClockSources kMachineClockSources = {MachineFrequency, MachinePerformanceCounter, MachineTickCount,
                                              ReadTimeStampCounter, CpuClock::IdentifyThisProcessor};

// Before calibration both flags are false, so counts come from the millisecond tick, which the
// default scale of 0.001 fits.
struct CpuClockState {
  const CpuClockSources* sources = &kMachineClockSources;
  bool calibrated = false;
  bool hasPerformanceCounter = false;
  bool useTimeStampCounter = false;
  double secondsPerCount = 0.001;
  uint64_t mark = 0;
};

CpuClockState& ClockState() {
  static CpuClockState state;
  return state;
}

// Must choose in the same order as GetMode, as the scale and the mark hold for that counter alone.
uint64_t ReadClockCount(const CpuClockState& state) {
  if (state.useTimeStampCounter) return state.sources->readTimeStampCounter();
  if (state.hasPerformanceCounter) return static_cast<uint64_t>(state.sources->readPerformanceCounter());
  return state.sources->readTickCount();
}

// Packs the chosen registers, four bytes each, one after the other. It writes no terminator: the
// identity's zeroed arrays have one spare byte for it.
void CopyRegisterText(char* out, const int32_t* registers, const int* order, int count) {
  for (int i = 0; i < count; ++i) std::memcpy(out + 4 * i, &registers[order[i]], 4);
}

}  // namespace

CpuIdentity CpuClock::IdentifyThisProcessor() {
  CpuIdentity identity;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  identity.processorCount = info.dwNumberOfProcessors;
  identity.available = IsProcessorIdentificationAvailable();
  if (!identity.available) return identity;
  int32_t r[4];
  IdentifyProcessor(r, 0);
  identity.maxStandardLeaf = static_cast<uint32_t>(r[0]);
  // The vendor text is spread over registers b, d, c in that order, not b, c, d.
  const int vendorOrder[3] = {1, 3, 2};
  CopyRegisterText(identity.vendor, r, vendorOrder, 3);
  if (identity.maxStandardLeaf >= 1) {
    IdentifyProcessor(r, 1);
    identity.signature = static_cast<uint32_t>(r[0]);
    identity.brandIndexWord = static_cast<uint32_t>(r[1]);
    identity.features = static_cast<uint32_t>(r[3]);
  }
  IdentifyProcessor(r, 0x80000000u);
  identity.maxExtendedLeaf = static_cast<uint32_t>(r[0]);
  // The brand text needs all three leaves up to 0x80000004, so the highest leaf must lie above
  // 0x80000003.
  if (identity.maxExtendedLeaf > 0x80000003u) {
    const int brandOrder[4] = {0, 1, 2, 3};
    for (uint32_t leaf = 0; leaf < 3; ++leaf) {
      IdentifyProcessor(r, 0x80000002u + leaf);
      CopyRegisterText(identity.brand + 16 * leaf, r, brandOrder, 4);
    }
  }
  if (identity.maxExtendedLeaf > 0x80000006u) {
    IdentifyProcessor(r, 0x80000007u);
    identity.powerFeatures = static_cast<uint32_t>(r[3]);
  }
  return identity;
}

// Works on the given identity alone and touches no clock state. A vendor other than the two named
// passes once the general conditions hold.
bool CpuClock::CanUseTimeStampCounter(const CpuIdentity& identity) {
  // The counters of different processors need not agree.
  if (identity.processorCount >= 2) return false;
  if (!identity.available || identity.maxStandardLeaf == 0 || !(identity.features & (1u << 4))) return false;
  if (std::strncmp(identity.vendor, "GenuineIntel", 12) == 0) {
    const uint32_t brandIndex = identity.brandIndexWord & 0xFF;
    // Keeps stepping, model and family, and drops the higher bits. Brand index 2 with signature
    // 0x695 falls in the range 0x690 to 0x69F and is refused.
    const uint32_t signature = identity.signature & 0xFFF;
    for (const MobileIntelEntry& entry : kMobileIntelTable) {
      if (entry.brandIndex != brandIndex) continue;
      if (entry.anySignature || (signature >= entry.firstSignature && signature <= entry.lastSignature)) return false;
    }
    if (identity.maxExtendedLeaf > 0x80000003u) {
      // Lower-cased in a copy because strstr is case-sensitive; the 49th byte ends a brand text
      // that fills all 48.
      char brand[49];
      for (int i = 0; i < 48; ++i) {
        const char c = identity.brand[i];
        brand[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
      }
      brand[48] = 0;
      if (std::strstr(brand, "mobile")) return false;
    }
    return true;
  }
  if (std::strncmp(identity.vendor, "AuthenticAMD", 12) == 0) {
    if (identity.maxExtendedLeaf > 0x80000006u && (identity.powerFeatures & (1u << 1))) return false;
  }
  return true;
}

// Sets up the performance counter or the tick count first, complete with scale and mark, so that
// each early return leaves a working clock. Measuring the time-stamp counter then busy-waits.
void CpuClock::Calibrate() {
  CpuClockState& state = ClockState();
  const CpuClockSources& sources = *state.sources;
  state.calibrated = true;
  int64_t frequency = 0;
  state.hasPerformanceCounter = sources.readFrequency(frequency);
  state.useTimeStampCounter = false;
  if (state.hasPerformanceCounter) {
    state.secondsPerCount = 1.0 / static_cast<double>(frequency);
    state.mark = static_cast<uint64_t>(sources.readPerformanceCounter());
  } else {
    state.secondsPerCount = 0.001;
    state.mark = sources.readTickCount();
  }
  if (!CanUseTimeStampCounter(sources.identify())) return;

  double measured = 0.0;
  uint64_t cycles = 0;
  if (state.hasPerformanceCounter) {
    const int64_t start = sources.readPerformanceCounter();
    const uint64_t first = sources.readTimeStampCounter();
    int64_t now = start;
    do {
      // At 10,000,000 counts per second this loop runs until 300,000 counts have passed. At both
      // ends the performance counter is read just before the time-stamp counter, so the delay
      // between the two reads largely cancels.
      now = sources.readPerformanceCounter();
    } while (static_cast<double>(now - start) * state.secondsPerCount < kCalibrationSeconds);
    cycles = sources.readTimeStampCounter() - first;
    measured = static_cast<double>(now - start) * state.secondsPerCount;
  } else {
    const uint32_t before = sources.readTickCount();
    // Waits for the tick to change, so that the interval starts on a tick's edge and not somewhere
    // inside one.
    uint32_t start = before;
    while (start == before) start = sources.readTickCount();
    const uint64_t first = sources.readTimeStampCounter();
    uint32_t now = start;
    while (now - start < kCalibrationTicks) now = sources.readTickCount();
    cycles = sources.readTimeStampCounter() - first;
    measured = static_cast<double>(now - start) * 0.001;
  }
  // A counter that did not move cannot be measured against.
  if (cycles == 0) return;
  state.useTimeStampCounter = true;
  // 60,000,000 cycles in 0.03 s give 5e-10 s per count. The mark is taken again below because the
  // earlier one came from another counter.
  state.secondsPerCount = measured / static_cast<double>(cycles);
  state.mark = sources.readTimeStampCounter();
}

void CpuClock::Mark() {
  CpuClockState& state = ClockState();
  state.mark = ReadClockCount(state);
}

float CpuClock::ElapsedSeconds() {
  CpuClockState& state = ClockState();
  // Calibration replaces the mark, so the first query measures from there and not from an earlier
  // Mark.
  if (!state.calibrated) Calibrate();
  const uint64_t now = ReadClockCount(state);
  if (!state.useTimeStampCounter && !state.hasPerformanceCounter) {
    // Subtracting in 32 bits survives the tick count's wrap: from 0xFFFFFFF0 to 0x10 is 32 ticks,
    // 0.032 s.
    const uint32_t ticks = static_cast<uint32_t>(now) - static_cast<uint32_t>(state.mark);
    return static_cast<float>(ticks * state.secondsPerCount);
  }
  // Through a signed difference, a count slightly below the mark gives a small negative time
  // instead of a huge one.
  return static_cast<float>(static_cast<double>(static_cast<int64_t>(now - state.mark)) * state.secondsPerCount);
}

CpuClock::Mode CpuClock::GetMode() {
  const CpuClockState& state = ClockState();
  if (state.useTimeStampCounter) return kTimeStampCounter;
  return state.hasPerformanceCounter ? kPerformanceCounter : kTickCount;
}

double CpuClock::GetSecondsPerCount() { return ClockState().secondsPerCount; }

bool CpuClock::IsCalibrated() { return ClockState().calibrated; }

// Keeps the pointer, not a copy, so the table must outlive its use. The whole state is reset, mark
// included.
void CpuClock::SetSources(const CpuClockSources* sources) {
  CpuClockState& state = ClockState();
  state = CpuClockState();
  if (sources) state.sources = sources;
}

}  // namespace WayfindSkel
