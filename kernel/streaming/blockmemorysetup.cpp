/*
 * Keeps the memory figures of a load block within a total budget: a base layer plus counts and
 * sizes for automatic and manual stream blocks, held separately for assets and gfx assets. A
 * setter takes its own current share out of the used amount, clamps the new value to what remains
 * and stores it. What the scene root's set-up uses counts against the other load blocks. Clamping
 * looks at the figures as they stand, so the order of setter calls affects the result. The
 * registration part exposes the figures as script properties through thunks.
 */
#include "kernel/streaming/blockmemorysetup.h"

#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/messageid.h"

namespace {

// Budget adds this owner's usage to that of other load blocks. Null means that nothing is added.
BlockMemoryOwner* g_sceneRoot = nullptr;

const int kPS3 = 3;

// min(x, limit), keeping x when they are equal.
float Min(float x, float limit) { return limit < x ? limit : x; }

}  // namespace

// Null until RegisterBlockMemorySetupType runs and again after UnregisterBlockMemorySetupType.
// CastToBlockMemorySetup returns null in that state.
EntityType* BlockMemorySetup::s_type = nullptr;

BlockMemoryOwner* GetSceneRootMemoryOwner() { return g_sceneRoot; }

// Returns the previous root so that a caller can put it back.
BlockMemoryOwner* SetSceneRootMemoryOwner(BlockMemoryOwner* root) {
  BlockMemoryOwner* previous = g_sceneRoot;
  g_sceneRoot = root;
  return previous;
}

// Until Attach supplies an owner, Budget fails and the setters store positive values without an
// upper limit.
BlockMemorySetup::BlockMemorySetup(EntityType* type)
    : Entity(type),
      m_maxBaseLayerSizeMB(0.0f),
      m_maxBaseLayerGfxSizeMB(0.0f),
      m_maxNumLoadedAutoStreamBlocks(0),
      m_maxMemPerAutoStreamBlockMB(0.0f),
      m_maxGfxMemPerAutoStreamBlockMB(0.0f),
      m_maxNumLoadedManualStreamBlocks(0),
      m_maxMemPerManualStreamBlockMB(0.0f),
      m_maxGfxMemPerManualStreamBlockMB(0.0f),
      m_owner(nullptr) {
  m_memorySettings.assetBlock = 0;
  m_memorySettings.assetBlockGfx = 0;
  m_memorySettings.platformKind = 1;
}

// Figures set before this call are not clamped again; the budget takes effect with the next setter
// call.
void BlockMemorySetup::Attach(BlockMemoryOwner* owner, int platformKind) {
  m_owner = owner;
  m_memorySettings.platformKind = platformKind;
  m_memorySettings.Read(true);
}

void BlockMemorySetup::Attach(BlockMemoryOwner* owner, int platformKind, const MemoryKeySource& keys) {
  m_owner = owner;
  m_memorySettings.platformKind = platformKind;
  m_memorySettings.Read(true, keys);
}

// The worst case: the base layer plus the full number of automatic and manual blocks, each at its
// maximum size. With a base of 20, 4 automatic blocks of 5 and 2 manual blocks of 10, it is 60 MB.
float BlockMemorySetup::Usage() const {
  return static_cast<float>(m_maxNumLoadedAutoStreamBlocks) * m_maxMemPerAutoStreamBlockMB + m_maxBaseLayerSizeMB +
         static_cast<float>(m_maxNumLoadedManualStreamBlocks) * m_maxMemPerManualStreamBlockMB;
}

// Uses the same block counts as Usage, so changing a count moves both totals.
float BlockMemorySetup::GfxUsage() const {
  return static_cast<float>(m_maxNumLoadedAutoStreamBlocks) * m_maxGfxMemPerAutoStreamBlockMB +
         m_maxBaseLayerGfxSizeMB +
         static_cast<float>(m_maxNumLoadedManualStreamBlocks) * m_maxGfxMemPerManualStreamBlockMB;
}

