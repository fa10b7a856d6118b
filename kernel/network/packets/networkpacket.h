#pragma once
// Engine packets: the messages network sessions exchange on channel 0 of
// their connections, one packet per message. Every field is little-endian
// and unaligned:
//
//   word 0        bits 0-1 kind, bits 2-23 payload size, bits 24-31 receiver count n
//   n words       receiver participant ids (0xFFFF is the session host)
//   payload       by kind:
//     0 property  time, entity count, per entity: uint8 path length p, p path
//                 ids, uint16 word count m, m words (property id, then the
//                 value's stream cells, for each property in turn)
//     1 rpc       uint8 p, p path ids, message id, uint16 argument word
//                 count a, a words (the arguments after the result), one
//                 trailing word
//     2 variables count, per variable: type name NUL, name NUL, cell count
//                 c, c stream cells
//     3           none; such a message is dropped
//
// Received packets parse in place: names and value words point into the
// shared message bytes, which the packet holds. Every count, path and text is
// checked against the message length when the packet is made; a packet that
// does not fit is dropped with a warning.
#include <cstdint>

#include "kernel/network/remotedetonationprotocol/rdpdataref.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/interface/datatype.h"
#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class Entity;
class NetworkManager;
class Node;

enum NetworkPacketKind {
  NETWORK_PACKET_PROPERTY = 0,
  NETWORK_PACKET_RPC = 1,
  NETWORK_PACKET_VARIABLES = 2,
  NETWORK_PACKET_NONE = 3
};

const uint32_t kNetworkPacketMaxPayload = (1u << 22) - 1;
const uint32_t kNetworkPacketMaxReceivers = 255;
const uint32_t kNetworkPacketMaxPathIds = 255;
const uint32_t kNetworkPacketMaxWords = 65535;
// The participant id of the session host.
const uint32_t kNetworkHostParticipant = 0xFFFFu;

class NetworkPacket {
public:
  virtual ~NetworkPacket();

  // The packet object of the kind the message's first word names, sharing
  // and parsing the bytes. Null for kind 3 and, with a warning, for a message
  // whose fields do not fit its length.
  static NetworkPacket* Create(const RDPDataRef& data);

  uint32_t GetKind() const { return ReadHeader() & 3u; }
  uint32_t GetPayloadSize() const { return (ReadHeader() >> 2) & kNetworkPacketMaxPayload; }
  uint32_t GetReceiverCount() const { return ReadHeader() >> 24; }
  uint32_t GetReceiver(uint32_t index) const;
  bool HasReceiver(uint32_t id) const;
  const uint8_t* GetPayload(uint32_t offset) const;
  const RDPDataRef& GetData() const { return m_data; }

protected:
  NetworkPacket() {}
  explicit NetworkPacket(const RDPDataRef& data) : m_data(data) {}
  // Allocates header, receivers and payload into a new buffer held by the
  // packet, writes the header and the receivers; the payload, or null when
  // a limit is exceeded or no memory is had.
  uint8_t* Write(uint32_t kind, uint32_t payloadSize, const uint32_t* receivers, uint32_t receiverCount);
  uint32_t ReadHeader() const;

  RDPDataRef m_data;
};

// A variable to send: its value written at once as stream cells.
class NetworkVariable {
public:
  NetworkVariable(const char* name, int32_t value);
  NetworkVariable(const char* name, DataType* type, const ValueCell* value);
  ~NetworkVariable();

  NetworkVariable(const NetworkVariable&) = delete;
  NetworkVariable& operator=(const NetworkVariable&) = delete;

  DataType* GetType() const { return m_type; }
  const Str& GetName() const { return m_name; }
  // -1 when the value could not be written.
  int32_t GetCellCount() const { return m_cellCount; }
  const uint32_t* GetCells() const { return m_cells; }

private:
  void WriteValue(const ValueCell* value);

  DataType* m_type;
  Str m_name;
  int32_t m_cellCount;
  uint32_t* m_cells;
};

struct NetworkReceivedVariable {
  DataType* type;
  const char* name;  // into the payload
  ValueCell value[kMaxValueCells];
};

class NetworkVariablePacket : public NetworkPacket {
public:
  // Builds and parses; IsValid is false when it could not be built.
  NetworkVariablePacket(const uint32_t* receivers, uint32_t receiverCount, const NetworkVariable* const* variables,
                        uint32_t variableCount);
  explicit NetworkVariablePacket(const RDPDataRef& data);
  ~NetworkVariablePacket() override;

  bool Parse();
  bool IsValid() const { return m_valid; }
  int GetVariableCount() const { return m_variables.Count(); }
  const NetworkReceivedVariable& GetVariable(int index) const { return m_variables[index]; }
  // The variable named exactly so, or null.
  const NetworkReceivedVariable* FindVariable(const char* name) const;

private:
  void DestroyValues();

  vec<NetworkReceivedVariable> m_variables;
  bool m_valid = false;
};

// One entity of a receiver's pending replication: the entity (counted, so
// a deleted one reads as null) and its property ids in the order of their
// first change.
struct NetworkPendingEntity {
  EntityRef entity;
  vec<uint32_t> propertyIds;
};
typedef HashMap<Entity*, NetworkPendingEntity> NetworkPendingEntityMap;

class NetworkPropertyPacket : public NetworkPacket {
public:
  // Builds from the entities of the map that are still alive nodes, then
  // parses; IsValid is false when it could not be built.
  NetworkPropertyPacket(const uint32_t* receivers, uint32_t receiverCount, uint32_t time,
                        NetworkPendingEntityMap& entities);
  explicit NetworkPropertyPacket(const RDPDataRef& data);
  ~NetworkPropertyPacket() override;

  bool Parse();
  bool IsValid() const { return m_valid; }
  // Sets every entity's values on the node its path names; manager (may be
  // null) hears of each value set.
  void Apply(NetworkManager* manager);

  uint32_t GetTime() const { return m_time; }
  int GetEntityCount() const { return m_paths.Count(); }
  const vec<uint32_t>& GetPath(int index) const { return *m_paths[index]; }
  uint16_t GetWordCount(int index) const { return m_wordCounts[index]; }
  const uint8_t* GetWords(int index) const { return m_words[index]; }

private:
  void ApplyEntity(int index, NetworkManager* manager);
  void ClearParsed();

  uint32_t m_time = 0;
  vec<vec<uint32_t>*> m_paths;
  vec<uint16_t> m_wordCounts;
  vec<const uint8_t*> m_words;
  bool m_valid = false;
};

class NetworkRpcPacket : public NetworkPacket {
public:
  explicit NetworkRpcPacket(const RDPDataRef& data);
  // Builds a call (tests and tools; nothing in the engine sends one).
  NetworkRpcPacket(const uint32_t* receivers, uint32_t receiverCount, const uint32_t* path, uint32_t pathLength,
                   uint32_t messageId, const uint32_t* argumentWords, uint32_t argumentWordCount);

  bool Parse();
  bool IsValid() const { return m_valid; }
  // Sends the message with the arguments to the node the path names, when
  // that node is registered for replication and the words are the
  // message's arguments.
  void Execute();

  const vec<uint32_t>& GetPath() const { return m_path; }
  uint32_t GetMessageId() const { return m_messageId; }
  uint16_t GetArgumentWordCount() const { return m_argumentWordCount; }
  uint32_t GetTrailingWord() const { return m_trailingWord; }

private:
  vec<uint32_t> m_path;
  uint32_t m_messageId = 0;
  uint16_t m_argumentWordCount = 0;
  const uint8_t* m_argumentWords = nullptr;
  uint32_t m_trailingWord = 0;
  bool m_valid = false;
};
