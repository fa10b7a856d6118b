/*
 * Carries messages over one connection. SendData cuts a message into commands and QueueCommand
 * numbers them; Update then puts back what was not acknowledged in time, drops stale unreliable
 * messages and packs the queues into datagrams. Reliable records move from the send queue to the
 * in-flight list, and leave it by an acknowledgement or go back to the queue on a timeout.
 * Arriving data becomes records that the ready, pending and fragment lists share, until
 * TakeMessage hands out the complete ones. The round-trip estimate from OnAck sets both the resend
 * times and the expiry of stored messages.
 */
#include "kernel/network/remotedetonationprotocol/rdppeer.h"

#include <cstring>

#include "kernel/network/networkclock.h"
#include "kernel/network/remotedetonationprotocol/rdphost.h"
#include "libs/adapter/network/networkplatform.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/itempool.h"
#include "libs/toolbox/logsink.h"

namespace {

// What a received record counts against the receive budget beyond its
// message: the record, its list nodes and its count record.
const uint32_t kRdpReceivedRecordOverhead = 256;

// One pool per record type serves the peers of all hosts, and is created on first use.
ItemPool<RDPSendRecord>& RdpSendRecordPool() {
  static ItemPool<RDPSendRecord> pool(kNetworkMemoryCategory, ALLOCATOR_DEFAULT);
  return pool;
}
ItemPool<RDPReceivedRecord>& RdpReceivedRecordPool() {
  static ItemPool<RDPReceivedRecord> pool(kNetworkMemoryCategory, ALLOCATOR_DEFAULT);
  return pool;
}
ItemPool<RDPAckRecord>& RdpAckRecordPool() {
  static ItemPool<RDPAckRecord> pool(kNetworkMemoryCategory, ALLOCATOR_DEFAULT);
  return pool;
}

// Null when the pool has no memory, which callers must test for.
template <typename Pool>
auto RdpTakePooledRecord(Pool& pool) -> decltype(pool.Get()) {
  auto* record = pool.Get();
  if (!record) FormLogLine("[RDP] Warning: No memory for a protocol record.");
  return record;
}

uint32_t RdpRecordLength(const RDPSendRecord& record) { return record.GetCommand().GetLength(); }

}  // namespace

void RDPSendRecordRelease::operator()(RDPSendRecord* record) const { RdpSendRecordPool().Return(record); }
void RDPReceivedRecordRelease::operator()(RDPReceivedRecord* record) const { RdpReceivedRecordPool().Return(record); }
void RDPAckRecordRelease::operator()(RDPAckRecord* record) const { RdpAckRecordPool().Return(record); }

RDPReceivedRecord::RDPReceivedRecord()
    : fragmentCount(0),
      fragmentsMissing(0),
      expiryTime(0),
      bitmap(nullptr),
      header{0, 0},
      budget(0),
      budgetCounter(nullptr),
      hostCounter(nullptr) {}

RDPReceivedRecord::~RDPReceivedRecord() {
  if (bitmap) FreeMem(bitmap);
  // Gives back what StoreReceived charged. The counters are still null if it gave up earlier, and
  // then nothing is subtracted.
  if (budgetCounter) *budgetCounter -= budget;
  if (hostCounter) *hostCounter -= budget;
}

RDPPeer::RDPPeer(RDPHost* host, NetworkAddress* address, uint8_t channelCount, int32_t state)
    : m_host(host),
      m_state(state),
      m_address(address),
      m_localIndex(RDPHeader::kNoPeer),
      m_remoteIndex(RDPHeader::kNoPeer),
      m_channels(kNetworkMemoryCategory, ALLOCATOR_DEFAULT),
      m_lastAckTime(0),
      m_lastRtt(0),
      m_srtt(0xFFFFFFFFu),
      m_sampled(0),
      m_rttVar(0),
      m_mtu(kRDPMtu),
      m_window(kRDPWindow),
      m_bytesInFlight(0),
      m_receivedBytes(0),
      m_createdTime(host ? host->GetHostTime() : 0),
      m_pieceCount(0),
      m_commandCount(0) {
  // The count is at most 255, so data channels end at 254 and 0xFF stays free for the control
  // channel. If memory runs out the peer has fewer channels than asked for.
  for (uint32_t i = 0; i < channelCount; ++i) {
    RDPChannel* channel = new RDPChannel();
    if (!m_channels.PushBack(channel)) {
      delete channel;
      break;
    }
  }
}

RDPPeer::~RDPPeer() {
  m_ackQueue.Clear();
  m_reliableQueue.Clear();
  m_unreliableQueue.Clear();
  m_inFlight.Clear();
  // Must happen while the peer's members still exist: the records subtract from m_receivedBytes
  // when they are destroyed.
  ClearReceived();
  for (int i = 0; i < m_channels.Count(); ++i) delete m_channels[i];
  delete m_address;
}

