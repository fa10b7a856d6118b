/*
 * Carries UDP traffic over WinSock 2.2 for the session layer. The manager starts the library and
 * builds addresses and sockets; WinSock must be running before a socket can be opened, and sockets
 * should be gone before Stop. A socket converts the caller's buffers to WinSock's list for each
 * send and receive, and an address keeps a sockaddr_in next to its text. Addresses passed in go
 * through dynamic_cast, so one from another implementation is refused or ignored. The manager's
 * multicast interface is copied into each socket at creation.
 */
#include "libs/adapter/network/winsock/networkwinsock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/vec.h"

namespace {

const int kNetworkMemoryCategory = 43;
// The interface query's buffer: 9728 bytes of 76-byte records.
const int kInterfaceBufferSize = 9728;

// Constructs T in a block charged to the network memory category. The arguments reach the
// constructor as lvalues, so they are copied, not moved.
template <typename T, typename... Args>
T* NewNetworkObject(Args&&... args) {
  void* block = TrackedNew(sizeof(T), kNetworkMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  return new (block) T(args...);
}

// The caller's buffers in WinSock's layout, copied field by field: the two
// structures are declared apart and nothing makes them agree. Up to
// kLocalBuffers need no allocation.
class WsaBufferList {
public:
  // With 8 buffers or fewer the list stays in m_local; a count of 9 goes to m_heap. When the heap
  // cannot grow, m_list is null and nothing is copied, so callers must test Get() before using the
  // list. Only the descriptors are copied: the data pointers still refer to the caller's memory.
  WsaBufferList(const NetworkBuffer* buffers, int32_t count)
      : m_heap(kNetworkMemoryCategory, ALLOCATOR_DEFAULT), m_list(m_local) {
    if (count > kLocalBuffers) {
      m_list = m_heap.Resize(count) ? m_heap.Data() : nullptr;
      if (m_list == nullptr) return;
    }
    for (int32_t i = 0; i < count; ++i) {
      m_list[i].len = buffers[i].length;
      m_list[i].buf = buffers[i].data;
    }
  }
  // Null when the list could not be made.
  winsock::WSABUF* Get() const { return m_list; }

private:
  static constexpr int32_t kLocalBuffers = 8;
  winsock::WSABUF m_local[kLocalBuffers];
  vec<winsock::WSABUF> m_heap;
  winsock::WSABUF* m_list;
};

Str FormatAddress(const winsock::sockaddr_in& address) {
  char text[32];
  std::snprintf(text, sizeof(text), "%s:%d", winsock::inet_ntoa(address.sin_addr), winsock::WsNtohs(address.sin_port));
  return Str(text);
}

}  // namespace

NetworkAddressWinsock::NetworkAddressWinsock(const char* text) {
  m_text = text ? text : "";
  std::memset(&m_address, 0, sizeof(m_address));
  m_address.sin_family = winsock::WS_AF_INET;
  const char* colon = text ? std::strchr(text, ':') : nullptr;
  if (colon != nullptr) {
    const Str host(text, static_cast<int>(colon - text));
    m_address.sin_port = winsock::WsHtons(static_cast<uint16_t>(std::atoi(colon + 1)));
    m_address.sin_addr.s_addr = winsock::inet_addr(host.CStr());
  } else {
    m_address.sin_addr.s_addr = winsock::inet_addr(text ? text : "");
  }
}

NetworkAddressWinsock::NetworkAddressWinsock(const winsock::sockaddr_in& address) { SetFromSockaddr(address); }

NetworkAddressWinsock::NetworkAddressWinsock(const NetworkAddressWinsock& other) : NetworkAddress() {
  m_text = other.m_text;
  m_address = other.m_address;
}

// The empty-text test has to come first: when the sockaddr constructor calls this, m_address is
// not yet set and must not be compared. Text and address change together, so the text matches the
// stored port and host.
void NetworkAddressWinsock::SetFromSockaddr(const winsock::sockaddr_in& address) {
  // A receive loop hears the same sender again and again: its text stays.
  if (!m_text.IsEmpty() && std::memcmp(&m_address, &address, sizeof(address)) == 0) return;
  m_address = address;
  m_text = FormatAddress(address);
}

// Compares family, address, port and padding, so the same host on another port is not equal.
bool NetworkAddressWinsock::Equals(const NetworkAddress& other) const {
  const NetworkAddressWinsock* o = dynamic_cast<const NetworkAddressWinsock*>(&other);
  return o != nullptr && std::memcmp(&m_address, &o->m_address, sizeof(m_address)) == 0;
}

// The port plays no part: any interface with the same IPv4 address makes this true. If the socket
// or the query fails the answer is false.
bool NetworkAddressWinsock::IsLocal() const {
  // The stored IPv4 address is compared: the text carries the port after a
  // colon and never converts as a dotted address.
  const winsock::SOCKET s = winsock::socket(winsock::WS_AF_INET, winsock::WS_SOCK_DGRAM, 0);
  if (s == winsock::INVALID_SOCKET) {
    winsock::WSAGetLastError();
    return false;
  }
  // 9728 / 76 leaves room for 128 interface records.
  char buffer[kInterfaceBufferSize];
  DWORD returned = 0;
  bool local = false;
  // The query needs a socket handle, though the socket carries no traffic. The returned byte count
  // gives the number of records, for example 152 / 76 = 2.
  if (winsock::WSAIoctl(s, winsock::SIO_GET_INTERFACE_LIST, nullptr, 0, buffer, sizeof(buffer), &returned, nullptr, nullptr) == 0) {
    const winsock::INTERFACE_INFO* records = reinterpret_cast<const winsock::INTERFACE_INFO*>(buffer);
    for (DWORD i = 0; i < returned / sizeof(winsock::INTERFACE_INFO) && !local; ++i) {
      local = records[i].iiAddress.AddressIn.sin_addr.s_addr == m_address.sin_addr.s_addr;
    }
  } else {
    winsock::WSAGetLastError();
  }
  winsock::closesocket(s);
  return local;
}

// If no socket can be opened the object still exists with INVALID_SOCKET, which IsOpen reports.
// Failing to select the multicast interface is only logged, and the socket stays open.
NetworkUnreliableSocketWinsock::NetworkUnreliableSocketWinsock(uint32_t multicastInterface)
    : m_multicastInterface(multicastInterface) {
  m_socket = winsock::socket(winsock::WS_AF_INET, winsock::WS_SOCK_DGRAM, winsock::WS_IPPROTO_UDP);
  if (m_socket == winsock::INVALID_SOCKET) {
    winsock::WSAGetLastError();
    return;
  }
  if (m_multicastInterface != winsock::WS_INADDR_ANY &&
      winsock::setsockopt(m_socket, winsock::WS_IPPROTO_IP, winsock::WS_IP_MULTICAST_IF,
                          reinterpret_cast<const char*>(&m_multicastInterface), sizeof(m_multicastInterface)) != 0) {
    FormLogLine("[WinSock] Could not send multicast through the chosen interface. Error code %d\n",
                winsock::WSAGetLastError());
  }
}

uint32_t NetworkUnreliableSocketWinsock::GetMulticastInterface() const {
  uint32_t address = winsock::WS_INADDR_NONE;
  int length = sizeof(address);
  if (winsock::getsockopt(m_socket, winsock::WS_IPPROTO_IP, winsock::WS_IP_MULTICAST_IF, reinterpret_cast<char*>(&address),
                          &length) != 0) {
    winsock::WSAGetLastError();
    return winsock::WS_INADDR_NONE;
  }
  return address;
}

// The handle is closed here; the base destructor then deletes the local address.
NetworkUnreliableSocketWinsock::~NetworkUnreliableSocketWinsock() {
  if (m_socket != winsock::INVALID_SOCKET) {
    winsock::shutdown(m_socket, winsock::SD_BOTH);
    winsock::closesocket(m_socket);
  }
}

// Refreshes the local address from the system after a bind. Bind has already stored an address,
// which is updated in place; a socket bound by JoinMulticastGroup may have none yet, so one is
// created.
bool NetworkUnreliableSocketWinsock::ReadBackLocalAddress() {
  winsock::sockaddr_in name;
  int length = sizeof(name);
  if (winsock::getsockname(m_socket, reinterpret_cast<winsock::sockaddr*>(&name), &length) != 0) {
    winsock::WSAGetLastError();
    return false;
  }
  if (m_localAddress == nullptr) {
    m_localAddress = NewNetworkObject<NetworkAddressWinsock>(name);
  } else {
    static_cast<NetworkAddressWinsock*>(m_localAddress)->SetFromSockaddr(name);
  }
  return true;
}

// Ownership moves before anything can fail, so after a false result the caller's pointer is null
// too and the socket deletes the address later.
bool NetworkUnreliableSocketWinsock::Bind(NetworkAddress*& address) {
  delete m_localAddress;
  m_localAddress = address;
  address = nullptr;
  NetworkAddressWinsock* local = dynamic_cast<NetworkAddressWinsock*>(m_localAddress);
  if (local == nullptr) return false;
  const winsock::sockaddr_in name = local->GetSockaddr();
  if (winsock::bind(m_socket, reinterpret_cast<const winsock::sockaddr*>(&name), sizeof(name)) != 0) {
    winsock::WSAGetLastError();
    return false;
  }
  ReadBackLocalAddress();
  return true;
}

// The flags are both the question and the answer, so they are read into the sets first and
// overwritten only once select has succeeded. On a timeout ready is 0 and the caller gets 0 with
// no flags set.
int32_t NetworkUnreliableSocketWinsock::Select(uint32_t* flags, int32_t timeoutMs) {
  winsock::fd_set readable, writable;
  winsock::FdZero(&readable);
  winsock::FdZero(&writable);
  if (*flags & kSelectRead) winsock::FdSet(m_socket, &readable);
  if (*flags & kSelectWrite) winsock::FdSet(m_socket, &writable);
  // Splits milliseconds into seconds and microseconds: 2500 becomes 2 and 500000.
  winsock::timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  // WinSock ignores the first argument. On return the sets hold just the sockets that are ready,
  // which FdIsSet tests below.
  const int ready = winsock::select(0, &readable, &writable, nullptr, &timeout);
  if (ready == winsock::SOCKET_ERROR) {
    winsock::WSAGetLastError();
    return -1;
  }
  *flags = 0;
  if (ready > 0) {
    if (winsock::FdIsSet(m_socket, &readable)) *flags |= kSelectRead;
    if (winsock::FdIsSet(m_socket, &writable)) *flags |= kSelectWrite;
  }
  return 0;
}

// Gathers the buffers in order into one datagram and returns its byte count. A negative count is
// refused before it can be cast to an unsigned DWORD.
int32_t NetworkUnreliableSocketWinsock::SendTo(const NetworkAddress& to, const NetworkBuffer* buffers, int32_t count) {
  const NetworkAddressWinsock* target = dynamic_cast<const NetworkAddressWinsock*>(&to);
  if (target == nullptr || count < 0) return -1;
  DWORD sent = 0;
  const winsock::sockaddr_in name = target->GetSockaddr();
  WsaBufferList list(buffers, count);
  if (list.Get() == nullptr) return -1;
  // Without an overlapped structure the call finishes before it returns, so the byte count is
  // ready and the list may live on the stack.
  if (winsock::WSASendTo(m_socket, list.Get(), static_cast<DWORD>(count), &sent, 0, reinterpret_cast<const winsock::sockaddr*>(&name),
                sizeof(name), nullptr, nullptr) != 0) {
    winsock::WSAGetLastError();
    return -1;
  }
  return static_cast<int32_t>(sent);
}

// Scatters one datagram over the buffers in order. A null from is allowed: the cast gives null and
// the sender is not stored. The sender is also left unchanged on errors and on the two cases that
// return 0 early; an empty datagram returns 0 as well but does store it.
int32_t NetworkUnreliableSocketWinsock::ReceiveFrom(NetworkAddress* from, const NetworkBuffer* buffers, int32_t count) {
  if (count < 0) return -1;
  DWORD received = 0;
  DWORD flags = 0;
  winsock::sockaddr_in sender;
  int length = sizeof(sender);
  WsaBufferList list(buffers, count);
  if (list.Get() == nullptr) return -1;
  if (winsock::WSARecvFrom(m_socket, list.Get(), static_cast<DWORD>(count), &received, &flags, reinterpret_cast<winsock::sockaddr*>(&sender),
                  &length, nullptr, nullptr) != 0) {
    // The error code is read before anything else, since a later WinSock call could replace it.
    const int error = winsock::WSAGetLastError();
    if (error == winsock::WSAECONNRESET) return 0;
    if (error == winsock::WSAEMSGSIZE) {
      FormLogLine("[Network] Dropped a datagram larger than the receive buffers\n");
      return 0;
    }
    return -1;
  }
  if (NetworkAddressWinsock* out = dynamic_cast<NetworkAddressWinsock*>(from)) out->SetFromSockaddr(sender);
  return static_cast<int32_t>(received);
}

bool NetworkUnreliableSocketWinsock::SetOption(int level, int option, int32_t value) {
  if (winsock::setsockopt(m_socket, level, option, reinterpret_cast<const char*>(&value), sizeof(value)) != 0) {
    winsock::WSAGetLastError();
    return false;
  }
  return true;
}

// A failed query gives 0, which looks the same as an option whose value is 0.
int32_t NetworkUnreliableSocketWinsock::GetOption(int level, int option) {
  int32_t value = 0;
  int length = sizeof(value);
  if (winsock::getsockopt(m_socket, level, option, reinterpret_cast<char*>(&value), &length) != 0) {
    winsock::WSAGetLastError();
    return 0;
  }
  return value;
}

bool NetworkUnreliableSocketWinsock::SetReceiveBufferSize(int32_t bytes) { return SetOption(winsock::WS_SOL_SOCKET, winsock::WS_SO_RCVBUF, bytes); }
int32_t NetworkUnreliableSocketWinsock::GetReceiveBufferSize() { return GetOption(winsock::WS_SOL_SOCKET, winsock::WS_SO_RCVBUF); }
bool NetworkUnreliableSocketWinsock::SetSendBufferSize(int32_t bytes) { return SetOption(winsock::WS_SOL_SOCKET, winsock::WS_SO_SNDBUF, bytes); }
int32_t NetworkUnreliableSocketWinsock::GetSendBufferSize() { return GetOption(winsock::WS_SOL_SOCKET, winsock::WS_SO_SNDBUF); }
bool NetworkUnreliableSocketWinsock::SetMulticastLoopback(bool on) { return SetOption(winsock::WS_IPPROTO_IP, winsock::WS_IP_MULTICAST_LOOP, on ? 1 : 0); }
bool NetworkUnreliableSocketWinsock::SetMulticastTTL(int32_t hops) { return SetOption(winsock::WS_IPPROTO_IP, winsock::WS_IP_MULTICAST_TTL, hops); }

bool NetworkUnreliableSocketWinsock::JoinMulticastGroup(const NetworkAddress& group) {
  const NetworkAddressWinsock* g = dynamic_cast<const NetworkAddressWinsock*>(&group);
  if (g == nullptr) return false;
  winsock::sockaddr_in any;
  std::memset(&any, 0, sizeof(any));
  any.sin_family = winsock::WS_AF_INET;
  any.sin_port = g->GetSockaddr().sin_port;
  any.sin_addr.s_addr = winsock::WS_INADDR_ANY;
  if (winsock::bind(m_socket, reinterpret_cast<const winsock::sockaddr*>(&any), sizeof(any)) != 0) {
    winsock::WSAGetLastError();
    return false;
  }
  winsock::ip_mreq request;
  request.imr_multiaddr = g->GetSockaddr().sin_addr;
  request.imr_interface.s_addr = m_multicastInterface;
  if (winsock::setsockopt(m_socket, winsock::WS_IPPROTO_IP, winsock::WS_IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&request),
                 sizeof(request)) != 0) {
    winsock::WSAGetLastError();
    return false;
  }
  // The local address now shows the bound name, not the group's address.
  ReadBackLocalAddress();
  return true;
}

