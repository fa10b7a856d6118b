/*
 * Logs the navigation world calls it receives and answers them from settings the test makes.
 * Definitions and worlds are not real objects: each handle is a number from one shared counter,
 * cast to a pointer, and the live lists hold those numbers. A step count, restarted when a world
 * is created, picks the database state that is reported.
 */
#include "tests/support/fakenavworlds.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "libs/adapter/memorystreambuffer.h"

FakeNavWorlds::FakeNavWorlds() : m_previous(SetAIMiddlewareWorlds(this)) {}

FakeNavWorlds::~FakeNavWorlds() { SetAIMiddlewareWorlds(m_previous); }

void* FakeNavWorlds::ReadWorldDefinition(MemoryStreamBuffer& stream) {
  m_calls.push_back("read");
  char magic[3] = {0, 0, 0};
  // Short data and a wrong tag both give null, after the call is logged and without using up a
  // number.
  if (stream.Read(magic, 3) != 3 || magic[0] != 'N' || magic[1] != 'A' || magic[2] != 'V') return nullptr;
  m_liveDefinitions.push_back(++m_next);
  return reinterpret_cast<void*>(static_cast<intptr_t>(m_next));
}

void* FakeNavWorlds::CreateWorld(void* definition) {
  m_calls.push_back("create " + std::to_string(Number(definition)));
  if (m_createFails) return nullptr;
  // Numbers are shared with definitions: the first definition read is 1 and a world made from it
  // is 2, logged as "create 1" and then "step 2 ...".
  m_liveWorlds.push_back(++m_next);
  m_steps = 0;
  return reinterpret_cast<void*>(static_cast<intptr_t>(m_next));
}

void FakeNavWorlds::StepWorld(void* world, float seconds) {
  char line[64];
  std::snprintf(line, sizeof(line), "step %d %g", Number(world), static_cast<double>(seconds));
  m_calls.push_back(line);
  ++m_steps;
}

void FakeNavWorlds::DestroyWorld(void* world) {
  m_calls.push_back("destroy " + std::to_string(Number(world)));
  m_liveWorlds.erase(std::remove(m_liveWorlds.begin(), m_liveWorlds.end(), Number(world)), m_liveWorlds.end());
}

void FakeNavWorlds::DestroyWorldDefinition(void* definition) {
  m_calls.push_back("destroy definition " + std::to_string(Number(definition)));
  m_liveDefinitions.erase(std::remove(m_liveDefinitions.begin(), m_liveDefinitions.end(), Number(definition)),
                          m_liveDefinitions.end());
}

int FakeNavWorlds::GetHierarchicalDatabaseCount(void*) {
  return m_hasHierarchy ? static_cast<int>(m_databaseStates.size()) : -1;
}

int FakeNavWorlds::GetHierarchicalDatabaseState(void*, int database) {
  const std::vector<int>& states = m_databaseStates[static_cast<size_t>(database)];
  if (states.empty() || m_steps == 0) return 0;
  // Step n reads entry n - 1, clamped to the last: with states {1, 5}, step 1 gives 1 and later
  // steps give 5.
  return states[std::min(states.size(), static_cast<size_t>(m_steps)) - 1];
}

bool FakeNavWorlds::IsHierarchicalDatabaseLoading(void* world, int database) {
  const int state = GetHierarchicalDatabaseState(world, database);
  return state >= 1 && state <= 4;
}

bool FakeNavWorlds::SetEntityInfoSwitch(void* world) {
  if (!m_hasEntityInfo) return false;
  m_calls.push_back("switch " + std::to_string(Number(world)));
  return true;
}
