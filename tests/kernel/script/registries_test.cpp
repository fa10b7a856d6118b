/*
 * Exercises the script property and message registries: signature text goes in, and an id hashed
 * from its identifying part comes back, or -1 on refusal. Records are then found again by that id.
 * The fixture owns a data-type registry with six plain types and gives each test empty property
 * and message registries, which are reached through free functions. A snapshot marks the records
 * present at that moment as the engine's and keeps their checksums. Tests therefore register
 * engine records first, take the snapshot, and only then add script records to see how checksums
 * and written files differ.
 */
#include "kernel/script/interface/registries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/messageid.h"
#include "libs/toolbox/crc32.h"
#include "tests/support/tempdir.h"

namespace {

class TestType : public DataType {
public:
  TestType(int kind, const char* name, int cells) : DataType(kind, name, cells, STORAGE_CELLS) {}
};

// A data-type registry with a few plain types and fresh script registries.
class RegistriesTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitPropertyRegistry();
    InitMessageRegistry();
  }
  // Also runs after a test that has already shut the registries down, so a second shutdown in a
  // row has to be accepted.
  void TearDown() override { ShutdownScriptRegistries(); }

  // Declared before the types so that it is constructed first and destroyed last. No test adds the
  // types by hand, yet signatures resolve to these very objects, so constructing a type is what
  // makes it known by name.
  DataTypeRegistry m_types;
  // The last argument is the size in cells. The sizes differ on purpose: a result of "nothing"
  // takes no room in a message, while a vector pushes the next entry three cells on.
  TestType m_nothing{DATATYPE_NOTHING, "nothing", 0};
  TestType m_number{DATATYPE_NUMBER, "number", 1};
  TestType m_truth{DATATYPE_TRUTH, "truth", 1};
  TestType m_string{DATATYPE_STRING, "string", 1};
  TestType m_bigInteger{DATATYPE_BIGINTEGER, "biginteger", 2};
  TestType m_vector{DATATYPE_VECTOR, "vector", 3};
};

TEST_F(RegistriesTest, PropertyRegistrationAndConflicts) {
  // The id covers the lower-cased name only, not ":number". That is why the same name with another
  // type collides with this record instead of making a second one.
  const int id = RegisterPropertySignature("Health:number");
  EXPECT_EQ(static_cast<int>(Crc32NoCase("health")), id);
  EXPECT_EQ(id, RegisterPropertySignature("Health:number"));
  // Names differing only in case share the id; another type conflicts.
  EXPECT_EQ(-1, RegisterPropertySignature("HEALTH:string"));
  const PropertyType* health = FindPropertyType(static_cast<uint32_t>(id));
  ASSERT_NE(nullptr, health);
  // The refused "HEALTH:string" must leave the first record as it was: still a number, and still
  // the only property counted below.
  EXPECT_EQ(&m_number, health->GetValueType());
  EXPECT_STREQ("health", health->GetName().CStr());
  EXPECT_STREQ("health:number", health->GetSignatureText().CStr());
  EXPECT_EQ(1, GetPropertyCount());

  EXPECT_EQ(id, GetPropertyId("health"));
  // A lookup stops at the ':' and does not look at the type, so even a type name that does not
  // exist finds the record.
  EXPECT_EQ(id, GetPropertyId("HeAlTh:whatever"));
  EXPECT_EQ(-1, GetPropertyId("mana"));
  EXPECT_EQ(nullptr, FindPropertyType(Crc32NoCase("mana")));

  // A "nothing" property writes just its name; an unknown type leaves no type.
  const int flag = RegisterPropertySignature("Flag:nothing");
  ASSERT_NE(-1, flag);
  EXPECT_STREQ("flag", FindPropertyType(static_cast<uint32_t>(flag))->GetSignatureText().CStr());
  // Properties are more lenient than messages here: an unknown type still yields a record, with a
  // null value type that callers have to expect. A message with an unknown type is refused
  // outright.
  const int odd = RegisterPropertySignature("Odd:nosuchtype");
  ASSERT_NE(-1, odd);
  EXPECT_EQ(nullptr, FindPropertyType(static_cast<uint32_t>(odd))->GetValueType());
}

