/*
 * Implements the dict type, whose value is a single cell pointing to a heap map from string keys
 * to slots of raw value cells. The type itself handles the map, the entry count and the
 * punctuation; keys go through g_stringType and values through m_valueType, which is how nested
 * containers work. The map does not know what its cells mean, so the code here must destroy a
 * value through m_valueType before its slot is overwritten or removed. A null cell acts as an
 * empty dict in sizes, comparisons and streams. In a stream a dict is its entry count followed by
 * key and value in turn, and the writing, counting, reading, skipping and swapping walks must
 * agree on that layout.
 */
#include "kernel/script/interface/dicttype.h"

#include <cstring>
#include <new>

#include "libs/adapter/nativestreamwriter.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

// The type id comes from this name, so the spelling has to stay the same as the one
// ResolveDataType builds, or lookups would miss the registered type.
Str DictTypeName(const DataType* valueType) {
  Str name("dict(");
  name += valueType->GetName().CStr();
  name += ')';
  return name;
}

// Compares the three pieces in place, without joining them into a string. The last comparison
// includes the terminator, so trailing text is a mismatch: "==(dict(string))" matches the pieces
// "==(", "dict(string)" and ")", but not with one more character behind it.
bool DictSignatureMatches(const char* signature, const char* prefix, const char* name, const char* suffix) {
  const size_t prefixLength = std::strlen(prefix);
  if (std::strncmp(signature, prefix, prefixLength) != 0) return false;
  signature += prefixLength;
  const size_t nameLength = std::strlen(name);
  if (std::strncmp(signature, name, nameLength) != 0) return false;
  return std::strcmp(signature + nameLength, suffix) == 0;
}

// The key of a string cell: null is the empty key.
DictKey KeyOf(const ValueCell* cell) {
  const char* text = GetCellText(cell);
  return DictKey(text ? text : "");
}

// A string cell that refers to the key's characters (not owned).
ValueCell KeyCell(const DictKey& key) {
  // Such a cell must never reach DestroyValue, and it may be used only as long as the key it was
  // made from.
  ValueCell cell = 0;
  SetCellText(&cell, key.CStr());
  return cell;
}

bool IsTextStreamSeparator(char c) { return c == ',' || c == ' '; }
bool IsPairSeparator(char c) { return c == ' ' || c == '=' || c == '>'; }

}  // namespace

DictType::DictType(DataType* valueType)
    : DataType(DATATYPE_DICT, DictTypeName(valueType).CStr(), 1, STORAGE_HEAP), m_valueType(valueType) {}

// The map is built by placement new in tracked memory, so it has to be released the way
// DestroyValue does it, with an explicit destructor call and FreeMem. Callers store a null result
// in the cell, where it reads as an empty dict.
DictMap* DictType::CreateMap() {
  void* block = TrackedAlloc(kDictMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT,
                             static_cast<int32_t>(sizeof(DictMap)));
  if (!block) {
    FormLogLine("DictType: no memory for a dict\n");
    return nullptr;
  }
  return new (block) DictMap(kDictMemoryCategory, ALLOCATOR_DEFAULT, true);
}

int32_t DictType::GetSize(const ValueCell* value) const {
  const DictMap* map = GetMap(value);
  return map ? map->GetCount() : 0;
}

// Steps from the start of the map to entry n, so the cost grows with n, and a loop over all
// indexes costs the square of the size. The result points into the map's own slot, not to a copy.
ValueCell* DictType::GetValueAtIndex(const ValueCell* value, int32_t n) const {
  DictMap* map = GetMap(value);
  if (!map || n < 0 || n >= map->GetCount()) return nullptr;
  auto it = map->begin();
  for (int32_t i = 0; i < n; ++i) ++it;
  return it->GetValue().m_cells;
}

bool DictType::InsertCopy(DictMap* map, const DictKey& key, const ValueCell* argument) const {
  // Copy first: the argument may be the very value it replaces.
  DictSlot copy = {};
  m_valueType->CopyValue(argument, copy.m_cells);
  // The lookup is kept apart from the insertion to tell an old slot, whose value must be
  // destroyed, from a new one, which holds nothing to destroy.
  DictSlot* slot = map->FindValue(key);
  if (slot) {
    m_valueType->DestroyValue(slot->m_cells);
  } else {
    slot = map->FindOrInsert(key);
    if (!slot) {
      FormLogLine("DictType: no memory for the key %s\n", key.CStr());
      // The copy has found no owner, so it is released here; the entries already in the map are
      // not touched.
      m_valueType->DestroyValue(copy.m_cells);
      return false;
    }
  }
  *slot = copy;
  return true;
}

