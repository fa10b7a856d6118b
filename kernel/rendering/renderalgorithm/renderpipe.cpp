/*
 * Finds what the main view sees and builds its draw lists, spreading the work over asynchronous
 * steps. StartMainQuery asks the pivot tree for nodes in the frustum, and SetupOcclusion hands the
 * occluders to the culling. StartCandidateOcclusion waits for both and tests the nodes' boxes, and
 * StartLightOcclusion tests the lights' spheres, each on up to four jobs from a process-wide pool.
 * BuildLists then waits for the candidate results and fills records, terrain, particles and, on
 * request, light configurations. Each asynchronous step has a flag that makes its wait take effect
 * once per start.
 */
#include "kernel/rendering/renderalgorithm/renderpipe.h"

#include <algorithm>

#include "kernel/assets/model/modelres.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/lighting/lightconfiguration.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "kernel/rendering/renderinstance/particletypesource.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/basemodel.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/terrainnode.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/memory/allocatorids.h"
#include "libs/multithreading/occlusionculling.h"

// Callers get the fallback as long as no options source is installed.
bool GetRenderOptionTruth(const char* key, bool fallback) {
  RenderOptionsSource* source = GetRenderOptionsSource();
  return source ? source->GetTruth(key, fallback) : fallback;
}

int GetRenderOptionWord(const char* key, int fallback) {
  RenderOptionsSource* source = GetRenderOptionsSource();
  return source ? source->GetWord(key, fallback) : fallback;
}

RenderEffect* GetTableEffect(int index) {
  RenderEffectManager* manager = RenderEffectManager::GetInstance();
  return manager ? manager->GetEffect(index) : nullptr;
}