void RDPPeer::ClearReceived() {
  for (int i = 0; i <= m_channels.Count(); ++i) {
    RDPChannel* channel = i < m_channels.Count() ? m_channels[i] : &m_controlChannel;
    for (RDPReceiveState& state : channel->receive) {
      state.pending.Clear();
      state.ready.Clear();
      state.fragments.Clear();
    }
  }
}

void RDPPeer::SetMtu(uint32_t mtu) {
  if (mtu < kRDPMinMtu) mtu = kRDPMinMtu;
  if (mtu > kRDPMtu) mtu = kRDPMtu;
  m_mtu = mtu;
}

// Null for a channel the connection does not have. The control channel is found by its number and
// is not part of m_channels.
RDPChannel* RDPPeer::ChannelOf(uint8_t channel) const {
  if (channel == RDPCommand::kControlChannel) return const_cast<RDPChannel*>(&m_controlChannel);
  return channel < m_channels.Count() ? m_channels[channel] : nullptr;
}

RDPReceiveState* RDPPeer::ReceiveStateOf(const RDPCommand& command) const {
  RDPChannel* channel = ChannelOf(command.GetChannel());
  // Index 1 holds reliable and index 0 unreliable traffic. The two are numbered separately by the
  // sender, so their sequence numbers must not be compared with each other.
  return channel ? &channel->receive[command.IsReliable() ? 1 : 0] : nullptr;
}

// ---- sending

bool RDPPeer::SendData(uint8_t channel, const RDPDataRef& message, uint32_t flags) {
  if (channel >= m_channels.Count()) {
    FormLogLine("[RDP] Warning: Message for channel %u of a connection with %d channels dropped.", channel,
                m_channels.Count());
    return false;
  }
  // With an MTU of 1500 a message of 1456 bytes still fits one DATA. One of 3000 bytes becomes
  // three fragments at offsets 0, 1440 and 2880, the last 120 bytes long. Even the largest message
  // at the smallest MTU gives 8131 fragments, which fits the 16-bit count.
  const uint32_t size = message.GetSize();
  if (size > kRDPMaxMessageSize) {
    FormLogLine("[RDP] Warning: Message of %u bytes dropped: at most %u bytes are sent.", size, kRDPMaxMessageSize);
    return false;
  }
  flags &= 0xFu;
  uint8_t header[RDPCommand::kFragmentHeaderSize] = {};
  if (RDPFitsOneData(size, m_mtu)) {
    RDPCommand{RDPCommand::MakeWord(RDPCommand::DATA, channel, RDPCommand::kSize, flags), 0}.Write(header);
    return QueueCommand(header, &message, 0, size);
  }
  const uint32_t chunk = RDPFragmentChunk(m_mtu);
  const uint32_t count = RDPFragmentCount(size, m_mtu);
  uint32_t offset = 0;
  // The fragments are queued in one run and so get consecutive sequence numbers. OnFragment relies
  // on that: it subtracts the index from the number to find the message.
  for (uint32_t i = 0; i < count && offset < size; ++i) {
    const uint32_t slice = size - offset < chunk ? size - offset : chunk;
    RDPCommand{RDPCommand::MakeWord(RDPCommand::FRAGMENT, channel, RDPCommand::kFragmentHeaderSize, flags), 0}.Write(header);
    RDPFragmentBody{static_cast<uint16_t>(count), static_cast<uint16_t>(i), size, offset}.Write(header);
    if (!QueueCommand(header, &message, offset, slice)) return false;
    offset += slice;
  }
  return true;
}

bool RDPPeer::QueueCommand(const uint8_t* header, const RDPDataRef* payload, uint32_t payloadOffset,
                           uint32_t payloadSize) {
  RDPCommand command = RDPCommand::Read(header);
  RDPChannel* channel = ChannelOf(command.GetChannel());
  if (!channel) {
    FormLogLine("[RDP] Warning: Command for channel %u of a connection with %d channels dropped.",
                command.GetChannel(), m_channels.Count());
    return false;
  }
  RDPSendRecordPtr record(RdpTakePooledRecord(RdpSendRecordPool()));
  if (!record) return false;
  record->sentTime = 0;
  record->timeout = 0;
  record->timeoutLimit = 0;
  record->payloadOffset = 0;
  record->payloadSize = 0;
  std::memcpy(record->header, header, sizeof(record->header));
  // A valid handle counts as a payload even at size 0. AddReliable, OnAck and CheckResends use the
  // same test, which keeps m_bytesInFlight balanced.
  if (payload && payload->IsValid()) {
    record->payload = *payload;
    record->payloadOffset = payloadOffset;
    record->payloadSize = payloadSize;
    command.SetLength(command.GetLength() + payloadSize);
  }
  // Numbered when queued, not when sent, so a resent command keeps its number and the receiver can
  // recognise a copy. The header is written back afterwards because both the length and the
  // sequence have changed.
  command.sequence = command.IsReliable() ? ++channel->nextReliable : ++channel->nextUnreliable;
  command.Write(record->header);
  return (command.IsReliable() ? m_reliableQueue : m_unreliableQueue).PushBack(record);
}

