// The asset base and its type: the kind-14 type with its settings and their
// copy into script types, the paths of derived and stream-data files, the
// language, platform and low-violence variants, the users and the 16-bit
// reference count.
#include "kernel/assets/asset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/assets/textres/textres.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/authoring.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/platform_win32.h"
#include "tests/kernel/assets/assetfixture.h"
#include "tests/support/fakenodes.h"
#include "tests/support/logcapture.h"

namespace {

class AssetTypeTest : public AssetFixture {};

// The base type's defaults are what a kind starts from, so a change here reaches the kinds that do
// not set their own.
TEST_F(AssetTypeTest, AssetTypesAreKind14WithTheirDefaults) {
  AssetType* base = Asset::s_type;
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(DATATYPE_ASSET, base->GetKind());
  EXPECT_STREQ("Asset", base->GetName().CStr());
  EXPECT_EQ(g_entityType, base->GetParent());
  // The type's own version is added to 0x70000, so this is version 0.
  EXPECT_EQ(0x70000, base->GetDerivedVersion());
  EXPECT_TRUE(base->GetCompressDerived());
  EXPECT_FALSE(base->GetHasInfoFile());
  EXPECT_TRUE(base->GetStreamDataPerBlock());
  EXPECT_EQ(1, base->GetStreamMode());
  // The base type has no files of its own on any platform kind; a real kind switches on what it
  // has.
  for (int kind = 0; kind < kAssetPlatformKindCount; ++kind) {
    EXPECT_FALSE(base->GetLoadsSource(kind));
    EXPECT_FALSE(base->GetHasDerived(kind));
    EXPECT_FALSE(base->GetHasStreamData(kind));
  }
  EXPECT_NE(-1, GetPropertyId("fileNameAssetPath"));
  EXPECT_TRUE(base->IsPropertyReadOnly(GetPropertyId("fileNameAssetPath")));
  // The text resource kind.
  AssetType* text = TextRes::s_type;
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(base, text->GetParent());
  EXPECT_EQ(0x70000, text->GetDerivedVersion());
  // The suffix is the kind's name with "_h" for the derived file and "_s" for the stream data.
  EXPECT_STREQ("textres_h", text->GetDerivedSuffix().CStr());
  EXPECT_STREQ("textres_s", text->GetStreamDataSuffix().CStr());
  ASSERT_EQ(1, text->GetSourceExtensionCount());
  EXPECT_STREQ("txt", text->GetSourceExtension(0));
  EXPECT_TRUE(text->GetHasDerived(PLATFORM_EDITOR) && text->GetHasDerived(PLATFORM_PC) &&
              text->GetHasDerived(PLATFORM_X360) && text->GetHasDerived(PLATFORM_PS3));
  // The plugin platform kind has no derived files, in line with the empty derived directory it
  // gets in the path tests.
  EXPECT_FALSE(text->GetHasDerived(PLATFORM_MAXPLUGIN));
  EXPECT_FALSE(text->GetHasInfoFile());
  // A new asset is "not loaded".
  Asset* asset = m_assets->MakeAsset(text, "/text/a.txt");
  // The stamp stays 0 until content arrives; even a placeholder sets it to 1.
  EXPECT_EQ(0, asset->GetSourceStamp());
  EXPECT_EQ(0u, asset->GetState());
  EXPECT_EQ(Asset::kNoStreamBlock, asset->GetActiveStreamBlock());
  EXPECT_EQ(0, asset->GetUserCount());
  // The pending flag is set from the start, so an asset that was made but never loaded can be told
  // from a loaded one.
  EXPECT_NE(0u, asset->GetFlags() & Entity::FLAG_ASSET_PENDING);
}

TEST_F(AssetTypeTest, StreamDataOnPcSetsTheStreamedAssetSwitch) {
  AssetType* kind = m_assets->AddRecordingKind("streamed", RecordingKindOptions());
  // Stream data on another platform leaves the switch alone. Only the PC setting turns it on, and
  // clearing that setting turns it off again.
  kind->SetHasStreamData(true, PLATFORM_X360);
  EXPECT_FALSE(kind->GetDeferAssetLoads());
  kind->SetHasStreamData(true, PLATFORM_PC);
  EXPECT_TRUE(kind->GetHasStreamData(PLATFORM_PC));
  EXPECT_TRUE(kind->GetDeferAssetLoads());
  kind->SetHasStreamData(false, PLATFORM_PC);
  EXPECT_FALSE(kind->GetDeferAssetLoads());
}

// The smallest script that can be registered: a module whose root block adds nothing, so whatever
// the scripted type has comes from its base.
struct PlainTextScript : ScriptModule<PlainTextScript> {};
struct PlainTextRoot : PlainTextScript::Block<PlainTextRoot> {};

TEST_F(AssetTypeTest, AScriptTypeOverAnAssetTypeCopiesItsFields) {
  // The values are chosen to differ from the base type's defaults checked above (compressed, no
  // info file, stream data per block, stream mode 1), so a field that is not copied shows up as
  // its default.
  RecordingKindOptions options;
  options.version = 41;
  options.compress = false;
  options.hasInfoFile = true;
  options.hasStreamData = true;
  options.streamDataPerBlock = false;
  options.streamMode = 0;
  AssetType* kind = m_assets->AddRecordingKind("sound", options);
  Script* script = RegisterScriptModule<PlainTextScript>(ScriptModuleHeader("LoudSound", 0).Base("sound"), {RootBlock<PlainTextRoot>()});
  ASSERT_NE(script, nullptr);
  // The type is looked up by the script's name with its base in brackets. It is a type of its own,
  // with the recording kind as its native type.
  DataType* made = ResolveDataType("LoudSound(sound)");
  ASSERT_NE(made, nullptr);
  // The cast below is valid only for this kind, so the test stops here otherwise.
  ASSERT_EQ(DATATYPE_ASSET, made->GetKind());
  AssetType* scripted = static_cast<AssetType*>(made);
  EXPECT_EQ(kind, scripted->GetNativeType());
  EXPECT_EQ(kind->GetDerivedVersion(), scripted->GetDerivedVersion());
  EXPECT_STREQ("recinfo", scripted->GetInfoExtension());
  ASSERT_EQ(1, scripted->GetSourceExtensionCount());
  EXPECT_STREQ("rec", scripted->GetSourceExtension(0));
  EXPECT_FALSE(scripted->GetCompressDerived());
  EXPECT_TRUE(scripted->GetHasInfoFile());
  EXPECT_TRUE(scripted->GetHasDerived(PLATFORM_PC));
  EXPECT_TRUE(scripted->GetHasStreamData(PLATFORM_PS3));
  EXPECT_FALSE(scripted->GetStreamDataPerBlock());
  EXPECT_EQ(0, scripted->GetStreamMode());
  // Its derived files carry the native type's name; its instances are
  // assets of the kind.
  EXPECT_STREQ("sound_h", scripted->GetDerivedSuffix().CStr());
  Asset* asset = CastToAsset(scripted->CreateInstance(0));
  ASSERT_NE(asset, nullptr);
  // The instance comes out as the native class, so a script over a kind keeps the C++ behaviour of
  // that kind.
  EXPECT_NE(nullptr, dynamic_cast<RecordingAsset*>(asset));
  DeleteEntity(asset);
}

TEST_F(AssetTypeTest, CopyingFromAParentThatIsNoAssetTypeIsRefused) {
  // Must be in place before the type is made, as the message is logged by the constructor.
  LogCapture log;
  // The parent is the plain entity type, which has no asset fields to copy. The type is still
  // usable: it keeps its own version, 7 + 0x70000, and the defaults.
  AssetType odd("OddAsset", 7, g_entityType, true);
  EXPECT_EQ(DATATYPE_ASSET, odd.GetKind());
  EXPECT_EQ(7 + 0x70000, odd.GetDerivedVersion());
  EXPECT_TRUE(odd.GetCompressDerived());
  EXPECT_TRUE(odd.GetStreamDataPerBlock());
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("[EntityType] Parent not of type asset. Cannot copy fields\n", lines[0]);
}

// ---------------------------------------------------------------- paths

class AssetPathTest : public AssetFixture {
protected:
  // One kind is compressed and gets "_z" on its files, the other is not. The capital in "Plain"
  // shows that the suffix is put in lower case.
  void SetUp() override {
    AssetFixture::SetUp();
    RecordingKindOptions compressed;
    compressed.compress = true;
    m_sound = m_assets->AddRecordingKind("sound", compressed);
    m_plain = m_assets->AddRecordingKind("Plain", RecordingKindOptions());
  }
  void TearDown() override {
    // Null in tests that made no platform object, where delete does nothing.
    delete m_platform;
    m_platform = nullptr;
    // The locale belongs to the whole process and would otherwise carry over into later tests.
    unsetenv("LC_ALL");
    AssetFixture::TearDown();
  }
  // A platform object in the language of the locale.
  PlatformWin32& Platform(const char* locale) {
    // Set before the platform object is made, so that the object finds the locale in place.
    setenv("LC_ALL", locale, 1);
    // The pointer is simply overwritten, so a test that needs a second object has to delete the
    // first one before calling this again.
    m_platform = new PlatformWin32("VelmarAssets", PlatformWin32::kRunWindowed, 0, nullptr, 102);
    return *m_platform;
  }
  // Variant lookup asks only whether a file is there, so the content does not matter.
  void Touch(const std::string& path) { WriteHostFile(path, "x"); }

