// The derived body of a text resource, read into a resource that holds one
// entry. The first byte picks a stream that knows its size or one that does
// not (the way a zlib stream reads). Whatever the bytes: a failed read keeps
// the old entry; a count of 0 or less keeps it too; a successful read holds
// that many entries, every one terminated, and written back by the kind it
// reads to the same entries; lookups stay inside the list for any index.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libs/adapter/memorystreambuffer.h"
#include "tests/fuzz/assetfuzzsupport.h"

namespace {

std::vector<uint16_t> WideOf(const char* text) {
  std::vector<uint16_t> wide;
  for (const char* p = text; *p; ++p) wide.push_back(static_cast<uint8_t>(*p));
  wide.push_back(0);
  return wide;
}

size_t WideLengthOf(const uint16_t* text) {
  size_t n = 0;
  while (text && text[n]) ++n;
  return n;
}

bool SameWide(const uint16_t* a, const uint16_t* b) {
  const size_t n = WideLengthOf(a);
  return n == WideLengthOf(b) && std::memcmp(a, b, n * 2) == 0;
}

TextRes* MakeFuzzText() {
  TextRes* text = static_cast<TextRes*>(TextRes::s_type->CreateAsset(nullptr));
  text->SetName("/text/fuzz.txt");
  FUZZ_CHECK(text->AddEntry(WideOf("OLD").data(), WideOf("kept text").data()));
  return text;
}

std::string TextResBody(TextRes* text) {
  MemoryStreamBuffer body;
  NativeStreamWriter writer(PLATFORM_PC, &body);
  text->WriteDerived(writer, nullptr);
  return std::string(reinterpret_cast<const char*>(body.GetData()), body.GetSize());
}

void CheckLookups(TextRes* text) {
  const int count = text->GetEntryCount();
  for (int index : {-1, 0, count - 1, count, 1 << 30}) {
    uint16_t out[4] = {1, 1, 1, 1};
    text->GetText(index, out, 3);
    FUZZ_CHECK(out[3] == 1);
    FUZZ_CHECK(WideLengthOf(out) <= 2);
    const bool inside = index >= 0 && index < count;
    if (!inside) FUZZ_CHECK(out[0] == 0 && text->GetKeyText(index).Length() == 0);
  }
}

void ReadTextResInput(const uint8_t* data, size_t size) {
  TextRes* text = MakeFuzzText();
  const int32_t count = size >= 5 ? static_cast<int32_t>(data[1] | data[2] << 8 | data[3] << 16 |
                                                         static_cast<uint32_t>(data[4]) << 24)
                                  : 0;
  bool read;
  if (data[0] & 1) {
    FuzzByteStream stream(data + 1, size - 1);
    read = text->ReadDerived(stream);
  } else {
    MemoryStreamBuffer stream(const_cast<uint8_t*>(data + 1), static_cast<uint32_t>(size - 1), false);
    read = text->ReadDerived(stream);
  }
  if (!read || count <= 0) {
    FUZZ_CHECK(text->GetEntryCount() == 1);
    FUZZ_CHECK(text->GetNarrowText(0) == "kept text");
  } else {
    FUZZ_CHECK(text->GetEntryCount() == count);
    TextRes* copy = MakeFuzzText();
    std::string body = TextResBody(text);
    MemoryStreamBuffer again(&body[0], static_cast<uint32_t>(body.size()), false);
    FUZZ_CHECK(copy->ReadDerived(again));
    FUZZ_CHECK(copy->GetEntryCount() == count);
    for (int i = 0; i < count; ++i) {
      FUZZ_CHECK(SameWide(copy->GetKeyWide(i), text->GetKeyWide(i)));
      FUZZ_CHECK(SameWide(copy->GetTextWide(i), text->GetTextWide(i)));
    }
    DeleteEntity(copy);
  }
  CheckLookups(text);
  DeleteEntity(text);
}

// The seeds: bodies the kind writes.
void WriteTextResSeeds(const char* folder) {
  AssetFuzzSet();
  TextRes* text = static_cast<TextRes*>(TextRes::s_type->CreateAsset(nullptr));
  FUZZ_CHECK(text->AddEntry(WideOf("GREETING").data(), WideOf("Hello there").data()));
  const uint16_t wide[] = {'w', 0x263A, 0x0141, 0};
  FUZZ_CHECK(text->AddEntry(WideOf("").data(), wide));
  const std::string body = TextResBody(text);
  WriteAssetFuzzSeed(folder, "two_entries", 0, body);
  WriteAssetFuzzSeed(folder, "two_entries_unsized", 1, body);
  DeleteEntity(text);
  TextRes* empty = static_cast<TextRes*>(TextRes::s_type->CreateAsset(nullptr));
  WriteAssetFuzzSeed(folder, "empty", 0, TextResBody(empty));
  DeleteEntity(empty);
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit:
//   VELMAR_FUZZ_WRITE_SEEDS=$PWD/tests/fuzz/seeds/textres build/fuzz/fuzz/fuzz_textres
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteTextResSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 1) return 0;
  AssetFuzzSet();
  ReadTextResInput(data, size);
  return 0;
}
