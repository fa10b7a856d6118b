/*
 * Runs the root of the scene: the frame's tick, the play modes, the choice of cameras, drawing,
 * and sphere and ray queries. Nodes join through RegisterNode, and their stamps in the update set
 * fix the order in which Tick updates them. Tick moves the shared frame clock on, runs the
 * updaters on both sides of the physics results, then the script tasks, and last picks the camera.
 * Render draws with that choice and starts the physics steps whose results a later tick takes in.
 * The constructor makes the object the current scene, and the pivot tree it creates serves the
 * queries.
 */
#include "kernel/scenegraph/scenenode.h"

#include <algorithm>
#include <atomic>

#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "kernel/scenegraph/terrainnode.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "kernel/streaming/assetstreammanager.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/sound/soundsystem.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

EntityType* SceneNode::s_type = nullptr;
// These ids start out equal to kNoMessage, so SendToScript sends nothing for a message whose id
// has not been set.
uint32_t SceneNode::s_preEngineUpdateId = 0xFFFFFFFFu;
uint32_t SceneNode::s_postEngineUpdateId = 0xFFFFFFFFu;
uint32_t SceneNode::s_preScriptUpdateId = 0xFFFFFFFFu;
uint32_t SceneNode::s_postScriptUpdateId = 0xFFFFFFFFu;
uint32_t SceneNode::s_viewportRenderBeginId = 0xFFFFFFFFu;

namespace {

const int kSceneMemoryCategory = 77;
const uint32_t kUpdateSetBuckets = 101;
const int kPivotTreeLevels = 7;
const int kOccluderTreeLevels = 6;
const float kTreeHeight = 200.0f;
const uint32_t kNoMessage = 0xFFFFFFFFu;
const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
// GPU event markers carry a colour; white for every event of the scene.
const float kEventColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// Render runs the water passes only from this scaled delta upwards. A paused tick sets the delta
// to exactly 0, which falls below it.
const float kNotPausedDelta = 0.00001f;
const int kSphereQueryReserve = 1500;

// The four floats are a ground rectangle: low x, low z, high x, high z. Bounds of -100, -50, 100,
// 50 give a box from (-100, -200, -50) to (100, 200, 50).
AABB BlockArea(const float* bounds) {
  return AABB(Vector4(bounds[0], -kTreeHeight, bounds[1], 0.0f), Vector4(bounds[2], kTreeHeight, bounds[3], 0.0f));
}

// Script handlers only; nothing for a handler whose type has no script.
void SendToScript(Entity* handler, uint32_t messageId, ValueCell* args) {
  if (!handler || messageId == kNoMessage) return;
  if (handler->GetType() && handler->GetType()->GetScript()) handler->SendScriptMessage(messageId, args);
}

// The editor camera's class comes with the renderer: asked by name, once
// per change of the registered types.
EntityType* GetSceneEditorCameraType() {
  static EntityTypeByName s_type("EditorCamera");
  return s_type.Get();
}

// Gives the entity back when its type is the editor camera's or derives from it. It gives null as
// long as that class is not registered, so callers must be ready for having no editor camera.
Entity* CastToEditorCameraEntity(Entity* entity) {
  EntityType* type = GetSceneEditorCameraType();
  if (!entity || !type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(type) ? entity : nullptr;
}

bool IsEnabledNode(Entity* entity) {
  Node* node = CastToNodeClass(entity);
  return node && node->IsEnabledInHierarchy();
}

// Visits a node before its children. The next sibling is read after the child's visit, so a visit
// must not unlink or delete the node it is given.
void ForEachBelow(Node* node, void (*visit)(Node*)) {
  visit(node);
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) ForEachBelow(child, visit);
}

void CallOnScenePlay(Node* node) { node->OnScenePlay(); }

}  // namespace

// Reads a property of the first CameraOptions entity in the registry. The entity is remembered in
// a reference that lasts between calls, and the registry is searched again only when that
// reference is empty. On false, value has not been written.
bool ReadCameraOption(const char* key, ValueCell* value) {
  static EntityRef options;
  const int32_t propertyId = GetPropertyId(key);
  if (propertyId == -1) return false;
  Entity* entity = options.Get();
  if (!entity) {
    static EntityTypeByName s_optionsType("CameraOptions");
    EntityType* type = s_optionsType.Get();
    EntityRegistry* registry = EntityRegistry::GetInstance();
    if (!type || !registry) return false;
    vec<Entity*> found;
    registry->CollectEntitiesOfNativeType(type, found);
    if (found.Count() == 0) return false;
    entity = found[0];
    options.Set(entity);
  }
  // The property id only says that the name is known somewhere; this entity's type must have the
  // property too.
  if (!entity->GetType() || !entity->GetType()->HasProperty(propertyId)) return false;
  entity->GetProperty(propertyId, value);
  return true;
}

namespace {

// The movie's frame and its text boxes go to the back buffer, which the
// movie's post-processing then takes in: the bottom render state draws to
// the 3D pipeline's scene target, so every restore on the way (the
// movie's own, the text boxes') comes back to a record on the back buffer
// pushed here.
void DrawMovieOnBackBuffer(Gfx& gfx, SceneMovie& movie) {
  vec<GfxRenderState>& stack = gfx.GetStateStack();
  // A copy of the top record, so the changed target does not reach the record below.
  GfxRenderState onBackBuffer = stack.Back();
  onBackBuffer.renderTargets[0] = nullptr;
  stack.PushBack(onBackBuffer);
  gfx.RestoreRenderStates();
  gfx.Clear(kBlack, 0xFFFFFFFFu);
  movie.Draw();
  // Takes off the record pushed above, then restores, so that drawing goes on with the state from
  // before the movie.
  stack.Erase(stack.Count() - 1);
  gfx.RestoreRenderStates();
}

// Counts changes to the camera options. SceneNode::Update compares it with the count it last read,
// so a rise from 5 to 8 between two updates costs one new read of the option, not three.
std::atomic<uint32_t> g_cameraOptionChanges{0};

}  // namespace

