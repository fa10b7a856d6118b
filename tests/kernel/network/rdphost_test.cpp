// The RDP host: what it does with malformed and foreign datagrams, slots,
// the handshake's edges and socket failures.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/network/remotedetonationprotocol/rdpcommand.h"
#include "tests/kernel/network/rdptestpair.h"
#include "tests/support/logcapture.h"

namespace {

using RdpHostTest = RdpTestPair;

// The header's count is written as given and not taken from the commands, so a case can claim
// 65,535 commands while carrying one. The commands follow the 8-byte header end to end with no
// padding.
std::vector<uint8_t> HostDatagram(uint16_t peerId, uint16_t count, uint32_t time,
                                  const std::vector<std::vector<uint8_t>>& commands) {
  std::vector<uint8_t> bytes(8);
  RDPHeader{peerId, count, time}.Write(bytes.data());
  for (const auto& command : commands) bytes.insert(bytes.end(), command.begin(), command.end());
  return bytes;
}

// The length inside the word and the bytes really present are set apart on purpose: MakeWord(6, 0,
// 40, 1) with four body bytes gives a 12-byte command that claims 40.
std::vector<uint8_t> HostCommand(uint32_t word, uint32_t sequence, uint32_t bodyBytes, uint8_t fill = 0) {
  std::vector<uint8_t> bytes(8 + bodyBytes, fill);
  RDPCommand{word, sequence}.Write(bytes.data());
  return bytes;
}

// Builds the full 20 bytes first and cuts to the wanted length last, since the body needs room for
// its window in bytes 16 to 19. A length of 16 therefore yields a CONNECT whose word also says 16
// and whose window is gone.
std::vector<uint8_t> ConnectCommand(uint16_t slot, uint8_t channels, uint32_t length = 20) {
  std::vector<uint8_t> bytes(length >= 20 ? length : 20, 0);
  RDPCommand{RDPCommand::MakeWord(RDPCommand::CONNECT, 0xFF, length, 1), 1}.Write(bytes.data());
  RDPConnectBody{slot, 1500, channels, 32768}.Write(bytes.data());
  bytes.resize(length);
  return bytes;
}

// What a datagram may change on the host: slots, peers' states, queues and
// held bytes, and the callbacks.
std::string HostSnapshot(RDPHost* host, const RecordingRDPCallback& callback) {
  std::string out = "slots " + std::to_string(host->GetSlotCount());
  for (uint32_t i = 0; i < host->GetSlotCount(); ++i) {
    RDPPeer* peer = host->GetPeer(i);
    // Empty slots are written out as well, so a peer that is dropped or added shows up as a
    // difference even when the table keeps its size.
    if (!peer) {
      out += " | empty";
      continue;
    }
    out += " | state " + std::to_string(peer->GetState()) + " acks " + std::to_string(peer->GetPendingAckCount()) +
           " queued " + std::to_string(peer->GetQueuedCount()) + " flight " + std::to_string(peer->GetInFlightCount()) +
           " held " + std::to_string(peer->GetReceivedBytes()) + " rtt " + std::to_string(peer->GetLastRoundTripTime());
  }
  return out + " | events " + std::to_string(callback.events.size());
}

// Each case feeds one datagram straight to ProcessDatagram and compares snapshots from before and
// after. A refused datagram may cost one warning but must leave peers, acknowledgements, queues,
// round-trip time and callbacks as they were.
TEST_F(RdpHostTest, MalformedDatagramsAreDroppedWithTheirWarning) {
  ConnectPair(1);
  // Slot 1 made and emptied again: B's table is [peer of A, empty].
  RDPPeer* gone = b->Connect(Platform().CreateAddress("127.0.0.1:9"), 1);
  ASSERT_EQ(gone->GetLocalIndex(), 1);
  b->Disconnect(gone);
  b->Update();
  // Throws away what B sent while slot 1 was opened and closed, so only the table's shape is left
  // of that step.
  SocketOf(b).TakeCaptured();
  ASSERT_EQ(b->GetSlotCount(), 2u);
  ASSERT_EQ(b->GetPeer(1), nullptr);

  const uint16_t p = peerB->GetLocalIndex();
  const uint32_t now = b->GetHostTime();
  // Length 12 is the 8-byte command header plus four body bytes, so this DATA is well formed. The
  // cases that use it with four body bytes must be refused for their header or sender, not for the
  // command.
  const uint32_t unreliableData = RDPCommand::MakeWord(RDPCommand::DATA, 0, 12, 0);
  std::vector<uint8_t> shortLength = HostCommand(RDPCommand::MakeWord(RDPCommand::DATA, 0, 4, 1), 1, 0);
  std::vector<uint8_t> ackInTheFuture = HostCommand(RDPCommand::MakeWord(RDPCommand::ACK, 0, 12, 0), 1, 4);
  // The echoed send time sits right behind the ACK's 8-byte header. One second ahead of B's own
  // clock, it can't be the time of anything B has sent.
  RDPWrite32(&ackInTheFuture[8], now + 1000);

  struct Case {
    const char* what;
    std::vector<uint8_t> datagram;
    bool fromElsewhere;
    const char* warning;  // empty: none
  };
  // The table has two slots, so id 2 is the first one out of range and id 1 is in range but empty.
  // The short CONNECT comes from another address so that it can't pass for a repeat from A, while
  // the last case uses A's address and slot 0 to be exactly that.
  const Case cases[] = {
      {"seven bytes", {0, 0, 0, 1, 0, 0, 0}, false, "[RDP] Warning: Invalid data received. Not enough data."},
      {"peer id equal to the table size", HostDatagram(2, 1, now, {HostCommand(unreliableData, 1, 4)}), false,
       "[RDP] Warning: Ignoring incoming data. PeerID invalid."},
      {"peer id of an empty slot", HostDatagram(1, 1, now, {HostCommand(unreliableData, 1, 4)}), false,
       "[RDP] Warning: Ignoring incoming data. PeerID invalid."},
      {"another sender", HostDatagram(p, 1, now, {HostCommand(unreliableData, 1, 4)}), true,
       "[RDP] Warning: Ignoring incoming data. Peer receive address invalid."},
      {"four bytes of a command header", HostDatagram(p, 1, now, {{0, 0, 0x80, 0x06}}), false,
       "[RDP] Warning: Invalid data received. Ran out of data prematurely (Command header)."},
      {"a length past the end", HostDatagram(p, 1, now, {HostCommand(RDPCommand::MakeWord(6, 0, 40, 1), 1, 4)}), false,
       "[RDP] Warning: Invalid data received. Ran out of data prematurely (Command length)."},
      {"a length below the header, 65,535 times", HostDatagram(p, 0xFFFF, now, {shortLength}), false,
       "[RDP] Warning: Invalid data received. Ran out of data prematurely (Command length)."},
      {"no peer and not CONNECT", HostDatagram(0xFFFF, 1, now, {HostCommand(unreliableData, 1, 4)}), false,
       "[RDP] Warning: Invalid command (6) received when no peer existed."},
      {"CONNECT of 16 bytes", HostDatagram(0xFFFF, 1, now, {ConnectCommand(3, 1, 16)}), true,
       "[RDP] Warning: Invalid data received. Connect command length invalid."},
      {"command type 0", HostDatagram(p, 1, now, {HostCommand(RDPCommand::MakeWord(0, 0, 8, 0), 1, 0)}), false,
       "[RDP] Warning: Invalid data received. Command type was invalid."},
      {"command type 9", HostDatagram(p, 1, now, {HostCommand(RDPCommand::MakeWord(9, 0, 8, 0), 1, 0)}), false,
       "[RDP] Warning: Invalid data received. Command type was invalid."},
      {"ACK of 16 bytes", HostDatagram(p, 1, now, {HostCommand(RDPCommand::MakeWord(1, 0, 16, 0), 1, 8)}), false,
       "[RDP] Warning: Invalid data received. Acknowledge command length invalid."},
      {"ACK echoing a time to come", HostDatagram(p, 1, now, {ackInTheFuture}), false,
       "[RDP] Warning: Invalid data received. Acknowledge received sent time was incorrect."},
      {"a repeated CONNECT", HostDatagram(0xFFFF, 1, now, {ConnectCommand(0, 1)}), false, ""},
  };
  // ProcessDatagram only gets a reference to this address, so the test keeps it and deletes it at
  // the end.
  NetworkAddress* elsewhere = Platform().CreateAddress("127.0.0.1:7");
  for (const Case& c : cases) {
    const std::string before = HostSnapshot(b, callbackB);
    LogCapture log;
    b->ProcessDatagram(c.datagram.data(), static_cast<uint32_t>(c.datagram.size()),
                       c.fromElsewhere ? *elsewhere : *a->GetLocalAddress());
    const std::vector<std::string> lines = log.Lines();
    if (c.warning[0]) {
      // Exactly one line also proves that parsing stops at the first bad command: the datagram
      // that claims 65,535 commands must not warn once for each of them.
      ASSERT_EQ(lines.size(), 1u) << c.what;
      EXPECT_EQ(lines[0], c.warning) << c.what;
    } else {
      EXPECT_TRUE(lines.empty()) << c.what << ": " << log.Text();
    }
    EXPECT_EQ(HostSnapshot(b, callbackB), before) << c.what;
  }

  // A dead peer's datagrams are refused too.
  peerB->SetState(RDPPeer::kDead);
  {
    LogCapture log;
    const std::vector<uint8_t> datagram = HostDatagram(p, 1, now, {HostCommand(unreliableData, 1, 4)});
    b->ProcessDatagram(datagram.data(), static_cast<uint32_t>(datagram.size()), *a->GetLocalAddress());
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"[RDP] Warning: Ignoring incoming data. Peer state invalid."}));
  }
  // No Update runs while the peer is marked dead. An update empties the slots of dead peers, and
  // peerB would then point at a deleted peer.
  peerB->SetState(RDPPeer::kConnected);
  delete elsewhere;
}

