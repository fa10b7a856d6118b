/*
 * Drives the network for scripts: it starts the platform, scans for sessions, runs at most one
 * session and batches property changes into packets. Script messages enter through thunks at the
 * end of the file and call the manager's methods, while Update does the recurring work in the
 * order scan, flush, session. Property changes collect in m_pending, keyed by receiver and then by
 * entity, and leave in FlushReplication. The scanner exists only after StartNetwork, and both
 * session callbacks must be registered before CreateSession. The manager owns its callbacks,
 * scanner, session and pending maps and frees them itself.
 */
#include "kernel/network/networkmanager.h"

#include <cstring>

#include "kernel/miscellaneous/callbackutils.h"
#include "kernel/network/networkclock.h"
#include "kernel/network/session/lan/networklansessionscanner.h"
#include "kernel/network/session/networksession.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "libs/adapter/network/networkplatform.h"
#include "libs/memory/allocatorids.h"
#include "libs/toolbox/logsink.h"

EntityType* NetworkManager::s_type = nullptr;

namespace {

NetworkManager* g_networkManager = nullptr;

NetworkPlatformManager* NetworkPlatform() { return NetworkPlatformManager::GetInstance(); }

}  // namespace

NetworkManager::NetworkManager(EntityType* type)
    : Entity(type),
      m_sessionUpdatedCallback(nullptr),
      m_sessionLostCallback(nullptr),
      m_sessionScanFailedCallback(nullptr),
      m_sessionCreatedCallback(nullptr),
      m_sessionDestroyedCallback(nullptr),
      m_replicationCallbacks(kNetworkMemoryCategory, ALLOCATOR_DEFAULT, kMapBuckets),
      m_pending(kNetworkMemoryCategory, ALLOCATOR_DEFAULT, kMapBuckets),
      m_scanner(nullptr),
      m_session(nullptr),
      m_now(0),
      m_lastFlush(0),
      m_propertyReplicationFrequency(0),
      m_clock(GetEngineNetworkClock()) {
  // A second manager is only logged; it still takes over the global pointer and the replication
  // hook.
  if (g_networkManager) FormLogLine("[Network] WARNING: A second network manager was created.\n");
  g_networkManager = this;
  SetNetworkReplication(this);
}

NetworkManager::~NetworkManager() {
  // The warning of StopNetwork is for a script's second stop; a manager that
  // goes with the network stopped has nothing to stop.
  if (IsStarted()) StopNetwork();
  // StopNetwork has already done this if the platform was running; these steps cover what is left
  // when it was not.
  if (m_session) DeleteEntity(m_session);
  m_session = nullptr;
  delete m_scanner;
  m_scanner = nullptr;
  ClearPending();
  ClearReplicationCallbacks();
  ReplaceCallback(&m_sessionUpdatedCallback, nullptr);
  ReplaceCallback(&m_sessionLostCallback, nullptr);
  ReplaceCallback(&m_sessionScanFailedCallback, nullptr);
  ReplaceCallback(&m_sessionCreatedCallback, nullptr);
  ReplaceCallback(&m_sessionDestroyedCallback, nullptr);
  // Both globals are cleared only if they still point here, so destroying an older manager does
  // not unhook a newer one.
  if (g_networkManager == this) g_networkManager = nullptr;
  if (GetNetworkReplication() == this) SetNetworkReplication(nullptr);
}

NetworkManager* NetworkManager::GetInstance() { return g_networkManager; }

// The new clock is not passed on to a scanner or session that already exists; only those made
// later receive it. Set it before StartNetwork for one clock throughout.
void NetworkManager::SetClock(NetworkClock* clock) { m_clock = clock ? clock : GetEngineNetworkClock(); }

void NetworkManager::ReplaceCallback(MessageCallback** slot, MessageCallback* callback) {
  // The slot owns its callback. The old one is deleted before the new one is stored, so the caller
  // must not pass the pointer already in the slot.
  delete *slot;
  *slot = callback;
}

