#pragma once
// The data types "list(T)": one cell pointing to a list storage record, a
// relocatable vec of cells (VecIndirectPtr): the record itself comes from
// ALLOCATOR_LISTTYPE_STRUCTS and never moves; its cells sit behind a handle
// of ALLOCATOR_DEFRAGMENTING and may move between frames, so no cell
// address is kept across frames. Both carry memory category 65.
//
// Elements are stored by value, e cells each (e = the element type's cell
// count): element i occupies cells i x e to (i + 1) x e - 1 and the element
// count is the cell count / e. Heap-holding elements own what their cells
// point to. Compiled code reads this layout directly.
//
// Stream form: the element count, then every element's stream form.
//
// Native accessors: the getter returns the record pointer (a
// ListStorage*) by value, which is stored in the cell unchanged (the native
// object keeps ownership); the setter receives the cell's record pointer:
//   ListStorage* get(void*)        void set(void*, ListStorage*)
#include <cstdint>

#include "kernel/script/interface/datatype.h"
#include "libs/toolbox/vec.h"

// The list storage record: count and capacity count cells.
typedef vec<ValueCell, VecIndirectPtr> ListStorage;

// Memory category of list records and their cell storage ('A').
const int kListMemoryCategory = 65;

class ListType : public DataType {
public:
  // Operator indices; compiled scripts call operators by these numbers.
  // "%s" is the list type's own name in 0-2, the element type's name in
  // 6-9, 11 and 12.
  enum Operator {
    OP_CONCAT = 0,      // "+(%s)"
    OP_EQUAL = 1,       // "==(%s)"
    OP_NOTEQUAL = 2,    // "!=(%s)"
    OP_CLEAR = 3,       // "clear"
    OP_ERASE = 4,       // "erase(integer)"
    OP_SIZE = 5,        // "size"
    OP_COUNTOF = 6,     // "count(%s)"
    OP_INDEX = 7,       // "index(%s)"
    OP_RINDEX = 8,      // "rindex(%s)"
    OP_PUSHBACK = 9,    // "push_back(%s)"
    OP_GET = 10,        // "[](integer)"
    OP_SET = 11,        // "[](integer,%s)"
    OP_INSERT = 12,     // "insert(integer,%s)"
    OP_RESIZE = 13,     // "resize(integer)"
    OP_COUNT = 14
  };

  // Named "list(<element name>)"; registers itself under that name's id.
  explicit ListType(DataType* elementType);

