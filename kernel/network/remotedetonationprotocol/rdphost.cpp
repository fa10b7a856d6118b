/*
 * Runs one UDP socket and the slot table of connections on it. Update takes the clock once, drains
 * the waiting datagrams through ProcessDatagram and DispatchCommand into the peers, then lets the
 * peers resend, expire and send. The table owns its peers, and a dead peer is reported before its
 * slot is emptied. A callback may close the host, which deletes the peers, so code that has called
 * one tests m_socket before it touches a peer again. The host time, the datagram pieces and the
 * count of stored bytes are shared by the peers.
 */
#include "kernel/network/remotedetonationprotocol/rdphost.h"

#include <cstring>

#include "kernel/network/networkclock.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

// Slot 0xFFFF is the wire's "no peer yet".
const uint32_t kRdpMaxSlots = RDPHeader::kNoPeer;

}  // namespace

RDPHost::RDPHost(Callback* callback, NetworkClock* clock)
    : m_socket(nullptr),
      m_peers(kNetworkMemoryCategory, ALLOCATOR_DEFAULT),
      m_receiveBuffer(nullptr),
      m_receiveAddress(nullptr),
      m_hostTime(0),
      m_receivedBytes(0),
      m_callback(callback),
      m_clock(clock ? clock : GetEngineNetworkClock()),
      m_bindFailed(false) {
  Open("");
}

RDPHost::RDPHost(Callback* callback, const char* bindAddress, NetworkClock* clock)
    : m_socket(nullptr),
      m_peers(kNetworkMemoryCategory, ALLOCATOR_DEFAULT),
      m_receiveBuffer(nullptr),
      m_receiveAddress(nullptr),
      m_hostTime(0),
      m_receivedBytes(0),
      m_callback(callback),
      m_clock(clock ? clock : GetEngineNetworkClock()),
      m_bindFailed(false) {
  Open(bindAddress ? bindAddress : "");
}

// Both constructors end here. A failure only sets m_bindFailed, and the first Update turns that
// into Fail. Until then a socket that could not be bound still exists, so IsOpen answers true.
void RDPHost::Open(const char* bindAddress) {
  std::memset(m_pieces, 0, sizeof(m_pieces));
  std::memset(m_datagramHeader, 0, sizeof(m_datagramHeader));
  m_hostTime = m_clock->GetTimeMs();
  m_receiveBuffer = static_cast<uint8_t*>(
      TrackedNew(kReceiveBufferSize, kNetworkMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT));
  NetworkPlatformManager* platform = NetworkPlatformManager::GetInstance();
  if (!platform || !m_receiveBuffer) {
    FormLogLine("[RDP] Warning: No network platform for the socket.");
    m_bindFailed = true;
    return;
  }
  m_receiveAddress = platform->CreateAddress("");
  m_socket = platform->CreateUnreliableSocket();
  NetworkAddress* address = platform->CreateAddress(bindAddress);
  if (!m_socket || !m_socket->Bind(address)) {
    // The owner hears of it at the first update, as of any socket failure.
    FormLogLine("[RDP] Warning: Could not bind the socket to '%s'.", bindAddress);
    m_bindFailed = true;
  }
  delete address;
  if (m_socket) m_socket->SetReceiveBufferSize(kSocketReceiveBufferSize);
}

RDPHost::~RDPHost() {
  // The peers are deleted while m_receivedBytes still exists, because their stored records
  // subtract themselves from it as they go.
  for (int i = 0; i < m_peers.Count(); ++i) delete m_peers[i];
  delete m_socket;
  delete m_receiveAddress;
  if (m_receiveBuffer) FreeMem(m_receiveBuffer);
}

const NetworkAddress* RDPHost::GetLocalAddress() const { return m_socket ? m_socket->GetLocalAddress() : nullptr; }

RDPPeer* RDPHost::GetPeer(uint32_t slot) const {
  return slot < static_cast<uint32_t>(m_peers.Count()) ? m_peers[slot] : nullptr;
}

RDPPeer* RDPHost::GetConnectedPeer(uint32_t slot) const {
  RDPPeer* peer = GetPeer(slot);
  return peer && peer->GetState() == RDPPeer::kConnected ? peer : nullptr;
}

