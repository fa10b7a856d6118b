/*
 * Stores private copies of names in a growing list and uses the list position as the id. Lookup is
 * a linear search, and adding searches first, so equal names share one id.
 */
#include "kernel/animation/nametable.h"

#include <cstring>

#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"

namespace {
const int kNameMemoryCategory = 58;
}

NameTable::NameTable() : m_names(kNameMemoryCategory, ALLOCATOR_DEFAULT) {}

NameTable::~NameTable() {
  // The table owns the copies made in GetOrAddId.
  for (char* name : m_names) FreeMem(name);
}

int NameTable::FindId(const char* name) const {
  if (!name) return -1;
  for (int i = 0; i < m_names.Count(); ++i)
    if (std::strcmp(m_names[i], name) == 0) return i;
  return -1;
}

int NameTable::GetOrAddId(const char* name) {
  // Null is treated as an empty name here, whereas FindId answers -1 for it.
  if (!name) name = "";
  const int id = FindId(name);
  if (id >= 0) return id;
  // At 32768 names the last id is 32767, the largest a signed 16-bit number holds.
  if (m_names.Count() >= kMaxNames) {
    FormLogLine("[Animation] Name table full: '%s' gets no id\n", name);
    return -1;
  }
  const size_t length = std::strlen(name);
  char* copy = static_cast<char*>(
      TrackedAlloc(kNameMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, static_cast<int32_t>(length + 1)));
  // The extra byte brings the terminator along: "hip" copies 4 bytes.
  std::memcpy(copy, name, length + 1);
  if (!m_names.PushBack(copy)) {
    // The list did not take the copy, so it has to be freed here.
    FreeMem(copy);
    return -1;
  }
  return m_names.Count() - 1;
}

const char* NameTable::GetNameText(int id) const {
  if (id < 0 || id >= m_names.Count()) return nullptr;
  return m_names[id];
}

void NameTable::GetName(int id, Str& out) const {
  const char* name = GetNameText(id);
  out.AssignCStr(name ? name : "");
}

// The tables live until the process ends: ids handed out stay valid for
// every object that outlives static destruction.
NameTable& GetBoneNameTable() {
  static NameTable* table = new NameTable();
  return *table;
}

NameTable& GetMorphChannelNameTable() {
  static NameTable* table = new NameTable();
  return *table;
}
