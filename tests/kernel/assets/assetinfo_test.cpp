// Info files (the XML form and the old one-line form) and the derived
// header of kinds with properties, for the PC and the big-endian X360.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/assets/asset.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/authoring.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/xml/xmldocument.h"
#include "tests/kernel/assets/assetfixture.h"
#include "tests/support/logcapture.h"

namespace {

// Adds one recording kind, infokind, to the asset set-up and fills its assets directly in memory,
// so each test can compare what a writer put out, or a reader took in, with known values of
// weight, label and count.
class AssetInfoTest : public AssetFixture {
protected:
  void SetUp() override {
    AssetFixture::SetUp();
    m_kind = m_assets->AddRecordingKind("infokind", RecordingKindOptions());
  }
  RecordingAsset* Make(const char* path, float weight, const char* label, uint32_t count) {
    RecordingAsset* asset = static_cast<RecordingAsset*>(m_assets->MakeAsset(m_kind, path));
    asset->m_weight = weight;
    asset->m_label = label;
    asset->m_count = count;
    return asset;
  }
  static std::string Bytes(const MemoryStreamBuffer& stream) {
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
  }
  // True only for the exact text, newline included, so a message that names another asset does not
  // count.
  bool Warned(const LogCapture& log, const char* name) const {
    for (const LogCapture::Warning& warning : log.Warnings())
      if (warning.identifier == "AssetWarning" && warning.text == std::string("[warning] Invalid info file (Asset: ") +
                                                                      name + ")!\n")
        return true;
    return false;
  }

