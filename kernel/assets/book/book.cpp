/*
 * Holds an ordered list of sheets and moves it to and from XML, a binary derived form and an older
 * line-based text. All three readers collect the incoming sheets in a separate list and swap it
 * in, with the new id, once every sheet has been read; until then the book's own list is left as
 * it is. The XML and text readers reuse present sheets by session id, while the derived reader
 * makes each one anew. Volatile sheets take part in lookups but are left out of both written
 * forms. The book deletes the sheets in its list when it is cleared or destroyed.
 */
#include "kernel/assets/book/book.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/assets/asset.h"
#include "kernel/assets/book/sheet.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/entityxml.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/memory/allocatorids.h"
#include "libs/toolbox/logsink.h"
#include "libs/xml/xmldocument.h"

namespace {

typedef vec<Sheet*> BookSheetVec;

BookSheetVec NewBookSheetVec() { return BookSheetVec(kBookMemoryCategory, ALLOCATOR_DEFAULT); }

// Takes the first sheet whose session id is id out of list; null when none.
Sheet* TakeSheetBySessionId(BookSheetVec& list, int32_t id) {
  for (int i = 0; i < list.Count(); ++i) {
    if (list[i]->GetSessionID() != id) continue;
    Sheet* sheet = list[i];
    list.Erase(i);
    return sheet;
  }
  return nullptr;
}

// The markup tokens of a line: separators '<', '>', "/>" and white space.
void SplitBookMarkupTokens(const Str& line, vec<Str>& tokens) {
  // A '/' separates only when '>' follows, so <Sheet A="x/y" /> gives the tokens Sheet and
  // A="x/y". The inner loops test for the end of the text before calling strchr, which would also
  // find the terminating zero.
  const char* at = line.CStr();
  while (*at) {
    while (*at && (std::strchr("<> \t\r\n", *at) || (at[0] == '/' && at[1] == '>'))) ++at;
    if (!*at) break;
    const char* start = at;
    while (*at && !std::strchr("<> \t\r\n", *at) && !(at[0] == '/' && at[1] == '>')) ++at;
    tokens.PushBack(Str(start, static_cast<int32_t>(at - start)));
  }
}

// The index-th token of the next line; false when there is no such line or
// token.
bool ReadBookLineToken(StreamBuffer& stream, int index, Str& out) {
  Str line;
  if (!stream.ReadLine(line)) return false;
  vec<Str> tokens;
  SplitBookMarkupTokens(line, tokens);
  if (index >= tokens.Count()) return false;
  out = tokens[index];
  return true;
}

// A token less its first cut characters and its last one; false when the
// token is too short to hold anything between them.
bool CutBookToken(const Str& token, int32_t cut, Str& out) {
  // With cut 4, a token of 5 characters is refused and one of 6 yields the single character at
  // index 4.
  if (token.Length() <= cut + 1) return false;
  out = token.Mid(cut, token.Length() - cut - 1);
  return true;
}

}  // namespace

