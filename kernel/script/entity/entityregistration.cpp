// The registered script type "Entity": its properties and native handlers.
#include <cstring>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/entityxml.h"
#include "kernel/script/entity/replication.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "libs/memory/allocatorids.h"
#include "libs/toolbox/strutils.h"

namespace {

// Memory category of the heap texts held by string cells.
const int kStringCellCategory = 64;

// The accessors and handlers receive the object as void*, and the cast checks nothing, so the
// thunks may only be registered on a type whose instances are Entity objects.
Entity* AsEntity(void* object) { return static_cast<Entity*>(object); }

// --- Property accessors.
const char* GetNameThunk(void* e) { return AsEntity(e)->GetName(); }
void SetNameThunk(void* e, const char* text) { AsEntity(e)->SetName(text); }
uint32_t GetFragmentIdThunk(void* e) { return AsEntity(e)->GetFragmentID(); }
// The signed session id is reinterpreted as unsigned to fit the integer getter: -1 leaves here as
// 0xFFFFFFFF, while the property is declared with the type text "int".
uint32_t GetSessionIdThunk(void* e) { return static_cast<uint32_t>(AsEntity(e)->GetSessionID()); }
const char* GetTypeNameThunk(void* e) { return AsEntity(e)->GetTypeName(); }
const char* GetScriptThunk(void* e) { return AsEntity(e)->GetScriptName(); }
void SetScriptThunk(void* e, const char* text) { AsEntity(e)->SetScript(text); }
uint8_t GetUseRealtimeThunk(void* e) { return AsEntity(e)->GetUseRealtime() ? 1 : 0; }
// Truth values cross this boundary as bytes. The getters hand out exactly 0 or 1, and the setters
// take every nonzero byte as true.
void SetUseRealtimeThunk(void* e, uint8_t value) { AsEntity(e)->SetUseRealtime(value != 0); }
uint8_t GetRecordInSavepointsThunk(void* e) { return AsEntity(e)->GetRecordInSavepoints() ? 1 : 0; }
void SetRecordInSavepointsThunk(void* e, uint8_t value) { AsEntity(e)->SetRecordInSavepoints(value != 0); }
uint32_t GetRefCountThunk(void* e) { return static_cast<uint32_t>(AsEntity(e)->GetRefCount()); }
uint8_t GetRunScriptThunk(void* e) { return AsEntity(e)->GetRunScript() ? 1 : 0; }
void SetRunScriptThunk(void* e, uint8_t value) { AsEntity(e)->SetRunScript(value != 0); }
uint8_t IsOpenThunk(void* e) { return AsEntity(e)->IsOpen() ? 1 : 0; }
void SetOpenThunk(void* e, uint8_t value) { AsEntity(e)->SetOpen(value != 0); }
const char* GetAutoNameThunk(void* e) { return AsEntity(e)->GetAutoName(); }
void SetAutoNameThunk(void* e, const char* text) { AsEntity(e)->SetAutoName(text); }

// --- Handlers. args: result cells first, then the arguments.
void ResumeScriptMSG(void* e, ValueCell*) { AsEntity(e)->RunScriptTask(); }

// A biginteger takes two cells, so the result fills cells 0 and 1 and the string argument starts
// at cell 2. The id goes into the second cell and the first is zeroed. The entity is not
// consulted, since the lookup works on the name alone.
void GetPropertyIDMSG(void*, ValueCell* args) {
  SetCellInt(args, 0);
  SetCellInt(args + 1, GetPropertyId(GetCellText(args + 2)));
}

// Cell 0 is the truth result and cells 1 and 2 hold the biginteger argument. Only the second of
// the two is read, matching where GetPropertyIDMSG puts an id.
void HasPropertyIDMSG(void* e, ValueCell* args) {
  SetCellTruth(args, AsEntity(e)->GetType()->HasProperty(GetCellInt(args + 2)));
}

// Same question as HasPropertyIDMSG, but asked by name: a string argument takes one cell, so it
// sits at cell 1 instead of 2. A null text is looked up as "".
void HasPropertyMSG(void* e, ValueCell* args) {
  const char* text = GetCellText(args + 1);
  SetCellTruth(args, AsEntity(e)->GetType()->HasProperty(GetPropertyId(text ? text : "")));
}

// Uses the cell layout of GetPropertyIDMSG: zero in cell 0, the id in cell 1, the name read from
// cell 2.
void GetMessageIDMSG(void*, ValueCell* args) {
  SetCellInt(args, 0);
  SetCellInt(args + 1, GetMessageId(GetCellText(args + 2)));
}

// Reads the id as an unsigned word, where the property counterpart reads a signed int;
// HasMessageMSG casts its looked-up id to uint32_t for the same call.
void HasMessageIDMSG(void* e, ValueCell* args) {
  SetCellTruth(args, AsEntity(e)->GetType()->HasMessage(GetCellWord(args + 2)));
}

void HasMessageMSG(void* e, ValueCell* args) {
  const char* text = GetCellText(args + 1);
  SetCellTruth(args, AsEntity(e)->GetType()->HasMessage(static_cast<uint32_t>(GetMessageId(text ? text : ""))));
}

void IsSuspendedMSG(void* e, ValueCell* args) { SetCellTruth(args, AsEntity(e)->IsSuspended()); }

// The script belongs to the entity's type, not to the entity itself. A type without a script
// answers false, and the name is compared without regard to case.
void HasScriptNameMSG(void* e, ValueCell* args) {
  Script* script = AsEntity(e)->GetType()->GetScript();
  SetCellTruth(args, script && StrEqualsNoCase(script->GetName().CStr(), GetCellText(args + 1)));
}

void IsOfTypeMSG(void* e, ValueCell* args) { SetCellTruth(args, AsEntity(e)->IsOfTypeName(GetCellText(args + 1))); }

// The name is a local string that dies on return, so the result cell is given its own heap copy,
// allocated under the category reserved for string cell texts.
void GetDisplayNameMSG(void* e, ValueCell* args) {
  const Str name = AsEntity(e)->GetDisplayName(true);
  SetCellText(args, StrDup(name.CStr(), kStringCellCategory, ALLOCATOR_DEFAULT));
}

}  // namespace

