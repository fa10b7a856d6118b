#pragma once
// What the network session layer knows of the operating system: a platform
// manager (socket library start-up and the factories), IPv4 addresses with a
// port and their text, and UDP sockets.
#include <cstdint>

#include "libs/toolbox/str.h"

// One part of a gathered send or scattered receive.
struct NetworkBuffer {
  uint32_t length;
  char* data;
};

class NetworkAddress {
public:
  virtual ~NetworkAddress() {}
  // "a.b.c.d:port".
  virtual const Str& GetText() const { return m_text; }
  // Whether one of this host's interfaces has this IPv4 address.
  virtual bool IsLocal() const = 0;
  virtual bool Equals(const NetworkAddress& other) const = 0;

protected:
  Str m_text;
};

class NetworkUnreliableSocket {
public:
  enum SelectFlags { kSelectRead = 1, kSelectWrite = 2 };

  virtual ~NetworkUnreliableSocket();
  // Takes the address (the caller's pointer is cleared) and binds to it; the
  // bound name is read back, so port 0 becomes the port the system chose.
  virtual bool Bind(NetworkAddress*& address) = 0;
  // Waits at most timeoutMs for the asked kinds; 0 with the ready kinds in
  // flags, -1 on error (flags untouched).
  virtual int32_t Select(uint32_t* flags, int32_t timeoutMs) = 0;
  virtual int32_t SendTo(const NetworkAddress& to, const NetworkBuffer* buffers, int32_t count) = 0;
  // Bytes received, the sender in from. 0 for the reset answer to an earlier
  // send to a closed port, and for a datagram larger than the buffers (it is
  // dropped, never delivered cut); -1 on other errors.
  virtual int32_t ReceiveFrom(NetworkAddress* from, const NetworkBuffer* buffers, int32_t count) = 0;
  virtual bool SetReceiveBufferSize(int32_t bytes) = 0;
  virtual int32_t GetReceiveBufferSize() = 0;
  virtual bool SetSendBufferSize(int32_t bytes) = 0;
  virtual int32_t GetSendBufferSize() = 0;
  virtual bool JoinMulticastGroup(const NetworkAddress& group) = 0;
  virtual bool SetMulticastLoopback(bool on) = 0;
  virtual bool SetMulticastTTL(int32_t hops) = 0;

  // Null until bound.
  const NetworkAddress* GetLocalAddress() const { return m_localAddress; }

protected:
  NetworkUnreliableSocket() : m_localAddress(nullptr) {}
  NetworkAddress* m_localAddress;
};

class NetworkPlatformManager {
public:
  virtual ~NetworkPlatformManager();
  virtual bool IsStarted() const = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual NetworkAddress* CreateAddress(const char* text) = 0;
  virtual NetworkAddress* CopyAddress(const NetworkAddress& address) = 0;
  virtual NetworkUnreliableSocket* CreateUnreliableSocket() = 0;
  // From the 16-byte system IPv4 socket address.
  virtual NetworkAddress* CreateAddressFromSockaddr(const void* systemAddress) = 0;
  // The interface multicast goes through: sockets created afterwards join
  // groups on it and send to groups through it. An empty text (the default)
  // means any interface, as the system routes. False, the setting kept, for
  // a text that is not a dotted IPv4 address.
  virtual bool SetMulticastInterface(const char* dottedAddress) = 0;

  static NetworkPlatformManager* GetInstance();

protected:
  NetworkPlatformManager();
};

// Creates the WinSock platform manager (not started).
NetworkPlatformManager* CreateNetworkPlatform();
