/*
 * Keeps computed facts about entities, one value per entity or per pair, and computes them anew as
 * they age. Beside each stored value lies a date id from the manager, whose age makes the value
 * valid, unsafe or outdated. Init reads the parameters and then sizes the store, so it has to come
 * before any use. Values are computed on two paths: QueryValue on demand, and Update, which walks
 * the entities in steps, while Sweep expires what has grown too old. Update and Sweep keep their
 * place between calls, so OnEntityRemoved must move them off an entity that leaves.
 */
#include "kernel/ai/wayfind/perception/entityinfo.h"

#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/entityinfofilter.h"
#include "kernel/ai/wayfind/perception/entityinfomanager.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

// Stays in force unless the time manager is deterministic and holds a positive estimation for the
// class named in the definition.
const float CEntityInfo::kDefaultCostEstimate = 0.00005f;

namespace {

// Seconds. With both defaults a value is valid below an age of 0.2, unsafe from 0.2 up to 1.0 and
// outdated from there on.
const float kDefaultValidTime = 0.2f;
const float kDefaultUnsafeTime = 1.0f;

float EntityInfoMinimum(float a, float b) { return a < b ? a : b; }

// Milliseconds in data, seconds in memory; negative values keep the field.
void ReadEntityInfoTime(const CData& child, float& field) {
  // A text of 200 gives 0.2 s, while -1 leaves the field as it was.
  const float milliseconds = static_cast<float>(ParseReal(child.GetValue()));
  if (milliseconds >= 0.0f) field = milliseconds / 1000.0f;
}

}  // namespace

// ---- exploration

void CEntityInfo::CExploredEntitiesIterator::Reset(CEntityInfo* owner, int32_t key) {
  // The same owner and key carry on an exploration that is still active, so a computation spread
  // over several calls resumes at its last entity. A new key starts from the first profile.
  if (IsActive() && owner == m_owner && key == m_key) return;
  m_owner = owner;
  m_key = key;
  Begin();
}

void CEntityInfo::CExploredEntitiesIterator::Begin() {
  m_justStarted = true;
  m_profileIndex = -1;
  m_cell = nullptr;
  if (m_owner) EnterProfileFrom(0);
}

// Stops at the first profile from index on that holds an entity, passing over null and empty ones,
// so a profile index of 0 or more comes with a cell to read. With none left the index is -1.
void CEntityInfo::CExploredEntitiesIterator::EnterProfileFrom(uint32_t index) {
  const CArray<CEntityProfile*>& profiles = m_owner->m_searchIn;
  for (; index < profiles.GetCount(); ++index) {
    const CEntityProfile* profile = profiles[index];
    if (!profile || !profile->GetEntities() || !profile->GetEntities()->GetHead()) continue;
    m_profileIndex = static_cast<int32_t>(index);
    m_cell = profile->GetEntities()->GetHead();
    return;
  }
  m_profileIndex = -1;
  m_cell = nullptr;
}

void CEntityInfo::CExploredEntitiesIterator::Next() {
  m_justStarted = false;
  // Past the last profile the index is -1, and adding 1 to it below would begin again at profile
  // 0, so a finished exploration has to stop here.
  if (!m_owner || !IsActive()) return;
  m_cell = m_cell ? m_cell->next : nullptr;
  // At the end of one profile's list the walk goes on with the next profile that is not empty.
  if (!m_cell) EnterProfileFrom(static_cast<uint32_t>(m_profileIndex) + 1);
}

CEntity* CEntityInfo::CExploredEntitiesIterator::GetEntity() const {
  return m_owner && IsActive() && m_cell ? m_cell->value : nullptr;
}

// ---- base

CEntityInfo::CEntityInfo(const char* name, CEntityInfoManager* manager, CEntityProfile* profile)
    : m_manager(manager),
      m_profile(profile),
      m_name(nullptr),
      m_validTime(kDefaultValidTime),
      m_unsafeTime(kDefaultUnsafeTime),
      m_immediateMode(false),
      m_costEstimate(kDefaultCostEstimate),
      m_computationCount(0),
      m_filters(nullptr) {
  if (name) {
    const uint32_t length = CData::TextLength(name);
    // One byte more than the length, for the terminating zero. If the allocation fails the object
    // simply has no name.
    m_name = static_cast<char*>(Nav::Allocate(length + 1));
    if (m_name) std::memcpy(m_name, name, length + 1);
  }
}

CEntityInfo::~CEntityInfo() {
  Free(m_name);
  delete m_filters;
}