// Echoes the acknowledged command's channel and sequence, and the send time of the datagram that
// brought it, from which the other side measures the round trip. The ACK carries no flags, so it
// is not acknowledged itself.
void RDPPeer::QueueAck(const RDPCommand& command, uint32_t sendTime) {
  RDPAckRecordPtr record(RdpTakePooledRecord(RdpAckRecordPool()));
  if (!record) return;
  record->sent = 0;
  record->acknowledgedType = static_cast<uint8_t>(command.GetType());
  RDPCommand{RDPCommand::MakeWord(RDPCommand::ACK, command.GetChannel(), RDPCommand::kAckSize, 0), command.sequence}.Write(
      record->command);
  RDPWrite32(record->command + 8, sendTime);
  m_ackQueue.PushBack(record);
}

void RDPPeer::QueueKeepAlive() {
  uint8_t header[RDPCommand::kFragmentHeaderSize] = {};
  RDPCommand{RDPCommand::kKeepAliveWord, 0}.Write(header);
  QueueCommand(header, nullptr, 0, 0);
}

bool RDPPeer::Update(NetworkUnreliableSocket* socket) {
  if (IsHandshaking() && NetworkTimeDistance(m_host->GetHostTime(), m_createdTime) > kHandshakeTimeoutMs) {
    FormLogLine("[RDP] Warning: A connection's handshake did not finish in time; its slot is freed.");
    m_state = kDead;
    return true;
  }
  // Comes before SendPending, so that timed-out commands can leave again in the same update.
  CheckResends();
  if (m_state == kDead) return true;
  ExpireUnreliable();
  return SendPending(socket);
}

void RDPPeer::CheckResends() {
  const uint32_t now = m_host->GetHostTime();
  Slist<RDPSendRecordPtr>::Node* node = m_inFlight.GetHead();
  if (!node) return;
  const RDPSendRecord& first = *node->GetValue();
  // The list is in sending order, so its head was sent first. Nothing behind the head is looked at
  // until the head itself is due.
  if (!NetworkTimeHasPassed(now, first.sentTime + first.timeout)) return;
  Slist<RDPSendRecordPtr>::Node* previous = nullptr;
  while (node) {
    RDPSendRecord* record = node->GetValue().Get();
    if (NetworkTimeDistance(now, record->sentTime) < record->timeout) {
      previous = node;
      node = node->GetNext();
      continue;
    }
    // The timeout doubles with each resend. Once a wait longer than the limit fixed at the first
    // send has run out too, the connection counts as lost.
    if (record->timeout > record->timeoutLimit) {
      m_state = kDead;
      return;
    }
    // Queued again before it is taken off this list, so that the record keeps an owner throughout.
    // Its bytes leave the window count here and are added again when it is sent.
    if (!m_reliableQueue.PushBack(node->GetValue())) return;
    if (record->payload.IsValid()) m_bytesInFlight -= RdpRecordLength(*record);
    record->sentTime = 0;
    record->timeout *= 2;
    node = m_inFlight.Remove(node, previous);
  }
}

void RDPPeer::ExpireList(Slist<RDPReceivedRecordPtr>* list, uint32_t now) {
  Slist<RDPReceivedRecordPtr>::Node* previous = nullptr;
  Slist<RDPReceivedRecordPtr>::Node* node = list->GetHead();
  while (node) {
    // Remove returns the node that follows, so previous stays as it is after a removal.
    if (NetworkTimeHasPassed(now, node->GetValue()->expiryTime)) {
      node = list->Remove(node, previous);
    } else {
      previous = node;
      node = node->GetNext();
    }
  }
}

void RDPPeer::ExpireUnreliable() {
  const uint32_t now = m_host->GetHostTime();
  for (int i = 0; i < m_channels.Count(); ++i) {
    // Index 0 means only unreliable messages expire; reliable ones stay until they are delivered.
    // Complete messages that nobody took in time go as well. Both lists may share a record, and
    // its budget is returned once neither holds it.
    RDPReceiveState& state = m_channels[i]->receive[0];
    ExpireList(&state.fragments, now);
    ExpireList(&state.ready, now);
  }
}

