#pragma once
// What streaming asks of the asset manager. The asset manager installs its
// implementation when it starts; until then the current one is null, records
// find no assets and nothing is streamed.
//
// The data descriptor belongs to the asset manager: prestream fills it with
// the place the asset's data will go, read fills that place, poststream
// finishes the asset from it. Streaming only carries it between the stages.
#include <cstdint>

#include "libs/toolbox/str.h"

class DataType;
class Entity;
class StreamBuffer;

class StreamAssets {
public:
  virtual ~StreamAssets() {}

  // The registered asset of that path (compared without regard to case) and
  // type, or null; nothing is loaded.
  virtual Entity* FindAsset(const char* path, const DataType* type) = 0;
  // A record's entry keeps the asset in use between these two calls.
  virtual void AddAssetRef(Entity* asset) = 0;
  virtual void ReleaseAssetRef(Entity* asset) = 0;

  // The placeholder of the asset's type was loaded in its place.
  virtual bool IsMissing(Entity* asset) const = 0;
  // The asset's data is in (asset flag bit 18).
  virtual bool IsLoaded(Entity* asset) const = 0;
  virtual Str GetFullFilePath(Entity* asset) const = 0;

  // Main thread: prepares the place for the data and marks the asset
  // streaming.
  virtual void PreStream(Entity* asset, uintptr_t* descriptor) = 0;
  // Worker thread, under the file layer's lock: reads size bytes of the
  // asset's data from the file at its present position. False when they do
  // not read whole.
  virtual bool Read(StreamBuffer& file, Entity* asset, uintptr_t* descriptor, uint32_t size) = 0;
  // Main thread: finishes the asset and marks it loaded. Without readWhole
  // (the read failed or its part could not be reached) the asset takes its
  // placeholder instead of the data.
  virtual void PostStream(Entity* asset, uintptr_t* descriptor, int mode, bool readWhole) = 0;
  // Releases the data held for a memory slot.
  virtual void Unload(Entity* asset, int32_t memorySlot, int mode) = 0;
  // Prestream, read all, poststream at once (full-data streaming off).
  virtual void LoadNow(StreamBuffer& file, Entity* asset) = 0;
};

StreamAssets* GetStreamAssets();
// Returns the previous one.
StreamAssets* SetStreamAssets(StreamAssets* assets);
