/*
 * Turns network messages into packet objects and back, and carries out the property values and
 * remote calls they hold. Incoming bytes enter through Create, which checks the header against the
 * length and constructs the matching packet, whose constructor parses it. Outgoing packets are
 * sized first, written into one buffer by Write and a PacketWriter, and then put through the same
 * Parse, so both directions fill the same fields. Parsed fields point into m_data and live no
 * longer than that buffer. Entities are touched later, in Apply and Execute, which stage the words
 * and measure each value before reading it.
 */
#include "kernel/network/packets/networkpacket.h"

#include <cstring>
#include <new>

#include "kernel/network/networkclock.h"
#include "kernel/network/networkmanager.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/entity/replication.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/valuestream.h"
#include "kernel/script/runtime/script.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

const uint32_t kPacketHeaderSize = 4;
// Memory category of a remote call's argument block.
const int kRpcArgumentMemoryCategory = 64;

// Goes through memcpy because a field may start at any byte: the single path length byte, for one,
// shifts the words after it off a four-byte boundary.
uint32_t LoadPacketWord(const uint8_t* at) {
  uint32_t word;
  std::memcpy(&word, at, sizeof(word));
  return word;
}

uint16_t LoadPacketHalf(const uint8_t* at) {
  uint16_t half;
  std::memcpy(&half, at, sizeof(half));
  return half;
}

// Writes fields one after another into a buffer sized beforehand.
struct PacketWriter {
  // The write position, with no end kept beside it. Callers must have counted the exact payload
  // size before the first write, since nothing here stops a write past the buffer.
  uint8_t* at;
  void Word(uint32_t word) {
    std::memcpy(at, &word, sizeof(word));
    at += sizeof(word);
  }
  void Half(uint16_t half) {
    std::memcpy(at, &half, sizeof(half));
    at += sizeof(half);
  }
  void Byte(uint8_t byte) { *at++ = byte; }
  void Bytes(const void* data, uint32_t size) {
    // An empty vector or value may hand in a null pointer, which memcpy does not allow even for a
    // size of zero.
    if (size) std::memcpy(at, data, size);
    at += size;
  }
};

// Reads fields one after another, each checked against what is left.
struct PacketReader {
  const uint8_t* at;
  const uint8_t* end;
  // Relies on at not passing end, which holds because each read tests Left before it moves at.
  // Otherwise the difference would wrap to a huge unsigned count.
  uint32_t Left() const { return static_cast<uint32_t>(end - at); }
  bool Word(uint32_t* out) {
    // A failed read leaves both the position and the output as they were, so callers must test the
    // result before using the output.
    if (Left() < 4) return false;
    *out = LoadPacketWord(at);
    at += 4;
    return true;
  }
  bool Half(uint16_t* out) {
    if (Left() < 2) return false;
    *out = LoadPacketHalf(at);
    at += 2;
    return true;
  }
  bool Byte(uint8_t* out) {
    if (Left() < 1) return false;
    *out = *at++;
    return true;
  }
  // Takes 64 bits so that a caller's 4ull * cells arrives whole. In 32 bits a count of 0x40000001
  // cells would wrap to 4 bytes and pass the test.
  bool Skip(uint64_t bytes) {
    if (bytes > Left()) return false;
    at += bytes;
    return true;
  }
  // A NUL-terminated text inside what is left.
  bool Text(const char** out) {
    // The search stops at the end of the packet, so a text without its NUL is refused instead of
    // being read on into other memory. With nothing left it fails as well.
    const void* nul = std::memchr(at, 0, Left());
    if (!nul) return false;
    *out = reinterpret_cast<const char*>(at);
    at = static_cast<const uint8_t*>(nul) + 1;
    return true;
  }
  bool Path(uint32_t length, vec<uint32_t>* path) {
    // The product is widened before the comparison for the same reason as in Skip. The ids are
    // appended, so the caller passes an empty vector.
    if (static_cast<uint64_t>(length) * 4 > Left()) return false;
    for (uint32_t i = 0; i < length; ++i) path->PushBack(LoadPacketWord(at + 4 * i));
    at += 4 * length;
    return true;
  }
};

