/*
 * Shares each frame's AI time among tasks and entities, and keeps the dates of tasks that repeat
 * on a period. Init reads limits and tasks from a data node and sizes the tables, so it has to run
 * before a task can register. StartFrame then opens each frame: it marks the clock, clears what
 * the tasks spent and sorts the entities by the priority gathered since the last one. During the
 * frame a caller takes entities from GetNextEntity, asks whether a task may run, and brackets the
 * work with Begin and End calls that charge its time to the task.
 */
#include "kernel/ai/wayfind/time/timemanager.h"

#include <cstring>

#include "kernel/ai/wayfind/containers/array.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/entities/team.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/kernelstate.h"
#include "kernel/ai/wayfind/kernel/world.h"

namespace Nav {

namespace {

// Task slots that the data node does not fill keep these defaults. Sixty seconds is far above the
// 0.01 s frame budget set in the constructor, so under that budget such a task is limited by its
// 10 calls and by the frame.
const float kDefaultAperiodicTimeBudget = 60.0f;
const int32_t kDefaultAperiodicMaxCall = 10;
const float kDefaultPeriod = 0.1f;
// In seconds, about eleven and a half days: a periodic task configured without a Period in
// practice does not come due.
const float kUnconfiguredPeriod = 1000000.0f;
const float kShortestFrame = 0.001f;
const float kPeriodicStagger = 0.01f;

// Null means either an empty table or a failed allocation, so the caller has to look at the count
// to tell them apart. The size is computed in 64 bits because the allocator takes a 32-bit size,
// and a wrapped product would give a table that is too short.
template <class E>
E* AllocateTimeTable(uint32_t count) {
  if (count == 0) return nullptr;
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(E);
  if (bytes > 0xFFFFFFFFu) return nullptr;
  E* table = static_cast<E*>(Allocate(static_cast<uint32_t>(bytes)));
  if (table) std::memset(static_cast<void*>(table), 0, static_cast<size_t>(bytes));
  return table;
}

// The copy includes the terminator and belongs to the name table it is stored in, so the caller's
// text may go away after registration.
char* CopyTaskName(const char* name) {
  const uint32_t length = CData::TextLength(name);
  char* copy = static_cast<char*>(Allocate(length + 1));
  if (copy) std::memcpy(copy, name, length + 1);
  return copy;
}

void FreeTaskNames(char** names, uint32_t count) {
  if (!names) return;
  for (uint32_t i = 0; i < count; ++i) Free(names[i]);
  Free(names);
}

// Registration does not look for duplicates; of two tasks with the same name, the one registered
// first is found.
int32_t FindTaskName(char* const* names, uint32_t count, const char* name) {
  for (uint32_t i = 0; i < count; ++i)
    if (KeysEqual(names[i], name)) return static_cast<int32_t>(i);
  return -1;
}

uint32_t CountTaskChildren(const CData& node, const char* key) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < node.GetChildCount(); ++i)
    if (KeysEqual(node.GetChild(i)->GetKey(), key)) ++count;
  return count;
}

// A maximum from its key, or the default when the key is missing.
uint32_t ReadTaskMaximum(const CData& node, const char* key, uint32_t fallback) {
  const CData* child = node.FindChild(key);
  if (!child) return fallback;
  const int32_t value = ParseInteger(child->GetValue());
  // A negative maximum becomes 0 instead of wrapping to a huge unsigned count, and with 0 slots no
  // task of that kind can register.
  return value > 0 ? static_cast<uint32_t>(value) : 0;
}

float ReadTaskReal(const CData& node, const char* key, float fallback) {
  const CData* child = node.FindChild(key);
  return child ? static_cast<float>(ParseReal(child->GetValue())) : fallback;
}

}  // namespace

const float CTimeManager::kLargestFloat = 3.4028235e38f;

CTimeManager* GetCurrentTimeManager() {
  CWorld* world = GetCurrentWorld();
  return world ? world->GetTimeManager() : nullptr;
}

