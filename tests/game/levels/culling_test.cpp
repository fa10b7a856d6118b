// Culling groups and boxes: each box's group (the nearest above it), the
// box's editor name, and the wire frames of a group's enabled boxes sent to
// the scene's annotator, counted, ordered and placed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "game/levels/cullingbox.h"
#include "game/levels/cullingctrl_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/assets/book/pivotsheet.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/periphery/annotator.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/physicsscene.h"
#include "tests/support/pivotbookkit.h"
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

REGISTRATION_TABLE(6) {
  return {{"CullingLib", 6, "Node", nullptr, true, false},
          {{"g_eCullingCtrl", "Entity", nullptr, nullptr, 3}},
          {
              {"StopModeGetCullingCtrl", EXPECT_FUNCTION, 3, {"<return>:Entity"}, -1, 0, 6},
              {"StopModeFindCullingCtrl", EXPECT_FUNCTION, 3, {"e:Entity", "echild:Entity", "efound:Entity", "<return>:Entity"}, -1, 0, 6},
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 6},
          }};
}

REGISTRATION_TABLE(143) {
  const std::string list = "list(Entity)";
  const std::string culled = "eCulledVisibilityGroupsList:" + list;
  const std::string unculled = "eUnculledVisibilityGroupsList:" + list;
  return {{"CullingCtrl", 143, "Node", nullptr, false, true},
          {{"m_eVisibilityGroupList", "list(Entity)", nullptr, nullptr, 3},
           {"tStopmodeRefreshButton", "truth", nullptr, "control=button|name=Stopmode Refresh|msg=stopmode_refresh_culling|caption= ", 3},
           {"m_eStopModeCullingBoxList", "list(Entity)", nullptr, nullptr, 3},
           {"m_eStopModeVisibilityGroupList", "list(Entity)", nullptr, nullptr, 3}},
          {
              {"_root", EXPECT_ROOT, 3,
               {"ecamera:Entity", "iindex:integer", "eactivecullingboxeslist:" + list, "eactivecullinggroupslist:" + list,
                "eculledvisibilitygroupslist:" + list, "eunculledvisibilitygroupslist:" + list, "i:integer"},
               -1, 0, 143},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 143},
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0, 143},
              {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0, 143},
              {"command_viewport_render_begin(integer)", EXPECT_HANDLER, 3, {"iViewport:integer"}, 0, 0, 143},
              {"StateMain", EXPECT_STATE, 1, {"igamemode:integer"}, -1, 0, 143},
              {"GetCameraFromPlayable", EXPECT_FUNCTION, 1, {"iPlayable:integer", "<return>:Entity"}, -1, 0, 143},
              {"command_register_visibility_group(entity)", EXPECT_HANDLER, 3, {"eVisibilityGroup:Entity"}, 0, 0, 143},
              {"command_unregister_visibility_group(entity)", EXPECT_HANDLER, 3, {"eVisibilityGroup:Entity"}, 0, 0, 143},
              {"InsideTest", EXPECT_FUNCTION, 1, {"vWorldPos:vector", "eCullingBox:Entity", "vlocalpos:vector", "<return>:truth"}, -1, 0, 143},
              {"InsideFilter", EXPECT_FUNCTION, 1, {"vWorldPos:vector", "eCullingBoxList:" + list, "i:integer"}, -1, 0, 143},
              {"CullUncullSplit", EXPECT_FUNCTION, 1,
               {culled, unculled, "eActiveCullingGroupsList:" + list, "i:integer", "j:integer", "iindex:integer"}, -1, 0, 143},
              {"GetCullingGroups", EXPECT_FUNCTION, 1, {"eCullingBoxList:" + list, "eCullingGroupList:" + list, "i:integer"}, -1, 0, 143},
              {"ApplyCulling", EXPECT_FUNCTION, 1, {culled, unculled}, -1, 0, 143},
              {"Culling", EXPECT_FUNCTION, 1,
               {"vWorldPos:vector", "eactivecullingboxeslist:" + list, "i:integer", "eactivecullinggroupslist:" + list,
                "eculledvisibilitygroupslist:" + list, "eunculledvisibilitygroupslist:" + list},
               -1, 0, 143},
              {"stopmode_refresh_culling", EXPECT_HANDLER, 3, {}, 0, 0, 143},
              {"stopmode_culling(vector)", EXPECT_HANDLER, 3, {"vWorldPos:vector"}, 0, 0, 143},
              {"stopmode_show_all", EXPECT_HANDLER, 3, {}, 0, 0, 143},
              {"StopModeApplyCulling", EXPECT_FUNCTION, 1, {culled, unculled, "i:integer"}, -1, 0, 143},
              {"StopModeFindAllCullingBoxes", EXPECT_FUNCTION, 1, {"e:Entity", "eList:" + list, "echild:Entity"}, -1, 0, 143},
              {"StopModeFindAllVisibilityGroups", EXPECT_FUNCTION, 1, {"e:Entity", "eList:" + list, "echild:Entity"}, -1, 0, 143},
              {"StopModeGetCullingGroups", EXPECT_FUNCTION, 1,
               {"eCullingBoxList:" + list, "eCullingGroupList:" + list, "i:integer", "ecullinggroup:Entity"}, -1, 0, 143},
          }};
}

