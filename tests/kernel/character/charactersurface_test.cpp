// The particles' surface spawner on a real character: the triangles of each
// bone's pivot follow the bone's controlled pose in the world.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel/assets/model/modelres.h"
#include "kernel/assets/particles/affectors/surfacespawners.h"
#include "kernel/assets/particles/meshparticledata.h"
#include "kernel/assets/particles/particlemanager.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/scenegraph/character/character.h"
#include "tests/support/characterfixture.h"

namespace {

// An instance owner with no node and no event handling.
class BareParticleNode : public ParticleSystemNode {
public:
  PivotNode* GetParticleNode() override { return nullptr; }
  void DeliverParticleEvent(const ParticleEventMessage&) override {}
  void RebindParticleAsset() override {}
};

// One upward triangle of area 0.5 in the pivot's space, at its origin.
MeshParticleData* UpwardTriangle() {
  MeshParticleData* data = new MeshParticleData();
  for (const Vector& v : {Vector(0, 0, 0), Vector(0, 0, 1), Vector(1, 0, 0)}) data->GetVertices().PushBack(v);
  for (uint32_t i = 0; i < 3; ++i) data->GetIndices().PushBack(i);
  data->GetTriangles().PushBack(MeshParticleTriangle{{0.0f, 1.0f, 0.0f, 0.0f}, 0.5f, 0});
  return data;
}

class CharacterSurfaceTest : public CharacterFixture {
protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    RegisterParticleModuleTypes();
    ASSERT_TRUE(ParticleManager::GetInstance()->GetSurfaceTriangles().Create());
    ModelRes* model = LoadModel(CharacterModelRecipe());
    ASSERT_NE(model, nullptr);
    // Pivots 1 ("upper", at the origin) and 2 ("lower", one unit up) carry
    // a triangle each; pivot 0 (the model's root, no bone) one that no bone
    // stands for.
    for (int pivot = 0; pivot < 3; ++pivot) model->GetPivotForEdit(pivot).meshParticles.PushBack(UpwardTriangle());
    m_arm = MakeCharacter("/models/arm.model", 0);
    ASSERT_NE(m_arm, nullptr);
    m_arm->GetTransform().SetLocalPosition(Vector(3, 0, 0), TRANSFORM_POSITION);
    m_instance.reset(new ParticleSystemInstance(&m_owner));
    m_emitter = m_instance->CreateEmitter();
    m_emitter->SetLocalPosition(Vector4(3, 1, 0, 1));
    m_spawner = static_cast<SurfaceSpawner*>(SurfaceSpawner::s_type->CreateInstance(0));
    m_spawner->SetRadius(5.0f);
  }
  void TearDown() override {
    if (m_spawner) DeleteEntity(m_spawner);
    m_instance.reset();
    ParticleManager::GetInstance()->GetSurfaceTriangles().Free();
    UnregisterParticleModuleTypes();
    CharacterFixture::TearDown();
  }
  // The spawner's frame up to the gathering; the triangles it gathered.
  std::vector<SurfaceTriangle> Gather() {
    SurfaceTriangleTable& table = ParticleManager::GetInstance()->GetSurfaceTriangles();
    table.Rewind();
    m_spawner->BeginFrame(m_emitter);
    m_emitter->RefreshWorldPlacement();
    m_spawner->EmitterPlaced(m_emitter);
    const SurfaceSpawnState* state = m_spawner->FindState(m_emitter);
    std::vector<SurfaceTriangle> gathered;
    for (int i = 0; state && i < state->triangleCount; ++i) gathered.push_back(table.Get(state->firstTriangle + i));
    return gathered;
  }

  BareParticleNode m_owner;
  std::unique_ptr<ParticleSystemInstance> m_instance;
  ParticleSystemEmitter* m_emitter = nullptr;
  SurfaceSpawner* m_spawner = nullptr;
  Character* m_arm = nullptr;
};

TEST_F(CharacterSurfaceTest, BoneTrianglesFollowTheControlledPose) {
  EXPECT_TRUE(Gather().empty()) << "characters only with spawnOnCharacters";
  m_spawner->SetSpawnOnCharacters(true);
  std::vector<SurfaceTriangle> bind = Gather();
  ASSERT_EQ(bind.size(), 2u) << "one per bone pivot";
  EXPECT_EQ(bind[0].vertices[0], Vector4(3, 0, 0, 1));
  EXPECT_EQ(bind[1].vertices[0], Vector4(3, 1, 0, 1));
  EXPECT_EQ(bind[1].vertices[2], Vector4(4, 1, 0, 1));
  EXPECT_EQ(bind[1].normal.y, 1.0f);
  // The lower bone turned upside down and lifted: its face points down and
  // is culled at 0, kept at -1.
  m_arm->SetBoneModelTransform(2, Vector(0, 1.5f, 0), Quat(1, 0, 0, 0), false);
  EXPECT_EQ(Gather().size(), 1u);
  m_spawner->SetFaceCullLimit(-1.0f);
  std::vector<SurfaceTriangle> turned = Gather();
  ASSERT_EQ(turned.size(), 2u);
  EXPECT_EQ(turned[1].vertices[0], Vector4(3, 1.5f, 0, 1));
  EXPECT_EQ(turned[1].vertices[1], Vector4(3, 1.5f, -1, 1));
  EXPECT_EQ(turned[1].normal.y, -1.0f);
  // No radius test on characters: the emitter far off still finds it while
  // the query sphere reaches its box.
  m_emitter->SetLocalPosition(Vector4(3, 7, 0, 1));
  m_spawner->SetRadius(6.5f);
  EXPECT_EQ(Gather().size(), 2u);
}

}  // namespace
