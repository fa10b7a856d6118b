// The arm in the renderer's frame: the master render's drawing and a render
// pipe's visibility step run the character passes; pixels of the arm drawn
// by the depth effect on a 64 x 64 device: with the lower bone turned 90
// degrees the depth covers where the skinning matrices put the bent limb and
// leaves empty where the unbent limb would be; the hardware and the software
// skinning draw the same pixels.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "kernel/rendering/renderalgorithm/renderpipe.h"
#include "kernel/rendering/rendereffect/redepth.h"
#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/script/runtime/task.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/support/characterfixture.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdata.h"

namespace {

const int kArmPixels = 64;

class CharacterRenderTest : public CharacterFixture {
protected:
  void BeforeAssets() override {
    D3D9ResetVirtualAdapter();
    const std::string engine = m_dir.Path() + "/engine", project = m_dir.Path() + "/project";
    mkdir(engine.c_str(), 0755);
    mkdir((engine + "/shaders").c_str(), 0755);
    mkdir(project.c_str(), 0755);
    ASSERT_TRUE(CopyShaderDataFiles(TestDataPath() + "/../../data/shaders", engine + "/shaders"));
    InitDirectoryRoots(project.c_str(), engine.c_str(), nullptr, nullptr);
    // A screen of another size than the render buffer: the buffer stays
    // square (a screen-sized one takes the display's proportions).
    m_gfx = static_cast<GfxDx9*>(CreateGfx(kArmPixels, kArmPixels, 2 * kArmPixels, 2 * kArmPixels, 0));
    ASSERT_EQ(m_gfx->GetResolutionHeight(), kArmPixels);
    m_gfx->GetDevice()->BeginScene();
    m_master = CreateMasterRA(SHADOWMODE_MAPS, false);
    m_effect.reset(new REDepth());
    if (Draws())
      for (ShaderBuffer* shader : m_gfx->GetShaders()) {
        if (shader->GetCode().Count() == 0) shader->CompileBinary();
        shader->CreateDeviceShader();
      }
    // The eye at the origin looking along +z.
    RenderView& view = m_master->GetView();
    view.SetView(Matrix44::Identity());
    view.SetProjection(MatrixPerspectiveFovLH(60.0f, 0.5f, 100.0f, 1.0f));
  }
  void SetUp() override {
    CharacterFixture::SetUp();
    ASSERT_NE(LoadModel(CharacterModelRecipe()), nullptr);
  }
  void TearDown() override {
    m_effect.reset();
    CharacterFixture::TearDown();
    DestroyMasterRA();
    RenderEffectManager::StaticShutdown();
    RenderEffect::ResetSharedData();
    if (m_gfx) {
      m_gfx->GetDevice()->EndScene();
      delete m_gfx;
    }
    ResetFileSystem();
  }
  bool Draws() const { return m_gfx && m_gfx->GetDevice()->HasRenderer(); }

  // The arm five units ahead, its shoulder one unit below the eye, the
  // lower arm turned 90 degrees, skinned for this frame.
  Character* MakeBentArm(bool hardware, int frame) {
    m_gfx->SetHardwareSkinning(hardware);
    Character* character = MakeCharacter("/models/arm.model", 0);
    character->GetTransform().SetWorldPosition(Vector(0, -1, 5));
    character->UpdateWorldTransform();
    const float s = std::sqrt(0.5f);
    character->SetFreeze(true);
    character->GetAnimatedPose()->SetLocalTransform(1, PosQuat(Vector4(0, 1, 0, 0), Quat(0, 0, s, s)));
    character->UpdateAnimation();
    SetGameFrameCounter(frame);
    Character::SkinAllCharacters();
    Character::UpdateAllCharacterBounds();
    return character;
  }
  // Draws the character's instances into the depth target.
  void Draw(Character* character) {
    RenderInstanceSet* set = character->GetRenderInstances();
    ASSERT_NE(set, nullptr);
    std::vector<RenderRecord> records;
    for (int i = 0; i < set->GetInstanceCount(); ++i)
      records.push_back({character, set->GetInstance(i), 1.0f, 0.0f, 0, 0});
    m_effect->Setup();
    m_effect->Begin(0);
    m_effect->RenderRecords(records.data(), records.data() + records.size());
    m_effect->End();
  }
  std::pair<int, int> PixelOf(const Vector& world) const {
    const Vector4 clip = m_master->GetView().viewProjection.Transform(Vector4(world, 1.0f));
    return {static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * kArmPixels),
            static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * kArmPixels)};
  }
  bool Covered(int x, int y) const {
    const uint32_t bits = m_master->GetTarget(3).texture->GetTopLevelSurface()->GetPixel(static_cast<uint32_t>(x),
                                                                                          static_cast<uint32_t>(y));
    float depth;
    std::memcpy(&depth, &bits, 4);
    return depth < REDepth::kEmptyDepth;
  }
  std::vector<bool> Coverage() const {
    std::vector<bool> out;
    for (int y = 0; y < kArmPixels; ++y)
      for (int x = 0; x < kArmPixels; ++x) out.push_back(Covered(x, y));
    return out;
  }

  ScopedTempDir m_dir;
  GfxDx9* m_gfx = nullptr;
  MasterRA* m_master = nullptr;
  std::unique_ptr<REDepth> m_effect;
};