namespace {

// Index of the debug effect in the effect manager's table.
const int kDebugEffect = 10;
const int kOcclusionJobs = 4;
// Up to this many items are tested on the main thread.
const int kOcclusionInlineLimit = 16;
// Room reserved up front for the occluders found in the view, which saves regrowing the list; it
// is not a limit.
const int kOccluderInlineRoom = 50;
// The largest finite float: a node that is not a model has no view distance, and this keeps it at
// any range.
const float kPipeFarthestReach = 3.4028235e38f;

// The process-wide occlusion job pools of the pipes: four jobs each for the
// candidates' boxes and the lights' spheres, each with its own record.
struct PipeOcclusionPool {
  // The jobs hold pointers to these records while they run, so both live here and not on the stack
  // of the starting method. The pool is shared, so started jobs have to be waited for before the
  // next batch of the same sort begins.
  OcclusionQueryJobContainer candidateJobs[kOcclusionJobs];
  OcclusionQueryRecord candidateRecords[kOcclusionJobs];
  LightOcclusionQueryJobContainer lightJobs[kOcclusionJobs];
  OcclusionQueryRecord lightRecords[kOcclusionJobs];
  int candidateJobsStarted = 0;
  int lightJobsStarted = 0;
};

PipeOcclusionPool& GetPipeOcclusionPool() {
  static PipeOcclusionPool pool;
  return pool;
}

// 1 is the neutral value: it multiplies eye distances in BuildLists and scales the frustum query.
float GlobalGeometryLodFactor() {
  MasterRA* master = MasterRA::GetInstance();
  const GfxEffectValues* values = master ? master->GetGfxEffect() : nullptr;
  return values ? values->globalGeometryLodFactor : 1.0f;
}

int GlobalGeometryLodMode() {
  MasterRA* master = MasterRA::GetInstance();
  const GfxEffectValues* values = master ? master->GetGfxEffect() : nullptr;
  return values ? values->geometryLodMode : 0;
}

// Chunks of (count / 4 + 16) rounded down to a multiple of 16, the last
// job taking the rest; each job's record gets the view, its items and its
// result bytes.
template <class Job>
int StartOcclusionJobs(Job* jobs, OcclusionQueryRecord* records, const void* items, size_t itemSize, int count,
                       uint8_t* results, const OcclusionCulling& culling) {
  // For 100 items the chunk is (25 + 16) & ~15 = 32, giving jobs of 32, 32, 32 and 4; for 17 it is
  // 16, giving 16 and 1 on two jobs. The chunk always exceeds a quarter of the count, so four jobs
  // cover everything.
  const int chunk = (count / kOcclusionJobs + 16) & ~15;
  int started = 0;
  for (int first = 0; first < count && started < kOcclusionJobs; ++started) {
    const int n = started == kOcclusionJobs - 1 ? count - first : std::min(chunk, count - first);
    OcclusionQueryRecord& record = records[started];
    record.view = culling.GetView();
    record.projection = culling.GetProjection();
    record.itemCount = n;
    // itemSize steps through the untyped array, because candidates are passed as pointers to boxes
    // and lights as sphere vectors.
    record.items = static_cast<const char*>(items) + itemSize * static_cast<size_t>(first);
    // Each job gets its own range of result bytes, so the jobs need no lock among themselves.
    record.results = results + first;
    for (int level = 0; level < kOcclusionLevelCount; ++level) record.levels[level] = culling.GetLevels()[level];
    jobs[started].SetQuery(&record);
    Scheduler::GetInstance()->Submit(&jobs[started]);
    first += n;
  }
  return started;
}

// A true result also guarantees that the culling instance exists; the callers dereference it on
// that ground.
bool OcclusionOn() {
  return GetRenderOptionTruth("renderOptions_occlusionCulling", true) && OcclusionCulling::GetInstance();
}
const float kPipeDebugEventColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// Inline room of the per-node and per-instance light lists.
const int kPipeLightListRoom = 15;
// Up to this many lights on a node share one configuration for all its
// instances.
const int kPipeSharedLightLimit = 2;

LightConfiguration* ConfigurationOfLights(const vec<Light*>& touching, const Vector& eye) {
  return LightConfigurationManager::GetInstance()->GetConfiguration(MakeLightPairKey(touching, eye));
}

// out is emptied first, so it must not be the same list as lights.
void CollectTouchingLights(const vec<Light*>& lights, const AABB& box, vec<Light*>& out) {
  out.Clear();
  for (Light* light : lights)
    if (light->IntersectsAABB(box)) out.PushBack(light);
}

// The list goes to the effect whole: the debug effect draws a wireframe
// list a second time, solid.
void DrawDebugList(RenderEffect& effect, int pass, const vec<RenderRecord*>& list) {
  vec<RenderInstance*> instances(RenderPipe::kMemoryCategory, ALLOCATOR_DEFAULT);
  instances.Reserve(list.Count());
  for (RenderRecord* record : list) instances.PushBack(record->instance);
  effect.Begin(pass);
  effect.RenderPointers(instances.begin(), instances.end());
  effect.End();
}

// The light configuration of every mesh instance of the set the chosen
// levels draw: shared by the node when few lights touch its box, else of
// the node's lights that touch the instance's own box.
void AssignInstanceLights(const vec<Light*>& lights, RenderInstanceSet& set, const AABB& nodeBox,
                          const RenderLodChoice& lod, const Vector& eye, vec<Light*>& nodeLights,
                          vec<Light*>& instanceLights) {
  // The node's lights are found first and the instances then choose from that shorter list, which
  // relies on the node's box enclosing its instances.
  CollectTouchingLights(lights, nodeBox, nodeLights);
  // With two lights or fewer one lookup serves the whole node, also for no lights at all; from
  // three on, each instance gets its own lookup below.
  LightConfiguration* shared =
      nodeLights.Count() <= kPipeSharedLightLimit ? ConfigurationOfLights(nodeLights, eye) : nullptr;
  for (int i = 0; i < set.GetInstanceCount(); ++i) {
    MeshRI* instance = dynamic_cast<MeshRI*>(set.GetInstances()[i]);
    if (!instance) continue;
    // The same level test as in AppendNodeRecords, so instances that get no record cost no light
    // test.
    if (instance->lod != lod.level && (lod.fadingLevel < 0 || instance->lod != lod.fadingLevel)) continue;
    LightConfiguration* configuration = shared;
    if (!configuration) {
      AABB box = instance->mesh ? instance->mesh->GetBounds() : nodeBox;
      // Mesh bounds are local, while the lights are tested in world space; the fallback nodeBox is
      // already in world space.
      if (instance->mesh && instance->transform) box = box.GetTransformed(instance->transform->world);
      CollectTouchingLights(nodeLights, box, instanceLights);
      configuration = ConfigurationOfLights(instanceLights, eye);
    }
    instance->lightSet = configuration;
  }
}

}  // namespace

