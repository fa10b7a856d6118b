/*
 * Runs and draws the instances of a keyed geometry effect. Triggers put instances into a doubly
 * linked list that the effect owns, each counting its remaining time down from m_lifeTime. The
 * overlay's Draw drives a frame: UpdateInstances drops finished instances, tests visibility and
 * stores the interpolated key in the instance, then DrawInstances turns that key into a matrix and
 * render states. Interpolation needs the keys collected and sorted beforehand.
 */
#include "kernel/scenegraph/effects/geometryeffect.h"

#include <cmath>

#include "kernel/assets/model/modelres.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/scenegraph/sceneframe.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/rendering/meshbuffer.h"

EntityType* GeometryEffect::s_type = nullptr;

namespace {

const float kTwoPi = 6.28318530718f;
// Blend factors and depth modes of the device.
const int kEffectBlendOne = 2, kEffectBlendSrcAlpha = 5, kEffectBlendInvSrcAlpha = 6;
const int kEffectDepthTestWrite = 0, kEffectDepthNone = 1, kEffectDepthTestOnly = 2;
// HUD instances: model units per render-buffer pixel at a height of 620.
const float kHudReferenceHeight = 620.0f;

// Built on first use, so it exists whenever the first effect is constructed.
vec<GeometryEffect*>& GeometryEffectList() {
  static vec<GeometryEffect*> list;
  return list;
}

Matrix44 EffectScale(float x, float y, float z) {
  Matrix44 m;
  m.MakeScale(x, y, z);
  return m;
}

Matrix44 EffectTranslation(const Vector& v) {
  Matrix44 m;
  m.MakeTranslation(v);
  return m;
}

// Rotations about X, then Y, then Z by the key's turns.
Matrix44 KeyRotation(const GEKeyValues& key) {
  Matrix44 x, y, z;
  // A key value of 0.25 becomes 1.5708 radians, a quarter turn.
  x.MakeRotationX(key.rotationX * kTwoPi);
  y.MakeRotationY(key.rotationY * kTwoPi);
  z.MakeRotationZ(key.rotationZ * kTwoPi);
  return x * y * z;
}

Matrix44 EffectRotation(const Quat& q) {
  Matrix44 m;
  m.MakeRotationQuat(q);
  return m;
}

Vector KeyTranslation(const GEKeyValues& key) {
  return Vector(key.translationX, key.translationY, key.translationZ);
}

}  // namespace

// ---------------------------------------------------------------- overlay

bool GeometryEffectOverlay::IsEnabled() const { return m_effect->IsEnabled(); }
bool GeometryEffectOverlay::IsVisible() const { return m_effect->IsVisible(); }
Vector4 GeometryEffectOverlay::GetSphere() const { return Vector4(m_effect->GetWorldPos(), m_effect->GetEffectRadius()); }

void GeometryEffectOverlay::Draw() {
  // A paused effect still updates with a step of 0, so dead targets are dropped and visibility and
  // keys stay current while the time stands still.
  m_effect->UpdateInstances(m_effect->GetPaused() ? 0.0f : GetSceneCurrentDelta());
  m_effect->DrawInstances();
}

// ---------------------------------------------------------------- node

GeometryEffect::GeometryEffect(EntityType* type)
    : BaseModel(type),
      m_lifeTime(2.0f),
      m_radius(5.0f),
      m_fadeThreshold(0.02f),
      m_placeInHUD(false),
      m_looping(false),
      m_triggerAtStart(false),
      m_paused(false),
      m_writeDepthBuffer(true),
      m_additiveBlending(false),
      m_instanceCount(0),
      m_own(nullptr),
      m_first(nullptr),
      m_overlay(this) {
  GeometryEffectList().PushBack(this);
}

GeometryEffect::~GeometryEffect() {
  // The instances are owned through raw links, so they have to be freed here.
  KillAllEffects();
  vec<GeometryEffect*>& list = GeometryEffectList();
  for (int i = list.Count() - 1; i >= 0; --i)
    if (list[i] == this) list.Erase(i);
}

