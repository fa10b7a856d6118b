/*
 * Ties the physics system into engine start-up and shutdown and gives it and the scene graph their
 * views of each other. RegisterPhysicsSteps adds three steps: type registration, creation with
 * teardown, and a shutdown step that takes outstanding results. While the system exists, physics
 * code reaches the scene through g_link and the link attached to each new collision node, and the
 * scene reaches physics through g_scenePhysics and g_clothSimulation. Creation saves the objects
 * it displaces and destruction puts them back, so the two must run as a pair.
 */
#include "main/physicssteps.h"

#include <algorithm>

#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_charactercontroller.h"
#include "kernel/collision/physx/physx_cloth.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_nocollision.h"
#include "kernel/collision/physx/physx_physicsworld.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/collision/physx/physx_particleocclusionbox.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/collision/physx/physx_services.h"
#include "kernel/collision/physx/physx_trigger.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/basemodel.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/embeddedjointnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/toolbox/configsystem.h"
#include "libs/toolbox/logsink.h"
#include "main/enginesteps.h"
#include "main/fatalbox.h"
#include "main/physicsbodies.h"
#include "main/velmarengine.h"

namespace {

// Borrowed, not owned. CreatePhysicsSystem fills it with g_sceneClock if nothing was set before,
// and EngineSceneLink copes with null.
PhysicsFrameSource* g_frameSource = nullptr;

void ShowPhysXBox() { ShowFatalStartupBox(FATAL_PHYSX_VERSION); }

void ReleaseResourcesBelow(Node* node) {
  // Siblings are walked in the loop and children by recursion, so the stack grows with the depth
  // of the tree and not with its width. The siblings of the node passed in are visited too. Each
  // node releases its own resources before its children do.
  for (; node; node = node->GetNextSibling()) {
    node->ReleaseResources();
    ReleaseResourcesBelow(node->GetFirstChild());
  }
}

void UpdateCollisionNodesBelow(Node* node) {
  for (; node; node = node->GetNextSibling()) {
    // Nodes of other kinds are not updated but are still searched, since a collision node may sit
    // below them. A parent collision node is updated before those beneath it.
    if (CollisionNode* collision = CastToCollisionNode(node)) collision->UpdateWorldTransform();
    UpdateCollisionNodesBelow(node->GetFirstChild());
  }
}

// A collision node's live cloths by their lowest vertex, and its body when
// two or more dynamic rigid bodies make it a ragdoll, by its first actor's
// height.
void LogNodeBodies(CollisionNode* node) {
  const char* name = node->GetName() ? node->GetName() : "";
  vec<Physics::Cloth*> cloths;
  Physics::Cloth::CollectLiveCloths(node, cloths);
  for (const Physics::Cloth* cloth : cloths) {
    // Starts at the largest float, so the first vertex replaces it. Heights of 2.5, 1.0 and 1.75
    // give 1.0.
    float lowest = 3.4028235e38f;
    for (uint32_t v = 0; v < cloth->GetNumVertices(); ++v)
      lowest = std::min(lowest, cloth->GetVertexPosition(static_cast<int32_t>(v)).y);
    // Without this test a cloth with no vertices would be logged at the huge starting value.
    if (cloth->GetNumVertices() > 0)
      FormLogLine("[Physics] %s: cloth %s has its lowest vertex at height %.3f\n", name,
                  cloth->GetName() ? cloth->GetName() : "", lowest);
  }
  const Physics::ArticulatedBody* body = Physics::CastToArticulatedBody(node->GetArticulatedBody());
  // A lone rigid body is no ragdoll. GetActorCount covers rigid bodies and not plain actors, so a
  // character controller does not add to the two needed here.
  if (!body || body->GetActorCount() < 2) return;
  // One body that is not dynamic ends the method without a line: three dynamic bodies are logged,
  // two dynamic and one static are not.
  for (int i = 0; i < body->GetActorCount(); ++i)
    if (body->GetActor(i)->GetMovementType() != Physics::MOVEMENT_TYPE_DYNAMIC) return;
  FormLogLine("[Physics] %s: ragdoll of %d actors at height %.3f\n", name, body->GetActorCount(),
              body->GetActor(0)->GetWorldPos().y);
}

// A joint node's live joint, by the height of the actor it holds.
void LogJointNode(EmbeddedJointNode* node) {
  const Physics::D6Joint* joint = Physics::CastToD6Joint(node->GetJoint());
  // A joint entity can exist without its PhysX joint; it then holds nothing and is not logged. The
  // child actor is read only once the PhysX joint is known to be there.
  const Physics::Actor* child = joint && joint->GetPhysXJoint() ? joint->GetChildActor() : nullptr;
  if (!child) return;
  // The name logged is that of the actor's owner, not of the actor, with an empty string when
  // there is no owner or no name.
  const Entity* held = child->GetOwner();
  FormLogLine("[Physics] %s: joint holds %s at height %.3f\n", node->GetName() ? node->GetName() : "",
              held && held->GetName() ? held->GetName() : "", child->GetWorldPos().y);
}

void LogBodiesBelow(Node* node) {
  for (; node; node = node->GetNextSibling()) {
    // The two casts are tested separately, and the children are searched whatever the node itself
    // turned out to be.
    if (CollisionNode* collision = CastToCollisionNode(node)) LogNodeBodies(collision);
    if (EmbeddedJointNode* joint = CastToEmbeddedJointNode(node)) LogJointNode(joint);
    LogBodiesBelow(node->GetFirstChild());
  }
}

// The physics system's view of one collision node, attached to every
// collision node made while the physics system exists.
class EngineCollisionNodeLink : public CollisionNodeAttachment, public Physics::CollisionNodeLink {
public:
  explicit EngineCollisionNodeLink(CollisionNode* node) : m_node(node) {}
  void SyncTransformFromPhysics() override { m_node->SyncTransformFromPhysics(); }
  int32_t GetLastSyncFrame() const override { return m_lastSyncFrame; }
  void SetLastSyncFrame(int32_t frame) override { m_lastSyncFrame = frame; }
  uint32_t GetPivotSheetCollisionMask() const override { return m_node->GetPivotSheetMask(); }
  uint16_t GetPivotSheetMaterialIndex() const override {
    ScenePivotBooks* books = GetScenePivotBooks();
    Entity* sheet = m_node->GetPivotSheet();
    // Material index 0 stands in when the pivot books are not available or the node has no pivot
    // sheet.
    return books && sheet ? books->GetMaterialIndex(sheet) : 0;
  }
  uint32_t GetNodeMask() const override { return static_cast<uint32_t>(m_node->GetNodeCollisionMask()); }
  bool IsNodeEnabled() const override { return m_node->IsEnabledInHierarchy(); }
  bool IsSubscribingToCollisionInfo() const override { return m_node->IsSubscribingToCollisionInfo(); }
  void AddContactPointInfo(const Physics::ContactInfo& info) override {
    PhysicsContactRecord* record = NewContactRecord();
    // When no record can be had, the contact is dropped. Otherwise the fields are copied, as the
    // scene graph uses a record type of its own and the node receives that copy instead of the
    // physics system's info.
    if (!record) return;
    record->type = info.type;
    record->actorA = info.actorA;
    record->actorB = info.actorB;
    record->point = info.point;
    record->normal = info.normal;
    record->t = info.t;
    record->motionOrForce = info.motionOrForce;
    m_node->AddContactPointInfo(record);
  }
  const char* GetNodeName() const override { return m_node->GetName() ? m_node->GetName() : ""; }
  int32_t GetNodeId() const override { return static_cast<int32_t>(m_node->GetLocalID()); }
  void SetWorldPosAndOrient(const Vector& position, const Quat& orientation, int flags) override {
    m_node->GetTransform().SetWorldPosAndOrient(position, orientation, static_cast<uint32_t>(flags));
  }
  Entity* GetNodeBody() const override { return m_node->GetArticulatedBody(); }
  Entity* GetNodeTemplateBody() const override {
    BaseModel* model = CastToBaseModel(m_node);
    // Only nodes that are models have a template, and it is taken from their model resource 0.
    // Other nodes give null.
    return model ? GetModelTemplateBody(model->GetModelRes(0)) : nullptr;
  }

private:
  CollisionNode* m_node;
  // Starts at -1, which matches no frame number counted from 0 up, so a new node does not look as
  // if it had already been synced in the current frame.
  int32_t m_lastSyncFrame = -1;
};

CollisionNodeAttachment* MakeCollisionNodeLink(CollisionNode* node) { return new EngineCollisionNodeLink(node); }

// The physics system's view of the engine's scene graph.
class EngineSceneLink : public Physics::SceneLink {
public:
  int GetPlayMode() const override {
    SceneServices* scene = GetCurrentScene();
    // Without a current scene the play mode is reported as 1.
    return scene ? scene->GetPlayMode() : 1;
  }
  int32_t GetFrameCounter() const override {
    // The frame source comes first, then the engine's own count of frames run, and 0 if there is
    // no engine either.
    if (g_frameSource) return g_frameSource->GetFrameCounter();
    VelmarEngineClass* engine = VelmarEngineClass::GetInstance();
    return engine ? engine->GetFramesRun() : 0;
  }
  float GetScaledFrameTime() const override { return g_frameSource ? g_frameSource->GetScaledFrameTime() : 0.0f; }
  // Collision nodes made while the physics system exists carry their link.
  Physics::CollisionNodeLink* CastToCollisionNode(Entity* entity) override {
    // The leading colons pick the scene graph's free function; without them the name would find
    // this method and call itself.
    CollisionNode* node = ::CastToCollisionNode(entity);
    CollisionNodeAttachment* attachment = node ? node->GetAttachment() : nullptr;
    // The static cast holds only while attachments come from MakeCollisionNodeLink, so another
    // kind of attachment on collision nodes would break it. Going through the full class also
    // matters because the link has two bases, and the pointer has to be adjusted from one to the
    // other.
    return attachment ? static_cast<EngineCollisionNodeLink*>(attachment) : nullptr;
  }
  void UpdateCollisionNodeTransforms() override {
    SceneServices* scene = GetCurrentScene();
    if (scene) UpdateCollisionNodesBelow(scene->GetSceneRoot());
  }
  bool GetCapsuleNode(Entity* entity, float& width, float& height, Vector& worldPosition) override {
    // The type object is tested for null before use, as the capsule type may not be registered. On
    // false the three outputs are left as they were.
    if (!entity || !CollisionCapsuleNode::s_type || !entity->GetType()->IsOfType(CollisionCapsuleNode::s_type))
      return false;
    CollisionCapsuleNode* capsule = static_cast<CollisionCapsuleNode*>(entity);
    width = capsule->GetWidth();
    height = capsule->GetHeight();
    worldPosition = capsule->GetWorldPos();
    return true;
  }
  void UpdateNodeRegistration(Entity* owner) override {
    if (NodeServices* nodes = GetNodeServices()) nodes->UpdateSceneRegistration(owner);
  }
  void SendSimulateDone() override { Physics::SendSimulateDoneToCurrentWorld(); }
  void ReleaseNodeResources() override {
    SceneServices* scene = GetCurrentScene();
    if (scene) ReleaseResourcesBelow(scene->GetSceneRoot());
  }
};

EngineSceneLink g_link;
Physics::SdkFactory g_sdkFactory = nullptr;

// The scene root's view of the physics system: the tick takes the results
// between its updaters, the render starts the frame's steps, load blocks
// set the world box and rebuild the scenes.
class EngineScenePhysics : public ScenePhysics {
public:
  void TakeAllResults() override {
    if (Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get()) system->TakeAllResults();
  }
  // The frame time handed in is ignored; the physics side can get scaled time from the scene link
  // instead.
  void StartFramePhysics(float) override { Physics::StartFramePhysics(); }
  void SetWorldBox(const AABB& box) override {
    Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get();
    // Emptiness is judged on the x axis: min.x = 1 with max.x = -1 returns here, while equal
    // values pass. The bounds set earlier then remain in force.
    if (!system || box.min.x > box.max.x) return;  // an empty box sets nothing
    const float minimum[3] = {box.min.x, box.min.y, box.min.z};
    const float maximum[3] = {box.max.x, box.max.y, box.max.z};
    system->SetWorldBounds(minimum, maximum);
  }
  void RebuildWorld() override {
    if (Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get()) system->ResetScenes();
  }
};

EngineScenePhysics g_scenePhysics;
ScenePhysics* g_previousScenePhysics = nullptr;

// Cloth render instances read the simulated vertices of the node's cloth
// of their pivot and mesh, as of the last taken cloth step.
class EngineClothSimulation : public ClothSimulation {
public:
  int GetFixedStepCount() const override {
    const Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get();
    return system ? system->GetStepCount() : 0;
  }
  const vec<Vector>* FindSimulatedVertices(Entity* owner, int pivot, int mesh) override {
    const Physics::Cloth* cloth = Physics::Cloth::FindLiveCloth(owner, pivot, mesh);
    // A cloth that has no simulated vertices yet counts as not found, so the caller gets null and
    // not an empty array.
    if (!cloth || cloth->GetSimulatedVertexCount() == 0) return nullptr;
    // No copy is made; the pointer refers to the cloth's own positions, so it should be fetched
    // anew rather than kept past the cloth's life.
    return &cloth->GetWorldPositions();
  }
};

EngineClothSimulation g_clothSimulation;
ClothSimulation* g_previousClothSimulation = nullptr;

// The frame counter and scaled time the scene's tick keeps.
class SceneClockFrameSource : public PhysicsFrameSource {
public:
  // The clock is read on each call, so physics sees the scene's current tick without being told of
  // it.
  int32_t GetFrameCounter() override { return static_cast<int32_t>(GetFrameClock().realFrameCount); }
  float GetScaledFrameTime() override { return GetFrameClock().scaledDelta; }
};

SceneClockFrameSource g_sceneClock;

}  // namespace