bool CEntityInfo::Init(CData* definition, CData* reference) {
  const uint32_t referenceChildren = reference ? reference->GetChildCount() : 0;
  if (!m_searchIn.Resize(referenceChildren, 0) || !m_searchIn.Resize(0, 1)) return false;
  const CData* maxFilter = reference ? reference->FindChild("MaxFilter") : nullptr;
  // The filter list must exist before the parameters are read, because ReadParam drops a filter
  // when there is no list. Without MaxFilter there is room for as many filters as there are filter
  // classes; a negative number gives room for none.
  const int32_t capacity = maxFilter ? ParseInteger(maxFilter->GetValue()) : CEntityInfoFilterClass::GetRecordCount();
  delete m_filters;
  m_filters = new CVarList<CEntityInfoFilter*>(capacity > 0 ? static_cast<uint32_t>(capacity) : 0);
  const char* className = nullptr;
  for (uint32_t i = 0; definition && i < definition->GetChildCount(); ++i) {
    CData* child = definition->GetChild(i);
    // An unknown key makes the whole Init fail.
    if (KeysEqual(child->GetKey(), "Class")) className = child->GetValue();
    else if (!ReadParam(child)) return false;
  }
  // The reference is read after the definition, so a time or mode given in both takes the
  // reference's value, whereas filters and profiles from both add up.
  for (uint32_t i = 0; i < referenceChildren; ++i) {
    CData* child = reference->GetChild(i);
    if (!KeysEqual(child->GetKey(), "Name") && !ReadParam(child)) return false;
  }
  // Only now are ImmediateMode and the profiles that decide the size of the store known, so the
  // allocation can't come earlier.
  if (!m_immediateMode && m_profile) Allocate(m_profile->GetMaxCount());
  if (m_manager) {
    // Sweep expires values as old as the update period, so neither time may reach it. With a
    // period of 2 s and an accuracy of 0.1 s, a ValidTime of 5000 ms ends up as 1.9 s.
    const float limit = m_manager->GetDateUpdatePeriod() - m_manager->GetTimerAccuracy();
    m_validTime = EntityInfoMinimum(m_validTime, limit);
    m_unsafeTime = EntityInfoMinimum(m_unsafeTime, limit);
  }
  const CTimeManager* timeManager = GetCurrentTimeManager();
  if (timeManager && timeManager->IsDeterministic()) {
    const int32_t task = timeManager->FindEstimatedTask(className);
    // An estimation of 0 or less would make every step free and the
    // manager's rotation divide by it: such an entry keeps the default.
    if (task >= 0 && timeManager->GetEstimation(task) > 0.0f) m_costEstimate = timeManager->GetEstimation(task);
  }
  return true;
}

// False means an unknown key or a value that can't be parsed, and Init fails on it.
bool CEntityInfo::ReadParam(CData* child) {
  if (!child) return false;
  const char* key = child->GetKey();
  const char* value = child->GetValue();
  if (IsIgnoredKey(key)) return true;
  if (KeysEqual(key, "ValidTime")) {
    ReadEntityInfoTime(*child, m_validTime);
  } else if (KeysEqual(key, "UnsafeTime")) {
    ReadEntityInfoTime(*child, m_unsafeTime);
  } else if (KeysEqual(key, "ImmediateMode")) {
    return ParseTruth(value, m_immediateMode);
  } else if (KeysEqual(key, "MaxFilter")) {
    // Read by Init from the reference node.
  } else if (KeysEqual(key, "Filter")) {
    // An unknown filter name, or one beyond the list's capacity, is left out without failing Init.
    CEntityInfoFilter* filter = m_manager ? m_manager->GetFilter(value) : nullptr;
    if (filter && m_filters && !m_filters->IsFull()) m_filters->Insert(filter);
  } else if (KeysEqual(key, "SearchIn")) {
    CEntityProfile* profile = m_manager ? m_manager->GetProfile(value) : nullptr;
    // Explorations visit the profiles in the order they are added here, and a profile added twice
    // is visited twice.
    if (profile) m_searchIn.PushBack(profile);
  } else {
    return false;
  }
  return true;
}

// The filters act as a logical or: the first one that excludes ends the search, and a missing or
// empty list excludes nothing. The entity and pair versions below work the same way.
bool CEntityInfo::FiltersExcludeAll() {
  if (!m_filters) return false;
  for (CVarList<CEntityInfoFilter*>::CIterator it = m_filters->Begin(); !it.IsEnd(); ++it)
    if ((*it)->ExcludeAll(this)) return true;
  return false;
}

bool CEntityInfo::FiltersExcludeEntity(CEntity* entity) {
  if (!m_filters) return false;
  for (CVarList<CEntityInfoFilter*>::CIterator it = m_filters->Begin(); !it.IsEnd(); ++it)
    if ((*it)->ExcludeEntity(this, entity)) return true;
  return false;
}

