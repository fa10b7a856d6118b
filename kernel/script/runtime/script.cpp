/*
 * Keeps the registered scripts and ties them to entities: property layout, message dispatch,
 * instance data, library entities and the clearing of references to deleted entities. A script
 * enters the table as it is constructed and then receives properties and members; Finalize lays
 * out the cells and BuildMessageTable indexes the handlers, and both must have run before entities
 * use the script. HandleMessage picks a handler through that index, starts the entity's task when
 * a root handler needs one, and runs the handler on the task's stack. The holder table mirrors
 * each registered entity's data and task, so creating data, destroying data and attaching a task
 * must all update it for ClearScriptReferencesTo to work.
 */
#include "kernel/script/runtime/script.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/dicttype.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/structtype.h"
#include "kernel/script/runtime/scriptconstruct.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/vecsearch.h"

namespace {

// Indexed by module index, so a slot may be null. The table is made on first use, whatever the
// order in which scripts are constructed.
vec<Script*>& ScriptTable() {
  static vec<Script*> s_table(kScriptMemoryCategory, ALLOCATOR_DEFAULT);
  return s_table;
}

// Runs parallel to the script table: slot i holds the entity of the library script with module
// index i, or null.
vec<Entity*>& LibraryEntities() {
  static vec<Entity*> s_entities(kScriptMemoryCategory, ALLOCATOR_DEFAULT);
  return s_entities;
}

// Entity types created for scripts; the runtime destroys them at shutdown.
vec<DataType*>& ScriptEntityTypes() {
  static vec<DataType*> s_types(kScriptMemoryCategory, ALLOCATOR_DEFAULT);
  return s_types;
}

// Entities whose scripts can hold entity values, in one flat list that
// every deletion walks, each with what the walk reads of it (its script
// data, its script and its task, kept up to date where they change), so the
// walk reads no entity; a removal moves the last holder into the gap. A map
// gives each holder's place. At process exit entities can still be deleted
// after the table has gone (by exit handlers registered before it was made);
// they find no table and there is nothing to clear.
struct ReferenceHolder {
  Entity* m_entity;
  // Null before the data is made and after it is destroyed; the walk then looks at the task only.
  ValueCell* m_data;
  Script* m_script;
  // A copy of the entity's handle that AttachScriptTask keeps current; 0 means no task.
  TaskHandle m_task;
};

class ReferenceHolderTable {
public:
  ~ReferenceHolderTable() { s_gone = true; }
  // Adds the holder, or refreshes it.
  void Set(Entity* entity, ValueCell* data, Script* script) {
    if (ReferenceHolder* holder = Find(entity)) {
      holder->m_data = data;
      holder->m_script = script;
      return;
    }
    // The place is the count before the push, which is the index the push then fills. The task is
    // read from the entity only here; a refresh leaves m_task alone.
    if (m_places.Insert(entity, m_holders.Count())) m_holders.PushBack(ReferenceHolder{entity, data, script, entity->GetTask()});
  }
  ReferenceHolder* Find(Entity* entity) {
    const int32_t* place = m_places.Find(entity);
    return place ? &m_holders[*place] : nullptr;
  }
  void Remove(Entity* entity) {
    const int32_t* place = m_places.Find(entity);
    if (!place) return;
    const int32_t at = *place;
    const int32_t last = m_holders.Count() - 1;
    if (at != last) {
      // With holders A, B, C, removing A gives at 0 and last 2: C moves to slot 0, its place
      // becomes 0, and the list shrinks to B's slot. Without the place update, Find for C would
      // index past the end.
      m_holders[at] = m_holders[last];
      *m_places.Find(m_holders[at].m_entity) = at;
    }
    m_holders.Resize(last);
    m_places.Remove(entity);
  }
  int Count() const { return m_holders.Count(); }
  const ReferenceHolder& Get(int index) const { return m_holders[index]; }
  // Lives outside the object so that it can still be read after the table's destructor has run.
  static bool s_gone;

private:
  vec<ReferenceHolder> m_holders{kScriptMemoryCategory, ALLOCATOR_DEFAULT};
  HashMap<Entity*, int32_t> m_places{kScriptMemoryCategory, ALLOCATOR_DEFAULT, 4099};
};
bool ReferenceHolderTable::s_gone = false;

// Callers must accept null, which is the answer once the table has been destroyed at exit.
ReferenceHolderTable* ReferenceHolders() {
  static ReferenceHolderTable s_table;
  return ReferenceHolderTable::s_gone ? nullptr : &s_table;
}

inline bool IsPlainEntityKind(int kind) { return kind == DATATYPE_ENTITY || kind == DATATYPE_ASSET; }

// Only entities, assets and the containers can hold entity values, so the
// kind answers for every other type without a call; for a container the
// entity half is the type's cached answer: a deletion asks it of every list
// and struct field that can hold entities.
[[gnu::always_inline]] inline bool TypeHoldsEntityValues(DataType* type) {
  if (!type) return false;
  const int kind = type->GetKind();
  if (IsPlainEntityKind(kind)) return true;
  if (kind != DATATYPE_LIST && kind != DATATYPE_DICT && kind != DATATYPE_STRUCT) return false;
  return type->ContainsEntities() || type->UsesKind(DATATYPE_ASSET);
}

// A list whose storage was never made counts as empty too.
inline bool IsEmptyList(const ValueCell* value) {
  const ListStorage* storage = ListType::GetStorage(value);
  return !storage || storage->Count() == 0;
}

// Clears every entity cell of a value that refers to dying.
void ClearEntityCells(DataType* type, ValueCell* value, const Entity* dying) {
  // Recurses through containers down to single entity cells, comparing pointers only: dying is
  // never dereferenced here. The type must be non-null and must describe value.
  switch (type->GetKind()) {
    case DATATYPE_ENTITY:
    case DATATYPE_ASSET:
      if (GetCellPointer(value) == dying) ClearCell(value);
      return;
    case DATATYPE_LIST: {
      // Walked in place: every entity deleted walks every list that can
      // hold one. Most lists are empty: the storage answers before the types.
      if (IsEmptyList(value)) return;
      ListStorage* storage = ListType::GetStorage(value);
      const ListType* list = static_cast<const ListType*>(type);
      DataType* element = list->GetElementType();
      const bool plain = element && IsPlainEntityKind(element->GetKind());
      // A null element type ends up here too, so element can be used freely below.
      if (!plain && !TypeHoldsEntityValues(element)) return;
      const int stride = list->GetElementCellCount();
      if (stride <= 0) return;
      // Storage counts cells, not elements: 12 cells with a stride of 3 are 4 elements.
      const int32_t count = storage->Count() / stride;
      ValueCell* cells = storage->Data();
      const bool lists = !plain && element->GetKind() == DATATYPE_LIST;
      for (int32_t i = 0; i < count; ++i, cells += stride) {
        // Asking an inner list for emptiness here saves a recursive call for each empty one.
        if (lists) {
          if (!IsEmptyList(cells)) ClearEntityCells(element, cells, dying);
        } else if (!plain) {
          ClearEntityCells(element, cells, dying);
        } else if (GetCellPointer(cells) == dying) {
          ClearCell(cells);
        }
      }
      return;
    }
    case DATATYPE_DICT: {
      const DictType* dict = static_cast<const DictType*>(type);
      // One test of the value type spares visiting the entries when none of them can hold an
      // entity.
      if (!TypeHoldsEntityValues(dict->GetValueType())) return;
      const int32_t count = dict->GetSize(value);
      for (int32_t i = 0; i < count; ++i) {
        ClearEntityCells(dict->GetValueType(), dict->GetValueAtIndex(value, i), dying);
      }
      return;
    }
    case DATATYPE_STRUCT: {
      // A field of any other kind than these holds no entity.
      const StructType* structType = static_cast<const StructType*>(type);
      for (int k = 0; k < structType->GetFieldCount(); ++k) {
        DataType* field = structType->GetField(k).m_type;
        if (!field) continue;
        const int kind = field->GetKind();
        const bool plain = kind == DATATYPE_ENTITY || kind == DATATYPE_ASSET;
        if (!plain && kind != DATATYPE_LIST && kind != DATATYPE_DICT && kind != DATATYPE_STRUCT) continue;
        // A container field is entered only when something inside it can hold an entity; plain
        // fields skip this question.
        if (!plain && !TypeHoldsEntityValues(field)) continue;
        ValueCell* cells = structType->GetFieldCells(value, k);
        if (!cells) continue;
        if (!plain) {
          ClearEntityCells(field, cells, dying);
        } else if (GetCellPointer(cells) == dying) {
          ClearCell(cells);
        }
      }
      return;
    }
    default:
      return;
  }
}

// The arguments and locals of every frame of a task: arguments lie from the
// frame's argument base to its locals base, locals from there on once the
// body pushed them (every frame below the top has; the top one has when the
// stack reaches past them).
void ClearTaskReferences(Task* task, Script* script, const Entity* dying) {
  const int top = task->GetStackTop();
  ValueCell* cells = task->GetCells();
  for (int f = 0; f < task->GetFrameCount(); ++f) {
    const TaskFrame* frame = task->GetFrame(f);
    // The block index selects the member whose parameter types describe the frame's cells; a frame
    // without such a member cannot be interpreted and is passed over.
    if (frame->m_block < 0 || frame->m_block >= script->GetMemberCount()) continue;
    const ScriptMember* member = script->GetMember(frame->m_block);
    const int argumentCells = frame->m_localsBase - frame->m_argumentBase;
    const int count = member->GetParamCount();
    // Only a last parameter can be the result here. Its cells lie below the arguments, so they
    // must not count towards the size of the locals.
    const int resultCells =
        count > 0 && member->GetParam(count - 1).IsResult() && member->GetParam(count - 1).m_type
            ? member->GetParam(count - 1).m_type->GetCellCount()
            : 0;
    // With arguments at 10, locals at 12, 5 declared cells and no result, the locals take 3 cells
    // and count as pushed once top reaches 12 + 5 - 0 - 2 = 15. Before that, the cells there do
    // not yet belong to the declared locals.
    const bool localsPushed = f + 1 < task->GetFrameCount() ||
                              top >= frame->m_localsBase + member->GetDeclaredCells() - resultCells - argumentCells;
    int offset = 0;
    for (int i = 0; i < member->GetParamCount(); ++i) {
      DataType* type = member->GetParam(i).m_type;
      if (!type) continue;
      if (member->GetParam(i).IsResult()) {
        // A latent block's result cells lie right below its arguments.
        const int at = frame->m_argumentBase - type->GetCellCount();
        if (at >= 0 && TypeHoldsEntityValues(type)) ClearEntityCells(type, cells + at, dying);
        continue;
      }
      const bool argument = offset < argumentCells;
      // In the same example offsets 0 and 1 map to cells 10 and 11, and offset 2 maps to 12 + 2 -
      // 2 = 12, the first local.
      const int at = argument ? frame->m_argumentBase + offset : frame->m_localsBase + offset - argumentCells;
      offset += type->GetCellCount();
      // Cells at or above the stack top are not live, so a value reaching past it is left alone.
      if ((argument || localsPushed) && at + type->GetCellCount() <= top && TypeHoldsEntityValues(type)) {
        ClearEntityCells(type, cells + at, dying);
      }
    }
  }
}

// While this is null, CreateEntityType refuses asset bases.
ScriptAssetTypeMaker g_scriptAssetTypeMaker = nullptr;
// kNoMessage in either id switches that lifecycle message off.
uint32_t g_scriptConstructId = kNoMessage;
uint32_t g_scriptDestructId = kNoMessage;
bool g_sendConstructMessages = true;
// Entities whose "script_construct" waits for the end of their construction
// (plain pointers: an entity is not referable before it is complete).
int g_constructionHolds = 0;
// One list serves all nested holds; each hold remembers where its own part begins.
std::vector<Entity*>& HeldConstructs() {
  static std::vector<Entity*> held;
  return held;
}

// Letters compare alike in either case: bit 0x20 of every byte is ignored.
bool NamesMatch(const char* a, const char* b) {
  // Two null names match each other; a null name matches no other.
  if (!a || !b) return a == b;
  for (;; ++a, ++b) {
    if ((*a & ~0x20) != (*b & ~0x20)) return false;
    // The masked test treats a space (0x20) like the terminator, so the end is decided on the raw
    // bytes: "a" against "a " passes the mask at the second byte but fails here.
    if (*a == 0 || *b == 0) return *a == *b;
  }
}

DataType* FindNativeBase(const char* name) {
  DataTypeRegistry* registry = DataTypeRegistry::GetCurrent();
  return registry && name ? registry->FindEntityOrAssetTypeByName(name) : nullptr;
}

// A type counts as derived from itself. Other kinds are not EntityType objects and have no parent
// chain to follow, so they are compared directly.
bool DerivesFrom(DataType* type, DataType* ancestor) {
  if (type->GetKind() != DATATYPE_ENTITY && type->GetKind() != DATATYPE_ASSET) return type == ancestor;
  for (EntityType* t = static_cast<EntityType*>(type); t; t = t->GetParent()) {
    if (t == ancestor) return true;
  }
  return false;
}

// The first live frame, from the top down, that satisfies match.
template <typename Match>
const TaskFrame* FindLiveFrame(Task* task, Match match) {
  for (int i = task->GetFrameCount() - 1; i >= 0; --i) {
    const TaskFrame* frame = task->GetFrame(i);
    // The marker is tested before match is called, so a predicate sees live frames only.
    if (frame->m_marker == kLiveFrameMarker && match(*frame)) return frame;
  }
  return nullptr;
}

// A script data type's script resolves Script(Base) names for the data-type
// registry: the script named before the parentheses puts itself on base.
DataType* ResolveScriptType(const char* scriptName, DataType* base) {
  Script* script = FindScript(scriptName);
  // CreateEntityType returns the type it made earlier for the same base, so resolving a name
  // repeatedly adds no second type.
  return script ? script->CreateEntityType(base) : nullptr;
}

}  // namespace

