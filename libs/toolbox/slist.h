#pragma once
#include <cstdint>
#include <new>
#include <type_traits>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

// A singly linked list of small values: appended at the tail, taken from the
// head or unlinked at a given node. Each node is its own block in memory
// category 33. A value is copied in and destroyed with its node, so values
// may be reference-counted handles.
template <typename T>
class Slist {
public:
  static constexpr int kNodeCategory = 33;

  static_assert(std::is_copy_constructible<T>::value && std::is_copy_assignable<T>::value,
                "Slist copies its values");

  class Node {
  public:
    const T& GetValue() const { return m_value; }
    T& GetValue() { return m_value; }
    Node* GetNext() const { return m_next; }

  private:
    friend class Slist;
    explicit Node(const T& value) : m_value(value), m_next(nullptr) {}
    T m_value;
    Node* m_next;
  };

  Slist() : m_head(nullptr), m_tail(nullptr), m_count(0) {}
  ~Slist() { Clear(); }

  Slist(const Slist&) = delete;
  Slist& operator=(const Slist&) = delete;

  // False (list unchanged) when no node could be had.
  bool PushBack(const T& value) {
    Node* node = static_cast<Node*>(
        TrackedNew(sizeof(Node), kNodeCategory, "Slist.h", m_head ? 79 : 76, ALLOCATOR_DEFAULT));
    if (!node) {
      FormLogLine("Slist: no memory for a node\n");
      return false;
    }
    new (node) Node(value);
    if (m_tail)
      m_tail->m_next = node;
    else
      m_head = node;
    m_tail = node;
    ++m_count;
    return true;
  }

  // Removes the head, copying its value to *value when given. False on an
  // empty list.
  bool PopFront(T* value = nullptr) {
    Node* node = m_head;
    if (!node) {
      FormLogLine("Slist: PopFront on an empty list\n");
      return false;
    }
    if (value) *value = node->m_value;
    m_head = node->m_next;
    if (!m_head) m_tail = nullptr;
    --m_count;
    node->~Node();
    FreeMem(node);
    return true;
  }

  // Unlinks and frees node, whose predecessor is previous (null when node is
  // the head); returns the node that followed it. The caller walks the list
  // and so knows the predecessor: no second walk.
  Node* Remove(Node* node, Node* previous) {
    Node* next = node->m_next;
    if (previous)
      previous->m_next = next;
    else
      m_head = next;
    if (m_tail == node) m_tail = previous;
    --m_count;
    node->~Node();
    FreeMem(node);
    return next;
  }

  void Clear() {
    while (m_head) PopFront();
  }

  Node* GetHead() const { return m_head; }
  Node* GetTail() const { return m_tail; }
  int GetCount() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }

private:
  Node* m_head;
  Node* m_tail;
  int32_t m_count;
};
