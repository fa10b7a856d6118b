/*
 * Implements a script list value as one cell pointing to a heap record whose cell block stores the
 * elements back to back. Text and stream input is parsed element by element into zeroed temporary
 * cells and then moved into the record, while the output, comparison and copy paths walk the
 * elements through GetSize and GetElement. The element type does the work on each element, so
 * lists can nest. A null cell reads as an empty list. Heap values inside elements belong to the
 * list, so they have to be destroyed before their cells are dropped or overwritten. Script
 * operators arrive by number with their operands laid out in a frame of cells.
 */
#include "kernel/script/interface/listtype.h"

#include <cctype>
#include <cstring>
#include <new>

#include "libs/adapter/nativestreamwriter.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

// Builds the name from the element type's own name, so nesting shows in it: an element type named
// "integer" gives "list(integer)", and a list of those gives "list(list(integer))". FindOperator
// matches signatures against this exact text.
Str ListTypeName(const DataType* elementType) {
  Str name("list(");
  name += elementType->GetName().CStr();
  name += ')';
  return name;
}

// True when signature is prefix + name + suffix exactly.
bool ListSignatureMatches(const char* signature, const char* prefix, const char* name, const char* suffix) {
  const size_t prefixLength = std::strlen(prefix);
  if (std::strncmp(signature, prefix, prefixLength) != 0) return false;
  // Stepping forward is in bounds because strncmp has just matched that many characters before any
  // terminator. The closing strcmp also rejects trailing text, so "size" does not match "size()".
  signature += prefixLength;
  const size_t nameLength = std::strlen(name);
  if (std::strncmp(signature, name, nameLength) != 0) return false;
  return std::strcmp(signature + nameLength, suffix) == 0;
}

// The allocator of list records: the list-type pool when the memory set-up
// made one, else the default allocator (tools and tests without set-up).
int RecordAllocatorId() {
  return MemoryManager::Get().GetAllocator(ALLOCATOR_LISTTYPE_STRUCTS) ? ALLOCATOR_LISTTYPE_STRUCTS : ALLOCATOR_DEFAULT;
}

}  // namespace

// The element's cell count and heap flag are read once here and steer the rest: the count scales
// every element index to a cell index, and the flag decides whether elements need CopyValue and
// DestroyValue or can be handled as raw cells.
ListType::ListType(DataType* elementType)
    : DataType(DATATYPE_LIST, ListTypeName(elementType).CStr(), 1, STORAGE_HEAP),
      m_elementType(elementType),
      m_elementCells(elementType->GetCellCount()),
      m_elementHoldsHeap(elementType->HoldsHeapValues() ? 1 : 0) {}

// Returns null when memory runs out. Callers store that null in the cell, where it behaves as an
// empty list.
ListStorage* ListType::CreateStorage() {
  void* block = TrackedAlloc(kListMemoryCategory, __FILE__, __LINE__, RecordAllocatorId(),
                             static_cast<int32_t>(sizeof(ListStorage)));
  if (!block) {
    FormLogLine("ListType: no memory for a list record\n");
    return nullptr;
  }
  // The record is built in place inside a tracked block, and its cells are to come from a
  // different allocator than the record itself. It must therefore be released through
  // FreeStorageRecord, not with delete.
  return new (block) ListStorage(kListMemoryCategory, ALLOCATOR_DEFRAGMENTING);
}

// Undoes CreateStorage in reverse order: destructor first, then the block. It does not destroy
// heap values held by the elements; DestroyValue does that beforehand.
void ListType::FreeStorageRecord(ListStorage* storage) {
  storage->~ListStorage();
  FreeMem(storage);
}

int32_t ListType::GetSize(const ValueCell* value) const {
  const ListStorage* storage = GetStorage(value);
  if (!storage || m_elementCells == 0) return 0;
  // The storage counts cells, not elements: 6 cells of a 2-cell element type are 3 elements. The
  // zero check above keeps this division defined.
  return storage->Count() / m_elementCells;
}

