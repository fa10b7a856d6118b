/*
 * Turns an entity's properties and button messages into blocks of cells that can be listed,
 * searched, disabled and removed. NewPropertyInstance takes a block from a pool or the heap, and
 * Init fills it from the owner's type, with ParseEditorDescriptor splitting the descriptor into
 * keys that lookup tables map to cells. Deleting an instance hands its texts and its block to two
 * shared pools when its pooled mark is set, and frees them otherwise. Lists own their instances,
 * so removing an entry also deletes it. FreePropertyInstancePools releases only what lies in the
 * pools, not instances still held by a list.
 */
#include "kernel/script/entity/propertyinstance.h"

#include <cstdlib>
#include <cstring>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/structtype.h"
#include "kernel/script/runtime/script.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/strutils.h"

// The field order must match the PI_ offsets, since the same cells are read through both. The
// biginteger id takes two cells, so owner sits at 2 and the 27 fields fill 28 cells.
const char* const kPropertyInstanceDeclaration =
    "PropertyInstance(id:biginteger,owner:entity,propertyname:string,engineproperty:truth,readonly:truth,"
    "enabled:truth,message:truth,control:string,category:string,subcategory:string,caption:string,name:string,"
    "mode:string,items:string,msg:string,type:string,min:number,max:number,delta:number,clamp:string,inner:string,"
    "forceundostep:string,internal1:integer,internal2:integer,internal3:integer,internal4:integer,"
    "internal5:integer)";

StructType* g_propertyInstanceType = nullptr;

// The position of a key is its meaning: ParseEditorDescriptor reports indexes, kPropertyKeyCells
// is read with the same index, and Init tests 7 and 8 for min and max. Adding or moving a key
// means changing all of these together.
const char* const kPropertyDescriptorKeys[kPropertyDescriptorKeyCount] = {
    "control", "caption", "name", "mode",  "items",    "msg",         "type",                "min",
    "max",     "delta",   "clamp", "category", "subcategory", "inner", "forceundocheckpoint"};
const char* const kMessageDescriptorKeys[kMessageDescriptorKeyCount] = {"control", "caption",  "name",
                                                                        "text",    "category", "subcategory"};