void NoteCameraOptionsChanged() { g_cameraOptionChanges.fetch_add(1); }

// An option that cannot be read counts as off.
bool ReadUseEditorCameraOption() {
  ValueCell value[kMaxValueCells] = {};
  return ReadCameraOption("cameraOptions_useEditorCameraInPlayMode", value) && GetCellTruth(value);
}

SceneNode::SceneNode(EntityType* type)
    : LoadBlock(type),
      m_updateSet(kSceneMemoryCategory, ALLOCATOR_DEFAULT, kUpdateSetBuckets),
      m_useEditorCameraLast(0),
      m_cameraOptionChangesRead(g_cameraOptionChanges.load()),
      m_rewindResumeTime(-1.0f),
      m_playMode(PLAYMODE_STOPPED),
      m_initMode(0),
      m_timeMultiplier(1.0f),
      m_editorTimeMultiplier(1.0f),
      m_updateOrder(kSceneMemoryCategory, ALLOCATOR_DEFAULT),
      m_prePhysics(kSceneMemoryCategory, ALLOCATOR_DEFAULT),
      m_postPhysics(kSceneMemoryCategory, ALLOCATOR_DEFAULT),
      m_scriptList(kSceneMemoryCategory, ALLOCATOR_DEFAULT),
      m_queuedStarts(kSceneMemoryCategory, ALLOCATOR_DEFAULT),
      m_cameraList(kSceneMemoryCategory, ALLOCATOR_DEFAULT) {
  // Both trees start with the scene's own bounds; ResizeSpatialTrees later fits them to a loaded
  // block.
  m_pivotTree.Create(BlockArea(GetAppliedQuadTreeBounds()), kPivotTreeLevels);
  m_occluderTree.Create(BlockArea(GetAppliedQuadTreeBounds()), kOccluderTreeLevels);
  SetCurrentScene(this);
  SetSceneRootMemoryOwner(this);
  SetOpen(true);
  // The change count was taken in the initialisers, before this read. A change noted in between is
  // therefore seen as new by Update and not missed.
  m_useEditorCameraLast = ReadUseEditorCameraOption() ? 1 : 0;
  ResetFrameClock();
  EntityType* editorCameraType = GetSceneEditorCameraType();
  // Without the renderer's camera class no default camera is made, and m_defaultEditorCamera stays
  // empty.
  if (editorCameraType) {
    Entity* camera = editorCameraType->CreateInstance(0);
    if (camera) camera->SetName("editorcamera");
    m_defaultEditorCamera.Set(camera);
  }
  SetIsCommonBlock(true);
}

SceneNode::~SceneNode() {
  // Physics results, streaming and sound are settled while the nodes still exist; only then are
  // the children deleted.
  if (ScenePhysics* physics = GetScenePhysics()) physics->TakeAllResults();
  if (AssetStreamManager* manager = GetAssetStreamManager()) manager->StopAndEmpty();
  if (SoundSystem* sound = SoundSystem::Get()) {
    sound->ResetScene();
    sound->StopAllAndFlush();
  }
  DeleteChildren();
  // The constructor gave this camera no parent, so DeleteChildren does not reach it.
  DeleteEntity(m_defaultEditorCamera.Get());
  // Another scene may have taken these two places since, so each is cleared only if it still holds
  // this object.
  if (GetCurrentScene() == this) SetCurrentScene(nullptr);
  if (GetSceneRootMemoryOwner() == this) SetSceneRootMemoryOwner(nullptr);
  // The references go with the members; the update set holds no node now.
  m_updateSet.Clear();
  m_pivotTree.Destroy();
  m_occluderTree.Destroy();
}

// Tasks wake on the clock sums the tick keeps.
void SceneNode::PublishTaskClocks() {
  const FrameClock& clock = GetFrameClock();
  // In pause the real sum goes on growing while the scaled sum stands still, so the two drift
  // apart.
  SetRealSecondsTotal(clock.realTime);
  SetGameSecondsTotal(clock.scaledTime);
}

void SceneNode::ResetFrameClock() {
  FrameClock& clock = GetFrameClock();
  clock.currentTime = clock.realTime = clock.scaledTime = 0.0f;
  // Taking the present clock value here keeps the time before the reset out of the next tick's
  // delta.
  clock.lastClockMs = ReadSceneClockMs();
  m_rewindResumeTime = -1.0f;
}

// ---------------------------------------------------------------- update set

void SceneNode::RegisterNode(Node* node) {
  if (!node) return;
  // Registering a node twice keeps its first stamp and so its place. A node that was removed and
  // comes back goes to the end: with A stamped 4 and B 5, A returns with 6 and updates after B.
  if (!m_updateSet.Contains(node)) m_updateSet.Insert(node, m_nextUpdateStamp++);
  StartNodeUpdate(node);
}

void SceneNode::UnregisterNode(Node* node) {
  if (!node) return;
  m_updateSet.Remove(node);
  StopNodeUpdate(node);
}

