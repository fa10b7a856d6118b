/*
 * Brings a block of scene content into memory, puts it into the scene and takes it out again. A
 * load is checked against the play-mode rules and then either streams derived files through an
 * AssetBlockLoader or, in file mode, reapplies the fragment itself. With a callback the load
 * advances from the graphics show-frame callback, which reaches its block through g_pendingLoad,
 * and ApplyLoaded has to follow; without one Load applies at once. Each block also hands out
 * numbered memory slots to its stream blocks. Applying and unloading follow a strict order,
 * because nodes, slots and assets depend on one another.
 */
#include "kernel/scenegraph/loadblock.h"

#include "kernel/scenegraph/assetblockloader.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/nodemessagecallback.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/scenegraph/streamblocknode.h"
#include <cstring>
#include "kernel/scenegraph/sceneframeservices.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/sound/soundsystem.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/framebasedsuballocator.h"
#include "libs/memory/suballocator.h"
#include "kernel/streaming/assetstreammanager.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/logsink.h"

// While this is null, CastToLoadBlock returns null for every entity.
EntityType* LoadBlock::s_type = nullptr;

namespace {

const int kLoadBlockMemoryCategory = 75;
const uint32_t kSlotTableBuckets = 23;
const float kDefaultBound = 200.0f;

// Both lists hold plain pointers and do not own the blocks. They are created on first use, and a
// block's destructor deletes a list that it finds empty.
vec<LoadBlock*>* g_allBlocks = nullptr;
vec<LoadBlock*>* g_commonBlocks = nullptr;
// The one block that the show-frame callback drives. Pointer and callback are cleared together, in
// ClearPendingLoad and in the destructor.
LoadBlock* g_pendingLoad = nullptr;
bool g_useAssetBlocks = true;
// When set, the loader gets -1 instead of the milliseconds left in the frame.
bool g_loadPacedByFrames = false;
bool g_lowViolenceData = false;
// Bytes of one stream-block record at least (box, name count, stored
// value, asset count).
const int64_t kMinStreamBlockRecordBytes = 6 * 4 + 4 + 4 + 4;
const int64_t kBytesPerMB = 1048576;

vec<LoadBlock*>& AllBlocks() {
  if (!g_allBlocks) g_allBlocks = new vec<LoadBlock*>(kLoadBlockMemoryCategory, ALLOCATOR_DEFAULT);
  return *g_allBlocks;
}

vec<LoadBlock*>& CommonBlocks() {
  if (!g_commonBlocks) g_commonBlocks = new vec<LoadBlock*>(kLoadBlockMemoryCategory, ALLOCATOR_DEFAULT);
  return *g_commonBlocks;
}

// A null list is accepted, since the destructor may run when no common block was ever listed. Only
// the first match is erased, which is enough because a block is added once.
void RemoveFrom(vec<LoadBlock*>* list, LoadBlock* block) {
  if (!list) return;
  for (int i = 0; i < list->Count(); ++i) {
    if ((*list)[i] == block) {
      list->Erase(i);
      return;
    }
  }
}

// 0 is the value that Load, Unload and ApplyLoaded treat as playing. Without a scene the answer is
// 1, so the play-mode restrictions do not apply then.
int PlayMode() {
  SceneServices* scene = GetCurrentScene();
  return scene ? scene->GetPlayMode() : 1;
}

Node* SceneRoot() {
  SceneServices* scene = GetCurrentScene();
  return scene ? scene->GetSceneRoot() : nullptr;
}

// The first loaded block other than the scene root that is not common.
LoadBlock* FindLoadedNonCommonBlock() {
  if (!g_allBlocks) return nullptr;
  Node* root = SceneRoot();
  for (int i = 0; i < g_allBlocks->Count(); ++i) {
    LoadBlock* block = (*g_allBlocks)[i];
    // The scene root can be a load block itself, so it is skipped here; otherwise a loaded root
    // could count as the block that bars every other load.
    if (block != root && block->GetIsLoaded() && !block->GetIsCommonBlock()) return block;
  }
  return nullptr;
}

// True when no common block exists, so a scene without any is not held up.
bool AllCommonBlocksLoaded() {
  if (!g_commonBlocks) return true;
  for (int i = 0; i < g_commonBlocks->Count(); ++i)
    if (!(*g_commonBlocks)[i]->GetIsLoaded()) return false;
  return true;
}

void FileModeShowFrameCallback(float) {
  if (g_pendingLoad) g_pendingLoad->FinishFileModeLoad();
}

void BlockShowFrameCallback(float millisecondsLeft) {
  // The cast drops the fraction: 3.9 ms left becomes a budget of 3, and 0.7 becomes 0.
  if (g_pendingLoad) g_pendingLoad->UpdateBlockLoad(static_cast<int64_t>(millisecondsLeft));
}

SubAllocator* AssetBlockAllocator() { return MemoryManager::Get().GetAllocator(ALLOCATOR_ASSET_BLOCK); }

// The asset-block allocator's frames: a load opens one, the unload closes it
// and so frees everything allocated for the block since.
FrameBasedSubAllocator* AssetBlockFrames() { return dynamic_cast<FrameBasedSubAllocator*>(AssetBlockAllocator()); }

// Replaces the first match and then searches the whole text again, so the replacement must not
// contain the searched text or the recursion would not end. ".scene.scene" becomes ".block.scene",
// then ".block.block".
void ReplaceAll(Str& text, const char* what, const char* with) {
  const int32_t at = text.Find(what);
  if (at == Str::npos) return;
  const int32_t length = static_cast<int32_t>(std::strlen(what));
  text = Str(text.CStr(), at) + with + Str(text.CStr() + at + length);
  ReplaceAll(text, what, with);
}

// The derived file of the fragment asset at path: the derived folder, the
// path up to and including its last '.', "fragment" and the suffix; every
// ".fragment" and ".scene" then becomes ".block".
Str BlockFilePath(const char* path, const char* suffix) {
  // With the normal data folder and suffix "_h", "/levels/a.scene" gives the stem "/levels/a.",
  // then "/derived_pc/levels/a.fragment_h" and finally "/derived_pc/levels/a.block_h". A path
  // without a dot gets one added, so that ".fragment" can still be found and replaced.
  if (!path || !path[0]) return Str("");
  const char* dot = std::strrchr(path, '.');
  const Str stem = dot ? Str(path, static_cast<int32_t>(dot - path + 1)) : Str(path) + ".";
  Str out = Str(g_lowViolenceData ? "/derived_lowviolence_pc" : "/derived_pc") + stem + "fragment" + suffix;
  ReplaceAll(out, ".fragment", ".block");
  ReplaceAll(out, ".scene", ".block");
  return out;
}

// The node below `from` (not inside nested fragment nodes) whose fragment id
// is id, or null.
Node* FindBelowById(Node* from, uint32_t id) {
  vec<Entity*> nodes(kLoadBlockMemoryCategory, ALLOCATOR_DEFAULT);
  CollectDescendants(from, nodes, false);
  for (int i = 0; i < nodes.Count(); ++i)
    if (nodes[i]->GetFragmentID() == id) return CastToNodeClass(nodes[i]);
  return nullptr;
}

// Brings physics and sound to a point where nodes and block memory can go.
void ReachStopPoint() {
  if (ScenePhysics* physics = GetScenePhysics()) physics->TakeAllResults();
  if (SoundSystem* sound = SoundSystem::Get()) sound->StopAllAndFlush();
}

}  // namespace

