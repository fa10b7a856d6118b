/*
 * Runs script modules without the engine: it opens a script runtime, creates entities, advances
 * the clocks and runs the tasks by hand, and records the messages the runtime reports. Two static
 * callbacks tie the runtime to the kit, with the kit as their context: Observe fills m_log, which
 * the query methods search, and Tap hands deliveries to the sink and the watchers. Both are
 * installed outside the kit object, so the destructor has to take them out again. A write or a
 * function call by an unknown name is reported as a kit fault, while the reads answer it with
 * cleared cells.
 */
#include "tests/support/scriptkit.h"

#ifndef VELMAR_KIT_WITHOUT_GTEST
#include <gtest/gtest.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/testscriptruntime.h"

ScriptKit::ScriptKit() : m_types(nullptr), m_entities(nullptr), m_loadScreen(false), m_updateHandler(nullptr) {
  OpenTestScriptRuntime(&m_types, &m_entities);
  // The ids come from the runtime just opened, so they are fetched anew for each kit and set back
  // to kNoMessage at teardown.
  const int construct = RegisterMessageSignature("script_construct");
  const int destruct = RegisterMessageSignature("script_destruct");
  SetScriptLifecycleMessageIds(static_cast<uint32_t>(construct), static_cast<uint32_t>(destruct));
  SetSendScriptConstructMessages(true);
  SetScriptMessageObserver(&ScriptKit::Observe, this);
  // Times and frame numbers start at zero, so a test does not depend on what an earlier kit left
  // in the clocks.
  SetClocks(0.0f, 0.0f, 0, 0);
}

ScriptKit::~ScriptKit() {
  // Newest first, so an entity goes before the older ones it may refer to. The global function is
  // called because the kit's own DeleteEntity erases from m_created, which would break this loop.
  for (auto it = m_created.rbegin(); it != m_created.rend(); ++it) ::DeleteEntity(it->Get());
  m_created.clear();
  ShutdownScripts();
  ClearTaskFreeLists();
  // The observer stays until the entities and scripts are gone, so messages sent during their
  // deletion still reach the log and the hook. It must go before the kit does, as it holds this
  // pointer.
  SetScriptMessageObserver(nullptr, nullptr);
  SetScriptDeliveryTap(nullptr, nullptr);
  SetScriptLifecycleMessageIds(kNoMessage, kNoMessage);
  CloseTestScriptRuntime(&m_types, &m_entities);
  SetClocks(0.0f, 0.0f, 0, 0);
}

void ScriptKit::CreateLibraryEntities() { ::CreateLibraryEntities(); }

Entity* ScriptKit::CreateEntity(const char* scriptName, const char* baseTypeName) {
  // Script "Door" on base "Entity" asks for the type "Door(Entity)". A name that resolves to
  // nothing, or to a type that is no entity type, gives null.
  const std::string name = std::string(scriptName) + "(" + baseTypeName + ")";
  DataType* type = ResolveDataType(name.c_str());
  if (!type || type->GetKind() != DATATYPE_ENTITY) return nullptr;
  Entity* entity = static_cast<EntityType*>(type)->CreateInstance(0);
  if (entity) m_created.push_back(EntityRef(entity));
  return entity;
}

Entity* ScriptKit::CreateNativeEntity(const char* typeName) {
  DataType* type = FindDataTypeByName(typeName);
  if (!type || type->GetKind() != DATATYPE_ENTITY) return nullptr;
  Entity* entity = static_cast<EntityType*>(type)->CreateInstance(0);
  if (entity) m_created.push_back(EntityRef(entity));
  return entity;
}

void ScriptKit::DeleteEntity(Entity* entity) {
  // The handler is a raw pointer, so it is cleared here; the next Step would otherwise send to a
  // deleted entity.
  if (entity == m_updateHandler) m_updateHandler = nullptr;
  // Erased while the entity still lives, because the match goes through ref.Get(). Without this
  // the destructor would come to the same entity again.
  m_created.erase(std::remove_if(m_created.begin(), m_created.end(),
                                 [entity](const EntityRef& ref) { return ref.Get() == entity; }),
                  m_created.end());
  ::DeleteEntity(entity);
}