// The string keys are not reported: DATATYPE_STRING gives true only when the value type uses it.
bool DictType::UsesKind(int kind) const { return kind == DATATYPE_DICT || m_valueType->UsesKind(kind); }

int32_t DictType::GetMemoryUsage(const ValueCell* value, int32_t* statistics) const {
  int32_t own = 4;
  int32_t values = 0;
  DictMap* map = GetMap(value);
  if (map) {
    own += 16;
    for (auto it = map->begin(); it != map->end(); ++it) {
      // The value's cells are taken off at 4 bytes each. One entry with a three-character key and
      // a one-cell value gives 4 + 16 + 32 + 3 - 4 = 51 bytes, to which the value type's own
      // figure is added.
      own += 32 + it->GetKey().Length() - 4 * m_valueType->GetCellCount();
      values += m_valueType->GetMemoryUsage(it->GetValue().m_cells, statistics);
    }
  }
  // Only the dict's own share is added here, because the value type was handed the same statistics
  // array and books its share itself. Adding the sum would count the values twice.
  if (statistics) statistics[DATATYPE_DICT] += own;
  return own + values;
}

// The old content of the cell is not looked at, so the cell must be fresh or already destroyed; a
// live map would be lost.
void DictType::InitValue(ValueCell* value) const { SetCellPointer(value, CreateMap()); }

void DictType::DestroyValue(ValueCell* value) const {
  DictMap* map = GetMap(value);
  if (!map) return;
  // The values go first, while the map can still be walked; its destructor sees them as plain
  // cells. The cell itself keeps the old pointer, so it must be set again before it is next used.
  for (auto it = map->begin(); it != map->end(); ++it) m_valueType->DestroyValue(it->GetValue().m_cells);
  map->~DictMap();
  FreeMem(map);
}

void DictType::CopyValue(const ValueCell* source, ValueCell* destination) const {
  DictMap* from = GetMap(source);
  DictMap* to = CreateMap();
  // The new map is stored before it is filled, so a copy cut short by lack of memory still has an
  // owner that can destroy it. The destination's former content is not released here.
  SetCellPointer(destination, to);
  if (!from || !to) return;
  for (auto it = from->begin(); it != from->end(); ++it) {
    if (!InsertCopy(to, it->GetKey(), it->GetValue().m_cells)) return;
  }
}

int32_t DictType::SkipInStream(const StreamWord* cells) const {
  const int32_t n = static_cast<int32_t>(cells[0]);
  int32_t used = 1;
  for (int32_t i = 0; i < n; ++i) {
    // Entries have no fixed size, so the start of a value is known only after its key has been
    // measured.
    used += g_stringType->SkipInStream(cells + used);
    used += m_valueType->SkipInStream(cells + used);
  }
  return used;
}

int32_t DictType::SwapEndian(StreamWord* cells) const {
  // The count is read before it is swapped, so the cells must be in this machine's byte order on
  // entry. Swapping first would turn a count of 1 into 16777216 and run the loop far past the
  // data.
  const int32_t n = static_cast<int32_t>(cells[0]);
  SwapBytes32(&cells[0]);
  int32_t used = 1;
  for (int32_t i = 0; i < n; ++i) {
    used += g_stringType->SwapEndian(cells + used);
    used += m_valueType->SwapEndian(cells + used);
  }
  return used;
}

