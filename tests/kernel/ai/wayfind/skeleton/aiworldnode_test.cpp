// The AI world node as scripts and the other AI nodes see it without a
// world: its registered properties and messages, the static path objects by
// id, the path-data queries' answers, becoming current, and the AI node
// registry with the activation of the registered node kinds.
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/skeleton/airegistration.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptkit.h"

namespace {

// Registers the types anew for each test and remembers the nodes a test makes, so that TearDown
// can delete them while their types still exist.
class AIWorldNodeTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new ScriptKit());
    RegisterSceneGraphTypes();
    RegisterAINodeTypes();
  }
  void TearDown() override {
    // The table of node kinds is global, so a kind set by one test would carry its type and
    // serving function into the next.
    for (int kind = 0; kind < AI_NODE_KIND_COUNT; ++kind)
      SetAINodeKind(static_cast<AINodeKind>(kind), nullptr, nullptr);
    // Nodes go before their types, the types before the kit's base types.
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) m_kit->DeleteEntity(it->Get());
    // The handles are dropped as well before the types are unregistered.
    m_made.clear();
    UnregisterAINodeTypes();
    UnregisterSceneGraphTypes();
    m_kit.reset();
  }
  // Returns the pointer it was given, so a creation call can be wrapped in place. A node made
  // without it is not deleted by TearDown.
  Entity* Made(Entity* entity) {
    m_made.push_back(EntityRef(entity));
    return entity;
  }
  AIWorldNode* MakeWorldNode() { return static_cast<AIWorldNode*>(Made(m_kit->CreateNativeEntity("AIWorldNode"))); }

  std::unique_ptr<ScriptKit> m_kit;
  // In order of creation; TearDown walks it backwards. It holds handles and not raw pointers
  // because some tests delete their nodes themselves before TearDown reaches them.
  std::vector<EntityRef> m_made;
};

TEST_F(AIWorldNodeTest, PropertiesRegisterInOrderWithTheirDescriptorsAndDefaults) {
  struct Row {
    const char* name;
    const char* descriptor;
    float value;  // the default, read as a number (integers and truths converted)
  };
  const char* slider3 = "control=slider|min=0|max=3|category=PathData Generation Parameters";
  const Row rows[] = {
      {"collisionMask", "control=autoflags|items=COLLISION_TYPES", 1},
      {"nodeCollisionMask", "control=slider|min=0|max=31", 0},
      {"useCollisionMasksForMapBuilder", "control=truth", 0},
      {"groundSlopeMax", "control=slider|min=0|max=90|category=PathData Generation Parameters", 50},
      {"groundSlopeMin", "control=slider|min=0|max=90|category=PathData Generation Parameters", 25},
      {"holeMax", "control=slider|min=0|max=4|category=PathData Generation Parameters", 2},
      {"entityHeight", slider3, 2},
      {"entityRadius", slider3, 0.35f},
      {"pitch", slider3, 0.35f},
      {"stepMax", slider3, 0.3f},
      {"stepLength", slider3, 0.3f},
      {"graphAccuracy", "control=slider|min=0|max=10|category=PathData Generation Parameters", 0.5f},
      {"nbSectors", "control=slider|min=4|max=128|category=PathData Generation Parameters", 128},
      {"distEdgeMax", "control=slider|min=1|max=50|category=PathData Generation Parameters", 4},
  };
  EntityType* type = AIWorldNode::s_type;
  ASSERT_NE(nullptr, type);
  // The node's own properties are the last 16 native ones: the asset name at first, the 14 rows at
  // first + 1 to first + 14, and the static object list at first + 15. Adding a property means
  // changing this count, the rows and the list's index together.
  const int first = type->GetNativePropertyCount() - 16;
  ASSERT_GE(first, 0);
  EXPECT_EQ(GetPropertyId("aiWorldAsset"), type->GetDescriptor(first)->m_globalId);
  EXPECT_STREQ("control=resource|type=*.aipathdata", type->GetPropertyEditorDescriptor(GetPropertyId("aiWorldAsset")));
  EXPECT_STREQ("aipathdata", GetAIPathDataExtension());
  AIWorldNode* node = MakeWorldNode();
  for (int i = 0; i < static_cast<int>(sizeof(rows) / sizeof(rows[0])); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const int32_t id = GetPropertyId(row.name);
    // The position is checked as well as the id, so swapping two registrations fails here even
    // when both names still exist.
    EXPECT_EQ(id, type->GetDescriptor(first + 1 + i)->m_globalId);
    EXPECT_STREQ(row.descriptor, type->GetPropertyEditorDescriptor(id));
    const DataType* valueType = type->GetDescriptor(first + 1 + i)->m_valueType;
    ValueCell cell[4] = {};
    m_kit->GetProperty(node, row.name, cell);
    // The cell carries no type of its own, so the value type's name decides how to read it. Only
    // "number" is a float; masks, counts and truths are read as integers and converted, so a false
    // truth compares as 0.
    const bool isFloat = std::string(valueType->GetName().CStr()) == "number";
    const float value = isFloat ? GetCellFloat(cell) : static_cast<float>(GetCellInt(cell));
    EXPECT_FLOAT_EQ(row.value, value);
  }
  const int32_t list = GetPropertyId("aiStaticPathObjectNodes");
  EXPECT_EQ(list, type->GetDescriptor(first + 15)->m_globalId);
  EXPECT_STREQ("control=list|inner=(control=entityref)|caption=Static Path Objects",
               type->GetPropertyEditorDescriptor(list));
  // The setters keep what they are given, out of the sliders' ranges too.
  m_kit->SetPropertyValue(node, "holeMax", 9.5f);
  // The slider for nbSectors ends at 128 and the one for holeMax at 4, yet 1000 and 9.5 must come
  // back unchanged: the ranges bind the editor control, not the setter.
  m_kit->SetPropertyValue(node, "nbSectors", int32_t(1000));
  EXPECT_FLOAT_EQ(9.5f, m_kit->Property<float>(node, "holeMax"));
  EXPECT_EQ(1000, m_kit->Property<int32_t>(node, "nbSectors"));
}