LoadBlock::LoadBlock(EntityType* type)
    : FragmentNode(type),
      m_isCommonBlock(0),
      m_isLoaded(0),
      m_workingPlatform(BLOCK_PLATFORM_PC),
      m_visualize(0),
      m_autoSlots(kLoadBlockMemoryCategory, ALLOCATOR_DEFAULT, kSlotTableBuckets),
      m_manualSlots(kLoadBlockMemoryCategory, ALLOCATOR_DEFAULT, kSlotTableBuckets),
      m_loaderState(0),
      m_callback(nullptr),
      m_loader(nullptr),
      m_blockList(kLoadBlockMemoryCategory, ALLOCATOR_DEFAULT),
      m_slotMemory(kLoadBlockMemoryCategory, ALLOCATOR_DEFAULT),
      m_framePushed(false) {
  // The setup type is looked up by name and may not be registered. The setups can therefore be
  // null, and the code that reads them checks for that.
  EntityType* setupType = FindEntityTypeByName("LoadBlockMemorySetup");
  for (int i = 0; i < 4; ++i) {
    m_setups[i] = CastToBlockMemorySetup(setupType ? setupType->CreateInstance(0) : nullptr);
    if (m_setups[i]) m_setups[i]->Attach(this, i);
  }
  // The first two values are the lower limits and the last two the upper ones: a square from -200
  // to 200 on both axes. Requested and applied bounds start out equal.
  const float bounds[4] = {-kDefaultBound, -kDefaultBound, kDefaultBound, kDefaultBound};
  for (int i = 0; i < 4; ++i) m_bounds[i] = m_appliedBounds[i] = bounds[i];
  AllBlocks().PushBack(this);
}

