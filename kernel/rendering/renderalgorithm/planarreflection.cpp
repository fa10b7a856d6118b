/*
 * Prepares and draws the images that planar reflection and water refraction need, as two small
 * deferred frames beside the main one. For each view a plane is chosen from the scene's proxies,
 * and the camera is mirrored in it. Objects found in the mirrored frustum fill the reflection
 * lists, while the refraction lists are filtered from the main view's own. The plane must be
 * chosen first, because that step also empties the previous view's reflection lists. Both passes
 * put their matrices into the shared render view and push render state, then put both back, so the
 * main frame continues as before.
 */
#include "kernel/rendering/renderalgorithm/planarreflection.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/lighting/deferredlightmanager.h"
#include "kernel/rendering/renderalgorithm/deferredra.h"
#include "kernel/rendering/renderalgorithm/deferredrows.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/rendereffect/redeferredlightlayer.h"
#include "kernel/scenegraph/basemodel.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/terrainnode.h"
#include "libs/memory/allocatorids.h"

namespace {

const int kReflectionsPlanar = 1;
// The reflection type of a texture sheet. It is a separate scale from the render option above,
// though both values are 1.
const int kPlaneReflection = 1;
// The reflected models choose their level of detail in this mode.
const int kReflectionLodMode = 4;
// Target entries of the passes.
const int kPassDepthInfoTarget = 3;
// The light layers write both buffers at once; they are resolved from render targets 0 and 1 in
// this order.
const int kPassLightTargets[2] = {4, 5};
const int kRefractionTarget = 7;
const int kRefractionDepthTarget = 8;
const int kReflectionTarget = 9;
// The mirrored view turns every triangle's winding: counter-clockwise
// faces are culled.
const int kMirroredCullMode = 3;
// The refraction clips this far beyond the water surface.
const float kRefractionClipOffset = 0.1f;
const float kPassBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const uint32_t kClearColour = 1;
const uint32_t kClearDepthStencil = 6;

// Moves the point by twice its signed distance to the plane n.p + d = 0, so n must have unit
// length. With n = (0, 1, 0) and d = -2, a point at height 5 is 3 above the plane and lands at 5 -
// 6 = -1.
Vector MirrorPoint(const Vector& p, const Vector& n, float d) { return p - n * (2.0f * (p.Dot(n) + d)); }

// The last term is chosen so that the plane equation gives zero at the point. The normal's
// direction decides which side counts as in front.
Plane PlaneThrough(const Vector& point, const Vector& normal) {
  return Plane(normal.x, normal.y, normal.z, -normal.Dot(point));
}

bool SheetReflectsByPlane(const RenderInstance* instance) {
  const TextureSheet* sheet = CastToTextureSheet(instance->sheet);
  return sheet && sheet->GetEffectiveReflectionType() == kPlaneReflection;
}

bool BucketReflectsByPlane(const vec<RenderRecord>& bucket) {
  for (const RenderRecord& record : bucket)
    if (SheetReflectsByPlane(record.instance)) return true;
  return false;
}

// Null without a renderer as well as without an active effect, so each caller has its own default:
// a detail factor of 1, proxies compared in 3D, the view's own far distance.
const GfxEffectValues* ActiveGfxEffect() {
  MasterRA* master = MasterRA::GetInstance();
  return master ? master->GetGfxEffect() : nullptr;
}

}  // namespace

