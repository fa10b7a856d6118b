#pragma once
// The particle core for tests: the script runtime, the scene-graph types, an
// asset kit with the particle types, and small recording modules:
// "TestCountSpawner" (spawns `count` each update), "TestUnsafeSpawner" (the
// same, not worker-safe) and "RecordingAffector" (records every Apply call). Nodes are recording
// ParticleSystemNodes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/particles/affector.h"
#include "kernel/assets/particles/particlemanager.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "tests/support/assetkit.h"
#include "tests/support/fakescene.h"
#include "tests/support/tempdir.h"

class DataTypeRegistry;
class EntityRegistry;

class TestCountSpawner : public ParticleSpawner {
public:
  explicit TestCountSpawner(EntityType* type) : ParticleSpawner(type) {}
  int GetSpawnCount(ParticleType*, ParticleSystemEmitter* emitter, float dt) override {
    spawnDts.push_back(dt);
    currentX.push_back(emitter ? emitter->GetWorldPosition().x : 0.0f);
    previousX.push_back(emitter ? emitter->GetPreviousWorldPosition().x : 0.0f);
    return count;
  }
  bool IsThreadSafe() const override { return threadSafe; }
  void OnParticleSystemEvent(ParticleSystemEvent& event) override { events.push_back(event.code); }
  int count = 0;
  bool threadSafe = true;
  std::vector<float> spawnDts;
  std::vector<float> currentX, previousX;
  std::vector<int> events;
  static EntityType* s_countType;
  static EntityType* s_unsafeType;
};

struct AffectorCall {
  int first;  // slot of the first record, -1 for none
  int count;
  float dt;
  uint32_t thread;
};

class RecordingAffector : public ParticleAffector {
public:
  explicit RecordingAffector(EntityType* type) : ParticleAffector(type) {}
  void Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) override;
  std::vector<AffectorCall> calls;
  static EntityType* s_type;
};

// A node that records the events it is given and the thread they came on.
class RecordingParticleNode : public ParticleSystemNode {
public:
  explicit RecordingParticleNode(PivotNode* node = nullptr) : m_node(node) {}
  PivotNode* GetParticleNode() override { return m_node; }
  void DeliverParticleEvent(const ParticleEventMessage& message) override;
  void RebindParticleAsset() override { ++rebinds; }
  std::vector<ParticleEventMessage> events;
  std::vector<uint32_t> eventThreads;
  int rebinds = 0;

private:
  PivotNode* m_node;
};

class ParticleFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // A new asset (owned by the kit) with count types.
  ParticleSystemAsset* MakeAsset(int types, const char* path = "/particles/test.particle");
  TestCountSpawner* AddSpawner(ParticleType* type, int count, bool threadSafe = true);
  RecordingAffector* AddAffector(ParticleType* type);
  // A node that outlives every instance of the test.
  RecordingParticleNode* MakeNode() {
    m_nodes.emplace_back(new RecordingParticleNode());
    return m_nodes.back().get();
  }
  // An instance over asset, destroyed at teardown.
  ParticleSystemInstance* MakeInstance(ParticleSystemAsset* asset, RecordingParticleNode* node = nullptr);
  // One frame on the main thread for instance: what the manager does for an
  // instance it updates at once.
  void RunFrame(ParticleSystemInstance* instance, float dt);
  // Starts the scheduler with workers threads (stopped at teardown).
  void StartWorkers(int workers);

  // Files under the data root (a temporary folder).
  void WriteDataFile(const std::string& path, const std::string& bytes);
  std::string ReadDataFile(const std::string& path) const;

  std::unique_ptr<ScopedTempDir> m_dir;
  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_registry = nullptr;
  FakeScene* m_scene = nullptr;
  std::unique_ptr<AssetKit> m_assets;
  std::vector<std::unique_ptr<ParticleSystemInstance>> m_instances;
  std::vector<std::unique_ptr<RecordingParticleNode>> m_nodes;
  bool m_workers = false;
};