  AssetType* m_sound = nullptr;
  AssetType* m_plain = nullptr;
  PlatformWin32* m_platform = nullptr;
};

TEST_F(AssetPathTest, DerivedAndStreamDataPaths) {
  // Three shapes of name: with an extension, without one, and with dots in both the folder and the
  // file name.
  Asset* door = m_assets->MakeAsset(m_sound, "/sounds/door.wav");
  Asset* bare = m_assets->MakeAsset(m_plain, "/sounds/noext");
  Asset* dots = m_assets->MakeAsset(m_plain, "/levels/a.b/c.d.model");
  struct Case {
    Asset* asset;
    int kind;
    bool stream;
    const char* expected;
  };
  // What follows the last dot is replaced by the kind's suffix: c.d.model becomes c.d.plain_h. A
  // name without a dot has nothing to cut, so the suffix follows directly and noext becomes
  // noextplain_h.
  const Case cases[] = {
      {door, PLATFORM_PC, false, "/derived_pc/sounds/door.sound_h_z"},
      {door, PLATFORM_PC, true, "/derived_pc/sounds/door.sound_s_z"},
      {door, PLATFORM_X360, false, "/derived_x360/sounds/door.sound_h_z"},
      {door, PLATFORM_EDITOR, false, "/derived_editor/sounds/door.sound_h_z"},
      {bare, PLATFORM_PC, false, "/derived_pc/sounds/noextplain_h"},
      {bare, PLATFORM_PS3, true, "/derived_ps3/sounds/noextplain_s"},
      {dots, PLATFORM_PC, false, "/derived_pc/levels/a.b/c.d.plain_h"},
  };
  for (const Case& c : cases) {
    // True asks for a language variant only if its file exists. None exists here, so the plain
    // paths come back.
    const Str path = c.stream ? c.asset->GetStreamDataPath(c.kind, true) : c.asset->GetDerivedPath(c.kind, true);
    EXPECT_STREQ(c.expected, path.CStr()) << c.expected;
  }
  // The manager's switch turns the "_z" off for every kind.
  Manager().SetCompressDerived(false);
  EXPECT_STREQ("/derived_pc/sounds/door.sound_h", door->GetDerivedPath(PLATFORM_PC, true).CStr());
  // Put back on, as the low-violence paths below expect the "_z" again.
  Manager().SetCompressDerived(true);
  // The low-violence data switch selects the other directories.
  PlatformWin32& platform = Platform("C");
  platform.SetLowViolenceData(true);
  EXPECT_STREQ("/derived_lowviolence_pc/sounds/door.sound_h_z", door->GetDerivedPath(PLATFORM_PC, true).CStr());
  EXPECT_STREQ("/derived_lowviolence_ps3", Manager().GetDerivedDirectory(PLATFORM_PS3).CStr());
  // This platform kind has no derived directory, and the answer is an empty string rather than a
  // null or a default.
  EXPECT_STREQ("", Manager().GetDerivedDirectory(PLATFORM_MAXPLUGIN).CStr());
}

TEST_F(AssetPathTest, DerivedPathsTakeTheLanguageVariantWhenItsFileIsThere) {
  Platform("de_DE.UTF-8");
  Asset* speech = m_assets->MakeAsset(m_plain, "/speech/uk/intro_uk_pc.wav");
  // No German file exists yet, so the check falls back to the path as written.
  EXPECT_STREQ("/derived_pc/speech/uk/intro_uk_pc.plain_h", speech->GetDerivedPath(PLATFORM_PC, true).CStr());
  // Without the check the language is put in whether or not the file exists, in the folder and in
  // the file name alike.
  EXPECT_STREQ("/derived_pc/speech/de/intro_de_pc.plain_h", speech->GetDerivedPath(PLATFORM_PC, false).CStr());
  Touch("/derived_pc/speech/de/intro_de_pc.plain_h");
  EXPECT_STREQ("/derived_pc/speech/de/intro_de_pc.plain_h", speech->GetDerivedPath(PLATFORM_PC, true).CStr());
}

TEST_F(AssetPathTest, LowViolenceGermanTriesItsCandidatesInOrder) {
  PlatformWin32& platform = Platform("de_DE.UTF-8");
  platform.SetLowViolence(true);
  // The candidate lists below are written for German, so a locale that was not picked up should
  // stop the test here.
  ASSERT_STREQ("de", platform.GetCurrentLanguageName().CStr());
  struct Case {
    const char* path;
    std::vector<const char*> candidates;  // in the order they are tried, the path itself last
  };
  // Low-violence files come before ordinary ones, and within each group the current language comes
  // before the path's own. When the language is marked in the file name, a low-violence form
  // without any language is tried as well, which gives five candidates instead of four.
  const Case cases[] = {
      {"/data/sounds/uk/hello_pc.wav",
       {"/data/sounds/de/hello_pc_lowv.wav", "/data/sounds/uk/hello_pc_lowv.wav", "/data/sounds/de/hello_pc.wav",
        "/data/sounds/uk/hello_pc.wav"}},
      {"/data/speech/intro_uk.wav",
       {"/data/speech/intro_de_lowv.wav", "/data/speech/intro_uk_lowv.wav", "/data/speech/intro_lowv.wav",
        "/data/speech/intro_de.wav", "/data/speech/intro_uk.wav"}},
  };
  for (const Case& c : cases) {
    // With candidates k.. present, candidate k wins.
    for (size_t k = c.candidates.size(); k-- > 0;) {
      // Files stay on disk between rounds, so going from the last candidate to the first makes
      // each new file beat all those below it. The other way round, candidate 0 would be there
      // from the start and hide the rest.
      Touch(c.candidates[k]);
      EXPECT_STREQ(c.candidates[k], Manager().ResolveVariantPath(c.path).CStr()) << c.path << " " << k;
    }
  }
  // With the mode off only the language and platform forms count.
  platform.SetLowViolenceData(false);
  PlatformWin32* second = m_platform;
  // Cleared along with the delete, so that the pointer never refers to the old object while the
  // next one is made.
  m_platform = nullptr;
  delete second;
  PlatformWin32& plain = Platform("de_DE.UTF-8");
  EXPECT_FALSE(plain.IsLowViolence());
  // The low-violence files from the loop are still on disk, so only the mode being off keeps them
  // from winning.
  EXPECT_STREQ("/data/sounds/de/hello_pc.wav", Manager().ResolveVariantPath("/data/sounds/uk/hello_pc.wav").CStr());
  // A path without a language or platform mark comes back as it is, though no such file exists.
  EXPECT_STREQ("/data/sounds/x.wav", Manager().ResolveVariantPath("/data/sounds/x.wav").CStr());
}

TEST_F(AssetPathTest, PathVariantsEditInPlace) {
  Platform("fr_FR.UTF-8");
  struct Case {
    const char* path;
    bool lowViolence, language, platform;
    const char* expected;
  };
  // Each language mark is replaced, in folder names as well as at the end of the file name,
  // however often it occurs. The low-violence mark goes on last, in front of the extension or at
  // the very end if there is none, so x_uk_pc.wav becomes x_fr_pc_lowv.wav.
  const Case cases[] = {
      {"/uk/a/uk/b_uk_uk.wav", false, true, false, "/fr/a/fr/b_fr_fr.wav"},
      {"/a_pc_pc.wav", false, false, true, "/a_pc_pc.wav"},  // PC stays PC
      {"/a.b/c.wav", true, false, false, "/a.b/c_lowv.wav"},
      {"/noext", true, false, false, "/noext_lowv"},
      {"/uk/x_uk_pc.wav", true, true, true, "/fr/x_fr_pc_lowv.wav"},
  };
  for (const Case& c : cases) {
    // The call changes its argument, so each case works on its own copy.
    Str path(c.path);
    Manager().ApplyPathVariant(path, c.lowViolence, c.language, c.platform);
    EXPECT_STREQ(c.expected, path.CStr()) << c.path;
  }
}

TEST_F(AssetPathTest, FileNamesAndDataRoot) {
  Asset* door = m_assets->MakeAsset(m_sound, "/sounds/door.wav");
  EXPECT_STREQ("/data/sounds/door.wav", door->GetFullFilePath().CStr());
  EXPECT_STREQ("door.wav", door->GetFileName().CStr());
  EXPECT_STREQ("/data/sounds/", door->GetDirectoryPath().CStr());
  // This kind has no info file extension, so the path ends in the bare dot.
  EXPECT_STREQ("/data/sounds/door.", door->GetInfoFilePath().CStr());
  // The data root and the name are joined without adding a slash, giving "/datanoslash"; the part
  // up to its last slash is just "/".
  Asset* bare = m_assets->MakeAsset(m_plain, "noslash");
  EXPECT_STREQ("noslash", bare->GetFileName().CStr());
  EXPECT_STREQ("/", bare->GetDirectoryPath().CStr()) << "the data root and the name, cut after the last '/'";
  // The root is taken off only as an exact prefix, upper and lower case counting as different.
  // Other paths come back unchanged.
  EXPECT_STREQ("/sounds/door.wav", Manager().StripDataRoot("/data/sounds/door.wav").CStr());
  EXPECT_STREQ("/DATA/sounds/door.wav", Manager().StripDataRoot("/DATA/sounds/door.wav").CStr());
  EXPECT_STREQ("/other", Manager().StripDataRoot("/other").CStr());
}

TEST_F(AssetPathTest, InfoFilesCountAsASecondFile) {
  RecordingKindOptions withInfo;
  withInfo.hasInfoFile = true;
  AssetType* kind = m_assets->AddRecordingKind("withinfo", withInfo);
  Asset* asset = m_assets->MakeAsset(kind, "/things/box.rec");
  EXPECT_EQ(2, asset->GetFileCount());
  Str path;
  asset->GetFilePath(path, 0);
  EXPECT_STREQ("/data/things/box.rec", path.CStr());
  // Index 0 is the source, and every other index tried, even one out of range, gives the info
  // file, so callers have to stay within GetFileCount themselves.
  for (int index : {1, 2, -1}) {
    asset->GetFilePath(path, index);
    EXPECT_STREQ("/data/things/box.recinfo", path.CStr()) << index;
  }
  vec<Str> files;
  asset->CollectFiles(files);
  // The info file is the only entry; the source path is not listed.
  ASSERT_EQ(1, files.Count());
  EXPECT_STREQ("/data/things/box.recinfo", files[0].CStr());
  EXPECT_EQ(1, m_assets->MakeAsset(m_plain, "/x.rec")->GetFileCount());
}

// ---------------------------------------------------------------- users and the count

class RecordingUser : public Entity {
public:
  explicit RecordingUser(EntityType* type) : Entity(type) {}
  // Both hooks write into one list, so the tests can check the order of the calls as well as their
  // number.
  void OnUsedAssetLoaded(Entity* asset) override { events.push_back(std::string("loaded ") + Name(asset)); }
  void OnUsedAssetUnloaded(Entity* asset) override { events.push_back(std::string("unloaded ") + Name(asset)); }
  // The hooks pass a plain Entity pointer. The cast holds because the sender is the asset itself.
  static const char* Name(Entity* asset) { return static_cast<Asset*>(asset)->GetAssetName(); }
  std::vector<std::string> events;
};

TEST_F(AssetTypeTest, UsersAreCountedAndNotifiedInOrder) {
  Asset* asset = m_assets->MakeAsset(TextRes::s_type, "/t.txt");
  // The users live on the stack, so each has to be removed from the asset before the test ends, or
  // the asset would keep pointers to dead objects.
  RecordingUser first(g_entityType);
  RecordingUser second(g_entityType);
  asset->AddUser(&first);
  asset->AddUser(&second);
  // Adding the same user again raises the count of its entry instead of making a second one: two
  // entries, the first with count 2.
  asset->AddUser(&first);
  ASSERT_EQ(2, asset->GetUserCount());
  EXPECT_EQ(&first, asset->GetUser(0).entity);
  EXPECT_EQ(2u, asset->GetUser(0).count);
  asset->SetStreamDataLoaded(true, true);
  asset->SetStreamDataLoaded(false, false);
  asset->NotifyUsersUnloaded();
  // The user added twice is told once for each change, just like the one added once.
  EXPECT_EQ((std::vector<std::string>{"loaded /t.txt", "unloaded /t.txt"}), first.events);
  EXPECT_EQ(first.events, second.events);
  // Each removal takes one off the count: 2 becomes 1 and the entry stays, then 1 becomes 0 and
  // the entry goes, which moves the second user to index 0.
  asset->RemoveUser(&first);
  EXPECT_EQ(1u, asset->GetUser(0).count);
  asset->RemoveUser(&first);
  ASSERT_EQ(1, asset->GetUserCount());
  EXPECT_EQ(&second, asset->GetUser(0).entity);
  asset->RemoveUser(&first);  // not a user: nothing changes
  EXPECT_EQ(1, asset->GetUserCount());
  asset->RemoveUser(&second);
  EXPECT_EQ(0, asset->GetUserCount());
}

TEST_F(AssetTypeTest, ReleaseDeletesAtZeroUnlessSuspendedAndNeverWraps) {
  Asset* kept = m_assets->MakeAsset(TextRes::s_type, "/kept.txt");
  kept->AddRef(2);
  {
    // Release on zero is off for as long as this object lives and comes back at the end of the
    // block. Reaching 0 inside does not delete the asset later either.
    AssetReleaseSuspender suspender;
    EXPECT_FALSE(Manager().GetReleaseUnreferenced());
    kept->Release();
    kept->Release();
    EXPECT_EQ(kept, Manager().FindAsset("/kept.txt", TextRes::s_type)) << "alive with count 0";
    EXPECT_EQ(0u, kept->GetRefCount());
  }
  EXPECT_TRUE(Manager().GetReleaseUnreferenced());
  LogCapture log;
  kept->Release();  // at 0 already: no wrap to 65535, no deletion
  EXPECT_EQ(0u, kept->GetRefCount());
  EXPECT_EQ(kept, Manager().FindAsset("/kept.txt", TextRes::s_type));
  // The surplus release is reported, not passed over in silence.
  EXPECT_FALSE(log.Lines().empty());
  // The state word's field is 16 bits wide; the live count is not.
  kept->AddRef(0xFFFF);
  EXPECT_EQ(0xFFFFu, kept->GetRefCount());
  // The low 16 bits hold the count, and everything above them is flags.
  EXPECT_EQ(0u, kept->GetState() & ~0xFFFFu);
  kept->AddRef(1);
  // Cut down to 16 bits this count would read 0, and a carry would spill into the flags, so the
  // field has to stop at 0xFFFF.
  EXPECT_EQ(0x10000u, kept->GetRefCount());
  EXPECT_EQ(0xFFFFu, kept->GetState()) << "the field holds at its top, the flags stay clear";
  kept->AddRef(1);
  kept->Release();  // 65,536 holders are left: the asset lives
  EXPECT_EQ(0x10000u, kept->GetRefCount());
  EXPECT_EQ(kept, Manager().FindAsset("/kept.txt", TextRes::s_type));
  // 65,536 - 65,535 leaves one holder. The field has to follow the true count again once that
  // fits, rather than stay at its top.
  for (uint32_t i = 0; i < 0xFFFFu; ++i) kept->Release();
  EXPECT_EQ(1u, kept->GetRefCount());
  EXPECT_EQ(1u, kept->GetState());
  EXPECT_EQ(kept, Manager().FindAsset("/kept.txt", TextRes::s_type));
  // A saturated count stops counting: the asset is never deleted.
  Asset* held = m_assets->MakeAsset(TextRes::s_type, "/held.txt");
  held->AddRef(0xFFFFFFFFu);
  // In plain 32-bit arithmetic this would wrap round to 4, and a few releases would then delete an
  // asset still in use.
  held->AddRef(5);
  EXPECT_EQ(Asset::kRefCountSaturated, held->GetRefCount());
  held->Release();
  EXPECT_EQ(Asset::kRefCountSaturated, held->GetRefCount());
  EXPECT_EQ(held, Manager().FindAsset("/held.txt", TextRes::s_type));
  Asset* gone = m_assets->MakeAsset(TextRes::s_type, "/gone.txt");
  // Read before the release, because the object is gone afterwards.
  const int32_t id = gone->GetId();
  gone->AddRef(1);
  gone->Release();
  EXPECT_EQ(nullptr, Manager().FindAsset("/gone.txt", TextRes::s_type));
  // Deleting takes the asset out of both lookups, by path and by id.
  EXPECT_EQ(nullptr, Manager().GetAsset(id));
}

TEST_F(AssetTypeTest, UseMissingTakesThePlaceholderOrLeavesTheAssetAlone) {
  RecordingKindOptions withPlaceholder;
  withPlaceholder.placeholder = true;
  withPlaceholder.hasStreamData = true;
  AssetType* placeholderKind = m_assets->AddRecordingKind("withplaceholder", withPlaceholder);
  AssetType* bareKind = m_assets->AddRecordingKind("bare", RecordingKindOptions());
  Asset* a = m_assets->MakeAsset(placeholderKind, "/a.rec");
  a->UseMissing();
  // One call sets all three states without any file on disk, so code waiting for the stream data
  // of a missing asset does not wait for ever.
  EXPECT_TRUE(a->IsMissing() && a->IsStreamDataRequested() && a->IsStreamDataLoaded());
  EXPECT_EQ(1, a->GetSourceStamp());
  EXPECT_EQ("placeholder", static_cast<RecordingAsset*>(a)->m_payload);
  EXPECT_FALSE(a->WantsStreamDataWithAsset()) << "a placeholder streams nothing";
  Asset* b = m_assets->MakeAsset(bareKind, "/b.rec");
  b->UseMissing();
  // With no placeholder to take, the state word stays 0 and the asset goes on counting as not
  // loaded.
  EXPECT_EQ(0u, b->GetState());
  EXPECT_FALSE(b->IsLoaded());
}

TEST_F(AssetTypeTest, UserNodesAreFoundThroughTheAssetsThatUseTheAsset) {
  FakeNodes nodes;
  EntityType* nodeType = new EntityType("TestNode", g_entityType);
  nodeType->SetFactory([](int, EntityType* type) -> Entity* { return new Entity(type); });
  nodeType->Finalize();
  // This type decides which users count as nodes. The plain entity uses the texture too but is of
  // another type, so it must not be found.
  nodes.m_nodeType = nodeType;
  Entity* first = nodeType->CreateInstance(0);
  Entity* second = nodeType->CreateInstance(0);
  Entity* plain = m_kit->CreateNativeEntity("Entity");
  Asset* texture = m_assets->MakeAsset(TextRes::s_type, "/texture.txt");
  Asset* sheet = m_assets->MakeAsset(TextRes::s_type, "/sheet.txt");
  texture->AddUser(first);
  texture->AddUser(plain);
  texture->AddUser(sheet);
  sheet->AddUser(second);
  vec<Entity*> found;
  Manager().CollectUserNodes(texture, found);
  // The sheet is only a step on the way and is not in the result itself.
  ASSERT_EQ(2, found.Count());
  EXPECT_EQ(first, found[0]);
  EXPECT_EQ(second, found[1]) << "through the sheet that uses the texture";
  // The links are undone before the entities are deleted, so no asset is left with a dead user,
  // and the type goes last, after its instances.
  texture->RemoveUser(first);
  texture->RemoveUser(plain);
  texture->RemoveUser(sheet);
  sheet->RemoveUser(second);
  DeleteEntity(first);
  DeleteEntity(second);
  delete nodeType;
}

}  // namespace
