// The fragment kind: its type (version, properties, settings), the derived
// body for the PC and a console (runtime form, parts of 10240 bytes, the
// debug lines beside the file), and loading the derived file back.
#include "kernel/assets/fragment/fragment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/authoring.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/multipartbuffer.h"
#include "tests/kernel/assets/assetfixture.h"

namespace {

class FragmentAssetTest : public AssetFixture {
protected:
  void SetUp() override {
    AssetFixture::SetUp();
    RegisterSceneGraphTypes();
  }
  void TearDown() override {
    DeleteEntity(m_root);
    Manager().DeleteAllAssets();
    ShutdownScripts();
    UnregisterSceneGraphTypes();
    AssetFixture::TearDown();
  }

  // A group of count named pivot nodes: large enough a stream for several
  // parts.
  Node* MakeSource(int count) {
    m_root = CastToNodeClass(FindEntityTypeByName("Group")->CreateInstance(0));
    for (int i = 0; i < count; ++i) {
      PivotNode* node = CastToPivotNode(FindEntityTypeByName("PivotNode")->CreateInstance(0));
      node->SetName(("pivot" + std::to_string(i)).c_str());
      node->GetTransform().SetLocalPosition(Vector(static_cast<float>(i), 1, 2), TRANSFORM_POSITION);
      node->SetParent(m_root);
    }
    return m_root;
  }

  Fragment* Captured(const char* path, int count) {
    Fragment* fragment = CastToFragment(m_assets->MakeAsset(Fragment::s_type, path));
    fragment->Capture(MakeSource(count));
    fragment->SetFragmentName("Big");
    fragment->SetReapplyable(true);
    return fragment;
  }

  Node* m_root = nullptr;
};

uint32_t SwapFragmentWord(uint32_t word) {
  return (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
}

// The body's fields up to the part count, as the reader sees them on the
// target.
struct DerivedFragmentBody {
  int32_t version = 0;
  uint8_t singleton = 0, smartSelectable = 0, reapplyable = 0, editorForm = 0;
  std::string name;
  std::vector<std::vector<uint8_t>> parts;
};

DerivedFragmentBody ParseDerivedFragment(const std::vector<uint8_t>& bytes, bool big) {
  DerivedFragmentBody body;
  size_t at = 0;
  auto word = [&]() {
    uint32_t value = 0;
    std::memcpy(&value, &bytes[at], 4);
    at += 4;
    return big ? SwapFragmentWord(value) : value;
  };
  body.version = static_cast<int32_t>(word());
  body.singleton = bytes[at++];
  body.smartSelectable = bytes[at++];
  const uint32_t length = word();
  body.name.assign(reinterpret_cast<const char*>(&bytes[at]), length ? length - 1 : 0);
  at += length;
  body.reapplyable = bytes[at++];
  body.editorForm = bytes[at++];
  const uint32_t parts = word();
  for (uint32_t p = 0; p < parts; ++p) {
    const uint32_t size = word();
    body.parts.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + size));
    at += size;
  }
  EXPECT_EQ(at, bytes.size());
  return body;
}