// Words that came from a packet, copied to an aligned run followed by zero
// words, so that value readers that read a header before checking it never
// leave the run.
class StagedPacketWords {
public:
  // count excludes the zero padding. Resize can fail, so callers test IsOk before they use At or
  // Measure.
  StagedPacketWords(const uint8_t* words, uint32_t count) : m_count(count), m_words(kNetworkMemoryCategory, ALLOCATOR_DEFAULT) {
    m_ok = m_words.Resize(static_cast<int>(count + kValueStreamPadWords), 0u);
    if (m_ok && count) std::memcpy(m_words.Data(), words, 4u * count);
  }
  bool IsOk() const { return m_ok; }
  const StreamWord* At(uint32_t index) const { return m_words.Data() + index; }
  // The cells one value of type takes at index, or -1 when it does not fit
  // the words left.
  int64_t Measure(const DataType* type, uint32_t index) const {
    // Only real packet words count as available, not the padding. With 5 words staged and index 3,
    // a value may take 2 cells; one that needs 3 does not fit, although padding follows.
    return MeasureValueStream(type, At(index), static_cast<int64_t>(m_count) - index);
  }

private:
  // Words taken from the packet, without the padding that m_words also holds.
  uint32_t m_count;
  vec<StreamWord> m_words;
  bool m_ok;
};

void WarnMalformedPacket(const char* what) {
  FormLogLine("[Network] WARNING: Dropped a malformed network packet (%s).\n", what);
}

// A type a peer names: one this process has, or a list or dict over an
// element type it has that is not a list or dict itself. Anything else would
// register a new type for good at a peer's word. Nothing is registered here.
bool IsRemoteTypeName(const char* name) {
  if (FindDataTypeByName(name)) return true;
  const size_t length = std::strlen(name);
  // Seven is the shortest possible form: five characters up to the opening bracket, one for the
  // element name and the closing bracket.
  if (length < 7 || name[length - 1] != ')') return false;
  if (std::strncmp(name, "list(", 5) != 0 && std::strncmp(name, "dict(", 5) != 0) return false;
  // Cuts out what stands between the brackets. "list(abc)" has length 9, so 9 - 6 = 3 characters
  // are taken from offset 5, giving "abc".
  const Str element(name + 5, static_cast<int32_t>(length - 6));
  const DataType* elementType = FindDataTypeByName(element.CStr());
  return elementType && elementType->GetKind() != DATATYPE_LIST && elementType->GetKind() != DATATYPE_DICT;
}

// The type of a remote type name that IsRemoteTypeName allowed.
DataType* ResolveRemoteType(const char* name) { return IsRemoteTypeName(name) ? ResolveDataType(name) : nullptr; }

// One variable's texts and cell count, checked against what is left.
bool ReadVariableHead(PacketReader* in, const char** typeName, const char** name, uint32_t* cells) {
  // On success the reader stands at the first stream cell, and the cells are known to lie inside
  // the packet. On failure some outputs may already be set, which is why callers start them at
  // null and zero.
  return in->Text(typeName) && in->Text(name) && in->Word(cells) && static_cast<uint64_t>(*cells) * 4 <= in->Left();
}

}  // namespace

// ---------------------------------------------------------------- base

NetworkPacket::~NetworkPacket() { m_data.Release(); }

// A buffer too short for a header reads as the value 3: kind none, payload size 0 and receiver
// count 0. The getters built on it therefore need no check of their own.
uint32_t NetworkPacket::ReadHeader() const {
  return m_data.GetSize() >= kPacketHeaderSize ? LoadPacketWord(m_data.GetData()) : static_cast<uint32_t>(NETWORK_PACKET_NONE);
}

// index is not checked here and must be below GetReceiverCount.
uint32_t NetworkPacket::GetReceiver(uint32_t index) const {
  return LoadPacketWord(m_data.GetData() + kPacketHeaderSize + 4 * index);
}

bool NetworkPacket::HasReceiver(uint32_t id) const {
  for (uint32_t i = 0; i < GetReceiverCount(); ++i) {
    if (GetReceiver(i) == id) return true;
  }
  return false;
}

// The payload follows the receiver ids, so its start depends on their number: with two receivers
// it is byte 4 + 8 = 12. Passing the payload size as offset gives the end pointer that the Parse
// methods use.
const uint8_t* NetworkPacket::GetPayload(uint32_t offset) const {
  return m_data.GetData() + kPacketHeaderSize + 4 * GetReceiverCount() + offset;
}