// Gives a pointer straight into the storage's cells, or null for an index outside the list or a
// null cell. Fetch it again after anything that resizes the storage, since the block may have
// moved.
ValueCell* ListType::GetElement(const ValueCell* value, int32_t index) const {
  if (index < 0 || index >= GetSize(value)) return nullptr;
  return GetStorage(value)->Data() + static_cast<size_t>(index) * m_elementCells;
}

// Releases the heap values of elements from (inclusive) to to (exclusive), leaving the cells and
// the count as they were. The caller must overwrite or remove those cells next, or they would be
// destroyed a second time.
void ListType::DestroyElements(ListStorage* storage, int32_t from, int32_t to) const {
  if (!m_elementHoldsHeap) return;
  for (int32_t i = from; i < to; ++i) {
    m_elementType->DestroyValue(storage->Data() + static_cast<size_t>(i) * m_elementCells);
  }
}

// With copy set, the list gets its own copy of a heap value. Without it the raw cells are taken
// over, so ownership passes to the list on success and stays with the caller when false is
// returned.
bool ListType::AppendElement(ListStorage* storage, const ValueCell* element, bool copy, Growth growth) const {
  const int n = storage->Count();
  // Summed in 64 bits so the limit check cannot be defeated by overflow of the cell count.
  const int64_t m = static_cast<int64_t>(n) + m_elementCells;
  if (m > ListStorage::kMaxCount) {
    FormLogLine("ListType: %s cannot hold more than %d cells\n", GetName().CStr(), ListStorage::kMaxCount);
    return false;
  }
  const int cells = static_cast<int>(m);
  const bool room = growth == GROW_BY_HALF                  ? storage->Grow(cells)
                    : growth == GROW_EXACT_IN_GROWING_BLOCK ? storage->ReserveInGrowingBlock(cells)
                                                            : storage->Reserve(cells);
  if (!room || !storage->ExtendWithinCapacity(cells)) return false;
  // Taken after the growth step, because growing may move the block. n is the old count, so the
  // new element lands directly behind the last one.
  ValueCell* target = storage->Data() + n;
  if (copy && m_elementHoldsHeap) {
    // CopyValue gets zeroed cells as its destination, just as the other callers give it a zeroed
    // temporary.
    ClearCells(target, m_elementCells);
    m_elementType->CopyValue(element, target);
  } else if (m_elementCells == 1) {
    *target = *element;
  } else {
    std::memcpy(target, element, sizeof(ValueCell) * static_cast<size_t>(m_elementCells));
  }
  return true;
}

bool ListType::UsesKind(int kind) const { return kind == DATATYPE_LIST || m_elementType->UsesKind(kind); }

// Counts 4 bytes for the cell plus 12 when a record exists, so an empty list reports 16. Only this
// own share is added to the list entry of statistics; the elements receive the same array, and
// their bytes are added to the returned sum.
int32_t ListType::GetMemoryUsage(const ValueCell* value, int32_t* statistics) const {
  int32_t bytes = 4;
  const ListStorage* storage = GetStorage(value);
  if (storage) bytes += 12;
  if (statistics) statistics[DATATYPE_LIST] += bytes;
  const int32_t count = GetSize(value);
  for (int32_t i = 0; i < count; ++i) bytes += m_elementType->GetMemoryUsage(GetElement(value, i), statistics);
  return bytes;
}

void ListType::InitValue(ValueCell* value) const { SetCellPointer(value, CreateStorage()); }

// The cell keeps its old pointer afterwards, so the caller must overwrite or abandon it. A null
// cell is accepted and does nothing, which lets callers destroy zeroed temporaries.
void ListType::DestroyValue(ValueCell* value) const {
  ListStorage* storage = GetStorage(value);
  if (!storage) return;
  DestroyElements(storage, 0, GetSize(value));
  FreeStorageRecord(storage);
}

