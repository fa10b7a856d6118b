// The table of written modules (each index is written once, and an index
// without a written module registers nothing) and the registration tables
// the tests enter (every written module has one, and its registration
// matches it).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace {

// The index of the module table that holds no module.
const int kEmptyModuleIndex = 256;

TEST(WrittenModules, NoIndexIsWrittenTwice) {
  std::set<int> seen;
  const std::vector<int> written = WrittenModuleIndices();
  ASSERT_FALSE(written.empty());
  for (int index : written) {
    EXPECT_TRUE(index >= 0 && index < kBakedModuleCount) << "written module " << index << " outside the module table";
    EXPECT_TRUE(seen.insert(index).second) << "module " << index << " is written twice";
  }
}

// The game's registration with every native base a written module rests on.
class WrittenModuleTablesTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.UseInputNodes();
    m_kit.UsePhysicsNodeTypes();
    m_kit.UseMockupBoxType();
    m_kit.UseCharacterNodeType();
    m_kit.UseAnnotatorType();
    m_kit.UseAINodeTypes();
    m_kit.UseRealPhysicsWorld();
    m_kit.UseSoundNodes();
    m_kit.UseEffectNodeTypes();
    ASSERT_TRUE(m_kit.Start());
  }
  GameModuleKit m_kit;
};

// Written modules that have no table yet, and modules whose tables do not
// hold their members yet (their properties are checked). Both lists only
// shrink: a module on one that gains its table, or its members, fails here
// until it leaves the list; a written module on neither list fails without
// its full table.
const std::set<int> kNotTabledYet = {};
const std::set<int> kMembersNotTabledYet = {};

TEST_F(WrittenModuleTablesTest, EveryWrittenModuleHasItsTableAndMatchesIt) {
  EXPECT_EQ(std::vector<int>(), RegistrationTablesEnteredTwice()) << "modules whose table is entered twice";
  for (int index : WrittenModuleIndices()) {
    const Script* script = GetScriptByModuleIndex(index);
    const std::string name = script ? script->GetName().CStr() : "?";
    if (!HasRegistrationTable(index)) {
      if (!kNotTabledYet.count(index))
        ADD_FAILURE() << "written module " << index << " " << name
                      << " has no registration table (REGISTRATION_TABLE in its test); it registers:\n"
                      << DescribeRegistration(script);
      continue;
    }
    if (kNotTabledYet.count(index))
      ADD_FAILURE() << "written module " << index << " " << name << " has its table now: take it off the list";
    const bool membersTabled = !RegistrationTableOf(index).members.empty();
    if (!membersTabled && !kMembersNotTabledYet.count(index))
      ADD_FAILURE() << "written module " << index << " " << name << ": its table has no members; it registers:\n"
                    << DescribeRegistration(script);
    if (membersTabled && kMembersNotTabledYet.count(index))
      ADD_FAILURE() << "written module " << index << " " << name << " has its members tabled now: take it off the list";
    for (const std::string& line : CheckRegisteredModule(index))
      ADD_FAILURE() << "written module " << index << " " << name << ": " << line;
  }
}

// Every written index registers its script; the one index of the table
// that holds no module registers none.
TEST_F(WrittenModuleTablesTest, OnlyWrittenIndicesRegisterAScript) {
  const std::vector<int> list = WrittenModuleIndices();
  const std::set<int> written(list.begin(), list.end());
  for (int index = 0; index < kBakedModuleCount; ++index) {
    if (written.count(index))
      EXPECT_NE(nullptr, GetScriptByModuleIndex(index)) << "written module " << index << " registered nothing";
    else
      EXPECT_EQ(nullptr, GetScriptByModuleIndex(index)) << "index " << index << " registered a script unwritten";
  }
  EXPECT_EQ(1u, kBakedModuleCount - written.size());
  EXPECT_EQ(0u, written.count(kEmptyModuleIndex));
}

// A module without an entered table is named, not passed.
TEST_F(WrittenModuleTablesTest, AModuleWithoutATableIsNamed) {
  EXPECT_FALSE(HasRegistrationTable(kEmptyModuleIndex));
  EXPECT_EQ(std::vector<std::string>{"module 256: no table"}, CheckRegisteredModule(kEmptyModuleIndex));
}

}  // namespace