// Mirrors the camera's position and axes in the plane, then bends the projection's near plane onto
// it. The normal must have unit length, which ChooseReflectionPlane ensures.
ReflectedCamera MakeReflectedCamera(const Matrix44& cameraWorld, const Matrix44& projection, const Vector4& planePoint,
                                    const Vector4& planeNormal) {
  const Vector n = planeNormal.GetVector();
  const float d = -n.Dot(planePoint.GetVector());
  // The camera looks along its local Z axis with Y up.
  const Vector eye = cameraWorld.GetTranslation();
  const Vector mirroredEye = MirrorPoint(eye, n, d);
  // Directions are mirrored as points one axis length from the eye. Subtracting the mirrored eye
  // afterwards cancels the plane's offset and leaves the mirrored direction.
  const Vector target = MirrorPoint(eye + cameraWorld.GetRow(2), n, d);
  const Vector upPoint = MirrorPoint(eye + cameraWorld.GetRow(1), n, d);
  const Vector forward = (target - mirroredEye).GetNormalized();
  const Vector up = (upPoint - mirroredEye).GetNormalized();
  // With the rows in this order, forward x up keeps the mirror's flipped
  // handedness: the mirrored right axis is the camera's right axis mirrored.
  const Vector right = forward.Cross(up).GetNormalized();
  ReflectedCamera out;
  const Vector rows[4] = {right, up, forward, mirroredEye};
  for (int r = 0; r < 4; ++r) {
    out.world.At(r, 0) = rows[r].x;
    out.world.At(r, 1) = rows[r].y;
    out.world.At(r, 2) = rows[r].z;
    // Vectors are rows here, so the translation row ends in 1 and the three axes end in 0.
    out.world.At(r, 3) = r == 3 ? 1.0f : 0.0f;
  }
  // The mirrored axes are still perpendicular and of unit length, so the orthonormal inverse holds
  // although the handedness is flipped.
  const Matrix44 view = out.world.GetOrthonormalInverse();
  // The clip plane has to be in the mirrored camera's view space. With the real eye above the
  // water the mirrored one is below it, and without this plane whatever lies between that eye and
  // the surface would cover the reflection.
  const Vector viewPoint = view.TransformPoint(planePoint.GetVector());
  const Vector viewNormal = view.TransformDirection(n).GetNormalized();
  out.projection = projection;
  out.projection.SetObliqueNearPlane(PlaneThrough(viewPoint, viewNormal).AsVector4());
  return out;
}

// Brings the eye into the proxy's local space, where its bounds are an axis-aligned box, so the
// result is in the proxy's local units. In 2D the local height is set to zero, so an eye high
// above a pond ranks like one at its level.
float ReflectionProxyDistance(const ReflectionProxyInfo& proxy, const Vector& eye, bool in2D) {
  Vector local = proxy.world.GetInverse().TransformPoint(eye);
  if (in2D) local.y = 0.0f;
  return proxy.localBounds.DistanceToPoint(Vector4(local, 1.0f));
}

bool CompareReflectionProxies(const ReflectionProxyInfo& a, const ReflectionProxyInfo& b, const Vector& eye,
                              bool in2D) {
  // Strictly less, so equal distances put neither proxy first, as std::sort requires of its
  // comparison.
  return ReflectionProxyDistance(a, eye, in2D) < ReflectionProxyDistance(b, eye, in2D);
}

// True when the box lies wholly on the plane's negative side by a wide margin. The reach uses the
// full size of the box, not half, so the test errs towards keeping. For a cube of size 2 and an
// upward plane at height 0, a centre at -3 is behind (2 < 3), but one at -1.5 is not.
bool IsBoxBehindPlane(const Plane& q, const AABB& box) {
  const Vector extent = (box.max - box.min).GetVector();
  const float reach = extent.x * std::fabs(q.a) + extent.y * std::fabs(q.b) + extent.z * std::fabs(q.c);
  const float distance = q.SignedDistance(box.GetCenter());
  return reach < std::fabs(distance) && distance < 0.0f;
}

// The sphere's w is its radius, compared directly with the distance, so the plane's normal must
// have unit length. A sphere that just touches the plane is not behind it.
bool IsSphereBehindPlane(const Plane& q, const Vector4& sphere) {
  const float distance = q.SignedDistance(sphere);
  return sphere.w < std::fabs(distance) && distance < 0.0f;
}

