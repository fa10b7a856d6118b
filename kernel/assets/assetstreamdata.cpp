// The stream-data steps of the asset manager: prepare and finish on the
// main thread, read on the streaming thread, unload per stream block.
#include "kernel/assets/assetmanager.h"
#include "libs/adapter/compressedstreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/blocksuballocator.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

// A type that keeps one set only has nothing more to do once it is in.
bool StreamDataAlreadyIn(const Asset* asset) {
  return !asset->GetAssetType()->GetStreamDataPerBlock() && asset->IsStreamDataLoaded();
}

// The asset memory block the calling thread allocates from; -1 without a
// block allocator or a current block.
int32_t CurrentStreamBlock() {
  SubAllocator* allocator = MemoryManager::Get().GetAllocator(ALLOCATOR_ASSET_BLOCK);
  BlockSubAllocator* blocks = dynamic_cast<BlockSubAllocator*>(allocator);
  return blocks ? blocks->GetCurrentBlock() : -1;
}

// Releases every set of the asset's stream data, loaded or not: what a read
// that failed half-way brought goes with the rest, so that the placeholder
// replaces data no set still points at.
void GiveUpStreamData(Asset* asset, bool perBlock) {
  if (!perBlock) {
    asset->ReleaseStreamData();
    return;
  }
  vec<int32_t> blocks(kAssetMemoryCategory, ALLOCATOR_DEFAULT);
  asset->CollectStreamBlocks(blocks);
  for (int i = 0; i < blocks.Count(); ++i) {
    void* word = nullptr;
    asset->ActivateStreamData(asset->FindStreamData(blocks[i]), &word);
    asset->ReleaseStreamData();
    asset->RemoveStreamData(blocks[i]);
  }
  asset->SetActiveStreamBlock(Asset::kNoStreamBlock);
}

}  // namespace

void AssetManager::PrepareStreamData(Asset* asset, void** handle) {
  if (StreamDataAlreadyIn(asset)) return;
  asset->CreateStreamDataHandle(handle);
  asset->SetStateBits(Asset::STATE_STREAM_REQUESTED, true);
  FormLogLine("[AssetManager] Prestreamed: %s", asset->GetAssetName());
}

bool AssetManager::ReadStreamData(StreamBuffer& stream, Asset* asset, void* handle, int32_t size) {
  if (StreamDataAlreadyIn(asset)) return true;
  bool whole;
  if (asset->IsDerivedCompressed()) {
    CompressedStreamBuffer inflater(&stream, size);
    asset->ReadStreamData(inflater, handle);
    whole = !inflater.HasError() && !stream.HasError();
  } else {
    asset->ReadStreamData(stream, handle);
    whole = !stream.HasError();
  }
  if (!whole) {
    const char* name = stream.GetName();
    FormWarning("AssetWarning", "Stream data of %s in %s does not read; the asset takes its placeholder\n",
                asset->GetAssetName(), name ? name : "");
    return false;
  }
  FormLogLine("[AssetManager] Loaded stream data: %s", asset->GetAssetName());
  return true;
}

void AssetManager::FinishStreamData(Asset* asset, void** handle, bool notify, bool readWhole) {
  if (StreamDataAlreadyIn(asset)) return;
  const int32_t block = CurrentStreamBlock();
  const bool perBlock = asset->GetAssetType()->GetStreamDataPerBlock();
  StreamDataList* list = perBlock ? asset->TakeStreamData(block) : nullptr;
  asset->FinishStreamData(handle, list);
  if (!readWhole) {
    GiveUpStreamData(asset, perBlock);
    // A kind without a placeholder is counted in without data, so that its
    // block does not wait for it; the warning of the read names it.
    asset->UseMissing();
    asset->SetStreamDataLoaded(true, notify);
    FormLogLine("[AssetManager] Poststreamed without its data: %s", asset->GetAssetName());
    return;
  }
  if (!perBlock) {
    asset->SetStreamDataLoaded(true, notify);
  } else if (asset->GetActiveStreamBlock() == Asset::kNoStreamBlock) {
    // A further block's set is kept, neither activated nor announced.
    asset->SetActiveStreamBlock(block);
    void* word = nullptr;
    asset->ActivateStreamData(list, &word);
    asset->SetStreamDataLoaded(true, notify);
  }
  FormLogLine("[AssetManager] Poststreamed: %s", asset->GetAssetName());
}

void AssetManager::UnloadStreamData(Asset* asset, int32_t block, bool notify) {
  StreamDataList* list = asset->FindStreamData(block);
  if (!asset->IsStreamDataLoaded() || !list) return;
  void* word = nullptr;
  if (block != asset->GetActiveStreamBlock()) asset->ActivateStreamData(list, &word);
  asset->ReleaseStreamData();
  asset->RemoveStreamData(block);
  vec<int32_t> remaining(kAssetMemoryCategory, ALLOCATOR_DEFAULT);
  asset->CollectStreamBlocks(remaining);
  if (remaining.Count() > 0) {
    asset->SetActiveStreamBlock(remaining[0]);
    word = nullptr;
    asset->ActivateStreamData(asset->FindStreamData(remaining[0]), &word);
    asset->SetStateBits(Asset::STATE_STREAM_LOADED, true);
  } else {
    asset->SetStateBits(Asset::STATE_STREAM_REQUESTED, false);
    asset->SetActiveStreamBlock(Asset::kNoStreamBlock);
    asset->SetStreamDataLoaded(false, notify);
  }
  FormLogLine("[AssetManager] Unloaded stream data: %s", asset->GetAssetName());
}

bool AssetManager::LoadStreamDataFile(Asset* asset, void* handle) {
  const Str path = asset->GetStreamDataPath(PLATFORM_PC, true);
  FileBuffer file(path.CStr(), kFileRead | kFileBinary);
  if (!file.IsOpen()) {
    // Nothing to read: the handle is finished as it was prepared.
    FormWarning("AssetWarning", "Stream data file %s of %s does not open\n", path.CStr(), asset->GetAssetName());
    return true;
  }
  return ReadStreamData(file, asset, handle, -1);
}

void AssetManager::LoadStreamDataNow(Asset* asset, bool notify) {
  void* handle = nullptr;
  PrepareStreamData(asset, &handle);
  const bool whole = LoadStreamDataFile(asset, handle);
  FinishStreamData(asset, &handle, notify, whole);
}

void AssetManager::LoadStreamDataFromStream(StreamBuffer& stream, Asset* asset) {
  void* handle = nullptr;
  PrepareStreamData(asset, &handle);
  const bool whole = ReadStreamData(stream, asset, handle, -1);
  FinishStreamData(asset, &handle, true, whole);
}
