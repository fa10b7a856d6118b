/*
 * Exercises Node through RecNode, a subclass whose counters and shared log show which hooks ran
 * and in what order. The fixture registers RecNode's entity type before each test and deletes the
 * nodes before that type goes. Trees are built with MakeRec, and Children turns one sibling list
 * into text so that a test can compare order as a string. The cases run from sibling order and
 * activation through update registration, searches and linking to fragment nodes and the lookup of
 * types by name.
 */
#include <string>
#include <vector>

#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/scenegraph/scenefixture.h"

namespace {

// A node class that records its activation changes, its update start/stop
// and the "on_enabled"/"on_disabled" messages it receives.
class RecNode : public Node {
public:
  explicit RecNode(EntityType* type) : Node(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(RecNode)); }
  // Logs the name before handing on to Node, so the log keeps the order in which nodes are told of
  // a change. A node without a name logs an empty string.
  void OnActivationChanged() override {
    s_log.push_back(GetName() ? GetName() : "");
    Node::OnActivationChanged();
  }
  // Setting m_wantsUpdate tells nobody by itself; a test calls RefreshUpdateRegistration
  // afterwards so that the new answer is read.
  bool WantsUpdate() const override { return m_wantsUpdate; }
  void OnUpdateStart() override { ++m_starts; }
  void OnUpdateStop() override { ++m_stops; }
  void Update() override { ++m_updates; }

  bool m_wantsUpdate = false;
  int m_starts = 0;
  int m_stops = 0;
  int m_updates = 0;
  int m_enabledMessages = 0;
  int m_disabledMessages = 0;
  // Static, so that one list holds the order across all nodes of a tree. It outlives a test, which
  // is why SetUp clears it.
  static std::vector<std::string> s_log;
  static EntityType* s_type;
};
std::vector<std::string> RecNode::s_log;
EntityType* RecNode::s_type = nullptr;

// The receiver arrives as an untyped pointer and is cast straight to RecNode, so these handlers
// may only be registered on RecNode's type or one derived from it.
void OnEnabledMSG(void* n, ValueCell*) { ++static_cast<RecNode*>(n)->m_enabledMessages; }
void OnDisabledMSG(void* n, ValueCell*) { ++static_cast<RecNode*>(n)->m_disabledMessages; }
Entity* RecNodeFactory(int, EntityType* type) { return new RecNode(type); }

class NodeTest : public SceneFixture {
protected:
  // The base fixture goes first because RecNode's type is derived from Node::s_type. Factory and
  // handlers are added before Finalize closes the type's setup.
  void SetUp() override {
    SceneFixture::SetUp();
    RecNode::s_type = new EntityType("RecNode", Node::s_type);
    RecNode::s_type->SetFactory(RecNodeFactory);
    RecNode::s_type->AddMessageHandler("on_enabled", OnEnabledMSG, nullptr, "RecNode::OnEnabled");
    RecNode::s_type->AddMessageHandler("on_disabled", OnDisabledMSG, nullptr, "RecNode::OnDisabled");
    RecNode::s_type->Finalize();
    RecNode::s_log.clear();
  }
  // Nodes go before their type, since each still refers to it while being destroyed; the base
  // fixture is taken down last.
  void TearDown() override {
    DeleteAllNodes();
    delete RecNode::s_type;
    RecNode::s_type = nullptr;
    SceneFixture::TearDown();
  }
  // Name and order are set before linking, so a child enters its sibling list at its final place.
  // The pop_back takes the node Make has just added out of m_roots, because a node with a parent
  // is destroyed along with that parent.
  RecNode* MakeRec(const char* name, Node* parent = nullptr, int order = 0) {
    RecNode* node = Make<RecNode>(RecNode::s_type);
    node->SetName(name);
    node->SetSiblingOrder(order);
    if (parent) {
      m_roots.pop_back();
      node->SetParent(parent);
    }
    return node;
  }
  // Gives "name:order " for each child in link order, with a space after the last one too, which
  // the expected strings must repeat. Children need a name, as a null one cannot become a
  // std::string.
  static std::string Children(Node* parent) {
    std::string out;
    for (Node* c = parent->GetFirstChild(); c; c = c->GetNextSibling())
      out += std::string(c->GetName()) + ":" + std::to_string(c->GetSiblingOrder()) + " ";
    return out;
  }
};

