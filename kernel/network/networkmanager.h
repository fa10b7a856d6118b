#pragma once
// The script entity "NetworkManager", the one way game scripts reach the
// network: it starts and stops the network platform, scans the LAN for
// advertised sessions, creates the one session (hosting, or joining a
// scanned one) and destroys it, and tells scripts by callbacks when sessions
// appear, change, vanish, are created and are destroyed.
//
// It is also the hub of property replication: a replicated property's change
// is queued per receiver key (participant id in bits 0-30, bit 31 for
// reliable ordered sending), an entity once per key with its property ids in
// the order of their first change; at most every
// "propertyReplicationFrequencyMs" the queue is flushed as one property
// packet per key, carrying the values at flush time. Arriving values call
// the replication callbacks scripts registered.
//
// A singleton made by the engine at start-up through its type's factory;
// the platform stays stopped, and Update does not run, until a script sends
// "StartNetwork".
#include <cstdint>

#include "kernel/network/packets/networkpacket.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/replication.h"
#include "libs/toolbox/hashmap.h"

class EntityType;
class MessageCallback;
class NetworkClock;
class NetworkSession;
class NetworkSessionScanner;

class NetworkManager : public Entity, public NetworkReplication {
public:
  static constexpr uint32_t kSessionLostMs = 2000;
  static constexpr uint32_t kMapBuckets = 101;
  static EntityType* s_type;

  explicit NetworkManager(EntityType* type);
  ~NetworkManager() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(NetworkManager)); }

  // The singleton, or null.
  static NetworkManager* GetInstance();

  // The clock of the manager and of the sessions it makes (null: the
  // engine's).
  void SetClock(NetworkClock* clock);

  // True when the platform is started afterwards.
  bool StartNetwork();
  void StopNetwork();
  // -1 hosts; any other id joins that scanned session.
  void CreateSession(int32_t sessionId);
  void DestroySession(Entity* session);
  void Update();
  void UpdateSessionScan();
  void StartSessionScan();
  void StopSessionScan();

  // NetworkReplication.
  void OnPropertyChanged(Entity* entity, uint32_t propertyId) override;
  void QueuePropertyReplication(uint32_t receiverKey, Entity* entity, uint32_t propertyId) override;
  void OnPropertyReplicated(Entity* entity, uint32_t propertyId, uint32_t time);

  bool IsStarted() const;
  int32_t GetPropertyReplicationFrequency() const { return m_propertyReplicationFrequency; }
  void SetPropertyReplicationFrequency(int32_t ms) { m_propertyReplicationFrequency = ms; }
  NetworkSession* GetSession() const { return m_session; }
  NetworkSessionScanner* GetScanner() const { return m_scanner; }
  // Receiver keys with something queued, and what is queued for one entity
  // under a key (null when nothing).
  int GetPendingReceiverCount() const { return m_pending.GetCount(); }
  const NetworkPendingEntity* FindPending(uint32_t receiverKey, Entity* entity) const;

  // Replace (and delete) the callback; null unregisters.
  void SetSessionUpdatedCallback(MessageCallback* callback) { ReplaceCallback(&m_sessionUpdatedCallback, callback); }
  void SetSessionLostCallback(MessageCallback* callback) { ReplaceCallback(&m_sessionLostCallback, callback); }
  void SetSessionScanFailedCallback(MessageCallback* callback) {
    ReplaceCallback(&m_sessionScanFailedCallback, callback);
  }
  void SetSessionCreatedCallback(MessageCallback* callback) { ReplaceCallback(&m_sessionCreatedCallback, callback); }
  void SetSessionDestroyedCallback(MessageCallback* callback) {
    ReplaceCallback(&m_sessionDestroyedCallback, callback);
  }
  // The callback is kept when the entity's type has the property, else
  // deleted with a log line.
  void AddReplicationCallback(MessageCallback* callback, Entity* entity, uint32_t propertyId);
  void RemoveReplicationCallback(Entity* entity, uint32_t propertyId);
  void ClearReplicationCallbacks();

private:
  struct ReplicationCallbackKey {
    Entity* entity;
    uint32_t propertyId;
    bool operator==(const ReplicationCallbackKey& other) const {
      return entity == other.entity && propertyId == other.propertyId;
    }
  };
  // Pair keys hash as two words do: (((a ^ b) & 0xFFFF) ^ b).
  struct ReplicationCallbackHash {
    uint32_t operator()(const ReplicationCallbackKey& key) const {
      const uint32_t a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key.entity));
      return ((a ^ key.propertyId) & 0xFFFFu) ^ key.propertyId;
    }
  };
  typedef HashMap<ReplicationCallbackKey, MessageCallback*, ReplicationCallbackHash> ReplicationCallbackMap;
  typedef HashMap<uint32_t, NetworkPendingEntityMap*> PendingReplicationMap;

  static void ReplaceCallback(MessageCallback** slot, MessageCallback* callback);
  bool IsReplicating() const;
  void FlushReplication();
  void ClearPending();
  void UpdateSession();
  void SendSessionCallback(MessageCallback* callback, Entity* session);
  NetworkSession* MakeSession();

  MessageCallback* m_sessionUpdatedCallback;
  MessageCallback* m_sessionLostCallback;
  MessageCallback* m_sessionScanFailedCallback;
  MessageCallback* m_sessionCreatedCallback;
  MessageCallback* m_sessionDestroyedCallback;
  ReplicationCallbackMap m_replicationCallbacks;
  PendingReplicationMap m_pending;
  NetworkSessionScanner* m_scanner;
  NetworkSession* m_session;
  uint32_t m_now;
  uint32_t m_lastFlush;
  int32_t m_propertyReplicationFrequency;
  NetworkClock* m_clock;
};

// Registers the "NetworkManager" and "NetworkSession" types (once) and lets
// the builtin "GetNetworkManager" find the manager.
EntityType* RegisterNetworkManagerType();
void UnregisterNetworkManagerType();
