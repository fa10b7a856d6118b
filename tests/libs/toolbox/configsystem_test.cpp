/*
 * Tests the configuration store from raw text up to typed reads. The file-based cases start in an
 * empty project directory, optionally write a local config, then load a platform's settings and
 * compare them with the builtin texts' values. The parsing cases feed short strings straight to
 * the parser, so no file or builtin text can influence the result. The getter cases set keys by
 * hand and check conversion, clamping and fallbacks. The dump and shared-instance cases cover
 * output order and lifetime.
 */
#include "libs/toolbox/configsystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

#include "libs/adapter/stringbuffer.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/memory/memorysettings.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"

namespace {

vec<Str> Sections(std::initializer_list<const char*> names) {
  vec<Str> out(31, ALLOCATOR_DEFAULT);
  for (const char* name : names) out.PushBack(Str(name));
  return out;
}

// Calls the parser directly on an in-memory stream. Only sections named in the list are stored, so
// a test that wants lines standing before the first header must include "global".
void ParseInto(ConfigSystem& store, const char* text, std::initializer_list<const char*> sections) {
  StringBuffer stream(text);
  ConfigSystem::Parse(stream, Sections(sections), &store);
}

// Maps a null lookup to a marker text, because a std::string must not be built from a null
// pointer. It also keeps a missing key distinct from a key whose value is empty.
std::string ValueOf(const ConfigSystem& store, const char* key) {
  const char* value = store.Lookup(key);
  return value ? value : "<absent>";
}

// Must run before the load that is meant to see the file. Binary mode keeps line endings exactly
// as the test wrote them, so "\r\n" and "\n" can be mixed in one file.
void WriteLocalConfig(const ScopedTempDir& dir, const std::string& text) {
  std::ofstream out(dir.Path() + "/local_config.txt", std::ios::binary);
  out << text;
}

// Each test that touches files runs in a fresh current directory, which is the
// project directory once the file-system roots are cleared.
class ConfigFileTest : public ::testing::Test {
protected:
  // m_dir is a member, so it is constructed before this runs and the temporary directory already
  // exists when the roots are cleared.
  void SetUp() override { ResetFileSystem(); }
  ScopedTempDir m_dir;
};

TEST_F(ConfigFileTest, PcLoadTakesGlobalAndPcSectionsOfBothBuiltinTexts) {
  ConfigSystem store;
  ConfigSystem::Load(kPlatformPc, &store);
  EXPECT_TRUE(store.GetBool("ignorelogchannels"));
  EXPECT_EQ(ValueOf(store, "scenefile"), "/data/Levels/Game_Levels/Vigilor.scene");
  EXPECT_EQ(ValueOf(store, "script_searchpath"), "/data/QRX/Production/");
  EXPECT_EQ(ValueOf(store, "MoviePlayerBlock"), "6300K");
  EXPECT_EQ(ValueOf(store, "AssetBlock"), "512M");
  // Console-only keys and commented examples stay out.
  EXPECT_FALSE(store.HasKey("GfxBlock"));
  EXPECT_FALSE(store.HasKey("renderOption_renderAntialiasing"));
  EXPECT_FALSE(store.HasKey("screenresolution"));
  EXPECT_FALSE(store.HasKey("directorymapping0"));
}

// The Max plugin row has no block sizes at all, yet the script search path is still found for it,
// so that key comes from text shared by all kinds. The devkit remark on the PS3 row means a
// section name has to match whole, not merely by its beginning.
TEST_F(ConfigFileTest, EachPlatformKindReadsOnlyItsOwnSection) {
  const struct {
    int kind;
    const char* physicalBlock;
    const char* assetBlock;
    const char* ignoreLogChannels;
  } cases[] = {
      {kPlatformEditor, "0", "256M", "<absent>"},
      {kPlatformPc, "0", "512M", "true"},
      {kPlatformX360, "49151K", "192M", "true"},
      {kPlatformPs3, "7M", "56M", "true"},  // never the ps3_devkit values
      {kPlatformMaxPlugin, "<absent>", "<absent>", "<absent>"},
  };
  for (const auto& c : cases) {
    ConfigSystem store;
    ConfigSystem::Load(c.kind, &store);
    EXPECT_EQ(ValueOf(store, "PhysicalBlock"), c.physicalBlock) << c.kind;
    EXPECT_EQ(ValueOf(store, "AssetBlock"), c.assetBlock) << c.kind;
    EXPECT_EQ(ValueOf(store, "ignorelogchannels"), c.ignoreLogChannels) << c.kind;
    EXPECT_EQ(ValueOf(store, "script_searchpath"), "/data/QRX/Production/") << c.kind;
  }
  ConfigSystem ps3;
  ConfigSystem::Load(kPlatformPs3, &ps3);
  EXPECT_EQ(ValueOf(ps3, "renderOption_renderAntialiasing"), "false");
  EXPECT_EQ(ValueOf(ps3, "GfxBlock"), "256M");
}

// Lines ahead of the first header count as global, so scenefile is replaced, and its value carries
// no trailing "\r". Section names are case-sensitive: "[PC]" is skipped and TempBlock keeps its
// builtin 768K, while "[  pc  ]" is trimmed to "pc" and its 4k is taken. The editor section must
// not switch off ignorelogchannels for PC.
TEST_F(ConfigFileTest, LocalConfigOverridesBuiltinTextsInAcceptedSectionsOnly) {
  WriteLocalConfig(m_dir,
                   "scenefile = /x.scene\r\n"
                   "[editor]\r\n"
                   "ignorelogchannels = false\r\n"
                   "[PC]\n"
                   "TempBlock = 1K\n"
                   "[  pc  ]   # trimmed name\n"
                   "TempThreadBlock = 4k\n"
                   "[global]\n"
                   "extra = yes\n");
  ConfigSystem store;
  ConfigSystem::Load(kPlatformPc, &store);
  EXPECT_EQ(ValueOf(store, "scenefile"), "/x.scene");
  EXPECT_TRUE(store.GetBool("ignorelogchannels"));
  EXPECT_EQ(ValueOf(store, "TempBlock"), "768K");
  EXPECT_EQ(ValueOf(store, "TempThreadBlock"), "4k");
  EXPECT_EQ(ValueOf(store, "extra"), "yes");
}

// The expected numbers are the builtin texts converted to bytes, for example 6300K is 6300 * 1024
// = 6451200 and 512M is 536870912. The platform kind is left at its default in the first half,
// which reads the PC section.
TEST_F(ConfigFileTest, MemorySettingsReadTakesThePlatformSection) {
  MemorySettings settings;
  settings.Read(true);
  EXPECT_TRUE(settings.useAssetBlocks);
  EXPECT_EQ(settings.moviePlayerBlock, 6451200);
  EXPECT_EQ(settings.physicalBlock, 0);
  EXPECT_EQ(settings.defragmentingBlock, 7340032);
  EXPECT_EQ(settings.defragmentingTableSize, 65534);
  EXPECT_EQ(settings.physXBlockNormal, 12582912);
  EXPECT_EQ(settings.physXBlockLarge, 17825792);
  EXPECT_EQ(settings.physXBlockCloth, 1048576);
  EXPECT_EQ(settings.wayfindBlock, 12582912);
  EXPECT_EQ(settings.sceneNodeBlock, 26214400);
  EXPECT_EQ(settings.assetBlock, 536870912);
  EXPECT_EQ(settings.tempBlock, 786432);
  EXPECT_EQ(settings.tempThreadBlock, 131072);
  EXPECT_EQ(settings.listTypeStructPoolSize, 131072);
  EXPECT_EQ(settings.gfxBlock, 0);  // absent on PC: the default stays
  EXPECT_EQ(settings.assetBlockGfx, 0);

  MemorySettings editor;
  // The kind has to be set before Read, since it selects the section the sizes come from.
  editor.platformKind = kPlatformEditor;
  editor.Read(false);
  EXPECT_FALSE(editor.useAssetBlocks);
  EXPECT_EQ(editor.physXBlockNormal, 0);
  EXPECT_EQ(editor.tempBlock, 4194304);
  EXPECT_EQ(editor.defragmentingBlock, 20971520);
}

// TempBlock is overridden by the file, 1M being 1048576. TempThreadBlock appears only under x360,
// so the PC value of 131072 stays.
TEST_F(ConfigFileTest, MemorySettingsReadSeesTheLocalConfig) {
  WriteLocalConfig(m_dir, "[pc]\nTempBlock = 1M\n[x360]\nTempThreadBlock = 1M\n");
  MemorySettings settings;
  settings.Read(true);
  EXPECT_EQ(settings.tempBlock, 1048576);
  EXPECT_EQ(settings.tempThreadBlock, 131072);
}

// A value ends at a second '=' or at a '#', even with no space before it, so paths containing
// either are cut. Whitespace is trimmed around both key and value but kept inside them. "empty ="
// stores an empty value, whereas a line without '=' stores nothing.
TEST(ConfigParseTest, LineSyntax) {
  const struct {
    const char* text;
    const char* key;
    const char* value;
  } cases[] = {
      {"key = a = b", "key", "a"},
      {"path = /data/x#y", "path", "/data/x"},
      {"   spaced   =   a b   ", "spaced", "a b"},
      {"tabbed\t=\tv\t", "tabbed", "v"},
      {"empty =", "empty", ""},
      {"noequals", "noequals", "<absent>"},
      {"#commented = 1", "#commented", "<absent>"},
      {"[broken = 1", "[broken", "1"},  // no ']': an ordinary line
      {"Case = 1", "case", "<absent>"},
  };
  for (const auto& c : cases) {
    ConfigSystem store;
    ParseInto(store, c.text, {"global"});
    EXPECT_EQ(ValueOf(store, c.key), c.value) << c.text;
  }
}

// Within accepted sections the later assignment wins, so "a" ends as 2. A comment may follow a
// header directly. "[PC]" and "[]" match neither accepted name, so their lines are dropped, and a
// later "[global]" header turns acceptance back on.
TEST(ConfigParseTest, SectionsAndOverrides) {
  ConfigSystem store;
  ParseInto(store,
            "a = 1\n"
            "a = 2\n"
            "[other]\n"
            "b = 1\n"
            "[pc]# header comment\n"
            "c = 1\n"
            "[PC]\n"
            "d = 1\n"
            "[]\n"
            "e = 1\n"
            "[global]\n"
            "f = 1\n",
            {"pc", "global"});
  EXPECT_EQ(ValueOf(store, "a"), "2");
  EXPECT_FALSE(store.HasKey("b"));
  EXPECT_EQ(ValueOf(store, "c"), "1");
  EXPECT_FALSE(store.HasKey("d"));
  EXPECT_FALSE(store.HasKey("e"));
  EXPECT_EQ(ValueOf(store, "f"), "1");

  // Without "global" accepted, the lines before the first header are not taken.
  ConfigSystem only;
  ParseInto(only, "a = 1\n[pc]\nb = 2\n", {"pc"});
  EXPECT_FALSE(only.HasKey("a"));
  EXPECT_EQ(ValueOf(only, "b"), "2");
}

// Only the whole-number part counts, yet the suffix still applies: "1.5M" gives 1 * 1048576. The
// 32-bit getter clamps instead of wrapping, so "2g", which is one more than the int32 maximum,
// returns that maximum. The 64-bit getter clamps as well when the digits themselves overflow. A
// suffix without digits gives 0.
TEST(ConfigGetterTest, GetSizeAppliesTheSuffixIn64Bits) {
  const struct {
    const char* text;
    int64_t size64;
    int32_t size;
  } cases[] = {
      {"768K", 786432, 786432},
      {"1m", 1048576, 1048576},
      {"12", 12, 12},
      {"1.5M", 1048576, 1048576},
      {"1g", 1073741824, 1073741824},
      {"2g", 2147483648LL, std::numeric_limits<int32_t>::max()},
      {"3G", 3221225472LL, std::numeric_limits<int32_t>::max()},
      {"4096M", 4294967296LL, std::numeric_limits<int32_t>::max()},
      {"-1k", -1024, -1024},
      {"-3g", -3221225472LL, std::numeric_limits<int32_t>::min()},
      {"abc", 0, 0},
      {"k", 0, 0},
      {"99999999999999999999999g", std::numeric_limits<int64_t>::max(), std::numeric_limits<int32_t>::max()},
  };
  for (const auto& c : cases) {
    ConfigSystem store;
    store.Set("size", c.text);
    EXPECT_EQ(store.GetSize64("size"), c.size64) << c.text;
    EXPECT_EQ(store.GetSize("size"), c.size) << c.text;
  }
}

TEST(ConfigGetterTest, GetBoolAcceptsOnlyTrueAndOne) {
  const struct {
    const char* text;
    bool value;
  } cases[] = {
      {"true", true}, {"1", true}, {"TRUE", false}, {"yes", false},
      {"2", false},   {"", false}, {"true ", true},  // values are trimmed when parsed
  };
  for (const auto& c : cases) {
    ConfigSystem store;
    std::string line = std::string("flag = ") + c.text;
    ParseInto(store, line.c_str(), {"global"});
    // The fallback is the opposite of the expected result, so a getter that wrongly returned it
    // would fail. This also shows that a present but empty value reads as false and not as the
    // fallback.
    EXPECT_EQ(store.GetBool("flag", !c.value), c.value) << '"' << c.text << '"';
  }
}

// Numeric getters use the leading number and ignore what follows, and GetInt clamps values beyond
// 32 bits.
TEST(ConfigGetterTest, NumbersAndPairs) {
  ConfigSystem store;
  store.Set("int", "42abc");
  store.Set("huge", "99999999999");
  store.Set("negative", "-7");
  store.Set("float", "2.5x");
  store.Set("pair", "1280,720");
  store.Set("single", "1280");
  EXPECT_EQ(store.GetInt("int"), 42);
  EXPECT_EQ(store.GetInt("huge"), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(store.GetInt("negative"), -7);
  EXPECT_FLOAT_EQ(store.GetFloat("float"), 2.5f);
  ConfigInt2 pair = store.GetInt2("pair");
  EXPECT_EQ(pair.x, 1280);
  EXPECT_EQ(pair.y, 720);

  // Capture starts after the valid pair was read, so the single warning counted below can only
  // come from the malformed one.
  LogCapture capture;
  ConfigInt2 single = store.GetInt2("single");
  EXPECT_EQ(single.x, 0);
  EXPECT_EQ(single.y, 0);
  auto warnings = capture.Warnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].identifier, "VariableWarning");
  EXPECT_EQ(warnings[0].text, "String '1280' could not be used as Int2 when reading a Variable file. Using (0,0).");
}

