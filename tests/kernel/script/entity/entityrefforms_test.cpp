// Entity references in text and cells, on a real fragment tree kept by the
// scene-graph fake: ParentThing entities are nodes, ChildThing entities are
// fragment nodes.
#include <cstdio>
#include <string>
#include <vector>

#include <algorithm>

#include "kernel/script/entity/entityrefforms.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/structtype.h"
#include "kernel/script/interface/messageid.h"
#include "tests/kernel/script/entity/entityfixture.h"

namespace {

// A node with four entity properties, one per reference mode.
class RefHolder : public ParentThing {
public:
  explicit RefHolder(EntityType* type) : ParentThing(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(RefHolder)); }
  // One slot for each mode, indexed by the enum below: relRef reads and writes slot REL, absRef
  // slot ABS, embRef slot EMBEDDED and oddRef slot ODD.
  Entity* m_refs[4] = {nullptr, nullptr, nullptr, nullptr};
};

// The accessors get their entity as void*. The cast goes through Entity* first because that is the
// pointer type the address was taken from; casting straight to RefHolder* would skip any base
// adjustment. The entity must really be a RefHolder.
RefHolder* AsHolder(void* e) { return static_cast<RefHolder*>(static_cast<Entity*>(e)); }
// The slot number is a template argument because AddEntityProperty is given bare functions, which
// have no other place to carry an index. Each instance is a separate getter, and SetRef below
// works the same way.
template <int I>
Entity* GetRef(void* e) {
  return AsHolder(e)->m_refs[I];
}
template <int I>
void SetRef(void* e, Entity* value) {
  AsHolder(e)->m_refs[I] = value;
}
Entity* CreateRefHolder(int, EntityType* type) { return new RefHolder(type); }

// Indexes both m_ids and RefHolder::m_refs, so the order has to match the accessor numbers used in
// SetUp.
enum { REL, ABS, EMBEDDED, ODD };

// Registers RefHolder, builds the tree and wraps the four conversions (Text, FromText, Cells,
// FromCells). Each wrapper also checks the length its conversion reports, so a test that only
// compares values still notices a wrong count.
class EntityRefFormsTest : public EntityFixture {
protected:
  void SetUp() override {
    // The base goes first: it registers ParentThing and ChildThing, whose types are needed as the
    // parent of RefHolder and as the node types of the fake.
    EntityFixture::SetUp();
    m_holderType = new EntityType("RefHolder", ParentThing::s_type);
    m_holderType->SetFactory(CreateRefHolder);
    // The reference mode sits in the options string of the property, so the global id kept here is
    // what later selects the mode. relRef names no mode and is written relative to its owner.
    m_ids[REL] = m_holderType
                     ->AddEntityProperty("relRef", GetRef<0>, "", SetRef<0>, "", "control=entityref", "Entity*")
                     ->m_globalId;
    m_ids[ABS] = m_holderType
                     ->AddEntityProperty("absRef", GetRef<1>, "", SetRef<1>, "", "control=entityref|mode=abs",
                                         "Entity*")
                     ->m_globalId;
    m_ids[EMBEDDED] = m_holderType
                          ->AddEntityProperty("embRef", GetRef<2>, "", SetRef<2>, "",
                                              "control=entityref|mode=embedded", "Entity*")
                          ->m_globalId;
    // "sideways" is no mode the writers know; the property exists to test that case.
    m_ids[ODD] = m_holderType
                     ->AddEntityProperty("oddRef", GetRef<3>, "", SetRef<3>, "", "control=entityref|mode=sideways",
                                         "Entity*")
                     ->m_globalId;
    m_holderType->Finalize();
    // The fake has to know which types are nodes and which are fragment nodes before BuildTree
    // sets the first parent.
    m_nodes.m_nodeType = ParentThing::s_type;
    m_nodes.m_fragmentNodeType = ChildThing::s_type;
    BuildTree();
  }

