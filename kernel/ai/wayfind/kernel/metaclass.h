#pragma once
// Class records. Every concrete middleware class that data files name has
// one record in the registry of its family: its name, its factory (null for
// abstract classes), its parent record and its slot in the registry.
// Objects return their record from a virtual GetClass; "is a" tests walk the
// parent chain. Names are found exactly (case-sensitive).
//
// A family's registry holds at most 256 records. Registering a name that is
// already there replaces that record in its slot (the new record's index is
// the slot); a 257th name is refused (index -1, not found by name).
//
// The program's records are built unregistered (before any code runs) and
// registered in a fixed order by Nav::RegisterClassRecords, so every index
// is known. A record constructed with a name registers at once (tests add
// their records that way, after the program's).
#include <cstdint>

#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

const int kMaxClassRecordsPerFamily = 256;
const int kMaxClassNameLength = 255;

// The component families (world services, brain services, brains, agents)
// take single bits from one counter: 2, 4, 8 ... then 0 once it has run
// out. A bit taken with a mask argument also joins the global mask, which
// starts at 1.
uint32_t TakeServiceBit(bool takeBit, bool joinMask);
uint32_t GetServiceBitMask();

template <class TObject, class TFactory>
class CMetaClass : public CObject {
public:
  typedef TObject Object;
  typedef TFactory Factory;

  constexpr CMetaClass() : m_index(-1), m_factory(nullptr), m_name{}, m_parent(nullptr) {}
  CMetaClass(const char* name, Factory factory, const CMetaClass* parent) : CMetaClass() {
    Register(name, factory, parent);
  }
  // Destroying a record does not unregister it.
  ~CMetaClass() override {}

  // Copies the name (at most 255 characters) and enters the registry.
  void Register(const char* name, Factory factory, const CMetaClass* parent) {
    int i = 0;
    for (; name && name[i] && i < kMaxClassNameLength; ++i) m_name[i] = name[i];
    m_name[i] = 0;
    m_factory = factory;
    m_parent = parent;
    m_index = AddRecord(this);
  }

  int32_t GetIndex() const { return m_index; }
  Factory GetFactory() const { return m_factory; }
  const char* GetName() const { return m_name; }
  const CMetaClass* GetParent() const { return m_parent; }
  // This record or one of its ancestors is other.
  bool IsA(const CMetaClass* other) const {
    for (const CMetaClass* record = this; record; record = record->m_parent)
      if (record == other) return true;
    return false;
  }

  // Null for a null name or a name not registered.
  static CMetaClass* FindByName(const char* name) {
    if (!name) return nullptr;
    Registry& registry = GetRegistry();
    for (int32_t i = 0; i < registry.count; ++i)
      if (SameName(registry.records[i]->m_name, name)) return registry.records[i];
    return nullptr;
  }
  // The registry's records and their count, for listing.
  static CMetaClass* const* GetRecords(int32_t* count) {
    *count = GetRegistry().count;
    return GetRegistry().records;
  }
  static int32_t GetRecordCount() { return GetRegistry().count; }
  // What the exit handler does: the count back to 0.
  static void ResetRegistry() { GetRegistry().count = 0; }

private:
  struct Registry {
    CMetaClass* records[kMaxClassRecordsPerFamily];
    int32_t count;
  };

  static Registry& GetRegistry() {
    static Registry registry = {};
    return registry;
  }
  static bool SameName(const char* a, const char* b) {
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a == *b;
  }
  static int32_t AddRecord(CMetaClass* record) {
    Registry& registry = GetRegistry();
    for (int32_t i = 0; i < registry.count; ++i) {
      if (SameName(registry.records[i]->m_name, record->m_name)) {
        registry.records[i] = record;
        return i;
      }
    }
    if (registry.count == kMaxClassRecordsPerFamily) return -1;
    registry.records[registry.count] = record;
    return registry.count++;
  }

  int32_t m_index;
  Factory m_factory;
  char m_name[kMaxClassNameLength + 1];
  const CMetaClass* m_parent;
};

// A record of a component family: it may carry a service bit.
template <class TObject, class TFactory>
class CComponentMetaClass : public CMetaClass<TObject, TFactory> {
public:
  typedef CMetaClass<TObject, TFactory> Base;

  constexpr CComponentMetaClass() : Base(), m_serviceBit(0) {}
  CComponentMetaClass(const char* name, TFactory factory, const Base* parent, bool takeBit, bool joinMask)
      : Base(), m_serviceBit(0) {
    Register(name, factory, parent, takeBit, joinMask);
  }

  void Register(const char* name, TFactory factory, const Base* parent, bool takeBit, bool joinMask) {
    Base::Register(name, factory, parent);
    m_serviceBit = takeBit ? TakeServiceBit(true, joinMask) : 0;
  }
  uint32_t GetServiceBit() const { return m_serviceBit; }

private:
  uint32_t m_serviceBit;
};

}  // namespace Nav