void SceneNode::StartNodeUpdate(Node* node) {
  if (!node || (node->GetNodeFlags() & Node::NODEFLAG_UPDATE_STARTED)) return;
  // In stop mode only nodes that update when stopped are started. The others wait in the set until
  // StartPlay starts them through SetNodeUpdatesRunning.
  if (m_playMode != PLAYMODE_STOPPED || node->UpdatesWhenStopped()) node->StartUpdate();
}

void SceneNode::StopNodeUpdate(Node* node) {
  if (node) node->StopUpdate();
}

// Mode 0 starts the updates and any other value stops them. It walks a copy of the set, so a node
// that changes its registration meanwhile does not disturb the loop.
void SceneNode::SetNodeUpdatesRunning(int mode) {
  vec<Node*> nodes(kSceneMemoryCategory, ALLOCATOR_DEFAULT);
  CollectUpdateSet(nodes);
  for (int i = 0; i < nodes.Count(); ++i) {
    if (mode == 0)
      StartNodeUpdate(nodes[i]);
    else
      StopNodeUpdate(nodes[i]);
  }
}

void SceneNode::UseRealtimeClock(bool realtime) { GetFrameClock().UseRealtime(realtime); }

// ---------------------------------------------------------------- tick

void SceneNode::Tick() {
  // The order within a frame is clock, movie, input, engine updaters, script tasks, camera choice.
  // Scripts thus see the nodes as this frame's updaters left them, and a camera set by a script
  // takes effect in the same frame.
  FrameClock& clock = GetFrameClock();
  const uint64_t now = ReadSceneClockMs();
  // Must come before lastClockMs is overwritten, or the delta would be zero.
  clock.realDelta = ComputeRealDelta(now, clock.lastClockMs);
  clock.lastClockMs = now;
  clock.realTime += clock.realDelta;
  // With a real delta of 0.04 and multipliers of 0.5 and 1, the scaled delta is 0.02.
  clock.scaledDelta = clock.realDelta * m_timeMultiplier * m_editorTimeMultiplier;
  // The script value millisecondsSinceFrameStart counts from this reading.
  clock.frameStartCounter = ReadSceneCounter();
  SceneMovie* movie = GetSceneMovie();
  // Taken before CheckEnd, so a movie that ends in this tick still counts as playing until the
  // tick is over.
  const bool moviePlaying = movie && movie->IsActive();
  if (moviePlaying) movie->CheckEnd();
  // While m_initMode is set, only the script update runs: no input, engine update or camera
  // choice, and the scaled time does not move on.
  if (m_initMode) {
    PublishTaskClocks();
    ScriptUpdate();
    return;
  }
  // Has to come before the scaled time is added up, so that game time stands still in pause.
  if (m_playMode == PLAYMODE_PAUSED) clock.scaledDelta = 0.0f;
  if (SceneInput* input = GetSceneInput()) input->PrepareInput();
  clock.scaledTime += clock.scaledDelta;
  clock.UseRealtime(false);
  PublishTaskClocks();
  if (m_playMode == PLAYMODE_STOPPED) {
    if (EntityRegistry* registry = EntityRegistry::GetInstance()) registry->SendStopmodeUpdate();
  }
  if (!moviePlaying) {
    EngineUpdate();
  } else if (ScenePhysics* physics = GetScenePhysics()) {
    // No updaters run during a movie, but the results of physics steps already started are still
    // taken in.
    physics->TakeAllResults();
  }
  SceneParticles* particles = GetSceneParticles();
  // Queued after the engine update and waited for below, so the job can run alongside the script
  // update but not past the end of the tick.
  if (particles) particles->QueueFrameJob();
  if (m_playMode == PLAYMODE_PLAYING) {
    SceneInput* input = GetSceneInput();
    // Scripts run with annotation drawing switched off while a movie plays; the setting found here
    // is put back afterwards.
    const bool annotations = input ? input->GetAnnotationDrawing() : false;
    if (moviePlaying && input) input->SetAnnotationDrawing(false);
    ScriptUpdate();
    if (moviePlaying && input) input->SetAnnotationDrawing(annotations);
    // A script task may leave the clock on real time, so it is set back to scaled time.
    clock.UseRealtime(false);
  }
  if (particles) particles->WaitFrameJob();
  ChooseCurrentCamera();
}

void SceneNode::EngineUpdate() {
  SendToScript(m_engineUpdateHandler.Get(), s_preEngineUpdateId, nullptr);
  m_prePhysics.Clear();
  m_postPhysics.Clear();
  m_prePhysics.Reserve(m_updateSet.GetCount());
  m_postPhysics.Reserve(m_updateSet.GetCount());
  CollectUpdateSet(m_updateOrder);
  for (Node* node : m_updateOrder) {
    // Each list keeps the order of the stamps. Of nodes stamped 1, 2 and 3, where only 2 updates
    // after mid-frame, the first list holds 1 and 3 and the second holds 2.
    if (node->UpdatesAfterMidFrame())
      m_postPhysics.PushBack(node);
    else
      m_prePhysics.PushBack(node);
  }
  if (SceneParticles* particles = GetSceneParticles()) {
    CollectRenderCameras(m_cameraList);
    particles->CollectRenderCameras(m_cameraList);
  }
  RunUpdaters(m_prePhysics);
  if (SceneAnimatedAssets* assets = GetSceneAnimatedAssets()) {
    assets->AdvanceModelResources();
    assets->AdvanceTextureSheets();
  }
  // The results come in between the two lists, so nodes that update after mid-frame can work with
  // them in the same frame.
  if (ScenePhysics* physics = GetScenePhysics()) physics->TakeAllResults();
  RunUpdaters(m_postPhysics);
  SendToScript(m_engineUpdateHandler.Get(), s_postEngineUpdateId, nullptr);
}

