/*
 * Checks how LogChannelSystem keeps its known and subscribed channels, builds the name-to-shown
 * filter from them and takes its switches from configuration and command line. The lists
 * themselves belong to an installed owner, here a RecordingLogChannelOwner, and reading a list
 * from the owner clears that list's change flag. GetFilter rebuilds when a flag is set or the
 * owner has changed, which several tests provoke by writing to the owner behind the system's back.
 * Calls that change channels must come from the main thread, so the fixture registers it first.
 */
#include "libs/toolbox/logchannelsystem.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "libs/multithreading/thread.h"
#include "libs/toolbox/configsystem.h"
#include "tests/support/recordinglogchannelowner.h"

namespace {

// Copies the names into plain strings so that gtest can compare and print them, keeping the list
// order.
std::vector<std::string> Names(const LogChannelList& list) {
  std::vector<std::string> names;
  for (const LogChannelName& name : list) names.emplace_back(name.CStr());
  return names;
}

LogChannelList MakeList(const std::vector<const char*>& names) {
  LogChannelList list(kLogMemoryCategory, ALLOCATOR_DEFAULT);
  for (const char* name : names) list.PushBack(LogChannelName(name));
  return list;
}

// The filter as (name, shown) pairs in key order.
std::vector<std::pair<std::string, bool>> FilterEntries(const LogChannelFilter& filter) {
  // Walks the filter in its own order, which is by key, so expected values have to be written
  // sorted. Capitals come before small letters: "Audio" precedes "network".
  std::vector<std::pair<std::string, bool>> entries;
  for (const auto& node : filter) entries.emplace_back(node.GetKey().CStr(), node.GetValue());
  return entries;
}

class LogChannelSystemTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterMainThread();
    ASSERT_EQ(GetCurrentThreadIndex(), 0);
    m_system = LogChannelSystem::GetInstance();
    ASSERT_NE(m_system, nullptr);
    // Held by pointer, unlike in a plain fixture member, so that tests can delete the owner or
    // swap it in mid-test. Creating it installs it in the channel system.
    m_lists = new RecordingLogChannelOwner();
  }
  void TearDown() override {
    // Removes the owner and its lists from the system; deleting null is harmless if a test has
    // already done so. The switches outlive the test and need setting back by hand.
    delete m_lists;
    m_system->SetIgnoreLogChannels(true);
    m_system->SetShowDefaultLogs(true);
    m_system->SetIgnoreAllLogs(false);
  }

  // Reading through the owner also clears its change flag for this list, so calling this is not
  // free of side effects.
  std::vector<std::string> Known() {
    LogChannelList list(kLogMemoryCategory, ALLOCATOR_DEFAULT);
    EXPECT_TRUE(m_lists->GetLogChannels(list));
    return Names(list);
  }
  std::vector<std::string> Subscribed() {
    LogChannelList list(kLogMemoryCategory, ALLOCATOR_DEFAULT);
    EXPECT_TRUE(m_lists->GetSubscribedLogChannels(list));
    return Names(list);
  }

  LogChannelSystem* m_system = nullptr;
  RecordingLogChannelOwner* m_lists = nullptr;
};

// Names are compared with their case, so "Network" and "network" are two channels, while repeating
// "Network" adds nothing.
TEST_F(LogChannelSystemTest, RegisterKeepsTheNameAndAddsItOnce) {
  m_system->RegisterChannel("Network");
  m_system->RegisterChannel("Network");
  m_system->RegisterChannel("network");
  EXPECT_EQ(Known(), (std::vector<std::string>{"Network", "network"}));
  EXPECT_TRUE(Subscribed().empty());
}

TEST_F(LogChannelSystemTest, RegisterFromAnotherThreadDoesNothing) {
  Known();
  Subscribed();  // both change flags are clear now
  // Taken after both reads, so that any further write or raised flag can only come from the worker
  // thread.
  const int writes = m_lists->GetWriteCount();
  std::thread worker([this]() { m_system->RegisterChannel("worker"); });
  worker.join();
  EXPECT_EQ(m_lists->GetWriteCount(), writes);
  EXPECT_FALSE(m_lists->HasChangedLogChannels());
  EXPECT_TRUE(Known().empty());
}

