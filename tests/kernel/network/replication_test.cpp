// Property replication: the tables of entities, the script messages that
// keep them, and what the network manager queues from them.
#include "kernel/script/entity/replication.h"

#include "kernel/miscellaneous/callbackutils.h"
#include "kernel/network/networkmanager.h"
#include "kernel/network/session/networksession.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/messageid.h"
#include "tests/kernel/network/networktestplatform.h"
#include "tests/kernel/script/entity/entityfixture.h"

namespace {

// The entity tests' classes with the real network manager, started and
// hosting a session, as the receiver of what entities report.
class ReplicationTest : public EntityFixture {
protected:
  // The order matters: the test platform and both types must exist before the manager is created
  // through its type and started. TearDown goes the other way and deletes the manager while its
  // type and the platform are still there.
  void SetUp() override {
    EntityFixture::SetUp();
    m_env = new NetworkTestEnvironment();
    RegisterNetworkManagerType();
    RegisterNetworkSessionType();
    m_network = static_cast<NetworkManager*>(NetworkManager::s_type->CreateInstance(0));
    ASSERT_TRUE(m_network->StartNetwork());
    // Hosting needs both session callbacks; these go to an entity without
    // a script and are never heard.
    m_listener = Make<Entity>(ParentThing::s_type);
    m_network->SetSessionCreatedCallback(new MessageCallback(m_listener, 1));
    m_network->SetSessionDestroyedCallback(new MessageCallback(m_listener, 2));
    m_network->CreateSession(-1);
    ASSERT_NE(nullptr, m_network->GetSession());
  }
  void TearDown() override {
    DeleteEntity(m_network);
    UnregisterNetworkSessionType();
    UnregisterNetworkManagerType();
    delete m_env;
    EntityFixture::TearDown();
  }
  // The property ids queued for the entity under the receiver key.
  std::vector<uint32_t> Queued(uint32_t key, Entity* entity) const {
    // The key is the participant id, with kReliableReceiverBit set for reliable replication, so
    // one participant can have two separate entries. An entity with nothing queued gives an empty
    // list, not a failure.
    const NetworkPendingEntity* pending = m_network->FindPending(key, entity);
    if (!pending) return {};
    return std::vector<uint32_t>(pending->propertyIds.begin(), pending->propertyIds.end());
  }
  // Sends what is queued (the frequency is 0: every update flushes).
  void Flush() { m_network->Update(); }

  std::vector<uint32_t> Receivers(Entity* entity, int32_t id) {
    int count = 0;
    // The words are copied, so the result stays valid when the table changes or is freed. count
    // starts at 0 to give an empty list for a property without receivers.
    const uint32_t* words = GetReplicationReceivers(entity, id, &count);
    return std::vector<uint32_t>(words, words + count);
  }
  static void Id(ValueCell* cells, int32_t id) {
    // A biginteger fills two cells, the high one first, so the next argument of a message starts
    // two cells on.
    SetCellWord(cells, 0);
    SetCellInt(cells + 1, id);
  }
  // Message ids are looked up by the signature without parameter names.
  uint32_t Message(const char* signature) {
    const int id = GetMessageId(signature);
    // An unknown signature gives -1. The test is marked as failed but goes on, and the signature
    // in the output tells which message is missing.
    EXPECT_NE(-1, id) << signature;
    return static_cast<uint32_t>(id);
  }

