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
  NetworkUnreliableSocketWinsock();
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

private:
  bool ReadBackLocalAddress();
  bool SetOption(int level, int option, int32_t value);
  int32_t GetOption(int level, int option);

  winsock::SOCKET m_socket;
};

class NetworkPlatformManagerWinsock : public NetworkPlatformManager {
public:
  NetworkPlatformManagerWinsock() : m_started(false) {}
  ~NetworkPlatformManagerWinsock() override;
  bool IsStarted() const override { return m_started; }
  void Start() override;
  void Stop() override;
  NetworkAddress* CreateAddress(const char* text) override;
  NetworkAddress* CopyAddress(const NetworkAddress& address) override;
  NetworkUnreliableSocket* CreateUnreliableSocket() override;
  NetworkAddress* CreateAddressFromSockaddr(const void* systemAddress) override;

private:
  bool m_started;
};
