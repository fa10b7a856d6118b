#pragma once
// The baked script root: brings up every game script type in one fixed
// order (struct types, the database stamp, the script database, the
// data-type handles, the registrations by module index, the script
// handles), and the tables the game's generated code reads afterwards.
#include <cstdint>
#include <string>

class DataType;
class Entity;
class Script;

// Module indices 0 to 406 (256 is unused); the libraries hold 0 to 28.
const int kBakedModuleCount = 407;
const int kLibraryModuleCount = 29;
const int kScriptStructTypeCount = 69;
const int kDataTypeHandleCount = 130;
// The engine property checksum the scripts were compiled against: the
// checksum of this engine's own property table (EngineOrderDeathTest holds
// a started engine to it; a change to the engine's properties shows there
// with the new checksum to put here).
const uint32_t kBakedPropertyStamp = 0x05A3F98Du;

// Runs the whole root once (engine start-up).
void scriptresource();

// --- The steps, in the root's order (tests run them one by one).
// Creates the 69 struct types in order; a type whose field types do not all
// resolve, or that cannot be made, is skipped. Returns how many exist.
int CreateScriptStructTypes();
// The name of struct type i in creation order, and its declaration.
const char* GetScriptStructTypeName(int index);
const char* GetScriptStructTypeDeclaration(int index);
// Compares the engine property checksum with stamp; on a mismatch writes the
// engine's signatures to the database error report and says so in the log.
// Returns whether they matched. Start-up goes on either way.
bool CheckScriptDatabaseStamp(uint32_t stamp);
// Where that report goes: "VelmarMulti-Database_error.txt" in the user's
// temporary folder ($TMPDIR, else /tmp), never under the project folder.
std::string GetScriptDatabaseErrorReportPath();
// Maps the engine's script database path to the baked tree and loads it.
// An unreadable database is reported (log and stderr, naming the path).
bool LoadBakedScriptDatabase();
// Resolves the 130 data-type handles by name (empty when a name does not
// resolve).
void ResolveDataTypeHandles();
// Calls every module's registration in ascending module index.
void RegisterBakedModules();
// Tests: registration is used for moduleIndex in place of the module's own
// (null restores it), so a test module can stand at a real index.
typedef Script* (*ModuleRegistration)(int moduleIndex);
void OverrideModuleRegistration(int moduleIndex, ModuleRegistration registration);
// Takes the script of every module index into its handle.
void TakeScriptHandles();

// --- What the generated code reads.
DataType* GetDataTypeHandle(int index);
const char* GetDataTypeHandleName(int index);
Script* GetScriptHandle(int moduleIndex);

// --- Start-up: the root, then one entity per library and the library
// entity table.
void RegisterBakedScripts();

// The library entity table: 29 slots by library index, each the entity of
// "<Library>(Node)" (looked up by exact name), or null.
void ResolveLibraryEntities();
Entity* GetLibraryEntitySlot(int libraryIndex);
const char* GetLibraryEntityName(int libraryIndex);
// The first library entity whose type's name equals name exactly (case
// included); null when there is none.
Entity* FindLibraryEntity(const char* name);

// The names of every registered script type in module-index order, for the
// checksum information file. Returns the count written (at most capacity).
int CollectScriptTypeNames(const char** names, int capacity);

// The script database's contents as the libraries know them (the generator
// writes them into Database.bin): counts and the signatures.
int GetBakedPropertySignatures(const char* const** signatures);
int GetBakedMessageSignatures(const char* const** signatures);
// Writes them as the script database file (host path): the property count,
// each signature as a 32-bit length and its bytes with the terminating
// zero, then the messages the same way, little-endian. The sample data's
// Database.bin and tools/makescriptdatabase both come from here. False when
// the file cannot be written.
bool WriteBakedScriptDatabase(const char* path);