// Lists the registered nodes in the order they were registered. The set is keyed by pointer, so
// its own order says nothing about that; sorting by stamp gives the same update order from frame
// to frame.
void SceneNode::CollectUpdateSet(vec<Node*>& out) const {
  struct Stamped {
    uint32_t stamp;
    Node* node;
  };
  vec<Stamped> stamped(kSceneMemoryCategory, ALLOCATOR_DEFAULT);
  stamped.Reserve(m_updateSet.GetCount());
  for (auto it = m_updateSet.begin(); it != m_updateSet.end(); ++it) stamped.PushBack({it->GetValue(), it->GetKey()});
  std::sort(stamped.begin(), stamped.end(), [](const Stamped& a, const Stamped& b) { return a.stamp < b.stamp; });
  out.Clear();
  out.Reserve(stamped.Count());
  for (const Stamped& entry : stamped) out.PushBack(entry.node);
}

// An updater may remove (or destroy) later nodes of the list: each node is
// checked against the update set before it runs.
void SceneNode::RunUpdaters(const vec<Node*>& list) {
  FrameClock& clock = GetFrameClock();
  for (int i = 0; i < list.Count(); ++i) {
    Node* node = list[i];
    if (!m_updateSet.Contains(node)) continue;
    // Applies in pause as well as in stop mode: ordinary nodes stay registered but are passed
    // over.
    if (m_playMode != PLAYMODE_PLAYING && !node->UpdatesWhenStopped()) continue;
    // Set for each node, so one that runs on real time does not change the clock for the next.
    clock.UseRealtime(node->GetUseRealtime());
    node->Update();
  }
}

void SceneNode::ScriptUpdate() {
  // The measured time covers the handlers, the start messages and all script tasks of this update.
  const int64_t start = ReadSceneCounter();
  // Entities that came in since the last script update, outside a task.
  SendQueuedStarts();
  SendToScript(m_scriptUpdateHandler.Get(), s_preScriptUpdateId, nullptr);
  // The scene's own task runs before those of the other entities; RunScriptUpdateEntities skips
  // the scene so that it does not run twice.
  RunScriptTask();
  SendQueuedStarts();
  RunScriptUpdateEntities();
  SendToScript(m_scriptUpdateHandler.Get(), s_postScriptUpdateId, nullptr);
  const int64_t frequency = GetSceneCounterFrequency();
  GetFrameClock().scriptUpdateSeconds =
      frequency > 0 ? static_cast<float>(static_cast<double>(ReadSceneCounter() - start) / frequency) : 0.0f;
}

void SceneNode::RunScriptUpdateEntities() {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  if (!registry) return;
  vec<Entity*> entities(kSceneMemoryCategory, ALLOCATOR_DEFAULT);
  registry->CollectScriptUpdateEntities(entities);
  m_scriptList.Clear();
  m_scriptList.Reserve(registry->GetTaskCount());
  // Held as references, because a task may delete entities further down the list; their references
  // then come back null and are passed over.
  for (int i = 0; i < entities.Count(); ++i) m_scriptList.PushBack(EntityRef(entities[i]));
  const float scaledDelta = GetFrameClock().scaledDelta;
  for (int i = 0; i < m_scriptList.Count(); ++i) {
    Entity* entity = m_scriptList[i].Get();
    if (!entity || entity == this) continue;
    // With a scaled delta of 0, for instance under a time multiplier of 0, only entities on real
    // time run.
    if (entity->GetUseRealtime() || scaledDelta > 0.0f) {
      entity->RunScriptTask();
      // Entities made by this task get their start message before the next entity's task runs.
      SendQueuedStarts();
    }
  }
}

void SceneNode::QueueStart(Entity* entity) {
  // Outside play mode nothing is queued, since StartPlay sends start to every entity in the
  // registry.
  if (entity && m_playMode == PLAYMODE_PLAYING) m_queuedStarts.PushBack(EntityRef(entity));
}

// A "start" handler may bring in more entities: they queue behind.
void SceneNode::SendQueuedStarts() {
  if (m_queuedStarts.Count() == 0) return;
  const int startId = GetMessageId("start");
  // The count is read again on each pass, so entities queued by a handler are reached in this same
  // loop. The list is emptied only afterwards.
  for (int i = 0; i < m_queuedStarts.Count(); ++i) {
    Entity* entity = m_queuedStarts[i].Get();
    if (entity && startId != -1) entity->SendMessage(static_cast<uint32_t>(startId), nullptr);
  }
  m_queuedStarts.Clear();
}

// ---------------------------------------------------------------- play modes

