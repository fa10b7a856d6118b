#pragma once
// Nav::CVarList: a list of fixed capacity, doubly linked over one array of
// cells allocated when the list is built. Cells never move, so a cell's
// position in the array is a stable index for as long as its element stays
// in the list (the world's entity and team indexes are such positions).
//
// Used cells form one chain head -> tail through next and back through
// previous; free cells form one chain through next starting at the free
// cell (their previous links are not kept). The last cell freed is the
// first reused. A list whose cell array could not be allocated has no cells
// and counts as full: every insertion returns the end iterator.
//
// The list never owns what its pointer elements point to.
#include <cstdint>
#include <new>

#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

template <class T>
class CVarList : public CObject {
public:
  struct CCell {
    T value;
    CCell* previous;
    CCell* next;
    bool inUse;

    CCell() : value(), previous(nullptr), next(nullptr), inUse(false) {}
  };

  // One cell, or the end (no cell).
  class CIterator {
  public:
    CIterator() : m_cell(nullptr) {}
    explicit CIterator(CCell* cell) : m_cell(cell) {}
    CCell* GetCell() const { return m_cell; }
    bool IsEnd() const { return m_cell == nullptr; }
    T& operator*() const { return m_cell->value; }
    // Along next. Never advance from a cell that was removed: its next is
    // the free chain.
    CIterator& operator++() {
      m_cell = m_cell->next;
      return *this;
    }
    bool operator==(const CIterator& other) const { return m_cell == other.m_cell; }
    bool operator!=(const CIterator& other) const { return m_cell != other.m_cell; }

  private:
    CCell* m_cell;
  };

  explicit CVarList(uint32_t capacity);
  ~CVarList() override;

  // Links a free cell holding value before the given cell, or at the tail
  // without one. The end iterator (nothing changed) when the list is full.
  CIterator Insert(const T& value, CCell* before = nullptr);
  // Unlinks a used cell of this list; false (nothing changed) for a free
  // cell, a null cell or a cell of another list.
  bool Remove(CCell* cell);
  CIterator Begin() const { return CIterator(m_head); }
  CIterator End() const { return CIterator(); }
  // The cell at index, used or free, or the end beyond the capacity.
  CIterator At(uint32_t index) const { return index < m_capacity && m_cells ? CIterator(m_cells + index) : End(); }
  // The cell's position, or -1 for the end.
  int32_t IndexOf(const CIterator& it) const {
    return it.IsEnd() || !Owns(it.GetCell()) ? -1 : static_cast<int32_t>(it.GetCell() - m_cells);
  }
  // First used cell holding value, in list order, or the end.
  CIterator Find(const T& value) const {
    for (CCell* cell = m_head; cell; cell = cell->next)
      if (cell->value == value) return CIterator(cell);
    return End();
  }

  uint32_t GetCount() const { return m_count; }
  uint32_t GetCapacity() const { return m_capacity; }
  bool HasCells() const { return m_cells != nullptr; }
  bool IsFull() const { return m_cells == nullptr || m_count == m_capacity; }
  CCell* GetHead() const { return m_head; }
  CCell* GetTail() const { return m_tail; }

private:
  CVarList(const CVarList&) = delete;
  CVarList& operator=(const CVarList&) = delete;

  bool Owns(const CCell* cell) const { return m_cells && cell >= m_cells && cell < m_cells + m_capacity; }
  // The array block starts with the cell count, as an array new would.
  static uint32_t CellHeaderBytes() {
    return static_cast<uint32_t>(alignof(CCell) > sizeof(uint32_t) ? alignof(CCell) : sizeof(uint32_t));
  }

  CCell* m_cells;
  CCell* m_head;
  CCell* m_tail;
  CCell* m_free;
  uint32_t m_count;
  uint32_t m_capacity;
};

template <class T>
CVarList<T>::CVarList(uint32_t capacity)
    : m_cells(nullptr), m_head(nullptr), m_tail(nullptr), m_free(nullptr), m_count(0), m_capacity(capacity) {
  if (capacity == 0) return;
  const uint64_t bytes = static_cast<uint64_t>(capacity) * sizeof(CCell) + CellHeaderBytes();
  // A size beyond 32 bits is not asked for at all: a 64-bit host could
  // serve the cut request, and the cells would not fit it.
  void* block = bytes > 0xFFFFFFFFu ? nullptr : Allocate(static_cast<uint32_t>(bytes));
  if (!block) return;
  *static_cast<uint32_t*>(block) = capacity;
  m_cells = reinterpret_cast<CCell*>(static_cast<char*>(block) + CellHeaderBytes());
  for (uint32_t i = 0; i < capacity; ++i) new (m_cells + i) CCell();
  for (uint32_t i = 0; i < capacity; ++i) {
    m_cells[i].previous = i > 0 ? m_cells + i - 1 : nullptr;
    m_cells[i].next = i + 1 < capacity ? m_cells + i + 1 : nullptr;
  }
  m_free = m_cells;
}

template <class T>
CVarList<T>::~CVarList() {
  if (!m_cells) return;
  for (uint32_t i = 0; i < m_capacity; ++i) m_cells[i].~CCell();
  Free(reinterpret_cast<char*>(m_cells) - CellHeaderBytes());
}

template <class T>
typename CVarList<T>::CIterator CVarList<T>::Insert(const T& value, CCell* before) {
  CCell* cell = m_free;
  if (!cell || (before && (!Owns(before) || !before->inUse))) return End();
  m_free = cell->next;
  cell->value = value;
  cell->inUse = true;
  ++m_count;
  if (before) {
    cell->next = before;
    cell->previous = before->previous;
    if (before->previous) before->previous->next = cell;
    else m_head = cell;
    before->previous = cell;
  } else if (m_tail) {
    cell->previous = m_tail;
    cell->next = nullptr;
    m_tail->next = cell;
    m_tail = cell;
  } else {
    cell->previous = nullptr;
    cell->next = nullptr;
    m_head = m_tail = cell;
  }
  return CIterator(cell);
}

template <class T>
bool CVarList<T>::Remove(CCell* cell) {
  if (!Owns(cell) || !cell->inUse) return false;
  cell->inUse = false;
  if (cell == m_head) m_head = cell->next;
  if (cell == m_tail) m_tail = cell->previous;
  if (cell->previous) cell->previous->next = cell->next;
  if (cell->next) cell->next->previous = cell->previous;
  cell->next = m_free;
  --m_count;
  m_free = cell;
  return true;
}

}  // namespace Nav
