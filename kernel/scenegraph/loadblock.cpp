#include "kernel/scenegraph/loadblock.h"

#include "kernel/scenegraph/fragment.h"
#include "kernel/scenegraph/nodemessagecallback.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/sound/soundsystem.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

EntityType* LoadBlock::s_type = nullptr;

namespace {

const int kLoadBlockMemoryCategory = 75;
const uint32_t kSlotTableBuckets = 23;
const float kDefaultBound = 200.0f;

vec<LoadBlock*>* g_allBlocks = nullptr;
vec<LoadBlock*>* g_commonBlocks = nullptr;
LoadBlock* g_pendingLoad = nullptr;

vec<LoadBlock*>& AllBlocks() {
  if (!g_allBlocks) g_allBlocks = new vec<LoadBlock*>(kLoadBlockMemoryCategory, ALLOCATOR_DEFAULT);
  return *g_allBlocks;
}

vec<LoadBlock*>& CommonBlocks() {
  if (!g_commonBlocks) g_commonBlocks = new vec<LoadBlock*>(kLoadBlockMemoryCategory, ALLOCATOR_DEFAULT);
  return *g_commonBlocks;
}

void RemoveFrom(vec<LoadBlock*>* list, LoadBlock* block) {
  if (!list) return;
  for (int i = 0; i < list->Count(); ++i) {
    if ((*list)[i] == block) {
      list->Erase(i);
      return;
    }
  }
}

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
    if (block != root && block->GetIsLoaded() && !block->GetIsCommonBlock()) return block;
  }
  return nullptr;
}

bool AllCommonBlocksLoaded() {
  if (!g_commonBlocks) return true;
  for (int i = 0; i < g_commonBlocks->Count(); ++i)
    if (!(*g_commonBlocks)[i]->GetIsLoaded()) return false;
  return true;
}

