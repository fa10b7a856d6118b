/*
 * Offers WinSock's calls on top of the posixsocket functions. A call checks its handle and
 * pointers, unpacks WinSock's structures, passes plain integers down, and turns a negative result
 * into SOCKET_ERROR with the positive code kept for WSAGetLastError. That code is held per thread,
 * while the startup count is shared by all threads and must be above zero before socket will open
 * anything. A SOCKET is simply the file descriptor widened, so there is no handle table to keep in
 * step.
 */
#include "platform/winsock/winsock.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/winsock/posixsocket.h"

namespace winsock {

namespace {

// WSAStartup calls not yet matched by WSACleanup.
std::atomic<int> g_startups{0};
// Successful calls do not reset this, so it means something only straight after a failure.
thread_local int t_lastError = 0;

// Lets a caller store the code and return in one statement. Functions returning a SOCKET must
// return INVALID_SOCKET themselves.
int Fail(int error) {
  t_lastError = error;
  return SOCKET_ERROR;
}

// A negative result of the POSIX side is a WinSock error code.
int Check(long result) {
  // Positive results also become 0, so this does not suit calls whose byte count is needed; those
  // test the result themselves.
  if (result >= 0) return 0;
  return Fail(static_cast<int>(-result));
}

int Fd(SOCKET s) { return static_cast<int>(s); }

// The upper limit ensures that Fd can narrow the handle to int without changing it. A handle in
// range may still be closed; the system call then fails with EBADF, which comes back as
// WSAENOTSOCK.
bool ValidSocket(SOCKET s) { return s != INVALID_SOCKET && s <= 0x7FFFFFFF; }

// WSABUF and the POSIX side's buffer have one layout: length, then data.
static_assert(sizeof(WSABUF) == sizeof(posixsocket::Buffer), "buffer layouts differ");
const posixsocket::Buffer* Buffers(const WSABUF* buffers) {
  return reinterpret_cast<const posixsocket::Buffer*>(buffers);
}

}  // namespace

// The set is a list of handles and not a bit mask, so membership is a linear search over the first
// fd_count entries.
bool FdIsSet(SOCKET s, const fd_set* set) {
  for (uint32_t i = 0; i < set->fd_count; ++i) {
    if (set->fd_array[i] == s) return true;
  }
  return false;
}

int WSAStartup(WORD version, WSADATA* data) {
  // Errors are returned directly here and not through Fail, as WinSock does for this call: the
  // last error is not to be relied on before startup has succeeded.
  if (data == nullptr) return WSAEFAULT;
  std::memset(data, 0, sizeof(*data));
  data->wHighVersion = MAKEWORD(2, 2);
  // The major version is in the low byte and the minor in the high byte. 0x0202 is 2.2 and passes;
  // 0x0102 is 2.1 and is refused. Higher versions are accepted and answered with 2.2.
  if ((version & 0xFF) < 2 || ((version & 0xFF) == 2 && (version >> 8) < 2)) {
    data->wVersion = version;
    return WSAVERNOTSUPPORTED;
  }
  data->wVersion = MAKEWORD(2, 2);
  std::strcpy(data->szDescription, "WinSock 2.2 over POSIX sockets");
  std::strcpy(data->szSystemStatus, "Running");
  ++g_startups;
  return 0;
}

int WSACleanup() {
  int count = g_startups.load();
  // A failed exchange reloads count, so the test for zero is repeated with the current value. Two
  // threads cleaning up at once thus cannot take the count below zero.
  while (count > 0 && !g_startups.compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 0) return Fail(WSANOTINITIALISED);
  return 0;
}

int WSAGetLastError() { return t_lastError; }

// Just IPv4 datagram sockets are available; protocol 0 means UDP here.
SOCKET socket(int family, int kind, int protocol) {
  if (g_startups.load() <= 0) {
    Fail(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  if (family != WS_AF_INET || kind != WS_SOCK_DGRAM || (protocol != 0 && protocol != WS_IPPROTO_UDP)) {
    Fail(WSAEINVAL);
    return INVALID_SOCKET;
  }
  const int fd = posixsocket::Open();
  if (fd < 0) {
    Fail(-fd);
    return INVALID_SOCKET;
  }
  return static_cast<SOCKET>(fd);
}

int closesocket(SOCKET s) {
  if (!ValidSocket(s)) return Fail(WSAENOTSOCK);
  posixsocket::Close(Fd(s));
  return 0;
}

// The kind of shutdown is ignored: both directions are closed in every case.
int shutdown(SOCKET s, int) {
  if (!ValidSocket(s)) return Fail(WSAENOTSOCK);
  posixsocket::ShutdownBoth(Fd(s));
  return 0;
}

int bind(SOCKET s, const sockaddr* address, int length) {
  if (!ValidSocket(s)) return Fail(WSAENOTSOCK);
  if (address == nullptr || length < static_cast<int>(sizeof(sockaddr_in))) return Fail(WSAEFAULT);
  const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(address);
  if (in->sin_family != WS_AF_INET) return Fail(WSAEINVAL);
  // Address and port are already in network order on both sides, so they are passed on unchanged.
  return Check(posixsocket::Bind(Fd(s), in->sin_addr.s_addr, in->sin_port));
}

int getsockname(SOCKET s, sockaddr* address, int* length) {
  if (!ValidSocket(s)) return Fail(WSAENOTSOCK);
  // On entry *length is the room the caller has; on return it is the 16 bytes used.
  if (address == nullptr || length == nullptr || *length < static_cast<int>(sizeof(sockaddr_in))) {
    return Fail(WSAEFAULT);
  }
  sockaddr_in* in = reinterpret_cast<sockaddr_in*>(address);
  std::memset(in, 0, sizeof(*in));
  in->sin_family = WS_AF_INET;
  *length = sizeof(sockaddr_in);
  return Check(posixsocket::GetName(Fd(s), &in->sin_addr.s_addr, &in->sin_port));
}

namespace {

// Translates the WinSock level and number together, since option numbers have meaning only within
// their level. *out is untouched when the result is false.
bool IntOptionOf(int level, int option, posixsocket::IntOption* out) {
  if (level == WS_SOL_SOCKET && option == WS_SO_RCVBUF) *out = posixsocket::kReceiveBuffer;
  else if (level == WS_SOL_SOCKET && option == WS_SO_SNDBUF) *out = posixsocket::kSendBuffer;
  else if (level == WS_IPPROTO_IP && option == WS_IP_MULTICAST_TTL) *out = posixsocket::kMulticastTtl;
  else if (level == WS_IPPROTO_IP && option == WS_IP_MULTICAST_LOOP) *out = posixsocket::kMulticastLoop;
  else return false;
  return true;
}

}  // namespace

int setsockopt(SOCKET s, int level, int option, const char* value, int length) {
  if (!ValidSocket(s)) return Fail(WSAENOTSOCK);
  if (value == nullptr) return Fail(WSAEFAULT);
  // The options that carry addresses are dealt with before the integer ones, which IntOptionOf
  // knows.
  if (level == WS_IPPROTO_IP && option == WS_IP_ADD_MEMBERSHIP) {
    if (length < static_cast<int>(sizeof(ip_mreq))) return Fail(WSAEFAULT);
    ip_mreq request;
    // Copied out because value is a char pointer and need not be aligned for the structure.
    std::memcpy(&request, value, sizeof(request));
    return Check(posixsocket::JoinGroup(Fd(s), request.imr_multiaddr.s_addr, request.imr_interface.s_addr));
  }
  if (level == WS_IPPROTO_IP && option == WS_IP_MULTICAST_IF) {
    if (length < 4) return Fail(WSAEFAULT);
    uint32_t address;
    std::memcpy(&address, value, 4);
    return Check(posixsocket::SetMulticastInterface(Fd(s), address));
  }
  posixsocket::IntOption which;
  if (!IntOptionOf(level, option, &which) || length < 1) return Fail(WSAEINVAL);
  int number = 0;
  // Callers may pass an int or a single byte. Below 4 bytes only the first one is read, unsigned,
  // so a one-byte 0xFF becomes 255 and not -1.
  if (length >= 4) {
    std::memcpy(&number, value, 4);
  } else {
    number = static_cast<unsigned char>(value[0]);
  }
  return Check(posixsocket::SetIntOption(Fd(s), which, number));
}

int getsockopt(SOCKET s, int level, int option, char* value, int* length) {
  if (!ValidSocket(s)) return Fail(WSAENOTSOCK);
  posixsocket::IntOption which;
  // Results are always 4 bytes, so a smaller buffer is refused before the option is looked at.
  if (value == nullptr || length == nullptr || *length < 4) return Fail(WSAEFAULT);
  if (level == WS_IPPROTO_IP && option == WS_IP_MULTICAST_IF) {
    uint32_t address = 0;
    if (Check(posixsocket::GetMulticastInterface(Fd(s), &address)) != 0) return SOCKET_ERROR;
    std::memcpy(value, &address, 4);
    *length = 4;
    return 0;
  }
  if (!IntOptionOf(level, option, &which)) return Fail(WSAEINVAL);
  int number = 0;
  if (Check(posixsocket::GetIntOption(Fd(s), which, &number)) != 0) return SOCKET_ERROR;
  std::memcpy(value, &number, 4);
  *length = 4;
  return 0;
}

// Merges the two sets into one list, waits on it, then rebuilds the sets from the answer. The
// failed set takes no part in the wait and comes back empty.
int select(int, fd_set* readable, fd_set* writable, fd_set* failed, const timeval* timeout) {
  std::vector<int> fds;
  std::vector<SOCKET> sockets;
  auto add = [&](fd_set* set) {
    if (set == nullptr) return;
    for (uint32_t i = 0; i < set->fd_count; ++i) {
      bool known = false;
      // A socket in both sets is listed once, so it gets a single poll entry with both interests.
      for (SOCKET s : sockets) known = known || s == set->fd_array[i];
      if (!known) sockets.push_back(set->fd_array[i]);
    }
  };
  add(readable);
  add(writable);
  const size_t count = sockets.size();
  // char is used because vector<bool> packs its bits and has no array of bool to hand to Wait.
  std::vector<char> wantRead(count), wantWrite(count), isReadable(count), isWritable(count);
  bool* wr = reinterpret_cast<bool*>(wantRead.data());
  bool* ww = reinterpret_cast<bool*>(wantWrite.data());
  for (size_t i = 0; i < count; ++i) {
    fds.push_back(Fd(sockets[i]));
    wr[i] = readable != nullptr && FdIsSet(sockets[i], readable);
    ww[i] = writable != nullptr && FdIsSet(sockets[i], writable);
  }
  int timeoutMs = -1;
  if (timeout != nullptr) {
    // Microseconds are rounded up so the wait is not shorter than asked: 1 s and 500 us give 1000
    // + 1499 / 1000 = 1001 ms. Zero stays zero, which makes the call a pure poll. The sum is
    // 64-bit so that large second counts do not overflow before being clamped.
    const int64_t ms = static_cast<int64_t>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
    timeoutMs = ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms < 0 ? 0 : ms);
  }
  const int ready = posixsocket::Wait(fds.data(), wr, ww, reinterpret_cast<bool*>(isReadable.data()),
                                      reinterpret_cast<bool*>(isWritable.data()), static_cast<int>(count),
                                      timeoutMs);
  // Returning before the sets are cleared leaves them as the caller passed them when the wait
  // fails.
  if (ready < 0) return Fail(-ready);
  if (readable) FdZero(readable);
  if (writable) FdZero(writable);
  if (failed) FdZero(failed);
  // Counts set entries: a socket that is both readable and writable adds 2.
  int total = 0;
  for (size_t i = 0; i < count; ++i) {
    if (isReadable[i] && readable) {
      FdSet(sockets[i], readable);
      ++total;
    }
    if (isWritable[i] && writable) {
      FdSet(sockets[i], writable);
      ++total;
    }
  }
  return total;
}

// The overlapped and completion arguments are ignored; the send has finished or failed when this
// returns.
int WSASendTo(SOCKET s, WSABUF* buffers, DWORD count, DWORD* sent, DWORD, const sockaddr* to, int toLength, void*,
              void*) {
  if (!ValidSocket(s)) return Fail(WSAENOTSOCK);
  if (to == nullptr || toLength < static_cast<int>(sizeof(sockaddr_in)) || (count > 0 && buffers == nullptr)) {
    return Fail(WSAEFAULT);
  }
  const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(to);
  const long result =
      posixsocket::SendTo(Fd(s), Buffers(buffers), static_cast<int>(count), in->sin_addr.s_addr, in->sin_port);
  if (result < 0) return Fail(static_cast<int>(-result));
  if (sent) *sent = static_cast<DWORD>(result);
  return 0;
}

int WSARecvFrom(SOCKET s, WSABUF* buffers, DWORD count, DWORD* received, DWORD* flags, sockaddr* from,
                int* fromLength, void*, void*) {
  if (!ValidSocket(s)) return Fail(WSAENOTSOCK);
  if (count > 0 && buffers == nullptr) return Fail(WSAEFAULT);
  uint32_t address = 0;
  uint16_t port = 0;
  const long result = posixsocket::ReceiveFrom(Fd(s), Buffers(buffers), static_cast<int>(count), &address, &port);
  // The sender is filled in before the result is tested, so it is available when a datagram was
  // too long. After other failures the address and port are the zeros set above.
  if (from != nullptr && fromLength != nullptr && *fromLength >= static_cast<int>(sizeof(sockaddr_in))) {
    sockaddr_in* in = reinterpret_cast<sockaddr_in*>(from);
    std::memset(in, 0, sizeof(*in));
    in->sin_family = WS_AF_INET;
    in->sin_addr.s_addr = address;
    in->sin_port = port;
    *fromLength = sizeof(sockaddr_in);
  }
  if (flags) *flags = 0;
  if (result < 0) return Fail(static_cast<int>(-result));
  if (received) *received = static_cast<DWORD>(result);
  return 0;
}

int WSAIoctl(SOCKET s, DWORD code, void*, DWORD, void* out, DWORD outSize, DWORD* returned, void*, void*) {
  if (!ValidSocket(s)) return Fail(WSAENOTSOCK);
  if (code != SIO_GET_INTERFACE_LIST) return Fail(WSAEINVAL);
  // Only whole records count: 200 bytes hold two of 76. Interfaces that do not fit are left out.
  const int max = static_cast<int>(outSize / sizeof(INTERFACE_INFO));
  if (out == nullptr || max <= 0) return Fail(WSAEFAULT);
  std::vector<posixsocket::Interface> interfaces(max);
  const int count = posixsocket::ListInterfaces(interfaces.data(), max);
  if (count < 0) return Fail(-count);
  INTERFACE_INFO* records = static_cast<INTERFACE_INFO*>(out);
  for (int i = 0; i < count; ++i) {
    INTERFACE_INFO& r = records[i];
    std::memset(&r, 0, sizeof(r));
    // The POSIX side already uses WinSock's bits, 1 for up and 4 for loopback, so no translation
    // is needed.
    r.iiFlags = interfaces[i].flags;
    r.iiAddress.AddressIn.sin_family = WS_AF_INET;
    r.iiAddress.AddressIn.sin_addr.s_addr = interfaces[i].address;
    r.iiBroadcastAddress.AddressIn.sin_family = WS_AF_INET;
    r.iiBroadcastAddress.AddressIn.sin_addr.s_addr = interfaces[i].broadcast;
    r.iiNetmask.AddressIn.sin_family = WS_AF_INET;
    r.iiNetmask.AddressIn.sin_addr.s_addr = interfaces[i].netmask;
  }
  if (returned) *returned = static_cast<DWORD>(count * sizeof(INTERFACE_INFO));
  return 0;
}

uint32_t inet_addr(const char* text) {
  if (text == nullptr) return WS_INADDR_NONE;
  uint32_t parts[4];
  int count = 0;
  const char* p = text;
  while (count < 4) {
    if (*p < '0' || *p > '9') return WS_INADDR_NONE;
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<uint32_t>(*p - '0');
      // Tested after each digit, so a long run of digits is refused before value can overflow.
      if (value > 255) return WS_INADDR_NONE;
      ++p;
    }
    parts[count++] = value;
    if (count < 4) {
      if (*p != '.') return WS_INADDR_NONE;
      ++p;
    }
  }
  if (*p != '\0') return WS_INADDR_NONE;
  // Laid down in text order, which is network order whatever the byte order of the machine.
  const uint8_t bytes[4] = {static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]),
                            static_cast<uint8_t>(parts[2]), static_cast<uint8_t>(parts[3])};
  uint32_t address;
  std::memcpy(&address, bytes, 4);
  return address;
}

const char* inet_ntoa(in_addr address) {
  // Holds the longest text, 15 characters, and its terminator. The next call on the same thread
  // overwrites it, so copy the text if it must last.
  thread_local char text[16];
  uint8_t bytes[4];
  std::memcpy(bytes, &address.s_addr, 4);
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

uint16_t WsHtons(uint16_t value) {
  // Writing the high byte first gives network order without asking for the machine's order: 0x1234
  // is stored as 12 34.
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)};
  uint16_t out;
  std::memcpy(&out, bytes, 2);
  return out;
}

uint16_t WsNtohs(uint16_t value) {
  uint8_t bytes[2];
  std::memcpy(bytes, &value, 2);
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace winsock
