/*
 * Tests the platform node: simulated and real archive requests, sign-in and activation events,
 * answers without services, message overloads, and saving a node hierarchy's properties as a flat
 * list of integers. Most calls go through script messages, with lists passed as cells that share
 * storage with a TestIntegerList. Results come back as journal lines from a subscribed
 * PlatformWatcher. Real requests run in the background, so a test waits for the operation and then
 * updates the node, which reports its end.
 */
#include "kernel/scenegraph/input/platformnode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/scenegraph/input/platformfacade.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/structtype.h"
#include "libs/adapter/win32/archive_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/multithreading/thread.h"
#include "libs/toolbox/log.h"
#include "libs/toolbox/logchannelsystem.h"
#include "tests/kernel/scenegraph/input/inputfixture.h"
#include "tests/kernel/scenegraph/input/inputwatcher_qrx.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"

namespace {

// A script list of integers the test owns.
class TestIntegerList {
public:
  // The list type is looked up by name, so a list can be built only while the script runtime is
  // up, that is inside a test body and not as a fixture member.
  explicit TestIntegerList(std::initializer_list<uint32_t> values = {})
      : m_type(static_cast<ListType*>(ResolveDataType("list(integer)"))) {
    m_type->InitValue(&m_cell);
    Assign(std::vector<uint32_t>(values));
  }
  ~TestIntegerList() { m_type->DestroyValue(&m_cell); }
  void Assign(const std::vector<uint32_t>& values) {
    ListStorage* storage = ListType::GetStorage(&m_cell);
    // Resizing to the new count drops surplus old elements, and the loop overwrites those that
    // remain.
    storage->Resize(static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) SetCellWord(&(*storage)[static_cast<int>(i)], values[i]);
  }
  std::vector<uint32_t> Values() const {
    std::vector<uint32_t> out;
    ListStorage* storage = ListType::GetStorage(&m_cell);
    for (int i = 0; i < storage->Count(); ++i) out.push_back(GetCellWord(&(*storage)[i]));
    return out;
  }
  // Copies the cell, not the elements: the receiver works on this list's own storage, and what a
  // handler adds shows up in Values(). The list therefore has to outlive the send, and the copied
  // cell must not be destroyed by its user.
  void ToCell(ValueCell* cell) const { *cell = m_cell; }

private:
  ListType* m_type;
  ValueCell m_cell = 0;
};

// Each test starts with a platform node and one watcher already subscribed to it. Both are made
// through the base helpers, so the base TearDown deletes them.
class PlatformNodeTest : public InputNodeFixture {
protected:
  void SetUp() override {
    InputNodeFixture::SetUp();
    m_node = static_cast<PlatformNode*>(MakeNode(PlatformNode::s_type));
    m_watcher = MakeScripted("PlatformWatcher(Node)");
    ASSERT_NE(m_watcher, nullptr);
    Subscribe(m_watcher);
  }
  void TearDown() override {
    // The archive services exist only in tests that called StartArchive. They are taken down while
    // the nodes are still alive, since the base TearDown deletes those afterwards.
    if (m_archiveUp) {
      DestroyArchiveServices();
      ResetFileSystem();
    }
    InputNodeFixture::TearDown();
  }
  void Subscribe(Entity* entity) {
    ValueCell cell = 0;
    // A null entity is a legal argument here; the node is expected to ignore it.
    SetCellPointer(&cell, entity);
    CallNothing(m_node, "subscribecallbacks(entity)", &cell);
  }
  void StartArchive() {
    // The roots are set before the services are created, and point into the temporary directory so
    // that saves land there. The signed-in user becomes part of the path, as in
    // "SaveData/anna/game1.vlm".
    InitDirectoryRoots(m_dir.Path().c_str(), m_dir.Path().c_str(), nullptr, nullptr);
    CreateArchiveServices();
    Archive::GetInstance()->Init();
    Users::GetInstance()->Init();
    ASSERT_TRUE(Users::GetInstance()->AddUser("anna"));
    Users::GetInstance()->SetSignedInUser("anna");
    m_archiveUp = true;
  }
  ArchiveWin32* Archive32() { return static_cast<ArchiveWin32*>(Archive::GetInstance()); }
  std::vector<std::string> TakeJournal() {
    std::vector<std::string> out;
    // The swap hands over the entries and leaves the journal empty, so each check sees just the
    // events since the last one.
    out.swap(InputWatcherJournal());
    return out;
  }
  void SendText(const char* signature, const char* text) {
    ValueCell cell = 0;
    SetCellText(&cell, text);
    CallNothing(m_node, signature, &cell);
  }