// Widens pixels (left, top, right, bottom) by the target area that drawing this box may read, with
// bump as the largest shift in texture coordinates. False means the area cannot be bounded, and
// pixels is then untouched. True with pixels unchanged can mean that the box lies off the target.
bool AddRefractionReadBox(const AABB& objectBox, const Matrix44& worldViewProjection, float bump, int width,
                          int height, int pixels[4]) {
  // Filtered taps reach one texel beyond the coordinate; one more for the
  // half-texel offset and rounding.
  const float kFilterTexels = 2.0f;
  // The negated comparison also turns away a bump that is not a number, which a plain bump < 0
  // would let through.
  if (!objectBox.IsValid() || !(bump >= 0.0f) || bump > 1e6f) return false;
  float u0 = 1e30f, v0 = 1e30f, u1 = -1e30f, v1 = -1e30f;
  for (int i = 0; i < 8; ++i) {
    const Vector4 clip = worldViewProjection.Transform(Vector4(objectBox.GetCorner(i), 1.0f));
    // Every corner in front of the eye plane: the screen image of the box is
    // the hull of the corners' images.
    if (!(clip.w > 1e-6f)) return false;
    // Clip space runs from -1 to 1 with y up, texture space from 0 to 1 with y down. With w = 2, a
    // corner at x = 1, y = 1 lands at u = 0.75, v = 0.25.
    const float u = clip.x / clip.w * 0.5f + 0.5f, v = clip.y / clip.w * -0.5f + 0.5f;
    if (!std::isfinite(u) || !std::isfinite(v)) return false;
    u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
  }
  const auto pixel = [](float t, int size, float texels) {
    // Clamping to the target before the conversion to int keeps huge coordinates from overflowing
    // it.
    return std::max(0.0f, std::min(static_cast<float>(size), t * static_cast<float>(size) + texels));
  };
  // Rounded outwards so that partly covered pixels count. With a width of 512, u0 = 0.25 and bump
  // = 0.05, the edge is 0.2 * 512 - 2 = 100.4, which gives 100.
  const int left = static_cast<int>(std::floor(pixel(u0 - bump, width, -kFilterTexels)));
  const int top = static_cast<int>(std::floor(pixel(v0 - bump, height, -kFilterTexels)));
  const int right = static_cast<int>(std::ceil(pixel(u1 + bump, width, kFilterTexels)));
  const int bottom = static_cast<int>(std::ceil(pixel(v1 + bump, height, kFilterTexels)));
  if (right <= left || bottom <= top) return true;
  // An empty area is replaced, not joined: a union with the starting 0, 0, 0, 0 would stretch the
  // result to the top left corner.
  if (pixels[2] <= pixels[0] || pixels[3] <= pixels[1]) {
    pixels[0] = left, pixels[1] = top, pixels[2] = right, pixels[3] = bottom;
    return true;
  }
  pixels[0] = std::min(pixels[0], left), pixels[1] = std::min(pixels[1], top);
  pixels[2] = std::max(pixels[2], right), pixels[3] = std::max(pixels[3], bottom);
  return true;
}

// Tells whether drawing the box could touch the given pixel area. Doubt counts as yes, since a
// needless draw costs time but a missing one would leave a hole.
bool RefractionImageCanReach(const AABB& worldBox, const Matrix44& viewProjection, int width, int height,
                             const int pixels[4]) {
  if (pixels[2] <= pixels[0] || pixels[3] <= pixels[1]) return false;
  int image[4] = {0, 0, 0, 0};
  if (!AddRefractionReadBox(worldBox, viewProjection, 0.0f, width, height, image)) return true;
  // The right and bottom edges are exclusive, so areas that merely share an edge do not overlap. A
  // box off the target leaves the image at zeros, which fails here because the area's left edge is
  // not below 0.
  return image[0] < pixels[2] && pixels[0] < image[2] && image[1] < pixels[3] && pixels[1] < image[3];
}

// The zero normal stands for no plane chosen yet. MakeRefractionProjection then returns the
// projection unclipped, and the refraction lists drop nothing.
ReflectionContext::ReflectionContext()
    : reflectionOn(0),
      refractionOn(1),
      planePoint(0.0f, 0.0f, 0.0f, 1.0f),
      planeNormal(0.0f, 0.0f, 0.0f, 0.0f),
      reflectionEye(0.0f, 0.0f, 0.0f, 1.0f),
      reflectionTerrain(RenderPipe::kMemoryCategory, ALLOCATOR_DEFAULT) {}

ReflectionContext::~ReflectionContext() { ClearTerrain(); }

// The context owns its terrain records, unlike the refraction's terrain list, which borrows the
// main view's.
void ReflectionContext::ClearTerrain() {
  for (TerrainRecord* record : reflectionTerrain) delete record;
  reflectionTerrain.Clear();
}

