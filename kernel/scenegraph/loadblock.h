#pragma once
// A fragment node whose content is loaded and unloaded as a whole: a part
// of a level. Common blocks hold what every part needs (the scene root is
// always one); while the game plays at most one non-common block is loaded
// and every common one must be.
//
// Stream blocks load into memory slots kept by their load block: an
// automatic table and a manual table, each a map from a slot key to an
// in-use flag.
#include <cstdint>

#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/streaming/blockmemorysetup.h"
#include "kernel/streaming/streamblock.h"
#include "libs/toolbox/aabb.h"
#include "libs/toolbox/hashmap.h"

class AssetBlockLoader;
class NodeMessageCallback;
class StreamBlockNode;

// Platform indices of the memory setups.
enum { BLOCK_PLATFORM_EDITOR = 0, BLOCK_PLATFORM_PC = 1, BLOCK_PLATFORM_X360 = 2, BLOCK_PLATFORM_PS3 = 3 };


// What the scene's play rules need of the scene while a load block loads.
// The scene root provides it; without one the scene counts as stopped.
class LoadBlock : public FragmentNode, public StreamBlockOwner, public BlockMemoryOwner {
public:
  enum { SLOT_AUTOMATIC = 0, SLOT_MANUAL = 1 };

  explicit LoadBlock(EntityType* type);
  // Deletes the children first: stream-block nodes below unload through the
  // block while it is whole.
  ~LoadBlock() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(LoadBlock)); }
  // The fragment of path becomes the block's; nothing is read yet.
  void ApplyFragment(const char* path) override { SetFileAndLoad(path); }
  void SetFileAndLoad(const char* path);

  // The load rules, then the load. With a null callback the block is read
  // and applied at once and the result is ApplyLoaded's; with a callback the
  // block becomes the pending load and the callback is sent once it has
  // arrived. False (and nothing changed) when a rule refuses.
  bool Load(NodeMessageCallback* callback);
  bool ApplyLoaded();
  void Unload();
  // The pending load's step in the graphics device's show-frame callback.
  void FinishFileModeLoad();
  // Asset-block mode: advances the loader within the budget (-1: none;
  // paced by frames, none whatever the budget).
  void UpdateBlockLoad(int64_t budgetMs);
  AssetBlockLoader* GetLoader() const { return m_loader; }

  // Asset-block mode (useassetblocks) or file mode.
  static void SetUseAssetBlocks(bool on);
  static bool GetUseAssetBlocks();
  // Paced by frames (a run on a fixed frame clock): a pending block load
  // finishes in the frame that shows it, whatever the frame's time left, so
  // the frame a scene appears in does not depend on the machine's speed.
  static void SetPacedByFrames(bool paced);
  // The derived folder of block files: "/derived_lowviolence_pc" with the
  // low-violence data switch, else "/derived_pc".
  static void SetLowViolenceData(bool on);
  // The block files of this block's fragment ("" without a fragment).
  Str GetBlockHeaderFilePath() const;
  Str GetBlockStreamFilePath() const;
  static const char* GetDerivedFolder();
  // Manual stream block nodes: into a manual slot and to the stream
  // manager (asset-block mode only), and back out.
  bool LoadStreamBlockNode(StreamBlockNode* node);
  void UnloadStreamBlockNode(StreamBlockNode* node);
  int GetStreamBlockCount() const { return m_blockList.Count(); }
  StreamBlock* GetStreamBlock(int i) const { return m_blockList[i]; }

  // --- StreamBlockOwner.
  Entity* GetOwnerEntity() override { return this; }
  StreamBlockOwner* GetOwnerLoadBlock(const StreamBlock&) override { return this; }
  bool TakeMemorySlot(StreamBlock& block) override;
  void ReleaseMemorySlot(StreamBlock& block) override;

  bool GetIsCommonBlock() const { return m_isCommonBlock != 0; }
  void SetIsCommonBlock(bool on);
  bool GetIsLoaded() const { return m_isLoaded != 0; }
  int32_t GetWorkingPlatform() const { return m_workingPlatform; }

  // Quad-tree bounds: every setter writes the property value and the
  // applied copy the scene's trees use.
  float GetQuadTreeBoundMinX() const { return m_bounds[0]; }
  float GetQuadTreeBoundMinZ() const { return m_bounds[1]; }
  float GetQuadTreeBoundMaxX() const { return m_bounds[2]; }
  float GetQuadTreeBoundMaxZ() const { return m_bounds[3]; }
  void SetQuadTreeBound(int index, float value);
  const float* GetAppliedQuadTreeBounds() const { return m_appliedBounds; }
  bool GetVisualizeQuadTreeBounds() const { return m_visualize != 0; }
  void SetVisualizeQuadTreeBounds(bool on) { m_visualize = on ? 1 : 0; }
  const AABB& GetWorldBox() const { return m_worldBox; }
  void SetWorldBox(const AABB& box) { m_worldBox = box; }

  // The memory set-ups (editor, PC, X360, PS3), made with the block through
  // the script type "LoadBlockMemorySetup"; setting one deletes the one it
  // replaces and attaches the new one.
  BlockMemorySetup* GetMemorySetup(int platformKind) const override;
  void SetMemorySetup(int platformKind, BlockMemorySetup* setup);
  // What the set-up of a platform index reserves, in MB.
  float GetReservedAssetBudget(int platform) const;

  // Slot tables. A block's slot is its key in the table of its mode.
  bool TakeMemorySlot(int mode, int64_t* slot);
  void ReleaseMemorySlot(int mode, int64_t slot);
  int GetSlotCount(int mode) const;
  int GetSlotsInUse(int mode) const;

  // The block being loaded with a callback, or null.
  static LoadBlock* GetPendingLoad();
  static const vec<LoadBlock*>& GetAllLoadBlocks();
  static const vec<LoadBlock*>& GetCommonLoadBlocks();

  static EntityType* s_type;

private:
  void CreateFileModeSlots();
  bool CreateBlockSlots();
  void ClearSlots();
  bool HasLoader() const { return m_loaderState != 0; }
  bool StartBlockLoad(NodeMessageCallback* callback);
  bool ApplyBlock();
  bool ReadStreamBlocks(StreamBuffer& tail);
  bool ReadStreamBlockNodes(StreamBuffer& tail);
  void ClearPendingLoad();
  void DeleteBlockList();
  void UndoFailedLoad();
  // Deletes the assets made in the block's frame of the asset-block memory,
  // then pops the frame.
  void PopBlockFrame();

  uint8_t m_isCommonBlock;
  uint8_t m_isLoaded;
  int32_t m_workingPlatform;
  BlockMemorySetup* m_setups[4];
  float m_bounds[4];
  float m_appliedBounds[4];
  uint8_t m_visualize;
  AABB m_worldBox;
  HashMap<int64_t, uint8_t> m_autoSlots;
  HashMap<int64_t, uint8_t> m_manualSlots;
  // File mode: 1 while the pending load waits for the show-frame callback,
  // 7 once it has arrived; 0 without a load under way.
  int32_t m_loaderState;
  NodeMessageCallback* m_callback;
  AssetBlockLoader* m_loader;
  vec<StreamBlock*> m_blockList;
  // Asset-block mode: the memory of each slot key, from the asset-block
  // allocator (null in file mode).
  vec<void*> m_slotMemory;
  bool m_framePushed;
};

LoadBlock* CastToLoadBlock(Entity* entity);

EntityType* RegisterLoadBlockType();
void UnregisterLoadBlockType();