void GeometryEffect::OnScenePlay() {
  BaseModel::OnScenePlay();
  CollectKeyFrames();
}

void GeometryEffect::UpdateWorldBounds() {
  BaseModel::UpdateWorldBounds();
  if (!m_triggerAtStart) return;
  CollectKeyFrames();
  StartOwnInstance();
}

void GeometryEffect::CollectKeyFrames() {
  m_keyFrames.Clear();
  for (Node* child = GetFirstChild(); child; child = child->GetNextSibling()) {
    GEKeyFrame* key = CastToGEKeyFrame(child);
    if (!key) continue;
    // Insertion into the part already sorted: with times 0 and 2 present, a key at 1 stops at
    // index 1. Stepping past equal times is what keeps ties in child order.
    int at = 0;
    while (at < m_keyFrames.Count() && m_keyFrames[at]->GetTime() <= key->GetTime()) ++at;
    m_keyFrames.Insert(at, key);
  }
}

void GeometryEffect::TriggerEffect() {
  RebuildPhysics();
  CollectKeyFrames();
  StartOwnInstance();
}

void GeometryEffect::StartOwnInstance() {
  // Every refresh with triggerAtStart comes through here too, so the running instance is replaced
  // instead of joined by another.
  if (m_own) RemoveInstance(m_own);
  // The node is its own target, so the zero offset lies at its origin and the instance moves with
  // it.
  m_own = AddInstance(this, Vector(0, 0, 0), Quat());
}

GeometryEffectInstance* GeometryEffect::TriggerAt(const Vector& position, const Quat& rotation) {
  // Keys are not collected here: the instance uses those of the last CollectKeyFrames.
  return AddInstance(nullptr, position, rotation);
}

GeometryEffectInstance* GeometryEffect::TriggerOn(Entity* target, const Vector& offset, const Quat& rotation) {
  // Without this check GetInstanceMatrix would find no pivot node later and read the offset as a
  // world position.
  if (!CastToPivotNode(target)) return nullptr;
  return AddInstance(target, offset, rotation);
}

GeometryEffectInstance* GeometryEffect::AddInstance(Entity* target, const Vector& position, const Quat& rotation) {
  GeometryEffectInstance* instance = new GeometryEffectInstance();
  instance->target.Set(target);
  // A dead target and no target both read as null later; this flag lets UpdateInstances tell them
  // apart.
  instance->hasTarget = target != nullptr;
  instance->position = position;
  instance->rotation = rotation;
  instance->remaining = m_lifeTime;
  instance->startClock = GetSceneCurrentTime();
  // New instances go to the head, so the newest is updated and drawn first.
  instance->next = m_first;
  if (m_first) m_first->previous = instance;
  m_first = instance;
  ++m_instanceCount;
  return instance;
}

GeometryEffectInstance* GeometryEffect::RemoveInstance(GeometryEffectInstance* instance) {
  // Read before the delete, because the caller's walk continues from it.
  GeometryEffectInstance* next = instance->next;
  if (instance->previous) instance->previous->next = next;
  else m_first = next;
  if (next) next->previous = instance->previous;
  // Otherwise the next StartOwnInstance would remove an instance that is already freed.
  if (instance == m_own) m_own = nullptr;
  delete instance;
  --m_instanceCount;
  return next;
}

void GeometryEffect::KillAllEffects() {
  while (m_first) RemoveInstance(m_first);
}

void GeometryEffect::SetTimeAndFreeze(float elapsed) {
  // Without the pause the next Draw would move the time on. With a lifetime of 2 and elapsed 0.5,
  // remaining becomes 1.5, from which UpdateInstances gets 0.5 back. An elapsed time outside the
  // lifetime ends a non-looping instance at its next update.
  m_paused = true;
  for (GeometryEffectInstance* i = m_first; i; i = i->next) i->remaining = m_lifeTime - elapsed;
}

