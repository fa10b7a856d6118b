/*
 * Finds what casts a light's shadow into the camera's view and builds the matrix that takes world
 * points into that light's shadow map. SetUpShadowMap drives it: CollectShadowCasters narrows the
 * view volume step by step and fills the caster set, ComputeLightSpace orients the resulting body,
 * and a perspective fitted round its vertices completes the matrix. The steps share one set of
 * scratch lists without a lock, so two set-ups must not overlap.
 */
#include "kernel/rendering/lighting/shadowsetup.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/lighting/deferredlightmanager.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/basemodel.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/terrainnode.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/toolbox/geometry.h"
#include "libs/toolbox/hullbuilder.h"
#include "libs/toolbox/logsink.h"

namespace {

const int kSetUpScratchCategory = 88;
const float kSetUpLightFrustumNear = 0.05f;
const float kSetUpParallelEpsilon = 0.00001f;
const float kSetUpMinSine = 0.0001f;
const float kSetUpParallelViewDistance = 1000.0f;
// PlaneListExtrudeAlongDirection sweeps 500 times the direction's length.
const float kSetUpSweepUnits = 500.0f;

// The process-wide scratch bodies, reused on every call.
struct ShadowScratch {
  // Indexed by ShadowDebugBody. Each stage keeps its own slot after the call, so the debug drawing
  // can show any of them.
  PlaneList bodies[SHADOWDEBUG_COUNT];
  // Holds the middle result of SetUpExtrudeTowardsLight for point and spot lights, so it must not
  // be passed in there.
  PlaneList extruded{kSetUpScratchCategory, ALLOCATOR_DEFAULT};
  PlaneList body{kSetUpScratchCategory, ALLOCATOR_DEFAULT};
  vec<Vector4> vertices{kSetUpScratchCategory, ALLOCATOR_DEFAULT};
  vec<PivotNode*> found{kSetUpScratchCategory, ALLOCATOR_DEFAULT};
  vec<TerrainSector*> inside{kSetUpScratchCategory, ALLOCATOR_DEFAULT};
  vec<TerrainSector*> crossing{kSetUpScratchCategory, ALLOCATOR_DEFAULT};
};

ShadowScratch& SetUpScratch() {
  static ShadowScratch scratch;
  return scratch;
}

// Any other light type is handled as directional, with parallel rays along its world z axis.
bool SetUpIsPositional(const Light* light) {
  return light->GetLightType() == LIGHT_POINT || light->GetLightType() == LIGHT_SPOT;
}

Vector SetUpWorldZAxis(const Matrix44& world) { return world.GetRow(2).GetNormalized(); }

// A projective transform of a point, divided by its w.
Vector SetUpProjectPoint(const Matrix44& m, const Vector& p) {
  const Vector4 q = m.Transform(Vector4(p, 1.0f));
  const float w = q.w != 0.0f ? q.w : 1.0f;
  return Vector(q.x / w, q.y / w, q.z / w);
}

float SetUpSafeSqrt(float value) {
  if (value < 0.0f) {
    FormLogLine("Invalid Sqrt argument");
    return 0.0f;
  }
  return std::sqrt(value);
}

// What the set-up reads of the light once per call.
struct LightFrame {
  Light* light;
  bool positional;
  Vector position;
  Vector towardsLight;  // the reverse of the light's world z axis
  PlaneList* frustum;   // point and spot lights, else null
  float sweepScale;     // directional sweeps reach across the scene box
};

// L: the clip-space box through the inverse of the light's cone projection,
// then into the world.
void SetUpBuildLightFrustum(Light* light, PlaneList& out) {
  Gfx* gfx = Gfx::GetInstance();
  const AABB clip = gfx ? gfx->GetClipSpaceBox() : AABB(Vector4(-1, -1, 0, 1), Vector4(1, 1, 1, 1));
  out.SetFromAABB(clip);
  const Matrix44 projection =
      MatrixPerspectiveFovLH(2.0f * light->GetOuterConeAngle(), kSetUpLightFrustumNear, light->GetRange(), 1.0f);
  // Vectors are rows, so the factors apply left to right: clip space to the light's view, then to
  // the world.
  out.Transform(projection.GetInverse() * light->GetWorldMatrix());
}

// (body extruded towards the light, within L for point and spot lights)
// within the bounding volume; extrudedOut keeps the extruded body itself.
void SetUpExtrudeTowardsLight(const LightFrame& frame, const PlaneList& body, const PlaneList& bounds, PlaneList& extrudedOut,
                         PlaneList& out) {
  out.Clear();
  if (body.IsEmpty()) {
    extrudedOut.Clear();
    return;
  }
  if (frame.positional) {
    // The body grows to take in the light's position, so whatever stands between the light and the
    // visible part is inside; the light's frustum then cuts off what its cone does not reach.
    PlaneListExtendByPoint(body, Vector4(frame.position, 1.0f), extrudedOut);
    PlaneList& within = SetUpScratch().extruded;
    extrudedOut.Intersect(*frame.frustum, within);
    within.Intersect(bounds, out);
  } else {
    // The w of 0 marks a direction: parallel rays have no source point, so the body is swept and
    // the bounds cut the sweep.
    PlaneListExtrudeAlongDirection(body, Vector4(frame.towardsLight * frame.sweepScale, 0.0f), extrudedOut);
    extrudedOut.Intersect(bounds, out);
  }
}

// S: the quad tree's root bounds merged with every terrain's world box;
// false when the tree's bounds are no box.
bool SetUpSceneBox(AABB& out) {
  SceneServices* scene = GetCurrentScene();
  SpatialTree<PivotNode>* tree = scene ? scene->GetPivotTree() : nullptr;
  if (!tree || tree->GetCellCount() == 0 || !tree->GetCell(0).box.IsValid()) return false;
  out = tree->GetCell(0).box;
  for (TerrainNode* terrain : TerrainNode::GetAll()) out.Merge(terrain->GetWorldBounds());
  return true;
}

// Step 6: a record per casting terrain with its sectors touching the first
// body; casterBox grows by their boxes.
void SetUpCollectTerrainCasters(const PlaneList& firstBody, ShadowCasterSet& set, AABB& casterBox) {
  ShadowScratch& scratch = SetUpScratch();
  for (TerrainNode* terrain : TerrainNode::GetAll()) {
    if (!terrain->GetCastShadows()) continue;
    // When the list cannot grow, collecting ends with the terrains recorded so far.
    if (!set.customCasters.PushBack(ShadowCustomCaster())) return;
    ShadowCustomCaster& record = set.customCasters[set.customCasters.Count() - 1];
    record.node = terrain;
    scratch.inside.Clear();
    scratch.crossing.Clear();
    terrain->CollectSectorsByPlanes(firstBody, scratch.inside, scratch.crossing);
    for (const vec<TerrainSector*>* list : {&scratch.inside, &scratch.crossing}) {
      for (TerrainSector* sector : *list) {
        record.sectors.PushBack(sector);
        casterBox.Merge(terrain->GetSectorBounds(sector));
      }
    }
  }
}

// Step 10: the mesh casters of the nodes the query body holds.
void SetUpCollectMeshCasters(const PlaneList& queryBody, const Vector& eye, ShadowCasterSet& set, AABB& casterBox) {
  SceneServices* scene = GetCurrentScene();
  SpatialTree<PivotNode>* tree = scene ? scene->GetPivotTree() : nullptr;
  if (!tree) return;
  MasterRA* master = MasterRA::GetInstance();
  const GfxEffectValues* values = master ? master->GetGfxEffect() : nullptr;
  const float lodFactor = values ? values->globalGeometryLodFactor : 1.0f;
  const int lodMode = values ? values->geometryLodMode : 0;
  ShadowScratch& scratch = SetUpScratch();
  scratch.found.Clear();
  tree->QueryPlaneList(queryBody, scratch.found);
  for (PivotNode* node : scratch.found) {
    RenderInstanceSet* instances = node->GetRenderInstances();
    if (!instances || !node->IsEnabledInHierarchy() || !node->IsVisible()) continue;
    BaseModel* model = CastToBaseModel(node);
    // A node that is no model, or a model without a first resolution, uses level 0; a negative
    // level drops the node.
    const int level = model && model->GetModelRes(0) ? model->SelectLod(eye, lodFactor, lodMode) : 0;
    if (level < 0) continue;
    for (int i = 0; i < instances->GetInstanceCount(); ++i) {
      RenderInstance* instance = instances->GetInstance(i);
      const TextureSheet* sheet = CastToTextureSheet(instance->sheet);
      if (instance->lod != level || !sheet || sheet->Values().renderType == RENDERTYPE_SKYBOX) continue;
      if (sheet->Values().castShadow) set.items.PushBack(instance);
      // Receivers widen the box without joining the items: the final body must also cover the
      // surfaces on which the shadows land.
      if (sheet->Values().castShadow || sheet->Values().receiveShadow) casterBox.Merge(node->GetWorldBounds());
    }
  }
}

void SetUpDrawDebugBody(Camera* camera) {
  if (!camera->m_drawDebugInfo) return;
  const int level = camera->m_drawDebugLevel;
  if (level < 0 || level >= SHADOWDEBUG_COUNT) return;
  SetUpScratch().bodies[level].DebugDraw(Vector4(1.0f, 1.0f, 0.0f, 1.0f), Vector4(1.0f, 1.0f, 0.0f, 0.25f), true);
}

bool SetUpHasAlphaColourTexture(const RenderInstance* item) {
  const TextureSheet* sheet = CastToTextureSheet(item->sheet);
  const TextureBuffer* colour = sheet ? sheet->GetTextureBuffer(MAPSLOT_DIFFUSE) : nullptr;
  return colour && colour->HasAlpha();
}

}  // namespace