bool RDPPeer::AddPiece(const void* data, uint32_t length) {
  // The limit covers the most commands an MTU of 1500 allows: 1464 bytes after the headers hold
  // 183 commands of 8 bytes, at two pieces each, plus one piece for the datagram header.
  if (m_pieceCount >= RDPHost::kMaxPieces) return false;
  m_host->GetPieces()[m_pieceCount++] = NetworkBuffer{length, static_cast<char*>(const_cast<void*>(data))};
  return true;
}

// Room left in the datagram for a command: the MTU less IP and UDP headers
// and what is used (never more than that).
static uint32_t RdpDatagramRoom(uint32_t mtu, uint32_t used) { return mtu - kRDPIpUdpOverhead - used; }

void RDPPeer::AddAcks(uint32_t* used) {
  for (Slist<RDPAckRecordPtr>::Node* node = m_ackQueue.GetHead(); node; node = node->GetNext()) {
    // Acknowledgements that do not fit keep sent at 0 and stay queued for the next datagram.
    if (RdpDatagramRoom(m_mtu, *used) < RDPCommand::kAckSize) break;
    RDPAckRecord* ack = node->GetValue().Get();
    // The piece points into the record, so the record stays in the queue until SendPending has
    // sent the datagram.
    AddPiece(ack->command, RDPCommand::kAckSize);
    ack->sent = 1;
    *used += RDPCommand::kAckSize;
    ++m_commandCount;
  }
}

bool RDPPeer::AddReliable(uint32_t* used) {
  const uint32_t now = m_host->GetHostTime();
  while (Slist<RDPSendRecordPtr>::Node* node = m_reliableQueue.GetHead()) {
    RDPSendRecord* record = node->GetValue().Get();
    const RDPCommand command = record->GetCommand();
    const uint32_t length = command.GetLength();
    if (RdpDatagramRoom(m_mtu, *used) < length) break;
    const bool carriesPayload = record->payload.IsValid();
    // The window counts whole commands with their headers. At 32768 bytes, 22 commands of 1464
    // make 32208, and one more would pass the limit. Commands without a payload are not held back
    // by it, but they do wait behind a blocked one at the head of the queue.
    if (carriesPayload && m_bytesInFlight + length > m_window) break;
    // The in-flight list takes its reference before the queue drops its own, which keeps the
    // header and payload bytes alive for the pieces.
    if (!m_inFlight.PushBack(node->GetValue())) break;
    // Set at the first send only. A resent record arrives with its doubled timeout, which must not
    // be replaced.
    if (record->timeout == 0) {
      record->timeout = GetRetransmitTimeout();
      record->timeoutLimit = record->timeout * kResendLimitFactor;
    }
    record->sentTime = now;
    AddPiece(record->header, length - record->payloadSize);
    if (record->payloadSize > 0) AddPiece(record->payload.GetData() + record->payloadOffset, record->payloadSize);
    if (carriesPayload) m_bytesInFlight += length;
    *used += length;
    ++m_commandCount;
    m_reliableQueue.PopFront();
    // The peer is dead as soon as its DISCONNECT is in a datagram. False stops further reliable
    // commands, but SendPending still sends this datagram.
    if (m_state == kDisconnecting && command.GetType() == RDPCommand::DISCONNECT) {
      m_state = kDead;
      return false;
    }
  }
  return true;
}

int RDPPeer::AddUnreliable(uint32_t* used) {
  const uint32_t now = m_host->GetHostTime();
  int added = 0;
  // Walks the queue without removing anything, because the pieces point into the records. The
  // returned count tells SendPending how many to drop after the send.
  for (Slist<RDPSendRecordPtr>::Node* node = m_unreliableQueue.GetHead(); node; node = node->GetNext()) {
    RDPSendRecord* record = node->GetValue().Get();
    const RDPCommand command = record->GetCommand();
    const uint32_t length = command.GetLength();
    if (RdpDatagramRoom(m_mtu, *used) < length) break;
    record->sentTime = now;
    AddPiece(record->header, length - record->payloadSize);
    if (record->payloadSize > 0) AddPiece(record->payload.GetData() + record->payloadOffset, record->payloadSize);
    *used += length;
    ++m_commandCount;
    ++added;
    if (m_state == kDisconnecting && command.GetType() == RDPCommand::DISCONNECT) m_state = kDead;
  }
  return added;
}

