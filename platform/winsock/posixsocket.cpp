/*
 * Runs IPv4 UDP sockets on plain file descriptors and turns each errno it reports into a negative
 * WinSock code, so a caller needs just one sign test. Addresses and ports pass through in network
 * byte order, never swapped here. Open asks the kernel to queue ICMP errors; from then on Wait
 * shows a pending one as readable, and a failing SendTo or ReceiveFrom reports its error and
 * empties the queue. The functions keep no state between calls: what lasts is in the descriptor,
 * which the caller owns from Open to Close.
 */
#include "platform/winsock/posixsocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <vector>

#include "platform/winsock/wsaerrors.h"

namespace posixsocket {

namespace {

// Several errno values share one WinSock code, and what is not listed becomes WSAEINVAL. A refused
// UDP send arrives as ECONNREFUSED but is reported as WSAECONNRESET, the code WinSock gives when a
// port is unreachable.
int Error(int error) {
  switch (error) {
    case EINTR: return -winsock::WSAEINTR;
    case EBADF: return -winsock::WSAENOTSOCK;
    case EACCES:
    case EPERM: return -winsock::WSAEACCES;
    case EFAULT: return -winsock::WSAEFAULT;
    case EAGAIN: return -winsock::WSAEWOULDBLOCK;
    case EMSGSIZE: return -winsock::WSAEMSGSIZE;
    case EADDRINUSE: return -winsock::WSAEADDRINUSE;
    case EADDRNOTAVAIL: return -winsock::WSAEADDRNOTAVAIL;
    case ENETUNREACH:
    case EHOSTUNREACH: return -winsock::WSAENETUNREACH;
    case ECONNREFUSED:
    case ECONNRESET: return -winsock::WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return -winsock::WSAENOBUFS;
    default: return -winsock::WSAEINVAL;
  }
}

// Call this right after the failing system call, since a later call may overwrite errno.
int Last() { return Error(errno); }

// The structure is cleared first so that its padding bytes are zero. The port is stored as given,
// already in network order.
sockaddr_in Address(uint32_t address, uint16_t port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_port = port;
  a.sin_addr.s_addr = address;
  return a;
}

// Splits an option into the level and name the system calls want. The outputs are left unset when
// the result is false.
bool Level(IntOption option, int* level, int* name) {
  switch (option) {
    case kReceiveBuffer: *level = SOL_SOCKET; *name = SO_RCVBUF; return true;
    case kSendBuffer: *level = SOL_SOCKET; *name = SO_SNDBUF; return true;
    case kMulticastTtl: *level = IPPROTO_IP; *name = IP_MULTICAST_TTL; return true;
    case kMulticastLoop: *level = IPPROTO_IP; *name = IP_MULTICAST_LOOP; return true;
  }
  return false;
}

// ICMP errors queued by IP_RECVERR stay in the error queue after they were
// reported; drain them so the queue does not grow.
void DrainErrorQueue(int fd) {
  char data[64];
  char control[512];
  // The loop ends at the first failed read, normally an empty queue; the bound of 64 keeps a
  // steady stream of errors from holding the caller here. The contents are discarded, so it does
  // not matter if they are cut to the small buffers.
  for (int i = 0; i < 64; ++i) {
    iovec vector{data, sizeof(data)};
    msghdr message;
    std::memset(&message, 0, sizeof(message));
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    if (recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return;
  }
}

// Up to this many buffers go on the stack; more take a heap array.
const int kInlineBuffers = 16;

// Rebuilds the buffer list as iovecs, because iovec holds the pointer before the length and Buffer
// the reverse. With 16 buffers m_data points into the object itself, with 17 into the heap vector.
// An object of this class must therefore not be copied: the copy would still point into the
// original's storage.
class Vectors {
public:
  Vectors(const Buffer* buffers, int count) : m_data(count <= kInlineBuffers ? m_inline : nullptr) {
    if (m_data == nullptr) {
      m_heap.resize(static_cast<size_t>(count));
      m_data = m_heap.data();
    }
    for (int i = 0; i < count; ++i) m_data[i] = iovec{buffers[i].data, buffers[i].length};
  }
  iovec* Data() { return m_data; }

private:
  iovec m_inline[kInlineBuffers];
  std::vector<iovec> m_heap;
  iovec* m_data;
};

}  // namespace

int Open() {
  // Close-on-exec keeps the descriptor out of programs started by this process.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return Last();
  // The result of this option is not checked: a socket without the error queue is still returned.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof(on));
  return fd;
}

void Close(int fd) { ::close(fd); }

// The result is dropped because shutdown reports ENOTCONN for a socket without a peer, the usual
// state of a UDP socket.
void ShutdownBoth(int fd) { ::shutdown(fd, SHUT_RDWR); }

int Bind(int fd, uint32_t address, uint16_t port) {
  const sockaddr_in a = Address(address, port);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0 ? 0 : Last();
}

int GetName(int fd, uint32_t* address, uint16_t* port) {
  sockaddr_in a;
  socklen_t length = sizeof(a);
  // The outputs are written only after success, so a failure leaves the caller's values alone.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return Last();
  *address = a.sin_addr.s_addr;
  *port = a.sin_port;
  return 0;
}

int SetIntOption(int fd, IntOption option, int value) {
  int level, name;
  if (!Level(option, &level, &name)) return -winsock::WSAEINVAL;
  // The two multicast options travel as a single byte, so just the low 8 bits of value are used;
  // the buffer sizes go as a full int.
  if (option == kMulticastTtl || option == kMulticastLoop) {
    const unsigned char byte = static_cast<unsigned char>(value);
    return ::setsockopt(fd, level, name, &byte, sizeof(byte)) == 0 ? 0 : Last();
  }
  return ::setsockopt(fd, level, name, &value, sizeof(value)) == 0 ? 0 : Last();
}

int GetIntOption(int fd, IntOption option, int* value) {
  int level, name;
  if (!Level(option, &level, &name)) return -winsock::WSAEINVAL;
  if (option == kMulticastTtl || option == kMulticastLoop) {
    // Read into a byte and then widened, so that all of *value is set and not just its first byte.
    unsigned char byte = 0;
    socklen_t length = sizeof(byte);
    if (::getsockopt(fd, level, name, &byte, &length) != 0) return Last();
    *value = byte;
    return 0;
  }
  socklen_t length = sizeof(*value);
  return ::getsockopt(fd, level, name, value, &length) == 0 ? 0 : Last();
}

int JoinGroup(int fd, uint32_t group, uint32_t interfaceAddress) {
  ip_mreq request;
  request.imr_multiaddr.s_addr = group;
  // Interface address 0 leaves the choice of interface to the kernel.
  request.imr_interface.s_addr = interfaceAddress;
  return ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) == 0 ? 0 : Last();
}

int SetMulticastInterface(int fd, uint32_t interfaceAddress) {
  in_addr address;
  address.s_addr = interfaceAddress;
  return ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof(address)) == 0 ? 0 : Last();
}