void SceneNode::StartPlay() {
  // Only a stopped scene can start. A paused one goes on through SetPauseMode, which leaves the
  // clocks as they are.
  if (m_playMode != PLAYMODE_STOPPED) return;
  FormLogLine("[Scene] Play\n");
  ChooseCurrentCamera();
  FrameClock& clock = GetFrameClock();
  // Everything that counts play time goes back to 0 before any node or script hears that play has
  // begun.
  clock.realTime = clock.scaledTime = clock.currentTime = 0.0f;
  m_rewindResumeTime = -1.0f;
  clock.renderFrameCount = 0;
  clock.realFrameCount = 0;
  ResetFrameCounters();
  PublishTaskClocks();
  // Every node below the scene hears of the play, parents before children, before the first start
  // message is sent.
  ForEachBelow(this, CallOnScenePlay);
  const int startId = GetMessageId("start");
  EntityRegistry* registry = EntityRegistry::GetInstance();
  if (startId != -1 && registry) {
    // The entities are listed first, since a start handler may add or delete some while the
    // messages go out.
    vec<EntityRef> entities(kSceneMemoryCategory, ALLOCATOR_DEFAULT);
    for (Entity* e = registry->GetFirstEntity(); e; e = registry->GetNextEntity(e)) entities.PushBack(EntityRef(e));
    for (int i = 0; i < entities.Count(); ++i)
      if (Entity* entity = entities[i].Get()) entity->SendMessage(static_cast<uint32_t>(startId), nullptr);
  }
  // The mode has to change before the next call, as StartNodeUpdate leaves ordinary nodes alone
  // while the scene is stopped.
  m_playMode = PLAYMODE_PLAYING;
  SetNodeUpdatesRunning(0);
}

void SceneNode::SetPauseMode(bool pause) {
  // Pausing a stopped scene is refused with a warning. Ending the pause works only from pause, so
  // calling this with false in stop mode does not start play.
  if (pause) {
    if (m_playMode == PLAYMODE_STOPPED) {
      FormWarning("SceneNodeSetPauseMode", "It is not allowed to PAUSE the engine while in STOP mode.");
      return;
    }
    m_playMode = PLAYMODE_PAUSED;
  } else if (m_playMode == PLAYMODE_PAUSED) {
    m_playMode = PLAYMODE_PLAYING;
  }
  ChooseCurrentCamera();
}

// ---------------------------------------------------------------- cameras

void SceneNode::ChooseCurrentCamera() {
  // The option as the frame's update last read it: a choice looks nothing up.
  if (m_playMode == PLAYMODE_STOPPED || m_useEditorCameraLast || !m_gameCamera.Get())
    m_currentCamera.Set(GetEditorCamera());
  else
    m_currentCamera.Set(m_gameCamera.Get());
}

Entity* SceneNode::GetEditorCamera() {
  // An empty slot is filled with the default camera for good, not just for this call. A camera of
  // another class stays in the slot but is returned as null.
  if (!m_editorCamera.Get()) m_editorCamera.Set(m_defaultEditorCamera.Get());
  return CastToEditorCameraEntity(m_editorCamera.Get());
}

Entity* SceneNode::GetGameCamera() {
  // Asking can change the state: with no game camera set, the editor camera is stored as the game
  // camera.
  if (!m_gameCamera.Get()) m_gameCamera.Set(GetEditorCamera());
  return CastToCamera(m_gameCamera.Get());
}

Entity* SceneNode::GetCurrentCamera() {
  if (!m_currentCamera.Get()) m_currentCamera.Set(m_defaultEditorCamera.Get());
  return m_currentCamera.Get();
}

void SceneNode::SetGameCamera(Entity* camera) {
  // Null is accepted here; the choice then falls back to the editor camera.
  m_gameCamera.Set(camera);
  ChooseCurrentCamera();
}

void SceneNode::SetEditorCamera(Entity* camera) {
  if (!camera) {
    FormWarning("SceneNodeSetEditorCamera", "Attempted to set an invalid editorcamera");
    return;
  }
  m_editorCamera.Set(camera);
  ChooseCurrentCamera();
}

void SceneNode::SetAdditionalCamera(int index, Entity* camera) {
  // Slots are numbered from 1, because place 0 in the render list belongs to the current camera.
  // Index 3 goes to element 2; 0 and 4 are ignored.
  if (index >= 1 && index <= 3) m_additionalCameras[index - 1].Set(camera);
}

Entity* SceneNode::GetAdditionalCamera(int index) const {
  return index >= 1 && index <= 3 ? m_additionalCameras[index - 1].Get() : nullptr;
}

void SceneNode::FindSceneCameras() {
  // The game camera is found by its name. If no node has it, or the one found is not a camera, the
  // slot is emptied and the editor camera is used.
  m_gameCamera.Set(CastToCamera(FindByName("gamecamera")));
  EntityType* editorType = GetSceneEditorCameraType();
  m_editorCamera.Set(editorType ? FindByType(editorType) : nullptr);
  if (!m_editorCamera.Get()) m_editorCamera.Set(m_defaultEditorCamera.Get());
  ChooseCurrentCamera();
}

void SceneNode::CollectRenderCameras(vec<Entity*>& list) {
  list.Clear();
  // The current camera comes first, and RenderCameras relies on that, as it draws the immediate
  // pass for the first entry alone.
  list.PushBack(GetCurrentCamera());
  // When the view is the editor's, the additional cameras are left out, so only one picture is
  // drawn.
  if (m_useEditorCameraLast || m_playMode == PLAYMODE_STOPPED) return;
  for (int i = 0; i < 3; ++i) {
    Entity* camera = m_additionalCameras[i].Get();
    if (camera && IsEnabledNode(camera)) list.PushBack(camera);
  }
}