  void TearDown() override {
    // The fake drops its links to the entities while all of them are still alive. Deletion then
    // runs from the newest to the oldest, so children go before the parents that were made first.
    for (Entity* entity : m_entities) m_nodes.Forget(entity);
    // Holder entities go before their type, and the type before the types
    // whose descriptors it shares.
    for (auto it = m_entities.rbegin(); it != m_entities.rend(); ++it) DeleteEntity(*it);
    // The base teardown works on the same list, so it must not find the pointers just deleted.
    m_entities.clear();
    delete m_holderType;
    EntityFixture::TearDown();
  }

  Entity* Node(Entity* parent) { return Link(Make(ParentThing::s_type), parent); }
  Entity* Fragment(Entity* parent) { return Link(Make(ChildThing::s_type), parent); }
  Entity* Holder(Entity* parent) { return Link(Make(m_holderType), parent); }
  // A null parent leaves the entity unlinked, which is how the root is made.
  Entity* Link(Entity* entity, Entity* parent) {
    if (parent) m_nodes.SetParent(entity, parent);
    return entity;
  }

  // root (plain node, the scene root)
  //   f1 { a { owner }, b, f2 { c, f3 { d, deepOwner } } }
  //   f4 { e }
  //   props (singleton "props") { s1, f5 { s2 } }
  void BuildTree() {
    // Parents are made before their children. The root becomes the scene root, where absolute
    // paths start and where climbing ends.
    root = Node(nullptr);
    m_nodes.m_sceneRoot = root;
    f1 = Fragment(root);
    a = Node(f1);
    owner = Holder(a);
    b = Node(f1);
    f2 = Fragment(f1);
    c = Node(f2);
    f3 = Fragment(f2);
    d = Node(f3);
    deepOwner = Holder(f3);
    f4 = Fragment(root);
    e = Node(f4);
    props = Fragment(root);
    s1 = Node(props);
    f5 = Fragment(props);
    s2 = Node(f5);
    // The singleton is registered under the hash of its name. The cell form stores that same hash,
    // while the text form spells the name out.
    m_nodes.SetFragmentAssetPath(props, "/data/levels/props.fragment");
    m_nodes.AddSingleton(Crc32NoCase("props"), props);
  }

  // Writes value as the property propertyId of from would hold it. A null from with id -1 stands
  // for a reference without owner.
  std::string Text(Entity* value, Entity* from, int32_t propertyId) {
    ValueCell cell;
    SetCellPointer(&cell, value);
    Str out;
    g_entityType->ToTextFormatted(out, &cell, from, propertyId, 0);
    return out.CStr();
  }
  // Expects the whole text to be consumed, also when the reference cannot be resolved. The cell
  // starts as null, so a null result means that no entity was stored.
  Entity* FromText(const std::string& text, Entity* from, int32_t propertyId) {
    ValueCell cell;
    SetCellPointer(&cell, nullptr);
    EXPECT_EQ(static_cast<int32_t>(text.size()), g_entityType->FromText(text.c_str(), &cell, from, propertyId));
    return static_cast<Entity*>(GetCellPointer(&cell));
  }
  // Writing, counting and skipping must agree on the length of the record, since a reader that
  // passes over a value relies on the same number the writer used. The buffer limits a record to
  // 64 words.
  std::vector<StreamWord> Cells(Entity* value, Entity* from, int32_t propertyId, Entity* scope = nullptr) {
    ValueCell cell;
    SetCellPointer(&cell, value);
    StreamWord words[64] = {};
    const int32_t count = g_entityType->WriteToStream(&cell, words, from, propertyId, scope);
    EXPECT_EQ(count, g_entityType->CountStreamCells(&cell, from, propertyId, scope));
    EXPECT_EQ(count, g_entityType->SkipInStream(words));
    return std::vector<StreamWord>(words, words + count);
  }
  // Every word must be consumed, even for a reference that does not resolve; otherwise the values
  // behind it in a stream would be read from the wrong place.
  Entity* FromCells(std::vector<StreamWord> words, Entity* from, int32_t propertyId, Entity* scope = nullptr) {
    ValueCell cell;
    SetCellPointer(&cell, nullptr);
    EXPECT_EQ(static_cast<int32_t>(words.size()),
              g_entityType->ReadFromStream(words.data(), &cell, from, propertyId, scope, nullptr));
    return static_cast<Entity*>(GetCellPointer(&cell));
  }

