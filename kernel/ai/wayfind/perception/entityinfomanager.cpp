/*
 * Builds the profiles, filters and entity infos described by a data node and keeps the stored
 * values fresh within a time budget. Init reads filters, then profiles, then each profile's infos,
 * and lists the stored ones in m_updatedInfos. Each Update advances a ring of dates, sweeps a
 * share of all values so that none outlives the reuse of its date id, then spends the remaining
 * budget on recomputation. Sweep and rotation each keep a cursor into m_updatedInfos and resume
 * there on the next call. Profiles own a slot per info class; the manager owns profiles and
 * filters.
 */
#include "kernel/ai/wayfind/perception/entityinfomanager.h"

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/perception/entityinfo.h"
#include "kernel/ai/wayfind/perception/entityinfofilter.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

const float kDefaultGridUpdatePeriod = 0.3f;
// Used when GridUpdatePeriod is given but not positive; without the key the period stays at
// kDefaultGridUpdatePeriod.
const float kFallbackGridUpdatePeriod = 0.25f;
const float kDefaultTimerAccuracy = 0.5f;
const float kDefaultDateUpdatePeriod = 5.0f;
const uint32_t kDefaultBitsPerDateId = 4;
const float kDefaultEstimationsReliability = 0.9f;
// Task budget when neither the task nor the frame has one, see SetTaskBudget.
const float kTaskBudgetWithoutFrameBudget = 2.0f;

// Without a clock callback every reading is 0, so RotateInfos never counts any time as spent.
float ReadManagerClock() {
  const Wayfind::ElapsedTimeCallback clock = GetKernelParams().elapsedTime;
  return clock ? clock() : 0.0f;
}

// Profiles and filters are named by their node's Name attribute; the XML
// reader gives a node without one the empty name.
bool HasPerceptionNodeName(const CData& node) { return node.GetName() && node.GetName()[0]; }

}  // namespace

// Stands for the date of an id that has none; negated, it is earlier than any other finite date.
const float CEntityInfoManager::kNeverDate = 3.4028235e38f;

CEntityInfoManager::CEntityInfoManager()
    : m_gridPitch(10.0f * GetOneMeter()),
      m_gridUpdatePeriod(kDefaultGridUpdatePeriod),
      m_gridRecords(nullptr),
      m_gridRecordCount(0),
      m_nextGridRebuild(0.0f),
      m_queryMinX(0),
      m_queryEndX(0),
      m_queryMinZ(0),
      m_queryEndZ(0),
      m_queryX(0),
      m_queryZ(0),
      m_searchLow(-1),
      m_searchHigh(-1),
      m_queryRecord(0),
      m_scanDown(false),
      m_querySquaredRadius(0.0f),
      m_updateCursor(0),
      m_valueCount(0),
      m_forceValidDates(false),
      m_updateTask(-1),
      m_sweepCursor(0),
      m_timerAccuracy(kDefaultTimerAccuracy),
      m_dateUpdatePeriod(kDefaultDateUpdatePeriod),
      m_dates(nullptr),
      m_dateCount(1u << kDefaultBitsPerDateId),
      m_neverId((1u << kDefaultBitsPerDateId) - 1),
      m_currentDateId(-1),
      m_bitsPerDateId(kDefaultBitsPerDateId),
      m_estimationsReliability(kDefaultEstimationsReliability),
      m_lastSweepDate(0.0f),
      m_datesValid(false),
      m_world(GetCurrentWorld()) {
  // The world is remembered in m_world so that the destructor unregisters from the same one, with
  // the same function and data pointer.
  if (m_world) m_world->GetEntityRemovedCallbacks().Add(OnEntityRemoved, this);
}

// Unregisters first, so that no removal callback reaches a manager whose profiles are going away.
// Entries of m_profiles may be null, which delete accepts.
CEntityInfoManager::~CEntityInfoManager() {
  if (m_world) m_world->GetEntityRemovedCallbacks().Remove(OnEntityRemoved, this);
  Free(m_dates);
  Free(m_gridRecords);
  for (uint32_t i = 0; i < m_profiles.GetCount(); ++i) delete m_profiles[i];
  for (uint32_t i = 0; i < m_filters.GetCount(); ++i) delete m_filters[i];
}

