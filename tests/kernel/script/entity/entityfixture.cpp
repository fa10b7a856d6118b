/*
 * Registers two small entity types, a parent and a child derived from it, and opens and closes the
 * script runtime around each test. The handlers are free functions that get the object as a void
 * pointer and only read or change its fields, so that a test can see which handler ran. The parent
 * type must be registered before the child, which reads it as its base. Teardown goes the other
 * way: entities first, then the child type, the parent type and finally the runtime.
 */
#include "tests/kernel/script/entity/entityfixture.h"

#include <algorithm>

#include "tests/support/testscriptruntime.h"

// Until registration fills them in, these hold values that stand for no type, no message and no
// property.
EntityType* ParentThing::s_type = nullptr;
uint32_t ParentThing::s_pingId = kNoMessage;
uint32_t ParentThing::s_doubleId = kNoMessage;
int32_t ParentThing::s_levelId = -1;
int32_t ParentThing::s_oldLevelId = -1;
int32_t ParentThing::s_speedId = -1;
int32_t ParentThing::s_targetId = -1;
int ParentThing::s_enumIndex = -1;
EntityType* ChildThing::s_type = nullptr;
uint32_t ChildThing::s_hopId = kNoMessage;

namespace {

// The pointer goes through Entity first because that is the type it must have had when it became a
// void pointer. Casting straight to the derived class would skip any adjustment between the two.
ParentThing* AsParent(void* object) { return static_cast<ParentThing*>(static_cast<Entity*>(object)); }
ChildThing* AsChild(void* object) { return static_cast<ChildThing*>(static_cast<Entity*>(object)); }

Entity* CreateParentThing(int, EntityType* type) {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  ParentThing* thing = new ParentThing(type);
  // Keeps whether the registry was deferring updates at the moment of creation; without a registry
  // it is false.
  if (thing) thing->m_createdDeferred = registry && registry->GetDeferUpdates();
  return thing;
}

Entity* CreateChildThing(int, EntityType* type) {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  ChildThing* thing = new ChildThing(type);
  if (thing) thing->m_createdDeferred = registry && registry->GetDeferUpdates();
  return thing;
}

// Integer accessors pass unsigned values, so negative levels travel as their bit pattern: -1 goes
// out as 0xFFFFFFFF and comes back as -1.
uint32_t GetLevel(void* e) { return static_cast<uint32_t>(AsParent(e)->m_level); }
void SetLevel(void* e, uint32_t value) { AsParent(e)->m_level = static_cast<int32_t>(value); }
float GetSpeed(void* e) { return AsParent(e)->m_speed; }
Entity* GetTarget(void* e) { return AsParent(e)->m_target; }
void SetTarget(void* e, Entity* target) { AsParent(e)->m_target = target; }
void ParentPing(void* e, ValueCell*) { ++AsParent(e)->m_pings; }
// The result goes to cell 0 and the argument is read from cell 1, so 21 in cell 1 gives 42 in cell
// 0.
void DoubleMSG(void*, ValueCell* args) { SetCellInt(args, GetCellInt(args + 1) * 2); }

// Works on the child's own field, so a test can tell whether "level" reached the child's property
// or the parent's.
uint32_t GetChildLevel(void* e) { return static_cast<uint32_t>(AsChild(e)->m_childLevel); }
void SetChildLevel(void* e, uint32_t value) { AsChild(e)->m_childLevel = static_cast<int32_t>(value); }
void ChildPing(void* e, ValueCell*) { ++AsChild(e)->m_childPings; }
void HopMSG(void* e, ValueCell*) { ++AsChild(e)->m_hops; }

}  // namespace

EntityType* RegisterParentThing() {
  EntityType* type = new EntityType("ParentThing", g_entityType);
  ParentThing::s_type = type;
  type->SetFactory(CreateParentThing);
  ParentThing::s_levelId =
      type->AddIntegerProperty("level", GetLevel, "ParentThing::GetLevel", SetLevel, "ParentThing::SetLevel",
                               "control=integer|caption=Level", "int")
          ->m_globalId;
  // Uses the same accessors as "level", so both names read and write one field and differ only in
  // id and deprecation.
  PropertyDescriptor* old = type->AddIntegerProperty("oldLevel", GetLevel, "ParentThing::GetLevel", SetLevel,
                                                     "ParentThing::SetLevel", "control=integer", "int");
  old->SetDeprecated("Deprecated 11/2-08. Use level instead.");
  ParentThing::s_oldLevelId = old->m_globalId;
  // There is no setter, so "speed" has nothing to write through.
  ParentThing::s_speedId =
      type->AddNumberProperty("speed", GetSpeed, "ParentThing::GetSpeed", nullptr, "", "control=number", "float")
          ->m_globalId;
  ParentThing::s_pingId = type->AddMessageHandler("Ping", ParentPing, "control=button", "ParentThing::PingMSG");
  ParentThing::s_doubleId =
      type->AddMessageHandler("Double(value:integer):integer", DoubleMSG, nullptr, "ParentThing::DoubleMSG");
  ParentThing::s_enumIndex = type->AddEnumValue("GAME_EVENTS", "GAME_EVENT___LEVEL_START", 1);
  type->Finalize();
  return type;
}

EntityType* RegisterChildThing() {
  EntityType* type = new EntityType("ChildThing", ParentThing::s_type);
  ChildThing::s_type = type;
  type->SetFactory(CreateChildThing);
  // Takes a name that the parent already uses, with other accessors; the same is done for Ping
  // below. This gives the tests an override to look up.
  type->AddIntegerProperty("level", GetChildLevel, "ChildThing::GetLevel", SetChildLevel, "ChildThing::SetLevel",
                           "control=integer", "int");
  type->AddMessageHandler("Ping", ChildPing, nullptr, "ChildThing::PingMSG");
  ChildThing::s_hopId = type->AddMessageHandler("Hop", HopMSG, nullptr, "ChildThing::HopMSG");
  type->AddEnumValue("GAME_EVENTS", "GAME_EVENT___LEVEL_END", 2);
  type->Finalize();
  // The target property of the parent admits only children: registered
  // after the child type exists, so the parent is finalised again.
  ParentThing::s_targetId = ParentThing::s_type
                                ->AddEntityPropertyOf(type, "target", GetTarget, "ParentThing::GetTarget", SetTarget,
                                                      "ParentThing::SetTarget", "control=entity", "Entity*")
                                ->m_globalId;
  ParentThing::s_type->Finalize();
  return type;
}

void EntityFixture::SetUp() {
  OpenTestScriptRuntime(&m_types, &m_registry);
  RegisterParentThing();
  RegisterChildThing();
}

void EntityFixture::Delete(Entity* entity) {
  // Taken off the list before it is deleted, otherwise the teardown would delete it a second time.
  m_entities.erase(std::remove(m_entities.begin(), m_entities.end(), entity), m_entities.end());
  DeleteEntity(entity);
}

void EntityFixture::TearDown() {
  // Newest first, so an entity goes before those that were made earlier.
  for (auto it = m_entities.rbegin(); it != m_entities.rend(); ++it) DeleteEntity(*it);
  m_entities.clear();
  // The types go only after the last entity, since entities point to their type, and the child
  // goes before the parent it is based on.
  delete ChildThing::s_type;
  delete ParentThing::s_type;
  ChildThing::s_type = nullptr;
  ParentThing::s_type = nullptr;
  CloseTestScriptRuntime(&m_types, &m_registry);
}