// Fills and sends datagrams until the queues are empty, the window holds back the rest or the
// socket would block. False means a socket failure. Acknowledgements go in first, then reliable
// commands, then unreliable ones in the room that is left.
bool RDPPeer::SendPending(NetworkUnreliableSocket* socket) {
  const uint32_t now = m_host->GetHostTime();
  for (;;) {
    // With nothing queued and no keep-alive due the datagram would be empty:
    // the socket need not be asked.
    const bool keepAliveDue = m_inFlight.IsEmpty() && NetworkTimeDistance(now, m_lastAckTime) >= kKeepAliveIdleMs;
    if (m_ackQueue.IsEmpty() && m_reliableQueue.IsEmpty() && m_unreliableQueue.IsEmpty() && !keepAliveDue) return true;
    uint32_t flags = NetworkUnreliableSocket::kSelectWrite;
    if (socket->Select(&flags, 0) != 0) return false;
    // The socket cannot take more now; everything stays queued for the next update.
    if ((flags & NetworkUnreliableSocket::kSelectWrite) == 0) return true;

    m_pieceCount = 1;  // piece 0 is the datagram header
    m_commandCount = 0;
    uint32_t used = RDPHeader::kSize;
    AddAcks(&used);
    const bool reliableGoesOn = AddReliable(&used);
    const int unreliableSent = AddUnreliable(&used);
    // An idle connection tests the other side with a KEEPALIVE. It is reliable, so its
    // acknowledgement renews m_lastAckTime, and if none comes CheckResends finally declares the
    // peer dead.
    if (reliableGoesOn && m_inFlight.IsEmpty() && m_reliableQueue.IsEmpty() &&
        NetworkTimeDistance(now, m_lastAckTime) >= kKeepAliveIdleMs) {
      QueueKeepAlive();
      AddReliable(&used);
    }
    // Reached with a full queue when the window blocks its head. Going on would send an empty
    // datagram and loop.
    if (m_commandCount == 0) return true;

    uint8_t* header = m_host->GetDatagramHeader();
    RDPHeader{m_remoteIndex, static_cast<uint16_t>(m_commandCount), now}.Write(header);
    m_host->GetPieces()[0] = NetworkBuffer{RDPHeader::kSize, reinterpret_cast<char*>(header)};
    const int32_t sent = socket->SendTo(*m_address, m_host->GetPieces(), m_pieceCount);
    while (!m_ackQueue.IsEmpty() && m_ackQueue.GetHead()->GetValue()->sent) m_ackQueue.PopFront();
    // Dropped whether or not the send worked, as unreliable commands are not tried again.
    for (int i = 0; i < unreliableSent; ++i) m_unreliableQueue.PopFront();
    if (sent < 0) return false;
    if (m_state == kDead) return true;
  }
}

// ---- round trip

uint32_t RDPPeer::GetRetransmitTimeout() const {
  // Smoothed round trip plus a tenth of it plus four times the variation. A smoothed time of 110
  // and a variation of 18 give 110 + 11 + 72 = 193, which is then raised to the minimum if it lies
  // below.
  if (!m_sampled) return kInitialRetransmitTimeout;
  const uint32_t tenth = static_cast<uint32_t>(static_cast<double>(m_srtt) * static_cast<double>(0.1f));
  const uint32_t rto = m_srtt + tenth + 4u * m_rttVar;
  return rto < kMinRetransmitTimeout ? kMinRetransmitTimeout : rto;
}

// Moves the average by an eighth of the difference and the variation by a quarter, with rounding
// in integers. A first sample of 100 gives 100 and 0. A second of 180 moves the average by (80 +
// 4) >> 3 = 10 to 110, and the variation by (70 + 2) >> 2 = 18. The variation uses the average
// already moved, and the branches keep the unsigned differences from wrapping.
void RDPPeer::UpdateRoundTripTime(uint32_t rtt) {
  if (!m_sampled) {
    m_sampled = 1;
    m_srtt = rtt;
  }
  m_rttVar -= (m_rttVar + 2) >> 2;
  if (rtt >= m_srtt) {
    m_srtt += (rtt - m_srtt + 4) >> 3;
    m_rttVar += (rtt - m_srtt + 2) >> 2;
  } else {
    m_srtt -= (m_srtt - rtt + 4) >> 3;
    m_rttVar += (m_srtt - rtt + 2) >> 2;
  }
}

// ---- receiving

