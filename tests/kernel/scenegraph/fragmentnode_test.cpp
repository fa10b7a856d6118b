// Fragments and fragment nodes: the file form, applying, re-applying with
// outside references kept, the singleton map, fragment ids.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/assetmanager.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/assets/fragment/fragment.h"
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
#include "kernel/script/interface/valuestream.h"
#include "libs/adapter/memorystreambuffer.h"
#include "tests/kernel/scenegraph/sceneroot_fixture.h"
#include "tests/support/assetkit.h"
#include "tests/support/logcapture.h"

namespace {

// DeleteEntity ends the fragment in place of a plain delete. std::unique_ptr calls this just for a
// non-null pointer, so an empty handle is fine.
struct FragmentDeleter {
  void operator()(Fragment* fragment) const { DeleteEntity(fragment); }
};
typedef std::unique_ptr<Fragment, FragmentDeleter> ScopedFragment;

// Fixture for the tests below. It builds a small source tree in the scene: a at (1, 2, 3) with
// child a1 at (0, 5, 0), and a camera b beside a. Tests write that tree to file bytes, wrap the
// bytes in a fragment, hang a fragment node in the scene and compare what applying creates with
// the source.
class FragmentNodeTest : public SceneRootFixture {
protected:
  void SetUp() override {
    SceneRootFixture::SetUp();
    // The asset kit has to exist before a test makes a fragment, and TearDown drops it after the
    // scene for the reason given there.
    m_assets.reset(new AssetKit());
    m_source = MakeNode<PivotNode>("PivotNode", "source", m_scene);
    PivotNode* a = MakeNode<PivotNode>("PivotNode", "a", m_source);
    a->GetTransform().SetLocalPosition(Vector(1, 2, 3), TRANSFORM_POSITION);
    // Offset from a, not from the source: relative to the source a1 ends up at (1, 7, 3), which
    // the position checks rely on.
    MakeNode<PivotNode>("PivotNode", "a1", a)->GetTransform().SetLocalPosition(Vector(0, 5, 0), TRANSFORM_POSITION);
    MakeNode<Camera>("Camera", "b", m_source);
  }

  void TearDown() override {
    // The nodes hold fragment assets: they go before the asset system.
    DeleteEntity(m_scene);
    // Cleared before the base TearDown runs, so that it does not meet a pointer to the deleted
    // scene.
    m_scene = nullptr;
    m_assets.reset();
    SceneRootFixture::TearDown();
  }

  // A fragment asset outside the manager's use (a reader's scratch).
  ScopedFragment NewFragment(const char* path) {
    // The result has no stream yet; a test fills it with Read. The caller owns it through the
    // returned handle, unlike the fragments from MakeFragmentNode.
    return ScopedFragment(CastToFragment(m_assets->MakeAsset(Fragment::s_type, path)));
  }

  // Creates an entity by its registered type name and hangs it below parent. The cast is
  // unchecked, so T must be the created class or one of its bases: PivotNode also serves for
  // "SubPivot" and "EmbeddedJointNode" further down.
  template <typename T>
  T* MakeNode(const char* type, const char* name, Node* parent) {
    T* node = static_cast<T*>(FindEntityTypeByName(type)->CreateInstance(0));
    node->SetName(name);
    // Being in the scene tree is what ends the node: the tests keep raw pointers and leave the
    // deletion to TearDown unless they delete a node themselves.
    node->SetParent(parent);
    return node;
  }

  // The file bytes of the subtree below m_source.
  std::vector<uint8_t> SourceFile(const char* name = "", bool singleton = false, bool reapplyable = false) {
    MemoryStreamBuffer out;
    // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and so cannot
    // stand in a function that returns one.
    EXPECT_TRUE(WriteFragmentFile(m_source, out, name, singleton, reapplyable));
    const uint8_t* data = static_cast<const uint8_t*>(out.GetData());
    // Copied out because the buffer's memory ends with this function. Tests may then damage the
    // bytes freely.
    return std::vector<uint8_t>(data, data + out.GetSize());
  }

  // Makes the fragment and assigns it, but creates no children: a test has to call Reapply or
  // ApplyFragmentTo for that. Calling this twice with one path gives two nodes that share one
  // fragment, which the singleton tests depend on.
  FragmentNode* MakeFragmentNode(const char* path, const std::vector<uint8_t>& bytes) {
    Fragment* fragment = m_assets->MakeFragment(path, bytes);
    FragmentNode* node = MakeNode<FragmentNode>("FragmentNode", "fragment", m_scene);
    node->SetFragment(fragment);
    return node;
  }

  // Flattens the tree below node into text, depth first, leaving out node itself. The source gives
  // "a<PivotNode>(a1<PivotNode> ) b<Camera> ", so comparing two strings checks names, types,
  // nesting and sibling order at once.
  static std::string Shape(Node* node) {
    std::string out;
    for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
      out += std::string(child->GetName()) + "<" + child->GetTypeName() + ">";
      if (child->GetFirstChild()) out += "(" + Shape(child) + ")";
      out += " ";
    }
    return out;
  }