bool NetworkManager::IsStarted() const {
  NetworkPlatformManager* platform = NetworkPlatform();
  return platform && platform->IsStarted();
}

// Queuing needs both a session and a running platform; without either, property changes are
// dropped, not saved for a later session.
bool NetworkManager::IsReplicating() const { return m_session && IsStarted(); }

bool NetworkManager::StartNetwork() {
  NetworkPlatformManager* platform = NetworkPlatform();
  if (!platform) return false;
  // A repeated call succeeds without touching the scanner, so a scan in progress and the sessions
  // it found survive.
  if (platform->IsStarted()) return true;
  platform->Start();
  // An old scanner can remain if the platform did not stay started after an earlier call, so it is
  // freed before being replaced.
  delete m_scanner;
  m_scanner = new NetworkLanSessionScanner(m_clock);
  // Asks the platform again instead of assuming success, as Start gives no result here.
  return platform->IsStarted();
}

void NetworkManager::StopNetwork() {
  if (!IsStarted()) {
    FormLogLine("[Network] WARNING: StopNetwork called, but the network was already stopped.\n");
    return;
  }
  // The scanner and session go while the platform is still running, and the platform stops last.
  // This path does not send the session destroyed callback; only UpdateSession does that.
  delete m_scanner;
  m_scanner = nullptr;
  if (m_session) DeleteEntity(m_session);
  m_session = nullptr;
  ClearPending();
  NetworkPlatform()->Stop();
}

void NetworkManager::StartSessionScan() {
  // The test is on the scanner, which StartNetwork creates and StopNetwork deletes.
  if (!m_scanner) {
    FormLogLine("[Network] StartSessionScan needs a started network.\n");
    return;
  }
  m_scanner->Start();
}

void NetworkManager::StopSessionScan() {
  if (!m_scanner) {
    FormLogLine("[Network] StopSessionScan needs a started network.\n");
    return;
  }
  m_scanner->Stop();
}

NetworkSession* NetworkManager::MakeSession() {
  EntityType* type = RegisterNetworkSessionType();
  NetworkSession* session = static_cast<NetworkSession*>(type->CreateInstance(0));
  // The clock is set before the caller goes on to Host or Join, so the session starts on the
  // manager's time.
  if (session) session->SetClock(m_clock);
  return session;
}

void NetworkManager::CreateSession(int32_t sessionId) {
  // Both callbacks are required up front because they are how a script gets the session entity and
  // learns of its end.
  if (!m_sessionCreatedCallback || !m_sessionDestroyedCallback) {
    FormLogLine("[Network] You must register for session connected and session disconnected callback on network "
                "manager before creating a session");
    return;
  }
  if (m_session) {
    FormLogLine("[Network] Only one network session supported at a time. Please destroy old session before creating "
                "a new one.");
    return;
  }
  // -1 is reserved for hosting. A host is announced at once, whereas a joined session is announced
  // by UpdateSession when its state becomes kEstablished.
  if (sessionId == -1) {
    m_session = MakeSession();
    if (!m_session) return;
    m_session->Host();
    SendSessionCallback(m_sessionCreatedCallback, m_session);
    return;
  }
  if (!m_scanner) {
    FormLogLine("[Network] CreateSession(sessionId) needs a started network (id: %d).\n", sessionId);
    return;
  }
  NetworkScannedSession* scanned = nullptr;
  // The cast reverses the one made when ids are sent to scripts: a scanned id of 4294967294
  // reaches the script as -2 and finds the same entry when it comes back.
  if (!m_scanner->GetSessions().TryGet(static_cast<uint32_t>(sessionId), &scanned) || !scanned) {
    FormLogLine("[Network] Tried to connect to unknown session (id: %d).", sessionId);
    return;
  }
  m_session = MakeSession();
  // Join gets the scanner's own entry by reference; the entry stays in the scanner's map.
  if (m_session) m_session->Join(*scanned);
}