Book::Book(EntityType* sheetType, Asset* owner, const PropertyDescriptor* ownerListProperty)
    : m_owner(owner),
      m_sheetType(sheetType),
      m_sheets(kBookMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_ownerListProperty(ownerListProperty),
      m_id(NewSheetUniqueID()) {
  // AddSheet relies on the owner and sheet type set in the initializer list. Without a sheet type
  // the book starts empty, and CreateSheet gives null.
  if (sheetType) AddSheet("default", false);
}

Book::~Book() { Clear(); }

Sheet* Book::GetSheet(int index) const {
  return index >= 0 && index < m_sheets.Count() ? m_sheets[index] : nullptr;
}

// Returns false when the list cannot make room; the sheet then still belongs to the caller.
bool Book::AppendSheet(Sheet* sheet) {
  const int n = m_sheets.Count();
  if (!m_sheets.Grow(n + 1) || !m_sheets.InsertGap(n, 1)) return false;
  m_sheets[n] = sheet;
  return true;
}

// The new sheet is not in the list yet, so the caller has to append or delete it. Null when the
// book has no sheet type or the instance is not a sheet.
Sheet* Book::CreateSheet() {
  if (!m_sheetType) return nullptr;
  Sheet* sheet = CastToSheet(m_sheetType->CreateInstance(0));
  if (sheet && m_owner) sheet->SetOwnerAsset(m_owner);
  return sheet;
}

Sheet* Book::AddSheet(const char* name, bool isVolatile) {
  Sheet* sheet = CreateSheet();
  if (!sheet) return nullptr;
  sheet->SetName(name);
  if (m_owner) sheet->SetOwnerAsset(m_owner);
  sheet->SetVolatile(isVolatile);
  if (AppendSheet(sheet)) return sheet;
  DeleteEntity(sheet);
  return nullptr;
}

// The copy joins the list as volatile, so it is added without counting as a saved sheet.
Sheet* Book::CloneSheet(Sheet* source) {
  if (!source) return nullptr;
  Sheet* clone = AddSheet(source->GetName(), true);
  if (clone) CopyProperties(source, clone);
  return clone;
}

void Book::DeleteSheet(Sheet* sheet) {
  if (!sheet) return;
  // Runs backwards so that erasing an entry does not shift one still to be checked, and takes out
  // repeated entries too. The sheet leaves the list before it is deleted.
  for (int i = m_sheets.Count() - 1; i >= 0; --i)
    if (m_sheets[i] == sheet) m_sheets.EraseRange(i, 1);
  DeleteEntity(sheet);
}

Sheet* Book::FindSheetById(uint32_t low, uint32_t high) const {
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  // High 1 and low 2 give 4294967298.
  return FindSheetById(static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low));
}

Sheet* Book::FindSheetById(int64_t id) const {
  for (int i = 0; i < m_sheets.Count(); ++i)
    if (m_sheets[i]->GetUniqueID() == id) return m_sheets[i];
  return nullptr;
}

Sheet* Book::FindSheetBySessionId(int32_t id) const {
  for (int i = 0; i < m_sheets.Count(); ++i)
    if (m_sheets[i]->GetSessionID() == id) return m_sheets[i];
  return nullptr;
}

// Ignores case and treats a null name as empty, so null finds the first sheet without a name.
Sheet* Book::FindSheetByName(const char* name) const {
  for (int i = 0; i < m_sheets.Count(); ++i) {
    const char* own = m_sheets[i]->GetName();
    if (StrEqualsNoCase(own ? own : "", name ? name : "")) return m_sheets[i];
  }
  return nullptr;
}

// WriteDerived stores this number ahead of its records, so both must skip the same sheets.
int Book::CountSavedSheets() const {
  int count = 0;
  for (int i = 0; i < m_sheets.Count(); ++i)
    if (!m_sheets[i]->IsVolatile()) ++count;
  return count;
}

void Book::Clear() {
  // Users of a sheet may look at the book while they hear it go.
  while (m_sheets.Count() > 0) {
    Sheet* sheet = m_sheets[m_sheets.Count() - 1];
    m_sheets.EraseRange(m_sheets.Count() - 1, 1);
    DeleteEntity(sheet);
  }
}

void Book::SetSheets(const vec<Entity*>& sheets) {
  // Room is reserved before the list is emptied, so a failure here leaves the old list in place.
  // The sheets dropped from the list are not deleted here, and entities that are not sheets are
  // passed over.
  if (!m_sheets.Reserve(sheets.Count())) return;
  m_sheets.Clear();
  for (int i = 0; i < sheets.Count(); ++i)
    if (Sheet* sheet = CastToSheet(sheets[i])) AppendSheet(sheet);
}

// Accepts only an entity type that is, or derives from, the book's sheet type, or Sheet's own type
// when the book has none. The kind is checked first because the static_cast relies on it.
EntityType* Book::ResolveSheetType(const char* name) const {
  DataType* type = name ? ResolveDataType(name) : nullptr;
  if (!type || type->GetKind() != DATATYPE_ENTITY) return nullptr;
  EntityType* entityType = static_cast<EntityType*>(type);
  const EntityType* base = m_sheetType ? m_sheetType : Sheet::s_type;
  return base && entityType->IsOfType(base) ? entityType : nullptr;
}

