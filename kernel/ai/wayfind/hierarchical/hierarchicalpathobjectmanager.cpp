/*
 * Keeps the pools of path objects, ties them to the edges of the loaded graph data and answers
 * whether an entity may pass an edge. ReadPool creates the objects up front; PrepareProfile and
 * then BuildProfile give each context a table of entries that pairs a descriptor with its open
 * state and its object. Attaching finds an entry by descriptor id, takes an idle pooled object if
 * the entry has none, and writes the entry index into the edge's word; detaching reverses this and
 * returns an emptied static object to its pool. Passage queries go from the edge word to the
 * entry's object and along the edge's chain. Per-entity state is indexed by slots of the entity
 * table, which the world's added and removed callbacks maintain.
 */
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobjectmanager.h"

#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobject.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"

namespace Nav {

namespace {

// An edge word keeps its low 16 bits for other data, holds a 15-bit field in bits 16 to 30, and
// uses bit 31 to tell how to read that field. With bit 31 set the field is a descriptor id with no
// object behind it yet; with it clear the field is an index into the profile's entries, 0 meaning
// none.
constexpr uint32_t kPathObjectFieldShift = 16;
constexpr uint32_t kPathObjectFieldMask = 0x7FFFu;
constexpr uint32_t kPathObjectUnresolved = 0x80000000u;

uint32_t PathObjectField(uint32_t word) { return (word >> kPathObjectFieldShift) & kPathObjectFieldMask; }

// Rebuilds the word around its untouched low half. Resolving 0x80051234 (descriptor id 5,
// unresolved) to entry 3 gives 0x00031234; giving the id back restores 0x80051234. A field wider
// than 15 bits is cut by the mask, so it cannot spill into bit 31.
uint32_t WithPathObjectField(uint32_t word, uint32_t field, bool unresolved) {
  return (word & 0xFFFFu) | ((field & kPathObjectFieldMask) << kPathObjectFieldShift) |
         (unresolved ? kPathObjectUnresolved : 0u);
}

// The callbacks are plain functions, so the manager travels in the data pointer. Removal in the
// destructor has to pass the same function and pointer pair that Init registered.
void PathObjectManagerEntityAdded(CEntity* entity, void* data) {
  static_cast<CHierarchicalPathObjectManager*>(data)->OnEntityAdded(entity);
}

void PathObjectManagerEntityRemoved(CEntity* entity, void* data) {
  static_cast<CHierarchicalPathObjectManager*>(data)->OnEntityRemoved(entity);
}

// Guards the static_casts to CHierarchicalPathObject below; an entity without a class record
// counts as not being a path object.
bool IsHierarchicalPathObject(const CEntity* entity) {
  return entity && entity->GetClass() && entity->GetClass()->IsA(&g_CHierarchicalPathObjectRecord);
}

// An end of an edge as the path objects see it: its position with its
// node id attached.
struct CPathObjectEdgeEnd {
  // The point is given the address of the uid member, so both must live in one object while the
  // point is in use. uid is declared first and is therefore built before the point and destroyed
  // after it.
  CPathObjectEdgeEnd(const CVector& position, uint32_t id) : uid(static_cast<int32_t>(id)), point(position) {
    point.AttachPointInfo(&uid);
  }
  CAttachedUID uid;
  CPointWrapper point;
};

}  // namespace

// Frees the entry tables and the passability set each state owns. The sets go first because they
// are reached through the states array. The objects in instances belong to the pools and are left
// alone. Clearing the pointers and entryCount makes a second call harmless and lets PrepareProfile
// use this on a half-allocated profile.
void ReleasePathObjectProfile(CPathObjectProfile& profile) {
  for (uint32_t i = 0; profile.states && i < profile.entryCount; ++i) Free(profile.states[i].passability);
  Free(profile.descriptors);
  Free(profile.states);
  Free(profile.instances);
  profile.descriptors = nullptr;
  profile.states = nullptr;
  profile.instances = nullptr;
  profile.entryCount = 0;
}

CHierarchicalPathObjectManager::CHierarchicalPathObjectManager()
    : m_nextDynamicId(kFirstDynamicId),
      m_poolCount(0),
      m_staticDeclared(false),
      m_graphManager(nullptr),
      m_callbacksAdded(false) {
  for (CPool& pool : m_pools) pool = CPool{nullptr, 0, 0};
  for (CEntity*& entity : m_entities) entity = nullptr;
}

// Unregisters first so the world keeps no pointer to a dead manager. Only the pool arrays are
// freed here; the path objects in them are not destroyed by this destructor.
CHierarchicalPathObjectManager::~CHierarchicalPathObjectManager() {
  CWorld* world = GetCurrentWorld();
  if (m_callbacksAdded && world) {
    world->GetEntityAddedCallbacks().Remove(PathObjectManagerEntityAdded, this);
    world->GetEntityRemovedCallbacks().Remove(PathObjectManagerEntityRemoved, this);
  }
  for (uint32_t i = 0; i < m_poolCount; ++i) Free(m_pools[i].instances);
}

const CWorldServiceClass* CHierarchicalPathObjectManager::GetClass() const {
  return &g_CHierarchicalPathObjectManagerRecord;
}

// Refuses to start when the graph manager already exists, and registers the entity callbacks only
// when there is a current world. m_callbacksAdded records the outcome, so the destructor removes
// them only if both registrations succeeded.
bool CHierarchicalPathObjectManager::Init(CData* node) {
  CWorld* world = GetCurrentWorld();
  // The graph manager looks this service up when it is made: it must come
  // first in the world's list.
  if (world && world->GetService(&g_CHierarchicalGraphManagerRecord)) return false;
  if (!CWorldService::Init(node)) return false;
  if (world) {
    m_callbacksAdded = world->GetEntityAddedCallbacks().Add(PathObjectManagerEntityAdded, this) &&
                       world->GetEntityRemovedCallbacks().Add(PathObjectManagerEntityRemoved, this);
  }
  return true;
}

bool CHierarchicalPathObjectManager::ReadParam(CData* child) {
  if (!child || !child->GetKey()) return false;
  if (KeysEqual(child->GetKey(), "PathObjectsPool")) return ReadPool(child);
  // The key is accepted so that it does not fall through to the base class, but its value is not
  // read here.
  if (KeysEqual(child->GetKey(), "PODFilename")) return true;
  return CWorldService::ReadParam(child);
}

// Creates one pool of objects from an entity definition, all or nothing. If any object fails,
// those already made are destroyed, the array is freed and both the id counter and the static flag
// return to their earlier values, so a refused pool leaves no trace in the manager.
bool CHierarchicalPathObjectManager::ReadPool(CData* node) {
  // The pool table holds 16 pools; a seventeenth is refused.
  if (m_poolCount >= kMaxPools) return false;
  const char* name = node->GetChildValue("Name");
  const char* count = node->GetChildValue("Count");
  const char* type = node->GetChildValue("Type");
  // "ID" is only a fallback spelling for the type; when both are present "Type" wins.
  if (!type) type = node->GetChildValue("ID");
  const char* maxEdges = node->GetChildValue("MaxLinkedEdges");
  if (!name || !count || !type) return false;
  const int32_t instances = ParseInteger(count);
  const int32_t edges = maxEdges ? ParseInteger(maxEdges) : static_cast<int32_t>(kDefaultMaxLinkedEdges);
  if (instances < 0 || edges < 0) return false;
  CWorld* world = GetCurrentWorld();
  CData* definition = world ? Wayfind::GetEntityDefinition(world, name) : nullptr;
  if (!definition) return false;
  CPool pool = {nullptr, 0, static_cast<uint32_t>(ParseInteger(type))};
  if (instances > 0)
    pool.instances = static_cast<CHierarchicalPathObject**>(
        Allocate(static_cast<uint32_t>(instances) * static_cast<uint32_t>(sizeof(CHierarchicalPathObject*))));
  bool made = instances == 0 || pool.instances;
  // Saved for the rollback below. If a pool of three dynamic objects starts at id N and the third
  // fails, N and N+1 were already handed out, and restoring N lets the next pool begin there
  // again.
  const int32_t firstDynamicId = m_nextDynamicId;
  const bool staticBefore = m_staticDeclared;
  for (int32_t i = 0; made && i < instances; ++i) {
    CEntity* entity = Wayfind::CreateEntity(nullptr, definition, 0, nullptr);
    auto* object = IsHierarchicalPathObject(entity) ? static_cast<CHierarchicalPathObject*>(entity) : nullptr;
    // An entity of some other class leaves object null, which fails the pool just as a failed
    // edge-record allocation does.
    made = object && object->SetMaxLinkedEdges(static_cast<uint32_t>(edges));
    // Dynamic objects take their ids in order: none may follow a static one.
    if (made && object->IsDynamic()) made = !m_staticDeclared;
    // The failing entity is destroyed here because it is not yet in the pool; the cleanup after
    // the loop reaches only the first pool.count objects.
    if (!made) {
      if (entity) Wayfind::DestroyEntity(entity);
      break;
    }
    // Dynamic objects keep this id from here on, and BuildProfile uses it as their descriptor id.
    // Static ones receive an id when they are activated for a descriptor.
    if (object->IsDynamic()) object->SetId(m_nextDynamicId++);
    else m_staticDeclared = true;
    pool.instances[pool.count++] = object;
  }
  // The definition is owned by this method and is needed only while creating the entities, so it
  // goes on both the success and the failure path.
  delete definition;
  if (!made) {
    for (uint32_t i = 0; i < pool.count; ++i) Wayfind::DestroyEntity(pool.instances[i]);
    Free(pool.instances);
    m_nextDynamicId = firstDynamicId;
    m_staticDeclared = staticBefore;
    return false;
  }
  m_pools[m_poolCount++] = pool;
  return true;
}

uint32_t CHierarchicalPathObjectManager::CountPooledObjects() const {
  uint32_t count = 0;
  for (uint32_t i = 0; i < m_poolCount; ++i) count += m_pools[i].count;
  return count;
}

// ---- profiles

bool CHierarchicalPathObjectManager::PrepareProfile(CPathObjectProfile& profile,
                                                    CHierarchicalGraphManager* graphManager) {
  // Sizes and blanks the profile's tables. The manager remembers the graph manager here, and until
  // then the walks over all contexts do nothing. The stream's descriptors must be filled in after
  // this call and before BuildProfile, which reads their flags.
  m_graphManager = graphManager;
  // Drops the tables of an earlier preparation before the version is checked, so a profile of
  // another version ends up empty rather than stale.
  ReleasePathObjectProfile(profile);
  if (profile.version != 1.0f) return false;
  uint32_t dynamicCount = 0;
  for (uint32_t i = 0; i < m_poolCount; ++i)
    for (uint32_t k = 0; k < m_pools[i].count; ++k)
      if (m_pools[i].instances[k]->IsDynamic()) ++dynamicCount;
  // Every entry must be nameable by an edge's 15-bit field.
  const uint64_t entries = static_cast<uint64_t>(profile.descriptorCount) + 1 + dynamicCount;
  // The sum is made in 64 bits so a huge descriptorCount cannot wrap past this limit. Ten
  // descriptors and three dynamic objects need 14 entries: 0 is reserved, 1 to 10 hold the
  // descriptors and 11 to 13 the dynamic objects.
  if (entries > kMaxProfileEntries) return false;
  const uint32_t n = static_cast<uint32_t>(entries);
  profile.descriptors = static_cast<CPathObjectDescriptor*>(Allocate(n * sizeof(CPathObjectDescriptor)));
  profile.states = static_cast<CPathObjectState*>(Allocate(n * sizeof(CPathObjectState)));
  profile.instances = static_cast<CHierarchicalPathObject**>(Allocate(n * sizeof(CHierarchicalPathObject*)));
  if (!profile.descriptors || !profile.states || !profile.instances) {
    ReleasePathObjectProfile(profile);
    return false;
  }
  profile.entryCount = n;
  // The states must be blanked before anything else touches them, because BuildProfile and
  // ReleasePathObjectProfile free whatever passability pointer they find.
  for (uint32_t i = 0; i < n; ++i) {
    profile.descriptors[i] = CPathObjectDescriptor{0, 0, 0};
    profile.states[i] = CPathObjectState{nullptr, 0, 0};
    profile.instances[i] = nullptr;
  }
  // Entry 0 stands for no object in an edge word, so it gets filler values, and the searches by id
  // or object start at 1.
  profile.descriptors[0] = CPathObjectDescriptor{0xFFFFFFFFu, 0xFFFF, 0xFFFF};
  return true;
}

// Fills the entries after the stream's own with the pooled dynamic objects and sets each entry's
// starting state. It can run again on the same profile: old passability sets are freed, and static
// objects are dropped from their entries until an edge asks for them.
void CHierarchicalPathObjectManager::BuildProfile(CPathObjectProfile& profile) {
  if (!profile.entryCount) return;
  const uint32_t streamEnd = profile.descriptorCount + 1;
  for (uint32_t i = 1; i < streamEnd && i < profile.entryCount; ++i) profile.instances[i] = nullptr;
  uint32_t entry = streamEnd;
  for (uint32_t p = 0; p < m_poolCount; ++p)
    for (uint32_t k = 0; k < m_pools[p].count && entry < profile.entryCount; ++k) {
      CHierarchicalPathObject* object = m_pools[p].instances[k];
      if (!object->IsDynamic()) continue;
      // The flags value 1 has none of the bits in mask 6, so a dynamic object uses the single open
      // flag shared by all entities.
      profile.descriptors[entry] =
          CPathObjectDescriptor{static_cast<uint32_t>(object->GetId()), 1, static_cast<uint16_t>(m_pools[p].type)};
      profile.instances[entry++] = object;
    }
  for (uint32_t i = 1; i < profile.entryCount; ++i) {
    const uint16_t flags = profile.descriptors[i].flags;
    CPathObjectState& state = profile.states[i];
    Free(state.passability);
    state.passability = nullptr;
    state.zero = 0;
    // Bit 8 is the starting state, but only for stream descriptors; dynamic entries start closed.
    // With flags 12, for example, the entry starts open and, since 12 & 6 is 4, also gets a set
    // with every entity's bit on.
    state.open = i < streamEnd && (flags & 8) ? 1 : 0;
    if ((flags & 6) == 4) {
      state.passability = static_cast<CEntitySet*>(Allocate(sizeof(CEntitySet)));
      // An entry left without its set is treated by IsBlockedFor as blocking every entity, so
      // running out of memory closes the passage rather than opening it.
      if (!state.passability) continue;
      if (flags & 8) state.passability->Fill();
      else state.passability->Clear();
    }
  }
}

CPathObjectProfile* CHierarchicalPathObjectManager::ProfileOf(CHierarchicalGraphManagerContext* context) const {
  return context ? &context->GetProfile() : nullptr;
}

// Calls fn for each entry, in any context, whose instance is this object. A false from fn ends the
// whole walk, not just the current profile, which lets callers stop at the first entry that
// settles the question.
template <class Fn>
void CHierarchicalPathObjectManager::ForEachEntryOf(CHierarchicalPathObject* object, Fn fn) {
  if (!m_graphManager || !object) return;
  for (uint32_t c = 0; c < m_graphManager->GetContextCount(); ++c) {
    CPathObjectProfile* profile = ProfileOf(m_graphManager->GetContextAt(c));
    for (uint32_t i = 1; profile && i < profile->entryCount; ++i)
      if (profile->instances[i] == object && !fn(*profile, i)) return;
  }
}

// Compares ids, not addresses, so every entry whose instance carries the same id is emptied. The
// descriptors stay, which is what later allows an object to be put back by id.
void CHierarchicalPathObjectManager::RemoveFromProfiles(CHierarchicalPathObject* object) {
  if (!m_graphManager || !object) return;
  for (uint32_t c = 0; c < m_graphManager->GetContextCount(); ++c) {
    CPathObjectProfile* profile = ProfileOf(m_graphManager->GetContextAt(c));
    for (uint32_t i = 1; profile && i < profile->entryCount; ++i)
      if (profile->instances[i] && profile->instances[i]->GetId() == object->GetId()) profile->instances[i] = nullptr;
  }
}

// ---- state

bool CHierarchicalPathObjectManager::IsBlockedFor(CHierarchicalPathObject* object, CEntity* entity) {
  // Stays true when the object is in no profile, so an object without an entry blocks. Otherwise
  // the first entry found decides: kind 0 reads the shared flag, kind 4 the entity's own bit, and
  // other kinds always block. An entity without a slot has no bit and is blocked by kind 4.
  bool blocked = true;
  ForEachEntryOf(object, [&](CPathObjectProfile& profile, uint32_t i) {
    const uint16_t kind = profile.descriptors[i].flags & 6;
    const CPathObjectState& state = profile.states[i];
    if (kind == 0) blocked = state.open == 0;
    else if (kind == 4) blocked = !state.passability || !state.passability->Test(GetEntitySlot(entity));
    else blocked = true;
    return false;
  });
  return blocked;
}

// Opens the object's entries and returns whether it was open already. The walk ends at the first
// entry found open; an object with no entry gives false. Only the shared flag is written, so
// entries that decide by passability set are not affected.
bool CHierarchicalPathObjectManager::SetOpenFlag(CHierarchicalPathObject* object) {
  bool already = false;
  ForEachEntryOf(object, [&](CPathObjectProfile& profile, uint32_t i) {
    if (profile.states[i].open) {
      already = true;
      return false;
    }
    profile.states[i].open = 1;
    return true;
  });
  return already;
}

// The mirror of SetOpenFlag: true means an entry was found already closed, and the walk ended
// there.
bool CHierarchicalPathObjectManager::ClearOpenFlag(CHierarchicalPathObject* object) {
  bool already = false;
  ForEachEntryOf(object, [&](CPathObjectProfile& profile, uint32_t i) {
    if (!profile.states[i].open) {
      already = true;
      return false;
    }
    profile.states[i].open = 0;
    return true;
  });
  return already;
}

// Clears the entity's bits in both sets of the active pooled objects, so a later holder of the
// slot does not inherit them. It must run while the entity still has its slot; once
// OnEntityRemoved has released it, this returns without effect.
void CHierarchicalPathObjectManager::ForgetEntity(CEntity* entity) {
  const int32_t slot = GetEntitySlot(entity);
  if (slot < 0) return;
  for (uint32_t p = 0; p < m_poolCount; ++p)
    for (uint32_t k = 0; k < m_pools[p].count; ++k) {
      CHierarchicalPathObject* object = m_pools[p].instances[k];
      if (!object->IsActive()) continue;
      object->GetBlockedEntities().Set(slot, false);
      object->GetUsingEntities().Set(slot, false);
    }
}

// ---- edges

CHierarchicalPathObject* CHierarchicalPathObjectManager::TakeInactive(uint32_t type) const {
  // Searches pools of the type in declaration order and returns the first idle object without
  // reserving it. The caller has to activate it, or the next call returns the same one. Null means
  // that all objects of the type are in use.
  for (uint32_t p = 0; p < m_poolCount; ++p) {
    if (m_pools[p].type != type) continue;
    for (uint32_t k = 0; k < m_pools[p].count; ++k)
      if (!m_pools[p].instances[k]->IsActive()) return m_pools[p].instances[k];
  }
  return nullptr;
}

// Puts a pooled object to work under a descriptor's id. The id, the active flag and the emptied
// blocked set are in place before OnActivated, so the hook sees the object in its new role.
void CHierarchicalPathObjectManager::Activate(CHierarchicalPathObject* object, int32_t id) {
  CWorld* world = GetCurrentWorld();
  if (world && !object->IsInWorld()) Wayfind::AddEntityToWorld(world, object);
  object->SetId(id);
  object->SetActive(true);
  object->GetBlockedEntities().Clear();
  object->OnActivated();
}

// The active flag falls before the hook runs and before the object leaves the world. From then on
// TakeInactive may hand the object out again.
void CHierarchicalPathObjectManager::Deactivate(CHierarchicalPathObject* object) {
  object->SetActive(false);
  object->OnDeactivated();
  CWorld* world = GetCurrentWorld();
  if (world && object->IsInWorld()) Wayfind::RemoveEntityFromWorld(world, object);
}

CHierarchicalPathObject* CHierarchicalPathObjectManager::GetEdgeObject(CHierarchicalGraphManagerContext* context,
                                                                       uint32_t edgeWord) const {
  const CPathObjectProfile* profile = ProfileOf(context);
  // An unresolved word holds a descriptor id, which must not be used as an index.
  if (!profile || (edgeWord & kPathObjectUnresolved)) return nullptr;
  const uint32_t entry = PathObjectField(edgeWord);
  // A field naming an entry the profile does not have names none.
  return entry > 0 && entry < profile->entryCount ? profile->instances[entry] : nullptr;
}

void CHierarchicalPathObjectManager::AttachToEdge(CHierarchicalGraphManagerContext* context, uint32_t id,
                                                  CBaseSlot* slot, uint8_t* edge) {
  // Works out the edge's end ids and node positions, then leaves the linking to AttachToEdgeWord.
  // An end whose node is not found gets a default vector; the positions serve only the
  // OnEdgeLinked hook, so the link itself does not depend on them.
  uint32_t sourceId = 0, targetId = 0;
  if (!context || !context->GetEdgeEndIds(slot, edge, &sourceId, &targetId)) return;
  const uint8_t* source = context->FindNodeById(slot, sourceId);
  const uint8_t* target = context->FindNodeById(slot, targetId);
  auto position = [](const uint8_t* node) {
    return node ? CVector(GraphDatabase::Real(node + GraphDatabase::kNodePosition),
                          GraphDatabase::Real(node + GraphDatabase::kNodePosition + 4),
                          GraphDatabase::Real(node + GraphDatabase::kNodePosition + 8))
                : CVector();
  };
  AttachToEdgeWord(context, id, edge + GraphDatabase::kEdgeWord, sourceId, targetId, position(source),
                   position(target));
}

void CHierarchicalPathObjectManager::DetachFromEdge(CHierarchicalGraphManagerContext* context, CBaseSlot* slot,
                                                    uint8_t* edge, uint32_t dynamicId) {
  uint32_t sourceId = 0, targetId = 0;
  if (!context || !context->GetEdgeEndIds(slot, edge, &sourceId, &targetId)) return;
  // Default vectors stand in for the positions, so in this path OnEdgeUnlinked can rely on the
  // attached node ids only.
  DetachFromEdgeWord(context, edge + GraphDatabase::kEdgeWord, sourceId, targetId, CVector(), CVector(), dynamicId);
}

void CHierarchicalPathObjectManager::AttachToEdgeWord(CHierarchicalGraphManagerContext* context, uint32_t id,
                                                      uint8_t* edgeWord, uint32_t sourceId, uint32_t targetId,
                                                      const CVector& source, const CVector& target) {
  CPathObjectProfile* profile = ProfileOf(context);
  if (!profile) return;
  uint32_t entry = 0;
  // The id is the descriptor's, not an index; the first entry carrying it is used, and an unknown
  // id leaves the edge as it was.
  for (uint32_t i = 1; i < profile->entryCount && !entry; ++i)
    if (profile->descriptors[i].id == id) entry = i;
  if (!entry) return;
  const CPathObjectDescriptor& descriptor = profile->descriptors[entry];
  CHierarchicalPathObject* object = profile->instances[entry];
  if (!object) {
    // The entry has no object yet, so an idle one of the descriptor's type is bound to it. Later
    // edges with the same descriptor find it in instances and share it.
    object = TakeInactive(descriptor.type);
    if (!object) return;
    // Returns the shared flag to the descriptor's starting value, since an object bound to this
    // entry earlier may have left it changed.
    if ((descriptor.flags & 6) == 0) profile->states[entry].open = (descriptor.flags & 8) ? 1 : 0;
    profile->instances[entry] = object;
  }
  // The record has to exist before the chain is touched, because an edge's chain runs through the
  // next and previous links of these records.
  if (!object->AddLinkedEdge(sourceId, targetId, context)) return;
  const uint32_t word = GraphDatabase::Word(edgeWord);
  // The first object on an edge takes over the word and becomes its head. For a word that is
  // already resolved the head stays and the object joins the end of its chain, so several objects
  // can govern one edge.
  if (word & kPathObjectUnresolved) {
    GraphDatabase::SetWord(edgeWord, WithPathObjectField(word, entry, false));
  } else {
    CHierarchicalPathObject* head = GetEdgeObject(context, word);
    if (head && head != object) head->AppendToEdgeChain(sourceId, targetId, context, object);
  }
  // Activation waits until the link has succeeded and happens once, however many edges share the
  // object. It comes before OnEdgeLinked, so that hook runs on an active object.
  if (!object->IsActive()) Activate(object, static_cast<int32_t>(descriptor.id));
  CPathObjectEdgeEnd from(source, sourceId), to(target, targetId);
  object->OnEdgeLinked(from.point, to.point);
}

void CHierarchicalPathObjectManager::DetachFromEdgeWord(CHierarchicalGraphManagerContext* context, uint8_t* edgeWord,
                                                        uint32_t sourceId, uint32_t targetId, const CVector& source,
                                                        const CVector& target, uint32_t dynamicId) {
  CPathObjectProfile* profile = ProfileOf(context);
  if (!profile) return;
  const uint32_t word = GraphDatabase::Word(edgeWord);
  uint32_t entry = 0;
  // A dynamicId of 0 means the object the word names, the head of the chain. Otherwise the object
  // is looked up by id and may sit anywhere in the chain.
  if (dynamicId == 0) {
    if (!GetEdgeObject(context, word)) return;
    entry = PathObjectField(word);
  } else {
    for (uint32_t i = 1; i < profile->entryCount && !entry; ++i)
      if (profile->descriptors[i].id == dynamicId) entry = i;
  }
  CHierarchicalPathObject* object = entry ? profile->instances[entry] : nullptr;
  if (!object) return;
  bool empty = false, wasHead = false;
  intptr_t replacement = CHierarchicalPathObject::kNoObject;
  object->UnlinkEdge(sourceId, targetId, context, &empty, &replacement, &wasHead, false);
  // The word names only the head, so removing an object further down leaves it alone. It also
  // stays when the edge still holds references to this object.
  if (wasHead && replacement != CHierarchicalPathObject::kKeepsObject) {
    uint32_t updated = word;
    // Without this the word would keep pointing at an entry that no longer serves the edge. For a
    // static object the entry index turns back into the descriptor id with bit 31 set, so the edge
    // can be attached again later.
    if (replacement == CHierarchicalPathObject::kNoObject) {
      // No object left: a static object gives the descriptor id back.
      updated = object->IsDynamic() ? WithPathObjectField(word, 0, true)
                                    : WithPathObjectField(word, profile->descriptors[entry].id, true);
    } else {
      // Past the two negative markers the value is the address of the new head, which has to be
      // turned into its entry index in this profile.
      auto* next = reinterpret_cast<CHierarchicalPathObject*>(replacement);
      for (uint32_t i = 1; i < profile->entryCount; ++i)
        if (profile->instances[i] == next) updated = WithPathObjectField(word, i, false);
    }
    GraphDatabase::SetWord(edgeWord, updated);
  }
  CPathObjectEdgeEnd from(source, sourceId), to(target, targetId);
  object->OnEdgeUnlinked(from.point, to.point);
  // A static object with no edges left goes back to its pool, and its entry is emptied so that a
  // later attach picks an idle object afresh. Dynamic objects stay in place until they are
  // destroyed or deactivated explicitly.
  if (empty && !object->IsDynamic()) {
    Deactivate(object);
    profile->instances[entry] = nullptr;
  }
}

// ---- lookups

CHierarchicalPathObject* CHierarchicalPathObjectManager::FindPathObjectOnEdge(
    uint32_t sourceId, uint32_t targetId, const CHierarchicalGraphManagerContext* owner) const {
  // Finds the head of an edge's chain without the edge word. The first active object linked to the
  // edge may be anywhere in the chain, so the search follows the previous links. In a chain A, B,
  // C where the pools yield C first, it steps to B, then A, whose previous is null, and returns A.
  const uint32_t bound = CountPooledObjects() + 1;
  for (uint32_t p = 0; p < m_poolCount; ++p)
    for (uint32_t k = 0; k < m_pools[p].count; ++k) {
      CHierarchicalPathObject* object = m_pools[p].instances[k];
      if (!object || !object->IsActive() || object->CountLinkedEdges() == 0) continue;
      const CHierarchicalPathObject::CLinkedEdge* match = object->FindLinkedEdge(sourceId, targetId, owner);
      if (!match) continue;
      CHierarchicalPathObject* last = object;
      CHierarchicalPathObject* at = match->previous;
      // A cyclic chain ends after as many steps as there are objects.
      for (uint32_t step = 0; step < bound; ++step) {
        if (!at) return last;
        if (at->CountLinkedEdges() == 0) return at;
        const CHierarchicalPathObject::CLinkedEdge* inner = at->FindLinkedEdge(sourceId, targetId, owner);
        if (!inner) return at;
        last = at;
        at = inner->previous;
      }
      return last;
    }
  return nullptr;
}

// Takes the object out of service without freeing it; it stays in its pool and can be activated
// again. Dynamic objects first release the sectors they hold, and the edges are unlinked before
// the object is marked inactive.
void CHierarchicalPathObjectManager::DestroyPathObject(CHierarchicalPathObject* object) {
  if (!object) return;
  auto* dynamic = object->IsDynamic() ? static_cast<CHierarchicalDynamicPathObject*>(object) : nullptr;
  if (dynamic) dynamic->ReleaseSectors();
  CWorld* world = GetCurrentWorld();
  if (world && object->IsInWorld()) Wayfind::RemoveEntityFromWorld(world, object);
  object->UnlinkAll();
  object->SetActive(false);
  if (dynamic) dynamic->Deactivate();
  else object->OnDeactivated();
}

// Removal from the world empties the object's entries, while their descriptors keep its id. This
// uses the id to put the object back in every context, looking only at the entries after the
// stream's, where dynamic objects live.
void CHierarchicalPathObjectManager::RestoreDynamicEntries(CHierarchicalPathObject* object) {
  if (!m_graphManager) return;
  for (uint32_t c = 0; c < m_graphManager->GetContextCount(); ++c) {
    CPathObjectProfile* profile = ProfileOf(m_graphManager->GetContextAt(c));
    for (uint32_t i = profile ? profile->descriptorCount + 1 : 0; profile && i < profile->entryCount; ++i)
      if (profile->descriptors[i].id == static_cast<uint32_t>(object->GetId())) profile->instances[i] = object;
  }
}

CHierarchicalPathObject* CHierarchicalPathObjectManager::ActivateDynamic(const CEntityClass* entityClass,
                                                                         const CVector& position, float radius,
                                                                         CHierarchicalGraphManagerContext* context) {
  CHierarchicalDynamicPathObject* object = nullptr;
  for (uint32_t p = 0; p < m_poolCount && !object; ++p)
    for (uint32_t k = 0; k < m_pools[p].count && !object; ++k) {
      CHierarchicalPathObject* candidate = m_pools[p].instances[k];
      // The class must match exactly; an object of a derived class is not taken.
      if (candidate->IsDynamic() && !candidate->IsActive() && candidate->GetClass() == entityClass)
        object = static_cast<CHierarchicalDynamicPathObject*>(candidate);
    }
  if (!object) return nullptr;
  CWorld* world = GetCurrentWorld();
  if (world && !object->IsInWorld()) Wayfind::AddEntityToWorld(world, object);
  object->GetBlockedEntities().Clear();
  object->GetUsingEntities().Clear();
  // Placement comes first because the sector update works from the position, radius and context.
  // The entries are restored before that update, since attaching through an entry with no instance
  // would take another object from the pools.
  object->SetPlacement(position, radius, context);
  RestoreDynamicEntries(object);
  object->UpdateSectors();
  object->SetActive(true);
  object->Activate();
  return object;
}

int32_t CHierarchicalPathObjectManager::GetEntitySlot(const CEntity* entity) const {
  // Free slots hold null, so without this check a null entity would match the first free slot.
  if (!entity) return -1;
  for (int32_t i = 0; i < kEntitySlots; ++i)
    if (m_entities[i] == entity) return i;
  return -1;
}

CEntity* CHierarchicalPathObjectManager::GetEntityAtSlot(int32_t slot) const {
  return slot >= 0 && slot < kEntitySlots ? m_entities[slot] : nullptr;
}

void CHierarchicalPathObjectManager::MarkChainUser(CHierarchicalPathObject* first, uint32_t sourceId,
                                                   uint32_t targetId, const CHierarchicalGraphManagerContext* context,
                                                   CEntity* entity) {
  // Sets the entity's bit in the using set of each object along the chain, so that any of them can
  // reach it when closing. The walk ends at an object without a record for the edge, and the bound
  // stops it in a cyclic chain.
  const int32_t slot = GetEntitySlot(entity);
  if (slot < 0) return;
  uint32_t bound = CountPooledObjects() + 1;
  for (CHierarchicalPathObject* at = first; at && bound-- > 0;) {
    at->GetUsingEntities().Set(slot, true);
    const CHierarchicalPathObject::CLinkedEdge* edge = at->FindLinkedEdge(sourceId, targetId, context);
    at = edge ? edge->next : nullptr;
  }
}

bool CHierarchicalPathObjectManager::IsChainBlocked(CHierarchicalPathObject* first, uint32_t sourceId,
                                                    uint32_t targetId, const CHierarchicalGraphManagerContext* context,
                                                    CEntity* entity, bool mark) {
  // One blocking object is enough to block the edge. Without mark the first one ends the walk;
  // with mark the walk goes on, so that each blocking object records the entity and can tell it
  // when it opens. An entity without a slot still gets the right answer but is not recorded.
  bool result = false;
  const int32_t slot = GetEntitySlot(entity);
  uint32_t bound = CountPooledObjects() + 1;
  for (CHierarchicalPathObject* at = first; at && bound-- > 0;) {
    const bool blocked = IsBlockedFor(at, entity);
    if (blocked && !mark) return true;
    if (blocked) {
      result = true;
      if (slot >= 0) at->GetBlockedEntities().Set(slot, true);
    }
    at = at->GetNextOnEdge(sourceId, targetId, context);
  }
  return result;
}

void CHierarchicalPathObjectManager::MarkEdgeUser(CHierarchicalGraphManagerContext* context, CBaseSlot* slot,
                                                  const uint8_t* edge, CEntity* entity) {
  // An edge whose end ids cannot be found marks nobody.
  uint32_t sourceId = 0, targetId = 0;
  if (!context || !context->GetEdgeEndIds(slot, edge, &sourceId, &targetId)) return;
  MarkChainUser(GetEdgeObject(context, GraphDatabase::Word(edge)), sourceId, targetId, context, entity);
}

bool CHierarchicalPathObjectManager::IsEdgeBlocked(CHierarchicalGraphManagerContext* context, CBaseSlot* slot,
                                                   const uint8_t* edge, CEntity* entity, bool mark) {
  uint32_t sourceId = 0, targetId = 0;
  // An edge whose ends cannot be found counts as not blocked, as does one whose word names no
  // object, since the chain is then empty.
  if (!context || !context->GetEdgeEndIds(slot, edge, &sourceId, &targetId)) return false;
  return IsChainBlocked(GetEdgeObject(context, GraphDatabase::Word(edge)), sourceId, targetId, context, entity, mark);
}

// ---- entity table

void CHierarchicalPathObjectManager::OnEntityAdded(CEntity* entity) {
  // Only entities with a brain take a slot, and adding one twice keeps its first slot. When the
  // table is full the entity stays without one, so it is never recorded in the blocked or using
  // sets.
  if (!entity || !entity->GetBrain() || GetEntitySlot(entity) >= 0) return;
  for (CEntity*& place : m_entities)
    if (!place) {
      place = entity;
      return;
    }
}

void CHierarchicalPathObjectManager::OnEntityRemoved(CEntity* entity) {
  if (IsHierarchicalPathObject(entity)) {
    auto* object = static_cast<CHierarchicalPathObject*>(entity);
    // Opening comes first, while the blocked set and the profile entries still exist, so the
    // waiting entities hear that the way is free.
    object->Open();
    // A dynamic object lets go of its edges; a static one leaves the
    // chains of the other objects on its edges.
    if (object->IsDynamic()) object->UnlinkAll();
    for (uint32_t i = 0; !object->IsDynamic() && i < object->GetMaxLinkedEdges(); ++i) {
      const CHierarchicalPathObject::CLinkedEdge* edge = object->GetLinkedEdge(i);
      // A source id of 0 marks an unused record, and used ones may lie after it, so the loop skips
      // it rather than stopping.
      if (edge->sourceId == 0) continue;
      bool empty = false, wasHead = false;
      intptr_t replacement = CHierarchicalPathObject::kNoObject;
      object->UnlinkEdge(edge->sourceId, edge->targetId, edge->context, &empty, &replacement, &wasHead, false);
    }
    // Follows the unlinking, because Open and the edge work may still need the object's entries.
    RemoveFromProfiles(object);
  }
  // Applies to path objects and ordinary entities alike; the freed slot goes to the next entity
  // with a brain that is added and finds it first.
  const int32_t slot = GetEntitySlot(entity);
  if (slot >= 0) m_entities[slot] = nullptr;
}

}  // namespace Nav
