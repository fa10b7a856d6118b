// The AI path-data asset's file ("KS BIG FILE", any bytes) as a scene plays
// it: the asset holds the bytes (read from memory), an AI world node names
// it, two brain nodes with physics volumes wait for their characters (one
// going to a point, one following the first), and a real scene root starts
// play, ticks 30 frames of injected time (each volume moved by the
// velocity its brain node was given) and is deleted, then the AI shuts
// down. The sample AI level's hierarchical database is served from memory
// and no file is opened; the middleware's blocks come from a counting host
// that refuses what no level asks for.
//
// Whatever the bytes: the pool holds no null and no entity a brain node
// holds; the brain nodes hold distinct entities that point back at them;
// the pool and the held entities add up to what the pool was filled with;
// without a world nobody holds an entity; and after the shutdown no
// middleware entity is left and every block went back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/scenenode.h"
#include "tests/fuzz/aifuzzhost.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/aiscenekit.h"
#include "tests/support/hierdatabasewriter.h"
#include "tests/support/sampleaiworld.h"

namespace {

const char kAssetPath[] = "/levels/fuzz.aipathdata";
const int kFrames = 30;
const uint64_t kFrameMs = 33;
// The world comes from the asset's bytes and the databases from memory
// streams: a file the data names is never looked for on disk.
void* RefuseFileOpen(const char*, const char*) { return nullptr; }

const std::string& SampleDatabase() {
  static const std::string bytes = WriteHierDatabase(SampleAIDatabase());
  return bytes;
}

// The bytes with the first occurrence of what replaced by with.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// The middleware's blocks counted and capped, no file opened.
void AdjustHost(Wayfind::CParamBlock& block) {
  block.allocate = AiFuzzAllocate;
  block.free = AiFuzzFree;
  block.fileOpen = RefuseFileOpen;
}

// The scene kit of these runs: the sample's database in memory.
class AIWorldNodeFuzzScene : public AISceneKit {
public:
  AIWorldNodeFuzzScene() : AISceneKit(AdjustHost) {
    FUZZ_CHECK(IsStarted());
    AddDatabase(kSampleAIDatabasePath, SampleDatabase());
  }
  template <class T>
  T* Make(const char* typeName) {
    Node* node = MakeNode(typeName);
    FUZZ_CHECK(node != nullptr);
    return static_cast<T*>(node);
  }
  // The scene, then the AI; nothing of the middleware's is left.
  void Stop() {
    Shutdown();
    FUZZ_CHECK(Nav::GetGlobalEntityList() == nullptr || Nav::GetGlobalEntityList()->GetCount() == 0);
    FUZZ_CHECK(g_aiFuzzLiveBlocks == 0);
  }
};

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
  if (!scene.MakeAsset(kAssetPath, data, size)) {
    scene.Stop();
    return;
  }
  AIWorldNode* world = scene.Make<AIWorldNode>("AIWorldNode");
  world->SetAIWorldAssetName(kAssetPath);
  FUZZ_CHECK(world->GetAsset() != nullptr);
  AIBrainNode* brains[2] = {scene.Make<AIBrainNode>("AIBrainNode"), scene.Make<AIBrainNode>("AIBrainNode")};
  const float* start = kSampleAINpcStarts[SAMPLE_AI_GOTO];
  brains[0]->SetAIPhysicsVolume(scene.MakeVolume(SampleAIFloorPoint(start[0], start[1])));
  brains[0]->SetAgentType(GOTOAGENT);
  brains[0]->m_gotoPos = SampleAIFloorPoint(kSampleAIGotoPos[0], kSampleAIGotoPos[1]);
  start = kSampleAINpcStarts[SAMPLE_AI_FOLLOWER];
  brains[1]->SetAIPhysicsVolume(scene.MakeVolume(SampleAIFloorPoint(start[0], start[1])));
  brains[1]->SetAgentType(FOLLOWAGENT);
  brains[1]->m_followTarget.Set(brains[0]);
  brains[1]->m_followDist = kSampleAIFollowDistance;

  scene.Scene()->StartPlay();
  const int filled = CheckEntities(world, brains, 2);
  for (int frame = 0; frame < kFrames; ++frame) {
    scene.Tick(kFrameMs);
    FUZZ_CHECK(CheckEntities(world, brains, 2) == filled);
    for (AIBrainNode* brain : brains) MoveByAIVelocity(brain, GetFrameClock().realDelta);
  }
  scene.Stop();
}

// The sample level's asset, and the same level naming a database that is
// not there, with a brain class that does not exist, without characters
// (texts changed in place keep the cooked lengths).
void WriteWorldNodeSeeds(const char* folder) {
  const std::string level = SampleAIAssetBytes();
  FuzzWriteSeed(folder, "sample.bin", level);
  FuzzWriteSeed(folder, "missing_database.bin", Replaced(level, kSampleAIDatabasePath, "/data/levels/sample.hierdx"));
  FuzzWriteSeed(folder, "brainless.bin", Replaced(level, "WayfindNPCBrain", "WayfindNPCBraix"));
  // The entity's name with its length word, not the profile's longer one.
  const std::string name("\x0b\0\0\0AICharacter", 15);
  FuzzWriteSeed(folder, "no_character.bin", Replaced(level, name, name.substr(0, 14) + "x"));
  FuzzWriteSeed(folder, "empty.bin", "");
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit:
//   VELMAR_FUZZ_WRITE_SEEDS=$PWD/tests/fuzz/seeds/aiworldnode build/fuzz/fuzz/fuzz_aiworldnode
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  FuzzWorkFolder();
  if (folder && folder[0]) {
    WriteWorldNodeSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size > (1u << 20)) return 0;
  PlayPathData(data, size);
  return 0;
}