// With a single empty slot the first and the last would be the same, so the test leaves slots 0
// and 2 empty around a live peer in slot 1. Connect must then pick 0 and an incoming CONNECT must
// pick 2.
TEST_F(RdpHostTest, ConnectTakesTheFirstEmptySlotAcceptTheLast) {
  RDPPeer* made[3];
  for (int i = 0; i < 3; ++i) made[i] = b->Connect(Platform().CreateAddress(("127.0.0.1:" + std::to_string(7 + i)).c_str()), 1);
  b->Disconnect(made[0]);
  b->Disconnect(made[2]);
  b->Update();
  EXPECT_EQ(callbackB.events, (std::vector<std::string>{"disconnected 0", "disconnected 2"}))
      << "a peer that never connected is reported when it dies";
  ASSERT_EQ(b->GetSlotCount(), 3u);
  ASSERT_EQ(b->GetPeer(0), nullptr);
  ASSERT_EQ(b->GetPeer(2), nullptr);

  RDPPeer* connecting = b->Connect(Platform().CreateAddress("127.0.0.1:20"), 1);
  EXPECT_EQ(connecting->GetLocalIndex(), 0);
  // Slot 0 has to be free again before A's CONNECT arrives, or slot 2 would be the only choice
  // left and would prove nothing.
  b->Disconnect(connecting);
  b->Update();
  peerA = a->Connect(AddressOf(b), 1);
  a->Update();
  DeliverCaptured(Platform(), *a, *b);
  ASSERT_NE(b->GetPeer(2), nullptr);
  EXPECT_EQ(b->GetPeer(2)->GetState(), RDPPeer::kAccepting);
  EXPECT_EQ(b->GetPeer(0), nullptr) << "Accept took the last empty slot";
}