// The three wait flags start at 1, so a wait before the first start returns at once.
RenderPipe::RenderPipe()
    : ambient(0.0f, 0.0f, 0.0f, 1.0f),
      candidates(kMemoryCategory, ALLOCATOR_DEFAULT),
      candidateBoxes(kMemoryCategory, ALLOCATOR_DEFAULT),
      candidateVisible(kMemoryCategory, ALLOCATOR_DEFAULT),
      lightBoxes(kMemoryCategory, ALLOCATOR_DEFAULT),
      lightVisible(kMemoryCategory, ALLOCATOR_DEFAULT),
      particleInstances(kMemoryCategory, ALLOCATOR_DEFAULT),
      bloomParticles(kMemoryCategory, ALLOCATOR_DEFAULT),
      directionalLight(nullptr),
      lights(kMemoryCategory, ALLOCATOR_DEFAULT),
      reflectionCandidates(kMemoryCategory, ALLOCATOR_DEFAULT),
      mainQuery(kQueryResultCapacity),
      reflectionQuery(kQueryResultCapacity),
      occlusionReady(1),
      occlusionJobsWaited(1),
      lightOcclusionJobsWaited(1),
      nodeFilter(nullptr) {
  for (vec<RenderRecord*>& list : debugLists) list = vec<RenderRecord*>(kMemoryCategory, ALLOCATOR_DEFAULT);
  // Builds the pool no later than the first pipe. A pipe that is a static object is thereby
  // destroyed before the pool.
  GetPipeOcclusionPool();
}

// Zero when the last batch was tested on the main thread or occlusion culling was off.
int RenderPipe::GetCandidateJobCount() { return GetPipeOcclusionPool().candidateJobsStarted; }
int RenderPipe::GetLightJobCount() { return GetPipeOcclusionPool().lightJobsStarted; }
// job must lie from 0 to 3; records from the current job count upwards may still describe an
// earlier batch.
const OcclusionQueryRecord& RenderPipe::GetCandidateQueryRecord(int job) {
  return GetPipeOcclusionPool().candidateRecords[job];
}

PivotQuery::PivotQuery(int acapacity)
    : results(RenderPipe::kMemoryCategory, ALLOCATOR_DEFAULT), handle(-1), capacity(acapacity), collected(1) {
  results.Resize(capacity, nullptr);
}

// Begins a query that Collect finishes. Without a tree the handle stays -1, and Collect then gives
// an empty list.
void PivotQuery::Start(SpatialTree<PivotNode>* tree, const Frustum& frustum, float scale) {
  collected = 0;
  handle = -1;
  if (!tree) return;
  // Applies the capacity Collect asked for last time. If memory runs out, the query goes on with
  // the size the buffer really has.
  if (results.Count() != capacity && !results.Resize(capacity, nullptr)) {
    FormWarning("RenderPipe", "No memory for %d query results", capacity);
    capacity = results.Count();
  }
  // The query is given the buffer itself, so results must not be resized or freed until Collect
  // has waited.
  handle = tree->QueryFrustumAsync(frustum, scale, results.begin(), results.Count());
}

// Only the first call after a Start does anything and returns true; later calls return false and
// leave out as it is.
bool PivotQuery::Collect(SpatialTree<PivotNode>* tree, bool reflectedOnly, vec<Entity*>& out) {
  if (collected) return false;
  collected = 1;
  out.Clear();
  if (!tree || handle < 0) return true;
  const int count = tree->WaitQuery(handle);
  handle = -1;
  for (int i = 0; i < count; ++i) {
    PivotNode* node = results[i];
    // The tree knows only positions and sizes, so nodes that have nothing to draw, are disabled or
    // are hidden are sorted out here.
    if (!node->GetRenderInstances() || !node->IsEnabledInHierarchy() || !node->IsVisible()) continue;
    if (!reflectedOnly || node->m_includeInReflections) out.PushBack(node);
  }
  // A full buffer may have missed nodes: a tenth more room next frame.
  if (count == results.Count()) capacity = count + count / 10 + 1;
  return true;
}

