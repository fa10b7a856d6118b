/*
 * Keeps an ordered table of key and text pairs in 16-bit characters and moves it to and from
 * derived data. Entries come in through AddEntry, which copies the caller's strings, or through
 * ReadDerived, which builds a list of its own and hands it over once it is complete. In both cases
 * m_entries ends up owning the two strings of each entry, and FreeEntries gives them back. The
 * getters share one bounds check, so a bad index turns into null or an empty text.
 */
#include "kernel/assets/textres/textres.h"

#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/textutils.h"

AssetType* TextRes::s_type = nullptr;

namespace {

// The smallest entry: two counts.
const int64_t kMinTextResEntryBytes = 8;

int32_t WideLength(const uint16_t* text) {
  int32_t length = 0;
  while (text && text[length]) ++length;
  return length;
}

// A null source still gives an allocated empty string, so a null result means that the allocation
// failed. The block holds the terminator too: "ab" takes (2 + 1) * 2 = 6 bytes.
uint16_t* CopyWideText(const uint16_t* text) {
  const int32_t length = WideLength(text);
  uint16_t* copy = static_cast<uint16_t*>(
      TrackedAllocMayFail(kTextResMemoryCategory, __FILE__, __LINE__, GetAssetAllocatorId(), (length + 1) * 2));
  if (!copy) return nullptr;
  for (int32_t i = 0; i < length; ++i) copy[i] = text[i];
  copy[length] = 0;
  return copy;
}

// The high byte is dropped, not converted: 0x0141 becomes 0x41, "A".
Str NarrowWideText(const uint16_t* text) {
  Str narrow;
  for (int32_t i = 0; text && text[i]; ++i) narrow += static_cast<char>(text[i] & 0xFF);
  return narrow;
}

}  // namespace

TextRes::TextRes(AssetType* type) : Asset(type), m_entries(kTextResMemoryCategory, GetAssetAllocatorId()) {}

TextRes::~TextRes() { FreeEntries(m_entries); }

// An entry holds raw pointers and has no destructor, so clearing a list without this loop would
// leak both strings.
void TextRes::FreeEntries(EntryList& entries) {
  for (int i = 0; i < entries.Count(); ++i) {
    FreeMem(entries[i].key);
    FreeMem(entries[i].text);
  }
  entries.Clear();
}

int32_t TextRes::GetObjectMemorySize() const {
  int32_t size = static_cast<int32_t>(sizeof(TextRes));
  // For a key of 2 and a text of 3 characters this adds 12 + 2 * 5 = 22 bytes.
  for (int i = 0; i < m_entries.Count(); ++i)
    size += 12 + 2 * (WideLength(m_entries[i].key) + WideLength(m_entries[i].text));
  return size;
}

bool TextRes::LoadSource(StreamBuffer&) { return true; }

void TextRes::WriteDerived(NativeStreamWriter& writer, NativeStreamWriter*) {
  writer.WriteUInt32(static_cast<uint32_t>(m_entries.Count()));
  for (int i = 0; i < m_entries.Count(); ++i) {
    writer.WriteWideString(m_entries[i].key);
    writer.WriteWideString(m_entries[i].text);
  }
}

bool TextRes::ReadDerived(StreamBuffer& stream) {
  const int32_t count = stream.ReadInt32();
  if (stream.HasError()) return false;
  if (count <= 0) return true;
  // The count is checked against the bytes there are; a stream that does
  // not know its size grows the list as entries arrive.
  const int64_t left = stream.GetBytesLeft();
  // The product is 64-bit, so a large count cannot overflow it. With 100 entries at least 800
  // bytes must be left; 799 are refused.
  if (count > EntryList::kMaxCount || (left >= 0 && count * kMinTextResEntryBytes > left)) {
    FormLogLine("[TextRes] %s: %d entries do not fit the data\n", GetAssetName(), count);
    return false;
  }
  const int allocator = GetAssetAllocatorId();
  // The list grows while it is read; the asset allocator of asset blocks
  // cannot grow a block, so the list is the default heap's until the
  // entries are handed over in one piece.
  EntryList read(kTextResMemoryCategory, ALLOCATOR_DEFAULT);
  for (int32_t i = 0; i < count; ++i) {
    Entry entry = {nullptr, nullptr};
    stream.ReadWideString(&entry.key, kTextResMemoryCategory, allocator);
    if (entry.key) stream.ReadWideString(&entry.text, kTextResMemoryCategory, allocator);
    // Either pointer may still be null here. The entry is not in the list yet, so its strings are
    // freed separately from those FreeEntries reaches.
    if (!entry.key || !entry.text || !read.PushBack(entry)) {
      FreeMem(entry.key);
      FreeMem(entry.text);
      FreeEntries(read);
      FormLogLine("[TextRes] %s: entry %d of %d does not read\n", GetAssetName(), i, count);
      return false;
    }
  }
  // Room first, so that handing the entries over cannot fail half way.
  if (!m_entries.Reserve(read.Count())) {
    FreeEntries(read);
    return false;
  }
  // The old entries go after the last step that can return false, so a failed read leaves the
  // table as it was.
  FreeEntries(m_entries);
  for (int i = 0; i < read.Count(); ++i) m_entries.PushBack(read[i]);
  // The strings now belong to m_entries; FreeEntries here would free them under it.
  read.Clear();
  return true;
}

bool TextRes::AddEntry(const uint16_t* key, const uint16_t* text) {
  Entry entry = {CopyWideText(key), CopyWideText(text)};
  // Both copies are made before the check, so the failure path releases whichever one succeeded.
  if (entry.key && entry.text && m_entries.PushBack(entry)) return true;
  FreeMem(entry.key);
  FreeMem(entry.text);
  return false;
}

const uint16_t* TextRes::GetKeyWide(int index) const { return HasEntry(index) ? m_entries[index].key : nullptr; }
const uint16_t* TextRes::GetTextWide(int index) const { return HasEntry(index) ? m_entries[index].text : nullptr; }

Str TextRes::GetKeyText(int index) const { return NarrowWideText(GetKeyWide(index)); }
Str TextRes::GetNarrowText(int index) const { return NarrowWideText(GetTextWide(index)); }

void TextRes::GetKey(int index, uint16_t* out, int32_t size) const { CopyWideString(out, GetKeyWide(index), size); }
void TextRes::GetText(int index, uint16_t* out, int32_t size) const { CopyWideString(out, GetTextWide(index), size); }

Asset* TextRes::Create(void* memory, AssetType* type) { return ConstructAsset<TextRes>(memory, type); }

AssetType* TextRes::Register() {
  if (s_type) return s_type;
  AssetType* type = new AssetType("textres", 0, RegisterAssetType(), false);
  s_type = type;
  type->SetAssetFactory(TextRes::Create);
  type->Finalize();
  type->AddSourceExtension("txt");
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_PS3; ++kind) type->SetHasDerived(true, kind);
  return type;
}

// Resetting the pointer lets a later Register build a new type instead of returning the deleted
// one.
void TextRes::Unregister() {
  delete s_type;
  s_type = nullptr;
}
