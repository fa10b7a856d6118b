#pragma once
// One connection of an RDPHost to one remote address. Outgoing: numbers and
// queues commands, cuts long messages into fragments (slices of one
// RDPDataRef), packs queued commands into datagrams of at most MTU - 28
// bytes sent as one scatter write, keeps reliable commands until they are
// acknowledged, resends them after a timeout that follows the measured
// round trip and doubles at every resend, holds payload back beyond the
// window, and keeps an idle connection alive. Incoming: filters duplicates,
// reassembles fragments and hands complete messages out per channel in the
// order the flags ask for.
//
// All times are the host time (RDPHost::GetHostTime), uint32 milliseconds
// compared by the one-day rule (networkclock.h).
#include <cstdint>

#include "kernel/network/remotedetonationprotocol/rdpcommand.h"
#include "kernel/network/remotedetonationprotocol/rdpdataref.h"
#include "libs/toolbox/sharedptr.h"
#include "libs/toolbox/slist.h"
#include "libs/toolbox/vec.h"

class NetworkAddress;
class NetworkUnreliableSocket;
class RDPHost;

// A queued command: the header as on the wire (sequence number written) and
// the slice of its payload.
struct RDPSendRecord {
  uint32_t sentTime;      // host time of the last send
  uint32_t timeout;       // 0 until first sent; doubles at every resend
  uint32_t timeoutLimit;  // 32 x the first timeout
  uint32_t payloadOffset;
  uint32_t payloadSize;
  uint8_t header[RDPCommand::kFragmentHeaderSize];
  RDPDataRef payload;  // empty for commands without payload

  RDPCommand GetCommand() const { return RDPCommand::Read(header); }
};

// A message received whole or in part.
struct RDPReceivedRecord {
  uint32_t fragmentCount;  // 0 for a whole message
  uint32_t fragmentsMissing;
  uint32_t expiryTime;  // host time + RTO at creation and at every fragment
  uint32_t* bitmap;     // bit i: fragment i arrived; owned, (count + 31) / 32 words
  RDPCommand header;    // for a fragmented message the sequence number of fragment 0
  RDPDataRef message;   // allocated at its total size by the first fragment
  uint32_t budget;          // what the record counts against the receive budgets
  uint32_t* budgetCounter;  // the peer's count, given back when the record goes
  uint32_t* hostCounter;    // the host's count of all its peers, likewise

  RDPReceivedRecord();
  ~RDPReceivedRecord();
  uint32_t GetLastSequence() const { return header.sequence + (fragmentCount > 0 ? fragmentCount - 1 : 0); }
};

// An acknowledgement waiting to be sent.
struct RDPAckRecord {
  uint8_t sent;
  uint8_t acknowledgedType;
  uint8_t command[RDPCommand::kAckSize];
};

// Records come from three process-wide pools and go back when the last
// list lets go of them.
struct RDPSendRecordRelease {
  void operator()(RDPSendRecord* record) const;
};
struct RDPReceivedRecordRelease {
  void operator()(RDPReceivedRecord* record) const;
};
struct RDPAckRecordRelease {
  void operator()(RDPAckRecord* record) const;
};
typedef SharedPtr<RDPSendRecord, RDPSendRecordRelease> RDPSendRecordPtr;
typedef SharedPtr<RDPReceivedRecord, RDPReceivedRecordRelease> RDPReceivedRecordPtr;
typedef SharedPtr<RDPAckRecord, RDPAckRecordRelease> RDPAckRecordPtr;

// What a channel has received of one kind (reliable or unreliable).
struct RDPReceiveState {
  uint32_t lastDelivered;  // every number up to it has arrived
  uint32_t highest;        // highest last number put on the ready list
  Slist<RDPReceivedRecordPtr> pending;    // reliable messages after a gap
  Slist<RDPReceivedRecordPtr> ready;      // waiting for TakeMessage, in arrival order
  Slist<RDPReceivedRecordPtr> fragments;  // messages with fragments missing

