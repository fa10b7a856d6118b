// The point lock manager, the path object manager, and the constraints and
// heuristics the path finder prices its searches with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "tests/kernel/ai/wayfind/pathfinding/pathfindertestkit.h"

namespace {

class PointLockTest : public PathWorldTest {
protected:
  Nav::CPointLockManager* MakeLockWorld(const std::string& keys) {
    // The service is called "Other" because MakePathWorld's global list expects that name. A null
    // result means the world was refused, which the tests of bad keys look for.
    if (!MakePathWorld(BlockedGrid(3, 3, {}), "0", "", 0.0f, -1.0f,
                       "<Service Name=\"Other\"><Class>CPointLockManager</Class>" + keys + "</Service>"))
      return nullptr;
    return static_cast<Nav::CPointLockManager*>(m_world->GetService(&Nav::g_CPointLockManagerRecord));
  }
  // A test entity in the world that does not think.
  PathTestEntity* Stander(const char* name, const Nav::CVector& at) {
    PathTestEntity* entity = AddMover(name, at, "");
    // Think then returns before asking the path finder, so no action is ever filled and the entity
    // moves only when the test places it.
    if (entity) entity->skipThink = true;
    return entity;
  }
  // The time manager's date, which lock expiries are measured against. It is not the clock value
  // that Step takes as its second argument.
  float Now() const { return Nav::GetCurrentTimeManager()->GetCurrentDate(); }
};

TEST_F(PointLockTest, KeysSizeTheTableAndRefuseNegativeCountsAndBadTruthWords) {
  // The unknown key _x does not stop the world from being made, while the unknown key Radius in
  // the refused list does.
  Nav::CPointLockManager* locks = MakeLockWorld(
      "<MaxLockPerEntity>3</MaxLockPerEntity><ExpirationDelay>-1</ExpirationDelay><GridPitch>2</GridPitch>"
      "<ImmobilityDistance>-1</ImmobilityDistance><AutoLock>FALSE</AutoLock><_x/>");
  ASSERT_NE(nullptr, locks);
  EXPECT_EQ(3, locks->GetMaxLockPerEntity());
  // The table has one block of slots for each of the 32 entity indices of the world, here 32 * 3 =
  // 96.
  EXPECT_EQ(32u * 3u, locks->GetSlotCount());
  EXPECT_EQ(0.25f, locks->GetExpirationDelay());
  EXPECT_EQ(2.0f, locks->GetGridPitch());
  // The distance is kept squared: 0.0025 is 0.05 * 0.05. The negative values given for the delay
  // and the distance are not taken over, and they do not refuse the world either.
  EXPECT_FLOAT_EQ(0.0025f, locks->GetImmobilityDistanceSquared());
  EXPECT_FALSE(locks->GetAutoLock());
  // The last entry would need 2000000000 * 32 = 64 billion slots, more than a 32-bit count can
  // hold.
  const char* refused[] = {"<MaxLockPerEntity>-2</MaxLockPerEntity>", "<AutoLock>often</AutoLock>",
                           "<Radius>3</Radius>", "<MaxLockPerEntity>2000000000</MaxLockPerEntity>"};
  for (const char* keys : refused) {
    // The framework calls these two once per test, so the loop calls them itself to give each set
    // of keys a fresh fixture. The last SetUp is matched by the framework's own TearDown.
    TearDown();
    SetUp();
    EXPECT_EQ(nullptr, MakeLockWorld(keys)) << keys;
  }
}

TEST_F(PointLockTest, CellsTruncateTowardZeroAndNegativeValuesGoOneLower) {
  Nav::CPointLockManager* locks = MakeLockWorld("");
  ASSERT_NE(nullptr, locks);
  // The rows fit a pitch of 5: divide, cut off the fraction, then subtract 1 if the value is
  // negative. So -4.99 gives 0 and then -1, while -5 gives -1 and then -2. A plain floor would put
  // -5 in cell -1, so queries must use this same rule for their bounds.
  const struct {
    float x;
    int32_t cell;
  } cells[] = {{-0.1f, -1}, {-0.15f, -1}, {-5.0f, -2}, {-4.99f, -1}, {0.0f, 0}, {4.99f, 0}, {5.0f, 1}};
  for (const auto& row : cells) EXPECT_EQ(row.cell, locks->CellOf(row.x)) << row.x;
  EXPECT_EQ(-2147483647, locks->CellOf(-1e30f)) << "far values keep to the last cells";
  // Not-a-number has no cell of its own and ends up in the same lowest cell as far negative
  // values.
  EXPECT_EQ(-2147483647, locks->CellOf(std::nanf("")));
}

TEST_F(PointLockTest, LockRenewsNearPointsAndReplacesTheEarliestWhenFull) {
  // One of the three slots is reserved for the automatic lock, so only two explicit locks fit at a
  // time.
  Nav::CPointLockManager* locks = MakeLockWorld("<MaxLockPerEntity>3</MaxLockPerEntity>");
  ASSERT_NE(nullptr, locks);
  PathTestEntity* a = Stander("a", Nav::CVector(0, 0, 0));
  ASSERT_NE(nullptr, a);
  Step();
  Nav::CPointLock* first = locks->Lock(a, Nav::CVector(1, 0, 1), 5.0f);
  Nav::CPointLock* second = locks->Lock(a, Nav::CVector(2, 0, 2), 2.0f);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_NE(first, second);
  EXPECT_EQ(first, locks->Lock(a, Nav::CVector(1.1f, 0, 1), 7.0f)) << "within the immobility distance: renewed";
  EXPECT_FLOAT_EQ(Now() + 7.0f, first->expiry);
  // Renewal changes the expiry but keeps the stored position at 1.0, so a series of small shifts
  // is always measured from the original point.
  EXPECT_EQ(1.0f, first->position.x);
  // Both explicit slots are in use: the first now expires 7 s from now and the second 2 s from
  // now, so the second is overwritten.
  Nav::CPointLock* third = locks->Lock(a, Nav::CVector(3, 0, 3), 1.0f);
  EXPECT_EQ(second, third) << "the slot that expires first is taken";
  EXPECT_EQ(3.0f, third->position.x);
  // The slot just reused expires in 1 s against 7 s for the first, so it is replaced again.
  Nav::CPointLock* fourth = locks->Lock(a, Nav::CVector(4, 0, 4), 0.0f);
  EXPECT_EQ(third, fourth);
  EXPECT_FLOAT_EQ(Now() + 0.25f, fourth->expiry) << "duration 0: the expiration delay";
  // Lock accepts a nearby point but Unlock does not, so a caller has to unlock with the position
  // that was stored, not the one it last passed to Lock.
  locks->Unlock(a, Nav::CVector(1.1f, 0, 1));
  EXPECT_EQ(a, first->owner) << "Unlock needs the exact point";
  locks->Unlock(a, Nav::CVector(1, 0, 1));
  EXPECT_EQ(nullptr, first->owner);
}

TEST_F(PointLockTest, OneSlotPerEntityLeavesOnlyTheAutomaticLock) {
  // A count of 0 is raised to 1 rather than refused as negative counts are. That one slot belongs
  // to the automatic lock, so an explicit lock finds no room.
  Nav::CPointLockManager* locks = MakeLockWorld("<MaxLockPerEntity>0</MaxLockPerEntity>");
  ASSERT_NE(nullptr, locks);
  PathTestEntity* a = Stander("a", Nav::CVector(3, 0, 3));
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(1, locks->GetMaxLockPerEntity());
  EXPECT_EQ(nullptr, locks->Lock(a, Nav::CVector(1, 0, 1), 1.0f));
}

TEST_F(PointLockTest, EntitiesOutsideTheTableTouchNoSlot) {
  Nav::CPointLockManager* locks = MakeLockWorld("<MaxLockPerEntity>2</MaxLockPerEntity>");
  ASSERT_NE(nullptr, locks);
  PathTestEntity* inside = Stander("in", Nav::CVector());
  ASSERT_NE(nullptr, inside);
  ASSERT_EQ(0, inside->GetIndex());
  ASSERT_NE(nullptr, locks->Lock(inside, Nav::CVector(1, 0, 1), 5.0f));
  // Created but not added to the world, so it has no index and the test has to destroy it itself.
  PathTestEntity* outside = AddMover("out", Nav::CVector(), "", false);
  ASSERT_NE(nullptr, outside);
  ASSERT_EQ(-1, outside->GetIndex());
  EXPECT_EQ(nullptr, locks->Lock(outside, Nav::CVector(1, 0, 1), 1.0f)) << "index -1 would be slots -2 and -1";
  // Neither call may touch the table for an entity without an index. The query below proves it by
  // finding the other entity's lock still in place.
  locks->Unlock(outside, Nav::CVector(1, 0, 1));
  locks->ReleaseEntityLocks(outside);
  EXPECT_EQ(nullptr, locks->Lock(nullptr, Nav::CVector(), 1.0f));
  // The second argument of BeginQuery is a squared radius: 0.01 stands for 0.1.
  EXPECT_NE(nullptr, locks->BeginQuery(Nav::CVector(1, 0, 1), 0.01f)) << "the other entity's lock is intact";
  Wayfind::DestroyEntity(outside);
  ASSERT_TRUE(Wayfind::RemoveEntityFromWorld(m_world, inside));
  EXPECT_EQ(nullptr, locks->BeginQuery(Nav::CVector(1, 0, 1), 0.01f)) << "leaving the world frees its locks";
  Wayfind::DestroyEntity(inside);
}

// Compares the sorted index with a plain scan over all slots. The world is never stepped here, so
// nothing expires and no automatic lock appears; each entity has 8 of its 9 slots for explicit
// locks, and later rounds have to replace earlier ones.
TEST_F(PointLockTest, QueriesFindExactlyTheLockedPointsStrictlyWithinTheRadius) {
  Nav::CPointLockManager* locks = MakeLockWorld("<MaxLockPerEntity>9</MaxLockPerEntity>");
  ASSERT_NE(nullptr, locks);
  std::vector<PathTestEntity*> entities;
  for (int i = 0; i < 12; ++i) entities.push_back(Stander(("e" + std::to_string(i)).c_str(), Nav::CVector()));
  // The fixed seed makes each run use the same sequence, so a failing round can be repeated.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-22.0f, 22.0f);
  for (int round = 0; round < 300; ++round) {
    PathTestEntity* owner = entities[random() % entities.size()];
    const Nav::CVector point(coordinate(random), 0.0f, coordinate(random));
    if (random() % 4 == 0) locks->Unlock(owner, point);
    ASSERT_NE(nullptr, locks->Lock(owner, point, 100.0f));
    // Locks are added in all 300 rounds but compared only in every tenth, which gives 30 * 10 =
    // 300 queries on a table in different states.
    if (round % 10 != 0) continue;
    for (int q = 0; q < 10; ++q) {
      const Nav::CVector centre(coordinate(random), 0.0f, coordinate(random));
      // Radii run from 0.5 to 12.4, so some queries stay within a cell or two and others span
      // several.
      const float radius = 0.5f + static_cast<float>(random() % 120) / 10.0f;
      // A multiset, so a record returned twice by the query makes the comparison fail; a set would
      // hide it.
      std::multiset<const Nav::CPointLock*> expected;
      for (uint32_t s = 0; s < locks->GetSlotCount(); ++s) {
        const Nav::CPointLock* record = locks->GetRecord(s);
        if (record->owner && Nav::PointSquaredDistance(record->position, centre) < radius * radius)
          expected.insert(record);
      }
      std::multiset<const Nav::CPointLock*> found;
      for (Nav::CPointLock* record = locks->BeginQuery(centre, radius * radius); record;
           record = locks->NextQueryResult())
        found.insert(record);
      ASSERT_EQ(expected, found) << "round " << round;
    }
  }
  // Records are ordered by cellX, then cellZ, then slot. Comparing slots strictly on equal cells
  // also proves that no slot appears twice in the index.
  for (uint32_t i = 0; i + 1 < locks->GetSlotCount(); ++i) {
    const Nav::CPointLock* a = locks->GetRecord(locks->GetSortedSlot(i));
    const Nav::CPointLock* b = locks->GetRecord(locks->GetSortedSlot(i + 1));
    ASSERT_TRUE(a->cellX < b->cellX || (a->cellX == b->cellX && (a->cellZ < b->cellZ ||
                                                               (a->cellZ == b->cellZ && a->slot < b->slot))))
        << "the index stays sorted at " << i;
  }
}

TEST_F(PointLockTest, QueriesAcrossTheZeroCellBoundary) {
  // With a distance of 0 the points at -0.12 and 0.01 stay separate locks instead of one renewing
  // the other.
  Nav::CPointLockManager* locks = MakeLockWorld("<ImmobilityDistance>0</ImmobilityDistance>");
  ASSERT_NE(nullptr, locks);
  PathTestEntity* a = Stander("a", Nav::CVector());
  ASSERT_NE(nullptr, locks->Lock(a, Nav::CVector(-0.12f, 0, 0), 9.0f));
  ASSERT_NE(nullptr, locks->Lock(a, Nav::CVector(0.01f, 0, 0), 9.0f));
  ASSERT_NE(nullptr, locks->Lock(a, Nav::CVector(-5.0f, 0, 0), 9.0f));
  // Covers x from -0.15 to -0.05. The lock at -0.12 is 0.02 away and found; the one at 0.01 is
  // 0.11 away and left out.
  Nav::CPointLock* only = locks->BeginQuery(Nav::CVector(-0.1f, 0, 0), 0.05f * 0.05f);
  ASSERT_NE(nullptr, only);
  EXPECT_EQ(-0.12f, only->position.x);
  EXPECT_EQ(-1, only->cellX);
  EXPECT_EQ(nullptr, locks->NextQueryResult());
  int found = 0;
  // Covers x from -0.15 to 0.05, on both sides of the cell boundary at 0. The locks are 0.07 and
  // 0.06 away, so both count.
  for (Nav::CPointLock* record = locks->BeginQuery(Nav::CVector(-0.05f, 0, 0), 0.1f * 0.1f); record;
       record = locks->NextQueryResult())
    ++found;
  EXPECT_EQ(2, found) << "cells -1 and 0";
  // The point lies exactly on a cell edge. Its lock was filed under cell -2, so the query must
  // reach down to that cell to find it.
  Nav::CPointLock* far = locks->BeginQuery(Nav::CVector(-5.0f, 0, 0), 0.01f);
  ASSERT_NE(nullptr, far);
  EXPECT_EQ(-2, far->cellX);
}

TEST_F(PointLockTest, StandingStillLocksAutomaticallyRenewsAndMovingFreesAtOnce) {
  Nav::CPointLockManager* locks = MakeLockWorld("");
  ASSERT_NE(nullptr, locks);
  PathTestEntity* a = Stander("a", Nav::CVector(3, 0, 3));
  ASSERT_NE(nullptr, a);
  // The entity is the first in the world and has index 0, and the first slot of its block is the
  // automatic one, hence record 0.
  const Nav::CPointLock* automatic = locks->GetRecord(0);
  // Goes through the query rather than reading the record, so it also checks that the index was
  // updated. Other locks at the same place are passed over.
  auto lockedAt = [&](float x) {
    for (Nav::CPointLock* record = locks->BeginQuery(Nav::CVector(x, 0, 3), 0.01f); record;
         record = locks->NextQueryResult())
      if (record == automatic) return true;
    return false;
  };
  Step(0.1f);
  // The first update only notes the place and a date half a second ahead. Without an owner the
  // slot does not yet count as a lock.
  EXPECT_EQ(nullptr, automatic->owner);
  const float stillSince = Now();
  EXPECT_FLOAT_EQ(stillSince + 0.5f, automatic->expiry) << "first seen here";
  float lockedSince = -1.0f;
  float expiry = automatic->expiry;
  int renewals = 0;
  for (int frame = 0; frame < 20; ++frame) {
    Step(0.1f);
    const float now = Now();
    if (lockedSince < 0.0f) {
      // The comparison is strict, so a frame that lands exactly on the half second does not lock
      // yet.
      const bool due = now > stillSince + 0.5f;
      ASSERT_EQ(due, lockedAt(3.0f)) << "standing still for half a second locks, at " << now - stillSince;
      if (!due) continue;
      lockedSince = now;
    } else if (now > expiry) {
      ++renewals;
    } else {
      // Between renewals the expiry must not move. A manager that renewed on each frame would fail
      // here.
      EXPECT_EQ(expiry, automatic->expiry) << "kept until it expires";
      continue;
    }
    EXPECT_EQ(a, automatic->owner);
    EXPECT_FLOAT_EQ(now + 0.25f, automatic->expiry) << "renewed for the expiration delay";
    expiry = automatic->expiry;
  }
  // The 20 frames cover 2 s. If the lock starts at 0.6 s, renewals come at 0.9, 1.2, 1.5 and 1.8
  // s; rounding may start it one frame earlier and allow a fifth, so the test asks for at least 4.
  EXPECT_GE(renewals, 4) << "every 0.3 s (the first frame past 0.25 s)";
  a->Place(Nav::CVector(3.2f, 0, 3));
  Step(0.1f);
  EXPECT_EQ(nullptr, automatic->owner) << "moving 0.2 m frees it at once";
  EXPECT_FALSE(lockedAt(3.0f));
}

TEST_F(PointLockTest, ExplicitLocksExpireAtTheFirstUpdateAfterTheirDate) {
  // Automatic locking is off so that only the explicit lock can own a slot.
  Nav::CPointLockManager* locks = MakeLockWorld("<AutoLock>no</AutoLock>");
  ASSERT_NE(nullptr, locks);
  PathTestEntity* a = Stander("a", Nav::CVector());
  Step(0.5f);
  Nav::CPointLock* lock = locks->Lock(a, Nav::CVector(7, 0, 7), 2.0f);
  ASSERT_NE(nullptr, lock);
  const float expiry = lock->expiry;
  // The lock is made at 0.5 s and lasts until 2.5 s. It is still owned at the update that lands on
  // 2.5 s, because expiry is strict, and is freed by the one at 3.0 s.
  while (Now() <= expiry) {
    EXPECT_EQ(a, lock->owner);
    Step(0.5f);
  }
  EXPECT_EQ(nullptr, lock->owner);
  locks->ResetLocks();
  EXPECT_EQ(1.0f, lock->position.y);
  // A free slot carries the largest cell number, so in an index sorted by cellX it comes after the
  // slots in use.
  EXPECT_EQ(2147483647, lock->cellX);
}

// ---- path objects

class PathObjectTest : public PathWorldTest {
protected:
  // The extra graph children go into the grid's own XML, which is where a test asks for the graph
  // to be kept up to date with path objects.
  Nav::CPathObjectManager* MakeObjectWorld(const std::string& keys, const std::string& graphExtra = "") {
    if (!MakePathWorld(BlockedGrid(3, 3, {}), "0", "", 0.0f, -1.0f,
                       "<Service Name=\"Other\"><Class>CPathObjectManager</Class>" + keys + "</Service>", graphExtra))
      return nullptr;
    return static_cast<Nav::CPathObjectManager*>(m_world->GetService(&Nav::g_CPathObjectManagerRecord));
  }
  PathTestObject* AddObject(const char* name) {
    Nav::CData* definition = LoadDefinition("<Entity><Class>CPathTestObject</Class></Entity>");
    Wayfind::SetCurrentWorld(m_world);
    Nav::CEntity* entity = Wayfind::CreateEntity(name, definition, 1, nullptr);
    if (!entity) return nullptr;
    // The result is ignored and the entity returned in either case, so a test can look at an
    // object that the manager turned away.
    Wayfind::AddEntityToWorld(m_world, entity);
    return static_cast<PathTestObject*>(entity);
  }
};

TEST_F(PathObjectTest, TheWorldHooksKeepTwentyObjectsAndAnnounceGraphsKeptUpToDate) {
  Nav::CPathObjectManager* manager =
      MakeObjectWorld("", "<UpdateWithPathObjects>1</UpdateWithPathObjects>");
  ASSERT_NE(nullptr, manager);
  std::vector<PathTestObject*> objects;
  // One more than the manager holds without a MaxNbPathObjects key. All of them still fit the 32
  // entities of the world, as does the walker added later.
  for (int i = 0; i < 21; ++i) objects.push_back(AddObject(("o" + std::to_string(i)).c_str()));
  EXPECT_EQ(20u, manager->GetCount()) << "the 21st is refused";
  EXPECT_EQ(std::vector<std::string>{"attach 9"}, objects[0]->log) << "told of the grid on arrival";
  EXPECT_TRUE(objects[20]->log.empty());
  EXPECT_FALSE(manager->AddPathObject(objects[20]));
  ASSERT_TRUE(Wayfind::RemoveEntityFromWorld(m_world, objects[3]));
  EXPECT_EQ(19u, manager->GetCount());
  EXPECT_EQ("leave", objects[3]->log.back());
  // Later objects move down one place when an earlier one goes, so an index into the manager is
  // valid only until the next removal.
  EXPECT_EQ(objects[4], manager->GetPathObject(3)) << "the order is kept";
  EXPECT_FALSE(manager->RemovePathObject(objects[3])) << "gone already";
  // The log holds the attach line and two leave lines. The second came from the failed removal
  // just above: the object is told to leave even when the manager no longer holds it.
  EXPECT_EQ(2u, objects[3]->log.size() - 1) << "but it was told to leave again";
  Nav::CSpatialGraph* grid = Grid();
  // Calls the hook directly, so the grid still exists and can report its 9 vertices.
  EXPECT_TRUE(manager->OnGraphRemoved(grid));
  EXPECT_EQ("detach 9", objects[0]->log.back());
  EXPECT_FALSE(manager->AddPathObject(AddMover("walker", Nav::CVector(), ""))) << "not a path object";
}

TEST_F(PathObjectTest, AGraphNotKeptUpToDateIsNeverAnnounced) {
  Nav::CPathObjectManager* manager = MakeObjectWorld("<MaxNbPathObjects>2</MaxNbPathObjects>");
  ASSERT_NE(nullptr, manager);
  PathTestObject* object = AddObject("o");
  EXPECT_EQ(1u, manager->GetCount());
  // The object is held but was told nothing, because this graph was made without
  // UpdateWithPathObjects.
  EXPECT_TRUE(object->log.empty());
  AddObject("p");
  AddObject("q");
  EXPECT_EQ(2u, manager->GetCount());
}

TEST_F(PathObjectTest, NegativeSizesAndKeysWithoutValuesAreRefused) {
  const char* refused[] = {"<MaxNbPathObjects>-1</MaxNbPathObjects>", "<CallbackSize>-5</CallbackSize>",
                           "<CallbackSize/>", "<Objects>3</Objects>"};
  for (const char* keys : refused) {
    TearDown();
    SetUp();
    EXPECT_EQ(nullptr, MakeObjectWorld(keys)) << keys;
  }
}

void PathTestCallback(int32_t, Nav::CPathFinder*) {}
// Does the same as the callback above, but is a different function, so a test can try to
// unregister with the wrong one.
void OtherPathTestCallback(int32_t, Nav::CPathFinder*) {}

TEST_F(PathObjectTest, CallbacksDoubleTheirListInOrderAndPathFindersRegister) {
  Nav::CPathObjectManager* manager = MakeObjectWorld("<CallbackSize>2</CallbackSize>");
  ASSERT_NE(nullptr, manager);
  Nav::CPathFinder* fake[4] = {};
  for (int i = 0; i < 3; ++i) {
    // Made-up addresses 16, 32 and 48 serve only to tell the entries apart. They must never be
    // dereferenced, so the test must not let these callbacks run on a real path finder function.
    fake[i] = reinterpret_cast<Nav::CPathFinder*>(static_cast<uintptr_t>(16 * (i + 1)));
    EXPECT_GE(manager->RegisterCallback(PathTestCallback, fake[i], nullptr), 0);
  }
  // The list starts with room for 2, so the third entry doubles it to 4. The order check that
  // follows shows that growing keeps the entries in place.
  EXPECT_EQ(4u, manager->GetCallbacks()->GetCapacity());
  std::vector<Nav::CPathFinder*> order;
  for (auto it = manager->GetCallbacks()->Begin(); !it.IsEnd(); ++it) order.push_back((*it).pathFinder);
  EXPECT_EQ((std::vector<Nav::CPathFinder*>{fake[0], fake[1], fake[2]}), order);
  manager->UnregisterCallback(OtherPathTestCallback, fake[1], nullptr);
  EXPECT_EQ(3u, manager->GetCallbacks()->GetCount()) << "all three fields must match";
  manager->UnregisterCallback(PathTestCallback, fake[1], nullptr);
  EXPECT_EQ(2u, manager->GetCallbacks()->GetCount());
  PathTestEntity* mover = AddMover("m", Nav::CVector(1, 0, 1), "<Graph>grid</Graph>");
  Nav::CPathFinder* finder = PathFinderOf(mover);
  ASSERT_NE(nullptr, finder);
  EXPECT_EQ(3u, manager->GetCallbacks()->GetCount());
  // New entries go to the end of the list, so the tail is the one that the mover's path finder
  // registered for itself.
  const Nav::PathObjectCallBack& entry = *manager->GetCallbacks()->At(manager->GetCallbacks()->IndexOf(
      Nav::CVarList<Nav::PathObjectCallBack>::CIterator(manager->GetCallbacks()->GetTail())));
  EXPECT_EQ(finder, entry.pathFinder);
  EXPECT_EQ(mover, entry.entity);
  mover->goal = Nav::CVector(2, 0, 2);
  // Two updates let the path finder work on its goal first, so the flag is known to be 0 before
  // the callback raises it.
  Step();
  Step();
  EXPECT_EQ(0, finder->forceReplan);
  entry.function(7, entry.pathFinder);
  EXPECT_EQ(1, finder->forceReplan) << "a change forces a new search";
  ASSERT_TRUE(Wayfind::RemoveEntityFromWorld(m_world, mover));
  Wayfind::DestroyEntity(mover);
  // Only the first and third made-up entries are left. An entry that outlived its path finder
  // would make the manager call into freed memory.
  EXPECT_EQ(2u, manager->GetCallbacks()->GetCount()) << "the path finder unregisters when it goes";
}

// ---- constraints and heuristics

class PathConstraintTest : public PathWorldTest {};

TEST_F(PathConstraintTest, StealthCountsWatchersWithinTheRadiusInclusiveThatSeeTheEnd) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(3, 3, {})));
  Nav::CConstraintStealthPath stealth;
  EXPECT_EQ(100.0f, stealth.m_penalty);
  EXPECT_EQ(20.0f, stealth.m_radius);
  // The end at x = 1 is exactly 20 from the threat at x = 21. The cost is the length 1 plus the
  // penalty 100.
  ASSERT_TRUE(stealth.AddThreatPoint(Nav::CVector(21, 0, 0)));
  s_blocked = [](const PathTestSight& sight) { return sight.mode == 1 && sight.to.x == 5.0f; };
  float cost = 0.0f;
  ASSERT_TRUE(stealth.GetPointCost(nullptr, Nav::CVector(), Nav::CVector(1, 0, 0), &cost));
  EXPECT_EQ(101.0f, cost) << "exactly at the radius counts";
  // Now 20.01 away, just past the radius, so only the length remains.
  stealth.m_threatPoints[0] = Nav::CVector(21.01f, 0, 0);
  ASSERT_TRUE(stealth.GetPointCost(nullptr, Nav::CVector(), Nav::CVector(1, 0, 0), &cost));
  EXPECT_EQ(1.0f, cost);
  // Only 4 away, well within the radius, but the sight callback reports any line to x = 5 as
  // blocked, so no penalty is added.
  stealth.m_threatPoints[0] = Nav::CVector(5, 0, 0);
  // Drops the sights of the earlier calls, so the count below belongs to the next one alone.
  s_sights.clear();
  ASSERT_TRUE(stealth.GetPointCost(nullptr, Nav::CVector(), Nav::CVector(1, 0, 0), &cost));
  EXPECT_EQ(1.0f, cost) << "a threat that cannot see the end";
  ASSERT_EQ(1u, s_sights.size());
  EXPECT_EQ(1.0f, s_sights[0].from.x) << "from the end to the threat";
  // The list already holds one threat, so 19 more fill it to 20.
  for (int i = 1; i < 20; ++i) EXPECT_TRUE(stealth.AddThreatPoint(Nav::CVector()));
  EXPECT_FALSE(stealth.AddThreatPoint(Nav::CVector())) << "20 at most";
  EXPECT_EQ(20, stealth.m_pointCount);
  const Nav::CEdge* edge = Grid()->GetEdge(0);
  stealth.m_pointCount = 0;
  ASSERT_TRUE(stealth.GetEdgeCost(nullptr, edge, &cost));
  EXPECT_EQ(1.0f, cost);
}

