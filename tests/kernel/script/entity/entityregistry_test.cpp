/*
 * Exercises the table that maps session ids to live entities. The fixture's Make puts an entity
 * into a slot and Delete empties it again, and the tests then read the table, its marks and its
 * sets back. Slot numbers are compared with literal values, so each test relies on starting with
 * an empty registry. Asset services and the scene graph are replaced by EntityTestAssets and
 * FakeNodes, which a test creates locally when it needs them.
 */
#include <string>

#include "tests/kernel/script/entity/entityassets.h"
#include "tests/kernel/script/entity/entityfixture.h"

namespace {

class EntityRegistryTest : public EntityFixture {};

TEST_F(EntityRegistryTest, ReleasedSlotIsReusedLowestFirst) {
  Entity* entities[6];
  for (int i = 0; i < 6; ++i) {
    entities[i] = Make(g_entityType);
    // An assertion, because the numbers below only hold if the six entities fill slots 0 to 5.
    ASSERT_EQ(i, entities[i]->GetSessionID());
  }
  Delete(entities[3]);
  EXPECT_EQ(nullptr, m_registry->GetEntity(3));
  EXPECT_EQ(3, Make(g_entityType)->GetSessionID());
  // With slot 3 taken again there is no gap left, so the table grows by one.
  EXPECT_EQ(6, Make(g_entityType)->GetSessionID());
  Delete(entities[4]);
  Delete(entities[1]);
  // Slot 4 was freed first and slot 1 after it, yet the lowest free slot comes first. The next
  // entities get 1, then 4, and then 7, as slots 0 to 6 are full.
  EXPECT_EQ(1, m_registry->GetFirstFreeSlot());
  EXPECT_EQ(1, Make(g_entityType)->GetSessionID());
  EXPECT_EQ(4, Make(g_entityType)->GetSessionID());
  EXPECT_EQ(7, Make(g_entityType)->GetSessionID());
  EXPECT_EQ(8, m_registry->GetSlotCount());
}

TEST_F(EntityRegistryTest, LookupOutsideTheSlotsGivesNull) {
  Entity* a = Make(g_entityType);
  Entity* b = Make(g_entityType);
  Entity* c = Make(g_entityType);
  EXPECT_EQ(nullptr, m_registry->GetEntity(-1));
  // Three entities fill slots 0 to 2, so 3 is the first index past the end.
  EXPECT_EQ(nullptr, m_registry->GetEntity(3));
  EXPECT_EQ(b, m_registry->GetEntity(1));
  Delete(b);
  EXPECT_EQ(a, m_registry->GetFirstEntity());
  // Walking on from a steps over the slot that b left empty.
  EXPECT_EQ(c, m_registry->GetNextEntity(a));
  EXPECT_EQ(nullptr, m_registry->GetNextEntity(c));
  Delete(a);
  EXPECT_EQ(c, m_registry->GetFirstEntity());
  // A stale session id does not free the slot of its new owner.
  Entity* d = Make(g_entityType);
  // d took slot 0, the lowest one freed. c does not own that slot, so the call must leave it
  // alone.
  m_registry->FreeSlot(c, d->GetSessionID());
  EXPECT_EQ(d, m_registry->GetEntity(d->GetSessionID()));
}

TEST_F(EntityRegistryTest, TaskMarksKeepTheTaskCount) {
  Entity* a = Make(g_entityType);
  Entity* b = Make(g_entityType);
  // A plain entity has no script with states: no script-update mark.
  EXPECT_EQ(0, m_registry->GetSlotMarks(a->GetSessionID()));
  m_registry->MarkTask(a->GetSessionID());
  // Marking a second time must not raise the count again: a and b together give 2.
  m_registry->MarkTask(a->GetSessionID());
  m_registry->MarkTask(b->GetSessionID());
  EXPECT_EQ(2, m_registry->GetTaskCount());
  m_registry->UnmarkTask(b->GetSessionID());
  // The second unmark finds no mark. If it lowered the count anyway, the task of a would be lost
  // from it.
  m_registry->UnmarkTask(b->GetSessionID());
  EXPECT_EQ(1, m_registry->GetTaskCount());
  MarkScriptUpdate(a);
  // The marks are separate bits in one value, so setting or clearing one keeps the other.
  EXPECT_EQ(SLOT_MARK_TASK | SLOT_MARK_SCRIPT_UPDATE, m_registry->GetSlotMarks(a->GetSessionID()));
  vec<Entity*> update;
  m_registry->CollectScriptUpdateEntities(update);
  ASSERT_EQ(1, update.Count());
  EXPECT_EQ(a, update[0]);
  UnmarkScriptUpdate(a);
  EXPECT_EQ(SLOT_MARK_TASK, m_registry->GetSlotMarks(a->GetSessionID()));
  // Freeing a slot with a task mark lowers the count; the slot comes back clean.
  const int32_t slot = a->GetSessionID();
  // The session id was copied before, because a cannot be asked for it once it is deleted.
  Delete(a);
  EXPECT_EQ(0, m_registry->GetTaskCount());
  EXPECT_EQ(0, m_registry->GetSlotMarks(slot));
  // Out-of-range ids change nothing.
  m_registry->MarkTask(-1);
  // Only two slots were ever used, so 100 lies past the end.
  m_registry->MarkTask(100);
  EXPECT_EQ(0, m_registry->GetTaskCount());
}

TEST_F(EntityRegistryTest, StopmodeSetHoldsEachEntityOnceAndLosesItOnDeletion) {
  Entity* a = Make(g_entityType);
  Entity* b = Make(g_entityType);
  m_registry->AddToStopmodeSet(a);
  m_registry->AddToStopmodeSet(a);
  m_registry->AddToStopmodeSet(b);
  EXPECT_EQ(2, m_registry->GetStopmodeSetCount());
  m_registry->RemoveFromStopmodeSet(b);
  EXPECT_FALSE(m_registry->IsInStopmodeSet(b));
  EXPECT_TRUE(m_registry->IsInStopmodeSet(a));
  Delete(a);
  EXPECT_EQ(0, m_registry->GetStopmodeSetCount());
  // Typing to a type whose script does not handle "StopmodeUpdate" removes it.
  m_registry->AddToStopmodeSet(b);
  // Changing the type looks at the new type's script, so b leaves the set without an explicit
  // removal.
  b->SetType(ParentThing::s_type);
  EXPECT_FALSE(m_registry->IsInStopmodeSet(b));
  // Members without script get nothing sent and stay.
  m_registry->AddToStopmodeSet(b);
  m_registry->SendStopmodeUpdate();
  EXPECT_TRUE(m_registry->IsInStopmodeSet(b));
}

// The context handed to ResolvePending: the id to look up, and the entity once it is found.
struct PendingTarget {
  EntityRegistry* registry;
  int32_t sessionId;
  Entity* resolved;
};

// Returning true takes the reference off the pending list; false keeps it there for the next
// round.
bool ResolvePending(void* context) {
  PendingTarget* pending = static_cast<PendingTarget*>(context);
  pending->resolved = pending->registry->GetEntity(pending->sessionId);
  return pending->resolved != nullptr;
}

TEST_F(EntityRegistryTest, DeferredModeAppliesPendingReferencesWhenSwitchedOff) {
  EntityTestAssets assets;
  // Session id 0 is free for now and will go to the first entity made below.
  PendingTarget pending = {m_registry, 0, nullptr};
  assets.AddPendingRef(ResolvePending, &pending);
  m_registry->SetDeferUpdates(true);
  // Switching on twice applies nothing; the pending references are only tried when the mode goes
  // off.
  m_registry->SetDeferUpdates(true);
  EXPECT_TRUE(m_registry->GetDeferUpdates());
  EXPECT_EQ(0, assets.m_applyCalls);
  // Nothing to resolve yet: it stays pending.
  m_registry->SetDeferUpdates(false);
  EXPECT_FALSE(m_registry->GetDeferUpdates());
  EXPECT_EQ(1, assets.m_applyCalls);
  // The callback ran once and returned false, as slot 0 was still empty.
  EXPECT_EQ(1u, assets.GetPendingCount());
  // The entity it names is created (with the mode on around the factory):
  // switching off again resolves it.
  Entity* target = Make(g_entityType);
  // The test itself did not switch the mode here: the second round comes from making the entity.
  EXPECT_EQ(2, assets.m_applyCalls);
  EXPECT_EQ(target, pending.resolved);
  EXPECT_EQ(0u, assets.GetPendingCount());
}

TEST_F(EntityRegistryTest, BakedPathReplacesRootAndExtension) {
  EntityTestAssets assets;
  // This prefix is what "/data_baked" replaces in the paths below.
  assets.m_sourceRoot = "/data/source";
  // The name is cut at its dot and the new extension added, even if the dot is in a folder name:
  // levels/a.b/level becomes levels/a.bin. An empty extension leaves no dot behind. A path shorter
  // than the root gives the baked root alone, without extension.
  struct Case {
    const char* path;
    const char* extension;
    const char* expected;
  } cases[] = {
      {"/data/source/scripts/game.qrx", "bin", "/data_baked/scripts/game.bin"},
      {"/data/source/scripts/game.qrx", "", "/data_baked/scripts/game"},
      {"/data/source/levels/a.b/level", "bin", "/data_baked/levels/a.bin"},
      {"/data/source/readme", "", "/data_baked/readme"},
      {"/dat", "bin", "/data_baked"},
  };
  for (const Case& c : cases) {
    Str out;
    m_registry->GetBakedPath(out, c.path, c.extension);
    EXPECT_STREQ(c.expected, out.CStr()) << c.path;
  }
}

// The script database's path maps to the same baked file whether or not
// asset services (and their data root) exist yet.
TEST_F(EntityRegistryTest, BakedPathOfTheScriptDatabaseWithAndWithoutAssets) {
  const char* const expected = "/data_baked/qrx/production/Database.bin";
  Str out;
  m_registry->GetBakedPath(out, "/data/qrx/production/Database.bin", "bin");
  EXPECT_STREQ(expected, out.CStr());
  // Asset services exist from here on, so the second call takes its root from them.
  EntityTestAssets assets;
  assets.m_sourceRoot = "/data";
  m_registry->GetBakedPath(out, "/data/qrx/production/Database.bin", "bin");
  EXPECT_STREQ(expected, out.CStr());
}

TEST_F(EntityRegistryTest, EngineGeneratedNodesGoUnderOneFolder) {
  FakeNodes nodes;
  nodes.m_nodeType = ParentThing::s_type;
  // A type different from that of the nodes, so the check further down shows that the folder was
  // made from m_folderType.
  nodes.m_folderType = ChildThing::s_type;
  Entity* platform = Make(ParentThing::s_type);
  Entity* emulation = Make(ParentThing::s_type);
  m_registry->AddEngineGeneratedNode(platform);
  Entity* folder = m_registry->GetEngineGeneratedFolder();
  ASSERT_NE(nullptr, folder);
  // The registry made the folder, not Make, so it is added to the list by hand for the fixture to
  // delete.
  m_entities.push_back(folder);
  m_registry->AddEngineGeneratedNode(emulation);
  EXPECT_EQ(folder, m_registry->GetEngineGeneratedFolder());
  EXPECT_STREQ("Engine generated nodes", folder->GetName());
  EXPECT_EQ(ChildThing::s_type, folder->GetType());
  EXPECT_EQ(platform, nodes.GetFirstChild(folder));
  EXPECT_EQ(emulation, nodes.GetNextSibling(platform));
  EXPECT_EQ(folder, nodes.GetParent(emulation));
  ASSERT_EQ(2, m_registry->GetEngineGeneratedNodes().Count());
  // One call for each node; the folder itself is given no parent.
  EXPECT_EQ(2u, nodes.m_setParentCalls.size());
}

// The registry made the folder; at process end it deletes it again (the
// folder and its name were left behind before).
TEST_F(EntityRegistryTest, TheEngineGeneratedFolderIsDeletedOnRequest) {
  FakeNodes nodes;
  nodes.m_nodeType = ParentThing::s_type;
  nodes.m_folderType = ChildThing::s_type;
  Entity* platform = Make(ParentThing::s_type);
  m_registry->AddEngineGeneratedNode(platform);
  ASSERT_NE(nullptr, m_registry->GetEngineGeneratedFolder());
  // The folder is not put on the fixture's list here, since this call deletes it and teardown
  // would delete it a second time. The node stays with the fixture.
  m_registry->DeleteEngineGeneratedFolder();
  EXPECT_EQ(nullptr, m_registry->GetEngineGeneratedFolder());
  EXPECT_EQ(0, m_registry->GetEngineGeneratedNodes().Count());
  // Nothing left to delete: a second call does nothing.
  m_registry->DeleteEngineGeneratedFolder();
}

TEST_F(EntityRegistryTest, EntitiesOfANativeTypeInSlotOrder) {
  Entity* a = Make(ParentThing::s_type);
  // ChildThing derives from ParentThing, but its entity must be left out: the search takes the
  // exact native type.
  Make(ChildThing::s_type);
  Entity* c = Make(ParentThing::s_type);
  vec<Entity*> found;
  m_registry->CollectEntitiesOfNativeType(ParentThing::s_type, found);
  ASSERT_EQ(2, found.Count());
  EXPECT_EQ(a, found[0]);
  EXPECT_EQ(c, found[1]);
}

TEST_F(EntityRegistryTest, SecondRegistryStaysInactive) {
  LogCapture capture;
  {
    // The inner block ends the second registry's life before the last checks, so they also cover
    // its destructor: it must not clear the active instance.
    EntityRegistry second;
    EXPECT_EQ(m_registry, EntityRegistry::GetInstance());
  }
  EXPECT_EQ(m_registry, EntityRegistry::GetInstance());
  // Creating and destroying the second registry logs exactly one line in total.
  EXPECT_EQ(1u, capture.Lines().size());
}

}  // namespace