// Reuses an empty slot before the table grows. With slots {A, empty, empty}, Connect (lastEmpty
// false) gets slot 1 and Accept (lastEmpty true) gets slot 2. The slot is stored in the peer here,
// so this must come before the CONNECT or ACCEPT that carries it is written.
uint32_t RDPHost::PlacePeer(RDPPeer* peer, bool lastEmpty) {
  const uint32_t count = static_cast<uint32_t>(m_peers.Count());
  uint32_t slot = count;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t candidate = lastEmpty ? count - 1 - i : i;
    if (!m_peers[candidate]) {
      slot = candidate;
      break;
    }
  }
  if (slot == count) {
    // Slots run from 0 to 0xFFFE. One more would collide with the value that means no peer.
    if (count >= kRdpMaxSlots || !m_peers.PushBack(peer)) {
      FormLogLine("[RDP] Warning: No free slot for a connection.");
      return RDPHeader::kNoPeer;
    }
  } else {
    m_peers[slot] = peer;
  }
  peer->SetLocalIndex(static_cast<uint16_t>(slot));
  return slot;
}

// The CONNECT and ACCEPT commands: word, then the slot, MTU, channel count
// and window of the peer.
static void RdpWriteConnectCommand(uint8_t* header, uint32_t word, const RDPPeer& peer) {
  RDPCommand{word, 0}.Write(header);
  RDPConnectBody{peer.GetLocalIndex(), static_cast<uint16_t>(peer.GetMtu()), peer.GetChannelCount(), peer.GetWindow()}
      .Write(header);
}

RDPPeer* RDPHost::Connect(NetworkAddress* address, uint8_t channelCount) {
  if (!m_socket) {
    // The address belongs to this call even when it fails.
    delete address;
    return nullptr;
  }
  // The handshake's time runs from now, not from the last update.
  m_hostTime = m_clock->GetTimeMs();
  // From here the peer owns the address, and deleting the peer frees both.
  RDPPeer* peer = new RDPPeer(this, address, channelCount, RDPPeer::kConnecting);
  if (PlacePeer(peer, false) == RDPHeader::kNoPeer) {
    delete peer;
    return nullptr;
  }
  // QueueCommand copies a fixed number of header bytes whatever the command is, so the array has
  // the size of the largest header and starts zeroed.
  uint8_t header[RDPCommand::kFragmentHeaderSize] = {};
  RdpWriteConnectCommand(header, RDPCommand::kConnectWord, *peer);
  peer->QueueCommand(header, nullptr, 0, 0);
  return peer;
}

// Answers a CONNECT with a new peer in the accepting state and queues the ACCEPT. A null result
// leaves the CONNECT unacknowledged. The peer becomes connected later, when DispatchCommand sees
// the ACCEPT acknowledged.
RDPPeer* RDPHost::Accept(const RDPCommand& command, const uint8_t* bytes, const NetworkAddress& from) {
  if (command.GetLength() != RDPCommand::kConnectSize) {
    FormLogLine("[RDP] Warning: Invalid data received. Connect command length invalid.");
    return nullptr;
  }
  int handshaking = 0;
  for (int i = 0; i < m_peers.Count(); ++i) {
    if (!m_peers[i]) continue;
    // A resent CONNECT from an address that already has a peer ends here, whatever that peer's
    // state, so one address cannot fill several slots.
    if (m_peers[i]->GetAddress().Equals(from)) return nullptr;
    if (m_peers[i]->IsHandshaking()) ++handshaking;
  }
  if (handshaking >= kMaxHandshakingPeers) {
    FormLogLine("[RDP] Warning: Too many connections in their handshake; a CONNECT is not answered.");
    return nullptr;
  }
  NetworkPlatformManager* platform = NetworkPlatformManager::GetInstance();
  NetworkAddress* address = platform ? platform->CopyAddress(from) : nullptr;
  if (!address) return nullptr;
  const RDPConnectBody body = RDPConnectBody::Read(bytes);
  RDPPeer* peer = new RDPPeer(this, address, body.channelCount, RDPPeer::kAccepting);
  if (PlacePeer(peer, true) == RDPHeader::kNoPeer) {
    delete peer;
    return nullptr;
  }
  // The settings go in before the ACCEPT is written, because that command reports them back as
  // adjusted. A CONNECT that offers an MTU of 9000 is answered with 1500, and one that offers 100
  // with 576.
  peer->SetRemoteIndex(body.slot);
  peer->SetMtu(body.mtu);
  peer->SetWindow(body.window);
  uint8_t header[RDPCommand::kFragmentHeaderSize] = {};
  RdpWriteConnectCommand(header, RDPCommand::kAcceptWord, *peer);
  peer->QueueCommand(header, nullptr, 0, 0);
  return peer;
}