// Builds the type once and returns the existing one on later calls. Properties come first, then
// handlers, then the stopmode message, and Finalize closes the type after everything has been
// added. Each handler's declaration text must agree with the cell offsets its function uses: in
// "HasPropertyId(biginteger):truth" the result is cell 0 and the argument cells 1 and 2, so
// changing a declared type means changing the handler too.
EntityType* RegisterEntityType() {
  if (g_entityType) return g_entityType;
  EntityType* type = new EntityType("Entity", nullptr);
  // Published before the type is filled, so a nested call to this function during registration
  // would return this same object instead of starting a second one.
  g_entityType = type;
  type->SetFactory(EntityFactory);

  type->AddStringProperty("name", GetNameThunk, "Entity::GetName", SetNameThunk, "Entity::SetName", "control=string",
                          "const char*");
  // A null setter with an empty setter name registers a property without a way to write it; id,
  // typeName and refCount below are registered the same way.
  type->AddIntegerProperty("fragmentID", GetFragmentIdThunk, "Entity::GetFragmentID", nullptr, "",
                           "control=static|caption=Fragment ID|mode=unsigned", "unsigned int");
  type->AddIntegerProperty("id", GetSessionIdThunk, "Entity::GetSessionID", nullptr, "",
                           "control=string|caption=Session ID", "int");
  type->AddStringProperty("typeName", GetTypeNameThunk, "Entity::GetTypeName", nullptr, "", "control=static",
                          "const char*");
  type->AddStringProperty("script", GetScriptThunk, "Entity::GetScript", SetScriptThunk, "Entity::SetScript",
                          "control=script|type=*.qrx", "const char*");
  type->AddTruthProperty("useRealtime", GetUseRealtimeThunk, "Entity::GetUseRealtime", SetUseRealtimeThunk,
                         "Entity::SetUseRealtime", "control=truth", "bool");
  type->AddTruthProperty("recordInSavepoints", GetRecordInSavepointsThunk, "Entity::GetRecordInSavepoints",
                         SetRecordInSavepointsThunk, "Entity::SetRecordInSavepoints", "control=truth", "bool");
  type->AddIntegerProperty("refCount", GetRefCountThunk, "Entity::GetRefCount", nullptr, "", nullptr, "int");
  type->AddTruthProperty("runScript", GetRunScriptThunk, "Entity::GetRunScript", SetRunScriptThunk,
                         "Entity::SetRunScript", "control=truth|caption=Auto-resume script", "bool");
  type->AddTruthProperty("open", IsOpenThunk, "Entity::IsOpen", SetOpenThunk, "Entity::SetOpen", nullptr, "bool");
  // The returned descriptor is needed to hide the property, and it is tested because the add may
  // yield null.
  if (PropertyDescriptor* autoName = type->AddStringProperty("autoName", GetAutoNameThunk, "Entity::GetAutoName",
                                                             SetAutoNameThunk, "Entity::SetAutoName", nullptr,
                                                             "const char*"))
    autoName->SetHidden(true);

  // A declaration without parentheses takes no arguments, and one without a colon has no result,
  // so this handler ignores its cells.
  type->AddMessageHandler("ResumeScript", ResumeScriptMSG, nullptr, "Entity::ResumeScriptMSG");
  type->AddMessageHandler("GetPropertyId(string):biginteger", GetPropertyIDMSG, nullptr, "Entity::GetPropertyIDMSG");
  type->AddMessageHandler("HasPropertyId(biginteger):truth", HasPropertyIDMSG, nullptr, "Entity::HasPropertyIDMSG");
  type->AddMessageHandler("HasProperty(string):truth", HasPropertyMSG, nullptr, "Entity::HasPropertyMSG");
  type->AddMessageHandler("GetMessageId(string):biginteger", GetMessageIDMSG, nullptr, "Entity::GetMessageIDMSG");
  type->AddMessageHandler("HasMessageId(biginteger):truth", HasMessageIDMSG, nullptr, "Entity::HasMessageIDMSG");
  type->AddMessageHandler("HasMessage(string):truth", HasMessageMSG, nullptr, "Entity::HasMessageMSG");
  type->AddMessageHandler("IsSuspended:truth", IsSuspendedMSG, nullptr, "Entity::IsSuspendedMSG");
  type->AddMessageHandler("HasScript(string):truth", HasScriptNameMSG, nullptr, "Entity::HasScriptNameMSG");
  type->AddMessageHandler("IsOfType(string):truth", IsOfTypeMSG, nullptr, "Entity::IsOfTypeMSG");
  type->AddMessageHandler("GetDisplayName:string", GetDisplayNameMSG, nullptr, "Entity::GetDisplayNameMSG");

  // The struct type is added before the next handler, whose declaration names PropertyInstance as
  // its result. The global keeps the type for use outside this function.
  g_propertyInstanceType = type->AddStructType(kPropertyInstanceDeclaration);
  type->AddMessageHandler("CreatePropertyInstance(string):PropertyInstance", CreatePropertyInstanceMSG, nullptr,
                          "Entity::CreatePropertyInstanceMSG");

  type->AddMessageHandler("CloneSelf:entity", CloneSelfMSG, nullptr, "Entity::CloneSelfMSG");
  // Registered twice under one name: this form takes a single receiver, the next a list of them.
  // Each has its own handler because the argument cells differ. RemovePropertyReplication below is
  // paired in the same way.
  type->AddMessageHandler("AddPropertyReplication(propertyId:biginteger,reliable:truth,receiver:netparticipant)",
                          AddPropertyReplicationMSG, nullptr, "Entity::AddPropertyReplicationMSG");
  type->AddMessageHandler(
      "AddPropertyReplication(propertyId:biginteger,reliable:truth,receivers:list(netparticipant))",
      AddPropertyReplicationListMSG, nullptr, "Entity::AddPropertyReplicationListMSG");
  type->AddMessageHandler("ForceReplicateProperty(propertyId:biginteger)", ForceReplicatePropertyMSG, nullptr,
                          "Entity::ForceReplicatePropertyMSG");
  type->AddMessageHandler("RemovePropertyReplication(propertyId:biginteger,receiver:netparticipant)",
                          RemovePropertyReplicationMSG, nullptr, "Entity::RemovePropertyReplicationMSG");
  type->AddMessageHandler("RemovePropertyReplication(propertyId:biginteger,receivers:list(netparticipant))",
                          RemovePropertyReplicationListMSG, nullptr, "Entity::RemovePropertyReplicationListMSG");
  type->AddMessageHandler("ClearPropertyReplication(propertyId:biginteger)", ClearPropertyReplicationMSG, nullptr,
                          "Entity::ClearPropertyReplicationMSG");
  // Shares its name with the handler above and differs only in taking no property id, so the
  // declaration text is what tells the two apart.
  type->AddMessageHandler("ClearPropertyReplication", ClearAllPropertyReplicationMSG, nullptr,
                          "Entity::ClearAllPropertyReplicationMSG");
  type->AddMessageHandler("GetPropertyReplication(propertyId:biginteger):list(netparticipant)",
                          GetPropertyReplicationMSG, nullptr, "Entity::GetPropertyReplicationMSG");

  // Adds a message without a native handler. Only its id is kept, and
  // EntityRegistry::SendStopmodeUpdate passes that id to the scripts of the entities in its set.
  g_stopmodeUpdateMessageId = type->AddMessage("StopmodeUpdate");
  type->Finalize();
  return type;
}

// Deletes the type and resets the globals that registration filled. Clearing g_entityType matters
// most: RegisterEntityType returns early while it is set, so a stale pointer would be handed out
// instead of a new type being built. Deleting a null type does nothing.
void UnregisterEntityType() {
  delete g_entityType;
  g_entityType = nullptr;
  g_propertyInstanceType = nullptr;
  FreePropertyInstancePools();
  g_stopmodeUpdateMessageId = kNoMessage;
}