// Undoes a failed XML or text read: sheets created for it are deleted, and the list gets its
// former members back in their former order.
void Book::RestoreSheets(vec<Sheet*>& kept, vec<Sheet*>& made) {
  for (int i = 0; i < made.Count(); ++i) DeleteEntity(made[i]);
  made.Clear();
  m_sheets.Clear();
  for (int i = 0; i < kept.Count(); ++i) AppendSheet(kept[i]);
}

// ---------------------------------------------------------------- XML

void Book::WriteXml(XmlElement* parent) {
  XmlElement* element = parent ? parent->AddChild("Book") : nullptr;
  if (!element) return;
  char id[32];
  std::snprintf(id, sizeof(id), "%" PRId64, m_id);
  element->SetAttribute("id", id);
  for (int i = 0; i < m_sheets.Count(); ++i) {
    if (m_sheets[i]->IsVolatile()) continue;
    if (XmlElement* child = element->AddChild("Sheet")) m_sheets[i]->SaveToXml(child);
  }
}

bool Book::ReadXml(const XmlElement* parent) {
  const XmlElement* element = parent ? parent->FindChild("Book") : nullptr;
  int64_t id = 0;
  // Nothing has been touched at this point, so a missing element or id leaves the book unchanged.
  if (!element || !element->GetAttributeInt64("id", id)) return false;
  // The sheets as they were, to reuse by session id or to put back.
  BookSheetVec kept = NewBookSheetVec(), left = NewBookSheetVec(), made = NewBookSheetVec();
  BookSheetVec read = NewBookSheetVec();
  for (int i = 0; i < m_sheets.Count(); ++i) {
    kept.PushBack(m_sheets[i]);
    left.PushBack(m_sheets[i]);
  }
  for (int i = 0; i < element->GetChildCount(); ++i) {
    const XmlElement* child = element->GetChild(i);
    int32_t sessionId = 0;
    // An element without a SessionID gets no type, which fails the whole read below.
    EntityType* type = child->GetAttributeInt("SessionID", sessionId)
                           ? ResolveSheetType(child->GetAttributeValue("EntityType"))
                           : nullptr;
    // A matched sheet leaves the list of candidates, so a second element with the same id gets a
    // new sheet. With sheets 1, 2, 3 and elements 3, 5, sheet 3 is reused, 5 is created, and 1 and
    // 2 are deleted at the end.
    Sheet* sheet = type ? TakeSheetBySessionId(left, sessionId) : nullptr;
    if (type && !sheet) {
      sheet = CreateSheet();
      if (sheet) made.PushBack(sheet);
    }
    if (!sheet || !read.PushBack(sheet)) {
      RestoreSheets(kept, made);
      return false;
    }
    // A reused sheet may be of another type, and CreateSheet makes the book's base type, so the
    // type is settled before the properties are loaded.
    if (sheet->GetType() != type) sheet->Initialize(type);
    if (m_owner) sheet->SetOwnerAsset(m_owner);
    sheet->LoadFromXml(child);
  }
  // Sheets no element matched go; the file's order stands.
  m_sheets.Clear();
  for (int i = 0; i < left.Count(); ++i) DeleteEntity(left[i]);
  for (int i = 0; i < read.Count(); ++i) AppendSheet(read[i]);
  m_id = id;
  return true;
}

// ---------------------------------------------------------------- derived

bool Book::WriteDerived(NativeStreamWriter& writer) {
  // The id, the count and then the records, in the order ReadDerived takes them; the first failed
  // write stops the rest.
  bool ok = writer.WriteInt64(m_id) && writer.WriteInt32(CountSavedSheets());
  for (int i = 0; ok && i < m_sheets.Count(); ++i)
    if (!m_sheets[i]->IsVolatile()) ok = WriteDerivedRecord(m_sheets[i], writer);
  return ok;
}

