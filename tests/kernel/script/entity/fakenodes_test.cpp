// The scene-graph fake keeps real links: tests that rely on it rely on these.
#include "tests/kernel/script/entity/entityassets.h"
#include "tests/kernel/script/entity/entityfixture.h"

namespace {

// Checks that the node fake keeps a consistent tree and installs itself as the node service only
// while it exists. The first test builds one tree through SetParent, queries it, then moves a node
// and queries again. The second checks that the global services are null before and after the
// fakes' scope.
class FakeNodesTest : public EntityFixture {};

TEST_F(FakeNodesTest, LinksLocalIdsAndFragmentsFollowTheTree) {
  FakeNodes nodes;
  nodes.m_nodeType = ParentThing::s_type;
  nodes.m_fragmentNodeType = ChildThing::s_type;
  EXPECT_EQ(&nodes, GetNodeServices());
  Entity* root = Make(ParentThing::s_type);
  Entity* fragment = Make(ChildThing::s_type);
  Entity* a = Make(ParentThing::s_type);
  Entity* b = Make(ParentThing::s_type);
  Entity* nested = Make(ChildThing::s_type);
  Entity* deep = Make(ParentThing::s_type);
  // The tree is root > fragment > (a, b), with a > nested > deep. The two ChildThing entities,
  // fragment and nested, act as fragment nodes.
  nodes.SetParent(fragment, root);
  nodes.SetParent(a, fragment);
  nodes.SetParent(b, fragment);
  nodes.SetParent(nested, a);
  nodes.SetParent(deep, nested);

  EXPECT_EQ(a, nodes.GetFirstChild(fragment));
  EXPECT_EQ(b, nodes.GetNextSibling(a));
  EXPECT_EQ(nullptr, nodes.GetNextSibling(b));
  EXPECT_EQ(fragment, nodes.FindFragmentNode(a));
  EXPECT_EQ(nested, nodes.FindFragmentNode(deep));
  // Nothing above root is a fragment, so the search ends in null.
  EXPECT_EQ(nullptr, nodes.FindFragmentNode(root));

  Entity* found = nullptr;
  EXPECT_TRUE(nodes.FindByLocalId(fragment, b->GetLocalID(), &found));
  EXPECT_EQ(b, found);
  EXPECT_TRUE(nodes.FindByLocalId(fragment, nested->GetLocalID(), &found));
  EXPECT_EQ(nested, found);
  // Nested fragments are not entered.
  EXPECT_FALSE(nodes.FindByLocalId(fragment, deep->GetLocalID(), &found));
  EXPECT_TRUE(nodes.FindByLocalId(nested, deep->GetLocalID(), &found));

  // Moving a node takes it out of its old parent's children.
  nodes.SetParent(a, root);
  EXPECT_EQ(b, nodes.GetFirstChild(fragment));
  // The moved node joins its new parent after the existing child.
  EXPECT_EQ(a, nodes.GetNextSibling(fragment));
  // Five calls built the tree and one moved a.
  EXPECT_EQ(6u, nodes.m_setParentCalls.size());
  // Children are forgotten before their parents, while the fake and the entities still exist.
  for (Entity* entity : {deep, nested, b, a, fragment, root}) nodes.Forget(entity);
}

TEST_F(FakeNodesTest, ServicesAreRestoredWhenTheFakeGoes) {
  EXPECT_EQ(nullptr, GetNodeServices());
  EXPECT_EQ(nullptr, GetAssetServices());
  {
    FakeNodes nodes;
    EntityTestAssets assets;
    EXPECT_EQ(&nodes, GetNodeServices());
    EXPECT_EQ(&assets, GetAssetServices());
  }
  EXPECT_EQ(nullptr, GetNodeServices());
  EXPECT_EQ(nullptr, GetAssetServices());
}

}  // namespace
