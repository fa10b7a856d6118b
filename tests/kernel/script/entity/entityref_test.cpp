// The counting of entity references: copies, assignments and drops keep the
// record's count, a record whose count reaches 0 goes to the free list once,
// a count at its limit keeps the record for ever, and references that outlive
// their entity read null.
#include <vector>

#include "libs/memory/memorymanager.h"
#include "tests/kernel/script/entity/entityfixture.h"

namespace {

class EntityRefTest : public EntityFixture {};

int CountOf(const EntityRefRecord* record) { return record->m_count; }

TEST_F(EntityRefTest, NullReferencesCountNothing) {
  const int freeBefore = GetFreeEntityRefRecordCount();
  {
    EntityRef empty;
    EntityRef fromNull(nullptr);
    EntityRef copy(empty);
    EntityRef assigned;
    assigned = fromNull;
    EXPECT_EQ(nullptr, copy.Get());
    EXPECT_EQ(nullptr, assigned.GetRecord());
    Entity* target = Make(g_entityType);
    assigned.Set(target);
    EXPECT_EQ(2, target->GetRefCount());
    assigned = empty;
    EXPECT_EQ(nullptr, assigned.Get());
    EXPECT_EQ(1, target->GetRefCount());
    assigned.Set(target);
    assigned.Set(nullptr);
    EXPECT_EQ(1, target->GetRefCount());
  }
  EXPECT_EQ(freeBefore, GetFreeEntityRefRecordCount());
}

TEST_F(EntityRefTest, AssignmentMovesTheCountsBetweenRecords) {
  Entity* first = Make(g_entityType);
  Entity* second = Make(g_entityType);
  EntityRef a(first);
  EntityRef b(first);
  EntityRef c(second);
  EXPECT_EQ(3, first->GetRefCount());
  EXPECT_EQ(2, second->GetRefCount());

  // Between references to one record nothing changes.
  a = b;
  EXPECT_EQ(first, a.Get());
  EXPECT_EQ(3, first->GetRefCount());

  // Between records the old one counts down, the new one up.
  a = c;
  EXPECT_EQ(second, a.Get());
  EXPECT_EQ(2, first->GetRefCount());
  EXPECT_EQ(3, second->GetRefCount());
  b = a;
  EXPECT_EQ(1, first->GetRefCount());
  EXPECT_EQ(4, second->GetRefCount());
  a.Set(first);
  EXPECT_EQ(2, first->GetRefCount());
  EXPECT_EQ(3, second->GetRefCount());
  EXPECT_EQ(first, a.Get());
  EXPECT_EQ(second, b.Get());
  EXPECT_EQ(second, c.Get());
}

TEST_F(EntityRefTest, SelfAssignmentKeepsTheCount) {
  Entity* target = Make(g_entityType);
  EntityRefRecord* record = target->GetRefRecord();
  const int freeBefore = GetFreeEntityRefRecordCount();
  {
    EntityRef only(target);
    EntityRef& same = only;
    only = same;
    EXPECT_EQ(2, CountOf(record));
    EXPECT_EQ(target, only.Get());

    // Once the entity is gone the reference holds the only count: assigning
    // it to itself must not let the record go on the way.
    Delete(target);
    EXPECT_EQ(1, CountOf(record));
    only = same;
    EXPECT_EQ(1, CountOf(record));
    EXPECT_EQ(freeBefore, GetFreeEntityRefRecordCount());
    EXPECT_EQ(nullptr, only.Get());
  }
  EXPECT_EQ(freeBefore + 1, GetFreeEntityRefRecordCount());

  // One short of the limit a self-assignment leaves the count short of it,
  // so the record can still be freed.
  Entity* next = Make(g_entityType);
  EntityRefRecord* nextRecord = next->GetRefRecord();
  {
    EntityRef holder(next);
    for (int count = 2; count < 0xFFFE; ++count) nextRecord->AddRef();
    ASSERT_EQ(0xFFFE, CountOf(nextRecord));
    EntityRef& same = holder;
    holder = same;
    EXPECT_EQ(0xFFFE, CountOf(nextRecord));
    for (int count = 0xFFFE; count > 2; --count) nextRecord->Release();
  }
  EXPECT_EQ(1, CountOf(nextRecord));
}

TEST_F(EntityRefTest, ARecordReachingZeroGoesToTheFreeListOnce) {
  Entity* target = Make(g_entityType);
  EntityRefRecord* record = target->GetRefRecord();
  const int freeBefore = GetFreeEntityRefRecordCount();
  auto* a = new EntityRef(target);
  auto* b = new EntityRef(*a);
  auto* c = new EntityRef;
  *c = *b;
  Delete(target);
  EXPECT_EQ(3, CountOf(record));
  delete a;
  delete b;
  EXPECT_EQ(freeBefore, GetFreeEntityRefRecordCount());
  delete c;
  EXPECT_EQ(freeBefore + 1, GetFreeEntityRefRecordCount());

  // A release of a record already on the free list changes nothing.
  record->Release();
  EXPECT_EQ(0, CountOf(record));
  EXPECT_EQ(freeBefore + 1, GetFreeEntityRefRecordCount());

  // The record is on the list once: the next entity takes it, the one after
  // gets another.
  Entity* next = Make(g_entityType);
  Entity* after = Make(g_entityType);
  EXPECT_EQ(record, next->GetRefRecord());
  EXPECT_NE(record, after->GetRefRecord());
  EXPECT_EQ(next, record->m_entity);
  EXPECT_EQ(1, CountOf(record));
  EXPECT_EQ(1, after->GetRefCount());
  EXPECT_EQ(freeBefore > 0 ? freeBefore - 1 : 0, GetFreeEntityRefRecordCount());
}

TEST_F(EntityRefTest, ACountAtItsLimitKeepsTheRecordThroughReferences) {
  Entity* target = Make(g_entityType);
  EntityRefRecord* record = target->GetRefRecord();
  for (int count = 1; count < 0xFFFE; ++count) record->AddRef();
  const int freeBefore = GetFreeEntityRefRecordCount();
  {
    std::vector<EntityRef> holders;
    holders.emplace_back(target);  // reaches the limit
    holders.push_back(holders[0]);
    EntityRef assigned;
    assigned = holders[1];
    EntityRef set;
    set.Set(target);
    EXPECT_EQ(0xFFFF, CountOf(record));
    Delete(target);
    EXPECT_EQ(0xFFFF, CountOf(record));
    for (const EntityRef& holder : holders) EXPECT_EQ(nullptr, holder.Get());
    EXPECT_EQ(nullptr, assigned.Get());
  }
  for (int count = 0; count < 0xFFFF + 10; ++count) record->Release();
  EXPECT_EQ(0xFFFF, CountOf(record));
  EXPECT_EQ(nullptr, record->m_entity);
  EXPECT_EQ(freeBefore, GetFreeEntityRefRecordCount());
  FreeMem(record);
}

TEST_F(EntityRefTest, AReferenceOutlivingItsEntityReadsNull) {
  Entity* target = Make(g_entityType);
  EntityRefRecord* record = target->GetRefRecord();
  Entity* other = Make(g_entityType);
  const int freeBefore = GetFreeEntityRefRecordCount();
  EntityRef survivor(target);
  EntityRef elsewhere(other);
  Delete(target);
  EXPECT_EQ(nullptr, survivor.Get());
  EXPECT_EQ(record, survivor.GetRecord());

  // Copies and assignments made after the death read null and hold the record.
  {
    EntityRef copy(survivor);
    EXPECT_EQ(nullptr, copy.Get());
    elsewhere = survivor;
    EXPECT_EQ(nullptr, elsewhere.Get());
    EXPECT_EQ(3, CountOf(record));
    EXPECT_EQ(1, other->GetRefCount());
  }
  EXPECT_EQ(2, CountOf(record));
  survivor.Set(other);
  EXPECT_EQ(freeBefore, GetFreeEntityRefRecordCount());
  elsewhere = survivor;
  EXPECT_EQ(freeBefore + 1, GetFreeEntityRefRecordCount());
  EXPECT_EQ(other, elsewhere.Get());
  EXPECT_EQ(3, other->GetRefCount());
}

}  // namespace