// Balances a successful Start before the base destructor withdraws the instance pointer.
NetworkPlatformManagerWinsock::~NetworkPlatformManagerWinsock() { Stop(); }

// WSAStartup can succeed yet offer an older version, so the version is checked too. m_started is
// set only when both hold, which keeps startup and cleanup calls paired.
void NetworkPlatformManagerWinsock::Start() {
  if (m_started) return;
  winsock::WSADATA data;
  const int result = winsock::WSAStartup(winsock::MAKEWORD(2, 2), &data);
  if (result == 0 && data.wVersion == winsock::MAKEWORD(2, 2)) {
    m_started = true;
    return;
  }
  if (result == 0) {
    // The startup itself succeeded and has to be undone, because Stop does nothing while m_started
    // is false.
    winsock::WSACleanup();
    FormLogLine("[WinSock] Wrong version of WinSock installed. Version 2.2 required\n");
  } else {
    // WSAStartup returns its error directly; WSAGetLastError cannot be relied on before the
    // library is running.
    FormLogLine("[WinSock] WinSock failed to start. Error code %d\n", result);
  }
}

void NetworkPlatformManagerWinsock::Stop() {
  if (!m_started) return;
  winsock::WSACleanup();
  m_started = false;
}

// The caller owns the result. Text that does not parse still gives an object, so a non-null
// pointer does not prove a valid address.
NetworkAddress* NetworkPlatformManagerWinsock::CreateAddress(const char* text) {
  return NewNetworkObject<NetworkAddressWinsock>(text);
}