  // The search goes deeper than direct children: a1 is found from the node above a.
  static Node* Child(Node* node, const char* name) { return node->FindByName(name); }

  Node* m_source = nullptr;
  std::unique_ptr<AssetKit> m_assets;
};

TEST_F(FragmentNodeTest, AppliedFragmentRecreatesTheSubtree) {
  FragmentNode* node = MakeFragmentNode("/levels/test.fragment", SourceFile());
  // The node has no content yet, so this first Reapply is a plain apply.
  EXPECT_TRUE(node->Reapply());
  EXPECT_EQ(Shape(node), Shape(m_source));
  PivotNode* a = CastToPivotNode(Child(node, "a"));
  PivotNode* a1 = CastToPivotNode(Child(node, "a1"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a1, nullptr);
  EXPECT_EQ(a1->GetParent(), a);
  // The ids travel in the file, so a copy's node has the same fragment id as the source node it
  // came from. Matching old nodes to new ones rests on this.
  EXPECT_EQ(a->GetFragmentID(), Child(m_source, "a")->GetFragmentID());
  EXPECT_EQ(a1->GetFragmentID(), Child(m_source, "a1")->GetFragmentID());
  // Subtracting the node's own position leaves the offset inside the fragment: (1, 2, 3) plus (0,
  // 5, 0) is (1, 7, 3). A lost parent link or transform would show up here.
  const Vector world = a1->GetWorldPos() - node->GetWorldPos();
  EXPECT_FLOAT_EQ(world.x, 1.0f);
  EXPECT_FLOAT_EQ(world.y, 7.0f);
  EXPECT_FLOAT_EQ(world.z, 3.0f);
}

// Applied under plain nodes twice: each copy's nodes hang below their own
// copy, though both copies carry the same fragment ids.
TEST_F(FragmentNodeTest, ApplyingTwiceUnderPlainNodesMakesTwoSeparateCopies) {
  FragmentNode* node = MakeFragmentNode("/levels/test.fragment", SourceFile());
  Node* first = MakeNode<PivotNode>("PivotNode", "first", m_scene);
  Node* second = MakeNode<PivotNode>("PivotNode", "second", m_scene);
  // The node only supplies the fragment here; the created nodes go below the plain node that is
  // passed in.
  ASSERT_TRUE(node->ApplyFragmentTo(first));
  ASSERT_TRUE(node->ApplyFragmentTo(second));
  EXPECT_EQ(Shape(m_source), Shape(first));
  EXPECT_EQ(Shape(m_source), Shape(second));
  for (Node* copy : {first, second}) {
    Node* a = Child(copy, "a");
    Node* a1 = Child(copy, "a1");
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, a1);
    // Had parents been looked up by fragment id across the scene, the second a1 could have landed
    // below the first copy's a, since both carry one id.
    EXPECT_EQ(a, a1->GetParent()) << copy->GetName();
    EXPECT_EQ(copy, a->GetParent()) << copy->GetName();
  }
}

// Sets up three outside references into the applied content: a single entity property, a list
// property and a camera's point of interest. Reapply replaces the nodes, and each reference must
// then name the new node in the old one's place.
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
  // Operators are found by signature and run by index. The index stays -1 if there is no match,
  // which the assertion below catches before it is used.
  listType->FindOperator("push_back(Entity)", &pushBack, &result, &flag);
  ASSERT_GE(pushBack, 0);
  // The outside node sits between two fragment nodes on purpose: it must keep both its value and
  // its position while its neighbours are replaced.
  for (Entity* element : {static_cast<Entity*>(Child(node, "a")), static_cast<Entity*>(outside),
                          static_cast<Entity*>(Child(node, "b"))}) {
    // The operator works on a small frame: the element in cell 0, the list in cell 1. Afterwards
    // the list cell is taken back from frame[1], so that the next push goes on from the current
    // list.
    ValueCell frame[2] = {0, list[0]};
    SetCellPointer(&frame[0], element);
    listType->ExecuteOperator(pushBack, frame);
    list[0] = frame[1];
  }
  watcher->SetProperty(targets, list);
  // The local list can end here; the property still reads back three elements after the reapply.
  listType->DestroyValue(list);
  camera->SetShadowPointOfInterest(Child(node, "a"));
  // An EntityRef reads null once its entity is gone, where a raw pointer would dangle. It is used
  // to prove that the old a1 was really deleted.
  EntityRef oldA1(Child(node, "a1"));

  ASSERT_TRUE(node->Reapply());

  // Without this the checks below could pass with the old nodes simply left in place.
  EXPECT_EQ(oldA1.Get(), nullptr);
  watcher->GetProperty(target, cell);
  EXPECT_EQ(GetCellPointer(cell), Child(node, "a1"));
  ValueCell now[kMaxValueCells] = {};
  watcher->GetProperty(targets, now);
  // Fatal on a mismatch, because the element reads below need indices 0 to 2 to exist.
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
  // The point of interest is in the scene but not below the fragment node, so the reapply has no
  // replacement for it and must not clear or redirect it.
  camera->SetShadowPointOfInterest(outside);
  ASSERT_TRUE(node->Reapply());
  EXPECT_EQ(camera->GetShadowPointOfInterest(), outside);
}

