// Culling groups and boxes: each box's group (the nearest above it), the
// box's editor name, and the wire frames of a group's enabled boxes sent to
// the scene's annotator, counted, ordered and placed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "game/levels/cullingbox.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/periphery/annotator.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace cullingtest {

REGISTRATION_TABLE(152) {
  const std::vector<ExpectedProperty> properties = {
      {"m_eVisibilityGroupList", "list(Entity)", nullptr, "control=list|inner=(control=entityref)|caption=Visible groups", 3}};
  return {{"CullingGroup", 152, "Node", nullptr, false, false}, properties, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 152},
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0, 152},
              {"stopmode_annotate_group(number,vector)", EXPECT_HANDLER, 3, {"nTime:number", "vColor:vector"}, 0, 0, 152},
              {"StopModeAnnotateGroup", EXPECT_FUNCTION, 1,
               {"eGroup:Entity", "nTime:number", "vColor:vector", "eboxeslist:list(Entity)", "i:integer"}, -1, 0, 152},
              {"AnnotateBox", EXPECT_FUNCTION, 1,
               {"v:vector", "q:quaternion", "w:number", "h:number", "d:number", "nTime:number", "vColor:vector",
                "p1:vector", "p2:vector", "p3:vector", "p4:vector", "p5:vector", "p6:vector", "p7:vector", "p8:vector"},
               -1, 0, 152},
              {"FindBoxes", EXPECT_FUNCTION, 1, {"e:Entity", "eBoxesList:list(Entity)", "echild:Entity"}, -1, 0, 152},
          }};
}

REGISTRATION_TABLE(144) {
  const std::vector<ExpectedProperty> properties = {{"m_eCullingGroup", "Entity", nullptr, nullptr, 3}};
  return {{"CullingBox", 144, "CollisionBoxNode", nullptr, false, false}, properties, {
              {"_root", EXPECT_ROOT, 3, {"ecullinggroup:Entity", "egroup:Entity"}, -1, 0, 144},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 144},
              {"FindCullingGroup", EXPECT_FUNCTION, 1, {"e:Entity", "<return>:Entity"}, -1, 0, 144},
              {"StopModeUpdate", EXPECT_HANDLER, 3, {}, 0, 0, 144},
              {"stopmode_find_culling_group", EXPECT_HANDLER, 3, {"<return>:Entity"}, 0, 0, 144},
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0, 144},
          }};
}

// One line as the annotator received it.
struct CullLine {
  std::string channel;
  Vector p1, p2;
  float duration;
  Vector colour;
};

class CullingTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.UsePhysicsNodeTypes();
    m_kit.UseProgramAnnotator();
    ASSERT_TRUE(m_kit.Start());
    Kit().WatchDeliveriesTo(m_kit.ProgramAnnotator(), [this](const ScriptDelivery& d) {
      if (d.messageId != ScriptMessageId("Line(string,vector,vector,number,vector)")) return;
      CullLine line;
      const char* channel = GetCellText(d.cells);
      line.channel = channel ? channel : "";
      line.p1 = GetCellVector(d.cells + 1);
      line.p2 = GetCellVector(d.cells + 4);
      line.duration = GetCellFloat(d.cells + 7);
      line.colour = GetCellVector(d.cells + 8);
      m_lines.push_back(line);
    });
  }
  ScriptKit& Kit() { return m_kit.Kit(); }
  Entity* Group(const char* name, Node* parent) { return m_kit.Make("CullingGroup", name, "Node", parent); }
  Entity* Box(const char* name, Node* parent, const Vector& at, float w, float h, float d) {
    Entity* e = m_kit.Make("CullingBox", name, "CollisionBoxNode", parent);
    CollisionBoxNode* box = static_cast<CollisionBoxNode*>(e);
    box->SetWidth(w);
    box->SetHeight(h);
    box->SetDepth(d);
    box->GetTransform().SetWorldPosition(at);
    return e;
  }
  static Node* N(Entity* e) { return static_cast<Node*>(e); }
  Entity* GroupOf(Entity* box) { return Kit().Property<EntityRef>(box, "m_eCullingGroup").Get(); }
  Entity* FoundGroup(Entity* box) {
    ValueCell cells[4] = {};
    EXPECT_TRUE(Kit().Send(box, "stopmode_find_culling_group:entity", cells));
    return static_cast<Entity*>(GetCellPointer(cells));
  }
  static void ExpectNear(const Vector& want, const Vector& got, const char* what) {
    EXPECT_NEAR(want.x, got.x, 1e-4f) << what;
    EXPECT_NEAR(want.y, got.y, 1e-4f) << what;
    EXPECT_NEAR(want.z, got.z, 1e-4f) << what;
  }

  GameModuleKit m_kit;
  std::vector<CullLine> m_lines;
};

TEST_F(CullingTest, RegisterAsTheirTablesGive) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(152));
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(144));
}