uint32_t RDPPeer::OnAck(const RDPCommand& command, const uint8_t* bytes) {
  // Returns the type of the command this acknowledges, or 0 if none matched, so that
  // DispatchCommand can notice the end of an accepting handshake.
  if (command.GetLength() != RDPCommand::kAckSize) {
    FormLogLine("[RDP] Warning: Invalid data received. Acknowledge command length invalid.");
    return 0;
  }
  const uint32_t now = m_host->GetHostTime();
  const uint32_t echoed = RDPRead32(bytes + 8);
  // An echoed time later than now wraps to a huge difference and is refused here as well, before
  // it can spoil the round-trip estimate.
  if (now - echoed >= kNetworkDayMs) {
    FormLogLine("[RDP] Warning: Invalid data received. Acknowledge received sent time was incorrect.");
    return 0;
  }
  m_lastAckTime = now;
  m_lastRtt = NetworkTimeDistance(now, echoed);
  UpdateRoundTripTime(m_lastRtt);
  Slist<RDPSendRecordPtr>::Node* previous = nullptr;
  for (Slist<RDPSendRecordPtr>::Node* node = m_inFlight.GetHead(); node; previous = node, node = node->GetNext()) {
    RDPSendRecord* record = node->GetValue().Get();
    const RDPCommand sent = record->GetCommand();
    // Channel and sequence identify the command, since only reliable ones are in flight. A second
    // acknowledgement finds nothing, so its bytes are not subtracted twice.
    if (sent.sequence != command.sequence || sent.GetChannel() != command.GetChannel()) continue;
    const uint32_t type = sent.GetType();
    // The CONNECT stays until the ACCEPT: the other side acknowledges only
    // the first CONNECT, and the ACCEPT is what ends the handshake.
    if (type == RDPCommand::CONNECT && m_state == kConnecting) return type;
    if (record->payload.IsValid()) m_bytesInFlight -= sent.GetLength();
    m_inFlight.Remove(node, previous);
    return type;
  }
  return 0;
}

// Drops the CONNECT from the in-flight list and the send queue: the ACCEPT
// shows it arrived.
static void RdpDropConnectRecords(Slist<RDPSendRecordPtr>* list) {
  Slist<RDPSendRecordPtr>::Node* previous = nullptr;
  Slist<RDPSendRecordPtr>::Node* node = list->GetHead();
  while (node) {
    if (node->GetValue()->GetCommand().GetType() == RDPCommand::CONNECT) {
      node = list->Remove(node, previous);
    } else {
      previous = node;
      node = node->GetNext();
    }
  }
}

bool RDPPeer::OnAccept(const RDPCommand& command, const uint8_t* bytes) {
  if (command.GetLength() != RDPCommand::kConnectSize || m_state != kConnecting) return false;
  const RDPConnectBody body = RDPConnectBody::Read(bytes);
  // The sides must agree on the channels. On a mismatch the peer dies here, and the host reports
  // and removes it in its update.
  if (body.channelCount != GetChannelCount()) {
    m_state = kDead;
    return false;
  }
  m_remoteIndex = body.slot;
  SetMtu(body.mtu);
  SetWindow(body.window);
  // The CONNECT may be in either list, because a timeout moves it back to the queue. It has no
  // payload, so the window count needs no change.
  RdpDropConnectRecords(&m_inFlight);
  RdpDropConnectRecords(&m_reliableQueue);
  return true;
}

// Tests the limit shared by all peers first, then the peer's own, which is smaller during the
// handshake. The caller must have checked the channel, as the receive state is used without a null
// test.
bool RDPPeer::HasBudgetFor(const RDPCommand& command, uint32_t bytes) const {
  const uint64_t need = static_cast<uint64_t>(bytes) + kRdpReceivedRecordOverhead;
  if (m_host->GetReceivedBytes() + need > RDPHost::kReceiveBudget) return false;
  uint64_t limit = kReceiveBudget;
  if (IsHandshaking()) {
    limit = kHandshakeReceiveBudget;
  } else if (command.IsReliable() && command.sequence == ReceiveStateOf(command)->lastDelivered + 1) {
    limit += kGapReceiveAllowance;
  }
  return m_receivedBytes + need <= limit;
}

bool RDPPeer::OnData(const RDPCommand& command, const uint8_t* bytes) {
  // True means acknowledge, also for malformed commands and duplicates: sending them again would
  // not help, and the first acknowledgement of a duplicate may have been lost. False is for want
  // of room or memory, where a later copy may succeed.
  if (command.GetLength() < RDPCommand::kSize || command.GetChannel() >= m_channels.Count()) return true;
  if (IsDuplicate(command)) return true;
  const uint32_t size = command.GetLength() - RDPCommand::kSize;
  if (!HasBudgetFor(command, size)) return false;
  RDPDataRef message = RDPDataRef::Copy(bytes + RDPCommand::kSize, size);
  if (!message.IsValid()) return false;
  return static_cast<bool>(StoreReceived(command, message, 0, size));
}

