#pragma once
// A book: the ordered sheets (sheet.h) of an asset, with a 64-bit id. Pivot
// books hold pivot sheets (physics materials), textures a texture book. A
// book that creates sheets starts with one saved sheet named "default".
//
// Info-file form: a child "Book" (attribute "id", "%I64d") with one
// "Sheet" child per saved sheet (the entity's XML form). Reading reuses the
// sheets whose session ids the file names, so nodes that hold them keep
// them across a reload.
//
// Derived form: i64 id, i32 count of saved sheets, then per saved sheet the
// derived-header record of the sheet (type name, cell count, cells).
//
// Legacy text form: an id line and a count line (the value is the second
// markup token of each), then per sheet a head line
// "<Entity type='T' id='N'>" and the entity's text block.
#include <cstdint>

#include "libs/toolbox/vec.h"

class Asset;
class Entity;
class EntityType;
class NativeStreamWriter;
class Sheet;
class StreamBuffer;
class XmlElement;
struct PropertyDescriptor;

const int kBookMemoryCategory = 70;

class Book {
public:
  typedef vec<Sheet*, VecIndirectPtr> SheetList;

  // With a sheet type, AddSheet ("default", false).
  Book(EntityType* sheetType, Asset* owner, const PropertyDescriptor* ownerListProperty);
  virtual ~Book();
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;

  virtual bool WriteDerived(NativeStreamWriter& writer);
  // False when the bytes do not make a book; the book then keeps its sheets
  // and id.
  virtual bool ReadDerived(StreamBuffer& stream);
  // A new sheet of the sheet type bound to the owner; null without one.
  virtual Sheet* CreateSheet();

  // Null when no sheet can be made or appended.
  Sheet* AddSheet(const char* name, bool isVolatile);
  // A volatile sheet with the source's name and saved property values.
  Sheet* CloneSheet(Sheet* source);
  // Removes every occurrence, then deletes the sheet.
  void DeleteSheet(Sheet* sheet);
  Sheet* FindSheetById(uint32_t low, uint32_t high) const;
  Sheet* FindSheetById(int64_t id) const;
  Sheet* FindSheetBySessionId(int32_t id) const;
  // Ignoring ASCII case; an unnamed sheet is the empty text.
  Sheet* FindSheetByName(const char* name) const;
  int CountSavedSheets() const;
  void Clear();
  // The list becomes a copy of sheets (entities that are no sheets are
  // left out); no sheet is made or deleted.
  void SetSheets(const vec<Entity*>& sheets);

  void WriteXml(XmlElement* parent);
  // False when the "Book" child, its id or an element's "SessionID" or
  // "EntityType" is missing, or the type names no sheet type; the book then
  // keeps the sheets and the id it had.
  bool ReadXml(const XmlElement* parent);
  // The legacy text form; false (book unchanged) when a line is missing or
  // malformed, or names no sheet type.
  bool ReadText(StreamBuffer& stream);

  int GetSheetCount() const { return m_sheets.Count(); }
  // Null outside the list.
  Sheet* GetSheet(int index) const;
  int64_t GetId() const { return m_id; }
  void SetId(int64_t id) { m_id = id; }
  Asset* GetOwner() const { return m_owner; }
  EntityType* GetSheetType() const { return m_sheetType; }
  const PropertyDescriptor* GetOwnerListProperty() const { return m_ownerListProperty; }

private:
  bool AppendSheet(Sheet* sheet);
  // A type the file names that makes sheets of this book (the sheet type or
  // one derived from it); null otherwise.
  EntityType* ResolveSheetType(const char* name) const;
  // Puts back a list taken out by a failed read.
  void RestoreSheets(vec<Sheet*>& kept, vec<Sheet*>& made);

  Asset* m_owner;
  EntityType* m_sheetType;
  SheetList m_sheets;
  const PropertyDescriptor* m_ownerListProperty;
  int64_t m_id;
};