// Shared by both text forms: formatted selects which text method of the value type is called. A
// null cell gives empty text, while a map without entries gives "{}".
Str& DictType::JoinEntries(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId, int format,
                           bool formatted, bool withPath) const {
  DictMap* map = GetMap(value);
  if (!map) {
    out = "";
    return out;
  }
  Str text("{");
  bool first = true;
  for (auto it = map->begin(); it != map->end(); ++it) {
    if (!first) text += ", ";
    first = false;
    const ValueCell key = KeyCell(it->GetKey());
    Str part;
    // Keys are written with flag 1 whatever flags the caller passed, so their form does not vary
    // with the form chosen for the values.
    g_stringType->ToText(part, &key, 1, false);
    text += part;
    text += " => ";
    if (formatted) {
      // The string part still holds the key text here; the value type is expected to replace it,
      // as this type does with its own output.
      m_valueType->ToTextFormatted(part, it->GetValue().m_cells, owner, propertyId, format);
    } else {
      m_valueType->ToText(part, it->GetValue().m_cells, format, withPath);
    }
    text += part;
  }
  text += '}';
  out = text;
  return out;
}

Str& DictType::ToText(Str& out, const ValueCell* value, int flags, bool withPath) const {
  return JoinEntries(out, value, nullptr, -1, flags, false, withPath);
}

Str& DictType::ToTextFormatted(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId,
                               int format) const {
  return JoinEntries(out, value, owner, propertyId, format, true, false);
}

// Accepts exactly the layout JoinEntries writes, with " => " and ", " as separators, and returns
// the characters used. A key of 3 characters and a value of 1 give 1 + 3 + 4 + 1 + 1 = 10. A
// failure after InitValue leaves the entries read so far in the value, and the caller has to
// destroy them.
int32_t DictType::FromText(const char* text, ValueCell* value, Entity* owner, int32_t propertyId) const {
  if (!text || text[0] != '{') return -1;
  InitValue(value);
  DictMap* map = GetMap(value);
  if (!map) return -1;
  if (text[1] == '}') return 2;
  int32_t position = 1;
  for (;;) {
    ValueCell keyCell = 0;
    const int32_t keyUsed = g_stringType->FromText(text + position, &keyCell, nullptr, -1);
    // The key is made before its string cell is destroyed and is used long after, so DictKey must
    // hold its own characters. Testing keyUsed after that means the cell is released on failure
    // too.
    const DictKey key = KeyOf(&keyCell);
    g_stringType->DestroyValue(&keyCell);
    if (keyUsed < 0) return -1;
    position += keyUsed;
    if (std::strncmp(text + position, " => ", 4) != 0) return -1;
    position += 4;
    // The slot starts zeroed, so it can be destroyed even when parsing fails before writing to it;
    // a nested dict ignores a null cell.
    DictSlot slot = {};
    const int32_t valueUsed = m_valueType->FromText(text + position, slot.m_cells, owner, propertyId);
    if (valueUsed < 0) {
      m_valueType->DestroyValue(slot.m_cells);
      return -1;
    }
    position += valueUsed;
    // When a key appears twice the later entry wins, and the earlier value is destroyed before its
    // slot is reused.
    DictSlot* stored = map->FindValue(key);
    if (stored) {
      m_valueType->DestroyValue(stored->m_cells);
    } else {
      stored = map->FindOrInsert(key);
    }
    if (!stored) {
      m_valueType->DestroyValue(slot.m_cells);
      return -1;
    }
    *stored = slot;
    if (text[position] == '}') return position + 1;
    // The second character is read only when the first is a comma, so a text that ends here is not
    // read past its terminator.
    if (text[position] != ',' || text[position + 1] != ' ') return -1;
    position += 2;
  }
}

Str& DictType::JoinStreamEntries(Str& out, const StreamWord* cells, int32_t* cellsUsed, int format,
                                 bool shortForm) const {
  const int32_t n = static_cast<int32_t>(cells[0]);
  int32_t used = 1;
  Str text("{");
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) text += ", ";
    Str part;
    int32_t partUsed = 0;
    g_stringType->StreamToTextForm(part, cells + used, &partUsed, format, shortForm);
    used += partUsed;
    text += part;
    text += " => ";
    // The container forms add to the counter instead of setting it, so without this reset the
    // key's cells would be counted twice.
    partUsed = 0;
    m_valueType->StreamToTextForm(part, cells + used, &partUsed, format, shortForm);
    used += partUsed;
    text += part;
  }
  text += '}';
  // This adds to the caller's counter, which therefore has to start at a known value.
  if (cellsUsed) *cellsUsed += used;
  out = text;
  return out;
}

Str& DictType::StreamToText(Str& out, const StreamWord* cells, int32_t* cellsUsed, int format) const {
  return JoinStreamEntries(out, cells, cellsUsed, format, false);
}

