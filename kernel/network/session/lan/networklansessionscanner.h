#pragma once
// LAN scanning: listens on the multicast group of the advertisers (port
// 9001, joined on the platform's multicast interface), reading at most one
// advertisement per update, and lists each sender under a new session id.
#include <cstdint>

#include "kernel/network/session/networksessionscanner.h"

class NetworkAddress;
class NetworkClock;
class NetworkUnreliableSocket;

class NetworkLanSessionScanner : public NetworkSessionScanner {
public:
  static constexpr uint32_t kReceiveBufferLength = 1472;

  // clock null: the engine's.
  explicit NetworkLanSessionScanner(NetworkClock* clock = nullptr);
  ~NetworkLanSessionScanner() override;

  void Update() override;
  void Start() override;
  void Stop() override;
  bool IsScanning() const override { return m_scanning != 0; }
  bool HasFailed() const override { return m_scanning != 0 && m_socket == nullptr; }

  // One advertisement received from an address at a time: refreshes the
  // sender's session or lists a new one.
  void OnAdvertisement(const NetworkAddress& from, const uint8_t* data, uint32_t size, uint32_t now);
  uint32_t GetNextSessionId() const { return m_nextSessionId; }

private:
  void ReleaseSocket();
  NetworkScannedSession* FindSession(const NetworkAddress& address);

  uint8_t m_scanning;
  NetworkUnreliableSocket* m_socket;
  NetworkAddress* m_receiveAddress;
  // The address nothing is received from: the receive address is set back
  // to it before each read, since the socket answers 0 both for an empty
  // datagram (an advertisement) and for one it dropped as too long (which
  // names no sender).
  NetworkAddress* m_noSender;
  uint32_t m_receiveBufferLength;
  uint8_t* m_receiveBuffer;
  uint32_t m_nextSessionId;
  NetworkClock* m_clock;
};
