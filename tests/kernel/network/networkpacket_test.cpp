// Engine packets: layouts and sizes, parsing back what the builders wrote,
// the checks on received bytes, applying property values and executing
// remote calls on a small scene.
#include "kernel/network/packets/networkpacket.h"

#include <cstring>
#include <string>
#include <vector>

#include "kernel/scenegraph/scene.h"
#include "kernel/script/entity/replication.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/network/networkscriptfixture.h"
#include "tests/support/logcapture.h"

namespace {

// Checks packets from two sides: those the builder classes make, and byte strings put together by
// hand to hold what a builder would not write. Both go through NetworkPacket::Create, which
// returns null for bytes that fail its checks; a parsed packet is then applied or executed on the
// fixture's nodes, found by their id paths from the scene root. PutWord, PacketBytes and
// PropertyPayload stack up to a whole property message, which ApplyBytes parses and applies.
// Parsing and applying fail separately: a packet can parse and still be refused, in part or whole,
// with a warning once it meets the scene.
std::vector<uint8_t> BytesOf(const NetworkPacket& packet) {
  const RDPDataRef& data = packet.GetData();
  return std::vector<uint8_t>(data.GetData(), data.GetData() + data.GetSize());
}

RDPDataRef DataOf(const std::vector<uint8_t>& bytes) {
  return RDPDataRef::Copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Appends the four bytes as they lie in memory, so the expected layouts, which have the low byte
// first, hold on a little-endian machine.
void PutWord(std::vector<uint8_t>* bytes, uint32_t word) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&word);
  bytes->insert(bytes->end(), p, p + 4);
}