Str& DictType::StreamToTextShort(Str& out, const StreamWord* cells, int32_t* cellsUsed, int flags) const {
  return JoinStreamEntries(out, cells, cellsUsed, flags, true);
}

// A looser reader than FromText. For "{a=>b,c=>d}" the parts are "a=>b" and "c=>d", each cut into
// key and value, and the count is 2. Repeated keys are written as they come; they merge when the
// stream is read into a map. Text without an opening brace gives an empty dict.
int32_t DictType::TextToStream(void* context, const Str& text, StreamWord* cells) const {
  const char* chars = text.CStr();
  const int32_t length = text.Length();
  if (length < 2 || chars[0] != '{' || chars[1] == '}') {
    cells[0] = 0;
    return 1;
  }
  // Parts between the braces, cut at every ',' and blank (empty parts
  // dropped); each part is cut at blanks, '=' and '>' into key and value.
  const int32_t end = length - 1;
  // Writing starts behind the count cell, which can be filled in only once the parts have been
  // counted.
  int32_t written = 1;
  int32_t count = 0;
  int32_t start = 1;
  while (start < end) {
    if (IsTextStreamSeparator(chars[start])) {
      ++start;
      continue;
    }
    int32_t stop = start;
    while (stop < end && !IsTextStreamSeparator(chars[stop])) ++stop;
    Str parts[2];
    int32_t found = 0;
    int32_t p = start;
    // Cutting stops after two pieces, so further text in the part is ignored. A part with a key
    // alone leaves the second piece empty, and the value type converts that empty text.
    while (p < stop && found < 2) {
      if (IsPairSeparator(chars[p])) {
        ++p;
        continue;
      }
      int32_t q = p;
      while (q < stop && !IsPairSeparator(chars[q])) ++q;
      parts[found++] = Str(chars + p, q - p);
      p = q;
    }
    written += g_stringType->TextToStream(context, parts[0], cells + written);
    written += m_valueType->TextToStream(context, parts[1], cells + written);
    ++count;
    start = stop;
  }
  cells[0] = static_cast<StreamWord>(count);
  return written;
}

// Writes the count and then the entries in map order. A null cell writes a count of 0 and so reads
// back as an empty map. Any change to the plain form must be repeated in CountStreamCells, which
// callers use to size the buffer.
int32_t DictType::WriteEntries(const ValueCell* value, StreamWord* cells, Entity* owner, int32_t propertyId,
                               Entity* scope, bool defaultForm) const {
  DictMap* map = GetMap(value);
  cells[0] = static_cast<StreamWord>(map ? map->GetCount() : 0);
  int32_t written = 1;
  if (!map) return written;
  for (auto it = map->begin(); it != map->end(); ++it) {
    const ValueCell key = KeyCell(it->GetKey());
    const ValueCell* slot = it->GetValue().m_cells;
    if (defaultForm) {
      written += g_stringType->WriteToStreamDefault(&key, cells + written);
      written += m_valueType->WriteToStreamDefault(slot, cells + written);
    } else {
      written += g_stringType->WriteToStream(&key, cells + written, nullptr, -1, nullptr);
      written += m_valueType->WriteToStream(slot, cells + written, owner, propertyId, scope);
    }
  }
  return written;
}

int32_t DictType::WriteToStream(const ValueCell* value, StreamWord* cells, Entity* owner, int32_t propertyId,
                                Entity* scope) const {
  return WriteEntries(value, cells, owner, propertyId, scope, false);
}

int32_t DictType::WriteToStreamDefault(const ValueCell* value, StreamWord* cells) const {
  return WriteEntries(value, cells, nullptr, -1, nullptr, true);
}