// The clocks move before the tasks run and the frame counters after them, so a task sees the new
// time with the old frame number. From zero, Step(0.5, 0.5) runs the tasks at real time 0.5, game
// time 0.25 and frame 0.
void ScriptKit::Step(float realSeconds, float timeScale) {
  const float scaled = realSeconds * timeScale;
  SetRealSecondsTotal(GetRealSecondsTotal() + realSeconds);
  SetGameSecondsTotal(GetGameSecondsTotal() + scaled);
  // The script update: the handler's pre message, every entity with a task
  // and a script that runs, the handler's post message.
  ValueCell none[kMaxValueCells] = {};
  if (m_updateHandler) DeliverScriptMessage(nullptr, m_updateHandler, ScriptMessageId("preScriptUpdate"), none);
  // Counted references, as the scene root holds them: a script may delete
  // a later entity of the list.
  vec<Entity*> collected;
  m_entities->CollectScriptUpdateEntities(collected);
  vec<EntityRef> due;
  for (int i = 0; i < collected.Count(); ++i) due.PushBack(EntityRef(collected[i]));
  for (int i = 0; i < due.Count(); ++i) {
    Entity* entity = due[i].Get();
    // An entity deleted earlier in this pass reads as null and is skipped. With a scaled time of
    // 0, as in Step(0.5, 0), only entities on real time run.
    if (entity && (entity->GetUseRealtime() || scaled > 0.0f)) entity->RunScriptTask();
  }
  if (m_updateHandler) DeliverScriptMessage(nullptr, m_updateHandler, ScriptMessageId("postScriptUpdate"), none);
  if (!m_loadScreen) SetGameFrameCounter(GetGameFrameCounter() + 1);
  SetRealFrameCounter(GetRealFrameCounter() + 1);
}

void ScriptKit::StepFrames(int count, float realSeconds, float timeScale) {
  for (int i = 0; i < count; ++i) Step(realSeconds, timeScale);
}

void ScriptKit::SetClocks(float realSeconds, float gameSeconds, int32_t realFrame, int32_t gameFrame) {
  SetRealSecondsTotal(realSeconds);
  SetGameSecondsTotal(gameSeconds);
  SetRealFrameCounter(realFrame);
  SetGameFrameCounter(gameFrame);
}

bool ScriptKit::Send(Entity* entity, const char* signature, ValueCell* cells) {
  ValueCell none[kMaxValueCells] = {};
  const int registered = RegisterMessageSignature(signature);
  // When registration answers -1, the id is computed from the signature instead, so the message is
  // delivered either way.
  const uint32_t id = registered != -1 ? static_cast<uint32_t>(registered) : ScriptMessageId(signature);
  return DeliverScriptMessage(nullptr, entity, id, cells ? cells : none);
}

void ScriptKit::Observe(void* context, Entity* sender, Entity* receiver, uint32_t messageId, bool handled) {
  ScriptKit* kit = static_cast<ScriptKit*>(context);
  kit->m_log.push_back(RecordedMessage{sender, receiver, messageId, handled});
  // The record is logged before the hook runs, so the hook finds it in GetLog(). The reference
  // points into m_log and holds only until the log grows or is cleared; a hook that sends messages
  // has to copy what it needs first.
  if (kit->m_hook) kit->m_hook(kit->m_hookContext, kit->m_log.back());
}

void ScriptKit::TapDeliveries(const std::vector<std::string>& scriptNames, DeliverySink sink, bool amongThemselves) {
  m_tapped = scriptNames;
  m_tapAmongThemselves = amongThemselves;
  // Tap and UpdateTap test the sink, not the names, so an empty list stores an empty sink and
  // thereby ends the tap, whatever sink was passed.
  m_tapSink = scriptNames.empty() ? DeliverySink() : std::move(sink);
  UpdateTap();
}