// --- ScriptProperty.

DataType* ScriptProperty::GetValueType() const { return m_propertyType ? m_propertyType->GetValueType() : nullptr; }

// An unknown property has no type and takes no cells, so it does not shift the properties after
// it.
int ScriptProperty::GetCellCount() const {
  DataType* type = GetValueType();
  return type ? type->GetCellCount() : 0;
}

uint32_t ScriptProperty::GetId() const { return m_propertyType ? m_propertyType->GetId() : kNoMessage; }

// --- ScriptMember.

ScriptMember::ScriptMember(const char* name, int access, int parentBlock, uint32_t messageId,
                           ScriptHandler handler, ScriptCoroutine body, ScriptFunction function, Script* owner)
    : m_name(name),
      m_access(access),
      m_parentBlock(parentBlock),
      m_messageId(messageId),
      m_handler(handler),
      m_body(body),
      m_function(function),
      m_owner(owner),
      m_params(kScriptMemberMemoryCategory, ALLOCATOR_DEFAULT),
      m_argumentCount(0) {}

// The order of calls is the order of the cells: ClearTaskReferences steps through the parameters
// by adding up their sizes.
void ScriptMember::AddParam(const char* name, DataType* type) {
  ScriptParam param;
  param.m_name = name;
  param.m_type = type;
  m_params.PushBack(param);
}

