/*
 * Turns sectioned "key = value" text into entries of one map and converts them when they are read.
 * Load sends the two built-in texts and the local file through Parse, which drops the lines of
 * other sections and passes the rest to Set. Because Set replaces, the last accepted line for a
 * key wins. The typed getters go through Lookup and convert on each call, so a malformed value
 * goes unnoticed at load and shows only at its reader. GetInstance makes an empty store, which
 * holds nothing until Load, LoadFile, Parse or Set fills it.
 */
#include "libs/toolbox/configsystem.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "libs/adapter/streambuffer.h"
#include "libs/adapter/stringbuffer.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/strsplit.h"

namespace {

ConfigSystem* g_instance = nullptr;

// Indexed by the kPlatform constants 0 to 3, so the order here has to follow theirs.
const char* const kSectionNames[] = {"editor", "pc", "x360", "ps3"};

// The leading integer of a text by the rules of atoi (white space, a sign,
// digits), saturated to the 64-bit range instead of overflowing.
int64_t LeadingInteger(const char* text) {
  const char* p = text;
  while (strdetail::IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  const int64_t limit = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    int digit = *p - '0';
    // Tests before multiplying, so the sum cannot overflow. With value 922337203685477580, a next
    // digit 7 still fits and gives exactly the limit, while 8 saturates. The remaining digits are
    // then skipped, leaving p on the last one for the loop to step over.
    if (value > (limit - digit) / 10) {
      value = limit;
      while (p[1] >= '0' && p[1] <= '9') ++p;
      continue;
    }
    value = value * 10 + digit;
  }
  // Negating cannot overflow, as value is at most the limit; the lowest result is therefore one
  // above the 64-bit minimum.
  return negative ? -value : value;
}

// For example 3000000000 becomes 2147483647, where a bare cast would give a negative number.
int32_t SaturateTo32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Names must be equal in full: accepting "ps3" does not let in a section named "ps3_devkit". An
// empty list accepts nothing.
bool IsAccepted(const Str& name, const vec<Str>& accepted) {
  for (const Str& entry : accepted) {
    if (entry == name) return true;
  }
  return false;
}

void ParseText(const char* text, const vec<Str>& accepted, ConfigSystem* target) {
  StringBuffer stream(text);
  ConfigSystem::Parse(stream, accepted, target);
}

}  // namespace

ConfigSystem::ConfigSystem() : m_values(kMemoryCategory, ALLOCATOR_DEFAULT, false) {}

ConfigSystem::~ConfigSystem() {}