// Totals are kept in bytes; the figures are megabytes, so the total is
// converted before the two meet. A load block without a set-up for the kind
// reserves nothing.
bool BlockMemorySetup::Budget(bool gfx, float* total, float* used) const {
  // On false neither output is written. Callers take it to mean that there is no limit.
  if (!m_owner) return false;
  const int kind = m_memorySettings.platformKind;
  *total = gfx ? GetTotalGfxAssetBudgetMB() : GetTotalAssetBudgetMB();
  // The owner's set-up for this platform kind is the one measured; this object stands in when the
  // owner has none.
  const BlockMemorySetup* own = m_owner->GetMemorySetup(kind);
  if (!own) own = this;
  float other = 0.0f;
  BlockMemoryOwner* root = GetSceneRootMemoryOwner();
  // When the owner is the root itself, its usage is already in own and must not be added twice.
  if (root && root != m_owner) {
    const BlockMemorySetup* rootSetup = root->GetMemorySetup(kind);
    if (rootSetup) other = gfx ? rootSetup->GfxUsage() : rootSetup->Usage();
  }
  *used = (gfx ? own->GfxUsage() : own->Usage()) + other;
  return true;
}

// A budget that others already overfill leaves room for no block: the count
// becomes 0, never negative (a negative count would give memory back to the
// others and switch off the clamping of the per-block sizes).
int32_t BlockMemorySetup::ClampCount(int32_t n, int32_t count, float perBlock, bool gfx) const {
  if (n <= 0) return 0;
  float total = 0.0f;
  float used = 0.0f;
  // Blocks of size 0 take nothing from the budget, so their number is not limited; the test also
  // keeps the division below from dividing by 0.
  if (perBlock <= 0.0f || !Budget(gfx, &total, &used)) return n;
  // The blocks' present share is taken out of used first. With a total of 100, 60 used and 2
  // blocks of 10, the others hold 40, so (100 - 40) / 10 = 6 blocks fit and a request for 8
  // becomes 6.
  const float limit = (total - (used - static_cast<float>(count) * perBlock)) / perBlock;
  // Written as a negated comparison so that a NaN limit also gives 0.
  if (!(limit >= 1.0f)) return 0;
  // A tiny block size can push the limit beyond the range of int32_t, where the cast would be
  // undefined.
  const int32_t whole = limit > 2147483647.0f ? 2147483647 : static_cast<int32_t>(limit);
  return n < whole ? n : whole;
}

// With no block allowed the size is still kept to what one block would
// find; it never goes below 0.
float BlockMemorySetup::ClampPerBlock(float x, int32_t count, float perBlock, bool gfx) const {
  float total = 0.0f;
  float used = 0.0f;
  if (!Budget(gfx, &total, &used)) return x;
  const int32_t blocks = count > 0 ? count : 0;
  const float n = static_cast<float>(blocks > 0 ? blocks : 1);
  // With a total of 100, 60 used and 2 blocks of 10, the others hold 40, so each block may have
  // (100 - 40) / 2 = 30 and a request for 50 becomes 30.
  const float limit = (total - (used - static_cast<float>(blocks) * perBlock)) / n;
  const float clamped = Min(x, limit);
  return clamped > 0.0f ? clamped : 0.0f;
}

void BlockMemorySetup::SetMaxBaseLayerSizeMB(float x) {
  float total = 0.0f;
  float used = 0.0f;
  // The present base layer is taken out of used before the limit is formed. With a total of 100,
  // 70 used and a base layer of 20, up to 50 is accepted.
  m_maxBaseLayerSizeMB = Budget(false, &total, &used) ? Min(x, total - (used - m_maxBaseLayerSizeMB)) : x;
}

void BlockMemorySetup::SetMaxBaseLayerGfxSizeMB(float x) {
  float total = 0.0f;
  float used = 0.0f;
  m_maxBaseLayerGfxSizeMB = Budget(true, &total, &used) ? Min(x, total - (used - m_maxBaseLayerGfxSizeMB)) : x;
}