// Resets the per-view reflection state, then takes the nearest proxy the eye can see the front of.
// The other reflection steps test reflectionOn, which stays 0 unless a proxy was found and the
// option asks for planar reflections.
void DeferredRA::ChooseReflectionPlane() {
  reflection.reflectionOn = 0;
  reflection.reflectionBuckets.Clear();
  reflection.ClearTerrain();
  reflection.refractionOn = 1;
  ReflectionProxySource* source = GetReflectionProxySource();
  MasterRA* master = MasterRA::GetInstance();
  if (!source || !master) return;
  vec<ReflectionProxyInfo> proxies(kMemoryCategory, ALLOCATOR_DEFAULT);
  source->CollectProxies(proxies);
  // Without a proxy the plane stays that of the last view that had one.
  if (proxies.Count() == 0) return;
  const RenderView& view = master->GetView();
  const Vector eye = view.eye.GetVector();
  const GfxEffectValues* gfxEffect = ActiveGfxEffect();
  const bool in2D = gfxEffect && gfxEffect->compareReflectionProxiesIn2D;
  std::sort(proxies.begin(), proxies.end(), [&](const ReflectionProxyInfo& a, const ReflectionProxyInfo& b) {
    return CompareReflectionProxies(a, b, eye, in2D);
  });
  // If every proxy is culled and seen from behind, the farthest one is used, so a plane is set
  // whenever there is a proxy.
  const ReflectionProxyInfo* chosen = &proxies[proxies.Count() - 1];
  for (const ReflectionProxyInfo& proxy : proxies) {
    const Vector position = proxy.world.GetTranslation(), normal = proxy.world.GetRow(1);
    // A proxy's local Y axis is its surface normal, and the eye is in front when its offset from
    // the proxy has a positive part along it. For an upward proxy at height 2, an eye at height 5
    // gives 5 - 2 = 3 and passes.
    if (!proxy.backfaceCulled || eye.Dot(normal) - normal.Dot(position) > 0.0f) {
      chosen = &proxy;
      break;
    }
  }
  // Stored before the reflection option is checked, because the refraction clips with this plane
  // even when reflections are off.
  reflection.planePoint = Vector4(chosen->world.GetTranslation(), 1.0f);
  reflection.planeNormal = Vector4(chosen->world.GetRow(1).GetNormalized(), 0.0f);
  RenderOptionsSource* options = GetRenderOptionsSource();
  if (!options || options->GetReflections() != kReflectionsPlanar) return;
  reflection.reflectionOn = 1;
  const ReflectedCamera mirrored = MakeReflectedCamera(view.viewMatrix.GetOrthonormalInverse(), view.projection,
                                                       reflection.planePoint, reflection.planeNormal);
  reflection.reflectionProjection = mirrored.projection;
  reflection.reflectionEye = Vector4(mirrored.world.GetTranslation(), 1.0f);
  reflection.reflectionView = mirrored.world.GetOrthonormalInverse();
  // The frustum wants a rotation: the mirrored right axis turned back.
  Matrix44 rotation = mirrored.world;
  for (int c = 0; c < 3; ++c) rotation.At(0, c) = -rotation.At(0, c);
  const float farDistance = gfxEffect ? gfxEffect->reflectionFarClipPlane : view.frustum.farDistance;
  reflection.reflectionFrustum.Set(reflection.reflectionEye, rotation.GetRotationQuat(), view.frustum.horizontalAngle,
                                   view.frustum.verticalAngle, farDistance);
}

void DeferredRA::StartReflectionQuery() {
  if (!reflection.reflectionOn) return;
  SceneServices* scene = GetCurrentScene();
  const GfxEffectValues* gfxEffect = ActiveGfxEffect();
  reflectionQuery.Start(scene ? scene->GetPivotTree() : nullptr, reflection.reflectionFrustum,
                        gfxEffect ? gfxEffect->globalGeometryLodFactor : 1.0f);
}

// The simulation is started from here only after a successful collection; without a planar
// reflection this step does nothing.
void DeferredRA::CollectReflectionCandidates() {
  if (!reflection.reflectionOn) return;
  SceneServices* scene = GetCurrentScene();
  if (!reflectionQuery.Collect(scene ? scene->GetPivotTree() : nullptr, true, reflectionCandidates)) return;
  StartPhysicsSimulation();
}

// Looks through the main view's visible lists for a surface that samples the planar reflection, so
// those lists must be filled first. DrawReflection tests reflectionOn but not this result.
void DeferredRA::DecideReflection() {
  needsReflection = 0;
  if (!reflection.reflectionOn) return;
  if (BucketReflectsByPlane(lists.buckets[RENDERTYPE_WATER])) {
    needsReflection = 1;
    return;
  }
  for (const TerrainRecord* record : terrainBlocks) {
    const TerrainAsset* terrain = record->node->GetTerrainAsset();
    if (record->visible.entries.Count() > 0 && terrain && terrain->NeedsPlaneReflection()) {
      needsReflection = 1;
      return;
    }
  }
  if (BucketReflectsByPlane(lists.buckets[RENDERTYPE_WET_SURFACE])) needsReflection = 1;
}