// Follows one table entry through its changes: first, second, third, second again, then empty.
// Deleting a node removes the entry only while the entry names that node.
TEST_F(FragmentNodeTest, SingletonMapKeepsTheLastRegistrationAndForgetsOnDestroy) {
  const std::vector<uint8_t> file = SourceFile("Hero", true);
  FragmentNode* first = MakeFragmentNode("/chars/hero.fragment", file);
  first->RegisterFragmentId();
  // The table is keyed by a hash of the name that ignores case, so "Hero" and "hero" give the same
  // key.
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
  // By now the entry names second again, so deleting the node that held it in between must not
  // touch it.
  DeleteEntity(third);
  EXPECT_EQ(FragmentNode::FindSingleton(hash), second);
  DeleteEntity(second);
  EXPECT_EQ(FragmentNode::FindSingleton(hash), nullptr);
}

TEST_F(FragmentNodeTest, FragmentNameFallsBackToTheFileBaseName) {
  // The file has the singleton flag but an empty name, so the key comes from the path:
  // "/chars/villain.fragment" gives "villain".
  FragmentNode* node = MakeFragmentNode("/chars/villain.fragment", SourceFile("", true));
  node->RegisterFragmentId();
  EXPECT_EQ(FragmentNode::FindSingleton(Crc32NoCase("villain")), node);
  // The block source keeps the directory and base name and changes just the extension.
  EXPECT_STREQ(node->GetBlockSourceName().CStr(), "/chars/villain.block");
}

TEST_F(FragmentNodeTest, FindByFragmentIdDoesNotEnterNestedFragments) {
  FragmentNode* outer = MakeFragmentNode("/outer.fragment", SourceFile());
  ASSERT_TRUE(outer->Reapply());
  FragmentNode* inner = MakeFragmentNode("/inner.fragment", SourceFile());
  // Moves the inner node from the scene to below outer. Its fragment is not applied; the one node
  // below it is made by hand.
  inner->SetParent(outer);
  Node* deep = MakeNode<PivotNode>("PivotNode", "deep", inner);
  Entity* found = nullptr;
  EXPECT_TRUE(outer->FindByFragmentId(Child(outer, "a1")->GetFragmentID(), &found));
  EXPECT_EQ(found, Child(outer, "a1"));
  // The id does exist below outer, but behind the inner fragment node, where the search stops. The
  // next call finds it from inner, so the miss is due to the boundary and not to a bad id.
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
  // The result counts renewed ids: a, a1 and b clash between the two copies, which makes 3. The
  // second call finds nothing left to renew and returns 0.
  EXPECT_EQ(node->MakeFragmentIdsUnique(copy), 3);
  EXPECT_EQ(node->MakeFragmentIdsUnique(copy), 0);
  Node* a = Child(node, "a");
  // Forces a clash inside one tree. With a null argument the node's own content is checked, and
  // renewing one of the two ids is enough, hence 1.
  Child(node, "b")->SetFragmentID(a->GetFragmentID());
  EXPECT_EQ(node->MakeFragmentIdsUnique(nullptr), 1);
  EXPECT_NE(Child(node, "b")->GetFragmentID(), a->GetFragmentID());
}

TEST_F(FragmentNodeTest, OnlyReapplyableFragmentsApplyWhilePlaying) {
  const std::vector<uint8_t> plain = SourceFile();
  Fragment* held = m_assets->MakeFragment("/levels/plain.fragment", plain);
  // No node uses the fragment yet, and ApplyFragment looks it up by path. The extra reference
  // keeps it alive until the Release at the end.
  held->AddRef();
  FragmentNode* node = MakeNode<FragmentNode>("FragmentNode", "fragment", m_scene);
  node->ApplyFragment("/levels/plain.fragment");
  EXPECT_NE(Child(node, "a"), nullptr);  // stopped: any fragment applies
  m_scene->StartPlay();
  FragmentNode* late = MakeNode<FragmentNode>("FragmentNode", "late", m_scene);
  // Started after the first apply, so the single expected warning can only come from the refused
  // one.
  LogCapture log;
  late->ApplyFragment("/levels/plain.fragment");
  // A refusal leaves the node untouched: it gets neither children nor the fragment itself.
  EXPECT_EQ(late->GetFirstChild(), nullptr);
  EXPECT_EQ(late->GetFragment(), nullptr);
  // Fatal, because the next lines index the first warning.
  ASSERT_EQ(log.Warnings().size(), 1u);
  EXPECT_EQ(log.Warnings()[0].identifier, "FragmentReapply");
  EXPECT_EQ(log.Warnings()[0].text,
            "Fragment '/levels/plain.fragment' could not be applied run-time since the reapplyable flag is not set.");
  held->Release();
}

