/*
 * Implements struct values: a struct is one cell that points at the entry of a relocatable block,
 * and the block holds the cells of its fields at fixed offsets. A type is built from a declaration
 * text and handed to the data-type registry; after that each operation walks the fields in
 * declaration order and passes the work to the field's own type. Text, stream, copy and comparison
 * therefore work for nested structs too. In a stream the fields lie back to back with no header,
 * so reading, writing, skipping and counting have to walk them in the same order. Compiled scripts
 * reach fields through numbered getter and setter operators.
 */
#include "kernel/script/interface/structtype.h"

#include <cctype>
#include <cstring>

#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/dicttype.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/valuestream.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/indirectionallocator.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

// Reads exactly length bytes of both texts without looking for a NUL, so the caller must first
// know that both are that long.
bool EqualsNoCase(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Takes the furthest end of a field rather than a sum, as the offsets are already set: fields at
// offsets 0 and 1 with 1 and 3 cells end at 1 and 4, which gives 4. Without fields the result is
// 0.
int32_t TotalCellsOf(const vec<StructField>& fields) {
  int32_t total = 0;
  for (const StructField& field : fields) {
    const int32_t end = field.m_cellOffset + field.m_type->GetCellCount();
    if (end > total) total = end;
  }
  return total;
}

}  // namespace

StructType::StructType(const char* name, const vec<StructField>& fields)
    : DataType(DATATYPE_STRUCT, name, 1, STORAGE_HEAP),
      m_structName(name),
      m_fields(fields, kStructTypeMemoryCategory, ALLOCATOR_DEFAULT),
      m_totalCells(TotalCellsOf(fields)) {}

StructType::~StructType() {}

// Parses "name(field:type,...)" and registers the type, or returns null with a log line for a
// malformed text or an unresolved type. If a struct of that name exists it is returned as it is,
// without comparing its fields to the declaration. "pair(a:string,b:string)" gives offsets 0 and 1
// and two cells in all.
StructType* StructType::CreateFromDeclaration(const char* declaration) {
  if (!declaration) return nullptr;
  Str text;
  // All white space is dropped first, so the parsing below need not allow for blanks around names,
  // colons and commas.
  for (const char* c = declaration; *c; ++c) {
    if (!std::isspace(static_cast<unsigned char>(*c))) text += *c;
  }
  const char* chars = text.CStr();
  // The first '(' and the last ')' enclose the field list, so a field type with parentheses of its
  // own, as in "items(v:list(integer))", stays whole. "name()" passes and declares a struct
  // without fields.
  const char* open = std::strchr(chars, '(');
  const char* close = std::strrchr(chars, ')');
  if (!open || !close || close < open || open == chars) {
    FormLogLine("StructType: malformed declaration '%s'\n", declaration);
    return nullptr;
  }
  // A trailing ',' leaves an empty last field.
  if (close > open + 1 && close[-1] == ',') {
    FormLogLine("StructType: malformed declaration '%s'\n", declaration);
    return nullptr;
  }
  const Str name(chars, static_cast<int32_t>(open - chars));
  if (DataType* existing = FindDataTypeByName(name.CStr())) {
    if (existing->GetKind() == DATATYPE_STRUCT) return static_cast<StructType*>(existing);
    FormLogLine("StructType: '%s' names a type that is not a struct; declaration '%s' refused\n",
                existing->GetName().CStr(), declaration);
    return nullptr;
  }
  DataTypeRegistry* registry = DataTypeRegistry::GetCurrent();
  if (!registry) {
    FormLogLine("StructType: no data-type registry for '%s'\n", declaration);
    return nullptr;
  }

  vec<StructField> fields(kStructTypeMemoryCategory, ALLOCATOR_DEFAULT);
  int32_t offset = 0;
  const char* part = open + 1;
  while (part < close) {
    // Each comma ends a field, even one inside a type's parentheses, so a type whose name contains
    // a comma cannot be declared as a field here.
    const char* comma = part;
    while (comma < close && *comma != ',') ++comma;
    const char* colon = part;
    while (colon < comma && *colon != ':') ++colon;
    bool bracketInName = false;
    for (const char* c = part; c < colon; ++c) bracketInName = bracketInName || *c == '(' || *c == ')';
    // Refuses an empty field name, a field without a colon, and a parenthesis before the colon,
    // which shows that the cut fell inside a type name.
    if (colon == part || colon == comma || bracketInName) {
      FormLogLine("StructType: malformed field '%s' in '%s'\n", Str(part, static_cast<int32_t>(comma - part)).CStr(),
                  declaration);
      return nullptr;
    }
    const Str typeName(colon + 1, static_cast<int32_t>(comma - colon - 1));
    DataType* type = ResolveDataType(typeName.CStr());
    if (!type) {
      FormLogLine("StructType: field type '%s' of '%s' does not resolve\n", typeName.CStr(), declaration);
      return nullptr;
    }
    StructField field;
    field.m_name = Str(part, static_cast<int32_t>(colon - part));
    field.m_type = type;
    field.m_cellOffset = offset;
    if (!fields.PushBack(field)) return nullptr;
    offset += type->GetCellCount();
    // For the last field comma equals close, so this steps past close and ends the loop.
    part = comma + 1;
  }
  // The type is created only after every field has resolved, so a refused declaration never leaves
  // a partly built struct in the registry.
  StructType* type = new StructType(name.CStr(), fields);
  registry->AdoptType(type);
  return type;
}