Camera* GetShadowSetUpCamera() {
  MasterRA* master = MasterRA::GetInstance();
  return master ? CastToCamera(master->GetCamera()) : nullptr;
}

// Works in three rounds: the visible scene volume extended towards the light finds terrain, the
// part above the ground finds meshes, and the part within the caster box gives the final body.
// Each round reads the results of the one before.
void CollectShadowCasters(Light* light, Camera* camera, ShadowCasterSet& set, PlaneList& body) {
  ShadowScratch& scratch = SetUpScratch();
  PlaneList* b = scratch.bodies;
  body.Clear();
  // All stages are emptied first, so after an early return the debug drawing shows no body of an
  // earlier light.
  for (PlaneList& list : scratch.bodies) list.Clear();
  const bool positional = SetUpIsPositional(light);
  // For a directional light the range serves as the shadow distance: it replaces the camera's far
  // clip as the depth of the view volume.
  camera->BuildFrustumPolygons(b[SHADOWDEBUG_VIEW], positional ? camera->GetFarClip() : light->GetRange());
  AABB sceneBox;
  if (!SetUpSceneBox(sceneBox)) {
    SetUpDrawDebugBody(camera);
    return;
  }
  b[SHADOWDEBUG_SCENE].SetFromAABB(sceneBox);
  const PlaneList& sceneBody = b[SHADOWDEBUG_SCENE];
  b[SHADOWDEBUG_VIEW].Intersect(sceneBody, b[SHADOWDEBUG_VIEW_IN_SCENE]);
  if (positional) SetUpBuildLightFrustum(light, b[SHADOWDEBUG_LIGHT]);
  // The sweep covers 500 units per unit of direction length, so the scale stretches it to twice
  // the scene diagonal: a diagonal of 1000 gives 2 * 1000 / 500 = 4, a reach of 2000. Small scenes
  // stay at scale 1.
  const LightFrame frame = {light,
                            positional,
                            light->GetWorldPos(),
                            -SetUpWorldZAxis(light->GetWorldMatrix()),
                            positional ? &b[SHADOWDEBUG_LIGHT] : nullptr,
                            std::max(1.0f, 2.0f * sceneBox.GetDiagonalLength() / kSetUpSweepUnits)};
  SetUpExtrudeTowardsLight(frame, b[SHADOWDEBUG_VIEW_IN_SCENE], sceneBody, b[SHADOWDEBUG_FIRST_EXTRUDED],
                      b[SHADOWDEBUG_FIRST_BODY]);
  AABB casterBox;
  SetUpCollectTerrainCasters(b[SHADOWDEBUG_FIRST_BODY], set, casterBox);
  // The ground is the higher of the scene's floor and the lowest terrain caster box: -50 and 10
  // give 10. Without terrain casters the box is still invalid and the floor stays.
  float ground = sceneBox.min.y;
  if (casterBox.IsValid() && casterBox.min.y > ground) ground = casterBox.min.y;
  b[SHADOWDEBUG_GROUNDED].Assign(b[SHADOWDEBUG_VIEW_IN_SCENE]);
  // Keeps the part above the ground height.
  b[SHADOWDEBUG_GROUNDED].ClipByPlane(Plane(0.0f, -1.0f, 0.0f, ground));
  SetUpExtrudeTowardsLight(frame, b[SHADOWDEBUG_GROUNDED], sceneBody, b[SHADOWDEBUG_GROUNDED_EXTRUDED],
                      b[SHADOWDEBUG_QUERY_BODY]);
  SetUpCollectMeshCasters(b[SHADOWDEBUG_QUERY_BODY], camera->GetWorldPos(), set, casterBox);
  // A set holding only terrain records gets no body here, and SetUpShadowMap then clears it.
  if (set.items.Count() > 0 && casterBox.IsValid()) {
    b[SHADOWDEBUG_CASTER_BOX].SetFromAABB(casterBox);
    b[SHADOWDEBUG_GROUNDED].Intersect(b[SHADOWDEBUG_CASTER_BOX], b[SHADOWDEBUG_FOCUS]);
    SetUpExtrudeTowardsLight(frame, b[SHADOWDEBUG_FOCUS], b[SHADOWDEBUG_CASTER_BOX], b[SHADOWDEBUG_FOCUS_EXTRUDED],
                        b[SHADOWDEBUG_FINAL]);
    body.Assign(b[SHADOWDEBUG_FINAL]);
  }
  SetUpDrawDebugBody(camera);
}