  PlatformNode* m_node = nullptr;
  Entity* m_watcher = nullptr;
  ScopedTempDir m_dir;
  bool m_archiveUp = false;
};

TEST_F(PlatformNodeTest, SimulatedActionsAndSubscriptions) {
  // SetUp has already subscribed this watcher, so this call is the duplicate whose effect is
  // checked.
  Subscribe(m_watcher);
  EXPECT_EQ(m_node->GetSubscriberCount(), 1) << "no duplicates";
  Subscribe(nullptr);
  EXPECT_EQ(m_node->GetSubscriberCount(), 1);
  // Codes from 0 to 10 are stored as given; values outside, above or below, become 10. So -1 turns
  // into 10, not 0.
  const struct {
    int32_t given, stored;
  } codes[] = {{3, 3}, {0, 0}, {10, 10}, {12, 10}, {-1, 10}};
  for (const auto& c : codes) {
    m_kit->SetPropertyValue<int32_t>(m_node, "simulatedLoadFailCode", c.given);
    EXPECT_EQ(m_kit->Property<int32_t>(m_node, "simulatedLoadFailCode"), c.stored) << c.given;
  }
  m_kit->SetPropertyValue<int32_t>(m_node, "simulatedLoadFailCode", 3);
  m_kit->SetPropertyValue<int32_t>(m_node, "simulatedSaveFailCode", 7);
  // There is no Update between the call and the check: simulated actions notify subscribers during
  // the call itself.
  CallNothing(m_node, "simulatedLoad", nullptr);
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"finished 1 3"})) << "at once";
  CallNothing(m_node, "simulatedSave", nullptr);
  // The first number of an entry is the operation: 1 load, 2 save, 3 delete. Delete reports 0
  // here, while load and save report the codes set above.
  CallNothing(m_node, "simulatedDelete", nullptr);
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"finished 2 7", "finished 3 0"}));
  m_node->Reset();
  CallNothing(m_node, "simulatedLoad", nullptr);
  EXPECT_TRUE(TakeJournal().empty()) << "a reset drops the subscribers";
}

