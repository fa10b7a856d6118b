#pragma once
// The read buffers media-stream players read chunks into. Instances that
// share memory record each other as conflicts; only one owner (player) may
// hold the memory of a group at a time.
#include <cstdint>

#include "libs/toolbox/vec.h"

class MediaStreamType;
class MediaStreamPlayback;
class MediaStreamPlayer;

class MediaStreamResourceInstance {
public:
  // Adds itself to the manager; removes itself on destruction.
  explicit MediaStreamResourceInstance(MediaStreamType* type);
  virtual ~MediaStreamResourceInstance();

  bool IsAvailableFor(const MediaStreamPlayer* owner) const;
  // Free: no users, and no conflicting instance has users.
  bool IsFree() const;
  void AddUser(MediaStreamPlayback* playback);
  void RemoveUser(MediaStreamPlayback* playback);
  bool HasUser(const MediaStreamPlayback* playback) const;
  bool IsActive(const MediaStreamPlayback* playback) const;
  void RemoveActive(MediaStreamPlayback* playback);
  void AddConflict(MediaStreamResourceInstance* instance);

  MediaStreamType* GetType() const { return m_type; }
  int GetUserCount() const { return m_users.Count(); }
  int GetActiveCount() const { return m_active.Count(); }

protected:
  bool ConflictHasActiveUsersOfAnother(const MediaStreamPlayer* owner) const;

  MediaStreamType* m_type;
  vec<MediaStreamResourceInstance*> m_conflicts;
  vec<MediaStreamPlayback*> m_users;
  vec<MediaStreamPlayback*> m_active;
};

class MediaStreamReadBuffer : public MediaStreamResourceInstance {
public:
  explicit MediaStreamReadBuffer(MediaStreamType* type);
  ~MediaStreamReadBuffer() override;

  // Two halves of its own. False when memory runs out.
  bool AllocateMemory();
  // Uses owner's halves shifted by index half sizes and records a conflict
  // with every instance whose half 0 overlaps this one's.
  bool ShareMemory(MediaStreamReadBuffer* owner, int index);

  uint8_t* GetHalf(int slot) const { return slot == 0 ? m_half0 : m_half1; }
  int32_t GetHalfSize() const { return m_halfSize; }

private:
  MediaStreamReadBuffer* m_borrowedFrom;
  uint8_t* m_half0;
  uint8_t* m_half1;
  int32_t m_halfSize;
  uint8_t* m_memory;
};
