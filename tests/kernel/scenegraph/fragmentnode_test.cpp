// Fragments and fragment nodes: the file form, applying, re-applying with
// outside references kept, the singleton map, fragment ids.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/assets/assetmanager.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/fragment.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/script/entity/entityrefforms.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/memorystreambuffer.h"
#include "tests/kernel/scenegraph/sceneroot_fixture.h"
#include "tests/support/logcapture.h"

namespace {

class FragmentNodeTest : public SceneRootFixture {
protected:
  void SetUp() override {
    SceneRootFixture::SetUp();
    m_source = MakeNode<PivotNode>("PivotNode", "source", m_scene);
    PivotNode* a = MakeNode<PivotNode>("PivotNode", "a", m_source);
    a->GetTransform().SetLocalPosition(Vector(1, 2, 3), TRANSFORM_POSITION);
    MakeNode<PivotNode>("PivotNode", "a1", a)->GetTransform().SetLocalPosition(Vector(0, 5, 0), TRANSFORM_POSITION);
    MakeNode<Camera>("Camera", "b", m_source);
  }

  template <typename T>
  T* MakeNode(const char* type, const char* name, Node* parent) {
    T* node = static_cast<T*>(FindEntityTypeByName(type)->CreateInstance(0));
    node->SetName(name);
    node->SetParent(parent);
    return node;
  }

  // The file bytes of the subtree below m_source.
  std::vector<uint8_t> SourceFile(const char* name = "", bool singleton = false, bool reapplyable = false) {
    MemoryStreamBuffer out;
    EXPECT_TRUE(WriteFragmentFile(m_source, out, name, singleton, reapplyable));
    const uint8_t* data = static_cast<const uint8_t*>(out.GetData());
    return std::vector<uint8_t>(data, data + out.GetSize());
  }

  FragmentNode* MakeFragmentNode(const char* path, const std::vector<uint8_t>& bytes) {
    Fragment* fragment = FragmentLibrary::AcquireFromMemory(path, bytes.data(), static_cast<int32_t>(bytes.size()));
    FragmentNode* node = MakeNode<FragmentNode>("FragmentNode", "fragment", m_scene);
    node->SetFragment(fragment);
    FragmentLibrary::Release(fragment);
    return node;
  }

  static std::string Shape(Node* node) {
    std::string out;
    for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
      out += std::string(child->GetName()) + "<" + child->GetTypeName() + ">";
      if (child->GetFirstChild()) out += "(" + Shape(child) + ")";
      out += " ";
    }
    return out;
  }

  static Node* Child(Node* node, const char* name) { return node->FindByName(name); }

  Node* m_source = nullptr;
};