// Ignores case and returns the first match, so of two fields with equal names only the earlier one
// is found by name. Returns -1 for a null or unknown name.
int StructType::FindField(const char* name) const {
  if (!name) return -1;
  const size_t length = std::strlen(name);
  for (int k = 0; k < m_fields.Count(); ++k) {
    const StructField& field = m_fields[k];
    if (static_cast<size_t>(field.m_name.Length()) == length && EqualsNoCase(field.m_name.CStr(), name, length)) {
      return k;
    }
  }
  return -1;
}

// Takes the block's address from the entry on each call because the block may move. Fetch the
// cells again after anything that can allocate instead of keeping the pointer. Null for a null
// struct; the field index is not checked.
ValueCell* StructType::GetFieldCells(const ValueCell* value, int field) const {
  const IndirectionEntry* entry = GetEntry(value);
  if (!entry || !entry->GetAddress()) return nullptr;
  return static_cast<ValueCell*>(entry->GetAddress()) + m_fields[field].m_cellOffset;
}

// Gives the cell a new zeroed block without releasing what the cell held before, so a live value
// must be destroyed or saved first. The cell is cleared at the start, so every failure leaves a
// null struct.
bool StructType::AllocateBlock(ValueCell* value) const {
  ClearCell(value);
  IndirectionAllocator* allocator = MemoryManager::Get().GetIndirectionAllocator(ALLOCATOR_DEFRAGMENTING);
  if (!allocator) {
    FormLogLine("StructType: no relocatable heap for a %s\n", GetName().CStr());
    return false;
  }
  // A struct without fields still gets one cell, so that it has an entry and differs from a null
  // struct.
  const int32_t cells = m_totalCells > 0 ? m_totalCells : 1;
  const int32_t bytes = cells * static_cast<int32_t>(sizeof(ValueCell));
  const uint32_t handle =
      allocator->AllocateHandle(bytes, kStructBlockMemoryCategory, __FILE__, __LINE__, 0, true);
  if (handle == 0) {
    FormLogLine("StructType: no memory for a %s\n", GetName().CStr());
    return false;
  }
  IndirectionEntry* entry = allocator->GetEntry(handle);
  std::memset(entry->GetAddress(), 0, static_cast<size_t>(bytes));
  // The cell stores the entry, not the block's address, and so stays valid when the heap moves the
  // block.
  SetCellPointer(value, entry);
  return true;
}

// Releases the block only; the field values must have been destroyed before. The cell keeps its
// old pointer, so the caller has to overwrite it before using it again.
void StructType::FreeBlock(ValueCell* value) {
  IndirectionEntry* entry = GetEntry(value);
  if (!entry) return;
  IndirectionAllocator* allocator = MemoryManager::Get().FindIndirectionAllocator(entry);
  if (allocator) allocator->FreeHandle(allocator->GetHandle(entry));
}