TEST_F(LogChannelSystemTest, SubscribeLowerCasesAndAddsToBothListsOnce) {
  m_system->RegisterChannel("ai");
  m_system->SubscribeChannel("NetWork");
  m_system->SubscribeChannel("network");
  // Becomes "ai", which is already known, so just the subscribed list grows. That is why the two
  // lists end up in different orders.
  m_system->SubscribeChannel("AI");
  EXPECT_EQ(Known(), (std::vector<std::string>{"ai", "network"}));
  EXPECT_EQ(Subscribed(), (std::vector<std::string>{"network", "ai"}));
}

TEST_F(LogChannelSystemTest, FilterHoldsEveryKnownChannelWithItsShownFlag) {
  m_system->RegisterChannel("Audio");
  m_system->RegisterChannel("physics");
  m_system->SubscribeChannel("Network");
  EXPECT_EQ(FilterEntries(m_system->GetFilter()),
            (std::vector<std::pair<std::string, bool>>{{"Audio", false}, {"network", true}, {"physics", false}}));
}

TEST_F(LogChannelSystemTest, FilterFollowsListsReplacedByTheOptions) {
  m_system->SubscribeChannel("network");
  ASSERT_EQ(FilterEntries(m_system->GetFilter()), (std::vector<std::pair<std::string, bool>>{{"network", true}}));
  // The options replace the lists without telling the channel system.
  m_lists->SetLogChannels(MakeList({"network", "ai"}));
  // Now "network" is known but no longer subscribed, so its entry must turn from true to false
  // instead of disappearing.
  m_lists->SetSubscribedLogChannels(MakeList({"ai"}));
  EXPECT_EQ(FilterEntries(m_system->GetFilter()),
            (std::vector<std::pair<std::string, bool>>{{"ai", true}, {"network", false}}));
  EXPECT_FALSE(m_lists->HasChangedLogChannels()) << "the rebuild read both lists";
}

TEST_F(LogChannelSystemTest, WithoutAnOwnerNoChannelIsKnownAndNothingIsKept) {
  m_system->SubscribeChannel("network");
  // Makes the system build a filter before the owner goes. Without it, the empty result further
  // down could simply mean that none had been built yet.
  ASSERT_EQ(FilterEntries(m_system->GetFilter()), (std::vector<std::pair<std::string, bool>>{{"network", true}}));
  delete m_lists;
  m_lists = nullptr;
  EXPECT_EQ(m_system->GetChannelListOwner(), nullptr);
  EXPECT_TRUE(FilterEntries(m_system->GetFilter()).empty()) << "the removed owner's channels are gone";
  // With no owner there is no list to write to, so these two calls must be harmless and must not
  // be remembered for a later owner.
  m_system->RegisterChannel("ai");
  m_system->SubscribeChannel("physics");
  EXPECT_TRUE(FilterEntries(m_system->GetFilter()).empty());
  // A new owner brings its own lists; the filter is rebuilt from them.
  m_lists = new RecordingLogChannelOwner();
  m_lists->SetLogChannels(MakeList({"sound"}));
  m_lists->SetSubscribedLogChannels(MakeList({"sound"}));
  EXPECT_EQ(FilterEntries(m_system->GetFilter()), (std::vector<std::pair<std::string, bool>>{{"sound", true}}));
}

TEST_F(LogChannelSystemTest, InstallingAnOwnerRebuildsTheFilterWithoutAChangeFlag) {
  m_system->SubscribeChannel("network");
  ASSERT_EQ(FilterEntries(m_system->GetFilter()), (std::vector<std::pair<std::string, bool>>{{"network", true}}));
  // Lists already read (flags clear) in a second owner: installing it alone
  // must make the filter follow it.
  RecordingLogChannelOwner* first = m_lists;
  m_lists = new RecordingLogChannelOwner();
  m_lists->SetLogChannels(MakeList({"ai"}));
  // Reading the list clears the flag, leaving the change of owner as the sole reason for a
  // rebuild.
  LogChannelList read(kLogMemoryCategory, ALLOCATOR_DEFAULT);
  ASSERT_TRUE(m_lists->GetLogChannels(read));
  ASSERT_FALSE(m_lists->HasChangedLogChannels());
  m_system->SetChannelListOwner(first);
  EXPECT_EQ(FilterEntries(m_system->GetFilter()), (std::vector<std::pair<std::string, bool>>{{"network", true}}));
  m_system->SetChannelListOwner(m_lists);
  EXPECT_EQ(FilterEntries(m_system->GetFilter()), (std::vector<std::pair<std::string, bool>>{{"ai", false}}));
  delete m_lists;  // gives the system back to first, which it replaced
  // Puts the surviving owner back in the member, so TearDown deletes it exactly once.
  m_lists = first;
  EXPECT_EQ(m_system->GetChannelListOwner(), first);
}