// Counts arguments, locals and result cells together, which is why ClearTaskReferences subtracts
// the result again.
int ScriptMember::GetDeclaredCells() const {
  int cells = 0;
  for (int i = 0; i < m_params.Count(); ++i) {
    if (m_params[i].m_type) cells += m_params[i].m_type->GetCellCount();
  }
  return cells;
}

// --- Script: registration.

Script::Script(const char* name, int moduleIndex, const char* nativeBaseName, const char* parentName,
               bool isLibrary, bool flag2)
    : m_propertyMapKeys(kScriptMemoryCategory, ALLOCATOR_DEFAULT),
      m_propertyMapValues(kScriptMemoryCategory, ALLOCATOR_DEFAULT),
      m_properties(kScriptMemoryCategory, ALLOCATOR_DEFAULT),
      m_members(kScriptMemoryCategory, ALLOCATOR_DEFAULT),
      m_messageTable(kScriptMemoryCategory, ALLOCATOR_DEFAULT, kMessageTableBuckets),
      m_name(name),
      m_instanceSize(0),
      m_moduleIndex(moduleIndex),
      m_rootBlock(-1),
      m_parentScript(parentName ? FindScript(parentName) : nullptr),
      m_nativeBase(FindNativeBase(nativeBaseName)),
      m_flags(static_cast<uint8_t>((isLibrary ? kLibraryFlag : 0) | (flag2 ? kSecondFlag : 0))),
      m_authoringSource(nullptr),
      m_holdsEntityValues(-1),
      m_entityValueCells(kScriptMemoryCategory, ALLOCATOR_DEFAULT) {
  // The script is registered all the same, but without a native base CreateEntityType gives null
  // for every base.
  if (nativeBaseName && !m_nativeBase) {
    FormLogLine("[Script] '%s': unknown native base '%s'\n", name, nativeBaseName);
  }
  // Registration comes after the parent lookup in the initializers, so a parent script must
  // already be in the table by then.
  RegisterScript(this, moduleIndex);
}

Script::~Script() {
  for (int i = 0; i < m_members.Count(); ++i) delete m_members[i];
  vec<Script*>& table = ScriptTable();
  // The slot is emptied only if it still points here, so a script registered later under the same
  // index keeps its place.
  if (m_moduleIndex >= 0 && m_moduleIndex < table.Count() && table[m_moduleIndex] == this) {
    table[m_moduleIndex] = nullptr;
  }
}