// A box belongs to the nearest group above it, kept from initialisation;
// the stop-mode query follows the hierarchy as it stands; no group: null.
TEST_F(CullingTest, BoxBelongsToTheNearestGroupAbove) {
  Entity* outer = Group("outer", m_kit.Scene());
  Node* between = N(m_kit.MakeNode("Node", "between", N(outer)));
  Entity* inner = Group("inner", between);
  Entity* nested = Box("nested", N(m_kit.MakeNode("Node", "deeper", N(inner))), Vector(0, 0, 0), 1, 1, 1);
  Entity* direct = Box("direct", N(outer), Vector(0, 0, 0), 1, 1, 1);
  Entity* lonely = Box("lonely", m_kit.Scene(), Vector(0, 0, 0), 1, 1, 1);
  for (Entity* box : {nested, direct, lonely}) Kit().Send(box, "initialize_local");
  EXPECT_EQ(inner, GroupOf(nested));
  EXPECT_EQ(outer, GroupOf(direct));
  EXPECT_EQ(nullptr, GroupOf(lonely));
  N(direct)->SetParent(inner);
  EXPECT_EQ(inner, FoundGroup(direct));
  EXPECT_EQ(outer, GroupOf(direct)) << "the run-time group stays as initialised";
  EXPECT_EQ(nullptr, FoundGroup(lonely));
  Kit().Send(direct, "StopModeUpdate");
  Kit().Send(lonely, "StopModeUpdate");
  EXPECT_EQ("CullingBox:", std::string(Kit().Property<ScriptText>(direct, "autoName").CStr()));
  EXPECT_EQ("CullingBox:", std::string(Kit().Property<ScriptText>(lonely, "autoName").CStr()));
}

// Identity orientation: the corners from the half edges, the twelve edges
// in order, on channel "QDX", with the group's selected colour.
TEST_F(CullingTest, SelectedGroupDrawsItsBoxEdgesInOrder) {
  Entity* group = Group("group", m_kit.Scene());
  Box("box", N(group), Vector(100, 200, 300), 2, 4, 6);
  Kit().Send(group, "FilterExposedProperties(list(propertyinstance))");
  ASSERT_EQ(12u, m_lines.size());
  const Vector c[8] = {{99, 198, 297}, {101, 198, 297}, {101, 202, 297}, {99, 202, 297},
                       {99, 198, 303}, {101, 198, 303}, {101, 202, 303}, {99, 202, 303}};
  const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ("QDX", m_lines[i].channel);
    ExpectNear(c[edges[i][0]], m_lines[i].p1, "p1");
    ExpectNear(c[edges[i][1]], m_lines[i].p2, "p2");
    EXPECT_FLOAT_EQ(0.0f, m_lines[i].duration);
    ExpectNear(Vector(1.0f, 0.0f, 0.7f), m_lines[i].colour, "colour");
  }
}

// A selected box draws its group's enabled boxes, depth first, in the box
// colour; a disabled subtree gives none; a box without a group draws nothing.
TEST_F(CullingTest, SelectedBoxDrawsItsGroupsEnabledBoxes) {
  Entity* group = Group("group", m_kit.Scene());
  Entity* first = Box("first", N(group), Vector(0, 0, 0), 1, 1, 1);
  Box("under first", N(first), Vector(5, 0, 0), 1, 1, 1);
  Node* off = N(m_kit.MakeNode("Node", "off", N(group)));
  Box("switched off", off, Vector(9, 0, 0), 1, 1, 1);
  off->SetEnabled(false);
  Entity* lonely = Box("lonely", m_kit.Scene(), Vector(0, 0, 0), 1, 1, 1);
  Kit().Send(lonely, "FilterExposedProperties(list(propertyinstance))");
  EXPECT_TRUE(m_lines.empty());
  Kit().Send(first, "FilterExposedProperties(list(propertyinstance))");
  ASSERT_EQ(24u, m_lines.size());
  ExpectNear(Vector(-0.5f, -0.5f, -0.5f), m_lines[0].p1, "first box");
  ExpectNear(Vector(4.5f, -0.5f, -0.5f), m_lines[12].p1, "the box below it");
  ExpectNear(Vector(1.0f, 0.5f, 0.5f), m_lines[23].colour, "box colour");
}

// A quarter turn about z takes local x to world y; a zero orientation puts
// every corner at the centre; a longer one scales the offsets.
TEST(CullingBoxGeometry, CornersFollowTheOrientationAndItsLength) {
  Vector corners[8];
  cullingbox::BoxCorners(Vector(0, 0, 0), Quat(0.0f, 0.0f, -0.70710678f, 0.70710678f), 2, 0, 0, corners);
  EXPECT_NEAR(0.0f, corners[1].x, 1e-5f);
  EXPECT_NEAR(1.0f, corners[1].y, 1e-5f);
  cullingbox::BoxCorners(Vector(1, 2, 3), Quat(0, 0, 0, 0), 2, 4, 6, corners);
  for (const Vector& c : corners) EXPECT_TRUE(c.x == 1.0f && c.y == 2.0f && c.z == 3.0f);
  cullingbox::BoxCorners(Vector(0, 0, 0), Quat(0, 0, 0, 2), 2, 4, 6, corners);
  EXPECT_FLOAT_EQ(-2.0f, corners[0].x);
  EXPECT_FLOAT_EQ(-4.0f, corners[0].y);
  EXPECT_FLOAT_EQ(-6.0f, corners[0].z);
}

}  // namespace cullingtest
