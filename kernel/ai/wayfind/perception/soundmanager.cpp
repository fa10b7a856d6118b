/*
 * Manages a fixed pool of sound records through two index-linked lists, free and used. Init reads
 * and checks the limits, allocates the pool and chains every record into the free list. A record
 * taken from the free head moves to the used head and raises its category's counter; Update walks
 * the used list and hands expired records to ReleaseSound, which undoes both steps. A record's
 * single next field serves both lists, so it must sit in exactly one.
 */
#include "kernel/ai/wayfind/perception/soundmanager.h"

#include "kernel/ai/wayfind/containers/array.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

struct SoundCategoryKey {
  int32_t bit;
  int32_t counter;
  const char* key;
};

// The counter is not the bit's position: bit 8 maps to kCarcass, counter 4, and bit 32 to kDanger,
// counter 3. Code holding a category bit must go through this table.
const SoundCategoryKey kSoundCategoryKeys[] = {
    {1, CSoundManager::kCombat, "NbReservedSoundsCombat"},
    {2, CSoundManager::kWorld, "NbReservedSoundsWorld"},
    {4, CSoundManager::kPlayer, "NbReservedSoundsPlayer"},
    {8, CSoundManager::kCarcass, "NbReservedSoundsCarcass"},
    {16, CSoundManager::kMeat, "NbReservedSoundsMeat"},
    {32, CSoundManager::kDanger, "NbReservedSoundsDanger"},
    {64, CSoundManager::kGarbage, "NbReservedSoundsGarbage"},
};
static_assert(sizeof(kSoundCategoryKeys) / sizeof(kSoundCategoryKeys[0]) == CSoundManager::kCategoryCount,
              "one key per category");

// Without a time manager the date stays 0, so Update sees no time pass and releases nothing.
float CurrentSoundDate() {
  const CTimeManager* timeManager = GetCurrentTimeManager();
  return timeManager ? timeManager->GetCurrentDate() : 0.0f;
}

}  // namespace

CSoundManager::CSoundManager()
    : m_sounds(nullptr), m_maxWorldSounds(0), m_reserved{}, m_inUse{}, m_freeHead(-1), m_usedHead(-1),
      m_lastUpdateDate(0.0f), m_soundCapacity(0) {}

CSoundManager::~CSoundManager() { DestroyArrayStorage(m_sounds, static_cast<uint32_t>(m_soundCapacity)); }

CWorldService* CSoundManager::Create() { return new CSoundManager(); }

const CWorldServiceClass* CSoundManager::GetClass() const { return &g_CSoundManagerRecord; }

bool CSoundManager::Init(CData* node) {
  // Defaults go in before the node is read, so parameters that are absent or not positive leave
  // usable limits.
  m_maxWorldSounds = kDefaultMaxWorldSounds;
  for (int32_t i = 0; i < kCategoryCount; ++i) m_reserved[i] = 1;
  m_lastUpdateDate = CurrentSoundDate();
  if (!node || !CWorldService::Init(node) || !Validate()) return false;
  DestroyArrayStorage(m_sounds, static_cast<uint32_t>(m_soundCapacity));
  // Zeroed before allocating, so that after a failure the destructor and the list loops see an
  // empty pool.
  m_soundCapacity = 0;
  m_sounds = CreateArrayStorage<CSound>(static_cast<uint32_t>(m_maxWorldSounds));
  if (!m_sounds) return false;
  m_soundCapacity = m_maxWorldSounds;
  ClearLists();
  return true;
}

bool CSoundManager::ReadParam(CData* child) {
  if (!child) return false;
  const char* key = child->GetKey();
  if (IsIgnoredKey(key)) return true;
  int32_t* field = nullptr;
  if (KeysEqual(key, "MaxWorldSounds")) field = &m_maxWorldSounds;
  for (const SoundCategoryKey& entry : kSoundCategoryKeys)
    if (KeysEqual(key, entry.key)) field = &m_reserved[entry.counter];
  if (!field || !child->GetValue()) return false;
  const int32_t value = ParseInteger(child->GetValue());
  if (value > 0) *field = value;
  return true;
}

bool CSoundManager::Validate() {
  if (m_maxWorldSounds <= 0) return false;
  // Summed in 64 bits, since seven large int32 reservations could overflow. The defaults give 7 of
  // 64.
  int64_t total = 0;
  for (int32_t i = 0; i < kCategoryCount; ++i) total += m_reserved[i];
  return total <= m_maxWorldSounds;
}

void CSoundManager::ClearLists() {
  m_freeHead = m_soundCapacity > 0 ? 0 : -1;
  m_usedHead = -1;
  for (int32_t i = 0; i < m_soundCapacity; ++i) {
    CSound& sound = m_sounds[i];
    sound.position = CVector();
    sound.category = 0;
    sound.word = 0;
    sound.expiry = 0.0f;
    // With 64 records the chain runs 0, 1, up to 63, which ends it with -1.
    sound.next = i + 1 < m_soundCapacity ? i + 1 : -1;
  }
  for (int32_t i = 0; i < kCategoryCount; ++i) m_inUse[i] = 0;
}

void CSoundManager::Reset() {
  m_lastUpdateDate = CurrentSoundDate();
  ClearLists();
}

void CSoundManager::Update() {
  const float now = CurrentSoundDate();
  if (now == m_lastUpdateDate) return;
  int32_t previous = -1;
  int32_t index = m_usedHead;
  while (index >= 0 && index < m_soundCapacity) {
    // Read before the release, which redirects this field into the free list.
    const int32_t next = m_sounds[index].next;
    const float expiry = m_sounds[index].expiry;
    // The -1 test is needed because -1 is also below any normal date. After a release, previous
    // stays put, as it now links to the next record.
    if (expiry != -1.0f && expiry <= now) ReleaseSound(index, previous);
    else previous = index;
    index = next;
  }
  m_lastUpdateDate = now;
}

int32_t* CSoundManager::GetCategoryCounter(int32_t category) {
  for (const SoundCategoryKey& entry : kSoundCategoryKeys)
    if (entry.bit == category) return &m_inUse[entry.counter];
  return nullptr;
}

void CSoundManager::ReleaseSound(int32_t index, int32_t previous) {
  if (index < 0 || index >= m_soundCapacity) return;
  CSound& sound = m_sounds[index];
  // With used records 5, 3, 1, releasing 3 with previous 5 links 5 to 1; releasing 5 with previous
  // -1 makes 3 the head.
  if (previous == -1) m_usedHead = sound.next;
  else if (previous >= 0 && previous < m_soundCapacity) m_sounds[previous].next = sound.next;
  sound.next = m_freeHead;
  m_freeHead = index;
  if (int32_t* counter = GetCategoryCounter(sound.category)) --*counter;
}

int32_t CSoundManager::UseRecordForTest(const CVector& position, int32_t category, float expiry) {
  const int32_t index = m_freeHead;
  if (index < 0) return -1;
  CSound& sound = m_sounds[index];
  m_freeHead = sound.next;
  sound.position = position;
  sound.category = category;
  sound.expiry = expiry;
  sound.next = m_usedHead;
  m_usedHead = index;
  if (int32_t* counter = GetCategoryCounter(category)) ++*counter;
  return index;
}

}  // namespace Nav
