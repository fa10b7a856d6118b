/*
 * Decides which playbacks may use a piece of read memory and provides that memory as two halves.
 * Each instance keeps two lists: users, which reserve it, and active playbacks, which may fill it
 * now. AddUser makes a playback active at once if no other owner is in the way; otherwise it waits
 * until RemoveActive finds the memory unused. To let go, call RemoveUser first and RemoveActive
 * once the memory is no longer played from.
 */
#include "libs/adapter/mediastream/mediastreamresource.h"

#include "libs/adapter/mediastream/mediastream.h"
#include "libs/memory/memorymanager.h"

namespace {

template <typename T>
bool Contains(const vec<T>& list, const T& value) {
  for (const T& item : list) {
    if (item == value) return true;
  }
  return false;
}

template <typename T>
void EraseFirstMatch(vec<T>& list, const T& value) {
  for (int i = 0; i < list.Count(); ++i) {
    if (list[i] == value) {
      list.Erase(i);
      return;
    }
  }
}

}  // namespace

MediaStreamResourceInstance::MediaStreamResourceInstance(MediaStreamType* type)
    : m_type(type),
      m_conflicts(kMediaStreamCategory, ALLOCATOR_DEFAULT),
      m_users(kMediaStreamCategory, ALLOCATOR_DEFAULT),
      m_active(kMediaStreamCategory, ALLOCATOR_DEFAULT) {
  if (MediaStreamManager* manager = MediaStreamManager::Get()) manager->AddInstance(this);
}

MediaStreamResourceInstance::~MediaStreamResourceInstance() {
  // Conflicts are recorded on both sides, so the other side must drop its pointer to this instance
  // too.
  for (MediaStreamResourceInstance* other : m_conflicts) EraseFirstMatch(other->m_conflicts, this);
  for (MediaStreamPlayback* user : m_users) {
    if (user->instance == this) user->instance = nullptr;
  }
  if (MediaStreamManager* manager = MediaStreamManager::Get()) manager->RemoveInstance(this);
}

bool MediaStreamResourceInstance::IsAvailableFor(const MediaStreamPlayer* owner) const {
  // The first user's owner stands for all users. If the instance is already in use, conflicts are
  // not looked at.
  if (m_users.Count() > 0) return m_users[0]->owner == owner;
  for (MediaStreamResourceInstance* other : m_conflicts) {
    if (other->m_users.Count() > 0 && other->m_users[0]->owner != owner) return false;
  }
  return true;
}

bool MediaStreamResourceInstance::IsFree() const {
  if (m_users.Count() > 0) return false;
  for (MediaStreamResourceInstance* other : m_conflicts) {
    if (other->m_users.Count() > 0) return false;
  }
  return true;
}

bool MediaStreamResourceInstance::ConflictHasActiveUsersOfAnother(const MediaStreamPlayer* owner) const {
  for (MediaStreamResourceInstance* other : m_conflicts) {
    for (MediaStreamPlayback* user : other->m_active) {
      if (user->owner != owner) return true;
    }
  }
  return false;
}

void MediaStreamResourceInstance::AddUser(MediaStreamPlayback* playback) {
  m_users.PushBack(playback);
  playback->instance = this;
  const bool sameOwner = m_active.Count() > 0 && m_active[0]->owner == playback->owner;
  // Joins the active list if the same owner already leads it, or if nobody is active here and no
  // conflicting instance is active for another owner. Otherwise the playback stays a waiting user.
  if (sameOwner || (m_active.Count() == 0 && !ConflictHasActiveUsersOfAnother(playback->owner))) {
    m_active.PushBack(playback);
  }
}

// Leaves the active list alone, so the memory stays held. Removing a playback that is not listed
// does nothing, so a second call is harmless.
void MediaStreamResourceInstance::RemoveUser(MediaStreamPlayback* playback) { EraseFirstMatch(m_users, playback); }

bool MediaStreamResourceInstance::HasUser(const MediaStreamPlayback* playback) const {
  return Contains(m_users, const_cast<MediaStreamPlayback*>(playback));
}

