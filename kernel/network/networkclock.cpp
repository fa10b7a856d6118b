/*
 * Supplies the engine's timer as a NetworkClock, cut to 32 bits so it wraps after about 49.7 days.
 */
#include "kernel/network/networkclock.h"

#include "libs/toolbox/timer.h"

namespace {

class EngineNetworkClock : public NetworkClock {
public:
  uint32_t GetTimeMs() override { return static_cast<uint32_t>(::GetTimeMs()); }
};

}  // namespace

NetworkClock* GetEngineNetworkClock() {
  static EngineNetworkClock clock;
  return &clock;
}