LoadBlock::~LoadBlock() {
  // The stream-block nodes below unload through this block as they go: they
  // go while it is still whole, not from ~Node after its parts are gone.
  DeleteChildren();
  // The block owns its four setups; SetMemorySetup likewise deletes one that it replaces.
  for (int i = 0; i < 4; ++i) DeleteEntity(m_setups[i]);
  RemoveFrom(g_allBlocks, this);
  RemoveFrom(g_commonBlocks, this);
  // The frame callback would otherwise reach a deleted block. It is removed only if this block is
  // the pending one, so another block's load goes on undisturbed.
  if (g_pendingLoad == this) {
    g_pendingLoad = nullptr;
    if (Gfx* gfx = Gfx::GetInstance()) gfx->SetShowFrameCallback(nullptr);
  }
  delete m_callback;
  delete m_loader;
  DeleteBlockList();
  ClearSlots();
  // Comes after ClearSlots, because the slot memory is from the same allocator and must be freed
  // before the frame under it is popped.
  if (m_framePushed) PopBlockFrame();
  if (g_allBlocks && g_allBlocks->Count() == 0) {
    delete g_allBlocks;
    g_allBlocks = nullptr;
  }
  if (g_commonBlocks && g_commonBlocks->Count() == 0) {
    delete g_commonBlocks;
    g_commonBlocks = nullptr;
  }
}

// Loads only the fragment asset; the block's content comes with Load. A null or empty path, or a
// failed load, leaves the block without a fragment, and its id is registered either way.
void LoadBlock::SetFileAndLoad(const char* path) {
  SceneFragments* fragments = GetSceneFragments();
  Fragment* fragment = fragments && path && path[0] ? fragments->LoadSingleAsset(path, this) : nullptr;
  SetFragment(fragment);
  // The hold taken in this block's name is given back only after SetFragment has run.
  if (fragment) fragments->Release(fragment, this);
  RegisterFragmentId();
}

// Takes over the callback: each refusal deletes it, so the caller must not use it after false.
// With a callback, true means only that the load has begun; without one, the result is that of
// ApplyLoaded.
bool LoadBlock::Load(NodeMessageCallback* callback) {
  if (m_isLoaded) {
    FormLogLine("LoadBlock] The loadblock was already loaded. Ignoring load.\n");
    delete callback;
    return false;
  }
  const int playMode = PlayMode();
  // This refuses common blocks as well: once a non-common block is loaded in play, nothing more
  // can be loaded. Common blocks therefore have to come first, which the next check demands from
  // the other side.
  if (FindLoadedNonCommonBlock() && playMode == 0) {
    FormLogLine("[LoadBlock] Unable to have more than one (non-common) loaded loadblock in play mode.\n");
    delete callback;
    return false;
  }
  if (!m_isCommonBlock && playMode != 1 && !AllCommonBlocksLoaded()) {
    FormLogLine(
        "[LoadBlock] All common loadblocks must be loaded before trying to load a non-common loadblock in play "
        "mode.\n");
    delete callback;
    return false;
  }
  FormLogLine("[LoadBlock] Loading asset block %s\n", GetBlockSourceName().CStr());
  if (g_useAssetBlocks) return StartBlockLoad(callback);
  if (!callback) return ApplyLoaded();
  // File mode has nothing to stream, but the message is still put off to a later frame, so the
  // caller sees the same sequence as with derived files. State 1 stands for waiting, 7 for message
  // sent, 0 for idle.
  delete m_callback;
  m_callback = callback;
  m_loaderState = 1;
  g_pendingLoad = this;
  if (Gfx* gfx = Gfx::GetInstance()) gfx->SetShowFrameCallback(FileModeShowFrameCallback);
  return true;
}

void LoadBlock::FinishFileModeLoad() {
  // The frame callback stays installed until the load is applied or the block goes, so it comes
  // back on later frames. Acting in state 1 alone keeps it from sending the message again.
  if (m_loaderState != 1) return;
  FormLogLine("[LoadBlock] Asset block loaded - the loadblock fragment should be applied (%s)\n",
              GetBlockSourceName().CStr());
  if (m_callback) m_callback->Send(nullptr);
  m_loaderState = 7;
}

bool LoadBlock::StartBlockLoad(NodeMessageCallback* callback) {
  if (FrameBasedSubAllocator* frames = AssetBlockFrames()) {
    // One frame per block at most, even if a load is started again before the last one was
    // applied, because unloading pops only once. It is opened before the loader exists, so that
    // what the load allocates lies inside it.
    if (!m_framePushed) frames->PushFrame();
    m_framePushed = true;
  }
  delete m_loader;
  m_loader = new AssetBlockLoader(GetBlockHeaderFilePath().CStr(), GetBlockStreamFilePath().CStr(),
                                  GetBlockSourceName().CStr(), callback);
  m_loader->Start();
  if (callback) {
    g_pendingLoad = this;
    if (Gfx* gfx = Gfx::GetInstance()) gfx->SetShowFrameCallback(BlockShowFrameCallback);
    return true;
  }
  // Without a callback the load runs to its result within this call: one update with -1 instead of
  // a time budget, then the apply.
  UpdateBlockLoad(-1);
  return ApplyLoaded();
}

