// The bytes the reliable datagram protocol puts on the wire, as hosts send
// them.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/network/remotedetonationprotocol/rdpcommand.h"
#include "tests/kernel/network/rdptestpair.h"

namespace {

std::vector<uint8_t> WireBytes(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}
std::vector<uint8_t> WireSlice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + from + count);
}

using RdpWireTest = RdpTestPair;

TEST(RdpWireFormat, HeadersReadBackWhatTheyWrite) {
  uint8_t bytes[24];
  RDPHeader{0x1234, 0x0002, 0xA1B2C3D4}.Write(bytes);
  EXPECT_EQ(WireBytes({0x12, 0x34, 0x00, 0x02, 0xA1, 0xB2, 0xC3, 0xD4}), std::vector<uint8_t>(bytes, bytes + 8));
  const RDPHeader header = RDPHeader::Read(bytes);
  EXPECT_EQ(header.peerId, 0x1234);
  EXPECT_EQ(header.sendTime, 0xA1B2C3D4u);

  const RDPCommand data{RDPCommand::MakeWord(RDPCommand::DATA, 0, 18, 3), 7};
  EXPECT_EQ(data.word, 0x30012006u) << "a 10-byte DATA on channel 0 with flags 3";
  EXPECT_EQ(data.GetType(), 6u);
  EXPECT_EQ(data.GetLength(), 18u);
  EXPECT_TRUE(data.IsReliable() && data.IsOrdered() && !data.IsSequenced());
  EXPECT_EQ(RDPCommand::MakeWord(RDPCommand::CONNECT, 0xFF, 20, 1), RDPCommand::kConnectWord);
  EXPECT_EQ(RDPCommand::MakeWord(RDPCommand::ACCEPT, 0xFF, 20, 1), RDPCommand::kAcceptWord);
  EXPECT_EQ(RDPCommand::MakeWord(RDPCommand::KEEPALIVE, 0xFF, 8, 1), RDPCommand::kKeepAliveWord);

  RDPFragmentBody{2, 1, 1457, 1440}.Write(bytes);
  const RDPFragmentBody body = RDPFragmentBody::Read(bytes);
  EXPECT_EQ(body.count, 2);
  EXPECT_EQ(body.index, 1);
  EXPECT_EQ(body.total, 1457u);
  EXPECT_EQ(body.offset, 1440u);
}

TEST(RdpWireFormat, MessageSizesAndFragmentCounts) {
  struct Case {
    uint32_t size;
    bool oneData;
    uint32_t fragments;
  };
  const Case cases[] = {{0, true, 0}, {1456, true, 0}, {1457, false, 2}, {2880, false, 2}, {2881, false, 3},
                        {100000, false, 70}};
  for (const Case& c : cases) {
    EXPECT_EQ(RDPFitsOneData(c.size, kRDPMtu), c.oneData) << c.size;
    if (!c.oneData) {
      EXPECT_EQ(RDPFragmentCount(c.size, kRDPMtu), c.fragments) << c.size;
    }
  }
  EXPECT_EQ(RDPFragmentChunk(kRDPMtu), 1440u);
}

// CONNECT, its ACK and the ACCEPT: the first datagram goes before the other
// side's slot is known; the ACK echoes the CONNECT datagram's time.
TEST_F(RdpWireTest, HandshakeImages) {
  peerA = a->Connect(AddressOf(b), 2);
  a->Update();
  const std::vector<SentDatagram> connect = SocketOf(a).TakeCaptured();
  ASSERT_EQ(connect.size(), 1u);
  EXPECT_EQ(connect[0].bytes,
            WireBytes({0xFF, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x27, 0x10,   // no peer id yet, 1 command, time 10000
                   0x10, 0x01, 0x4F, 0xF2, 0x00, 0x00, 0x00, 0x01,   // CONNECT, sequence 1
                   0x00, 0x00, 0x05, 0xDC, 0x02, 0x00, 0x00, 0x00,   // slot 0, MTU 1500, 2 channels, padding
                   0x00, 0x00, 0x80, 0x00}))                         // window 32768
      << HexBytes(connect[0].bytes);
  EXPECT_EQ(connect[0].to, b->GetLocalAddress()->GetText().CStr());

  DeliverTo(b, a, connect[0]);
  clock.Set(10030);
  const std::vector<SentDatagram> accept = UpdateAndTake(b);
  ASSERT_EQ(accept.size(), 1u);
  EXPECT_EQ(accept[0].bytes,
            WireBytes({0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x27, 0x2E,   // A's slot 0, 2 commands, time 10030
                   0x00, 0x00, 0xCF, 0xF1, 0x00, 0x00, 0x00, 0x01,   // ACK on the control channel of sequence 1
                   0x00, 0x00, 0x27, 0x10,                           // the CONNECT datagram's time
                   0x10, 0x01, 0x4F, 0xF3, 0x00, 0x00, 0x00, 0x01,   // ACCEPT, sequence 1
                   0x00, 0x00, 0x05, 0xDC, 0x02, 0x00, 0x00, 0x00,   // B's slot 0, MTU, channels, padding
                   0x00, 0x00, 0x80, 0x00}))
      << HexBytes(accept[0].bytes);
}

