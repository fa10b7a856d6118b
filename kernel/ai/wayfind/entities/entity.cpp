#include "kernel/ai/wayfind/entities/entity.h"

#include <cstring>

#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"

namespace Nav {

CEntity::CEntity(const char* name, void* userData)
    : m_name(nullptr),
      m_brain(nullptr),
      m_userValue(0),
      m_userData(userData),
      m_definition(nullptr),
      m_world(nullptr),
      m_ownerWorld(nullptr) {
  if (!name) name = "none";
  const size_t length = std::strlen(name);
  if (length >= 0xFFFFFFFFu) return;
  m_name = static_cast<char*>(Allocate(static_cast<uint32_t>(length + 1)));
  if (m_name) std::memcpy(m_name, name, length + 1);
}

CEntity::~CEntity() {
  delete m_brain;
  Free(m_name);
}

}  // namespace Nav