ConfigSystem* ConfigSystem::GetInstance() {
  if (!g_instance) {
    // Raw tracked memory plus placement new, which is why DestroyInstance calls the destructor
    // itself before FreeMem. When no memory is available the result is null and the next call
    // tries again.
    void* block = TrackedNew(sizeof(ConfigSystem), kMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
    if (!block) return nullptr;
    g_instance = new (block) ConfigSystem();
  }
  return g_instance;
}

void ConfigSystem::DestroyInstance() {
  if (!g_instance) return;
  g_instance->~ConfigSystem();
  FreeMem(g_instance);
  g_instance = nullptr;
}

// Kinds outside the table, kPlatformMaxPlugin among them, give null, and Load then takes only the
// "global" lines.
const char* ConfigSystem::GetPlatformSectionName(int platformKind) {
  if (platformKind < 0 || platformKind >= static_cast<int>(sizeof(kSectionNames) / sizeof(kSectionNames[0]))) {
    return nullptr;
  }
  return kSectionNames[platformKind];
}

// The order of the three sources is their precedence, later over earlier. Entries already in
// target stay unless a source sets the same key. A missing local file is no error, so LoadFile's
// result is not looked at.
void ConfigSystem::Load(int platformKind, ConfigSystem* target) {
  if (!target) return;
  vec<Str> accepted;
  if (const char* section = GetPlatformSectionName(platformKind)) accepted.PushBack(Str(section));
  accepted.PushBack(Str("global"));
  ParseText(kConfigMemoryBlockText, accepted, target);
  ParseText(kConfigMainSettingsText, accepted, target);
  target->LoadFile("/local_config.txt", accepted);
}

void ConfigSystem::Parse(StreamBuffer& stream, const vec<Str>& acceptedSections, ConfigSystem* target) {
  if (!target) return;
  // Lines before the first header count as "global", so they are dropped when the caller's list
  // does not name it.
  bool sectionAccepted = IsAccepted(Str("global"), acceptedSections);
  Str line;
  vec<Str> fields;
  while (stream.ReadLine(line)) {
    // The cut comes first, so '#' cannot be part of a value, and a line made up only of '#' ends
    // up empty.
    int32_t comment = line.FindChar('#');
    if (comment != Str::npos) line = line.Left(comment);
    line.Trim();
    if (line.Length() >= 2 && line[0] == '[') {
      // Headers are looked at even inside a rejected section; otherwise no later section could be
      // accepted again. A '[' line without a closing bracket goes on as an ordinary line.
      int32_t close = line.FindChar(']', 1);
      if (close != Str::npos) {
        Str name = line.Mid(1, close - 1);
        name.Trim();
        sectionAccepted = IsAccepted(name, acceptedSections);
        continue;
      }
    }
    if (!sectionAccepted) continue;
    fields.Clear();
    if (!SplitByChar(line.CStr(), fields, '=') || fields.Count() < 2) continue;
    // A value that itself holds '=' ends at its first '='.
    fields[0].Trim();
    fields[1].Trim();
    target->Set(fields[0].CStr(), fields[1].CStr());
  }
}

bool ConfigSystem::LoadFile(const char* path, const vec<Str>& acceptedSections) {
  FileBuffer file(path, kFileRead);
  if (!file.IsOpen()) return false;
  Parse(file, acceptedSections, this);
  return true;
}

bool ConfigSystem::Set(const char* key, const char* value) {
  return m_values.InsertOrAssign(ConfigStr(key), ConfigStr(value));
}

bool ConfigSystem::HasKey(const char* key) const { return Lookup(key) != nullptr; }

// The pointer refers to text held by the store, so a later Set on the key or the end of the store
// can invalidate it. GetString returns a text of its own instead.
const char* ConfigSystem::Lookup(const char* key) const {
  if (!key) return nullptr;
  const ConfigStr* value = m_values.FindValue(ConfigStr(key));
  return value ? value->CStr() : nullptr;
}

// The fallback covers only an absent key: "TRUE" or "yes" gives false even when the fallback is
// true.
bool ConfigSystem::GetBool(const char* key, bool fallback) const {
  const char* value = Lookup(key);
  if (!value) return fallback;
  return std::strcmp(value, "true") == 0 || std::strcmp(value, "1") == 0;
}

// A present value without leading digits gives 0, not the fallback.
int32_t ConfigSystem::GetInt(const char* key, int32_t fallback) const {
  const char* value = Lookup(key);
  return value ? SaturateTo32(LeadingInteger(value)) : fallback;
}

float ConfigSystem::GetFloat(const char* key, float fallback) const {
  const char* value = Lookup(key);
  return value ? static_cast<float>(std::atof(value)) : fallback;
}

// The number and the suffix are read independently, from the two ends of the text. "6300K" gives
// 6300 * 1024 = 6451200; "1.5M" gives 1048576, because the number stops at the point; "64KB" gives
// 64, because its last character is no known suffix.
int64_t ConfigSystem::ParseSize(const char* text) {
  if (!text) return 0;
  int64_t value = LeadingInteger(text);
  size_t length = std::strlen(text);
  // Without this an empty text would be indexed at length - 1, before its start.
  if (length == 0) return value;
  int64_t factor = 1;
  switch (strdetail::AsciiLower(text[length - 1])) {
    case 'k': factor = 1024; break;
    case 'm': factor = 1048576; break;
    case 'g': factor = 1073741824; break;
    default: break;
  }
  // Dividing the limit avoids overflow in the product. For 'g' the bound is 8589934591, so
  // "9999999999G" gives the 64-bit maximum.
  const int64_t limit = std::numeric_limits<int64_t>::max() / factor;
  if (value > limit) return std::numeric_limits<int64_t>::max();
  if (value < -limit) return -std::numeric_limits<int64_t>::max();
  return value * factor;
}

int64_t ConfigSystem::GetSize64(const char* key, int64_t fallback) const {
  const char* value = Lookup(key);
  return value ? ParseSize(value) : fallback;
}

// "2048M" is 2147483648 bytes, one too many for 32 bits, and comes back as 2147483647.
int32_t ConfigSystem::GetSize(const char* key, int32_t fallback) const {
  const char* value = Lookup(key);
  return value ? SaturateTo32(ParseSize(value)) : fallback;
}

// "1280,720" gives x 1280 and y 720; a space after the comma is skipped by LeadingInteger, and
// fields past the second are ignored. An absent key gives (0, 0) without a warning.
ConfigInt2 ConfigSystem::GetInt2(const char* key) const {
  ConfigInt2 result = {0, 0};
  const char* value = Lookup(key);
  if (!value) return result;
  vec<Str> fields(31, ALLOCATOR_TEMP);
  fields.Reserve(5);
  SplitByChar(value, fields, ',');
  if (fields.Count() >= 2) {
    result.x = SaturateTo32(LeadingInteger(fields[0].CStr()));
    result.y = SaturateTo32(LeadingInteger(fields[1].CStr()));
  } else {
    FormWarning("VariableWarning", "String '%s' could not be used as Int2 when reading a Variable file. Using (0,0).",
                value);
  }
  return result;
}

ConfigSystem::ConfigStr ConfigSystem::GetString(const char* key, const char* fallback) const {
  const char* value = Lookup(key);
  return ConfigStr(value ? value : (fallback ? fallback : ""));
}

void ConfigSystem::Dump(StreamBuffer& stream) const {
  for (const auto& node : m_values) stream.Printf("%s = %s\n", node.GetKey().CStr(), node.GetValue().CStr());
  stream.Printf("\n");
}

void ConfigSystem::DumpToLog() const {
  StringBuffer text(nullptr);
  Dump(text);
  // The dump is passed as an argument, not as the format, so a percent sign in a value is printed
  // as it stands.
  FormLogLine("[ConfigSystem]\nConfig variables:\n%s", text.GetText().CStr());
}

// HasKey is asked first because GetSize alone gives 0 both for an absent key and for a stored "0".
// "PhysicalBlock = 0" thus reports true with 0, while an absent key reports false and leaves
// *value untouched. A null value only tests for presence.
bool ConfigMemoryKeySource::GetSize(const char* key, int32_t* value) const {
  if (!m_store.HasKey(key)) return false;
  if (value) *value = m_store.GetSize(key);
  return true;
}
