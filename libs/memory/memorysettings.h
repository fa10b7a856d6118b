#pragma once
#include <cstdint>

// Where the memory keys come from: the configuration store answers the keys
// of the platform kind's memory section, sizes already converted to bytes
// (suffixes k, m, g) and counts as plain integers.
class MemoryKeySource {
public:
  virtual ~MemoryKeySource() {}
  // True and *value set when the key is present.
  virtual bool GetSize(const char* key, int32_t* value) const = 0;
};

// Sizes (bytes) and counts that the allocator set-up builds its allocators
// from. The constructor fills in the built-in defaults.
struct MemorySettings {
  int32_t moviePlayerBlock;
  int32_t physicalBlock;
  int32_t defragmentingBlock;
  int32_t defragmentingTableSize;  // handles
  int32_t physXBlockNormal;
  int32_t physXBlockLarge;
  int32_t physXBlockCloth;
  int32_t wayfindBlock;
  int32_t sceneNodeBlock;
  int32_t assetBlock;
  int32_t listTypeStructPoolSize;  // entries of 16 bytes
  int32_t gfxBlock;
  int32_t assetBlockGfx;
  int32_t tempBlock;        // the first thread's temporary heap
  int32_t tempThreadBlock;  // every other thread's temporary heap
  int32_t platformKind;
  bool useAssetBlocks;

  MemorySettings();
  // Takes every memory key the source holds ("MoviePlayerBlock",
  // "PhysicalBlock", ...); absent keys keep their values.
  void Read(bool useAssetBlocksFlag, const MemoryKeySource& keys);
  // Loads a private configuration store for platformKind (built-in texts
  // and "/local_config.txt") and takes its memory keys as above.
  void Read(bool useAssetBlocksFlag);
};
