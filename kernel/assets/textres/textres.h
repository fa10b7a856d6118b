#pragma once
// A table of localised texts ("textres"): an ordered list of entries, each a
// key and a text in 16-bit characters (UTF-16 code units). It comes only
// from derived data; text slots and subtitle slots look entries up by index.
//
// Derived body (no derived header): u32 entry count, then per entry the key
// and the text, each as u32 n (characters + 1) and n 16-bit units including
// the terminating 0.
#include <cstdint>

#include "kernel/assets/asset.h"

// Memory category of the entry list and its texts.
const int kTextResMemoryCategory = 96;

class TextRes : public Asset {
public:
  explicit TextRes(AssetType* type);
  ~TextRes() override;

  // --- Asset.
  int32_t GetObjectMemorySize() const override;
  // Sources are made into derived data outside the engine: nothing to read.
  bool LoadSource(StreamBuffer& source) override;
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) override;
  // A count of 0 or less keeps the entries; otherwise the entries read
  // replace them, or, when the bytes do not hold them, nothing changes and
  // the result is false.
  bool ReadDerived(StreamBuffer& stream) override;

  int GetEntryCount() const { return m_entries.Count(); }
  // Appends an entry (copies of both texts, zero-terminated); false when
  // memory runs out. The derived-data writers fill resources this way.
  bool AddEntry(const uint16_t* key, const uint16_t* text);
  // The entry's texts (null for an index outside the list).
  const uint16_t* GetKeyWide(int index) const;
  const uint16_t* GetTextWide(int index) const;

  // Each character reduced to its low byte; empty outside the list (a
  // negative index included).
  Str GetKeyText(int index) const;
  Str GetNarrowText(int index) const;
  // At most size - 1 characters and a terminating 0; the empty text
  // outside the list.
  void GetKey(int index, uint16_t* out, int32_t size) const;
  void GetText(int index, uint16_t* out, int32_t size) const;

  static AssetType* s_type;
  static Asset* Create(void* memory, AssetType* type);
  // Type "textres", version 0, parent "Asset", no properties, no info
  // file, source extension "txt", derived data for Editor, PC, X360 and
  // PS3. Returns the type (the existing one on a second call).
  static AssetType* Register();
  static void Unregister();

private:
  struct Entry {
    uint16_t* key;
    uint16_t* text;
  };
  typedef vec<Entry> EntryList;

  bool HasEntry(int index) const { return index >= 0 && index < m_entries.Count(); }
  static void FreeEntries(EntryList& entries);

  EntryList m_entries;
};