void ScriptKit::WatchDeliveries(const std::vector<std::string>& scriptNames, DeliveryWatcher watcher,
                                bool amongThemselves) {
  // An empty name list is refused because Tap takes it as the mark of a watcher of one entity.
  if (scriptNames.empty() || !watcher) return;
  m_watchers.push_back(Watcher{scriptNames, std::move(watcher), amongThemselves, EntityRef()});
  UpdateTap();
}

void ScriptKit::WatchDeliveriesTo(Entity* target, DeliveryWatcher watcher) {
  if (!target || !watcher) return;
  // No names marks a watcher of one entity. With amongThemselves true, Tap skips the sender test,
  // so what the entity sends itself is seen too.
  m_watchers.push_back(Watcher{{}, std::move(watcher), true, EntityRef(target)});
  UpdateTap();
}

// The sink and the watchers share one runtime tap. It stays installed while either is there, so
// ending the sink does not silence the watchers.
void ScriptKit::UpdateTap() {
  const bool tapping = m_tapSink || !m_watchers.empty();
  SetScriptDeliveryTap(tapping ? &ScriptKit::Tap : nullptr, tapping ? this : nullptr);
}

void ScriptKit::Tap(void* context, const ScriptDelivery& delivery) {
  ScriptKit* kit = static_cast<ScriptKit*>(context);
  // The sender is tested only without amongThemselves. A null sender never counts as tapped, so
  // what the test itself sends gets through.
  if (kit->m_tapSink && Tapped(kit->m_tapped, delivery.target) &&
      (kit->m_tapAmongThemselves || !Tapped(kit->m_tapped, delivery.sender))) {
    kit->m_tapSink(DescribeDelivery(delivery.target, delivery.messageId, delivery.cells));
  }
  // A watcher may add watchers: by index.
  for (size_t i = 0; i < kit->m_watchers.size(); ++i) {
    // The size is read again each round, so a watcher added during a call is offered this same
    // delivery. The reference is taken afresh too, since adding one may move the elements.
    const Watcher& watcher = kit->m_watchers[i];
    // A watcher of one entity (no names) takes nothing once it is gone.
    if (watcher.scriptNames.empty() ? watcher.target.Get() != delivery.target : !Tapped(watcher.scriptNames, delivery.target))
      continue;
    if (!watcher.amongThemselves && Tapped(watcher.scriptNames, delivery.sender)) continue;
    // Called through a copy: if the call adds a watcher, the vector may reallocate and destroy the
    // stored function while it runs.
    DeliveryWatcher call = watcher.watcher;
    call(delivery);
  }
}

// Climbs from the entity's script through its parents until a name matches: for C derived from B
// derived from A, the list {"A"} matches C. A null entity or one without a script matches nothing.
bool ScriptKit::Tapped(const std::vector<std::string>& scriptNames, const Entity* receiver) {
  const EntityType* type = receiver ? receiver->GetType() : nullptr;
  for (const Script* script = type ? type->GetScript() : nullptr; script; script = script->GetParentScript()) {
    if (std::find(scriptNames.begin(), scriptNames.end(), script->GetName().CStr()) != scriptNames.end()) return true;
  }
  return false;
}

