#pragma once
// The reader of a load block's block header file. It reads the file in a
// few large reads into two buffers at the top of the asset-block
// allocator's memory: one is filled by the asynchronous file reader while
// the other is parsed, and they swap only once the read into the fill
// buffer has completed. It runs in the graphics device's show-frame
// callback with the frame's spare time, keeping 5 ms free and stopping the
// asset table with 1 ms left.
//
// States: 1 header requested, 3 asset table requested, 4 asset table being
// parsed, 5 header-asset data being read (one asset per completed read), 6
// streamed parts being loaded by the stream manager, 7 arrived (the tail is
// being read). A damaged file stops the loader in the failed state.
//
// Every size and offset of the header is checked against the file and the
// buffers before it is used, the streamed parts against the stream file: a
// damaged file fails the load, it never reads or writes outside the buffers
// and never hands the stream manager a part outside its file.
#include <cstdint>

#include "kernel/scenegraph/blockfile.h"
#include "kernel/streaming/streamblock.h"
#include "libs/adapter/asyncfilebuffer.h"
#include "libs/toolbox/vec.h"

class DataType;
class Entity;
class MemoryStreamBuffer;
class NodeMessageCallback;
class StreamBuffer;

// What the loader asks of the asset manager about header assets, fragments
// among them. Without one installed, a block that lists an asset fails to
// load.
class BlockHeaderAssets {
public:
  virtual ~BlockHeaderAssets() {}
  // The asset of that type and path, made fresh for the block: an existing
  // one is replaced in place (its users and use count kept), else a new one
  // is registered. Null for a type id that names no asset type.
  virtual Entity* PrepareAsset(uint32_t typeId, const char* path) = 0;
  // Reads the asset's derived data from exactly size bytes; marks it loaded.
  // False when the data does not read (the asset is then left unloaded).
  virtual bool ReadDerivedData(Entity* asset, StreamBuffer& stream, int32_t size) = 0;
  // Bracket one update of a loader: assets whose use count falls to 0 in
  // between are kept, so that the loader's own pointers stay valid.
  virtual void BeginBlockUpdate() {}
  virtual void EndBlockUpdate() {}
  // The memory from begin to end (a block's frame) is given back next: the
  // assets made in it go first.
  virtual void DeleteAssetsIn(const void* begin, const void* end) = 0;
};

BlockHeaderAssets* GetBlockHeaderAssets();
BlockHeaderAssets* SetBlockHeaderAssets(BlockHeaderAssets* assets);

// The type id of fragment header assets: the name hash of "fragment".
uint32_t GetFragmentAssetTypeId();

// The language whose localized section is read (0 "uk", 1 "fr", 2 "it",
// 3 "de", 4 "es", 5 "dk").
int GetBlockLanguage();
void SetBlockLanguage(int language);
const char* GetBlockLanguageName(int language);

// The version number of a native asset type; the asset system installs the
// function. Types it cannot answer for count as version 0.
typedef int32_t (*AssetTypeVersionFunction)(const DataType* type);
void SetAssetTypeVersionFunction(AssetTypeVersionFunction function);
// The CRC-32 of "6" and then, per native asset type other than "Asset" in
// ascending order of type id, the decimal text of its version plus 0x70000.
// With verbose the "[LoadBlock] ... version" lines are formed.
uint32_t GetAssetBlockVersion(bool verbose);

// Set for good once a block built for low violence has been read.
bool IsBlockLowViolence();
void ResetBlockLowViolenceForTests();

class AssetBlockLoader {
public:
  enum {
    STATE_FAILED = -1,
    STATE_CREATED = 0,
    STATE_HEADER = 1,
    STATE_TABLE = 3,
    STATE_PARSING = 4,
    STATE_DATA = 5,
    STATE_STREAMING = 6,
    STATE_ARRIVED = 7
  };

  // The callback (may be null) is owned and sent once the block arrived;
  // sourceName names the block in log lines.
  AssetBlockLoader(const char* headerPath, const char* streamPath, const char* sourceName,
                   NodeMessageCallback* callback);
  // Waits for an outstanding read before the buffers go.
  ~AssetBlockLoader();

  // Queues the header read (state 1).
  void Start();
  // Advances as far as the budget allows; -1 means without limit. Returns
  // the state reached.
  int Update(int64_t budgetMs);
  int GetState() const { return m_state; }
  const AssetBlockHeader& GetHeader() const { return m_header; }
  // Once arrived: waits for the tail read; the tail, or null when it failed.
  StreamBuffer* TakeTail();
  StreamBlock& GetStreamBlock() { return m_block; }
  int GetAssetCount() const { return m_assetPaths.Count(); }
  const Str& GetAssetPath(int i) const { return m_assetPaths[i]; }
  // The header assets that are fragments, for the stream release after the
  // block is applied.
  const vec<Entity*>& GetFragments() const { return m_fragments; }
  // Why the load failed ("" while it has not).
  const Str& GetFailure() const { return m_failure; }

private:
  bool Fail(const char* why);
  int64_t RemainingUs(int64_t start, int64_t budgetUs) const;
  // Waits for the outstanding read with the budget's timeout; true once it
  // completed and delivered every byte asked for.
  bool ReadCompleted(int64_t remainingUs);
  bool QueueRead(uint32_t offset, bool hasOffset, uint32_t count);
  void SwapBuffers();
  bool StepHeader();
  bool StepTable();
  void StepParse(int64_t budgetUs);
  bool StepData();
  // One stream-manager update while the streamed parts are not in, then the
  // tail read once they are. False when the loop should end: no time for
  // another update, parts that can no longer come, or a failure.
  bool StepStreaming(int64_t remainingUs);
  bool ParseEntry(MemoryStreamBuffer& buffer);
  // Every language's part of a streamed entry lies inside the stream file
  // and can be reached by a seek.
  bool StreamPartsFit(const uint32_t* parts) const;
  bool ReadHeaderAsset(MemoryStreamBuffer& buffer, int index);

  AsyncFileBuffer* m_file;
  Str m_streamPath;
  // Bytes in the stream file, measured with the header; -1 when it does not
  // open.
  int64_t m_streamFileSize;
  Str m_sourceName;
  NodeMessageCallback* m_callback;
  int m_state;
  int32_t m_index;
  AssetBlockHeader m_header;
  MemoryStreamBuffer* m_buffers[2];
  int m_fill;
  int m_parse;
  uint32_t m_pendingCount;
  AsyncReadResult m_result;
  int32_t m_entryCount;
  vec<Entity*> m_assets;
  vec<int32_t> m_sizes;
  vec<Str> m_assetPaths;
  vec<Entity*> m_fragments;
  StreamBlock m_block;
  bool m_streamHanded;
  Str m_failure;
};
