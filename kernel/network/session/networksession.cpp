/*
 * Runs a session from Update, which services the advertiser, then the RDP host, then drains the
 * messages of each connected peer. The RDP host reports back through m_hostCallback, and those
 * reports together with the participant packets drive m_state, m_peers and m_participants. On the
 * host a client enters m_peers when it connects, but m_participants only when it announces itself.
 * Call SetClock first if needed, then Host or Join once, then Update repeatedly; after Close,
 * Update must keep running until the state is kEnded. The last part exposes the session to script.
 */
#include "kernel/network/session/networksession.h"

#include <cstring>

#include "kernel/miscellaneous/callbackutils.h"
#include "kernel/network/networkclock.h"
#include "kernel/network/networkmanager.h"
#include "kernel/network/packets/networkpacket.h"
#include "kernel/network/session/lan/networklansessionadvertiser.h"
#include "kernel/network/session/networksessionscanner.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "libs/adapter/network/networkplatform.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

// Non-null exactly while the type is registered.
EntityType* NetworkSession::s_type = nullptr;

// The local participant starts at -1, so IsHost is false until Host sets it; a client gets its id
// when its connection is made.
NetworkSession::NetworkSession(EntityType* type)
    : Entity(type),
      m_advertisingFailedCallback(nullptr),
      m_connectedCallback(nullptr),
      m_disconnectedCallback(nullptr),
      m_participants(kNetworkMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_state(kEnded),
      m_advertiser(nullptr),
      m_hostCallback(this),
      m_rdpHost(nullptr),
      m_peers(kNetworkMemoryCategory, ALLOCATOR_DEFAULT),
      m_localParticipant(-1),
      m_clockSync(kClockProbeCount, kClockIntervalMs),
      m_clock(GetEngineNetworkClock()) {}

// m_hostCallback is a member and so outlives this body: it still exists while the RDP host that
// holds a pointer to it is deleted.
NetworkSession::~NetworkSession() {
  m_clockSync.Stop();
  m_peers.Clear();
  delete m_rdpHost;
  delete m_advertiser;
  m_participants.FreeStorage();
  delete m_advertisingFailedCallback;
  delete m_connectedCallback;
  delete m_disconnectedCallback;
}

void NetworkSession::SetClock(NetworkClock* clock) { m_clock = clock ? clock : GetEngineNetworkClock(); }

// The addition is modulo 2^32, so a negative offset works through the unsigned cast: a clock of
// 1000 with an offset of -200 gives 800.
uint32_t NetworkSession::GetTime() const {
  return m_clock->GetTimeMs() + static_cast<uint32_t>(m_clockSync.GetClockOffset());
}

// Setting the local participant is what makes IsHost true. A host waits for nobody and is
// established at once. The advertiser is created here but stays silent until StartAdvertising.
void NetworkSession::Host() {
  NetworkPlatformManager* platform = NetworkPlatformManager::GetInstance();
  if (platform) m_clockSync.Start(true, platform->CreateAddress(":9002"));
  m_rdpHost = new RDPHost(&m_hostCallback, ":9000", m_clock);
  m_localParticipant = static_cast<int32_t>(kNetworkHostParticipant);
  m_state = kEstablished;
  m_advertiser = new NetworkLanSessionAdvertiser(m_clock);
}

void NetworkSession::Join(const NetworkScannedSession& session) {
  NetworkPlatformManager* platform = NetworkPlatformManager::GetInstance();
  Str host(session.address ? session.address->GetText().CStr() : "");
  // The port in the scanned address is the one the advertisement was sent from, not one the host
  // listens on. It is cut off and replaced: "host:51000" becomes "host", then "host:9002" for the
  // clock and "host:9000" for the connection.
  const char* colon = std::strchr(host.CStr(), ':');
  if (colon) host = Str(host.CStr(), static_cast<int>(colon - host.CStr()));
  Str clockAddress(host);
  clockAddress += ":9002";
  Str rdpAddress(host);
  rdpAddress += ":9000";
  if (platform) m_clockSync.Start(false, platform->CreateAddress(clockAddress.CStr()));
  m_rdpHost = new RDPHost(&m_hostCallback, m_clock);
  if (platform) m_rdpHost->Connect(platform->CreateAddress(rdpAddress.CStr()), 1);
  // Stays joining until the host's participant list arrives in OnVariablePacket.
  m_state = kJoining;
}

// Only starts the closing. Peers leave m_peers when their disconnection is reported, and Update
// ends the session once none is left. Deleting the advertiser also turns later StartAdvertising
// calls into no-ops.
void NetworkSession::Close() {
  m_state = kClosing;
  delete m_advertiser;
  m_advertiser = nullptr;
  // Runs from the back, so the remaining indices stay valid even if a disconnection is reported,
  // and its entry erased, during the call.
  for (int i = m_peers.Count() - 1; i >= 0; --i) {
    if (m_rdpHost) m_rdpHost->Disconnect(m_peers[i].peer);
  }
}

void NetworkSession::Update() {
  if (m_advertiser && m_advertiser->IsAdvertising()) {
    m_advertiser->Update();
    if (m_advertiser->HasFailed()) {
      FormLogLine("[Network] Session advertising failed.\n");
      // Stop clears the advertising flag, so the same failure is reported once and not on each
      // Update. It comes before the callback, which may then find the advertiser ready for a new
      // Start.
      m_advertiser->Stop();
      if (m_advertisingFailedCallback) m_advertisingFailedCallback->Send(nullptr);
    }
  }
  if (m_rdpHost) m_rdpHost->Update();
  for (int i = 0; i < m_peers.Count(); ++i) ReceiveFrom(m_peers[i].peer);
  // Checked last, so a peer whose loss was reported during this Update already counts as gone.
  if (m_state == kClosing && m_peers.Count() == 0) m_state = kEnded;
}

void NetworkSession::ReceiveFrom(RDPPeer* peer) {
  RDPDataRef message;
  uint32_t flags = 0;
  // Takes messages until none is left. One that yields no packet is used up and skipped, and the
  // loop goes on.
  while (peer->TakeMessage(0, &message, &flags)) {
    NetworkPacket* packet = NetworkPacket::Create(message);
    if (packet) DispatchPacket(peer, packet, flags);
    delete packet;
    message.Release();
  }
}

// Compares pointers only and never looks inside the peer; -1 means it is not in the session.
int NetworkSession::FindPeer(const RDPPeer* peer) const {
  for (int i = 0; i < m_peers.Count(); ++i) {
    if (m_peers[i].peer == peer) return i;
  }
  return -1;
}

void NetworkSession::DispatchPacket(RDPPeer* peer, NetworkPacket* packet, uint32_t flags) {
  if (!packet) return;
  if (FindPeer(peer) < 0) {
    FormLogLine("[Network] WARNING: Dropped a network packet from a peer that is not in the session.\n");
    return;
  }
  switch (packet->GetKind()) {
    case NETWORK_PACKET_PROPERTY:
    case NETWORK_PACKET_RPC:
      OnReplicationPacket(packet, flags);
      return;
    case NETWORK_PACKET_VARIABLES:
      OnVariablePacket(peer, *packet);
      return;
    default:
      return;
  }
}

void NetworkSession::OnReplicationPacket(NetworkPacket* packet, uint32_t flags) {
  // The host relays first, with the flags the packet arrived with, and applies it only if it is
  // itself a receiver. A packet for 2 and 0xFFFF is sent on to 2 and applied here; one for 2 alone
  // is only sent on. A client applies whatever reaches it.
  if (IsHost()) {
    SendPacket(*packet, flags);
    if (!packet->HasReceiver(kNetworkHostParticipant)) return;
  }
  if (packet->GetKind() == NETWORK_PACKET_PROPERTY) {
    static_cast<NetworkPropertyPacket*>(packet)->Apply(NetworkManager::GetInstance());
  } else {
    static_cast<NetworkRpcPacket*>(packet)->Execute();
  }
}

void NetworkSession::SendPacket(const NetworkPacket& packet, uint32_t flags) {
  if (!m_rdpHost) return;
  if (IsHost()) {
    // Receivers without a connected peer are skipped.
    for (uint32_t i = 0; i < packet.GetReceiverCount(); ++i) {
      if (RDPPeer* peer = m_rdpHost->GetConnectedPeer(packet.GetReceiver(i))) {
        peer->SendData(0, packet.GetData(), flags);
      }
    }
    return;
  }
  // A client's only peer is the host. The receiver list is not used here; the host reads it from
  // the packet when relaying. Before the connection is made, the packet is dropped.
  if (m_peers.Count() > 0) m_peers[0].peer->SendData(0, packet.GetData(), flags);
}

namespace {

// The integer or the list of integers a participant packet's "id" holds.
bool ReadParticipantIds(const NetworkReceivedVariable* id, vec<int32_t>* out) {
  if (!id) return false;
  if (id->type->GetKind() == DATATYPE_INTEGER || id->type->GetKind() == DATATYPE_NETPARTICIPANT) {
    out->PushBack(GetCellInt(id->value));
    return true;
  }
  if (id->type->GetKind() != DATATYPE_LIST) return false;
  const ListType* list = static_cast<const ListType*>(id->type);
  const int kind = list->GetElementType()->GetKind();
  // The element type is checked before the cells are read as integers. A list without storage
  // passes and yields no ids.
  if (kind != DATATYPE_INTEGER && kind != DATATYPE_NETPARTICIPANT) return false;
  const ListStorage* storage = ListType::GetStorage(id->value);
  for (int i = 0; storage && i < storage->Count(); ++i) out->PushBack(GetCellInt(&(*storage)[i]));
  return true;
}

}  // namespace

// Handles the join protocol by role: the host acts on type 0 only, a client on 1 and 2 only. Other
// types, and packets whose "type" is missing or not an integer, are dropped.
void NetworkSession::OnVariablePacket(RDPPeer* peer, const NetworkPacket& packet) {
  const NetworkVariablePacket& variables = static_cast<const NetworkVariablePacket&>(packet);
  const NetworkReceivedVariable* type = variables.FindVariable("type");
  if (!type || type->type->GetKind() != DATATYPE_INTEGER) return;
  const int32_t kind = GetCellInt(type->value);
  // Clients announce themselves to the host; only the host tells who joined
  // and left.
  if (kind == 0 && IsHost()) {
    // The id comes from the connection, not from the packet, so a client can announce only itself.
    const int32_t slot = peer->GetLocalIndex();
    // A participant joins once: a repeated announcement would list it again
    // and tell everybody again.
    if (IsParticipant(slot)) {
      FormLogLine("[Network] WARNING: Participant %d announced itself again; ignored.\n", slot);
      return;
    }
    // Added before the broadcast, so the new client is among the receivers and hears of its own
    // joining too.
    AddParticipant(slot);
    SendToEveryParticipant(1, slot);
    FormLogLine("[Network] Participant %s joined. Participant id: %d\n", peer->GetAddress().GetText().CStr(), slot);
    return;
  }
  if (IsHost() || (kind != 1 && kind != 2)) return;
  vec<int32_t> ids(kNetworkMemoryCategory, ALLOCATOR_DEFAULT);
  if (!ReadParticipantIds(variables.FindVariable("id"), &ids)) return;
  if (kind == 2) {
    // A departure names exactly one participant; a list of any other length is ignored.
    if (ids.Count() == 1) RemoveParticipant(ids[0]);
    return;
  }
  for (int i = 0; i < ids.Count(); ++i) AddParticipant(ids[i]);
  // Only the first list is answered. The reply of type 0 makes the host announce this client to
  // the others; later type 1 packets just add participants.
  if (m_state == kJoining) {
    const uint32_t host = kNetworkHostParticipant;
    SendParticipantPacket(&host, 1, 0, nullptr, 0, false);
    m_state = kEstablished;
  }
}

bool NetworkSession::IsParticipant(int32_t id) const {
  for (int i = 0; i < m_participants.Count(); ++i) {
    if (GetCellInt(&m_participants[i]) == id) return true;
  }
  return false;
}

void NetworkSession::AddParticipant(int32_t id) {
  if (IsParticipant(id)) {
    FormLogLine("[Network] WARNING: Participant %d is listed already; the repeated join is ignored.\n", id);
    return;
  }
  // The list holds remote participants only, so the own id is left out, yet the connected callback
  // still runs for it. For the own id IsParticipant therefore stays false.
  if (id != m_localParticipant) {
    const int count = m_participants.Count();
    if (m_participants.Resize(count + 1)) SetCellInt(&m_participants[count], id);
  }
  CallParticipantCallback(m_connectedCallback, id);
}

void NetworkSession::RemoveParticipant(int32_t id) {
  // Backwards, so erasing an entry does not make the loop skip the next one. The callback below
  // runs even when the id was not listed.
  for (int i = m_participants.Count() - 1; i >= 0; --i) {
    if (GetCellInt(&m_participants[i]) == id) m_participants.EraseRange(i, 1);
  }
  CallParticipantCallback(m_disconnectedCallback, id);
}

void NetworkSession::CallParticipantCallback(MessageCallback* callback, int32_t id) {
  if (!callback) return;
  ValueCell args[1];
  SetCellInt(args, id);
  callback->Send(args);
}

// Builds the variables "type" and, if there is one, "id", and sends them in one packet. If the
// list type cannot be resolved, a single id still goes out as a plain integer.
void NetworkSession::SendParticipantPacket(const uint32_t* receivers, uint32_t receiverCount, int32_t type,
                                           const int32_t* ids, int idCount, bool idAsList) {
  NetworkVariable typeVariable("type", type);
  const NetworkVariable* variables[2] = {&typeVariable, nullptr};
  uint32_t variableCount = 1;
  NetworkVariable* idVariable = nullptr;
  ListType* listType = idAsList ? static_cast<ListType*>(ResolveDataType("list(integer)")) : nullptr;
  if (idAsList && listType) {
    ValueCell list;
    listType->InitValue(&list);
    ListStorage* storage = ListType::GetStorage(&list);
    if (storage && storage->Resize(idCount)) {
      for (int i = 0; i < idCount; ++i) SetCellInt(&(*storage)[i], ids[i]);
    }
    idVariable = new NetworkVariable("id", listType, &list);
    listType->DestroyValue(&list);
  } else if (idCount == 1) {
    idVariable = new NetworkVariable("id", ids[0]);
  }
  // "type" always takes the first place, so the count is 1 without an id and 2 with one.
  if (idVariable) variables[variableCount++] = idVariable;
  NetworkVariablePacket packet(receivers, receiverCount, variables, variableCount);
  if (packet.IsValid()) SendPacket(packet, 3);
  // Freed only now, because the array the packet is built from points to it.
  delete idVariable;
}

// Addresses the listed participants, so a client that is connected but has not announced itself
// yet gets nothing.
void NetworkSession::SendToEveryParticipant(int32_t type, int32_t id) {
  vec<uint32_t> receivers(kNetworkMemoryCategory, ALLOCATOR_DEFAULT);
  for (int i = 0; i < m_participants.Count(); ++i) receivers.PushBack(GetCellWord(&m_participants[i]));
  SendParticipantPacket(receivers.Data(), static_cast<uint32_t>(receivers.Count()), type, &id, 1, false);
}

void NetworkSession::OnPeerConnected(RDPPeer* peer) {
  // A connection that completes after closing began is refused and never enters m_peers, so it
  // cannot delay the end of the session.
  if (m_state == kClosing || m_state == kEnded) {
    if (m_rdpHost) m_rdpHost->Disconnect(peer);
    return;
  }
  if (IsHost()) {
    vec<int32_t> ids(kNetworkMemoryCategory, ALLOCATOR_DEFAULT);
    // Collected before the new peer is added, so its own id is not in the list. With clients in
    // slots 0 and 1, a newcomer in slot 2 is sent 0, 1 and 65535.
    for (int i = 0; i < m_peers.Count(); ++i) ids.PushBack(m_peers[i].slot);
    ids.PushBack(static_cast<int32_t>(kNetworkHostParticipant));
    m_peers.PushBack(SessionPeer{peer, peer->GetLocalIndex()});
    const uint32_t receiver = peer->GetLocalIndex();
    SendParticipantPacket(&receiver, 1, 1, ids.Data(), ids.Count(), true);
    return;
  }
  m_peers.PushBack(SessionPeer{peer, peer->GetLocalIndex()});
  // Must be known before the host's messages are handled, since AddParticipant uses it to keep the
  // own id out of the list.
  m_localParticipant = peer->GetRemoteIndex();
}

void NetworkSession::OnPeerDisconnected(RDPPeer* peer) {
  const int index = FindPeer(peer);
  if (IsHost()) {
    // A peer turned away in OnPeerConnected was never entered, so there is nobody to report.
    if (index < 0) return;
    // Read before the entry is erased. The participant is also removed before the broadcast, so
    // type 2 goes only to those who remain.
    const int32_t slot = m_peers[index].slot;
    RemoveParticipant(slot);
    m_peers.Erase(index);
    SendToEveryParticipant(2, slot);
    return;
  }
  if (index >= 0) m_peers.Erase(index);
  // Without its one connection a client has no session left, whatever state it was in.
  m_state = kEnded;
}

void NetworkSession::OnNetworkFailed() {
  // The RDP host has deleted its peers without a word: every participant
  // reached through them is gone, and so is the session.
  FormLogLine("[Network] The session's network failed; the session ends.\n");
  // The stored pointers are dead by now, so they go before the disconnected callbacks below can
  // run code that uses the session.
  m_peers.Clear();
  while (m_participants.Count() > 0) RemoveParticipant(GetCellInt(&m_participants[m_participants.Count() - 1]));
  m_state = kEnded;
}

void NetworkSession::StartAdvertising(const ListStorage* data) {
  // Does nothing on a client, or on a host that has begun to close.
  if (!IsHost() || !m_advertiser) return;
  const int count = data ? data->Count() : 0;
  vec<uint32_t> bytes(kNetworkMemoryCategory, ALLOCATOR_DEFAULT);
  for (int i = 0; i < count; ++i) bytes.PushBack(GetCellWord(&(*data)[i]));
  // Each list entry is sent as four bytes, so 10 integers make 40 bytes and the advertiser's limit
  // of 1472 leaves room for 368. The local vector may go away afterwards because Start copies the
  // bytes.
  m_advertiser->Start(bytes.Data(), static_cast<uint32_t>(count) * 4);
}

void NetworkSession::StopAdvertising() {
  if (IsHost() && m_advertiser) m_advertiser->Stop();
}

// The session owns its callbacks: setting one deletes its predecessor, and the destructor deletes
// the last. The two setters below work the same way.
void NetworkSession::SetAdvertisingFailedCallback(MessageCallback* callback) {
  delete m_advertisingFailedCallback;
  m_advertisingFailedCallback = callback;
}

void NetworkSession::SetConnectedCallback(MessageCallback* callback) {
  delete m_connectedCallback;
  m_connectedCallback = callback;
}

void NetworkSession::SetDisconnectedCallback(MessageCallback* callback) {
  delete m_disconnectedCallback;
  m_disconnectedCallback = callback;
}

// ---------------------------------------------------------------- the script type

namespace {

// The cast goes through Entity because script hands over an Entity pointer as void*; casting
// straight to the derived class would skip any pointer adjustment between the two.
NetworkSession* AsNetworkSession(void* entity) { return static_cast<NetworkSession*>(static_cast<Entity*>(entity)); }

ListStorage* GetRemoteParticipantsThunk(void* s) { return AsNetworkSession(s)->GetRemoteParticipants(); }
// Gives -1 while no id has been assigned.
void GetLocalParticipantThunk(void* s, int32_t* out) { *out = AsNetworkSession(s)->GetLocalParticipant(); }
uint32_t GetSessionTimeThunk(void* s) { return AsNetworkSession(s)->GetTime(); }

void StartAdvertisingMSG(void* s, ValueCell* args) { AsNetworkSession(s)->StartAdvertising(ListType::GetStorage(args)); }
void StopAdvertisingMSG(void* s, ValueCell*) { AsNetworkSession(s)->StopAdvertising(); }
// The callback built from the script arguments passes to the session, which deletes it. The two
// handlers after this one differ only in the message signature: theirs receives the participant
// id.
void RegisterAdvertisingFailedCallbackMSG(void* s, ValueCell* args) {
  AsNetworkSession(s)->SetAdvertisingFailedCallback(
      CreateMessageCallback(args, "RegisterAdvertisingFailedCallbackMSG", "MsgHandlerName", 0));
}
void RegisterConnectedCallbackMSG(void* s, ValueCell* args) {
  AsNetworkSession(s)->SetConnectedCallback(
      CreateMessageCallback(args, "RegisterConnectedCallbackMSG", "MsgHandlerName(netparticipant)", 0));
}
void RegisterDisconnectedCallbackMSG(void* s, ValueCell* args) {
  AsNetworkSession(s)->SetDisconnectedCallback(
      CreateMessageCallback(args, "RegisterDisconnectedCallbackMSG", "MsgHandlerName(netparticipant)", 0));
}

Entity* NetworkSessionFactory(int, EntityType* type) { return new NetworkSession(type); }

}  // namespace

EntityType* RegisterNetworkSessionType() {
  // Makes repeated calls harmless: they return the existing type and add no property or handler
  // twice.
  if (NetworkSession::s_type) return NetworkSession::s_type;
  EntityType* type = new EntityType("NetworkSession", RegisterEntityType());
  NetworkSession::s_type = type;
  type->SetFactory(NetworkSessionFactory);
  // If the list type cannot be resolved, only this property is missing; the rest of the type is
  // still registered.
  if (DataType* list = ResolveDataType("list(netparticipant)")) {
    type->AddPropertyOfType(list, "remoteParticipants", MakeAccessor(GetRemoteParticipantsThunk),
                            "NetworkSession::GetRemoteParticipants", MemberFunctionPointer{nullptr, 0, 0, 0}, nullptr,
                            "", "list(netparticipant)");
  }
  type->AddNetParticipantProperty("localParticipant", GetLocalParticipantThunk, "NetworkSession::GetLocalParticipant",
                                  nullptr, nullptr, "", "NetParticipant");
  type->AddIntegerProperty("time", GetSessionTimeThunk, "NetworkSession::GetTime", nullptr, nullptr, "", "int");
  // The declared parameters must match what the handler reads: StartAdvertisingMSG takes its first
  // argument cell as a list.
  type->AddMessageHandler("StartAdvertising(sessionData:list(integer))", StartAdvertisingMSG, "",
                          "NetworkSession::StartAdvertisingMSG");
  type->AddMessageHandler("StopAdvertising", StopAdvertisingMSG, "", "NetworkSession::StopAdvertisingMSG");
  type->AddMessageHandler("RegisterAdvertisingFailedCallback(callbackEntity:entity,callbackMessage:biginteger)",
                          RegisterAdvertisingFailedCallbackMSG, "",
                          "NetworkSession::RegisterAdvertisingFailedCallbackMSG");
  type->AddMessageHandler("RegisterConnectedCallback(callbackEntity:entity,callbackMessage:biginteger)",
                          RegisterConnectedCallbackMSG, "", "NetworkSession::RegisterConnectedCallbackMSG");
  type->AddMessageHandler("RegisterDisconnectedCallback(callbackEntity:entity,callbackMessage:biginteger)",
                          RegisterDisconnectedCallbackMSG, "", "NetworkSession::RegisterDisconnectedCallbackMSG");
  // Comes after all properties and handlers have been added.
  type->Finalize();
  return type;
}

void UnregisterNetworkSessionType() {
  delete NetworkSession::s_type;
  // Cleared so that a later registration builds a new type instead of returning the deleted one.
  NetworkSession::s_type = nullptr;
}