TEST_F(RegistriesTest, MessageLayoutAndTexts) {
  const int id = RegisterMessageSignature("CanGo(vector,vector,number):truth");
  ASSERT_EQ(static_cast<int>(Crc32NoCase("CanGo(vector,vector,number)")), id);
  const MessageType* canGo = FindMessageType(static_cast<uint32_t>(id));
  ASSERT_NE(nullptr, canGo);
  struct Entry {
    const DataType* type;
    int offset;
  };
  // The result comes first and the parameters follow in order, each starting where the previous
  // one ends: truth takes cell 0, the vectors take 1 to 3 and 4 to 6, and the number takes cell 7,
  // which makes 8 cells in total.
  const Entry expected[] = {{&m_truth, 0}, {&m_vector, 1}, {&m_vector, 4}, {&m_number, 7}};
  ASSERT_EQ(4, canGo->GetEntryCount());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(expected[i].type, canGo->GetEntry(i).m_valueType) << i;
    EXPECT_EQ(expected[i].offset, canGo->GetEntry(i).m_cellOffset) << i;
  }
  EXPECT_EQ(8, canGo->GetTotalCells());
  EXPECT_STREQ("cango(vector,vector,number)", canGo->GetKeyText().CStr());
  EXPECT_STREQ("cango", canGo->GetBareName().CStr());
  EXPECT_STREQ("cango(vector,vector,number):truth", canGo->GetSignatureText().CStr());

  const int update = RegisterMessageSignature("StopmodeUpdate");
  // As an int this id is negative. Only -1 means failure, so callers have to compare with -1 and
  // must not test for a value below zero.
  ASSERT_EQ(static_cast<int>(0xB0DF2232u), update);
  const MessageType* stop = FindMessageType(0xB0DF2232u);
  // Without a ':' part the result type is "nothing". It occupies no cell and is left out of the
  // signature text.
  EXPECT_EQ(&m_nothing, stop->GetResultType());
  EXPECT_EQ(0, stop->GetTotalCells());
  EXPECT_STREQ("stopmodeupdate", stop->GetBareName().CStr());
  EXPECT_STREQ("stopmodeupdate", stop->GetSignatureText().CStr());
  EXPECT_EQ(update, GetMessageId("stopModeUpdate"));
  // The parameter list is part of the key, so the same name with other parameters is a different
  // message, and here an unknown one.
  EXPECT_EQ(-1, GetMessageId("StopmodeUpdate(number)"));
}

TEST_F(RegistriesTest, MessageConflictsAndRejections) {
  const int named = RegisterMessageSignature("AddReplication(propertyId:biginteger,reliable:truth):truth");
  ASSERT_NE(-1, named);
  // Parameter names are dropped before hashing, so both spellings give one key,
  // "addreplication(biginteger,truth)", and the second call returns the existing id.
  EXPECT_EQ(named, RegisterMessageSignature("AddReplication(biginteger,truth):truth"));
  // Same id, different result type.
  EXPECT_EQ(-1, RegisterMessageSignature("AddReplication(biginteger,truth)"));
  EXPECT_EQ(&m_truth, FindMessageType(static_cast<uint32_t>(named))->GetResultType());
  EXPECT_EQ(named, GetMessageId("addreplication(BIGINTEGER,truth)"));

  // In turn: an unknown parameter type, empty parentheses, an unknown result type, a trailing
  // comma and a missing closing parenthesis. A message without parameters is written with no
  // parentheses at all.
  const char* rejected[] = {"Bad(nosuchtype)", "Bad2():truth", "Bad3(number):nosuchtype", "Bad4(number,)",
                            "Bad5(number"};
  for (const char* signature : rejected) {
    EXPECT_EQ(-1, RegisterMessageSignature(signature)) << signature;
    // Hashes up to the ':' just as registration would, so the lookup uses the id the record would
    // have had if it had been stored by mistake.
    EXPECT_EQ(nullptr, FindMessageType(Crc32NoCaseToColon(signature))) << signature;
  }
  EXPECT_EQ(1, GetMessageCount());

}