// Reads the intact bytes once, then damages a fresh copy for each table row. A refused file must
// also leave the fragment without a stream, so that nothing half read can be applied.
TEST_F(FragmentNodeTest, ReadRefusesMalformedFiles) {
  const std::vector<uint8_t> good = SourceFile("name");
  {
    // The undamaged file has to read first; otherwise the failures below would prove nothing about
    // the damage.
    ScopedFragment fragment = NewFragment("/ok");
    MemoryStreamBuffer in(const_cast<uint8_t*>(good.data()), static_cast<uint32_t>(good.size()), false);
    ASSERT_TRUE(fragment->Read(in));
  }
  // Offsets: version 0, flags 4-5, name count 6, name "name\0" 10-14,
  // flags 15-16, part count 17, part size 21, stream from 25.
  struct Case {
    const char* what;
    // Byte position of the 32-bit word to overwrite. Zero means that nothing is overwritten, so
    // this table cannot damage the version field at offset 0.
    size_t offset;
    // The word to write; the odd-size row ignores it and works its value out from the file.
    uint32_t value;
    // Number of bytes to cut from the end, zero for none.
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
    // The stream is at the end of the file, so this removes its last three words while the header
    // still promises the full size.
    if (c.truncate) bytes.resize(bytes.size() - c.truncate);
    if (c.offset) {
      uint32_t value = c.value;
      if (std::strcmp(c.what, "part of odd size") == 0) {
        // One byte less than the real size still fits in the file but is no whole number of 32-bit
        // words: 400 would become 399.
        std::memcpy(&value, &bytes[21], 4);
        value -= 1;
      }
      // Copied bytewise because offsets such as 17, 21 and 33 are not aligned for a 32-bit write.
      std::memcpy(&bytes[c.offset], &value, 4);
    }
    // A new fragment for each row, so that no state from an earlier read can affect the result.
    ScopedFragment fragment = NewFragment("/bad");
    MemoryStreamBuffer in(bytes.data(), static_cast<uint32_t>(bytes.size()), false);
    EXPECT_FALSE(fragment->Read(in)) << c.what;
    EXPECT_FALSE(fragment->HasStream()) << c.what;
  }
}

