#pragma once
// A terrain pictured on a small device from straight above: scripts and the
// scene graph's types, a master render algorithm, the effect under test with
// its shaders compiled, texture assets and the terrain kind registered.
#include <memory>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/runtime/script.h"
#include "tests/kernel/rendering/renderingfixture.h"
#include "tests/support/scriptkit.h"
#include "tests/support/textureassetkit.h"

template <class Effect>
class TerrainPictureTest : public RenderingTest {
protected:
  void SetUpPicture(int width, int height) {
    RenderingTest::SetUp();
    scripts.reset(new ScriptKit());
    RegisterSceneGraphTypes();
    CreateDevice(width, height);
    aspect = static_cast<float>(width) / static_cast<float>(height);
    master = CreateMasterRA(SHADOWMODE_MAPS, false);
    effect.reset(new Effect());
    if (Draws()) CompileShaders();
    textures.reset(new TextureAssetKit());
    ASSERT_NE(nullptr, TerrainAsset::Register());
  }
  void TearDown() override {
    DeleteSceneEntities();
    textures->Manager().DeleteAllAssets();
    TerrainAsset::Unregister();
    effect.reset();
    textures.reset();
    RenderingTest::TearDown();
    ShutdownScripts();
    UnregisterSceneGraphTypes();
    scripts.reset();
  }
  // The scene entities the test made, deleted before everything else.
  virtual void DeleteSceneEntities() {}
  // The eye `height` above the origin looking straight down, +z up on the
  // screen, 60 degrees of vertical field from 0.5 to 100.
  void LookDownFrom(float height) {
    RenderView& view = master->GetView();
    Matrix44 down = Matrix44::Identity();
    down.m[5] = 0.0f, down.m[6] = -1.0f, down.m[9] = 1.0f, down.m[10] = 0.0f, down.m[14] = height;
    view.SetView(down);
    view.SetProjection(MatrixPerspectiveFovLH(60.0f, 0.5f, 100.0f, aspect));
    view.eye = Vector4(0, height, 0, 1);
  }

  std::unique_ptr<ScriptKit> scripts;
  std::unique_ptr<TextureAssetKit> textures;
  std::unique_ptr<Effect> effect;
  MasterRA* master = nullptr;
  float aspect = 1.0f;
};
