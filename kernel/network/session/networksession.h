#pragma once
// One running network session, host or client, as the script entity
// "NetworkSession". The topology is a star: the host (participant 0xFFFF)
// listens on port 9000 and serves the clock on port 9002; a client connects
// to the host and is known by the slot of its connection in the host's peer
// table. Everything a client sends goes to the host, which relays property
// and remote-call packets to their receivers.
//
// Participants learn of each other through variable packets, sent reliably
// and in order, with "type" and, where needed, "id":
//   1 host -> new client      id = the clients connected before it, then 0xFFFF
//   0 client -> host          the client has its list
//   1 host -> every participant  id = the client that sent 0
//   2 host -> every participant  id = the client whose connection ended
//
// States: 0 joining (a client without its list), 1 established, 2 closing,
// 3 ended (after construction, when closing is done, when a client lost its
// host, and when the socket failed); the manager deletes an ended session.
#include <cstdint>

#include "kernel/network/remotedetonationprotocol/rdphost.h"
#include "kernel/network/session/timesyncprotocol.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/listtype.h"
#include "libs/toolbox/vec.h"

class EntityType;
class MessageCallback;
class NetworkClock;
class NetworkPacket;
class NetworkSessionAdvertiser;
struct NetworkScannedSession;

class NetworkSession : public Entity {
public:
  enum State { kJoining = 0, kEstablished = 1, kClosing = 2, kEnded = 3 };

  static constexpr uint32_t kClockProbeCount = 10;
  static constexpr uint32_t kClockIntervalMs = 5000;
  static EntityType* s_type;

  explicit NetworkSession(EntityType* type);
  ~NetworkSession() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(NetworkSession)); }

  // Before Host or Join: the clock of the connections and of "time" (null:
  // the engine's).
  void SetClock(NetworkClock* clock);

  void Host();
  void Join(const NetworkScannedSession& session);
  void Close();
  void Update();
  // flags: the RDP flag nibble (3 reliable and ordered, 0 unreliable).
  void SendPacket(const NetworkPacket& packet, uint32_t flags);
  // Handles a packet that arrived from a peer of this session; from any
  // other peer it is dropped with a warning.
  void DispatchPacket(RDPPeer* peer, NetworkPacket* packet, uint32_t flags);
  void StartAdvertising(const ListStorage* data);
  void StopAdvertising();
  // A participant is listed once: adding one that is listed only warns.
  void AddParticipant(int32_t id);
  void RemoveParticipant(int32_t id);
  bool IsParticipant(int32_t id) const;

  // The RDP host's reports.
  void OnPeerConnected(RDPPeer* peer);
  void OnPeerDisconnected(RDPPeer* peer);
  void OnNetworkFailed();

  int32_t GetState() const { return m_state; }
  int32_t GetLocalParticipant() const { return m_localParticipant; }
  // The low 32 bits of the millisecond clock plus the clock offset.
  uint32_t GetTime() const;
  ListStorage* GetRemoteParticipants() { return &m_participants; }
  int GetPeerCount() const { return m_peers.Count(); }
  RDPPeer* GetPeer(int index) const { return m_peers[index].peer; }
  RDPHost* GetRDPHost() const { return m_rdpHost; }
  NetworkSessionAdvertiser* GetAdvertiser() const { return m_advertiser; }
  TimeSyncProtocol& GetClockSync() { return m_clockSync; }

  // Replace the callback (null unregisters).
  void SetAdvertisingFailedCallback(MessageCallback* callback);
  void SetConnectedCallback(MessageCallback* callback);
  void SetDisconnectedCallback(MessageCallback* callback);

  class RDPHostCallbackImpl : public RDPHost::Callback {
  public:
    explicit RDPHostCallbackImpl(NetworkSession* session) : m_session(session) {}
    void PeerConnected(RDPPeer* peer) override { m_session->OnPeerConnected(peer); }
    void PeerDisconnected(RDPPeer* peer) override { m_session->OnPeerDisconnected(peer); }
    void NetworkFailed() override { m_session->OnNetworkFailed(); }

  private:
    NetworkSession* m_session;
  };

private:
  // A connected peer and its slot, kept apart from the peer: a failed
  // socket deletes the peers before the session hears of it.
  struct SessionPeer {
    RDPPeer* peer;
    int32_t slot;
  };

  bool IsHost() const { return m_localParticipant == static_cast<int32_t>(0xFFFF); }
  int FindPeer(const RDPPeer* peer) const;
  void ReceiveFrom(RDPPeer* peer);
  void OnVariablePacket(RDPPeer* peer, const NetworkPacket& packet);
  void OnReplicationPacket(NetworkPacket* packet, uint32_t flags);
  // Sends {"type", "id"} (id an integer, a list, or absent) reliably in order.
  void SendParticipantPacket(const uint32_t* receivers, uint32_t receiverCount, int32_t type, const int32_t* ids,
                             int idCount, bool idAsList);
  void SendToEveryParticipant(int32_t type, int32_t id);
  void CallParticipantCallback(MessageCallback* callback, int32_t id);

  MessageCallback* m_advertisingFailedCallback;
  MessageCallback* m_connectedCallback;
  MessageCallback* m_disconnectedCallback;
  ListStorage m_participants;
  int32_t m_state;
  NetworkSessionAdvertiser* m_advertiser;
  RDPHostCallbackImpl m_hostCallback;
  RDPHost* m_rdpHost;
  vec<SessionPeer> m_peers;
  int32_t m_localParticipant;
  TimeSyncProtocol m_clockSync;
  NetworkClock* m_clock;
};

// Registers the "NetworkSession" type (once; a second call returns it).
EntityType* RegisterNetworkSessionType();
void UnregisterNetworkSessionType();
