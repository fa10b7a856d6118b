#pragma once
// The entry array of the script and path-way managers: (name, owned object)
// entries, names of at most 127 characters compared without regard to
// case, capacity 8 at first and doubled when full.
#include <cstdint>
#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

template <class TObject>
class CNamedEntry : public CObject {
public:
  static const uint32_t kMaxNameLength = 127;

  CNamedEntry() : name{}, object(nullptr) {}
  ~CNamedEntry() override { delete object; }

  char name[kMaxNameLength + 1];
  TObject* object;

private:
  CNamedEntry(const CNamedEntry&) = delete;
  CNamedEntry& operator=(const CNamedEntry&) = delete;
};

template <class TObject>
class CNamedEntryArray {
public:
  typedef CNamedEntry<TObject> Entry;
  static const uint32_t kFirstCapacity = 8;

  CNamedEntryArray() : m_entries(nullptr), m_count(0), m_capacity(kFirstCapacity) {}
  ~CNamedEntryArray() {
    for (uint32_t i = 0; i < m_count; ++i) delete m_entries[i];
    Free(m_entries);
  }

  TObject* Find(const char* name) const {
    for (uint32_t i = 0; i < m_count; ++i)
      if (KeysEqual(m_entries[i]->name, name)) return m_entries[i]->object;
    return nullptr;
  }
  // A name the entry can hold and that no entry has yet.
  bool CanAdd(const char* name) const {
    return name && CData::TextLength(name) <= Entry::kMaxNameLength && !Find(name);
  }
  // Takes the object (deleted on failure); false without memory.
  bool Add(const char* name, TObject* object) {
    if (!m_entries || m_count == m_capacity) {
      const uint32_t capacity = m_entries ? m_capacity * 2 : m_capacity;
      Entry** grown = static_cast<Entry**>(Allocate(capacity * static_cast<uint32_t>(sizeof(Entry*))));
      if (!grown) {
        delete object;
        return false;
      }
      if (m_count) std::memcpy(grown, m_entries, m_count * sizeof(Entry*));
      Free(m_entries);
      m_entries = grown;
      m_capacity = capacity;
    }
    Entry* entry = new Entry();
    if (!entry) {
      delete object;
      return false;
    }
    std::memcpy(entry->name, name, CData::TextLength(name) + 1);
    entry->object = object;
    m_entries[m_count++] = entry;
    return true;
  }

  uint32_t GetCount() const { return m_count; }
  uint32_t GetCapacity() const { return m_capacity; }
  const Entry* GetEntry(uint32_t i) const { return i < m_count ? m_entries[i] : nullptr; }

private:
  CNamedEntryArray(const CNamedEntryArray&) = delete;
  CNamedEntryArray& operator=(const CNamedEntryArray&) = delete;

  Entry** m_entries;
  uint32_t m_count;
  uint32_t m_capacity;
};

}  // namespace Nav
