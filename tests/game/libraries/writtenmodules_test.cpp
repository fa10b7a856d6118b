// The table of written modules against the stub rows: a module is written or
// stubbed, never both, and each index is written once.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"

namespace {

TEST(WrittenModules, NoWrittenModuleKeepsAStubRowAndNoIndexIsWrittenTwice) {
  std::set<int> seen;
  const std::vector<int> written = WrittenModuleIndices();
  ASSERT_FALSE(written.empty());
  for (int index : written) {
    EXPECT_TRUE(index >= 0 && index < kBakedModuleCount) << "written module " << index << " outside the module table";
    EXPECT_FALSE(HasModuleStub(index)) << "written module " << index << " still has a stub row";
    EXPECT_TRUE(seen.insert(index).second) << "module " << index << " is written twice";
  }
}

}  // namespace
