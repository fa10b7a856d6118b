#pragma once
// The POSIX side of the WinSock layer: IPv4 UDP sockets by file descriptor,
// addresses and ports in network byte order, failures as WinSock error codes
// (negative). Nothing here uses WinSock's names, so this file's
// implementation can include the system headers.
#include <cstddef>
#include <cstdint>

namespace posixsocket {

enum IntOption { kReceiveBuffer, kSendBuffer, kMulticastTtl, kMulticastLoop };

struct Buffer {
  uint32_t length;
  char* data;
};

struct Interface {
  uint32_t flags;      // 1 up, 4 loopback
  uint32_t address;
  uint32_t broadcast;
  uint32_t netmask;
};

// A UDP socket that also reports ICMP errors of earlier sends (as WinSock
// does), or -error.
int Open();
void Close(int fd);
void ShutdownBoth(int fd);
int Bind(int fd, uint32_t address, uint16_t port);
int GetName(int fd, uint32_t* address, uint16_t* port);
int SetIntOption(int fd, IntOption option, int value);
int GetIntOption(int fd, IntOption option, int* value);
int JoinGroup(int fd, uint32_t group, uint32_t interfaceAddress);
// The interface datagrams to multicast groups leave through (0: the route's).
int SetMulticastInterface(int fd, uint32_t interfaceAddress);
int GetMulticastInterface(int fd, uint32_t* interfaceAddress);
// Waits for the sockets; timeoutMs < 0 waits without limit. Returns the
// number ready, or -error.
int Wait(const int* fds, const bool* wantRead, const bool* wantWrite, bool* readable, bool* writable, int count,
         int timeoutMs);
// Bytes sent or received, or -error. A datagram longer than the buffers is
// consumed and reported as -WSAEMSGSIZE.
long SendTo(int fd, const Buffer* buffers, int count, uint32_t address, uint16_t port);
long ReceiveFrom(int fd, const Buffer* buffers, int count, uint32_t* address, uint16_t* port);
// IPv4 interfaces, at most max of them; returns how many, or -error.
int ListInterfaces(Interface* out, int max);

}  // namespace posixsocket
