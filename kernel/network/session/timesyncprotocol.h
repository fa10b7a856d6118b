#pragma once
// Clock synchronisation. A session host runs the server: it answers every
// probe (little-endian: the magic 0xBAADF00D, a time, and in a stamped probe
// a stamp word) with its millisecond clock at arrival in the time word,
// echoing the stamp. A client sends bursts of stamped probes to the server,
// one burst every interval, and estimates the offset of the server's clock
// from its own: per answer, server time - send time + half the round trip;
// the offset is the mean over the answers. A client takes an answer only
// from the server's address and only with the stamp of the probe it waits
// for: a datagram from anyone else, or a late answer to an earlier probe,
// is read and dropped. Server and client run on a thread named
// "TimeSyncProtocol"; the offset is read by the main thread without a lock.
#include <atomic>
#include <cstdint>

#include "libs/adapter/network/networkplatform.h"
#include "libs/multithreading/thread.h"

class NetworkClock;

class TimeSyncProtocol {
public:
  static constexpr uint32_t kProbeMagic = 0xBAADF00Du;
  static constexpr uint32_t kProbeSize = 8;
  static constexpr uint32_t kStampedProbeSize = 12;
  // Datagrams a client reads while it waits for one answer.
  static constexpr int kMaxReadsPerProbe = 8;
  static constexpr int32_t kProbeWaitMs = 500;
  static constexpr uint32_t kPauseStepMs = 100;

  // clock null: the engine's. Nothing runs yet.
  TimeSyncProtocol(uint32_t probeCount, uint32_t interval, NetworkClock* clock = nullptr);
  ~TimeSyncProtocol();

  TimeSyncProtocol(const TimeSyncProtocol&) = delete;
  TimeSyncProtocol& operator=(const TimeSyncProtocol&) = delete;

  // Takes the address. As server: binds to it (the session passes ":9002")
  // and answers probes; as client: probes the server there from an unbound
  // socket. False when the socket cannot be had or bound, or the thread not
  // started.
  bool Start(bool asServer, NetworkAddress* address);
  // Ends the thread (it stops within one wait of half a second), then
  // releases the socket.
  void Stop();
  int32_t GetClockOffset() const { return m_clockOffset.load(std::memory_order_relaxed); }
  // The bound address of a server (null otherwise).
  const NetworkAddress* GetLocalAddress() const { return m_socket ? m_socket->GetLocalAddress() : nullptr; }
  // Bursts a client has finished.
  uint32_t GetBurstCount() const { return m_bursts.load(); }

  void RunServer(ThreadStopFlag* stop);
  void RunClient(ThreadStopFlag* stop);

  // A received probe, answered in place: the length of the answer (0: none),
  // its time then set to now. A probe is at least the magic word; a stamped
  // one is answered whole, stamp and all, any other with 8 bytes.
  static int32_t AnswerProbe(uint8_t* probe, int32_t received, uint32_t now);
  // The answer to the stamped probe sent at t0, read at now: true, with its
  // sample, for a whole stamped probe carrying the magic and the stamp.
  static bool ReadReply(const uint8_t* probe, int32_t received, uint32_t stamp, uint32_t t0, uint32_t now,
                        double* sample);
  // The offset estimate of one answer: the server's time less the send time
  // (a signed 32-bit difference, so it holds past 2^24 ms) plus half the
  // round trip (by the one-day rule).
  static double ComputeSample(uint32_t t0, uint32_t now, uint32_t serverTime);
  // The integer part (toward zero) of the mean of the valid samples plus
  // one half; slots without an answer hold 0. Saturates at the int32 range.
  static int32_t ComputeOffset(const double* samples, uint32_t count, uint32_t valid);

private:
  void WriteMagic();
  // Reads datagrams until the answer to the probe with the stamp comes from
  // the server, for at most kMaxReadsPerProbe reads within the probe's
  // wait. 1: answered (sample set), 0: not, -1: a socket error.
  int ReadAnswer(uint32_t stamp, uint32_t t0, double* sample);

  uint32_t m_probeCount;
  uint32_t m_interval;
  Thread<TimeSyncProtocol> m_thread;
  NetworkAddress* m_serverAddress;
  NetworkUnreliableSocket* m_socket;
  NetworkAddress* m_receiveAddress;
  NetworkBuffer m_probeBuffer;
  uint8_t m_probe[kStampedProbeSize];
  uint32_t m_nextStamp;
  std::atomic<int32_t> m_clockOffset;
  std::atomic<uint32_t> m_bursts;
  NetworkClock* m_clock;
};
