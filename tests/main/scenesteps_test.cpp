/*
 * Checks the listener camera that GetSceneListenerCamera returns, first with no scene and then
 * against a scene root whose default camera has been moved and turned. The property, message, data
 * type and entity registries are built by hand before any node exists. The node lives and dies
 * inside the inner block, so the types are unregistered only after it is deleted.
 */
#include "main/scenesteps.h"

#include <gtest/gtest.h>

#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "main/soundsteps.h"
#include "tests/support/fakescene.h"

namespace {

// The listener follows the current scene root's current camera, and answers
// false without a scene or a camera.
TEST(SceneStepsTest, TheSoundListenerReadsTheCurrentCamera) {
  MemoryManager::Get().SetUpAllocators(MemorySettings());
  InitPropertyRegistry();
  InitMessageRegistry();
  DataTypeRegistry* types = new DataTypeRegistry();
  types->CreateBuiltinDataTypes();
  EntityRegistry* registry = new EntityRegistry();
  RegisterEntityType();
  RegisterSceneGraphTypes();
  {
    SoundListenerCamera* listener = GetSceneListenerCamera();
    ASSERT_NE(nullptr, listener);
    // Nines match neither the camera position nor a point's w of 1, so an output left unwritten
    // shows up in the later comparison.
    Vector4 position(9.0f, 9.0f, 9.0f, 9.0f);
    Quat orientation;
    EXPECT_FALSE(listener->GetCurrentCamera(position, orientation)) << "no scene";
    FakeScene scene;
    SceneNode* root = CastToSceneNode(RegisterSceneNodeType()->CreateInstance(0));
    ASSERT_NE(nullptr, root);
    scene.m_root = root;
    // The root's current camera (its default one) is where the listener goes.
    PivotNode* camera = CastToPivotNode(root->GetCurrentCamera());
    EXPECT_NE(nullptr, camera);
    if (camera) {
      // A quarter turn about y: the sine and cosine of half the angle, 45 degrees, are both
      // 0.70710678.
      const Quat turned(0.0f, 0.70710678f, 0.0f, 0.70710678f);
      camera->GetTransform().SetWorldPosAndOrient(Vector(3.0f, 4.0f, -5.0f), turned, 0);
      EXPECT_TRUE(listener->GetCurrentCamera(position, orientation));
      EXPECT_EQ(Vector4(3.0f, 4.0f, -5.0f, 1.0f), position);
      EXPECT_NEAR(turned.y, orientation.y, 1e-5f);
      EXPECT_NEAR(turned.w, orientation.w, 1e-5f);
    }
    // Cleared first, so the fake scene does not point at a deleted root.
    scene.m_root = nullptr;
    DeleteEntity(root);
  }
  UnregisterSceneGraphTypes();
  UnregisterEntityType();
  delete registry;
  delete types;
  ShutdownScriptRegistries();
  ClearEnumValueTable();
  ClearMessageHandlerTable();
  FreeEntityRefRecords();
}

}  // namespace
