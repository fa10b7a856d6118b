/*
 * Keeps the one registered builtin module of the script system, along with its random generator,
 * log files and editor selection, plus a list of text dump tables that lives beside it.
 * RegisterBuiltinModule creates the module, whose constructor puts it in g_module, then fills in
 * enum values, functions and value getters before finalizing it. Calls then go by signature and
 * values by property id, each ending in a stored handler that receives the module. Log files and
 * dump tables are handed out as integer handles, which are list indexes, and closing one leaves a
 * null slot so the other handles stay valid. Destroying the registered module also frees the dump
 * tables.
 */
#include "kernel/script/builtin/builtinmodule.h"

#include <cstring>
#include <new>

#include "kernel/script/builtin/builtinregistration.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/asciitable.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/randomnumbers.h"

namespace {

BuiltinModule* g_module = nullptr;
// Goes up by one each time a module becomes the registered one, so a replacement can be told apart
// even if it gets the same address.
uint32_t g_moduleGeneration = 0;

// Pairs with DeleteObject: the memory comes from TrackedNew, so plain delete must not be used on
// the result. Arguments are passed by value, and a failed allocation gives null without running
// the constructor.
template <typename T, typename... A>
T* NewObject(int category, A... arguments) {
  void* block = TrackedNew(sizeof(T), category, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
  return block ? new (block) T(arguments...) : nullptr;
}

// Accepts null, which lets callers walk lists that contain closed slots. The destructor must run
// before FreeMem, since placement new built the object.
template <typename T>
void DeleteObject(T* object) {
  if (!object) return;
  object->~T();
  FreeMem(object);
}

// The part of a registered handler name after its last ':'.
const char* ShortHandlerName(const char* name) {
  if (!name) return "";
  // "Module::PrintLine" gives "PrintLine", and a name without a colon comes back whole. The result
  // points into name and is not a copy.
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

// --- Dump tables.

struct DumpTable {
  explicit DumpTable(const char* path) : fileName(path), changed(false) {}
  AsciiTable table;
  CategoryStr<kDumpTableMemoryCategory> fileName;
  bool changed;  // set by every edit; nothing reads it
};

// The list is built on first use and outlives any single module, which is why FreeDumpTables has
// to empty it explicitly.
vec<DumpTable*>& DumpTables() {
  static vec<DumpTable*> tables(kDumpTableMemoryCategory, ALLOCATOR_DEFAULT);
  return tables;
}

DumpTable* FindDumpTable(int32_t handle) {
  vec<DumpTable*>& tables = DumpTables();
  return handle >= 0 && handle < tables.Count() ? tables[handle] : nullptr;
}

// The first empty slot, or a new one at the end; -1 when the list cannot grow.
int32_t StoreDumpTable(DumpTable* table) {
  vec<DumpTable*>& tables = DumpTables();
  for (int32_t i = 0; i < tables.Count(); ++i) {
    if (!tables[i]) {
      tables[i] = table;
      return i;
    }
  }
  if (!tables.PushBack(table)) return -1;
  return tables.Count() - 1;
}

// Takes ownership of the table: when it cannot be stored it is deleted here, so callers need no
// cleanup. A null table, from a failed allocation, simply gives -1.
int32_t AddDumpTable(DumpTable* table) {
  if (!table) return -1;
  const int32_t handle = StoreDumpTable(table);
  if (handle < 0) DeleteObject(table);
  return handle;
}

// Writes text to path as a text file; false when it does not open.
bool WriteTextFile(const char* path, const char* text) {
  FileBuffer file(path, kFileWrite);
  if (!file.IsOpen()) return false;
  file.Write(text, static_cast<int32_t>(std::strlen(text)));
  return file.Flush();
}

}  // namespace

// ---------------------------------------------------------------- module

BuiltinModule::BuiltinModule()
    : EntityType("builtin", nullptr),
      m_builtins(kBuiltinMemoryCategory, ALLOCATOR_DEFAULT),
      m_values(kBuiltinMemoryCategory, ALLOCATOR_DEFAULT, false),
      m_logFiles(kBuiltinLogFileCategory, ALLOCATOR_DEFAULT),
      m_random(NewObject<MersenneTwister>(kBuiltinMemoryCategory, MersenneTwister::kDefaultSeed)),
      m_editorSelection(kBuiltinMemoryCategory, ALLOCATOR_DEFAULT) {
  if (g_module) {
    FormLogLine("BuiltinModule: a second module was created; the first stays registered\n");
  } else {
    g_module = this;
    ++g_moduleGeneration;
  }
}

BuiltinModule::~BuiltinModule() {
  // Only the registered module owns the dump tables; a second module that never reached g_module
  // must leave both alone.
  if (g_module == this) {
    g_module = nullptr;
    FreeDumpTables();
  }
  for (int i = 0; i < m_logFiles.Count(); ++i) DeleteObject(m_logFiles[i]);
  m_logFiles.FreeStorage();
  m_editorSelection.FreeStorage();
  m_values.Clear();
  m_builtins.FreeStorage();
  DeleteObject(m_random);
}

// Duplicates are not checked. FindBuiltin searches from the front, so an earlier record with the
// same signature keeps winning.
void BuiltinModule::AddBuiltin(const char* signature, BuiltinHandler handler, const char* handlerName) {
  BuiltinFunction record;
  record.signature = signature;
  record.handler = handler;
  record.handlerName = ShortHandlerName(handlerName);
  if (!m_builtins.PushBack(record)) FormLogLine("BuiltinModule: no memory to add the builtin %s\n", signature);
}

bool BuiltinModule::AddBuiltinValue(DataType* type, const char* name, BuiltinValueGetter getter,
                                    const char* handlerName) {
  // The id is registered for name and type together, for example "speed:float", so type must not
  // be null.
  const Str signature = fstr("%s:%s", name, type->GetName().CStr());
  const int id = RegisterPropertySignature(signature.CStr());
  if (id == -1) {
    FormLogLine("BuiltinModule: the builtin value %s could not be registered\n", signature.CStr());
    return false;
  }
  BuiltinValue value;
  value.type = type;
  value.getter = getter;
  value.handlerName = ShortHandlerName(handlerName);
  return m_values.InsertOrAssign(id, value);
}

// The pointer leads into m_builtins, so do not hold it across AddBuiltin, which may move the
// records.
const BuiltinFunction* BuiltinModule::FindBuiltin(const char* signature) const {
  if (!signature) return nullptr;
  for (int i = 0; i < m_builtins.Count(); ++i) {
    if (m_builtins[i].signature == signature) return &m_builtins[i];
  }
  return nullptr;
}

// Swaps the handler in the first matching record, the same one FindBuiltin returns. The stored
// handlerName stays as it was.
bool BuiltinModule::ReplaceBuiltinHandler(const char* signature, BuiltinHandler handler) {
  if (!signature) return false;
  for (int i = 0; i < m_builtins.Count(); ++i) {
    if (m_builtins[i].signature == signature) {
      m_builtins[i].handler = handler;
      return true;
    }
  }
  return false;
}

// False means that the signature is unknown; it says nothing about how the handler fared.
bool BuiltinModule::CallBuiltin(const char* signature, ValueCell* args) {
  const BuiltinFunction* builtin = FindBuiltin(signature);
  if (!builtin) return false;
  builtin->handler(this, args);
  return true;
}

const BuiltinValue* BuiltinModule::FindValue(int32_t propertyId) const { return m_values.FindValue(propertyId); }

bool BuiltinModule::GetValue(int32_t propertyId, ValueCell* out) {
  const BuiltinValue* value = FindValue(propertyId);
  if (!value) return false;
  value->getter(this, out);
  return true;
}

void BuiltinModule::ReseedRandom(uint32_t seed) {
  // The new generator is allocated before the old one is deleted, so a failed allocation still
  // leaves one to reseed.
  MersenneTwister* fresh = NewObject<MersenneTwister>(kBuiltinMemoryCategory, seed);
  if (!fresh) {
    // Keep a generator at all times; reseed the old one in place.
    m_random->Seed(seed);
    return;
  }
  DeleteObject(m_random);
  m_random = fresh;
}

// ---------------------------------------------------------------- log files

FileBuffer* BuiltinModule::GetLogFile(int32_t handle) const {
  // Null covers both an index out of range and a slot whose file was closed.
  return handle >= 0 && handle < m_logFiles.Count() ? m_logFiles[handle] : nullptr;
}

bool BuiltinModule::IsLogFileOpen(int32_t handle) const { return GetLogFile(handle) != nullptr; }

int32_t BuiltinModule::CreateLogFile(const char* path) {
  FileBuffer* file = NewObject<FileBuffer>(kBuiltinLogFileCategory, path ? path : "", kFileWrite | kFileBinary);
  if (!file) return -1;
  if (!file->IsOpen() || !m_logFiles.PushBack(file)) {
    DeleteObject(file);
    return -1;
  }
  // Unlike dump tables, log files are always appended: after handles 0 and 1, closing 0 still
  // makes the next handle 2.
  return m_logFiles.Count() - 1;
}

bool BuiltinModule::WriteToLogFile(int32_t handle, const char* text) {
  FileBuffer* file = GetLogFile(handle);
  if (!file) {
    FormLogLine("BuiltinModule: writetologfile with the handle %d, which names no open log file\n", handle);
    return false;
  }
  // Null text writes nothing, but the flush still runs and decides the result.
  if (text) file->Write(text, static_cast<int32_t>(std::strlen(text)));
  return file->Flush();
}

bool BuiltinModule::CloseLogFile(int32_t handle) {
  FileBuffer* file = GetLogFile(handle);
  if (!file) {
    FormLogLine("BuiltinModule: closelogfile with the handle %d, which names no open log file\n", handle);
    return false;
  }
  DeleteObject(file);
  // Clearing the slot keeps later handles in place and stops the destructor from deleting the file
  // twice.
  m_logFiles[handle] = nullptr;
  return true;
}

// ---------------------------------------------------------------- registration

BuiltinModule* RegisterBuiltinModule() {
  if (g_module) return g_module;
  // The constructor sets g_module itself, so GetBuiltinModule already works while the registration
  // calls below run.
  BuiltinModule* module = NewObject<BuiltinModule>(kBuiltinMemoryCategory);
  if (!module) return nullptr;

  static const char* const kLanguages[] = {"English", "French", "Italian", "German", "Spanish", "Danish"};
  // The array position becomes the enum value, from LANGUAGE___English = 0 to LANGUAGE___Danish =
  // 5, so reordering the names changes the values scripts see.
  for (int i = 0; i < 6; ++i) module->AddEnumValue("LANGUAGE", fstr("LANGUAGE___%s", kLanguages[i]).CStr(), i);
  static const char* const kPlatforms[] = {"PLATFORM___EDITOR", "PLATFORM___PC", "PLATFORM___X360", "PLATFORM___PS3"};
  for (int i = 0; i < 4; ++i) module->AddEnumValue("PLATFORM", kPlatforms[i], i);

  RegisterBuiltinFunctions(module);
  RegisterBuiltinValues(module);
  module->Finalize();
  return module;
}

// The destructor resets g_module, so a second call finds null and does nothing.
void DestroyBuiltinModule() { DeleteObject(g_module); }

BuiltinModule* GetBuiltinModule() { return g_module; }

uint32_t GetBuiltinModuleGeneration() { return g_moduleGeneration; }

// ---------------------------------------------------------------- dump tables

int32_t CreateDumpTable(const char* path) {
  if (!path) path = "";
  {
    // Only checks that the file can be created.
    FileBuffer probe(path, kFileWrite);
    if (!probe.IsOpen()) return -1;
  }
  return AddDumpTable(NewObject<DumpTable>(kDumpTableMemoryCategory, path));
}

// A file that does not open still yields a valid handle, to a table parsed from empty text. The
// path is kept, so closing the table writes back to the same file.
int32_t CreateDumpTableFromFile(const char* path) {
  if (!path) path = "";
  CategoryStr<kDumpTableMemoryCategory> text;
  {
    FileBuffer file(path, kFileRead);
    if (file.IsOpen()) {
      char chunk[4096];
      int32_t count;
      // One byte is held back for the terminator, so a read takes at most 4095 bytes; a 5000-byte
      // file needs at least two.
      while ((count = file.Read(chunk, sizeof(chunk) - 1)) > 0) {
        chunk[count] = 0;
        text += chunk;
      }
    }
  }
  DumpTable* table = NewObject<DumpTable>(kDumpTableMemoryCategory, path);
  if (table) table->table.Parse(text.CStr());
  return AddDumpTable(table);
}

AsciiTable* GetDumpTable(int32_t handle) {
  DumpTable* table = FindDumpTable(handle);
  if (!table) return nullptr;
  // The caller gets a table it can modify, so every successful lookup counts as an edit. The
  // returned pointer is good only until the table is closed or freed.
  table->changed = true;
  return &table->table;
}

// Writes a copy to the given path; the handle stays open and the table keeps its own file name.
bool WriteDumpTable(int32_t handle, const char* path) {
  DumpTable* table = FindDumpTable(handle);
  if (!table) return false;
  return WriteTextFile(path ? path : "", table->table.ToString(0, -1, -1, true).CStr());
}

bool CloseDumpTable(int32_t handle) {
  DumpTable* table = FindDumpTable(handle);
  if (!table) return false;
  // The write has to come before the delete, as it uses both the table and its file name. The
  // return value reports only whether the handle was open.
  WriteTextFile(table->fileName.CStr(), table->table.ToString(0, -1, -1, true).CStr());
  DeleteObject(table);
  DumpTables()[handle] = nullptr;
  return true;
}

// Counts closed slots too, so it is an upper bound for handles and not the number of open tables.
int GetDumpTableSlotCount() { return DumpTables().Count(); }

// Deletes the tables without writing them to their files, unlike CloseDumpTable.
void FreeDumpTables() {
  vec<DumpTable*>& tables = DumpTables();
  for (int i = 0; i < tables.Count(); ++i) DeleteObject(tables[i]);
  tables.FreeStorage();
}

// Replaces the whole selection; a count of zero just clears it and nodes is not read.
void BuiltinModule::SetEditorSelectionForTesting(Entity* const* nodes, int count) {
  m_editorSelection.Clear();
  for (int i = 0; i < count; ++i) m_editorSelection.PushBack(EntityRef(nodes[i]));
}

Entity* BuiltinModule::GetEditorSelectedNode(int index) const {
  return index >= 0 && index < m_editorSelection.Count() ? m_editorSelection[index].Get() : nullptr;
}
