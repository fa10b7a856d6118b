// The AI path-data asset's file ("KS BIG FILE", any bytes) as a scene plays
// it: the asset holds the bytes (read from memory), an AI world node names
// it, two brain nodes with physics volumes wait for their characters (one
// going to a point, one following the first), and a real scene root starts
// play, ticks 30 frames of injected time (each volume moved by the
// velocity its brain node was given) and is deleted, then the AI shuts
// down. The hierarchical databases are served from memory and no file is
// opened; the middleware's blocks come from the engine's heap through a counting
// host that refuses what no level asks for.
//
// Whatever the bytes: the pool holds no null and no entity a brain node
// holds; the brain nodes hold distinct entities that point back at them;
// the pool and the held entities add up to what the pool was filled with;
// without a world nobody holds an entity; and after the shutdown no
// middleware entity is left and every block went back.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/ai/wayfind/skeleton/airegistration.h"
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/assets/ai/aiasset.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/assetkit.h"
#include "tests/support/fakesceneframe.h"
#include "tests/support/hierdatabasewriter.h"
#include "tests/support/ksbigfilewriter.h"
#include "tests/support/scriptkit.h"

namespace {

typedef KsBigFileWriter W;

const char kAssetPath[] = "/levels/fuzz.aipathdata";
const int kFrames = 30;
const uint64_t kFrameMs = 33;
// The host refuses larger blocks: a fuzzed capacity could ask for anything.
const uint32_t kLargestBlock = 16u << 20;

int64_t g_liveBlocks = 0;

void* CountedAllocate(uint32_t size) {
  if (size > kLargestBlock) return nullptr;
  void* block = WayfindSkel::Allocate(size);
  if (block) ++g_liveBlocks;
  return block;
}

void CountedFree(void* block) {
  if (!block) return;
  --g_liveBlocks;
  WayfindSkel::Free(block);
}

// The world comes from the asset's bytes and the databases from memory
// streams: a file the data names is never looked for on disk.
void* RefuseFileOpen(const char*, const char*) { return nullptr; }

// A 20 x 20 unit floor of 2 x 2 sectors with a wall across x = 10 but for
// a door at 9 < z < 11.
bool FloorWall(float x, float z) { return std::fabs(x - 10.0f) < 0.5f && !(z > 9.0f && z < 11.0f); }

const std::string& FloorDatabase() {
  static const std::string bytes = WriteHierDatabase(MakeHierFloor(2, 10.0f, 10, FloorWall, 1.3f));
  return bytes;
}

// Everything a scene with AI needs, torn down again in the engine's order.
class AIWorldNodeFuzzScene {
public:
  AIWorldNodeFuzzScene() {
    m_kit = new ScriptKit();
    m_assets = new AssetKit();
    FUZZ_CHECK(AIAsset::Register() != nullptr);
    RegisterSceneGraphTypes();
    RegisterAINodeTypes();
    HierStreamHost::Reset();
    HierStreamHost::s_completeInCall = true;
    HierStreamHost::Files()["hier.bin"] = FloorDatabase();
    Wayfind::CParamBlock block;
    WayfindSkel::FillParamBlock(block);
    HierStreamHost::Install(block);
    block.allocate = CountedAllocate;
    block.free = CountedFree;
    block.fileOpen = RefuseFileOpen;
    RegisterWayfindEngineClasses();
    InstallAIMiddlewareWorlds();
    FUZZ_CHECK(Wayfind::Initialise(block));
    m_clocks = new FakeSceneClocks();
    GetFrameClock() = FrameClock();
    GetFrameClock().lastClockMs = FakeSceneClocks::s_ms;
    m_scene = CastToSceneNode(SceneNode::s_type->CreateInstance(0));
    FUZZ_CHECK(m_scene != nullptr);
  }

  ~AIWorldNodeFuzzScene() {
    if (m_scene) DeleteEntity(m_scene);
    WayfindSkel::ShutdownAI();
    FUZZ_CHECK(Nav::GetGlobalEntityList() == nullptr || Nav::GetGlobalEntityList()->GetCount() == 0);
    FUZZ_CHECK(g_liveBlocks == 0);
    delete m_clocks;
    SetAIMiddlewareWorlds(nullptr);
    HierStreamHost::Reset();
    ShutdownScripts();
    m_assets->Manager().DeleteAllAssets();
    AIAsset::Unregister();
    UnregisterAINodeTypes();
    UnregisterSceneGraphTypes();
    delete m_assets;
    delete m_kit;
  }

  // The asset of the path, holding the file's bytes as its derived body
  // carries them.
  bool MakeAsset(const uint8_t* data, size_t size) {
    AIAsset* asset = static_cast<AIAsset*>(m_assets->MakeAsset(AIAsset::s_type, kAssetPath));
    FUZZ_CHECK(asset != nullptr);
    MemoryStreamBuffer body;
    NativeStreamWriter writer(PLATFORM_PC, &body);
    writer.WriteInt32(static_cast<int32_t>(size));
    if (size > 0) body.Write(data, static_cast<int32_t>(size));
    body.SeekToStart();
    if (!asset->ReadDerived(body)) return false;
    asset->SetLoadedFrom(1, 0);
    return true;
  }