// Common reader of the three modes. It only ever clears complete, so the caller must set it to
// true beforehand. Resolving mode changes how values are read; keys are read as in plain mode.
int32_t DictType::ReadEntries(const StreamWord* cells, ValueCell* value, Entity* owner, int32_t propertyId,
                              Entity* scope, void* fragment, int mode, bool* complete) const {
  const int32_t n = static_cast<int32_t>(cells[0]);
  InitValue(value);
  DictMap* map = GetMap(value);
  int32_t used = 1;
  for (int32_t i = 0; i < n; ++i) {
    ValueCell keyCell = 0;
    used += mode == READ_DEFAULT ? g_stringType->ReadFromStreamDefault(cells + used, &keyCell)
                                 : g_stringType->ReadFromStream(cells + used, &keyCell, nullptr, -1, nullptr, nullptr);
    const DictKey key = KeyOf(&keyCell);
    g_stringType->DestroyValue(&keyCell);
    DictSlot slot = {};
    if (mode == READ_RESOLVING) {
      int32_t valueUsed = 0;
      // An unresolved value does not stop the reading: it is stored like the others, and its cells
      // are counted so that the next entry is found.
      if (!m_valueType->ReadFromStreamResolving(cells + used, slot.m_cells, &valueUsed, owner, propertyId)) {
        *complete = false;
      }
      used += valueUsed;
    } else if (mode == READ_DEFAULT) {
      used += m_valueType->ReadFromStreamDefault(cells + used, slot.m_cells);
    } else {
      used += m_valueType->ReadFromStream(cells + used, slot.m_cells, owner, propertyId, scope, fragment);
    }
    // Without a map the loop still reads each entry and destroys it, because the caller needs the
    // full cell count to find what follows the dict. With a map, a repeated key keeps its last
    // value.
    DictSlot* stored = nullptr;
    if (map) {
      stored = map->FindValue(key);
      if (stored) {
        m_valueType->DestroyValue(stored->m_cells);
      } else {
        stored = map->FindOrInsert(key);
      }
    }
    if (stored) {
      *stored = slot;
    } else {
      m_valueType->DestroyValue(slot.m_cells);
    }
  }
  return used;
}

int32_t DictType::ReadFromStream(const StreamWord* cells, ValueCell* value, Entity* owner, int32_t propertyId,
                                 Entity* scope, void* fragment) const {
  bool complete = true;
  return ReadEntries(cells, value, owner, propertyId, scope, fragment, READ_PLAIN, &complete);
}

int32_t DictType::ReadFromStreamDefault(const StreamWord* cells, ValueCell* value) const {
  bool complete = true;
  return ReadEntries(cells, value, nullptr, -1, nullptr, nullptr, READ_DEFAULT, &complete);
}

bool DictType::ReadFromStreamResolving(const StreamWord* cells, ValueCell* value, int32_t* cellsUsed, Entity* owner,
                                       int32_t propertyId) const {
  bool complete = true;
  const int32_t used = ReadEntries(cells, value, owner, propertyId, nullptr, nullptr, READ_RESOLVING, &complete);
  // Unlike the stream-to-text methods, this sets the counter and does not add to it.
  if (cellsUsed) *cellsUsed = used;
  return complete;
}

// With equal sizes and unique keys, finding each key of one dict in the other with an equal value
// is enough, so the order of entries does not matter. A null cell equals a map without entries.
bool DictType::NotEqual(const ValueCell* a, const ValueCell* b) const {
  DictMap* x = GetMap(a);
  DictMap* y = GetMap(b);
  if (GetSize(a) != GetSize(b)) return true;
  if (!x || !y) return false;  // both empty
  for (auto it = x->begin(); it != x->end(); ++it) {
    const DictSlot* other = y->FindValue(it->GetKey());
    if (!other || m_valueType->NotEqual(it->GetValue().m_cells, other->m_cells)) return true;
  }
  return false;
}

void DictType::FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                            int32_t* flag) const {
  *flag = 1;
  *operatorIndex = -1;
  if (!signature) return;
  const char* own = GetName().CStr();
  const char* valueName = m_valueType->GetName().CStr();
  // The row number is returned as the operator index, so the rows must stay in the order of the
  // OP_ constants that ExecuteOperator switches on. The table is built on each call because it
  // uses this type's own name and its value type. When nothing matches, the result type is left
  // unset.
  struct Entry {
    const char* prefix;
    const char* name;
    const char* suffix;
    const DataType* result;
  } const entries[OP_COUNT] = {
      {"+(", own, ")", this},
      {"==(", own, ")", g_truthType},
      {"!=(", own, ")", g_truthType},
      {"erase(string)", "", "", g_nothingType},
      {"size", "", "", g_integerType},
      {"insert(string,", valueName, ")", g_nothingType},
      {"haskey(string)", "", "", g_truthType},
      {"[](string)", "", "", m_valueType},
      {"[](string,", valueName, ")", g_nothingType},
  };
  for (int32_t i = 0; i < OP_COUNT; ++i) {
    if (DictSignatureMatches(signature, entries[i].prefix, entries[i].name, entries[i].suffix)) {
      *operatorIndex = i;
      *resultType = entries[i].result;
      *flag = i == OP_CONCAT ? 0 : 1;
      return;
    }
  }
}

