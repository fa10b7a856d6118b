#include "tests/kernel/ai/wayfind/recordingclasses.h"

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"

namespace {

Nav::CWorldClass g_recordingWorldRecord;
Nav::CEntityClass g_recordingEntityRecord;
Nav::CBrainClass g_recordingBrainRecord;
Nav::CBrainClass g_factorylessBrainRecord;
Nav::CActionClass g_recordingActionRecord;
Nav::CAgentClass g_recordingAgentRecord;
Nav::CBrainServiceClass g_recordingBrainServiceRecord;
Nav::CWorldServiceClass g_recordingWorldServiceRecord;

Nav::CWorld* MakeRecordingWorld(Nav::CDataReader* reader) { return new RecordingWorld(reader); }
Nav::CEntity* MakeRecordingEntity(const char* name, void* userData) { return new RecordingEntity(name, userData); }
Nav::CBrain* MakeRecordingBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass) {
  return new RecordingBrain(entity, actionClass);
}
Nav::CAction* MakeRecordingAction() { return new RecordingAction(); }
Nav::CAgent* MakeRecordingAgent(Nav::CBrain* brain) { return new RecordingAgent(brain); }
Nav::CBrainService* MakeRecordingBrainService(Nav::CBrain* brain) { return new RecordingBrainService(brain); }
Nav::CWorldService* MakeRecordingWorldService() { return new RecordingWorldService(); }

void RecordingLog(const std::string& line) { Recorded().log.push_back(line); }

std::string EntityName(const Nav::CEntity* entity) { return entity && entity->GetName() ? entity->GetName() : "?"; }

// A test service or agent is named by its node's "Name" attribute, else
// its "Tag" child.
std::string RecordingNodeName(const Nav::CData* node) {
  if (!node) return "";
  if (node->GetName()) return node->GetName();
  const char* tag = node->GetChildValue("Tag");
  return tag ? tag : "";
}

bool AcceptsRecordingChild(const Nav::CData* child) { return child && !Nav::KeysEqual(child->GetKey(), "Refuse"); }

}  // namespace

RecordingCounts& Recorded() {
  static RecordingCounts counts;
  return counts;
}

void RegisterRecordingClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  Nav::RegisterClassRecords();
  g_recordingWorldRecord.Register("CRecordingWorld", MakeRecordingWorld, &Nav::g_CWorldRecord);
  g_recordingEntityRecord.Register("CRecordingEntity", MakeRecordingEntity, nullptr);
  g_recordingBrainRecord.Register("CRecordingBrain", MakeRecordingBrain, nullptr, false, false);
  g_factorylessBrainRecord.Register("CFactorylessBrain", nullptr, nullptr, false, false);
  g_recordingActionRecord.Register("CRecordingAction", MakeRecordingAction, nullptr);
  g_recordingAgentRecord.Register("CRecordingAgent", MakeRecordingAgent, nullptr, false, false);
  g_recordingBrainServiceRecord.Register("CRecordingBrainService", MakeRecordingBrainService,
                                         &Nav::g_IPathFinderRecord, false, false);
  g_recordingWorldServiceRecord.Register("CRecordingWorldService", MakeRecordingWorldService, nullptr, false, false);
}

const Nav::CAgentClass* RecordingAgentRecord() { return &g_recordingAgentRecord; }
const Nav::CBrainServiceClass* RecordingBrainServiceRecord() { return &g_recordingBrainServiceRecord; }
const Nav::CWorldServiceClass* RecordingWorldServiceRecord() { return &g_recordingWorldServiceRecord; }
const Nav::CActionClass* RecordingActionRecord() { return &g_recordingActionRecord; }

RecordingWorld::RecordingWorld(Nav::CDataReader* reader) : CWorld(reader) { ++Recorded().worldsMade; }

RecordingWorld::~RecordingWorld() { ++Recorded().worldsDeleted; }

const Nav::CWorldClass* RecordingWorld::GetClass() const { return &g_recordingWorldRecord; }