// The key text is cut at the first ':', also when it is the first character;
// the id still covers that ':' (the hash always feeds the first byte).
TEST_F(RegistriesTest, SignatureBeginningWithAColon) {
  const int id = RegisterMessageSignature(":truth");
  ASSERT_EQ(static_cast<int>(Crc32NoCase(":truth")), id);
  EXPECT_NE(static_cast<int>(Crc32NoCase("truth")), id);
  const MessageType* message = FindMessageType(static_cast<uint32_t>(id));
  ASSERT_NE(nullptr, message);
  EXPECT_STREQ("", message->GetKeyText().CStr());
  EXPECT_STREQ("", message->GetBareName().CStr());
  EXPECT_EQ(&m_truth, message->GetResultType());
  EXPECT_EQ(0, message->GetParameterCount());
  // The single cell belongs to the truth result; there are no parameters to add to it.
  EXPECT_EQ(1, message->GetTotalCells());
  EXPECT_STREQ(":truth", message->GetSignatureText().CStr());
  EXPECT_EQ(id, GetMessageId(":TRUTH"));

  // After the cut ":Odd" names the result type "odd", which is unknown, and
  // a lone ':' an empty one: both are refused.
  EXPECT_EQ(-1, RegisterMessageSignature(":Odd"));
  EXPECT_EQ(-1, RegisterMessageSignature(":"));
  // Only the first ':' separates: the result of "A:b:number" is "b:number".
  EXPECT_EQ(-1, RegisterMessageSignature("A:b:number"));
  EXPECT_EQ(1, GetMessageCount());
}

// The checksums of a small fixed registry against the values that
// registries_checksum.py (beside this file) computes on its own, bit by bit
// and through zlib.
TEST_F(RegistriesTest, FixedRegistryChecksumsMatchTheScript) {
  // Both literals below depend on every signature in these two lists, so a change to either list
  // needs new values from the script as well.
  for (const char* message : {"HasProperty(string):truth", "StopmodeUpdate",
                              "CanGo(from:vector,to:vector,speed:number):truth", "IsSuspended:truth"}) {
    ASSERT_NE(-1, RegisterMessageSignature(message)) << message;
  }
  for (const char* property : {"Name:string", "Health:number", "Flag:nothing"}) {
    ASSERT_NE(-1, RegisterPropertySignature(property)) << property;
  }
  EXPECT_EQ(0x0EE1149Eu, ComputeMessageChecksum());
  EXPECT_EQ(0xECABBA70u, ComputePropertyChecksum());
  SnapshotEngineRegistries();
  EXPECT_EQ(0x0EE1149Eu, GetEngineMessageChecksum());
  EXPECT_EQ(0xECABBA70u, GetEnginePropertyChecksum());
}