bool ComputeLightSpace(Light* light, Camera* camera, const PlaneList& body, Matrix44& lightSpace, Vector& nearest) {
  const Vector view = SetUpWorldZAxis(camera->GetWorldMatrix());
  const Vector towardsLight = -SetUpWorldZAxis(light->GetWorldMatrix());
  Vector x = view.Cross(towardsLight);
  // With the view along the light the cross product vanishes, so the camera's up axis,
  // perpendicular to the view, stands in.
  x = x.LengthSquared() < kSetUpParallelEpsilon ? camera->GetWorldMatrix().GetRow(1).GetNormalized() : x.GetNormalized();
  const Vector z = x.Cross(towardsLight);
  Matrix44 axes;
  for (int row = 0; row < 3; ++row) {
    axes.At(row, 0) = x[row];
    axes.At(row, 1) = towardsLight[row];
    axes.At(row, 2) = z[row];
  }
  if (SetUpIsPositional(light)) {
    // Into the light's own view (its world z axis ahead), through its
    // perspective, where its rays run parallel to +z; then a quarter turn
    // about x makes the direction towards the light the height axis, as
    // for a directional light.
    Matrix44 translation;
    translation.MakeTranslation(-light->GetWorldPos());
    const Matrix44& world = light->GetWorldMatrix();
    Matrix44 lightView;
    for (int column = 0; column < 3; ++column) {
      const Vector axis = Vector(world.GetRow(column)).GetNormalized();
      for (int row = 0; row < 3; ++row) lightView.At(row, column) = axis[row];
    }
    // Maps (x, y, z) to (x, -z, y): (0.2, 0.4, 0.9) becomes (0.2, -0.9, 0.4). Depth from the light
    // turns into negative height, so nearer points lie higher.
    Matrix44 quarterTurn;
    quarterTurn.At(1, 1) = 0.0f;
    quarterTurn.At(2, 2) = 0.0f;
    quarterTurn.At(2, 1) = -1.0f;
    quarterTurn.At(1, 2) = 1.0f;
    lightSpace = translation * lightView *
                 MatrixPerspectiveFovLH(2.0f * light->GetOuterConeAngle(), 1.0f, light->GetRange(), 1.0f) *
                 quarterTurn;
  } else {
    lightSpace = axes;
  }
  vec<Vector4>& vertices = SetUpScratch().vertices;
  vertices.Clear();
  body.CollectVertices(vertices);
  if (vertices.Count() == 0) return false;
  const Vector eye = camera->GetWorldPos();
  Vector q = vertices[0].GetVector();
  for (const Vector4& v : vertices)
    if ((v.GetVector() - eye).LengthSquared() < (q - eye).LengthSquared()) q = v.GetVector();
  nearest = SetUpProjectPoint(lightSpace, q);
  // A perspective bends directions differently at each place, so the view direction is measured at
  // q as the difference of two projected points. The result points against the view.
  const Vector r = nearest - SetUpProjectPoint(lightSpace, q + view);
  const Vector up(0.0f, 1.0f, 0.0f);
  const Vector side = r.Cross(up);
  const Vector a = r.LengthSquared() < kSetUpParallelEpsilon || side.LengthSquared() < kSetUpParallelEpsilon
                       ? Vector(1.0f, 0.0f, 0.0f)
                       : side.GetNormalized();
  const Vector b = a.Cross(up);
  Matrix44 turn;
  // With a level view along world +z and a directional light straight above, the axes send the
  // view to -z, r is (0, 0, 1), a is (-1, 0, 0) and b is (0, 0, -1), so the turn flips x and z and
  // the view ends on +z. Row 1 stays untouched, which keeps the height.
  for (int column = 0; column < 3; ++column) {
    turn.At(0, column) = a[column];
    turn.At(2, column) = b[column];
  }
  lightSpace = lightSpace * turn;
  return true;
}

