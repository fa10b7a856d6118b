#pragma once
// Script types: one Script per script module, built by the module's
// registration (the eight steps below, which authoring.h writes as a table):
//   1. construct the Script (name, module index, native base name, parent
//      script name or null, library flag, second flag);
//   2. SetRootBlock(0);
//   3. AddProperty per script property, in declaration order;
//   4. RegisterEnumValue per enumeration value of the module;
//   5. AddMember per member: "_root" first (access 3, parent -1, message -1,
//      the root body), then handlers, states, latent and plain functions;
//   6. the parameters and locals of every member (ScriptMember::AddParam);
//   7. Finalize (instance layout and entity type);
//   8. BuildMessageTable.
// Scripts live until the process ends (or ShutdownScripts in tests).
//
// Messages to an entity of a script type go to the script first: the message
// table says which member handles an id and whether it sits in the root
// block or a state; the handler of the innermost active block wins, and a
// state's handler runs only while that state is on the entity's task.
#include <cstdint>

#include "kernel/script/interface/datatype.h"
#include "kernel/script/runtime/task.h"
#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class Entity;
class EntityType;
class PropertyType;
class Script;

const int kScriptMemoryCategory = 61;
const int kScriptMemberMemoryCategory = 60;
const int kScriptDataMemoryCategory = 64;
const uint32_t kMessageTableBuckets = 101;
const uint32_t kNoMessage = 0xFFFFFFFFu;
// Member access as generated code passes it.
const int kAccessPublic = 3;
const int kAccessPrivate = 1;

struct ScriptProperty {
  int32_t m_flags;  // 0, 1 or 3; stored, not read
  Script* m_owner;
  PropertyType* m_propertyType;  // null when the id is unknown
  int32_t m_cellOffset;          // set by Script::Finalize
  const char* m_defaultText;     // null: the type's initial value
  const char* m_editorDescriptor;  // "" when none

  // Null when the property type is unknown.
  DataType* GetValueType() const;
  int GetCellCount() const;
  uint32_t GetId() const;
};

struct ScriptParam {
  Str m_name;
  DataType* m_type;
  // The member's result ("<return>"), listed after its parameters and locals.
  bool IsResult() const { return m_name == "<return>"; }
};

class ScriptMember {
public:
  ScriptMember(const char* name, int access, int parentBlock, uint32_t messageId, ScriptHandler handler,
               ScriptCoroutine body, ScriptFunction function, Script* owner);

  void AddParam(const char* name, DataType* type);
  // Cells of every parameter and local (and the result).
  int GetDeclaredCells() const;
  // Blocks: how many of the leading parameters are the block's arguments
  // (the rest are its locals).
  void SetArgumentCount(int count) { m_argumentCount = count; }
  int GetArgumentCount() const { return m_argumentCount; }

  const Str& GetName() const { return m_name; }
  int GetAccess() const { return m_access; }
  int GetParentBlock() const { return m_parentBlock; }
  uint32_t GetMessageId() const { return m_messageId; }
  ScriptHandler GetHandler() const { return m_handler; }
  ScriptCoroutine GetBody() const { return m_body; }
  ScriptFunction GetFunction() const { return m_function; }
  Script* GetOwner() const { return m_owner; }
  int GetParamCount() const { return m_params.Count(); }
  const ScriptParam& GetParam(int index) const { return m_params[index]; }

private:
  Str m_name;
  int32_t m_access;
  int32_t m_parentBlock;
  uint32_t m_messageId;
  ScriptHandler m_handler;
  ScriptCoroutine m_body;
  ScriptFunction m_function;
  Script* m_owner;
  vec<ScriptParam> m_params;
  int32_t m_argumentCount;
};

// Message table kinds.
enum MessageTableKind {
  MESSAGE_ROOT_HANDLER = 0,     // one handler, in the root block
  MESSAGE_STATE_HANDLER = 1,    // one handler, in a state
  MESSAGE_STATE_HANDLERS = 2,   // several, none in the root block
  MESSAGE_ROOT_AND_STATES = 3,  // several, one in the root block
};