bool StructType::UsesKind(int kind) const {
  if (kind == DATATYPE_STRUCT) return true;
  for (const StructField& field : m_fields) {
    if (field.m_type->UsesKind(kind)) return true;
  }
  return false;
}

// Sums what the field types report and adds nothing for the block, since a field counts its own
// cells: with the texts "abc" and null the string type reports 8 and 4, so 12 in all.
int32_t StructType::GetMemoryUsage(const ValueCell* value, int32_t* statistics) const {
  if (!GetEntry(value)) return 0;
  int32_t bytes = 0;
  for (int k = 0; k < m_fields.Count(); ++k) {
    bytes += m_fields[k].m_type->GetMemoryUsage(GetFieldCells(value, k), statistics);
  }
  return bytes;
}

void StructType::InitValue(ValueCell* value) const {
  if (!AllocateBlock(value)) return;
  for (int k = 0; k < m_fields.Count(); ++k) {
    // The field is built in a local buffer and copied in afterwards. A nested struct allocates
    // from the same heap while it is initialised, which could move this block and leave a pointer
    // into it stale.
    ValueCell temp[kMaxValueCells] = {};
    m_fields[k].m_type->InitValue(temp);
    const size_t cells = static_cast<size_t>(m_fields[k].m_type->GetCellCount());
    std::memcpy(GetFieldCells(value, k), temp, sizeof(ValueCell) * cells);
  }
}

void StructType::DestroyValue(ValueCell* value) const {
  if (!GetEntry(value)) return;
  // Fields go first, as their cells lie in the block that is freed next.
  for (int k = 0; k < m_fields.Count(); ++k) m_fields[k].m_type->DestroyValue(GetFieldCells(value, k));
  FreeBlock(value);
}

// Makes a deep copy: every field is copied by its own type. A null source, or a failed allocation,
// gives a null destination. The destination's old value is not destroyed, which lets a caller turn
// a plain copy of a cell into an independent value in place.
void StructType::CopyValue(const ValueCell* source, ValueCell* destination) const {
  // The source may be the destination's own cell: keep its entry.
  const ValueCell from = *source;
  if (!GetEntry(&from)) {
    ClearCell(destination);
    return;
  }
  if (!AllocateBlock(destination)) return;
  for (int k = 0; k < m_fields.Count(); ++k) {
    ValueCell temp[kMaxValueCells] = {};
    const DataType* type = m_fields[k].m_type;
    type->CopyValue(GetFieldCells(&from, k), temp);
    std::memcpy(GetFieldCells(destination, k), temp, sizeof(ValueCell) * static_cast<size_t>(type->GetCellCount()));
  }
}

int32_t StructType::SkipInStream(const StreamWord* cells) const {
  int32_t used = 0;
  for (const StructField& field : m_fields) used += field.m_type->SkipInStream(cells + used);
  return used;
}

// The length each field returns places the next one. It has to come from the field's own swap,
// because a count inside the field, such as that of a string, can no longer be read once it is
// swapped.
int32_t StructType::SwapEndian(StreamWord* cells) const {
  int32_t used = 0;
  for (const StructField& field : m_fields) used += field.m_type->SwapEndian(cells + used);
  return used;
}

// Forms "(first, second)" for both text forms. A null struct is printed from zeroed cells, so it
// looks like one with empty fields: with two strings and a format other than 0, ToTextFormatted
// gives ("", "").
Str& StructType::JoinFields(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId, int format,
                            bool formatted, bool withPath) const {
  Str text("(");
  for (int k = 0; k < m_fields.Count(); ++k) {
    if (k > 0) text += ", ";
    const DataType* type = m_fields[k].m_type;
    ValueCell empty[kMaxValueCells] = {};
    const ValueCell* cells = GetEntry(value) ? GetFieldCells(value, k) : empty;
    Str part;
    if (formatted) {
      type->ToTextFormatted(part, cells, owner, propertyId, format);
    } else {
      type->ToText(part, cells, format, withPath);
    }
    text += part;
  }
  text += ')';
  out = text;
  return out;
}

Str& StructType::ToText(Str& out, const ValueCell* value, int flags, bool withPath) const {
  return JoinFields(out, value, nullptr, -1, flags, false, withPath);
}