// Until Init runs, the maxima are 0 and the tables null, so each Register call returns -1.
CTimeManager::CTimeManager()
    : m_periodicCount(0),
      m_aperiodicCount(0),
      m_estimatedCount(0),
      m_periodicNames(nullptr),
      m_aperiodicNames(nullptr),
      m_estimatedNames(nullptr),
      m_maxAperiodic(0),
      m_maxPeriodic(0),
      m_maxEstimated(0),
      m_frameBudget(0.01f),
      m_taskTimeBudget(nullptr),
      m_taskMaxCall(nullptr),
      m_taskPriority(nullptr),
      m_period(nullptr),
      m_estimation(nullptr),
      m_entityRecords(nullptr),
      m_maxEntity(0),
      m_teamRecords(nullptr),
      m_maxTeam(0),
      m_taskStart(nullptr),
      m_currentDate(0.0f),
      m_date(0.0f),
      m_lastUpdateDate(0.0f),
      m_frameDuration(0.0f),
      m_taskTimeSpent(nullptr),
      m_taskCalls(nullptr),
      m_entityOrder(nullptr),
      m_sortScratch(nullptr),
      m_orderCursor(0),
      m_overBudget(false),
      m_interruptedEntity(-1),
      m_estimatedTime(0.0f),
      m_deterministicMode(false),
      m_recordFloats(nullptr) {}

CTimeManager::~CTimeManager() {
  // The counts of registered tasks are used here, not the maxima, because only those slots hold a
  // copied name.
  FreeTaskNames(m_periodicNames, m_periodicCount);
  FreeTaskNames(m_aperiodicNames, m_aperiodicCount);
  FreeTaskNames(m_estimatedNames, m_estimatedCount);
  Free(m_taskTimeBudget);
  Free(m_taskMaxCall);
  Free(m_taskPriority);
  Free(m_period);
  Free(m_estimation);
  DestroyArrayStorage(m_entityRecords, m_maxEntity);
  DestroyArrayStorage(m_teamRecords, m_maxTeam);
  Free(m_taskStart);
  Free(m_taskTimeSpent);
  Free(m_taskCalls);
  Free(m_entityOrder);
  Free(m_sortScratch);
  // One block backs the float arrays of the entity and team records, so it is freed once here and
  // not through the records.
  Free(m_recordFloats);
}

// Returns false when the DeterministicMode text does not parse or a table cannot be allocated.
// Without a node the maxima stay as they were, 0 on a new manager, which leaves entity and team
// records but no tasks.
bool CTimeManager::Init(CData* node, uint32_t maxEntity, int32_t maxTeam) {
  if (node) {
    if (const CData* mode = node->FindChild("DeterministicMode")) {
      if (!ParseTruth(mode->GetValue(), m_deterministicMode)) return false;
      // This replaces the clock in the kernel's shared parameters, so other users of that callback
      // also see estimated time from here on.
      if (m_deterministicMode) GetKernelState().params.elapsedTime = GetDeterministicClock;
    }
    uint32_t estimations = 0;
    if (const CData* table = node->FindChild("Estimations")) estimations = table->GetChildCount();
    // Without an explicit maximum the table is sized to the tasks listed: three Aperiodic children
    // give three slots. A larger maximum leaves room for tasks registered later from code.
    m_maxAperiodic = ReadTaskMaximum(*node, "MaxAperiodicTask", CountTaskChildren(*node, "Aperiodic"));
    m_maxPeriodic = ReadTaskMaximum(*node, "MaxPeriodicTask", CountTaskChildren(*node, "Periodic"));
    m_maxEstimated = ReadTaskMaximum(*node, "MaxEstimatedTask", estimations);
  }
  m_maxEntity = maxEntity;
  m_maxTeam = maxTeam > 0 ? static_cast<uint32_t>(maxTeam) : 0;
  if (!AllocateTables()) return false;

  m_periodicCount = m_aperiodicCount = m_estimatedCount = 0;
  // The defaults go in before ReadTaskNode, which overwrites them for the tasks it registers.
  for (uint32_t i = 0; i < m_maxAperiodic; ++i) {
    m_taskTimeBudget[i] = kDefaultAperiodicTimeBudget;
    m_taskMaxCall[i] = kDefaultAperiodicMaxCall;
    m_taskPriority[i] = 0.0f;
  }
  for (uint32_t i = 0; i < m_maxPeriodic; ++i) m_period[i] = kDefaultPeriod;
  for (uint32_t k = 0; k < m_maxEntity; ++k) m_entityOrder[k] = k;
  if (!node) return true;
  ReadTaskNode(*node);
  return true;
}