// The same datagram is delivered twice with no update of B in between, so the second copy meets a
// peer that is still accepting. Peers are counted over the whole table because a wrongly opened
// one could land in any slot.
TEST_F(RdpHostTest, ARepeatedConnectOpensNothing) {
  peerA = a->Connect(AddressOf(b), 1);
  const std::vector<SentDatagram> first = UpdateAndTake(a);
  ASSERT_EQ(first.size(), 1u);
  DeliverTo(b, a, first[0]);
  DeliverTo(b, a, first[0]);
  uint32_t peers = 0;
  for (uint32_t i = 0; i < b->GetSlotCount(); ++i) peers += b->GetPeer(i) ? 1 : 0;
  EXPECT_EQ(peers, 1u);
  EXPECT_EQ(b->GetPeer(0)->GetPendingAckCount(), 1) << "only the first CONNECT is acknowledged";
}

// The connecting side resends its CONNECT until the ACCEPT arrives; an ACK
// of the CONNECT alone does not end that, since the other side acknowledges
// only the first CONNECT.
TEST_F(RdpHostTest, ALostConnectIsResentAndALostAcceptIsWaitedFor) {
  peerA = a->Connect(AddressOf(b), 1);
  ASSERT_EQ(UpdateAndTake(a).size(), 1u) << "the first CONNECT is lost";
  // 999 ms and then one more pin the first resend timeout to exactly 1000 ms.
  clock.Advance(999);
  EXPECT_TRUE(UpdateAndTake(a).empty());
  clock.Advance(1);
  std::vector<SentDatagram> resent = UpdateAndTake(a);
  ASSERT_EQ(resent.size(), 1u) << "resent after one second";
  DeliverTo(b, a, resent[0]);
  const std::vector<SentDatagram> accept = UpdateAndTake(b);
  ASSERT_EQ(accept.size(), 1u);
  // Only the ACK reaches A: A still waits for the ACCEPT and keeps its
  // CONNECT going.
  std::vector<uint8_t> ackOnly(accept[0].bytes.begin(), accept[0].bytes.begin() + 20);
  // The first 20 bytes are the 8-byte header and the 12-byte ACK. The header still counts two
  // commands, so its count, at offset 2, is lowered to match what is left.
  RDPWrite16(&ackOnly[2], 1);
  a->ProcessDatagram(ackOnly.data(), static_cast<uint32_t>(ackOnly.size()), *b->GetLocalAddress());
  EXPECT_EQ(peerA->GetState(), RDPPeer::kConnecting);
  EXPECT_EQ(peerA->GetInFlightCount(), 1);
  // B's ACCEPT comes again after its own timeout and completes the handshake.
  clock.Advance(1000);
  for (const SentDatagram& d : UpdateAndTake(b)) DeliverTo(a, b, d);
  EXPECT_EQ(peerA->GetState(), RDPPeer::kConnected);
  // The ACCEPT, unlike the ACK alone, takes the CONNECT out of flight and so ends its resending.
  EXPECT_EQ(peerA->GetInFlightCount(), 0);
  // B reports the connection only once its own ACCEPT is acknowledged, so A's answer has to travel
  // back first.
  Step();
  ASSERT_EQ(callbackB.connected.size(), 1u);
}