CWorldService* CEntityInfoManager::Create() { return new CEntityInfoManager(); }

const CWorldServiceClass* CEntityInfoManager::GetClass() const { return &g_CEntityInfoManagerRecord; }

bool CEntityInfoManager::ReadParam(CData* child) {
  if (!child) return false;
  const char* key = child->GetKey();
  const char* value = child->GetValue();
  if (IsIgnoredKey(key)) return true;
  if (KeysEqual(key, "GridUpdatePeriod")) {
    const float period = static_cast<float>(ParseReal(value));
    m_gridUpdatePeriod = period > 0.0f ? period : kFallbackGridUpdatePeriod;
  } else if (KeysEqual(key, "GridPitch")) {
    const float pitch = static_cast<float>(ParseReal(value));
    m_gridPitch = (pitch > 0.0f ? pitch : 1.0f) * GetOneMeter();
  } else if (KeysEqual(key, "TimerAccuracy")) {
    const float milliseconds = static_cast<float>(ParseReal(value));
    // Given in milliseconds and kept in seconds: 500 becomes 0.5. A value that is not positive
    // leaves the setting as it was.
    if (milliseconds > 0.0f) m_timerAccuracy = milliseconds / 1000.0f;
  } else if (KeysEqual(key, "DateUpdatePeriod")) {
    const float milliseconds = static_cast<float>(ParseReal(value));
    if (milliseconds > 0.0f) m_dateUpdatePeriod = milliseconds / 1000.0f;
  } else if (KeysEqual(key, "BitsPerDateId")) {
    const int32_t bits = ParseInteger(value);
    // At most 15 bits, which limits the date ring to 32767 entries; anything outside 1 to 15 gives
    // the default of 4.
    m_bitsPerDateId = bits > 0 && bits <= 15 ? static_cast<uint32_t>(bits) : kDefaultBitsPerDateId;
  } else if (KeysEqual(key, "ForceValidDates")) {
    return ParseTruth(value, m_forceValidDates);
  } else if (KeysEqual(key, "EstimationsReliabilty")) {
    const float reliability = static_cast<float>(ParseReal(value));
    m_estimationsReliability =
        reliability > 0.0f && reliability <= 1.0f ? reliability : kDefaultEstimationsReliability;
  } else if (!KeysEqual(key, "Filters") && !KeysEqual(key, "EntityInfos") && !KeysEqual(key, "Profiles")) {
    // The three section keys pass without being read because Init looks them up itself; any other
    // unknown key is refused.
    return false;
  }
  return true;
}