void SceneNode::Update() {
  // The option is read again only after the camera options changed.
  const uint32_t changes = g_cameraOptionChanges.load();
  if (changes == m_cameraOptionChangesRead) return;
  // Marked as read before the option is looked up, so a change that arrives during the lookup
  // leads to another read at the next update.
  m_cameraOptionChangesRead = changes;
  const bool option = ReadUseEditorCameraOption();
  if (option == (m_useEditorCameraLast != 0)) return;
  Camera* editor = CastToCamera(GetEditorCamera());
  Camera* current = CastToCamera(GetCurrentCamera());
  // When the option is switched on outside stop mode, the editor camera takes over the position,
  // orientation and field of view of the camera in use. This must happen before
  // ChooseCurrentCamera below, which replaces the current camera.
  if (option && m_playMode != PLAYMODE_STOPPED && editor && current && editor != current) {
    editor->GetTransform().SetLocalPosition(current->GetWorldPos(), TRANSFORM_POSITION);
    editor->GetTransform().SetLocalOrient(current->GetWorldMatrix().GetRotationQuat(), TRANSFORM_ORIENTATION);
    editor->SetFOVVertical(current->GetFOVVertical());
  }
  m_useEditorCameraLast = option ? 1 : 0;
  ChooseCurrentCamera();
}

// ---------------------------------------------------------------- handlers

void SceneNode::SetScriptUpdateHandler(Entity* handler) { m_scriptUpdateHandler.Set(CastToNodeClass(handler)); }
// Something that is not a node empties the slot, and SendToScript then sends nothing.
void SceneNode::SetEngineUpdateHandler(Entity* handler) { m_engineUpdateHandler.Set(CastToNodeClass(handler)); }
void SceneNode::SetViewportRenderHandler(Entity* handler) {
  m_viewportRenderHandler.Set(CastToNodeClass(handler));
}

// The index is the camera's place in the render list, so 0 is the first one drawn.
void SceneNode::SendViewportRenderBegin(int index) {
  ValueCell args[1];
  SetCellInt(args, index);
  SendToScript(m_viewportRenderHandler.Get(), s_viewportRenderBeginId, args);
}

// ---------------------------------------------------------------- render

void SceneNode::Render() {
  SceneRenderPasses* passes = GetSceneRenderPasses();
  if (passes && passes->IsLoadScreenActive()) return;
  // Called for its side effect: it fills an empty current camera with the default one.
  GetCurrentCamera();
  FrameClock& clock = GetFrameClock();
  ++clock.renderFrameCount;
  SetGameFrameCounter(static_cast<int32_t>(clock.renderFrameCount));
  Gfx* gfx = Gfx::GetInstance();
  m_cameraList.Clear();
  if (!gfx) return;
  gfx->RestoreRenderStates();
  // A null target stands for the back buffer, which is cleared here before any camera draws.
  gfx->GetPendingState().renderTargets[0] = nullptr;
  gfx->GetPendingState().viewport = nullptr;
  gfx->MarkDirty();
  gfx->Clear(kBlack, 1);
  Entity* forced = passes ? passes->GetForcedCamera() : nullptr;
  // A forced camera replaces the whole list, the additional cameras included.
  if (forced) {
    m_cameraList.PushBack(forced);
  } else {
    CollectRenderCameras(m_cameraList);
  }
  if (passes && m_cameraList.Count() > 0) passes->SetCurrentCamera(m_cameraList[0], 0);
  // If the scene cannot begin, the frame ends here: nothing is drawn and no physics steps are
  // started.
  if (!gfx->BeginScene()) return;
  SceneMovie* movie = GetSceneMovie();
  const bool moviePlaying = movie && movie->IsActive();
  if (moviePlaying) {
    DrawMovieOnBackBuffer(*gfx, *movie);
    if (passes) passes->PostProcessMovie(m_cameraList.Count() > 0 ? m_cameraList[0] : nullptr);
  } else {
    if (passes && clock.scaledDelta >= kNotPausedDelta) passes->RunWaterPasses();
    // The water passes may leave other targets and states behind, so the state is restored before
    // the scene is cleared.
    gfx->RestoreRenderStates();
    gfx->Clear(kBlack, 0xFFFFFFFFu);
    if (passes) passes->Begin2DFrame();
    RenderCameras();
    gfx->TouchAllTextures();
    if (passes) passes->Draw2D();
  }
  if (passes) {
    passes->DrawCursor();
    passes->DrawSafeArea();
  }
  gfx->EndScene();
  // Presenting runs the idle show-frame work and the pre-present callback
  // (the playing movie's wait for its decoder) first.
  gfx->CallShowFrameCallback();
  // The steps start where the scene is prepared for drawing: a frame that
  // draws only the movie starts none.
  ScenePhysics* physics = GetScenePhysics();
  // The steps run on the real delta, so the time multipliers do not reach them through this call.
  // EngineUpdate takes in the results in a later tick.
  if (physics && !moviePlaying) physics->StartFramePhysics(clock.realDelta);
}