REGISTRATION_TABLE(161) {
  return {{"CullingTester", 161, "PivotNode", nullptr, false, false},
          {{"m_tWasEnabled", "truth", "false", nullptr, 3}},
          {
              {"_root", EXPECT_ROOT, 3, {"ecullingctrl:Entity", "ecullingctrl:Entity"}, -1, 0, 161},
              {"StopModeUpdate", EXPECT_HANDLER, 3, {}, 0, 0, 161},
          }};
}

REGISTRATION_TABLE(160) {
  return {{"CullingVisibilityGroup", 160, "PivotNode", nullptr, false, false},
          {{"tShowCullingGroupsButton", "truth", nullptr,
            "control=button|name=Show Culling Groups|msg=button_show_my_groups|caption= ", 3}},
          {
              {"_root", EXPECT_ROOT, 3, {"ecam:Entity"}, -1, 0, 160},
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0, 160},
              {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0, 160},
              {"StopModeUpdate", EXPECT_HANDLER, 3, {}, 0, 0, 160},
              {"button_show_my_groups", EXPECT_HANDLER, 3, {}, 0, 0, 160},
              {"StopModeAnnotateMyGroups", EXPECT_FUNCTION, 1, {"ecullinggroupslist:list(Entity)", "i:integer"}, -1, 0, 160},
              {"StopModeFindAllCullingGroups", EXPECT_FUNCTION, 1, {"e:Entity", "eList:list(Entity)", "echild:Entity"}, -1, 0, 160},
              {"StopModeAnnotateGroup", EXPECT_FUNCTION, 1,
               {"eGroup:Entity", "vColor:vector", "eboxeslist:list(Entity)", "i:integer"}, -1, 0, 160},
              {"AnnotateBox", EXPECT_FUNCTION, 1,
               {"v:vector", "q:quaternion", "w:number", "h:number", "d:number", "vColor:vector", "p1:vector", "p2:vector",
                "p3:vector", "p4:vector", "p5:vector", "p6:vector", "p7:vector", "p8:vector"},
               -1, 0, 160},
              {"FindBoxes", EXPECT_FUNCTION, 1, {"e:Entity", "eBoxesList:list(Entity)", "echild:Entity"}, -1, 0, 160},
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
  virtual void BeforeStart() {}
  void SetUp() override {
    m_kit.UsePhysicsNodeTypes();
    m_kit.UseProgramAnnotator();
    BeforeStart();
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
  for (int index : {152, 144, 6, 143, 160, 161}) EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(index)) << index;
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

// --- The culling controller, its library and tester, the visibility groups.

// A node that logs its switches ("<name> on", "<name> off").
std::vector<std::string>& CullProbeLog() {
  static std::vector<std::string> log;
  return log;
}
struct CullProbe : ScriptModule<CullProbe> {};
struct CullProbeRoot : CullProbe::Block<CullProbeRoot> {
  void OnEnabled() { CullProbeLog().push_back(std::string(Self()->GetName()) + " on"); }
  void OnDisabled() { CullProbeLog().push_back(std::string(Self()->GetName()) + " off"); }
};
constexpr ScriptMessage<void()> kCullProbeOnEnabled{"on_enabled"};
constexpr ScriptMessage<void()> kCullProbeOnDisabled{"on_disabled"};

// A level over the engine's physics: trigger boxes on a pivot sheet of the
// trigger bit, found by the physics world's overlap query; two heroes'
// player controls with their cameras; what each run-time pass ended with.
class CullingCtrlTest : public CullingTest {
protected:
  void BeforeStart() override { m_kit.UseRealPhysicsWorld(); }
  void SetUp() override {
    CullingTest::SetUp();
    if (HasFatalFailure()) return;
    m_physics.reset(new PhysicsScene(m_kit));
    ASSERT_TRUE(m_physics->Ready());
    PivotBookKit::SheetOf(m_physics->StoneBook(), 0)->SetCollisionMask(worldlib::kCollisionTypeTrigger);
    ASSERT_NE(nullptr, m_physics->World());
    Kit().SetPropertyValue(m_kit.Library(24), "g_ePhysicsWorld", EntityRef(m_physics->World()));
    cullingctrl::g_testSeamApplyCulling = [this](Entity*, ScriptList<EntityRef> culled, ScriptList<EntityRef> unculled) {
      m_passes.push_back(Names(culled) + "|" + Names(unculled));
    };
    Kit().WatchDeliveriesTo(m_kit.ProgramAnnotator(), [this](const ScriptDelivery& d) {
      if (d.messageId != ScriptMessageId("Text(string,vector,quaternion,string,number,vector)")) return;
      const char* channel = GetCellText(d.cells);
      const char* text = GetCellText(d.cells + 8);
      m_texts.push_back({channel ? channel : "", GetCellVector(d.cells + 1), GetCellQuat(d.cells + 4), text ? text : "",
                         GetCellFloat(d.cells + 9), GetCellVector(d.cells + 10)});
    });
    ASSERT_NE(nullptr, RegisterScriptModule<CullProbe>(ScriptModuleHeader("CullProbe", 685).Base("PivotNode"),
                                                       {RootBlock<CullProbeRoot>(), On<&CullProbeRoot::OnEnabled>(kCullProbeOnEnabled),
                                                        On<&CullProbeRoot::OnDisabled>(kCullProbeOnDisabled)}));
    m_handler = m_kit.Make("ViewportRenderHandler", "handler");
    Kit().Send(m_handler, "initialize_local");
    m_ctrl = m_kit.Make("CullingCtrl", "culling", "Node", m_kit.Scene());
    Kit().Send(m_ctrl, "initialize_local");
    Entity* manager = m_kit.Make("PlayerManager", "players");
    Kit().SetPropertyValue(m_kit.Library(16), "m_ePlayerManager", EntityRef(manager));
    for (int i = 0; i < 2; ++i) {
      m_camera[i] = m_kit.MakeNode("PivotNode", i == 0 ? "camera0" : "camera1", m_kit.Scene());
      Entity* control = m_kit.Make("PlayerCtrl", i == 0 ? "control0" : "control1");
      Kit().SetPropertyValue(control, "m_eCamera", EntityRef(m_camera[i]));
      Kit().Property<ScriptList<EntityRef>>(manager, "m_ePlayerCtrlList").PushBack(EntityRef(control));
    }
  }
  void TearDown() override {
    cullingctrl::g_testSeamApplyCulling = nullptr;
    m_physics.reset();
  }
  static std::string NameOf(Entity* e) { return e && e->GetName() ? e->GetName() : "null"; }
  static std::string Names(const ScriptList<EntityRef>& list) {
    std::string out;
    for (int32_t i = 0; i < list.Size(); ++i) {
      Entity* e = list[i].Get().Get();
      out += (out.empty() ? "" : " ") + std::string(e && e->GetName() ? e->GetName() : "null");
    }
    return out;
  }
  void SetMode(int32_t mode) { Kit().SetPropertyValue(m_kit.Library(23), "g_iGameMode", mode); }
  void Place(Entity* node, const Vector& at) {
    PivotNode* pivot = static_cast<PivotNode*>(static_cast<Node*>(node));
    pivot->GetTransform().SetWorldPosition(at);
    pivot->UpdateWorldTransform();
  }
  // A culling box (or, without a script, a bare collision box) of the trigger
  // type at the position, turned by orient; initialised, in the physics scene.
  // A sheet name gives the box that sheet of the book in place of the trigger one.
  Entity* TriggerBox(const char* script, const char* name, Node* parent, const Vector& at, float w, float h, float d,
                     const Quat& orient = Quat(), const char* sheet = nullptr) {
    Entity* e = script ? m_kit.Make(script, name, "CollisionBoxNode", parent) : m_kit.MakeNode("CollisionBoxNode", name, parent);
    m_physics->Keep(e);
    CollisionBoxNode* box = static_cast<CollisionBoxNode*>(e);
    if (sheet) {
      EXPECT_TRUE(box->SetPivotSheetByName(sheet));
    }
    box->SetWidth(w);
    box->SetHeight(h);
    box->SetDepth(d);
    box->SetPhysicsType(2);
    box->SetMovementType(0);
    box->GetTransform().SetWorldPosition(at);
    box->GetTransform().SetWorldOrient(orient);
    box->UpdateWorldTransform();
    if (script) Kit().Send(e, "initialize_local");
    return e;
  }
  Entity* VisibilityGroup(const char* name, Node* parent = nullptr) {
    Entity* e = m_kit.Make("CullingVisibilityGroup", name, "PivotNode", parent ? parent : m_kit.Scene());
    Kit().Send(e, "initialize_external");
    return e;
  }
  Entity* NamingGroup(const char* name, std::initializer_list<Entity*> shown, Node* parent = nullptr) {
    Entity* group = Group(name, parent ? parent : m_kit.Scene());
    for (Entity* e : shown) Kit().Property<ScriptList<EntityRef>>(group, "m_eVisibilityGroupList").PushBack(EntityRef(e));
    return group;
  }
  std::string Registered() { return Names(Kit().Property<ScriptList<EntityRef>>(m_ctrl, "m_eVisibilityGroupList")); }
  // The run-time pass from a viewer at the position (its own message).
  std::string PassFrom(const Vector& at) {
    Place(m_camera[0], at);
    m_passes.clear();
    Kit().SendValues(m_ctrl, "command_viewport_render_begin(integer)", 0);
    return m_passes.empty() ? "no pass" : m_passes.back();
  }
  // A, B, C, D registered in this order (E never); G1 shows A and B from a
  // box around the origin, G2 shows A, E and a null entry from a box beside
  // it, G3 shows C from far away; D is named by a box on a sheet without the
  // trigger bit, and a bare trigger box lies around the origin too.
  void BuildLevel() {
    m_c = VisibilityGroup("C");
    m_a = VisibilityGroup("A");
    m_b = VisibilityGroup("B");
    m_d = VisibilityGroup("D");
    Entity* e = m_kit.Make("CullingVisibilityGroup", "E", "PivotNode", m_kit.Scene());
    m_g1 = NamingGroup("G1", {m_a, m_b});
    m_g2 = NamingGroup("G2", {m_a, e, nullptr});
    m_g3 = NamingGroup("G3", {m_c});
    Entity* g4 = NamingGroup("G4", {m_d});
    TriggerBox("CullingBox", "b1", N(m_g1), Vector(0, 0, 0), 4, 4, 4);
    TriggerBox("CullingBox", "b2", N(m_kit.MakeNode("Node", "under G2", N(m_g2))), Vector(1, 0, 0), 4, 4, 4);
    TriggerBox("CullingBox", "b3", N(m_g3), Vector(20, 0, 0), 4, 4, 4);
    PivotSheet* solid = CastToPivotSheet(m_physics->StoneBook()->GetBook()->AddSheet("solid", false));
    ASSERT_NE(nullptr, solid);
    solid->SetCollisionMask(1);
    TriggerBox("CullingBox", "solid", N(g4), Vector(0, 0, 0), 8, 8, 8, Quat(), "solid");
    TriggerBox(nullptr, "bare", m_kit.Scene(), Vector(0, 0, 0), 4, 4, 4);
    m_physics->Step(1.0f / 60.0f);
  }

  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_handler = nullptr;
  Entity* m_ctrl = nullptr;
  Entity* m_camera[2] = {nullptr, nullptr};
  Entity *m_a = nullptr, *m_b = nullptr, *m_c = nullptr, *m_d = nullptr;
  Entity *m_g1 = nullptr, *m_g2 = nullptr, *m_g3 = nullptr;
  std::vector<std::string> m_passes;  // "culled names|unculled names"
  struct CullText {
    std::string channel;
    Vector pos;
    Quat orient;
    std::string text;
    float duration;
    Vector colour;
  };
  std::vector<CullText> m_texts;
};

// Inside the boxes of two groups that both show A: A unculled once, then B;
// the culled keep the registration order; the box on a sheet without the
// trigger bit is not found and the bare trigger box is no culling box;
// outside every box everything is culled; a box far away shows its own.
TEST_F(CullingCtrlTest, TheRunTimePassSplitsTheRegisteredGroups) {
  BuildLevel();
  EXPECT_EQ("C A B D", Registered());
  EXPECT_EQ("C D|A B", PassFrom(Vector(0.5f, 0, 0)));
  EXPECT_EQ("C A B D|", PassFrom(Vector(50, 0, 0)));
  EXPECT_EQ("A B D|C", PassFrom(Vector(20, 1, 0)));
  EXPECT_EQ("C A B D|", PassFrom(Vector(3.5f, 0, 0))) << "within the query's reach of b2 but outside it";
  // Registration keeps one entry each; an unlisted entity changes nothing;
  // a group's deinitialize takes it off.
  Kit().SendValues(m_ctrl, "command_register_visibility_group(entity)", EntityRef(m_a));
  Kit().SendValues(m_ctrl, "command_unregister_visibility_group(entity)", EntityRef(m_g1));
  EXPECT_EQ("C A B D", Registered());
  Kit().Send(m_b, "deinitialize");
  EXPECT_EQ("C A D", Registered());
  EXPECT_EQ("C D|A", PassFrom(Vector(0.5f, 0, 0)));
  // Without a physics world no box is found.
  Kit().SetPropertyValue(m_kit.Library(24), "g_ePhysicsWorld", EntityRef());
  EXPECT_EQ("C A D|", PassFrom(Vector(0.5f, 0, 0)));
}

// Once a frame the state culls from viewport 0 in modes 1 and 4, from 1 in
// mode 2, not at all in co-op or any other mode (ProjectLib answers 0, no
// mode, as Korvane's, so other values stand for it); in co-op the render
// handler's notice of each viewport runs the pass from that hero's camera.
// No camera: no pass.
TEST_F(CullingCtrlTest, TheGameModeChoosesTheViewportCulledFrom) {
  BuildLevel();
  Place(m_camera[0], Vector(0.5f, 0, 0));
  Place(m_camera[1], Vector(20, 0, 0));
  Kit().Send(m_ctrl, "initialize_external");
  const struct {
    int32_t mode;
    const char* pass;  // null: none
  } cases[] = {{1, "C D|A B"}, {2, "A B D|C"}, {4, "C D|A B"}, {3, nullptr}, {7, nullptr}, {-1, nullptr}};
  m_kit.Step(0.1f);  // the state's first frame waits
  for (const auto& c : cases) {
    SetMode(c.mode);
    m_passes.clear();
    m_kit.Step(0.1f);
    m_kit.Step(0.1f);
    if (c.pass) {
      EXPECT_EQ(2u, m_passes.size()) << "mode " << c.mode << ": one pass a frame";
      if (!m_passes.empty()) {
        EXPECT_EQ(c.pass, m_passes.back()) << "mode " << c.mode;
      }
    } else {
      EXPECT_TRUE(m_passes.empty()) << "mode " << c.mode;
    }
  }
  SetMode(3);
  m_passes.clear();
  for (int32_t viewport : {0, 1}) Kit().SendValues(m_handler, "viewportRenderBegin(integer)", viewport);
  EXPECT_EQ((std::vector<std::string>{"C D|A B", "A B D|C"}), m_passes) << "each co-op viewport from its hero";
  m_passes.clear();
  Kit().SendValues(m_ctrl, "command_viewport_render_begin(integer)", 2);
  Kit().SendValues(m_ctrl, "command_viewport_render_begin(integer)", -1);
  EXPECT_TRUE(m_passes.empty()) << "no player control there";
  Kit().Send(m_ctrl, "deinitialize");
  EXPECT_EQ(0, Kit().Property<ScriptList<EntityRef>>(m_handler, "_eListenerList").Size());
}

// The box as centred on its pivot with its full edges along its local axes:
// a face counts as inside, just past it or NaN outside; the box's turn and
// place count; what is no culling box is never inside.
TEST_F(CullingCtrlTest, TheInsideTestOfABox) {
  Entity* straight = TriggerBox("CullingBox", "straight", m_kit.Scene(), Vector(10, 0, 5), 2, 4, 6);
  // A quarter turn about y: local x lies along world -z, local z along +x.
  const float quarter = 0.70710678f;
  Entity* turned = TriggerBox("CullingBox", "turned", m_kit.Scene(), Vector(10, 0, 5), 2, 4, 6, Quat(0, quarter, 0, quarter));
  Entity* bare = TriggerBox(nullptr, "bare", m_kit.Scene(), Vector(10, 0, 5), 2, 4, 6);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    Entity* box;
    Vector at;
    bool inside;
  } cases[] = {{straight, Vector(10, 0, 5), true},     {straight, Vector(11, 0, 5), true},
               {straight, Vector(11.01f, 0, 5), false}, {straight, Vector(9, -2, 2), true},
               {straight, Vector(10, 2.01f, 5), false}, {straight, Vector(10, 0, 8.01f), false},
               {straight, Vector(nan, 0, 5), false},    {straight, Vector(10, 0, nan), false},
               {turned, Vector(12.5f, 0, 5), true},     {turned, Vector(10, 0, 5.9f), true},
               {turned, Vector(10, 0, 6.5f), false},    {turned, Vector(13.2f, 0, 5), false},
               {bare, Vector(10, 0, 5), false}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.inside, Kit().CallFunctionFor<bool>(m_ctrl, "InsideTest", c.at, EntityRef(c.box)))
        << NameOf(c.box) << " " << c.at.x << " " << c.at.y << " " << c.at.z;
  }
  EXPECT_FALSE(Kit().CallFunctionFor<bool>(m_ctrl, "InsideTest", Vector(10, 0, 5), EntityRef()));
}