// Overwrites the destination without destroying what it held, so it must not own a value on entry.
// A null source yields an empty list. If memory runs out midway, the destination keeps the
// elements copied so far.
void ListType::CopyValue(const ValueCell* source, ValueCell* destination) const {
  const ListStorage* from = GetStorage(source);
  ListStorage* to = CreateStorage();
  SetCellPointer(destination, to);
  if (!from || !to || from->Count() == 0) return;
  // Reserving the full size up front means the appends below find their room already made.
  if (!to->Reserve(from->Count())) return;
  const int32_t count = GetSize(source);
  for (int32_t i = 0; i < count; ++i) {
    ValueCell temp[kMaxValueCells] = {};
    m_elementType->CopyValue(GetElement(source, i), temp);
    if (!AppendElement(to, temp, false, GROW_EXACT)) {
      // The temporary was not taken over by the list, so its heap value has to be released here.
      m_elementType->DestroyValue(temp);
      return;
    }
  }
}

// Returns the number of stream words taken, including the leading count word, so a nested list can
// be stepped over as one element.
int32_t ListType::SkipInStream(const StreamWord* cells) const {
  const int32_t n = static_cast<int32_t>(cells[0]);
  int32_t used = 1;
  for (int32_t i = 0; i < n; ++i) used += m_elementType->SkipInStream(cells + used);
  return used;
}

int32_t ListType::SwapEndian(StreamWord* cells) const {
  // The count is read before its word is swapped, so the stream must be in native byte order on
  // entry. Reading it after the swap would give a wrong loop bound.
  const int32_t n = static_cast<int32_t>(cells[0]);
  SwapBytes32(&cells[0]);
  int32_t used = 1;
  for (int32_t i = 0; i < n; ++i) used += m_elementType->SwapEndian(cells + used);
  return used;
}

Str& ListType::JoinElements(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId, int format,
                            bool formatted, bool withPath) const {
  // String elements are written in format 1 whatever format the caller asked for; other element
  // types get the caller's format.
  const int elementFormat = m_elementType->GetKind() == DATATYPE_STRING ? 1 : format;
  Str text("[");
  const int32_t count = GetSize(value);
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    Str element;
    if (formatted) {
      m_elementType->ToTextFormatted(element, GetElement(value, i), owner, propertyId, elementFormat);
    } else {
      m_elementType->ToText(element, GetElement(value, i), elementFormat, withPath);
    }
    text += element;
  }
  text += ']';
  out = text;
  return out;
}

Str& ListType::ToText(Str& out, const ValueCell* value, int flags, bool withPath) const {
  return JoinElements(out, value, nullptr, -1, flags, false, withPath);
}

Str& ListType::ToTextFormatted(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId,
                               int format) const {
  return JoinElements(out, value, owner, propertyId, format, true, false);
}

// Returns the characters consumed, including the closing bracket, or -1 on failure. A failure
// after the opening bracket leaves the elements parsed so far in value for the caller to destroy.
// Text without the bracket leaves value untouched, so it should be zeroed beforehand.
int32_t ListType::FromText(const char* text, ValueCell* value, Entity* owner, int32_t propertyId) const {
  if (!text || text[0] != '[') return -1;
  InitValue(value);
  ListStorage* storage = GetStorage(value);
  if (!storage) return -1;
  if (text[1] == ']') return 2;
  int32_t position = 1;
  for (;;) {
    ValueCell temp[kMaxValueCells] = {};
    const int32_t used = m_elementType->FromText(text + position, temp, owner, propertyId);
    if (used < 0) {
      // A failed element may be partly built, for example an inner list that broke off halfway. If
      // it never started, the zeroed cells make this harmless for a list.
      m_elementType->DestroyValue(temp);
      return -1;
    }
    if (!AppendElement(storage, temp, false, GROW_BY_HALF)) {
      m_elementType->DestroyValue(temp);
      return -1;
    }
    position += used;
    if (text[position] == ']') return position + 1;
    // The separator must be exactly a comma and one space, as JoinElements writes it. For "[1, 2]"
    // the position goes 1, 2, 4, 5, and the bracket found at 5 makes the result 6.
    if (text[position] != ',' || text[position + 1] != ' ') return -1;
    position += 2;
  }
}