bool GeometryEffect::AdvanceTime(GeometryEffectInstance& instance, float dt) const {
  instance.remaining -= dt;
  // The upper bound ends instances whose elapsed time would be negative, as when the lifetime was
  // set below what they have left.
  if (!m_looping) return instance.remaining >= 0.0f && instance.remaining <= m_lifeTime;
  // Without a positive lifetime the wrap would never end.
  if (m_lifeTime <= 0.0f) return false;
  // fmod keeps the sign, so an overrun stays negative until the lifetime is added: with lifetime
  // 2, remaining 0.1 and dt 0.3 it goes from -0.2 to 1.8, which is 0.2 seconds into the next
  // round.
  instance.remaining = std::fmod(instance.remaining, m_lifeTime);
  if (instance.remaining < 0.0f) instance.remaining += m_lifeTime;
  // Adding a tiny negative remainder can round to the lifetime itself; this keeps remaining below
  // it.
  if (instance.remaining >= m_lifeTime) instance.remaining -= m_lifeTime;
  return true;
}

void GeometryEffect::UpdateVisibility(GeometryEffectInstance& instance) const {
  instance.visible = true;
  MasterRA* master = MasterRA::GetInstance();
  // Only looping instances in the world are tested against the frustum. HUD positions are pixels,
  // so a world-space test would mean nothing for them.
  if (!m_looping || m_placeInHUD || !master) return;
  Vector centre = instance.position;
  if (PivotNode* target = CastToPivotNode(instance.target.Get())) centre = target->GetWorldPos() + instance.position;
  instance.visible = master->GetView().frustum.IntersectsSphere(Vector4(centre, m_radius));
}

void GeometryEffect::UpdateInstances(float dt) {
  GeometryEffectInstance* instance = m_first;
  while (instance) {
    const bool targetDied = instance->hasTarget && !instance->target.Get();
    if (targetDied || !AdvanceTime(*instance, dt)) {
      // The removal already returns the follower, so the step at the end of the loop must be
      // skipped.
      instance = RemoveInstance(instance);
      continue;
    }
    UpdateVisibility(*instance);
    // An unseen instance keeps its old key but its time has advanced, so it reappears at the right
    // point of its loop.
    if (instance->visible) instance->hasKey = InterpolateKey(m_lifeTime - instance->remaining, &instance->key);
    instance = instance->next;
  }
}

bool GeometryEffect::InterpolateKey(float elapsed, GEKeyValues* out) const {
  const int count = m_keyFrames.Count();
  if (count == 0) return false;
  // Finds the first key at or after elapsed. Before the first key and past the last, that key's
  // values are held.
  int i = 0;
  while (i < count && elapsed > m_keyFrames[i]->GetTime()) ++i;
  if (i == count) *out = m_keyFrames[count - 1]->Values();
  else if (i == 0) *out = m_keyFrames[0]->Values();
  else {
    // The search guarantees a.time < elapsed <= b.time, so the divisor is positive even when keys
    // share a time. With keys at 0 and 2 and elapsed 0.5 the weight of a is 0.75.
    const GEKeyValues& a = m_keyFrames[i - 1]->Values();
    const GEKeyValues& b = m_keyFrames[i]->Values();
    *out = BlendKeyValues(a, b, (b.time - elapsed) / (b.time - a.time), elapsed);
  }
  return true;
}