TEST_F(PlatformNodeTest, ArchiveRequestsAreReportedOnceWhenTheyEnd) {
  StartArchive();
  // Reports the sign-in made by StartArchive. Taking that entry now keeps it out of the later
  // checks.
  m_node->Update();
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"signedin 0"})) << "anna signed in";
  TestIntegerList data({7, 8, 9});
  ValueCell args[4] = {};
  // Arguments follow the signature: the list in cell 0, the file name in cell 1 and the display
  // name in cell 2.
  data.ToCell(&args[0]);
  SetCellText(&args[1], "game1");
  SetCellText(&args[2], "Level 2");
  CallNothing(m_node, "requestsave(data:list(integer),filename:string,displayname:string)", args);
  EXPECT_TRUE(m_node->IsRequestPending());
  // Without the wait the node could be updated while the save is still running, and the check
  // would depend on timing.
  Archive32()->WaitForOperation();
  m_node->Update();
  // The second update must add nothing: an ended request is reported once and then forgotten.
  m_node->Update();
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"finished 2 0"})) << "once";
  EXPECT_TRUE(m_dir.Exists("SaveData/anna/game1.vlm"));

  // Nothing was saved under this name, so operation 3 ends with code 3 instead of 0. The request
  // is reported by the next Update without a wait.
  SendText("requestdelete(filename:string)", "missing");
  m_node->Update();
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"finished 3 3"}));

  SendText("requestload(filename:string)", "game1");
  Archive32()->WaitForOperation();
  m_node->Update();
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"finished 1 0"}));
  // Starts empty, which matters: the loaded data is delivered only into an empty list, as the next
  // step shows with one that already holds an element.
  TestIntegerList loaded;
  ValueCell cell = 0;
  loaded.ToCell(&cell);
  CallNothing(m_node, "getloaddata(list(integer))", &cell);
  EXPECT_EQ(loaded.Values(), (std::vector<uint32_t>{7, 8, 9}));
  TestIntegerList kept({1});
  kept.ToCell(&cell);
  CallNothing(m_node, "getloaddata(list(integer))", &cell);
  EXPECT_EQ(kept.Values(), (std::vector<uint32_t>{1})) << "a list with elements stays";

  ValueCell sized[2] = {};
  TestIntegerList empty;
  // This message returns a value, so cell 0 is kept for the result and the list moves to cell 1.
  empty.ToCell(&sized[1]);
  m_kit->Send(m_node, "gettotalsavegamesize(list(integer)):integer", sized);
  EXPECT_EQ(GetCellInt(&sized[0]), 0);
  TestIntegerList ten({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  ten.ToCell(&sized[1]);
  m_kit->Send(m_node, "gettotalsavegamesize(list(integer)):integer", sized);
  // Ten elements of four bytes each make 40; the empty list above gives 0, so no fixed overhead is
  // added.
  EXPECT_EQ(GetCellInt(&sized[0]), 40);
}

// The list message names the SaveInfo struct: the type must know the struct
// before the message, or scripts cannot fetch the list at all.
TEST_F(PlatformNodeTest, TheSaveListReachesScripts) {
  // Ids are formed from the signature without parameter names. The stripped text is a temporary
  // that lives until the end of the full expression, long enough for GetMessageId to read it.
  EXPECT_TRUE(PlatformNode::s_type->HasMessage(
      static_cast<uint32_t>(GetMessageId(StripParameterNames("getsavedatalist(list(SaveInfo))").CStr()))));
  StartArchive();
  TestIntegerList data({1});
  ValueCell args[3] = {};
  data.ToCell(&args[0]);
  SetCellText(&args[1], "game1");
  SetCellText(&args[2], "Level 2");
  CallNothing(m_node, "requestsave(data:list(integer),filename:string,displayname:string)", args);
  Archive32()->WaitForOperation();
  m_node->Update();
  // The prefix matches "game1", the one save made above, so exactly one entry is expected.
  SendText("requestsavedatalist(prefix:string)", "game");
  Archive32()->WaitForOperation();
  m_node->Update();
  // Drops the entries of the sign-in, the save and the list request; only the list matters from
  // here on.
  TakeJournal();
  ListType* type = static_cast<ListType*>(ResolveDataType("list(SaveInfo)"));
  ASSERT_NE(type, nullptr);
  ValueCell list = 0;
  // TestIntegerList holds integers only, so this list is set up by hand. InitValue has to be
  // paired with the DestroyValue at the end, which releases the elements.
  type->InitValue(&list);
  CallNothing(m_node, "getsavedatalist(list(SaveInfo))", &list);
  ListStorage* storage = ListType::GetStorage(&list);
  ASSERT_NE(storage, nullptr);
  ASSERT_EQ(storage->Count(), 1);
  StructType* info = static_cast<StructType*>(ResolveDataType("SaveInfo"));
  // Field 0 is the file name and field 1 the display name, the same two texts that were sent with
  // the save.
  EXPECT_STREQ(GetCellText(info->GetFieldCells(&(*storage)[0], 0)), "game1");
  EXPECT_STREQ(GetCellText(info->GetFieldCells(&(*storage)[0], 1)), "Level 2");
  type->DestroyValue(&list);
}

TEST_F(PlatformNodeTest, WindowActivationSendsConsoleUIChangesOnce) {
  PlatformWin32 platform("Velmar", 0, 0, nullptr, 102);
  // Nothing has changed yet, so the first update must be silent; a starting state reported as a
  // change would show up here.
  m_node->Update();
  EXPECT_TRUE(TakeJournal().empty());
  // Posted, the message arrives with the platform's next pump.
  ASSERT_TRUE(PostMessageA(platform.GetWindow(), WM_ACTIVATEAPP, FALSE, 0));
  m_node->Update();
  EXPECT_TRUE(TakeJournal().empty()) << "not pumped yet";
  platform.PumpMessages();
  // Losing activation counts as the console UI being active, hence "consoleui 1" for FALSE and
  // "consoleui 0" for TRUE further down. The second update shows that only the change is sent, not
  // the state.
  m_node->Update();
  m_node->Update();
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"consoleui 1"}));
  ASSERT_TRUE(PostMessageA(platform.GetWindow(), WM_ACTIVATEAPP, TRUE, 0));
  platform.PumpMessages();
  m_node->Update();
  m_node->Update();
  EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"consoleui 0"}));
}