// A pipe with nothing to draw: only its visibility step's end is used.
class CharacterStandInPipe : public RenderPipe {
public:
  void Prepare() override {}
  void Render() override {}
  Str& GetStatisticsText(Str& out) override {
    out = "stand-in";
    return out;
  }
};

TEST_F(CharacterRenderTest, TheMasterRendersDrawingSkinsTheCharactersAndEndsTheirJobs) {
  m_gfx->SetHardwareSkinning(false);
  Character* character = MakeCharacter("/models/arm.model", 0);
  ASSERT_NE(character, nullptr);
  SetGameFrameCounter(40);
  m_master->Render();
  EXPECT_EQ(character->GetLastSkinnedFrame(), 40);
  EXPECT_EQ(MeshBuffer::GetPendingSkinJobCount(), 0);
  // A second drawing in the frame (another camera) skins nothing again.
  character->SetFreeze(true);
  m_master->Render();
  EXPECT_EQ(MeshBuffer::GetPendingSkinJobCount(), 0);
}

TEST_F(CharacterRenderTest, AVisibilityStepSkinsOnlyOnceTheClothResultsAreTaken) {
  m_gfx->SetHardwareSkinning(false);
  Character* character = MakeCharacter("/models/arm.model", 0);
  ASSERT_NE(character, nullptr);
  Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get();
  ASSERT_NE(system, nullptr);
  CharacterStandInPipe pipe;
  // Stopped: no step starts, no cloth results, no skinning.
  m_scene->m_playMode = 1;
  m_source.frame = 50;
  m_source.scaledTime = 1.0f / 60.0f;
  SetGameFrameCounter(50);
  pipe.StartPhysicsSimulation();
  EXPECT_EQ(character->GetLastSkinnedFrame(), -1);
  // Playing: the cloth step starts; once it is done a visibility step takes
  // its results and skins.
  m_scene->m_playMode = 0;
  pipe.StartPhysicsSimulation();
  while (system->IsRunning(Physics::kClothScene)) pipe.StartPhysicsSimulation();
  EXPECT_EQ(character->GetLastSkinnedFrame(), 50);
  system->TakeAllResults();
  Character::UpdateAllCharacterBounds();
}

TEST_F(CharacterRenderTest, TheBentLimbCoversWhereItsSkinningPutsItAndHardwareAgreesWithSoftware) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  std::vector<bool> coverage[2];
  for (int hardware = 0; hardware < 2; ++hardware) {
    Character* character = MakeBentArm(hardware != 0, 10 + hardware);
    ASSERT_EQ(character->GetHardwareSkinning(), hardware != 0);
    Draw(character);
    const vec<Matrix44>& bones = character->GetSkinningMatrices(false);
    const Matrix44& world = character->GetWorldMatrix();
    // Points inside the lower box at its bind pose, where the skinning puts
    // them now: drawn. Where they were before the bend: empty.
    for (const Vector& bind : {Vector(0, 1.4f, 0), Vector(0, 1.6f, 0), Vector(0, 1.85f, 0)}) {
      const auto bent = PixelOf(world.TransformPoint(bones[2].TransformPoint(bind)));
      const auto unbent = PixelOf(world.TransformPoint(bind));
      EXPECT_TRUE(Covered(bent.first, bent.second)) << hardware << " " << bent.first << "," << bent.second;
      EXPECT_FALSE(Covered(unbent.first, unbent.second)) << hardware << " " << unbent.first << "," << unbent.second;
    }
    // The upper arm stays where it was.
    const auto upper = PixelOf(world.TransformPoint(Vector(0, 0.5f, 0)));
    EXPECT_TRUE(Covered(upper.first, upper.second));
    coverage[hardware] = Coverage();
    DeleteEntity(character);
  }
  // The two skinning paths differ at most in a few pixels along the edges.
  int differing = 0, covered = 0;
  for (size_t i = 0; i < coverage[0].size(); ++i) {
    differing += coverage[0][i] != coverage[1][i];
    covered += coverage[0][i];
  }
  EXPECT_GT(covered, 20);
  EXPECT_LE(differing, 4);
}

}  // namespace