TEST_F(FragmentNodeTest, FreedFragmentAppliesNothing) {
  FragmentNode* node = MakeFragmentNode("/levels/test.fragment", SourceFile());
  // Frees the data but leaves the fragment object assigned to the node, so Reapply meets a
  // fragment without a stream. It must report failure and log the path, not create a partial tree.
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
  // The base name "hero_v2" differs from the stored name "Hero" on purpose: falling back to the
  // path by mistake would give another string and another hash.
  FragmentNode* named = MakeFragmentNode("/chars/hero_v2.fragment", SourceFile("Hero", true));
  named->RegisterFragmentId();
  EXPECT_STREQ("Hero", GetSingletonName(named).CStr());
  EXPECT_EQ(FragmentNode::FindSingleton(Crc32NoCase(GetSingletonName(named).CStr())), named);
  // This node is not registered; its name is worked out from the fragment and path alone.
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
  // Builds and writes the inner fragment first, then an outer tree whose joint names the node sp
  // inside the applied inner fragment. The joint is added before the inner node, which gives the
  // order in the stream that the tests need.
  std::vector<uint8_t> NestedReferenceFile() {
    PivotNode* innerSource = MakeNode<PivotNode>("PivotNode", "innerSource", m_scene);
    MakeNode<PivotNode>("SubPivot", "sp", innerSource);
    MemoryStreamBuffer innerOut;
    EXPECT_TRUE(WriteFragmentFile(innerSource, innerOut, "", false, true));
    m_inner = m_assets->MakeFragment("/levels/inner.fragment", innerOut.GetData(),
                                     static_cast<int32_t>(innerOut.GetSize()));
    // Held by the test, because between deleting the outer tree and applying its copy no node uses
    // the inner fragment, yet the copy has to find it by path.
    m_inner->AddRef();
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
    // Confirms that the property holds the link before writing; a file without it would make the
    // later checks meaningless.
    EXPECT_EQ(GetCellEntity(cell), Child(innerNode, "sp"));
    MemoryStreamBuffer out;
    EXPECT_TRUE(WriteFragmentFile(outer, out, "", false, true));
    DeleteEntity(outer);
    const uint8_t* data = static_cast<const uint8_t*>(out.GetData());
    return std::vector<uint8_t>(data, data + out.GetSize());
  }

  // Reads which entity the copy's joint links to. The result is null both when the joint is
  // missing and when its link is not resolved yet.
  Entity* LinkedChild(Node* copy) {
    ValueCell read[kMaxValueCells] = {};
    Node* joint = Child(copy, "joint");
    if (!joint) return nullptr;
    joint->GetProperty(m_childNode, read);
    return GetCellEntity(read);
  }

  void TearDown() override {
    // The reference is given back before the base TearDown, which destroys the asset kit. It is
    // null if a test never built the file.
    if (m_inner) m_inner->Release();
    // The pending list is shared state outside the fixture, so entries left by a failed test would
    // otherwise reach the next one.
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
  FragmentNode* copy = MakeFragmentNode("/levels/outer.fragment", NestedReferenceFile());
  EXPECT_TRUE(copy->Reapply());
  Node* copiedInner = Child(copy, "inner");
  ASSERT_NE(copiedInner, nullptr);
  ASSERT_NE(Child(copiedInner, "sp"), nullptr);
  // When the joint was read, sp did not exist yet. The link being right and the list being empty
  // show that the value was kept and read again before Reapply returned.
  EXPECT_EQ(LinkedChild(copy), Child(copiedInner, "sp"));
  EXPECT_EQ(GetDeferredAssignmentCount(), 0);
}

// Deferred values are read again only outside deferred mode; one whose
// entity is gone leaves the list unread.
TEST_F(DeferredReferenceTest, DeferredAssignmentsWaitForTheEndOfDeferredModeAndGoWithTheirEntity) {
  // Without the entities' asset services nobody resolves them when the
  // apply ends.
  FragmentNode* copy = MakeFragmentNode("/levels/outer.fragment", NestedReferenceFile());
  // Returns the previous services, which are put back at the end of the test.
  AssetServices* services = SetAssetServices(nullptr);
  EXPECT_TRUE(copy->Reapply());
  // The one pending entry is the joint's link to sp; until it is resolved the property reads null.
  ASSERT_EQ(GetDeferredAssignmentCount(), 1);
  EXPECT_EQ(LinkedChild(copy), nullptr);

  EntityRegistry* registry = EntityRegistry::GetInstance();
  // With deferred mode on, the call below must leave the entry in place: the count stays 1. Once
  // the mode is off, the same call resolves it.
  registry->SetDeferUpdates(true);
  ResolveDeferredAssignments();
  EXPECT_EQ(GetDeferredAssignmentCount(), 1);
  registry->SetDeferUpdates(false);
  ResolveDeferredAssignments();
  EXPECT_EQ(GetDeferredAssignmentCount(), 0);
  EXPECT_EQ(LinkedChild(copy), Child(Child(copy, "inner"), "sp"));

  // Replaces the content and so creates a new joint with a new pending entry, ready for the case
  // where the entity is deleted first.
  EXPECT_TRUE(copy->Reapply());
  ASSERT_EQ(GetDeferredAssignmentCount(), 1);
  // The entry now refers to a dead entity. Resolving has to drop it without writing to the joint,
  // which takes the count to 0.
  DeleteEntity(Child(copy, "joint"));
  ResolveDeferredAssignments();
  EXPECT_EQ(GetDeferredAssignmentCount(), 0);
  SetAssetServices(services);
}

}  // namespace

