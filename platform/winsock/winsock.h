#pragma once
// Our stand-in for WinSock 2.2 over POSIX sockets: the calls the network
// layer makes, with WinSock's constants, structures and error codes. It
// lives in namespace winsock, since several WinSock names are also POSIX
// names. Traffic is real UDP.
#include <cstdint>

#include "platform/win32/win32types.h"
#include "platform/winsock/wsaerrors.h"

namespace winsock {

typedef uintptr_t SOCKET;
const SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
const int SOCKET_ERROR = -1;

typedef uint16_t WORD;
inline WORD MAKEWORD(int low, int high) { return static_cast<WORD>((low & 0xFF) | ((high & 0xFF) << 8)); }

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
};

// Address families, socket kinds, protocols.
const int WS_AF_INET = 2;
const int WS_SOCK_DGRAM = 2;
const int WS_IPPROTO_UDP = 17;
const int WS_IPPROTO_IP = 0;
const int WS_SOL_SOCKET = 0xFFFF;

// Option numbers.
const int WS_SO_SNDBUF = 0x1001;
const int WS_SO_RCVBUF = 0x1002;
// IP_MULTICAST_IF takes a 4-byte address in network order.
const int WS_IP_MULTICAST_IF = 9;
const int WS_IP_MULTICAST_TTL = 10;
const int WS_IP_MULTICAST_LOOP = 11;
const int WS_IP_ADD_MEMBERSHIP = 12;

// shutdown kinds.
const int SD_BOTH = 2;

const uint32_t WS_INADDR_ANY = 0;
const uint32_t WS_INADDR_NONE = 0xFFFFFFFFu;

struct in_addr {
  uint32_t s_addr;  // network byte order
};

// The 16-byte IPv4 socket address: family, port (network order), address
// (network order), eight zero bytes.
struct sockaddr_in {
  int16_t sin_family;
  uint16_t sin_port;
  in_addr sin_addr;
  char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16, "IPv4 socket addresses are 16 bytes");

struct sockaddr {
  uint16_t sa_family;
  char sa_data[14];
};

struct ip_mreq {
  in_addr imr_multiaddr;
  in_addr imr_interface;
};

struct WSABUF {
  uint32_t len;
  char* buf;
};

const int WS_FD_SETSIZE = 64;
struct fd_set {
  uint32_t fd_count;
  SOCKET fd_array[WS_FD_SETSIZE];
};
inline void FdZero(fd_set* set) { set->fd_count = 0; }
inline void FdSet(SOCKET s, fd_set* set) {
  if (set->fd_count < WS_FD_SETSIZE) set->fd_array[set->fd_count++] = s;
}
bool FdIsSet(SOCKET s, const fd_set* set);

struct timeval {
  int32_t tv_sec;
  int32_t tv_usec;
};

// The interface list of SIO_GET_INTERFACE_LIST: 76-byte records.
const DWORD SIO_GET_INTERFACE_LIST = 0x4004747F;
const uint32_t WS_IFF_UP = 0x1;
const uint32_t WS_IFF_LOOPBACK = 0x4;
union sockaddr_gen {
  sockaddr Address;
  sockaddr_in AddressIn;
  char padding[24];
};
struct INTERFACE_INFO {
  uint32_t iiFlags;
  sockaddr_gen iiAddress;
  sockaddr_gen iiBroadcastAddress;
  sockaddr_gen iiNetmask;
};
static_assert(sizeof(INTERFACE_INFO) == 76, "interface records are 76 bytes");

int WSAStartup(WORD version, WSADATA* data);
int WSACleanup();
int WSAGetLastError();

SOCKET socket(int family, int kind, int protocol);
int closesocket(SOCKET s);
int shutdown(SOCKET s, int how);
int bind(SOCKET s, const sockaddr* address, int length);
int getsockname(SOCKET s, sockaddr* address, int* length);
int setsockopt(SOCKET s, int level, int option, const char* value, int length);
int getsockopt(SOCKET s, int level, int option, char* value, int* length);
// Waits at most timeout (null: without limit); returns the number of ready
// sockets and leaves only those in the sets.
int select(int ignored, fd_set* readable, fd_set* writable, fd_set* failed, const timeval* timeout);
// One datagram gathered from the buffers. A datagram larger than the
// receiving buffers is not delivered cut: WSARecvFrom fails with WSAEMSGSIZE.
int WSASendTo(SOCKET s, WSABUF* buffers, DWORD count, DWORD* sent, DWORD flags, const sockaddr* to, int toLength,
              void* overlapped, void* completion);
int WSARecvFrom(SOCKET s, WSABUF* buffers, DWORD count, DWORD* received, DWORD* flags, sockaddr* from,
                int* fromLength, void* overlapped, void* completion);
int WSAIoctl(SOCKET s, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
             void* overlapped, void* completion);

// Dotted IPv4 text to a network-order address; WS_INADDR_NONE when invalid.
uint32_t inet_addr(const char* text);
// Network-order address to dotted text (a per-thread buffer).
const char* inet_ntoa(in_addr address);
uint16_t WsHtons(uint16_t value);
uint16_t WsNtohs(uint16_t value);

}  // namespace winsock