uint8_t* NetworkPacket::Write(uint32_t kind, uint32_t payloadSize, const uint32_t* receivers,
                              uint32_t receiverCount) {
  // The old buffer is let go before the limits are tested, so a failed write does not leave an
  // earlier message in the packet.
  m_data.Release();
  // These limits are the widths of the header fields. A larger payload size would spill into the
  // receiver count bits, and a larger receiver count would be shifted out of the word.
  if (payloadSize > kNetworkPacketMaxPayload || receiverCount > kNetworkPacketMaxReceivers) {
    FormLogLine("[Network] WARNING: A network packet of %u payload bytes for %u receivers exceeds the packet limits.\n",
                payloadSize, receiverCount);
    return nullptr;
  }
  m_data = RDPDataRef::Allocate(kPacketHeaderSize + 4 * receiverCount + payloadSize);
  if (!m_data.IsValid()) return nullptr;
  PacketWriter out{m_data.GetData()};
  // For kind 1, 20 payload bytes and 2 receivers this is 1 | 80 | 0x02000000 = 0x02000051.
  out.Word((kind & 3u) | (payloadSize << 2) | (receiverCount << 24));
  for (uint32_t i = 0; i < receiverCount; ++i) out.Word(receivers[i]);
  return out.at;
}

// The caller owns the returned packet and has to delete it.
NetworkPacket* NetworkPacket::Create(const RDPDataRef& data) {
  if (data.GetSize() < kPacketHeaderSize) {
    WarnMalformedPacket("shorter than its header");
    return nullptr;
  }
  const uint32_t header = LoadPacketWord(data.GetData());
  const uint32_t kind = header & 3u;
  if (kind == NETWORK_PACKET_NONE) return nullptr;
  // The length must match exactly, so surplus bytes are refused just as missing ones are. Header
  // 0x02000051 asks for 4 + 4 * 2 + 20 = 32 bytes.
  const uint64_t expected =
      kPacketHeaderSize + 4ull * (header >> 24) + ((header >> 2) & kNetworkPacketMaxPayload);
  if (expected != data.GetSize()) {
    WarnMalformedPacket("its header does not match its length");
    return nullptr;
  }
  NetworkPacket* packet = nullptr;
  bool parsed = false;
  if (kind == NETWORK_PACKET_PROPERTY) {
    NetworkPropertyPacket* property = new (std::nothrow) NetworkPropertyPacket(data);
    parsed = property && property->IsValid();
    packet = property;
  } else if (kind == NETWORK_PACKET_RPC) {
    NetworkRpcPacket* rpc = new (std::nothrow) NetworkRpcPacket(data);
    parsed = rpc && rpc->IsValid();
    packet = rpc;
  } else {
    // Kind 3 has returned above and kinds 0 and 1 are taken, so this is kind 2.
    NetworkVariablePacket* variables = new (std::nothrow) NetworkVariablePacket(data);
    parsed = variables && variables->IsValid();
    packet = variables;
  }
  if (!parsed) {
    // Reached after a failed parse and after a failed allocation; in the second case packet is
    // null and delete does nothing.
    delete packet;
    return nullptr;
  }
  return packet;
}

// ---------------------------------------------------------------- variables

NetworkVariable::NetworkVariable(const char* name, int32_t value)
    : m_type(g_integerType), m_name(name), m_cellCount(-1), m_cells(nullptr) {
  ValueCell cell;
  SetCellInt(&cell, value);
  WriteValue(&cell);
}

NetworkVariable::NetworkVariable(const char* name, DataType* type, const ValueCell* value)
    : m_type(type), m_name(name), m_cellCount(-1), m_cells(nullptr) {
  WriteValue(value);
}

NetworkVariable::~NetworkVariable() {
  if (m_cells) FreeMem(m_cells);
}

// Counts the cells first, then allocates and writes them. On each early return m_cellCount keeps
// its initial -1, by which NetworkVariablePacket recognises a variable it cannot send.
void NetworkVariable::WriteValue(const ValueCell* value) {
  if (!m_type) return;
  const int64_t count = m_type->CountStreamCells(value, nullptr, -1, nullptr);
  // A value that alone would exceed the payload limit, more than 1048575 cells, is refused before
  // memory is taken for it.
  if (count < 0 || count > kNetworkPacketMaxPayload / 4) return;
  // The extra cell keeps the request above zero bytes for a value that takes no cells.
  m_cells = static_cast<uint32_t*>(TrackedNew(static_cast<size_t>(count + 1) * 4, kNetworkMemoryCategory, __FILE__,
                                              __LINE__, ALLOCATOR_DEFAULT));
  if (!m_cells) return;
  m_cellCount = m_type->WriteToStream(value, m_cells, nullptr, -1, nullptr);
}

NetworkVariablePacket::NetworkVariablePacket(const RDPDataRef& data)
    : NetworkPacket(data), m_variables(kNetworkMemoryCategory, ALLOCATOR_DEFAULT) {
  m_valid = Parse();
}