// A whole packet from a payload: the header and the receivers in front.
std::vector<uint8_t> PacketBytes(uint32_t kind, const std::vector<uint32_t>& receivers,
                                 const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> bytes;
  // One word holds three fields: the kind in the lowest two bits, the payload size in bytes from
  // bit 2 and the receiver count from bit 24. Kind 2, 25 bytes and one receiver give 2 + 100 +
  // 0x01000000 = 0x01000066. A payload has to stay below 4194304 bytes, or its size would run into
  // the receiver count.
  PutWord(&bytes, kind | (static_cast<uint32_t>(payload.size()) << 2) |
                      (static_cast<uint32_t>(receivers.size()) << 24));
  for (uint32_t receiver : receivers) PutWord(&bytes, receiver);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// A property payload of one entity.
std::vector<uint8_t> PropertyPayload(uint32_t time, const std::vector<uint32_t>& path,
                                     const std::vector<uint32_t>& words) {
  std::vector<uint8_t> payload;
  PutWord(&payload, time);
  PutWord(&payload, 1);
  // The path length has a single byte, so a path can hold at most 255 ids.
  payload.push_back(static_cast<uint8_t>(path.size()));
  for (uint32_t id : path) PutWord(&payload, id);
  const uint16_t count = static_cast<uint16_t>(words.size());
  // The word count takes two bytes, low byte first, with no padding around it, so the words after
  // it are usually not aligned. One id in the path and two words make 4 + 4 + 1 + 4 + 2 + 8 = 23
  // bytes.
  payload.push_back(static_cast<uint8_t>(count & 0xFF));
  payload.push_back(static_cast<uint8_t>(count >> 8));
  for (uint32_t word : words) PutWord(&payload, word);
  return payload;
}

class NetworkPacketTest : public NetworkScriptFixture {
protected:
  // Applies a packet made from bytes; false when it did not parse.
  bool ApplyBytes(const std::vector<uint8_t>& bytes, NetworkManager* manager = nullptr) {
    NetworkPacket* packet = NetworkPacket::Create(DataOf(bytes));
    if (!packet) return false;
    EXPECT_EQ(static_cast<uint32_t>(NETWORK_PACKET_PROPERTY), packet->GetKind());
    // True is returned whatever Apply makes of the values; tests that expect a refusal look at the
    // log and the nodes. Without a manager there are no replication callbacks to hear the values.
    static_cast<NetworkPropertyPacket*>(packet)->Apply(manager);
    delete packet;
    return true;
  }
  bool Visible(Entity* entity) {
    ValueCell cell[kMaxValueCells] = {};
    entity->GetProperty(static_cast<int32_t>(PropertyId("visible")), cell);
    return GetCellTruth(cell);
  }
  // The stream words of a text value.
  static std::vector<uint32_t> TextWords(const char* text) {
    ValueCell cell;
    SetCellText(&cell, text);
    // Room for one word more than the count, then cut to the length WriteToStream reports, so the
    // result has exactly the words a packet would carry.
    std::vector<uint32_t> words(static_cast<size_t>(g_stringType->CountStreamCells(&cell, nullptr, -1, nullptr)) + 1);
    words.resize(static_cast<size_t>(g_stringType->WriteToStream(&cell, words.data(), nullptr, -1, nullptr)));
    return words;
  }
};

TEST_F(NetworkPacketTest, VariablePacketLayoutAndParse) {
  NetworkVariable type("type", 0);
  const NetworkVariable* variables[] = {&type};
  const uint32_t host = kNetworkHostParticipant;
  NetworkVariablePacket packet(&host, 1, variables, 1);
  ASSERT_TRUE(packet.IsValid());
  // 4 for the number of variables, 8 for "integer" and 5 for "type" with their ending zeros, 4 for
  // the cell count and 4 for the one cell make 25. The header and one receiver add 8, which gives
  // the 33 below.
  EXPECT_EQ(25u, packet.GetPayloadSize());
  EXPECT_EQ(33u, packet.GetData().GetSize());
  uint32_t header = 0;
  std::memcpy(&header, packet.GetData().GetData(), 4);
  EXPECT_EQ(0x01000066u, header);
  EXPECT_EQ(1u, packet.GetReceiverCount());
  EXPECT_EQ(0xFFFFu, packet.GetReceiver(0));
  const NetworkReceivedVariable* found = packet.FindVariable("type");
  ASSERT_NE(nullptr, found);
  EXPECT_EQ(g_integerType, found->type);
  EXPECT_EQ(0, GetCellInt(found->value));
  // Names are compared with regard to case.
  EXPECT_EQ(nullptr, packet.FindVariable("Type"));

  // A list travels as its type's stream form and comes back equal.
  ListType* list = static_cast<ListType*>(ResolveDataType("list(integer)"));
  ValueCell value;
  list->InitValue(&value);
  ListStorage* storage = ListType::GetStorage(&value);
  ASSERT_TRUE(storage->Resize(3));
  // The elements are -1, 9 and 19, so a negative number makes the trip too.
  for (int i = 0; i < 3; ++i) SetCellInt(&(*storage)[i], 10 * i - 1);
  NetworkVariable id("id", list, &value);
  NetworkVariable kind("type", 1);
  const NetworkVariable* two[] = {&kind, &id};
  const uint32_t receivers[] = {0, 4};
  NetworkVariablePacket built(receivers, 2, two, 2);
  ASSERT_TRUE(built.IsValid());
  // The first variable takes 21 bytes as above. The second has "list(integer)" with its zero in
  // 14, "id" in 3, the cell count in 4 and four cells in 16: the length and the three elements.
  // With the leading count that is 62.
  EXPECT_EQ(4u + (8 + 5 + 4 + 4) + (14 + 3 + 4 + 4 * 4), built.GetPayloadSize());
  NetworkPacket* parsed = NetworkPacket::Create(built.GetData());
  ASSERT_NE(nullptr, parsed);
  ASSERT_EQ(static_cast<uint32_t>(NETWORK_PACKET_VARIABLES), parsed->GetKind());
  const NetworkReceivedVariable* back = static_cast<NetworkVariablePacket*>(parsed)->FindVariable("id");
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(list, back->type);
  EXPECT_TRUE(list->Equals(&value, back->value));
  delete parsed;
  // The list was set up by hand with InitValue, so its storage has to be released through the type
  // as well.
  list->DestroyValue(&value);
}

// Each case changes one thing in a packet that parses, or builds a short one by hand. In the good
// packet the header is at 0, the receiver at 4, the variable count at 8, the type name at 12, the
// variable name at 20, the cell count at 25 and the cell at 29.
TEST_F(NetworkPacketTest, MalformedMessagesAreDroppedWithAWarning) {
  NetworkVariable type("type", 2);
  const NetworkVariable* variables[] = {&type};
  const uint32_t host = kNetworkHostParticipant;
  NetworkVariablePacket good(&host, 1, variables, 1);
  const std::vector<uint8_t> bytes = BytesOf(good);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The header still claims 25 payload bytes while 24 are left.
  std::vector<uint8_t> shortByOne(bytes.begin(), bytes.end() - 1);
  std::vector<uint8_t> noNul = bytes;
  // Overwrites everything from the type name on, so a search for the ending zero would run past
  // the message if it were not bounded.
  for (size_t i = 12; i < noNul.size(); ++i) noNul[i] = 'x';
  // The type name at offset 12, "integer", becomes "integex".
  std::vector<uint8_t> unknownType = bytes;
  ASSERT_EQ('r', unknownType.at(18));
  unknownType[18] = 'x';
  std::vector<uint8_t> longCells = bytes;
  // Nine cells are claimed and four bytes remain.
  longCells[bytes.size() - 8] = 9;  // the cell count
  std::vector<uint8_t> manyReceivers = bytes;
  // The top byte of the header is the receiver count: 200 receivers would need 800 bytes, and the
  // message has 33.
  manyReceivers[3] = 200;
  const std::vector<uint8_t> shortList =
      PacketBytes(NETWORK_PACKET_VARIABLES, {},
                  [] {
                    std::vector<uint8_t> p;
                    PutWord(&p, 1);
                    const char names[] = "list(integer)\0id";
                    // The size of the array includes the zero the compiler adds after "id", so
                    // both names are properly ended and parsing gets as far as the cells.
                    p.insert(p.end(), names, names + sizeof(names));
                    // Two cells are claimed and two are present, so the bounds of the packet are
                    // kept. It is the list's own length, 5 with a single element after it, that
                    // has to be caught while reading the value.
                    PutWord(&p, 2);
                    PutWord(&p, 5);  // five elements claimed, one given
                    PutWord(&p, 1);
                    return p;
                  }());
  const Case cases[] = {
      {"header only half there", {0x66, 0x00}},
      {"one byte short", shortByOne},
      {"receivers past the end", manyReceivers},
      {"text without its end", noNul},
      {"unknown type name", unknownType},
      {"cells past the end", longCells},
      {"list longer than its cells", shortList},
      {"property entity past the end", PacketBytes(NETWORK_PACKET_PROPERTY, {}, {1, 0, 0, 0, 1, 0, 0, 0, 3, 1})},
      {"remote call without its trailing word", PacketBytes(NETWORK_PACKET_RPC, {}, {0, 1, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    LogCapture capture;
    EXPECT_EQ(nullptr, NetworkPacket::Create(DataOf(c.bytes))) << c.what;
    EXPECT_NE(std::string::npos, capture.Text().find("[Network] WARNING:")) << c.what;
  }
  // Kind 3 makes no packet, and says nothing.
  LogCapture capture;
  EXPECT_EQ(nullptr, NetworkPacket::Create(DataOf(PacketBytes(NETWORK_PACKET_NONE, {}, {}))));
  EXPECT_EQ("", capture.Text());
}

TEST_F(NetworkPacketTest, IdPathsRoundTripThroughNestedNodes) {
  Node* a = MakeWatcher("a", 0x101);
  Node* b = MakePlainNode(0x202, a);
  Node* c = MakeWatcher("c", 0x303, b);
  // A second child of "a", used below for a path that leaves the right branch halfway.
  MakePlainNode(0x404, a);
  vec<uint32_t> path;
  GetEntityIdPath(c, &path);
  // The path runs from the outermost node down to the entity and leaves out the scene root, which
  // is why an empty path resolves to the root itself.
  ASSERT_EQ(3, path.Count());
  EXPECT_EQ(0x101u, path[0]);
  EXPECT_EQ(0x202u, path[1]);
  EXPECT_EQ(0x303u, path[2]);
  EXPECT_EQ(c, ResolveEntityIdPath(path.Data(), path.Count()));
  EXPECT_EQ(m_root, ResolveEntityIdPath(nullptr, 0));
  // All three ids exist in the scene, but 0x303 is not a child of 0x404. Each id has to be looked
  // up among the children of the node before it, not anywhere in the tree.
  const uint32_t wrong[] = {0x101, 0x404, 0x303};
  EXPECT_EQ(nullptr, ResolveEntityIdPath(wrong, 3));
  // Without a scene root nothing resolves.
  m_scene->m_root = nullptr;
  EXPECT_EQ(nullptr, ResolveEntityIdPath(path.Data(), path.Count()));
  m_scene->m_root = m_root;
}

// Four entities are pending and two are written: "gone" is deleted before the packet is built, and
// the plain entity is not a node and so has no id path.
TEST_F(NetworkPacketTest, PropertyPacketSizesAndLiveNodesOnly) {
  Node* a = MakeWatcher("a", 0x11);
  Node* b = MakeWatcher("b", 0x22, a);
  Node* gone = MakeWatcher("gone", 0x33);
  Entity* plain = m_kit->CreateNativeEntity("Entity");
  ASSERT_NE(nullptr, plain);
  SetLevel(a, 4);
  SetLevel(b, -7);
  ValueCell text;
  SetCellText(&text, "hello");
  b->SetProperty(static_cast<int32_t>(PropertyId("label")), &text);
  NetworkPendingEntityMap map(93, 0, 101);
  const uint32_t level = PropertyId("level");
  const uint32_t label = PropertyId("label");
  for (Entity* entity : {static_cast<Entity*>(a), static_cast<Entity*>(b), static_cast<Entity*>(gone), plain}) {
    NetworkPendingEntity* pending = map.FindOrInsert(entity);
    // The entry holds a reference next to the key. The key of a deleted entity stays in the map as
    // a bare pointer, and the reference is what tells the packet that the entity is gone.
    pending->entity.Set(entity);
    pending->propertyIds.PushBack(level);
  }
  map.Find(b)->propertyIds.PushBack(label);
  DeleteEntity(gone);
  const uint32_t receiver = 3;
  // The map holds ids without values; the packet reads the values from the nodes while it is being
  // built, so later changes to the nodes do not reach it.
  NetworkPropertyPacket packet(&receiver, 1, 777, map);
  ASSERT_TRUE(packet.IsValid());
  ASSERT_EQ(2, packet.GetEntityCount());
  EXPECT_EQ(777u, packet.GetTime());
  // a: path 1, words 2 (id, value); b: path 2, words 2 + 1 + the text's.
  const uint32_t textWords = static_cast<uint32_t>(TextWords("hello").size());
  // The first 8 bytes are the time and the entity count. An entity adds 3 bytes, for its path
  // length and word count, to its words: "a" takes 4 * 3 + 3 = 15.
  EXPECT_EQ(8u + (4 * (1 + 2) + 3) + (4 * (2 + 3 + textWords) + 3), packet.GetPayloadSize());

  // Applied elsewhere: the same paths carry the values to nodes that
  // replicate them.
  a->AddPropertyReplication(static_cast<int32_t>(level), true, 0xFFFF);
  b->AddPropertyReplication(static_cast<int32_t>(level), true, 0xFFFF);
  b->AddPropertyReplication(static_cast<int32_t>(label), true, 0xFFFF);
  // The values are wiped first, so that 4, -7 and "hello" below can only have come out of the
  // packet.
  SetLevel(a, 0);
  SetLevel(b, 0);
  SetCellText(&text, "");
  b->SetProperty(static_cast<int32_t>(label), &text);
  NetworkPacket* parsed = NetworkPacket::Create(packet.GetData());
  ASSERT_NE(nullptr, parsed);
  EXPECT_EQ(BytesOf(packet), BytesOf(*parsed));
  static_cast<NetworkPropertyPacket*>(parsed)->Apply(nullptr);
  delete parsed;
  EXPECT_EQ(4, Level(a));
  EXPECT_EQ(-7, Level(b));
  EXPECT_EQ("hello", m_kit->TextProperty(b, "label"));
}

TEST_F(NetworkPacketTest, ApplyingStopsAtAnUnknownIdAndSkipsPropertiesTheNodeLacks) {
  Node* watcher = MakeWatcher("w", 0x51);
  Node* plain = MakePlainNode(0x52);
  const uint32_t level = PropertyId("level");
  const uint32_t visible = PropertyId("visible");
  const uint32_t unknown = 0x0BADBEEFu;
  // Makes sure that no registered property has this id, on which the case below depends.
  ASSERT_EQ(nullptr, FindPropertyType(unknown));
  watcher->AddPropertyReplication(static_cast<int32_t>(level), true, 0xFFFF);
  plain->AddPropertyReplication(static_cast<int32_t>(visible), true, 0xFFFF);
  {
    // The words after an unknown id are values, not ids: none of them
    // applies, also not one that happens to read as a property id.
    LogCapture capture;
    // The first pair is applied, so level is 5. The type of the unknown id would tell how many
    // words its value has; without it the next id cannot be located, and the rest of this node's
    // words is given up, including the 9.
    ASSERT_TRUE(ApplyBytes(PacketBytes(NETWORK_PACKET_PROPERTY, {},
                                       PropertyPayload(1, {0x51}, {level, 5, unknown, level, 9}))));
    EXPECT_EQ(5, Level(watcher));
    EXPECT_NE(std::string::npos, capture.Text().find("unknown property id"));
  }
  {
    // The plain node has (and replicates) no "level": it is read, dropped,
    // and the next property is found after its cell.
    SetLevel(plain, 0);
    ASSERT_TRUE(Visible(plain));
    // The id is known to the registry even though this node lacks the property, so its type gives
    // the length to skip: one cell for 77, after which "visible" is read from the right place.
    ASSERT_TRUE(ApplyBytes(PacketBytes(NETWORK_PACKET_PROPERTY, {},
                                       PropertyPayload(1, {0x52}, {level, 77, visible, 0}))));
    EXPECT_FALSE(Visible(plain));
  }
  {
    LogCapture capture;
    ASSERT_TRUE(ApplyBytes(PacketBytes(NETWORK_PACKET_PROPERTY, {}, PropertyPayload(1, {0x99}, {level, 1}))));
    EXPECT_EQ("[Network] WARNING: The property packet node could not be found on the client.", capture.Text());
  }
  {
    // A text whose length runs past the node's words is not read.
    LogCapture capture;
    // The level in front of the bad text is applied and stays applied: properties take effect one
    // after another, and nothing is rolled back.
    ASSERT_TRUE(ApplyBytes(PacketBytes(NETWORK_PACKET_PROPERTY, {},
                                       PropertyPayload(1, {0x51}, {level, 6, PropertyId("label"), 40, 0}))));
    EXPECT_EQ(6, Level(watcher));
    EXPECT_NE(std::string::npos, capture.Text().find("malformed"));
  }
}

TEST_F(NetworkPacketTest, RemoteCallsRunOnReplicatedNodesWithCheckedArguments) {
  Node* watcher = MakeWatcher("w", 0x61);
  const uint32_t path[] = {0x61};
  const uint32_t poke = MessageId("Poke(integer,string)");
  std::vector<uint32_t> args = {5};
  for (uint32_t word : TextWords("hi")) args.push_back(word);
  // Builds, parses and executes one call. A failing ASSERT in here leaves just the lambda, so the
  // checks after the call still run.
  auto call = [&](uint32_t message, const std::vector<uint32_t>& words) {
    NetworkRpcPacket built(nullptr, 0, path, 1, message, words.data(), static_cast<uint32_t>(words.size()));
    EXPECT_TRUE(built.IsValid());
    NetworkPacket* parsed = NetworkPacket::Create(built.GetData());
    ASSERT_NE(nullptr, parsed);
    ASSERT_EQ(static_cast<uint32_t>(NETWORK_PACKET_RPC), parsed->GetKind());
    EXPECT_EQ(BytesOf(built), BytesOf(*parsed));
    static_cast<NetworkRpcPacket*>(parsed)->Execute();
    delete parsed;
  };
  {
    LogCapture capture;
    // The node exists and understands the message, but replicates nothing yet, and so takes no
    // remote calls.
    call(poke, args);
    EXPECT_TRUE(JournalOf("w").empty());
    EXPECT_NE(std::string::npos, capture.Text().find("not registered for replication"));
  }
  // Registering any one property opens the node to remote calls: "level" has nothing to do with
  // Poke or Ask, which both run from here on.
  static_cast<Entity*>(watcher)->AddPropertyReplication(static_cast<int32_t>(PropertyId("level")), false, 1);
  call(poke, args);
  EXPECT_EQ(std::vector<std::string>{"poke 5 hi"}, JournalOf("w"));
  {
    LogCapture capture;
    // The message runs and its truth result is dropped with a log line, since nothing is sent back
    // to the caller.
    call(MessageId("Ask(integer):truth"), {3});
    EXPECT_EQ((std::vector<std::string>{"poke 5 hi", "ask 3"}), JournalOf("w"));
    EXPECT_EQ("Return value from RPC is currently ignored!", capture.Text());
  }
  // The words have to match the signature exactly: Poke without its text, Ask with one word left
  // over, and a text that claims more than the single word after its length.
  const struct {
    const char* what;
    uint32_t message;
    std::vector<uint32_t> words;
  } wrongWords[] = {{"too few", poke, {5}},
                    {"too many", MessageId("Ask(integer):truth"), {3, 4}},
                    {"text past the end", poke, {5, 9, 0}}};
  for (const auto& c : wrongWords) {
    LogCapture capture;
    call(c.message, c.words);
    // Still the "poke" and "ask" lines from above: the arguments are checked in full before the
    // message is sent, so no handler sees a part of them.
    EXPECT_EQ(2u, JournalOf("w").size()) << c.what;
    EXPECT_NE(std::string::npos, capture.Text().find("malformed")) << c.what;
  }
  {
    LogCapture capture;
    const uint32_t unknownMessage = 0x7EEDF00Du;
    // No message has this id, so its signature, and with it the layout of the arguments, is
    // unknown. The warning prints the id as a signed number.
    call(unknownMessage, {});
    EXPECT_EQ("[Network] WARNING: The RPC message could not be found on the client: " +
                  std::to_string(static_cast<int32_t>(unknownMessage)) + "\n",
              capture.Text());
  }
}

}  // namespace