namespace {
std::string DeliveredNumber(float value) {
  char text[32];
  // %g keeps six significant digits, which hides float noise: 0.1f reads "0.1", and 1000000 reads
  // "1e+06".
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}
std::string DeliveredEntity(const Entity* entity) { return entity && entity->GetName() ? entity->GetName() : "null"; }
std::string DeliveredValue(DataType* type, const ValueCell* cells) {
  // A missing type counts as DATATYPE_NOTHING and so ends in the default "...".
  switch (type ? type->GetKind() : DATATYPE_NOTHING) {
    case DATATYPE_NUMBER:
      return DeliveredNumber(CellTraits<float>::Read(cells));
    case DATATYPE_INTEGER:
      return std::to_string(CellTraits<int32_t>::Read(cells));
    case DATATYPE_TRUTH:
      return CellTraits<bool>::Read(cells) ? "true" : "false";
    case DATATYPE_ENTITY:
      return DeliveredEntity(GetCellEntity(cells));
    case DATATYPE_VECTOR: {
      const Vector v = CellTraits<Vector>::Read(cells);
      return "(" + DeliveredNumber(v.x) + "," + DeliveredNumber(v.y) + "," + DeliveredNumber(v.z) + ")";
    }
    case DATATYPE_QUATERNION:
      return "q";
    default:
      return "...";
  }
}
// The name the receiver's handler of the message is registered under (a
// derived script holds its parents' members too).
std::string HandlerName(const Entity* receiver, uint32_t messageId) {
  const Script* script = receiver && receiver->GetType() ? receiver->GetType()->GetScript() : nullptr;
  for (int i = 0; script && i < script->GetMemberCount(); ++i) {
    const ScriptMember* member = script->GetMember(i);
    if (member->GetMessageId() == messageId) return member->GetName().CStr();
  }
  // No member carries the id, as with a receiver that has no script: the registry's bare name
  // stands in, or "?" for an id it does not know.
  const MessageType* type = FindMessageType(messageId);
  return type ? type->GetBareName().CStr() : "?";
}
}  // namespace

std::vector<std::string> ScriptKit::DeliveredArguments(uint32_t messageId, const ValueCell* cells) {
  std::vector<std::string> arguments;
  const MessageType* type = FindMessageType(messageId);
  // Entry 0 is the result, so arguments start at 1. Offsets count from the start of cells, result
  // included. An unknown message or null cells gives an empty list.
  for (int i = 1; type && cells && i < type->GetEntryCount(); ++i) {
    const MessageTypeEntry& entry = type->GetEntry(i);
    arguments.push_back(DeliveredValue(entry.m_valueType, cells + entry.m_cellOffset));
  }
  return arguments;
}

// A receiver "door" whose handler is spelled Open, given the number 1.5 and true, reads "door:
// Open(1.5,true)".
std::string ScriptKit::DescribeDelivery(Entity* receiver, uint32_t messageId, const ValueCell* cells) {
  std::string arguments;
  for (const std::string& argument : DeliveredArguments(messageId, cells)) {
    arguments += (arguments.empty() ? "" : ",") + argument;
  }
  return DeliveredEntity(receiver) + ": " + HandlerName(receiver, messageId) + "(" + arguments + ")";
}

// Returns copies, so the result outlives ClearLog. Entities are compared by address and never
// followed, so one that has since been deleted can still be asked about.
std::vector<RecordedMessage> ScriptKit::ReceivedBy(const Entity* entity) const {
  std::vector<RecordedMessage> out;
  for (const RecordedMessage& m : m_log) {
    if (m.receiver == entity) out.push_back(m);
  }
  return out;
}

std::vector<RecordedMessage> ScriptKit::SentBy(const Entity* entity) const {
  std::vector<RecordedMessage> out;
  for (const RecordedMessage& m : m_log) {
    // A null entity picks out the messages recorded without a sender, such as those from Send.
    if (m.sender == entity) out.push_back(m);
  }
  return out;
}

int ScriptKit::CountReceived(const Entity* entity, const char* signature) const {
  const uint32_t id = ScriptMessageId(signature);
  int count = 0;
  // Counts unhandled messages as well; the handled flag plays no part.
  for (const RecordedMessage& m : m_log) count += (m.receiver == entity && m.messageId == id) ? 1 : 0;
  return count;
}

int ScriptKit::CountSent(const Entity* entity, const char* signature) const {
  const uint32_t id = ScriptMessageId(signature);
  int count = 0;
  for (const RecordedMessage& m : m_log) count += (m.sender == entity && m.messageId == id) ? 1 : 0;
  return count;
}