TEST(ConfigGetterTest, AbsentKeysGiveTheFallback) {
  ConfigSystem store;
  EXPECT_FALSE(store.HasKey("missing"));
  EXPECT_EQ(store.Lookup("missing"), nullptr);
  EXPECT_EQ(store.Lookup(nullptr), nullptr);
  EXPECT_FALSE(store.GetBool("missing"));
  EXPECT_TRUE(store.GetBool("missing", true));
  EXPECT_EQ(store.GetInt("missing"), 0);
  EXPECT_EQ(store.GetInt("missing", 5), 5);
  EXPECT_EQ(store.GetFloat("missing", 1.5f), 1.5f);
  EXPECT_EQ(store.GetSize("missing", 64), 64);
  EXPECT_EQ(store.GetSize64("missing"), 0);
  ConfigInt2 pair = store.GetInt2("missing");
  EXPECT_EQ(pair.x, 0);
  EXPECT_EQ(pair.y, 0);
  EXPECT_TRUE(store.GetString("missing") == "");
  EXPECT_TRUE(store.GetString("missing", "dflt") == "dflt");

  int32_t value = 99;
  // The key source is built before TempBlock is set and still finds it, so it reads the live store
  // and not a snapshot. On a missing key it returns false and leaves the caller's value alone,
  // which lets a default survive.
  ConfigMemoryKeySource keys(store);
  EXPECT_FALSE(keys.GetSize("missing", &value));
  EXPECT_EQ(value, 99);
  store.Set("TempBlock", "2k");
  EXPECT_TRUE(keys.GetSize("TempBlock", &value));
  EXPECT_EQ(value, 2048);
}

