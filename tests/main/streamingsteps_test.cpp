/*
 * Runs the engine's streaming steps one by one on a bare engine object and checks what they leave
 * behind: the stream manager, the device's reset callback, the shell graphics, the load screen and
 * its bar. The steps come in pairs that create and remove, and the tests check that the second
 * undoes the first. Configuration keys have to be set before the manager is created, because
 * creation reads them. The configuration singleton and the manager's static switches outlive a
 * test, so the fixture clears them between tests.
 */
#include "main/streamingsteps.h"

#include <gtest/gtest.h>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/miscellaneous/loadscreen.h"
#include "kernel/streaming/assetstreammanager.h"
#include "kernel/streaming/shellgraphics.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/toolbox/configsystem.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "main/velmarengine.h"
#include "tests/support/assetkit.h"
#include "tests/support/scriptkit.h"

namespace {

class StreamingStepsTest : public ::testing::Test {
protected:
  void SetUp() override { ConfigSystem::DestroyInstance(); }
  void TearDown() override {
    // Runs after tests that already destroyed the manager or never made one, so this step has to
    // bear a call with nothing to destroy.
    DestroyAssetStreamManager(m_engine);
    // The two switches are static and do not go away with the manager; left set, they would leak
    // into the next test.
    AssetStreamManager::SetUseAssetBlocks(false);
    AssetStreamManager::SetFullDataStreamingDisabled(false);
    ConfigSystem::DestroyInstance();
  }
  VelmarEngineClass m_engine;
};

TEST_F(StreamingStepsTest, BudgetsAndSwitchesComeFromTheConfiguration) {
  ConfigSystem::GetInstance()->Set("prestreamtime", "5");
  // Zero differs from the default of 1, so this shows that a zero budget is kept and not taken for
  // a missing key.
  ConfigSystem::GetInstance()->Set("poststreamtime", "0");
  ConfigSystem::GetInstance()->Set("useassetblocks", "false");
  CreateAssetStreamManager(m_engine);
  AssetStreamManager* manager = GetAssetStreamManager();
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(5, manager->GetPreStreamTime());
  EXPECT_EQ(0, manager->GetPostStreamTime());
  EXPECT_FALSE(AssetStreamManager::GetUseAssetBlocks());
  EXPECT_FALSE(AssetStreamManager::GetFullDataStreamingDisabled());
  DestroyAssetStreamManager(m_engine);
  EXPECT_EQ(nullptr, GetAssetStreamManager());
}

TEST_F(StreamingStepsTest, DefaultsWithoutKeys) {
  CreateAssetStreamManager(m_engine);
  EXPECT_EQ(2, GetAssetStreamManager()->GetPreStreamTime());
  EXPECT_EQ(1, GetAssetStreamManager()->GetPostStreamTime());
  // TearDown leaves this switch false, so after an earlier test the true seen here can only come
  // from the create step.
  EXPECT_TRUE(AssetStreamManager::GetUseAssetBlocks());
}

// A probe that counts the streaming passes that reach it.
class CountingProbe : public StreamProbe {
public:
  Entity* GetProbeEntity() override { return nullptr; }
  Vector4 GetStreamPosition() const override { return Vector4(0, 0, 0, 0); }
  void GetStreamVolumes(Vector4& s0, Frustum& f, Vector4& s2) const override {
    s0 = Vector4(0, 0, 0, 1);
    f = Frustum();
    s2 = s0;
  }
  // The argument is ignored: any call counts as a pass, whether it switches streaming on or off.
  void SetStreamingActive(bool) override { ++passes; }
  int passes = 0;
};

TEST_F(StreamingStepsTest, FrameStageUpdatesUnlessFullDataStreamingIsDisabled) {
  CreateAssetStreamManager(m_engine);
  CountingProbe probe;
  GetAssetStreamManager()->AddProbe(&probe);
  EXPECT_EQ(FRAME_GO_ON, UpdateStreaming(m_engine));
  EXPECT_EQ(1, probe.passes);
  // Disabling skips the pass but not the frame: the stage still returns FRAME_GO_ON while the
  // count stays at 1.
  AssetStreamManager::SetFullDataStreamingDisabled(true);
  EXPECT_EQ(FRAME_GO_ON, UpdateStreaming(m_engine));
  EXPECT_EQ(1, probe.passes);
  // The probe lives on this stack frame and the manager is destroyed only in TearDown, so it must
  // be taken out here.
  GetAssetStreamManager()->RemoveProbe(&probe);
}

// The device lives on after the step that removes the callback (and after
// the stream manager): a reset then must not call into streaming.
TEST_F(StreamingStepsTest, StreamingCallbackIsTakenOffTheDeviceAtShutdown) {
  D3D9ResetVirtualAdapter();
  GfxDx9* gfx = static_cast<GfxDx9*>(CreateGfx(320, 200, 320, 200, 0));
  ASSERT_NE(nullptr, gfx);
  // Counts are compared with this starting value, so callbacks that the device already holds do
  // not matter.
  const int before = gfx->GetBeforeResetCallbackCount();
  ShellGraphics* previous = GetShellGraphics();
  InstallStreamingCallback(m_engine);
  EXPECT_EQ(before + 1, gfx->GetBeforeResetCallbackCount());
  EXPECT_NE(previous, GetShellGraphics());
  RemoveStreamingCallback(m_engine);
  EXPECT_EQ(before, gfx->GetBeforeResetCallbackCount());
  EXPECT_EQ(previous, GetShellGraphics());
  delete gfx;
}

// The load screen's quad shows frame 0's colour map of its texture: the
// device's white default until the texture's stream data is in.
TEST_F(StreamingStepsTest, TheLoadScreenStatesTakeFrameZerosColourMap) {
  D3D9ResetVirtualAdapter();
  GfxDx9* gfx = static_cast<GfxDx9*>(CreateGfx(320, 200, 320, 200, 0));
  ASSERT_NE(nullptr, gfx);
  {
    ScriptKit scripts;
    AssetKit assets;
    ASSERT_NE(nullptr, Texture::Register());
    Texture* texture = CastToTexture(assets.MakeAsset(Texture::s_type, "/textures/load.bmp"));
    ASSERT_TRUE(texture->AddFrame("/textures/load.bmp"));
    TextureBuffer* colour = gfx->CreateTexture(0, 16, 16, GFX_TEXFMT_ARGB8, TEXKIND_STATIC, TEXDIM_2D);
    // The buffer is in place before the data is flagged as loaded, so the first check below proves
    // that the flag decides, not the mere presence of a buffer.
    texture->SetFrameWord(0, TextureFrameRecord::WORD_COLOR, colour, true);
    InstallStreamingCallback(m_engine);
    GetShellGraphics()->SetLoadScreenStates(texture);
    EXPECT_EQ(gfx->GetWhiteTexture(), gfx->GetPendingState().samplers[0].texture);
    texture->SetStreamDataLoaded(true, false);
    GetShellGraphics()->SetLoadScreenStates(texture);
    EXPECT_EQ(colour, gfx->GetPendingState().samplers[0].texture);
    // Without a texture the sampler is emptied; it keeps neither the last texture nor the white
    // default.
    GetShellGraphics()->SetLoadScreenStates(nullptr);
    EXPECT_EQ(nullptr, gfx->GetPendingState().samplers[0].texture);
    RemoveStreamingCallback(m_engine);
    // Assets are deleted while their types are still registered and the device still exists.
    assets.Manager().DeleteAllAssets();
    ShutdownScripts();
    Texture::Unregister();
    TextureSheet::Unregister();
    Sheet::Unregister();
  }
  delete gfx;
}

TEST_F(StreamingStepsTest, LoadScreenAndBarLiveBetweenTheirSteps) {
  CreateLoadScreenAndBar(m_engine);
  EXPECT_NE(nullptr, GetLoadScreen());
  EXPECT_NE(nullptr, GetLoadBar());
  DestroyLoadScreenAndBar(m_engine);
  EXPECT_EQ(nullptr, GetLoadScreen());
  EXPECT_EQ(nullptr, GetLoadBar());
}

}  // namespace