void NetworkManager::DestroySession(Entity* session) {
  if (!session) return;
  // Only the manager's current session is accepted; a null entity is ignored without a log line.
  if (session != m_session) {
    FormLogLine("[Network] The session entity provided to DestroySession was incorrect.");
    return;
  }
  // Only begins the end: the entity stays alive until UpdateSession sees the state become kEnded,
  // sends the destroyed callback and deletes it.
  m_session->Close();
}

void NetworkManager::Update() {
  // Read once per update, so the lost-session test and the flush interval work with the same time.
  m_now = m_clock->GetTimeMs();
  if (m_scanner && m_scanner->IsScanning()) UpdateSessionScan();
  // Flushed before the session is updated, because that update can end the session and discard
  // whatever is still queued.
  FlushReplication();
  UpdateSession();
}

void NetworkManager::UpdateSession() {
  if (!m_session) return;
  // Only a change made during this Update call is seen, by comparing the state on both sides of
  // it. Changes to states other than kEstablished and kEnded send nothing.
  const int32_t before = m_session->GetState();
  m_session->Update();
  const int32_t after = m_session->GetState();
  if (after == before) return;
  if (after == NetworkSession::kEstablished) {
    SendSessionCallback(m_sessionCreatedCallback, m_session);
  } else if (after == NetworkSession::kEnded) {
    // Sent before the deletion, so the handler still receives a live session entity.
    SendSessionCallback(m_sessionDestroyedCallback, m_session);
    DeleteEntity(m_session);
    m_session = nullptr;
    // Values queued for the ended session's participants go nowhere.
    ClearPending();
  }
}

void NetworkManager::SendSessionCallback(MessageCallback* callback, Entity* session) {
  if (!callback) return;
  ValueCell args[1];
  SetCellPointer(args, session);
  callback->Send(args);
}

void NetworkManager::UpdateSessionScan() {
  m_scanner->Update();
  if (m_scanner->HasFailed()) {
    FormLogLine("[Network] Session scanning failed.\n");
    // Stopped before the script is told, so the handler may start a new scan. The sessions already
    // found are still walked below.
    m_scanner->Stop();
    if (m_sessionScanFailedCallback) m_sessionScanFailedCallback->Send(nullptr);
  }
  ListType* listType = static_cast<ListType*>(ResolveDataType("list(integer)"));
  NetworkSessionScanner::SessionMap& sessions = m_scanner->GetSessions();
  for (auto it = sessions.begin(); it != sessions.end();) {
    // The entry may go: step past it first.
    auto current = it;
    ++it;
    const uint32_t id = current->GetKey();
    NetworkScannedSession* session = current->GetValue();
    if (session->updated) {
      // Cleared even when nobody is listening, so a callback registered later hears of this
      // session only after its next change.
      session->updated = 0;
      if (!m_sessionUpdatedCallback || !listType) continue;
      ValueCell args[2];
      // The id takes the first cell and the list starts in the second, matching the handler
      // signature (integer, list(integer)).
      SetCellInt(args, static_cast<int32_t>(id));
      listType->InitValue(args + 1);
      ListStorage* words = ListType::GetStorage(args + 1);
      // Rounds up to whole words: 10 bytes give (10 + 3) / 4 = 3 words, and the last one copies
      // the 10 - 8 = 2 bytes left.
      const uint32_t count = (session->size + 3) / 4;
      if (words && words->Resize(static_cast<int>(count))) {
        for (uint32_t i = 0; i < count; ++i) {
          // The last word holds what is left, padded with zero bytes.
          uint32_t word = 0;
          const uint32_t bytes = session->size - 4 * i < 4 ? session->size - 4 * i : 4;
          std::memcpy(&word, session->data + 4 * i, bytes);
          SetCellWord(&(*words)[static_cast<int>(i)], word);
        }
      }
      m_sessionUpdatedCallback->Send(args);
      // The list was created here for the call, so it is destroyed here after the handler returns.
      listType->DestroyValue(args + 1);
    } else if (NetworkTimeDistance(session->lastSeen, m_now) > kSessionLostMs) {
      // The address is read before RemoveSession takes the entry away; the callback afterwards
      // needs only the id.
      FormLogLine("[Network] Session lost %s\n", session->address ? session->address->GetText().CStr() : "");
      m_scanner->RemoveSession(id);
      if (m_sessionLostCallback) {
        ValueCell args[1];
        SetCellInt(args, static_cast<int32_t>(id));
        m_sessionLostCallback->Send(args);
      }
    }
  }
}

