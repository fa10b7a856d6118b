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
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/vector.h"
#include "tests/support/assetkit.h"
#include "tests/support/scriptkit.h"
#include "tests/support/tempdir.h"

class CollisionNode;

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

// A world of one hierarchical database ("hier.bin", 2 x 2 sectors) and the
// given entity definitions and brains.
std::string AIWorldXml(const std::string& entities, const std::string& brains = "");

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
  // Writes the bytes as that file.
  void WritePathDataBytes(const std::string& path, const std::string& bytes);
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