void SceneNode::RenderCameras() {
  Gfx* gfx = Gfx::GetInstance();
  SceneRenderPasses* passes = GetSceneRenderPasses();
  for (int i = 0; i < m_cameraList.Count(); ++i) {
    Entity* camera = m_cameraList[i];
    Str event("Camera: ");
    event += camera && camera->GetName() ? camera->GetName() : "";
    gfx->BeginEvent(event.CStr(), kEventColour);
    // Each camera pushes two records: this one, to come back to afterwards, and a second with its
    // viewport. Both must be off the stack again at the end of the pass, or the next camera would
    // start from this one's state.
    gfx->GetStateStack().PushBack(gfx->GetPendingState());
    Camera* view = CastToCamera(camera);
    if (view && view->GetUseViewport()) {
      m_cameraViewport.x = view->GetViewportPositionX();
      m_cameraViewport.y = view->GetViewportPositionY();
      m_cameraViewport.width = view->GetViewportWidth();
      m_cameraViewport.height = view->GetViewportHeight();
      // The state keeps a pointer, so the viewport is a member and not a local. All cameras share
      // it, and each overwrites it in turn.
      gfx->GetPendingState().viewport = &m_cameraViewport;
    } else {
      gfx->GetPendingState().viewport = nullptr;
    }
    gfx->MarkDirty();
    // The camera's passes restore the state below them as they begin: it
    // holds the camera's viewport, so each view draws into its own
    // rectangle.
    gfx->GetStateStack().PushBack(gfx->GetPendingState());
    if (passes) passes->SetCurrentCamera(camera, i);
    // Sent after the camera is set and before its passes run, so the handler can still affect what
    // this view draws.
    SendViewportRenderBegin(i);
    if (passes) passes->PrepareAndRender();
    if (i == 0) {
      gfx->GetStateStack().PushBack(gfx->GetPendingState());
      gfx->GetPendingState().renderTargets[0] = nullptr;
      gfx->BeginEvent("ImmRA", kEventColour);
      if (passes) passes->DrawImmediate();
      gfx->EndEvent();
      // The record is copied back before it is erased, since Back refers to the entry on the
      // stack.
      gfx->GetPendingState() = gfx->GetStateStack().Back();
      gfx->GetStateStack().Erase(gfx->GetStateStack().Count() - 1);
    }
    // The camera's own record goes first; the one under it holds the state from before the camera.
    gfx->GetStateStack().Erase(gfx->GetStateStack().Count() - 1);
    gfx->GetPendingState() = gfx->GetStateStack().Back();
    gfx->GetStateStack().Erase(gfx->GetStateStack().Count() - 1);
    gfx->MarkDirty();
    gfx->EndEvent();
  }
}

// ---------------------------------------------------------------- queries

void SceneNode::QuerySphere(const Vector& centre, float radius, bool filterDisabled, bool filterInvisible,
                            const EntityType* type, vec<PivotNode*>& out) {
  vec<PivotNode*> candidates(kSceneMemoryCategory, ALLOCATOR_DEFAULT);
  candidates.Reserve(kSphereQueryReserve);
  m_pivotTree.QuerySphere(centre, radius, false, candidates);
  // A rejected entry is overwritten by the last one, which is then removed. Going backwards, the
  // entry moved in has already been tested: in A, B, C with B rejected, C moves to B's place and
  // only A is left to check. The order of the results is therefore not the tree's.
  for (int i = candidates.Count() - 1; i >= 0; --i) {
    PivotNode* node = candidates[i];
    const bool keep = (!filterDisabled || node->IsEnabledInHierarchy()) && (!filterInvisible || node->IsVisible()) &&
                      (!type || node->GetType()->GetNativeType() == type);
    if (keep) continue;
    candidates[i] = candidates.Back();
    candidates.Erase(candidates.Count() - 1);
  }
  // Added behind what out already holds; the caller's entries stay.
  for (int i = 0; i < candidates.Count(); ++i) out.PushBack(candidates[i]);
}

void SceneNode::QuerySphere(const Vector& centre, float radius, bool useMasks, uint32_t nodeMask, uint32_t sheetMask,
                            bool filterDisabled, bool filterInvisible, const EntityType* type, vec<PivotNode*>& out) {
  if (!useMasks) {
    QuerySphere(centre, radius, filterDisabled, filterInvisible, type, out);
    return;
  }
  vec<PivotNode*> found(kSceneMemoryCategory, ALLOCATOR_DEFAULT);
  QuerySphere(centre, radius, filterDisabled, filterInvisible, type, found);
  for (int i = 0; i < found.Count(); ++i) {
    // With masks, only collision nodes can be in the result. The ray filter below differs: it lets
    // other nodes pass.
    CollisionNode* node = CastToCollisionNode(found[i]);
    if (node && !node->IsOutsideMasks(nodeMask, sheetMask)) out.PushBack(found[i]);
  }
}

namespace {

// A node that is not a collision node passes; a collision node passes when
// it collides and one of its masks shares a bit with the query's (masks:
// pivot-sheet mask, node mask).
bool PassesSceneRayMasks(void* masks, void* item) {
  CollisionNode* node = CastToCollisionNode(static_cast<Entity*>(item));
  if (!node) return true;
  const uint32_t* m = static_cast<const uint32_t*>(masks);
  // The array holds the sheet mask first, while IsOutsideMasks takes the node mask first, hence
  // the crossed indices.
  return node->GetPhysicsType() != 0 && !node->IsOutsideMasks(m[1], m[0]);
}

// The scene's ray as the pivot tree walks it: cells the segment misses are
// skipped with their subtrees; with masks, the node filter tests them.
class SceneRayCast : public RayCast {
public:
  SceneRayCast(int mode, const Vector4& origin, const Vector4& direction, float length, const uint32_t* masks)
      : RayCast(mode, origin, direction, length, 0, 0) {
    if (!masks) return;
    // The masks are copied in because filterContext must point at memory that lives as long as the
    // query. It points into this very object, so the query is to be used in place and not copied.
    m_masks[0] = masks[0];
    m_masks[1] = masks[1];
    nodeFilter = PassesSceneRayMasks;
    filterContext = m_masks;
  }
  bool RejectsBox(const AABB& box) const { return !TestWorldAABB(box); }
  // In mode 0 a single hit is enough, and the walk through the tree can end.
  bool StopsSubmitting() const { return mode == 0 && hits.Count() > 0; }

private:
  uint32_t m_masks[2] = {0, 0};
};

bool SceneRayHitCloser(const RayHit& a, const RayHit& b) { return a.distance < b.distance; }

}  // namespace