// ---------------------------------------------------------------- replication

void NetworkManager::OnPropertyChanged(Entity* entity, uint32_t propertyId) {
  if (!IsReplicating()) return;
  int count = 0;
  // Each key already carries the reliable bit where it applies, so a property going to three
  // receivers is queued three times, once under each key.
  const uint32_t* keys = GetReplicationReceivers(entity, static_cast<int32_t>(propertyId), &count);
  for (int i = 0; i < count; ++i) QueuePropertyReplication(keys[i], entity, propertyId);
}

void NetworkManager::QueuePropertyReplication(uint32_t receiverKey, Entity* entity, uint32_t propertyId) {
  if (!IsReplicating() || !entity) return;
  // The map hands back a slot to fill, and the entity map for a receiver is created only when its
  // first change arrives.
  NetworkPendingEntityMap** entities = m_pending.FindOrInsert(receiverKey);
  if (!entities) return;
  if (!*entities) {
    *entities = new NetworkPendingEntityMap(kNetworkMemoryCategory, ALLOCATOR_DEFAULT, kMapBuckets);
    if (!*entities) return;
  }
  NetworkPendingEntity* pending = (*entities)->FindOrInsert(entity);
  if (!pending) return;
  // A new entity at the address of one that went: start afresh.
  if (pending->entity.Get() != entity) {
    pending->entity.Set(entity);
    pending->propertyIds.Clear();
  }
  // Each id is kept once, at the place of its first change: changes to 7, 9 and 7 again leave 7,
  // 9. The current value need not be stored, since the packet is built at flush time.
  for (int i = 0; i < pending->propertyIds.Count(); ++i) {
    if (pending->propertyIds[i] == propertyId) return;
  }
  pending->propertyIds.PushBack(propertyId);
}

const NetworkPendingEntity* NetworkManager::FindPending(uint32_t receiverKey, Entity* entity) const {
  NetworkPendingEntityMap* entities = nullptr;
  // A plain lookup that never inserts, so asking about an unknown receiver does not add an empty
  // entry to the queue.
  if (!m_pending.TryGet(receiverKey, &entities) || !entities) return nullptr;
  return entities->Find(entity);
}

void NetworkManager::FlushReplication() {
  if (!m_session) return;
  // The distance is safe to take across a wrap of the clock: from 4294967290 to 5 it is 11 ms. A
  // frequency of 0 flushes on every update.
  const uint32_t elapsed = NetworkTimeDistance(m_now, m_lastFlush);
  // Unsigned: a negative frequency never flushes.
  if (elapsed < static_cast<uint32_t>(m_propertyReplicationFrequency)) return;
  for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
    const uint32_t key = it->GetKey();
    // Splits the key into participant and sending mode: 0x80000005 addresses participant 5 with
    // mode 3, while plain 5 uses mode 0.
    const uint32_t receiver = key & ~kReliableReceiverBit;
    NetworkPropertyPacket packet(&receiver, 1, m_session->GetTime(), *it->GetValue());
    // An invalid packet is skipped, and its values are not retried, because the whole queue is
    // cleared after the loop.
    if (packet.IsValid()) m_session->SendPacket(packet, (key & kReliableReceiverBit) ? 3u : 0u);
  }
  ClearPending();
  m_lastFlush = m_now;
}