  RDPReceiveState() : lastDelivered(0), highest(0) {}
};

struct RDPChannel {
  uint32_t nextUnreliable;
  uint32_t nextReliable;
  RDPReceiveState receive[2];  // [0] unreliable, [1] reliable

  RDPChannel() : nextUnreliable(0), nextReliable(0) {}
};

class RDPPeer {
public:
  enum State { kConnecting = 0, kAccepting = 1, kConnected = 2, kDisconnecting = 3, kDead = 4 };

  // The RTO until the first round-trip sample.
  static constexpr uint32_t kInitialRetransmitTimeout = 1000;
  // A first send waits at least this long: a zero timeout would resend at
  // every update and never reach its limit.
  static constexpr uint32_t kMinRetransmitTimeout = 1;
  static constexpr uint32_t kKeepAliveIdleMs = 500;
  static constexpr uint32_t kResendLimitFactor = 32;
  // Bytes of received messages a connected peer holds before it refuses new
  // ones (they are not acknowledged, so the sender resends them later). The
  // message that closes a gap is taken beyond it by up to one largest
  // message, so that a full budget cannot stall the channel for good. The
  // host's own bound over all its peers (RDPHost::kReceiveBudget) admits no
  // exception.
  static constexpr uint32_t kReceiveBudget = 16u * 1024u * 1024u;
  static constexpr uint32_t kGapReceiveAllowance = kRDPMaxMessageSize + 4096u;
  // A peer whose handshake has not finished holds at most one window.
  static constexpr uint32_t kHandshakeReceiveBudget = kRDPWindow;
  // A handshake not finished by then ends the peer: the time its first
  // command takes to pass the resend limit unanswered (sent at 0, 1, 3, 7,
  // 15, 31 and 63 timeouts, given up at 127).
  static constexpr uint32_t kHandshakeTimeoutMs = kInitialRetransmitTimeout * (4 * kResendLimitFactor - 1);

  // Takes the address. MTU 1500, window 32768, indexes 0xFFFF.
  RDPPeer(RDPHost* host, NetworkAddress* address, uint8_t channelCount, int32_t state);
  ~RDPPeer();

  RDPPeer(const RDPPeer&) = delete;
  RDPPeer& operator=(const RDPPeer&) = delete;

  // Queues a message on a channel with the flag nibble (RDPCommand::Flags).
  // False, nothing queued, for a channel beyond the channel count, a message
  // over kRDPMaxMessageSize or a record that cannot be had.
  bool SendData(uint8_t channel, const RDPDataRef& message, uint32_t flags);
  // The next deliverable complete message of the channel and its flag nibble.
  bool TakeMessage(uint8_t channel, RDPDataRef* message, uint32_t* flags);

  // Once per host update: resends, expiry, sending. False on a socket error.
  bool Update(NetworkUnreliableSocket* socket);
  // Queues a command: header holds its 24 header bytes as on the wire (the
  // sequence number is written here); payload may be null.
  bool QueueCommand(const uint8_t* header, const RDPDataRef* payload, uint32_t payloadOffset, uint32_t payloadSize);
  void QueueAck(const RDPCommand& command, uint32_t sendTime);

  // Receive handlers; bytes is the whole command, command its header.
  // OnAck returns the type of the acknowledged command or 0.
  uint32_t OnAck(const RDPCommand& command, const uint8_t* bytes);
  // True when the ACCEPT was taken (a connecting peer, the right length and
  // channel count); a channel count that differs kills the peer.
  bool OnAccept(const RDPCommand& command, const uint8_t* bytes);
  // False when a new message was refused for the receive budget: the host
  // then does not acknowledge it.
  bool OnData(const RDPCommand& command, const uint8_t* bytes);
  bool OnFragment(const RDPCommand& command, const uint8_t* bytes);

  uint32_t GetRetransmitTimeout() const;
  void UpdateRoundTripTime(uint32_t rtt);
  void CheckResends();
  void ExpireUnreliable();
  bool SendPending(NetworkUnreliableSocket* socket);
  bool IsDuplicate(const RDPCommand& command) const;