// Allocates the tables for the current maxima, then cuts one float block into the arrays that the
// entity and team records point to.
bool CTimeManager::AllocateTables() {
  const uint32_t a = m_maxAperiodic;
  const uint32_t p = m_maxPeriodic;
  m_aperiodicNames = AllocateTimeTable<char*>(a);
  m_taskTimeBudget = AllocateTimeTable<float>(a);
  m_taskMaxCall = AllocateTimeTable<int32_t>(a);
  m_taskPriority = AllocateTimeTable<float>(a);
  m_taskStart = AllocateTimeTable<float>(a);
  m_taskTimeSpent = AllocateTimeTable<float>(a);
  m_taskCalls = AllocateTimeTable<int32_t>(a);
  m_periodicNames = AllocateTimeTable<char*>(p);
  m_period = AllocateTimeTable<float>(p);
  m_estimatedNames = AllocateTimeTable<char*>(m_maxEstimated);
  m_estimation = AllocateTimeTable<float>(m_maxEstimated);
  m_entityOrder = AllocateTimeTable<uint32_t>(m_maxEntity);
  m_sortScratch = AllocateTimeTable<uint32_t>(m_maxEntity);
  m_entityRecords = CreateArrayStorage<CEntityInfo>(m_maxEntity);
  m_teamRecords = CreateArrayStorage<CTeamInfo>(m_maxTeam);
  // Entity records: accumulated priority, start time and last request per
  // aperiodic task, a date per periodic task; team records: a start per
  // aperiodic task and a date per periodic task.
  const uint64_t perEntity = 3ull * a + p;
  // With 2 aperiodic and 3 periodic tasks an entity takes 3 * 2 + 3 = 9 floats, its arrays
  // starting at offsets 0, 2, 4 and 6, and a team takes 2 + 3 = 5.
  const uint64_t perTeam = static_cast<uint64_t>(a) + p;
  const uint64_t floats = perEntity * m_maxEntity + perTeam * m_maxTeam;
  if (floats > 0xFFFFFFFFu / sizeof(float)) return false;
  m_recordFloats = AllocateTimeTable<float>(static_cast<uint32_t>(floats));
  // A null table counts as a failure only when its size is not zero, since empty tables are null
  // by design.
  const bool complete = (a == 0 || (m_aperiodicNames && m_taskTimeBudget && m_taskMaxCall && m_taskPriority &&
                                    m_taskStart && m_taskTimeSpent && m_taskCalls)) &&
                        (p == 0 || (m_periodicNames && m_period)) &&
                        (m_maxEstimated == 0 || (m_estimatedNames && m_estimation)) &&
                        (m_maxEntity == 0 || (m_entityOrder && m_sortScratch && m_entityRecords)) &&
                        (m_maxTeam == 0 || m_teamRecords) && (floats == 0 || m_recordFloats);
  if (!complete) return false;
  float* next = m_recordFloats;
  for (uint32_t e = 0; e < m_maxEntity; ++e) {
    CEntityInfo& record = m_entityRecords[e];
    record.accumulatedPriority = next;
    record.startTime = next + a;
    record.lastRequestDate = next + 2 * a;
    record.periodicDate = next + 3 * a;
    next += perEntity;
    // Negative starting dates spread the first runs over several frames. With a period of 0.1 s,
    // task 0 comes due once the date passes 0.1 and task 3 once it passes 0.07.
    for (uint32_t i = 0; i < p; ++i) record.periodicDate[i] = -static_cast<float>(i) * kPeriodicStagger;
  }
  for (uint32_t t = 0; t < m_maxTeam; ++t) {
    CTeamInfo& record = m_teamRecords[t];
    record.startTime = next;
    record.periodicDate = next + a;
    next += perTeam;
    for (uint32_t i = 0; i < p; ++i) record.periodicDate[i] = -static_cast<float>(i) * kPeriodicStagger;
  }
  return true;
}