Str& ListType::JoinStreamElements(Str& out, const StreamWord* cells, int32_t* cellsUsed, int format,
                                  bool shortForm) const {
  // Format 1 for strings applies to the long form only; the short form passes the caller's value
  // through.
  const int elementFormat = !shortForm && m_elementType->GetKind() == DATATYPE_STRING ? 1 : format;
  const int32_t n = static_cast<int32_t>(cells[0]);
  int32_t used = 1;
  Str text("[");
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) text += ", ";
    Str element;
    int32_t elementUsed = 0;
    m_elementType->StreamToTextForm(element, cells + used, &elementUsed, elementFormat, shortForm);
    used += elementUsed;
    text += element;
  }
  text += ']';
  // Added to the caller's counter rather than assigned, so the counter must be initialised.
  // ReadFromStreamResolving assigns its counter instead.
  if (cellsUsed) *cellsUsed += used;
  out = text;
  return out;
}

Str& ListType::StreamToText(Str& out, const StreamWord* cells, int32_t* cellsUsed, int format) const {
  return JoinStreamElements(out, cells, cellsUsed, format, false);
}

Str& ListType::StreamToTextShort(Str& out, const StreamWord* cells, int32_t* cellsUsed, int flags) const {
  return JoinStreamElements(out, cells, cellsUsed, flags, true);
}

int32_t ListType::TextToStream(void* context, const Str& text, StreamWord* cells) const {
  const char* chars = text.CStr();
  const int32_t length = text.Length();
  if (length < 2 || chars[0] != '[' || chars[1] == ']') {
    cells[0] = 0;
    return 1;
  }
  // The parts between the brackets, cut at every ',' (empty parts
  // dropped) and trimmed of white space.
  const int32_t end = length - 1;
  // Starts at 1 to keep the first word free for the count, which is known only after the last
  // part. "[4, 5]" gives the parts "4" and "5" and a count of 2.
  int32_t written = 1;
  int32_t count = 0;
  int32_t start = 1;
  while (start <= end) {
    int32_t stop = start;
    while (stop < end && chars[stop] != ',') ++stop;
    // Tested before trimming, so a part made only of white space still counts and reaches the
    // element type as empty text.
    if (stop > start) {
      int32_t first = start;
      int32_t last = stop;
      while (first < last && std::isspace(static_cast<unsigned char>(chars[first]))) ++first;
      while (last > first && std::isspace(static_cast<unsigned char>(chars[last - 1]))) --last;
      written += m_elementType->TextToStream(context, Str(chars + first, last - first), cells + written);
      ++count;
    }
    start = stop + 1;
  }
  cells[0] = static_cast<StreamWord>(count);
  return written;
}

// Writes the count word, then each element's stream form, and returns the words written. The
// caller must provide enough room; CountStreamCells works out the size for the same arguments as
// WriteToStream.
int32_t ListType::WriteElements(const ValueCell* value, StreamWord* cells, Entity* owner, int32_t propertyId,
                                Entity* scope, bool defaultForm) const {
  const int32_t count = GetSize(value);
  cells[0] = static_cast<StreamWord>(count);
  int32_t written = 1;
  for (int32_t i = 0; i < count; ++i) {
    const ValueCell* element = GetElement(value, i);
    written += defaultForm ? m_elementType->WriteToStreamDefault(element, cells + written)
                           : m_elementType->WriteToStream(element, cells + written, owner, propertyId, scope);
  }
  return written;
}

int32_t ListType::WriteToStream(const ValueCell* value, StreamWord* cells, Entity* owner, int32_t propertyId,
                                Entity* scope) const {
  return WriteElements(value, cells, owner, propertyId, scope, false);
}