namespace {

std::atomic<bool> g_unsortedCastersReported{false};

// A list that cannot be sorted draws in its given order: right, only slower.
void ReportUnsortedCasters(int64_t count) {
  if (g_unsortedCastersReported.exchange(true)) return;
  FormLogLine("[Shadow] No scratch memory to sort %lld shadow casters; they draw unsorted\n",
              static_cast<long long>(count));
}

}  // namespace

void ResetShadowSortReport() { g_unsortedCastersReported = false; }

void SortShadowCasterItems(RenderInstance** first, RenderInstance** last) {
  // The group word in the high half, the position in the low half: 32 bits
  // of position keep the order of lists of any length.
  const int64_t count = last - first;
  if (count <= 0) return;
  vec<uint64_t> keys(kSetUpScratchCategory, ALLOCATOR_DEFAULT);
  vec<RenderInstance*> sorted(kSetUpScratchCategory, ALLOCATOR_DEFAULT);
  // Both reservations come before the list is touched, so a failure leaves it in its given order
  // and the pushes below need no check.
  if (count > vec<uint64_t>::kMaxCount || !keys.Reserve(static_cast<int>(count)) ||
      !sorted.Reserve(static_cast<int>(count))) {
    ReportUnsortedCasters(count);
    return;
  }
  for (int64_t i = 0; i < count; ++i) {
    const RenderInstance* item = first[i];
    // Bit 31 is flag bit 26, bit 30 hardware skinning, bits 16 to 29 part of the sheet's address.
    // With the flag set, no skinning, low address bits 0x0008 and position 3, the group is
    // 0x80020000 and the key 0x8002000000000003. Sheets that agree in those address bits share a
    // group.
    uint32_t group = ((item->flags >> 26) & 1u) << 31;
    if (item->kind == RENDERINSTANCE_SKINNED_HW) group |= 1u << 30;
    group |= static_cast<uint32_t>((reinterpret_cast<uintptr_t>(item->sheet) >> 2) & 0x3FFFu) << 16;
    keys.PushBack(static_cast<uint64_t>(group) << 32 | static_cast<uint64_t>(i));
  }
  // The position makes the keys unique, so a plain sort keeps the list order within a group.
  std::sort(keys.begin(), keys.end());
  for (uint64_t key : keys) sorted.PushBack(first[key & 0xFFFFFFFFu]);
  std::copy(sorted.begin(), sorted.end(), first);
}