int Script::AddProperty(int flags, uint32_t propertyId, const char* defaultText, const char* editorDescriptor,
                        int moduleIndex) {
  // A negative index or an empty slot makes this script the owner, while an inherited property can
  // name the script it came from.
  Script* owner = moduleIndex >= 0 ? GetScriptByModuleIndex(moduleIndex) : nullptr;
  ScriptProperty property;
  property.m_flags = flags;
  property.m_owner = owner ? owner : this;
  property.m_propertyType = FindPropertyType(propertyId);
  // The real offset is known only after Finalize has added up the cells of the properties before
  // it.
  property.m_cellOffset = 0;
  property.m_defaultText = defaultText;
  property.m_editorDescriptor = editorDescriptor ? editorDescriptor : "";
  // New properties can change the answer, so HoldsEntityValues must work it out again.
  m_holdsEntityValues = -1;
  if (!property.m_propertyType) FormLogLine("[Script] '%s': unknown property id 0x%08X\n", m_name.CStr(), propertyId);
  m_properties.PushBack(property);
  MapProperty(m_properties.Count() - 1);
  // This is the number of distinct known ids, not the property's index. Adding ids 5, 9 and 5
  // returns 1, 2 and 2, while m_properties holds three entries.
  return m_propertyMapKeys.Count();
}

void Script::MapProperty(int index) {
  // Sorted ids; a repeated id keeps one entry, pointing at the later property.
  if (!m_properties[index].m_propertyType) return;
  const uint32_t id = m_properties[index].GetId();
  // After ids 5, 9 and 5 the keys are 5, 9 and the values 2, 1: the second 5 found its key at
  // position 0 and only redirected the value.
  const int at = VecLowerBound(m_propertyMapKeys, id);
  if (at < m_propertyMapKeys.Count() && m_propertyMapKeys[at] == id) {
    m_propertyMapValues[at] = index;
    return;
  }
  // Keys and values are parallel arrays, so both inserts must use the same position.
  m_propertyMapKeys.Insert(at, id);
  m_propertyMapValues.Insert(at, index);
}

// Binary search over the sorted ids. With keys 5, 9 and values 2, 1, a search for 9 tries position
// 0, moves low to 1 and returns property 1. With no keys high starts at -1 and the result is -1.
int Script::FindPropertyIndex(uint32_t propertyId) const {
  int low = 0;
  int high = m_propertyMapKeys.Count() - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const uint32_t key = m_propertyMapKeys[mid];
    if (key == propertyId) return m_propertyMapValues[mid];
    if (key < propertyId) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return -1;
}

ScriptMember* Script::AddMember(const char* name, int access, int parentBlock, uint32_t messageId,
                                ScriptHandler handler, ScriptCoroutine body, ScriptFunction function,
                                int moduleIndex) {
  // The new member's index equals the current count. With 32767 members the next index is 32767
  // and still fits; with 32768 members it would not.
  if (m_members.Count() > INT16_MAX) {
    FormLogLine("[Script] '%s': member '%s' would not fit a 16-bit block index\n", m_name.CStr(), name);
    return nullptr;
  }
  Script* owner = GetScriptByModuleIndex(moduleIndex);
  // The script owns the member and deletes it in its destructor. Callers get a plain pointer, or
  // null from the check above.
  ScriptMember* member =
      new ScriptMember(name, access, parentBlock, messageId, handler, body, function, owner ? owner : this);
  m_members.PushBack(member);
  m_holdsEntityValues = -1;
  return member;
}

// Lays the properties end to end in the order they were added: sizes 1, 3 and 2 give offsets 0, 1
// and 4 and an instance size of 6. Data made under an earlier layout would not match the new
// offsets, so this belongs before the first instance.
DataType* Script::Finalize() {
  m_holdsEntityValues = -1;  // the cells of entity values move with the layout
  int total = 0;
  for (int i = 0; i < m_properties.Count(); ++i) {
    m_properties[i].m_cellOffset = total;
    total += m_properties[i].GetCellCount();
  }
  m_instanceSize = total;
  return CreateEntityType(m_nativeBase);
}

// Groups the handlers by message id so that dispatch needs one lookup. It reads the parent blocks
// and m_rootBlock, so both must be final; a member added later is not dispatched until this runs
// again.
void Script::BuildMessageTable() {
  m_messageTable.Clear();
  const int count = m_members.Count();
  for (int i = 0; i < count; ++i) {
    const ScriptMember* member = m_members[i];
    const uint32_t id = member->GetMessageId();
    // An id is settled in full at its first member, so later members with the same id are skipped.
    // Members without a parent block do not start an entry.
    if (id == kNoMessage || member->GetParentBlock() == -1 || m_messageTable.Contains(id)) continue;
    MessageTableEntry entry;
    bool several = false;
    // Becomes the index of the last root handler for the id, or stays -1 when only states handle
    // it.
    int rootHandler = member->GetParentBlock() == m_rootBlock ? i : -1;
    for (int j = i + 1; j < count; ++j) {
      if (m_members[j]->GetMessageId() != id) continue;
      several = true;
      if (m_members[j]->GetParentBlock() == m_rootBlock) rootHandler = j;
    }
    if (!several) {
      entry.m_kind = member->GetParentBlock() == m_rootBlock ? MESSAGE_ROOT_HANDLER : MESSAGE_STATE_HANDLER;
      entry.m_memberIndex = i;
    } else if (rootHandler >= 0) {
      entry.m_kind = MESSAGE_ROOT_AND_STATES;
      // If member 1 in the root block and member 4 in a state share an id, the entry gets index 1;
      // dispatch still looks for a live state first.
      entry.m_memberIndex = rootHandler;
    } else {
      entry.m_kind = MESSAGE_STATE_HANDLERS;
      // No single member can be named here, so dispatch must find one through the live frames.
      entry.m_memberIndex = -1;
    }
    entry.m_handler = entry.m_memberIndex >= 0 ? m_members[entry.m_memberIndex]->GetHandler() : nullptr;
    m_messageTable.Insert(id, entry);
  }
}