namespace {

// Heap texts of string cells.
const int kPropertyTextCategory = 64;

// The field each property key fills (-1: a number key, handled apart).
const int kPropertyKeyCells[kPropertyDescriptorKeyCount] = {
    PI_CONTROL, PI_CAPTION, PI_NAME, PI_MODE,        PI_ITEMS, PI_MSG,   PI_TYPE,         -1,
    -1,         -1,         PI_CLAMP, PI_CATEGORY, PI_SUBCATEGORY, PI_INNER, PI_FORCEUNDOSTEP};
// Both "name" and "text" fill PI_NAME, so when a message descriptor has both, the later one wins.
const int kMessageKeyCells[kMessageDescriptorKeyCount] = {PI_CONTROL, PI_CAPTION, PI_NAME,
                                                          PI_NAME,    PI_CATEGORY, PI_SUBCATEGORY};
// ReleaseTexts walks this table, so a new text field has to be added here or its text is never
// given back.
const int kTextCells[] = {PI_PROPERTYNAME, PI_CONTROL, PI_CATEGORY, PI_SUBCATEGORY, PI_CAPTION, PI_NAME,
                          PI_MODE,         PI_ITEMS,   PI_MSG,      PI_TYPE,        PI_CLAMP,   PI_INNER,
                          PI_FORCEUNDOSTEP};

struct FreeText {
  uint32_t m_hash;
  char* m_text;
};

// Built on first use. The pool owns the texts in it; a text taken out belongs to the cell that
// receives it.
vec<FreeText>& TextPool() {
  static vec<FreeText> pool(kPropertyTextCategory, ALLOCATOR_DEFAULT);
  return pool;
}

vec<ValueCell*>& InstancePool() {
  static vec<ValueCell*> pool(kPropertyInstanceMemoryCategory, ALLOCATOR_DEFAULT);
  return pool;
}

// This is the 32-bit FNV-1a hash. It only speeds up the pool search, because TakeText still
// compares the strings when two hashes agree.
uint32_t TextHash(const char* text) {
  uint32_t hash = 2166136261u;
  for (; *text; ++text) hash = (hash ^ static_cast<uint8_t>(*text)) * 16777619u;
  return hash;
}

// A heap copy of text, reusing an equal released one.
char* TakeText(const char* text) {
  if (!text) return nullptr;
  const uint32_t hash = TextHash(text);
  vec<FreeText>& pool = TextPool();
  // Searches from the end, so the most recently released texts are tried first.
  for (int i = pool.Count() - 1; i >= 0; --i) {
    if (pool[i].m_hash != hash || std::strcmp(pool[i].m_text, text) != 0) continue;
    char* reused = pool[i].m_text;
    // The last entry fills the gap, which avoids shifting the rest; the order of the pool carries
    // no meaning. If the match is itself the last entry, it is copied onto itself and then cut
    // off.
    pool[i] = pool[pool.Count() - 1];
    pool.Resize(pool.Count() - 1);
    return reused;
  }
  // On failure the caller gets null, which readers of the cell see as an absent key.
  char* copy = StrDup(text, kPropertyTextCategory, ALLOCATOR_DEFAULT);
  if (!copy) FormLogLine("PropertyInstance: no memory for a text\n");
  return copy;
}

void GiveTextBack(char* text, bool pooled) {
  if (!text) return;
  FreeText entry = {TextHash(text), text};
  // The text is freed when it is not pooled or when the pool cannot grow, so it ends up either in
  // the pool or released. The hash is taken earlier, while the text is still readable.
  if (!pooled || !TextPool().PushBack(entry)) FreeMem(text);
}

float ParseNumber(const char* text) {
  char* end = nullptr;
  const float value = std::strtof(text, &end);
  // Text without a leading number gives 0, and anything after the number is ignored: "12px" gives
  // 12.
  return end == text ? 0.0f : value;
}

// Message ids and property ids share the id cell, so the message mark has to be tested too, or a
// message with an equal number would match.
bool IsPropertyOf(ValueCell* cells, int32_t id, Entity* owner) {
  const PropertyInstance instance(cells);
  return !instance.IsMessage() && instance.GetId() == id && instance.GetOwner() == owner;
}

// Removes and deletes the non-message instances that match, keeping order.
template <typename Match>
void RemoveWhere(PropertyInstanceList& list, Match match) {
  // Compacts in place: kept never passes i, so a write cannot overwrite an entry that is still to
  // be visited. With entries A, B, C and a match on B, C moves to index 1 and the list shrinks to
  // 2.
  int kept = 0;
  for (int i = 0; i < list.Count(); ++i) {
    if (!PropertyInstance(list[i]).IsMessage() && match(list[i])) {
      DeletePropertyInstance(list[i]);
      continue;
    }
    list[kept++] = list[i];
  }
  list.Resize(kept);
}

}  // namespace

// For "control=edit|items=(a=1|b=2)|min=5" and the property keys, this appends the indexes 0, 4
// and 7 with the values "edit", "a=1|b=2" and "5". The two output vectors grow in step, so entry i
// of one belongs to entry i of the other.
void ParseEditorDescriptor(const char* text, const char* const* keys, int keyCount, vec<int>& outKeys,
                           vec<Str>& outValues) {
  if (!text) return;
  const char* at = text;
  while (*at) {
    const char* keyEnd = std::strchr(at, '=');
    if (!keyEnd) keyEnd = at + std::strlen(at);
    const Str key(at, static_cast<int32_t>(keyEnd - at));
    // Without a '=' the key runs to the end of the text; staying on the terminator keeps the scan
    // inside the string and makes the value empty.
    at = *keyEnd ? keyEnd + 1 : keyEnd;
    const char* valueStart = at;
    const char* valueEnd = at;
    if (*at == '(') {
      valueStart = ++at;
      // Counts nesting so that inner pairs stay in the value: "(a(b)c)" yields "a(b)c". The outer
      // parentheses are left out, and a value that is never closed runs to the end of the text.
      int depth = 1;
      while (*at) {
        if (*at == '(') ++depth;
        if (*at == ')' && --depth == 0) break;
        ++at;
      }
      valueEnd = at;
      if (*at == ')') ++at;
    } else {
      while (*at && *at != '|') ++at;
      valueEnd = at;
    }
    for (int k = 0; k < keyCount; ++k) {
      if (std::strcmp(key.CStr(), keys[k]) != 0) continue;
      outKeys.PushBack(k);
      outValues.PushBack(Str(valueStart, static_cast<int32_t>(valueEnd - valueStart)));
      break;
    }
    if (*at == '|') ++at;
  }
}