void LoadBlock::UpdateBlockLoad(int64_t budgetMs) {
  if (!m_loader) return;
  const int before = m_loader->GetState();
  const int after = m_loader->Update(g_loadPacedByFrames ? -1 : budgetMs);
  // The header's box is taken when the loader leaves the header state. Comparing the state before
  // and after catches this even if one update passes through several states. After a failure the
  // header is not read and the old box stays.
  if (before == AssetBlockLoader::STATE_HEADER && after != before && after != AssetBlockLoader::STATE_FAILED)
    m_worldBox = m_loader->GetHeader().GetWorldBox();
  // A damaged file ends the pending load; ApplyLoaded then reports it.
  if (after == AssetBlockLoader::STATE_FAILED && g_pendingLoad == this) ClearPendingLoad();
}

// Does nothing when another block is pending, so that finishing or abandoning one load leaves the
// other's frame callback in place.
void LoadBlock::ClearPendingLoad() {
  if (g_pendingLoad != this) return;
  g_pendingLoad = nullptr;
  if (Gfx* gfx = Gfx::GetInstance()) gfx->SetShowFrameCallback(nullptr);
}

bool LoadBlock::ApplyBlock() {
  if (ScenePhysics* physics = GetScenePhysics()) {
    // The box has to be set before the rebuild, so that the new physics world is made with it.
    physics->SetWorldBox(m_worldBox);
    physics->RebuildWorld();
  }
  if (!m_loader || m_loader->GetState() != AssetBlockLoader::STATE_ARRIVED) {
    FormLogLine("[LoadBlock] Not in the correct state for applying loaded loadblock\n");
    return false;
  }
  StreamBuffer* tail = m_loader->TakeTail();
  if (!tail || !ReadStreamBlocks(*tail)) return false;
  // Stands between the two reads of the tail on purpose. The stream-block list comes first in the
  // data; the node list after it names nodes by fragment id, and these can be found only once the
  // fragment has been applied.
  const bool applied = ApplyFragmentTo(this);
  // Only reapplyable fragments keep their streams once applied.
  const vec<Entity*>& assets = m_loader->GetFragments();
  if (SceneFragments* fragments = GetSceneFragments()) {
    for (int i = 0; i < assets.Count(); ++i) {
      Fragment* fragment = fragments->AsFragment(assets[i]);
      if (fragment && !fragments->IsReapplyable(fragment)) fragments->FreeStream(fragment);
    }
  }
  if (!ReadStreamBlockNodes(*tail)) return false;
  return applied && CreateBlockSlots();
}

bool LoadBlock::ReadStreamBlocks(StreamBuffer& tail) {
  const int32_t count = tail.ReadInt32();
  // Checks the count against the bytes left before anything is allocated. A record takes at least
  // 24 + 12 = 36 bytes, so 100 bytes left admit 2 records and a count of 3 (108) is refused. The
  // constant is 64 bits wide, so a huge count cannot overflow the product.
  if (tail.HasError() || count < 0 || count * kMinStreamBlockRecordBytes > tail.GetBytesLeft()) {
    FormLogLine("[LoadBlock] The stream-block list of %s is damaged\n", GetBlockSourceName().CStr());
    return false;
  }
  DeleteBlockList();
  for (int32_t i = 0; i < count; ++i) {
    StreamBlock* block = new StreamBlock();
    block->SetMode(StreamBlock::MODE_AUTOMATIC);
    block->SetOwner(this);
    // Added to the list before it is read, so that a block whose read fails is still owned and
    // UndoFailedLoad deletes it.
    m_blockList.PushBack(block);
    if (!block->Read(tail)) return false;
  }
  return true;
}

