/*
 * Checks the nodes that organise a scene or hold settings for it, mostly through named properties
 * and value cells, with direct getters confirming what was stored. The grid and wind tests compare
 * what is written with what is kept. The text slot tests install a fake resource table that counts
 * uses, which shows when a slot takes and gives up its file. The folder test covers how transforms
 * pass down the tree.
 */
#include <string>

#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "libs/toolbox/log.h"
#include "tests/support/faketextresources.h"
#include "tests/support/logcapture.h"

namespace {

class OrganisingNodesTest : public SceneFixture {
protected:
  // Goes by the registered property name, so a test can also reach one value through a second
  // spelling.
  void SetInt(Entity* e, const char* name, int value) {
    ValueCell cell = 0;
    SetCellInt(&cell, value);
    e->SetProperty(GetPropertyId(name), &cell);
  }
  int GetInt(Entity* e, const char* name) {
    ValueCell cell = 0;
    e->GetProperty(GetPropertyId(name), &cell);
    return GetCellInt(&cell);
  }
};

TEST_F(OrganisingNodesTest, GridSizeClampsAndRoundsUpToTens) {
  SnapGrid* grid = Make<SnapGrid>(SnapGrid::s_type);
  EXPECT_EQ(grid->GetGridSize(), 10);
  EXPECT_EQ(grid->GetGridCellSizeIndex(), 5);
  // Sizes round up to the next ten and stay within 10 to 100: 15 gives 20, 41 gives 50, 60 stays,
  // 250 gives 100 and -7 gives 10.
  const int cases[][2] = {{5, 10}, {15, 20}, {100, 100}, {250, 100}, {-7, 10}, {41, 50}, {60, 60}};
  for (const auto& c : cases) {
    SetInt(grid, "gridSize", c[0]);
    EXPECT_EQ(GetInt(grid, "gridSize"), c[1]) << c[0];
  }
  // Unlike the size, this index is stored as given.
  SetInt(grid, "gridCellSize", 42);
  EXPECT_EQ(grid->GetGridCellSizeIndex(), 42);
}

TEST_F(OrganisingNodesTest, GridColorKeepsAlphaOne) {
  SnapGrid* grid = Make<SnapGrid>(SnapGrid::s_type);
  ValueCell cells[3] = {};
  SetCellFloat(&cells[0], 0.2f);
  SetCellFloat(&cells[1], 0.4f);
  SetCellFloat(&cells[2], 0.6f);
  // The property carries three cells only; the fourth component must come out as 1.
  grid->SetProperty(GetPropertyId("gridColor"), cells);
  EXPECT_EQ(grid->GetGridColor(), Vector4(0.2f, 0.4f, 0.6f, 1.0f));
}

TEST_F(OrganisingNodesTest, TextSlotIndexClampsByTheResource) {
  FakeTextResources texts;
  texts.Add("subs.txt", {{"A", "alpha"}, {"B", "beta"}, {"C", "gamma"}, {"D", "delta"}});
  texts.Add("empty.txt", {});
  TextSlot* slot = Make<TextSlot>(TextSlot::s_type);
  SetInt(slot, "currentIndex", 99);
  EXPECT_EQ(slot->GetCurrentIndex(), 99);  // no resource: stored
  // The lower bound holds even without a resource, where the upper one does not.
  SetInt(slot, "currentIndex", -3);
  EXPECT_EQ(slot->GetCurrentIndex(), 0);
  EXPECT_STREQ(slot->GetCurrentTextContentASCII(), "");
  EXPECT_EQ(GetInt(slot, "numTextIndices"), 0);
  slot->SetTextRes("subs.txt");
  EXPECT_EQ(texts.GetUseCount("subs.txt"), 1);
  EXPECT_STREQ(slot->GetTextRes(), "subs.txt");
  // A second spelling of the same property. With four entries the last index is 3, so 99 becomes
  // 3.
  SetInt(slot, "current_Index", 99);
  EXPECT_EQ(slot->GetCurrentIndex(), 3);
  EXPECT_EQ(GetInt(slot, "number_Of_Text_Indices"), 4);
  EXPECT_STREQ(slot->GetCurrentTextStringIdentifierASCII(), "D");
  EXPECT_STREQ(slot->GetCurrentTextContentASCII(), "delta");
  uint16_t wide[TextSlot::kMaxWideText + 1];
  // The index is clamped to 0, which selects "alpha"; its five letters put the terminator at
  // wide[5].
  slot->GetTextWide(-5, wide);
  EXPECT_EQ(wide[0], 'a');
  EXPECT_EQ(wide[5], 0);
  // Taking a new resource gives up the old one, so the use count of subs.txt falls to 0.
  slot->SetTextRes("empty.txt");
  EXPECT_EQ(texts.GetUseCount("subs.txt"), 0);
  SetInt(slot, "currentIndex", 2);
  // The upper limit is the entry count less one, which is -1 for an empty resource. The text
  // getters must cope with that index and give empty text.
  EXPECT_EQ(slot->GetCurrentIndex(), -1);
  EXPECT_STREQ(slot->GetCurrentTextContentASCII(), "");
  slot->GetCurrentTextWide(wide);
  EXPECT_EQ(wide[0], 0);
  Delete(slot);
  EXPECT_EQ(texts.GetUseCount("empty.txt"), 0);
  // One release for each of the two resources, the second caused by deleting the slot.
  ASSERT_EQ(texts.m_releases.size(), 2u);
  EXPECT_EQ(texts.m_releases.back().first, "empty.txt");
}

// "dump" forms one line per piece, like every log site of a run: nothing
// reaches stderr even with the log output on.
TEST_F(OrganisingNodesTest, TextSlotDumpFormsItsLinesAndWritesNothing) {
  FakeTextResources texts;
  texts.Add("subs.txt", {{"A", "alpha"}, {"B", "beta"}});
  TextSlot* slot = Make<TextSlot>(TextSlot::s_type);
  slot->SetTextRes("subs.txt");
  LogCapture log;
  LogOutputOn();
  ::testing::internal::CaptureStderr();
  slot->SendMessage(static_cast<uint32_t>(GetMessageId("dump")), nullptr);
  const std::string written = ::testing::internal::GetCapturedStderr();
  LogOutputOff();
  EXPECT_EQ(written, "");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"A: alpha", "B: beta"}));
}