namespace {

// Reverses the byte order of one word: 0x11223344 becomes 0x44332211, built from 0x11, 0x2200,
// 0x330000 and 0x44000000.
uint32_t SwappedWord(uint32_t word) {
  return (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
}

// Adds helpers for the two stream forms. Editor reads a written file as it is, and RuntimeFile
// converts that fragment into the more compact form, with swapped words on request.
class RuntimeFormTest : public FragmentNodeTest {
protected:
  // The fragment of m_source as written to its file.
  void ReadSource(Fragment& fragment, const std::vector<uint8_t>& bytes) {
    MemoryStreamBuffer in(const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), false);
    // A fatal assertion returns from this helper alone, not from the calling test; the test goes
    // on with an empty fragment.
    ASSERT_TRUE(fragment.Read(in));
  }
  ScopedFragment Editor(const std::vector<uint8_t>& bytes) {
    ScopedFragment fragment = NewFragment("/levels/test.fragment");
    ReadSource(*fragment, bytes);
    return fragment;
  }

  // The debug text is optional: callers that do not need it pass null.
  static std::vector<uint8_t> RuntimeFile(const Fragment& fragment, bool swap, Str* debug) {
    MemoryStreamBuffer out;
    EXPECT_TRUE(fragment.WriteRuntimeForm(out, swap, debug));
    const uint8_t* data = static_cast<const uint8_t*>(out.GetData());
    return std::vector<uint8_t>(data, data + out.GetSize());
  }
};

TEST_F(RuntimeFormTest, RuntimeFormAppliesLikeTheEditorForm) {
  ScopedFragment editorFragment = Editor(SourceFile("Thing", true, true));
  Fragment& editor = *editorFragment;
  Str debug;
  const std::vector<uint8_t> runtime = RuntimeFile(editor, false, &debug);
  FragmentNode* node = MakeFragmentNode("/levels/runtime.fragment", runtime);
  ASSERT_TRUE(node->GetFragment()->HasStream());
  EXPECT_FALSE(node->GetFragment()->IsEditorForm());
  EXPECT_TRUE(node->GetFragment()->IsSingleton());
  EXPECT_STREQ("Thing", node->GetFragment()->GetFragmentName().CStr());
  // The conversion leaves out data that the runtime reader does not need, such as the cell count
  // in each property record, so the stream must get shorter.
  EXPECT_LT(node->GetFragment()->GetStreamWords().Count(), editor.GetStreamWords().Count());
  ASSERT_TRUE(node->Reapply());
  EXPECT_EQ(Shape(node), Shape(m_source));
  PivotNode* a1 = CastToPivotNode(Child(node, "a1"));
  ASSERT_NE(a1, nullptr);
  const Vector world = a1->GetWorldPos() - node->GetWorldPos();
  // The y offset is 2 from a plus 5 from a1.
  EXPECT_FLOAT_EQ(world.y, 7.0f);
  const uint32_t a = Child(m_source, "a")->GetFragmentID();
  char line[128];
  std::snprintf(line, sizeof(line), "Entity ID: %u Signature: PivotNode\n", a);
  EXPECT_NE(std::string(debug.CStr()).find(line), std::string::npos);
  EXPECT_NE(std::string(debug.CStr()).find(", Changing to entity: Camera\n"), std::string::npos);
  EXPECT_NE(std::string(debug.CStr()).find("\t Offset: "), std::string::npos);
  EXPECT_NE(std::string(debug.CStr()).find(", Property signature: name"), std::string::npos);
}

// The console form: tags, ids and property ids swapped; value cells
// swapped through their types (a string's text keeps its bytes).
TEST_F(RuntimeFormTest, ConsoleConversionSwapsTagsIdsAndCells) {
  ScopedFragment editorFragment = Editor(SourceFile());
  Fragment& editor = *editorFragment;
  vec<uint32_t> plain;
  vec<uint32_t> swapped;
  ASSERT_TRUE(editor.ConvertStream(false, plain, nullptr));
  ASSERT_TRUE(editor.ConvertStream(true, swapped, nullptr));
  // Swapping changes bytes but not the layout, so one index can walk both streams in step.
  ASSERT_EQ(plain.Count(), swapped.Count());
  int values = 0;
  // Walks the stream record by record, since a word's meaning depends on its place. An entity
  // record is tag, id, n and n type name cells; a switch record is tag and id; anything else is a
  // property id followed by its value. With n = 3 an entity record takes 2 + 1 + 3 = 6 words.
  for (int i = 0; i < plain.Count();) {
    const uint32_t tag = plain[i];
    EXPECT_EQ(swapped[i], SwappedWord(tag)) << i;
    if (tag == kFragmentEntityTag || tag == kFragmentSwitchTag) {
      EXPECT_EQ(swapped[i + 1], SwappedWord(plain[i + 1])) << i;
      i += 2;
      if (tag == kFragmentSwitchTag) continue;
      const uint32_t n = plain[i];
      EXPECT_EQ(swapped[i], SwappedWord(n));
      // The type name is stored as text, so its cells stay the same in both streams and just the
      // count before them is swapped.
      for (uint32_t c = 1; c <= n; ++c) EXPECT_EQ(swapped[i + c], plain[i + c]);
      i += 1 + static_cast<int>(n);
      continue;
    }
    DataType* type = GetPropertyValueType(static_cast<int32_t>(tag));
    ASSERT_NE(type, nullptr);
    // The runtime form stores no cell count, so the length has to be measured through the
    // property's type. The remaining word count is passed along as the limit.
    const int64_t cells = MeasureValueStream(type, &plain[i + 1], plain.Count() - i - 1);
    // A length of zero or less would make the walk lose its place in the stream, so the test stops
    // here.
    ASSERT_GT(cells, 0);
    const bool text = std::strcmp(type->GetName().CStr(), "string") == 0;
    for (int64_t c = 0; c < cells; ++c) {
      const uint32_t word = plain[i + 1 + static_cast<int>(c)];
      const uint32_t got = swapped[i + 1 + static_cast<int>(c)];
      // The first cell of a string is a number and is swapped; the cells after it hold the text.
      if (text && c > 0)
        EXPECT_EQ(got, word);
      else
        EXPECT_EQ(got, SwappedWord(word)) << type->GetName().CStr();
    }
    ++values;
    i += 1 + static_cast<int>(cells);
  }
  // Guards against a walk that met few or no values and so checked next to nothing.
  EXPECT_GT(values, 10);
}

// Records Apply would skip (here: a stored type id that is not the
// property's) are skipped by Apply and dropped by the conversion.
TEST_F(RuntimeFormTest, RecordsWithAnotherTypeIdAreSkippedAndDropped) {
  std::vector<uint8_t> bytes = SourceFile();
  ScopedFragment editorFragment = Editor(bytes);
  Fragment& editor = *editorFragment;
  const uint32_t nameId = static_cast<uint32_t>(GetPropertyId("name"));
  const uint32_t stringTypeId = GetPropertyValueType(static_cast<int32_t>(nameId))->GetTypeId();
  // The stream is the tail of the file, so its start follows from its length: 400 bytes with 80
  // words would start at byte 80.
  const size_t start = bytes.size() - static_cast<size_t>(editor.GetStreamWords().Count()) * 4;
  int damaged = 0;
  for (size_t at = start; at + 8 <= bytes.size(); at += 4) {
    uint32_t word = 0;
    uint32_t next = 0;
    std::memcpy(&word, &bytes[at], 4);
    std::memcpy(&next, &bytes[at + 4], 4);
    // Both words have to match, the property id and the type id after it, so that a lone equal
    // value elsewhere is not damaged.
    if (word != nameId || next != stringTypeId) continue;
    const uint32_t other = stringTypeId + 1;
    std::memcpy(&bytes[at + 4], &other, 4);
    ++damaged;
  }
  ASSERT_EQ(damaged, 3);  // a, a1 and b
  FragmentNode* node = MakeFragmentNode("/levels/renamed.fragment", bytes);
  // Skipping a record is not an error: the apply succeeds, and the nodes exist with their names
  // unset.
  ASSERT_TRUE(node->Reapply());
  ASSERT_NE(node->GetFirstChild(), nullptr);
  // The name of an unnamed node may be null or empty; both count as unset here.
  EXPECT_STREQ("", node->GetFirstChild()->GetName() ? node->GetFirstChild()->GetName() : "");
  EXPECT_EQ(Child(node, "a"), nullptr);
  vec<uint32_t> runtime;
  ASSERT_TRUE(node->GetFragment()->ConvertStream(false, runtime, nullptr));
  // Searches every word and not just record starts, so the name id must be gone from the whole
  // converted stream.
  for (int i = 0; i < runtime.Count(); ++i) EXPECT_NE(runtime[i], nameId) << i;
}

// A runtime-form record has no cell count: one whose property id is not
// registered cannot be stepped over, so such a file does not read.
TEST_F(RuntimeFormTest, RuntimeFormWithAnUnregisteredPropertyDoesNotRead) {
  ScopedFragment editorFragment = Editor(SourceFile());
  Fragment& editor = *editorFragment;
  std::vector<uint8_t> runtime = RuntimeFile(editor, false, nullptr);
  vec<uint32_t> plain;
  ASSERT_TRUE(editor.ConvertStream(false, plain, nullptr));
  // As above, the stream is the tail of the file; the converted stream supplies its word count.
  const size_t start = runtime.size() - static_cast<size_t>(plain.Count()) * 4;
  int firstSwitch = 0;
  while (firstSwitch < plain.Count() && plain[firstSwitch] != kFragmentSwitchTag) ++firstSwitch;
  // The loop stops at the end when there is no switch record, so this also proves that one was
  // found and that the word to damage exists.
  ASSERT_LT(firstSwitch + 2, plain.Count());
  const uint32_t unknown = 0x0BADF00Du;
  ASSERT_EQ(GetPropertyValueType(static_cast<int32_t>(unknown)), nullptr);
  // A switch record is tag and id, so the word two further on is the first property id after it.
  // With the switch at word 40 the write goes to start + 168.
  std::memcpy(&runtime[start + (firstSwitch + 2) * 4], &unknown, 4);
  ScopedFragment damaged = NewFragment("/levels/damaged.fragment");
  MemoryStreamBuffer in(runtime.data(), static_cast<uint32_t>(runtime.size()), false);
  EXPECT_FALSE(damaged->Read(in));
  EXPECT_FALSE(damaged->HasStream());
}

}  // namespace