bool CEntityInfo::FiltersExcludePair(CEntity* a, CEntity* b) {
  if (!m_filters) return false;
  for (CVarList<CEntityInfoFilter*>::CIterator it = m_filters->Begin(); !it.IsEnd(); ++it)
    if ((*it)->ExcludePair(this, a, b)) return true;
  return false;
}

const CVarList<CEntity*>* CEntityInfo::GetOwnerList() const { return m_profile ? m_profile->GetEntities() : nullptr; }

// The slot is the position of the entity's cell in the owner profile's list. It serves as the
// store index of a single value and as the row of a pair. The profile is compared first because a
// cell of another profile's list has no position in this one.
int32_t CEntityInfo::GetOwnerSlot(const CEntity* entity) const {
  const CVarList<CEntity*>* list = GetOwnerList();
  if (!entity || !list || entity->GetProfile() != m_profile) return -1;
  return list->IndexOf(entity->GetProfileCell());
}

float CEntityInfo::GetNow() {
  const CTimeManager* timeManager = GetCurrentTimeManager();
  return timeManager ? timeManager->GetCurrentDate() : 0.0f;
}

// The budget check has to run before the flag is read, so that the answer is up to date. Without a
// time manager nothing is over budget, and budgeted computations run to their end.
bool CEntityInfo::FrameIsOverBudget() {
  CTimeManager* timeManager = GetCurrentTimeManager();
  if (!timeManager) return false;
  timeManager->CheckFrameBudget();
  return timeManager->IsOverBudget();
}

// ---- stored values

template <class T, int N>
CConcreteEntityInfo<T, N>::CConcreteEntityInfo(const char* name, CEntityInfoManager* manager, CEntityProfile* profile)
    : CEntityInfo(name, manager, profile),
      m_dateIds(new CBitArray(manager ? manager->GetBitsPerDateId() : 4)),
      m_storedCount(0) {}

template <class T, int N>
CConcreteEntityInfo<T, N>::~CConcreteEntityInfo() {
  delete m_dateIds;
}

// Ids from the manager's never id upwards carry no date. Without a manager every id counts as
// never.
template <class T, int N>
bool CConcreteEntityInfo<T, N>::IsNever(uint32_t id) const {
  return !m_manager || id >= m_manager->GetNeverId();
}

template <class T, int N>
uint32_t CConcreteEntityInfo<T, N>::GetDateId(uint32_t index) const {
  // An index outside the store reads as never computed instead of reaching past the bit array.
  if (!m_dateIds || index >= m_storedCount) return m_manager ? m_manager->GetNeverId() : 0xFFFFFFFFu;
  return m_dateIds->Get(index);
}

template <class T, int N>
float CConcreteEntityInfo<T, N>::GetAge(uint32_t index) const {
  const uint32_t id = GetDateId(index);
  if (IsNever(id)) return CEntityInfoManager::kNeverDate;
  return GetNow() - m_manager->GetDate(id);
}

template <class T, int N>
bool CConcreteEntityInfo<T, N>::ResizeStore(uint32_t count) {
  // The count is 0 while the arrays change, so after a failed resize every index check refuses
  // access instead of trusting a size that the arrays don't have.
  m_storedCount = 0;
  if (!m_dateIds || !m_values.Resize(count) || !m_dateIds->Resize(count)) return false;
  m_storedCount = count;
  Reset();
  return true;
}

template <class T, int N>
void CConcreteEntityInfo<T, N>::Reset() {
  if (!m_manager || !m_dateIds) return;
  // Only the dates are cleared. The old values stay in place, and ReadStored still copies them
  // out, but as outdated.
  for (uint32_t i = 0; i < m_storedCount; ++i) m_dateIds->Set(i, m_manager->GetNeverId());
}

template <class T, int N>
void CConcreteEntityInfo<T, N>::Store(uint32_t index, const T& value) {
  if (index >= m_storedCount || !m_manager) return;
  m_values.Set(index, value);
  // The age counts from the date of the current id, not from the moment of this call.
  m_dateIds->Set(index, static_cast<uint32_t>(m_manager->GetCurrentDateId()));
}

template <class T, int N>
void CConcreteEntityInfo<T, N>::Expire(uint32_t index) {
  if (index < m_storedCount && m_manager) m_dateIds->Set(index, m_manager->GetNeverId());
}