TEST_F(AIWorldNodeTest, MessagesRegisterWithTheirDescriptors) {
  struct Row {
    const char* signature;
    const char* descriptor;  // null: none
  };
  const Row rows[] = {
      {"CreatePathData", "control=button|text=Generate PathData|category=PathData Generation"},
      {"CreateLocalPathData", "control=button|text=Update PathData|category=PathData Generation|subcategory=Advanced"},
      {"UpdateAIDefinition",
       "control=button|text=Update AI Definition|category=PathData Generation|subcategory=Advanced"},
      {"IsPathDataValid:truth", nullptr},
      {"CanGo(vector,vector,number):truth", nullptr},
      {"TraceLine(vector,vector,number):vector", nullptr},
      {"IsInsideMesh(vector):truth", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.signature);
    // The signature includes the argument and result types, so a change to either gives another id
    // and fails here, not only a change of name.
    const int id = GetMessageId(row.signature);
    ASSERT_NE(-1, id);
    EXPECT_TRUE(AIWorldNode::s_type->HasMessage(static_cast<uint32_t>(id)));
    const char* descriptor = AIWorldNode::s_type->GetMessageEditorDescriptor(static_cast<uint32_t>(id));
    // For a message without an editor control, a null descriptor and an empty one both count as
    // none.
    if (row.descriptor) EXPECT_STREQ(row.descriptor, descriptor);
    else EXPECT_TRUE(!descriptor || !descriptor[0]);
  }
}

