// The command-line parser on the engine's option list: every declared option
// answers consistently after any input, and parsing only removes words.
#include <cstdint>
#include <cstring>
#include <string>

#include "libs/toolbox/commandline.h"
#include "main/velmarengine.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// The option name of a declaration ("dir_map=l" -> "dir_map") and its kind.
std::string OptionName(const char* declaration, char* kind) {
  // A declaration without '=' gets kind 'f' and is its own name; otherwise the kind is the one
  // character after the '='.
  const char* equals = std::strchr(declaration, '=');
  *kind = equals ? equals[1] : 'f';
  return equals ? std::string(declaration, equals) : std::string(declaration);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  // The input has no terminating zero, so it is copied into a string first. The parser gets a C
  // string and sees only what precedes the first zero byte, which is why the word bound below uses
  // `strlen` and not `size`.
  const std::string text(reinterpret_cast<const char*>(data), size);
  CommandLine commandLine(text.c_str());
  const int wordsBefore = commandLine.GetWordCount();
  FUZZ_CHECK(wordsBefore <= static_cast<int>(std::strlen(text.c_str())));
  const bool parsed = commandLine.Parse(kEngineOptionDeclarations);
  FUZZ_CHECK(commandLine.GetWordCount() <= wordsBefore);
  if (!parsed) FUZZ_CHECK(commandLine.GetLastError().Length() > 0);
  for (int i = 0; i < commandLine.GetWordCount(); ++i) FUZZ_CHECK(commandLine.GetWord(i) != nullptr);
  // The declaration array ends with a null pointer, which stops the loop. It runs after a failed
  // parse too, so the getters must hold up then as well.
  for (const char* const* declaration = kEngineOptionDeclarations; *declaration; ++declaration) {
    char kind = 0;
    const std::string name = OptionName(*declaration, &kind);
    const bool set = commandLine.IsSet(name.c_str());
    const char* value = commandLine.GetValue(name.c_str());
    FUZZ_CHECK(value != nullptr);
    if (!set) FUZZ_CHECK(value[0] == 0);
    const int count = commandLine.GetListCount(name.c_str());
    FUZZ_CHECK(count >= 0);
    if (kind != 'l') FUZZ_CHECK(count == 0);
    // A list option counts as set exactly when it has at least one item.
    if (kind == 'l') FUZZ_CHECK(set == (count > 0));
    for (int i = 0; i < count; ++i) FUZZ_CHECK(commandLine.GetListItem(name.c_str(), i) != nullptr);
    // One past the last item must give an empty string, not null. For options that are not lists
    // the count is 0, so this asks for item 0.
    FUZZ_CHECK(commandLine.GetListItem(name.c_str(), count)[0] == 0);
  }
  return 0;
}