  // One step of a path, a slash and the local id, so Id(f4) + Id(e) is the path from the scene
  // root to e.
  static std::string Id(Entity* entity) { return "/" + std::to_string(entity->GetLocalID()); }

  FakeNodes m_nodes;
  EntityType* m_holderType = nullptr;
  // Starts at -1, the id that stands for no property.
  int32_t m_ids[4] = {-1, -1, -1, -1};
  Entity *root, *f1, *a, *owner, *b, *f2, *c, *f3, *d, *deepOwner, *f4, *e, *props, *s1, *f5, *s2;
};

TEST_F(EntityRefFormsTest, EveryKindRoundTripsAsTextAndCells) {
  const uint32_t propsHash = Crc32NoCase("props");
  struct Case {
    Entity* from;
    int mode;
    Entity* value;
    std::string text;
    std::vector<StreamWord> cells;
  };
  // The first word is the kind: 1 is null, 2 the owner's own fragment, 3 a local id in that
  // fragment, 4 a path and 5 a path below a singleton. Kind 4 goes on with a level word, the
  // number of ids and the ids. Level 0 starts at the scene root, level d climbs d - 1 fragments,
  // matching d dots in the text. From owner in f1 to e, level 2 climbs once to the root and the
  // two ids f4 and e lead down. Kind 5 counts the name hash among its ids, so s1 has count 2.
  const std::vector<Case> cases = {
      {owner, REL, nullptr, "", {1}},
      {owner, REL, f1, "0", {2}},
      {owner, REL, b, "." + Id(b), {3, b->GetLocalID()}},
      {owner, ABS, b, "." + Id(b), {3, b->GetLocalID()}},
      // Below the owner's fragment: no level up.
      {owner, REL, c, "." + Id(f2) + Id(c), {4, 1, 2, f2->GetLocalID(), c->GetLocalID()}},
      {owner, REL, d, "." + Id(f2) + Id(f3) + Id(d), {4, 1, 3, f2->GetLocalID(), f3->GetLocalID(), d->GetLocalID()}},
      // A sibling fragment: one level up to the scene root.
      {owner, REL, e, ".." + Id(f4) + Id(e), {4, 2, 2, f4->GetLocalID(), e->GetLocalID()}},
      {owner, ABS, e, Id(f4) + Id(e), {4, 0, 2, f4->GetLocalID(), e->GetLocalID()}},
      {owner, ABS, f1, Id(f1), {4, 0, 1, f1->GetLocalID()}},
      // From two fragments down, up to the outer ones.
      {deepOwner, REL, b, "..." + Id(b), {4, 3, 1, b->GetLocalID()}},
      {deepOwner, REL, c, ".." + Id(c), {4, 2, 1, c->GetLocalID()}},
      {deepOwner, REL, d, "." + Id(d), {3, d->GetLocalID()}},
      {deepOwner, REL, a, "..." + Id(a), {4, 3, 1, a->GetLocalID()}},
      // Below a singleton: its name, then the ids below it.
      {owner, REL, s1, "//props" + Id(s1), {5, 2, propsHash, s1->GetLocalID()}},
      {deepOwner, ABS, s2, "//props" + Id(f5) + Id(s2), {5, 3, propsHash, f5->GetLocalID(), s2->GetLocalID()}},
  };
  for (const Case& test : cases) {
    const int32_t property = m_ids[test.mode];
    // Names the failing row by its text, as the loop runs through the same checks for each case.
    SCOPED_TRACE(test.text);
    EXPECT_EQ(test.text, Text(test.value, test.from, property));
    EXPECT_EQ(test.value, FromText(test.text, test.from, property));
    EXPECT_EQ(test.cells, Cells(test.value, test.from, property));
    EXPECT_EQ(test.value, FromCells(test.cells, test.from, property));
    // The two forms convert into each other one to one.
    Str text;
    // Neither conversion is told the owner or the property id, so levels, ids and singleton names
    // must carry over from the written form itself.
    int32_t used = 0;
    g_entityType->StreamToText(text, test.cells.data(), &used, 0);
    EXPECT_EQ(test.text, text.CStr());
    EXPECT_EQ(static_cast<int32_t>(test.cells.size()), used);
    StreamWord words[64] = {};
    const int32_t written = g_entityType->TextToStream(nullptr, Str(test.text.c_str()), words);
    EXPECT_EQ(test.cells, std::vector<StreamWord>(words, words + written));
  }
}

