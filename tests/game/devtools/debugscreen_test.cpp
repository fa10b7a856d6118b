// DebugLib (10), DebugScreenSpace (34) and DebugScrollGraph (51) against
// their tables and at work: lines printed through the library, kept by the
// screen-space node and handed to the program's annotator each frame in
// front of the game camera; the graph's kept values and colours.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/task.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace {

// The last number of a handler entry is the position of the block that owns it in the same member
// list: 0 is "_root", 2 the state. So "command_activate" stands twice for the graph, once in
// "_root" and once in "StateMain". Moving an entry shifts these numbers.
const RegistrationTablesEntry kDebugScreenTables(
    [] {
      return std::vector<RegistrationTable>{
          {{"DebugLib", 10, "Node", nullptr, true, false},
           {{"eScreenSpace", "Entity", nullptr, nullptr, 3, 0xc9775795u}},
           {{"ssprintf", EXPECT_FUNCTION, 3, {"sChannel:string", "sText:string"}}, {"_root", EXPECT_ROOT, 3, {}}}},
          {{"DebugScreenSpace", 34, "Node", nullptr, false, false},
           {{"m_iNumLines", "integer", "10", "control=spinner|caption=Number of lines", 3, 0x850d3d40u},
            {"m_nTextScale", "number", "0.050000", "control=slider|min=0.0|max=1.0|caption=Textscale", 3, 0xf4421a1cu},
            {"m_nAlpha", "number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Alpha", 3, 0x3555ef04u},
            {"m_nXOffset", "number", "0.000000", "control=slider|min=-2.0|max=2.0|caption=X offset", 3, 0x912f7064u},
            {"m_nYOffset", "number", "0.000000", "control=slider|min=-2.0|max=2.0|caption=Y offset", 3, 0xed8df4c5u},
            {"m_vColor", "vector", "0.000000 0.500000 1.000000", "control=string|caption=Color", 3, 0x5bf2a7fau},
            {"_sTextList", "list(string)", nullptr, nullptr, 0, 0x8dede7b0u},
            {"_sChannelList", "list(string)", nullptr, nullptr, 0, 0xb7398344u}},
           {{"_root", EXPECT_ROOT, 3, {}},
            {"start", EXPECT_HANDLER, 3, {}, 0},
            {"Main", EXPECT_STATE, 1,
             {"ierasenumber:integer", "vlastframepos:vector", "qlastframeorient:quaternion", "i:integer", "voffset:vector"}},
            {"ssprintf(string,string)", EXPECT_HANDLER, 3, {"sChannel:string", "sText:string"}, 2}}},
          {{"DebugScrollGraph", 51, "Node", nullptr, false, false},
           {{"m_vPosition", "vector", nullptr, nullptr, 3, 0x1af7a2f0u},
            {"m_iLength", "integer", "400", nullptr, 3, 0xd8e3167au},
            {"m_nHeight", "number", "32.000000", nullptr, 3, 0xb928eac4u}},
           {{"_root", EXPECT_ROOT, 3, {}},
            {"command_activate", EXPECT_HANDLER, 3, {}, 0},
            {"StateMain", EXPECT_STATE, 1,
             {"ngraphvaluelist:list(number)", "igraphcolorlist:list(integer)", "nx:number", "i:integer"}},
            {"command_activate", EXPECT_HANDLER, 3, {}, 2},
            {"command_annotate_value(number,integer)", EXPECT_HANDLER, 3, {"nValue:number", "iColor:integer"}, 2}}},
      };
    },
    {10, 34, 51});

TEST(DebugScreenRegistrationTest, TheThreeModulesMatchTheirTables) {
  GameModuleKit kit;
  ASSERT_TRUE(kit.Start());
  // The check returns the mismatches as strings, so comparing with an empty vector prints the
  // differing entries on failure.
  for (int module : {10, 34, 51}) EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(module)) << module;
}

const int kDebugLib = 10;
// Properties registered by id.
const uint32_t kScreenSpaceId = 0xc9775795u;
// These ids repeat the last column of the property table above and have to change together with
// it.
const uint32_t kNumLinesId = 0x850d3d40u;
const uint32_t kXOffsetId = 0x912f7064u;
const uint32_t kYOffsetId = 0xed8df4c5u;
const uint32_t kTextListId = 0x8dede7b0u;