// Level says which values to renew: 1 or more the outdated ones, 2 the unsafe ones too. Mode says
// how: 1 within the frame budget, 2 to the end whatever it takes, any other not at all. With times
// of 0.2 and 1.0, an age of 0.5 is computed anew only at level 2, an age of 1.5 already at level
// 1.
template <class T, int N>
int32_t CConcreteEntityInfo<T, N>::ReadStored(uint32_t index, T& value, int32_t level, int32_t mode) {
  if (index >= m_storedCount) return kStatusOutdated;
  const float age = GetAge(index);
  int32_t status = kStatusOutdated;
  bool compute = level >= 1;
  if (age < m_validTime) {
    status = kStatusValid;
    compute = false;
  } else if (age < m_unsafeTime) {
    status = kStatusUnsafe;
    compute = level == 2;
  }
  if (compute && mode == 1) {
    for (;;) {
      // When the budget runs out, the old value goes back with the status its age gave it.
      if (FrameIsOverBudget()) break;
      bool done = true;
      const bool ok = ComputeStored(index, done);
      if (done) {
        if (ok) status = kStatusValid;
        break;
      }
    }
  } else if (compute && mode == 2) {
    bool done = false;
    bool ok = false;
    while (!done) {
      // Set before each call because ComputeStored returns without touching done when the slot is
      // empty; left at false, the loop would not end.
      done = true;
      ok = ComputeStored(index, done);
    }
    if (ok) status = kStatusValid;
  }
  // The stored value is copied whatever its status, so the caller has to look at the status before
  // using it.
  value = m_values.Get(index);
  return status;
}

// ---- one value per entity

template <class T>
uint32_t COneEntityInfo<T>::Allocate(int32_t maxCount) {
  // In immediate mode nothing is stored; QueryValue computes every time.
  if (this->m_immediateMode) return 0;
  this->ResizeStore(maxCount > 0 ? static_cast<uint32_t>(maxCount) : 0);
  return this->m_storedCount;
}

// Counts the entities present now, not the size of the store.
template <class T>
uint32_t COneEntityInfo<T>::GetValueCount() const {
  const CVarList<CEntity*>* list = this->GetOwnerList();
  return list ? list->GetCount() : 0;
}

template <class T>
bool COneEntityInfo<T>::ComputeStored(uint32_t index, bool& done) {
  const CVarList<CEntity*>* list = this->GetOwnerList();
  const CVarList<CEntity*>::CIterator cell = list ? list->At(index) : CVarList<CEntity*>::CIterator();
  // A slot without an entity fails and leaves done as the caller set it.
  if (cell.IsEnd() || !cell.GetCell()->inUse || !*cell) return false;
  ++this->m_computationCount;
  this->ResetExploration(this, static_cast<int32_t>(index));
  // The value starts afresh on each call, so a Compute that needs several calls must keep its
  // progress elsewhere, as in the exploration.
  T value = T();
  const bool ok = Compute(*cell, value, done);
  if (ok && done) this->Store(index, value);
  return ok;
}

template <class T>
int32_t COneEntityInfo<T>::QueryValue(CEntity* entity, T& value, int32_t level, int32_t mode) {
  if (level == 0) return CEntityInfo::kStatusOutdated;
  const int32_t slot = this->GetOwnerSlot(entity);
  // An entity of the owner profile is answered from the store. Any other entity, and every entity
  // in immediate mode, is computed directly below and not stored.
  if (!this->m_immediateMode && slot >= 0) return this->ReadStored(static_cast<uint32_t>(slot), value, level, mode);
  if (!entity) return CEntityInfo::kStatusOutdated;
  // In immediate mode a plain read (mode 0) computes as well, within the frame budget, since there
  // is no store to read.
  const bool budgeted = mode == 1 || (this->m_immediateMode && mode == 0);
  if (!budgeted && mode != 2) return CEntityInfo::kStatusOutdated;
  bool done = false;
  bool ok = false;
  while (!done) {
    if (budgeted && CEntityInfo::FrameIsOverBudget()) return CEntityInfo::kStatusOutdated;
    // The key -1 matches no slot, so a direct computation doesn't continue the exploration of a
    // stored one.
    this->ResetExploration(this, -1);
    done = true;
    ok = Compute(entity, value, done);
  }
  return ok ? CEntityInfo::kStatusValid : CEntityInfo::kStatusOutdated;
}

template <class T>
void COneEntityInfo<T>::StoreValue(CEntity* entity, const T& value) {
  const CEntityProfile* profile = entity ? entity->GetProfile() : nullptr;
  if (!profile || !profile->GetEntities()) return;
  const int32_t slot = profile->GetEntities()->IndexOf(entity->GetProfileCell());
  if (slot >= 0 && static_cast<uint32_t>(slot) < this->m_storedCount) this->Store(static_cast<uint32_t>(slot), value);
}