// Nobody answers: CONNECT at 0, 1, 3, 7, 15, 31 and 63 s; the peer dies at
// 127 s and is reported in that update, its slot emptied.
TEST_F(RdpHostTest, AnUnansweredConnectionDiesUnderTheResendLimit) {
  a->Connect(AddressOf(b), 1);
  const uint32_t start = clock.GetTimeMs();
  std::vector<uint32_t> sendTimes;
  uint32_t reportedAt = 0;
  // The wait doubles after each send: 1, 2, 4, 8, 16 and 32 s separate the seven sends, and 64 s
  // after the last one, at 63 + 64 = 127 s, the peer is given up. All these times are multiples of
  // 250 ms, so the steps hit them exactly. A reportedAt of 0 means not yet reported.
  for (uint32_t t = 0; t <= 128000 && reportedAt == 0; t += 250) {
    clock.Set(start + t);
    if (!UpdateAndTake(a).empty()) sendTimes.push_back(t);
    if (!callbackA.disconnected.empty()) reportedAt = t;
  }
  EXPECT_EQ(sendTimes, (std::vector<uint32_t>{0, 1000, 3000, 7000, 15000, 31000, 63000}));
  EXPECT_EQ(reportedAt, 127000u);
  EXPECT_EQ(callbackA.events, (std::vector<std::string>{"disconnected 0"}));
  EXPECT_EQ(a->GetPeer(0), nullptr);
}

TEST_F(RdpHostTest, ADisconnectEndsTheConnectionReportedOnlyWhenConnected) {
  ConnectPair(1);
  // A connected peer: reported, removed, even with a wrong length (warned).
  LogCapture log;
  // A DISCONNECT is 8 bytes long; this one says 12 and really carries four more, so it fits its
  // datagram and only the check on the command's own length can object.
  const std::vector<uint8_t> disconnect =
      HostDatagram(peerB->GetLocalIndex(), 1, 10000, {HostCommand(RDPCommand::MakeWord(4, 0xFF, 12, 1), 5, 4)});
  b->ProcessDatagram(disconnect.data(), static_cast<uint32_t>(disconnect.size()), *a->GetLocalAddress());
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"[RDP] Warning: Invalid data received. Disconnect command length invalid."}));
  // No Update has run since the datagram went in: the report and the emptying of the slot both
  // happen inside ProcessDatagram, and peerB must not be used from here on.
  EXPECT_EQ(callbackB.events.back(), "disconnected 0");
  EXPECT_EQ(b->GetPeer(0), nullptr);

  // An accepting peer (its ACCEPT not yet acknowledged): removed unreported.
  RDPHost* c = new RDPHost(&callbackA, "127.0.0.1:0", &clock);
  RDPPeer* fromC = c->Connect(AddressOf(b), 1);
  ASSERT_NE(fromC, nullptr);
  DeliverCaptured(Platform(), *c, *b);  // nothing yet
  c->Update();
  DeliverCaptured(Platform(), *c, *b);
  RDPPeer* accepting = nullptr;
  // Finds the peer by scanning, since the slot B chose is not assumed; slot 0 was just emptied, so
  // C's peer is the only one left.
  for (uint32_t i = 0; i < b->GetSlotCount(); ++i) accepting = b->GetPeer(i) ? b->GetPeer(i) : accepting;
  ASSERT_NE(accepting, nullptr);
  ASSERT_EQ(accepting->GetState(), RDPPeer::kAccepting);
  const size_t events = callbackB.events.size();
  const std::vector<uint8_t> bye =
      HostDatagram(accepting->GetLocalIndex(), 1, 10000, {HostCommand(RDPCommand::MakeWord(4, 0xFF, 8, 1), 2, 0)});
  // The slot is read beforehand because the next call deletes the peer that accepting points to.
  const uint32_t slot = accepting->GetLocalIndex();
  b->ProcessDatagram(bye.data(), static_cast<uint32_t>(bye.size()), *c->GetLocalAddress());
  EXPECT_EQ(b->GetPeer(slot), nullptr);
  EXPECT_EQ(callbackB.events.size(), events);
  delete c;
}