// One "Text" the annotator was given.
struct DrawnText {
  // The fields follow the order of the message's arguments, because the watcher fills them by
  // aggregate initialisation.
  std::string channel;
  Vector pos;
  Quat orient;
  std::string text;
  float duration;
  Vector colour;
};

// The real annotator stays in place and is observed: a watcher copies its "Text" messages into
// m_drawn, while the helpers move the camera, print through the library and read a node's lists
// back.
class DebugScreenTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseProgramAnnotator();
    ASSERT_TRUE(m_kit->Start());
    m_annotator = reinterpret_cast<Entity*>(m_kit->ProgramAnnotator());
    const uint32_t text = ScriptMessageId("Text(string,vector,quaternion,string,number,vector)");
    // The arguments lie end to end in the cells: channel at 0, position at 1 to 3, orientation at
    // 4 to 7, text at 8, duration at 9, colour at 10 to 12. A change to the signature moves these
    // offsets as well as the id.
    Kit().WatchDeliveriesTo(m_annotator, [this, text](const ScriptDelivery& d) {
      if (d.messageId != text) return;
      m_drawn.push_back(DrawnText{CellTraits<ScriptText>::Read(d.cells).CStr(), GetCellVector(d.cells + 1),
                                  CellTraits<Quat>::Read(d.cells + 4), CellTraits<ScriptText>::Read(d.cells + 8).CStr(),
                                  GetCellFloat(d.cells + 9), GetCellVector(d.cells + 10)});
    });
    // The camera the scene renders through now.
    ValueCell current[2] = {};
    Kit().Send(m_kit->Scene(), "GetCurrentCamera:entity", current);
    m_camera = static_cast<Entity*>(GetCellPointer(current));
    // Place() uses the result of this cast without checking it, so a camera that is no pivot node
    // has to stop the test here.
    ASSERT_NE(nullptr, CastToPivotNode(m_camera));
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  void Place(const Vector& at, const Quat& orient) {
    PivotNode* pivot = CastToPivotNode(m_camera);
    pivot->GetTransform().SetWorldPosition(at);
    pivot->GetTransform().SetWorldOrient(orient);
    pivot->UpdateWorldTransform();
  }
  // Goes through member 0 of the library, "ssprintf" in the table, and not to a node, so the
  // library's current screen-space node decides where the line ends up. A failed assertion here
  // leaves this helper but not the calling test.
  void Print(const char* channel, const char* text) {
    ValueCell cells[4] = {};
    ASSERT_TRUE(CallLibraryMember<void>(cells, kDebugLib, 0, ScriptText(channel), ScriptText(text)));
  }
  // The step after "start" matters: lines are taken by a handler of the state "Main", so a node
  // that is not yet in that state would lose what is printed to it.
  Entity* Screen(const char* name) {
    Entity* screen = m_kit->Make("DebugScreenSpace", name, "Node", m_kit->Scene());
    Kit().Send(screen, "start");
    m_kit->Step(0.05f);  // the frame it starts in
    return screen;
  }
  // The text list is read by its registered id and another list by its name. The copy into
  // standard strings lets a whole list be compared at once.
  std::vector<std::string> Lines(Entity* screen, const char* list) {
    std::vector<std::string> out;
    const ScriptList<ScriptText> lines = std::string(list) == "_sTextList"
                                             ? NamedPropertyRef<ScriptList<ScriptText>>(screen, kTextListId, true).Get()
                                             : Kit().Property<ScriptList<ScriptText>>(screen, list);
    for (int32_t i = 0; i < lines.Size(); ++i) out.push_back(lines[i].Get().CStr());
    return out;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_annotator = nullptr;
  Entity* m_camera = nullptr;
  // Grows with every frame that draws, so a test clears it before the step whose lines it counts.
  std::vector<DrawnText> m_drawn;
};

