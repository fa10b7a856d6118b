/*
 * Builds small database files byte by byte, loads them through LoadScriptDatabase and then
 * inspects the property and message registries. A database is two sections in fixed order,
 * properties and then messages, each a count followed by length-prefixed signature texts. The
 * fixture starts and shuts down the registries around each test, not around each load, so a second
 * load within a test meets what the first one registered.
 */
#include "kernel/database/scriptdatabase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "tests/support/tempdir.h"

namespace {

class TestType : public DataType {
public:
  TestType(int kind, const char* name, int cells) : DataType(kind, name, cells, STORAGE_CELLS) {}
};

// Builds database files: u32 counts and lengths, little-endian.
class DatabaseWriter {
public:
  DatabaseWriter& U32(uint32_t value) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return *this;
  }
  // The length is size(), so zero bytes inside the text are counted and written; no terminator
  // follows.
  DatabaseWriter& Record(const std::string& text) {
    U32(static_cast<uint32_t>(text.size()));
    m_bytes += text;
    return *this;
  }
  DatabaseWriter& Section(const std::vector<std::string>& records) {
    U32(static_cast<uint32_t>(records.size()));
    for (const std::string& r : records) Record(r);
    return *this;
  }
  const std::string& Bytes() const { return m_bytes; }

private:
  std::string m_bytes;
};

class ScriptDatabaseTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitPropertyRegistry();
    InitMessageRegistry();
  }
  // Runs before the fixture's members are destroyed, so the registries, whose records point at the
  // types below, go first.
  void TearDown() override { ShutdownScriptRegistries(); }

  // Writes the file under the temp dir; returns its engine path.
  std::string Write(const std::string& bytes, const char* name = "/Database.bin") {
    // The stream closes on return, so the bytes are written before the caller loads them. Opening
    // truncates, so a second Write to the same name replaces the file.
    std::ofstream out(m_dir.Path() + name, std::ios::binary);
    out << bytes;
    return name;
  }

  ScopedTempDir m_dir;
  // Declared before the types so that it is constructed before them and destroyed after them.
  DataTypeRegistry m_types;
  TestType m_nothing{DATATYPE_NOTHING, "nothing", 0};
  TestType m_number{DATATYPE_NUMBER, "number", 1};
  TestType m_truth{DATATYPE_TRUTH, "truth", 1};
  TestType m_string{DATATYPE_STRING, "string", 1};
};

TEST_F(ScriptDatabaseTest, LoadsRecordsIntoRegistries) {
  DatabaseWriter db;
  db.Section({"Health:number", "Name:string"}).Section({"HasProperty(string):truth", "StopmodeUpdate"});
  ASSERT_TRUE(LoadScriptDatabase(Write(db.Bytes()).c_str()));
  EXPECT_EQ(2, GetPropertyCount());
  EXPECT_EQ(2, GetMessageCount());
  // A property's id leaves out its type, a message's id includes the parameter list but not the
  // result, and both ignore case.
  EXPECT_EQ(&m_number, FindPropertyType(Crc32NoCase("health"))->GetValueType());
  EXPECT_EQ(&m_truth, FindMessageType(Crc32NoCase("hasproperty(string)"))->GetResultType());
  EXPECT_NE(nullptr, FindMessageType(0xB0DF2232u));
  EXPECT_FALSE(FindPropertyType(Crc32NoCase("health"))->IsEngineProperty());
}

TEST_F(ScriptDatabaseTest, EmptyDatabaseAndConflictsKeepEngineRecords) {
  ASSERT_TRUE(LoadScriptDatabase(Write(DatabaseWriter().U32(0).U32(0).Bytes()).c_str()));
  EXPECT_EQ(0, GetPropertyCount());

  ASSERT_NE(-1, RegisterPropertySignature("Health:number"));
  // The explicit length of 16 is 11 characters of signature, the zero and 4 of junk; without it
  // the string would stop at the zero.
  DatabaseWriter db;
  // A zero byte inside a record ends its text; the conflict is ignored.
  db.Section({"health:string", std::string("Mana:number\0junk", 16)}).Section({});
  ASSERT_TRUE(LoadScriptDatabase(Write(db.Bytes()).c_str()));
  EXPECT_EQ(&m_number, FindPropertyType(Crc32NoCase("health"))->GetValueType());
  EXPECT_EQ(&m_number, FindPropertyType(Crc32NoCase("mana"))->GetValueType());
}

TEST_F(ScriptDatabaseTest, SignatureLengthLimit) {
  const std::string longest = std::string(1022 - 7, 'a') + ":number";
  ASSERT_EQ(1022u, longest.size());
  DatabaseWriter ok;
  ok.Section({longest}).Section({});
  EXPECT_TRUE(LoadScriptDatabase(Write(ok.Bytes()).c_str()));
  EXPECT_NE(-1, GetPropertyId(longest.c_str()));

  const std::string tooLong = std::string(1023 - 7, 'b') + ":number";
  DatabaseWriter bad;
  bad.Section({"Before:number", tooLong, "After:number"}).Section({});
  EXPECT_FALSE(LoadScriptDatabase(Write(bad.Bytes()).c_str()));
  // A failed load is not rolled back: records ahead of the bad one stay registered, those behind
  // it are never reached.
  EXPECT_NE(-1, GetPropertyId("before"));
  EXPECT_EQ(-1, GetPropertyId("after"));
  EXPECT_EQ(-1, GetPropertyId(tooLong.c_str()));
}

TEST_F(ScriptDatabaseTest, TruncatedAndCorruptFilesFail) {
  // The file has 21 + 22 = 43 bytes. A cut at 21 leaves a whole property section but no message
  // count, which must fail too.
  const std::string full = DatabaseWriter().Section({"Health:number"}).Section({"StopmodeUpdate"}).Bytes();
  // Every cut short of the whole file fails without reading past it.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    EXPECT_FALSE(LoadScriptDatabase(Write(full.substr(0, cut)).c_str())) << cut;
  }
  // Counts larger than the file can hold.
  EXPECT_FALSE(LoadScriptDatabase(Write(DatabaseWriter().U32(0xFFFFFFFFu).Bytes()).c_str()));
  // At 4 length bytes per record this count needs 2^32 bytes, which wraps to 0 in 32-bit
  // arithmetic.
  EXPECT_FALSE(LoadScriptDatabase(Write(DatabaseWriter().U32(0).U32(0x40000000u).Bytes()).c_str()));
  EXPECT_FALSE(LoadScriptDatabase("/no/such/Database.bin"));
}

TEST(ScriptDatabasePaths, Names) {
  EXPECT_STREQ("/data/qrx/production/Database.bin", kScriptDatabasePath);
  EXPECT_STREQ("/data_baked/qrx/production/Database_error.txt", kScriptDatabaseErrorPath);
}

}  // namespace