int GetMulticastInterface(int fd, uint32_t* interfaceAddress) {
  in_addr address;
  socklen_t length = sizeof(address);
  if (::getsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &address, &length) != 0) return Last();
  *interfaceAddress = address.s_addr;
  return 0;
}

// Handles the sockets by index across the parallel arrays. A socket that is both readable and
// writable counts once in the result. After a timeout the loop still runs and sets the outputs to
// false.
int Wait(const int* fds, const bool* wantRead, const bool* wantWrite, bool* readable, bool* writable, int count,
         int timeoutMs) {
  std::vector<pollfd> polls(count);
  for (int i = 0; i < count; ++i) {
    polls[i].fd = fds[i];
    polls[i].events = static_cast<short>((wantRead[i] ? POLLIN : 0) | (wantWrite[i] ? POLLOUT : 0));
    polls[i].revents = 0;
  }
  const int result = ::poll(polls.data(), static_cast<nfds_t>(count), timeoutMs);
  if (result < 0) return Last();
  int ready = 0;
  for (int i = 0; i < count; ++i) {
    // poll flags a closed or bad descriptor in its entry rather than failing, so it is turned into
    // an error here. Outputs of later sockets are then not written.
    if (polls[i].revents & POLLNVAL) return -winsock::WSAENOTSOCK;
    // A pending socket error makes the socket readable, as WinSock reports it.
    readable[i] = wantRead[i] && (polls[i].revents & (POLLIN | POLLERR)) != 0;
    writable[i] = wantWrite[i] && (polls[i].revents & POLLOUT) != 0;
    if (readable[i] || writable[i]) ++ready;
  }
  return ready;
}

long SendTo(int fd, const Buffer* buffers, int count, uint32_t address, uint16_t port) {
  Vectors vectors(buffers, count);
  sockaddr_in to = Address(address, port);
  msghdr message;
  std::memset(&message, 0, sizeof(message));
  message.msg_name = &to;
  message.msg_namelen = sizeof(to);
  message.msg_iov = vectors.Data();
  message.msg_iovlen = static_cast<size_t>(count);
  // MSG_NOSIGNAL makes a broken socket return an error instead of raising SIGPIPE.
  const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
  if (sent >= 0) return static_cast<long>(sent);
  // The error is saved before draining, because the drain ends on a failed recvmsg that changes
  // errno.
  const int error = Last();
  DrainErrorQueue(fd);
  return error;
}

long ReceiveFrom(int fd, const Buffer* buffers, int count, uint32_t* address, uint16_t* port) {
  Vectors vectors(buffers, count);
  sockaddr_in from;
  std::memset(&from, 0, sizeof(from));
  msghdr message;
  std::memset(&message, 0, sizeof(message));
  message.msg_name = &from;
  message.msg_namelen = sizeof(from);
  message.msg_iov = vectors.Data();
  message.msg_iovlen = static_cast<size_t>(count);
  const ssize_t received = ::recvmsg(fd, &message, 0);
  if (received < 0) {
    const int error = Last();
    DrainErrorQueue(fd);
    return error;
  }
  *address = from.sin_addr.s_addr;
  *port = from.sin_port;
  // The sender is stored before this test, so the caller knows who sent a datagram that was too
  // long.
  if (message.msg_flags & MSG_TRUNC) return -winsock::WSAEMSGSIZE;
  return static_cast<long>(received);
}

int ListInterfaces(Interface* out, int max) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return Last();
  int count = 0;
  // The list has an entry per address, so an interface with two IPv4 addresses gives two records.
  // Entries past max are left out.
  for (ifaddrs* i = list; i != nullptr && count < max; i = i->ifa_next) {
    // An interface without an address has a null ifa_addr, so that is tested before the family is
    // read.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    Interface& entry = out[count++];
    entry.flags = ((i->ifa_flags & IFF_UP) ? 1u : 0u) | ((i->ifa_flags & IFF_LOOPBACK) ? 4u : 0u);
    entry.address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    entry.netmask = i->ifa_netmask ? reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr : 0;
    // The broadcast pointer shares its storage with the peer address of point-to-point links; the
    // flag tells which one it holds.
    entry.broadcast = (i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr
                          ? reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr
                          : 0;
  }
  ::freeifaddrs(list);
  return count;
}

}  // namespace posixsocket