TEST_F(RdpWireTest, ControlCommandImages) {
  ConnectPair(2);
  // KEEPALIVE: 500 ms after the last ACK, with nothing in flight.
  clock.Advance(500);
  std::vector<SentDatagram> sent = UpdateAndTake(a);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(WireSlice(sent[0].bytes, 0, 4), WireBytes({0x00, 0x00, 0x00, 0x01}));
  EXPECT_EQ(WireSlice(sent[0].bytes, 8, 8), WireBytes({0x10, 0x00, 0x8F, 0xF5, 0x00, 0x00, 0x00, 0x02}))
      << "KEEPALIVE, the control channel's second reliable command";
  EXPECT_EQ(sent[0].bytes.size(), 16u);
  DeliverTo(b, a, sent[0]);
  DeliverCaptured(Platform(), *b, *a);
  const std::vector<SentDatagram> ack = UpdateAndTake(b);
  ASSERT_EQ(ack.size(), 1u);
  EXPECT_EQ(WireSlice(ack[0].bytes, 8, 12),
            WireBytes({0x00, 0x00, 0xCF, 0xF1, 0x00, 0x00, 0x00, 0x02, sent[0].bytes[4], sent[0].bytes[5],
                   sent[0].bytes[6], sent[0].bytes[7]}));
  DeliverTo(a, b, ack[0]);
  // B was idle as long: its KEEPALIVE rode along, and A acknowledges it
  // first in its next datagram.
  ASSERT_EQ(ack[0].bytes.size(), 8u + 12u + 8u);
  EXPECT_EQ(WireSlice(ack[0].bytes, 20, 8), WireBytes({0x10, 0x00, 0x8F, 0xF5, 0x00, 0x00, 0x00, 0x02}));

  // DISCONNECT of a connected peer is reliable; it is the peer's last send.
  a->Disconnect(peerA);
  sent = UpdateAndTake(a);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].bytes.size(), 8u + 12u + 8u);
  EXPECT_EQ(WireSlice(sent[0].bytes, 8, 4), WireBytes({0x00, 0x00, 0xCF, 0xF1}));
  EXPECT_EQ(WireSlice(sent[0].bytes, 20, 8), WireBytes({0x10, 0x00, 0x8F, 0xF4, 0x00, 0x00, 0x00, 0x03}));
  EXPECT_EQ(callbackA.events.back(), "disconnected 0") << "dead once its DISCONNECT went";
  EXPECT_EQ(a->GetPeer(0), nullptr);
}

TEST_F(RdpWireTest, DataAndFragmentImages) {
  ConnectPair(2);
  clock.Advance(100);
  ASSERT_TRUE(peerA->SendData(0, Message(10, 1), RDPCommand::kReliable | RDPCommand::kOrdered));
  std::vector<SentDatagram> sent = UpdateAndTake(a);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(WireSlice(sent[0].bytes, 8, 8), WireBytes({0x30, 0x01, 0x20, 0x06, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_EQ(sent[0].bytes.size(), 8u + 18u);
  const RDPDataRef ten = Message(10, 1);
  EXPECT_EQ(WireSlice(sent[0].bytes, 16, 10), std::vector<uint8_t>(ten.GetData(), ten.GetData() + 10));

  // 1456 bytes: one DATA of length 1464, a datagram of 1472 bytes.
  ASSERT_TRUE(peerA->SendData(1, Message(1456, 2), 0));
  sent = UpdateAndTake(a);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].bytes.size(), 1472u);
  EXPECT_EQ(RDPCommand::Read(&sent[0].bytes[8]).word, RDPCommand::MakeWord(RDPCommand::DATA, 1, 1464, 0));

  // 1457 bytes: FRAGMENTs of 1440 and 17 bytes, lengths 1464 and 41.
  ASSERT_TRUE(peerA->SendData(1, Message(1457, 3), RDPCommand::kReliable));
  sent = UpdateAndTake(a);
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(sent[0].bytes.size(), 8u + 1464u);
  ASSERT_EQ(sent[1].bytes.size(), 8u + 41u);
  EXPECT_EQ(WireSlice(sent[0].bytes, 8, 24),
            WireBytes({0x10, 0x5B, 0x80, 0x17, 0x00, 0x00, 0x00, 0x01,    // FRAGMENT channel 1, length 1464, reliable
                   0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,    // count 2, index 0, padding
                   0x00, 0x00, 0x05, 0xB1, 0x00, 0x00, 0x00, 0x00}))  // total 1457, offset 0
      << HexBytes(sent[0].bytes);
  EXPECT_EQ(WireSlice(sent[1].bytes, 8, 24),
            WireBytes({0x10, 0x02, 0x90, 0x17, 0x00, 0x00, 0x00, 0x02,    // length 41 (0x029), sequence 2
                   0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,    // count 2, index 1
                   0x00, 0x00, 0x05, 0xB1, 0x00, 0x00, 0x05, 0xA0}))  // offset 1440
      << HexBytes(sent[1].bytes);
  const RDPDataRef whole = Message(1457, 3);
  EXPECT_EQ(WireSlice(sent[1].bytes, 32, 17), std::vector<uint8_t>(whole.GetData() + 1440, whole.GetData() + 1457));
}

// A message is sliced, never copied: every queued fragment shares the one
// buffer until it is acknowledged.
TEST_F(RdpWireTest, FragmentsShareTheMessageBuffer) {
  ConnectPair(1);
  RDPDataRef message = Message(5000, 4);
  ASSERT_TRUE(peerA->SendData(0, message, RDPCommand::kReliable));
  EXPECT_EQ(message.GetReferenceCount(), 1 + 4) << "four fragments hold it";
  a->Update();
  DeliverCaptured(Platform(), *a, *b);
  b->Update();
  DeliverCaptured(Platform(), *b, *a);
  EXPECT_EQ(message.GetReferenceCount(), 1) << "acknowledged fragments let go";
}

}  // namespace