void NetworkManager::ClearPending() {
  // The map holds plain pointers, so the entity maps must be deleted before Clear drops the last
  // reference to them.
  for (auto it = m_pending.begin(); it != m_pending.end(); ++it) delete it->GetValue();
  m_pending.Clear();
}

void NetworkManager::OnPropertyReplicated(Entity* entity, uint32_t propertyId, uint32_t time) {
  MessageCallback* callback = nullptr;
  // Matches on the exact pair of entity and property; a value nobody registered for is passed over
  // silently. The handler gets just the time, not the value.
  if (!m_replicationCallbacks.TryGet(ReplicationCallbackKey{entity, propertyId}, &callback) || !callback) return;
  ValueCell args[1];
  SetCellWord(args, time);
  callback->Send(args);
}

void NetworkManager::AddReplicationCallback(MessageCallback* callback, Entity* entity, uint32_t propertyId) {
  // Takes ownership of the callback from here on: each failing path below deletes it, so the
  // caller must not use it afterwards.
  if (!callback) return;
  if (!entity || !entity->GetType() || !entity->GetType()->HasProperty(static_cast<int32_t>(propertyId))) {
    FormLogLine("[Network] AddPropertyReplicationCallback failed since the property did not exist on the specified "
                "entity (id %d).",
                static_cast<int32_t>(propertyId));
    delete callback;
    return;
  }
  MessageCallback** slot = m_replicationCallbacks.FindOrInsert(ReplicationCallbackKey{entity, propertyId});
  if (!slot) {
    delete callback;
    return;
  }
  // There is one callback per pair of entity and property, so registering again replaces and
  // deletes the earlier one.
  ReplaceCallback(slot, callback);
}

void NetworkManager::RemoveReplicationCallback(Entity* entity, uint32_t propertyId) {
  const ReplicationCallbackKey key{entity, propertyId};
  MessageCallback* callback = nullptr;
  if (!m_replicationCallbacks.TryGet(key, &callback)) return;
  // Removing the entry would not free the callback, so it is deleted first. A pair that was never
  // registered is ignored.
  delete callback;
  m_replicationCallbacks.Remove(key);
}

void NetworkManager::ClearReplicationCallbacks() {
  for (auto it = m_replicationCallbacks.begin(); it != m_replicationCallbacks.end(); ++it) delete it->GetValue();
  m_replicationCallbacks.Clear();
}

// ---------------------------------------------------------------- the script type