TEST_F(FragmentAssetTest, TheTypeCarriesItsVersionPropertiesAndSettings) {
  Crc32 crc;
  crc.AddString("14");
  EXPECT_EQ(static_cast<int32_t>(crc.GetValue()), Fragment::s_type->GetRawDerivedVersion());
  EXPECT_STREQ("fragment", Fragment::s_type->GetName().CStr());
  struct {
    const char* name;
    const char* descriptor;
    bool flag3;
  } const properties[] = {
      {"fragmentName", "category=Fragment|caption=Fragment name|control=string", false},
      {"singletonFragment", "category=Fragment|caption=Is singleton|control=truth", false},
      {"smartSelectable", "category=Fragment|caption=Smart selectable|control=truth", false},
      {"reapplyable", "category=Fragment|caption=Can be reapplied|control=truth", true},
  };
  for (const auto& p : properties) {
    const int32_t id = GetPropertyId(p.name);
    EXPECT_STREQ(p.descriptor, Fragment::s_type->GetPropertyEditorDescriptor(id)) << p.name;
    const PropertyDescriptor* found = nullptr;
    for (int i = 0; i < Fragment::s_type->GetNativePropertyCount(); ++i)
      if (Fragment::s_type->GetDescriptor(i)->m_globalId == id) found = Fragment::s_type->GetDescriptor(i);
    ASSERT_NE(found, nullptr) << p.name;
    EXPECT_EQ(p.flag3, (found->m_flags & (1u << 3)) != 0) << p.name;
  }
  // An editor lists the fragment's own four properties, not the asset's.
  Fragment* fragment = CastToFragment(m_assets->MakeAsset(Fragment::s_type, "/levels/listed.fragment"));
  vec<ValueCell*> listed;
  fragment->CollectPropertyInstances(listed);
  ASSERT_EQ(4, listed.Count());
  for (const auto& p : properties)
    EXPECT_NE(nullptr, FindPropertyInstance(GetPropertyId(p.name), fragment, listed)) << p.name;
  DeletePropertyInstances(listed);
  EXPECT_TRUE(Fragment::s_type->GetHasInfoFile());
  EXPECT_STREQ("fragment", Fragment::s_type->GetInfoExtension());
  ASSERT_EQ(2, Fragment::s_type->GetSourceExtensionCount());
  EXPECT_STREQ("scene", Fragment::s_type->GetSourceExtension(0));
  EXPECT_STREQ("fragment", Fragment::s_type->GetSourceExtension(1));
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_PS3; ++kind) {
    EXPECT_TRUE(Fragment::s_type->GetHasDerived(kind)) << kind;
    EXPECT_FALSE(Fragment::s_type->GetHasStreamData(kind)) << kind;
  }
}

// The PC body holds the runtime form in parts of 10240 bytes; the console
// body the same records byte-swapped; the Editor body the editor form.
TEST_F(FragmentAssetTest, DerivedBodiesPerTargetInPartsOfTheStreamsSize) {
  Fragment* fragment = Captured("/levels/big.fragment", 300);
  vec<uint32_t> runtime;
  vec<uint32_t> swapped;
  ASSERT_TRUE(fragment->ConvertStream(false, runtime, nullptr));
  ASSERT_TRUE(fragment->ConvertStream(true, swapped, nullptr));
  ASSERT_GT(runtime.Count() * 4, 2 * kFragmentStreamPartSize);
  struct {
    int platform;
    bool big;
    uint8_t editorForm;
    const vec<uint32_t>* words;
  } const cases[] = {{PLATFORM_PC, false, 0, &runtime}, {PLATFORM_X360, true, 0, &swapped}};
  for (const auto& c : cases) {
    MemoryStreamBuffer out;
    NativeStreamWriter writer(c.platform, &out);
    fragment->WriteDerived(writer, nullptr);
    const std::vector<uint8_t> bytes(out.GetData(), out.GetData() + out.GetSize());
    const DerivedFragmentBody body = ParseDerivedFragment(bytes, c.big);
    EXPECT_EQ(kFragmentStreamVersion, body.version) << c.platform;
    EXPECT_EQ("Big", body.name) << c.platform;
    EXPECT_EQ(1, body.reapplyable) << c.platform;
    EXPECT_EQ(c.editorForm, body.editorForm) << c.platform;
    std::vector<uint8_t> joined;
    for (size_t p = 0; p < body.parts.size(); ++p) {
      if (p + 1 < body.parts.size()) {
        EXPECT_EQ(static_cast<size_t>(kFragmentStreamPartSize), body.parts[p].size());
      }
      joined.insert(joined.end(), body.parts[p].begin(), body.parts[p].end());
    }
    ASSERT_EQ(joined.size(), static_cast<size_t>(c.words->Count()) * 4) << c.platform;
    EXPECT_EQ(0, std::memcmp(joined.data(), c.words->Data(), joined.size())) << c.platform;
  }
  MemoryStreamBuffer editorOut;
  NativeStreamWriter editorWriter(PLATFORM_EDITOR, &editorOut);
  fragment->WriteDerived(editorWriter, nullptr);
  const DerivedFragmentBody editor =
      ParseDerivedFragment(std::vector<uint8_t>(editorOut.GetData(), editorOut.GetData() + editorOut.GetSize()), false);
  EXPECT_EQ(1, editor.editorForm);
  size_t editorBytes = 0;
  for (const auto& part : editor.parts) editorBytes += part.size();
  EXPECT_EQ(static_cast<size_t>(fragment->GetStreamWords().Count()) * 4, editorBytes);
}