// Each visited entity costs one step, even if it is filtered out or still valid. False means the
// pass isn't over, true that it is. With 5 entities and 3 steps per call, the first call handles 3
// and returns false; the second handles 2 and returns true with 1 step left.
template <class T>
bool COneEntityInfo<T>::Update(uint32_t& steps) {
  if (this->m_immediateMode || this->FiltersExcludeAll()) return true;
  const CVarList<CEntity*>* list = this->GetOwnerList();
  if (!list) return true;
  // Ages are measured from the current id's date, so a value stored under that id has age 0 and
  // isn't computed again.
  const float nowDate = this->m_manager->GetDate(static_cast<uint32_t>(this->m_manager->GetCurrentDateId()));
  if (!m_updateCursor) m_updateCursor = list->GetHead();
  while (m_updateCursor) {
    if (steps == 0) return false;
    --steps;
    CEntity* entity = m_updateCursor->value;
    const uint32_t slot = static_cast<uint32_t>(list->IndexOf(CVarList<CEntity*>::CIterator(m_updateCursor)));
    const uint32_t id = this->GetDateId(slot);
    if (!this->FiltersExcludeEntity(entity) &&
        (this->IsNever(id) || nowDate - this->m_manager->GetDate(id) >= this->m_validTime)) {
      bool done = true;
      ComputeStored(slot, done);
      // The cursor stays on this entity, so the next call goes on with the same computation.
      if (!done) return false;
    }
    m_updateCursor = m_updateCursor->next;
  }
  return true;
}

template <class T>
bool COneEntityInfo<T>::Sweep(uint32_t& steps) {
  if (this->m_immediateMode) return true;
  const CVarList<CEntity*>* list = this->GetOwnerList();
  if (!list) return true;
  const float nowDate = this->m_manager->GetDate(static_cast<uint32_t>(this->m_manager->GetCurrentDateId()));
  const float period = this->m_manager->GetDateUpdatePeriod();
  while (m_sweepCursor) {
    if (steps == 0) return false;
    --steps;
    const uint32_t slot = static_cast<uint32_t>(list->IndexOf(CVarList<CEntity*>::CIterator(m_sweepCursor)));
    const uint32_t id = this->GetDateId(slot);
    if (!this->IsNever(id)) {
      const float age = nowDate - this->m_manager->GetDate(id);
      // Values that Update passes over, for instance because of a filter, end here: once marked
      // never, they no longer depend on their old date id.
      if (age >= this->m_unsafeTime || age >= period) this->Expire(slot);
    }
    m_sweepCursor = m_sweepCursor->next;
  }
  // Set for the next pass, which a later call begins; Update instead finds its start when it is
  // called.
  m_sweepCursor = list->GetHead();
  return true;
}

template <class T>
void COneEntityInfo<T>::Invalidate(CEntity* entity) {
  if (this->m_immediateMode) return;
  const int32_t slot = this->GetOwnerSlot(entity);
  if (slot >= 0) this->Expire(static_cast<uint32_t>(slot));
}

// Has to run while the entity's cell is still linked, because the cursors leave it through its
// next pointer.
template <class T>
void COneEntityInfo<T>::OnEntityRemoved(CEntity* entity) {
  while (m_updateCursor && m_updateCursor->value == entity) m_updateCursor = m_updateCursor->next;
  while (m_sweepCursor && m_sweepCursor->value == entity) m_sweepCursor = m_sweepCursor->next;
  if (this->m_exploration.IsActive() && this->m_exploration.GetEntity() == entity) this->m_exploration.Next();
}

// ---- one value per pair

template <class T>
bool CTwoEntityInfo<T>::ReadParam(CData* child) {
  // An unknown profile fails here, unlike in SearchIn, since the width of a row depends on it.
  if (!child || !KeysEqual(child->GetKey(), "ComputeWith")) return CEntityInfo::ReadParam(child);
  CEntityProfile* profile = this->m_manager ? this->m_manager->GetProfile(child->GetValue()) : nullptr;
  if (!profile || m_computeWith.PushBack(profile) < 0) return false;
  // Allocate sizes the store from the same sum; a sum beyond 32 bits gives
  // no store at all.
  const int64_t width = static_cast<int64_t>(m_rowWidth) + profile->GetMaxCount();
  m_rowWidth = width > 0x7FFFFFFF || width < -0x7FFFFFFF ? 0 : static_cast<int32_t>(width);
  return true;
}

template <class T>
uint32_t CTwoEntityInfo<T>::Allocate(int32_t maxCount) {
  if (this->m_immediateMode) return 0;
  int64_t width = 0;
  // Each owner slot has a row with one column for every possible partner. With 20 owners and
  // partner profiles of at most 10 and 30 entities, a row is 40 wide and the store holds 800
  // values.
  for (uint32_t i = 0; i < m_computeWith.GetCount(); ++i) width += m_computeWith[i]->GetMaxCount();
  const int64_t count = maxCount > 0 && width > 0 ? static_cast<int64_t>(maxCount) * width : 0;
  // A store beyond what 32-bit indexes reach is not made.
  if (width > 0x7FFFFFFF || count > 0x7FFFFFFF) {
    // A width of 0 also keeps ComputeStored from dividing by it.
    m_rowWidth = 0;
    this->ResizeStore(0);
    return 0;
  }
  m_rowWidth = static_cast<int32_t>(width);
  this->ResizeStore(static_cast<uint32_t>(count));
  return this->m_storedCount;
}