Str& StructType::ToTextFormatted(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId,
                                 int format) const {
  return JoinFields(out, value, owner, propertyId, format, true, false);
}

// Returns the characters used, both parentheses included, or -1. For ("ab", "c") the position goes
// from 1 to 5 after the first text, to 7 after the separator and to 10 after the second, and the
// result is 11. String fields must be quoted, since an unquoted one takes the whole rest of the
// text and the check that follows fails.
int32_t StructType::FromText(const char* text, ValueCell* value, Entity* owner, int32_t propertyId) const {
  if (!text || text[0] != '(') return -1;
  // Overwrites the cell, so it must not hold a live value. From here on a failure still leaves a
  // struct that needs destroying.
  InitValue(value);
  if (!GetEntry(value)) return -1;
  int32_t position = 1;
  for (int k = 0; k < m_fields.Count(); ++k) {
    if (k > 0) {
      // The separator is exactly a comma and one blank, as JoinFields writes it. The second
      // character is read only when the first is a comma, so the test does not pass the end of the
      // text.
      if (text[position] != ',' || text[position + 1] != ' ') return -1;
      position += 2;
    }
    // The field's initial value is replaced by what the text gives; a
    // partly read field stays in the struct for the caller to destroy.
    const DataType* type = m_fields[k].m_type;
    type->DestroyValue(GetFieldCells(value, k));
    ValueCell temp[kMaxValueCells] = {};
    const int32_t used = type->FromText(text + position, temp, owner, propertyId);
    // Stored before the result is tested, so that whatever a failing field produced belongs to the
    // struct and is released with it.
    std::memcpy(GetFieldCells(value, k), temp, sizeof(ValueCell) * static_cast<size_t>(type->GetCellCount()));
    if (used < 0) return -1;
    position += used;
  }
  if (text[position] != ')') return -1;
  return position + 1;
}

Str& StructType::JoinStreamFields(Str& out, const StreamWord* cells, int32_t* cellsUsed, int format,
                                  bool shortForm) const {
  Str text("(");
  int32_t used = 0;
  for (int k = 0; k < m_fields.Count(); ++k) {
    if (k > 0) text += ", ";
    Str part;
    int32_t fieldUsed = 0;
    m_fields[k].m_type->StreamToTextForm(part, cells + used, &fieldUsed, format, shortForm);
    used += fieldUsed;
    text += part;
  }
  text += ')';
  // Added to the caller's count, not stored, so the caller must start it at a known value; the
  // loop above does so with fieldUsed for nested structs.
  if (cellsUsed) *cellsUsed += used;
  out = text;
  return out;
}

Str& StructType::StreamToText(Str& out, const StreamWord* cells, int32_t* cellsUsed, int format) const {
  return JoinStreamFields(out, cells, cellsUsed, format, false);
}

Str& StructType::StreamToTextShort(Str& out, const StreamWord* cells, int32_t* cellsUsed, int flags) const {
  return JoinStreamFields(out, cells, cellsUsed, flags, true);
}

// Converts text straight to stream cells without building a value, and returns the cells written.
// The cut knows neither quotes nor nesting: "(1, (2, 3))" falls into three parts and is refused by
// a struct of two fields.
int32_t StructType::TextToStream(void* context, const Str& text, StreamWord* cells) const {
  const char* chars = text.CStr();
  const int32_t length = text.Length();
  if (length < 2 || chars[0] != '(' || chars[length - 1] != ')') return -1;
  // Parts between the parentheses, cut at every ',' and blank.
  vec<Str> parts;
  int32_t position = 1;
  while (position < length - 1) {
    // Runs of commas and blanks count as one separator, so an empty part disappears: "(a,,b)" has
    // two parts.
    if (chars[position] == ',' || chars[position] == ' ') {
      ++position;
      continue;
    }
    int32_t stop = position;
    while (stop < length - 1 && chars[stop] != ',' && chars[stop] != ' ') ++stop;
    if (!parts.PushBack(Str(chars + position, stop - position))) return -1;
    position = stop;
  }
  if (parts.Count() != m_fields.Count()) return -1;
  int32_t written = 0;
  for (int k = 0; k < m_fields.Count(); ++k) {
    written += m_fields[k].m_type->TextToStream(context, parts[k], cells + written);
  }
  return written;
}