bool LoadBlock::ReadStreamBlockNodes(StreamBuffer& tail) {
  const int32_t count = tail.ReadInt32();
  // A node record starts with its 4-byte path length, so the smallest one is 40 bytes.
  if (tail.HasError() || count < 0 || count * (4 + kMinStreamBlockRecordBytes) > tail.GetBytesLeft()) {
    FormLogLine("[LoadBlock] The stream block node list of %s is damaged\n", GetBlockSourceName().CStr());
    return false;
  }
  Node* root = GetCurrentScene() ? GetCurrentScene()->GetSceneRoot() : this;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t n = tail.ReadInt32();
    if (tail.HasError() || n < 0 || static_cast<int64_t>(n) * 4 > tail.GetBytesLeft()) return false;
    Node* at = root;
    // Follows the path of ids downwards. For 7, 12 it looks for 7 below the root and then for 12
    // below that node. The search does not enter nested fragment nodes, so the path needs an id
    // for each one it passes through. Once an id is not found, the remaining ids are still read.
    for (int32_t k = 0; k < n; ++k) {
      const uint32_t id = static_cast<uint32_t>(tail.ReadInt32());
      at = at ? FindBelowById(at, id) : nullptr;
    }
    StreamBlockNode* node = CastToStreamBlockNode(at);
    // Takes the record of a node that was not found. The record must be read all the same, or the
    // next one would start at the wrong byte.
    StreamBlock ignored;
    StreamBlock& target = node ? node->GetStreamBlock() : ignored;
    if (!node) FormLogLine("[LoadBlock] A stream block node of %s was not found\n", GetBlockSourceName().CStr());
    if (!target.Read(tail)) return false;
  }
  return true;
}

bool LoadBlock::CreateBlockSlots() {
  ClearSlots();
  SubAllocator* allocator = AssetBlockAllocator();
  const BlockMemorySetup* pc = m_setups[BLOCK_PLATFORM_PC];
  // Without a setup the block simply has no slots, which is not a failure.
  if (!pc) return true;
  const int32_t counts[2] = {pc->GetMaxNumLoadedAutoStreamBlocks(), pc->GetMaxNumLoadedManualStreamBlocks()};
  const float sizes[2] = {pc->GetMaxMemPerAutoStreamBlockMB(), pc->GetMaxMemPerManualStreamBlockMB()};
  int64_t key = 0;
  for (int table = 0; table < 2; ++table) {
    // Converts megabytes to bytes and rounds up to a multiple of 4: 0.1 MB gives 104857, which
    // becomes 104860.
    const int64_t bytes = (static_cast<int64_t>(sizes[table] * kBytesPerMB) + 3) & ~int64_t(3);
    // The key runs on from the automatic table into the manual one: with 2 automatic and 3 manual
    // slots they get 0, 1 and 2, 3, 4. A key thus names one slot of the whole block and is also
    // the index of its memory in m_slotMemory.
    for (int32_t i = 0; i < counts[table]; ++i, ++key) {
      // Allocate takes a 32-bit size, so larger ones are not tried. A size of zero with a count
      // above zero also ends up as no memory and makes the load fail.
      void* memory = allocator && bytes > 0 && bytes <= 0x7FFFFFFF
                         ? allocator->Allocate(static_cast<int32_t>(bytes), __FILE__, __LINE__)
                         : nullptr;
      if (!memory) {
        FormLogLine("[LoadBlock] No memory for the stream block slots of %s\n", GetBlockSourceName().CStr());
        // Slots made so far stay recorded; ApplyLoaded answers the failure with UndoFailedLoad,
        // which frees them.
        return false;
      }
      m_slotMemory.PushBack(memory);
      (table == 0 ? m_autoSlots : m_manualSlots).Insert(key, 0);
    }
  }
  return true;
}

void LoadBlock::DeleteBlockList() {
  for (int i = 0; i < m_blockList.Count(); ++i) delete m_blockList[i];
  m_blockList.Clear();
}

namespace {

// The entity of every registry slot: what a slot holds afterwards and did not
// hold here was registered in between (a freed entity's reference reads null).
void SnapshotRegistry(vec<EntityRef>& out) {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  if (!registry) return;
  out.Reserve(registry->GetSlotCount());
  // Empty slots are stored too, so that the index in the list remains the slot number.
  for (int32_t slot = 0; slot < registry->GetSlotCount(); ++slot) out.PushBack(EntityRef(registry->GetEntity(slot)));
}

// Queues "start" for the entities registered since the snapshot, in slot
// order (the order play start sends it in).
void QueueStartsSince(const vec<EntityRef>& before, SceneNode* scene) {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  if (!registry || !scene) return;
  for (int32_t slot = 0; slot < registry->GetSlotCount(); ++slot) {
    Entity* entity = registry->GetEntity(slot);
    // With 3 slots before, slot 1 empty, and 4 now, new entities in slots 1 and 3 are queued. The
    // first differs from its stored null, the second lies past the end of the snapshot.
    if (entity && (slot >= before.Count() || before[slot].Get() != entity)) scene->QueueStart(entity);
  }
}

}  // namespace