TEST_F(PlatformNodeTest, AbsentServicesAnswerTheirErrorValues) {
  RegisterMainThread();
  ASSERT_NE(LogChannelSystem::GetInstance(), nullptr);
  LogCapture capture;
  // Log text is captured from here until LogOutputOff, which runs before the text is searched.
  LogOutputOn();
  PlatformFacade& facade = *m_node->GetFacade();
  // The fixture creates no preferences or achievements service, so these are the facade's fixed
  // answers for that case. Callers get them as ordinary return values; the log messages are the
  // other sign that a service is absent.
  EXPECT_EQ(facade.GetDifficultySetting(), 3);
  EXPECT_EQ(facade.GetControllerSensitivity(), 3);
  EXPECT_EQ(facade.GetAutoAimSetting(), 2);
  EXPECT_EQ(facade.GetAutoCenterSetting(), 2);
  EXPECT_EQ(facade.GetMovementControlSetting(), 2);
  EXPECT_FALSE(facade.GetYAxisInverseEnabled());
  EXPECT_FALSE(facade.GetControllerVibrationEnabled());
  EXPECT_EQ(facade.GetEnterButtonAssignment(), 10);
  EXPECT_FALSE(facade.IsAchievementEarned(4));
  LogOutputOff();
  EXPECT_NE(capture.Text().find("GamerPreferences are not initialized!\n"), std::string::npos);
  EXPECT_NE(capture.Text().find("Achievements are not initialized!\n"), std::string::npos);
  // The script getters write no result without the service.
  ValueCell cell = 0;
  // A marker value: if the getter wrote a result, 77 would be gone. The Call helpers start from
  // zeroed cells and could not tell an unwritten result from a 0.
  SetCellInt(&cell, 77);
  m_kit->Send(m_node, "getdiffucultysettings:integer", &cell);
  EXPECT_EQ(GetCellInt(&cell), 77);
  EXPECT_FALSE(CallTruth(m_node, "isgamerpreferencesinitialized:truth", 0));
  // An empty text, not a null one, which CallText would have turned into "<null>".
  EXPECT_EQ(CallText(m_node, "getproductcode:string", 0), "");
}

TEST_F(PlatformNodeTest, OverloadsHaveTheirOwnIds) {
  // In each row the two signatures share a message name and differ in their parameters. Ids are
  // built from the parameter types, so both forms can be registered side by side.
  const char* pairs[][2] = {
      {"requestsave(data:list(integer),filename:string,displayname:string)",
       "requestsave(data:list(integer),filename:string,displaynametextslot:entity,displaynametextslotindex:integer)"},
      {"SetPresenceContext(contextId:integer,contextValue:integer):truth",
       "SetPresenceContext(contextId:integer,contextValue:integer,controller:integer):truth"},
      {"UpdatePresenceContext(contextId:integer):truth",
       "UpdatePresenceContext(contextId:integer,controller:integer):truth"},
      {"SetPresenceProperty(propertyId:integer,propertyValue:integer):truth",
       "SetPresenceProperty(propertyId:integer,propertyValue:integer,controller:integer):truth"},
  };
  for (const auto& pair : pairs) {
    const int a = GetMessageId(StripParameterNames(pair[0]).CStr());
    const int b = GetMessageId(StripParameterNames(pair[1]).CStr());
    // -1 stands for a signature without an id. Ruling it out first keeps the comparison below
    // meaningful, and HasMessage then shows that the node type really declares both forms.
    EXPECT_NE(a, -1) << pair[0];
    EXPECT_NE(b, -1) << pair[1];
    EXPECT_NE(a, b) << pair[0];
    EXPECT_TRUE(PlatformNode::s_type->HasMessage(static_cast<uint32_t>(a))) << pair[0];
    EXPECT_TRUE(PlatformNode::s_type->HasMessage(static_cast<uint32_t>(b))) << pair[1];
  }
  // The text-slot form refuses another entity and requests nothing.
  TestIntegerList data({1});
  ValueCell args[4] = {};
  data.ToCell(&args[0]);
  SetCellText(&args[1], "game1");
  // The watcher is a valid entity but no text slot, so the node has to check the entity's type and
  // not just for null. Cell 3, the slot index, stays 0.
  SetCellPointer(&args[2], m_watcher);
  CallNothing(m_node, pairs[0][1], args);
  EXPECT_FALSE(m_node->IsRequestPending());
}