// The constructor tries the bind and logs the warning, but the failure callback waits for the
// first Update. Later updates only warn, so the owner hears of the failure once.
TEST_F(RdpHostTest, AFailedBindIsReportedAtTheFirstUpdate) {
  Platform().failNextBind = true;
  RecordingRDPCallback callback;
  LogCapture log;
  RDPHost host(&callback, "127.0.0.1:0", &clock);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"[RDP] Warning: Could not bind the socket to '127.0.0.1:0'."}));
  EXPECT_EQ(callback.failures, 0);
  host.Update();
  EXPECT_EQ(callback.failures, 1);
  EXPECT_FALSE(host.IsOpen());
  EXPECT_EQ(host.Connect(Platform().CreateAddress("127.0.0.1:9"), 1), nullptr);
  log.Clear();
  host.Update();
  EXPECT_EQ(callback.failures, 1);
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{"[RDP] Warning: RDPHost::Update called when no socket existed. The RDP network "
                                      "has probably failed and should be recreated."}));
}

TEST_F(RdpHostTest, ASocketErrorClosesTheHostForGood) {
  struct Case {
    const char* what;
    // A pointer to member lets each row arm a different failure counter of the same socket class.
    int TestSocket::*counter;
  };
  const Case cases[] = {{"waiting", &TestSocket::failSelects}, {"sending", &TestSocket::failSends}};
  for (const Case& c : cases) {
    RecordingRDPCallback callback;
    RDPHost host(&callback, "127.0.0.1:0", &clock);
    // The peer gives the host a CONNECT to send, which the sending case needs, and is also the one
    // that must vanish without a disconnect report.
    host.Connect(AddressOf(b), 1);
    // A wait error on the first wait; a send error on the first send.
    Platform().FindSocket(host.GetLocalAddress())->*(c.counter) = 1;
    host.Update();
    EXPECT_EQ(callback.events, (std::vector<std::string>{"failed"})) << c.what;
    EXPECT_FALSE(host.IsOpen()) << c.what;
    EXPECT_EQ(host.GetSlotCount(), 1u) << "the table keeps its size";
    EXPECT_EQ(host.GetPeer(0), nullptr) << "and loses its peers, unreported";
  }
}

// A datagram longer than the receive buffer is dropped by the socket; the
// host goes on (it used to take the read as a socket failure and close).
TEST_F(RdpHostTest, AnOversizedDatagramIsSkipped) {
  NetworkUnreliableSocket* sender = Platform().CreateUnreliableSocket();
  // With capture off these datagrams really go over the socket, so B has to read them itself in
  // its update.
  static_cast<TestSocket*>(sender)->capture = false;
  // One byte more than the 1500-byte MTU.
  std::vector<uint8_t> big(1501, 0x11);
  // A valid CONNECT sent behind the oversized datagram: the peer it opens shows that B went on
  // reading.
  const std::vector<uint8_t> connect = HostDatagram(0xFFFF, 1, 10000, {ConnectCommand(0, 1)});
  NetworkBuffer piece = {static_cast<uint32_t>(big.size()), reinterpret_cast<char*>(big.data())};
  ASSERT_EQ(sender->SendTo(*b->GetLocalAddress(), &piece, 1), 1501);
  piece = {static_cast<uint32_t>(connect.size()), reinterpret_cast<char*>(const_cast<uint8_t*>(connect.data()))};
  ASSERT_EQ(sender->SendTo(*b->GetLocalAddress(), &piece, 1), static_cast<int32_t>(connect.size()));
  EXPECT_TRUE(PumpHostsUntil({b}, clock, 0, [&] { return b->GetPeer(0) != nullptr; }));
  EXPECT_TRUE(b->IsOpen());
  EXPECT_EQ(callbackB.failures, 0);
  delete sender;
}

}  // namespace
