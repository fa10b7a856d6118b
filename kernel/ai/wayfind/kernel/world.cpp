#include "kernel/ai/wayfind/kernel/world.h"

#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/entities/service.h"
#include "kernel/ai/wayfind/entities/team.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

const int32_t kFirstCallbackCapacity = 16;

}  // namespace

CEntityCallbackList::~CEntityCallbackList() {
  Free(m_functions);
  Free(m_data);
}

bool CEntityCallbackList::Add(Wayfind::EntityCallback function, void* data) {
  if (m_count == m_capacity) {
    const int64_t capacity = m_capacity == 0 ? kFirstCallbackCapacity : static_cast<int64_t>(m_capacity) * 2;
    const uint64_t functionBytes = static_cast<uint64_t>(capacity) * sizeof(Wayfind::EntityCallback);
    const uint64_t dataBytes = static_cast<uint64_t>(capacity) * sizeof(void*);
    if (capacity > 0x7FFFFFFF || functionBytes > 0xFFFFFFFFu || dataBytes > 0xFFFFFFFFu) return false;
    Wayfind::EntityCallback* functions =
        static_cast<Wayfind::EntityCallback*>(Allocate(static_cast<uint32_t>(functionBytes)));
    void** datas = static_cast<void**>(Allocate(static_cast<uint32_t>(dataBytes)));
    if (!functions || !datas) {
      Free(functions);
      Free(datas);
      return false;
    }
    if (m_count) {
      std::memcpy(functions, m_functions, m_count * sizeof(Wayfind::EntityCallback));
      std::memcpy(datas, m_data, m_count * sizeof(void*));
    }
    Free(m_functions);
    Free(m_data);
    m_functions = functions;
    m_data = datas;
    m_capacity = static_cast<int32_t>(capacity);
  }
  m_functions[m_count] = function;
  m_data[m_count] = data;
  ++m_count;
  return true;
}

bool CEntityCallbackList::Remove(Wayfind::EntityCallback function, void* data) {
  for (int32_t i = 0; i < m_count; ++i) {
    if (m_functions[i] != function || m_data[i] != data) continue;
    for (int32_t j = i + 1; j < m_count; ++j) {
      m_functions[j - 1] = m_functions[j];
      m_data[j - 1] = m_data[j];
    }
    --m_count;
    return true;
  }
  return false;
}

void CEntityCallbackList::CallAll(CEntity* entity) const {
  for (int32_t i = 0; i < m_count; ++i) m_functions[i](entity, m_data[i]);
}

CWorld::CWorld(CDataReader* reader)
    : m_dataReader(reader),
      m_definition(nullptr),
      m_oneMeter(1.0f),
      m_maxEntity(0),
      m_entities(nullptr),
      m_maxTeam(0),
      m_teams(nullptr),
      m_services(nullptr),
      m_serviceCount(0),
      m_serviceCapacity(0),
      m_timeManager(nullptr) {}

CWorld* CWorld::Create(CDataReader* reader) { return new CWorld(reader); }

CWorld::~CWorld() {
  if (m_teams) {
    while (CVarList<CTeam*>::CCell* head = m_teams->GetHead()) {
      CTeam* team = head->value;
      m_teams->Remove(head);
      delete team;
    }
    delete m_teams;
    m_teams = nullptr;
  }
  if (m_entities) {
    while (CVarList<CEntity*>::CCell* head = m_entities->GetHead()) {
      Wayfind::DestroyEntity(head->value);
      // An entity that lost track of its cell still leaves the list.
      if (m_entities->GetHead() == head) m_entities->Remove(head);
    }
  }
  // Entities made for this world but never added go too.
  if (CVarList<CEntity*>* all = GetGlobalEntityList()) {
    bool found = true;
    while (found) {
      found = false;
      for (CVarList<CEntity*>::CIterator it = all->Begin(); !it.IsEnd(); ++it) {
        if ((*it)->GetOwnerWorld() != this) continue;
        Wayfind::DestroyEntity(*it);
        found = true;
        break;
      }
    }
  }
  for (int32_t i = m_serviceCount - 1; i >= 0; --i) delete m_services[i];
  Free(m_services);
  delete m_entities;
  delete m_timeManager;
}

const CWorldClass* CWorld::GetClass() const { return &g_CWorldRecord; }

bool CWorld::Init(CData* definition) {
  m_definition = definition;
  if (!definition) return false;
  m_maxEntity = 0;
  if (const CData* maxEntity = definition->FindChild("MaxEntity")) {
    const int32_t value = ParseInteger(maxEntity->GetValue());
    m_maxEntity = value > 0 ? static_cast<uint32_t>(value) : 0;
  }
  if (const CData* maxTeam = definition->FindChild("MaxTeam")) {
    const int32_t value = ParseInteger(maxTeam->GetValue());
    m_maxTeam = value > 0 ? value : 0;
    m_teams = new CVarList<CTeam*>(static_cast<uint32_t>(m_maxTeam));
  } else {
    m_maxTeam = 0;
  }
  const CData* oneMeter = definition->FindChild("OneMeter");
  if (!oneMeter) return false;
  m_oneMeter = static_cast<float>(ParseReal(oneMeter->GetValue()));
  if (GetKernelParams().maxEntities < m_maxEntity) m_maxEntity = GetKernelParams().maxEntities;
  m_entities = new CVarList<CEntity*>(m_maxEntity);
  if (!m_entities) return false;
  m_timeManager = new CTimeManager();
  if (!m_timeManager || !m_timeManager->Init(definition->FindChild("TimeMgt"), m_maxEntity, m_maxTeam)) return false;
  const CData* tpf = definition->FindChild("Tpf");
  if (!tpf) return false;
  m_timeManager->SetFrameBudget(static_cast<float>(ParseReal(tpf->GetValue())) / 1000.0f);
  CData* globalServices = definition->FindChild("GlobalServices");
  CData* services = definition->FindChild("Services");
  if (globalServices && services) CreateGlobalServices(*globalServices, *services);
  return true;
}