TEST_F(DebugScreenTest, APrintWithoutAScreenSpaceNodeDoesNothing) {
  EXPECT_EQ(nullptr, NamedPropertyRef<EntityRef>(m_kit->Library(kDebugLib), kScreenSpaceId, true).Get().Get());
  Print("chan", "lost");
  m_kit->Step(0.05f);
  EXPECT_TRUE(m_drawn.empty());
  // A node that has not started is not the library's either; what it is
  // sent before its state runs is dropped.
  Entity* idle = m_kit->Make("DebugScreenSpace", "idle", "Node", m_kit->Scene());
  // The handler belongs to "Main", which this node has not entered, so nothing is there to store
  // the line.
  Kit().SendValues(idle, "ssprintf(string,string)", ScriptText("c"), ScriptText("dropped"));
  Print("chan", "lost too");
  EXPECT_TRUE(Lines(idle, "_sTextList").empty());
}

// Three lines kept of five; drawn in front of the camera, the oldest at the
// anchor, each newer one a text scale further down the camera's y axis.
TEST_F(DebugScreenTest, TheLastLinesAreDrawnInFrontOfTheCameraOldestFirst) {
  // The components are x, y, z, w: the sine and cosine of half the angle, 22.5 degrees, with the
  // sine on y.
  const Quat turned(0.0f, 0.38268343f, 0.0f, 0.92387953f);  // 45 degrees about y
  Place(Vector(1, 2, 3), turned);
  Entity* screen = Screen("screen");
  EXPECT_EQ(screen, NamedPropertyRef<EntityRef>(m_kit->Library(kDebugLib), kScreenSpaceId, true).Get().Get());
  // The settings are changed after the node has started, which also proves that it reads them
  // while running and not just at its start.
  NamedPropertyRef<int32_t>(screen, kNumLinesId, true) = 3;
  Kit().SetPropertyValue(screen, "m_nTextScale", 0.25f);
  NamedPropertyRef<float>(screen, kXOffsetId, true) = 0.5f;
  NamedPropertyRef<float>(screen, kYOffsetId, true) = -1.0f;
  Kit().SetPropertyValue(screen, "m_nAlpha", 0.75f);
  for (int i = 1; i <= 5; ++i) Print(("chan " + std::to_string(i)).c_str(), ("line " + std::to_string(i)).c_str());
  EXPECT_EQ((std::vector<std::string>{"line 3", "line 4", "line 5"}), Lines(screen, "_sTextList"));
  EXPECT_EQ((std::vector<std::string>{"chan 3", "chan 4", "chan 5"}), Lines(screen, "_sChannelList"));
  m_drawn.clear();
  m_kit->Step(0.05f);
  ASSERT_EQ(3u, m_drawn.size());
  // In camera space this is the offset (-0.5, -1, 1): one unit ahead on z, the y offset of -1
  // along y, and the x offset of 0.5 along negative x. A positive x offset therefore moves the
  // text towards the camera's -x.
  const Vector anchor = Vector(1, 2, 3) + turned.Rotate(Vector(0, 0, 1)) - turned.Rotate(Vector(0, 1, 0)) +
                        turned.Rotate(Vector(-1, 0, 0)) * 0.5f;
  const Vector down = turned.Rotate(Vector(0, -1, 0));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ("chan " + std::to_string(i + 3), m_drawn[i].channel);
    EXPECT_EQ("line " + std::to_string(i + 3), m_drawn[i].text);
    // With a text scale of 0.25 the three lines sit 0, 0.25 and 0.5 below the anchor.
    EXPECT_LT((anchor + down * (0.25f * i) - m_drawn[i].pos).Length(), 1e-5f) << i;
    // A quaternion and its negative are the same rotation, hence the absolute value of the dot
    // product.
    EXPECT_NEAR(1.0f, std::fabs(m_drawn[i].orient.Dot(turned)), 1e-5f) << i;
    EXPECT_EQ(0.0f, m_drawn[i].duration);
    // The test leaves m_vColor alone, so this is the default from the table.
    EXPECT_EQ(Vector(0, 0.5f, 1), m_drawn[i].colour);
  }
  // Scale and alpha are not arguments of "Text"; they reach the annotator as properties of its
  // own.
  EXPECT_FLOAT_EQ(0.25f, Kit().Property<float>(m_annotator, "textScale"));
  EXPECT_FLOAT_EQ(0.75f, Kit().Property<float>(m_annotator, "solidAlpha"));
  // Each frame draws them again.
  m_drawn.clear();
  // Nothing new was printed: the node keeps its lines after drawing them, and their duration of 0
  // fits with sending them again.
  m_kit->Step(0.05f);
  EXPECT_EQ(3u, m_drawn.size());
}