TEST_F(RegistriesTest, SnapshotAndChecksums) {
  // Until a snapshot is taken, the engine checksums read as zero.
  EXPECT_EQ(0u, GetEnginePropertyChecksum());
  EXPECT_EQ(0u, GetEngineMessageChecksum());
  ASSERT_NE(-1, RegisterPropertySignature("Name:string"));
  ASSERT_NE(-1, RegisterPropertySignature("Health:number"));
  ASSERT_NE(-1, RegisterMessageSignature("HasProperty(string):truth"));
  ASSERT_NE(-1, RegisterMessageSignature("StopmodeUpdate"));

  // The checksum over records sorted by id: position, then signature text,
  // through the running Crc32 (four zero bytes appended).
  std::vector<std::pair<uint32_t, std::string>> props = {{Crc32NoCase("name"), "name:string"},
                                                         {Crc32NoCase("health"), "health:number"}};
  // Pairs sort by their first member, the id, which gives the order in which the registry feeds
  // its records to the checksum.
  std::sort(props.begin(), props.end());
  Crc32 expected;
  for (size_t i = 0; i < props.size(); ++i) {
    // The position goes in before the text, so a record inserted ahead of others changes what is
    // fed for each one after it.
    expected.AddInt(static_cast<int32_t>(i));
    expected.AddString(props[i].second.c_str());
  }
  const uint32_t propertySum = ComputePropertyChecksum();
  EXPECT_EQ(expected.GetValue(), propertySum);
  const uint32_t messageSum = ComputeMessageChecksum();

  SnapshotEngineRegistries();
  EXPECT_EQ(propertySum, GetEnginePropertyChecksum());
  EXPECT_EQ(messageSum, GetEngineMessageChecksum());
  // The snapshot marks records as well as keeping sums, and it reaches the data types too, as the
  // vector shows.
  EXPECT_TRUE(FindPropertyType(Crc32NoCase("name"))->IsEngineProperty());
  EXPECT_TRUE(FindMessageType(0xB0DF2232u)->IsEngineMessage());
  EXPECT_TRUE(m_vector.IsEngineType());

  // Script records change the current checksums, not the snapshot.
  ASSERT_NE(-1, RegisterPropertySignature("Mana:number"));
  ASSERT_NE(-1, RegisterMessageSignature("preScriptUpdate"));
  EXPECT_FALSE(FindPropertyType(Crc32NoCase("mana"))->IsEngineProperty());
  EXPECT_NE(propertySum, ComputePropertyChecksum());
  EXPECT_NE(messageSum, ComputeMessageChecksum());
  EXPECT_EQ(propertySum, GetEnginePropertyChecksum());

  // Registration order does not matter.
  const uint32_t all = ComputePropertyChecksum();
  // Shutting down drops the records, so all three are registered again in another order. No
  // snapshot follows this time, and the sum still has to match, which shows that the engine mark
  // is not part of it.
  ShutdownScriptRegistries();
  InitPropertyRegistry();
  InitMessageRegistry();
  ASSERT_NE(-1, RegisterPropertySignature("Mana:number"));
  ASSERT_NE(-1, RegisterPropertySignature("Health:number"));
  ASSERT_NE(-1, RegisterPropertySignature("Name:string"));
  EXPECT_EQ(all, ComputePropertyChecksum());
}

TEST_F(RegistriesTest, ErrorFileListsEngineRecordsInIdOrder) {
  ScopedTempDir dir;
  // The folder is made before the writer runs. Paths given to the writer start with '/', yet the
  // file is read back from inside the temporary directory.
  std::filesystem::create_directories(dir.Path() + "/data_baked/qrx/production");
  const char* properties[] = {"Name:string", "Health:number", "Position:vector", "Flag:nothing"};
  for (const char* p : properties) ASSERT_NE(-1, RegisterPropertySignature(p));
  ASSERT_NE(-1, RegisterMessageSignature("HasProperty(string):truth"));
  ASSERT_NE(-1, RegisterMessageSignature("StopmodeUpdate"));
  ASSERT_NE(-1, RegisterMessageSignature("CanGo(from:vector,to:vector,speed:number):truth"));
  SnapshotEngineRegistries();
  // Registered after the snapshot, so neither of these two may appear in the file.
  ASSERT_NE(-1, RegisterPropertySignature("Mana:number"));
  ASSERT_NE(-1, RegisterMessageSignature("preScriptUpdate"));

  WriteDatabaseErrorFile("/data_baked/qrx/production/Database_error.txt");

  std::vector<std::pair<uint32_t, std::string>> props = {{Crc32NoCase("name"), "name:string"},
                                                         {Crc32NoCase("health"), "health:number"},
                                                         {Crc32NoCase("position"), "position:vector"},
                                                         {Crc32NoCase("flag"), "flag"}};
  // Messages are listed by key text, without the result type: "hasproperty(string)" and not
  // "hasproperty(string):truth". Properties keep their type, except for a "nothing" property.
  std::vector<std::pair<uint32_t, std::string>> messages = {
      {Crc32NoCase("hasproperty(string)"), "hasproperty(string)"},
      {0xB0DF2232u, "stopmodeupdate"},
      {Crc32NoCase("cango(vector,vector,number)"), "cango(vector,vector,number)"}};
  std::sort(props.begin(), props.end());
  std::sort(messages.begin(), messages.end());
  // Text mode: each line ends in CR LF on disk.
  std::string expected;
  // Properties come before messages, each group sorted by id. Ids are printed as unsigned
  // decimals, so 0xB0DF2232 reads 2967413298 and not the negative number its int form would give.
  for (const auto& p : props) {
    expected += "Property '" + p.second + "'. GlobalID: " + std::to_string(p.first) + "\r\n";
  }
  for (const auto& m : messages) {
    expected += "Message '" + m.second + "'. GlobalID: " + std::to_string(m.first) + "\r\n";
  }
  EXPECT_EQ(expected, dir.ReadFile("data_baked/qrx/production/Database_error.txt"));
}