TEST_F(PathConstraintTest, TheConeVisionStealthCountsOnlyThreatsLookingAtTheEnd) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(3, 3, {})));
  PathTestEntity* watcher = AddMover("w", Nav::CVector(10, 0, 0), "");
  ASSERT_NE(nullptr, watcher);
  static_cast<Nav::CEntityVisualAcuteness*>(watcher->CreateAttribute(&Nav::g_CEntityVisualAcutenessRecord))
      ->SetAngle(45.0f);
  watcher->SetYaw(-90.0f);
  Nav::CConstraintConeVisionStealthPath cone;
  // The entity itself is added, not a position, so turning it later changes the next cost without
  // adding it again. It stands 9 from the end, within the radius, which leaves its facing to
  // decide.
  ASSERT_TRUE(cone.AddThreatEntity(watcher));
  float cost = 0.0f;
  ASSERT_TRUE(cone.GetPointCost(nullptr, Nav::CVector(), Nav::CVector(1, 0, 0), &cost));
  EXPECT_EQ(101.0f, cost) << "it faces -x, towards the end";
  watcher->SetYaw(90.0f);
  ASSERT_TRUE(cone.GetPointCost(nullptr, Nav::CVector(), Nav::CVector(1, 0, 0), &cost));
  EXPECT_EQ(1.0f, cost) << "its back is turned";
}