// Works in two passes that must agree: the first adds up the size of each variable, the second
// writes the same fields in the same order. A field added to one has to be added to the other.
// Each early return leaves m_valid false.
NetworkVariablePacket::NetworkVariablePacket(const uint32_t* receivers, uint32_t receiverCount,
                                             const NetworkVariable* const* variables, uint32_t variableCount)
    : m_variables(kNetworkMemoryCategory, ALLOCATOR_DEFAULT) {
  // Starts with the 4 bytes of the variable count.
  uint64_t payloadSize = 4;
  for (uint32_t i = 0; i < variableCount; ++i) {
    const NetworkVariable* variable = variables[i];
    // One variable without a value abandons the whole packet, not just that variable.
    if (!variable->GetType() || variable->GetCellCount() < 0) {
      FormLogLine("[Network] WARNING: The network variable %s has no value to send.\n", variable->GetName().CStr());
      return;
    }
    // Each text counts its NUL. A 7-character type name, a 2-character name and one cell take 8 +
    // 3 + 4 + 4 = 19 bytes, which makes the payload 23 with the count. The sum is 64 bits wide so
    // that the limit test below sees the true total.
    payloadSize += variable->GetType()->GetName().Length() + 1 + variable->GetName().Length() + 1 + 4 +
                   4ull * static_cast<uint32_t>(variable->GetCellCount());
  }
  if (payloadSize > kNetworkPacketMaxPayload) {
    FormLogLine("[Network] WARNING: The network variables take %llu bytes, more than a packet holds.\n",
                static_cast<unsigned long long>(payloadSize));
    return;
  }
  uint8_t* payload = Write(NETWORK_PACKET_VARIABLES, static_cast<uint32_t>(payloadSize), receivers, receiverCount);
  if (!payload) return;
  PacketWriter out{payload};
  out.Word(variableCount);
  for (uint32_t i = 0; i < variableCount; ++i) {
    const NetworkVariable* variable = variables[i];
    const Str& typeName = variable->GetType()->GetName();
    // The added byte copies the terminating NUL, which PacketReader::Text needs to find the end.
    out.Bytes(typeName.CStr(), static_cast<uint32_t>(typeName.Length()) + 1);
    out.Bytes(variable->GetName().CStr(), static_cast<uint32_t>(variable->GetName().Length()) + 1);
    out.Word(static_cast<uint32_t>(variable->GetCellCount()));
    out.Bytes(variable->GetCells(), 4u * static_cast<uint32_t>(variable->GetCellCount()));
  }
  // Reading the bytes back fills m_variables, so GetVariable and FindVariable work on a built
  // packet as on a received one.
  m_valid = Parse();
}

NetworkVariablePacket::~NetworkVariablePacket() { DestroyValues(); }

// The list is cleared along with the values, so running this again, from a second Parse or the
// destructor, does not destroy a value twice.
void NetworkVariablePacket::DestroyValues() {
  for (NetworkReceivedVariable& variable : m_variables) variable.type->DestroyValue(variable.value);
  m_variables.Clear();
}

// Makes two passes over the same bytes, names first and values second. Variables read before a
// failure stay in m_variables and are destroyed by the next Parse or the destructor.
bool NetworkVariablePacket::Parse() {
  DestroyValues();
  PacketReader in{GetPayload(0), GetPayload(GetPayloadSize())};
  uint32_t count = 0;
  if (!in.Word(&count)) {
    WarnMalformedPacket("no variable count");
    return false;
  }
  // Every name is looked at before any type is made for one of them.
  PacketReader scan = in;
  // The scan moves a copy of the reader, so in still stands at the first variable for the second
  // pass. An inflated count ends quickly: an entry takes at least 6 bytes, two NULs and a cell
  // count, and the scan fails once the bytes run out.
  for (uint32_t i = 0; i < count; ++i) {
    const char* typeName = nullptr;
    const char* name = nullptr;
    uint32_t cells = 0;
    if (!ReadVariableHead(&scan, &typeName, &name, &cells)) {
      WarnMalformedPacket("a variable runs past the packet");
      return false;
    }
    if (!IsRemoteTypeName(typeName)) {
      FormLogLine("[Network] WARNING: The network variable %s has the unknown type %s.\n", name, typeName);
      return false;
    }
    scan.Skip(4ull * cells);
  }
  for (uint32_t i = 0; i < count; ++i) {
    const char* typeName = nullptr;
    const char* name = nullptr;
    uint32_t cells = 0;
    DataType* type = ReadVariableHead(&in, &typeName, &name, &cells) ? ResolveRemoteType(typeName) : nullptr;
    if (!type) {
      FormLogLine("[Network] WARNING: The network variable %s has the unknown type %s.\n", name, typeName);
      return false;
    }
    StagedPacketWords words(in.at, cells);
    // The value must use exactly the cells announced. If 3 are announced and the type takes 2, the
    // packet is dropped, since the announced count also decides where the next variable begins.
    if (!words.IsOk() || words.Measure(type, 0) != static_cast<int64_t>(cells)) {
      WarnMalformedPacket("a variable's cells are not one value of its type");
      return false;
    }
    NetworkReceivedVariable variable;
    variable.type = type;
    variable.name = name;
    // The cells start out as zero, so the type does not read a value over leftover stack contents.
    ClearCells(variable.value, kMaxValueCells);
    type->ReadFromStream(words.At(0), variable.value, nullptr, -1, nullptr, nullptr);
    if (!m_variables.PushBack(variable)) {
      // The value did not get into m_variables, so DestroyValues will not see it and it has to be
      // destroyed here. After a successful push the list is responsible for it.
      type->DestroyValue(variable.value);
      return false;
    }
    in.Skip(4ull * cells);
  }
  return true;
}