struct MessageTableEntry {
  uint8_t m_kind;
  int32_t m_memberIndex;
  // The handler of m_memberIndex (null for -1), read without the member.
  ScriptHandler m_handler;
};

class Script {
public:
  static constexpr uint8_t kLibraryFlag = 1;
  static constexpr uint8_t kSecondFlag = 2;

  // Resolves the native base (an entity or asset type) and the parent script
  // by name; an unknown name leaves the link null.
  Script(const char* name, int moduleIndex, const char* nativeBaseName, const char* parentName, bool isLibrary,
         bool flag2);
  ~Script();

  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  void SetRootBlock(int block) { m_rootBlock = block; }
  // Appends the property, owned by the script at moduleIndex (-1: this
  // one; a script inherits its parent's properties owned by the parent), and
  // rebuilds the id map (a repeated id maps to the later property). Returns
  // the map's entry count.
  int AddProperty(int flags, uint32_t propertyId, const char* defaultText, const char* editorDescriptor,
                  int moduleIndex = -1);
  // Appends a member owned by the script at moduleIndex; null when the
  // member's index would not fit 16 bits.
  ScriptMember* AddMember(const char* name, int access, int parentBlock, uint32_t messageId, ScriptHandler handler,
                          ScriptCoroutine body, ScriptFunction function, int moduleIndex);
  // Lays out the instance data and creates the entity type on the native
  // base (null without one).
  DataType* Finalize();
  void BuildMessageTable();
  // The Script(Base) entity type: null without a native base, or when base
  // does not derive from it (with a warning), or for other kinds than
  // entity and asset types.
  DataType* CreateEntityType(DataType* base);
  // The type registered as "Name(NativeBase)".
  DataType* GetEntityType() const;
  // True when this script is target or descends from it through the parent
  // links (false for a null target).
  bool IsA(const Script* target) const {
    for (const Script* script = this; script; script = script->m_parentScript) {
      if (script == target) return true;
    }
    return false;
  }
  bool HasStates() const;
  // Whether the script's properties or its members' arguments and locals can
  // hold entity values (directly or inside lists, dicts and structs).
  bool HoldsEntityValues();
  // The properties that can hold entity values, as a deletion clears them:
  // their first cell, and the type of a list, dict or struct (null for a
  // plain entity or asset value).
  struct EntityValueCells {
    int32_t m_offset;
    DataType* m_container;
  };
  const vec<EntityValueCells>& GetEntityValueCells();
  bool FindHandlerInBlock(int block, uint32_t messageId, int* memberIndex) const;
  bool HasProperty(uint32_t propertyId) const;
  const char* GetPropertyDescriptor(uint32_t propertyId) const;
  bool HasNoDescriptor(uint32_t propertyId) const;
  // The index of the property in declaration order, -1 when unknown.
  int FindPropertyIndex(uint32_t propertyId) const;

  // --- Dispatch and script data.
  bool HandleMessage(Entity* entity, uint32_t messageId, ValueCell* args);
  // Runs the handler that parentType (this script or one it derives from)
  // registers for the message, on the same entity, as a script variant runs
  // an inherited handler it gives a body of its own. False when this script
  // does not derive from parentType or the parent does not handle it.
  bool HandleMessage(Entity* entity, uint32_t messageId, ValueCell* args, Script* parentType);
  static TaskHandle StartTask(Script* script, Entity* entity);
  bool RunMessageHandler(Entity* entity, int memberIndex, int localsBase, int argumentBase, ValueCell* args);
  // As RunMessageHandler on the entity's task, already looked up.
  bool RunMessageHandlerOnTask(Task* task, Entity* entity, int memberIndex, int localsBase, int argumentBase,
                               ValueCell* args);
  void CreateInstanceData(Entity* entity);
  void DestroyInstanceData(Entity* entity);
  void GetPropertyValue(const ValueCell* scriptData, int index, ValueCell* out) const;
  void SetPropertyValue(Entity* entity, ValueCell* scriptData, int index, const ValueCell* in) const;