// A source set before CreatePhysicsSystem is kept in place of the scene clock, and
// DestroyPhysicsSystem leaves it set. The caller keeps ownership and must clear it before the
// source goes away.
void SetPhysicsFrameSource(PhysicsFrameSource* source) { g_frameSource = source; }

// The factory is passed on during CreatePhysicsSystem, so setting it after that has no effect
// until the system is created again.
void SetPhysicsSdkFactory(Physics::SdkFactory factory) { g_sdkFactory = factory; }

void RegisterPhysicsTypes(VelmarEngineClass&) {
  // Runs in the type registration slot, ahead of any body or joint creation: the create functions
  // in the body seams return null when they find no type object.
  Physics::RegisterActorType();
  Physics::RegisterPhysicsWorldType();
  Physics::RegisterCharacterControllerType();
  Physics::RegisterNoCollisionType();
  Physics::RegisterRigidBodyType();
  Physics::RegisterTriggerType();
  Physics::RegisterJointTypes();
  Physics::RegisterArticulatedBodyType();
  Physics::RegisterClothType();
  RegisterCollisionVolumeNodeTypes();
  RegisterParticleOcclusionBoxType();
  Physics::RegisterPhysicsBuiltins(RegisterBuiltinModule());
}

void CreatePhysicsSystem(VelmarEngineClass& engine) {
  ConfigSystem* config = engine.GetConfig();
  // Hardware is off unless the config asks for it, and also when there is no config.
  const bool useHardware = config && config->GetBool("usephysxhardware", false);
  // The scene link, the fatal box hook and the SDK factory go in before Create, so that they are
  // already in place while the system starts up.
  Physics::SetSceneLink(&g_link);
  Physics::PhysicsSystem::SetFatalBoxHook(ShowPhysXBox);
  Physics::PhysicsSystem::SetSdkFactory(g_sdkFactory);
  Physics::PhysicsSystem::Create(useHardware, engine.GetSettings().useAssetBlocks);
  // Only collision nodes made from here on get a link. For a node made earlier, EngineSceneLink's
  // cast finds no attachment and returns null.
  SetCollisionNodeAttachmentFactory(MakeCollisionNodeLink);
  if (!g_frameSource) g_frameSource = &g_sceneClock;
  g_previousScenePhysics = SetScenePhysics(&g_scenePhysics);
  InstallPhysicsBodySeams();
  g_previousClothSimulation = SetClothSimulation(&g_clothSimulation);
}