void DictType::ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const {
  // A value takes e cells, which shifts what follows it in the frame. With e = 3, insert finds the
  // key in cell 0, the value in cells 1 to 3 and this dict in cell 4; reading by key has the
  // result in cells 0 to 2, the key in 3 and this dict in 4.
  const int32_t e = m_valueType->GetCellCount();
  switch (operatorIndex) {
    case OP_CONCAT: {
      // frame: result, argument dict, this.
      DictMap* result = CreateMap();
      SetCellPointer(&frame[0], result);
      if (!result) return;
      // This dict goes in first and the argument second, so for a key in both the argument's value
      // replaces this dict's.
      const ValueCell* parts[2] = {&frame[2], &frame[1]};
      for (const ValueCell* part : parts) {
        DictMap* map = GetMap(part);
        if (!map) continue;
        for (auto it = map->begin(); it != map->end(); ++it) {
          if (!InsertCopy(result, it->GetKey(), it->GetValue().m_cells)) return;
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
    case OP_ERASE: {
      // frame: key, this.
      DictMap* map = GetMap(&frame[1]);
      if (!map) return;
      const DictKey key = KeyOf(&frame[0]);
      DictSlot* slot = map->FindValue(key);
      if (!slot) return;
      // The value must be destroyed before Remove, which drops the slot and with it the last
      // pointer to any heap storage.
      m_valueType->DestroyValue(slot->m_cells);
      map->Remove(key);
      return;
    }
    case OP_SIZE:
      SetCellInt(&frame[0], GetSize(&frame[1]));
      return;
    case OP_INSERT: {
      // frame: key, value, this.
      DictMap* map = GetMap(&frame[1 + e]);
      // The map gets its own copy, so the argument cells stay with the frame. An existing key has
      // its value replaced.
      if (map) InsertCopy(map, KeyOf(&frame[0]), &frame[1]);
      return;
    }
    case OP_HASKEY: {
      // frame: result, key, this.
      DictMap* map = GetMap(&frame[2]);
      SetCellTruth(&frame[0], map && map->Contains(KeyOf(&frame[1])));
      return;
    }
    case OP_GET: {
      // frame: result (e cells), key, this; a missing key writes nothing.
      DictMap* map = GetMap(&frame[e + 1]);
      const DictSlot* slot = map ? map->FindValue(KeyOf(&frame[e])) : nullptr;
      // The cells are taken as they are, not through CopyValue, so for a heap kind the result
      // points to the same storage as the map's slot.
      if (slot) std::memcpy(frame, slot->m_cells, sizeof(ValueCell) * static_cast<size_t>(e));
      return;
    }
    case OP_SET: {
      // frame: key, value, this; a missing key is not added.
      DictMap* map = GetMap(&frame[1 + e]);
      const DictKey key = KeyOf(&frame[0]);
      // The Contains test is what separates this from insert, since InsertCopy by itself would add
      // the missing key.
      if (map && map->Contains(key)) InsertCopy(map, key, &frame[1]);
      return;
    }
    default:
      return;
  }
}

// Follows the same walk as WriteEntries in its plain form, with the same arguments, starting at 1
// for the count cell. The sum is 64 bits wide, so the total of a very large dict does not wrap
// before a caller can compare it with its limit.
int64_t DictType::CountStreamCells(const ValueCell* value, Entity* owner, int32_t propertyId, Entity* scope) const {
  int64_t cells = 1;
  DictMap* map = GetMap(value);
  if (!map) return cells;
  for (auto it = map->begin(); it != map->end(); ++it) {
    const ValueCell key = KeyCell(it->GetKey());
    cells += g_stringType->CountStreamCells(&key, nullptr, -1, nullptr);
    cells += m_valueType->CountStreamCells(it->GetValue().m_cells, owner, propertyId, scope);
  }
  return cells;
}