TEST_F(PathConstraintTest, TheFleeFactorGrowsAsTheThreatNearsTheSegment) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(3, 3, {})));
  Nav::CConstraintPointToFleePath flee;
  // The point of the segment closest to this threat is (1, 0, 0), which is 20 away. The factor is
  // 1 + 20 * ((20 - d) / 20)^3, so at d = 20 it is 1 and at d = 0 it is 21.
  ASSERT_TRUE(flee.AddThreatPoint(Nav::CVector(1, 0, 20)));
  EXPECT_EQ(1.0f, flee.ThreatFactor(Nav::CVector(), Nav::CVector(2, 0, 0))) << "d = R";
  flee.m_threatPoints[0] = Nav::CVector(1, 0, 0);
  EXPECT_EQ(21.0f, flee.ThreatFactor(Nav::CVector(), Nav::CVector(2, 0, 0))) << "d = 0";
  float cost = 0.0f;
  ASSERT_TRUE(flee.GetPointCost(nullptr, Nav::CVector(), Nav::CVector(2, 0, 0), &cost));
  // The factor multiplies the length: 2 * 21.
  EXPECT_EQ(42.0f, cost);
  flee.m_threatPoints[0] = Nav::CVector(12, 0, 0);
  // The threat at x = 12 lies past the end at x = 2, so the distance is 10 and the factor 1 + 20 *
  // 0.125 = 3.5. Measured to the endless line it would be 0 and give 21.
  const float beyond = 1.0f + 20.0f * std::pow(10.0f / 20.0f, 3.0f);
  EXPECT_FLOAT_EQ(beyond, flee.ThreatFactor(Nav::CVector(), Nav::CVector(2, 0, 0))) << "measured to the end";
  const float still = flee.ThreatFactor(Nav::CVector(4, 0, 0), Nav::CVector(4, 0, 0));
  // From x = 4 to the threat is 8, which gives 1 + 20 * 0.216 = 5.32. With no length there is no
  // direction to project on, and dividing by that length would yield NaN.
  EXPECT_FLOAT_EQ(1.0f + 20.0f * std::pow(12.0f / 20.0f, 3.0f), still) << "a point segment: from its start";
  ASSERT_TRUE(flee.GetPointCost(nullptr, Nav::CVector(4, 0, 0), Nav::CVector(4, 0, 0), &cost));
  EXPECT_EQ(0.0f, cost) << "not NaN";
}