// Makes the entity type "Script(Base)", or returns the one this script already has. Null means no
// native base, an unsuitable base or no maker for asset types.
DataType* Script::CreateEntityType(DataType* base) {
  if (!m_nativeBase || !base) return nullptr;
  // The script's code may rely on its native base, so only that type or a descendant is accepted.
  if (base != m_nativeBase && !DerivesFrom(base, m_nativeBase)) {
    FormWarning("Script", "'%s' do not descent from '%s', script '%s' cannot be used on a '%s'\n",
                base->GetName().CStr(), m_nativeBase->GetName().CStr(), m_name.CStr(), base->GetName().CStr());
    return nullptr;
  }
  char name[512];
  snprintf(name, sizeof(name), "%s(%s)", m_name.CStr(), base->GetName().CStr());
  if (DataType* existing = FindDataTypeByName(name)) {
    const bool entityKind = existing->GetKind() == DATATYPE_ENTITY || existing->GetKind() == DATATYPE_ASSET;
    // The kind must be checked before the cast. A type of the same name that belongs to another
    // script is not reused.
    if (entityKind && static_cast<EntityType*>(existing)->GetScript() == this) return existing;
  }
  const bool assetBase = base->GetKind() == DATATYPE_ASSET && g_scriptAssetTypeMaker;
  if (base->GetKind() != DATATYPE_ENTITY && !assetBase) {
    FormLogLine("[Script] '%s': no script types on base '%s' of kind %d\n", m_name.CStr(), base->GetName().CStr(),
                base->GetKind());
    return nullptr;
  }
  EntityType* type = assetBase ? g_scriptAssetTypeMaker(name, static_cast<EntityType*>(base))
                               : new EntityType(name, static_cast<EntityType*>(base));
  if (!type) return nullptr;
  // The script is set first so that the type already has it while it is being finalized.
  type->SetScript(this);
  type->Finalize();
  // ShutdownScripts deletes the types recorded here.
  ScriptEntityTypes().PushBack(type);
  return type;
}

// Only looks the type up and never creates it. The name must be formatted exactly as in
// CreateEntityType, or the lookup misses.
DataType* Script::GetEntityType() const {
  if (!m_nativeBase) return nullptr;
  char name[512];
  snprintf(name, sizeof(name), "%s(%s)", m_name.CStr(), m_nativeBase->GetName().CStr());
  return FindDataTypeByName(name);
}

// A state is a member with a coroutine body other than the root block; plain handlers and
// functions do not count.
bool Script::HasStates() const {
  for (int i = 0; i < m_members.Count(); ++i) {
    if (i != m_rootBlock && m_members[i]->GetBody()) return true;
  }
  return false;
}

// The cache is -1 for unknown, otherwise 0 or 1. Filling it also rebuilds the list of property
// cells that the deletion walk uses.
bool Script::HoldsEntityValues() {
  if (m_holdsEntityValues < 0) {
    m_entityValueCells.Clear();
    for (int i = 0; i < m_properties.Count(); ++i) {
      DataType* type = m_properties[i].GetValueType();
      if (!TypeHoldsEntityValues(type)) continue;
      const bool plain = type->GetKind() == DATATYPE_ENTITY || type->GetKind() == DATATYPE_ASSET;
      // A null container marks a single entity cell, which the walk compares directly without
      // asking for a type.
      m_entityValueCells.PushBack(EntityValueCells{m_properties[i].m_cellOffset, plain ? nullptr : type});
    }
    bool holds = m_entityValueCells.Count() > 0;
    // Parameters matter for the answer, since task frames may hold entities, but they have no
    // place in the instance data and add nothing to the cell list.
    for (int i = 0; i < m_members.Count() && !holds; ++i) {
      for (int p = 0; p < m_members[i]->GetParamCount() && !holds; ++p) {
        holds = TypeHoldsEntityValues(m_members[i]->GetParam(p).m_type);
      }
    }
    m_holdsEntityValues = holds ? 1 : 0;
  }
  return m_holdsEntityValues != 0;
}

// The call fills the cache if needed. The reference shows new contents after the next rebuild, so
// pointers into it must not be kept across a layout change.
const vec<Script::EntityValueCells>& Script::GetEntityValueCells() {
  HoldsEntityValues();
  return m_entityValueCells;
}

// Takes the first match in member order. On a miss memberIndex is left untouched; it may be null
// when only the answer matters.
bool Script::FindHandlerInBlock(int block, uint32_t messageId, int* memberIndex) const {
  for (int i = 0; i < m_members.Count(); ++i) {
    if (m_members[i]->GetParentBlock() == block && m_members[i]->GetMessageId() == messageId) {
      if (memberIndex) *memberIndex = i;
      return true;
    }
  }
  return false;
}

bool Script::HasProperty(uint32_t propertyId) const { return FindPropertyIndex(propertyId) >= 0; }

// An unknown id gives an empty string, never null, because AddProperty replaces a null descriptor;
// HasNoDescriptor reads the first character on that basis.
const char* Script::GetPropertyDescriptor(uint32_t propertyId) const {
  const int index = FindPropertyIndex(propertyId);
  return index >= 0 ? m_properties[index].m_editorDescriptor : "";
}

// Also true for an id the script does not have.
bool Script::HasNoDescriptor(uint32_t propertyId) const { return GetPropertyDescriptor(propertyId)[0] == 0; }

// --- Script: dispatch.

bool Script::HandleMessage(Entity* entity, uint32_t messageId, ValueCell* args) {
  // True means the message was taken, which includes the case where the entity was deleted on the
  // way. False means no handler ran.
  if (!entity || entity->IsSuspended()) return false;
  const MessageTableEntry* entry = m_messageTable.Find(messageId);
  if (!entry) return false;
  Task* task = GetTaskFromHandle(entity->GetTask());
  int member = entry->m_memberIndex;
  int localsBase = 0;
  int argumentBase = 0;
  const TaskFrame* frame = nullptr;
  switch (entry->m_kind) {
    case MESSAGE_ROOT_HANDLER:
      // A root handler needs a task but no particular frame. Starting the task runs the root block
      // first, so its setup comes before the message. Both bases stay 0.
      if (!task) {
        const TaskHandle started = StartTask(this, entity);
        if (!started) return false;
        // The root block deleted the entity as it started: taken, not run.
        if (Task* orphan = GetTaskFromHandle(started); orphan && orphan->ReleaseIdleOrphan()) return true;
      }
      break;
    case MESSAGE_STATE_HANDLER: {
      if (!task) return false;
      const int block = m_members[member]->GetParentBlock();
      // A state's handler may run only while its block is live on the stack; otherwise the message
      // is refused.
      frame = FindLiveFrame(task, [block](const TaskFrame& f) { return f.m_block == block; });
      if (!frame) return false;
      break;
    }
    case MESSAGE_STATE_HANDLERS:
    case MESSAGE_ROOT_AND_STATES: {
      if (!task) {
        // With no task there is no live state, so only a message that also has a root handler is
        // worth starting one for.
        if (entry->m_kind == MESSAGE_STATE_HANDLERS) return false;
        const TaskHandle started = StartTask(this, entity);
        if (!started) return false;
        if (Task* orphan = GetTaskFromHandle(started); orphan && orphan->ReleaseIdleOrphan()) return true;
        break;
      }
      // The search runs from the top frame down and the predicate writes the member it finds. An
      // inner state therefore wins over the blocks around it, with the root handler reached last.
      frame = FindLiveFrame(task, [this, messageId, &member](const TaskFrame& f) {
        return f.m_self && FindHandlerInBlock(f.m_block, messageId, &member);
      });
      if (!frame) return false;
      break;
    }
    default:
      return false;
  }
  if (frame) {
    // The handler gets the bases of the frame it was found in, so it addresses that block's own
    // arguments and locals.
    localsBase = frame->m_localsBase;
    argumentBase = frame->m_argumentBase;
  }
  // A task started above is looked up afresh; one found before is the same.
  if (!task) return RunMessageHandler(entity, member, localsBase, argumentBase, args);
  // The table keeps the handler of its own member; a search above may have
  // found another.
  const ScriptHandler handler = member == entry->m_memberIndex ? entry->m_handler
                                : member >= 0 && member < m_members.Count() ? m_members[member]->GetHandler()
                                                                            : nullptr;
  return RunHandlerOnTask(task, entity, handler, localsBase, argumentBase, args);
}

