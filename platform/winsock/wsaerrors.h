#pragma once
// WinSock's error codes (kept apart from winsock.h so that the POSIX side of
// the layer can use them without WinSock's other names).
namespace winsock {
const int WSAEINTR = 10004;
const int WSAEBADF = 10009;
const int WSAEACCES = 10013;
const int WSAEFAULT = 10014;
const int WSAEINVAL = 10022;
const int WSAEWOULDBLOCK = 10035;
const int WSAENOTSOCK = 10038;
const int WSAEMSGSIZE = 10040;
const int WSAEADDRINUSE = 10048;
const int WSAEADDRNOTAVAIL = 10049;
const int WSAENETUNREACH = 10051;
const int WSAECONNRESET = 10054;
const int WSAENOBUFS = 10055;
const int WSAVERNOTSUPPORTED = 10092;
const int WSANOTINITIALISED = 10093;
}  // namespace winsock