void BlockMemorySetup::SetMaxNumLoadedAutoStreamBlocks(int32_t n) {
  // The count is measured against the asset budget and the non-gfx block size; the gfx size plays
  // no part.
  m_maxNumLoadedAutoStreamBlocks = ClampCount(n, m_maxNumLoadedAutoStreamBlocks, m_maxMemPerAutoStreamBlockMB, false);
}

void BlockMemorySetup::SetMaxNumLoadedManualStreamBlocks(int32_t n) {
  m_maxNumLoadedManualStreamBlocks =
      ClampCount(n, m_maxNumLoadedManualStreamBlocks, m_maxMemPerManualStreamBlockMB, false);
}

// Setting a positive size also asks for at least one block, so a count of 0 can become 1. Setting
// 0 or less clears the size and leaves the count as it is.
void BlockMemorySetup::SetMaxMemPerAutoStreamBlockMB(float x) {
  if (x <= 0.0f) {
    m_maxMemPerAutoStreamBlockMB = 0.0f;
    return;
  }
  // The count is settled first because the size limit is divided by it. With a total of 100, 40
  // held by others and 4 blocks of 10, the count stays 4 and a size of 30 is cut to 60 / 4 = 15.
  SetMaxNumLoadedAutoStreamBlocks(m_maxNumLoadedAutoStreamBlocks > 0 ? m_maxNumLoadedAutoStreamBlocks : 1);
  m_maxMemPerAutoStreamBlockMB =
      ClampPerBlock(x, m_maxNumLoadedAutoStreamBlocks, m_maxMemPerAutoStreamBlockMB, false);
}

void BlockMemorySetup::SetMaxGfxMemPerAutoStreamBlockMB(float x) {
  if (x <= 0.0f) {
    m_maxGfxMemPerAutoStreamBlockMB = 0.0f;
    return;
  }
  // The count is checked against the asset budget here as well, while the size that follows is
  // checked against the gfx budget.
  SetMaxNumLoadedAutoStreamBlocks(m_maxNumLoadedAutoStreamBlocks > 0 ? m_maxNumLoadedAutoStreamBlocks : 1);
  m_maxGfxMemPerAutoStreamBlockMB =
      ClampPerBlock(x, m_maxNumLoadedAutoStreamBlocks, m_maxGfxMemPerAutoStreamBlockMB, true);
}

void BlockMemorySetup::SetMaxMemPerManualStreamBlockMB(float x) {
  if (x <= 0.0f) {
    m_maxMemPerManualStreamBlockMB = 0.0f;
    return;
  }
  SetMaxNumLoadedManualStreamBlocks(m_maxNumLoadedManualStreamBlocks > 0 ? m_maxNumLoadedManualStreamBlocks : 1);
  m_maxMemPerManualStreamBlockMB =
      ClampPerBlock(x, m_maxNumLoadedManualStreamBlocks, m_maxMemPerManualStreamBlockMB, false);
}

void BlockMemorySetup::SetMaxGfxMemPerManualStreamBlockMB(float x) {
  if (x <= 0.0f) {
    m_maxGfxMemPerManualStreamBlockMB = 0.0f;
    return;
  }
  // Works as for automatic blocks: the manual count comes from the asset budget, the size from the
  // gfx budget.
  SetMaxNumLoadedManualStreamBlocks(m_maxNumLoadedManualStreamBlocks > 0 ? m_maxNumLoadedManualStreamBlocks : 1);
  m_maxGfxMemPerManualStreamBlockMB =
      ClampPerBlock(x, m_maxNumLoadedManualStreamBlocks, m_maxGfxMemPerManualStreamBlockMB, true);
}