TEST_F(PathConstraintTest, TheSphereForbidsEverythingOutsideAndEverythingAtRadiusZero) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(3, 3, {})));
  Nav::CSphereConstraint sphere;
  float cost = 0.0f;
  EXPECT_FALSE(sphere.GetPointCost(nullptr, Nav::CVector(), Nav::CVector(), &cost)) << "radius 0";
  sphere.m_radius = 2.0f;
  sphere.m_centre = Nav::CVector(1, 0, 0);
  EXPECT_TRUE(sphere.GetPointCost(nullptr, Nav::CVector(), Nav::CVector(3, 0, 0), &cost)) << "inclusive";
  // The cost is the plain length of 3 from the origin. The centre and radius decide only whether
  // the move is allowed.
  EXPECT_EQ(3.0f, cost);
  EXPECT_FALSE(sphere.GetPointCost(nullptr, Nav::CVector(), Nav::CVector(3.01f, 0, 0), &cost));
  sphere.m_centre = Nav::CVector(0, 0, 0);
  sphere.m_radius = 0.5f;
  int allowed = 0;
  // The origin is a corner with two neighbours, each 1 away and outside the radius of 0.5. Both
  // edges that end there pass although they start outside, so it is the end of an edge that
  // counts.
  for (uint32_t e = 0; e < Grid()->GetEdgeSlotsUsed(); ++e)
    if (Grid()->GetEdge(e) && sphere.GetEdgeCost(nullptr, Grid()->GetEdge(e), &cost)) ++allowed;
  EXPECT_EQ(2, allowed) << "only the edges into the origin";
  PathTestEntity* mover = AddMover("m", Nav::CVector(), "<Graph>grid</Graph>");
  Nav::CPathFinder* finder = PathFinderOf(mover);
  ASSERT_NE(nullptr, finder);
  EXPECT_TRUE(finder->SetConstraint(&sphere)) << "its parents reach CConstraint";
  // Setting the constraint also hands it the path finder's graph.
  EXPECT_EQ(Grid(), sphere.GetGraph());
  // A null constraint is refused and the current one stays in use.
  EXPECT_FALSE(finder->SetConstraint(nullptr));
  EXPECT_EQ(&sphere, finder->GetConstraint());
}

