#pragma once
// LAN advertising: the session data goes as one datagram to the multicast
// group "234.6.7.8:9001" every half second, with time-to-live 1 and multicast
// loopback off, from an unbound socket (an ephemeral port).
#include <cstdint>

#include "kernel/network/session/networksessionadvertiser.h"

class NetworkAddress;
class NetworkClock;
class NetworkUnreliableSocket;

// The group LAN sessions are advertised to and scanned on.
extern const char* const kNetworkLanSessionGroup;

class NetworkLanSessionAdvertiser : public NetworkSessionAdvertiser {
public:
  static constexpr uint32_t kMaxSessionData = 1472;
  static constexpr uint32_t kAdvertiseIntervalMs = 500;

  // clock null: the engine's.
  explicit NetworkLanSessionAdvertiser(NetworkClock* clock = nullptr);
  ~NetworkLanSessionAdvertiser() override;

  void Update() override;
  void Start(const void* data, uint32_t size) override;
  void Stop() override;
  bool IsAdvertising() const override { return m_advertising != 0; }
  bool HasFailed() const override { return m_advertising != 0 && m_socket == nullptr; }

  uint32_t GetSize() const { return m_size; }

private:
  void ReleaseSocket();

  uint8_t m_advertising;
  NetworkUnreliableSocket* m_socket;
  NetworkAddress* m_groupAddress;
  uint32_t m_lastSendTime;
  uint8_t* m_data;
  uint32_t m_size;
  NetworkClock* m_clock;
};
