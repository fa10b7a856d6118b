/*
 * Supplies the behaviour a script value type gets when it overrides nothing: a value is a fixed
 * run of cells, copied, streamed and counted cell by cell. Construction enters the type in the
 * current registry and destruction takes it out. The text and stream conversions meet in
 * ReadFromStream and WriteToStream, which the helpers call on a zeroed temporary that they destroy
 * afterwards. WriteValueToStream and ReadValueFromStream wrap the same pair in a record, a cell
 * count followed by that many cells, staged in a scratch buffer.
 */
#include "kernel/script/interface/datatype.h"

#include <cstring>

#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/valuestream.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/logsink.h"

DataType* g_nothingType = nullptr;
DataType* g_numberType = nullptr;
DataType* g_integerType = nullptr;
DataType* g_bigIntegerType = nullptr;
DataType* g_truthType = nullptr;
DataType* g_vectorType = nullptr;
DataType* g_quaternionType = nullptr;
DataType* g_colorType = nullptr;
DataType* g_stringType = nullptr;
DataType* g_netParticipantType = nullptr;

// Turns an object address into the one the member function expects. The table index counts 32-bit
// entries and 0 means no virtual base, while the two offsets are in bytes. With an object at 1000,
// a base offset of 8, a table entry of 24 and an adjustment of 4, the result is 1000 + 8 + 24 + 4
// = 1036.
void* MemberFunctionPointer::AdjustObject(void* object, bool honourVirtualBase) const {
  char* address = static_cast<char*>(object);
  if (honourVirtualBase && m_virtualBaseTableIndex != 0) {
    // The word at object + offset points to the virtual-base table; the
    // entry at the index is the distance to the virtual base.
    const int32_t* table = nullptr;
    std::memcpy(&table, address + m_virtualBaseOffset, sizeof(table));
    address += m_virtualBaseOffset + table[m_virtualBaseTableIndex];
  }
  return address + m_thisAdjustment;
}

DataType::DataType(int kind, const char* name, int cellCount, int storageClass)
    : m_kind(kind),
      m_storageClass(storageClass),
      m_name(name),
      m_typeId(Crc32NoCase(name ? name : "")),
      m_engineFlag(0),
      m_cellCount(cellCount),
      m_usesEntitiesValid(0),
      m_usesEntities(0),
      m_holdsHeapValues(kind == DATATYPE_STRING || kind == DATATYPE_LIST || kind == DATATYPE_DICT ||
                                kind == DATATYPE_STRUCT
                            ? 1
                            : 0) {
  // This runs before any derived constructor body, so a virtual call made on the type during Add
  // reaches the versions in this class.
  if (DataTypeRegistry* registry = DataTypeRegistry::GetCurrent()) registry->Add(this);
}

DataType::~DataType() {
  // Removal goes by id, because the derived part of the object is already destroyed here.
  if (DataTypeRegistry* registry = DataTypeRegistry::GetCurrent()) registry->Remove(m_typeId);
}

bool DataType::UsesKind(int kind) const { return kind == m_kind; }

int32_t DataType::GetMemoryUsage(const ValueCell*, int32_t* statistics) const {
  const int32_t bytes = m_cellCount * 4;
  // Adds to the slot for this kind, so the caller clears the array first and must give it a slot
  // for every kind it measures. A type of 3 cells adds 12 bytes.
  if (statistics) statistics[m_kind] += bytes;
  return bytes;
}

void DataType::InitValue(ValueCell*) const {}

void DataType::DestroyValue(ValueCell*) const {}

void DataType::CopyValue(const ValueCell* source, ValueCell* destination) const {
  // memmove permits overlapping ranges. The copy is of raw cells, so a type whose cells refer to
  // storage of their own needs its own override.
  std::memmove(destination, source, sizeof(ValueCell) * static_cast<size_t>(m_cellCount));
}

int32_t DataType::SkipInStream(const StreamWord* cells) const {
  ValueCell temp[kMaxValueCells] = {};
  // The length is found by really reading the value, so a type that overrides ReadFromStream is
  // skipped correctly without overriding this too.
  const int32_t used = ReadFromStream(cells, temp, nullptr, -1, nullptr, nullptr);
  DestroyValue(temp);
  return used;
}

