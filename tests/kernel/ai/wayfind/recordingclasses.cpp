/*
 * Supplies small world, entity and brain classes that the kernel can make by name and that note
 * what happens to them. Once RegisterRecordingClasses has run, the kernel's factories build these
 * objects, and their constructors, destructors and the brain's Init write to the one shared set of
 * counts behind Recorded. A "FailInit" child in a definition lets a test drive the kernel's
 * failure paths.
 */
#include "tests/kernel/ai/wayfind/recordingclasses.h"

#include <algorithm>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"

namespace {

Nav::CWorldClass g_recordingWorldRecord;
Nav::CEntityClass g_recordingEntityRecord;
Nav::CBrainClass g_recordingBrainRecord;
Nav::CBrainClass g_factorylessBrainRecord;
Nav::CActionClass g_recordingActionRecord;

Nav::CWorld* MakeRecordingWorld(Nav::CDataReader* reader) { return new RecordingWorld(reader); }
Nav::CEntity* MakeRecordingEntity(const char* name, void* userData) { return new RecordingEntity(name, userData); }
Nav::CBrain* MakeRecordingBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass) {
  return new RecordingBrain(entity, actionClass);
}

}  // namespace

// The counts live as long as the process and add up across tests. The reference lets a test assign
// a fresh RecordingCounts to start from zero.
RecordingCounts& Recorded() {
  static RecordingCounts counts;
  return counts;
}

void RegisterRecordingClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  Nav::RegisterClassRecords();
  g_recordingWorldRecord.Register("CRecordingWorld", MakeRecordingWorld, nullptr);
  g_recordingEntityRecord.Register("CRecordingEntity", MakeRecordingEntity, nullptr);
  g_recordingBrainRecord.Register("CRecordingBrain", MakeRecordingBrain, nullptr, false, false);
  g_factorylessBrainRecord.Register("CFactorylessBrain", nullptr, nullptr, false, false);
  g_recordingActionRecord.Register("CRecordingAction", nullptr, nullptr);
}

RecordingWorld::RecordingWorld(Nav::CDataReader* reader) : CWorld(reader) { ++Recorded().worldsMade; }

RecordingWorld::~RecordingWorld() {
  ++Recorded().worldsDeleted;
  // As the real world does: every entity made for it goes with it.
  Nav::CVarList<Nav::CEntity*>* all = Nav::GetGlobalEntityList();
  bool again = true;
  // Destroying an entity can change the global list under the iterator, so the walk starts over
  // after each one and ends when a full pass finds none owned by this world. Going by owner also
  // catches entities that were made for the world but never added to it.
  while (again && all) {
    again = false;
    for (Nav::CVarList<Nav::CEntity*>::CIterator it = all->Begin(); !it.IsEnd(); ++it) {
      if ((*it)->GetOwnerWorld() != this) continue;
      Wayfind::DestroyEntity(*it);
      again = true;
      break;
    }
  }
}

const Nav::CWorldClass* RecordingWorld::GetClass() const { return &g_recordingWorldRecord; }

// A missing definition is accepted here, whereas RecordingEntity::Init fails on one. Without
// "OneMeter" the value set by the base class stays.
bool RecordingWorld::Init(Nav::CData* definition) {
  m_definition = definition;
  if (!definition) return true;
  if (definition->FindChild("FailInit")) return false;
  if (const char* oneMeter = definition->GetChildValue("OneMeter"))
    m_oneMeter = static_cast<float>(Nav::ParseReal(oneMeter));
  return true;
}

bool RecordingWorld::AddEntity(Nav::CEntity* entity) {
  m_entities.push_back(entity);
  entity->SetWorld(this);
  // Called last, so callbacks already find the entity in the list and its world set.
  GetEntityAddedCallbacks().CallAll(entity);
  return true;
}

bool RecordingWorld::RemoveEntity(Nav::CEntity* entity) {
  auto it = std::find(m_entities.begin(), m_entities.end(), entity);
  if (it == m_entities.end()) return false;
  // Callbacks run while the entity still belongs to the world. They must not add or remove
  // entities of this world, as that would invalidate the iterator used by the erase below.
  GetEntityRemovedCallbacks().CallAll(entity);
  m_entities.erase(it);
  entity->SetWorld(nullptr);
  return true;
}

RecordingEntity::RecordingEntity(const char* name, void* userData) : CEntity(name, userData) {
  ++Recorded().entitiesMade;
}

RecordingEntity::~RecordingEntity() { ++Recorded().entitiesDeleted; }

bool RecordingEntity::Init(Nav::CData* definition) {
  // Noted before the definition is checked, so it is there for a failed Init too.
  m_currentAtInit = Nav::GetCurrentWorld();
  return definition && !definition->FindChild("FailInit");
}

const Nav::CEntityClass* RecordingEntity::GetClass() const { return &g_recordingEntityRecord; }

RecordingBrain::RecordingBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass) : CBrain(entity, actionClass) {
  ++Recorded().brainsMade;
}

RecordingBrain::~RecordingBrain() { ++Recorded().brainsDeleted; }

const Nav::CBrainClass* RecordingBrain::GetClass() const { return &g_recordingBrainRecord; }

bool RecordingBrain::Init(Nav::CData* brainNode) {
  // Cleared first, so the keys are those of the latest brain only, and they are kept even when
  // Init then fails.
  Recorded().brainInitKeys.clear();
  for (uint32_t i = 0; i < brainNode->GetChildCount(); ++i) {
    const char* key = brainNode->GetChild(i)->GetKey();
    // A std::string cannot be built from null, so a child without a key is kept as an empty string
    // and the positions still match the children.
    Recorded().brainInitKeys.push_back(key ? key : "");
  }
  return !brainNode->FindChild("FailInit");
}
