#pragma once
#include <type_traits>

#include "libs/memory/memorymanager.h"

// Owns one object and deletes it when replaced or destroyed. Objects are
// deleted through their (normally virtual) destructor; a plain type without a
// destructor, such as a byte buffer, is a raw block from TrackedNew or
// operator new and is released with FreeMem.
template <typename T>
class AutoPtr {
public:
  AutoPtr() { InitNullPointer(); }
  explicit AutoPtr(T* object) : m_object(object) {}
  ~AutoPtr() { Delete(m_object); }

  AutoPtr(const AutoPtr&) = delete;
  AutoPtr& operator=(const AutoPtr&) = delete;

  void InitNullPointer() { m_object = nullptr; }

  // Deletes the held object, takes other's object and leaves other null.
  AutoPtr& Assign(AutoPtr& other) {
    if (&other == this) return *this;
    T* taken = other.m_object;
    other.m_object = nullptr;
    Delete(m_object);
    m_object = taken;
    return *this;
  }

  // Deletes the held object and holds the given one instead. Handing back the
  // object already held keeps it (deleting it would leave a dangling pointer).
  AutoPtr& Reset(T* object) {
    if (object == m_object) return *this;
    Delete(m_object);
    m_object = object;
    return *this;
  }

  T* Get() const { return m_object; }
  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }
  explicit operator bool() const { return m_object != nullptr; }

private:
  static void Delete(T* object) {
    if (!object) return;
    if constexpr (std::is_trivially_destructible<T>::value && !std::is_polymorphic<T>::value) {
      FreeMem(const_cast<void*>(static_cast<const void*>(object)));
    } else {
      delete object;
    }
  }

  T* m_object;
};
