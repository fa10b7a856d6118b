// The built-in data types' FromText and ReadValueFromStream: FromText uses a
// part of the text or reports -1, and its value's text form reads back to the
// same text; a value read from a stream uses no more cells than the stream
// gave, and written again it reads back to the same stream form.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

const char* const kTypeNames[] = {"number", "integer", "biginteger", "truth",         "vector",
                                  "quaternion", "color", "string", "netparticipant"};

DataTypeRegistry& Registry() {
  static DataTypeRegistry* registry = [] {
    DataTypeRegistry* made = new DataTypeRegistry();
    made->CreateBuiltinDataTypes();
    InitPropertyRegistry();
    return made;
  }();
  return *registry;
}

// The PC stream form of a value: the count word and the cells.
std::vector<uint8_t> StreamForm(const DataType& type, const ValueCell* value) {
  MemoryStreamBuffer out;
  NativeStreamWriter writer(PLATFORM_PC, &out);
  if (!type.WriteValueToStream(writer, value, nullptr, -1)) return {};
  return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

void CheckFromText(const DataType& type, const std::string& text) {
  ValueCell value[kMaxValueCells] = {};
  const int32_t used = type.FromText(text.c_str(), value, nullptr, -1);
  FUZZ_CHECK(used >= -1 && used <= static_cast<int32_t>(std::strlen(text.c_str())));
  if (used < 0) return;
  Str once;
  type.ToText(once, value, 0, false);
  ValueCell back[kMaxValueCells] = {};
  if (type.FromText(once.CStr(), back, nullptr, -1) >= 0) {
    Str twice;
    type.ToText(twice, back, 0, false);
    FUZZ_CHECK(twice == once);
    type.DestroyValue(back);
  }
  type.DestroyValue(value);
}

void CheckStream(const DataType& type, const uint8_t* data, size_t size) {
  MemoryStreamBuffer stream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  ValueCell value[kMaxValueCells] = {};
  const int32_t used = type.ReadValueFromStream(stream, value);
  if (used < 0) {
    FUZZ_CHECK(used == -1);
    return;
  }
  int32_t count = 0;
  std::memcpy(&count, data, 4);
  FUZZ_CHECK(used >= 1 && used <= count);
  const std::vector<uint8_t> first = StreamForm(type, value);
  FUZZ_CHECK(!first.empty());
  MemoryStreamBuffer again(const_cast<uint8_t*>(first.data()), static_cast<uint32_t>(first.size()), false);
  ValueCell back[kMaxValueCells] = {};
  FUZZ_CHECK(type.ReadValueFromStream(again, back) >= 1);
  FUZZ_CHECK(StreamForm(type, back) == first);
  type.DestroyValue(back);
  type.DestroyValue(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 1) return 0;
  // The first byte picks the type; the rest is both the text and the stream.
  const DataType* type = Registry().FindDataTypeByName(kTypeNames[data[0] % 9]);
  FUZZ_CHECK(type != nullptr);
  CheckFromText(*type, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  CheckStream(*type, data + 1, size - 1);
  return 0;
}