bool Book::ReadDerived(StreamBuffer& stream) {
  const int64_t id = stream.ReadInt64();
  const int32_t count = stream.ReadInt32();
  // Every record holds at least a name count and a cell count.
  const int64_t left = stream.GetBytesLeft();
  // Rejects a damaged count before any sheet is made: at 8 bytes a record, a count of 10 with 79
  // bytes left fails. A negative number of bytes left skips this bound.
  if (stream.HasError() || count < 0 || (left >= 0 && static_cast<int64_t>(count) * 8 > left)) return false;
  BookSheetVec read = NewBookSheetVec();
  vec<uint32_t> cells(kBookMemoryCategory, ALLOCATOR_DEFAULT);
  bool ok = true;
  for (int32_t i = 0; ok && i < count; ++i) {
    Str typeName;
    EntityType* type = ReadDerivedRecordCells(stream, typeName, cells) ? ResolveSheetType(typeName.CStr()) : nullptr;
    Sheet* sheet = type ? CreateSheet() : nullptr;
    ok = sheet && read.PushBack(sheet);
    if (!ok) {
      // This sheet did not get into the read list, so the cleanup after the loop would miss it.
      DeleteEntity(sheet);
      break;
    }
    if (sheet->GetType() != type) sheet->Initialize(type);
    if (cells.Count() > 0) ApplyPropertyRecords(sheet, cells.Data(), cells.Data() + cells.Count());
    if (m_owner) sheet->SetOwnerAsset(m_owner);
    sheet->SetVolatile(false);
  }
  if (!ok) {
    FormLogLine("[Book] The derived sheets do not read\n");
    for (int i = 0; i < read.Count(); ++i) DeleteEntity(read[i]);
    return false;
  }
  // The old sheets are deleted only now that every record has been read.
  Clear();
  for (int i = 0; i < read.Count(); ++i) AppendSheet(read[i]);
  m_id = id;
  return true;
}

// ---------------------------------------------------------------- legacy text

bool Book::ReadText(StreamBuffer& stream) {
  Str idText, countText;
  // Both values are the second token of their line, so <Count 3> yields 3.
  if (!ReadBookLineToken(stream, 1, idText) || !ReadBookLineToken(stream, 1, countText)) return false;
  const int64_t id = std::strtoll(idText.CStr(), nullptr, 10);
  const long count = std::strtol(countText.CStr(), nullptr, 10);
  if (count < 0 || count > Book::SheetList::kMaxCount) return false;
  BookSheetVec kept = NewBookSheetVec(), left = NewBookSheetVec(), made = NewBookSheetVec();
  BookSheetVec read = NewBookSheetVec();
  for (int i = 0; i < m_sheets.Count(); ++i) {
    kept.PushBack(m_sheets[i]);
    left.PushBack(m_sheets[i]);
  }
  for (long i = 0; i < count; ++i) {
    Str line, sessionText, typeText;
    vec<Str> tokens;
    const bool headRead = stream.ReadLine(line);
    if (headRead) SplitBookMarkupTokens(line, tokens);
    EntityType* type = nullptr;
    // The cuts drop a fixed prefix and the closing character: 6 turns Type="Foo" into Foo, and 4
    // turns ID="7" into 7. A line that could not be read has no tokens and ends in the failure
    // branch.
    if (tokens.Count() >= 3 && CutBookToken(tokens[2], 4, sessionText) && CutBookToken(tokens[1], 6, typeText))
      type = ResolveSheetType(typeText.CStr());
    Sheet* sheet = type ? TakeSheetBySessionId(left, static_cast<int32_t>(std::strtol(sessionText.CStr(), nullptr, 10)))
                        : nullptr;
    if (type && !sheet) {
      sheet = CreateSheet();
      if (sheet) made.PushBack(sheet);
    }
    if (!sheet || !read.PushBack(sheet)) {
      FormLogLine("[Book] Sheet line %ld of %s does not read\n", i, stream.GetName() ? stream.GetName() : "");
      RestoreSheets(kept, made);
      return false;
    }
    if (sheet->GetType() != type) sheet->Initialize(type);
    if (m_owner) sheet->SetOwnerAsset(m_owner);
    // The properties follow the head line in the same stream, and the next turn reads its head
    // line from where this call stops.
    ReadPropertiesFromTextBlock(sheet, stream);
  }
  // The list is emptied before the unmatched sheets are deleted, so it never holds a deleted one.
  m_sheets.Clear();
  for (int i = 0; i < left.Count(); ++i) DeleteEntity(left[i]);
  for (int i = 0; i < read.Count(); ++i) AppendSheet(read[i]);
  m_id = id;
  return true;
}