// Stop mode: the refresh collects every box and visibility group of the
// scene (disabled ones too); the pass disables the culled and enables the
// unculled; after a second refresh every node is listed twice and the final
// states are the same, a shown group switched off and on again; show-all
// enables everything collected. A box under two groups belongs to the nearer.
TEST_F(CullingCtrlTest, StopModeSwitchesTheGroupsTheScenesBoxesName) {
  Entity* a = VisibilityGroup("A");
  Entity* b = VisibilityGroup("B");
  Node* off = N(m_kit.MakeNode("Node", "off", m_kit.Scene()));
  Entity* c = VisibilityGroup("C", off);
  Entity* outer = NamingGroup("outer", {b});
  Entity* inner = NamingGroup("inner", {a}, N(outer));
  TriggerBox("CullingBox", "nested", N(m_kit.MakeNode("Node", "between", N(inner))), Vector(0, 0, 0), 2, 2, 2);
  NamingGroup("far", {c});
  off->SetEnabled(false);
  Kit().Send(m_ctrl, "stopmode_refresh_culling");
  EXPECT_EQ("nested", Names(Kit().Property<ScriptList<EntityRef>>(m_ctrl, "m_eStopModeCullingBoxList")));
  EXPECT_EQ("A B C", Names(Kit().Property<ScriptList<EntityRef>>(m_ctrl, "m_eStopModeVisibilityGroupList")));
  off->SetEnabled(true);
  auto states = [&]() {
    std::string out;
    for (Entity* e : {a, b, c}) out += static_cast<Node*>(e)->IsEnabled() ? '1' : '0';
    return out;
  };
  Kit().SendValues(m_ctrl, "stopmode_culling(vector)", Vector(0.5f, 0, 0));
  EXPECT_EQ("100", states()) << "the nearer group shows A; outer's B and far's C are culled";
  Kit().SendValues(m_ctrl, "stopmode_culling(vector)", Vector(5, 0, 0));
  EXPECT_EQ("000", states());
  Kit().Send(m_ctrl, "stopmode_refresh_culling");
  EXPECT_EQ("nested nested", Names(Kit().Property<ScriptList<EntityRef>>(m_ctrl, "m_eStopModeCullingBoxList")));
  EXPECT_EQ("A B C A B C", Names(Kit().Property<ScriptList<EntityRef>>(m_ctrl, "m_eStopModeVisibilityGroupList")));
  Kit().SendValues(m_ctrl, "stopmode_culling(vector)", Vector(0.5f, 0, 0));
  EXPECT_EQ("100", states());
  // A group listed twice is switched off with the culled, then on again.
  Entity* probe = m_kit.Make("CullProbe", "probe", "PivotNode", m_kit.Scene());
  for (int i = 0; i < 2; ++i) Kit().Property<ScriptList<EntityRef>>(m_ctrl, "m_eStopModeVisibilityGroupList").PushBack(EntityRef(probe));
  Kit().Property<ScriptList<EntityRef>>(inner, "m_eVisibilityGroupList").PushBack(EntityRef(probe));
  CullProbeLog().clear();
  Kit().SendValues(m_ctrl, "stopmode_culling(vector)", Vector(0.5f, 0, 0));
  EXPECT_EQ("100", states());
  EXPECT_EQ((std::vector<std::string>{"probe off", "probe on"}), CullProbeLog());
  Kit().Send(m_ctrl, "stopmode_show_all");
  EXPECT_EQ("111", states());
}