template <class T>
uint32_t CTwoEntityInfo<T>::GetValueCount() const {
  const CVarList<CEntity*>* list = this->GetOwnerList();
  uint64_t others = 0;
  for (uint32_t i = 0; i < m_computeWith.GetCount(); ++i)
    if (m_computeWith[i]->GetEntities()) others += m_computeWith[i]->GetEntities()->GetCount();
  // Multiplied in 64 bits and capped at the largest 32-bit number. 5 owners with partner profiles
  // of 3 and 4 entities give 35.
  const uint64_t count = (list ? list->GetCount() : 0) * others;
  return count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(count);
}

// A profile listed twice has two blocks of columns, but only the first is used: the pair walk
// skips the second, and GetPairIndex stops at the first match.
template <class T>
bool CTwoEntityInfo<T>::IsFirstOccurrence(uint32_t i) const {
  for (uint32_t j = 0; j < i; ++j)
    if (m_computeWith[j] == m_computeWith[i]) return false;
  return true;
}

template <class T>
int64_t CTwoEntityInfo<T>::OffsetOf(uint32_t i) const {
  int64_t offset = 0;
  // Adds maximum counts, not current ones, so the columns stay where they are as entities come and
  // go. With maxima of 10 and 30, the second profile starts at column 10.
  for (uint32_t j = 0; j < i; ++j) offset += m_computeWith[j]->GetMaxCount();
  return offset;
}

template <class T>
int32_t CTwoEntityInfo<T>::GetPairIndex(const CEntity* a, const CEntity* b) const {
  const int32_t slotA = this->GetOwnerSlot(a);
  if (slotA < 0 || !b) return -1;
  for (uint32_t i = 0; i < m_computeWith.GetCount(); ++i) {
    const CEntityProfile* profile = m_computeWith[i];
    if (profile != b->GetProfile()) continue;
    const int32_t slotB = profile->GetEntities() ? profile->GetEntities()->IndexOf(b->GetProfileCell()) : -1;
    if (slotB < 0) return -1;
    // With a row width of 40, owner slot 2 and slot 5 of a profile whose columns start at 10, the
    // index is 80 + 10 + 5 = 95.
    const int64_t index = static_cast<int64_t>(slotA) * m_rowWidth + OffsetOf(i) + slotB;
    return index >= 0 && index < static_cast<int64_t>(this->m_storedCount) ? static_cast<int32_t>(index) : -1;
  }
  return -1;
}

// -1 for a pair beyond the store (a store that could not be made).
template <class T>
void CTwoEntityInfo<T>::SetPairIndex(CPairIterator& it) const {
  const CVarList<CEntity*>* list = m_computeWith[it.profileIndex]->GetEntities();
  const int64_t index = it.rowBase + it.offset + list->IndexOf(CVarList<CEntity*>::CIterator(it.b));
  it.pairIndex = index >= 0 && index < static_cast<int64_t>(this->m_storedCount) ? static_cast<int32_t>(index) : -1;
}

template <class T>
void CTwoEntityInfo<T>::EnterComputeWith(CPairIterator& it) const {
  for (; it.profileIndex < m_computeWith.GetCount(); ++it.profileIndex) {
    const CEntityProfile* profile = m_computeWith[it.profileIndex];
    // Repeated and empty profiles are skipped; if none is left, b is null and the row has no more
    // pairs.
    if (!IsFirstOccurrence(it.profileIndex) || !profile->GetEntities() || !profile->GetEntities()->GetHead()) continue;
    it.offset = OffsetOf(it.profileIndex);
    it.b = profile->GetEntities()->GetHead();
    SetPairIndex(it);
    return;
  }
  it.b = nullptr;
}

template <class T>
void CTwoEntityInfo<T>::BeginPairs(CPairIterator& it) const {
  const CVarList<CEntity*>* list = this->GetOwnerList();
  it.a = list ? list->GetHead() : nullptr;
  // Assumed finished until a first pair is found, so an empty owner list needs no further care.
  it.finished = true;
  it.pairIndex = 0;
  if (!it.a) return;
  it.rowBase = RowBaseOf(it.a);
  it.profileIndex = 0;
  EnterComputeWith(it);
  it.finished = it.b == nullptr;
}

template <class T>
int64_t CTwoEntityInfo<T>::RowBaseOf(CProfileCell* a) const {
  return static_cast<int64_t>(this->GetOwnerList()->IndexOf(CVarList<CEntity*>::CIterator(a))) * m_rowWidth;
}