int32_t ListType::WriteToStreamDefault(const ValueCell* value, StreamWord* cells) const {
  return WriteElements(value, cells, nullptr, -1, nullptr, true);
}

// Replaces value without destroying it. When the count is refused or memory runs out, the list
// stays empty and 1 is returned, covering the count word alone.
int32_t ListType::ReadElements(const StreamWord* cells, ValueCell* value, Entity* owner, int32_t propertyId,
                               Entity* scope, void* fragment, bool defaultForm) const {
  const int32_t n = static_cast<int32_t>(cells[0]);
  InitValue(value);
  ListStorage* storage = GetStorage(value);
  if (!storage) return 1;
  const int64_t total = static_cast<int64_t>(n) * m_elementCells;
  // The narrowing cast to int is reached only after the range tests have passed, so this order of
  // conditions matters.
  if (n < 0 || total > ListStorage::kMaxCount || !storage->Resize(static_cast<int>(total))) {
    FormLogLine("ListType: a stream of %s holds %d elements, more than a list can take\n", GetName().CStr(), n);
    return 1;
  }
  int32_t used = 1;
  for (int32_t i = 0; i < n; ++i) {
    ValueCell temp[kMaxValueCells] = {};
    used += defaultForm ? m_elementType->ReadFromStreamDefault(cells + used, temp)
                        : m_elementType->ReadFromStream(cells + used, temp, owner, propertyId, scope, fragment);
    std::memcpy(GetElement(value, i), temp, sizeof(ValueCell) * static_cast<size_t>(m_elementCells));
  }
  return used;
}

int32_t ListType::ReadFromStream(const StreamWord* cells, ValueCell* value, Entity* owner, int32_t propertyId,
                                 Entity* scope, void* fragment) const {
  return ReadElements(cells, value, owner, propertyId, scope, fragment, false);
}

int32_t ListType::ReadFromStreamDefault(const StreamWord* cells, ValueCell* value) const {
  return ReadElements(cells, value, nullptr, -1, nullptr, nullptr, true);
}

bool ListType::ReadFromStreamResolving(const StreamWord* cells, ValueCell* value, int32_t* cellsUsed, Entity* owner,
                                       int32_t propertyId) const {
  const int32_t n = static_cast<int32_t>(cells[0]);
  InitValue(value);
  ListStorage* storage = GetStorage(value);
  const int64_t total = static_cast<int64_t>(n) * m_elementCells;
  if (!storage || n < 0 || total > ListStorage::kMaxCount || !storage->Resize(static_cast<int>(total))) {
    if (cellsUsed) *cellsUsed = 1;
    return false;
  }
  bool complete = true;
  int32_t used = 1;
  for (int32_t i = 0; i < n; ++i) {
    ValueCell temp[kMaxValueCells] = {};
    int32_t elementUsed = 0;
    // An unresolved element marks the whole result as incomplete, but reading goes on so that the
    // later elements are filled and the used count covers the entire list.
    if (!m_elementType->ReadFromStreamResolving(cells + used, temp, &elementUsed, owner, propertyId)) complete = false;
    used += elementUsed;
    std::memcpy(GetElement(value, i), temp, sizeof(ValueCell) * static_cast<size_t>(m_elementCells));
  }
  if (cellsUsed) *cellsUsed = used;
  return complete;
}

void ListType::GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const {
  // The getter is called as a plain function taking the adjusted object first. The pointer it
  // returns goes into the cell as it is, with no copy of the list made.
  typedef ListStorage* (*Getter)(void*);
  Getter get = reinterpret_cast<Getter>(getter.m_function);
  SetCellPointer(value, get(getter.AdjustObject(object, true)));
}

void ListType::SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const {
  // The setter receives the list's storage pointer itself, not a copy, or null for a null cell.
  typedef void (*Setter)(void*, ListStorage*);
  Setter set = reinterpret_cast<Setter>(setter.m_function);
  set(setter.AdjustObject(object, true), GetStorage(value));
}