// Returns the cells written; each field starts where the one before ended. With the strings "abcd"
// and null the first takes 3 cells (a count of 2 and two text cells) and the second 1, so 4 in
// all. That a struct was null is not recorded, so it reads back as a struct with empty fields.
int32_t StructType::WriteToStream(const ValueCell* value, StreamWord* cells, Entity* owner, int32_t propertyId,
                                  Entity* scope) const {
  int32_t written = 0;
  for (int k = 0; k < m_fields.Count(); ++k) {
    // A null struct writes the stream form of empty fields.
    ValueCell empty[kMaxValueCells] = {};
    const ValueCell* field = GetEntry(value) ? GetFieldCells(value, k) : empty;
    written += m_fields[k].m_type->WriteToStream(field, cells + written, owner, propertyId, scope);
  }
  return written;
}

int32_t StructType::WriteToStreamDefault(const ValueCell* value, StreamWord* cells) const {
  int32_t written = 0;
  for (int k = 0; k < m_fields.Count(); ++k) {
    ValueCell empty[kMaxValueCells] = {};
    const ValueCell* field = GetEntry(value) ? GetFieldCells(value, k) : empty;
    written += m_fields[k].m_type->WriteToStreamDefault(field, cells + written);
  }
  return written;
}

// Common loop of the three stream readers; mode picks the field call. It overwrites the cell
// without destroying an old value. The flag complete is only ever cleared here, so callers set it
// to true beforehand.
int32_t StructType::ReadFields(const StreamWord* cells, ValueCell* value, Entity* owner, int32_t propertyId,
                               Entity* scope, void* fragment, int mode, bool* complete) const {
  // Without a block the fields are still read and then destroyed, so that the returned length is
  // right for whatever follows in the stream.
  const bool allocated = AllocateBlock(value);
  int32_t used = 0;
  for (int k = 0; k < m_fields.Count(); ++k) {
    const DataType* type = m_fields[k].m_type;
    ValueCell temp[kMaxValueCells] = {};
    if (mode == READ_RESOLVING) {
      int32_t fieldUsed = 0;
      if (!type->ReadFromStreamResolving(cells + used, temp, &fieldUsed, owner, propertyId)) *complete = false;
      used += fieldUsed;
    } else if (mode == READ_DEFAULT) {
      used += type->ReadFromStreamDefault(cells + used, temp);
    } else {
      used += type->ReadFromStream(cells + used, temp, owner, propertyId, scope, fragment);
    }
    if (allocated) {
      std::memcpy(GetFieldCells(value, k), temp, sizeof(ValueCell) * static_cast<size_t>(type->GetCellCount()));
    } else {
      type->DestroyValue(temp);
    }
  }
  return used;
}

int32_t StructType::ReadFromStream(const StreamWord* cells, ValueCell* value, Entity* owner, int32_t propertyId,
                                   Entity* scope, void* fragment) const {
  bool complete = true;
  return ReadFields(cells, value, owner, propertyId, scope, fragment, READ_PLAIN, &complete);
}

int32_t StructType::ReadFromStreamDefault(const StreamWord* cells, ValueCell* value) const {
  bool complete = true;
  return ReadFields(cells, value, nullptr, -1, nullptr, nullptr, READ_DEFAULT, &complete);
}

// A field that does not resolve makes the result false but does not stop the reading, so cellsUsed
// covers the whole struct either way. It is set here, not added to.
bool StructType::ReadFromStreamResolving(const StreamWord* cells, ValueCell* value, int32_t* cellsUsed,
                                         Entity* owner, int32_t propertyId) const {
  bool complete = true;
  const int32_t used = ReadFields(cells, value, owner, propertyId, nullptr, nullptr, READ_RESOLVING, &complete);
  if (cellsUsed) *cellsUsed = used;
  return complete;
}