void FileModeShowFrameCallback(float) {
  if (g_pendingLoad) g_pendingLoad->FinishFileModeLoad();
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
      m_callback(nullptr) {
  const float bounds[4] = {-kDefaultBound, -kDefaultBound, kDefaultBound, kDefaultBound};
  for (int i = 0; i < 4; ++i) m_bounds[i] = m_appliedBounds[i] = bounds[i];
  AllBlocks().PushBack(this);
}

LoadBlock::~LoadBlock() {
  RemoveFrom(g_allBlocks, this);
  RemoveFrom(g_commonBlocks, this);
  if (g_pendingLoad == this) {
    g_pendingLoad = nullptr;
    if (Gfx* gfx = Gfx::GetInstance()) gfx->SetShowFrameCallback(nullptr);
  }
  delete m_callback;
  if (g_allBlocks && g_allBlocks->Count() == 0) {
    delete g_allBlocks;
    g_allBlocks = nullptr;
  }
  if (g_commonBlocks && g_commonBlocks->Count() == 0) {
    delete g_commonBlocks;
    g_commonBlocks = nullptr;
  }
}

void LoadBlock::SetFileAndLoad(const char* path) {
  Fragment* fragment = FragmentLibrary::Acquire(path);
  SetFragment(fragment);
  FragmentLibrary::Release(fragment);
  RegisterFragmentId();
}

bool LoadBlock::Load(NodeMessageCallback* callback) {
  if (m_isLoaded) {
    FormLogLine("LoadBlock] The loadblock was already loaded. Ignoring load.\n");
    delete callback;
    return false;
  }
  const int playMode = PlayMode();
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
  if (!callback) return ApplyLoaded();
  delete m_callback;
  m_callback = callback;
  m_loaderState = 1;
  g_pendingLoad = this;
  if (Gfx* gfx = Gfx::GetInstance()) gfx->SetShowFrameCallback(FileModeShowFrameCallback);
  return true;
}

void LoadBlock::FinishFileModeLoad() {
  if (m_loaderState != 1) return;
  FormLogLine("[LoadBlock] Asset block loaded - the loadblock fragment should be applied (%s)\n",
              GetBlockSourceName().CStr());
  if (m_callback) m_callback->Send(nullptr);
  m_loaderState = 7;
}

bool LoadBlock::ApplyLoaded() {
  FragmentNode::SetApplyingBlock(true);
  FormLogLine("[LoadBlock] Applying loadblock fragment (%s)\n", GetBlockSourceName().CStr());
  for (int i = 0; i < 4; ++i) m_appliedBounds[i] = m_bounds[i];
  const bool applied = Reapply();
  CreateFileModeSlots();
  FragmentNode::SetApplyingBlock(false);
  delete m_callback;
  m_callback = nullptr;
  m_loaderState = 0;
  if (g_pendingLoad == this) {
    g_pendingLoad = nullptr;
    if (Gfx* gfx = Gfx::GetInstance()) gfx->SetShowFrameCallback(nullptr);
  }
  if (!applied) {
    FormLogLine("[LoadBlock] Nothing could be applied (%s)\n", GetBlockSourceName().CStr());
    return false;
  }
  if (Gfx* gfx = Gfx::GetInstance()) gfx->RequestTouchAllTextures();
  m_isLoaded = 1;
  FormLogLine("[LoadBlock] Loadblock fragment applied (%s)\n", GetBlockSourceName().CStr());
  if (PlayMode() == 0) {
    OnScenePlay();
    vec<Entity*> below(kLoadBlockMemoryCategory, ALLOCATOR_DEFAULT);
    CollectDescendants(this, below, true);
    for (int i = 0; i < below.Count(); ++i)
      if (Node* node = CastToNodeClass(below[i])) node->OnScenePlay();
  }
  return true;
}

void LoadBlock::Unload() {
  if (!m_isLoaded) {
    FormLogLine("[LoadBlock] Load block was not loaded. Ignoring unload.\n");
    return;
  }
  if (m_isCommonBlock && PlayMode() == 0) {
    FormLogLine("[LoadBlock] Common base blocks cannot be unloaded in play mode.\n");
    return;
  }
  ReachStopPoint();
  DeleteChildren();
  ClearSlots();
  m_isLoaded = 0;
  if (ScenePhysics* physics = GetScenePhysics()) physics->RebuildWorld();
}

void LoadBlock::SetIsCommonBlock(bool on) {
  if (!on && SceneRoot() == this) {
    FormLogLine("It is now allowed to set the scene as a non-common loadblock - property set ignored.\n");
    return;
  }
  if (on && !m_isCommonBlock) CommonBlocks().PushBack(this);
  if (!on && m_isCommonBlock) RemoveFrom(g_commonBlocks, this);
  m_isCommonBlock = on ? 1 : 0;
}

void LoadBlock::SetQuadTreeBound(int index, float value) {
  if (index < 0 || index > 3) return;
  m_bounds[index] = value;
  m_appliedBounds[index] = value;
}

float LoadBlock::GetReservedAssetBudget(int platform) const {
  const BlockMemoryFigures& m = m_memory[platform & 3];
  return m.maxBaseLayerSizeMB + static_cast<float>(m.maxNumLoadedAutoStreamBlocks) * m.maxMemPerAutoStreamBlockMB +
         static_cast<float>(m.maxNumLoadedManualStreamBlocks) * m.maxMemPerManualStreamBlockMB;
}

void LoadBlock::CreateFileModeSlots() {
  ClearSlots();
  const BlockMemoryFigures& pc = m_memory[BLOCK_PLATFORM_PC];
  int64_t key = 0;
  for (int32_t i = 0; i < pc.maxNumLoadedAutoStreamBlocks; ++i) m_autoSlots.Insert(key++, 0);
  for (int32_t i = 0; i < pc.maxNumLoadedManualStreamBlocks; ++i) m_manualSlots.Insert(key++, 0);
}

void LoadBlock::ClearSlots() {
  m_autoSlots.Clear();
  m_manualSlots.Clear();
}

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
const vec<LoadBlock*>& LoadBlock::GetAllLoadBlocks() { return AllBlocks(); }
const vec<LoadBlock*>& LoadBlock::GetCommonLoadBlocks() { return CommonBlocks(); }

LoadBlock* CastToLoadBlock(Entity* entity) {
  if (!entity || !LoadBlock::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(LoadBlock::s_type) ? static_cast<LoadBlock*>(entity) : nullptr;
}
