/*
 * Stores callbacks and their data pointers in two parallel arrays, where one index describes one
 * registration. Add appends and grows both arrays together, Remove closes the gap in both, and
 * CallAll walks them by index.
 */
#include "kernel/ai/wayfind/kernel/world.h"

#include <cstring>

#include "kernel/ai/wayfind/kernel/kernelmemory.h"

namespace Nav {

namespace {

const int32_t kFirstCallbackCapacity = 16;

}  // namespace

CEntityCallbackList::~CEntityCallbackList() {
  Free(m_functions);
  Free(m_data);
}

bool CEntityCallbackList::Add(Wayfind::EntityCallback function, void* data) {
  if (m_count == m_capacity) {
    // Widened to 64 bits so that doubling cannot overflow before the limits below are checked.
    const int64_t capacity = m_capacity == 0 ? kFirstCallbackCapacity : static_cast<int64_t>(m_capacity) * 2;
    const uint64_t functionBytes = static_cast<uint64_t>(capacity) * sizeof(Wayfind::EntityCallback);
    const uint64_t dataBytes = static_cast<uint64_t>(capacity) * sizeof(void*);
    // With 8-byte pointers, growing from 268435456 pairs would need 2^32 bytes per array, so it is
    // refused.
    if (capacity > 0x7FFFFFFF || functionBytes > 0xFFFFFFFFu || dataBytes > 0xFFFFFFFFu) return false;
    Wayfind::EntityCallback* functions =
        static_cast<Wayfind::EntityCallback*>(Allocate(static_cast<uint32_t>(functionBytes)));
    void** datas = static_cast<void**>(Allocate(static_cast<uint32_t>(dataBytes)));
    // The members are untouched until both blocks exist, so a failed growth leaves the old list
    // usable.
    if (!functions || !datas) {
      Free(functions);
      Free(datas);
      return false;
    }
    if (m_count) {
      std::memcpy(functions, m_functions, m_count * sizeof(Wayfind::EntityCallback));
      std::memcpy(datas, m_data, m_count * sizeof(void*));
    }
    Free(m_functions);
    Free(m_data);
    m_functions = functions;
    m_data = datas;
    m_capacity = static_cast<int32_t>(capacity);
  }
  m_functions[m_count] = function;
  m_data[m_count] = data;
  ++m_count;
  return true;
}

bool CEntityCallbackList::Remove(Wayfind::EntityCallback function, void* data) {
  for (int32_t i = 0; i < m_count; ++i) {
    if (m_functions[i] != function || m_data[i] != data) continue;
    // Removing index 1 of 4 moves 2 to 1 and 3 to 2.
    for (int32_t j = i + 1; j < m_count; ++j) {
      m_functions[j - 1] = m_functions[j];
      m_data[j - 1] = m_data[j];
    }
    --m_count;
    return true;
  }
  return false;
}

void CEntityCallbackList::CallAll(CEntity* entity) const {
  // The count is reread on each pass, so a pair appended by a callback is called too.
  for (int32_t i = 0; i < m_count; ++i) m_functions[i](entity, m_data[i]);
}

CWorld::CWorld(CDataReader* reader) : m_dataReader(reader), m_definition(nullptr), m_oneMeter(1.0f) {}

CWorld::~CWorld() {}

}  // namespace Nav
