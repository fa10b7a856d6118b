#pragma once
// What the AI world node's and the NPC glue's tests share: a brain node
// that records what the middleware tells it, registered as "TestBrainNode"
// and made the brain-node kind in the real brain node's place;
// world definitions written as XML and cooked into the "KS BIG FILE" form
// the path-data asset carries; and a scene fixture with the asset system,
// the AI node types and the kernel started with the engine's callbacks,
// whose hierarchical databases come from files in memory (their reads
// complete at once).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/ai/wayfind/skeleton/wayfindnpc.h"
#include "kernel/collision/physx/physx_services.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/vector.h"
#include "tests/support/assetkit.h"
#include "tests/support/scriptkit.h"
#include "tests/support/tempdir.h"

class CollisionNode;
class FakePhysicsScene;
namespace Physics {
class PhysicsSystem;
}

// What the physics system asks of a collision node: every mask bit, always
// enabled.
class WayfindTestNodeLink : public Physics::CollisionNodeLink {
public:
  void SyncTransformFromPhysics() override {}
  int32_t GetLastSyncFrame() const override { return -1; }
  void SetLastSyncFrame(int32_t) override {}
  uint32_t GetPivotSheetCollisionMask() const override { return m_sheetMask; }
  uint32_t GetNodeMask() const override { return m_nodeMask; }
  bool IsNodeEnabled() const override { return true; }
  bool IsSubscribingToCollisionInfo() const override { return false; }
  void AddContactPointInfo(const Physics::ContactInfo&) override {}
  const char* GetNodeName() const override { return ""; }
  int32_t GetNodeId() const override { return 0; }
  void SetWorldPosAndOrient(const Vector&, const Quat&, int) override {}

  uint32_t m_sheetMask = 0xFFFFFFFFu;
  uint32_t m_nodeMask = 0xFFFFFFFFu;
};

class TestBrainNode : public WayfindNPCNode {
public:
  explicit TestBrainNode(EntityType* type) : WayfindNPCNode(type) {}
  // Gives a held entity back to the current world node, as brain nodes do.
  ~TestBrainNode() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(TestBrainNode)); }
  void SetAIEntity(WayfindNPCEntity* entity) override;
  void SendIsPosReachableResult(bool reachable) override { answers.push_back(reachable); }
  // Takes an entity of the current world node, as the activation asks.
  void CreateAIEntity() override;

  std::vector<bool> answers;
  // The entities it was told of, null for "none any more".
  std::vector<WayfindNPCEntity*> toldEntities;
  Nav::CEntity* acquired = nullptr;
};

// Registers "TestBrainNode" over "Node" and makes it the brain-node kind;
// the counterpart removes both.
EntityType* RegisterTestBrainNodeType();
void UnregisterTestBrainNodeType(EntityType* type);

// The XML text cooked into a "KS BIG FILE": elements with children become
// branches (their Name attribute the branch name), the others leaves.
// Empty for text that does not parse.
std::string CookWorldXml(const std::string& xml);

// The "AICharacter" entity definition: a WayfindNPCEntity with its action,
// without a brain.
extern const char kAICharacterXml[];

// A world of hierarchical databases (by default one, "hier.bin", which the
// fixture holds: 2 x 2 sectors) and the given entity definitions and brains.
std::string AIWorldXml(const std::string& entities, const std::string& brains = "",
                       const std::vector<std::string>& databases = {"hier.bin"});

// A physics system over a recording physics scene, in which collision nodes
// become rigid walls (static boxes of the half extents at their position)
// that block the AI's sight lines. Delete the nodes first.
class FakeRigidBody;
class AIWallScene {
public:
  AIWallScene();
  ~AIWallScene();
  FakeRigidBody* MakeWall(CollisionNode* node, const Vector& halfExtents = Vector(0.25f, 0.25f, 0.25f));
  // The walls made at these nodes move to where their nodes stand now.
  void FollowNodes();

private:
  WayfindTestNodeLink m_link;
  std::unique_ptr<FakePhysicsScene> m_scene;
  std::unique_ptr<Physics::PhysicsSystem> m_system;
  std::vector<Entity*> m_bodies;
  std::vector<std::pair<CollisionNode*, FakeRigidBody*>> m_walls;
};

// What varies between worlds whose "AICharacter" characters have the NPC
// brain of full agents ("npc": two hierarchical path finders; goto, follow,
// wander, flee, hide and the reachability goto) over the one database
// "hier.bin".
struct NpcWorldParts {
  std::string tpf = "0";
  // Aperiodic tasks besides the agents' "Search", "Check" and "Trav".
  std::string tasks;
  // Services besides the graph manager, the point locks and the two path
  // finders, and the global ones besides the first two.
  std::string services;
  std::string globalServices;
  // Keys of both path finders.
  std::string pathFinderKeys;
  // Keys of the character's definition after its brain; further entity
  // definitions.
  std::string characterKeys;
  std::string entities;
};
std::string NpcBrainWorldXml(const NpcWorldParts& parts);

class AISceneTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  Entity* Made(Entity* entity);
  AIWorldNode* MakeWorldNode();
  TestBrainNode* MakeBrain();
  CollisionNode* MakeCollisionNode(const Vector& position);
  // Writes the cooked world as the path-data file of that engine path.
  void WritePathData(const std::string& path, const std::string& worldXml);
  // A world node whose asset (at that engine path) holds the cooked world,
  // its file read and play started.
  AIWorldNode* PlayWorldNode(const std::string& path, const std::string& worldXml);
  // Writes the bytes as the file of that engine path.
  void WriteDataFile(const std::string& path, const std::string& bytes);
  int GlobalEntityCount() const;

  std::unique_ptr<ScriptKit> m_kit;
  std::unique_ptr<ScopedTempDir> m_dir;
  std::unique_ptr<AssetKit> m_assets;
  // Whether the recording brain node stands in for the real one (fixtures
  // of the real brain node clear it before SetUp).
  bool m_testBrain = true;
  EntityType* m_brainType = nullptr;
  std::vector<EntityRef> m_made;
};