// The peer is not deleted here: its next Update sends the DISCONNECT and marks it dead, and the
// host then reports and removes it. On a connected peer the command is reliable and so goes behind
// the reliable data already queued. During a handshake it is unreliable and does not wait behind
// the CONNECT or ACCEPT.
void RDPHost::Disconnect(RDPPeer* peer) {
  if (!peer || peer->GetState() == RDPPeer::kDisconnecting || peer->GetState() == RDPPeer::kDead) return;
  const uint32_t flags = peer->GetState() == RDPPeer::kConnected ? RDPCommand::kReliable : 0;
  uint8_t header[RDPCommand::kFragmentHeaderSize] = {};
  RDPCommand{RDPCommand::MakeWord(RDPCommand::DISCONNECT, RDPCommand::kControlChannel, RDPCommand::kSize, flags), 0}.Write(
      header);
  peer->QueueCommand(header, nullptr, 0, 0);
  peer->SetState(RDPPeer::kDisconnecting);
}

void RDPHost::RemovePeer(RDPPeer* peer) {
  const uint32_t slot = peer->GetLocalIndex();
  // The slot is cleared only if it still holds this peer.
  if (slot < static_cast<uint32_t>(m_peers.Count()) && m_peers[slot] == peer) m_peers[slot] = nullptr;
  delete peer;
}

// May run inside a callback, deep in Receive or Update. The null socket is the sign by which those
// callers stop, and the table keeps its length so that a running loop over the slots stays in
// range. The receive buffer stays until the destructor.
void RDPHost::Close() {
  delete m_socket;
  m_socket = nullptr;
  for (int i = 0; i < m_peers.Count(); ++i) {
    delete m_peers[i];
    m_peers[i] = nullptr;
  }
  delete m_receiveAddress;
  m_receiveAddress = nullptr;
}

void RDPHost::Fail() {
  Close();
  m_callback->NetworkFailed();
}

void RDPHost::Update() {
  if (m_bindFailed) {
    // Cleared first, so the failure is reported once and later calls take the closed-socket path
    // below.
    m_bindFailed = false;
    Fail();
    return;
  }
  if (!m_socket) {
    FormLogLine(
        "[RDP] Warning: RDPHost::Update called when no socket existed. The RDP network has probably failed and should "
        "be recreated.");
    return;
  }
  m_hostTime = m_clock->GetTimeMs();
  // No return is needed after Fail: the loop below stops at its first test of m_socket.
  if (!Receive()) Fail();
  // The count and the slot are read anew on every turn, since a callback may add peers or close
  // the host.
  for (int slot = 0; slot < m_peers.Count(); ++slot) {
    if (!m_socket) return;  // closed by a failure or by a callback
    RDPPeer* peer = m_peers[slot];
    if (!peer) continue;
    // False means the socket failed, which ends the whole host. The death of one connection comes
    // back as true with the state set to dead.
    if (!peer->Update(m_socket)) {
      Fail();
      return;
    }
    if (peer->GetState() == RDPPeer::kDead) {
      m_callback->PeerDisconnected(peer);
      if (m_socket) RemovePeer(peer);
    }
  }
}

// Polls without waiting and reads one datagram per turn until none is left, so acknowledgements
// that have arrived are handled before any peer looks for commands to resend.
bool RDPHost::Receive() {
  for (;;) {
    uint32_t flags = NetworkUnreliableSocket::kSelectRead;
    if (m_socket->Select(&flags, 0) != 0) return false;
    if ((flags & NetworkUnreliableSocket::kSelectRead) == 0) return true;
    NetworkBuffer buffer = {kReceiveBufferSize, reinterpret_cast<char*>(m_receiveBuffer)};
    const int32_t received = m_socket->ReceiveFrom(m_receiveAddress, &buffer, 1);
    if (received < 0) return false;
    // 0: a reset notice for an earlier send, or a datagram too long for the
    // buffer that the socket dropped. Neither is data.
    if (received == 0) continue;
    ProcessDatagram(m_receiveBuffer, static_cast<uint32_t>(received), *m_receiveAddress);
    // A callback closed the host. That is not a socket failure, so true keeps Update from
    // reporting one.
    if (!m_socket) return true;
  }
}

// A true result with a null peer means the sender has no slot number yet, as with a first CONNECT.
// Otherwise the slot must hold a peer that is not dead and whose address equals the sender's, so a
// slot number alone is not enough to reach a connection.
bool RDPHost::FindSender(const RDPHeader& header, const NetworkAddress& from, RDPPeer** peer) {
  *peer = nullptr;
  if (header.peerId == RDPHeader::kNoPeer) return true;
  RDPPeer* candidate = GetPeer(header.peerId);
  if (!candidate) {
    FormLogLine("[RDP] Warning: Ignoring incoming data. PeerID invalid.");
    return false;
  }
  if (candidate->GetState() == RDPPeer::kDead) {
    FormLogLine("[RDP] Warning: Ignoring incoming data. Peer state invalid.");
    return false;
  }
  if (!candidate->GetAddress().Equals(from)) {
    FormLogLine("[RDP] Warning: Ignoring incoming data. Peer receive address invalid.");
    return false;
  }
  *peer = candidate;
  return true;
}