// On platform kinds other than kPS3 the four gfx properties are taken out of the list. Their
// values stay in the object, and the gfx setters still work.
void BlockMemorySetup::CollectPropertyInstances(vec<ValueCell*>& list) {
  CollectPropertyInstancesOfType(this, s_type, list);
  if (m_memorySettings.platformKind == kPS3) return;
  static const char* const kGfxOnly[] = {"totalGfxAssetBudgetMB", "maxBaseLayerGfxSizeMB",
                                         "maxGfxMemPerAutoStreamBlockMB", "maxGfxMemPerManualStreamBlockMB"};
  for (const char* name : kGfxOnly) {
    RemovePropertyInstances(static_cast<int32_t>(Crc32NoCaseToColon(name)), this, list);
  }
}

BlockMemorySetup* CastToBlockMemorySetup(Entity* entity) {
  if (!entity || !BlockMemorySetup::s_type || !entity->GetType()) return nullptr;
  // The type test has to come before the static_cast, which checks nothing itself.
  return entity->GetType()->IsOfType(BlockMemorySetup::s_type) ? static_cast<BlockMemorySetup*>(entity) : nullptr;
}

// ---------------------------------------------------------------- registration

namespace {

// The property thunks receive the object as void*, so the pointer they are given must be that of a
// BlockMemorySetup.
BlockMemorySetup* AsBlockMemorySetup(void* object) { return static_cast<BlockMemorySetup*>(object); }

#define NUMBER_FIGURE(name)                                                     \
  float Get##name##Thunk(void* s) { return AsBlockMemorySetup(s)->Get##name(); }            \
  void Set##name##Thunk(void* s, float v) { AsBlockMemorySetup(s)->Set##name(v); }
// Counts cross the property interface unsigned. A value of 4294967295 arrives as -1, and
// ClampCount turns it into 0.
#define COUNT_FIGURE(name)                                                                     \
  uint32_t Get##name##Thunk(void* s) { return static_cast<uint32_t>(AsBlockMemorySetup(s)->Get##name()); } \
  void Set##name##Thunk(void* s, uint32_t v) { AsBlockMemorySetup(s)->Set##name(static_cast<int32_t>(v)); }

NUMBER_FIGURE(MaxBaseLayerSizeMB)
NUMBER_FIGURE(MaxBaseLayerGfxSizeMB)
COUNT_FIGURE(MaxNumLoadedAutoStreamBlocks)
NUMBER_FIGURE(MaxMemPerAutoStreamBlockMB)
NUMBER_FIGURE(MaxGfxMemPerAutoStreamBlockMB)
COUNT_FIGURE(MaxNumLoadedManualStreamBlocks)
NUMBER_FIGURE(MaxMemPerManualStreamBlockMB)
NUMBER_FIGURE(MaxGfxMemPerManualStreamBlockMB)

float GetTotalAssetBudgetMBThunk(void* s) { return AsBlockMemorySetup(s)->GetTotalAssetBudgetMB(); }
float GetTotalGfxAssetBudgetMBThunk(void* s) { return AsBlockMemorySetup(s)->GetTotalGfxAssetBudgetMB(); }

Entity* BlockMemorySetupFactory(int, EntityType* type) { return new BlockMemorySetup(type); }

}  // namespace