// Registers the tasks the node lists and converts their times from milliseconds to seconds. Tasks
// without a name, or beyond the maximum, are skipped without failing Init.
void CTimeManager::ReadTaskNode(const CData& node) {
  for (uint32_t i = 0; i < node.GetChildCount(); ++i) {
    const CData* child = node.GetChild(i);
    // The XML reader gives a node without Name attribute the empty name.
    if (!child->GetName() || !child->GetName()[0]) continue;
    if (KeysEqual(child->GetKey(), "Aperiodic")) {
      const int32_t task = RegisterAperiodicTask(child->GetName());
      if (task < 0) continue;
      m_taskPriority[task] = ReadTaskReal(*child, "Priority", 0.0f);
      // A Tpf of 2 becomes a budget of 0.002 s per frame. A missing Tpf gives 0, not the default
      // set in Init.
      m_taskTimeBudget[task] = ReadTaskReal(*child, "Tpf", 0.0f) / 1000.0f;
      const CData* maxCall = child->FindChild("MaxCall");
      // A missing MaxCall gives 0, and DecideBudget then refuses the task while the frame budget
      // is positive, as 0 calls is not below 0.
      m_taskMaxCall[task] = maxCall ? ParseInteger(maxCall->GetValue()) : 0;
    } else if (KeysEqual(child->GetKey(), "Periodic")) {
      const int32_t task = RegisterPeriodicTask(child->GetName());
      if (task < 0) continue;
      const CData* period = child->FindChild("Period");
      m_period[task] = period ? static_cast<float>(ParseReal(period->GetValue())) / 1000.0f : kUnconfiguredPeriod;
    }
  }
  // In this table the key of a child is the task's name and its value the cost of one unit of
  // work, so 2.5 is stored as 0.0025 s.
  const CData* table = node.FindChild("Estimations");
  if (!table) return;
  for (uint32_t i = 0; i < table->GetChildCount(); ++i) {
    const CData* child = table->GetChild(i);
    if (!child->GetKey()) continue;
    const int32_t task = RegisterEstimatedTask(child->GetKey());
    if (task >= 0) m_estimation[task] = static_cast<float>(ParseReal(child->GetValue())) / 1000.0f;
  }
}

// Returns the task's index, which the other calls take as its handle, or -1 when the table is full
// or the name cannot be copied. The count grows only after the name is stored, so a failure leaves
// no half-filled slot.
int32_t CTimeManager::RegisterAperiodicTask(const char* name) {
  if (m_aperiodicCount >= m_maxAperiodic) return -1;
  char* copy = CopyTaskName(name);
  if (!copy) return -1;
  m_aperiodicNames[m_aperiodicCount] = copy;
  return static_cast<int32_t>(m_aperiodicCount++);
}

int32_t CTimeManager::RegisterPeriodicTask(const char* name) {
  if (m_periodicCount >= m_maxPeriodic) return -1;
  char* copy = CopyTaskName(name);
  if (!copy) return -1;
  m_periodicNames[m_periodicCount] = copy;
  return static_cast<int32_t>(m_periodicCount++);
}

int32_t CTimeManager::RegisterEstimatedTask(const char* name) {
  if (m_estimatedCount >= m_maxEstimated) return -1;
  char* copy = CopyTaskName(name);
  if (!copy) return -1;
  m_estimatedNames[m_estimatedCount] = copy;
  return static_cast<int32_t>(m_estimatedCount++);
}

int32_t CTimeManager::FindPeriodicTask(const char* name) const {
  return FindTaskName(m_periodicNames, m_periodicCount, name);
}

int32_t CTimeManager::FindAperiodicTask(const char* name) const {
  return FindTaskName(m_aperiodicNames, m_aperiodicCount, name);
}

int32_t CTimeManager::FindEstimatedTask(const char* name) const {
  return FindTaskName(m_estimatedNames, m_estimatedCount, name);
}

// Without a clock callback the time reads 0, so a positive frame budget is never found exceeded.
float CTimeManager::ReadClock() const {
  const Wayfind::ElapsedTimeCallback clock = GetKernelParams().elapsedTime;
  return clock ? clock() : 0.0f;
}