bool MediaStreamResourceInstance::IsActive(const MediaStreamPlayback* playback) const {
  return Contains(m_active, const_cast<MediaStreamPlayback*>(playback));
}

void MediaStreamResourceInstance::RemoveActive(MediaStreamPlayback* playback) {
  EraseFirstMatch(m_active, playback);
  // Nobody is let in while a playback is still active here or in a conflicting instance.
  if (m_active.Count() > 0) return;
  for (MediaStreamResourceInstance* other : m_conflicts) {
    if (other->m_active.Count() > 0) return;
  }
  // The memory is free again: every waiting user of the group may go on.
  m_active.Assign(m_users);
  for (MediaStreamResourceInstance* other : m_conflicts) other->m_active.Assign(other->m_users);
}

void MediaStreamResourceInstance::AddConflict(MediaStreamResourceInstance* instance) {
  // This check also ends the mutual recursion: the pair is stored before the other side is called,
  // so the call coming back finds it and returns.
  if (instance == this || Contains(m_conflicts, instance)) return;
  m_conflicts.PushBack(instance);
  instance->AddConflict(this);
}

MediaStreamReadBuffer::MediaStreamReadBuffer(MediaStreamType* type)
    : MediaStreamResourceInstance(type),
      m_borrowedFrom(nullptr),
      m_half0(nullptr),
      m_half1(nullptr),
      m_halfSize(0),
      m_memory(nullptr) {
  if (!type) return;
  // The extra 8 bytes per track leave room for the chunk entry at the end of a data file chunk: 2
  // tracks get 16 bytes and need 12.
  int64_t size = 8 * static_cast<int64_t>(type->GetTrackCount());
  for (int i = 0; i < type->GetTrackCount(); ++i) size += type->GetBufferSize(i);
  // The limit keeps 2 * m_halfSize within 32 bits: 2 * 0x3FFFFFFF is 0x7FFFFFFE. Size 0 makes
  // AllocateMemory fail.
  m_halfSize = size > 0x3FFFFFFF ? 0 : static_cast<int32_t>(size);
}

MediaStreamReadBuffer::~MediaStreamReadBuffer() {
  // Shared halves are not freed here; they belong to the owner, which must outlive its borrowers.
  if (m_memory) FreeMem(m_memory);
}

bool MediaStreamReadBuffer::AllocateMemory() {
  if (m_memory || m_halfSize <= 0) return m_memory != nullptr;
  m_memory = static_cast<uint8_t*>(TrackedAlloc(kMediaStreamCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, 2 * m_halfSize));
  if (!m_memory) return false;
  m_borrowedFrom = nullptr;
  m_half0 = m_memory;
  m_half1 = m_memory + m_halfSize;
  return true;
}

bool MediaStreamReadBuffer::ShareMemory(MediaStreamReadBuffer* owner, int index) {
  // Both halves must lie inside the owner's halves.
  if (!owner || !owner->m_half0 || index < 0 ||
      static_cast<int64_t>(index + 1) * m_halfSize > owner->m_halfSize) {
    return false;
  }
  m_borrowedFrom = owner;
  m_half0 = owner->m_half0 + static_cast<int64_t>(index) * m_halfSize;
  m_half1 = owner->m_half1 + static_cast<int64_t>(index) * m_halfSize;
  MediaStreamManager* manager = MediaStreamManager::Get();
  if (!manager) return true;
  for (int i = 0; i < manager->GetInstanceCount(); ++i) {
    MediaStreamReadBuffer* other = dynamic_cast<MediaStreamReadBuffer*>(manager->GetInstance(i));
    if (!other || other == this || !other->m_half0) continue;
    // Ranges that only touch do not conflict: bytes 0 to 99 and 100 to 199 can be used by
    // different players at once.
    const bool overlap = other->m_half0 < m_half0 + m_halfSize && m_half0 < other->m_half0 + other->m_halfSize;
    if (overlap) AddConflict(other);
  }
  return true;
}