// With duplicate names the first one in packet order is returned. The pointer goes into
// m_variables and ends with the next Parse or with the packet.
const NetworkReceivedVariable* NetworkVariablePacket::FindVariable(const char* name) const {
  for (const NetworkReceivedVariable& variable : m_variables) {
    if (std::strcmp(variable.name, name) == 0) return &variable;
  }
  return nullptr;
}

// ---------------------------------------------------------------- properties

namespace {

// Appends the property id and the value's stream cells; false when the
// property has no value type or its value cannot be staged.
bool AppendReplicatedValue(Entity* entity, uint32_t propertyId, vec<uint32_t>* words) {
  PropertyType* property = FindPropertyType(propertyId);
  DataType* type = property ? property->GetValueType() : nullptr;
  if (!type) return false;
  // The value is borrowed from the entity (list and text values point at
  // its own storage): written, never destroyed.
  ValueCell value[kMaxValueCells] = {};
  entity->GetProperty(static_cast<int32_t>(propertyId), value);
  // A negative count means the value cannot be written as a stream; scratch then stays null and
  // nothing is appended.
  const int64_t count = type->CountStreamCells(value, entity, static_cast<int32_t>(propertyId), nullptr);
  uint32_t* scratch = count >= 0 ? ReserveValueScratchBuffer(count + 1) : nullptr;
  bool ok = scratch != nullptr;
  if (ok) {
    const int32_t written = type->WriteToStream(value, scratch, entity, static_cast<int32_t>(propertyId), nullptr);
    // The id goes in front of its cells, so a value of 2 cells adds 3 words. ApplyEntity relies on
    // this order to walk the values.
    ok = words->PushBack(propertyId);
    for (int32_t i = 0; ok && i < written; ++i) ok = words->PushBack(scratch[i]);
  }
  return ok;
}

// One entity's ids and values, kept aside until the total payload size is known and the buffer can
// be allocated. The building constructor owns these objects and deletes them.
struct PropertyPacketEntity {
  vec<uint32_t> path;
  vec<uint32_t> words;
};

}  // namespace

NetworkPropertyPacket::NetworkPropertyPacket(const RDPDataRef& data)
    : NetworkPacket(data),
      m_paths(kNetworkMemoryCategory, ALLOCATOR_DEFAULT),
      m_wordCounts(kNetworkMemoryCategory, ALLOCATOR_DEFAULT),
      m_words(kNetworkMemoryCategory, ALLOCATOR_DEFAULT) {
  m_valid = Parse();
}