void SceneNode::CastRay(const Vector& from, const Vector& to, int mode, bool sorted, vec<RayHit>& out) {
  CastRayFiltered(from, to, nullptr, mode, sorted, out);
}

void SceneNode::CastRay(const Vector& from, const Vector& to, uint32_t sheetMask, uint32_t nodeMask, int mode,
                        bool sorted, vec<RayHit>& out) {
  const uint32_t masks[2] = {sheetMask, nodeMask};
  CastRayFiltered(from, to, masks, mode, sorted, out);
}

void SceneNode::CastRayFiltered(const Vector& from, const Vector& to, const uint32_t* masks, int mode, bool sorted,
                                vec<RayHit>& out) {
  const Vector segment = to - from;
  const float length = segment.Length();
  // Two equal points give no direction to normalise. Written this way round, the test also catches
  // a length that is not a number.
  if (!(length > 0.0f)) return;
  // Any mode other than closest is treated as all.
  SceneRayCast query(mode == RayCast::kModeClosest ? RayCast::kModeClosest : RayCast::kModeAll, Vector4(from, 1.0f),
                     Vector4(segment.GetNormalized(), 0.0f), length, masks);
  m_pivotTree.Submit(query, false);
  // Several nodes may each have added a hit, so the nearest is picked here: distances 7, 3 and 5
  // give 3. A single hit takes the general way below.
  if (mode == RayCast::kModeClosest && query.hits.Count() > 1) {
    RayHit best = query.hits[0];
    for (int i = 1; i < query.hits.Count(); ++i)
      if (query.hits[i].distance < best.distance) best = query.hits[i];
    out.PushBack(best);
    return;
  }
  const int first = out.Count();
  for (int i = 0; i < query.hits.Count(); ++i) out.PushBack(query.hits[i]);
  // Only the new hits are sorted. If out held two entries and three were added, elements 2 to 4
  // are put in order and the first two stay. Hits at equal distance keep the order in which they
  // were found.
  if (sorted) std::stable_sort(out.begin() + first, out.end(), SceneRayHitCloser);
}

Entity* SceneNode::GetRayHitTexture(const RayHit& hit) {
  // What record points to depends on the node: an entity for terrain, a render instance otherwise.
  // The node must be tested before the cast.
  if (CastToTerrainNode(static_cast<Entity*>(hit.node))) return static_cast<Entity*>(hit.record);
  const RenderInstance* instance = static_cast<const RenderInstance*>(hit.record);
  SceneTextures* textures = GetSceneTextures();
  return instance && instance->sheet && textures ? textures->GetSheetTexture(instance->sheet) : nullptr;
}

int32_t SceneNode::GetRayHitRenderInstance(const RayHit& hit) {
  if (!hit.record || CastToTerrainNode(static_cast<Entity*>(hit.node))) return 0;
  // Counted from 1, so that 0 can mean no instance: userData 0 gives 1.
  return static_cast<int32_t>(hit.userData) + 1;
}

// ---------------------------------------------------------------- loading

bool SceneNode::LoadSceneFile(const char* path) {
  // Streaming is stopped and emptied before the scene's file is replaced.
  if (AssetStreamManager* manager = GetAssetStreamManager()) manager->StopAndEmpty();
  ResetLibraryEntities();
  // Scenes are fragment assets, named by their path under the data root.
  SceneFragments* fragments = GetSceneFragments();
  const Str name = fragments ? fragments->StripDataRoot(path) : Str(path ? path : "");
  SetFileAndLoad(name.CStr());
  const bool ready = GetFragment() && (GetUseAssetBlocks() || fragments->HasStream(GetFragment()));
  // Load is tried only when the fragment is set and its data can be had, from asset blocks or from
  // a stream.
  const bool loaded = ready && Load(nullptr);
  if (!loaded) FormLogLine("Failed to load scene file: %s\n", path ? path : "");
  // Runs after a failed load too, so the cameras are looked up afresh and fall back to the default
  // editor camera where none is found.
  FindSceneCameras();
  GetFrameClock().renderFrameCount = 0;
  GetFrameClock().realFrameCount = 0;
  ResetFrameCounters();
  return loaded;
}

LoadBlock* SceneNode::GetLoadedLoadBlock() {
  const vec<LoadBlock*>& blocks = GetAllLoadBlocks();
  for (int i = 0; i < blocks.Count(); ++i) {
    LoadBlock* block = blocks[i];
    // The scene is a load block itself and is marked as common, so it is left out, as are other
    // common blocks. The first loaded block in the list wins.
    if (block != this && block->GetIsLoaded() && !block->GetIsCommonBlock()) return block;
  }
  return nullptr;
}

// Fits both trees to the block's ground area, with the fixed height of BlockArea. Without a block
// the trees stay as they are.
void SceneNode::ResizeSpatialTrees(LoadBlock* block) {
  if (!block) return;
  const AABB area = BlockArea(block->GetAppliedQuadTreeBounds());
  m_pivotTree.Rebuild(area);
  m_occluderTree.Rebuild(area);
}

SceneNode* CastToSceneNode(Entity* entity) {
  if (!entity || !SceneNode::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(SceneNode::s_type) ? static_cast<SceneNode*>(entity) : nullptr;
}

// Null when there is no current scene or when its root is not a SceneNode, so callers have to
// check.
SceneNode* GetCurrentSceneNode() {
  SceneServices* scene = GetCurrentScene();
  return scene ? CastToSceneNode(scene->GetSceneRoot()) : nullptr;
}
