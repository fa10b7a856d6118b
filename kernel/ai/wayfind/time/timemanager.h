#pragma once
// Nav::CTimeManager: the date of a world, the order in which its entities
// think each frame, and the budgets of the expensive work done inside
// brains, agents and services. It runs nothing itself; its users ask it.
//
// Three kinds of task are registered by name from the world's "TimeMgt"
// node and looked up once by their users (the index is kept; -1 means not
// configured):
// - periodic: due for an entity when its period has passed since it last
//   ran for that entity;
// - aperiodic: open-ended work cut into steps, bounded per frame by a call
//   count and a time budget; an entity that is refused a step gains
//   priority and is served earlier in the next frame;
// - estimated: a step whose cost is read from a table instead of measured.
//
// Every clock reading is the kernel's elapsed-time callback (seconds since
// the time mark set at the start of the frame), 0 without one. In
// DeterministicMode the kernel's callback is replaced, for the whole kernel
// and for good, by GetDeterministicClock: the sum of the estimated steps
// run in this frame.
//
// A frame budget of 0 or less is unlimited. Nothing is allocated after
// Init. Main thread only.
#include <cstdint>

#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CData;
class CEntity;
class CTeam;

class CTimeManager : public CObject {
public:
  // One per world entity slot.
  class CEntityInfo : public CObject {
  public:
    CEntityInfo() : accumulatedPriority(nullptr), total(0.0f), startTime(nullptr), periodicDate(nullptr),
                    lastRequestDate(nullptr) {}
    float* accumulatedPriority;  // per aperiodic task
    float total;                 // priority collected this frame
    float* startTime;            // per aperiodic task
    float* periodicDate;         // per periodic task
    float* lastRequestDate;      // per aperiodic task
  };
  // One per world team slot.
  class CTeamInfo : public CObject {
  public:
    CTeamInfo() : startTime(nullptr), periodicDate(nullptr) {}
    float* startTime;     // per aperiodic task
    float* periodicDate;  // per periodic task
  };

  static const float kLargestFloat;

  CTimeManager();
  ~CTimeManager() override;

  // node may be null. False for a DeterministicMode text that is not a
  // truth word, or when the tables cannot be allocated.
  bool Init(CData* node, uint32_t maxEntity, int32_t maxTeam);
  void SetFrameBudget(float seconds) { m_frameBudget = seconds; }
  float GetFrameBudget() const { return m_frameBudget; }

  // The frame protocol, driven by the world's update.
  void StartFrame(float duration);
  // The next in-use entity slot of the current world in this frame's
  // order, or -1 once every slot has been offered.
  int32_t GetNextEntity();
  void EndFrame() { m_lastUpdateDate = m_currentDate; }
  void Reset();

  // Task lookup, without regard to case; -1 when not registered.
  int32_t FindPeriodicTask(const char* name) const;
  int32_t FindAperiodicTask(const char* name) const;
  int32_t FindEstimatedTask(const char* name) const;

  // Periodic tasks.
  bool IsPeriodicTaskDue(int32_t task, const CEntity* entity);
  void StampPeriodicTask(int32_t task, const CEntity* entity);
  float GetPeriodicTaskDate(int32_t task, const CEntity* entity) const;
  float GetPeriod(int32_t task) const;

  // Aperiodic tasks: the world-level form.
  bool CanRunAperiodicTask(int32_t task);
  void BeginAperiodicTask(int32_t task);
  void EndAperiodicTask(int32_t task);
  // Per entity.
  bool CanRunAperiodicTaskForEntity(int32_t task, const CEntity* entity);
  void BeginAperiodicTaskForEntity(int32_t task, const CEntity* entity);
  void EndAperiodicTaskForEntity(int32_t task, const CEntity* entity);
  void StampEntityTask(int32_t task, const CEntity* entity);
  bool AccumulateEntityTaskPriority(int32_t task, const CEntity* entity);
  void ResetEntityTaskPriority(int32_t task, const CEntity* entity);
  // Stamps the entity's request; when the task may not run for it now its
  // priority grows and the answer is false, else the priority is reset and
  // the task begun for it.
  bool TryBeginAperiodicTaskForEntity(int32_t task, const CEntity* entity);
  // Per team (the members come from the team's list).
  bool CanRunAperiodicTaskForTeam(int32_t task, const CTeam* team);
  void BeginAperiodicTaskForTeam(int32_t task, const CTeam* team);
  void EndAperiodicTaskForTeam(int32_t task, const CTeam* team);
  bool AccumulateTeamTaskPriority(int32_t task, const CTeam* team);
  void ResetTeamTaskPriority(int32_t task, const CTeam* team);

  float GetRemainingTime(int32_t task) const;
  void StopAperiodicTask(int32_t task);
  void SetInterruptedEntity(const CEntity* entity);
  void CheckFrameBudget();
  float GetAperiodicTaskTimeBudget(int32_t task) const;
  void SetAperiodicTaskTimeBudget(int32_t task, float seconds);