NetworkPropertyPacket::NetworkPropertyPacket(const uint32_t* receivers, uint32_t receiverCount, uint32_t time,
                                             NetworkPendingEntityMap& entities)
    : m_paths(kNetworkMemoryCategory, ALLOCATOR_DEFAULT),
      m_wordCounts(kNetworkMemoryCategory, ALLOCATOR_DEFAULT),
      m_words(kNetworkMemoryCategory, ALLOCATOR_DEFAULT) {
  vec<PropertyPacketEntity*> used(kNetworkMemoryCategory, ALLOCATOR_DEFAULT);
  // Starts with the 4-byte time and the 4-byte entity count.
  uint64_t payloadSize = 8;
  for (auto it = entities.begin(); it != entities.end(); ++it) {
    Entity* entity = it->GetValue().entity.Get();
    Node* node = static_cast<Node*>(CastToNode(entity));
    if (!node) continue;
    PropertyPacketEntity* packed = new (std::nothrow) PropertyPacketEntity();
    if (!packed) break;
    GetEntityIdPath(node, &packed->path);
    const vec<uint32_t>& ids = it->GetValue().propertyIds;
    // A property that cannot be appended is left out, and the entity's other properties still go.
    for (int i = 0; i < ids.Count(); ++i) AppendReplicatedValue(node, ids[i], &packed->words);
    // The path length is sent as one byte and the word count as two. Larger counts would be cut by
    // the casts below, so such an entity is skipped while the others are still sent.
    if (packed->path.Count() > static_cast<int>(kNetworkPacketMaxPathIds) ||
        packed->words.Count() > static_cast<int>(kNetworkPacketMaxWords)) {
      FormLogLine("[Network] WARNING: The replicated values of %s do not fit a property packet.\n",
                  node->GetDisplayName(true).CStr());
      delete packed;
      continue;
    }
    // The 3 bytes are the path length and the word count. A path of 2 ids with 5 words takes 4 * 7
    // + 3 = 31 bytes.
    payloadSize += 4ull * (packed->path.Count() + packed->words.Count()) + 3;
    used.PushBack(packed);
  }
  uint8_t* payload = payloadSize <= kNetworkPacketMaxPayload
                         ? Write(NETWORK_PACKET_PROPERTY, static_cast<uint32_t>(payloadSize), receivers, receiverCount)
                         : nullptr;
  if (payload) {
    PacketWriter out{payload};
    out.Word(time);
    out.Word(static_cast<uint32_t>(used.Count()));
    for (PropertyPacketEntity* packed : used) {
      out.Byte(static_cast<uint8_t>(packed->path.Count()));
      out.Bytes(packed->path.Data(), 4u * static_cast<uint32_t>(packed->path.Count()));
      out.Half(static_cast<uint16_t>(packed->words.Count()));
      out.Bytes(packed->words.Data(), 4u * static_cast<uint32_t>(packed->words.Count()));
    }
    m_valid = Parse();
  } else if (payloadSize > kNetworkPacketMaxPayload) {
    // This warning covers the payload size alone; Write gives its own when there are too many
    // receivers.
    FormLogLine("[Network] WARNING: The replicated values take %llu bytes, more than a packet holds.\n",
                static_cast<unsigned long long>(payloadSize));
  }
  // Runs whether or not the packet could be written, since the collected entities are owned here
  // either way.
  for (PropertyPacketEntity* packed : used) delete packed;
}

NetworkPropertyPacket::~NetworkPropertyPacket() { ClearParsed(); }

// The path vectors are on the heap and owned by m_paths. The entries of m_words point into the
// message bytes, so there is nothing to free for them.
void NetworkPropertyPacket::ClearParsed() {
  m_words.Clear();
  m_wordCounts.Clear();
  for (vec<uint32_t>* path : m_paths) delete path;
  m_paths.Clear();
}

// Entity i is spread over m_paths, m_wordCounts and m_words at the same index. After a failure
// midway m_paths can be one entry longer than the others, so Apply needs a packet whose IsValid is
// true. The words are checked for length here; their meaning is checked when they are applied.
bool NetworkPropertyPacket::Parse() {
  ClearParsed();
  PacketReader in{GetPayload(0), GetPayload(GetPayloadSize())};
  uint32_t count = 0;
  if (!in.Word(&m_time) || !in.Word(&count)) {
    WarnMalformedPacket("no time or entity count");
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t pathLength = 0;
    uint16_t wordCount = 0;
    vec<uint32_t>* path = new (std::nothrow) vec<uint32_t>(kNetworkMemoryCategory, ALLOCATOR_DEFAULT);
    // The path is stored before its ids are read, so ClearParsed frees it if a later read fails.
    // If storing it fails, it is deleted right here.
    if (!path || !m_paths.PushBack(path)) {
      delete path;
      return false;
    }
    // The reads run from left to right in the order of the layout and stop at the first that
    // fails.
    if (!in.Byte(&pathLength) || !in.Path(pathLength, path) || !in.Half(&wordCount) ||
        static_cast<uint32_t>(wordCount) * 4 > in.Left()) {
      WarnMalformedPacket("a property entity runs past the packet");
      return false;
    }
    m_wordCounts.PushBack(wordCount);
    m_words.PushBack(in.at);
    in.Skip(4u * wordCount);
  }
  if (in.Left() != 0) {
    WarnMalformedPacket("bytes after the last property entity");
    return false;
  }
  return true;
}

// An entity that cannot be applied, or only in part, does not keep the following ones from being
// applied.
void NetworkPropertyPacket::Apply(NetworkManager* manager) {
  for (int i = 0; i < GetEntityCount(); ++i) ApplyEntity(i, manager);
}