Nav::IConstraintClass g_pathTestLooseRecord;
// Derives from a real constraint in C++, but its record is registered without a parent.
// SetConstraint goes by the chain of records, so the C++ base class does not help.
class PathTestLooseConstraint : public Nav::CConstraintShortestPath {
public:
  const Nav::IConstraintClass* GetClass() const override { return &g_pathTestLooseRecord; }
};

TEST_F(PathConstraintTest, SetConstraintRefusesClassesOutsideTheConstraintFamilyTree) {
  ASSERT_NE(nullptr, MakePathWorld(BlockedGrid(3, 3, {})));
  g_pathTestLooseRecord.Register("CPathTestLooseConstraint", nullptr, nullptr);
  PathTestEntity* mover = AddMover("m", Nav::CVector(), "");
  Nav::CPathFinder* finder = PathFinderOf(mover);
  ASSERT_NE(nullptr, finder);
  PathTestLooseConstraint loose;
  EXPECT_FALSE(finder->SetConstraint(&loose));
  EXPECT_EQ(&finder->defaultConstraint, finder->GetConstraint());
  for (const char* name : {"CConstraintStealthPath", "CConstraintConeVisionStealthPath",
                           "CConstraintPointToFleePath", "CSphereConstraint"}) {
    Nav::IConstraintClass* record = static_cast<Nav::IConstraintClass*>(Nav::IConstraintClass::FindByName(name));
    ASSERT_NE(nullptr, record);
    ASSERT_NE(nullptr, record->GetFactory()) << name;
    Nav::IConstraint* made = record->GetFactory()();
    EXPECT_EQ(record, made->GetClass());
    EXPECT_TRUE(finder->SetConstraint(made)) << name;
    // Puts the path finder's own constraint back before the delete, so it is never left pointing
    // at a freed object.
    finder->SetConstraint(&finder->defaultConstraint);
    delete made;
  }
}