bool LoadBlock::ApplyLoaded() {
  // Applied while playing, the block's entities miss play start's "start".
  vec<EntityRef> before(kLoadBlockMemoryCategory, ALLOCATOR_DEFAULT);
  // Has to precede everything that creates entities, or they would count as old and get no
  // "start".
  if (PlayMode() == 0) SnapshotRegistry(before);
  // A static flag seen by all fragment nodes, so it must be switched off again on every way out of
  // this method.
  FragmentNode::SetApplyingBlock(true);
  FormLogLine("[LoadBlock] Applying loadblock fragment (%s)\n", GetBlockSourceName().CStr());
  // The bounds are fixed before the spatial trees are resized for this block, and both happen
  // before its content enters the scene.
  for (int i = 0; i < 4; ++i) m_appliedBounds[i] = m_bounds[i];
  if (SceneNode* scene = GetCurrentSceneNode()) scene->ResizeSpatialTrees(this);
  bool applied;
  if (g_useAssetBlocks) {
    // If the data is not there yet, ApplyBlock reports this and false is returned, but the loader
    // is kept. The caller can apply again once it has arrived.
    if (!m_loader || m_loader->GetState() != AssetBlockLoader::STATE_ARRIVED) {
      applied = ApplyBlock();
      FragmentNode::SetApplyingBlock(false);
      // A damaged file ends the load; one still arriving goes on.
      if (m_loader && m_loader->GetState() == AssetBlockLoader::STATE_FAILED) {
        ClearPendingLoad();
        delete m_loader;
        m_loader = nullptr;
      }
      return applied;
    }
    applied = ApplyBlock();
  } else {
    applied = Reapply();
    CreateFileModeSlots();
  }
  FragmentNode::SetApplyingBlock(false);
  // Done for success and failure alike, and only now, since ApplyBlock still reads the loader's
  // tail and its fragment list.
  delete m_callback;
  m_callback = nullptr;
  delete m_loader;
  m_loader = nullptr;
  m_loaderState = 0;
  ClearPendingLoad();
  if (!applied) {
    FormLogLine("[LoadBlock] Nothing could be applied (%s)\n", GetBlockSourceName().CStr());
    UndoFailedLoad();
    return false;
  }
  if (Gfx* gfx = Gfx::GetInstance()) gfx->RequestTouchAllTextures();
  // Set before the nodes hear about play, so that code run from OnScenePlay already finds the
  // block loaded.
  m_isLoaded = 1;
  FormLogLine("[LoadBlock] Loadblock fragment applied (%s)\n", GetBlockSourceName().CStr());
  if (PlayMode() == 0) {
    // The block itself comes first, then all nodes below it including those in nested fragments,
    // and only then are the starts queued.
    OnScenePlay();
    vec<Entity*> below(kLoadBlockMemoryCategory, ALLOCATOR_DEFAULT);
    CollectDescendants(this, below, true);
    for (int i = 0; i < below.Count(); ++i)
      if (Node* node = CastToNodeClass(below[i])) node->OnScenePlay();
    QueueStartsSince(before, GetCurrentSceneNode());
  }
  return true;
}

// The block's assets live in its frame of the asset-block memory: they are
// deleted (their ids, names and heap parts given back) before the frame goes,
// so that nothing keeps pointing into memory the next block takes.
void LoadBlock::PopBlockFrame() {
  FrameBasedSubAllocator* frames = AssetBlockFrames();
  if (!frames) return;
  const FrameBasedSubAllocator::FrameRecord* frame = frames->GetCurrentFrame();
  BlockHeaderAssets* assets = GetBlockHeaderAssets();
  // The range runs from the frame's start to the current top, so it must be read and its assets
  // deleted while the frame is still open.
  if (frame && assets) assets->DeleteAssetsIn(frame->start, frames->GetTop());
  frames->PopFrame();
}

// What a load made before it failed (content applied, stream blocks, slot
// memory, the allocator frame) goes again: a later load starts afresh.
void LoadBlock::UndoFailedLoad() {
  // Children go first, as their stream-block nodes give slots back through this block. The frame
  // goes last, since slots and assets lie in its memory.
  DeleteChildren();
  DeleteBlockList();
  ClearSlots();
  if (m_framePushed) {
    PopBlockFrame();
    m_framePushed = false;
  }
}

void LoadBlock::Unload() {
  if (!m_isLoaded) {
    FormLogLine("[LoadBlock] Load block was not loaded. Ignoring unload.\n");
    return;
  }
  // In play mode non-common blocks are loaded on top of the common ones, so these stay until play
  // ends.
  if (m_isCommonBlock && PlayMode() == 0) {
    FormLogLine("[LoadBlock] Common base blocks cannot be unloaded in play mode.\n");
    return;
  }
  // Physics, sound and then streaming are brought to rest before any node or memory goes, so that
  // none of them still works on data about to be freed.
  ReachStopPoint();
  if (AssetStreamManager* manager = GetAssetStreamManager()) manager->Flush();
  DeleteChildren();
  DeleteBlockList();
  ClearSlots();
  if (m_framePushed) {
    PopBlockFrame();
    m_framePushed = false;
  }
  m_isLoaded = 0;
  ScenePhysics* physics = GetScenePhysics();
  // Only derived data replaced the physics box with the block's own, so only then is it set back
  // to the scene's. The rebuild below is needed in both modes, because the content is gone.
  if (g_useAssetBlocks && physics) {
    SceneNode* scene = GetCurrentSceneNode();
    physics->SetWorldBox(scene ? scene->GetWorldBox() : m_worldBox);
  }
  if (physics) physics->RebuildWorld();
}