// The library finds the controller by a scene search while none is stored;
// the tester re-culls from where it stands every stopped frame while it is
// enabled, shows all once on the first frame after it is disabled, then
// does nothing.
TEST_F(CullingCtrlTest, TheTesterCullsFromItsPositionWhileEnabled) {
  Kit().SetPropertyValue(m_kit.Library(6), "g_eCullingCtrl", EntityRef());
  Entity* a = VisibilityGroup("A");
  EXPECT_EQ("", Registered()) << "no controller in the library: no registration";
  Entity* group = NamingGroup("group", {a});
  TriggerBox("CullingBox", "box", N(group), Vector(0, 0, 0), 2, 2, 2);
  Kit().Send(m_ctrl, "stopmode_refresh_culling");
  Entity* tester = m_kit.Make("CullingTester", "tester", "PivotNode", m_kit.Scene());
  std::vector<std::string> asked;
  Kit().WatchDeliveriesTo(m_ctrl, [&asked](const ScriptDelivery& d) {
    if (d.messageId == ScriptMessageId("stopmode_culling(vector)")) {
      const Vector at = GetCellVector(d.cells);
      asked.push_back("cull " + std::to_string(static_cast<int>(at.x)));
    }
    if (d.messageId == ScriptMessageId("stopmode_show_all")) asked.push_back("show all");
  });
  Node* a_ = N(a);
  for (float x : {0.0f, 5.0f, 0.0f}) {
    Place(tester, Vector(x, 0, 0));
    Kit().Send(tester, "StopModeUpdate");
    EXPECT_EQ(x == 0.0f, a_->IsEnabled()) << "from " << x;
  }
  EXPECT_EQ(m_ctrl, Kit().Property<EntityRef>(m_kit.Library(6), "g_eCullingCtrl").Get()) << "found and kept";
  Place(tester, Vector(5, 0, 0));
  Kit().Send(tester, "StopModeUpdate");
  N(tester)->SetEnabled(false);
  for (int frame = 0; frame < 3; ++frame) Kit().Send(tester, "StopModeUpdate");
  EXPECT_TRUE(a_->IsEnabled());
  EXPECT_EQ((std::vector<std::string>{"cull 0", "cull 5", "cull 0", "cull 5", "show all"}), asked);
  EXPECT_FALSE(Kit().Property<bool>(tester, "m_tWasEnabled"));
}

