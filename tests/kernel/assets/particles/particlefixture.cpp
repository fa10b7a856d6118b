/*
 * Supports the particle tests with a fixture that brings up a temporary data directory, the script
 * runtime, the scene and the particle types, and takes them down again in nearly the reverse
 * order. It also registers spawner and affector types of its own, whose instances come from
 * factories like any other module's. The helpers build assets, modules and instances, and a frame
 * can be stepped by hand on the calling thread. The recording classes log each call with its
 * thread id, so a test can check where work ran.
 */
#include "tests/kernel/assets/particles/particlefixture.h"

#include "kernel/assets/particles/particleregistration.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/multithreading/scheduler.h"
#include "libs/multithreading/thread.h"
#include "tests/support/testscriptruntime.h"

#include <cstdio>
#include <cstdlib>

#include "libs/adapter/win32/filesystem.h"

// Both spawner types create the same C++ class and differ in the threadSafe flag their factories
// leave on the instance. SetUp fills all three pointers, so they are usable only after it has
// registered the types.
EntityType* TestCountSpawner::s_countType = nullptr;
EntityType* TestCountSpawner::s_unsafeType = nullptr;
EntityType* RecordingAffector::s_type = nullptr;

namespace {

Entity* MakeTestCountSpawner(int, EntityType* type) { return new TestCountSpawner(type); }
Entity* MakeTestUnsafeSpawner(int, EntityType* type) {
  TestCountSpawner* spawner = new TestCountSpawner(type);
  spawner->threadSafe = false;
  return spawner;
}
Entity* MakeRecordingAffector(int, EntityType* type) { return new RecordingAffector(type); }

// The accessors treat the untyped pointer as an Entity* and only then narrow it to the spawner. A
// direct cast from void* would skip any pointer adjustment between the two classes.
uint32_t GetTestSpawnCount(void* p) { return static_cast<uint32_t>(static_cast<TestCountSpawner*>(static_cast<Entity*>(p))->count); }
void SetTestSpawnCount(void* p, uint32_t v) { static_cast<TestCountSpawner*>(static_cast<Entity*>(p))->count = static_cast<int>(v); }

// The property is added before Finalize closes the setup of the type. The caller owns the returned
// type; TearDown deletes it.
EntityType* RegisterTestModuleType(const char* name, EntityType* parent, EntityFactoryFunction factory,
                                   bool counted = false) {
  EntityType* type = new EntityType(name, parent);
  type->SetFactory(factory);
  if (counted)
    type->AddIntegerProperty("spawnCount", GetTestSpawnCount, "TestCountSpawner::GetCount", SetTestSpawnCount,
                             "TestCountSpawner::SetCount", "control=spinner", "int");
  type->Finalize();
  return type;
}

}  // namespace

void RecordingAffector::Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) {
  // The slot is the distance in records from the start of the instance's array: a first pointing
  // at records + 5 logs 5. A null first logs -1, which no real slot can have.
  const int slot = first ? static_cast<int>(first - typeInstance->GetRecords()) : -1;
  calls.push_back(AffectorCall{slot, count, dt, CurrentThreadId()});
}

void RecordingParticleNode::DeliverParticleEvent(const ParticleEventMessage& message) {
  events.push_back(message);
  // Pushed in step with events, so the same index in both lists describes one delivery.
  eventThreads.push_back(CurrentThreadId());
}

void ParticleFixture::SetUp() {
  m_dir.reset(new ScopedTempDir());
  InitDirectoryRoots(m_dir->Path().c_str(), nullptr, nullptr, nullptr);
  OpenTestScriptRuntime(&m_types, &m_registry);
  RegisterSceneGraphTypes();
  m_scene = new FakeScene();
  m_assets.reset(new AssetKit());
  RegisterParticleTypes();
  // The test types take the particle module types as parents, so this has to follow
  // RegisterParticleTypes.
  TestCountSpawner::s_countType =
      RegisterTestModuleType("TestCountSpawner", ParticleSpawner::s_type, MakeTestCountSpawner, true);
  TestCountSpawner::s_unsafeType =
      RegisterTestModuleType("TestUnsafeSpawner", ParticleSpawner::s_type, MakeTestUnsafeSpawner);
  RecordingAffector::s_type = RegisterTestModuleType("RecordingAffector", ParticleAffector::s_type,
                                                     MakeRecordingAffector);
}