TEST_F(NodeTest, ChildrenStaySortedByOrderAndEqualOrdersKeepLinkOrder) {
  RecNode* root = MakeRec("root");
  MakeRec("a", root, 0);
  MakeRec("b", root, 0);
  MakeRec("c", root, 1);
  EXPECT_EQ(Children(root), "a:0 b:0 c:1 ");
  // Order 0 puts d after a and b, which were linked earlier with the same order, but ahead of c
  // with order 1.
  MakeRec("d", root, 0);
  EXPECT_EQ(Children(root), "a:0 b:0 d:0 c:1 ");
  // Changing the order of a linked node moves it at once: with 2, a passes c, which has 1.
  root->FindByName("a")->SetSiblingOrder(2);
  EXPECT_EQ(Children(root), "b:0 d:0 c:1 a:2 ");
  EXPECT_EQ(root->GetNumChildren(), 4);
}

TEST_F(NodeTest, MoveBeforeSiblingRenumbers) {
  RecNode* root = MakeRec("root");
  RecNode* a = MakeRec("a", root, 0);
  RecNode* b = MakeRec("b", root, 5);
  RecNode* c = MakeRec("c", root, 9);
  // The move replaces the old orders 0, 5 and 9 by consecutive positions from 0, so the gaps are
  // gone afterwards.
  c->MoveBeforeSibling(a);
  EXPECT_EQ(Children(root), "c:0 a:1 b:2 ");
  // A null sibling means the end of the list.
  c->MoveBeforeSibling(nullptr);
  EXPECT_EQ(Children(root), "a:0 b:1 c:2 ");
  a->MoveBeforeSibling(c);
  EXPECT_EQ(Children(root), "b:0 a:1 c:2 ");
  // A node that is not a sibling: the mover goes last.
  RecNode* other = MakeRec("other");
  b->MoveBeforeSibling(other);
  EXPECT_EQ(Children(root), "a:0 c:1 b:2 ");
}

TEST_F(NodeTest, MoveBeforeSiblingWithoutParentDoesNothing) {
  RecNode* lone = MakeRec("lone", nullptr, 7);
  RecNode* other = MakeRec("other");
  // Without a parent there is no list to renumber, so even the odd order 7 must survive.
  lone->MoveBeforeSibling(other);
  EXPECT_EQ(lone->GetSiblingOrder(), 7);
  EXPECT_EQ(lone->GetParent(), nullptr);
  EXPECT_EQ(other->GetNextSibling(), nullptr);
}

TEST_F(NodeTest, ActivationChangesRunChildrenFirstOnChangedNodesOnly) {
  RecNode* root = MakeRec("root");
  RecNode* a = MakeRec("a", root);
  MakeRec("a1", a);
  RecNode* b = MakeRec("b", root);
  b->SetEnabled(false);
  EXPECT_EQ(RecNode::s_log, (std::vector<std::string>{"b"}));
  RecNode::s_log.clear();
  // b is already off, so its state in the hierarchy does not change and it is missing from the
  // log. The others report from the deepest node upwards.
  root->SetEnabled(false);
  EXPECT_EQ(RecNode::s_log, (std::vector<std::string>{"a1", "a", "root"}));
  EXPECT_TRUE(a->IsDisabled());
  RecNode::s_log.clear();
  b->SetEnabled(true);  // under a disabled parent: nothing changes in hierarchy
  EXPECT_TRUE(RecNode::s_log.empty());
  EXPECT_TRUE(b->IsDisabled());
  // b's own flag was switched on while root was off, so it now comes on together with the rest.
  root->SetEnabled(true);
  EXPECT_EQ(RecNode::s_log, (std::vector<std::string>{"a1", "a", "b", "root"}));
  EXPECT_TRUE(b->IsEnabled());
}