Matrix44 GeometryEffect::GetInstanceMatrix(const GeometryEffectInstance& instance) const {
  const GEKeyValues& key = instance.key;
  const PivotNode* target = CastToPivotNode(instance.target.Get());
  if (!m_placeInHUD) {
    // Row vectors apply the leftmost matrix first: the key's scale, turn and shift act inside the
    // instance's own rotated frame, which is then moved to its position.
    Matrix44 m = EffectScale(key.scaleX, key.scaleY, key.scaleZ) * KeyRotation(key) * EffectTranslation(KeyTranslation(key)) *
                 EffectRotation(instance.rotation) * EffectTranslation(instance.position);
    return target ? m * target->GetWorldMatrix() : m;
  }
  const Matrix44& anchor = target ? target->GetWorldMatrix() : GetWorldMatrix();
  const Vector p = anchor.TransformPoint(instance.rotation.Rotate(KeyTranslation(key)) + instance.position);
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master) return Matrix44();
  const float width = static_cast<float>(gfx->GetResolutionWidth());
  const float height = static_cast<float>(gfx->GetResolutionHeight());
  const RenderView& view = master->GetView();
  // Pixels to clip space, with y flipped because pixel rows count downwards, then back through the
  // projection into view space. At 1280 x 720 the pixel (320, 180) becomes (-0.5, 0.5).
  Vector4 point = view.projection.GetInverse().Transform(Vector4(p.x / width * 2.0f - 1.0f, 1.0f - p.y / height * 2.0f, p.z, 1.0f));
  // The inverse projection leaves a homogeneous point, which must be divided by w before it can
  // serve as a translation.
  if (point.w != 0.0f) point = Vector4(point.x / point.w, point.y / point.w, point.z / point.w, 1.0f);
  // A height of 620 gives 1, a height of 1240 gives 0.5.
  const float pixel = kHudReferenceHeight / height;
  // Here the turn comes before the scales, so the key's scale stretches along the screen axes. The
  // inverse view at the end cancels the view matrix that DrawInstance sets.
  return KeyRotation(key) * EffectScale(pixel, pixel, 1.0f) * EffectScale(key.scaleX, key.scaleY, key.scaleZ) *
         EffectTranslation(Vector(point.x, point.y, point.z)) * view.viewMatrix.GetOrthonormalInverse();
}

void GeometryEffect::DrawInstances() {
  for (GeometryEffectInstance* i = m_first; i; i = i->next)
    if (i->visible) DrawInstance(*i);
}

void GeometryEffect::DrawInstance(const GeometryEffectInstance& instance) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  ModelRes* model = GetModelRes(0);
  if (!instance.hasKey || !gfx || !master || !model || model->GetNumPivots() == 0 || model->GetNumMeshes(0, 0) == 0)
    return;
  MeshBuffer* mesh = model->GetMesh(0, 0, 0);
  if (!mesh) return;
  gfx->RestoreRenderStates();
  GfxFixedFunctionState& fixed = gfx->GetFixedFunctionState();
  fixed.SetUseFixedFunctionVS(true);
  fixed.SetUseFixedFunctionPS(true);
  fixed.SetViewMatrix(master->GetView().viewMatrix);
  fixed.SetProjectionMatrix(master->GetView().projection);
  fixed.SetWorldMatrix(GetInstanceMatrix(instance));
  fixed.SetPixelScalar(instance.key.opacity);
  GfxRenderState& state = gfx->GetPendingState();
  state.SetAlphaBlendEnable(true);
  // Writing depth takes precedence, even in the HUD. Without it a HUD instance ignores depth,
  // while a world instance is still hidden by what lies in front.
  state.SetDepthMode(m_writeDepthBuffer ? kEffectDepthTestWrite : m_placeInHUD ? kEffectDepthNone : kEffectDepthTestOnly);
  // Additive blending keeps the full background and adds the colour times alpha; otherwise the
  // background is weighted by 1 - alpha.
  state.SetBlendFunc(kEffectBlendSrcAlpha, m_additiveBlending ? kEffectBlendOne : kEffectBlendInvSrcAlpha);
  TextureBuffer* texture = LoadedColourBuffer(model->GetMeshTexture(0, 0, 0, 0));
  state.samplers[0].texture = texture;
  // The scroll moves the texture in whole texels.
  if (texture && instance.key.textureScroll != 0.0f)
    fixed.SetTextureOffset(0.0f, TexelSnappedOffset(instance.key.textureScroll, texture->GetHeight()));
  gfx->MarkDirty();
  gfx->DrawMesh(mesh);
}

const vec<GeometryEffect*>& GeometryEffect::GetList() { return GeometryEffectList(); }

GeometryEffect* CastToGeometryEffect(Entity* entity) {
  // Null until the type is registered; types derived from it pass as well.
  if (!entity || !GeometryEffect::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(GeometryEffect::s_type) ? static_cast<GeometryEffect*>(entity) : nullptr;
}