// All four values are read from deepOwner in f3. c needs one climb to f2, b and a need two to f1,
// and e needs three to the scene root, so a reader that climbs one level too many or too few
// misses its target.
TEST_F(EntityRefFormsTest, DeferredReadingClimbsTheWrittenLevels) {
  // Every reader climbs d - 1 levels: the deferred one as well.
  for (Entity* value : {b, c, a, e}) {
    const std::vector<StreamWord> cells = Cells(value, deepOwner, m_ids[REL]);
    ValueCell cell;
    int32_t used = 0;
    // The cell was given no value beforehand, so the entity compared below has to come from this
    // call.
    EXPECT_TRUE(g_entityType->ReadFromStreamResolving(cells.data(), &cell, &used, deepOwner, m_ids[REL]));
    EXPECT_EQ(value, static_cast<Entity*>(GetCellPointer(&cell)));
    EXPECT_EQ(static_cast<int32_t>(cells.size()), used);
  }
}

TEST_F(EntityRefFormsTest, EmbeddedAndUnknownModes) {
  // Embedded mode writes only the local id, although c lies in f2 and the owner in f1. The
  // relative mode writes the ids of f2 and c for the same pair.
  EXPECT_EQ("." + Id(c), Text(c, owner, m_ids[EMBEDDED]));
  // The extra parentheses keep the commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ((std::vector<StreamWord>{3, c->GetLocalID()}), Cells(c, owner, m_ids[EMBEDDED]));
  // A mode the writers do not know gives the empty text and no entity.
  EXPECT_EQ("", Text(e, owner, m_ids[ODD]));
  EXPECT_EQ((std::vector<StreamWord>{1}), Cells(e, owner, m_ids[ODD]));
  // An entity that is no node cannot be named by a path.
  Entity* plain = Make(g_entityType);
  EXPECT_EQ("", Text(plain, owner, m_ids[REL]));
  EXPECT_EQ((std::vector<StreamWord>{1}), Cells(plain, owner, m_ids[REL]));
  // The absolute form used without an owner cannot name a non-node either.
  EXPECT_EQ("", Text(plain, nullptr, -1));
}

TEST_F(EntityRefFormsTest, WithoutOwnerTheTaggedAbsoluteFormIsUsedOnBothSides) {
  // Level 0 and three ids: f1, f2 and c, walked down from the scene root.
  const std::vector<StreamWord> expected = {4, 0, 3, f1->GetLocalID(), f2->GetLocalID(), c->GetLocalID()};
  EXPECT_EQ(expected, Cells(c, nullptr, -1));
  EXPECT_EQ(c, FromCells(expected, nullptr, -1));
  // An owner with property id -1 counts as none.
  EXPECT_EQ(expected, Cells(c, owner, -1));
  EXPECT_EQ(Id(f1) + Id(f2) + Id(c), Text(c, nullptr, -1));
  EXPECT_EQ(c, FromText(Id(f1) + Id(f2) + Id(c), nullptr, -1));
  // Dots are ignored without owner: the path walks from the scene root.
  EXPECT_EQ(c, FromText(".." + Id(f1) + Id(f2) + Id(c), nullptr, -1));
  // f2 hangs below f1 and not directly below the scene root, so the path fails at its first id.
  // The text is still consumed to its end, which FromText checks.
  LogCapture log;
  EXPECT_EQ(nullptr, FromText(Id(f2) + Id(c), nullptr, -1));
  EXPECT_EQ("An entity ref with an unknown property owner couldn't be resolved\n", log.Text());
}