// The master's view must be up to date, since its frustum is used here. Without a scene or master
// a null tree goes in, which leads to an empty candidate list.
void RenderPipe::StartMainQuery() {
  SceneServices* scene = GetCurrentScene();
  MasterRA* master = MasterRA::GetInstance();
  mainQuery.Start(scene && master ? scene->GetPivotTree() : nullptr,
                  master ? master->GetView().frustum : Frustum(), GlobalGeometryLodFactor());
}

void RenderPipe::SetupOcclusion() {
  OcclusionCulling* culling = OcclusionCulling::GetInstance();
  SceneServices* scene = GetCurrentScene();
  MasterRA* master = MasterRA::GetInstance();
  SpatialTree<SceneOccluder>* tree = scene ? scene->GetOccluderTree() : nullptr;
  if (culling && master && GetRenderOptionTruth("renderOptions_occlusionCulling", true)) {
    const RenderView& view = master->GetView();
    vec<SceneOccluder*> occluders(kMemoryCategory, ALLOCATOR_DEFAULT);
    occluders.Reserve(kOccluderInlineRoom);
    if (tree) tree->QueryFrustum(view.frustum, 1.0f, occluders);
    culling->BeginFrame(view.viewMatrix, view.projection);
    // Nearest first; the index rides in the low half of a 64-bit key so
    // that lists of any length reorder correctly.
    vec<uint64_t> keys(kMemoryCategory, ALLOCATOR_DEFAULT);
    keys.Reserve(occluders.Count());
    for (int i = 0; i < occluders.Count(); ++i) {
      // The distance is cut to whole units and capped at 65534. An occluder 12.7 away at index 3
      // gets 12 in the high half and 3 in the low half, so 12.2 at index 1 sorts before it.
      const float d = std::min(occluders[i]->box.DistanceToPoint(view.eye), 65534.0f);
      keys.PushBack(static_cast<uint64_t>(static_cast<uint32_t>(d)) << 32 | static_cast<uint32_t>(i));
    }
    std::sort(keys.begin(), keys.end());
    for (uint64_t key : keys) {
      // The low half of the key gives back the occluder's index.
      const SceneOccluder* occluder = occluders[static_cast<int>(key & 0xFFFFFFFFu)];
      BaseModel* model = CastToBaseModel(occluder->model);
      ModelRes* resource = model ? model->GetModelRes(0) : nullptr;
      // kind is used as a pivot index into the model's resource, so it must be below the pivot
      // count before GetPivot is called.
      if (occluder->disabled || !resource || resource->GetNumPivots() <= occluder->kind) continue;
      const ModelOccluder* mesh = resource->GetPivot(occluder->kind).occluder;
      if (!mesh || mesh->vertexCount <= 0 || mesh->indexCount <= 0) continue;
      culling->AddOccluder(occluder->world, mesh->positions.begin(), mesh->vertexCount, mesh->indices.begin(),
                           static_cast<int16_t>(mesh->indexCount), 0, 0);
    }
    // Comes after the last AddOccluder, as it starts the work on the collected occluders that
    // WaitOcclusionBuffer waits for.
    culling->Kick();
  } else if (culling) {
    // Without occlusion culling nothing is hidden: the tests of this frame
    // (terrain, shadow volumes) must not see an earlier frame's occluders.
    culling->Reset();
  }
  // Cleared on every path, so the next WaitOcclusionBuffer checks again for this frame.
  occlusionReady = 0;
}

// The flag is set before waiting, so any number of callers per frame lead to one wait at most.
void RenderPipe::WaitOcclusionBuffer() {
  if (occlusionReady) return;
  occlusionReady = 1;
  if (OcclusionCulling* culling = OcclusionCulling::GetInstance())
    if (GetRenderOptionTruth("renderOptions_occlusionCulling", true)) culling->Wait();
}

// Harmless to repeat within a frame: once the query is collected, candidates keeps its content.
void RenderPipe::CollectCandidates() {
  SceneServices* scene = GetCurrentScene();
  mainQuery.Collect(scene ? scene->GetPivotTree() : nullptr, false, candidates);
}

