#pragma once
// A render pipe draws the 3D scene of one view. The base holds what every
// pipe shares: the frame's candidate nodes and their visibility, the render
// records bucketed by material render type, the bloom and particle lists,
// the frame's lights and ambient colour, and the debug lists. Every list is
// rebuilt by each Prepare and read by the Render of the same view.
#include <cstdint>

#include "kernel/rendering/renderalgorithm/renderalgorithm.h"
#include "kernel/assets/terrain/terrainusersector.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "libs/toolbox/frustum.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class Entity;
class Light;
class PivotNode;
class RenderEffect;
class TerrainAsset;
class TerrainNode;
class TerrainSector;
struct AABB;
struct OcclusionQueryRecord;
template <class T>
class SpatialTree;

// The render options the pipes read by key ("renderOptions_..."), with the
// value an absent option takes.
bool GetRenderOptionTruth(const char* key, bool fallback);
int GetRenderOptionWord(const char* key, int fallback);

// The effect at that index of the effect table, or null.
RenderEffect* GetTableEffect(int index);

// A terrain node of the view and what its terrain found visible: its user
// sectors and their render sectors, nearest first.
struct TerrainRecord {
  TerrainRecord();
  TerrainNode* node;
  vec<TerrainSector*> sectors;
  TerrainRenderOutput visible;
};

// Gives every visible render sector and overlay patch of the terrain the
// light configuration of the first two lights (in list order) that touch
// its bounds.
void AssignTerrainLights(TerrainAsset& terrain, const TerrainRenderOutput& visible, const vec<Light*>& lights,
                         const Vector& eye);

// One view's asynchronous query of the scene's pivot tree: its result
// buffer (which grows by a tenth after a frame that filled it), its slot
// and whether this frame's results were collected.
struct PivotQuery {
  explicit PivotQuery(int capacity);
  // Clears the collected flag and starts the query (no slot without tree).
  void Start(SpatialTree<PivotNode>* tree, const Frustum& frustum, float scale);
  // Once a frame: waits for the query and keeps the enabled, visible nodes
  // that have render instances (and, with reflectedOnly, are included in
  // reflections). False when this frame's results were already collected.
  bool Collect(SpatialTree<PivotNode>* tree, bool reflectedOnly, vec<Entity*>& out);

  vec<PivotNode*> results;
  int handle;
  int capacity;
  uint8_t collected;
};

// The planar reflection of a view: the water plane, the mirrored camera
// with its clipped projection and frustum, and the lists drawn with it.
struct ReflectionContext {
  ReflectionContext();
  ~ReflectionContext();
  void ClearTerrain();

  uint8_t reflectionOn;
  uint8_t refractionOn;
  Vector4 planePoint;
  Vector4 planeNormal;
  Matrix44 reflectionView;
  Matrix44 reflectionProjection;
  Vector4 reflectionEye;
  Frustum reflectionFrustum;
  RenderBuckets reflectionBuckets;  // its bloom list stays empty
  vec<TerrainRecord*> reflectionTerrain;
};

class RenderPipe : public RenderAlgorithm {
public:
  static constexpr int kMemoryCategory = 88;
  static constexpr int kDebugListCount = 4;
  static constexpr int kQueryResultCapacity = 3000;
  typedef bool (*NodeFilter)(Entity* node);

  RenderPipe();
  ~RenderPipe() override { ClearTerrainRecords(); }

  // The debug pass, drawn onto the back buffer after the picture.
  virtual void DrawDebugVisualisation();

  // The per-frame steps of the visibility work, in the order the pipes
  // call them. Each wait and each collection happens once a frame however
  // often its step is reached.
  // Starts the main view's query on the scene's pivot tree in a job.
  void StartMainQuery();
  // Rasterises the view's occluders (render option occlusion culling).
  void SetupOcclusion();
  // Waits for the main query and keeps the enabled, visible nodes that
  // have render instances.
  void CollectCandidates();
  // Tests the candidates' boxes (the lights' spheres) against the
  // occluders: more than 16 in up to four jobs, else at once; then starts
  // the frame's physics.
  void StartCandidateOcclusion();
  void StartLightOcclusion();
  void WaitCandidateOcclusion();
  void WaitLightOcclusion();
  void WaitOcclusionBuffer();
  // Starts the frame's physics steps unless the scene is stopped (cloth
  // first, each scene once a frame) and takes the cloth results when that
  // job is already done.
  void StartPhysicsSimulation();
  // The buckets, bloom and particle lists of the visible candidates,
  // without per-instance light configurations.
  void BuildRenderListsNoLights();
  // The same, and each drawn mesh instance gets the light configuration of
  // the first two (in priority order) of the lights in `lights` that touch
  // its node's box, or, when three or more do, of those that touch its own.
  void BuildRenderLists();
  // Every particle instance of the lists takes the occlusion boxes of its
  // type in the view, nearest first.
  void UpdateParticleOccluders();

  // The occlusion jobs started this frame and their records.
  static int GetCandidateJobCount();
  static int GetLightJobCount();
  static const OcclusionQueryRecord& GetCandidateQueryRecord(int job);

  RenderBuckets& GetLists() { return lists; }
  vec<RenderRecord>& GetBucket(int type) { return lists.buckets[type]; }
  vec<RenderInstance*>& GetBloomList() { return lists.bloomList; }
  vec<RenderInstance*>& GetParticleInstances() { return particleInstances; }
  vec<RenderInstance*>& GetBloomParticles() { return bloomParticles; }
  vec<RenderRecord*>& GetDebugList(int index) { return debugLists[index]; }
  vec<Entity*>& GetCandidates() { return candidates; }
  vec<Entity*>& GetReflectionCandidates() { return reflectionCandidates; }
  const ReflectionContext& GetReflection() const { return reflection; }
  vec<Light*>& GetLights() { return lights; }
  const vec<TerrainRecord*>& GetTerrainRecords() const { return terrainBlocks; }
  vec<uint8_t>& GetCandidateVisible() { return candidateVisible; }
  vec<uint8_t>& GetLightVisible() { return lightVisible; }
  const Vector4& GetAmbient() const { return ambient; }
  Light* GetDirectionalLight() const { return directionalLight; }
  const Str& GetName() const { return name; }
  void SetNodeFilter(NodeFilter filter) { nodeFilter = filter; }

protected:
  void BuildLists(bool withLights);
  // One record per terrain node with a terrain asset that the node filter
  // lets through, culled against the view frustum.
  void CollectTerrainRecords(bool withLights);
  void ClearTerrainRecords();
  // A new record of the node's visible sectors and render sectors in the
  // frustum, unsorted.
  static TerrainRecord* MakeTerrainRecord(TerrainNode* node, const Frustum& frustum);

  Str name;
  Vector4 ambient;
  vec<Entity*> candidates;
  vec<const AABB*> candidateBoxes;
  vec<uint8_t> candidateVisible;
  vec<Vector4> lightBoxes;
  vec<uint8_t> lightVisible;
  RenderBuckets lists;
  vec<RenderRecord*> debugLists[kDebugListCount];
  vec<RenderInstance*> particleInstances;
  vec<RenderInstance*> bloomParticles;
  Light* directionalLight;
  vec<Light*> lights;
  vec<TerrainRecord*> terrainBlocks;
  ReflectionContext reflection;
  vec<Entity*> reflectionCandidates;
  PivotQuery mainQuery;
  PivotQuery reflectionQuery;
  uint8_t occlusionReady;
  uint8_t occlusionJobsWaited;
  uint8_t lightOcclusionJobsWaited;
  NodeFilter nodeFilter;
};