TEST_F(EntityRefFormsTest, ScopeEntityAndLogicalParent) {
  // The scope entity is written as the scope and read back as it.
  EXPECT_EQ((std::vector<StreamWord>{2}), Cells(f4, owner, m_ids[REL], f4));
  // Kind 2 carries no id, so the reader must be given the same scope as the writer. Without a
  // scope the same word stands for the owner's fragment, here f1.
  EXPECT_EQ(f4, FromCells({2}, owner, m_ids[REL], f4));
  // Local ids are looked up in the scope fragment when one is given.
  EXPECT_EQ(e, FromCells({3, e->GetLocalID()}, owner, m_ids[REL], f4));
  // With mode "abs" only a "logicalParent" property writes the scope form.
  EXPECT_EQ((std::vector<StreamWord>{4, 0, 1, f1->GetLocalID()}), Cells(f1, owner, m_ids[ABS]));
}

TEST_F(EntityRefFormsTest, UnresolvedReferences) {
  LogCapture log;
  // The hash of a name for which no singleton was added.
  const uint32_t missing = Crc32NoCase("missing");
  // The owner has the property: the reference is left for later.
  EXPECT_EQ(nullptr, FromCells({5, 2, missing, 7}, owner, m_ids[REL]));
  EXPECT_NE(0u, owner->GetFlags() & Entity::FLAG_UNRESOLVED_REFERENCE);
  // Level 2 climbs from f3 to f2, which has no child with the local id 12345.
  EXPECT_EQ(nullptr, FromCells({4, 2, 1, 12345}, deepOwner, m_ids[REL]));
  EXPECT_NE(0u, deepOwner->GetFlags() & Entity::FLAG_UNRESOLVED_REFERENCE);
  // Setting the flag replaces the message: both failures above stay silent.
  EXPECT_EQ("", log.Text());
  // The owner lacks it: a message names the property.
  const int32_t foreign = RegisterPropertySignature("foreignRef:Entity");
  // The property is registered, but b is a plain ParentThing and has no such property, so nothing
  // could be assigned later and the failure is logged at once.
  EXPECT_EQ(nullptr, FromCells({5, 2, missing, 7}, b, foreign));
  EXPECT_EQ(nullptr, FromCells({4, 1, 1, 12345}, b, foreign));
  // A local id that is not found is logged although the owner has relRef, unlike the two forms
  // above that were left for later.
  EXPECT_EQ(nullptr, FromCells({3, 12345}, owner, m_ids[REL]));
  // The messages print the registered signature, so the expected text takes it from the property
  // type.
  const std::string name = FindPropertyType(static_cast<uint32_t>(foreign))->GetSignatureText().CStr();
  const std::string relName = FindPropertyType(static_cast<uint32_t>(m_ids[REL]))->GetSignatureText().CStr();
  EXPECT_EQ("A singleton entity ref (property name: " + name +
                ") couldn't be resolved as it no longer exists as a valid property, use the 'Jump to Node' button "
                "to go to the node with the given entity ref\n"
                "An external entity ref (property name: " + name +
                ") couldn't be resolved, use the 'Jump to Node' button to go to the node with the given entity ref\n"
                "A local entity ref (property name: " + relName +
                ") couldn't be resolved, use the 'Jump to Node' button to go to the node with the given entity ref\n",
            log.Text());
  log.Clear();
  // Reading from text logs each failure at once, also for a property the owner has, and the
  // messages carry no property name.
  EXPECT_EQ(nullptr, FromText("./12345", owner, m_ids[REL]));
  EXPECT_EQ(nullptr, FromText("../12345/1", owner, m_ids[REL]));
  EXPECT_EQ(nullptr, FromText("//missing/1", owner, m_ids[REL]));
  EXPECT_EQ(
      "A local entity ref couldn't be resolved, use the 'Jump to Node' button to go to the node with the given "
      "entity ref\n"
      "An external entity ref couldn't be resolved, use the 'Jump to Node' button to go to the node with the given "
      "entity ref\n"
      "A singleton entity ref couldn't be resolved, use the 'Jump to Node' button to go to the node with the given "
      "entity ref\n",
      log.Text());
  // Text that is none of the forms leaves the value unchanged.
  ValueCell cell;
  // The cell starts with b rather than null, so an untouched value can be told from a cleared one.
  // The result 4 is the length of "name": the text counts as consumed all the same.
  SetCellPointer(&cell, b);
  EXPECT_EQ(4, g_entityType->FromText("name", &cell, owner, m_ids[REL]));
  EXPECT_EQ(b, static_cast<Entity*>(GetCellPointer(&cell)));
  StreamWord words[4] = {};
  // Zero words, not even the single word of a null reference.
  EXPECT_EQ(0, g_entityType->TextToStream(nullptr, Str("name"), words));
}