TEST_F(OrganisingNodesTest, FolderIsSkippedAndGroupCarriesItsChildren) {
  Group* group = Make<Group>(Group::s_type);
  Folder* folder = Make<Folder>(Folder::s_type, group);
  PivotNode* child = Make<PivotNode>(PivotNode::s_type, folder);
  // The folder has no transform to pass on, so the child's transform parent is the group above it.
  EXPECT_EQ(child->GetTransformParent(), group);
  group->Move(Vector(1, 2, 3));
  EXPECT_EQ(child->GetWorldPos(), Vector(1, 2, 3));
  EXPECT_EQ(GetNodeServices()->GetFolderType(), Folder::s_type);
}

TEST_F(OrganisingNodesTest, WindStoresWhatItIsGiven) {
  Wind* wind = Make<Wind>(Wind::s_type);
  const char* names[] = {"windSpeed", "windFlux", "windFrenzy", "frenzyAngle", "variationSpeed"};
  const float defaults[] = {1.0f, 0.5f, 0.5f, 180.0f, 0.5f};
  // Negative and large values on purpose: the node must hand them back unclamped.
  const float outside[] = {25.0f, -1.0f, 3.0f, -10.0f, 7.5f};
  for (int i = 0; i < 5; ++i) {
    ValueCell cell = 0;
    wind->GetProperty(GetPropertyId(names[i]), &cell);
    EXPECT_FLOAT_EQ(GetCellFloat(&cell), defaults[i]) << names[i];
    SetCellFloat(&cell, outside[i]);
    wind->SetProperty(GetPropertyId(names[i]), &cell);
    // Cleared so that a getter which writes nothing cannot pass on the value left from the set.
    cell = 0;
    wind->GetProperty(GetPropertyId(names[i]), &cell);
    EXPECT_FLOAT_EQ(GetCellFloat(&cell), outside[i]) << names[i];
  }
}

}  // namespace