bool ScriptKit::EnterState(Entity* entity, const char* stateName) {
  Script* script = entity && entity->GetType() ? entity->GetType()->GetScript() : nullptr;
  Task* task = entity ? GetTaskFromHandle(entity->GetTask()) : nullptr;
  if (!script || !task) return false;
  for (int i = 0; i < script->GetMemberCount(); ++i) {
    const ScriptMember* member = script->GetMember(i);
    // Members without a body are passed over, so a function that shares the state's name is not
    // taken for it.
    if (!member->GetBody() || std::strcmp(member->GetName().CStr(), stateName) != 0) continue;
    if (!task->EnterBlockAbove(script->GetRootBlock(), member->GetBody(), i, entity, nullptr, 0)) return false;
    // Ends the wait the task was in before, so that it does not hold back the newly entered state.
    task->CancelWait();
    return true;
  }
  return false;
}

void ScriptKit::GetProperty(Entity* entity, const char* name, ValueCell* out) const {
  // Cleared first, so an unknown name or a null entity reads as zero cells rather than old
  // contents. All kMaxValueCells are written, so out must have room for them.
  ClearCells(out, kMaxValueCells);
  const int id = GetPropertyId(name);
  if (id == -1 || !entity) return;
  entity->GetProperty(id, out);
}

void ScriptKit::GetProperty(Entity* entity, ScriptPropertyId id, ValueCell* out) const {
  ClearCells(out, kMaxValueCells);
  if (entity) entity->GetProperty(static_cast<int32_t>(id.id), out);
}

void ScriptKit::SetProperty(Entity* entity, ScriptPropertyId id, const ValueCell* value) {
  if (entity) entity->SetProperty(static_cast<int32_t>(id.id), value);
}

std::string ScriptKit::TextProperty(Entity* entity, const char* name) const {
  ValueCell cells[kMaxValueCells] = {};
  GetProperty(entity, name, cells);
  const char* text = GetCellText(cells);
  return text ? text : "";
}

bool ScriptKit::Declares(Entity* entity, const char* name) const {
  const int id = GetPropertyId(name);
  const EntityType* type = entity ? entity->GetType() : nullptr;
  // A known id is not enough, since the name may belong to another type; this entity's type must
  // have the property itself.
  return id != -1 && type && type->HasProperty(id);
}

namespace {
// Programs without a test framework (the fuzz replays) stop at a kit fault.
void ReportKitFault(const std::string& message) {
#ifdef VELMAR_KIT_WITHOUT_GTEST
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
#else
  // ADD_FAILURE marks the test as failed but lets it run on, so callers still have to return after
  // a fault.
  ADD_FAILURE() << message;
#endif
}
}  // namespace

// A write the entity cannot take would leave a fixture silently unset.
void ScriptKit::SetProperty(Entity* entity, const char* name, const ValueCell* value) {
  const EntityType* type = entity ? entity->GetType() : nullptr;
  if (!Declares(entity, name)) {
    ReportKitFault(std::string("no property \"") + name + "\" to write on " +
                       (type ? type->GetName().CStr() : "a null entity"));
    return;
  }
  // Declares has already shown that the entity, its type and the id exist, so the lookup cannot
  // give -1 here.
  entity->SetProperty(GetPropertyId(name), value);
}

Task* ScriptKit::GetTask(const Entity* entity) const { return entity ? GetTaskFromHandle(entity->GetTask()) : nullptr; }

bool ScriptKit::CallFunction(Entity* entity, const char* name, ValueCell* cells) {
  const EntityType* type = entity ? entity->GetType() : nullptr;
  Script* script = type ? const_cast<Script*>(type->GetScript()) : nullptr;
  for (int i = 0; script && i < script->GetMemberCount(); ++i) {
    const ScriptMember* member = script->GetMember(i);
    if (!member->GetFunction() || std::string(member->GetName().CStr()) != name) continue;
    // The function works on the caller's cells, which is how CallFunctionFor can read the result
    // from the front of its array afterwards.
    Task::CallFunction(GetTask(entity), member->GetFunction(), cells, entity, script);
    return true;
  }
  // Reached for a null entity, a type without a script, or a name that no member with a function
  // bears.
  ReportKitFault(std::string("no plain function \"") + name + "\" on " + (type ? type->GetName().CStr() : "a null entity"));
  return false;
}