TEST_F(NodeTest, EnabledPropertySendsMessagesOnlyOnChange) {
  RecNode* node = MakeRec("n");
  const int32_t id = GetPropertyId("enabled");
  ValueCell cell = 0;
  SetCellTruth(&cell, true);
  node->SetProperty(id, &cell);
  // The node starts out enabled, so writing true changes nothing and sends no message.
  EXPECT_EQ(node->m_enabledMessages + node->m_disabledMessages, 0);
  SetCellTruth(&cell, false);
  node->SetProperty(id, &cell);
  // The second false repeats the current state; the count of 1 below shows that only the first
  // write sent a message.
  node->SetProperty(id, &cell);
  EXPECT_EQ(node->m_disabledMessages, 1);
  SetCellTruth(&cell, true);
  node->SetProperty(id, &cell);
  EXPECT_EQ(node->m_enabledMessages, 1);
}

TEST_F(NodeTest, UpdateSetFollowsEnabledStateAndRunFrameUpdate) {
  RecNode* root = MakeRec("root");
  RecNode* child = MakeRec("child", root);
  child->m_wantsUpdate = true;
  child->RefreshUpdateRegistration();
  EXPECT_TRUE(m_scene->IsRegistered(child));
  EXPECT_EQ(child->m_starts, 1);
  // Switching off the parent takes the child out of the update set, although the child's own flag
  // is untouched.
  root->SetEnabled(false);
  EXPECT_FALSE(m_scene->IsRegistered(child));
  EXPECT_EQ(child->m_stops, 1);
  root->SetEnabled(true);
  // root's return registered the child a second time, giving 2 starts; this call removes it again,
  // giving 2 stops.
  child->SetRunFrameUpdate(false);
  EXPECT_FALSE(m_scene->IsRegistered(child));
  EXPECT_EQ(child->m_starts, 2);
  EXPECT_EQ(child->m_stops, 2);
}

TEST_F(NodeTest, FrameUpdateRunsOnTheClockTheNodeAsksFor) {
  RecNode* node = MakeRec("n");
  node->SetUseRealtime(true);
  EXPECT_TRUE(node->GetType()->DispatchMessage(node, static_cast<uint32_t>(GetMessageId("FrameUpdate")), nullptr));
  EXPECT_EQ(node->m_updates, 1);
  // One message makes two clock calls, true and then false, so the realtime choice does not stay
  // on after it.
  EXPECT_EQ(m_scene->m_clockCalls, (std::vector<bool>{true, false}));
}

TEST_F(NodeTest, FindByNameIsCaseBlindAndPreOrder) {
  RecNode* root = MakeRec("Root");
  RecNode* a = MakeRec("a", root);
  RecNode* deep = MakeRec("Target", a);
  MakeRec("target", root);
  // The match under a wins although another lies directly under root: a's whole subtree is
  // searched before root's next child.
  EXPECT_EQ(root->FindByName("TARGET"), deep);
  EXPECT_EQ(root->FindByName("root"), root);
  EXPECT_EQ(root->FindByName(""), nullptr);
  EXPECT_EQ(root->FindByName(nullptr), nullptr);
  // Cell 0 receives the result and cell 1 carries the argument.
  ValueCell cells[2] = {0, 0};
  SetCellText(&cells[1], "A");
  root->SendMessage(static_cast<uint32_t>(GetMessageId("findnode(string):entity")), cells);
  EXPECT_EQ(GetCellPointer(&cells[0]), a);
  EXPECT_EQ(root->FindByType(RecNode::s_type), root);
  EXPECT_EQ(root->FindByType(nullptr), nullptr);
}

TEST_F(NodeTest, LogicalParentNoneDetaches) {
  RecNode* root = MakeRec("root");
  RecNode* a = MakeRec("a", root);
  // root is switched off first, so that a is disabled only through its parent and the detaching
  // has a state to restore.
  root->SetEnabled(false);
  ValueCell cell = 0;
  a->SetProperty(GetPropertyId("logicalParent"), &cell);
  // Once detached, a is no longer destroyed with root, so it goes back on the list of nodes the
  // fixture deletes.
  m_roots.push_back(a);
  EXPECT_EQ(a->GetParent(), nullptr);
  EXPECT_EQ(root->GetFirstChild(), nullptr);
  // A node without a parent counts as having an enabled one.
  EXPECT_TRUE(a->GetNodeFlags() & Node::NODEFLAG_PARENT_ENABLED);
  EXPECT_TRUE(a->IsEnabled());
}

