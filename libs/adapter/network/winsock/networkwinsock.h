#pragma once
// The network platform over WinSock 2.2.
#include "libs/adapter/network/networkplatform.h"
#include "platform/winsock/winsock.h"

class NetworkAddressWinsock : public NetworkAddress {
public:
  // "host:port" or "host" (port 0); the host is a dotted IPv4 address (no
  // name lookup: anything else gives the all-ones address).
  explicit NetworkAddressWinsock(const char* text);
  explicit NetworkAddressWinsock(const winsock::sockaddr_in& address);
  NetworkAddressWinsock(const NetworkAddressWinsock& other);

  bool IsLocal() const override;
  bool Equals(const NetworkAddress& other) const override;
  void SetFromSockaddr(const winsock::sockaddr_in& address);
  const winsock::sockaddr_in& GetSockaddr() const { return m_address; }

private:
  winsock::sockaddr_in m_address;
};

class NetworkUnreliableSocketWinsock : public NetworkUnreliableSocket {
public:
  // multicastInterface: network-order address groups are joined on and
  // sent through; WS_INADDR_ANY leaves it to the system.
  explicit NetworkUnreliableSocketWinsock(uint32_t multicastInterface = winsock::WS_INADDR_ANY);
  ~NetworkUnreliableSocketWinsock() override;
  bool Bind(NetworkAddress*& address) override;
  int32_t Select(uint32_t* flags, int32_t timeoutMs) override;
  int32_t SendTo(const NetworkAddress& to, const NetworkBuffer* buffers, int32_t count) override;
  int32_t ReceiveFrom(NetworkAddress* from, const NetworkBuffer* buffers, int32_t count) override;
  bool SetReceiveBufferSize(int32_t bytes) override;
  int32_t GetReceiveBufferSize() override;
  bool SetSendBufferSize(int32_t bytes) override;
  int32_t GetSendBufferSize() override;
  bool JoinMulticastGroup(const NetworkAddress& group) override;
  bool SetMulticastLoopback(bool on) override;
  bool SetMulticastTTL(int32_t hops) override;
  bool IsOpen() const { return m_socket != winsock::INVALID_SOCKET; }
  // The interface the system sends multicast through, read back from the
  // socket (network order); WS_INADDR_NONE when it cannot be read.
  uint32_t GetMulticastInterface() const;

private:
  bool ReadBackLocalAddress();
  bool SetOption(int level, int option, int32_t value);
  int32_t GetOption(int level, int option);

  winsock::SOCKET m_socket;
  uint32_t m_multicastInterface;
};

class NetworkPlatformManagerWinsock : public NetworkPlatformManager {
public:
  NetworkPlatformManagerWinsock() : m_started(false), m_multicastInterface(winsock::WS_INADDR_ANY) {}
  ~NetworkPlatformManagerWinsock() override;
  bool IsStarted() const override { return m_started; }
  void Start() override;
  void Stop() override;
  NetworkAddress* CreateAddress(const char* text) override;
  NetworkAddress* CopyAddress(const NetworkAddress& address) override;
  NetworkUnreliableSocket* CreateUnreliableSocket() override;
  NetworkAddress* CreateAddressFromSockaddr(const void* systemAddress) override;
  bool SetMulticastInterface(const char* dottedAddress) override;

private:
  bool m_started;
  uint32_t m_multicastInterface;
};
