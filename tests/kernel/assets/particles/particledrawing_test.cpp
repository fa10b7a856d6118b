// Particles from spawning to pixels: a spawner places particles, the frame
// job and its vertex-fill jobs run on the scheduler's workers and write the
// type instance's device vertex buffer, and the particle effect draws from
// that buffer on a 128 x 72 target; expected colours are computed from the
// texture and the particles' colours.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "kernel/assets/particles/particleregistration.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/rendering/rendereffect/reparticles.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "libs/adapter/dx9/gfxbuffers.h"
#include "libs/multithreading/particlejobs.h"
#include "tests/kernel/assets/particles/particlefixture.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"
#include "tests/kernel/rendering/particlepixelkit.h"

namespace {

const uint32_t kSpriteTexel = 0xFFC08040u;
uint32_t SpriteTexel(int, int) { return kSpriteTexel; }

struct Placement {
  Vector position;  // in local mode, from the emitter
  float red, green, blue, alphaScale;
};

// Spawns its placements once, in order: still, long-lived, half a unit in size.
class PlacingSpawner : public ParticleSpawner {
public:
  explicit PlacingSpawner(std::vector<Placement> placements)
      : ParticleSpawner(ParticleSpawner::s_type), m_placements(std::move(placements)) {}
  int GetSpawnCount(ParticleType*, ParticleSystemEmitter*, float) override {
    const int count = m_spawned ? 0 : static_cast<int>(m_placements.size());
    m_spawned = true;
    return count;
  }
  void InitSpawnedParticle(int index, ParticleSystemEmitter*, ParticleRecord* record, float) override {
    const Placement& p = m_placements[index];
    record->position[0] = p.position.x;
    record->position[1] = p.position.y;
    record->position[2] = p.position.z;
    for (int k = 0; k < 4; ++k) record->velocity[k] = 0.0f;
    record->red = p.red;
    record->green = p.green;
    record->blue = p.blue;
    record->alpha = 1.0f;
    record->alphaScale = p.alphaScale;
    record->sizeX = record->sizeY = 0.5f;
    record->lifeTotal = 100.0f;
  }

private:
  std::vector<Placement> m_placements;
  bool m_spawned = false;
};

// Three sprites and one too faint to draw (drawn alpha 0.009).
const std::vector<Placement> kPlacements = {{Vector(-3, 1, 10), 1.0f, 1.0f, 1.0f, 1.0f},
                                            {Vector(0, -1, 8), 0.5f, 1.0f, 0.25f, 1.0f},
                                            {Vector(3.5f, 0.5f, 12), 0.25f, 0.5f, 1.0f, 1.0f},
                                            {Vector(0, 3, 10), 1.0f, 1.0f, 1.0f, 0.009f}};

// The fill's colour byte of a channel value.
int ColourByteOf(float value) { return static_cast<int>(value * 255.0f) & 0xFF; }

class ParticleDrawingTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    effect.reset(new REParticles(true));
    CompileAndLoadTextures();
    RegisterParticleTypes();
    ParticleManager::GetInstance()->Initialize();
    spark = textures->Load(SparkRecipe());
    ASSERT_NE(spark, nullptr);
    asset = CastToParticleSystemAsset(ParticleSystemAsset::s_type->CreateInstance(0));
    asset->SetName("/particles/drawn.particle");
    type = asset->AddType();
    type->SetTextureAsset(spark->GetAssetName());
    ASSERT_EQ(type->GetTexture(), spark);
    type->AddSpawner(new PlacingSpawner(kPlacements));
  }
  void TearDown() override {
    ParticleManager* manager = ParticleManager::GetInstance();
    manager->FinishJob();
    instance.reset();
    if (asset) DeleteEntity(asset);
    manager->Shutdown();
    effect.reset();
    UnregisterParticleTypes();
    DeferredEffectTest::TearDown();
  }
  static TextureAssetRecipe SparkRecipe() {
    TextureAssetRecipe recipe;
    recipe.path = "/textures/spark.bmp";
    recipe.width = recipe.height = 4;
    recipe.colour = SpriteTexel;
    return recipe;
  }
  // The instance over the asset with one playing emitter at emitterAt.
  void MakeInstance(const Vector& emitterAt) {
    instance.reset(new ParticleSystemInstance(&node));
    instance->SetAsset(asset);
    instance->CreateEmitter()->SetLocalPosition(Vector4(emitterAt, 1.0f));
  }
  // One frame as the scene runs it: the node's update queues the instance,
  // the job runs on a worker, the main thread finishes it.
  void RunFrame(float dt) {
    ParticleManager* manager = ParticleManager::GetInstance();
    vec<Entity*> cameras;
    manager->BeginFrame(cameras, dt);
    manager->UpdateInstance(instance.get());
    manager->SubmitJob();
    manager->FinishJob();
  }
  ParticleTypeInstance* Ring() const { return instance->GetTypeInstances()[0]; }
  void Draw() {
    RenderInstance* list[1] = {Ring()->GetRenderInstance()};
    DrawParticlesIntoScene(gfx, master, *effect, list, 1);
  }
  // The sprite of a placement drawn at world point at: centred there, in
  // the texel times the fill's colour.
  void ExpectSprite(const Placement& p, const Vector& at) {
    const auto centre = ProjectToPixel(master, at, kWidth, kHeight);
    const float channels[3] = {p.blue, p.green, p.red};
    const LitSpot spot =
        FindLitPixels(master->GetTarget(2).texture, kWidth, kHeight, centre, 10, [&](int x, int y, uint32_t pixel) {
          for (int c = 0; c < 3; ++c) {
            const int expected =
                static_cast<int>(std::lround(Channel(kSpriteTexel, c) * ColourByteOf(channels[c]) / 255.0));
            EXPECT_NEAR(expected, Channel(pixel, c), 2) << x << "," << y << " channel " << c;
          }
        });
    ASSERT_GT(spot.count, 4) << at.x << "," << at.y << "," << at.z;
    EXPECT_NEAR(centre.first, spot.x, 1.0) << at.x;
    EXPECT_NEAR(centre.second, spot.y, 1.0) << at.y;
  }

  std::unique_ptr<REParticles> effect;
  Texture* spark = nullptr;
  ParticleSystemAsset* asset = nullptr;
  ParticleType* type = nullptr;
  RecordingParticleNode node;
  std::unique_ptr<ParticleSystemInstance> instance;
};