// Appends to the lists that ChooseReflectionPlane emptied, using the candidates the reflection
// query collected. The terrain records made here belong to the context, which deletes them.
void DeferredRA::BuildReflectionLists() {
  for (TerrainNode* node : TerrainNode::GetAll())
    if (node->m_includeInReflections && node->GetTerrainAsset())
      reflection.reflectionTerrain.PushBack(MakeTerrainRecord(node, reflection.reflectionFrustum));
  const GfxEffectValues* gfxEffect = ActiveGfxEffect();
  const float factor = gfxEffect ? gfxEffect->globalReflectionLodFactor : 1.0f;
  const Vector eye = reflection.reflectionEye.GetVector();
  // No distance or occlusion test: what the mirror shows is drawn.
  for (Entity* candidate : reflectionCandidates) {
    PivotNode* node = static_cast<PivotNode*>(candidate);
    RenderInstanceSet* set = node->GetRenderInstances();
    if (!set) continue;
    // The choice for nodes that are not base models: level 0, no second level to fade with, full
    // strength.
    RenderLodChoice lod = {0, -1, 1.0f};
    if (const BaseModel* model = CastToBaseModel(node))
      model->SelectLods(eye, factor, kReflectionLodMode, &lod.level, &lod.fadingLevel, &lod.fadeFactor);
    AppendNodeRecords(reflection.reflectionBuckets, node, set->GetInstances(), set->GetInstanceCount(), lod, eye,
                      RECORDLIST_REFLECTION);
  }
  SortByRenderOrderFarFirst(reflection.reflectionBuckets.buckets[RENDERTYPE_SKYBOX]);
}

void DeferredRA::BuildRefractionLists() {
  // The pointers are borrowed from the main view's terrain list, so they are valid only while
  // those records live.
  for (TerrainRecord* record : terrainBlocks) refractionTerrain.PushBack(record);
  // What lies beyond the water, seen from above it.
  const Plane q = PlaneThrough(reflection.planePoint.GetVector(), -reflection.planeNormal.GetVector());
  for (int type = 0; type < kRenderBucketCount; ++type) {
    for (const RenderRecord& record : lists.buckets[type]) {
      // The plane's normal points down into the water, so behind it means above the surface. With
      // water at height 0, a box of size 2 centred at height 10 has distance -10 and is dropped. A
      // record whose node is not a pivot node has no bounds to test and stays.
      const PivotNode* node = CastToPivotNode(record.node);
      if (!node || !IsBoxBehindPlane(q, node->GetWorldBounds())) refractionBuckets.buckets[type].PushBack(record);
    }
  }
  if (!lightManager) return;
  for (LightEntry* entry : lightManager->GetViewLights(0))
    if (!IsSphereBehindPlane(q, entry->light->GetBoundingSphere())) refractionLights.PushBack(entry);
}

Matrix44 MakeRefractionProjection(const Matrix44& view, const Matrix44& projection, const Vector4& planePoint,
                                  const Vector4& planeNormal) {
  // The plane is moved into view space because the projection's near plane is given there.
  const Vector normal = view.TransformDirection(planeNormal.GetVector()).GetNormalized();
  // A zero normal (no proxy was ever chosen, or a degenerate one) gives no
  // plane: clipping with it would make every depth NaN.
  if (normal.LengthSquared() <= 0.0f) return projection;
  // The cut is moved towards the viewer, so geometry right at the waterline survives. With water
  // at height 2 and an upward normal, it lies at 2.1 and what is below is kept.
  const Vector point = view.TransformPoint(planePoint.GetVector()) + normal * kRefractionClipOffset;
  Matrix44 clipped = projection;
  clipped.SetObliqueNearPlane(PlaneThrough(point, -normal).AsVector4());
  return clipped;
}

// The reflection and refraction passes. Each draws a small deferred frame
// into its own target with the main pipe's effects: depth information,
// unshadowed light layers, then the materials. The pass's state (viewport,
// cull mode, colour target) is pushed as the base the effects restore to.
void DeferredRA::BeginPassState(int target, int cullMode) {
  // State is pushed twice: first the caller's, then the pass's own as the level that effects
  // restore to. EndPassState must follow to undo both. A negative cull mode leaves the current
  // one.
  Gfx* gfx = Gfx::GetInstance();
  const SurfaceBuffer* surface = MasterRA::GetInstance()->GetTarget(target).surface;
  PushRenderState(*gfx);
  GfxRenderState& state = gfx->GetPendingState();
  if (cullMode >= 0) state.SetCullMode(cullMode);
  // A member, not a local, because the render state keeps a pointer to it after this method
  // returns.
  passViewport = {0, 0, surface ? surface->GetWidth() : 0, surface ? surface->GetHeight() : 0};
  state.viewport = &passViewport;
  gfx->MarkDirty();
  PushRenderState(*gfx);
}