// Decides per candidate whether it is hidden, leaving 1 for visible and 0 for hidden in
// candidateVisible. Few candidates are tested at once; more go to jobs, whose results count only
// after WaitCandidateOcclusion.
void RenderPipe::StartCandidateOcclusion() {
  PipeOcclusionPool& pool = GetPipeOcclusionPool();
  occlusionJobsWaited = 0;
  pool.candidateJobsStarted = 0;
  // The tests below read the occlusion levels, so these must be finished first.
  WaitOcclusionBuffer();
  CollectCandidates();
  const int count = candidates.Count();
  candidateVisible.Reserve(count + 32);
  candidateVisible.Resize(count, 1);
  OcclusionCulling* culling = OcclusionCulling::GetInstance();
  if (!OcclusionOn()) {
    // Written out in full because bytes from an earlier frame may still be in the array.
    for (int i = 0; i < count; ++i) candidateVisible[i] = 1;
  } else if (count > kOcclusionInlineLimit) {
    candidateBoxes.Clear();
    candidateBoxes.Reserve(count);
    // Only pointers to the nodes' bounds are stored, so nodes and list must stay unchanged until
    // the jobs are waited for.
    for (Entity* node : candidates) candidateBoxes.PushBack(&static_cast<PivotNode*>(node)->GetWorldBounds());
    pool.candidateJobsStarted = StartOcclusionJobs(pool.candidateJobs, pool.candidateRecords, candidateBoxes.begin(),
                                                   sizeof(const AABB*), count, candidateVisible.begin(), *culling);
  } else {
    for (int i = 0; i < count; ++i)
      candidateVisible[i] = culling->TestAABB(static_cast<PivotNode*>(candidates[i])->GetWorldBounds()) ? 0 : 1;
  }
  StartPhysicsSimulation();
}

// Works like StartCandidateOcclusion, with lightVisible in the order of GetLightList. It does not
// wait for the occlusion buffer itself, so StartCandidateOcclusion or WaitOcclusionBuffer has to
// come first.
void RenderPipe::StartLightOcclusion() {
  PipeOcclusionPool& pool = GetPipeOcclusionPool();
  lightOcclusionJobsWaited = 0;
  pool.lightJobsStarted = 0;
  const vec<Light*>& all = GetLightList();
  const int count = all.Count();
  lightVisible.Resize(count, 1);
  OcclusionCulling* culling = OcclusionCulling::GetInstance();
  if (!OcclusionOn()) {
    for (int i = 0; i < count; ++i) lightVisible[i] = 1;
  } else {
    lightBoxes.Clear();
    lightBoxes.Reserve(count);
    // Holds bounding spheres by value, despite the name, so the jobs do not reach back to the
    // lights.
    for (Light* light : all) lightBoxes.PushBack(light->GetBoundingSphere());
    if (count > kOcclusionInlineLimit) {
      pool.lightJobsStarted = StartOcclusionJobs(pool.lightJobs, pool.lightRecords, lightBoxes.begin(),
                                                 sizeof(Vector4), count, lightVisible.begin(), *culling);
    } else {
      for (int i = 0; i < count; ++i) lightVisible[i] = culling->TestSphere(lightBoxes[i]) ? 0 : 1;
    }
  }
  StartPhysicsSimulation();
}

// Must run before candidateVisible is read. It also returns at once when no jobs were started, as
// the count is then 0.
void RenderPipe::WaitCandidateOcclusion() {
  if (occlusionJobsWaited) return;
  occlusionJobsWaited = 1;
  PipeOcclusionPool& pool = GetPipeOcclusionPool();
  for (int i = 0; i < pool.candidateJobsStarted; ++i) pool.candidateJobs[i].Wait();
}

void RenderPipe::WaitLightOcclusion() {
  if (lightOcclusionJobsWaited) return;
  lightOcclusionJobsWaited = 1;
  PipeOcclusionPool& pool = GetPipeOcclusionPool();
  for (int i = 0; i < pool.lightJobsStarted; ++i) pool.lightJobs[i].Wait();
}

// Characters are skinned as soon as the frame's cloth results are in.
void RenderPipe::StartPhysicsSimulation() {
  CharacterRenderPasses* characters = GetCharacterRenderPasses();
  if (Physics::StartFramePhysics() && characters) characters->SkinAllCharacters();
}