bool CEntityInfoManager::Init(CData* node) {
  if (!CWorldService::Init(node)) return false;
  const CWorld* world = GetCurrentWorld();
  const uint32_t maxEntity = world ? world->GetMaxEntity() : 0;
  Free(m_gridRecords);
  m_gridRecords = nullptr;
  m_gridRecordCount = 0;
  if (maxEntity > 0) {
    m_gridRecords = static_cast<CGridRecord*>(Allocate(maxEntity * static_cast<uint32_t>(sizeof(CGridRecord))));
    if (!m_gridRecords) return false;
    m_gridRecordCount = maxEntity;
    // One record for each entity the world can hold, marked unused by a null entity and cells of
    // -1.
    for (uint32_t i = 0; i < maxEntity; ++i) m_gridRecords[i] = CGridRecord{nullptr, -1, -1};
  }
  // The highest id is reserved as neverId, so one id fewer carries a date: 4 bits give 16 ids, 0
  // to 14 for dates and 15 for never. The ring therefore needs only m_dateCount - 1 floats.
  m_dateCount = 1u << m_bitsPerDateId;
  m_neverId = m_dateCount - 1;
  Free(m_dates);
  m_dates = static_cast<float*>(Allocate((m_dateCount - 1) * static_cast<uint32_t>(sizeof(float))));
  if (!m_dates) return false;
  for (uint32_t i = 0; i + 1 < m_dateCount; ++i) m_dates[i] = 0.0f;
  m_valueCount = 0;
  // The sweep period is never shorter than the time one date id stands for, unless the limit set
  // by the ring's span below lowers it.
  if (m_timerAccuracy > m_dateUpdatePeriod) m_dateUpdatePeriod = m_timerAccuracy;

  const CData* filters = node->FindChild("Filters");
  const CData* profiles = node->FindChild("Profiles");
  const CData* definitions = node->FindChild("EntityInfos");
  // Without perception the manager still serves grid queries.
  if (!profiles || !definitions) {
    // m_updateTask is still unset on this path. Update does not reach RotateInfos, which needs the
    // task, because m_valueCount is 0.
    Reset();
    return true;
  }
  // Time until an id can come round again: 15 ids of 0.5 s give 7.5 s, so the default period of 5
  // s stands. With 3 bits it is 7 x 0.5 = 3.5 s, and the period drops to 2.5 s.
  const float span = static_cast<float>(m_dateCount - 1) * m_timerAccuracy;
  if (span <= 0.0f) return false;
  // The sweep must come round before an id is reused: one second below the
  // span, or half the span when the span is a second or less (the period
  // must stay positive, the sweep's allowance divides by it).
  if (m_dateUpdatePeriod >= span) m_dateUpdatePeriod = span > 1.0f ? span - 1.0f : span / 2.0f;
  // The product is an upper bound: within one profile a second reference to the same definition
  // finds its slot taken.
  if (!m_updatedInfos.Resize(definitions->GetChildCount() * profiles->GetChildCount(), 0) ||
      !m_updatedInfos.Resize(0, 1))
    return false;
  // Filters and all profiles must exist before any info is initialized, since an info can hold
  // pointers to filters and to profiles other than its owner.
  if (!ReadFilters(filters) || !ReadProfiles(*profiles)) return false;
  // The entries of the profiles array follow the named "Profile" children.
  uint32_t entry = 0;
  for (uint32_t i = 0; i < profiles->GetChildCount(); ++i) {
    const CData* child = profiles->GetChild(i);
    // This test must stay the same as the one in ReadProfiles, otherwise entry no longer points at
    // the profile made from this child.
    if (!KeysEqual(child->GetKey(), "Profile") || !HasPerceptionNodeName(*child)) continue;
    CEntityProfile* profile = entry < m_profiles.GetCount() ? m_profiles[entry] : nullptr;
    ++entry;
    if (!profile) continue;
    if (!ReadProfileInfos(*profile, *child, *definitions)) return false;
    for (uint32_t slot = 0; slot < profile->GetInfoSlotCount(); ++slot) {
      CEntityInfo* info = profile->GetInfoSlot(slot);
      // Only infos that store values are listed; immediate ones have nothing to refresh or expire.
      if (info && !info->IsImmediate() && m_updatedInfos.PushBack(info) < 0) return false;
    }
  }
  // Comes after the infos are listed, so that their date ids are reset too.
  Reset();
  CTimeManager* timeManager = GetCurrentTimeManager();
  // The task must already be registered with the time manager under this name, or Init fails.
  m_updateTask = timeManager ? timeManager->FindAperiodicTask("CEntityInfoManager::Update") : -1;
  if (m_updateTask < 0) return false;
  SetTaskBudget();
  return true;
}

// Leaves a task budget that is smaller than the frame's as it is. With a frame budget of 16, a
// task budget of 0 or 20 becomes 8 and one of 5 stays. Needs a time manager and a valid
// m_updateTask, which Init has checked.
void CEntityInfoManager::SetTaskBudget() {
  CTimeManager* timeManager = GetCurrentTimeManager();
  const float budget = timeManager->GetAperiodicTaskTimeBudget(m_updateTask);
  const float frame = timeManager->GetFrameBudget();
  if (budget == 0.0f)
    timeManager->SetAperiodicTaskTimeBudget(m_updateTask, frame != 0.0f ? frame / 2.0f : kTaskBudgetWithoutFrameBudget);
  else if (frame != 0.0f && budget >= frame)
    timeManager->SetAperiodicTaskTimeBudget(m_updateTask, frame / 2.0f);
}