TEST_F(AIWorldNodeTest, StaticPathObjectsAreFoundByTheirOneBasedId) {
  AIWorldNode* node = MakeWorldNode();
  Entity* first = Made(m_kit->CreateNativeEntity("Node"));
  Entity* second = Made(m_kit->CreateNativeEntity("Node"));
  // The test fills the property's own storage directly, one pointer cell per entity, so no setter
  // takes part in the lookup under test.
  ListStorage* list = node->GetStaticPathObjectsAsProperty();
  ASSERT_TRUE(list->Resize(2));
  SetCellPointer(list->Data(), first);
  SetCellPointer(list->Data() + 1, second);
  struct Case {
    int32_t id;
    Entity* expected;
  };
  // Id 1 is cell 0 and id 2 is cell 1. With two entries, 0 and -1 lie below the range and 3 is the
  // first id above it.
  const Case cases[] = {{1, first}, {2, second}, {0, nullptr}, {-1, nullptr}, {3, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A fresh capture per case, so the lines compared below come from this lookup alone.
    LogCapture log;
    EXPECT_EQ(c.expected, node->GetStaticPathObject(c.id));
    if (c.expected) EXPECT_TRUE(log.Lines().empty());
    else EXPECT_EQ(std::vector<std::string>{"StaticPathObject with ID " + std::to_string(c.id) + " was not found"},
                   log.Lines());
  }
}

TEST_F(AIWorldNodeTest, WithoutAssetTheQueriesAnswerTheirDefaultsAndTheMessagesOnlyMakeItCurrent) {
  AIWorldNode* node = MakeWorldNode();
  AIWorldNode* other = MakeWorldNode();
  // Creating world nodes does not make one current, and neither does UpdateAIDefinition below,
  // although the message is handled.
  EXPECT_EQ(nullptr, GetCurrentAIWorldNode());
  EXPECT_TRUE(m_kit->Send(node, "UpdateAIDefinition"));
  EXPECT_EQ(nullptr, GetCurrentAIWorldNode());
  const char* currentMakers[] = {"CreatePathData", "CreateLocalPathData"};
  for (const char* signature : currentMakers) {
    SCOPED_TRACE(signature);
    // The other node is made current first, so the check below can only pass if the message itself
    // switches back to this node.
    other->MakeCurrent();
    EXPECT_TRUE(m_kit->Send(node, signature));
    EXPECT_EQ(node, GetCurrentAIWorldNode());
  }
  // The result comes first in the cells and the arguments follow it. A truth takes one cell and a
  // vector three, so CanGo has its vectors at 1 and 4, while TraceLine, whose result is a vector,
  // has them at 3 and 6 and its number at 9.
  ValueCell cells[16] = {};
  EXPECT_TRUE(m_kit->Send(node, "IsPathDataValid:truth", cells));
  EXPECT_FALSE(GetCellTruth(cells));
  // Preset to true, so that a handler which writes no answer is caught by the false expected
  // below.
  SetCellTruth(cells, true);
  SetCellVector(cells + 1, Vector(1, 2, 3));
  SetCellVector(cells + 4, Vector(4, 5, 6));
  EXPECT_TRUE(m_kit->Send(node, "CanGo(vector,vector,number):truth", cells));
  EXPECT_FALSE(GetCellTruth(cells));
  SetCellVector(cells + 3, Vector(1, 2, 3));
  SetCellVector(cells + 6, Vector(4, 5, 6));
  SetCellFloat(cells + 9, 0.5f);
  EXPECT_TRUE(m_kit->Send(node, "TraceLine(vector,vector,number):vector", cells));
  // Without path data the trace answers its first vector, (1, 2, 3), and not the second, (4, 5,
  // 6).
  const Vector traced = GetCellVector(cells);
  EXPECT_EQ(1.0f, traced.x);
  EXPECT_EQ(2.0f, traced.y);
  EXPECT_EQ(3.0f, traced.z);
  SetCellTruth(cells, true);
  EXPECT_TRUE(m_kit->Send(node, "IsInsideMesh(vector):truth", cells));
  EXPECT_FALSE(GetCellTruth(cells));
  // An empty asset name changes nothing; the name reads empty.
  node->SetAIWorldAssetName("");
  EXPECT_EQ(nullptr, node->GetAsset());
  EXPECT_EQ("", m_kit->TextProperty(node, "aiWorldAsset"));
  // Destroying the current node leaves no current node.
  m_kit->DeleteEntity(node);
  // The other world node is still alive here, but it is not promoted in place of the deleted one.
  EXPECT_EQ(nullptr, GetCurrentAIWorldNode());
}

// Global because the serving function is a plain function pointer with no context argument. The
// test using it clears it first.
std::vector<Entity*> g_served;
void RecordServed(Entity* node) { g_served.push_back(node); }

TEST_F(AIWorldNodeTest, DestroyingAWorldNodeEmptiesTheRegistryAndActivationWithoutWorldServesNobody) {
  g_served.clear();
  EntityType* kindType = AIWorldNode::s_type;  // any registered type stands for a kind here
  SetAINodeKind(AI_NODE_FAKE_TARGET, kindType, RecordServed);
  AIWorldNode* node = MakeWorldNode();
  const int before = GetAINodeRegistryCount();
  RegisterAINode(node);
  RegisterAINode(nullptr);
  // Two calls but one more entry: registering null adds nothing.
  EXPECT_EQ(before + 1, GetAINodeRegistryCount());
  EXPECT_TRUE(IsAINodeOfKind(node, AI_NODE_FAKE_TARGET));
  EXPECT_FALSE(IsAINodeOfKind(node, AI_NODE_BRAIN));
  EXPECT_FALSE(IsAINodeOfKind(nullptr, AI_NODE_FAKE_TARGET));
  // The node is registered and of a kind with a serving function, so only the lack of a world
  // keeps RecordServed from being called. Activation still makes the node current.
  node->Activate();
  EXPECT_EQ(node, GetCurrentAIWorldNode());
  EXPECT_TRUE(g_served.empty());
  EXPECT_EQ(0, node->GetPoolCount());
  AIWorldNode* other = MakeWorldNode();
  m_kit->DeleteEntity(other);
  // Deleting a world node that was never current empties the whole registry, including the entry
  // of the node that is still alive, but leaves the current node alone.
  EXPECT_EQ(0, GetAINodeRegistryCount());
  EXPECT_EQ(node, GetCurrentAIWorldNode());
}

}  // namespace