bool StructType::NotEqual(const ValueCell* a, const ValueCell* b) const {
  const bool hasA = GetEntry(a) != nullptr;
  const bool hasB = GetEntry(b) != nullptr;
  // Two null structs are equal, while a null struct differs from any allocated one, even if all of
  // that one's fields are empty.
  if (!hasA || !hasB) return hasA != hasB;
  for (int k = 0; k < m_fields.Count(); ++k) {
    if (m_fields[k].m_type->NotEqual(GetFieldCells(a, k), GetFieldCells(b, k))) return true;
  }
  return false;
}

// Maps a signature to the index that ExecuteOperator takes, or -1. The result type is not written
// on every failing path, so callers must test the index first.
void StructType::FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                              int32_t* flag) const {
  *flag = 1;
  *operatorIndex = -1;
  if (!signature) return;
  const char* own = GetName().CStr();
  const size_t ownLength = std::strlen(own);
  // Matches "==(" or "!=(", this type's exact name and a final ")", so a struct can only be
  // compared with its own type. These and the two fixed signatures below are tested before field
  // names and win over a setter of the same signature.
  if ((std::strncmp(signature, "==(", 3) == 0 || std::strncmp(signature, "!=(", 3) == 0) &&
      std::strncmp(signature + 3, own, ownLength) == 0 && std::strcmp(signature + 3 + ownLength, ")") == 0) {
    *operatorIndex = signature[0] == '=' ? OP_EQUAL : OP_NOTEQUAL;
    *resultType = g_truthType;
    return;
  }
  if (std::strcmp(signature, "serialize(list(integer))") == 0) {
    *operatorIndex = OP_SERIALIZE;
    *resultType = g_nothingType;
    return;
  }
  if (std::strcmp(signature, "deserialize(list(integer))") == 0) {
    *operatorIndex = OP_DESERIALIZE;
    *resultType = this;
    return;
  }
  // A field getter "name" or setter "name(type)".
  const char* open = std::strchr(signature, '(');
  const size_t nameLength = open ? static_cast<size_t>(open - signature) : std::strlen(signature);
  const Str fieldName(signature, static_cast<int32_t>(nameLength));
  const int field = FindField(fieldName.CStr());
  if (field < 0) {
    *resultType = nullptr;
    return;
  }
  // Every field owns two indices, the even offset for the getter and the odd one for the setter:
  // field 1 has OP_FIRSTFIELD + 2 and OP_FIRSTFIELD + 3.
  if (!open) {
    *operatorIndex = OP_FIRSTFIELD + 2 * field;
    *resultType = m_fields[field].m_type;
    return;
  }
  const size_t length = std::strlen(open);
  if (length < 2 || open[length - 1] != ')') return;
  const Str typeName(open + 1, static_cast<int32_t>(length - 2));
  // Types are compared by address, so the setter must name the very type registered for the field.
  if (FindDataTypeByName(typeName.CStr()) != m_fields[field].m_type) return;
  *operatorIndex = OP_FIRSTFIELD + 2 * field + 1;
  *resultType = g_nothingType;
}

// Replaces the list's contents with the struct's stream form, one stream word per list element. A
// null list, a struct that is too large or a failed stage allocation leaves the list unchanged.
void StructType::Serialize(ValueCell* frame) const {
  // frame: the list(integer) argument, this.
  ListStorage* list = ListType::GetStorage(&frame[0]);
  if (!list) return;
  // Counted in 64 bits before anything is written, so an oversized struct is refused before it can
  // overrun the stage or a 32-bit length.
  const int64_t needed = CountStreamCells(&frame[1], nullptr, -1, nullptr);
  if (needed > kMaxSerializedCells) {
    FormLogLine("StructType: serialize of a %s needs %lld cells, more than %d; the list is left as it was\n",
                GetName().CStr(), static_cast<long long>(needed), kMaxSerializedCells);
    return;
  }
  // Staged at the full size the list would have taken, so a field type that
  // under-counts still writes inside the stage.
  vec<StreamWord> stage(kMaxSerializedCells, kListMemoryCategory, ALLOCATOR_DEFAULT);
  if (stage.Count() != kMaxSerializedCells) return;
  std::memset(stage.Data(), 0, sizeof(StreamWord) * kMaxSerializedCells);
  const int32_t written = WriteToStream(&frame[1], stage.Data(), nullptr, -1, nullptr);
  if (!list->Resize(written)) return;
  list->ShrinkToFit();
  ValueCell* cells = list->Data();
  for (int32_t i = 0; i < written; ++i) SetCellWord(&cells[i], stage[i]);
}