// Builds a chain of root, first and second with fragment ids 10, 11 and 12. The ids are the keys
// in the records. The root is a plain Node without script properties, so it adds no records when
// only scripts are serialised.
class PlatformHierarchyTest : public PlatformNodeTest {
protected:
  void SetUp() override {
    PlatformNodeTest::SetUp();
    m_root = static_cast<Node*>(MakeNode(Node::s_type));
    m_root->SetFragmentID(10);
    m_first = static_cast<Node*>(MakeScripted("PlatformWatcher(Node)"));
    m_first->SetFragmentID(11);
    m_first->SetParent(m_root);
    m_second = static_cast<Node*>(MakeScripted("PlatformWatcher(Node)"));
    m_second->SetFragmentID(12);
    m_second->SetParent(m_first);
  }
  void SetValues(Node* node, int32_t score, float health, const char* label) {
    m_kit->SetPropertyValue<int32_t>(node, "score", score);
    m_kit->SetPropertyValue<float>(node, "health", health);
    // The x part repeats health, so ExpectValues can check the vector without another parameter.
    // The healths used, such as 0.5 and 0.25, are exact in binary and can be compared with
    // EXPECT_EQ.
    m_kit->SetPropertyValue<Vector>(node, "spot", Vector(health, 2, 3));
    m_kit->SetPropertyValue<ScriptText>(node, "label", ScriptText(label));
  }
  void ExpectValues(Node* node, int32_t score, float health, const char* label) {
    EXPECT_EQ(m_kit->Property<int32_t>(node, "score"), score);
    EXPECT_EQ(m_kit->Property<float>(node, "health"), health);
    EXPECT_EQ(m_kit->Property<Vector>(node, "spot").x, health);
    EXPECT_EQ(m_kit->TextProperty(node, "label"), label);
  }
  std::vector<uint32_t> Serialize(bool scriptsOnly) {
    // The list starts with a marker to show that serialising appends and does not overwrite. The
    // marker is removed again before the records are returned.
    TestIntegerList out({99});
    ValueCell args[3] = {};
    SetCellPointer(&args[0], m_root);
    out.ToCell(&args[1]);
    SetCellTruth(&args[2], scriptsOnly);
    CallNothing(m_node, "serializehierarchy(root:entity,output:list(integer),scriptsonly:truth)", args);
    std::vector<uint32_t> values = out.Values();
    EXPECT_EQ(values.front(), 99u) << "elements already there stay in front";
    values.erase(values.begin());
    return values;
  }
  void Deserialize(const std::vector<uint32_t>& records) {
    TestIntegerList in;
    in.Assign(records);
    ValueCell args[2] = {};
    // The records carry only keys, so the root tells the node which hierarchy to look them up in.
    SetCellPointer(&args[0], m_root);
    in.ToCell(&args[1]);
    CallNothing(m_node, "deserializehierarchy(root:entity,input:list(integer))", args);
  }

  Node* m_root = nullptr;
  Node* m_first = nullptr;
  Node* m_second = nullptr;
};

