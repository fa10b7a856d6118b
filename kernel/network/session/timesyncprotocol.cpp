/*
 * Runs both ends of the clock probe exchange on one thread and one socket. Start takes the
 * address, makes the socket and launches RunServer or RunClient; Stop ends the thread before the
 * socket goes, which allows another Start. RunServer turns datagrams round through AnswerProbe,
 * while RunClient sends a burst, has ReadAnswer collect a sample per probe and passes the samples
 * to ComputeOffset. Sending and receiving share m_probe and m_receiveAddress, which the running
 * thread uses without a lock; the offset and burst count are atomic for readers on other threads.
 */
#include "kernel/network/session/timesyncprotocol.h"

#include <climits>
#include <cstring>

#include "kernel/network/networkclock.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/vec.h"

namespace {

// Probes are in the platform's byte order: little-endian.
uint32_t ReadProbeWord(const uint8_t* p) {
  // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
  // 24 would not fit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void WriteProbeWord(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace

TimeSyncProtocol::TimeSyncProtocol(uint32_t probeCount, uint32_t interval, NetworkClock* clock)
    : m_probeCount(probeCount),
      m_interval(interval),
      m_thread("TimeSyncProtocol", 0, 0, -1),
      m_serverAddress(nullptr),
      m_socket(nullptr),
      m_receiveAddress(nullptr),
      m_probeBuffer{kStampedProbeSize, reinterpret_cast<char*>(m_probe)},
      m_nextStamp(1),
      m_clockOffset(0),
      m_bursts(0),
      m_clock(clock ? clock : GetEngineNetworkClock()) {
  std::memset(m_probe, 0, sizeof(m_probe));
  WriteMagic();
  if (NetworkPlatformManager* platform = NetworkPlatformManager::GetInstance()) m_receiveAddress = platform->CreateAddress("");
}

TimeSyncProtocol::~TimeSyncProtocol() {
  // The thread uses both addresses, so it must have ended before they are deleted.
  Stop();
  delete m_receiveAddress;
  delete m_serverAddress;
}

void TimeSyncProtocol::WriteMagic() { WriteProbeWord(m_probe, kProbeMagic); }

bool TimeSyncProtocol::Start(bool asServer, NetworkAddress* address) {
  NetworkPlatformManager* platform = NetworkPlatformManager::GetInstance();
  // A held socket means already started. Start owns the address from the call on, so each refusal
  // deletes it.
  if (m_socket || !platform || !m_receiveAddress) {
    delete address;
    return false;
  }
  m_socket = platform->CreateUnreliableSocket();
  if (!m_socket) {
    delete address;
    return false;
  }
  if (asServer) {
    if (!m_socket->Bind(address)) {
      delete address;
      FormLogLine("[Network] Clock synchronisation could not bind its socket.");
      Stop();
      return false;
    }
    delete address;  // Bind took it; null here
    return m_thread.Start(this, &TimeSyncProtocol::RunServer);
  }
  delete m_serverAddress;
  m_serverAddress = address;
  return m_thread.Start(this, &TimeSyncProtocol::RunClient);
}

void TimeSyncProtocol::Stop() {
  m_thread.Stop();
  delete m_socket;
  m_socket = nullptr;
}

// Twelve bytes or more are answered with 12, 4 to 11 bytes with 8. The time goes into bytes 4 to 7
// even when only 4 came in, so the buffer must hold at least 8.
int32_t TimeSyncProtocol::AnswerProbe(uint8_t* probe, int32_t received, uint32_t now) {
  if (received < 4 || ReadProbeWord(probe) != kProbeMagic) return 0;
  WriteProbeWord(probe + 4, now);
  return received >= static_cast<int32_t>(kStampedProbeSize) ? kStampedProbeSize : kProbeSize;
}

double TimeSyncProtocol::ComputeSample(uint32_t t0, uint32_t now, uint32_t serverTime) {
  // Unsigned subtraction survives a wrap of the clock: server time 10 against t0 4294967290 gives
  // 16.
  const int32_t ahead = static_cast<int32_t>(serverTime - t0);
  return static_cast<double>(ahead) + static_cast<double>(NetworkTimeDistance(t0, now)) * 0.5;
}

bool TimeSyncProtocol::ReadReply(const uint8_t* probe, int32_t received, uint32_t stamp, uint32_t t0, uint32_t now,
                                 double* sample) {
  if (received != static_cast<int32_t>(kStampedProbeSize) || ReadProbeWord(probe) != kProbeMagic ||
      ReadProbeWord(probe + 8) != stamp) {
    return false;
  }
  *sample = ComputeSample(t0, now, ReadProbeWord(probe + 4));
  return true;
}

// The caller keeps valid above 0. Samples 10, 0 and 21 with 2 valid give a mean of 15.5, and the
// half makes 16; a mean of -2.7 becomes -2.2 and ends as -2. The negated comparison also sends a
// NaN to INT32_MIN.
int32_t TimeSyncProtocol::ComputeOffset(const double* samples, uint32_t count, uint32_t valid) {
  double mean = 0.0;
  for (uint32_t i = 0; i < count; ++i) mean += samples[i] / static_cast<double>(valid);
  // Clocks more than 24 days apart do not fit the offset: it saturates.
  const double rounded = mean + 0.5;
  if (!(rounded > -2147483648.0)) return INT32_MIN;
  if (!(rounded < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(rounded);
}

void TimeSyncProtocol::RunServer(ThreadStopFlag* stop) {
  while (!stop->load()) {
    uint32_t flags = NetworkUnreliableSocket::kSelectRead;
    if (m_socket->Select(&flags, kProbeWaitMs) != 0) return;
    if ((flags & NetworkUnreliableSocket::kSelectRead) == 0) continue;
    const int32_t received = m_socket->ReceiveFrom(m_receiveAddress, &m_probeBuffer, 1);
    if (received < 0) return;
    const int32_t answer = AnswerProbe(m_probe, received, m_clock->GetTimeMs());
    if (answer == 0) continue;
    flags = NetworkUnreliableSocket::kSelectWrite;
    // No waiting here: if the socket cannot send at once, the probe goes unanswered.
    if (m_socket->Select(&flags, 0) != 0) return;
    if ((flags & NetworkUnreliableSocket::kSelectWrite) == 0) continue;
    const NetworkBuffer reply = {static_cast<uint32_t>(answer), m_probeBuffer.data};
    if (m_socket->SendTo(*m_receiveAddress, &reply, 1) < 0) return;
  }
}

void TimeSyncProtocol::RunClient(ThreadStopFlag* stop) {
  vec<double> samples(kNetworkMemoryCategory, ALLOCATOR_DEFAULT);
  for (uint32_t i = 0; i < m_probeCount; ++i) {
    if (!samples.PushBack(0.0)) return;
  }
  while (!stop->load()) {
    uint32_t valid = 0;
    for (uint32_t i = 0; i < m_probeCount; ++i) samples[i] = 0.0;
    // The flag is looked at before every probe, so a stop waits for one
    // probe's waits at most, not a whole burst's.
    for (uint32_t i = 0; i < m_probeCount && !stop->load(); ++i) {
      uint32_t flags = NetworkUnreliableSocket::kSelectWrite;
      if (m_socket->Select(&flags, kProbeWaitMs) != 0) return;
      if ((flags & NetworkUnreliableSocket::kSelectWrite) == 0) continue;
      // A stray datagram read into the probe must not spoil later requests.
      WriteMagic();
      const uint32_t stamp = m_nextStamp++;
      WriteProbeWord(m_probe + 8, stamp);
      // Read after the wait for a writable socket, so that wait does not count into the round
      // trip.
      const uint32_t t0 = m_clock->GetTimeMs();
      if (m_socket->SendTo(*m_serverAddress, &m_probeBuffer, 1) < 0) return;
      const int answered = ReadAnswer(stamp, t0, &samples[i]);
      if (answered < 0) return;
      valid += static_cast<uint32_t>(answered);
    }
    // A burst without answers leaves the last offset standing.
    if (valid > 0) m_clockOffset.store(ComputeOffset(samples.Data(), m_probeCount, valid), std::memory_order_relaxed);
    if (stop->load()) return;
    m_bursts.fetch_add(1);
    // Whole steps only: an interval of 250 pauses 200 ms, one under 100 not at all.
    for (uint32_t step = 0; step < m_interval / kPauseStepMs && !stop->load(); ++step) Sleep(kPauseStepMs);
  }
}

int TimeSyncProtocol::ReadAnswer(uint32_t stamp, uint32_t t0, double* sample) {
  for (int read = 0; read < kMaxReadsPerProbe; ++read) {
    const uint32_t waited = NetworkTimeDistance(m_clock->GetTimeMs(), t0);
    if (waited >= static_cast<uint32_t>(kProbeWaitMs)) return 0;
    uint32_t flags = NetworkUnreliableSocket::kSelectRead;
    // Only the rest of the wait is granted: a stray datagram after 180 ms leaves 320 ms.
    if (m_socket->Select(&flags, kProbeWaitMs - static_cast<int32_t>(waited)) != 0) return -1;
    if ((flags & NetworkUnreliableSocket::kSelectRead) == 0) return 0;
    const int32_t received = m_socket->ReceiveFrom(m_receiveAddress, &m_probeBuffer, 1);
    if (received < 0) return -1;
    // ReceiveFrom has put the sender here; a foreign datagram still uses up one of the reads.
    if (!m_receiveAddress->Equals(*m_serverAddress)) continue;
    if (ReadReply(m_probe, received, stamp, t0, m_clock->GetTimeMs(), sample)) return 1;
  }
  return 0;
}