  // Estimated tasks: after one step of task i its user adds GetEstimation(i)
  // to the estimated time.
  float GetEstimation(int32_t task) const;
  void AddEstimatedTime(float seconds) { m_estimatedTime += seconds; }
  float GetEstimatedTime() const { return m_estimatedTime; }
  // count; when task is not negative, GetEstimation(task) x count is added
  // to the estimated time.
  int32_t AddEstimatedTaskCost(int32_t task, int32_t count);

  // The kernel clock in DeterministicMode: the current time manager's
  // estimated time (0 without one).
  static float GetDeterministicClock();

  // a goes before b: a is the interrupted entity, else b is not and a has
  // the larger total.
  bool CompareEntityPriority(uint32_t a, uint32_t b) const;

  float GetDate() const { return m_date; }
  float GetCurrentDate() const { return m_currentDate; }
  float GetLastUpdateDate() const { return m_lastUpdateDate; }
  float GetFrameDuration() const { return m_frameDuration; }
  bool IsDeterministic() const { return m_deterministicMode; }
  bool IsOverBudget() const { return m_overBudget; }
  int32_t GetInterruptedEntity() const { return m_interruptedEntity; }
  uint32_t GetPeriodicCount() const { return m_periodicCount; }
  uint32_t GetAperiodicCount() const { return m_aperiodicCount; }
  uint32_t GetEstimatedCount() const { return m_estimatedCount; }
  uint32_t GetMaxAperiodic() const { return m_maxAperiodic; }
  uint32_t GetMaxPeriodic() const { return m_maxPeriodic; }
  uint32_t GetMaxEstimated() const { return m_maxEstimated; }
  int32_t GetTaskMaxCall(int32_t task) const { return IsAperiodic(task) ? m_taskMaxCall[task] : 0; }
  float GetTaskPriority(int32_t task) const { return IsAperiodic(task) ? m_taskPriority[task] : 0.0f; }
  int32_t GetTaskCalls(int32_t task) const { return IsAperiodic(task) ? m_taskCalls[task] : 0; }
  float GetTaskTimeSpent(int32_t task) const { return IsAperiodic(task) ? m_taskTimeSpent[task] : 0.0f; }
  // The record of an entity slot, or null beyond MaxEntity.
  const CEntityInfo* GetEntityRecord(int32_t index) const;
  uint32_t GetOrderedEntity(uint32_t position) const { return position < m_maxEntity ? m_entityOrder[position] : 0; }

private:
  CTimeManager(const CTimeManager&) = delete;
  CTimeManager& operator=(const CTimeManager&) = delete;

  bool IsAperiodic(int32_t task) const { return task >= 0 && static_cast<uint32_t>(task) < m_aperiodicCount; }
  bool IsPeriodic(int32_t task) const { return task >= 0 && static_cast<uint32_t>(task) < m_periodicCount; }
  bool IsEstimated(int32_t task) const { return task >= 0 && static_cast<uint32_t>(task) < m_estimatedCount; }
  // The record of the entity's world slot, or null when it has none.
  CEntityInfo* EntityRecordOf(const CEntity* entity) const;
  CTeamInfo* TeamRecordOf(const CTeam* team) const;
  float ReadClock() const;
  bool DecideBudget(int32_t task);
  bool AllocateTables();
  void ReadTaskNode(const CData& node);
  int32_t RegisterAperiodicTask(const char* name);
  int32_t RegisterPeriodicTask(const char* name);
  int32_t RegisterEstimatedTask(const char* name);
  void SortEntityOrder();

  uint32_t m_periodicCount;
  uint32_t m_aperiodicCount;
  uint32_t m_estimatedCount;
  char** m_periodicNames;
  char** m_aperiodicNames;
  char** m_estimatedNames;
  uint32_t m_maxAperiodic;
  uint32_t m_maxPeriodic;
  uint32_t m_maxEstimated;
  float m_frameBudget;
  float* m_taskTimeBudget;
  int32_t* m_taskMaxCall;
  float* m_taskPriority;
  float* m_period;
  float* m_estimation;
  CEntityInfo* m_entityRecords;
  uint32_t m_maxEntity;
  CTeamInfo* m_teamRecords;
  uint32_t m_maxTeam;
  float* m_taskStart;
  float m_currentDate;
  float m_date;
  float m_lastUpdateDate;
  float m_frameDuration;
  float* m_taskTimeSpent;
  int32_t* m_taskCalls;
  uint32_t* m_entityOrder;
  // Scratch of the merge sort, allocated with the order.
  uint32_t* m_sortScratch;
  uint32_t m_orderCursor;
  bool m_overBudget;
  int32_t m_interruptedEntity;
  float m_estimatedTime;
  bool m_deterministicMode;
  // Every per-record float array, in one block.
  float* m_recordFloats;
};

// The current world's time manager, or null.
CTimeManager* GetCurrentTimeManager();

}  // namespace Nav