// Works on the particles the last BuildLists gathered, so it belongs after it. The cast holds
// because that list is filled from the sets' particle instances alone.
void RenderPipe::UpdateParticleOccluders() {
  MasterRA* master = MasterRA::GetInstance();
  if (!master) return;
  const RenderView& view = master->GetView();
  // The bloom particles are a subset of these.
  for (RenderInstance* particles : particleInstances)
    static_cast<ParticleRI*>(particles)->UpdateOccluders(view.frustum, view.eye.GetVector());
}

void RenderPipe::BuildRenderListsNoLights() { BuildLists(false); }

void RenderPipe::BuildRenderLists() { BuildLists(true); }

TerrainRecord::TerrainRecord()
    : node(nullptr), sectors(RenderPipe::kMemoryCategory, ALLOCATOR_DEFAULT) {}

// The pipe owns the terrain records through plain pointers, so they must be deleted before the
// list is cleared.
void RenderPipe::ClearTerrainRecords() {
  for (TerrainRecord* record : terrainBlocks) delete record;
  terrainBlocks.Clear();
}

// Gives each visible sector and overlay patch the configuration of the lights touching its box.
// The result is stored on the sectors and patches themselves, so a later call for another view
// replaces it.
void AssignTerrainLights(TerrainAsset& terrain, const TerrainRenderOutput& visible, const vec<Light*>& lights,
                         const Vector& eye) {
  LightConfigurationManager* manager = LightConfigurationManager::GetInstance();
  vec<Light*> touching(RenderPipe::kMemoryCategory, ALLOCATOR_DEFAULT);
  // Reuses one list for all boxes, which avoids an allocation per sector.
  auto configurationOf = [&](const AABB& box) {
    touching.Clear();
    for (Light* light : lights)
      if (light && light->IntersectsAABB(box)) touching.PushBack(light);
    return manager->GetConfiguration(MakeLightPairKey(touching, eye));
  };
  for (const TerrainVisibleEntry& entry : visible.entries)
    if (TerrainRenderSector* sector = terrain.GetRenderSector(entry))
      sector->SetLightConfiguration(configurationOf(sector->GetBounds()));
  for (TerrainOverlayPatch* patch : visible.patches) patch->lightConfiguration = configurationOf(patch->bounds);
}

// The caller owns the returned record. The sectors are collected first, because the render sectors
// are derived from them.
TerrainRecord* RenderPipe::MakeTerrainRecord(TerrainNode* node, const Frustum& frustum) {
  TerrainRecord* record = new TerrainRecord();
  record->node = node;
  node->CollectVisibleSectors(frustum, record->sectors);
  node->CollectRenderSectors(record->sectors, &record->visible);
  return record;
}

void RenderPipe::CollectTerrainRecords(bool withLights) {
  ClearTerrainRecords();
  MasterRA* master = MasterRA::GetInstance();
  if (!master) return;
  const Frustum& frustum = master->GetView().frustum;
  for (TerrainNode* node : TerrainNode::GetAll()) {
    if ((nodeFilter && !nodeFilter(node)) || !node->GetTerrainAsset()) continue;
    TerrainRecord* record = MakeTerrainRecord(node, frustum);
    terrainBlocks.PushBack(record);
    vec<TerrainVisibleEntry>& entries = record->visible.entries;
    // Nearest first; the stable sort leaves entries of equal distance in the order they were
    // collected.
    std::stable_sort(entries.begin(), entries.end(), [](const TerrainVisibleEntry& a, const TerrainVisibleEntry& b) {
      return a.distance < b.distance;
    });
    // Uses the pipe's light list, which must therefore be filled before BuildRenderLists.
    if (withLights)
      AssignTerrainLights(*node->GetTerrainAsset(), record->visible, lights, master->GetView().eye.GetVector());
  }
}