bool ListType::NotEqual(const ValueCell* a, const ValueCell* b) const {
  const ListStorage* x = GetStorage(a);
  const ListStorage* y = GetStorage(b);
  // A null cell counts as zero cells, so it equals an empty list. Once the counts match, every
  // index valid for a is valid for b too.
  const int countA = x ? x->Count() : 0;
  const int countB = y ? y->Count() : 0;
  if (countA != countB) return true;
  const int32_t count = GetSize(a);
  for (int32_t i = 0; i < count; ++i) {
    if (m_elementType->NotEqual(GetElement(a, i), GetElement(b, i))) return true;
  }
  return false;
}

// Returns the index of the first match, or of the last one when last is set, and -1 when nothing
// matches. In a list 7, 3, 7 a search for 7 gives 0 or 2.
int32_t ListType::FindElement(const ValueCell* value, const ValueCell* element, bool last) const {
  const int32_t count = GetSize(value);
  if (last) {
    for (int32_t i = count - 1; i >= 0; --i) {
      if (m_elementType->Equals(GetElement(value, i), element)) return i;
    }
  } else {
    for (int32_t i = 0; i < count; ++i) {
      if (m_elementType->Equals(GetElement(value, i), element)) return i;
    }
  }
  return -1;
}

void ListType::FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                            int32_t* flag) const {
  *flag = 1;
  *operatorIndex = -1;
  // A null or unmatched signature leaves the index at -1 and resultType unwritten, so callers must
  // check the index first.
  if (!signature) return;
  const char* own = GetName().CStr();
  const char* element = m_elementType->GetName().CStr();
  struct Entry {
    const char* prefix;
    const char* name;
    const char* suffix;
    const DataType* result;
  } const entries[OP_COUNT] = {
      {"+(", own, ")", this},
      {"==(", own, ")", g_truthType},
      {"!=(", own, ")", g_truthType},
      {"clear", "", "", g_nothingType},
      {"erase(integer)", "", "", g_nothingType},
      {"size", "", "", g_integerType},
      {"count(", element, ")", g_integerType},
      {"index(", element, ")", g_integerType},
      {"rindex(", element, ")", g_integerType},
      {"push_back(", element, ")", g_nothingType},
      {"[](integer)", "", "", m_elementType},
      {"[](integer,", element, ")", g_nothingType},
      {"insert(integer,", element, ")", g_nothingType},
      {"resize(integer)", "", "", g_nothingType},
  };
  // The table position becomes the operator number that ExecuteOperator receives, so the rows must
  // stay in the order of the operator constants. For a list of "integer", "+(list(integer))"
  // matches row 0, the one row that reports flag 0.
  for (int32_t i = 0; i < OP_COUNT; ++i) {
    if (ListSignatureMatches(signature, entries[i].prefix, entries[i].name, entries[i].suffix)) {
      *operatorIndex = i;
      *resultType = entries[i].result;
      *flag = i == OP_CONCAT ? 0 : 1;
      return;
    }
  }
}

void ListType::ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const {
  // push_back first: scripts build their lists with it, one call an element.
  if (operatorIndex == OP_PUSHBACK) {
    // frame: element, this. The block behind the capacity grows by half, so
    // most pushes allocate nothing.
    PushBack(frame);
    return;
  }
  ExecuteOtherOperator(operatorIndex, frame);
}

void ListType::PushBackCellOutside(ListStorage* storage, ValueCell cell) const {
  if (m_elementCells != 1) {
    FormLogLine("ListType: %s takes elements of %d cells, not one\n", GetName().CStr(), m_elementCells);
    return;
  }
  // Imitates the frame a script push would pass, with the element first and the list cell behind
  // it. This layout fits one-cell elements only, hence the check above.
  ValueCell frame[2] = {cell, 0};
  SetCellPointer(&frame[1], storage);
  PushBack(frame);
}