// Order is by character code, so "B" sorts before "a", and "b" and "B" are separate keys. The dump
// closes with a blank line.
TEST(ConfigDumpTest, WritesEntriesInKeyOrder) {
  ConfigSystem store;
  ParseInto(store, "b = 2\nB = 3\na = x y\n", {"global"});
  StringBuffer out(nullptr);
  store.Dump(out);
  EXPECT_STREQ(out.GetText().CStr(), "B = 3\na = x y\nb = 2\n\n");

  LogCapture capture;
  store.DumpToLog();
  EXPECT_EQ(capture.Text(), "[ConfigSystem]\nConfig variables:\nB = 3\na = x y\nb = 2\n\n");
}

TEST(ConfigInstanceTest, SharedStoreIsCreatedOnceAndCanBeDestroyed) {
  ConfigSystem* first = ConfigSystem::GetInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ConfigSystem::GetInstance(), first);
  first->Set("k", "v");
  ConfigSystem::DestroyInstance();
  ConfigSystem* second = ConfigSystem::GetInstance();
  ASSERT_NE(second, nullptr);
  // Checked through a key and not by comparing pointers, because the new store may be allocated at
  // the old address.
  EXPECT_FALSE(second->HasKey("k"));
  // Leaves no shared store behind for tests that run later in the same process.
  ConfigSystem::DestroyInstance();
}

}  // namespace