int32_t DataType::SwapEndian(StreamWord* cells) const {
  // Covers just m_cellCount words. A type with a longer or variable stream form must override
  // this, since WriteValueToStream takes the result as the record's count.
  for (int i = 0; i < m_cellCount; ++i) SwapBytes32(&cells[i]);
  return m_cellCount;
}

Str& DataType::ToText(Str& out, const ValueCell* value, int flags, bool) const {
  return ToTextFormatted(out, value, nullptr, -1, flags);
}

int32_t DataType::FromText(const char*, ValueCell*, Entity*, int32_t) const { return -1; }

Str& DataType::ToTextFormatted(Str& out, const ValueCell*, Entity*, int32_t, int) const {
  out = "";
  return out;
}

Str& DataType::StreamToText(Str& out, const StreamWord* cells, int32_t* cellsUsed, int) const {
  ValueCell temp[kMaxValueCells] = {};
  const int32_t used = ReadFromStream(cells, temp, nullptr, -1, nullptr, nullptr);
  // Adds to the caller's total instead of replacing it, so successive values can be walked with
  // one counter: 5 before a 3-cell value becomes 8. ReadFromStreamResolving assigns instead.
  if (cellsUsed) *cellsUsed += used;
  ToTextFormatted(out, temp, nullptr, -1, 0);
  DestroyValue(temp);
  return out;
}

int32_t DataType::TextToStream(void*, const Str& text, StreamWord* cells) const {
  // The parse result is not checked: an unparsable text writes the stream
  // form of the zeroed temporary.
  ValueCell temp[kMaxValueCells] = {};
  FromText(text.CStr(), temp, nullptr, -1);
  const int32_t written = WriteToStream(temp, cells, nullptr, -1, nullptr);
  DestroyValue(temp);
  return written;
}

int32_t DataType::WriteToStream(const ValueCell* value, StreamWord* cells, Entity*, int32_t, Entity*) const {
  for (int i = 0; i < m_cellCount; ++i) cells[i] = GetCellWord(&value[i]);
  return m_cellCount;
}

int32_t DataType::ReadFromStream(const StreamWord* cells, ValueCell* value, Entity*, int32_t, Entity*,
                                 void*) const {
  for (int i = 0; i < m_cellCount; ++i) SetCellWord(&value[i], cells[i]);
  return m_cellCount;
}

int32_t DataType::WriteToStreamDefault(const ValueCell* value, StreamWord* cells) const {
  return WriteToStream(value, cells, nullptr, -1, nullptr);
}

int32_t DataType::ReadFromStreamDefault(const StreamWord* cells, ValueCell* value) const {
  return ReadFromStream(cells, value, nullptr, -1, nullptr, nullptr);
}

Str& DataType::StreamToTextShort(Str& out, const StreamWord* cells, int32_t* cellsUsed, int flags) const {
  ValueCell temp[kMaxValueCells] = {};
  const int32_t used = ReadFromStreamDefault(cells, temp);
  if (cellsUsed) *cellsUsed += used;
  ToText(out, temp, flags, false);
  DestroyValue(temp);
  return out;
}

bool DataType::ReadFromStreamResolving(const StreamWord* cells, ValueCell* value, int32_t* cellsUsed,
                                       Entity* owner, int32_t propertyId) const {
  const int32_t used = ReadFromStream(cells, value, owner, propertyId, nullptr, nullptr);
  if (cellsUsed) *cellsUsed = used;
  return true;
}

void DataType::GetViaAccessor(void*, const MemberFunctionPointer&, ValueCell*) const {}

void DataType::SetViaAccessor(const ValueCell*, void*, const MemberFunctionPointer&) const {}

bool DataType::Equals(const ValueCell* a, const ValueCell* b) const { return !NotEqual(a, b); }

// Equals is the negation of this, so a type that doesn't override it has no two equal values, not
// even a value and itself.
bool DataType::NotEqual(const ValueCell*, const ValueCell*) const { return true; }

void DataType::FindOperator(const char*, int32_t* operatorIndex, const DataType**, int32_t*) const {
  *operatorIndex = -1;
}

void DataType::ExecuteOperator(int32_t, ValueCell*) const {}

bool DataType::IsValid(const ValueCell*) const { return true; }

ValueCell* DataType::Interpolate(ValueCell* out, const ValueCell* a, const ValueCell*, float) const {
  CopyValue(a, out);
  return out;
}