// A filter that is unnamed, of unknown class or refused by its own Init is dropped and reading
// goes on; only a failure to size the array is an error.
bool CEntityInfoManager::ReadFilters(const CData* filters) {
  if (!filters) return true;
  if (!m_filters.Resize(filters->GetChildCount(), 0) || !m_filters.Resize(0, 1)) return false;
  for (uint32_t i = 0; i < filters->GetChildCount(); ++i) {
    CData* child = filters->GetChild(i);
    const char* className = child->GetChildValue("Class");
    if (!KeysEqual(child->GetKey(), "Filter") || !HasPerceptionNodeName(*child) || !className) continue;
    const CEntityInfoFilterClass* record =
        static_cast<const CEntityInfoFilterClass*>(CEntityInfoFilterClass::FindByName(className));
    if (!record || !record->GetFactory()) continue;
    CEntityInfoFilter* filter = record->GetFactory()(child->GetName());
    if (!filter) continue;
    // Ownership passes to m_filters only when Init and PushBack both succeed.
    if (!filter->Init(child) || m_filters.PushBack(filter) < 0) delete filter;
  }
  return true;
}

bool CEntityInfoManager::ReadProfiles(const CData& profiles) {
  if (!m_profiles.Resize(profiles.GetChildCount(), 0) || !m_profiles.Resize(0, 1)) return false;
  for (uint32_t i = 0; i < profiles.GetChildCount(); ++i) {
    const CData* child = profiles.GetChild(i);
    if (!KeysEqual(child->GetKey(), "Profile") || !HasPerceptionNodeName(*child)) continue;
    // A profile without MaxCount is entered as null, keeping the array in step with the named
    // Profile children that Init walks again.
    CEntityProfile* profile = nullptr;
    if (const CData* maxCount = child->FindChild("MaxCount"))
      profile = new CEntityProfile(this, child->GetName(), ParseInteger(maxCount->GetValue()));
    if (m_profiles.PushBack(profile) < 0) {
      delete profile;
      return false;
    }
  }
  return true;
}

// Fills the profile's slots, one per registered info class. The first info that initializes takes
// the slot, so a second definition of the same class in this profile is ignored. References that
// cannot be resolved are skipped without an error.
bool CEntityInfoManager::ReadProfileInfos(CEntityProfile& profile, const CData& profileNode,
                                          const CData& definitions) {
  if (!profile.SizeInfoSlots(static_cast<uint32_t>(CEntityInfoClass::GetRecordCount()))) return false;
  const CData* references = profileNode.FindChild("EntityInfos");
  if (!references) return true;
  for (uint32_t i = 0; i < references->GetChildCount(); ++i) {
    CData* reference = references->GetChild(i);
    if (!KeysEqual(reference->GetKey(), "EntityInfo")) continue;
    const CData* nameNode = reference->FindChild("Name");
    if (!nameNode) continue;
    // The definition can be shared by several profiles, while the reference belongs to this one;
    // the info's Init receives both.
    CData* definition = definitions.FindChild("EntityInfo", nameNode->GetValue());
    if (!definition) continue;
    const CEntityInfoClass* record =
        static_cast<const CEntityInfoClass*>(CEntityInfoClass::FindByName(definition->GetChildValue("Class")));
    if (!record || !record->GetFactory() || record->GetIndex() < 0) continue;
    const uint32_t slot = static_cast<uint32_t>(record->GetIndex());
    if (slot >= profile.GetInfoSlotCount() || profile.GetInfoSlot(slot)) continue;
    CEntityInfo* info = record->GetFactory()(definition->GetName(), this, &profile);
    if (!info) continue;
    if (info->Init(definition, reference)) profile.SetInfoSlot(slot, info);
    else delete info;
  }
  return true;
}

CEntityProfile* CEntityInfoManager::GetProfile(const char* name) const {
  for (uint32_t i = 0; i < m_profiles.GetCount(); ++i)
    if (m_profiles[i] && KeysEqual(m_profiles[i]->GetName(), name)) return m_profiles[i];
  return nullptr;
}

