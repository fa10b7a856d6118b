#pragma once
// The memory budget of a load block for one platform kind (script type
// "LoadBlockMemorySetup"): how large its base layer may be, how many
// automatic and manual stream blocks it may keep loaded and how large each
// may be, with graphics-memory figures for the platform whose graphics
// memory is separate (kind 3). A load block holds one set-up per platform
// kind (0 editor, 1 PC, 2 X360, 3 PS3) and attaches it when it is set.
//
// The setters keep the figures within the platform's total asset budget,
// counting the owner's figures and, when the owner is not the scene root,
// the root's. A set-up that is not attached yet has no total: its setters
// store the values as given (after the lower limits).
#include <cstdint>

#include "kernel/script/entity/entity.h"
#include "libs/memory/memorysettings.h"

class BlockMemorySetup;

// What a set-up asks of a load block: its set-up for a platform kind.
class BlockMemoryOwner {
public:
  virtual ~BlockMemoryOwner() {}
  // Null when the load block has none for that kind.
  virtual BlockMemorySetup* GetMemorySetup(int platformKind) const = 0;
};

// The scene root as a load block (null while there is none). The scene graph
// sets it when the root is created and clears it when the root goes.
BlockMemoryOwner* GetSceneRootMemoryOwner();
BlockMemoryOwner* SetSceneRootMemoryOwner(BlockMemoryOwner* root);

class BlockMemorySetup : public Entity {
public:
  static constexpr float kBytesPerMB = 1048576.0f;

  explicit BlockMemorySetup(EntityType* type);

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(BlockMemorySetup)); }
  // This type's properties only, without the graphics figures unless the
  // platform kind is 3.
  void CollectPropertyInstances(vec<ValueCell*>& list) override;

  // Owner and platform kind; reads the memory keys of that kind.
  void Attach(BlockMemoryOwner* owner, int platformKind);
  // As Attach, with the memory keys from the given source (tests, tools).
  void Attach(BlockMemoryOwner* owner, int platformKind, const MemoryKeySource& keys);
  BlockMemoryOwner* GetOwner() const { return m_owner; }
  int GetPlatformKind() const { return m_memorySettings.platformKind; }

  float GetTotalAssetBudgetMB() const { return static_cast<float>(m_memorySettings.assetBlock) / kBytesPerMB; }
  float GetTotalGfxAssetBudgetMB() const {
    return static_cast<float>(m_memorySettings.assetBlockGfx) / kBytesPerMB;
  }
  float GetMaxBaseLayerSizeMB() const { return m_maxBaseLayerSizeMB; }
  float GetMaxBaseLayerGfxSizeMB() const { return m_maxBaseLayerGfxSizeMB; }
  int32_t GetMaxNumLoadedAutoStreamBlocks() const { return m_maxNumLoadedAutoStreamBlocks; }
  float GetMaxMemPerAutoStreamBlockMB() const { return m_maxMemPerAutoStreamBlockMB; }
  float GetMaxGfxMemPerAutoStreamBlockMB() const { return m_maxGfxMemPerAutoStreamBlockMB; }
  int32_t GetMaxNumLoadedManualStreamBlocks() const { return m_maxNumLoadedManualStreamBlocks; }
  float GetMaxMemPerManualStreamBlockMB() const { return m_maxMemPerManualStreamBlockMB; }
  float GetMaxGfxMemPerManualStreamBlockMB() const { return m_maxGfxMemPerManualStreamBlockMB; }

  void SetMaxBaseLayerSizeMB(float x);
  void SetMaxBaseLayerGfxSizeMB(float x);
  void SetMaxNumLoadedAutoStreamBlocks(int32_t n);
  void SetMaxMemPerAutoStreamBlockMB(float x);
  void SetMaxGfxMemPerAutoStreamBlockMB(float x);
  void SetMaxNumLoadedManualStreamBlocks(int32_t n);
  void SetMaxMemPerManualStreamBlockMB(float x);
  void SetMaxGfxMemPerManualStreamBlockMB(float x);

  // Megabytes the figures reserve: blocks x size per block, both kinds,
  // plus the base layer (Usage), and the same of the graphics figures.
  float Usage() const;
  float GfxUsage() const;

  static EntityType* s_type;

private:
  // The budget left for the figures: false without an owner (no total).
  bool Budget(bool gfx, float* total, float* used) const;
  int32_t ClampCount(int32_t n, int32_t count, float perBlock, bool gfx) const;
  float ClampPerBlock(float x, int32_t count, float perBlock, bool gfx) const;

  float m_maxBaseLayerSizeMB;
  float m_maxBaseLayerGfxSizeMB;
  int32_t m_maxNumLoadedAutoStreamBlocks;
  float m_maxMemPerAutoStreamBlockMB;
  float m_maxGfxMemPerAutoStreamBlockMB;
  int32_t m_maxNumLoadedManualStreamBlocks;
  float m_maxMemPerManualStreamBlockMB;
  float m_maxGfxMemPerManualStreamBlockMB;
  BlockMemoryOwner* m_owner;
  MemorySettings m_memorySettings;
};

BlockMemorySetup* CastToBlockMemorySetup(Entity* entity);

EntityType* RegisterBlockMemorySetupType();
void UnregisterBlockMemorySetupType();