TEST_F(PlatformHierarchyTest, RoundTripRestoresScriptProperties) {
  SetValues(m_first, 5, 0.5f, "first");
  SetValues(m_second, 6, 0.25f, "second");
  const std::vector<uint32_t> records = Serialize(true);
  // Records: key, property id, value type id, n, n cells; four per entity.
  size_t at = 0;
  std::vector<uint32_t> keys;
  while (at + 4 <= records.size()) {
    keys.push_back(records[at]);
    // A record is four header words plus as many cells as its fourth word says, so an integer with
    // n = 1 takes five words. Ending exactly at the list's size, checked below, shows that no
    // counts are off.
    at += 4 + records[at + 3];
  }
  EXPECT_EQ(at, records.size());
  // The parent's four records come before the child's, and the root's key 10 is absent.
  EXPECT_EQ(keys, (std::vector<uint32_t>{11, 11, 11, 11, 12, 12, 12, 12}));
  EXPECT_EQ(records[1], static_cast<uint32_t>(GetPropertyId("score")));

  // Other values are written first, so the checks below can pass only if deserialising really
  // restores the old ones.
  SetValues(m_first, 0, 1, "x");
  SetValues(m_second, 0, 1, "y");
  Deserialize(records);
  ExpectValues(m_first, 5, 0.5f, "first");
  ExpectValues(m_second, 6, 0.25f, "second");
  EXPECT_EQ(Serialize(true), records) << "serialise, deserialise, serialise is stable";

  // Engine properties join when not scripts only.
  EXPECT_GT(Serialize(false).size(), records.size());
}

// The records' reader hands values to SetProperty; a value read from the
// same property is a view of the entity's own text and must survive the set.
TEST_F(PlatformHierarchyTest, SettingAPropertyToItsOwnReadValueKeepsIt) {
  SetValues(m_first, 5, 0.5f, "first");
  ValueCell view[4] = {};
  m_first->GetProperty(GetPropertyId("label"), view);
  m_first->SetProperty(GetPropertyId("label"), view);
  EXPECT_EQ(m_kit->TextProperty(m_first, "label"), "first");
}

TEST_F(PlatformHierarchyTest, GoneEntitiesChangedTypesAndBrokenRecordsAreSkipped) {
  SetValues(m_first, 5, 0.5f, "first");
  SetValues(m_second, 6, 0.25f, "second");
  std::vector<uint32_t> records = Serialize(true);
  // Index 2 is the value type id in the first record, the one for score. Flipping its lowest bit
  // is sure to make it differ from the property's real type.
  records[2] ^= 1u;  // the first record's value type changed
  SetValues(m_first, 0, 1, "x");
  // The records with key 12 now have no entity to go to. The fixture's reference to the deleted
  // node turns null, so TearDown skips it; m_second must not be used from here on.
  DeleteEntity(m_second);
  Deserialize(records);
  // The score stays at the 0 set above instead of returning to 5. The record's cell count is still
  // intact, so the walk can step over it to the next one.
  EXPECT_EQ(m_kit->Property<int32_t>(m_first, "score"), 0) << "changed value type: skipped";
  EXPECT_EQ(m_kit->Property<float>(m_first, "health"), 0.5f) << "the next record still applies";

  // A record claiming more cells than the list holds, and a string whose
  // length runs past its record, end the walk without reading past the list.
  const std::vector<uint32_t> good = Serialize(true);
  // The records in good hold score 0 and the label "first". Setting 1 and "x" now makes it visible
  // if part of a broken record were applied.
  SetValues(m_first, 1, 1, "x");
  // Just the header of the score record, with no cells behind it, while its count is raised to
  // claim 1000.
  std::vector<uint32_t> cut(good.begin(), good.begin() + 4);
  cut[3] = 1000;
  Deserialize(cut);
  EXPECT_EQ(m_kit->Property<int32_t>(m_first, "score"), 1);
  size_t labelAt = 0;
  // Steps from record to record as in the round trip test, noting where the label's record begins.
  // Only the first node is left with script properties, so there is one match.
  for (size_t at = 0; at + 4 <= good.size(); at += 4 + good[at + 3]) {
    if (good[at + 1] == static_cast<uint32_t>(GetPropertyId("label"))) labelAt = at;
  }
  // Copies the label's record alone: its four header words and its cells. Index 4 is thus the
  // first cell, which holds the text's length. The header's count stays correct, so only the inner
  // length is wrong.
  std::vector<uint32_t> longText(good.begin() + labelAt, good.begin() + labelAt + 4 + good[labelAt + 3]);
  longText[4] = 0x7FFFFFF0u;  // the text's length word
  Deserialize(longText);
  EXPECT_EQ(m_kit->TextProperty(m_first, "label"), "x");
  // Without a root node nothing is collected and nothing applies.
  EXPECT_EQ(DeserializeHierarchy(nullptr, good.data(), static_cast<int32_t>(good.size())), 0);
}

}  // namespace
