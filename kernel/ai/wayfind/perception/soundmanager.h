#pragma once
// Nav::CSoundManager: the world service that keeps the sounds the AI can
// perceive: a fixed pool of records, each with a position, a category and
// an expiry date (time-manager date; -1 never expires), with a number of
// records reserved per category. Records sit in one of two lists threaded
// through their next index: free and used. Every world update releases the
// used records whose expiry has come.
//
// Nothing in the middleware emits sounds into the pool yet; tests fill
// records through the seam below.
#include <cstdint>

#include "kernel/ai/wayfind/entities/service.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CSound : public CObject {
public:
  CSound() : source(nullptr), category(0), word(0), expiry(0.0f), next(-1) {}

  CVector position;
  void* source;
  int32_t category;  // one category bit; 0 when free
  int32_t word;
  float expiry;
  int32_t next;      // next record of its list, -1 at the end
};

class CSoundManager : public CWorldService {
public:
  // The categories, in the order of the counters.
  enum { kCombat, kWorld, kPlayer, kDanger, kCarcass, kMeat, kGarbage, kCategoryCount };
  static const int32_t kDefaultMaxWorldSounds = 64;

  CSoundManager();
  ~CSoundManager() override;
  static CWorldService* Create();

  bool Init(CData* node) override;
  // Integer values; one <= 0 keeps the previous value; a key without value
  // and an unknown key fail.
  bool ReadParam(CData* child) override;
  void Reset() override;
  void Update() override;
  const CWorldServiceClass* GetClass() const override;
  // maxWorldSounds > 0 and the reservations add up to no more.
  virtual bool Validate();

  // The in-use counter of a category bit, or null for a value that is not
  // one of the seven bits.
  int32_t* GetCategoryCounter(int32_t category);
  void ReleaseSound(int32_t index, int32_t previous);

  int32_t GetMaxWorldSounds() const { return m_maxWorldSounds; }
  int32_t GetReserved(int32_t counter) const { return m_reserved[counter]; }
  int32_t GetInUse(int32_t counter) const { return m_inUse[counter]; }
  int32_t GetFreeHead() const { return m_freeHead; }
  int32_t GetUsedHead() const { return m_usedHead; }
  const CSound* GetSound(int32_t index) const {
    return m_sounds && index >= 0 && index < m_maxWorldSounds ? &m_sounds[index] : nullptr;
  }

  // Test seam: takes the first free record, fills it, puts it at the head
  // of the used list and counts it; -1 when none is free.
  int32_t UseRecordForTest(const CVector& position, int32_t category, float expiry);

private:
  void ClearLists();

  CSound* m_sounds;
  int32_t m_maxWorldSounds;
  int32_t m_reserved[kCategoryCount];
  int32_t m_inUse[kCategoryCount];
  int32_t m_freeHead;
  int32_t m_usedHead;
  float m_lastUpdateDate;
  // The pool's size when it was allocated.
  int32_t m_soundCapacity;
};

}  // namespace Nav
