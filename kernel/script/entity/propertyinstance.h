#pragma once
// Property instances: the flattened, per-entity view of one property or one
// button message with the fields of its editor descriptor parsed out, as
// property sheets and the scripts' "FilterExposedProperties" handlers see it.
//
// An instance is a run of 28 cells laid out as the script struct type
// "PropertyInstance" (field order below). Engine instances come from a pool
// of such blocks; a script value keeps the same cells in its struct block.
// Texts are heap texts (null for an absent key), taken from a pool of
// released texts so that rebuilding a list allocates nothing once warm.
//
// Editor descriptors are '|'-separated key=value pairs; a value that starts
// with '(' runs to the matching ')' and may hold '|' and '='.
#include <cstdint>

#include "kernel/script/interface/datatype.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class Entity;
class EntityType;
class StructType;

// Memory category of pooled instance blocks.
const int kPropertyInstanceMemoryCategory = 108;

// Cell offsets of the fields.
enum PropertyInstanceCell {
  PI_ID = 0,  // biginteger: the id in the first (high) cell, 0 in the second
  PI_OWNER = 2,
  PI_PROPERTYNAME = 3,
  PI_ENGINEPROPERTY = 4,
  PI_READONLY = 5,
  PI_ENABLED = 6,
  PI_MESSAGE = 7,
  PI_CONTROL = 8,
  PI_CATEGORY = 9,
  PI_SUBCATEGORY = 10,
  PI_CAPTION = 11,
  PI_NAME = 12,
  PI_MODE = 13,
  PI_ITEMS = 14,
  PI_MSG = 15,
  PI_TYPE = 16,
  PI_MIN = 17,
  PI_MAX = 18,
  PI_DELTA = 19,
  PI_CLAMP = 20,
  PI_INNER = 21,
  PI_FORCEUNDOSTEP = 22,
  PI_INTERNAL1 = 23,
  PI_INTERNAL2 = 24,
  PI_INTERNAL3 = 25,
  PI_INTERNAL4 = 26,
  PI_INTERNAL5 = 27,  // 1: the block belongs to the instance pool
  PI_CELLCOUNT = 28
};

extern const char* const kPropertyInstanceDeclaration;
// The struct type (set by the "Entity" registration, null before).
extern StructType* g_propertyInstanceType;

// Keys read from property and message descriptors, in index order.
extern const char* const kPropertyDescriptorKeys[];
const int kPropertyDescriptorKeyCount = 15;
extern const char* const kMessageDescriptorKeys[];
const int kMessageDescriptorKeyCount = 6;

// Appends, for every pair whose key is one of keys, the key's index and the
// value; other pairs are skipped and repeated keys reported each time.
void ParseEditorDescriptor(const char* text, const char* const* keys, int keyCount, vec<int>& outKeys,
                           vec<Str>& outValues);

// A view of the 28 cells of one instance.
class PropertyInstance {
public:
  explicit PropertyInstance(ValueCell* cells) : m_cells(cells) {}
  ValueCell* GetCells() const { return m_cells; }

  // Clears every field and fills them from the owner's type and the
  // descriptor of the property or message id.
  void Init(int32_t id, Entity* owner, bool isMessage, bool pooled);
  // Gives every text back (to the text pool when pooled, else frees it).
  void ReleaseTexts();

  int32_t GetId() const { return GetCellInt(m_cells + PI_ID); }
  Entity* GetOwner() const { return static_cast<Entity*>(GetCellPointer(m_cells + PI_OWNER)); }
  bool IsMessage() const { return GetCellTruth(m_cells + PI_MESSAGE); }
  bool IsEnabled() const { return GetCellTruth(m_cells + PI_ENABLED); }
  void SetEnabled(bool enabled) { SetCellTruth(m_cells + PI_ENABLED, enabled); }
  bool IsPooled() const { return GetCellWord(m_cells + PI_INTERNAL5) != 0; }
  bool IsEngineProperty() const { return GetCellTruth(m_cells + PI_ENGINEPROPERTY); }
  // The text of a text field (null for none).
  const char* GetText(int cell) const { return GetCellText(m_cells + cell); }
  float GetNumber(int cell) const { return GetCellFloat(m_cells + cell); }
  uint32_t GetWord(int cell) const { return GetCellWord(m_cells + cell); }

  // Replace a text and set the change marks (internal1 and internal2).
  void SetCaption(const char* text) { SetMarkedText(PI_CAPTION, text); }
  void SetName(const char* text) { SetMarkedText(PI_NAME, text); }
  void SetItems(const char* text) { SetMarkedText(PI_ITEMS, text); }
  void SetCategory(const char* text) { SetMarkedText(PI_CATEGORY, text); }
  void SetSubcategory(const char* text) { SetMarkedText(PI_SUBCATEGORY, text); }

private:
  void SetText(int cell, const char* text);
  void SetMarkedText(int cell, const char* text);

  ValueCell* m_cells;
};

typedef vec<ValueCell*> PropertyInstanceList;
const int kNoInstanceIndex = 0x7FFFFFFF;

// A pooled block or a new one, initialised; null when no memory is left.
ValueCell* NewPropertyInstance(int32_t id, Entity* owner, bool isMessage, bool pooled);
// Releases the texts; a pooled block goes back to the pool.
void DeletePropertyInstance(ValueCell* instance);
// Deletes every instance of the list and empties it.
void DeletePropertyInstances(PropertyInstanceList& list);

ValueCell* FindPropertyInstance(int32_t propertyId, Entity* owner, const PropertyInstanceList& list);
int FindPropertyInstanceIndex(int32_t propertyId, Entity* owner, const PropertyInstanceList& list);
int FindMessageInstanceIndex(uint32_t messageId, Entity* owner, const PropertyInstanceList& list);
void DisablePropertyInstances(int32_t propertyId, Entity* owner, PropertyInstanceList& list);
void DisablePropertyInstancesOfCategory(const char* category, PropertyInstanceList& list);
void RemovePropertyInstances(int32_t propertyId, Entity* owner, PropertyInstanceList& list);
struct PropertyDescriptor;
void RemovePropertyInstancesOfDescriptor(const PropertyDescriptor* descriptor, Entity* owner,
                                         PropertyInstanceList& list);
void RemoveTypePropertyInstances(const EntityType* type, PropertyInstanceList& list, bool includeInherited);
// Appends a pooled instance for every native descriptor of the entity's type
// owned by ofClass or a class derived from it (every one for null).
void CollectPropertyInstancesOfType(Entity* entity, const EntityType* ofClass, PropertyInstanceList& list);

// Pool sizes (tests) and freeing the pools (process end and tests).
int GetPooledPropertyInstanceCount();
int GetPooledInstanceTextCount();
void FreePropertyInstancePools();

// The handler of "CreatePropertyInstance(string):PropertyInstance": a script
// value of the struct type initialised for the named property (id -1 when
// the name is not registered).
void CreatePropertyInstanceMSG(void* entity, ValueCell* args);
