#pragma once
// A pivot book ("pb"): an asset whose content is a book of pivot sheets
// (physics materials). Collision volume nodes, mock-up boxes and model
// pivots choose a sheet of a book and put its material on their shapes.
//
// Files: XML with root "PivotBook" (the asset's "Properties" and the book's
// "Book"), or the legacy text: an optional first line "<pivotbook>", else an
// old asset header line "<Asset=" with its property block and one more line,
// then the book lines. The derived body is the book first, then the asset's
// derived header.
#include <cstdint>

#include "kernel/assets/asset.h"
#include "kernel/assets/book/book.h"
#include "kernel/script/interface/listtype.h"

class PivotBook : public Asset {
public:
  explicit PivotBook(AssetType* type);
  ~PivotBook() override;

  // --- Asset.
  // The asset's list, then every saved sheet's own instances under the
  // category PivotSheet: "name" .
  void CollectPropertyInstances(vec<ValueCell*>& list) override;
  Book* GetBook() override { return &m_book; }
  const Book* GetConstBook() const override { return &m_book; }
  bool LoadSource(StreamBuffer& source) override;
  void SaveInfoFile(const char* path) override;
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) override;
  bool ReadDerived(StreamBuffer& stream) override;

  // "sheetVec": the book's sheets as a list the book keeps (refreshed by
  // each read); the setter's list becomes the book's (SetSheets).
  ListStorage* GetSheetsAsProperty();
  void SetSheetsAsProperty(const ListStorage* list);

  // The first live pivot book whose book id is id; null when none.
  static PivotBook* FindByBookId(int64_t id);
  static int GetLiveCount();

  static AssetType* s_type;
  static Asset* Create(void* memory, AssetType* type);
  // "PivotBook": version 2, info file "pb", source "pb", derived data for
  // Editor, PC, X360 and PS3; "numSheets", the two "GetSheet" messages.
  // Registers "PivotSheet" first. Returns the type (the existing one on a
  // second call).
  static AssetType* Register();
  static void Unregister();

private:
  Book m_book;
  ListStorage m_sheetList;
};

PivotBook* CastToPivotBook(Entity* entity);