TEST_F(ParticleDrawingTest, TheFillWritesTheDeviceBufferTheEffectDrawsFrom) {
  MakeInstance(Vector(0, 0, 0));
  ParticleTypeInstance* ring = Ring();
  VertexBuffer* buffer = ring->GetVertexBuffer();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->GetVertexCount(), type->GetMaxParticles());
  EXPECT_EQ(buffer->GetStride(), 56);
  ParticleRI* ri = ring->GetRenderInstance();
  EXPECT_EQ(ri->instanceBuffer, buffer);
  EXPECT_EQ(ri->quadBuffer, ParticleManager::GetInstance()->GetQuadVertices());
  RunFrame(0.01f);
  EXPECT_EQ(buffer->GetLockCount(), 0) << "unlocked at the end of the frame";
  ASSERT_EQ(ri->instanceCount, 3) << "the faint particle is not drawn";
  // The buffer holds the fill's vertices in slot order.
  const auto* vertices = static_cast<const ParticleRenderRecord*>(buffer->Lock(GFX_LOCK_READ, 0, 0));
  ASSERT_NE(vertices, nullptr);
  for (int i = 0; i < 3; ++i) {
    const Placement& p = kPlacements[i];
    EXPECT_FLOAT_EQ(vertices[i].position[0], p.position.x) << i;
    EXPECT_FLOAT_EQ(vertices[i].position[2], p.position.z) << i;
    const uint32_t colour = 0xFF000000u | (ColourByteOf(p.red) << 16) | (ColourByteOf(p.green) << 8) |
                            static_cast<uint32_t>(ColourByteOf(p.blue));
    EXPECT_EQ(vertices[i].colour, colour) << i;
  }
  buffer->Unlock();
  // The effect's draw streams the instances from that buffer over the quad.
  D3D9Recorder::Get().Clear();
  effect->Begin(RENDERPASS_PLAIN);
  RenderInstance* list[1] = {ri};
  effect->RenderParticles(list, list + 1);
  effect->End();
  const auto* device = static_cast<VertexBuffer_Dx9*>(buffer)->GetDeviceBuffer();
  VertexBuffer* quadBuffer = ParticleManager::GetInstance()->GetQuadVertices();
  const auto* quad = static_cast<VertexBuffer_Dx9*>(quadBuffer)->GetDeviceBuffer();
  ASSERT_NE(device, nullptr);
  bool instances = false, geometry = false;
  for (const D3D9Call& call : CallsOf(D3D9_SET_STREAM_SOURCE)) {
    if (call.a == 1) instances = call.object == device && call.c == 56;
    if (call.a == 0) geometry = call.object == quad;
  }
  EXPECT_TRUE(instances) << "stream 1 is the type instance's buffer";
  EXPECT_TRUE(geometry) << "stream 0 is the shared quad";
  bool counted = false;
  for (const D3D9Call& call : CallsOf(D3D9_SET_STREAM_SOURCE_FREQ))
    if (call.a == 0 && (call.b & 0xFFFFu) == 3u) counted = true;
  EXPECT_TRUE(counted) << "three instances";
}