// Drops the remaining partners of the current owner, which also serves to pass over an owner that
// a filter excludes.
template <class T>
void CTwoEntityInfo<T>::NextRow(CPairIterator& it) const {
  if (it.finished) return;
  it.a = it.a->next;
  if (!it.a) {
    it.finished = true;
    return;
  }
  it.rowBase = RowBaseOf(it.a);
  it.profileIndex = 0;
  EnterComputeWith(it);
  it.finished = it.b == nullptr;
}

// Goes through the partners of one profile, then the next profile, then the next owner.
template <class T>
void CTwoEntityInfo<T>::NextPair(CPairIterator& it) const {
  if (it.finished) return;
  it.b = it.b->next;
  if (it.b) {
    SetPairIndex(it);
    return;
  }
  ++it.profileIndex;
  EnterComputeWith(it);
  if (!it.b) NextRow(it);
}

template <class T>
bool CTwoEntityInfo<T>::ComputeStored(uint32_t index, bool& done) {
  const CVarList<CEntity*>* list = this->GetOwnerList();
  if (index >= this->m_storedCount || !list || m_rowWidth <= 0) return false;
  // Undoes GetPairIndex. With a row width of 40, index 95 gives row 2 and column 15; taking off
  // the 10 columns of the first profile leaves slot 5 of the second.
  const CVarList<CEntity*>::CIterator cellA = list->At(index / static_cast<uint32_t>(m_rowWidth));
  if (cellA.IsEnd() || !cellA.GetCell()->inUse) return false;
  int32_t r = static_cast<int32_t>(index % static_cast<uint32_t>(m_rowWidth));
  uint32_t p = 0;
  while (p < m_computeWith.GetCount() && r >= m_computeWith[p]->GetMaxCount()) r -= m_computeWith[p++]->GetMaxCount();
  if (p >= m_computeWith.GetCount() || !m_computeWith[p]->GetEntities()) return false;
  const CVarList<CEntity*>::CIterator cellB = m_computeWith[p]->GetEntities()->At(static_cast<uint32_t>(r));
  if (cellB.IsEnd() || !cellB.GetCell()->inUse) return false;
  ++this->m_computationCount;
  this->ResetExploration(this, static_cast<int32_t>(index));
  T value = T();
  const bool ok = Compute(*cellA, *cellB, value, done);
  if (ok && done) this->Store(index, value);
  return ok;
}

template <class T>
int32_t CTwoEntityInfo<T>::QueryValue(CEntity* a, CEntity* b, T& value, int32_t level, int32_t mode) {
  if (level == 0) return CEntityInfo::kStatusOutdated;
  if (!this->m_immediateMode && a && b && a->GetProfile() == this->m_profile) {
    bool covered = false;
    for (uint32_t i = 0; i < m_computeWith.GetCount(); ++i) covered = covered || m_computeWith[i] == b->GetProfile();
    if (covered) {
      const int32_t index = GetPairIndex(a, b);
      // A covered pair with no place in the store is reported as outdated and not computed
      // directly.
      if (index < 0) return CEntityInfo::kStatusOutdated;
      return this->ReadStored(static_cast<uint32_t>(index), value, level, mode);
    }
  }
  // Pairs outside the store are computed directly, by the same rules as for a single entity. The
  // order matters: only a is compared with the owner profile.
  if (!a || !b) return CEntityInfo::kStatusOutdated;
  const bool budgeted = mode == 1 || (this->m_immediateMode && mode == 0);
  if (!budgeted && mode != 2) return CEntityInfo::kStatusOutdated;
  bool done = false;
  bool ok = false;
  while (!done) {
    if (budgeted && CEntityInfo::FrameIsOverBudget()) return CEntityInfo::kStatusOutdated;
    this->ResetExploration(this, -1);
    done = true;
    ok = Compute(a, b, value, done);
  }
  return ok ? CEntityInfo::kStatusValid : CEntityInfo::kStatusOutdated;
}

