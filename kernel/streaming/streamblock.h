#pragma once
// The stream-block record: a box, the block file that holds the graphics
// data of a set of assets, and for every asset where its data lies in that
// file for each of the six language slots (0 English, 1 French, 2 Italian,
// 3 German, 4 Spanish, 5 Danish).
//
// Records live inside their owner node (a stream-block node, a load block or
// the fragment node of an automatic block). Automatic records with a valid
// box sit in the asset stream manager's spatial tree; manual ones are asked
// for explicitly (AssetStreamManager::AddManualBlock).
//
// Record form in scene, fragment and block streams (little-endian):
//   min corner 3 x f32, max corner 3 x f32,
//   u32 name length + bytes (no terminator), u32 stored value,
//   u32 asset count, then per asset: u32 asset type id (Crc32NoCase of the
//   type name), u32 path length + bytes, six (u32 offset, u32 size) pairs.
#include <cstdint>

#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/aabb.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class Entity;
class StreamBlock;
class StreamBuffer;
class StreamingTreeNode;

// Memory category of the streaming lists and records.
const int kStreamingMemoryCategory = 71;
const int kStreamLanguageCount = 6;

// Memory-slot values of a record.
const int32_t kNoMemorySlot = -2;        // holds none
const int32_t kLoadBlockOwnRegion = -1;  // the asset-block allocator's own region

// What a record asks of the node that owns it. LoadBlock, StreamBlockNode and
// FragmentNode implement it; the scene graph provides those classes, so the
// streaming code reaches them only through this interface.
class StreamBlockOwner {
public:
  virtual ~StreamBlockOwner() {}
  // The owner as an entity (for names in log lines and for type tests).
  virtual Entity* GetOwnerEntity() = 0;
  // The load block that keeps the memory slots of block: for an automatic
  // record owned by a load block, that block; otherwise the load block the
  // owner node belongs to. Null when there is none.
  virtual StreamBlockOwner* GetOwnerLoadBlock(const StreamBlock& block) = 0;
  // Load blocks: marks the first free slot of the table of block's mode in
  // use and stores its index in block's memory slot; false when none is free.
  virtual bool TakeMemorySlot(StreamBlock& block) {
    (void)block;
    return false;
  }
  // Load blocks: frees block's slot and sets its memory slot to kNoMemorySlot.
  virtual void ReleaseMemorySlot(StreamBlock& block);
  // Stream-block nodes: the last asset of their manual block has arrived
  // (sends the registered loaded callback with `value`). Others ignore it.
  virtual void NotifyLoaded(bool value) { (void)value; }
};

// One asset of a block.
struct StreamBlockEntry {
  enum { FLAG_IN_FLIGHT = 1u << 0 };  // handed to the worker, not yet finished

  StreamBlock* block = nullptr;
  Entity* asset = nullptr;      // counted through the asset manager's references
  uintptr_t dataDescriptor = 0;  // filled by the asset manager's prestream
  uint32_t offsets[kStreamLanguageCount] = {};
  uint32_t sizes[kStreamLanguageCount] = {};
  uint32_t flags = 0;
  // Set by the worker when the part did not read whole; read once the entry
  // comes back on the completion queue.
  bool readFailed = false;

  StreamBlockEntry() {}
  StreamBlockEntry(StreamBlock* owner, Entity* asset);
  StreamBlockEntry(const StreamBlockEntry& other);
  StreamBlockEntry& operator=(const StreamBlockEntry& other);
  ~StreamBlockEntry();

  bool IsInFlight() const { return (flags & FLAG_IN_FLIGHT) != 0; }
  void SetInFlight(bool on) { flags = on ? (flags | FLAG_IN_FLIGHT) : (flags & ~FLAG_IN_FLIGHT); }
};

class StreamBlock {
public:
  enum { MODE_AUTOMATIC = 0, MODE_MANUAL = 1 };
  static constexpr uint32_t kNoKey = 0xFFFFFFFFu;