void ParticleFixture::TearDown() {
  // A frame job may still be using the instances, so it is finished before they are destroyed.
  // Instances go before the nodes they were constructed with.
  ParticleManager::GetInstance()->FinishJob();
  m_instances.clear();
  m_nodes.clear();
  if (m_workers) Scheduler::GetInstance()->Stop();
  // Assets (and their types and modules) go before the types they are of,
  // and those before the "Asset" type they copy descriptors from.
  m_assets->Manager().DeleteAllAssets();
  EntityType* types[] = {RecordingAffector::s_type,
                         TestCountSpawner::s_unsafeType, TestCountSpawner::s_countType};
  // Deleted while their parent types still exist; UnregisterParticleTypes comes next.
  for (EntityType* type : types) delete type;
  UnregisterParticleTypes();
  m_assets.reset();
  delete m_scene;
  UnregisterSceneGraphTypes();
  CloseTestScriptRuntime(&m_types, &m_registry);
  ResetFileSystem();
  m_dir.reset();
}

void ParticleFixture::WriteDataFile(const std::string& path, const std::string& bytes) {
  // The path is appended as it stands, so it must begin with a slash: "/a/b.txt" creates the
  // directory "/a" under the temporary root.
  const std::string host = m_dir->Path() + path;
  const size_t slash = host.rfind('/');
  ASSERT_EQ(std::system(("mkdir -p '" + host.substr(0, slash) + "'").c_str()), 0);
  FILE* file = std::fopen(host.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::string ParticleFixture::ReadDataFile(const std::string& path) const {
  FILE* file = std::fopen((m_dir->Path() + path).c_str(), "rb");
  // A file that can't be opened reads the same as an empty one.
  if (!file) return "";
  std::string bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

ParticleSystemAsset* ParticleFixture::MakeAsset(int types, const char* path) {
  ParticleSystemAsset* asset = CastToParticleSystemAsset(m_assets->MakeAsset(ParticleSystemAsset::s_type, path));
  // A failed creation skips the loop and returns null to the caller.
  for (int i = 0; asset && i < types; ++i) asset->AddType();
  return asset;
}

TestCountSpawner* ParticleFixture::AddSpawner(ParticleType* type, int count, bool threadSafe) {
  EntityType* kind = threadSafe ? TestCountSpawner::s_countType : TestCountSpawner::s_unsafeType;
  TestCountSpawner* spawner = static_cast<TestCountSpawner*>(kind->CreateInstance(0));
  spawner->count = count;
  type->AddSpawner(spawner);
  return spawner;
}

RecordingAffector* ParticleFixture::AddAffector(ParticleType* type) {
  RecordingAffector* affector = static_cast<RecordingAffector*>(RecordingAffector::s_type->CreateInstance(0));
  type->AddAffector(affector);
  return affector;
}

ParticleSystemInstance* ParticleFixture::MakeInstance(ParticleSystemAsset* asset, RecordingParticleNode* node) {
  if (!node) {
    // The fixture keeps a node it makes itself, since the instance gets only a raw pointer to it.
    m_nodes.emplace_back(new RecordingParticleNode());
    node = m_nodes.back().get();
  }
  m_instances.emplace_back(new ParticleSystemInstance(node));
  m_instances.back()->SetAsset(asset);
  return m_instances.back().get();
}

void ParticleFixture::RunFrame(ParticleSystemInstance* instance, float dt) {
  instance->BeginFrame();
  instance->PrepareTypes(dt);
  instance->GetAsset()->UpdateInstance(instance, dt);
  instance->FinishTypes();
  // Waits for outstanding vertex fills, so that EndFrame doesn't run while a job is still writing.
  ParticleManager::GetInstance()->WaitForVertexFillJobs();
  instance->EndFrame();
}

void ParticleFixture::StartWorkers(int workers) {
  // The result is kept so that TearDown stops the scheduler only if it was started here.
  m_workers = Scheduler::GetInstance()->Start(workers);
  ASSERT_TRUE(m_workers);
}