namespace {

// A fragment two fragment nodes use cannot become a singleton (the table
// could name only one of them); with one user it can, and the node is
// registered under the fragment's name, renamed with it.
TEST_F(FragmentNodeTest, SingletonIsRefusedWithTwoUsersAndRenamesItsEntry) {
  const std::vector<uint8_t> file = SourceFile("Shared");
  FragmentNode* first = MakeFragmentNode("/levels/shared.fragment", file);
  FragmentNode* second = MakeFragmentNode("/levels/shared.fragment", file);
  Fragment* fragment = first->GetFragment();
  // One path gives one shared fragment, which is what makes the two nodes count as two users.
  ASSERT_EQ(fragment, second->GetFragment());
  // A refusal must change nothing: the flag stays off and no entry is added to the table.
  EXPECT_FALSE(fragment->SetSingleton(true));
  EXPECT_FALSE(fragment->IsSingleton());
  EXPECT_EQ(FragmentNode::FindSingleton(Crc32NoCase("Shared")), nullptr);

  DeleteEntity(second);
  // With one user left, setting the flag also registers the remaining node; the test makes no
  // RegisterFragmentId call.
  EXPECT_TRUE(fragment->SetSingleton(true));
  EXPECT_TRUE(fragment->IsSingleton());
  EXPECT_EQ(FragmentNode::FindSingleton(Crc32NoCase("Shared")), first);
  // Renaming has to move the entry: the old name finds nothing and the new one finds the same
  // node. Clearing the flag then removes it.
  fragment->SetFragmentName("Renamed");
  EXPECT_EQ(FragmentNode::FindSingleton(Crc32NoCase("Shared")), nullptr);
  EXPECT_EQ(FragmentNode::FindSingleton(Crc32NoCase("Renamed")), first);
  EXPECT_TRUE(fragment->SetSingleton(false));
  EXPECT_EQ(FragmentNode::FindSingleton(Crc32NoCase("Renamed")), nullptr);
}

}  // namespace