// Matches the elapsed time callback, which has no argument for a manager, so it looks up the
// current world's. Time moves only through AddEstimatedTaskCost and starts from 0 each frame,
// which makes budget decisions independent of the machine's speed.
float CTimeManager::GetDeterministicClock() {
  const CTimeManager* manager = GetCurrentTimeManager();
  return manager ? manager->m_estimatedTime : 0.0f;
}

void CTimeManager::StartFrame(float duration) {
  // Written as a negated comparison so that a NaN duration is also replaced by the shortest frame.
  if (!(duration >= kShortestFrame)) duration = kShortestFrame;
  if (const Wayfind::TimeMarkCallback mark = GetKernelParams().timeMark) mark();
  m_frameDuration = duration;
  m_estimatedTime = 0.0f;
  // The current date is the start of this frame and m_date its end: after frames of 0.02 and 0.03
  // s, the second has current date 0.02 and leaves m_date at 0.05.
  m_currentDate = m_date;
  m_date += duration;
  for (uint32_t i = 0; i < m_aperiodicCount; ++i) {
    m_taskTimeSpent[i] = 0.0f;
    m_taskCalls[i] = 0;
  }
  // The sort has to come before the totals and the interrupted entity are cleared, because it
  // orders this frame by what the previous one left in them.
  SortEntityOrder();
  for (uint32_t e = 0; e < m_maxEntity; ++e) m_entityRecords[e].total = 0.0f;
  m_interruptedEntity = -1;
  m_orderCursor = 0;
  m_overBudget = false;
}

// True when a goes strictly before b. The interrupted entity beats any total, so it is first in
// the next frame. Equal totals give false, which the merge relies on to keep their order.
bool CTimeManager::CompareEntityPriority(uint32_t a, uint32_t b) const {
  if (static_cast<int32_t>(a) == m_interruptedEntity) return true;
  if (static_cast<int32_t>(b) == m_interruptedEntity) return false;
  return m_entityRecords[a].total > m_entityRecords[b].total;
}

// A bottom-up merge sort: stable, so that entities of equal totals keep
// last frame's order and runs repeat.
void CTimeManager::SortEntityOrder() {
  uint32_t* from = m_entityOrder;
  uint32_t* to = m_sortScratch;
  const uint32_t n = m_maxEntity;
  // Most frames nobody collected priority: the order stands as it is.
  uint32_t k = 1;
  while (k < n && !CompareEntityPriority(from[k], from[k - 1])) ++k;
  // The scan got to the end without finding an entity that belongs before its neighbour. Lists of
  // 0 or 1 entities also leave here.
  if (k >= n) return;
  for (uint32_t width = 1; width < n; width *= 2) {
    for (uint32_t left = 0; left < n; left += 2 * width) {
      const uint32_t middle = left + width < n ? left + width : n;
      const uint32_t right = left + 2 * width < n ? left + 2 * width : n;
      uint32_t i = left, j = middle, k = left;
      while (i < middle && j < right) to[k++] = CompareEntityPriority(from[j], from[i]) ? from[j++] : from[i++];
      while (i < middle) to[k++] = from[i++];
      while (j < right) to[k++] = from[j++];
    }
    // Each pass merges from one buffer into the other, then they trade roles. Five entities take
    // passes of width 1, 2 and 4, and after three passes the result lies in the scratch table, so
    // it is copied back below.
    uint32_t* swap = from;
    from = to;
    to = swap;
  }
  if (from != m_entityOrder) std::memcpy(m_entityOrder, from, n * sizeof(uint32_t));
}

// Hands out the indices of entities in use, in sorted order, and -1 once the order is exhausted.
// The cursor is kept between calls and only StartFrame rewinds it, so one frame goes through the
// order once.
int32_t CTimeManager::GetNextEntity() {
  const CWorld* world = GetCurrentWorld();
  const CVarList<CEntity*>* entities = world ? world->GetEntityList() : nullptr;
  while (m_orderCursor < m_maxEntity) {
    const uint32_t index = m_entityOrder[m_orderCursor++];
    if (!entities) continue;
    const CVarList<CEntity*>::CIterator cell = entities->At(index);
    if (!cell.IsEnd() && cell.GetCell()->inUse) return static_cast<int32_t>(index);
  }
  return -1;
}