void PropertyInstance::SetText(int cell, const char* text) {
  // The new text is copied before the old one is released, so text may point at the very string
  // being replaced.
  char* old = GetCellText(m_cells + cell);
  SetCellText(m_cells + cell, TakeText(text));
  GiveTextBack(old, IsPooled());
}

void PropertyInstance::SetMarkedText(int cell, const char* text) {
  SetText(cell, text);
  // Init also sets both marks to 1, so they tell a change apart only if they were reset after it.
  SetCellWord(m_cells + PI_INTERNAL1, 1);
  SetCellWord(m_cells + PI_INTERNAL2, 1);
}

void PropertyInstance::ReleaseTexts() {
  const bool pooled = IsPooled();
  for (int cell : kTextCells) {
    GiveTextBack(GetCellText(m_cells + cell), pooled);
    // Nulling the cell stops a second release from giving the same text back twice.
    SetCellText(m_cells + cell, nullptr);
  }
}

// Fills in three stages: defaults, then facts from the type, then descriptor values. An instance
// with no owner, no type or an unknown property id keeps the defaults, so it is enabled and has
// its id but no texts.
void PropertyInstance::Init(int32_t id, Entity* owner, bool isMessage, bool pooled) {
  ClearCells(m_cells, PI_CELLCOUNT);
  SetCellTruth(m_cells + PI_ENABLED, true);
  SetCellWord(m_cells + PI_INTERNAL1, 1);
  SetCellWord(m_cells + PI_INTERNAL2, 1);
  SetCellInt(m_cells + PI_ID, id);
  SetCellPointer(m_cells + PI_OWNER, owner);
  SetCellTruth(m_cells + PI_MESSAGE, isMessage);
  // Must come before the first SetText, which reads this mark to decide where a replaced text
  // goes. That happens within Init too: a repeated key replaces the value stored for its first
  // occurrence.
  SetCellWord(m_cells + PI_INTERNAL5, pooled ? 1 : 0);
  if (!owner || !owner->GetType()) return;
  const EntityType* type = owner->GetType();
  vec<int> keys;
  vec<Str> values;
  if (isMessage) {
    const MessageType* message = FindMessageType(static_cast<uint32_t>(id));
    // An unregistered message only lacks its name; the descriptor is still read.
    if (message) SetText(PI_PROPERTYNAME, message->GetBareName().CStr());
    ParseEditorDescriptor(type->GetMessageEditorDescriptor(static_cast<uint32_t>(id)), kMessageDescriptorKeys,
                          kMessageDescriptorKeyCount, keys, values);
    for (int i = 0; i < keys.Count(); ++i) SetText(kMessageKeyCells[keys[i]], values[i].CStr());
    return;
  }
  const PropertyType* property = FindPropertyType(static_cast<uint32_t>(id));
  if (!property) return;
  SetText(PI_PROPERTYNAME, property->GetName().CStr());
  SetCellTruth(m_cells + PI_ENGINEPROPERTY, property->IsEngineProperty());
  SetCellTruth(m_cells + PI_READONLY, type->IsPropertyReadOnly(id));
  ParseEditorDescriptor(type->GetPropertyEditorDescriptor(id), kPropertyDescriptorKeys, kPropertyDescriptorKeyCount,
                        keys, values);
  for (int i = 0; i < keys.Count(); ++i) {
    const int cell = kPropertyKeyCells[keys[i]];
    if (cell >= 0) {
      SetText(cell, values[i].CStr());
      continue;
    }
    // Only the three number keys have no text cell, and their key indexes are 7 for min, 8 for max
    // and 9 for delta.
    const int numberCell = keys[i] == 7 ? PI_MIN : (keys[i] == 8 ? PI_MAX : PI_DELTA);
    SetCellFloat(m_cells + numberCell, ParseNumber(values[i].CStr()));
  }
}