TEST_F(DebugScreenTest, NoLinesBecomesOneAndALaterNodeTakesTheLibrary) {
  Entity* screen = Screen("screen");
  NamedPropertyRef<int32_t>(screen, kNumLinesId, true) = 0;
  // The count is corrected while the state runs, so a frame has to pass before the property reads
  // 1.
  m_kit->Step(0.05f);
  EXPECT_EQ(1, NamedPropertyRef<int32_t>(screen, kNumLinesId, true).Get());
  Print("a", "one");
  Print("b", "two");
  EXPECT_EQ(std::vector<std::string>{"two"}, Lines(screen, "_sTextList"));
  Entity* later = Screen("later");
  Print("c", "three");
  // The replaced node keeps its old line; it just gets no new ones.
  EXPECT_EQ(std::vector<std::string>{"two"}, Lines(screen, "_sTextList"));
  EXPECT_EQ(std::vector<std::string>{"three"}, Lines(later, "_sTextList"));
}

class DebugScrollGraphTest : public DebugScreenTest {
protected:
  // The graph's two lists, its state's first locals.
  std::vector<float> Values(Entity* graph) {
    // The lists are locals of the running state and not properties, so they are read from the
    // task's frame. The graph must have been activated before, since the task is used without a
    // null check. Each list takes one cell: values at 0, colours at 1, in the order of the locals
    // in the table.
    const ScriptList<float> values = CellTraits<ScriptList<float>>::Read(Kit().GetTask(graph)->GetFrameLocals());
    std::vector<float> out;
    for (int32_t i = 0; i < values.Size(); ++i) out.push_back(values[i].Get());
    return out;
  }
  std::vector<int32_t> Colours(Entity* graph) {
    const ScriptList<int32_t> colours = CellTraits<ScriptList<int32_t>>::Read(Kit().GetTask(graph)->GetFrameLocals() + 1);
    std::vector<int32_t> out;
    for (int32_t i = 0; i < colours.Size(); ++i) out.push_back(colours[i].Get());
    return out;
  }
  void Value(Entity* graph, float value, int32_t colour) {
    Kit().SendValues(graph, "command_annotate_value(number,integer)", value, colour);
  }
};

TEST_F(DebugScrollGraphTest, TheGraphKeepsTheLastValuesWithTheirColoursOnceActivated) {
  Entity* graph = m_kit->Make("DebugScrollGraph", "graph", "Node", m_kit->Scene());
  Value(graph, 7.0f, 1);  // before activation: dropped
  Kit().Send(graph, "command_activate");
  EXPECT_TRUE(Values(graph).empty());
  // One value more than the default length of 400, so value 1 falls out and 2 to 401 remain. The
  // colours cycle through 0 to 4, which shows whether they are dropped in step with their values:
  // the first is 2 % 5 = 2, the last 401 % 5 = 1.
  for (int i = 1; i <= 401; ++i) Value(graph, static_cast<float>(i), i % 5);
  const std::vector<float> values = Values(graph);
  ASSERT_EQ(400u, values.size());
  EXPECT_EQ(2.0f, values.front());
  EXPECT_EQ(401.0f, values.back());
  const std::vector<int32_t> colours = Colours(graph);
  ASSERT_EQ(400u, colours.size());
  EXPECT_EQ(2, colours.front());
  EXPECT_EQ(401 % 5, colours.back());
  m_kit->Step(0.05f);
  // A second activation while it runs changes nothing.
  Kit().Send(graph, "command_activate");
  // Entering the state afresh would have started with empty lists, as after the first activation.
  EXPECT_EQ(400u, Values(graph).size());
  // A shorter graph keeps less from the next value on.
  Kit().SetPropertyValue(graph, "m_iLength", 3);
  // This one value takes the list from 400 entries to 3, so the trimming removes as many as
  // needed, here 398, and not one for each value added.
  Value(graph, 500.0f, 9);
  EXPECT_EQ((std::vector<float>{400.0f, 401.0f, 500.0f}), Values(graph));
  // The colours left are 0, 1 and 9, still paired with 400, 401 and 500.
  EXPECT_EQ((std::vector<int32_t>{400 % 5, 401 % 5, 9}), Colours(graph));
}

}  // namespace