TEST_F(RegistriesTest, WithoutRegistriesEverythingFails) {
  // Undoes the fixture's setup. With no registries, registration and id lookup return -1, finding
  // a record returns null and a checksum is 0; nothing may crash.
  ShutdownScriptRegistries();
  EXPECT_EQ(-1, RegisterPropertySignature("Health:number"));
  EXPECT_EQ(-1, RegisterMessageSignature("StopmodeUpdate"));
  EXPECT_EQ(-1, GetMessageId("StopmodeUpdate"));
  EXPECT_EQ(nullptr, FindPropertyType(Crc32NoCase("health")));
  EXPECT_EQ(0u, ComputePropertyChecksum());
}

}  // namespace

namespace {

TEST_F(RegistriesTest, ChecksumInfoListsChecksumsScriptTypesMessagesAndProperties) {
  ScopedTempDir dir;
  ASSERT_NE(-1, RegisterPropertySignature("Health:number"));
  ASSERT_NE(-1, RegisterMessageSignature("StopmodeUpdate"));
  SnapshotEngineRegistries();
  // Coming after the snapshot, these two make the current sums differ from the engine sums, so a
  // writer that mixed up the four values would be caught.
  ASSERT_NE(-1, RegisterPropertySignature("Flag:nothing"));
  ASSERT_NE(-1, RegisterMessageSignature("preScriptUpdate"));
  const uint32_t engineProperties = GetEnginePropertyChecksum();
  const uint32_t engineMessages = GetEngineMessageChecksum();
  EXPECT_NE(engineProperties, ComputePropertyChecksum());
  EXPECT_NE(engineMessages, ComputeMessageChecksum());

  const char* scriptTypes[] = {"PlayerCtrl", "CameraCtrl"};
  // The last argument is the number of names in the array; the names are written in the order
  // given.
  ASSERT_TRUE(WriteChecksumInfoFile("/checksum_info.txt", scriptTypes, 2));

  char sums[4][64];
  std::snprintf(sums[0], sizeof(sums[0]), "engine property checksum = 0x%08x", engineProperties);
  std::snprintf(sums[1], sizeof(sums[1]), "engine message checksum = 0x%08x", engineMessages);
  std::snprintf(sums[2], sizeof(sums[2]), "script property checksum = 0x%08x", ComputePropertyChecksum());
  std::snprintf(sums[3], sizeof(sums[3]), "script message checksum = 0x%08x", ComputeMessageChecksum());
  std::string expected;
  for (const char* sum : sums) expected += std::string(sum) + "\r\n";
  // The sections follow the four sums in a fixed order: script types, messages, properties. A
  // "nothing" property is written here as "flag:nothing", although its signature text is just
  // "flag". The comparison is byte for byte, line endings included.
  expected += "script:PlayerCtrl\r\nscript:CameraCtrl\r\n";
  expected += "engine message:stopmodeupdate\r\nscript message:prescriptupdate\r\n";
  expected += "engine propery:health:number\r\nscript property:flag:nothing\r\n";
  EXPECT_EQ(expected, dir.ReadFile("checksum_info.txt"));
}

}  // namespace