// Covers the accepted spellings, "true" and "1", and shows that a missing key switches its setting
// off instead of leaving it alone. Starting from the opposite values makes an untouched switch
// fail the test.
TEST_F(LogChannelSystemTest, ReadConfigTakesTheSwitchesAndChannels) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;
    bool ignoreLogChannels, showDefaultLogs, ignoreAllLogs;
  };
  const Case cases[] = {
      {"no keys", {}, false, false, false},
      {"true and 1", {{"ignorelogchannels", "true"}, {"showdefaultlogs", "1"}, {"ignorealllogs", "true"}},
       true, true, true},
      {"other spellings are false",
       {{"ignorelogchannels", "TRUE"}, {"showdefaultlogs", "yes"}, {"ignorealllogs", "2"}},
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Start from the opposite of what the case expects.
    m_system->SetIgnoreLogChannels(!c.ignoreLogChannels);
    m_system->SetShowDefaultLogs(!c.showDefaultLogs);
    m_system->SetIgnoreAllLogs(!c.ignoreAllLogs);
    ConfigSystem config;
    for (const auto& key : c.keys) ASSERT_TRUE(config.Set(key.first, key.second));
    m_system->ReadConfig(config);
    EXPECT_EQ(m_system->GetIgnoreLogChannels(), c.ignoreLogChannels);
    EXPECT_EQ(m_system->GetShowDefaultLogs(), c.showDefaultLogs);
    EXPECT_EQ(m_system->GetIgnoreAllLogs(), c.ignoreAllLogs);
  }
}

TEST_F(LogChannelSystemTest, ReadConfigRegistersAndSubscribesTrimmedChannels) {
  ConfigSystem config;
  // The fields trim to "Network", "ai", nothing, "physics" and nothing. Each name is registered
  // and then subscribed before the next is taken, which is why "network" directly follows
  // "Network" in the known list.
  ASSERT_TRUE(config.Set("logchannels", " Network , ai,, physics ,"));
  m_system->ReadConfig(config);
  // Registered as written, subscribed lower-cased; empty fields are skipped.
  EXPECT_EQ(Known(), (std::vector<std::string>{"Network", "network", "ai", "physics"}));
  EXPECT_EQ(Subscribed(), (std::vector<std::string>{"network", "ai", "physics"}));
}

// Verbose turns on the first two switches and clears ignorealllogs; quiet sets ignorealllogs. With
// both given, quiet has the last word on that switch, and with neither the switches stay as they
// were.
TEST_F(LogChannelSystemTest, CommandLineSwitches) {
  struct Case {
    bool verbose, quiet;
    bool ignoreLogChannels, showDefaultLogs, ignoreAllLogs;
  };
  // From ignorelogchannels and showdefaultlogs clear, ignorealllogs set.
  const Case cases[] = {
      {false, false, false, false, true},
      {true, false, true, true, false},
      {false, true, false, false, true},
      {true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "verbose " << c.verbose << " quiet " << c.quiet);
    m_system->SetIgnoreLogChannels(false);
    m_system->SetShowDefaultLogs(false);
    m_system->SetIgnoreAllLogs(true);
    m_system->ApplyCommandLineSwitches(c.verbose, c.quiet);
    EXPECT_EQ(m_system->GetIgnoreLogChannels(), c.ignoreLogChannels);
    EXPECT_EQ(m_system->GetShowDefaultLogs(), c.showDefaultLogs);
    EXPECT_EQ(m_system->GetIgnoreAllLogs(), c.ignoreAllLogs);
  }
}

}  // namespace