TEST_F(EntityRefFormsTest, SkipAndSwapFollowTheRecordLength) {
  // A path record is three words plus its ids, here 3 + 3 = 6. The 99 stands behind the record and
  // must survive the swap.
  StreamWord words[] = {4, 1, 3, 0xA, 0xB, 0xC, 99};
  EXPECT_EQ(6, g_entityType->SkipInStream(words));
  // The length depends on the count in the third word, so that count has to be read before it is
  // swapped: 3 becomes 0x03000000.
  EXPECT_EQ(6, g_entityType->SwapEndian(words));
  EXPECT_EQ(0x04000000u, words[0]);
  EXPECT_EQ(0x03000000u, words[2]);
  EXPECT_EQ(0x0C000000u, words[5]);
  EXPECT_EQ(99u, words[6]);
  StreamWord single[] = {5, 2, 0x11223344, 7};
  // The count 2 already includes the name hash, so the record is 2 + 2 = 4 words.
  EXPECT_EQ(4, g_entityType->SkipInStream(single));
  StreamWord local[] = {3, 7};
  EXPECT_EQ(2, g_entityType->SkipInStream(local));
  StreamWord none[] = {1};
  EXPECT_EQ(1, g_entityType->SkipInStream(none));
}

TEST_F(EntityRefFormsTest, PlainIdFormsAndDisplayPaths) {
  ValueCell cell;
  SetCellPointer(&cell, b);
  StreamWord word = 0;
  // The default form is a single word, the session id, and needs neither owner nor property.
  EXPECT_EQ(1, g_entityType->WriteToStreamDefault(&cell, &word));
  EXPECT_EQ(static_cast<StreamWord>(b->GetSessionID()), word);
  ValueCell back;
  EXPECT_EQ(1, g_entityType->ReadFromStreamDefault(&word, &back));
  EXPECT_EQ(b, static_cast<Entity*>(GetCellPointer(&back)));
  Str text;
  EXPECT_STREQ(std::to_string(b->GetSessionID()).c_str(), g_entityType->StreamToTextShort(text, &word, nullptr, 0).CStr());
  // All bits set is -1 as a signed session id, which reads as no entity.
  word = 0xFFFFFFFFu;
  EXPECT_EQ(1, g_entityType->ReadFromStreamDefault(&word, &back));
  EXPECT_EQ(nullptr, static_cast<Entity*>(GetCellPointer(&back)));
  EXPECT_STREQ("None", g_entityType->StreamToTextShort(text, &word, nullptr, 0).CStr());

  // The display path puts the fragment's name before the session id of b. With the last argument
  // false only the id is given.
  f1->SetName("level");
  EXPECT_STREQ(("/level/" + std::to_string(b->GetSessionID())).c_str(), g_entityType->ToText(text, &cell, 0, true).CStr());
  EXPECT_STREQ(std::to_string(b->GetSessionID()).c_str(), g_entityType->ToText(text, &cell, 0, false).CStr());
  SetCellPointer(&cell, nullptr);
  EXPECT_STREQ("None", g_entityType->ToText(text, &cell, 0, true).CStr());
}