void CWorld::CreateGlobalServices(CData& globalServices, CData& services) {
  for (uint32_t i = 0; i < globalServices.GetChildCount(); ++i) {
    const CData* entry = globalServices.GetChild(i);
    const char* key = entry->GetKey();
    if (IsIgnoredKey(key) || !KeysEqual(key, "Service") || !entry->GetValue()) continue;
    CData* node = services.FindChild("Service", entry->GetValue());
    const char* className = node ? node->GetChildValue("Class") : nullptr;
    const CWorldServiceClass* record =
        static_cast<const CWorldServiceClass*>(CWorldServiceClass::FindByName(className));
    if (!record || !record->GetFactory()) continue;
    CWorldService* service = record->GetFactory()();
    if (!service) continue;
    if (!service->Init(node) || !AppendService(service)) delete service;
  }
}

bool CWorld::AppendService(CWorldService* service) {
  if (m_serviceCount == m_serviceCapacity) {
    const int32_t capacity = m_serviceCapacity == 0 ? 8 : m_serviceCapacity * 2;
    CWorldService** grown = static_cast<CWorldService**>(
        Allocate(static_cast<uint32_t>(capacity) * static_cast<uint32_t>(sizeof(CWorldService*))));
    if (!grown) return false;
    if (m_serviceCount) std::memcpy(grown, m_services, static_cast<size_t>(m_serviceCount) * sizeof(CWorldService*));
    Free(m_services);
    m_services = grown;
    m_serviceCapacity = capacity;
  }
  m_services[m_serviceCount++] = service;
  return true;
}

void CWorld::Update(float elapsedSeconds) {
  CTimeManager* timeManager = m_timeManager;
  if (!timeManager || !m_entities) return;
  timeManager->StartFrame(elapsedSeconds);
  for (CVarList<CEntity*>::CIterator it = m_entities->Begin(); !it.IsEnd(); ++it) (*it)->UpdateState();
  for (int32_t i = 0; i < m_serviceCount; ++i) m_services[i]->Update();
  for (int32_t index = timeManager->GetNextEntity(); index >= 0; index = timeManager->GetNextEntity()) {
    const CVarList<CEntity*>::CIterator cell = m_entities->At(static_cast<uint32_t>(index));
    if (cell.IsEnd() || !cell.GetCell()->inUse) continue;
    CEntity* entity = *cell;
    CBrain* brain = entity->GetBrain();
    if (!brain) continue;
    brain->Update();
    if (brain->Think() == 1 && brain->GetAction()) brain->GetAction()->Apply(entity);
  }
  timeManager->EndFrame();
}

void CWorld::Reset() {
  if (m_entities)
    for (CVarList<CEntity*>::CIterator it = m_entities->Begin(); !it.IsEnd(); ++it) (*it)->Reset();
  for (int32_t i = 0; i < m_serviceCount; ++i) m_services[i]->Reset();
  if (m_timeManager) m_timeManager->Reset();
}

bool CWorld::AddEntity(CEntity* entity) {
  if (!entity || !m_entities || m_entities->IsFull()) return false;
  entity->SetWorldCell(m_entities->Insert(entity));
  entity->SetWorld(this);
  m_entityAdded.CallAll(entity);
  entity->OnAddedToWorld();
  return true;
}

bool CWorld::RemoveEntity(CEntity* entity) {
  if (!entity || entity->GetWorldCell().IsEnd() || entity->GetWorld() != this) return false;
  m_entityRemoved.CallAll(entity);
  while (const CVarList<CTeam*>::CCell* head = entity->GetTeams() ? entity->GetTeams()->GetHead() : nullptr) {
    head->value->RemoveEntity(entity);
    if (entity->GetTeams()->GetHead() == head) entity->RemoveTeam(head->value);
  }
  entity->OnRemovedFromWorld();
  m_entities->Remove(entity->GetWorldCell().GetCell());
  entity->SetWorldCell(CVarList<CEntity*>::CIterator());
  entity->SetWorld(nullptr);
  return true;
}

CWorldService* CWorld::GetService(const CWorldServiceClass* record) const {
  for (int32_t i = 0; i < m_serviceCount; ++i)
    if (m_services[i]->GetClass()->IsA(record)) return m_services[i];
  return nullptr;
}

CEntity* CWorld::GetEntityByName(const char* name) const {
  if (!m_entities) return nullptr;
  for (CVarList<CEntity*>::CIterator it = m_entities->Begin(); !it.IsEnd(); ++it)
    if (KeysEqual((*it)->GetName(), name)) return *it;
  return nullptr;
}

}  // namespace Nav