// Builds the result from the words in the list. When staging fails or the words are too few, the
// result is a newly initialised struct, so the result cell is written on every path.
void StructType::Deserialize(ValueCell* frame) const {
  // frame: result, the list(integer) argument, this.
  const ListStorage* list = ListType::GetStorage(&frame[1]);
  const int32_t count = list ? list->Count() : 0;
  // The extra words are zeroed below, so a read that goes slightly past the list's own words finds
  // zeros within the stage.
  vec<StreamWord> stage(count + kValueStreamPadWords, kListMemoryCategory, ALLOCATOR_DEFAULT);
  if (stage.Count() != count + kValueStreamPadWords) {
    InitValue(&frame[0]);
    return;
  }
  std::memset(stage.Data(), 0, sizeof(StreamWord) * static_cast<size_t>(stage.Count()));
  const ValueCell* cells = count > 0 ? list->Data() : nullptr;
  for (int32_t i = 0; i < count; ++i) stage[i] = GetCellWord(&cells[i]);
  // ReadFromStream is given no length, so the words are measured against the real count, without
  // the padding, before it runs.
  if (MeasureValueStream(this, stage.Data(), count) < 0) {
    FormLogLine("StructType: deserialize of a %s from %d cells: too short; the result is a new %s\n",
                GetName().CStr(), count, GetName().CStr());
    InitValue(&frame[0]);
    return;
  }
  ReadFromStream(stage.Data(), &frame[0], nullptr, -1, nullptr, nullptr);
}

void StructType::ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const {
  if (operatorIndex < 0) return;
  switch (operatorIndex) {
    case OP_EQUAL:
      SetCellTruth(&frame[0], Equals(&frame[2], &frame[1]));
      return;
    case OP_NOTEQUAL:
      SetCellTruth(&frame[0], NotEqual(&frame[2], &frame[1]));
      return;
    case OP_SERIALIZE:
      Serialize(frame);
      return;
    case OP_DESERIALIZE:
      Deserialize(frame);
      return;
    default:
      break;
  }
  // Undoes the numbering of FindOperator: OP_FIRSTFIELD + 3 gives field 1, and the odd offset
  // marks a setter.
  const int field = (operatorIndex - OP_FIRSTFIELD) / 2;
  if (field >= m_fields.Count()) return;
  const DataType* type = m_fields[field].m_type;
  const int32_t cells = type->GetCellCount();
  const bool setter = ((operatorIndex - OP_FIRSTFIELD) & 1) != 0;
  // Getter frame: result cells, this. Setter frame: argument cells, this.
  ValueCell* self = &frame[cells];
  // With a null struct a getter leaves the result cells as they were and a setter does nothing.
  if (!GetEntry(self)) return;
  if (!setter) {
    // A plain cell copy: for a string field the result refers to the struct's own text, so it must
    // not be destroyed by the receiver and lasts only as long as the field keeps that value.
    std::memcpy(frame, GetFieldCells(self, field), sizeof(ValueCell) * static_cast<size_t>(cells));
    return;
  }
  // Copy first: the argument may be this very field's cells.
  ValueCell temp[kMaxValueCells] = {};
  type->CopyValue(frame, temp);
  type->DestroyValue(GetFieldCells(self, field));
  std::memcpy(GetFieldCells(self, field), temp, sizeof(ValueCell) * static_cast<size_t>(cells));
}

// Follows the same walk as WriteToStream, zeroed cells for a null struct included, since Serialize
// relies on the two agreeing. The 64-bit sum keeps very large values from wrapping before they are
// compared with a limit.
int64_t StructType::CountStreamCells(const ValueCell* value, Entity* owner, int32_t propertyId, Entity* scope) const {
  int64_t total = 0;
  for (int k = 0; k < m_fields.Count(); ++k) {
    ValueCell empty[kMaxValueCells] = {};
    const ValueCell* field = GetEntry(value) ? GetFieldCells(value, k) : empty;
    total += m_fields[k].m_type->CountStreamCells(field, owner, propertyId, scope);
  }
  return total;
}