  bool UsesKind(int kind) const override;
  int32_t GetMemoryUsage(const ValueCell* value, int32_t* statistics) const override;
  void InitValue(ValueCell* value) const override;
  void DestroyValue(ValueCell* value) const override;
  void CopyValue(const ValueCell* source, ValueCell* destination) const override;
  int32_t SkipInStream(const StreamWord* cells) const override;
  int32_t SwapEndian(StreamWord* cells) const override;
  Str& ToText(Str& out, const ValueCell* value, int flags, bool withPath) const override;
  int32_t FromText(const char* text, ValueCell* value, Entity* owner, int32_t propertyId) const override;
  Str& ToTextFormatted(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId,
                       int format) const override;
  Str& StreamToText(Str& out, const StreamWord* cells, int32_t* cellsUsed, int format) const override;
  int32_t TextToStream(void* context, const Str& text, StreamWord* cells) const override;
  int32_t WriteToStream(const ValueCell* value, StreamWord* cells, Entity* owner, int32_t propertyId,
                        Entity* scope) const override;
  int32_t ReadFromStream(const StreamWord* cells, ValueCell* value, Entity* owner, int32_t propertyId,
                         Entity* scope, void* fragment) const override;
  int32_t WriteToStreamDefault(const ValueCell* value, StreamWord* cells) const override;
  int32_t ReadFromStreamDefault(const StreamWord* cells, ValueCell* value) const override;
  Str& StreamToTextShort(Str& out, const StreamWord* cells, int32_t* cellsUsed, int flags) const override;
  bool ReadFromStreamResolving(const StreamWord* cells, ValueCell* value, int32_t* cellsUsed, Entity* owner,
                               int32_t propertyId) const override;
  void GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const override;
  void SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const override;
  bool NotEqual(const ValueCell* a, const ValueCell* b) const override;
  void FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                    int32_t* flag) const override;
  void ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const override;
  int64_t CountStreamCells(const ValueCell* value, Entity* owner, int32_t propertyId,
                           Entity* scope) const override;

  DataType* GetElementType() const { return m_elementType; }
  int GetElementCellCount() const { return m_elementCells; }

  // "push_back(T)" without the operator's dispatch: frame holds the
  // element's cells, then the list cell. Plain elements are copied into the
  // block behind the handle while it has room (the capacity grows to the
  // new count exactly); the rest takes the operator's own growth.
  void PushBack(ValueCell* frame) const {
    ListStorage* storage = GetStorage(&frame[m_elementCells]);
    if (!storage) return;
    if (!m_elementHoldsHeap) {
      const bool appended = m_elementCells == 1 ? storage->AppendOneWithinBlock(frame[0])
                                                : storage->AppendWithinBlock(frame, m_elementCells);
      if (appended) return;
    }
    AppendElement(storage, &frame[0], true, GROW_EXACT_IN_GROWING_BLOCK);
  }
  // PushBack of a one-cell element (cell) onto a list's record (null: nothing
  // happens), without a frame in memory while the block has room.
  void PushBackCell(ListStorage* storage, ValueCell cell) const {
    if (!storage) return;
    if (m_elementCells == 1 && !m_elementHoldsHeap && storage->AppendOneWithinBlock(cell)) return;
    PushBackCellOutside(storage, cell);
  }

  // The record of a list cell (null for a null cell).
  static ListStorage* GetStorage(const ValueCell* value) { return static_cast<ListStorage*>(GetCellPointer(value)); }
  // The element count (cell count / e); 0 for a null cell.
  int32_t GetSize(const ValueCell* value) const;
  // The cells of element i, valid until the storage next grows, shrinks or
  // is defragmented; null when i is outside 0 to size - 1.
  ValueCell* GetElement(const ValueCell* value, int32_t index) const;

private:
  // A new empty record, null when none can be had.
  static ListStorage* CreateStorage();
  static void FreeStorageRecord(ListStorage* storage);
  void DestroyElements(ListStorage* storage, int32_t from, int32_t to) const;
  // How appending grows the storage: the capacity to the new count exactly;
  // the capacity exactly while the block behind it grows by half (push_back);
  // the capacity by half.
  enum Growth { GROW_EXACT, GROW_EXACT_IN_GROWING_BLOCK, GROW_BY_HALF };
  // Appends one element: a copy for heap-holding elements, else raw cells.
  bool AppendElement(ListStorage* storage, const ValueCell* element, bool copy, Growth growth) const;
  // PushBackCell past the block's room, or of other elements.
  void PushBackCellOutside(ListStorage* storage, ValueCell cell) const;
  // Every operator but push_back.
  void ExecuteOtherOperator(int32_t operatorIndex, ValueCell* frame) const;
  Str& JoinElements(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId, int format,
                    bool formatted, bool withPath) const;
  Str& JoinStreamElements(Str& out, const StreamWord* cells, int32_t* cellsUsed, int format, bool shortForm) const;
  int32_t ReadElements(const StreamWord* cells, ValueCell* value, Entity* owner, int32_t propertyId, Entity* scope,
                       void* fragment, bool defaultForm) const;
  int32_t WriteElements(const ValueCell* value, StreamWord* cells, Entity* owner, int32_t propertyId, Entity* scope,
                        bool defaultForm) const;
  int32_t FindElement(const ValueCell* value, const ValueCell* element, bool last) const;

  DataType* m_elementType;
  int32_t m_elementCells;
  uint8_t m_elementHoldsHeap;
};

// Fills a list(entity) record a native object keeps for its list-valued
// property with the entities of a container, in order (left as it was when
// it cannot grow).
template <typename T>
void FillEntityList(ListStorage& list, const vec<T*>& entities) {
  if (!list.Resize(entities.Count())) return;
  for (int i = 0; i < entities.Count(); ++i) SetCellPointer(list.Data() + i, static_cast<const Entity*>(entities[i]));
}