  template <class T>
  T* Make(const char* typeName) {
    Node* node = CastToNodeClass(m_kit->CreateNativeEntity(typeName));
    FUZZ_CHECK(node != nullptr);
    node->SetParent(m_scene);
    return static_cast<T*>(node);
  }

  CollisionNode* Volume(const Vector& position) {
    CollisionNode* volume = Make<CollisionNode>("CollisionNode");
    volume->GetTransform().SetWorldPosition(position);
    volume->UpdateWorldTransform();
    return volume;
  }

  void Tick() {
    FakeSceneClocks::s_ms += kFrameMs;
    m_scene->Tick();
  }

  SceneNode* Scene() const { return m_scene; }

private:
  ScriptKit* m_kit = nullptr;
  AssetKit* m_assets = nullptr;
  FakeSceneClocks* m_clocks = nullptr;
  SceneNode* m_scene = nullptr;
};

// The volume moves by what the brain node was told, as a character does.
void MoveByVelocity(AIBrainNode* brain, float seconds) {
  CollisionNode* volume = brain->GetAIPhysicsVolume();
  const Vector& velocity = brain->GetAILinearVelocity();
  if (!volume || !std::isfinite(velocity.x) || !std::isfinite(velocity.y) || !std::isfinite(velocity.z)) return;
  const Vector at = volume->GetWorldPos();
  volume->GetTransform().SetWorldPosition(
      Vector(at.x + velocity.x * seconds, at.y + velocity.y * seconds, at.z + velocity.z * seconds));
  volume->UpdateWorldTransform();
}

// The pool and the held entities; returns how many there are in all.
int CheckEntities(AIWorldNode* world, AIBrainNode* const* brains, int brainCount) {
  int held = 0;
  for (int i = 0; i < brainCount; ++i) {
    WayfindNPCEntity* entity = brains[i]->GetAIEntity();
    if (!entity) continue;
    ++held;
    FUZZ_CHECK(world->IsPathDataValid());
    FUZZ_CHECK(entity->GetUserData() == static_cast<Entity*>(brains[i]));
    for (int j = 0; j < i; ++j) FUZZ_CHECK(brains[j]->GetAIEntity() != entity);
    for (int k = 0; k < world->GetPoolCount(); ++k) FUZZ_CHECK(world->GetPoolEntity(k) != entity);
  }
  for (int k = 0; k < world->GetPoolCount(); ++k) FUZZ_CHECK(world->GetPoolEntity(k) != nullptr);
  if (!world->IsPathDataValid()) FUZZ_CHECK(held == 0);
  FUZZ_CHECK(world->GetPoolCount() + held <= AIWorldNode::kEntityPoolSize);
  return world->GetPoolCount() + held;
}

void PlayPathData(const uint8_t* data, size_t size) {
  AIWorldNodeFuzzScene scene;
  if (!scene.MakeAsset(data, size)) return;
  AIWorldNode* world = scene.Make<AIWorldNode>("AIWorldNode");
  world->SetAIWorldAssetName(kAssetPath);
  FUZZ_CHECK(world->GetAsset() != nullptr);
  AIBrainNode* brains[2] = {scene.Make<AIBrainNode>("AIBrainNode"), scene.Make<AIBrainNode>("AIBrainNode")};
  brains[0]->SetAIPhysicsVolume(scene.Volume(Vector(-4.0f, 0.0f, 4.0f)));
  brains[0]->SetAgentType(GOTOAGENT);
  brains[0]->m_gotoPos = Vector(-16.0f, 0.0f, 16.0f);
  brains[1]->SetAIPhysicsVolume(scene.Volume(Vector(-2.0f, 0.0f, 2.0f)));
  brains[1]->SetAgentType(FOLLOWAGENT);
  brains[1]->m_followTarget.Set(brains[0]->GetAIPhysicsVolume());

  scene.Scene()->StartPlay();
  const int filled = CheckEntities(world, brains, 2);
  for (int frame = 0; frame < kFrames; ++frame) {
    scene.Tick();
    FUZZ_CHECK(CheckEntities(world, brains, 2) == filled);
    for (AIBrainNode* brain : brains) MoveByVelocity(brain, GetFrameClock().realDelta);
  }
}

W::Node TimeTask(const char* kind, const char* name) {
  return W::Branch(name, kind, {W::Leaf("Priority", "1"), W::Leaf("MaxCall", "4")});
}

W::Node PathFinderService(const char* name) {
  return W::Branch(name, "Service",
                   {W::Leaf("Class", "CHierarchicalPathFinder"), W::Leaf("DataMode", "Flat"),
                    W::Leaf("FlatDataModeSearchRadius", "40")});
}

W::Node Agent(const char* name, const char* className, std::vector<W::Node> keys) {
  keys.insert(keys.begin(), W::Leaf("Class", className));
  return W::Branch(name, "Agent", keys);
}

// A level's world: the hierarchical database, two path finders per
// character and the agents of every behaviour. Without brain the
// characters are plain; without hierarchy the world has no database.
std::string SeedWorld(bool withBrain, bool withHierarchy, bool withCharacter) {
  std::vector<W::Node> services;
  if (withHierarchy) {
    services.push_back(W::Branch(
        "Hier", "Service",
        {W::Leaf("Class", "CHierarchicalGraphManager"),
         W::Branch("", "Databases", {W::Branch("", "Database", {W::Leaf("Path", "hier.bin")})})}));
  }
  services.push_back(W::Branch("Locks", "Service", {W::Leaf("Class", "CPointLockManager")}));
  services.push_back(W::Branch("Gaps", "Service", {W::Leaf("Class", "CGapManager")}));
  services.push_back(PathFinderService("path"));
  services.push_back(PathFinderService("reach"));
  std::vector<W::Node> entity = {W::Leaf("Class", "WayfindNPCEntity"), W::Leaf("ActionClass", "WayfindNPCAction")};
  if (withBrain) entity.push_back(W::Leaf("Brain", "npc"));
  std::vector<W::Node> entities;
  if (withCharacter) entities.push_back(W::Branch("AICharacter", "Entity", entity));
  entities.push_back(W::Branch("AIFakeTarget", "Entity", {W::Leaf("Class", "WayfindPivotEntity")}));
  std::vector<W::Node> world = {
      W::Leaf("OneMeter", "1"),
      W::Leaf("Tpf", "0"),
      W::Leaf("MaxEntity", "64"),
      W::Branch("", "TimeMgt", {TimeTask("Aperiodic", "Search"), TimeTask("Aperiodic", "Check"), TimeTask("Aperiodic", "Trav")}),
      W::Branch("", "Services", services),
      W::Branch("", "Agents",
                {Agent("goto", "CHierarchicalGotoAgent", {W::Leaf("Speed", "2")}),
                 Agent("follow", "CHierarchicalFollowAgent", {}),
                 Agent("wander", "CHierarchicalWanderAgent", {W::Leaf("AperiodicTask", "Search")}),
                 Agent("flee", "CHierarchicalFleeAgent",
                       {W::Leaf("AperiodicTask", "Search"),
                        W::Leaf("CheckSafetyTask", "Check"), W::Leaf("MaxDangerousEntities", "1")}),
                 Agent("hide", "CHierarchicalHideAgent",
                       {W::Leaf("AperiodicTask", "Search"),
                        W::Leaf("CheckIfHiddenTask", "Check"), W::Leaf("MaxDangerousEntities", "1"),
                        W::Leaf("MaxDangerousPoints", "1")}),
                 Agent("reachgoto", "CHierarchicalGotoAgent", {W::Leaf("Speed", "2")})}),
      W::Branch("", "GlobalServices",
                withHierarchy ? std::vector<W::Node>{W::Leaf("Service", "Locks"), W::Leaf("Service", "Gaps"), W::Leaf("Service", "Hier")}
                              : std::vector<W::Node>{W::Leaf("Service", "Locks"), W::Leaf("Service", "Gaps")}),
      W::Branch("", "Entities", entities)};
  if (withBrain) {
    world.push_back(W::Branch(
        "", "Brains",
        {W::Branch("npc", "Brain",
                   {W::Leaf("Class", "WayfindNPCBrain"), W::Leaf("Service", "path"), W::Leaf("Service", "reach"),
                    W::Leaf("Agent", "goto"), W::Leaf("Agent", "follow"), W::Leaf("Agent", "wander"),
                    W::Leaf("Agent", "flee"), W::Leaf("Agent", "hide"), W::Leaf("Agent", "reachgoto")})}));
  }
  return W::Write(W::Branch("", "World", world));
}

void WriteWorldNodeSeeds(const char* folder) {
  FuzzWriteSeed(folder, "level.bin", SeedWorld(true, true, true));
  FuzzWriteSeed(folder, "plain_characters.bin", SeedWorld(false, true, true));
  FuzzWriteSeed(folder, "no_character.bin", SeedWorld(true, true, false));
  FuzzWriteSeed(folder, "no_hierarchy.bin", SeedWorld(true, false, true));
  FuzzWriteSeed(folder, "empty.bin", "");
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit:
//   VELMAR_FUZZ_WRITE_SEEDS=$PWD/tests/fuzz/seeds/aiworldnode build/fuzz/fuzz/fuzz_aiworldnode
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteWorldNodeSeeds(folder);
    std::exit(0);
  }
  FuzzWorkFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size > (1u << 20)) return 0;
  PlayPathData(data, size);
  return 0;
}
