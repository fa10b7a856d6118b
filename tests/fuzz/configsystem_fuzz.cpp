// The configuration text parser and its getters: every stored entry reads
// back through the getters within their documented ranges, and the store's
// dump parsed again gives the same store.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/configsystem.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

Str DumpText(const ConfigSystem& store) {
  MemoryStreamBuffer out;
  store.Dump(out);
  return Str(reinterpret_cast<const char*>(out.GetData()), static_cast<int32_t>(out.GetSize()));
}

// Checks the getters on every "key = value" line of a dump.
void CheckGetters(const ConfigSystem& store, const Str& dump) {
  // The walk relies on the dump putting each entry on a line ended by a newline; a last piece
  // without one ends the loop unchecked.
  const char* line = dump.CStr();
  while (*line) {
    const char* end = std::strchr(line, '\n');
    const char* separator = std::strstr(line, " = ");
    if (!end) break;
    // `strstr` searches the rest of the dump, not just this line, so a separator beyond `end`
    // belongs to a later line. The first " = " ends the key: "a = b = c" gives the key "a".
    if (separator && separator < end) {
      const Str key(line, static_cast<int32_t>(separator - line));
      const char* value = store.Lookup(key.CStr());
      FUZZ_CHECK(value != nullptr);
      // Just the exact texts "true" and "1" read as true; "TRUE" or "yes" must give false.
      FUZZ_CHECK(store.GetBool(key.CStr()) == (std::strcmp(value, "true") == 0 || std::strcmp(value, "1") == 0));
      FUZZ_CHECK(store.GetSize64(key.CStr()) == ConfigSystem::ParseSize(value));
      const int64_t size = store.GetSize(key.CStr());
      FUZZ_CHECK(size >= INT32_MIN && size <= INT32_MAX);
      // These three results have no expected value here; the calls only have to get through
      // whatever text the value holds.
      store.GetInt(key.CStr());
      store.GetFloat(key.CStr());
      store.GetInt2(key.CStr());
      // `value` still points at what `Lookup` returned, so the getters called in between must
      // leave the stored text in place.
      FUZZ_CHECK(std::strcmp(store.GetString(key.CStr()).CStr(), value) == 0);
    }
    line = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  vec<Str> sections;
  sections.PushBack(Str(ConfigSystem::GetPlatformSectionName(PLATFORM_PC)));
  sections.PushBack(Str("global"));
  MemoryStreamBuffer input(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  ConfigSystem store;
  ConfigSystem::Parse(input, sections, &store);
  const Str dump = DumpText(store);
  CheckGetters(store, dump);
  MemoryStreamBuffer again(const_cast<char*>(dump.CStr()), static_cast<uint32_t>(dump.Length()), false);
  ConfigSystem copy;
  // The second parse takes the same section list as the first, so the two stores differ only if
  // dumping or parsing loses something. Equal counts and equal dump text together stand for equal
  // stores.
  ConfigSystem::Parse(again, sections, &copy);
  FUZZ_CHECK(copy.GetCount() == store.GetCount());
  FUZZ_CHECK(DumpText(copy) == dump);
  return 0;
}