  // --- Fields.
  const Str& GetName() const { return m_name; }
  int GetModuleIndex() const { return m_moduleIndex; }
  int GetRootBlock() const { return m_rootBlock; }
  int GetInstanceSize() const { return m_instanceSize; }
  Script* GetParentScript() const { return m_parentScript; }
  DataType* GetNativeBase() const { return m_nativeBase; }
  uint8_t GetFlags() const { return m_flags; }
  bool IsLibrary() const { return (m_flags & kLibraryFlag) != 0; }
  int GetPropertyCount() const { return m_properties.Count(); }
  const ScriptProperty& GetProperty(int index) const { return m_properties[index]; }
  int GetMemberCount() const { return m_members.Count(); }
  ScriptMember* GetMember(int index) const { return m_members[index]; }
  // Null when the message id is not in the table.
  const MessageTableEntry* FindMessageEntry(uint32_t messageId) const { return m_messageTable.Find(messageId); }
  int GetMessageTableCount() const { return m_messageTable.GetCount(); }
  // The authoring module the script was registered from (null for none):
  // typed property access by index checks it.
  const void* GetAuthoringSource() const { return m_authoringSource; }
  void SetAuthoringSource(const void* source) { m_authoringSource = source; }

private:
  // RunMessageHandlerOnTask with the member's handler in hand (null: false).
  static inline bool RunHandlerOnTask(Task* task, Entity* entity, ScriptHandler handler, int localsBase,
                                      int argumentBase, ValueCell* args);
  // Enters property `index` into the id map.
  void MapProperty(int index);

  vec<uint32_t> m_propertyMapKeys;   // sorted ids
  vec<int32_t> m_propertyMapValues;  // property index per id
  vec<ScriptProperty> m_properties;
  vec<ScriptMember*> m_members;
  HashMap<uint32_t, MessageTableEntry> m_messageTable;
  Str m_name;
  int32_t m_instanceSize;
  int32_t m_moduleIndex;
  int32_t m_rootBlock;
  Script* m_parentScript;
  DataType* m_nativeBase;
  uint8_t m_flags;
  const void* m_authoringSource;
  int8_t m_holdsEntityValues;  // -1 until asked after the last change
  vec<EntityValueCells> m_entityValueCells;  // made with m_holdsEntityValues
};

// --- The script table, by module index.
void RegisterScript(Script* script, int moduleIndex);
Script* GetScriptByModuleIndex(int moduleIndex);
int GetScriptCount();
// First script whose name equals name, letter case ignored; null when none.
Script* FindScript(const char* name);
// Module index of the first library script named name, or -1.
int GetLibraryIndex(const char* name);

// --- Library entities, one slot per script table entry.
Entity* GetLibraryEntity(const Str& typeName);
Entity* GetLibraryEntityByModuleIndex(int moduleIndex);
void CreateLibraryEntities();
void ResetLibraryEntities();
// Deletes the library entities and empties their slots (process end).
void DeleteLibraryEntities();

// Destroys every script, library entity and the tables (process end, tests).
void ShutdownScripts();

// Entities whose scripts can hold entity values are kept in a set; when an
// entity is deleted, every entity value of theirs that refers to it (a
// property, a task's argument or local, an element of a list, dict or struct
// held there) becomes null. Entity::~Entity calls it.
void ClearScriptReferencesTo(Entity* dying);
// Entity::SetTask, and the holder set keeps the entity's task (every task the
// runtime gives or takes from an entity goes through here).
void AttachScriptTask(Entity* entity, TaskHandle handle);
int GetScriptReferenceHolderCount();

// Script types over asset types are asset types themselves, made by the
// asset system (which sits above the runtime) with the fields of their
// base copied. Until it installs its maker such bases are refused.
typedef EntityType* (*ScriptAssetTypeMaker)(const char* name, EntityType* base);
void SetScriptAssetTypeMaker(ScriptAssetTypeMaker maker);

// --- "script_construct" and "script_destruct": their ids are registered
// with the engine's node types, before any script exists.
void SetScriptLifecycleMessageIds(uint32_t constructId, uint32_t destructId);
uint32_t GetScriptConstructMessageId();
uint32_t GetScriptDestructMessageId();
// Fragment instantiation switches "script_construct" off while it creates
// entities; on by default.
void SetSendScriptConstructMessages(bool send);
bool GetSendScriptConstructMessages();
