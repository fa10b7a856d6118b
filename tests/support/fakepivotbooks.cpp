/*
 * Serves books and sheets from a map by path, and logs how they are used. A PivotBook pointer
 * handed out by Acquire is really the address of a Book here, which Get casts back, while callers
 * know a sheet by its entity, found again by a search through the books. Books stay in the map
 * when their uses fall to zero.
 */
#include "tests/support/fakepivotbooks.h"

#include <algorithm>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"

namespace {
Entity* NewPlainEntity() { return g_entityType ? g_entityType->CreateInstance(0) : nullptr; }
}  // namespace

FakePivotBooks::FakePivotBooks() : m_previous(SetScenePivotBooks(this)) {}

FakePivotBooks::~FakePivotBooks() {
  // Put back before deleting, so that this object is no longer the installed one while its
  // entities go.
  SetScenePivotBooks(m_previous);
  for (auto& entry : m_books) {
    for (auto& sheet : entry.second->sheets) DeleteEntity(sheet->entity);
    DeleteEntity(entry.second->entity);
  }
}

FakePivotBooks::Book& FakePivotBooks::AddBook(const char* path) {
  // Adding a path twice returns the book made the first time, with its sheets.
  std::unique_ptr<Book>& book = m_books[path];
  if (!book) {
    book.reset(new Book());
    book->path = path;
    book->entity = NewPlainEntity();
  }
  return *book;
}

FakePivotBooks::Sheet& FakePivotBooks::AddSheet(Book& book, const char* name, int64_t id, uint32_t mask) {
  book.sheets.emplace_back(new Sheet());
  Sheet& sheet = *book.sheets.back();
  sheet.entity = NewPlainEntity();
  sheet.name = name;
  sheet.id = id;
  sheet.mask = mask;
  return sheet;
}

FakePivotBooks::Sheet* FakePivotBooks::FindSheet(Entity* sheet) const {
  for (auto& entry : m_books)
    for (auto& s : entry.second->sheets)
      if (s->entity == sheet) return s.get();
  return nullptr;
}

PivotBook* FakePivotBooks::Acquire(const char* path, Entity* owner) {
  // Logged before the lookup, so an acquire of an unknown path shows too.
  m_acquires.emplace_back(path, owner);
  auto it = m_books.find(path);
  if (it == m_books.end()) return nullptr;
  ++it->second->uses;
  return reinterpret_cast<PivotBook*>(it->second.get());
}

void FakePivotBooks::Release(PivotBook* book, Entity* owner) {
  m_releases.emplace_back(Get(book).path, owner);
  --Get(book).uses;
}

Entity* FakePivotBooks::GetSheet(PivotBook* book, int index) const {
  const Book& b = Get(book);
  return index >= 0 && index < static_cast<int>(b.sheets.size()) ? b.sheets[static_cast<size_t>(index)]->entity
                                                                  : nullptr;
}

Entity* FakePivotBooks::FindSheetById(PivotBook* book, int64_t id) const {
  for (auto& s : Get(book).sheets)
    if (s->id == id) return s->entity;
  return nullptr;
}

Entity* FakePivotBooks::FindSheetByName(PivotBook* book, const char* name) const {
  for (auto& s : Get(book).sheets)
    if (s->name == name) return s->entity;
  return nullptr;
}

void FakePivotBooks::RemoveUser(Entity* sheet, Entity* node) {
  std::vector<Entity*>& users = FindSheet(sheet)->users;
  // Takes out one entry: a node added twice remains a user once.
  auto it = std::find(users.begin(), users.end(), node);
  if (it != users.end()) users.erase(it);
}

bool FakePivotBooks::Apply(Entity* sheet, Entity* node) {
  Sheet* s = FindSheet(sheet);
  // The node is not changed; the sheet must belong to a book here, since its name is read.
  m_applied.emplace_back(s->name, node);
  return s->applyResult;
}