bool Script::HandleMessage(Entity* entity, uint32_t messageId, ValueCell* args, Script* parentType) {
  // The check protects the index sharing described below: an unrelated script's member indices
  // would name other blocks on this task.
  if (!parentType || !IsA(parentType)) return false;
  // Inherited members keep their indices: the parent's table and members
  // address the same blocks on the entity's task.
  return parentType->HandleMessage(entity, messageId, args);
}

// Gives the entity a task and runs the root block until it first yields control. The handle is
// returned even when there is no root body to run; 0 means only that no task could be had. The
// root block may delete the entity, so callers check for an orphaned task afterwards.
TaskHandle Script::StartTask(Script* script, Entity* entity) {
  const TaskHandle handle = AcquireTask(entity);
  Task* task = GetTaskFromHandle(handle);
  if (!task) return 0;
  // Attached before the run, so messages sent to the entity while the root block runs find this
  // task instead of starting another.
  AttachScriptTask(entity, handle);
  const int root = script->GetRootBlock();
  ScriptCoroutine body = root >= 0 && root < script->GetMemberCount() ? script->GetMember(root)->GetBody() : nullptr;
  if (body && task->PushFrame(root, body, 0, entity, script)) task->Run();
  return handle;
}

bool Script::RunMessageHandler(Entity* entity, int memberIndex, int localsBase, int argumentBase,
                               ValueCell* args) {
  return RunMessageHandlerOnTask(GetTaskFromHandle(entity->GetTask()), entity, memberIndex, localsBase, argumentBase,
                                 args);
}

bool Script::RunMessageHandlerOnTask(Task* task, Entity* entity, int memberIndex, int localsBase, int argumentBase,
                                     ValueCell* args) {
  // Looking the member up by index is the only difference from RunHandlerOnTask, which needs a
  // non-null task.
  if (!task || memberIndex < 0 || memberIndex >= m_members.Count()) return false;
  return RunHandlerOnTask(task, entity, m_members[memberIndex]->GetHandler(), localsBase, argumentBase, args);
}

bool Script::RunHandlerOnTask(Task* task, Entity* entity, ScriptHandler handler, int localsBase, int argumentBase,
                              ValueCell* args) {
  if (!handler) return false;
  task->EnterHandler(handler, argumentBase, localsBase, entity);
  if (!RunOnTaskStack(task, handler, args)) {
    // The handler did not run, so the context set by EnterHandler is taken back.
    task->LeaveHandler();
    return false;
  }
  // The handler may have deleted the entity: its task is an orphan then.
  if (task->ReleaseIdleOrphan()) return true;
  // A handler can be called while its task is already running further out; the task is then left
  // alone, and only one that is not running may be finished.
  if (!IsTaskRunning(task)) task->FinishIfIdle();
  return true;
}

// --- Script data.

void Script::CreateInstanceData(Entity* entity) {
  ReferenceHolderTable* holders = ReferenceHolders();
  // Registered with null data first, because a script without property cells can still hold
  // entities in the parameters and locals of its task.
  if (holders && HoldsEntityValues()) holders->Set(entity, nullptr, this);
  // An entry left from an earlier script or layout that held entities is dropped here.
  if (holders && !HoldsEntityValues()) holders->Remove(entity);
  if (m_instanceSize < 1) return;
  ValueCell* data = static_cast<ValueCell*>(TrackedAlloc(kScriptDataMemoryCategory, __FILE__, __LINE__,
                                                         ALLOCATOR_DEFAULT,
                                                         static_cast<int32_t>(sizeof(ValueCell)) * m_instanceSize));
  if (!data) return;
  // Gives every cell a known state before the types initialize their values.
  ClearCells(data, m_instanceSize);
  for (int i = 0; i < m_properties.Count(); ++i) {
    const ScriptProperty& property = m_properties[i];
    DataType* type = property.GetValueType();
    if (!type) continue;
    ValueCell* cells = data + property.m_cellOffset;
    if (property.m_defaultText) {
      // The value is initialized before the text is parsed into it, so FromText never writes over
      // raw cells.
      type->InitValue(cells);
      type->FromText(property.m_defaultText, cells, entity, static_cast<int32_t>(property.GetId()));
    } else {
      type->InitValue(cells);
    }
  }
  // The data is attached before any construct message goes out, because the handler may read
  // properties.
  entity->SetScriptData(data);
  // Replaces the null data from above; from here on a deletion also clears the properties.
  if (holders && HoldsEntityValues()) holders->Set(entity, data, this);
  if (g_sendConstructMessages && g_scriptConstructId != kNoMessage) {
    // While a hold is active the entity is only noted down; SendHeldScriptConstructMessages
    // delivers the message later.
    if (g_constructionHolds > 0) HeldConstructs().push_back(entity);
    else HandleMessage(entity, g_scriptConstructId, nullptr);
  }
}