// Expects a local variable named type. The name argument selects the thunks and is also turned
// into the accessor names passed as text, so it must match a NUMBER_FIGURE line.
#define ADD_NUMBER(prop, name, descriptor)                                                                  \
  type->AddNumberProperty(prop, Get##name##Thunk, "BlockMemorySetup::Get" #name, Set##name##Thunk, \
                          "BlockMemorySetup::Set" #name, descriptor, "float")
#define ADD_COUNT(prop, name, descriptor)                                                                    \
  type->AddIntegerProperty(prop, Get##name##Thunk, "BlockMemorySetup::Get" #name, Set##name##Thunk, \
                           "BlockMemorySetup::Set" #name, descriptor, "int")

EntityType* RegisterBlockMemorySetupType() {
  // A repeated call returns the existing type, so the properties are not registered twice.
  if (BlockMemorySetup::s_type) return BlockMemorySetup::s_type;
  EntityType* type = new EntityType("LoadBlockMemorySetup", RegisterEntityType());
  BlockMemorySetup::s_type = type;
  type->SetFactory(BlockMemorySetupFactory);
  // The two totals are registered without a setter: they come from the memory settings and are the
  // limits the other figures are clamped to.
  type->AddNumberProperty("totalAssetBudgetMB", GetTotalAssetBudgetMBThunk, "BlockMemorySetup::GetTotalAssetBudgetMB",
                          nullptr, nullptr,
                          "category=LoadBlock|subcategory=Streaming|control=string|caption=Total Available Asset "
                          "Budget (MB)",
                          "float");
  type->AddNumberProperty("totalGfxAssetBudgetMB", GetTotalGfxAssetBudgetMBThunk,
                          "BlockMemorySetup::GetTotalGfxAssetBudgetMB", nullptr, nullptr,
                          "category=LoadBlock|subcategory=Streaming|control=string|caption=[GFX] Total Available "
                          "Asset Budget (MB)",
                          "float");
  // Writes through these properties go through the clamping setters, so a value read back can be
  // smaller than the one written, even inside the min and max of the descriptor.
  ADD_NUMBER("maxBaseLayerSizeMB", MaxBaseLayerSizeMB,
             "category=LoadBlock|subcategory=Streaming|control=spinner|min=0|max=1000|caption=Max Size of Base "
             "Layer (MB)");
  ADD_NUMBER("maxBaseLayerGfxSizeMB", MaxBaseLayerGfxSizeMB,
             "category=LoadBlock|subcategory=Streaming|control=spinner|min=0|max=1000|caption=[GFX] Max Size of "
             "Base Layer (MB)");
  ADD_COUNT("maxNumLoadedAutoStreamBlocks", MaxNumLoadedAutoStreamBlocks,
            "category=LoadBlock|subcategory=Automatic Stream Blocks|control=spinner|min=0|max=100|caption=Max "
            "Number of Loaded Automatic Stream Blocks");
  ADD_NUMBER("maxMemPerAutoStreamBlockMB", MaxMemPerAutoStreamBlockMB,
             "category=LoadBlock|subcategory=Automatic Stream Blocks|control=spinner|min=0|max=100|caption=Max "
             "Size of Auto Stream Blocks (MB)");
  ADD_NUMBER("maxGfxMemPerAutoStreamBlockMB", MaxGfxMemPerAutoStreamBlockMB,
             "category=LoadBlock|subcategory=Automatic Stream Blocks|control=spinner|min=0|max=100|caption=[GFX] "
             "Max Size of Auto Stream Blocks (MB)");
  ADD_COUNT("maxNumLoadedManualStreamBlocks", MaxNumLoadedManualStreamBlocks,
            "category=LoadBlock|subcategory=Manual Stream Blocks|control=spinner|min=0|max=100|caption=Max Number "
            "of Loaded Manual Stream Blocks");
  ADD_NUMBER("maxMemPerManualStreamBlockMB", MaxMemPerManualStreamBlockMB,
             "category=LoadBlock|subcategory=Manual Stream Blocks|control=spinner|min=0|max=100|caption=Max Size "
             "of Manual Stream Blocks (MB)");
  ADD_NUMBER("maxGfxMemPerManualStreamBlockMB", MaxGfxMemPerManualStreamBlockMB,
             "category=LoadBlock|subcategory=Manual Stream Blocks|control=spinner|min=0|max=100|caption=[GFX] Max "
             "Size of Manual Stream Blocks (MB)");
  type->Finalize();
  return type;
}

void UnregisterBlockMemorySetupType() {
  delete BlockMemorySetup::s_type;
  // Cleared so that a later registration builds a new type instead of returning the deleted one.
  BlockMemorySetup::s_type = nullptr;
}
