/*
 * Builds a brain's services and agents from its definition node and passes each lifecycle call on
 * to them. Construction makes the action and two slot arrays sized by the registered class counts;
 * Init fills the arrays through the class factories, and the later calls walk just the filled
 * part. Reset, Update and the world notifications reach services before agents, so an agent's turn
 * comes after every service has had its own. An agent either owns an action of the brain's action
 * class or borrows the brain's, which decides who deletes it and whether Think resets it.
 */
#include "kernel/ai/wayfind/entities/brain.h"

#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/service.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"

namespace Nav {

namespace {

template <class E>
E** AllocateBrainSlots(int32_t count) {
  // A null result leaves the matching capacity at 0, so the build methods then refuse every child
  // of that kind.
  if (count <= 0) return nullptr;
  const uint32_t bytes = static_cast<uint32_t>(count) * static_cast<uint32_t>(sizeof(E*));
  E** slots = static_cast<E**>(Allocate(bytes));
  if (slots) std::memset(slots, 0, bytes);
  return slots;
}

// Null for a missing record or one without a factory. CBrain::Init turns a null brain action into
// a failure, while CAgent::Init carries on without one.
CAction* MakeActionOf(const CActionClass* actionClass) {
  return actionClass && actionClass->GetFactory() ? actionClass->GetFactory()() : nullptr;
}

}  // namespace

CBrainServiceClass* FindBrainServiceClass(const char* name) {
  return static_cast<CBrainServiceClass*>(CBrainServiceClass::FindByName(name));
}

CAgentClass* FindAgentClass(const char* name) { return static_cast<CAgentClass*>(CAgentClass::FindByName(name)); }

CBrain::CBrain(CEntity* entity, CActionClass* actionClass)
    : m_agents(nullptr),
      m_agentCount(0),
      m_agentCapacity(0),
      m_services(nullptr),
      m_serviceCount(0),
      m_serviceCapacity(0),
      m_entity(entity),
      m_actionClass(actionClass),
      m_action(MakeActionOf(actionClass)) {
  m_agents = AllocateBrainSlots<CAgent>(CAgentClass::GetRecordCount());
  // The capacity follows the allocation: if it failed, it stays 0 and BuildAgent stops at its
  // capacity test instead of writing through a null array.
  if (m_agents) m_agentCapacity = CAgentClass::GetRecordCount();
  m_services = AllocateBrainSlots<CBrainService>(CBrainServiceClass::GetRecordCount());
  if (m_services) m_serviceCapacity = CBrainServiceClass::GetRecordCount();
}

CBrain::~CBrain() {
  // Agents go first: one that shares the action looks at it to know.
  for (int32_t i = 0; i < m_agentCount; ++i) delete m_agents[i];
  delete m_action;
  for (int32_t i = 0; i < m_serviceCount; ++i) delete m_services[i];
  Free(m_agents);
  Free(m_services);
}

bool CBrain::Init(CData* brainNode) {
  if (!m_action) return false;
  if (!brainNode) return true;
  // Services and agents are built in node order within one pass, so an agent listed before a
  // service is initialised before that service exists.
  for (uint32_t i = 0; i < brainNode->GetChildCount(); ++i) {
    CData* child = brainNode->GetChild(i);
    if (KeysEqual(child->GetKey(), "Service")) BuildService(child);
    else if (KeysEqual(child->GetKey(), "Agent")) BuildAgent(child);
  }
  // Parameters wait for a second pass, so ReadParam runs when the services and agents are in
  // place, wherever its key stands in the node.
  for (uint32_t i = 0; i < brainNode->GetChildCount(); ++i) {
    CData* child = brainNode->GetChild(i);
    const char* key = child->GetKey();
    if (KeysEqual(key, "Class") || KeysEqual(key, "Service") || KeysEqual(key, "Agent")) continue;
    if (!ReadParam(child)) return false;
  }
  return true;
}

// Children beyond the arrays are skipped: each array holds one entry per
// class registered when the brain was built.
void CBrain::BuildService(CData* child) {
  const CBrainServiceClass* record = FindBrainServiceClass(child->GetChildValue("Class"));
  if (!record || !record->GetFactory() || m_serviceCount >= m_serviceCapacity) return;
  CBrainService* service = record->GetFactory()(this);
  if (!service) return;
  // Only an initialised service enters the array, so the loops over it need no null test. One that
  // refuses its node is dropped without failing the brain's Init.
  if (service->Init(child)) m_services[m_serviceCount++] = service;
  else delete service;
}

void CBrain::BuildAgent(CData* child) {
  const CAgentClass* record = FindAgentClass(child->GetChildValue("Class"));
  if (!record || !record->GetFactory() || m_agentCount >= m_agentCapacity) return;
  CAgent* agent = record->GetFactory()(this);
  if (!agent) return;
  if (agent->Init(child)) m_agents[m_agentCount++] = agent;
  else delete agent;
}

bool CBrain::ReadParam(CData* child) { return child && IsIgnoredKey(child->GetKey()); }

void CBrain::Reset() {
  for (int32_t i = 0; i < m_serviceCount; ++i) m_services[i]->Reset();
  for (int32_t i = 0; i < m_agentCount; ++i) m_agents[i]->Reset();
}

void CBrain::Update() {
  for (int32_t i = 0; i < m_serviceCount; ++i) m_services[i]->Update();
  for (int32_t i = 0; i < m_agentCount; ++i) m_agents[i]->Update();
}

void CBrain::OnRemovedFromWorld() {
  for (int32_t i = 0; i < m_serviceCount; ++i) m_services[i]->OnRemovedFromWorld();
  for (int32_t i = 0; i < m_agentCount; ++i) m_agents[i]->OnRemovedFromWorld();
}

void CBrain::OnAddedToWorld() {
  for (int32_t i = 0; i < m_serviceCount; ++i) m_services[i]->OnAddedToWorld();
  for (int32_t i = 0; i < m_agentCount; ++i) m_agents[i]->OnAddedToWorld();
}

CAgent* CBrain::GetAgent(const CAgentClass* record) const {
  // The match accepts derived classes, so when several agents qualify, the one built first is
  // returned.
  for (int32_t i = 0; i < m_agentCount; ++i)
    if (m_agents[i]->GetClass()->IsA(record)) return m_agents[i];
  return nullptr;
}

CBrainService* CBrain::GetService(const CBrainServiceClass* record) const {
  for (int32_t i = 0; i < m_serviceCount; ++i)
    if (m_services[i]->GetClass()->IsA(record)) return m_services[i];
  return nullptr;
}

CAgent::~CAgent() {
  if (!SharesBrainAction()) delete m_action;
}

// Sharing is found by comparing pointers, not kept in a flag. A null action never counts as
// shared.
bool CAgent::SharesBrainAction() const { return m_brain && m_action && m_action == m_brain->GetAction(); }

bool CAgent::Init(CData* node) {
  if (node) {
    // This key gets its own pass so that the action is settled before ReadParam sees the other
    // children. A false value is just passed over; it does not undo an earlier true one.
    for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
      const CData* child = node->GetChild(i);
      if (!KeysEqual(child->GetKey(), "ShareBrainAction")) continue;
      bool share = false;
      if (!ParseTruth(child->GetValue(), share)) return false;
      if (!share) continue;
      if (!m_brain) return false;
      // An action made before is dropped for the shared one.
      if (m_action && m_action != m_brain->GetAction()) delete m_action;
      m_action = m_brain->GetAction();
    }
  }
  if (!m_action && m_brain) m_action = MakeActionOf(m_brain->GetActionClass());
  if (!node) return true;
  for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
    CData* child = node->GetChild(i);
    const char* key = child->GetKey();
    if (KeysEqual(key, "Class") || KeysEqual(key, "ShareBrainAction")) continue;
    if (!ReadParam(child)) return false;
  }
  return true;
}

bool CAgent::ReadParam(CData* child) { return child && IsIgnoredKey(child->GetKey()); }

bool CAgent::Think() {
  // A shared action is left alone here, since clearing it would also discard what others sharing
  // it have set.
  if (m_action && !SharesBrainAction()) m_action->Reset();
  return true;
}

}  // namespace Nav