void DestroyPhysicsSystem(VelmarEngineClass&) {
  // The seams go first, so the scene graph can no longer reach the physics system through them by
  // the time it is deleted below.
  RemovePhysicsBodySeams();
  // As with the other guarded lines here, the earlier object is restored only if this file's own
  // is still the installed one.
  if (GetClothSimulation() == &g_clothSimulation) SetClothSimulation(g_previousClothSimulation);
  g_previousClothSimulation = nullptr;
  if (GetCollisionNodeAttachmentFactory() == MakeCollisionNodeLink) SetCollisionNodeAttachmentFactory(nullptr);
  if (GetScenePhysics() == &g_scenePhysics) SetScenePhysics(g_previousScenePhysics);
  g_previousScenePhysics = nullptr;
  // Only the default clock is withdrawn. A source set from outside survives, ready for another
  // CreatePhysicsSystem.
  if (g_frameSource == &g_sceneClock) g_frameSource = nullptr;
  // Deleting a null pointer does nothing, so this holds even if no system was made. The scene link
  // is cleared afterwards, which keeps it available to the system's destructor.
  delete Physics::PhysicsSystem::Get();
  if (Physics::GetSceneLink() == &g_link) Physics::SetSceneLink(nullptr);
}

void LogScenePhysicsBodies() {
  SceneServices* scene = GetCurrentScene();
  if (scene) LogBodiesBelow(scene->GetSceneRoot());
}

void TakePhysicsResultsBeforeDrain(VelmarEngineClass&) {
  Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get();
  if (!system) return;
  // Results are taken before logging, so the heights in the log are those of the last simulated
  // step.
  system->TakeAllResults();
  LogScenePhysicsBodies();
}

void RegisterPhysicsSteps(VelmarEngineClass& engine) {
  // The array is static because AddStep receives the addresses of its elements, which have to stay
  // valid after this function returns. Each entry gives a name, the start-up slot, the shutdown
  // slot and then the function for each; a step that sits out one side has a NONE slot and a null
  // function there.
  static FunctionStep steps[] = {
      {"physics types", STARTUP_TYPE_REGISTRATION, SHUTDOWN_NONE, RegisterPhysicsTypes, nullptr},
      {"physics", STARTUP_PHYSICS, SHUTDOWN_PHYSICS, CreatePhysicsSystem, DestroyPhysicsSystem},
      // A simulation job still in flight may add task jobs of its own, which
      // the scheduler's drain of every job must not meet: its results are
      // taken first.
      {"physics results", STARTUP_NONE, kShutdownPhysicsResults, nullptr, TakePhysicsResultsBeforeDrain},
  };
  for (FunctionStep& step : steps) engine.AddStep(&step);
}