namespace {

// Goes through Entity because the manager has two base classes: the untyped pointer is an Entity
// pointer, and the second cast makes any adjustment needed to reach the whole object.
NetworkManager* AsNetworkManager(void* entity) { return static_cast<NetworkManager*>(static_cast<Entity*>(entity)); }

uint8_t IsStartedThunk(void* m) { return AsNetworkManager(m)->IsStarted() ? 1 : 0; }
uint32_t GetFrequencyThunk(void* m) {
  // The property is passed as an unsigned word, so a frequency of -1 reads as 4294967295 and the
  // setter's cast turns it back into -1.
  return static_cast<uint32_t>(AsNetworkManager(m)->GetPropertyReplicationFrequency());
}
void SetFrequencyThunk(void* m, uint32_t ms) {
  AsNetworkManager(m)->SetPropertyReplicationFrequency(static_cast<int32_t>(ms));
}

// A registration's callback from (callbackEntity, callbackMessage) at cell 0.
MessageCallback* ManagerCallbackArg(ValueCell* args, const char* operation, const char* signature) {
  // Builds the callback from the leading cells. In the session registrations a null result would
  // unregister the earlier callback, as the setters store whatever they are given.
  return CreateMessageCallback(args, operation, signature, 0);
}

// The result goes into the cell block that held the arguments, at its first cell.
void StartNetworkMSG(void* m, ValueCell* args) { SetCellTruth(args, AsNetworkManager(m)->StartNetwork()); }
void StopNetworkMSG(void* m, ValueCell*) { AsNetworkManager(m)->StopNetwork(); }
void StartSessionScanMSG(void* m, ValueCell*) { AsNetworkManager(m)->StartSessionScan(); }
void StopSessionScanMSG(void* m, ValueCell*) { AsNetworkManager(m)->StopSessionScan(); }
void RegisterSessionUpdatedCallbackMSG(void* m, ValueCell* args) {
  AsNetworkManager(m)->SetSessionUpdatedCallback(
      ManagerCallbackArg(args, "RegisterSessionUpdatedCallback", "MsgHandlerName(integer,list(integer))"));
}
void RegisterSessionLostCallbackMSG(void* m, ValueCell* args) {
  AsNetworkManager(m)->SetSessionLostCallback(
      ManagerCallbackArg(args, "RegisterSessionLostCallback", "MsgHandlerName(integer)"));
}
void RegisterSessionScanFailedCallbackMSG(void* m, ValueCell* args) {
  AsNetworkManager(m)->SetSessionScanFailedCallback(
      ManagerCallbackArg(args, "RegisterSessionScanFailedCallback", "MsgHandlerName"));
}
// The form without an argument hosts by passing the reserved id -1.
void CreateSessionMSG(void* m, ValueCell*) { AsNetworkManager(m)->CreateSession(-1); }
void CreateSessionFromIdMSG(void* m, ValueCell* args) { AsNetworkManager(m)->CreateSession(GetCellInt(args)); }
void DestroySessionMSG(void* m, ValueCell* args) { AsNetworkManager(m)->DestroySession(GetCellEntity(args)); }
void RegisterSessionCreatedCallbackMSG(void* m, ValueCell* args) {
  AsNetworkManager(m)->SetSessionCreatedCallback(
      ManagerCallbackArg(args, "RegisterSessionCreatedCallback", "MsgHandlerName(entity)"));
}
void RegisterSessionDestroyedCallbackMSG(void* m, ValueCell* args) {
  AsNetworkManager(m)->SetSessionDestroyedCallback(
      ManagerCallbackArg(args, "RegisterSessionDestroyedCallback", "MsgHandlerName(entity)"));
}
void AddPropertyReplicationCallbackMSG(void* m, ValueCell* args) {
  MessageCallback* callback =
      ManagerCallbackArg(args, "AddPropertyReplicationCallback", "MsgHandlerName(integer)");
  // An entity argument spans two cells and a message or property id one: the callback pair fills
  // cells 0 to 2, so the property entity starts at 3 and its id is at 5.
  AsNetworkManager(m)->AddReplicationCallback(callback, GetCellEntity(args + 3), GetCellWord(args + 5));
}
void RemovePropertyReplicationCallbackMSG(void* m, ValueCell* args) {
  // With no callback pair in front, the same two arguments start at cells 0 and 2.
  AsNetworkManager(m)->RemoveReplicationCallback(GetCellEntity(args), GetCellWord(args + 2));
}
void ClearReplicationCallbacksMSG(void* m, ValueCell*) { AsNetworkManager(m)->ClearReplicationCallbacks(); }

Entity* NetworkManagerFactory(int, EntityType* type) { return new NetworkManager(type); }
Entity* GetNetworkManagerForBuiltin() { return NetworkManager::GetInstance(); }

// One row per script message. The signature gives the name, argument types and result type, and
// the handler must read its cells in that layout.
struct NetworkManagerMessage {
  const char* signature;
  MessageHandlerFunction handler;
  const char* handlerName;
};

// The two CreateSession rows share a name and differ only in their arguments, so the full
// signature tells them apart. Changing an argument list here means changing the cell offsets in
// its thunk too.
const NetworkManagerMessage kNetworkManagerMessages[] = {
    {"StartNetwork:truth", StartNetworkMSG, "NetworkManager::StartNetworkMSG"},
    {"StopNetwork", StopNetworkMSG, "NetworkManager::StopNetworkMSG"},
    {"StartSessionScan", StartSessionScanMSG, "NetworkManager::StartSessionScanMSG"},
    {"StopSessionScan", StopSessionScanMSG, "NetworkManager::StopSessionScanMSG"},
    {"RegisterSessionUpdatedCallback(callbackEntity:entity,callbackMessage:biginteger)",
     RegisterSessionUpdatedCallbackMSG, "NetworkManager::RegisterSessionUpdatedCallbackMSG"},
    {"RegisterSessionLostCallback(callbackEntity:entity,callbackMessage:biginteger)", RegisterSessionLostCallbackMSG,
     "NetworkManager::RegisterSessionLostCallbackMSG"},
    {"RegisterSessionScanFailedCallback(callbackEntity:entity,callbackMessage:biginteger)",
     RegisterSessionScanFailedCallbackMSG, "NetworkManager::RegisterSessionScanFailedCallbackMSG"},
    {"CreateSession", CreateSessionMSG, "NetworkManager::CreateSessionMSG"},
    {"CreateSession(sessionId:integer)", CreateSessionFromIdMSG, "NetworkManager::CreateSessionFromIdMSG"},
    {"DestroySession(session:entity)", DestroySessionMSG, "NetworkManager::DestroySessionMSG"},
    {"RegisterSessionCreatedCallback(callbackEntity:entity,callbackMessage:biginteger)",
     RegisterSessionCreatedCallbackMSG, "NetworkManager::RegisterSessionCreatedCallbackMSG"},
    {"RegisterSessionDestroyedCallback(callbackEntity:entity,callbackMessage:biginteger)",
     RegisterSessionDestroyedCallbackMSG, "NetworkManager::RegisterSessionDestroyedCallbackMSG"},
    {"AddReplicationCallback(callbackEntity:entity,callbackMessage:biginteger,propertyEntity:entity,propertyId:"
     "biginteger)",
     AddPropertyReplicationCallbackMSG, "NetworkManager::AddPropertyReplicationCallbackMSG"},
    {"RemoveReplicationCallback(propertyEntity:entity,propertyId:biginteger)", RemovePropertyReplicationCallbackMSG,
     "NetworkManager::RemovePropertyReplicationCallbackMSG"},
    {"ClearReplicationCallbacks", ClearReplicationCallbacksMSG, "NetworkManager::ClearReplicationCallbacksMSG"},
};

}  // namespace

