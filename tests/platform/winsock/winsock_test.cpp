/*
 * Tests the Winsock layer: startup and cleanup, dotted addresses, byte order, select and the
 * interface list. Each successful WSAStartup is paired with a WSACleanup, because the started
 * state is shared by the whole process and the first test expects sockets to be refused before
 * startup.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "platform/winsock/winsock.h"

namespace {

using namespace winsock;

TEST(WinsockTest, StartupVersionAndCleanup) {
  WSADATA data;
  // The refused version must not count as a startup; the socket call after it relies on that.
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), WSAVERNOTSUPPORTED);
  EXPECT_EQ(socket(WS_AF_INET, WS_SOCK_DGRAM, WS_IPPROTO_UDP), INVALID_SOCKET) << "not started";
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
}

TEST(WinsockTest, DottedAddressesAndByteOrder) {
  const uint32_t address = inet_addr("192.168.0.7");
  // Network order puts the first number at the lowest address, whatever the host's own byte order.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&address);
  EXPECT_EQ(bytes[0], 192);
  EXPECT_EQ(bytes[3], 7);
  in_addr in{address};
  EXPECT_STREQ(inet_ntoa(in), "192.168.0.7");
  for (const char* bad : {"1.2.3", "1.2.3.4.5", "256.1.1.1", "a.b.c.d", "", "1.2.3.4:80"}) {
    EXPECT_EQ(inet_addr(bad), WS_INADDR_NONE) << bad;
  }
  const uint16_t port = WsHtons(9000);
  const uint8_t* portBytes = reinterpret_cast<const uint8_t*>(&port);
  // 9000 is 0x2328, and the high byte goes first.
  EXPECT_EQ(portBytes[0], 0x23);
  EXPECT_EQ(portBytes[1], 0x28);
  EXPECT_EQ(WsNtohs(port), 9000);
}

TEST(WinsockTest, SelectTimesOutAndInterfacesIncludeLoopback) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  SOCKET s = socket(WS_AF_INET, WS_SOCK_DGRAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  // Qualified because the host's headers may declare a global type of the same name, as with
  // timeval below.
  winsock::fd_set readable;
  FdZero(&readable);
  FdSet(s, &readable);
  winsock::timeval zero{0, 0};
  EXPECT_EQ(select(0, &readable, nullptr, nullptr, &zero), 0);
  // On a timeout select removes the sockets that are not ready from the set.
  EXPECT_FALSE(FdIsSet(s, &readable));

  INTERFACE_INFO records[32];
  DWORD returned = 0;
  ASSERT_EQ(WSAIoctl(s, SIO_GET_INTERFACE_LIST, nullptr, 0, records, sizeof(records), &returned, nullptr, nullptr), 0);
  bool loopback = false;
  // The call returns a size in bytes, so the division gives the number of records filled.
  for (DWORD i = 0; i < returned / sizeof(INTERFACE_INFO); ++i) {
    loopback = loopback || records[i].iiAddress.AddressIn.sin_addr.s_addr == inet_addr("127.0.0.1");
  }
  EXPECT_TRUE(loopback);
  EXPECT_EQ(WSAIoctl(s, 1234, nullptr, 0, records, sizeof(records), &returned, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(closesocket(s), 0);
  WSACleanup();
}

}  // namespace