// The scene root cannot be made non-common. The list is touched only when the value changes, so
// setting true twice still leaves a single entry.
void LoadBlock::SetIsCommonBlock(bool on) {
  if (!on && SceneRoot() == this) {
    FormLogLine("It is now allowed to set the scene as a non-common loadblock - property set ignored.\n");
    return;
  }
  if (on && !m_isCommonBlock) CommonBlocks().PushBack(this);
  if (!on && m_isCommonBlock) RemoveFrom(g_commonBlocks, this);
  m_isCommonBlock = on ? 1 : 0;
}

// Writes the requested and the applied bound together; an index outside 0 to 3 is ignored. The
// trees are not resized here.
void LoadBlock::SetQuadTreeBound(int index, float value) {
  if (index < 0 || index > 3) return;
  m_bounds[index] = value;
  m_appliedBounds[index] = value;
}

float LoadBlock::GetReservedAssetBudget(int platform) const {
  // The mask keeps the index inside the four setups for any argument: 5 reads setup 1, and -1
  // reads setup 3.
  const BlockMemorySetup* setup = m_setups[platform & 3];
  return setup ? setup->Usage() : 0.0f;
}

BlockMemorySetup* LoadBlock::GetMemorySetup(int platformKind) const { return m_setups[platformKind & 3]; }

// The block takes ownership. The former setup is deleted unless it is passed in again, and null
// leaves the place empty.
void LoadBlock::SetMemorySetup(int platformKind, BlockMemorySetup* setup) {
  BlockMemorySetup*& slot = m_setups[platformKind & 3];
  if (slot && slot != setup) DeleteEntity(slot);
  slot = setup;
  if (setup) setup->Attach(this, platformKind & 3);
}

// Numbers the keys as CreateBlockSlots does but allocates nothing: here a slot only limits how
// many stream blocks can be loaded at once.
void LoadBlock::CreateFileModeSlots() {
  ClearSlots();
  const BlockMemorySetup* pc = m_setups[BLOCK_PLATFORM_PC];
  if (!pc) return;
  int64_t key = 0;
  for (int32_t i = 0; i < pc->GetMaxNumLoadedAutoStreamBlocks(); ++i) m_autoSlots.Insert(key++, 0);
  for (int32_t i = 0; i < pc->GetMaxNumLoadedManualStreamBlocks(); ++i) m_manualSlots.Insert(key++, 0);
}

// Empties the lists as well as freeing the memory, so a second call, such as the destructor's
// after Unload, finds nothing left to free.
void LoadBlock::ClearSlots() {
  SubAllocator* allocator = AssetBlockAllocator();
  for (int i = 0; i < m_slotMemory.Count(); ++i)
    if (allocator && m_slotMemory[i]) allocator->Free(m_slotMemory[i]);
  m_slotMemory.Clear();
  m_autoSlots.Clear();
  m_manualSlots.Clear();
}

// On failure the block keeps the slot number it had. The table depends on IsManual, so a block's
// mode must not change between taking a slot and releasing it.
bool LoadBlock::TakeMemorySlot(StreamBlock& block) {
  int64_t slot = -1;
  if (!TakeMemorySlot(block.IsManual() ? SLOT_MANUAL : SLOT_AUTOMATIC, &slot)) return false;
  block.SetMemorySlot(static_cast<int32_t>(slot));
  return true;
}

void LoadBlock::ReleaseMemorySlot(StreamBlock& block) {
  ReleaseMemorySlot(block.IsManual() ? SLOT_MANUAL : SLOT_AUTOMATIC, block.GetMemorySlot());
  block.SetMemorySlot(kNoMemorySlot);
}

void LoadBlock::SetPacedByFrames(bool paced) { g_loadPacedByFrames = paced; }

// Load, ApplyLoaded and Unload each read the flag for themselves, so it should keep its value
// while a block is loading or loaded. The stream manager is told as well, to keep both in the same
// mode.
void LoadBlock::SetUseAssetBlocks(bool on) {
  g_useAssetBlocks = on;
  AssetStreamManager::SetUseAssetBlocks(on);
}

