// Writes the script database the game libraries read at start-up:
//   makescriptdatabase <output path>
// (the sample data's writer writes the same file into data/).
#include <cstdio>

#include "game/libraries/scriptresource.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: makescriptdatabase <output path>\n");
    return 2;
  }
  if (!WriteBakedScriptDatabase(argv[1])) {
    std::fprintf(stderr, "Could not write '%s'\n", argv[1]);
    return 1;
  }
  const char* const* signatures = nullptr;
  const int properties = GetBakedPropertySignatures(&signatures);
  const int messages = GetBakedMessageSignatures(&signatures);
  std::printf("%s: %d property signatures, %d message signatures\n", argv[1], properties, messages);
  return 0;
}
