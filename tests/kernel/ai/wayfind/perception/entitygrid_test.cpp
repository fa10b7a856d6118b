/*
 * Checks the grid with which the info manager finds the entities within a radius of a point. The
 * grid is an array of records sorted by cell; a query looks through the cells the radius reaches,
 * tests real distances and hands the entities out one at a time, first from BeginEntityQuery and
 * then from NextEntityInQuery until nullptr. Rebuilds come by date or after a removal, so an
 * entity that moved may still be listed under its old cell. Some tests compare the answers with a
 * plain scan of the world.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/entityinfomanager.h"
#include "tests/kernel/ai/wayfind/perception/perceptiontestkit.h"

namespace {

class EntityGridTest : public PerceptionWorldTest {
protected:
  // A manager without perception: it serves grid queries only.
  Nav::CEntityInfoManager* MakeGrid(const char* maxEntity = "64", const std::string& keys = "") {
    // The result is ignored here; the callers test the manager that is returned.
    MakePerceptionWorld(keys, maxEntity);
    return Manager();
  }
  std::set<Nav::CEntity*> Query(const Nav::CVector& centre, float radius) {
    std::set<Nav::CEntity*> found;
    // The place of the walk is kept in the manager, so nothing inside the loop may begin another
    // query. An insert that fails means the same entity came twice.
    for (Nav::CEntity* e = Manager()->BeginEntityQuery(centre, radius); e; e = Manager()->NextEntityInQuery())
      EXPECT_TRUE(found.insert(e).second) << "returned twice";
    return found;
  }
  // The reference answer: it uses no cells but the same strict comparison as the grid, so an
  // entity exactly on the radius is in neither set.
  std::set<Nav::CEntity*> BruteForce(const Nav::CVector& centre, float radius) {
    std::set<Nav::CEntity*> found;
    for (Nav::CVarList<Nav::CEntity*>::CIterator it = m_world->GetEntityList()->Begin(); !it.IsEnd(); ++it)
      if (Nav::PointSquaredDistance((*it)->GetPosition(), centre) < radius * radius) found.insert(*it);
    return found;
  }
  // The records are sorted and each world entity appears once, at its cell.
  void ExpectSortedGrid() {
    // Reads the records as the last rebuild left them, so callers run a query after adding or
    // removing entities. The insert catches an entity listed twice, the final count one that is
    // missing.
    const Nav::CEntityInfoManager* manager = Manager();
    const Nav::CEntityInfoManager::CGridRecord* records = manager->GetGridRecords();
    std::set<Nav::CEntity*> seen;
    for (uint32_t i = 0; i < manager->GetGridRecordCount(); ++i) {
      if (i > 0) {
        EXPECT_LE(Nav::CEntityInfoManager::CompareGridRecords(records[i - 1], records[i]), 0) << i;
      }
      // Cell (-1, -1) is also a real cell, so the null entity alone tells a free record from a
      // used one.
      if (!records[i].entity) {
        EXPECT_EQ(-1, records[i].cellX);
        EXPECT_EQ(-1, records[i].cellZ);
        continue;
      }
      EXPECT_TRUE(seen.insert(records[i].entity).second);
    }
    EXPECT_EQ(m_world->GetEntityList()->GetCount(), seen.size());
  }
};

TEST_F(EntityGridTest, CellsTruncateAndStepDownBelowZero) {
  ASSERT_NE(nullptr, MakeGrid());
  struct CellCase {
    float c;
    int32_t cell;
  };
  // At a pitch of 10 the quotient is truncated toward zero and then lowered by one for a negative
  // coordinate: -0.5 gives 0 - 1 = -1, -25 gives -2 - 1 = -3, and -10 gives -1 - 1 = -2, where a
  // floor would give -1. Coordinates too large are clamped into the int32_t range. The lowest
  // value is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int.
  const CellCase cases[] = {{0, 0}, {9.99f, 0}, {10, 1}, {25, 2}, {-0.5f, -1}, {-9.99f, -1}, {-10, -2}, {-25, -3},
                            {-20, -3}, {1e30f, 2147483646}, {-1e30f, -2147483647 - 1}};
  for (const CellCase& c : cases) EXPECT_EQ(c.cell, Manager()->GetGridCell(c.c)) << c.c;
  // The order is by cellX, then by cellZ: (1, 5) comes before (2, 0) although its Z is larger.
  Nav::CEntityInfoManager::CGridRecord a{nullptr, 1, 5}, b{nullptr, 2, 0}, c{nullptr, 1, 7};
  EXPECT_EQ(-1, Nav::CEntityInfoManager::CompareGridRecords(a, b));
  EXPECT_EQ(-1, Nav::CEntityInfoManager::CompareGridRecords(a, c));
  EXPECT_EQ(1, Nav::CEntityInfoManager::CompareGridRecords(b, c));
  EXPECT_EQ(0, Nav::CEntityInfoManager::CompareGridRecords(a, a));
}

TEST_F(EntityGridTest, TheRadiusIsStrict) {
  ASSERT_NE(nullptr, MakeGrid());
  PerceptionTestEntity* atTwo = AddEntity("two", nullptr, Nav::CVector(2, 0, 0));
  PerceptionTestEntity* atCentre = AddEntity("centre", nullptr, Nav::CVector(0, 0, 0));
  // The distance must be less than the radius, so radius 0 finds nothing, not even the entity at
  // the centre, since 0 < 0 fails.
  EXPECT_TRUE(Query(Nav::CVector(), 0).empty());
  EXPECT_EQ(std::set<Nav::CEntity*>{atCentre}, Query(Nav::CVector(), 2));
  EXPECT_EQ((std::set<Nav::CEntity*>{atCentre, atTwo}), Query(Nav::CVector(), 2.001f));
  // Height counts in the distance, not in the cells.
  EXPECT_TRUE(Query(Nav::CVector(2, 3, 0), 2).empty());
  ExpectSortedGrid();
}

// A query has to turn its bounds into cells by the same rule as the records, or an entity at
// exactly -10 would be sought one cell too high.
TEST_F(EntityGridTest, NegativeMultiplesOfThePitchLieOneCellDown) {
  ASSERT_NE(nullptr, MakeGrid());
  PerceptionTestEntity* entity = AddEntity("west", nullptr, Nav::CVector(-10, 0, -20));
  // The answer is not wanted: the query brings the records up to date before they are read.
  Query(Nav::CVector(), 1);
  const Nav::CEntityInfoManager::CGridRecord* records = Manager()->GetGridRecords();
  const Nav::CEntityInfoManager::CGridRecord* record =
      std::find_if(records, records + Manager()->GetGridRecordCount(),
                   [&](const Nav::CEntityInfoManager::CGridRecord& r) { return r.entity == entity; });
  ASSERT_NE(records + Manager()->GetGridRecordCount(), record);
  EXPECT_EQ(-2, record->cellX);
  EXPECT_EQ(-3, record->cellZ);
  EXPECT_EQ(std::set<Nav::CEntity*>{entity}, Query(Nav::CVector(-10, 0, -20), 1));
}

TEST_F(EntityGridTest, FreeRecordsNeverComeBack) {
  ASSERT_NE(nullptr, MakeGrid("8"));
  PerceptionTestEntity* far = AddEntity("far", nullptr, Nav::CVector(50, 0, 50));
  // Seven free records carry cell (-1, -1), next to the origin.
  EXPECT_TRUE(Query(Nav::CVector(-5, 0, -5), 20).empty());
  // From (45, 45) to (50, 50) is about 7.1, well inside 20. Asking on after the walk has ended
  // still gives nullptr.
  EXPECT_EQ(std::set<Nav::CEntity*>{far}, Query(Nav::CVector(45, 0, 45), 20));
  EXPECT_EQ(nullptr, Manager()->NextEntityInQuery());
}

TEST_F(EntityGridTest, ARemovalRebuildsAtOnceAndAMoverWaitsForTheRebuild) {
  ASSERT_NE(nullptr, MakeGrid("16", "<GridUpdatePeriod>10</GridUpdatePeriod>"));
  PerceptionTestEntity* stays = AddEntity("stays", nullptr, Nav::CVector(1, 0, 1));
  PerceptionTestEntity* leaves = AddEntity("leaves", nullptr, Nav::CVector(2, 0, 1));
  PerceptionTestEntity* mover = AddEntity("mover", nullptr, Nav::CVector(80, 0, 80));
  Frame();
  EXPECT_EQ((std::set<Nav::CEntity*>{stays, leaves}), Query(Nav::CVector(), 5));
  const float nextRebuild = Manager()->GetNextGridRebuild();
  // The first rebuild falls at time 0, so the next is due at 10; the one forced below, a frame of
  // 0.25 s later, sets 10.25.
  EXPECT_FLOAT_EQ(10, nextRebuild);
  // The mover's cell is that of the last rebuild.
  mover->SetPosition(Nav::CVector(1, 0, 2));
  Frame();
  // The mover is now about 2.2 from the origin, yet it stays listed under cell (8, 8), which this
  // query does not reach.
  EXPECT_EQ((std::set<Nav::CEntity*>{stays, leaves}), Query(Nav::CVector(), 5));
  // A removal forces the next query to rebuild.
  ASSERT_TRUE(Wayfind::RemoveEntityFromWorld(m_world, leaves));
  EXPECT_EQ(-Nav::CEntityInfoManager::kNeverDate, Manager()->GetNextGridRebuild());
  EXPECT_EQ((std::set<Nav::CEntity*>{stays, mover}), Query(Nav::CVector(), 5));
  EXPECT_FLOAT_EQ(10.25f, Manager()->GetNextGridRebuild());
  ExpectSortedGrid();
  // A mover that stayed in its cell is tested at its current position.
  mover->SetPosition(Nav::CVector(9, 0, 2));
  // (9, 0, 2) still lies in cell (0, 0) but 9.2 from the origin, so the distance test leaves it
  // out without a rebuild.
  EXPECT_EQ(std::set<Nav::CEntity*>{stays}, Query(Nav::CVector(), 5));
  Wayfind::DestroyEntity(leaves);
}

TEST_F(EntityGridTest, BeginningAQueryAbandonsTheOther) {
  ASSERT_NE(nullptr, MakeGrid());
  PerceptionTestEntity* a = AddEntity("a", nullptr, Nav::CVector(0, 0, 0));
  PerceptionTestEntity* b = AddEntity("b", nullptr, Nav::CVector(30, 0, 0));
  AddEntity("c", nullptr, Nav::CVector(0, 0, 1));
  // a and c both lie within 3, so the first walk still has one to give when the second begins;
  // that one must not turn up after b.
  EXPECT_NE(nullptr, Manager()->BeginEntityQuery(Nav::CVector(), 3));
  EXPECT_EQ(b, Manager()->BeginEntityQuery(Nav::CVector(30, 0, 0), 1));
  EXPECT_EQ(nullptr, Manager()->NextEntityInQuery());
  (void)a;
}

TEST_F(EntityGridTest, QueriesMatchABruteForceScan) {
  ASSERT_NE(nullptr, MakeGrid("200", "<GridPitch>4</GridPitch>"));
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(73);
  std::uniform_int_distribution<int> multiple(-6, 6);
  std::uniform_real_distribution<float> coordinate(-30, 30);
  std::vector<PerceptionTestEntity*> entities;
  for (int i = 0; i < 180; ++i) {
    // A third on exact multiples of the pitch, negative ones included.
    const bool onMultiple = i % 3 == 0;
    const Nav::CVector at(onMultiple ? 4.0f * multiple(random) : coordinate(random), coordinate(random) / 10,
                          onMultiple ? 4.0f * multiple(random) : coordinate(random));
    entities.push_back(AddEntity(nullptr, nullptr, at));
    ASSERT_NE(nullptr, entities.back());
  }
  for (int round = 0; round < 200; ++round) {
    if (round % 50 == 49) {
      // Rounds 49, 99, 149 and 199 remove entities 0, 7, 14 and 21, no index twice, and the query
      // right after has to do without them.
      ASSERT_TRUE(Wayfind::RemoveEntityFromWorld(m_world, entities[static_cast<size_t>(round / 50 * 7)]));
    }
    const Nav::CVector centre = round % 4 == 0 ? Nav::CVector(4.0f * multiple(random), 0, 4.0f * multiple(random))
                                               : Nav::CVector(coordinate(random), 0, coordinate(random));
    // One round in five uses 0, 4 or 8, multiples of the pitch that put the bounds on cell
    // borders; the others lie between 0 and 20.
    const float radius = round % 5 == 0 ? 4.0f * static_cast<float>(round % 3) : coordinate(random) / 3 + 10;
    EXPECT_EQ(BruteForce(centre, radius), Query(centre, radius)) << "round " << round;
  }
  ExpectSortedGrid();
}

// A world of MaxEntity 0 has an empty grid: a query answers nothing
// instead of reading a record that does not exist.
TEST_F(EntityGridTest, AnEmptyWorldAnswersNoEntity) {
  ASSERT_NE(nullptr, MakeGrid("0"));
  EXPECT_EQ(0u, Manager()->GetGridRecordCount());
  EXPECT_EQ(nullptr, Manager()->BeginEntityQuery(Nav::CVector(), 100));
  EXPECT_EQ(nullptr, Manager()->NextEntityInQuery());
}

}  // namespace

namespace {

// Wide ranges of cells (a huge radius; a pitch of 0 under OneMeter 0) end
// as soon as no record is left, with the scan's answer.
TEST_F(EntityGridTest, WideCellRangesEndWithTheScansAnswer) {
  struct WideCase {
    const char* oneMeter;
    float radius;
  };
  // A radius of 1e6 over cells of 10 would span some 200,000 cells a side, far too many to visit
  // one by one. 3e38 squared overflows a float to infinity, and finite distances still compare
  // below it.
  const WideCase cases[] = {{"1", 1e6f}, {"1", 3e38f}, {"0", 5}, {"0", 1e6f}};
  for (const WideCase& c : cases) {
    ASSERT_NE(nullptr, MakePerceptionWorld("", "32", "10", "<Aperiodic Name=\"Other\"/>", c.oneMeter));
    ASSERT_NE(nullptr, Manager());
    for (int i = 0; i < 20; ++i)
      AddEntity(nullptr, nullptr, Nav::CVector(static_cast<float>(i * 37 % 50 - 25), 0, static_cast<float>(i * 11 % 40 - 20)));
    // The last centre lies about 424,000 from the origin: radius 1e6 still reaches all the
    // entities from there, radius 5 none.
    const Nav::CVector centres[] = {Nav::CVector(), Nav::CVector(-20, 0, 7), Nav::CVector(3e5f, 0, -3e5f)};
    for (const Nav::CVector& centre : centres)
      EXPECT_EQ(BruteForce(centre, c.radius), Query(centre, c.radius)) << c.oneMeter << " " << c.radius;
    Wayfind::DestroyWorld(m_world);
    m_world = nullptr;
  }
}

}  // namespace