bool LoadBlock::GetUseAssetBlocks() { return g_useAssetBlocks; }

void LoadBlock::SetLowViolenceData(bool on) { g_lowViolenceData = on; }

// BlockFilePath spells out the same two folder names; a change here must be made there too.
const char* LoadBlock::GetDerivedFolder() { return g_lowViolenceData ? "/derived_lowviolence_pc" : "/derived_pc"; }

bool LoadBlock::LoadStreamBlockNode(StreamBlockNode* node) {
  const Str name = node->GetBlockStreamFilePath();
  if (!g_useAssetBlocks) {
    FormLogLine("Ignored StreamBlockNode::Load. Only supported when running from blocks or in play mode when not "
                "running from blocks (%s).\n",
                name.CStr());
    return false;
  }
  // The slot is taken before the manager hears of the block, so a block without room is never
  // queued.
  if (!TakeMemorySlot(node->GetStreamBlock())) {
    FormLogLine("Unable to load stream block node. A manual stream block must be unloaded to free a manual stream "
                "block slot (%s).\n",
                name.CStr());
    return false;
  }
  FormLogLine("[LoadBlock] Loading stream block %s\n", name.CStr());
  if (AssetStreamManager* manager = GetAssetStreamManager()) manager->AddManualBlock(&node->GetStreamBlock());
  return true;
}

void LoadBlock::UnloadStreamBlockNode(StreamBlockNode* node) {
  const Str name = node->GetBlockStreamFilePath();
  if (!g_useAssetBlocks) {
    FormLogLine("Ignored StreamBlockNode::Unload. Only supported when running from blocks or in play mode when not "
                "running from blocks (%s).\n",
                name.CStr());
    return;
  }
  FormLogLine("[LoadBlock] Unloading stream block %s\n", name.CStr());
  StreamBlock& block = node->GetStreamBlock();
  if (AssetStreamManager* manager = GetAssetStreamManager()) manager->UnloadBlock(&block);
  // The manager gives the slot back through ReleaseMemorySlot; without one
  // (or when it did not) it is given back here.
  if (block.GetMemorySlot() >= 0) ReleaseMemorySlot(block);
}

// The header and stream files differ only in their suffix, "_h" and "_s". Without a fragment there
// is no path to derive, and the result is empty.
Str LoadBlock::GetBlockHeaderFilePath() const {
  return GetFragment() ? BlockFilePath(GetFragmentName(), "_h") : Str("");
}

Str LoadBlock::GetBlockStreamFilePath() const {
  return GetFragment() ? BlockFilePath(GetFragmentName(), "_s") : Str("");
}

// A table value of 0 means free and 1 taken. The first free entry in table order is used; when all
// are taken, *slot is left alone. Any mode other than SLOT_MANUAL means the automatic table.
bool LoadBlock::TakeMemorySlot(int mode, int64_t* slot) {
  HashMap<int64_t, uint8_t>& table = mode == SLOT_MANUAL ? m_manualSlots : m_autoSlots;
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (it->GetValue()) continue;
    it->GetValue() = 1;
    *slot = it->GetKey();
    return true;
  }
  return false;
}

void LoadBlock::ReleaseMemorySlot(int mode, int64_t slot) {
  HashMap<int64_t, uint8_t>& table = mode == SLOT_MANUAL ? m_manualSlots : m_autoSlots;
  // A number the table does not hold is ignored, and releasing a free slot changes nothing.
  if (uint8_t* inUse = table.Find(slot)) *inUse = 0;
}

int LoadBlock::GetSlotCount(int mode) const {
  return mode == SLOT_MANUAL ? m_manualSlots.GetCount() : m_autoSlots.GetCount();
}

int LoadBlock::GetSlotsInUse(int mode) const {
  const HashMap<int64_t, uint8_t>& table = mode == SLOT_MANUAL ? m_manualSlots : m_autoSlots;
  int used = 0;
  for (auto it = table.begin(); it != table.end(); ++it) used += it->GetValue() ? 1 : 0;
  return used;
}

LoadBlock* LoadBlock::GetPendingLoad() { return g_pendingLoad; }
// Creates the list if needed, so the reference is valid even before the first block. It should not
// be kept, because the list is deleted along with the last block in it.
const vec<LoadBlock*>& LoadBlock::GetAllLoadBlocks() { return AllBlocks(); }
const vec<LoadBlock*>& LoadBlock::GetCommonLoadBlocks() { return CommonBlocks(); }

// The type is checked before the static_cast, so null, an entity without a type and an entity of
// another type all give null.
LoadBlock* CastToLoadBlock(Entity* entity) {
  if (!entity || !LoadBlock::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(LoadBlock::s_type) ? static_cast<LoadBlock*>(entity) : nullptr;
}
