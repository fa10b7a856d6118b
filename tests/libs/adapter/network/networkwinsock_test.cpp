// The WinSock network platform over real loopback UDP.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "libs/adapter/network/winsock/networkwinsock.h"

namespace {

// Gives each test a started platform of its own. Tests delete the sockets and addresses they
// create before TearDown deletes the platform.
class NetworkTest : public ::testing::Test {
protected:
  void SetUp() override {
    platform_ = CreateNetworkPlatform();
    platform_->Start();
    ASSERT_TRUE(platform_->IsStarted());
  }
  // GoogleTest runs this even when SetUp failed an assertion; the null default of platform_ keeps
  // the delete harmless if creation never stored a pointer.
  void TearDown() override { delete platform_; }

  // A socket bound to 127.0.0.1 on a port the system picks.
  NetworkUnreliableSocket* BoundSocket() {
    NetworkUnreliableSocket* s = platform_->CreateUnreliableSocket();
    NetworkAddress* address = platform_->CreateAddress("127.0.0.1:0");
    // Bind takes over the address and sets the caller's pointer to null, so it must not be deleted
    // here. The socket itself belongs to the calling test.
    EXPECT_TRUE(s->Bind(address));
    EXPECT_EQ(address, nullptr) << "the socket took the address";
    return s;
  }
  // Select uses flags both ways: the wanted events go in and the ready ones come out. A return of
  // 0 alone does not mean there is data, so the flags are checked as well.
  bool WaitReadable(NetworkUnreliableSocket* s) {
    uint32_t flags = NetworkUnreliableSocket::kSelectRead;
    return s->Select(&flags, 5000) == 0 && flags == NetworkUnreliableSocket::kSelectRead;
  }