TEST_F(FragmentNodeTest, AppliedFragmentRecreatesTheSubtree) {
  FragmentNode* node = MakeFragmentNode("/levels/test.fragment", SourceFile());
  EXPECT_TRUE(node->Reapply());
  EXPECT_EQ(Shape(node), Shape(m_source));
  PivotNode* a = CastToPivotNode(Child(node, "a"));
  PivotNode* a1 = CastToPivotNode(Child(node, "a1"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a1, nullptr);
  EXPECT_EQ(a1->GetParent(), a);
  EXPECT_EQ(a->GetFragmentID(), Child(m_source, "a")->GetFragmentID());
  EXPECT_EQ(a1->GetFragmentID(), Child(m_source, "a1")->GetFragmentID());
  const Vector world = a1->GetWorldPos() - node->GetWorldPos();
  EXPECT_FLOAT_EQ(world.x, 1.0f);
  EXPECT_FLOAT_EQ(world.y, 7.0f);
  EXPECT_FLOAT_EQ(world.z, 3.0f);
}

TEST_F(FragmentNodeTest, ReapplyKeepsOutsideReferencesSingleAndInLists) {
  FragmentNode* node = MakeFragmentNode("/levels/test.fragment", SourceFile());
  ASSERT_TRUE(node->Reapply());
  Node* watcher = MakeWatcher("holder");
  Node* outside = MakeNode<PivotNode>("PivotNode", "outside", m_scene);
  Camera* camera = MakeNode<Camera>("Camera", "viewer", m_scene);
  const int32_t target = GetPropertyId("target");
  const int32_t targets = GetPropertyId("targets");
  ValueCell cell[kMaxValueCells] = {};
  SetCellPointer(cell, Child(node, "a1"));
  watcher->SetProperty(target, cell);
  ListType* listType = static_cast<ListType*>(ResolveDataType("list(Entity)"));
  ValueCell list[kMaxValueCells] = {};
  listType->InitValue(list);
  int32_t pushBack = -1;
  const DataType* result = nullptr;
  int32_t flag = 0;
  listType->FindOperator("push_back(Entity)", &pushBack, &result, &flag);
  ASSERT_GE(pushBack, 0);
  for (Entity* element : {static_cast<Entity*>(Child(node, "a")), static_cast<Entity*>(outside),
                          static_cast<Entity*>(Child(node, "b"))}) {
    ValueCell frame[2] = {0, list[0]};
    SetCellPointer(&frame[0], element);
    listType->ExecuteOperator(pushBack, frame);
    list[0] = frame[1];
  }
  watcher->SetProperty(targets, list);
  listType->DestroyValue(list);
  camera->SetShadowPointOfInterest(Child(node, "a"));
  EntityRef oldA1(Child(node, "a1"));

  ASSERT_TRUE(node->Reapply());

  EXPECT_EQ(oldA1.Get(), nullptr);
  watcher->GetProperty(target, cell);
  EXPECT_EQ(GetCellPointer(cell), Child(node, "a1"));
  ValueCell now[kMaxValueCells] = {};
  watcher->GetProperty(targets, now);
  ASSERT_EQ(listType->GetSize(now), 3);
  EXPECT_EQ(GetCellPointer(listType->GetElement(now, 0)), Child(node, "a"));
  EXPECT_EQ(GetCellPointer(listType->GetElement(now, 1)), outside);
  EXPECT_EQ(GetCellPointer(listType->GetElement(now, 2)), Child(node, "b"));
  EXPECT_EQ(camera->GetShadowPointOfInterest(), Child(node, "a"));
}

TEST_F(FragmentNodeTest, ReferenceOutsideTheSubtreeIsLeftAlone) {
  FragmentNode* node = MakeFragmentNode("/levels/test.fragment", SourceFile());
  ASSERT_TRUE(node->Reapply());
  Camera* camera = MakeNode<Camera>("Camera", "viewer", m_scene);
  Node* outside = MakeNode<PivotNode>("PivotNode", "outside", m_scene);
  camera->SetShadowPointOfInterest(outside);
  ASSERT_TRUE(node->Reapply());
  EXPECT_EQ(camera->GetShadowPointOfInterest(), outside);
}

TEST_F(FragmentNodeTest, SingletonMapKeepsTheLastRegistrationAndForgetsOnDestroy) {
  const std::vector<uint8_t> file = SourceFile("Hero", true);
  FragmentNode* first = MakeFragmentNode("/chars/hero.fragment", file);
  first->RegisterFragmentId();
  const uint32_t hash = Crc32NoCase("Hero");
  EXPECT_EQ(FragmentNode::FindSingleton(hash), first);
  FragmentNode* second = MakeFragmentNode("/chars/hero.fragment", file);
  second->RegisterFragmentId();
  EXPECT_EQ(FragmentNode::FindSingleton(hash), second);
  EXPECT_EQ(GetNodeServices()->FindSingletonFragment(hash), second);
  // The older node's end leaves the newer node's entry.
  DeleteEntity(first);
  EXPECT_EQ(FragmentNode::FindSingleton(hash), second);
  FragmentNode* third = MakeFragmentNode("/chars/hero.fragment", file);
  third->RegisterFragmentId();
  EXPECT_EQ(FragmentNode::FindSingleton(hash), third);
  // Registering again makes a node the last registration.
  second->RegisterFragmentId();
  EXPECT_EQ(FragmentNode::FindSingleton(hash), second);
  DeleteEntity(third);
  EXPECT_EQ(FragmentNode::FindSingleton(hash), second);
  DeleteEntity(second);
  EXPECT_EQ(FragmentNode::FindSingleton(hash), nullptr);
}

TEST_F(FragmentNodeTest, FragmentNameFallsBackToTheFileBaseName) {
  FragmentNode* node = MakeFragmentNode("/chars/villain.fragment", SourceFile("", true));
  node->RegisterFragmentId();
  EXPECT_EQ(FragmentNode::FindSingleton(Crc32NoCase("villain")), node);
  EXPECT_STREQ(node->GetBlockSourceName().CStr(), "/chars/villain.block");
}

TEST_F(FragmentNodeTest, FindByFragmentIdDoesNotEnterNestedFragments) {
  FragmentNode* outer = MakeFragmentNode("/outer.fragment", SourceFile());
  ASSERT_TRUE(outer->Reapply());
  FragmentNode* inner = MakeFragmentNode("/inner.fragment", SourceFile());
  inner->SetParent(outer);
  Node* deep = MakeNode<PivotNode>("PivotNode", "deep", inner);
  Entity* found = nullptr;
  EXPECT_TRUE(outer->FindByFragmentId(Child(outer, "a1")->GetFragmentID(), &found));
  EXPECT_EQ(found, Child(outer, "a1"));
  EXPECT_FALSE(outer->FindByFragmentId(deep->GetFragmentID(), &found));
  EXPECT_TRUE(inner->FindByFragmentId(deep->GetFragmentID(), &found));
  EXPECT_EQ(found, deep);
}

TEST_F(FragmentNodeTest, MakeFragmentIdsUniqueRemovesDuplicates) {
  FragmentNode* node = MakeFragmentNode("/a.fragment", SourceFile());
  ASSERT_TRUE(node->Reapply());
  // A second copy below the same node repeats every id.
  FragmentNode* copy = MakeFragmentNode("/a.fragment", SourceFile());
  ASSERT_TRUE(copy->Reapply());
  EXPECT_EQ(node->MakeFragmentIdsUnique(copy), 3);
  EXPECT_EQ(node->MakeFragmentIdsUnique(copy), 0);
  Node* a = Child(node, "a");
  Child(node, "b")->SetFragmentID(a->GetFragmentID());
  EXPECT_EQ(node->MakeFragmentIdsUnique(nullptr), 1);
  EXPECT_NE(Child(node, "b")->GetFragmentID(), a->GetFragmentID());
}

TEST_F(FragmentNodeTest, OnlyReapplyableFragmentsApplyWhilePlaying) {
  const std::vector<uint8_t> plain = SourceFile();
  Fragment* held = FragmentLibrary::AcquireFromMemory("/levels/plain.fragment", plain.data(),
                                                      static_cast<int32_t>(plain.size()));
  FragmentNode* node = MakeNode<FragmentNode>("FragmentNode", "fragment", m_scene);
  node->ApplyFragment("/levels/plain.fragment");
  EXPECT_NE(Child(node, "a"), nullptr);  // stopped: any fragment applies
  m_scene->StartPlay();
  FragmentNode* late = MakeNode<FragmentNode>("FragmentNode", "late", m_scene);
  LogCapture log;
  late->ApplyFragment("/levels/plain.fragment");
  EXPECT_EQ(late->GetFirstChild(), nullptr);
  EXPECT_EQ(late->GetFragment(), nullptr);
  ASSERT_EQ(log.Warnings().size(), 1u);
  EXPECT_EQ(log.Warnings()[0].identifier, "FragmentReapply");
  EXPECT_EQ(log.Warnings()[0].text,
            "Fragment '/levels/plain.fragment' could not be applied run-time since the reapplyable flag is not set.");
  FragmentLibrary::Release(held);
}

TEST_F(FragmentNodeTest, ReadRefusesMalformedFiles) {
  const std::vector<uint8_t> good = SourceFile("name");
  {
    Fragment fragment("/ok");
    MemoryStreamBuffer in(const_cast<uint8_t*>(good.data()), static_cast<uint32_t>(good.size()), false);
    ASSERT_TRUE(fragment.Read(in));
  }
  // Offsets: version 0, flags 4-5, name count 6, name "name\0" 10-14,
  // flags 15-16, part count 17, part size 21, stream from 25.
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    size_t truncate;
  } const cases[] = {
      {"negative part count", 17, 0x80000000u, 0},
      {"part larger than the file", 21, 0x7FFFFFF0u, 0},
      {"part of odd size", 21, 0, 0},
      {"cut inside the stream", 0, 0, 12},
      {"type name count past the end", 33, 0x00FFFFFFu, 0},
      {"name count past the end", 6, 0x7FFFFFFFu, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    if (c.truncate) bytes.resize(bytes.size() - c.truncate);
    if (c.offset) {
      uint32_t value = c.value;
      if (std::strcmp(c.what, "part of odd size") == 0) {
        std::memcpy(&value, &bytes[21], 4);
        value -= 1;
      }
      std::memcpy(&bytes[c.offset], &value, 4);
    }
    Fragment fragment("/bad");
    MemoryStreamBuffer in(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
    EXPECT_FALSE(fragment.Read(in)) << c.what;
    EXPECT_FALSE(fragment.HasStream()) << c.what;
  }
}

TEST_F(FragmentNodeTest, FreedFragmentAppliesNothing) {
  FragmentNode* node = MakeFragmentNode("/levels/test.fragment", SourceFile());
  node->GetFragment()->FreeStream();
  LogCapture log;
  EXPECT_FALSE(node->Reapply());
  EXPECT_EQ(node->GetFirstChild(), nullptr);
  EXPECT_NE(log.Text().find("Tried to apply free'd fragment '/levels/test.fragment'"), std::string::npos);
}

}  // namespace

namespace {

// Named reference paths and the singleton table use one name: the
// fragment's own name when it has one, not the file's base name.
TEST_F(FragmentNodeTest, SingletonNamesAreTheFragmentsDisplayName) {
  FragmentNode* named = MakeFragmentNode("/chars/hero_v2.fragment", SourceFile("Hero", true));
  named->RegisterFragmentId();
  EXPECT_STREQ("Hero", GetSingletonName(named).CStr());
  EXPECT_EQ(FragmentNode::FindSingleton(Crc32NoCase(GetSingletonName(named).CStr())), named);
  FragmentNode* plain = MakeFragmentNode("/chars/villain.fragment", SourceFile("", true));
  EXPECT_STREQ("villain", GetSingletonName(plain).CStr());
}

}  // namespace

namespace {

// The file of a subtree holding a joint whose child node lies inside a
// nested fragment node: the stream brings the joint before that fragment's
// content exists. The inner fragment stays held (released by the caller);
// the original subtree is deleted so that the kept ids name only the copy.
class DeferredReferenceTest : public FragmentNodeTest {
protected:
  std::vector<uint8_t> NestedReferenceFile() {
    PivotNode* innerSource = MakeNode<PivotNode>("PivotNode", "innerSource", m_scene);
    MakeNode<PivotNode>("SubPivot", "sp", innerSource);
    MemoryStreamBuffer innerOut;
    EXPECT_TRUE(WriteFragmentFile(innerSource, innerOut, "", false, true));
    m_inner = FragmentLibrary::AcquireFromMemory("/levels/inner.fragment", innerOut.GetData(),
                                                 static_cast<int32_t>(innerOut.GetSize()));
    DeleteEntity(innerSource);
    PivotNode* outer = MakeNode<PivotNode>("PivotNode", "outer", m_scene);
    Node* joint = MakeNode<PivotNode>("EmbeddedJointNode", "joint", outer);
    FragmentNode* innerNode = MakeNode<FragmentNode>("FragmentNode", "inner", outer);
    innerNode->ApplyFragment("/levels/inner.fragment");
    EXPECT_NE(Child(innerNode, "sp"), nullptr);
    ValueCell cell[kMaxValueCells] = {};
    SetCellPointer(cell, Child(innerNode, "sp"));
    joint->SetProperty(m_childNode, cell);
    joint->GetProperty(m_childNode, cell);
    EXPECT_EQ(GetCellEntity(cell), Child(innerNode, "sp"));
    MemoryStreamBuffer out;
    EXPECT_TRUE(WriteFragmentFile(outer, out, "", false, true));
    DeleteEntity(outer);
    const uint8_t* data = static_cast<const uint8_t*>(out.GetData());
    return std::vector<uint8_t>(data, data + out.GetSize());
  }

  Entity* LinkedChild(Node* copy) {
    ValueCell read[kMaxValueCells] = {};
    Node* joint = Child(copy, "joint");
    if (!joint) return nullptr;
    joint->GetProperty(m_childNode, read);
    return GetCellEntity(read);
  }

  void TearDown() override {
    FragmentLibrary::Release(m_inner);
    ClearDeferredAssignments();
    FragmentNodeTest::TearDown();
  }

  void SetUp() override {
    FragmentNodeTest::SetUp();
    m_childNode = GetPropertyId("childNode");
  }

  int32_t m_childNode = -1;
  Fragment* m_inner = nullptr;
};

TEST_F(DeferredReferenceTest, ReferenceIntoALaterNestedFragmentResolvesWhenDeferredModeEnds) {
  InstallAssetServices();
  FragmentNode* copy = MakeFragmentNode("/levels/outer.fragment", NestedReferenceFile());
  EXPECT_TRUE(copy->Reapply());
  RemoveAssetServices();
  Node* copiedInner = Child(copy, "inner");
  ASSERT_NE(copiedInner, nullptr);
  ASSERT_NE(Child(copiedInner, "sp"), nullptr);
  EXPECT_EQ(LinkedChild(copy), Child(copiedInner, "sp"));
  EXPECT_EQ(GetDeferredAssignmentCount(), 0);
}

// Deferred values are read again only outside deferred mode; one whose
// entity is gone leaves the list unread.
TEST_F(DeferredReferenceTest, DeferredAssignmentsWaitForTheEndOfDeferredModeAndGoWithTheirEntity) {
  // Without asset services nobody resolves them when the apply ends.
  FragmentNode* copy = MakeFragmentNode("/levels/outer.fragment", NestedReferenceFile());
  EXPECT_TRUE(copy->Reapply());
  ASSERT_EQ(GetDeferredAssignmentCount(), 1);
  EXPECT_EQ(LinkedChild(copy), nullptr);

  EntityRegistry* registry = EntityRegistry::GetInstance();
  registry->SetDeferUpdates(true);
  ResolveDeferredAssignments();
  EXPECT_EQ(GetDeferredAssignmentCount(), 1);
  registry->SetDeferUpdates(false);
  ResolveDeferredAssignments();
  EXPECT_EQ(GetDeferredAssignmentCount(), 0);
  EXPECT_EQ(LinkedChild(copy), Child(Child(copy, "inner"), "sp"));

  EXPECT_TRUE(copy->Reapply());
  ASSERT_EQ(GetDeferredAssignmentCount(), 1);
  DeleteEntity(Child(copy, "joint"));
  ResolveDeferredAssignments();
  EXPECT_EQ(GetDeferredAssignmentCount(), 0);
}

}  // namespace