  int32_t GetState() const { return m_state; }
  void SetState(int32_t state) { m_state = state; }
  const NetworkAddress& GetAddress() const { return *m_address; }
  uint16_t GetLocalIndex() const { return m_localIndex; }
  void SetLocalIndex(uint16_t index) { m_localIndex = index; }
  uint16_t GetRemoteIndex() const { return m_remoteIndex; }
  void SetRemoteIndex(uint16_t index) { m_remoteIndex = index; }
  uint8_t GetChannelCount() const { return static_cast<uint8_t>(m_channels.Count()); }
  uint32_t GetMtu() const { return m_mtu; }
  // MTUs from the wire are held between kRDPMinMtu and kRDPMtu: fragment
  // sizes and the receive buffers follow from them.
  void SetMtu(uint32_t mtu);
  uint32_t GetWindow() const { return m_window; }
  // Windows from the wire are held at kRDPMinWindow at least: a smaller one
  // would never let a message out.
  void SetWindow(uint32_t window) { m_window = window < kRDPMinWindow ? kRDPMinWindow : window; }
  bool IsHandshaking() const { return m_state == kConnecting || m_state == kAccepting; }
  uint32_t GetSmoothedRoundTripTime() const { return m_srtt; }
  uint32_t GetRoundTripTimeVariation() const { return m_rttVar; }
  uint32_t GetLastRoundTripTime() const { return m_lastRtt; }
  uint32_t GetLastAckTime() const { return m_lastAckTime; }
  uint32_t GetBytesInFlight() const { return m_bytesInFlight; }
  int GetInFlightCount() const { return m_inFlight.GetCount(); }
  int GetQueuedCount() const { return m_reliableQueue.GetCount() + m_unreliableQueue.GetCount(); }
  int GetPendingAckCount() const { return m_ackQueue.GetCount(); }
  // Bytes the received records hold against kReceiveBudget.
  uint32_t GetReceivedBytes() const { return m_receivedBytes; }

private:
  RDPChannel* ChannelOf(uint8_t channel) const;
  RDPReceiveState* ReceiveStateOf(const RDPCommand& command) const;
  RDPReceivedRecordPtr StoreReceived(const RDPCommand& header, const RDPDataRef& message, uint32_t fragmentCount,
                                     uint32_t budget);
  void DeliverPendingAfterGap(RDPReceiveState* state);
  bool HasBudgetFor(const RDPCommand& command, uint32_t bytes) const;
  void ExpireList(Slist<RDPReceivedRecordPtr>* list, uint32_t now);
  void ClearReceived();
  void QueueKeepAlive();
  // Datagram building (SendPending).
  bool AddPiece(const void* data, uint32_t length);
  void AddAcks(uint32_t* used);
  // False when the DISCONNECT went and no further reliable command may.
  bool AddReliable(uint32_t* used);
  // The number of unreliable commands added.
  int AddUnreliable(uint32_t* used);

  RDPHost* m_host;
  int32_t m_state;
  NetworkAddress* m_address;
  uint16_t m_localIndex;
  uint16_t m_remoteIndex;
  vec<RDPChannel*> m_channels;
  RDPChannel m_controlChannel;
  uint32_t m_lastAckTime;
  uint32_t m_lastRtt;
  uint32_t m_srtt;
  uint8_t m_sampled;
  uint32_t m_rttVar;
  uint32_t m_mtu;
  uint32_t m_window;
  uint32_t m_bytesInFlight;
  uint32_t m_receivedBytes;
  uint32_t m_createdTime;  // host time at creation: the handshake's start
  Slist<RDPAckRecordPtr> m_ackQueue;
  Slist<RDPSendRecordPtr> m_reliableQueue;
  Slist<RDPSendRecordPtr> m_unreliableQueue;
  Slist<RDPSendRecordPtr> m_inFlight;
  // The datagram being built: pieces in the host's array, commands counted.
  int m_pieceCount;
  uint32_t m_commandCount;
};