void NetworkPropertyPacket::ApplyEntity(int index, NetworkManager* manager) {
  const vec<uint32_t>& path = GetPath(index);
  Node* node = ResolveEntityIdPath(path.Data(), path.Count());
  if (!node) {
    FormLogLine("[Network] WARNING: The property packet node could not be found on the client.");
    return;
  }
  // Peers set only what the game put on the network: nodes registered for
  // replication, and of those only the properties their replication names.
  if (!node->GetReplicationTable()) {
    FormLogLine("[Network] WARNING: Dropped the property values for %s, which is not registered for replication.\n",
                node->GetDisplayName(true).CStr());
    return;
  }
  const uint32_t count = m_wordCounts[index];
  StagedPacketWords words(m_words[index], count);
  if (!words.IsOk()) return;
  uint32_t at = 0;
  // Each round takes an id and then as many cells as its type needs. For 7 words holding values of
  // 2 and 3 cells, at goes 0, 1, 3, 4, 7 and the loop ends exactly at count.
  while (at < count) {
    const uint32_t propertyId = *words.At(at++);
    PropertyType* property = FindPropertyType(propertyId);
    DataType* type = property ? property->GetValueType() : nullptr;
    // Past an unknown id there is no telling where the next id starts.
    if (!type) {
      FormLogLine("[Network] WARNING: The property packet names the unknown property id %u; the rest of its node's "
                  "values are dropped.\n",
                  propertyId);
      return;
    }
    const int64_t used = words.Measure(type, at);
    // Without a size the next id cannot be found, so the rest is dropped. Properties set in
    // earlier rounds stay set.
    if (used < 0) {
      WarnMalformedPacket("a property value runs past its node's words");
      return;
    }
    ValueCell value[kMaxValueCells] = {};
    type->ReadFromStream(words.At(at), value, node, static_cast<int32_t>(propertyId), nullptr, nullptr);
    int receivers = 0;
    // A refused property does not end the loop: its size is already known, so the walk can go on
    // with the next id.
    if (!GetReplicationReceivers(node, static_cast<int32_t>(propertyId), &receivers)) {
      FormLogLine("[Network] WARNING: Dropped the value of property %u for %s, which does not replicate it.\n",
                  propertyId, node->GetDisplayName(true).CStr());
    } else if (node->GetType()->HasProperty(static_cast<int32_t>(propertyId))) {
      // The value is set before the manager is told, so the node already holds it when
      // OnPropertyReplicated runs. A property that the node's type lacks is passed over without a
      // warning.
      node->SetProperty(static_cast<int32_t>(propertyId), value);
      if (manager) manager->OnPropertyReplicated(node, propertyId, m_time);
    }
    // Reached for refused values too, because the value was read before the replication test and
    // has to be destroyed either way.
    type->DestroyValue(value);
    at += static_cast<uint32_t>(used);
  }
}

// ---------------------------------------------------------------- remote calls

NetworkRpcPacket::NetworkRpcPacket(const RDPDataRef& data)
    : NetworkPacket(data), m_path(kNetworkMemoryCategory, ALLOCATOR_DEFAULT) {
  m_valid = Parse();
}

NetworkRpcPacket::NetworkRpcPacket(const uint32_t* receivers, uint32_t receiverCount, const uint32_t* path,
                                   uint32_t pathLength, uint32_t messageId, const uint32_t* argumentWords,
                                   uint32_t argumentWordCount)
    : m_path(kNetworkMemoryCategory, ALLOCATOR_DEFAULT) {
  // Keeps both counts within their one-byte and two-byte fields. It also bounds the size below to
  // 263171 bytes, so the 32-bit sum cannot overflow.
  if (pathLength > kNetworkPacketMaxPathIds || argumentWordCount > kNetworkPacketMaxWords) return;
  // In order: path length, path, message id, word count, arguments, trailing word. A path of 2 ids
  // with 3 argument words takes 1 + 8 + 4 + 2 + 12 + 4 = 31 bytes.
  const uint32_t payloadSize = 1 + 4 * pathLength + 4 + 2 + 4 * argumentWordCount + 4;
  uint8_t* payload = Write(NETWORK_PACKET_RPC, payloadSize, receivers, receiverCount);
  if (!payload) return;
  PacketWriter out{payload};
  out.Byte(static_cast<uint8_t>(pathLength));
  out.Bytes(path, 4 * pathLength);
  out.Word(messageId);
  out.Half(static_cast<uint16_t>(argumentWordCount));
  out.Bytes(argumentWords, 4 * argumentWordCount);
  out.Word(0);
  m_valid = Parse();
}