CEntityInfoFilter* CEntityInfoManager::GetFilter(const char* name) const {
  for (uint32_t i = 0; i < m_filters.GetCount(); ++i)
    if (KeysEqual(m_filters[i]->GetName(), name)) return m_filters[i];
  return nullptr;
}

// Gives kNeverDate for neverId and anything above: with 16 ids, 14 has a date and 15 has none. The
// sum is made in 64 bits so that the largest id does not wrap to 0 and pass the test.
float CEntityInfoManager::GetDate(uint32_t id) const {
  return m_dates && static_cast<uint64_t>(id) + 1 < m_dateCount ? m_dates[id] : kNeverDate;
}

// Sets the current id to -1 so that the next Update starts the ring at 0. The infos must forget
// their ids at the same time, or old values would take on the dates newly written under those ids.
void CEntityInfoManager::Reset() {
  m_currentDateId = -1;
  m_updateCursor = 0;
  m_sweepCursor = 0;
  const CTimeManager* timeManager = GetCurrentTimeManager();
  m_lastSweepDate = timeManager ? timeManager->GetCurrentDate() : 0.0f;
  m_datesValid = true;
  m_nextGridRebuild = 0.0f;
  for (uint32_t i = 0; i < m_updatedInfos.GetCount(); ++i) m_updatedInfos[i]->Reset();
}

// Update neither sweeps nor recomputes while this count is 0, as Init leaves it, so it has to be
// called once the stores have their size. The sum is made in 64 bits and capped instead of
// wrapping.
void CEntityInfoManager::RecomputeValueCount() {
  uint64_t count = 0;
  for (uint32_t i = 0; i < m_updatedInfos.GetCount(); ++i) count += m_updatedInfos[i]->GetValueCount();
  m_valueCount = count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(count);
}

// A slot may still hold values of an entity that used it before, so stored infos are told;
// immediate ones keep none.
void CEntityInfoManager::NotifyEntityAdded(CEntity* entity) {
  for (uint32_t i = 0; i < m_updatedInfos.GetCount(); ++i) m_updatedInfos[i]->OnEntityAdded(entity);
}

// Every info hears of it, the immediate ones too: a query cut short by the
// frame budget leaves an immediate search's exploration on its candidate,
// and it must not go on from a cell the leaving entity gives back.
void CEntityInfoManager::NotifyEntityRemoved(CEntity* entity) {
  for (uint32_t p = 0; p < m_profiles.GetCount(); ++p) {
    const CEntityProfile* profile = m_profiles[p];
    for (uint32_t slot = 0; profile && slot < profile->GetInfoSlotCount(); ++slot)
      if (CEntityInfo* info = profile->GetInfoSlot(slot)) info->OnEntityRemoved(entity);
  }
}

void CEntityInfoManager::OnEntityRemoved(CEntity* entity, void* data) {
  // The data pointer is the this that the constructor registered.
  CEntityInfoManager* manager = static_cast<CEntityInfoManager*>(data);
  // Puts the next rebuild before any date, since the grid records can still point to the entity
  // that is leaving.
  manager->m_nextGridRebuild = -kNeverDate;
  manager->NotifyEntityRemoved(entity);
}