void DeferredRA::EndPassState() {
  Gfx* gfx = Gfx::GetInstance();
  PopRenderState(*gfx);
  PopRenderState(*gfx);
}

void DeferredRA::TargetPassColour(int target) {
  Gfx* gfx = Gfx::GetInstance();
  gfx->RestoreRenderStates();
  gfx->GetPendingState().renderTargets[0] = MasterRA::GetInstance()->GetTarget(target).surface;
  // The new target is also written into the top of the state stack; otherwise the next restore
  // would bring back the earlier target. Only colour is cleared, as the materials still need the
  // depth from the depth step.
  gfx->GetStateStack().Back() = gfx->GetPendingState();
  gfx->ApplyStates(false);
  gfx->Clear(kPassBlack, kClearColour);
}

void DeferredRA::FinishPassTarget(int target) {
  Gfx* gfx = Gfx::GetInstance();
  gfx->ResolveToTexture(MasterRA::GetInstance()->GetTarget(target).texture, 0, nullptr, false);
  // The depth-stencil is emptied so that later drawing does not test against this pass's geometry.
  gfx->Clear(kPassBlack, kClearDepthStencil);
}

// extraTarget: a second entry the depth information is resolved into, or -1.
void DeferredRA::DrawPassDepth(const char* event, const vec<TerrainRecord*>& terrain, const RenderBuckets& buckets,
                               std::initializer_list<int> types, int extraTarget) {
  RenderEffect* depth = GetTableEffect(EFFECT_DEPTH);
  if (!depth) return;
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  RenderEventScope scope(*gfx, event);
  depth->Setup();
  DrawDepthLists(*depth, RENDERPASS_OPAQUE, terrain, buckets, types);
  gfx->ResolveToTexture(master->GetTarget(kPassDepthInfoTarget).texture, 0, nullptr, false);
  // The refraction keeps its own copy because the depth information entry is shared and the next
  // resolve into it replaces the contents.
  if (extraTarget >= 0) gfx->ResolveToTexture(master->GetTarget(extraTarget).texture, 0, nullptr, false);
}

// Reflected and refracted lights cast no shadows: the layers' switch is off
// for the pass.
void DeferredRA::DrawPassLights(const char* event, int pass, const vec<LightEntry*>* entries,
                                bool beyondNearPlaneFirst) {
  RenderEffect* layers = GetTableEffect(EFFECT_LIGHT_LAYER);
  if (!layers) return;
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  RenderEventScope scope(*gfx, event);
  layers->Begin(pass);
  // The table may hold a light layer effect without this switch; it is then drawn as it is.
  REDeferredRenderLight* switchable = dynamic_cast<REDeferredRenderLight*>(layers);
  const uint8_t shadows = switchable ? switchable->shadowsEnabled : 0;
  if (switchable) switchable->shadowsEnabled = 0;
  if (entries && beyondNearPlaneFirst) {
    RenderLightsBeyondNearPlaneFirst(*layers, *entries);
  } else if (entries) {
    // Without entries Begin, End and the resolves still run, so the light buffers do not keep
    // another view's lights.
    for (LightEntry* entry : *entries) layers->RenderLight(*entry);
  }
  layers->End();
  if (switchable) switchable->shadowsEnabled = shadows;
  gfx->ResolveToTexture(master->GetTarget(kPassLightTargets[0]).texture, 0, nullptr, false);
  gfx->ResolveToTexture(master->GetTarget(kPassLightTargets[1]).texture, 1, nullptr, false);
}

void DeferredRA::DrawReflectionSky() {
  RenderEffect* sky = GetTableEffect(EFFECT_SKY_BOX);
  if (!sky) return;
  RenderEventScope scope(*Gfx::GetInstance(), " Reflection - Sky boxes");
  sky->Setup();
  sky->Begin(RENDERPASS_PLAIN);
  DrawBucket(*sky, reflection.reflectionBuckets.buckets[RENDERTYPE_SKYBOX]);
  sky->End();
}

