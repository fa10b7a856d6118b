#pragma once
// One endpoint of the reliable datagram protocol: a UDP socket and a table
// of connections (RDPPeer). A connection's slot in the table is its id on the
// wire (the datagram header's peer id) and, on a session host, the
// participant id of the client. Update reads and dispatches incoming
// datagrams, drives every connection and reports, through the Callback,
// connections that open and close and a failed socket. A socket failure
// closes the host for good; its owner makes a new one.
#include <cstdint>

#include "kernel/network/remotedetonationprotocol/rdppeer.h"
#include "libs/adapter/network/networkplatform.h"
#include "libs/toolbox/vec.h"

class NetworkClock;

class RDPHost {
public:
  class Callback {
  public:
    virtual ~Callback() {}
    // A connection reached the connected state.
    virtual void PeerConnected(RDPPeer* peer) = 0;
    // A connection ended: it died (also one that never connected), or a
    // connected peer sent DISCONNECT. The peer is deleted right after.
    virtual void PeerDisconnected(RDPPeer* peer) = 0;
    // The socket failed; the host has closed.
    virtual void NetworkFailed() = 0;
  };

  static constexpr uint32_t kReceiveBufferSize = 1500;
  // Bytes of received messages all peers together hold before new ones are
  // refused (not acknowledged): 16 MiB for each of four players.
  static constexpr uint32_t kReceiveBudget = 64u * 1024u * 1024u;
  // Connections whose handshake has not finished; CONNECTs beyond them are
  // not answered (their senders try again).
  static constexpr int kMaxHandshakingPeers = 64;
  static constexpr int32_t kSocketReceiveBufferSize = 0x40000;
  // A datagram holds at most (MTU - 28 - 8) / 8 commands of two pieces each.
  static constexpr int kMaxPieces = 1 + 2 * static_cast<int>((kRDPMtu - kRDPIpUdpOverhead - RDPHeader::kSize) / 8);

  // Bound to an ephemeral port on any interface. clock null: the engine's.
  explicit RDPHost(Callback* callback, NetworkClock* clock = nullptr);
  // Bound to the address text (the session host passes ":9000").
  RDPHost(Callback* callback, const char* bindAddress, NetworkClock* clock = nullptr);
  virtual ~RDPHost();

  RDPHost(const RDPHost&) = delete;
  RDPHost& operator=(const RDPHost&) = delete;

  // Opens a connection to the address (taken) in the first empty slot.
  // Null when the host is closed.
  RDPPeer* Connect(NetworkAddress* address, uint8_t channelCount);
  void Update();
  // Queues the peer's DISCONNECT and sets it disconnecting.
  void Disconnect(RDPPeer* peer);
  // The peer in the slot when it is connected, else null.
  RDPPeer* GetConnectedPeer(uint32_t slot) const;
  // Releases the socket and deletes every peer without a report.
  void Close();
  // Handles one datagram from an address (the receive path's step, public
  // for the fuzzing program).
  void ProcessDatagram(const uint8_t* data, uint32_t length, const NetworkAddress& from);

  uint32_t GetHostTime() const { return m_hostTime; }
  bool IsOpen() const { return m_socket != nullptr; }
  // The bound address (null when closed or unbound).
  const NetworkAddress* GetLocalAddress() const;
  // The peer in a slot, in any state; null for an empty slot.
  RDPPeer* GetPeer(uint32_t slot) const;
  uint32_t GetSlotCount() const { return static_cast<uint32_t>(m_peers.Count()); }
  // Bytes the received records of every peer hold against kReceiveBudget.
  uint32_t GetReceivedBytes() const { return m_receivedBytes; }
  uint32_t* GetReceivedBytesCounter() { return &m_receivedBytes; }

  // The datagram pieces peers fill and send within one call.
  NetworkBuffer* GetPieces() { return m_pieces; }
  uint8_t* GetDatagramHeader() { return m_datagramHeader; }

private:
  void Open(const char* bindAddress);
  RDPPeer* Accept(const RDPCommand& command, const uint8_t* bytes, const NetworkAddress& from);
  // False on a socket failure.
  bool Receive();
  // False when the datagram's header names no usable peer (logged).
  bool FindSender(const RDPHeader& header, const NetworkAddress& from, RDPPeer** peer);
  // Dispatches one command to the peer; returns the peer for the rest of the
  // datagram and whether the command is to be acknowledged.
  RDPPeer* DispatchCommand(RDPPeer* peer, const RDPCommand& command, const uint8_t* bytes, const NetworkAddress& from,
                           bool* acknowledge);
  uint32_t PlacePeer(RDPPeer* peer, bool lastEmpty);
  void RemovePeer(RDPPeer* peer);
  void Fail();

  NetworkUnreliableSocket* m_socket;
  vec<RDPPeer*> m_peers;
  uint8_t* m_receiveBuffer;
  NetworkAddress* m_receiveAddress;
  uint32_t m_hostTime;
  uint32_t m_receivedBytes;
  Callback* m_callback;
  NetworkClock* m_clock;
  bool m_bindFailed;
  NetworkBuffer m_pieces[kMaxPieces];
  uint8_t m_datagramHeader[RDPHeader::kSize];
};