EntityType* RegisterNetworkManagerType() {
  // Repeated calls return the existing type and skip everything below, including the builtin hook.
  if (NetworkManager::s_type) return NetworkManager::s_type;
  EntityType* type = new EntityType("NetworkManager", RegisterEntityType());
  NetworkManager::s_type = type;
  type->SetFactory(NetworkManagerFactory);
  // Has no setter: scripts change this state through the StartNetwork and StopNetwork messages.
  type->AddTruthProperty("isNetworkStarted", IsStartedThunk, "NetworkManager::IsStarted", nullptr, nullptr, "",
                         "bool");
  type->AddIntegerProperty("propertyReplicationFrequencyMs", GetFrequencyThunk,
                           "NetworkManager::GetPropertyReplicationFrequency", SetFrequencyThunk,
                           "NetworkManager::SetPropertyReplicationFrequency", "", "int");
  for (const NetworkManagerMessage& message : kNetworkManagerMessages) {
    type->AddMessageHandler(message.signature, message.handler, "", message.handlerName);
  }
  type->Finalize();
  // The service table is read, changed in one field and written back, so the hooks other modules
  // installed are kept.
  BuiltinServices services = GetBuiltinServices();
  services.getNetworkManager = GetNetworkManagerForBuiltin;
  SetBuiltinServices(services);
  return type;
}

void UnregisterNetworkManagerType() {
  BuiltinServices services = GetBuiltinServices();
  // The builtin's hook is taken out before the type is deleted, with the other services left as
  // they were.
  services.getNetworkManager = nullptr;
  SetBuiltinServices(services);
  delete NetworkManager::s_type;
  NetworkManager::s_type = nullptr;
}