// The main material effect over the pass's buckets, the directional light
// casting no shadow meanwhile. Its End is not called.
void DeferredRA::DrawPassMaterials(const char* event, const RenderBuckets& buckets,
                                   std::initializer_list<MaterialPass> passes) {
  RenderEffect* main = GetTableEffect(effectMain);
  if (!main) return;
  RenderEventScope scope(*Gfx::GetInstance(), event);
  Light* directional = directionalLight;
  const uint8_t causeShadows = directional ? directional->m_causeShadows : 0;
  // The flag is changed on the light itself, so any new way out of this method must restore it
  // first.
  if (directional) directional->m_causeShadows = 0;
  bool first = true;
  for (const MaterialPass& pass : passes) {
    if (first) {
      // Only the first pass goes through the row start that takes the directional light; later
      // ones just switch the effect's pass.
      BeginMaterialRow(*main, directional, pass.pass);
    } else {
      main->Begin(pass.pass);
    }
    first = false;
    for (int type : pass.types) DrawBucket(*main, buckets.buckets[type]);
  }
  if (directional) directional->m_causeShadows = causeShadows;
}

void DeferredRA::DrawReflection() {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!reflection.reflectionOn || !gfx || !master) return;
  RenderView& view = master->GetView();
  // Effects read the camera from the shared view, so its matrices are swapped for the mirrored
  // ones and restored at the end.
  const Matrix44 savedView = view.viewMatrix, savedProjection = view.projection;
  BeginPassState(kReflectionTarget, kMirroredCullMode);
  {
    RenderEventScope scope(*gfx, "Reflection");
    view.SetView(reflection.reflectionView);
    view.SetProjection(reflection.reflectionProjection);
    const RenderBuckets& buckets = reflection.reflectionBuckets;
    // The order matters: depth information feeds the light layers, and the materials then use the
    // lit buffers. Sky comes before the materials, and blended surfaces come last, over the opaque
    // ones.
    DrawPassDepth(" Reflection - depth", reflection.reflectionTerrain, buckets,
                  {RENDERTYPE_STANDARD, RENDERTYPE_FALLOFF}, -1);
    DrawPassLights(" Reflection - render lights", RENDERPASS_LIGHTS_REFLECTION,
                   lightManager ? &lightManager->GetViewLights(1) : nullptr, false);
    TargetPassColour(kReflectionTarget);
    DrawReflectionSky();
    DrawPassMaterials(" Reflection - Main", buckets,
                      {{RENDERPASS_REFLECTION_OPAQUE, {RENDERTYPE_STANDARD, RENDERTYPE_FALLOFF}},
                       {RENDERPASS_REFLECTION_BLENDED, {RENDERTYPE_STANDARD_BLENDED}}});
    FinishPassTarget(kReflectionTarget);
  }
  EndPassState();
  view.SetView(savedView);
  view.SetProjection(savedProjection);
}

// Only the deferred water reads the refraction's colour, at its own screen
// position moved by at most its refraction offset: the colour rows draw
// those pixels alone. False (nothing limited) when some water is unbounded.
bool DeferredRA::ScissorRefractionToWater(const Matrix44& viewProjection, int box[4]) {
  Gfx* gfx = Gfx::GetInstance();
  const SurfaceBuffer* surface = MasterRA::GetInstance()->GetTarget(kRefractionTarget).surface;
  if (!surface) return false;
  const int width = surface->GetWidth(), height = surface->GetHeight();
  // Starts empty and grows with each water record. After a return of false it may cover only part
  // of the water and must not be used.
  box[0] = box[1] = box[2] = box[3] = 0;
  for (const RenderRecord& record : lists.buckets[RENDERTYPE_WATER]) {
    const RenderInstance* instance = record.instance;
    const TextureSheet* sheet = instance ? CastToTextureSheet(instance->sheet) : nullptr;
    // The water effect draws nothing without a sheet and a mesh.
    if (!sheet || !instance->mesh) continue;
    const Matrix44& world = instance->transform ? instance->transform->world : Matrix44::Identity();
    // The sign of the bump power only turns the shift around, so its size alone bounds the read.
    if (!AddRefractionReadBox(instance->mesh->GetBounds(), world * viewProjection,
                              std::fabs(sheet->Values().refractionBumpPower), width, height, box))
      return false;
  }
  // A box covering the whole target would limit nothing, so no scissor is set and the full lists
  // are drawn.
  if (box[0] <= 0 && box[1] <= 0 && box[2] >= width && box[3] >= height) return false;
  const GfxViewport scissor = {box[0], box[1], std::max(box[2] - box[0], 0), std::max(box[3] - box[1], 0)};
  gfx->SetScissorBox(&scissor);
  return true;
}

