#pragma once
// The script database: the property and message signatures that the compiled
// game scripts use, registered in the property and message registries before
// the game script types register. Little-endian, no header:
//   u32 property count, then per property u32 length + that many bytes;
//   u32 message count, then per message u32 length + that many bytes.
// A length counts at most 1022 bytes (a zero byte inside ends the text).
#include <cstdint>

// Longest signature a record may hold.
const uint32_t kScriptDatabaseMaxSignatureLength = 1022;

// The engine path the game script library reads (after mapping it to the
// baked tree) and the dump written when the scripts were compiled against
// another engine.
extern const char* const kScriptDatabasePath;
extern const char* const kScriptDatabaseErrorPath;

// Reads the file (archives first, then the disk) and registers every record.
// False when the file cannot be opened, a length exceeds the limit, or the
// file ends before its counts and lengths are satisfied; records read before
// a failure stay registered. Conflicting records leave the registered ones.
bool LoadScriptDatabase(const char* path);