void Script::DestroyInstanceData(Entity* entity) {
  // Sent first, while the properties still exist for the handler to read.
  if (g_scriptDestructId != kNoMessage) HandleMessage(entity, g_scriptDestructId, nullptr);
  ValueCell* data = entity->GetScriptData();
  if (!data) return;
  for (int i = 0; i < m_properties.Count(); ++i) {
    DataType* type = m_properties[i].GetValueType();
    // Each value releases what it owns before the block that contains its cells is freed.
    if (type) type->DestroyValue(data + m_properties[i].m_cellOffset);
  }
  FreeMem(data);
  entity->SetScriptData(nullptr);
  if (ReferenceHolderTable* holders = ReferenceHolders()) {
    // The entry itself stays, since the task may still hold entity values; only the data pointer
    // must not outlive the block.
    if (ReferenceHolder* holder = holders->Find(entity)) holder->m_data = nullptr;
  }
}

// Copies the cells as they are, so a heap value in out shares the property's storage and must not
// be destroyed by the caller. The buffer needs room for the property's full cell count; a bad
// index leaves it unchanged.
void Script::GetPropertyValue(const ValueCell* scriptData, int index, ValueCell* out) const {
  if (!scriptData || index < 0 || index >= m_properties.Count()) return;
  const ScriptProperty& property = m_properties[index];
  const int cells = property.GetCellCount();
  for (int i = 0; i < cells; ++i) out[i] = scriptData[property.m_cellOffset + i];
}

void Script::SetPropertyValue(Entity* /*entity*/, ValueCell* scriptData, int index, const ValueCell* in) const {
  if (!scriptData || index < 0 || index >= m_properties.Count()) return;
  const ScriptProperty& property = m_properties[index];
  DataType* type = property.GetValueType();
  if (!type) return;
  ValueCell* cells = scriptData + property.m_cellOffset;
  // Such values own nothing outside their cells, so a plain overwrite is enough.
  if (type->GetStorageClass() != STORAGE_HEAP) {
    for (int i = 0; i < type->GetCellCount(); ++i) cells[i] = in[i];
    return;
  }
  // Assigning the property to itself changes nothing.
  if (cells == in) return;
  // The new value may be a view of the old one (a property read gives the
  // cell's own pointer): copy it before the old value goes.
  ValueCell copy[kMaxValueCells] = {};
  type->CopyValue(in, copy);
  type->DestroyValue(cells);
  // The cells of the copy move into the property, which now owns the value; destroying the copy as
  // well would release it twice.
  for (int i = 0; i < type->GetCellCount() && i < kMaxValueCells; ++i) cells[i] = copy[i];
}

// --- The script table.

void RegisterScript(Script* script, int moduleIndex) {
  // A script with a negative index stays out of the table: FindScript cannot find it and
  // ShutdownScripts does not delete it.
  if (moduleIndex < 0) return;
  vec<Script*>& table = ScriptTable();
  while (table.Count() <= moduleIndex) table.PushBack(nullptr);
  // Gaps are filled with null: index 3 in an empty table leaves slots 0 to 2 null until their
  // scripts arrive.
  table[moduleIndex] = script;
  // Repeated on each registration, which also restores the resolver after ShutdownScripts has
  // removed it.
  SetScriptTypeResolver(ResolveScriptType);
}

Script* GetScriptByModuleIndex(int moduleIndex) {
  vec<Script*>& table = ScriptTable();
  return moduleIndex >= 0 && moduleIndex < table.Count() ? table[moduleIndex] : nullptr;
}

// Counts slots, including null ones, so it is a bound for module indices and not the number of
// scripts.
int GetScriptCount() { return ScriptTable().Count(); }

// Ignores letter case and returns the match with the lowest module index.
Script* FindScript(const char* name) {
  vec<Script*>& table = ScriptTable();
  for (int i = 0; i < table.Count(); ++i) {
    if (table[i] && NamesMatch(table[i]->GetName().CStr(), name)) return table[i];
  }
  return nullptr;
}

// A script of that name that is not a library is passed over, where FindScript would stop at it.
int GetLibraryIndex(const char* name) {
  vec<Script*>& table = ScriptTable();
  for (int i = 0; i < table.Count(); ++i) {
    if (table[i] && table[i]->IsLibrary() && NamesMatch(table[i]->GetName().CStr(), name)) return i;
  }
  return -1;
}

// --- Library entities.

Entity* GetLibraryEntity(const Str& typeName) {
  vec<Entity*>& entities = LibraryEntities();
  for (int i = 0; i < entities.Count(); ++i) {
    Entity* entity = entities[i];
    if (entity && entity->GetType() && entity->GetType()->GetName() == typeName) return entity;
  }
  return nullptr;
}

// Null for an index out of range, for a script that is no library, and before the entities have
// been created.
Entity* GetLibraryEntityByModuleIndex(int moduleIndex) {
  vec<Entity*>& entities = LibraryEntities();
  return moduleIndex >= 0 && moduleIndex < entities.Count() ? entities[moduleIndex] : nullptr;
}

void CreateLibraryEntities() {
  vec<Entity*>& entities = LibraryEntities();
  vec<Script*>& table = ScriptTable();
  entities.Clear();
  // Every slot exists before the first entity is made, so lookups made during creation find null
  // instead of a missing slot.
  for (int i = 0; i < table.Count(); ++i) entities.PushBack(nullptr);
  for (int i = 0; i < table.Count(); ++i) {
    Script* script = table[i];
    if (!script || !script->IsLibrary()) continue;
    DataType* type = script->GetEntityType();
    // Library scripts on asset bases get no entity.
    if (!type || type->GetKind() != DATATYPE_ENTITY) continue;
    EntityType* entityType = static_cast<EntityType*>(type);
    Entity* entity = entityType->CreateInstance(0);
    if (!entity) continue;
    entity->SetName(entityType->GetName().CStr());
    EntityRegistry* registry = EntityRegistry::GetInstance();
    if (registry && CastToNode(entity)) registry->AddEngineGeneratedNode(entity);
    // Stored last, so code that runs while the entity is being created cannot find it through the
    // library lookups yet.
    entities[i] = entity;
  }
}