// Clears the entity and team records and restores index order. Registered tasks, their budgets and
// periods, and the manager's own dates stay as they are.
void CTimeManager::Reset() {
  for (uint32_t k = 0; k < m_maxEntity; ++k) m_entityOrder[k] = k;
  for (uint32_t e = 0; e < m_maxEntity; ++e) {
    CEntityInfo& record = m_entityRecords[e];
    record.total = 0.0f;
    for (uint32_t i = 0; i < m_maxAperiodic; ++i)
      record.accumulatedPriority[i] = record.startTime[i] = record.lastRequestDate[i] = 0.0f;
    for (uint32_t i = 0; i < m_maxPeriodic; ++i) record.periodicDate[i] = 0.0f;
  }
  for (uint32_t i = 0; i < m_maxAperiodic; ++i) m_taskStart[i] = 0.0f;
  for (uint32_t t = 0; t < m_maxTeam; ++t) {
    for (uint32_t i = 0; i < m_maxAperiodic; ++i) m_teamRecords[t].startTime[i] = 0.0f;
    for (uint32_t i = 0; i < m_maxPeriodic; ++i) m_teamRecords[t].periodicDate[i] = 0.0f;
  }
}

// Null for a null entity or an index outside the table; callers use this as their range check. The
// sign is tested before the cast, which would turn -1 into a large unsigned index.
CTimeManager::CEntityInfo* CTimeManager::EntityRecordOf(const CEntity* entity) const {
  const int32_t index = entity ? entity->GetIndex() : -1;
  return index >= 0 && static_cast<uint32_t>(index) < m_maxEntity ? &m_entityRecords[index] : nullptr;
}

CTimeManager::CTeamInfo* CTimeManager::TeamRecordOf(const CTeam* team) const {
  const int32_t index = team ? team->GetIndex() : -1;
  return index >= 0 && static_cast<uint32_t>(index) < m_maxTeam ? &m_teamRecords[index] : nullptr;
}

const CTimeManager::CEntityInfo* CTimeManager::GetEntityRecord(int32_t index) const {
  return index >= 0 && static_cast<uint32_t>(index) < m_maxEntity ? &m_entityRecords[index] : nullptr;
}

// Asking has a side effect: a true answer stamps the current date, so a second call in the same
// frame gives false for any period of 0 or more. With a period of 0.1 s and a last date of 1.0,
// the task is due once the date passes 1.1. The stamp is the current date, not 1.1, so missed
// periods are not made up.
bool CTimeManager::IsPeriodicTaskDue(int32_t task, const CEntity* entity) {
  CEntityInfo* record = EntityRecordOf(entity);
  if (!IsPeriodic(task) || !record) return false;
  if (!(m_currentDate > m_period[task] + record->periodicDate[task])) return false;
  record->periodicDate[task] = m_currentDate;
  return true;
}

void CTimeManager::StampPeriodicTask(int32_t task, const CEntity* entity) {
  CEntityInfo* record = EntityRecordOf(entity);
  if (IsPeriodic(task) && record) record->periodicDate[task] = m_currentDate;
}

float CTimeManager::GetPeriodicTaskDate(int32_t task, const CEntity* entity) const {
  const CEntityInfo* record = EntityRecordOf(entity);
  return IsPeriodic(task) && record ? record->periodicDate[task] : 0.0f;
}

float CTimeManager::GetPeriod(int32_t task) const { return IsPeriodic(task) ? m_period[task] : 0.0f; }

// The common gate for tasks, entities and teams. A frame budget of 0 or less turns limits off and
// allows everything. Otherwise the frame must have time left, and the task must be below its call
// limit and not above its own time budget.
bool CTimeManager::DecideBudget(int32_t task) {
  if (m_frameBudget <= 0.0f) return true;
  if (!IsAperiodic(task) || m_overBudget) return false;
  // Once set, the flag holds until the next StartFrame, so later requests in the frame are refused
  // without reading the clock.
  m_overBudget = m_frameBudget < ReadClock();
  if (m_overBudget) return false;
  return m_taskCalls[task] < m_taskMaxCall[task] && m_taskTimeSpent[task] <= m_taskTimeBudget[task];
}

bool CTimeManager::CanRunAperiodicTask(int32_t task) { return DecideBudget(task); }