void DeferredRA::ClearRefractionColourTerrain() {
  for (TerrainRecord* record : refractionColourTerrain) delete record;
  refractionColourTerrain.Clear();
}

// A sector or record whose image misses the scissor box draws no pixel the
// box lets through: the rows draw the same pixels without it. The rows keep
// the order of the full lists.
bool DeferredRA::CollectRefractionColourRows(const Matrix44& viewProjection, const int box[4]) {
  // Builds copies of the refraction lists without the parts that miss the box. On false the caller
  // must draw the full lists, since these may be empty or incomplete.
  ClearRefractionColourTerrain();
  refractionColourBuckets.Clear();
  const SurfaceBuffer* surface = MasterRA::GetInstance()->GetTarget(kRefractionTarget).surface;
  const int width = surface ? surface->GetWidth() : 0, height = surface ? surface->GetHeight() : 0;
  SceneTerrains* terrains = GetSceneTerrains();
  for (TerrainRecord* record : refractionTerrain) {
    // A new record is needed because the original is shared with the main view, whose sectors must
    // stay complete. ClearRefractionColourTerrain deletes these copies.
    TerrainRecord* kept = new (std::nothrow) TerrainRecord();
    if (!kept) {
      FormLogLine("[Refraction] No memory for the colour rows' terrain; the rows draw every sector\n");
      ClearRefractionColourTerrain();
      return false;
    }
    kept->node = record->node;
    TerrainAsset* asset = record->node ? record->node->GetTerrainAsset() : nullptr;
    // Without the scene's terrains or an asset there are no bounds to test, so every sector is
    // kept.
    for (TerrainSector* sector : record->sectors)
      if (!terrains || !asset ||
          RefractionImageCanReach(terrains->GetSectorBounds(asset, sector), viewProjection, width, height, box))
        kept->sectors.PushBack(sector);
    refractionColourTerrain.PushBack(kept);
  }
  for (int type = 0; type < kRenderBucketCount; ++type) {
    for (const RenderRecord& record : refractionBuckets.buckets[type]) {
      const PivotNode* node = CastToPivotNode(record.node);
      if (!node || RefractionImageCanReach(node->GetWorldBounds(), viewProjection, width, height, box))
        refractionColourBuckets.buckets[type].PushBack(record);
    }
  }
  return true;
}

void DeferredRA::DrawRefraction() {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!reflection.refractionOn || !gfx || !master) return;
  RenderView& view = master->GetView();
  RenderEventScope scope(*gfx, "Refractions");
  const Matrix44 savedProjection = view.projection;
  // Copied before the projection is replaced, because the water that reads this image is drawn
  // with the main camera's matrices.
  const Matrix44 mainViewProjection = view.viewProjection;
  BeginPassState(kRefractionTarget, -1);
  view.SetProjection(
      MakeRefractionProjection(view.viewMatrix, savedProjection, reflection.planePoint, reflection.planeNormal));
  const std::initializer_list<int> drawn = {RENDERTYPE_STANDARD, RENDERTYPE_FALLOFF, RENDERTYPE_WET_SURFACE};
  // Depth and lights use the full lists; the water's box limits just the terrain and material
  // colour below.
  DrawPassDepth("  -Depth", refractionTerrain, refractionBuckets, drawn, kRefractionDepthTarget);
  DrawPassLights("  -Deferred render lights", RENDERPASS_LIGHTS_REFRACTION, &refractionLights, true);
  TargetPassColour(kRefractionTarget);
  int box[4];
  const bool scissored = ScissorRefractionToWater(mainViewProjection, box);
  // An empty box (water without a mesh) draws nothing either way.
  const bool limited =
      scissored && box[2] > box[0] && box[3] > box[1] && CollectRefractionColourRows(mainViewProjection, box);
  DrawTerrainRow(EFFECT_DEFERRED_TERRAIN, limited ? refractionColourTerrain : refractionTerrain, directionalLight);
  DrawPassMaterials("  -Main", limited ? refractionColourBuckets : refractionBuckets,
                    {{RENDERPASS_REFRACTION_OPAQUE, drawn}});
  // Removed before the target is finished, since Direct3D 9 also confines clears to the scissor
  // box and depth outside it would remain.
  if (scissored) gfx->SetScissorBox(nullptr);
  FinishPassTarget(kRefractionTarget);
  EndPassState();
  view.SetProjection(savedProjection);
}