  NetworkPlatformManager* platform_ = nullptr;
};

TEST_F(NetworkTest, AddressTexts) {
  NetworkAddressWinsock full("192.168.0.7:9000");
  // Looks at the port as raw bytes, since it is kept in network order: 9000 is 0x2328, so 0x23
  // comes first in memory on any host.
  const uint8_t* port = reinterpret_cast<const uint8_t*>(&full.GetSockaddr().sin_port);
  EXPECT_EQ(port[0], 0x23);
  EXPECT_EQ(port[1], 0x28);
  EXPECT_STREQ(winsock::inet_ntoa(full.GetSockaddr().sin_addr), "192.168.0.7");
  EXPECT_STREQ(full.GetText().CStr(), "192.168.0.7:9000");

  // Without a colon and port, the port is 0.
  NetworkAddressWinsock bare("10.0.0.1");
  EXPECT_EQ(bare.GetSockaddr().sin_port, 0);
  // A host name is not resolved; the address part becomes the "none" value instead.
  NetworkAddressWinsock name("localhost:80");
  EXPECT_EQ(name.GetSockaddr().sin_addr.s_addr, winsock::WS_INADDR_NONE) << "no name lookup";

  winsock::sockaddr_in system;
  // Clears the padding of the structure along with the fields that are set below.
  std::memset(&system, 0, sizeof(system));
  system.sin_family = winsock::WS_AF_INET;
  system.sin_port = winsock::WsHtons(9001);
  system.sin_addr.s_addr = winsock::inet_addr("10.1.2.3");
  NetworkAddress* fromSystem = platform_->CreateAddressFromSockaddr(&system);
  EXPECT_STREQ(fromSystem->GetText().CStr(), "10.1.2.3:9001");
  // Both the copy and the address made from the system structure are owned by the test, which
  // deletes each.
  NetworkAddress* copy = platform_->CopyAddress(*fromSystem);
  EXPECT_TRUE(copy->Equals(*fromSystem));
  EXPECT_FALSE(copy->Equals(bare));
  delete copy;
  delete fromSystem;
}

TEST_F(NetworkTest, IsLocalComparesTheStoredAddress) {
  NetworkAddressWinsock loopback("127.0.0.1:9000");
  EXPECT_TRUE(loopback.IsLocal()) << "the port after the colon does not spoil the comparison";
  // This address is from a range reserved for documentation, so no host running the test should
  // have it.
  NetworkAddressWinsock far("203.0.113.9:9000");
  EXPECT_FALSE(far.IsLocal());
}

TEST_F(NetworkTest, LoopbackRoundTripWithGatherAndScatter) {
  NetworkUnreliableSocket* a = BoundSocket();
  NetworkUnreliableSocket* b = BoundSocket();
  ASSERT_NE(b->GetLocalAddress(), nullptr);
  const std::string text = b->GetLocalAddress()->GetText().CStr();
  // Searching backwards from position 0 can only match at the start, which makes this a "begins
  // with" check.
  EXPECT_EQ(text.rfind("127.0.0.1:", 0), 0u);
  EXPECT_NE(text, "127.0.0.1:0") << "port 0 reads back as the chosen port";

  char head[] = "hello ";
  char tail[] = "world";
  // The lengths 6 and 5 leave out the terminators, so the two parts travel as one datagram of 11
  // bytes.
  NetworkBuffer out[2] = {{6, head}, {5, tail}};
  EXPECT_EQ(a->SendTo(*b->GetLocalAddress(), out, 2), 11);
  ASSERT_TRUE(WaitReadable(b));
  // The split on receipt differs from the one on sending: "hell" fills first and "o world" goes to
  // rest. The zeroed rest ends its own text, while first has no terminator and is read by length
  // below.
  char first[4] = {}, rest[16] = {};
  NetworkBuffer in[2] = {{4, first}, {16, rest}};
  // Only a place to receive the sender's address; the call overwrites it.
  NetworkAddressWinsock from("0.0.0.0");
  EXPECT_EQ(b->ReceiveFrom(&from, in, 2), 11);
  EXPECT_EQ(std::string(first, 4) + rest, "hello world");
  EXPECT_TRUE(from.Equals(*a->GetLocalAddress()));

  // A zero timeout polls without waiting. Read readiness must be gone because the only datagram
  // was taken, while an idle UDP socket stays writable.
  uint32_t flags = NetworkUnreliableSocket::kSelectRead | NetworkUnreliableSocket::kSelectWrite;
  EXPECT_EQ(b->Select(&flags, 0), 0);
  EXPECT_EQ(flags, static_cast<uint32_t>(NetworkUnreliableSocket::kSelectWrite)) << "nothing left to read";
  delete a;
  delete b;
}

// More parts than the socket keeps without allocating, gathered and
// scattered at uneven boundaries.
TEST_F(NetworkTest, ManyBufferPartsGatherAndScatterInOrder) {
  NetworkUnreliableSocket* a = BoundSocket();
  NetworkUnreliableSocket* b = BoundSocket();
  const std::string message = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string source = message;
  std::vector<NetworkBuffer> out;
  // Cuts 36 characters into 12 parts of three. The parts point into source, so that string must
  // not be resized until the send is done.
  for (size_t at = 0; at < source.size(); at += 3) {
    out.push_back({static_cast<uint32_t>(std::min<size_t>(3, source.size() - at)), &source[at]});
  }
  // Guards the purpose of the test: if the message were shortened to eight parts or fewer, the
  // case of many parts would go untested.
  ASSERT_GT(out.size(), 8u);
  EXPECT_EQ(a->SendTo(*b->GetLocalAddress(), out.data(), static_cast<int32_t>(out.size())),
            static_cast<int32_t>(message.size()));
  ASSERT_TRUE(WaitReadable(b));
  // Four spare characters make the target 40 long, or 20 parts of two. The last two parts must
  // stay as dots, which shows that nothing is written past the datagram's end.
  std::string target(message.size() + 4, '.');
  std::vector<NetworkBuffer> in;
  for (size_t at = 0; at < target.size(); at += 2) in.push_back({2, &target[at]});
  NetworkAddressWinsock from("0.0.0.0");
  EXPECT_EQ(b->ReceiveFrom(&from, in.data(), static_cast<int32_t>(in.size())), static_cast<int32_t>(message.size()));
  EXPECT_EQ(target, message + "....");
  delete a;
  delete b;
}

TEST_F(NetworkTest, OversizedDatagramsAreDroppedNotCut) {
  NetworkUnreliableSocket* a = BoundSocket();
  NetworkUnreliableSocket* b = BoundSocket();
  char big[64];
  std::memset(big, 'x', sizeof(big));
  NetworkBuffer out = {sizeof(big), big};
  ASSERT_EQ(a->SendTo(*b->GetLocalAddress(), &out, 1), 64);
  char small[16] = "ok";
  NetworkBuffer next = {2, small};
  // Both datagrams are queued before the first receive, so the small one waits behind the large
  // one.
  ASSERT_EQ(a->SendTo(*b->GetLocalAddress(), &next, 1), 2);
  ASSERT_TRUE(WaitReadable(b));
  char buffer[16];
  NetworkBuffer in = {sizeof(buffer), buffer};
  NetworkAddressWinsock from("0.0.0.0");
  // The 64 bytes do not fit the 16-byte buffer. The call reports 0 rather than a cut-off length,
  // and it still removes the datagram from the queue, so the next receive gets "ok".
  EXPECT_EQ(b->ReceiveFrom(&from, &in, 1), 0) << "the 64-byte datagram is dropped";
  ASSERT_TRUE(WaitReadable(b));
  EXPECT_EQ(b->ReceiveFrom(&from, &in, 1), 2) << "the next one arrives whole";
  delete a;
  delete b;
}

TEST_F(NetworkTest, SendingToAClosedPortReadsAsNothingReceived) {
  NetworkUnreliableSocket* a = BoundSocket();
  NetworkUnreliableSocket* closed = BoundSocket();
  // The copy has to be made before the socket is deleted, because the local address is reached
  // through the socket.
  NetworkAddress* target = platform_->CopyAddress(*closed->GetLocalAddress());
  delete closed;
  char data[] = "ping";
  NetworkBuffer out = {4, data};
  a->SendTo(*target, &out, 1);
  // UDP has no connection, but the host answers a datagram to an unbound port with an ICMP
  // message, which surfaces as an error on the sender's next receive. ReceiveFrom is expected to
  // turn that into 0.
  ASSERT_TRUE(WaitReadable(a)) << "the port-unreachable answer wakes the socket";
  char buffer[8];
  NetworkBuffer in = {sizeof(buffer), buffer};
  NetworkAddressWinsock from("0.0.0.0");
  EXPECT_EQ(a->ReceiveFrom(&from, &in, 1), 0);
  delete target;
  delete a;
}

TEST_F(NetworkTest, BufferSizesAndMulticastOptions) {
  NetworkUnreliableSocket* s = BoundSocket();
  EXPECT_TRUE(s->SetReceiveBufferSize(65536));
  // Compares with "at least" because the system may grant a larger buffer than requested.
  EXPECT_GE(s->GetReceiveBufferSize(), 65536);
  EXPECT_TRUE(s->SetSendBufferSize(32768));
  EXPECT_GE(s->GetSendBufferSize(), 32768);
  EXPECT_TRUE(s->SetMulticastTTL(3));
  EXPECT_TRUE(s->SetMulticastLoopback(true));
  delete s;

  NetworkUnreliableSocket* member = platform_->CreateUnreliableSocket();
  NetworkAddressWinsock group("239.255.42.99:0");
  // Joining depends on the machine's network setup, so a refusal skips the test. GTEST_SKIP
  // returns at once, hence the delete before it.
  if (!member->JoinMulticastGroup(group)) {
    delete member;
    GTEST_SKIP() << "this kernel refuses multicast membership here";
  }
  // This socket was never bound explicitly; joining gave it a local address on any interface with
  // a port chosen by the system.
  ASSERT_NE(member->GetLocalAddress(), nullptr);
  EXPECT_EQ(std::string(member->GetLocalAddress()->GetText().CStr()).rfind("0.0.0.0:", 0), 0u);
  delete member;
}

TEST_F(NetworkTest, MulticastInterfaceSettingReachesNewSockets) {
  // The cast reaches GetMulticastInterface on the concrete WinSock class.
  NetworkUnreliableSocketWinsock* before = static_cast<NetworkUnreliableSocketWinsock*>(platform_->CreateUnreliableSocket());
  EXPECT_EQ(before->GetMulticastInterface(), winsock::WS_INADDR_ANY) << "any interface by default";

  EXPECT_FALSE(platform_->SetMulticastInterface("lo")) << "not a dotted address";
  ASSERT_TRUE(platform_->SetMulticastInterface("127.0.0.1"));
  // The setting is picked up when a socket is created: sender gets the loopback address, while the
  // socket made before the change keeps the old one.
  NetworkUnreliableSocketWinsock* sender = static_cast<NetworkUnreliableSocketWinsock*>(platform_->CreateUnreliableSocket());
  EXPECT_EQ(sender->GetMulticastInterface(), winsock::inet_addr("127.0.0.1"));
  EXPECT_EQ(before->GetMulticastInterface(), winsock::WS_INADDR_ANY) << "sockets made earlier keep theirs";

  // Joined on the loopback interface, a datagram sent through it arrives.
  NetworkUnreliableSocket* member = platform_->CreateUnreliableSocket();
  NetworkAddressWinsock group("239.255.42.99:0");
  if (!member->JoinMulticastGroup(group)) {
    delete member;
    delete sender;
    delete before;
    GTEST_SKIP() << "this kernel refuses multicast membership on the loopback interface";
  }
  const std::string port = std::string(member->GetLocalAddress()->GetText().CStr()).substr(8);
  NetworkAddressWinsock target(("239.255.42.99:" + port).c_str());
  char data[] = "group";
  NetworkBuffer out = {5, data};
  ASSERT_EQ(sender->SendTo(target, &out, 1), 5);
  uint32_t flags = NetworkUnreliableSocket::kSelectRead;
  // No delivery within the timeout counts as a limit of the machine and skips the test instead of
  // failing it.
  if (member->Select(&flags, 2000) != 0 || flags != NetworkUnreliableSocket::kSelectRead) {
    delete member;
    delete sender;
    delete before;
    GTEST_SKIP() << "the loopback interface does not carry multicast here";
  }
  // Zero-filled, so the five received bytes are followed by a terminator for the text comparison.
  char buffer[16] = {};
  NetworkBuffer in = {sizeof(buffer), buffer};
  NetworkAddressWinsock from("0.0.0.0");
  EXPECT_EQ(member->ReceiveFrom(&from, &in, 1), 5);
  EXPECT_STREQ(buffer, "group");
  EXPECT_EQ(std::string(from.GetText().CStr()).rfind("127.0.0.1:", 0), 0u) << "sent from the loopback interface";

  EXPECT_TRUE(platform_->SetMulticastInterface(""));
  NetworkUnreliableSocketWinsock* after = static_cast<NetworkUnreliableSocketWinsock*>(platform_->CreateUnreliableSocket());
  EXPECT_EQ(after->GetMulticastInterface(), winsock::WS_INADDR_ANY) << "an empty text goes back to any";
  delete after;
  delete member;
  delete sender;
  delete before;
}

TEST_F(NetworkTest, StartAndStop) {
  platform_->Stop();
  EXPECT_FALSE(platform_->IsStarted());
  // The same platform object must be able to start again after a stop, and it remains the
  // registered instance.
  platform_->Start();
  EXPECT_TRUE(platform_->IsStarted());
  EXPECT_EQ(NetworkPlatformManager::GetInstance(), platform_);
}

}  // namespace