void CTimeManager::BeginAperiodicTask(int32_t task) {
  if (!IsAperiodic(task)) return;
  ++m_taskCalls[task];
  // One start time per task, so runs of the same task cannot be nested through this pair; the
  // entity and team variants keep theirs in the records.
  m_taskStart[task] = ReadClock();
}

void CTimeManager::EndAperiodicTask(int32_t task) {
  if (!IsAperiodic(task) || m_frameBudget <= 0.0f) return;
  m_taskTimeSpent[task] += ReadClock() - m_taskStart[task];
}

bool CTimeManager::CanRunAperiodicTaskForEntity(int32_t task, const CEntity* entity) {
  const int32_t index = entity ? entity->GetIndex() : -1;
  // Checked before DecideBudget, which allows everything when limits are off and would accept an
  // entity that has no record.
  if (index < 0 || static_cast<uint32_t>(index) >= m_maxEntity) return false;
  return DecideBudget(task);
}

void CTimeManager::BeginAperiodicTaskForEntity(int32_t task, const CEntity* entity) {
  CEntityInfo* record = EntityRecordOf(entity);
  if (!IsAperiodic(task) || !record) return;
  ++m_taskCalls[task];
  record->startTime[task] = ReadClock();
}

void CTimeManager::EndAperiodicTaskForEntity(int32_t task, const CEntity* entity) {
  CEntityInfo* record = EntityRecordOf(entity);
  if (!IsAperiodic(task) || !record || m_frameBudget <= 0.0f) return;
  // The time has to be charged first, while startTime still holds the clock reading from Begin;
  // the next step turns it into a date.
  m_taskTimeSpent[task] += ReadClock() - record->startTime[task];
  // Kept as a date: when the step started.
  record->startTime[task] = m_currentDate + record->startTime[task];
}

// Notes the request and adds the priority gathered from earlier refusals to the entity's total,
// without raising that priority. StartFrame sorts by this total.
void CTimeManager::StampEntityTask(int32_t task, const CEntity* entity) {
  CEntityInfo* record = EntityRecordOf(entity);
  if (!IsAperiodic(task) || !record || m_frameBudget <= 0.0f) return;
  record->lastRequestDate[task] = m_currentDate;
  record->total += record->accumulatedPriority[task];
}

// The priority grows by the task's own step with each refusal and lasts across frames until it is
// reset, so an entity that keeps waiting moves forward in the order.
bool CTimeManager::AccumulateEntityTaskPriority(int32_t task, const CEntity* entity) {
  CEntityInfo* record = EntityRecordOf(entity);
  if (!IsAperiodic(task) || !record) return false;
  record->accumulatedPriority[task] += m_taskPriority[task];
  record->lastRequestDate[task] = m_currentDate;
  record->total += record->accumulatedPriority[task];
  return true;
}

void CTimeManager::ResetEntityTaskPriority(int32_t task, const CEntity* entity) {
  CEntityInfo* record = EntityRecordOf(entity);
  if (IsAperiodic(task) && record) record->accumulatedPriority[task] = 0.0f;
}

bool CTimeManager::CanRunAperiodicTaskForTeam(int32_t task, const CTeam* team) {
  (void)team;
  return DecideBudget(task);
}

void CTimeManager::BeginAperiodicTaskForTeam(int32_t task, const CTeam* team) {
  if (!IsAperiodic(task)) return;
  ++m_taskCalls[task];
  // The clock is read once so that the members and the team share the same start time.
  const float now = ReadClock();
  if (team) {
    const CVarList<CEntity*>* members = team->GetMembers();
    for (CVarList<CEntity*>::CIterator it = members->Begin(); !it.IsEnd(); ++it)
      if (CEntityInfo* record = EntityRecordOf(*it)) record->startTime[task] = now;
  }
  if (CTeamInfo* record = TeamRecordOf(team)) record->startTime[task] = now;
}

void CTimeManager::EndAperiodicTaskForTeam(int32_t task, const CTeam* team) {
  const CTeamInfo* record = TeamRecordOf(team);
  if (!IsAperiodic(task) || !record || m_frameBudget <= 0.0f) return;
  // Only the team's record is charged, so a run for a team of five counts its time once, not five
  // times.
  m_taskTimeSpent[task] += ReadClock() - record->startTime[task];
}

