/*
 * Checks how the asset manager is made from the configuration store and the engine's settings.
 * Both are filled in before CreateAssetManager runs, and the manager's getters then show what it
 * took from them. The store and the manager are process-wide instances, so the fixture drops them
 * around each test; otherwise keys or a manager from one test would reach the next. The second
 * test sets nothing, and so shows the defaults as well as the shader folders.
 */
#include "main/assetsteps.h"

#include <gtest/gtest.h>

#include "kernel/assets/assetmanager.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/toolbox/configsystem.h"
#include "main/velmarengine.h"

namespace {

class AssetStepsTest : public ::testing::Test {
protected:
  void SetUp() override { ConfigSystem::DestroyInstance(); }
  void TearDown() override {
    // The fixture deletes the manager that CreateAssetManager left behind. If a test stopped
    // before making one, deleting a null pointer does nothing.
    delete AssetManager::GetInstance();
    ConfigSystem::DestroyInstance();
  }
  VelmarEngineClass m_engine;
};

TEST_F(AssetStepsTest, SwitchesComeFromTheConfigurationAndTheSettings) {
  ConfigSystem::GetInstance()->Set("fullDataStreamingDisabled", "true");
  ConfigSystem::GetInstance()->Set("useCompressedAssets", "false");
  m_engine.GetSettings().useAssetBlocks = false;
  CreateAssetManager(m_engine);
  AssetManager* manager = AssetManager::GetInstance();
  ASSERT_NE(nullptr, manager);
  EXPECT_TRUE(manager->GetFullDataStreamingDisabled());
  EXPECT_FALSE(manager->GetCompressDerived());
  EXPECT_TRUE(manager->GetSingleFileLoading());
  EXPECT_FALSE(manager->GetUseAssetBlocks());
}

TEST_F(AssetStepsTest, DefaultsAndThePrecompiledShaderFolders) {
  CreateAssetManager(m_engine);
  AssetManager* manager = AssetManager::GetInstance();
  ASSERT_NE(nullptr, manager);
  EXPECT_FALSE(manager->GetFullDataStreamingDisabled());
  EXPECT_TRUE(manager->GetCompressDerived());
  EXPECT_TRUE(manager->GetUseAssetBlocks()) << "asset blocks are on unless the configuration says otherwise";
  EXPECT_FALSE(manager->GetSingleFileLoading());
  const char* const expected[] = {"/derived_editor/precompiledShaders/", "/derived_pc/precompiledShaders/",
                                  "/derived_x360/precompiledShaders/", "/derived_ps3/precompiledShaders/"};
  // The index is the kind passed to Gfx, so the order of the expected names matters: kind 1 must
  // give the derived_pc folder.
  for (int kind = 0; kind < 4; ++kind) EXPECT_STREQ(expected[kind], Gfx::GetPrecompiledShaderFolder(kind)) << kind;
}

}  // namespace