TEST_F(NodeTest, DestroyingANodeDestroysItsSubtreeAndUnlinks) {
  RecNode* root = MakeRec("root");
  RecNode* a = MakeRec("a", root);
  MakeRec("a1", a);
  MakeRec("a2", a);
  RecNode* b = MakeRec("b", root);
  DeleteEntity(a);
  EXPECT_EQ(root->GetFirstChild(), b);
  EXPECT_EQ(root->GetNumChildren(), 1);
  EXPECT_EQ(root->FindByName("a1"), nullptr);
}

TEST_F(NodeTest, ScriptRuntimeReachesRealNodesThroughNodeServices) {
  RecNode* root = MakeRec("root");
  RecNode* a = MakeRec("a", root);
  RecNode* b = MakeRec("b", nullptr);
  NodeServices* services = GetNodeServices();
  ASSERT_NE(services, nullptr);
  EXPECT_EQ(services->GetNodeType(), Node::s_type);
  EXPECT_EQ(CastToNode(a), a);
  EXPECT_EQ(services->GetParent(a), root);
  EXPECT_EQ(services->GetFirstChild(root), a);
  // b is about to get a parent, so it leaves the list of roots, where MakeRec added it last.
  m_roots.pop_back();
  services->SetParent(b, root);
  EXPECT_EQ(services->GetNextSibling(a), b);
  Entity* found = nullptr;
  EXPECT_TRUE(services->FindByLocalId(root, b->GetLocalID(), &found));
  EXPECT_EQ(found, b);
}

}  // namespace

namespace {

TEST_F(NodeTest, FragmentNodesAreFoundThroughTheirClass) {
  RecNode* root = MakeRec("root");
  RecNode* leaf = MakeRec("leaf", root);
  EXPECT_EQ(leaf->FindFragmentNode(), nullptr);
  EntityType* fragmentType = GetNodeServices()->GetFragmentNodeType();
  ASSERT_NE(fragmentType, nullptr);
  EXPECT_EQ(fragmentType, FindEntityTypeByName("FragmentNode"));
  Node* fragment = CastToNodeClass(fragmentType->CreateInstance(0));
  ASSERT_NE(fragment, nullptr);
  fragment->SetParent(root);
  // Setting a new parent also unlinks leaf from root; otherwise root would still have a child
  // after the fragment is deleted below.
  leaf->SetParent(fragment);
  EXPECT_EQ(leaf->FindFragmentNode(), fragment);
  // FindFragmentNode begins with the node itself, while FindParentFragmentNode begins above it.
  // For leaf both give the fragment; for the fragment itself the second finds nothing.
  EXPECT_EQ(leaf->FindParentFragmentNode(), fragment);
  EXPECT_EQ(fragment->FindFragmentNode(), fragment);
  EXPECT_EQ(fragment->FindParentFragmentNode(), nullptr);
  EXPECT_EQ(GetNodeServices()->FindFragmentNode(leaf), fragment);
  DeleteEntity(fragment);
  EXPECT_EQ(root->GetFirstChild(), nullptr);
}

}  // namespace

namespace {

// Names asked on run paths are looked up once and again only when the
// registered types change: a class registered later is found, one that goes
// is forgotten, and one registered again under the name is the new one.
TEST_F(NodeTest, TypesAskedByNameFollowTheRegisteredTypes) {
  EntityTypeByName lookup("LateClass");
  EXPECT_EQ(lookup.Get(), nullptr);
  EntityType* first = new EntityType("LateClass", Node::s_type);
  first->Finalize();
  EXPECT_EQ(lookup.Get(), first);
  // Asked twice on purpose: the repeated call must give the same answer while the registered types
  // stay unchanged.
  EXPECT_EQ(lookup.Get(), first);
  // The lookup still remembers this type, so it has to notice the removal instead of returning a
  // pointer to a deleted object.
  delete first;
  EXPECT_EQ(lookup.Get(), nullptr);
  EntityType* second = new EntityType("lateclass", Node::s_type);  // names are case-blind
  second->Finalize();
  EXPECT_EQ(lookup.Get(), second);
  delete second;
  // Only class types answer.
  EntityTypeByName value("number");
  EXPECT_EQ(value.Get(), nullptr);
}

}  // namespace