void RecordingWorld::Update(float elapsedSeconds) {
  m_updates.push_back(elapsedSeconds);
  CWorld::Update(elapsedSeconds);
}

bool RecordingWorld::Init(Nav::CData* definition) {
  if (definition && definition->FindChild("FailInit")) return false;
  return CWorld::Init(definition);
}

RecordingEntity::RecordingEntity(const char* name, void* userData) : CEntity(name, userData) {
  ++Recorded().entitiesMade;
}

RecordingEntity::~RecordingEntity() { ++Recorded().entitiesDeleted; }

bool RecordingEntity::Init(Nav::CData* definition) {
  m_currentAtInit = Nav::GetCurrentWorld();
  return CEntity::Init(definition);
}

const Nav::CEntityClass* RecordingEntity::GetClass() const { return &g_recordingEntityRecord; }

bool RecordingEntity::UpdateState() {
  RecordingLog("state " + EntityName(this));
  return true;
}

RecordingBrain::RecordingBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass) : CBrain(entity, actionClass) {
  ++Recorded().brainsMade;
}

RecordingBrain::~RecordingBrain() { ++Recorded().brainsDeleted; }

const Nav::CBrainClass* RecordingBrain::GetClass() const { return &g_recordingBrainRecord; }

bool RecordingBrain::Init(Nav::CData* brainNode) {
  Recorded().brainInitKeys.clear();
  for (uint32_t i = 0; brainNode && i < brainNode->GetChildCount(); ++i) {
    const char* key = brainNode->GetChild(i)->GetKey();
    Recorded().brainInitKeys.push_back(key ? key : "");
  }
  return CBrain::Init(brainNode);
}

bool RecordingBrain::ReadParam(Nav::CData* child) { return child && !Nav::KeysEqual(child->GetKey(), "FailInit"); }

void RecordingBrain::Update() {
  RecordingLog("update " + EntityName(GetEntity()));
  CBrain::Update();
}

int32_t RecordingBrain::Think() {
  RecordingLog("think " + EntityName(GetEntity()));
  const int32_t value = GetEntity()->GetUserValue();
  return value == 0 || value == 1 ? value : 1;
}

const Nav::CActionClass* RecordingAction::GetClass() const { return &g_recordingActionRecord; }

void RecordingAction::Apply(Nav::CEntity* entity) { RecordingLog("apply " + EntityName(entity)); }

RecordingAgent::~RecordingAgent() { ++Recorded().agentsDeleted; }

bool RecordingAgent::ReadParam(Nav::CData* child) {
  if (Nav::KeysEqual(child->GetKey(), "Tag")) m_name = child->GetValue() ? child->GetValue() : "";
  return AcceptsRecordingChild(child);
}

const Nav::CAgentClass* RecordingAgent::GetClass() const { return &g_recordingAgentRecord; }

void RecordingAgent::Update() { RecordingLog("agent " + m_name); }

bool RecordingBrainService::ReadParam(Nav::CData* child) {
  if (Nav::KeysEqual(child->GetKey(), "Tag")) m_name = child->GetValue() ? child->GetValue() : "";
  return AcceptsRecordingChild(child);
}

const Nav::CBrainServiceClass* RecordingBrainService::GetClass() const { return &g_recordingBrainServiceRecord; }

void RecordingBrainService::Update() { RecordingLog("brainservice " + m_name); }

RecordingWorldService::~RecordingWorldService() { RecordingLog("delete service " + m_name); }

bool RecordingWorldService::Init(Nav::CData* node) {
  m_name = RecordingNodeName(node);
  return CWorldService::Init(node);
}

bool RecordingWorldService::ReadParam(Nav::CData* child) {
  return Nav::KeysEqual(child->GetKey(), "Tag") || AcceptsRecordingChild(child);
}

const Nav::CWorldServiceClass* RecordingWorldService::GetClass() const { return &g_recordingWorldServiceRecord; }

void RecordingWorldService::Update() { RecordingLog("service " + m_name); }

void RecordingWorldService::Reset() { RecordingLog("reset service " + m_name); }