void CEntityInfoManager::Update() {
  // Taken before the sweep, so that the sweep's time also counts against the budget of
  // RotateInfos.
  const float start = ReadManagerClock();
  CTimeManager* timeManager = GetCurrentTimeManager();
  if (!timeManager || !m_dates) return;
  const float now = timeManager->GetCurrentDate();
  for (uint32_t i = 0; i < m_updatedInfos.GetCount(); ++i) m_updatedInfos[i]->ResetComputationCount();
  // First call after a Reset: the ring starts with the present date.
  if (m_currentDateId == -1) {
    m_currentDateId = 0;
    m_dates[0] = now;
  }
  // Moves on by one id at most, however long the pause was. The modulus leaves out neverId: with
  // 16 ids, 14 is followed by 0.
  if (now - m_dates[m_currentDateId] > m_timerAccuracy) {
    m_currentDateId = static_cast<int32_t>((static_cast<uint32_t>(m_currentDateId) + 1) % (m_dateCount - 1));
    m_dates[m_currentDateId] = now;
  }
  if (m_valueCount == 0) {
    m_lastSweepDate = now;
    return;
  }
  // Share of the values to sweep in this frame so that all are visited once per period: 1000
  // values, a frame of 0.02 s and a period of 5 s give 4 + 1 = 5 steps. The added 1 keeps the
  // sweep moving when the share is below one.
  const double allowance =
      static_cast<double>(m_valueCount) * timeManager->GetFrameDuration() / m_dateUpdatePeriod + 1.0;
  // Capped first, because converting a double beyond the range of uint32_t is undefined.
  SweepInfos(allowance >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(allowance), false, now);
  const float span = static_cast<float>(m_dateCount - 1) * m_timerAccuracy;
  // If the last full sweep is older than the span, an id may have been reused while an old value
  // still carried it, and that value would look young. Then either everything is swept now or the
  // dates are declared invalid.
  if (now - m_lastSweepDate < span) {
    m_datesValid = true;
  } else if (m_forceValidDates) {
    SweepInfos(0, true, now);
    m_datesValid = true;
  } else {
    m_datesValid = false;
  }
  RotateInfos(start);
}

// Goes on at m_sweepCursor and visits each info at most once per call. An info that returns false
// has used up the steps before finishing its pass, so the cursor stays on it for the next call.
void CEntityInfoManager::SweepInfos(uint32_t steps, bool unlimited, float now) {
  const uint32_t count = m_updatedInfos.GetCount();
  for (uint32_t visited = 0; visited < count; ++visited) {
    // Refilled for each info, since Sweep counts the steps down.
    if (unlimited) steps = 0xFFFFFFFFu;
    if (steps == 0) return;
    if (m_sweepCursor >= count) m_sweepCursor = 0;
    CEntityInfo* info = m_updatedInfos[m_sweepCursor];
    if (!info->IsImmediate() && !info->Sweep(steps)) return;
    // Only passing the end of the list completes a sweep, and this date is what Update measures
    // the span from.
    if (++m_sweepCursor == count) {
      m_sweepCursor = 0;
      m_lastSweepDate = now;
    }
  }
}

void CEntityInfoManager::RotateInfos(float start) {
  CTimeManager* timeManager = GetCurrentTimeManager();
  const uint32_t count = m_updatedInfos.GetCount();
  if (count == 0) return;
  float budget = timeManager->GetAperiodicTaskTimeBudget(m_updateTask);
  const float frame = timeManager->GetFrameBudget();
  // A frame budget of 0 means there is no such limit.
  if (frame != 0.0f && budget > frame) budget = frame;
  if (m_updateCursor >= count) m_updateCursor = 0;
  const uint32_t first = m_updateCursor;
  float spent = 0.0f;
  for (uint32_t visited = 0; visited < count;) {
    CEntityInfo* info = m_updatedInfos[m_updateCursor];
    const float remaining = budget - spent;
    if (remaining <= 0.0f) return;
    // The infos never hold a cost estimate of 0 or less (see CEntityInfo::Init).
    const double affordable = static_cast<double>(remaining) * m_estimationsReliability / info->GetCostEstimate();
    // Number of computations the remaining time should pay for, held back by the reliability
    // factor: 2 left, 0.9 and a cost of 0.01 give about 180 steps. When not even one fits, the
    // rotation ends for this frame.
    const uint32_t steps = affordable >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(affordable);
    if (steps == 0) return;
    uint32_t left = steps;
    const bool done = info->Update(left);
    timeManager->AddEstimatedTime(static_cast<float>(info->GetComputationCount()) * info->GetCostEstimate());
    // Measured time, not the estimate, decides what is left for the next info.
    spent = ReadManagerClock() - start;
    // An info whose pass is unfinished keeps the cursor and gets further steps while time remains,
    // in this call or the next one.
    if (!done) continue;
    m_updateCursor = (m_updateCursor + 1) % count;
    ++visited;
    // Back at the starting info: one full round per call is enough, even with budget left.
    if (m_updateCursor == first) return;
  }
}

}  // namespace Nav