// The shared quad as the layer holds it: corners with their texture
// coordinates, white, and two triangles.
void ExpectParticleQuad(ParticleManager* manager) {
  struct QuadVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
  };
  const QuadVertex expected[4] = {{-1, -1, 0, 0xFFFFFFFFu, 0, 0},
                                  {-1, 1, 0, 0xFFFFFFFFu, 0, 1},
                                  {1, 1, 0, 0xFFFFFFFFu, 1, 1},
                                  {1, -1, 0, 0xFFFFFFFFu, 1, 0}};
  VertexBuffer* vertices = manager->GetQuadVertices();
  IndexBuffer* indices = manager->GetQuadIndices();
  ASSERT_TRUE(vertices && indices);
  const auto* v = static_cast<const QuadVertex*>(vertices->Lock(GFX_LOCK_READ, 0, 0));
  ASSERT_NE(v, nullptr);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(v[k].x, expected[k].x) << k;
    EXPECT_EQ(v[k].y, expected[k].y) << k;
    EXPECT_EQ(v[k].colour, expected[k].colour) << k;
    EXPECT_EQ(v[k].u, expected[k].u) << k;
    EXPECT_EQ(v[k].v, expected[k].v) << k;
  }
  vertices->Unlock();
  const auto* i = static_cast<const uint16_t*>(indices->Lock(GFX_LOCK_READ, 0, 0));
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(std::vector<uint16_t>(i, i + 6), (std::vector<uint16_t>{0, 1, 3, 1, 2, 3}));
  indices->Unlock();
}

// The device outlives the manager's shutdown and takes its buffers with it:
// the quad goes at shutdown, and a new start makes it again.
TEST_F(ParticleDrawingTest, TheSharedQuadGoesAtShutdownAndComesBackAtTheNextStart) {
  ParticleManager* manager = ParticleManager::GetInstance();
  ExpectParticleQuad(manager);
  const int buffers = gfx->GetVertexBuffers().Count();
  manager->Shutdown();
  EXPECT_EQ(manager->GetQuadVertices(), nullptr);
  EXPECT_EQ(manager->GetQuadIndices(), nullptr);
  EXPECT_EQ(gfx->GetVertexBuffers().Count(), buffers - 1) << "released on the device";
  manager->Initialize();
  ExpectParticleQuad(manager);
}

TEST_F(ParticleDrawingTest, SpawnedSpritesSitOnTheirParticlesInTheFillColours) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  MakeInstance(Vector(0, 0, 0));
  RunFrame(0.01f);
  Draw();
  for (int i = 0; i < 3; ++i) ExpectSprite(kPlacements[i], kPlacements[i].position);
  const auto faint = ProjectToPixel(master, kPlacements[3].position, kWidth, kHeight);
  EXPECT_EQ(FindLitPixels(master->GetTarget(2).texture, kWidth, kHeight, faint, 6).count, 0)
      << "a particle under 0.01 drawn alpha leaves no pixel";
}

TEST_F(ParticleDrawingTest, LocalModeSpritesFollowTheirEmitter) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  type->SetLocalMode(true);
  MakeInstance(Vector(2, 0, 0));
  RunFrame(0.01f);
  Draw();
  ExpectSprite(kPlacements[0], kPlacements[0].position + Vector(2, 0, 0));
  instance->GetEmitters()[0]->SetLocalPosition(Vector4(-1, 0.5f, 0, 1));
  RunFrame(0.01f);
  Draw();
  ExpectSprite(kPlacements[0], kPlacements[0].position + Vector(-1, 0.5f, 0));
}

}  // namespace