TEST_F(EntityRefFormsTest, ResolverAssignsAndReferencesReadNullAfterDeletion) {
  // The level count is left at its default, so the ids are walked from the owner's fragment f1:
  // first f2, then c.
  EntityRefResolver resolver;
  resolver.m_ids.PushBack(f2->GetLocalID());
  resolver.m_ids.PushBack(c->GetLocalID());
  resolver.m_base = owner;
  resolver.m_owner = owner;
  resolver.m_propertyId = m_ids[REL];
  Entity* found = nullptr;
  // The last argument asks for assignment as well: the result also goes through the setter of
  // relRef into slot 0 of the owner.
  EXPECT_TRUE(ResolveEntityRef(resolver, &found, true));
  EXPECT_EQ(c, found);
  EXPECT_EQ(c, static_cast<RefHolder*>(owner)->m_refs[0]);
  // Climbing past the scene root fails.
  resolver.m_levelsUp = 3;
  // The owner's fragment is one step below the scene root, so three levels lead out of the tree.
  // found still holds c from the call above and must be reset to null.
  EXPECT_FALSE(ResolveEntityRef(resolver, &found, false));
  EXPECT_EQ(nullptr, found);
  EntityRefResolver empty;
  // Without ids, base and owner there is nothing to resolve.
  EXPECT_FALSE(ResolveEntityRef(empty, &found, false));

  EntityRef held(d);
  EXPECT_EQ(d, held.Get());
  // The fake has to drop d before it is deleted, since it keeps the tree links.
  m_nodes.Forget(d);
  Delete(d);
  EXPECT_EQ(nullptr, held.Get());
  // f3 still has deepOwner as a child, but no child has the local id 0.
  EXPECT_EQ(nullptr, FindChildByLocalId(f3, 0));
}

}  // namespace

namespace {

// A container passes the search on to its elements or fields and collects the addresses of those
// cells that hold a wanted entity.
TEST_F(EntityRefFormsTest, EntityCellsAreFoundInsideContainers) {
  vec<Entity*> wanted;
  wanted.PushBack(b);
  wanted.PushBack(e);
  // The wanted entities are passed in sorted by address.
  std::sort(wanted.begin(), wanted.end());

  DataType* listType = ResolveDataType("list(entity)");
  ASSERT_NE(nullptr, listType);
  ValueCell list;
  ClearCell(&list);
  listType->InitValue(&list);
  ListStorage* storage = ListType::GetStorage(&list);
  // The size is set before any cell address is taken, because the results are compared with
  // addresses inside this storage.
  ASSERT_TRUE(storage->Resize(3));
  // b and e are wanted and c is not, so the first and third cells must be found, in list order.
  SetCellPointer(&(*storage)[0], b);
  SetCellPointer(&(*storage)[1], c);
  SetCellPointer(&(*storage)[2], e);
  vec<ValueCell*> found;
  listType->CollectEntityCells(&list, wanted, found);
  ASSERT_EQ(2, found.Count());
  EXPECT_EQ(&(*storage)[0], found[0]);
  EXPECT_EQ(&(*storage)[2], found[1]);

  // The integer between the two entity fields checks that the search steps over a field of another
  // type.
  StructType* pair = StructType::CreateFromDeclaration("RefPair(first:entity,count:integer,second:entity)");
  ASSERT_NE(nullptr, pair);
  ValueCell value;
  ClearCell(&value);
  pair->InitValue(&value);
  // Only the first field holds a wanted entity; a is not on the list.
  SetCellPointer(pair->GetFieldCells(&value, 0), e);
  SetCellPointer(pair->GetFieldCells(&value, 2), a);
  found.Clear();
  pair->CollectEntityCells(&value, wanted, found);
  ASSERT_EQ(1, found.Count());
  EXPECT_EQ(pair->GetFieldCells(&value, 0), found[0]);
  // A number holds no entities.
  ValueCell number;
  SetCellFloat(&number, 1.0f);
  found.Clear();
  g_numberType->CollectEntityCells(&number, wanted, found);
  EXPECT_EQ(0, found.Count());
  // Each InitValue above is paired with a DestroyValue. The addresses in found are not used after
  // this.
  pair->DestroyValue(&value);
  listType->DestroyValue(&list);
}

}  // namespace