bool RDPPeer::OnFragment(const RDPCommand& command, const uint8_t* bytes) {
  const uint32_t length = command.GetLength();
  if (length < RDPCommand::kFragmentHeaderSize || command.GetChannel() >= m_channels.Count()) return true;
  const RDPFragmentBody body = RDPFragmentBody::Read(bytes);
  const uint32_t size = length - RDPCommand::kFragmentHeaderSize;
  // Both sides must use the same MTU, since the chunk size follows from it. The index test comes
  // before the offset test, and together they put the offset below the total, so total - offset
  // cannot wrap.
  const uint32_t chunk = RDPFragmentChunk(m_mtu);
  // The count, offset and size must be the ones the sender's rule gives:
  // the total sizes the allocation, and every fragment fills its own place.
  if (body.total > kRDPMaxMessageSize || body.index >= body.count || body.count != RDPFragmentCount(body.total, m_mtu) ||
      body.offset != static_cast<uint32_t>(body.index) * chunk ||
      size != (body.total - body.offset < chunk ? body.total - body.offset : chunk)) {
    return true;
  }
  RDPReceiveState* state = ReceiveStateOf(command);
  // Fragments with sequences 5, 6 and 7 and indexes 0, 1 and 2 all give 5, the number under which
  // their message is stored.
  const uint32_t base = command.sequence - body.index;
  RDPReceivedRecord* record = nullptr;
  // This search must come before the duplicate test. An incomplete message that is next in
  // sequence has already moved lastDelivered past all its fragments, so the missing ones would
  // look like duplicates.
  for (Slist<RDPReceivedRecordPtr>::Node* node = state->fragments.GetHead(); node; node = node->GetNext()) {
    if (node->GetValue()->header.sequence == base) {
      record = node->GetValue().Get();
      break;
    }
  }
  if (!record) {
    if (IsDuplicate(command)) return true;
    // A message whose first fragment lies at or below the delivered ones is
    // an old one (or overlaps one): taking it would block its channel.
    if (command.IsReliable() && base <= state->lastDelivered) return true;
    const RDPCommand baseHeader{command.word, base};
    // One bit per fragment in whole 32-bit words: 40 fragments take 2 words, or 8 bytes.
    const uint32_t bitmapBytes = (body.count + 31u) / 32u * 4u;
    if (!HasBudgetFor(baseHeader, body.total + bitmapBytes)) return false;
    RDPDataRef message = RDPDataRef::Allocate(body.total);
    if (!message.IsValid()) return false;
    RDPReceivedRecordPtr stored = StoreReceived(baseHeader, message, body.count, body.total + bitmapBytes);
    if (!stored) return false;
    // The plain pointer stays usable after the handle is gone, because the fragment list holds the
    // record.
    record = stored.Get();
  } else if (record->message.GetSize() != body.total || record->fragmentCount != body.count) {
    return true;
  }
  // Fragment 37 is bit 5 of word 1. A bit already set means a copy, which must not lower
  // fragmentsMissing again.
  uint32_t& word = record->bitmap[body.index / 32];
  const uint32_t bit = 1u << (body.index % 32);
  if (word & bit) return true;
  word |= bit;
  --record->fragmentsMissing;
  // Every new fragment gives the message more time, which matters for unreliable ones only.
  record->expiryTime = m_host->GetHostTime() + GetRetransmitTimeout();
  std::memcpy(record->message.GetData() + body.offset, bytes + RDPCommand::kFragmentHeaderSize, size);
  // Only the fragment list lets go here. A record on the ready list becomes takeable because its
  // missing count is 0.
  if (record->fragmentsMissing == 0) {
    Slist<RDPReceivedRecordPtr>::Node* previous = nullptr;
    for (Slist<RDPReceivedRecordPtr>::Node* node = state->fragments.GetHead(); node; node = node->GetNext()) {
      if (node->GetValue().Get() == record) {
        state->fragments.Remove(node, previous);
        break;
      }
      previous = node;
    }
  }
  return true;
}

bool RDPPeer::IsDuplicate(const RDPCommand& command) const {
  const RDPReceiveState* state = ReceiveStateOf(command);
  if (!state) return true;
  const uint32_t s = command.sequence;
  // Unreliable commands are dropped only if they are sequenced and not newer than the highest one
  // seen; others pass, even as copies.
  if (!command.IsReliable()) return command.IsSequenced() && s <= state->highest;
  if (s == state->lastDelivered + 1) return false;
  if (s <= state->lastDelivered) return true;
  // A stored record covers its fragments' numbers too: a late copy of any
  // fragment of a message waiting behind a gap is a duplicate.
  for (Slist<RDPReceivedRecordPtr>::Node* node = state->pending.GetHead(); node; node = node->GetNext()) {
    const RDPReceivedRecord& record = *node->GetValue();
    if (record.header.GetChannel() == command.GetChannel() && s >= record.header.sequence &&
        s <= record.GetLastSequence()) {
      return true;
    }
  }
  return false;
}

