#pragma once
// The script language's built-in functions, values and enumerations: one
// entity type named "builtin" that keeps, per builtin, its signature and
// handler. Compiled script code calls the handlers directly, with the module
// and one argument block of cells: the result first when the signature has
// one (a vector takes 3 cells, a quaternion 4, a biginteger 2), then the
// arguments in signature order. String results are new heap texts (memory
// category 64) that the receiving string cell owns; string arguments are
// cells holding a text pointer (null for the empty text).
//
// The module also owns the scripts' random generator and their log files,
// and keeps the dump tables scripts write (text tables saved to files).
//
// Handles: a log file's handle is its slot in the module's list, a dump
// table's its slot in the dump-table list. Closing empties the slot and
// never moves another file or table, so every other handle stays valid; a
// handle that names no open slot does nothing. Dump-table slots are reused
// (the first empty one); log-file slots are not, so a stale log handle can
// never reach a newer file.
#include <cstdint>

#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/assocmap.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class AsciiTable;
class BuiltinModule;
class FileBuffer;
class MersenneTwister;

const int kBuiltinMemoryCategory = 72;
const int kBuiltinTextCategory = 64;
const int kBuiltinLogFileCategory = 64;
const int kDumpTableMemoryCategory = 101;

// A builtin's handler: the module and the argument block.
typedef void (*BuiltinHandler)(BuiltinModule* module, ValueCell* args);
// A builtin value's getter: writes the value's cells (vectors write four
// floats, the fourth 0).
typedef void (*BuiltinValueGetter)(BuiltinModule* module, ValueCell* out);

struct BuiltinFunction {
  CategoryStr<kBuiltinMemoryCategory> signature;
  BuiltinHandler handler;
  // The registered handler name after its last ':' ("sin_handler").
  CategoryStr<kBuiltinMemoryCategory> handlerName;
};

struct BuiltinValue {
  DataType* type;
  BuiltinValueGetter getter;
  CategoryStr<kBuiltinMemoryCategory> handlerName;
};

class BuiltinModule : public EntityType {
public:
  // Registers itself as the module global (a second module is reported and
  // not registered) and creates its generator seeded with 5489.
  BuiltinModule();
  // Clears the global when it is this module, closes the log files and
  // frees the value map, the builtin list and the generator. Dump tables
  // still open are freed without being written.
  ~BuiltinModule() override;

  // Appends the builtin; nothing is registered with the message registry.
  void AddBuiltin(const char* signature, BuiltinHandler handler, const char* handlerName);
  // Registers the property signature "name:type" and keeps the getter under
  // the property id; false when the registration conflicted.
  bool AddBuiltinValue(DataType* type, const char* name, BuiltinValueGetter getter, const char* handlerName);

  int GetBuiltinCount() const { return m_builtins.Count(); }
  const BuiltinFunction& GetBuiltin(int index) const { return m_builtins[index]; }
  // The first builtin registered with exactly this signature, or null.
  const BuiltinFunction* FindBuiltin(const char* signature) const;
  // Runs the builtin with exactly this signature; false when there is none.
  bool CallBuiltin(const char* signature, ValueCell* args);
  // Gives the builtin with exactly this signature another handler (a test
  // records what an editor-only builtin was asked); false when there is none.
  bool ReplaceBuiltinHandler(const char* signature, BuiltinHandler handler);

  const BuiltinValue* FindValue(int32_t propertyId) const;
  int GetValueCount() const { return static_cast<int>(m_values.GetCount()); }
  // Writes the value's cells (out must hold 4); false for an unknown id.
  bool GetValue(int32_t propertyId, ValueCell* out);

  MersenneTwister& GetRandom() { return *m_random; }
  // Replaces the generator by a new one seeded with seed.
  void ReseedRandom(uint32_t seed);

  // --- Log files.
  // Creates (or empties) path for writing; the new slot's handle, or -1
  // (nothing changes) when it cannot be opened, a missing folder included.
  int32_t CreateLogFile(const char* path);
  // Appends the text's bytes as they are (a line feed stays one byte) and
  // flushes; false for a handle without a file.
  bool WriteToLogFile(int32_t handle, const char* text);
  // Closes the file and empties its slot; false for a handle without a file.
  bool CloseLogFile(int32_t handle);
  int GetLogFileSlotCount() const { return m_logFiles.Count(); }
  bool IsLogFileOpen(int32_t handle) const;

  // --- The editor's selection, which "editor_numselectednodes:integer" and
  // "editor_getselectednode(integer):entity" answer. This runtime has no
  // editor: only a test sets one (SetEditorSelectionForTesting); by default
  // it is empty, so the count is 0 and every node null. A selected entity
  // that is deleted reads null; an index outside the selection gives null.
  void SetEditorSelectionForTesting(Entity* const* nodes, int count);
  int GetEditorSelectionCount() const { return m_editorSelection.Count(); }
  Entity* GetEditorSelectedNode(int index) const;

private:
  FileBuffer* GetLogFile(int32_t handle) const;

  vec<BuiltinFunction> m_builtins;
  AssocMap<int32_t, BuiltinValue> m_values;
  vec<FileBuffer*> m_logFiles;
  MersenneTwister* m_random;
  vec<EntityRef> m_editorSelection;
};

// Creates the module global and registers, in this order, the enumerations
// "LANGUAGE" and "PLATFORM", the builtin functions and the builtin values.
// A second call while the module exists returns it unchanged.
BuiltinModule* RegisterBuiltinModule();
// Destroys the module global (process end and tests).
void DestroyBuiltinModule();
BuiltinModule* GetBuiltinModule();
// Counts the modules that became the global; typed callers keep the
// generation their handler lookup belongs to.
uint32_t GetBuiltinModuleGeneration();

// What builtins reach of subsystems built on the script runtime, installed
// by the engine when those exist; a builtin whose service is missing does
// nothing (or answers its empty value).
struct BuiltinServices {
  void (*disableCurrentLoadScreen)() = nullptr;
  // "GetAsset": the registered asset of the named asset type at the path,
  // or null; nothing is loaded.
  Entity* (*findAsset)(const char* typeName, const char* path) = nullptr;
  // The network manager singleton, or null.
  Entity* (*getNetworkManager)() = nullptr;
};
void SetBuiltinServices(const BuiltinServices& services);
const BuiltinServices& GetBuiltinServices();

// The text the last "debugstring" stored.
const char* GetScriptDebugString();

// --- Dump tables (module globals).
// Creates an empty table named after path when path can be created for
// writing (the file is created and closed again); the handle, or -1.
int32_t CreateDumpTable(const char* path);
// A table parsed from the file's text (an unreadable file reads as empty).
int32_t CreateDumpTableFromFile(const char* path);
// The table of a handle, or null when the handle names no open table.
AsciiTable* GetDumpTable(int32_t handle);
// Writes the table's text form (all rows, unsorted) to path; false when the
// handle names no table or the file does not open.
bool WriteDumpTable(int32_t handle, const char* path);
// Writes the table to its own file name, deletes it and empties its slot.
bool CloseDumpTable(int32_t handle);
int GetDumpTableSlotCount();
// Deletes every open table without writing it and frees the list.
void FreeDumpTables();