// Frames hold the result first, if there is one, then the arguments, then the list itself. An
// element argument takes e cells and shifts whatever follows: for a set with e = 2, the index is
// frame[0], the element frame[1] and frame[2], and the list frame[3].
void ListType::ExecuteOtherOperator(int32_t operatorIndex, ValueCell* frame) const {
  const int32_t e = m_elementCells;
  switch (operatorIndex) {
    case OP_CONCAT: {
      // frame: result, argument list, this.
      const ValueCell* self = &frame[2];
      const ValueCell* argument = &frame[1];
      ListStorage* result = CreateStorage();
      // Stored before filling, so a failure below still leaves the frame holding a valid, shorter
      // list.
      SetCellPointer(&frame[0], result);
      if (!result) return;
      const ListStorage* a = GetStorage(self);
      const ListStorage* b = GetStorage(argument);
      const int total = (a ? a->Count() : 0) + (b ? b->Count() : 0);
      if (!result->Reserve(total)) return;
      const ValueCell* parts[2] = {self, argument};
      for (const ValueCell* part : parts) {
        const int32_t count = GetSize(part);
        for (int32_t i = 0; i < count; ++i) {
          // Elements are copied, not taken over, since both operands keep theirs. This list's
          // elements come first, then the argument's.
          if (!AppendElement(result, GetElement(part, i), true, GROW_EXACT)) return;
        }
      }
      return;
    }
    case OP_EQUAL:
      SetCellTruth(&frame[0], Equals(&frame[2], &frame[1]));
      return;
    case OP_NOTEQUAL:
      SetCellTruth(&frame[0], NotEqual(&frame[2], &frame[1]));
      return;
    case OP_CLEAR: {
      ListStorage* storage = GetStorage(&frame[0]);
      if (!storage) return;
      // Must come before Clear, because GetSize and the element cells are needed to find the heap
      // values. The record itself survives, so the cell's pointer stays valid.
      DestroyElements(storage, 0, GetSize(&frame[0]));
      storage->Clear();
      storage->ShrinkToFit();
      return;
    }
    case OP_ERASE: {
      // frame: index, this.
      const int32_t index = GetCellInt(&frame[0]);
      ListStorage* storage = GetStorage(&frame[1]);
      if (!storage || index < 0 || index >= GetSize(&frame[1])) {
        FormLogLine("ListType: erase(%d) outside %s of %d elements\n", index, GetName().CStr(), GetSize(&frame[1]));
        return;
      }
      DestroyElements(storage, index, index + 1);
      // The heap value was released just before, as its cells vanish here. Offsets are in cells:
      // erasing index 1 with e = 2 removes cells 2 and 3.
      storage->EraseRange(index * e, e);
      storage->ShrinkToFit();
      return;
    }
    case OP_SIZE:
      SetCellInt(&frame[0], GetSize(&frame[1]));
      return;
    case OP_COUNTOF: {
      // frame: result, element, this.
      const ValueCell* self = &frame[1 + e];
      int32_t matches = 0;
      const int32_t count = GetSize(self);
      for (int32_t i = 0; i < count; ++i) {
        if (m_elementType->Equals(GetElement(self, i), &frame[1])) ++matches;
      }
      SetCellInt(&frame[0], matches);
      return;
    }
    case OP_INDEX:
      SetCellInt(&frame[0], FindElement(&frame[1 + e], &frame[1], false));
      return;
    case OP_RINDEX:
      SetCellInt(&frame[0], FindElement(&frame[1 + e], &frame[1], true));
      return;
    case OP_GET: {
      // frame: result (e cells), index, this. An index outside the list
      // gives zeroed cells (the empty value of every type).
      const int32_t index = GetCellInt(&frame[e]);
      const ValueCell* element = GetElement(&frame[e + 1], index);
      if (!element) {
        FormLogLine("ListType: [](%d) outside %s of %d elements\n", index, GetName().CStr(), GetSize(&frame[e + 1]));
        ClearCells(frame, e);
        return;
      }
      // Copies raw cells without CopyValue, so for heap types the result refers to the value the
      // list still owns.
      std::memcpy(frame, element, sizeof(ValueCell) * static_cast<size_t>(e));
      return;
    }
    case OP_SET: {
      // frame: index, element, this.
      const int32_t index = GetCellInt(&frame[0]);
      ValueCell* element = GetElement(&frame[1 + e], index);
      if (!element) {
        FormLogLine("ListType: [](%d,...) outside %s of %d elements\n", index, GetName().CStr(),
                    GetSize(&frame[1 + e]));
        return;
      }
      if (m_elementHoldsHeap) {
        // Copy first: the argument may be this very element's cells.
        ValueCell temp[kMaxValueCells] = {};
        m_elementType->CopyValue(&frame[1], temp);
        element = GetElement(&frame[1 + e], index);
        // Comes after the copy, because the argument may share its heap value with this element,
        // as the cells handed out by the get operator do. Destroying first would free the source.
        m_elementType->DestroyValue(element);
        std::memcpy(element, temp, sizeof(ValueCell) * static_cast<size_t>(e));
      } else {
        std::memmove(element, &frame[1], sizeof(ValueCell) * static_cast<size_t>(e));
      }
      return;
    }
    case OP_INSERT: {
      // frame: index, element, this. Only 0 <= index < size inserts.
      const int32_t index = GetCellInt(&frame[0]);
      ListStorage* storage = GetStorage(&frame[1 + e]);
      if (!storage || index < 0 || index >= GetSize(&frame[1 + e])) return;
      ValueCell temp[kMaxValueCells] = {};
      if (m_elementHoldsHeap) {
        m_elementType->CopyValue(&frame[1], temp);
      } else {
        std::memcpy(temp, &frame[1], sizeof(ValueCell) * static_cast<size_t>(e));
      }
      // The element is already held in temp, so if no gap can be made the list is unchanged and
      // just the temporary needs releasing.
      if (!storage->InsertGap(index * e, e)) {
        if (m_elementHoldsHeap) m_elementType->DestroyValue(temp);
        return;
      }
      std::memcpy(storage->Data() + static_cast<size_t>(index) * e, temp, sizeof(ValueCell) * static_cast<size_t>(e));
      return;
    }
    case OP_RESIZE: {
      // frame: new count, this.
      const int32_t m = GetCellInt(&frame[0]);
      ListStorage* storage = GetStorage(&frame[1]);
      if (!storage) return;
      // Multiplied in 64 bits so that a huge count is refused by the limit instead of wrapping
      // around.
      const int64_t cells = static_cast<int64_t>(m) * e;
      if (m < 0 || cells > ListStorage::kMaxCount) {
        FormLogLine("ListType: resize(%d) refused for %s\n", m, GetName().CStr());
        return;
      }
      const int32_t count = GetSize(&frame[1]);
      // When shrinking, the tail's heap values must go while their cells still exist. From 5
      // elements to 3, this destroys indices 3 and 4.
      if (m < count) DestroyElements(storage, m, count);
      // Shrinking cannot fail; growing that fails keeps the old elements.
      if (!storage->Resize(static_cast<int>(cells))) return;
      // New slots need a proper initial value, for example a fresh record when the elements are
      // lists. Growing from 3 to 5 initialises indices 3 and 4; shrinking skips the loop.
      for (int32_t i = count; i < m; ++i) m_elementType->InitValue(GetElement(&frame[1], i));
      return;
    }
    default:
      return;
  }
}

// One word for the count plus whatever each element needs, summed in 64 bits. It has to stay in
// step with WriteElements, since both describe the same layout.
int64_t ListType::CountStreamCells(const ValueCell* value, Entity* owner, int32_t propertyId, Entity* scope) const {
  int64_t cells = 1;
  const int32_t count = GetSize(value);
  for (int32_t i = 0; i < count; ++i) {
    cells += m_elementType->CountStreamCells(GetElement(value, i), owner, propertyId, scope);
  }
  return cells;
}