// The pooled argument decides only where the block goes on deletion. A waiting block is used
// whatever its value, and a reused block needs no cleaning because Init clears it.
ValueCell* NewPropertyInstance(int32_t id, Entity* owner, bool isMessage, bool pooled) {
  vec<ValueCell*>& pool = InstancePool();
  ValueCell* cells = nullptr;
  if (pool.Count() > 0) {
    cells = pool[pool.Count() - 1];
    pool.Resize(pool.Count() - 1);
  } else {
    cells = static_cast<ValueCell*>(TrackedNew(sizeof(ValueCell) * PI_CELLCOUNT, kPropertyInstanceMemoryCategory,
                                               __FILE__, __LINE__, ALLOCATOR_DEFAULT));
    if (!cells) {
      FormLogLine("PropertyInstance: no memory for an instance\n");
      return nullptr;
    }
  }
  PropertyInstance(cells).Init(id, owner, isMessage, pooled);
  return cells;
}

void DeletePropertyInstance(ValueCell* instance) {
  if (!instance) return;
  PropertyInstance view(instance);
  // Read once up front, since the mark lives inside the block that is about to be given away.
  const bool pooled = view.IsPooled();
  view.ReleaseTexts();
  if (!pooled || !InstancePool().PushBack(instance)) FreeMem(instance);
}

void DeletePropertyInstances(PropertyInstanceList& list) {
  for (int i = 0; i < list.Count(); ++i) DeletePropertyInstance(list[i]);
  list.Clear();
}

ValueCell* FindPropertyInstance(int32_t propertyId, Entity* owner, const PropertyInstanceList& list) {
  const int index = FindPropertyInstanceIndex(propertyId, owner, list);
  return index == kNoInstanceIndex ? nullptr : list[index];
}

// Returns the first match in list order. Failure is kNoInstanceIndex, a large positive number, so
// a test for a negative index would miss it.
int FindPropertyInstanceIndex(int32_t propertyId, Entity* owner, const PropertyInstanceList& list) {
  for (int i = 0; i < list.Count(); ++i)
    if (IsPropertyOf(list[i], propertyId, owner)) return i;
  return kNoInstanceIndex;
}

int FindMessageInstanceIndex(uint32_t messageId, Entity* owner, const PropertyInstanceList& list) {
  for (int i = 0; i < list.Count(); ++i) {
    const PropertyInstance instance(list[i]);
    if (instance.IsMessage() && static_cast<uint32_t>(instance.GetId()) == messageId && instance.GetOwner() == owner)
      return i;
  }
  return kNoInstanceIndex;
}

void DisablePropertyInstances(int32_t propertyId, Entity* owner, PropertyInstanceList& list) {
  for (int i = 0; i < list.Count(); ++i)
    if (IsPropertyOf(list[i], propertyId, owner)) PropertyInstance(list[i]).SetEnabled(false);
}

// Unlike the lookup by id, this also disables message instances, and it ignores letter case.
void DisablePropertyInstancesOfCategory(const char* category, PropertyInstanceList& list) {
  for (int i = 0; i < list.Count(); ++i) {
    PropertyInstance instance(list[i]);
    if (StrEqualsNoCase(instance.GetText(PI_CATEGORY), category)) instance.SetEnabled(false);
  }
}

void RemovePropertyInstances(int32_t propertyId, Entity* owner, PropertyInstanceList& list) {
  RemoveWhere(list, [&](ValueCell* cells) { return IsPropertyOf(cells, propertyId, owner); });
}

void RemovePropertyInstancesOfDescriptor(const PropertyDescriptor* descriptor, Entity* owner,
                                         PropertyInstanceList& list) {
  if (descriptor) RemovePropertyInstances(descriptor->m_globalId, owner, list);
}