namespace {

// Any nonzero id would do, as long as the constructor below and the stored ids use the same one.
const uint32_t kFixedCreationId = 7;

// A node that every creation gives the same fragment id.
class FixedIdNode : public Node {
public:
  explicit FixedIdNode(EntityType* type) : Node(type) { SetFragmentID(kFixedCreationId); }
};

// Has the signature that SetFactory expects; the integer argument is not needed here.
Entity* FixedIdNodeFactory(int, EntityType* type) { return new FixedIdNode(type); }

// Streams before version 2 keep the ids their entities were made with: one
// that a stored id of the same apply already names is renewed, so that two
// entities never share it. From version 2 on the stored ids are taken.
TEST_F(FragmentNodeTest, VersionOneRenewsCollidingIdsAndVersionFourKeepsTheStoredOnes) {
  // The type is registered by hand for this test, so the test also has to delete it, after the
  // last instance of it is gone.
  EntityType* type = new EntityType("FixedIdNode", Node::s_type);
  type->SetFactory(FixedIdNodeFactory);
  type->Finalize();
  Node* source = MakeNode<Node>("Group", "fixed source", m_scene);
  for (uint32_t id : {kFixedCreationId, kFixedCreationId + 1}) {
    Node* node = static_cast<Node*>(type->CreateInstance(0));
    // Replaces the id from the constructor, so the file stores 7 for the first node and 8 for the
    // second.
    node->SetFragmentID(id);
    node->SetParent(source);
  }
  MemoryStreamBuffer out;
  ASSERT_TRUE(WriteFragmentFile(source, out, "", false, false));
  DeleteEntity(source);
  const std::vector<uint8_t> current(out.GetData(), out.GetData() + out.GetSize());
  std::vector<uint8_t> old = current;
  const int32_t versionOne = 1;
  // The two files differ in the version alone, so any difference in the resulting ids comes from
  // how the version is handled.
  std::memcpy(old.data(), &versionOne, 4);  // the body's first field

  FragmentNode* kept = MakeFragmentNode("/levels/current.fragment", current);
  ASSERT_EQ(kept->GetFragment()->GetVersion(), kFragmentStreamVersion);
  ASSERT_TRUE(kept->Reapply());
  ASSERT_EQ(kept->GetNumChildren(), 2);
  // The stored ids win: both nodes are made with 7, but the second takes 8 from the stream.
  EXPECT_EQ(kept->GetFirstChild()->GetFragmentID(), kFixedCreationId);
  EXPECT_EQ(kept->GetFirstChild()->GetNextSibling()->GetFragmentID(), kFixedCreationId + 1);

  FragmentNode* renewed = MakeFragmentNode("/levels/old.fragment", old);
  ASSERT_EQ(renewed->GetFragment()->GetVersion(), 1);
  ASSERT_TRUE(renewed->Reapply());
  ASSERT_EQ(renewed->GetNumChildren(), 2);
  // In the old form the first node keeps its creation id 7. The second is made with 7 as well, and
  // since the first record has already named that id, it gets a new one.
  const uint32_t first = renewed->GetFirstChild()->GetFragmentID();
  const uint32_t second = renewed->GetFirstChild()->GetNextSibling()->GetFragmentID();
  EXPECT_EQ(first, kFixedCreationId) << "no stored id named it yet";
  EXPECT_NE(second, first) << "the second entity was made with the same id";

  // Both trees contain instances of the local type, so they have to go before it does; leaving
  // them to TearDown would be too late.
  DeleteEntity(kept);
  DeleteEntity(renewed);
  delete type;
}

}  // namespace