// Asks each entity for fresh script data while the entities themselves stay in their slots, so
// pointers to them remain good.
void ResetLibraryEntities() {
  vec<Entity*>& entities = LibraryEntities();
  for (int i = 0; i < entities.Count(); ++i) {
    if (entities[i]) entities[i]->CreateScriptData();
  }
}

void DeleteLibraryEntities() {
  vec<Entity*>& entities = LibraryEntities();
  for (int i = 0; i < entities.Count(); ++i) {
    Entity* entity = entities[i];
    // Emptied before the deletion, so a destruct handler that looks the library up gets null and
    // not an entity on its way out.
    entities[i] = nullptr;
    if (entity) DeleteEntity(entity);
  }
}

// Sets the entity's task and the holder's copy together. Setting the task on the entity alone
// would leave the deletion walk looking at the old one.
void AttachScriptTask(Entity* entity, TaskHandle handle) {
  entity->SetTask(handle);
  if (ReferenceHolderTable* holders = ReferenceHolders()) {
    if (ReferenceHolder* holder = holders->Find(entity)) holder->m_task = handle;
  }
}

// Clears the references to an entity being deleted from all holders: first their property cells,
// then the frames of their tasks.
void ClearScriptReferencesTo(Entity* dying) {
  ReferenceHolderTable* holders = ReferenceHolders();
  if (!holders) return;
  // Removed before the count is taken: the last holder may move into the gap, and the dying
  // entity's own values need no clearing.
  holders->Remove(dying);
  // Holders of one script tend to follow one another: its entity cells are
  // asked for when the script changes. No script changes its layout while
  // the walk runs.
  const Script* script = nullptr;
  const Script::EntityValueCells* cells = nullptr;
  int cellCount = 0;
  const int count = holders->Count();
  for (int h = 0; h < count; ++h) {
    const ReferenceHolder& holder = holders->Get(h);
    if (ValueCell* data = holder.m_data) {
      // For holders A, A, B of two scripts the cell list is fetched twice, not three times. It
      // stays valid between fetches because no cache is rebuilt meanwhile.
      if (holder.m_script != script) {
        script = holder.m_script;
        const vec<Script::EntityValueCells>& scriptCells = holder.m_script->GetEntityValueCells();
        cells = scriptCells.Data();
        cellCount = scriptCells.Count();
      }
      for (int i = 0; i < cellCount; ++i) {
        ValueCell* cell = data + cells[i].m_offset;
        DataType* container = cells[i].m_container;
        if (!container) {
          if (GetCellPointer(cell) == dying) ClearCell(cell);
        } else if (container->GetKind() != DATATYPE_LIST || !IsEmptyList(cell)) {
          ClearEntityCells(container, cell, dying);
        }
      }
    }
    if (holder.m_task == 0) continue;
    Task* task = GetTaskFromHandle(holder.m_task);
    // A stale handle gives no task, and an orphaned task no longer belongs to an entity, so
    // neither is walked.
    if (task && !task->IsOrphaned()) ClearTaskReferences(task, holder.m_script, dying);
  }
}

int GetScriptReferenceHolderCount() {
  const ReferenceHolderTable* holders = ReferenceHolders();
  return holders ? holders->Count() : 0;
}

// The order matters: deleting an entity destroys its values through its script and type, so the
// entities go before both.
void ShutdownScripts() {
  vec<Entity*>& entities = LibraryEntities();
  for (int i = 0; i < entities.Count(); ++i) DeleteEntity(entities[i]);
  entities.FreeStorage();
  vec<Script*>& table = ScriptTable();
  // The destructor sets its own slot to null but does not shrink the table, so the loop index
  // stays right.
  for (int i = 0; i < table.Count(); ++i) delete table[i];
  table.FreeStorage();
  vec<DataType*>& types = ScriptEntityTypes();
  // Newest first, so a script type built on an earlier script type goes before its base.
  for (int i = types.Count() - 1; i >= 0; --i) delete types[i];
  types.FreeStorage();
  // The resolver looks scripts up in the table, which is now empty.
  SetScriptTypeResolver(nullptr);
}

void SetScriptAssetTypeMaker(ScriptAssetTypeMaker maker) { g_scriptAssetTypeMaker = maker; }

// --- Lifecycle messages.

void SetScriptLifecycleMessageIds(uint32_t constructId, uint32_t destructId) {
  g_scriptConstructId = constructId;
  g_scriptDestructId = destructId;
}
uint32_t GetScriptConstructMessageId() { return g_scriptConstructId; }
uint32_t GetScriptDestructMessageId() { return g_scriptDestructId; }
// Affects construct messages from CreateInstanceData only; destruct messages and those already
// held are still sent.
void SetSendScriptConstructMessages(bool send) { g_sendConstructMessages = send; }
// Holds nest. The returned mark is the list's length now and must be handed to the matching send,
// inner holds first.
int HoldScriptConstructMessages() {
  ++g_constructionHolds;
  return static_cast<int>(HeldConstructs().size());
}
void SendHeldScriptConstructMessages(int mark) {
  // Lowered before sending. Once the last hold has ended, entities made by a construct handler get
  // their own message at once unless that handler holds again.
  if (g_constructionHolds > 0) --g_constructionHolds;
  std::vector<Entity*>& held = HeldConstructs();
  // A construct handler may make entities of its own: they are held and sent
  // after the mark too, so the list is read by index as it grows.
  for (size_t i = static_cast<size_t>(mark); i < held.size(); ++i) {
    // Copied out of the list, because a handler that adds held entities may make the vector
    // reallocate.
    Entity* entity = held[i];
    Script* script = entity && entity->GetType() ? entity->GetType()->GetScript() : nullptr;
    if (script && g_scriptConstructId != kNoMessage) script->HandleMessage(entity, g_scriptConstructId, nullptr);
  }
  // Drops only this hold's part. If the outer hold noted A and B and the inner mark was 2, sending
  // C cuts the list back to A and B, which wait for the outer send with mark 0.
  held.resize(static_cast<size_t>(mark));
}
bool GetSendScriptConstructMessages() { return g_sendConstructMessages; }