// A visibility group's label sits 1.5 above it, turned as the scene's
// camera; "Show Culling Groups" outlines for a second every enabled box of
// every group listing it (once per group, the first found first): 2 and 3
// boxes give 60 lines; no group listing it, no lines.
TEST_F(CullingCtrlTest, AVisibilityGroupLabelsItselfAndShowsItsGroups) {
  Entity* vg = VisibilityGroup("hall");
  Place(vg, Vector(10, 0, 5));
  Entity* camera = m_kit.MakeNode("EditorCamera", "editorcam", m_kit.Scene());
  ASSERT_NE(nullptr, camera);
  const Quat turned(0.0f, 0.38268343f, 0.0f, 0.92387953f);
  static_cast<PivotNode*>(static_cast<Node*>(camera))->GetTransform().SetWorldOrient(turned);
  static_cast<PivotNode*>(static_cast<Node*>(camera))->UpdateWorldTransform();
  m_kit.Scene()->SetEditorCamera(camera);
  Kit().Send(vg, "StopModeUpdate");
  ASSERT_EQ(1u, m_texts.size());
  EXPECT_EQ("Culling", m_texts[0].channel);
  ExpectNear(Vector(10, 1.5f, 5), m_texts[0].pos, "label");
  EXPECT_NEAR(turned.y, m_texts[0].orient.y, 1e-5f);
  EXPECT_NEAR(turned.w, m_texts[0].orient.w, 1e-5f);
  EXPECT_EQ(0.0f, m_texts[0].duration);
  ExpectNear(Vector(1, 1, 1), m_texts[0].colour, "label colour");
  EXPECT_FLOAT_EQ(0.3f, Kit().Property<float>(m_kit.ProgramAnnotator(), "textScale"));
  EXPECT_FLOAT_EQ(0.0f, Kit().Property<float>(m_kit.ProgramAnnotator(), "textWidth"));

  Entity* lonely = VisibilityGroup("lonely");
  Kit().Send(lonely, "button_show_my_groups");
  EXPECT_TRUE(m_lines.empty());
  Entity* first = NamingGroup("first", {vg, vg});
  Entity* second = NamingGroup("second", {lonely, vg});
  NamingGroup("unrelated", {lonely});
  for (int i = 0; i < 2; ++i) TriggerBox("CullingBox", "f", N(first), Vector(static_cast<float>(i), 0, 0), 1, 1, 1);
  for (int i = 0; i < 3; ++i) TriggerBox("CullingBox", "s", N(second), Vector(100.0f + static_cast<float>(i), 0, 0), 1, 1, 1);
  Node* off = N(m_kit.MakeNode("Node", "off", N(second)));
  TriggerBox("CullingBox", "disabled", off, Vector(50, 0, 0), 1, 1, 1);
  off->SetEnabled(false);
  Kit().Send(vg, "button_show_my_groups");
  ASSERT_EQ(60u, m_lines.size());
  for (const CullLine& line : m_lines) {
    EXPECT_EQ("QDX", line.channel);
    EXPECT_FLOAT_EQ(1.0f, line.duration);
    ExpectNear(Vector(1.0f, 0.5f, 0.5f), line.colour, "colour");
  }
  ExpectNear(Vector(-0.5f, -0.5f, -0.5f), m_lines[0].p1, "the first group's first box first");
  ExpectNear(Vector(99.5f, -0.5f, -0.5f), m_lines[24].p1, "then the second group's");
}

}  // namespace cullingtest