// WriteValueToStream sizes its scratch from this, so an override of WriteToStream that can write
// more cells needs a matching override here.
int64_t DataType::CountStreamCells(const ValueCell*, Entity*, int32_t, Entity*) const { return m_cellCount; }

bool DataType::ContainsEntities() {
  // The answer is worked out once and kept, so it must not change after the first call.
  if (!m_usesEntitiesValid) {
    m_usesEntities = UsesKind(DATATYPE_ENTITY) ? 1 : 0;
    m_usesEntitiesValid = 1;
  }
  return m_usesEntities != 0;
}

bool DataType::WriteValueToStream(NativeStreamWriter& writer, const ValueCell* value, Entity* owner,
                                  int32_t propertyId) const {
  // The scratch is sized for the value before it is written, so a value of
  // any size is staged whole.
  const int64_t words = CountStreamCells(value, owner, propertyId, nullptr);
  StreamWord* scratch = ReserveValueScratchBuffer(words);
  if (!scratch) {
    FormLogLine("WriteValueToStream: a %s of %lld words cannot be staged\n", m_name.CStr(),
                static_cast<long long>(words));
    return false;
  }
  int32_t count = WriteToStream(value, scratch, owner, propertyId, nullptr);
  if (GetPlatformByteOrder(writer.GetPlatformKind()) != GetPlatformByteOrder(PLATFORM_PC)) {
    // Swaps the staged copy in place, leaving the caller's value in native order.
    count = SwapEndian(scratch);
  }
  if (!writer.WriteInt32(count)) return false;
  const int32_t bytes = count * 4;
  return writer.GetStream()->Write(scratch, bytes) == bytes;
}

// Returns the cells used, or -1. Failures up to the reading of the cells leave the value
// untouched; later ones clear its cells.
int32_t DataType::ReadValueFromStream(StreamBuffer& stream, ValueCell* value) const {
  int32_t count = 0;
  if (stream.Read(&count, 4) != 4 || count < 0) {
    FormLogLine("ReadValueFromStream: bad cell count for type %s", m_name.CStr());
    return -1;
  }
  // A count beyond the end of the stream is refused before the scratch grows.
  const int64_t bytes64 = static_cast<int64_t>(count) * 4;
  const int32_t position = stream.Tell();
  // Measuring the end moves the stream, so the position is restored before the cells are read. A
  // count of 10 with 20 bytes left is refused, as it needs 40. If the end can't be found, the
  // short-read test below still catches the shortfall.
  if (position >= 0 && stream.SeekToEnd()) {
    const int32_t end = stream.Tell();
    stream.Seek(position);
    if (end >= position && bytes64 > end - position) {
      FormLogLine("ReadValueFromStream: a value of type %s claims %d cells beyond the end of the stream",
                  m_name.CStr(), count);
      return -1;
    }
  }
  StreamWord* scratch = ReserveValueScratchBuffer(static_cast<int64_t>(count) + kValueStreamPadWords);
  if (!scratch) return -1;
  const int32_t bytes = static_cast<int32_t>(bytes64);
  if (stream.Read(scratch, bytes) != bytes) {
    FormLogLine("ReadValueFromStream: stream ended inside a value of type %s", m_name.CStr());
    return -1;
  }
  // The counts inside the value must stay within the cells the record has;
  // a text must fit the cells read (its count word does not include itself).
  std::memset(scratch + count, 0, sizeof(StreamWord) * kValueStreamPadWords);
  // For a string record of 3 cells, a first word of 2 passes and 3 is refused, because the count
  // word takes one cell itself.
  if (count == 0 || MeasureValueStream(this, scratch, count) < 0 ||
      (m_kind == DATATYPE_STRING && scratch[0] >= static_cast<StreamWord>(count))) {
    FormLogLine("ReadValueFromStream: a value of type %s runs past its %d cells", m_name.CStr(), count);
    ClearCells(value, m_cellCount);
    return -1;
  }
  const int32_t used = ReadFromStream(scratch, value, nullptr, -1, nullptr, nullptr);
  if (used < 0 || used > count) {
    FormLogLine("ReadValueFromStream: a value of type %s does not fit its %d cells", m_name.CStr(), count);
    // A negative result is taken to mean nothing was built, so only a completed read is destroyed
    // before the cells are cleared.
    if (used >= 0) DestroyValue(value);
    ClearCells(value, m_cellCount);
    return -1;
  }
  // May be less than the record's count; the stream stands after the whole record either way.
  return used;
}