// Checks where the fields lie but not what the arguments mean; that needs the message type, which
// Execute looks up.
bool NetworkRpcPacket::Parse() {
  m_path.Clear();
  PacketReader in{GetPayload(0), GetPayload(GetPayloadSize())};
  uint8_t pathLength = 0;
  if (!in.Byte(&pathLength) || !in.Path(pathLength, &m_path) || !in.Word(&m_messageId) ||
      !in.Half(&m_argumentWordCount) || static_cast<uint32_t>(m_argumentWordCount) * 4 > in.Left()) {
    WarnMalformedPacket("the remote call runs past the packet");
    return false;
  }
  m_argumentWords = in.at;
  in.Skip(4u * m_argumentWordCount);
  // The trailing word must be the last 4 bytes, so an argument count that is too small is caught
  // here as well.
  if (!in.Word(&m_trailingWord) || in.Left() != 0) {
    WarnMalformedPacket("the remote call's trailing word does not end the packet");
    return false;
  }
  return true;
}

// All checks, including measuring every argument, come before the block is allocated, so a refused
// call has nothing to undo.
void NetworkRpcPacket::Execute() {
  Node* node = ResolveEntityIdPath(m_path.Data(), m_path.Count());
  if (!node) {
    FormLogLine("[Network] WARNING: The RPC node could not be found on the client.");
    return;
  }
  // Remote calls reach only what the game put on the network.
  if (!node->GetReplicationTable()) {
    FormLogLine("[Network] WARNING: Dropped a remote call to %s, which is not registered for replication.\n",
                node->GetDisplayName(true).CStr());
    return;
  }
  MessageType* message = FindMessageType(m_messageId);
  if (!message) {
    FormLogLine("[Network] WARNING: The RPC message could not be found on the client: %d\n",
                static_cast<int32_t>(m_messageId));
    return;
  }
  // Only what the node's script handles: the engine's messages of every
  // entity (cloning, replication, suspending ...) are not a peer's to call.
  Script* script = node->GetType() ? node->GetType()->GetScript() : nullptr;
  if (!script || !script->FindMessageEntry(m_messageId)) {
    FormLogLine("[Network] WARNING: Dropped a remote call to %s: its script does not handle message %d.\n",
                node->GetDisplayName(true).CStr(), static_cast<int32_t>(m_messageId));
    return;
  }
  StagedPacketWords words(m_argumentWords, m_argumentWordCount);
  if (!words.IsOk()) return;
  uint32_t at = 0;
  // Entry 0 is the result, for which the packet carries no words, so the arguments begin at entry
  // 1.
  for (int i = 1; i < message->GetEntryCount(); ++i) {
    const int64_t used = words.Measure(message->GetEntry(i).m_valueType, at);
    if (used < 0) {
      WarnMalformedPacket("the remote call's words are not its message's arguments");
      return;
    }
    at += static_cast<uint32_t>(used);
  }
  // Surplus words are refused too: a message whose arguments take 1 and 2 cells needs exactly 3
  // words.
  if (at != m_argumentWordCount) {
    WarnMalformedPacket("the remote call's words are not its message's arguments");
    return;
  }
  // At least one cell is allocated, even for a message that has none.
  const int32_t totalCells = message->GetTotalCells() > 0 ? message->GetTotalCells() : 1;
  ValueCell* block = static_cast<ValueCell*>(TrackedNew(sizeof(ValueCell) * static_cast<size_t>(totalCells),
                                                        kRpcArgumentMemoryCategory, __FILE__, __LINE__,
                                                        ALLOCATOR_DEFAULT));
  if (!block) return;
  // The result's cells are not filled from the packet but are destroyed with the rest below, so
  // they must start out as zero.
  ClearCells(block, totalCells);
  at = 0;
  for (int i = 1; i < message->GetEntryCount(); ++i) {
    const MessageTypeEntry& entry = message->GetEntry(i);
    // Each argument goes to the cell offset its entry names, while at follows the packed words.
    // The measuring pass has already shown that these reads stay within the words.
    at += static_cast<uint32_t>(entry.m_valueType->ReadFromStream(words.At(at), block + entry.m_cellOffset, node, -1,
                                                                   nullptr, nullptr));
  }
  node->SendScriptMessage(m_messageId, block);
  DataType* result = message->GetResultType();
  if (result && result != g_nothingType) FormLogLine("Return value from RPC is currently ignored!");
  // The result is dropped with the arguments.
  for (int i = 0; i < message->GetEntryCount(); ++i) {
    const MessageTypeEntry& entry = message->GetEntry(i);
    entry.m_valueType->DestroyValue(block + entry.m_cellOffset);
  }
  // The block goes last, because destroying the values above still reads their cells.
  FreeMem(block);
}