// Rebuilds all lists of the main view from the candidates; with withLights false the instances
// keep the light sets they had.
void RenderPipe::BuildLists(bool withLights) {
  lists.Clear();
  CollectTerrainRecords(withLights);
  for (vec<RenderRecord*>& list : debugLists) list.Clear();
  particleInstances.Clear();
  bloomParticles.Clear();
  MasterRA* master = MasterRA::GetInstance();
  const Vector eye = master ? master->GetView().eye.GetVector() : Vector(0.0f, 0.0f, 0.0f);
  const float f = GlobalGeometryLodFactor();
  const int mode = GlobalGeometryLodMode();
  vec<Light*> nodeLights(kMemoryCategory, ALLOCATOR_DEFAULT);
  vec<Light*> instanceLights(kMemoryCategory, ALLOCATOR_DEFAULT);
  if (withLights) {
    nodeLights.Reserve(kPipeLightListRoom);
    instanceLights.Reserve(kPipeLightListRoom);
  }
  // The visibility bytes are complete only from here on.
  WaitCandidateOcclusion();
  for (int c = 0; c < candidates.Count(); ++c) {
    // A candidate without a result byte is left out like a hidden one.
    if (c >= candidateVisible.Count() || !candidateVisible[c]) continue;
    PivotNode* node = static_cast<PivotNode*>(candidates[c]);
    const AABB& box = node->GetWorldBounds();
    const BaseModel* model = CastToBaseModel(node);
    float reachSquared = kPipeFarthestReach, lodScale = 1.0f;
    if (model) {
      // Half the diagonal is added so that a large model is measured from about its edge and not
      // its centre.
      const float reach = model->GetBaseViewDistance() + 0.5f * box.GetDiagonalLength();
      reachSquared = reach * reach;
      lodScale = model->GetGeometryLodFactor() * model->GetGeometryLodFactor();
    }
    const float d2 = (box.GetCenter().GetVector() - eye).LengthSquared();
    // Compares squares to avoid a root. With view distance 100 and diagonal 20 the reach is 110,
    // squared 12100: at factors of 1 a node 120 away (14400) is dropped, while f = 0.5 makes that
    // 3600 and keeps it.
    if (reachSquared < d2 * f * f * lodScale) continue;
    RenderInstanceSet* set = node->GetRenderInstances();
    if (!set || (nodeFilter && !nodeFilter(node))) continue;
    // A node that is not a model draws level 0 whole, with nothing fading.
    RenderLodChoice lod = {0, -1, 1.0f};
    if (model) model->SelectLods(eye, f, mode, &lod.level, &lod.fadingLevel, &lod.fadeFactor);
    AppendNodeRecords(lists, node, set->GetInstances(), set->GetInstanceCount(), lod, eye);
    if (withLights) AssignInstanceLights(lights, *set, box, lod, eye, nodeLights, instanceLights);
    for (int i = 0; i < set->GetParticleCount(); ++i) {
      RenderInstance* particles = set->GetParticleInstance(i);
      // Particles get no record in the buckets; they are kept in their own list, and the blooming
      // ones in a second list as well.
      particleInstances.PushBack(particles);
      if (IsBloomParticle(*static_cast<ParticleRI*>(particles))) bloomParticles.PushBack(particles);
    }
  }
  // Nothing above reads lightVisible; waiting here means that its bytes are complete when the
  // lists are handed on.
  WaitLightOcclusion();
}

// The occluder view replaces the three other lists when its option is on. Otherwise list 2 is
// drawn only if list 0 or list 1 has entries.
void RenderPipe::DrawDebugVisualisation() {
  Gfx* gfx = Gfx::GetInstance();
  RenderEffect* debug = GetTableEffect(kDebugEffect);
  if (!gfx || !debug) return;
  gfx->BeginEvent("Debug visualization", kPipeDebugEventColour);
  debug->Setup();
  if (GetRenderOptionTruth("renderOptions_renderOccluders", false)) {
    DrawDebugList(*debug, RENDERPASS_OCCLUDERS, debugLists[3]);
  } else if (debugLists[0].Count() > 0 || debugLists[1].Count() > 0) {
    DrawDebugList(*debug, RENDERPASS_DEBUG_0, debugLists[0]);
    DrawDebugList(*debug, RENDERPASS_DEBUG_1, debugLists[1]);
    DrawDebugList(*debug, RENDERPASS_DEBUG_2, debugLists[2]);
  }
  gfx->EndEvent();
}