void RDPHost::ProcessDatagram(const uint8_t* data, uint32_t length, const NetworkAddress& from) {
  if (length < RDPHeader::kSize) {
    FormLogLine("[RDP] Warning: Invalid data received. Not enough data.");
    return;
  }
  const RDPHeader header = RDPHeader::Read(data);
  RDPPeer* peer = nullptr;
  if (!FindSender(header, from, &peer)) return;
  uint32_t offset = RDPHeader::kSize;
  // Offset never passes length, because a command longer than the rest is refused below, so the
  // unsigned subtraction cannot wrap. Commands handled before a malformed one keep their effect.
  for (uint32_t i = 0; i < header.commandCount; ++i) {
    if (length - offset < RDPCommand::kSize) {
      FormLogLine("[RDP] Warning: Invalid data received. Ran out of data prematurely (Command header).");
      return;
    }
    const RDPCommand command = RDPCommand::Read(data + offset);
    const uint32_t commandLength = command.GetLength();
    // A length below the header's would read the same header again and again.
    if (commandLength < RDPCommand::kSize || commandLength > length - offset) {
      FormLogLine("[RDP] Warning: Invalid data received. Ran out of data prematurely (Command length).");
      return;
    }
    bool acknowledge = true;
    // The peer can change within a datagram: a CONNECT creates it and a DISCONNECT removes it.
    // After a callback closed the host the returned pointer may be to a deleted peer, so the
    // socket test has to come before any use of it.
    peer = DispatchCommand(peer, command, data + offset, from, &acknowledge);
    if (!m_socket) return;  // a callback closed the host
    // Data that was refused for lack of room is left unacknowledged, so a reliable sender sends it
    // again.
    if (peer && acknowledge && command.IsReliable()) peer->QueueAck(command, header.sendTime);
    offset += commandLength;
  }
}

RDPPeer* RDPHost::DispatchCommand(RDPPeer* peer, const RDPCommand& command, const uint8_t* bytes,
                                  const NetworkAddress& from, bool* acknowledge) {
  const uint32_t type = command.GetType();
  if (!peer) {
    if (type == RDPCommand::CONNECT) return Accept(command, bytes, from);
    FormLogLine("[RDP] Warning: Invalid command (%d) received when no peer existed.", static_cast<int>(type));
    return nullptr;
  }
  switch (type) {
    case RDPCommand::ACK:
      // The accepting side's handshake ends here. The state test keeps a repeated acknowledgement
      // from reporting the connection twice.
      if (peer->OnAck(command, bytes) == RDPCommand::ACCEPT && peer->GetState() == RDPPeer::kAccepting) {
        peer->SetState(RDPPeer::kConnected);
        m_callback->PeerConnected(peer);
      }
      return peer;
    case RDPCommand::ACCEPT:
      // A repeated ACCEPT changes nothing once connected, but it is still acknowledged by the
      // caller, which stops the other side from resending it.
      if (peer->GetState() == RDPPeer::kConnecting && peer->OnAccept(command, bytes)) {
        peer->SetState(RDPPeer::kConnected);
        m_callback->PeerConnected(peer);
      }
      return peer;
    case RDPCommand::DISCONNECT:
      if (command.GetLength() != RDPCommand::kSize) {
        FormLogLine("[RDP] Warning: Invalid data received. Disconnect command length invalid.");
      }
      // A peer still in its handshake is removed without a report.
      if (peer->GetState() == RDPPeer::kConnected) m_callback->PeerDisconnected(peer);
      if (m_socket) RemovePeer(peer);
      // With no peer left, the DISCONNECT is not acknowledged. Its sender does not wait for that,
      // being dead once the command is in a datagram.
      return nullptr;
    case RDPCommand::KEEPALIVE:
      return peer;
    case RDPCommand::DATA:
      *acknowledge = peer->OnData(command, bytes);
      return peer;
    case RDPCommand::FRAGMENT:
      *acknowledge = peer->OnFragment(command, bytes);
      return peer;
    default:
      FormLogLine("[RDP] Warning: Invalid data received. Command type was invalid.");
      return peer;
  }
}