// Teams have no place of their own in the order, so the priority goes to each member's record.
bool CTimeManager::AccumulateTeamTaskPriority(int32_t task, const CTeam* team) {
  if (!IsAperiodic(task) || !team) return false;
  const CVarList<CEntity*>* members = team->GetMembers();
  for (CVarList<CEntity*>::CIterator it = members->Begin(); !it.IsEnd(); ++it)
    AccumulateEntityTaskPriority(task, *it);
  return true;
}

void CTimeManager::ResetTeamTaskPriority(int32_t task, const CTeam* team) {
  if (!IsAperiodic(task) || !team) return;
  const CVarList<CEntity*>* members = team->GetMembers();
  for (CVarList<CEntity*>::CIterator it = members->Begin(); !it.IsEnd(); ++it) ResetEntityTaskPriority(task, *it);
}

// The smaller of what the frame and the task have left, each floored at 0. With a frame budget of
// 0.01 and the clock at 0.004, 0.006 is left; a task that spent 0.002 of 0.005 has 0.003 left, so
// the result is 0.003. Without a frame budget the largest float stands for no limit.
float CTimeManager::GetRemainingTime(int32_t task) const {
  if (!IsAperiodic(task)) return 0.0f;
  if (m_frameBudget <= 0.0f) return kLargestFloat;
  float frameLeft = m_frameBudget - ReadClock();
  if (frameLeft < 0.0f) frameLeft = 0.0f;
  float taskLeft = m_taskTimeBudget[task] - m_taskTimeSpent[task];
  if (taskLeft < 0.0f) taskLeft = 0.0f;
  return frameLeft < taskLeft ? frameLeft : taskLeft;
}

void CTimeManager::StopAperiodicTask(int32_t task) {
  // Pushes the call count past the limit so that DecideBudget refuses the task for the rest of the
  // frame; StartFrame sets the count back to 0.
  if (IsAperiodic(task)) m_taskCalls[task] = m_taskMaxCall[task] + 1;
}

// Takes effect at the next StartFrame, which sorts this entity first and then forgets it. A null
// entity clears the choice.
void CTimeManager::SetInterruptedEntity(const CEntity* entity) {
  m_interruptedEntity = entity ? entity->GetIndex() : -1;
}

// Sets the same flag as DecideBudget, for long work that has no task to ask about.
void CTimeManager::CheckFrameBudget() {
  if (!m_overBudget && m_frameBudget > 0.0f) m_overBudget = m_frameBudget < ReadClock();
}

float CTimeManager::GetAperiodicTaskTimeBudget(int32_t task) const {
  return IsAperiodic(task) ? m_taskTimeBudget[task] : 0.0f;
}

void CTimeManager::SetAperiodicTaskTimeBudget(int32_t task, float seconds) {
  if (IsAperiodic(task)) m_taskTimeBudget[task] = seconds;
}

// With a priority step of 2 and a positive frame budget, a first refusal leaves gathered priority
// 2 and total 2. Refused again next frame, the total restarts at 0, gets 2 from the stamp and 4
// from the raised priority, and ends at 6. When the run is granted the gathered priority is
// cleared, but the total keeps what the stamp added.
bool CTimeManager::TryBeginAperiodicTaskForEntity(int32_t task, const CEntity* entity) {
  StampEntityTask(task, entity);
  if (!CanRunAperiodicTaskForEntity(task, entity)) {
    AccumulateEntityTaskPriority(task, entity);
    return false;
  }
  ResetEntityTaskPriority(task, entity);
  BeginAperiodicTaskForEntity(task, entity);
  return true;
}

// Advances the deterministic clock: 4 units at 0.0005 s add 0.002 s. The count comes back
// unchanged, so the call can wrap a value in an expression.
int32_t CTimeManager::AddEstimatedTaskCost(int32_t task, int32_t count) {
  if (task >= 0) m_estimatedTime += GetEstimation(task) * static_cast<float>(count);
  return count;
}

float CTimeManager::GetEstimation(int32_t task) const { return IsEstimated(task) ? m_estimation[task] : 0.0f; }

}  // namespace Nav