  StreamBlock();
  // Copies every field; the copy is not in the tree.
  StreamBlock(const StreamBlock& other);
  StreamBlock& operator=(const StreamBlock& other) = delete;
  // Lets the asset stream manager drop the block (waiting for its work in
  // flight) and, with unloadOnDestroy set, unload it; leaves the tree.
  ~StreamBlock();

  // Reads one record; false (with a log line) when the stream ends early or
  // a count or length is larger than the bytes left. Entries whose asset is
  // not found are skipped with a warning.
  bool Read(StreamBuffer& stream);
  // Stores the box when any corner coordinate differs and re-evaluates the
  // tree membership.
  void SetBounds(const Vector4& min, const Vector4& max);
  // Manual records leave the tree; automatic records with a valid box enter
  // it or move within it.
  void UpdateTreeMembership();

  void AddEntry(Entity* asset, int language, uint32_t offset, uint32_t size);
  StreamBlockEntry* FindEntry(const Entity* asset);
  // Ascending offset of language slot 0 (equal offsets may change order).
  void SortEntries();
  bool IsFullyLoaded() const;
  bool IsLoaded() const { return m_requested && IsFullyLoaded(); }
  // Loads every asset at once from the block file (full-data streaming off).
  void LoadAllNow();
  StreamBlockOwner* GetOwnerLoadBlock() const;

  // Priority key: within one frame the smallest key offered wins; the first
  // offer of a new frame always replaces it.
  void OfferKey(uint32_t key, Entity* probe);

  // --- Fields.
  const AABB& GetBounds() const { return m_bounds; }
  const Str& GetFileName() const { return m_fileName; }
  void SetFileName(const char* name) { m_fileName = name; }
  StreamingTreeNode* GetTreeNode() const { return m_treeNode; }
  void SetTreeNode(StreamingTreeNode* node) { m_treeNode = node; }
  int GetEntryCount() const { return m_entries.Count(); }
  StreamBlockEntry& GetEntry(int i) { return m_entries[i]; }
  const StreamBlockEntry& GetEntry(int i) const { return m_entries[i]; }
  int32_t GetStoredValue() const { return m_storedValue; }
  int32_t GetMode() const { return m_mode; }
  void SetMode(int32_t mode) { m_mode = mode; }
  bool IsManual() const { return m_mode != MODE_AUTOMATIC; }
  bool IsRequested() const { return m_requested != 0; }
  void SetRequested(bool on) { m_requested = on ? 1 : 0; }
  bool IsLoading() const { return m_loading != 0; }
  void SetLoading(bool on) { m_loading = on ? 1 : 0; }
  uint32_t GetKey() const { return m_key; }
  Entity* GetKeyProbe() const { return m_keyProbe.Get(); }
  int32_t GetKeyFrame() const { return m_keyFrame; }
  // Forgets the key: none, no probe, stamped with the present frame.
  void ClearKey();
  StreamBlockOwner* GetOwner() const { return m_owner; }
  void SetOwner(StreamBlockOwner* owner) { m_owner = owner; }
  int32_t GetMemorySlot() const { return m_memorySlot; }
  void SetMemorySlot(int32_t slot) { m_memorySlot = slot; }
  bool GetUnloadOnDestroy() const { return m_unloadOnDestroy != 0; }
  void SetUnloadOnDestroy(bool on) { m_unloadOnDestroy = on ? 1 : 0; }

private:
  AABB m_bounds;
  Str m_fileName;
  StreamingTreeNode* m_treeNode;
  vec<StreamBlockEntry> m_entries;
  int32_t m_storedValue;
  int32_t m_mode;
  uint8_t m_requested;
  uint8_t m_loading;
  uint32_t m_key;
  EntityRef m_keyProbe;
  int32_t m_keyFrame;
  StreamBlockOwner* m_owner;
  int32_t m_memorySlot;
  uint8_t m_unloadOnDestroy;
};

// Positions the stream file at a part's offset; false (with a log line) when
// the offset is beyond what a seek can reach or the seek does not get there.
bool SeekToPart(StreamBuffer& file, uint32_t offset);

// The frame counter keys are stamped with; the frame callback advances it.
// Tests set it directly.
int32_t GetStreamingFrame();
void SetStreamingFrame(int32_t frame);