// Files a new message, complete or just begun, under the lists its flags call for. An unordered
// reliable one is ready at once, and is also kept pending if numbers before it are missing. An
// ordered one waits in pending alone until the gap closes. A sequenced one older than the highest
// seen is counted but not delivered.
RDPReceivedRecordPtr RDPPeer::StoreReceived(const RDPCommand& header, const RDPDataRef& message,
                                            uint32_t fragmentCount, uint32_t budget) {
  RDPReceivedRecordPtr record(RdpTakePooledRecord(RdpReceivedRecordPool()));
  if (!record) return record;
  const uint32_t now = m_host->GetHostTime();
  record->fragmentCount = fragmentCount;
  record->fragmentsMissing = fragmentCount;
  record->expiryTime = now + GetRetransmitTimeout();
  record->header = header;
  record->message = message;
  if (fragmentCount > 0) {
    const uint32_t words = (fragmentCount + 31u) / 32u;
    record->bitmap = static_cast<uint32_t*>(
        TrackedAllocMayFail(kNetworkMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, static_cast<int32_t>(words * 4)));
    // Leaves before the budget is charged, so the record's destructor has nothing to give back.
    if (!record->bitmap) return RDPReceivedRecordPtr();
    std::memset(record->bitmap, 0, words * 4);
  }
  record->budget = budget + kRdpReceivedRecordOverhead;
  record->budgetCounter = &m_receivedBytes;
  record->hostCounter = m_host->GetReceivedBytesCounter();
  m_receivedBytes += record->budget;
  *record->hostCounter += record->budget;

  RDPReceiveState* state = ReceiveStateOf(header);
  const uint32_t s = header.sequence;
  const uint32_t last = record->GetLastSequence();
  if (header.IsReliable()) {
    bool deliverable = true;
    if (header.IsOrdered()) {
      deliverable = s == state->lastDelivered + 1;
    } else if (header.IsSequenced() && s <= state->highest) {
      deliverable = false;
    }
    if (deliverable) {
      // Comes before the pending messages are released, so that ordered ones become ready in
      // sequence.
      state->ready.PushBack(record);
      if (last > state->highest) state->highest = last;
    }
    if (s == state->lastDelivered + 1) {
      // Covers every fragment number of the message, even while fragments are missing. TakeMessage
      // holds back an incomplete one.
      state->lastDelivered = last;
      DeliverPendingAfterGap(state);
    } else {
      state->pending.PushBack(record);
    }
  } else {
    state->ready.PushBack(record);
    if (last > state->highest) state->highest = last;
  }
  if (fragmentCount > 0) state->fragments.PushBack(record);
  return record;
}

void RDPPeer::DeliverPendingAfterGap(RDPReceiveState* state) {
  bool found = true;
  // Pending messages lie in order of arrival, so the search starts over after each hit. With 5
  // delivered and 8, 6, 7 pending, three rounds release 6, 7 and 8, and a fourth finds nothing.
  while (found) {
    found = false;
    Slist<RDPReceivedRecordPtr>::Node* previous = nullptr;
    for (Slist<RDPReceivedRecordPtr>::Node* node = state->pending.GetHead(); node; node = node->GetNext()) {
      const RDPReceivedRecordPtr& record = node->GetValue();
      if (record->header.sequence != state->lastDelivered + 1) {
        previous = node;
        continue;
      }
      state->lastDelivered = record->GetLastSequence();
      // An unordered or sequenced message went through the ready decision when it was stored. Here
      // it only moves the number on, or it would be delivered twice.
      if (record->header.IsOrdered()) {
        state->ready.PushBack(record);
        if (state->lastDelivered > state->highest) state->highest = state->lastDelivered;
      }
      state->pending.Remove(node, previous);
      found = true;
      break;
    }
  }
}

bool RDPPeer::TakeMessage(uint8_t channel, RDPDataRef* message, uint32_t* flags) {
  if (channel >= m_channels.Count()) return false;
  RDPChannel* ch = m_channels[channel];
  // Unreliable messages are offered before reliable ones.
  for (int kind = 0; kind < 2; ++kind) {
    Slist<RDPReceivedRecordPtr>& ready = ch->receive[kind].ready;
    Slist<RDPReceivedRecordPtr>::Node* previous = nullptr;
    for (Slist<RDPReceivedRecordPtr>::Node* node = ready.GetHead(); node; previous = node, node = node->GetNext()) {
      const RDPReceivedRecord& record = *node->GetValue();
      if (record.fragmentsMissing > 0) {
        // An incomplete ordered message holds back everything behind it.
        if (kind == 1 && record.header.IsOrdered()) break;
        // Other incomplete messages are passed over, so a complete one behind them can be taken.
        continue;
      }
      *message = record.message;
      *flags = record.header.GetFlags();
      // Comes last because record refers into the node. The caller's handle keeps the bytes alive
      // after the record is gone.
      ready.Remove(node, previous);
      return true;
    }
  }
  return false;
}