template <class T>
bool CTwoEntityInfo<T>::Update(uint32_t& steps) {
  if (this->m_immediateMode || this->FiltersExcludeAll()) return true;
  const float nowDate = this->m_manager->GetDate(static_cast<uint32_t>(this->m_manager->GetCurrentDateId()));
  if (m_updatePairs.finished) BeginPairs(m_updatePairs);
  const CEntity* lastA = nullptr;
  while (!m_updatePairs.finished) {
    if (steps == 0) return false;
    --steps;
    CEntity* a = m_updatePairs.a->value;
    CEntity* b = m_updatePairs.b->value;
    // The entity filters are asked once per owner and call, not for each pair. Leaving out a whole
    // row costs a single step.
    if (a != lastA) {
      lastA = a;
      if (this->FiltersExcludeEntity(a)) {
        NextRow(m_updatePairs);
        continue;
      }
    }
    // A pairIndex of -1 turns into 0xFFFFFFFF here, which GetDateId reads as never and Store
    // ignores.
    const uint32_t index = static_cast<uint32_t>(m_updatePairs.pairIndex);
    const uint32_t id = this->GetDateId(index);
    if (!this->FiltersExcludePair(a, b) &&
        (this->IsNever(id) || nowDate - this->m_manager->GetDate(id) >= this->m_validTime)) {
      ++this->m_computationCount;
      this->ResetExploration(this, static_cast<int32_t>(index));
      bool done = true;
      T value = T();
      const bool ok = Compute(a, b, value, done);
      // The walk stays on this pair, so the next call continues it.
      if (!done) return false;
      if (ok) this->Store(index, value);
    }
    NextPair(m_updatePairs);
  }
  return true;
}

template <class T>
bool CTwoEntityInfo<T>::Sweep(uint32_t& steps) {
  if (this->m_immediateMode) return true;
  const float now = CEntityInfo::GetNow();
  const float period = this->m_manager->GetDateUpdatePeriod();
  while (!m_sweepPairs.finished) {
    if (steps == 0) return false;
    --steps;
    const uint32_t index = static_cast<uint32_t>(m_sweepPairs.pairIndex);
    const uint32_t id = this->GetDateId(index);
    if (!this->IsNever(id)) {
      const float age = now - this->m_manager->GetDate(id);
      if (age >= this->m_unsafeTime || age >= period) this->Expire(index);
    }
    NextPair(m_sweepPairs);
  }
  // Prepares the next pass. A call that finds the walk finished does only this.
  BeginPairs(m_sweepPairs);
  return true;
}

template <class T>
void CTwoEntityInfo<T>::Invalidate(CEntity* entity) {
  if (this->m_immediateMode || !entity) return;
  const int32_t slot = this->GetOwnerSlot(entity);
  // As an owner the entity loses its whole row: slot 2 with a width of 40 covers the indexes 80 to
  // 119.
  if (slot >= 0)
    for (int32_t i = 0; i < m_rowWidth; ++i)
      this->Expire(static_cast<uint32_t>(static_cast<int64_t>(slot) * m_rowWidth + i));
  for (uint32_t p = 0; p < m_computeWith.GetCount(); ++p) {
    const CEntityProfile* profile = m_computeWith[p];
    if (profile != entity->GetProfile()) continue;
    const int32_t slotB = profile->GetEntities() ? profile->GetEntities()->IndexOf(entity->GetProfileCell()) : -1;
    const CVarList<CEntity*>* owners = this->GetOwnerList();
    if (slotB < 0 || !owners) return;
    // As a partner it loses one column in each owner's row. Column 15 with a width of 40 means the
    // indexes 15, 55, 95 and so on. Both parts apply when the owner profile is also a partner.
    const int64_t column = OffsetOf(p) + slotB;
    for (CVarList<CEntity*>::CIterator it = owners->Begin(); !it.IsEnd(); ++it) {
      const int64_t index = static_cast<int64_t>(owners->IndexOf(it)) * m_rowWidth + column;
      if (index >= 0 && index < static_cast<int64_t>(this->m_storedCount)) this->Expire(static_cast<uint32_t>(index));
    }
    return;
  }
}

template <class T>
void CTwoEntityInfo<T>::OnEntityRemoved(CEntity* entity) {
  CPairIterator* iterators[] = {&m_updatePairs, &m_sweepPairs};
  for (CPairIterator* it : iterators) {
    // Repeated because the next row may start with the same entity as partner. The cells must
    // still be linked, as both steps follow their next pointers.
    while (!it->finished && (it->a->value == entity || it->b->value == entity)) {
      if (it->a->value == entity) NextRow(*it);
      else NextPair(*it);
    }
  }
  if (this->m_exploration.IsActive() && this->m_exploration.GetEntity() == entity) this->m_exploration.Next();
}

// The template bodies are in a source file, so other sources can link only against the types
// instantiated here. A new value type needs its own lines, with 1 for values per entity and 2 for
// values per pair.
template class CConcreteEntityInfo<CEntity*, 1>;
template class CConcreteEntityInfo<const CVertex*, 1>;
template class CConcreteEntityInfo<float, 2>;
template class CConcreteEntityInfo<unsigned char, 2>;
template class COneEntityInfo<CEntity*>;
template class COneEntityInfo<const CVertex*>;
template class CTwoEntityInfo<float>;
template class CTwoEntityInfo<unsigned char>;

}  // namespace Nav