// An editor-form record whose cells do not form one value of its type is
// refused when the fragment is read: converting it could only cut the
// runtime form short.
TEST_F(FragmentAssetTest, AValueWhoseCellsDoNotFormItsTypeIsRefusedWhenRead) {
  Fragment* fragment = Captured("/levels/small.fragment", 2);
  MemoryStreamBuffer out;
  ASSERT_TRUE(fragment->Write(out));
  const std::string good(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
  auto read = [&](std::string bytes) {
    Fragment* copy = CastToFragment(m_assets->MakeAsset(Fragment::s_type, "/levels/copy.fragment"));
    MemoryStreamBuffer stream(&bytes[0], static_cast<uint32_t>(bytes.size()), false);
    const bool ok = copy->Read(stream);
    DeleteEntity(copy);
    return ok;
  };
  ASSERT_TRUE(read(good));
  // The first "name" record: id, type id, cell count, then the cells.
  const int32_t nameId = GetPropertyId("name");
  const uint32_t words[2] = {static_cast<uint32_t>(nameId), GetPropertyValueType(nameId)->GetTypeId()};
  const size_t at = good.find(std::string(reinterpret_cast<const char*>(words), sizeof(words)));
  ASSERT_NE(std::string::npos, at);
  uint32_t count = 0;
  std::memcpy(&count, &good[at + 8], 4);
  ASSERT_GT(count, 1u);
  std::string damaged = good;
  const uint32_t tooLong = count * 4 + 64;  // the text's length word: more than its cells hold
  std::memcpy(&damaged[at + 12], &tooLong, 4);
  EXPECT_FALSE(read(damaged));
}

// Written by the manager for the PC, the derived file loads back as the
// runtime form with its flags, and its debug lines lie beside it.
TEST_F(FragmentAssetTest, DerivedFileWithDebugLinesLoadsBackAndApplies) {
  Fragment* fragment = Captured("/levels/big.fragment", 40);
  vec<uint32_t> runtime;
  ASSERT_TRUE(fragment->ConvertStream(false, runtime, nullptr));
  const int32_t withStream = fragment->GetObjectMemorySize();
  fragment->SetReapplyable(false);
  EXPECT_EQ(static_cast<int32_t>(sizeof(Fragment)) + 4 * 40, fragment->GetObjectMemorySize());
  fragment->SetReapplyable(true);
  EXPECT_GT(withStream, fragment->GetObjectMemorySize() - 1);
  ASSERT_TRUE(Manager().WriteDerived(fragment, PLATFORM_PC));
  const std::string debug = ReadHostFile("/derived_pc/levels/big.fragment_h_z.debug_info");
  EXPECT_NE(debug.find("Signature: PivotNode"), std::string::npos);
  EXPECT_NE(debug.find(", Changing to entity: PivotNode"), std::string::npos);
  EXPECT_NE(debug.find("Property signature: name"), std::string::npos);
  DeleteEntity(fragment);

  Fragment* loaded = CastToFragment(Manager().LoadSingleAsset(Fragment::s_type, "/levels/big.fragment", true));
  ASSERT_NE(loaded, nullptr);
  ASSERT_TRUE(loaded->IsLoaded());
  ASSERT_TRUE(loaded->HasStream());
  EXPECT_FALSE(loaded->IsEditorForm());
  EXPECT_TRUE(loaded->IsReapplyable());
  EXPECT_STREQ("Big", loaded->GetFragmentName().CStr());
  EXPECT_STREQ("Big", loaded->GetDisplayName().CStr());
  const vec<uint32_t> words = loaded->GetStreamWords();
  ASSERT_EQ(words.Count(), runtime.Count());
  EXPECT_EQ(0, std::memcmp(words.Data(), runtime.Data(), static_cast<size_t>(words.Count()) * 4));
  Node* target = CastToNodeClass(FindEntityTypeByName("Group")->CreateInstance(0));
  ASSERT_TRUE(loaded->Apply(target));
  EXPECT_EQ(40, target->GetNumChildren());
  EXPECT_NE(target->FindByName("pivot39"), nullptr);
  EXPECT_EQ(40, loaded->GetEntityIds().Count());
  DeleteEntity(target);
}

struct MarkerScript : ScriptModule<MarkerScript> {};
struct MarkerRoot : MarkerScript::Block<MarkerRoot> {};

Script* RegisterMarkerScript() {
  return RegisterScriptModule<MarkerScript>(ScriptModuleHeader("Marker", 0).Base("Node"), {RootBlock<MarkerRoot>()});
}

// A scene names a script on another native base than the one it was
// registered with ("Marker(Folder)" of a script on Node). Read back by a
// process that has not made that type yet, the record gets it made, as a
// stream's entity does: the entity is applied with its type, beside the
// entity recorded after it.
TEST_F(FragmentAssetTest, ARecordOfAScriptOnAnotherNativeBaseMakesThatType) {
  ASSERT_NE(nullptr, RegisterMarkerScript());
  DataType* folderType = ResolveDataType("Marker(Folder)");
  ASSERT_NE(nullptr, folderType);
  m_root = CastToNodeClass(FindEntityTypeByName("Group")->CreateInstance(0));
  Node* marked = CastToNodeClass(static_cast<EntityType*>(folderType)->CreateInstance(0));
  ASSERT_NE(nullptr, marked);
  marked->SetName("marked");
  marked->SetParent(m_root);
  Node* inner = CastToNodeClass(FindEntityTypeByName("PivotNode")->CreateInstance(0));
  inner->SetName("inner");
  inner->SetParent(marked);
  Fragment* fragment = CastToFragment(m_assets->MakeAsset(Fragment::s_type, "/levels/marked.fragment"));
  fragment->Capture(m_root);
  ASSERT_TRUE(Manager().WriteDerived(fragment, PLATFORM_PC));
  DeleteEntity(fragment);
  DeleteEntity(m_root);
  m_root = nullptr;
  // A fresh start of the scripts: the type on the folder is not made yet.
  ShutdownScripts();
  ASSERT_NE(nullptr, RegisterMarkerScript());
  ASSERT_EQ(nullptr, FindDataTypeByName("Marker(Folder)"));

  Fragment* loaded = CastToFragment(Manager().LoadSingleAsset(Fragment::s_type, "/levels/marked.fragment", true));
  ASSERT_NE(loaded, nullptr);
  Node* target = CastToNodeClass(FindEntityTypeByName("Group")->CreateInstance(0));
  ASSERT_TRUE(loaded->Apply(target));
  Node* found = target->FindByName("marked");
  ASSERT_NE(nullptr, found);
  EXPECT_STREQ("Marker(Folder)", found->GetType()->GetName().CStr());
  EXPECT_NE(nullptr, target->FindByName("inner"));
  DeleteEntity(target);
}

}  // namespace