TEST_F(PathConstraintTest, ThePathCostHeuristicReadsTheTableOverItsScale) {
  SpatialGraphFixture chain;
  chain.vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  chain.edges = {{0, 1}, {1, 2}};
  // The file is this text without its terminating zero, then a 4-byte version, a 4-byte scale and
  // one byte per pair of vertices.
  std::string table = "Wayfind PathCost Data";
  const int32_t version = 1;
  const float scale = 10.0f;
  table.append(reinterpret_cast<const char*>(&version), 4);
  table.append(reinterpret_cast<const char*>(&scale), 4);
  // Three rows of three, with the start as the row and the goal as the column. From 0 to 2 the
  // entry is 25, and 25 / 10 gives the 2.5 expected below.
  const uint8_t entries[9] = {0, 10, 25, 10, 0, 15, 255, 255, 0};
  table.append(reinterpret_cast<const char*>(entries), 9);
  PutFile("chain.cost", table);
  ASSERT_NE(nullptr, MakePathWorld(chain, "0", "", 0.0f, -1.0f, "",
                                   "<AdditionalData><Class>CPathCostData</Class><RawData>chain.cost</RawData>"
                                   "</AdditionalData>"));
  Nav::IHeuristic* heuristic = Nav::IHeuristicClass::FindByName("CPathCostHeuristic")->GetFactory()();
  ASSERT_NE(nullptr, heuristic);
  float estimate = -1.0f;
  EXPECT_FALSE(heuristic->EstimateVertices(nullptr, Grid()->GetVertex(0), Grid()->GetVertex(2), &estimate))
      << "no graph yet";
  heuristic->SetGraph(Grid());
  EXPECT_TRUE(heuristic->EstimateVertices(nullptr, Grid()->GetVertex(0), Grid()->GetVertex(2), &estimate));
  EXPECT_FLOAT_EQ(2.5f, estimate);
  EXPECT_FALSE(heuristic->EstimateVertices(nullptr, Grid()->GetVertex(2), Grid()->GetVertex(0), &estimate))
      << "255 is unknown";
  // Free points have no entry in the table, so the heuristic answers 0 even for points far apart.
  // An estimate of 0 never exceeds the true cost, so it cannot mislead an A* search.
  EXPECT_TRUE(heuristic->EstimatePoints(nullptr, Nav::CPointWrapper(Nav::CVector(5, 0, 5)), Nav::CPointWrapper(),
                                        &estimate));
  EXPECT_EQ(0.0f, estimate);
  delete heuristic;
}

}  // namespace