void SetUpShadowMap(Light* light, ShadowCasterSet& set) {
  Camera* camera = GetShadowSetUpCamera();
  set.Clear();
  if (!light || !camera) return;
  ShadowScratch& scratch = SetUpScratch();
  PlaneList& body = scratch.body;
  CollectShadowCasters(light, camera, set, body);
  Matrix44 lightSpace;
  Vector nearest;
  if (body.IsEmpty() || !ComputeLightSpace(light, camera, body, lightSpace, nearest)) {
    set.Clear();
    return;
  }
  vec<Vector4>& points = scratch.vertices;
  points.Clear();
  body.CollectVertices(points);
  AABB box;
  for (Vector4& p : points) {
    p = Vector4(SetUpProjectPoint(lightSpace, p.GetVector()), 1.0f);
    box.ExtendByPoint(p);
  }
  const float nearClip = camera->GetNearClip();
  // The distance of the projection centre starts as the near clip plus the root of near clip times
  // depth: 1 and 100 give 1 + 10 = 11. Dividing by the sine of the angle between view and light
  // keeps 11 at 90 degrees and gives 22 at 30.
  float n = nearClip + SetUpSafeSqrt(nearClip * (box.max.z - box.min.z));
  const float d = -SetUpWorldZAxis(camera->GetWorldMatrix()).Dot(SetUpWorldZAxis(light->GetWorldMatrix()));
  // Here the sine goes to zero, so a fixed, distant centre makes the projection almost parallel
  // instead.
  if (std::fabs(std::fabs(d) - 1.0f) <= kSetUpParallelEpsilon) {
    n = kSetUpParallelViewDistance;
  } else {
    // Rounding can carry the cosine just past 1, where acos gives NaN; the clamp prevents that.
    n /= std::max(std::sin(std::acos(std::min(1.0f, std::max(-1.0f, d)))), kSetUpMinSine);
  }
  const Vector centre =
      SetUpIsPositional(light)
          ? Vector(nearest.x, nearest.y, box.min.z - n)
          : Vector(lightSpace.TransformPoint(camera->GetWorldPos()).x, (box.min.y + box.max.y) * 0.5f, box.min.z - n);
  AABB hits;
  // Each vertex is projected from the centre on to the near plane to find the window. With the
  // centre 11 before the plane, a vertex 22 ahead and 4 aside has t = 0.5 and lands 2 aside.
  for (const Vector4& p : points) {
    const Vector ray = p.GetVector() - centre;
    if (std::fabs(ray.z) < kSetUpParallelEpsilon) continue;
    const float t = (box.min.z - centre.z) / ray.z;
    hits.ExtendByPoint(centre + ray * t);
  }
  const float zn = box.min.z - centre.z;
  const float zf = box.max.z - centre.z;
  const Matrix44 projection =
      MatrixPerspectiveOffCenterLH(Vector(hits.min.x - centre.x, hits.min.y - centre.y, zn),
                                   Vector(hits.max.x - centre.x, hits.max.y - centre.y, zf));
  Matrix44 translation;
  translation.MakeTranslation(-centre);
  Gfx* gfx = Gfx::GetInstance();
  // The order matters: light space first, then the centre moved to the origin, where the
  // projection has its eye, and the device's adjustment last.
  light->shadowMatrix = lightSpace * translation * projection *
                        (gfx ? gfx->GetShadowProjectionAdjust() : Matrix44::Identity());
  // Sorting must precede the split, which is an index into the sorted list. Items before it have
  // no alpha texture, those from it on may be of either kind; with no alpha item it equals the
  // count.
  SortShadowCasterItems(set.items.begin(), set.items.end());
  set.alphaSplit = set.items.Count();
  for (int i = 0; i < set.items.Count(); ++i) {
    if (SetUpHasAlphaColourTexture(set.items[i])) {
      set.alphaSplit = i;
      break;
    }
  }
}