  AssetType* m_kind = nullptr;
};

// An empty script that two tests register under different names, Crate and Box, to get a script
// type based on infokind; TearDown shuts the scripts down between them.
struct InfoScript : ScriptModule<InfoScript> {};
struct InfoRoot : InfoScript::Block<InfoRoot> {};

TEST_F(AssetInfoTest, XmlInfoRoundTripAndTypeCheck) {
  RecordingAsset* written = Make("/box.rec", 1.25f, "heavy box", 7);
  XmlDocument document;
  XmlElement* root = document.GetRoot();
  root->SetName("RecordingAsset");
  written->WriteInfoXml(root);
  MemoryStreamBuffer text;
  ASSERT_TRUE(document.Write(text));
  const std::string xml = Bytes(text);
  EXPECT_EQ(0u, xml.find("<?xml"));
  // Attribute names are the signatures ("label:string"), written escaped.
  EXPECT_NE(std::string::npos, xml.find("AssetType='infokind'")) << xml;
  EXPECT_NE(std::string::npos, xml.find("\n\t\tlabel--string='heavy box'\n")) << "one attribute a line: " << xml;
  EXPECT_EQ(std::string::npos, xml.find("fileNameAssetPath")) << "read-only, and Entity's own are left out";
  EXPECT_EQ(std::string::npos, xml.find("name:")) << xml;
  // Read back into another asset.
  text.SeekToStart();
  // The check looks at the start of the stream and puts the position back, so the same stream can
  // go straight to Read.
  EXPECT_FALSE(Asset::IsOldInfoFormat(text));
  EXPECT_EQ(0, text.Tell()) << "rewound";
  XmlDocument read;
  ASSERT_TRUE(read.Read(text));
  RecordingAsset* copy = Make("/copy.rec", 0, "", 0);
  ASSERT_TRUE(copy->ReadInfoXml(read.GetRoot()));
  EXPECT_FLOAT_EQ(1.25f, copy->m_weight);
  EXPECT_EQ("heavy box", copy->m_label);
  EXPECT_EQ(7u, copy->m_count);
  EXPECT_EQ(m_kind, copy->GetType());
}

TEST_F(AssetInfoTest, XmlInfoAcceptsScriptTypesOfTheKindAndRefusesOthers) {
  ASSERT_NE(nullptr, RegisterScriptModule<InfoScript>(ScriptModuleHeader("Crate", 0).Base("infokind"), {RootBlock<InfoRoot>()}));
  RecordingAsset* asset = Make("/crate.rec", 0, "", 0);
  struct Case {
    const char* typeText;
    bool properties;
    bool result;
    bool warning;
    const char* typeAfter;
  };
  // The rows share one asset, so the type left by one row is where the next begins: the third
  // makes it Crate(infokind), which the next three keep, and the last turns it back to infokind.
  const Case cases[] = {
      {"infokind", true, true, false, "infokind"},
      {"INFOKIND", true, true, false, "infokind"},
      {"Crate(infokind)", true, true, false, "Crate(infokind)"},
      {"Unknown(infokind)", true, true, false, "Crate(infokind)"},  // kind matches; no such type: kept
      {"textres", true, false, true, "Crate(infokind)"},
      {"", true, false, true, "Crate(infokind)"},
      {"infokind", false, false, false, "infokind"},
  };
  for (const Case& c : cases) {
    XmlDocument document;
    XmlElement* root = document.GetRoot();
    root->SetName("RecordingAsset");
    // An empty text stands for a missing attribute, which is refused with a warning just like a
    // foreign kind.
    if (c.typeText[0]) root->SetAttribute("AssetType", c.typeText);
    // Without Properties the read fails with no such warning, yet the type has been applied by
    // then: the last row ends as infokind.
    if (c.properties) {
      XmlElement* properties = root->AddChild("Properties");
      properties->SetAttribute("count:integer", "12");
      properties->SetAttribute("nosuchproperty:integer", "3");
      properties->SetAttribute("fileNameAssetPath", "/renamed");  // read-only
      properties->SetAttribute("label", "bare name");
    }
    LogCapture log;
    asset->m_count = 0;
    EXPECT_EQ(c.result, asset->ReadInfoXml(root)) << c.typeText;
    EXPECT_EQ(c.warning, Warned(log, "/crate.rec")) << c.typeText;
    EXPECT_STREQ(c.typeAfter, asset->GetTypeName()) << c.typeText;
    if (c.result) {
      EXPECT_EQ(12u, asset->m_count) << c.typeText;
      EXPECT_EQ("bare name", asset->m_label) << c.typeText;
      EXPECT_STREQ("/crate.rec", asset->GetAssetName());
    }
  }
}

TEST_F(AssetInfoTest, OnlyXmlAtTheVeryStartIsTheXmlForm) {
  // A leading space or byte order mark is enough to make the text old form, and so is having no
  // text at all.
  const struct {
    const char* text;
    bool old;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<RecordingAsset/>", false},
      {" <?xml version=\"1.0\"?>", true},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>", true},
      {"<Asset='infokind'>", true},
      {"", true},
  };
  for (const auto& c : cases) {
    std::string bytes = c.text;
    MemoryStreamBuffer stream(bytes.empty() ? nullptr : &bytes[0], static_cast<uint32_t>(bytes.size()), false);
    EXPECT_EQ(c.old, Asset::IsOldInfoFormat(stream)) << c.text;
    EXPECT_EQ(0, stream.Tell());
  }
}

// The old form: the "<Asset=" line, then the entity property text (a
// count line and one line per property).
std::string OldInfoText(const char* head, const std::vector<std::pair<std::string, std::string>>& properties) {
  std::string text = std::string(head) + "\n";
  // The count is taken from the list so that it matches the lines that follow; weight and 3.5 give
  // one line, the name in an empty tag and the value after it.
  text += "<Properties count=" + std::to_string(properties.size()) + ">\n";
  for (const auto& p : properties) text += "<" + p.first + "/>" + p.second + "\n";
  text += "</Properties>\n";
  return text;
}

TEST_F(AssetInfoTest, TheOldFormIsReadAfterItsTypeCheck) {
  RecordingAsset* asset = Make("/old.rec", 0, "", 0);
  struct Case {
    std::string head;
    bool result;
  };
  // The tag is matched without regard to case but in full, opening bracket included. The kind in
  // parentheses decides, so Script(infokind) passes although this test registers no type of that
  // name.
  const Case cases[] = {
      {"<Asset='infokind'>", true},
      {"<ASSET='Script(infokind)'>", true},
      {"<Asset='textres'>", false},
      {"<Assets='infokind'>", false},
      {"Asset='infokind'", false},
  };
  for (const Case& c : cases) {
    std::string text = OldInfoText(c.head.c_str(), {{"weight", "3.5"}, {"label", "old crate"}});
    MemoryStreamBuffer stream(&text[0], static_cast<uint32_t>(text.size()), false);
    LogCapture log;
    // Zero here shows whether the properties were reached: a refused head leaves it at 0, an
    // accepted one reads 3.5.
    asset->m_weight = 0;
    EXPECT_EQ(c.result, asset->ReadOldInfoFile(stream)) << c.head;
    EXPECT_EQ(!c.result, Warned(log, "/old.rec")) << c.head;
    EXPECT_FLOAT_EQ(c.result ? 3.5f : 0.0f, asset->m_weight) << c.head;
  }
  EXPECT_EQ("old crate", asset->m_label);
}

// ---------------------------------------------------------------- derived header

std::string WriteHeader(Asset* asset, int platformKind) {
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(platformKind, &stream);
  EXPECT_TRUE(asset->WriteDerivedHeader(writer));
  return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}

// Copies the bytes because offsets such as 13 are not aligned for a uint32_t. The caller must keep
// at + 4 within the string.
uint32_t WordAt(const std::string& bytes, size_t at) {
  uint32_t word;
  std::memcpy(&word, bytes.data() + at, 4);
  return word;
}

TEST_F(AssetInfoTest, DerivedHeaderRoundTripOnPcAndSwappedForX360) {
  RecordingAsset* asset = Make("/h.rec", 0.75f, "label text", 0x01020304);
  const std::string pc = WriteHeader(asset, PLATFORM_PC);
  const std::string x360 = WriteHeader(asset, PLATFORM_X360);
  // Fatal, since the checks below use offsets found in the PC bytes to index the X360 bytes.
  ASSERT_EQ(pc.size(), x360.size());
  // The type name: u32 length + 1, the text and its zero; the bytes of the
  // text are the same in both orders.
  const std::string name = "infokind";
  EXPECT_EQ(name.size() + 1, WordAt(pc, 0));
  EXPECT_EQ(__builtin_bswap32(static_cast<uint32_t>(name.size() + 1)), WordAt(x360, 0));
  EXPECT_EQ(0, std::memcmp(pc.data() + 4, name.c_str(), name.size() + 1));
  EXPECT_EQ(0, std::memcmp(x360.data() + 4, name.c_str(), name.size() + 1));
  // For infokind the stored length is 9, so the cell count is at 4 + 9 = 13 and the first record
  // at 17.
  const size_t countAt = 4 + name.size() + 1;
  const uint32_t cells = WordAt(pc, countAt);
  EXPECT_EQ(__builtin_bswap32(cells), WordAt(x360, countAt));
  // The count covers the cells of all records, heads included; it is not the number of records.
  ASSERT_EQ(pc.size(), countAt + 4 + 4 * cells);
  // Records: session id, property id, k, k cells; every head cell swapped.
  std::vector<int32_t> ids;
  for (size_t at = countAt + 4; at < pc.size();) {
    // Read from the PC bytes, where k is in host order; the X360 copy holds it swapped. It also
    // sets the step to the next record: with k = 1 a record is 12 + 4 = 16 bytes.
    const uint32_t k = WordAt(pc, at + 8);
    EXPECT_EQ(static_cast<uint32_t>(asset->GetSessionID()), WordAt(pc, at));
    for (size_t w = 0; w < 3; ++w) EXPECT_EQ(__builtin_bswap32(WordAt(pc, at + 4 * w)), WordAt(x360, at + 4 * w));
    ids.push_back(static_cast<int32_t>(WordAt(pc, at + 4)));
    if (ids.back() == GetPropertyId("count")) {
      ASSERT_EQ(1u, k);
      EXPECT_EQ(0x01020304u, WordAt(pc, at + 12));
      EXPECT_EQ(0x04030201u, WordAt(x360, at + 12)) << "the value's cells swapped by its type";
    }
    at += 12 + 4 * k;
  }
  // The order is part of the check: the next test relies on count being the last record.
  EXPECT_EQ((std::vector<int32_t>{GetPropertyId("weight"), GetPropertyId("label"), GetPropertyId("count")}), ids);
  // The PC form reads back into a fresh asset.
  RecordingAsset* copy = Make("/copy.rec", 0, "", 0);
  std::string bytes = pc;
  MemoryStreamBuffer stream(&bytes[0], static_cast<uint32_t>(bytes.size()), false);
  ASSERT_TRUE(copy->ReadDerivedHeader(stream));
  EXPECT_EQ(static_cast<int32_t>(bytes.size()), stream.Tell());
  EXPECT_FLOAT_EQ(0.75f, copy->m_weight);
  EXPECT_EQ("label text", copy->m_label);
  EXPECT_EQ(0x01020304u, copy->m_count);
}

TEST_F(AssetInfoTest, TheHeaderWalkStopsAtAnotherEntitysRecord) {
  RecordingAsset* asset = Make("/h.rec", 2.0f, "mine", 5);
  std::string bytes = WriteHeader(asset, PLATFORM_PC);
  const size_t countAt = 4 + std::strlen("infokind") + 1;
  // Give the last record (count) another owner.
  size_t at = countAt + 4;
  size_t last = at;
  // Steps over whole records, so last ends at the start of the final one, where its owner's
  // session id is kept.
  while (at < bytes.size()) {
    last = at;
    at += 12 + 4 * WordAt(bytes, at + 8);
  }
  const uint32_t stranger = 0xBADBEEF;
  std::memcpy(&bytes[last], &stranger, 4);
  // 99 differs from the 5 in the header, so it survives only if the record is not applied.
  RecordingAsset* copy = Make("/copy.rec", 0, "", 99);
  MemoryStreamBuffer stream(&bytes[0], static_cast<uint32_t>(bytes.size()), false);
  ASSERT_TRUE(copy->ReadDerivedHeader(stream));
  EXPECT_FLOAT_EQ(2.0f, copy->m_weight);
  EXPECT_EQ("mine", copy->m_label);
  EXPECT_EQ(99u, copy->m_count) << "the stranger's record is not applied";
}

TEST_F(AssetInfoTest, HeadersOfUnknownTypesAndDamagedCounts) {
  ASSERT_NE(nullptr, RegisterScriptModule<InfoScript>(ScriptModuleHeader("Box", 0).Base("infokind"), {RootBlock<InfoRoot>()}));
  RecordingAsset* asset = Make("/h.rec", 1.0f, "x", 1);
  // Gives the writer the script type, so its header stores Box(infokind); the type has to be
  // registered before it can be resolved.
  asset->Initialize(static_cast<EntityType*>(ResolveDataType("Box(infokind)")));
  const std::string header = WriteHeader(asset, PLATFORM_PC);
  // 0x0E is 14: 13 characters and the closing zero. The 18 bytes compared are the length word and
  // that text; without the explicit size the string would end at the first zero.
  ASSERT_EQ(0u, header.find(std::string("\x0E\0\0\0Box(infokind)", 18)));
  // The stored type re-types the reader, also to the type it has.
  RecordingAsset* reader = Make("/r.rec", 0, "", 0);
  std::string bytes = header;
  MemoryStreamBuffer stream(&bytes[0], static_cast<uint32_t>(bytes.size()), false);
  ASSERT_TRUE(reader->ReadDerivedHeader(stream));
  EXPECT_STREQ("Box(infokind)", reader->GetTypeName());
  // A type name that no longer resolves keeps the asset's type.
  std::string renamed = header;
  // Three letters for three, so the stored length and the offsets after it stay right.
  renamed.replace(4, 3, "Bin");
  RecordingAsset* kept = Make("/k.rec", 0, "", 0);
  MemoryStreamBuffer renamedStream(&renamed[0], static_cast<uint32_t>(renamed.size()), false);
  EXPECT_TRUE(kept->ReadDerivedHeader(renamedStream));
  EXPECT_EQ(m_kind, kept->GetType());
  EXPECT_FLOAT_EQ(1.0f, kept->m_weight);
  // A cell count beyond the data, or a record count beyond its block, does
  // not read past the end.
  const size_t countAt = 4 + 14;
  // The first count times 4 no longer fits in 32 bits; the second is one cell more than the header
  // holds. Both have to be refused before a record is applied, which is why weight stays 0 though
  // the records themselves are intact.
  for (uint32_t count : {0x7FFFFFFFu, static_cast<uint32_t>((header.size() - countAt - 4) / 4 + 1)}) {
    std::string damaged = header;
    std::memcpy(&damaged[countAt], &count, 4);
    RecordingAsset* victim = Make("/v.rec", 0, "", 0);
    MemoryStreamBuffer damagedStream(&damaged[0], static_cast<uint32_t>(damaged.size()), false);
    EXPECT_FALSE(victim->ReadDerivedHeader(damagedStream)) << count;
    EXPECT_FLOAT_EQ(0.0f, victim->m_weight);
  }
  std::string longRecord = header;
  const uint32_t huge = 1000;
  // Overwrites k of the first record, weight: its third head cell, 8 bytes in. The record now
  // claims 12 + 4000 bytes while the block's own cell count is still right, so the read returns
  // true but weight is not applied.
  std::memcpy(&longRecord[countAt + 4 + 8], &huge, 4);
  RecordingAsset* victim = Make("/w.rec", 0, "", 0);
  MemoryStreamBuffer longStream(&longRecord[0], static_cast<uint32_t>(longRecord.size()), false);
  EXPECT_TRUE(victim->ReadDerivedHeader(longStream));
  EXPECT_FLOAT_EQ(0.0f, victim->m_weight) << "the walk ends at the record that runs past the block";
}

}  // namespace