// Ignores the owner, so instances of different entities go together. Without includeInherited only
// properties missing from the parent type are removed; a type without a parent loses all of its
// own, and a null type matches nothing.
void RemoveTypePropertyInstances(const EntityType* type, PropertyInstanceList& list, bool includeInherited) {
  const EntityType* parent = type ? type->GetParent() : nullptr;
  RemoveWhere(list, [&](ValueCell* cells) {
    const int32_t id = PropertyInstance(cells).GetId();
    if (!type || !type->HasProperty(id)) return false;
    return includeInherited || !parent || !parent->HasProperty(id);
  });
}

void CollectPropertyInstancesOfType(Entity* entity, const EntityType* ofClass, PropertyInstanceList& list) {
  const EntityType* type = entity ? entity->GetType() : nullptr;
  if (!type) return;
  for (int i = 0; i < type->GetNativePropertyCount(); ++i) {
    const PropertyDescriptor* descriptor = type->GetDescriptor(i);
    // With a class given, a descriptor that has no owner is skipped.
    if (ofClass && !(descriptor->m_owner && descriptor->m_owner->IsOfType(ofClass))) continue;
    if (ValueCell* instance = NewPropertyInstance(descriptor->m_globalId, entity, false, true))
      list.PushBack(instance);
  }
}

int GetPooledPropertyInstanceCount() { return InstancePool().Count(); }

int GetPooledInstanceTextCount() { return TextPool().Count(); }

void FreePropertyInstancePools() {
  vec<ValueCell*>& pool = InstancePool();
  for (int i = 0; i < pool.Count(); ++i) FreeMem(pool[i]);
  pool.FreeStorage();
  vec<FreeText>& texts = TextPool();
  for (int i = 0; i < texts.Count(); ++i) FreeMem(texts[i].m_text);
  texts.FreeStorage();
}

// Appends to the list in a fixed order, properties first and then messages. The entries belong to
// the caller, who releases them with DeletePropertyInstances.
void Entity::CollectPropertyInstances(vec<ValueCell*>& list) {
  EntityType* type = GetType();
  if (!type) return;
  const int count = type->GetPropertyCount();
  for (int i = 0; i < count; ++i)
    if (ValueCell* instance = NewPropertyInstance(type->GetPropertyIdByIndex(i), this, false, true))
      list.PushBack(instance);
  vec<uint32_t> messageIds;
  type->CollectHandlerMessageIds(messageIds);
  for (int i = 0; i < messageIds.Count(); ++i) {
    Str control;
    // A message is listed only when its descriptor names a control; handlers without one are left
    // out.
    if (!type->GetMessageDescriptorValue(messageIds[i], "control", control)) continue;
    if (ValueCell* instance = NewPropertyInstance(static_cast<int32_t>(messageIds[i]), this, true, true))
      list.PushBack(instance);
  }
  if (!type->GetScript() || !type->GetScript()->IsLibrary()) return;
  // For a library script the engine properties stay in the list but are disabled, except
  // "typename". The loop covers the whole list, including entries that were there before the call.
  for (int i = 0; i < list.Count(); ++i) {
    PropertyInstance instance(list[i]);
    const char* name = instance.GetText(PI_PROPERTYNAME);
    if (instance.IsEngineProperty() && !(name && std::strcmp(name, "typename") == 0)) instance.SetEnabled(false);
  }
}

void CreatePropertyInstanceMSG(void* object, ValueCell* args) {
  Entity* self = static_cast<Entity*>(object);
  const char* name = GetCellText(args + 1);
  const int32_t id = name ? GetPropertyId(name) : -1;
  // args is the result cell and the name is in args + 1. If the struct type is not registered yet,
  // the script gets this cleared cell.
  ClearCell(args);
  if (!g_propertyInstanceType) return;
  g_propertyInstanceType->InitValue(args);
  ValueCell* cells = g_propertyInstanceType->GetFieldCells(args, 0);
  // The cells lie inside the script value's own struct block, so the pooled mark is false and the
  // block can never enter the instance pool.
  if (cells) PropertyInstance(cells).Init(id, self, false, false);
}