NetworkAddress* NetworkPlatformManagerWinsock::CopyAddress(const NetworkAddress& address) {
  const NetworkAddressWinsock* source = dynamic_cast<const NetworkAddressWinsock*>(&address);
  if (source == nullptr) return nullptr;
  return NewNetworkObject<NetworkAddressWinsock>(*source);
}

// The socket copies the current interface, so a later SetMulticastInterface does not affect it.
// The caller owns it and can see from IsOpen whether opening worked.
NetworkUnreliableSocket* NetworkPlatformManagerWinsock::CreateUnreliableSocket() {
  return NewNetworkObject<NetworkUnreliableSocketWinsock>(m_multicastInterface);
}

bool NetworkPlatformManagerWinsock::SetMulticastInterface(const char* dottedAddress) {
  if (dottedAddress == nullptr || dottedAddress[0] == '\0') {
    m_multicastInterface = winsock::WS_INADDR_ANY;
    return true;
  }
  const uint32_t address = winsock::inet_addr(dottedAddress);
  if (address == winsock::WS_INADDR_NONE) return false;
  m_multicastInterface = address;
  return true;
}

// The source must have sizeof(sockaddr_in) readable bytes. Copying them avoids any demand on the
// pointer's alignment.
NetworkAddress* NetworkPlatformManagerWinsock::CreateAddressFromSockaddr(const void* systemAddress) {
  winsock::sockaddr_in address;
  std::memcpy(&address, systemAddress, sizeof(address));
  return NewNetworkObject<NetworkAddressWinsock>(address);
}

// The base constructor makes the new object the one GetInstance returns; the caller still has to
// call Start and delete it.
NetworkPlatformManager* CreateNetworkPlatform() { return NewNetworkObject<NetworkPlatformManagerWinsock>(); }