  NetworkTestEnvironment* m_env = nullptr;
  NetworkManager* m_network = nullptr;
  Entity* m_listener = nullptr;
};

TEST_F(ReplicationTest, SettingAReplicatedPropertyTellsTheNetworkManager) {
  ParentThing* thing = Make<ParentThing>(ParentThing::s_type);
  const int32_t level = ParentThing::s_levelId;
  ValueCell value[1];
  SetCellInt(value, 3);
  thing->SetProperty(level, value);
  // The property has no receivers yet, so setting it queues nothing.
  EXPECT_EQ(0, m_network->GetPendingReceiverCount());

  // Setting up replication queues the property for its receiver.
  const uint32_t id = static_cast<uint32_t>(level);
  // The second argument chooses reliable delivery: receiver 9 is therefore queued under a key with
  // the reliable bit, receiver 7 under its plain id.
  thing->AddPropertyReplication(level, false, 7);
  thing->AddPropertyReplication(level, true, 9);
  EXPECT_EQ(2, m_network->GetPendingReceiverCount());
  EXPECT_EQ(std::vector<uint32_t>{id}, Queued(7u, thing));
  EXPECT_EQ(std::vector<uint32_t>{id}, Queued(9u | kReliableReceiverBit, thing));
  Flush();
  EXPECT_EQ(0, m_network->GetPendingReceiverCount());

  // Twice in one frame: queued once per receiver.
  thing->SetProperty(level, value);
  int levelIndex = 0;
  while (ParentThing::s_type->GetPropertyIdByIndex(levelIndex) != level) ++levelIndex;
  // The same property is set once by id and once by index. Both ways must report to the manager,
  // and the two reports must merge into one queued id per receiver.
  thing->SetPropertyByIndex(levelIndex, value);
  EXPECT_EQ(3, thing->m_level);
  EXPECT_EQ(2, m_network->GetPendingReceiverCount());
  EXPECT_EQ(std::vector<uint32_t>{id}, Queued(7u, thing));
  EXPECT_EQ(std::vector<uint32_t>{id}, Queued(9u | kReliableReceiverBit, thing));
  Flush();
  // Through the type directly nothing is replicated.
  ParentThing::s_type->SetProperty(thing, level, value);
  EXPECT_EQ(0, m_network->GetPendingReceiverCount());
  // Another property is not replicated.
  SetCellPointer(value, nullptr);
  thing->SetProperty(ParentThing::s_targetId, value);
  EXPECT_EQ(0, m_network->GetPendingReceiverCount());
}

TEST_F(ReplicationTest, TablesKeepOneWordPerParticipantAndGoWhenEmpty) {
  ParentThing* thing = Make<ParentThing>(ParentThing::s_type);
  const int32_t level = ParentThing::s_levelId;
  LogCapture log;
  thing->AddPropertyReplication(level, false, 4);
  // Participant 4 is already in the table, so this only warns. The old word stays as it was,
  // without the reliable bit, instead of being changed or joined by a second one.
  thing->AddPropertyReplication(level, true, 4);
  EXPECT_EQ(std::vector<uint32_t>{4u}, Receivers(thing, level));
  ASSERT_EQ(1u, log.Warnings().size());
  EXPECT_EQ("Entity::AddPropertyReplication: Entity with type=ParentThing, name=, id=" +
                std::to_string(thing->GetSessionID()) + " already had the property (global id=" +
                std::to_string(level) + ") replicated to the netparticipant with id=4.",
            log.Warnings()[0].text);
  thing->AddPropertyReplication(level, true, 5);
  thing->AddPropertyReplication(level, false, 6);
  // 5 was added as reliable, so its word has the reliable bit set, but it is removed by the plain
  // id: the bit is not part of the comparison.
  thing->RemovePropertyReplication(level, 5);
  EXPECT_EQ((std::vector<uint32_t>{4u, 6u}), Receivers(thing, level));
  thing->RemovePropertyReplication(level, 4);
  thing->RemovePropertyReplication(level, 6);
  // Removing the last receiver frees the whole table, so a null table is how an entity without
  // replication looks.
  EXPECT_EQ(nullptr, thing->GetReplicationTable());
  log.Clear();
  // Each of these four calls has nothing to work on and must log exactly one warning. The checks
  // below read the warnings by position, so they depend on this order.
  thing->ClearAllPropertyReplication();
  thing->RemovePropertyReplication(level, 6);
  thing->ForceReplicateProperty(level);
  // A property of ChildThing, which a ParentThing lacks: the call must warn and must not leave an
  // empty table behind.
  thing->AddPropertyReplication(ChildThing::s_hopId, false, 1);
  const std::string session = std::to_string(thing->GetSessionID());
  const std::string id = std::to_string(level);
  ASSERT_EQ(4u, log.Warnings().size());
  EXPECT_EQ("Entity::ClearPropertyReplication: Entity with type=ParentThing, name=, id=" + session +
                " did not have any replicated properties.",
            log.Warnings()[0].text);
  EXPECT_EQ("Entity::RemovePropertyReplication: Entity with type=ParentThing, name=, id=" + session +
                " did not have the property (global id=" + id + ") replicated to the netparticipant with id=6.",
            log.Warnings()[1].text);
  EXPECT_EQ("Entity::ForceReplicateProperty: Entity with type=ParentThing, name=, sessionID=" + session +
                " does not have property with global id=" + id + " set to replicated.\n",
            log.Warnings()[2].text);
  EXPECT_EQ(0u, log.Warnings()[3].text.find("Entity::AddPropertyReplication: Entity with type=ParentThing"));
  EXPECT_EQ(nullptr, thing->GetReplicationTable());

  thing->AddPropertyReplication(level, false, 2);
  // Adding a receiver queues the property by itself. Flushing that first means the entry found
  // below can come only from ForceReplicateProperty.
  Flush();
  thing->ForceReplicateProperty(level);
  EXPECT_EQ(std::vector<uint32_t>{static_cast<uint32_t>(level)}, Queued(2u, thing));
  thing->ClearPropertyReplication(level);
  EXPECT_EQ(nullptr, thing->GetReplicationTable());
}

TEST_F(ReplicationTest, ScriptMessagesTakeTheIdInTheLowCell) {
  ParentThing* thing = Make<ParentThing>(ParentThing::s_type);
  const int32_t level = ParentThing::s_levelId;
  ValueCell args[4] = {};
  // The id takes cells 0 and 1, the truth value cell 2 and the participant, or the list of them,
  // cell 3.
  Id(args, level);
  SetCellTruth(args + 2, true);
  SetCellInt(args + 3, 11);
  thing->SendMessage(Message("AddPropertyReplication(biginteger,truth,netparticipant)"),
                     args);
  ListType* listType = static_cast<ListType*>(ResolveDataType("list(netparticipant)"));
  ASSERT_NE(nullptr, listType);
  ValueCell list;
  ClearCell(&list);
  listType->InitValue(&list);
  ListStorage* storage = ListType::GetStorage(&list);
  ASSERT_TRUE(storage->Resize(2));
  SetCellInt(&(*storage)[0], 12);
  SetCellInt(&(*storage)[1], 13);
  Id(args, level);
  SetCellTruth(args + 2, false);
  // The cell is copied as it is. Only list is destroyed, once at the end, and never the copies in
  // args.
  args[3] = list;
  thing->SendMessage(
      Message("AddPropertyReplication(biginteger,truth,list(netparticipant))"), args);
  // The truth value applies to the whole call: 11 was added with true and has the reliable bit,
  // the two from the list were added with false and do not.
  EXPECT_EQ((std::vector<uint32_t>{11u | kReliableReceiverBit, 12u, 13u}), Receivers(thing, level));

  ValueCell result[3] = {};
  // A message with a result uses cell 0 for it, so its arguments start at cell 1.
  Id(result + 1, level);
  thing->SendMessage(Message("GetPropertyReplication(biginteger)"), result);
  const ListStorage* got = ListType::GetStorage(result);
  ASSERT_EQ(3, got->Count());
  // Scripts get plain participant ids: 11 is in the table with the reliable bit, which is taken
  // off here.
  EXPECT_EQ(11, GetCellInt(&(*got)[0]));
  EXPECT_EQ(13, GetCellInt(&(*got)[2]));
  listType->DestroyValue(result);

  Id(args, level);
  // The remove messages have no truth value, so the list moves up to cell 2. It takes out 12 and
  // 13, and the next message removes 11, the last receiver, and with it the table.
  args[2] = list;
  thing->SendMessage(Message("RemovePropertyReplication(biginteger,list(netparticipant))"),
                     args);
  Id(args, level);
  SetCellInt(args + 2, 11);
  thing->SendMessage(Message("RemovePropertyReplication(biginteger,netparticipant)"), args);
  EXPECT_EQ(nullptr, thing->GetReplicationTable());
  listType->DestroyValue(&list);

  // Not replicated: an empty list.
  ValueCell empty[3] = {};
  Id(empty + 1, level);
  thing->SendMessage(Message("GetPropertyReplication(biginteger)"), empty);
  EXPECT_EQ(0, ListType::GetStorage(empty)->Count());
  // Even an empty result is a list that the caller owns and has to destroy.
  listType->DestroyValue(empty);

  thing->AddPropertyReplication(level, false, 1);
  Id(args, level);
  Flush();
  thing->SendMessage(Message("ForceReplicateProperty(biginteger)"), args);
  EXPECT_EQ(std::vector<uint32_t>{static_cast<uint32_t>(level)}, Queued(1u, thing));
  // The form without parameters clears every property and does not need the id in args. The form
  // tested after it clears only the given one, which here is also the last.
  thing->SendMessage(Message("ClearPropertyReplication"), args);
  EXPECT_EQ(nullptr, thing->GetReplicationTable());
  thing->AddPropertyReplication(level, false, 1);
  thing->SendMessage(Message("ClearPropertyReplication(biginteger)"), args);
  EXPECT_EQ(nullptr, thing->GetReplicationTable());
}

TEST_F(ReplicationTest, DeletingAnEntityFreesItsTableSilently) {
  ParentThing* thing = Make<ParentThing>(ParentThing::s_type);
  thing->AddPropertyReplication(ParentThing::s_levelId, false, 3);
  // The queue is emptied first, so the count of 0 after the deletion shows that freeing the table
  // reports nothing new to the manager.
  Flush();
  Delete(thing);
  EXPECT_EQ(0, m_network->GetPendingReceiverCount());
}

}  // namespace
