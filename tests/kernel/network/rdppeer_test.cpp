// One RDP connection: round trip and resend timing, the window, keep-alive,
// duplicate filtering, reassembly and delivery order.
#include <cstdint>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/network/remotedetonationprotocol/rdpcommand.h"
#include "tests/kernel/network/rdptestpair.h"

namespace {

using RdpPeerTest = RdpTestPair;

// The two bits are separate: kReliable alone brings ACKs and resends but lets a later message pass
// a gap, while kOrdered added to it makes a message wait for those before it on its channel.
const uint32_t kOrderedFlags = RDPCommand::kReliable | RDPCommand::kOrdered;

// The command words of a datagram, in order.
std::vector<RDPCommand> CommandsOf(const SentDatagram& datagram) {
  std::vector<RDPCommand> commands;
  const RDPHeader header = RDPHeader::Read(datagram.bytes.data());
  size_t offset = RDPHeader::kSize;
  // Ends at the header's count or when fewer than the 8 bytes of a command word and sequence are
  // left, so a short datagram is not read past its end. GetLength includes those 8 bytes: a
  // 10-byte message moves the offset by 18.
  for (uint32_t i = 0; i < header.commandCount && offset + 8 <= datagram.bytes.size(); ++i) {
    commands.push_back(RDPCommand::Read(&datagram.bytes[offset]));
    offset += commands.back().GetLength();
  }
  return commands;
}

int CountCommands(const std::vector<SentDatagram>& datagrams, uint32_t type) {
  int count = 0;
  for (const SentDatagram& d : datagrams) {
    for (const RDPCommand& c : CommandsOf(d)) count += c.GetType() == type ? 1 : 0;
  }
  return count;
}

// An ACK command as the other side would send it.
std::vector<uint8_t> AckBytes(uint8_t channel, uint32_t sequence, uint32_t echoedTime) {
  // 8 bytes of command, then the 4-byte echoed time. The sequence is that of the message being
  // acknowledged, not a number of the ACK's own.
  std::vector<uint8_t> bytes(12);
  RDPCommand{RDPCommand::MakeWord(RDPCommand::ACK, channel, 12, 0), sequence}.Write(bytes.data());
  RDPWrite32(&bytes[8], echoedTime);
  return bytes;
}

// A datagram of one command, to the peer that slot names on the receiver.
std::vector<uint8_t> PeerDatagram(uint16_t peerId, uint32_t time, const std::vector<uint8_t>& command) {
  std::vector<uint8_t> bytes(8);
  RDPHeader{peerId, 1, time}.Write(bytes.data());
  bytes.insert(bytes.end(), command.begin(), command.end());
  return bytes;
}

std::vector<uint8_t> DataCommand(uint8_t channel, uint32_t flags, uint32_t sequence, uint32_t size, uint8_t fill) {
  // The fill covers the whole buffer and the command then overwrites its first 8 bytes, so the
  // payload keeps the fill and the length in the command word counts both.
  std::vector<uint8_t> bytes(8 + size, fill);
  RDPCommand{RDPCommand::MakeWord(RDPCommand::DATA, channel, 8 + size, flags), sequence}.Write(bytes.data());
  return bytes;
}

std::vector<uint8_t> FragmentCommand(uint32_t flags, uint32_t sequence, RDPFragmentBody body, uint32_t size) {
  // 24 is 8 bytes of command and 16 of fragment body: count, index, total and offset. Nothing is
  // checked here, so a test can build headers that contradict each other or the size.
  std::vector<uint8_t> bytes(24 + size, 0x5A);
  RDPCommand{RDPCommand::MakeWord(RDPCommand::FRAGMENT, 0, 24 + size, flags), sequence}.Write(bytes.data());
  body.Write(bytes.data());
  return bytes;
}

TEST_F(RdpPeerTest, RoundTripSamplesSetTheRetransmitTimeout) {
  struct Case {
    std::vector<uint32_t> samples;
    uint32_t srtt, rttVar, rto;
  };
  // The first sample sets SRTT and leaves RTTVAR 0; a later one moves SRTT by an eighth and RTTVAR
  // by a quarter of the difference, rounded. RTO is SRTT + SRTT / 10 + 4 * RTTVAR. For 40 then 80:
  // SRTT 40 + ((40 + 4) >> 3) = 45, RTTVAR (80 - 45 + 2) >> 2 = 9, RTO 45 + 4 + 36 = 85. For 91
  // alone: 91 + 9 = 100.
  const Case cases[] = {
      {{}, 0xFFFFFFFFu, 0, 1000},  // before any sample: one second, so a lost CONNECT is resent
      {{40}, 40, 0, 44},
      {{40, 80}, 45, 9, 85},
      {{91}, 91, 0, 100},
      {{100, 20}, 90, 2, 107},  // a shorter sample: SRTT 100 - 10, RTTVAR 0 + (90 - 20 + 2) >> 2 = 18 ... see below
      {{0}, 0, 0, 1},           // zero samples: at least 1 ms, or a resend would never end
  };
  for (const Case& c : cases) {
    // Each case needs a peer of its own, because samples build on the ones before.
    RDPPeer peer(a, AddressOf(b), 1, RDPPeer::kConnected);
    for (uint32_t sample : c.samples) peer.UpdateRoundTripTime(sample);
    if (c.samples.size() == 2 && c.samples[0] == 100) {
      // 100 then 20: SRTT 100 - ((80 + 4) >> 3) = 90; RTTVAR 0 + ((90 - 20 + 2) >> 2) = 18;
      // RTO 90 + 9 + 72 = 171.
      EXPECT_EQ(peer.GetSmoothedRoundTripTime(), 90u);
      EXPECT_EQ(peer.GetRoundTripTimeVariation(), 18u);
      EXPECT_EQ(peer.GetRetransmitTimeout(), 171u);
      continue;
    }
    EXPECT_EQ(peer.GetSmoothedRoundTripTime(), c.srtt) << c.samples.size();
    EXPECT_EQ(peer.GetRoundTripTimeVariation(), c.rttVar) << c.samples.size();
    EXPECT_EQ(peer.GetRetransmitTimeout(), c.rto) << c.samples.size();
  }
}

TEST_F(RdpPeerTest, AnAckSamplesTheTimeSinceTheEchoedSend) {
  ConnectPair(1);
  clock.Advance(1000);
  ASSERT_TRUE(peerA->SendData(0, Message(10, 1), kOrderedFlags));
  a->Update();
  // The sample reaches back to the send of the DATA: these 15 ms before B answers and the 25 ms
  // before A reads the ACK make the 40 expected below.
  clock.Advance(15);
  b->Update();
  DeliverCaptured(Platform(), *a, *b);
  b->Update();  // the ACK leaves 15 ms after the DATA, echoing its time
  clock.Advance(25);
  a->Update();
  DeliverCaptured(Platform(), *b, *a);
  EXPECT_EQ(peerA->GetLastRoundTripTime(), 40u);
  EXPECT_EQ(peerA->GetInFlightCount(), 0);
  EXPECT_EQ(peerA->GetLastAckTime(), clock.GetTimeMs());
}

// RTO 100: sends at 0, 100, 300, 700, 1500, 3100, 6300; dead at 12,700.
TEST_F(RdpPeerTest, ResendsBackOffUntilThePeerDies) {
  // The peer starts out connected, without a handshake, so the socket captures only what this test
  // queues. The test also has to call the peer's Update itself.
  RDPPeer peer(a, AddressOf(b), 1, RDPPeer::kConnected);
  peer.UpdateRoundTripTime(91);
  ASSERT_EQ(peer.GetRetransmitTimeout(), 100u);
  ASSERT_TRUE(peer.SendData(0, Message(10, 1), kOrderedFlags));
  std::vector<uint32_t> sendTimes;
  uint32_t deathTime = 0;
  // Steps of 1 ms make the recorded times exact. The bound lies just past the expected death at
  // 12,700, so a peer that never dies ends the loop with deathTime still 0 and fails below.
  for (uint32_t t = 0; t <= 13000 && deathTime == 0; ++t) {
    clock.Set(10000 + t);
    a->Update();
    peer.Update(&SocketOf(a));
    if (!SocketOf(a).TakeCaptured().empty()) sendTimes.push_back(t);
    if (peer.GetState() == RDPPeer::kDead) deathTime = t;
  }
  // The wait starts at the RTO and doubles after each send: 100, 200, 400, 800, 1600, 3200, 6400.
  // When the wait after the seventh send runs out, at 6300 + 6400 = 12,700, the peer dies instead
  // of sending again.
  EXPECT_EQ(sendTimes, (std::vector<uint32_t>{0, 100, 300, 700, 1500, 3100, 6300}));
  EXPECT_EQ(deathTime, 12700u);
}

TEST_F(RdpPeerTest, TheWindowHoldsPayloadButNotControlCommands) {
  RDPPeer peer(a, AddressOf(b), 1, RDPPeer::kConnected);
  peer.UpdateRoundTripTime(50);
  // Each message counts with its 8 bytes of command, so 1192 becomes 1200 and 25 of them take
  // 30,000 of the 32,768-byte window.
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(peer.SendData(0, Message(1192, 1), kOrderedFlags));  // 25 x 1200
  a->Update();
  ASSERT_TRUE(peer.Update(&SocketOf(a)));
  EXPECT_EQ(peer.GetBytesInFlight(), 30000u);
  SocketOf(a).TakeCaptured();

  ASSERT_TRUE(peer.SendData(0, Message(1456, 2), kOrderedFlags));  // 1464: 31,464 fit
  ASSERT_TRUE(peer.SendData(0, Message(1456, 3), kOrderedFlags));  // 1464 more would be 32,928
  // Its 9 bytes would still fit, 31,464 + 9, but a reliable message must not overtake the one that
  // is held.
  ASSERT_TRUE(peer.SendData(0, Message(1, 4), kOrderedFlags));     // waits behind it
  ASSERT_TRUE(peer.SendData(0, Message(1, 5), 0));                 // unreliable: no window
  peer.Update(&SocketOf(a));
  std::vector<SentDatagram> sent = SocketOf(a).TakeCaptured();
  // The unreliable message went out as well, yet its 9 bytes are not in this sum: only data that
  // waits for an ACK counts as in flight.
  EXPECT_EQ(peer.GetBytesInFlight(), 31464u);
  EXPECT_EQ(CountCommands(sent, RDPCommand::DATA), 2) << "the first 1464 and the unreliable one";
  EXPECT_EQ(peer.GetQueuedCount(), 2);

  // One 1200 acknowledged: 30,264 + 1464 + 9 fit.
  const std::vector<uint8_t> ack = AckBytes(0, 1, 10000);
  // Sequence 1 is the first 1200-byte message, so 31,464 - 1200 = 30,264 stay in flight. The ACK
  // only makes room; the held messages leave with the next Update.
  peer.OnAck(RDPCommand::Read(ack.data()), ack.data());
  EXPECT_EQ(peer.GetBytesInFlight(), 30264u);
  peer.Update(&SocketOf(a));
  EXPECT_EQ(CountCommands(SocketOf(a).TakeCaptured(), RDPCommand::DATA), 2);
  EXPECT_EQ(peer.GetBytesInFlight(), 30264u + 1464u + 9u);
  EXPECT_EQ(peer.GetQueuedCount(), 0);

  // A full window: 27 x 1200 + 368 = 32,768. DISCONNECT carries no payload
  // and goes all the same.
  RDPPeer full(a, AddressOf(b), 1, RDPPeer::kConnected);
  full.UpdateRoundTripTime(50);
  for (int i = 0; i < 27; ++i) ASSERT_TRUE(full.SendData(0, Message(1192, 1), kOrderedFlags));
  // The last message fills the window to the byte, which shows that a sum equal to the limit is
  // still allowed.
  ASSERT_TRUE(full.SendData(0, Message(360, 1), kOrderedFlags));
  full.Update(&SocketOf(a));
  ASSERT_EQ(full.GetBytesInFlight(), 32768u);
  SocketOf(a).TakeCaptured();
  a->Disconnect(&full);
  full.Update(&SocketOf(a));
  EXPECT_EQ(CountCommands(SocketOf(a).TakeCaptured(), RDPCommand::DISCONNECT), 1);
  // The peer is dead after the Update that sends DISCONNECT; it does not wait for an ACK of it.
  EXPECT_EQ(full.GetState(), RDPPeer::kDead);
}

TEST_F(RdpPeerTest, KeepAliveAfterHalfASecondIdleOnlyWithNothingInFlight) {
  ConnectPair(1);
  const uint32_t lastAck = peerA->GetLastAckTime();
  // One millisecond on either side of the limit: 499 ms after the last ACK nothing is sent, at 500
  // ms the KEEPALIVE goes.
  clock.Set(lastAck + 499);
  EXPECT_TRUE(UpdateAndTake(a).empty());
  clock.Set(lastAck + 500);
  std::vector<SentDatagram> sent = UpdateAndTake(a);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(CountCommands(sent, RDPCommand::KEEPALIVE), 1);
  // Its ACK resets the idle time.
  DeliverTo(b, a, sent[0]);
  // The KEEPALIVE is itself acknowledged. Without this exchange it would stay in flight, and the
  // second half of the test could not tell it from the message.
  b->Update();
  DeliverCaptured(Platform(), *b, *a);
  ASSERT_EQ(peerA->GetInFlightCount(), 0);

  // A message in flight, never acknowledged: resends only, no KEEPALIVE.
  clock.Advance(100);
  ASSERT_TRUE(peerA->SendData(0, Message(10, 1), kOrderedFlags));
  std::vector<SentDatagram> later;
  // 40 steps of 50 ms are 2000 ms, four times the idle limit, so a KEEPALIVE that ignored the
  // message in flight would show up.
  for (int i = 0; i < 40; ++i) {
    clock.Advance(50);
    for (const SentDatagram& d : UpdateAndTake(a)) later.push_back(d);
  }
  EXPECT_EQ(CountCommands(later, RDPCommand::KEEPALIVE), 0);
  EXPECT_GE(CountCommands(later, RDPCommand::DATA), 2) << "the message was resent";
}

// Three messages, each in its own datagram, delivered as 1, 3, 2.
void SendThreeApart(RdpTestPair* pair, RDPPeer* peer, RDPHost* host, uint32_t flags, std::vector<SentDatagram>* out) {
  // Update runs after each message because messages queued together could share a datagram and
  // then not be reordered. ASSERT macros can return only from a void function, so the datagrams go
  // back through out.
  for (uint8_t seed = 1; seed <= 3; ++seed) {
    ASSERT_TRUE(peer->SendData(0, RdpTestPair::Message(10, seed), flags));
    host->Update();
    std::vector<SentDatagram> sent = pair->Platform().FindSocket(host->GetLocalAddress())->TakeCaptured();
    ASSERT_EQ(sent.size(), 1u);
    out->push_back(sent[0]);
  }
}

TEST_F(RdpPeerTest, OrderedMessagesWaitForTheGapUnorderedOnesDoNot) {
  ConnectPair(1);
  struct Case {
    uint32_t flags;
    std::vector<uint8_t> taken;
  };
  const Case cases[] = {{kOrderedFlags, {1, 2, 3}}, {RDPCommand::kReliable, {1, 3, 2}}};
  for (const Case& c : cases) {
    std::vector<SentDatagram> sent;
    SendThreeApart(this, peerA, a, c.flags, &sent);
    DeliverTo(b, a, sent[0]);
    DeliverTo(b, a, sent[2]);
    DeliverTo(b, a, sent[1]);
    // The first byte of a Message is its seed, so the list shows which messages came out and in
    // what order. Ordered, 3 is held until 2 arrives; unordered, each is ready on arrival, giving
    // 1, 3, 2.
    EXPECT_EQ(TakeFirstBytes(peerB, 0), c.taken) << "flags " << c.flags;
    // Acknowledge all, so the next case starts with nothing in flight.
    b->Update();
    DeliverCaptured(Platform(), *b, *a);
  }
}

TEST_F(RdpPeerTest, ADuplicateIsDroppedButAcknowledged) {
  ConnectPair(1);
  std::vector<SentDatagram> sent;
  SendThreeApart(this, peerA, a, kOrderedFlags, &sent);
  DeliverTo(b, a, sent[0]);
  // This copy comes while the first still waits to be taken, the next one after it was taken. The
  // peer has to recognise a duplicate in both states.
  DeliverTo(b, a, sent[0]);
  EXPECT_EQ(TakeFirstBytes(peerB, 0), (std::vector<uint8_t>{1}));
  DeliverTo(b, a, sent[0]);
  EXPECT_TRUE(TakeFirstBytes(peerB, 0).empty()) << "at or below last delivered";
  const std::vector<SentDatagram> acks = UpdateAndTake(b);
  int acksOfOne = 0;
  for (const SentDatagram& d : acks) {
    for (const RDPCommand& c : CommandsOf(d)) acksOfOne += c.GetType() == RDPCommand::ACK && c.sequence == 1 ? 1 : 0;
  }
  // Each of the three arrivals is acknowledged, the duplicates too. If the first ACK were lost and
  // a duplicate got none, the sender would go on resending until it gave the peer up.
  EXPECT_EQ(acksOfOne, 3);
}

// A 3000-byte message: fragments of 1440, 1440 and 120 bytes, each datagram
// holding one.
std::vector<SentDatagram> SendFragmented(RdpTestPair* pair, RDPPeer* peer, RDPHost* host, uint32_t flags, uint8_t seed) {
  // A full fragment is 24 + 1440 = 1464 bytes, as much as a DATA command with 1456 bytes of
  // payload. The check is an EXPECT because this function returns a value, which rules out ASSERT.
  EXPECT_TRUE(peer->SendData(0, RdpTestPair::Message(3000, seed), flags));
  host->Update();
  return pair->Platform().FindSocket(host->GetLocalAddress())->TakeCaptured();
}

TEST_F(RdpPeerTest, FragmentsInAnyOrderMakeOneMessage) {
  ConnectPair(1);
  const std::vector<SentDatagram> sent = SendFragmented(this, peerA, a, kOrderedFlags, 9);
  ASSERT_EQ(sent.size(), 3u);
  DeliverTo(b, a, sent[2]);
  DeliverTo(b, a, sent[0]);
  RDPDataRef message;
  uint32_t flags = 0;
  // Fragments 2 and 0 are there, but a message is handed out only when whole, and the last check
  // of the test shows that it comes out just once.
  EXPECT_FALSE(peerB->TakeMessage(0, &message, &flags));
  DeliverTo(b, a, sent[1]);
  ASSERT_TRUE(peerB->TakeMessage(0, &message, &flags));
  EXPECT_TRUE(SameBytes(message, Message(3000, 9)));
  EXPECT_EQ(flags, kOrderedFlags);
  EXPECT_FALSE(peerB->TakeMessage(0, &message, &flags));
}

TEST_F(RdpPeerTest, AnIncompleteOrderedMessageBlocksItsChannel) {
  ConnectPair(1);
  std::vector<SentDatagram> sent = SendFragmented(this, peerA, a, kOrderedFlags, 1);
  ASSERT_TRUE(peerA->SendData(0, Message(10, 2), kOrderedFlags));
  a->Update();
  for (const SentDatagram& d : SocketOf(a).TakeCaptured()) sent.push_back(d);
  DeliverTo(b, a, sent[0]);
  // Starting at 2 leaves out only fragment 1: the last fragment and the complete second message
  // both arrive and must wait.
  for (size_t i = 2; i < sent.size(); ++i) DeliverTo(b, a, sent[i]);
  EXPECT_TRUE(TakeFirstBytes(peerB, 0).empty()) << "fragment 1 is missing";
  DeliverTo(b, a, sent[1]);
  EXPECT_EQ(TakeFirstBytes(peerB, 0), (std::vector<uint8_t>{1, 2}));
}

TEST_F(RdpPeerTest, AnIncompleteUnreliableMessageExpires) {
  ConnectPair(1);
  const std::vector<SentDatagram> sent = SendFragmented(this, peerA, a, 0, 1);
  ASSERT_EQ(sent.size(), 3u);
  DeliverTo(b, a, sent[0]);
  DeliverTo(b, a, sent[2]);
  // The two fragments carry only 1440 + 120 = 1560 bytes, so the peer charges the full 3000 bytes
  // of the message, and some overhead, as soon as it is begun.
  EXPECT_GT(peerB->GetReceivedBytes(), 3000u);
  // The sender never resends an unreliable fragment, so the receiver has to give up by itself,
  // here after one retransmit timeout. Otherwise the charged bytes would never come back.
  clock.Advance(peerB->GetRetransmitTimeout());
  b->Update();
  EXPECT_EQ(peerB->GetReceivedBytes(), 0u) << "dropped at its expiry time";
  DeliverTo(b, a, sent[1]);
  EXPECT_TRUE(TakeFirstBytes(peerB, 0).empty());
}

// Late copies of the fragments of a completed message that waits behind a
// gap are duplicates, not the start of a second copy of the message.
TEST_F(RdpPeerTest, LateFragmentsOfAWaitingMessageAreDuplicates) {
  ConnectPair(1);
  for (uint32_t flags : {static_cast<uint32_t>(RDPCommand::kReliable), kOrderedFlags}) {
    // This message is sent but held back until the end, so the fragmented one behind it completes
    // while there is a gap.
    ASSERT_TRUE(peerA->SendData(0, Message(10, 1), flags));
    const std::vector<SentDatagram> first = UpdateAndTake(a);
    const std::vector<SentDatagram> fragments = SendFragmented(this, peerA, a, flags, 2);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(fragments.size(), 3u);
    for (const SentDatagram& d : fragments) DeliverTo(b, a, d);
    // Ordered, nothing is ready yet; unordered, message 2 is taken here, so its late fragments
    // meet a message that has already left the peer.
    std::vector<uint8_t> taken = TakeFirstBytes(peerB, 0);
    for (size_t copy : {1, 2, 0}) DeliverTo(b, a, fragments[copy]);
    for (uint8_t t : TakeFirstBytes(peerB, 0)) taken.push_back(t);
    DeliverTo(b, a, first[0]);
    for (uint8_t t : TakeFirstBytes(peerB, 0)) taken.push_back(t);
    EXPECT_EQ(taken, flags == kOrderedFlags ? (std::vector<uint8_t>{1, 2}) : (std::vector<uint8_t>{2, 1}))
        << "flags " << flags;
    // A late fragment taken as new would begin another copy and keep its bytes charged, even if no
    // second message ever came out.
    EXPECT_EQ(peerB->GetReceivedBytes(), 0u) << "no copy is left waiting";
    b->Update();
    DeliverCaptured(Platform(), *b, *a);
  }
}

// Fragment headers must agree with the sender's rule (count from the total,
// offset from the index, size from both) and the total stay within the
// largest message; anything else is dropped before anything is allocated.
TEST_F(RdpPeerTest, FragmentsThatDisagreeWithTheirTotalAreDropped) {
  ConnectPair(1);
  struct Case {
    const char* what;
    RDPFragmentBody body;
    uint32_t size;
  };
  // For a total of 3000 the valid headers have count 3, offsets 0, 1440 and 2880, and sizes 1440,
  // 1440 and 120. The cases that use this total break one of these rules; index 3, for example,
  // has the matching offset 4320 but lies past the last index, 2.
  const Case cases[] = {
      {"total above the largest message", {2914, 0, 0xFFFFFFF0u, 0}, 1440},
      {"count not from the total", {60000, 0, 3000, 0}, 1440},
      {"offset not from the index", {3, 1, 3000, 1000}, 1440},
      {"index beyond the count", {3, 3, 3000, 4320}, 1440},
      {"short fragment", {3, 0, 3000, 0}, 100},
      {"empty message", {0, 0, 0, 0}, 0},
  };
  // All cases use sequence 1. As none is accepted, the number stays unused and no case can be
  // dropped merely as a duplicate of an earlier one.
  uint32_t sequence = 1;
  for (const Case& c : cases) {
    const std::vector<uint8_t> datagram =
        PeerDatagram(peerB->GetLocalIndex(), 10000, FragmentCommand(kOrderedFlags, sequence, c.body, c.size));
    b->ProcessDatagram(datagram.data(), static_cast<uint32_t>(datagram.size()), *a->GetLocalAddress());
    EXPECT_EQ(peerB->GetReceivedBytes(), 0u) << c.what;
  }
  EXPECT_TRUE(TakeFirstBytes(peerB, 0).empty());
}

// Messages behind a gap are held up to the receive budget; beyond it a new
// one is refused without an ACK (so it is resent), but the message that
// closes the gap is always taken.
TEST_F(RdpPeerTest, TheReceiveBudgetRefusesMessagesBehindAGap) {
  ConnectPair(1);
  uint32_t sequence = 2;  // 1 never comes until the end
  int refusedAt = 0;
  for (; sequence < 20000; ++sequence) {
    // B is never updated in this loop, so its ACKs pile up unsent, and a count that does not rise
    // means the message was refused.
    const int acksBefore = peerB->GetPendingAckCount();
    const std::vector<uint8_t> datagram =
        PeerDatagram(peerB->GetLocalIndex(), 10000, DataCommand(0, kOrderedFlags, sequence, 1456, static_cast<uint8_t>(sequence)));
    b->ProcessDatagram(datagram.data(), static_cast<uint32_t>(datagram.size()), *a->GetLocalAddress());
    ASSERT_LE(peerB->GetReceivedBytes(), RDPPeer::kReceiveBudget);
    if (peerB->GetPendingAckCount() == acksBefore) {
      refusedAt = static_cast<int>(sequence);
      break;
    }
  }
  // Without a refusal refusedAt stays 0, so this also fails if the budget is never enforced.
  ASSERT_GT(refusedAt, 1000) << "thousands of messages are held first";
  const std::vector<uint8_t> closer = PeerDatagram(peerB->GetLocalIndex(), 10000, DataCommand(0, kOrderedFlags, 1, 1456, 1));
  const int acksBefore = peerB->GetPendingAckCount();
  b->ProcessDatagram(closer.data(), static_cast<uint32_t>(closer.size()), *a->GetLocalAddress());
  EXPECT_EQ(peerB->GetPendingAckCount(), acksBefore + 1) << "the gap's message is taken and acknowledged";
  // Held are 2 to refusedAt - 1, and message 1 joins them. Refused at 2000, for example, that is
  // 1998 + 1 = 1999 messages, all released at once by the closed gap.
  EXPECT_EQ(TakeFirstBytes(peerB, 0).size(), static_cast<size_t>(refusedAt - 1));
  EXPECT_EQ(peerB->GetReceivedBytes(), 0u) << "taken messages give their budget back";
}

}  // namespace
