#pragma once
// Nav::CStringMap: a registry of named functions, one table per map class
// with at most N entries. An entry registers itself: its name (at most 255
// characters) is looked up case-sensitively; an entry of the same name is
// replaced in its slot, otherwise the entry is appended, or refused when
// the table is full (its index -1 and the map class's overflow flag set).
// The path finder's strategy tables are the instances.
//
// The program's entries are built unregistered and registered in order by
// Nav::RegisterClassRecords; an entry made with a name registers at once.
#include <cstdint>

#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

template <class F, int N, class TMapClass>
class CStringMap {
public:
  class CEntry : public CObject {
  public:
    constexpr CEntry() : m_name{}, m_function(nullptr), m_index(-1) {}
    CEntry(const char* name, F function) : m_name{}, m_function(nullptr), m_index(-1) { Register(name, function); }

    // Copies the name, stores the function and enters the table.
    void Register(const char* name, F function) {
      int i = 0;
      for (; name && name[i] && i < kMaxNameLength; ++i) m_name[i] = name[i];
      m_name[i] = 0;
      m_function = function;
      m_index = CStringMap::Add(this);
    }
    const char* GetName() const { return m_name; }
    F GetFunction() const { return m_function; }
    int32_t GetIndex() const { return m_index; }

  private:
    char m_name[256];
    F m_function;
    int32_t m_index;
  };

  static const int kMaxNameLength = 255;

  // The first entry of that name, exactly; null for none or a null name.
  static const CEntry* FindEntry(const char* name) {
    if (!name) return nullptr;
    Table& table = GetTable();
    for (int32_t i = 0; i < table.count; ++i)
      if (SameName(table.entries[i]->GetName(), name)) return table.entries[i];
    return nullptr;
  }
  static F Find(const char* name) {
    const CEntry* entry = FindEntry(name);
    return entry ? entry->GetFunction() : nullptr;
  }
  static int32_t GetCount() { return GetTable().count; }
  static const CEntry* GetEntry(int32_t i) { return i >= 0 && i < GetTable().count ? GetTable().entries[i] : nullptr; }
  static bool HasOverflowed() { return GetTable().overflow; }
  // What the exit handler does: the count and the overflow flag back to 0.
  static void Reset() {
    GetTable().count = 0;
    GetTable().overflow = false;
  }

private:
  struct Table {
    CEntry* entries[N];
    int32_t count;
    bool overflow;
  };

  static Table& GetTable() {
    static Table table = {};
    return table;
  }
  static bool SameName(const char* a, const char* b) {
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a == *b;
  }
  static int32_t Add(CEntry* entry) {
    Table& table = GetTable();
    for (int32_t i = 0; i < table.count; ++i) {
      if (SameName(table.entries[i]->GetName(), entry->GetName())) {
        table.entries[i] = entry;
        return i;
      }
    }
    if (table.count == N) {
      table.overflow = true;
      return -1;
    }
    table.entries[table.count] = entry;
    return table.count++;
  }
};

}  // namespace Nav
