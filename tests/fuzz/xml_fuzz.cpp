// The XML reader: a document read from arbitrary bytes is written, and the
// written text read again gives the same tree (names, attributes in order,
// texts, children).
#include <cstdint>
#include <cstring>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/xml/xmldocument.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// Texts are compared without the white space around them: the writer
// indents, and the reader keeps what it is given.
bool SameTrimmed(const char* a, const char* b) {
  auto trim = [](const char*& s, size_t& n) {
    n = std::strlen(s);
    while (n > 0 && (static_cast<unsigned char>(*s) <= ' ')) ++s, --n;
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  };
  size_t na = 0, nb = 0;
  trim(a, na);
  trim(b, nb);
  return na == nb && std::memcmp(a, b, na) == 0;
}

void CheckSame(const XmlElement* a, const XmlElement* b) {
  FUZZ_CHECK((a == nullptr) == (b == nullptr));
  if (!a) return;
  FUZZ_CHECK(std::strcmp(a->GetName(), b->GetName()) == 0);
  FUZZ_CHECK(a->GetAttributeCount() == b->GetAttributeCount());
  for (int i = 0; i < a->GetAttributeCount(); ++i) {
    const char* nameA = nullptr;
    const char* valueA = nullptr;
    const char* nameB = nullptr;
    const char* valueB = nullptr;
    FUZZ_CHECK(a->GetAttributeByIndex(i, &nameA, &valueA) && b->GetAttributeByIndex(i, &nameB, &valueB));
    FUZZ_CHECK(std::strcmp(nameA, nameB) == 0 && std::strcmp(valueA, valueB) == 0);
  }
  FUZZ_CHECK(SameTrimmed(a->GetText(), b->GetText()));
  FUZZ_CHECK(a->GetChildCount() == b->GetChildCount());
  for (int i = 0; i < a->GetChildCount(); ++i) CheckSame(a->GetChild(i), b->GetChild(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  MemoryStreamBuffer input(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  XmlDocument first;
  if (!first.Read(input) || !first.GetRoot()) return 0;
  MemoryStreamBuffer written;
  FUZZ_CHECK(first.Write(written));
  written.SeekToStart();
  XmlDocument second;
  FUZZ_CHECK(second.Read(written));
  CheckSame(first.GetRoot(), second.GetRoot());
  return 0;
}
