/*
 * Builds and takes down a world the annotator can run in: registered types, a graphics device, a
 * playing scene with its camera, then the annotator node. Types come first because the scene and
 * camera are instantiated from them. The destructor works back from the annotator to the device,
 * so nodes go before their types.
 */
#include "tests/kernel/scenegraph/periphery/annotatorworld.h"

#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/runtime/script.h"

AnnotatorWorld::AnnotatorWorld() {
  RegisterSceneGraphTypes();
  RegisterAnnotatorType();
  if (!Gfx::GetInstance()) ownDevice = CreateGfx(64, 64, 64, 64, 0);
  scene = CastToSceneNode(SceneNode::s_type->CreateInstance(0));
  scene->StartPlay();
  camera = CastToCamera(Camera::s_type->CreateInstance(0));
  camera->SetParent(scene);
  camera->Move(Vector(0, 0, -20));
  camera->UpdateProjection();
  scene->SetGameCamera(camera);
  Annotator::Setup();
  annotator = Annotator::GetProgramAnnotator();
  SetClocks(1.0f, 1.0f);
}

AnnotatorWorld::~AnnotatorWorld() {
  Annotator::Shutdown();
  if (EntityRegistry* registry = EntityRegistry::GetInstance()) registry->DeleteEngineGeneratedFolder();
  DeleteEntity(scene);
  ShutdownScripts();
  UnregisterAnnotatorType();
  UnregisterSceneGraphTypes();
  // Null when a device already existed, which makes this a no-op and leaves the borrowed device
  // alone.
  delete ownDevice;
}

void AnnotatorWorld::SetClocks(float realSeconds, float gameSeconds) { kit.SetClocks(realSeconds, gameSeconds, 0, 0); }

void AnnotatorWorld::ApplyCameraView() {
  RenderView view;
  view.SetFromCamera(camera);
}
