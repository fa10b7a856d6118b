#pragma once
// The engine's configuration: one flat store from key to text, filled from
// the built-in memory-block text, the built-in main settings text and the
// user's "/local_config.txt", in that order. Each text is divided into
// sections; only the lines before the first header, the "global" section and
// the running platform kind's section are taken. Readers convert the texts
// themselves through the typed getters.
//
// Used from the main thread only; no lock.
#include <cstdint>

#include "libs/memory/memorysettings.h"
#include "libs/toolbox/assocmap.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class StreamBuffer;

// The two built-in texts, NUL-terminated.
extern const char kConfigMemoryBlockText[];
extern const char kConfigMainSettingsText[];

// Platform kinds.
const int kPlatformEditor = 0;
const int kPlatformPc = 1;
const int kPlatformX360 = 2;
const int kPlatformPs3 = 3;
const int kPlatformMaxPlugin = 4;

struct ConfigInt2 {
  int32_t x;
  int32_t y;
};

class ConfigSystem {
public:
  static constexpr int kMemoryCategory = 53;
  typedef CategoryStr<kMemoryCategory> ConfigStr;

  ConfigSystem();
  ~ConfigSystem();

  // The shared store, created on first use.
  static ConfigSystem* GetInstance();
  // Destroys the shared store (engine shutdown); the next GetInstance makes
  // a new, empty one.
  static void DestroyInstance();

  // The section name of a platform kind, or null for a kind without one.
  static const char* GetPlatformSectionName(int platformKind);

  // Parses the built-in memory-block text, the built-in main settings text
  // and "/local_config.txt" (when it exists) into target, taking the kind's
  // section and "global".
  static void Load(int platformKind, ConfigSystem* target);
  // Parses a text stream into target: only lines of accepted sections (names
  // compared case-sensitively) are stored.
  static void Parse(StreamBuffer& stream, const vec<Str>& acceptedSections, ConfigSystem* target);
  // Parses one file into this store; false (nothing read) when it cannot be
  // opened.
  bool LoadFile(const char* path, const vec<Str>& acceptedSections);

  // Stores value under key, replacing an earlier value.
  bool Set(const char* key, const char* value);

  bool HasKey(const char* key) const;
  // The value, or null when the key is absent.
  const char* Lookup(const char* key) const;

  // The getters give the fallback when the key is absent.
  // True exactly for "true" and "1" (case-sensitive).
  bool GetBool(const char* key, bool fallback = false) const;
  // Leading decimal digits (atoi rules), limited to the 32-bit range.
  int32_t GetInt(const char* key, int32_t fallback = 0) const;
  float GetFloat(const char* key, float fallback = 0.0f) const;
  // Leading digits times 1024, 1048576 or 1073741824 for a last character
  // k, m or g (either case). Computed in 64 bits; GetSize saturates to the
  // 32-bit range.
  int64_t GetSize64(const char* key, int64_t fallback = 0) const;
  int32_t GetSize(const char* key, int32_t fallback = 0) const;
  // "x,y"; fewer than two fields give (0, 0) and a warning.
  ConfigInt2 GetInt2(const char* key) const;
  ConfigStr GetString(const char* key, const char* fallback = "") const;

  int GetCount() const { return m_values.GetCount(); }

  // One line "key = value" per entry in key order, then a line end.
  void Dump(StreamBuffer& stream) const;
  // Dumps into a text and forms it as one log line.
  void DumpToLog() const;

  // Converts a size text (see GetSize64).
  static int64_t ParseSize(const char* text);

private:
  ConfigSystem(const ConfigSystem&) = delete;
  ConfigSystem& operator=(const ConfigSystem&) = delete;

  AssocMap<ConfigStr, ConfigStr> m_values;
};

// Hands the memory settings the memory keys of a store, sizes converted.
class ConfigMemoryKeySource : public MemoryKeySource {
public:
  explicit ConfigMemoryKeySource(const ConfigSystem& store) : m_store(store) {}
  bool GetSize(const char* key, int32_t* value) const override;

private:
  const ConfigSystem& m_store;
};
