#include "main/physicssteps.h"

#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_services.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/toolbox/configsystem.h"
#include "main/enginesteps.h"
#include "main/fatalbox.h"
#include "main/velmarengine.h"

namespace {

PhysicsFrameSource* g_frameSource = nullptr;

void ShowPhysXBox() { ShowFatalStartupBox(FATAL_PHYSX_VERSION); }

void ReleaseResourcesBelow(Node* node) {
  for (; node; node = node->GetNextSibling()) {
    node->ReleaseResources();
    ReleaseResourcesBelow(node->GetFirstChild());
  }
}

// The physics system's view of the engine's scene graph.
class EngineSceneLink : public Physics::SceneLink {
public:
  int GetPlayMode() const override {
    SceneServices* scene = GetCurrentScene();
    return scene ? scene->GetPlayMode() : 1;
  }
  int32_t GetFrameCounter() const override {
    if (g_frameSource) return g_frameSource->GetFrameCounter();
    VelmarEngineClass* engine = VelmarEngineClass::GetInstance();
    return engine ? engine->GetFramesRun() : 0;
  }
  float GetScaledFrameTime() const override { return g_frameSource ? g_frameSource->GetScaledFrameTime() : 0.0f; }
  // The collision node class comes with the scene graph's collision nodes;
  // until then no entity is one, and no node has a transform to update.
  Physics::CollisionNodeLink* CastToCollisionNode(Entity*) override { return nullptr; }
  void UpdateCollisionNodeTransforms() override {}
  void UpdateNodeRegistration(Entity* owner) override {
    if (NodeServices* nodes = GetNodeServices()) nodes->UpdateSceneRegistration(owner);
  }
  void SendSimulateDone() override {
    DataTypeRegistry* types = DataTypeRegistry::GetCurrent();
    DataType* type = types ? types->FindDataTypeByName("PhysicsWorld") : nullptr;
    EntityRegistry* registry = EntityRegistry::GetInstance();
    if (!type || type->GetKind() != DATATYPE_ENTITY || !registry) return;
    vec<Entity*> worlds;
    registry->CollectEntitiesOfNativeType(static_cast<EntityType*>(type), worlds);
    const int id = GetMessageId("SimulateDone");
    if (worlds.Count() > 0 && id != -1) worlds[0]->SendMessage(static_cast<uint32_t>(id), nullptr);
  }
  void ReleaseNodeResources() override {
    SceneServices* scene = GetCurrentScene();
    if (scene) ReleaseResourcesBelow(scene->GetSceneRoot());
  }
};

EngineSceneLink g_link;
Physics::SdkFactory g_sdkFactory = nullptr;

}  // namespace

void SetPhysicsFrameSource(PhysicsFrameSource* source) { g_frameSource = source; }

void SetPhysicsSdkFactory(Physics::SdkFactory factory) { g_sdkFactory = factory; }

void RegisterPhysicsTypes(VelmarEngineClass&) {
  Physics::RegisterActorType();
  Physics::RegisterPhysicsBuiltins(RegisterBuiltinModule());
}

void CreatePhysicsSystem(VelmarEngineClass& engine) {
  ConfigSystem* config = engine.GetConfig();
  const bool useHardware = config && config->GetBool("usephysxhardware", false);
  Physics::SetSceneLink(&g_link);
  Physics::PhysicsSystem::SetFatalBoxHook(ShowPhysXBox);
  Physics::PhysicsSystem::SetSdkFactory(g_sdkFactory);
  Physics::PhysicsSystem::Create(useHardware, engine.GetSettings().useAssetBlocks);
}

void DestroyPhysicsSystem(VelmarEngineClass&) {
  delete Physics::PhysicsSystem::Get();
  if (Physics::GetSceneLink() == &g_link) Physics::SetSceneLink(nullptr);
}

void TakePhysicsResultsBeforeDrain(VelmarEngineClass&) {
  if (Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get()) system->TakeAllResults();
}

FrameStageResult StartPhysicsAtSceneRender(VelmarEngineClass&) {
  Physics::StartFramePhysics();
  return FRAME_GO_ON;
}

void RegisterPhysicsSteps(VelmarEngineClass& engine) {
  static FunctionStep steps[] = {
      {"physics types", STARTUP_TYPE_REGISTRATION, SHUTDOWN_NONE, RegisterPhysicsTypes, nullptr},
      {"physics", STARTUP_PHYSICS, SHUTDOWN_PHYSICS, CreatePhysicsSystem, DestroyPhysicsSystem},
      // A simulation job still in flight may add task jobs of its own, which
      // the scheduler's drain of every job must not meet: its results are
      // taken first.
      {"physics results", STARTUP_NONE, kShutdownPhysicsResults, nullptr, TakePhysicsResultsBeforeDrain},
  };
  // Until the renderer's visibility steps call it, the scene render's slot
  // starts the frame's physics.
  static FunctionFrameStage stages[] = {
      {"physics start", FRAME_SCENE_RENDER, StartPhysicsAtSceneRender},
  };
  for (FunctionStep& step : steps) engine.AddStep(&step);
  for (FunctionFrameStage& stage : stages) engine.AddFrameStage(&stage);
}
